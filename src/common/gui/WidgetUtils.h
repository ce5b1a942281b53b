#pragma once

#include <QFont>
#include <QList>
#include <QString>
#include <QStringList>

#include "common/FormUtils.h"

class QAction;
class QComboBox;
class QDateTimeEdit;
class QMenu;
class QObject;
class QPlainTextEdit;
class QTableView;
class QTreeWidget;
class QTreeWidgetItem;
class QWidget;

namespace quorvel::common {

// Small widget helpers of the suite's windows.

// Enables or disables every action (menu items are actions) and every menu in the list; null entries are
// skipped; any other object throws std::invalid_argument("SetCommandsEnabled: Недопустимый параметр!").
void SetCommandsEnabled(bool enabled, const QList<QObject *> &commands);

// Every action of the menu gets visible = enabled = !visible; then each listed action that belongs to the
// menu gets visible = enabled = visible. A null entry throws
// std::invalid_argument("SetMenuItemsEnabled: Недопустимый параметр!").
void SetPopupMenuItemsVisibleExclusively(QMenu *menu, const QList<QAction *> &items, bool visible);

// Shows or hides the tabs of the given pages of tab widgets; null entries and other widgets are skipped.
void SetTabsVisibility(bool visible, const QList<QWidget *> &pages);

// The first item after `start` (or from the first item) in display order whose first-column text contains
// `text`, letter case ignored; nullptr when none.
QTreeWidgetItem *FindNodeBySubstring(QTreeWidget *tree, const QString &text, QTreeWidgetItem *start = nullptr);
// The item below the current one, else the one above it (to select after deleting the current item).
QTreeWidgetItem *GetNextOrPrevOfSelected(QTreeWidget *tree);
// State 16 shows the item in bold; other states show it normally.
void SetTreeNodeState(QTreeWidgetItem *item, int state);

// Focuses the table, selects the first two columns of its last row and makes that row current; a widget that
// is not a table throws std::invalid_argument("SetGridFocusOnLastString accepted an invalid Grid parameter!").
void SetGridFocusOnLastString(QWidget *grid);
// Column and row of the cell under the viewport point; false with both -1 outside the cells.
bool GetGridEhCellAtMouse(QTableView *grid, int x, int y, int &column, int &row);
// Closes the calendar pop-up of a date-time edit.
void CloseDateTimePickerDropDown(QDateTimeEdit *picker);
// The drop-down list of the combo box shows each item whole: as wide as its longest item within the screen, and
// an item wider than that on as many lines as it needs, without an ellipsis.
void ShowItemsWholeInDropDown(QComboBox *combo);

// Puts a log text on top of a log list (a combo box whose newest entry is first): an entry per line of the text, in
// reading order (LogEntryLines), and selects the top entry.
void InsertLogOnTop(QComboBox *list, const QString &text);

// Whether the widget and all its parents are visible and enabled.
bool IsControlFocusable(const QWidget *control);
// Focuses the widget when it is focusable.
void TrySetFocus(QWidget *control);
bool IsRightMouseButtonDowned();

// A given memo becomes the registered log memo; when one is registered, "hh:mm:ss:zzz" + two blanks + text is
// appended to it.
void WriteToLogMemo(const QString &text, QPlainTextEdit *memo = nullptr);

enum class TNCFont { CaptionFont, MenuFont, MessageFont, SmCaptionFont, StatusFont };
// The system font of that kind.
QFont GetNCFont(TNCFont kind);

// Launch hooks of a GUI program: failures shown in a message box (question icon, Yes/No).
LaunchHooks guiLaunchHooks();

// ExecuteAndWaitWithRepaint with a control and an action disabled while the program runs; afterwards both are
// enabled again and the control gets the focus.
bool ExecuteAndWaitWithRepaint(const QString &file, const QStringList &arguments, const QString &folder,
                               QWidget *control, QAction *action, const QString &windowCaption = {});

}  // namespace quorvel::common
