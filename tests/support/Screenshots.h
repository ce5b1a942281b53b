#pragma once

#include <QString>
#include <QStringList>

class QWidget;

namespace quorvel::testsupport {

// The screenshots folder ($QUORVEL_SCREENSHOTS, else the build folder's screenshots/; made when missing), where
// pictures for a look by eye are kept.
QString screenshotFolder();

// Saves the widget's own rendering as `file` in the screenshots folder; false when it cannot be written.
bool saveGrab(QWidget &widget, const QString &file);

// Runs the disabled test `test` ("Suite.DISABLED_Name") of this test program again on a real X server
// (xvfb-run, screen size `screen`) with QUORVEL_SCREENSHOTS naming a folder of its own, checks that it
// passes and leaves each of `shots` there as an image, and moves the shots into the screenshots folder.
void expectShotsUnderXvfb(const QString &test, const QStringList &shots,
                          const QString &screen = QStringLiteral("1280x900x24"));

}  // namespace quorvel::testsupport
