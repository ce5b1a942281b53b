/*
 * Turns the key=value block sent to an automatic reader into read-out settings, and holds the
 * helpers for naming, launching and logging readers. GetMessReader is the main path: it parses the
 * message, splits its body into lines, has the free GetReaderSettings fill the settings from those
 * lines, two ini files and built-in defaults, then copies the raw block values into the object's
 * fields. Lookups in the block end in BlockValue, directly or through key, which adds a default.
 * The object keeps the last block, so its settings can be made again later with a fresh moment.
 */
#include "acquisition/protocol/ConnectReader.h"

#include "acquisition/protocol/MessCodes.h"

#include "common/Conversions.h"
#include "common/DateWindows.h"
#include "common/FormUtils.h"
#include "common/IniFile.h"
#include "common/QuorvelIni.h"
#include "common/Secrets.h"
#include "common/Token.h"
#include "common/WinPath.h"

#include <QHostAddress>
#include <QRegularExpression>

#include <chrono>
#include <ctime>

namespace quorvel::acquisition {

namespace {

// A block key with its default for an empty value.
QString key(const QStringList &block, const char *name, const QString &defaultValue = QString())
{
  // BlockValue gives an empty string both for a missing key and for "NAME=", so both take the
  // default. A value of blanks is not empty and is kept as it is.
  const QString v = BlockValue(block, QLatin1String(name));
  return v.isEmpty() ? defaultValue : v;
}

// An integer of a settings file; the default for a missing or unreadable value.
int iniInt(const common::IniFile &ini, const char *section, const char *name, int defaultValue)
{
  bool ok = false;
  // The whole trimmed text must be a number: "60" gives 60, while "60s" fails and gives the
  // default rather than raising an error.
  const int v = ini.readString(QLatin1String(section), QLatin1String(name)).trimmed().toInt(&ok);
  return ok ? v : defaultValue;
}

// A folder of Quorvel.ini [DIRECTORIES] with a trailing slash; program folder + `fallback` when blank.
QString iniFolder(const common::IniFile &ini, const char *name, const QString &program, const char *fallback)
{
  const QString v = ini.readString(QStringLiteral("DIRECTORIES"), QLatin1String(name)).trimmed();
  const QString folder = v.isEmpty() ? program + QLatin1String(fallback) : common::expandWinPath(v, program);
  return common::withTrailingSlash(folder);
}

QString dateNumber(const QDateTime &moment)
{
  // Fifteen significant digits keep the time of day. At the six that QString::number uses by
  // default, 45123.75 would become 45123.8.
  return QString::number(common::ValueOfDateTime(moment), 'g', 15);
}

// "RO:" + from and to as date-time numbers joined by "|".
QString readOutPeriod(const QString &range, const QDateTime &now)
{
  // With now at 10 May 14:30, an empty range runs from 9 May 00:00 to 10 May 14:30.
  if (range.isEmpty())
    return QStringLiteral("RO:") + dateNumber(QDateTime(now.date().addDays(-1), QTime(0, 0))) + u'|' + dateNumber(now);
  QString rest = range;
  // Token also cuts the start off rest, leaving the end of the period there. It needs its own
  // statement, since the operands of the expression below have no fixed order of evaluation.
  const QString from = common::Token(rest, QStringLiteral("|"));
  return QStringLiteral("RO:") + dateNumber(GetQuorvelStrDateTime(from)) + u'|' + dateNumber(GetQuorvelStrDateTime(rest));
}

bool isLis200Type(const QString &type)
{
  // The comparison is exact and case-sensitive, with only outer blanks ignored, so "ek270" is not
  // found. Some entries contain Cyrillic letters; retyping those with Latin look-alikes would stop
  // them matching.
  static const QStringList types{
      QStringLiteral("EK270"),  QStringLiteral("EK260"),    QStringLiteral("TC210"), QStringLiteral("TC215"),
      QStringLiteral("TC220"),  QStringLiteral("TK220"),    QStringLiteral("ОРН-TK12"), QStringLiteral("EK280R"),
      QStringLiteral("EK280"),  QStringLiteral("EK290"),    QStringLiteral("ЭK270"), QStringLiteral("ОРН-ЭK22")};
  return types.contains(type.trimmed());
}

// Works on its own copy of the text, because Token consumes it. Flags 1 to 36 are cleared first,
// so archives chosen by an earlier block do not linger; element 0 is not touched.
void selectArchives(TSettings &s, QString text)
{
  for (int n = 1; n <= 36; ++n)
    s.mar_ReadArc[n] = false;
  int counted = 0;
  while (!text.isEmpty() && counted < 36) {
    // The separator is chosen anew for each item, and a semicolon wins while one remains. "1,2;3"
    // therefore yields "1,2", which is no number and is skipped, and then 3.
    const QString item = common::Token(text, text.contains(u';') ? QStringLiteral(";") : QStringLiteral(","));
    bool ok = false;
    const int n = item.trimmed().toInt(&ok);
    if (!ok)
      continue;
    // Numbers outside 1 to 36 count towards the limit too, but the check below keeps them from
    // being written past the flags. "1,x,40" sets flag 1 and counts two items.
    ++counted;
    if (n >= 1 && n <= 36)
      s.mar_ReadArc[n] = true;
  }
}

}  // namespace

QString BlockValue(const QStringList &block, const QString &name)
{
  for (const QString &line : block) {
    // Only the first "=" divides name from value, so "INITCMD=E0|+WIND=0|" gives "E0|+WIND=0|".
    // The name is trimmed but the value is not. Section lines such as "[MODEM]" have no "=" and
    // are passed over.
    const qsizetype eq = line.indexOf(u'=');
    if (eq >= 0 && line.left(eq).trimmed().compare(name, Qt::CaseInsensitive) == 0)
      return line.mid(eq + 1);
  }
  return {};
}

QString MaskReaderBlock(const QString &text)
{
  // The value runs to the line end, or to the ")|" that closes a message body.
  static const QRegularExpression secret(
      QStringLiteral("((?:^|[\\r\\n(])[ \\t]*(?:Password|KeyCode)[ \\t]*=)[^\\r\\n]*?(?=\\)\\|\\*?$|[\\r\\n]|$)"),
      QRegularExpression::CaseInsensitiveOption);
  QString out = text;
  // Group 1 puts the key and its "=" back. The mask is made from a fixed "x", so it tells nothing
  // of the value's length, and an empty value is masked too.
  return out.replace(secret, QStringLiteral("\\1") + common::MaskSecret(QStringLiteral("x")));
}

QString LoggedText(const QString &text)
{
  if (text.size() <= kLoggedTextChars)
    return MaskReaderBlock(text);
  // Cutting before masking limits the work on long texts. A password split by the cut is still
  // masked, because the end of the text also ends a value.
  return MaskReaderBlock(text.left(kLoggedTextChars)) + QStringLiteral("… (всего символов: %1)").arg(text.size());
}

QString ReaderNameFromTick(quint32 tick)
{
  const QString digits = QString::number(tick);
  // 4294967295, the largest tick, gives "94967295", and 1000000005 gives "00000005" with its zeros
  // kept. The suffix thus has 1 to 8 digits, the form IsReaderName expects.
  return QLatin1String(Quorveleader) + (digits.size() > 8 ? digits.right(8) : digits);
}

QString ReaderProgramPath()
{
  return common::withTrailingSlash(common::D_AppFolder()) + QStringLiteral("Quorvel_RDA");
}

bool IsReaderName(const QString &name)
{
  static const QRegularExpression re(QStringLiteral("^") + QLatin1String(Quorveleader) + QStringLiteral("[0-9]{1,8}$"));
  return re.match(name).hasMatch();
}

// The checks run in the order address, port, name, and the first fault found is the one returned.
QString ReaderLaunchArgumentsFault(const QString &ip, const QString &port, const QString &name)
{
  static const QRegularExpression dotted(QStringLiteral("^[0-9]{1,3}\\.[0-9]{1,3}\\.[0-9]{1,3}\\.[0-9]{1,3}$"));
  QHostAddress address;
  // The pattern demands four groups of digits, since setAddress alone also accepts other notations
  // such as IPv6. setAddress then rejects what the pattern lets through, for example 999.1.1.1.
  if (!dotted.match(ip).hasMatch() || !address.setAddress(ip) || address.protocol() != QAbstractSocket::IPv4Protocol)
    return QStringLiteral("неверный адрес сервера ") + ip;
  static const QRegularExpression digits(QStringLiteral("^[0-9]{1,5}$"));
  // The pattern bars signs and blanks that toInt would accept, such as "+80". Five digits make at
  // most 99999, so the conversion cannot overflow before the range is tested.
  if (!digits.match(port).hasMatch() || port.toInt() < 1 || port.toInt() > 65535)
    return QStringLiteral("неверный порт сервера ") + port;
  if (!IsReaderName(name))
    return QStringLiteral("неверное имя считывателя ") + name;
  return {};
}

quint32 SystemTickCount()
{
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  // 12 s and 345678901 ns give 12345. The sum is made in 64 bits and then cut to 32, so the count
  // starts again from 0 after about 49.7 days.
  return quint32(quint64(ts.tv_sec) * 1000u + quint64(ts.tv_nsec) / 1000000u);
}

// Values from the ini files fall back to a default when unreadable, but block numbers go through
// StrToInt, where only an empty value takes the default and unreadable text throws. The caller's
// object is filled in place, so after an exception it holds a mix of new and former values.
void GetReaderSettings(TSettings &s, const QStringList &block, const QDateTime &now)
{
  const QString program = common::withTrailingSlash(common::D_AppFolder());
  const QString rdsPath = program + QStringLiteral("QuorvelRDS.ini");
  const common::IniFile rds(rdsPath);
  const common::IniFile quorvel(common::QuorvelIniFile());

  const int lock = iniInt(rds, "USER", "LockTerminalState", 1);
  s.loSt_LockTerminalState = GetLockTerminalState(lock);
  s.mst_TempFilePath = iniFolder(quorvel, "TMPDIR", program, "TMP");
  s.mst_ArcFilePath = iniFolder(quorvel, "ARCDIR", program, "ARC");
  s.min_Timeout = iniInt(rds, "CONNECT", "PROTOKOLTO", 2000);
  s.min_FirstSignTO = iniInt(rds, "CONNECT", "FirstSignTO", 6000);
  s.min_NextSignTO = iniInt(rds, "CONNECT", "NextSignTO", 5000);
  s.min_IdentFirstSignTO = iniInt(rds, "CONNECT", "IdentFirstSignTO", 3000);
  s.min_IdentNextSignTO = iniInt(rds, "CONNECT", "IdentNextSignTO", 700);
  s.mbo_EM100 = false;
  s.mst_DialMode = rds.readString(QStringLiteral("CONNECT"), QStringLiteral("DIALMODE"), QStringLiteral("T"));
  s.min_RepDialNum = iniInt(rds, "CONNECT", "REPDIALNUM", 1);
  s.min_DialInterval = iniInt(rds, "CONNECT", "DIALINTERVAL", 60);
  // The file gives minutes and the setting is in milliseconds: the default 15 becomes 900000.
  s.min_ExitPeriod = iniInt(rds, "Param", "ExitPeriod", 15) * 60 * 1000;

  s.mst_Reader = key(block, "NAME");
  s.min_CodeMark = int(common::StrToInt(key(block, "MARK", QStringLiteral("10"))));
  // This one setting is the default for both the password and the key code, each replaced
  // separately when the block gives its own.
  const QString accessCode = common::DeviceAccessCodeSetting(rdsPath);
  s.mst_AccessCode = key(block, "Password", accessCode);
  s.mst_KeyCode = key(block, "KEYCODE", accessCode);
  s.min_UserLevel = int(common::StrToInt(key(block, "USERLEVEL", QStringLiteral("0"))));
  s.mst_RORange = readOutPeriod(key(block, "RORange"), now);
  s.mst_devicenum = key(block, "devicenum", QStringLiteral("00000000"));

  const QString port = key(block, "COM", QStringLiteral("COM1"));
  // "IPport:4001" loses everything up to the colon and gives 4001. Both tests are case-sensitive,
  // and a value that matches neither leaves min_COM as the caller passed it.
  if (port.contains(QLatin1String("COM"))) {
    s.min_COM = int(common::StrToInt(COMPortNum(port)));
  } else if (port.contains(QLatin1String("IPport"))) {
    QString rest = port;
    common::Token(rest, QStringLiteral(":"));
    s.min_COM = int(common::StrToInt(rest));
  }
  s.mst_Init = key(block, "INITCOM", QStringLiteral("19200,N,8,1,BIN,IGP0,TO700"));
  s.mar_Phones[0] = key(block, "PHONE");
  // A phone number alone decides that the reader goes through a modem; a number of blanks counts
  // as none.
  s.mbo_ViaModem = !s.mar_Phones[0].trimmed().isEmpty();
  selectArchives(s, key(block, "RoArchive", QStringLiteral("1,2,3,4,5,7,16,21,22,23,24,25,27,36")));
  s.mbo_Dialog = false;
  s.mst_ReadOutMode = key(block, "READOUTMODE", QStringLiteral("bom"));
  s.mst_Devtype = key(block, "devtype", QStringLiteral("EK270"));
  s.min_LIS = isLis200Type(s.mst_Devtype) ? 200 : 100;
  s.mbo_UseDevAddr = key(block, "UseDevAddr", QStringLiteral("0")) == QLatin1String("1");
  s.mst_DevAddr = key(block, "DevAddr", QStringLiteral("0"));

  s.mst_ModemType = key(block, "TYPE", QStringLiteral("default"));
  s.mst_ResetString = key(block, "RESETCMD", QStringLiteral("E0"));
  s.mst_Normal = key(block, "INITCMD", QStringLiteral("E0|+WIND=0|"));
  s.mst_HangupCmd = key(block, "HANGUPCMD", QStringLiteral("H0"));
  s.mst_CmdTerminal = key(block, "CMDTERMINAL", QStringLiteral("+++"));
  s.mst_OkMsg = key(block, "OKMSG", QStringLiteral("OK"));
  s.mst_ConnectMsg = key(block, "CONNECTMSG", QStringLiteral("CONNECT"));
  s.mst_BusyMsg = key(block, "BUSYMSG", QStringLiteral("BUSY"));
  s.mst_NoCarrierMsg = key(block, "NOCARRIERMSG", QStringLiteral("NO CARRIER"));
  s.mst_NoDialToneMsg = key(block, "NODIALTONEMSG", QStringLiteral("NO DILATONE"));
  s.mst_ErrorMsg = key(block, "ERRORMSG", QStringLiteral("ERROR"));
  s.min_DialTimeOut = int(common::StrToInt(key(block, "DIALTIMEOUT", QStringLiteral("120000"))));
  s.min_InitTimeOut = int(common::StrToInt(key(block, "CMDTIMEOUT", QStringLiteral("4000"))));
  // These line flags are on only for exactly "1". An absent key counts as "1", while "true" or "1"
  // with a blank after it turns the flag off.
  s.mbo_DCD = key(block, "DCD", QStringLiteral("1")) == QLatin1String("1");
  s.mbo_DSR = key(block, "DSR", QStringLiteral("1")) == QLatin1String("1");
  s.mbo_CTS = key(block, "CTS", QStringLiteral("1")) == QLatin1String("1");
  s.mst_ScanSMS = key(block, "ScanSMS", QStringLiteral("+CPMS?"));
  s.mst_IndicationSMS = key(block, "IndicationSMS", QStringLiteral("cnmi=0,1,1,1,0"));
  s.mst_FormatSMS = key(block, "FormatSMS", QStringLiteral("+cmgf=1"));
  s.mst_SMSTextSettings = key(block, "SMSTextSettings", QStringLiteral("+csmp=17,169,0,0"));
  s.mst_DeleteSMS = key(block, "DeleteSMS", QStringLiteral("+cmgd=|1,1"));

  // The address settles the flag in the end, whatever the UseDevAddr key said: "0", also the
  // default for a missing key, turns it off, and other text turns it on.
  if (s.mst_DevAddr != QLatin1String("0")) {
    s.mbo_UseDevAddr = true;
    s.mst_DevAddr = AddZeroBefore(s.mst_DevAddr);
  } else {
    s.mbo_UseDevAddr = false;
  }
}

TConnectReader::TConnectReader(quint32 tick)
    : StrUniNameReader(ReaderNameFromTick(tick)),
      Quorveleader_Path(ReaderProgramPath())
{
}

void TConnectReader::GetPropertiesIP_PORT(const TMessQuorvel &mess)
{
  Quorveleader_IP = mess.MessSenderIP;
  Quorveleader_PORT = mess.MessSenderPORT;
}

void TConnectReader::GetReaderSettings(TSettings &settings) const
{
  // The namespace is spelled out because the member function hides the free one of the same name.
  // The clock is asked on each call, so an empty range moves along with the present.
  acquisition::GetReaderSettings(settings, StrListReader, now ? now() : QDateTime::currentDateTime());
}

// Settings are made before the fields are copied. If a number or date in the block throws,
// MessQuorvel and StrListReader already hold the new message while DeviceNum and the fields after
// it still hold the previous one.
void TConnectReader::GetMessReader(const QString &text)
{
  MessQuorvel.SetMessQuorvelComplete(text);
  StrListReader = common::SplitTextLines(MessQuorvel.MessBody);
  GetReaderSettings(Settings);
  const QStringList &b = StrListReader;
  // These fields take the block's text without defaults: with no DevType line, DevType is empty
  // while Settings.mst_Devtype is "EK270".
  DeviceNum = BlockValue(b, QStringLiteral("DeviceNum"));
  DevType = BlockValue(b, QStringLiteral("DevType"));
  RORange = BlockValue(b, QStringLiteral("RORange"));
  RoArchive = BlockValue(b, QStringLiteral("RoArchive"));
  NameUser = BlockValue(b, QStringLiteral("Name"));
  Mark = BlockValue(b, QStringLiteral("Mark"));
  Password = BlockValue(b, QStringLiteral("Password"));
  KeyCode = BlockValue(b, QStringLiteral("KeyCode"));
  UserLevel = BlockValue(b, QStringLiteral("UserLevel"));
  Phone = BlockValue(b, QStringLiteral("Phone"));
  InitCOM = BlockValue(b, QStringLiteral("InitCOM"));
  DevAddr = BlockValue(b, QStringLiteral("DevAddr"));
  MobileOperId = BlockValue(b, QStringLiteral("MobileOperId"));
  ViaMobileOperId = BlockValue(b, QStringLiteral("ViaMobileOperId"));
  ChannelType = GetdvChannelType(BlockValue(b, QStringLiteral("dvChannelType")));
}

void TConnectReader::GetDevMessReader(const QString &text)
{
  GetMessReader(text);
  // Set only here, after the parse has given ChannelType; GetMessReader alone leaves the former
  // name in place.
  StringChannelType = GetStringDvChannelType(ChannelType);
}

// Names must match in case too: "ctmodem", like an empty value, gives ctNotDefined.
TChannelType TConnectReader::GetdvChannelType(const QString &name)
{
  if (name == QLatin1String("ctModem"))
    return TChannelType::ctModem;
  if (name == QLatin1String("ctNoModem"))
    return TChannelType::ctNoModem;
  if (name == QLatin1String("ctTCPIP"))
    return TChannelType::ctTCPIP;
  return TChannelType::ctNotDefined;
}

QString TConnectReader::GetStringDvChannelType(TChannelType type)
{
  switch (type) {
  case TChannelType::ctModem:
    return QStringLiteral("ctModem");
  case TChannelType::ctNoModem:
    return QStringLiteral("ctNoModem");
  case TChannelType::ctTCPIP:
    return QStringLiteral("ctTCPIP");
  default:
    return QStringLiteral("ctNotDefined");
  }
}

}  // namespace quorvel::acquisition
