#pragma once

#include <QList>

class QWidget;

namespace quorvel::common {

// The child controls a walk over a window visits: the pages of a tab widget, the contents of a scroll area,
// the direct child widgets of anything else but item views and text edits.
QList<QWidget *> ChildControls(QWidget *w);

// A plain container: a QFrame, QWidget or QStackedWidget as such, or a sliding panel.
bool IsPanelControl(QWidget *w);

// A composite control of our own (a frame): a class of the suite built straight on QFrame or QWidget, not a
// sliding panel and not a window.
bool IsFrameControl(QWidget *w);

}  // namespace quorvel::common
