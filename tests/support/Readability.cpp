/*
 * Measures how well widget text stands out from its background, in two ways. unreadableTexts
 * compares palette colours: it walks the widget tree, takes each text and the fill found behind
 * it, and reports the low ratios. drawnContrast instead renders the widget and works from the
 * pixels. Both end in the same contrast formula.
 */
#include "support/Readability.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QGroupBox>
#include <QHash>
#include <QImage>
#include <QPixmap>
#include <QLabel>
#include <QRadioButton>

#include <algorithm>
#include <cmath>

namespace quorvel::testsupport {

QColor colourBehind(const QWidget *widget)
{
    const QWidget *w = widget;
    // A widget that does not fill its background shows its parent's, so the search climbs. It
    // stops at the window even if that fills nothing.
    while (w && !w->autoFillBackground() && !w->isWindow())
        w = w->parentWidget();
    return (w ? w : widget)->palette().color(QPalette::Window);
}

namespace {

// WCAG 2 contrast ratio of two colours (1 to 21).
double contrast(const QColor &a, const QColor &b)
{
    const auto luminance = [](const QColor &c) {
        const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    // The lighter colour goes on top, so the order of the arguments does not matter: white (1) and
    // black (0) give 1.05 / 0.05 = 21.
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The text a widget draws on its background, empty for other widgets.
QString textOf(const QWidget *w)
{
    if (auto *label = qobject_cast<const QLabel *>(w))
        return label->text();
    if (auto *box = qobject_cast<const QGroupBox *>(w))
        return box->title();
    if (qobject_cast<const QCheckBox *>(w) || qobject_cast<const QRadioButton *>(w))
        return static_cast<const QAbstractButton *>(w)->text();
    return {};
}

}  // namespace

QStringList unreadableTexts(QWidget *root)
{
    QStringList found;
    QList<QWidget *> widgets = root->findChildren<QWidget *>();
    widgets.prepend(root);
    for (const QWidget *w : widgets) {
        const QString text = textOf(w);
        // isVisibleTo leaves out only what is hidden relative to root, so a root that was never
        // shown can be checked too.
        if (text.trimmed().isEmpty() || !w->isEnabled() || !(w == root || w->isVisibleTo(root)))
            continue;
        // A group box's title stands on the colour behind the box, not on the box's own fill.
        const QColor back = qobject_cast<const QGroupBox *>(w) && w->parentWidget() ? colourBehind(w->parentWidget())
                                                                                     : colourBehind(w);
        const double ratio = contrast(w->palette().color(QPalette::WindowText), back);
        if (ratio < 4.5)
            found << w->objectName() + QStringLiteral(" \"") + text + QStringLiteral("\" ") + QString::number(ratio, 'f', 2);
    }
    return found;
}

double drawnContrast(QWidget *widget, const QRect &area)
{
    const QImage image = widget->grab(area).toImage();
    QHash<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            ++counts[image.pixel(x, y)];
    QRgb back = 0;
    int most = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > most) {
            most = it.value();
            back = it.key();
        }
    // An area of a single colour gives 1, the lowest ratio there is.
    double best = 1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        best = std::max(best, contrast(QColor(it.key()), QColor(back)));
    return best;
}

}  // namespace quorvel::testsupport
