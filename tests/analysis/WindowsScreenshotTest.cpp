/*
 * Takes pictures of the analysis window in a series of states and checks on the way that its grids
 * write numbers with a decimal comma. The two plain tests pass the name of a DISABLED_ test,
 * together with the picture files expected from it, to a helper that deals with the virtual
 * display; GoogleTest skips those DISABLED_ tests in an ordinary run. The fixture fills a database
 * with computed records, opens the window on it and saves cut-outs of the screen into the folder
 * named by QUORVEL_SCREENSHOTS. The long test is one sequence in which each picture builds on the
 * selection, dates and page left by the steps before it.
 */
#include <gtest/gtest.h>

#include "AnalysisWindowFixture.h"
#include "MMSTestData.h"
#include "analysis/gui/Lis200Frame.h"
#include "analysis/gui/MMSFrame.h"
#include "common/DeviceHelpers.h"
#include "common/FirebirdUtils.h"
#include "common/gui/GasTreeWidget.h"
#include "common/gui/RadioGroup.h"
#include "support/RussianInterface.h"
#include "support/Screenshots.h"

#include <QAction>
#include <QApplication>
#include <QDateTimeEdit>
#include <QMenu>
#include <QMenuBar>
#include <QRegularExpression>
#include <QScreen>
#include <QSplitter>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>

using namespace quorvel;
using analysis::gui::TFrmLis200;
using common::TreeItem;

namespace {

// The position in this list is what grab() is given, and it is not the order of shooting: 7 and 8
// are taken after 3, 9 after 4, and 6 comes last. Add new names at the end, or the indices in
// ShowAndGrab shift.
const QStringList kShots{"analysis-empty.png",
                         "analysis-consumption-days.png",
                         "analysis-consumption-hours.png",
                         "analysis-consumption-chart.png",
                         "analysis-archives.png",
                         "analysis-mms-archives.png",
                         "analysis-report-menu.png",
                         "analysis-consumption-months.png",
                         "analysis-consumption-bars-empty-day.png",
                         "analysis-monthly-archive.png"};

// Whether every number the grid shows is written with the decimal comma: no cell text is a number with a point.
void expectDecimalCommas(const QTableView *grid)
{
    // Anchored at both ends, so only a cell that is a number as a whole matches: 12.5 is caught,
    // while 12,5 and a date such as 01.03.2024 pass.
    static const QRegularExpression pointNumber(QStringLiteral("^-?\\d+\\.\\d+$"));
    const QAbstractItemModel *model = grid->model();
    // A failed ASSERT leaves only this helper; the calling test goes on to its next step.
    ASSERT_NE(model, nullptr);
    ASSERT_GT(model->rowCount(), 0);
    int commas = 0;
    for (int r = 0; r < model->rowCount(); ++r)
        for (int c = 0; c < model->columnCount(); ++c) {
            if (grid->isColumnHidden(c))
                continue;
            const QString text = model->index(r, c).data().toString();
            EXPECT_FALSE(pointNumber.match(text).hasMatch()) << model->headerData(c, Qt::Horizontal).toString().toStdString()
                                                             << ": " << text.toStdString();
            commas += text.contains(u',');
        }
    // Without this a grid holding nothing but whole numbers or blanks would pass unnoticed.
    EXPECT_GT(commas, 0);
}

// The analysis window as an operator sees it, on an empty database or on one holding a week of hourly LIS-200
// records of an EK280 and the MMS journals of a QSonic meter.
class AnalysisWindows : public testsupport::AnalysisWindowFixture {
protected:
    void SetUp() override { prepareDatabase({"ServerDatabase", "ModBusDatabase"}); }
    void fill()
    {
        testsupport::fillMMSDatabase(dbFile);
        common::FirebirdDatabase db;
        ASSERT_TRUE(common::OpenInterbaseDatabase(db, dbFile, QStringLiteral("SYSDBA"), QStringLiteral("masterkey")));
        const QDateTime from(QDate(2024, 3, 1), QTime(0, 0));
        double counter = 482480.0;
        common::ExecIBQuery(db, QStringLiteral("INSERT INTO DEVICES (DEVNUM, FLOWNUM, TYPE, CUSTNUM, VCHNUM, NCHNUM, PCHNUM, "
                                               "TCHNUM) VALUES (12345678, 1, 'EK280', 10, :p1, :p2, :p3, :p4)"),
                            QVariantList{common::CalcCorrectChanNum(12345678, QLatin1Char('W')),
                                         common::CalcCorrectChanNum(12345678, QLatin1Char('N')),
                                         common::CalcCorrectChanNum(12345678, QLatin1Char('P')),
                                         common::CalcCorrectChanNum(12345678, QLatin1Char('T'))});
        // 168 hourly records, from 1 March 00:00 to 7 March 23:00; the days after that stay empty,
        // which a later picture relies on.
        for (int h = 0; h < 24 * 7; ++h) {
            const QDateTime at = from.addSecs(3600 * h);
            // Hours 8 to 19 get the higher base, and a five-hour cycle adds variation: hour 0
            // gives 3.0 + 1.2 + 0 = 4.2, hour 8 gives 3.0 + 6.5 + 3 * 0.37 = 10.61.
            const double v = 3.0 + (h % 24 > 7 && h % 24 < 20 ? 6.5 : 1.2) + (h % 5) * 0.37;
            // Added before the insert, so a record's reading already includes its own hour: the
            // first one holds 482484.2, not 482480.
            counter += v;
            common::ExecIBQuery(db,
                                QStringLiteral("INSERT INTO INTVAL (DEVNUM, FLOWNUM, DEVDATE, V, N, P, T, VERR, NERR, PERR, "
                                               "TERR) VALUES (12345678, 1, :p1, :p2, :p3, :p4, :p5, 0, 0, 0, 0)"),
                                QVariantList{at, v, v * 1.52, 1.48 + (h % 7) * 0.01, 6.5 + (h % 24) * 0.2});
            common::ExecIBQuery(
                db,
                QStringLiteral("INSERT INTO INT260 (DEVNUM, FLOWNUM, DEVDATE, STAE, VOLRTOT, VOLSTTOT, VOLRUN, VOLSTUN, "
                               "GLNUM, ARCNUM, PRES, TEMP) VALUES (12345678, 1, :p1, '0x8104', :p2, :p3, :p4, :p5, :p6, :p7, :p8, :p9)"),
                QVariantList{at, counter, counter * 1.52, counter - 12.5, counter * 1.52 - 19.0, 1000 + h, 1000 + h,
                             1.48 + (h % 7) * 0.01, 6.5 + (h % 24) * 0.2});
        }
        // One row for the first of January, February and March, with readings that grow by a fixed
        // step: the first VCOMM is 482480.5 + 559.37 = 483039.87.
        for (int m = 1; m <= 3; ++m)
            common::ExecIBQuery(db,
                                QStringLiteral("INSERT INTO MONVALUES (DEVNUM, FLOWNUM, MONDATE, VCOMM, VADJ, VSTANDCOMM, "
                                               "VSTANDUNDIST, PAVER, TAVER) VALUES (12345678, 1, :p1, :p2, :p3, :p4, "
                                               ":p5, 1.0334, 6.25)"),
                                QVariantList{QDateTime(QDate(2024, m, 1), QTime(0, 0)), 482480.5 + 559.37 * m,
                                             482460.25 + 559.37 * m, 733369.75 + 850.2 * m, 733340.5 + 850.2 * m});
        // The window reads through a connection of its own, which sees these rows only once they
        // are committed.
        common::Commit_Transaction(db);
        db.close();
    }
    // Returns the first node whose text contains the given one, or null, so a short text like 500
    // must not occur in an earlier node.
    TreeItem *node(const QString &text)
    {
        for (TreeItem *n : form->tree().allNodes())
            if (n->text().contains(text))
                return n;
        return nullptr;
    }
    void open()
    {
        makeForm(false);
        // A fixed size and place make the pictures comparable between runs and keep the window's
        // cut-out at a known spot on the screen.
        form->resize(1240, 820);
        form->move(10, 10);
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get(), 30000));
        connect();
        settle();
    }
    void grab(const QString &name)
    {
        QTest::qWait(400);
        // The whole screen is grabbed and then cut to the window's frame, because an open menu is
        // a separate top-level window that a grab of the form alone would leave out.
        const QImage screen = form->screen()->grabWindow(0).toImage();
        ASSERT_TRUE(screen.copy(form->frameGeometry()).save(dir + u'/' + name));
    }
    // Index 1 shows months, 2 days and 3 hours. The click handler is called by hand after the
    // index is set, and settle() lets the view catch up before the next step.
    void level(TFrmLis200 *frame, int index)
    {
        frame->bgIntType->setCurrentIndex(index);
        frame->bgIntTypeClick();
        settle();
    }

    testsupport::RussianInterface russian;
    const QString dir = qEnvironmentVariable("QUORVEL_SCREENSHOTS");
};

}  // namespace

TEST(AnalysisWindowsUnderXvfb, Screenshots)
{
    testsupport::expectShotsUnderXvfb(QStringLiteral("AnalysisWindows.DISABLED_ShowAndGrab"), kShots);
}

// The window as the program opens it on a fresh database, on a low and on a wide screen with a window manager's
// frame: the tree shows the service folders whole, the top panel has no stray bar.
TEST(AnalysisWindowsUnderXvfb, StartOnScreensUnderOpenbox)
{
    // The size goes to the display with its colour depth, as in 1366x768x24, and also into the
    // expected file name. The inner test builds that name from the screen it really finds, so a
    // display of another size leaves the expected file missing.
    for (const char *screen : {"1366x768", "1920x1080"})
        testsupport::expectShotsUnderXvfb(QStringLiteral("AnalysisWindows.DISABLED_StartAsSeen"),
                                          {QStringLiteral("analysis-start-%1.png").arg(QLatin1String(screen))},
                                          QLatin1String(screen) + QStringLiteral("x24"), testsupport::WindowManager::Openbox);
}

TEST_F(AnalysisWindows, DISABLED_StartAsSeen)
{
    // With an empty folder name the path would begin at the root of the file system.
    ASSERT_FALSE(dir.isEmpty());
    makeForm(false);
    // Unlike open(), this sets no size or position, since the geometry the window starts with is
    // what the picture has to show.
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get(), 30000));
    connect();
    settle();
    QTest::qWait(600);
    const QSize screen = form->screen()->size();
    const QImage shot = form->screen()->grabWindow(0).toImage();
    ASSERT_TRUE(shot.save(dir + QStringLiteral("/analysis-start-%1x%2.png").arg(screen.width()).arg(screen.height())));
}

TEST_F(AnalysisWindows, DISABLED_ShowAndGrab)
{
    ASSERT_FALSE(dir.isEmpty());
    // A fresh database: the service folders alone.
    open();
    grab(kShots[0]);
    // The window goes first and the session's connection is closed after it, so that open() starts
    // afresh on the filled database.
    form.reset();
    session.IBDatabase1.close();

    fill();
    open();
    TFrmLis200 *frame = form->FrameLis200;
    TreeItem *device = node(QStringLiteral("12345678"));
    // Gathered only for the failure message, which then lists what the tree did contain.
    QStringList texts;
    for (TreeItem *n : form->tree().allNodes())
        texts << n->text();
    ASSERT_NE(device, nullptr) << texts.join(u'|').toStdString();
    selectAndSettle(device);
    frame->dtpIntVal->setDateTime(QDateTime(QDate(2024, 3, 1), QTime(12, 0)));
    form->action(QStringLiteral("actViewConsumption"))->trigger();
    settle();
    level(frame, 2);
    grab(kShots[1]);
    level(frame, 3);
    grab(kShots[2]);
    // A second pane of at most 1 pixel counts as a collapsed chart; the action is triggered only
    // then, so a chart already on view is left alone.
    if (frame->splIntPage->sizes().value(1) <= 1)
        form->action(QStringLiteral("actToolbarsGraphic"))->trigger();
    settle();
    grab(kShots[3]);
    // The months of the year; the bars of March with an empty day selected.
    level(frame, 1);
    grab(kShots[7]);
    level(frame, 2);
    frame->btnIntSwButtonClick();
    // Rows count from 0, so this is the tenth day of March, beyond the last record on the 7th.
    frame->dbgInterval->selectRow(9);
    settle();
    grab(kShots[8]);
    // The interval archive with its meter readings.
    frame->dtpArcDate1->setDateTime(QDateTime(QDate(2024, 3, 1), QTime(0, 0)));
    frame->dtpArcDate2->setDateTime(QDateTime(QDate(2024, 3, 3), QTime(0, 0)));
    frame->pgcArchives->setCurrentWidget(frame->tsIntervalArchiv);
    form->action(QStringLiteral("actViewArchives"))->trigger();
    settle();
    // The page was chosen before the action ran; this makes sure the action did not switch to
    // another one, which would put the wrong grid in the picture.
    ASSERT_EQ(frame->pgcArchives->currentWidget(), frame->tsIntervalArchiv);
    expectDecimalCommas(frame->dbgIntArc);
    grab(kShots[4]);
    // The monthly archive of the quarter.
    frame->dtpArcDate1->setDateTime(QDateTime(QDate(2024, 1, 1), QTime(0, 0)));
    // The range from 1 January to 1 April takes in the three monthly rows written by fill().
    frame->dtpArcDate2->setDateTime(QDateTime(QDate(2024, 4, 1), QTime(0, 0)));
    frame->pgcArchives->setCurrentWidget(frame->tsMonth1);
    form->action(QStringLiteral("actViewArchives"))->trigger();
    settle();
    expectDecimalCommas(frame->dbgMonArc1);
    grab(kShots[9]);

    // The meter's archives through their tab on the device node.
    TreeItem *meter = node(QStringLiteral("500"));
    ASSERT_NE(meter, nullptr);
    selectAndSettle(meter);
    form->FrameMMS->dtpMMSArcsB->setDateTime(QDateTime(QDate(2024, 3, 1), QTime(0, 0)));
    form->FrameMMS->dtpMMSArcsE->setDateTime(QDateTime(QDate(2024, 3, 5), QTime(0, 0)));
    settle();
    QTabWidget *pages = form->FrameMMS->pgcUchet;
    // A real click at the centre of the tab, in the tab bar's own coordinates, takes the path a
    // user takes instead of setting the page from code.
    QTest::mouseClick(pages->tabBar(), Qt::LeftButton, {},
                      pages->tabBar()->tabRect(pages->indexOf(form->FrameMMS->tsMMSArcs)).center());
    settle();
    ASSERT_EQ(pages->currentWidget(), form->FrameMMS->tsMMSArcs);
    expectDecimalCommas(form->FrameMMS->dbgMMSIntArc);
    grab(kShots[5]);

    // The report menu open on the EK280's device node.
    selectAndSettle(device);
    ASSERT_TRUE(form->action(QStringLiteral("actReportForNode"))->isEnabled());
    QAction *reportMenu = nullptr;
    // The title is compared exactly, so a mnemonic ampersand in the menu's text would leave
    // reportMenu null and stop the test below.
    for (QAction *a : form->ActionMainMenuBar1->actions())
        if (a->text() == QStringLiteral("Отчёт"))
            reportMenu = a;
    ASSERT_NE(reportMenu, nullptr);
    form->ActionMainMenuBar1->setActiveAction(reportMenu);
    // Waits until the popup is really visible, for at most 10 s, since a grab taken earlier could
    // miss it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return reportMenu->menu()->isVisible(); }, 10000));
    grab(kShots[6]);
    reportMenu->menu()->close();
}
