// The device card of an MMS meter in the reader's main window, against the MMS device simulator: "Запуск"
// reads the chosen journals into the database and the card's log says what came of it.

#include <gtest/gtest.h>

#include <QComboBox>
#include <QPushButton>
#include <QImage>
#include <QScreen>
#include <QElapsedTimer>
#include <QLabel>
#include <QListWidget>
#include <QStatusBar>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QDateTimeEdit>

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
constexpr qint64 kSecondMeter = 12345679;

// The main window over a database holding one QSonic meter (two with `second`) reached over MMS at the
// simulator's port, whose options choose the hourly journal.
struct MmsCard : QuickReadDb {
  explicit MmsCard(const QString &type, const QDateTime &first = QDateTime(), bool second = false)
      : device(sim::MmsSimContent::qsonic(30, 0, first.isValid() ? first : hourAgo(30)))
  {
    device.withDevice([](sim::MmsSimDevice &d) { return d.content().entriesPerReply = 12; });
    port = device.start();
    customer(1, QStringLiteral("Котельная №3"), QStringLiteral("г. Торжок, ул. Ленина, 5"));
    for (const qint64 number : second ? QList<qint64>{kMeter, kSecondMeter} : QList<qint64>{kMeter}) {
      QuickReadDb::device(number, type, 1);
      exec(QStringLiteral("INSERT INTO Connectopt (DEVNUM, \"TYPE\", PROTOCOL, IPADRESS, IPPORT) VALUES (:p1, :p2, "
                          "'MMS', '127.0.0.1', :p3)"),
           {number, type, port});
      readout::TLis200_Option option;
      option.FDevNum = number;
      option.FDevType = type;
      option.FARCHIV1 = QStringLiteral("1");  // the hourly journal
      readout::SaveLis200Option(db.sqlDatabase(), option);
    }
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
  TFrameLis200ViewDeviceDetails *card(qint64 meter = kMeter)
  {
    TCategoryPanel *panel = nullptr;
    EXPECT_TRUE(QTest::qWaitFor([&] { return (panel = form->QuickReadPanelOf(meter)) != nullptr; }, 20000));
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

// Two cards with different range choices: each "Запуск" reads what its own box shows, whatever the other
// card chose; "Последние записи" reads the last entries of the journal also after a read has set both
// option dates to its own time; "Последнее считывание" shows the read at once.
TEST(MmsCard, EachCardReadsTheRangeItsBoxShows)
{
  MmsCard r(QStringLiteral("QsonicMax"), QDateTime(), true);
  const auto rows = [&](qint64 meter) {
    return r.count(QStringLiteral("SELECT COUNT(*) FROM MMS_Q_HOURS_ARC WHERE DEVNUM = :p1"), {meter});
  };
  const auto ranges = [&] {
    int n = 0;
    for (const sim::MmsSimRequest &q : r.device.requests())
      n += q.service == "Start" && q.detail.startsWith("ArchRange(:");
    return n;
  };
  TFrameLis200ViewDeviceDetails *first = r.card(kMeter);
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(first->dtpLastReadout->isHidden());  // never read
  first->cbb1->setCurrentIndex(1);
  emit first->cbb1->activated(1);  // "Последние записи"

  // The other meter's card shows "Автоматически": the whole journal, no range asked.
  TFrameLis200ViewDeviceDetails *second = r.card(kSecondMeter);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->cbb1->currentText(), QStringLiteral("Автоматически"));
  r.device.clearRequests();
  second->btnFastReadout->click();
  EXPECT_EQ(ranges(), 0);
  EXPECT_EQ(rows(kSecondMeter), 30);
  EXPECT_EQ(rows(kMeter), 0);

  // The first card kept its choice: the last entries of the whole journal.
  ASSERT_EQ(r.card(kMeter), first);
  EXPECT_EQ(first->cbb1->currentText(), QStringLiteral("Последние записи"));
  for (int read = 0; read < 2; ++read) {
    SCOPED_TRACE(read);
    r.device.clearRequests();
    first->btnFastReadout->click();
    EXPECT_EQ(ranges(), 1);
    ASSERT_FALSE(r.device.requests().isEmpty());
    EXPECT_EQ(rows(kMeter), 30) << r.cardLog(first).join(u'\n').toStdString();
    EXPECT_FALSE(first->dtpLastReadout->isHidden());
    EXPECT_LE(qAbs(first->dtpLastReadout->dateTime().secsTo(QDateTime::currentDateTime())), 120);
    // Entries the database lost since: the next read brings them back.
    r.exec(QStringLiteral("DELETE FROM MMS_Q_HOURS_ARC WHERE DEVNUM = :p1 AND NUMBERRECORD >= 20"), {kMeter});
  }
  EXPECT_TRUE(r.cardLog(first).contains(QStringLiteral("Часовой архив: сохранено новых записей: 10.")))
      << r.cardLog(first).join(u'\n').toStdString();
  EXPECT_TRUE(r.modal.boxes.isEmpty()) << r.modal.boxes.join(u'\n').toStdString();
}

// "Остановить" while the meter answers late: no error box; the card's log says the operator stopped the read
// and what the journal stored; the entries stored stay and the next "Запуск" reads the rest.
TEST(MmsCard, TheCardsStopIsToldAsTheOperatorsStop)
{
  MmsCard r(QStringLiteral("QsonicMax"));
  TFrameLis200ViewDeviceDetails *card = r.card();
  ASSERT_NE(card, nullptr);
  // Requests: 1 to 9 the association, 10 the first page of 12 entries, 11 the second, late.
  r.device.setFaults({.replyDelayMs = 3000, .lateFrom = 11});
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, [&] {
    if (r.device.requests().size() < 11)
      return;
    watch.stop();
    QTimer::singleShot(300, [&] { card->btnFastReadout->click(); });
  });
  watch.start(10);
  QElapsedTimer took;
  took.start();
  card->btnFastReadout->click();
  EXPECT_LT(took.elapsed(), 6000);
  const QStringList log = r.cardLog(card);
  for (const char *line : {"Часовой архив: сохранено новых записей: 12.", "Считывание часового архива прервано.",
                           "Считывание остановлено оператором."})
    EXPECT_TRUE(log.contains(QString::fromUtf8(line))) << line << "\n" << log.join(u'\n').toStdString();
  EXPECT_TRUE(r.modal.boxes.isEmpty()) << r.modal.boxes.join(u'\n').toStdString();
  EXPECT_EQ(card->btnFastReadout->text(), QStringLiteral("Запуск"));
  EXPECT_EQ(r.count(QStringLiteral("SELECT COUNT(*) FROM MMS_Q_HOURS_ARC WHERE DEVNUM = :p1"), {kMeter}), 12);

  r.device.setFaults({});
  card->btnFastReadout->click();
  EXPECT_EQ(r.count(QStringLiteral("SELECT COUNT(*) FROM MMS_Q_HOURS_ARC WHERE DEVNUM = :p1"), {kMeter}), 30);
}

// The MMS page opened from a meter's card after another meter was read, as a person sees it on a 1366x768
// X server with a window manager: the page names the meter, shows none of the other meter's entries and
// log lines, and its log stands above the status bar.
TEST(MmsCard, PageFromTheCardScreenshotUnderXvfb)
{
  testsupport::expectShotsUnderXvfb(QStringLiteral("MmsCard.DISABLED_PageFromTheCardAndGrab"),
                                    {QStringLiteral("reader-mms-page-from-card.png")}, QStringLiteral("1366x768x24"),
                                    testsupport::WindowManager::Openbox);
}

TEST(MmsCard, DISABLED_PageFromTheCardAndGrab)
{
  const QString dir = qEnvironmentVariable("QUORVEL_SCREENSHOTS");
  ASSERT_FALSE(dir.isEmpty());
  MmsCard r(QStringLiteral("QsonicMax"), QDateTime(), true);
  r.form->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(r.form.get(), 30000));
  TFrameLis200ViewDeviceDetails *other = r.card(kSecondMeter);
  ASSERT_NE(other, nullptr);
  other->btnFastReadout->click();
  ASSERT_EQ(r.count(QStringLiteral("SELECT COUNT(*) FROM MMS_Q_HOURS_ARC WHERE DEVNUM = :p1"), {kSecondMeter}), 30);
  TFrameLis200ViewDeviceDetails *card = r.card(kMeter);
  ASSERT_NE(card, nullptr);
  card->btnReadOut->click();
  auto *page = r.form->findChild<TFrameMMSReadout *>();
  ASSERT_NE(page, nullptr);
  QTest::qWait(800);
  // The page serves the meter of the card: none of the other meter's rows or log lines.
  EXPECT_TRUE(page->pnlInfo->text().contains(QString::number(kMeter))) << page->pnlInfo->text().toStdString();
  EXPECT_TRUE(page->pnlInfo->isVisible());
  EXPECT_LE(page->journalTables[0]->rowCount(), 2);
  EXPECT_EQ(page->lbLog->count(), 0);
  // The log stands whole above the window's status bar.
  QWidget *status = r.form->statusBar();
  const QRect log(page->lbLog->mapTo(r.form.get(), QPoint(0, 0)), page->lbLog->size());
  EXPECT_LE(log.bottom(), status->mapTo(r.form.get(), QPoint(0, 0)).y()) << log.bottom();
  const QImage screen = r.form->screen()->grabWindow(0).toImage();
  ASSERT_TRUE(screen.copy(r.form->frameGeometry()).save(dir + QStringLiteral("/reader-mms-page-from-card.png")));
}
