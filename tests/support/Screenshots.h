#pragma once

#include <QString>
#include <QStringList>

#include <memory>

class QProcess;
class QWidget;

namespace quorvel::testsupport {

// The screenshots folder ($QUORVEL_SCREENSHOTS, else the build folder's screenshots/; made when missing), where
// pictures for a look by eye are kept.
QString screenshotFolder();

// Saves the widget's own rendering as `file` in the screenshots folder; false when it cannot be written.
bool saveGrab(QWidget &widget, const QString &file);

// The window manager of the X server a test runs on: none, or openbox as a desktop without panels has it
// (frames with a title bar; windows placed by the manager).
enum class WindowManager { None, Openbox };

// Runs the disabled test `test` ("Suite.DISABLED_Name") of this test program again on a real X server
// (xvfb-run, screen size `screen`, with the window manager `manager`) with QUORVEL_SCREENSHOTS naming a folder
// of its own, checks that it passes and leaves each of `shots` there as an image, and moves the shots into the
// screenshots folder.
void expectShotsUnderXvfb(const QString &test, const QStringList &shots,
                          const QString &screen = QStringLiteral("1280x900x24"),
                          WindowManager manager = WindowManager::None);

// Started by the test program's main once the application exists: the window manager that
// expectShotsUnderXvfb asked for (QUORVEL_TEST_WINDOW_MANAGER), running and managing the display when this
// returns; null when none was asked for. Ended when the process object goes.
std::unique_ptr<QProcess> startAskedWindowManager();

}  // namespace quorvel::testsupport
