/*
 * Builds small reports, lays them out with prepareReport and checks where the texts land. A Report
 * describes bands and their heights; prepareReport turns it into a PreparedReport, whose pageTexts
 * list the printed strings of a page in the order they were placed. Where the finished file
 * matters, saveReport writes a PDF that is read back as text. The expected page breaks are worked
 * out by hand from paper height, margins and band heights, so a change to the heights in
 * hourlyReport or to the default page moves the row numbers expected here.
 */
#include "ReportTestSupport.h"

#include "common/FirebirdCreate.h"
#include "common/FirebirdUtils.h"
#include "common/ClientDataset.h"
#include "common/SqlDataset.h"
#include "reports/DatasetSource.h"
#include "reports/DisplayFormat.h"
#include "reports/PreparedReport.h"
#include "reports/ReportFiles.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardItemModel>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace quorvel::reports;
using namespace quorvel::reports::test;

namespace {

// Lays the report out and writes it into the caller's temporary folder, so the returned path is
// good only while dir lives. When QUORVEL_SCREENSHOT_DIR is set, a copy stays there for viewing.
// QFile::copy does not replace an existing file and its result is ignored, so a copy kept from an
// earlier run neither changes nor fails a test.
QString savePdf(const Report &report, const QTemporaryDir &dir, const QString &name = QStringLiteral("r.pdf"))
{
    const QString path = dir.filePath(name);
    saveReport(prepareReport(report), ReportFileFormat::Pdf, path);
    if (const QString keep = qEnvironmentVariable("QUORVEL_SCREENSHOT_DIR"); !keep.isEmpty())
        QFile::copy(path, QDir(keep).filePath(name));
    return path;
}

// Padding to three digits keeps the names distinct in substring searches: "Строка 001" is not part
// of "Строка 010", while an unpadded "Строка 1" would be found inside "Строка 10". The text has to
// agree with the one hourlyRows writes, which counts its rows from 1.
QString rowText(int n)
{
    return QStringLiteral("Строка %1").arg(n, 3, 10, QLatin1Char('0'));
}

// Index of the first line containing the text, -1 when none.
qsizetype lineOf(const QString &page, const QString &text)
{
    const QStringList lines = page.split(QLatin1Char('\n'));
    for (qsizetype i = 0; i < lines.size(); ++i)
        if (lines[i].contains(text))
            return i;
    return -1;
}

}  // namespace

// A4 portrait, 10 mm margins, 6 mm footer: 271 mm for bands. Page 1: 38 mm of title and headers, 46 rows of
// 5 mm; page 2: 18 mm of headers, 50 rows; page 3: the other 24 rows and the summary.
TEST(ReportLayout, RowsSpanThePagesTheirHeightsGiveWithHeadersAndPageNumbers)
{
    QTemporaryDir dir;
    // pdfPages gives one string per page, so contains() here searches for a substring. The tests
    // that use pageTexts work on a QStringList instead, where contains() and indexOf() match a
    // whole item.
    const QStringList pages = pdfPages(savePdf(hourlyReport(hourlyRows(120)), dir));
    ASSERT_EQ(pages.size(), 3);
    for (int p = 0; p < 3; ++p) {
        SCOPED_TRACE(p);
        EXPECT_GE(lineOf(pages[p], QStringLiteral("Узел учёта газа")), 0);
        EXPECT_GE(lineOf(pages[p], QStringLiteral("EK260 № 12345")), 0);
        EXPECT_GE(lineOf(pages[p], QStringLiteral("Давление")), 0);
        // An absent text gives -1, which is less than the line of a found one, so this comparison
        // has meaning only after the check above that the column header is there.
        EXPECT_LT(lineOf(pages[p], QStringLiteral("Давление")), lineOf(pages[p], QStringLiteral("Строка")));
        EXPECT_GE(lineOf(pages[p], QStringLiteral("Страница %1 из 3").arg(p + 1)), 0);
    }
    EXPECT_EQ(pages[0].count(QStringLiteral("Отчёт о потреблении газа")), 1);
    EXPECT_EQ(pages[1].count(QStringLiteral("Отчёт о потреблении газа")), 0);
    // 46 rows take 230 of the 233 mm left on page 1. The remaining 3 mm cannot hold a 5 mm row and
    // rows are not split, so row 47 opens page 2. There 50 rows take 250 of 253 mm, and the page
    // ends at row 46 + 50 = 96.
    EXPECT_TRUE(pages[0].contains(rowText(46)));
    EXPECT_FALSE(pages[0].contains(rowText(47)));
    EXPECT_TRUE(pages[1].contains(rowText(47)));
    EXPECT_TRUE(pages[1].contains(rowText(96)));
    EXPECT_TRUE(pages[2].contains(rowText(97)));
    // Cells carry their display formats.
    EXPECT_TRUE(pages[0].contains(QStringLiteral("01.03.2024 11:00:00")));
    // Numbers print with the decimal separator of the default locale, so the expected texts are
    // put together from it instead of a fixed point or comma. Thousands are not separated: 1440
    // stays in one piece.
    const QString sep = QLocale().decimalPoint();
    EXPECT_TRUE(pages[0].contains("1" + sep + "0010")) << pages[0].toStdString();
    // The summary follows the last row: 5 days of 0.5 + … + 23.5 = 1440.
    EXPECT_GT(lineOf(pages[2], QStringLiteral("Итого за период")), lineOf(pages[2], rowText(120)));
    EXPECT_TRUE(pages[2].contains("1440" + sep + "0000"));
}

// Turning both options off frees space as well as removing texts, so the breaks move. Without the
// footer 277 mm are free: page 1 has 277 - 38 = 239 mm for 47 rows, and page 2, with just the 8 mm
// column header, has 269 mm for 53 rows and ends at row 100.
TEST(ReportLayout, PageHeaderOnlyOnTheFirstPageWithoutRepeatHeaderAndNoNumbersWhenOff)
{
    Report report = hourlyReport(hourlyRows(120));
    report.repeatHeader = false;
    report.printPageNumbers = false;
    QTemporaryDir dir;
    const QStringList pages = pdfPages(savePdf(report, dir));
    ASSERT_EQ(pages.size(), 3);
    EXPECT_TRUE(pages[0].contains(QStringLiteral("Узел учёта газа")));
    // Without the 6 mm footer page 1 holds 47 rows; without the 10 mm header too page 2 holds 53.
    for (int p = 1; p < 3; ++p) {
        EXPECT_FALSE(pages[p].contains(QStringLiteral("Узел учёта газа")));
        EXPECT_TRUE(pages[p].contains(QStringLiteral("Примечание")));  // the column header still repeats
    }
    EXPECT_TRUE(pages[0].contains(rowText(47)));
    EXPECT_TRUE(pages[1].contains(rowText(100)));
    EXPECT_TRUE(pages[2].contains(rowText(101)));
    for (const QString &page : pages)
        EXPECT_FALSE(page.contains(QStringLiteral("Страница")));
}

// A group with a field and no key function breaks where the field's value changes: the old day's
// footer comes first, then the new day's header. Aggregates in the group footer start afresh with
// each group, while the summary runs over the whole section: three days of 288 give 864.
TEST(ReportLayout, GroupFooterFollowsEachChangeOfGasDayAndTheSummaryTheLastRow)
{
    Report report = hourlyReport(hourlyRows(72));  // three gas days of 24 hours
    Group day;
    day.field = QStringLiteral("GasDay");
    day.header.heightMm = 6;
    day.header.addField(QRectF(0, 0, 90, 6), QStringLiteral("GasDay"), TextStyle().withBold());
    day.footer.heightMm = 6;
    // The function runs when the footer is printed and has to see the day that has just ended, not
    // the day of the row that caused the break. The search for the footer text below depends on
    // that.
    day.footer.addComputed(QRectF(0, 0, 90, 6), [](const BandContext &c) {
        return QStringLiteral("Итого за сутки %1").arg(c.field(QStringLiteral("GasDay")).toDate().toString("dd.MM.yyyy"));
    });
    day.footer.addAggregate(QRectF(90, 0, 40, 6), Aggregate::Sum, QStringLiteral("Vr"),
                            TextStyle().withAlignment(Qt::AlignRight | Qt::AlignVCenter));
    // Count works on rows and not on values, so it gets no field name.
    day.footer.addAggregate(QRectF(130, 0, 30, 6), Aggregate::Count, {});
    report.sections[0].groups.push_back(day);

    const PreparedReport prepared = prepareReport(report);
    QStringList texts;
    // The pages are joined into one list so that positions can be compared across page breaks.
    for (int p = 0; p < prepared.pageCount(); ++p)
        texts += prepared.pageTexts(p);
    const QString sep = QLocale().decimalPoint();
    const QStringList days = {"01.03.2024", "02.03.2024", "03.03.2024"};
    for (int d = 0; d < 3; ++d) {
        SCOPED_TRACE(d);
        // A whole-item match on the bare date finds the group header. The footer's caption and the
        // time cells contain the same date but are longer strings.
        const qsizetype header = texts.indexOf(days[d]);
        const qsizetype footer = texts.indexOf(QStringLiteral("Итого за сутки ") + days[d]);
        ASSERT_GE(header, 0);
        ASSERT_GE(footer, 0);
        EXPECT_LT(header, texts.indexOf(rowText(24 * d + 1)));
        EXPECT_GT(footer, texts.indexOf(rowText(24 * d + 24)));
        // The last day has no following row: indexOf would give -1 and the comparison would fail.
        if (d < 2) {
            EXPECT_LT(footer, texts.indexOf(rowText(24 * d + 25)));
        }
        // The elements of a band are placed in the order they were added, so the sum and the count
        // directly follow the footer's caption.
        EXPECT_EQ(texts.at(footer + 1), "288" + sep + "0000");  // 0.5 + 1.5 + … + 23.5
        EXPECT_EQ(texts.at(footer + 2), QStringLiteral("24"));
    }
    EXPECT_GT(texts.indexOf(QStringLiteral("Итого за период")), texts.indexOf(QStringLiteral("Итого за сутки 03.03.2024")));
    EXPECT_EQ(texts.at(texts.indexOf(QStringLiteral("Итого за период")) + 1), "864" + sep + "0000");
}

// The second header would fit by itself: 233 - 4 - 45 × 5 = 4 mm are left and it is exactly 4 mm
// high. It moves to page 2 because a group header also needs room for its first row, 4 + 5 = 9 mm.
TEST(ReportLayout, GroupHeaderIsNotLeftAloneAtThePageBottom)
{
    // Group A's header and 45 rows leave 4 mm on page 1: too little for group B's header with its first row.
    Report report = hourlyReport(hourlyRows(60));
    Group g;
    // row() counts from 0 while the row texts count from 1, so the key changes at row index 45,
    // which prints as rowText(46).
    g.key = [](const BandContext &c) { return c.row() < 45 ? 0 : 1; };
    g.header.heightMm = 4;
    g.header.addComputed(QRectF(0, 0, 90, 4), [](const BandContext &c) { return c.row() < 45 ? "Группа А" : "Группа Б"; });
    report.sections[0].groups.push_back(g);
    const PreparedReport prepared = prepareReport(report);
    ASSERT_GE(prepared.pageCount(), 2);
    EXPECT_TRUE(prepared.pageTexts(0).contains(QStringLiteral("Группа А")));
    EXPECT_FALSE(prepared.pageTexts(0).contains(QStringLiteral("Группа Б")));
    EXPECT_TRUE(prepared.pageTexts(1).contains(QStringLiteral("Группа Б")));
    EXPECT_LT(prepared.pageTexts(1).indexOf(QStringLiteral("Группа Б")), prepared.pageTexts(1).indexOf(rowText(46)));
}

// Checks formatValue against a table of values, formats and texts. A null value gives an empty
// text, and a string passes unchanged even under a number format. Without a format, dates get a
// default layout. mm means the month in the date part and minutes after hh, so "dd.mm.yy hh:mm"
// gives 02.03.24 09:05. A # after the point is optional: 1500.4 under "0.0#" gets no trailing
// zero.
TEST(ReportLayout, ValuesFollowTheirDisplayFormats)
{
    const QString sep = QLocale().decimalPoint();
    // Month 3 and minute 5 differ, so mixing the two up would show in the text. The 30 ms must not
    // appear in it.
    const QDateTime moment(QDate(2024, 3, 2), QTime(9, 5, 7, 30));
    struct Case
    {
        QVariant value;
        QString format;
        QString text;
    } cases[] = {
        {2.0 / 3.0, "#0.0000", "0" + sep + "6667"},
        {-12.5, "#0.00", "-12" + sep + "50"},
        {1500.4, "0.0#", "1500" + sep + "4"},
        {42, "", "42"},
        {QVariant(QMetaType::fromType<double>()), "#0.0000", ""},
        {moment, "dd.mm.yyyy hh:nn:ss", "02.03.2024 09:05:07"},
        {moment, "dd.mm.yy hh:mm", "02.03.24 09:05"},
        {moment, "", "02.03.2024 09:05:07"},
        {QDate(2024, 12, 31), "", "31.12.2024"},
        {QTime(7, 30), "hh:nn", "07:30"},
        {QStringLiteral("Поток: 2"), "#0.0000", "Поток: 2"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(formatValue(c.value, c.format), c.text) << c.format.toStdString();
}

// With canGrow the band height is a minimum. The short text keeps its 5 mm, while the long one
// wraps in a 40 mm column and stretches its row past 12 mm. The number cell beside it needs one
// line but takes the full row height, so that the frames stay aligned.
TEST(ReportLayout, WrappedTextGrowsItsRowAndItsFramedNeighbours)
{
    auto source = std::make_shared<TableSource>(QVector<FieldDef>{{"Text", "Текст", ""}, {"N", "№", ""}});
    source->appendRow({QStringLiteral("коротко"), 1});
    source->appendRow({QStringLiteral("Нарушена нижняя граница потребления за час по рабочему объёму, "
                                      "период продолжался до начала следующего часа"),
                       2});
    Report report;
    report.printPageNumbers = false;
    DataSection &data = report.addSection(source);
    data.masterData.heightMm = 5;
    data.masterData.canGrow = true;
    data.masterData.addField(QRectF(0, 0, 40, 5), "Text", TextStyle().withWrap().withFrame());
    data.masterData.addField(QRectF(40, 0, 20, 5), "N", TextStyle().withFrame());
    const PreparedReport prepared = prepareReport(report);
    // Two rows of two cells, stored row by row: items 0 and 1 belong to the short text, 2 and 3 to
    // the long one.
    const auto &items = prepared.pages.at(0).items;
    ASSERT_EQ(items.size(), 4u);
    EXPECT_DOUBLE_EQ(items[0].rectMm.height(), 5);
    EXPECT_GT(items[2].rectMm.height(), 12);
    EXPECT_DOUBLE_EQ(items[3].rectMm.height(), items[2].rectMm.height());
}

// The model's header labels serve as field names and are looked up without regard to case, so "vs"
// and "NAME" find their columns. setFieldLabel changes the caption alone: addField below still
// uses "Name".
TEST(ReportLayout, ItemModelRowsAreADataSource)
{
    QStandardItemModel model(2, 2);
    model.setHorizontalHeaderLabels({"Vs", "Name"});
    model.setData(model.index(0, 0), 1.25);
    model.setData(model.index(1, 0), 2.5);
    model.setData(model.index(0, 1), QStringLiteral("Первый"));
    auto source = std::make_shared<ItemModelSource>(model);
    source->setDisplayFormat("vs", "#0.000");
    source->setFieldLabel("Name", QStringLiteral("Имя"));
    EXPECT_EQ(source->fieldIndex("NAME"), 1);
    EXPECT_EQ(source->fieldLabel(1), QStringLiteral("Имя"));
    Report report;
    DataSection &data = report.addSection(source);
    data.masterData.heightMm = 5;
    data.masterData.addField(QRectF(0, 0, 30, 5), "Vs");
    data.masterData.addField(QRectF(30, 0, 30, 5), "Name");
    report.summary.heightMm = 5;
    report.summary.addAggregate(QRectF(0, 0, 30, 5), Aggregate::Avg, "Vs");
    report.summary.addAggregate(QRectF(30, 0, 30, 5), Aggregate::Max, "Vs");
    const QString sep = QLocale().decimalPoint();
    // The second row's name was never set, yet it gives an empty item that keeps its place in the
    // list. The aggregates print with the display format of Vs: the average is (1.25 + 2.5) / 2 =
    // 1.875. Page numbers are on unless switched off, and their text comes last.
    EXPECT_EQ(prepareReport(report).pageTexts(0),
              (QStringList{"1" + sep + "250", QStringLiteral("Первый"), "2" + sep + "500", "", "1" + sep + "875",
                           "2" + sep + "500", QStringLiteral("Страница 1 из 1")}));
}

// A new section starts right below the previous one on the same page. From then on its own column
// header is the one repeated, while the page header and the summary belong to the report as a
// whole.
TEST(ReportLayout, SectionsFollowEachOtherWithTheirOwnHeadersAndFooters)
{
    Report report = hourlyReport(hourlyRows(60));
    auto params = std::make_shared<TableSource>(QVector<FieldDef>{{"Name", "Параметр", ""}, {"Value", "Значение", "#0.00"}});
    // The values are multiples of 1.5 printed with two decimals, so none of them reads as a plain
    // "70", the text by which the section's footer is found below.
    for (int i = 1; i <= 70; ++i)
        params->appendRow({QStringLiteral("Параметр %1").arg(i), i * 1.5});
    DataSection &list = report.addSection(params);
    list.header.heightMm = 8;
    list.header.addText(QRectF(0, 0, 190, 8), QStringLiteral("Параметры корректора"));
    list.columnHeader.heightMm = 6;
    list.columnHeader.addText(QRectF(0, 0, 100, 6), QStringLiteral("Параметр"));
    list.columnHeader.addText(QRectF(100, 0, 50, 6), QStringLiteral("Значение"));
    list.masterData.heightMm = 5;
    list.masterData.addField(QRectF(0, 0, 100, 5), "Name");
    list.masterData.addField(QRectF(100, 0, 50, 5), "Value");
    list.footer.heightMm = 6;
    list.footer.addAggregate(QRectF(0, 0, 100, 6), Aggregate::Count, {});
    DataSection &skipped = report.addSection(params);
    // The condition has to come out false here. The caption added next is what would give the
    // section away if it were printed.
    skipped.printIf = [](const BandContext &c) { return c.variable("PrintAlarmTimers").toBool(); };
    skipped.header.heightMm = 8;
    skipped.header.addText(QRectF(0, 0, 190, 8), QStringLiteral("Таймеры событий"));

    const PreparedReport prepared = prepareReport(report);
    ASSERT_EQ(prepared.pageCount(), 3);
    // Rows 1-46 on page 1; rows 47-60 (70 mm), the caption, the column header and 33 parameters on page 2;
    // the rest on page 3, under the parameters' column header and not the hourly one.
    const QStringList p2 = prepared.pageTexts(1);
    const QStringList p3 = prepared.pageTexts(2);
    EXPECT_LT(p2.indexOf(rowText(60)), p2.indexOf(QStringLiteral("Параметры корректора")));
    EXPECT_LT(p2.indexOf(QStringLiteral("Параметры корректора")), p2.indexOf(QStringLiteral("Параметр")));
    // Of the 271 mm, the headers take 18, the hourly rows 70, and the caption with its column
    // header 14. That leaves 169 mm: 33 parameters of 5 mm, with 4 mm over.
    EXPECT_TRUE(p2.contains(QStringLiteral("Параметр 33")));
    EXPECT_TRUE(p3.contains(QStringLiteral("Параметр 34")));
    // A whole-item match, so this is the column header and not "Параметр 34".
    EXPECT_TRUE(p3.contains(QStringLiteral("Параметр")));
    EXPECT_FALSE(p3.contains(QStringLiteral("Давление")));
    EXPECT_FALSE(p3.contains(QStringLiteral("Параметры корректора")));
    // The section's footer counts its own rows; the summary still sums the first section.
    EXPECT_LT(p3.indexOf(QStringLiteral("Параметр 70")), p3.indexOf(QStringLiteral("70")));
    // 60 hours are two full days and 12 hours more: 2 × 288 + 72 = 648, where 72 is 0.5 + 1.5 + …
    // + 11.5.
    EXPECT_EQ(p3.at(p3.indexOf(QStringLiteral("Итого за период")) + 1), "648" + QString(QLocale().decimalPoint()) + "0000");
    EXPECT_FALSE(p3.contains(QStringLiteral("Таймеры событий")));
}

TEST(ReportLayout, EdgeLayoutsEndOnAPage)
{
    {
        // No rows: one page with the title, the headers and the summary.
        const PreparedReport prepared = prepareReport(hourlyReport(hourlyRows(0)));
        ASSERT_EQ(prepared.pageCount(), 1);
        const QStringList texts = prepared.pageTexts(0);
        EXPECT_TRUE(texts.contains(QStringLiteral("Давление")));
        EXPECT_TRUE(texts.contains(QStringLiteral("Итого за период")));
        EXPECT_TRUE(texts.contains(QStringLiteral("Страница 1 из 1")));
    }
    {
        // A row taller than a page is placed under the headers, one per page, instead of breaking pages
        // forever.
        Report report = hourlyReport(hourlyRows(3));
        report.sections[0].masterData.heightMm = 400;
        const PreparedReport prepared = prepareReport(report);
        // A 400 mm row leaves no room for anything after it, so three rows take three pages and
        // the summary needs a fourth.
        ASSERT_EQ(prepared.pageCount(), 4);
        for (int p = 0; p < 3; ++p)
            EXPECT_TRUE(prepared.pageTexts(p).contains(rowText(p + 1))) << p;
        EXPECT_TRUE(prepared.pageTexts(3).contains(QStringLiteral("Итого за период")));
    }
}

TEST(ReportLayout, LandscapePagesHoldFewerRowsOnWiderPaper)
{
    Report report = hourlyReport(hourlyRows(120));
    report.page.orientation = QPageLayout::Landscape;
    report.page.marginsMm = QMarginsF(15, 10, 15, 10);
    // 210 - 20 - 6 = 184 mm: 29 rows under the 38 mm of page 1, 33 under the 18 mm of the others.
    const PreparedReport prepared = prepareReport(report);
    // 29 + 33 + 33 = 95 rows fill three pages, and the other 25 go on the fourth.
    ASSERT_EQ(prepared.pageCount(), 4);
    EXPECT_TRUE(prepared.pageTexts(0).contains(rowText(29)));
    EXPECT_TRUE(prepared.pageTexts(1).contains(rowText(30)));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("landscape.pdf"));
    saveReport(prepared, ReportFileFormat::Pdf, path);
    QProcess info;
    // pdfinfo has to be on the PATH: if it cannot start, waitForFinished returns false and the
    // test stops. It gives sizes in points of 1/72 inch, so 297 x 210 mm reads 842 x 595, with the
    // long side first.
    info.start(QStringLiteral("pdfinfo"), {path});
    ASSERT_TRUE(info.waitForFinished(60000));
    EXPECT_TRUE(QString::fromUtf8(info.readAllStandardOutput()).contains(QStringLiteral("842 x 595 pts (A4)")));
}

// Goes the whole way from a database file to printed text. The dataset is handed to the same
// ItemModelSource that wraps a plain item model, so its columns are addressed by their field
// names.
TEST(ReportLayout, AQueryResultIsADataSource)
{
    using namespace quorvel::common;
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("q.fdb"));
    createFirebirdDatabase(file, "SYSDBA", "masterkey");
    FirebirdDatabase db;
    ASSERT_TRUE(OpenInterbaseDatabase(db, file, "SYSDBA", "masterkey"));
    ExecIBQueryInTransaction(db, "create table R (DT timestamp, NAME varchar(40), VS double precision)");
    ExecIBQueryInTransaction(db, "insert into R values (:p1, :p2, :p3)",
                             QVariantList{QDateTime(QDate(2024, 3, 1), QTime(10, 0)), QStringLiteral("Поток 1"), 12.5});
    ExecIBQueryInTransaction(db, "insert into R values (:p1, :p2, :p3)",
                             QVariantList{QDateTime(QDate(2024, 3, 2), QTime(10, 0)), QStringLiteral("Поток 2"), 7.25});
    SqlDataset query;
    query.setDatabase(&db);
    // The order has to be fixed, because the printed texts are compared with the expected list
    // item by item.
    query.setSql("select DT, NAME, VS from R order by DT");
    query.open();
    auto source = std::make_shared<ItemModelSource>(query);
    source->setDisplayFormat("DT", "dd.mm.yyyy hh:nn");
    source->setDisplayFormat("VS", "#0.00");
    Report report;
    report.printPageNumbers = false;
    DataSection &data = report.addSection(source);
    data.masterData.heightMm = 5;
    for (int f = 0; f < 3; ++f)
        data.masterData.addField(QRectF(40 * f, 0, 40, 5), source->fieldName(f));
    data.footer.heightMm = 5;
    // 12.5 + 7.25 = 19.75, printed with the format set for VS.
    data.footer.addAggregate(QRectF(80, 0, 40, 5), Aggregate::Sum, "VS");
    const QString sep = QLocale().decimalPoint();
    EXPECT_EQ(prepareReport(report).pageTexts(0),
              (QStringList{"01.03.2024 10:00", QStringLiteral("Поток 1"), "12" + sep + "50", "02.03.2024 10:00",
                           QStringLiteral("Поток 2"), "7" + sep + "25", "19" + sep + "75"}));
    db.close();
}

// The expected texts come from the dataset's own DisplayText and not from literals, so a printed
// cell has to follow the dataset's rule whatever it yields. The fields mix date formats, one with
// a quoted literal, with number formats and fields that have no format.
TEST(ReportLayout, AClientDatasetPrintsItsCellsAsItsGridShowsThem)
{
    using namespace quorvel::common;
    ClientDataset ds;
    ds.AddField("GasDay", TFieldType::DateTime).DisplayFormat = "dd.MM.yyyy";
    ds.AddField("dtStop", TFieldType::DateTime);
    ds.AddField("Stamp", TFieldType::DateTime).DisplayFormat = "d.M.yy 'г.' H:mm";
    ds.AddField("P", TFieldType::Float).DisplayFormat = "#0.0000";
    ds.AddField("N", TFieldType::Integer);
    ds.AddField("Note", TFieldType::String).DisplayLabel = QStringLiteral("Примечание");
    ds.Open();
    const QDateTime at(QDate(2024, 3, 1), QTime(9, 5, 7));
    ds.AppendRecord({at.date().startOfDay(), at, at, 1.23456, 42, QStringLiteral("Поток: 2")});
    // dtStop and P are null and the note is empty. Such cells must still produce an item, or the
    // index arithmetic below would slip.
    ds.AppendRecord({at.addDays(1), QVariant(), at.addSecs(3600), QVariant(), 7, QString()});
    auto source = std::make_shared<ClientDatasetSource>(ds);
    EXPECT_EQ(source->fieldLabel(5), QStringLiteral("Примечание"));
    Report report;
    report.printPageNumbers = false;
    DataSection &data = report.addSection(source);
    data.masterData.heightMm = 5;
    for (int f = 0; f < source->fieldCount(); ++f)
        data.masterData.addField(QRectF(30 * f, 0, 30, 5), source->fieldName(f));
    const QStringList texts = prepareReport(report).pageTexts(0);
    // Six fields in two rows make 12 items, so field 3 of row 1 is item 1 × 6 + 3 = 9.
    ASSERT_EQ(texts.size(), 2 * ds.FieldCount());
    for (int row = 0; row < 2; ++row)
        for (int f = 0; f < ds.FieldCount(); ++f)
            EXPECT_EQ(texts[row * ds.FieldCount() + f], ds.DisplayText(row, f)) << row << ":" << f;
}

// addField accepts the unknown name, since it stands outside the EXPECT_THROW. The error has to
// come from prepareReport, before there are any pages to save.
TEST(ReportLayout, AMissingFieldIsAClearError)
{
    Report report = hourlyReport(hourlyRows(2));
    report.sections[0].masterData.addField(QRectF(0, 0, 10, 5), "Nope");
    EXPECT_THROW(prepareReport(report), quorvel::common::Error);
}
