/*
 * Reads a device's parameters by R1/W1 commands and stores the answers in an INI-like .AGR file or
 * as telegram text in an RDT file. СreatePametricArc runs first: it picks the commands that fit
 * the device from parametric.wpp into slKeySortingList, which ReadPametricArc or
 * ReadPametricArcTxt then empties. CheckCommand turns a command into an address, receive makes the
 * exchange and WriteIniParametric stores the answer. The actual-data sections bypass that list:
 * SelectActualData picks their lines and СreateActualPametricSecArc writes them to the RDT file
 * itself. The free Get functions run these steps in order.
 */
#include "readout/ParamArchive.h"
#include "readout/ReadoutFiles.h"

#include "comm/CommClass.h"
#include "comm/Modem.h"
#include "common/Win1251.h"
#include "readout/AgrFile.h"
#include "readout/RdtFile.h"
#include "readout/ReaderLog.h"
#include "readout/ReadoutContext.h"
#include "readout/ReadoutHelpers.h"

#include <QFile>
#include <QSaveFile>

namespace quorvel::readout {

using comm::TCommClass;

namespace {

// The section that also receives the PC time in the .AGR file; ReadPametricArcTxt leaves its
// parameters out of the RDT file.
const QString kDevice = QStringLiteral("Прибор");

// The brackets may stand in any order here, so ScanParametric looks for the closing one again
// behind the opening one.
bool isSectionLine(const QString &line)
{
  return line.startsWith(u'#') && line.contains(u'[') && line.contains(u']');
}

bool hasOrder(const QString &command)
{
  const QString order = command.left(2).toUpper();
  return order == QLatin1String("R1") || order == QLatin1String("W1");
}

bool isReadCommand(const QString &line)
{
  return line.startsWith(QLatin1String("R1")) || line.startsWith(QLatin1String("r1"));
}

// "R1 1:180.0" becomes "1:180.0"; a text without an order is only trimmed, so a bare address may
// be passed as well.
QString stripOrder(const QString &command)
{
  const QString c = command.trimmed();
  return hasOrder(c) ? c.mid(2).trimmed() : c;
}

QString readAddress(const TIECCommand &cmd)
{
  return QStringLiteral("%1:%2%3.%4(1)").arg(cmd.mst_Instance, QString(cmd.mch_Attribute), cmd.mst_Typecode, cmd.mst_MCode);
}

// An unreadable file gives an empty list, the same as no commands. Blank lines are kept, so an
// index in the list still matches the line of the file.
QStringList loadLines(const QString &fileName)
{
  QFile f(fileName);
  if (!f.open(QIODevice::ReadOnly))
    return {};
  const QByteArray bytes = f.readAll();
  // Bytes that are not valid UTF-8 are taken as Windows-1251. A byte order mark has to go, or the
  // first line would not start with '#' and its section would be missed.
  QString text = common::isValidUtf8(bytes) ? QString::fromUtf8(bytes) : common::fromWin1251(bytes);
  if (text.startsWith(QChar(0xFEFF)))
    text.remove(0, 1);
  QStringList lines = text.split(u'\n');
  // Trimming also removes the '\r' that splitting a CR LF file at '\n' leaves behind.
  for (QString &l : lines)
    l = l.trimmed();
  return lines;
}

// Characters the device sends in place of letters it lacks, and their replacements. No replacement
// is itself a key, so the pairs can be applied one after another. CheckResultBytes holds the same
// eight pairs as Windows-1251 bytes; keep both in step.
const QList<QPair<QString, QString>> kLetters = {
    {QStringLiteral("|"), QStringLiteral("/")}, {QStringLiteral("["), QStringLiteral("И")},
    {QStringLiteral("]"), QStringLiteral("П")}, {QStringLiteral("<"), QStringLiteral("З")},
    {QStringLiteral("^"), QStringLiteral("б")}, {QStringLiteral("@"), QStringLiteral("н")},
    {QStringLiteral(">"), QStringLiteral("ч")}, {QStringLiteral("{"), QStringLiteral("°")}};

}  // namespace

// Splits "instance:type.M(value)" into cmd. On false cmd may be partly filled, so callers drop it.
bool CheckCommand(const QString &command, TIECCommand &cmd)
{
  cmd = TIECCommand{};
  const qsizetype colon = command.indexOf(u':');
  if (colon < 0)
    return false;
  cmd.mst_Instance = command.left(colon).trimmed();
  bool ok = false;
  cmd.mst_Instance.toInt(&ok);
  if (!ok)
    return false;
  QString rest = command.mid(colon + 1);
  // The value is cut off before the dot is looked for; otherwise in "4:311(12.5)" the dot of the
  // value would be taken as the start of the M code.
  const qsizetype open = rest.indexOf(u'(');
  if (open >= 0) {
    QString value = rest.mid(open + 1).trimmed();
    const qsizetype close = value.indexOf(u')');
    cmd.mst_Value = close >= 0 ? value.left(close) : value;
    rest = rest.left(open);
  }
  if (rest.isEmpty())
    return false;
  const qsizetype dot = rest.indexOf(u'.');
  if (dot >= 0) {
    // Only one character after the dot is kept, and a blank one counts as "0".
    const QString m = rest.mid(dot + 1, 1).trimmed();
    cmd.mst_MCode = m.isEmpty() ? QStringLiteral("0") : m;
    rest = rest.left(dot);
  }
  rest = rest.trimmed();
  const qsizetype underscore = rest.indexOf(u'_');
  // A type code has three characters before an optional '_' index, and one more in front is the
  // attribute. "3302" splits into attribute 3 and type 302, "310_1" has its underscore at 3 and
  // stays whole, and "3310_1" has it at 4 and gives 3 and "310_1".
  if ((underscore < 0 && rest.size() > 3) || underscore >= 4) {
    cmd.mch_Attribute = rest.at(0);
    rest.remove(0, 1);
  }
  cmd.mst_Typecode = rest.trimmed();
  return true;
}

// The reverse of the first pair of kLetters, applied to a value before it is written to the
// device.
void CheckValue(QString &value)
{
  value.replace(u'/', u'|');
}

void CheckResult(QString &answer)
{
  for (const auto &[from, to] : kLetters)
    answer.replace(from, to);
}

QByteArray CheckResultBytes(QByteArray bytes)
{
  for (char &b : bytes) {
    switch (b) {
    case '<': b = char(0xC7); break;
    case '>': b = char(0xF7); break;
    case '@': b = char(0xED); break;
    case '[': b = char(0xC8); break;
    case ']': b = char(0xCF); break;
    case '^': b = char(0xE1); break;
    case '{': b = char(0xB0); break;
    case '|': b = '/'; break;
    default: break;
    }
  }
  return bytes;
}

// Walks the lines with one index shared by both loops: the outer one looks for a section whose
// selector, the text after ']', fits the device, and the inner one collects pairs of a
// "#...<name>" line and the command line right below it. Incomplete pairs are reported in skipped
// when the caller passes a list.
QList<TIniRecord> ScanParametric(const QStringList &lines, const TDeviceRecord &device, const QString &channel,
                                 const QString &agrName, QStringList *skipped)
{
  QString type = device.mst_DeviceType;
  // The sections of an EK290 are chosen per channel: with channel "1" the selector has to contain
  // the device type followed by "_1".
  if (type.contains(QLatin1String("EK290")))
    type += u'_' + channel;
  const auto found = [](const QString &selector, const QString &text) {
    // QString::contains is true for an empty text, so without this test a device of unknown type
    // or version would match every selector.
    return !text.isEmpty() && selector.contains(text);
  };
  QList<TIniRecord> records;
  qsizetype i = 0;
  while (i < lines.size()) {
    const QString line = lines[i].trimmed();
    ++i;
    if (!isSectionLine(line))
      continue;
    const qsizetype open = line.indexOf(u'[');
    const qsizetype close = line.indexOf(u']', open + 1);
    if (close < 0)
      continue;
    const QString name = line.mid(open + 1, close - open - 1);
    const QString selector = line.mid(close + 1);
    // Type and version must both occur in the selector. The third value counts only when the
    // selector has a '%', and is then looked for with the '%' in front.
    const bool applies = found(selector, type) && found(selector, device.mst_VersValue) &&
                         (!selector.contains(u'%') || found(selector, u'%' + device.mst_PeKValue));
    if (!applies)
      continue;
    // Stops at the next section line without consuming it, so the outer loop can test that section
    // in its turn.
    while (i < lines.size() && !isSectionLine(lines[i].trimmed())) {
      const QString key = lines[i].trimmed();
      ++i;
      if (!(key.startsWith(u'#') && key.contains(u'<') && key.contains(u'>') && !key.contains(QLatin1String("R1"))))
        continue;
      const qsizetype lt = key.indexOf(u'<');
      const qsizetype gt = key.indexOf(u'>', lt + 1);
      if (i >= lines.size()) {
        if (skipped)
          *skipped << QStringLiteral("Параметр без команды пропущен: %1").arg(key);
        break;
      }
      const QString command = lines[i].trimmed();
      ++i;
      // The command line has already been consumed, so the scan goes on with the line after it.
      if (!hasOrder(command)) {
        if (skipped)
          *skipped << QStringLiteral("Команда без R1/W1 пропущена: %1 %2").arg(key, command);
        continue;
      }
      TIniRecord r;
      r.mst_FileName = agrName;
      r.mst_Section = name;
      // When '>' stands only before '<', the search behind '<' finds nothing and the name stays
      // empty.
      r.mst_ValueName = gt > lt ? key.mid(lt + 1, gt - lt - 1) : QString();
      r.mst_Command = command;
      r.mst_address = command.mid(3).trimmed();
      records << r;
    }
  }
  return records;
}

// Used by GetPametricActSecArcTxt when there is no ActualData.wpp. The lines have the format of
// that file, so SelectActualData handles both alike.
const QStringList &DefaultActualData()
{
  // The device's number, type, time, day start and software version and the units of its volumes, pressures
  // and temperatures (the second flow's of an EK290 too); its total and undisturbed volume counters, pressure
  // and temperature.
  static const QStringList kLines{
      QStringLiteral("#[Device data]"),     QStringLiteral("R1 1:180.0"),  QStringLiteral("R1 1:181.0"),
      QStringLiteral("R1 1:400.0"),         QStringLiteral("R1 2:141.0"),  QStringLiteral("R1 2:190.0"),
      QStringLiteral("R1 4:3302.0"),        QStringLiteral("R1 2:3302.0"), QStringLiteral("R1 7:3310.0"),
      QStringLiteral("R1 6:3310.0"),        QStringLiteral("R1 24:3302.0$EK290"), QStringLiteral("R1 22:3302.0$EK290"),
      QStringLiteral("R1 27:3310.0$EK290"), QStringLiteral("R1 26:3310.0$EK290"), QStringLiteral("#[Actual counters]"),
      QStringLiteral("R1 2:302.0"),         QStringLiteral("R1 2:300.0"),  QStringLiteral("R1 4:302.0"),
      QStringLiteral("R1 4:300.0"),         QStringLiteral("R1 7:310.0"),  QStringLiteral("R1 6:310_1.0")};
  return kLines;
}

// Returns the wanted section's header and its read commands, each with its line number counted
// from 1 for the progress display. W1 lines are left out.
QList<QPair<int, QString>> SelectActualData(const QStringList &lines, const QString &deviceType,
                                            const QString &section)
{
  QList<QPair<int, QString>> out;
  QString current;
  for (int i = 0; i < lines.size(); ++i) {
    QString line = lines[i].trimmed();
    if (line.contains(QLatin1String("EK290"))) {
      if (deviceType != QLatin1String("EK290"))
        continue;
      line = line.section(u'$', 0, 0).trimmed();
    }
    if (isSectionLine(line)) {
      current = line;
      if (line.contains(section))
        out.append({i + 1, line});
    } else if (isReadCommand(line) && current.contains(section)) {
      out.append({i + 1, line});
    }
  }
  return out;
}

TParametricArc::TParametricArc(ReadoutContext &ctx, TCommClass &cc, TRdtFile *rdt, QString *signOnType)
    : m_ctx(ctx), m_cc(cc), m_rdt(rdt), m_signOnType(signOnType)
{
}

void TParametricArc::progress(int n, int count)
{
  m_ctx.actions->setStatusText(QStringLiteral("Телеграмма %1 из %2").arg(n).arg(count));
  // startProgress sets the maximum to 100, so a list of 250 commands fills the bar at the
  // hundredth and stays there.
  if (m_ctx.pbArchive2)
    m_ctx.pbArchive2->setPosition(std::min(n, m_ctx.pbArchive2->maximum()));
}

void TParametricArc::startProgress()
{
  if (m_ctx.pbComData2) {
    m_ctx.pbComData2->setMaximum(100);
    m_ctx.pbComData2->setPosition(100);
  }
  if (m_ctx.pbArchive2)
    m_ctx.pbArchive2->setMaximum(100);
}

void TParametricArc::СreatePametricArc()
{
  // min_State marks a preparation under way. A call during it only sets mbo_Break and returns,
  // which keeps the command lists of the running one intact.
  if (min_State != 0) {
    mbo_Break = true;
    return;
  }
  m_agrName = GetUniqueName_agr(m_ctx);
  const QString file = m_ctx.gst_Path + QStringLiteral("parametric.wpp");
  // Without the command file slKeySortingList is not filled, so on a new object the read methods
  // have nothing to ask.
  if (!QFile::exists(file)) {
    m_ctx.logLine(kLogError, QStringLiteral("Нет файла команд %1: архив параметров не считывается").arg(file));
    return;
  }
  min_State = 1;
  m_ctx.clock->wait(300);
  try {
    slCommandLine = loadLines(file);
    QStringList skipped;
    slKeySortingList =
        ScanParametric(slCommandLine, m_ctx.gDeviceRecord, mst_ChannelEK290, m_agrName, &skipped);
    for (const QString &s : skipped)
      m_ctx.logLine(kLogMessage, s);
  } catch (...) {
    // The busy mark has to be cleared here as well, or later calls on this object would return at
    // once.
    min_State = 0;
    mbo_Break = false;
    throw;
  }
  min_State = 0;
  mbo_Break = false;
}

// Takes the commands off the list while it works, so a second call needs a new СreatePametricArc.
// The count is fetched beforehand because the list shrinks.
void TParametricArc::ReadPametricArc()
{
  startProgress();
  const int count = int(slKeySortingList.size());
  for (int n = 1; n <= count; ++n) {
    TIniRecord rec = slKeySortingList.takeFirst();
    progress(n, count);
    int err = 0;
    try {
      const QString order = rec.mst_Command.left(2).toUpper();
      rec.mst_Value = order == QLatin1String("W1") ? WritePametrValue(err, rec.mst_Command)
                                                   : ReadPametrValue(err, rec.mst_Command);
      rec.mst_CodeErr = err;
      // The .AGR file is rewritten after each parameter, so what has been read so far survives a
      // broken connection.
      WriteIniParametric(rec);
    } catch (...) {
      rec.mst_CodeErr = err;
      // The parameter at which the reading broke off is recorded too, with the value it holds by
      // then, before the exception goes on to the caller.
      WriteIniParametric(rec);
      throw;
    }
  }
}

void TParametricArc::ReadPametricArcTxt()
{
  startProgress();
  // Set for the length of the loop and cleared on both ways out, so an exception does not leave
  // the context in parameter mode.
  m_ctx.bReadParamArc = true;
  try {
    const int count = int(slKeySortingList.size());
    for (int n = 1; n <= count; ++n) {
      TIniRecord rec = slKeySortingList.takeFirst();
      progress(n, count);
      if (rec.mst_Section == kDevice)
        continue;
      int err = 0;
      if (rec.mst_Command.left(2).toUpper() == QLatin1String("W1")) {
        rec.mst_Value = WritePametrValue(err, rec.mst_Command);
      } else {
        rec.mst_Value = ReadPametrValueTxt(err, rec.mst_Command);
        // A lost modem line can arrive as ordinary answer text, so it is turned into an exception
        // here instead of being stored as a value.
        if (rec.mst_Value.contains(QLatin1String("NO CARRIER")))
          throw comm::EModemNoCarrier(QStringLiteral("Модем не готов"));
        if (!rec.mst_Value.isEmpty())
          rec.mst_Value = framed(rec.mst_Value);
      }
      rec.mst_CodeErr = err;
      WriteIniParametric(rec);
    }
  } catch (...) {
    m_ctx.bReadParamArc = false;
    throw;
  }
  m_ctx.bReadParamArc = false;
}

// Rebuilds the telegram from the frame characters in the context. Call it before the next
// exchange, which may replace them.
QString TParametricArc::framed(const QString &answer) const
{
  return m_ctx.gstr_BegChar + answer + m_ctx.gstr_EndChar + m_ctx.gstr_ch_BCC + QStringLiteral("\r\n");
}

// A command that cannot be parsed gives an empty value. errorCode stays untouched: failures arrive
// as exceptions.
QString TParametricArc::ReadPametrValue(int &errorCode, const QString &command)
{
  Q_UNUSED(errorCode);
  TIECCommand cmd;
  if (!CheckCommand(stripOrder(command), cmd))
    return {};
  const QString address = readAddress(cmd);
  QString value = m_ctx.gbo_WriteArcTxt ? ReadValueActPrm(address, smAll) : ReadValue(address, smAll);
  CheckResult(value);
  return value;
}

// Lets a timeout, an abort, a modem error and the user's cancel through, as these end the whole
// reading. Any other failure costs only this parameter, whose value stays empty.
QString TParametricArc::ReadPametrValueTxt(int &errorCode, const QString &command)
{
  TIECCommand cmd;
  if (!CheckCommand(stripOrder(command), cmd))
    return {};
  try {
    QString value = ReadValueActPrm(readAddress(cmd), smAll);
    CheckResult(value);
    return value;
  } catch (const EParamReadStop &e) {
    errorCode = e.code();
    throw;
  } catch (const comm::EModemError &) {
    throw;
  } catch (const EUserAbort &) {
    throw;
  } catch (...) {
    return {};
  }
}

// Writes the value, then reads the same address back, so the result is what the device now reports
// rather than what was sent. Any exception, a cancel included, gives an empty result.
QString TParametricArc::WritePametrValue(int &errorCode, const QString &command)
{
  try {
    TIECCommand cmd;
    if (!CheckCommand(stripOrder(command), cmd))
      return {};
    const QString address =
        QStringLiteral("%1:%2%3.%4").arg(cmd.mst_Instance, QString(cmd.mch_Attribute), cmd.mst_Typecode, cmd.mst_MCode);
    QString value = cmd.mst_Value;
    CheckValue(value);
    WriteValue(address, value);
    return ReadPametrValue(errorCode, address);
  } catch (...) {
    return {};
  }
}

// Setting 8 is 8192 for the exchange and goes back to 1024 on both ways out. The answer variable
// serves both directions: it carries the address in and the reply out.
int TParametricArc::receive(const QString &address, QString &answer)
{
  QString none;
  qint64 item = 8, size = 8192;
  m_cc.ProtDriver(comm::fnSetSingleValue, none, item, size);
  answer = address;
  qint64 p1 = 'R', p2 = 1;
  int rc = 0;
  try {
    rc = m_cc.ProtDriver(comm::fnReceive, answer, p1, p2);
  } catch (...) {
    size = 1024;
    m_cc.ProtDriver(comm::fnSetSingleValue, none, item, size);
    throw;
  }
  size = 1024;
  m_cc.ProtDriver(comm::fnSetSingleValue, none, item, size);
  return rc;
}

// Raises EReadOutErr for any result other than 0 and 67. From "1:180.0(123)" smAll leaves "123",
// smNothing leaves the whole text, and another mode leaves "(123)".
QString TParametricArc::ReadValue(const QString &address, TStripMode mode)
{
  QString answer;
  const int rc = receive(address, answer);
  if (rc != 0 && rc != 67)
    throw EReadOutErr(DevErrMsgDecoder(rc));
  if (mode != smNothing) {
    const qsizetype open = answer.indexOf(u'(');
    if (open >= 0) {
      if (mode == smAll) {
        answer = answer.mid(open + 1);
        if (answer.endsWith(u')'))
          answer.chop(1);
      } else {
        answer = answer.mid(open);
      }
    }
  }
  if (!m_ctx.gbo_WriteArcTxt)
    Hex2CyrParam(answer);
  return answer;
}

QString TParametricArc::ReadValueActPrm(const QString &address, TStripMode)
{
  // Holds for the latest value only; СreateActualPametricSecArc reads it right after the call.
  m_preIdentified = false;
  // The device type is answered from the sign-on without an exchange for three types. Two of them
  // are cleared after use, so the next request asks the device, while ОРН-TK12 is kept and
  // answered this way again.
  if (address == QLatin1String("1:0181.0(1)") && m_signOnType && m_ctx.paramArchiveTypeCases) {
    const QString type = *m_signOnType;
    if (type == QStringLiteral("ЭK270") || type == QStringLiteral("ОРН-TK12") || type == QStringLiteral("ОРН-ЭK22")) {
      if (type != QStringLiteral("ОРН-TK12"))
        m_signOnType->clear();
      m_preIdentified = true;
      return QStringLiteral("1:181.0(%1)").arg(type);
    }
  }
  QString answer;
  int rc = 0;
  try {
    rc = receive(address, answer);
  } catch (const comm::EModemError &) {
    throw;
  } catch (...) {
    return {};  // nothing was read: the value is left out
  }
  // A timeout or an abort stops the reading as EParamReadStop with its code; other results besides
  // 0 and 67 only leave this value empty.
  if (rc == comm::stTimeOut || rc == comm::stAbort)
    throw EParamReadStop(DevErrMsgDecoder(rc), rc);
  if (rc != 0 && rc != 67)
    return {};
  if (m_ctx.bReadArchiveMoreBlokRead) {
    QString raw;
    // iCountLenAnswer is used as the index of the last byte, hence + 1. The clamp keeps the loop
    // inside buferByte and turns a negative count into an empty text.
    const int n = std::clamp(m_ctx.iCountLenAnswer + 1, 0, int(m_ctx.buferByte.size()));
    for (int k = 0; k < n; ++k)
      raw += QChar(ushort(m_ctx.buferByte[size_t(k)]));
    return raw;
  }
  return answer;
}

// Sends "address(value)". Here 67 is an error too, unlike in ReadValue; WritePametrValue turns the
// exception into an empty result.
QString TParametricArc::WriteValue(const QString &address, const QString &value)
{
  QString text = QStringLiteral("%1(%2)").arg(address, value);
  qint64 p1 = 'W', p2 = 1;
  const int rc = m_cc.ProtDriver(comm::fnSend, text, p1, p2);
  if (rc != 0)
    throw EReadOutErr(DevErrMsgDecoder(rc));
  return text;
}

void TParametricArc::WriteIniParametric(const TIniRecord &rec)
{
  // In text mode the record goes straight to the RDT file. One with an error code is dropped, and
  // one other than DeviceDateTime is written only if it contains a ':', as an answer with its
  // address does.
  if (m_ctx.gbo_WriteArcTxt) {
    if (rec.mst_CodeErr != 0 || !m_rdt)
      return;
    if (rec.mst_ValueName == QLatin1String("DeviceDateTime")) {
      QString value = rec.mst_Value;
      const qsizetype open = value.indexOf(u'(');
      if (open >= 0)
        value = value.mid(open + 1).section(u')', 0, 0);
      m_rdt->AppendText(rec.mst_ValueName + u'=' + ChkDateSeparator(GetSystDateTime(value)) + QStringLiteral("\r\n"));
    } else if (rec.mst_Value.contains(u':')) {
      m_rdt->AppendText(rec.mst_Value);
      if (rec.mst_Value.contains(QLatin1String("6:A61")))
        m_rdt->Append("\r\n");
    }
    m_rdt->Save();
    return;
  }
  // Sets a key in the copy of the file kept in memory: names are compared without regard to case,
  // an existing key gets the new value and a new one goes to the end, so the order of the first
  // writes is kept.
  const auto set = [this](const QString &section, const QString &key, const QString &value) {
    auto it = std::find_if(m_ini.begin(), m_ini.end(), [&](const auto &s) { return s.first.compare(section, Qt::CaseInsensitive) == 0; });
    if (it == m_ini.end()) {
      m_ini.append({section, {}});
      // Appending may move the list's storage, so the iterator is taken anew.
      it = m_ini.end() - 1;
    }
    auto kt = std::find_if(it->second.begin(), it->second.end(), [&](const auto &k) { return k.first.compare(key, Qt::CaseInsensitive) == 0; });
    if (kt == it->second.end())
      it->second.append({key, value});
    else
      kt->second = value;
  };
  // A failed parameter still gets its key: after a timeout or an abort with the value it has,
  // otherwise with the text of the error number.
  if (rec.mst_CodeErr != 0) {
    const bool stop = rec.mst_CodeErr == comm::stTimeOut || rec.mst_CodeErr == comm::stAbort;
    set(rec.mst_Section, rec.mst_ValueName, stop ? rec.mst_Value : QStringLiteral("Ошибка № %1").arg(rec.mst_CodeErr));
  } else if (rec.mst_ValueName == QLatin1String("DeviceDateTime")) {
    set(rec.mst_Section, rec.mst_ValueName, GetSystDateTime(rec.mst_Value));
    set(kDevice, QStringLiteral("PCDateTime"), m_ctx.now().toString(QStringLiteral("dd.MM.yyyy hh:mm:ss")));
  } else if (rec.mst_ValueName == QLatin1String("DEVICETYPE") && rec.mst_Value == QLatin1String("EK290")) {
    set(rec.mst_Section, QStringLiteral("DEVICETYPE"), QStringLiteral("EK290"));
    set(rec.mst_Section, QStringLiteral("Channel"), QStringLiteral("Поток ") + mst_ChannelEK290);
  } else {
    QString value = rec.mst_Value;
    const QString type = m_ctx.gDeviceRecord.mst_DeviceType;
    // The names a device reports are replaced by display names, for example "EK271" by "ЭK270".
    // This looks at the value alone, whatever the key, and is skipped for the three types listed.
    if (m_ctx.paramArchiveTypeCases && type != QLatin1String("EK290") && type != QLatin1String("EK280") &&
        type != QLatin1String("EK280R")) {
      if (value == QLatin1String("EK271"))
        value = QStringLiteral("ЭK270");
      else if (value == QLatin1String("ORN-EK"))
        value = QStringLiteral("ОРН-ЭK22");
      else if (value == QLatin1String("TK12") || value == QLatin1String("ORN-TK"))
        value = QStringLiteral("ОРН-TK12");
    }
    set(rec.mst_Section, rec.mst_ValueName, value);
  }
  writeIni();
}

// Writes the whole file from m_ini each time. QSaveFile replaces the old file only at commit, so a
// failed write leaves the previous state in place and raises EFileWriteErr.
void TParametricArc::writeIni()
{
  QString text;
  for (const auto &[section, keys] : m_ini) {
    if (!text.isEmpty())
      text += QStringLiteral("\r\n");
    text += u'[' + section + QStringLiteral("]\r\n");
    for (const auto &[key, value] : keys)
      text += key + u'=' + value + QStringLiteral("\r\n");
  }
  QSaveFile f(m_agrName);
  if (!f.open(QIODevice::WriteOnly) || f.write(common::toWin1251(text)) < 0 || !f.commit())
    throw EFileWriteErr(QStringLiteral("Файл %1 не может быть записан").arg(m_agrName));
  m_agrLock = std::make_shared<ReadoutFileLock>(m_agrName);  // the commit wrote a new file
}

// Gives the finished name, "x.AGR" for "x.~AGR", or an empty text when no name was ever assigned.
// Calling it again does not list the name twice.
QString TParametricArc::FinishAgr()
{
  if (m_agrName.isEmpty())
    return {};
  QString done = m_agrName;
  done.replace(QStringLiteral(".~AGR"), QStringLiteral(".AGR"));
  // The lock is released before the file is handed on, since this object would otherwise still
  // hold it while it is being finished.
  m_agrLock.reset();
  if (QFile::exists(m_agrName))
    FinishReadoutFile(m_ctx, m_agrName);
  if (!m_ctx.StringlistNameFiles.contains(done))
    m_ctx.StringlistNameFiles << done;
  return done;
}

bool TParametricArc::СreateActualPametricSecArc(const QString &commandFile, const QString &section)
{
  if (!m_rdt || !QFile::exists(commandFile))
    return false;
  return СreateActualPametricSecArc(loadLines(commandFile), section);
}

// Asks the device for each line of the section and writes the answers below the section header.
// True means that the header was written, even if no answer came.
bool TParametricArc::СreateActualPametricSecArc(const QStringList &lines, const QString &section)
{
  if (!m_rdt)
    return false;
  min_State = 1;
  const int count = int(lines.size());
  bool written = false;
  // Runs on both ways out, so min_State returns to 0 and a section begun is saved.
  const auto finish = [&] {
    if (written)
      m_rdt->Save();
    m_ctx.actions->setStatusText(QStringLiteral("Телеграмма %1 из %2").arg(count).arg(count));
    min_State = 0;
  };
  try {
    if (m_ctx.pbArchive2)
      m_ctx.pbArchive2->setMaximum(count);
    for (const auto &[number, line] : SelectActualData(lines, m_ctx.gDeviceRecord.mst_DeviceType, section)) {
      if (isSectionLine(line)) {
        m_rdt->BeginSection(line.mid(1), section == QLatin1String("Device data") ? QStringLiteral("*[Corrector Archive]")
                                                                                : QString());
        written = true;
        continue;
      }
      m_ctx.actions->setStatusText(QStringLiteral("Телеграмма %1 из %2").arg(number).arg(count));
      if (m_ctx.pbComData2)
        m_ctx.pbComData2->toMaximum();
      if (m_ctx.pbArchive2)
        m_ctx.pbArchive2->setPosition(number);
      int err = 0;
      const QString answer = ReadPametrValue(err, line);
      if (answer.contains(QLatin1String("NO CARRIER")))
        throw comm::EModemNoCarrier(QStringLiteral("Модем не готов"));
      // Without a header there is no section for the answer to belong to, so it is left out.
      if (!answer.isEmpty() && written) {
        // The bytes as received are preferred when the buffer starts with STX. A type taken from
        // the sign-on made no exchange, so the buffer does not hold its answer and the framed text
        // is written instead.
        const bool raw = m_ctx.bReadArchiveMoreBlokRead && !m_preIdentified && m_ctx.buferByte[0] == 0x02;
        if (raw) {
          QByteArray bytes;
          for (size_t k = 0; k < m_ctx.buferByte.size() && m_ctx.buferByte[k] != 0; ++k)
            bytes += char(m_ctx.buferByte[k]);
          // Seven characters follow the STX in an error reply such as "(#0004)"; these three codes
          // are not written to the file.
          const QByteArray code = bytes.mid(1, 7);
          if (code != "(#0004)" && code != "(#0223)" && code != "(#0018)")
            m_rdt->AppendLine(CheckResultBytes(bytes));
        } else {
          m_rdt->AppendText(m_ctx.gstr_BegChar + answer + m_ctx.gstr_EndChar + m_ctx.gstr_ch_BCC + QStringLiteral("\r\n"));
        }
      }
      // Cleared so that the next answer cannot be framed with the characters and checksum of this
      // one.
      m_ctx.gstr_BegChar.clear();
      m_ctx.gstr_EndChar.clear();
      m_ctx.gstr_ch_BCC.clear();
    }
  } catch (...) {
    // A stopped job keeps only whole sections: the one whose values were still being asked is dropped.
    if (written && m_ctx.gbo_UsrCancel) {
      m_rdt->DiscardSection();
      written = false;
    }
    finish();
    throw;
  }
  finish();
  return written;
}

// False means that the job had already been cancelled and nothing was read; failures arrive as
// exceptions.
bool GetPametricArc(ReadoutContext &ctx, TCommClass &cc, const QString &channel, QString *signOnType)
{
  TParametricArc arc(ctx, cc, nullptr, signOnType);
  if (ctx.gbo_UsrCancel)
    return false;
  arc.mst_ChannelEK290 = channel;
  ctx.logLine(kLogMessage, QStringLiteral("Считывание архива параметров"));
  ctx.actions->setStatusText(QString());
  try {
    arc.СreatePametricArc();
    arc.ReadPametricArc();
  } catch (...) {
    // Finishing the file on a failure as well keeps the parameters read up to then; the exception
    // still reaches the caller.
    arc.FinishAgr();
    throw;
  }
  const QString name = arc.FinishAgr();
  ctx.logLine(kLogMessage, QStringLiteral("Архив параметров записывается в файл %1").arg(name));
  return true;
}

bool GetPametricArcTxt(ReadoutContext &ctx, TCommClass &cc, TRdtFile &rdt, const QString &channel,
                       QString *signOnType)
{
  TParametricArc arc(ctx, cc, &rdt, signOnType);
  if (ctx.gbo_UsrCancel)
    return false;
  arc.mst_ChannelEK290 = channel;
  ctx.logLine(kLogMessage, QStringLiteral("Считывание архива параметров"));
  ctx.actions->setStatusText(QString());
  // The section is opened before the first command, so a failure has to close and save it too, or
  // the RDT file would end in an open section.
  rdt.BeginParamSection(channel);
  try {
    arc.СreatePametricArc();
    arc.ReadPametricArcTxt();
  } catch (...) {
    rdt.CloseSection();
    rdt.Save();
    throw;
  }
  rdt.CloseParamSection(channel, ctx.gDeviceRecord.mst_DeviceType == QLatin1String("EK290"));
  rdt.Save();
  ctx.logLine(kLogMessage, QStringLiteral("Архив параметров записывается в файл %1").arg(rdt.FileName()));
  return true;
}

bool GetPametricActSecArcTxt(ReadoutContext &ctx, TCommClass &cc, TRdtFile &rdt, const QString &section,
                             QString *signOnType)
{
  if (ctx.gbo_UsrCancel)
    return false;
  ctx.logLine(kLogMessage, QStringLiteral("Считывание информации о текущих параметрах"));
  TParametricArc arc(ctx, cc, &rdt, signOnType);
  const QString commandFile = ctx.gst_Path + QStringLiteral("ActualData.wpp");
  bool written = false;
  if (QFile::exists(commandFile)) {
    written = arc.СreateActualPametricSecArc(commandFile, section);
  } else {
    ctx.logLine(kLogMessage, QStringLiteral("Нет файла команд %1: раздел [%2] записывается по ответам прибора на "
                                            "адреса, которые нужны обработке")
                                 .arg(commandFile, section));
    written = arc.СreateActualPametricSecArc(DefaultActualData(), section);
  }
  // Only a section that was begun is closed. The result is true even when none was written; false
  // is returned only for a cancelled job.
  if (written) {
    rdt.CloseSection();
    rdt.Save();
  }
  rdt.DrawName();
  ctx.logLine(kLogMessage, QStringLiteral("Архив актуальных параметров записывается в файл"));
  return true;
}

}  // namespace quorvel::readout
