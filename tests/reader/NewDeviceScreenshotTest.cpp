/*
 * Takes pictures of the device dialog and the wizard pages on a real screen. One test hands the
 * name of the other, which is disabled, and the list of expected images to a support function. The
 * disabled test finds its target folder in an environment variable, drives the windows step by
 * step and saves an image at each stop.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QScreen>
#include <QTest>

#include "common/FirebirdUtils.h"
#include "common/gui/PanelSliding.h"
#include "common/gui/RadioGroup.h"
#include "reader/ReaderState.h"
#include "reader/gui/FormConnectWithDevice.h"
#include "reader/gui/FrameEditingDevices.h"
#include "readout/ReadoutContext.h"
#include "support/ProgramFolder.h"
#include "support/Screenshots.h"
#include "support/TemplateDatabase.h"

using namespace quorvel;
using namespace quorvel::reader;

namespace {

// The disabled test picks these names by index, so their order must follow its steps.
const QStringList kShots{"reader-connect-dialog-modem.png", "reader-wizard-page1.png", "reader-wizard-page2.png",
                         "reader-wizard-page3.png"};

void grab(QWidget &w, const QString &dir, const QString &file)
{
  // The image is taken from the screen and not from the widget, so the window needs time to be
  // painted.
  QTest::qWait(400);
  ASSERT_TRUE(w.screen()->grabWindow(w.winId()).save(dir + u'/' + file));
}

}  // namespace

// The connect-with-device dialog (LIS-200 page, modem kind) and the wizard's pages for an EK290 as a person
// sees them under Xvfb; the images stay in the build folder's screenshots/ folder.
TEST(NewDeviceWindows, ScreenshotsUnderXvfb)
{
  testsupport::expectShotsUnderXvfb(QStringLiteral("NewDeviceWindows.DISABLED_ShowAndGrab"), kShots);
}

TEST(NewDeviceWindows, DISABLED_ShowAndGrab)
{
  const QString dir = qEnvironmentVariable("QUORVEL_SCREENSHOTS");
  ASSERT_FALSE(dir.isEmpty());
  testsupport::TempAppFolder app;
  ReaderState st;
  readout::ReadoutContext ctx;
  TConnectWithDeviceState state(ctx);
  TFormConnectWithDevice dialog(st, state);
  dialog.PrepareForMainWindow("COM1,COM2,COM3", app.dir.filePath("QuorvelRDS.ini"));
  dialog.move(10, 10);
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog, 30000));
  dialog.rg1->setCurrentIndex(2);
  // The click handler is called by hand after the index is set, as the change handlers are further
  // down.
  dialog.rg1Click();
  ctx.connectDialogLog->insertTop("Запрос номера прибора");
  grab(dialog, dir, kShots[0]);
  // Both windows open at the same spot, so the dialog must go before the wizard is grabbed.
  dialog.hide();

  const QString dbFile = app.dir.filePath("quorvel.fdb");
  testsupport::copyTemplateDatabase(dbFile);
  common::FirebirdDatabase fb;
  ASSERT_TRUE(common::OpenInterbaseDatabase(fb, dbFile, "SYSDBA", "masterkey"));
  TFramefrEditingDevices wizard(st, ctx, &fb, nullptr);
  wizard.move(10, 10);
  wizard.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&wizard, 30000));
  wizard.PrepareNewDevice("COM1,COM2", app.dir.filePath("QuorvelRDS.ini"));
  QTRY_VERIFY(TFramefrEditingDevices::PageOpen(wizard.pnlDeviceInfo));
  wizard.cbbUzel->setCurrentIndex(1);
  wizard.cbbUzelChange();
  wizard.edtSaid->setText("Газсбыт");
  wizard.edtPlace->setText("ул. Мира, 1");
  wizard.edtNumberPrib->setText("12345678");
  wizard.cbbTip->setCurrentText("EK290");
  wizard.cbbTipChange();
  grab(wizard, dir, kShots[1]);
  wizard.pnlDeviceInfo4Click();
  // Pages slide in, so each grab waits until its page is open.
  QTRY_VERIFY(TFramefrEditingDevices::PageOpen(wizard.pnlConnectOptions));
  grab(wizard, dir, kShots[2]);
  wizard.PanelSlidingVmdForMousePainted4Click();
  QTRY_VERIFY(TFramefrEditingDevices::PageOpen(wizard.pnlInfoRejim));
  grab(wizard, dir, kShots[3]);
}
