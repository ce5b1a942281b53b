/*
 * Collects the converted rows of one archive in memory and appends them to its "~" file on each
 * save. The constructor settles the name, taking up the file named in the archive's state if there
 * is one; WriteHead() and the append methods then fill m_pending, which Save() moves to disk.
 * Finish() saves the rest, lets the lock go and hands the file over for its final name.
 */
#include "readout/AgrFile.h"

#include "common/WinPath.h"
#include "readout/ArchivDef.h"
#include "readout/DeviceInfo.h"
#include "readout/RdtFile.h"
#include "readout/ReadoutContext.h"
#include "readout/ReadoutErrors.h"
#include "readout/ReadoutFiles.h"

#include <QDir>
#include <QFile>

namespace quorvel::readout {

namespace {

QString archiveFolder(const ReadoutContext &ctx)
{
  return common::withTrailingSlash(common::fromWinPath(ctx.gre_Settings.mst_ArcFilePath));
}

bool stemTaken(const QDir &dir, const QString &stem)
{
  return !dir.entryList({stem + QStringLiteral(".AG*"), stem + QStringLiteral(".~AG*")}, QDir::Files | QDir::Hidden)
              .isEmpty();
}

}  // namespace

QString GetAgrFreeStem(const QString &folder)
{
  const QDir dir(folder);
  qint64 stem = GetAgrStem(folder).toLongLong();
  // Counts up from the proposed stem and wraps, 99999999 being followed by 00000000, for one full
  // round at most.
  for (qint64 tries = 0; tries < 100000000 && stemTaken(dir, AgrStemText(stem)); ++tries)
    stem = (stem + 1) % 100000000;
  return AgrStemText(stem);
}

QString GetUniqueName_agr(const ReadoutContext &ctx)
{
  const QString folder = archiveFolder(ctx);
  return folder + GetAgrFreeStem(folder) + QStringLiteral(".~AGR");
}

TAgrFile::TAgrFile(ReadoutContext &ctx, TArchivData &archive) : m_ctx(ctx), m_archive(archive)
{
  // A name whose file was never written (the archive failed before its head) starts afresh.
  m_continued = !m_archive.mst_Filename.isEmpty() && QFile::exists(m_archive.mst_Filename);
  if (m_archive.mst_Filename.isEmpty())
    m_archive.mst_Filename = GetUniqueName_agr(ctx);
  m_ctx.gst_FileName = m_archive.mst_Filename;
}

const QString &TAgrFile::FileName() const
{
  return m_archive.mst_Filename;
}

void TAgrFile::WriteHead(const TArchivDef &def, const QString &deviceNumber)
{
  if (m_continued)
    return;
  def.MakeAGRHead(deviceNumber, m_pending);
}

QByteArray TAgrFile::RowBytes(const QString &row)
{
  QByteArray bytes;
  bytes.reserve(row.size() + 2);
  // A character keeps just its low byte: U+00E9 becomes the byte E9.
  for (const QChar c : row)
    bytes += char(c.unicode() & 0xFF);
  return bytes + "\r\n";
}

void TAgrFile::AppendRaw(const QByteArray &bytes)
{
  m_pending += bytes;
}

void TAgrFile::Save()
{
  if (m_pending.isEmpty() && !QFile::exists(FileName()))
    return;  // nothing written yet: no file
  QFile f(FileName());
  if (!f.open(QIODevice::WriteOnly | QIODevice::Append) || f.write(m_pending) != m_pending.size() || !f.flush())
    throw EFileWriteErr(QStringLiteral("Файл %1 не может быть записан").arg(FileName()));
  // Reached when the whole buffer was written and flushed, so the next save appends just newer
  // bytes.
  m_pending.clear();
  if (!m_lock)
    m_lock = std::make_shared<ReadoutFileLock>(FileName());
}

QString TAgrFile::Finish()
{
  Save();
  // Released before the file is renamed, so that it is no longer held at that point.
  m_lock.reset();
  if (!QFile::exists(FileName()))
    return {};
  return FinishReadoutFile(m_ctx, FileName());
}

}  // namespace quorvel::readout
