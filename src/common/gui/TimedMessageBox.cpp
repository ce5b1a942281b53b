#include "common/gui/TimedMessageBox.h"

#include <QApplication>
#include <QPointer>
#include <QTimer>

namespace quorvel::common {

int TimedMessageBox(const QString &text, const QString &caption, QMessageBox::Icon icon, int seconds,
                    QMessageBox::StandardButtons buttons)
{
    QPointer<QWidget> owner = QApplication::activeWindow();
    QMessageBox box(icon, caption, text, buttons, owner);
    box.setWindowFlag(Qt::WindowStaysOnTopHint);
    bool timedOut = false;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &box, [&] {
        timedOut = true;
        box.done(-1);
    });
    timer.start(seconds * 1000);
    const int result = box.exec();
    if (owner) {
        owner->setEnabled(true);
        owner->activateWindow();
    }
    return timedOut ? -1 : result;
}

}  // namespace quorvel::common
