#include <gtest/gtest.h>

#include "analysis/Lis200DataModule.h"
#include "analysis/gui/DataAnForm.h"
#include "analysis/gui/Lis200Frame.h"
#include "common/ConnectParams.h"
#include "common/DeviceHelpers.h"
#include "common/GasTree.h"
#include "common/gui/ValueListEditor.h"
#include "common/FirebirdUtils.h"
#include "common/QuorvelIni.h"
#include "common/ServerLogin.h"
#include "common/gui/GasTreeWidget.h"
#include "common/gui/RadioGroup.h"
#include "support/ModalDriver.h"
#include "support/ProgramFolder.h"
#include "support/TemplateDatabase.h"

#include <QAction>
#include <QDir>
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
class Lis200FrameWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(app.installShippedIni());
        const QString dbFile = app.dir.filePath(QStringLiteral("Quorvel.fdb"));
        testsupport::copyTemplateDatabase(dbFile);
        common::Quorvel_INIWrite(QStringLiteral("DatabaseConnection"), QStringLiteral("LocalDatabase"), dbFile);
        // The MMS database follows the server path; the Modbus database is the same file.
        common::Quorvel_INIWrite(QStringLiteral("DatabaseConnection"), QStringLiteral("ServerDatabase"), dbFile);
        common::Quorvel_INIWrite(QStringLiteral("DatabaseConnection"), QStringLiteral("ModBusDatabase"), dbFile);
        common::Quorvel_INIWrite(QStringLiteral("Interface"), QStringLiteral("UseServerDBAsDefault"), QStringLiteral("OFF"));
        common::FirebirdDatabase db;
        ASSERT_TRUE(common::OpenInterbaseDatabase(db, dbFile, QStringLiteral("SYSDBA"), QStringLiteral("masterkey")));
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
        TreeItem *n = node(text);
        ASSERT_NE(n, nullptr) << text.toStdString();
        form->tree().setSelected(n);
        QTest::qWait(400);
    }
    bool tab(QWidget *page) { return frame->pgcUchet->isTabVisible(frame->pgcUchet->indexOf(page)); }
    bool archive(QWidget *page) { return frame->pgcArchives->isTabVisible(frame->pgcArchives->indexOf(page)); }
    void open()
    {
        form = std::make_unique<TQuorvel_DataAnForm>(session, prompt);
        form->connectSettleMs = 0;
        form->exitProcess = [](int) {};
        frame = form->FrameLis200;
    }
    void connect()
    {
        form->ConnectToDatabase(common::kStorageLocalFB, false);
        form->setProperty("tag", 0);
    }
    void TearDown() override
    {
        form.reset();
        session.IBDatabase1.close();
    }
    TreeItem *node(const QString &text)
    {
        for (TreeItem *n : form->tree().allNodes())
            if (n->text().contains(text))
                return n;
        return nullptr;
    }
    QAction *act(const char *name) { return form->action(QLatin1String(name)); }
    void showTab(QWidget *page) { frame->pgcUchet->setTabVisible(frame->pgcUchet->indexOf(page), true); }

    testsupport::TempAppFolder app;
    TAnalysisSession session;
    common::HeadlessDbConnectPrompt prompt;
    std::unique_ptr<TQuorvel_DataAnForm> form;
    TFrmLis200 *frame = nullptr;
};

}  // namespace

TEST_F(Lis200FrameWindow, ConstructionPagesYearsAndBottomPanel)
{
    for (const char *height : {"0", "-3"}) {
        common::Quorvel_INIWrite(QStringLiteral("Interface"), QStringLiteral("IntBottomPanelHeight"),
                                 QLatin1String(height));
        open();
        EXPECT_EQ(frame->IntBottomPanelHeight, 1) << height;
    }
    const int year = QDate::currentDate().year();
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(frame->abYearsArrayButton[i]->text(), QString::number(year - 7 + i));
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
    EXPECT_TRUE(frame->dbgAudit->isColumnHidden(frame->DM->mtIzmen.FieldIndex(QStringLiteral("LOCK"))));
}

TEST_F(Lis200FrameWindow, BurstOfChangesGivesOneRefresh)
{
    open();
    connect();
    form->show();
    QSignalSpy refreshed(frame, &TFrmLis200::pageRefreshed);
    form->tree().setSelected(node(QStringLiteral("Газпотребитель")));
    for (int i = 0; i < 5; ++i)
        frame->RestartPcUchetChangeTimer();
    ASSERT_TRUE(refreshed.wait(2000));
    QTest::qWait(150);
    EXPECT_EQ(refreshed.count(), 1);
    EXPECT_EQ(frame->ActiveTab, frame->tsCustomer);
    EXPECT_EQ(form->tree().changeDelay(), 200);
    EXPECT_FALSE(act("actReportGridExport")->isEnabled());
    EXPECT_FALSE(act("actToolbarsGraphic")->isEnabled());

    // Counter pages export their grid; the journal of a node that is no device stays unfilled.
    showTab(frame->tsMoncount);
    showTab(frame->tsJournal);
    frame->pgcUchet->setCurrentWidget(frame->tsMoncount);
    ASSERT_TRUE(refreshed.wait(2000));
    EXPECT_TRUE(act("actReportGridExport")->isEnabled());
    EXPECT_TRUE(act("actToolbarsGraphic")->isEnabled());
    EXPECT_FALSE(act("actToolbarsAlarms")->isEnabled());
    frame->pgcUchet->setCurrentWidget(frame->tsJournal);
    ASSERT_TRUE(refreshed.wait(2000));
    EXPECT_EQ(frame->dbgGasFeature->model(), nullptr);

    // With the right panel disabled only the served page changes.
    form->RightPanel->setEnabled(false);
    refreshed.clear();
    frame->RestartPcUchetChangeTimer();
    QTest::qWait(300);
    EXPECT_EQ(refreshed.count(), 0);
    EXPECT_EQ(frame->ActiveTab, frame->tsCustomer);
    EXPECT_EQ(form->tree().changeDelay(), 200);
    EXPECT_FALSE(frame->tmrPcUchetChange->isActive());
}

TEST_F(Lis200FrameWindow, ContextMenuPreparesCopyAndColumnCommands)
{
    open();
    connect();
    frame->PopupUchetMenuAtCursor(frame->dbgInterval, false);
    for (const char *n : {"actEditColumnsTuning", "actEditCopy", "actEditCopyAll", "actEditSelectAll", "actEditCopyCaption"})
        EXPECT_FALSE(act(n)->isEnabled()) << n;

    frame->DM->SetSelectedDeviceType(QStringLiteral("EK280"));
    frame->DM->OpenIzmen(12345678, QDateTime(QDate(2024, 1, 1), QTime()), QDateTime(QDate(2025, 1, 1), QTime()));
    frame->ActiveTab = frame->tsArchives;
    showTab(frame->tsArchives);
    frame->pgcUchet->setCurrentWidget(frame->tsArchives);
    frame->PopupUchetMenuAtCursor(frame->dbgAudit, false);
    for (const char *n : {"actEditColumnsTuning", "actEditCopy", "actEditCopyAll"})
        EXPECT_TRUE(act(n)->isEnabled()) << n;
    EXPECT_EQ(frame->ActivePopupGrid, frame->dbgAudit);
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
    QTest::qWait(100);
    const QString dir = QStringLiteral(QUORVEL_BIN_DIR "/screenshots");
    QDir().mkpath(dir);
    EXPECT_TRUE(form->grab().save(dir + QStringLiteral("/quorvel-lis200-archives.png")));
}

TEST_F(Lis200FrameWindow, EmptyTreeDisablesTheNodeCommands)
{
    open();
    form->show();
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
    modals.setFallback(modals.message());

    select(QStringLiteral("12345678"));
    TreeItem *ek280 = node(QStringLiteral("12345678"));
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
    EXPECT_EQ(frame->vleDevInfo->Values(QStringLiteral("Дата поверки")), QString());
    EXPECT_EQ(frame->vleDevInfo->Values(QStringLiteral("Файл инициализации")), common::QuorvelIniFile());
    frame->pgcUchet->setCurrentWidget(frame->tsCustomer);
    QTest::qWait(200);
    EXPECT_EQ(frame->vleCustInfo->Values(QStringLiteral("Название организации")), QStringLiteral("Газпотребитель"));

    // The consumption page carries over to the next device where it exists.
    frame->pgcUchet->setCurrentWidget(frame->tsInterval);
    QTest::qWait(200);
    select(QStringLiteral("22334455"));
    EXPECT_EQ(frame->pgcUchet->currentWidget(), frame->tsInterval);
    for (QWidget *p : {frame->tsMoncount, frame->tsJournal})
        EXPECT_FALSE(tab(p)) << p->objectName().toStdString();
    for (QWidget *p : {frame->tsMonth1, frame->tsMonth2, frame->tsAudit, frame->ts290})
        EXPECT_FALSE(archive(p)) << p->objectName().toStdString();
    EXPECT_FALSE(frame->pgcErrors->isTabVisible(frame->pgcErrors->indexOf(frame->tsAlarmTimersLIS200)));
    EXPECT_FALSE(act("actViewMonthCounters")->isEnabled());

    select(QStringLiteral("33445566"));
    EXPECT_FALSE(tab(frame->tsInterval));
    EXPECT_FALSE(act("actViewConsumption")->isEnabled());

    // An EK280R with wrong channel numbers: the row is repaired and its actual values follow.
    select(QStringLiteral("44556677"));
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
    const QString dir = QStringLiteral(QUORVEL_BIN_DIR "/screenshots");
    QDir().mkpath(dir);
    EXPECT_TRUE(form->grab().save(dir + QStringLiteral("/quorvel-lis200-corrector.png")));
}

TEST_F(Lis200FrameWindow, ShortDeviceNumberIsNotRepaired)
{
    open();
    connect();
    common::TGasDevice device(nullptr, nullptr);
    device.DevNum = 1234;
    device.VChNum = 7;
    frame->UpdateDeviceChannelNumbers(device);
    EXPECT_EQ(device.VChNum, 7);
    EXPECT_TRUE(frame->mmoLogMemo->toPlainText().contains(QStringLiteral("короче пяти цифр")));
}
