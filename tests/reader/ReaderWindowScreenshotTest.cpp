#include <gtest/gtest.h>

#include <QImage>
#include <QScreen>
#include <QTest>

#include "common/DbConnectPrompt.h"
#include "common/gui/PanelSliding.h"
#include "reader/ReaderState.h"
#include "reader/gui/FormReadOut.h"
#include "readout/ReadoutContext.h"
#include "support/ProgramFolder.h"
#include "support/Screenshots.h"

using namespace quorvel;

namespace {

const QStringList kShots{"reader-main-window.png", "reader-settings-menu.png", "reader-slide-panel.png"};

}  // namespace

// The reader's main window as a person sees it on a real X server (Xvfb): as started, with the settings menu
// open, with the left slide panel open. The images stay in the build folder's screenshots/ folder.
TEST(ReaderWindow, ScreenshotsUnderXvfb)
{
  testsupport::expectShotsUnderXvfb(QStringLiteral("ReaderWindow.DISABLED_ShowAndGrab"), kShots);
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
