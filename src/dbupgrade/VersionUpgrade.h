#pragma once

// The upgrade run of one database file to the current schema version: version rule, backup archive, table
// phase, version stamp, temperature conversion, fixed dictionary rows and the renames of older names.

#include <QList>
#include <QString>

#include <functional>

#include "common/DbConnectPrompt.h"
#include "common/Error.h"

namespace quorvel::common {
class FirebirdDatabase;
class LogView;
class ProgressSink;
}  // namespace quorvel::common

namespace quorvel::dbupgrade {

using common::LogView;

// A run that failed: the file cannot be opened, the backup failed, or table steps failed.
class UpgradeError : public common::Error
{
public:
    using Error::Error;
};

// What a run shows to a person; the upgrade program implements it with its windows, tests record it.
class UpgradeUi
{
public:
    virtual ~UpgradeUi() = default;
    virtual void progressOpen(const QString &caption, int maximum) { (void)caption, (void)maximum; }
    // The open progress as a sink (the table phase steps it); nullptr when there is none.
    virtual common::ProgressSink *progress() { return nullptr; }
    virtual void progressStep() {}
    virtual void progressToEnd() {}
    virtual void progressClose() {}
    virtual void processEvents() {}
    // True once the program is asked to end: the run stops at its next step and leaves the version as it was.
    virtual bool stopRequested() { return false; }
    // An information or warning message for the user.
    virtual void message(common::MsgDlgType type, const QString &text) { (void)type, (void)text; }
};

struct UpgradeOptions
{
    bool force = false;        // "Принудительно": upgrade also a current database
    bool installer = false;    // "QuorvelSetup" mode: no message that nothing was needed
    bool commandLine = false;  // "srcfdb\" mode: no pauses and messages of the window
    bool noBackup = false;     // "nobackup" on the command line
    // The pauses of the run (default: that long with the event loop running).
    std::function<void(int ms)> wait;
};

struct UpgradeResult
{
    bool upgraded = false;
    QString versionBefore;
    QString versionAfter;
    QString backupArchive;  // full path; empty without a backup
    QList<int> failedSteps;
};

inline const QString kBackupLogText = QStringLiteral("Создание резервного архива БД");
inline const QString kUpgradedText = QStringLiteral("Версия БД обновлена!");
inline const QString kNotNeededText = QStringLiteral("Версия БД не требует обновления.");
inline const QString kUpgradeProgressCaption = QStringLiteral("Обновление версии БД...");
inline constexpr int kUpgradeProgressRange = 64;

// Upgrades the database file to NEW_Quorvel_DB_VERSION. The version is written only after a table phase
// without failures and the temperature conversion, so a run stopped before is run again (its conversion
// resumed); failed step ids are logged and the run throws UpgradeError after the fixed rows and renames. A
// backup that fails stops the run before any change. Throws UpgradeError
// "UpgradeDBversion Error: can't opend DB <file>; <the engine's reason>" when the file cannot be opened;
// database errors of the later steps propagate.
UpgradeResult UpgradeDBversion(const QString &databaseFile, LogView *processLog, const UpgradeOptions &options,
                               UpgradeUi *ui = nullptr);

// Sets VERSNUM of every VERSIES row; an empty table gets its row. Committed.
void SetDBVersion(common::FirebirdDatabase &db, const QString &version);

// Writes the file into a new ZIP archive (deflate level 6, Zip64 when needed, AES-256 with a password),
// the entry named by the bare file name, with the file's permissions from its creation on. An existing
// archive is never replaced: throws UpgradeError.
void ZipFileToArchive(const QString &file, const QString &archive, const QString &password = {});

// "Quorvel_FDB_BACKUP_" + yymmddhhnnss + ".zip" beside the database file, with the file's permissions, of the
// file as it stands with the given connection closed (no other connection may be attached). The connection
// is open again afterwards.
// Throws UpgradeError when the copy cannot be made; returns the archive's full path.
QString BackupDatabaseToZip(common::FirebirdDatabase &db, const QString &databaseFile,
                            const std::function<void(int ms)> &wait);

}  // namespace quorvel::dbupgrade
