#pragma once

#include <QMessageBox>
#include <QString>

namespace quorvel::common {

// A message box that closes itself after `seconds`: the id of the pressed button, or -1 when the time ran
// out (0 s shows the box and takes it away at once). The box is modal on the GUI thread (the event loop runs
// meanwhile, so the owner keeps repainting), stays on top and is owned by the active window, which is
// disabled while the box is up and enabled and activated again afterwards in every case.
int TimedMessageBox(const QString &text, const QString &caption, QMessageBox::Icon icon, int seconds,
                    QMessageBox::StandardButtons buttons = QMessageBox::Ok);

}  // namespace quorvel::common
