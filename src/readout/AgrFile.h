// AGR read-out file: one archive of one job, converted: the head of the archive definitions, then one
// tab-separated row per record. Written as "<stem>.~AGR" and appended to disk as the read-out goes;
// finished as "<stem>.AGR".
#pragma once

#include <QByteArray>
#include <QString>

#include <memory>

namespace quorvel::platform {
class ReadoutFileLock;
}

namespace quorvel::readout {

struct ReadoutContext;
struct TArchivData;
class TArchivDef;

// Eight-digit stem of the archive folder that no ".AG*" or ".~AG*" file uses.
QString GetAgrFreeStem(const QString &folder);
// Archive folder + free stem + ".~AGR".
QString GetUniqueName_agr(const ReadoutContext &ctx);

class TAgrFile {
public:
  // The file of the archive: mst_Filename of its state (drawn when empty). ctx.gst_FileName follows it.
  TAgrFile(ReadoutContext &ctx, TArchivData &archive);
  TAgrFile(const TAgrFile &) = delete;
  TAgrFile &operator=(const TAgrFile &) = delete;

  // True when the archive already has a file on disk (it is continued without a new head).
  bool Continued() const { return m_continued; }
  const QString &FileName() const;

  // The head (TArchivDef::MakeAGRHead) unless the file is continued.
  void WriteHead(const TArchivDef &def, const QString &deviceNumber);
  // A converted row: the low byte of each character, then CR LF.
  void AppendRow(const QString &row) { AppendRaw(RowBytes(row)); }
  static QByteArray RowBytes(const QString &row);
  // Raw bytes (a multi-block answer as received).
  void AppendRaw(const QByteArray &bytes);

  // Appends the bytes not yet on disk (no file while nothing was written). Throws EReadoutError when
  // the file cannot be written.
  void Save();
  // Archive complete: saves, removes the "~", lists the finished name in ctx.StringlistNameFiles and
  // returns it (empty when no file was written).
  QString Finish();

private:
  ReadoutContext &m_ctx;
  TArchivData &m_archive;
  QByteArray m_pending;
  bool m_continued = false;
  std::shared_ptr<platform::ReadoutFileLock> m_lock;  // held from the first save until the file is finished
};

}  // namespace quorvel::readout
