/*
 * Checks that a statement waiting on a row locked by another connection is cut after its own
 * connection's time-out, and that the cut does not disturb later statements. The database tests
 * share a fixture with two connections, one to hold the row and one to run into it. The last test
 * needs no database: it writes values to a settings file and reads the time-out back in
 * milliseconds.
 */
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>

#include "common/FirebirdCreate.h"
#include "common/IniFile.h"
#include "common/FirebirdUtils.h"
#include "common/LockWait.h"
#include "support/ProgramFolder.h"

using namespace quorvel::common;

namespace {

// Two connections on one fresh database with one row in table T; `holder` keeps that row changed and
// uncommitted.
class LockWaitTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        file = dir.filePath("t.fdb");
        createFirebirdDatabase(file, "SYSDBA", "masterkey");
        ASSERT_TRUE(OpenInterbaseDatabase(holder, file, "SYSDBA", "masterkey"));
        ASSERT_TRUE(OpenInterbaseDatabase(waiter, file, "SYSDBA", "masterkey"));
        ExecIBQueryInTransaction(holder, "create table T (ID integer, V integer)");
        ExecIBQueryInTransaction(holder, "insert into T (ID, V) values (1, 0)");
    }

    void holdRow()
    {
        Restart_Transaction(holder);
        ExecIBQuery(holder, "update T set V = 1 where ID = 1");
    }

    // Members are destroyed in reverse order, so the connections go before the folder that holds
    // their file.
    QTemporaryDir dir;
    QString file;
    FirebirdDatabase holder;
    FirebirdDatabase waiter;
};

}  // namespace

TEST_F(LockWaitTest, AHeldRowEndsTheStatementWithTheTimeOutAndTheConnectionStaysUsable)
{
    holdRow();
    waiter.setLockTimeout(1000);
    Restart_Transaction(waiter);
    QElapsedTimer timer;
    timer.start();
    EXPECT_THROW(ExecIBQuery(waiter, "update T set V = 2 where ID = 1"), LockTimeoutError);
    EXPECT_GE(timer.elapsed(), 900);
    EXPECT_LT(timer.elapsed(), 8000);
    waiter.rollback();
    // Without this rollback the row would stay locked and the next update would time out too.
    holder.rollback();

    // Nothing of the cancel is left over for the next statements.
    Restart_Transaction(waiter);
    ExecIBQuery(waiter, "update T set V = 3 where ID = 1");
    waiter.commit();
    EXPECT_EQ(GetQueryAloneFieldValue(holder, "select V from T where ID = 1", {}, 0), 3);
}

TEST_F(LockWaitTest, ACancelAfterTheRequestEndedDoesNotHitTheNextOne)
{
    {
        // Expires while the attachment is idle.
        const LockWaitGuard guard(waiter.sqlDatabase(), 1);
        QElapsedTimer timer;
        timer.start();
        // Polls until the 1 ms guard has expired; the 5 s cap keeps a guard that does not expire
        // from hanging the test.
        while (!guard.expired() && timer.elapsed() < 5000)
            QThread::msleep(10);
        ASSERT_TRUE(guard.expired());
    }
    waiter.setLockTimeout(5000);
    // The fallback -1 differs from the stored 0, so a read that gave no value cannot pass.
    EXPECT_EQ(GetQueryAloneFieldValue(waiter, "select V from T where ID = 1", {}, -1), 0);
    ExecIBQueryInTransaction(waiter, "update T set V = 4 where ID = 1");
    EXPECT_EQ(GetQueryAloneFieldValue(holder, "select V from T where ID = 1", {}, 0), 4);
}

TEST(LockWaitSetting, SecondsFromTheSettingsFileWithTheDefaultForMissingOrUnusableValues)
{
    quorvel::testsupport::TempAppFolder app;
    EXPECT_EQ(DatabaseLockTimeoutMs(), 5000);
    // Blanks around a number are accepted, " 3 " giving 3000 ms; zero, a negative number and text
    // fall back to 5000.
    for (const auto &[value, ms] : {std::pair{"2", 2000}, {" 3 ", 3000}, {"0", 5000}, {"-1", 5000}, {"x", 5000}}) {
        WriteIni(app.ini(), "DatabaseConnection", "LockTimeout", value);
        EXPECT_EQ(DatabaseLockTimeoutMs(), ms) << value;
    }
}
