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

// A modal message box with an OK button whose top-left corner stands at the screen point (x, y); (-1, -1)
// leaves the place to the platform. The caption is the application's name.
void ShowMessagePos(const QString &message, int x = -1, int y = -1);

// Shows the settings problems the common library reports (ReportSettingsProblem) in warning boxes, each after
// the event that met it; with `on` false they go to the standard error output again.
void ShowSettingsProblemsInMessageBoxes(bool on = true);

}  // namespace quorvel::common
