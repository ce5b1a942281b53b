// The engine's own lock time-out: a statement that waits on nothing runs past it, a row held by another
// connection ends the statement after it, a row the other connection lets go of in time is taken as it then is.

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "common/FirebirdCreate.h"
#include "common/FirebirdUtils.h"
#include "common/LockTimeoutTransaction.h"
#include "common/LockWait.h"

#include <atomic>
#include <thread>

using namespace quorvel::common;

namespace {

// Works for `ms` without touching a row: the engine is busy, nothing is waited on.
QString busyFor(int ms)
{
    return QStringLiteral("EXECUTE BLOCK AS DECLARE t TIMESTAMP; BEGIN "
                          "t = DATEADD(%1 MILLISECOND TO CAST('NOW' AS TIMESTAMP)); "
                          "WHILE (CAST('NOW' AS TIMESTAMP) < t) DO t = t; END")
        .arg(ms);
}

class LockTimeoutTransactionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        file = dir.filePath("t.fdb");
        createFirebirdDatabase(file, "SYSDBA", "masterkey");
        ASSERT_TRUE(OpenInterbaseDatabase(holder, file, "SYSDBA", "masterkey"));
        ASSERT_TRUE(OpenInterbaseDatabase(waiter, file, "SYSDBA", "masterkey"));
        ExecIBQueryInTransaction(holder, "create table T (ID integer not null primary key, V integer, S varchar(20), "
                                         "D timestamp)");
        ExecIBQueryInTransaction(holder, "insert into T (ID, V) values (1, 0)");
    }

    void holdRow(int value = 1)
    {
        Restart_Transaction(holder);
        ExecIBQuery(holder, QStringLiteral("update T set V = %1 where ID = 1").arg(value));
    }

    QTemporaryDir dir;
    QString file;
    FirebirdDatabase holder;
    FirebirdDatabase waiter;
};

}  // namespace

// Work that outlasts the lock time-out is no wait: it runs to its end, however long, while the watchdog bound of
// the same length cuts it.
TEST_F(LockTimeoutTransactionTest, WorkThatOutlastsTheLockTimeOutRunsToItsEnd)
{
    QElapsedTimer timer;
    timer.start();
    LockTimeoutTransaction tr(waiter, 1000);
    EXPECT_NO_THROW(tr.execute(busyFor(2500)));
    EXPECT_GE(timer.elapsed(), 2400);
    tr.execute("update T set V = 5 where ID = 1");
    tr.commit();
    EXPECT_EQ(GetQueryAloneFieldValue(holder, "select V from T where ID = 1", {}, 0), 5);

    waiter.setLockTimeout(1000);
    EXPECT_THROW(ExecIBQueryInTransaction(waiter, busyFor(2500)), LockTimeoutError)
        << "the request watchdog cuts work that waits on nothing";
}

// A row held by another connection ends the statement after the lock time-out, as a lock time-out (the engine
// counts whole seconds: it waits more than one second less than the time-out and never longer); the
// attachment goes on working. The window's pump is served meanwhile, and the engine's texts come back whole from
// the thread that waited.
TEST_F(LockTimeoutTransactionTest, ARowHeldForTheWholeTimeOutEndsTheStatementAfterIt)
{
    holdRow();
    QElapsedTimer timer;
    timer.start();
    int pumped = 0;
    {
        LockTimeoutTransaction tr(waiter, 3000, [&] { return ++pumped, false; });
        try {
            tr.execute("update T set V = 2 where ID = 1");
            ADD_FAILURE() << "the held row was updated";
        } catch (const LockTimeoutError &e) {
            EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QStringLiteral("lock time-out"))) << e.what();
            EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QRegularExpression(QStringLiteral("transaction number is \\d+$"))))
                << e.what();
        }
    }
    EXPECT_GT(pumped, 10);
    EXPECT_GE(timer.elapsed(), 1900);
    EXPECT_LT(timer.elapsed(), 3000 + 2000);
    holder.rollback();
    LockTimeoutTransaction tr(waiter, 1000);
    tr.execute("update T set V = 3 where ID = 1");
    tr.commit();
    EXPECT_EQ(GetQueryAloneFieldValue(holder, "select V from T where ID = 1", {}, 0), 3);
}

// A row the other connection commits while the statement waits ends the wait at once as a conflict, not as a
// lock time-out; a row committed after the transaction began is taken as it now is.
TEST_F(LockTimeoutTransactionTest, ARowCommittedWhileWaitingIsAConflictAndOneCommittedEarlierNone)
{
    holdRow(7);
    std::thread release([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        holder.commit();
    });
    QElapsedTimer timer;
    timer.start();
    try {
        LockTimeoutTransaction tr(waiter, 5000);
        tr.execute("update T set V = V + 1 where ID = 1");
        ADD_FAILURE() << "no conflict";
    } catch (const LockTimeoutError &e) {
        ADD_FAILURE() << "told as a lock time-out: " << e.what();
    } catch (const FirebirdError &e) {
        EXPECT_TRUE(IsConflictWithAnotherWriter(QString::fromUtf8(e.what()))) << e.what();
    }
    release.join();
    EXPECT_LT(timer.elapsed(), 4000);

    LockTimeoutTransaction later(waiter, 5000);
    ExecIBQueryInTransaction(holder, "update T set V = 20 where ID = 1");
    EXPECT_NO_THROW(later.execute("update T set V = V + 1 where ID = 1"));
    later.commit();
    EXPECT_EQ(GetQueryAloneFieldValue(holder, "select V from T where ID = 1", {}, 0), 21);
}

// Values go in and come back as they are; the one row of RETURNING too; an uncommitted transaction leaves
// nothing.
TEST_F(LockTimeoutTransactionTest, ValuesRoundTrip)
{
    const QDateTime at(QDate(2026, 3, 10), QTime(12, 34, 56, 789));
    {
        LockTimeoutTransaction tr(waiter, 1000);
        EXPECT_EQ(tr.value("insert into T (ID, V, S, D) values (:p1, :p2, :p3, :p4) returning ID",
                           {2, qint64(1) << 30, QStringLiteral("Ёлка №5"), at})
                      .toInt(),
                  2);
        tr.execute("insert into T (ID, V, S, D) values (:p1, :p2, :p3, :p4)", {3, QVariant(), QString(), QVariant()});
        const QList<QVariantList> rows = tr.rows("select ID, V, S, D from T where ID >= :p1 order by ID", {2});
        ASSERT_EQ(rows.size(), 2);
        EXPECT_EQ(rows[0], (QVariantList{qint64(2), qint64(1) << 30, QStringLiteral("Ёлка №5"), at}));
        EXPECT_FALSE(rows[1][1].isValid());
        EXPECT_FALSE(rows[1][3].isValid());
        EXPECT_EQ(tr.value("select V from T where ID = 99", {}, -1).toInt(), -1);
        EXPECT_THROW(tr.execute("insert into T (ID) values (:p1)", {}), FirebirdError);
    }
    EXPECT_EQ(GetQueryAloneFieldValue(holder, "select count(*) from T", {}, 0), 1);
}

// The pump is served while a statement runs and can cut it.
TEST_F(LockTimeoutTransactionTest, ThePumpIsServedAndCanCutAStatement)
{
    std::atomic<int> pumped{0};
    QElapsedTimer timer;
    timer.start();
    LockTimeoutTransaction tr(waiter, 1000, [&] { return ++pumped > 5; });
    EXPECT_THROW(tr.execute(busyFor(20000)), StatementCancelled);
    EXPECT_LT(timer.elapsed(), 10000);
    EXPECT_GT(pumped, 5);
    // The attachment is usable again and no cancel is left for the next statement.
    tr.rollback();
    LockTimeoutTransaction next(waiter, 1000);
    next.execute(busyFor(300));
    next.execute("update T set V = 9 where ID = 1");
    next.commit();
    EXPECT_EQ(GetQueryAloneFieldValue(holder, "select V from T where ID = 1", {}, 0), 9);
}
