/*
 * Loads and stores the database connection settings of an ini file, and classifies, captions and
 * resolves database names. The table kKeys ties each key to its field and kind; load and save both
 * walk it, so the defaults and the enciphering of passwords follow from the kind. A load reads the
 * file, fills gaps with defaults, deciphers, resolves LocalDatabase and only then writes back the
 * keys that were absent. Telling a server name from a local path rests on the text test
 * IsFirebirdDatabaseRemote, which ResolveDatabaseKey applies before it converts a path.
 */
#include "common/ConnectParams.h"

#include "common/FormUtils.h"
#include "common/IniFile.h"
#include "common/PasswordCipher.h"
#include "common/QuorvelIni.h"
#include "common/WinPath.h"

#include <QFileInfo>

#include <array>
#include <cstdio>

namespace quorvel::common {

namespace {

const QString kSection = QStringLiteral("DatabaseConnection");

// Decides two things for a key: which default it gets and whether its text in the file is
// enciphered.
enum class Kind { Database, Login, Password };

// One row of the key table. The pointer to member lets the same loop read or fill the right field
// of any DBConnectParams, so a new setting needs a field and a row here, with no change to load or
// save.
struct KeyDef
{
    const char *name;
    Kind kind;
    QString DBConnectParams::*member;
};

// The fifteen keys in the order in which they are written.
const std::array<KeyDef, 15> kKeys = {{
    {"LocalDatabase", Kind::Database, &DBConnectParams::LocalDatabase},
    {"LocalLogin", Kind::Login, &DBConnectParams::LocalLogin},
    {"LocalPassword", Kind::Password, &DBConnectParams::LocalPassword},
    {"ServerDatabase", Kind::Database, &DBConnectParams::ServerDatabase},
    {"ServerLogin", Kind::Login, &DBConnectParams::ServerLogin},
    {"ServerPassword", Kind::Password, &DBConnectParams::ServerPassword},
    {"ModBusDatabase", Kind::Database, &DBConnectParams::ModBusDatabase},
    {"ModBusLogin", Kind::Login, &DBConnectParams::ModBusLogin},
    {"ModBusPassword", Kind::Password, &DBConnectParams::ModBusPassword},
    {"MMSDatabase", Kind::Database, &DBConnectParams::MMSDatabase},
    {"MMSLogin", Kind::Login, &DBConnectParams::MMSLogin},
    {"MMSPassword", Kind::Password, &DBConnectParams::MMSPassword},
    {"RiriziDatabase", Kind::Database, &DBConnectParams::RiriziDatabase},
    {"RiriziLogin", Kind::Login, &DBConnectParams::RiriziLogin},
    {"RiriziPassword", Kind::Password, &DBConnectParams::RiriziPassword},
}};

// The text a missing key gets in the file.
QString storedDefault(const KeyDef &key)
{
    switch (key.kind) {
    case Kind::Database:
        // Only LocalDatabase has a default of its own; the other four database keys share one.
        return key.member == &DBConnectParams::LocalDatabase ? defaultLocalDatabase() : defaultOtherDatabase();
    case Kind::Login:
        return defaultDatabaseLogin();
    case Kind::Password:
        // Enciphered here because the result is file text: the load deciphers it again like a
        // value it has read, and the write-back stores it as it is.
        return EncryptQuorvelServerPassword(defaultDatabasePassword());
    }
    return QString();
}

void reportError(const ErrorReporter &report, const QString &message)
{
    // An empty std::function tests false, so callers that pass no reporter get the message on
    // stderr.
    if (report)
        report(message);
    else
        std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
}

}  // namespace

QString defaultDatabasePassword()
{
    // A variable set to an empty text counts as unset, since only the emptiness of the value is
    // tested.
    const QString fromEnv = qEnvironmentVariable("QUORVEL_DB_DEFAULT_PASSWORD");
    return fromEnv.isEmpty() ? QStringLiteral("quillbent") : fromEnv;
}

QString defaultAdministratorPassword()
{
    const QString fromEnv = qEnvironmentVariable("QUORVEL_ADMIN_DEFAULT_PASSWORD");
    return fromEnv.isEmpty() ? defaultDatabasePassword() : fromEnv;
}

QString defaultLocalDatabase()
{
    return QStringLiteral(".\\..\\DB\\Quorvel.fdb");
}

QString defaultOtherDatabase()
{
    return QStringLiteral(".\\..\\..\\DB\\Quorvel.fdb");
}

QString defaultDatabaseLogin()
{
    return QStringLiteral("SYSDBA");
}

// Fills every field of `params` before it tries to write, so the settings are usable even when the
// result is false. A missing file throws before any field is touched.
bool LoadDBConnectParamsFromQuorvelIni(const QString &iniFile, DBConnectParams &params, const ErrorReporter &report)
{
    // The path may be written the Windows way, so it is converted before Qt looks at it.
    const QString file = QFileInfo(fromWinPath(iniFile)).absoluteFilePath();
    if (!QFileInfo::exists(file))
        throw ConnectParamsError(QStringLiteral("Файл Quorvel.ini не найден"));

    IniFile ini(file);
    const IniDocument doc = ini.load();
    bool anyMissing = false;
    for (const KeyDef &key : kKeys) {
        bool found = false;
        // `found` tells an absent key from one that is present but empty: an empty value is kept
        // and gets no default.
        QString value = doc.value(kSection, QLatin1String(key.name), &found);
        if (!found) {
            anyMissing = true;
            value = storedDefault(key);
        }
        // Runs for defaults too: storedDefault gives enciphered text, so both sources take the
        // same way to the plain password.
        if (key.kind == Kind::Password)
            value = DecryptQuorvelServerPassword(value);
        params.*key.member = value;
    }
    // Changes only the value in memory. The write-back below sets absent keys alone, so a path
    // already in the file keeps its own spelling.
    params.LocalDatabase = ExcludeLocalhostFromDbName(params.LocalDatabase);

    if (!anyMissing)
        return true;
    try {
        // The keys are tested again on the document handed to the update, not on the copy read
        // above, so a key that another program has added in the meantime is not overwritten with a
        // default.
        ini.update([](IniDocument &locked) {
            for (const KeyDef &key : kKeys)
                if (!locked.hasKey(kSection, QLatin1String(key.name)))
                    locked.setValue(kSection, QLatin1String(key.name), storedDefault(key));
        });
    } catch (const std::exception &e) {
        reportError(report, QString::fromUtf8(e.what()));
        return false;
    }
    return true;
}

// Unlike the load, a missing file is reported and gives false here; no exception is thrown for it.
bool SaveDBConnectParamsToQuorvelIni(const QString &iniFile, const DBConnectParams &params, const ErrorReporter &report)
{
    const QString file = QFileInfo(fromWinPath(iniFile)).absoluteFilePath();
    if (!QFileInfo::exists(file)) {
        reportError(report, QStringLiteral("Файл не найден: ") + file);
        return false;
    }
    try {
        IniFile(file).update([&params](IniDocument &doc) {
            for (const KeyDef &key : kKeys) {
                // `params` holds plain passwords, so they are enciphered on the way out, the
                // reverse of the load.
                const QString &value = params.*key.member;
                doc.setValue(kSection, QLatin1String(key.name),
                             key.kind == Kind::Password ? EncryptQuorvelServerPassword(value) : value);
            }
        });
    } catch (const std::exception &e) {
        reportError(report, QString::fromUtf8(e.what()));
        return false;
    }
    return true;
}

void GetQuorvelFBUserAndPassword(const QString &storageType, QString &login, QString &password)
{
    // Checked before the file is read, so a wrong type throws without touching the ini file.
    if (storageType != kStorageLocalFB && storageType != kStorageServerFB)
        throw ConnectParamsError(QStringLiteral("Sorry, shit happens"));
    DBConnectParams params;
    // The result is ignored: false means only that absent keys could not be written back, and
    // `params` is filled all the same. With no reporter given, that error goes to stderr.
    LoadDBConnectParamsFromQuorvelIni(QuorvelIniFile(), params);
    if (storageType == kStorageLocalFB) {
        login = params.LocalLogin;
        password = params.LocalPassword;
    } else {
        login = params.ServerLogin;
        password = params.ServerPassword;
    }
}

QString Quorvel_DBStorageType(const QString &dbName, bool forceLocal, bool forceServer)
{
    // Contradicting flags cancel each other, and the name decides as if none had been given.
    if (forceLocal && forceServer)
        forceLocal = forceServer = false;
    bool local = forceLocal;
    bool server = forceServer;
    if (!forceLocal && !forceServer) {
        // An empty name counts as the local database. The comparison is by text without regard to
        // case, so another spelling of the same path does not match.
        local = dbName.isEmpty() || dbName.compare(QuorvelLocalDBFileName(), Qt::CaseInsensitive) == 0;
        server = dbName.compare(QuorvelServerDBFileName(), Qt::CaseInsensitive) == 0
                 || IsFirebirdDatabaseRemote(dbName);
    }
    // Local is tested first, so a name that meets both conditions is local. A path that matches
    // neither known file and has no host part ends as unknown.
    if (local)
        return kStorageLocalFB;
    if (server)
        return kStorageServerFB;
    return kStorageUnknown;
}

QString connectionDatabaseName(const QSqlDatabase &db)
{
    if (db.hostName().isEmpty())
        return db.databaseName();
    QString host = db.hostName();
    // The port goes between host and colon: host "srv", port 3051 and path "/db/q.fdb" give
    // "srv/3051:/db/q.fdb". A port that is not set is not positive and is left out.
    if (db.port() > 0)
        host += QLatin1Char('/') + QString::number(db.port());
    return host + QLatin1Char(':') + db.databaseName();
}

QString Quorvel_DBStorageType(const QSqlDatabase &db)
{
    return Quorvel_DBStorageType(connectionDatabaseName(db), false, false);
}

// Looks only for a host part and so never answers unknown: any name without one, even an empty
// one, counts as local.
QString Quorvel_DBStorageTypeByDBFileName(const QString &dbName)
{
    return IsFirebirdDatabaseRemote(dbName) ? kStorageServerFB : kStorageLocalFB;
}

bool IsLocalDB(const QString &storageType)
{
    return storageType == kStorageLocalFB;
}

bool IsServerDB(const QString &storageType)
{
    return storageType == kStorageServerFB;
}

bool IsServerDB(const QSqlDatabase &db)
{
    return IsServerDB(Quorvel_DBStorageType(db));
}

bool IsArbitraryDB(const QString &storageType)
{
    return storageType == kStorageArbitrary;
}

QString DBStorageTypeCaption(const QString &storageType, const QString &arbitraryCaption)
{
    QString caption;
    if (storageType == kStorageLocalFB)
        caption = QStringLiteral("Локальная БД");
    else if (storageType == kStorageServerFB)
        caption = QStringLiteral("Серверная БД");
    else if (storageType == kStorageArbitrary)
        caption = arbitraryCaption;
    // Catches unknown types and also an arbitrary caption that is empty or only blanks.
    if (caption.trimmed().isEmpty())
        caption = QStringLiteral("Неизвестная БД");
    return caption;
}

QString DBStorageTypeCaption(const QSqlDatabase &db)
{
    return DBStorageTypeCaption(Quorvel_DBStorageType(db), connectionDatabaseName(db));
}

QString ResolveDatabaseKey(const QString &value, const QString &programFolder)
{
    const QString name = value.trimmed();
    // Must come before the conversion below: a server name or a drive path belongs to the Firebird
    // connection and would be damaged if taken as a path of this machine.
    if (name.isEmpty() || IsFirebirdDatabaseRemote(name) || isWinDrivePath(name))
        return name;
    const QString path = fromWinPath(name);
    if (path.startsWith(QLatin1Char('/')))
        return path;
    // Relative paths are tied to the program folder, so the result does not depend on the
    // directory the program was started from.
    return expandWinPath(path, programFolder.isEmpty() ? D_AppFolder() : programFolder);
}

bool DatabaseKeyFound(const QString &value)
{
    const QString name = ResolveDatabaseKey(value);
    // A server name passes without a look at the server, as its path lies on another machine. A
    // local name must be a regular file; a folder fails.
    return !name.isEmpty() && (IsFirebirdDatabaseRemote(name) || QFileInfo(name).isFile());
}

QString ExcludeLocalhostFromDbName(const QString &dbName)
{
    QString name = dbName.trimmed();
    if (name.startsWith(QStringLiteral("127.0.0.0:"), Qt::CaseInsensitive)
        || name.startsWith(QStringLiteral("127.0.0.1:"), Qt::CaseInsensitive))
        name = name.mid(10);
    else if (name.startsWith(QStringLiteral("localhost:")))
        name = name.mid(10);
    return ResolveDatabaseKey(name);
}

bool IsFirebirdDatabaseRemote(const QString &dbName)
{
    const qsizetype colon = dbName.indexOf(QLatin1Char(':'));  // 0-based
    if (colon < 0)
        return false;
    // Two or more characters before the colon cannot be a drive letter: in "srv:/db/q.fdb" the
    // colon is at 3.
    if (colon >= 2)
        return true;
    // One character may be a drive or a short host name; the next character decides. "C:\DB\q.fdb"
    // is local, "s:/db/q.fdb" is remote, and "C:" with nothing after it is local.
    if (colon == 1)
        return colon + 1 < dbName.size() && dbName.at(colon + 1) != QLatin1Char('\\');
    return false;
}

}  // namespace quorvel::common
