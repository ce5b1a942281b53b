/*
 * Checks the MMS page of the analysis window: which tabs and commands a selected tree node brings
 * up, how the archive grids load and sort, the editing dialogs, and the MMS report panel. Tests
 * connect, select nodes in the tree and let the window settle, because pages are refreshed after
 * the selection and not within it. The archive tests then set a period and open an archive page,
 * which fills a table of the session that the grid shows. Loaded pages are also tracked in a set
 * of flags shared across the window, which the tests read and reset directly.
 */
#include <gtest/gtest.h>

#include "AnalysisWindowFixture.h"
#include "MMSTestData.h"
#include "analysis/gui/ChangeDevForm.h"
#include "analysis/gui/CustProps.h"
#include "analysis/gui/DataAnForm.h"
#include "analysis/gui/Lis200Frame.h"
#include "analysis/gui/MMSFrame.h"
#include "analysis/gui/MMSReportFrame.h"
#include "analysis/gui/ModBusFrame.h"
#include "common/FirebirdUtils.h"
#include "common/GasTree.h"
#include "common/QuorvelIni.h"
#include "common/ServerLogin.h"
#include "common/gui/GasTreeWidget.h"
#include "common/gui/ValueListEditor.h"
#include "reports/ReportOutput.h"
#include "support/ModalDriver.h"
#include "support/ProgramFolder.h"
#include "support/Screenshots.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDateTimeEdit>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTableView>
#include <QTest>

using namespace quorvel;
using namespace quorvel::analysis;
using namespace quorvel::analysis::gui;
using common::TreeItem;
using testsupport::at;

namespace {

// The analysis window on a template copy with the MMS devices; the MMS database is the same file.
class MMSWindow : public testsupport::AnalysisWindowFixture {
protected:
    void SetUp() override
    {
        prepareDatabase({"ServerDatabase"});
        // The MMS rows are added before the window exists, so they are in place for its first
        // connection.
        testsupport::fillMMSDatabase(dbFile);
        makeForm(false);
        frame = form->FrameMMS;
        // The Modbus database stays unreachable (every device is shown) and is neither reported nor repaired.
        form->FrameModBus->showConnectionError = [](const QString &) {};
        form->FrameModBus->startConnectionSettings = [] {};
    }
    void connect()
    {
        // The window is shown before connecting because a child widget counts as visible only when
        // its ancestors are, and several tests ask for isVisible().
        form->show();
        AnalysisWindowFixture::connect();
    }
    TreeItem *node(const QString &text)
    {
        // The text must match in full, so a device is named with its complete caption, such as
        // "FC1 № 600.2".
        for (TreeItem *n : form->tree().allNodes())
            if (n->text() == text)
                return n;
        return nullptr;
    }
    void select(TreeItem *n)
    {
        ASSERT_NE(n, nullptr);
        selectAndSettle(n);
    }
    // Selects the "MMS" node of a device and waits for the page refresh.
    TreeItem *selectMMS(const QString &deviceText)
    {
        select(node(deviceText));
        // The node is looked up again after the selection instead of relying on a pointer from
        // before it. A device without an "MMS" child, such as the EK270, stays selected itself and
        // the result is null.
        TreeItem *device = node(deviceText);
        TreeItem *mms = device ? device->getFirstChild() : nullptr;
        if (mms)
            select(mms);
        return mms;
    }
    QAction *act(const char *name) { return form->action(QLatin1String(name)); }
    bool tab(QWidget *page) { return frame->pgcUchet->isTabVisible(frame->pgcUchet->indexOf(page)); }
    // Shows the archives of the selected device and waits for the deferred page refresh it starts.
    void showArchive(QWidget *page)
    {
        // The page is made current first, so that the command loads the page the test is about.
        frame->pgcMMSArcs->setCurrentWidget(page);
        frame->actViewArchivesExecute();
        settle();
    }

    TFrmMMS *frame = nullptr;
};

}  // namespace

TEST_F(MMSWindow, CreationShowsTheCustomerTabAndThePeriodOfTheYear)
{
    for (int i = 0; i < frame->pgcUchet->count(); ++i)
        EXPECT_EQ(frame->pgcUchet->isTabVisible(i), frame->pgcUchet->widget(i) == frame->tsMMSCustomer) << i;
    const int year = form->FrameLis200->dtpIntVal->date().year();
    // The period starts one second after midnight on 1 January of the year shown on the LIS-200
    // page.
    EXPECT_EQ(frame->dtpMMSArcsB->dateTime(), QDateTime(QDate(year, 1, 1), QTime(0, 0, 1)));
    // The end is the moment the window was made, so the check allows two minutes for a slow run.
    EXPECT_LE(qAbs(frame->dtpMMSArcsE->dateTime().secsTo(QDateTime::currentDateTime())), 120);
    // The pages left without behaviour are not there.
    for (int i = 0; i < frame->pgcUchet->count(); ++i)
        EXPECT_TRUE(QStringList({"Потребитель", "Прибор", "Архивы"}).contains(frame->pgcUchet->tabText(i)));
}

TEST_F(MMSWindow, ProtocolNodesCommandsAndCopy)
{
    connect();
    ASSERT_TRUE(frame->MMSFamilyAvailable());
    select(node(QStringLiteral("EK270 № 700")));
    EXPECT_EQ(node(QStringLiteral("EK270 № 700"))->getFirstChild(), nullptr);
    // The device node shows its customer; its "MMS" node has none and leaves the list as it was.
    select(node(QStringLiteral("Счётчик QSonic № 500")));
    EXPECT_TRUE(frame->isVisible());
    EXPECT_EQ(frame->vleCustInfo->Values(QStringLiteral("Номер телефона")), QStringLiteral("123-45-67"));
    const QString before = QStringLiteral("прежний");
    // A marker value that the database does not hold: if selecting the "MMS" node reloaded the
    // customer list, the real phone number would replace it.
    frame->vleCustInfo->SetValues(QStringLiteral("Номер телефона"), before);
    TreeItem *mms = selectMMS(QStringLiteral("Счётчик QSonic № 500"));
    ASSERT_NE(mms, nullptr);
    EXPECT_EQ(mms->text(), QStringLiteral("MMS"));
    EXPECT_EQ(mms->imageIndex(), 13);
    // The device has been selected twice by now, and the second time must not add another "MMS"
    // child.
    EXPECT_EQ(node(QStringLiteral("Счётчик QSonic № 500"))->count(), 1);
    EXPECT_TRUE(frame->isVisible());
    EXPECT_EQ(frame->vleCustInfo->Values(QStringLiteral("Номер телефона")), before);

    // Copy commands wait for a context menu over a grid of several selectable rows.
    frame->dtpMMSArcsB->setDateTime(at(1, 0));
    frame->dtpMMSArcsE->setDateTime(at(31, 0));
    frame->pgcMMSArcs->setCurrentWidget(frame->tsMMSIntArc);
    frame->actViewArchivesExecute();
    ASSERT_EQ(frame->dbgMMSIntArc->model()->rowCount(), 5);
    // The marker shows that both copy commands leave the clipboard alone until the context menu
    // has picked a grid.
    QApplication::clipboard()->setText(QStringLiteral("прежнее"));
    frame->actEditCopyAllExecute();
    frame->actEditCopyExecute();
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("прежнее"));
    frame->dgModBusIntArcContextPopupMMS(frame->dbgMMSIntArc, false);
    EXPECT_TRUE(act("actEditColumnsTuning")->isEnabled());
    EXPECT_EQ(frame->ColumnsTuning.FieldNames.first(), QStringLiteral("NUMBERRECORD"));
    // The hint is on screen only while the copy command runs, so it cannot be looked for
    // afterwards. The timer searches the top-level widgets every 50 ms, which works because the
    // command handles events while it shows the hint.
    bool hinted = false;
    QTimer probe;
    QObject::connect(&probe, &QTimer::timeout, [&] {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *l = qobject_cast<QLabel *>(w); l && l->isVisible() && l->text() == QStringLiteral("Все скопировано в буфер"))
                hinted = true;
    });
    probe.start(50);
    frame->actEditCopyAllExecute();
    probe.stop();
    EXPECT_TRUE(hinted);
    // Five lines for five rows: neither a heading nor a trailing line break adds a sixth.
    EXPECT_EQ(QApplication::clipboard()->text().split(QLatin1Char('\n')).size(), 5);

    // A service customer: no deleting, no properties.
    TreeItem *processed = node(QStringLiteral("Обработанные"));
    select(processed);
    frame->UpdateSelectedNodeCommands();
    EXPECT_FALSE(act("actNodeDelete")->isEnabled());
    EXPECT_FALSE(act("actNodeProperties")->isEnabled());
    EXPECT_FALSE(tab(frame->tsMMSArcs));

    // An empty tree hides the pages and switches the commands off.
    form->tree().setSelected(nullptr);
    // The selection was dropped first; now the objects attached to the nodes go, then the nodes
    // themselves, so that nothing selected refers to a removed node.
    form->tree().releaseObjects();
    form->tree().clear();
    frame->UpdateSelectedNodeCommands();
    EXPECT_TRUE(frame->pgcUchet->isHidden());
    for (const char *name : {"actViewDevice", "actViewArchives", "actReportForNode", "actNodeDelete", "actNodeProperties"})
        EXPECT_FALSE(act(name)->isEnabled()) << name;
}

TEST_F(MMSWindow, ArchivePagesFollowTheModelAndThePeriod)
{
    connect();
    selectMMS(QStringLiteral("FC1 № 600.2"));
    frame->dtpMMSArcsB->setDateTime(at(1, 0));
    frame->dtpMMSArcsE->setDateTime(at(31, 0));
    showArchive(frame->tsMMSIntArc);
    EXPECT_EQ(frame->pgcUchet->currentWidget(), frame->tsMMSArcs);
    // An FC1 has an interval table of its own, while the QSonic further down uses mtMMSIntArc. The
    // grid switches its model with the device.
    EXPECT_EQ(frame->dbgMMSIntArc->model(), &session.ArchiveViews.MMS_DM.mtFC1IntArc);
    EXPECT_EQ(frame->dbgMMSIntArc->model()->rowCount(), 2);
    // Tab captions are read by page and not by position, as they change with the device model.
    auto caption = [&](QWidget *page) { return frame->pgcMMSArcs->tabText(frame->pgcMMSArcs->indexOf(page)); };
    EXPECT_EQ(caption(frame->tsMMSEventArc), QStringLiteral("Архив изменений"));
    EXPECT_EQ(caption(frame->tsMMSErrorArc), QStringLiteral("Архив событий"));
    EXPECT_EQ(caption(frame->tsMMSParamArc), QStringLiteral("Метрологический архив"));
    showArchive(frame->tsMMSGasParams);
    EXPECT_EQ(frame->dbgMMSGasParams->model()->rowCount(), 1);
    // The page of an FC1 device for a look at it.
    showArchive(frame->tsMMSIntArc);
    form->resize(1200, 760);
    QTest::qWait(100);
    EXPECT_TRUE(testsupport::saveGrab(*form, QStringLiteral("quorvel-mms-fc1-archives.png")));

    // A QSonic: no monthly and gas pages, the error page is read like the others.
    selectMMS(QStringLiteral("Счётчик QSonic № 500"));
    showArchive(frame->tsMMSErrorArc);
    EXPECT_EQ(caption(frame->tsMMSErrorArc), QStringLiteral("Архив ошибок"));
    EXPECT_EQ(frame->dbgMMSErrorArc->model()->rowCount(), 1);
    // Each grid sits directly on its page, so its parent widget is the page to show. Having no
    // model means that nothing was read, which differs from an empty table.
    for (QTableView *grid : {frame->dbgMMSMonthlyArc, frame->dbgMMSGasParams}) {
        showArchive(grid->parentWidget());
        EXPECT_EQ(grid->model(), nullptr);
    }

    // Sort marks order the rows.
    showArchive(frame->tsMMSIntArc);
    auto *table = &session.ArchiveViews.MMS_DM.mtMMSIntArc;
    // The last argument tells whether earlier marks are kept. The first call sorts by TIMERECORD
    // ascending, the same call again turns it to descending, and the third adds NUMBERRECORD as a
    // second key.
    frame->MarkGridColumn(frame->dbgMMSIntArc, table->FieldIndex(QStringLiteral("TIMERECORD")), false);
    frame->MarkGridColumn(frame->dbgMMSIntArc, table->FieldIndex(QStringLiteral("TIMERECORD")), false);
    frame->MarkGridColumn(frame->dbgMMSIntArc, table->FieldIndex(QStringLiteral("NUMBERRECORD")), true);
    EXPECT_EQ(table->IndexFieldNames(), QStringLiteral("TIMERECORD DESC;NUMBERRECORD ASC;"));
    // With the time descending, the newest record comes first.
    EXPECT_EQ(table->Value(0, QStringLiteral("TIMERECORD")).toDateTime(), at(1, 14, 30));

    // Changing only the end reloads nothing until the next page change.
    QSignalSpy refreshed(frame, &TFrmMMS::gridRefreshed);
    frame->dtpMMSArcsE->setDateTime(at(1, 11));
    // Long enough for a deferred refresh to show up if the change of the end had started one.
    QTest::qWait(300);
    EXPECT_EQ(refreshed.count(), 0);
    frame->pgcMMSArcs->setCurrentWidget(frame->tsMMSDailyArc);
    ASSERT_EQ(refreshed.count(), 1);
    frame->pgcMMSArcs->setCurrentWidget(frame->tsMMSIntArc);
    // The new end of 11:00 on the 1st now applies: two of the five rows remain, although the
    // interval page had been loaded before the change.
    EXPECT_EQ(table->RecordCount(), 2);

    // A grid whose tab is hidden is passed over without a message.
    frame->pgcMMSArcs->setTabVisible(frame->pgcMMSArcs->indexOf(frame->tsMMSEventArc), false);
    refreshed.clear();
    frame->RefreshGrid(frame->dbgMMSEventArc, QStringLiteral("Архив событий: чтение..."), at(31, 0), at(1, 0));
    EXPECT_EQ(refreshed.count(), 0);

    // A reversed period from the start picker, the device node selected: the box, then the day from 10:00.
    select(node(QStringLiteral("Счётчик QSonic № 500")));
    testsupport::ModalDriver driver;
    driver.then(driver.message());
    frame->dtpMMSArcsE->setDateTime(at(11, 0));
    // The start picker gets the focus before its date changes, as it would when a user edits it.
    frame->dtpMMSArcsB->setFocus();
    frame->dtpMMSArcsB->setDateTime(at(12, 0));
    settle();
    ASSERT_EQ(driver.boxes.size(), 1);
    EXPECT_EQ(driver.boxes.first(), QStringLiteral("Ошибка ввода даты|Начальная дата периода должна быть меньше конечной."));
    // The period becomes one gas day from the date just entered: 12 March 10:00 up to the last
    // millisecond before 10:00 on 13 March.
    EXPECT_EQ(frame->dtpMMSArcsB->dateTime(), at(12, 10));
    EXPECT_EQ(frame->dtpMMSArcsE->dateTime(), QDateTime(QDate(2024, 3, 13), QTime(9, 59, 59, 999)));
}

TEST_F(MMSWindow, ArchivePagesMarkTheWindowsLoadedPages)
{
    connect();
    selectMMS(QStringLiteral("FC1 № 600.2"));
    frame->dtpMMSArcsB->setDateTime(at(1, 0));
    frame->dtpMMSArcsE->setDateTime(at(31, 0));
    // Lists the positions of the flags that are set, so that a comparison also catches a flag set
    // by mistake.
    auto marked = [] {
        QList<int> on;
        for (int i = 0; i < 10; ++i)
            if (ArchivePagesLoaded()[size_t(i)])
                on << i;
        return on;
    };
    // Several pages share a flag: the event and error pages use 3, and the parameter, gas and
    // monthly pages use 4.
    const std::pair<QWidget *, int> pages[] = {{frame->tsMMSIntArc, 0},   {frame->tsMMSDailyArc, 6},
                                               {frame->tsMMSEventArc, 3}, {frame->tsMMSErrorArc, 3},
                                               {frame->tsMMSParamArc, 4}, {frame->tsMMSGasParams, 4},
                                               {frame->tsMMSMonthlyArc, 4}};
    for (const auto &[page, mark] : pages) {
        // The flags live outside the window's frame, so they are cleared before each page;
        // otherwise the mark of the previous page would still be there.
        ArchivePagesLoaded().fill(false);
        showArchive(page);
        EXPECT_EQ(marked(), QList<int>{mark}) << frame->pgcMMSArcs->tabText(frame->pgcMMSArcs->indexOf(page)).toStdString();
    }

    // Another node clears the marks of the MMS pages and leaves the others; a QSonic has no monthly archive.
    for (int i : {0, 3, 4, 5})
        ArchivePagesLoaded()[size_t(i)] = true;
    // Flags 0, 3 and 4 belong to MMS pages and are cleared by the new selection, while 5 does not
    // and stays. Showing the monthly page leaves 4 unset because there is nothing to load; the
    // daily page then adds 6.
    selectMMS(QStringLiteral("Счётчик QSonic № 500"));
    showArchive(frame->tsMMSMonthlyArc);
    EXPECT_EQ(marked(), QList<int>{5});
    showArchive(frame->tsMMSDailyArc);
    EXPECT_EQ(marked(), (QList<int>{5, 6}));
}

TEST_F(MMSWindow, DoubleClickEditsTheCustomerOrTheDevice)
{
    connect();
    // The dialogs are local objects with the window as parent. They are destroyed at the end of
    // the test, before the window, and detach themselves from it.
    TfrmCustomerProps custProps(form.get());
    custProps.Tree = &form->tree();
    custProps.Database = &session.IBDatabase1;
    TChangeDevForm devForm(form.get());
    devForm.Tree = &form->tree();
    devForm.Database = &session.IBDatabase1;
    devForm.FormCreate();
    // The frame keeps plain pointers to the local dialogs, so they are valid for the length of
    // this test.
    frame->frmCustomerProps = &custProps;
    frame->ChangeDevForm = &devForm;
    // The click goes to the viewport because that is the part of an item view that receives mouse
    // events.
    auto doubleClick = [](common::TValueListEditor *list) { QTest::mouseDClick(list->viewport(), Qt::LeftButton); };

    // The device node's customer: the dialog shows it; a new name is stored and the customer node is selected.
    select(node(QStringLiteral("Счётчик QSonic № 500")));
    ASSERT_EQ(frame->pgcUchet->currentWidget(), frame->tsMMSCustomer);
    testsupport::ModalDriver driver;
    QString shown;
    // This runs inside the dialog's modal loop while the double click below is still waiting. The
    // phone is kept in a variable so that it can be checked after the dialog has closed.
    driver.then([&](QWidget *w) {
        ASSERT_EQ(w, &custProps);
        shown = custProps.vleCustProps->Values(CustRow::Phone);
        custProps.vleCustProps->SetValues(CustRow::Name, QStringLiteral("Газпотребитель-2"));
        custProps.btnOK->click();
    });
    doubleClick(frame->vleCustInfo);
    EXPECT_EQ(shown, QStringLiteral("123-45-67"));
    // Read from the database and not from the list, to show that the name was stored.
    EXPECT_EQ(common::GetQueryAloneFieldValue(session.IBDatabase1, QStringLiteral("SELECT NAME FROM CUST WHERE CUSTNUM = 10"),
                                              {}, QVariant())
                  .toString(),
              QStringLiteral("Газпотребитель-2"));
    ASSERT_NE(node(QStringLiteral("Газпотребитель-2")), nullptr);
    EXPECT_EQ(form->tree().selected(), node(QStringLiteral("Газпотребитель-2")));

    // "Прибор" of the "MMS" node: the device dialog for the device above it.
    selectMMS(QStringLiteral("Счётчик QSonic № 500"));
    // The command has to bring up the device page first, since the double click goes to the list
    // on it.
    frame->actViewDeviceExecute();
    ASSERT_EQ(frame->pgcUchet->currentWidget(), frame->tsMMSDevice);
    QString title;
    driver.then([&](QWidget *w) {
        ASSERT_EQ(w, &devForm);
        title = devForm.windowTitle();
        // Cancelling closes the dialog without storing anything; the title and the device number
        // are what matter here.
        devForm.BCancel->click();
    });
    doubleClick(frame->vleComplexInfo);
    EXPECT_EQ(title, QStringLiteral("Свойства прибора - Счётчик QSonic № 500"));
    EXPECT_EQ(devForm.DevNum, 500);
    EXPECT_TRUE(driver.boxes.isEmpty()) << driver.boxes.join(QLatin1Char('\n')).toStdString();
}

TEST_F(MMSWindow, UnreachableMMSDatabaseLeavesTheFamilyOff)
{
    testsupport::ModalDriver driver;
    driver.then(driver.message());
    // The path is changed after the window was made but before connect(), which is when the MMS
    // database gets opened.
    common::Quorvel_INIWrite(QStringLiteral("DatabaseConnection"), QStringLiteral("ServerDatabase"),
                             app.dir.filePath(QStringLiteral("missing.fdb")));
    int started = 0;
    // Counts the calls where the window would otherwise start the connection settings.
    frame->startConnectionSettings = [&] { ++started; };
    connect();
    ASSERT_EQ(driver.boxes.size(), 1);
    EXPECT_TRUE(driver.boxes.first().endsWith(
        QStringLiteral("|Не удается подключиться к БД MMS. Возможно неверно указан путь к БД MMS.")));
    EXPECT_EQ(started, 1);
    EXPECT_FALSE(frame->MMSFamilyAvailable());
    // The failure stays confined to the MMS family: the main connection is up, and the device can
    // be selected but gets no "MMS" child.
    EXPECT_TRUE(session.IBDatabase1.connected());
    select(node(QStringLiteral("Счётчик QSonic № 500")));
    EXPECT_EQ(node(QStringLiteral("Счётчик QSonic № 500"))->getFirstChild(), nullptr);
    // Asked relative to the frame, so the result does not depend on whether the frame itself is on
    // screen.
    EXPECT_TRUE(frame->lblLNoData->isVisibleTo(frame));
}

TEST_F(MMSWindow, ReportDialogPeriodKindsAndPreview)
{
    connect();
    selectMMS(QStringLiteral("EK270 № 700"));
    // A fixed day makes the expected periods independent of the real date. The host's lambdas
    // refer to this variable and to the output, so both are declared before the panel that calls
    // them.
    QDate today(2024, 5, 15);
    reports::HeadlessReportOutput output(app.dir.path());
    // Starts from the window's real host and replaces what the test must control: the time, the
    // output, the progress display and the device.
    TMMSReportHost host = AnalysisMMSReportHost(*form);
    host.now = [&] { return QDateTime(today, QTime(12, 0)); };
    host.output = [&] { return static_cast<reports::ReportOutput *>(&output); };
    host.progress = [] { return static_cast<TReportProgress *>(nullptr); };
    host.selectedDevice = [&]() -> common::TGasDevice * {
        TreeItem *n = form->tree().selected();
        return n ? common::GasDevice(n) : nullptr;
    };
    TfrMMSReport panel(host);

    // A device without hourly rows: three years back to today.
    select(node(QStringLiteral("EK270 № 700")));
    panel.FrameShow();
    // The start is not 15 May 2021 but the last day of 2020, the eve of 1 January of the year
    // three years back.
    EXPECT_EQ(panel.dtpReportStart->date(), QDate(2020, 12, 31));
    EXPECT_EQ(panel.dtpReportStop->date(), today);
    // A start moved past the end lands 10 hours before it.
    panel.dtpReportStart->setDateTime(panel.dtpReportStop->dateTime().addDays(3));
    // 36000 seconds are the ten hours named above.
    EXPECT_EQ(panel.dtpReportStart->dateTime(), panel.dtpReportStop->dateTime().addSecs(-36000));
    panel.PeriodChosen(3);
    // Item 3 takes the quarter holding the host's current day, so 15 May gives April to June.
    EXPECT_EQ(panel.dtpReportStart->date(), QDate(2024, 4, 1));
    EXPECT_EQ(panel.dtpReportStop->date(), QDate(2024, 6, 30));

    // "Подготовить" waits for a kind; the remarks follow it.
    select(node(QStringLiteral("Счётчик QSonic № 500")));
    panel.FrameShow();
    // This device has hourly rows, so the period begins with its data and not three years back.
    EXPECT_EQ(panel.dtpReportStart->date(), QDate(2024, 3, 1));
    EXPECT_FALSE(panel.btnPrepareReport->isEnabled());
    const char *const remarks[] = {
        "Суточные данные о потреблении газа с детализацией по часам c учётом границ газового дня. Отчёт формируется "
        "из интервального архива прибора.",
        "Месячные данные о потреблении газа с детализацией по суткам c учётом границ газового дня. Отчёт формируется "
        "по суточному архиву."};
    // Row 0 comes last so that the report by hours is the one left selected for the build below.
    for (int i : {1, 0}) {
        panel.lvReportType->setCurrentRow(i);
        EXPECT_TRUE(panel.btnPrepareReport->isEnabled());
        EXPECT_EQ(panel.lblReportRemark->text(), QString::fromUtf8(remarks[i]));
    }
    panel.dtpReportStart->setDate(QDate(2024, 3, 1));
    panel.dtpReportStop->setDate(QDate(2024, 3, 1));
    panel.btnPrepareReportClick();
    EXPECT_TRUE(QFile::exists(output.lastPreviewFile()));
    // Equal start and stop dates still cover a whole gas day. The table gets a row for each of the
    // 24 hours, although the interval archive of this device holds only five records.
    EXPECT_EQ(session.ArchiveViews.MMS_DM.cds_MMSIntervalRep.RecordCount(), 24);
}
