/*
 * Moves the reader's settings between its ini files and the context, and holds the rules for
 * choosing archives. LoadAllSettings chains the reads in a fixed order, because the modem file is
 * looked up with a folder and a type that ReadIni_ has just set. WriteIni_ puts back a subset of
 * what ReadIni_ takes. The remaining functions work on a settings record alone: they build display
 * and file names from it, or test and change mar_ReadArc.
 */
#include "classic-reader/ClassicSettings.h"

#include "acquisition/protocol/ReaderSettingsHelpers.h"
#include "common/IniFile.h"
#include "common/Utils.h"
#include "common/WinPath.h"
#include "readout/ReaderSettings.h"
#include "readout/ReadoutHelpers.h"

#include <QDateTime>

namespace quorvel::classic_reader {

namespace {

QString flag(bool on)
{
  return on ? QStringLiteral("1") : QStringLiteral("0");
}

// The archives of the main window's boxes.
constexpr int kFullSelection[] = {1, 2, 3, 4, 5, 7, 16, 21, 22, 23, 27};

}  // namespace

QString RdsIniPath(const ReadoutContext &ctx)
{
  return common::withTrailingSlash(ctx.gst_Path) + QStringLiteral("QuorvelRDS.ini");
}

QString QuorvelIniPath(const ReadoutContext &ctx)
{
  return common::withTrailingSlash(ctx.gst_Path) + QStringLiteral("Quorvel.ini");
}

// The fields are assigned from top to bottom: if MARK does not convert, those above it have
// already taken the new values and those below keep the previous ones.
void ReadIni_(ReadoutContext &ctx, const QString &fileName)
{
  const QString program = common::withTrailingSlash(ctx.gst_Path);
  const readout::TQuorvelRdsIni r = readout::TQuorvelRdsIni::Load(fileName, readout::TReaderKind::Classic, program);
  comm::TSettings &s = ctx.gre_Settings;
  ctx.gbo_WriteArcTxt = r.WriteArcTxt;
  ctx.gbo_UseKPRG = r.UseKPRG;
  s.mst_IniFilePath = r.INIDIR;
  s.mst_TaskFilePath = r.TASKDIR;
  s.mst_LogFile = r.LOGFILE.trimmed().isEmpty() ? QStringLiteral("reader.log") : r.LOGFILE;
  s.mst_Reader = r.NAME;
  bool ok = false;
  // MARK is base 16 in the file: "1F" gives 31, and WriteIni_ turns 31 back into "1F" and 5 into
  // "05".
  const int mark = r.MARK.trimmed().toInt(&ok, 16);
  if (!ok)
    throw common::ConversionError(QStringLiteral("'%1' is not a valid integer value").arg(r.MARK));
  s.min_CodeMark = mark;
  s.mst_AccessCode = r.PASSWORD;
  s.mst_KeyCode = r.KEYCODE;
  s.min_UserLevel = r.USERLEVEL;
  s.loSt_LockTerminalState = acquisition::GetLockTerminalState(r.LockTerminalState);
  s.min_COM = acquisition::COMPortNum(r.COM).toInt();
  s.mst_Init = r.INITCOM;
  s.mbo_ViaModem = r.VIAMODEM;
  s.min_Timeout = r.PROTOKOLTO;
  s.min_FirstSignTO = r.FirstSignTO;
  s.min_NextSignTO = r.NextSignTO;
  s.min_IdentFirstSignTO = r.IdentFirstSignTO;
  s.min_IdentNextSignTO = r.IdentNextSignTO;
  s.mbo_EM100 = r.EM100;
  s.mst_DialMode = r.DIALMODE;
  s.min_RepDialNum = r.REPDIALNUM;
  s.min_DialInterval = r.DIALINTERVAL;
  s.mar_Phones.fill(QString());
  for (int i = 0; i <= 9; ++i)
    s.mar_Phones[i] = r.PHONE_N[i];
  // PHONE is a fallback for slot 0 when PHONE0 is empty; WriteIni_ stores slot 0 under both keys,
  // so they agree after a save.
  if (s.mar_Phones[0].isEmpty())
    s.mar_Phones[0] = r.PHONE;
  // The device addresses belong to one port, so this has to follow the assignment of min_COM;
  // WriteIni_ keeps them in a section named after the port, such as COM3.
  const readout::TComPortAddresses a = readout::ReadComPortAddresses(fileName, s.min_COM);
  s.mbo_UseDevAddr = a.UseDevAddr;
  s.mst_DevAddr = a.DevAddr;
  s.mar_DevAddrs = a.DevAddrs;
  // min_COM comes from the file and serves as an index here, so its range is tested first.
  if (s.min_COM >= 0 && s.min_COM < comm::kDevAddrSlots)
    s.mar_UseDevAddr[s.min_COM] = a.UseDevAddr;
  for (int n = 1; n <= comm::kArchiveSlots; ++n) {
    s.mar_ReadArc[n] = r.ARCHIV[n];
    s.mar_ReadArcOut[n] = r.ARCHIV[n];
  }
  s.mbo_AutoAdjTime = r.AUTOADJTIME;
  s.mbo_CheckTime = r.CheckTime;
  s.min_MinDifTime = r.MINDIFTIME;
  s.min_MaxDifTime = r.MAXDIFTIME;
  s.mbo_Dialog = r.DIALOG;
  s.mst_ReadOutMode = r.READOUTMODE;
  s.mst_RORange = r.RORange;
  s.mst_RORangeStatic = r.RORangeStatic;
  s.mst_fromRORange = r.fromRORange;
  s.mst_toRORange = r.toRORange;
  s.min_BlockSizeAll = r.BlockSizeAll;
  s.mst_ModemType = r.MODEM_TYPE;
  s.mst_Port = r.Port;
  s.mst_IPadres = r.IPadres;
  s.mbo_UseWiFi = r.UseWiFi;
  s.min_LIS = 200;
}

void WriteIni_(const ReadoutContext &ctx, const QString &fileName)
{
  const comm::TSettings &s = ctx.gre_Settings;
  common::IniFile(fileName).update([&](common::IniDocument &doc) {
    auto put = [&doc](const char *section, const QString &key, const QString &value) {
      doc.setValue(QLatin1String(section), key, value);
    };
    put("PARAM", QStringLiteral("UseKPRG"), flag(ctx.gbo_UseKPRG));
    put("PARAM", QStringLiteral("WriteArcTxt"), flag(ctx.gbo_WriteArcTxt));
    // Trailing separators are cut, so "C:\Tasks\" is stored as "C:\Tasks"; the size test keeps a
    // lone "/" from becoming empty.
    QString task = s.mst_TaskFilePath;
    while (task.size() > 1 && (task.endsWith(u'/') || task.endsWith(u'\\')))
      task.chop(1);
    put("DIRECTORIES", QStringLiteral("TASKDIR"), task);
    put("DIRECTORIES", QStringLiteral("LOGFILE"), s.mst_LogFile);
    put("USER", QStringLiteral("NAME"), s.mst_Reader);
    put("USER", QStringLiteral("MARK"), QStringLiteral("%1").arg(s.min_CodeMark, 2, 16, QLatin1Char('0')).toUpper());
    put("USER", QStringLiteral("PASSWORD"), s.mst_AccessCode);
    put("USER", QStringLiteral("KEYCODE"), s.mst_KeyCode);
    put("USER", QStringLiteral("USERLEVEL"), QString::number(s.min_UserLevel));
    put("CONNECT", QStringLiteral("COM"), QStringLiteral("COM%1").arg(s.min_COM));
    put("CONNECT", QStringLiteral("INITCOM"), s.mst_Init);
    put("CONNECT", QStringLiteral("VIAMODEM"), flag(s.mbo_ViaModem));
    put("CONNECT", QStringLiteral("PROTOKOLTO"), QString::number(s.min_Timeout));
    put("CONNECT", QStringLiteral("FirstSignTO"), QString::number(s.min_FirstSignTO));
    put("CONNECT", QStringLiteral("NextSignTO"), QString::number(s.min_NextSignTO));
    put("CONNECT", QStringLiteral("IdentFirstSignTO"), QString::number(s.min_IdentFirstSignTO));
    put("CONNECT", QStringLiteral("IdentNextSignTO"), QString::number(s.min_IdentNextSignTO));
    put("CONNECT", QStringLiteral("EM100"), flag(s.mbo_EM100));
    put("CONNECT", QStringLiteral("DIALMODE"), s.mst_DialMode);
    put("CONNECT", QStringLiteral("REPDIALNUM"), QString::number(s.min_RepDialNum));
    put("CONNECT", QStringLiteral("DIALINTERVAL"), QString::number(s.min_DialInterval));
    put("CONNECT", QStringLiteral("PHONE"), s.mar_Phones[0]);
    const QString port = QStringLiteral("COM%1").arg(s.min_COM);
    // The section is rebuilt from nothing because the loop below skips empty slots: without the
    // removal, an address deleted from slot 3 would stay in the file as DevAddr3.
    doc.removeSection(port);
    doc.setValue(port, QStringLiteral("UseDevAddr"), flag(s.mbo_UseDevAddr));
    doc.setValue(port, QStringLiteral("DevAddr"), s.mst_DevAddr);
    for (int i = 0; i < comm::kDevAddrSlots; ++i)
      if (!s.mar_DevAddrs[i].isEmpty())
        doc.setValue(port, QStringLiteral("DevAddr%1").arg(i), s.mar_DevAddrs[i]);
    for (int i = 0; i <= 9; ++i)
      put("CONNECT", QStringLiteral("PHONE%1").arg(i), s.mar_Phones[i]);
    // Keys of archives that GetActualNumArc rejects for the current device type are left in the
    // file as they are.
    for (int n = 1; n <= comm::kArchiveSlots; ++n)
      if (readout::GetActualNumArc(s.mst_Devtype, n))
        put("PARAM", QStringLiteral("ARCHIV%1").arg(n), flag(s.mar_ReadArc[n]));
    put("PARAM", QStringLiteral("AUTOADJTIME"), flag(s.mbo_AutoAdjTime));
    put("PARAM", QStringLiteral("CheckTime"), flag(s.mbo_CheckTime));
    put("PARAM", QStringLiteral("MINDIFTIME"), QString::number(s.min_MinDifTime));
    put("PARAM", QStringLiteral("MAXDIFTIME"), QString::number(s.min_MaxDifTime));
    put("PARAM", QStringLiteral("DIALOG"), flag(s.mbo_Dialog));
    put("PARAM", QStringLiteral("RORange"), s.mst_RORange);
    put("PARAM", QStringLiteral("RORangeStatic"), s.mst_RORangeStatic);
    put("PARAM", QStringLiteral("fromRORange"), s.mst_fromRORange);
    put("PARAM", QStringLiteral("toRORange"), s.mst_toRORange);
    put("MODEM", QStringLiteral("TYPE"), s.mst_ModemType);
  });
}

// A missing or non-numeric key takes the default given here, so a bad value does not raise an
// error: CallReadFileTO set to "abc" gives 100.
void ReadIni_COM_TO(ReadoutContext &ctx, const QString &fileName)
{
  const common::IniDocument doc = common::IniFile(fileName).load();
  auto num = [&doc](const char *key, int def) {
    bool ok = false;
    const int v = doc.value(QStringLiteral("Connect"), QLatin1String(key)).trimmed().toInt(&ok);
    return ok ? v : def;
  };
  comm::TSettings &s = ctx.gre_Settings;
  s.min_ReadIntervalTimeout = num("ReadIntervalTimeout", 20);
  s.min_ReadTotalTimeoutMultiplier = num("ReadTotalTimeoutMultiplier", 2);
  s.min_ReadTotalTimeoutConstant = num("ReadTotalTimeoutConstant", 2);
  s.min_CallReadFileTO = num("CallReadFileTO", 100);
}

// An exception from ReadIni_ ends the load before the modem type is defaulted and read, while the
// values taken by the two earlier reads stay in the context.
void LoadAllSettings(ReadoutContext &ctx)
{
  ReadIni_COM_TO(ctx, RdsIniPath(ctx));
  readout::ReadIni(ctx, QuorvelIniPath(ctx));
  ReadIni_(ctx, RdsIniPath(ctx));
  comm::TSettings &s = ctx.gre_Settings;
  if (s.mst_ModemType.trimmed().isEmpty())
    s.mst_ModemType = QStringLiteral("Default");
  readout::ReadModemIni(s.mst_IniFilePath, s.mst_ModemType, s);
}

// With min_LIS 200, port 1 and an mst_Init of "300,E,7,1,BIN" the result is
// "Lis200,Com1,300,E,7,1"; an mst_Init without ",BIN" is shown whole.
QString CreateComSettings(const comm::TSettings &s, bool useTcp)
{
  const QString family = QStringLiteral("Lis") + QString::number(s.min_LIS);
  if (useTcp)
    return family + QStringLiteral(" WiFi,IP:") + s.mst_IPadres + QStringLiteral(", Порт ") + s.mst_Port;
  const qsizetype bin = s.mst_Init.indexOf(QLatin1String(",BIN"));
  return family + QStringLiteral(",Com") + QString::number(s.min_COM) + QLatin1Char(',') +
         (bin < 0 ? s.mst_Init : s.mst_Init.left(bin));
}

QString RunLogFileName(const comm::TSettings &s, const QDateTime &start)
{
  return common::withTrailingSlash(s.mst_LogFilePath) + start.toString(QStringLiteral("dd_MM_yyyy-hh_mm_ss")) +
         QLatin1Char('_') + s.mst_LogFile;
}

// Skipping 24 and 25 means that a record in which nothing but those two is set counts as no
// selection.
bool AnyArchiveSelected(const comm::TSettings &s)
{
  for (const int n : kArchiveBoxes)
    if (n != 24 && n != 25 && s.mar_ReadArc[n])
      return true;
  return false;
}

// A refusal returns before anything is written, so the record is unchanged when the result is
// false. Archives 4 and 5 add 20 to reach their twins 24 and 25 and then go on to the common
// assignment at the end, whereas 16 and 36 are both set in place and return at once. For example,
// dropping 3 fails while 23 is chosen and works once 23 has been dropped.
bool ChooseArchive(comm::TSettings &s, int archive, bool chosen)
{
  switch (archive) {
  case 3:
    if (!chosen && s.mar_ReadArc[23])
      return false;
    break;
  case 4:
  case 5:
    s.mar_ReadArc[archive + 20] = chosen;
    break;
  case 16:
  case 36:
    s.mar_ReadArc[16] = chosen;
    s.mar_ReadArc[36] = chosen;
    return true;
  case 24:
  case 25:
    return false;
  default:
    break;
  }
  s.mar_ReadArc[archive] = chosen;
  return true;
}

// The list tested leaves out 24, 25 and 36, which ChooseArchive sets together with 4, 5 and 16;
// one unset entry of the list is enough for false.
bool AllArchivesSelected(const comm::TSettings &s)
{
  for (const int n : kFullSelection)
    if (!s.mar_ReadArc[n])
      return false;
  return true;
}

}  // namespace quorvel::classic_reader
