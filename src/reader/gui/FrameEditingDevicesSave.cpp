// "Сохранить" of the new-device wizard: every check first, then the device's rows in one transaction, the
// settings files, the defaults back and the main window told.
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QRadioButton>
#include <QSpinBox>

#include "common/DateWindows.h"
#include "common/GasTree.h"
#include "common/IniFile.h"
#include "common/QuorvelIni.h"
#include "common/gui/MessageDlgCenter.h"
#include "common/gui/PanelSliding.h"
#include "common/gui/RadioGroup.h"
#include "platform/AppFolder.h"
#include "reader/NewDeviceStore.h"
#include "reader/ReaderState.h"
#include "reader/gui/FormConnectWithDevice.h"
#include "reader/gui/FrameEditingDevices.h"
#include "reader/gui/FrameEditingDevicesOptions.h"
#include "reader/gui/ModemSettingsTab.h"
#include "readout/ReaderSettings.h"
#include "readout/ReadoutContext.h"
#include "readout/ReadoutHelpers.h"

namespace quorvel::reader {

using common::MessageDlgCenter;
using common::MsgDlgType;

namespace {

void error(const QString &text) { MessageDlgCenter(text, MsgDlgType::Error, QMessageBox::Ok); }

// Only the 7E1 button is asked; when it is not checked the format is 8N1.
QString formatOf(const QRadioButton *b7E1) { return b7E1->isChecked() ? QStringLiteral("7E1") : QStringLiteral("8N1"); }

}  // namespace

// Returns false when the save must stop. A bad single date is corrected and the save continues,
// while a short password or a wrong range stops it.
bool TFramefrEditingDevices::checkBeforeSave()
{
  const QString type = cbbTip->currentText();
  if (TypeInterface.contains(QLatin1String("Lis200"))) {
    if (LEditPasswordDeviceNew->text().size() < 8) {
      error(QStringLiteral("Пароль должен состоять из 8 цифр!"));
      LEditPasswordDeviceNew->setFocus();
      // SaveDevice skips these checks while the flag is set; clearing it makes the next press run
      // them again.
      flagPressSecondSave = false;
      return false;
    }
    if (!type.contains(QLatin1String("QSonic")) && !type.contains(QLatin1String("FC"))) {
      const QDateTime now = QDateTime::currentDateTime();
      // Mode 2 accepts dates from the start of 2000 up to the present moment. Anything else
      // switches to mode 0 without a return, so the device is saved in automatic mode.
      if (rg1->currentIndex() == 2 &&
          (dtpArcDate->date() < QDate(2000, 1, 1) || dtpArcDate->dateTime() > now)) {
        error(QStringLiteral("Некорректная дата считывания. Установлен автоматический режим."));
        rg1->setCurrentIndex(0);
        rg1Click();
      }
      // Equal times count as a wrong range. The pickers are set to the last month and the save
      // stops, so the user sees the new range before it is stored.
      if (rg1->currentIndex() == 3 &&
          dtpDateTimePickefromRORange->dateTime() >= dtpDateTimePickertoRORange->dateTime()) {
        error(QStringLiteral("Некорректный диапазон считывания. Установлен корректный диапазон."));
        dtpDateTimePickefromRORange->setDateTime(now.addMonths(-1));
        dtpDateTimePickertoRORange->setDateTime(now);
        rg1Click();
        return false;
      }
    }
  }
  // Unlike the LIS-200 check above, this one does not ask which read mode is chosen, so the dates
  // must be in order even when they are not used.
  if (TypeInterface.contains(QLatin1String("MMS")) && dtpEndDate->dateTime() <= dtpBeginDate->dateTime()) {
    error(QStringLiteral("Некорректный диапазон считывания. Установлен корректный диапазон!."));
    dtpBeginDate->setDateTime(QDateTime::currentDateTime().addMonths(-1));
    dtpEndDate->setDateTime(QDateTime::currentDateTime());
    flagPressSecondSave = false;
    return false;
  }
  return true;
}

// Applies only to a LIS-200 device with automatic clock adjustment ticked; otherwise there is
// nothing to check and the save may go on. SaveDevice calls it on each press that gets this far,
// whatever flagPressSecondSave says.
bool TFramefrEditingDevices::checkClock()
{
  if (!chkChkBoxAdTime->isChecked() || !TypeInterface.contains(QLatin1String("Lis200")))
    return true;
  const auto box = [](const QString &text) {
    QMessageBox::critical(nullptr, QStringLiteral("Ошибка"), text);
  };
  if (LEditPasswordDeviceNew->text().isEmpty()) {
    box(QStringLiteral("Для коррекции часов коректора \n\r необходимо ввести пароль"));
    LEditPasswordDeviceNew->setFocus();
    return false;
  }
  // The minimum must be strictly below the maximum; the defaults 1 and 30 set by resetAfterSave
  // satisfy this.
  if (seSpEditMin->value() >= seSpEditMax->value()) {
    box(QStringLiteral("Ошибка в установке Минимального и Максимального времени"));
    return false;
  }
  return true;
}

// Each check returns before the database is written. The entries then go into the settings record,
// from there into one set of rows, and StoreNewDevice writes those. The settings file, the
// reader's state, the return to the defaults and the callbacks follow only after a successful
// store, so a failed one leaves the wizard's entries in place.
void TFramefrEditingDevices::SaveDevice()
{
  if (!m_db)
    return;
  // The flag is set before the checks because checkBeforeSave may clear it again to ask for
  // another round.
  if (!flagPressSecondSave) {
    flagPressSecondSave = true;
    if (!checkBeforeSave())
      return;
  }
  const QString type = cbbTip->currentText();
  const qint64 number = edtNumberPrib->text().toLongLong();
  const bool meter = IsMeterType(type);
  // A number already stored is refused here, before the settings are touched; the wizard slides
  // back to its first page with the number field focused.
  if (DeviceNumberStored(*m_db, number)) {
    MessageDlgCenter(QStringLiteral("Записываемый прибор уже есть в базе данных № ") + edtNumberPrib->text() +
                         QStringLiteral(". Проверьте введенный номер!"),
                     MsgDlgType::Warning, QMessageBox::Ok);
    slide(meter ? InfoRejimMMS : pnlInfoRejim, pnlDeviceInfo);
    edtNumberPrib->setFocus();
    return;
  }
  if (!checkClock())
    return;

  // The connection of the open family.
  const bool lis = FlagPressProtocolLis200 || (!FlagPressProtocolModbus && !FlagPressProtocolMMS &&
                                               TypeInterface == QLatin1String("Lis200"));
  // 0 is the optical port, 1 the RS line, 2 the modem and 3 Wi-Fi. The index counts only when the
  // family is neither MMS nor Modbus.
  const int kind = rg2->currentIndex();
  QString sPort, sSpeed, sFornat;
  QList<std::pair<QString, QString>> connectKeys;
  // An MMS device is reached by IP address, so speed and format are fixed values here. connectKeys
  // stays empty, which keeps the ini file unchanged.
  if (TypeInterface == QLatin1String("MMS")) {
    sPort = cbbPortOptica->currentText();
    sSpeed = QStringLiteral("300");
    sFornat = QStringLiteral("7E1");
  } else if (TypeInterface == QLatin1String("Modbus")) {
    sPort = cbbPortMB->currentText();
    sSpeed = cbbSpeedMB->currentText();
    sFornat = formatOf(rb7E1MB);
    connectKeys = {{"COM", sPort}, {"COMSPEED", sSpeed}, {"COMFORMAT", sFornat}};
  } else if (kind == 0) {
    sPort = cbbPortOptica->currentText();
    sSpeed = QStringLiteral("300");
    sFornat = QStringLiteral("7E1");
    // Speed and format are fixed for the optical port, so only the port is remembered.
    connectKeys = {{"COM", sPort}};
  } else if (kind == 1) {
    sPort = cbbPortRS->currentText();
    sSpeed = cbbSpeedRS->currentText();
    sFornat = formatOf(rb7E1);
    connectKeys = {{"COM", sPort}, {"COMSPEED", sSpeed}, {"COMFORMAT", sFornat}};
  } else {
    // Wi-Fi shares this branch and takes its serial fields from the modem controls, but only the
    // modem choice fills connectKeys.
    sPort = cbbPortModem->currentText();
    sSpeed = cbbSpeedModem->currentText();
    sFornat = formatOf(rb7E1Modem);
    if (kind == 2)
      connectKeys = {{"COM", sPort}, {"COMSPEED", sSpeed}, {"COMFORMAT", sFornat}};
  }
  // rg2 is read for each family, so its index alone is not enough; lis keeps a leftover choice
  // from marking a Modbus or MMS device as Wi-Fi or modem.
  const bool wifi = lis && kind == 3;
  const bool viaModem = lis && kind == 2;

  // The read-out settings of the new device.
  comm::TSettings &s = m_ctx.gre_Settings;
  s.mst_DialMode = m_modem->PhoneTypeIndex() == 1 ? QStringLiteral("T") : QStringLiteral("P");
  s.min_RepDialNum = m_modem->seSpEditDialNum->value();
  s.min_DialInterval = m_modem->seSpEditDialInterv->value();
  s.mbo_UseWiFi = wifi;
  s.mbo_ViaModem = viaModem;
  s.mbo_Dialog = true;
  s.mst_KeyCode = LEditPasswordDeviceNew->text();
  // The device type decides which of the two boxes holds the level. Indexes 0 and 1 are stored as
  // they are, index 2 as 9999.
  QComboBox *level = IsMakersOwnCorrector(type) ? cbbUserLevelDeviceNewLock : cbbUserLevelDeviceNew;
  s.min_UserLevel = level->currentIndex() == 2 ? 9999 : level->currentIndex();
  s.mdt_ArcDate = dtpArcDate->dateTime();
  s.min_CallReadFileTO = rg1->currentIndex();
  // ranges and rangeMode are read only after this call, so that they follow the mode and dates as
  // they stand at the save.
  rg1Click();
  s.mst_RORange = ranges.RORange;
  // This is the general value: mode 2 replaces it on the next lines, and a meter replaces it
  // further down with a record count.
  s.mst_RORangeStatic = QStringLiteral("TO:") + common::DayNumberText(dtpArcDate->dateTime());
  if (rangeMode == 2)
    s.mst_RORangeStatic = ranges.RORangeStatic;
  s.mst_fromRORange = QStringLiteral("TA:") + common::DayNumberText(dtpDateTimePickefromRORange->dateTime());
  s.mst_toRORange = QStringLiteral("TA:") + common::DayNumberText(dtpDateTimePickertoRORange->dateTime());
  m_ctx.gbo_WriteArcTxt = rgFileFormat->currentIndex() == 0;
  s.min_LIS = 200;
  s.mst_LogFile = QFileInfo(edtLogFile->text()).fileName();
  // Uses the file name just stored, so it must follow that assignment.
  m_ctx.gst_LogFile = DatedLogFileName(s.mst_LogFilePath, s.mst_LogFile, QDateTime::currentDateTime());
  s.mst_IniFilePath = platform::appFolder() + QStringLiteral("ini/");
  s.mbo_UseDevAddr = cbDevAddr->isChecked();
  s.mst_DevAddr = edtDevAddrs->text();
  if (s.min_COM >= 0 && s.min_COM < comm::kDevAddrSlots)
    s.mar_UseDevAddr[size_t(s.min_COM)] = s.mbo_UseDevAddr;
  s.mbo_AutoAdjTime = chkChkBoxAdTime->isChecked();
  s.mbo_CheckTime = chkChkBoxCheckTime->isChecked();
  s.min_MinDifTime = seSpEditMin->value();
  s.min_MaxDifTime = seSpEditMax->value();
  // Each branch below sets only its own slots; without this, archives chosen for an earlier device
  // would remain selected.
  s.mar_ReadArc.fill(false);
  if (meter) {
    // Boxes 0 to 5 fill slots 1 to 6. Box 6 goes to slot 23 below, and for QSonic types slots 21
    // to 23 stay false.
    for (int i = 0; i < 6; ++i)
      s.mar_ReadArc[size_t(i + 1)] = chkMMS[size_t(i)]->isChecked();
    if (!type.contains(QLatin1String("QSonic"))) {
      s.mar_ReadArc[21] = chkStream1->isChecked();
      s.mar_ReadArc[22] = chkStream2->isChecked();
      s.mar_ReadArc[23] = chkMMS[6]->isChecked();
    }
    s.min_ReadIntervalTimeout = rgArchiveMMS->currentIndex();
    // For a meter this text is a record count: the one entered in mode 1, "100" in the others.
    s.mst_RORangeStatic = rgArchiveMMS->currentIndex() == 1 ? edtKolvoZap->text() : QStringLiteral("100");
    if (rgArchiveMMS->currentIndex() == 2) {
      // A meter's dates are stored without the "TA:" prefix, so they replace the texts written
      // above for the other devices.
      s.mst_fromRORange = common::DayNumberText(dtpBeginDate->dateTime());
      s.mst_toRORange = common::DayNumberText(dtpEndDate->dateTime());
    }
  } else if (IsTcFamily(type)) {
    // This family offers two archives; all its other slots stay false from the fill above.
    s.mar_ReadArc[3] = archiveBox(abArc3)->isChecked();
    s.mar_ReadArc[16] = archiveBox(abParametric)->isChecked();
  } else {
    // ArchiveIndexOf translates a box into its slot. Slots 24 and 25 are switched off afterwards,
    // whatever their boxes show.
    for (int b = 0; b < abCount; ++b)
      s.mar_ReadArc[size_t(ArchiveIndexOf(TArchiveBox(b)))] = archiveBox(TArchiveBox(b))->isChecked();
    s.mar_ReadArc[24] = s.mar_ReadArc[25] = false;
  }
  // The copy is taken after the last slot is set; a change to mar_ReadArc further down would not
  // reach mar_ReadArcOut.
  s.mar_ReadArcOut = s.mar_ReadArc;
  if (TypeInterface == QLatin1String("Modbus")) {
    // For Modbus the timeout fields carry the register layout as combo box indexes. This must stay
    // after the meter branch, because for a meter it replaces the read mode stored there in the
    // same field.
    s.min_ReadIntervalTimeout = (meter ? cbbWordSequenceMMS : cbbWordSequence)->currentIndex();
    s.min_ReadTotalTimeoutMultiplier = (meter ? cbbSizeRegistrMMS : cbbSizeRegistr)->currentIndex();
    if (!meter)
      s.min_ReadTotalTimeoutConstant = cbbTypeAddres->currentIndex();
    s.min_BlockSizeAll = meter ? 0 : int(chkIntervalArc->isChecked());
  }
  // Speed "300" with "7E1" gives "300,E,7,1 ", and "9600" with "8N1" gives "9600,N,8,1 ", both
  // with a trailing blank.
  s.mst_Init = sSpeed + (sFornat == QLatin1String("7E1") ? QStringLiteral(",E,7,1 ") : QStringLiteral(",N,8,1 "));
  readout::SetPortSpeed(m_ctx, s.mst_Init);

  TNewDeviceRows rows;
  rows.number = number;
  rows.type = type;
  rows.family = TypeInterface;
  const int choice = cbbUzel->currentIndex();
  // Index 0 or no selection means no customer, 1 a new one, and higher indexes a stored one,
  // identified by custNum.
  rows.customer = choice <= 0 ? TNewCustomer::None : choice == 1 ? TNewCustomer::New : TNewCustomer::Stored;
  rows.custNum = sdi->CustNum;
  rows.custName = edtSaid->text();
  rows.custAddress = edtPlace->text();
  rows.operatorName = edtFIO->text();
  rows.levelAccess = cbbUserLevel->currentText();
  rows.accessRights = cbbTipUser->currentText();
  rows.password = LEditPassword->text();
  rows.organisation = edtSaid->text();
  rows.contact = edtFIO->text();
  rows.comPort = sPort;
  rows.speed = sSpeed;
  rows.format = sFornat;
  const bool mms = TypeInterface == QLatin1String("MMS");
  // MMS has its own address and port fields; the other families take those of the Wi-Fi page.
  rows.ipAddress = mms ? edtIP->text() : edtIPadres->text();
  rows.ipPort = mms ? edtPort->text() : edtPortWiFi->text();
  static const QStringList tips = {QStringLiteral("RTU"), QStringLiteral("ASCII"), QStringLiteral("Архив")};
  // Positions 0 to 2 become 1 to 3, so "Архив" gives 3. Text outside the list counts as RTU,
  // whereas the options frame stores a number or null.
  const int tip = int(tips.indexOf(cbbModbusTip->currentText()));
  rows.tipModbus = tip >= 0 ? tip + 1 : 1;
  rows.busAddress = edtModbusAddres->text();
  rows.wifi = wifi;
  readout::TConnectionChoice connection;
  connection.viaModem = viaModem;
  // Without a modem the phone is empty, and the same value goes into the settings, so a number
  // left on the modem tab is not kept for such a device.
  connection.phone = viaModem ? m_modem->cbbPhone->currentText() : QString();
  connection.modemType = m_modem->cbb1->currentText().isEmpty() ? QStringLiteral("Default") : m_modem->cbb1->currentText();
  s.mar_Phones[0] = connection.phone;
  // The row is built from the settings, so the assignments above must be complete by now.
  rows.options = readout::BuildLis200Option(m_ctx, number, type, connection, rdsIniPath);
  try {
    // The returned customer number replaces the one held so far.
    sdi->CustNum = StoreNewDevice(*m_db, rows);
  } catch (const std::exception &e) {
    MessageDlgCenter(QString::fromUtf8(e.what()), MsgDlgType::Error, QMessageBox::Ok);
    return;
  }
  sdi->DevNum = number;
  sdi->DevType = type;
  // Written only once the device is in the database. The list is empty for MMS and Wi-Fi, so their
  // saves leave the remembered serial connection alone.
  if (!connectKeys.isEmpty() && !wifi) {
    common::IniFile ini(rdsIniPath);
    for (const auto &[key, value] : connectKeys)
      ini.writeString(QStringLiteral("CONNECT"), key, value);
  }
  // The state must be set before resetAfterSave, which puts TypeInterface back to "Lis200".
  m_st.NumberDevice = number;
  m_st.TypeDevice = type;
  m_st.ProtocolDev = TypeInterface;

  // Back to page 1 with the defaults.
  slide(meter ? InfoRejimMMS : pnlInfoRejim, pnlDeviceInfo);
  // From here on the controls hold defaults again; the code below works with number and the
  // settings record instead.
  resetAfterSave();
  common::Quorvel_INIRemember(QStringLiteral("TreeViewIndex"), QStringLiteral("Index"), QString::number(number));
  common::Quorvel_INIRemember(QStringLiteral("TreeViewIndex"), QStringLiteral("IndexType"), QStringLiteral("Device"));
  MessageDlgCenter(QStringLiteral("Прибор сохранен!"), MsgDlgType::Information, QMessageBox::Ok);
  bChangeArchiveForSave = false;
  // SaveDevice reads these flags to work out the connection family, so a value left set would
  // carry over to the next device.
  FlagPressProtocolLis200 = FlagPressProtocolModbus = FlagPressProtocolMMS = false;
  if (connectDialog) {
    connectDialog->connectState().TypeProtocolForResearch.clear();
    connectDialog->connectState().DevTypeConnectWithDevice.clear();
  }
  // The read-out page offers the archives chosen here (flow 2's events and changes never).
  if (enableReadoutArchive)
    for (int b = 0; b < abCount; ++b) {
      // The choice is taken from the settings because resetAfterSave has already changed the
      // boxes.
      const int archive = ArchiveIndexOf(TArchiveBox(b));
      enableReadoutArchive(archive, s.mar_ReadArc[size_t(archive)] && archive != 24 && archive != 25);
    }
  // Comes last, when the wizard is back to its defaults and the reader's state names the new
  // device.
  if (deviceStored)
    deviceStored(number);
}

// Puts the wizard back to its starting values for the next device. flagPressSecondSave is not
// touched here.
void TFramefrEditingDevices::resetAfterSave()
{
  seSpEditMax->setValue(30);
  seSpEditMin->setValue(1);
  chkChkBoxAdTime->setChecked(false);
  chkChkBoxCheckTime->setChecked(false);
  rg1->setCurrentIndex(0);
  rg1Click();
  rgFileFormat->setCurrentIndex(0);
  for (QLineEdit *e : {edtLogFile, edt1, edt2, edt3})
    e->setText(QStringLiteral("reader.log"));
  cbbPortRS->setCurrentText(QStringLiteral("COM1"));
  setRsLine(QStringLiteral("300"), true);
  cbbModbusTip->setCurrentText(QStringLiteral("RTU"));
  edtModbusAddres->setText(QStringLiteral("1"));
  edtIP->setText(QStringLiteral("192.168.1.110"));
  edtPort->setText(QStringLiteral("102"));
  for (QLineEdit *e : {edtSaid, edtNumberPrib, edtPlace, edtFIO, LEditPassword})
    e->clear();
  cbbUserLevel->setCurrentIndex(0);
  cbbTipUser->setCurrentIndex(0);
  cbbUzel->setCurrentIndex(0);
  cbbUzelChange();
  cbbTip->setCurrentText(QStringLiteral("ЭK270"));
  cbbProtocol->setCurrentText(QStringLiteral("Lis200"));
  // Set directly as well as through the protocol box, because the checks and SaveDevice decide by
  // this string.
  TypeInterface = QStringLiteral("Lis200");
  btnMMSParametersOfGasMeter->clear();
  cbDevAddr->setChecked(false);
  edtDevAddrs->clear();
  // Ticks the boxes that come before abArc21 and clears the rest, so the result depends on the
  // order of TArchiveBox.
  for (int b = 0; b < abCount; ++b)
    archiveBox(TArchiveBox(b))->setChecked(b < abArc21);
}

}  // namespace quorvel::reader
