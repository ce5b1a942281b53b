#pragma once

#include <QString>

#include <functional>

class QEvent;
class QIcon;
class QMenu;
class QSystemTrayIcon;
class QWidget;

namespace quorvel::common {

// A main window that can sit in the notification area instead of the taskbar.

// The window's notification-area icon "TrayIcon1" (hidden) with its tool tip and menu; a double click on it
// runs `onDoubleClick`.
QSystemTrayIcon *CreateTrayIcon(QWidget *window, const QIcon &icon, const QString &toolTip, QMenu *menu,
                                const std::function<void()> &onDoubleClick);

// Hides the window, keeps it minimised and shows the icon with its balloon. False (nothing changes: the
// window stays minimised on the taskbar) when the platform offers no notification area.
bool HideToTray(QWidget *window, QSystemTrayIcon *icon, const QString &balloonTitle, const QString &balloonText);

// Hides the icon and shows the window again in its normal state, in front.
void RestoreFromTray(QWidget *window, QSystemTrayIcon *icon);

// For a window's changeEvent: when the event minimised the visible window or left it minimised and `wanted`
// says so, `hide` runs once the event loop runs (and `wanted` still holds).
void HideToTrayWhenMinimized(QWidget *window, const QEvent *event, const std::function<bool()> &wanted,
                             const std::function<void()> &hide);

}  // namespace quorvel::common
