#include "acquisition/manager/LogDelete.h"

#include "common/CheckSums.h"
#include "common/DateWindows.h"
#include "common/WinPath.h"
#include "readout/CheckSums.h"
#include "readout/RdtFile.h"
#include "readout/ReadoutFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace quorvel::acquisition {

namespace {

QFileInfoList matching(const QString &folder, const QString &mask)
{
  QDir dir(common::fromWinPath(folder));
  dir.setNameFilters({mask});
  return dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name | QDir::IgnoreCase);
}

// Bytes of the file's whole sections: the head and each section after it sealed by "\r\n#(<crc>)" whose CRC-32
// (of the section less its opening CR LF, the head's from its first byte, and less its closing CR LF) checks;
// `sections` gets their count, the head included.
qsizetype wholeSectionsEnd(const QByteArray &bytes, int &sections)
{
  sections = 0;
  qsizetype start = 0;
  for (qsizetype at = bytes.indexOf("\r\n#("); at >= 0; at = bytes.indexOf("\r\n#(", start)) {
    const qsizetype close = bytes.indexOf(')', at + 4);
    if (close < 0)
      break;
    bool ok = false;
    const quint32 written = bytes.mid(at + 4, close - at - 4).toUInt(&ok);
    const qsizetype from = start + (sections == 0 ? 0 : 2);
    if (!ok || at < from || common::CalcMemoryStreamCRC32(QByteArrayView(bytes).sliced(from, at - from)) != written)
      break;
    ++sections;
    start = close + 1;
  }
  return start;
}

}  // namespace

QStringList FinishReaderFiles(const QString &folder, const QString &deviceNumber, const QString &readerName,
                              const TStructuredLog &log, bool *heldByWriter)
{
  QStringList messages;
  if (heldByWriter)
    *heldByWriter = false;
  const QString digits = readout::DeviceNumberForFileName(deviceNumber);
  if (folder.isEmpty() || deviceNumber.trimmed().isEmpty())
    return messages;
  for (const QFileInfo &fi : matching(folder, QStringLiteral("*_") + digits + QStringLiteral(".~rdt"))) {
    const QString file = fi.absoluteFilePath();
    if (readout::isReadoutFileLocked(file)) {
      if (heldByWriter)
        *heldByWriter = true;
      continue;
    }
    QFile f(file);
    if (!f.open(QIODevice::ReadWrite)) {
      messages << QStringLiteral("Незавершённый файл архива %1 считывателя %2 не открыт: %3")
                      .arg(file, readerName, f.errorString());
      continue;
    }
    int sections = 0;
    const qsizetype end = wholeSectionsEnd(f.readAll(), sections);
    if (sections < 2) {
      f.close();
      const bool removed = QFile::remove(file);
      messages << (removed ? QStringLiteral("Незавершённый файл архива %1 считывателя %2 удалён: в нём нет целых "
                                            "разделов с данными.")
                           : QStringLiteral("Незавершённый файл архива %1 считывателя %2 не удалён."))
                      .arg(file, readerName);
      continue;
    }
    const bool cut = f.resize(end);
    f.close();
    if (!cut || readout::CRC16Files(file, true, Qt::CaseInsensitive, true).isEmpty()) {
      messages << QStringLiteral("Незавершённый файл архива %1 считывателя %2 не закончен.").arg(file, readerName);
      continue;
    }
    messages << QStringLiteral("Незавершённый файл архива %1 считывателя %2 закончен целыми разделами: %3.")
                    .arg(file, readerName)
                    .arg(sections - 1);
    messages << readout::FinishTildeFile(file);
  }
  for (const QString &m : std::as_const(messages))
    log.WriteLineStructuredLogAndMemoGlobal(m, true);
  return messages;
}

QDateTime GetFileDateTime(const QString &fileName)
{
  const QDateTime t = readout::GetFileDateTime(fileName);
  return t.isValid() ? t : common::GetEmptyDate();
}

void DeleteFilesOlderThan(const QString &folder, const QString &mask, int days, QString &threshold,
                          const QDateTime &now)
{
  const QDateTime limit = now.addSecs(-qint64(days) * 24 * 3600);
  threshold = limit.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss"));
  for (const QFileInfo &fi : matching(folder, mask))
    if (limit > GetFileDateTime(fi.absoluteFilePath()))
      QFile::remove(fi.absoluteFilePath());
}

void RenameFileArc(const QString &folder, const QString &mask, int minutes, const QString &,
                   const TStructuredLog &log, bool debugLog, const QDateTime &now)
{
  const QDateTime limit = now.addSecs(-qint64(minutes) * 60);
  for (const QFileInfo &fi : matching(folder, mask)) {
    const QString file = fi.absoluteFilePath();
    if (limit > GetFileDateTime(file) && !readout::isReadoutFileLocked(file))
      SRVRenameFile(file, log, debugLog);
  }
}

QString SRVRenameFile(const QString &fileName, const TStructuredLog &log, bool debugLog)
{
  const QString message = readout::FinishTildeFile(fileName);
  if (!message.isEmpty())
    log.WriteLineStructuredLog(message, debugLog);
  return message;
}

}  // namespace quorvel::acquisition
