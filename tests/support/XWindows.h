#pragma once

#include <QList>
#include <QRect>
#include <QString>

namespace quorvel::testsupport {

// A top-level window of the X display this test program runs on (the xcb platform, under Xvfb).
struct XWindow
{
    quint32 id = 0;
    qint64 pid = 0;         // _NET_WM_PID, 0 when the window does not name its process
    QString shownTitle;     // _NET_WM_NAME: the caption as the platform shows it
    bool viewable = false;  // mapped and shown
    QRect geometry;         // the client area on the screen
    QRect frame;            // with the frame a window manager put around it (the client area when none did)
};

// The top-level windows of the display, read from the X server; empty when the program does not run on X.
QList<XWindow> xTopLevelWindows();

// The top-level windows of one process.
QList<XWindow> xWindowsOf(qint64 pid);

// Whether a window manager runs on the display (the root window names its check window).
bool xWindowManagerRuns();

}  // namespace quorvel::testsupport
