#pragma once

#include <QString>

namespace quorvel::common {

// Paths written the Windows way in settings files (".\..\DB\Quorvel.fdb", "Log\RDM").

// Backslashes become slashes; nothing else changes.
QString fromWinPath(const QString &path);

// True for a Windows drive path ("C:\...", "d:/..."), which has no meaning on this system.
bool isWinDrivePath(const QString &path);

// The path turned into a clean absolute path: backslashes become slashes and a relative path is taken
// against `baseDir` (the current directory of the process when empty). A drive path is returned with
// slashes but otherwise unchanged; an empty path stays empty.
QString expandWinPath(const QString &path, const QString &baseDir = QString());

// The path with exactly one trailing slash (empty stays empty).
QString withTrailingSlash(const QString &path);

}  // namespace quorvel::common
