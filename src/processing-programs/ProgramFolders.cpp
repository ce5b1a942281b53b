/*
 * Looks up the program's folders in the settings file on each call, keeping no copy. The archive
 * and temporary folders share one helper that expands and creates them; the help folder skips both
 * steps.
 */
#include "processing-programs/ProgramFolders.h"

#include "common/Error.h"
#include "common/QuorvelIni.h"
#include "common/WinPath.h"

#include <QDir>

namespace quorvel::processing_programs {

namespace {

const QString kDirectories = QStringLiteral("Directories");

// The folder of the key (default beside the local database), as a full path, created when missing.
QString createdFolder(const QString &key, const QString &besideDatabase)
{
    // The default is plain concatenation: no separator is put between the two parts.
    const QString value = common::Quorvel_INIRead(kDirectories, key, common::QuorvelLocalDBDir() + besideDatabase);
    const QString folder = common::expandWinPath(value);
    // mkpath also returns true for a folder that already exists.
    if (!QDir().mkpath(folder))
        throw common::Error(QStringLiteral("Не удалось создать папку ") + folder);
    return folder;
}

}  // namespace

QString QuorvelArcDir()
{
    return createdFolder(QStringLiteral("ArcDir"), QStringLiteral(".\\..\\Arc"));
}

QString QuorvelTmpDir()
{
    return createdFolder(QStringLiteral("TmpDir"), QStringLiteral(".\\..\\Tmp"));
}

QString QuorvelHelpDir()
{
    return common::Quorvel_INIRead(kDirectories, QStringLiteral("HelpDir"), QStringLiteral(".\\Help"));
}

}  // namespace quorvel::processing_programs
