#include "processing-programs/ProgramFolders.h"

#include "common/Conversions.h"
#include "common/Error.h"
#include "common/DbConnectPrompt.h"
#include "common/QuorvelIni.h"
#include "common/WinPath.h"
#include "dbupgrade/UpgradeLog.h"

#include <QDir>

namespace quorvel::processing_programs {

namespace {

const QString kDirectories = QStringLiteral("Directories");

// The folder of the key (default beside the local database), as a full path, created when missing.
QString createdFolder(const QString &key, const QString &besideDatabase)
{
    const QString value = common::Quorvel_INIRead(kDirectories, key, common::QuorvelLocalDBDir() + besideDatabase);
    const QString folder = common::expandWinPath(value);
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

QString GetLogFileName(const QString &prefix, const QString &logFolder, const QDateTime &moment,
                       const QString &programName)
{
    const QString folder =
        common::withTrailingSlash(common::expandWinPath(logFolder.isEmpty() ? QStringLiteral(".\\..\\Log") : logFolder));
    const QString program = (programName.isEmpty() ? common::runningProgramName() : programName).toUpper();
    const QString journalFolder = folder + QStringLiteral("Log") + program.section(QLatin1Char('.'), 0, 0);
    QDir().mkpath(journalFolder);
    return journalFolder + QLatin1Char('/') + prefix
           + common::FormatDelphiDateTime(QStringLiteral("dd-mmm-yyyy-hh"), moment) + QStringLiteral(".log");
}

void WriteProgramLog(const QString &text, const QString &prefix, const QString &logFolder, dbupgrade::LogView *memo,
                     const QDateTime &moment, const QString &programName)
{
    dbupgrade::WriteLogLine(text, GetLogFileName(prefix, logFolder, moment, programName), memo, moment,
                            dbupgrade::LogEncoding::Win1251);
}

bool IsNullDate(const QDateTime &dateTime)
{
    return !dateTime.isValid() || dateTime <= common::ZeroDateTime();
}

}  // namespace quorvel::processing_programs
