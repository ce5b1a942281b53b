/*
 * Drives the preview window, the GUI output and the page renderer without a user. Calls that open
 * a modal window block until it closes, so a test first queues a handler with withNextModal or
 * answerNextBox and then makes the call; the handler runs inside the modal event loop. Results are
 * checked through the window's widgets, the files written and the pixels of rendered pages.
 */
#include "ReportTestSupport.h"

#include "reports/PreparedReport.h"
#include "reports/ReportFiles.h"
#include "reports/ReportPainter.h"
#include "reports/gui/ChartElement.h"
#include "reports/gui/GuiReportOutput.h"
#include "reports/gui/ReportPreviewWindow.h"

#include <QAbstractButton>
#include <QApplication>
#include <QChart>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineSeries>
#include <QMessageBox>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QValueAxis>

#include <gtest/gtest.h>

using namespace quorvel::reports;
using namespace quorvel::reports::test;

namespace {

// Hands the next modal window of that class to `act` once it runs its event loop.
template <class Window, class Act>
void withNextModal(Act act)
{
    // The timer fires once an event loop runs, which is the modal window's own loop, so this must
    // be queued before the blocking call. The function returns at once and act runs later:
    // whatever act captures by reference has to live until then.
    QTimer::singleShot(0, [act] {
        // Tries for about 5 seconds, 500 times 10 ms. qWait keeps events flowing, so a window
        // still on its way can appear, and a modal window of another class is passed over.
        for (int i = 0; i < 500; ++i) {
            if (auto *window = qobject_cast<Window *>(QApplication::activeModalWidget())) {
                act(*window);
                return;
            }
            QTest::qWait(10);
        }
        ADD_FAILURE() << "no modal " << Window::staticMetaObject.className();
    });
}

// The box has to offer the given standard button, since button() returns null for one it does not
// have.
void answerNextBox(QMessageBox::StandardButton answer)
{
    withNextModal<QMessageBox>([answer](QMessageBox &box) { box.button(answer)->click(); });
}

// Pixels with ink on them (not white paper, not light grid lines).
int inkPixels(const QImage &image, const QRect &area)
{
    // The area must lie inside the image. QRect's bottom() and right() are the last pixels within
    // it, hence the <= in both loops: a 3 by 2 area counts at most 6.
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            n += qGray(image.pixel(x, y)) < 200;
    return n;
}

}  // namespace

TEST(ReportPreview, OpensOffscreenWithThePagesZoomAndNavigation)
{
    ReportPreviewWindow window(prepareReport(hourlyReport(hourlyRows(120))));
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    auto *label = window.findChild<QLabel *>(QStringLiteral("lblPage"));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(window.report().pageCount(), 3);
    EXPECT_EQ(label->text(), QStringLiteral("Страница 1 из 3"));
    // Pages count from 0 in the code and from 1 in the label, so page 2 reads "Страница 3 из 3".
    window.showPage(2);
    EXPECT_EQ(window.currentPage(), 2);
    EXPECT_EQ(label->text(), QStringLiteral("Страница 3 из 3"));
    auto *zoomBox = window.findChild<QComboBox *>(QStringLiteral("cbZoom"));
    ASSERT_NE(zoomBox, nullptr);
    window.setZoom(1.5);
    EXPECT_DOUBLE_EQ(window.zoom(), 1.5);
    EXPECT_EQ(zoomBox->currentText(), QStringLiteral("150%"));
    // Zooming changes the size of the pages and with it the scroll range, but the page in view
    // must stay the same.
    EXPECT_EQ(window.currentPage(), 2);
    window.setZoom(1.1);
    EXPECT_EQ(zoomBox->currentText(), QStringLiteral("110%"));
    EXPECT_EQ(window.currentPage(), 2);
    window.showPage(0);
    window.setZoom(1.0);
    const QImage shot = window.grab().toImage();
    EXPECT_GT(inkPixels(shot, shot.rect()), 1000);  // the page's text and frames are drawn
    if (const QString dir = qEnvironmentVariable("QUORVEL_SCREENSHOT_DIR"); !dir.isEmpty())
        shot.save(QDir(dir).filePath(QStringLiteral("report-preview.png")));
}

TEST(ReportPreview, TheGuiOutputShowsThePreviewAndThePrintDialogModally)
{
    const PreparedReport report = prepareReport(hourlyReport(hourlyRows(120)));
    GuiReportOutput output;
    // -1 remains if the handler never runs, so the check after the call also proves that the
    // window was shown.
    int shownPages = -1;
    withNextModal<ReportPreviewWindow>([&](ReportPreviewWindow &window) {
        shownPages = window.report().pageCount();
        window.close();
    });
    output.preview(report);  // returns once the window is closed
    EXPECT_EQ(shownPages, 3);

    int maxPage = -1;
    withNextModal<QPrintDialog>([&](QPrintDialog &dialog) {
        // The dialog must know the page count to offer a page range. Rejecting it makes print()
        // return false.
        maxPage = dialog.maxPage();
        dialog.reject();
    });
    EXPECT_FALSE(output.print(report));
    EXPECT_EQ(maxPage, 3);
}

TEST(ReportPreview, ExportsAskBeforeOverwriting)
{
    ReportPreviewWindow window(prepareReport(hourlyReport(hourlyRows(10))));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Отчёт.xml"));
    // No answer is queued here, so an unexpected question would block the test.
    EXPECT_TRUE(window.exportTo(ReportFileFormat::SpreadsheetXml, path));  // a new file: no question
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("keep me");
    }
    // The answer has to be queued before exportTo, which waits for the box. After No the old
    // content must be intact.
    answerNextBox(QMessageBox::No);
    EXPECT_FALSE(window.exportTo(ReportFileFormat::Pdf, path));
    EXPECT_EQ(readFile(path), QByteArray("keep me"));
    answerNextBox(QMessageBox::Yes);
    EXPECT_TRUE(window.exportTo(ReportFileFormat::Xlsx, path));
    // "PK" opens a zip archive, which is what an xlsx file is. The format passed in decides the
    // content, not the .xml ending.
    EXPECT_TRUE(readFile(path).startsWith("PK"));
}

TEST(ReportPreview, PrintsThePagesOnAPrinter)
{
    ReportPreviewWindow window(prepareReport(hourlyReport(hourlyRows(120))));
    QTemporaryDir dir;
    QPrinter printer(QPrinter::HighResolution);
    // With PDF output the printer object needs no device, and the printed pages can be read back
    // from the file.
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(dir.filePath(QStringLiteral("printed.pdf")));
    ASSERT_TRUE(window.printOn(printer));
    const QStringList pages = pdfPages(printer.outputFileName());
    ASSERT_EQ(pages.size(), 3);
    EXPECT_TRUE(pages[2].contains(QStringLiteral("Страница 3 из 3")));
}

TEST(ReportPreview, ChartsPicturesAndShadingAreDrawnIntoTheirRectangles)
{
    Report report;
    report.name = QStringLiteral("График");
    report.printPageNumbers = false;
    report.title.heightMm = 120;
    report.title.addChart(QRectF(0, 0, 190, 90), std::make_shared<QtChartPainter>([](QChart &chart) {
        chart.setTitle(QStringLiteral("Потребление газа"));
        auto *series = new QLineSeries(&chart);
        for (int i = 0; i < 24; ++i)
            series->append(i, (i % 6) * 10.0);
        chart.addSeries(series);
        // createDefaultAxes builds its axes from the series already in the chart, so it has to
        // follow addSeries.
        chart.createDefaultAxes();
        chart.legend()->hide();
    }));
    QImage picture(40, 20, QImage::Format_RGB32);
    picture.fill(Qt::black);
    report.title.addPicture(QRectF(0, 95, 40, 20), picture);
    TextStyle shaded;
    shaded.shading = kShadingColor;
    // The text is empty, so the background is the only thing drawn. Both boxes have the same
    // shading colour and differ just in shadeIf, which decides whether it is used.
    report.title.addText(QRectF(50, 95, 30, 20), {}, shaded).shadeIf = [](const BandContext &) { return true; };
    report.title.addText(QRectF(90, 95, 30, 20), {}, shaded).shadeIf = [](const BandContext &) { return false; };
    const PreparedReport prepared = prepareReport(report);

    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("chart.pdf"));
    saveReport(prepared, ReportFileFormat::Pdf, pdf);
    EXPECT_TRUE(pdfPages(pdf).value(0).contains(QStringLiteral("Потребление газа")));

    const QImage page = renderPage(prepared, 0, 50);  // about 2 dots per mm
    if (const QString dir = qEnvironmentVariable("QUORVEL_SCREENSHOT_DIR"); !dir.isEmpty())
        renderPage(prepared, 0, 100).save(QDir(dir).filePath(QStringLiteral("report-chart.png")));
    // Converts mm to pixels at 50 dpi: 50 / 25.4 is about 1.97. Positions below are measured from
    // the paper's corner, so the 10 mm margins are added to those given in the band.
    const double dpm = 50 / 25.4;
    EXPECT_GT(inkPixels(page, QRectF(10 * dpm, 10 * dpm, 190 * dpm, 90 * dpm).toRect()), 200);
    // The picture covers 10 to 50 mm across and 105 to 125 mm down. The rectangle is 2 mm smaller
    // on each side, which keeps blended edge pixels out, so the whole of it must be dark.
    const QRect pic = QRectF(12 * dpm, 107 * dpm, 36 * dpm, 16 * dpm).toRect();
    EXPECT_EQ(inkPixels(page, pic), pic.width() * pic.height());
    // (75, 115) is the centre of the first box: 10 + 50 + 15 across and 10 + 95 + 10 down. The
    // second box starts 40 mm further right, so its centre is at 115 and must stay white.
    EXPECT_EQ(page.pixelColor(QPointF(75 * dpm, 115 * dpm).toPoint()), kShadingColor);
    EXPECT_EQ(page.pixelColor(QPointF(115 * dpm, 115 * dpm).toPoint()), QColor(Qt::white));
}
