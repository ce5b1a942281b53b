#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QProcess>
#include <QScreen>
#include <QTest>

#include "common/DbConnectPrompt.h"
#include "common/gui/PanelSliding.h"
#include "reader/ReaderState.h"
#include "reader/gui/FormReadOut.h"
#include "readout/ReadoutContext.h"
#include "support/ProgramFolder.h"

using namespace quorvel;

namespace {

QString screenshotDir()
{
  return QStringLiteral(QUORVEL_BIN_DIR "/screenshots");
}

const QStringList kShots{"reader-main-window.png", "reader-settings-menu.png", "reader-slide-panel.png"};

}  // namespace

// The reader's main window as a person sees it on a real X server (Xvfb): as started, with the settings menu
// open, with the left slide panel open. The images stay in the build folder's screenshots/ folder.
TEST(ReaderWindow, ScreenshotsUnderXvfb)
{
  QDir().mkpath(screenshotDir());
  for (const QString &shot : kShots)
    QFile::remove(screenshotDir() + u'/' + shot);
  QProcess child;
  QStringList env = QProcess::systemEnvironment();
  env << QStringLiteral("QT_QPA_PLATFORM=xcb") << QStringLiteral("QUORVEL_SCREENSHOTS=") + screenshotDir();
  child.setEnvironment(env);
  child.setProcessChannelMode(QProcess::MergedChannels);
  child.start(QStringLiteral("xvfb-run"),
              {QStringLiteral("-a"), QStringLiteral("-s"), QStringLiteral("-screen 0 1280x900x24"),
               QCoreApplication::applicationFilePath(), QStringLiteral("--gtest_filter=ReaderWindow.DISABLED_ShowAndGrab"),
               QStringLiteral("--gtest_also_run_disabled_tests")});
  ASSERT_TRUE(child.waitForStarted(30000)) << "xvfb-run is needed for this test";
  ASSERT_TRUE(child.waitForFinished(240000));
  const QString output = QString::fromUtf8(child.readAll());
  EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
  EXPECT_TRUE(output.contains(QLatin1String("[  PASSED  ] 1 test"))) << output.toStdString();
  for (const QString &shot : kShots)
    EXPECT_FALSE(QImage(screenshotDir() + u'/' + shot).isNull()) << shot.toStdString();
}

TEST(ReaderWindow, DISABLED_ShowAndGrab)
{
  const QString dir = qEnvironmentVariable("QUORVEL_SCREENSHOTS");
  ASSERT_FALSE(dir.isEmpty());
  testsupport::TempAppFolder app;
  reader::ReaderState state;
  readout::ReadoutContext ctx;
  common::LoginState login;
  common::HeadlessDbConnectPrompt prompt;
  reader::TDM dm;
  reader::TFormReadOut::Services s;
  s.dm = &dm;
  s.state = &state;
  s.ctx = &ctx;
  s.login = &login;
  s.prompt = &prompt;
  reader::TFormReadOut form(s);
  form.move(20, 20);
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form, 30000));
  auto settle = [&form](common::TPanelSlidingVmd *p) {
    EXPECT_TRUE(QTest::qWaitFor([p] { return !p->IsSliding(); }, 20000));
    QTest::qWait(400);
  };
  auto grab = [&form, &dir](const QString &name) {
    const QImage screen = form.screen()->grabWindow(0).toImage();
    ASSERT_TRUE(screen.copy(form.frameGeometry()).save(dir + u'/' + name));
  };
  settle(form.panel(QStringLiteral("pnlsldngvmdfrmsQuickRead")));
  grab(kShots[0]);

  form.pnlMainMenuParametersClick();
  settle(form.panel(QStringLiteral("pnlsldngvmdfrmsMenuPrm")));
  grab(kShots[1]);

  form.pnlMainMenuParametersClick();
  settle(form.panel(QStringLiteral("pnlsldngvmdfrmsMenuPrm")));
  form.pnlMainMenuFileClick();
  settle(form.pnlsldngvmd_Slide);
  grab(kShots[2]);
}
