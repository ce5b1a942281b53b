/*
 * Groups independent helpers for commands, tabs, trees, tables, combo boxes, focus, logging, fonts
 * and program launches. They work directly on the widgets passed in; the log memo is the one piece
 * of state kept between calls. Focus requests from the table and launch helpers go through
 * TrySetFocus, so a hidden or disabled widget is not given the focus. Many helpers return quietly
 * on a null widget, while a few throw on an argument of the wrong kind.
 */
#include "common/gui/WidgetUtils.h"
#include "common/gui/WindowRoutines.h"
#include "common/LogFiles.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QCalendarWidget>
#include <QComboBox>
#include <QListView>
#include <QScreen>
#include <QStyledItemDelegate>
#include <QDateTimeEdit>
#include <QFontDatabase>
#include <QItemSelectionModel>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTableView>
#include <QTime>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

#include <stdexcept>

namespace quorvel::common {

// Works through the list in order, so when an unsuitable object throws, the entries before it have
// already been changed.
void SetCommandsEnabled(bool enabled, const QList<QObject *> &commands)
{
    for (QObject *object : commands) {
        if (!object)
            continue;
        if (auto *action = qobject_cast<QAction *>(object))
            action->setEnabled(enabled);
        else if (auto *menu = qobject_cast<QMenu *>(object))
            menu->menuAction()->setEnabled(enabled);
        else
            throw std::invalid_argument("SetCommandsEnabled: Недопустимый параметр!");
    }
}

// With actions A, B, C and the list {B}, visible = true leaves only B showing, and visible = false
// leaves A and C. The first pass sets the whole menu to the opposite state, so the listed items
// must come second. A null entry throws after that pass has taken effect.
void SetPopupMenuItemsVisibleExclusively(QMenu *menu, const QList<QAction *> &items, bool visible)
{
    if (!menu)
        return;
    for (QAction *action : menu->actions()) {
        action->setVisible(!visible);
        action->setEnabled(!visible);
    }
    for (QAction *item : items) {
        if (!item)
            throw std::invalid_argument("SetMenuItemsEnabled: Недопустимый параметр!");
        if (menu->actions().contains(item)) {
            item->setVisible(visible);
            item->setEnabled(visible);
        }
    }
}

void SetTabsVisibility(bool visible, const QList<QWidget *> &pages)
{
    for (QWidget *page : pages) {
        if (!page)
            continue;
        QWidget *parent = page->parentWidget();
        // QTabWidget keeps its pages in an inner QStackedWidget, so the tab widget is normally the
        // page's grandparent.
        if (qobject_cast<QStackedWidget *>(parent))
            parent = parent->parentWidget();
        auto *tabs = qobject_cast<QTabWidget *>(parent);
        if (!tabs)
            continue;
        const int index = tabs->indexOf(page);
        if (index >= 0 && tabs->isTabVisible(index) != visible)
            tabs->setTabVisible(index, visible);
    }
}

QTreeWidgetItem *FindNodeBySubstring(QTreeWidget *tree, const QString &text, QTreeWidgetItem *start)
{
    if (!tree)
        return nullptr;
    QTreeWidgetItemIterator it(tree);
    // Skips past the start item itself, so passing the previous hit steps to the next match. A
    // start item that is not in this tree uses up the iterator and gives nullptr; the search does
    // not wrap round.
    if (start) {
        while (*it && *it != start)
            ++it;
        if (*it)
            ++it;
    }
    for (; *it; ++it)
        if ((*it)->text(0).contains(text, Qt::CaseInsensitive))
            return *it;
    return nullptr;
}

QTreeWidgetItem *GetNextOrPrevOfSelected(QTreeWidget *tree)
{
    if (!tree || !tree->currentItem())
        return nullptr;
    QTreeWidgetItem *current = tree->currentItem();
    if (QTreeWidgetItem *below = tree->itemBelow(current))
        return below;
    return tree->itemAbove(current);
}

void SetTreeNodeState(QTreeWidgetItem *item, int state)
{
    if (!item)
        return;
    QFont font = item->font(0);
    // Tests one bit, so 17 (16 + 1) is bold too while 15 is not. The other font attributes of the
    // item are kept.
    font.setBold((state & 16) != 0);
    item->setFont(0, font);
}

void SetGridFocusOnLastString(QWidget *grid)
{
    auto *table = qobject_cast<QTableView *>(grid);
    if (!table || !table->model())
        throw std::invalid_argument("SetGridFocusOnLastString accepted an invalid Grid parameter!");
    TrySetFocus(table);
    QAbstractItemModel *model = table->model();
    const int last = model->rowCount() - 1;
    // An empty table still receives the focus, but there is nothing to select.
    if (last < 0)
        return;
    // Five columns give min(1, 4) = 1, the second column; a single column gives 0.
    const int lastColumn = qMin(1, model->columnCount() - 1);
    table->setCurrentIndex(model->index(last, 0));
    // Comes after setCurrentIndex, which makes a selection of its own; ClearAndSelect replaces
    // that with the wanted cells.
    if (QItemSelectionModel *selection = table->selectionModel())
        selection->select(QItemSelection(model->index(last, 0), model->index(last, lastColumn)),
                          QItemSelectionModel::ClearAndSelect);
}

bool GetGridEhCellAtMouse(QTableView *grid, int x, int y, int &column, int &row)
{
    const QModelIndex index = grid ? grid->indexAt(QPoint(x, y)) : QModelIndex();
    if (!index.isValid() || index.row() < 0) {
        column = row = -1;
        return false;
    }
    column = index.column();
    row = index.row();
    return true;
}

namespace {

// Rows of a drop-down list: wrapped at the width the screen leaves the list.
class WrappedItemDelegate : public QStyledItemDelegate
{
public:
    WrappedItemDelegate(QComboBox *combo) : QStyledItemDelegate(combo), m_combo(combo) {}

    // An item that fits keeps its one-line height and asks for its full text width. A longer one
    // takes the whole room and the height of its wrapped lines plus the padding of a single row:
    // with a row of 20, a font height of 16 and three lines totalling 48, that is 48 + 20 - 16 =
    // 52.
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QStyleOptionViewItem o(option);
        // Fills in the item's text and font, which the measurements below use.
        initStyleOption(&o, index);
        const int margin = 2 * (m_combo->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, m_combo) + 1) + 2;
        const QSize single = QStyledItemDelegate::sizeHint(option, index);
        const int room = textRoom();
        const int wide = o.fontMetrics.horizontalAdvance(o.text) + margin;
        if (wide <= room)
            return single.expandedTo(QSize(wide, 0));
        // The huge height leaves the wrapped text unbounded downwards; only the width limits it.
        const QRect lines = o.fontMetrics.boundingRect(QRect(0, 0, room - margin, 1 << 20),
                                                       int(Qt::TextWordWrap | Qt::AlignLeft), o.text);
        return QSize(room, std::max(single.height(), lines.height() + single.height() - o.fontMetrics.height()));
    }
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QStyleOptionViewItem o(option);
        o.features |= QStyleOptionViewItem::WrapText;
        o.textElideMode = Qt::ElideNone;
        QStyledItemDelegate::paint(painter, o, index);
    }

private:
    // The width the list's rows may take: the screen's, less the list's frame and scroll bar.
    int textRoom() const
    {
        const QScreen *screen = m_combo->screen();
        const int width = screen ? screen->availableGeometry().width() : 1024;
        const int frame = 2 * m_combo->view()->frameWidth() + 4;
        // A screen 1920 wide with a frame of 1 and a scroll bar of 17 leaves 1920 - 6 - 17 = 1897.
        // The floor of 100 keeps the wrapping width usable on a very narrow screen.
        return std::max(100, width - frame - m_combo->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, m_combo));
    }

    QComboBox *m_combo;
};

}  // namespace

void ShowItemsWholeInDropDown(QComboBox *combo)
{
    // The combo box's own list, with its look.
    if (auto *list = qobject_cast<QListView *>(combo->view())) {
        list->setWordWrap(true);
        // Uniform sizes would give each row the height of the first, cutting off wrapped items.
        list->setUniformItemSizes(false);
    }
    combo->view()->setTextElideMode(Qt::ElideNone);
    combo->setItemDelegate(new WrappedItemDelegate(combo));
}

void CloseDateTimePickerDropDown(QDateTimeEdit *picker)
{
    if (!picker || !picker->calendarPopup())
        return;
    if (QCalendarWidget *calendar = picker->calendarWidget())
        if (calendar->window() != picker->window() && calendar->window()->isVisible())
            calendar->window()->hide();
}

void InsertLogOnTop(QComboBox *list, const QString &text)
{
    if (!list)
        return;
    const QStringList lines = LogEntryLines(text);
    // Each line is inserted at the top, so going backwards keeps the reading order: for lines a,
    // b, first b goes in, then a above it.
    for (qsizetype i = lines.size() - 1; i >= 0; --i)
        list->insertItem(0, lines[i]);
    list->setCurrentIndex(0);
}

bool IsControlFocusable(const QWidget *control)
{
    for (const QWidget *w = control; w; w = w->parentWidget())
        if (!w->isVisible() || !w->isEnabled())
            return false;
    // A null control never enters the loop and is reported as not focusable here.
    return control != nullptr;
}

void TrySetFocus(QWidget *control)
{
    if (IsControlFocusable(control))
        control->setFocus();
}

bool IsRightMouseButtonDowned()
{
    return QGuiApplication::mouseButtons().testFlag(Qt::RightButton);
}

void WriteToLogMemo(const QString &text, QPlainTextEdit *memo)
{
    // Survives between calls and becomes null when the memo is destroyed. Text logged without a
    // living memo is dropped.
    static QPointer<QPlainTextEdit> registered;
    if (memo)
        registered = memo;
    if (registered)
        registered->appendPlainText(QTime::currentTime().toString(QStringLiteral("hh:mm:ss:zzz")) + QStringLiteral("  ")
                                    + text);
}

QFont GetNCFont(TNCFont kind)
{
    switch (kind) {
    case TNCFont::CaptionFont:
        return QFontDatabase::systemFont(QFontDatabase::TitleFont);
    case TNCFont::MenuFont:
        return QApplication::font("QMenu");
    case TNCFont::MessageFont:
        return QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    case TNCFont::SmCaptionFont:
        return QFontDatabase::systemFont(QFontDatabase::SmallestReadableFont);
    case TNCFont::StatusFont:
        return QApplication::font("QStatusBar");
    }
    return QApplication::font();
}

LaunchHooks guiLaunchHooks()
{
    LaunchHooks hooks;
    hooks.raiseWindow = [](const QString &caption) { SetForegroundWindowByCaption(caption); };
    // The active window is looked up when a failure is reported, not when the hooks are built.
    hooks.reportStartFailure = [](const QString &caption, const QString &text) {
        QMessageBox::question(QApplication::activeWindow(), caption, text, QMessageBox::Yes | QMessageBox::No);
    };
    return hooks;
}

bool ExecuteAndWaitWithRepaint(const QString &file, const QStringList &arguments, const QString &folder,
                               QWidget *control, QAction *action, const QString &windowCaption)
{
    // Guarded pointers, because either object may be destroyed before the launch call returns.
    const QPointer<QWidget> guardedControl(control);
    const QPointer<QAction> guardedAction(action);
    if (control)
        control->setEnabled(false);
    if (action)
        action->setEnabled(false);
    // The hooks argument selects the other overload, so this is not a recursive call.
    const bool started = ExecuteAndWaitWithRepaint(file, arguments, folder, windowCaption, guiLaunchHooks());
    if (guardedControl) {
        // Input queued during the wait is delivered while the control is still disabled, so a
        // click made on it meanwhile does not trigger it afterwards.
        QCoreApplication::processEvents();
        guardedControl->setEnabled(true);
        // Must follow the enabling, since TrySetFocus ignores a disabled control.
        TrySetFocus(guardedControl);
    }
    if (guardedAction)
        guardedAction->setEnabled(true);
    return started;
}

}  // namespace quorvel::common
