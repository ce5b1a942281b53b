/*
 * Stores the program's title as Qt's application name, replacing the previous one.
 */
#include "common/ApplicationTitle.h"

#include <QCoreApplication>

namespace quorvel::common {

void SetApplicationTitle(const QString &title)
{
    QCoreApplication::setApplicationName(title);
}

}  // namespace quorvel::common
