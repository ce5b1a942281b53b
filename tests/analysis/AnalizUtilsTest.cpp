/*
 * Checks the rules behind the analysis tree, the device filter and the settings, first in memory
 * and then on a database. SampleTree supplies a small tree; a test selects a node in it and asks
 * which device, flow or start of the gas day follows from the selection. The database tests share
 * the AnalysisDatabase fixture, which opens its own Firebird connection to the copy made by
 * DatabaseTest; they insert rows through it and read them back through the functions under test.
 * Tests that touch Quorvel.ini work in a temporary program folder.
 */
#include <gtest/gtest.h>

#include "analysis/AnalizUtils.h"
#include "analysis/AnalysisSettings.h"
#include "analysis/AnalysisTree.h"
#include "analysis/AnalysisSession.h"
#include "analysis/DeviceFilterSet.h"
#include "analysis/ReportEasel.h"
#include "common/Conversions.h"
#include "common/FirebirdUtils.h"
#include "common/GasTree.h"
#include "common/QuorvelIni.h"
#include "common/ServerLogin.h"
#include "support/ProgramFolder.h"
#include "support/TemplateDatabase.h"

#include <QDir>

using namespace quorvel::analysis;
using namespace quorvel::common;

namespace {

// A small object tree: customer > EK280 device > "Lis200"/"Modbus" protocol nodes; a virtual device.
struct SampleTree {
    // Holds the nodes, while the objects below are created with new and tied to their nodes. The
    // tests that use this sample end with tree.releaseObjects(), after the last use of any object.
    GasTreeView tree;
    TGasConsumer *customer;
    TGasDevice *device;
    TGasDevice *virt;
    TGasProtocol *lis200, *modbus;

    // Parents come first, because each later step needs an object that already has its node: the
    // devices are added under customer->TreeNode(), and the protocols are placed under the device.
    SampleTree()
    {
        customer = new TGasConsumer(nullptr, nullptr);
        customer->SetTreeNode(tree.add(nullptr, QStringLiteral("Потребитель"), customer));
        device = new TGasDevice(nullptr, customer);
        device->DevNum = 12345678;
        device->FlowNum = 2;
        // This type leads to mtIzmenCalcFieldsNewNameLock, whereas EK270 gives the plain
        // mtIzmenCalcFields.
        device->DevType = QStringLiteral("ОРН-TK12");
        // Only the time matters. 30.12.1899 is day zero of the Delphi date type, so the value
        // means a gas day that starts at 10:00.
        device->DayBoundPr = QDateTime(QDate(1899, 12, 30), QTime(10, 0));
        device->SetTreeNode(tree.add(customer->TreeNode(), QStringLiteral("Корректор EK280 № 12345678"), device));
        lis200 = new TGasProtocol(nullptr, device);
        lis200->Name = QStringLiteral("Lis200");
        SubordinateProtocolToDevice(tree, lis200, device);
        modbus = new TGasProtocol(nullptr, device);
        modbus->Name = QStringLiteral("Modbus");
        SubordinateProtocolToDevice(tree, modbus, device);
        virt = new TGasDevice(nullptr, customer);
        virt->DevType = QStringLiteral("Virtual");
        virt->DevNum = 1;
        virt->SetTreeNode(tree.add(customer->TreeNode(), QStringLiteral("Сумма"), virt));
    }
};

}  // namespace

TEST(AnalysisSelection, NodeKindsGiveTheirDevice)
{
    SampleTree t;
    // A protocol node stands for the device above it, so the number, the flow and the parent
    // device all come from that device.
    t.tree.setSelected(t.lis200->TreeNode());
    // Starts with a value other than the expected one, so that a handler left unset would be
    // noticed.
    TAuditCalcHandler handler = TAuditCalcHandler::mtIzmenCalcFields;
    EXPECT_EQ(SelectedDevice(t.tree, &handler), t.device);
    EXPECT_EQ(handler, TAuditCalcHandler::mtIzmenCalcFieldsNewNameLock);
    EXPECT_EQ(SelectedDeviceNum(t.tree), 12345678);
    EXPECT_EQ(SelectedFlowNum(t.tree), 2);
    EXPECT_EQ(SelectedParentDevice(t.tree), t.device);

    // A customer is no device: the pointer is null and the type is empty, but asking for the
    // number throws, so callers have to check the selection first.
    t.tree.setSelected(t.customer->TreeNode());
    EXPECT_EQ(SelectedDevice(t.tree), nullptr);
    EXPECT_EQ(SelectedDeviceType(t.tree), QString());
    try {
        SelectedDeviceNum(t.tree);
        // Reached only if the call above did not throw.
        FAIL();
    } catch (const Error &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Error in SelectedDeviceNum(): SelectedDevice=nil!"));
    }

    // A virtual device has a type, given in lower case although DevType holds "Virtual". Its
    // number is refused with an error, even though DevNum is set to 1.
    t.tree.setSelected(t.virt->TreeNode());
    EXPECT_EQ(SelectedDeviceType(t.tree), QStringLiteral("virtual"));
    try {
        SelectedDeviceNum(t.tree);
        FAIL();
    } catch (const Error &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Виртуальный прибор не имеет TDevInfo!"));
    }
    EXPECT_EQ(AuditCalcHandlerFor(QStringLiteral("EK270")), TAuditCalcHandler::mtIzmenCalcFields);
    t.tree.releaseObjects();
}

TEST(AnalysisSelection, MemberTextsAndToken)
{
    // The point separates device and flow: "12345678.2" gives 12345678 and 2. With no point, or
    // with nothing after it, the flow is empty.
    const struct {
        const char *text, *dev, *flow;
    } cases[] = {{"12345678", "12345678", ""}, {"12345678.2", "12345678", "2"}, {"12345678.", "12345678", ""}};
    for (const auto &c : cases) {
        EXPECT_EQ(GetDevNumVirtNode(QString::fromUtf8(c.text)), QString::fromUtf8(c.dev)) << c.text;
        EXPECT_EQ(GetFlowNumVirtNode(QString::fromUtf8(c.text)), QString::fromUtf8(c.flow)) << c.text;
    }
    // Token cuts the piece off the text it is given. Without a separator the whole text is the
    // piece, and the caller's string ends up empty.
    QString text = QStringLiteral("abc");
    EXPECT_EQ(quorvel::analysis::Token(text, QStringLiteral(";")), QStringLiteral("abc"));
    EXPECT_TRUE(text.isEmpty());
}

TEST(AnalysisSelection, IntValPeriodPerLevel)
{
    const QDateTime picker(QDate(2024, 5, 15), QTime(13, 25));
    const QTime g(10, 0);
    // Passed in rather than taken from the clock, so the expected end of level 0 stays fixed.
    const QDate today(2026, 3, 1);
    // Levels 0 to 4 mean everything, year, month, day and hour. The first four begin one second
    // after the gas day starts at 10:00, so a value stamped 10:00:00 belongs to the period before.
    // Level 0 runs from 2001 to the turn of the year after today, here 2027. Level 4 ignores the
    // gas day: 13:25 falls into 13:00:01 to 14:00:00. Levels 0 to 2 stop a millisecond before the
    // boundary, levels 3 and 4 on it.
    const struct {
        int level;
        QDateTime start, stop;
    } cases[] = {
        {0, {QDate(2001, 1, 1), QTime(10, 0, 1)}, {QDate(2027, 1, 1), QTime(9, 59, 59, 999)}},
        {1, {QDate(2024, 1, 1), QTime(10, 0, 1)}, {QDate(2025, 1, 1), QTime(9, 59, 59, 999)}},
        {2, {QDate(2024, 5, 1), QTime(10, 0, 1)}, {QDate(2024, 6, 1), QTime(9, 59, 59, 999)}},
        {3, {QDate(2024, 5, 15), QTime(10, 0, 1)}, {QDate(2024, 5, 16), QTime(10, 0, 0)}},
        {4, {QDate(2024, 5, 15), QTime(13, 0, 1)}, {QDate(2024, 5, 15), QTime(14, 0, 0)}},
    };
    for (const auto &c : cases) {
        QDateTime start, stop;
        GetIntValPeriod(c.level, picker, g, start, stop, today);
        EXPECT_EQ(start, c.start) << c.level;
        EXPECT_EQ(stop, c.stop) << c.level;
    }
    // Level 7 has no period. Both values start out equal and must still be equal after the call.
    QDateTime start(QDate(2000, 1, 1), QTime()), stop = start;
    GetIntValPeriod(7, picker, g, start, stop, today);
    EXPECT_EQ(start, stop);
}

TEST(AnalysisTreeRules, IndexCaptionsAndOrder)
{
    // The index is the number after "№"; a caption without that sign gives an empty text.
    EXPECT_EQ(TreeNodeIndexText(QStringLiteral("Корректор EK280 № 12345678")), QStringLiteral("12345678"));
    EXPECT_EQ(TreeNodeIndexText(QStringLiteral("Корректор без номера")), QString());

    TGasDevice d(nullptr, nullptr);
    d.DevNum = 12345678;
    // The R matters: the Lis200 caption drops it and says EK280, while the Modbus and MMS captions
    // keep EK280R.
    d.DevType = QStringLiteral("EK280R");
    TReportCaptions c = ReportCaptions(d);
    EXPECT_EQ(c.lis200, QStringLiteral("Формирование отчёта Lis200 по прибору EK280 №12345678"));
    EXPECT_EQ(c.modbus, QStringLiteral("Формирование отчёта Modbus по прибору EK280R №12345678"));
    EXPECT_EQ(c.mms, QStringLiteral("Формирование отчёта MMS по прибору EK280R №12345678"));
    d.DevType = QStringLiteral("EK290");
    // With a flow number set, the caption appends it after a point: 12345678.2.
    d.FlowNum = 2;
    EXPECT_EQ(ReportCaptions(d).lis200, QStringLiteral("Формирование отчёта Lis200 по прибору EK290 №12345678.2"));

    TreeView tree;
    TreeItem *unsorted = tree.add(nullptr, QStringLiteral("Неразобранные"));
    tree.add(unsorted, QStringLiteral("EK270 № 1"));
    tree.add(unsorted, QStringLiteral("Обработанные"));
    tree.add(unsorted, QStringLiteral("Импортированные"));
    tree.add(unsorted, QStringLiteral("Ателье"));
    // Set before alphaSort, which is expected to order the children by this rule and not by text
    // alone.
    tree.compare = CompareTreeNodes;
    tree.alphaSort(true);
    // The two folders come before any device, but their order between themselves is left open, so
    // either may be at index 0 or 1.
    EXPECT_TRUE(unsorted->item(0)->text() == QStringLiteral("Обработанные") ||
                unsorted->item(0)->text() == QStringLiteral("Импортированные"));
    EXPECT_TRUE(unsorted->item(1)->text() == QStringLiteral("Обработанные") ||
                unsorted->item(1)->text() == QStringLiteral("Импортированные"));
    EXPECT_EQ(unsorted->item(2)->text(), QStringLiteral("EK270 № 1"));
}

TEST(AnalysisTreeRules, SearchPrefersTheEqualText)
{
    GasTreeView tree;
    auto add = [&](const QString &text) {
        auto *d = new TGasDevice(nullptr, nullptr);
        d->SetTreeNode(tree.add(nullptr, text, d));
        return d->TreeNode();
    };
    // Added first and also contains the text "EK270 № 12345", so a search that stopped at the
    // first partial hit would return this node instead of the equal one.
    TreeItem *longer = add(QStringLiteral("EK270 № 123456"));
    TreeItem *exact = add(QStringLiteral("EK270 № 12345"));
    tree.add(nullptr, QStringLiteral("EK270 № 12345 (потребитель)"));
    EXPECT_EQ(TreeItemSearch(&tree, QStringLiteral("EK270 № 12345")), exact);
    // No node has exactly this text, so the first one that contains it is taken.
    EXPECT_EQ(TreeItemSearch(&tree, QStringLiteral("№ 1234")), longer);
    EXPECT_EQ(TreeItemSearch(&tree, QStringLiteral("№ 999")), nullptr);
    // An empty text finds nothing, although every caption contains the empty string.
    EXPECT_EQ(TreeItemSearch(&tree, QString()), nullptr);
    tree.releaseObjects();
}

TEST(AnalysisTreeRules, RememberedNodeAndStartUpTag)
{
    quorvel::testsupport::TempAppFolder app;
    ASSERT_TRUE(app.installShippedIni());
    // Removes what the shipped ini may hold in this section, so the empty reads below depend only
    // on the calls of this test.
    QuorvelIniDeleteSection(QStringLiteral("TreeViewIndex"));
    // An index of -1 stores nothing; the 0 in the next call does, even with an empty number.
    RememberTreeNode(-1, QStringLiteral("1"), QStringLiteral("Device"), QStringLiteral("EK270 № 1"));
    EXPECT_EQ(Quorvel_INIRead(QStringLiteral("TreeViewIndex"), QStringLiteral("IndexText"), QString()), QString());
    RememberTreeNode(0, QString(), QStringLiteral("Device"), QStringLiteral("Без номера"));
    EXPECT_EQ(Quorvel_INIRead(QStringLiteral("TreeViewIndex"), QStringLiteral("IndexType"), QString()), QStringLiteral("Device"));
    EXPECT_EQ(RememberedDeviceText(), QStringLiteral("Без номера"));
    // The stored type decides: the text is given back while the type is Device, and for Consumer
    // the answer is empty.
    RememberTreeNode(0, QString(), QStringLiteral("Consumer"), QStringLiteral("Потребитель"));
    EXPECT_EQ(RememberedDeviceText(), QString());
}

TEST(DeviceFilterSet, NamesAndAnswers)
{
    const struct {
        const char *name;
        TAllDeviseAndProtocol member;
    } cases[] = {{"chkEK270", TAllDeviseAndProtocol::adEK270}, {"chkTC220", TAllDeviseAndProtocol::adTC220},
                 {"Lis200", TAllDeviseAndProtocol::apLis200},  {"chkQSonic", TAllDeviseAndProtocol::adQSonic},
                 {"Modbus", TAllDeviseAndProtocol::apModbus},  {"ничего", TAllDeviseAndProtocol::apRirizi}};
    // Names are accepted with the "chk" prefix or as plain protocol names. An unknown name does
    // not fail but gives apRirizi, so callers cannot tell it from a real hit on that member.
    for (const auto &c : cases)
        EXPECT_EQ(MemberOfName(QString::fromUtf8(c.name)), c.member) << c.name;
    EXPECT_EQ(GetStringEquivalentOfSet(11), QString());

    // With two devices in the set one kind has to be chosen: EK290 is given, not EK270. The return
    // value names the protocol.
    TSetOfAll set;
    set.include(TAllDeviseAndProtocol::apLis200);
    set.include(TAllDeviseAndProtocol::adEK270);
    set.include(TAllDeviseAndProtocol::adEK290);
    QString family, kind;
    EXPECT_EQ(TypeDeviceNabor(set, family, kind), QStringLiteral("Lis200"));
    EXPECT_EQ(kind, QStringLiteral("EK290"));

    TSetOfAll qs;
    qs.include(TAllDeviseAndProtocol::adQSonic);
    qs.include(TAllDeviseAndProtocol::adFC1);
    bool flag = false;
    // The return value and the flag are separate answers: here the call returns false and still
    // sets the flag to true.
    EXPECT_FALSE(BoolQs(qs, flag));
    EXPECT_TRUE(flag);
}

// ---- With a database.

class AnalysisDatabase : public quorvel::testsupport::DatabaseTest {
protected:
    // The base creates the copy, then the ini is installed, and last the fixture's own connection
    // is opened on dbPath().
    void SetUp() override
    {
        DatabaseTest::SetUp();
        ASSERT_TRUE(app.installShippedIni());
        ASSERT_TRUE(OpenInterbaseDatabase(fdb, dbPath(), QStringLiteral("SYSDBA"), QStringLiteral("masterkey")));
    }
    void TearDown() override
    {
        // Our connection is closed before the base tears down its database, in the reverse order
        // of SetUp.
        fdb.close();
        DatabaseTest::TearDown();
    }
    // Runs the statement on the fixture's own connection, the same one that is handed to the
    // functions under test.
    void exec(const QString &sql) { ExecIBQueryInTransaction(fdb, sql); }

    quorvel::testsupport::TempAppFolder app;
    FirebirdDatabase fdb;
};

TEST_F(AnalysisDatabase, DatesWithoutRowsAndVirtualMembers)
{
    // The two functions report "no rows" differently: the first gives NoFirstDate() and
    // NoLastDate(), the second ZeroDateTime() for both.
    QDateTime first, last;
    GetDeviceIntValMinMaxDates(fdb, 12345678, first, last);
    EXPECT_EQ(first, NoFirstDate());
    EXPECT_EQ(last, NoLastDate());
    GetDeviceMinMaxDates(fdb, 12345678, first, last);
    EXPECT_EQ(first, ZeroDateTime());
    EXPECT_EQ(last, ZeroDateTime());

    // The later date goes into one table and the earlier into another, so the range is right only
    // if both are read. With points Firebird reads the day first: 01.03.2024 is 1 March.
    exec(QStringLiteral("INSERT INTO MonValues (DevNum, MonDate) VALUES (12345678, '01.03.2024 10:00:00')"));
    exec(QStringLiteral("INSERT INTO SysStat (DevNum, DevDate, GlNum, ArcNum, SysEvent) VALUES (12345678, '05.01.2023 11:00:00', 1, 1, 1)"));
    GetDeviceMinMaxDates(fdb, 12345678, first, last);
    EXPECT_EQ(first, QDateTime(QDate(2023, 1, 5), QTime(11, 0)));
    EXPECT_EQ(last, QDateTime(QDate(2024, 3, 1), QTime(10, 0)));

    exec(QStringLiteral("INSERT INTO VirtualNode (ID, CustNum, Name, DayBoundPr) VALUES (7, 1, 'Сумма', '30.12.1899 06:30:00')"));
    exec(QStringLiteral("INSERT INTO VirtNodeDevs (VirtNodeID, DevNum, FlowNum, SumSign) VALUES (7, 12345678, 2, -1)"));
    exec(QStringLiteral("INSERT INTO VirtNodeDevs (VirtNodeID, DevNum, FlowNum, SumSign) VALUES (7, 555, 1, 1)"));
    TGasDevice virt(nullptr, nullptr);
    virt.DevType = QStringLiteral("Virtual");
    // For a virtual device DevNum holds the ID of its VirtualNode row, here 7, and not a real
    // device number.
    virt.DevNum = 7;
    const TVirtDates dates = FillDevList(fdb, virt, true, StoredUnits());
    ASSERT_EQ(virt.VirtListCount(), 2);
    // The monthly value of device 12345678 does not count here: without interval values the
    // members give no first and no last date.
    EXPECT_EQ(dates.VirtMinDate, NoFirstDate());
    EXPECT_EQ(dates.VirtMaxDate, NoLastDate());
    // Picks the member other than 555, because the order of the list is not taken for granted.
    const TVirtDevInfo *m = virt.GetVirtListDev(0)->DevNum == 555 ? virt.GetVirtListDev(1) : virt.GetVirtListDev(0);
    EXPECT_EQ(m->FlowNum, 2);
    // SumSign -1 arrives as factor -1 together with the caption for subtraction.
    EXPECT_EQ(m->OperK, -1);
    EXPECT_EQ(m->Oper, QStringLiteral("Вычитание"));
    // The test gave 06:30 only to the VirtualNode row, so the start of the day must come from the
    // database.
    EXPECT_EQ(DeviceGasDayStart(fdb, &virt), QTime(6, 30));
}

TEST_F(AnalysisDatabase, GasDayStartAndDropConstraint)
{
    SampleTree t;
    t.tree.setSelected(t.device->TreeNode());
    EXPECT_EQ(GasDayStart(fdb, t.tree), QTime(10, 0));
    t.tree.setSelected(t.modbus->TreeNode());  // a protocol node: its device's
    EXPECT_EQ(GasDayStart(fdb, t.tree), QTime(10, 0));

    // Makes flow 2 of the sample device a member of virtual node 3, which bans the move checked
    // two steps below.
    exec(QStringLiteral("INSERT INTO VirtNodeDevs (VirtNodeID, DevNum, FlowNum, SumSign) VALUES (3, 12345678, 2, 1)"));
    TreeItem *customer = t.customer->TreeNode();
    // The target node comes first, the dragged node second.
    EXPECT_TRUE(DropBanned(fdb, t.device->TreeNode(), customer));  // a device target
    EXPECT_TRUE(DropBanned(fdb, customer, t.virt->TreeNode()));     // a virtual device
    EXPECT_TRUE(DropBanned(fdb, customer, t.device->TreeNode()));   // a member of a virtual device
    // Removes the only reason for the ban, so the same call with the same nodes is now allowed.
    exec(QStringLiteral("DELETE FROM VirtNodeDevs"));
    EXPECT_FALSE(DropBanned(fdb, customer, t.device->TreeNode()));
    t.customer->Kind = QStringLiteral("unsorted");
    EXPECT_TRUE(DropBanned(fdb, customer, t.device->TreeNode()));  // inside "Неразобранные"
    t.tree.releaseObjects();
}

TEST_F(AnalysisDatabase, SettingValues)
{
    // Loading is expected to empty this key and the one on the next line, so both are filled
    // first.
    Quorvel_INIWrite(QStringLiteral("DatabaseConnection"), QStringLiteral("SQLDataSource"), QStringLiteral("x"));
    Quorvel_INIWrite(QStringLiteral("ShareFolder"), QStringLiteral("Dir"), QStringLiteral("x"));
    // Not a number, so loading has to fall back to 255. With DefaultUnits removed as well, the
    // units come from the built-in defaults.
    Quorvel_INIWrite(QStringLiteral("Interface"), QStringLiteral("MaxColor"), QStringLiteral("красный"));
    QuorvelIniDeleteSection(QStringLiteral("DefaultUnits"));
    QStringList log;
    TSettingValues v = LoadSettingValues(&fdb, [&](const QString &l) { log << l; });
    EXPECT_EQ(v.Pressure, QStringLiteral("бар"));
    EXPECT_EQ(v.Temperature, QStringLiteral("К"));
    EXPECT_EQ(v.WorkCubes, QStringLiteral("м3"));
    EXPECT_EQ(v.StandCubes, QStringLiteral("м3"));
    EXPECT_EQ(v.MaxColor, 255u);
    EXPECT_EQ(v.MinColor, 16711680u);
    // One line in all, although several values were missing or unusable.
    EXPECT_EQ(log.size(), 1);
    EXPECT_EQ(Quorvel_INIRead(QStringLiteral("DatabaseConnection"), QStringLiteral("SQLDataSource"), QString()), QString());
    EXPECT_EQ(Quorvel_INIRead(QStringLiteral("ShareFolder"), QStringLiteral("Dir"), QString()), QString());

    v.SupFirm = QStringLiteral("ООО Поставщик");
    // A folder that does not exist is not written to the ini, yet the rest of the save goes on:
    // the firm name set above is read back by a fresh load.
    v.FTPArcDir = app.dir.filePath(QStringLiteral("нет такой"));
    HeadlessDbConnectPrompt prompt;
    LoginState login;
    login.CurrentSequrityUser = QStringLiteral("LocalUser");
    SaveSettingValues(v, &fdb, login, prompt);
    EXPECT_EQ(Quorvel_INIRead(QStringLiteral("Directories"), QStringLiteral("FTPArcDir"), QString()), QString());
    EXPECT_EQ(LoadSettingValues(&fdb).SupFirm, QStringLiteral("ООО Поставщик"));
    // The same save with an existing folder does store the path, so it was the missing folder that
    // held it back.
    v.FTPArcDir = app.dir.path();
    SaveSettingValues(v, &fdb, login, prompt);
    EXPECT_EQ(Quorvel_INIRead(QStringLiteral("Directories"), QStringLiteral("FTPArcDir"), QString()), app.dir.path());
}

TEST(AnalysisSession, FormatsIgnoreTheLocale)
{
    for (const char *name : {"de_DE", "en_US"}) {
        // Set before the session is created, so a session that took its formats from the default
        // locale would give different texts on the two turns.
        QLocale::setDefault(QLocale(QLatin1String(name)));
        TAnalysisSession s;
        // Single-digit parts show that leading zeros are kept, and 5 March would reveal a swap of
        // day and month.
        const QDateTime moment(QDate(2024, 3, 5), QTime(7, 8, 9));
        EXPECT_EQ(s.FormatDate(moment), QStringLiteral("05.03.2024")) << name;
        EXPECT_EQ(s.FormatTime(moment), QStringLiteral("07:08:09")) << name;
    }
    // The default locale belongs to the whole process, so it is put back for the tests that run
    // afterwards.
    QLocale::setDefault(QLocale::c());
}
