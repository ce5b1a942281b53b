/*
 * Runs a modal message box against a single-shot timer that ends it when the time is up, keeping
 * the active window disabled meanwhile.
 */
#include "common/gui/TimedMessageBox.h"

#include <QApplication>
#include <QPointer>
#include <QTimer>

namespace quorvel::common {

namespace {

// Disables the owner for its lifetime; enables and activates it again however the box ends.
class DisabledOwner
{
public:
    explicit DisabledOwner(QWidget *owner) : m_owner(owner)
    {
        if (m_owner)
            m_owner->setEnabled(false);
    }
    ~DisabledOwner()
    {
        if (m_owner) {
            m_owner->setEnabled(true);
            m_owner->activateWindow();
        }
    }
    DisabledOwner(const DisabledOwner &) = delete;
    DisabledOwner &operator=(const DisabledOwner &) = delete;

private:
    // Becomes null if the owner is destroyed while the box's event loop runs, so the destructor
    // then touches nothing.
    QPointer<QWidget> m_owner;
};

}  // namespace

int TimedMessageBox(const QString &text, const QString &caption, QMessageBox::Icon icon, int seconds,
                    QMessageBox::StandardButtons buttons)
{
    QWidget *owner = QApplication::activeWindow();
    // Declared before the box and hence destroyed after it: the owner is enabled only once the box
    // is gone.
    DisabledOwner disabled(owner);
    QMessageBox box(icon, caption, text, buttons, owner);
    box.setWindowFlag(Qt::WindowStaysOnTopHint);
    box.setEnabled(true);  // a window stays usable under its disabled owner
    bool timedOut = false;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &box, [&] {
        // This flag, not the result of exec, marks a timeout.
        timedOut = true;
        box.done(-1);
    });
    timer.start(std::max(0, seconds) * 1000);
    const int result = box.exec();
    return timedOut ? -1 : result;
}

}  // namespace quorvel::common
