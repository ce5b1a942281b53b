// Each window program of the suite, installed with the shipped Quorvel.ini beside a local database, started
// on a real X server (Xvfb): the caption the platform shows for its window (the X property _NET_WM_NAME) is
// the window's own title, once, never followed by the program's title (" — " + …). The window as shown is
// kept in the build folder's screenshots/ folder.

#include <gtest/gtest.h>

#include "support/Screenshots.h"
#include "support/InstalledProgram.h"
#include "support/XWindows.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include <utility>

using namespace quorvel;

namespace {

struct ProgramWindow
{
    const char *program;
    QStringList arguments;
    const char *title;  // the caption of the first window the program shows
};

void PrintTo(const ProgramWindow &p, std::ostream *os)
{
    *os << p.program;
}

const ProgramWindow kPrograms[] = {
    {"Quorvel", {}, "КВОРВЕЛ - Анализ данных - Локальная БД"},
    {"Quorvel_RDM", {}, "КВОРВЕЛ - Считыватель мультифункциональный"},
    {"Quorvel_RDS", {}, "КВОРВЕЛ - Считыватель классический"},
    {"Quorvel_MCS", {}, "КВОРВЕЛ - Менеджер связи"},
    {"Quorvel_PLN", {}, "КВОРВЕЛ - Планировщик"},
    {"Quorvel_DTT", {QStringLiteral("dbtype\\LocalFB")}, "КВОРВЕЛ - Обработка данных - Локальная БД"},
    {"Quorvel_DTA", {QStringLiteral("dbtype\\LocalFB")}, "КВОРВЕЛ - Обработка данных автоматическая"},
    {"Quorvel_REP", {QStringLiteral("dbtype\\LocalFB")}, "КВОРВЕЛ - Подготовка отчётов"},
    {"Quorvel_TPL", {}, "КВОРВЕЛ - Запрос пароля"},
    {"Quorvel_TRF", {QStringLiteral("action\\Export")}, "КВОРВЕЛ - Экспорт данных - Локальная БД"},
    {"Quorvel_UDB", {}, "КВОРВЕЛ - Обновление версии БД Firebird"},
    {"Quorvel_PAR", {}, "КВОРВЕЛ - Параметры подключения к БД"},
};

std::string nameOf(const ::testing::TestParamInfo<ProgramWindow> &info)
{
    return info.param.program;
}

QString shotOf(const ProgramWindow &p)
{
    return QStringLiteral("program-") + QLatin1String(p.program) + QStringLiteral(".png");
}

// Started by ProgramTitle.ShownOnce on the X server.
class ProgramOnX : public ::testing::TestWithParam<ProgramWindow>
{};

class ProgramTitle : public ::testing::TestWithParam<ProgramWindow>
{};

}  // namespace

TEST_P(ProgramTitle, ShownOnce)
{
    testsupport::expectShotsUnderXvfb(QStringLiteral("DISABLED_Programs/ProgramOnX.Start/") +
                                          QLatin1String(GetParam().program),
                                      {shotOf(GetParam())});
}

TEST_P(ProgramOnX, Start)
{
    const QString shots = qEnvironmentVariable("QUORVEL_SCREENSHOTS");
    ASSERT_FALSE(shots.isEmpty());
    ASSERT_TRUE(qGuiApp->nativeInterface<QNativeInterface::QX11Application>()) << "needs the xcb platform";
    const ProgramWindow &p = GetParam();

    testsupport::InstalledProgram installed;
    installed.install(p.program);
    if (HasFatalFailure())
        return;

    QProcess process;
    process.setProcessEnvironment(installed.environment());
    process.setWorkingDirectory(installed.bin());
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(installed.program, p.arguments);
    ASSERT_TRUE(process.waitForStarted(30000));

    const QString expected = QString::fromUtf8(p.title);
    testsupport::XWindow shown;
    QStringList seen;
    const bool up = QTest::qWaitFor(
        [&] {
            seen.clear();
            for (const testsupport::XWindow &w : testsupport::xWindowsOf(process.processId())) {
                if (w.shownTitle.isEmpty())
                    continue;
                seen << w.shownTitle;
                if (w.viewable && w.shownTitle == expected)
                    shown = w;
            }
            return shown.id != 0 || process.state() != QProcess::Running;
        },
        testsupport::kProgramStartMs);
    EXPECT_TRUE(up && shown.id != 0) << "shown: " << seen.join(QStringLiteral(" | ")).toStdString();
    // No caption of the program carries a second title after it.
    for (const QString &title : std::as_const(seen))
        EXPECT_FALSE(title.contains(QStringLiteral(" \u2014 "))) << title.toStdString();

    // The window as shown; the whole screen when it did not come up.
    QTest::qWait(1000);  // let it paint
    const QImage screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
    EXPECT_TRUE((shown.id != 0 ? screen.copy(shown.geometry) : screen).save(shots + u'/' + shotOf(p)));
    if (process.state() == QProcess::Running) {
        process.terminate();
        if (!process.waitForFinished(15000)) {
            process.kill();
            process.waitForFinished(10000);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Programs, ProgramTitle, ::testing::ValuesIn(kPrograms), nameOf);
// Disabled: run only by ProgramTitle.ShownOnce on the X server.
INSTANTIATE_TEST_SUITE_P(DISABLED_Programs, ProgramOnX, ::testing::ValuesIn(kPrograms), nameOf);
