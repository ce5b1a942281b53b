/*
 * Tells raw read-out files by their names and works out the names they get after processing. The
 * tests turn the path into the local form and ignore letter case; GetNewTMPFileName relies on them
 * to pick the part that carries the state, the stem of a TEMPZ file or the extension of an AGR
 * file. EnsureUniqueFileName looks on the disk for a free name; nothing here creates or renames a
 * file.
 */
#include "processing/ProcessedFileNames.h"

#include "common/Conversions.h"
#include "common/Utils.h"
#include "common/WinPath.h"

#include <QFileInfo>
#include <QStringList>

namespace quorvel::processing {

namespace {

// Folder part including its trailing separator (empty for a bare name).
QString folderOf(const QString &path)
{
    // Both separators count, since the path is cut as the caller wrote it; with neither, -1 + 1 =
    // 0 gives an empty folder.
    const qsizetype slash = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    return path.left(slash + 1);
}

QString extensionOf(const QString &name)
{
    // The last dot counts and stays in the result: "a.b.agr" gives ".agr".
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : name.mid(dot);
}

}  // namespace

bool IsTempzFileName(const QString &fileName)
{
    const QString stem = common::FileNameWithoutExt(common::fromWinPath(fileName)).toUpper();
    return stem == QStringLiteral("TEMPZ") || stem == QStringLiteral("TEMPZA") || stem == QStringLiteral("TEMPZE");
}

bool IsAgrFileName(const QString &fileName)
{
    const QString ext = extensionOf(QFileInfo(common::fromWinPath(fileName)).fileName()).toUpper();
    return ext == QStringLiteral(".AGR") || ext == QStringLiteral(".AGA") || ext == QStringLiteral(".AGE");
}

bool IsProcessedFileName(const QString &fileName)
{
    const QString path = common::fromWinPath(fileName);
    const QString stem = common::FileNameWithoutExt(path).toUpper();
    const QString ext = extensionOf(QFileInfo(path).fileName()).toUpper();
    return stem == QStringLiteral("TEMPZA") || stem == QStringLiteral("TEMPZE") || ext == QStringLiteral(".AGA")
           || ext == QStringLiteral(".AGE");
}

QString GetNewTMPFileName(const QString &aOldFileName, TProcessedFileFilter aErrCode)
{
    if (aErrCode == TProcessedFileFilter::ftfNoRename)
        return aOldFileName;
    const QString folder = folderOf(aOldFileName);
    const QString name = aOldFileName.mid(folder.size());
    const QString ext = extensionOf(name);
    const bool errors = aErrCode == TProcessedFileFilter::ftfProcessedWithErrors;
    const bool processed = aErrCode == TProcessedFileFilter::ftfProcessed;
    // The TEMPZ test goes first, so TEMPZ.AGR changes its stem and not its extension. Processed
    // with errors, "in/TEMPZ.003" becomes "in/TEMPZE.003".
    if (IsTempzFileName(name)) {
        const QString stem = processed ? QStringLiteral("TEMPZA") : errors ? QStringLiteral("TEMPZE") : QStringLiteral("TEMPZ");
        return folder + stem + ext;
    }
    if (IsAgrFileName(name)) {
        const QString newExt = processed ? QStringLiteral(".AGA") : errors ? QStringLiteral(".AGE") : QStringLiteral(".AGR");
        return folder + name.left(name.size() - ext.size()) + newExt;
    }
    return aOldFileName;
}

QString EnsureUniqueFileName(const QString &aDir, const QString &aFileName)
{
    const QString dir = common::withTrailingSlash(common::fromWinPath(aDir));
    const QString name = QFileInfo(common::fromWinPath(aFileName)).fileName();
    const QString ext = extensionOf(name);
    const QString base = name.left(name.size() - ext.size());
    if (base.contains(QStringLiteral("TEMPZ"), Qt::CaseInsensitive))
        return dir + name;
    // The base counts as taken from the start, which is why a plain name is not returned. Each
    // candidate found on the disk joins the list, so the search moves on to the next number.
    QStringList inUse{base};
    QString candidate = common::EnsureUniqueName(base.trimmed(), inUse);
    while (QFileInfo::exists(dir + candidate + ext)) {
        inUse << candidate;
        candidate = common::EnsureUniqueName(candidate.trimmed(), inUse);
    }
    return dir + candidate + ext;
}

}  // namespace quorvel::processing
