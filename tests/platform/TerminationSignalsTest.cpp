#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <csignal>
#include <functional>

#include "platform/AppFolder.h"
#include "platform/ProcessLauncher.h"
#include "platform/TerminationSignals.h"
#include "support/DesktopOpener.h"

using namespace quorvel::platform;

namespace {

// grep finds the line of a signal mask with nothing blocked in its own /proc status.
const QStringList kUnblockedMask{QStringLiteral("-q"), QStringLiteral("-E"), QStringLiteral("^SigBlk:\\s+0+$"),
                                 QStringLiteral("/proc/self/status")};

}  // namespace

// Each stop signal reaches the program's stop on the event loop instead of the process's default action, and
// programs started meanwhile (waited for or detached) run with no signal blocked.
TEST(TerminationSignals, SignalsReachTheStopOnTheEventLoopAndChildrenStartUnblocked)
{
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(terminationSignalName(signal));
        TerminationSignals termination;
        QList<int> stops;
        termination.onSignal([&](int received) { stops << received; });

        const WaitResult launched = runAndWait({QStringLiteral("/bin/grep"), kUnblockedMask, {}, {}});
        ASSERT_TRUE(launched.finished) << launched.error.toStdString();
        EXPECT_EQ(launched.exitCode, 0) << "the program waited for inherited blocked signals";
        // A detached program (sh, and the grep it starts) marks an unblocked mask with a file.
        QTemporaryDir dir;
        const QString mark = dir.filePath(QStringLiteral("unblocked"));
        ASSERT_TRUE(startProgram({QStringLiteral("/bin/sh"),
                                  {QStringLiteral("-c"),
                                   QStringLiteral("grep -qE '^SigBlk:[[:space:]]+0+$' /proc/self/status && touch '%1'").arg(mark)},
                                  {},
                                  {}}));
        EXPECT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(mark); }, 30000))
            << "the detached program inherited blocked signals";

        ASSERT_EQ(::raise(signal), 0);  // to this thread, which holds the signals back
        EXPECT_TRUE(QTest::qWaitFor([&] { return !stops.isEmpty(); }, 30000));
        EXPECT_EQ(stops, QList<int>{signal});
        EXPECT_EQ(termination.received(), signal);
        unblockTerminationSignals();
    }
}

// The desktop's opener (the first xdg-open on the path, here a script) starts with no signal blocked and gets
// the item alone: a file by its full name, in its folder; an address as it is, in the program folder.
TEST(TerminationSignals, TheDesktopOpenerStartsUnblockedWithTheItemAlone)
{
    TerminationSignals termination;
    quorvel::testsupport::DesktopOpener opener;
    QTemporaryDir dir;
    QDir().mkpath(dir.filePath(QStringLiteral("help")));
    const QString manual = dir.filePath(QStringLiteral("help/manual one.pdf"));

    const struct
    {
        std::function<bool()> open;
        QString seen;
    } cases[] = {
        {[&] { return openWithDesktop(manual); }, QStringLiteral("no|1|%1|%2").arg(dir.filePath(QStringLiteral("help")), manual)},
        {[&] { return openWithDesktop(QUrl::fromLocalFile(manual)); },
         QStringLiteral("no|1|%1|%2").arg(dir.filePath(QStringLiteral("help")), manual)},
        {[&] { return openWithDesktop(QUrl(QStringLiteral("http://www.example.com/a b"))); },
         QStringLiteral("no|1|%1|http://www.example.com/a%20b").arg(QDir(appFolder()).absolutePath())},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.seen.toStdString());
        opener.clear();
        ASSERT_TRUE(c.open());
        EXPECT_EQ(opener.calls(1).join(u'\n').toStdString(), c.seen.toStdString());
    }
    unblockTerminationSignals();
}
