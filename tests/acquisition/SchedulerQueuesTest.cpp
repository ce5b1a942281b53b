// The scheduler's device queues on a template database copy: the first data gap, the due rule and order
// of the fresh queue, the fresh and emergency launches, and the virtual queue with the idle-exit date.

#include "SchedulerTestSupport.h"

#include "common/DateWindows.h"
#include "common/LogFiles.h"

#include "acquisition/scheduler/AcquisitionSteps.h"
#include "acquisition/scheduler/FirstDataHole.h"

using namespace quorvel;
using namespace quorvel::acquisition;
using namespace quorvel::testsupport;

namespace {

// Builds the steps anew for each test on the base fixture's state, database module and link. They
// are created after the base SetUp and destroyed before its TearDown, so they do not outlive the
// objects they were given.
class SchedulerQueues : public SchedulerFixture {
protected:
  void SetUp() override
  {
    SchedulerFixture::SetUp();
    steps = std::make_unique<TAcquisitionSteps>(*st, *dm, *link);
  }
  void TearDown() override
  {
    steps.reset();
    SchedulerFixture::TearDown();
  }
  // Counts from the fixture's now, so a test that moves now to another date moves these moments as
  // well.
  QDateTime at(int h, int m) const { return QDateTime(now.date(), QTime(h, m)); }
  QDateTime time(int h, int m) const { return QDateTime(QDate(2000, 1, 1), QTime(h, m)); }
  QDateTime midnight(int daysFromToday) const { return QDateTime(now.date().addDays(daysFromToday), QTime(0, 0)); }
  // A live device; the columns given are set after the insert.
  void device(qint64 dev, const QVariantMap &columns = {}, const QString &type = "EK270")
  {
    exec("INSERT INTO X_DEVICE (DEVNUM, DEVTYPE, ACCESSLEVEL) VALUES (?, ?, 's')", {dev, type});
    // Column names cannot be bound as parameters, so each key goes into the text as it is and must
    // be a column of X_DEVICE. Columns not given keep their table defaults.
    for (auto it = columns.begin(); it != columns.end(); ++it)
      exec("UPDATE X_DEVICE SET " + it.key() + " = ? WHERE DEVNUM = ?", {it.value(), dev});
  }
  void grant(const QString &kind, int port = 0, int oper = -1) { st->SetChannel({kind, 0, port, "", oper}); }
  // The device the fresh queue gives first for the granted channel; 0 when none.
  qint64 firstDue()
  {
    // The grant is put back after the call, so a test can ask several times, or launch next, under
    // the same channel. FDevNum stays set to the device found, which is what LaunchRecentSession
    // then works on.
    const TGrantedChannel ch = st->Channel();
    const bool found = steps->TakeFirstRecentDevice();
    st->SetChannel(ch);
    // A device numbered 0 looks the same as no device here; a test that needs the difference calls
    // TakeFirstRecentDevice itself.
    return found ? st->FDevNum : 0;
  }
  std::unique_ptr<TAcquisitionSteps> steps;
};

}  // namespace

TEST_F(SchedulerQueues, FirstDataHole)
{
  const QDateTime today = QDateTime::currentDateTime();
  // Two whole months before the current one: in June the period begins on 1 April.
  const QDate periodStart = QDate(today.date().year(), today.date().month(), 1).addMonths(-2);
  // A device with no stored hours has its gap at the very start of the period; with a depth of 0
  // months that is the first of the current month.
  EXPECT_EQ(FindFirstDataHole(&dm->IBDatabase1, "EK270", 1, 2, 7001, today), periodStart.toString("dd.MM.yyyy"));
  EXPECT_EQ(FindFirstDataHole(&dm->IBDatabase1, "EK270", 1, 0, 7001, today),
            QDate(today.date().year(), today.date().month(), 1).toString("dd.MM.yyyy"));

  fillHours(7002, 1, periodStart, today.date());
  EXPECT_EQ(FindFirstDataHole(&dm->IBDatabase1, "EK290", 1, 2, 7002, today), kNoHole);
  // One missing hour is enough, and the answer is the date of its day, without the hour.
  exec("DELETE FROM INT260 WHERE DEVNUM = 7002 AND DEVDATE = ?", {QDateTime(periodStart.addDays(20), QTime(5, 0))});
  EXPECT_EQ(FindFirstDataHole(&dm->IBDatabase1, "EK290", 1, 2, 7002, today),
            periodStart.addDays(20).toString("dd.MM.yyyy"));

  // A failed search must be told apart from a full history, since the emergency step acts
  // differently on the two.
  dm->IBDatabase1.close();
  EXPECT_EQ(FindFirstDataHole(&dm->IBDatabase1, "EK290", 1, 2, 7002, today), kErrorFindingHole);
}

TEST_F(SchedulerQueues, DueRuleOfTheFreshQueue)
{
  grant(kChannelTypeModem);
  struct Case {
    const char *what;
    QDateTime now;
    QVariantMap columns;
    bool due;
  };
  const QDateTime noon = at(12, 0);
  // An enquiry date counts only when RECENT_STOP is set too; without it the first two cases would
  // be due at once.
  const QVariant stop = noon.addDays(-1);
  // Most cases sit in pairs around a limit. Six silences raise frequency 1 to 24 hours, so an
  // enquiry 23 hours ago is planned an hour ahead, and one 24 hours and a minute ago was due a
  // minute ago. A window ending at 17:00 closes at 16:50, and the night window ending at 06:00 is
  // still open at 05:49.
  const Case cases[] = {
      {"silent six times: daily", noon,
       {{"FREQUENCY", 1}, {"SILENCECOUNT", 6}, {"ENQUERY_DATE", noon.addSecs(-23 * 3600)}, {"RECENT_STOP", stop}},
       false},
      {"silent six times, a day after", noon,
       {{"FREQUENCY", 1}, {"SILENCECOUNT", 6}, {"ENQUERY_DATE", noon.addSecs(-24 * 3600 - 60)}, {"RECENT_STOP", stop}},
       true},
      {"patched 10 minutes ago", noon, {{"PATCHING_DATE", noon.addSecs(-600)}}, false},
      {"patched 17 minutes ago", noon, {{"PATCHING_DATE", noon.addSecs(-1020)}}, true},
      {"window at 16:49", at(16, 49), {{"TIMESLOTSTART", time(8, 0)}, {"TIMESLOTSTOP", time(17, 0)}}, true},
      {"window at 16:50", at(16, 50), {{"TIMESLOTSTART", time(8, 0)}, {"TIMESLOTSTOP", time(17, 0)}}, false},
      {"window at 07:59", at(7, 59), {{"TIMESLOTSTART", time(8, 0)}, {"TIMESLOTSTOP", time(17, 0)}}, false},
      {"night window at 23:30", at(23, 30), {{"TIMESLOTSTART", time(22, 0)}, {"TIMESLOTSTOP", time(6, 0)}}, true},
      {"night window at 05:49", at(5, 49), {{"TIMESLOTSTART", time(22, 0)}, {"TIMESLOTSTOP", time(6, 0)}}, true},
      {"asked for data, never enquired", noon, {{"RECENT_STOP", stop}}, true},
      {"not live", noon, {{"LIVE", "N"}}, false},
  };
  qint64 dev = 100;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    exec("DELETE FROM X_DEVICE");
    // A new number for each case keeps a device left in the state by the previous case from
    // passing for this one.
    device(++dev, c.columns);
    now = c.now;
    EXPECT_EQ(firstDue(), c.due ? dev : 0);
  }
}

TEST_F(SchedulerQueues, FreshQueueOrderAndChannelFilters)
{
  // Expecting this device later needs the fixture's now to lie between 08:00 and 16:49. Its
  // operator is cleared so that the filter below finds it only after the update.
  device(201, {{"TIMESLOTSTART", time(8, 0)}, {"TIMESLOTSTOP", time(17, 0)}, {"MOBILEOPERATORID", QVariant()}});
  device(202);
  grant(kChannelTypeModem);
  EXPECT_EQ(firstDue(), 202);  // no window comes first

  exec("INSERT INTO X_MOBILEOPERATOR (ID, NAME) VALUES (5, 'Оператор')");
  exec("UPDATE X_DEVICE SET MOBILEOPERATORID = 5 WHERE DEVNUM = 201");
  grant(kChannelTypeModem, 0, 5);
  // Device 202 stands ahead in the order, so getting 201 shows that the operator filter was
  // applied.
  EXPECT_EQ(firstDue(), 201);
  grant(kChannelTypeModem, 0, 0);  // operator 0: no operator filter
  EXPECT_EQ(firstDue(), 202);

  exec("INSERT INTO X_COMMSERVER (ID, NAME, IPADDRESS, PORT) VALUES (1, 'C', '10.0.0.1', 46000)");
  exec("INSERT INTO X_CHANNEL (COMMSERVERID, CHANTYPE, DEVNUM, COMPORT) VALUES (1, 'безмодемный', 201, 4)");
  // The stored kind is in lower case and the granted one begins with a capital: the device is
  // still found by its port.
  grant("Безмодемный", 4);
  EXPECT_EQ(firstDue(), 201);
  grant(kChannelTypeTcpIp, 5);
  // No channel row has port 5, so the device on port 4 is not offered.
  EXPECT_EQ(firstDue(), 0);
  // Port 4 does have a device, so it is the kind alone that leaves the queue empty.
  grant("спутниковый", 4);  // an unknown kind serves nothing
  EXPECT_EQ(firstDue(), 0);
  EXPECT_TRUE(memo.text().contains("Нет приборов в виртуальной очереди сбора свежих данных."));
}

TEST_F(SchedulerQueues, FreshLaunchCountsSilenceAndWritesTheRowOnlyWhenSent)
{
  const QDateTime nose = at(0, 0).addDays(-3);
  // The last request began at midnight two days ago, while the stored hours end at 23:00 the
  // evening before. Nothing came in after its start, so it counts as ineffective and the silence
  // count must rise.
  const QVariantMap ineffective{{"SILENCECOUNT", 2},
                                {"ENQUERY_DATE", at(12, 0).addDays(-1)},
                                {"RECENT_START", nose.addDays(1)},
                                {"RECENT_STOP", at(12, 0).addDays(-1)}};
  device(301, ineffective);
  fillHours(301, 1, nose.date(), nose.date());
  grant(kChannelTypeModem);

  // The link is down: nothing is written.
  ASSERT_EQ(firstDue(), 301);
  EXPECT_FALSE(steps->LaunchRecentSession());
  EXPECT_EQ(value("SELECT SILENCECOUNT FROM X_DEVICE WHERE DEVNUM = 301").toInt(), 2);

  RouterStandIn peer;
  ASSERT_TRUE(connectTo(peer));
  // The failed launch left the row as it was, so the same device is due again.
  ASSERT_EQ(firstDue(), 301);
  EXPECT_TRUE(steps->LaunchRecentSession());
  // The new range begins at the last hour already stored and not at the previous RECENT_START.
  const QDateTime from = nose.addSecs(23 * 3600);  // the latest stored hour
  EXPECT_EQ(value("SELECT SILENCECOUNT FROM X_DEVICE WHERE DEVNUM = 301").toInt(), 3);
  EXPECT_EQ(value("SELECT RECENT_START FROM X_DEVICE WHERE DEVNUM = 301").toDateTime(), from);
  EXPECT_EQ(value("SELECT RECENT_STOP FROM X_DEVICE WHERE DEVNUM = 301").toDateTime(), now.addDays(1));
  EXPECT_EQ(value("SELECT ENQUERY_DATE FROM X_DEVICE WHERE DEVNUM = 301").toDateTime(), now);
  const auto launch = peer.waitFor(Quorvel_Ev_Scheduler_BeforeStartReading);
  ASSERT_TRUE(launch);
  EXPECT_TRUE(launch->contains("RORange=" + from.toString("dd.MM.yyyy hh:mm:ss") + "|" +
                               now.addDays(1).toString("dd.MM.yyyy hh:mm:ss")));

  // Counter 10 wraps to 0 with a depth of 50 days from today - 99 days.
  exec("DELETE FROM INT260");
  // The first launch set ENQUERY_DATE to now, so it has to go back for the device to be due; two
  // days are enough even with the 24-hour minimum that more than five silences bring. With the
  // hours deleted, no stored hour can set the start of the range.
  exec("UPDATE X_DEVICE SET SILENCECOUNT = 10, ENQUERY_DATE = ?, RECENT_START = ?, PATCHING_DATE = NULL",
       {at(12, 0).addDays(-2), nose});
  grant(kChannelTypeModem);  // a sent launch clears the granted channel
  ASSERT_EQ(firstDue(), 301);
  EXPECT_TRUE(steps->LaunchRecentSession());
  EXPECT_EQ(value("SELECT SILENCECOUNT FROM X_DEVICE WHERE DEVNUM = 301").toInt(), 0);
  EXPECT_EQ(value("SELECT RECENT_START FROM X_DEVICE WHERE DEVNUM = 301").toDateTime(), midnight(-99));
  // Both end days count: from 99 to 50 days back is a difference of 49 and a depth of 50 days.
  EXPECT_EQ(value("SELECT RECENT_STOP FROM X_DEVICE WHERE DEVNUM = 301").toDateTime(), midnight(-99 + 49));

  // Device number 0 is never launched.
  device(0);
  exec("DELETE FROM X_DEVICE WHERE DEVNUM = 301");
  grant(kChannelTypeModem);
  // Called directly, because firstDue could not tell device 0 from an empty queue.
  ASSERT_TRUE(steps->TakeFirstRecentDevice());
  EXPECT_EQ(st->FDevNum, 0);
  EXPECT_FALSE(steps->LaunchRecentSession());
  EXPECT_TRUE(value("SELECT ENQUERY_DATE FROM X_DEVICE WHERE DEVNUM = 0").isNull());
}

TEST_F(SchedulerQueues, EmergencyStepTakesTheEarlierGapOfTwoFlows)
{
  RouterStandIn peer;
  ASSERT_TRUE(connectTo(peer));
  const QDate start = QDate(now.date().year(), now.date().month(), 1).addMonths(-2);
  const QDate today = QDate::currentDate();
  auto lackHour = [&](qint64 dev, int flow, int day) {
    exec("DELETE FROM INT260 WHERE DEVNUM = ? AND FLOWNUM = ? AND DEVDATE = ?",
         {dev, flow, QDateTime(start.addDays(day), QTime(3, 0))});
  };
  // The oldest request is served first, and this device is not live: an emergency request is
  // carried out all the same.
  device(401, {{"SWIFT_DATE", now.addSecs(-60)}, {"LIVE", "N"}}, "EK290");
  device(402, {{"SWIFT_DATE", now.addSecs(-30)}}, "EK290");
  device(403, {{"SWIFT_DATE", now.addSecs(-10)}});
  for (qint64 dev : {401, 402, 403})
    for (int flow : {1, 2})
      fillHours(dev, flow, start, today);
  // Flow 1 lacks an hour on day 10 and flow 2 on day 4, so the launch has to start from day 4.
  lackHour(401, 1, 10);
  lackHour(401, 2, 4);
  lackHour(402, 2, 7);

  // Device 403 has no gap. Its step still returns true and removes the request, but sends nothing,
  // which is why three steps lead to two launches.
  for (int i = 0; i < 3; ++i)
    EXPECT_TRUE(steps->ProcessSwiftQueue());
  EXPECT_FALSE(steps->ProcessSwiftQueue());
  // The frames arrive through the event loop, so both have to be in before the ranges are read.
  ASSERT_TRUE(QTest::qWaitFor([&] { return peer.codes().count(Quorvel_Ev_Scheduler_BeforeStartReading) == 2; },
                              kPeerWaitMs));
  QStringList ranges;
  for (const QString &f : peer.frames)
    if (f.contains("RORange="))
      ranges << f.mid(f.indexOf("RORange=") + 8, 19);
  EXPECT_EQ(ranges, (QStringList{start.addDays(4).toString("dd.MM.yyyy") + " 00:00:00",
                                 start.addDays(7).toString("dd.MM.yyyy") + " 00:00:00"}));
  EXPECT_EQ(value("SELECT COUNT(*) FROM X_DEVICE WHERE SWIFT_DATE IS NOT NULL").toInt(), 0);
  EXPECT_TRUE(memo.text().contains("Пропусков данных перед экстренным опросом не найдено — запрос не нужен."));
}

TEST_F(SchedulerQueues, EmergencyRequestSurvivesAFailedSearchAndADownLink)
{
  // Replaces the search, so the error branch runs while the database stays open.
  steps->FindHole = [](auto &&...) { return QString(kErrorFindingHole); };
  device(411, {{"SWIFT_DATE", now.addSecs(-60)}});
  EXPECT_FALSE(steps->ProcessSwiftQueue());  // no link: the request stays
  EXPECT_FALSE(value("SELECT SWIFT_DATE FROM X_DEVICE WHERE DEVNUM = 411").isNull());
  EXPECT_TRUE(memo.text().contains("Поиск пропусков данных завершился ошибкой"));

  RouterStandIn peer;
  ASSERT_TRUE(connectTo(peer));
  // After a failed search the whole period is requested, from the first day two months back to the
  // coming midnight, and the request is cleared only once the launch is sent.
  EXPECT_TRUE(steps->ProcessSwiftQueue());
  const auto launch = peer.waitFor(Quorvel_Ev_Scheduler_BeforeStartReading);
  ASSERT_TRUE(launch);
  const QDate start = QDate(now.date().year(), now.date().month(), 1).addMonths(-2);
  EXPECT_TRUE(launch->contains("RORange=" + start.toString("dd.MM.yyyy") + " 00:00:00|" +
                               now.date().addDays(1).toString("dd.MM.yyyy") + " 00:00:00"));
  EXPECT_TRUE(value("SELECT SWIFT_DATE FROM X_DEVICE WHERE DEVNUM = 411").isNull());
}

TEST_F(SchedulerQueues, PlannedMomentInsideTheAccessWindow)
{
  struct Case {
    QDateTime now;
    int start, stop;
    QDateTime planned, expected;
  };
  const QDateTime past = at(3, 0).addDays(-2);
  // Start and stop are minutes of the day: 480 to 1020 is 08:00 to 17:00, and 0 to 1451 stands for
  // no window. A planned moment in the past becomes now when the window is open, otherwise the
  // next opening. At 16:55 (1015) the limit of 1010 is past, so the answer is 08:00 tomorrow.
  const Case cases[] = {
      {at(12, 0), 480, 1020, past, at(12, 0)},
      {at(7, 0), 480, 1020, past, at(8, 0)},
      {at(16, 55), 480, 1020, past, at(8, 0).addDays(1)},
      {at(12, 0), 0, 1451, past, at(12, 0)},
      {at(12, 0), 0, 1451, at(9, 0).addDays(1), at(9, 0).addDays(1)},
      {at(23, 30), 1380, 5, past, at(23, 0).addDays(1)},
      {at(12, 0), 1380, 5, past, at(23, 0)},
      // An open window does not bring a planned moment forward; a moment outside the window moves on.
      {at(12, 0), 480, 1020, at(14, 0), at(14, 0)},
      {at(12, 0), 480, 1020, at(16, 55), at(8, 0).addDays(1)},
      {at(7, 0), 480, 1020, at(9, 0), at(9, 0)},
      {at(23, 30), 1320, 360, at(4, 0).addDays(1), at(4, 0).addDays(1)},
      {at(23, 30), 1320, 360, at(12, 0).addDays(1), at(22, 0).addDays(1)},
  };
  for (const Case &c : cases) {
    now = c.now;
    EXPECT_EQ(steps->CalcExactPlannedEnqueryDate(quint16(c.start), quint16(c.stop), c.planned), c.expected)
        << c.now.toString().toStdString() << " " << c.start << "-" << c.stop;
  }
}

TEST_F(SchedulerQueues, VirtualQueueResetsSilenceAndMovesTheIdleExitWithoutPrinting)
{
  const QDateTime nose = at(0, 0).addDays(-2);
  // The stored hours reach 23:00 two days ago. This device's last request began before them, so it
  // brought data and the count is reset; that of 502 began an hour after them and brought none.
  device(501, {{"SILENCECOUNT", 3}, {"ENQUERY_DATE", at(12, 0).addDays(-1)}, {"RECENT_START", nose.addDays(-1)},
               {"RECENT_STOP", at(11, 0)}, {"FREQUENCY", 2}});
  device(502, {{"SILENCECOUNT", 3}, {"ENQUERY_DATE", at(11, 0)}, {"RECENT_START", nose.addDays(1)},
               {"RECENT_STOP", at(11, 0)}, {"FREQUENCY", 2}});
  fillHours(501, 1, nose.date(), nose.date());
  fillHours(502, 1, nose.date(), nose.date());

  st->FPrintVirtualQueuesToLog = false;
  const QDateTime before = st->IdleExitDate();
  // With printing off the pass still has to reset counts and move the idle exit; only the listing
  // is left out.
  steps->UpdateIdleExitDate();
  EXPECT_EQ(value("SELECT SILENCECOUNT FROM X_DEVICE WHERE DEVNUM = 501").toInt(), 0);
  EXPECT_EQ(value("SELECT SILENCECOUNT FROM X_DEVICE WHERE DEVNUM = 502").toInt(), 3);
  EXPECT_TRUE(memo.text().contains("Обнуление счётчика молчания у прибора № 502 не производится, так как прошлый "
                                   "опрос был неэффективен"));
  // 501 was asked 24 h ago every 2 h: due now. The idle wait ends then.
  EXPECT_EQ(st->FMinimumPlannedEnqueryDate, now);
  EXPECT_EQ(st->IdleExitDate(), now);
  EXPECT_NE(before, now);
  EXPECT_FALSE(memo.text().contains("Минимальная плановая дата опроса"));

  st->FPrintVirtualQueuesToLog = true;
  steps->PrintVirtualQueueToLog(false);
  const QString journal = memo.text();
  // Enquired at 11:00 with frequency 2, device 502 may be asked again at 13:00.
  EXPECT_TRUE(memo.hasEntries({"\tEK270 № 502: Допустимые дата и время опроса " +
                               at(13, 0).toString("dd.MM.yyyy hh:mm:ss") + "; "}))
      << journal.toStdString();
  EXPECT_TRUE(journal.contains("Минимальная плановая дата опроса: '" + now.toString("dd.MM.yyyy hh:mm:ss") + "'"));

  exec("DELETE FROM X_DEVICE");
  // The idle exit was moved above, so it is set back first; an empty queue must then leave it
  // alone and only empty the minimum date.
  st->SetIdleExitDate(before);
  steps->UpdateIdleExitDate();
  EXPECT_EQ(st->FMinimumPlannedEnqueryDate, quorvel::common::GetEmptyDate());
  EXPECT_EQ(st->IdleExitDate(), before);
}
