/*
 * Tests connecting to the local or server database: which user results, which windows appear and
 * what happens on failure. Failures that end the program are run in a child process, so the parent
 * can inspect its exit code and printed output. Other cases run in-process, with a driver that
 * must be told its answers before the connect starts, because message boxes and login windows
 * block the call. Each test gets a new program folder, and a stub there records whether another
 * program was started.
 */
#include "DbConnectTestSupport.h"

#include "common/DbConnect.h"
#include "common/DbVersionCheck.h"
#include "common/ServerLogin.h"

using namespace quorvel::common;
using namespace quorvel::testing;

namespace {

// The disabled test is skipped in a normal run; runChild starts it by this name.
const QString kChild = "DbConnectChild.DISABLED_Run";

// Connect arguments of the child run.
QStringList connectEnv(const QString &storage, bool loginPrompt = false, const QString &encword = {},
                       bool kill = false)
{
    // Flags travel as 1 or 0 and are read back by the child as integers, so these names must match
    // those used in DbConnectChild.
    return {"QUORVEL_TEST_STORAGE=" + storage, QString("QUORVEL_TEST_LOGIN_PROMPT=%1").arg(loginPrompt ? 1 : 0),
            "QUORVEL_TEST_ENCWORD=" + encword, QString("QUORVEL_TEST_KILL=%1").arg(kill ? 1 : 0)};
}

// Gives each test its own folder, window driver, database and login state, so nothing carries over
// between tests; within one test the database and login are reused across connects.
class DbConnectTest : public ::testing::Test
{
protected:
    ProgramFolder folder;
    ModalDriver driver;
    GuiDbConnectPrompt prompt;
    FirebirdDatabase db;
    LoginState login;
};

}  // namespace

// Runs in a child process (see runChild): connects as the environment says, answering every message box
// with its default button and cancelling login windows; prints what it saw and the result.
TEST(DbConnectChild, DISABLED_Run)
{
    // Must stay alive for the whole test, so that settings and databases are looked up in the
    // parent's temporary folder.
    quorvel::platform::ScopedAppFolderOverride appFolder(qEnvironmentVariable("QUORVEL_TEST_APPFOLDER"));
    ModalDriver driver;
    driver.echo = true;
    driver.setFallback([&driver](QWidget *w) {
        if (auto *box = qobject_cast<QMessageBox *>(w)) {
            driver.recordBox(box);
            // The click is queued and runs from the event loop, not inside the driver's handler.
            QMetaObject::invokeMethod(box->defaultButton(), &QAbstractButton::click, Qt::QueuedConnection);
        } else {
            ModalDriver::reject()(w);
        }
    });
    GuiDbConnectPrompt prompt;
    FirebirdDatabase db;
    LoginState login;
    bool result = false;
    // The "verify" call checks the version of an already opened local database; otherwise the full
    // connect runs.
    if (qEnvironmentVariable("QUORVEL_TEST_CALL") == "verify") {
        OpenInterbaseDatabase(db, QuorvelLocalDBFileName(), "SYSDBA", "masterkey");
        result = VerifyQuorvelDbVersion(db, prompt,
                                        VersionCheckOptions::forProgram(qEnvironmentVariable("QUORVEL_TEST_PROGRAM")));
    } else {
        result = ConnectToQuorvel_DB(db, qEnvironmentVariable("QUORVEL_TEST_STORAGE"),
                                     qEnvironmentVariableIntValue("QUORVEL_TEST_KILL") != 0,
                                     qEnvironmentVariableIntValue("QUORVEL_TEST_LOGIN_PROMPT") != 0,
                                     qEnvironmentVariable("QUORVEL_TEST_ENCWORD"), login, prompt);
    }
    // The parent relies on this line: if it is missing from the output, the process ended inside
    // the call and never returned to the caller.
    std::printf("RESULT:%d USER:%s\n", int(result), login.CurrentSequrityUser.toUtf8().constData());
    std::fflush(stdout);
}

TEST_F(DbConnectTest, LocalConnectOpensTheFileAsLocalUser)
{
    // A path with the "localhost:" prefix must open the same file, and the reported name is the
    // bare path in both cases.
    for (const QString &stored : {folder.localDb, "localhost:" + folder.localDb}) {
        SCOPED_TRACE(stored.toStdString());
        Quorvel_INIWrite("DatabaseConnection", "LocalDatabase", stored);
        // Set before each connect to prove that a local connect overwrites the previous user.
        login.CurrentSequrityUser = "someone";
        ASSERT_TRUE(ConnectToQuorvel_DB(db, "", true, true, {}, login, prompt));
        EXPECT_TRUE(db.connected());
        EXPECT_EQ(db.databaseName(), folder.localDb);
        EXPECT_EQ(login.CurrentSequrityUser, "LocalUser");
    }
    // Login prompt and kill-on-failure were both on, yet a local connect asks for nothing and
    // starts no other program.
    EXPECT_TRUE(driver.windows.isEmpty());
    EXPECT_TRUE(folder.records().isEmpty());
}

// A database that cannot be opened: the message, the settings program (no arguments) and a failing exit.
TEST_F(DbConnectTest, UnusableDatabaseStartsTheSettingsProgramAndEnds)
{
    struct Case
    {
        const char *name;
        QString key;
        QString value;
        QString storage;
    };
    const Case cases[] = {
        {"local folder with a host and a drive", "LocalDatabase", "dbhost:C:\\DB\\Quorvel.fdb", "LocalFB"},
        {"local file missing", "LocalDatabase", folder.path() + "/missing/Quorvel.fdb", "LocalFB"},
        {"no server listening", "ServerDatabase", "127.0.0.1/1:" + folder.localDb, "ServerFB"},
    };
    // The stub's record file grows over the cases, so the expected number of runs rises by one
    // each time and the last record belongs to the current case.
    int runs = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Quorvel_INIWrite("DatabaseConnection", c.key, c.value);
        const ChildResult r = runChild(kChild, folder.path(), connectEnv(c.storage));
        EXPECT_FALSE(r.crashed);
        EXPECT_EQ(r.exitCode, kConnectFailureExitCode) << r.output.toStdString();
        EXPECT_TRUE(r.output.contains("|" + cannotConnectText())) << r.output.toStdString();
        EXPECT_FALSE(r.output.contains("RESULT:"));
        const QList<QJsonObject> records = folder.waitForRecords(++runs);
        ASSERT_EQ(records.size(), runs);
        EXPECT_EQ(records.last().value("program").toString(), "Quorvel_PAR");
        EXPECT_TRUE(argsOf(records.last()).isEmpty());
        // Restores the working local path, so the next case fails because of its own setting.
        Quorvel_INIWrite("DatabaseConnection", "LocalDatabase", folder.localDb);
    }
}

TEST_F(DbConnectTest, UnreadableVersionFailsTheConnect)
{
    {
        // A separate connection in its own block, so it goes out of scope before the connect under
        // test.
        FirebirdDatabase admin;
        OpenInterbaseDatabase(admin, folder.localDb, "SYSDBA", "masterkey");
        ExecIBQueryInTransaction(admin, "drop table VERSIES");
    }
    // The answer is queued first because the message box blocks the connect until it is closed.
    driver.then(driver.message());
    EXPECT_FALSE(ConnectToQuorvel_DB(db, "LocalFB", false, false, {}, login, prompt));
    EXPECT_FALSE(db.connected());
    EXPECT_EQ(driver.boxes, QStringList{"Ошибка|Не удалось прочитать версию БД \"" + folder.localDb +
                                        "\": в ней нет таблицы версий VERSIES. Это не БД КВОРВЕЛ, или она создана не до "
                                        "конца: создайте её программой Quorvel_UDB."});
    // The message merely names Quorvel_UDB; neither it nor the settings program is started, and
    // the caller gets false.
    EXPECT_TRUE(folder.records().isEmpty());
}

TEST_F(DbConnectTest, ConnTypeWarningText)
{
    driver.then(driver.message());
    ConnTypeWarning("ServerFB", prompt);
    EXPECT_EQ(driver.boxes, QStringList{"Подключение к базе данных|Не удалось соединиться с базой данных ServerFB!\n"
                                        "Проверьте параметры настройки и попытайтесь еще раз."});
}

TEST_F(DbConnectTest, ServerLoginWindowIdentifiesTheUserByPassword)
{
    QUORVEL_REQUIRE_TEST_SERVER(server);
    const QString name = folder.useServerDatabase(*server);
    {
        FirebirdDatabase admin;
        OpenInterbaseDatabase(admin, name, "SYSDBA", server->password);
        setUsers(admin, {{"QuorvelADMIN", "adminpw1"}, {"operator", "operpw1"}});
    }
    // Scripts the windows in order: an unknown password and an empty one each bring the same
    // message and a new login window, then the right one is accepted.
    driver.then(ModalDriver::login("wrongpw"))
        .then(driver.message())
        .then(ModalDriver::login(""))
        .then(driver.message())
        .then(ModalDriver::login("operpw1"));
    ASSERT_TRUE(ConnectToQuorvel_DB(db, "ServerFB", true, true, {}, login, prompt));
    // Zero pending steps proves that the connect went through the whole script and did not stop
    // early.
    EXPECT_EQ(driver.pending(), 0);
    EXPECT_EQ(driver.windows, (QStringList{"ServerLoginForm", "QMessageBox", "ServerLoginForm", "QMessageBox",
                                           "ServerLoginForm"}));
    EXPECT_EQ(driver.boxes, QStringList(2, "Ошибка|" + passwordNotFoundText()));
    EXPECT_TRUE(db.connected());
    EXPECT_EQ(db.databaseName(), name);
    // No name was typed: the user is the one whose row in USERS matches the password.
    EXPECT_EQ(login.CurrentSequrityUser, "operator");
    // The login state keeps the password in its enciphered form, the form a later connect accepts
    // without a window.
    EXPECT_EQ(login.CurrentEncryptedPassword, EncryptQuorvelServerPassword("operpw1"));
}

TEST_F(DbConnectTest, ServerEncipheredPasswordLogsInWithoutWindow)
{
    QUORVEL_REQUIRE_TEST_SERVER(server);
    const QString name = folder.useServerDatabase(*server);
    {
        FirebirdDatabase admin;
        OpenInterbaseDatabase(admin, name, "SYSDBA", server->password);
        setUsers(admin, {{"QuorvelADMIN", "adminpw1"}, {"DEVELOPER", "developer1"}});
    }
    // The developer switch of older installations is ignored.
    Quorvel_INIWrite("Developer", "SkipAdminPassword", "1");

    const QString encword = EncryptQuorvelServerPassword("adminpw1");
    ASSERT_TRUE(ConnectToQuorvel_DB(db, "ServerFB", false, false, encword, login, prompt));
    EXPECT_EQ(login.CurrentSequrityUser, "QuorvelADMIN");
    EXPECT_EQ(login.CurrentEncryptedPassword, encword);

    // The developer row is an ordinary user, not the administrator.
    ASSERT_TRUE(ConnectToQuorvel_DB(db, "ServerFB", false, false, EncryptQuorvelServerPassword("developer1"), login,
                                    prompt));
    EXPECT_EQ(login.CurrentSequrityUser, "DEVELOPER");

    // No password and no window: connected without a user.
    ASSERT_TRUE(ConnectToQuorvel_DB(db, "ServerFB", false, false, {}, login, prompt));
    EXPECT_EQ(login.CurrentSequrityUser, "");

    // A password of nobody: not connected.
    EXPECT_FALSE(ConnectToQuorvel_DB(db, "ServerFB", false, false, EncryptQuorvelServerPassword("nobody1"), login,
                                     prompt));
    // The earlier connects left this database open, so the refused password must also have closed
    // it.
    EXPECT_FALSE(db.connected());
    EXPECT_TRUE(driver.windows.isEmpty());
}

TEST_F(DbConnectTest, ServerFailuresEndTheProgram)
{
    QUORVEL_REQUIRE_TEST_SERVER(server);
    const QString name = folder.useServerDatabase(*server);
    {
        FirebirdDatabase admin;
        OpenInterbaseDatabase(admin, name, "SYSDBA", server->password);
        setUsers(admin, {{"operator", "operpw1"}});
    }
    // Switched on first so that the change to OFF after the cancelled login can be seen.
    Quorvel_INIWrite("Interface", "UseServerDBAsDefault", "ON");

    // Login window cancelled: the next start opens the local database.
    ChildResult r = runChild(kChild, folder.path(), connectEnv("ServerFB", true));
    EXPECT_EQ(r.exitCode, kConnectFailureExitCode) << r.output.toStdString();
    EXPECT_FALSE(r.output.contains("RESULT:"));
    // The child process wrote this value; the parent reads it back from the shared settings file.
    EXPECT_EQ(Quorvel_INIRead("Interface", "UseServerDBAsDefault", ""), "OFF");

    // An unknown enciphered password with kill-on-failure.
    r = runChild(kChild, folder.path(), connectEnv("ServerFB", false, EncryptQuorvelServerPassword("nobody1"), true));
    EXPECT_EQ(r.exitCode, kConnectFailureExitCode) << r.output.toStdString();
    EXPECT_FALSE(r.output.contains("RESULT:"));

    // The same password, kill-on-failure off: the caller gets false.
    r = runChild(kChild, folder.path(), connectEnv("ServerFB", false, EncryptQuorvelServerPassword("nobody1")));
    EXPECT_EQ(r.exitCode, 0) << r.output.toStdString();
    // The user is empty after a refused password, and the child ends normally with exit code 0
    // since kill-on-failure was off.
    EXPECT_TRUE(r.output.contains("RESULT:0 USER:\n")) << r.output.toStdString();
    // A refused or cancelled login does not start the settings program, unlike a database that
    // cannot be opened.
    EXPECT_TRUE(folder.records().isEmpty());
}
