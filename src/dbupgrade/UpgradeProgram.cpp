#include "dbupgrade/UpgradeProgram.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdio>

#include "common/ConnectParams.h"
#include "common/DbVersion.h"
#include "common/QuorvelIni.h"
#include "dbupgrade/SchemaScripts.h"
#include "dbupgrade/UpgradeLog.h"
#include "platform/MessageBus.h"

namespace quorvel::dbupgrade {

namespace {

const QString kSource = QStringLiteral("srcfdb\\");
const QString kDestination = QStringLiteral("dstfdb\\");

bool isFdb(const QString &file)
{
    return QFileInfo(file).suffix().compare(QLatin1String("fdb"), Qt::CaseInsensitive) == 0
           && !QFileInfo(file).completeBaseName().isEmpty();
}

}  // namespace

UdbArguments parseUdbArguments(const QStringList &arguments)
{
    UdbArguments a;
    const QString first = arguments.value(0);
    if (first.compare(QLatin1String("QuorvelSetup"), Qt::CaseInsensitive) == 0) {
        a.mode = UdbArguments::Mode::Installer;
    } else if (!arguments.isEmpty()) {
        a.mode = UdbArguments::Mode::CommandLine;
        if (first.startsWith(kSource))
            a.source = first.mid(kSource.size());
        if (arguments.value(1).startsWith(kDestination))
            a.destination = arguments.value(1).mid(kDestination.size());
    }
    for (const QString &arg : arguments) {
        if (arg.contains(QLatin1String("LeadHandle"), Qt::CaseInsensitive)) {
            const QStringList parts = arg.split(u'=');
            if (parts.size() == 2)
                a.leadHandles << parts[1];
        }
        if (arg.compare(QLatin1String("nobackup"), Qt::CaseInsensitive) == 0)
            a.noBackup = true;
    }
    return a;
}

qint32 leadWindowHandle(const UdbArguments &arguments)
{
    for (const QString &text : arguments.leadHandles) {
        bool ok = false;
        const qint32 id = text.toInt(&ok);
        if (ok && platform::busWindowExists(id))
            return id;
    }
    return -1;
}

UpgradeResult RunCommandLineUpgrade(const UdbArguments &arguments, LogView *processLog, UpgradeUi *ui,
                                    const UpgradeOptions &options)
{
    const QString source = arguments.source;
    if (source.isEmpty() || !QFileInfo(source).isFile())
        throw UpgradeError(QStringLiteral("prm1: not FileExists(sSrcFDB)"));
    if (QFileInfo(source).suffix().toLower() != QLatin1String("fdb"))
        throw UpgradeError(QStringLiteral("prm1: ExtractFileExt(sSrcFDB))<>'.fdb'"));
    const QString destination = arguments.destination.isEmpty() ? source : arguments.destination;
    const bool move = QFileInfo(destination).absoluteFilePath() != QFileInfo(source).absoluteFilePath();
    if (move && !isFdb(destination))
        throw UpgradeError(QStringLiteral("prm2: ExtractFileExt(sDstFDB))<>'.fdb'"));

    UpgradeOptions run = options;
    run.commandLine = true;
    run.noBackup = arguments.noBackup;
    UpgradeResult result = UpgradeDBversion(source, processLog, run, ui);
    if (result.versionAfter != QLatin1String(common::NEW_Quorvel_DB_VERSION))
        throw UpgradeError(QStringLiteral("UpgradeDBversion Error: the database stays at version ") + result.versionAfter);
    if (move) {
        // rename() replaces the destination in one step, and only now that the source is upgraded.
        if (std::rename(QFile::encodeName(source).constData(), QFile::encodeName(destination).constData()) != 0)
            throw UpgradeError(QStringLiteral("Cannot move ") + source + QStringLiteral(" to ") + destination);
    }
    return result;
}

QString localDatabaseFile()
{
    // Relative names are taken against the current folder, as every program of the suite opens them.
    return common::QuorvelLocalDBFileName();
}

UpgradeResult RunInstallerUpgrade(LogView *processLog, UpgradeUi *ui, const UpgradeOptions &options)
{
    const QString file = localDatabaseFile();
    if (file.isEmpty())
        throw UpgradeError(QStringLiteral("UpgradeDBversion Error: [DatabaseConnection] LocalDatabase is empty"));
    if (!QFileInfo::exists(file)) {
        WriteLogLine(QStringLiteral("Создание БД ") + file, {}, processLog);
        QDir().mkpath(QFileInfo(file).absolutePath());
        QString login;
        QString password;
        common::GetQuorvelFBUserAndPassword(common::kStorageLocalFB, login, password);
        try {
            createQuorvelDatabase(file, login, password);
        } catch (const std::exception &e) {
            throw UpgradeError(QStringLiteral("Cannot create the database ") + file + QStringLiteral(": ")
                               + QString::fromUtf8(e.what()));
        }
    }
    UpgradeOptions run = options;
    run.installer = true;
    return UpgradeDBversion(file, processLog, run, ui);
}

}  // namespace quorvel::dbupgrade
