/*
 * Rewrites Windows-style paths as slash paths by plain text work; the disk is not consulted, and
 * only a relative path without a base depends on the process's current directory.
 */
#include "common/WinPath.h"

#include <QDir>

namespace quorvel::common {

QString fromWinPath(const QString &path)
{
    QString out = path;
    out.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return out;
}

bool isWinDrivePath(const QString &path)
{
    // The size test comes first so that at(0) and at(1) stay in range. "C:" and "d:/x" pass;
    // "C:DB" fails for want of a separator.
    return path.size() >= 2 && path.at(0).isLetter() && path.at(0).unicode() < 128 && path.at(1) == QLatin1Char(':')
           && (path.size() == 2 || path.at(2) == QLatin1Char('\\') || path.at(2) == QLatin1Char('/'));
}

QString expandWinPath(const QString &path, const QString &baseDir)
{
    if (path.isEmpty())
        return path;
    const QString unix = fromWinPath(path);
    // Leaves before QDir, which off Windows would take "C:/DB" for a relative path and put the
    // base in front.
    if (isWinDrivePath(path))
        return unix;
    const QString base = baseDir.isEmpty() ? QDir::currentPath() : fromWinPath(baseDir);
    return QDir::cleanPath(QDir(base).absoluteFilePath(unix));
}

QString withTrailingSlash(const QString &path)
{
    if (path.isEmpty() || path.endsWith(QLatin1Char('/')))
        return path;
    return path + QLatin1Char('/');
}

}  // namespace quorvel::common
