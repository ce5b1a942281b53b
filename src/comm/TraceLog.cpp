/*
 * Writes a text trace in which sent and received bytes take one line apiece. LogInit reads the
 * control file, opens the trace and writes its heading; until it succeeds, the other writing calls
 * do nothing. LogSend and LogReceive pass through logBytes and LogWrite to writeText, which
 * encodes and flushes. The state they share is m_file, set once the file is open and dropped by
 * close.
 */
#include "comm/TraceLog.h"

#include "common/WinPath.h"

#include <QDateTime>
#include <QFileInfo>
#include <QLocale>

#include <chrono>

namespace quorvel::comm {

namespace {

constexpr int kLineBuffer = 255;

QByteArray utf16le(const QString &text)
{
  // Two bytes per UTF-16 unit, low byte first whatever the byte order of the machine: U+0416
  // becomes 16 04.
  QByteArray out(text.size() * 2, '\0');
  for (qsizetype i = 0; i < text.size(); ++i) {
    const ushort u = text.at(i).unicode();
    out[2 * i] = char(u & 0xFF);
    out[2 * i + 1] = char(u >> 8);
  }
  return out;
}

}  // namespace

TTraceControl ReadTraceControl(const QString &controlFile)
{
  TTraceControl c;
  QFile f(controlFile);
  if (!f.open(QIODevice::ReadOnly))
    return c;
  const QList<QByteArray> lines = f.readAll().split('\n');
  for (QByteArray line : lines) {
    line = line.trimmed();
    const qsizetype eq = line.indexOf('=');
    if (eq <= 0)
      continue;
    const QString name = QString::fromLatin1(line.left(eq)).trimmed().toUpper();
    const QByteArray value = line.mid(eq + 1).trimmed();
    if (name == QLatin1String("FILE")) {
      // The first FILE line with a value wins, while for the numbers a later line replaces an
      // earlier one.
      if (c.file.isEmpty())
        c.file = QString::fromLocal8Bit(value);
      continue;
    }
    qint64 *number = name == QLatin1String("REALTIME")     ? &c.realTime
                     : name == QLatin1String("DIFF")       ? &c.diff
                     : name == QLatin1String("AUTOREMOVE") ? &c.autoRemove
                     : name == QLatin1String("MAXSIZE")    ? &c.maxSize
                                                           : nullptr;
    if (number) {
      bool ok = false;
      const qint64 n = value.toLongLong(&ok);
      *number = ok ? n : 0;
    }
  }
  return c;
}

qint64 traceCounter()
{
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

TTraceLog::~TTraceLog() = default;

TTraceLog &TTraceLog::instance()
{
  static TTraceLog log;
  return log;
}

bool TTraceLog::LogInit(const QString &controlFile)
{
  if (m_file)
    return true;
  m_control = ReadTraceControl(controlFile);
  if (m_control.file.isEmpty())
    return false;
  const QString path = common::expandWinPath(m_control.file, QFileInfo(controlFile).absolutePath());
  if (extendedControl && m_control.autoRemove != 0) {
    const QFileInfo existing(path);
    QDateTime begun = existing.birthTime();
    // Not every file system records a creation time, so the last change stands in for it.
    if (!begun.isValid())
      begun = existing.lastModified();
    const QDateTime present = now ? now() : QDateTime::currentDateTime();
    if (existing.isFile() && begun.isValid() && begun.secsTo(present) > 24 * 3600)
      QFile::remove(path);
  }
  auto file = std::make_unique<QFile>(path);
  if (!file->open(QIODevice::WriteOnly | QIODevice::Append))
    return false;
  // Set after a successful open, so IsLogActive stays false when opening fails.
  m_file = std::move(file);
  writeText(QStringLiteral("Start: ") + QLocale::system().toString(QDateTime::currentDateTime(), QLocale::ShortFormat) +
            QStringLiteral("\r\n"));
  writeText(QString::asprintf("1 Tick = %g us\r\n", 1e6 / gi64_Freq));
  gi64_Time = traceCounter();
  return true;
}

void TTraceLog::LogWrite(const QString &text)
{
  if (!m_file)
    return;
  QString line = QStringLiteral("%1:%2").arg(traceCounter(), 10, 10, QLatin1Char('0')).arg(text);
  // Two characters are kept back for CR LF, so a line has at most 255 characters with its ending.
  line.truncate(kLineBuffer - 2);
  writeText(line + QStringLiteral("\r\n"));
}

QByteArray maskTraceSecrets(const QByteArray &bytes)
{
  static const QByteArray lockCode = QByteArrayLiteral("171.0(");
  QByteArray out = bytes;
  for (qsizetype at = out.indexOf(lockCode); at >= 0; at = out.indexOf(lockCode, at + 1)) {
    // Overwrites in place up to the closing bracket, or to the end of the bytes when there is
    // none: "1:171.0(1234)" becomes "1:171.0(****)", the length unchanged.
    for (qsizetype i = at + lockCode.size(); i < out.size() && out.at(i) != ')'; ++i)
      out[i] = '*';
  }
  return out;
}

void TTraceLog::LogSend(const QByteArray &bytes)
{
  logBytes(maskTraceSecrets(bytes), true);
}

void TTraceLog::LogReceive(const QByteArray &bytes)
{
  logBytes(bytes, false);
}

void TTraceLog::logBytes(const QByteArray &bytes, bool sent)
{
  for (const char c : bytes) {
    const uchar b = uchar(c);
    const QString ch = b < 32 ? QStringLiteral(".") : QString(QChar(ushort(b)));
    const QString code = QStringLiteral("%1").arg(b, 2, 16, QLatin1Char('0')).toUpper();
    // The spacing puts the two directions in separate columns: a sent A reads " A   (41)", a
    // received one "   A (41)". Control bytes show as a dot, with their value still in the
    // brackets.
    LogWrite(sent ? QStringLiteral(" %1   (%2)").arg(ch, code) : QStringLiteral("   %1 (%2)").arg(ch, code));
  }
}

void TTraceLog::close()
{
  m_file.reset();
}

void TTraceLog::writeText(const QString &text)
{
  if (m_file) {
    m_file->write(utf16le(text));
    m_file->flush();
  }
}

}  // namespace quorvel::comm
