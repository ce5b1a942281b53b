#pragma once

// Small builders of the family frames' widgets: a widget under its component name, a named tab page.

#include <QString>
#include <QTabWidget>
#include <QWidget>

namespace quorvel::analysis::gui {

template <class W>
W *named(W *widget, const char *name)
{
    widget->setObjectName(QLatin1String(name));
    return widget;
}

inline QWidget *page(QTabWidget *owner, const char *name, const QString &caption)
{
    auto *p = named(new QWidget(owner), name);
    owner->addTab(p, caption);
    return p;
}

}  // namespace quorvel::analysis::gui
