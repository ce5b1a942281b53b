#pragma once

#include "common/Error.h"

#include <QSqlDatabase>
#include <QString>

#include <functional>
#include <stdexcept>

namespace quorvel::common {

// Storage types of a database.
inline const QString kStorageLocalFB = QStringLiteral("LocalFB");
inline const QString kStorageServerFB = QStringLiteral("ServerFB");
inline const QString kStorageUnknown = QStringLiteral("unknown");
inline const QString kStorageArbitrary = QStringLiteral("Arbitrary");

// Raised by the connection-settings routines ("Файл Quorvel.ini не найден", "Sorry, shit happens").
class ConnectParamsError : public Error
{
public:
    using Error::Error;
};

// The connection settings of [DatabaseConnection]: five groups of database name, login and plain password.
struct DBConnectParams
{
    QString LocalDatabase, LocalLogin, LocalPassword;
    QString ServerDatabase, ServerLogin, ServerPassword;
    QString ModBusDatabase, ModBusLogin, ModBusPassword;
    QString MMSDatabase, MMSLogin, MMSPassword;
    QString RiriziDatabase, RiriziLogin, RiriziPassword;

    bool operator==(const DBConnectParams &) const = default;
};

// The per-program login state; one per program run (held by the program's session), replaced by each
// connect and cleared when the program ends.
struct LoginState
{
    QString CurrentSequrityUser;      // "LocalUser", a USERS name, "" (no match) or "null" (login cancelled)
    QString CurrentEncryptedPassword; // enciphered password of the identified server user
    void clear()
    {
        CurrentSequrityUser.clear();
        CurrentEncryptedPassword.clear();
    }
};

// Settings of the build with the built-in default values; each can be overridden by an environment
// variable. Never log them.
// The plain default password of the server administrator account (QUORVEL_DB_DEFAULT_PASSWORD).
QString defaultDatabasePassword();
// The password the installer gives the administrator row "QuorvelADMIN" of a new database
// (QUORVEL_ADMIN_DEFAULT_PASSWORD); by default the server administrator's default password.
QString defaultAdministratorPassword();

// Defaults of the connection keys.
QString defaultLocalDatabase();  // ".\..\DB\Quorvel.fdb"
QString defaultOtherDatabase();  // ".\..\..\DB\Quorvel.fdb"
QString defaultDatabaseLogin();  // "SYSDBA"

// Shows an error text to the user (centred message box in GUI programs, a log line elsewhere).
using ErrorReporter = std::function<void(const QString &message)>;

// Reads the fifteen keys (defaults for missing keys, passwords deciphered, LocalDatabase as a full path
// through ExcludeLocalhostFromDbName). Keys that are missing are written back with their defaults (passwords
// enciphered) under the file's lock; a file that lacks nothing is not rewritten, and the stored text of
// LocalDatabase is kept as it stands. Throws ConnectParamsError("Файл Quorvel.ini не найден") when the file
// does not exist. Returns false when writing the missing keys failed (the error goes to `report`).
bool LoadDBConnectParamsFromQuorvelIni(const QString &iniFile, DBConnectParams &params,
                                       const ErrorReporter &report = {});

// Writes the fifteen keys in one locked, atomic update, passwords enciphered; unchanged values leave the
// file as it is. A missing file is reported as "Файл не найден: " + path and nothing is written; a write
// error is reported. Returns whether the values were stored.
bool SaveDBConnectParamsToQuorvelIni(const QString &iniFile, const DBConnectParams &params,
                                     const ErrorReporter &report = {});

// The login and password of a storage type from Quorvel.ini (QuorvelIniFile): the Local pair for "LocalFB",
// the Server pair for "ServerFB"; other types throw ConnectParamsError("Sorry, shit happens").
void GetQuorvelFBUserAndPassword(const QString &storageType, QString &login, QString &password);

// "LocalFB", "ServerFB" or "unknown" for a database name; a single force flag decides alone, both flags
// count as none; local wins over server.
QString Quorvel_DBStorageType(const QString &dbName, bool forceLocal = false, bool forceServer = false);
// The same for a connection's database name (host, port and path when a host name is set).
QString Quorvel_DBStorageType(const QSqlDatabase &db);
// The database name of a connection as the settings write it: "host:path", "host/port:path" or the path.
QString connectionDatabaseName(const QSqlDatabase &db);
QString Quorvel_DBStorageTypeByDBFileName(const QString &dbName);

bool IsLocalDB(const QString &storageType);
bool IsServerDB(const QString &storageType);
bool IsServerDB(const QSqlDatabase &db);
bool IsArbitraryDB(const QString &storageType);

// "Локальная БД", "Серверная БД", the given caption for "Arbitrary"; "Неизвестная БД" when empty.
QString DBStorageTypeCaption(const QString &storageType, const QString &arbitraryCaption = {});
QString DBStorageTypeCaption(const QSqlDatabase &db);

// The value of a database key of the settings (LocalDatabase, ServerDatabase, ModBusDatabase, MMSDatabase,
// RiriziDatabase) as the Firebird connection takes it. A server name ("host:path", "host/port:path") and a
// Windows drive path ("C:\DB\Quorvel.fdb") stay as written, an absolute local path too (backslashes become
// slashes); a relative path, written the Windows way or not (".\..\DB\Quorvel.fdb", "..\DB\Quorvel.fdb"),
// is taken against the program folder (`programFolder`, D_AppFolder when empty), whatever the current
// directory, and becomes a clean absolute path. Surrounding blanks are dropped; empty stays empty.
QString ResolveDatabaseKey(const QString &value, const QString &programFolder = {});

// True when the key's value can name an existing database: a server name (not looked at here) or a local
// path whose resolved file exists. False for an empty value.
bool DatabaseKeyFound(const QString &value);

// Removes a leading "localhost:" (exact case) or "127.0.0.1:"/"127.0.0.0:" and resolves the rest
// (ResolveDatabaseKey): a relative path becomes a full path taken against the program folder.
QString ExcludeLocalhostFromDbName(const QString &dbName);

// True when the connection string carries a host part: its first colon stands at position 3 or later, or at
// position 2 with a character other than a backslash after it. Purely by the text: a host naming this
// machine still counts as remote.
bool IsFirebirdDatabaseRemote(const QString &dbName);

}  // namespace quorvel::common
