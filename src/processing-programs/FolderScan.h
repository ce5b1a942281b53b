// The folder walks of the processing programs: which files are read-out files, which of them are ready to be
// processed and which are still being written, and the clean-up of the archive folder.
#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

#include "common/Error.h"

namespace quorvel::processing_programs {

// A folder that a walk was asked to start in does not exist: "Dir argument does not exist!".
class FolderScanError : public common::Error
{
public:
    using Error::Error;
};

// Most ready files one scan collects.
inline constexpr int kScanReadyLimit = 501;

// True for the name of a read-out file (letter case ignored): an extension that is a piece of
// ".AGR|.AGA|.AGE", ".RDT" or ".TXT", or a name without folder and extension that is a piece of
// "TEMPZ|TEMPZA|TEMPZE". An empty extension or name never matches.
bool IsTempFileName(const QString &fileName);

// True when the file can be taken for processing now: a regular file that opens for reading and writing,
// not locked by a writer of the suite and not open anywhere else. Nothing is read or written.
bool IsFileReady(const QString &fileName);
// True while a writer holds the file: the writers' lock, or another open of the file.
bool IsFileBusy(const QString &fileName);

// Sorts the read-out files of the folder (and of its subfolders when `recursive`) into `ready` and `busy`,
// full names, in the order the file system lists them; hidden entries are taken, symbolic links to folders are
// not followed (such a link, and a subfolder of a non-recursive scan, is tested like a file). A name the ready
// list already holds (letter case ignored) is skipped. The lists are not cleared. The scan stops once `ready`
// holds kScanReadyLimit names. Throws FolderScanError when the folder does not exist.
void ScanTempFileFolder(const QString &folder, bool recursive, QStringList &ready, QStringList &busy);

// Adds the full name of every entry of the folder; with `recursive` subfolders are descended into (not
// listed) and links to folders are listed like files. Throws FolderScanError when the folder does not exist.
void ListFolderFiles(const QString &folder, bool recursive, QStringList &list);

// Last-write time, local time, of the first entry that the file name or mask ("*", "?") finds; the zero file
// time (01.01.1601 UTC) in local time when nothing matches.
QDateTime GetFileTimeStamp(const QString &fileNameOrMask);

// Clears what scans left in a folder tree. Subfolders (not links to them) are cleaned recursively with
// `removeFolder` set; with `deleteFiles` and `filesToo` a read-out file that is busy or has become ready (the
// next pass processes it) counts as a failed deletion; of the others only those that carry the name of a
// processed file are deleted. A read-out file not processed yet that cannot be taken (one that cannot be
// opened for writing, say) is never deleted: it stays, and its name goes to `left` when given. With `stopOnFailure` the first failure
// ends the walk. At the end a successful walk removes the folder itself when `removeFolder` is set. False for
// a missing folder or any failure.
bool ClearTempFilesFolder(const QString &folder, bool deleteFiles, bool stopOnFailure, bool filesToo,
                          bool removeFolder, QStringList *left = nullptr);

}  // namespace quorvel::processing_programs
