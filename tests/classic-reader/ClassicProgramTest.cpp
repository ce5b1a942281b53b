// The real Quorvel_RDS in its automatic mode, reading the LIS-200 simulator on a pty through two parameter
// files, stopped by a service manager or a terminal in the middle of the first read-out.

#include "ClassicRig.h"

#include "platform/TerminationSignals.h"
#include "support/ProcessMemory.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QProcess>
#include <QStringDecoder>
#include <QTest>

#include <csignal>
#include <sys/prctl.h>

using namespace quorvel;
using namespace quorvel::testing;

namespace {

// Every log line the program wrote below the folder, in whichever encoding.
QString logsBelow(const QString &folder)
{
    QString all;
    QDirIterator it(folder, {QStringLiteral("*.log"), QStringLiteral("*.txt")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QByteArray bytes = testsupport::readBytes(it.next());
        all += bytes.contains('\0') ? QString(QStringDecoder(QStringDecoder::Utf16LE).decode(bytes))
                                     : QString::fromUtf8(bytes) + QStringDecoder("windows-1251").decode(bytes);
    }
    return all;
}

}  // namespace

// SIGTERM, SIGINT and SIGHUP during the read-out of the first parameter file, also while the device answers
// 2.5 s late: the read-out stops, no unfinished "~" file stays in the archive folder, the second file is not
// read and the program ends with exit code 0 within 10 s, its memory flat.
TEST(ClassicProgram, TerminationSignalsEndTheAutomaticModeCleanly)
{
    const struct {
        int signal;
        bool late;
    } cases[] = {{SIGTERM, false}, {SIGINT, false}, {SIGHUP, false}, {SIGTERM, true}, {SIGINT, true}};
    for (const auto &[signal, late] : cases) {
        SCOPED_TRACE(std::string(platform::terminationSignalName(signal)) + (late ? " late" : ""));
        ClassicRig rig(classicDevice());
        rig.rds("CONNECT", "REPDIALNUM", "1");
        rig.sim.setReplyDelay(150);  // a read-out of some seconds
        rig.usePty();
        const QString folder = rig.dir.path();
        const QString tasks = folder + QStringLiteral("/INI/");
        QDir().mkpath(tasks);
        for (const char *name : {"a.ini", "b.ini"})
            ASSERT_TRUE(QFile::copy(folder + QStringLiteral("/QuorvelRDS.ini"), tasks + QLatin1String(name)));
        const QString program = folder + QStringLiteral("/Quorvel_RDS");
        ASSERT_TRUE(QFile::copy(QStringLiteral(QUORVEL_BIN_DIR "/Quorvel_RDS"), program));

        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("QUORVEL_BUS_DIR"), folder + QStringLiteral("/bus"));
        env.insert(QStringLiteral("HOME"), folder + QStringLiteral("/home"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), folder + QStringLiteral("/home/.local/share"));
#ifdef QUORVEL_LSAN_OPTIONS
        env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral(QUORVEL_ASAN_OPTIONS));
        env.insert(QStringLiteral("LSAN_OPTIONS"), QStringLiteral(QUORVEL_LSAN_OPTIONS));
#endif
        process.setProcessEnvironment(env);
        process.setWorkingDirectory(folder);
        process.setProcessChannelMode(QProcess::ForwardedChannels);
        process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
        process.start(program, {QStringLiteral("a"), QStringLiteral("b")});
        ASSERT_TRUE(process.waitForStarted(30000));
        ASSERT_GT(process.processId(), 0);  // kill(0, …) would reach the whole process group

        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return process.state() != QProcess::Running ||
                       logsBelow(folder).contains(QStringLiteral("Архив 3: Старт считывания"));
            },
            120000))
            << logsBelow(folder).toStdString();
        ASSERT_EQ(process.state(), QProcess::Running) << logsBelow(folder).toStdString();
        if (late) {  // the signal comes while the program waits on an answer
            rig.sim.setReplyDelay(2500);
            QTest::qWait(1000);
        }
        const qint64 pid = process.processId();
        const qint64 before = testsupport::residentKb(pid);
        qint64 peak = before;
        ::kill(pid_t(pid), signal);
        QElapsedTimer stopping;
        stopping.start();
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                peak = qMax(peak, testsupport::residentKb(pid));
                return process.state() == QProcess::NotRunning;
            },
            10000))
            << "still running 10 s after the signal";
        std::printf("RDS stop%s: ended after %lld ms, resident memory %lld KiB before the signal, peak %lld KiB\n",
                    late ? " while late" : "", qint64(stopping.elapsed()), before, peak);
        EXPECT_LT(peak - before, 64 * 1024);
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.exitCode(), 0);

        const QString logs = logsBelow(folder);
        EXPECT_TRUE(logs.contains(QStringLiteral("Файл параметра - ") + tasks + QStringLiteral("a.ini")));
        EXPECT_FALSE(logs.contains(QStringLiteral("Файл параметра - ") + tasks + QStringLiteral("b.ini")))
            << logs.toStdString();
        // The archive in hand is written whole or not at all: no "~" file stays, and a file written holds its
        // archive's lines.
        EXPECT_TRUE(rig.files("*.~*").isEmpty()) << rig.files("*").join(u' ').toStdString();
        if (logs.contains(QStringLiteral("Архив 3 записывается в файл")))
            EXPECT_TRUE(logs.contains(QStringLiteral("переименован в "))) << logs.toStdString();
    }
}
