#pragma once

#include <QString>

#include <functional>

class QAbstractItemView;
class QWidget;

namespace quorvel::common {

// Redrawing of a window off / on again (nullptr: the application's main window, when there is one). The end
// repaints the window with all its children; `erase` also clears its background first.
void BeginScreenUpdate(QWidget *window = nullptr);
void EndScreenUpdate(QWidget *window = nullptr, bool erase = false);

// Around bulk changes of a tree: the tree's window stops redrawing (when it is visible) and the wait cursor
// shows; the end redraws it and restores the cursor.
void BeginUpdateTree(QAbstractItemView *tree);
void EndUpdateTree(QAbstractItemView *tree);

// Whether a top-level window with exactly that caption exists: a visible window of this program, or a window
// of any program on the message bus.
bool WindowWithCaptionExists(const QString &caption);
// Brings the window with that caption to the front: one of this program, else one on the bus.
void SetForegroundWindowByCaption(const QString &caption);

// Shrinks a top-level window so that it fits, with its frame, the available area of the screen it is on
// (never below its minimum size) and moves it inside that area.
void FitWindowToScreen(QWidget *window);

// For the first show of a top-level window: runs `fit` (FitWindowToScreen when empty) at once and again each
// time the frame the window manager puts around the window becomes known or changes (only after the window is
// shown, so a first fit alone leaves the frame's height below the screen), for the window's first seconds on
// the screen.
void FitWindowToScreenWithItsFrame(QWidget *window, std::function<void()> fit = {});

// Closes the window; a visible one first fades out over `ms` milliseconds (errors of the fade are ignored).
void CloseFormAnimated(QWidget *form, int ms);

// Shows a hint window with the text (at most 350 wide) shifted by the gaps from the anchor's top-left corner
// (from the screen's when there is no anchor) for `delayMs` milliseconds; user input waits meanwhile.
void ForceShowHint(const QString &text, QWidget *anchor, int xGap, int yGap, int delayMs);

}  // namespace quorvel::common
