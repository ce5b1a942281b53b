#include "support/Screenshots.h"

#include "support/XWindows.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QWidget>

#include <cstdio>

namespace quorvel::testsupport {

namespace {

const char *const kWindowManagerVariable = "QUORVEL_TEST_WINDOW_MANAGER";

QString buildScreenshotFolder()
{
    const QString dir = QStringLiteral(QUORVEL_BIN_DIR "/screenshots");
    QDir().mkpath(dir);
    return dir;
}

}  // namespace

QString screenshotFolder()
{
    // A test run again under a real X server is given its folder.
    const QString dir = qEnvironmentVariable("QUORVEL_SCREENSHOTS");
    if (dir.isEmpty())
        return buildScreenshotFolder();
    QDir().mkpath(dir);
    return dir;
}

bool saveGrab(QWidget &widget, const QString &file)
{
    return widget.grab().save(screenshotFolder() + u'/' + file);
}

void expectShotsUnderXvfb(const QString &test, const QStringList &shots, const QString &screen, WindowManager manager)
{
    const QString dir = buildScreenshotFolder();
    // The child draws into a folder of its own, so that a run of the same test beside this one (a second
    // suite on the same build) neither removes nor answers for these shots.
    QTemporaryDir own(dir + QStringLiteral("/.run-XXXXXX"));
    ASSERT_TRUE(own.isValid());
    QProcess child;
    QStringList env = QProcess::systemEnvironment();
    env << QStringLiteral("QT_QPA_PLATFORM=xcb") << QStringLiteral("QUORVEL_SCREENSHOTS=") + own.path();
    if (manager == WindowManager::Openbox)
        env << QLatin1String(kWindowManagerVariable) + QStringLiteral("=openbox");
    child.setEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QStringLiteral("xvfb-run"),
                {QStringLiteral("-a"), QStringLiteral("-s"), QStringLiteral("-screen 0 ") + screen,
                 QCoreApplication::applicationFilePath(), QStringLiteral("--gtest_filter=") + test,
                 QStringLiteral("--gtest_also_run_disabled_tests")});
    ASSERT_TRUE(child.waitForStarted(30000)) << "xvfb-run is needed for this test";
    ASSERT_TRUE(child.waitForFinished(240000));
    const QString output = QString::fromUtf8(child.readAll());
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << output.toStdString();
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains(QLatin1String("[  PASSED  ] 1 test"))) << output.toStdString();
    for (const QString &shot : shots) {
        const QString drawn = own.filePath(shot);
        EXPECT_FALSE(QImage(drawn).isNull()) << shot.toStdString();
        // Kept in the screenshots folder for a look by eye.
        QFile::remove(dir + u'/' + shot);
        QFile::rename(drawn, dir + u'/' + shot);
    }
}

std::unique_ptr<QProcess> startAskedWindowManager()
{
    const QString manager = qEnvironmentVariable(kWindowManagerVariable);
    if (manager.isEmpty())
        return nullptr;
    auto process = std::make_unique<QProcess>();
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process->setStandardOutputFile(QProcess::nullDevice());
    // Its own settings only: none of the user's, no session manager.
    process->start(manager, {QStringLiteral("--sm-disable")});
    if (!process->waitForStarted(30000)) {
        std::fprintf(stderr, "%s cannot be started: %s\n", qPrintable(manager), qPrintable(process->errorString()));
        return process;
    }
    QElapsedTimer waited;
    waited.start();
    while (!xWindowManagerRuns() && process->state() == QProcess::Running && waited.elapsed() < 30000)
        QThread::msleep(50);
    if (!xWindowManagerRuns())
        std::fprintf(stderr, "%s does not manage the display\n", qPrintable(manager));
    return process;
}

}  // namespace quorvel::testsupport
