// The scheduler's worker against the real central router on loopback, with a communication-manager client
// played by a test peer: creation checks, the order of a cycle, reader errors, the patching phase and the
// restart after a failure.

#include "SchedulerTestSupport.h"

#include "RouterPeer.h"
#include "acquisition/manager/CentralRouter.h"
#include "acquisition/protocol/StructuredLog.h"
#include "acquisition/scheduler/AcquisitionThread.h"
#include "comm/TestClock.h"
#include "common/Error.h"

#include <QFile>
#include <QRegularExpression>
#include <QTimer>

using namespace quorvel;
using namespace quorvel::acquisition;
using namespace quorvel::testsupport;
using quorvel::testing::TestClock;

namespace {

class SchedulerThread : public SchedulerFixture {
protected:
  void SetUp() override
  {
    SchedulerFixture::SetUp();
    dm->serverNow = nullptr;
    router.LocalAddress = "127.0.0.1";
    ASSERT_TRUE(router.Activate(0, QHostAddress::LocalHost));
    QObject::connect(&router, &TCentralRouter::ParamCycleFinished, [this] { order << "4121"; });
    addRouterRow(router.ServerPort());
    ASSERT_TRUE(client.connectTo(router.ServerPort()));
    client.send(Quorvel_Ev_Cl_Connect_Center_Connect, router.rMessAbonentCenterSRV_SRV.RMessAbonent);
  }
  void TearDown() override
  {
    worker.reset();
    SchedulerFixture::TearDown();
  }
  // A worker with its link open, started.
  void startWorker(const std::function<void(TAcquisitionThread &)> &prepare = {},
                   const std::function<void()> &beforeStart = {})
  {
    worker = std::make_unique<TAcquisitionThread>(true, 60, &memo, *dm, &clock);
    worker->State().FVerboseLog = true;
    if (prepare)
      prepare(*worker);
    worker->Initialize_TCPIP();
    if (beforeStart)
      beforeStart();
    worker->start();
  }
  // Waits until the client has received `count` messages of the code.
  bool clientGot(int code, int count = 1, int timeoutMs = kPeerWaitMs)
  {
    return QTest::qWaitFor([&] { return client.codes().count(EvIntToStr(code)) >= count; }, timeoutMs);
  }
  bool cycleFinished(int count = 1)
  {
    return QTest::qWaitFor([&] { return order.count("4121") >= count; }, kPeerWaitMs);
  }
  QString schedulerAgent()
  {
    for (const QString &agent : router.ListBox1.stringList())
      if (agent.contains(QLatin1String(Quorvel_Scheduler)))
        return agent;
    return {};
  }
  // The client lets the scheduler go on without a channel.
  void letGoOn() { client.send(Quorvel_Ev_Scheduler_NotFreeChctModem, schedulerAgent()); }

  TStructuredLog routerLog;
  TCentralRouter router{&routerLog, false, clock};
  RouterPeer client{Quorvel_Connect_CenterCl};
  QStringList order;
  std::unique_ptr<TAcquisitionThread> worker;
};

}  // namespace

TEST_F(SchedulerThread, CreationChecksAndTheDroppedKey)
{
  const QByteArray ini = "[Scheduler]\r\nDataHolePatching=ON\r\nAcquisitionPeriodMinutes=30\r\nZ=1\r\n"
                         "[Param]\r\nExitPeriod=15\r\n";
  {
    QFile f(program.ini());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(ini);
  }
  for (const auto &[interval, error] : {std::pair{0, "aConfigLoadIntervalSec<1"}, {61, "aConfigLoadIntervalSec>60"}}) {
    try {
      TAcquisitionThread t(true, interval, &memo, *dm, &clock);
      ADD_FAILURE() << interval;
    } catch (const common::Error &e) {
      EXPECT_STREQ(e.what(), error);
    }
  }
  EXPECT_EQ(readBytes(program.ini()), ini);
  for (int interval : {1, 60})
    EXPECT_NO_THROW(TAcquisitionThread(true, interval, &memo, *dm, &clock));
  EXPECT_EQ(readBytes(program.ini()),
            "[Scheduler]\r\nDataHolePatching=ON\r\nZ=1\r\n[Param]\r\nExitPeriod=15\r\n");
}

TEST_F(SchedulerThread, CycleOrderReaderErrorsAndTheIdleWait)
{
  startWorker([](TAcquisitionThread &w) { w.SetIdleExitDate(QDateTime::currentDateTime().addDays(1)); });
  ASSERT_TRUE(clientGot(Quorvel_Ev_Scheduler_Ask_Free_Channel));
  ASSERT_TRUE(clientGot(Quorvel_Ev_Scheduler_ParamCycleBegin));

  // Without permission the worker waits and asks again for a free channel about every 10 s; a refusal
  // with a device number keeps it waiting.
  worker->State().SetReaderError(Quorvel_Ev_Scheduler_NotFreeCh, 77);
  ASSERT_TRUE(clientGot(Quorvel_Ev_Scheduler_Ask_Free_Channel, 2));
  EXPECT_TRUE(memo.text().contains("Сообщение от МС: \"В системе нет свободных каналов.\""));
  EXPECT_FALSE(worker->PermissionToLaunch());
  EXPECT_EQ(order.size(), 0);

  // Allowed on without a channel: 4114, 2 s, then 8 s and 4121; the idle wait follows.
  letGoOn();
  ASSERT_TRUE(cycleFinished());
  // The router hands both channel questions to the client as 4113; 4103 is the scheduler's registration.
  QStringList codes = client.codes();
  codes.removeAll("4103");
  ASSERT_GE(codes.size(), 4);
  EXPECT_EQ(codes.mid(0, 2), QStringList({"4113", "4123"}));
  EXPECT_EQ(codes.mid(2).count("4113"), codes.size() - 2) << codes.join(",").toStdString();
  EXPECT_EQ(client.codesAfterQuiet(1500).count("4123"), 1);  // idle: 15 s of clock time

  // The idle wait ends at its next 5 s check once its exit moment has come.
  worker->SetIdleExitDate(QDateTime::currentDateTime());
  EXPECT_TRUE(clientGot(Quorvel_Ev_Scheduler_ParamCycleBegin, 2));
}

TEST_F(SchedulerThread, EmergencyDrainComesBeforeTheFreshLaunch)
{
  const QDateTime now = QDateTime::currentDateTime();
  exec("INSERT INTO X_DEVICE (DEVNUM, DEVTYPE, ACCESSLEVEL, SWIFT_DATE) VALUES (11, 'EK270', 's', ?)",
       {now.addSecs(-600)});
  exec("INSERT INTO X_DEVICE (DEVNUM, DEVTYPE, ACCESSLEVEL, FREQUENCY) VALUES (12, 'EK270', 's', 1)");
  exec("INSERT INTO X_CHANNEL (COMMSERVERID, CHANTYPE, DEVNUM, COMPORT) VALUES (1, 'TCP/IP', 12, 4001)");
  startWorker();
  auto grant = [&] {
    const auto ask = client.waitFor(Quorvel_Ev_Scheduler_Ask_Free_Channel);
    ASSERT_TRUE(ask);
    client.send(Quorvel_Ev_Cl_Connect_Center_VerifyConnectFree, ask->MessSender, "TCP/IP|0|10.0.0.5:4001||");
  };
  grant();
  // The emergency launch of 11 goes first.
  auto launch = client.waitFor(Quorvel_Ev_Scheduler_BeforeStartReading);
  ASSERT_TRUE(launch);
  EXPECT_TRUE(launch->MessBody.contains("DeviceNum=11\r\n"));
  EXPECT_TRUE(QTest::qWaitFor([&] { return value("SELECT SWIFT_DATE FROM X_DEVICE WHERE DEVNUM = 11").isNull(); },
                              kPeerWaitMs));

  // The next grant serves the fresh queue: 12 is launched and its row written.
  client.received.clear();
  grant();
  launch = client.waitFor(Quorvel_Ev_Scheduler_BeforeStartReading);
  ASSERT_TRUE(launch);
  EXPECT_TRUE(launch->MessBody.contains("DeviceNum=12\r\n"));
  EXPECT_TRUE(QTest::qWaitFor([&] { return !value("SELECT ENQUERY_DATE FROM X_DEVICE WHERE DEVNUM = 12").isNull(); },
                              kPeerWaitMs));
}

// Two free channels handed out in turn, the due device on the second: a pass without a device asks for the
// next channel once, so the next pass queries the other channel and the device is launched.
TEST_F(SchedulerThread, APassWithoutADeviceMovesOnToTheNextChannel)
{
  // Nothing is due on COM3.
  exec("INSERT INTO X_DEVICE (DEVNUM, DEVTYPE, ACCESSLEVEL, FREQUENCY) VALUES (22, 'EK270', 's', 1)");
  exec("INSERT INTO X_CHANNEL (COMMSERVERID, CHANTYPE, DEVNUM, COMPORT) VALUES (1, 'безмодемный', 22, 4)");
  startWorker();
  const QString channels[] = {"безмодемный|1|COM3|9600,E,7,1||", "безмодемный|2|COM4|9600,E,7,1||"};
  // Every question is answered at once with the next channel of the round, as the manager's client does.
  const QString ask = EvIntToStr(Quorvel_Ev_Scheduler_Ask_Free_Channel);
  const QString launch = EvIntToStr(Quorvel_Ev_Scheduler_BeforeStartReading);
  int answered = 0;
  while (answered < 12 && !client.codes().contains(launch)) {
    ASSERT_TRUE(QTest::qWaitFor([&] { return client.codes().contains(ask) || client.codes().contains(launch); },
                                kPeerWaitMs))
        << memo.text().toStdString();
    if (const auto question = client.waitFor(Quorvel_Ev_Scheduler_Ask_Free_Channel, 0))
      client.send(Quorvel_Ev_Cl_Connect_Center_VerifyConnectFree, question->MessSender, channels[answered++ % 2]);
  }
  const auto launched = client.waitFor(Quorvel_Ev_Scheduler_BeforeStartReading, 0);
  ASSERT_TRUE(launched) << memo.text().toStdString();
  EXPECT_TRUE(launched->MessBody.contains("DeviceNum=22\r\n"));
}

TEST_F(SchedulerThread, ReaderErrorTable)
{
  TAcquisitionThread w(true, 60, &memo, *dm, &clock);
  w.State().FVerboseLog = true;
  const struct {
    int code;
    const char *text;
    bool permission;
  } cases[] = {
      {4301, "Сообщение от МС: \"Произошёл сбой при старте считывателя.\"", true},
      {4302, "Сообщение от МС: \"В системе нет свободных каналов.\"", false},
      {4303, "Сообщение от МС: \"Номер прибора №42не совпадает с конфигурацией. Проверьте конфигурацию!\"", true},
      {4306, "Сообщение от МС: \"Номер прибора №42не совпадает с конфигурацией. Проверьте конфигурацию!\"", true},
      {4304, "Сообщение от МС: \"Произошёл сбой чтения с прибора №42. Проверьте линии связи!\"", true},
      {4305, "Сообщение от МС: \"Произошёл сбой при чтении с прибора №42. Проверьте параметры чтения!\"", true},
      {4308, "Сообщение от МС: \"Произошёл сбой при чтении с прибора №42. Проверьте параметры чтения!\"", true},
      {4307, "Сообщение от МС: \"Время чтения с прибора №42 превысило лимт! Данные будут дочитаны во время "
             "следующего сеанса.\"", true},
      {4312, "Сообщение от МС: \"В системе нет свободных модемных каналов.\"", true},
      {4322, "Сообщение от МС: \"В системе нет свободных безмодемных каналов.\"", true},
      {4332, "Сообщение от МС: \"В системе нет свободных TCP/IP каналов.\"", true},
  };
  for (const auto &c : cases) {
    w.State().SetPermissionToLaunch(!c.permission);
    w.State().SetReaderError(c.code, 42);
    w.FCheckMessageError();
    QTest::qWait(1);
    EXPECT_FALSE(w.State().FReaderError());
    EXPECT_EQ(w.PermissionToLaunch(), c.permission) << c.code;
    EXPECT_TRUE(memo.lines.last().endsWith(QString::fromUtf8(c.text))) << c.code;
    EXPECT_TRUE(memo.lines[memo.lines.size() - 2].contains(
        QStringLiteral("Считыватель завершил работу с кодом %1 : ").arg(c.code)));
  }
  // A read cut by the reader's stop keeps its code; the journal says it was stopped, not misconfigured.
  w.State().SetPermissionToLaunch(false);
  w.State().SetReaderError(4303, 42, true);
  w.FCheckMessageError();
  QTest::qWait(1);
  EXPECT_TRUE(w.PermissionToLaunch());
  EXPECT_TRUE(memo.lines.last().endsWith(
      "Сообщение от МС: \"Считывание с прибора №42 прервано. Данные будут дочитаны во время следующего сеанса.\""))
      << memo.lines.last().toStdString();
  EXPECT_TRUE(memo.lines[memo.lines.size() - 2].contains(
      "Считыватель завершил работу с кодом 4303 : считывание прервано остановкой считывателя"));
  EXPECT_FALSE(memo.lines.last().contains("Проверьте конфигурацию"));
  // Without a device number the error is only cleared.
  const qsizetype lines = memo.lines.size();
  w.State().SetPermissionToLaunch(true);
  w.State().SetReaderError(4302, 0);
  w.FCheckMessageError();
  QTest::qWait(1);
  EXPECT_FALSE(w.State().FReaderError());
  EXPECT_TRUE(w.PermissionToLaunch());
  EXPECT_EQ(memo.lines.size(), lines);

  // Ends that come faster than the worker looks (a reader stopped in its first seconds, then the manager's
  // answer of no free channel and another reader's failure): each is journalled, in order.
  w.State().SetReaderError(4303, 42, true);
  w.State().SetReaderError(4302, 0);
  w.State().SetReaderError(4308, 43);
  w.FCheckMessageError();
  QTest::qWait(1);
  EXPECT_FALSE(w.State().FReaderError());
  const QStringList journalled = memo.lines.mid(lines);
  ASSERT_EQ(journalled.size(), 4) << journalled.join(u'\n').toStdString();
  EXPECT_TRUE(journalled[0].contains("Считыватель завершил работу с кодом 4303 : считывание прервано остановкой считывателя"));
  EXPECT_TRUE(journalled[1].endsWith("Данные будут дочитаны во время следующего сеанса.\""));
  EXPECT_TRUE(journalled[3].endsWith("Произошёл сбой при чтении с прибора №43. Проверьте параметры чтения!\""));
}

TEST_F(SchedulerThread, EmptyPatchingQueueEndsThePhase)
{
  startWorker([](TAcquisitionThread &w) {
    w.State().FPatchingEnabled = true;
    w.SetIdleExitDate(QDateTime::currentDateTime().addDays(1));
  });
  ASSERT_TRUE(clientGot(Quorvel_Ev_Scheduler_ParamCycleBegin));
  letGoOn();
  ASSERT_TRUE(cycleFinished(2));
  EXPECT_EQ(client.codes().count("4123"), 2);
  EXPECT_TRUE(memo.text().contains("Опция латания включена."));
  EXPECT_TRUE(memo.text().contains("Пропусков данных в БД не найдено."));
  EXPECT_FALSE(worker->State().FPatchingEnabled);
}

TEST_F(SchedulerThread, AFailedStepRestartsWorkerAndLink)
{
  int posts = 0;
  QObject context;
  int restarts = 0;
  {
    QFile f(program.ini());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("[Scheduler]\r\nSupportAddress=help@example.org\r\n");
  }
  auto prepare = [&](TAcquisitionThread &w) {
    w.SetPermissionToLaunch();
    w.PostRestartRequest = [&posts, post = w.PostRestartRequest] { return ++posts > 5 && post(); };
    // As the window does: the worker is replaced once its signal has returned.
    QObject::connect(&w, &TAcquisitionThread::RestartRequested, &context, [&] {
      QTimer::singleShot(0, &context, [&] {
        ++restarts;
        worker.reset();
        ASSERT_TRUE(common::OpenInterbaseDatabase(dm->IBDatabase1, dbPath(), "SYSDBA", "masterkey"));
        startWorker([](TAcquisitionThread &n) { n.SetIdleExitDate(QDateTime::currentDateTime().addDays(1)); });
      });
    });
  };
  startWorker(prepare, [&] { dm->IBDatabase1.close(); });  // the emergency step fails
  ASSERT_TRUE(cycleFinished());
  ASSERT_TRUE(QTest::qWaitFor([&] { return restarts == 1; }, kPeerWaitMs));
  const QString log = memo.text();
  EXPECT_TRUE(log.contains("Ошибка TAcquisitionThread.Execute: "));
  EXPECT_TRUE(log.contains("; Отправьте это сообщение вместе с файлом QuorvelSHD.log на help@example.org"));
  EXPECT_TRUE(log.contains("Поток сбора данных аварийно завершается и затем будет автоматически перезапущен."));
  // The attempt number reaches the journal through the main thread's event loop.
  EXPECT_TRUE(QTest::qWaitFor([&] { return !memo.lines.filter(QRegularExpression(" 6$")).isEmpty(); }, kPeerWaitMs));
  // The new worker opens its own connection and begins again.
  EXPECT_TRUE(clientGot(Quorvel_Ev_Scheduler_ParamCycleBegin, 2));
}

namespace {

// The worker on a clock the test holds: pauses cost no real time, and the worker runs to the held moment
// and waits there. Its link talks to a plain stand-in router, which records every frame as sent.
class SchedulerRest : public SchedulerFixture {
protected:
  void TearDown() override
  {
    stopWorker();
    SchedulerFixture::TearDown();
  }
  // A worker allowed to go on from the start, its present moment `start` + the held clock's time.
  void startWorker(const QDateTime &start, bool patching)
  {
    peer = std::make_unique<RouterStandIn>();
    exec("UPDATE OR INSERT INTO X_COMMSERVER (ID, NAME, IPADDRESS, PORT, SOCKETLEVEL) VALUES (1, 'CENTRE', "
         "'127.0.0.1', ?, 'Quorvel_Connect_CenterSRV') MATCHING (ID)",
         {peer->port()});
    held = std::make_unique<TestClock>(0);
    auto present = [start, c = held.get()] { return start.addMSecs(c->nowMs()); };
    dm->serverNow = present;
    worker = std::make_unique<TAcquisitionThread>(true, 60, &memo, *dm, &clock);
    TAcquisitionState &s = worker->State();
    s.FVerboseLog = true;
    s.FPatchingEnabled = patching;
    s.SetPermissionToLaunch(true);
    worker->Initialize_TCPIP();
    s.setClock(held.get());
    s.now = present;
    s.SetIdleExitDate(start);
    barriers = 0;
    worker->start();
  }
  void stopWorker()
  {
    if (held)
      held->release();
    worker.reset();
  }
  // Runs the worker to the clock time and returns the codes it has sent until then, in order. The held
  // worker's frames are handed to the link's socket; a question written after them comes last.
  QList<int> sentUntil(const QDateTime &start, const QDateTime &moment)
  {
    held->holdAt(std::max<qint64>(0, start.msecsTo(moment)));
    if (!QTest::qWaitFor([&] { return held->held(); }, kRestWaitMs)) {
      ADD_FAILURE() << "the worker did not reach " << moment.toString().toStdString();
      return {};
    }
    QCoreApplication::sendPostedEvents();
    worker->Link()->CheckFreeChannel();
    ++barriers;
    const int ask = Quorvel_Ev_Scheduler_Ask_Free_Channel;
    // The worker asked for a free channel once, at its start.
    EXPECT_TRUE(QTest::qWaitFor([&] { return peer->codes().count(ask) == 1 + barriers; }, kPeerWaitMs));
    QList<int> codes = peer->codes();
    codes.removeAll(ask);
    return codes;
  }

  // Real time for the worker to run through an hour of checks on a busy machine.
  static constexpr int kRestWaitMs = 120000;
  std::unique_ptr<RouterStandIn> peer;
  std::unique_ptr<TestClock> held;
  std::unique_ptr<TAcquisitionThread> worker;
  int barriers = 0;
};

}  // namespace

// Nothing is due: after its cycle the worker rests until the first planned enquiry and begins the next cycle
// then, also while a device's window is open, with no live device (an hour's rest) and after patching.
TEST_F(SchedulerRest, AQuietQueueRestsUntilTheFirstPlannedEnquiry)
{
  const QDateTime start(QDate::currentDate(), QTime(12, 0));
  const QDateTime window(QDate(2000, 1, 1), QTime(8, 0)), windowEnd(QDate(2000, 1, 1), QTime(17, 0));
  const QDateTime planned = start.addSecs(20 * 60);  // asked 40 min ago, read every hour
  struct Case {
    const char *what;
    QVariantMap columns;
    bool patching;
    QDateTime exit;  // invalid: an hour after the cycle
  };
  const Case cases[] = {
      {"no window", {}, false, planned},
      {"open window, not due", {{"TIMESLOTSTART", window}, {"TIMESLOTSTOP", windowEnd}}, false, planned},
      {"no live device", {{"LIVE", "N"}}, false, {}},
      // Patched a minute ago: nothing to patch until the enquiry.
      {"patching on", {{"PATCHING_DATE", start.addSecs(-60)}}, true, planned},
  };
  QFile ini(program.ini());
  ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
  ini.write("[Scheduler]\r\nDataHolePatching=ON\r\n");
  ini.close();
  const int begin = Quorvel_Ev_Scheduler_ParamCycleBegin;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    exec("DELETE FROM X_DEVICE");
    exec("INSERT INTO X_DEVICE (DEVNUM, DEVTYPE, ACCESSLEVEL, FREQUENCY, ENQUERY_DATE, RECENT_START, RECENT_STOP) "
         "VALUES (31, 'EK270', 's', 1, ?, ?, ?)",
         {start.addSecs(-40 * 60), start.addDays(-2), start.addSecs(-40 * 60)});
    for (auto it = c.columns.begin(); it != c.columns.end(); ++it)
      exec("UPDATE X_DEVICE SET " + it.key() + " = ? WHERE DEVNUM = 31", {it.value()});
    startWorker(start, c.patching);
    // One cycle (and its patching phase), then the rest.
    const qsizetype begins = c.patching ? 2 : 1;
    EXPECT_EQ(sentUntil(start, start.addSecs(10 * 60)).count(begin), begins);
    const QDateTime exit = worker->IdleExitDate();
    if (c.exit.isValid())
      EXPECT_EQ(exit, c.exit) << exit.toString().toStdString();
    else
      EXPECT_TRUE(exit >= start.addSecs(3600) && exit <= start.addSecs(3660)) << exit.toString().toStdString();
    EXPECT_EQ(sentUntil(start, exit.addSecs(-1)).count(begin), begins);
    // The rest ends at its next check, within 6 s.
    EXPECT_EQ(sentUntil(start, exit.addSecs(7)).count(begin), begins + 1);
    stopWorker();
  }
}
