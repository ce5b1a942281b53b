#include "readout/ReadoutFiles.h"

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
    const QString m = SRVRenameFile(ctx, dir.filePath(fi.fileName()));
    if (!m.isEmpty())
      messages << m;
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
