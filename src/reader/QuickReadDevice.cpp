/*
 * Gathers what the database knows about the device named in a panel caption and spreads it over
 * the reader's state, the read-out context and the page controls. LoadQuickReadDevice fills a
 * QuickReadDeviceData from the caption and four tables; KeepConnectionFields and MakeCurrentDevice
 * copy it onward, and ShowQuickReadDevice turns it into control values. MakeCurrentDevice has to
 * come before ShowQuickReadDevice, which reads the TCP flag from the context, and before
 * LoadOptionAfterOpen, which loads settings by the context's device number and type.
 */
#include "reader/QuickReadDevice.h"

#include <algorithm>

#include "common/FirebirdUtils.h"
#include "common/WinPath.h"
#include "reader/ConnectOptions.h"
#include "reader/NewDeviceRules.h"
#include "reader/QuickReadList.h"
#include "reader/ReaderState.h"
#include "readout/ReaderLog.h"
#include "readout/ReaderSettings.h"

namespace quorvel::reader {

namespace {

const QString kOptions = QStringLiteral("FrameEditingDevicesOptionsLis200");
const QString kCard = QStringLiteral("Lis200ViewDeviceDetails");
const QString kMmsPage = QStringLiteral("MMSReadout");
const QString kModbusPage = QStringLiteral("ModbusReadout");
const QString kLis200Page = QStringLiteral("Lis200Readout");

QString text(const common::IBQuery &q, const char *field)
{
  return q.value(QLatin1String(field)).toString().trimmed();
}


}  // namespace

QuickReadDeviceData LoadQuickReadDevice(common::FirebirdDatabase &db, const QString &caption)
{
  QuickReadDeviceData d;
  QString number;
  GetDevParamFromPanelCaption(caption, number, d.TypeDevice, d.strAdress, d.strNodeUcheta);
  // The number column still carries its sign and a blank: "№ 12345" loses two characters and
  // becomes 12345. Text that is no number gives 0.
  d.number = number.mid(2).trimmed().toLongLong();
  {
    auto dev = common::OpenIBQuery(&db, QStringLiteral("select * from Devices where DevNum = :p1 "), d.number);
    if (!dev->eof()) {
      d.custNum = dev->value(QStringLiteral("CUSTNUM")).toLongLong();
      // The caption's type column cuts a long type ("QsonicMax" to "QsonicMa"): the device's row names it whole.
      const QString type = text(*dev, "TYPE");
      // A longer type from the row replaces the cut one, but not when the two differ just by the
      // shortening done for display: "EK280R" is shown as "EK280", so the caption's "EK280" stays.
      if (type.size() > d.TypeDevice.size() && type.startsWith(d.TypeDevice) && ShownDeviceType(type) != d.TypeDevice)
        d.TypeDevice = type;
    }
  }
  {
    auto cust = common::OpenIBQuery(&db, QStringLiteral("select * from cust where CUSTNUM = :p1"), d.custNum);
    if (!cust->eof()) {
      d.NameCust = text(*cust, "NAME");
      if (IsServiceFolderText(d.NameCust))
        d.NameCust.clear();
      d.ADRESS = text(*cust, "ADRESS");
      d.PHONE = text(*cust, "PHONE");
      d.PERSON = text(*cust, "PERSON");
      d.DUTY = text(*cust, "DUTY");
    }
  }
  // Has to run before the row is read, so that default rows it adds are what ReadConnectoptRow
  // finds.
  d.refreshNeeded = EnsureConnectOptionRows(db, d.number, d.TypeDevice).any();
  ReadConnectoptRow(db, d);
  {
    // Without a row here lastReadout stays invalid, which ShowQuickReadDevice takes as never read.
    auto q = common::OpenIBQuery(&db, QStringLiteral("select * from Z_PUNKT where KPRGNUM = :p2"), d.number);
    if (!q->eof())
      d.lastReadout = q->value(QStringLiteral("CALIBRATIONDATE")).toDateTime();
  }
  return d;
}

int ReadConnectoptRow(common::FirebirdDatabase &db, QuickReadDeviceData &d)
{
  auto q = common::OpenIBQuery(&db, QStringLiteral("select * from Connectopt where DEVNUM = :p1 "),
                               QString::number(d.number));
  int rows = 0;
  for (; !q->eof(); q->next(), ++rows) {
    // Further rows are only counted; the fields keep the values of the first one. With no row at
    // all they stay as the caller passed them.
    if (rows > 0)
      continue;
    d.ComPortDev = text(*q, "COMPORT");
    d.SpeedDev = q->value(QStringLiteral("SPEED")).toLongLong();
    d.FormatDev = text(*q, "FORMAT");
    d.IPDev = text(*q, "IPADRESS");
    d.PortDev = q->value(QStringLiteral("IPPORT")).toInt();
    d.ProtocolDev = text(*q, "PROTOCOL");
    d.PhysInterDev = text(*q, "PHYSINTERFACE");
    d.TipmodbusDev = q->value(QStringLiteral("TIPMODBUS")).toInt();
    d.BusAddrDev = q->value(QStringLiteral("BUSADRESS")).toInt();
    d.UseModem = text(*q, "USEMODEM");
    d.UseAddress = text(*q, "USEADDRESS");
  }
  return rows;
}

// Copies the row's values unconverted; ProtocolDev is the one connection field left out.
void KeepConnectionFields(ReaderState &st, const QuickReadDeviceData &device)
{
  st.ComPortDev = device.ComPortDev;
  st.SpeedDev = device.SpeedDev;
  st.FormatDev = device.FormatDev;
  st.IPDev = device.IPDev;
  st.PortDev = device.PortDev;
  st.PhysInterDev = device.PhysInterDev;
  st.TipmodbusDev = device.TipmodbusDev;
  st.BusAddrDev = device.BusAddrDev;
  st.UseModem = device.UseModem;
  st.UseAddress = device.UseAddress;
}

// Works on the settings already in the context: the COM port and the line setup are overwritten
// only when the row holds usable values, and settings not named here are left alone.
void MakeCurrentDevice(readout::ReadoutContext &ctx, const QuickReadDeviceData &d, const QString &caption)
{
  ctx.nameQS = caption;
  ctx.boolQS = IsMeterType(caption);
  ctx.NumberDevice = d.number;
  ctx.TypeDevice = d.TypeDevice;
  ctx.ProtocolDev = d.ProtocolDev;
  ctx.ModbusTip = d.TipmodbusDev;
  comm::TSettings &s = ctx.gre_Settings;
  s.mbo_UseWiFi = d.UseAddress.contains(QStringLiteral("Да")) && caption.contains(QStringLiteral("Lis200"));
  s.mst_Port = QString::number(d.PortDev);
  s.mst_IPadres = d.IPDev.trimmed();
  // The serial link as the connection row stands: port, then speed and line format ("7E1": 7 data bits,
  // even parity, 1 stop bit).
  const QString port = CheckCOMPortNum(d.ComPortDev);
  if (!port.isEmpty())
    s.min_COM = port.toInt();
  const QString format = d.FormatDev.trimmed();
  // Reorders the format for the setup string: speed 9600 with "7E1" gives "9600,E,7,1". A zero
  // speed or a format of another length keeps the previous string.
  if (d.SpeedDev > 0 && format.size() == 3)
    s.mst_Init = QStringLiteral("%1,%2,%3,%4").arg(d.SpeedDev).arg(format.at(1)).arg(format.at(0)).arg(format.at(2));
}

// Writes the controls in several passes, and later passes can override earlier ones, so their
// order matters. It reads the boxes as they stand to size the progress bar and takes the TCP and
// modem flags from the context, not from the device data.
bool ShowQuickReadDevice(readout::FrameControls &c, readout::ReadoutContext &ctx, const QuickReadDeviceData &d,
                         const QString &caption, const QDateTime &now)
{
  auto set = [&c](const QString &frame, const char *control, const char *property, const QVariant &v) {
    c.setValue(frame, QLatin1String(control), QLatin1String(property), v);
  };
  auto checked = [&c](const char *control) {
    return c.value(kOptions, QLatin1String(control), QStringLiteral("checked")).toBool();
  };
  // Despite its name this follows IsMeterType on the caption, not the device's protocol.
  const bool mms = IsMeterType(caption);

  // File format: the two-stream and newer correctors write RDT only.
  const bool rdtOnly = ContainsAnyOf(caption, {"EK290", "EK280"});
  set(kOptions, "rgFileFormat", "enabled", !rdtOnly);
  // A disabled choice must not keep another format selected, so the first entry is forced.
  if (rdtOnly)
    set(kOptions, "rgFileFormat", "currentIndex", 0);
  // The same boxes stand for other archives on a QSonic and an FC1, so their labels are rewritten
  // on both pages.
  if (NamesQSonic(caption)) {
    for (const auto &[frame, box] : {std::pair{kMmsPage, "chkMMSArc3Errors"}, std::pair{kOptions, "chkErrorArc"}})
      set(frame, box, "text", QStringLiteral("Архив ошибок"));
    for (const auto &[frame, box] :
         {std::pair{kMmsPage, "chkMMSArc1HourlyCounters"}, std::pair{kOptions, "chkHoursArc"}}) {
      set(frame, box, "text", QStringLiteral("Часовой архив"));
      set(frame, box, "enabled", true);
    }
    for (const char *box : {"chkStream1", "chkStream2", "chkIntervalGQ"})
      set(kOptions, box, "visible", false);
    set(kMmsPage, "chkMMSArc7IntervalGQ", "visible", false);
  } else if (caption.contains(QStringLiteral("FC1"))) {
    for (const auto &[frame, box] : {std::pair{kMmsPage, "chkMMSArc3Errors"}, std::pair{kOptions, "chkErrorArc"}})
      set(frame, box, "text", QStringLiteral("Интервальный архив"));
    for (const auto &[frame, box] :
         {std::pair{kMmsPage, "chkMMSArc1HourlyCounters"}, std::pair{kOptions, "chkHoursArc"}})
      set(frame, box, "text", QStringLiteral("Месячный архив"));
    for (const char *box : {"chkStream1", "chkStream2", "chkIntervalGQ"})
      set(kOptions, box, "visible", true);
    set(kOptions, "chkStream2", "enabled", false);
    set(kOptions, "chkStream2", "checked", false);
    set(kMmsPage, "chkMMSArc7IntervalGQ", "visible", true);
  }

  // Progress bar maximum: one step per archive to read.
  int steps = 0;
  // Adds the ticked boxes to steps. Boxes are looked up on the options page alone, so ticks on the
  // MMS page don't count.
  auto count = [&](std::initializer_list<const char *> boxes) {
    for (const char *b : boxes)
      steps += checked(b) ? 1 : 0;
  };
  // The first matching family decides. A QSonic with the hourly, daily and event boxes ticked gets
  // 3 steps; the TC2 and TK220 family gets 3 whatever is ticked.
  if (NamesQSonic(caption) || caption.contains(QStringLiteral("FC")))
    count({"chkHoursArc", "chkDailyArc", "chkErrorArc", "chkEventArc", "chkSysParamArc", "chkMetParamArc"});
  else if (ContainsAnyOf(caption, {"TC2", "TK220", "ОРН-TK12"}))
    steps = 3;
  else if (ContainsAnyOf(caption, {"BK-G4_TC", "BK-G6_TC"}))
    count({"chkYNArc1", "chkYNArc3", "chkYNArc4", "chkYNArc5", "chkYNArc7", "chkParametric"});
  else
    count({"chkYNArc21", "chkYNArc22", "chkYNArc23", "chkYNArc24", "chkYNArc25", "chkYNArc27", "chkParametric2",
           "chkYNArc1", "chkYNArc2", "chkYNArc3", "chkYNArc4", "chkYNArc5", "chkYNArc7", "chkParametric"});
  // At least one step: a bar whose range is empty would show as busy while the card is idle.
  set(kCard, "pbInfoConnect1", "maximum", std::max(steps, 1));

  // Read-out range choices of the card.
  QStringList ranges{QStringLiteral("Автоматически")};
  if (mms) {
    ranges << QStringLiteral("Последние записи") << QStringLiteral("Записи между датами");
  } else {
    // TC and TK types have no choice from the last session, which moves the following entries up:
    // "От указанной даты" is at index 1 for them and at index 2 for other correctors.
    if (!d.TypeDevice.startsWith(QStringLiteral("TC")) && !d.TypeDevice.startsWith(QStringLiteral("TK")) &&
        !d.TypeDevice.startsWith(QStringLiteral("ОРН-TK")))
      ranges << QStringLiteral("От последнего сеанса");
    ranges << QStringLiteral("От указанной даты") << QStringLiteral("Между указанными датами");
  }
  set(kCard, "cbb1", "items", ranges);

  // Connection and device lists.
  set(QStringLiteral("FrameEditingConnectionOptions"), "lstConnectInterface", "row1", d.PhysInterDev);
  set(QStringLiteral("FrameEditingConnectionOptions"), "lstConnectInterface", "row2", d.ProtocolDev);
  set(kOptions, "vledGasMeter", "row1", d.TypeDevice);
  set(kOptions, "vledGasMeter", "row2", QString::number(d.number));
  set(kOptions, "vledGasMeter", "row3", d.NameCust);
  set(kOptions, "vledGasMeter", "row4", d.ADRESS);
  if (d.ProtocolDev == QLatin1String("Modbus")) {
    set(kCard, "vledGasMeterConnect", "row1Editable", true);
    // 1, 2 and 3 are shown as words and other numbers as they stand. Type 3 also ticks CheckBox1,
    // in the context and on the Modbus page alike.
    const QString tip = QString::number(d.TipmodbusDev);
    set(kCard, "vledGasMeterConnect", "row4",
        tip == QLatin1String("1")   ? QStringLiteral("RTU")
        : tip == QLatin1String("2") ? QStringLiteral("ASCII")
        : tip == QLatin1String("3") ? QStringLiteral("Архив")
                                    : tip);
    ctx.CheckBox1 = tip == QLatin1String("3");
    set(kModbusPage, "CheckBox1", "checked", ctx.CheckBox1);
    set(kCard, "cbb1", "visible", false);
  } else {
    set(kCard, "cbb1", "visible", true);
    if (!mms) {
      set(kCard, "vledGasMeterConnect", "row1Editable", true);
      const comm::TSettings &s = ctx.gre_Settings;
      const bool tcp = s.mbo_UseWiFi;
      // These controls are enabled only without TCP; over TCP row 4 says "Нет" even when
      // mbo_ViaModem is set.
      for (const char *control : {"pnlModemAndPhone", "cbbPhone", "rgGroupPhoneType", "seSpEditDialInterv",
                                  "seSpEditDialNum", "sgMSettings", "cbb1", "btn5"})
        set(kOptions, control, "enabled", !tcp);
      set(kCard, "vledGasMeterConnect", "row4", tcp ? QStringLiteral("Нет") : s.mbo_ViaModem ? QStringLiteral("Да")
                                                                                             : QStringLiteral("Нет"));
      set(kCard, "vledGasMeterConnect", "row5", tcp ? QStringLiteral("Да") : QStringLiteral("Нет"));
    }
  }

  // Last read-out.
  const bool neverRead = !d.lastReadout.isValid();
  set(kCard, "dtpLastReadout", "visible", !neverRead);
  set(kCard, "lbl1", "visible", !neverRead);
  if (!neverRead) {
    set(kCard, "dtpLastReadout", "dateTime", d.lastReadout);
    if (NamesQSonic(caption) || caption.contains(QStringLiteral("FC"))) {
      // A date up to this floor counts as no real one: a read-out stamped 1899-12-30 would start
      // the range at 2000-01-01.
      const QDateTime floor(QDate(1999, 12, 30), QTime(0, 0));
      set(kOptions, "dtpBeginDate", "dateTime",
          d.lastReadout > floor ? d.lastReadout : QDateTime(QDate(2000, 1, 1), QTime(0, 0)));
      set(kOptions, "dtpEndDate", "dateTime", now);
    } else {
      const QDateTime fallback(QDate(2018, 1, 1), QTime(0, 0));
      const QDateTime marker(QDate(2003, 2, 3), QTime(0, 0));
      // Only a start date still equal to the marker is replaced, so a date chosen earlier
      // survives. With a last read-out of 2001-05-01 the marker gives way to 2018-01-01, while
      // dtpArcDate, with its earlier floor, takes 2001-05-01 itself.
      if (c.value(kOptions, QStringLiteral("dtpDateTimePickefromRORange"), QStringLiteral("dateTime")).toDateTime() ==
          marker)
        set(kOptions, "dtpDateTimePickefromRORange", "dateTime", d.lastReadout > marker ? d.lastReadout : fallback);
      set(kOptions, "dtpArcDate", "dateTime",
          d.lastReadout > QDateTime(QDate(1999, 12, 30), QTime(0, 0)) ? d.lastReadout : fallback);
      set(kOptions, "dtpDateTimePickertoRORange", "dateTime", now);
    }
  }
  // Settles the format choice a second time, now with the BK-G4_TC and BK-G6_TC types included;
  // being later, this result stands.
  const bool noFormatChoice = ContainsAnyOf(caption, {"EK290", "EK280", "BK-G4_TC", "BK-G6_TC"});
  set(kOptions, "rgFileFormat", "enabled", !noFormatChoice);
  if (noFormatChoice)
    set(kOptions, "rgFileFormat", "currentIndex", 0);
  return neverRead;
}

QString ProgramHelpFile(const QString &helpFolder)
{
  return common::withTrailingSlash(helpFolder) + QStringLiteral("Quorvel1000_manual.chm");
}

// The device number and type in the context have to be current, since ReadBDRdt is called with
// them.
bool LoadOptionAfterOpen(readout::ReadoutContext &ctx, readout::FrameControls &c, common::FirebirdDatabase &db)
{
  if (ctx.gbo_Busy)
    return false;
  comm::TSettings &s = ctx.gre_Settings;
  const QString folder = common::withTrailingSlash(ctx.gst_Path);
  readout::ReadIni(ctx, folder + QStringLiteral("Quorvel.ini"));
  readout::ReadBDRdt(ctx, db.sqlDatabase(), ctx.NumberDevice, ctx.TypeDevice, folder + QStringLiteral("QuorvelRDS.ini"));
  // The type is passed to ReadModemIni, so a blank one has to be filled in before that call.
  if (s.mst_ModemType.trimmed().isEmpty())
    s.mst_ModemType = QStringLiteral("Default");
  readout::ReadModemIni(s.mst_IniFilePath, s.mst_ModemType, s);
  ctx.gch_TimeRequest = QChar(122);
  s.mst_HelpFilePath = common::withTrailingSlash(s.mst_HelpFilePath);
  s.mst_IniFilePath = common::withTrailingSlash(s.mst_IniFilePath);
  ctx.HelpFile = ProgramHelpFile(s.mst_HelpFilePath);
  ctx.gst_LogFile = readout::CreateStructuredLogFileNameForApplication(ctx);
  for (const char *box : {"chkArc1", "chkArc2", "chkArc3", "chkArc4", "chkArc5", "chkArc6", "chkParam25", "chkArc21",
                          "chkArc22", "chkArc23", "chkArc27", "chkParam36"})
    c.setEnabled(kLis200Page, QLatin1String(box), true);
  c.setEnabled(kLis200Page, QStringLiteral("chkArc24"), false);
  c.setEnabled(kLis200Page, QStringLiteral("chkArc25"), false);
  s.mar_ReadArcOut16.fill(false);
  s.mar_ReadArcOut36.fill(false);
  s.mbo_NoUseArc = false;
  s.min_LIS = 200;
  // Comes after the loading calls, so the box shows the flag as it stands once they are done.
  c.setValue(kOptions, QStringLiteral("cbDevAddr"), QStringLiteral("checked"), s.mbo_UseDevAddr);
  return true;
}

}  // namespace quorvel::reader
