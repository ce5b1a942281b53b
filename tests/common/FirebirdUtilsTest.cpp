/*
 * Exercises the Firebird helpers against a real database file: parameter scanning and binding,
 * transaction boundaries, single-value reads, table and row lookups, averages, and datasets that
 * reopen in place. The fixture creates the file and table T and leaves db connected. Tests then
 * write through ExecIBQuery, which leaves its transaction open, or ExecIBQueryInTransaction, which
 * commits. To tell the two apart, countSeenByOther reads through a second connection, where
 * uncommitted rows do not show. Expected failures are compared as text through errorOf, or by
 * exception type.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "common/FirebirdCreate.h"
#include "common/FirebirdUtils.h"
#include "common/SqlDataset.h"
#include "support/ProgramFolder.h"

using namespace quorvel::common;

namespace {

// A fresh database file per test with table T, connected as db.
class FirebirdUtilsTest : public ::testing::Test
{
protected:
    // Table T is committed here, so a second connection can already query it when the test body
    // starts.
    void SetUp() override
    {
        file = dir.filePath("t.fdb");
        createFirebirdDatabase(file, "SYSDBA", "masterkey");
        ASSERT_TRUE(OpenInterbaseDatabase(db, file, "SYSDBA", "masterkey"));
        ExecIBQueryInTransaction(db, "create table T (ID integer, S varchar(40), DT timestamp, V integer)");
    }

    // What another connection sees (committed data only).
    qint64 countSeenByOther(const QString &sql)
    {
        // A new connection for each call starts its own transaction, so the count reflects what is
        // committed at that moment and not an older snapshot.
        FirebirdDatabase other;
        OpenInterbaseDatabase(other, file, "SYSDBA", "masterkey");
        return GetQueryAloneFieldValue(other, sql, {}, 0).toLongLong();
    }

    // Fills T with IDs 1 to count and V equal to ID, in one server-side loop and one commit. The
    // :i names are variables of the block, not parameters to bind; the count is put into the text
    // before it is sent.
    void insertRows(int count)
    {
        ExecIBQueryInTransaction(db, QStringLiteral("execute block as declare i integer = 1; begin "
                                                    "while (i <= %1) do begin insert into T (ID, V) values (:i, :i); "
                                                    "i = i + 1; end end")
                                         .arg(count));
    }

    // Returns the message of whatever std::exception f throws, or an empty string when f returns
    // normally, so an empty result means no error was raised.
    QString errorOf(const std::function<void()> &f)
    {
        try {
            f();
        } catch (const std::exception &e) {
            return QString::fromUtf8(e.what());
        }
        return {};
    }

    // Members are destroyed in reverse order, so db goes before dir deletes the folder holding its
    // file. Keep dir declared first.
    QTemporaryDir dir;
    QString file;
    FirebirdDatabase db;
};

}  // namespace

TEST(FirebirdParamScan, FindsNamesInTextOrderOutsideLiteralsCommentsAndQuotedNames)
{
    const SqlParamScan s = scanSqlParams(
        "select ':no', \"A:no\", q'{:no}' from T /* :no */ where A = :p2 and B = :pdt1 -- :no\n or C = :p2");
    // A repeated name is listed again, since each occurrence becomes its own question mark. Here
    // p2 stands first and third, so three values are needed for two distinct names.
    EXPECT_EQ(s.names, QStringList({"p2", "pdt1", "p2"}));
    // The block comment turns into one space, which with its neighbours gives the three blanks
    // before "where". The line comment vanishes but its newline stays, so the text after it is
    // still part of the statement. Literals and quoted names pass through unchanged.
    EXPECT_EQ(s.positional, "select ':no', \"A:no\", q'{:no}' from T   where A = ? and B = ? \n or C = ?");
    EXPECT_TRUE(isExecuteBlock("ExEcUtE  bLoCk as begin end"));
    EXPECT_FALSE(isExecuteBlock("select 1 from rdb$database"));
}

TEST_F(FirebirdUtilsTest, BinderRules)
{
    // Rows with IDs 1, 2 and 3 are the basis for the counts expected below.
    ExecIBQueryInTransaction(db, "insert into T (ID) select 1 from rdb$database union all select 2 from rdb$database "
                                 "union all select 3 from rdb$database");
    const QString one = "select count(*) from T where ID = :p1";
    const QString two = "select count(*) from T where ID = :p1 or ID = :p2";
    const QString twice = "select count(*) from T where ID = :p1 or ID = :p1";
    const QString literals = "select count(*) from T where ':x' <> '' /* :y */ and ID >= :p1 -- :z\n";
    // A case with an empty error is expected to succeed with count; otherwise the error text is
    // expected and count is ignored.
    struct Case {
        QString sql;
        QVariant values;
        QVariant count;  // expected result, or invalid when `error` is expected
        QString error;
    };
    // Values are matched by position, not by name: the query that uses :p1 twice takes 1 and 3 and
    // finds two rows, where binding by name would find one. Surplus values are ignored, so {1, 2,
    // 3} for two parameters counts IDs 1 and 2, while too few raise an error. A scalar is accepted
    // for a single parameter. In the literals case 2 goes to the one real parameter, which leaves
    // IDs 2 and 3. A bound Null equals no ID, hence 0.
    const QList<Case> cases = {
        {"select count(*) from T", QVariant(), 3, {}},
        {one, 2, 1, {}},
        {one, QVariantList{3}, 1, {}},
        {two, 1, {}, "TransmitParamsToQuery Error: not VarIsArray(ParamValues) while ParamCount>1"},
        {two, QVariantList{1, 2, 3}, 2, {}},
        {two, QVariantList{1}, {}, "TransmitParamsToQuery Error: ParamCount violation!"},
        {two, QStringList{"1", "3"}, 2, {}},
        {twice, QVariantList{1, 3}, 2, {}},
        {one, QVariantList{QVariantList{1}}, {}, "TransmitParamsToQuery Error: VarArrayDimCount(ParamValues)<>1"},
        {literals, 2, 2, {}},
        {one, QVariant(), 0, {}},  // one parameter, nothing bound: Null
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.sql.toStdString());
        if (c.error.isEmpty()) {
            // The fallback -1 differs from every expected count, so a query that silently yielded
            // nothing would fail the comparison.
            EXPECT_EQ(GetQueryAloneFieldValue(db, c.sql, c.values, -1), c.count);
        } else {
            const QString err = errorOf([&] { GetQueryAloneFieldValue(db, c.sql, c.values, -1); });
            // The same binding error is checked twice: wrapped with a prefix and a carriage return
            // when it passes through the opening helper, and bare when TransmitParamsToQuery is
            // called directly.
            EXPECT_EQ(err, "OpenIBQuery error: returned\r" + c.error);
            IBQuery q(&db);
            q.setSql(c.sql);
            EXPECT_EQ(errorOf([&] { TransmitParamsToQuery(q, c.values); }), c.error);
        }
    }
}

TEST_F(FirebirdUtilsTest, DateBindsAsTimestampWithItsTime)
{
    const QDateTime moment(QDate(2024, 3, 5), QTime(10, 11, 12));
    ExecIBQuery(db, "insert into T (ID, DT) values (:p1, :p2)", QVariantList{1, moment});
    ExecIBQuery(db, "insert into T (ID, DT) values (:p1, :p2)", QVariantList{2, QDate(2024, 3, 6)});
    EXPECT_EQ(GetQueryAloneFieldValue(db, "select DT from T where ID = 1", {}, {}).toDateTime(), moment);
    // The equality holds only if the time part is bound too; a value cut to the date would be
    // midnight and miss the row stored at 10:11:12.
    EXPECT_EQ(GetQueryAloneFieldValue(db, "select count(*) from T where DT = :p1", moment, 0), 1);
    // A QDate without a time is stored as midnight of that day.
    EXPECT_EQ(GetQueryAloneFieldValue(db, "select DT from T where ID = 2", {}, {}).toDateTime(),
              QDateTime(QDate(2024, 3, 6), QTime(0, 0)));
}

TEST_F(FirebirdUtilsTest, ExecuteBlockRunsWithoutParameterParsing)
{
    // Inside the block :x is a local variable, so the text must reach the server unchanged. The
    // two values passed are not bound and cause no count error; the stored ID is 7, the variable's
    // initial value.
    EXPECT_TRUE(ExecIBQuery(db, "ExEcUtE BlOcK as declare x integer = 7; begin insert into T (ID) values (:x); end",
                            QVariantList{1, 2}));
    EXPECT_EQ(GetQueryAloneFieldValue(db, "select ID from T", {}, {}), 7);
}

TEST_F(FirebirdUtilsTest, ExecIBQueryDoesNotCommitAndStartsCleanAfterAFailure)
{
    ExecIBQuery(db, "insert into T (ID) values (:p1)", 1);
    EXPECT_TRUE(db.transactionActive());
    // The row is still pending in db's transaction, so the other connection counts none.
    EXPECT_EQ(countSeenByOther("select count(*) from T"), 0);
    // The failure undoes just its own statement: the row inserted before it stays pending and is
    // committed together with the later one, which gives the 2 at the end.
    EXPECT_THROW(ExecIBQuery(db, "insert into NO_SUCH_TABLE (ID) values (:p1)", 2), FirebirdError);
    // The next statement carries nothing of the failed one (its SQL, its parameter list).
    EXPECT_TRUE(ExecIBQuery(db, "insert into T (ID) values (5)"));
    Commit_Transaction(db);
    EXPECT_FALSE(db.transactionActive());
    EXPECT_EQ(countSeenByOther("select count(*) from T"), 2);
}

TEST_F(FirebirdUtilsTest, ExecInTransactionCommitsPendingWorkAndRollsBackOnlyItsOwnFailure)
{
    ExecIBQuery(db, "insert into T (ID) values (1)");  // pending in the default transaction
    // The pending row is what makes this fail, because its ID gives 1 / 0; an update over an empty
    // table would succeed.
    const QString err = errorOf([&] { ExecIBQueryInTransaction(db, "update T set V = 1 / (ID - ID)"); });
    EXPECT_FALSE(err.isEmpty());
    EXPECT_FALSE(db.transactionActive());
    // The row has become visible with V still null. So the pending insert was committed before the
    // update started, and the rollback covered the update alone.
    EXPECT_EQ(countSeenByOther("select count(*) from T where ID = 1 and V is null"), 1);

    EXPECT_TRUE(ExecIBQueryInTransaction(db, "update T set V = :p1", 9));
    EXPECT_FALSE(db.transactionActive());
    EXPECT_EQ(countSeenByOther("select count(*) from T where V = 9"), 1);
}

TEST_F(FirebirdUtilsTest, AloneValueGivesNullValueAndWrapsReadErrors)
{
    // The fallback is returned both when there is no row, as here, and when the row's field is
    // null, as with V below.
    EXPECT_EQ(GetQueryAloneFieldValue(db, "select ID from T", {}, "none"), "none");
    ExecIBQueryInTransaction(db, "insert into T (ID) values (1)");
    EXPECT_EQ(GetQueryAloneFieldValue(db, "select V from T", {}, -5), -5);
    EXPECT_TRUE(errorOf([&] { GetQueryAloneFieldValue(db, "select X from T", {}, 0); })
                    .startsWith("OpenIBQuery error: returned\r"));
    // A null database pointer gives a null query and no exception.
    EXPECT_EQ(OpenIBQuery(nullptr, "select 1 from rdb$database"), nullptr);
}

TEST_F(FirebirdUtilsTest, CyrillicRoundTripsThroughWin1251Column)
{
    const QString text = QStringLiteral("Неразобранные");
    ExecIBQueryInTransaction(db, "insert into T (ID, S) values (1, :p1)", text);
    EXPECT_EQ(GetQueryAloneFieldValue(db, "select S from T where S = :p1", text, {}), text);
    // Stored single-byte: the column's character set is WIN1251.
    EXPECT_EQ(GetQueryAloneFieldValue(db, "select octet_length(S) from T", {}, 0), text.size());
    // The Greek letter has no code in WIN1251, so the insert raises an error and does not store a
    // substitute.
    EXPECT_THROW(ExecIBQueryInTransaction(db, "insert into T (ID, S) values (2, :p1)", QStringLiteral("Ω")),
                 FirebirdError);
}

TEST_F(FirebirdUtilsTest, SingleFieldValuesAsStringList)
{
    ExecIBQueryInTransaction(db, "insert into T (ID, S) values (1, 'a')");
    ExecIBQueryInTransaction(db, "insert into T (ID, S) values (2, null)");
    const auto list = GetQuerySingleFieldValuesAsStringList(db, "select S from T order by ID");
    ASSERT_TRUE(list);
    // A null field becomes an empty string and is not dropped, so the list keeps one entry per
    // row.
    EXPECT_EQ(*list, QStringList({"a", ""}));
}

TEST_F(FirebirdUtilsTest, TableExistsMatchesWholeNames)
{
    ExecIBQueryInTransaction(db, "create table DEVICES_EXT (ID integer)");
    QStringList tables;
    UpdateTableList(tables, db);
    // The list is in name order, not creation order, and holds no system tables.
    EXPECT_EQ(tables, QStringList({"DEVICES_EXT", "T"}));
    EXPECT_TRUE(TableExists("devices_ext", db));
    EXPECT_TRUE(TableExists("T", db));
    // A part of an existing name, at its start or its end, must not match; letter case alone makes
    // no difference.
    EXPECT_FALSE(TableExists("DEV", db));
    EXPECT_FALSE(TableExists("DEVICES", db));
    EXPECT_FALSE(TableExists("EXT", db));
}

TEST_F(FirebirdUtilsTest, RecordExists)
{
    EXPECT_FALSE(RecordExists(db, "t"));
    ExecIBQueryInTransaction(db, "insert into T (ID, S) values (1, 'x')");
    EXPECT_TRUE(RecordExists(db, "t"));
    EXPECT_TRUE(RecordExists(db, "T", "S = :p1", "x"));
    // The value is bound as a parameter, so its quotes are compared as plain characters and match
    // no row.
    EXPECT_FALSE(RecordExists(db, "T", "S = :p1", "x' or '1'='1"));
    // A table name cannot be bound and goes into the SQL text, so anything beyond a plain name is
    // refused with an error.
    EXPECT_THROW(RecordExists(db, "T where 1=1 --", ""), FirebirdError);
}

TEST_F(FirebirdUtilsTest, FieldAverageInInterval)
{
    const QDateTime t0(QDate(2024, 1, 1), QTime(10, 0));
    // Gives V = 1, 2, 3, 4 at 10:00, 11:00, 12:00 and 13:00, with IDs 0 to 3.
    for (int i = 0; i < 4; ++i)
        ExecIBQuery(db, "insert into T (ID, V, DT) values (:p1, :p2, :p3)", QVariantList{i, i + 1, t0.addSecs(3600 * i)});
    Commit_Transaction(db);
    // Both ends included; integers averaged without truncation.
    EXPECT_DOUBLE_EQ(GetFieldAverageInInterval(db, "T", "V", "DT", t0, t0.addSecs(3600)).toDouble(), 1.5);
    // The extra condition keeps IDs 2 and 3, so the average is (3 + 4) / 2.
    EXPECT_DOUBLE_EQ(GetFieldAverageInInterval(db, "T", "V", "DT", t0, t0.addSecs(3 * 3600), "ID > :p1", 1).toDouble(),
                     3.5);
    // An interval without rows gives an invalid QVariant, which callers can tell from an average
    // of zero.
    EXPECT_FALSE(GetFieldAverageInInterval(db, "T", "V", "DT", t0.addDays(1), t0.addDays(2)).isValid());
    EXPECT_THROW(GetFieldAverageInInterval(db, "T", "V) from T; --", "DT", t0, t0), FirebirdError);
    EXPECT_THROW(GetFieldAverageInInterval(db, "T", "V", "DT BETWEEN 0 AND 1 OR 1", t0, t0), FirebirdError);
}

TEST_F(FirebirdUtilsTest, OpenQuorvelDatabaseUsesTheLoginOfTheStorageType)
{
    quorvel::testsupport::TempAppFolder app;
    quorvel::testsupport::writeBytes(app.ini(), "[DatabaseConnection]\r\nLocalLogin=SYSDBA\r\n");
    FirebirdDatabase other;
    EXPECT_TRUE(OpenQuorvelInterbaseDatabase(other, file));
    // The login is written in upper case in the ini file but is held in lower case by the
    // connection.
    EXPECT_EQ(other.param("user_name"), "sysdba");
    FirebirdDatabase none;
    // An empty path is reported by the return value, not by an exception.
    EXPECT_FALSE(OpenQuorvelInterbaseDatabase(none, ""));
}

TEST_F(FirebirdUtilsTest, DatasetReopensOnTheSameRowAndFetchesGradually)
{
    insertRows(6000);
    SqlDataset ds;
    ds.setDatabase(&db);
    ds.setSql("select ID, V from T where ID > :p1 order by ID");
    ds.setParams(3000);
    ds.open();
    // IDs 3001 to 6000 match, so zero-based row 10 is ID 3011.
    EXPECT_EQ(ds.recordCount(), 3000);
    ds.setCurrentRow(10);  // ID 3011
    ExecIBQueryInTransaction(db, "delete from T where ID = 3001");
    ReopenIBQueryKeepingPosition(ds, "ID");
    EXPECT_EQ(ds.fieldValue("ID"), 3011);
    // The position follows the key, not the row number: with ID 3001 gone, the record with ID 3011
    // has moved up from row 10 to row 9.
    EXPECT_EQ(ds.currentRow(), 9);

    ReopenMemTableEhKeepingPosition(&ds);
    // This reopening loads just the first 100 rows, enough to hold the current record; the rest is
    // left for FetchAllRecordsGradually.
    EXPECT_EQ(ds.recordCount(), 100);
    EXPECT_EQ(ds.fieldValue("ID"), 3011);
    QList<int> pauses;
    // The callback records the requested pauses in milliseconds without waiting, so the test stays
    // fast and can check the sequence.
    FetchAllRecordsGradually(ds, [&](int ms) { pauses << ms; });
    EXPECT_EQ(ds.recordCount(), 2999);
    EXPECT_EQ(pauses, QList<int>({50, 50, 100, 100}));

    // A null dataset is accepted and ignored, whereas a dataset on a connection that is not open
    // raises an error.
    ReopenMemTableEhKeepingPosition(nullptr);
    FirebirdDatabase closed;
    ds.setDatabase(&closed);
    EXPECT_EQ(errorOf([&] { ReopenIBQueryKeepingPosition(ds); }), "not AQuery.Connection.Connected!");
}

TEST(FirebirdUtilsBookmarks, ExecInTransactionRestoresTheDatasetsOfTheOwningModule)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("m.fdb");
    createFirebirdDatabase(file, "SYSDBA", "masterkey");
    // Both objects are given the same module as owner. That is how the helper gets from the
    // database to the datasets it has to restore.
    DataModule module;
    auto *db = new FirebirdDatabase(&module);
    auto *ds = new SqlDataset(&module);
    ds->setObjectName("qRows");
    OpenInterbaseDatabase(*db, file, "SYSDBA", "masterkey");
    ExecIBQueryInTransaction(*db, "create table R (ID integer)");
    // The system catalogue is a ready source of rows, enough to place the cursor on row 5.
    ExecIBQueryInTransaction(*db, "insert into R select rdb$relation_id from rdb$relations");
    ds->setDatabase(db);
    ds->setSql("select ID from R order by ID");
    ds->open();
    ds->setCurrentRow(5);
    ExecIBQueryInTransaction(*db, "update R set ID = ID + 1000", {}, true);
    EXPECT_TRUE(ds->active());
    // Adding 1000 to every ID keeps the order, so row 5 is still the same record. Its value of at
    // least 1000 shows that the dataset was read again after the update.
    EXPECT_EQ(ds->currentRow(), 5);
    EXPECT_GE(ds->fieldValue("ID").toInt(), 1000);

    FirebirdDatabase loose;
    OpenInterbaseDatabase(loose, file, "SYSDBA", "masterkey");
    try {
        // With restoring requested, a database without an owning module is refused before the
        // statement takes effect: R still has rows afterwards.
        ExecIBQueryInTransaction(loose, "delete from R", {}, true);
        FAIL();
    } catch (const FirebirdError &e) {
        EXPECT_EQ(e.message(), "not Assigned(dm)");
    }
    EXPECT_TRUE(RecordExists(loose, "R"));
}

TEST_F(FirebirdUtilsTest, PreparedQueryRunsAgainAcrossCommitsAndSeesNewData)
{
    const auto insert = CreatePreparedIBQuery(db, "insert into T (ID) values (:p1)");
    const auto count = CreatePreparedIBQuery(db, "select count(*) from T");
    EXPECT_TRUE(insert->prepared());
    for (int i = 1; i <= 3; ++i) {
        // The statement is prepared once and given a new value on each pass; the commit in between
        // must not invalidate it.
        TransmitParamsToQuery(*insert, i);
        insert->execute();
        Commit_Transaction(db);
    }
    count->open();
    EXPECT_EQ(count->value(0), 3);
    count->close();
    {
        FirebirdDatabase other;
        OpenInterbaseDatabase(other, file, "SYSDBA", "masterkey");
        ExecIBQueryInTransaction(other, "insert into T (ID) values (4)");
    }
    // Closing and opening again runs the prepared select anew, so it counts the row that the other
    // connection committed in the meantime.
    count->open();
    EXPECT_EQ(count->value(0), 4);
}

TEST_F(FirebirdUtilsTest, TextBlobsAndNumericsReadBack)
{
    ExecIBQueryInTransaction(db, "create table B (TXT blob sub_type text, NUM numeric(15, 4))");
    const QString text = QStringLiteral("Неразобранные ") + QString(3000, QLatin1Char('x'));
    // The text has 3014 characters, Cyrillic included, so both length and conversion are checked.
    // The number has exactly the four decimals of the column and is stored without rounding.
    ExecIBQueryInTransaction(db, "insert into B (TXT, NUM) values (:p1, :p2)", QVariantList{text, 12345.6789});
    EXPECT_EQ(GetQueryAloneFieldValue(db, "select TXT from B", {}, {}).toString(), text);
    EXPECT_DOUBLE_EQ(GetQueryAloneFieldValue(db, "select NUM from B", {}, {}).toDouble(), 12345.6789);
}

TEST_F(FirebirdUtilsTest, InsertReturningThroughOpenIBQueryStaysInTheDefaultTransaction)
{
    // The statement both writes and returns a row, so it is opened like a select. Reading its
    // result does not commit the insert.
    const auto q = OpenIBQuery(&db, "insert into T (ID) values (:p1) returning ID", 7);
    ASSERT_TRUE(q);
    EXPECT_EQ(q->value(0), 7);
    EXPECT_TRUE(db.transactionActive());
    EXPECT_EQ(countSeenByOther("select count(*) from T"), 0);
    Commit_Transaction(db);
    EXPECT_EQ(countSeenByOther("select count(*) from T"), 1);
}
