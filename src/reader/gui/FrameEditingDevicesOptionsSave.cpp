// "Сохранить" of the device options frame: the checks of each protocol, then the read-out options row and
// the connection row stored together.
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QSpinBox>

#include "comm/Settings.h"
#include "common/DateWindows.h"
#include "common/FirebirdUtils.h"
#include "common/WinPath.h"
#include "common/gui/MessageDlgCenter.h"
#include "common/gui/RadioGroup.h"
#include "common/gui/ValueListEditor.h"
#include "platform/AppFolder.h"
#include "reader/ConnectOptions.h"
#include "reader/ReaderState.h"
#include "reader/gui/FrameEditingDevicesOptions.h"
#include "reader/gui/ModemSettingsTab.h"
#include "reader/gui/ReaderEditing.h"
#include "readout/ReaderSettings.h"
#include "readout/ReadoutContext.h"
#include "readout/ReadoutHelpers.h"

namespace quorvel::reader {

using common::TValueListEditor;

namespace {

// The values reach this statement as a plain list, so their order in saveLis200 must match p1 to
// p8. DEVNUM comes last and limits the update to the current device; being an update, it creates
// no row when none matches.
const QString kLis200ConnectSql = QStringLiteral(
    "update Connectopt set COMPORT = :p1, SPEED = :p2, FORMAT = :p3, USEMODEM = :p4, USEADDRESS = :p5, "
    "IPADRESS = :p6, IPPORT = :p7 where DEVNUM = :p8");
// TIPMODBUS takes a number from 1 to 3 for the transfer modes, not the text shown in the list;
// saveModbus does the translation.
const QString kModbusConnectSql = QStringLiteral(
    "update Connectopt set COMPORT = :p1, SPEED = :p2, FORMAT = :p3, TIPMODBUS = :p4, BUSADRESS = :p5 "
    "where DEVNUM = :p6");
const QString kMmsConnectSql =
    QStringLiteral("update Connectopt set IPADRESS = :p1, IPPORT = :p2 where DEVNUM = :p3");

// "9600" gives 9600, while an empty or non-numeric entry gives a null variant, so a missing number
// is not mistaken for 0.
QVariant intOrNull(const QString &text)
{
  bool ok = false;
  const qint64 v = text.trimmed().toLongLong(&ok);
  return ok ? QVariant(v) : QVariant();
}

}  // namespace

// The number is taken from the fourth character on: "COM12" leaves "12" and passes, while "COM"
// leaves an empty text and is refused. A refusal unlocks the first editableRows rows and puts the
// focus on the list, so the entry can be corrected. The savers call this first, before they touch
// the settings.
bool TFrameEditingDevicesOptionsLis200::portChecked(int editableRows)
{
  const QString port = m_vledGasMeterConnect->ValueOfRow(1).trimmed();
  bool ok = false;
  port.mid(3).toInt(&ok);
  if (port.contains(QLatin1String("COM")) && ok)
    return true;
  error(QStringLiteral("Не правильный ввод COM-порта!"));
  m_vledGasMeterConnect->setFocus();
  makeRowsEditable(editableRows);
  return false;
}

// Rows count from 1 here, and a list shorter than asked for is handled by the RowCount limit. The
// savers call it after confirmAndReload, so the flags are set on the list as the reload left it.
void TFrameEditingDevicesOptionsLis200::makeRowsEditable(int rows)
{
  TValueListEditor *list = m_vledGasMeterConnect;
  for (int r = 1; r <= rows && r <= list->RowCount(); ++r) {
    // The row's properties are read, changed and written back so that the others of that row
    // survive.
    common::TItemProp props = list->ItemProps(r);
    props.ReadOnly = false;
    list->SetItemProps(r, props);
  }
}

// Builds the read-out options row from the settings record and stores it together with the
// connection row. The caller must have put the page's entries into the settings before this call,
// because the row is built from a copy of them and not from the controls.
void TFrameEditingDevicesOptionsLis200::storeRows(const QString &connectSql, const QVariantList &connectValues)
{
  ReaderState &st = m_editing.st;
  readout::ReadoutContext ctx;
  ctx.gre_Settings = *m_editing.settings;
  ctx.gbo_WriteArcTxt = *m_editing.gbo_WriteArcTxt;
  const QString folder = common::withTrailingSlash(programFolder.isEmpty() ? platform::appFolder() : programFolder);
  ctx.gst_Path = folder;
  const QString rdsIni = folder + QStringLiteral("QuorvelRDS.ini");
  readout::TConnectionChoice connection;
  // Row 4 means "via modem" only for LIS-200; for Modbus the same row holds the transfer mode,
  // hence the second test on the protocol.
  connection.viaModem = m_vledGasMeterConnect->ValueOfRow(4) == QStringLiteral("Да") &&
                        st.ProtocolDev.contains(QLatin1String("Lis200"));
  // Slot 0 is where saveLis200 puts the phone chosen on the modem tab.
  connection.phone = ctx.gre_Settings.mar_Phones[0];
  connection.modemType = ctx.gre_Settings.mst_ModemType.isEmpty() ? QStringLiteral("Default")
                                                                  : ctx.gre_Settings.mst_ModemType;
  const readout::TLis200_Option row =
      readout::BuildLis200Option(ctx, st.NumberDevice, st.TypeDevice, connection, rdsIni);
  // The options row is already built at this point, so an exception while building it leaves no
  // half-done transaction behind.
  common::Commit_Transaction(*database);
  database->startTransaction();
  try {
    // Both writes share one transaction: if the connection update fails, the options row is rolled
    // back too and the two cannot disagree.
    readout::PutLis200Option(database->sqlDatabase(), row);
    common::ExecIBQuery(*database, connectSql, connectValues);
    database->commit();
  } catch (...) {
    // The transaction may already be over when the exception arrives, so it is rolled back only
    // while active. The exception then goes on to OKBtnClick, which shows its text; the
    // confirmation, the reload and the clearing of the change flags are skipped.
    if (database->transactionActive())
      database->rollback();
    throw;
  }
}

void TFrameEditingDevicesOptionsLis200::confirmAndReload()
{
  // A save that completes a protocol switch gives no message. The flag is still set here because
  // OKBtnClick clears it only after the saver has returned.
  if (!bChangeProtocol) {
    if (showInfo)
      showInfo(QStringLiteral("Настройки сохранены!"));
    else
      common::MessageDlgCenter(QStringLiteral("Настройки сохранены!"), common::MsgDlgType::Information,
                               QMessageBox::Ok);
  }
  // The reload goes by panel number and must follow storeRows, or the page would show the device
  // as it was before the save.
  UpdateOptions(m_editing.st.nomerPaneli);
}

bool TFrameEditingDevicesOptionsLis200::saveModbus()
{
  if (!portChecked(5))
    return false;
  comm::TSettings &s = *m_editing.settings;
  ReaderState &st = m_editing.st;
  TValueListEditor *conn = m_vledGasMeterConnect;
  // For Modbus these three timeout fields carry the register layout as combo box indexes, not
  // times.
  s.min_ReadIntervalTimeout = cbbWordSequence->currentIndex();
  s.min_ReadTotalTimeoutMultiplier = cbbSizeRegistr->currentIndex();
  s.min_ReadTotalTimeoutConstant = cbbTypeAddres->currentIndex();
  // With "Архив" in row 4 the block size field becomes 1, with "RTU" 0; for an MMS device type it
  // stays 0 whatever the row says. The read-out page is told the row's choice in both cases.
  const bool archive = conn->ValueOfRow(4).contains(QStringLiteral("Архив"));
  s.min_BlockSizeAll = IsMmsDeviceType(st.TypeDevice) ? 0 : int(archive);
  if (setModbusArchiveMode)
    setModbusArchiveMode(archive);
  static const QStringList transfer = {QStringLiteral("RTU"), QStringLiteral("ASCII"), QStringLiteral("Архив")};
  // Positions 0 to 2 are stored as 1 to 3, so "ASCII" at position 1 becomes 2. Text outside the
  // list is stored as a number if it parses as one, otherwise as null.
  const int kind = int(transfer.indexOf(conn->ValueOfRow(4).trimmed()));
  storeRows(kModbusConnectSql,
            {conn->ValueOfRow(1).trimmed(), intOrNull(conn->ValueOfRow(2)), conn->ValueOfRow(3).trimmed(),
             kind >= 0 ? QVariant(kind + 1) : intOrNull(conn->ValueOfRow(4)), intOrNull(conn->ValueOfRow(5)),
             st.NumberDevice});
  confirmAndReload();
  makeRowsEditable(5);
  return true;
}

bool TFrameEditingDevicesOptionsLis200::saveMms()
{
  // The range is checked in every read mode, not just the one that uses it. Equal times are
  // refused too, and the pickers go back to the values the device was last shown with.
  if (dtpEndDate->dateTime() <= dtpBeginDate->dateTime()) {
    error(QStringLiteral("Некорректный диапазон считывания. Установлен корректный диапазон!"));
    dtpBeginDate->setDateTime(CurrentBeginDataTime);
    dtpEndDate->setDateTime(CurrentEndDataTime);
    return false;
  }
  comm::TSettings &s = *m_editing.settings;
  TValueListEditor *conn = m_vledGasMeterConnect;
  const QCheckBox *boxes[] = {chkHoursArc, chkDailyArc, chkErrorArc, chkEventArc, chkSysParamArc, chkMetParamArc};
  // The boxes count from 0 and the archive slots from 1. Both arrays get the same value throughout
  // the savers.
  for (int n = 1; n <= 6; ++n)
    s.mar_ReadArc[n] = s.mar_ReadArcOut[n] = boxes[n - 1]->isChecked();
  // The meaning of slots 21 to 23 depends on the protocol: streams and gas quality here, archive
  // boxes in saveLis200.
  s.mar_ReadArc[21] = s.mar_ReadArcOut[21] = chkStream1->isChecked();
  s.mar_ReadArc[22] = s.mar_ReadArcOut[22] = chkStream2->isChecked();
  s.mar_ReadArc[23] = s.mar_ReadArcOut[23] = chkIntervalGQ->isChecked();
  // The read mode travels in the interval timeout field. Mode 1 also stores the record count and
  // mode 2 the two dates; in other modes these texts keep their former values.
  s.min_ReadIntervalTimeout = rgArchivaMMS->currentIndex();
  if (s.min_ReadIntervalTimeout == 1)
    s.mst_RORangeStatic = edtKolvoZap->text().trimmed();
  if (s.min_ReadIntervalTimeout == 2) {
    s.mst_fromRORange = common::DayNumberText(dtpBeginDate->dateTime());
    s.mst_toRORange = common::DayNumberText(dtpEndDate->dateTime());
  }
  storeRows(kMmsConnectSql, {conn->ValueOfRow(1).trimmed(), intOrNull(conn->ValueOfRow(2)), m_editing.st.NumberDevice});
  // item counts rows from 0 while ValueOfRow counts from 1, so this is the caption cell of the row
  // stored above as the port.
  if (conn->RowCount() >= 2)
    conn->item(1, 0)->setText(QStringLiteral("Порт"));
  confirmAndReload();
  makeRowsEditable(2);
  // The reload has shown the connection list again, so the caption is set once more.
  if (conn->RowCount() >= 2)
    conn->item(1, 0)->setText(QStringLiteral("Порт"));
  return true;
}

bool TFrameEditingDevicesOptionsLis200::saveLis200()
{
  if (!portChecked(4))
    return false;
  comm::TSettings &s = *m_editing.settings;
  ReaderState &st = m_editing.st;
  s.min_LIS = 200;
  // The settings are read again from the ini file here, so the page's entries must be assigned
  // after this call or they would be overwritten.
  if (rereadSettings)
    rereadSettings();
  // Only the file name is kept; the folder comes from mst_LogFilePath when the job log is named.
  s.mst_LogFile = QFileInfo(edtLogFile->text().trimmed()).fileName();
  if (setJobLogFile)
    setJobLogFile(DatedLogFileName(s.mst_LogFilePath, s.mst_LogFile, QDateTime::currentDateTime()));
  if (LEditPasswordDevice->text().trimmed().size() < 8) {
    error(QStringLiteral("Пароль должен состоять из 8 цифр!"));
    LEditPasswordDevice->setFocus();
    return false;
  }
  s.mst_KeyCode = LEditPasswordDevice->text();
  const QString type = st.TypeDevice;
  const bool ownCorrector = type.contains(QStringLiteral("ОРН-TK")) || type.contains(QStringLiteral("ОРН-ЭK"));
  // Two combo boxes offer the access level, and the device type decides which one counts. Index 2
  // stands for level 9999; with nothing selected the level stays as it was.
  switch ((ownCorrector ? cbbUserLevelDeviceNew : cbbUserLevelDevice)->currentIndex()) {
  case 0: s.min_UserLevel = 0; break;
  case 1: s.min_UserLevel = 1; break;
  case 2: s.min_UserLevel = 9999; break;
  default: break;
  }
  // QSonic and FC types skip this block and keep their stored range.
  if (!type.contains(QLatin1String("QSonic")) && !type.contains(QLatin1String("FC"))) {
    const auto day = [](const QDateTime &d) { return common::DayNumberText(d); };
    const QDateTime start = m_dtpArcDate->dateTime();
    // Both texts start from the chosen date. The cases below replace only mst_RORange, so
    // mst_RORangeStatic keeps the "TO:" date in each mode.
    s.mst_RORange = s.mst_RORangeStatic = QStringLiteral("TO:") + day(start);
    switch (rg1->currentIndex()) {
    case 0:
      s.mst_RORange = QStringLiteral("RO:5");
      s.min_CallReadFileTO = 0;
      break;
    case 1:
      s.mst_RORange = QStringLiteral("MO:1");
      s.min_CallReadFileTO = 1;
      break;
    case 2:
      // An accepted date leaves the "TO:" text set above in force; a refused one falls back to the
      // same "RO:5" as mode 0.
      if (readout::ChekDate(start))
        m_dtpArcDate->setVisible(true);
      else
        s.mst_RORange = QStringLiteral("RO:5");
      s.min_CallReadFileTO = 2;
      break;
    case 3:
      // Only the dates are compared, so a range within one day is refused whatever its times. It
      // is replaced by the last 24 hours and the save goes on with that, unlike in saveMms, which
      // stops.
      if (m_dtpTo->date() <= m_dtpFrom->date()) {
        error(QStringLiteral("Некорректный диапазон считывания. Установлен корректный диапазон."));
        const QDateTime now = QDateTime::currentDateTime();
        m_dtpFrom->setDateTime(now.addSecs(-24 * 3600));
        m_dtpTo->setDateTime(now);
      }
      s.min_CallReadFileTO = 3;
      s.mst_fromRORange = QStringLiteral("TA:") + day(m_dtpFrom->dateTime());
      s.mst_RORange = QStringLiteral("TA:") + day(start);
      s.mst_toRORange = QStringLiteral("TA:") + day(m_dtpTo->dateTime());
      break;
    default:
      break;
    }
  }
  s.mbo_UseDevAddr = cbDevAddr->isChecked();
  s.mst_DevAddr = edtDevAddrs->text();
  s.mdt_ArcDate = m_dtpArcDate->dateTime();
  // The limits matter only when the clock is to be adjusted. Equal values are refused: 1 and 30
  // pass, 30 and 30 do not.
  if (chkChkBoxAdTime->isChecked() && seSpEditMin->value() >= seSpEditMax->value()) {
    const QString text = QStringLiteral("Ошибка в установке Минимального и Максимального времени");
    if (showErrorBox)
      showErrorBox(text, QStringLiteral("Ошибка"));
    else
      QMessageBox::critical(this, QStringLiteral("Ошибка"), text);
    return false;
  }
  // Pairs each archive slot with its box. Slots 24 and 25 are missing on purpose: the loop after
  // this one sets them to false whatever their boxes show.
  const std::pair<int, QCheckBox *> archives[] = {
      {1, chkYNArc1},      {2, chkYNArc2},   {3, chkYNArc3},   {4, chkYNArc4},   {5, chkYNArc5},
      {7, chkYNArc7},      {16, chkParametric}, {21, chkYNArc21}, {22, chkYNArc22}, {23, chkYNArc23},
      {27, chkYNArc27},    {36, chkParametric2}};
  for (const auto &[n, box] : archives)
    s.mar_ReadArc[n] = s.mar_ReadArcOut[n] = box->isChecked();
  for (int n : {24, 25})
    s.mar_ReadArc[n] = s.mar_ReadArcOut[n] = false;
  if (archivesSaved)
    archivesSaved(s);
  s.min_MinDifTime = seSpEditMin->value();
  s.min_MaxDifTime = seSpEditMax->value();
  s.mbo_AutoAdjTime = chkChkBoxAdTime->isChecked();
  s.mbo_CheckTime = chkChkBoxCheckTime->isChecked();
  s.mbo_Dialog = true;
  // "COM3" gives slot 3. The number is typed by the user and portChecked sets no upper limit, so
  // it is compared with the array size first.
  const int port = m_vledGasMeterConnect->ValueOfRow(1).trimmed().mid(3).toInt();
  if (port >= 0 && size_t(port) < s.mar_UseDevAddr.size())
    s.mar_UseDevAddr[size_t(port)] = s.mbo_UseDevAddr;
  // The phone and modem type must be in the settings before storeRows, which reads them from
  // there.
  s.mar_Phones[0] = pnlModemAndPhone->cbbPhone->currentText();
  s.mst_ModemType = pnlModemAndPhone->cbb1->currentText();
  s.mst_DialMode = pnlModemAndPhone->rgGroupPhoneType->currentIndex() == 0 ? QStringLiteral("P") : QStringLiteral("T");
  s.min_RepDialNum = pnlModemAndPhone->seSpEditDialNum->value();
  s.min_DialInterval = pnlModemAndPhone->seSpEditDialInterv->value();
  TValueListEditor *conn = m_vledGasMeterConnect;
  // The address row exists only in a list of five rows or more; without it "Нет" is stored.
  storeRows(kLis200ConnectSql,
            {conn->ValueOfRow(1).trimmed(), intOrNull(conn->ValueOfRow(2)), conn->ValueOfRow(3).trimmed(),
             conn->ValueOfRow(4).trimmed(), conn->RowCount() >= 5 ? conn->ValueOfRow(5).trimmed() : QStringLiteral("Нет"),
             edtIPadres->text().trimmed(), intOrNull(edtPort->text()), st.NumberDevice});
  confirmAndReload();
  makeRowsEditable(4);
  return true;
}

// Runs the saver for the device's protocol. A saver that returns false or throws leaves the change
// flags set, so a pending protocol switch is still known at the next attempt.
void TFrameEditingDevicesOptionsLis200::OKBtnClick()
{
  ReaderState &st = m_editing.st;
  if (auto *card = m_editing.Lis200ViewDeviceDetails.data())
    card->TempSaveTypeProtocol = st.ProtocolDev;
  if (!database)
    return;
  const QString protocol = st.ProtocolDev;
  bool done = true;
  try {
    if (protocol.contains(QLatin1String("Lis200")))
      done = saveLis200();
    else if (protocol.contains(QLatin1String("MMS")))
      done = saveMms();
    else if (protocol.contains(QLatin1String("Modbus")))
      done = saveModbus();
  } catch (const std::exception &e) {
    error(QString::fromUtf8(e.what()));
    return;
  }
  if (done)
    ClearChangeFlags();
}

// The switch is recorded both in the reader's state and in the frame, so both are cleared
// together; a flag left set here would suppress the message of the next save.
void TFrameEditingDevicesOptionsLis200::ClearChangeFlags()
{
  m_editing.st.bChangeProtocolSave = false;
  bChangeProtocol = false;
  gsTempNameQS.clear();
}

// Case matters in the pattern: MM is the month, mm the minutes, HH the 24-hour clock. A save at
// 14:07:09 with the file "reader.log" ends in "-14_07_09_reader.log".
QString DatedLogFileName(const QString &folder, const QString &file, const QDateTime &now)
{
  return common::withTrailingSlash(common::fromWinPath(folder)) + now.toString(QStringLiteral("dd_MM_yyyy-HH_mm_ss")) + u'_' + file;
}

}  // namespace quorvel::reader
