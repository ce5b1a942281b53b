/*
 * Ties each registered window to one bus entry that is a direct child of the window, so the entry
 * can be found again through the window and is destroyed with it. A follower owned by the entry
 * filters the window's events and copies caption and geometry into the entry. In the other
 * direction, a raise request arrives as a signal and ends in the same bring-to-front routine that
 * local callers use.
 */
#include "common/gui/WindowBus.h"

#include <QEvent>
#include <QGuiApplication>
#include <QWidget>

#include "platform/MessageBus.h"

namespace quorvel::common {

namespace {

// Keeps the entry of a window in step with its caption and geometry.
class WindowFollower : public QObject
{
public:
    // Being a child of the entry, the follower goes away with it, and Qt then drops the event
    // filter.
    WindowFollower(QWidget *window, platform::BusWindow *entry) : QObject(entry), m_window(window), m_entry(entry)
    {
        window->installEventFilter(this);
        publish();
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_window) {
            switch (event->type()) {
            case QEvent::WindowTitleChange:
            case QEvent::Move:
            case QEvent::Resize:
            // Needed because a window that is not visible is published with an empty rectangle;
            // showing it has to replace that with the real one.
            case QEvent::Show:
                publish();
                break;
            default:
                break;
            }
        }
        // False lets the window handle the event itself; the follower only observes.
        return false;
    }

private:
    void publish()
    {
        m_entry->setCaption(m_window->windowTitle());
        m_entry->setGeometry(m_window->isVisible() ? m_window->frameGeometry() : QRect());
    }

    QWidget *m_window;
    platform::BusWindow *m_entry;
};

}  // namespace

platform::BusWindow *RegisterWindowOnBus(QWidget *window, const QString &className)
{
    if (!window)
        return nullptr;
    // A second registration returns the first entry, and the class name passed then has no effect.
    if (auto *existing = BusWindowOf(window))
        return existing;
    auto *entry = new platform::BusWindow(className, window->windowTitle(), window);
    new WindowFollower(window, entry);
    QObject::connect(entry, &platform::BusWindow::raiseRequested, window, [window] { BringWindowToFront(window); });
    return entry;
}

platform::BusWindow *BusWindowOf(const QWidget *window)
{
    return window ? window->findChild<platform::BusWindow *>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

qint32 BusHandleOf(const QWidget *window)
{
    const auto *entry = BusWindowOf(window);
    return entry ? entry->id() : -1;
}

void BringWindowToFront(QWidget *window)
{
    if (!window)
        return;
    // show() alone would leave a minimised window minimised.
    if (window->isMinimized())
        window->showNormal();
    else
        window->show();
    RaiseWindow(window);
    window->activateWindow();
}

void RaiseWindow(QWidget *window)
{
    const QString platform = QGuiApplication::platformName();
    if (window && platform != QLatin1String("offscreen") && platform != QLatin1String("minimal"))
        window->raise();
}

}  // namespace quorvel::common
