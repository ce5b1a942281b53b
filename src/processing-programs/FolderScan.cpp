/*
 * Finds, lists and clears read-out files in a folder tree for the automatic processing. Paths may
 * come in Windows form and are converted before use. The scan sorts files recognised by name into
 * ready and busy ones, while the clean-up deletes only those already marked as processed and
 * removes emptied subfolders. Both walk folders through forEachEntry and never descend into links.
 * A missing folder makes the scan and the listing throw, whereas the clean-up just returns false.
 */
#include "processing-programs/FolderScan.h"

#include "common/WinPath.h"
#include "platform/FileLocks.h"
#include "processing/ProcessedFileNames.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <functional>

namespace quorvel::processing_programs {

namespace {

// Hidden and system entries are included because they too keep a folder from being removed.
// Without NoDotAndDotDot the recursion would walk into the folder itself and its parent.
constexpr QDir::Filters kAllEntries = QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot;

// Asks whether `part` occurs inside `listed`, not the reverse: ".agr" and also ".ag" are pieces of
// ".AGR|.AGA|.AGE", while "TEMPZ1" is no piece of the TEMPZ list. An empty part is refused because
// every string contains it.
bool isPieceOf(const QString &part, const QString &listed)
{
    return !part.isEmpty() && listed.contains(part, Qt::CaseInsensitive);
}

// A real folder: links to folders are entries like files.
bool isSubfolder(const QFileInfo &entry)
{
    return entry.isDir() && !entry.isSymLink();
}

QString existingFolder(const QString &folder)
{
    const QString path = common::fromWinPath(folder);
    if (path.isEmpty() || !QFileInfo(path).isDir())
        throw FolderScanError(QStringLiteral("Dir argument does not exist!"));
    return path;
}

// Walks the folder's entries in the file system's order; `visit` returns false to stop this folder.
void forEachEntry(const QString &folder, const std::function<bool(const QFileInfo &)> &visit)
{
    QDirIterator it(folder, kAllEntries);
    while (it.hasNext()) {
        it.next();
        if (!visit(it.fileInfo()))
            return;
    }
}

// The limit counts ready files over the whole tree, since the recursion shares one list: when a
// subfolder fills it, the parent stops after that entry too. Busy files do not count towards it.
void scan(const QString &folder, bool recursive, QStringList &ready, QStringList &busy)
{
    forEachEntry(folder, [&](const QFileInfo &entry) {
        const QString name = entry.absoluteFilePath();
        if (recursive && isSubfolder(entry)) {
            scan(name, recursive, ready, busy);
        } else if (IsTempFileName(name) && !ready.contains(name, Qt::CaseInsensitive)) {
            // Whatever is not ready is reported as busy, without a separate IsFileBusy test.
            if (IsFileReady(name))
                ready << name;
            else
                busy << name;
        }
        return ready.size() < kScanReadyLimit;
    });
}

// Without `recursive` a subfolder is listed as an entry itself; with it, only its contents appear.
void list(const QString &folder, bool recursive, QStringList &out)
{
    forEachEntry(folder, [&](const QFileInfo &entry) {
        if (recursive && isSubfolder(entry))
            list(entry.absoluteFilePath(), recursive, out);
        else
            out << entry.absoluteFilePath();
        return true;
    });
}

}  // namespace

// The extension starts at the last dot, so "a.b.txt" is judged by ".txt". A name without a dot is
// all base: "TEMPZA" matches.
bool IsTempFileName(const QString &fileName)
{
    const QFileInfo info(common::fromWinPath(fileName));
    const QString name = info.fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString extension = dot >= 0 ? name.mid(dot) : QString();
    const QString base = dot >= 0 ? name.left(dot) : name;
    return isPieceOf(extension, QStringLiteral(".AGR|.AGA|.AGE")) || isPieceOf(base, QStringLiteral("TEMPZ|TEMPZA|TEMPZE"))
           || isPieceOf(extension, QStringLiteral(".RDT")) || isPieceOf(extension, QStringLiteral(".TXT"));
}

bool IsFileReady(const QString &fileName)
{
    return platform::isFileReadyForUse(common::fromWinPath(fileName));
}

// Not the opposite of IsFileReady: the clean-up asks both, and only a file that is neither can be
// deleted.
bool IsFileBusy(const QString &fileName)
{
    return platform::isFileBusy(common::fromWinPath(fileName));
}

void ScanTempFileFolder(const QString &folder, bool recursive, QStringList &ready, QStringList &busy)
{
    scan(existingFolder(folder), recursive, ready, busy);
}

void ListFolderFiles(const QString &folder, bool recursive, QStringList &list)
{
    // The namespace is spelled out because the parameter `list` hides the function of that name.
    processing_programs::list(existingFolder(folder), recursive, list);
}

// Gives the time of the first match in directory order, not of the newest one.
QDateTime GetFileTimeStamp(const QString &fileNameOrMask)
{
    const QFileInfo pattern(common::fromWinPath(fileNameOrMask));
    // Only "*" and "?" are wildcards; every other character stands for itself.
    QString expression = QRegularExpression::escape(pattern.fileName());
    // The escaping has put a backslash before each wildcard, so "*.rdt" arrives as "\*\.rdt" and
    // becomes ".*\.rdt".
    expression.replace(QStringLiteral("\\*"), QStringLiteral(".*")).replace(QStringLiteral("\\?"), QStringLiteral("."));
    const QRegularExpression match(QRegularExpression::anchoredPattern(expression),
                                   QRegularExpression::CaseInsensitiveOption);
    QDirIterator it(pattern.absolutePath(), kAllEntries);
    while (it.hasNext()) {
        it.next();
        if (match.match(it.fileName()).hasMatch())
            return it.fileInfo().lastModified().toLocalTime();
    }
    // No match gives a valid, very old date instead of an invalid QDateTime.
    return QDateTime(QDate(1601, 1, 1), QTime(0, 0), Qt::UTC).toLocalTime();
}

// Files are deleted only with both `deleteFiles` and `filesToo`; empty subfolders are removed even
// without them. Temporary files that are idle but not marked as processed go to `left`, when
// given, and stay on disk.
bool ClearTempFilesFolder(const QString &folder, bool deleteFiles, bool stopOnFailure, bool filesToo,
                          bool removeFolder, QStringList *left)
{
    const QString path = common::fromWinPath(folder);
    if (path.isEmpty() || !QFileInfo(path).isDir())
        return false;
    bool result = true;
    forEachEntry(path, [&](const QFileInfo &entry) {
        const QString name = entry.absoluteFilePath();
        if (isSubfolder(entry)) {
            // Entries can be removed from a folder only with write and search permission on it, so
            // the owner gets both first.
            if (deleteFiles)
                QFile::setPermissions(name, QFile::permissions(name) | QFile::WriteOwner | QFile::ExeOwner);
            // removeFolder is true for every nested folder, whatever the caller chose for the top
            // one.
            result = ClearTempFilesFolder(name, deleteFiles, stopOnFailure, filesToo, true, left);
        } else if (deleteFiles && filesToo && IsTempFileName(name)) {
            // A file still being written, or completed since the scan, is left for the next pass; only a file
            // the processing has renamed is known to be done with.
            if (IsFileBusy(name) || IsFileReady(name))
                result = false;
            else if (processing::IsProcessedFileName(name))
                result = QFile::remove(name);
            else if (left)
                *left << name;
        }
        return result || !stopOnFailure;
    });
    if (result && removeFolder)
        result = QDir().rmdir(path);
    return result;
}

}  // namespace quorvel::processing_programs
