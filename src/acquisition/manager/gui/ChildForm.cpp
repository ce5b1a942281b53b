/*
 * Fits windows and the controls in them to the screen, and embeds a form in a panel of another
 * window. ScaleWindowToScreen takes the form's current size, has the new size and factors
 * computed, and hands them to apply, which resizes the form first and its controls after. The
 * factor in g_lastK links the calls: a top-level form stores it and an embedded form reads it, so
 * the enclosing window has to be scaled before the forms inside it.
 */
#include "acquisition/manager/gui/ChildForm.h"

#include <QGuiApplication>
#include <QLayout>
#include <QScreen>
#include <QVBoxLayout>

namespace quorvel::acquisition {

namespace {

double g_lastK = 1;

// One control and what it holds: geometry (where no layout places it) and font.
void scaleControlTree(QWidget *control, const TScreenMetrics &screen, double factor)
{
    // Children are scaled with this value, which ScaleControlGeometry may change; it starts as the
    // parent's factor in case it does not.
    double childFactor = factor;
    TControlGeometry g{control->x(), control->y(), control->width(), control->height(), control->font().pixelSize()};
    // pixelSize() is -1 for a font set in points, so the line height stands in for it.
    if (g.fontHeight <= 0)
        g.fontHeight = QFontMetrics(control->font()).height();
    const TControlGeometry r = ScaleControlGeometry(screen, g, factor, &childFactor);
    // A layout would overwrite the geometry, so controls placed by one have just their font
    // scaled.
    const bool placedByLayout = control->parentWidget() && control->parentWidget()->layout();
    if (!placedByLayout && !control->isWindow())
        control->setGeometry(r.left, r.top, std::max(0, r.width), std::max(0, r.height));
    if (r.fontHeight > 0 && r.fontHeight != g.fontHeight) {
        QFont f = control->font();
        f.setPixelSize(r.fontHeight);
        control->setFont(f);
    }
    const QObjectList children = control->children();
    for (auto it = children.rbegin(); it != children.rend(); ++it)
        if (auto *w = qobject_cast<QWidget *>(*it); w && !w->isWindow())
            scaleControlTree(w, screen, childFactor);
}

// The proportional scaling of the controls of a form by numerator / 1080.
void scaleBy(QWidget *form, int numerator)
{
    if (numerator == 1080)
        return;
    const double ratio = numerator / 1080.0;
    // findChildren already descends through the levels and positions are relative to the parent,
    // so one flat pass is enough: with numerator 720 a left of 90 becomes 60.
    for (QWidget *w : form->findChildren<QWidget *>()) {
        if (w->isWindow())
            continue;
        QFont f = w->font();
        const int px = f.pixelSize() > 0 ? f.pixelSize() : QFontMetrics(f).height();
        f.setPixelSize(std::max(1, Nearest(px * ratio)));
        w->setFont(f);
        if (!(w->parentWidget() && w->parentWidget()->layout()))
            w->setGeometry(Nearest(w->x() * ratio), Nearest(w->y() * ratio), Nearest(w->width() * ratio),
                           Nearest(w->height() * ratio));
    }
}

void apply(QWidget *form, const TFormScaleResult &r, const TScreenMetrics &screen)
{
    if (r.width != form->width() || r.height != form->height())
        form->resize(r.width, r.height);
    if (r.controlFactor) {
        const QObjectList children = form->children();
        for (auto it = children.rbegin(); it != children.rend(); ++it)
            if (auto *w = qobject_cast<QWidget *>(*it); w && !w->isWindow())
                scaleControlTree(w, screen, *r.controlFactor);
    }
    if (r.proportional)
        scaleBy(form, *r.proportional);
}

}  // namespace

TChildForm::TChildForm(QWidget *owner) : QWidget(owner, Qt::Window) {}

TChildForm::TChildForm(QWidget *owner, QWidget *parentControl) : QWidget(owner), FAsChild(true), FTempParent(parentControl)
{
    setWindowFlags(Qt::Widget | Qt::FramelessWindowHint);
    if (parentControl) {
        // The panel becomes the Qt parent and therefore deletes the form, whatever owner was
        // passed.
        setParent(parentControl);
        QLayout *layout = parentControl->layout();
        if (!layout) {
            layout = new QVBoxLayout(parentControl);
            layout->setContentsMargins(0, 0, 0, 0);
        }
        layout->addWidget(this);
    }
}

TScreenMetrics CurrentScreenMetrics()
{
    TScreenMetrics m;
    if (const QScreen *s = QGuiApplication::primaryScreen()) {
        m.width = s->size().width();
        m.height = s->size().height();
        m.dpi = int(std::lround(s->logicalDotsPerInch()));
    }
    return m;
}

double LastFormScaleFactor()
{
    return g_lastK;
}

void ResetFormScaleFactor()
{
    g_lastK = 1;
}

void ScaleWindowToScreen(QWidget *form, const TScreenMetrics &screen)
{
    if (!form)
        return;
    if (auto *child = qobject_cast<TChildForm *>(form); child && child->AsChild()) {
        apply(form, ScaleChildFormSize(screen, form->width(), form->height(), g_lastK), screen);
        return;
    }
    const TFormScaleResult r = ScaleFormSize(screen, form->width(), form->height(), g_lastK);
    apply(form, r, screen);
    g_lastK = r.k;
    // Frozen last, because a fixed size set before apply would keep its resize from taking effect.
    form->setFixedSize(form->size());
}

}  // namespace quorvel::acquisition
