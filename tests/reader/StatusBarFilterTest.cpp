#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QMessageBox>
#include <QStatusBar>
#include <QScreen>
#include <QTest>

#include "analysis/gui/PanelIntegratedDeviceFilter.h"
#include "comm/Clock.h"
#include "common/DbConnectPrompt.h"
#include "common/gui/PanelSliding.h"
#include "reader/ReaderState.h"
#include "reader/gui/FormReadOut.h"
#include "reader/gui/QuickReadPanels.h"
#include "readout/ReadoutContext.h"
#include "support/ModalDriver.h"
#include "support/ProgramFolder.h"
#include "support/Screenshots.h"

using namespace quorvel;
using namespace quorvel::reader;
using analysis::TUseFilterInModule;

namespace {

class FastClock : public comm::Clock {
public:
  qint64 nowMs() const override { return m_now; }
  void wait(qint64 ms) override { m_now += ms; }

private:
  qint64 m_now = 0;
};

struct Window {
  testsupport::TempAppFolder app;
  ReaderState state;
  readout::ReadoutContext ctx;
  common::LoginState login;
  common::HeadlessDbConnectPrompt prompt;
  FastClock clock;
  TDM dm;
  std::unique_ptr<TFormReadOut> form;

  Window()
  {
    TFormReadOut::Services s;
    s.dm = &dm;
    s.state = &state;
    s.ctx = &ctx;
    s.login = &login;
    s.prompt = &prompt;
    s.clock = &clock;
    form = std::make_unique<TFormReadOut>(s);
    form->show();
  }
  analysis::gui::TPanelIntegratedDeviceFilter *filter() const { return form->pnlntgrtdvcfltr1; }
  void settle() const
  {
    EXPECT_TRUE(QTest::qWaitFor([this] { return !filter()->IsSliding(); }, 20000));
  }
  QColor colour(const char *entry) const
  {
    auto *e = form->panel(QLatin1String(entry));
    return e->findChild<QLabel *>()->palette().color(QPalette::WindowText);
  }
  QColor text() const { return form->palette().color(QPalette::WindowText); }
  bool green(const char *entry) const { return colour(entry) == QColor(Qt::darkGreen); }
};

}  // namespace

// Twice "Фильтр приборов": shown with the bar raised and its entry green, then hidden with the bar lowered.
TEST(StatusBarFilter, DeviceFilterTwice)
{
  Window w;
  EXPECT_FALSE(w.state.bStatusBarUP);
  EXPECT_EQ(w.filter()->UseFilterInModule(), TUseFilterInModule::ufDataSetsReadout);
  const int lowered = w.form->sbMain->height();

  w.form->pnlDeviceFilterClick();
  w.settle();
  EXPECT_TRUE(w.form->filterShown());
  EXPECT_TRUE(w.filter()->isVisible());
  EXPECT_TRUE(w.state.bStatusBarUP);
  EXPECT_GT(w.form->sbMain->height(), lowered);
  EXPECT_GE(w.form->sbMain->height(), w.filter()->geometry().bottom());
  EXPECT_EQ(w.filter()->UseFilterInModule(), TUseFilterInModule::ufDataReadout);
  EXPECT_TRUE(w.green("pnlDeviceFilter"));
  EXPECT_EQ(w.colour("pnlFilterSets"), w.text());
  EXPECT_TRUE(w.filter()->VisibleResetFilter()->isVisibleTo(w.filter()));
  EXPECT_TRUE(w.filter()->box(analysis::TAllDeviseAndProtocol::apLis200)->isChecked());
  EXPECT_FALSE(w.filter()->box(analysis::TAllDeviseAndProtocol::apLis200)->isEnabled());
  EXPECT_TRUE(w.filter()->toolTip().startsWith("Фильтр приборов."));

  w.form->pnlDeviceFilterClick();
  w.settle();
  EXPECT_FALSE(w.form->filterShown());
  EXPECT_FALSE(w.state.bStatusBarUP);
  EXPECT_EQ(w.form->sbMain->height(), lowered);
  EXPECT_EQ(w.colour("pnlDeviceFilter"), w.text());
  EXPECT_EQ(w.colour("pnlFilterSets"), w.text());
}

// "Фильтр наборов" over the shown device filter switches it in place.
TEST(StatusBarFilter, SetFilterSwitchesInPlace)
{
  Window w;
  w.form->pnlDeviceFilterClick();
  w.settle();
  w.form->pnlFilterSetsClick();
  w.settle();
  EXPECT_TRUE(w.form->filterShown());
  EXPECT_TRUE(w.state.bStatusBarUP);
  EXPECT_EQ(w.filter()->UseFilterInModule(), TUseFilterInModule::ufDataSetsReadout);
  EXPECT_FALSE(w.filter()->VisibleResetFilter()->isVisibleTo(w.filter()));
  EXPECT_TRUE(w.green("pnlFilterSets"));
  EXPECT_EQ(w.colour("pnlDeviceFilter"), w.text());
  EXPECT_TRUE(w.filter()->toolTip().startsWith("Фильтр наборов."));
}

// pnl16 raises the bar and opens the hidden set filter; a click on the window background lowers it again.
TEST(StatusBarFilter, RaiseOpensSetFilterAndClickAwayLowers)
{
  Window w;
  w.form->pnl16Click();
  w.settle();
  EXPECT_TRUE(w.state.bStatusBarUP);
  EXPECT_TRUE(w.form->filterShown());
  EXPECT_TRUE(w.filter()->isVisible());
  EXPECT_TRUE(w.green("pnlFilterSets"));
  EXPECT_EQ(w.colour("pnlDeviceFilter"), w.text());

  w.form->btn1MouseDown(Qt::RightButton);
  w.settle();
  EXPECT_FALSE(w.state.bStatusBarUP);
  EXPECT_FALSE(w.form->filterShown());
  EXPECT_EQ(w.colour("pnlFilterSets"), w.text());
}

// "Применить" of the set filter without a protocol and device warns and leaves the quick-read group working:
// nothing ticked, and a protocol without a device.
TEST(StatusBarFilter, ApplySetFilterWithoutProtocolWarns)
{
  Window w;
  w.form->pnlFilterSetsClick();
  w.settle();
  ASSERT_NE(w.form->Qsonic, nullptr);
  for (const bool protocolTicked : {false, true}) {
    w.filter()->box(analysis::TAllDeviseAndProtocol::apLis200)->setChecked(protocolTicked);
    testsupport::ModalDriver driver;
    driver.then(driver.message(QMessageBox::Ok));
    w.form->pnlntgrtdvcfltr1pnlApplyFilterClick();
    EXPECT_EQ(driver.boxes, QStringList{"Предупреждение|Нужно выбрать протокол и прибор в фильтре!"}) << protocolTicked;
    EXPECT_TRUE(w.form->Qsonic->updatesEnabled());
    EXPECT_FALSE(w.state.arrBOpenFrame[4]);
  }
}

// The device filter shows only the quick-read panels of the chosen kinds; "Сбросить" shows them all again.
TEST(StatusBarFilter, DeviceFilterLimitsQuickReadPanels)
{
  Window w;
  ASSERT_NE(w.form->Qsonic, nullptr);
  auto *ek = w.form->Qsonic->addPanel("QSonic1", "EK280  12345");
  auto *qs = w.form->Qsonic->addPanel("QSonic2", "QSonic  777");
  w.form->pnlDeviceFilterClick();
  w.settle();
  w.filter()->box(analysis::TAllDeviseAndProtocol::adQSonic)->setChecked(false);
  w.form->pnlntgrtdvcfltr1pnlApplyFilterClick();
  EXPECT_TRUE(ek->isVisibleTo(w.form->Qsonic));
  EXPECT_FALSE(qs->isVisibleTo(w.form->Qsonic));
  w.form->pnlntgrtdvcfltr1pnlResetFilterClick();
  EXPECT_TRUE(qs->isVisibleTo(w.form->Qsonic));
}

// Run by hand under xvfb-run with QUORVEL_SCREENSHOTS set: the raised bar with each filter kind.
TEST(StatusBarFilter, DISABLED_Screenshots)
{
  const QString dir = qEnvironmentVariable("QUORVEL_SCREENSHOTS");
  ASSERT_FALSE(dir.isEmpty());
  Window w;
  w.form->pnlDeviceFilterClick();
  w.settle();
  QTest::qWait(300);
  ASSERT_TRUE(w.form->grab().save(dir + "/reader-device-filter.png"));
  w.form->pnlFilterSetsClick();
  w.settle();
  QTest::qWait(300);
  ASSERT_TRUE(w.form->grab().save(dir + "/reader-set-filter.png"));
}

namespace {

// Pairs of the filter's shown boxes and labels whose drawing overlaps: each takes the room its text needs.
QStringList overlapping(const QWidget *filter)
{
  QList<const QWidget *> items;
  for (const QWidget *w : filter->findChildren<QWidget *>())
    if (w->isVisibleTo(filter) && (qobject_cast<const QCheckBox *>(w) || qobject_cast<const QLabel *>(w)) &&
        w->parentWidget() == filter)
      items << w;
  const auto drawn = [](const QWidget *w) {
    return QRect(w->pos(), QSize(std::min(w->width(), w->sizeHint().width()), w->height()));
  };
  QStringList pairs;
  for (qsizetype i = 0; i < items.size(); ++i)
    for (qsizetype j = i + 1; j < items.size(); ++j)
      if (drawn(items[i]).intersects(drawn(items[j])) || drawn(items[i]).intersects(items[j]->geometry()) ||
          items[i]->geometry().intersects(drawn(items[j])))
        pairs << items[i]->objectName() + u'/' + items[j]->objectName();
  // A box's text is whole within the box.
  for (const QWidget *w : items)
    if (w->width() < w->sizeHint().width())
      pairs << w->objectName() + QStringLiteral(" cut");
  return pairs;
}

}  // namespace

// The device filter as the reader shows it in its raised status bar, on a 1366x768 screen under openbox: no box
// lies on another's caption.
TEST(StatusBarFilter, TheDeviceFilterShowsEachBoxApart)
{
  testsupport::expectShotsUnderXvfb(QStringLiteral("StatusBarFilter.DISABLED_DeviceFilterAsSeen"),
                                    {QStringLiteral("reader-device-filter-1366x768.png")}, QStringLiteral("1366x768x24"),
                                    testsupport::WindowManager::Openbox);
}

TEST(StatusBarFilter, DISABLED_DeviceFilterAsSeen)
{
  const QString dir = qEnvironmentVariable("QUORVEL_SCREENSHOTS");
  ASSERT_FALSE(dir.isEmpty());
  Window w;
  ASSERT_TRUE(QTest::qWaitForWindowExposed(w.form.get(), 30000));
  w.form->pnlDeviceFilterClick();
  w.settle();
  QTest::qWait(500);
  EXPECT_TRUE(overlapping(w.filter()).isEmpty()) << overlapping(w.filter()).join(u' ').toStdString();
  EXPECT_TRUE(w.filter()->rect().contains(w.filter()->childrenRect()));
  // The bar's information lines beside it stay free.
  for (const char *name : {"lblInfo", "lblInfo1", "lblInfo2"}) {
    const QLabel *line = w.form->sbMain->findChild<QLabel *>(QLatin1String(name));
    ASSERT_NE(line, nullptr);
    EXPECT_FALSE(line->geometry().intersects(w.filter()->geometry())) << name;
    EXPECT_GE(line->width(), line->sizeHint().width()) << name;
  }
  ASSERT_TRUE(w.form->screen()->grabWindow(0).save(dir + QStringLiteral("/reader-device-filter-1366x768.png")));
}
