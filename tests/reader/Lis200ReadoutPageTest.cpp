/*
 * Takes the LIS-200 readout page through whole readouts over a simulated link and checks which
 * archives were requested, filed and stored, and what the page looks like when it is done.
 * PageReadout opens the main form with the device's panel expanded and hands out the page. The
 * connect handler runs until the readout has ended, so a timer plays the user during it, and the
 * results are checked after it returns. Two further tests cover the mode buttons on a page of its
 * own and the quick save of the connection options.
 */
#include <gtest/gtest.h>

#include "../readout/ReadoutLinkSupport.h"
#include "FastReadoutSupport.h"
#include "reader/gui/FrameEditingConnectionOptions.h"
#include "reader/gui/FrameEditingDevicesOptions.h"
#include "reader/gui/ReaderEditing.h"
#include "reader/gui/FrameLis200Readout.h"
#include "common/gui/ValueListEditor.h"
#include "reader/gui/Lis200ConsolePanel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableWidget>
#include <QTimer>

using namespace quorvel;
using namespace quorvel::reader;
using namespace quorvel::testing;

namespace {

// A window of the analysis program known by its class only, recording message 1125 with its parameters.
struct DataChangedPeer {
  DataChangedPeer() : bus(QStringLiteral("TQuorvel_DataAnForm"), QStringLiteral("Анализ"))
  {
    // Other message codes are ignored, so received holds only data-changed messages, in the order
    // they arrive.
    QObject::connect(&bus, &platform::BusWindow::messageReceived, [this](int code, qint64 w, qint64 l) {
      if (code == kDataChangedMessage)
        received << QPair<qint64, qint64>(w, l);
    });
  }
  platform::BusWindow bus;
  QList<QPair<qint64, qint64>> received;
};

// Device archives read by the simulator's orders ("R3 <n>:V.0(...)").
QSet<int> archivesRead(sim::Lis200Simulator &sim)
{
  // "R3 3:V.0(" yields 3. An archive may take several orders to read; the set keeps its number
  // once.
  static const QRegularExpression order(QStringLiteral("^R3 (\\d+):V\\.0\\("));
  QSet<int> read;
  for (const QString &o : sim.orders())
    if (const auto m = order.match(o); m.hasMatch())
      read << m.captured(1).toInt();
  return read;
}

struct PageReadout : FastReadout {
  explicit PageReadout(const QString &type) : FastReadout(type)
  {
    ctx.actions = form.get();
    page = form->Lis200Readout();
    TCategoryPanel *panel = form->QuickReadPanelOf(kDevice);
    // A constructor cannot use ASSERT, which returns from the function, so the failure is recorded
    // and the null pointer is guarded separately.
    EXPECT_NE(panel, nullptr);
    if (panel)
      panel->expand();
    ctx.gre_Settings.mar_ReadArc[16] = false;  // no parameter archive in the simulator
  }
  QDir filed() const { return QDir(app.dir.filePath(QStringLiteral("Obs/Happily/№ ") + QString::number(kDevice))); }
  // May stay null if the form gives no page, so the tests assert it before use.
  TFrameLis200Readout *page = nullptr;
};

}  // namespace

TEST(Lis200ReadoutPage, ReadsTheTickedArchivesAndFilesThem)
{
  PageReadout r(QStringLiteral("EK280"));
  ASSERT_NE(r.page, nullptr);
  DataChangedPeer peer;
  TFrameLis200Readout &page = *r.page;
  page.btn1Click();
  EXPECT_EQ(r.ctx.gwo_ROMode, 1);
  page.btn1Click();  // open already: nothing changes
  EXPECT_EQ(r.ctx.gwo_ROMode, 1);

  // Filled by the timer at the prompt. If it is still empty after the readout, the prompt never
  // came and the remaining checks would mean nothing.
  QMap<int, bool> enabledAtPrompt;
  // Starts as true, so that false afterwards must come from the click.
  bool multiBlock = true;
  QTimer user;
  // Waits until the button is enabled and the prompt is in the log, then records which boxes are
  // enabled, ticks 3 and 4 alone and starts the reading.
  QObject::connect(&user, &QTimer::timeout, [&] {
    if (!page.btnReadoutArc->isEnabled() ||
        !r.lines().contains(QStringLiteral("Нажмите кнопку \"Считать архивы\" для продолжения считывания!")))
      return;
    // Stopped before the click, since the readout goes on handling events and the timer would
    // otherwise fire again.
    user.stop();
    for (int a : {1, 2, 3, 4, 5, 7, 21, 22, 23, 27}) {
      enabledAtPrompt[a] = page.archiveBox(a)->isEnabled();
      page.archiveBox(a)->setChecked(a == 3 || a == 4);
    }
    page.btnReadoutArc->click();
    multiBlock = r.ctx.bReadArchiveMoreBlokRead;
  });
  user.start(20);
  page.btnConnectLis200Click();

  ASSERT_FALSE(enabledAtPrompt.isEmpty()) << r.lines().join(u'\n').toStdString();
  for (int a : {1, 2, 3, 4, 5, 7})
    EXPECT_TRUE(enabledAtPrompt[a]) << a;
  for (int a : {21, 22, 23, 27})
    EXPECT_FALSE(enabledAtPrompt[a]) << a;
  EXPECT_FALSE(multiBlock);  // a serial link reads archives block by block
  EXPECT_EQ(archivesRead(r.sim), (QSet<int>{3, 4}));
  // The box of an archive that was read has changed its colour; archive 1 was not ticked and is
  // still white.
  EXPECT_EQ(page.archiveBox(3)->property("color").toInt(), 14792072);
  EXPECT_EQ(page.archiveBox(1)->property("color").toInt(), 0xFFFFFF);

  const QStringList files = r.filed().entryList(QDir::Files);  // one file per archive
  EXPECT_EQ(files.size(), 2) << r.listing().join(u'\n').toStdString();
  // The number of records comes from the simulated device itself, so the check holds if its
  // default content changes.
  const QStringList records = r.sim.withDevice([](sim::Lis200Device &d) { return d.content().archives.value(3).records; });
  EXPECT_EQ(r.count(QStringLiteral("select count(*) from Int260 where DevNum = :p1"), {kDevice}), records.size());
  EXPECT_TRUE(QTest::qWaitFor([&] { return !peer.received.isEmpty(); }, 10000));
  // A further wait after the first message, so that a repeated one would be noticed: exactly one
  // is expected, with both parameters zero.
  QTest::qWait(200);
  EXPECT_EQ(peer.received, (QList<QPair<qint64, qint64>>{{0, 0}}));

  // Once the readout has ended there is no connection, so the buttons that need one must be
  // disabled.
  for (QPushButton *b : {page.pnlsldngvmdOnline->btRead, page.pnlsldngvmdOnline->btWrite,
                         page.pnlsldngvmdOnline->btExecute, page.btnLis200ReadAlwaysListPrm,
                         page.btnLis200ActivateSelectedVirtArchive})
    EXPECT_FALSE(b->isEnabled()) << b->objectName().toStdString();
  EXPECT_FALSE(page.EnableConnect);
  EXPECT_FALSE(page.Processing);
  EXPECT_EQ(page.btnConnectLis200->text(), QStringLiteral("Подключить"));
}

TEST(Lis200ReadoutPage, QuickReadoutStartsTheArchiveReadItself)
{
  PageReadout r(QStringLiteral("EK270"));
  ASSERT_NE(r.page, nullptr);
  // No timer plays the user here: a quick readout must not stop at the prompt, and 0 is its result
  // for success.
  EXPECT_EQ(r.page->StartQuickReadout(), 0);
  EXPECT_FALSE(r.lines().contains(QStringLiteral("Нажмите кнопку \"Считать архивы\" для продолжения считывания!")));
  EXPECT_TRUE(archivesRead(r.sim).contains(3));
  EXPECT_FALSE(r.filed().entryList(QDir::Files).isEmpty()) << r.listing().join(u'\n').toStdString();
  EXPECT_FALSE(r.ctx.Readoutready);
}

TEST(Lis200ReadoutPage, ButtonsSetTheReadoutMode)
{
  testsupport::TempAppFolder app;
  readout::ReadoutContext ctx;
  ReaderState st;
  TFrameLis200Readout page(ctx, st, nullptr);
  struct Case {
    std::function<void()> press;
    int mode;
  };
  const Case cases[] = {{[&] { page.bt1Click(); }, 4},
                        {[&] { page.bt2Click(); }, 5},
                        {[&] { page.pnlsldngvmdOnline->btnExitClick(); }, 0},
                        {[&] { page.btn2Click(); }, 2},
                        {[&] { page.btn1Click(); }, 1}};
  for (const Case &c : cases) {
    // None of the buttons sets mode 9, so the expected mode must come from this press and not from
    // the one before.
    ctx.gwo_ROMode = 9;
    c.press();
    EXPECT_EQ(ctx.gwo_ROMode, c.mode);
  }
  // With Wi-Fi several blocks are read at a time, without it one by one. The button is disabled
  // after the first pass, but the handler is called directly and so works in the second as well.
  for (const bool wifi : {false, true}) {
    ctx.gre_Settings.mbo_UseWiFi = wifi;
    page.btnReadoutArcClick();
    EXPECT_EQ(ctx.bReadArchiveMoreBlokRead, wifi);
    EXPECT_TRUE(ctx.gre_Settings.mbo_Dialog);
    EXPECT_FALSE(page.btnReadoutArc->isEnabled());
  }
  // "Настройки порта" shows the save button exactly while the list is open for editing.
  page.btn3Click();
  EXPECT_TRUE(page.ValueListEditor1->isEnabled());
  // isHidden is used because the page is never shown: isVisible would be false in both states.
  EXPECT_FALSE(page.btnFastSaveOpt->isHidden());
  page.btn3Click();
  EXPECT_TRUE(page.btnFastSaveOpt->isHidden());
}

TEST(Lis200ReadoutPage, QuickSaveStoresTheOptionRowsOfTheDevice)
{
  PageReadout r(QStringLiteral("EK270"));
  ASSERT_NE(r.page, nullptr);
  auto *options = qobject_cast<TFrameEditingDevicesOptionsLis200 *>(r.form->frames.FrameEditingDevicesOptionsLis200.data());
  ASSERT_NE(options, nullptr);
  // The rows count by position, in the order port, speed, format, modem and address, so the old
  // ones are cleared before the five are added.
  options->vledGasMeterConnect()->ClearRows();
  for (const char *value : {"COM7", "9600", "8N1", "Нет", "Нет"})
    options->vledGasMeterConnect()->InsertRow(QString(), QString::fromUtf8(value));
  options->edtIPadres->setText(QStringLiteral("10.0.0.9"));
  options->edtPort->setText(QStringLiteral("5005"));
  // Opens the list for editing first, which is also what brings up the save button.
  r.page->btn3Click();
  r.page->btnFastSaveOptClick();
  EXPECT_EQ(r.value(QStringLiteral("select trim(COMPORT) || '|' || trim(IPADRESS) || '|' || IPPORT from Connectopt "
                                   "where DEVNUM = :p1"),
                    {kDevice})
                .toString(),
            QStringLiteral("COM7|10.0.0.9|5005"));
  EXPECT_EQ(r.state.ComPortDev, QStringLiteral("COM7"));
  // The save must reach the connection editor too, where row 1 holds the address and row 2 the
  // port; otherwise it would go on showing the old values.
  EXPECT_EQ(r.form->editing->FrameEditingConnectionOptions->vleConnectMMS->ValueOfRow(1), QStringLiteral("10.0.0.9"));
  EXPECT_EQ(r.form->editing->FrameEditingConnectionOptions->vleConnectMMS->ValueOfRow(2), QStringLiteral("5005"));
  EXPECT_FALSE(r.ctx.bTheGatewayNotFoundInDB);
  EXPECT_FALSE(r.page->btnFastSaveOpt->isEnabled());
}
