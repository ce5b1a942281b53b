/*
 * Moves a window between the taskbar and the notification area. One function builds the icon;
 * hiding and restoring then swap the visibility of window and icon, and the minimise handler, fed
 * with a change event, decides when to hide. The caller keeps the icon pointer and passes it to
 * both.
 */
#include "common/gui/TrayWindow.h"

#include "common/gui/WindowBus.h"

#include <QEvent>
#include <QIcon>
#include <QMenu>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWidget>

namespace quorvel::common {

QSystemTrayIcon *CreateTrayIcon(QWidget *window, const QIcon &icon, const QString &toolTip, QMenu *menu,
                                const std::function<void()> &onDoubleClick)
{
    auto *tray = new QSystemTrayIcon(window);
    tray->setObjectName(QStringLiteral("TrayIcon1"));
    tray->setIcon(icon);
    tray->setToolTip(toolTip);
    // The icon does not take ownership of the menu, which must be kept alive elsewhere.
    tray->setContextMenu(menu);
    QObject::connect(tray, &QSystemTrayIcon::activated, window, [onDoubleClick](QSystemTrayIcon::ActivationReason r) {
        if (r == QSystemTrayIcon::DoubleClick)
            onDoubleClick();
    });
    return tray;
}

bool HideToTray(QWidget *window, QSystemTrayIcon *icon, const QString &balloonTitle, const QString &balloonText)
{
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        return false;
    window->hide();
    window->setWindowState(window->windowState() | Qt::WindowMinimized);
    icon->show();
    icon->showMessage(balloonTitle, balloonText, QSystemTrayIcon::Information);
    return true;
}

void RestoreFromTray(QWidget *window, QSystemTrayIcon *icon)
{
    icon->hide();
    window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    window->showNormal();
    BringWindowToFront(window);
}

void HideToTrayWhenMinimized(QWidget *window, const QEvent *event, const std::function<bool()> &wanted,
                             const std::function<void()> &hide)
{
    if (event->type() != QEvent::WindowStateChange && event->type() != QEvent::ActivationChange)
        return;
    if (!window->isVisible() || !window->isMinimized() || !wanted())
        return;
    // Hiding waits until the state change has been handled. The conditions are tested again then,
    // because the window may have been destroyed, restored or already hidden by an earlier queued
    // call.
    QTimer::singleShot(0, window, [window = QPointer<QWidget>(window), wanted, hide] {
        if (window && window->isVisible() && window->isMinimized() && wanted())
            hide();
    });
}

}  // namespace quorvel::common
