#include "readout/ReadoutFiles.h"

#include "common/CheckSums.h"
#include "common/Conversions.h"
#include "common/ReadoutFileLimits.h"
#include "common/Utils.h"
#include "common/Win1251.h"
#include "common/WinPath.h"
#include "platform/ProcessLauncher.h"
#include "readout/CheckSums.h"
#include "readout/ReaderLog.h"
#include "readout/ReadoutContext.h"
#include "readout/ReadoutErrors.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <chrono>
#include <cstdio>
#include <system_error>

namespace quorvel::readout {

QByteArray ReadoutTextBytes(QStringView text)
{
  QByteArray out;
  out.reserve(text.size());
  for (const QChar c : text) {
    if (c.unicode() <= 0xFF)
      out += char(c.unicode());
    else
      out += common::toWin1251(QStringView(&c, 1));
  }
  return out;
}

QString AgrStemText(qint64 stem)
{
  return QStringLiteral("%1").arg(stem % 100000000, 8, 10, QLatin1Char('0'));
}

QString GetAgrStem(const QString &folder)
{
  return GetAgrStem(folder, std::chrono::duration_cast<std::chrono::milliseconds>(
                                std::chrono::steady_clock::now().time_since_epoch())
                                .count());
}

QString GetAgrStem(const QString &folder, qint64 tickMs)
{
  qint64 stem = tickMs % 100000000;
  const QDir dir(folder);
  for (int tries = 0; tries < 100000000; ++tries) {
    const QString s = AgrStemText(stem);
    if (dir.entryList({s + QStringLiteral(".AG*")}, QDir::Files | QDir::Hidden).isEmpty())
      return s;
    stem = (stem + 1) % 100000000;
  }
  return AgrStemText(stem);
}

QString GetUniqueName(const ReadoutContext &ctx)
{
  const QString folder = common::withTrailingSlash(common::fromWinPath(ctx.gre_Settings.mst_ArcFilePath));
  return folder + GetAgrStem(folder) + QStringLiteral(".AGR");
}

QString RDTRenameFile(ReadoutContext &ctx, const QString &fileName)
{
  const QString message = FinishTildeFile(fileName);
  if (!message.isEmpty())
    Write2Log(ctx, ctx.gst_LogFile, kLogMessage, message);
  return message;
}

QString FinishTildeFile(const QString &fileName)
{
  const QFileInfo fi(fileName);
  const QString base = fi.fileName();
  const qsizetype tilde = base.indexOf(QLatin1Char('~'));
  if (tilde < 0)
    return {};
  QString newBase = base;
  newBase.remove(tilde, 1);
  const QString prefix = fileName.left(fileName.size() - base.size());
  const QString newName = prefix + newBase;
  const bool ok = common::RenameFileNoReplace(fileName, newName);
  const QString message = (ok ? QStringLiteral("Файл архива %1 переименован в %2")
                              : QStringLiteral("Файл архива %1 не переименован в %2"))
                              .arg(fileName, newName);
  return message;
}

QString SRVRenameFile(ReadoutContext &ctx, const QString &fileName)
{
  return RDTRenameFile(ctx, fileName);
}

namespace {

// End of an RDT file's whole sections: the head and each section after it sealed by "\r\n#(<crc>)" whose
// CRC-32 (of the section less its opening CR LF, the head's from its first byte, and less its closing CR LF)
// checks; `whole` gets their count, the head included.
qsizetype rdtWholeEnd(const QByteArray &bytes, int &whole)
{
  whole = 0;
  qsizetype start = 0;
  for (qsizetype at = bytes.indexOf("\r\n#("); at >= 0; at = bytes.indexOf("\r\n#(", start)) {
    const qsizetype close = bytes.indexOf(')', at + 4);
    if (close < 0)
      break;
    bool ok = false;
    const quint32 written = bytes.mid(at + 4, close - at - 4).toUInt(&ok);
    const qsizetype from = start + (whole == 0 ? 0 : 2);
    if (!ok || at < from || common::CalcMemoryStreamCRC32(QByteArrayView(bytes).sliced(from, at - from)) != written)
      break;
    ++whole;
    start = close + 1;
  }
  return start;
}

// End of an AGR file's whole rows: the head runs to its column types line ("O" after the units line "E"),
// each row after it ends with CR LF; `whole` gets the rows, plus one for a whole head.
qsizetype agrWholeEnd(const QByteArray &bytes, int &whole)
{
  whole = 0;
  qsizetype start = 0;
  bool head = true;
  QByteArray previous;
  for (qsizetype end = bytes.indexOf("\r\n"); end >= 0; end = bytes.indexOf("\r\n", start)) {
    const QByteArray line = bytes.mid(start, end - start);
    start = end + 2;
    if (!head) {
      whole += line.isEmpty() ? 0 : 1;
    } else if ((line == "O" || line.startsWith("O\t")) && (previous == "E" || previous.startsWith("E\t"))) {
      head = false;
      whole = 1;
    }
    previous = line;
  }
  return head ? 0 : start;
}

// The title of the section a cut begins in ("[Archive3]", "[Device data]" after its group line); empty when the
// cut leaves no whole title.
QByteArray cutSectionTitle(const QByteArray &cut)
{
  for (const QByteArray &line : cut.split('\n')) {
    const QByteArray text = line.trimmed();
    if (text.startsWith('[') && text.endsWith(']') && line.endsWith('\r'))
      return text;
  }
  return {};
}

// The section a finished RDT file closes with: what of it was cut, as "<bytes cut>;<title>" (no title when the
// cut left none whole; "0;" when the job stopped between two sections), sealed by its CRC-32 as every section.
QByteArray rdtCutOffSection(const QByteArray &cut)
{
  const QByteArray title = cutSectionTitle(cut);
  const QByteArray covered = QByteArray(common::kRdtCutOffTitle) + "\r\n" + QByteArray::number(cut.size()) + ';' + title;
  return "\r\n" + covered + "\r\n#(" + QByteArray::number(common::CalcMemoryStreamCRC32(covered)) + ')';
}

QString unfinishedText(const QString &what, const QString &fileName, const QString &readerName)
{
  const QString file = readerName.isEmpty() ? fileName : fileName + QStringLiteral(" считывателя ") + readerName;
  return QStringLiteral("Незавершённый файл архива %1 %2").arg(file, what);
}

}  // namespace

void FinishUnfinishedFile(const QString &fileName, const QString &readerName, QStringList &finishing,
                          QString &renamed)
{
  renamed.clear();
  const QString base = QFileInfo(fileName).fileName();
  const bool rdt = base.contains(QLatin1String("rdt"), Qt::CaseInsensitive);
  const bool agr = !rdt && base.contains(QLatin1String("agr"), Qt::CaseInsensitive);
  if (base.contains(QLatin1Char('~')) && (rdt || agr)) {
    // Only a regular file is finished (a link to one is followed): a device or a pipe has no end to read to.
    if (!QFileInfo(fileName).isFile()) {
      finishing << unfinishedText(QStringLiteral("не закончен: это не обычный файл."), fileName, readerName);
      return;
    }
    QFile f(fileName);
    if (!f.open(QIODevice::ReadWrite)) {
      finishing << unfinishedText(QStringLiteral("не открыт: ") + f.errorString(), fileName, readerName);
      return;
    }
    int whole = 0;
    const qint64 bound = rdt ? common::kMaxRdtFileBytes : common::kMaxAgrFileBytes;
    QByteArray bytes;
    try {
      bytes = common::ReadInputFile(fileName, 0, bound);
    } catch (const common::FileTooLargeError &) {
      finishing << unfinishedText(QStringLiteral("не закончен: в нём больше %1 байт.").arg(bound), fileName, readerName);
      return;
    } catch (const common::FileOpenError &e) {
      finishing << unfinishedText(QStringLiteral("не открыт: ") + QString::fromUtf8(e.what()), fileName, readerName);
      return;
    }
    // A file that got its CRC tail was written to its end (its job stopped before the rename): it is whole.
    const qsizetype tail = CrcTailAt(bytes);
    qsizetype end = rdt ? rdtWholeEnd(bytes, whole) : agrWholeEnd(bytes, whole);
    const bool complete = tail >= 0 && (!rdt || end == tail);
    if (complete)
      end = bytes.size();
    const QString none = rdt ? QStringLiteral("разделов") : QStringLiteral("строк");
    const QString kept = rdt ? QStringLiteral("разделами") : QStringLiteral("строками");
    if (whole < 2) {
      f.close();
      finishing << unfinishedText(QFile::remove(fileName)
                                      ? QStringLiteral("удалён: в нём нет целых %1 с данными.").arg(none)
                                      : QStringLiteral("не удалён."),
                                  fileName, readerName);
      return;
    }
    // What the job did not write is told in the file itself, so that its processing says what is missing: an RDT
    // file closes with a section of what was cut, an AGR file with a head line after its rows.
    QByteArray mark;
    if (!complete) {
      const QByteArray cut = bytes.mid(end);
      mark = rdt ? rdtCutOffSection(cut) : "\r\n" + QByteArray(common::kAgrCutOffKey) + '=' + QByteArray::number(cut.size()) + "\r\n";
    }
    const bool cut = (end == bytes.size() || f.resize(end)) && (mark.isEmpty() || (f.seek(end) && f.write(mark) == mark.size() && f.flush()));
    f.close();
    if (!cut || (rdt && CRC16Files(fileName, true, Qt::CaseInsensitive, true).isEmpty())) {
      finishing << unfinishedText(QStringLiteral("не закончен."), fileName, readerName);
      return;
    }
    finishing << unfinishedText(QStringLiteral("закончен целыми %1: %2.").arg(kept).arg(whole - 1), fileName,
                                readerName);
  }
  renamed = FinishTildeFile(fileName);
}

void RenameFileArc(ReadoutContext &ctx, const QString &folder, const QString &mask, int minutes, QString &message,
                   const QString &)
{
  message.clear();
  const QDir dir(folder);
  const QDateTime limit = ctx.now().addSecs(-qint64(minutes) * 60);
  const QFileInfoList entries = dir.entryInfoList({mask}, QDir::Files | QDir::Hidden | QDir::System);
  QStringList messages;
  for (const QFileInfo &fi : entries) {
    const QDateTime t = GetFileDateTime(fi.absoluteFilePath());
    if (t.isValid() && t >= limit)
      continue;
    if (isReadoutFileLocked(fi.absoluteFilePath()))
      continue;  // a writer is still at it
    QStringList finished;
    QString renamed;
    FinishUnfinishedFile(dir.filePath(fi.fileName()), QString(), finished, renamed);
    if (!renamed.isEmpty())
      finished << renamed;
    for (const QString &m : std::as_const(finished))
      Write2Log(ctx, ctx.gst_LogFile, kLogMessage, m);
    messages << finished;
  }
  message = messages.join(QStringLiteral("\r\n"));
}

QDateTime GetFileDateTime(const QString &fileName)
{
  const QFileInfo fi(fileName);
  return fi.exists() ? fi.lastModified() : QDateTime();
}

void AddCRCtoEndFile(const ReadoutContext &ctx, const QString &fileName)
{
  // The read-out names its files ".~rdt" and ".~AGR": the kind is told in either case.
  CRC16Files(fileName, ctx.gbo_WriteArcTxt, Qt::CaseInsensitive);
}

TFileInfo::TFileInfo(const QString &fileName) : fFileName(fileName), m_info(fileName)
{
  if (!m_info.exists() && !m_info.isSymLink())
    throw std::system_error(ENOENT, std::generic_category(), fileName.toStdString());
}

bool TFileInfo::GetFileVersion()
{
  m_block = {};
  m_hasBlock = false;
  if (m_info.isDir())
    return false;
  const QList<QByteArray> parts = common::ReadVersionMarker(fFileName).toLatin1().split('.');
  if (parts.size() != 4)
    return false;
  quint32 v[4];
  for (int i = 0; i < 4; ++i)
    v[i] = parts.at(i).toUInt();
  m_block.dwSignature = 0xFEEF04BD;
  m_block.dwStrucVersion = 0x00010000;
  m_block.dwProductVersionMS = m_block.dwFileVersionMS = (v[0] << 16) | v[1];
  m_block.dwProductVersionLS = m_block.dwFileVersionLS = (v[2] << 16) | v[3];
  m_block.dwFileFlagsMask = 0x3F;
  m_block.dwFileType = 1;
  m_hasBlock = true;
  return true;
}

QString TFileInfo::VersionString() const
{
  if (!m_hasBlock)
    return {};
  return QString::asprintf("%u.%u.%u.%u", m_block.dwProductVersionMS >> 16, m_block.dwProductVersionMS & 0xFFFF,
                           m_block.dwProductVersionLS >> 16, m_block.dwProductVersionLS & 0xFFFF);
}

QString TFileInfo::OS() const
{
  if (!m_hasBlock)
    return {};
  switch (m_block.dwFileOS) {
  case 0x10001: return QStringLiteral("MS-DOS or 16 bit Windows");
  case 0x10004: return QStringLiteral("32 bit Windows");
  case 0x20002: return QStringLiteral("16 bit OS/2");
  case 0x30003: return QStringLiteral("32 bit OS/2");
  case 0x40004: return QStringLiteral("Win32 or Windows NT");
  default: return QStringLiteral("Unknown OS");
  }
}

QString TFileInfo::FileType() const
{
  if (!m_hasBlock)
    return {};
  const quint32 sub = m_block.dwFileSubtype;
  switch (m_block.dwFileType) {
  case 1: return QStringLiteral("Application");
  case 2: return QStringLiteral("Dynamic Link Library (DLL)");
  case 3: {
    static const char *const names[] = {"Printer", "Keyboard", "Language", "Display", "Mouse",
                                        "Network", "System",   "Installable", "Sound"};
    return QStringLiteral("Device Driver - ") +
           QString::fromLatin1(sub >= 1 && sub <= 9 ? names[sub - 1] : "Unknown");
  }
  case 4: {
    static const char *const names[] = {"Raster", "Vector", "TrueType"};
    return QStringLiteral("Font File - ") + QString::fromLatin1(sub >= 1 && sub <= 3 ? names[sub - 1] : "Unknown");
  }
  case 5: return QStringLiteral("Virtual Device");
  case 7: return QStringLiteral("Static Link Library");
  default: return QStringLiteral("Unknown File Type");
  }
}

QString TFileInfo::Path() const
{
  return m_info.absolutePath() + QLatin1Char('/');
}

QString TFileInfo::FileName() const
{
  return m_info.fileName();
}

QString TFileInfo::FileExt() const
{
  const QString s = m_info.suffix();
  return s.isEmpty() ? QString() : QLatin1Char('.') + s;
}

QString TFileInfo::name() const
{
  return m_info.completeBaseName();
}

QDateTime TFileInfo::CreationTime() const
{
  const QDateTime b = m_info.birthTime();
  return b.isValid() ? b : m_info.metadataChangeTime();
}

int TFileInfo::Execute() const
{
  if (!m_info.exists())
    throw EReadoutError(QStringLiteral("Указанный файл не найден."));
  if (!platform::openWithDesktop(m_info.absoluteFilePath()))
    throw EReadoutError(QStringLiteral("Не найдено приложение связанной с данным расширением файла."));
  return 33;
}

QString GetApplicationVersion()
{
  const QString self = QCoreApplication::applicationFilePath();
  if (self.isEmpty() || !QFileInfo::exists(self))
    return QStringLiteral("Файл exe не найден");
  return common::SuiteVersionText();
}

QString GetQuorvelAnalizVersion(const QString &programDir)
{
  const QString dir = programDir.isEmpty() ? QCoreApplication::applicationDirPath() : programDir;
  const QString analysis = QDir(dir).filePath(QStringLiteral("Quorvel"));
  if (!QFileInfo::exists(analysis))
    return GetApplicationVersion() + QLatin1Char('?');
  TFileInfo info(analysis);
  info.GetFileVersion();
  return info.VersionString();
}

QString GetApplicationBuildDate()
{
  return QFileInfo(QCoreApplication::applicationFilePath()).lastModified().toString(QStringLiteral("dd.MM.yyyy"));
}

}  // namespace quorvel::readout
