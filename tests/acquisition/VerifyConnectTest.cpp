// Channel verification on pty ports mapped through Quorvel.ini, and the network check of the servers.

#include "acquisition/manager/Topology.h"
#include "acquisition/manager/VerifyConnect.h"
#include "acquisition/protocol/MessCodes.h"
#include "common/QuorvelIni.h"
#include "platform/IcmpEcho.h"
#include "pty/PtyPair.h"
#include "ManagerTestSupport.h"
#include "support/ProgramFolder.h"

#include <gtest/gtest.h>

#include <QDirIterator>
#include <QTest>

using namespace quorvel::acquisition;
using quorvel::common::Quorvel_INIWrite;
using quorvel::testsupport::TempAppFolder;
using quorvel::testsupport::logText;

namespace {

// Fixture with one working port: COM1 is mapped to the slave side of a pty, and the template holds
// one channel, 21, on port 1. A pass over it can find exactly one free channel.
class Verification : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(pty.open());
        // The mapping is written before the port list of the manager is built on the next line.
        Quorvel_INIWrite("ComPorts", "COM1", pty.slavePath());
        TConnectManager::CreateListCOM_Result(256, manager.FListCOM_Result);
        verifier.mcl_StrListTemplateConnect = {kChannelTemplateFields, kChannelTemplateCaptions,
                                               "21|1|K1|безмодемный|EK270 №2||3|Оп|19200,N,8,1|PC|10.0.0.12|46000|"};
    }

    // The order of the members matters: the verifier takes the manager, and both take the address
    // of the log, so these are declared first and destroyed last.
    TempAppFolder program;
    quorvel::tools::PtyPair pty;
    TStructuredLog log;
    TConnectManager manager{&log, true};
    TChannelVerifier verifier{manager, &log, true};
};

}  // namespace

TEST_F(Verification, RequestsDuringAPassAreAbsorbedByIt)
{
    // Notes the thread on which RefreshGrid runs; it is compared with the main thread below.
    QThread *mergeThread = nullptr;
    int refreshes = 0;
    verifier.RefreshGrid = [&] {
        mergeThread = QThread::currentThread();
        ++refreshes;
    };
    int startups = 0;
    T_VerifyConnect_Thread_Class thread(verifier, &log);
    thread.StartupDone = [&] { ++startups; };
    thread.start();

    verifier.PortListMutex.lock();  // keeps the pass in its scan
    // The pass asked for with true is the one that StartupDone is expected to follow. The second
    // pass, asked for without it, leaves the count at 1.
    thread.RequestVerifyConnect(true);
    // qWaitFor runs the event loop while it waits, which lets the worker hand work to the main
    // thread. Waiting for ScanConnect() makes sure that the next two requests arrive during the
    // pass, not before it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return thread.ScanConnect(); }, 20000));
    thread.RequestVerifyConnect();
    thread.RequestVerifyConnect();
    verifier.PortListMutex.unlock();
    ASSERT_TRUE(QTest::qWaitFor([&] { return thread.PassCount() == 1 && !thread.ScanConnect() && startups == 1; }, 20000));
    // Gives a wrongly queued second pass time to start; without this wait the count of 1 would
    // prove little.
    QTest::qWait(500);
    EXPECT_EQ(thread.PassCount(), 1);
    EXPECT_EQ(refreshes, 1);
    EXPECT_EQ(mergeThread, QThread::currentThread());  // merges and grid on the main thread
    // Built from the template row: type, channel ID, port, line parameters and operator ID. The
    // row "21|1|K1|безмодемный|..." with operator 3 gives this entry.
    EXPECT_EQ(verifier.FListFree, QStringList{"безмодемный|21|COM1|19200,N,8,1|3|"});

    // A one-port re-check waits for the next pass and runs within it.
    thread.RequestVerifyOneConnection("COM1");
    // The request alone must start nothing, so the log is read after a pause and must not name the
    // port yet.
    QTest::qWait(300);
    EXPECT_FALSE(logText(program).contains("Сканирование порта системы: COM1"));
    thread.RequestVerifyConnect();
    ASSERT_TRUE(QTest::qWaitFor([&] { return thread.PassCount() == 2 && !thread.ScanConnect(); }, 20000));
    EXPECT_TRUE(logText(program).contains("Сканирование порта системы: COM1 и определение статуса... "));
    EXPECT_EQ(startups, 1);
}

TEST_F(Verification, AFailedPassIsLoggedAndTheThreadGoesOn)
{
    int refreshes = 0;
    verifier.RefreshGrid = [&] {
        // Throws on the first refresh only, so the second pass can show that the thread is still
        // working.
        if (++refreshes == 1)
            throw std::runtime_error("grid gone");
    };
    T_VerifyConnect_Thread_Class thread(verifier, &log);
    thread.start();
    for (int pass = 1; pass <= 2; ++pass) {
        thread.RequestVerifyConnect();
        // The failed pass counts as well: PassCount() has to reach 1 and ScanConnect() has to go
        // back to false even though the refresh threw.
        ASSERT_TRUE(QTest::qWaitFor([&] { return thread.PassCount() == pass && !thread.ScanConnect(); }, 20000));
    }
    EXPECT_EQ(refreshes, 2);
    EXPECT_TRUE(logText(program).contains("Ошибка VerifyConnect_Thread.Execute: grid gone"));
}

TEST_F(Verification, ManualVerificationAnswersTheScheduler)
{
    const QString me = MakeAgentString("Quorvel_Connect_CenterCl", "1", "10.0.0.12", "46000");
    const QString scheduler = MakeAgentString("Quorvel_Scheduler", "2", "10.0.0.12", "46000");
    TMessQuorvel mess;
    QStringList sent;
    const auto send = [&](const QString &frame) { sent << frame; };

    // The first argument tells whether the client is active. If it is not, the call returns false,
    // sends no frame and only leaves a line in the log.
    EXPECT_FALSE(verifier.VerifyConnectAndSend(false, mess, me, scheduler, send));
    EXPECT_TRUE(sent.isEmpty());
    EXPECT_TRUE(logText(program).contains("Проверка каналов не возможна. Клиент не активен."));

    ASSERT_TRUE(verifier.VerifyConnectAndSend(true, mess, me, scheduler, send));
    // Takes the only port between the two calls. The first answer therefore lists channel 21 under
    // code 5113; the second has nothing free and goes out as 5118 with an empty body.
    manager.ReservePortForReader("COM1");
    ASSERT_TRUE(verifier.VerifyConnectAndSend(true, mess, me, scheduler, send));
    ASSERT_EQ(sent.size(), 2);

    const struct
    {
        const char *code;
        const char *body;
    } expected[] = {{"5113", "безмодемный|21|COM1|19200,N,8,1|3|"}, {"5118", ""}};
    for (int i = 0; i < 2; ++i) {
        TMessQuorvel got;
        // Parses the sent frame back into a message, so the check covers the framing as well as
        // the fields.
        got.SetMessQuorvelComplete(sent[i]);
        EXPECT_EQ(got.MessCode, expected[i].code);
        EXPECT_EQ(got.MessBody, expected[i].body);
        // The note has to be the decoder's text for the same code.
        EXPECT_EQ(got.MessNote, EvDecoder(QString(expected[i].code).toInt()));
        EXPECT_EQ(got.MessSender, me) << sent[i].toStdString();
        EXPECT_EQ(got.MessReceiver, scheduler);
    }
}

// Three rows lead to three states in the OnLine field: 0 for the server that answers, 2 for the
// empty name and 3 for the name that cannot be resolved. The .invalid domain is reserved, so no
// resolver should know it.
TEST_F(Verification, NetworkCheckWritesTheStatesOfTheServers)
{
    // Pinged by name: an answering one, one without a name, one that does not resolve.
    verifier.mcl_StrListConfigNet = {kServerListFields, kServerListCaptions,
                                     "1|localhost|127.0.0.1|46000|Quorvel_Connect_CenterSRV|-1|",
                                     "2||10.0.0.2|46000|Quorvel_Connect_CenterCl|-1|",
                                     "3|no-such-host.invalid|10.0.0.3|46000|Quorvel_Connect_CenterCl|-1|"};
    // Collects the addresses passed to the callback; only the servers in states 2 and 3 may
    // appear, in the order of the rows.
    QStringList closed;
    const QString result = verifier.VerifyNetSistem([&](const QString &address) { closed << address; });
    EXPECT_EQ(verifier.mcl_StrListConfigNet.mid(2),
              (QStringList{"1|localhost|127.0.0.1|46000|Quorvel_Connect_CenterSRV|0|",
                           "2||10.0.0.2|46000|Quorvel_Connect_CenterCl|2|",
                           "3|no-such-host.invalid|10.0.0.3|46000|Quorvel_Connect_CenterCl|3|"}));
    // The answering server gets no line in the report. SkipEmptyParts drops the empty piece that a
    // closing line break would leave.
    const QStringList lines = result.split("\r\n", Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2);
    // With an empty name the error stays 0, while the failed name lookup below gives a negative
    // one.
    EXPECT_TRUE(lines[0].startsWith("NAME:-IP:10.0.0.2-St:2-WinErr:0-WinErrDesc:")) << lines[0].toStdString();
    EXPECT_TRUE(lines[1].startsWith("NAME:no-such-host.invalid-IP:10.0.0.3-St:3-WinErr:-")) << lines[1].toStdString();
    EXPECT_EQ(closed, (QStringList{"10.0.0.2", "10.0.0.3"}));
    EXPECT_TRUE(logText(program).contains("Проверка сети системы. NAME: no-such-host.invalid-IP: 10.0.0.3-St: 3"));
}

TEST_F(Verification, SilentServerIsNotInTheNet)
{
    // No echo may leave this machine for a real silent host, so the echo's time-out comes from the ping
    // hook (the echo itself is exercised on loopback by the ping tests).
    verifier.PingFn = [](const QString &, const QString &, int &status) {
        status = quorvel::platform::kIcmpRequestTimedOut;
        return QStringLiteral("1");
    };
    verifier.mcl_StrListConfigNet = {kServerListFields, kServerListCaptions,
                                     "1|pc-silent|192.0.2.1|46000|Quorvel_Connect_CenterCl|-1|"};
    const QString result = verifier.VerifyNet();
    EXPECT_EQ(verifier.mcl_StrListConfigNet[2], "1|pc-silent|192.0.2.1|46000|Quorvel_Connect_CenterCl|1|");
    EXPECT_TRUE(result.startsWith("NAME:pc-silent-IP:192.0.2.1-St:1-WinErr:11010-WinErrDesc:"))
        << result.toStdString();
    EXPECT_EQ(PCStatDecoder("1"), "ПК не обнаружен");
}
