// A transport file whose rows the database already holds, large enough that finding the twins takes longer than
// the lock time-out: the import runs its statements to their end and merges whole, twice, without waiting on
// anybody and without telling of another program. (bench_transfer runs the same at 600,000 rows with the
// default lock time-out.)

#include "TransferFixture.h"

#include "support/LargeTransport.h"
#include "transfer/TransportExport.h"

#include <QElapsedTimer>

namespace quorvel::transfer::test {

TEST_F(TransferTest, AFileOfRowsTheDatabaseHoldsImportsWholeTwiceThoughItsStatementsOutlastTheLockTimeOut)
{
    const int rows = qEnvironmentVariableIntValue("QUORVEL_LARGE_IMPORT_ROWS") > 0
                         ? qEnvironmentVariableIntValue("QUORVEL_LARGE_IMPORT_ROWS")
                         : 100000;
    common::Quorvel_INIWrite(QStringLiteral("DatabaseConnection"), QStringLiteral("LockTimeout"), QStringLiteral("1"));
    const QDateTime start(QDate(2026, 1, 1), QTime(0, 0));
    QElapsedTimer filling;
    filling.start();
    const int customer = testsupport::addLargeIntervalArchive(db(), rows, start);
    std::printf("filled in %lld ms\n", filling.elapsed());

    // How long the statements over the archive take: the search for its twins (up to the next table's) and the
    // insert of its rows (up to the next line).
    const QString search = TableTitle(QStringLiteral("IntVal"));
    const QString insert = QStringLiteral("Фиксация\\вставка огромных данных: ") + search;
    QElapsedTimer searching;
    QElapsedTimer inserting;
    qint64 longestSearch = 0;
    qint64 longestInsert = 0;
    dm->logListChanged = [&](const QString &text) {
        const QString last = text.mid(text.lastIndexOf(u'\n') + 1);
        if (searching.isValid() && last.contains(QStringLiteral("Анализ повторов: "))) {
            longestSearch = qMax(longestSearch, searching.elapsed());
            searching.invalidate();
        }
        if (inserting.isValid()) {
            longestInsert = qMax(longestInsert, inserting.elapsed());
            inserting.invalidate();
        }
        if (last.endsWith(QStringLiteral("Анализ повторов: ") + search))
            searching.start();
        if (last.contains(insert))
            inserting.start();
    };
    const testsupport::OverlappingImports r = testsupport::ImportOwnExportTwice(*dm, customer, rows, start);
    dm->logListChanged = nullptr;
    ASSERT_FALSE(r.file.isEmpty()) << dm->LogListText.toStdString();
    std::printf("rows %d: export %lld ms, imports %lld and %lld ms, twin search %lld ms, insert %lld ms\n", rows,
                r.exportMs, r.importMs[0], r.importMs[1], longestSearch, longestInsert);
    EXPECT_GT(qMax(longestSearch, longestInsert), 1000) << "the test no longer crosses the lock time-out: give it more rows";
    for (int i = 0; i < 2; ++i) {
        EXPECT_TRUE(r.ok[i]) << i << dm->LogListText.toStdString();
        EXPECT_EQ(r.rowsAfter[i], rows) << i;
    }
    EXPECT_EQ(dm->LogListText.count(QStringLiteral("Все данные уже в БД!: ") + TableTitle(QStringLiteral("IntVal"))), 1)
        << "the second import finds every row";
    for (const char *blame : {"другой программ", "lock time-out", "Ошибка"})
        EXPECT_FALSE(dm->LogListText.contains(QString::fromUtf8(blame))) << blame;
    EXPECT_EQ(count(QStringLiteral("INTVAL"), QStringLiteral("DEVNUM = 101 AND V = :p1"), {rows - 1}), 1);
}

}  // namespace quorvel::transfer::test
