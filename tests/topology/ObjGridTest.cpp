/*
 * Covers urgent read-outs with the time rules behind them, then list windows that are empty or
 * sorted. UrgentReadOutTest replaces the list window's clock with a fixed noon, so dates written
 * by the program can be compared exactly. A request leaves two traces, SWIFT_DATE in the database
 * and a wake-up on the fixture's scheduler window; the wake-up count is never reset, so later
 * checks in a test build on earlier ones.
 */
#include <QMdiArea>

#include "common/QuorvelIni.h"
#include "topology/ConfiguratorFixture.h"
#include "topology/TopologyUtils.h"
#include "topology/gui/ObjGridForm.h"

using namespace quorvel;
using namespace quorvel::topology;

TEST(DailyWindow, MinutesOfTheDay)
{
  // Equal times mean the whole day, and a start later than the stop runs over midnight. The last
  // ten minutes are already outside: with 08:00-10:00, 09:49 is in and 09:50 is out. For
  // 23:00-00:05 this moves the end back to 23:55, so 00:01 is out although it comes before the
  // stop.
  const struct {
    const char *start, *stop, *time;
    bool inside;
  } cases[] = {{"08:00", "08:00", "03:00", true},  {"00:00", "00:00", "23:59", true}, {"22:00", "06:00", "23:30", true},
               {"22:00", "06:00", "05:45", true},  {"22:00", "06:00", "05:55", false}, {"22:00", "06:00", "12:00", false},
               {"08:00", "10:00", "09:49", true},  {"08:00", "10:00", "09:50", false}, {"08:00", "10:00", "07:59", false},
               {"23:00", "00:05", "00:01", false}};
  for (const auto &c : cases)
    EXPECT_EQ(IsTimeInDailyWindow(QTime::fromString(c.start, "HH:mm"), QTime::fromString(c.stop, "HH:mm"),
                                  QTime::fromString(c.time, "HH:mm")),
              c.inside)
        << c.start << "-" << c.stop << " " << c.time;
  // An invalid time on one side gives false and is not taken for midnight, which with a stop of
  // 00:00 would open the whole day.
  EXPECT_FALSE(IsTimeInDailyWindow(QTime(), QTime(0, 0), QTime(1, 0)));
}

class UrgentReadOutTest : public ConfiguratorTest {
protected:
  void SetUp() override
  {
    ConfiguratorTest::SetUp();
    // A skip or fatal failure in the base SetUp returns only from that function, so it has to be
    // checked before going on.
    if (IsSkipped() || HasFatalFailure())
      return;
    // Noon lies outside the 08:00-10:00 window of device 401, which is what brings up the window
    // question. Whole seconds also keep comparisons with stored dates simple.
    now = QDateTime(QDate::currentDate(), QTime(12, 0));
    TObjectsGridForm::Now = [this] { return now; };
  }
  void TearDown() override
  {
    // The clock is static and the replacement captures this test object, so it must be put back
    // before the object is destroyed, or later tests would call into a dead one.
    TObjectsGridForm::Now = [] { return QDateTime::currentDateTime(); };
    ConfiguratorTest::TearDown();
  }
  QDateTime swiftDate(qint64 devnum)
  {
    // value() restarts the transaction first, so the read sees what the program has committed
    // meanwhile.
    return value("select SWIFT_DATE from X_DEVICE where DEVNUM = :p1", devnum).toDateTime();
  }
  QDateTime now;
};

TEST_F(UrgentReadOutTest, GroupAsksNothingDeviceAsksBoth)
{
  // 401 was read a minute ago and has a morning window; 402 has no window.
  sql("insert into X_DEVICE (DEVNUM, DEVTYPE, TIMESLOTSTART, TIMESLOTSTOP, SWIFT_DATE) values (401, 'EK270', "
      "'2000-01-01 08:00', '2000-01-01 10:00', :p1)",
      now.addSecs(-60));
  sql("insert into X_DEVICE (DEVNUM, DEVTYPE) values (402, 'EK280')");
  sql("insert into X_GROUP (ID, NAME, MESSAGE) values (9, 'G9', '')");
  sql("insert into X_GROUPDEVICE (GROUPID, DEVNUM) values (9, 401)");
  sql("insert into X_GROUPDEVICE (GROUPID, DEVNUM) values (9, 402)");
  ASSERT_TRUE(start("adminpw1"));

  TObjectsGridForm *groups = form->OpenList(TListKind::Groups);
  EXPECT_FALSE(groups->actClone->isEnabled());
  ASSERT_TRUE(groups->actSwiftEnquery->isEnabled());
  // Only the closing notice gets an answer. A question about a busy device or a time window would
  // land in driver.boxes as a further entry and break the count.
  driver.then(driver.message());
  groups->actSwiftEnquery->trigger();
  ASSERT_EQ(driver.boxes.size(), 1) << driver.boxes.join("\n").toStdString();
  EXPECT_TRUE(driver.boxes[0].startsWith("Экстренный опрос|Сервер выполнит внеочередной сбор данных"));
  // Requested although 401 was read a minute earlier and noon is outside its window: for a group
  // neither holds the request back.
  EXPECT_EQ(swiftDate(401), now);
  EXPECT_EQ(swiftDate(402), now);
  EXPECT_EQ(wakes(), 2);

  // One device: "Нет" to the window question leaves it alone; both questions answered "Да" request it.
  sql("update X_DEVICE set SWIFT_DATE = :p1 where DEVNUM = 401", now.addSecs(-60));
  TObjectsGridForm *devices = form->OpenList(TListKind::Devices);
  ASSERT_TRUE(devices->actSwiftEnquery->isEnabled());
  // The command works on the current record of the list, so 401 has to be made current first.
  TDataMod::Locate(form->DataMod().mtDevices, "DEVNUM", 401);
  // "Нет" comes first because it changes nothing: the second pass starts from the same state and
  // meets the same questions. The wake-ups stay at the group's 2, then "Да" makes them 3.
  for (QMessageBox::StandardButton last : {QMessageBox::No, QMessageBox::Yes}) {
    driver.boxes.clear();
    driver.then(driver.message()).then(driver.message(QMessageBox::Yes)).then(driver.message(last));
    devices->actSwiftEnquery->trigger();
    ASSERT_EQ(driver.boxes.size(), 3) << driver.boxes.join("\n").toStdString();
    EXPECT_EQ(driver.boxes[1], "Экстренный опрос|Возможно, прибор занят. Продолжить запуск экстренного опроса?");
    EXPECT_EQ(driver.boxes[2], "Экстренный опрос|У прибора настроено временное окно (08:00:00-10:00:00). Хотите "
                               "запустить опрос немедленно?");
    EXPECT_EQ(swiftDate(401), last == QMessageBox::Yes ? now : now.addSecs(-60));
    EXPECT_EQ(wakes(), last == QMessageBox::Yes ? 3 : 2);
  }
}

// The busy time follows ExitPeriod (15 when it is no number).
TEST_F(UrgentReadOutTest, NextSwiftDateFollowsExitPeriod)
{
  // The last enquiry lies 15 minutes before `now`, and the next date is that time plus ExitPeriod
  // plus one minute. A period of 15 gives -15 + 15 + 1 = 1 minute after now, 5 gives -9, and "abc"
  // counts as 15.
  sql("insert into X_DEVICE (DEVNUM, DEVTYPE, ENQUERY_DATE) values (403, 'EK270', :p1)", now.addSecs(-15 * 60));
  ASSERT_TRUE(start("adminpw1"));
  const struct {
    const char *exitPeriod;
    int minutesAfterNow;
  } cases[] = {{"abc", 1}, {"5", -9}, {"15", 1}};
  for (const auto &c : cases) {
    common::Quorvel_INIWrite("Param", "ExitPeriod", c.exitPeriod);
    const TSwiftTiming t = NextSwiftTiming(form->Database(), 403, now);
    EXPECT_EQ(t.NextSwiftDate, now.addSecs(c.minutesAfterNow * 60)) << c.exitPeriod;
    // A device without a time window reports midnight twice, and equal times stand for the whole
    // day.
    EXPECT_EQ(t.TimeSlotStart, QTime(0, 0));
    EXPECT_EQ(t.TimeSlotStop, QTime(0, 0));
  }
  // No device has this number, so there is no enquiry to wait for and the date is `now` itself.
  EXPECT_EQ(NextSwiftTiming(form->Database(), 999, now).NextSwiftDate, now);
}

TEST_F(ConfiguratorTest, EmptyLists)
{
  ASSERT_TRUE(start("adminpw1"));
  TObjectsGridForm *servers = form->OpenList(TListKind::Servers);
  EXPECT_EQ(servers->dbgDetail->model()->rowCount(), 0);
  EXPECT_FALSE(servers->pDetailPanel->isEnabled());
  EXPECT_FALSE(servers->actSwiftEnquery->isEnabled());

  TObjectsGridForm *mms = form->OpenList(TListKind::DevicesMMS);
  EXPECT_FALSE(mms->pDetailPanel->isVisible());
  driver.then(driver.message());
  // A disabled action ignores trigger(), so it is enabled by hand to reach the handler's own check
  // for a missing object.
  mms->actProps->setEnabled(true);  // as by Enter on the empty grid
  mms->actProps->trigger();
  driver.then(driver.message());
  mms->actClone->setEnabled(true);
  mms->actClone->trigger();
  EXPECT_EQ(driver.boxes, QStringList({"Информация|Объект для редактирования не определен.",
                                       "Информация|Объект для клонирования не определен."}));
  // Just the two lists: neither refused command has opened an editor.
  EXPECT_EQ(form->MdiArea->subWindowList().size(), 2);
}

// Sort marks order the list by the marked columns; the current row stays current.
TEST_F(ConfiguratorTest, SortMarks)
{
  for (const auto &[num, type] : {std::pair{501, "EK270"}, {502, "EK280"}, {503, "EK260"}})
    sql("insert into X_DEVICE (DEVNUM, DEVTYPE) values (:p1, :p2)", QVariantList{num, type});
  ASSERT_TRUE(start("adminpw1"));
  TObjectsGridForm *devices = form->OpenList(TListKind::Devices);
  TMemTable &t = form->DataMod().mtDevices;
  // Made current before sorting, so that the last two checks can tell whether the table and the
  // grid both follow the record to its new row.
  TDataMod::Locate(t, "DEVNUM", 502);
  devices->dbgMaster->ToggleSortMark("DEVTYPE", false);
  // The first toggle marks the column ascending, the second turns it to descending. The toggle on
  // LIVE_RUS adds nothing to the order text.
  devices->dbgMaster->ToggleSortMark("DEVTYPE", false);
  devices->dbgMaster->ToggleSortMark("LIVE_RUS", true);
  EXPECT_EQ(devices->dbgMaster->SortOrderText(), "DEVTYPE DESC;");
  QStringList order;
  for (int r = 0; r < t.RecordCount(); ++r)
    order << t.Value(r, "DEVNUM").toString();
  // Descending by type: EK280, EK270, EK260, which are devices 502, 501 and 503.
  EXPECT_EQ(order, QStringList({"502", "501", "503"}));
  EXPECT_EQ(t.Value(t.RecNo(), "DEVNUM").toInt(), 502);
  EXPECT_EQ(devices->dbgMaster->currentIndex().row(), t.RecNo());
}
