/*
 * Switches the application's cursor, with one flag ensuring that these functions hold at most one
 * entry on Qt's stack of override cursors and remove only that one.
 */
#include "common/gui/Cursor.h"

#include <QCursor>
#include <QGuiApplication>

namespace quorvel::common {

namespace {
bool g_waitCursor = false;
}

void SetWaitCursor()
{
    if (g_waitCursor)
        return;
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    g_waitCursor = true;
}

void SetDefaultCursor()
{
    if (!g_waitCursor)
        return;
    QGuiApplication::restoreOverrideCursor();
    g_waitCursor = false;
}

}  // namespace quorvel::common
