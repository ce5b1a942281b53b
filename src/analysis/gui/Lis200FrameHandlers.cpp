// Page switching from the window's "Данные" menu, copying to the clipboard, the context menus of the
// object tree and of the frame's grids, and the page changes inside the frame.

#include "analysis/Lis200DataModule.h"
#include "analysis/gui/ArcFilterForm.h"
#include "analysis/gui/DataAnForm.h"
#include "analysis/gui/Lis200Frame.h"
#include "comm/Clock.h"
#include "common/ClientDataset.h"
#include "common/GasTree.h"
#include "common/gui/Cursor.h"
#include "common/gui/GasTreeWidget.h"
#include "common/gui/WidgetUtils.h"
#include "common/gui/WindowRoutines.h"

#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QDateTimeEdit>
#include <QEventLoop>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>

namespace quorvel::analysis::gui {

namespace {

// Waits while the event loop runs.
void pause(const comm::Clock *clock, int ms)
{
    // A null clock falls back to the system clock, so callers may pass their member unchecked.
    const comm::Clock &c = clock ? *clock : comm::Clock::system();
    QEventLoop loop;
    // The wait goes through the clock's conversion and is held to at least 1 ms: a converted value
    // of 0 still gives a 1 ms timer. Events are handled meanwhile, so the selection or focus may
    // differ when this returns.
    QTimer::singleShot(int(qMax<qint64>(1, c.realMs(ms))), &loop, &QEventLoop::quit);
    loop.exec();
}

}  // namespace

// Gives the selected rows as text, with tabs between cells and line feeds between rows. The
// selection decides only the rows: one selected cell brings in its whole row, over the columns
// that are not hidden. Without a model or a selection model, or with nothing selected, the result
// is an empty string.
QString GridSelectionText(const QTableView *grid)
{
    const QAbstractItemModel *model = grid->model();
    if (!model || !grid->selectionModel())
        return {};
    // Selected indexes come one per cell, so a row of six cells turns up six times and is kept
    // once. They follow the order of selecting, hence the sort: rows picked as 5, then 2, are
    // copied as 2, 5.
    QList<int> rows;
    for (const QModelIndex &i : grid->selectionModel()->selectedIndexes())
        if (!rows.contains(i.row()))
            rows << i.row();
    std::sort(rows.begin(), rows.end());
    QList<int> columns;
    // Walks the header by visual position and maps each to its logical column, so columns the user
    // has moved are copied in the order seen on screen.
    for (int v = 0; v < grid->horizontalHeader()->count(); ++v) {
        const int c = grid->horizontalHeader()->logicalIndex(v);
        if (!grid->isColumnHidden(c))
            columns << c;
    }
    QStringList lines;
    for (int r : rows) {
        QStringList cells;
        for (int c : columns)
            cells << model->index(r, c).data().toString();
        lines << cells.join(QLatin1Char('\t'));
    }
    return lines.join(QLatin1Char('\n'));
}

// ---- View actions.

void TFrmLis200::actViewCustomerExecute()
{
    // Leaving early when the page is already shown keeps a repeated command from restarting the
    // page change timer.
    if (pgcUchet->currentWidget() == tsCustomer)
        return;
    pgcUchet->setCurrentWidget(tsCustomer);
    RestartPcUchetChangeTimer();
}

// Shows one of two pages for the device selected in the tree, depending on whether it is virtual.
// Without a main form or a selected device the current page stays. A std::exception thrown on the
// way ends the command silently.
void TFrmLis200::actViewDeviceExecute()
{
    TQuorvel_DataAnForm *form = MainForm();
    if (!form)
        return;
    try {
        common::TGasDevice *device = SelectedDevice(form->tree());
        if (!device)
            return;
        QWidget *target = device->IsVirtual() ? tsVirtDevice : tsDevice;
        if (pgcUchet->currentWidget() == target)
            return;
        pgcUchet->setCurrentWidget(target);
        // setChecked emits toggled but not triggered, so marking the menu item does not count as
        // the user choosing it.
        form->action(QStringLiteral("actViewDevice"))->setChecked(true);
    } catch (const std::exception &) {
    }
}

void TFrmLis200::actViewConsumptionExecute()
{
    if (pgcUchet->currentWidget() == tsInterval)
        return;
    pgcUchet->setCurrentWidget(tsInterval);
    RestartPcUchetChangeTimer();
    if (TQuorvel_DataAnForm *form = MainForm())
        form->action(QStringLiteral("actViewConsumption"))->setChecked(true);
}

void TFrmLis200::actViewActualCountersExecute()
{
    if (pgcUchet->currentWidget() != tsActcount)
        RestartPcUchetChangeTimer();
}

void TFrmLis200::actViewMonthCountersExecute()
{
    if (pgcUchet->currentWidget() == tsMoncount)
        return;
    pgcUchet->setCurrentWidget(tsMoncount);
    if (TQuorvel_DataAnForm *form = MainForm())
        form->action(QStringLiteral("actViewMonthCounters"))->setChecked(true);
    RestartPcUchetChangeTimer();
}

void TFrmLis200::actViewArchivesExecute()
{
    if (pgcUchet->currentWidget() == tsArchives)
        return;
    // Pairs these archive grids with their datasets so that a grid found with another model is put
    // back on its own before the page is shown.
    const std::pair<QTableView *, common::ClientDataset *> grids[] = {
        {dbgMonArc1, &DM->mtMonArc1},   {dbgMonArc2, &DM->mtMonArc2}, {dbgIntArc, &DM->mtIntervalArc},
        {dbgEventsArc, &DM->mtEventArc}, {dbgAudit, &DM->mtIzmen},     {dbgDailyArc, &DM->mtDailyArc},
        {dbgd290, &DM->mt290},           {dbgd280, &DM->mt280}};
    // Grids already on their dataset are skipped, because BindGrid measures up to 200 rows for
    // each visible column and resets the widths the user has set.
    for (const auto &[g, data] : grids)
        if (g->model() != data)
            BindGrid(g, data);
    pgcUchet->setCurrentWidget(tsArchives);
    RestartPcUchetChangeTimer();
    if (TQuorvel_DataAnForm *form = MainForm())
        form->action(QStringLiteral("actViewArchives"))->setChecked(true);
}

void TFrmLis200::actViewJournalExecute()
{
    // There is no test for the current page here, so the timer restarts even when the journals are
    // already shown.
    pgcUchet->setCurrentWidget(tsJournal);
    RestartPcUchetChangeTimer();
}

// ---- Copying.

void TFrmLis200::actEditCopyExecute()
{
    // Without an active grid the clipboard keeps its content, since this return comes before the
    // clearing.
    if (!ActivePopupGrid)
        return;
    QClipboard *clip = QGuiApplication::clipboard();
    clip->clear();
    clip->setText(GridSelectionText(ActivePopupGrid));
}

void TFrmLis200::actEditCopyAllExecute()
{
    QTableView *g = ActivePopupGrid;
    if (!g)
        return;
    common::SetWaitCursor();
    QClipboard *clip = QGuiApplication::clipboard();
    clip->clear();
    // selectAll does nothing in a single-selection grid such as dbgInterval, so the mode is
    // widened for the copy and put back afterwards. The selection the user had is not restored.
    const QAbstractItemView::SelectionMode mode = g->selectionMode();
    g->setSelectionMode(QAbstractItemView::ExtendedSelection);
    g->selectAll();
    // The text has to be taken before clearSelection, because GridSelectionText reads the rows
    // from the selection.
    clip->setText(GridSelectionText(g));
    g->clearSelection();
    g->setSelectionMode(mode);
    common::SetDefaultCursor();
    common::ForceShowHint(QStringLiteral("Все скопировано в буфер"), g, 200, 100, int(clock ? clock->realMs(2000) : 2000));
}

void TFrmLis200::actEditSelectAllExecute()
{
    actEditCopyAllExecute();
}

void TFrmLis200::actEditCopyCaptionExecute()
{
    TQuorvel_DataAnForm *form = MainForm();
    // The caption is copied only while the tree has the focus. The closing pause runs in either
    // case, so a copy takes two waits and a call without focus takes one.
    if (form && form->tvTreeViewHeader->hasFocus()) {
        QClipboard *clip = QGuiApplication::clipboard();
        clip->clear();
        pause(clock, 1000);
        // The selection is read after the pause, during which events are handled, so the item
        // copied is the one selected at this moment. If there is none, the clipboard stays empty.
        if (const common::TreeItem *sel = form->tree().selected())
            clip->setText(sel->text());
    }
    pause(clock, 1000);
}

// ---- The object tree.

void TFrmLis200::Lis200_tvTreeViewHeaderContextPopup()
{
    TQuorvel_DataAnForm *form = MainForm();
    if (!form)
        return;
    PopupUchetMenuAtCursor(form->tvTreeViewHeader, false);
    if (!form->pabUchetMenuPopup())
        return;
    // With an empty tree the menu is narrowed to the item for creating a customer. It is found by
    // its menuItemName property, so changing the visible caption does not affect the search.
    if (form->tree().count() == 0) {
        QAction *create = nullptr;
        for (QAction *a : form->pabUchetMenu->actions())
            if (a->property("menuItemName").toString() == QLatin1String("pmCreateCustomer"))
                create = a;
        common::SetPopupMenuItemsVisibleExclusively(form->pabUchetMenu, {create}, true);
    }
    // A widget still holding the mouse would keep receiving the clicks meant for the menu, so its
    // grab is released before the popup.
    if (QWidget *grabber = QWidget::mouseGrabber())
        grabber->releaseMouse();
    form->pabUchetMenu->popup(QCursor::pos());
}

// Opens the tree's menu from the keyboard. True means the key is used up, which is also the answer
// when there is no form, no selected item or the menu is refused; other keys give false.
bool TFrmLis200::LIS200_tvTreeViewHeaderKeyDown(int key)
{
    if (key != Qt::Key_Menu)
        return false;
    TQuorvel_DataAnForm *form = MainForm();
    if (!form)
        return true;
    common::gui::GasTreeWidget *view = form->tvTreeViewHeader;
    const common::TreeItem *sel = form->tree().selected();
    QTreeWidgetItem *item = sel ? view->itemOf(sel) : nullptr;
    if (!item)
        return true;
    if (!form->pabUchetMenuPopup())
        return true;
    // A key press has no position of its own, so the menu opens at the item. For an item with left
    // 20 and bottom 59 in the viewport, the point is (22, 57), then mapped to the screen.
    const QRect r = view->visualItemRect(item);
    form->pabUchetMenu->popup(view->viewport()->mapToGlobal(QPoint(r.left() + 2, r.bottom() - 2)));
    return true;
}

bool TFrmLis200::eventFilter(QObject *watched, QEvent *event)
{
    TQuorvel_DataAnForm *form = MainForm();
    if (form && watched == form->tvTreeViewHeader && event->type() == QEvent::KeyPress)
        return LIS200_tvTreeViewHeaderKeyDown(static_cast<QKeyEvent *>(event)->key());
    if (watched == dbgInterval) {
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent *>(event)->key();
            // These keys go to dbgIntervalKeyDown and stop here, so the table does not also act on
            // them. Other keys, and the focus events below, go on to the base class.
            if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Backspace || key == Qt::Key_Backslash) {
                dbgIntervalKeyDown(key);
                return true;
            }
        } else if (form && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
            // The surfing keys work while the consumption grid has the focus.
            const bool in = event->type() == QEvent::FocusIn;
            for (const char *n : {"actSurfingEnter", "actSurfingEsc", "actSurfingLeft", "actSurfingRight",
                                  "actSurfingCtrlLeft", "actSurfingCtrlRight"})
                form->action(QLatin1String(n))->setEnabled(in);
        }
    }
    return TFamilyFrame::eventFilter(watched, event);
}

// ---- Archive event filter.

TArcFilterForm *TFrmLis200::ArcFilterForm()
{
    // The form is made on first use and kept, so its checks last from one opening to the next.
    if (!m_arcFilterForm)
        m_arcFilterForm = new TArcFilterForm(this);
    return m_arcFilterForm;
}

void TFrmLis200::btnArcFilterClick()
{
    TArcFilterForm *f = ArcFilterForm();
    // Rejecting the dialog empties the filter instead of bringing back the earlier choice. The
    // code list is rebuilt last, so that it reflects the cleared checks.
    if (f->exec() == QDialog::Rejected) {
        f->UncheckAll();
        f->cbShowOnlyOccuredEvents->setChecked(false);
        f->TranslateTreeChecksToCodeList();
    }
}

void TFrmLis200::pmArcFilterPopupPopup()
{
    ArcFilterForm()->TranslateTreeChecksToCodeList();
}

void TFrmLis200::switchArcFilter(bool on)
{
    TArcFilterForm *f = ArcFilterForm();
    // setChecked does not emit clicked, so the click handler is called by hand, followed by the
    // handler of the OK button, as if the user had done both.
    f->cbActivateFilter->setChecked(on);
    f->cbActivateFilterClick();
    f->btnOKClick();
}

// ---- Pages of the frame.

void TFrmLis200::pcDeviceChange()
{
    Lis200_ShowDevInfo();
    SetIntervalStatusLabel();
}

void TFrmLis200::pgcArchivesChange()
{
    // Tabs shown or hidden for another device also move the current tab; only a change on the shown
    // archive page rereads.
    if (pgcUchet->currentWidget() != tsArchives || !tsArchives->isVisible())
        return;
    // The flag is raised before the reread; pgcArchivesEnter tests it to decide whether to close
    // the drop-downs of the two date pickers.
    ArchivesDatePeriodChanging = true;
    Lis200_RefreshArchives();
}

void TFrmLis200::pgcArchivesEnter()
{
    if (!ArchivesDatePeriodChanging)
        return;
    common::CloseDateTimePickerDropDown(dtpArcDate1);
    common::CloseDateTimePickerDropDown(dtpArcDate2);
}

}  // namespace quorvel::analysis::gui
