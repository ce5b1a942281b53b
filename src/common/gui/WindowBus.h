#pragma once

#include <QString>

class QWidget;

namespace quorvel::platform {
class BusWindow;
}

namespace quorvel::common {

// Registers a top-level window on the message bus under its class name: its caption and place on the screen
// are kept up to date, and a raise request from another program restores and activates it. The registration
// lives as long as the window. Returns the registration (a child of the window); its id() is the window's
// handle for other programs ("LeadHandle=<id>").
platform::BusWindow *RegisterWindowOnBus(QWidget *window, const QString &className);

// The registration of a window, nullptr when it has none.
platform::BusWindow *BusWindowOf(const QWidget *window);

// The bus id of the window; -1 when it is not registered.
qint32 BusHandleOf(const QWidget *window);

// Restores a minimised window, shows it, raises it and activates it.
void BringWindowToFront(QWidget *window);

// Raises a top-level window over the others where the platform stacks windows; the platforms of a run without a
// display (offscreen, minimal) stack none and would only warn.
void RaiseWindow(QWidget *window);

}  // namespace quorvel::common
