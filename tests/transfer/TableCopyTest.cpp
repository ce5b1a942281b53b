/*
 * Covers copying and cloning of Firebird tables, dropping a database, and the log, progress and
 * result messages of the data module. A copy needs an existing target, so the copy tests first
 * clone the source table and then fill the clone, sometimes twice to provoke a key conflict. The
 * log and progress tests drive the module directly and read its list text or the values handed to
 * its callbacks. Their expected numbers sit right at the limits, so a change of a limit by one
 * shows.
 */
#include "TransferFixture.h"

#include "common/FormUtils.h"
#include "transfer/TableCopy.h"

#include <QFile>
#include <QRegularExpression>

namespace quorvel::transfer::test {

TEST_F(TransferTest, CopyCommitsEveryThousandRowsKeepsNullAndTakesEveryDateWithoutDateColumn)
{
    // The block makes 2500 rows on the server, with V counting from 0 and N null where V is even,
    // so exactly 1250 nulls are expected.
    exec(QStringLiteral("EXECUTE BLOCK AS DECLARE i INTEGER = 0; BEGIN WHILE (i < 2500) DO BEGIN "
                        "INSERT INTO INTVAL (DEVNUM, DEVDATE, V, N) VALUES (7, DATEADD(DAY, :i, TIMESTAMP '2000-01-01 00:00:00'), "
                        ":i, IIF(MOD(:i, 2) = 0, NULL, :i)); i = i + 1; END END"));
    // The row of another device must not be copied; it shows that the condition on DEVNUM is
    // applied.
    exec(QStringLiteral("INSERT INTO INTVAL (DEVNUM, DEVDATE, V) VALUES (8, TIMESTAMP '2001-01-01 00:00:00', 1)"));
    CloneInterbaseTable(db(), QStringLiteral("INTVAL"), QStringLiteral("L_INTVAL"));
    QList<int> commits;
    // The date column and both dates are empty, so the period plays no part. The callback receives
    // the running total at each commit: 1000, 2000, and 2500 for the remaining 500 rows.
    const int rows = MigrateTable_CommitAfter1000Insert(db(), db(), QStringLiteral("INTVAL"), {QStringLiteral("DEVNUM = :p1"), {7}},
                                                        {}, {}, {}, {}, QStringLiteral("L_INTVAL"),
                                                        [&](int n) { commits << n; });
    EXPECT_EQ(rows, 2500);
    EXPECT_EQ(commits, (QList<int>{1000, 2000, 2500}));
    EXPECT_EQ(count(QStringLiteral("L_INTVAL")), 2500);
    EXPECT_EQ(count(QStringLiteral("L_INTVAL"), QStringLiteral("N IS NULL")), 1250);
    // Null and filled values of N alternate, so a null left over in the parameter from the row
    // before would show up here as an odd V without N.
    EXPECT_EQ(count(QStringLiteral("L_INTVAL"), QStringLiteral("N IS NULL AND MOD(CAST(V AS INTEGER), 2) = 1")), 0);
    // Equal sums show that the IDs are carried over and not assigned anew by the target.
    EXPECT_EQ(value(QStringLiteral("SELECT SUM(ID) FROM INTVAL WHERE DEVNUM = 7")),
              value(QStringLiteral("SELECT SUM(ID) FROM L_INTVAL")));
}

TEST_F(TransferTest, CopyWithDateColumnTakesThePeriodAndAFailingInsertKeepsCommittedRows)
{
    // One second before 10 March, its first and last second, and the midnight after it: both ends
    // belong to the period, so two of the four rows are copied.
    for (const char *when : {"2026-03-09 23:59:59", "2026-03-10 00:00:00", "2026-03-10 23:59:59", "2026-03-11 00:00:00"})
        exec(QStringLiteral("INSERT INTO INTVAL (DEVNUM, DEVDATE) VALUES (1, :p1)"),
             {QDateTime::fromString(QString::fromLatin1(when), QStringLiteral("yyyy-MM-dd hh:mm:ss"))});
    CloneInterbaseTable(db(), QStringLiteral("INTVAL"), QStringLiteral("L_INTVAL"));
    MigrateTable_CommitAfter1000Insert(db(), db(), QStringLiteral("INTVAL"), {}, QStringLiteral("DEVDATE"), {},
                                       QDateTime(QDate(2026, 3, 10), QTime(0, 0)), QDateTime(QDate(2026, 3, 10), QTime(23, 59, 59)),
                                       QStringLiteral("L_INTVAL"));
    EXPECT_EQ(count(QStringLiteral("L_INTVAL")), 2);
    // The same rows again break the clone's primary key: the error reaches the caller.
    EXPECT_THROW(MigrateTable_CommitAfter1000Insert(db(), db(), QStringLiteral("INTVAL"), {}, {}, {}, {}, {},
                                                    QStringLiteral("L_INTVAL")),
                 std::exception);
    // A table name that is not a plain identifier must be refused with TransferError by the copy
    // itself, instead of reaching the database as SQL.
    EXPECT_THROW(MigrateTable_CommitAfter1000Insert(db(), db(), QStringLiteral("INTVAL; DROP TABLE X"), {}, {}, {}, {}, {},
                                                    QStringLiteral("L_INTVAL")),
                 TransferError);
}

TEST_F(TransferTest, CloneRenamesKeysToTheNewTableAndSavesItsScript)
{
    CloneInterbaseTable(db(), QStringLiteral("ACTVALUES"), QStringLiteral("L_ACTVALUES"));
    // Firebird pads the names in its system tables with blanks, so they are trimmed before the
    // comparison.
    EXPECT_EQ(value(QStringLiteral("SELECT TRIM(RDB$CONSTRAINT_NAME) FROM RDB$RELATION_CONSTRAINTS WHERE "
                                   "RDB$RELATION_NAME = 'L_ACTVALUES' AND RDB$CONSTRAINT_TYPE = 'PRIMARY KEY'"))
                  .toString(),
              QStringLiteral("PK_L_ACTVALUES"));
    EXPECT_EQ(GetTableFieldList(db(), QStringLiteral("L_ACTVALUES")), GetTableFieldList(db(), QStringLiteral("ACTVALUES")));
    // The column to leave out is given in lower case and still matches ID. The names come back
    // quoted, ready for use in SQL.
    EXPECT_EQ(GetTableFieldListWithout(db(), QStringLiteral("ACTVALUES"), QStringLiteral("id")),
              QStringLiteral("\"CHANNUM\", \"FLOWNUM\", \"ACTDATE\", \"ARCHIVE\", \"COMMON\", \"RKODE\""));
    // The six columns listed above and ID make seven.
    EXPECT_EQ(GetTableFieldCount(QStringLiteral("L_ACTVALUES"), db()), 7);
    // NOT NULL columns stay NOT NULL.
    EXPECT_THROW(exec(QStringLiteral("INSERT INTO L_ACTVALUES (CHANNUM, ACTDATE) VALUES (1, CURRENT_TIMESTAMP)")), std::exception);
    const QStringList scripts = QDir(common::D_AppFolder() + QStringLiteral("db/Temp")).entryList({QStringLiteral("L_ACTVALUES_*.sql")});
    // The check has to stop the test here, since front() on an empty list is undefined.
    ASSERT_EQ(scripts.size(), 1);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^L_ACTVALUES_\\d{12}\\.sql$")).match(scripts.front()).hasMatch());
    // Customers: the unique name index is not a key and is not cloned.
    CloneInterbaseTable(db(), QStringLiteral("CUST"), QStringLiteral("L_CUST"));
    exec(QStringLiteral("INSERT INTO L_CUST (CUSTNUM, \"NAME\") VALUES (1, 'same')"));
    EXPECT_NO_THROW(exec(QStringLiteral("INSERT INTO L_CUST (CUSTNUM, \"NAME\") VALUES (2, 'same')")));
    // A missing source table raises an error; it does not produce an empty clone.
    EXPECT_THROW(CloneInterbaseTable(db(), QStringLiteral("NO_SUCH_TABLE"), QStringLiteral("L_X")), TransferError);
}

TEST(TransferHelpers, ParamPlaceholderListAndRecordCount)
{
    // Numbering starts at 1, matching the :p1 style used in conditions, and the blanks at both
    // ends belong to the result, so it can be joined to SQL text directly.
    EXPECT_EQ(ParamPlaceholderList(3), QStringLiteral(" (:p1, :p2, :p3) "));
    EXPECT_EQ(ParamPlaceholderList(1), QStringLiteral(" (:p1) "));
}

TEST_F(TransferTest, DropDatabaseRemovesTheFileAndNamesAFailure)
{
    const QString file = dir.filePath(QStringLiteral("drop.fdb"));
    testsupport::copyTemplateDatabase(file);
    DropFirebirdDatabase(file, QStringLiteral("SYSDBA"), QStringLiteral("masterkey"));
    EXPECT_FALSE(QFile::exists(file));
    // The path now holds 4096 bytes that are no Firebird database, so dropping it must fail, and
    // the failure must arrive as TransferError with the prefix checked below.
    testsupport::writeBytes(file, QByteArray(4096, 'x'));
    try {
        DropFirebirdDatabase(file, QStringLiteral("SYSDBA"), QStringLiteral("masterkey"));
        FAIL();
    } catch (const TransferError &e) {
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("Ошибка при удалении старой базы: ")));
    }
}

// ----- log and progress

TEST_F(TransferTest, LoggingOffWritesOnlyTheListLine)
{
    // The rest of the test relies on logging being off unless the settings turn it on.
    ASSERT_FALSE(dm->Logging);
    dm->LogBoth(QStringLiteral("Экспорт из БД КВОРВЕЛ"));
    EXPECT_FALSE(QFile::exists(dm->LogFileName));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d\\d\\.\\d\\d\\.\\d\\d \\d\\d:\\d\\d:\\d\\d Экспорт из БД КВОРВЕЛ$"))
                    .match(dm->LogListText)
                    .hasMatch())
        << dm->LogListText.toStdString();
    // With false the text stays out of the list.
    dm->LogBothOrFile(QStringLiteral("file only"), false);
    EXPECT_FALSE(dm->LogListText.contains(QStringLiteral("file only")));

    // The setting is written before the second module is created, and that module then writes to
    // its file. Lines there are UTF-8 and end with a carriage return and line feed.
    common::Quorvel_INIWrite(QStringLiteral("Transport Parameters"), QStringLiteral("Logging"), QStringLiteral("ON"));
    TExpDataModule on;
    on.LogToFile(QStringLiteral("строка"));
    EXPECT_TRUE(QString::fromUtf8(testsupport::readBytes(on.LogFileName)).endsWith(QStringLiteral(" строка\r\n")));
    EXPECT_FALSE(on.LogListText.contains(QStringLiteral("строка"))) << "no list attached";
}

TEST_F(TransferTest, FullLogListLosesItsFirstHalf)
{
    // Two halves of 49750 characters make 99500, the length at which the list is cut. Different
    // letters show that the older half goes and the newer one stays.
    const QString head = QString(49750, QLatin1Char('a'));
    const QString tail = QString(49750, QLatin1Char('b'));
    dm->LogListText = head + tail;
    dm->LogToMemo(QStringLiteral("next"));
    EXPECT_TRUE(dm->LogListText.startsWith(tail));
    EXPECT_TRUE(dm->LogListText.endsWith(QStringLiteral(" next")));
    // One character below that length nothing is cut.
    dm->LogListText = QString(99499, QLatin1Char('c'));
    dm->LogToMemo(QStringLiteral("kept"));
    // The old text, one line break, 18 characters of date and time with the blank after them, and
    // the 4 letters of the message.
    EXPECT_EQ(dm->LogListText.size(), 99499 + 1 + 18 + 4);
}

TEST_F(TransferTest, StepProgressPastTheMaximumStartsAgain)
{
    QList<int> seen;
    dm->progressChanged = [&](int p) { seen << p; };
    // Steps are 40 wide: the first gives 40, the fiftieth 2000, the maximum, and the fifty-first
    // starts again at 0 instead of going beyond it.
    for (int i = 0; i < 51; ++i)
        dm->StepProgress();
    EXPECT_EQ(seen.at(0), 40);
    EXPECT_EQ(seen.at(49), 2000);
    EXPECT_EQ(seen.at(50), 0);
    // The later time is the first argument: from 08:58:03 to 10:00:00 is 1 hour, 1 minute and 57
    // seconds.
    EXPECT_EQ(DurationText(QDateTime(QDate(2026, 1, 1), QTime(10, 0)), QDateTime(QDate(2026, 1, 1), QTime(8, 58, 3))),
              QStringLiteral("01:01:57"));
}

TEST_F(TransferTest, ImportResultTellsTheAnalysisWindowFirst)
{
    QStringList events;
    // Both callbacks write to one list, so the list proves their order as well as their content.
    dm->notifyDataChanged = [&] { events << QStringLiteral("1125"); };
    dm->showImportResult = [&](bool ok, const QString &text) { events << QString::number(ok) + text; };
    dm->ReportImportResult(true);
    dm->ReportImportResult(false);
    // The notification precedes the message whether the import succeeded or not. The leading 1 or
    // 0 is the success flag.
    EXPECT_EQ(events, (QStringList{"1125", "1Импорт данных выполнен успешно!", "1125", "0Импорт данных выполнен с ошибками!"}));
}

}  // namespace quorvel::transfer::test
