#pragma once

#include <QMessageBox>
#include <QString>

namespace quorvel::common {

// A message box that closes itself after `seconds`: the id of the pressed button, or -1 when the time ran
// out. The box is modal on the GUI thread (the event loop runs meanwhile), stays on top and is owned by the
// active window, which it disables while it is shown.
int TimedMessageBox(const QString &text, const QString &caption, QMessageBox::Icon icon, int seconds,
                    QMessageBox::StandardButtons buttons = QMessageBox::Ok);

}  // namespace quorvel::common
