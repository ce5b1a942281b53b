// The manuals of the Справка menus: documents of the help folder ([Directories] HelpDir of Quorvel.ini).
#pragma once

#include <QString>

#include <functional>

class QWidget;

namespace quorvel::common {

// The path of a help document: the help folder (`fallback` when the key is missing; a relative folder, also
// an empty one, taken against the program folder) and the file name.
QString HelpFilePath(const QString &fileName, const QString &fallback = QString());

// Opens a help document with `open` (the desktop's viewer when unset); a missing document is named in a
// warning over `parent`, under its window's title, so the operator knows what to put where.
void OpenHelpFile(QWidget *parent, const QString &fileName, const QString &fallback = QString(),
                  const std::function<void(const QString &path)> &open = {});

}  // namespace quorvel::common
