#include "support/Screenshots.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QWidget>

namespace quorvel::testsupport {

QString screenshotFolder()
{
    const QString dir = QStringLiteral(QUORVEL_BIN_DIR "/screenshots");
    QDir().mkpath(dir);
    return dir;
}

bool saveGrab(QWidget &widget, const QString &file)
{
    return widget.grab().save(screenshotFolder() + u'/' + file);
}

void expectShotsUnderXvfb(const QString &test, const QStringList &shots, const QString &screen)
{
    const QString dir = screenshotFolder();
    for (const QString &shot : shots)
        QFile::remove(dir + u'/' + shot);
    QProcess child;
    QStringList env = QProcess::systemEnvironment();
    env << QStringLiteral("QT_QPA_PLATFORM=xcb") << QStringLiteral("QUORVEL_SCREENSHOTS=") + dir;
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
    for (const QString &shot : shots)
        EXPECT_FALSE(QImage(dir + u'/' + shot).isNull()) << shot.toStdString();
}

}  // namespace quorvel::testsupport
