// Housekeeping of the communication manager: old log files deleted, read-out files left under their
// temporary "~" name finished.
#pragma once

#include "acquisition/protocol/StructuredLog.h"

#include <QDateTime>
#include <QString>

namespace quorvel::acquisition {

// The file's modification time; the empty date when it does not exist.
QDateTime GetFileDateTime(const QString &fileName);

// Deletes the files of the folder matching the mask that are dated before now - days x 24 h; `threshold`
// gets that moment as "dd.mm.yyyy hh:nn:ss". Failed deletions are ignored.
void DeleteFilesOlderThan(const QString &folder, const QString &mask, int days, QString &threshold,
                          const QDateTime &now = QDateTime::currentDateTime());

// Finishes (readout::FinishUnfinishedFile) the files of the folder matching the mask that are dated before
// now - minutes x 60 s and that no writer holds locked: what was cut or removed is logged, the rename under
// the debug switch. The prefix is not used: "~" is removed.
void RenameFileArc(const QString &folder, const QString &mask, int minutes, const QString &prefix,
                   const TStructuredLog &log, bool debugLog, const QDateTime &now = QDateTime::currentDateTime());

// Removes the first "~" of the file name (never of its folder) by a rename that never replaces an existing
// file; the outcome ("Файл архива %s переименован в %s" or "... не переименован в ...") is written to the
// structured log under the debug switch and returned; empty for a name without "~".
QString SRVRenameFile(const QString &fileName, const TStructuredLog &log, bool debugLog);

// Finishes the unfinished read-out files ("*_<device>.~rdt") that a reader ended by force left in the
// archive folder: each keeps its whole sections (those sealed by a trailer whose CRC checks) after the head,
// gets its CRC tail and loses its "~"; a file with no whole section besides the head is removed. Files a
// writer still holds locked are left (`heldByWriter` tells whether there were any). Each outcome is logged
// (always) and the messages are returned.
QStringList FinishReaderFiles(const QString &folder, const QString &deviceNumber, const QString &readerName,
                              const TStructuredLog &log, bool *heldByWriter = nullptr);

}  // namespace quorvel::acquisition
