/*
 * These tests drive the message bus and the instance guard across real process boundaries. A child
 * process stands in for the other program: it takes its role from its arguments, and its printed
 * lines tell the test what it received or decided. Reading a line also synchronises the two sides,
 * so the child's window or guard is in place before the test acts on it. The nested-loop and
 * counting tests stay inside the test process.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLocalSocket>
#include <QPointer>
#include <QTimer>
#include <QProcess>
#include <QSignalSpy>

#include <csignal>
#include <memory>

#include "platform/InstanceGuard.h"
#include "platform/MessageBus.h"

using namespace quorvel::platform;

namespace {

// buspeer as a child process, read line by line.
class Peer
{
public:
    explicit Peer(const QStringList &args)
    {
        m_process.setProgram(QStringLiteral(QUORVEL_BIN_DIR "/buspeer"));
        m_process.setArguments(args);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start();
    }
    // Closing the child's input asks it to end by itself, and it is killed only if that takes over
    // 10 s. After kill() the process is already gone, so these calls change nothing.
    ~Peer()
    {
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(10000))
            m_process.kill();
        m_process.waitForFinished(10000);
    }

    // Blocks until a whole line is there. If the child exits or stays silent for 15 s, the result
    // is empty or a partial line, so a comparison fails instead of hanging.
    QString line()
    {
        while (!m_process.canReadLine() && m_process.waitForReadyRead(15000)) {
        }
        return QString::fromUtf8(m_process.readLine()).trimmed();
    }
    // Waits for the exit too, so that checks made afterwards see a dead process.
    void kill()
    {
        if (const qint64 pid = m_process.processId(); pid > 0)  // never kill(0, …): that is the process group
            ::kill(pid_t(pid), SIGKILL);
        m_process.waitForFinished(10000);
    }

private:
    QProcess m_process;
};

// "id 57" with the prefix "id " gives 57. A wrong prefix gives -1 and text that is no number gives
// 0, which is why callers require a value above 0.
qint32 idFrom(const QString &line, const QString &prefix)
{
    return line.startsWith(prefix) ? line.mid(prefix.size()).toInt() : -1;
}

}  // namespace

TEST(MessageBus, ACodeWithTwoIntegersReachesAWindowOfAnotherProgramByItsClass)
{
    Peer peer({"listen", "TQuorvel_DataAnForm", "Анализ"});
    const qint32 id = idFrom(peer.line(), "id ");
    ASSERT_GT(id, 0);
    ASSERT_TRUE(busWindowExists(id));
    EXPECT_TRUE(busWindowWithCaptionExists("Анализ"));

    EXPECT_EQ(postToBusClass("TQuorvel_DataAnForm", 1125, 7, -42), 1);
    EXPECT_EQ(peer.line(), "msg 1125 7 -42");
    // The second value does not fit in 32 bits, so it arrives intact only if the whole path
    // carries 64.
    EXPECT_TRUE(postToBusWindow(id, 1344, 0, 5000000000LL));
    EXPECT_EQ(peer.line(), "msg 1344 0 5000000000");
    // The two integers are left out here and arrive as zeros.
    EXPECT_EQ(postToBusCaption("Анализ", 1128), 1);
    EXPECT_EQ(peer.line(), "msg 1128 0 0");
    EXPECT_TRUE(raiseBusWindowByCaption("Анализ"));
    EXPECT_EQ(peer.line(), "raise");
}

TEST(MessageBus, AWindowOfThisProgramHearsAnotherProgramAndFollowsItsCaption)
{
    BusWindow window("TQuorvel_RDMForm", "Чтение");
    ASSERT_TRUE(window.isRegistered());
    QSignalSpy spy(&window, &BusWindow::messageReceived);
    window.setCaption("Чтение 2");
    EXPECT_FALSE(busWindowWithCaptionExists("Чтение"));
    EXPECT_TRUE(busWindowWithCaptionExists("Чтение 2"));

    Peer sender({"post", "TQuorvel_RDMForm", "1225", "3", "4"});
    EXPECT_EQ(sender.line(), "1");
    // wait() notices only signals emitted after it is called; the size check accepts a message
    // that came earlier.
    ASSERT_TRUE(spy.wait(15000) || spy.size() == 1);
    EXPECT_EQ(spy.at(0), (QList<QVariant>{1225, qint64(3), qint64(4)}));
}

// A handler that runs a nested event loop (a modal dialog) while the sender hangs up: the connection is
// deleted inside that loop, and the rest of the sender's messages still arrive, in order.
TEST(MessageBus, AHandlerWithANestedLoopSurvivesTheSenderHangingUp)
{
    BusWindow window("TQuorvel_RDMForm", "Чтение");
    ASSERT_TRUE(window.isRegistered());
    QLocalSocket sender;
    sender.connectToServer(busWindowSocketPath(window.id()));
    ASSERT_TRUE(sender.waitForConnected(5000));
    QList<int> codes;
    bool connectionDeleted = false;
    // Only code 1 enters the nested loop; codes 2 and 3 are just recorded.
    QObject::connect(&window, &BusWindow::messageReceived, [&](int code) {
        codes << code;
        if (code != 1)
            return;
        QPointer<QLocalSocket> connection = window.findChild<QLocalSocket *>();
        // A failed assertion here leaves only the lambda; connectionDeleted then stays false and
        // fails the test below.
        ASSERT_TRUE(connection);
        QEventLoop loop;
        QObject::connect(connection, &QObject::destroyed, &loop, &QEventLoop::quit);
        // Ends the loop if the connection is never deleted, so the test fails instead of hanging.
        QTimer::singleShot(15000, &loop, &QEventLoop::quit);
        sender.disconnectFromServer();
        loop.exec();
        connectionDeleted = connection.isNull();
    });
    // All three messages go out in one write, so the later two can already be waiting at the
    // receiver when the handler of the first hangs up the sender.
    sender.write("P 1 0 0\nP 2 0 0\nP 3 0 0\n");
    ASSERT_TRUE(sender.waitForBytesWritten(5000));
    QElapsedTimer waited;
    waited.start();
    while (codes.size() < 3 && waited.elapsed() < 15000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    EXPECT_TRUE(connectionDeleted);
    EXPECT_EQ(codes, (QList<int>{1, 2, 3}));
    QCoreApplication::processEvents();
}

TEST(MessageBus, APostToNoReceiverReturnsAtOnceAndTheEntriesOfAKilledProgramVanish)
{
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(postToBusClass("TNobody", 1125, 1, 2), 0);
    EXPECT_FALSE(postToBusWindow(123456, 1125));
    EXPECT_FALSE(raiseBusWindowByCaption("nobody"));
    // One limit covers all three calls, so none of them may sit out a long time-out.
    EXPECT_LT(clock.elapsed(), 2000);

    Peer peer({"listen", "TVictim", "victim"});
    const qint32 id = idFrom(peer.line(), "id ");
    ASSERT_GT(id, 0);
    ASSERT_TRUE(busWindowExists(id));
    // SIGKILL gives the child no chance to withdraw its window, so the lookups below must leave
    // out a dead program's entry themselves.
    peer.kill();
    EXPECT_FALSE(busWindowExists(id));
    EXPECT_FALSE(busWindowWithCaptionExists("victim"));
    EXPECT_EQ(postToBusClass("TVictim", 1125), 0);
    for (const BusWindowInfo &w : busWindows())
        EXPECT_NE(w.id, id);
}

TEST(InstanceGuard, ABeyondTheMaximumRaisesTheFirstAndAKilledInstanceNeverBlocks)
{
    const QString program = QStringLiteral("C:\\Quorvel\\Quorvel_UDB.exe");
    auto first = std::make_unique<Peer>(QStringList{"guard", program, "1"});
    const qint32 firstId = idFrom(first->line(), "first ");
    ASSERT_GT(firstId, 0);

    // The key ignores backslashes and letter case.
    Peer second({"guard", "c:quorvelQUORVEL_UDB.EXE", "1"});
    EXPECT_EQ(second.line(), "previous");
    EXPECT_EQ(first->line(), "raise");

    // The same program name under another folder makes another key, so this start is a first one
    // although the maximum is 1.
    Peer other({"guard", "/elsewhere/Quorvel_UDB", "1"});
    EXPECT_TRUE(other.line().startsWith("first "));

    first->kill();
    Peer third({"guard", program, "1"});
    EXPECT_TRUE(third.line().startsWith("first "));
}

// Guards count one by one even within a single process: with a maximum of 2, the third is refused.
// The second reports 11, the window id given by the first.
TEST(InstanceGuard, UpToTheMaximumEveryInstanceIsCounted)
{
    const QString program = QStringLiteral("/opt/quorvel/Quorvel_RDA");
    InstanceGuard a(program, 2, 11);
    InstanceGuard b(program, 2, 12);
    EXPECT_TRUE(a.counted());
    EXPECT_TRUE(b.counted());
    EXPECT_EQ(b.firstWindowId(), 11);
    InstanceGuard c(program, 2, 13);
    EXPECT_FALSE(c.counted());
}
