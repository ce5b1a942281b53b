/*
 * Removes aged files and finishes read-out files still under a temporary "~" name, one folder at a
 * time. The age-driven functions turn a period into a limit moment and compare each matching
 * file's modification time with it. Rewriting and renaming are left to the readout functions; the
 * code here picks the files, passes over locked ones in the two batch finishers and sends the
 * resulting messages to the log.
 */
#include "acquisition/manager/LogDelete.h"

#include "common/DateWindows.h"
#include "common/WinPath.h"
#include "readout/RdtFile.h"
#include "readout/ReadoutFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace quorvel::acquisition {

namespace {

QFileInfoList matching(const QString &folder, const QString &mask)
{
  // The list is complete before a caller starts its loop, so files may be renamed or removed
  // during it.
  QDir dir(common::fromWinPath(folder));
  dir.setNameFilters({mask});
  return dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name | QDir::IgnoreCase);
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
  // The underscore before the digits keeps longer numbers out: "*_123.~rdt" does not match a file
  // ending in "_0123.~rdt".
  for (const QFileInfo &fi : matching(folder, QStringLiteral("*_") + digits + QStringLiteral(".~rdt"))) {
    const QString file = fi.absoluteFilePath();
    if (readout::isReadoutFileLocked(file)) {
      if (heldByWriter)
        *heldByWriter = true;
      continue;
    }
    QString renamed;
    readout::FinishUnfinishedFile(file, readerName, messages, renamed);
    if (!renamed.isEmpty())
      messages << renamed;
  }
  for (const QString &m : std::as_const(messages))
    log.WriteLineStructuredLogAndMemoGlobal(m, true);
  return messages;
}

QDateTime GetFileDateTime(const QString &fileName)
{
  const QDateTime t = readout::GetFileDateTime(fileName);
  // Callers compare the result with a limit without testing it, so a missing file must not yield
  // an invalid date.
  return t.isValid() ? t : common::GetEmptyDate();
}

void DeleteFilesOlderThan(const QString &folder, const QString &mask, int days, QString &threshold,
                          const QDateTime &now)
{
  // The cast makes the product 64-bit; in a 32-bit int it would overflow from 24856 days on. 30
  // days give 2592000 seconds.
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
    // A file dated exactly at the limit is left for a later run. The lock is tested only for files
    // that are old enough.
    if (limit <= GetFileDateTime(file) || readout::isReadoutFileLocked(file))
      continue;
    // What was cut or removed is always logged, the rename under the debug switch.
    QStringList finishing;
    QString renamed;
    readout::FinishUnfinishedFile(file, QString(), finishing, renamed);
    for (const QString &m : std::as_const(finishing))
      log.WriteLineStructuredLogAndMemoGlobal(m, true);
    if (!renamed.isEmpty())
      log.WriteLineStructuredLog(renamed, debugLog);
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
