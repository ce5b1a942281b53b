// Data-hole patching on a template database copy: the choice of a gap and its attempts, the search window,
// devices that may not be patched, the launch of a choice and the idle-period rule.

#include "SchedulerTestSupport.h"

#include "acquisition/scheduler/AcquisitionSteps.h"
#include "common/Error.h"

using namespace quorvel;
using namespace quorvel::acquisition;
using namespace quorvel::testsupport;

namespace {

class SchedulerPatching : public SchedulerFixture {
protected:
  void SetUp() override
  {
    SchedulerFixture::SetUp();
    steps = std::make_unique<TAcquisitionSteps>(*st, *dm, *link);
    st->FPatchingEnabled = true;
  }
  void TearDown() override
  {
    steps.reset();
    SchedulerFixture::TearDown();
  }
  QDate day(int fromToday) const { return now.date().addDays(fromToday); }
  QDateTime midnight(int fromToday) const { return QDateTime(day(fromToday), QTime(0, 0)); }
  void device(qint64 dev, const QVariantMap &columns = {})
  {
    exec("INSERT INTO X_DEVICE (DEVNUM, DEVTYPE, ACCESSLEVEL) VALUES (?, 'EK270', 's')", {dev});
    for (auto it = columns.begin(); it != columns.end(); ++it)
      exec("UPDATE X_DEVICE SET " + it.key() + " = ? WHERE DEVNUM = ?", {it.value(), dev});
  }
  // Hourly data from the first day to yesterday, except the runs of days given.
  void fillExcept(qint64 dev, int firstDay, const QList<QPair<int, int>> &gaps)
  {
    int d = firstDay;
    for (const auto &[gapFirst, gapLast] : gaps) {
      if (gapFirst > d)
        fillHours(dev, 1, day(d), day(gapFirst - 1));
      d = gapLast + 1;
    }
    fillHours(dev, 1, day(d), day(-1));
  }
  QPair<QDateTime, QDateTime> bygone(qint64 dev)
  {
    return {value("SELECT BYGONE_START FROM X_DEVICE WHERE DEVNUM = ?", {dev}).toDateTime(),
            value("SELECT BYGONE_STOP FROM X_DEVICE WHERE DEVNUM = ?", {dev}).toDateTime()};
  }
  // The next turn of the device: later than its rest after the last choice.
  bool nextTurn()
  {
    now = now.addSecs(20 * 60);
    return steps->TakeFirstPatchingDevice();
  }
  std::unique_ptr<TAcquisitionSteps> steps;
};

}  // namespace

TEST_F(SchedulerPatching, AGapIsRetriedFiveTimesWithOneMoreDayThenPassedOver)
{
  device(501, {{"BYGONE_START", midnight(-25)}});
  fillExcept(501, -25, {{-20, -18}});

  ASSERT_TRUE(nextTurn());
  EXPECT_EQ(bygone(501), qMakePair(midnight(-20), midnight(-18)));
  EXPECT_TRUE(memo.text().contains("Для латания выбран пропуск данных корректора EK270№ 501: [" +
                                   day(-20).toString("dd.MM.yy") + "-" + day(-18).toString("dd.MM.yy") + "]"));
  for (int extra = 1; extra <= 5; ++extra) {
    ASSERT_TRUE(nextTurn()) << extra;
    EXPECT_EQ(bygone(501), qMakePair(midnight(-20), midnight(-18 + extra))) << extra;
  }
  // The seventh time: the only gap of the last device has used its attempts; the device is finished.
  EXPECT_FALSE(nextTurn());
  const QDateTime stop = QDateTime(day(-2), QTime(23, 0));  // a day before the latest stored hour
  EXPECT_EQ(bygone(501), qMakePair(stop.addDays(1), stop.addDays(1)));
  EXPECT_EQ(value("SELECT PATCHING_DATE FROM X_DEVICE WHERE DEVNUM = 501").toDateTime(), now);
  EXPECT_TRUE(memo.text().contains("Латание полностью закончено."));
}

TEST_F(SchedulerPatching, AnExhaustedGapGivesWayToTheNextOne)
{
  device(502, {{"BYGONE_START", midnight(-30)}, {"BYGONE_STOP", midnight(-28 + 5)}});
  fillExcept(502, -30, {{-30, -28}, {-10, -9}});
  ASSERT_TRUE(nextTurn());
  EXPECT_EQ(bygone(502), qMakePair(midnight(-10), midnight(-9)));
}

TEST_F(SchedulerPatching, WhichDevicesArePatchedAndOverWhichWindow)
{
  // Silent six times, or outside its window now (12:00): not patched; the queue is empty.
  device(601, {{"SILENCECOUNT", 6}});
  device(602, {{"TIMESLOTSTART", QDateTime(QDate(2000, 1, 1), QTime(1, 0))},
               {"TIMESLOTSTOP", QDateTime(QDate(2000, 1, 1), QTime(3, 0))}});
  EXPECT_FALSE(steps->TakeFirstPatchingDevice());
  EXPECT_FALSE(st->FPatchingEnabled);
  EXPECT_TRUE(value("SELECT PATCHING_DATE FROM X_DEVICE WHERE DEVNUM = 601").isNull());
  EXPECT_TRUE(value("SELECT PATCHING_DATE FROM X_DEVICE WHERE DEVNUM = 602").isNull());

  // Without a period and without data: today - 299 to today - 99 days, all of it one gap.
  device(603);
  st->FPatchingEnabled = true;
  ASSERT_TRUE(steps->TakeFirstPatchingDevice());
  EXPECT_TRUE(memo.text().contains("в отрезке [" + day(-299).toString("dd.MM.yy") + "-" +
                                   day(-99).toString("dd.MM.yy") + "]"));
  EXPECT_EQ(bygone(603), qMakePair(midnight(-299), midnight(-99)));

  // No gap in its window: the period moves past the window and the device rests.
  exec("DELETE FROM X_DEVICE");
  device(604, {{"BYGONE_START", midnight(-10)}});
  fillHours(604, 1, day(-10), day(-1));
  EXPECT_FALSE(nextTurn());
  const QDateTime past = QDateTime(day(-1), QTime(23, 0));
  EXPECT_EQ(bygone(604), qMakePair(past, past));
  EXPECT_EQ(value("SELECT PATCHING_DATE FROM X_DEVICE WHERE DEVNUM = 604").toDateTime(), now);
  EXPECT_FALSE(steps->TakeFirstPatchingDevice());  // resting
}

TEST_F(SchedulerPatching, GapTexts)
{
  QDateTime a, b;
  EXPECT_TRUE(steps->GetDatesFromHoleString("[05.03.26-07.03.26]", a, b));
  EXPECT_EQ(a, QDateTime(QDate(2026, 3, 5), QTime(0, 0)));
  EXPECT_EQ(b, QDateTime(QDate(2026, 3, 7), QTime(0, 0)));
  try {
    steps->GetDatesFromHoleString("[05.03.26-07.03]", a, b);
    ADD_FAILURE();
  } catch (const common::Error &e) {
    EXPECT_TRUE(QString::fromUtf8(e.what()).contains("Length( aHole ) < 19; '[05.03.26-07.03]'"));
  }
  EXPECT_THROW(steps->GetDatesFromHoleString("[05.13.26-07.03.26]", a, b), common::Error);
}

TEST_F(SchedulerPatching, AChoiceWhoseLaunchDidNotGoOutIsNoAttempt)
{
  device(701, {{"BYGONE_START", midnight(-25)}});
  fillExcept(701, -25, {{-20, -18}});
  ASSERT_TRUE(nextTurn());
  EXPECT_FALSE(steps->LaunchPatchingSession());  // the link is down
  EXPECT_EQ(bygone(701), qMakePair(midnight(-25), QDateTime()));

  RouterStandIn peer;
  ASSERT_TRUE(connectTo(peer));
  ASSERT_TRUE(nextTurn());
  EXPECT_EQ(bygone(701), qMakePair(midnight(-20), midnight(-18)));
  EXPECT_TRUE(steps->LaunchPatchingSession());
  const auto launch = peer.waitFor(Quorvel_Ev_Scheduler_BeforeStartReading);
  ASSERT_TRUE(launch);
  EXPECT_TRUE(launch->contains("RORange=" + midnight(-20).toString("dd.MM.yyyy hh:mm:ss") + "|" +
                               midnight(-18).toString("dd.MM.yyyy hh:mm:ss")));
  ASSERT_TRUE(nextTurn());
  EXPECT_EQ(bygone(701), qMakePair(midnight(-20), midnight(-17)));

  // Too soon after the last enquiry: no launch, and the choice is taken back too.
  exec("UPDATE X_DEVICE SET ENQUERY_DATE = ?", {now.addSecs(20 * 60 - 60)});
  ASSERT_TRUE(nextTurn());
  EXPECT_FALSE(steps->LaunchPatchingSession());
  EXPECT_EQ(bygone(701), qMakePair(midnight(-20), midnight(-17)));
}

TEST_F(SchedulerPatching, IdlePeriodRuleAndTheFirstPlannedEnquiry)
{
  // No live device in its window: the idle-exit date stands.
  st->SetIdleExitDate(now.addSecs(3600));
  EXPECT_EQ(steps->GetFirstPlannedEnqueryDate(15), now.addSecs(3600));
  EXPECT_FALSE(steps->IsIdlePeriodAlmostOver());
  st->SetIdleExitDate(now.addSecs(14 * 60));
  EXPECT_TRUE(steps->IsIdlePeriodAlmostOver());
  st->FPatchingEnabled = false;
  EXPECT_FALSE(steps->IsIdlePeriodAlmostOver());

  // A device enquired just now is planned CalcFrequency hours plus nothing later.
  st->FPatchingEnabled = true;
  device(801, {{"FREQUENCY", 2}, {"ENQUERY_DATE", now}, {"RECENT_STOP", now}});
  EXPECT_EQ(steps->GetFirstPlannedEnqueryDate(15), now.addSecs(2 * 3600));
  EXPECT_FALSE(steps->IsIdlePeriodAlmostOver());

  // The query fails: the idle-exit date is kept and the error is logged.
  dm->IBDatabase1.close();
  EXPECT_EQ(steps->GetFirstPlannedEnqueryDate(15), now.addSecs(14 * 60));
  EXPECT_TRUE(memo.text().contains("Ошибка при \"qIdleExitDate.Open\""));
}

TEST_F(SchedulerPatching, PatchingQueuePrint)
{
  st->FPrintVirtualQueuesToLog = true;
  steps->PrintPatchingQueueToLog();
  EXPECT_TRUE(memo.text().contains("Нет приборов в виртуальной очереди латания."));
  device(901);
  device(902, {{"LIVE", "N"}});
  steps->PrintPatchingQueueToLog();
  EXPECT_TRUE(memo.hasEntries({"...Список приборов: ", "\tEK270 № 901; "})) << memo.text().toStdString();
  EXPECT_FALSE(memo.text().contains("№ 902"));
}
