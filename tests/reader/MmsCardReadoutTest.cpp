// The device card of an MMS meter in the reader's main window, against the MMS device simulator: "Запуск"
// reads the chosen journals into the database and the card's log says what came of it.

#include <gtest/gtest.h>

#include <QComboBox>
#include <QPushButton>
#include <QImage>
#include <QScreen>
#include <QTest>

#include "QuickReadSupport.h"
#include "comm/Clock.h"
#include "common/DbConnectPrompt.h"
#include "common/QuorvelIni.h"
#include "mmssim/MmsSimulator.h"
#include "reader/ReaderState.h"
#include "reader/gui/DeviceCard.h"
#include "reader/gui/FrameMMSReadout.h"
#include "reader/gui/FormReadOut.h"
#include "reader/gui/QuickReadPanels.h"
#include "readout/ReaderSettings.h"
#include "readout/ReadoutContext.h"
#include "support/ModalDriver.h"
#include "support/Screenshots.h"

using namespace quorvel;
using namespace quorvel::reader;
using namespace quorvel::testing;

namespace {

constexpr qint64 kMeter = 12345678;

// The main window over a database holding one QSonic meter reached over MMS at the simulator's port, whose
// options choose the hourly journal.
struct MmsCard : QuickReadDb {
  explicit MmsCard(const QString &type, const QDateTime &first = QDateTime())
      : device(sim::MmsSimContent::qsonic(30, 0, first.isValid() ? first : hourAgo(30)))
  {
    device.withDevice([](sim::MmsSimDevice &d) { return d.content().entriesPerReply = 12; });
    port = device.start();
    customer(1, QStringLiteral("Котельная №3"), QStringLiteral("г. Торжок, ул. Ленина, 5"));
    QuickReadDb::device(kMeter, type, 1);
    exec(QStringLiteral("INSERT INTO Connectopt (DEVNUM, \"TYPE\", PROTOCOL, IPADRESS, IPPORT) VALUES (:p1, :p2, 'MMS', "
                        "'127.0.0.1', :p3)"),
         {kMeter, type, port});
    readout::TLis200_Option option;
    option.FDevNum = kMeter;
    option.FDevType = type;
    option.FARCHIV1 = QStringLiteral("1");  // the hourly journal
    readout::SaveLis200Option(db.sqlDatabase(), option);
    ctx.gst_Path = app.dir.path() + u'/';
    // The window opens this database again when it is activated.
    common::Quorvel_INIWrite(QStringLiteral("DatabaseConnection"), QStringLiteral("LocalDatabase"), dbFile);
    form = openReaderWindow(dm, state, ctx, login, prompt, &clock);
    ctx.controls = form.get();
    modal.setFallback(modal.message(QMessageBox::Ok));
  }
  ~MmsCard()
  {
    form.reset();
    device.stop();
  }
  static QDateTime hourAgo(int hours)
  {
    const QDateTime now = QDateTime::currentDateTime();
    return QDateTime(now.date(), QTime(now.time().hour(), 0), Qt::UTC).addSecs(-3600 * hours);
  }
  // The card of the meter's quick-read panel, expanded.
  TFrameLis200ViewDeviceDetails *card()
  {
    TCategoryPanel *panel = nullptr;
    EXPECT_TRUE(QTest::qWaitFor([&] { return (panel = form->QuickReadPanelOf(kMeter)) != nullptr; }, 20000));
    if (!panel)
      return nullptr;
    panel->expand();
    return panel->findChild<TFrameLis200ViewDeviceDetails *>(QStringLiteral("FrameLis200ViewDeviceDetails"));
  }
  // The card's log, first line first.
  QStringList cardLog(TFrameLis200ViewDeviceDetails *c) const
  {
    QStringList lines;
    for (int i = c->cbb_Log->count() - 1; i >= 0; --i)
      lines << c->cbb_Log->itemText(i);
    return lines;
  }
  int pages() const
  {
    int n = 0;
    for (const sim::MmsSimRequest &r : device.requests())
      n += r.service == "ReadJournal";
    return n;
  }

  sim::MmsSimulator device;
  quint16 port = 0;
  comm::ScaledClock clock{10};  // the read-out's pauses ten times shorter
  ReaderState state;
  readout::ReadoutContext ctx;
  common::LoginState login;
  common::HeadlessDbConnectPrompt prompt;
  TDM dm;
  testsupport::ModalDriver modal;
  std::unique_ptr<TFormReadOut> form;
};

}  // namespace

// "Запуск" of a QSonic card, for the type texts meters name themselves with, in each range mode of an MMS
// device: the hourly journal is read and stored, the card's log says how many entries came; a second press
// with nothing new says that too.
TEST(MmsCard, TheQSonicCardReadsTheJournalsTheDatabaseLacksAndSaysWhatCame)
{
  for (const char *type : {"QsonicMax", "QSonic"}) {
    SCOPED_TRACE(type);
    MmsCard r(QString::fromLatin1(type));
    TFrameLis200ViewDeviceDetails *card = r.card();
    ASSERT_NE(card, nullptr);
    QStringList ranges;
    for (int i = 0; i < card->cbb1->count(); ++i)
      ranges << card->cbb1->itemText(i);
    EXPECT_EQ(ranges, (QStringList{"Автоматически", "Последние записи", "Записи между датами"}));
    for (int mode = 0; mode < 3; ++mode) {
      SCOPED_TRACE(mode);
      // The options' dates as a user sets them for the last records and the records between dates (a read
      // leaves both at its own time).
      r.form->setValue(QStringLiteral("FrameEditingDevicesOptionsLis200"), QStringLiteral("dtpBeginDate"),
                       QStringLiteral("dateTime"), MmsCard::hourAgo(48));
      r.form->setValue(QStringLiteral("FrameEditingDevicesOptionsLis200"), QStringLiteral("dtpEndDate"),
                       QStringLiteral("dateTime"), MmsCard::hourAgo(-1));
      r.exec(QStringLiteral("DELETE FROM MMS_Q_HOURS_ARC"));
      r.device.clearRequests();
      card->cbb1->setCurrentIndex(mode);
      emit card->cbb1->activated(mode);  // the user's choice
      card->btnFastReadout->click();
      EXPECT_GT(r.pages(), 0);
      EXPECT_EQ(r.count(QStringLiteral("SELECT COUNT(*) FROM MMS_Q_HOURS_ARC WHERE DEVNUM = :p1"), {kMeter}), 30);
      const QStringList log = r.cardLog(card);
      EXPECT_TRUE(log.contains(QStringLiteral("Часовой архив: сохранено новых записей: 30."))) << log.join(u'\n').toStdString();
      EXPECT_TRUE(QTest::qWaitFor([&] { return card->btnFastReadout->text() == QStringLiteral("Запуск"); }, 20000));
    }
    // Nothing new since: the read says so.
    card->cbb1->setCurrentIndex(0);
    emit card->cbb1->activated(0);
    card->btnFastReadout->click();
    EXPECT_EQ(r.count(QStringLiteral("SELECT COUNT(*) FROM MMS_Q_HOURS_ARC WHERE DEVNUM = :p1"), {kMeter}), 30);
    EXPECT_TRUE(r.cardLog(card).contains(QStringLiteral("Часовой архив: новых записей нет: все прочитанные (30) уже есть в базе.")))
        << r.cardLog(card).join(u'\n').toStdString();
  }
}

// The meter's card after a read as a person sees it on a 1366x768 X server (Xvfb): its range choice whole,
// its log strip with the read's last line. The image stays in the build folder's screenshots/ folder.
TEST(MmsCard, ScreenshotUnderXvfb)
{
  testsupport::expectShotsUnderXvfb(QStringLiteral("MmsCard.DISABLED_ReadAndGrab"), {QStringLiteral("reader-card-mms-read.png")},
                                    QStringLiteral("1366x768x24"));
}

TEST(MmsCard, DISABLED_ReadAndGrab)
{
  const QString dir = qEnvironmentVariable("QUORVEL_SCREENSHOTS");
  ASSERT_FALSE(dir.isEmpty());
  MmsCard r(QStringLiteral("QsonicMax"));
  r.form->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(r.form.get(), 30000));
  TFrameLis200ViewDeviceDetails *card = r.card();
  ASSERT_NE(card, nullptr);
  card->cbb1->setCurrentIndex(2);
  emit card->cbb1->activated(2);
  r.form->setValue(QStringLiteral("FrameEditingDevicesOptionsLis200"), QStringLiteral("dtpBeginDate"),
                   QStringLiteral("dateTime"), MmsCard::hourAgo(48));
  card->btnFastReadout->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return card->btnFastReadout->text() == QStringLiteral("Запуск"); }, 20000));
  // The strip shows the line before the link's end: what the read stored.
  const int stored = card->cbb_Log->findText(QStringLiteral("Часовой архив: сохранено новых записей: 30."));
  ASSERT_GE(stored, 0);
  card->cbb_Log->setCurrentIndex(stored);
  // The chosen range and the strip's line are drawn whole.
  EXPECT_GE(card->cbb1->width(), card->cbb1->sizeHint().width());
  QTest::qWait(500);
  const QImage screen = r.form->screen()->grabWindow(0).toImage();
  ASSERT_TRUE(screen.copy(r.form->frameGeometry()).save(dir + QStringLiteral("/reader-card-mms-read.png")));
}

// "Считать архивы" of the MMS page, opened from the card's "Считывание": connected with "Подключить", the
// journals chosen in the device's options are read.
TEST(MmsCard, ThePageReadsTheChosenJournalsOfTheMeter)
{
  MmsCard r(QStringLiteral("QsonicMax"));
  TFrameLis200ViewDeviceDetails *card = r.card();
  ASSERT_NE(card, nullptr);
  card->btnReadOut->click();
  auto *page = r.form->findChild<TFrameMMSReadout *>();
  ASSERT_NE(page, nullptr);
  page->btnConnectMMS->click();
  ASSERT_TRUE(page->btnReadoutArcMMS->isEnabled());
  page->btnReadoutArcMMS->click();
  EXPECT_GT(r.pages(), 0);
  EXPECT_EQ(r.count(QStringLiteral("SELECT COUNT(*) FROM MMS_Q_HOURS_ARC WHERE DEVNUM = :p1 AND DEVTYPE = 'QsonicMax'"),
                    {kMeter}),
            30);
}
