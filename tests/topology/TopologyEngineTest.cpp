/*
 * Exercises the topology editor end to end: the SQL its objects build, the values sent with it,
 * the data module's tables, and the free helper functions. Most tests go through object(), which
 * takes the table description of a kind from KindTable, builds an editable object over it and
 * attaches the fixture's one Rows page. A test then steers the result by changing the read-only
 * rows, the page's name or the object's FValues, and compares the statement or parameter list that
 * comes back. Tests of plain helpers use TEST and need no database.
 */
#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QSignalSpy>

#include "common/FirebirdUtils.h"
#include "platform/MessageBus.h"
#include "support/ErrorText.h"
#include "support/TemplateDatabase.h"
#include "topology/DataMod.h"
#include "topology/SelectArchives.h"
#include "topology/TopologyObjects.h"
#include "topology/TopologyRefs.h"
#include "topology/TopologyFixture.h"

using namespace quorvel;
using namespace quorvel::topology;

namespace {

// An object page whose rows are the Tag-0 fields; listed rows are read-only.
struct Rows : TObjectEditor {
  // Indexes count all edited fields. A listed row drops out of the statement and its parameters,
  // so later values move down: with row 2 listed, FValues[3] arrives as parameter 2.
  QSet<int> readOnly;
  QString name;
  // Well above the highest field index the tests fill (17), so RowExists holds for each of those
  // fields.
  int rows = 100;
  void FillPropertyNamesAndDefaultValues() override {}
  void AssignEvidentOrCustomizableCellProperties() override {}
  bool RowExists(int r) const override { return r < rows; }
  bool RowReadOnly(int r) const override { return readOnly.contains(r); }
  QString RowValue(const QString &c) const override { return c == QStringLiteral("Название") ? name : QString(); }
};

// Adds to the database fixture one editor page shared by all objects of a test, so a change to
// rows affects objects already built.
class TopologyTest : public TopologyDbTest {
protected:
  std::unique_ptr<TEditableDatabaseObject> object(const QString &kind, const QString &name = {})
  {
    // The session is one shared instance that outlives a test. Writing the name on each call,
    // empty by default, replaces what an earlier call left there.
    TTopologySession::Instance().CurrentObjectName = name;
    const TKindTable k = KindTable(*dm, kind, false);
    // No key value is passed here; tests that expect a key among the parameters set DBObjectID
    // themselves.
    auto obj = std::make_unique<TEditableDatabaseObject>(&fb, k.MemTable, k.Table, k.Key, QVariant());
    obj->DBObjectType = kind;
    obj->SetEditor(&rows);
    PrepareSpecialFields(*obj);
    return obj;
  }
  // A null frequency is stored as 2, so this helper can't create a device without one. The time
  // slot columns are not set, and the group summary test relies on that.
  void addDevice(qint64 devnum, const QString &type, const QVariant &frequency, const QString &live = "Y")
  {
    exec("insert into X_DEVICE (DEVNUM, DEVTYPE, FREQUENCY, LIVE, INITPARAMS) values (:p1, :p2, :p3, :p4, '9600,N,8,1')",
         QVariantList{devnum, type, frequency.isNull() ? QVariant(2) : frequency, live});
  }
  Rows rows;
};

}  // namespace

// The statements list the stored columns: calculated display fields through their target columns, keys
// only where the user types them, the group's own columns only.
TEST_F(TopologyTest, InsertAndUpdateStatements)
{
  const QString device = object(TOT_DEVICE, "EK270")->InsertSQL();
  EXPECT_TRUE(device.startsWith("insert into X_Device (DevType,DEVNUM,TIMESLOTSTART,")) << device.toStdString();
  EXPECT_TRUE(device.contains(",LIVE,")) << device.toStdString();
  EXPECT_FALSE(device.contains("CUSTNAME"));
  EXPECT_TRUE(device.contains(",MobileOperatorID,ModemID,"));

  // With row 0 read-only the modem's list starts at Name, and 22 columns remain for the
  // placeholders checked below. The setting stays in force for the group object too.
  rows.readOnly = {0};
  auto modem = object(TOT_MODEM);
  const QString insert = modem->InsertSQL();
  EXPECT_TRUE(insert.startsWith("insert into X_Modem (Name,RESETCMD,")) << insert.toStdString();
  EXPECT_TRUE(insert.contains(",DCD,DSR,CTS,"));
  EXPECT_FALSE(insert.contains("_RUS"));
  EXPECT_TRUE(insert.endsWith("values (" + TEditableDatabaseObject::SQLFormalParamList(22) + ")"));
  EXPECT_TRUE(modem->SqlUpdateSetParamsList().startsWith("Name=:p1,RESETCMD=:p2,"));

  auto group = object(TOT_DEVICE_GROUP);
  EXPECT_EQ(group->InsertSQL(), "insert into X_Group (NAME,MESSAGE) values (:p1,:p2)");
  EXPECT_EQ(group->SqlUpdateSetParamsList(), "NAME=:p1,MESSAGE=:p2");
}

// Values follow the statements: converted display texts, look-ups by name (an unknown name stays text), a
// generated name for an empty "Название", the key last; a bad serial number is raised, not half-stored.
TEST_F(TopologyTest, ActualParameters)
{
  // This row gives the name look-up something to find: the device's modem text further down must
  // come back as ID 5.
  exec("insert into X_MODEM (ID, NAME) values (5, 'Siemens MC35i')");
  rows.readOnly = {0};
  auto modem = object(TOT_MODEM);
  modem->DBObjectID = 5;
  // Row 0 is read-only, so FValues[15] is expected at values[14] and FValues[16] at values[15].
  // The blanks around the second text must not stop its conversion to N.
  modem->FValues[15] = "Да";
  modem->FValues[16] = " Нет ";
  modem->FValues[17] = "Нет";
  QVariantList values = modem->ActualParameterList(true);
  // The 22 columns of the insert plus the key, which passing true appends at index 22.
  ASSERT_EQ(values.size(), 23);
  EXPECT_EQ(values[14], "Y");
  EXPECT_EQ(values[15], "N");
  EXPECT_EQ(values[22], 5);

  auto op = object(TOT_MOBILE_OPERATOR);
  op->DBObjectID = 9;
  values = op->ActualParameterList(true);
  ASSERT_EQ(values.size(), 2);
  EXPECT_TRUE(QRegularExpression("^Мобильный оператор \\d{12}$").match(values[0].toString()).hasMatch());
  // The object reads the page again on each call: the same op first yields a generated name and
  // now the one typed.
  rows.name = "МТС";
  EXPECT_EQ(op->ActualParameterList(true)[0], "МТС");
  rows.name.clear();

  rows.readOnly = {2};
  auto device = object(TOT_DEVICE, "EK270");
  // Replaces the whole list with 19 nulls, so only the fields set below carry a value.
  device->FValues = QVariantList(19);
  device->FValues[0] = "EK270";
  device->FValues[1] = "0";
  EXPECT_EQ(testsupport::ErrorText([&] { device->ActualParameterList(false); }), "Серийный номер должен быть >=0");
  // The same object is used again after the raised error; once the number is valid it must give a
  // complete list.
  device->FValues[1] = "1234";
  device->FValues[3] = "07:30";
  device->FValues[6] = "Нет";
  device->FValues[8] = "нет такого";
  device->FValues[9] = "Siemens MC35i";
  device->FValues[10] = "производитель";
  values = device->ActualParameterList(false);
  ASSERT_EQ(values.size(), 18);  // the read-only customer row is left out
  EXPECT_EQ(values[1], "1234");
  EXPECT_EQ(values[2].toDateTime().time(), QTime(7, 30));
  EXPECT_EQ(values[5], "N");
  EXPECT_EQ(values[7], "нет такого");
  EXPECT_EQ(values[8].toInt(), 5);
  EXPECT_EQ(values[9], "m");

  // Two rows are left out now, so FValues[4] is expected at index 2 and FValues[5] at index 3. The
  // channel text is cut to its device number, and an empty text becomes null.
  rows.readOnly = {0, 1};
  dm->mtServerChannels.Open();
  auto channel = object(TOT_COMM_CHANNEL);
  channel->FValues[4] = "FC1 №555";
  channel->FValues[5] = "";
  values = channel->ActualParameterList(false);
  EXPECT_EQ(values[2], "555");
  EXPECT_TRUE(values[3].isNull());
}

// A channel is edited by its device number; once the object is gone the grid shows the device columns again.
TEST_F(TopologyTest, ChannelViewSwitch)
{
  auto &t = dm->mtServerChannels;
  const auto visible = [&](const char *f) { return t.FieldByName(f).Visible; };
  {
    // The inner block ends the object's lifetime, and its destruction is what restores the columns
    // checked after the brace. Field 4 is the one that ActualParameters fills with a channel text.
    auto channel = object(TOT_COMM_CHANNEL);
    EXPECT_EQ(channel->EditedFieldCount(), 9);
    EXPECT_EQ(channel->EditedField(4).FieldName, "DEVNUM");
    EXPECT_FALSE(visible("DEVNUM_calc"));
    EXPECT_FALSE(visible("DEVTYPE"));
  }
  EXPECT_TRUE(visible("DEVNUM_calc"));
  EXPECT_TRUE(visible("DEVTYPE"));
  EXPECT_FALSE(visible("DEVNUM"));
}

// The address cases fix the repair rules: leading zeros go, 300 is capped at 255, and a part that
// is negative or no number becomes 0. An address without exactly four parts is replaced whole by
// 127.0.0.1. A device caption includes the number, while a modem's ignores the 3 passed to it.
TEST(TopologyRefs, CaptionsAndValueHelpers)
{
  EXPECT_EQ(TopologyObjectCaption(TOT_DEVICE, "EK270", 12345678), "Прибор: EK270 № 12345678");
  EXPECT_EQ(TopologyObjectCaption(TOT_MODEM, "M1", 3), "Модем: M1");
  EXPECT_EQ(NewTopologyObjectCaption(TOT_MODEM), "НОВЫЙ МОДЕМ");
  EXPECT_EQ(NewTopologyObjectCaption(TOT_DEVICE_GROUP), "НОВАЯ ГРУППА ПРИБОРОВ");
  EXPECT_EQ(NormalizeIPAddress("192.168.001.300"), "192.168.1.255");
  EXPECT_EQ(NormalizeIPAddress(" 10 . x.-1.7"), "10.0.0.7");
  EXPECT_EQ(NormalizeIPAddress("10.0.1"), "127.0.0.1");
  EXPECT_EQ(NormalizeIPAddress("1.2.3.4.5"), "127.0.0.1");
  EXPECT_EQ(GetShortDevnum("FC1 №555"), "555");
  EXPECT_EQ(GetShortDevnum("EK270 №12345678"), "12345678");
  EXPECT_TRUE(GetShortDevnum(QVariant()).isNull());
  EXPECT_TRUE(GetShortDevnum("   ").isNull());
  EXPECT_EQ(ChannelNameByID(12), "Канал связи 12");
}

// Groups summarise their members: one common value, the mixed marker, Null members not counted.
TEST_F(TopologyTest, DataModuleTablesAndGroupSummary)
{
  // Frequencies 2 and 4 differ on purpose, to force the mixed marker in group 1, while LIVE and
  // INITPARAMS agree. Device 103 is in no group.
  addDevice(101, "EK270", 2);
  addDevice(102, "EK270", 4);
  addDevice(103, "FC1", 2, "N");
  // Only the time of day matters here; the date is day zero of the Delphi date type.
  exec("update X_DEVICE set TIMESLOTSTART = '30.12.1899 07:30:00' where DEVNUM = 101");
  exec("insert into X_GROUP (ID, NAME, MESSAGE) values (1, 'Первая', 'текст')");
  exec("insert into X_GROUP (ID, NAME, MESSAGE) values (2, 'Пустая', '')");
  exec("insert into X_GROUPDEVICE (GROUPID, DEVNUM) values (1, 101)");
  exec("insert into X_GROUPDEVICE (GROUPID, DEVNUM) values (1, 102)");
  int scrolled = 0;
  // Set before OpenAll, so the one scroll that opening causes is counted.
  dm->FMasterAfterScroll = [&] { ++scrolled; };
  dm->OpenAll();

  EXPECT_EQ(dm->mtDevices.RecordCount(), 2);
  EXPECT_EQ(dm->mtDevicesMMS.RecordCount(), 1);
  EXPECT_EQ(dm->mtDevicesMMS.Value(0, "LIVE_RUS"), "Нет");
  EXPECT_EQ(dm->mtServerChannels.RecordCount(), 0);  // no servers: the channels of server -1
  EXPECT_EQ(scrolled, 1);

  // Row 0 is the group with devices 101 and 102, row 1 the group without members. A column that is
  // null in all members gives an empty text, but a group with no members shows the mixed marker in
  // each summary column.
  const auto cell = [&](int row, const char *f) { return dm->mtDeviceGroup.Value(row, f).toString(); };
  EXPECT_EQ(cell(0, "MESSAGE"), "текст");
  EXPECT_EQ(cell(0, "FREQUENCY_CALC"), kMixedValue);
  EXPECT_EQ(cell(0, "LIVE_CALC"), "Да");
  EXPECT_EQ(cell(0, "INITPARAMS_CALC"), "9600,N,8,1");
  EXPECT_EQ(cell(0, "TIMESLOTSTART_CALC"), "07:30");  // 102 has none
  EXPECT_EQ(cell(0, "TIMESLOTSTOP_CALC"), "");
  for (const char *f : {"LIVE_CALC", "FREQUENCY_CALC", "INITPARAMS_CALC", "TIMESLOTSTART_CALC", "TIMESLOTSTOP_CALC"})
    EXPECT_EQ(cell(1, f), kMixedValue) << f;
  EXPECT_EQ(dm->mtGroupDevices.RecordCount(), 2);
  EXPECT_EQ(dm->mtGroupDevices.Value(0, "GROUPNAME"), "Первая");
  // The member table follows its master: two rows for the first group, none after the move to the
  // empty one.
  dm->ScrollMaster(dm->mtDeviceGroup, 1);
  EXPECT_EQ(dm->mtGroupDevices.RecordCount(), 0);

  // One dataset serves all three calls, so each must replace the rows of the one before. The
  // counts 1 and 2 equal those of mtDevicesMMS and mtDevices, and a null choice lifts the filter.
  common::ClientDataset pick;
  dm->OpenSelectedDevices(pick, true);
  EXPECT_EQ(pick.RecordCount(), 1);
  dm->OpenSelectedDevices(pick, false);
  EXPECT_EQ(pick.RecordCount(), 2);
  dm->OpenSelectedDevices(pick, QVariant());
  EXPECT_EQ(pick.RecordCount(), 3);
  EXPECT_EQ(pick.Value(0, "CUSTNAME").toString(), "");  // polled, not in DEVICES: no customer
}

TEST_F(TopologyTest, ArchiveListsFollowTheType)
{
  int id = 900;
  for (int n : {1, 2, 3, 4, 5, 7, 16})
    exec("insert into ARCHIVE_NAMES (ID, DEVICE_TYPE, ARCHIVE_NUMBER, ARCHIVE_NAME) values (:p1, 'TSTX', :p2, 'a')",
         QVariantList{id++, n});
  // Number 99 is not among the type's archives and is dropped, while the caller's order is kept.
  // With true and an empty list all seven numbers come back. A type with no archives gives "0", as
  // does a list holding nothing but separators.
  EXPECT_EQ(ArchiveListForType(*dm, "TSTX", "16;1;99", false), "16;1");
  EXPECT_EQ(ArchiveListForType(*dm, "TSTX", "", true), "1;2;3;4;5;7;16");
  EXPECT_EQ(ArchiveListForType(*dm, "NOSUCH", "1;2", false), "0");
  EXPECT_EQ(NormalizeArchiveList(" ;2;3; "), "2;3");
  EXPECT_EQ(NormalizeArchiveList(" ; "), "0");
}

TEST(TopologyRefs, WakeUpReachesTheScheduler)
{
  // The receiving window and the spy must exist before the post. The message arrives through the
  // event loop that spy.wait runs, for at most five seconds.
  platform::BusWindow scheduler(kSchedulerWindowClass, "Планировщик");
  ASSERT_TRUE(scheduler.isRegistered());
  QSignalSpy spy(&scheduler, &platform::BusWindow::messageReceived);
  EXPECT_TRUE(PostMessageWakeUpScheduler());
  ASSERT_TRUE(spy.wait(5000));
  EXPECT_EQ(spy.at(0).at(0).toInt(), WM_WAKEUP_SCHEDULER);
}
