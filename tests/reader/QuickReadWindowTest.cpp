#include <gtest/gtest.h>

#include <QImage>
#include <QLabel>
#include <QScreen>
#include <QSpinBox>
#include <QStatusBar>
#include <QTest>

#include "QuickReadSupport.h"
#include "common/DbConnectPrompt.h"
#include "common/GasTree.h"
#include "common/QuorvelIni.h"
#include "common/gui/GasTreeWidget.h"
#include "reader/QuickReadList.h"
#include "reader/ReaderState.h"
#include "analysis/AnalysisTree.h"
#include "reader/gui/DeviceCard.h"
#include "reader/gui/FormReadOut.h"
#include "reader/gui/FrameLis200Readout.h"
#include "reader/gui/FrameMMSReadout.h"
#include "common/gui/PanelSliding.h"
#include "common/gui/ValueListEditor.h"
#include <QComboBox>
#include <QDateTimeEdit>
#include <QGroupBox>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include "reader/gui/FrameEditingDevicesOptions.h"
#include "reader/gui/QuickReadPanels.h"
#include "reader/gui/ModemSettingsTab.h"
#include "common/gui/ColorTabPageControl.h"
#include "readout/ReadoutContext.h"
#include "readout/ReaderSettings.h"
#include "support/ModalDriver.h"
#include "support/Readability.h"
#include "support/Screenshots.h"

using namespace quorvel;
using namespace quorvel::reader;
using namespace quorvel::testing;

namespace {

// The main window over a database with customers, devices and connection rows.
struct QuickReadWindow : QuickReadDb {
  QuickReadWindow()
  {
    customer(10, QStringLiteral("ООО Газпром межрегионгаз Тверь"), QStringLiteral("г. Тверь, ул. Советская, 12"));
    customer(11, QStringLiteral("Котельная №3"), QStringLiteral("г. Торжок, ул. Ленина, 5"));
    device(100201, QStringLiteral("EK270"), 10);
    connectRow(100201, QStringLiteral("Lis200"));
    device(100202, QStringLiteral("EK290"), 10, 1);
    device(100202, QStringLiteral("EK290"), 10, 2);
    connectRow(100202, QStringLiteral("Lis200"));
    device(100203, QStringLiteral("TC220"), 11);
    connectRow(100203, QStringLiteral("Lis200"));
    device(100204, QStringLiteral("QSonic"), 11);  // no connection row yet
    ctx.gst_Path = app.dir.path() + u'/';
  }
  void open()
  {
    form = openReaderWindow(dm, state, ctx, login, prompt);
  }
  TCategoryPanel *panelOf(qint64 number) const { return form->QuickReadPanelOf(number); }
  // The window on the database named as the local one, shown; its options frame.
  TFrameEditingDevicesOptionsLis200 *showWithOptions()
  {
    common::Quorvel_INIWrite(QStringLiteral("DatabaseConnection"), QStringLiteral("LocalDatabase"), dbFile);
    open();
    form->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(form.get(), 30000));
    return qobject_cast<TFrameEditingDevicesOptionsLis200 *>(form->frames.FrameEditingDevicesOptionsLis200.data());
  }

  ReaderState state;
  readout::ReadoutContext ctx;
  common::LoginState login;
  common::HeadlessDbConnectPrompt prompt;
  TDM dm;
  std::unique_ptr<TFormReadOut> form;
};

}  // namespace

TEST(QuickReadWindow, ExpandingMakesTheDeviceCurrent)
{
  QuickReadWindow w;
  w.open();
  ASSERT_EQ(w.form->Qsonic->panelCount(), 4);
  EXPECT_NE(w.form->Qsonic->panelNamed(QStringLiteral("QSonic3")), nullptr);
  // The window added the QSonic's default connection row when it was created.
  EXPECT_EQ(w.value("select PROTOCOL from Connectopt where DEVNUM = 100204").toString().trimmed(), "MMS");
  TCategoryPanel *ek = w.panelOf(100201);
  ASSERT_NE(ek, nullptr);
  EXPECT_EQ(ek->headerHeight(), 42);
  ek->expand();
  EXPECT_FALSE(ek->collapsed());
  EXPECT_EQ(w.ctx.NumberDevice, 100201);
  EXPECT_EQ(w.state.NumberDevice, 100201);
  EXPECT_EQ(w.ctx.TypeDevice, "EK270");
  EXPECT_EQ(w.ctx.ProtocolDev, "Lis200");
  EXPECT_EQ(w.form->sbPanel1->text(), QStringLiteral("Lis200,Com3,9600,N,8,1"));
  EXPECT_EQ(common::Quorvel_INIRead(QStringLiteral("TreeViewIndex"), QStringLiteral("Index"), QString()), "100201");
  EXPECT_TRUE(w.form->job().FlagInsertOrUpdeteInBdDate);  // never read
  // One panel open at a time.
  TCategoryPanel *tc = w.panelOf(100203);
  tc->expand();
  EXPECT_TRUE(ek->collapsed());
  EXPECT_EQ(w.ctx.NumberDevice, 100203);
  // The meter on TCP names its address, not a serial line.
  w.panelOf(100204)->expand();
  EXPECT_TRUE(w.form->sbPanel1->text().startsWith(QStringLiteral("MMS IP-адрес: "))) << w.form->sbPanel1->text().toStdString();
}

TEST(QuickReadWindow, ADeviceWithoutConnectionRowIsOpenedAgainAfterTheRefresh)
{
  QuickReadWindow w;
  w.open();
  // A device added after the start has no connection row.
  w.exec(QStringLiteral("DELETE FROM Connectopt WHERE DEVNUM = 100202"));
  TCategoryPanel *before = w.panelOf(100202);
  ASSERT_NE(before, nullptr);
  before->expand();
  QCoreApplication::processEvents();
  EXPECT_EQ(w.value("select PROTOCOL from Connectopt where DEVNUM = 100202").toString().trimmed(), "Lis200");
  TCategoryPanel *after = w.panelOf(100202);
  ASSERT_NE(after, nullptr);
  EXPECT_NE(after, before);  // the list was built again
  EXPECT_FALSE(after->collapsed());
  EXPECT_EQ(w.ctx.NumberDevice, 100202);
}

TEST(QuickReadWindow, TreeEntriesAddAndHidePanels)
{
  QuickReadWindow w;
  w.open();
  w.device(100300, QStringLiteral("EK280"), 11);
  common::GasTreeView &tree = w.form->pnlwthtrvw1->tvUchet()->tree();
  common::TreeItem *cust = tree.add(nullptr, QStringLiteral("Котельная №3"));
  cust->setData(new common::TGasConsumer(cust, nullptr));
  common::TreeItem *dev = tree.add(cust, QStringLiteral("EK280 № 100300"));
  dev->setData(new common::TGasDevice(dev, nullptr));
  tree.setSelected(dev);
  w.form->ShowPanelDeviceClick();
  TCategoryPanel *added = w.panelOf(100300);
  ASSERT_NE(added, nullptr);
  EXPECT_EQ(added->objectName(), QStringLiteral("Qsonic5"));
  EXPECT_FALSE(added->collapsed());
  w.form->ShowPanelDeviceClick();  // a device with a panel gets no second one
  EXPECT_EQ(w.form->Qsonic->panelCount(), 5);
  const common::IniFile rds(w.rdsIni());
  EXPECT_EQ(rds.readString(QStringLiteral("DEVICE"), QStringLiteral("INDEXDEV0")), QStringLiteral("100300"));
  // Hiding acts on lists of more than twenty panels only.
  w.form->DeletePanelDeviceClick();
  EXPECT_EQ(rds.readString(QStringLiteral("DEVICE"), QStringLiteral("INDEXDEV0")), QStringLiteral("100300"));
  w.state.kQS = 21;
  w.form->DeletePanelDeviceClick();
  EXPECT_EQ(rds.readString(QStringLiteral("DEVICE"), QStringLiteral("NUMINDEXDEV")), QStringLiteral("0"));
  EXPECT_FALSE(rds.keyExists(QStringLiteral("DEVICE"), QStringLiteral("INDEXDEV0")));
}

// A stored device's panel is expanded with the picture a rebuild gives its type (the same after a restart, and
// whatever the caption's font cuts off), and
// the options frame forgets a protocol switch left unsaved for the earlier device.
TEST(QuickReadWindow, AStoredDeviceShowsTheRebuildsPicture)
{
  QuickReadWindow w;
  w.open();
  auto *options =
      qobject_cast<TFrameEditingDevicesOptionsLis200 *>(w.form->frames.FrameEditingDevicesOptionsLis200.data());
  ASSERT_NE(options, nullptr);
  const struct {
    qint64 number;
    const char *type, *protocol;
    int picture;
  } cases[] = {{100301, "TK220", "Lis200", 11}, {100302, "ОРН-TK12", "Lis200", 14}, {100303, "ОРН-ЭK22", "Lis200", 15},
               {100304, "ЭK270", "Lis200", 13},
               {100305, "FC1", "MMS", 5}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.type);
    w.device(c.number, QString::fromUtf8(c.type), 11);
    w.connectRow(c.number, QString::fromUtf8(c.protocol));
    options->bChangeProtocol = w.state.bChangeProtocolSave = true;
    options->gsTempNameQS = QStringLiteral("Котельная №3  EK270 № 100201 Lis200");
    w.form->ShowStoredDevice(c.number);
    TCategoryPanel *panel = w.panelOf(c.number);
    ASSERT_NE(panel, nullptr);
    EXPECT_FALSE(panel->collapsed());
    auto *img1 = panel->findChild<QLabel *>(QStringLiteral("img1"));
    ASSERT_NE(img1, nullptr);
    EXPECT_EQ(img1->pixmap().toImage(), DeviceTypePicture(c.picture).toImage());
    EXPECT_FALSE(options->bChangeProtocol || w.state.bChangeProtocolSave);
    EXPECT_TRUE(options->gsTempNameQS.isEmpty());
  }
}

namespace {

TFrameLis200ViewDeviceDetails *cardOf(TCategoryPanel *panel)
{
  return panel->findChild<TFrameLis200ViewDeviceDetails *>(QStringLiteral("FrameLis200ViewDeviceDetails"));
}

// Expands the device's panel; a first expansion that adds default rows builds the list again, so the panel is
// looked up afterwards.
TCategoryPanel *expanded(QuickReadWindow &w, qint64 number)
{
  w.panelOf(number)->expand();
  EXPECT_TRUE(QTest::qWaitFor([&] { return w.panelOf(number) && !w.panelOf(number)->collapsed(); }, 20000));
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  return w.panelOf(number);
}

}  // namespace

// The card's "Свойства" and "Считывание" bring their page in, for a LIS-200 and an MMS device alike, right
// after the start; the page shows the card's device.
TEST(QuickReadWindow, CardButtonsBringTheirPagesIn)
{
  QuickReadWindow w;
  // The settings name the window's database, so that its activation keeps it.
  common::Quorvel_INIWrite(QStringLiteral("DatabaseConnection"), QStringLiteral("LocalDatabase"), w.dbFile);
  w.open();
  w.form->show();
  w.form->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(w.form.get(), 20000));
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  TFormReadOut &f = *w.form;
  const auto host = [&](const char *name) { return f.panel(QLatin1String(name)); };
  auto *options = qobject_cast<TFrameEditingDevicesOptionsLis200 *>(f.frames.FrameEditingDevicesOptionsLis200.data());
  ASSERT_NE(options, nullptr);
  const auto shownIn = [](QWidget *frame, QWidget *panel) {
    return frame && frame->parentWidget() == panel && frame->isVisibleTo(panel);
  };

  TCategoryPanel *ek = expanded(w, 100201);
  TFrameLis200ViewDeviceDetails *card = cardOf(ek);
  ASSERT_NE(card, nullptr);
  card->btnChangeDeviceOptions->click();
  EXPECT_EQ(f.openForm, host("pnlsldngvmdfrmsOptions"));
  EXPECT_TRUE(shownIn(options, host("pnlsldngvmdfrmsOptions")));
  // The customer and connection lists show the device.
  ASSERT_GE(options->vledGasMeterConnect()->RowCount(), 3);
  EXPECT_EQ(options->vledGasMeterConnect()->ValueOfRow(3), QStringLiteral("8N1"));
  EXPECT_EQ(options->vledGasMeterUser()->RowCount(), 5);
  EXPECT_TRUE(card->btnChangeDeviceOptions->isEnabled());

  card->btnReadOut->click();
  EXPECT_EQ(f.openForm, host("pnlsldngvmdfrmsReadout"));
  EXPECT_TRUE(shownIn(f.Lis200Readout(), host("pnlsldngvmdfrmsReadout")));
  EXPECT_EQ(f.Lis200Readout()->pnlInfo->text(), ek->caption());

  // The MMS device: its read-out page takes the LIS-200 page's place.
  TCategoryPanel *qs = expanded(w, 100204);
  TFrameLis200ViewDeviceDetails *qsCard = cardOf(qs);
  EXPECT_EQ(w.state.ProtocolDev, QStringLiteral("MMS"));
  qsCard->btnReadOut->click();
  EXPECT_TRUE(shownIn(f.mmsPage(), host("pnlsldngvmdfrmsReadout")));
  EXPECT_FALSE(f.Lis200Readout()->isVisibleTo(host("pnlsldngvmdfrmsReadout")));
  EXPECT_EQ(f.mmsPage()->pnlInfo->text(), qs->caption());
  qsCard->btnChangeDeviceOptions->click();
  EXPECT_EQ(f.openForm, host("pnlsldngvmdfrmsOptions"));
  EXPECT_EQ(options->vledGasMeterConnect()->RowCount(), 2);  // "IP-адрес", "Порт"
  EXPECT_TRUE(options->pnlOptionQsonic->isVisibleTo(options));
  EXPECT_FALSE(options->pnlInstrumentValuesEditor->isVisibleTo(options));
  // A device password is never shown in clear.
  EXPECT_EQ(options->LEditPasswordDevice->echoMode(), QLineEdit::Password);
}

// The LIS-200 read-out page shows the device's whole caption, readable, and no control of its top rows
// covers another, also while the port list is open with its save button.
TEST(QuickReadWindow, TheLis200PageShowsTheWholeCaptionBesideItsButtons)
{
  QuickReadWindow w;
  common::Quorvel_INIWrite(QStringLiteral("DatabaseConnection"), QStringLiteral("LocalDatabase"), w.dbFile);
  w.open();
  w.form->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(w.form.get(), 20000));
  TCategoryPanel *ek = expanded(w, 100201);
  cardOf(ek)->btnReadOut->click();
  TFrameLis200Readout *page = w.form->Lis200Readout();
  ASSERT_NE(page, nullptr);
  ASSERT_TRUE(QTest::qWaitFor([&] { return page->isVisible(); }, 20000));
  QLabel *caption = page->pnlInfo;
  EXPECT_EQ(caption->text(), ek->caption());
  const int needed = caption->wordWrap() ? caption->heightForWidth(caption->width())
                                         : caption->fontMetrics().height();
  EXPECT_LE(needed, caption->height()) << caption->text().toStdString();
  if (!caption->wordWrap())
    EXPECT_LE(caption->fontMetrics().horizontalAdvance(caption->text()), caption->width());
  const QStringList unreadable = testsupport::unreadableTexts(page);
  EXPECT_TRUE(unreadable.isEmpty()) << unreadable.join(QStringLiteral("; ")).toStdString();

  const auto overlaps = [&] {
    QStringList found;
    QList<QWidget *> shown;
    for (QWidget *c : page->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
      if (c->isVisibleTo(page) && c->geometry().bottom() < page->pnlsldngvmdArchive->geometry().top())
        shown << c;
    for (int i = 0; i < shown.size(); ++i)
      for (int j = i + 1; j < shown.size(); ++j)
        if (shown[i]->geometry().intersects(shown[j]->geometry()))
          found << shown[i]->objectName() + u'/' + shown[j]->objectName();
    return found;
  };
  EXPECT_TRUE(overlaps().isEmpty()) << overlaps().join(QStringLiteral(", ")).toStdString();
  page->btn3->click();
  ASSERT_TRUE(page->btnFastSaveOpt->isVisibleTo(page));
  EXPECT_TRUE(overlaps().isEmpty()) << overlaps().join(QStringLiteral(", ")).toStdString();
  page->btn3->click();
  EXPECT_FALSE(page->btnFastSaveOpt->isVisibleTo(page));
}

// An idle card shows an empty bar (no busy stripes) and whole titles, and its range choice follows the device.
TEST(QuickReadWindow, AnIdleCardShowsAnEmptyBarAndWholeTitles)
{
  QuickReadWindow w;
  w.exec(QStringLiteral("INSERT INTO Lis200_option (DEVNUM, ARCHIV1, ARCHIV3) VALUES (100201, 0, 0)"));
  w.open();
  for (const qint64 number : {100201, 100204}) {
    TFrameLis200ViewDeviceDetails *card = cardOf(expanded(w, number));
    ASSERT_NE(card, nullptr);
    EXPECT_LT(card->pbInfoConnect1->minimum(), card->pbInfoConnect1->maximum()) << number;
    EXPECT_LE(card->pbInfoConnect1->value(), card->pbInfoConnect1->minimum());  // reset or at its start
    for (QLabel *title : {card->lbl2, card->lbl3})
      EXPECT_GE(title->width(), title->fontMetrics().horizontalAdvance(title->text())) << title->text().toStdString();
    EXPECT_EQ(card->cbb1->count(), number == 100204 ? 3 : 4) << number;
  }
}

// The texts of the card that do not fit where they are shown, each as "name: text": a control that the card
// cuts off at its edges, or whose text is wider than the control.
QStringList cutTexts(QWidget *card)
{
  QStringList cut;
  const QRect room = card->rect();
  for (QWidget *w : card->findChildren<QWidget *>()) {
    if (!w->isVisibleTo(card) || w->inherits("QLineEdit") && w->parentWidget()->inherits("QAbstractSpinBox"))
      continue;
    QString text;
    int width = w->width();
    if (auto *label = qobject_cast<QLabel *>(w); label && label->pixmap().isNull()) {
      text = label->text();
      width -= 2 * label->margin() + 2 * label->frameWidth();
    } else if (auto *button = qobject_cast<QPushButton *>(w)) {
      text = button->text();
      width -= 8;
    } else if (auto *combo = qobject_cast<QComboBox *>(w)) {
      text = combo->currentText();
      width -= 24;
    } else if (auto *date = qobject_cast<QDateTimeEdit *>(w)) {
      text = date->text();
      width -= 6;
    } else {
      continue;
    }
    const QRect shown(w->mapTo(card, QPoint(0, 0)), w->size());
    if (!room.contains(shown) || w->fontMetrics().horizontalAdvance(text) > width ||
        w->height() < w->fontMetrics().height())
      cut << w->objectName() + QStringLiteral(": ") + text;
  }
  return cut;
}

QStringList fontWarnings;

// A card that was read shows the date and caption under its picture whole, and its log strip at full height
// inside its panel; every other text of the card is whole too. Opening the window warns of no font size.
TEST(QuickReadWindow, TheCardShowsEveryTextWhole)
{
  QuickReadWindow w;
  for (const qint64 number : {100201, 100204})
    w.exec(QStringLiteral("INSERT INTO Z_PUNKT (KPRGNUM, CALIBRATIONDATE) VALUES (%1, '2026-12-19 13:05:48')").arg(number));
  fontWarnings.clear();
  const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &text) {
    if (text.contains(QLatin1String("QFont")))
      fontWarnings << text;
  });
  w.open();
  qInstallMessageHandler(previous);
  EXPECT_TRUE(fontWarnings.isEmpty()) << fontWarnings.join(u'\n').toStdString();
  for (const qint64 number : {100201, 100204}) {
    TFrameLis200ViewDeviceDetails *card = cardOf(expanded(w, number));
    ASSERT_NE(card, nullptr);
    card->cbb_Log->insertItem(0, QStringLiteral("Файл 261219_130548000_100201.rdt отклонён обработкой"));
    card->cbb_Log->setCurrentIndex(0);
    ASSERT_TRUE(card->dtpLastReadout->isVisibleTo(card)) << number;
    EXPECT_GE(card->cbb_Log->height(), card->cbb_Log->sizeHint().height());
    EXPECT_TRUE(cutTexts(card).isEmpty()) << number << ": " << cutTexts(card).join(u'|').toStdString();
    // The panel shows the whole card.
    EXPECT_TRUE(card->parentWidget()->rect().contains(card->geometry())) << number;
  }
}

// "Анализ данных" leaves the card's device for the analysis program, whatever it showed last.
TEST(QuickReadWindow, DataAnalysisHandsOverTheCardsDevice)
{
  QuickReadWindow w;
  w.open();
  common::Quorvel_INIWrite(QStringLiteral("TreeViewIndex"), QStringLiteral("IndexType"), QStringLiteral("Device"));
  common::Quorvel_INIWrite(QStringLiteral("TreeViewIndex"), QStringLiteral("IndexText"), QStringLiteral("EK290 № 100202.1"));
  cardOf(expanded(w, 100201))->btnViewResults->click();
  const QString text = analysis::RememberedDeviceText();
  common::TreeItem *node = analysis::TreeItemSearch(&w.form->pnlwthtrvw1->tvUchet()->tree(), text);
  ASSERT_NE(node, nullptr) << text.toStdString();
  EXPECT_EQ(common::GasDevice(node)->DevNum, 100201);
  EXPECT_EQ(common::Quorvel_INIRead(QStringLiteral("TreeViewIndex"), QStringLiteral("Index"), QString()), "100201");
}

// The quick-read list as a person sees it on a real X server (Xvfb): one panel expanded, the status bar
// with the link summary; the meter's card and pages, the corrector's options. The images stay in the build
// folder's screenshots/ folder.
TEST(QuickReadWindow, ScreenshotUnderXvfb)
{
  testsupport::expectShotsUnderXvfb(QStringLiteral("QuickReadWindow.DISABLED_ShowAndGrab"),
                                    {QStringLiteral("reader-quick-read-list.png"), QStringLiteral("reader-card-qsonic.png"),
                                     QStringLiteral("reader-card-options.png"), QStringLiteral("reader-card-readout.png"),
                                     QStringLiteral("reader-card-options-lis200.png")});
}

TEST(QuickReadWindow, DISABLED_ShowAndGrab)
{
  const QString dir = qEnvironmentVariable("QUORVEL_SCREENSHOTS");
  ASSERT_FALSE(dir.isEmpty());
  QuickReadWindow w;
  common::Quorvel_INIWrite(QStringLiteral("DatabaseConnection"), QStringLiteral("LocalDatabase"), w.dbFile);
  w.exec(QStringLiteral("INSERT INTO Z_PUNKT (KPRGNUM, CALIBRATIONDATE) VALUES (100201, '2026-12-19 13:05:48')"));
  w.open();
  w.form->move(20, 20);
  w.form->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(w.form.get(), 30000));
  // Each shot once every sliding panel has come to rest and the window has drawn it.
  const auto shot = [&](const char *file) {
    const auto sliding = [&] {
      for (const common::TPanelSlidingVmd *p : w.form->findChildren<common::TPanelSlidingVmd *>())
        if (p->IsSliding())
          return true;
      return false;
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sliding(); }, 20000)) << file;
    QCoreApplication::processEvents();
    const QImage screen = w.form->screen()->grabWindow(0).toImage();
    ASSERT_TRUE(screen.copy(w.form->frameGeometry()).save(dir + u'/' + QLatin1String(file)));
  };
  w.form->pnlsldngvmdClick();  // the quick-read panel
  w.panelOf(100201)->expand();
  if (TFrameLis200ViewDeviceDetails *card = cardOf(w.panelOf(100201))) {
    card->cbb_Log->insertItem(0, QStringLiteral("Обработка файлов завершена с ошибками"));
    card->cbb_Log->setCurrentIndex(0);
  }
  shot("reader-quick-read-list.png");
  // The meter's card with its picture, then its properties and read-out pages.
  TCategoryPanel *qs = expanded(w, 100204);
  shot("reader-card-qsonic.png");
  cardOf(qs)->btnChangeDeviceOptions->click();
  shot("reader-card-options.png");
  w.form->pnlsldngvmdClick();
  TCategoryPanel *ek = expanded(w, 100201);
  cardOf(ek)->btnReadOut->click();
  shot("reader-card-readout.png");
  cardOf(ek)->btnChangeDeviceOptions->click();
  shot("reader-card-options-lis200.png");
}

// The card's log on a 1366x768 screen under a window manager: its longest line is whole in the open list, which
// stays on the screen.
TEST(QuickReadWindow, TheCardsLogListShowsItsLongestLineWhole)
{
  testsupport::expectShotsUnderXvfb(QStringLiteral("QuickReadWindow.DISABLED_LogListOnALowScreen"),
                                    {QStringLiteral("reader-card-log-list-1366x768.png")}, QStringLiteral("1366x768x24"),
                                    testsupport::WindowManager::Openbox);
}

TEST(QuickReadWindow, DISABLED_LogListOnALowScreen)
{
  const QString dir = qEnvironmentVariable("QUORVEL_SCREENSHOTS");
  ASSERT_FALSE(dir.isEmpty());
  QuickReadWindow w;
  common::Quorvel_INIWrite(QStringLiteral("DatabaseConnection"), QStringLiteral("LocalDatabase"), w.dbFile);
  w.exec(QStringLiteral("UPDATE DEVICES SET \"TYPE\" = 'QsonicMax' WHERE DEVNUM = 100204"));  // named whole below
  w.open();
  w.form->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(w.form.get(), 30000));
  w.form->pnlsldngvmdClick();
  TFrameLis200ViewDeviceDetails *card = cardOf(expanded(w, 100201));
  ASSERT_NE(card, nullptr);
  const QString longest = QStringLiteral("Файл 261219_130548000_100201.rdt отклонён обработкой: архив 3 прибора 100201 "
                                         "содержит записи с датами позже времени считывания (19.12.2026 13:05:48), файл "
                                         "оставлен в папке архива");
  for (const QString &line : {QStringLiteral("Старт считывания"), longest, QStringLiteral("Считывание завершено")})
    card->cbb_Log->insertItem(0, line);
  card->cbb_Log->setCurrentIndex(0);
  QTest::qWait(800);
  card->cbb_Log->showPopup();
  QTest::qWait(500);
  QAbstractItemView *list = card->cbb_Log->view();
  ASSERT_TRUE(list->isVisible());
  // Wider than the screen: on two lines, every word of it within the row.
  const QRect row = list->visualRect(list->model()->index(1, 0));
  const QRect text = list->fontMetrics().boundingRect(QRect(0, 0, row.width() - 8, 1000), Qt::TextWordWrap, longest);
  EXPECT_GE(row.height(), text.height()) << row.height() << " for " << text.height();
  EXPECT_GE(row.height(), 2 * list->fontMetrics().height());
  EXPECT_EQ(list->textElideMode(), Qt::ElideNone);
  const QRect popup(list->window()->mapToGlobal(QPoint(0, 0)), list->window()->size());
  EXPECT_TRUE(list->screen()->availableGeometry().contains(popup)) << popup.x() << "+" << popup.width();
  ASSERT_TRUE(w.form->screen()->grabWindow(0).save(dir + QStringLiteral("/reader-card-log-list-1366x768.png")));
  card->cbb_Log->hidePopup();
}

// The options page as it opens from a card, in the window's fixed size: every group on it gets the height it
// needs (the modem settings scroll within their page rather than being squeezed), the buttons below stay in
// the host; a meter whose connection is not set up yet shows the settings of its protocol.
TEST(QuickReadWindow, TheOptionsPageShowsItsGroupsWhole)
{
  QuickReadWindow w;
  auto *options = w.showWithOptions();
  ASSERT_NE(options, nullptr);
  TFormReadOut &f = *w.form;
  QWidget *host = f.panel(QStringLiteral("pnlsldngvmdfrmsOptions"));
  const struct {
    qint64 device;
    QWidget *settings;
  } cases[] = {{100204, options->pnlOptionQsonic}, {100201, options->pnlInstrumentValuesEditor}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.device);
    cardOf(expanded(w, c.device))->btnChangeDeviceOptions->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return options->isVisible() && !f.panel(QStringLiteral("pnlsldngvmdfrmsOptions"))->IsSliding(); },
                                20000));
    for (QWidget *panel : {options->pnlInstrumentValuesEditor, options->pnlOptionQsonic, options->pnlOptionModbus})
      EXPECT_EQ(panel->isVisibleTo(options), panel == c.settings) << panel->objectName().toStdString();
    for (QGroupBox *g : options->findChildren<QGroupBox *>())
      if (g->isVisibleTo(options))
        EXPECT_GE(g->height(), g->minimumSizeHint().height()) << g->title().toStdString();
    EXPECT_LE(options->OKBtn->mapTo(host, QPoint(0, options->OKBtn->height())).y(), host->height());
    f.pnlsldngvmdClick();
  }
}

// Opening the options of devices in any order never shows a box: the clock-difference limits of each device show
// as stored, those outside the editor's range (the 0 and 0 of a row the suite made without them) as the
// defaults 1 and 30; the editor's checks still answer a change by the user.
TEST(QuickReadWindow, OpeningDeviceOptionsInAnyOrderShowsNoBox)
{
  QuickReadWindow w;
  const struct {
    qint64 device;
    const char *type;
    int minimum, maximum;  // stored
    int shownMinimum, shownMaximum;
  } stored[] = {{100201, "EK270", 0, 0, 1, 30}, {100202, "EK290", 20, 25, 20, 25}, {100203, "TC220", 2, 5, 2, 5}};
  for (const auto &d : stored) {
    readout::TLis200_Option o = interactiveLis200Option(d.device, QLatin1String(d.type), true);
    o.FMinDifTime = d.minimum;
    o.FMaxDifTime = d.maximum;
    readout::SaveLis200Option(w.db.sqlDatabase(), o);
  }
  auto *options = w.showWithOptions();
  ASSERT_NE(options, nullptr);
  TFormReadOut &f = *w.form;
  testsupport::ModalDriver modals;
  modals.setFallback(modals.message());
  // Every step from one kind of limits to another, the QSonic meter between.
  for (const qint64 device : {100201, 100204, 100201, 100202, 100203, 100202, 100201, 100203, 100204, 100202}) {
    SCOPED_TRACE(device);
    cardOf(expanded(w, device))->btnChangeDeviceOptions->click();
    QCoreApplication::processEvents();
    EXPECT_EQ(modals.boxes, QStringList{});
    for (const auto &d : stored)
      if (d.device == device) {
        EXPECT_EQ(options->seSpEditMin->value(), d.shownMinimum);
        EXPECT_EQ(options->seSpEditMax->value(), d.shownMaximum);
      }
    f.pnlsldngvmdClick();
  }
  // The phone takes its 12 characters.
  EXPECT_EQ(options->pnlModemAndPhone->cbbPhone->lineEdit()->maxLength(), 12);
  // A maximum set to the minimum by the user is refused and put above it.
  options->seSpEditMax->setValue(options->seSpEditMin->value());
  EXPECT_EQ(modals.boxes,
            QStringList{"Ошибка|Максимальная разница (мин) меньше или равна установленной Минимальной разницы (мин)!"});
  EXPECT_EQ(options->seSpEditMax->value(), options->seSpEditMin->value() + 1);
}

// A meter whose type is wider than its column with the indent ("QsonicMax") is named whole in its panel's
// header and in the header of its properties.
TEST(QuickReadWindow, ALongDeviceTypeIsShownWhole)
{
  QuickReadWindow w;
  common::Quorvel_INIWrite(QStringLiteral("DatabaseConnection"), QStringLiteral("LocalDatabase"), w.dbFile);
  w.exec(QStringLiteral("UPDATE DEVICES SET \"TYPE\" = 'QsonicMax' WHERE DEVNUM = 100204"));
  w.open();
  w.form->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(w.form.get(), 30000));
  TCategoryPanel *qs = expanded(w, 100204);
  ASSERT_NE(qs, nullptr);
  // A QSonic model: its connection is set up as an MMS meter's.
  EXPECT_TRUE(qs->caption().contains(QStringLiteral("QsonicMax   № 100204"))) << qs->caption().toStdString();
  EXPECT_TRUE(qs->caption().trimmed().endsWith(QStringLiteral("MMS"))) << qs->caption().toStdString();
  EXPECT_EQ(w.value("select PROTOCOL from Connectopt where DEVNUM = 100204").toString().trimmed(), "MMS");
  cardOf(qs)->btnChangeDeviceOptions->click();
  auto *options = qobject_cast<TFrameEditingDevicesOptionsLis200 *>(w.form->frames.FrameEditingDevicesOptionsLis200.data());
  ASSERT_NE(options, nullptr);
  ASSERT_TRUE(QTest::qWaitFor([&] { return options->isVisible(); }, 20000));
  EXPECT_EQ(options->vledGasMeter->Values(QStringLiteral("Тип")), "QsonicMax");
  const int row = [&] {
    for (int r = 0; r < options->vledGasMeter->RowCount(); ++r)
      if (options->vledGasMeter->Keys(r) == u"Тип")
        return r;
    return -1;
  }();
  ASSERT_GE(row, 0);
  const QRect cell = options->vledGasMeter->visualRect(options->vledGasMeter->model()->index(row, 1));
  EXPECT_GE(cell.width(), options->vledGasMeter->fontMetrics().horizontalAdvance(QStringLiteral("QsonicMax")) + 6);
}
