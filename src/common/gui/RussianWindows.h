// The Russian interface of the window programs: that of every program plus Qt's own file dialogs in Russian.
#pragma once

class QApplication;
class QString;
class QTranslator;

namespace quorvel::common {

// InstallRussianInterface, and every file dialog of Qt's own the program shows lists its files in Russian:
// folders typed "Папка", sizes in "байт", "кБ", "МБ" … with the decimal comma, dates as the interface writes
// them. Every message box the program shows is at least MessageBoxWidthForCaption wide. Returns the installed
// translator (owned by `app`), or nullptr when none was found.
QTranslator *InstallRussianWindows(QApplication &app);

// The width of a box whose frame shows `caption` whole in its title bar beside the frame's icon and buttons.
int MessageBoxWidthForCaption(const QString &caption);

}  // namespace quorvel::common
