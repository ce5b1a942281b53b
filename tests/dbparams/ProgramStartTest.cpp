/*
 * Runs the built programs as real processes to check that a second start exits by itself while the
 * first keeps running. Each program is copied into its own temporary folder, and its window on the
 * message bus is the sign that it has started. The second process may be launched only after that
 * sign, or the two would race.
 */
#include <gtest/gtest.h>

#include <QProcess>
#include <QTest>

#include "common/DbConnectTestSupport.h"
#include "platform/MessageBus.h"

using namespace quorvel;
using namespace quorvel::testing;

namespace {

std::unique_ptr<QProcess> startProgram(const QString &program)
{
    auto p = std::make_unique<QProcess>();
    // setProcessEnvironment replaces the whole environment, so the variables are added to a copy
    // of the current one.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
#ifdef QUORVEL_LSAN_OPTIONS
    env.insert("ASAN_OPTIONS", QUORVEL_ASAN_OPTIONS);
    env.insert("LSAN_OPTIONS", QUORVEL_LSAN_OPTIONS);
#endif
    p->setProcessEnvironment(env);
    // With the channels merged, readAll() in the failure messages includes the error output.
    p->setProcessChannelMode(QProcess::MergedChannels);
    p->start(program, {});
    return p;
}

}  // namespace

// Each program runs once: a second start brings the first window forward and ends with code 0.
TEST(ProgramStartTest, SecondStartEndsAndTheFirstStays)
{
    const struct
    {
        const char *program;
        const char *windowClass;
    } cases[] = {{"Quorvel_PAR", "TForm1"}, {"Quorvel_DTT", "TQuorvelPrcMainForm"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.program);
        ProgramFolder folder;  // Quorvel.ini naming a local database, stubs for the programs it may start
        const QString program = folder.app.dir.filePath(c.program);
        // QFile::copy does not overwrite, so a stub of the same name has to go first.
        QFile::remove(program);
        ASSERT_TRUE(QFile::copy(QStringLiteral(QUORVEL_BIN_DIR "/") + c.program, program));
        for (const char *key : {"TmpDir", "ArcDir"})
            common::Quorvel_INIWrite("Directories", key, folder.app.dir.filePath(key));

        auto first = startProgram(program);
        auto registered = [&] {
            // The process id is compared too, since another process may own a window of the same
            // class.
            for (const platform::BusWindowInfo &w : platform::busWindows())
                if (w.className == c.windowClass && w.pid == first->processId())
                    return true;
            return false;
        };
        ASSERT_TRUE(QTest::qWaitFor(registered, 60000)) << first->readAll().toStdString();
        auto second = startProgram(program);
        ASSERT_TRUE(second->waitForFinished(60000));
        EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(second->exitCode(), 0) << second->readAll().toStdString();
        EXPECT_EQ(first->state(), QProcess::Running);
        first->terminate();
        if (!first->waitForFinished(20000)) {
            first->kill();
            first->waitForFinished();
        }
    }
}
