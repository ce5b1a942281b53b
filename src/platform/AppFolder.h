#pragma once

#include <QString>

namespace quorvel::platform {

// The program folder: the folder of the running executable, with a trailing slash. Settings files
// (Quorvel.ini, ...) live there.
QString appFolder();

// Points appFolder() at another folder (tests); an empty text goes back to the executable's folder.
void setAppFolderOverride(const QString &folder);

// Sets the override for the lifetime of the object and restores the previous one afterwards.
class ScopedAppFolderOverride
{
public:
    explicit ScopedAppFolderOverride(const QString &folder);
    ~ScopedAppFolderOverride();
    ScopedAppFolderOverride(const ScopedAppFolderOverride &) = delete;
    ScopedAppFolderOverride &operator=(const ScopedAppFolderOverride &) = delete;

private:
    QString m_previous;
};

}  // namespace quorvel::platform
