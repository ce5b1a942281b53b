/*
 * Checks the drawing of coloured and rotated tab captions by counting pixels in rendered images.
 * Pages builds a two-tab control and supplies a screenshot with tab rectangles in the same
 * coordinates; inkBox then finds where pixels of a given colour lie. Further tests draw through
 * AngleTextOut2 and DrawTab straight into an image, without a screenshot.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QTransform>

#include "common/gui/ColorTabPageControl.h"

using namespace quorvel::common;

namespace {

// Bounding box of the pixels in area that pass the test.
template <typename Test>
QRect inkBox(const QImage &img, const QRect &area, Test test, int *count = nullptr)
{
    // Starts as a null rectangle, and uniting it with the first hit gives that pixel; with no hits
    // it stays invalid, which callers test with isValid().
    QRect box;
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (test(img.pixelColor(x, y))) {
                box |= QRect(x, y, 1, 1);
                ++n;
            }
    if (count)
        *count = n;
    return box;
}

bool dark(const QColor &c) { return c.red() < 90 && c.green() < 90 && c.blue() < 90; }
bool reddish(const QColor &c) { return c.red() > 160 && c.green() < 90 && c.blue() < 90; }
bool greenish(const QColor &c) { return c.green() > 160 && c.red() < 90 && c.blue() < 90; }

struct Pages {
    TPageControl control;
    explicit Pages(QTabWidget::TabPosition position)
    {
        control.setTabPosition(position);
        control.addTab(new QWidget, QStringLiteral("Журнал"));
        control.addTab(new QWidget, QStringLiteral("Файлы"));
        control.resize(360, 240);
        QPalette pal = control.palette();
        // Green is a marker: any green pixel in a caption would show that the palette was used
        // instead of the control's own text colour.
        pal.setColor(QPalette::ButtonText, Qt::green);
        pal.setColor(QPalette::WindowText, Qt::green);
        control.setPalette(pal);
        control.show();
    }
    QImage shot() { return control.grab().toImage(); }
    QRect tab(int i) const
    {
        // tabRect() is relative to the tab bar, while shot() covers the whole control, so the
        // rectangle has to be shifted.
        return control.tabBar()->tabRect(i).translated(control.tabBar()->mapTo(&control, QPoint(0, 0)));
    }
};

}  // namespace

TEST(ColorTabPageControl, CaptionsTakeTheChosenColourAndStartBlack)
{
    Pages pages(QTabWidget::North);
    EXPECT_EQ(pages.control.ColorTextTab(), 0u);
    QImage img = pages.shot();
    // The inset keeps the tab's border lines out of the ink count.
    const QRect first = pages.tab(0).adjusted(2, 2, -2, -2);
    int darkCount = 0, greenCount = 0;
    const QRect ink = inkBox(img, first, dark, &darkCount);
    inkBox(img, first, greenish, &greenCount);
    EXPECT_GT(darkCount, 10);
    EXPECT_EQ(greenCount, 0);  // the style's text colour is not used
    // Without an image the caption sits in the middle of the tab.
    EXPECT_NEAR(ink.center().x(), first.center().x(), 4);
    EXPECT_NEAR(ink.center().y(), first.center().y(), 4);

    pages.control.SetColorTextTab(0x000000FF);  // red as 0x00BBGGRR
    pages.control.update();
    img = pages.shot();
    int redCount = 0;
    inkBox(img, first, reddish, &redCount);
    EXPECT_GT(redCount, 10);
}

TEST(ColorTabPageControl, SideTabsTurnTheirCaptions)
{
    for (auto position : {QTabWidget::West, QTabWidget::East}) {
        Pages pages(position);
        const QImage img = pages.shot();
        const QRect area = pages.tab(1).adjusted(3, 3, -3, -3);
        const QRect ink = inkBox(img, area, dark);
        ASSERT_TRUE(ink.isValid()) << int(position);
        // A caption of several letters is wider than high when drawn level, so ink more than twice
        // as high as wide means it was turned.
        EXPECT_GT(ink.height(), ink.width() * 2) << int(position);
    }
}

TEST(ColorTabPageControl, AngleTurnsCounterClockwise)
{
    auto draw = [](int angle, int x, int y, QSize size) {
        QImage img(size, QImage::Format_RGB32);
        img.fill(Qt::white);
        QPainter p(&img);
        QFont f = p.font();
        f.setPixelSize(20);
        p.setFont(f);
        p.setPen(Qt::black);
        AngleTextOut2(p, angle, x, y, QStringLiteral("Ж...."));
        return img;
    };
    const QImage flat = draw(0, 10, 10, QSize(200, 60));
    // The start point has to suit the direction: at 90 degrees the text runs towards y = 0 and
    // begins at 190, at -90 it runs down from 10.
    const QImage up = draw(90, 10, 190, QSize(60, 200));     // reads bottom to top
    const QImage down = draw(-90, 50, 10, QSize(60, 200));  // reads top to bottom
    const QRect flatInk = inkBox(flat, flat.rect(), dark);
    const QRect upInk = inkBox(up, up.rect(), dark);
    const QRect downInk = inkBox(down, down.rect(), dark);
    ASSERT_TRUE(flatInk.isValid() && upInk.isValid() && downInk.isValid());
    // Turning swaps the sides, so the height must match the level width; 2 pixels are allowed for
    // glyph rendering.
    EXPECT_NEAR(upInk.height(), flatInk.width(), 2);
    EXPECT_NEAR(downInk.height(), flatInk.width(), 2);
    // The wide letter leads: at the bottom when turned counter-clockwise, at the top when clockwise.
    auto inkIn = [](const QImage &img, const QRect &r) {
        int n = 0;
        inkBox(img, r, dark, &n);
        return n;
    };
    const int h = upInk.height();
    // Height alone cannot tell the two directions apart. The quarter holding the wide letter has
    // more ink than the one with dots, which shows where the text begins.
    EXPECT_GT(inkIn(up, QRect(upInk.left(), upInk.bottom() - h / 4, upInk.width(), h / 4)),
              inkIn(up, QRect(upInk.left(), upInk.top(), upInk.width(), h / 4)));
    EXPECT_GT(inkIn(down, QRect(downInk.left(), downInk.top(), downInk.width(), h / 4)),
              inkIn(down, QRect(downInk.left(), downInk.bottom() - h / 4, downInk.width(), h / 4)));
}

TEST(ColorTabPageControl, TabScrolledOutOfViewIsNotDrawn)
{
    TPageControl control;
    for (int i = 0; i < 12; ++i)
        control.addTab(new QWidget, QStringLiteral("Страница %1").arg(i));
    control.resize(160, 120);
    control.show();
    control.setCurrentIndex(11);
    auto *bar = control.bar();
    // Precondition of the test: selecting the last of 12 tabs in a 160 pixel wide control must
    // have scrolled the first one past the left edge.
    ASSERT_LT(bar->tabRect(0).left(), 0);
    QImage img(bar->size(), QImage::Format_RGB32);
    img.fill(Qt::white);
    {
        // The inner block ends the painter before the pixels are read.
        QPainter p(&img);
        bar->DrawTab(p, 0);
    }
    int n = 0;
    inkBox(img, img.rect(), [](const QColor &c) { return c != Qt::white; }, &n);
    EXPECT_EQ(n, 0);
}
