// The reader watchdog with real processes: the bus peer stands in for the automatic reader (a copy named
// Quorvel_RDA), answering the bus's liveness probe from its event loop.

#include "acquisition/manager/ReaderWatchdog.h"
#include "comm/TestClock.h"
#include "support/ProgramFolder.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <functional>

using namespace quorvel::acquisition;
using quorvel::testing::TestClock;

namespace {

class ReaderWatchdogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(bus.isValid());
        qputenv("QUORVEL_BUS_DIR", QFile::encodeName(bus.path()));
    }
    void TearDown() override
    {
        for (auto &p : peers) {
            // An ended peer has no id any more; kill(0, …) would reach the whole process group (under
            // ctest every test running beside this one).
            if (const qint64 pid = p->processId(); pid > 0)
                ::kill(pid_t(pid), SIGCONT);
            p->kill();
            p->waitForFinished(5000);
        }
        qunsetenv("QUORVEL_BUS_DIR");
    }

    // Starts the bus peer under the name, registered on the bus; its program path.
    QProcess *startPeer(const QString &name, QString *path)
    {
        *path = folder.filePath(name);
        if (!QFile::exists(*path)) {
            EXPECT_TRUE(QFile::copy(QStringLiteral(QUORVEL_BIN_DIR "/buspeer"), *path));
        }
        auto p = std::make_unique<QProcess>();
        p->setProgram(*path);
        p->setArguments({"listen", "TReaderForm", name});
        p->start();
        EXPECT_TRUE(p->waitForStarted(10000));
        EXPECT_TRUE(QTest::qWaitFor([&] { return p->canReadLine() || p->waitForReadyRead(100); }, 15000));
        EXPECT_TRUE(p->readLine().startsWith("id "));
        peers.push_back(std::move(p));
        return peers.back().get();
    }

    static bool alive(QProcess *p) { return p->state() == QProcess::Running; }

    QTemporaryDir bus;
    QTemporaryDir folder;
    std::vector<std::unique_ptr<QProcess>> peers;
};

TEST_F(ReaderWatchdogTest, AStoppedReaderIsEndedARunningOneAndAnotherProgramAreLeftAlone)
{
    // The test moves the clock; each probe still gets the watchdog's real-time minimum to be answered.
    TestClock clock(0);
    TReaderWatchdog watchdog(nullptr, false, clock);
    watchdog.ExitPeriodOverrideMs = 3600000;
    QSignalSpy killed(&watchdog, &TReaderWatchdog::ReaderKilled);
    const auto runClock = [&](const std::function<bool()> &until, int realMs) {
        return QTest::qWaitFor([&] {
            clock.advance(100);
            return until();
        }, realMs);
    };

    QString readerPath, otherPath;
    QProcess *hung = startPeer("Quorvel_RDA", &readerPath);
    QProcess *running = startPeer("Quorvel_RDA", &readerPath);
    QProcess *other = startPeer("buspeer", &otherPath);
    watchdog.Supervise(hung->processId(), readerPath, "Quorveleader_11");
    watchdog.Supervise(running->processId(), readerPath, "Quorveleader_12");
    watchdog.Supervise(other->processId(), otherPath, "Quorveleader_13");
    ::kill(pid_t(hung->processId()), SIGSTOP);
    ::kill(pid_t(other->processId()), SIGSTOP);

    ASSERT_TRUE(runClock([&] { return killed.size() >= 1; }, 60000));
    EXPECT_EQ(killed[0][0].toString(), "Quorveleader_11");
    EXPECT_TRUE(hung->waitForFinished(10000));
    // A while longer: the answering reader stays, the other program was never touched.
    runClock([] { return false; }, 3000);
    EXPECT_EQ(killed.size(), 1);
    EXPECT_TRUE(alive(running));
    EXPECT_TRUE(alive(other));
    EXPECT_TRUE(watchdog.IsSupervised(running->processId()));
    EXPECT_FALSE(watchdog.IsSupervised(other->processId()));
}

TEST_F(ReaderWatchdogTest, AReaderPastItsExitPeriodIsEnded)
{
    TestClock clock(0);
    TReaderWatchdog watchdog(nullptr, false, clock);
    watchdog.ExitPeriodOverrideMs = 15 * 60000;
    QSignalSpy killed(&watchdog, &TReaderWatchdog::ReaderKilled);
    QString path;
    QProcess *reader = startPeer("Quorvel_RDA", &path);
    watchdog.Supervise(reader->processId(), path, "Quorveleader_21");

    clock.advance(15 * 60000 + TReaderWatchdog::kExitMarginMs - 1000);
    watchdog.Check();
    EXPECT_TRUE(killed.isEmpty());
    clock.advance(1000);
    watchdog.Check();
    ASSERT_EQ(killed.size(), 1);
    EXPECT_TRUE(reader->waitForFinished(10000));
    EXPECT_EQ(watchdog.Count(), 0);
}

}  // namespace
