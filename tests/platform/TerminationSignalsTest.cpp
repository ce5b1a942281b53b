#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>
#include <QTest>

#include <csignal>

#include "platform/ProcessLauncher.h"
#include "platform/TerminationSignals.h"

using namespace quorvel::platform;

namespace {

// grep finds the line of a signal mask with nothing blocked in its own /proc status.
const QStringList kUnblockedMask{QStringLiteral("-q"), QStringLiteral("-E"), QStringLiteral("^SigBlk:\\s+0+$"),
                                 QStringLiteral("/proc/self/status")};

}  // namespace

// Each stop signal reaches the program's stop on the event loop instead of the process's default action, and
// programs started meanwhile (the launcher, any QProcess) run with no signal blocked.
TEST(TerminationSignals, SignalsReachTheStopOnTheEventLoopAndChildrenStartUnblocked)
{
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(terminationSignalName(signal));
        TerminationSignals termination;
        QList<int> stops;
        termination.onSignal([&](int received) { stops << received; });

        const WaitResult launched = runAndWait({QStringLiteral("/bin/grep"), kUnblockedMask, {}, {}});
        ASSERT_TRUE(launched.finished) << launched.error.toStdString();
        EXPECT_EQ(launched.exitCode, 0) << "the launched program inherited blocked signals";
        QProcess plain;
        plain.start(QStringLiteral("/bin/grep"), kUnblockedMask);
        ASSERT_TRUE(plain.waitForFinished(30000));
        EXPECT_EQ(plain.exitCode(), 0) << "a QProcess child inherited blocked signals";

        ASSERT_EQ(::raise(signal), 0);  // to this thread, which holds the signals back
        EXPECT_TRUE(QTest::qWaitFor([&] { return !stops.isEmpty(); }, 30000));
        EXPECT_EQ(stops, QList<int>{signal});
        EXPECT_EQ(termination.received(), signal);
        unblockTerminationSignals();
    }
}
