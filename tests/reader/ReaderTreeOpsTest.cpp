/*
 * Exercises deleting a device, moving a device to another customer and adding a customer, each
 * against both a test database and the in-memory tree. A test first inserts rows, then calls
 * fill() to build the tree from them, and finds its nodes by their visible text. The operation
 * then runs on such a node, and the checks compare what is left in the tree with what is left in
 * the tables. Rows inserted after fill() have no node, so the order matters.
 */
#include <gtest/gtest.h>

#include "reader/QuorvelTree.h"
#include "reader/ReaderState.h"
#include "reader/ReaderTreeOps.h"
#include "TreeTestSupport.h"

using namespace quorvel;
using namespace quorvel::reader;
using common::TreeItem;

namespace {

class ReaderTreeOps : public treetest::TreeDb {
protected:
  void SetUp() override
  {
    // The base set-up has to come first, because addCust writes through the database it prepares.
    TreeDb::SetUp();
    alpha = addCust("Альфа");
    beta = addCust("Бета");
  }
  void fill()
  {
    ReaderState state;
    QS_FillQuorvelTree(fdb, tree, common::TNodeDeviceType::ndtAll, state);
  }
  // A device with a row in every table its deletion may clear.
  void addDeviceWithRows(qint64 num, const QString &type, const QString &protocol)
  {
    // The last argument, num * 10, is the channel number that ties ActValues rows to the device:
    // 123456 gets channel 1234560.
    addDevice(num, 1, type, alpha, num * 10);
    exec("INSERT INTO Connectopt (DevNum, Protocol) VALUES (:p1, :p2)", {num, protocol});
    exec("INSERT INTO Lis200_option (DevNum) VALUES (:p1)", {num});
    exec("INSERT INTO Z_PUNKT (KPRGNum) VALUES (:p1)", {num});
    const QDateTime t(QDate(2024, 1, 1), QTime(10, 0));
    exec("INSERT INTO IntVal (DevDate, DevNum, FlowNum) VALUES (:p1, :p2, 1)", {t, num});
    exec("INSERT INTO MonValues (MonDate, DevNum, FlowNum) VALUES (:p1, :p2, 1)", {t, num});
    exec("INSERT INTO ActValues (ChanNum, FlowNum, ActDate) VALUES (:p1, 1, :p2)", {num * 10, t});
    for (const char *table : treetest::kExtraDeviceTables)
      addDeviceRow(QLatin1String(table), num);
  }
  int rowsOf(qint64 num, const QString &table)
  {
    // Tables name the device differently: Z_PUNKT by KPRGNum, ActValues by channel, the others by
    // DevNum. For device 123456 the ActValues query therefore looks for 1234560.
    const QString column = table == "Z_PUNKT" ? "KPRGNum" : table == "ActValues" ? "ChanNum" : "DevNum";
    // Table and column names cannot be bound as SQL parameters, so they go into the text and the
    // number alone is bound.
    return count(QStringLiteral("select count(*) from %1 where %2 = :p1").arg(table, column),
                 {table == "ActValues" ? num * 10 : num});
  }
  int alpha = 0, beta = 0;
};

}  // namespace

TEST_F(ReaderTreeOps, DeletingALis200DeviceClearsItsRowsAndNode)
{
  addDeviceWithRows(123456, "TC220", "Lis200");
  // The second device of the same type and protocol shows that the deletes are limited to one
  // number.
  addDeviceWithRows(223456, "TC220", "Lis200");
  fill();
  DeleteFromTreeReadout(common::GasDevice(byText("TC220 № 123456")), fdb, true);
  EXPECT_EQ(byText("TC220 № 123456"), nullptr);
  for (const QString table : {"Devices", "Connectopt", "Lis200_option", "Z_PUNKT", "IntVal", "MonValues",
                              "ActValues", "MB_DEVICES", "MB_EK_PARAMETRIC"})
    EXPECT_EQ(rowsOf(123456, table), 0) << table.toStdString();
  EXPECT_EQ(rowsOf(123456, "MMS_DEVICES"), 1);  // not a table of its protocol
  EXPECT_EQ(rowsOf(223456, "IntVal"), 1);
  EXPECT_EQ(rowsOf(223456, "ActValues"), 1);
}

TEST_F(ReaderTreeOps, DeletingAModbusQSonicKeepsLis200Archives)
{
  addDeviceWithRows(123456, "QSonic", "Modbus");
  fill();
  TreeItem *node = byText("QSonic № 123456");
  ASSERT_TRUE(node);
  DeleteFromTreeReadout(common::GasDevice(node), fdb, true);
  for (const QString table : {"MMS_DEVICES", "MMS_Q_HOURS_ARC", "QSONIC_PATHPARAM", "MB_DEVICES", "MB_EK_ARCHIVE",
                              "MB_EK_PARAM", "MB_EK_PARAMETRIC", "Devices", "Connectopt"})
    EXPECT_EQ(rowsOf(123456, table), 0) << table.toStdString();
  // These rows survive although the device is gone: which tables are cleared depends on the type
  // and protocol, not on where rows exist.
  for (const QString table : {"IntVal", "MonValues", "ActValues", "MMS_FC1_EVENT_ARC"})
    EXPECT_EQ(rowsOf(123456, table), 1) << table.toStdString();
}

TEST_F(ReaderTreeOps, DeletionWithoutCommitRefusalAndFailure)
{
  addDeviceWithRows(123456, "TC220", "Lis200");
  addDeviceWithRows(223456, "TC220", "Lis200");
  addDeviceWithRows(323456, "TC220", "MMS");
  // Makes 223456 a member of a virtual device, which is what blocks its deletion below.
  addVirtual(beta, "Сумма", 223456);
  fill();

  // Without the commit flag only the node goes.
  DeleteFromTreeReadout(common::GasDevice(byText("TC220 № 123456")), fdb, false);
  EXPECT_EQ(byText("TC220 № 123456"), nullptr);
  EXPECT_EQ(rowsOf(123456, "Devices"), 1);

  // A member of a virtual device stays.
  try {
    DeleteFromTreeReadout(common::GasDevice(byText("TC220 № 223456")), fdb, true);
    // Reached when nothing was thrown; without it a missing refusal would pass unnoticed.
    ADD_FAILURE() << "no refusal";
  } catch (const common::GasTreeError &e) {
    EXPECT_EQ(e.message(), "Прибор № 223456 нельзя удалить,\rпока он включен в виртуальный прибор!");
  }
  EXPECT_TRUE(byText("TC220 № 223456"));
  EXPECT_EQ(rowsOf(223456, "Devices"), 1);

  // A statement that fails rolls back every row and keeps the node.
  exec("CREATE EXCEPTION E_KEEP_ROWS 'rows kept'");
  // A row trigger fires per deleted row, so the failure needs a row of 323456 in this table. The
  // checks after it cover tables whose rows must be back once the transaction is undone.
  exec("CREATE TRIGGER T_KEEP_ROWS FOR MMS_FC1_SYSPARAM_ARC BEFORE DELETE AS BEGIN EXCEPTION E_KEEP_ROWS; END");
  EXPECT_THROW(DeleteFromTreeReadout(common::GasDevice(byText("TC220 № 323456")), fdb, true), std::exception);
  EXPECT_TRUE(byText("TC220 № 323456"));
  EXPECT_EQ(rowsOf(323456, "Devices"), 1);
  EXPECT_EQ(rowsOf(323456, "MMS_DEVICES"), 1);
  EXPECT_EQ(rowsOf(323456, "Connectopt"), 1);

  // A virtual device takes its member list.
  DeleteFromTreeReadout(common::GasDevice(byText("Сумма")), fdb, true);
  // The counts need no filter, since this test creates a single virtual device.
  EXPECT_EQ(count("select count(*) from VirtualNode"), 0);
  EXPECT_EQ(count("select count(*) from VirtNodeDevs"), 0);
}

TEST_F(ReaderTreeOps, SubordinateRefusalsAndMove)
{
  addCust("Цех", "ek", alpha);
  addDevice(123456, 1, "EK290", alpha);
  // Same device number with a second index, so the move below has two nodes to carry.
  addDevice(123456, 2, "EK290", alpha);
  fill();
  auto *device = common::GasDevice(byText("EK290 № 123456.1"));
  // Without a device the call returns false, whereas the forbidden targets below throw.
  EXPECT_FALSE(SubordinateDeviceToConsumer(fdb, tree, nullptr, common::GasConsumer(byText("Бета"))));

  // A device node posing as a customer: the node itself, and a customer inside the device's node.
  auto refusal = [&](common::TGasConsumer *target) {
    try {
      SubordinateDeviceToConsumer(fdb, tree, device, target);
    } catch (const std::exception &e) {
      return QString::fromUtf8(e.what());
    }
    return QString();
  };
  common::TGasConsumer self(device->TreeNode(), nullptr);
  EXPECT_EQ(refusal(&self), "Нельзя подчинить узел самому себе");
  // A temporary node that exists in the tree alone, to give the device a descendant. It is removed
  // after the check, and child must not be used from then on.
  TreeItem *inner = tree.add(device->TreeNode(), "внутри");
  common::TGasConsumer child(inner, nullptr);
  EXPECT_EQ(refusal(&child), "Нельзя подчинить узел дочернему!");
  tree.deleteNode(inner);
  EXPECT_EQ(refusal(common::GasConsumer(byText("Альфа"))), "Узел уже подчинён этому потребителю");

  EXPECT_TRUE(SubordinateDeviceToConsumer(fdb, tree, device, common::GasConsumer(byText("Бета"))));
  EXPECT_EQ(byText("EK290 № 123456.1")->parent()->text(), "Бета");
  // Moving index 1 takes index 2 along, and both Devices rows get the new customer number.
  EXPECT_EQ(byText("EK290 № 123456.2")->parent()->text(), "Бета");
  EXPECT_EQ(count("select count(*) from Devices where CustNum = :p1", {beta}), 2);
}

TEST_F(ReaderTreeOps, AddingACustomerStoresItAndRefreshes)
{
  int refreshed = 0;
  common::TGasConsumer c(nullptr, nullptr);
  c.Name = "Гамма";
  c.Kind = "ek";
  c.ContractNum = "Д-1";
  AddConsumerToTreeAndDBReadout(&c, fdb, [&] { ++refreshed; });
  EXPECT_EQ(refreshed, 1);
  // The call writes the new number back into c. Beta was the last customer added in SetUp, so a
  // fresh number must be greater.
  EXPECT_GT(c.CustNum, beta);
  EXPECT_EQ(count("select count(*) from Cust where CustNum = :p1 and Name = 'Гамма' and ContractNum = 'Д-1'",
                  {c.CustNum}),
            1);
}
