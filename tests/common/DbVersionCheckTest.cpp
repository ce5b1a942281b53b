#include "DbConnectTestSupport.h"

#include <QMainWindow>

#include "common/DbConnect.h"
#include "common/DbVersion.h"
#include "common/DbVersionCheck.h"

using namespace quorvel::common;
using namespace quorvel::testing;

namespace {

// The DISABLED_ prefix keeps gtest from running this test in an ordinary pass; it has to be asked
// for by name.
const QString kChild = "DbConnectChild.DISABLED_Run";

class DbVersionCheckTest : public ::testing::Test
{
protected:
    void open() { OpenInterbaseDatabase(db, folder.localDb, "SYSDBA", "masterkey"); }

    // Answers the upgrade question and checks its texts.
    ModalDriver::Handler answer(QMessageBox::StandardButton button, const QString &shownVersion)
    {
        // The button and the version are captured by copy because the handler runs later, when the
        // box appears and the arguments of answer() are gone.
        return [this, button, shownVersion](QWidget *w) {
            auto *box = qobject_cast<QMessageBox *>(w);
            // A fatal assertion leaves just the enclosing function, which must return void; here
            // that is the lambda, so the test itself goes on.
            ASSERT_NE(box, nullptr);
            EXPECT_EQ(box->icon(), QMessageBox::Warning);
            EXPECT_EQ(box->defaultButton(), box->button(QMessageBox::Yes));
            EXPECT_EQ(box->button(QMessageBox::Yes)->text(), "Да");
            EXPECT_EQ(box->button(QMessageBox::No)->text(), "Нет");
            // The icon and the buttons are looked at before the press, while the box is still up.
            // After it, the last entry of driver.boxes holds this box as title, bar and text.
            driver.message(button)(w);
            EXPECT_EQ(driver.boxes.last(), "КВОРВЕЛ: обновление БД|База данных (версия " + shownVersion
                                               + ") устарела и будет обновлена до версии 1.0.0. \n\n"
                                                 "При нажатии [Да] будет автоматически создана резервная копия БД,\n"
                                                 "в противном случае резервная копия создана не будет.");
        };
    }

    ProgramFolder folder;
    ModalDriver driver;
    // Declared last and so destroyed first: the connection goes before the folder that holds its
    // file.
    FirebirdDatabase db;
};

}  // namespace

TEST(DottedVersions, CompareAsNumbers)
{
    struct Case
    {
        const char *a;
        const char *b;
        // The sign of the comparison: -1 when a comes before b, 0 when they are equal, 1 when a
        // comes after b.
        int expected;
    };
    const Case cases[] = {
        {"1.0.0", "1.0.0", 0}, {"1.0", "1.0.0", 0},   {"1.0.10", "1.0.2", 1}, {"1.0.9", "1.0.10", -1},
        {"0.9.5", "1.0.0", -1}, {"2", "1.0.0", 1},    {"1.0.1", "1.0.0", 1},  {"old", "1.0.0", -1},
        {"1.0.0.1", "1.0.0", 1}, {"", "1.0.0", -1},
        // The earlier generation's versions come before every version of this one.
        {"5.0.0.3", "1.0.0", -1}, {"4.6.0.0", "0.9", -1}, {"5.1.0.0", "old", -1}, {"4.6.0.0", "5.1.0.0", -1},
        {"5.0.0.3", "5.0.0.3", 0}, {"5.0.0.4", "1.0.0", 1},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(CompareDottedVersions(c.a, c.b), c.expected) << c.a << " " << c.b;
        // Swapping the operands must flip the sign; a row expecting 0 stays 0.
        EXPECT_EQ(CompareDottedVersions(c.b, c.a), -c.expected) << c.b << " " << c.a;
    }
    for (const char *good : {"1", "1.0.0", "10.20.30"})
        EXPECT_TRUE(IsDottedVersion(good)) << good;
    // Digit groups joined by single dots are accepted; blanks, letters and empty groups are not.
    // This is stricter than the comparison above, which also takes "old" and the empty string.
    for (const char *bad : {"", "old", "?", "1.", ".1", "1..0", "1.0a", " 1.0"})
        EXPECT_FALSE(IsDottedVersion(bad)) << bad;
}

TEST_F(DbVersionCheckTest, CurrentVersionPassesWithoutQuestion)
{
    open();
    GuiDbConnectPrompt prompt;
    db.startTransaction();  // closing the connection would end it
    // No version is stored beforehand, so the database passes as the folder supplies it. Empty
    // options are enough here.
    EXPECT_TRUE(VerifyQuorvelDbVersion(db, prompt, {}));
    EXPECT_TRUE(db.transactionActive());
    db.rollback();
    EXPECT_TRUE(driver.windows.isEmpty());
    EXPECT_TRUE(folder.records().isEmpty());
}

// An older (or missing) version: the question, the upgrade program with its arguments, the version read again.
TEST_F(DbVersionCheckTest, OlderVersionRunsTheUpgradeProgram)
{
    struct Case
    {
        const char *name;
        // An invalid QVariant stands for a table without a row, which the question shows as "?".
        QVariant stored;
        QString shown;
        QMessageBox::StandardButton answer;
        bool mainWindow;
        QString program;  // the variant of that program
        QString afterUpgrade;
        bool expected;
    };
    // After the upgrade the stored version has to equal the program's: 1.0 passes because it
    // compares equal to 1.0.0, while 0.9.9 and 1.0.1 both give false.
    const Case cases[] = {
        {"yes, main window", "0.9.5", "0.9.5", QMessageBox::Yes, true, "Quorvel", "1.0.0", true},
        {"no: nobackup", "0.9.5", "0.9.5", QMessageBox::No, true, "Quorvel", "1.0", true},
        {"no main window", "0.9.5", "0.9.5", QMessageBox::Yes, false, "Quorvel", "1.0.0", true},
        // An empty VERSIES: the upgrade writes no row, so the version stays missing.
        {"missing version", QVariant(), "?", QMessageBox::No, false, "Quorvel", "1.0.0", false},
        {"still older", "0.9.5", "0.9.5", QMessageBox::Yes, true, "Quorvel", "0.9.9", false},
        {"newer after it", "0.9.5", "0.9.5", QMessageBox::Yes, true, "Quorvel", "1.0.1", false},
        {"configurator: no LeadHandle", "0.1", "0.1", QMessageBox::No, true, "Quorvel_TPL", "1.0.0", true},
    };
    QMainWindow mainWindow;
    // The records pile up in the folder over all rounds, so the expected count rises by one per
    // round.
    int runs = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        setStoredVersion(folder.localDb, c.stored);
        qputenv("QUORVEL_STUB_SET_VERSION", c.afterUpgrade.toUtf8());
        open();
        GuiDbConnectPrompt prompt(c.mainWindow ? &mainWindow : nullptr);
        driver.boxes.clear();
        // Queued before the call, since the check does not return while its question is open.
        driver.then(answer(c.answer, c.shown));
        EXPECT_EQ(VerifyQuorvelDbVersion(db, prompt, VersionCheckOptions::forProgram(c.program)), c.expected);
        EXPECT_EQ(driver.pending(), 0);
        EXPECT_EQ(driver.boxes.size(), 1);  // no second offer
        EXPECT_TRUE(db.connected());
        // Read through the same connection object, so the check must leave it open and showing
        // what the upgrade wrote.
        EXPECT_EQ(GetQuorvelDBversionByIBX(db), c.stored.isValid() ? c.afterUpgrade : "?");

        const QList<QJsonObject> records = folder.records();
        ASSERT_EQ(records.size(), ++runs);
        EXPECT_EQ(records.last().value("program").toString(), "Quorvel_UDB");
        EXPECT_EQ(records.last().value("cwd").toString(), QDir::currentPath());
        // The lists are compared in order: source database, then nobackup, then LeadHandle.
        // Answering No with a main window under Quorvel gives all three; the Quorvel_TPL row has a
        // window too, yet gets no handle.
        QStringList expected{"srcfdb\\" + folder.localDb};
        if (c.answer == QMessageBox::No)
            expected << "nobackup";
        if (c.mainWindow && c.program == "Quorvel")
            expected << "LeadHandle=" + QString::number(mainWindow.winId());
        EXPECT_EQ(argsOf(records.last()), expected);
        db.close();
    }
}

TEST_F(DbVersionCheckTest, MissingUpgradeProgramGivesFalse)
{
    QFile::remove(folder.app.dir.filePath("Quorvel_UDB"));
    setStoredVersion(folder.localDb, "0.9.5");
    open();
    GuiDbConnectPrompt prompt;
    // Two answers are needed: Yes to the upgrade question, then No to the box reporting that the
    // program did not start.
    driver.then(driver.message(QMessageBox::Yes)).then(driver.message(QMessageBox::No));
    EXPECT_FALSE(VerifyQuorvelDbVersion(db, prompt, {}));
    EXPECT_TRUE(db.connected());
    // Fatal, because the next line indexes the second entry.
    ASSERT_EQ(driver.boxes.size(), 2);
    EXPECT_EQ(driver.boxes[1], "Запуск внешнего приложения|Не удалось запустить Quorvel_UDB");
}

TEST_F(DbVersionCheckTest, UnreadableVersionIsAnError)
{
    GuiDbConnectPrompt prompt;
    setStoredVersion(folder.localDb, "abc");
    open();
    try {
        VerifyQuorvelDbVersion(db, prompt, {});
        // ADD_FAILURE does not return, so the dropped-table part below still runs.
        ADD_FAILURE() << "no error";
    } catch (const DbVersionError &e) {
        EXPECT_EQ(e.message(), "Некорректная версия БД: abc");
    }
    // A missing table is an error, unlike a missing row, which leads to the upgrade question.
    ExecIBQueryInTransaction(db, "drop table VERSIES");
    EXPECT_THROW(VerifyQuorvelDbVersion(db, prompt, {}), DbVersionError);
    EXPECT_TRUE(driver.windows.isEmpty());
    EXPECT_TRUE(folder.records().isEmpty());
}

// A database newer than the program: the outdated message, then the program ends with a failing exit code.
// The configurator's variant ends the message with a blank and the site address of Quorvel.ini.
TEST_F(DbVersionCheckTest, NewerVersionEndsTheProgram)
{
    struct Case
    {
        const char *name;
        QString stored;
        QString program;
        QString afterUpgrade;  // the configurator tests "newer" after its upgrade
        // How many upgrade launches this row adds to the folder's records.
        int upgrades;
        QString end;
    };
    const Case cases[] = {
        {"1.0.1", "1.0.1", "Quorvel", "", 0, ""},
        {"2", "2", "Quorvel_REP", "", 0, ""},
        {"configurator", "0.9", "Quorvel_TPL", "1.0.1", 1, " https://gas.example/quorvel"},
        {"communication manager", "1.0.1", "Quorvel_MCS", "", 0, " https://gas.example/quorvel"},
    };
    // Written before any child starts, so that each finds the address in place. The first two rows
    // must still end without it.
    Quorvel_INIWrite("Interface", "SiteAddress", "https://gas.example/quorvel");
    int runs = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        setStoredVersion(folder.localDb, c.stored);
        // The check ends its process here, so it runs in a child that gets its parameters through
        // the environment.
        const ChildResult r = runChild(kChild, folder.path(),
                                       {"QUORVEL_TEST_CALL=verify", "QUORVEL_TEST_PROGRAM=" + c.program,
                                        "QUORVEL_STUB_SET_VERSION=" + c.afterUpgrade});
        EXPECT_FALSE(r.crashed);
        EXPECT_EQ(r.exitCode, kConnectFailureExitCode) << r.output.toStdString();
        // The line break right after the ending proves that nothing follows it, so rows with an
        // empty ending also show that no address was added.
        EXPECT_TRUE(r.output.contains(
            "MESSAGE:Предупреждение|Версия программного обеспечения устарела. Новую версию ПО \"КВОРВЕЛ\" вы "
            "можете скачать на сайте" + c.end + "\n"))
            << r.output.toStdString();
        EXPECT_FALSE(r.output.contains("RESULT:"));
        runs += c.upgrades;
        // The total carries over: the configurator's launch makes it 1, and the last row, which
        // launches nothing, still expects 1.
        EXPECT_EQ(folder.records().size(), runs);
    }
}
