/*
 * Paints a tab bar by hand so that captions can have their own colour while the tab shapes still
 * come from the style. A paint event goes through DoDraw to DrawTab for one tab at a time, which
 * draws the shape, then the icon, then the caption in the space the icon leaves. Captions on
 * vertical bars go through AngleTextOut2. TPageControl installs this bar and forwards the colour
 * to it.
 */
#include "common/gui/ColorTabPageControl.h"

#include <QPainter>
#include <QStyleOptionTab>
#include <QStylePainter>

#include "common/gui/ThemeColors.h"

namespace quorvel::common {

void AngleTextOut2(QPainter &canvas, int angle, int x, int y, const QString &text)
{
    canvas.save();
    canvas.setBackgroundMode(Qt::TransparentMode);
    canvas.translate(x, y);
    canvas.rotate(-angle);  // y grows downwards: a negative turn is counter-clockwise on screen
    // drawText expects a baseline; moving down by the ascent makes (x, y) the top of the text cell
    // instead.
    canvas.drawText(0, canvas.fontMetrics().ascent(), text);
    canvas.restore();
}

TColorTabBar::TColorTabBar(QWidget *parent) : QTabBar(parent) {}

void TColorTabBar::paintEvent(QPaintEvent *)
{
    QPainter canvas(this);
    DoDraw(canvas, true);
}

void TColorTabBar::DoDraw(QPainter &canvas, bool drawTabs)
{
    const int selected = currentIndex();
    if (!drawTabs)
        return;
    for (int i = 0; i < count(); ++i)
        if (i != selected)
            DrawTab(canvas, i);
    // An empty bar has the current index -1, and then there is no selected tab to draw.
    if (selected >= 0)
        DrawTab(canvas, selected);
}

namespace {

enum class Side { Top, Bottom, Left, Right };

Side sideOf(QTabBar::Shape shape)
{
    switch (shape) {
    case QTabBar::RoundedSouth:
    case QTabBar::TriangularSouth:
        return Side::Bottom;
    case QTabBar::RoundedWest:
    case QTabBar::TriangularWest:
        return Side::Left;
    case QTabBar::RoundedEast:
    case QTabBar::TriangularEast:
        return Side::Right;
    // The two North shapes end here.
    default:
        return Side::Top;
    }
}

}  // namespace

void TColorTabBar::DrawTab(QPainter &canvas, int index)
{
    QRect r = tabRect(index);
    if (r.left() < 0)
        return;  // scrolled out of view
    const bool isSelected = index == currentIndex();
    const Side side = sideOf(shape());
    // On a vertical bar the selected tab starts 2 pixels further left and the others end 2 pixels
    // earlier; on a horizontal one the selected tab grows by 2 above and below.
    if (side == Side::Left || side == Side::Right) {
        if (isSelected)
            r.setLeft(r.left() - 2);
        else
            r.setRight(r.right() - 2);
    } else if (isSelected) {
        r.adjust(0, -2, 0, 2);
    }

    canvas.save();
    canvas.setFont(font());
    QStyleOptionTab opt;
    initStyleOption(&opt, index);
    opt.rect = r;
    // Text and icon are taken out of the option because both are drawn below; the style is asked
    // for the shape alone.
    opt.text.clear();
    opt.icon = QIcon();
    style()->drawControl(QStyle::CE_TabBarTabShape, &opt, &canvas, this);

    QRect t = r;
    const QIcon icon = tabIcon(index);
    if (!icon.isNull()) {
        const QSize is = iconSize();
        const int indent = 3;
        QRect ir;
        if (side == Side::Top || side == Side::Bottom) {
            // With a 16-pixel icon, a tab from 0 to 24 gives 0 + 12 - 8 = 4. Selected, it starts
            // at -2 and is 28 high, which gives 4 again, and the nudge makes it 3.
            int top = t.top() + t.height() / 2 - is.height() / 2;
            if (isSelected)
                top += side == Side::Top ? -1 : 1;
            ir = QRect(t.left() + indent, top, is.width(), is.height());
            t.setLeft(ir.right() + 1);
        } else if (side == Side::Left) {
            // Text on the left side reads upwards, so the icon goes to the bottom, where the
            // caption begins; on the right side it goes to the top.
            const int bottom = t.bottom() - indent;
            ir = QRect(t.center().x() - is.width() / 2, bottom - is.height() + 1, is.width(), is.height());
            t.setBottom(ir.top() - 1);
        } else {
            ir = QRect(t.center().x() - is.width() / 2, t.top() + indent, is.width(), is.height());
            t.setTop(ir.bottom() + 1);
        }
        icon.paint(&canvas, ir, Qt::AlignCenter, isEnabled() && isTabEnabled(index) ? QIcon::Normal : QIcon::Disabled);
    }

    if (isSelected && side == Side::Top)
        t.translate(0, -1);
    else if (isSelected && side == Side::Bottom)
        t.translate(0, 1);
    canvas.setPen(TColorToQColor(FColorTextTab));
    const QString caption = tabText(index);
    const QFontMetrics fm = canvas.fontMetrics();
    const int textWidth = fm.horizontalAdvance(caption);
    if (side == Side::Left) {
        // With the centre at (12, 50), a height of 16 and a width of 60, the text starts at (4,
        // 80) and runs up to y = 20. The right side starts at (20, 20) and runs down to 80.
        AngleTextOut2(canvas, 90, t.center().x() - fm.height() / 2, t.center().y() + textWidth / 2, caption);
    } else if (side == Side::Right) {
        AngleTextOut2(canvas, -90, t.center().x() + fm.height() / 2, t.center().y() - textWidth / 2, caption);
    } else {
        canvas.drawText(t, Qt::AlignCenter | Qt::TextSingleLine, caption);
    }
    canvas.restore();
}

TPageControl::TPageControl(QWidget *parent) : QTabWidget(parent)
{
    // QTabWidget wants its bar set before pages are added. bar() casts without a check, so no
    // other kind of bar may take its place.
    setTabBar(new TColorTabBar(this));
}

}  // namespace quorvel::common
