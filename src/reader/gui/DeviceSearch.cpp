/*
 * Runs one device search from the pressed button to its result. run() resets the shared read-out
 * context, fills its settings from the controls of the active page and starts the identification,
 * over MMS or over a serial, modem or TCP link. The chosen link is also kept in m_port, m_speed
 * and m_format, because the outcome step needs it again for the connection row. The identification
 * reports through shared state: the type and number in the dialog's state, or the number field of
 * the wizard. The outcome step then either leaves the number to the wizard or checks the device
 * and writes it to the database.
 */
#include "reader/gui/DeviceSearch.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>

#include "common/DateWindows.h"
#include "common/FirebirdUtils.h"
#include "common/IniFile.h"
#include "common/QuorvelIni.h"
#include "common/gui/MessageDlgCenter.h"
#include "common/gui/RadioGroup.h"
#include "platform/AppFolder.h"
#include "reader/NewDeviceStore.h"
#include "reader/ReaderJob.h"
#include "reader/ReaderState.h"
#include "reader/gui/FormConnectWithDevice.h"
#include "reader/gui/FrameEditingDevicesOptions.h"
#include "reader/gui/ModemSettingsTab.h"
#include "readout/ArchivDef.h"
#include "readout/DeviceInfo.h"
#include "readout/ReaderLog.h"
#include "readout/ReaderSettings.h"
#include "readout/ReadoutContext.h"
#include "readout/ReadoutEntry.h"
#include "readout/ReadoutHelpers.h"

namespace quorvel::reader {

using common::MessageDlgCenter;
using common::MsgDlgType;

namespace {

// Shown by both outcomes: for the wizard when no number came back, for the main window when the
// type fits no known family.
const QString kNotIdentified = QStringLiteral("Прибор не определен. Проверьте правильность настроек соединения!");

// Joins all digits of the port name and reads them as one number, so "COM12" gives 12. A text
// without digits gives 0, and so do digits too large for an int.
int portNumber(const QString &port)
{
  QString digits;
  for (QChar c : port)
    if (c.isDigit())
      digits += c;
  return digits.toInt();
}

// Puts speed and frame into one init string: "9600" with 8N1 becomes "9600,N,8,1 ", including the
// blank at the end.
QString initString(const QString &speed, bool is7E1)
{
  return speed + (is7E1 ? QStringLiteral(",E,7,1 ") : QStringLiteral(",N,8,1 "));
}

// The archives a new device reads by type.
void setArchives(comm::TSettings &s, const QString &type)
{
  // The settings outlive a single search, so flags left by a device added earlier have to go
  // first.
  s.mar_ReadArc.fill(false);
  // The archive number is itself the index, so mar_ReadArc has to reach index 36 for the longest
  // list below.
  auto on = [&s](std::initializer_list<int> numbers) {
    for (int n : numbers)
      s.mar_ReadArc[size_t(n)] = true;
  };
  // The first matching test wins, so the order counts for a type that fits several. TC220 contains
  // TC2 and reads only archives 3 and 16; EK280 fits none of the tests and gets the long list of
  // the last branch.
  if (type.contains(QLatin1String("TC2")) || type.contains(QLatin1String("TK220")) ||
      type.contains(QStringLiteral("ОРН-TK12")))
    on({3, 16});
  else if (type.contains(QLatin1String("BK-G4_TC")) || type.contains(QLatin1String("BK-G6_TC")))
    on({1, 3, 4, 5, 7, 16});
  else if (type.contains(QLatin1String("FC")))
    on({1, 2, 3, 4, 5, 6, 21, 23});
  else if (type.contains(QLatin1String("QS")))
    on({1, 2, 3, 4, 5, 6});
  else
    on({1, 2, 3, 4, 5, 7, 16, 21, 22, 23, 27, 36});
  s.mar_ReadArcOut = s.mar_ReadArc;
}

}  // namespace

// Installs the default identification hooks, which a caller may replace before run(). Both lambdas
// capture this, so a copy of the object would still call into the original one.
TDeviceSearch::TDeviceSearch(ReaderState &state, TConnectWithDeviceState &connect, common::FirebirdDatabase *database)
    : m_st(state), m_connect(connect), m_db(database)
{
  programFolder = platform::appFolder();
  identify = [this](const readout::TReadoutParameter &parameter, readout::TS2DeviceInfo &dev) {
    readout::ReadoutContext &ctx = m_connect.ctx;
    std::unique_ptr<readout::TArchivDef> archiv;
    // If loading ARCHIV.DEF throws, the identification still runs, with gcl_Archiv left as it was
    // before.
    try {
      archiv = std::make_unique<readout::TArchivDef>(programFolder + QStringLiteral("ARCHIV.DEF"));
      ctx.gcl_Archiv = archiv.get();
    } catch (...) {
    }
    readout::TReadoutEntry entry(ctx);
    if (prepareEntry)
      prepareEntry(entry);
    entry.GetDataFromS2Dev(QString(), parameter, dev);
    // archiv is destroyed when the lambda returns, so the context must not go on pointing at it.
    // The comparison leaves the pointer alone if something else was put there during the read-out.
    if (ctx.gcl_Archiv == archiv.get())
      ctx.gcl_Archiv = nullptr;
  };
  // m_connect.mms is looked up at each call and not at construction, so it may be set later. While
  // it is null the hook returns false, which run() treats as a failed connection.
  identifyMms = [this](const QString &host, int port) {
    return m_connect.mms && m_connect.mms->IdentifyDevice(host, port, m_connect);
  };
}

// MMS messages have a log of their own; Lis200 and Modbus messages share the other one.
void TDeviceSearch::log(int page, const QString &message)
{
  readout::ReadoutContext &ctx = m_connect.ctx;
  if (page == TFormConnectWithDevice::pgMMS)
    readout::Write2LogMMS(ctx, QString(), QStringLiteral("M"), message);
  else
    readout::Write2Log(ctx, QString(), QStringLiteral("M"), message);
}

// Common exit of a search. All three search buttons are enabled together, since this method is not
// told which page started the search.
void TDeviceSearch::end(TFormConnectWithDevice &d)
{
  d.btnSearch->setEnabled(true);
  d.btn1->setEnabled(true);
  d.btn3->setEnabled(true);
  m_connect.EndIdentification();
}

// Copies the chosen link kind into the settings and into m_port, m_speed and m_format. False means
// the modem table was incomplete; the message has then been shown and end() has run, so the caller
// only has to return.
bool TDeviceSearch::prepareLis200Page(TFormConnectWithDevice &d)
{
  readout::ReadoutContext &ctx = m_connect.ctx;
  comm::TSettings &s = ctx.gre_Settings;
  d.cbb_Log->clear();
  ctx.KolvoZapiseyInLog = 0;
  switch (d.rg1->currentIndex()) {
  case 0:
    // The optical link has no speed or format controls. It is fixed at 300 with 7E1, both in the
    // init string and in the values kept for the connection row.
    s.mbo_UseWiFi = s.mbo_ViaModem = false;
    s.min_COM = portNumber(d.cbbPortOptica->currentText());
    s.mst_Init = QStringLiteral("300,E,7,1,");
    m_port = d.cbbPortOptica->currentText();
    m_speed = QStringLiteral("300");
    m_format = QStringLiteral("7E1");
    break;
  case 1:
    s.mbo_UseWiFi = s.mbo_ViaModem = false;
    s.min_COM = portNumber(d.cbbPortRS->currentText());
    s.mst_Init = initString(d.cbbSpeed->currentText(), d.rb7E1->isChecked());
    s.mbo_UseDevAddr = d.cbDevAddr->isChecked();
    s.mst_DevAddr = d.edtDevAddrs->text();
    // The address flag is also kept per port, with the port number as index: COM5 sets slot 5. A
    // number outside the slots is skipped.
    if (s.min_COM >= 0 && s.min_COM < comm::kDevAddrSlots)
      s.mar_UseDevAddr[size_t(s.min_COM)] = s.mbo_UseDevAddr;
    m_port = d.cbbPortRS->currentText();
    m_speed = d.cbbSpeed->currentText();
    m_format = d.rb7E1->isChecked() ? QStringLiteral("7E1") : QStringLiteral("8N1");
    break;
  case 2: {
    QTableWidget *grid = d.modem()->sgMSettings;
    bool dialOk = false, initOk = false;
    // The dial and init timeouts must be whole numbers. A blank cell or a text such as "30s" fails
    // toInt() and ends the search before the modem settings below are touched.
    const int dial = grid->item(2, 1)->text().trimmed().toInt(&dialOk);
    const int init = grid->item(3, 1)->text().trimmed().toInt(&initOk);
    if (!dialOk || !initOk) {
      MessageDlgCenter(QStringLiteral("Заполните поля в таблице с настройками модема!"), MsgDlgType::Error,
                       QMessageBox::Ok);
      end(d);
      return false;
    }
    ctx.gbo_UsrCancel = false;
    s.mbo_UseWiFi = false;
    s.mbo_ViaModem = true;
    // The first phone slot carries the number to dial; updateKnownDevice() and addNewDevice() read
    // it from there again.
    s.mar_Phones[0] = d.modem()->cbbPhone->currentText();
    s.mst_DialMode = d.modem()->PhoneTypeIndex() == 1 ? QStringLiteral("T") : QStringLiteral("P");
    s.min_COM = portNumber(d.cbbPortModem->currentText());
    s.mst_Init = initString(d.cbbSpeedModem->currentText(), d.rb7E1Modem->isChecked());
    s.min_Timeout = 700;
    s.min_DialTimeOut = dial;
    s.min_InitTimeOut = init;
    s.mst_ResetString = grid->item(0, 1)->text();
    s.mst_Normal = grid->item(1, 1)->text();
    s.mbo_CTS = s.mbo_DSR = false;
    m_port = d.cbbPortModem->currentText();
    m_speed = d.cbbSpeedModem->currentText();
    m_format = d.rb7E1Modem->isChecked() ? QStringLiteral("7E1") : QStringLiteral("8N1");
    break;
  }
  default:
    // This branch serves the WiFi choice, index 3. The link is given by address and port alone;
    // the optical port with 300 and 7E1 is kept only so that the serial columns of the connection
    // row have values.
    ctx.gbo_UsrCancel = false;
    s.mst_Init.clear();
    s.mbo_ViaModem = false;
    s.mar_Phones[0] = d.modem()->cbbPhone->currentText();
    s.mbo_UseWiFi = true;
    s.mst_IPadres = d.edtIPadres->text();
    s.mst_Port = d.edtPortWiFi->text();
    m_port = d.cbbPortOptica->currentText();
    m_speed = QStringLiteral("300");
    m_format = QStringLiteral("7E1");
    break;
  }
  return true;
}

void TDeviceSearch::prepareModbusPage(TFormConnectWithDevice &d)
{
  comm::TSettings &s = m_connect.ctx.gre_Settings;
  d.btn3->setEnabled(false);
  s.mst_Init = initString(d.cbbSpeedMB->currentText(), d.rb7E1MB->isChecked());
  s.min_COM = portNumber(d.cbbPortMB->currentText());
  // RTU is stored as 1 and any other text as 2. The comparison uses the caption, so it depends on
  // the items the Modbus page puts into cbbTip.
  m_connect.ctx.ModbusTip = d.cbbTip->currentText() == QLatin1String("RTU") ? 1 : 2;
  // run() lowers this flag at the start of each search, so it has to be raised again here before
  // identifyOverLink().
  m_connect.ctx.paramMOdbusChaked = true;
  m_connect.ctx.Logiclevel = d.cbbTypeAddres->currentText() == QStringLiteral("Логический") ? 1 : 0;
  m_connect.ctx.modbusOptions.edtAdrDevice = d.edtAdrDevice->text();
  m_port = d.cbbPortMB->currentText();
  m_speed = d.cbbSpeedMB->currentText();
  m_format = d.rb7E1MB->isChecked() ? QStringLiteral("7E1") : QStringLiteral("8N1");
}

// Builds the device record and the read-out parameter from the settings, so one of the two page
// steps must have run before. Nothing is returned: the outcome step picks the result up from the
// shared state.
void TDeviceSearch::identifyOverLink()
{
  readout::ReadoutContext &ctx = m_connect.ctx;
  comm::TSettings &s = ctx.gre_Settings;
  readout::TS2DeviceInfo dev;
  dev.min_ConType = 5;
  // Index 1 is the supplier entry of the access list; any other index gets customer access.
  dev.men_Access = m_accessLevel == 1 ? readout::acDistributor : readout::acCustomer;
  dev.mst_LockVal = s.mst_KeyCode;
  dev.min_Tries = 30;
  dev.mdo_LastTry = 0;
  readout::TReadoutParameter parameter;
  CreateParams(s, parameter, 0, QString());
  // Stored in the context too, so that code holding only the context works with the same
  // parameters as the hook.
  ctx.gre_Parameter = parameter;
  if (identify)
    identify(parameter, dev);
}

void TDeviceSearch::run(TFormConnectWithDevice &d, int page)
{
  readout::ReadoutContext &ctx = m_connect.ctx;
  comm::TSettings &s = ctx.gre_Settings;
  d.btnSearch->setEnabled(false);
  // btnCancelClick() raises this flag when the dialog is left, and without the reset it would
  // still be set for the next search.
  ctx.gbo_UsrCancel = false;
  ctx.paramMOdbusChaked = false;
  m_st.TypeDevice.clear();
  // PrepareForWizard() shows the Modbus page and PrepareForMainWindow() hides it, so the presence
  // of that page tells who opened the dialog.
  const bool forMainWindow = !d.pageShown(TFormConnectWithDevice::pgModbus);
  m_connect.BeginSearch(forMainWindow);
  if (collapsePanels)
    collapsePanels();
  // Only MMS gets a name of its own. A Modbus search also runs as "Lis200" and differs by
  // paramMOdbusChaked.
  ctx.TypeInterface = page == TFormConnectWithDevice::pgMMS ? QStringLiteral("MMS") : QStringLiteral("Lis200");
  m_st.ProtocolDev = ctx.TypeInterface;
  s.mbo_UseDevAddr = d.cbDevAddr->isChecked();
  s.mst_DevAddr = d.edtDevAddrs->text();
  s.mbo_AutoAdjTime = s.mbo_CheckTime = false;
  s.mst_KeyCode = d.lbledtLEditPasswordDevice->text();
  m_accessLevel = d.cbbUserLevelDevice->currentIndex();

  // A number typed into the wizard before does not count: only one read in this search does.
  const QString wizardFrame = QStringLiteral("EditingDevices");
  // The typed number is saved before the field is emptied, so that wizardOutcome() can put it back
  // if the search finds nothing.
  QString typedNumber;
  if (!forMainWindow && ctx.controls) {
    typedNumber = ctx.controls->value(wizardFrame, QStringLiteral("edtNumberPrib"), QStringLiteral("text")).toString();
    ctx.controls->setValue(wizardFrame, QStringLiteral("edtNumberPrib"), QStringLiteral("text"), QString());
  }

  if (page == TFormConnectWithDevice::pgMMS) {
    d.cbb_LogMMS->clear();
    ctx.KolvoZapiseyInLog = 0;
    // An unset hook counts as a failed connection, and a port text that is no number is passed on
    // as 0.
    const bool opened = identifyMms && identifyMms(d.edtIP->text(), d.edtPort->text().toInt());
    if (!opened) {
      MessageDlgCenter(QStringLiteral("Невозможно подключиться к прибору! Проверьте настройки соединения или "
                                      "правильность подключения к прибору!"),
                       MsgDlgType::Error, QMessageBox::Ok);
      end(d);
      return;
    }
    // An MMS link has no serial port, yet updateKnownDevice() compares the stored port with
    // m_port, so the optical port with 300 and 7E1 is used.
    m_port = d.cbbPortOptica->currentText();
    m_speed = QStringLiteral("300");
    m_format = QStringLiteral("7E1");
  } else if (page == TFormConnectWithDevice::pgModbus) {
    prepareModbusPage(d);
    identifyOverLink();
    d.btn3->setEnabled(true);
  } else {
    if (!prepareLis200Page(d))
      return;
    identifyOverLink();
  }
  if (forMainWindow)
    mainWindowOutcome(d, page);
  else
    wizardOutcome(d, page, typedNumber);
}

// Writes the link to the CONNECT section of QuorvelRDS.ini. WiFi falls into the default branch and
// writes nothing, so the keys of the last serial link stay.
void TDeviceSearch::writeConnectKeys(TFormConnectWithDevice &d, int page)
{
  common::IniFile ini(programFolder + QStringLiteral("QuorvelRDS.ini"));
  const auto write = [&ini](const QString &port, const QString &speed, const QRadioButton *eightN1) {
    ini.writeString(QStringLiteral("CONNECT"), QStringLiteral("COM"), port);
    // An empty speed marks the optical link, for which only COM is written. The return also keeps
    // the null eightN1 passed for that link from being used.
    if (speed.isEmpty())
      return;
    ini.writeString(QStringLiteral("CONNECT"), QStringLiteral("COMSPEED"), speed);
    ini.writeString(QStringLiteral("CONNECT"), QStringLiteral("COMFORMAT"),
                    eightN1->isChecked() ? QStringLiteral("8N1") : QStringLiteral("7E1"));
  };
  if (page == TFormConnectWithDevice::pgModbus) {
    write(d.cbbPortMB->currentText(), d.cbbSpeedMB->currentText(), d.rb8N1MB);
    return;
  }
  switch (d.rg1->currentIndex()) {
  case 0: write(d.cbbPortOptica->currentText(), QString(), nullptr); break;
  case 1: write(d.cbbPortRS->currentText(), d.cbbSpeed->currentText(), d.rb8N1); break;
  case 2: write(d.cbbPortModem->currentText(), d.cbbSpeedModem->currentText(), d.rb8N1Modem); break;
  default: break;
  }
}

void TDeviceSearch::wizardOutcome(TFormConnectWithDevice &d, int page, const QString &typedNumber)
{
  readout::ReadoutContext &ctx = m_connect.ctx;
  --ctx.KolvoZapiseyInLog;
  const QString frame = QStringLiteral("EditingDevices");
  // run() emptied this field, so any text in it now was put there during the search. Without
  // ctx.controls nothing can be read and the search counts as unsuccessful.
  const QString read =
      ctx.controls ? ctx.controls->value(frame, QStringLiteral("edtNumberPrib"), QStringLiteral("text")).toString()
                   : QString();
  if (!read.isEmpty()) {
    m_connect.TypeProtocolForResearch = QStringLiteral("Modbus");
    end(d);
    writeConnectKeys(d, page);
    return;
  }
  if (ctx.controls)
    ctx.controls->setValue(frame, QStringLiteral("edtNumberPrib"), QStringLiteral("text"), typedNumber);
  MessageDlgCenter(kNotIdentified, MsgDlgType::Warning, QMessageBox::Ok);
  end(d);
}

// Judges the result by the type and number left in the dialog's state. An unknown type or a
// rejected number ends with a message; otherwise the number decides between updating a stored
// device and adding a new one.
void TDeviceSearch::mainWindowOutcome(TFormConnectWithDevice &d, int page)
{
  readout::ReadoutContext &ctx = m_connect.ctx;
  --ctx.KolvoZapiseyInLog;
  // The main window has only the Lis200 page, so the keys come from its controls. They are written
  // before the result is judged, so the link is remembered even if no device was found.
  writeConnectKeys(d, TFormConnectWithDevice::pgLis200);
  const QString type = m_connect.DevTypeConnectWithDevice;
  bool known = false;
  // One matching family is enough, so EK280 and TC220 both pass, while an empty type fits none.
  // The first entry holds a Cyrillic letter, hence fromUtf8().
  for (const char *family : {"ЭK", "EK", "TC", "QS", "FC", "TK"})
    known = known || type.contains(QString::fromUtf8(family));
  if (!known) {
    MessageDlgCenter(kNotIdentified, MsgDlgType::Warning, QMessageBox::Ok);
    d.btnSearch->setEnabled(true);
    log(page, QStringLiteral("Прибор не определен!"));
    m_connect.EndIdentification();
    return;
  }
  const qint64 number = m_connect.DevNumberConnectWithDevice;
  // An empty text means the number is accepted; any other text is the message to show.
  const QString numberCheck = CheckNewDeviceNumber(QString::number(number));
  if (!numberCheck.isEmpty()) {
    MessageDlgCenter(numberCheck, MsgDlgType::Warning, QMessageBox::Ok);
    return;
  }
  log(page, QStringLiteral("Прибор определен. Добавление прибора в список"));
  if (!m_db)
    return;
  if (DeviceNumberStored(*m_db, number))
    updateKnownDevice(d, page, number);
  else
    addNewDevice(d, page, number, type);
}

void TDeviceSearch::updateKnownDevice(TFormConnectWithDevice &d, int page, qint64 number)
{
  readout::ReadoutContext &ctx = m_connect.ctx;
  MessageDlgCenter(QStringLiteral("Записываемый прибор уже есть в базе данных № ") + QString::number(number) +
                       QStringLiteral("."),
                   MsgDlgType::Warning, QMessageBox::Ok);
  // Only number and port are compared. With COM3 stored, a search over COM5 counts 0 rows and
  // leads to the question; a search over COM3 counts 1 and skips it.
  const int same = common::GetQueryAloneFieldValue(
                       *m_db, QStringLiteral("select count(*) from Connectopt where DevNum = :p1 and COMPORT = :p4"),
                       QVariantList{number, m_port}, 0)
                       .toInt();
  if (same != 1 &&
      MessageDlgCenter(QStringLiteral("Выбранные настройки соединения отличаются от сохраненных.\n\r") +
                           QString(16, u' ') + QStringLiteral("Записать текущие настройки для прибора?"),
                       MsgDlgType::Warning, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes) {
    const bool mms = page == TFormConnectWithDevice::pgMMS;
    const comm::TSettings &s = ctx.gre_Settings;
    // Commit_Transaction() comes first so that the two updates below share a transaction of their
    // own and are kept or dropped together.
    common::Commit_Transaction(*m_db);
    m_db->startTransaction();
    try {
      // The values stand in the order of the columns with the device number last, so the statement
      // and the list must be changed together.
      common::ExecIBQuery(
          *m_db,
          QStringLiteral("UPDATE Connectopt SET COMPORT = :p4, SPEED = :p5, FORMAT = :p6, IPADRESS = :p7, IPPORT = :p8, "
                         "PHYSINTERFACE = :p9, PROTOCOL = :p10, TIPMODBUS = :p11, BUSADRESS = :p12, USEMODEM = :p13, "
                         "USEADDRESS = :p14 WHERE Devnum = :p1"),
          QVariantList{mms ? d.cbbPortOptica->currentText() : m_port, mms ? qint64(300) : m_speed.toLongLong(),
                       mms ? QStringLiteral("7E1") : m_format, mms ? d.edtIP->text() : d.edtIPadres->text(),
                       (mms ? d.edtPort->text() : d.edtPortWiFi->text()).toInt(), QString(),
                       mms ? QStringLiteral("MMS") : QStringLiteral("Lis200"), ctx.ModbusTip, 1,
                       mms ? QString() : (s.mbo_ViaModem ? QStringLiteral("Да") : QStringLiteral("Нет")),
                       mms ? QString() : (s.mbo_UseWiFi ? QStringLiteral("Да") : QStringLiteral("Нет")), number});
      // The modem data is in Lis200_option, which is left alone for an MMS device.
      if (!mms)
        common::ExecIBQuery(*m_db,
                            QStringLiteral("UPDATE Lis200_option set ViaModem = :p10, PHONE = :p11, TypeModem = :p25 "
                                           "WHERE DevNum = :p1"),
                            QVariantList{s.mbo_ViaModem ? QStringLiteral("1") : QStringLiteral("0"), s.mar_Phones[0],
                                         d.modem()->cbb1->currentText(), number});
      m_db->commit();
    } catch (const std::exception &e) {
      // The exception may also come from commit(), so it is checked first whether a transaction is
      // still active.
      if (m_db->transactionActive())
        m_db->rollback();
      MessageDlgCenter(QString::fromUtf8(e.what()), MsgDlgType::Error, QMessageBox::Ok);
    }
  }
  end(d);
  // Reached after a refusal or a failed update too: the device is in the database either way, so
  // it can become the remembered tree node.
  common::Quorvel_INIRemember(QStringLiteral("TreeViewIndex"), QStringLiteral("Index"), QString::number(number));
  common::Quorvel_INIRemember(QStringLiteral("TreeViewIndex"), QStringLiteral("IndexType"), QStringLiteral("Device"));
}

// Completes the settings with read-out defaults, builds the option row from them and stores the
// device. BuildLis200Option() takes the whole context, so the settings must be filled before it is
// called. The reader's state and the main window's callbacks follow only after StoreNewDevice()
// has succeeded.
void TDeviceSearch::addNewDevice(TFormConnectWithDevice &d, int page, qint64 number, const QString &type)
{
  readout::ReadoutContext &ctx = m_connect.ctx;
  comm::TSettings &s = ctx.gre_Settings;
  const bool mms = page == TFormConnectWithDevice::pgMMS;
  // The read-out options of the new device.
  s.min_LIS = 200;
  readout::SetPortSpeed(ctx, s.mst_Init);
  s.mst_LogFile = QStringLiteral("reader.log");
  ctx.gst_LogFile = DatedLogFileName(s.mst_LogFilePath, s.mst_LogFile, QDateTime::currentDateTime());
  s.mst_IniFilePath = programFolder + QStringLiteral("ini/");
  s.mbo_Dialog = true;
  s.min_UserLevel = m_accessLevel == 2 ? 9999 : m_accessLevel;
  const QDateTime now = QDateTime::currentDateTime();
  s.mst_RORange = QStringLiteral("TA:") + common::DayNumberText(now);
  // The range starts one calendar month back. addMonths() falls back to the last day of a shorter
  // month, so 31 March gives 28 or 29 February.
  s.mst_fromRORange = QStringLiteral("TA:") + common::DayNumberText(now.addMonths(-1));
  s.mst_toRORange = QStringLiteral("TA:") + common::DayNumberText(now);
  s.mst_RORangeStatic = QStringLiteral("TO:") + common::DayNumberText(now);
  s.min_CallReadFileTO = 0;
  s.mdt_ArcDate = now;
  setArchives(s, type);
  s.min_MinDifTime = 1;
  s.min_MaxDifTime = 30;
  s.mbo_AutoAdjTime = s.mbo_CheckTime = false;
  s.min_DialInterval = 30;
  s.min_RepDialNum = 3;
  ctx.gbo_WriteArcTxt = true;
  readout::TConnectionChoice connection;
  connection.viaModem = s.mbo_ViaModem;
  // The phone slot is filled for WiFi as well, so the number is passed on only for a modem link.
  connection.phone = s.mbo_ViaModem ? s.mar_Phones[0] : QString();
  connection.modemType = d.modem()->cbb1->currentText().isEmpty() ? QStringLiteral("Default")
                                                                  : d.modem()->cbb1->currentText();

  TNewDeviceRows rows;
  rows.number = number;
  rows.type = type;
  rows.family = mms ? QStringLiteral("MMS") : QStringLiteral("Lis200");
  rows.comPort = mms ? d.cbbPortOptica->currentText() : m_port;
  rows.speed = mms ? QStringLiteral("300") : m_speed;
  rows.format = mms ? QStringLiteral("7E1") : m_format;
  rows.ipAddress = mms ? d.edtIP->text() : d.edtIPadres->text();
  rows.ipPort = mms ? d.edtPort->text() : d.edtPortWiFi->text();
  rows.tipModbus = ctx.ModbusTip;
  rows.busAddress = 1;
  rows.wifi = s.mbo_UseWiFi;
  rows.options = readout::BuildLis200Option(ctx, number, type, connection,
                                            programFolder + QStringLiteral("QuorvelRDS.ini"));
  try {
    StoreNewDevice(*m_db, rows);
  } catch (const std::exception &e) {
    // After a failed store the dialog stays open with its buttons enabled, so the search can be
    // repeated.
    MessageDlgCenter(QString::fromUtf8(e.what()), MsgDlgType::Error, QMessageBox::Ok);
    end(d);
    return;
  }
  m_st.NumberDevice = number;
  // Only the reader's state gets the shortened name; the stored rows keep the type as it was read.
  m_st.TypeDevice = type.contains(QLatin1String("EK280R")) ? QStringLiteral("EK280") : type;
  common::Quorvel_INIRemember(QStringLiteral("TreeViewIndex"), QStringLiteral("Index"), QString::number(number));
  common::Quorvel_INIRemember(QStringLiteral("TreeViewIndex"), QStringLiteral("IndexType"), QStringLiteral("Device"));
  log(page, QStringLiteral("Прибор добавлен в список"));
  ctx.KolvoZapiseyInLog = 0;
  // The modal dialog is closed before the main window shows the new device and the message
  // appears.
  d.close();
  m_connect.EndIdentification();
  if (deviceAdded)
    deviceAdded(number);
  MessageDlgCenter(QStringLiteral("Настройки сохранены!"), MsgDlgType::Information, QMessageBox::Ok);
  if (showQuickRead)
    showQuickRead();
}

}  // namespace quorvel::reader
