// The communication manager's single-instance guard between processes of this test program.

#include "acquisition/manager/PrlSingletonRun.h"
#include "platform/MessageBus.h"
#include "ManagerTestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace quorvel::acquisition;
using quorvel::platform::BusWindow;

namespace {

const QString kName = QStringLiteral("XXX-test");

// A second start of the program in a child process: its output lines, read one at a time.
class Start
{
public:
    Start(const QString &test, const QStringList &environment)
        : m_child(quorvel::testsupport::startChild(test, environment)), m_process(*m_child)
    {
    }
    ~Start()
    {
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(20000))
            m_process.kill();
        m_process.waitForFinished(20000);
    }
    // The next line that starts with the prefix; the event loop keeps running meanwhile.
    QString line(const QString &prefix)
    {
        QString found;
        QTest::qWaitFor(
            [&] {
                while (m_process.canReadLine()) {
                    const QString l = QString::fromUtf8(m_process.readLine()).trimmed();
                    if (l.startsWith(prefix)) {
                        found = l;
                        return true;
                    }
                }
                return m_process.state() == QProcess::NotRunning && !m_process.canReadLine();
            },
            30000);
        return found;
    }
    void kill()
    {
        m_process.kill();
        m_process.waitForFinished(20000);
    }

private:
    std::unique_ptr<QProcess> m_child;
    QProcess &m_process;
};

}  // namespace

// Child: a start of the manager; hands over with the message of QUORVEL_TEST_MESSAGE or registers its own
// window and keeps it until its input closes.
TEST(ManagerStart, DISABLED_Run)
{
    TPrlSingletonRun guard(kName);
    if (guard.ActivatePrevInstance(qEnvironmentVariableIntValue("QUORVEL_TEST_MESSAGE"))) {
        std::printf("HANDED-OVER\n");
        std::fflush(stdout);
        return;
    }
    BusWindow window("TQuorvelMCSMainForm", "child");
    guard.RegisterInstance(window.id());
    std::printf("REGISTERED %d\n", int(guard.Registered()));
    std::fflush(stdout);
    QTest::qWait(60000);
}

TEST(SingleInstance, SecondStartHandsOverToTheFirst)
{
    BusWindow window("TQuorvelMCSMainForm", "first");
    ASSERT_TRUE(window.isRegistered());
    TPrlSingletonRun guard(kName);
    ASSERT_FALSE(guard.ActivatePrevInstance(0));
    guard.RegisterInstance(window.id());
    ASSERT_TRUE(guard.Registered());

    BusWindow other("TQuorvelMCSMainForm", "other");
    guard.RegisterInstance(other.id());  // registered already: the first window stays

    QSignalSpy raised(&window, &BusWindow::raiseRequested);
    QSignalSpy messages(&window, &BusWindow::messageReceived);
    {
        Start second("ManagerStart.DISABLED_Run", {});
        EXPECT_EQ(second.line("HANDED-OVER"), "HANDED-OVER");
        EXPECT_TRUE(QTest::qWaitFor([&] { return raised.count() == 1; }, 20000));
    }
    {
        Start second("ManagerStart.DISABLED_Run", {"QUORVEL_TEST_MESSAGE=1225"});
        EXPECT_EQ(second.line("HANDED-OVER"), "HANDED-OVER");
        ASSERT_TRUE(QTest::qWaitFor([&] { return messages.count() == 1; }, 20000));
        EXPECT_EQ(messages.first().at(0).toInt(), 1225);
    }
    EXPECT_EQ(raised.count(), 1);  // the message alone does not raise

    guard.UnregisterInstance();
    EXPECT_FALSE(guard.ActivatePrevInstance(0));
}

TEST(SingleInstance, KilledInstanceDoesNotBlockTheNextStart)
{
    Start first("ManagerStart.DISABLED_Run", {});
    ASSERT_EQ(first.line("REGISTERED"), "REGISTERED 1");
    TPrlSingletonRun guard(kName);
    BusWindow window("TQuorvelMCSMainForm", "next");
    {
        // While the first runs, this process is a second start.
        Start second("ManagerStart.DISABLED_Run", {});
        EXPECT_EQ(second.line("HANDED-OVER"), "HANDED-OVER");
    }
    first.kill();
    EXPECT_FALSE(guard.ActivatePrevInstance(0));
    guard.RegisterInstance(window.id());
    EXPECT_TRUE(guard.Registered());
}
