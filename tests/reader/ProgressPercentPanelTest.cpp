/*
 * Checks the label that shows a progress bar's percent: its text, size, place on the page and what
 * it shows once the bar is gone. The tests read the text straight after changing the bar, with no
 * event loop turn between.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QProgressBar>
#include <QWidget>

#include "reader/ProgressPercent.h"
#include "reader/gui/ProgressPercentPanel.h"

using namespace quorvel::reader;
using Kind = TMyProgressBarPanel::Kind;

TEST(ProgressPercentPanel, TruncatedPercentOfTheBar)
{
  struct Case {
    Kind kind;
    int position, maximum, offset;
    const char *text;
  };
  // Position 2 of 3 is 66.67 percent and must show as 66%. For Lis200Arc 5 of 10 gives 50, and the
  // offset of 50 raises it to 100%.
  const Case cases[] = {
      {Kind::Lis200Param, 7, 14, 0, "50%"}, {Kind::Lis200Param, 2, 3, 0, "66%"}, {Kind::ModbusArc, 0, 0, 0, "0%"},
      {Kind::MMSParam, 0, 0, 0, "0%"},      {Kind::Lis200Arc, 5, 10, 50, "100%"},
      // The offset belongs to the LIS-200 archive panel only.
      {Kind::ModbusArc, 5, 10, 50, "50%"},
  };
  for (const Case &c : cases) {
    QWidget page;
    page.resize(400, 120);
    QProgressBar bar(&page);
    // A maximum of 0 leaves nothing to divide by; those cases expect 0%.
    bar.setRange(0, c.maximum);
    bar.setValue(c.position);
    TMyProgressBarPanel panel(c.kind, &bar, &page);
    panel.setOffsetSource([&c] { return c.offset; });
    EXPECT_EQ(panel.text(), QString::fromLatin1(c.text)) << c.position << "/" << c.maximum;
    EXPECT_EQ(panel.size(), QSize(36, 20));
  }
}

TEST(ProgressPercentPanel, PlacedOnThePageAndFollowsTheBar)
{
  QWidget page;
  page.resize(400, 120);
  page.setStyleSheet(QStringLiteral("background: black"));
  QProgressBar bar(&page);
  bar.setRange(0, 4);
  TMyProgressBarPanel panel(Kind::Lis200Arc, &bar, &page);
  EXPECT_EQ(panel.objectName(), QStringLiteral("MyProgressBarLis200Arc"));
  EXPECT_EQ(panel.pos(), QPoint(127, 50));
  bar.setValue(1);
  EXPECT_EQ(panel.text(), QStringLiteral("25%"));
  // White text is painted on the panel.
  const QImage image = panel.grab().toImage();
  bool white = false;
  for (int y = 0; y < image.height() && !white; ++y)
    for (int x = 0; x < image.width() && !white; ++x)
      white = image.pixelColor(x, y) == QColor(255, 255, 255);
  EXPECT_TRUE(white);
  // A bar freed before its panel leaves "0%".
  auto *other = new QProgressBar(&page);
  TMyProgressBarPanel orphan(Kind::ModbusParam, other, &page);
  // Deleting the bar also removes it from the page's children, so the page does not free it a
  // second time.
  delete other;
  EXPECT_EQ(orphan.text(), QStringLiteral("0%"));
}
