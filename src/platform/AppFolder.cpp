/*
 * Resolves the program folder from one process-wide override string, guarded by a mutex, with the
 * executable's folder as the fallback when it is empty; nested scoped overrides must end in
 * reverse order, since each restores the text it found.
 */
#include "platform/AppFolder.h"

#include "platform/FirebirdEnvironment.h"

#include <QMutex>
#include <QMutexLocker>

namespace quorvel::platform {

namespace {
QMutex overrideMutex;
QString overrideFolder;

QString withSlash(QString folder)
{
    // An existing slash is kept, so "/opt/q" and "/opt/q/" both give "/opt/q/".
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    return folder;
}

QString currentOverride()
{
    QMutexLocker lock(&overrideMutex);
    return overrideFolder;
}
}  // namespace

QString appFolder()
{
    const QString forced = currentOverride();
    return withSlash(forced.isEmpty() ? executableFolder() : forced);
}

void setAppFolderOverride(const QString &folder)
{
    QMutexLocker lock(&overrideMutex);
    overrideFolder = folder;
}

ScopedAppFolderOverride::ScopedAppFolderOverride(const QString &folder) : m_previous(currentOverride())
{
    setAppFolderOverride(folder);
}

ScopedAppFolderOverride::~ScopedAppFolderOverride()
{
    setAppFolderOverride(m_previous);
}

}  // namespace quorvel::platform
