/*
 * Supports code that walks a widget tree: it tells which children to visit next, whether a widget
 * is a plain container and whether it is a composite frame. The last two go by meta-object class
 * names, and unlike the first they need a non-null widget.
 */
#include "common/gui/WidgetWalk.h"

#include <QAbstractScrollArea>
#include <QScrollArea>
#include <QTabWidget>

#include "common/gui/PanelSliding.h"

namespace quorvel::common {

QList<QWidget *> ChildControls(QWidget *w)
{
    QList<QWidget *> list;
    if (!w)
        return list;
    if (auto *tabs = qobject_cast<QTabWidget *>(w)) {
        for (int i = 0; i < tabs->count(); ++i)
            list << tabs->widget(i);
        return list;
    }
    if (auto *area = qobject_cast<QScrollArea *>(w)) {
        if (area->widget())
            list << area->widget();
        return list;
    }
    // Must come after the QScrollArea test: QScrollArea derives from this class too and would
    // otherwise lose its contents.
    if (qobject_cast<QAbstractScrollArea *>(w))
        return list;
    for (QObject *o : w->children())
        if (auto *c = qobject_cast<QWidget *>(o); c && !c->isWindow())
            list << c;
    return list;
}

bool IsPanelControl(QWidget *w)
{
    const char *cls = w->metaObject()->className();
    // Names are compared exactly, so a QLabel is no panel although it derives from QFrame; the
    // cast also accepts classes derived from the sliding panel.
    return qstrcmp(cls, "QFrame") == 0 || qstrcmp(cls, "QWidget") == 0 || qstrcmp(cls, "QStackedWidget") == 0
           || qobject_cast<TPanelSlidingVmd *>(w);
}

bool IsFrameControl(QWidget *w)
{
    const QMetaObject *m = w->metaObject();
    if (!QByteArray(m->className()).startsWith("quorvel::") || qobject_cast<TPanelSlidingVmd *>(w) || w->isWindow())
        return false;
    // Climbs past the suite's own classes to the first base outside them: QFrame or QWidget
    // passes, QDialog or QPushButton does not.
    while (m && QByteArray(m->className()).startsWith("quorvel::"))
        m = m->superClass();
    return m && (qstrcmp(m->className(), "QFrame") == 0 || qstrcmp(m->className(), "QWidget") == 0);
}

}  // namespace quorvel::common
