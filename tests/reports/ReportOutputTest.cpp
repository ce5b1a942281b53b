/*
 * Writes prepared reports to PDF, xlsx and XML spreadsheet files and reads them back to compare
 * contents. One PreparedReport can be saved in several formats, which lets the tests hold one
 * output against another. Spreadsheets come out as one continuous sheet and PDFs keep the pages.
 * The remaining tests cover the file itself: how an old one is replaced, what happens without a
 * folder, and how a report's name becomes a file name.
 */
#include "ReportTestSupport.h"

#include "reports/PreparedReport.h"
#include "reports/ReportFiles.h"
#include "reports/ReportOutput.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <cmath>

#include <gtest/gtest.h>

using namespace quorvel::reports;
using namespace quorvel::reports::test;

namespace {

// Turns runs of whitespace, line breaks included, into one space, so that two PDFs with the same
// words compare equal even if their extracted text is spaced differently.
QString collapsed(QString text)
{
    return text.replace(QRegularExpression(QStringLiteral("\\s+")), QStringLiteral(" ")).trimmed();
}

// The cells of the row whose cells include the text.
QList<QVariant> rowWith(const Cells &cells, const QString &text)
{
    // -1 stands for no match and leads to an empty list, which the callers catch by checking the
    // size. The loop does not stop at a match, so the last row holding the text wins.
    int row = -1;
    for (auto it = cells.begin(); it != cells.end(); ++it)
        if (it.value().toString() == text)
            row = it.key().first;
    // The cells are gathered in the order of the container, and callers index the result as
    // columns from left to right.
    QList<QVariant> out;
    for (auto it = cells.begin(); it != cells.end(); ++it)
        if (it.key().first == row)
            out.append(it.value());
    return out;
}

}  // namespace

TEST(ReportOutput, XlsxAndXmlSpreadsheetHoldTheSameCellsWithNumbersAsNumbers)
{
    const PreparedReport report = prepareReport(hourlyReport(hourlyRows(120)));
    ASSERT_EQ(report.pageCount(), 3);
    QTemporaryDir dir;
    const QString xlsx = dir.filePath(QStringLiteral("Отчёт.xlsx"));
    const QString xml = dir.filePath(QStringLiteral("Отчёт.xml"));
    saveReport(report, ReportFileFormat::Xlsx, xlsx);
    saveReport(report, ReportFileFormat::SpreadsheetXml, xml);
    const Cells fromXlsx = readXlsxCells(xlsx);
    const Cells fromXml = readSpreadsheetXmlCells(xml);
    // Equal sizes and the loop below together prove equal sets of cells: one absent from the xlsx
    // gives an invalid QVariant of another type, and an extra one would change the size.
    EXPECT_EQ(fromXlsx.size(), fromXml.size());
    for (auto it = fromXml.begin(); it != fromXml.end(); ++it) {
        const QVariant other = fromXlsx.value(it.key());
        SCOPED_TRACE(QStringLiteral("row %1 column %2: %3 / %4")
                         .arg(it.key().first).arg(it.key().second).arg(it.value().toString(), other.toString())
                         .toStdString());
        ASSERT_EQ(other.typeId(), it.value().typeId());
        // Both formats store numbers as decimal text, so doubles get a tolerance relative to their
        // size: about 1.44e-9 for 1440, and 1e-12 for values up to 1.
        if (it.value().typeId() == QMetaType::Double)
            EXPECT_NEAR(other.toDouble(), it.value().toDouble(), 1e-12 * std::max(1.0, std::abs(it.value().toDouble())));
        else
            EXPECT_EQ(other, it.value());
    }

    // One sheet: the title, one page header, one column header, 120 rows, the summary; no page numbers.
    int headers = 0;
    for (const QVariant &v : fromXml) {
        // The bool adds 0 or 1. The same report has this header on each of its three pages, but
        // the sheet must have it once.
        headers += v.toString() == QStringLiteral("Давление");
        EXPECT_FALSE(v.toString().startsWith(QStringLiteral("Страница")));
    }
    EXPECT_EQ(headers, 1);
    const QList<QVariant> row2 = rowWith(fromXml, QStringLiteral("Строка 002"));
    ASSERT_EQ(row2.size(), 4);
    // The time is stored as its printed text, while the numbers keep their value: 1.001 and not
    // the string 1.0010.
    EXPECT_EQ(row2[0], QVariant(QStringLiteral("01.03.2024 12:00:00")));
    EXPECT_EQ(row2[1].typeId(), QMetaType::Double);
    EXPECT_DOUBLE_EQ(row2[1].toDouble(), 1.001);
    EXPECT_DOUBLE_EQ(row2[2].toDouble(), 1.5);
    const QList<QVariant> total = rowWith(fromXlsx, QStringLiteral("Итого за период"));
    ASSERT_EQ(total.size(), 2);
    EXPECT_DOUBLE_EQ(total[1].toDouble(), 1440);
    // The row of "Строка 120" comes right before the summary.
    int lastRow = -1, totalRow = -1;
    for (auto it = fromXml.begin(); it != fromXml.end(); ++it) {
        if (it.value() == QVariant(QStringLiteral("Строка 120")))
            lastRow = it.key().first;
        if (it.value() == QVariant(QStringLiteral("Итого за период")))
            totalRow = it.key().first;
    }
    // Adjacent row numbers show that no gap or page footer comes between the data and the summary.
    EXPECT_EQ(totalRow, lastRow + 1);
    // The number format travels with the number.
    EXPECT_TRUE(readFile(xml).contains("ss:Format=\"#0.0000\""));
}

TEST(ReportOutput, AFilePrinterGivesThePdfsPages)
{
    const PreparedReport report = prepareReport(hourlyReport(hourlyRows(120)));
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("saved.pdf"));
    const QString printed = dir.filePath(QStringLiteral("printed.pdf"));
    saveReport(report, ReportFileFormat::Pdf, pdf);
    // The second argument is the file that print() writes to, in place of a real printer.
    HeadlessReportOutput output({}, printed);
    ASSERT_TRUE(output.print(report));
    const QStringList a = pdfPages(pdf);
    const QStringList b = pdfPages(printed);
    ASSERT_EQ(a.size(), 3);
    ASSERT_EQ(b.size(), 3);
    for (int p = 0; p < 3; ++p)
        EXPECT_EQ(collapsed(a[p]), collapsed(b[p])) << p;
}

TEST(ReportOutput, SavingReplacesAnOldFileWholeAndFailsClearlyWithoutAFolder)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("EK260 № 12345.pdf"));
    {
        // The inner scope closes the file, so the old content is on disk before saveReport
        // replaces it.
        QFile old(path);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("old report");
    }
    saveReport(prepareReport(hourlyReport(hourlyRows(3))), ReportFileFormat::Pdf, path);
    EXPECT_TRUE(readFile(path).startsWith("%PDF"));
    // Hidden files are listed too, so a temporary file left over from saving would show up here.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("EK260 № 12345.pdf")});
    EXPECT_TRUE(pdfPages(path).value(0).contains(QStringLiteral("Строка 003")));

    // saveReport does not create folders, and the three formats must report that with the same
    // exception. The .pdf ending plays no part, as the format is passed separately.
    for (ReportFileFormat format : {ReportFileFormat::Pdf, ReportFileFormat::Xlsx, ReportFileFormat::SpreadsheetXml})
        EXPECT_THROW(saveReport(prepareReport(hourlyReport(hourlyRows(3))), format,
                                dir.filePath(QStringLiteral("нет/такой/папки.pdf"))),
                     ReportFileError);
}

// The report's name becomes the file name, with the slash and the colon turned into underscores
// and the space kept. The preview folder does not exist beforehand, so the output has to create
// it.
TEST(ReportOutput, HeadlessPreviewWritesAPdfNamedAfterTheReport)
{
    QTemporaryDir dir;
    Report layout = hourlyReport(hourlyRows(5));
    layout.name = QStringLiteral("EK260/12345: сутки");
    HeadlessReportOutput output(dir.filePath(QStringLiteral("preview")));
    output.preview(prepareReport(layout));
    EXPECT_EQ(output.lastPreviewFile(), dir.filePath(QStringLiteral("preview/EK260_12345_ сутки.pdf")));
    EXPECT_EQ(pdfPages(output.lastPreviewFile()).size(), 1);
}

// One forbidden character becomes one underscore, so the length stays the same: the six characters
// after z give six underscores. Tab, line feed and 0x7f are replaced too, and so is "..", which
// would otherwise name the parent folder.
TEST(ReportOutput, FileNamesLoseWhatAFileNameCannotHold)
{
    const struct
    {
        QString in, out;
    } cases[] = {
        {QStringLiteral("EK260 № 12345"), QStringLiteral("EK260 № 12345")},
        {QStringLiteral("ОРН-TK12/1"), QStringLiteral("ОРН-TK12_1")},
        {QStringLiteral("a\tb\nc\x7f"), QStringLiteral("a_b_c_")},
        {QStringLiteral("x\\y:z*?\"<>|"), QStringLiteral("x_y_z______")},
        {QStringLiteral(".."), QStringLiteral("__")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(safeFileName(c.in), c.out) << c.in.toStdString();
}
