// The Russian interface of the window programs: that of every program plus Qt's own file dialogs in Russian.
#pragma once

class QApplication;
class QTranslator;

namespace quorvel::common {

// InstallRussianInterface, and every file dialog of Qt's own the program shows lists its files in Russian:
// folders typed "Папка", sizes in "байт", "кБ", "МБ" … with the decimal comma, dates as the interface writes
// them. Returns the installed translator (owned by `app`), or nullptr when none was found.
QTranslator *InstallRussianWindows(QApplication &app);

}  // namespace quorvel::common
