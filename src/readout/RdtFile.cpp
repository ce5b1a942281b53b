/*
 * Builds the read-out file in memory and moves it to disk in steps. Appended bytes collect in
 * m_pending while the CRC of the current section runs along; CloseSection adds the trailer, Save
 * writes the pending bytes behind the m_saved ones on disk, and Finish seals, saves, adds the tail
 * and renames. Until that tail is added, m_size equals m_saved plus the pending bytes. The file
 * name lives in the context, so it must stay unchanged between the first Save and Finish.
 */
#include "readout/RdtFile.h"

#include "common/WinPath.h"
#include "readout/CheckSums.h"
#include "readout/ReadoutContext.h"
#include "readout/ReadoutErrors.h"
#include "readout/ReadoutFiles.h"

#include <QFile>
#include <QFileInfo>

namespace quorvel::readout {

namespace {

const QByteArray kCrLf("\r\n");
const QString kDeviceParam = QStringLiteral("[Device Param]");

}  // namespace

QString DeviceNumberForFileName(const QString &deviceNumber)
{
  QString digits;
  for (const QChar c : deviceNumber)
    if (c >= u'0' && c <= u'9')
      digits += c;
  // "A-12/7" gives "127"; a number without digits gives "0", so the file name keeps a device part.
  return digits.isEmpty() ? QStringLiteral("0") : digits;
}

QString GetUniqueName_txt(const QString &folder, const QString &deviceNumber, const QDateTime &now)
{
  const QString dir = common::withTrailingSlash(common::fromWinPath(folder));
  const QString device = DeviceNumberForFileName(deviceNumber);
  QDateTime t = now;
  for (;;) {
    const QString stem = dir + t.toString(QStringLiteral("yyMMdd_hhmmsszzz")) + u'_' + device;
    if (!QFileInfo::exists(stem + QStringLiteral(".~rdt")) && !QFileInfo::exists(stem + QStringLiteral(".rdt")))
      return stem + QStringLiteral(".~rdt");
    t = t.addMSecs(1);
  }
}

QString FinishReadoutFile(ReadoutContext &ctx, const QString &fileName)
{
  if (ctx.crcTailBeforeFinish)
    CRC16Files(fileName, ctx.gbo_WriteArcTxt, Qt::CaseInsensitive, true);
  RDTRenameFile(ctx, fileName);
  QString done = fileName;
  // The search starts behind the last slash, so a "~" in a folder name such as "PROGRA~1" stays.
  const qsizetype tilde = done.indexOf(u'~', done.lastIndexOf(u'/') + 1);
  if (tilde >= 0)
    done.remove(tilde, 1);
  // The name is listed only if the rename really took place; it is returned either way.
  if (done != fileName && QFileInfo::exists(done) && !QFileInfo::exists(fileName))
    ctx.StringlistNameFiles << done;
  return done;
}

TRdtFile::TRdtFile(ReadoutContext &ctx) : m_ctx(ctx)
{
  // Needed because the CRC register must start at 0xFFFFFFFF, not at the member's default 0.
  resetSection();
}

const QString &TRdtFile::DrawName()
{
  if (m_ctx.gst_FileName_txt.isEmpty())
    m_ctx.gst_FileName_txt =
        GetUniqueName_txt(m_ctx.gre_Settings.mst_ArcFilePath, m_ctx.gst_DeviceNo, m_ctx.now());
  return m_ctx.gst_FileName_txt;
}

const QString &TRdtFile::FileName() const
{
  return m_ctx.gst_FileName_txt;
}

void TRdtFile::TxtFileMakeHead(const QString &release, const QString &version)
{
  AppendText(QStringLiteral("[Application] \r\nQuorvelRelease=%1\r\nApplVersion=%2").arg(release, version));
  Append(kCrLf);
  CloseSection();
}

void TRdtFile::Append(const QByteArray &bytes)
{
  // Covered: the section's bytes after its opening CR LF (none for the head), less the last two.
  const qint64 skip = m_sectionCount != 0 ? 2 : 0;
  // The opening CR LF may arrive split: a first Append of one byte skips that byte (from = 1), the
  // next skips one more.
  const qint64 from = qBound<qint64>(0, skip - m_sectionSize, bytes.size());
  m_sectionTail += QByteArrayView(bytes).sliced(from);
  // Ten bytes opening a later section leave eight in the tail: six go into the CRC, two wait,
  // since only CloseSection knows whether they end the section.
  if (m_sectionTail.size() > 2) {
    const qsizetype covered = m_sectionTail.size() - 2;
    m_sectionCrc = common::CalcCRC32(m_sectionTail.constData(), covered, m_sectionCrc);
    m_sectionTail.remove(0, covered);
  }
  m_sectionSize += bytes.size();
  m_pending += bytes;
  m_size += bytes.size();
}

void TRdtFile::resetSection()
{
  m_sectionSize = 0;
  m_sectionCrc = 0xFFFFFFFFu;
  m_sectionTail.clear();
  m_paramOpen = false;
  m_paramWaiting = false;
}

void TRdtFile::BeginSection(const QString &title, const QString &groupLine)
{
  if (m_paramWaiting)
    CloseSection();
  QString text = QStringLiteral("\r\n");
  if (!groupLine.isEmpty())
    text += groupLine + QStringLiteral("\r\n");
  AppendText(text + title + QStringLiteral("\r\n"));
}

quint32 TRdtFile::CloseSection()
{
  const qint64 skip = m_sectionCount != 0 ? 2 : 0;
  const quint32 crc = m_sectionSize - skip - 2 > 0 ? ~m_sectionCrc : 0;
  ++m_sectionCount;
  const QByteArray trailer = "#(" + QByteArray::number(crc) + ")";
  // The trailer bypasses Append, so it counts neither in its own section nor in the next one.
  m_pending += trailer;
  m_size += trailer.size();
  resetSection();
  return crc;
}

void TRdtFile::DiscardSection()
{
  const qint64 n = m_sectionSize;
  if (n == 0)
    return;
  if (m_pending.size() >= n) {
    m_pending.chop(qsizetype(n));
  } else {
    // With 500 bytes in the section and 120 still pending, 380 are cut off the file.
    const qint64 onDisk = n - m_pending.size();
    m_pending.clear();
    m_saved -= onDisk;
    QFile f(FileName());
    if (!f.resize(m_saved))
      throw EFileWriteErr(QStringLiteral("Файл %1 не может быть записан").arg(FileName()));
  }
  m_size -= n;
  resetSection();
}

void TRdtFile::BeginParamSection(const QString &channel)
{
  if (channel == QLatin1String("2") && m_paramOpen) {
    m_paramWaiting = false;  // the second flow continues the open section
    return;
  }
  BeginSection(kDeviceParam);
  m_paramOpen = true;
}

void TRdtFile::CloseParamSection(const QString &channel, bool twoChannels)
{
  if (!m_paramOpen)
    return;
  if (twoChannels && channel == QLatin1String("1")) {
    m_paramWaiting = true;
    return;
  }
  CloseSection();
}

void TRdtFile::Save()
{
  if (m_pending.isEmpty() && m_saved > 0)
    return;
  DrawName();
  QFile f(FileName());
  // The file must be exactly as long as what was saved; this also stops a retry after a partial
  // write from storing bytes twice.
  if (!f.open(QIODevice::WriteOnly | QIODevice::Append) || f.size() != m_saved ||
      f.write(m_pending) != m_pending.size() || !f.flush())
    throw EFileWriteErr(QStringLiteral("Файл %1 не может быть записан").arg(FileName()));
  m_saved += m_pending.size();
  m_pending.clear();
  if (!m_lock)
    m_lock = std::make_shared<ReadoutFileLock>(FileName());
}

QString TRdtFile::Finish()
{
  if (m_finished)
    return m_done;
  if (m_size == 0)
    return {};
  if (m_sectionSize != 0 || m_paramWaiting)
    CloseSection();
  Save();
  const QString name = FileName();
  if (AppendCrcTail(name).isEmpty())
    throw EFileWriteErr(QStringLiteral("Файл %1 не может быть записан").arg(name));
  m_lock.reset();
  m_done = FinishReadoutFile(m_ctx, name);
  m_finished = true;
  // Clearing the name lets the next file draw its own; m_done still answers repeated calls.
  m_ctx.gst_FileName_txt.clear();
  return m_done;
}

}  // namespace quorvel::readout
