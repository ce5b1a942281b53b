#include "dbupgrade/VersionUpgrade.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTime>

#include <optional>

#include <zip.h>

#include "common/DbVersion.h"
#include "common/DbVersionCheck.h"
#include "common/FirebirdBackup.h"
#include "common/FirebirdUtils.h"
#include "common/FormUtils.h"
#include "common/PrivateFiles.h"
#include "common/Utils.h"
#include "dbupgrade/TableSteps.h"
#include "dbupgrade/Temperatures.h"
#include "dbupgrade/UpgradeLog.h"
#include "dbupgrade/UpgradeScripts.h"

namespace quorvel::dbupgrade {

using common::FirebirdDatabase;

namespace {

const QString kTargetVersion = QString::fromLatin1(common::NEW_Quorvel_DB_VERSION);
// Name prefix of the folders the backup archive is written in, beside the database.
const QString kBackupFolderPrefix = QStringLiteral("backup");

class NoUi : public UpgradeUi
{
};

void pause(const UpgradeOptions &options, int ms)
{
    if (options.wait)
        options.wait(ms);
    else
        common::ProcessMessagesFor(ms);
}

QString zipError(zip_t *za)
{
    return QString::fromLocal8Bit(zip_strerror(za));
}

// Archive of the dictionary rows of two models that older databases lack.
void addArchiveNames(FirebirdDatabase &db)
{
    for (const QString model : {QStringLiteral("TK220"), QStringLiteral("ОРН-TK12")}) {
        const QVariant name = common::GetQueryAloneFieldValue(
            db, QStringLiteral("select ARCHIVE_NAME from ARCHIVE_NAMES where DEVICE_TYPE = :p2"), model, QVariant());
        if (!name.toString().isEmpty())
            continue;
        common::ExecIBQuery(db,
                            QStringLiteral("INSERT INTO ARCHIVE_NAMES (DEVICE_TYPE,ARCHIVE_NUMBER,ARCHIVE_NAME) "
                                           "VALUES (:p2, :p3, :p4); "),
                            QVariantList{model, 3, QStringLiteral("Интервальный")});
        common::Commit_Transaction(db);
    }
}

// The names an older product generation left: the administrator and the agents of the communication servers.
void renameOldNames(FirebirdDatabase &db)
{
    const QVariant admin = common::GetQueryAloneFieldValue(
        db, QStringLiteral("select USERNAME from USERS where USERNAME = :p1"), QStringLiteral("FERTOADMIN"), QVariant());
    if (admin.toString().trimmed() == QLatin1String("FERTOADMIN"))
        common::ExecIBQueryInTransaction(db, QStringLiteral("Update USERS SET USERNAME = :p1 WHERE USERNAME = :p2"),
                                         QVariantList{QStringLiteral("QuorvelADMIN"), QStringLiteral("FERTOADMIN")});

    const std::pair<const char *, const char *> agents[] = {
        {"FERTO_Connect_CenterSRV", "Quorvel_Connect_CenterSRV"},
        {"FERTO_R_Connect_CenterSRV", "Quorvel_Connect_CenterSRV"},
        {"FERTO_Connect_CenterCl", "Quorvel_Connect_CenterCl"},
        {"FERTO_R_Connect_CenterCl", "Quorvel_Connect_CenterCl"},
    };
    for (const auto &[oldName, newName] : agents) {
        const QString from = QString::fromLatin1(oldName);
        const auto rows = common::GetQuerySingleFieldValuesAsStringList(
            db, QStringLiteral("select SOCKETLEVEL from X_COMMSERVER where SOCKETLEVEL = :p5"), from);
        if (!rows)
            throw common::Error(QStringLiteral("UpgradeDBversion Error: cannot read X_COMMSERVER"));
        for (const QString &row : *rows) {
            if (row.trimmed() != from)
                continue;
            common::ExecIBQueryInTransaction(
                db, QStringLiteral("update X_COMMSERVER set SOCKETLEVEL = :p1 where SOCKETLEVEL = :p2"),
                QVariantList{QString::fromLatin1(newName), from});
            break;
        }
    }
}

struct Run
{
    UpgradeRun run;
    UpgradeResult result;
    const UpgradeOptions &options;
    UpgradeUi &ui;
    QString file;
};

void backup(Run &r)
{
    if (r.options.noBackup)
        return;
    AppendProcessLog(r.run, kBackupLogText);
    r.ui.processEvents();
    r.result.backupArchive = BackupDatabaseToZip(*r.run.database, r.file, r.run.wait);
}

// The table phase. False when steps failed or the run was stopped.
bool tablePhase(Run &r)
{
    r.result.failedSteps = UpgradeAllTables(r.run, r.ui.progress());
    if (r.ui.stopRequested())
        return false;
    if (!r.result.failedSteps.isEmpty()) {
        QStringList ids;
        for (int id : r.result.failedSteps)
            ids << QString::number(id);
        AppendProcessLog(r.run, QStringLiteral("Ошибки шагов обновления: ") + ids.join(QStringLiteral(", "))
                                    + QStringLiteral(". Версия БД не изменена."));
        return false;
    }
    return true;
}

// Backup and table phase when the version asks for them; true when the phase passed. The version is written
// by the caller after the temperature conversion, so that a run stopped anywhere is run again.
bool upgradeIfNeeded(Run &r)
{
    if (r.ui.stopRequested())
        return false;
    if (common::CompareDottedVersions(r.run.currentVersion, kTargetVersion) < 0) {
        backup(r);
        if (!tablePhase(r))
            return false;
        if (common::CompareDottedVersions(r.run.currentVersion, kTargetVersion) > 0) {
            r.ui.message(common::MsgDlgType::Warning, QStringLiteral("Некорректная версия БД: ") + r.run.currentVersion);
            return false;
        }
        return true;
    }
    if (!r.options.force) {
        if (!r.options.installer)
            r.ui.message(common::MsgDlgType::Information, kNotNeededText);
        return false;
    }
    backup(r);
    return tablePhase(r);
}

}  // namespace

void SetDBVersion(FirebirdDatabase &db, const QString &version)
{
    const qint64 rows = common::GetQueryAloneFieldValue(db, QStringLiteral("select count(*) from VERSIES"), {}, 0)
                            .toLongLong();
    if (rows > 0)
        common::ExecIBQueryInTransaction(db, QStringLiteral("UPDATE VERSIES SET VERSNUM = :p1"), version);
    else
        common::ExecIBQueryInTransaction(db, QStringLiteral("INSERT INTO VERSIES (VERSNUM) VALUES (:p1)"), version);
}

void ZipFileToArchive(const QString &file, const QString &archive, const QString &password)
{
    // The archive is made first, empty and with the file's permissions: libzip writes its temporary file with
    // the mode of the archive it replaces, so the copy is never open to more users than the file, not even
    // while it is written. An existing archive is kept.
    const QByteArray archivePath = QFile::encodeName(archive);
    QString created;
    if (!common::CreateEmptyFileLike(archive, file, &created))
        throw UpgradeError(QStringLiteral("ZipFileToFolder: cannot create ") + created);
    int error = 0;
    zip_t *za = zip_open(archivePath.constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!za) {
        zip_error_t ze;
        zip_error_init_with_code(&ze, error);
        const QString text = QString::fromLocal8Bit(zip_error_strerror(&ze));
        zip_error_fini(&ze);
        QFile::remove(archive);
        throw UpgradeError(QStringLiteral("ZipFileToFolder: cannot create ") + archive + QStringLiteral(": ") + text);
    }
    auto fail = [&](const QString &what) {
        const QString text = what + QStringLiteral(": ") + zipError(za);
        zip_discard(za);
        QFile::remove(archive);
        throw UpgradeError(QStringLiteral("ZipFileToFolder: ") + text);
    };
    zip_source_t *source = zip_source_file(za, QFile::encodeName(file).constData(), 0, -1);
    if (!source)
        fail(file);
    const zip_int64_t index =
        zip_file_add(za, QFileInfo(file).fileName().toUtf8().constData(), source, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
        zip_source_free(source);
        fail(file);
    }
    if (zip_set_file_compression(za, zip_uint64_t(index), ZIP_CM_DEFLATE, 6) < 0)
        fail(file);
    if (!password.isEmpty()
        && zip_file_set_encryption(za, zip_uint64_t(index), ZIP_EM_AES_256, password.toLocal8Bit().constData()) < 0)
        fail(file);
    if (zip_close(za) < 0)
        fail(archive);
}

QString BackupDatabaseToZip(FirebirdDatabase &db, const QString &databaseFile, const std::function<void(int)> &wait)
{
    // The file is copied while no connection is attached, so the archive holds a consistent database.
    if (common::OtherAttachmentCount(db) > 0)
        throw UpgradeError(QStringLiteral("UpgradeDBversion Error: backup impossible, the database is in use by "
                                          "other connections: ")
                           + databaseFile);
    const QDir folder = QFileInfo(databaseFile).absoluteDir();
    db.close();
    QString archive;
    std::optional<UpgradeError> failure;
    try {
        // The archive is written in a folder of this run's own and takes its name only when whole, so an archive
        // under a backup's name is always a whole one; what a run killed before its end left there goes.
        common::RemoveAbandonedFolders(folder.path(), kBackupFolderPrefix);
        const common::PrivateFolder work(folder.path(), kBackupFolderPrefix);
        if (!work.isValid())
            throw UpgradeError(QStringLiteral("UpgradeDBversion Error: cannot write the backup archive: ") + work.errorString());
        const QString written = work.filePath(QStringLiteral("Quorvel_FDB_BACKUP.zip"));
        ZipFileToArchive(databaseFile, written);
        // One archive per second at most; an existing one is never replaced.
        archive = common::PublishUnderMomentName(written, folder.path(), QStringLiteral("Quorvel_FDB_BACKUP_"),
                                                 QStringLiteral(".zip"),
                                                 wait ? wait : std::function<void(int)>(common::ProcessMessagesFor), 12);
        if (archive.isEmpty())
            throw UpgradeError(QStringLiteral("UpgradeDBversion Error: no free name for the backup archive in ")
                               + folder.path());
    } catch (const UpgradeError &e) {
        failure.emplace(e);
    } catch (const std::exception &e) {
        failure.emplace(QString::fromUtf8(e.what()));
    }
    db.open();
    if (failure)
        throw *failure;
    return archive;
}

UpgradeResult UpgradeDBversion(const QString &databaseFile, LogView *processLog, const UpgradeOptions &options,
                               UpgradeUi *ui)
{
    NoUi none;
    Run r{{}, {}, options, ui ? *ui : none, databaseFile};
    FirebirdDatabase db;
    QString reason;
    try {
        if (!common::OpenQuorvelInterbaseDatabase(db, databaseFile))
            reason = QStringLiteral("не указан файл БД");
    } catch (const std::exception &e) {
        reason = QString::fromUtf8(e.what());
    }
    if (!reason.isEmpty())
        throw UpgradeError(QStringLiteral("UpgradeDBversion Error: can't opend DB ") + databaseFile + QStringLiteral("; ")
                           + reason);

    r.run.database = &db;
    r.run.processLog = processLog;
    r.run.wait = options.wait;
    r.run.stopRequested = [&r] { return r.ui.stopRequested(); };
    r.run.currentVersion = common::GetQuorvelDBversionByIBX(db);
    r.result.versionBefore = r.run.currentVersion;

    UpgradeUi &shown = r.ui;
    shown.progressOpen(kUpgradeProgressCaption, kUpgradeProgressRange);
    try {
        if (!options.commandLine) {
            for (int i = 0; i < 4 && !shown.stopRequested(); ++i) {
                shown.progressStep();
                pause(options, 500);
            }
        }
        r.result.upgraded = upgradeIfNeeded(r);
        if (r.result.upgraded) {
            // Stamped only after a whole conversion; a stopped one is resumed by the next run.
            r.result.upgraded = ConvertDatabaseTemperaturesToCelsius(
                db, [&shown] { shown.processEvents(); }, [&shown] { return shown.stopRequested(); });
            if (r.result.upgraded) {
                SetDBVersion(db, kTargetVersion);
                FinishTemperatureConversion(db);
            }
        }
        // A stopped run shows nothing more and leaves the fixed rows and renames to the next one.
        const bool stopped = shown.stopRequested();
        if (!options.commandLine && !stopped) {
            if (r.result.upgraded) {
                for (int i = 0; i < 5; ++i) {
                    shown.progressStep();
                    if (i < 4)
                        pause(options, 500);
                }
                shown.processEvents();
                pause(options, 500);
            } else {
                shown.processEvents();
                shown.progressToEnd();
                shown.processEvents();
                pause(options, 500);
            }
        }
        if (!stopped) {
            addArchiveNames(db);
            renameOldNames(db);
        }
    } catch (...) {
        shown.progressClose();
        shown.processEvents();
        throw;
    }
    shown.progressClose();
    shown.processEvents();
    r.result.versionAfter = common::GetQuorvelDBversionByIBX(db);
    db.close();

    if (!r.result.failedSteps.isEmpty()) {
        QStringList ids;
        for (int id : r.result.failedSteps)
            ids << QString::number(id);
        throw UpgradeError(QStringLiteral("UpgradeDBversion Error: upgrade steps failed (") + ids.join(u',')
                           + QStringLiteral("), the version stays ") + r.result.versionAfter);
    }
    if (!options.commandLine && r.result.upgraded && !shown.stopRequested())
        shown.message(common::MsgDlgType::Information, kUpgradedText);
    return r.result;
}

}  // namespace quorvel::dbupgrade
