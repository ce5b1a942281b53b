/*
 * Checks the folder, file search, event loop and program launch helpers. The launch tests start
 * real processes, some of them this same test binary: the two DISABLED_ tests are bodies for such
 * children and are selected by name from the tests that follow them. A child reports back through
 * a file, a FIFO, a marker file or its exit code, and the parent compares that with what it passed
 * in.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QTemporaryDir>
#include <QTimer>

#include "IniTestSupport.h"
#include "common/FormUtils.h"
#include "platform/AppFolder.h"
#include "platform/ProcessLauncher.h"

#include <csignal>
#include <sys/stat.h>

using namespace quorvel::common;
using quorvel::testing::readBytes;
using quorvel::testing::writeBytes;

TEST(FormUtils, AppFolderIsTheProgramFolderUnlessOverridden)
{
    EXPECT_EQ(D_AppFolder(), QCoreApplication::applicationDirPath() + "/");
    {
        quorvel::platform::ScopedAppFolderOverride o("/tmp/x");
        // The override is given without a closing slash and comes back with one. It ends with the
        // scope, after which the program folder applies again.
        EXPECT_EQ(D_AppFolder(), "/tmp/x/");
    }
    EXPECT_EQ(D_AppFolder(), QCoreApplication::applicationDirPath() + "/");
}

TEST(FormUtils, FindFilesSearchesNestedFolders)
{
    QTemporaryDir dir;
    const QDir d(dir.path());
    for (const char *f : {"a.rdt", "b.RDT", "c.txt", "sub/d.rdt", "sub/deep/er/e.rdt", "z/f.rdt", ".hidden.rdt"}) {
        const QString path = d.filePath(f);
        QDir().mkpath(QFileInfo(path).path());
        writeBytes(path, "x");
    }
    QDir().mkpath(d.filePath("folder.rdt"));
    QStringList found;
    FindFiles(dir.path(), "*.rdt", faAnyFile & ~faHidden, found);
    // The mask ignores letter case, so b.RDT is found. The attribute filter drops .hidden.rdt, and
    // folder.rdt is missing because it is a folder, not a file.
    EXPECT_EQ(found, QStringList({d.filePath("a.rdt"), d.filePath("b.RDT"), d.filePath("sub/d.rdt"),
                                  d.filePath("sub/deep/er/e.rdt"), d.filePath("z/f.rdt")}));
    found.clear();
    FindFiles(dir.path(), "*.*", faAnyFile, found);
    // With hidden files admitted, the seven files written above are found; folder.rdt is still not
    // counted.
    EXPECT_EQ(found.size(), 7);
    found.clear();
    FindFiles("", "*.rdt", faAnyFile, found);
    FindFiles(dir.path(), "", faAnyFile, found);
    EXPECT_TRUE(found.isEmpty());
}

TEST(FormUtils, GetIPGivesAnIPv4Address)
{
    const QString ip = GetIP();
    // A machine without a network address may give an empty string, so only a non-empty result is
    // checked.
    if (!ip.isEmpty()) {
        EXPECT_EQ(QHostAddress(ip).protocol(), QAbstractSocket::IPv4Protocol) << qPrintable(ip);
    }
}

TEST(FormUtils, ProcessMessagesForKeepsTimersRunning)
{
    bool fired = false;
    QTimer::singleShot(10, [&] { fired = true; });
    QElapsedTimer t;
    t.start();
    ProcessMessagesFor(60);
    EXPECT_TRUE(fired);
    // The 5 ms below the requested 60 allow for timers that fire slightly early.
    EXPECT_GE(t.elapsed(), 55);
}

// Child: records its arguments, working folder and one environment variable, then ends with code 7.
TEST(LaunchChild, DISABLED_Record)
{
    const QStringList args = QCoreApplication::arguments();
    const QString out = qEnvironmentVariable("QUORVEL_LAUNCH_OUT");
    // Keeps just the arguments after "--", so the test framework's own switches stay out of the
    // record.
    writeBytes(out, (args.mid(args.indexOf("--") + 1).join('|') + "\n" + QDir::currentPath() + "\n"
                     + qEnvironmentVariable("QUORVEL_LAUNCH_SECRET"))
                        .toUtf8());
    // Leaves at once with a code of its own, so the parent can tell that this body ran and not
    // merely the test runner.
    std::exit(7);
}

TEST(FormUtils, ExecuteAndWaitRunsTheProgramWithArgumentsAndEnvironment)
{
    QTemporaryDir dir;
    const QString out = dir.filePath("out.txt");
    LaunchHooks hooks;
    hooks.environment = {{"QUORVEL_LAUNCH_OUT", out}, {"QUORVEL_LAUNCH_SECRET", "s3cret"}};
    QStringList raised;
    hooks.raiseWindow = [&](const QString &caption) { raised << caption; };
    // The last three arguments hold a backslash, blanks, shell characters and quotes. They must
    // arrive unchanged and unsplit, which would fail if a shell read the command line.
    const QStringList args = {"--gtest_filter=LaunchChild.DISABLED_Record", "--gtest_also_run_disabled_tests", "--",
                              "dbtype\\LocalFB", "a b; $(rm -rf x)", "'q'"};
    // True means that the program ran to its end; the child's exit code of 7 does not turn it into
    // a failure.
    ASSERT_TRUE(ExecuteAndWaitWithRepaint(QCoreApplication::applicationFilePath(), args, dir.path(), "Caption", hooks));
    const QStringList lines = QString::fromUtf8(readBytes(out)).split('\n');
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[0], "dbtype\\LocalFB|a b; $(rm -rf x)|'q'");
    // Canonical paths are compared because the temporary folder may be reached through a symbolic
    // link.
    EXPECT_EQ(QFileInfo(lines[1]).canonicalFilePath(), QFileInfo(dir.path()).canonicalFilePath());
    EXPECT_EQ(lines[2], "s3cret");

    quorvel::platform::LaunchRequest request{QCoreApplication::applicationFilePath(), args, dir.path(),
                                             hooks.environment};
    // Runs the child a second time through the lower-level call, which also gives the exit code.
    const auto result = quorvel::platform::runAndWait(request);
    EXPECT_TRUE(result.finished);
    EXPECT_EQ(result.exitCode, 7);
}

TEST(FormUtils, AProgramThatCannotStartIsReported)
{
    QString caption, text;
    LaunchHooks hooks;
    hooks.reportStartFailure = [&](const QString &c, const QString &t) {
        caption = c;
        text = t;
    };
    EXPECT_FALSE(ExecuteAndWaitWithRepaint("/no/such/program", {}, {}, {}, hooks));
    EXPECT_EQ(caption, "Запуск внешнего приложения");
    EXPECT_EQ(text, "Не удалось запустить /no/such/program");
    EXPECT_FALSE(RunExternalApp("/no/such/program", {}));
}

TEST(FormUtils, RunExternalAppDoesNotWait)
{
    // The child finishes only when the test lets it: a line through a FIFO.
    QTemporaryDir dir;
    const QString marker = dir.filePath("done");
    const QString gate = dir.filePath("gate");
    ASSERT_EQ(::mkfifo(QFile::encodeName(gate).constData(), 0600), 0);
    // After the -c script, sh takes the next arguments as $0 and $1, here the gate and the marker.
    // The read blocks until the gate is opened for writing, so the marker cannot exist yet at the
    // next check.
    ASSERT_TRUE(RunExternalApp("/bin/sh", {"-c", "read line < \"$0\"; touch \"$1\"", gate, marker}));
    EXPECT_FALSE(QFile::exists(marker));
    {
        QFile release(gate);
        ASSERT_TRUE(release.open(QIODevice::WriteOnly));  // waits for the child to open its end
        release.write("go\n");
    }
    QElapsedTimer wait;
    wait.start();
    while (!QFile::exists(marker) && wait.elapsed() < 20000)
        ProcessMessagesFor(20);
    EXPECT_TRUE(QFile::exists(marker));
}

// Child: a wait in progress gives up when the application quits; the started program keeps running.
TEST(LaunchChild, DISABLED_QuitDuringWait)
{
    // Both start values are the opposite of what is expected, so the checks fail if the lambda
    // never stores a result.
    qint64 pid = 0;
    bool finished = true;
    // The wait has to begin inside the running event loop. The quit comes 300 ms later, long
    // before the 30 second sleep could end by itself.
    QTimer::singleShot(0, [&] {
        QTimer::singleShot(300, [] { QCoreApplication::quit(); });
        const auto result = quorvel::platform::runAndWait({"/bin/sleep", {"30"}, {}, {}});
        pid = result.pid;
        finished = result.finished;
    });
    QCoreApplication::exec();
    ASSERT_GT(pid, 0);
    EXPECT_FALSE(finished);
    // Signal 0 delivers nothing and only tests whether the process exists.
    EXPECT_EQ(::kill(pid_t(pid), 0), 0);  // still running
    ::kill(pid_t(pid), SIGKILL);
}

TEST(FormUtils, WaitReturnsWhenTheApplicationQuits)
{
    // Quitting needs an application of its own, so the check runs in a child process; exit code 0
    // means its assertions passed.
    QProcess *child = quorvel::testing::startTestChild("LaunchChild.DISABLED_QuitDuringWait", {});
    ASSERT_TRUE(child->waitForFinished(60000));
    EXPECT_EQ(child->exitCode(), 0) << child->readAllStandardOutput().constData();
    delete child;
}
