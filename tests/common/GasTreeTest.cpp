/*
 * Tests the tree of gas consumers and devices, first as an in-memory model and then filled from a
 * Firebird database. The model tests build small trees by hand and check moving, sorting, copying
 * and icons. The database tests share a fixture that opens the database, lets buildFixture() write
 * a known set of rows and loads them with FillGasTreeFromDB(). They then act on the tree and check
 * both sides: the tree through dump() and byText(), the rows through count(). Since nodes are
 * looked up by their text, the fixture's names must stay distinct.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "common/FirebirdUtils.h"
#include "common/GasTreeFill.h"
#include "common/ServiceFoldersWait.h"
#include "common/gui/GasTreeWidget.h"
#include "support/HeldServiceFolder.h"
#include "support/TemplateDatabase.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QTimer>
#include <QRegularExpression>

using namespace quorvel::common;

namespace {

// One line per node: indentation by level, text, icon, "*" for bold.
QStringList dump(const TreeView &tree)
{
    // Depends on allNodes() giving a parent before its children, because the indentation alone
    // carries the structure. A node "Zeta" at level 1 with icon 5 gives "  Zeta [5]"; a node whose
    // icon was not set gives [-1].
    QStringList out;
    for (TreeItem *n : tree.allNodes())
        out << QString(n->level() * 2, QLatin1Char(' ')) + n->text() + QStringLiteral(" [%1]").arg(n->imageIndex()) +
                   (n->bold() ? QStringLiteral(" *") : QString());
    return out;
}

// Compares the whole text, case included, so a flow suffix such as ".1" has to be given. The
// result is null when nothing matches, and several tests use that to prove a node is gone.
TreeItem *byText(const TreeView &tree, const QString &text)
{
    return FindNodeByCondition(tree, [&](const TreeItem *n) { return n->text() == text; });
}

// Collects the warnings instead of showing them. Caption and text are joined into one string, so a
// test can compare the whole sequence of warnings with one list.
struct RecordingPrompt : TreeUserPrompt {
    QStringList warnings;
    void warning(const QString &caption, const QString &text) override { warnings << caption + ": " + text; }
};

// ---- without a database ----

TEST(GasTreeModel, MoveNodeRefusesAndMovesObjectsWithExpandedState)
{
    // Builds A > B > C and D > A. The second A is there to clash with the first one's name when
    // that one is moved under D.
    GasTreeView tree;
    auto *a = new TGasConsumer(nullptr, nullptr);
    TreeItem *na = tree.add(nullptr, "A", a);
    // The link runs both ways: the node carries the object and the object knows its node.
    // MoveNode() has to renew the second half, which is checked after the successful move.
    a->SetTreeNode(na);
    TreeItem *nb = tree.add(na, "B");
    TreeItem *nc = tree.add(nb, "C");
    TreeItem *other = tree.add(nullptr, "D");
    tree.add(other, "A");
    nb->setExpanded(true);
    na->setExpanded(true);

    struct Case {
        TreeItem *node;
        TreeView *dst;
        TreeItem *target;
        QString message;
    };
    // One refusal rule per row. The first row would also be a name clash under D, so the missing
    // tree is reported ahead of it. The last row moves B to the parent it already has: the equal
    // name found there is B's own, and the answer is the same clash message.
    const Case cases[] = {
        {na, nullptr, other, "DstTreeNodes = nil!"},
        {na, &tree, nc, "Нельзя переместить узел под дочерний!"},
        {na, &tree, na, "Нельзя переместить узел под себя!"},
        {na, &tree, other, "MoveNode error: узел с таким названием здесь уже есть!"},
        {nb, &tree, na, "MoveNode error: узел с таким названием здесь уже есть!"},
    };
    for (const Case &c : cases) {
        try {
            MoveNode(c.node, c.dst, c.target);
            ADD_FAILURE() << "no refusal: " << c.message.toStdString();
        } catch (const GasTreeError &e) {
            EXPECT_EQ(e.message(), c.message);
        }
    }
    // A, B, C, D and the second A: the refusals neither lost a node nor left a half-made copy.
    EXPECT_EQ(tree.count(), 5);

    // The checks go on from the returned node and from a->TreeNode(), not from na, because the
    // move may put a different node in its place.
    TreeItem *moved = MoveNode(na, &tree, tree.add(nullptr, "E"));
    EXPECT_EQ(a->TreeNode(), moved);
    EXPECT_EQ(moved->parent()->text(), "E");
    // The test did not expand E, so it is the move that opens the target. The two checks after it
    // show that A and B keep the open state they had before.
    EXPECT_TRUE(moved->parent()->expanded());
    EXPECT_TRUE(moved->expanded());
    EXPECT_TRUE(moved->getFirstChild()->expanded());
    EXPECT_EQ(moved->getFirstChild()->getFirstChild()->text(), "C");
    DeleteNodeAndObjects(moved);
}

TEST(GasTreeModel, UnsortedFolderSortsLastInBoldOrIsRemoved)
{
    GasTreeView tree;
    // Creates a consumer and its node and links them in both directions. The kinds "unsorted",
    // "processed" and "imported" mark the service folders; "ek" is used for ordinary customers.
    auto add = [&](TreeItem *parent, const QString &text, const QString &kind) {
        auto *c = new TGasConsumer(nullptr, nullptr);
        c->Kind = kind;
        c->Name = text;
        c->SetTreeNode(tree.add(parent, text, c));
        return c->TreeNode();
    };
    TreeItem *u = add(nullptr, "Неразобранные", "unsorted");
    add(u, "Обработанные", "processed");
    add(u, "Импортированные", "imported");
    add(nullptr, "Яблоко", "ek");
    add(nullptr, "Zeta", "ek");
    add(nullptr, "10 лет", "ek");
    // Digits sort before Latin and Latin before Cyrillic. By its letter the unsorted folder would
    // come before "Яблоко", yet it has to end up last. Its children were added in the order О, И
    // and come out as И, О, so the sort reaches inside the folder too.
    Alphasort_And_MoveUnsortedFolder(tree, TNodeDeviceType::ndtAll);
    EXPECT_EQ(dump(tree), QStringList({"10 лет [-1]", "Zeta [-1]", "Яблоко [-1]", "Неразобранные [-1] *",
                                       "  Импортированные [-1]", "  Обработанные [-1]"}));
    EXPECT_TRUE(IsServiceFolder(u));
    EXPECT_TRUE(IsInsideOfServiceFolder(byText(tree, "Обработанные")));
    EXPECT_FALSE(IsInsideOfServiceFolder(byText(tree, "Zeta")));
    // This mode removes the folder with both of its children, so u must not be used from here on.
    Alphasort_And_MoveUnsortedFolder(tree, TNodeDeviceType::ndtAllExceptUnsorted);
    EXPECT_EQ(dump(tree), QStringList({"10 лет [-1]", "Zeta [-1]", "Яблоко [-1]"}));
}

TEST(GasTreeModel, CustomerIconFollowsChildCustomers)
{
    GasTreeView tree;
    auto *parent = new TGasConsumer(nullptr, nullptr);
    parent->Kind = "ek";
    parent->SetTreeNode(tree.add(nullptr, "P", parent));
    // The parent's first icon is set by an explicit call. Icon 0 is a customer without child
    // customers, icon 5 one that has them.
    _SetGasConsumerIcon(parent);
    EXPECT_EQ(parent->TreeNode()->imageIndex(), 0);
    auto *child = new TGasConsumer(nullptr, nullptr);
    child->Kind = "ek";
    child->SetTreeNode(tree.add(parent->TreeNode(), "C", child));
    // Setting the parent is enough to turn the parent's icon from 0 to 5; no icon call follows.
    // The child already has its node under the parent at this point.
    child->SetParentConsumer(parent);
    EXPECT_EQ(parent->TreeNode()->imageIndex(), 5);
    EXPECT_EQ(parent->TreeNode()->selectedIndex(), 5);
    // Deleting a node leaves its object alive: the child is still unlinked from its parent and
    // then deleted by the test itself. After both steps the parent's icon is back to 0.
    tree.deleteNode(child->TreeNode());
    child->SetParentConsumer(nullptr);
    delete child;
    EXPECT_EQ(parent->TreeNode()->imageIndex(), 0);
}

TEST(GasTreeModel, DevicePredicatesAndMemberList)
{
    TGasDevice d(nullptr, nullptr);
    // The samples show how loose the match is: "tc215" passes in lower case, "TC2" without a full
    // number and "орн-tk12" with a prefix in front.
    for (const char *t : {"TK220", "tc215", "TC2", "орн-tk12"}) {
        d.DevType = QString::fromUtf8(t);
        EXPECT_TRUE(d.IsTC210orTC215orTC220()) << t;
    }
    d.DevType = "EK270";
    EXPECT_FALSE(d.IsTC210orTC215orTC220());
    EXPECT_TRUE(d.IsLis200());
    d.DevType = "Virtual";
    EXPECT_TRUE(d.IsVirtual());
    EXPECT_FALSE(d.IsLis200());

    // Length 2 makes 0 and 1 the valid indexes. Slot 1 is written and read back, while index 2 is
    // the first one outside.
    d.SetDeviceListLength(2);
    TVirtDevInfo info;
    info.DevNum = 42;
    info.Oper = "Сложение";
    info.OperK = 1;
    d.SetVirtListDev(1, info);
    d.SetVirtListDev(2, info);  // outside: ignored
    ASSERT_NE(d.GetVirtListDev(1), nullptr);
    EXPECT_EQ(d.GetVirtListDev(1)->DevNum, 42);
    EXPECT_EQ(d.GetVirtListDev(2), nullptr);
    // The two ends differ: reading past the end gives null, but a negative index throws, and the
    // message names the index.
    try {
        d.GetVirtListDev(-1);
        ADD_FAILURE();
    } catch (const std::out_of_range &e) {
        EXPECT_STREQ(e.what(), "Out of VirtList range getting by Index = -1");
    }
}

TEST(GasTreeModel, FindCopyAndExpandedStateHelpers)
{
    // Builds Alpha > Beta > Gamma with "alphabet" as a second top-level node, so a search for
    // "alpha" has two hits with other nodes between them.
    TreeView tree;
    TreeItem *a = tree.add(nullptr, "Alpha");
    TreeItem *b = tree.add(a, "Beta");
    tree.add(b, "Gamma");
    tree.add(nullptr, "alphabet");
    EXPECT_EQ(FindNextNodeContainingText(tree, "ALPHA"), a);
    // With a start node the search goes on after it: from Beta it passes Gamma and stops at
    // "alphabet". Without one it begins at the first node and finds Alpha. Case is ignored in
    // both.
    EXPECT_EQ(FindNextNodeContainingText(tree, "ALPHA", b)->text(), "alphabet");
    // Every string contains the empty one, so without a rule of its own this search would return
    // the first node.
    EXPECT_EQ(FindNextNodeContainingText(tree, ""), nullptr);

    TreeView copy;
    TreeCopyCache cache;
    // The node comes with its ancestors but without siblings or children. The cache remembers the
    // copies, so asking for the same node again returns the same pointer and adds nothing.
    TreeItem *g = CopyNodeWithoutChildren(b->getFirstChild(), copy, cache);
    EXPECT_EQ(dump(copy), QStringList({"Alpha [-1]", "  Beta [-1]", "    Gamma [-1]"}));
    EXPECT_EQ(CopyNodeWithoutChildren(b->getFirstChild(), copy, cache), g);
    // A cache entry with a null node is treated as an error. It is neither taken for a missing
    // entry, which would make a second copy, nor returned to the caller.
    cache.insert("Lost", nullptr);
    TreeItem *lost = tree.add(nullptr, "Lost");
    EXPECT_THROW(CopyNodeWithoutChildren(lost, copy, cache), GasTreeError);

    a->setExpanded(true);
    QStringList expanded;
    SaveExpandedNodes(&expanded, a);
    EXPECT_EQ(expanded, QStringList{"Alpha"});
    // Beta is opened after the state was saved, so it is not in the list. Restoring has to close
    // it again: it sets the saved state as a whole and does not merely open the nodes listed.
    b->setExpanded(true);
    RestoreExpandedNodes(&expanded, a);
    EXPECT_TRUE(a->expanded());
    EXPECT_FALSE(b->expanded());
    EXPECT_THROW(SaveExpandedNodes(nullptr, a), GasTreeError);
    // Beta lies inside Alpha, so the source would grow while it is being copied; the call is
    // refused instead.
    EXPECT_THROW(CopySubtree(a, &tree, b, {}), GasTreeError);

    // The icon shows that CopyTree() carries more than texts, and the "stale" node shows that it
    // empties the destination first.
    b->setImageIndex(5);
    TreeView whole;
    whole.add(nullptr, "stale");
    CopyTree(tree, whole);
    EXPECT_EQ(dump(whole), dump(tree));
    EXPECT_EQ(whole.changeDelay(), 200);
}

// A node copied with its path reuses the ancestors already copied and replaces its earlier copy.
TEST(GasTreeModel, CopyNodeWithPathBuildsAndReusesThePath)
{
    using namespace treepath;
    // "Улица" exists under both towns, so matching by text alone could pick the wrong street. The
    // copy has to be found by its whole path.
    TreeView source;
    TreeItem *town = source.add(nullptr, "Город");
    TreeItem *street = source.add(town, "Улица");
    TreeItem *dev1 = source.add(street, "EK270 № 1");
    source.add(dev1, "Поток 1");
    TreeItem *dev2 = source.add(street, "EK270 № 2");
    dev2->setImageIndex(7);
    TreeItem *other = source.add(nullptr, "Другой");
    source.add(other, "Улица");

    TreeView chosen;
    TreeItem *copy = CopyNodeWithPath(dev1, chosen);
    // The device brings its own child along, but its ancestors come without their other children:
    // № 2 is absent until it is copied itself.
    EXPECT_EQ(dump(chosen), QStringList({"Город [-1]", "  Улица [-1]", "    EK270 № 1 [-1]", "      Поток 1 [-1]"}));
    EXPECT_EQ(copy->text(), "EK270 № 1");
    EXPECT_EQ(CopyNodeWithPath(dev2, chosen)->imageIndex(), 7);
    // Copying again replaces the copy instead of adding a second one.
    CopyNodeWithPath(dev1, chosen);
    // № 1 now stands behind № 2. Its old copy was removed and the new one appended, so the order
    // follows the latest copying and not the source tree.
    EXPECT_EQ(dump(chosen), QStringList({"Город [-1]", "  Улица [-1]", "    EK270 № 2 [7]", "    EK270 № 1 [-1]",
                                         "      Поток 1 [-1]"}));
    // A street of the same name under another town gets its own path.
    CopyNodeWithPath(other->getFirstChild(), chosen);
    EXPECT_EQ(chosen.topCount(), 2);
    EXPECT_EQ(FindMatchingNode(other->getFirstChild(), chosen)->parent()->text(), "Другой");
    // This node exists in the source only, and a path without a counterpart gives null.
    EXPECT_EQ(FindMatchingNode(source.add(nullptr, "Нет"), chosen), nullptr);
}

// ---- on a database ----

class GasTreeDb : public quorvel::testsupport::DatabaseTest {
protected:
    void SetUp() override
    {
        DatabaseTest::SetUp();
        // A fatal failure in SetUp() makes the test framework skip the test body, so no test runs
        // on a closed database.
        ASSERT_TRUE(OpenInterbaseDatabase(fdb, dbPath(), "SYSDBA", "masterkey"));
        // Tables of the device deletion that the schema does not hold yet.
        const char *missing[][2] = {
            {"MB_DEVICES", "TYPE"},          {"MB_EK_ARCHIVE", "DEVTYPE"},       {"MB_EK_PARAM", "DEVTYPE"},
            {"MMS_DEVICES", "TYPE"},         {"MMS_Q_DAILY_ARC", "DEVTYPE"},     {"MMS_Q_ERROR_ARC", "DEVTYPE"},
            {"MMS_Q_EVENT_ARC", "DEVTYPE"},  {"MMS_Q_HOURS_ARC", "DEVTYPE"},     {"MMS_Q_METROLOGY_ARC", "DEVTYPE"},
            {"MMS_Q_SYSPARAM_ARC", "DEVTYPE"}, {"MB_FC_ASTR_PARAM", "DEVTYPE"},  {"MMS_FC1_ASTR_ARC", "DEVTYPE"},
            {"MMS_FC1_GQ_INTERVAL", "DEVTYPE"}, {"MMS_FC1_INTERVAL_FR_ARC", "DEVTYPE"},
            {"MMS_FC1_MONTHLY_FR_ARC", "DEVTYPE"}, {"MMS_FC1_DAILY_ARC", "DEVTYPE"},
            {"MMS_FC1_DAILY_FR_ARC", "DEVTYPE"}, {"MMS_FC1_EVENT_ARC", "DEVTYPE"},
            {"MMS_FC1_METROLOGY_ARC", "DEVTYPE"}, {"MMS_FC1_SYSPARAM_ARC", "DEVTYPE"},
            {"MMS_FC1_SOFTWARE_INFO", "INFO"}};
        // A table made here has just the device number and one text column, enough for a deletion
        // by number and type. Tables the schema already has are left alone. The deletion test
        // writes RecordingTime into MB_EK_Archive, so it needs the schema's own table there.
        for (auto &t : missing)
            if (!TableExists(t[0], fdb))
                ExecIBQueryInTransaction(fdb, QStringLiteral("CREATE TABLE %1 (DEVNUM BIGINT, %2 VARCHAR(10))")
                                                  .arg(QLatin1String(t[0]), QLatin1String(t[1])));
        tree.prompt = &prompt;
        tree.logMemo = [this](const QString &line) { log << line; };
    }
    void TearDown() override
    {
        // Undoes SetUp() in reverse: the tree lets go of its objects while the database is still
        // open, then the connection closes, and the base class comes last.
        tree.releaseObjects();
        fdb.close();
        DatabaseTest::TearDown();
    }

    // Leaving out the parent stores NULL. The number comes from RETURNING and is handed back for
    // use as a parent or as a device's customer. The insert runs through the value-reading query,
    // so the commit is done here separately.
    int addCust(const QString &name, const QString &kind, const QVariant &parent = {})
    {
        const int n = GetQueryAloneFieldValue(fdb,
                                              "INSERT INTO Cust (Name, Kind, ParentCust) VALUES (:p1, :p2, :p3) "
                                              "RETURNING CustNum",
                                              QVariantList{name, kind, parent}, 0)
                          .toInt();
        Commit_Transaction(fdb);
        return n;
    }
    // The channel numbers default to 0, which the protocol filter test relies on: with Lis200 as
    // the only protocol, a device without channels is hidden.
    void addDevice(qint64 num, int flow, const QString &type, int cust, qint64 vch = 0, qint64 nch = 0)
    {
        ExecIBQueryInTransaction(fdb,
                                 "INSERT INTO Devices (DevNum, FlowNum, Type, CustNum, VChNum, NChNum) "
                                 "VALUES (:p1, :p2, :p3, :p4, :p5, :p6)",
                                 QVariantList{num, flow, type, cust, vch, nch});
    }
    // Reads the first value of a query as an integer, so it also serves for plain columns such as
    // ParentCust. An empty parameter list is passed on as an invalid QVariant, meaning no
    // parameters.
    int count(const QString &sql, const QVariantList &params = {})
    {
        return GetQueryAloneFieldValue(fdb, sql, params.isEmpty() ? QVariant() : QVariant(params), 0).toInt();
    }

    // Customers, folders, real and virtual devices, a two-flow EK290, a device whose customer row is
    // missing, an "et" customer, an orphan and a parent cycle.
    void buildFixture()
    {
        EnsureServiceFoldersExist(fdb);
        alpha = addCust("Альфа", "ek");
        workshop = addCust("Альфа-Цех", "ek", alpha);
        // NULL and -1 both mean the top level: "Альфа" is stored with the first, "Бета" with the
        // second, and both must come out at level 0.
        beta = addCust("Бета", "ek", -1);
        zeta = addCust("Zeta Ltd", "ek");
        et = addCust("Тест ET", "et");
        // No customer has the number 9999, so this one has to land under "Импортированные" when
        // the unsorted folder is shown.
        addCust("Сирота", "ek", 9999);
        // The cycle takes three steps because each row needs the other's number: the first is
        // stored without a parent, the second under it, and then the first is hung under the
        // second. The fill has to break the ring, and the expected result is "Круг-2" on top with
        // "Круг-1" below it.
        const int ring1 = addCust("Круг-1", "ek");
        const int ring2 = addCust("Круг-2", "ek", ring1);
        ExecIBQueryInTransaction(fdb, "UPDATE Cust SET ParentCust = :p1 WHERE CustNum = :p2", QVariantList{ring2, ring1});
        // Channel 11 ties this device to the ActValues row that the deletion test expects to
        // disappear.
        addDevice(100001, 1, "EK270", alpha, 11, 12);
        addDevice(200002, 1, "EK290", beta, 21, 22);
        addDevice(200002, 2, "EK290", beta, 23, 24);
        addDevice(300003, 1, "QSonic", workshop);
        addDevice(400004, 1, "FC1", zeta);
        addDevice(500005, 1, "ET211", beta);
        // Customer 777 does not exist. The device is still read: it goes under "Обработанные", or
        // to the top level in the mode without the unsorted folder.
        addDevice(600006, 1, "EK280R", 777);
        addDevice(700007, 1, "EK260", et, 71, 72);
        const int v = GetQueryAloneFieldValue(fdb, "INSERT INTO VirtualNode (CustNum, Name) VALUES (:p1, :p2) RETURNING ID",
                                              QVariantList{beta, "Сумма Бета"}, 0)
                          .toInt();
        Commit_Transaction(fdb);
        // Makes 500005 a member of the virtual device. That membership is what later blocks moving
        // it to another customer and deleting it alone.
        ExecIBQueryInTransaction(fdb, "INSERT INTO VirtNodeDevs (VirtNodeID, DevNum, FlowNum, SumSign) VALUES (:p1, :p2, 1, 1)",
                                 QVariantList{v, 500005});
        // One row belongs to a device that stays and one to the device of the "et" customer, so a
        // removal that takes too much shows up as well as one that takes too little.
        for (qint64 dev : {qint64(100001), qint64(700007)})
            ExecIBQueryInTransaction(fdb, "INSERT INTO IntVal (DevDate, DevNum, FlowNum) VALUES (:p1, :p2, 1)",
                                     QVariantList{QDateTime(QDate(2024, 1, 1), QTime(10, 0)), dev});
    }

    FirebirdDatabase fdb;
    GasTreeView tree;
    RecordingPrompt prompt;
    QStringList log;
    int alpha = 0, workshop = 0, beta = 0, zeta = 0, et = 0;
};

TEST_F(GasTreeDb, EnsureServiceFoldersCreatesThemOnce)
{
    EnsureServiceFoldersExist(fdb);
    // The second call must find the rows of the first, so the count stays at three: the folder and
    // its two children.
    EnsureServiceFoldersExist(fdb);
    EXPECT_EQ(count("select count(*) from cust"), 3);
    const int unsorted = FindServiceFolderCustNum(fdb, TServiceNodeType::sntUnsorted);
    EXPECT_GT(unsorted, 0);
    EXPECT_EQ(count("select count(*) from cust where ParentCust = :p1 and Name in ('Импортированные', 'Обработанные')",
                    {unsorted}),
              2);
    EXPECT_EQ(count("select count(*) from cust where Kind = 'unsorted' and Name = 'Неразобранные' and ParentCust is null"), 1);

    FillGasTreeFromDB(fdb, tree, TNodeDeviceType::ndtAll);
    EXPECT_EQ(dump(tree), QStringList({"Неразобранные [7] *", "  Импортированные [9]", "  Обработанные [8]"}));
}

// Another program creating the folders on the same fresh database at the same moment: our insert meets its row
// (waiting until it commits), and its folders are taken as they are.
TEST_F(GasTreeDb, FoldersAnotherProgramCreatesAtTheSameMomentAreTaken)
{
    // Signals that the other connection has inserted its rows but not yet committed them. Without
    // it our call could run first and never meet a held row.
    std::promise<void> inserted;
    std::thread other([&] {
        FirebirdDatabase db;
        ASSERT_TRUE(OpenInterbaseDatabase(db, dbPath(), "SYSDBA", "masterkey"));
        db.startTransaction();
        ExecIBQuery(db, "INSERT INTO Cust (Name, Kind) VALUES ('Неразобранные', 'unsorted')");
        // Takes the parent's number from the row inserted just before, which this transaction can
        // already see although it is not committed.
        ExecIBQuery(db, "INSERT INTO Cust (Name, Kind, ParentCust) SELECT 'Импортированные', 'imported', CustNum "
                        "FROM Cust WHERE Kind = 'unsorted'");
        ExecIBQuery(db, "INSERT INTO Cust (Name, Kind, ParentCust) SELECT 'Обработанные', 'processed', CustNum "
                        "FROM Cust WHERE Kind = 'unsorted'");
        inserted.set_value();
        // Keeps the rows uncommitted long enough for the main thread to run into them.
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
        db.commit();
        db.close();
    });
    inserted.get_future().wait();
    // The macro catches an exception and lets the test go on, so join() is reached either way;
    // destroying a thread that is still joinable would end the whole program.
    EXPECT_NO_THROW(EnsureServiceFoldersExist(fdb));
    other.join();
    EXPECT_EQ(count("select count(*) from cust"), 3);
    EXPECT_EQ(count("select count(*) from cust where Kind = 'unsorted'"), 1);
}

// A start on a fresh database whose folders another program is making: the wait is told once and the events go
// on meanwhile; the folders the other made are taken once it commits; a row held past the bound ends the wait with
// the cause, leaving nothing of ours behind.
TEST_F(GasTreeDb, AStartWaitsOnHeldFoldersWithinItsBoundAndSaysSo)
{
    // Nothing held: no wait.
    {
        QStringList told;
        // False means that there was nothing to wait for, and the callback stays silent. The call
        // has still created the folders, which is why the rows are deleted before the next block.
        EXPECT_FALSE(EnsureServiceFoldersWithin(fdb, 2000, [&](const QString &t) { told << t; }));
        EXPECT_TRUE(told.isEmpty());
        ExecIBQueryInTransaction(fdb, "DELETE FROM Cust");
    }
    {
        // Committed after 800 ms.
        quorvel::testsupport::HeldServiceFolder other(dbPath(), std::chrono::milliseconds(800));
        ASSERT_TRUE(other.inserted());
        QStringList told;
        int ticks = 0;
        // Counts event loop rounds: a QTimer fires only while events are processed, so ticks
        // during the call prove that the wait does not block the loop.
        QTimer tick;
        QObject::connect(&tick, &QTimer::timeout, [&] { ++ticks; });
        tick.start(50);
        EXPECT_TRUE(EnsureServiceFoldersWithin(fdb, 30000, [&](const QString &t) { told << t; }));
        EXPECT_EQ(told, QStringList{ServiceFoldersWaitText(30000)});
        // The comparison above uses the same function that makes the message, so it would follow
        // any change of wording. This one pins the text itself and the conversion of 30000 ms to
        // 30 s.
        EXPECT_EQ(told.value(0), "Ожидание: служебные папки (Неразобранные, Импортированные, Обработанные) заняты "
                                 "другим подключением к БД, не дольше 30 с...");
        // An 800 ms wait has room for about 16 ticks of 50 ms. Asking for 5 leaves slack for a
        // busy machine.
        EXPECT_GE(ticks, 5);
    }
    EXPECT_EQ(count("select count(*) from cust where Kind = 'unsorted'"), 1);
    EXPECT_EQ(count("select count(*) from cust where Kind in ('imported', 'processed')"), 2);

    ExecIBQueryInTransaction(fdb, "DELETE FROM Cust");
    {
        // Without a duration the row stays held beyond the 2000 ms bound, so the wait has to give
        // up.
        quorvel::testsupport::HeldServiceFolder other(dbPath());
        QElapsedTimer waited;
        waited.start();
        try {
            // The callback may be empty; the wait then works without telling anyone.
            EnsureServiceFoldersWithin(fdb, 2000, {});
            ADD_FAILURE() << "no time-out";
        } catch (const ServiceFoldersHeldError &e) {
            EXPECT_FALSE(e.stopped());
            EXPECT_EQ(e.message(), ServiceFoldersHeldText(2000));
            EXPECT_TRUE(e.message().startsWith("Запуск прерван: служебные папки")) << e.message().toStdString();
            EXPECT_TRUE(e.message().contains("дольше 2 с.")) << e.message().toStdString();
        }
        // The lower limit allows 100 ms of timer tolerance. The upper one is wide on purpose: it
        // catches a wait that ignores its bound without failing on a slow machine.
        EXPECT_GE(waited.elapsed(), 1900);
        EXPECT_LT(waited.elapsed(), 15000);
    }
    // The other connection has ended by now. A fresh transaction makes the count read the present
    // rows and not the view from before the wait.
    Restart_Transaction(fdb);
    // The other's row alone: nothing of ours.
    EXPECT_EQ(count("select count(*) from cust"), 1);
}

struct FillCase {
    TNodeDeviceType mode;
    QStringList expected;
};

class GasTreeFillModes : public GasTreeDb, public ::testing::WithParamInterface<FillCase> {};

// The parts of the tree that do not depend on the unsorted folder, in sorted order with Latin
// before Cyrillic. FC1 and EK290 carry their flow number in the text, EK270 does not. "Альфа" and
// "Круг-2" have icon 5 because each has a child customer.
const QStringList kAllTop = {"Zeta Ltd [0]",
                             "  FC1 № 400004.1 [14]",
                             "Альфа [5]",
                             "  EK270 № 100001 [1]",
                             "  Альфа-Цех [0]",
                             "    Счётчик QSonic № 300003 [10]",
                             "Бета [0]",
                             "  EK290 № 200002.1 [1]",
                             "  EK290 № 200002.2 [1]",
                             "  Передатчик № 500005 [1]",
                             "  Сумма Бета [2]",
                             "Круг-2 [5]",
                             "  Круг-1 [0]"};
// The two strays of the fixture: the customer with the unknown parent under "Импортированные" and
// the device with the unknown customer under "Обработанные". The stored type EK280R is shown as
// EK280.
const QStringList kUnsortedPart = {"Неразобранные [7] *", "  Импортированные [9]", "    Сирота [0]",
                                   "  Обработанные [8]", "    EK280 № 600006 [1]"};

TEST_P(GasTreeFillModes, GivesTextsOrderAndIcons)
{
    buildFixture();
    FillGasTreeFromDB(fdb, tree, GetParam().mode);
    EXPECT_EQ(dump(tree), GetParam().expected);
    // After a fill the tag is 0 again and the filling flag is off, so neither state leaks into
    // what runs next.
    EXPECT_EQ(tree.tag(), 0);
    EXPECT_FALSE(tree.FillingUchetTree);
    EXPECT_TRUE(log.contains(QStringLiteral("Tree nodes count = %1").arg(GetParam().expected.size())));
    // The two flows of the EK290 are separate objects with their flow numbers.
    if (TreeItem *flow2 = byText(tree, "EK290 № 200002.2")) {
        // Channel 23 comes from the row of flow 2, while flow 1 has 21. If the rows were merged
        // into one object, or paired wrongly, one of the two values would not fit.
        EXPECT_EQ(GasDevice(flow2)->FlowNum, 2);
        EXPECT_EQ(GasDevice(flow2)->VChNum, 23);
    }
}

// The pattern of the third case drops just the virtual device's line. The last case has no
// unsorted folder, so strays stand at the top level, among them EK260 № 700007, whose "et"
// customer is not shown. The transmitter 500005 is absent there, while the virtual device it
// belongs to stays.
INSTANTIATE_TEST_SUITE_P(
    Modes, GasTreeFillModes,
    ::testing::Values(FillCase{TNodeDeviceType::ndtAll, kAllTop + kUnsortedPart},
                      FillCase{TNodeDeviceType::ndtAllExceptUnsorted, kAllTop},
                      FillCase{TNodeDeviceType::ndtAllExceptVirtual,
                               QStringList(kAllTop).filter(QRegularExpression("^(?!  Сумма Бета)")) + kUnsortedPart},
                      FillCase{TNodeDeviceType::ndtCorrector,
                               {"EK260 № 700007 [1]", "EK280 № 600006 [1]", "Zeta Ltd [0]", "  FC1 № 400004.1 [14]",
                                "Альфа [5]", "  EK270 № 100001 [1]", "  Альфа-Цех [0]",
                                "    Счётчик QSonic № 300003 [10]", "Бета [0]", "  EK290 № 200002.1 [1]",
                                "  EK290 № 200002.2 [1]", "  Сумма Бета [2]", "Круг-2 [5]", "  Круг-1 [0]",
                                "Сирота [0]"}}));

TEST_F(GasTreeDb, FillRemovesEtCustomersWithTheirDataAndLogsPlacements)
{
    buildFixture();
    FillGasTreeFromDB(fdb, tree, TNodeDeviceType::ndtAll);
    EXPECT_EQ(count("select count(*) from Cust where Kind = 'et'"), 0);
    EXPECT_EQ(count("select count(*) from Devices where DevNum = 700007"), 0);
    EXPECT_EQ(count("select count(*) from IntVal where DevNum = 700007"), 0);
    // The other device's row must survive: the removal is limited to the devices of the "et"
    // customer.
    EXPECT_EQ(count("select count(*) from IntVal where DevNum = 100001"), 1);
    EXPECT_TRUE(log.contains(QStringLiteral("Потребитель \"Тест ET\" (№ %1, вид \"et\") удалён вместе с его данными").arg(et)));
    EXPECT_FALSE(log.filter("Прибор № 600006: потребитель № 777 не загружен").isEmpty());
    // Filtering twice asks for a single line that has both the customer's name and the word for a
    // cycle, not two separate lines.
    EXPECT_FALSE(log.filter("Круг-").filter("цикл").isEmpty());
}

TEST_F(GasTreeDb, FailingEtRemovalKeepsCustomerAndData)
{
    buildFixture();
    ExecIBQueryInTransaction(fdb, "CREATE EXCEPTION E_KEEP 'kept'");
    // Makes each deletion from Cust fail inside the database. The fill must still finish and log
    // the failure. The IntVal row has to be there afterwards, whether or not its own deletion had
    // already run, so customer and data stand or fall together.
    ExecIBQueryInTransaction(fdb, "CREATE TRIGGER T_KEEP FOR CUST BEFORE DELETE AS BEGIN EXCEPTION E_KEEP; END");
    FillGasTreeFromDB(fdb, tree, TNodeDeviceType::ndtAll);
    EXPECT_EQ(count("select count(*) from Cust where Kind = 'et'"), 1);
    EXPECT_EQ(count("select count(*) from IntVal where DevNum = 700007"), 1);
    EXPECT_FALSE(log.filter("(№ " + QString::number(et) + ", вид \"et\") не удалён").isEmpty());
}

TEST_F(GasTreeDb, SelectionAndTopItemAreRestoredByText)
{
    buildFixture();
    FillGasTreeFromDB(fdb, tree, TNodeDeviceType::ndtAll);
    tree.setSelected(byText(tree, "Сирота"));
    tree.setTopItem(byText(tree, "Бета"));
    // A fill replaces the nodes, so selection and top item cannot be kept as pointers; they are
    // found again by their texts.
    FillGasTreeFromDB(fdb, tree, TNodeDeviceType::ndtAll);
    ASSERT_NE(tree.selected(), nullptr);
    EXPECT_EQ(tree.selected()->text(), "Сирота");
    EXPECT_EQ(tree.topItem()->text(), "Бета");
    // The row is renamed behind the tree's back, so the next fill finds no node with the
    // remembered text. The selection must then be empty and not jump to some other node.
    ExecIBQueryInTransaction(fdb, "UPDATE Cust SET Name = 'Найдёныш' WHERE Name = 'Сирота'");
    FillGasTreeFromDB(fdb, tree, TNodeDeviceType::ndtAll);
    EXPECT_EQ(tree.selected(), nullptr);
}

TEST_F(GasTreeDb, DigitalInputAlarmTextsOfEK280AndEK290)
{
    buildFixture();
    // Inserts the text or overwrites it if the code is already in the catalogue, so the test does
    // not depend on what the database holds at the start.
    const QString catalogue = "UPDATE OR INSERT INTO TABLEERROR (SOB, ERRCODE, DESCRIPTION) VALUES (:p1, :p2, :p3) MATCHING (SOB)";
    // Codes 0x0701 and 0x0702 land in DEOn[0] and DEOn[1], but 0x270A lands in DEOff[5], so the
    // last two digits are not always the index plus one.
    ExecIBQueryInTransaction(fdb, catalogue, QVariantList{"0x0701", 0x0701, "Вход 1: тревога"});
    ExecIBQueryInTransaction(fdb, catalogue, QVariantList{"0x270A", 0x270A, "Вход 6: норма"});
    const QString own = "INSERT INTO AlarmEK280 (DevNum, AlarmCode, AlarmDescript) VALUES (:p1, :p2, :p3)";
    ExecIBQueryInTransaction(fdb, own, QVariantList{200002, "0x0702", "Дверь открыта"});
    ExecIBQueryInTransaction(fdb, own, QVariantList{200002, "0x2702", "Дверь закрыта"});
    FillGasTreeFromDB(fdb, tree, TNodeDeviceType::ndtAll);

    // No texts of its own: the catalogue's.
    const TGasDevice *ek280 = GasDevice(byText(tree, "EK280 № 600006"));
    EXPECT_EQ(ek280->DEOn[0], "Вход 1: тревога");
    EXPECT_EQ(ek280->DEOff[5], "Вход 6: норма");
    // 0x0702 has a text for device 200002 only, and it must not show up on another device.
    EXPECT_EQ(ek280->DEOn[1], "");
    // Texts of its own: only those.
    for (const char *flow : {"EK290 № 200002.1", "EK290 № 200002.2"}) {
        // The table of own texts is keyed by device number without a flow, so both flow objects
        // must get the same texts.
        const TGasDevice *ek290 = GasDevice(byText(tree, QString::fromUtf8(flow)));
        EXPECT_EQ(ek290->DEOn[1], "Дверь открыта") << flow;
        EXPECT_EQ(ek290->DEOff[1], "Дверь закрыта") << flow;
        EXPECT_EQ(ek290->DEOn[0], "") << flow;
    }
    // Other types carry none.
    EXPECT_EQ(GasDevice(byText(tree, "EK270 № 100001"))->DEOn[0], "");
}

TEST_F(GasTreeDb, DeviceFilterAndProtocolFilter)
{
    buildFixture();
    struct Filter : TDeviceFilter {
        // The one question serves both for device types and for protocol names. Here "Lis200"
        // passes as a protocol while "MMS" and "Modbus" do not, and of the device types just "FC1"
        // is refused.
        bool ShowDevObjSelectedInFilter(const QString &t) const override { return t != "FC1" && t != "MMS" && t != "Modbus"; }
    } filter;
    GasTreeFillHooks hooks;
    hooks.deviceFilter = &filter;
    FillGasTreeFromDB(fdb, tree, TNodeDeviceType::ndtAll, hooks);
    // Lis200 only: devices with volume and standard-volume channels; FC1 hidden by type.
    EXPECT_NE(byText(tree, "EK270 № 100001"), nullptr);
    EXPECT_NE(byText(tree, "EK290 № 200002.2"), nullptr);
    EXPECT_EQ(byText(tree, "FC1 № 400004.1"), nullptr);
    EXPECT_EQ(byText(tree, "Счётчик QSonic № 300003"), nullptr);
    EXPECT_NE(byText(tree, "Сумма Бета"), nullptr);

    // The same filter as before; only the caption differs, and that alone makes the virtual device
    // disappear.
    hooks.mainFormCaption = "Перенос данных";
    FillGasTreeFromDB(fdb, tree, TNodeDeviceType::ndtAll, hooks);
    EXPECT_EQ(byText(tree, "Сумма Бета"), nullptr);

    // MMS only: with the MMS view's database connected, the devices it lists; Modbus: without a
    // database of the Modbus view every device.
    struct Only : TDeviceFilter {
        // The one protocol name to let through. The other names in the list are refused, and
        // anything not in the list, such as a device type, passes.
        QString shown;
        bool ShowDevObjSelectedInFilter(const QString &t) const override
        {
            return t == shown || !QStringList({"Lis200", "MMS", "Modbus", "Ririzi"}).contains(t);
        }
    } only;
    struct Views : TArchiveViewDatabases {
        GasTreeDatabase *mms = nullptr;
        GasTreeDatabase *MMSDatabase() const override { return mms; }
        GasTreeDatabase *ModBusDatabase() const override { return nullptr; }
    } views;
    views.mms = &fdb;
    // The test's own database also plays the MMS view's database. Listing just 400004 there lets
    // FC1 through although it has no channels, and hides EK270 although it has both.
    ExecIBQueryInTransaction(fdb, "INSERT INTO MMS_Devices (DevNum, Type) VALUES (400004, 'FC1')");
    GasTreeFillHooks mmsHooks;
    mmsHooks.deviceFilter = &only;
    mmsHooks.archiveDatabases = &views;
    only.shown = "MMS";
    FillGasTreeFromDB(fdb, tree, TNodeDeviceType::ndtAll, mmsHooks);
    EXPECT_NE(byText(tree, "FC1 № 400004.1"), nullptr);
    EXPECT_EQ(byText(tree, "EK270 № 100001"), nullptr);
    // The hooks hold a pointer to the filter, so changing it here is enough for the next fill. The
    // filter must outlive the hooks for the same reason.
    only.shown = "Modbus";
    FillGasTreeFromDB(fdb, tree, TNodeDeviceType::ndtAll, mmsHooks);
    EXPECT_NE(byText(tree, "EK270 № 100001"), nullptr);
    EXPECT_NE(byText(tree, "Счётчик QSonic № 300003"), nullptr);
}

TEST_F(GasTreeDb, SubordinationRefusalsAndMoves)
{
    buildFixture();
    FillGasTreeFromDB(fdb, tree, TNodeDeviceType::ndtAll);
    // A fill leaves the tag at 0, so each test that moves nodes sets this tag after filling and
    // before the first move.
    tree.setTag(kAnalysisTreeInUseTag);
    // Both helpers look the node up afresh on each call, so no pointer is carried across a move
    // that may replace nodes.
    auto node = [&](const char *text) { return GasNode(byText(tree, QString::fromUtf8(text))); };
    auto cons = [&](const char *text) { return GasConsumer(byText(tree, QString::fromUtf8(text))); };

    struct Refusal {
        const char *node;
        const char *target;
        QString message;
    };
    // The last two rows concern the service folders: a customer may not go into "Обработанные",
    // and a device may not go directly into the unsorted folder, although a customer may, as the
    // end of this test shows.
    const Refusal refusals[] = {
        {"Альфа", "Альфа", "Нельзя подчинить узел самому себе"},
        {"Альфа", "Альфа-Цех", "Нельзя подчинить узел дочернему!"},
        {"EK270 № 100001", "Альфа", "Узел уже подчинён этому потребителю"},
        {"Сирота", "Обработанные", "SubordinateNodeToConsumer() error: Self.Kind<>NewConsumer.Kind"},
        {"EK270 № 100001", "Неразобранные", "SubordinateNodeToConsumer() error: unknown NewConsumer.Kind"},
    };
    const QStringList before = dump(tree);
    for (const Refusal &r : refusals) {
        try {
            SubordinateNodeToConsumer(fdb, tree, node(r.node), cons(r.target));
            ADD_FAILURE() << r.node;
        } catch (const GasTreeError &e) {
            EXPECT_EQ(e.message(), r.message);
        }
    }
    EXPECT_EQ(dump(tree), before);

    // Warnings refuse silently in the tree and the database.
    EXPECT_TRUE(SubordinateNodeToConsumer(fdb, tree, node("EK270 № 100001"), nullptr));
    EXPECT_TRUE(SubordinateNodeToConsumer(fdb, tree, node("Передатчик № 500005"), cons("Zeta Ltd")));
    EXPECT_TRUE(SubordinateNodeToConsumer(fdb, tree, node("Сумма Бета"), cons("Zeta Ltd")));
    EXPECT_EQ(prompt.warnings,
              QStringList({"Подчинить узел: Прибор нельзя подчинить <ВЕРХНЕМУ УРОВНЮ>.",
                           "Подчинить узел: Пока прибор - член виртуального узла, его нельзя подчинить другому "
                           "потребителю.",
                           "Подчинить узел: Виртуальный прибор нельзя подчинить \"чужому\" потребителю."}));
    EXPECT_EQ(dump(tree), before);

    // The two flows of the EK290 move together.
    ASSERT_TRUE(SubordinateNodeToConsumer(fdb, tree, node("EK290 № 200002.1"), cons("Zeta Ltd")));
    EXPECT_EQ(byText(tree, "EK290 № 200002.1")->parent()->text(), "Zeta Ltd");
    EXPECT_EQ(byText(tree, "EK290 № 200002.2")->parent()->text(), "Zeta Ltd");
    EXPECT_EQ(tree.selected()->text(), "EK290 № 200002.1");
    EXPECT_EQ(count("select count(*) from Devices where DevNum = 200002 and CustNum = :p1", {zeta}), 2);

    // A customer to the top level stores ParentCust -1 and sorts before the unsorted folder.
    ASSERT_TRUE(SubordinateNodeToConsumer(fdb, tree, node("Альфа-Цех"), nullptr));
    EXPECT_EQ(byText(tree, "Альфа-Цех")->level(), 0);
    EXPECT_EQ(count("select ParentCust from Cust where CustNum = :p1", {workshop}), -1);
    // "Альфа-Цех" was its only child customer, so the icon falls from 5 back to 0.
    EXPECT_EQ(byText(tree, "Альфа")->imageIndex(), 0);
    EXPECT_EQ(tree.topNode(tree.topCount() - 1)->text(), "Неразобранные");

    // Any customer may go into the unsorted folder.
    ASSERT_TRUE(SubordinateNodeToConsumer(fdb, tree, node("Сирота"), cons("Неразобранные")));
    EXPECT_EQ(byText(tree, "Сирота")->parent()->text(), "Неразобранные");
    EXPECT_EQ(count("select count(*) from Cust c join Cust u on u.CustNum = c.ParentCust "
                    "where c.Name = 'Сирота' and u.Kind = 'unsorted'"),
              1);
}

TEST_F(GasTreeDb, DeviceDeletionIsWholeOrNothing)
{
    buildFixture();
    const QStringList tables = {"Int260", "MonValues", "DailyValues", "Audit", "SysStat", "ParamArc", "AlarmEK280"};
    const QDateTime t(QDate(2024, 1, 1), QTime(11, 0));
    // ActValues is keyed by channel and not by device. Channel 11 belongs to the device to be
    // deleted, channel 99 to none in the fixture, so the second row has to stay.
    ExecIBQueryInTransaction(fdb, "INSERT INTO ActValues (ChanNum, ActDate) VALUES (11, :p1)", t);
    ExecIBQueryInTransaction(fdb, "INSERT INTO ActValues (ChanNum, ActDate) VALUES (99, :p1)", t);
    ExecIBQueryInTransaction(fdb, "INSERT INTO Int260 (DevNum, DevDate, GlNum, ArcNum) VALUES (100001, :p1, 1, 3)", t);
    ExecIBQueryInTransaction(fdb, "INSERT INTO Audit (DevNum, DevDate, GlNum, ArcNum) VALUES (100001, :p1, 1, 4)", t);
    ExecIBQueryInTransaction(fdb, "INSERT INTO AlarmEK280 (DevNum, AlarmCode) VALUES (100001, '0x0701')");
    // This row and the next share the device number and differ in type; deleting the EK270 may
    // take only this one.
    ExecIBQueryInTransaction(fdb, "INSERT INTO MB_EK_Archive (RecordingTime, DevNum, DevType) VALUES (:p1, 100001, 'EK270')", t);
    ExecIBQueryInTransaction(fdb, "INSERT INTO MB_EK_Archive (RecordingTime, DevNum, DevType) VALUES (:p1, 100001, 'EK280')", t);
    ExecIBQueryInTransaction(fdb, "INSERT INTO MMS_FC1_SOFTWARE_INFO (DevNum) VALUES (100001)");
    FillGasTreeFromDB(fdb, tree, TNodeDeviceType::ndtAll);

    // A failing statement (last of the archive tables) keeps every row and the node.
    ExecIBQueryInTransaction(fdb, "CREATE EXCEPTION E_KEEP 'kept'");
    ExecIBQueryInTransaction(fdb, "CREATE TRIGGER T_KEEP FOR MMS_FC1_SOFTWARE_INFO BEFORE DELETE AS BEGIN EXCEPTION E_KEEP; END");
    // The flag true asks for the rows to go along with the node. The failure reaches the caller as
    // an exception, and the node stays in the tree, so the same call can be repeated once the
    // cause is gone.
    EXPECT_THROW(GasDevice(byText(tree, "EK270 № 100001"))->DeleteFromTree(fdb, true), std::exception);
    EXPECT_NE(byText(tree, "EK270 № 100001"), nullptr);
    EXPECT_EQ(count("select count(*) from IntVal where DevNum = 100001"), 1);
    EXPECT_EQ(count("select count(*) from Int260 where DevNum = 100001"), 1);
    EXPECT_EQ(count("select count(*) from ActValues where ChanNum = 11"), 1);
    EXPECT_EQ(count("select count(*) from Devices where DevNum = 100001"), 1);

    ExecIBQueryInTransaction(fdb, "DROP TRIGGER T_KEEP");
    GasDevice(byText(tree, "EK270 № 100001"))->DeleteFromTree(fdb, true);
    EXPECT_EQ(byText(tree, "EK270 № 100001"), nullptr);
    for (const QString &table : tables + QStringList{"IntVal", "MMS_FC1_SOFTWARE_INFO", "Devices"})
        EXPECT_EQ(count(QStringLiteral("select count(*) from %1 where DevNum = 100001").arg(table)), 0) << table.toStdString();
    EXPECT_EQ(count("select count(*) from ActValues where ChanNum = 11"), 0);
    EXPECT_EQ(count("select count(*) from ActValues where ChanNum = 99"), 1);
    // Only the rows of the device's own type go from the typed tables.
    EXPECT_EQ(count("select count(*) from MB_EK_Archive where DevNum = 100001"), 1);
    // The icon stays 5: it depends on child customers, and "Альфа-Цех" is still there.
    EXPECT_EQ(byText(tree, "Альфа")->imageIndex(), 5);
}

TEST_F(GasTreeDb, DeviceDeletionSkipsTablesTheDatabaseLacks)
{
    buildFixture();
    // SetUp() sees to it that this table exists, so the DROP has something to remove. The deletion
    // then has to leave out that one table and still complete the others.
    ExecIBQueryInTransaction(fdb, "DROP TABLE MMS_Q_DAILY_ARC");
    FillGasTreeFromDB(fdb, tree, TNodeDeviceType::ndtAll);
    GasDevice(byText(tree, "EK270 № 100001"))->DeleteFromTree(fdb, true);
    EXPECT_EQ(byText(tree, "EK270 № 100001"), nullptr);
    EXPECT_EQ(count("select count(*) from Devices where DevNum = 100001"), 0);
    EXPECT_EQ(count("select count(*) from IntVal where DevNum = 100001"), 0);
}

TEST_F(GasTreeDb, ProtocolNodesHangUnderDevicesAndGoWhenTheDeviceMoves)
{
    buildFixture();
    FillGasTreeFromDB(fdb, tree, TNodeDeviceType::ndtAll);
    tree.setTag(kAnalysisTreeInUseTag);
    TGasDevice *device = GasDevice(byText(tree, "EK270 № 100001"));
    auto *protocol = new TGasProtocol(nullptr, nullptr);
    protocol->Name = "Lis200";
    protocol->ActiveMode = TActiveMode::amLIS200;
    QStringList calls;
    // Both callbacks write into the local list by reference, so they may be called only while the
    // test's list lives.
    protocol->OnClick = [&](TGasProtocol *sender) { calls << "click " + sender->Name; };
    protocol->Show = [&] { calls << "show"; };
    SubordinateProtocolToDevice(tree, protocol, device);
    device->ProtLis200 = true;

    TreeItem *node = protocol->TreeNode();
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->parent(), device->TreeNode());
    EXPECT_EQ(node, device->TreeNode()->getLastChild());
    EXPECT_TRUE(IsGasProtocol(node));
    EXPECT_FALSE(IsDeviceNode(node));
    EXPECT_EQ(protocol->ParentDevice(), device);
    EXPECT_EQ(protocol->ParentDevID(), 100001);
    // The plain search does not go up from a protocol node to a consumer. The second function
    // does, by way of the device the node hangs under.
    EXPECT_EQ(NearestConsumer(node), nullptr);
    EXPECT_EQ(NearestConsumerOfProtocol(node)->Name, "Альфа");
    protocol->Click();
    protocol->ShowFrame();
    EXPECT_EQ(calls, QStringList({"click Lis200", "show"}));

    // A moved device leaves its data-source nodes behind (they are removed).
    ASSERT_TRUE(SubordinateNodeToConsumer(fdb, tree, device, GasConsumer(byText(tree, "Zeta Ltd"))));
    // The protocol's node is gone, so neither node nor protocol is used any more. The device
    // object itself survives the move, and its TreeNode() gives the new place.
    EXPECT_EQ(byText(tree, "Lis200"), nullptr);
    EXPECT_EQ(device->TreeNode()->count(), 0);
    EXPECT_EQ(device->TreeNode()->parent()->text(), "Zeta Ltd");
}

TEST_F(GasTreeDb, VirtualMembershipGuardsDeletion)
{
    buildFixture();
    FillGasTreeFromDB(fdb, tree, TNodeDeviceType::ndtAll);
    try {
        GasDevice(byText(tree, "Передатчик № 500005"))->DeleteFromTree(fdb, true);
        ADD_FAILURE();
    } catch (const GasTreeError &e) {
        // The message has a carriage return in the middle as its line break, and the comparison
        // includes it.
        EXPECT_EQ(e.message(), "Прибор № 500005 нельзя удалить,\rпока он включен в виртуальный прибор!");
    }
    // Deleting the customer deletes the virtual device first, then its member.
    GasConsumer(byText(tree, "Бета"))->DeleteFromTree(fdb, true);
    EXPECT_EQ(byText(tree, "Бета"), nullptr);
    EXPECT_EQ(count("select count(*) from VirtualNode"), 0);
    EXPECT_EQ(count("select count(*) from VirtNodeDevs"), 0);
    // Covers three rows: both flows of 200002 and the transmitter 500005, whose deletion on its
    // own was refused above.
    EXPECT_EQ(count("select count(*) from Devices where CustNum = :p1", {beta}), 0);
    EXPECT_EQ(count("select count(*) from Cust where CustNum = :p1", {beta}), 0);
}

TEST_F(GasTreeDb, ServiceFolderDeletionEmptiesItAndTreeOnlyDeletionKeepsRows)
{
    buildFixture();
    FillGasTreeFromDB(fdb, tree, TNodeDeviceType::ndtAll);
    // With false only the tree changes: the node and its child customer disappear, while the
    // database row stays.
    GasConsumer(byText(tree, "Альфа"))->DeleteFromTree(fdb, false);
    EXPECT_EQ(byText(tree, "Альфа-Цех"), nullptr);
    EXPECT_EQ(count("select count(*) from Cust where CustNum = :p1", {alpha}), 1);

    // A service folder is emptied and not removed. The strays inside it go from the tree and, with
    // true, from the database, while the three folder rows remain.
    GasConsumer(byText(tree, "Неразобранные"))->DeleteFromTree(fdb, true);
    // Compares just the end of the dump from the unsorted folder on; that works because the folder
    // sorts last.
    EXPECT_EQ(dump(tree).mid(dump(tree).indexOf("Неразобранные [7] *")),
              QStringList({"Неразобранные [7] *", "  Импортированные [9]", "  Обработанные [8]"}));
    EXPECT_EQ(count("select count(*) from Cust where Kind in ('unsorted', 'imported', 'processed')"), 3);
    EXPECT_EQ(count("select count(*) from Cust where Name = 'Сирота'"), 0);
    EXPECT_EQ(count("select count(*) from Devices where DevNum = 600006"), 0);
}

TEST_F(GasTreeDb, AddConsumerTakesTheNumberFromTheGenerator)
{
    buildFixture();
    FillGasTreeFromDB(fdb, tree, TNodeDeviceType::ndtAll);
    const int highest = count("select max(CustNum) from Cust");
    // Deleting the highest number exposes a "maximum plus one" scheme. If it was 11, the maximum
    // is now 10 and such a scheme would hand out 11 again, whereas the generator goes past it.
    ExecIBQueryInTransaction(fdb, "DELETE FROM Cust WHERE CustNum = :p1", highest);
    auto *c = new TGasConsumer(nullptr, nullptr);
    c->Name = "Гамма";
    c->Kind = "ek";
    const int num = AddConsumerToTreeAndDB(c, tree, fdb);
    Commit_Transaction(fdb);
    EXPECT_GT(num, highest);  // a deleted number is not reused
    EXPECT_EQ(c->CustNum, num);
    EXPECT_EQ(count("select count(*) from Cust where CustNum = :p1 and Name = 'Гамма'", {num}), 1);
    EXPECT_EQ(byText(tree, "Гамма")->level(), 0);
    EXPECT_EQ(byText(tree, "Гамма")->imageIndex(), 0);

    // A name that sorts after the unsorted folder still comes before it.
    auto *late = new TGasConsumer(nullptr, nullptr);
    late->Name = "Щит";
    late->Kind = "ek";
    AddConsumerToTreeAndDB(late, tree, fdb);
    Commit_Transaction(fdb);
    EXPECT_EQ(tree.topNode(tree.topCount() - 2)->text(), "Щит");
    EXPECT_EQ(tree.topNode(tree.topCount() - 1)->text(), "Неразобранные");
}

TEST_F(GasTreeDb, WidgetShowsIconsBoldFolderAndKeepsTheUsersSelection)
{
    buildFixture();
    quorvel::common::gui::GasTreeWidget widget;
    widget.resize(300, 120);
    widget.show();
    widget.tree().logMemo = tree.logMemo;
    FillGasTreeFromDB(fdb, widget.tree(), TNodeDeviceType::ndtAll);
    const QList<QIcon> &icons = quorvel::common::gui::GasTreeImageList();

    QStringList shown;
    for (QTreeWidgetItemIterator it(&widget); *it; ++it) {
        QTreeWidgetItem *item = *it;
        TreeItem *node = widget.nodeOf(item);
        ASSERT_NE(node, nullptr);
        int depth = 0;
        for (auto *p = item->parent(); p; p = p->parent())
            ++depth;
        // Builds the same format as dump(), so the same expected lists apply. Text, depth and bold
        // are read from the widget, the icon number from the tree node behind the item.
        shown << QString(depth * 2, QLatin1Char(' ')) + item->text(0) + QStringLiteral(" [%1]").arg(node->imageIndex()) +
                     (item->font(0).bold() ? QStringLiteral(" *") : QString());
        // Checked before the pictures are compared, because two empty images would count as equal.
        ASSERT_FALSE(item->icon(0).isNull()) << item->text(0).toStdString();
        // QIcon has no comparison of its own, so both icons are drawn at the same size and
        // compared as images.
        EXPECT_EQ(item->icon(0).pixmap(16).toImage(), icons[node->imageIndex()].pixmap(16).toImage());
    }
    EXPECT_EQ(shown, kAllTop + kUnsortedPart);

    // The user's choice survives a refill, found by its text.
    QTreeWidgetItem *orphan = widget.findItems("Сирота", Qt::MatchExactly | Qt::MatchRecursive).value(0);
    ASSERT_NE(orphan, nullptr);
    // Here the choice goes from the widget into the tree. After the refill it must come back the
    // other way, which is why currentItem() is asked and the old item pointer is left alone.
    widget.setCurrentItem(orphan);
    EXPECT_EQ(widget.tree().selected()->text(), "Сирота");
    FillGasTreeFromDB(fdb, widget.tree(), TNodeDeviceType::ndtAll);
    ASSERT_NE(widget.currentItem(), nullptr);
    EXPECT_EQ(widget.currentItem()->text(0), "Сирота");
    EXPECT_TRUE(widget.currentItem()->isSelected());
    EXPECT_EQ(widget.nodeOf(widget.currentItem()), widget.tree().selected());

    // A move in the tree shows at once.
    widget.tree().setTag(kAnalysisTreeInUseTag);
    ASSERT_TRUE(SubordinateNodeToConsumer(fdb, widget.tree(), GasNode(byText(widget.tree(), "EK270 № 100001")),
                                          GasConsumer(byText(widget.tree(), "Zeta Ltd"))));
    QTreeWidgetItem *moved = widget.findItems("EK270 № 100001", Qt::MatchExactly | Qt::MatchRecursive).value(0);
    ASSERT_NE(moved, nullptr);
    EXPECT_EQ(moved->parent()->text(0), "Zeta Ltd");
    // The move selects the node it moved, and the widget's current item has to follow.
    EXPECT_EQ(widget.currentItem(), moved);
}

}  // namespace
