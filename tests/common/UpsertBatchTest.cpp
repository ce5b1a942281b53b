#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "common/FirebirdCreate.h"
#include "common/FirebirdUtils.h"
#include "common/UpsertBatch.h"

using namespace quorvel::common;

namespace {

class UpsertBatchTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const QString file = dir.filePath("u.fdb");
        createFirebirdDatabase(file, "SYSDBA", "masterkey");
        ASSERT_TRUE(OpenInterbaseDatabase(db, file, "SYSDBA", "masterkey"));
        ExecIBQueryInTransaction(db, "create table R (K integer not null, D timestamp not null, S varchar(4), "
                                     "X double precision, \"LOCK\" smallint, primary key (K, D))");
    }

    QStringList rows()
    {
        QStringList out;
        IBQuery q(&db);
        q.setSql("select K, D, S, X, \"LOCK\" from R order by K, D");
        for (q.open(); !q.eof(); q.next())
            out << QStringLiteral("%1 %2 %3 %4 %5")
                       .arg(q.value(0).toInt())
                       .arg(q.value(1).toDateTime().toString("hh:mm"))
                       .arg(q.value(2).isValid() ? q.value(2).toString() : "-")
                       .arg(q.value(3).isValid() ? q.value(3).toString() : "-")
                       .arg(q.value(4).isValid() ? q.value(4).toString() : "-");
        return out;
    }

    QTemporaryDir dir;
    FirebirdDatabase db;
    const QDateTime t0{QDate(2022, 3, 1), QTime(10, 0)};
};

}  // namespace

// Blocks of four rows: Null and shared columns, a key written twice, a stored row replaced, a quoted column,
// values that would break SQL text, and a rest sent row by row; the same rows one by one give the same table.
TEST_F(UpsertBatchTest, BlocksStoreWhatRowByRowStores)
{
    const QString quote = QStringLiteral("a'b");
    const QList<QVariantList> input{
        {1, t0, "x", 1.5, 0},         {2, t0, "x", QVariant(), 0}, {3, t0, "x", 2.5, 1},
        {1, t0, quote, 7.0, 0},       {4, t0, QVariant(), QVariant(), QVariant()},
        {5, t0, QVariant(), QVariant(), QVariant()}, {6, t0, "y", 3.0, 2},
        {7, t0, "y", 3.0, 2},         {8, t0.addSecs(3600), "z", -1.0, 3},
    };
    QStringList stored[2];
    for (int blockRows : {4, 1}) {
        ExecIBQueryInTransaction(db, "delete from R");
        ExecIBQueryInTransaction(db, "insert into R (K, D, S, X) values (3, :p1, 'old', 9)", QVariantList{t0});
        UpsertBatch batch(db, "R", {"K", "D", "S", "X", "\"LOCK\""}, {"K", "D"}, blockRows);
        QList<int> tags;
        batch.onStored = [&](int tag) { tags << tag; };
        for (int i = 0; i < input.size(); ++i)
            batch.add(input[i], i);
        EXPECT_EQ(batch.pending(), blockRows == 4 ? 1 : 0);
        batch.flush();
        db.commit();
        EXPECT_EQ(tags, (QList<int>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
        stored[blockRows == 4 ? 0 : 1] = rows();
    }
    EXPECT_EQ(stored[0], stored[1]);
    EXPECT_EQ(stored[0], (QStringList{"1 10:00 a'b 7 0", "2 10:00 x - 0", "3 10:00 x 2.5 1", "4 10:00 - - -",
                                      "5 10:00 - - -", "6 10:00 y 3 2", "7 10:00 y 3 2", "8 11:00 z -1 3"}));
}

// A row the engine refuses undoes its block; the other rows of the block are stored and only that row is
// reported. Without a failure handler the error is thrown and the rows after it are dropped.
TEST_F(UpsertBatchTest, ARefusedRowIsLeftOutAlone)
{
    UpsertBatch batch(db, "R", {"K", "D", "S"}, {"K", "D"}, 3);
    QList<int> stored;
    QList<std::pair<int, QString>> failed;
    batch.onStored = [&](int tag) { stored << tag; };
    batch.onFailed = [&](int tag, const QString &error) { failed << std::pair{tag, error}; };
    batch.add({1, t0, "ok"}, 1);
    batch.add({2, t0, "too long"}, 2);
    batch.add({3, t0, "ok"}, 3);
    batch.flush();
    EXPECT_EQ(stored, (QList<int>{1, 3}));
    ASSERT_EQ(failed.size(), 1);
    EXPECT_EQ(failed[0].first, 2);
    EXPECT_FALSE(failed[0].second.isEmpty());
    EXPECT_EQ(rows(), (QStringList{"1 10:00 ok - -", "3 10:00 ok - -"}));

    batch.onFailed = nullptr;
    batch.add({4, t0, "ok"});
    batch.add({5, t0, "too long"});
    EXPECT_THROW(
        {
            batch.add({6, t0, "ok"});
            batch.flush();
        },
        FirebirdError);
    EXPECT_EQ(batch.pending(), 0);
    EXPECT_EQ(rows().size(), 3);
}
