#pragma once

#include <QString>

#include <functional>

namespace quorvel::common {

class FirebirdDatabase;

// Progress of a long operation, shown by the caller (a progress bar in GUI programs).
class ProgressSink
{
public:
    virtual ~ProgressSink() = default;
    virtual int minimum() const = 0;
    virtual int maximum() const = 0;
    virtual int position() const = 0;
    virtual void setPosition(int position) = 0;
};

// Where and as whom the Firebird service manager runs: `server` empty for the embedded engine's service
// manager, else "host" or "host/port".
struct ServiceLogin
{
    QString server;
    QString user;
    QString password;
};

// Outcome of a service run: the error that ended it, if any.
struct ServiceResult
{
    bool ok = false;
    QString error;
};

// Connections to the database other than `db`'s own (those the login may see; system attachments excluded).
qint64 OtherAttachmentCount(FirebirdDatabase &db);

// Puts the database file `replacement` in the place of `database` in one step no connection can enter: the
// database is shut down (refused while any connection is attached), the file renamed over it; when the
// rename fails the old database is brought back online. `whileShut` runs inside that step. False when the
// database was not replaced.
bool SwapDatabaseFile(const QString &database, const QString &replacement, const ServiceLogin &login,
                      const std::function<void()> &whileShut = {});

// Backs the local database file up into `backupFolder` (created when missing) as <name>.fbk, restores that
// backup into a temporary file beside the database and, when the restore succeeded, swaps the restored file
// in (SwapDatabaseFile: not while another connection is attached). The database component is disconnected
// for the whole operation and reconnected afterwards when it had been connected. A failed step leaves the
// database file as it was and returns false. The progress position is reset to 0 at the end.
bool BackupAndRestoreIBDatabase(FirebirdDatabase &db, const QString &backupFolder, ProgressSink *progress,
                                const ServiceLogin &login);
// The same with the login of the "LocalFB" storage type from the settings file and the embedded service
// manager.
bool BackupAndRestoreIBDatabase(FirebirdDatabase &db, const QString &backupFolder, ProgressSink *progress = nullptr);

// Single service runs (verbose), each line reported to `progress` as above.
ServiceResult backupFirebirdDatabase(const QString &database, const QString &backupFile, const ServiceLogin &login,
                                     ProgressSink *progress = nullptr);
ServiceResult restoreFirebirdDatabase(const QString &backupFile, const QString &database, const ServiceLogin &login,
                                      int pageSize = 4096, bool replace = false, ProgressSink *progress = nullptr);

}  // namespace quorvel::common
