#pragma once

// What the MMS and Modbus frames share: the archive grids with sort marks, the copy commands of the grid
// under the last context menu, the context menu's commands and the repair of a reversed archive period.

#include "analysis/MMSDataModule.h"
#include "analysis/gui/FamilyFrames.h"
#include "analysis/gui/Lis200Frame.h"

#include <QHash>
#include <QList>
#include <QPair>
#include <QPointer>

class QTableView;

namespace quorvel::analysis::gui {

class TQuorvel_DataAnForm;

class TArchiveViewFrame : public TFamilyFrame {
    Q_OBJECT
public:
    TArchiveViewFrame(const QString &objectName, QWidget *parent);

    TQuorvel_DataAnForm *MainForm() const;

    QPointer<QTableView> ActivePopupGrid;
    TColumnsTuningLists ColumnsTuning;
    // Sort marks per grid, in marking order: field name and descending.
    QHash<QTableView *, QList<QPair<QString, bool>>> SortMarks;

    void actEditCopyExecute();
    void actEditCopyAllExecute();
    void actEditCopyCaptionExecute();

    // Adds (or, without `add`, sets as the only one) the sort mark of a grid column; toggles a marked one.
    void MarkGridColumn(QTableView *grid, int column, bool add);
    // Orders the rows of the grid's table by its sort marks ("FIELD DESC;FIELD ASC;"), keeping the current row.
    void ApplyGridSortMarking(QTableView *grid);

    // The period picker holding the window's focus.
    TPeriodPicker FocusedPicker() const;
    // Repairs a reversed archive period after the box "Начальная дата периода должна быть меньше конечной.".
    void CheckArchivesPeriod(TPeriodPicker picker);
    // Whether the calendar of either archive picker is dropped down.
    bool PeriodCalendarOpen() const;

protected:
    // The period pickers of the archive page.
    QDateTimeEdit *m_arcsB = nullptr, *m_arcsE = nullptr;
    // A read-only, multi-selection archive grid on the page whose header clicks set the sort marks.
    QTableView *archiveGrid(QWidget *page, const char *name);
    // The context menu's commands: the grid under the menu becomes the copy commands' grid; `pageCommands`
    // enables the node and copy commands, `archivePage` also the column tuning. Pops the window's tree menu up
    // unless `popup` is false.
    void contextCommands(QWidget *sender, bool pageCommands, bool archivePage, bool tuningFollowsGrid, bool popup);
};

// Copies the selected rows of a grid (visible columns, tab-separated, one line per row) to the clipboard.
void CopyGridSelection(QTableView *grid);

}  // namespace quorvel::analysis::gui
