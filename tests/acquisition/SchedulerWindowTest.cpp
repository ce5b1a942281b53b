// The scheduler's window on the offscreen platform with the template database named in Quorvel.ini, the
// real central router on loopback (a communication-manager client played by a test peer) and a scaled
// clock; the scheduler program itself runs as a child process where it must end.

#include "SchedulerTestSupport.h"

#include "RouterPeer.h"
#include "acquisition/manager/CentralRouter.h"
#include "acquisition/protocol/StructuredLog.h"
#include "acquisition/scheduler/gui/QuorvelSchedulerMainForm.h"
#include "common/Error.h"
#include "common/IniFile.h"
#include "common/gui/ColorTabPageControl.h"
#include "platform/MessageBus.h"
#include "support/Screenshots.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <csignal>

using namespace quorvel;
using namespace quorvel::acquisition;
using namespace quorvel::testsupport;

namespace {

class SchedulerWindow : public DatabaseTest {
protected:
  void SetUp() override
  {
    DatabaseTest::SetUp();
    ASSERT_TRUE(bus.isValid());
    qputenv("QUORVEL_BUS_DIR", QFile::encodeName(bus.path()));
    router.LocalAddress = "127.0.0.1";
    ASSERT_TRUE(router.Activate(0, QHostAddress::LocalHost));
    QObject::connect(&router, &TCentralRouter::ParamCycleFinished, [this] { ++cycles; });
  }
  void TearDown() override
  {
    window.reset();
    qunsetenv("QUORVEL_BUS_DIR");
    DatabaseTest::TearDown();
  }

  void writeIni(const QByteArray &extra, const QString &database)
  {
    writeBytes(program.ini(), "[DatabaseConnection]\r\nServerDatabase=" + database.toUtf8() + "\r\n" + extra);
  }
  void routerRow(quint16 port)
  {
    QSqlQuery q(db());
    q.prepare("INSERT INTO X_COMMSERVER (ID, NAME, IPADDRESS, PORT, SOCKETLEVEL) VALUES (1, 'CENTRE', '127.0.0.1', "
              "?, 'Quorvel_Connect_CenterSRV')");
    q.addBindValue(port);
    ASSERT_TRUE(q.exec()) << q.lastError().text().toStdString();
  }
  // The window with recording dialogs; true when it goes on to the start.
  bool open()
  {
    TQuorvelSchedulerMainForm::Dialogs d;
    d.Message = [this](const QString &text) { boxes << text; };
    d.AskYesNo = [this](const QString &caption, const QString &text) {
      boxes << caption + "|" + text;
      return answerYes;
    };
    d.IsAdministrator = [this] {
      if (adminCheckFails)
        throw common::Error("no connection");
      return administrator;
    };
    d.FatalBox = [this](const QString &text, const QString &caption, int seconds) {
      boxes << caption + "|" + text + "|" + QString::number(seconds);
    };
    d.ShowAbout = [this](const QString &name) { about << name; };
    d.EndProgram = [this](int code) { endedWith = code; };
    window = std::make_unique<TQuorvelSchedulerMainForm>(clock, d);
    const bool started = window->FormCreate();
    window->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get(), 30000));
    return started;
  }
  // Opens the window, waits for the start and lets the client peer join the router.
  void start()
  {
    ASSERT_TRUE(client.connectTo(router.ServerPort()));
    client.send(Quorvel_Ev_Cl_Connect_Center_Connect, router.rMessAbonentCenterSRV_SRV.RMessAbonent);
    startOn(router.ServerPort());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !schedulerAgent().isEmpty(); }, kPeerWaitMs));
  }
  void startOn(quint16 port)
  {
    routerRow(port);
    ASSERT_TRUE(open());
    ASSERT_TRUE(QTest::qWaitFor([&] { return journal().contains("Старт Планировщика."); }, kPeerWaitMs));
  }
  // A click on the box's indicator (the box spans the page; its middle is no part of the button).
  static void clickBox(QCheckBox *box) { QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2)); }
  QString journal() const { return window->Memo1->toPlainText(); }
  TAcquisitionThread *worker() { return window->Control().Worker(); }
  QString schedulerAgent()
  {
    for (const QString &agent : router.ListBox1.stringList())
      if (agent.contains(QLatin1String(Quorvel_Scheduler)))
        return agent;
    return {};
  }
  // The client lets the worker go on without a channel.
  void letGoOn() { client.send(Quorvel_Ev_Scheduler_NotFreeChctModem, schedulerAgent()); }
  // The worker's next database step fails.
  void breakDatabase()
  {
    QMutexLocker lock(&window->Control().DM().lock());
    window->Control().DM().IBDatabase1.close();
  }
  QString iniValue(const char *section, const char *key)
  {
    return common::IniFile(program.ini()).readString(section, key);
  }

  TempAppFolder program;
  QTemporaryDir bus;
  comm::ScaledClock clock{10};
  TStructuredLog routerLog;
  TCentralRouter router{&routerLog, false, clock};
  RouterPeer client{Quorvel_Connect_CenterCl};
  int cycles = 0;
  std::unique_ptr<TQuorvelSchedulerMainForm> window;
  QStringList boxes, about;
  bool answerYes = true, administrator = false, adminCheckFails = false;
  std::optional<int> endedWith;
};

}  // namespace

TEST_F(SchedulerWindow, StartReadsTheOptionsAndTheBoxesWriteThem)
{
  writeIni("[Interface]\r\nSHD_MinimizeToTray=ON\r\nSHD_VerboseLog=on\r\nSHD_PrintVirtualQueuesToLog=\r\n"
           "[Scheduler]\r\nDataHolePatching=ON\r\n",
           dbPath());
  start();
  EXPECT_EQ(window->windowTitle(), "КВОРВЕЛ - Планировщик");
  EXPECT_EQ(window->PageControl1->currentWidget(), window->tsJournal);
  ASSERT_TRUE(worker() && worker()->isRunning());
  // Only the exact "ON" counts; a box that changed at the start ran its click handler.
  EXPECT_TRUE(window->cbMinimizeToTray->isChecked());
  EXPECT_EQ(window->cbMinimizeToTray->text(), "Минимизировать в трей");
  EXPECT_FALSE(window->cbVerboseLog->isChecked());
  EXPECT_FALSE(window->cbPrintVirtualQueuesToLog->isChecked());
  EXPECT_TRUE(window->cbEnableHolePatching->isChecked());
  EXPECT_FALSE(worker()->State().FVerboseLog);
  EXPECT_TRUE(worker()->State().FPatchingEnabled);
  EXPECT_EQ(iniValue("Interface", "SHD_VerboseLog"), "on");
  // The verbose lines of the start were not written.
  EXPECT_FALSE(journal().contains("Запуск сбора данных"));

  window->PageControl1->setCurrentWidget(window->tsSettings);
  ASSERT_TRUE(QTest::qWaitFor([&] { return window->cbVerboseLog->isVisible(); }, kPeerWaitMs));
  clickBox(window->cbVerboseLog);
  EXPECT_EQ(iniValue("Interface", "SHD_VerboseLog"), "ON");
  EXPECT_TRUE(worker()->State().FVerboseLog);
  clickBox(window->cbEnableHolePatching);
  EXPECT_EQ(iniValue("Scheduler", "DataHolePatching"), "OFF");
  EXPECT_FALSE(worker()->State().FPatchingEnabled);
  EXPECT_TRUE(QTest::qWaitFor([&] { return journal().contains("Режим латания дыр выключен."); }, kPeerWaitMs));
  clickBox(window->cbPrintVirtualQueuesToLog);
  EXPECT_EQ(iniValue("Interface", "SHD_PrintVirtualQueuesToLog"), "ON");
  EXPECT_TRUE(worker()->State().FPrintVirtualQueuesToLog);

  // The developer short cut shows and hides both print buttons together.
  EXPECT_EQ(window->actDeveloperGUI->shortcut(), QKeySequence("Shift+Ctrl+Alt+D"));
  EXPECT_TRUE(window->btnPrintVirtRecent->isHidden());
  window->actDeveloperGUI->trigger();
  EXPECT_FALSE(window->btnPrintVirtRecent->isHidden());
  EXPECT_FALSE(window->btnPrintVirtPatching->isHidden());
  window->actDeveloperGUI->trigger();
  EXPECT_TRUE(window->btnPrintVirtRecent->isHidden());
  EXPECT_TRUE(window->btnPrintVirtPatching->isHidden());

  QTest::mouseClick(window->btnAbout, Qt::LeftButton);
  EXPECT_EQ(about, QStringList{"КВОРВЕЛ - Планировщик"});
  EXPECT_TRUE(boxes.isEmpty()) << boxes.join('\n').toStdString();
}

TEST_F(SchedulerWindow, NoServerDatabaseNameEndsWithoutAWorker)
{
  writeIni({}, {});
  EXPECT_FALSE(open());
  EXPECT_EQ(boxes, QStringList{"Отсутствует подключение к БД! Проверьте файл настроек."});
  EXPECT_EQ(endedWith, kSchedulerFatalExitCode);
  QTest::qWait(300);
  EXPECT_EQ(worker(), nullptr);
  EXPECT_TRUE(journal().isEmpty());
}

TEST_F(SchedulerWindow, UnreachableDatabaseIsAFatalStop)
{
  const QString missing = tempPath("absent/none.fdb");
  writeIni("[Interface]\r\nSHD_VerboseLog=ON\r\n", missing);
  ASSERT_TRUE(open());
  ASSERT_TRUE(QTest::qWaitFor([&] { return endedWith.has_value(); }, kPeerWaitMs));
  EXPECT_EQ(*endedWith, kSchedulerFatalExitCode);
  const QString text = "Не удалось открыть Серверную БД '" + missing +
                       "'\r\nПланировщик не может продолжить работу. Проверьте параметры Планировщика.";
  // Ten seconds of the clock, in whole real seconds.
  EXPECT_EQ(boxes, QStringList{"Планировщик: некорректные параметры|" + text + "|1"});
  // Each line of it an entry of the journal.
  const QStringList entries = journal().split(u'\n');
  for (const QString &line : text.split(QStringLiteral("\r\n")))
    EXPECT_TRUE(std::any_of(entries.begin(), entries.end(), [&](const QString &e) { return e.endsWith(u' ' + line); }))
        << journal().toStdString();
}

TEST_F(SchedulerWindow, AFailedWorkerIsReplacedAndAMissingIniStopsTheRestart)
{
  writeIni("[Interface]\r\nSHD_MinimizeToTray=ON\r\nSHD_VerboseLog=ON\r\nSHD_PrintVirtualQueuesToLog=ON\r\n"
           "[Scheduler]\r\nDataHolePatching=ON\r\n",
           dbPath());
  start();
  QSignalSpy restarted(&window->Control(), &TSchedulerControl::Restarted);
  // The failed worker is freed before its successor is made, which may then take its address: the first one is
  // followed by a guarded pointer.
  const QPointer<TAcquisitionThread> first = worker();
  ASSERT_FALSE(first.isNull());
  // The new worker is checked as soon as it runs: it keeps the boxes' options, and the patching box, whose
  // state did not change, leaves FPatchingEnabled alone.
  bool verbose = false, print = false, patching = true;
  QObject::connect(&window->Control(), &TSchedulerControl::Restarted, [&] {
    verbose = worker()->State().FVerboseLog;
    print = worker()->State().FPrintVirtualQueuesToLog;
    patching = worker()->State().FPatchingEnabled;
  });
  breakDatabase();
  letGoOn();
  ASSERT_TRUE(restarted.wait(kPeerWaitMs * 2));
  EXPECT_TRUE(first.isNull());
  ASSERT_NE(worker(), nullptr);
  EXPECT_TRUE(worker()->isRunning());
  EXPECT_TRUE(verbose);
  EXPECT_TRUE(print);
  EXPECT_FALSE(patching);
  for (QCheckBox *b : {window->cbMinimizeToTray, window->cbVerboseLog, window->cbPrintVirtualQueuesToLog,
                       window->cbEnableHolePatching})
    EXPECT_TRUE(b->isChecked()) << b->objectName().toStdString();
  EXPECT_TRUE(journal().contains("Поток сбора данных аварийно завершается"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !schedulerAgent().isEmpty(); }, kPeerWaitMs));
  EXPECT_FALSE(endedWith.has_value());

  // Quorvel.ini gone at the next restart: the fatal stop.
  QFile::remove(program.ini());
  breakDatabase();
  letGoOn();
  ASSERT_TRUE(restarted.wait(kPeerWaitMs * 2));
  EXPECT_EQ(endedWith, kSchedulerFatalExitCode);
  ASSERT_EQ(boxes.size(), 1);
  EXPECT_EQ(boxes[0], "Планировщик: некорректные параметры|Файл не найден \"" + program.ini() +
                          "\". Планировщик не может продолжить работу и будет завершен.\r\nПланировщик не может "
                          "продолжить работу. Проверьте параметры Планировщика.|1");
}

TEST_F(SchedulerWindow, AnotherProgramEndsTheIdleWait)
{
  writeIni("[Interface]\r\nSHD_VerboseLog=ON\r\n", dbPath());
  start();
  worker()->SetIdleExitDate(QDateTime::currentDateTime().addDays(1));
  letGoOn();
  ASSERT_TRUE(QTest::qWaitFor([&] { return cycles == 1; }, kPeerWaitMs));
  // Idle: several idle checks pass without a new cycle.
  QTest::qWait(1500);
  EXPECT_EQ(cycles, 1);

  QProcess post;
  post.start(QStringLiteral(QUORVEL_BIN_DIR "/buspeer"), {"post", "TQuorvelSchedulerMainForm", "1225", "0", "0"});
  ASSERT_TRUE(post.waitForFinished(kPeerWaitMs));
  EXPECT_EQ(post.readAllStandardOutput().trimmed(), "1");
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return journal().contains("Сообщение от другого приложения: «Выйти из холостого режима»."); },
      kPeerWaitMs));
  // The idle wait ends at its next check (5 s of the clock); the next cycle follows.
  EXPECT_TRUE(QTest::qWaitFor([&] { return cycles == 2; }, kPeerWaitMs));
}

TEST_F(SchedulerWindow, OnlyTheAdministratorEndsTheScheduler)
{
  writeIni("[Interface]\r\nSHD_VerboseLog=ON\r\n", dbPath());
  RouterStandIn standIn;
  startOn(standIn.port());
  QSignalSpy closed(window.get(), &TQuorvelSchedulerMainForm::closed);

  answerYes = false;
  window->close();
  EXPECT_TRUE(window->isVisible());
  EXPECT_FALSE(window->isMinimized());
  EXPECT_EQ(boxes, QStringList{"Закрыть приложение?|Закрыть Планировщик?"});

  // Not the administrator, or the check fails: minimised, the scheduler keeps working.
  answerYes = true;
  for (bool fails : {false, true}) {
    adminCheckFails = fails;
    window->showNormal();
    window->close();
    EXPECT_TRUE(QTest::qWaitFor([&] { return window->isMinimized(); }, kPeerWaitMs)) << fails;
    EXPECT_TRUE(worker()->isRunning());
    EXPECT_EQ(closed.count(), 0);
  }
  EXPECT_FALSE(standIn.codes().contains(Quorvel_Ev_Scheduler_Exit));

  // A lost connection is reopened by the reconnect timer: first after 180 s of the clock, then every 300 s.
  TSchedulerControl &control = window->Control();
  EXPECT_EQ(control.tmrReconnect.interval(), clock.realMs(180000));
  EXPECT_TRUE(control.tmrReconnect.isActive());
  standIn.drop();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !worker()->Link()->Connected(); }, kPeerWaitMs));
  control.tmrReconnectTimer();
  EXPECT_EQ(control.tmrReconnect.interval(), clock.realMs(300000));
  ASSERT_TRUE(QTest::qWaitFor([&] { return worker()->Link()->Connected(); }, kPeerWaitMs));

  // The administrator: the stop request, then 4201 and 4105 to the router, and the end.
  adminCheckFails = false;
  administrator = true;
  window->showNormal();
  window->close();
  EXPECT_EQ(closed.count(), 1);
  EXPECT_TRUE(worker()->State().Terminated);
  EXPECT_TRUE(journal().contains("Администратор завершил Планировщик."));
  ASSERT_TRUE(standIn.waitFor(Quorvel_Ev_Scheduler_DisConnect));
  const QList<int> codes = standIn.codes();
  EXPECT_EQ(codes.mid(codes.size() - 2), (QList<int>{Quorvel_Ev_Scheduler_Exit, Quorvel_Ev_Scheduler_DisConnect}));
  EXPECT_EQ(codes.count(Quorvel_Ev_Scheduler_Exit), 1);
}

namespace {

// Both pages as a person sees them, with the print buttons shown, saved to the build folder's screenshots/
// folder; every button and box fits its text.
TEST_F(SchedulerWindow, PagesAsSeen)
{
  writeIni("[Interface]\r\nSHD_VerboseLog=ON\r\n", dbPath());
  start();
  window->actDeveloperGUI->trigger();
  for (int page = 0; page < window->PageControl1->count(); ++page) {
    window->PageControl1->setCurrentIndex(page);
    QTest::qWait(100);
    EXPECT_TRUE(testsupport::saveGrab(*window, QString("scheduler-page%1.png").arg(page)));
    for (QAbstractButton *b : window->findChildren<QAbstractButton *>())
      if (b->isVisible())
        EXPECT_GE(b->width(), b->fontMetrics().horizontalAdvance(b->text())) << b->text().toStdString();
  }
}

}  // namespace

namespace {

// The program itself, copied into the test's program folder, on the offscreen platform.
class SchedulerProgram : public SchedulerWindow {
protected:
  std::unique_ptr<QProcess> run()
  {
    const QString exe = program.dir.filePath("Quorvel_PLN");
    if (!QFile::exists(exe)) {
      EXPECT_TRUE(QFile::copy(QStringLiteral(QUORVEL_BIN_DIR "/Quorvel_PLN"), exe));
    }
    QStringList env = QProcess::systemEnvironment();
    env << "QT_QPA_PLATFORM=offscreen" << "QUORVEL_BUS_DIR=" + bus.path() << "QUORVEL_CLOCK_SCALE=10";
#ifdef QUORVEL_LSAN_OPTIONS
    env << "ASAN_OPTIONS=" QUORVEL_ASAN_OPTIONS << "LSAN_OPTIONS=" QUORVEL_LSAN_OPTIONS;
#endif
    auto p = std::make_unique<QProcess>();
    p->setEnvironment(env);
    p->setProgram(exe);
    p->start();
    EXPECT_TRUE(p->waitForStarted(10000));
    return p;
  }
  // Waits for the child's end while this event loop (the router) keeps running.
  static bool ended(QProcess &p, int ms = 60000)
  {
    return QTest::qWaitFor([&] { return p.state() == QProcess::NotRunning; }, ms);
  }
};

TEST_F(SchedulerProgram, ASecondStartHandsOverToTheFirstAndEnds)
{
  writeIni({}, dbPath());
  routerRow(router.ServerPort());
  auto first = run();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !schedulerAgent().isEmpty(); }, 60000));
  ASSERT_TRUE(platform::busWindowWithCaptionExists("КВОРВЕЛ - Планировщик"));
  auto second = run();
  EXPECT_TRUE(ended(*second));
  EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(second->exitCode(), 0);
  EXPECT_EQ(first->state(), QProcess::Running);
  first->kill();
  first->waitForFinished(10000);
}

TEST_F(SchedulerProgram, AFatalStopEndsWithAnErrorCodeAfterItsBox)
{
  writeIni({}, tempPath("absent/none.fdb"));
  auto p = run();
  QElapsedTimer elapsed;
  elapsed.start();
  ASSERT_TRUE(ended(*p));
  EXPECT_EQ(p->exitCode(), kSchedulerFatalExitCode);
  // The box stayed for its (scaled) second.
  EXPECT_GE(elapsed.elapsed(), 900);
}

}  // namespace

namespace {

// The scheduler is killed as soon as its launch reaches the manager, inside the pause that follows the
// launch: a scheduler started again does not launch the device before it is due.
TEST_F(SchedulerProgram, AKillBetweenLaunchAndPauseDoesNotLaunchTheDeviceAgain)
{
  writeIni({}, dbPath());
  routerRow(router.ServerPort());
  for (const char *sql : {"INSERT INTO X_DEVICE (DEVNUM, DEVTYPE, ACCESSLEVEL, FREQUENCY, INITPARAMS) VALUES (12, "
                          "'EK270', 's', 1, '10.0.0.5')",
                          "INSERT INTO X_CHANNEL (COMMSERVERID, CHANTYPE, DEVNUM, COMPORT) VALUES (1, 'TCP/IP', 12, 4001)"}) {
    QSqlQuery q(db());
    ASSERT_TRUE(q.exec(sql)) << q.lastError().text().toStdString();
  }
  ASSERT_TRUE(client.connectTo(router.ServerPort()));
  client.send(Quorvel_Ev_Cl_Connect_Center_Connect, router.rMessAbonentCenterSRV_SRV.RMessAbonent);

  // The client grants its channel at every question; the first launch kills the scheduler.
  std::unique_ptr<QProcess> scheduler = run();
  int launches = 0;
  const auto serve = [&](const std::function<bool()> &until) {
    return QTest::qWaitFor(
        [&] {
          while (!client.received.isEmpty()) {
            const TMessQuorvel m = client.received.takeFirst();
            if (m.MessCode == EvIntToStr(Quorvel_Ev_Scheduler_Ask_Free_Channel))
              client.send(Quorvel_Ev_Cl_Connect_Center_VerifyConnectFree, m.MessSender, "TCP/IP|0|10.0.0.5:4001||");
            if (m.MessCode == EvIntToStr(Quorvel_Ev_Scheduler_BeforeStartReading) && ++launches == 1) {
              ::kill(pid_t(scheduler->processId()), SIGKILL);
              scheduler->waitForFinished(10000);
            }
          }
          return until();
        },
        60000);
  };
  ASSERT_TRUE(serve([&] { return launches == 1 && scheduler->state() == QProcess::NotRunning; }));
  EXPECT_FALSE(valueBound(db(), "SELECT ENQUERY_DATE FROM X_DEVICE WHERE DEVNUM = 12").isNull());

  // Started again: a whole cycle goes by without a second launch.
  const int before = cycles;
  scheduler = run();
  EXPECT_TRUE(serve([&] { return cycles > before; }));
  EXPECT_EQ(launches, 1);
  scheduler->kill();
  scheduler->waitForFinished(10000);
}

}  // namespace
