// The analysis program and the manual processing started on a real X server with a window manager while another
// connection holds a new service-folder row of their fresh database for 40 s (a program making the folders):
// within 5 s each says what it waits on in a window that is painted, at the lock time-out (30 s) a box names the
// cause, and after it the program ends with its failure code. The screen at 5 s and at the box is kept in the
// build folder's screenshots/ folder.

#include <gtest/gtest.h>

#include "common/IniFile.h"
#include "support/HeldServiceFolder.h"
#include "support/InstalledProgram.h"
#include "support/Screenshots.h"
#include "support/XWindows.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QSet>
#include <QTest>

#include <csignal>

using namespace quorvel;

namespace {

struct HeldStart
{
    const char *program;
    QStringList arguments;
    QStringList waitSteps;  // guidriver steps done once the wait is told in the window
    int exitCode;           // after the box
};

void PrintTo(const HeldStart &p, std::ostream *os)
{
    *os << p.program;
}

const HeldStart kPrograms[] = {
    {"Quorvel", {}, {QStringLiteral("shows SplashLabel Ожидание: служебные папки")}, 1},
    {"Quorvel_DTT", {QStringLiteral("dbtype\\LocalFB")}, {QStringLiteral("shows LogRichEdit Ожидание: служебные папки")}, 2},
};

std::string nameOf(const ::testing::TestParamInfo<HeldStart> &info)
{
    return info.param.program;
}

QString shotOf(const HeldStart &p, const char *moment)
{
    return QStringLiteral("held-folders-") + QLatin1String(p.program) + u'-' + QLatin1String(moment) +
           QStringLiteral(".png");
}

constexpr int kLockTimeoutS = 30;
constexpr auto kHold = std::chrono::seconds(40);

// Whether the program's windows in the screen image hold a drawing: more than a few colours (a window never
// painted is one colour).
bool painted(const QImage &screen, qint64 pid)
{
    for (const testsupport::XWindow &w : testsupport::xWindowsOf(pid)) {
        if (!w.viewable)
            continue;
        const QImage part = screen.copy(w.geometry);
        QSet<QRgb> colours;
        for (int y = 0; y < part.height(); y += 3)
            for (int x = 0; x < part.width(); x += 3)
                colours.insert(part.pixel(x, y));
        if (colours.size() > 8)
            return true;
    }
    return false;
}

// The program installed on a fresh database (its customer numbered as the suite numbers them, no service folders
// yet), with the lock time-out of the test.
void installOnAFreshDatabase(testsupport::InstalledProgram &installed, const char *program)
{
    installed.install(program);
    if (::testing::Test::HasFatalFailure())
        return;
    common::FirebirdDatabase db;
    ASSERT_TRUE(installed.openDatabase(db));
    common::ExecIBQueryInTransaction(db, QStringLiteral("ALTER SEQUENCE GEN_CUST_CUSTNUM RESTART WITH 1000"));
    common::ExecIBQueryInTransaction(db, QStringLiteral("DELETE FROM CUST WHERE KIND IN ('unsorted', 'imported', 'processed')"));
    common::WriteIni(installed.bin() + QStringLiteral("/Quorvel.ini"), QStringLiteral("DatabaseConnection"),
                     QStringLiteral("LockTimeout"), QString::number(kLockTimeoutS));
}

// Run by HeldFoldersStart.ScreenshotsUnderOpenbox on the X server.
class HeldFoldersOnX : public ::testing::TestWithParam<HeldStart>
{};

class HeldFoldersStart : public ::testing::TestWithParam<HeldStart>
{};

}  // namespace

TEST_P(HeldFoldersStart, ScreenshotsUnderOpenbox)
{
    testsupport::expectShotsUnderXvfb(QStringLiteral("DISABLED_Programs/HeldFoldersOnX.Start/") +
                                          QLatin1String(GetParam().program),
                                      {shotOf(GetParam(), "5s"), shotOf(GetParam(), "30s")},
                                      QStringLiteral("1366x768x24"), testsupport::WindowManager::Openbox);
}

TEST_P(HeldFoldersOnX, Start)
{
    const QString shots = qEnvironmentVariable("QUORVEL_SCREENSHOTS");
    ASSERT_FALSE(shots.isEmpty());
    ASSERT_TRUE(qGuiApp->nativeInterface<QNativeInterface::QX11Application>()) << "needs the xcb platform";
    const HeldStart &p = GetParam();

    testsupport::InstalledProgram installed;
    installOnAFreshDatabase(installed, p.program);
    if (HasFatalFailure())
        return;
    testsupport::HeldServiceFolder other(installed.database(), kHold);
    ASSERT_TRUE(other.inserted());
    QElapsedTimer held;
    held.start();

    const QString stepsLog = installed.dir.filePath(QStringLiteral("steps.log"));
    QProcessEnvironment env = installed.environment();
    // The box stays a moment for the look from outside, then is answered.
    testsupport::driveProgram(env, p.waitSteps + QStringList{QStringLiteral("title Ошибка"), QStringLiteral("pause 2000"),
                                                             QStringLiteral("box ok")},
                              stepsLog);
    QProcess process;
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(installed.bin());
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(installed.program, p.arguments);
    ASSERT_TRUE(process.waitForStarted(30000));
    const auto grab = [&](const char *moment) {
        const QImage screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
        EXPECT_TRUE(screen.save(shots + u'/' + shotOf(p, moment)));
        return screen;
    };

    // At 5 s: the wait is told (the steps of it done) in a window that is drawn.
    QTest::qWait(int(std::max<qint64>(0, 5000 - held.elapsed())));
    const QImage at5 = grab("5s");
    EXPECT_EQ(process.state(), QProcess::Running);
    EXPECT_TRUE(painted(at5, process.processId())) << "no drawn window of the program at 5 s";
    const QStringList early = testsupport::stepsBegun(stepsLog);
    for (const QString &step : p.waitSteps)  // noted by its verb and name
        EXPECT_TRUE(early.contains(step.section(u' ', 0, 1))) << step.toStdString() << " not done at 5 s";

    // At the lock time-out, while the row is still held: the box with the cause.
    const bool boxShown = QTest::qWaitFor(
        [&] { return testsupport::stepsBegun(stepsLog).contains(QStringLiteral("title Ошибка")) || process.state() != QProcess::Running; },
        60000);
    const qint64 boxAt = held.elapsed();
    ASSERT_TRUE(boxShown);
    QTest::qWait(500);
    const QImage atBox = grab("30s");
    EXPECT_TRUE(painted(atBox, process.processId()));
    EXPECT_GE(boxAt, (kLockTimeoutS - 1) * 1000);
    EXPECT_LT(boxAt, std::chrono::milliseconds(kHold).count()) << "the box came only after the row was released";

    ASSERT_TRUE(process.waitForFinished(60000));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), p.exitCode);
    const QStringList steps = testsupport::stepsBegun(stepsLog);
    const auto told = std::find_if(steps.begin(), steps.end(), [](const QString &s) { return s.startsWith(QStringLiteral("text ")); });
    ASSERT_NE(told, steps.end()) << steps.join(u',').toStdString();
    EXPECT_TRUE(told->startsWith(QStringLiteral("text Запуск прерван: служебные папки (Неразобранные, Импортированные, "
                                                "Обработанные) заняты другим подключением к БД дольше 30 с.")))
        << told->toStdString();
}

// A stop signal while the start waits on the held row ends the program at once and quietly (exit code 0).
TEST_P(HeldFoldersStart, AStopDuringTheWaitEndsItAtOnce)
{
    const HeldStart &p = GetParam();
    testsupport::InstalledProgram installed;
    installOnAFreshDatabase(installed, p.program);
    if (HasFatalFailure())
        return;
    testsupport::HeldServiceFolder other(installed.database(), kHold);
    ASSERT_TRUE(other.inserted());
    QElapsedTimer held;
    held.start();
    testsupport::ProgramRun run(installed, p.arguments, {});
    ASSERT_TRUE(run.started);
    // Well inside the wait, which runs until the lock time-out.
    QTest::qWait(8000);
    ASSERT_TRUE(run.running());
    EXPECT_TRUE(run.stop(SIGTERM));
    EXPECT_LT(held.elapsed(), kLockTimeoutS * 1000);
}

INSTANTIATE_TEST_SUITE_P(Programs, HeldFoldersStart, ::testing::ValuesIn(kPrograms), nameOf);
// Disabled: run only by HeldFoldersStart.ScreenshotsUnderOpenbox on the X server.
INSTANTIATE_TEST_SUITE_P(DISABLED_Programs, HeldFoldersOnX, ::testing::ValuesIn(kPrograms), nameOf);
