// The application title of a program.
#pragma once

#include <QString>

namespace quorvel::common {

// Sets the program's title: the caption of its boxes that name none of their own. The title is kept as the
// application name, never as Qt's application display name, which the platform appends to every window's
// caption (" — " + name) and so would repeat the program's name after each window title.
void SetApplicationTitle(const QString &title);

}  // namespace quorvel::common
