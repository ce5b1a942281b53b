/*
 * Fills in the Firebird client's environment variables that are unset or empty, and finds the
 * running program through the /proc/self/exe link.
 */
#include "platform/FirebirdEnvironment.h"

#include <QDir>
#include <QFileInfo>

namespace quorvel::platform {

QString executablePath()
{
    return QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
}

QString executableFolder()
{
    return QFileInfo(executablePath()).absolutePath();
}

void prepareFirebirdEnvironment(const QString &programFolder)
{
    if (qEnvironmentVariableIsEmpty("FIREBIRD")) {
        const QString root = QDir(programFolder).filePath(QStringLiteral("firebird"));
        // Without this file under the root, FIREBIRD is left as it was.
        if (QFileInfo::exists(root + QStringLiteral("/firebird.conf")))
            qputenv("FIREBIRD", QFile::encodeName(root));
    }
    if (qEnvironmentVariableIsEmpty("FIREBIRD_LOCK")) {
        const QString lock = QDir::temp().filePath(QStringLiteral("quorvel-firebird-lock"));
        // The folder is created before its name is published, so the variable names a folder ready
        // for use.
        QDir().mkpath(lock);
        qputenv("FIREBIRD_LOCK", QFile::encodeName(lock));
    }
}

}  // namespace quorvel::platform
