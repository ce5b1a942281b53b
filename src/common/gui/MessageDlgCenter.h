#pragma once

#include <QMessageBox>
#include <QString>

#include "common/DbConnectPrompt.h"

namespace quorvel::common {

// The caption of a message of that type ("Предупреждение", "Ошибка", "Информация", "Подтверждение").
QString messageTypeCaption(MsgDlgType type);

// Shows a modal message box and returns the button pressed. When a window is active the box is centred on
// it (left = window left + window width / 2 - box width / 2, top likewise); otherwise it stands where the
// platform puts it. Yes, No and Cancel read "Да", "Нет" and "Отмена". An empty caption gives the caption of
// the type; `defaultButton` NoButton lets the box choose.
QMessageBox::StandardButton MessageDlgCenter(const QString &message, MsgDlgType type,
                                             QMessageBox::StandardButtons buttons, const QString &caption = {},
                                             QMessageBox::StandardButton defaultButton = QMessageBox::NoButton,
                                             bool stayOnTop = false);

}  // namespace quorvel::common
