/*
 * Checks how database names are classified and resolved, and how connection settings travel
 * between Quorvel.ini and DBConnectParams. Most tests create a temporary program folder first,
 * because functions that take no ini path look the file up there. Loading resolves the local path,
 * deciphers passwords and writes missing keys back with defaults; saving enciphers passwords and
 * needs an existing file. Settings taken from environment variables are restored at the end of
 * their test.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QSqlDatabase>
#include <QTemporaryDir>

#include "IniTestSupport.h"
#include "common/ConnectParams.h"
#include "common/IniFile.h"
#include "common/PasswordCipher.h"
#include "common/QuorvelIni.h"
#include "platform/AppFolder.h"

using namespace quorvel::common;
using quorvel::testing::readBytes;
using quorvel::testing::writeBytes;

using AppFolder = quorvel::testing::TempAppFolder;

TEST(ConnectParams, StorageTypeOfADatabaseName)
{
    AppFolder app;
    writeBytes(app.ini(), "[DatabaseConnection]\nLocalDatabase=/data/local.fdb\nServerDatabase=Srv/3050:/db/q.fdb\n");
    struct Case
    {
        QString name;
        bool forceLocal, forceServer;
        QString expected;
    };
    const Case cases[] = {
        {"", false, false, "LocalFB"},
        {"/DATA/LOCAL.FDB", false, false, "LocalFB"},
        {"srv/3050:/DB/Q.FDB", false, false, "ServerFB"},
        {"otherhost:C:\\DB\\X.FDB", false, false, "ServerFB"},
        {"C:\\DB\\Other.fdb", false, false, "unknown"},
        {"/data/other.fdb", false, false, "unknown"},
        {"/data/other.fdb", true, false, "LocalFB"},
        {"/data/local.fdb", false, true, "ServerFB"},
        {"/data/other.fdb", true, true, "unknown"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Quorvel_DBStorageType(c.name, c.forceLocal, c.forceServer), c.expected) << qPrintable(c.name);

    QSqlDatabase db = QSqlDatabase::addDatabase("QIBASE", "storage-type-test");
    db.setHostName("srv");
    db.setPort(3050);
    db.setDatabaseName("/db/q.fdb");
    EXPECT_EQ(Quorvel_DBStorageType(db), "ServerFB");
    EXPECT_TRUE(IsServerDB(db));
    EXPECT_EQ(DBStorageTypeCaption(db), "Серверная БД");
    // Qt expects no QSqlDatabase object to refer to a connection when it is removed, so the local
    // handle is reset first.
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase("storage-type-test");
}

TEST(ConnectParams, RemoteMeansAHostPart)
{
    // One letter before the colon is a drive when a backslash follows, so C:\DB is local but a:/db
    // names a host. A host also needs text on both sides of the colon: :x and C: are local.
    const std::pair<QString, bool> cases[] = {
        {"C:\\DB\\Quorvel.fdb", false}, {"/db/Quorvel.fdb", false},   {"Quorvel.fdb", false},
        {":x", false},                  {"C:", false},                {"server:C:\\DB\\Q.fdb", true},
        {"server/3051:/db/q.fdb", true}, {"ab:/db", true},            {"a:/db", true},
    };
    for (const auto &[name, remote] : cases)
        EXPECT_EQ(IsFirebirdDatabaseRemote(name), remote) << qPrintable(name);
    // This variant decides by the host part alone, without the ini file, so /x.fdb is local here
    // although the full check calls an unconfigured path unknown.
    EXPECT_EQ(Quorvel_DBStorageTypeByDBFileName("host:/x.fdb"), "ServerFB");
    EXPECT_EQ(Quorvel_DBStorageTypeByDBFileName("/x.fdb"), "LocalFB");
}

TEST(ConnectParams, CaptionsAndTypeTests)
{
    EXPECT_EQ(DBStorageTypeCaption("LocalFB"), "Локальная БД");
    EXPECT_EQ(DBStorageTypeCaption("ServerFB"), "Серверная БД");
    // An arbitrary database is captioned with its own name; a blank name falls back to the unknown
    // caption.
    EXPECT_EQ(DBStorageTypeCaption("Arbitrary", "/x.fdb"), "/x.fdb");
    EXPECT_EQ(DBStorageTypeCaption("Arbitrary", "  "), "Неизвестная БД");
    EXPECT_EQ(DBStorageTypeCaption("unknown"), "Неизвестная БД");
    EXPECT_TRUE(IsLocalDB("LocalFB"));
    EXPECT_FALSE(IsLocalDB("localfb"));
    EXPECT_TRUE(IsArbitraryDB("Arbitrary"));
}

// A database key's value as the connection takes it: relative paths (Windows or not) against the program folder
// wherever the process runs, server names and absolute paths as written.
TEST(ConnectParams, DatabaseKeysResolveAgainstTheProgramFolder)
{
    AppFolder app;
    const QString bin = app.dir.filePath("bin");
    ASSERT_TRUE(QDir().mkpath(bin));
    quorvel::platform::ScopedAppFolderOverride folder(bin);
    // If the working directory were the program folder, the cases below could not tell which of
    // the two the paths are resolved against.
    ASSERT_NE(QDir::cleanPath(QDir::currentPath()), QDir::cleanPath(bin));
    const QString db = QDir::cleanPath(app.dir.filePath("DB/Quorvel.fdb"));
    const std::pair<QString, QString> cases[] = {
        {".\\..\\DB\\Quorvel.fdb", db},
        {"..\\DB\\Quorvel.fdb", db},
        {"  .\\..\\DB\\Quorvel.fdb  ", db},
        {"../DB/Quorvel.fdb", db},
        {"..\\bin\\.\\..\\DB\\Quorvel.fdb", db},
        {"Quorvel.fdb", bin + "/Quorvel.fdb"},
        {"DB\\Q.fdb", bin + "/DB/Q.fdb"},
        {"/srv/db/Quorvel.fdb", "/srv/db/Quorvel.fdb"},
        {"\\srv\\db\\Quorvel.fdb", "/srv/db/Quorvel.fdb"},
        {"gasserver:/srv/Quorvel.fdb", "gasserver:/srv/Quorvel.fdb"},
        {"gasserver/3050:/srv/Modbus.fdb", "gasserver/3050:/srv/Modbus.fdb"},
        {"127.0.0.1/30517:/x.fdb", "127.0.0.1/30517:/x.fdb"},
        {"localhost:.\\..\\DB\\Quorvel.fdb", "localhost:.\\..\\DB\\Quorvel.fdb"},
        {"server:C:\\DB\\Q.fdb", "server:C:\\DB\\Q.fdb"},
        {"C:\\DB\\Quorvel.fdb", "C:\\DB\\Quorvel.fdb"},
        {"", ""},
        {"   ", ""},
    };
    for (const auto &[value, resolved] : cases)
        EXPECT_EQ(ResolveDatabaseKey(value), resolved) << qPrintable(value);
    // An explicit folder replaces the program folder: /opt/q/bin/ plus ..\DB\Q.fdb gives
    // /opt/q/DB/Q.fdb. Server names ignore it.
    EXPECT_EQ(ResolveDatabaseKey("..\\DB\\Q.fdb", "/opt/q/bin/"), "/opt/q/DB/Q.fdb");
    EXPECT_EQ(ResolveDatabaseKey("gasserver:/srv/Q.fdb", "/opt/q/bin/"), "gasserver:/srv/Q.fdb");

    // The local key drops a prefix naming this machine and resolves the rest.
    const std::pair<QString, QString> local[] = {
        {"localhost:/db/a.fdb", "/db/a.fdb"},
        {"127.0.0.1:/db/a.fdb", "/db/a.fdb"},
        {"127.0.0.0:/db/a.fdb", "/db/a.fdb"},
        {"localhost:.\\..\\DB\\Quorvel.fdb", db},
        {".\\..\\DB\\Quorvel.fdb", db},
        {"LOCALHOST:/db/a.fdb", "LOCALHOST:/db/a.fdb"},
        {"", ""},
    };
    // The prefix is matched with regard to case, so LOCALHOST stays and the value is treated as a
    // server name. What follows a dropped prefix is resolved like any local path.
    for (const auto &[value, resolved] : local)
        EXPECT_EQ(ExcludeLocalhostFromDbName(value), resolved) << qPrintable(value);

    // Found: a server name, or a local file that exists once resolved.
    EXPECT_FALSE(DatabaseKeyFound(".\\..\\DB\\Quorvel.fdb"));
    ASSERT_TRUE(QDir().mkpath(app.dir.filePath("DB")));
    quorvel::testing::writeBytes(db, "x");
    // A server name counts as found without any file behind it, whereas a directory such as ..\DB
    // does not count as a database.
    const std::pair<QString, bool> found[] = {
        {".\\..\\DB\\Quorvel.fdb", true}, {"..\\DB\\Quorvel.fdb", true}, {db, true},
        {"..\\DB", false},                   {"..\\DB\\Other.fdb", false}, {"", false},
        {"gasserver/3050:/srv/Modbus.fdb", true},
    };
    for (const auto &[value, exists] : found)
        EXPECT_EQ(DatabaseKeyFound(value), exists) << qPrintable(value);
}

TEST(ConnectParams, LoadFillsMissingKeysWithDefaultsAndLeavesACompleteFileAlone)
{
    AppFolder app;
    const QString secret = EncryptQuorvelServerPassword("Секрет");
    writeBytes(app.ini(), ("[DatabaseConnection]\r\nLocalDatabase=.\\..\\DB\\Quorvel.fdb\r\nLocalLogin=ME\r\n"
                           "LocalPassword=" + secret + "\r\n[Other]\r\nk=v\r\n").toUtf8());
    DBConnectParams p;
    ASSERT_TRUE(LoadDBConnectParamsFromQuorvelIni(app.ini(), p));
    // The resolved path exists just in memory; the file keeps the relative text, as the check of
    // LocalDatabase below shows. The ModBus default is handed over unresolved.
    EXPECT_EQ(p.LocalDatabase, QDir::cleanPath(app.dir.path() + "/../DB/Quorvel.fdb"));
    EXPECT_EQ(p.LocalLogin, "ME");
    EXPECT_EQ(p.LocalPassword, "Секрет");
    EXPECT_EQ(p.ModBusDatabase, ".\\..\\..\\DB\\Quorvel.fdb");
    EXPECT_EQ(p.ModBusLogin, "SYSDBA");
    EXPECT_EQ(p.ModBusPassword, "quillbent");
    EXPECT_EQ(p.RiriziPassword, "quillbent");

    const IniDocument doc = IniFile(app.ini()).load();
    // Missing keys are added after the existing ones, whose order and values stay, so a user's own
    // entries survive a load.
    EXPECT_EQ(doc.keyNames("DatabaseConnection"),
              QStringList({"LocalDatabase", "LocalLogin", "LocalPassword", "ServerDatabase", "ServerLogin",
                           "ServerPassword", "ModBusDatabase", "ModBusLogin", "ModBusPassword", "MMSDatabase",
                           "MMSLogin", "MMSPassword", "RiriziDatabase", "RiriziLogin", "RiriziPassword"}));
    EXPECT_EQ(doc.value("DatabaseConnection", "ModBusPassword"), "JxQHGAMuLCME");
    EXPECT_EQ(doc.value("DatabaseConnection", "LocalDatabase"), ".\\..\\DB\\Quorvel.fdb");
    EXPECT_EQ(doc.value("Other", "k"), "v");

    // A complete file is not rewritten by a load.
    const QByteArray complete = readBytes(app.ini());
    // Equal bytes alone would also fit a rewrite with the same content; the unchanged time stamp
    // speaks against any write.
    const QDateTime stamp = QFileInfo(app.ini()).lastModified();
    DBConnectParams again;
    ASSERT_TRUE(LoadDBConnectParamsFromQuorvelIni(app.ini(), again));
    EXPECT_EQ(again, p);
    EXPECT_EQ(readBytes(app.ini()), complete);
    EXPECT_EQ(QFileInfo(app.ini()).lastModified(), stamp);
}

TEST(ConnectParams, SaveEnciphersAndMissingFileIsReported)
{
    AppFolder app;
    writeBytes(app.ini(), "[Interface]\nUseServerDBAsDefault=ON\n");
    DBConnectParams p;
    p.LocalDatabase = "/db/l.fdb";
    p.ServerDatabase = "srv:/db/s.fdb";
    p.ServerLogin = "ADMIN";
    p.ServerPassword = "a";
    ASSERT_TRUE(SaveDBConnectParamsToQuorvelIni(app.ini(), p));
    EXPECT_EQ(ReadIni(app.ini(), "DatabaseConnection", "ServerPassword"), "Nw==");
    // The fallback x would come back if the key were absent, so an empty result proves that an
    // empty password is stored as an empty key.
    EXPECT_EQ(ReadIni(app.ini(), "DatabaseConnection", "LocalPassword", "x"), "");
    EXPECT_EQ(ReadIni(app.ini(), "Interface", "UseServerDBAsDefault"), "ON");
    DBConnectParams back;
    ASSERT_TRUE(LoadDBConnectParamsFromQuorvelIni(app.ini(), back));
    // Holds because both paths are absolute or on a server; a relative local path would come back
    // resolved. It also shows that a key present but empty is not replaced by its default.
    EXPECT_EQ(back, p);

    QString reported;
    const QString missing = app.dir.filePath("none.ini");
    // Saving reports a missing file through the callback and creates nothing, while loading throws
    // ConnectParamsError.
    EXPECT_FALSE(SaveDBConnectParamsToQuorvelIni(missing, p, [&](const QString &m) { reported = m; }));
    EXPECT_EQ(reported, "Файл не найден: " + missing);
    EXPECT_FALSE(QFile::exists(missing));
    try {
        LoadDBConnectParamsFromQuorvelIni(missing, back);
        // Reached just when nothing was thrown, which must fail the test.
        FAIL();
    } catch (const ConnectParamsError &e) {
        EXPECT_EQ(e.message(), "Файл Quorvel.ini не найден");
    }
}

TEST(ConnectParams, LoginAndPasswordOfAStorageType)
{
    AppFolder app;
    writeBytes(app.ini(), ("[DatabaseConnection]\nServerLogin=BOSS\nServerPassword="
                           + EncryptQuorvelServerPassword("pw") + "\n").toUtf8());
    QString login, password;
    GetQuorvelFBUserAndPassword("ServerFB", login, password);
    EXPECT_EQ(login, "BOSS");
    EXPECT_EQ(password, "pw");
    // The ini has no local login keys, so the defaults apply. Both output variables are
    // overwritten, leaving nothing of the server login.
    GetQuorvelFBUserAndPassword("LocalFB", login, password);
    EXPECT_EQ(login, "SYSDBA");
    EXPECT_EQ(password, "quillbent");
    try {
        GetQuorvelFBUserAndPassword("Arbitrary", login, password);
        FAIL();
    } catch (const ConnectParamsError &e) {
        EXPECT_EQ(e.message(), "Sorry, shit happens");
    }
}

TEST(ConnectParams, BuiltInSecretsAreSettings)
{
    qputenv("QUORVEL_DB_DEFAULT_PASSWORD", "changed");
    EXPECT_EQ(defaultDatabasePassword(), "changed");
    // Removing the variable brings the built-in default back at once, so the value is not cached
    // between calls.
    qunsetenv("QUORVEL_DB_DEFAULT_PASSWORD");
    EXPECT_EQ(defaultDatabasePassword(), "quillbent");
    LoginState state{"LocalUser", "Nw=="};
    state.clear();
    EXPECT_TRUE(state.CurrentSequrityUser.isEmpty() && state.CurrentEncryptedPassword.isEmpty());
}
