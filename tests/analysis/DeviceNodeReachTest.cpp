#include <gtest/gtest.h>

#include "AnalysisWindowFixture.h"
#include "MMSTestData.h"
#include "analysis/gui/CustProps.h"
#include "analysis/gui/DataAnForm.h"
#include "analysis/gui/Lis200Frame.h"
#include "analysis/Lis200DataModule.h"
#include "analysis/gui/MMSFrame.h"
#include "analysis/gui/ModBusFrame.h"
#include "common/QuorvelIni.h"
#include "common/gui/GasTreeWidget.h"
#include "common/gui/ValueListEditor.h"
#include "support/ModalDriver.h"

#include <QAction>
#include <QDateTimeEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTest>

using namespace quorvel;
using namespace quorvel::analysis::gui;
using common::TreeItem;
using testsupport::at;

namespace {

// The analysis window on a database as the unattended chain leaves it: an EK270 processed into "Обработанные"
// and a QSonic meter read over MMS in "Неразобранные", beside the MMS devices of customers (a QSonic № 500
// under "Газпотребитель", an FC1 № 600 under "Котельная") and an EK270 of a customer.
class DeviceNodes : public testsupport::AnalysisWindowFixture {
protected:
    void SetUp() override
    {
        prepareDatabase({"ServerDatabase"});
        testsupport::fillMMSDatabase(dbFile);
        common::Quorvel_INIWrite(QStringLiteral("Interface"), QStringLiteral("HintUnsortedAutoShow"), QStringLiteral("OFF"));
        execute({"INSERT INTO CUST (NAME, KIND) VALUES ('Неразобранные', 'unsorted')",
                 "INSERT INTO CUST (NAME, KIND, PARENTCUST) SELECT 'Обработанные', 'processed', CUSTNUM FROM CUST "
                 "WHERE KIND = 'unsorted'",
                 "INSERT INTO DEVICES (DEVNUM, FLOWNUM, TYPE, CUSTNUM) SELECT 10000001, 1, 'EK270', CUSTNUM FROM CUST "
                 "WHERE KIND = 'processed'",
                 "INSERT INTO DEVICES (DEVNUM, FLOWNUM, TYPE, CUSTNUM) SELECT 10000003, 1, 'QSonic', CUSTNUM FROM CUST "
                 "WHERE KIND = 'unsorted'",
                 "INSERT INTO MMS_DEVICES (DEVNUM, PATHNUM, \"TYPE\") VALUES (10000003, 1, 'QSonic')",
                 "INSERT INTO DEVICES (DEVNUM, FLOWNUM, TYPE, CUSTNUM) VALUES (12345678, 1, 'EK270', 10)"});
        makeForm(false);
        form->FrameModBus->showConnectionError = [](const QString &) {};
        form->FrameModBus->startConnectionSettings = [] {};
        form->show();
        connect();
        settle();
    }
    TreeItem *node(const QString &text)
    {
        for (TreeItem *n : form->tree().allNodes())
            if (n->text() == text)
                return n;
        return nullptr;
    }
    QAction *act(const char *name) { return form->action(QLatin1String(name)); }
};

}  // namespace

// "По прибору" is off for everything inside the service folders and on for the devices of customers, the
// same on a device node, on its protocol node and after a context menu.
TEST_F(DeviceNodes, ReportForNodeFollowsTheFolderOnDeviceAndProtocolNodes)
{
    const struct {
        const char *device;
        const char *protocol;
        bool report;
    } cases[] = {{"EK270 № 10000001", "Lis200", false},
                 {"Счётчик QSonic № 10000003", "MMS", false},
                 {"EK270 № 12345678", "Lis200", true},
                 {"Счётчик QSonic № 500", "MMS", true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.device);
        TreeItem *device = node(QString::fromUtf8(c.device));
        ASSERT_NE(device, nullptr);
        selectAndSettle(device);
        EXPECT_EQ(act("actReportForNode")->isEnabled(), c.report);
        TreeItem *protocol = device->getFirstChild();
        ASSERT_NE(protocol, nullptr);
        EXPECT_EQ(protocol->text(), QString::fromUtf8(c.protocol));
        selectAndSettle(protocol);
        EXPECT_EQ(act("actReportForNode")->isEnabled(), c.report);
        // The context menu over the MMS pages keeps to the same rule.
        if (form->FrameMMS->isVisible()) {
            form->FrameMMS->dgModBusIntArcContextPopupMMS(form->FrameMMS->pgcUchet, false);
            EXPECT_EQ(act("actReportForNode")->isEnabled(), c.report);
        }
    }
}

// The way out of the service folder that the window offers: "Подчинить новому" on a device there puts it
// under a new customer, and there the device is reported on.
TEST_F(DeviceNodes, ADeviceGivenANewCustomerIsReportedOn)
{
    TfrmCustomerProps custProps;
    custProps.Tree = &form->tree();
    custProps.Database = &session.IBDatabase1;
    form->FrameLis200->frmCustomerProps = &custProps;
    selectAndSettle(node(QStringLiteral("EK270 № 10000001")));
    QAction *subordinate = act("actNodeSubordinateToNew");
    ASSERT_TRUE(subordinate->isEnabled());
    testsupport::ModalDriver modals;
    modals.then([&](QWidget *w) {
        EXPECT_EQ(w, &custProps);
        custProps.vleCustProps->SetValues(CustRow::Name, QStringLiteral("Котельная № 2"));
        custProps.btnOK->click();
    });
    subordinate->trigger();
    EXPECT_EQ(modals.pending(), 0);
    settle();
    TreeItem *device = node(QStringLiteral("EK270 № 10000001"));
    ASSERT_NE(device, nullptr);
    ASSERT_NE(device->parent(), nullptr);
    EXPECT_EQ(device->parent()->text(), QStringLiteral("Котельная № 2"));
    EXPECT_EQ(form->tree().selected(), device);
    EXPECT_TRUE(act("actReportForNode")->isEnabled());
    ASSERT_NE(device->getFirstChild(), nullptr);
    selectAndSettle(device->getFirstChild());
    EXPECT_TRUE(act("actReportForNode")->isEnabled());
}

// An MMS device shows its "Архивы" tab beside "Потребитель"; a click on it lists the archives of the device, of
// the device above the "MMS" node, and of the next device selected while the page is open.
TEST_F(DeviceNodes, MMSArchivesOpenFromTheirTab)
{
    TFrmMMS *frame = form->FrameMMS;
    QTabWidget *pages = frame->pgcUchet;
    auto tabShown = [&](QWidget *page) { return pages->isTabVisible(pages->indexOf(page)); };
    auto clickTab = [&](QWidget *page) {
        const QRect r = pages->tabBar()->tabRect(pages->indexOf(page));
        QTest::mouseClick(pages->tabBar(), Qt::LeftButton, {}, r.center());
        settle();
    };
    frame->dtpMMSArcsB->setDateTime(at(1, 0));
    frame->dtpMMSArcsE->setDateTime(at(31, 0));
    frame->pgcMMSArcs->setCurrentWidget(frame->tsMMSIntArc);
    QTableView *grid = frame->dbgMMSIntArc;

    TreeItem *qsonic = node(QStringLiteral("Счётчик QSonic № 500"));
    selectAndSettle(qsonic);
    ASSERT_TRUE(frame->isVisible());
    EXPECT_EQ(pages->currentWidget(), frame->tsMMSCustomer);
    ASSERT_TRUE(tabShown(frame->tsMMSArcs));
    EXPECT_FALSE(tabShown(frame->tsMMSDevice));
    clickTab(frame->tsMMSArcs);
    EXPECT_EQ(pages->currentWidget(), frame->tsMMSArcs);
    ASSERT_EQ(grid->model(), &session.ArchiveViews.MMS_DM.mtMMSIntArc);
    EXPECT_EQ(grid->model()->rowCount(), 5);

    // The next MMS device while the page is open: its own archive.
    TreeItem *fc1 = node(QStringLiteral("FC1 № 600.1"));
    selectAndSettle(fc1);
    EXPECT_EQ(pages->currentWidget(), frame->tsMMSArcs);
    ASSERT_EQ(grid->model(), &session.ArchiveViews.MMS_DM.mtFC1IntArc);
    EXPECT_EQ(grid->model()->rowCount(), 2);

    // From the "MMS" node: back to the customer, then the tab again.
    selectAndSettle(qsonic);
    TreeItem *mms = qsonic->getFirstChild();
    ASSERT_NE(mms, nullptr);
    selectAndSettle(mms);
    clickTab(frame->tsMMSCustomer);
    EXPECT_EQ(pages->currentWidget(), frame->tsMMSCustomer);
    session.ArchiveViews.MMS_DM.mtMMSIntArc.Close();
    ASSERT_TRUE(tabShown(frame->tsMMSArcs));
    clickTab(frame->tsMMSArcs);
    ASSERT_EQ(grid->model(), &session.ArchiveViews.MMS_DM.mtMMSIntArc);
    EXPECT_EQ(grid->model()->rowCount(), 5);
}

// The archive grids show meter readings and time stamps whole under their captions: the EK270's interval
// archive with counters of six figures and more, the QSonic's with its time stamps.
TEST_F(DeviceNodes, ArchiveGridsShowReadingsAndTimeStampsWhole)
{
    common::FirebirdDatabase db;
    ASSERT_TRUE(common::OpenInterbaseDatabase(db, dbFile, QStringLiteral("SYSDBA"), QStringLiteral("masterkey")));
    for (int h = 0; h < 3; ++h)
        ASSERT_TRUE(common::ExecIBQueryInTransaction(
            db,
            QStringLiteral("INSERT INTO INT260 (DEVNUM, FLOWNUM, DEVDATE, STAE, VOLRTOT, VOLSTTOT, VOLRUN, VOLSTUN, GLNUM, "
                           "ARCNUM, PRES, TEMP) VALUES (12345678, 1, :p1, '0x8104', :p2, :p3, :p4, :p5, :p6, :p7, 1.5, 7.5)"),
            QVariantList{at(1, 10 + h), 482480.0001 + h, 733375.9841 + h, 482467.5001 + h, 733356.9841 + h, 1000 + h,
                         1000 + h}));
    db.close();

    TFrmLis200 *lis200 = form->FrameLis200;
    selectAndSettle(node(QStringLiteral("EK270 № 12345678")));
    lis200->dtpArcDate1->setDateTime(at(1, 0));
    lis200->dtpArcDate2->setDateTime(at(2, 0));
    lis200->pgcArchives->setCurrentWidget(lis200->tsIntervalArchiv);
    act("actViewArchives")->trigger();
    settle();
    ASSERT_EQ(lis200->dbgIntArc->model()->rowCount(), 3);
    testsupport::expectColumnsShowWhole(lis200->dbgIntArc);
    // The volume columns carry captions, not the names of their fields.
    for (const char *field : {"IVOLSTTOT", "IVOLSTUN", "IVOLRTOT", "IVOLRUN"}) {
        const int c = lis200->DM->mtIntervalArc.FieldIndex(QLatin1String(field));
        EXPECT_FALSE(lis200->dbgIntArc->isColumnHidden(c)) << field;
        EXPECT_TRUE(lis200->DM->mtIntervalArc.headerData(c, Qt::Horizontal).toString().endsWith(QStringLiteral(", [м3]")))
            << field;
    }

    TFrmMMS *mms = form->FrameMMS;
    mms->dtpMMSArcsB->setDateTime(at(1, 0));
    mms->dtpMMSArcsE->setDateTime(at(31, 0));
    mms->pgcMMSArcs->setCurrentWidget(mms->tsMMSIntArc);
    selectAndSettle(node(QStringLiteral("Счётчик QSonic № 500")));
    QTabWidget *pages = mms->pgcUchet;
    QTest::mouseClick(pages->tabBar(), Qt::LeftButton, {}, pages->tabBar()->tabRect(pages->indexOf(mms->tsMMSArcs)).center());
    settle();
    ASSERT_EQ(mms->dbgMMSIntArc->model(), &session.ArchiveViews.MMS_DM.mtMMSIntArc);
    testsupport::expectColumnsShowWhole(mms->dbgMMSIntArc);
}
