/*
 * Drives the analysis window and its Lis200 frame as a user would, on a copy of the template
 * database. The fixture writes its rows first; a test then opens the window, connects, selects a
 * tree node and looks at pages, commands, grids and datasets. A timer delays the refresh of a
 * page, so tests settle or wait for pageRefreshed before they look at the result. A second fixture
 * adds hourly consumption and starts on the hours of one day. Later tests measure what charts and
 * cells draw.
 */
#include <gtest/gtest.h>

#include "AnalysisWindowFixture.h"
#include "analysis/Lis200DataModule.h"
#include "comm/Clock.h"
#include "analysis/gui/ArcFilterForm.h"
#include "analysis/gui/DataAnForm.h"
#include "analysis/gui/Lis200Frame.h"
#include "common/ConnectParams.h"
#include "common/DeviceHelpers.h"
#include "common/GasTree.h"
#include "common/gui/ValueListEditor.h"
#include "common/FirebirdUtils.h"
#include "common/QuorvelIni.h"
#include "common/Win1251.h"
#include "common/ServerLogin.h"
#include "common/gui/GasTreeWidget.h"
#include "common/gui/RadioGroup.h"
#include "support/ModalDriver.h"
#include "support/ProgramFolder.h"
#include "support/TemplateDatabase.h"
#include "support/Readability.h"
#include "support/RussianInterface.h"
#include "support/Screenshots.h"

#include <QAction>
#include <QBarSet>
#include <QCategoryAxis>
#include <QChartView>
#include <QCheckBox>
#include <QClipboard>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QTreeWidget>
#include <QDateTimeEdit>
#include <QGraphicsPathItem>
#include <QGraphicsTextItem>
#include <QAbstractBarSeries>
#include <QRadioButton>
#include <QLineSeries>
#include <QSplitter>
#include <QValueAxis>
#include <QMenu>
#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QTimer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTableView>
#include <QTest>

using namespace quorvel;
using namespace quorvel::analysis;
using namespace quorvel::analysis::gui;
using common::TreeItem;

namespace {

// The analysis window on a template copy with a customer and an EK280, connected.
class Lis200FrameWindow : public testsupport::AnalysisWindowFixture {
protected:
    // Fills the database through a connection of its own and closes it before a test opens the
    // window. The UPDATE loop has to follow the inserts, because it changes device rows that they
    // create.
    void SetUp() override
    {
        // The MMS database follows the server path; the Modbus database is the same file.
        prepareDatabase({"ServerDatabase", "ModBusDatabase"});
        common::FirebirdDatabase db;
        ASSERT_TRUE(common::OpenInterbaseDatabase(db, dbFile, QStringLiteral("SYSDBA"), QStringLiteral("masterkey")));
        // The EK280R 44556677 is given the channel numbers 1 to 4, and its actual value 5 is
        // stored under channel 1. DevicePagesAndCommandsPerType relies on these being wrong. The
        // audit row carries lock 8, which the grids show as the calibration lock.
        for (const char *sql :
             {"INSERT INTO CUST (CUSTNUM, NAME, KIND) VALUES (10, 'Газпотребитель', 'customer')",
              "INSERT INTO DEVICES (DEVNUM, FLOWNUM, TYPE, CUSTNUM) VALUES (12345678, 1, 'EK280', 10)",
              "INSERT INTO CUST (CUSTNUM, NAME, KIND) VALUES (11, 'Котельная', 'ek')",
              "INSERT INTO DEVICES (DEVNUM, FLOWNUM, TYPE, CUSTNUM) VALUES (22334455, 1, 'TC220', 11)",
              "INSERT INTO DEVICES (DEVNUM, FLOWNUM, TYPE, CUSTNUM) VALUES (33445566, 1, 'TC-90', 11)",
              "INSERT INTO DEVICES (DEVNUM, FLOWNUM, TYPE, CUSTNUM, VCHNUM, NCHNUM, PCHNUM, TCHNUM) VALUES "
              "(44556677, 1, 'EK280R', 11, 1, 2, 3, 4)",
              "INSERT INTO ACTVALUES (CHANNUM, FLOWNUM, ACTDATE, COMMON) VALUES (1, 1, '01.03.2024 00:00:00', 5)",
              "INSERT INTO AUDIT (DEVNUM, DEVDATE, GLNUM, ARCNUM, ADDR, OLDVAL, NEWVAL, \"LOCK\") VALUES "
              "(12345678, '02.03.2024 11:00:00', 2, 2, '0010:0311', '1', '2', 8)"})
            common::ExecIBQueryInTransaction(db, QString::fromUtf8(sql));
        // The EK280 and the TC devices carry correct channel numbers.
        for (qint64 dev : {12345678LL, 22334455LL, 33445566LL})
            common::ExecIBQueryInTransaction(
                db, QStringLiteral("UPDATE DEVICES SET VCHNUM = :v, NCHNUM = :n, PCHNUM = :p, TCHNUM = :t WHERE DEVNUM = :d"),
                QVariantList{common::CalcCorrectChanNum(dev, QLatin1Char('W')), common::CalcCorrectChanNum(dev, QLatin1Char('N')),
                             common::CalcCorrectChanNum(dev, QLatin1Char('P')), common::CalcCorrectChanNum(dev, QLatin1Char('T')),
                             dev});
        db.close();
    }
    // Selects the node whose text holds `text` and lets the window and the frame settle.
    void select(const QString &text)
    {
        // A failed ASSERT leaves this helper but not the calling test, so the test goes on with
        // the selection it had before.
        TreeItem *n = node(text);
        ASSERT_NE(n, nullptr) << text.toStdString();
        selectAndSettle(n);
    }
    // Asks about the tab and not the page widget: a page that lies behind another one is not
    // visible as a widget, although its tab can be chosen. The same holds for archive below.
    bool tab(QWidget *page) { return frame->pgcUchet->isTabVisible(frame->pgcUchet->indexOf(page)); }
    bool archive(QWidget *page) { return frame->pgcArchives->isTabVisible(frame->pgcArchives->indexOf(page)); }
    // Sets frame, which is null before the first call. A further call builds the window again and
    // takes the frame from the new form, so widget pointers from before must not be used after it.
    void open()
    {
        makeForm(false);
        frame = form->FrameLis200;
    }
    // Returns the first node whose text contains the given text, or null. Device numbers and
    // customer names work as keys because the fixture gives each node a different one.
    TreeItem *node(const QString &text)
    {
        for (TreeItem *n : form->tree().allNodes())
            if (n->text().contains(text))
                return n;
        return nullptr;
    }
    QAction *act(const char *name) { return form->action(QLatin1String(name)); }
    // Shows the tab directly, whatever the selected node allows, so that a test can turn to its
    // page.
    void showTab(QWidget *page) { frame->pgcUchet->setTabVisible(frame->pgcUchet->indexOf(page), true); }

    TFrmLis200 *frame = nullptr;
};

}  // namespace

TEST_F(Lis200FrameWindow, ConstructionPagesYearsAndBottomPanel)
{
    for (const char *height : {"0", "-3"}) {
        // The height has to be in the settings before open, which builds the frame that takes it
        // over. Both 0 and -3 must come out as 1, the height of a closed panel.
        common::Quorvel_INIWrite(QStringLiteral("Interface"), QStringLiteral("IntBottomPanelHeight"),
                                 QLatin1String(height));
        open();
        EXPECT_EQ(frame->IntBottomPanelHeight, 1) << height;
    }
    const int year = QDate::currentDate().year();
    // The eight buttons end with the current year: in 2024 they would read 2017 to 2024.
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(frame->abYearsArrayButton[i]->text(), QString::number(year - 7 + i));
    // No node is selected yet, so the customer tab alone may be shown; the loop compares each tab
    // with that one page.
    for (int i = 0; i < frame->pgcUchet->count(); ++i)
        EXPECT_EQ(frame->pgcUchet->isTabVisible(i), frame->pgcUchet->widget(i) == frame->tsCustomer) << i;
    EXPECT_EQ(frame->pgcUchet->currentWidget(), frame->tsCustomer);
    EXPECT_EQ(frame->pgcDevice->currentWidget(), frame->tsCorrector);
    EXPECT_EQ(frame->pgcArchives->currentWidget(), frame->tsMonth1);
    EXPECT_EQ(frame->pgcErrors->currentWidget(), frame->tsAlarmJournalLIS200);
    EXPECT_EQ(frame->bgIntType->currentIndex(), 1);
    EXPECT_EQ(frame->FCurIntType, 1);
    EXPECT_TRUE(frame->mmoLogMemo->toPlainText().startsWith(QStringLiteral("LogMemo")));
    EXPECT_EQ(frame->dbgAudit->model(), &frame->DM->mtIzmen);
    // The raw lock code stays in the dataset and is only hidden in the grid, because the readable
    // LockName stands beside it.
    EXPECT_TRUE(frame->dbgAudit->isColumnHidden(frame->DM->mtIzmen.FieldIndex(QStringLiteral("LOCK"))));
}

TEST_F(Lis200FrameWindow, BurstOfChangesGivesOneRefresh)
{
    open();
    connect();
    form->show();
    // The spy is in place before the selection, so a refresh caused by the selection is counted
    // too. Selection and five restarts together must give one signal, since a restart puts the
    // refresh off instead of adding another.
    QSignalSpy refreshed(frame, &TFrmLis200::pageRefreshed);
    form->tree().setSelected(node(QStringLiteral("Газпотребитель")));
    for (int i = 0; i < 5; ++i)
        frame->RestartPcUchetChangeTimer();
    ASSERT_TRUE(refreshed.wait(20000));
    // wait returns at the first signal. Settling afterwards gives a second one time to arrive;
    // without it the count of 1 would prove little.
    settle();
    EXPECT_EQ(refreshed.count(), 1);
    EXPECT_EQ(frame->ActiveTab, frame->tsCustomer);
    EXPECT_EQ(form->tree().changeDelay(), 200);
    EXPECT_FALSE(act("actReportGridExport")->isEnabled());
    EXPECT_FALSE(act("actToolbarsGraphic")->isEnabled());

    // Counter pages export their grid; the journal of a node that is no device stays unfilled.
    showTab(frame->tsMoncount);
    showTab(frame->tsJournal);
    frame->pgcUchet->setCurrentWidget(frame->tsMoncount);
    ASSERT_TRUE(refreshed.wait(20000));
    EXPECT_TRUE(act("actReportGridExport")->isEnabled());
    EXPECT_TRUE(act("actToolbarsGraphic")->isEnabled());
    EXPECT_FALSE(act("actToolbarsAlarms")->isEnabled());
    frame->pgcUchet->setCurrentWidget(frame->tsJournal);
    ASSERT_TRUE(refreshed.wait(20000));
    EXPECT_EQ(frame->dbgGasFeature->model(), nullptr);

    // With the right panel disabled only the served page changes.
    form->RightPanel->setEnabled(false);
    // Earlier signals are dropped, so the count of 0 speaks for this restart alone. The journal is
    // still in front, yet ActiveTab must go back to the customer page without a signal.
    refreshed.clear();
    frame->RestartPcUchetChangeTimer();
    settle();
    EXPECT_EQ(refreshed.count(), 0);
    EXPECT_EQ(frame->ActiveTab, frame->tsCustomer);
    EXPECT_EQ(form->tree().changeDelay(), 200);
    EXPECT_FALSE(frame->tmrPcUchetChange->isActive());
}

TEST_F(Lis200FrameWindow, ContextMenuPreparesCopyAndColumnCommands)
{
    open();
    connect();
    // No node is selected and no period has been read at this point, so there is nothing to copy
    // or tune and the commands must be off.
    frame->PopupUchetMenuAtCursor(frame->dbgInterval, false);
    for (const char *n : {"actEditColumnsTuning", "actEditCopy", "actEditCopyAll", "actEditSelectAll", "actEditCopyCaption"})
        EXPECT_FALSE(act(n)->isEnabled()) << n;

    frame->DM->SetSelectedDeviceType(QStringLiteral("EK280"));
    frame->DM->OpenIzmen(12345678, QDateTime(QDate(2024, 1, 1), QTime()), QDateTime(QDate(2025, 1, 1), QTime()));
    // ActiveTab is set by hand because the test does not wait for the timer that would bring it in
    // line with the page in front.
    frame->ActiveTab = frame->tsArchives;
    showTab(frame->tsArchives);
    frame->pgcUchet->setCurrentWidget(frame->tsArchives);
    frame->PopupUchetMenuAtCursor(frame->dbgAudit, false);
    for (const char *n : {"actEditColumnsTuning", "actEditCopy", "actEditCopyAll"})
        EXPECT_TRUE(act(n)->isEnabled()) << n;
    EXPECT_EQ(frame->ActivePopupGrid, frame->dbgAudit);
    // The lists in ColumnsTuning run in parallel: an index found in FieldNames also holds for
    // Checked and DisplayNames. It is checked against -1 before it is used, as LOCK could be
    // missing from the list.
    const int lock = frame->ColumnsTuning.FieldNames.indexOf(QStringLiteral("LOCK"));
    ASSERT_GE(lock, 0);
    EXPECT_FALSE(frame->ColumnsTuning.Checked[lock]);
    EXPECT_EQ(frame->ColumnsTuning.DisplayNames[frame->ColumnsTuning.FieldNames.indexOf(QStringLiteral("LockName"))],
              QStringLiteral("Статус замка"));
    EXPECT_EQ(frame->DM->mtIzmen.Value(0, QStringLiteral("LockName")).toString(), QStringLiteral("Калибровочный замок"));

    // A screenshot of the archive page for a look at it.
    form->resize(1200, 760);
    form->show();
    frame->show();
    frame->pgcArchives->setCurrentWidget(frame->tsAudit);
    // Lets the event loop lay out and paint the page before the picture is taken.
    QTest::qWait(100);
    EXPECT_TRUE(testsupport::saveGrab(*form, QStringLiteral("quorvel-lis200-archives.png")));
}

TEST_F(Lis200FrameWindow, EmptyTreeDisablesTheNodeCommands)
{
    open();
    form->show();
    // connect is left out, so the tree has no nodes and no selection can trigger the update; it is
    // called directly. The search command is the exception that stays enabled.
    frame->UpdateSelectedNodeCommands();
    EXPECT_TRUE(frame->pgcUchet->isHidden());
    for (const char *n : {"actReportForNode", "actViewConsumption", "actTreeFoldAll", "actTransportExport",
                          "actNodeCreateVirt", "actNodeClear"})
        EXPECT_FALSE(act(n)->isEnabled()) << n;
    EXPECT_TRUE(act("actNodeFind")->isEnabled());
}

TEST_F(Lis200FrameWindow, DevicePagesAndCommandsPerType)
{
    open();
    connect();
    form->show();
    testsupport::ModalDriver modals;
    // A message box runs an event loop of its own and would hold the test. The fallback takes care
    // of boxes that no step expects.
    modals.setFallback(modals.message());

    select(QStringLiteral("12345678"));
    TreeItem *ek280 = node(QStringLiteral("12345678"));
    // Children are asserted first because the next line uses the first child without a check.
    ASSERT_TRUE(ek280->hasChildren());
    EXPECT_EQ(ek280->getFirstChild()->text(), QStringLiteral("Lis200"));
    EXPECT_EQ(form->CurrentActiveMode(), common::TActiveMode::amLIS200);
    for (QWidget *p : {frame->tsDevice, frame->tsInterval, frame->tsArchives, frame->tsMoncount})
        EXPECT_TRUE(tab(p)) << p->objectName().toStdString();
    EXPECT_FALSE(tab(frame->tsVirtDevice));
    for (QWidget *p : {frame->ts290, frame->ts280, frame->tsDailyArchiv})
        EXPECT_TRUE(archive(p)) << p->objectName().toStdString();
    EXPECT_FALSE(archive(frame->tsIntervalEK270));
    EXPECT_TRUE(act("actNodeSubordinateToNew")->isEnabled());
    EXPECT_TRUE(act("actViewConsumption")->isEnabled());
    EXPECT_EQ(frame->pgcUchet->currentWidget(), frame->tsDevice);
    EXPECT_EQ(frame->vleDevInfo->Values(QStringLiteral("Тип")), QStringLiteral("EK280"));
    // The device row was inserted without this date, and the entry must then be empty instead of
    // showing some zero date.
    EXPECT_EQ(frame->vleDevInfo->Values(QStringLiteral("Дата поверки")), QString());
    EXPECT_EQ(frame->vleDevInfo->Values(QStringLiteral("Файл инициализации")), common::QuorvelIniFile());
    frame->pgcUchet->setCurrentWidget(frame->tsCustomer);
    settle();
    EXPECT_EQ(frame->vleCustInfo->Values(QStringLiteral("Название организации")), QStringLiteral("Газпотребитель"));

    // The consumption page carries over to the next device where it exists.
    frame->pgcUchet->setCurrentWidget(frame->tsInterval);
    // The change to the consumption page has to be finished before the next node is selected,
    // since the page already served is the one that carries over.
    settle();
    select(QStringLiteral("22334455"));
    EXPECT_EQ(frame->pgcUchet->currentWidget(), frame->tsInterval);
    for (QWidget *p : {frame->tsMoncount, frame->tsJournal})
        EXPECT_FALSE(tab(p)) << p->objectName().toStdString();
    for (QWidget *p : {frame->tsMonth1, frame->tsMonth2, frame->tsAudit, frame->ts290})
        EXPECT_FALSE(archive(p)) << p->objectName().toStdString();
    EXPECT_FALSE(frame->pgcErrors->isTabVisible(frame->pgcErrors->indexOf(frame->tsAlarmTimersLIS200)));
    EXPECT_FALSE(act("actViewMonthCounters")->isEnabled());

    // The TC-90 has no consumption page, so the page carried over from the TC220 cannot stay, and
    // the command that leads to it must be off as well.
    select(QStringLiteral("33445566"));
    EXPECT_FALSE(tab(frame->tsInterval));
    EXPECT_FALSE(act("actViewConsumption")->isEnabled());

    // An EK280R with wrong channel numbers: the row is repaired and its actual values follow.
    select(QStringLiteral("44556677"));
    // The expected number is computed from the device number and a letter, as the fixture does for
    // the other devices. Three places must agree on it: the device object in the tree, the DEVICES
    // row, and ACTVALUES, where the value 5 stored under channel 1 is now found under w.
    const qint64 w = common::CalcCorrectChanNum(44556677, QLatin1Char('W'));
    common::TGasDevice *ek280r = SelectedDevice(form->tree());
    ASSERT_NE(ek280r, nullptr);
    EXPECT_EQ(ek280r->VChNum, w);
    EXPECT_EQ(common::GetQueryAloneFieldValue(session.IBDatabase1,
                                              QStringLiteral("SELECT VCHNUM FROM DEVICES WHERE DEVNUM = 44556677"), {}, 0)
                  .toLongLong(),
              w);
    EXPECT_EQ(common::GetQueryAloneFieldValue(session.IBDatabase1,
                                              QStringLiteral("SELECT COMMON FROM ACTVALUES WHERE CHANNUM = :c"), w, 0)
                  .toInt(),
              5);

    // A consumer shows its own page only.
    select(QStringLiteral("Котельная"));
    EXPECT_TRUE(tab(frame->tsCustomer));
    EXPECT_FALSE(tab(frame->tsDevice));
    EXPECT_FALSE(act("actViewDevice")->isEnabled());
    EXPECT_EQ(frame->vleCustInfo->Values(QStringLiteral("Название организации")), QStringLiteral("Котельная"));

    // A look at the corrector page of the EK280.
    select(QStringLiteral("12345678"));
    frame->pgcUchet->setCurrentWidget(frame->tsDevice);
    frame->pgcDevice->setCurrentWidget(frame->tsCorrector);
    form->resize(1200, 760);
    QTest::qWait(200);
    EXPECT_TRUE(testsupport::saveGrab(*form, QStringLiteral("quorvel-lis200-corrector.png")));
}

TEST_F(Lis200FrameWindow, ShortDeviceNumberIsNotRepaired)
{
    open();
    connect();
    // The device has four digits, and channel numbers are derived only from five digits or more.
    // Its number 7 must stay as it is, and the log must say why.
    common::TGasDevice device(nullptr, nullptr);
    device.DevNum = 1234;
    device.VChNum = 7;
    frame->UpdateDeviceChannelNumbers(device);
    EXPECT_EQ(device.VChNum, 7);
    EXPECT_TRUE(frame->mmoLogMemo->toPlainText().contains(QStringLiteral("короче пяти цифр")));
}

TEST_F(Lis200FrameWindow, CopyCommandsFillTheClipboard)
{
    comm::ScaledClock fast(20);
    open();
    connect();
    form->show();
    frame->clock = &fast;
    frame->DM->OpenIzmen(12345678, QDateTime(QDate(2024, 1, 1), QTime()), QDateTime(QDate(2025, 1, 1), QTime()));
    // The copy commands act on ActivePopupGrid. The context menu sets it in normal use; here the
    // test sets it in place of opening the menu.
    frame->ActivePopupGrid = frame->dbgAudit;
    QClipboard *clip = QGuiApplication::clipboard();

    frame->dbgAudit->selectRow(0);
    act("actEditCopy")->trigger();
    EXPECT_TRUE(clip->text().contains(QStringLiteral("Калибровочный замок")));
    // The clipboard is emptied so that the next text can come only from the command that copies
    // the whole grid. That command must also leave no selection behind.
    clip->clear();
    act("actEditCopyAll")->trigger();
    EXPECT_TRUE(clip->text().contains(QStringLiteral("0010:0311")));
    EXPECT_FALSE(frame->dbgAudit->selectionModel()->hasSelection());

    // The caption is copied only from the focused tree.
    clip->setText(QStringLiteral("прежнее"));
    // The clipboard holds a known text by now. With the focus on a grid the caption command must
    // leave it alone; once the tree has the focus, the same command replaces it.
    frame->dbgAudit->setFocus();
    act("actEditCopyCaption")->trigger();
    EXPECT_EQ(clip->text(), QStringLiteral("прежнее"));
    select(QStringLiteral("12345678"));
    form->tvTreeViewHeader->setFocus();
    act("actEditCopyCaption")->trigger();
    EXPECT_EQ(clip->text(), form->tree().selected()->text());
}

TEST_F(Lis200FrameWindow, ViewCommandsSwitchPagesOnce)
{
    open();
    connect();
    form->show();
    select(QStringLiteral("12345678"));
    // The spy is created after the selection has settled, so the signal awaited below belongs to
    // the archives command.
    QSignalSpy refreshed(frame, &TFrmLis200::pageRefreshed);
    act("actViewArchives")->trigger();
    EXPECT_EQ(frame->pgcUchet->currentWidget(), frame->tsArchives);
    EXPECT_TRUE(refreshed.wait(20000));
    // Again while shown: no rebinding, no refresh.
    frame->dbgMonArc1->setModel(nullptr);
    // The grid has just lost its model, which serves as a tracer: had the command refreshed the
    // page again, a model would be bound once more.
    act("actViewArchives")->trigger();
    EXPECT_FALSE(frame->tmrPcUchetChange->isActive());
    EXPECT_EQ(frame->dbgMonArc1->model(), nullptr);

    act("actViewDevice")->trigger();
    EXPECT_EQ(frame->pgcUchet->currentWidget(), frame->tsDevice);
    act("actViewConsumption")->trigger();
    EXPECT_EQ(frame->pgcUchet->currentWidget(), frame->tsInterval);
    // Checked at once, before the event loop runs and the timer can fire. A real change of page
    // must have started it, unlike the repeated command above.
    EXPECT_TRUE(frame->tmrPcUchetChange->isActive());
}

TEST_F(Lis200FrameWindow, TreeContextMenuAndMenuKey)
{
    open();
    form->show();
    // An empty tree offers only the new customer.
    frame->Lis200_tvTreeViewHeaderContextPopup();
    ASSERT_TRUE(form->pabUchetMenu->isVisible());
    QStringList shown;
    // Separators and entries that open a submenu are passed over, so the list holds plain commands
    // only.
    for (QAction *a : form->pabUchetMenu->actions())
        if (a->isVisible() && !a->isSeparator() && !a->menu())
            shown << a->text();
    EXPECT_EQ(shown, QStringList{act("actNodeCreateCust")->text()});
    // The menu is closed here because the key test below expects it to be invisible and would
    // otherwise meet this one still open.
    form->pabUchetMenu->hide();

    connect();
    // The tree has nodes now but none is selected. Unlike on the empty tree, the menu must then
    // stay closed.
    form->tree().setSelected(nullptr);
    QTest::keyClick(form->tvTreeViewHeader, Qt::Key_Menu);
    EXPECT_FALSE(form->pabUchetMenu->isVisible()) << "no node selected";
    select(QStringLiteral("12345678"));
    QTest::keyClick(form->tvTreeViewHeader, Qt::Key_Menu);
    EXPECT_TRUE(form->pabUchetMenu->isVisible());
    form->pabUchetMenu->hide();
}

namespace {

// The frame on the consumption page of the EK280 with hourly consumption on 1 March 2024.
class Lis200ConsumptionPage : public Lis200FrameWindow {
protected:
    // Extends the base fixture. The consumption, the counters and the pressure unit are stored
    // before the window opens, and the picker is set before the consumption command, so the page
    // is loaded for the right day. A test therefore starts on level 3 with the EK280 selected.
    void SetUp() override
    {
        Lis200FrameWindow::SetUp();
        common::FirebirdDatabase db;
        ASSERT_TRUE(common::OpenInterbaseDatabase(db, app.dir.filePath(QStringLiteral("Quorvel.fdb")),
                                                  QStringLiteral("SYSDBA"), QStringLiteral("masterkey")));
        // The 48 hours from midnight on 1 March cover the gas day from 10:00 to 10:00 completely.
        // V runs through 1 to 5 and N through 2 to 6, so smallest and largest values differ, and
        // the row for 12:00 on the first day alone has VERR set to 1.
        for (int h = 0; h < 48; ++h)
            common::ExecIBQueryInTransaction(
                db,
                QStringLiteral("INSERT INTO INTVAL (DEVNUM, FLOWNUM, DEVDATE, V, N, P, T, VERR, NERR, PERR, TERR) "
                               "VALUES (12345678, 1, :d, :v, :n, 1.5, 10, :e, 0, 0, 0)"),
                QVariantList{QDateTime(QDate(2024, 3, 1), QTime(0, 0)).addSecs(3600 * h), 1.0 + h % 5, 2.0 + h % 5,
                             h == 12 ? 1 : 0});
        common::ExecIBQueryInTransaction(
            db, QStringLiteral("INSERT INTO MONVALUES (DEVNUM, FLOWNUM, MONDATE, VCOMM, PAVER) VALUES "
                               "(12345678, 1, '01.03.2024 00:00:00', 1500.4, 1.2)"));
        db.close();
        common::Quorvel_INIWrite(QStringLiteral("DefaultUnits"), QStringLiteral("Pressure"), QStringLiteral("кгс/см2"));
        open();
        connect();
        form->resize(1200, 760);
        form->show();
        select(QStringLiteral("12345678"));
        frame->dtpIntVal->setDateTime(QDateTime(QDate(2024, 3, 1), QTime(12, 0)));
        act("actViewConsumption")->trigger();
        level(3);
    }
    // Chooses a level as the user does and waits for the table.
    void level(int index)
    {
        // The index is set before the handler is called, so the handler finds the new level
        // already chosen, as after a click.
        frame->bgIntType->setCurrentIndex(index);
        frame->bgIntTypeClick();
        settle();
    }
    // Counts the loads of the table by the line each one writes to the log. Tests compare two
    // counts to tell whether a step loaded the table again.
    int shows() { return frame->mmoLogMemo->toPlainText().count(QStringLiteral(">>> WMShowIntervalInfo()")); }
    common::ClientDataset &rows() { return frame->DM->cdsIntValView_OBS; }
    void screenshot(const char *name)
    {
        EXPECT_TRUE(testsupport::saveGrab(*form, QLatin1String(name)));
    }
};

}  // namespace

TEST_F(Lis200ConsumptionPage, HoursOfAGasDayWithTheirChartAndDrillDown)
{
    ASSERT_EQ(frame->FCurIntType, 3);
    ASSERT_EQ(rows().RecordCount(), 24);
    EXPECT_FALSE(frame->dbgInterval->isColumnHidden(rows().FieldIndex(QStringLiteral("Timeint"))));
    EXPECT_TRUE(frame->dbgInterval->isColumnHidden(rows().FieldIndex(QStringLiteral("dtStart"))));
    EXPECT_FALSE(frame->dbgInterval->isColumnHidden(rows().FieldIndex(QStringLiteral("P"))));
    EXPECT_EQ(frame->LineSeries1->count(), 24);
    EXPECT_NE(frame->GetIntValMin(QStringLiteral("Vr")), frame->GetIntValMax(QStringLiteral("Vr")));
    EXPECT_EQ(frame->dtpIntVal->displayFormat(), QStringLiteral("dd MMMM yyyy г."));

    // The same button again reloads nothing.
    const int before = shows();
    level(3);
    EXPECT_EQ(shows(), before);

    // Moving the grid to a row ending at 14:00 sets the picker's hour and keeps its minutes.
    frame->dtpIntVal->blockSignals(true);
    // With its signals blocked, the picker takes 12:25 without a reload or a move of the grid. The
    // change to 14:25 seen below can then come only from the selected row.
    frame->dtpIntVal->setDateTime(QDateTime(QDate(2024, 3, 1), QTime(12, 25)));
    frame->dtpIntVal->blockSignals(false);
    // The row is looked up by its end time and not worked out from its position; -1 remains if no
    // hour ends at 14:00.
    int row = -1;
    for (int r = 0; r < rows().RecordCount(); ++r)
        if (rows().Value(r, QStringLiteral("dtStop")).toDateTime().time() == QTime(14, 0))
            row = r;
    ASSERT_GE(row, 0);
    frame->dbgInterval->selectRow(row);
    EXPECT_EQ(frame->dtpIntVal->time(), QTime(14, 25));

    // The line chart with its marker, the bottom panel open.
    frame->IntBottomPanelHeight = 260;
    // The toggle opens the panel with the height stored just before, so the order of these two
    // lines matters.
    frame->ToggleBottomPanelVisibility();
    frame->pgcBottomViews->setCurrentWidget(frame->tsGraphic);
    settle();
    EXPECT_FALSE(frame->intMarker->path().isEmpty());
    screenshot("quorvel-lis200-consumption-hours.png");

    // An hour row of a real device drills down to the intervals of that hour.
    frame->IntervalGridDrillDown();
    // The drill-down starts another load, which has to finish before level and picker are read.
    settle();
    EXPECT_EQ(frame->FCurIntType, 4);
    EXPECT_EQ(frame->dtpIntVal->time().hour(), 14);
    // The key one level finer does nothing on the intervals.
    const int shown = shows();
    frame->dbgInterval->setFocus();
    QTest::keyClick(frame->dbgInterval, Qt::Key_Backslash);
    settle();
    EXPECT_EQ(frame->FCurIntType, 4);
    EXPECT_EQ(shows(), shown);
}

// The line chart of a volume starts at zero (the hours hold 1 … 5 m3); its axes name their quantity and unit
// and write their numbers as the interface does. A column whose values all show as zero (tiny values of
// either sign) marks no largest and smallest value.
TEST_F(Lis200ConsumptionPage, ChartAxesAndExtremeMarks)
{
    // Opens the chart panel and chooses the first channel by index; the chart is drawn again by
    // hand because the index is set from code.
    frame->IntBottomPanelHeight = 260;
    frame->ToggleBottomPanelVisibility();
    frame->pgcBottomViews->setCurrentWidget(frame->tsGraphic);
    frame->bgIntChartChans->setCurrentIndex(0);
    frame->DoShowIntValChart();
    settle();
    EXPECT_DOUBLE_EQ(frame->intAxisY->min(), 0);
    EXPECT_GE(frame->intAxisY->max(), 5);
    EXPECT_EQ(frame->intAxisY->titleText(), QStringLiteral("Vраб, м3"));
    EXPECT_EQ(frame->intAxisX->titleText(), QStringLiteral("Время"));
    // Qt Charts formats axis numbers by the chart's locale only when localizeNumbers is on, so
    // both are checked. The locale must equal the default one that the rest of the interface uses.
    for (QChartView *view : {frame->dbchtIntDBChart, frame->dbchtMonDBChart}) {
        EXPECT_TRUE(view->chart()->localizeNumbers());
        EXPECT_EQ(view->chart()->locale(), QLocale());
    }

    common::FirebirdDatabase db;
    ASSERT_TRUE(common::OpenInterbaseDatabase(db, app.dir.filePath(QStringLiteral("Quorvel.fdb")),
                                              QStringLiteral("SYSDBA"), QStringLiteral("masterkey")));
    // Even hours get 1e-9 and odd hours -1e-9. The stored numbers differ, yet both show as zero,
    // so marks chosen by the raw numbers would appear here and marks chosen by the shown values
    // must not.
    common::ExecIBQueryInTransaction(
        db, QStringLiteral("UPDATE INTVAL SET T = IIF(MOD(EXTRACT(HOUR FROM DEVDATE), 2) = 0, 1e-9, -1e-9)"));
    db.close();
    // Choosing level 3 again would reload nothing, as it is already the current one. The way
    // through level 2 forces the changed rows to be read.
    level(2);
    level(3);
    frame->bgIntChartChans->setCurrentIndex(3);  // T
    frame->DoShowIntValChart();
    settle();
    ASSERT_EQ(frame->LineSeries1->count(), 24);
    EXPECT_TRUE(frame->LineSeries1->pointsConfiguration().isEmpty());
    // The line would carry its marks in the configuration of its points, the bars in sets 1 and 2.
    // Those two sets must hold zero at each place.
    const QList<QBarSet *> sets = frame->BarSeries1->barSets();
    for (int i = 0; i < sets[0]->count(); ++i) {
        EXPECT_EQ(sets[1]->at(i), 0) << i;
        EXPECT_EQ(sets[2]->at(i), 0) << i;
    }
}

TEST_F(Lis200ConsumptionPage, MonthsFollowTheGridAndYearsDrillToMonths)
{
    level(1);
    ASSERT_EQ(rows().RecordCount(), 12);
    // Rows count from zero, so row 2 of the twelve months is March, and the picker must move to
    // its first day.
    frame->dbgInterval->selectRow(2);
    EXPECT_EQ(frame->dtpIntVal->date(), QDate(2024, 3, 1));
    level(0);
    // The level of years may list more than one row, so the one that starts in 2024 is searched.
    // The drill-down must then keep that year in DrillYear and list its twelve months.
    int row = -1;
    for (int r = 0; r < rows().RecordCount(); ++r)
        if (rows().Value(r, QStringLiteral("dtStart")).toDateTime().date().year() == 2024)
            row = r;
    ASSERT_GE(row, 0);
    frame->dbgInterval->selectRow(row);
    frame->IntervalGridDrillDown();
    settle();
    EXPECT_EQ(frame->FCurIntType, 1);
    EXPECT_EQ(frame->DrillYear, 2024);
    EXPECT_EQ(rows().RecordCount(), 12);
}

// The jump from the alarm journal selects the hour row that holds the alarm, in the gas day (from 10:00)
// that holds that hour.
TEST_F(Lis200ConsumptionPage, AlarmJumpsToItsHourAndTimersComputeOnce)
{
    // An hour before 10:00 belongs to the gas day of the date before: 05:30 on 2 March falls in 1
    // March. The limit is exact: 09:59:59 still belongs to 1 March, while 10:00:00 opens 2 March
    // and the hour 10:00-11:00.
    const struct {
        QDateTime alarm;
        QDate gasDay;
        const char *hour;
    } cases[] = {{QDateTime(QDate(2024, 3, 1), QTime(15, 30)), QDate(2024, 3, 1), "15:00-16:00"},
                 {QDateTime(QDate(2024, 3, 2), QTime(5, 30)), QDate(2024, 3, 1), "05:00-06:00"},
                 {QDateTime(QDate(2024, 3, 2), QTime(10, 0)), QDate(2024, 3, 2), "10:00-11:00"},
                 {QDateTime(QDate(2024, 3, 2), QTime(9, 59, 59)), QDate(2024, 3, 1), "09:00-10:00"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.alarm.toString().toStdString());
        frame->DM->mtAlarm260.Open();
        // The dataset is emptied in each pass, so row 0 is the alarm of the current case and not
        // the one before.
        frame->DM->mtAlarm260.EmptyDataSet();
        frame->DM->mtAlarm260.AppendRecord({c.alarm, QStringLiteral("Тревога")});
        BindGrid(frame->dbgEK260Alarms, &frame->DM->mtAlarm260);
        // The double click acts on the current row of the alarm grid, so the index has to be set
        // after the grid is bound and before the handler is called.
        frame->dbgEK260Alarms->setCurrentIndex(frame->DM->mtAlarm260.index(0, 0));
        frame->dbgEK260AlarmsDblClick();
        EXPECT_EQ(frame->FCurIntType, 3);
        EXPECT_EQ(frame->dtpIntVal->date(), c.gasDay);
        ASSERT_GE(rows().RecNo(), 0);
        EXPECT_EQ(rows().Value(rows().RecNo(), QStringLiteral("Timeint")).toString(), QLatin1String(c.hour));
        // The dataset's current record and the grid's current row must move together; the Timeint
        // check alone would not notice a grid left on another row.
        EXPECT_EQ(frame->dbgInterval->currentIndex().row(), rows().RecNo());
    }

    // Nothing changes between the two calls, so the second must use the result of the first.
    frame->Lis200_ShowAlarmTimers();
    frame->Lis200_ShowAlarmTimers();
    EXPECT_EQ(frame->AlarmTimerComputations, 1);
}

TEST_F(Lis200ConsumptionPage, MonthlyCountersAndBottomPanels)
{
    showTab(frame->tsMoncount);
    frame->dtpYearPicker->setDate(QDate(2024, 1, 1));
    act("actViewMonthCounters")->trigger();
    settle();
    common::ClientDataset &mon = frame->DM->mtMonValues;
    ASSERT_EQ(mon.RecordCount(), 1);
    // кгс/см2 is chosen, but nothing converts the stored bar: the label names the unit the values are in.
    EXPECT_TRUE(mon.FieldByName(QStringLiteral("PSR")).label().endsWith(QStringLiteral("[бар]")));
    EXPECT_DOUBLE_EQ(frame->monAxisY->min(), 0);
    // The axis ends at 1575.02: 1500 from the counter 1500.4 without its fraction, plus 5 percent
    // of the full value, 75.02. Simply adding 5 percent would give 1575.42, which the tolerance
    // rejects.
    EXPECT_NEAR(frame->monAxisY->max(), 1500 + 75.02, 1e-6);
    frame->btnMonSwButtonClick();
    frame->findChild<QSplitter *>(QStringLiteral("splMonPage"))->setSizes({300, 260});
    QTest::qWait(100);
    screenshot("quorvel-lis200-monthly-counters.png");

    // Closing and opening again restores the height, never below 150; a panel dragged below 41 collapses.
    if (frame->splIntPage->sizes().value(1) > 1)
        frame->ToggleBottomPanelVisibility();
    // The panel is closed at this point. Of the three toggles the first opens it, the second
    // closes it and the third opens it again, so the stored 100 must have become 150 by the end.
    // The monthly splitter is expected to have the same height.
    frame->IntBottomPanelHeight = 100;
    frame->ToggleBottomPanelVisibility();
    frame->ToggleBottomPanelVisibility();
    frame->ToggleBottomPanelVisibility();
    auto *monSplit = frame->findChild<QSplitter *>(QStringLiteral("splMonPage"));
    EXPECT_EQ(frame->IntBottomPanelHeight, 150);
    EXPECT_EQ(monSplit->sizes().value(1), 150);
    monSplit->setSizes({500, 30});
    // setSizes does not emit splitterMoved, so the handler that follows a drag is called by hand.
    // 30 is below the limit of 41: the panel drops to one pixel and both toolbar commands lose
    // their tick.
    frame->SyncMonBottomPanel();
    EXPECT_EQ(monSplit->sizes().value(1), 1);
    EXPECT_FALSE(act("actToolbarsGraphic")->isChecked());
    EXPECT_FALSE(act("actToolbarsAlarms")->isChecked());
}

TEST_F(Lis200FrameWindow, ArchivePeriodIsCorrectedFromTheFocusedPicker)
{
    open();
    form->show();
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    testsupport::ModalDriver modals;
    modals.setFallback(modals.message());
    // The start lies five days after the end, so each case begins with a period in the wrong
    // order.
    const QDateTime s(QDate(2024, 3, 10), QTime(15, 0)), e(QDate(2024, 3, 5), QTime(8, 0));
    // The focused picker leads and the other is moved. With the first focused, the period becomes
    // the gas day of 10 March, from 10:00 to one millisecond before 10:00 on the next day. With
    // the second focused, the end stays and the start becomes 4 March 08:00:00.001. With the focus
    // elsewhere both dates stay as entered.
    const struct {
        QDateTimeEdit *focus;
        QDateTime start, stop;
    } cases[] = {
        {frame->dtpArcDate1, QDateTime(QDate(2024, 3, 10), QTime(10, 0)), QDateTime(QDate(2024, 3, 11), QTime(9, 59, 59, 999))},
        {frame->dtpArcDate2, e.addMSecs(-(24LL * 3600 * 1000 - 1)), e},
        {nullptr, s, e},
    };
    for (const auto &c : cases) {
        // The signals are blocked so that no handler reacts to a period of which only one end has
        // been set.
        frame->dtpArcDate1->blockSignals(true);
        frame->dtpArcDate2->blockSignals(true);
        frame->dtpArcDate1->setDateTime(s);
        frame->dtpArcDate2->setDateTime(e);
        frame->dtpArcDate1->blockSignals(false);
        frame->dtpArcDate2->blockSignals(false);
        form->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
        QWidget *focus = c.focus ? static_cast<QWidget *>(c.focus) : form->tvTreeViewHeader;
        focus->setFocus();
        // The focus arrives through the event loop and needs an active window. Called too early,
        // the check would find neither picker focused and take the third case.
        ASSERT_TRUE(QTest::qWaitFor([focus] { return focus->hasFocus(); }, 20000));
        frame->CheckArchivePeriod();
        EXPECT_EQ(frame->dtpArcDate1->dateTime(), c.start);
        EXPECT_EQ(frame->dtpArcDate2->dateTime(), c.stop);
    }
    // The message appears in the third case too, although nothing is corrected there. An entry
    // joins the title and the text of a box with a vertical bar.
    ASSERT_EQ(modals.boxes.size(), 3);
    EXPECT_EQ(modals.boxes[0], QStringLiteral("Ошибка ввода даты|Начальная дата периода должна быть меньше конечной."));
}

TEST_F(Lis200FrameWindow, ArchivePagesReadThePageInFrontAndSortByMarkedColumns)
{
    open();
    connect();
    form->show();
    testsupport::ModalDriver modals;
    modals.setFallback(modals.message());
    select(QStringLiteral("12345678"));
    frame->dtpArcDate1->setDateTime(QDateTime(QDate(2024, 1, 1), QTime(0, 0)));
    frame->dtpArcDate2->setDateTime(QDateTime(QDate(2025, 1, 1), QTime(0, 0)));
    // The audit is brought to the front before the command, so it is the archive that gets read.
    // Its entry in ArchivePagesLoaded is number 5; entry 0 must stay false, as a page behind is
    // not read.
    frame->pgcArchives->setCurrentWidget(frame->tsAudit);
    act("actViewArchives")->trigger();
    settle();
    EXPECT_TRUE(ArchivePagesLoaded()[5]);
    EXPECT_FALSE(ArchivePagesLoaded()[0]);
    EXPECT_EQ(frame->DM->mtIzmen.RecordCount(), 1);
    EXPECT_EQ(modals.boxes, QStringList());

    // The extra columns of an EK280: all ten, titled with the units.
    frame->DM->Open290(12345678, 1, frame->dtpArcDate1->dateTime(), frame->dtpArcDate2->dateTime());
    // The columns are tuned after the dataset has been opened for this device, and the labels take
    // their unit from that step.
    frame->TuneExtraIntervalColumns();
    for (const char *f : {"INT260_P1", "INT260_P2", "INT260_T4"})
        EXPECT_TRUE(frame->DM->mt290.FieldByName(QLatin1String(f)).Visible) << f;
    EXPECT_EQ(frame->DM->mt290.FieldByName(QStringLiteral("INT260_P1")).label(), QStringLiteral("P1, [ бар ]"));

    // Two marked columns sort; clearing every marker keeps the last order.
    common::ClientDataset &arc = frame->DM->mtDailyArc;
    BindGrid(frame->dbgMonArc1, &arc);
    arc.Open();
    arc.EmptyDataSet();
    const int gl = arc.FieldIndex(QStringLiteral("IGLNUM")), num = arc.FieldIndex(QStringLiteral("IARCNUM"));
    // The pairs are (IGLNUM, IARCNUM), appended out of order in both columns so that each sort key
    // has something to move.
    for (const auto &[g, n] : {std::pair{2, 1}, {1, 5}, {2, 7}, {1, 3}}) {
        QVariantList row(arc.FieldCount());
        row[gl] = g;
        row[num] = n;
        arc.AppendRecord(row);
    }
    // The first call on a column marks it ascending, a second call on the same column turns it to
    // descending. With true as the last argument the column joins the marks already set, which
    // keeps IGLNUM in front.
    frame->dbgIntArcSortMarkingChanged(frame->dbgMonArc1, gl, false);
    frame->dbgIntArcSortMarkingChanged(frame->dbgMonArc1, num, true);
    frame->dbgIntArcSortMarkingChanged(frame->dbgMonArc1, num, true);
    EXPECT_EQ(frame->SortText(frame->dbgMonArc1), QStringLiteral("IGLNUM ASC;IARCNUM DESC;"));
    auto order = [&] {
        QList<int> v;
        for (int r = 0; r < arc.RecordCount(); ++r)
            v << arc.Value(r, num).toInt();
        return v;
    };
    // Group 1 comes first with 5 before 3, then group 2 with 7 before 1: ascending by the first
    // column and descending within it.
    EXPECT_EQ(order(), (QList<int>{5, 3, 7, 1}));
    frame->SortMarkers[frame->dbgMonArc1].clear();
    frame->SortGridBySortMarkers(frame->dbgMonArc1);
    EXPECT_EQ(order(), (QList<int>{5, 3, 7, 1}));
}

TEST_F(Lis200FrameWindow, ArchiveEventFilterNarrowsTheArchives)
{
    comm::ScaledClock fast(50);
    open();
    connect();
    form->resize(1200, 760);
    form->show();
    frame->clock = &fast;
    select(QStringLiteral("12345678"));
    frame->dtpArcDate1->setDateTime(QDateTime(QDate(2024, 1, 1), QTime(0, 0)));
    frame->dtpArcDate2->setDateTime(QDateTime(QDate(2025, 1, 1), QTime(0, 0)));
    TArcFilterForm *f = frame->ArcFilterForm();
    QTreeWidgetItem *root = f->tvEventFilter->topLevelItem(0);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->text(0), QStringLiteral("Все категории"));
    EXPECT_EQ(root->child(0)->child(0)->text(0), QStringLiteral("0x8103 Новые газовые сутки архива"));

    // Nothing ticked: OK and both pop-up items disabled.
    f->TranslateTreeChecksToCodeList();
    // Called by hand because no tick has changed yet. The ticks set below update CodeList and the
    // buttons by themselves.
    EXPECT_FALSE(f->btnOK->isEnabled());
    EXPECT_FALSE(frame->pmArcFilterOn->isEnabled());
    root->child(0)->child(0)->setCheckState(0, Qt::Checked);
    root->child(0)->child(1)->setCheckState(0, Qt::Checked);
    EXPECT_EQ(f->CodeList, (QStringList{QStringLiteral("0x8103"), QStringLiteral("0x8104")}));
    EXPECT_TRUE(f->btnOK->isEnabled());

    frame->pmArcFilterOnClick();
    EXPECT_TRUE(f->LastApplyChanged);
    // The same codes are written in two ways: the interval archives compare them as text, the
    // event archive as numbers. 0x8103 is 33027 and 0x8104 is 33028.
    EXPECT_EQ(frame->DM->IntervalFilterText, QStringLiteral("ISTAE = '0x8103' OR ISTAE = '0x8104'"));
    EXPECT_EQ(frame->DM->EventFilterText, QStringLiteral("SysEvent = 33027 OR SysEvent = 33028"));
    EXPECT_EQ(frame->btnArcFilter->text(), QStringLiteral("Фильтр включен"));
    EXPECT_TRUE(frame->btnArcFilter->font().bold());
    frame->pmArcFilterOnClick();
    EXPECT_FALSE(f->LastApplyChanged) << "the same condition reopens nothing";

    frame->pmArcFilterOffClick();
    // With the filter off the texts are not left empty: 1=1 holds for every row, so the condition
    // stays valid SQL and lets all rows through.
    for (const QString &t : {frame->DM->IntervalFilterText, frame->DM->EventFilterText, frame->DM->DailyFilterText})
        EXPECT_EQ(t, QStringLiteral("1=1"));
    EXPECT_EQ(frame->btnArcFilter->text(), QStringLiteral("Фильтр выключен"));

    // Only occurred events, none in the period: the root alone.
    f->cbShowOnlyOccuredEvents->setChecked(true);
    // setChecked does not emit clicked, so the click handler is called by hand after the box has
    // its new state.
    f->cbShowOnlyOccuredEventsClick();
    EXPECT_EQ(f->tvEventFilter->topLevelItem(0)->childCount(), 0);
    EXPECT_TRUE(f->pnlState->text().startsWith(QStringLiteral("Рассчитано за ")));
    EXPECT_TRUE(f->pnlState->text().endsWith(QStringLiteral(" с. Записей: 0")));

    // Cancel unticks every event.
    f->cbShowOnlyOccuredEvents->setChecked(false);
    f->cbShowOnlyOccuredEventsClick();
    testsupport::ModalDriver modals;
    // This step must be registered before btnArcFilterClick, which returns only after the dialog
    // has been closed.
    modals.then([](QWidget *w) {
        auto *dialog = qobject_cast<TArcFilterForm *>(w);
        ASSERT_NE(dialog, nullptr);
        EXPECT_TRUE(testsupport::saveGrab(*dialog, QStringLiteral("quorvel-archive-filter.png")));
        // Queued, so that this step returns before the dialog closes.
        QMetaObject::invokeMethod(dialog, &QDialog::reject, Qt::QueuedConnection);
    });
    frame->btnArcFilterClick();
    EXPECT_TRUE(f->CodeList.isEmpty());
}

TEST_F(Lis200FrameWindow, TreeFoldingAndTheExportOfThePageInFront)
{
    open();
    connect();
    form->show();
    select(QStringLiteral("12345678"));
    TreeItem *device = node(QStringLiteral("12345678"));
    TreeItem *customer = node(QStringLiteral("Газпотребитель"));
    // Unfolding changes only what is expanded; the selected device must stay selected.
    act("actTreeUnfoldAll")->trigger();
    EXPECT_EQ(form->tree().selected(), device);
    EXPECT_TRUE(form->tvTreeViewHeader->itemOf(customer)->isExpanded());
    // The device is selected, so its branch is folded at the customer above it. The selection
    // moves up to the customer, because the device is no longer shown.
    act("actTreeFoldBranch")->trigger();
    EXPECT_EQ(form->tree().selected(), customer);
    EXPECT_FALSE(form->tvTreeViewHeader->itemOf(customer)->isExpanded());

    // Proposed names without the picker's final full stop; nothing on another page.
    select(QStringLiteral("12345678"));
    showTab(frame->tsMoncount);
    frame->pgcUchet->setCurrentWidget(frame->tsMoncount);
    frame->dtpYearPicker->setDate(QDate(2024, 1, 1));
    QString name;
    frame->GridExportTable(&name);
    EXPECT_EQ(name, QStringLiteral("MonCount_Report_2024"));
    frame->pgcUchet->setCurrentWidget(frame->tsCustomer);
    // Starts as null, so a grid handed back for the customer page would be noticed.
    QTableView *grid = nullptr;
    frame->GridExportTable(&name, &grid);
    EXPECT_EQ(grid, nullptr);

    // The save dialog's ".CSV" is written as ".csv".
    frame->pgcUchet->setCurrentWidget(frame->tsMoncount);
    const QString file = app.dir.filePath(QStringLiteral("export.CSV"));
    testsupport::ModalDriver modals;
    // The save dialog is modal, so its answer is prepared before the export is called. Accepting
    // is queued to let this step end first.
    modals.then([file](QWidget *w) {
        auto *dialog = qobject_cast<QFileDialog *>(w);
        ASSERT_NE(dialog, nullptr);
        dialog->selectFile(file);
        QMetaObject::invokeMethod(dialog, &QDialog::accept, Qt::QueuedConnection);
    });
    frame->actReportGridExportExecute();
    // On a file system that tells upper from lower case, this opens only if the extension was
    // really changed.
    QFile out(app.dir.filePath(QStringLiteral("export.csv")));
    ASSERT_TRUE(out.open(QIODevice::ReadOnly));
    const QStringList lines = common::fromWin1251(out.readAll()).split(QStringLiteral("\r\n"));
    EXPECT_EQ(lines.value(0), QStringLiteral("Месячные счётчики: 2024 г."));
    EXPECT_EQ(lines.value(1), QStringLiteral("Потребитель: ") + customer->text());
    EXPECT_TRUE(lines.value(3).startsWith(QStringLiteral("Месяц;")));
}


namespace {

// Drags the handle of a bottom-panel splitter as the user does, so that the panel below it would be `height`
// pixels high.
void dragPanelTo(QSplitter *split, int height)
{
    // Handle 0 of a QSplitter is hidden; handle 1 is the one between the page and the panel below
    // it.
    QSplitterHandle *handle = split->handle(1);
    const QPoint from = handle->rect().center();
    // The mouse moves down by the height the panel should lose: from 150 to 60 that is 90 pixels.
    // For a closed panel of one pixel the result is -59, which pulls the handle up.
    const QPoint to = from + QPoint(0, split->sizes().value(1) - height);
    QTest::mousePress(handle, Qt::LeftButton, {}, from);
    // The event names the left button as held. The handle ignores a move without it, and the panel
    // would keep its size.
    QMouseEvent move(QEvent::MouseMove, QPointF(to), QPointF(handle->mapToGlobal(to)), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(handle, &move);
    QTest::mouseRelease(handle, Qt::LeftButton, {}, to);
}

// Every axis label of the chart stands whole: not cut short, inside the chart and apart from the others,
// with at least two along each axis; the chart lies inside the window; the channel buttons have their
// height, lie inside the window and apart.
void expectWholeLabels(QWidget *window, QChartView *view, common::TRadioGroup *channels)
{
    const QRect inWindow(view->mapTo(window, QPoint(0, 0)), view->size());
    EXPECT_TRUE(window->rect().contains(inWindow)) << "chart " << inWindow.y() << "+" << inWindow.height();
    const QRectF plot = view->chart()->plotArea();
    QList<QRectF> placed;
    int along = 0, up = 0;
    // The scene also holds lines, bars and other graphics; only visible text items that are not
    // blank are measured.
    for (QGraphicsItem *item : view->scene()->items()) {
        auto *label = dynamic_cast<QGraphicsTextItem *>(item);
        if (!label || !label->isVisible() || label->toPlainText().trimmed().isEmpty())
            continue;
        const QString text = label->toPlainText();
        const QRectF at = label->sceneBoundingRect();
        EXPECT_FALSE(text.contains(QLatin1String("..."))) << text.toStdString();
        EXPECT_TRUE(QRectF(view->rect()).contains(at)) << text.toStdString();
        // A label is compared with those placed before it, so each pair is checked once.
        for (const QRectF &other : placed)
            EXPECT_FALSE(other.intersects(at)) << text.toStdString();
        placed << at;
        // A label counts for the horizontal axis when it starts at the lower edge of the plot, and
        // for the vertical one when it ends at the left edge, with a tolerance of one pixel. The
        // comparison adds 0 or 1.
        along += at.top() >= plot.bottom() - 1;
        up += at.right() <= plot.left() + 1;
    }
    EXPECT_GE(along, 2);
    EXPECT_GE(up, 2);
    QList<QRect> buttons;
    for (int i = 0; i < channels->count(); ++i) {
        QRadioButton *b = channels->button(i);
        const QRect r(b->mapTo(window, QPoint(0, 0)), b->size());
        // A layout short of room squeezes a button below its size hint and cuts its text, even
        // though the button still lies inside the window.
        EXPECT_GE(r.height(), b->sizeHint().height()) << b->text().toStdString();
        EXPECT_TRUE(window->rect().contains(r)) << b->text().toStdString();
        for (const QRect &other : buttons)
            EXPECT_FALSE(other.intersects(r)) << b->text().toStdString();
        buttons << r;
    }
}

}  // namespace

// In the smallest window, with the bottom panel as it opens and dragged as low as it goes, the consumption
// chart of months, days and hours, line and bars, and the monthly chart show their labels whole.
TEST_F(Lis200ConsumptionPage, ChartLabelsStandWholeInTheSmallestWindow)
{
    form->resize(form->minimumSize());
    // The window system may carry out the new size later, and measuring before that would test the
    // old layout.
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->size() == form->minimumSize(); }, 10000));
    // A panel that is already open is closed first, because the command below switches it and
    // would close it otherwise.
    if (frame->splIntPage->sizes().value(1) > 1)
        frame->ToggleBottomPanelVisibility();
    act("actToolbarsGraphic")->trigger();
    settle();
    ASSERT_EQ(frame->pgcBottomViews->currentWidget(), frame->tsGraphic);
    ASSERT_EQ(frame->splIntPage->sizes().value(1), 150);
    auto everyLevel = [&](const char *panel) {
        for (int l : {1, 2, 3})
            for (int kind : {0, 1}) {
                SCOPED_TRACE(testing::Message() << panel << " panel, level " << l << (kind ? ", bars" : ", line"));
                level(l);
                // The button switches between line and bars, so it is pressed only when IntSwTag
                // shows the other kind. A change of level keeps the kind chosen before.
                if (frame->IntSwTag != kind)
                    frame->btnIntSwButtonClick();
                QApplication::processEvents();
                expectWholeLabels(form.get(), frame->dbchtIntDBChart, frame->bgIntChartChans);
            }
    };
    everyLevel("default");

    // Dragged down to 60 px, the panel stops at the height its chart needs; lower than 41 px it closes.
    dragPanelTo(frame->splIntPage, 60);
    // The height at which the panel stops depends on what the chart needs, so it is measured and
    // held between two limits instead of being written as a number.
    const int least = frame->splIntPage->sizes().value(1);
    EXPECT_GT(least, 60);
    EXPECT_LE(least, 150);
    everyLevel("smallest");
    dragPanelTo(frame->splIntPage, 30);
    EXPECT_EQ(frame->splIntPage->sizes().value(1), 1);
    // Opening the closed panel by a drag must stop at the same height as before, so closing does
    // not lose the limit.
    dragPanelTo(frame->splIntPage, 60);
    EXPECT_EQ(frame->splIntPage->sizes().value(1), least);

    // A year of monthly counters.
    {
        common::FirebirdDatabase db;
        ASSERT_TRUE(common::OpenInterbaseDatabase(db, dbFile, QStringLiteral("SYSDBA"), QStringLiteral("masterkey")));
        // March is skipped because the fixture has already stored it; the other eleven months
        // complete the year to the twelve rows expected below.
        for (int m = 1; m <= 12; ++m)
            if (m != 3)
                ASSERT_TRUE(common::ExecIBQueryInTransaction(
                    db, QStringLiteral("INSERT INTO MONVALUES (DEVNUM, FLOWNUM, MONDATE, VCOMM, PAVER) VALUES "
                                       "(12345678, 1, :p1, :p2, 1.2)"),
                    QVariantList{QDateTime(QDate(2024, m, 1), QTime(0, 0)), 1500.0 + 40 * m}));
    }
    showTab(frame->tsMoncount);
    frame->dtpYearPicker->setDate(QDate(2024, 1, 1));
    act("actViewMonthCounters")->trigger();
    settle();
    ASSERT_EQ(frame->DM->mtMonValues.RecordCount(), 12);
    auto *monSplit = frame->findChild<QSplitter *>(QStringLiteral("splMonPage"));
    // The monthly panel must open with the height to which the consumption panel was last dragged.
    ASSERT_EQ(monSplit->sizes().value(1), least);
    expectWholeLabels(form.get(), frame->dbchtMonDBChart, frame->bgMonCountChartChans);
}

// The selected day is marked, never drawn like data: on the bars an empty day gets no bar and a dashed frame
// round its place; on the line a day with a value gets a ring round its point.
TEST_F(Lis200ConsumptionPage, TheSelectedDayIsAMarkNotData)
{
    // March has 31 rows, one for each day, so the row of a day is its number less one.
    level(2);
    ASSERT_EQ(rows().RecordCount(), 31);
    if (frame->splIntPage->sizes().value(1) <= 1)
        act("actToolbarsGraphic")->trigger();
    settle();
    ASSERT_TRUE(frame->dbchtIntDBChart->isVisible());
    QChart *chart = frame->dbchtIntDBChart->chart();
    // kind 1 stands for the bars and 0 for the line. The fixture stores hours on 1 and 2 March
    // only, so day 10 is empty and day 1 has a value.
    const struct {
        int kind, day;
        bool empty;
    } cases[] = {{1, 10, true}, {0, 10, true}, {0, 1, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << (c.kind ? "bars" : "line") << ", day " << c.day);
        if (frame->IntSwTag != c.kind)
            frame->btnIntSwButtonClick();
        const int row = c.day - 1;
        frame->dbgInterval->selectRow(row);
        QApplication::processEvents();
        // The mark follows the current record of the dataset, so it is made sure that the
        // selection has reached it.
        ASSERT_EQ(rows().RecNo(), row);
        const bool valued = !rows().Value(row, QStringLiteral("Vr")).isNull();
        ASSERT_EQ(valued, !c.empty);
        // An empty day must read as zero in each of the bar sets, the two for the extremes
        // included, or a bar would be drawn for it.
        if (c.empty)
            for (QBarSet *set : frame->BarSeries1->barSets())
                EXPECT_EQ(set->at(row), 0.0);
        const QRectF mark = frame->intMarker->path().boundingRect();
        // Translates row and value into chart coordinates through the line series. An empty day
        // has no value, so zero stands in and only the horizontal position is compared for it.
        const QPointF place = chart->mapToPosition(QPointF(row, c.empty ? 0 : rows().Value(row, QStringLiteral("Vr")).toDouble()),
                                                   frame->LineSeries1);
        EXPECT_NEAR(mark.center().x(), place.x(), 1.0);
        // The ring round a point on the edge of the plot may stand out a little, which the 8
        // pixels allow for; day 1 is the first place on the axis.
        EXPECT_TRUE(chart->plotArea().adjusted(-8, -8, 8, 8).contains(mark));
        // The mark is not filled, so it cannot be taken for a bar or hide the point under it.
        EXPECT_EQ(frame->intMarker->brush().style(), Qt::NoBrush);
        if (c.empty) {
            EXPECT_EQ(frame->intMarker->pen().style(), Qt::DashLine);
            // The frame is as high as the whole plot, so its height tells nothing about a value.
            EXPECT_NEAR(mark.height(), chart->plotArea().height(), 1.0);
        } else {
            EXPECT_NEAR(mark.center().y(), place.y(), 1.0);
            EXPECT_LT(mark.width(), 20);
        }
    }
}

namespace {

// The consumption page in the Russian interface every program runs with (set up before the window).
class Lis200ConsumptionPageInRussian : public Lis200ConsumptionPage {
protected:
    // As a member it is constructed before SetUp runs, and SetUp is what builds the window.
    // Created inside the test, it would come too late for texts taken over at construction.
    testsupport::RussianInterface russian;
};

}  // namespace

// The picker of a month's days names the month alone in the nominative, a day's month in the genitive.
TEST_F(Lis200ConsumptionPageInRussian, ThePickerNamesTheMonthAsItShowsIt)
{
    // The text is read from the editor inside the picker, because the date behind it is the same
    // on both levels and would not show the difference.
    auto *edit = frame->dtpIntVal->findChild<QLineEdit *>();
    ASSERT_NE(edit, nullptr);
    level(2);
    EXPECT_EQ(edit->text(), QStringLiteral("март 2024 г."));
    level(3);
    EXPECT_EQ(edit->text(), QStringLiteral("01 марта 2024 г."));
}

// A grid bound to another dataset takes that dataset's columns only: resets of the one it showed before no
// longer hide or size its columns.
TEST(GridBinding, AReboundGridFollowsItsNewDatasetOnly)
{
    // Column 1 is hidden in the first dataset and visible in the second, and the widths differ as
    // well. A grid that still listened to the first one would show it in exactly these columns.
    common::ClientDataset first, second;
    first.AddField(QStringLiteral("A"), common::TFieldType::String, 4);
    first.AddField(QStringLiteral("HIDDEN"), common::TFieldType::String, 4).Visible = false;
    first.Open();
    second.AddField(QStringLiteral("WIDE"), common::TFieldType::String, 40);
    second.AddField(QStringLiteral("B"), common::TFieldType::String, 4);
    second.Open();
    QTableView grid;
    BindGrid(&grid, &first);
    ASSERT_TRUE(grid.isColumnHidden(1));
    BindGrid(&grid, &second);
    // Binding the same dataset twice must change nothing: the grid still has to follow it and not
    // the first one.
    BindGrid(&grid, &second);
    const int wide = grid.columnWidth(0), narrow = grid.columnWidth(1);
    ASSERT_GT(wide, narrow);
    // Emptying, closing and opening reset the first dataset, and none of it may reach the grid any
    // more.
    first.EmptyDataSet();
    first.Close();
    first.Open();
    EXPECT_FALSE(grid.isColumnHidden(1));
    EXPECT_EQ(grid.columnWidth(0), wide);
    EXPECT_EQ(grid.columnWidth(1), narrow);
    // The dataset it shows still fits it.
    second.FieldByName(QStringLiteral("B")).Visible = false;
    // The change of Visible is announced by hand through the model's own signal, to which the grid
    // must answer by hiding the column.
    emit second.headerDataChanged(Qt::Horizontal, 0, 1);
    EXPECT_TRUE(grid.isColumnHidden(1));
}

// Every value of the hours reads on the colour of its cell (contrast of at least 4.5): plain and zebra rows,
// the largest and smallest values in their colours, the selected row.
TEST_F(Lis200ConsumptionPage, EveryCellReadsOnItsColour)
{
    ASSERT_EQ(frame->FCurIntType, 3);
    // Row 1 is selected because it is odd: it counts as a zebra row too, so the selection colour
    // is measured where it replaces the zebra colour.
    frame->dbgInterval->selectRow(1);
    QApplication::processEvents();
    // Counts the cells of each kind that were really measured. Without these counts the test would
    // pass even if the conditions below skipped all cells.
    int zebra = 0, marked = 0, selected = 0;
    for (int r = 0; r < rows().RecordCount(); ++r)
        for (int c = 0; c < rows().FieldCount(); ++c) {
            const QModelIndex cell = rows().index(r, c);
            // The area is drawn in by 2 pixels on each side, so that grid lines and the colour of
            // a neighbouring cell do not enter the measurement.
            const QRect area = frame->dbgInterval->visualRect(cell).adjusted(2, 2, -2, -2);
            const QString text = rows().data(cell).toString();
            // Hidden columns, empty texts and cells that are scrolled out, even partly, have no
            // complete drawing to measure.
            if (frame->dbgInterval->isColumnHidden(c) || text.isEmpty() || area.isEmpty() ||
                !frame->dbgInterval->viewport()->rect().contains(area))
                continue;
            const QString field = rows().Field(c).FieldName;
            // The shown texts are compared, not the numbers. Since V repeats 1 to 5 through the
            // day, a smallest or largest value can occur in several rows, and each of them counts.
            const bool isMarked = text == frame->GetIntValMin(field) || text == frame->GetIntValMax(field);
            zebra += r % 2;
            marked += isMarked;
            selected += r == 1;
            EXPECT_GE(testsupport::drawnContrast(frame->dbgInterval->viewport(), area), 4.5)
                << "row " << r << " " << field.toStdString() << " \"" << text.toStdString() << "\"";
        }
    EXPECT_GT(zebra, 0);
    EXPECT_GT(marked, 0);
    EXPECT_GT(selected, 0);
}
