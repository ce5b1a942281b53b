// The communication manager's client link with the real router, both in the test process: a topology in
// the template database, channels on ptys, the scheduler and the readers as sockets of the test, and the
// stub program recording the reader's arguments in place of the automatic reader.

#include "acquisition/manager/CentralClient.h"
#include "acquisition/manager/CentralRouter.h"
#include "acquisition/manager/ConnectManager.h"
#include "acquisition/manager/Topology.h"
#include "acquisition/manager/VerifyConnect.h"
#include "comm/TestClock.h"
#include "common/QuorvelIni.h"
#include "pty/PtyPair.h"
#include "ManagerTestSupport.h"
#include "RouterPeer.h"
#include "support/ProgramFolder.h"
#include "support/TemplateDatabase.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlError>
#include <QSqlQuery>

using namespace quorvel::acquisition;
using quorvel::common::Quorvel_INIWrite;
using quorvel::testing::TestClock;
using quorvel::testsupport::RouterPeer;
using quorvel::testsupport::TempAppFolder;
using quorvel::testsupport::logText;

namespace {

// The free-channel line expected for channel 21, built from type, ID, port and line parameters,
// with the last two fields empty. Tests compare it whole, so a change to the X_CHANNEL row for
// COM3 in SetUp has to be repeated here.
const QString kDirectLine = "безмодемный|21|COM3|19200,N,8,1||";

// Builds the body of a launch request. `extra` lands at the end of [PARAM], before [CONNECT], so
// it must bring its own line ends. The password is a distinctive text that a test can search the
// logs for.
QString block(const QString &type, const QString &device, const QString &init, const QString &extra = {})
{
    return "[PARAM]\r\nDeviceNum=" + device + "\r\nDevType=EK270\r\nPassword=tajna77\r\ndvChannelType=" + type +
           "\r\n" + extra + "[CONNECT]\r\nINITCOM=" + init + "\r\nPHONE=\r\n";
}

// Fixture that joins a real router, one client and a scheduler socket over loopback. SetUp leaves
// the client and the scheduler registered and the channels verified. A test then sends a request
// as the scheduler, the router passes it to the client, and the client reserves a channel and
// starts the reader. Tests play the reader themselves with a second RouterPeer when they need its
// messages.
class ManagerLink : public quorvel::testsupport::DatabaseTest
{
protected:
    // The order matters: the router must listen before its port can go into the database rows, the
    // rows must exist before the topology is loaded, and the verification pass must be over before
    // the scheduler arrives.
    void SetUp() override
    {
        DatabaseTest::SetUp();
        Quorvel_INIWrite("DatabaseConnection", "ServerDatabase", dbPath());
        Quorvel_INIWrite("PARAM", "DebugLogCMS", "1");
        // The stub is copied under the reader's program name, so launches that do not replace
        // LaunchReader start the stub instead.
        const QString stub = program.dir.filePath("Quorvel_RDA");
        ASSERT_TRUE(QFile::copy(QStringLiteral(QUORVEL_BIN_DIR "/stubprogram"), stub));
        // Started programs inherit this variable. launches() reads the same file, so both places
        // must use the same name.
        qputenv("QUORVEL_STUB_RECORD", QFile::encodeName(program.dir.filePath("record.jsonl")));
        // Index 0 to 3 gives COM3 to COM6, the ports of channels 21 to 24. Channel 25 is a network
        // channel and needs no pty.
        for (int i = 0; i < 4; ++i) {
            ASSERT_TRUE(ptys[i].open());
            Quorvel_INIWrite("ComPorts", QString("COM%1").arg(i + 3), ptys[i].slavePath());
        }

        router.LocalAddress = "127.0.0.1";
        // Port 0 lets the system pick a free port, so the real number is known only afterwards,
        // from ServerPort().
        ASSERT_TRUE(router.Activate(0, QHostAddress::LocalHost));
        const QString port = QString::number(router.ServerPort());
        // Server 1 carries the address that the router and the fixture's client use as their own,
        // and it owns the five channels. Server 2 has no channels and exists for the branch client
        // at 10.0.0.7.
        exec("INSERT INTO X_COMMSERVER (ID, NAME, IPADDRESS, PORT, SOCKETLEVEL) VALUES (1, 'CENTRE', '127.0.0.1', " +
             port + ", 'Quorvel_Connect_CenterSRV')");
        exec("INSERT INTO X_COMMSERVER (ID, NAME, IPADDRESS, PORT, SOCKETLEVEL) VALUES (2, 'BRANCH', '10.0.0.7', " +
             port + ", 'Quorvel_Connect_CenterCl')");
        // Channels 22 and 23 refer to this modem and channel 24 to none, which is what separates
        // COM4 and COM5 from COM6 in the modem test.
        exec("INSERT INTO X_MODEM (ID, NAME, INITCMD) VALUES (7, 'Siemens MC35', 'E0|+CBST=0|')");
        for (const char *dev : {"12345678", "87654321", "55555555"})
            exec(QString("INSERT INTO X_DEVICE (DEVNUM, DEVTYPE) VALUES (%1, 'EK270')").arg(dev));
        exec("INSERT INTO X_CHANNEL (ID, COMMSERVERID, CHANTYPE, DEVNUM, INITPARAMS, COMPORT, NAME) "
             "VALUES (21, 1, 'безмодемный', 12345678, '19200,N,8,1', 3, 'Прямой')");
        exec("INSERT INTO X_CHANNEL (ID, COMMSERVERID, MODEMID, CHANTYPE, INITPARAMS, COMPORT, NAME) "
             "VALUES (22, 1, 7, 'модемный', '9600,N,8,1', 4, 'Модем 1')");
        exec("INSERT INTO X_CHANNEL (ID, COMMSERVERID, MODEMID, CHANTYPE, INITPARAMS, COMPORT, NAME) "
             "VALUES (23, 1, 7, 'модемный', '9600,N,8,1', 5, 'Модем 2')");
        exec("INSERT INTO X_CHANNEL (ID, COMMSERVERID, CHANTYPE, INITPARAMS, COMPORT, NAME) "
             "VALUES (24, 1, 'модемный', '9600,N,8,1', 6, 'Модем без шаблона')");
        // A network channel keeps the address in INITPARAMS and the TCP port in COMPORT. The tests
        // find it under the port name "IPport:4001".
        exec("INSERT INTO X_CHANNEL (ID, COMMSERVERID, CHANTYPE, DEVNUM, INITPARAMS, COMPORT, NAME) "
             "VALUES (25, 1, 'TCP/IP', 55555555, '10.0.0.5', 4001, 'Сеть')");

        client.Topology = &topology;
        client.LocalAddress = "127.0.0.1";
        router.SetLocalClient(&client);
        // Whether a network channel is in use is known to the router, so the manager's question is
        // passed on to it. This is set before the first verification pass.
        manager.GetStatusChanSocket = [this](const QString &type, const QString &port, const QString &address) {
            return router.GetStatusChanSocket(type, port, address);
        };
        TConnectManager::CreateListCOM_Result(256, manager.FListCOM_Result);
        // The configuration list is an input of the template load that follows, so it has to be
        // filled first.
        ASSERT_TRUE(topology.LoadConfigNet(verifier.mcl_StrListConfigNet));
        ASSERT_TRUE(topology.LoadTemplateConnect(verifier.mcl_StrListTemplateConnect, verifier.mcl_StrListConfigNet,
                                                 "127.0.0.1"));
        // Fills the free list before anyone connects. The client answers the scheduler's arrival
        // from that list, so a later pass would leave it nothing to offer.
        verifier.VerifyConnect_2Click();

        client.btConnectClick();
        // The client must be registered before the scheduler comes, otherwise the arrival would
        // find no client to answer it.
        ASSERT_TRUE(QTest::qWaitFor([&] { return router.ListBox1.stringList().size() == 1; }, 10000));
        ASSERT_TRUE(scheduler.connectTo(router.ServerPort()));
        scheduler.send(Quorvel_Ev_Scheduler_Connect, routerAgent());
        // The client answers the scheduler's arrival with its first free channel.
        auto offer = scheduler.waitFor(Quorvel_Ev_Cl_Connect_Center_VerifyConnectFree);
        ASSERT_TRUE(offer);
        // This offer uses up the first turn of the hand-out, so the next question for a free
        // channel gets the COM4 line.
        ASSERT_EQ(offer->MessBody, kDirectLine);
        // Drops what the scheduler heard during the set-up, so that a test sees only answers to
        // its own messages.
        scheduler.received.clear();
    }

    // The variable belongs to the whole process and would otherwise reach programs started by
    // later tests.
    void TearDown() override
    {
        qunsetenv("QUORVEL_STUB_RECORD");
        DatabaseTest::TearDown();
    }

    // A failed statement marks the test as failed but returns only from this helper, and the
    // caller goes on with its next line.
    void exec(const QString &sql)
    {
        QSqlQuery q(db());
        ASSERT_TRUE(q.exec(sql)) << sql.toStdString() << ": " << q.lastError().text().toStdString();
    }

    QString routerAgent() const { return router.rMessAbonentCenterSRV_SRV.RMessAbonent; }

    // Finds a record by its exact port name. The reference points into the manager's list, so it
    // holds only as long as the record stays there. An unknown name throws, because gtest's ASSERT
    // macros cannot be used in a function that returns a value.
    TConnectRecordIS &channel(const QString &com)
    {
        for (auto &r : manager.FListCOM_Result)
            if (r->mst_COM == com)
                return *r;
        throw std::runtime_error("no such channel");
    }

    // The argument lists the stub recorded, waiting for `count` of them.
    QList<QStringList> launches(int count)
    {
        QList<QStringList> runs;
        // The wait's result is dropped: after 20 s without enough launches, the lists read so far
        // are returned.
        static_cast<void>(QTest::qWaitFor(
            [&] {
                // The file is read from its start at every poll. Without clearing, one recorded
                // launch polled twice would count as two.
                runs.clear();
                // Splitting after the final line end leaves an empty last piece, which is not a
                // launch.
                for (const QByteArray &line : quorvel::testsupport::readBytes(program.dir.filePath("record.jsonl")).split('\n'))
                    if (!line.isEmpty()) {
                        QStringList args;
                        for (const QJsonValue &v : QJsonDocument::fromJson(line).object()["args"].toArray())
                            args << v.toString();
                        runs << args;
                    }
                // At least `count`, so surplus launches are returned too and a caller's size check
                // can catch them.
                return runs.size() >= count;
            },
            20000));
        return runs;
    }

    // Sends a launch request and returns the port the client granted ("" when none in time).
    QString launch(const QString &body)
    {
        QString port;
        // Connected before the request is sent, so the signal cannot be missed.
        auto c = QObject::connect(&client, &TCentralClient::ReaderLaunched,
                                  [&](const QString &p, const QStringList &, bool) { port = p; });
        scheduler.send(Quorvel_Ev_Scheduler_BeforeStartReading, routerAgent(), body);
        // Router, client and scheduler live in this thread. The request makes progress only while
        // this wait runs the event loop.
        static_cast<void>(QTest::qWaitFor([&] { return !port.isEmpty(); }, 10000));
        // The slot writes to the local `port`, so the connection must not outlive this call.
        QObject::disconnect(c);
        return port;
    }

    // Members are built in this order and destroyed in reverse. Log and clock come before their
    // users, the manager before its verifier and the verifier before the client. The temporary
    // folder comes first and so goes last.
    TempAppFolder program;
    quorvel::tools::PtyPair ptys[4];
    TStructuredLog log;
    TestClock clock{0};  // stands still: pauses last a few ms, the start time-out only runs when advanced
    TCentralRouter router{&log, true, clock};
    TConnectManager manager{&log, true};
    TChannelVerifier verifier{manager, &log, true};
    TTopologyAccess topology;
    TCentralClient client{verifier, &log, true, clock};
    RouterPeer scheduler{Quorvel_Scheduler};
};

}  // namespace

// Follows one reader from the grant to the release of its channel. COM3 is the only direct channel
// in the topology, so a second request for the same device has nowhere else to go.
TEST_F(ManagerLink, DirectChannelLaunchHandsTheReaderItsBlock)
{
    ASSERT_EQ(launch(block("ctNoModem", "12345678", "19200,N,8,1")), "COM3");
    const QStringList args = launches(1).front();
    // The reader's arguments are the router's address, its port, the reader's name and the channel
    // type, in this order.
    ASSERT_EQ(args.size(), 4);
    EXPECT_EQ(args.mid(0, 2), (QStringList{"127.0.0.1", QString::number(router.ServerPort())}));
    EXPECT_TRUE(IsReaderName(args[2])) << args[2].toStdString();
    EXPECT_EQ(args[3], "ctNoModem");

    // Granted means reserved: busy, out of the free list, and still busy after a verification pass.
    EXPECT_EQ(channel("COM3").mst_StatusSched, "1");
    EXPECT_FALSE(verifier.FListFree.contains(kDirectLine));
    verifier.VerifyConnect_2Click();
    EXPECT_EQ(channel("COM3").mst_StatusSched, "1");
    EXPECT_FALSE(verifier.FListFree.contains(kDirectLine));

    // A second launch for the same device finds no free direct channel.
    const QString second = block("ctNoModem", "12345678", "19200,N,8,1");
    scheduler.send(Quorvel_Ev_Scheduler_BeforeStartReading, routerAgent(), second);
    auto none = scheduler.waitFor(Quorvel_Ev_Scheduler_NotFreeChctNoModem);
    ASSERT_TRUE(none);
    EXPECT_EQ(none->MessBody, second);

    // The reader announces itself and gets the completed block.
    RouterPeer reader(args[2]);
    // The stub records its arguments, and the test takes the reader's part on the router under the
    // name the client assigned.
    ASSERT_TRUE(reader.connectTo(router.ServerPort()));
    // The reader announces itself with COM=0 and an empty INITCOM. The port and line parameters
    // come to it in the answer.
    reader.send(Quorveleader_Start, MakeAgentString(Quorvel_Connect_CenterCl, "", "127.0.0.1", args[1]),
                "ChannelType=ctNoModem\r\nCOM=0\r\nINITCOM=\r\n");
    auto params = reader.waitFor(Quorvel_Ev_Scheduler_ApplyParam);
    ASSERT_TRUE(params);
    // The scheduler's block with two changes: INITCOM gains the suffix ",BIN,IGP0,TO700", and a
    // COM line follows at the end. A direct channel gets no [MODEM] section.
    EXPECT_EQ(params->MessBody, "[PARAM]\r\nDeviceNum=12345678\r\nDevType=EK270\r\nPassword=tajna77\r\n"
                                "dvChannelType=ctNoModem\r\n[CONNECT]\r\nINITCOM=19200,N,8,1,BIN,IGP0,TO700\r\n"
                                "PHONE=\r\nCOM=COM3\r\n");
    EXPECT_EQ(params->MessReceiver, reader.agent);
    EXPECT_TRUE(scheduler.waitFor(Quorveleader_Start));
    EXPECT_EQ(channel("COM3").mst_StatusSched, "1");

    // Its end: the channel is free again, re-checked, and the scheduler hears the end code.
    T_VerifyConnect_Thread_Class thread(verifier, &log);
    // The client holds a plain pointer to a local object, so it is reset below while the thread
    // object still exists.
    client.VerifyThread = &thread;
    reader.send(Quorveleader_Stop, scheduler.agent, "Номер прибора в топологии=12345678\r\nCOM=COM3\r\nPHONE=");
    EXPECT_TRUE(scheduler.waitFor(Quorveleader_Stop));
    // The thread has not been started yet, so this "0" comes from the handling of the end message
    // and not from a verification pass.
    EXPECT_EQ(channel("COM3").mst_StatusSched, "0");
    EXPECT_TRUE(client.ReservedPorts().isEmpty());
    thread.start();
    thread.RequestVerifyConnect();
    // Waits for one counted pass with no scan still running, because the free list is read from
    // this thread next.
    ASSERT_TRUE(QTest::qWaitFor([&] { return thread.PassCount() == 1 && !thread.ScanConnect(); }, 20000));
    EXPECT_TRUE(logText(program).contains("Сканирование порта системы: COM3"));
    EXPECT_TRUE(verifier.FListFree.contains(kDirectLine));
    client.VerifyThread = nullptr;

    const QString logs = logText(program);
    EXPECT_TRUE(logs.contains("Сервер проверка канала: COM=COM3"));
    EXPECT_FALSE(logs.contains("tajna77"));
}

// Among free modem channels with matching line parameters, the start counters decide. The block
// that the reader will get is read from the channel's record.
TEST_F(ManagerLink, ModemChannelWithTheFewestStartsAndItsModemBlock)
{
    // With 3, 1, 1 the lowest count is shared and the later port, COM6, is expected. With 2, 0, 0
    // the tie is between channels never started, and the earlier one, COM5, is expected. With 0, 5
    // COM6 is busy and COM4 wins.
    const struct
    {
        std::vector<int> starts;  // COM4, COM5, COM6; a missing one is busy
        QString expected;
    } cases[] = {{{3, 1, 1}, "COM6"}, {{2, 0, 0}, "COM5"}, {{0, 5}, "COM4"}};
    const QStringList ports{"COM4", "COM5", "COM6"};
    for (const auto &c : cases) {
        for (int i = 0; i < 3; ++i) {
            TConnectRecordIS &r = channel(ports[i]);
            // An index past the end of `starts` makes the port busy: {0, 5} has size 2, so index
            // 2, COM6, gets "1".
            r.mst_StatusSched = i < int(c.starts.size()) ? "0" : "1";
            r.dwo_CounterNumberOfStarts = i < int(c.starts.size()) ? c.starts[size_t(i)] : 0;
        }
        ASSERT_EQ(launch(block("ctModem", "87654321", "9600,N,8,1")), c.expected);
        // The record holds the reader's message while the channel is reserved, so it is read
        // before FreeChannel.
        const QString body = channel(c.expected).mcl_ConnectReader->MessQuorvel.MessBody;
        EXPECT_TRUE(body.contains("INITCOM=9600,N,8,1,BIN,IGP0,TO700\r\n")) << body.toStdString();
        if (c.expected == "COM6") {
            // No modem in the template for this port: the reader keeps its own modem defaults.
            EXPECT_FALSE(body.contains("[MODEM]"));
            EXPECT_TRUE(body.endsWith("COM=COM6\r\n"));
        } else {
            EXPECT_TRUE(body.contains("COM=" + c.expected + "\r\n[MODEM]\r\nType=Siemens MC35\r\n"));
            EXPECT_TRUE(body.contains("InitCmd=E0|+CBST=0|"));
        }
        // No reader reports an end here, so the reservation is released by hand. Otherwise it
        // would carry over into the next case.
        client.FreeChannel(c.expected);
    }
    EXPECT_EQ(launches(3).size(), 3);
}

TEST_F(ManagerLink, TcpIpChannelAndTheAnswersWithoutAChannel)
{
    // A network channel with status "6" is still granted to a request, as the launch below shows.
    channel("IPport:4001").mst_StatusSched = "6";
    ASSERT_EQ(launch(block("ctTCPIP", "55555555", "10.0.0.5")), "IPport:4001");
    // The address goes into INITCOM unchanged, without the suffix that serial channels get.
    EXPECT_TRUE(channel("IPport:4001").mcl_ConnectReader->MessQuorvel.MessBody.contains(
        "INITCOM=10.0.0.5\r\nPHONE=\r\nCOM=IPport:4001\r\n"));
    EXPECT_EQ(launches(1).front().value(3), "ctTCPIP");

    // In order: no modem channel runs at 2400; 1234567 is only a prefix of the device on COM3, and
    // the number must match in full; the one network channel is still held by the launch above; a
    // device number with letters is refused as incorrect; an unknown channel type gets no answer.
    const struct
    {
        QString body;
        int answer;  // 0: none at all
    } cases[] = {
        {block("ctModem", "87654321", "2400,N,8,1"), Quorvel_Ev_Scheduler_NotFreeChctModem},
        {block("ctNoModem", "1234567", "19200,N,8,1"), Quorvel_Ev_Scheduler_NotFreeChctNoModem},
        {block("ctTCPIP", "55555555", "10.0.0.5"), Quorvel_Ev_Scheduler_NotFreeChctTCPIP},
        {block("ctNoModem", "12AB5678", "19200,N,8,1"), Quorvel_Ev_Cl_Connect_Center_Read_Incorrect},
        {block("ctDialUp", "12345678", "19200,N,8,1"), 0},
    };
    for (const auto &c : cases) {
        scheduler.send(Quorvel_Ev_Scheduler_BeforeStartReading, routerAgent(), c.body);
        if (c.answer == 0) {
            EXPECT_TRUE(scheduler.codesAfterQuiet().isEmpty()) << scheduler.codes().join(",").toStdString();
            continue;
        }
        auto answer = scheduler.waitFor(c.answer);
        ASSERT_TRUE(answer) << c.answer;
        // The block comes back unchanged; the 5124 notice names the client that refused.
        EXPECT_EQ(answer->MessBody, c.answer == Quorvel_Ev_Cl_Connect_Center_Read_Incorrect
                                        ? client.rMessAbonentClMy.RMessAbonent
                                        : c.body);
    }
    // The one launch is the granted network request, so none of the five refused ones has added a
    // record.
    EXPECT_EQ(launches(1).size(), 1);
}

// Takes COM3 through three failures in turn, replacing LaunchReader each time so that no process
// runs. Each part needs the channel to be free again after the one before.
TEST_F(ManagerLink, AReaderThatFailsToStartOrToAnnounceItselfFreesItsChannel)
{
    // The program does not start: the scheduler hears 7102 and the channel stays free.
    client.LaunchReader = [](const QString &, const QStringList &, QString *error) {
        *error = "нет файла";
        return false;
    };
    scheduler.send(Quorvel_Ev_Scheduler_BeforeStartReading, routerAgent(), block("ctNoModem", "12345678", "19200,N,8,1"));
    auto failed = scheduler.waitFor(Quorveleader_NotStart);
    ASSERT_TRUE(failed);
    EXPECT_EQ(channel("COM3").mst_StatusSched, "0");
    EXPECT_TRUE(client.ReservedPorts().isEmpty());

    // Started, but it never connects: the channel is free after the start time-out.
    client.LaunchReader = [](const QString &, const QStringList &, QString *) { return true; };
    ASSERT_EQ(launch(block("ctNoModem", "12345678", "19200,N,8,1")), "COM3");
    // Stops 1000 ms short of the time-out, and the next advance of 2000 ms ends 1000 ms past it.
    // The real 200 ms between them give the client time to act too early, if it were going to.
    clock.advance(TCentralClient::kReaderStartTimeoutMs - 1000);
    QTest::qWait(200);
    EXPECT_EQ(client.ReservedPorts(), QStringList{"COM3"});
    clock.advance(2000);
    EXPECT_TRUE(QTest::qWaitFor([&] { return client.ReservedPorts().isEmpty(); }, 10000));
    EXPECT_EQ(channel("COM3").mst_StatusSched, "0");
    // The reader's data must go together with the reservation, not just the status.
    EXPECT_EQ(channel("COM3").mcl_ConnectReader, nullptr);

    // Started and announced, but its connection ends without an end message: 7204 naming the device to ask
    // again, channel free.
    QStringList args;
    // Keeps the arguments so that the test can connect under the reader name the client chose.
    client.LaunchReader = [&](const QString &, const QStringList &a, QString *) {
        args = a;
        return true;
    };
    ASSERT_EQ(launch(block("ctNoModem", "12345678", "19200,N,8,1")), "COM3");
    RouterPeer reader(args.value(2));
    ASSERT_TRUE(reader.connectTo(router.ServerPort()));
    reader.send(Quorveleader_Start, MakeAgentString(Quorvel_Connect_CenterCl, "", "127.0.0.1", args.value(1)),
                "ChannelType=ctNoModem\r\nCOM=0\r\nINITCOM=\r\n");
    ASSERT_TRUE(reader.waitFor(Quorvel_Ev_Scheduler_ApplyParam));
    clock.advance(2 * TCentralClient::kReaderStartTimeoutMs);  // announced: no time-out any more
    QTest::qWait(200);
    EXPECT_EQ(client.ReservedPorts(), QStringList{"COM3"});
    reader.socket.abort();
    // The notice carries the reader's agent string, then the device number from the launch block
    // and the port, on separate lines.
    EXPECT_EQ(scheduler.waitFor(Quorveleader_Stop_Incorrect)->MessBody.toStdString(),
              (reader.agent + "\r\nНомер прибора в топологии=12345678\r\nCOM=COM3").toStdString());
    EXPECT_TRUE(client.ReservedPorts().isEmpty());
    EXPECT_EQ(channel("COM3").mst_StatusSched, "0");
}

// Launch arguments the reader would refuse (here the router's port with a blank after it, as an agent string
// cut at "-" may leave it) start nothing: the scheduler hears 7102 at once and the channel is free again.
TEST_F(ManagerLink, LaunchArgumentsTheReaderWouldRefuseStartNothing)
{
    QStringList started;
    // Called in place of a real start, so an empty list shows that the arguments were refused
    // before the launcher was reached.
    client.LaunchReader = [&](const QString &, const QStringList &arguments, QString *) {
        started << arguments.join('|');
        return true;
    };
    const QString port = QString::number(router.ServerPort());
    // The port for the reader is taken from the receiver address of the request, which is why a
    // blank there ends up in the launch arguments.
    scheduler.send(Quorvel_Ev_Scheduler_BeforeStartReading, MakeAgentString(Quorvel_Connect_CenterSRV, "", "127.0.0.1", port + " "),
                   block("ctNoModem", "12345678", "19200,N,8,1"));
    const auto failed = scheduler.waitFor(Quorveleader_NotStart);
    ASSERT_TRUE(failed);
    // The blank at the end belongs to the quoted port, not to the message text.
    EXPECT_EQ(failed->MessBody, "неверный порт сервера " + port + " ");
    EXPECT_TRUE(started.isEmpty()) << started.join('\n').toStdString();
    EXPECT_TRUE(client.ReservedPorts().isEmpty());
    EXPECT_EQ(channel("COM3").mst_StatusSched, "0");
}

TEST_F(ManagerLink, FreeChannelAnswersOfTwoClients)
{
    // A client of another PC without free channels.
    TConnectManager branchManager{&log, true};
    TChannelVerifier branchVerifier{branchManager, &log, true};
    // The branch needs the server list to find its own row by address. It never runs a
    // verification pass, so its free list stays empty.
    branchVerifier.mcl_StrListConfigNet = verifier.mcl_StrListConfigNet;
    TCentralClient branch{branchVerifier, &log, true, clock};
    // Set before connecting, because the address is part of how the client presents itself. It
    // matches the BRANCH row, while the socket still runs over loopback.
    branch.LocalAddress = "10.0.0.7";
    branch.btConnectClick();
    ASSERT_TRUE(QTest::qWaitFor([&] { return router.ListBox1.stringList().size() == 3; }, 10000));
    // The flag follows the server row of the client's address: false for BRANCH, true for CENTRE.
    EXPECT_FALSE(branch.fbo_Cl_Center);
    EXPECT_TRUE(client.fbo_Cl_Center);
    scheduler.waitFor(Quorvel_Ev_Cl_Connect_Center_Connect);

    // The server PC's client hands out its lines in turn; the branch has none.
    scheduler.send(Quorvel_Ev_Scheduler_Ask_Free_Channel, routerAgent());
    // COM3 was already offered during the set-up, so the hand-out goes on with the second line.
    EXPECT_EQ(scheduler.waitFor(Quorvel_Ev_Cl_Connect_Center_VerifyConnectFree)->MessBody, "модемный|22|COM4|9600,N,8,1||");

    // With both lists empty the scheduler hears 5120 once both answered.
    verifier.FListFree.clear();
    scheduler.send(Quorvel_Ev_Scheduler_Ask_Next_Channel, routerAgent());
    EXPECT_TRUE(scheduler.waitFor(Quorvel_Ev_SRV_Connect_Center_NotFreeCh));

    // A reader of the branch PC ends: its client is told to re-check the port and frees it.
    auto record = std::make_unique<TConnectRecordIS>();
    // The record is built by hand, with a port name that the server PC also has. This lets the
    // test tell the two managers' COM3 apart.
    record->mst_COM = "COM3";
    record->mst_StatusSched = "1";
    branchManager.FListCOM_Result.push_back(std::move(record));
    // The reader's address is that of the branch, which decides whose client is told to re-check
    // the port.
    RouterPeer reader("Quorveleader_4242", "10.0.0.7");
    ASSERT_TRUE(reader.connectTo(router.ServerPort()));
    reader.send(Quorveleader_Start, MakeAgentString(Quorvel_Connect_CenterCl, "", "10.0.0.7", "46000"),
                "ChannelType=ctNoModem\r\nCOM=3\r\nINITCOM=19200,N,8,1\r\n");
    EXPECT_TRUE(scheduler.waitFor(Quorveleader_Start));
    reader.send(Quorveleader_Stop_Dev_Num_Err, scheduler.agent, "COM=COM3\r\nPHONE=");
    EXPECT_TRUE(scheduler.waitFor(Quorveleader_Stop_Dev_Num_Err));
    EXPECT_TRUE(QTest::qWaitFor([&] { return branchManager.FListCOM_Result.front()->mst_StatusSched == "0"; }, 10000));
    EXPECT_EQ(channel("COM3").mst_StatusSched, "0");  // the server PC's own port of that name is not touched

    // The branch says goodbye: the scheduler hears of it, and of the closed connection.
    branch.btDisConnectClick();
    EXPECT_EQ(scheduler.waitFor(Quorvel_Ev_Cl_Connect_Center_DisConnect)->MessBody, branch.rMessAbonentClMy.RMessAbonent);
    EXPECT_TRUE(scheduler.waitFor(Quorvel_Ev_Cl_Connect_Center_DisConnect));
    EXPECT_TRUE(QTest::qWaitFor([&] { return router.ListBox1.stringList().size() == 2; }, 10000));
    // The remaining entries keep the order in which they registered.
    EXPECT_EQ(router.ListBox1.stringList(), (QStringList{client.rMessAbonentClMy.RMessAbonent, scheduler.agent}));
}

// Works on the free list alone, with no router or connection.
TEST(FreeChannelList, HandOutCyclesSkipsHashLinesAndWrapsAfterShrinking)
{
    TempAppFolder program;
    TConnectManager manager;
    TChannelVerifier verifier{manager, nullptr, false};
    TCentralClient client{verifier, nullptr, false};
    verifier.FListFree = {"a|1|COM1|", "b|2|COM2|", "c|3|COM3|"};
    EXPECT_EQ(client.DecGetChannel(), "a|1|COM1|");
    EXPECT_EQ(client.DecGetChannel(), "b|2|COM2|");
    EXPECT_EQ(client.DecGetChannel(), "c|3|COM3|");
    EXPECT_EQ(client.DecGetChannel(), "a|1|COM1|");
    EXPECT_EQ(client.DecGetChannel(), "b|2|COM2|");
    // After five calls the next position is the third line. The list now has two, so the hand-out
    // starts again at the first.
    verifier.FListFree = {"a|1|COM1|", "b|2|COM2|"};  // a pass left fewer lines
    EXPECT_EQ(client.DecGetChannel(), "a|1|COM1|");
    verifier.FListFree = {"#|1|COM1|", "b|2|COM2|"};
    // Back to the first line, which now begins with "#". Such a line yields an empty answer and
    // leaves the counter at 0, so a repeated call meets it again and does not reach COM2.
    client.iRememberCounterGlobal = 0;
    EXPECT_EQ(client.DecGetChannel(), "");
    EXPECT_EQ(client.DecGetChannel(), "");
    EXPECT_EQ(client.iRememberCounterGlobal, 0);

    // Taking a channel out matches the port exactly.
    verifier.FListFree = {"a|1|COM12|", "b|2|COM1|"};
    // A search for "COM1" as part of the text would hit the COM12 line first. The matching line is
    // returned and removed, so the second call finds nothing and returns an empty string.
    EXPECT_EQ(client.SetChannelToBusyInListFree("COM1"), "b|2|COM1|");
    EXPECT_EQ(client.SetChannelToBusyInListFree("COM1"), "");
    EXPECT_EQ(verifier.FListFree, QStringList{"a|1|COM12|"});
}
