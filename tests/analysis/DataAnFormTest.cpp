/*
 * Drives the analysis window on a copy of the template database: creation, connection, tree
 * selection, bus messages, activation, filter, settings dialog and, where one is configured, a
 * Firebird server. The fixture writes the ini and the rows and then makes the form; connect()
 * fills the tree, and the tests look at nodes, captions, actions and ini keys. The ini is shared
 * by test and window, so a key has to be written before the step that reads it. Tests call
 * tvTreeViewHeaderChange directly after a selection and so need not wait for the deferred change.
 * A request to end the process is caught by a hook.
 */
#include <gtest/gtest.h>

#include "AnalysisWindowFixture.h"
#include "analysis/AnalysisTree.h"
#include "analysis/gui/DataAnForm.h"
#include "analysis/gui/FamilyFrames.h"
#include "analysis/gui/RiriziFrame.h"
#include "analysis/gui/Lis200Frame.h"
#include "analysis/gui/ModBusFrame.h"
#include "analysis/gui/PanelIntegratedDeviceFilter.h"
#include "analysis/gui/SettingForm.h"
#include "analysis/gui/SplashForm.h"
#include "common/ConnectParams.h"
#include "common/FirebirdUtils.h"
#include "common/GasDay.h"
#include "common/GasTreeHelpers.h"
#include "common/PasswordCipher.h"
#include "common/ServerLogin.h"
#include "common/QuorvelIni.h"
#include "common/ServiceFoldersWait.h"
#include "common/gui/GasTreeWidget.h"
#include "platform/MessageBus.h"
#include "support/HeldServiceFolder.h"
#include "support/ModalDriver.h"
#include "support/ProgramFolder.h"
#include "support/TemplateDatabase.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

using namespace quorvel;
using namespace quorvel::analysis;
using namespace quorvel::analysis::gui;
using common::TreeItem;

namespace {

// A program folder with Quorvel.ini naming a fresh copy of the template database with customers and devices.
class AnalysisWindow : public testsupport::AnalysisWindowFixture {
protected:
    // Settings and rows are in place before makeForm(), so the window under test meets them from
    // its creation on.
    void SetUp() override
    {
        // The MMS database follows the server path; the Modbus database stays unreachable, so the tree shows
        // every device.
        prepareDatabase({"ServerDatabase"});
        // Stands for a value left by an earlier session; the creation test checks that the new
        // window has removed it.
        common::Quorvel_INIWrite(QStringLiteral("LastInterval"), QStringLiteral("Start"), QStringLiteral("1"));
        // The numbers are chosen to be confused: 12345678 is the beginning of 123456789, and
        // 22334455 has two flows. The one with a DAYBOUNDPR serves the gas day checks.
        execute({"INSERT INTO CUST (CUSTNUM, NAME, KIND) VALUES (10, 'Газпотребитель', 'customer')",
                 "INSERT INTO CUST (CUSTNUM, NAME, KIND) VALUES (11, 'Котельная', 'customer')",
                 "INSERT INTO DEVICES (DEVNUM, FLOWNUM, TYPE, CUSTNUM, DAYBOUNDPR) VALUES (12345678, 1, 'EK280', 10, "
                 "'30.12.1899 10:00:00')",
                 "INSERT INTO DEVICES (DEVNUM, FLOWNUM, TYPE, CUSTNUM) VALUES (123456789, 1, 'EK270', 11)",
                 "INSERT INTO DEVICES (DEVNUM, FLOWNUM, TYPE, CUSTNUM) VALUES (22334455, 1, 'EK290', 11)",
                 "INSERT INTO DEVICES (DEVNUM, FLOWNUM, TYPE, CUSTNUM) VALUES (22334455, 2, 'EK290', 11)"});
        // The frames are not both quietened, because the MMS database can be reached here and just
        // the Modbus one needs silencing.
        makeForm(false);
        // makeForm() installs a hook that ignores the exit code, so the recording one has to be
        // set after it, and again after each new makeForm().
        form->exitProcess = [this](int code) { exitCode = code; };
        quietModBus();
    }
    // The unreachable Modbus database is neither reported nor repaired.
    void quietModBus()
    {
        form->FrameModBus->showConnectionError = [](const QString &) {};
        form->FrameModBus->startConnectionSettings = [] {};
    }
    // Reads with an empty default, so a missing key and an empty value look alike to the tests.
    QString ini(const QString &section, const QString &key)
    {
        return common::Quorvel_INIRead(section, key, QString());
    }
    // Finds the first node with exactly this text, or null. An equal text is required because one
    // device number contains another.
    TreeItem *node(const QString &text)
    {
        for (TreeItem *n : form->tree().allNodes())
            if (n->text() == text)
                return n;
        return nullptr;
    }

    // -1 means the window has not asked to end the process.
    int exitCode = -1;
};

}  // namespace

TEST_F(AnalysisWindow, CreationLeavesActionsAndSettingsAsStartUpNeedsThem)
{
    EXPECT_GE(form->minimumWidth(), 1024);
    EXPECT_GE(form->minimumHeight(), 710);
    // While the tag is -1 a selection is not remembered; connect() in the fixture sets it to 0.
    EXPECT_EQ(form->property("tag").toInt(), -1);
    EXPECT_EQ(form->action(QStringLiteral("actNodeCreateVirt"))->toolTip(), QStringLiteral("Узел > Новый виртуальный"));
    // These actions depend on a node, a sample or a connection, none of which exists yet, whereas
    // searching is offered from the start.
    for (const char *n : {"actReportForNode", "actReportForSample", "actNodeCreateVirt", "actNodeSubordinate",
                          "actNodeDelete", "actNodeProperties", "actToolbarsGraphic", "actToolbarsAlarms"})
        EXPECT_FALSE(form->action(QLatin1String(n))->isEnabled()) << n;
    EXPECT_TRUE(form->action(QStringLiteral("actNodeFind"))->isEnabled());
    EXPECT_EQ(ini(QStringLiteral("LastInterval"), QStringLiteral("Start")), QString());
    EXPECT_TRUE(form->pnlStatusBar->isHidden());
    // The filter starts with every family and kind chosen; the family boxes cannot be changed.
    EXPECT_TRUE(form->StatusBarFiltr->ShowDevObjSelectedInFilter(QStringLiteral("Lis200")));
    EXPECT_TRUE(form->StatusBarFiltr->IsRiriziFilterSelected());
    EXPECT_FALSE(form->StatusBarFiltr->box(TAllDeviseAndProtocol::apModbus)->isEnabled());
    EXPECT_EQ(form->FrameRirizi->pnlDataHeader->text(), QStringLiteral("Данные Ririzi"));
}

// The ini is written after the window was made, so the values must be read when it is shown.
TEST_F(AnalysisWindow, GeometryIsClampedAndStoredAtClose)
{
    const QRect work = QGuiApplication::primaryScreen()->availableGeometry();
    common::Quorvel_INIWrite(QStringLiteral("Interface"), QStringLiteral("MainFormWidth"), QStringLiteral("5000"));
    common::Quorvel_INIWrite(QStringLiteral("Interface"), QStringLiteral("MainFormLeft"), QStringLiteral("-50"));
    form->show();
    // The stored 5000 is cut to the screen's work area, but not below the minimum of 1024, which
    // wins on a small screen. A left edge of -50 is moved to the edge of the work area.
    EXPECT_LE(form->width(), std::max(1024, work.width()));
    EXPECT_EQ(form->x(), work.left());
    form->close();
    EXPECT_EQ(ini(QStringLiteral("Interface"), QStringLiteral("IntBottomPanelHeight")), QStringLiteral("1"));
    EXPECT_EQ(ini(QStringLiteral("Interface"), QStringLiteral("TreePanelWidth")).toInt(), form->LeftPanel->width());
    // What is stored at close is the width the window really had, so the impossible 5000 does not
    // come back at the next start.
    EXPECT_EQ(ini(QStringLiteral("Interface"), QStringLiteral("MainFormWidth")).toInt(), form->width());

    // Text that is not a number must not stop the window from opening: it falls back to 1024.
    common::Quorvel_INIWrite(QStringLiteral("Interface"), QStringLiteral("MainFormWidth"), QStringLiteral("abc"));
    TQuorvel_DataAnForm second(session, prompt);
    second.show();
    EXPECT_EQ(second.width(), 1024);
    second.close();
}

// Two spies show which family frame receives an action, first with the Modbus frame bound and then
// with the LIS-200 one.
TEST_F(AnalysisWindow, ActionsFollowTheBoundFrame)
{
    QSignalSpy lis(form->FrameLis200, &TFamilyFrame::actionExecuted);
    QSignalSpy modbus(form->FrameModBus, &TFamilyFrame::actionExecuted);
    // Creation leaves this action disabled, and Qt ignores trigger() on a disabled action.
    form->action(QStringLiteral("actReportForNode"))->setEnabled(true);
    form->EventForModBus();
    form->action(QStringLiteral("actNodeFind"))->trigger();
    form->action(QStringLiteral("actReportForNode"))->trigger();
    // Searching in the tree goes to the LIS-200 frame whichever frame is bound; the report for a
    // node goes to the bound one.
    ASSERT_EQ(lis.size(), 1);
    EXPECT_EQ(lis.at(0).at(0).toString(), QStringLiteral("actNodeFind"));
    ASSERT_EQ(modbus.size(), 1);
    EXPECT_EQ(modbus.at(0).at(0).toString(), QStringLiteral("actReportForNode"));
    const QList<QAction *> data = form->mnuViewData->actions();
    // Binding Modbus renames the second entry of the data menu and hides the third, fourth and
    // sixth; binding LIS-200 has to undo both.
    EXPECT_EQ(data.at(1)->text(), QStringLiteral("Счётчик Qsonic"));
    for (int i : {2, 3, 5})
        EXPECT_FALSE(data.at(i)->isVisible()) << i;
    form->EventForLis200();
    EXPECT_EQ(data.at(1)->text(), QStringLiteral("Прибор"));
    for (int i : {2, 3, 5})
        EXPECT_TRUE(data.at(i)->isVisible()) << i;
    form->action(QStringLiteral("actReportForNode"))->trigger();
    // The search from before and this report make two; the Modbus frame is no longer addressed.
    EXPECT_EQ(lis.size(), 2);
}

TEST_F(AnalysisWindow, ConnectionFillsTheTreeAndSetsCaptionAndActions)
{
    connect();
    EXPECT_EQ(form->windowTitle(), QStringLiteral("КВОРВЕЛ - Анализ данных - Локальная БД"));
    EXPECT_EQ(ini(QStringLiteral("Interface"), QStringLiteral("UseServerDBAsDefault")), QStringLiteral("OFF"));
    ASSERT_NE(node(QStringLiteral("EK280 № 12345678")), nullptr);
    for (TreeItem *n : form->tree().allNodes())
        qDebug() << n->level() << n->text();
    // The second flow of a device carries a ".2" after its number, while a device with flow 1 is
    // named by the number alone.
    TreeItem *flow2 = node(QStringLiteral("EK290 № 22334455.2"));
    ASSERT_NE(flow2, nullptr);
    form->tree().setSelected(flow2);
    form->tvTreeViewHeaderChange(flow2);
    // The caption is put together anew and is not the node's text: here the number follows the
    // sign without a space.
    EXPECT_EQ(form->ReportCaptions.lis200, QStringLiteral("Формирование отчёта Lis200 по прибору EK290 №22334455.2"));
    TreeItem *unsorted = node(QStringLiteral("Неразобранные"));
    ASSERT_NE(unsorted, nullptr);
    // The two service folders are the first children, in either order; other nodes may follow
    // them.
    ASSERT_GE(unsorted->count(), 2);
    for (int i : {0, 1})
        EXPECT_TRUE(unsorted->item(i)->text() == QStringLiteral("Обработанные") ||
                    unsorted->item(i)->text() == QStringLiteral("Импортированные"));
    // Compressing and reading data are offered on a local database. The action that opens the
    // database already in use is disabled, the one for the other stays available.
    EXPECT_TRUE(form->action(QStringLiteral("actCompressLocalDB"))->isEnabled());
    EXPECT_TRUE(form->action(QStringLiteral("actReadData"))->isEnabled());
    EXPECT_FALSE(form->action(QStringLiteral("actFileOpenLocalDB"))->isEnabled());
    EXPECT_TRUE(form->action(QStringLiteral("actFileOpenServerFB"))->isEnabled());
    // Filling the tree also selects a node, so hooks called on selection have to be set before
    // connect().
    EXPECT_NE(form->tree().selected(), nullptr);
    EXPECT_EQ(exitCode, -1);
}

// The start on a database whose service folders another program is making, its rows uncommitted: the splash
// names the wait and the window keeps answering, and the folders the other made are taken once it commits; held
// past the lock time-out, the start ends with a box naming the cause.
TEST_F(AnalysisWindow, AStartOnHeldServiceFoldersSaysWhatItWaitsOnAndIsBounded)
{
    // Each try of the wait numbers a customer: the generator stands past the customers, as the suite numbers them.
    execute({"ALTER SEQUENCE GEN_CUST_CUSTNUM RESTART WITH 1000"});
    // Far longer than the second the other program holds the rows, so this first start has to
    // succeed by waiting.
    common::Quorvel_INIWrite(QStringLiteral("DatabaseConnection"), QStringLiteral("LockTimeout"), QStringLiteral("30"));
    {
        // Committed after a second.
        testsupport::HeldServiceFolder other(dbFile, std::chrono::seconds(1));
        ASSERT_TRUE(other.inserted());
        auto *splash = new TSplashForm;
        splash->show();
        // The window takes the splash over: after a successful start it is gone, which the null
        // pointer below shows.
        form->SplashForm = splash;
        // The splash and its label are destroyed during connect() while the timer still runs; the
        // guarded pointer then reads null and not a dead label.
        QPointer<QLabel> label = splash->SplashLabel;
        QString shown;
        int ticks = 0;
        QTimer tick;
        // The timer can fire during connect() just when the wait lets events through, so the tick
        // count measures whether the window answers. The first visible text is kept, since the
        // label may change or go later.
        QObject::connect(&tick, &QTimer::timeout, [&] {
            ++ticks;
            if (label && label->isVisible() && shown.isEmpty())
                shown = label->text();
        });
        tick.start(50);
        connect();
        tick.stop();
        // The text names the whole time allowed, 30 s from the ini as 30000 ms, not the second
        // that is really waited.
        EXPECT_EQ(shown, common::ServiceFoldersWaitText(30000));
        // A second of waiting has room for about 20 ticks of 50 ms; five are enough to show that
        // events ran and leave room for a busy machine.
        EXPECT_GE(ticks, 5);
        EXPECT_EQ(exitCode, -1);
        EXPECT_TRUE(form->SplashForm.isNull());
        TreeItem *unsorted = node(QStringLiteral("Неразобранные"));
        ASSERT_NE(unsorted, nullptr);
        // Two folders and not three: the one the other program committed is used, and just the
        // missing one is added.
        EXPECT_EQ(unsorted->count(), 2);
    }

    // The second half starts afresh: without the form and with the service folders deleted, a new
    // start has to make them again and meets the lock.
    form.reset();
    execute({"DELETE FROM CUST WHERE KIND IN ('unsorted', 'imported', 'processed')"});
    makeForm(false);
    form->exitProcess = [this](int code) { exitCode = code; };
    quietModBus();
    common::Quorvel_INIWrite(QStringLiteral("DatabaseConnection"), QStringLiteral("LockTimeout"), QStringLiteral("2"));
    // Without a duration the rows stay uncommitted for the rest of the test, so the wait can end
    // just by its time-out.
    testsupport::HeldServiceFolder other(dbFile);
    auto *splash = new TSplashForm;
    splash->show();
    form->SplashForm = splash;
    // The start will open a modal box that would block the test; the driver answers it and keeps
    // its title and text for the comparison below.
    testsupport::ModalDriver modal;
    modal.setFallback(modal.message());
    QElapsedTimer waited;
    waited.start();
    form->ConnectToDatabase(common::kStorageLocalFB, false);
    // The limit is 2000 ms; the 100 ms less allows for timer inaccuracy. The start must not give
    // up at once.
    EXPECT_GE(waited.elapsed(), 1900);
    EXPECT_EQ(exitCode, common::kConnectFailureExitCode);
    EXPECT_EQ(modal.boxes, QStringList{QStringLiteral("Ошибка|") + common::ServiceFoldersHeldText(2000)});
    // After the failed start the test removes the splash itself. Deleting is harmless if it has
    // gone already, as the guarded pointer then gives null.
    delete form->SplashForm.data();
}

// However narrow the tree panel was kept, the window opens with the service folders' names whole in it (in bold,
// below one another), and no empty white bar stands beside the tool bar.
TEST_F(AnalysisWindow, TheTreeShowsTheServiceFoldersWholeAndNoBarStandsBesideTheToolbar)
{
    // 100 pixels are less than the bold names need, so the window has to widen the panel by
    // itself.
    common::Quorvel_INIWrite(QStringLiteral("Interface"), QStringLiteral("TreePanelWidth"), QStringLiteral("100"));
    connect();
    form->show();
    // Row rectangles and the viewport width mean something just after the window has been laid out
    // on the screen.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get(), 30000));
    TreeItem *unsorted = node(QStringLiteral("Неразобранные"));
    ASSERT_NE(unsorted, nullptr);
    // Two of the names belong to children of this node; they have no visible rectangle until it is
    // open and the pending layout has run.
    unsorted->expand(false);
    QApplication::processEvents();
    QTreeWidget *tree = form->tvTreeViewHeader;
    QFont bold = tree->font();
    bold.setBold(true);
    for (const QString &name :
         {QStringLiteral("Неразобранные"), QStringLiteral("Импортированные"), QStringLiteral("Обработанные")}) {
        TreeItem *folder = node(name);
        ASSERT_NE(folder, nullptr) << name.toStdString();
        const QRect item = tree->visualItemRect(form->tvTreeViewHeader->itemOf(folder));
        const int textRight = item.left() + 20 + QFontMetrics(bold).horizontalAdvance(name);
        EXPECT_LE(textRight, tree->viewport()->width()) << name.toStdString();
    }
    // A maximum of 0 means the tree cannot be scrolled sideways, so nothing in it reaches past the
    // panel.
    EXPECT_EQ(tree->horizontalScrollBar()->maximum(), 0);
    EXPECT_FALSE(form->pnl1->isVisible());
}

TEST_F(AnalysisWindow, SelectionRemembersCaptionsAndProtocolNodes)
{
    // A LIS-200 family that adds its protocol node under every device.
    int added = 0;
    // The hook must be set before connect(), which already selects a node. It stands in for the
    // family's own code: it makes a protocol node whose Show brings up the LIS-200 frame, hangs it
    // under the device and counts the calls.
    form->FrameLis200->AddProtocolNode = [this, &added](TreeItem *device) {
        auto *p = new common::TGasProtocol(nullptr, static_cast<common::TGasDevice *>(device->data()));
        p->Name = QStringLiteral("Lis200");
        p->Show = [this] {
            form->HideAllFrame();
            form->FrameLis200->show();
        };
        common::SubordinateProtocolToDevice(form->tree(), p, p->ParentDevice());
        ++added;
    };
    connect();
    TreeItem *device = node(QStringLiteral("EK280 № 12345678"));
    ASSERT_NE(device, nullptr);
    form->tree().setSelected(device);
    form->tvTreeViewHeaderChange(device);
    // The number is stored along with the kind of node, so that a later start can tell a device
    // from a customer.
    EXPECT_EQ(ini(QStringLiteral("TreeViewIndex"), QStringLiteral("Index")), QStringLiteral("12345678"));
    EXPECT_EQ(ini(QStringLiteral("TreeViewIndex"), QStringLiteral("IndexType")), QStringLiteral("Device"));
    EXPECT_EQ(form->ReportCaptions.lis200, QStringLiteral("Формирование отчёта Lis200 по прибору EK280 №12345678"));
    EXPECT_EQ(form->action(QStringLiteral("actNodeProperties"))->text(), QStringLiteral("Свойства прибора"));
    // One selection adds one protocol node; the count must neither grow nor fall while the
    // selection moves between the device and that node.
    ASSERT_EQ(device->count(), 1);
    // Agrees with the DAYBOUNDPR stored for this device, and stays the same when its protocol node
    // is selected, because that node leads back to the device.
    EXPECT_EQ(form->GasDayStart(), QTime(10, 0));
    EXPECT_TRUE(form->pabUchetMenuPopup());
    // A protocol node cancels the pop-up; it stays under its device while selected.
    TreeItem *protocol = device->getFirstChild();
    form->tree().setSelected(protocol);
    form->tvTreeViewHeaderChange(protocol);
    EXPECT_FALSE(form->pabUchetMenuPopup());
    EXPECT_EQ(device->count(), 1);
    EXPECT_EQ(form->GasDayStart(), QTime(10, 0));
    // Going back to the device first makes the next step a move from a device to another node,
    // which is the case to be checked.
    form->tree().setSelected(device);
    form->tvTreeViewHeaderChange(device);

    // Leaving the device removes its protocol node.
    TreeItem *customer = node(QStringLiteral("Котельная"));
    form->tree().setSelected(customer);
    form->tvTreeViewHeaderChange(customer);
    EXPECT_EQ(device->count(), 0);
    EXPECT_EQ(ini(QStringLiteral("TreeViewIndex"), QStringLiteral("IndexType")), QStringLiteral("Consumer"));
    // With the protocol node gone the frame shown last is not hidden along with it.
    EXPECT_FALSE(form->FrameLis200->isHidden());
    EXPECT_TRUE(form->pabUchetMenuPopup());
    EXPECT_EQ(form->action(QStringLiteral("actNodeProperties"))->text(), QStringLiteral("Свойства потребителя"));

    // The remembered "Consumer" clears the selection.
    form->SetLastDeviceInTree();
    // Just devices are selected again after a refill. A remembered customer leaves the tree
    // without a selection, and the properties action goes back to its general caption.
    EXPECT_EQ(form->tree().selected(), nullptr);
    EXPECT_TRUE(form->pabUchetMenuPopup());
    EXPECT_EQ(form->action(QStringLiteral("actNodeProperties"))->text(), QStringLiteral("Свойства"));

    // No family chosen: no protocol node.
    for (QCheckBox *b : form->StatusBarFiltr->checkBoxes())
        b->setChecked(false);
    // The counter holds the calls made by the earlier selections and has to start again from 0.
    added = 0;
    form->tree().setSelected(device);
    form->tvTreeViewHeaderChange(device);
    EXPECT_EQ(added, 0);
    EXPECT_EQ(device->count(), 0);
}

TEST_F(AnalysisWindow, TreeTagAndRemembering)
{
    connect();
    // Puts the window back into the state before the start was finished, in which a selection must
    // not overwrite what was remembered.
    form->setProperty("tag", -1);
    // connect() may have stored a selection already; with the section gone, an empty IndexText
    // below shows that this selection wrote nothing.
    common::QuorvelIniDeleteSection(QStringLiteral("TreeViewIndex"));
    TreeItem *device = node(QStringLiteral("EK270 № 123456789"));
    form->tree().setSelected(device);
    form->tvTreeViewHeaderChange(device);
    EXPECT_EQ(ini(QStringLiteral("TreeViewIndex"), QStringLiteral("IndexText")), QString());
    form->setProperty("tag", 0);
    // "№ 12345678" selects the equal text, not the longer number that contains it.
    common::Quorvel_INIWrite(QStringLiteral("TreeViewIndex"), QStringLiteral("IndexType"), QStringLiteral("Device"));
    common::Quorvel_INIWrite(QStringLiteral("TreeViewIndex"), QStringLiteral("IndexText"), QStringLiteral("EK280 № 12345678"));
    // The number key is missing since the section was deleted, so the stored text has to lead to
    // the device.
    form->SetLastDeviceInTree();
    EXPECT_EQ(form->tree().selected(), node(QStringLiteral("EK280 № 12345678")));
}

TEST_F(AnalysisWindow, DataChangedFromABusPeerRefillsAndRestores)
{
    connect();
    form->actionActivate = true;
    // Minimised so that the end of the test can tell whether the message brought the window back.
    form->showMinimized();
    // The row is added over a connection of its own, as another program would do it, and the
    // window cannot learn of it without a message.
    common::FirebirdDatabase db;
    ASSERT_TRUE(common::OpenInterbaseDatabase(db, dbFile, QStringLiteral("SYSDBA"), QStringLiteral("masterkey")));
    common::ExecIBQueryInTransaction(db, QStringLiteral("INSERT INTO DEVICES (DEVNUM, FLOWNUM, TYPE, CUSTNUM) VALUES (555, 1, 'EK260', 10)"));
    db.close();
    // The return value counts the windows reached: 1 means this window was found by its class
    // name.
    EXPECT_EQ(platform::postToBusClass(kAnalysisWindowClass, WM_ANALYS_SETTINGS_RELOAD), 1);
    // That nothing happens cannot be waited for with a condition, so the message gets a fixed time
    // in which a refill would have shown.
    QTest::qWait(300);
    EXPECT_EQ(node(QStringLiteral("EK260 № 555")), nullptr);  // 1344 alone does nothing
    EXPECT_EQ(platform::postToBusClass(kAnalysisWindowClass, WM_DATACHANGED), 1);
    // Posting does not wait for the window to act, so the node is awaited while events are
    // processed.
    EXPECT_TRUE(QTest::qWaitFor([&] { return node(QStringLiteral("EK260 № 555")) != nullptr; }, 10000));
    EXPECT_FALSE(form->isMinimized());
}

TEST_F(AnalysisWindow, ActivationReopensAChangedLocalDatabase)
{
    connect();
    form->actionActivate = true;
    // A second copy without the fixture's devices: if a known device disappears, the tree was
    // filled from the other file.
    const QString other = app.dir.filePath(QStringLiteral("Other.fdb"));
    testsupport::copyTemplateDatabase(other);
    common::Quorvel_INIWrite(QStringLiteral("DatabaseConnection"), QStringLiteral("LocalDatabase"), other);
    // Activation compares the path in the ini with the one opened last and reopens the database
    // when they differ.
    form->WMActivate();
    EXPECT_EQ(form->LastOpenedPath(), other);
    EXPECT_EQ(session.IBDatabase1.databaseName(), other);
    EXPECT_EQ(node(QStringLiteral("EK280 № 12345678")), nullptr);
    // Unchanged: nothing is reopened.
    common::FirebirdDatabase *before = &session.IBDatabase1;
    form->WMActivate();
    EXPECT_EQ(session.IBDatabase1.databaseName(), other);
    // "on" is neither ON nor OFF: nothing.
    common::Quorvel_INIWrite(QStringLiteral("Interface"), QStringLiteral("UseServerDBAsDefault"), QStringLiteral("on"));
    // The path differs again, so a reopening would show at once; the unknown switch value alone
    // holds it back.
    common::Quorvel_INIWrite(QStringLiteral("DatabaseConnection"), QStringLiteral("LocalDatabase"), dbFile);
    form->WMActivate();
    EXPECT_EQ(before->databaseName(), other);
}

TEST_F(AnalysisWindow, FilterApplyRefillsAndClosingWaits)
{
    connect();
    form->show();
    // A disabled Apply button is the sign that the tree is being filled, and the window refuses to
    // close meanwhile, since the filling still works on it.
    form->StatusBarFiltr->VisibleApplyFilter()->setEnabled(false);
    EXPECT_FALSE(form->close());
    EXPECT_TRUE(form->isVisible());
    form->StatusBarFiltr->VisibleApplyFilter()->setEnabled(true);
    bool refused = false;
    // Fires just if the refill processes events. The attempt to close thus falls into the running
    // refill, and refused proves both that it took place and that it was turned down.
    QTimer::singleShot(0, [&] { refused = !form->close(); });
    form->FilterButtonClick(true);
    EXPECT_TRUE(refused);
    // The button has to be enabled again after the refill, or the window could no longer be
    // closed.
    EXPECT_TRUE(form->StatusBarFiltr->VisibleApplyFilter()->isEnabled());
    EXPECT_NE(node(QStringLiteral("EK280 № 12345678")), nullptr);
    EXPECT_TRUE(form->close());
}

TEST_F(AnalysisWindow, DateErrorsShowTheirOwnText)
{
    QString shown;
    // The call below blocks in the message box, so the timer is started first; it fires inside the
    // box's own event loop, reads the text and closes it.
    QTimer::singleShot(0, [&] {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *box = qobject_cast<QMessageBox *>(w); box && box->isVisible()) {
                shown = box->text();
                box->close();
            }
    });
    form->ApplicationEvents1Exception(common::EDateTimeError(QStringLiteral("bad")));
    // The text of the error itself, "bad", must not reach the user; date errors have one fixed
    // wording.
    EXPECT_EQ(shown, QStringLiteral("Ввод некорректной даты."));
}

// ---- The settings dialog.

TEST_F(AnalysisWindow, SettingsDialog)
{
    // Without the section LoadIni() has to fall back to its defaults, which the next checks name.
    common::QuorvelIniDeleteSection(QStringLiteral("DefaultUnits"));
    TSettingForm &s = *form->SettingForm;
    s.LoadIni();
    EXPECT_EQ(s.cbPres->currentText(), QStringLiteral("бар"));
    EXPECT_EQ(s.cbTemp->currentText(), QStringLiteral("К"));
    EXPECT_EQ(s.cbWCubes->currentText(), QStringLiteral("м3"));
    EXPECT_EQ(s.MaxColorBox->currentData().toUInt(), 255u);
    EXPECT_EQ(s.MinColorBox->currentData().toUInt(), 16711680u);

    s.show();
    // The button that starts the connection program belongs to the database page and is hidden on
    // the others shown here.
    s.SettPage->setCurrentWidget(s.tsDatabase);
    EXPECT_TRUE(s.btnChange->isVisible());
    s.SettPage->setCurrentWidget(s.DataSheet);
    EXPECT_FALSE(s.btnChange->isVisible());

    // A stored unit outside the list is kept by "Применить".
    common::Quorvel_INIWrite(QStringLiteral("DefaultUnits"), QStringLiteral("Pressure"), QStringLiteral("мбар"));
    s.LoadIni();
    // The combo box cannot offer this unit. If saving took the selected entry regardless, a value
    // set elsewhere would be lost by a mere press of the button.
    s.btnSet->click();
    EXPECT_EQ(ini(QStringLiteral("DefaultUnits"), QStringLiteral("Pressure")), QStringLiteral("мбар"));

    // "Отмена" brings the stored values back.
    s.show();
    s.cbTemp->setCurrentText(QStringLiteral("F"));
    // Cancelling must reload the dialog, since the same object is shown again later and would
    // otherwise still hold the rejected choice.
    s.btnCancel->click();
    EXPECT_EQ(s.cbTemp->currentText(), QStringLiteral("К"));

    // 1128 from a bus peer reloads the connection edits.
    common::Quorvel_INIWrite(QStringLiteral("DatabaseConnection"), QStringLiteral("ModBusDatabase"), QStringLiteral("mb.fdb"));
    // The dialog is addressed by its caption and not by the class of the main window. Delivery is
    // not immediate, hence the wait on the edit.
    EXPECT_EQ(platform::postToBusCaption(QStringLiteral("Настройки"), WM_UPDATEDBPATH), 1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return s.leModbusString->text() == QStringLiteral("mb.fdb"); }, 20000));

    // "Изменить" starts Quorvel_PAR of the program folder without arguments.
    const QString record = app.dir.filePath(QStringLiteral("record.jsonl"));
    // A stub copied under the program's name takes its place and writes the arguments it was given
    // to the record file.
    ASSERT_TRUE(QFile::copy(QStringLiteral(QUORVEL_BIN_DIR "/stubprogram"), app.dir.filePath(QStringLiteral("Quorvel_PAR"))));
    // A child process inherits the environment at its start, so the variable must be set before
    // the click. It is removed afterwards so that later programs do not write to this file.
    qputenv("QUORVEL_STUB_RECORD", QFile::encodeName(record));
    s.show();
    s.SettPage->setCurrentWidget(s.tsDatabase);
    s.btnChange->click();
    // The stub creates the file before it writes its line: wait for the whole line.
    EXPECT_TRUE(QTest::qWaitFor([&] { return testsupport::readBytes(record).endsWith('\n'); }, 30000));
    EXPECT_TRUE(testsupport::readBytes(record).contains("\"args\":[]"));
    qunsetenv("QUORVEL_STUB_RECORD");
    s.hide();
}

// ---- The device filter panel.

TEST(DeviceFilterPanel, ModesAndClickRules)
{
    TPanelIntegratedDeviceFilter f;
    auto box = [&](TAllDeviseAndProtocol m) { return f.box(m); };
    using M = TAllDeviseAndProtocol;
    // Before a mode has been run nothing is chosen, and a question about a family is answered with
    // no.
    EXPECT_FALSE(f.ShowDevObjSelectedInFilter(QStringLiteral("Lis200")));
    f.setUseFilterInModule(TUseFilterInModule::ufDataAnalysis);
    f.RunFilterForAnalysis();
    // In analysis a reset means everything chosen, with the family boxes locked.
    f.ResetFilter();
    EXPECT_EQ(f.VisibleDevAndProt(), TSetOfAll::all());
    EXPECT_TRUE(f.ShowDevObjSelectedInFilter(QStringLiteral("Lis200")));
    for (M m : {M::apLis200, M::apMMS, M::apModbus})
        EXPECT_FALSE(box(m)->isEnabled());

    f.setUseFilterInModule(TUseFilterInModule::ufDataSetsReadout);
    f.RunFilterForSets();
    // Once a family and a kind are chosen, kinds that do not fit are locked. Taking the kind back
    // does not free the TC220, because the Modbus choice still stands, while the EK290 is
    // available.
    box(M::apModbus)->setChecked(true);
    box(M::adEK280)->setChecked(true);
    EXPECT_FALSE(box(M::adTC220)->isEnabled());
    box(M::adEK280)->setChecked(false);
    EXPECT_FALSE(box(M::adTC220)->isEnabled());
    EXPECT_TRUE(box(M::adEK290)->isEnabled());

    // Running the mode again clears the Modbus choice, so the MMS case starts from an empty panel.
    f.RunFilterForSets();
    // After the FC1 is chosen and taken back, the four EK kinds must stay locked by the MMS choice
    // alone.
    box(M::apMMS)->setChecked(true);
    box(M::adFC1)->setChecked(true);
    box(M::adFC1)->setChecked(false);
    for (M m : {M::adEK290, M::adEK280, M::adEK270, M::adEK260})
        EXPECT_FALSE(box(m)->isEnabled());
    QString family, kind;
    // With no kind chosen the family itself is given as the type.
    EXPECT_EQ(f.GetTypeDeviceNabor(family, kind), QStringLiteral("MMS"));
}

// ---- The server database (the test run's Firebird server on loopback).

namespace {

// Answers the server login window with a fixed password.
struct PasswordPrompt : common::HeadlessDbConnectPrompt {
    QString password;
    // The result holds a value whatever the password is, so the login is answered and not
    // cancelled; the other prompts keep the behaviour of the base.
    std::optional<QString> askServerPassword(common::FirebirdDatabase &) override { return password; }
};

}  // namespace

TEST_F(AnalysisWindow, ServerDatabaseAfterLogin)
{
    const QString server = qEnvironmentVariable("QUORVEL_TEST_FB_SERVER");
    // The test needs a running server and is skipped where the environment names none.
    if (server.isEmpty())
        GTEST_SKIP() << "QUORVEL_TEST_FB_SERVER not set";
    const QString file = app.dir.filePath(QStringLiteral("Server.fdb"));
    testsupport::copyTemplateDatabase(file);
    // Firebird takes "server:path", and the path is resolved by the server. As the file lies in
    // this test's folder, the server has to run on the same machine.
    const QString name = server + QLatin1Char(':') + file;
    const QString sysdba = qEnvironmentVariable("QUORVEL_TEST_FB_PASSWORD");
    {
        // The block closes the administrator's connection before the window opens its own. It
        // leaves one known user and a supplier name whose survival can be checked later.
        common::FirebirdDatabase admin;
        ASSERT_TRUE(common::OpenInterbaseDatabase(admin, name, QStringLiteral("SYSDBA"), sysdba));
        common::ExecIBQueryInTransaction(admin, QStringLiteral("DELETE FROM USERS"));
        common::ExecIBQueryInTransaction(admin, QStringLiteral("INSERT INTO USERS (USERNAME, ENCWORD) VALUES (:p1, :p2)"),
                                         QVariantList{QStringLiteral("operator"), common::EncryptQuorvelServerPassword(QStringLiteral("operpw1"))});
        common::ExecIBQueryInTransaction(admin, QStringLiteral("UPDATE Versies SET SupFirm = 'Прежняя'"));
    }
    common::Quorvel_INIWrite(QStringLiteral("DatabaseConnection"), QStringLiteral("ServerDatabase"), name);
    common::Quorvel_INIWrite(QStringLiteral("DatabaseConnection"), QStringLiteral("ServerLogin"), QStringLiteral("SYSDBA"));
    // The ini keeps the password enciphered, so a plain one would be deciphered into something
    // wrong.
    common::Quorvel_INIWrite(QStringLiteral("DatabaseConnection"), QStringLiteral("ServerPassword"),
                             common::EncryptQuorvelServerPassword(sysdba));
    PasswordPrompt login;
    login.password = QStringLiteral("operpw1");
    // The window is made directly with the answering prompt in place of the fixture's, which gives
    // no password.
    form.reset();
    form = std::make_unique<TQuorvel_DataAnForm>(session, login);
    form->connectSettleMs = 0;
    quietModBus();
    // With true the connection goes through the login: the operator named by the prompt's password
    // becomes the current user, although the ini holds the administrator's login.
    form->ConnectToDatabase(common::kStorageServerFB, true);
    EXPECT_EQ(session.IBDatabase1.databaseName(), name);
    EXPECT_EQ(session.Login.CurrentSequrityUser, QStringLiteral("operator"));
    EXPECT_EQ(form->windowTitle(), QStringLiteral("КВОРВЕЛ - Анализ данных - Серверная БД"));
    EXPECT_EQ(ini(QStringLiteral("Interface"), QStringLiteral("UseServerDBAsDefault")), QStringLiteral("ON"));
    // The reverse of the local case: compressing and reading are off, and opening the local
    // database is on offer.
    EXPECT_FALSE(form->action(QStringLiteral("actCompressLocalDB"))->isEnabled());
    EXPECT_FALSE(form->action(QStringLiteral("actReadData"))->isEnabled());
    EXPECT_TRUE(form->action(QStringLiteral("actFileOpenLocalDB"))->isEnabled());

    // An operator may not change the supplier fields on the server; the INI settings stay saved.
    TSettingValues v = LoadSettingValues(&session.IBDatabase1);
    v.SupFirm = QStringLiteral("Новая");
    v.Pressure = QStringLiteral("кПа");
    // The ini part is saved before the rights for the database part are checked. The call
    // therefore throws and still leaves the new pressure unit stored, while the supplier name in
    // the database is unchanged.
    EXPECT_THROW(SaveSettingValues(v, &session.IBDatabase1, session.Login, login), common::SilentAbort);
    EXPECT_EQ(ini(QStringLiteral("DefaultUnits"), QStringLiteral("Pressure")), QStringLiteral("кПа"));
    EXPECT_EQ(LoadSettingValues(&session.IBDatabase1).SupFirm, QStringLiteral("Прежняя"));

    // A server connection that fails without an error (an unknown enciphered password) falls back to the
    // database that was open before: the local one here, with its caption and actions.
    form->ConnectToDatabase(common::kStorageLocalFB, false);
    // No user has this password. With false the connection takes it from the session and does not
    // ask, so the failure comes without a prompt.
    session.Login.CurrentEncryptedPassword = common::EncryptQuorvelServerPassword(QStringLiteral("nobody1"));
    form->ConnectToDatabase(common::kStorageServerFB, false);
    EXPECT_EQ(exitCode, -1);
    EXPECT_EQ(session.IBDatabase1.databaseName(), dbFile);
    EXPECT_EQ(form->windowTitle(), QStringLiteral("КВОРВЕЛ - Анализ данных - Локальная БД"));
    // The default is put back too; left at ON, the next start would try the server again.
    EXPECT_EQ(ini(QStringLiteral("Interface"), QStringLiteral("UseServerDBAsDefault")), QStringLiteral("OFF"));
    EXPECT_TRUE(form->action(QStringLiteral("actCompressLocalDB"))->isEnabled());
}
