// The central router on loopback TCP with scheduler, client and reader peers as sockets of the test.

#include "acquisition/manager/CentralRouter.h"
#include "comm/TestClock.h"
#include "ManagerTestSupport.h"
#include "RouterPeer.h"
#include "support/ProgramFolder.h"

#include <gtest/gtest.h>

#include <QNetworkInterface>
#include <QRandomGenerator>

#include <sys/socket.h>

using namespace quorvel::acquisition;
using quorvel::testing::TestClock;
using quorvel::testsupport::RouterPeer;
using quorvel::testsupport::TempAppFolder;
using quorvel::testsupport::logText;

namespace {

const QString kRouterAgentName = QString::fromLatin1(Quorvel_Connect_CenterSRV);

class Router : public ::testing::Test
{
protected:
    void SetUp() override
    {
        router.LocalAddress = "127.0.0.1";
        ASSERT_TRUE(router.Activate(0, QHostAddress::LocalHost));
    }

    QString routerAgent() const { return router.rMessAbonentCenterSRV_SRV.RMessAbonent; }

    // Connects a peer and registers it with the code of its kind; waits until the router holds it.
    // A reader addresses the client of its PC.
    void enrol(RouterPeer &peer, int code) { enrol(peer, code, router); }
    void enrol(RouterPeer &peer, int code, TCentralRouter &router)
    {
        ASSERT_TRUE(peer.connectTo(router.ServerPort()));
        const int before = int(router.ListBox1.stringList().size());
        const QString ip = TMessQuorvel::GetMessObj(QString(), "IP", peer.agent);
        peer.send(code,
                  code == Quorveleader_Start ? MakeAgentString(Quorvel_Connect_CenterCl, "", ip, "46000")
                                             : router.rMessAbonentCenterSRV_SRV.RMessAbonent,
                  code == Quorveleader_Start ? readerBody : QString());
        ASSERT_TRUE(QTest::qWaitFor([&] { return router.ListBox1.stringList().size() == before + 1; }, 10000));
    }

    TempAppFolder program;
    TStructuredLog log;
    TestClock clock{20, TestClock::Waits::Real};
    TCentralRouter router{&log, true, clock};
    QString readerBody = "ChannelType=ctNoModem\r\nCOM=0\r\nINITCOM=\r\n";
};

}  // namespace

TEST_F(Router, RegistrationsReachSchedulersAndClients)
{
    RouterPeer client(Quorvel_Connect_CenterCl);
    enrol(client, Quorvel_Ev_Cl_Connect_Center_Connect);
    RouterPeer scheduler(Quorvel_Scheduler, "127.0.0.1", "3");
    enrol(scheduler, Quorvel_Ev_Scheduler_Connect);

    // 4103 reaches the registered client with the scheduler's agent as body and as sender.
    auto relayed = client.waitFor(Quorvel_Ev_Scheduler_Connect);
    ASSERT_TRUE(relayed);
    EXPECT_EQ(relayed->MessBody, scheduler.agent);
    EXPECT_EQ(relayed->MessSender, scheduler.agent);
    EXPECT_EQ(relayed->MessReceiver, client.agent);

    // A client that registers later is announced to the scheduler.
    RouterPeer second(Quorvel_Connect_CenterCl, "127.0.0.10");
    enrol(second, Quorvel_Ev_Cl_Connect_Center_Connect);
    auto notice = scheduler.waitFor(Quorvel_Ev_Cl_Connect_Center_Connect);
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->MessBody, second.agent);
    EXPECT_EQ(notice->MessSenderName, kRouterAgentName);
    EXPECT_EQ(notice->MessNote, EvDecoder(Quorvel_Ev_Cl_Connect_Center_Connect));
    // And the scheduler already here is announced to that client, as at its own connect.
    auto announced = second.waitFor(Quorvel_Ev_Scheduler_Connect);
    ASSERT_TRUE(announced);
    EXPECT_EQ(announced->MessBody, scheduler.agent);
    EXPECT_EQ(announced->MessSender, scheduler.agent);
    EXPECT_EQ(announced->MessReceiver, second.agent);

    // A reader's 7101: a copy to the scheduler, the message itself to the client it addressed (exactly that
    // address: 127.0.0.1 is not 127.0.0.10).
    RouterPeer reader("Quorveleader_12345678");
    enrol(reader, Quorveleader_Start);
    EXPECT_EQ(scheduler.waitFor(Quorveleader_Start)->MessBody, reader.agent);
    EXPECT_TRUE(client.waitFor(Quorveleader_Start));
    EXPECT_FALSE(second.codesAfterQuiet().contains("7101"));

    EXPECT_EQ(router.ListBox1.stringList(), (QStringList{client.agent, scheduler.agent, second.agent, reader.agent}));

    // A normal close of a client and of a reader that sent its end message.
    second.socket.disconnectFromHost();
    auto gone = scheduler.waitFor(Quorvel_Ev_Cl_Connect_Center_DisConnect);
    ASSERT_TRUE(gone);
    EXPECT_EQ(gone->MessBody, second.agent);
    reader.send(Quorveleader_Stop, scheduler.agent, "Номер прибора в топологии=12345678");
    EXPECT_TRUE(scheduler.waitFor(Quorveleader_Stop));
    reader.socket.disconnectFromHost();
    EXPECT_EQ(scheduler.waitFor(Quorveleader_DisConnect)->MessBody, reader.agent);
    EXPECT_EQ(router.ListBox1.stringList(), (QStringList{client.agent, scheduler.agent}));

    // A reader that goes away without its end message failed.
    RouterPeer lost("Quorveleader_777");
    enrol(lost, Quorveleader_Start);
    EXPECT_TRUE(scheduler.waitFor(Quorveleader_Start));
    lost.socket.disconnectFromHost();
    EXPECT_EQ(scheduler.waitFor(Quorveleader_Stop_Incorrect)->MessBody, lost.agent);

    // A connection that closes before it registered is not reported.
    RouterPeer stranger(Quorvel_Connect_CenterCl);
    ASSERT_TRUE(stranger.connectTo(router.ServerPort()));
    stranger.socket.disconnectFromHost();
    QTest::qWait(500);
    EXPECT_TRUE(scheduler.codes().isEmpty()) << scheduler.codes().join(",").toStdString();
}

TEST_F(Router, SocketErrorsReportTheAbnormalEndCodes)
{
    RouterPeer scheduler(Quorvel_Scheduler);
    enrol(scheduler, Quorvel_Ev_Scheduler_Connect);
    struct Case
    {
        QString name;
        int registering;
        int expected;
    };
    const Case cases[] = {{Quorvel_Connect_CenterCl, Quorvel_Ev_Cl_Connect_Center_Connect,
                           Quorvel_Ev_Cl_Connect_Center_DisConnect_Incorrect},
                          {"Quorveleader_42", Quorveleader_Start, Quorveleader_Stop_Incorrect}};
    for (const Case &c : cases) {
        RouterPeer peer(c.name, "127.0.0.1", "9");
        enrol(peer, c.registering);
        QTcpSocket *connection = router.ConnectionByPeerPort(peer.socket.localPort());
        ASSERT_NE(connection, nullptr);
        router.SockSRVCentralControlConnectClientError(connection, QAbstractSocket::NetworkError, "сеть недоступна");
        auto notice = scheduler.waitFor(c.expected);
        ASSERT_TRUE(notice) << c.name.toStdString();
        EXPECT_EQ(notice->MessBody, peer.agent + QString::number(int(QAbstractSocket::NetworkError)) +
                                        ":WinErr:сеть недоступна");
        EXPECT_TRUE(QTest::qWaitFor([&] { return peer.socket.state() == QAbstractSocket::UnconnectedState; }, 10000));
    }
    EXPECT_EQ(router.ListBox1.stringList(), QStringList{scheduler.agent});
}

// A client whose connection is reset ended abnormally (5122); one that closes it left (5109). A reader that
// told its end and then resets its connection (its process ended with unread bytes) left (7211).
TEST_F(Router, AResetClientConnectionIsAnAbnormalEnd)
{
    RouterPeer scheduler(Quorvel_Scheduler);
    enrol(scheduler, Quorvel_Ev_Scheduler_Connect);
    const auto reset = [](RouterPeer &peer) {
        const linger abortive{1, 0};
        ASSERT_EQ(::setsockopt(int(peer.socket.socketDescriptor()), SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive),
                  0);
        peer.socket.abort();
    };
    for (const bool resets : {true, false}) {
        SCOPED_TRACE(resets ? "reset" : "closed");
        RouterPeer client(Quorvel_Connect_CenterCl, "127.0.0.1", resets ? "11" : "12");
        enrol(client, Quorvel_Ev_Cl_Connect_Center_Connect);
        ASSERT_TRUE(scheduler.waitFor(Quorvel_Ev_Cl_Connect_Center_Connect));
        if (resets)
            reset(client);
        else
            client.socket.disconnectFromHost();
        const int expected =
            resets ? Quorvel_Ev_Cl_Connect_Center_DisConnect_Incorrect : Quorvel_Ev_Cl_Connect_Center_DisConnect;
        const auto notice = scheduler.waitFor(expected);
        ASSERT_TRUE(notice) << scheduler.codes().join(",").toStdString();
        EXPECT_TRUE(notice->MessBody.startsWith(client.agent)) << notice->MessBody.toStdString();
        EXPECT_TRUE(scheduler.codesAfterQuiet().isEmpty()) << scheduler.codes().join(",").toStdString();
        EXPECT_EQ(router.ListBox1.stringList(), QStringList{scheduler.agent});
    }
    RouterPeer reader("Quorveleader_5150");
    enrol(reader, Quorveleader_Start);
    reader.send(Quorveleader_Stop, scheduler.agent, "Номер прибора в топологии=12345678");
    ASSERT_TRUE(scheduler.waitFor(Quorveleader_Stop));
    reset(reader);
    EXPECT_TRUE(scheduler.waitFor(Quorveleader_DisConnect));
    EXPECT_FALSE(scheduler.codesAfterQuiet().contains("7204")) << scheduler.codes().join(",").toStdString();
}

TEST_F(Router, RegistersOnlyEachKindWithItsOwnCode)
{
    RouterPeer scheduler(Quorvel_Scheduler);
    enrol(scheduler, Quorvel_Ev_Scheduler_Connect);
    const QStringList before = router.ListBox1.stringList();
    const struct
    {
        QString name;
        int code;
    } refused[] = {{Quorvel_Scheduler, Quorvel_Ev_Cl_Connect_Center_Connect},
                   {Quorvel_Connect_CenterCl, Quorveleader_Start},
                   {"Quorveleader_123456789", Quorveleader_Start},
                   {"Quorveleader_12a", Quorveleader_Start},
                   {"XQuorvel_Scheduler", Quorvel_Ev_Scheduler_Connect}};
    for (const auto &r : refused) {
        RouterPeer peer(r.name);
        ASSERT_TRUE(peer.connectTo(router.ServerPort()));
        peer.send(r.code, routerAgent(), readerBody);
    }
    QTest::qWait(600);
    EXPECT_EQ(router.ListBox1.stringList(), before);
    EXPECT_TRUE(scheduler.codes().isEmpty()) << scheduler.codes().join(",").toStdString();
}

TEST_F(Router, ABadFrameIsDroppedAndTheRestOfTheReadHandled)
{
    RouterPeer client(Quorvel_Connect_CenterCl);
    enrol(client, Quorvel_Ev_Cl_Connect_Center_Connect);
    RouterPeer scheduler(Quorvel_Scheduler);
    ASSERT_TRUE(scheduler.connectTo(router.ServerPort()));

    TMessQuorvel m;
    m.MessCode = "4103";
    m.MessSender = scheduler.agent;
    m.MessReceiver = routerAgent();
    m.MessBody = "текст со * звездой";
    QByteArray broken = MessFrameBytes(m);
    broken[broken.size() - 1] = '#';  // its length no longer ends on "*"
    TMessQuorvel notNumber = m;
    notNumber.MessCode = "41x3";
    scheduler.sendRaw(broken + "мусор" + MessFrameBytes(notNumber) + MessFrameBytes(m));

    auto relayed = client.waitFor(Quorvel_Ev_Scheduler_Connect);
    ASSERT_TRUE(relayed);
    EXPECT_EQ(relayed->MessBody, scheduler.agent);
    EXPECT_EQ(router.ListBox1.stringList(), (QStringList{client.agent, scheduler.agent}));
    EXPECT_EQ(client.codesAfterQuiet(), QStringList{});
}

// A local peer sends megabytes of junk around a message: each run of dropped bytes is logged once with its
// length, and the debug log holds none of the junk.
TEST_F(Router, EachRunOfJunkIsLoggedOnceWithItsLength)
{
    RouterPeer client(Quorvel_Connect_CenterCl);
    enrol(client, Quorvel_Ev_Cl_Connect_Center_Connect);
    RouterPeer peer(Quorvel_Scheduler);
    ASSERT_TRUE(peer.connectTo(router.ServerPort()));
    QRandomGenerator random(92);
    QByteArray junk(8 << 20, '\0');
    for (char &c : junk)
        c = char(random.bounded(256));
    for (qsizetype at = 0; at < junk.size(); at += 1 << 16)
        peer.sendRaw(junk.mid(at, 1 << 16));
    peer.send(Quorvel_Ev_Scheduler_Connect, routerAgent());
    ASSERT_TRUE(client.waitFor(Quorvel_Ev_Scheduler_Connect, 60000));
    // A second run, ended by the close.
    peer.sendRaw(junk.left(1000));
    peer.socket.disconnectFromHost();
    ASSERT_TRUE(QTest::qWaitFor([&] { return router.ListBox1.stringList() == QStringList{client.agent}; }, 10000));

    const QString log = logText(program);
    EXPECT_EQ(log.count("Пропущено байт: "), 2) << log.left(2000).toStdString();
    EXPECT_TRUE(log.contains("Пропущено байт: 8388608 ("));
    EXPECT_TRUE(log.contains("Пропущено байт: 1000 ("));
    EXPECT_LT(log.size(), 64 * 1024);
}

// With the debug log on, frames the router sends or passes on whole are logged bounded, as received ones are:
// a 4 MiB body reaches the scheduler whole and adds a few kilobytes to the log.
TEST_F(Router, FramesSentOrPassedOnAreLoggedBounded)
{
    RouterPeer client(Quorvel_Connect_CenterCl);
    enrol(client, Quorvel_Ev_Cl_Connect_Center_Connect);
    RouterPeer scheduler(Quorvel_Scheduler);
    enrol(scheduler, Quorvel_Ev_Scheduler_Connect);
    RouterPeer reader("Quorveleader_4242");
    enrol(reader, Quorveleader_Start);
    const QString body(4 << 20, u'к');
    // Rebuilt (5113), passed on as it came (5114), and a reader's end message.
    const std::pair<RouterPeer *, int> sends[] = {{&client, Quorvel_Ev_Cl_Connect_Center_VerifyConnectFree},
                                                  {&client, Quorvel_Ev_Cl_Connect_Center_VerifyConnect_Err},
                                                  {&reader, Quorveleader_Stop}};
    for (const auto &[from, code] : sends) {
        SCOPED_TRACE(code);
        from->send(code, scheduler.agent, body);
        const auto got = scheduler.waitFor(code, 60000);
        ASSERT_TRUE(got);
        EXPECT_EQ(got->MessBody, body);
    }
    const QString log = logText(program);
    EXPECT_LT(log.size(), 64 * 1024);
    EXPECT_TRUE(log.contains("(всего символов: ")) << log.left(2000).toStdString();
}

TEST_F(Router, FreeChannelQuestionsAndAnswers)
{
    RouterPeer first(Quorvel_Connect_CenterCl, "127.0.0.1");
    enrol(first, Quorvel_Ev_Cl_Connect_Center_Connect);
    RouterPeer second(Quorvel_Connect_CenterCl, "10.0.0.7");
    enrol(second, Quorvel_Ev_Cl_Connect_Center_Connect);
    RouterPeer scheduler(Quorvel_Scheduler);
    enrol(scheduler, Quorvel_Ev_Scheduler_Connect);
    first.received.clear();
    second.received.clear();

    // 4113 and 4114 both reach every client as 4113.
    for (int ask : {Quorvel_Ev_Scheduler_Ask_Free_Channel, Quorvel_Ev_Scheduler_Ask_Next_Channel}) {
        scheduler.send(ask, routerAgent());
        for (RouterPeer *client : {&first, &second}) {
            auto q = client->waitFor(Quorvel_Ev_Scheduler_Ask_Free_Channel);
            ASSERT_TRUE(q);
            EXPECT_EQ(q->MessBody, scheduler.agent);
            EXPECT_EQ(q->MessReceiver, client->agent);
        }
    }

    // A free channel goes to the scheduler it is addressed to; the remote PC's clients verify again.
    second.send(Quorvel_Ev_Cl_Connect_Center_VerifyConnectFree, scheduler.agent, "безмодемный|21|COM3|19200,N,8,1||");
    EXPECT_EQ(scheduler.waitFor(Quorvel_Ev_Cl_Connect_Center_VerifyConnectFree)->MessBody,
              "безмодемный|21|COM3|19200,N,8,1||");
    EXPECT_TRUE(second.waitFor(Quorvel_Ev_SRV_Connect_Center_VerifyConnect));
    EXPECT_FALSE(first.codesAfterQuiet(300).contains("5121"));

    // No free channel: the first 5118 asks the other client, a repeated 5118 counts once, the last one
    // gives the scheduler 5120.
    first.send(Quorvel_Ev_Cl_Connect_Center_NotFreeCh, scheduler.agent);
    auto asked = second.waitFor(Quorvel_Ev_Scheduler_BeforeStartReading);
    ASSERT_TRUE(asked);
    EXPECT_EQ(asked->MessReceiver, second.agent);
    first.send(Quorvel_Ev_Cl_Connect_Center_NotFreeCh, scheduler.agent);
    EXPECT_FALSE(scheduler.codesAfterQuiet().contains("5120"));
    EXPECT_TRUE(second.waitFor(Quorvel_Ev_Scheduler_BeforeStartReading));
    second.send(Quorvel_Ev_Cl_Connect_Center_NotFreeCh, scheduler.agent);
    EXPECT_TRUE(scheduler.waitFor(Quorvel_Ev_SRV_Connect_Center_NotFreeCh));
    EXPECT_EQ(router.NotFreeChList, (QStringList{first.agent, second.agent}));

    // A launch request empties the list and goes only to the server PC's clients.
    scheduler.send(Quorvel_Ev_Scheduler_BeforeStartReading, routerAgent(), "[PARAM]\r\nDeviceNum=1\r\n");
    auto launch = first.waitFor(Quorvel_Ev_Scheduler_BeforeStartReading);
    ASSERT_TRUE(launch);
    EXPECT_EQ(launch->MessBody, "[PARAM]\r\nDeviceNum=1\r\n");
    EXPECT_EQ(launch->MessSender, routerAgent());
    EXPECT_TRUE(router.NotFreeChList.isEmpty());
    EXPECT_FALSE(second.codesAfterQuiet().contains("4111"));

    // The client's answer to the launch, addressed back to the router, reaches the scheduler.
    first.send(Quorvel_Ev_Scheduler_NotFreeChctNoModem, routerAgent(), "[PARAM]\r\nDeviceNum=1\r\n");
    EXPECT_EQ(scheduler.waitFor(Quorvel_Ev_Scheduler_NotFreeChctNoModem)->MessBody, "[PARAM]\r\nDeviceNum=1\r\n");
}

TEST_F(Router, ReaderEndsReachEverySchedulerAndFreeTheRemoteChannel)
{
    RouterPeer local(Quorvel_Scheduler, "127.0.0.1");
    enrol(local, Quorvel_Ev_Scheduler_Connect);
    RouterPeer remote(Quorvel_Scheduler, "10.0.0.9");
    enrol(remote, Quorvel_Ev_Scheduler_Connect);
    RouterPeer branch(Quorvel_Connect_CenterCl, "10.0.0.7");
    enrol(branch, Quorvel_Ev_Cl_Connect_Center_Connect);
    local.received.clear();
    remote.received.clear();

    struct Case
    {
        QString body;
        int code;
        QString expectedBody;
    };
    const Case cases[] = {{"Номер прибора в топологии=12345678\r\nCOM=COM3\r\nPHONE=", _Quorvel_Ev_VerifyOneConnection, "COM=COM3"},
                          {"Номер прибора в топологии=12345678", Quorvel_Ev_Cl_Connect_Center_VerifyConnectFree, ""}};
    for (const Case &c : cases) {
        RouterPeer reader("Quorveleader_55", "10.0.0.7");
        enrol(reader, Quorveleader_Start);
        reader.send(Quorveleader_Stop_Err, local.agent, c.body);
        for (RouterPeer *s : {&local, &remote})
            EXPECT_TRUE(s->waitFor(Quorveleader_Stop_Err));
        auto recheck = branch.waitFor(c.code);
        ASSERT_TRUE(recheck);
        EXPECT_EQ(recheck->MessBody, c.expectedBody);
        EXPECT_EQ(recheck->MessSender, reader.agent);
    }
}

// A router started again hears a reader's end (on a connection the reader opened only to send it) before its
// scheduler is back: the scheduler that registers next gets it, once.
TEST_F(Router, AReaderEndHeardBeforeTheSchedulerIsBackIsHandedToIt)
{
    RouterPeer reader("Quorveleader_31337");
    ASSERT_TRUE(reader.connectTo(router.ServerPort()));
    const QString body = "Номер прибора совпадает с топологией\r\nНомер прибора в топологии=12345678\r\nCOM=COM3";
    reader.send(Quorveleader_Stop, MakeAgentString(Quorvel_Scheduler, "", "127.0.0.1", "46000"), body);
    QTest::qWait(500);
    RouterPeer scheduler(Quorvel_Scheduler);
    enrol(scheduler, Quorvel_Ev_Scheduler_Connect);
    const auto end = scheduler.waitFor(Quorveleader_Stop);
    ASSERT_TRUE(end);
    EXPECT_EQ(end->MessBody, body);
    EXPECT_EQ(end->MessSender, reader.agent);
    EXPECT_EQ(end->MessReceiver, scheduler.agent);
    RouterPeer second(Quorvel_Scheduler, "127.0.0.1", "8");
    enrol(second, Quorvel_Ev_Scheduler_Connect);
    EXPECT_FALSE(second.codesAfterQuiet().contains("7201"));
    EXPECT_FALSE(scheduler.codesAfterQuiet().contains("7201"));
}

// An end is kept in the ends file until a scheduler has it: a manager that stops before a scheduler came
// leaves the ends it heard to the next manager, and an end a reader kept before sending goes once handed over.
TEST_F(Router, AReaderEndNotYetHandedToASchedulerOutlivesItsManager)
{
    router.ReaderEndsFile = program.dir.filePath("QuorvelReaderEnds.ini");
    const QString body = "Номер прибора в топологии=12345678\r\nCOM=COM3\r\nERROR=13:задание отменено пользователем";
    {
        TCentralRouter first{&log, true, clock};
        first.LocalAddress = "127.0.0.1";
        first.ReaderEndsFile = router.ReaderEndsFile;
        ASSERT_TRUE(first.Activate(0, QHostAddress::LocalHost));
        const QStringList names{"Quorveleader_41", "Quorveleader_42"};
        for (qsizetype i = 0; i < names.size(); ++i) {
            RouterPeer reader(names[i]);
            ASSERT_TRUE(reader.connectTo(first.ServerPort()));
            reader.send(Quorveleader_Stop_Err_Dev_Num_Err, MakeAgentString(Quorvel_Scheduler, "", "127.0.0.1", "46000"),
                        body);
            ASSERT_TRUE(QTest::qWaitFor([&] { return KeptReaderEnds(router.ReaderEndsFile).size() == i + 1; }, 10000));
        }
        first.Deactivate();
    }
    // The next manager: a reader still running keeps its end for itself; the others' reach the scheduler once.
    router.AdoptKeptEnds({"Quorveleader_42"});
    RouterPeer scheduler(Quorvel_Scheduler);
    enrol(scheduler, Quorvel_Ev_Scheduler_Connect);
    const auto end = scheduler.waitFor(Quorveleader_Stop_Err_Dev_Num_Err);
    ASSERT_TRUE(end);
    EXPECT_EQ(end->MessBody, body);
    EXPECT_EQ(scheduler.codesAfterQuiet().count(QString::number(Quorveleader_Stop_Err_Dev_Num_Err)), 0);
    const auto left = KeptReaderEnds(router.ReaderEndsFile);
    ASSERT_EQ(left.size(), 1);
    EXPECT_EQ(left[0].first, "Quorveleader_42");

    // A reader that kept its end before sending it: the end reaches the scheduler and leaves the file.
    ASSERT_TRUE(KeepReaderEnd(router.ReaderEndsFile, "Quorveleader_43", {Quorveleader_Stop, body}));
    RouterPeer reader("Quorveleader_43");
    ASSERT_TRUE(reader.connectTo(router.ServerPort()));
    reader.send(Quorveleader_Stop, scheduler.agent, body);
    ASSERT_TRUE(scheduler.waitFor(Quorveleader_Stop));
    EXPECT_FALSE(TakeKeptReaderEnd(router.ReaderEndsFile, "Quorveleader_43"));
    EXPECT_TRUE(TakeKeptReaderEnd(router.ReaderEndsFile, "Quorveleader_42"));
}

TEST_F(Router, TcpIpChannelInUseWhileItsReaderIsConnected)
{
    readerBody = "ChannelType=ctTCPIP\r\nCOM=IPport:4001\r\nINITCOM=10.0.0.5\r\n";
    RouterPeer reader("Quorveleader_9");
    enrol(reader, Quorveleader_Start);
    EXPECT_EQ(router.GetStatusChanSocket("TCP/IP", "4001", "10.0.0.5"), "1");
    EXPECT_EQ(router.GetStatusChanSocket("TCP/IP", "4002", "10.0.0.5"), "0");
    EXPECT_EQ(router.GetStatusChanSocket("TCP/IP", "4001", "10.0.0.50"), "0");
    EXPECT_EQ(router.GetStatusChanSocket("модемный", "4001", "10.0.0.5"), "0");
    // Its end message leaves the channel in use until the connection closes.
    reader.send(Quorveleader_Stop, "", "COM=IPport:4001");
    QTest::qWait(300);
    EXPECT_EQ(router.GetStatusChanSocket("TCP/IP", "4001", "10.0.0.5"), "1");
    reader.socket.disconnectFromHost();
    EXPECT_TRUE(QTest::qWaitFor([&] { return router.GetStatusChanSocket("TCP/IP", "4001", "10.0.0.5") == "0"; }, 10000));

    // Deactivation tells the schedulers and drops every connection.
    RouterPeer scheduler(Quorvel_Scheduler);
    enrol(scheduler, Quorvel_Ev_Scheduler_Connect);
    router.Deactivate();
    EXPECT_TRUE(scheduler.waitFor(Quorvel_Ev_Connect_Center_DisConnect));
    EXPECT_TRUE(QTest::qWaitFor([&] { return scheduler.socket.state() == QAbstractSocket::UnconnectedState; }, 10000));
    EXPECT_TRUE(router.ListBox1.stringList().isEmpty());
    EXPECT_EQ(router.GetStatusChanSocket("TCP/IP", "4001", "10.0.0.5"), "0");
}

TEST_F(Router, OnlyLoopbackAndCommunicationServersMayConnect)
{
    QString outside;
    for (const QHostAddress &a : QNetworkInterface::allAddresses())
        if (a.protocol() == QAbstractSocket::IPv4Protocol && !a.isLoopback())
            outside = a.toString();
    if (outside.isEmpty())
        GTEST_SKIP() << "no address besides loopback";
    router.Deactivate();
    ASSERT_TRUE(router.Activate(0, QHostAddress::AnyIPv4));

    RouterPeer refused(Quorvel_Scheduler, outside);
    refused.socket.connectToHost(outside, router.ServerPort());
    ASSERT_TRUE(refused.socket.waitForConnected(10000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return refused.socket.state() == QAbstractSocket::UnconnectedState; }, 10000));
    EXPECT_TRUE(refused.received.isEmpty());

    router.SetAllowedAddresses(TCentralRouter::CommServerAddresses(
        {"ID|NAME|IPADDRESS|PORT|SOCKETLEVEL|OnLine|", "captions", "1|PC|" + outside + "|46000|Quorvel_Connect_CenterSRV|-1|"}));
    RouterPeer accepted(Quorvel_Scheduler, outside);
    EXPECT_TRUE(accepted.connectTo(router.ServerPort(), outside));
}

TEST_F(Router, PausesKeepTheOrderOfOneConnectionWithoutHoldingOthers)
{
    // Real pauses: after the 7103 notice its scheduler hears nothing for 2 s; the client meanwhile gets
    // the cycle start at once.
    TCentralRouter slow{&log, true};
    slow.LocalAddress = "127.0.0.1";
    ASSERT_TRUE(slow.Activate(0, QHostAddress::LocalHost));
    RouterPeer scheduler(Quorvel_Scheduler);
    enrol(scheduler, Quorvel_Ev_Scheduler_Connect, slow);
    RouterPeer client(Quorvel_Connect_CenterCl);
    enrol(client, Quorvel_Ev_Cl_Connect_Center_Connect, slow);
    ASSERT_TRUE(scheduler.waitFor(Quorvel_Ev_Cl_Connect_Center_Connect));
    RouterPeer reader("Quorveleader_31");
    enrol(reader, Quorveleader_Start, slow);
    ASSERT_TRUE(scheduler.waitFor(Quorveleader_Start));

    reader.send(Quorveleader_ApplyParam, scheduler.agent, readerBody);
    ASSERT_TRUE(scheduler.waitFor(Quorveleader_ApplyParam));
    reader.send(Quorveleader_Stop, scheduler.agent, "COM=COM3");
    scheduler.send(Quorvel_Ev_Scheduler_ParamCycleBegin, slow.rMessAbonentCenterSRV_SRV.RMessAbonent);
    EXPECT_TRUE(client.waitFor(Quorvel_Ev_Scheduler_ParamCycleBegin));
    EXPECT_TRUE(scheduler.codes().isEmpty()) << scheduler.codes().join(",").toStdString();
    EXPECT_TRUE(scheduler.waitFor(Quorveleader_Stop));
}

TEST_F(Router, AReaderEndedByForceIsReportedOnce)
{
    RouterPeer scheduler(Quorvel_Scheduler, "127.0.0.1", "3");
    enrol(scheduler, Quorvel_Ev_Scheduler_Connect);
    RouterPeer reader("Quorveleader_31");
    enrol(reader, Quorveleader_Start);
    ASSERT_TRUE(scheduler.waitFor(Quorveleader_Start));

    router.ReaderKilled("Quorveleader_31");
    EXPECT_EQ(scheduler.waitFor(Quorveleader_Stop_Incorrect)->MessBody, reader.agent);
    EXPECT_TRUE(QTest::qWaitFor([&] { return reader.socket.state() == QAbstractSocket::UnconnectedState; }, 10000));
    EXPECT_EQ(router.ListBox1.stringList(), QStringList{scheduler.agent});
    // A reader that never connected is reported by its name.
    router.ReaderKilled("Quorveleader_32");
    EXPECT_EQ(scheduler.waitFor(Quorveleader_Stop_Incorrect)->MessBody, "Quorveleader_32");
    QTest::qWait(500);
    EXPECT_FALSE(scheduler.codes().contains("7204"));

    // A reader that kept its end for want of a manager: that end, once, instead of 7204.
    router.ReaderEndsFile = program.dir.filePath("QuorvelReaderEnds.ini");
    const QString body = "Номер прибора не считан\r\nНомер прибора в топологии=77\r\nERROR=13:задание отменено пользователем";
    ASSERT_TRUE(KeepReaderEnd(router.ReaderEndsFile, "Quorveleader_33", {Quorveleader_Stop_Err_Dev_Num_Err, body}));
    router.ReaderKilled("Quorveleader_33");
    const auto kept = scheduler.waitFor(Quorveleader_Stop_Err_Dev_Num_Err);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->MessBody, body);
    EXPECT_FALSE(TakeKeptReaderEnd(router.ReaderEndsFile, "Quorveleader_33"));
    router.ReaderKilled("Quorveleader_33");
    EXPECT_EQ(scheduler.waitFor(Quorveleader_Stop_Incorrect)->MessBody, "Quorveleader_33");
}

TEST(CentralRouterText, AgentCaptions)
{
    using quorvel::acquisition::AgentCaption;
    const struct {
        const char *agent, *caption;
    } cases[] = {
        {"NAME:Quorvel_Connect_CenterCl-HWND:20-IP:10.0.0.5-PORT:4000", "Менеджер связи Quorvel_Connect_CenterCl, IP 10.0.0.5, порт 4000"},
        {"NAME:Quorvel_Scheduler-HWND:7-IP:127.0.0.1-PORT:45881", "Планировщик Quorvel_Scheduler, IP 127.0.0.1, порт 45881"},
        {"NAME:Quorveleader_3-HWND:9-IP:-PORT:45881", "Считыватель Quorveleader_3, порт 45881"},
        {"something else", "something else"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(AgentCaption(QString::fromUtf8(c.agent)), QString::fromUtf8(c.caption)) << c.agent;
    EXPECT_FALSE(quorvel::acquisition::LocalAddressShown().isEmpty());
}
