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

// The reader's main window in a fresh program folder, without a database.
struct ReaderWindow {
  ReaderWindow()
  {
    s.dm = &dm;
    s.state = &state;
    s.ctx = &ctx;
    s.login = &login;
    s.prompt = &prompt;
    form = std::make_unique<reader::TFormReadOut>(s);
  }
  testsupport::TempAppFolder app;
  reader::ReaderState state;
  readout::ReadoutContext ctx;
  common::LoginState login;
  common::HeadlessDbConnectPrompt prompt;
  reader::TDM dm;
  reader::TFormReadOut::Services s;
  std::unique_ptr<reader::TFormReadOut> form;
};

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
  ReaderWindow w;
  reader::TFormReadOut &form = *w.form;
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
  // On a screen with room the window grows with its raised status bar: the client stays whole.
  QWidget *client = form.findChild<QWidget *>(QStringLiteral("pnlClient"));
  ASSERT_NE(client, nullptr);
  for (int pass = 0; pass < 2; ++pass) {
    form.pnl16Click();
    QTest::qWait(300);
    EXPECT_EQ(form.centralWidget()->height(), client->height()) << pass;
  }

  form.pnlMainMenuParametersClick();
  settle(form.panel(QStringLiteral("pnlsldngvmdfrmsMenuPrm")));
  grab(kShots[1]);

  form.pnlMainMenuParametersClick();
  settle(form.panel(QStringLiteral("pnlsldngvmdfrmsMenuPrm")));
  form.pnlMainMenuFileClick();
  settle(form.pnlsldngvmd_Slide);
  grab(kShots[2]);
}

namespace {

// The window and its status bar lie inside the available area of the screen; the client scrolls.
void expectFitsItsScreen(reader::TFormReadOut &form)
{
  const QRect work = form.screen()->availableGeometry();
  EXPECT_TRUE(work.contains(form.frameGeometry())) << form.frameGeometry().width() << "x" << form.frameGeometry().height();
  QWidget *bar = form.findChild<QWidget *>(QStringLiteral("sbMain"));
  ASSERT_NE(bar, nullptr);
  EXPECT_TRUE(bar->isVisible());
  EXPECT_TRUE(form.rect().contains(QRect(bar->mapTo(&form, QPoint(0, 0)), bar->size())));
}

}  // namespace

// On a screen smaller than the window's drawing (the offscreen screen is 800x600) the window opens inside the
// screen with its status bar; a resize by the user is followed: the client area takes the new size.
TEST(ReaderWindow, FitsTheScreenItOpensOnAndFollowsItsSize)
{
  ReaderWindow w;
  w.form->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(w.form.get(), 30000));
  expectFitsItsScreen(*w.form);
  EXPECT_LT(w.form->height(), 804);
  w.form->resize(700, 500);
  QTest::qWait(50);
  QWidget *client = w.form->centralWidget();
  QWidget *bar = w.form->findChild<QWidget *>(QStringLiteral("sbMain"));
  EXPECT_EQ(client->width(), 700);
  EXPECT_EQ(client->height() + bar->height(), 500);
  expectFitsItsScreen(*w.form);
}

// The window on a 1366x768 screen with a window manager's frame around it, grabbed whole: from its first show
// the frame, the status bar and the bottom panel are on the screen.
TEST(ReaderWindow, ScreenshotOnAWideLowScreen)
{
  testsupport::expectShotsUnderXvfb(QStringLiteral("ReaderWindow.DISABLED_GrabOnAWideLowScreen"),
                                    {QStringLiteral("reader-main-window-1366x768.png")}, QStringLiteral("1366x768x24"),
                                    testsupport::WindowManager::Openbox);
}

TEST(ReaderWindow, DISABLED_GrabOnAWideLowScreen)
{
  const QString dir = qEnvironmentVariable("QUORVEL_SCREENSHOTS");
  ASSERT_FALSE(dir.isEmpty());
  ReaderWindow w;
  w.form->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(w.form.get(), 30000));
  QTest::qWait(800);
  expectFitsItsScreen(*w.form);
  ASSERT_TRUE(w.form->screen()->grabWindow(0).toImage().save(dir + QStringLiteral("/reader-main-window-1366x768.png")));
}
