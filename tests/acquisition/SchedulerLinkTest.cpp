// The scheduler's link against a plain router peer on loopback: handshake, the start without a router,
// what received codes do to the worker's state, and the read-out launch block.

#include "SchedulerTestSupport.h"

#include "common/DateWindows.h"
#include "common/LogFiles.h"

#include <cerrno>
#include <optional>
#include <cstring>

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTimer>

using namespace quorvel;
using namespace quorvel::acquisition;
using namespace quorvel::testsupport;

namespace {

class SchedulerLink : public SchedulerFixture {};

QString bodyOf(const QString &frame) { return TMessQuorvel::GetMessObj("MessBody", {}, frame); }

}  // namespace

TEST_F(SchedulerLink, GreetingCompletesTheHandshakeAndTheSchedulerRegisters)
{
  RouterStandIn peer;
  addRouterRow(peer.port(), " 127.0. 0.1 ");
  EXPECT_TRUE(link->OpenTheGateway());
  EXPECT_TRUE(link->FConnectManagerActive);
  EXPECT_EQ(link->FConnectManagerIP, "127.0.0.1");
  const auto hello = peer.waitFor(Quorvel_Ev_Scheduler_Connect);
  ASSERT_TRUE(hello);
  EXPECT_EQ(TMessQuorvel::GetMessObj("MessSender", "NAME", *hello), "Quorvel_Scheduler");
  // The handle element names the connected socket, the port the router's.
  const QString hwnd = TMessQuorvel::GetMessObj("MessSender", "HWND", *hello);
  EXPECT_TRUE(QRegularExpression("^\\d+$").match(hwnd).hasMatch()) << hwnd.toStdString();
  EXPECT_EQ(TMessQuorvel::GetMessObj("MessSender", "PORT", *hello), QString::number(peer.port()));
  EXPECT_EQ(TMessQuorvel::GetMessObj("MessReceiver", "NAME", *hello), "Quorvel_Connect_CenterSRV");
  EXPECT_TRUE(memo.text().contains("Соединение с Менеджером Связи - OK"));
  EXPECT_FALSE(exitCode);

  link->SendMsg_ParamCycleBegin();
  link->CheckFreeChannel();
  ASSERT_TRUE(peer.waitFor(Quorvel_Ev_Scheduler_Ask_Free_Channel));
  link->MainFormCloseHook(true);
  ASSERT_TRUE(peer.waitFor(Quorvel_Ev_Scheduler_DisConnect));
  EXPECT_EQ(peer.codes(), (QList<int>{4103, 4123, 4113, 4201, 4105}));
  EXPECT_FALSE(link->FConnectManagerActive);
}

TEST_F(SchedulerLink, ReconnectionAfterTheRouterClosedTheConnection)
{
  RouterStandIn peer;
  ASSERT_TRUE(connectTo(peer));
  link->FSocketReConnect();  // open: nothing to do
  EXPECT_EQ(peer.codes(), QList<int>{Quorvel_Ev_Scheduler_Connect});

  exec("UPDATE X_COMMSERVER SET IPADDRESS = '127.0.0. 1'");
  peer.drop();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !link->Connected(); }, kPeerWaitMs));
  link->FSocketReConnect();
  EXPECT_TRUE(link->Connected());
  EXPECT_EQ(link->FConnectManagerIP, "127.0.0.1");
  EXPECT_TRUE(memo.text().contains("Ожидание рукопожатия от Менеджера Связи - OK"));
  EXPECT_EQ(peer.codes(), (QList<int>{Quorvel_Ev_Scheduler_Connect, Quorvel_Ev_Scheduler_Connect}));
}

// A router that closes the link, as a manager that ends does: the journal names the socket's own error, not
// the process's last system error left by some earlier call, and the link is back within seconds of the
// router listening again, with no reconnection round to wait for.
TEST_F(SchedulerLink, ALostLinkIsJournalledWithItsOwnErrorAndSoughtAgainAtOnce)
{
  auto peer = std::make_unique<RouterStandIn>();
  const quint16 port = peer->port();
  ASSERT_TRUE(connectTo(*peer));
  errno = EEXIST;  // left by a call that failed before
  peer.reset();    // the manager ends: the connection closes and nobody listens for a while
  ASSERT_TRUE(QTest::qWaitFor([&] { return !link->Connected(); }, kPeerWaitMs));
  QTest::qWait(1000);
  QTcpServer again;
  ASSERT_TRUE(again.listen(QHostAddress::LocalHost, port));
  QElapsedTimer back;
  back.start();
  ASSERT_TRUE(QTest::qWaitFor([&] { return again.hasPendingConnections(); }, kPeerWaitMs));
  EXPECT_LT(back.elapsed(), 5000);
  const QString journal = memo.text();
  const QStringList errors = memo.lines.filter("TConnectionManager.FSocketError");
  ASSERT_FALSE(errors.isEmpty()) << journal.toStdString();
  EXPECT_TRUE(errors.first().endsWith("error text: The remote host closed the connection")) << journal.toStdString();
  EXPECT_FALSE(journal.contains("WinErr")) << journal.toStdString();
  EXPECT_FALSE(journal.contains(QString::fromLocal8Bit(std::strerror(EEXIST)))) << journal.toStdString();
}

TEST_F(SchedulerLink, WithoutARouterTheSchedulerEndsWithAnErrorCode)
{
  EXPECT_FALSE(link->OpenTheGateway());
  const QString journal = memo.text();
  EXPECT_TRUE(journal.contains("The Connection Manager Server Gateway not found in DB (Не найдены в БД данные о "
                               "Центральном МС)"));
  EXPECT_TRUE(journal.contains("Соединение с Менеджером Связи - не установлено. Планировщик прекращает работу через "
                               "10 секунд..."));
  EXPECT_EQ(exitCode, kNoHandshakeExitCode);
  // The journal goes to the hourly scheduler file of the log folder.
  const QString file = common::GetLogFileName("Log_SHD_", common::QuorvelLogDir(), now);
  EXPECT_TRUE(file.contains("/Log_SHD_"));
  EXPECT_TRUE(QFile::exists(file));
}

TEST_F(SchedulerLink, SilentRouterRunsTheHandshakeOut)
{
  comm::ScaledClock fast(200);
  st->setClock(&fast);
  RouterStandIn peer(/*greet=*/false);
  addRouterRow(peer.port());
  EXPECT_FALSE(link->OpenTheGateway());
  EXPECT_TRUE(memo.text().contains("Превышен таймаут ожидания рукопожатия от Менеджера Связи."));
  EXPECT_EQ(exitCode, kNoHandshakeExitCode);
}

// A peer on the manager's port that accepts but never greets (the manager gone, something else listening): the
// link does not count as connected, the silent connection is closed once the handshake wait is out and the
// manager is sought again on the reconnection schedule, so the real manager is found as soon as it listens.
TEST_F(SchedulerLink, ASilentPeerOnTheManagersPortIsClosedAndTheManagerSoughtAgain)
{
  auto manager = std::make_unique<RouterStandIn>();
  const quint16 port = manager->port();
  ASSERT_TRUE(connectTo(*manager));
  manager.reset();  // the manager ends
  ASSERT_TRUE(QTest::qWaitFor([&] { return !link->Connected(); }, kPeerWaitMs));
  std::optional<RouterStandIn> silent;
  silent.emplace(/*greet=*/false, port);
  ASSERT_TRUE(silent->listening());
  ASSERT_TRUE(QTest::qWaitFor([&] { return silent->accepted >= 1; }, kPeerWaitMs));
  EXPECT_FALSE(link->Connected()) << "connected only once greeted";
  // The handshake wait of a reconnection runs 35 s of the scaled clock; then the link goes and is sought again.
  ASSERT_TRUE(QTest::qWaitFor([&] { return silent->closedByPeer >= 1 && silent->accepted >= 2; }, 4 * kPeerWaitMs))
      << memo.text().toStdString();
  EXPECT_FALSE(link->Connected());
  EXPECT_TRUE(memo.text().contains("Превышен таймаут ожидания рукопожатия от Менеджера Связи."));

  // The manager back on its port: found within the reconnection schedule.
  silent.reset();
  RouterStandIn back(/*greet=*/true, port);
  ASSERT_TRUE(back.listening());
  ASSERT_TRUE(QTest::qWaitFor([&] { return link->Connected(); }, 6 * kPeerWaitMs)) << memo.text().toStdString();
  EXPECT_TRUE(link->FConnectManagerActive);
  EXPECT_TRUE(back.waitFor(Quorvel_Ev_Scheduler_Connect));
}

TEST_F(SchedulerLink, ReceivedCodesDriveTheWorkerState)
{
  RouterStandIn peer;
  ASSERT_TRUE(connectTo(peer));
  struct Case {
    int code;
    QString body;
    std::optional<bool> permission;
    std::optional<TReaderError> error;
    bool asksNext;
  };
  const QString tail = "\r\nСчитанный номер прибора =778\r\nCOM=COM3\r\nPHONE=\r\n";
  const Case cases[] = {
      {4302, "", false, {}, false},
      {4312, "", true, {}, false},
      {5118, "", false, {}, false},
      {7103, "", true, {}, false},
      {7202, "Номер прибора не считан\r\nНомер прибора в топологии=123\r\nCOM=COM3\r\n", {}, TReaderError{4308, 123}, true},
      {7208, "Номер прибора в топологии=777" + tail, {}, TReaderError{4306, 777}, true},
      {7212, "ChannelType=ctTCPIP\r\nНомер прибора в топологии=555\r\nСчитанный номер прибора=\r\n", {},
       TReaderError{4307, 0}, true},
      {7204, "", {}, TReaderError{4305, 0}, true},
      // A read cut by the reader's stop, and one that failed after the number was read.
      {7210, "Номер прибора считан)\r\nНомер прибора в топологии=888" + tail + "ERROR=13:задание отменено пользователем", {},
       TReaderError{4303, 888, true}, true},
      {7210, "Номер прибора считан)\r\nНомер прибора в топологии=889" + tail + "ERROR=101:Нет ответа!", {},
       TReaderError{4303, 889, false}, true},
      {5120, "", false, TReaderError{4302, 0}, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.code);
    st->SetPermissionToLaunch(!c.permission.value_or(false));
    const qsizetype asked = peer.codes().count(Quorvel_Ev_Scheduler_Ask_Next_Channel);
    const qsizetype lines = memo.lines.size();
    peer.send(c.code, c.body);
    if (c.permission)
      EXPECT_TRUE(QTest::qWaitFor([&] { return st->PermissionToLaunch() == *c.permission; }, kPeerWaitMs));
    TReaderError error;
    if (c.error) {
      ASSERT_TRUE(QTest::qWaitFor([&] { return st->TakeReaderError(error); }, kPeerWaitMs));
      EXPECT_EQ(error.FErrorCode, c.error->FErrorCode);
      EXPECT_EQ(error.FErrorDeviceNum, c.error->FErrorDeviceNum);
      EXPECT_EQ(error.FStopped, c.error->FStopped);
    }
    if (c.asksNext)
      EXPECT_TRUE(QTest::qWaitFor(
          [&] { return peer.codes().count(Quorvel_Ev_Scheduler_Ask_Next_Channel) == asked + 1; }, kPeerWaitMs));
    EXPECT_TRUE(QTest::qWaitFor([&] { return memo.lines.size() > lines; }, kPeerWaitMs));
  }
  EXPECT_TRUE(memo.text().contains("Неудалось считать данные с прибора №: 123"));
  EXPECT_TRUE(memo.text().contains("Таймаут при опросе прибора №555. Опрос будет выполнен повротно."));
  EXPECT_TRUE(memo.text().contains("Cообщение от МС: считывание с прибора №888 прервано остановкой считывателя."));
  EXPECT_FALSE(memo.text().contains("неверный номер прибора №888"));
  EXPECT_TRUE(memo.text().contains("неверный номер прибора №889"));
}

// The reader's 7103 and its end 7201 arrive while the link pauses over 7101: both are handled at once,
// with no further traffic.
TEST_F(SchedulerLink, AFrameBurstAfter7101IsHandledWithoutFurtherTraffic)
{
  st->setClock(&comm::Clock::system());  // the pauses last their real time
  RouterStandIn peer;
  ASSERT_TRUE(connectTo(peer));
  bool burst = false;
  memo.onLine = [&](const QString &line) {
    if (burst || !line.contains("считыватель запустился"))
      return;
    burst = true;
    QTimer::singleShot(0, [&] {
      peer.send(Quorveleader_ApplyParam);
      peer.send(Quorveleader_Stop);
    });
  };
  st->SetPermissionToLaunch(false);
  peer.send(Quorveleader_Start);
  EXPECT_TRUE(QTest::qWaitFor([&] { return st->PermissionToLaunch(); }, kPeerWaitMs));
  EXPECT_TRUE(peer.waitFor(Quorvel_Ev_Scheduler_Ask_Next_Channel));
  EXPECT_TRUE(burst);
  EXPECT_TRUE(memo.text().contains("Cообщение от МС: " + EvDecoder(Quorveleader_Stop)));
}

TEST_F(SchedulerLink, ChannelGrantTwoFramesInOneReadAndAnEmptyCode)
{
  RouterStandIn peer;
  ASSERT_TRUE(connectTo(peer));
  st->SetPermissionToLaunch(false);
  // Both frames of one write count: the grant and, after it, the refusal.
  peer.sendBytes(RouterStandIn::frameBytes(5113, "TCP/IP|0|10.0.0.5:4001||") + RouterStandIn::frameBytes(7104));
  ASSERT_TRUE(QTest::qWaitFor([&] { return memo.text().contains("Считыватель запущен, свободных каналов не "
                                                                "осталось!"); },
                              kPeerWaitMs));
  EXPECT_FALSE(st->PermissionToLaunch());
  const TGrantedChannel ch = st->Channel();
  EXPECT_EQ(ch.FsPortType, "TCP/IP");
  EXPECT_EQ(ch.FiModemId, 0);
  EXPECT_EQ(ch.FiChannelComPort, 4001);
  EXPECT_EQ(ch.FsInitParam, "");
  EXPECT_EQ(ch.FiMobileOper, -1);

  // A COM grant whose port does not read keeps the port; an operator that does not read fails the message.
  peer.send(5119, "модемный|3|COMx|9600,N,8,1|zz");
  ASSERT_TRUE(QTest::qWaitFor([&] { return memo.text().contains("Попытка продолжить цикл сбора данных"); },
                              kPeerWaitMs));
  EXPECT_EQ(st->Channel().FsPortType, "модемный");
  EXPECT_EQ(st->Channel().FiModemId, 3);
  EXPECT_EQ(st->Channel().FiChannelComPort, 4001);
  EXPECT_EQ(st->Channel().FsInitParam, "9600,N,8,1");

  const qsizetype lines = memo.lines.size();
  peer.send(0);
  peer.send(5111);
  QTest::qWait(300);
  EXPECT_EQ(memo.lines.size(), lines);
  EXPECT_FALSE(st->FReaderError());
}

TEST(SchedulerLaunchBlock, ChannelTypeAndUserLevel)
{
  struct Case {
    QString init, phone, type;
  };
  for (const Case &c : {Case{"10.0.0.5", "", "ctTCPIP"}, Case{"19200,N,8,1", "+79001234567", "ctModem"},
                        Case{"19200,N,8,1", "", "ctNoModem"}, Case{"19200,N,8", "123", "ctNotDefined"},
                        Case{"10.0.0.5.1", "", "ctNotDefined"}})
    EXPECT_EQ(LaunchChannelType(c.init, c.phone), c.type) << c.init.toStdString();
  for (const auto &[level, user] : {std::pair{"m", "9999"}, {"p", "9999"}, {"s", "1"}, {"k", "0"}, {"M", "0"}})
    EXPECT_EQ(LaunchUserLevel(level), user) << level;
}

TEST_F(SchedulerLink, LaunchSendsTheBlockAndJournalsItsTcpCopy)
{
  exec("INSERT INTO X_DEVICE (DEVNUM, DEVTYPE, INITPARAMS, PHONENUMBER, READOUTARCHIVES, USERNAME, USERMARK, "
       "ACCESSCODE, ACCESSLEVEL, RINT2, ADDRESS485) VALUES (4001, 'EK270', '10.0.0.5', '', '1;2', 'Оператор', 12, "
       "'S3cr3t', 'p', 5000, 7)");
  exec("INSERT INTO X_DEVICE (DEVNUM, DEVTYPE, ACCESSLEVEL) VALUES (4002, 'EK270', NULL)");
  const QDateTime from(QDate(2026, 3, 5), QTime(0, 0)), to(QDate(2026, 3, 7), QTime(13, 30, 15));

  EXPECT_FALSE(link->LaunchSession(4001, from, to));  // no connection yet
  EXPECT_TRUE(memo.text().contains("Сообщение считывателю не отправлено: нет соединения с Менеджером Связи."));

  RouterStandIn peer;
  ASSERT_TRUE(connectTo(peer));
  st->SetChannel({"TCP/IP", 0, 5000, "", -1});
  st->SetPermissionToLaunch(true);
  memo.lines.clear();
  EXPECT_TRUE(link->LaunchSession(4001, from, to));
  const auto frame = peer.waitFor(Quorvel_Ev_Scheduler_BeforeStartReading);
  ASSERT_TRUE(frame);
  EXPECT_NE(TMessQuorvel::GetMessObj("MessSender", "HWND", *frame), "-1");
  EXPECT_EQ(TMessQuorvel::GetMessObj("MessSender", "HWND", *frame),
            TMessQuorvel::GetMessObj("MessSender", "HWND", *peer.waitFor(Quorvel_Ev_Scheduler_Connect)));
  EXPECT_EQ(bodyOf(*frame), "[PARAM]\r\nDeviceNum=4001\r\nDevType=EK270\r\n"
                            "RORange=05.03.2026 00:00:00|07.03.2026 13:30:15\r\nRoArchive=1;2\r\n[USER]\r\n"
                            "Name=Оператор\r\nMark=12\r\nPassword=S3cr3t\r\nKeyCode=S3cr3t\r\nUserLevel=9999\r\n"
                            "[CONNECT]\r\nPhone=\r\nInitCOM=10.0.0.5\r\nIPPort=5000\r\nDevAddr=7\r\nMobileOperId=\r\n"
                            "ViaMobileOperId=Нет\r\ndvChannelType=ctTCPIP\r\n");
  const QString journal = memo.text();
  EXPECT_TRUE(memo.hasEntries({"IPAdress=10.0.0.5", "IPPort=5000", "dvChannelType=ctTCPIP",
                               "<<< Параметры сеанса связи <<<"}))
      << journal.toStdString();
  EXPECT_FALSE(journal.contains("InitCOM="));
  EXPECT_FALSE(journal.contains("S3cr3t"));
  EXPECT_TRUE(journal.contains("Password="));
  EXPECT_TRUE(journal.contains(">>> Сообщение считывателю отправлено >>>"));
  EXPECT_FALSE(st->PermissionToLaunch());
  EXPECT_TRUE(st->Channel().FsPortType.isEmpty());

  // A row that cannot make a block sends nothing and says why.
  const qsizetype sent = peer.frames.size();
  st->SetPermissionToLaunch(true);
  EXPECT_FALSE(link->LaunchSession(4002, from, to));
  EXPECT_FALSE(link->LaunchSession(4001, QDateTime(), to));
  EXPECT_FALSE(link->LaunchSession(9999, from, to));
  EXPECT_TRUE(memo.text().contains("Сеанс связи с прибором №4002 не запущен: не задан уровень доступа (AccessLevel)"));
  EXPECT_TRUE(memo.text().contains("Сеанс связи с прибором №9999 не запущен: прибор не найден в БД"));
  EXPECT_TRUE(st->PermissionToLaunch());
  QTest::qWait(200);
  EXPECT_EQ(peer.frames.size(), sent);
}
