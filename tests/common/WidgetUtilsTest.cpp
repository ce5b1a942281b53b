/*
 * Checks helpers that act on ordinary Qt widgets: enabling commands, showing menu items and tabs,
 * searching trees, focusing grids, writing logs and running a program. Several of them accept
 * mixed lists of objects, and the tests fix which entries are skipped and which raise
 * std::invalid_argument. The log memo helper keeps state between calls, so the order of the calls
 * in its test matters.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QTreeWidget>

#include "common/gui/WidgetUtils.h"

using namespace quorvel::common;

TEST(WidgetUtils, CommandsAndMenus)
{
    QMenu menu;
    QAction *a = menu.addAction("A");
    QAction *b = menu.addAction("B");
    QAction *c = menu.addAction("C");
    // A null entry is skipped, and a menu is switched through its menuAction, the entry that
    // stands for it in a parent menu.
    SetCommandsEnabled(false, {a, nullptr, &menu});
    EXPECT_FALSE(a->isEnabled());
    EXPECT_FALSE(menu.menuAction()->isEnabled());
    QWidget notACommand;
    EXPECT_THROW(SetCommandsEnabled(true, {&notACommand}), std::invalid_argument);

    SetPopupMenuItemsVisibleExclusively(&menu, {b}, true);
    EXPECT_FALSE(a->isVisible());
    EXPECT_TRUE(b->isVisible() && b->isEnabled());
    EXPECT_FALSE(c->isVisible());
    // Unlike SetCommandsEnabled, this helper rejects a null entry.
    EXPECT_THROW(SetPopupMenuItemsVisibleExclusively(&menu, {nullptr}, true), std::invalid_argument);
}

TEST(WidgetUtils, TabsVisibility)
{
    QTabWidget tabs;
    auto *p1 = new QWidget;
    auto *p2 = new QWidget;
    tabs.addTab(p1, "1");
    tabs.addTab(p2, "2");
    // Only the pages are passed; the helper finds the tab widget that holds each one and skips the
    // null.
    SetTabsVisibility(false, {p2, nullptr});
    EXPECT_TRUE(tabs.isTabVisible(0));
    EXPECT_FALSE(tabs.isTabVisible(1));
}

TEST(WidgetUtils, TreeHelpers)
{
    QTreeWidget tree;
    auto *root = new QTreeWidgetItem(&tree, {"Customers"});
    auto *first = new QTreeWidgetItem(root, {"Boiler house"});
    auto *second = new QTreeWidgetItem(root, {"Main boiler"});
    tree.expandAll();
    EXPECT_EQ(FindNodeBySubstring(&tree, "BOILER"), first);
    // The search starts after the given item and does not wrap round, so starting from the second
    // match finds nothing.
    EXPECT_EQ(FindNodeBySubstring(&tree, "boiler", first), second);
    EXPECT_EQ(FindNodeBySubstring(&tree, "boiler", second), nullptr);
    tree.setCurrentItem(first);
    EXPECT_EQ(GetNextOrPrevOfSelected(&tree), second);
    tree.setCurrentItem(second);
    // The last item has no next sibling, so the previous one is returned.
    EXPECT_EQ(GetNextOrPrevOfSelected(&tree), first);
    SetTreeNodeState(first, 16);
    EXPECT_TRUE(first->font(0).bold());
}

TEST(WidgetUtils, GridFocusOnLastRow)
{
    QTableWidget grid(3, 3);
    SetGridFocusOnLastString(&grid);
    EXPECT_EQ(grid.currentRow(), 2);
    // Only two of the three cells in the last row end up selected.
    EXPECT_EQ(grid.selectionModel()->selectedIndexes().size(), 2);
    QPushButton notAGrid;
    EXPECT_THROW(SetGridFocusOnLastString(&notAGrid), std::invalid_argument);
    int column = 0, row = 0;
    // Both outputs start at 0, so reading -1 afterwards shows that a miss overwrites them.
    EXPECT_FALSE(GetGridEhCellAtMouse(&grid, -5, -5, column, row));
    EXPECT_EQ(column, -1);
    EXPECT_EQ(row, -1);
}

TEST(WidgetUtils, LogMemo)
{
    WriteToLogMemo("nobody listens");  // no memo registered yet: nothing happens
    QPlainTextEdit memo;
    // Passing a memo also registers it: the next call names none and still writes to this one.
    WriteToLogMemo("first", &memo);
    WriteToLogMemo("second");
    const QStringList lines = memo.toPlainText().split('\n');
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].endsWith("  first"));
    // A prefix of twelve characters stands before the two spaces and the text.
    EXPECT_EQ(lines[1].indexOf("  second"), 12);
}

// A log list (newest first) takes a text of several lines as an entry per line, in reading order on top, and
// never an entry with a line break inside.
TEST(WidgetUtils, ALogTextOfSeveralLinesIsAnEntryPerLineOnTop)
{
    QComboBox list;
    InsertLogOnTop(&list, QStringLiteral("старая"));
    // Four lines and a final break give three entries: the blank line and the empty rest after the
    // last break are dropped, and "\r\n" counts as a single break.
    InsertLogOnTop(&list, QStringLiteral("Ошибка соединения:\r\nнет ответа\r\n\r\nпорт закрыт\n"));
    QStringList items;
    for (int i = 0; i < list.count(); ++i) {
        items << list.itemText(i);
        EXPECT_FALSE(list.itemText(i).contains(u'\n') || list.itemText(i).contains(u'\r')) << i;
    }
    EXPECT_EQ(items, QStringList({"Ошибка соединения:", "нет ответа", "порт закрыт", "старая"}));
    EXPECT_EQ(list.currentIndex(), 0);
}

TEST(WidgetUtils, ControlIsDisabledWhileTheProgramRuns)
{
    QPushButton button;
    QAction action;
    button.show();
    bool enabledDuringRun = true;
    QTimer probe;
    // One tick that sees the button disabled sets the flag to false for good. Ticks arrive only if
    // events are handled during the wait, so a false flag proves that as well.
    QObject::connect(&probe, &QTimer::timeout, [&] { enabledDuringRun = enabledDuringRun && button.isEnabled(); });
    probe.start(5);
    // Set again just before the run, so that only ticks from the run itself count.
    enabledDuringRun = true;
    ASSERT_TRUE(ExecuteAndWaitWithRepaint("/bin/sleep", {"0.2"}, {}, &button, &action));
    probe.stop();
    EXPECT_FALSE(enabledDuringRun);
    EXPECT_TRUE(button.isEnabled());
    EXPECT_TRUE(action.isEnabled());
}
