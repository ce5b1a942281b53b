/*
 * Checks how a frame and its command-link buttons adapt to screen size and density, and how
 * caption column widths follow the density factor. Each Frame installs made-up screen metrics
 * through a global provider, so the scaling code sees the same screen on every machine. The tests
 * then scale the frame and compare geometry, fonts and buttons with the starting values.
 */
#include <gtest/gtest.h>

#include <QCommandLinkButton>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>

#include "reader/QuickReadList.h"
#include "reader/gui/ScaleWideScreen.h"

using namespace quorvel::reader;

namespace {

// A frame 800 x 600 with a label at top 100 (font -11) and a command-link button.
struct Frame {
  QWidget frame;
  QLabel *label;
  QCommandLinkButton *link;
  explicit Frame(const ScreenMetrics &m)
  {
    // The metrics are captured by value, so the provider does not depend on the constructor's
    // argument staying alive.
    SetScreenMetricsProvider([m] { return m; });
    frame.resize(800, 800);
    label = new QLabel("Прибор", &frame);
    label->setGeometry(20, 100, 120, 20);
    SetFontHeight(label, -11);
    link = new QCommandLinkButton("Считать", &frame);
    link->setObjectName("btnRead");
    link->setGeometry(300, 400, 200, 40);
  }
  // Clears the shared provider, so two Frame objects must not be alive together: the first to go
  // would take the other's metrics away.
  ~Frame() { SetScreenMetricsProvider({}); }
  QPushButton *pushButton() const
  {
    for (auto *b : frame.findChildren<QPushButton *>("btnRead"))
      if (!qobject_cast<QCommandLinkButton *>(b))
        return b;
    return nullptr;
  }
};

}  // namespace

TEST(ScaleWideScreen, DesignScreenChangesNothing)
{
  Frame f({1920, 1080, 4, 96});
  ScaleFrameM(&f.frame, 1);
  EXPECT_EQ(f.frame.size(), QSize(800, 800));
  EXPECT_EQ(f.label->geometry(), QRect(20, 100, 120, 20));
  EXPECT_EQ(FontHeight(f.label), -11);
  EXPECT_EQ(f.pushButton(), nullptr);
  EXPECT_DOUBLE_EQ(Get_k_PixelsPerInch(), 1.0);
}

TEST(ScaleWideScreen, RaisedDensityScalesTheFrame)
{
  Frame f({1920, 1080, 4, 120});
  ScaleFrameM(&f.frame, 1);
  // The factor is 120 / 96 = 1.25, and 800 * 1.25 = 1000. The label keeps its position and font.
  EXPECT_EQ(f.frame.height(), 1000);
  EXPECT_EQ(f.label->y(), 100);
  EXPECT_EQ(FontHeight(f.label), -11);
  EXPECT_DOUBLE_EQ(Get_k_PixelsPerInch(), 1.25);
}

// Only command-link buttons change where the density is too high or the screen not the design size.
TEST(ScaleWideScreen, OnlyCommandLinksBecomePushButtons)
{
  for (ScreenMetrics m : {ScreenMetrics{1920, 1080, 4, 192}, ScreenMetrics{2560, 1440, 4, 144}}) {
    Frame f(m);
    // The spy watches the original link, so the count below proves that a click on the replacement
    // is passed on to it.
    QSignalSpy clicks(f.link, &QAbstractButton::clicked);
    ScaleFrameM(&f.frame, 1);
    EXPECT_EQ(f.frame.size(), QSize(800, 800));
    EXPECT_EQ(f.label->geometry(), QRect(20, 100, 120, 20));
    QPushButton *push = f.pushButton();
    ASSERT_NE(push, nullptr) << m.pixelsPerInch;
    EXPECT_EQ(push->text(), "Считать");
    EXPECT_EQ(push->geometry(), QRect(300, 400, 200, 40));
    // The frame is never shown, so isVisible() would be false in any case; isVisibleTo() tells
    // whether the link itself was hidden.
    EXPECT_FALSE(f.link->isVisibleTo(&f.frame));
    push->click();
    EXPECT_EQ(clicks.count(), 1);
  }
  // At 96 the larger screen alone does not cause a replacement.
  Frame wide({2560, 1440, 4, 96});
  ScaleFrameM(&wide.frame, 1);
  EXPECT_EQ(wide.pushButton(), nullptr);
}

TEST(ScaleWideScreen, CommandLinkKeepsItsStyleAt96)
{
  Frame f({1920, 1080, 4, 96});
  ScaleTButtonBsCommandLink16084(f.link);
  EXPECT_EQ(f.pushButton(), nullptr);
  EXPECT_EQ(f.link->objectName(), "btnRead");
}

// Quick-read caption columns widen with the density factor above 1 only.
TEST(ScaleWideScreen, CaptionColumnsWidenWithDensity)
{
  const auto same = [](const CaptionWidths &a, const CaptionWidths &b) {
    return a.customer == b.customer && a.address == b.address && a.type == b.type && a.number == b.number &&
           a.protocol == b.protocol;
  };
  EXPECT_TRUE(same(ScaledCaptionWidths(kBuildWidths, 1.0), kBuildWidths));
  // No whole width times 1.25 gives exactly 144 (115 gives 143.75), so this column also covers
  // rounding.
  EXPECT_TRUE(same(ScaledCaptionWidths(kBuildWidths, 1.25), CaptionWidths{410, 295, 155, 144, 75}));
}
