/*
 * Checks how QS_FillQuorvelTree turns customer and device rows into a tree, and how
 * QuorvelTreeCompare orders its nodes. The fixture tests insert rows, run the fill, then compare
 * the indented node list, the data attached to nodes, the database and the counters in
 * ReaderState. Rows changed after a fill only show after the next one, so some tests fill the same
 * tree twice. The order test needs no database and builds its nodes by hand.
 */
#include <gtest/gtest.h>

#include "common/Conversions.h"
#include "reader/QuorvelTree.h"
#include "reader/ReaderState.h"
#include "TreeTestSupport.h"

using namespace quorvel;
using namespace quorvel::reader;
using common::TNodeDeviceType;
using common::TreeItem;

namespace {

class QuorvelTreeFill : public treetest::TreeDb {
protected:
  void fill(TNodeDeviceType filter = TNodeDeviceType::ndtAll, const QuorvelTreeFillHooks &hooks = {})
  {
    // The same state goes into each fill, so a test sets its flags before the call and reads its
    // counters afterwards.
    QS_FillQuorvelTree(fdb, tree, filter, state, hooks);
  }
  ReaderState state;
};

}  // namespace

TEST_F(QuorvelTreeFill, BuildsCustomersDevicesAndServiceFolders)
{
  const int alpha = addCust("Альфа");
  addCust("Цех", "ek", alpha);
  const int self = addCust("Сам себе");
  // Makes the customer its own parent. It must still come out once, at the top level, as "!Сам
  // себе".
  exec("UPDATE Cust SET ParentCust = CustNum WHERE CustNum = :p1", {self});
  const int beta = addCust("Бета");
  addDevice(123456, 1, "EK290", alpha, 1);
  addDevice(123456, 2, "EK290", alpha, 2);
  addDevice(223456, 1, "EK280R", beta);
  addDevice(323456, 1, "ET211", beta);
  addDevice(423456, 1, "TC220", 9999);  // its customer is missing
  const int et = addCust("Тест ET", "et");
  addDevice(523456, 1, "EK260", et);
  addVirtual(beta, "Сумма Бета", 223456);

  state.StartProgram = true;
  QStringList customers;
  QList<qint64> accepted;
  QuorvelTreeFillHooks hooks;
  hooks.customerRead = [&](const common::TGasConsumer &c) { customers << c.Name; };
  hooks.deviceAccepted = [&](common::TGasDevice &d) { accepted << d.DevNum; };
  fill(TNodeDeviceType::ndtAll, hooks);

  // Each level is indented by two spaces. The device of customer 9999 lands under "Обработанные",
  // and the ET211 is captioned "Передатчик" instead of its type.
  EXPECT_EQ(dump(), QStringList({"!Сам себе", "Альфа", "  EK290 № 123456.1", "  EK290 № 123456.2", "  Цех", "Бета",
                                 "  EK280 № 223456", "  Передатчик № 323456", "  Сумма Бета", "Неразобранные",
                                 "  Обработанные", "    TC220 № 423456", "  Импортированные"}));
  EXPECT_TRUE(byText("Неразобранные")->bold());
  EXPECT_EQ(common::GasDevice(byText("TC220 № 423456"))->CustNum,
            common::FindServiceFolderCustNum(fdb, common::TServiceNodeType::sntProcessed));
  // The "et" customer went from the tree and the database, with its device.
  EXPECT_EQ(count("select count(*) from Cust where Kind = 'et'"), 0);
  EXPECT_EQ(count("select count(*) from Devices where DevNum = 523456"), 0);
  EXPECT_EQ(state.nQS, 6);
  // The hook runs once per counted customer, including "Тест ET", which the same fill removes.
  EXPECT_EQ(state.kEK, customers.size());
  EXPECT_TRUE(customers.contains("Тест ET"));
  EXPECT_EQ(accepted.size(), 6);
  ASSERT_FALSE(log.isEmpty());
  EXPECT_EQ(log.last(), QStringLiteral("Tree nodes count = %1").arg(tree.count()));

  // Without StartProgram customers are neither recorded nor counted.
  state.StartProgram = false;
  // The hook appends to this list, so names from the first fill would otherwise remain and hide
  // the result of the second.
  customers.clear();
  fill(TNodeDeviceType::ndtAll, hooks);
  EXPECT_TRUE(customers.isEmpty());
  EXPECT_EQ(state.kEK, 0);
}

TEST_F(QuorvelTreeFill, CorrectorFilterShowsOnlyEkCustomersAndNoTransmitters)
{
  const int alpha = addCust("Альфа");
  addCust("Склад", "imported");
  addDevice(123456, 1, "TC220", alpha);
  addDevice(223456, 1, "ET211", alpha);
  fill(TNodeDeviceType::ndtCorrector);
  // The transmitter 223456 is dropped although its customer stays, and neither the "imported"
  // customer nor the service folders appear.
  EXPECT_EQ(dump(), QStringList({"Альфа", "  TC220 № 123456"}));
}

TEST_F(QuorvelTreeFill, DeviceFieldsDayStartAndAlarmTexts)
{
  const int alpha = addCust("Альфа");
  addDevice(123456, 1, "EK290", alpha);
  addDevice(223456, 1, "EK280R", alpha);
  exec("UPDATE Devices SET DayBoundPr = :p1 WHERE DevNum = 223456",
       {common::TimeOfDayDateTime(QTime(6, 30))});
  // The code picks both list and slot: 0x0709 is expected in DEOn[4], 0x270A in DEOff[5].
  exec("INSERT INTO ALARMEK280 (DevNum, AlarmCode, AlarmDescript) VALUES (123456, '0x0709', 'Дверь')");
  exec("INSERT INTO ALARMEK280 (DevNum, AlarmCode, AlarmDescript) VALUES (123456, '0x270A', 'Крышка')");
  // A catalogue text reaches only the device without rows of its own: 223456 gets it in DEOn[0],
  // 123456 does not.
  exec("INSERT INTO TABLEERROR (SOB, Description) VALUES ('0x0701', 'Вход 1')");
  fill();

  const common::TGasDevice *ek290 = common::GasDevice(byText("EK290 № 123456.1"));
  ASSERT_TRUE(ek290);
  EXPECT_EQ(ek290->DayBoundPr.toDateTime().time(), QTime(10, 0));
  EXPECT_EQ(ek290->DEOn[4], "Дверь");
  EXPECT_EQ(ek290->DEOff[5], "Крышка");
  EXPECT_TRUE(ek290->DEOn[0].isEmpty());  // own texts: the catalogue is not read
  const common::TGasDevice *ek280 = common::GasDevice(byText("EK280 № 223456"));
  ASSERT_TRUE(ek280);
  EXPECT_EQ(ek280->DayBoundPr.toDateTime().time(), QTime(6, 30));
  EXPECT_EQ(ek280->DEOn[0], "Вход 1");
}

TEST_F(QuorvelTreeFill, SelectionComesBackToTheSameNodeText)
{
  const int a = addCust("А");
  const int b = addCust("Б");
  addDevice(123456, 1, "TC220", a);
  addDevice(12345, 1, "TC220", b);
  fill();
  // "TC220 № 12345" is also the beginning of "TC220 № 123456", whose customer comes first, so an
  // exact match has to win over containment.
  tree.setSelected(byText("TC220 № 12345"));
  fill();
  ASSERT_TRUE(tree.selected());
  EXPECT_EQ(tree.selected()->text(), "TC220 № 12345");
  // A text no node has any more selects by containment.
  exec("DELETE FROM Devices WHERE DevNum = 12345");
  fill();
  ASSERT_TRUE(tree.selected());
  EXPECT_EQ(tree.selected()->text(), "TC220 № 123456");
}

TEST(QuorvelTreeOrder, ComparisonInsideTheUnsortedFolder)
{
  common::TreeView tree;
  TreeItem *unsorted = tree.add(nullptr, "Неразобранные");
  TreeItem *x = tree.add(unsorted, "Абв");
  TreeItem *processed = tree.add(unsorted, "Обработанные");
  TreeItem *imported = tree.add(unsorted, "Импортированные");
  // By code units "Абв" would precede "Обработанные"; the 1 shows that the service folder goes
  // first among these siblings.
  EXPECT_EQ(QuorvelTreeCompare(x, processed), 1);
  EXPECT_EQ(QuorvelTreeCompare(processed, x), -1);
  EXPECT_EQ(QuorvelTreeCompare(x, imported), 1);
  // The folder keeps this order even after its caption changes.
  unsorted->setText("яяяяя");
  EXPECT_EQ(QuorvelTreeCompare(x, processed), 1);
  // Elsewhere: code units, letter case counts.
  TreeItem *upper = tree.add(nullptr, "B");
  TreeItem *lower = tree.add(nullptr, "a");
  // "B" is 0x42 and "a" is 0x61, so the capital comes first; ignoring case would reverse the two.
  EXPECT_EQ(QuorvelTreeCompare(upper, lower), -1);
  EXPECT_EQ(QuorvelTreeCompare(lower, upper), 1);
  EXPECT_EQ(QuorvelTreeCompare(upper, upper), 0);
  EXPECT_EQ(QuorvelTreeCompare(unsorted, lower), 1);
}
