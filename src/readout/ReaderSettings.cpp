/*
 * Moves readout settings between INI files, the database table LIS200_OPTION and the settings held
 * in ReadoutContext. INI values are read through one small typed reader that falls back to a
 * default, while table rows go through a single column list that drives both reading and
 * inserting. ReadBDRdt loads a device's row and spreads it over the context. BuildLis200Option
 * gathers a row back from the context, and WriteBDRdt stores such a row and then the phone list.
 * Modem commands live apart in modem.ops, one section per modem, and are reached either as
 * settings or as rows of an editing grid.
 */
#include "readout/ReaderSettings.h"

#include "common/ConnectParams.h"
#include "common/IniFile.h"
#include "common/WinPath.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QVariant>

namespace quorvel::readout {

namespace {

// Thrown by ReadBDRdt in place of the driver's own error text whenever the LIS200_OPTION query
// fails.
const QString kReadError = QStringLiteral(
    "TQuorvelLivrenConnectionManager.OpenTheGateway() error: IP address of the Connection Manager Server Gateway "
    "not found in DB5");

// Typed reads of one loaded INI document.
struct IniReader {
  common::IniDocument doc;
  QString str(const char *section, const QString &key, const QString &def) const {
    return doc.value(QLatin1String(section), key, def);
  }
  // The whole trimmed text must be an integer that fits an int: " 700 " gives 700, while "700ms",
  // an empty text or an overflowing number gives def.
  int num(const char *section, const QString &key, int def) const {
    bool ok = false;
    const int v = doc.value(QLatin1String(section), key).trimmed().toInt(&ok);
    return ok ? v : def;
  }
  // Any nonzero number counts as true, so "2" and "-1" do too. A word such as "true" is not a
  // number and gives def.
  bool flag(const char *section, const QString &key, bool def) const { return num(section, key, def ? 1 : 0) != 0; }
};

IniReader loadIni(const QString &path) { return IniReader{common::IniFile(path).load()}; }

// A folder text of the settings with a trailing slash; empty gives the default.
QString folderOrDefault(const QString &value, const QString &def) {
  // A value of blanks only counts as empty. The default takes the same conversion as a configured
  // path, so callers can append a file name to either result.
  const QString v = value.trimmed();
  return common::withTrailingSlash(common::fromWinPath(v.isEmpty() ? def : v));
}

// Columns of LIS200_OPTION in table order and the row fields they fill. Flag and archive columns are
// integers in the table and texts in the row.
struct Column {
  // The kind decides which member pointer may be used: Text and NumberText need text, Number uses
  // number. A Number entry with both pointers null stands for FDevNum, which is handled as a
  // 64-bit value and so cannot go through the qint32 pointer.
  const char *name;
  enum Kind { Text, Number, NumberText } kind;
  QString TLis200_Option::*text = nullptr;
  qint32 TLis200_Option::*number = nullptr;
};
using O = TLis200_Option;
// PutLis200Option takes both the column names and the bound values from this list, so the two
// always line up. A new entry must fill the pointer slot of its kind: the third position for Text
// and NumberText, the fourth for Number with nullptr before it.
const Column kColumns[] = {
    {"DevNum", Column::Number}, {"DevType", Column::Text, &O::FDevType}, {"TaskDir", Column::Text, &O::FTaskDir},
    {"IniDir", Column::Text, &O::FIniDir}, {"LOGFILE", Column::Text, &O::FLOGFILE},
    {"CallReadFileTO", Column::Number, nullptr, &O::FCallReadFileTO},
    {"ReadIntervalTimeout", Column::Number, nullptr, &O::FReadIntervalTimeout},
    {"ReadTotalTimeoutMultiplier", Column::Number, nullptr, &O::FReadTotalTimeoutMultiplier},
    {"ReadTotalTimeoutConstant", Column::Number, nullptr, &O::FReadTotalTimeoutConstant},
    {"ViaModem", Column::NumberText, &O::FViaModem}, {"PHONE", Column::Text, &O::FPHONE},
    {"WriteArcTxt", Column::NumberText, &O::FWriteArcTxt}, {"RepDialNum", Column::Number, nullptr, &O::FRepDialNum},
    {"DialInterval", Column::Number, nullptr, &O::FDialInterval}, {"ModemSpeed", Column::NumberText, &O::FModemSpeed},
    {"ProtokolTO", Column::Number, nullptr, &O::FProtokolTO}, {"FirstSignTO", Column::Number, nullptr, &O::FFirstSignTO},
    {"NextSignTO", Column::Number, nullptr, &O::FNextSignTO},
    {"IdentFirstSignTO", Column::Number, nullptr, &O::FIdentFirstSignTO},
    {"IdentNextSignTO", Column::Number, nullptr, &O::FIdentNextSignTO}, {"DevAddr", Column::Text, &O::FDevAddr},
    {"UseDevAddr", Column::NumberText, &O::FUseDevAddr}, {"EM100", Column::NumberText, &O::FEM100},
    {"DIALMODE", Column::Text, &O::FDIALMODE}, {"TypeModem", Column::Text, &O::FTypeModem},
    {"AutoAdjTime", Column::NumberText, &O::FAutoAdjTime}, {"MinDifTime", Column::Number, nullptr, &O::FMinDifTime},
    {"MaxDifTime", Column::Number, nullptr, &O::FMaxDifTime}, {"Dialog", Column::NumberText, &O::FDialog},
    {"LIS", Column::Number, nullptr, &O::FLIS}, {"RORange", Column::Text, &O::FRORange},
    {"RORangeStatic", Column::Text, &O::FRORangeStatic}, {"fromRORange", Column::Text, &O::FfromRORange},
    {"toRORange", Column::Text, &O::FtoRORange}, {"UseKPRG", Column::NumberText, &O::FUseKPRG},
    {"BlockSizeAll", Column::Number, nullptr, &O::FBlockSizeAll}, {"CheckTime", Column::NumberText, &O::FCheckTime},
    {"ARCHIV1", Column::NumberText, &O::FARCHIV1}, {"ARCHIV2", Column::NumberText, &O::FARCHIV2},
    {"ARCHIV3", Column::NumberText, &O::FARCHIV3}, {"ARCHIV4", Column::NumberText, &O::FARCHIV4},
    {"ARCHIV5", Column::NumberText, &O::FARCHIV5}, {"ARCHIV7", Column::NumberText, &O::FARCHIV7},
    {"ARCHIV16", Column::NumberText, &O::FARCHIV16}, {"ARCHIV21", Column::NumberText, &O::FARCHIV21},
    {"ARCHIV22", Column::NumberText, &O::FARCHIV22}, {"ARCHIV23", Column::NumberText, &O::FARCHIV23},
    {"ARCHIV27", Column::NumberText, &O::FARCHIV27}, {"ARCHIV36", Column::NumberText, &O::FARCHIV36},
    {"KeyCode", Column::Text, &O::FKeyCode}, {"UserLevel", Column::Number, nullptr, &O::FUserLevel},
};

// Archive columns of the table and their row fields.
const std::pair<int, QString TLis200_Option::*> kArchivFields[] = {
    {1, &O::FARCHIV1},   {2, &O::FARCHIV2},   {3, &O::FARCHIV3},   {4, &O::FARCHIV4},
    {5, &O::FARCHIV5},   {7, &O::FARCHIV7},   {16, &O::FARCHIV16}, {21, &O::FARCHIV21},
    {22, &O::FARCHIV22}, {23, &O::FARCHIV23}, {27, &O::FARCHIV27}, {36, &O::FARCHIV36}};

// Empty or non-numeric text gives 0, so an unset flag column reads as false.
int numberOf(const QString &text) { return text.trimmed().toInt(); }

// Looks the number up in kArchivFields and tests that field's text. A number with no column of its
// own, such as 6 or 24, gives false.
bool archivFlag(const TLis200_Option &r, int n) {
  for (const auto &[num, field] : kArchivFields)
    if (num == n) return numberOf(r.*field) != 0;
  return false;
}

// Counterpart of rowFromRecord: a NumberText field holding "1" is bound as the integer 1, and text
// is trimmed before it is stored.
QVariant columnValue(const TLis200_Option &r, const Column &c) {
  if (c.kind == Column::Text) return (r.*c.text).trimmed();
  if (c.kind == Column::NumberText) return numberOf(r.*c.text);
  // Only DevNum has neither pointer set and lands on the second branch.
  return c.number ? QVariant(r.*c.number) : QVariant(r.FDevNum);
}

// Fields are found by column name, so the order of columns in the query result does not matter. A
// NULL becomes empty text in a Text column, "0" in a NumberText column and 0 in a Number column.
TLis200_Option rowFromRecord(const QSqlRecord &rec) {
  TLis200_Option r;
  for (const Column &c : kColumns) {
    const QVariant v = rec.value(QLatin1String(c.name));
    if (c.kind == Column::Text) r.*c.text = v.toString().trimmed();
    else if (c.kind == Column::NumberText) r.*c.text = QString::number(v.toLongLong());
    else if (c.number) r.*c.number = v.toInt();
    else r.FDevNum = v.toLongLong();
  }
  return r;
}

// Archive numbers of the LIS-200 families: EK290 (or a type not yet known) has the second flow.
bool archiveOfType(const QString &devType, int n) {
  // These numbers are the same twelve that kArchivFields maps to columns; a number added to only
  // one of the two lists would not be stored.
  static const QList<int> ek290 = {1, 2, 3, 4, 5, 7, 16, 21, 22, 23, 27, 36};
  static const QList<int> other = {1, 2, 3, 4, 5, 7, 16};
  const QString t = devType.trimmed();
  // The comparison is exact and case-sensitive after trimming. Archive 21 is accepted for "EK290"
  // and for a blank type, and refused for every other type.
  return (t.isEmpty() || t == u"EK290" ? ek290 : other).contains(n);
}

// Marked noreturn because callers go straight on to use the query after a failed check. The
// message reads as the context, a colon and the driver's text.
[[noreturn]] void throwDb(const QString &context, const QSqlError &error) {
  throw EReaderSettingsError(context + QStringLiteral(": ") + error.text());
}

}  // namespace

// Where a default is taken from r itself, a missing or unusable key leaves the initial value of
// TQuorvelRdsIni in place. The reader kind changes only the defaults of the two identification
// timeouts, DIALMODE and LockTerminalState; a value present in the file wins for every kind.
TQuorvelRdsIni TQuorvelRdsIni::Load(const QString &path, TReaderKind reader, const QString &programFolder) {
  const IniReader ini = loadIni(path);
  const bool iecDriver = reader == TReaderKind::Multifunction;
  TQuorvelRdsIni r;
  r.FirstSignTO = ini.num("CONNECT", "FirstSignTO", r.FirstSignTO);
  r.NextSignTO = ini.num("CONNECT", "NextSignTO", r.NextSignTO);
  // The multifunction reader gets longer identification waits by default: 20000 and 1500 instead
  // of 3000 and 700.
  r.IdentFirstSignTO = ini.num("CONNECT", "IdentFirstSignTO", iecDriver ? 20000 : 3000);
  r.IdentNextSignTO = ini.num("CONNECT", "IdentNextSignTO", iecDriver ? 1500 : 700);
  r.PROTOKOLTO = ini.num("CONNECT", "PROTOKOLTO", r.PROTOKOLTO);
  r.ModbusAnswerTO = ini.num("CONNECT", "ModbusAnswerTO", r.ModbusAnswerTO);
  r.DIALMODE = ini.str("CONNECT", "DIALMODE", reader == TReaderKind::Classic ? "P" : "T");
  r.REPDIALNUM = ini.num("CONNECT", "REPDIALNUM", r.REPDIALNUM);
  r.DIALINTERVAL = ini.num("CONNECT", "DIALINTERVAL", r.DIALINTERVAL);
  r.BOOLCONNECT = ini.flag("CONNECT", "BOOLCONNECT", r.BOOLCONNECT);
  r.COM = ini.str("CONNECT", "COM", r.COM);
  r.COMSPEED = ini.str("CONNECT", "COMSPEED", r.COMSPEED);
  r.COMFORMAT = ini.str("CONNECT", "COMFORMAT", r.COMFORMAT);
  r.PHONE = ini.str("CONNECT", "PHONE", {});
  for (int i = 0; i <= 9; ++i) r.PHONE_N[i] = ini.str("CONNECT", QStringLiteral("PHONE%1").arg(i), {});
  r.INITCOM = ini.str("CONNECT", "INITCOM", r.INITCOM);
  r.VIAMODEM = ini.flag("CONNECT", "VIAMODEM", r.VIAMODEM);
  r.EM100 = ini.flag("CONNECT", "EM100", r.EM100);
  r.UseWiFi = ini.flag("CONNECT", "UseWiFi", r.UseWiFi);
  r.IPadres = ini.str("CONNECT", "IPadres", {});
  r.Port = ini.str("CONNECT", "Port", {});

  r.BlockSizeAll = ini.num("PARAM", "BlockSizeAll", r.BlockSizeAll);
  r.KeepLogTime = ini.num("PARAM", "KeepLogTime", r.KeepLogTime);
  r.WriteArcTxt = ini.flag("PARAM", "WriteArcTxt", r.WriteArcTxt);
  r.UseKPRG = ini.flag("PARAM", "UseKPRG", r.UseKPRG);
  // The array index is the archive number itself, so slot 0 stays unused here. A missing key
  // selects the archive; it takes an explicit 0 to leave one out.
  for (int n = 1; n <= 55; ++n) r.ARCHIV[n] = ini.flag("PARAM", QStringLiteral("ARCHIV%1").arg(n), true);
  r.AUTOADJTIME = ini.flag("PARAM", "AUTOADJTIME", r.AUTOADJTIME);
  r.CheckTime = ini.flag("PARAM", "CheckTime", r.CheckTime);
  r.MINDIFTIME = ini.num("PARAM", "MINDIFTIME", r.MINDIFTIME);
  r.MAXDIFTIME = ini.num("PARAM", "MAXDIFTIME", r.MAXDIFTIME);
  r.DIALOG = ini.flag("PARAM", "DIALOG", r.DIALOG);
  r.READOUTMODE = ini.str("PARAM", "READOUTMODE", r.READOUTMODE);
  r.RORange = ini.str("PARAM", "RORange", r.RORange);
  r.RORangeStatic = ini.str("PARAM", "RORangeStatic", r.RORangeStatic);
  r.fromRORange = ini.str("PARAM", "fromRORange", r.fromRORange);
  r.toRORange = ini.str("PARAM", "toRORange", r.toRORange);
  r.ExitPeriod = ini.num("Param", "ExitPeriod", r.ExitPeriod);

  r.NAME = ini.str("USER", "NAME", r.NAME);
  r.MARK = ini.str("USER", "MARK", r.MARK);
  r.PASSWORD = ini.str("USER", "PASSWORD", r.PASSWORD);
  r.KEYCODE = ini.str("USER", "KEYCODE", r.KEYCODE);
  r.USERLEVEL = ini.num("USER", "USERLEVEL", r.USERLEVEL);
  r.LockTerminalState = ini.num("USER", "LockTerminalState", reader == TReaderKind::Automatic ? 1 : 0);

  // Plain concatenation: programFolder must already end in a separator, which ReadBDRdt ensures
  // before calling.
  const QString iniFolder = programFolder + QStringLiteral("INI/");
  r.INIDIR = folderOrDefault(ini.str("DIRECTORIES", "INIDIR", {}), iniFolder);
  r.TASKDIR = folderOrDefault(ini.str("DIRECTORIES", "TASKDIR", {}), iniFolder);
  r.LOGFILE = ini.str("DIRECTORIES", "LOGFILE", r.LOGFILE);
  r.MODEM_TYPE = ini.str("MODEM", "TYPE", r.MODEM_TYPE);

  const int devices = ini.num("DEVICE", "NUMINDEXDEV", 0);
  // A missing INDEXDEVn still adds an empty entry, so list position i - 1 keeps matching key
  // number i. With a count of 0 or less the list stays empty.
  for (int i = 1; i <= devices; ++i) r.INDEXDEV << ini.str("DEVICE", QStringLiteral("INDEXDEV%1").arg(i), {});
  return r;
}

// Each port has its own section, so port 3 reads [COM3]. Missing addresses come back as empty
// texts and a missing UseDevAddr as false.
TComPortAddresses ReadComPortAddresses(const QString &rdsIniPath, int port) {
  const IniReader ini = loadIni(rdsIniPath);
  // The named array must stay alive for the whole function, because the reads below receive only a
  // raw pointer into it.
  const QByteArray section = QStringLiteral("COM%1").arg(port).toLatin1();
  TComPortAddresses r;
  r.UseDevAddr = ini.flag(section.constData(), "UseDevAddr", false);
  r.DevAddr = ini.str(section.constData(), "DevAddr", {});
  // Runs from DevAddr0 to DevAddr256 inclusive, so DevAddrs needs 257 slots.
  for (int i = 0; i <= 256; ++i) r.DevAddrs[i] = ini.str(section.constData(), QStringLiteral("DevAddr%1").arg(i), {});
  return r;
}

// Writes the "1" or "0" that TQuorvelRdsIni::Load later reads back as a flag.
void WriteBoolConnect(const QString &rdsIniPath, bool connected) {
  common::IniFile(rdsIniPath).writeString(QStringLiteral("CONNECT"), QStringLiteral("BOOLCONNECT"),
                                          connected ? QStringLiteral("1") : QStringLiteral("0"));
}

// The list is zero-based and the keys start at 1: phones[0] becomes PHONE1 and phones[8] becomes
// PHONE9. PHONE0, the plain PHONE key and the last two list entries are not touched. All nine keys
// are set within one update of the document.
void WritePhones(const QString &rdsIniPath, const std::array<QString, 11> &phones) {
  common::IniFile(rdsIniPath).update([&](common::IniDocument &doc) {
    for (int i = 1; i <= 9; ++i) doc.setValue(QStringLiteral("CONNECT"), QStringLiteral("PHONE%1").arg(i), phones[i - 1]);
  });
}

void ReadIni(ReadoutContext &ctx, const QString &quorvelIniPath) {
  const IniReader ini = loadIni(quorvelIniPath);
  // The separator is needed because the default folder names and the database fallback build
  // directly on this path.
  const QString programFolder = common::withTrailingSlash(ctx.gst_Path);
  // Gives the configured folder, or the program folder plus def when the key is missing or blank;
  // without TMPDIR, for instance, the temporary folder is TMP under the program folder.
  auto folder = [&](const char *key, const char *def) {
    return folderOrDefault(ini.str("DIRECTORIES", QLatin1String(key), {}), programFolder + QLatin1String(def));
  };
  TSettings &settings = ctx.gre_Settings;
  settings.mst_LogFilePath = folder("LOGDIR", "LOG");
  settings.mst_HelpFilePath = folder("HELPDIR", "HELP");
  settings.mst_TempFilePath = folder("TMPDIR", "TMP");
  settings.mst_ArcFilePath = folder("ARCDIR", "ARC");
  const QString db = ini.str("DatabaseConnection", QStringLiteral("LocalDatabase"), {}).trimmed();
  // Without a LocalDatabase key the program folder itself becomes PathDB; otherwise the key is
  // resolved with the program folder as its base.
  ctx.PathDB = db.isEmpty() ? programFolder : common::ResolveDatabaseKey(db, programFolder);
}

QString ModemOpsPath(const QString &iniFolder) {
  return common::withTrailingSlash(common::fromWinPath(iniFolder)) + QStringLiteral("modem.ops");
}

// Fills only the modem fields of s and leaves the rest alone. A blank modem name selects
// [Default], the same rule as in WriteModemIni, so both work on the same section. A missing key or
// section yields the defaults given here.
void ReadModemIni(const QString &iniFolder, const QString &modem, TSettings &s) {
  const IniReader ini = loadIni(ModemOpsPath(iniFolder));
  // Kept in a variable because sec points into its bytes for every read below.
  const QByteArray section = (modem.trimmed().isEmpty() ? QStringLiteral("Default") : modem.trimmed()).toUtf8();
  const char *sec = section.constData();
  s.mst_ResetString = ini.str(sec, "RESETCMD", "E0");
  s.mst_Normal = ini.str(sec, "INITCMD", "E0");
  s.mst_HangupCmd = ini.str(sec, "HANGUPCMD", "H0");
  s.mst_CmdTerminal = ini.str(sec, "CMDTERMINAL", "+++");
  s.mst_OkMsg = ini.str(sec, "OKMSG", "OK");
  s.mst_ConnectMsg = ini.str(sec, "CONNECTMSG", "CONNECT");
  s.mst_BusyMsg = ini.str(sec, "BUSYMSG", "BUSY");
  s.mst_NoCarrierMsg = ini.str(sec, "NOCARRIERMSG", "NO CARRIER");
  s.mst_NoDialToneMsg = ini.str(sec, "NODIALTONEMSG", "NO DILATONE");
  s.mst_ErrorMsg = ini.str(sec, "ERRORMSG", "ERROR");
  // Both times are in milliseconds. Their defaults repeat those of ModemGridRows and have to be
  // changed in both places together.
  s.min_DialTimeOut = ini.num(sec, "DIALTIMEOUT", 60000);
  s.min_InitTimeOut = ini.num(sec, "CMDTIMEOUT", 500);
  s.mbo_DCD = ini.flag(sec, "DCD", true);
  s.mbo_DSR = ini.flag(sec, "DSR", true);
  s.mbo_CTS = ini.flag(sec, "CTS", true);
}

// Stores only the seven values that the grid also offers. The hang-up and escape commands and the
// modem's answer texts are read by ReadModemIni but not written here, so what the file holds for
// them is not set from s.
void WriteModemIni(const QString &iniFolder, const QString &modem, const TSettings &s) {
  const QString section = modem.trimmed().isEmpty() ? QStringLiteral("Default") : modem.trimmed();
  common::IniFile(ModemOpsPath(iniFolder)).update([&](common::IniDocument &doc) {
    doc.setValue(section, QStringLiteral("RESETCMD"), s.mst_ResetString);
    doc.setValue(section, QStringLiteral("INITCMD"), s.mst_Normal);
    doc.setValue(section, QStringLiteral("DIALTIMEOUT"), QString::number(s.min_DialTimeOut));
    doc.setValue(section, QStringLiteral("CMDTIMEOUT"), QString::number(s.min_InitTimeOut));
    doc.setValue(section, QStringLiteral("DCD"), s.mbo_DCD ? QStringLiteral("1") : QStringLiteral("0"));
    doc.setValue(section, QStringLiteral("DSR"), s.mbo_DSR ? QStringLiteral("1") : QStringLiteral("0"));
    doc.setValue(section, QStringLiteral("CTS"), s.mbo_CTS ? QStringLiteral("1") : QStringLiteral("0"));
  });
}

// Row order is a contract: ReadModemGrid and WriteModemGrid pair values with keys purely by
// position, so moving a row moves its value as well. The table is built on the first call and
// lives until the program ends, so the returned reference stays valid.
const std::array<TModemGridRow, kModemGridRows> &ModemGridRows() {
  static const std::array<TModemGridRow, kModemGridRows> rows{{
      {"Сброс", "RESETCMD", "E0"},
      {"Инициализация", "INITCMD", "E0"},
      {"Ожидание связи (мс)", "DIALTIMEOUT", "60000"},
      {"Задержка команды (мс)", "CMDTIMEOUT", "500"},
      {"Контроль DCD (1-да, 0-нет)", "DCD", "1"},
      {"Контроль DSR (1-да, 0-нет)", "DSR", "1"},
      {"Контроль CTS (1-да, 0-нет)", "CTS", "1"},
  }};
  return rows;
}

// Takes the modem name as the section exactly as given, without the trimming or the [Default]
// fallback of ReadModemIni. Values stay text, numbers and flags included.
std::array<QString, kModemGridRows> ReadModemGrid(const QString &modemOpsFile, const QString &modem) {
  const common::IniFile ini(modemOpsFile);
  std::array<QString, kModemGridRows> values;
  for (int row = 0; row < kModemGridRows; ++row)
    values[size_t(row)] = ini.readString(modem, QString::fromLatin1(ModemGridRows()[size_t(row)].key),
                                         QString::fromLatin1(ModemGridRows()[size_t(row)].defaultValue));
  return values;
}

void WriteModemGrid(const QString &modemOpsFile, const QString &modem,
                    const std::array<QString, kModemGridRows> &values) {
  // Sets all rows within one update of the document. The texts are stored as entered, with no
  // check that a timeout or flag row holds a number.
  common::IniFile(modemOpsFile).update([&](common::IniDocument &doc) {
    for (int row = 0; row < kModemGridRows; ++row)
      doc.setValue(modem, QString::fromLatin1(ModemGridRows()[size_t(row)].key), values[size_t(row)]);
  });
}

// The list is made of the key names in [TYPE]; the values behind them are not used.
QStringList ModemTypes(const QString &modemOpsFile) {
  return common::IniFile(modemOpsFile).keyNames(QStringLiteral("TYPE"));
}

// Having no matching row is not an error: the result is a default row and *found, if given,
// becomes false. When the query fails it throws and leaves *found unset. If several rows match,
// only the first is used.
TLis200_Option ReadLis200Option(const QSqlDatabase &db, qint64 devNum, const QString &devType, bool *found) {
  QSqlQuery q(db);
  q.setForwardOnly(true);
  if (!q.prepare(QStringLiteral("SELECT * FROM LIS200_OPTION WHERE DEVNUM = ? AND DEVTYPE = ?")))
    throwDb(QStringLiteral("ReadLis200Option"), q.lastError());
  q.addBindValue(devNum);
  // The type is trimmed here as it is on saving, so a name with stray blanks still finds its row.
  // The two values must be added in the order of the question marks.
  q.addBindValue(devType.trimmed());
  if (!q.exec()) throwDb(QStringLiteral("ReadLis200Option"), q.lastError());
  const bool any = q.next();
  if (found) *found = any;
  if (!any) return TLis200_Option{};
  return rowFromRecord(q.record());
}

// Replaces a row by deleting and inserting it. It opens no transaction itself, and if the insert
// fails the old row is already deleted, so the caller has to run it inside one, as
// SaveLis200Option does.
void PutLis200Option(const QSqlDatabase &dbIn, const TLis200_Option &row) {
  QSqlDatabase db = dbIn;
  QSqlQuery del(db);
  if (!del.prepare(QStringLiteral("DELETE FROM LIS200_OPTION WHERE DEVNUM = ? AND DEVTYPE = ?")))
    throwDb(QStringLiteral("SaveLis200Option"), del.lastError());
  del.addBindValue(row.FDevNum);
  del.addBindValue(row.FDevType.trimmed());
  // Deleting nothing also counts as success, so a device saved for the first time takes the same
  // path.
  if (!del.exec()) throwDb(QStringLiteral("SaveLis200Option"), del.lastError());

  // Builds two lists of equal length, giving "DevNum,DevType,..." and "?,?,...".
  QStringList names, marks;
  for (const Column &c : kColumns) {
    names << QLatin1String(c.name);
    marks << QStringLiteral("?");
  }
  QSqlQuery ins(db);
  if (!ins.prepare(QStringLiteral("INSERT INTO LIS200_OPTION (%1) VALUES (%2)").arg(names.join(u','), marks.join(u','))))
    throwDb(QStringLiteral("SaveLis200Option"), ins.lastError());
  // Values are bound by position, so this loop must walk kColumns in the same order as the one
  // that built the names.
  for (const Column &c : kColumns) ins.addBindValue(columnValue(row, c));
  if (!ins.exec()) throwDb(QStringLiteral("SaveLis200Option"), ins.lastError());
}

// Makes the delete and insert of PutLis200Option one step: either the new row is committed or an
// exception leaves the function after a rollback. It begins its own transaction, so code that
// already has one open should call PutLis200Option instead.
void SaveLis200Option(const QSqlDatabase &dbIn, const TLis200_Option &row) {
  // Starting a transaction needs a non-const object; the copy still refers to the same connection.
  QSqlDatabase db = dbIn;
  if (!db.transaction()) throwDb(QStringLiteral("SaveLis200Option"), db.lastError());
  try {
    PutLis200Option(db, row);
    if (!db.commit()) throwDb(QStringLiteral("SaveLis200Option"), db.lastError());
  } catch (...) {
    // Reached for a failed commit too. The bare throw then passes the original exception on, with
    // its text intact.
    db.rollback();
    throw;
  }
}

// Loads the device's row into ctx.L200P and copies it into the working settings. A failed query
// sets bTheGatewayNotFoundInDB and throws before any setting changes. A missing row sets the same
// flag but carries on, so the settings are then filled from a default row.
void ReadBDRdt(ReadoutContext &ctx, const QSqlDatabase &db, qint64 devNum, const QString &devType,
               const QString &rdsIniPath) {
  bool found = false;
  try {
    ctx.L200P = ReadLis200Option(db, devNum, devType, &found);
  } catch (const EReaderSettingsError &) {
    ctx.bTheGatewayNotFoundInDB = true;
    throw EReaderSettingsError(kReadError);
  }
  ctx.bTheGatewayNotFoundInDB = !found;
  const TLis200_Option &r = ctx.L200P;
  TSettings &s = ctx.gre_Settings;
  const QString iniFolder = common::withTrailingSlash(ctx.gst_Path) + QStringLiteral("INI/");
  // An empty folder or log name in the row is replaced in the settings only; ctx.L200P keeps it
  // empty.
  s.mst_TaskFilePath = r.FTaskDir.isEmpty() ? iniFolder : r.FTaskDir;
  s.mst_IniFilePath = r.FIniDir.isEmpty() ? iniFolder : r.FIniDir;
  s.mst_LogFile = r.FLOGFILE.isEmpty() ? QStringLiteral("reader.log") : r.FLOGFILE;
  s.min_CallReadFileTO = r.FCallReadFileTO;
  s.min_ReadIntervalTimeout = r.FReadIntervalTimeout;
  s.min_ReadTotalTimeoutMultiplier = r.FReadTotalTimeoutMultiplier;
  s.min_ReadTotalTimeoutConstant = r.FReadTotalTimeoutConstant;
  s.mbo_ViaModem = numberOf(r.FViaModem) != 0;
  // Only the first phone comes from the row; the other entries of the list keep their values.
  s.mar_Phones[0] = r.FPHONE;
  ctx.gbo_WriteArcTxt = numberOf(r.FWriteArcTxt) != 0;
  s.min_RepDialNum = r.FRepDialNum;
  s.min_DialInterval = r.FDialInterval;
  s.min_Timeout = r.FProtokolTO;
  s.min_FirstSignTO = r.FFirstSignTO;
  s.min_NextSignTO = r.FNextSignTO;
  s.min_IdentFirstSignTO = r.FIdentFirstSignTO;
  s.min_IdentNextSignTO = r.FIdentNextSignTO;
  s.mst_DevAddr = r.FDevAddr;
  s.mbo_UseDevAddr = numberOf(r.FUseDevAddr) != 0;
  s.mbo_EM100 = numberOf(r.FEM100) != 0;
  s.mst_DialMode = r.FDIALMODE;
  s.mst_ModemType = r.FTypeModem;
  s.mbo_AutoAdjTime = numberOf(r.FAutoAdjTime) != 0;
  s.min_MinDifTime = r.FMinDifTime;
  s.min_MaxDifTime = r.FMaxDifTime;
  s.mbo_Dialog = numberOf(r.FDialog) != 0;
  s.mbo_CheckTime = numberOf(r.FCheckTime) != 0;
  s.min_LIS = r.FLIS;
  s.mst_RORange = r.FRORange;
  s.mst_RORangeStatic = r.FRORangeStatic;
  s.mst_fromRORange = r.FfromRORange;
  s.mst_toRORange = r.FtoRORange;
  ctx.gbo_UseKPRG = numberOf(r.FUseKPRG) != 0;
  // The INI file is loaded for just two values, the block size and the Modbus answer time. The
  // block size column of the row is not used here.
  const TQuorvelRdsIni rds =
      TQuorvelRdsIni::Load(rdsIniPath, TReaderKind::Multifunction, common::withTrailingSlash(ctx.gst_Path));
  s.min_BlockSizeAll = rds.BlockSizeAll;
  s.min_ModbusAnswerTO = rds.ModbusAnswerTO;
  // Must run before the next loop: it keeps the previous archive selection in mar_ReadArcOut,
  // which would otherwise receive the new one.
  for (int n = 1; n <= 55; ++n) s.mar_ReadArcOut[n] = s.mar_ReadArc[n];
  // Changes only the twelve archives that have a column; apart from 6 and 24, set below, the other
  // entries stay as they were.
  for (const auto &[n, field] : kArchivFields) s.mar_ReadArc[n] = archivFlag(r, n);
  // Archives 6 and 24 have no column and follow 16 and 4. With ARCHIV16 at "1", both
  // mar_ReadArc[16] and mar_ReadArc[6] become true.
  s.mar_ReadArc[6] = archivFlag(r, 16);
  s.mar_ReadArc[24] = archivFlag(r, 4);
  s.mst_KeyCode = r.FKeyCode;
  s.min_UserLevel = r.FUserLevel;
  s.mst_ReadOutMode = QStringLiteral("bom");
}

// Reverse of ReadBDRdt: gathers a row from the settings without changing ctx or writing anything.
// The modem switch, phone and modem type come from connection, not from the settings, so the
// caller's current choice is what gets stored.
TLis200_Option BuildLis200Option(const ReadoutContext &ctx, qint64 devNum, const QString &devType,
                                 const TConnectionChoice &connection, const QString &rdsIniPath) {
  const TSettings &s = ctx.gre_Settings;
  auto flag = [](bool on) { return on ? QStringLiteral("1") : QStringLiteral("0"); };
  TLis200_Option r;
  r.FDevNum = devNum;
  r.FDevType = devType.trimmed();
  r.FTaskDir = rdsIniPath;
  r.FIniDir = s.mst_IniFilePath;
  r.FLOGFILE = s.mst_LogFile;
  r.FCallReadFileTO = s.min_CallReadFileTO;
  r.FReadIntervalTimeout = s.min_ReadIntervalTimeout;
  r.FReadTotalTimeoutMultiplier = s.min_ReadTotalTimeoutMultiplier;
  r.FReadTotalTimeoutConstant = s.min_ReadTotalTimeoutConstant;
  r.FViaModem = flag(connection.viaModem);
  r.FPHONE = connection.phone;
  r.FTypeModem = connection.modemType;
  r.FWriteArcTxt = flag(ctx.gbo_WriteArcTxt);
  r.FRepDialNum = s.min_RepDialNum;
  r.FDialInterval = s.min_DialInterval;
  r.FModemSpeed = QStringLiteral("0");
  // These four waits are fixed numbers and do not follow the current settings, so the next
  // ReadBDRdt of this row puts them into effect. The wait for further identification characters is
  // carried over instead.
  r.FProtokolTO = 2500;
  r.FFirstSignTO = 40000;
  r.FNextSignTO = 45000;
  r.FIdentFirstSignTO = 100000;
  r.FIdentNextSignTO = s.min_IdentNextSignTO;
  r.FDevAddr = s.mst_DevAddr;
  r.FUseDevAddr = flag(s.mbo_UseDevAddr);
  r.FEM100 = flag(s.mbo_EM100);
  r.FDIALMODE = s.mst_DialMode;
  r.FAutoAdjTime = flag(s.mbo_AutoAdjTime);
  r.FMinDifTime = s.min_MinDifTime;
  r.FMaxDifTime = s.min_MaxDifTime;
  r.FDialog = flag(s.mbo_Dialog);
  r.FLIS = 200;
  r.FRORange = s.mst_RORange;
  r.FRORangeStatic = s.mst_RORangeStatic;
  r.FfromRORange = s.mst_fromRORange;
  r.FtoRORange = s.mst_toRORange;
  r.FUseKPRG = flag(ctx.gbo_UseKPRG);
  r.FBlockSizeAll = s.min_BlockSizeAll;
  r.FCheckTime = flag(s.mbo_CheckTime);
  const QString t = r.FDevType;
  // A case-sensitive search for part of the name, so the letters may stand anywhere in the type.
  // It decides how archive numbers map to columns below.
  const bool mms = t.contains(QStringLiteral("onic")) || t.contains(QStringLiteral("FC"));
  // Every archive column gets "1" or "0". For the types matched above, column 16 takes its value
  // from mar_ReadArc[6], columns 21 to 23 count only if the name contains "FC", and 7, 27 and 36
  // are always "0". For all others the column number is the archive number, limited by
  // archiveOfType: a ticked archive 36 is stored for EK290 but not for another known type.
  for (const auto &[n, field] : kArchivFields) {
    bool selected = false;
    if (!mms) selected = archiveOfType(t, n) && s.mar_ReadArc[n];
    else if (n <= 5) selected = s.mar_ReadArc[n];
    else if (n == 16) selected = s.mar_ReadArc[6];
    else if (n >= 21 && n <= 23) selected = t.contains(QStringLiteral("FC")) && s.mar_ReadArc[n];
    r.*field = flag(selected);
  }
  r.FKeyCode = s.mst_KeyCode;
  r.FUserLevel = s.min_UserLevel;
  return r;
}

// The database comes first: if saving throws, neither the context nor the INI file has changed.
// The phones written afterwards are those of the settings, not row.FPHONE, so a new number must
// also be in mar_Phones to reach the file.
void WriteBDRdt(ReadoutContext &ctx, const QSqlDatabase &db, const TLis200_Option &row, const QString &rdsIniPath) {
  SaveLis200Option(db, row);
  ctx.L200P = row;
  ctx.bTheGatewayNotFoundInDB = false;
  WritePhones(rdsIniPath, ctx.gre_Settings.mar_Phones);
}

}  // namespace quorvel::readout
