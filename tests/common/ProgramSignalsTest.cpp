// The window programs of the suite stopped as a service manager or a terminal stops them: each, installed
// with the shipped settings beside a local database and shown offscreen, gets SIGTERM, SIGINT and SIGHUP in
// turn once its window is up (or its database open, or its window shown) and ends with exit code 0 within
// 10 s; the next start comes up again, so no instance guard or attachment of the stopped one stands in its way.

#include <gtest/gtest.h>

#include "platform/TerminationSignals.h"
#include "support/GuiDriver.h"
#include "support/InstalledProgram.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTest>

#include <csignal>
#include <sys/prctl.h>

using namespace quorvel;

namespace {

constexpr int kStopMs = 10000;

// When the program counts as up: its window on the bus, its database file open, or its main window (named
// by `shown`) shown.
enum class Up { BusWindow, DatabaseOpen, Shown };

struct WindowProgram
{
    const char *program;
    QStringList arguments;
    Up up;
    const char *shown = nullptr;
};

void PrintTo(const WindowProgram &p, std::ostream *os)
{
    *os << p.program;
}

const WindowProgram kPrograms[] = {
    {"Quorvel", {}, Up::BusWindow},
    {"Quorvel_RDM", {}, Up::BusWindow},
    {"Quorvel_DTT", {QStringLiteral("dbtype\\LocalFB")}, Up::BusWindow},
    {"Quorvel_REP", {QStringLiteral("dbtype\\LocalFB")}, Up::DatabaseOpen},
    {"Quorvel_TPL", {}, Up::BusWindow},  // its password prompt is up
    {"Quorvel_TRF", {QStringLiteral("action\\Export")}, Up::BusWindow},
    {"Quorvel_UDB", {}, Up::BusWindow},
    {"Quorvel_PAR", {}, Up::BusWindow},
    {"Quorvel_RDS", {}, Up::Shown, "frmMain"},  // the window mode: on no bus, no database
};

std::string nameOf(const ::testing::TestParamInfo<WindowProgram> &info)
{
    return info.param.program;
}

class WindowProgramSignals : public ::testing::TestWithParam<WindowProgram>
{
protected:
    // Whether the process holds the installation's database file open. The monitoring tables are no sign of
    // that: the engine of another process may read a fresh copy of their shared memory.
    bool opensDatabase(qint64 pid)
    {
        const QString database = QFileInfo(installed.dir.filePath(QStringLiteral("DB/Quorvel.fdb"))).canonicalFilePath();
        QDirIterator fds(QStringLiteral("/proc/%1/fd").arg(pid), QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
        while (fds.hasNext())
            if (QFileInfo(fds.next()).symLinkTarget() == database)
                return true;
        return false;
    }
    bool isUp(const QProcess &process)
    {
        switch (GetParam().up) {
        case Up::BusWindow:
            return installed.busWindowOf(process.processId());
        case Up::DatabaseOpen:
            return opensDatabase(process.processId());
        case Up::Shown:
            return !testsupport::stepsBegun(stepsLog()).isEmpty();
        }
        return false;
    }
    QString stepsLog() const { return installed.dir.filePath(QStringLiteral("steps.log")); }

    testsupport::InstalledProgram installed;
};

}  // namespace

TEST_P(WindowProgramSignals, EndWithCodeZeroWithinTenSeconds)
{
    const WindowProgram &p = GetParam();
    installed.install(p.program);
    if (HasFatalFailure())
        return;
    QProcessEnvironment env = installed.environment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));

    for (const int signal : {SIGTERM, SIGINT, SIGHUP, 0}) {
        SCOPED_TRACE(signal != 0 ? platform::terminationSignalName(signal) : "the start after the last");
        if (p.shown) {
            QFile::remove(stepsLog());
            testsupport::driveProgram(env, {QStringLiteral("shown ") + QLatin1String(p.shown)}, stepsLog());
        }
        QProcess process;
        process.setProcessEnvironment(env);
        process.setWorkingDirectory(installed.bin());
        process.setProcessChannelMode(QProcess::ForwardedChannels);
        // A test process that dies takes its program with it.
        process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
        process.start(installed.program, p.arguments);
        ASSERT_TRUE(process.waitForStarted(30000));
        ASSERT_GT(process.processId(), 0);  // kill(0, …) would reach the whole process group
        const bool up = QTest::qWaitFor([&] { return process.state() != QProcess::Running || isUp(process); },
                                        testsupport::kProgramStartMs);
        ASSERT_TRUE(up && process.state() == QProcess::Running)
            << "not up; exit code " << process.exitCode();

        ::kill(pid_t(process.processId()), signal != 0 ? signal : SIGKILL);
        QElapsedTimer stopping;
        stopping.start();
        ASSERT_TRUE(process.waitForFinished(signal != 0 ? kStopMs : 30000)) << "still running after the signal";
        if (signal == 0)
            break;
        EXPECT_LT(stopping.elapsed(), kStopMs);
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.exitCode(), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Programs, WindowProgramSignals, ::testing::ValuesIn(kPrograms), nameOf);
