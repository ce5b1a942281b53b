/*
 * Checks how an analysis grid leaves the program: the quoting of CSV fields, the repair of file
 * names, the bytes of a whole CSV file, the cells of a workbook, and the text of cells and
 * proposed names. The two file tests fill a TGridExport by hand, write it into a temporary folder
 * and read the result back, so they need neither window nor database. The last test changes the
 * default locale of the whole process.
 */
#include <gtest/gtest.h>

#include "analysis/GridExport.h"
#include "common/ClientDataset.h"
#include "common/Error.h"
#include "common/Win1251.h"
#include "ReportTestSupport.h"

#include <QFile>
#include <QLocale>
#include <QTemporaryDir>

using namespace quorvel::analysis;

TEST(GridExport, CsvFieldsAndFileNames)
{
    // A semicolon, a quote or a line break puts the field in quotes, and an inner quote is
    // doubled. The decimal comma of 12,5000 needs none, since the separator is the semicolon.
    const std::pair<const char *, const char *> fields[] = {
        {"12,5000", "12,5000"}, {"Котельная; цех 2", "\"Котельная; цех 2\""}, {"ООО \"Газ\"", "\"ООО \"\"Газ\"\"\""},
        {"две\nстроки", "\"две\nстроки\""}};
    for (const auto &[in, out] : fields)
        EXPECT_EQ(CsvField(QString::fromUtf8(in)), QString::fromUtf8(out)) << in;
    const std::pair<const char *, const char *> names[] = {
        {"/tmp/a.CSV", "/tmp/a.csv"}, {"/tmp/a", "/tmp/a.csv"}, {"/tmp/a.CVS", "/tmp/a.csv"}, {"/tmp/a.csv", "/tmp/a.csv"}};
    for (const auto &[in, out] : names)
        EXPECT_EQ(CsvFileName(QLatin1String(in)), QLatin1String(out)) << in;
}

TEST(GridExport, CsvInWindows1251WithCrLf)
{
    QTemporaryDir dir;
    TGridExport t;
    t.Title = QStringLiteral("Месячные счётчики: 2024 г.");
    t.Consumer = QStringLiteral("Газ; потребитель");
    t.Node = QStringLiteral("EK280 № 12345678");
    t.Labels = {QStringLiteral("Месяц"), QStringLiteral("Vраб.общ., [м3]")};
    t.Rows = {{QStringLiteral("март"), QStringLiteral("1500.4000")}};
    const QString file = dir.filePath(QStringLiteral("m.csv"));
    SaveGridExportCsv(t, file);
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    // The header lines pass through the field quoting too, so the consumer's semicolon puts that
    // line in quotes. Label and data rows end with a semicolon after the last cell as well.
    EXPECT_EQ(quorvel::common::fromWin1251(bytes),
              QStringLiteral("Месячные счётчики: 2024 г.\r\n\"Потребитель: Газ; потребитель\"\r\nEK280 № 12345678\r\n"
                             "Месяц;Vраб.общ., [м3];\r\nмарт;1500.4000;\r\n"));
    EXPECT_THROW(SaveGridExportCsv(t, dir.filePath(QStringLiteral("missing/m.csv"))), quorvel::common::Error);
}

TEST(GridExport, WorkbookOfAnEmptyTableReplacesTheOldFileOnlyWhenComplete)
{
    QTemporaryDir dir;
    TGridExport t;
    t.Title = QStringLiteral("Интервальные данные о потреблении:  за 01 марта 2024 г.");
    t.Consumer = QStringLiteral("Газпотребитель");
    t.Node = QStringLiteral("EK280");
    t.Labels = {QStringLiteral("Час"), QStringLiteral("Vраб. общ., [м3]")};
    t.Units = {QString(), QStringLiteral("м3")};
    const QString target = dir.filePath(QStringLiteral("c.xlsx"));
    // An older file stands at the target, so the export has to replace it; the text "old" could
    // not be read back as a workbook.
    QFile old(target);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old");
    old.close();
    EXPECT_EQ(SaveGridExportWorkbook(t, dir.filePath(QStringLiteral("c"))), target);
    const auto cells = quorvel::reports::test::readXlsxCells(target);
    int lastRow = 0;
    for (auto it = cells.begin(); it != cells.end(); ++it)
        lastRow = qMax(lastRow, it.key().first);
    // Keys are {row, column} counted from zero: 4 is the fifth row, which holds the units. A table
    // without rows must write nothing below it.
    EXPECT_EQ(lastRow, 4) << "rows 1 to 5 only";
    EXPECT_EQ(cells.value({4, 1}).toString(), QStringLiteral("м3"));
    EXPECT_EQ(cells.value({1, 0}).toString(), QStringLiteral("Потребитель: Газпотребитель"));

    // A folder that cannot be written keeps nothing half done.
    EXPECT_THROW(SaveGridExportWorkbook(t, dir.filePath(QStringLiteral("missing/c.xlsx"))), quorvel::common::Error);
}

// Cells as exported: numbers carry the decimal comma whichever locale the program runs in; dates and texts as
// the grid shows them. File names are plain dates cut to the page's precision.
TEST(GridExport, CellsTakeTheDecimalCommaAndNamesArePlain)
{
    quorvel::common::ClientDataset ds;
    ds.AddField(QStringLiteral("Vr"), quorvel::common::TFieldType::Float).DisplayFormat = QStringLiteral("#0.0000");
    ds.AddField(QStringLiteral("N"), quorvel::common::TFieldType::Integer);
    ds.AddField(QStringLiteral("Name"), quorvel::common::TFieldType::String);
    ds.Open();
    ds.AppendRecord({482480.05, 7, QStringLiteral("a.b")});
    // The C and English locales write a decimal point, so the comma in 482480,0500 cannot come
    // from the default locale. The point in "a.b" stays, because that field is text.
    for (const QLocale &locale : {QLocale::c(), QLocale(QLocale::Russian, QLocale::Russia), QLocale(QLocale::English)}) {
        QLocale::setDefault(locale);
        EXPECT_EQ(GridExportCellText(ds, 0, 0), QStringLiteral("482480,0500")) << locale.name().toStdString();
        EXPECT_EQ(GridExportCellText(ds, 0, 1), QStringLiteral("7"));
        EXPECT_EQ(GridExportCellText(ds, 0, 2), QStringLiteral("a.b"));
    }
    // Later tests in this process get a known locale instead of the English one from the last
    // pass.
    QLocale::setDefault(QLocale::c());

    const QDateTime moment(QDate(2026, 12, 18), QTime(7, 0));
    const std::pair<const char *, const char *> names[] = {
        {"", "Consumption_Report"}, {"yyyy", "Consumption_Report_2026"}, {"yyyy-MM", "Consumption_Report_2026-12"},
        {"yyyy-MM-dd", "Consumption_Report_2026-12-18"}, {"yyyy-MM-dd_HH", "Consumption_Report_2026-12-18_07"}};
    for (const auto &[format, name] : names)
        EXPECT_EQ(GridExportFileName(QStringLiteral("Consumption_Report"), moment, QLatin1String(format)),
                  QLatin1String(name)) << format;
    // An invalid moment adds neither a date nor a trailing underscore.
    EXPECT_EQ(GridExportFileName(QStringLiteral("a b/c"), QDateTime(), QStringLiteral("yyyy")), QStringLiteral("a_b_c"));
}
