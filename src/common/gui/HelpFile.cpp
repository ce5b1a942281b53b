/*
 * Works out where a help document lies from the settings and opens it, or shows the path where it
 * was expected.
 */
#include "common/gui/HelpFile.h"

#include "common/QuorvelIni.h"
#include "common/WinPath.h"
#include "platform/AppFolder.h"
#include "platform/ProcessLauncher.h"

#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QWidget>

namespace quorvel::common {

QString HelpFilePath(const QString &fileName, const QString &fallback)
{
  const QString folder = Quorvel_INIRead(QStringLiteral("Directories"), QStringLiteral("HelpDir"), fallback);
  const QString program = platform::appFolder();
  // A blank folder is caught here because expandWinPath returns an empty path unchanged, and QDir
  // would read that as the current directory. With the program in /opt/app, "..\Help" becomes
  // /opt/Help.
  const QString expanded = folder.trimmed().isEmpty() ? program : expandWinPath(folder, program);
  return QDir::cleanPath(QDir(expanded).absoluteFilePath(fileName));
}

void OpenHelpFile(QWidget *parent, const QString &fileName, const QString &fallback,
                  const std::function<void(const QString &path)> &open)
{
  const QString path = HelpFilePath(fileName, fallback);
  if (!QFileInfo::exists(path)) {
    QMessageBox(QMessageBox::Warning, parent ? parent->window()->windowTitle() : QString(),
                QStringLiteral("Файл справки не найден: ") + path, QMessageBox::Ok, parent)
        .exec();
    // A missing document ends here; `open` is not called for it.
    return;
  }
  if (open)
    open(path);
  else
    platform::openWithDesktop(path);
}

}  // namespace quorvel::common
