// Folding the object tree around the selection, and the export of the consumption and counter tables.

#include "analysis/AnalysisSettings.h"
#include "analysis/GridExport.h"
#include "analysis/Lis200DataModule.h"
#include "analysis/gui/DataAnForm.h"
#include "analysis/gui/Lis200Frame.h"
#include "common/ClientDataset.h"
#include "common/GasTree.h"
#include "common/Localization.h"
#include "common/QuorvelIni.h"
#include "common/gui/GasTreeWidget.h"
#include "common/gui/RadioGroup.h"

#include <QAction>
#include <QDateTimeEdit>
#include <QFileDialog>
#include <QRadioButton>
#include <QScrollBar>
#include <QTabWidget>
#include <QTableView>

namespace quorvel::analysis::gui {

namespace {

// Children are handled before the item itself, down to the leaves. A null item is accepted because
// a tree node may have no widget item.
void setExpandedRecursively(QTreeWidgetItem *item, bool expanded)
{
    if (!item)
        return;
    for (int i = 0; i < item->childCount(); ++i)
        setExpandedRecursively(item->child(i), expanded);
    item->setExpanded(expanded);
}

// Protocol nodes need their own lookup to reach the consumer. The result is null when there is no
// consumer, and the fold commands then leave the tree alone.
common::TreeItem *nearestConsumerNode(const common::TreeItem *node)
{
    common::TGasConsumer *c = common::IsGasProtocol(node) ? common::NearestConsumerOfProtocol(node)
                                                          : common::NearestConsumer(node);
    return c ? c->TreeNode() : nullptr;
}

// Climbs until a node has no parent. Null in gives null out, which lets the branch commands pass a
// missing consumer straight through.
common::TreeItem *topLevelOf(common::TreeItem *node)
{
    while (node && node->parent())
        node = node->parent();
    return node;
}

}  // namespace

// Runs one fold or unfold command inside a tree update. The selection, its consumer and the top
// visible node are noted first, because the unfold commands put them back afterwards.
void TFrmLis200::foldTree(TFoldCommand command)
{
    TQuorvel_DataAnForm *form = MainForm();
    if (!form)
        return;
    common::GasTreeView &tree = form->tree();
    common::gui::GasTreeWidget *view = form->tvTreeViewHeader;
    if (tree.count() == 0)
        return;
    common::TreeItem *sel = tree.selected();
    common::TreeItem *nearest = sel ? nearestConsumerNode(sel) : nullptr;
    common::TreeItem *top = tree.topItem();
    BeginUpdateUchetTree(tree);
    // Closes the update exactly once, either early through end() or on leaving the method, and
    // then runs tvUchetChange. The flag stops the destructor from ending an update that a case has
    // already ended.
    struct End {
        TFrmLis200 *f;
        common::GasTreeView &tree;
        bool ended = false;
        void end()
        {
            if (!ended)
                EndUpdateUchetTree(tree);
            ended = true;
        }
        ~End()
        {
            end();
            f->tvUchetChange();
        }
    } end{this, tree};
    auto item = [view](common::TreeItem *n) { return n ? view->itemOf(n) : nullptr; };
    switch (command) {
    case TFoldCommand::FoldAll:
        // Only the top-level nodes are visited here, as the helper recurses into the rest.
        for (int i = 0; i < tree.topCount(); ++i)
            setExpandedRecursively(item(tree.topNode(i)), false);
        break;
    case TFoldCommand::FoldBranch:
        if (common::TreeItem *t = topLevelOf(nearest)) {
            setExpandedRecursively(item(t), false);
            // The selection moves to the root of the folded branch, since the node selected before
            // may now be hidden inside it.
            tree.setSelected(t);
        }
        break;
    case TFoldCommand::FoldNearest:
        if (nearest) {
            setExpandedRecursively(item(nearest), false);
            tree.setSelected(nearest);
        }
        break;
    case TFoldCommand::UnfoldAll:
        for (int i = 0; i < tree.topCount(); ++i)
            setExpandedRecursively(item(tree.topNode(i)), true);
        tree.setSelected(nullptr);
        end.end();
        // The last non-null node wins, so the original selection ends up selected. The update is
        // closed before this loop.
        for (common::TreeItem *n : {top, nearest, sel})
            if (n)
                tree.setSelected(n);
        // Set after the selections, so that the earlier scroll position has the last word.
        if (top)
            tree.setTopItem(top);
        view->horizontalScrollBar()->setValue(0);
        view->setFocus();
        break;
    case TFoldCommand::UnfoldBranch:
        if (common::TreeItem *t = topLevelOf(nearest)) {
            setExpandedRecursively(item(t), true);
            if (top)
                tree.setTopItem(top);
            end.end();
            // The selection is cleared and set again after the update has ended. sel cannot be
            // null here, because a consumer is found only from a selected node.
            tree.setSelected(nullptr);
            tree.setSelected(sel);
        }
        break;
    case TFoldCommand::UnfoldNearest:
        if (nearest) {
            setExpandedRecursively(item(nearest), true);
            tree.setSelected(nullptr);
            if (top)
                tree.setTopItem(top);
            end.end();
            if (sel)
                tree.setSelected(sel);
        }
        break;
    }
}

// Builds the export table for the current page: title, consumer and node names, labels, units and
// rows. On a page without an exportable grid it returns an empty table and leaves both output
// arguments untouched, which the caller uses as its sign to stop.
TGridExport TFrmLis200::GridExportTable(QString *proposedName, QTableView **gridOut)
{
    TGridExport t;
    TQuorvel_DataAnForm *form = MainForm();
    QWidget *page = pgcUchet->currentWidget();
    QTableView *grid = nullptr;
    QString name, date;
    const TSettingsUnits units = StoredUnits();
    // The units the values are in: the device's own where nothing converts to the chosen ones.
    QString pUnit = units.Pressure, tUnit = units.Temperature;
    // For a device with a member list, the first member's units replace the chosen ones. A unit
    // that is empty there keeps the one from the settings.
    if (common::TGasDevice *d = form ? SelectedDevice(form->tree()) : nullptr)
        if (const common::TVirtDevInfo *m = d->VirtListCount() > 0 ? d->GetVirtListDev(0) : nullptr) {
            pUnit = m->UnitP.isEmpty() ? pUnit : m->UnitP;
            tUnit = m->UnitT.isEmpty() ? tUnit : m->UnitT;
        }
    // Titles show the picker's date as the window does; file names a plain date.
    auto shown = [](const QDateTimeEdit *picker) {
        return common::FormatLocalDateTime(picker->dateTime(), picker->displayFormat());
    };
    if (page == tsInterval) {
        grid = dbgInterval;
        grid->setToolTip(QStringLiteral("Потребление"));
        // Interval type 0 takes the picker's own text, the others the localized format.
        date = FCurIntType == 0 ? dtpIntVal->text() : shown(dtpIntVal);
        // Indexed by interval type, so type 2 puts year and month into the file name and type 0
        // passes an empty pattern. The index is clamped to 0 to 4, so a value of 7 would use the
        // hourly pattern.
        static const char *const precision[] = {"", "yyyy", "yyyy-MM", "yyyy-MM-dd", "yyyy-MM-dd_HH"};
        name = GridExportFileName(QStringLiteral("Consumption_Report"), dtpIntVal->dateTime(),
                                  QLatin1String(precision[qBound(0, FCurIntType, 4)]));
        t.Title = QStringLiteral("Интервальные данные о потреблении:  за ") + date;
    } else if (page == tsActcount) {
        grid = dbgActCounters;
        date = shown(dtpActDatePicker);
        name = GridExportFileName(QStringLiteral("ActCount_Report"), dtpActDatePicker->dateTime(), QStringLiteral("yyyy"));
        t.Title = QStringLiteral("Актуальные счётчики: ") + date;
    } else if (page == tsMoncount) {
        grid = dbgMonCount;
        date = shown(dtpYearPicker);
        name = GridExportFileName(QStringLiteral("MonCount_Report"), dtpYearPicker->dateTime(), QStringLiteral("yyyy"));
        t.Title = QStringLiteral("Месячные счётчики: ") + date;
    } else {
        return t;
    }
    if (proposedName)
        *proposedName = name;
    if (gridOut)
        *gridOut = grid;
    const common::TreeItem *sel = form ? form->tree().selected() : nullptr;
    // The consumer is taken to be the direct parent in the tree, so a top-level node exports with
    // an empty consumer name.
    t.Consumer = sel && sel->parent() ? sel->parent()->text() : QString();
    t.Node = sel ? sel->text() : QString();
    // Without a dataset behind the grid, the table carries only the title and the names.
    auto *ds = qobject_cast<common::ClientDataset *>(grid->model());
    if (!ds)
        return t;
    QList<int> visible;
    // Hidden fields are left out, so the export follows the columns marked visible in the dataset.
    for (int f = 0; f < ds->FieldCount(); ++f)
        if (ds->Field(f).Visible) {
            visible << f;
            t.Labels << ds->Field(f).label();
        }
    // The leading value: the row's moment (years, months, days) or its time span (hours, intervals) on the
    // consumption page, the first column on the counter pages.
    int lead = visible.value(0, -1);
    if (page == tsInterval)
        lead = ds->FieldIndex(FCurIntType <= 2 ? QStringLiteral("dtStart") : QStringLiteral("Timeint"));
    // The leading cell is written first and then skipped among the others. With visible fields 0,
    // 1, 2, 3 and lead 2, a row holds fields 2, 0, 1, 3.
    for (int r = 0; r < ds->RecordCount(); ++r) {
        QStringList row{GridExportCellText(*ds, r, lead)};
        for (int f : visible)
            if (f != lead)
                row << GridExportCellText(*ds, r, f);
        t.Rows << row;
    }
    // The labels get the same order as the cells. A leading field that is hidden has no label yet,
    // and prepending adds one for its extra cell.
    if (page == tsInterval) {
        t.Labels.removeAll(ds->Field(lead).label());
        t.Labels.prepend(ds->Field(lead).label());
    }
    t.Units = QStringList(t.Labels.size(), QString());
    // Columns are counted from 1, with the leading value as column 1. A number past the last label
    // is ignored: with 3 labels, unit(4, …) changes nothing.
    auto unit = [&t](int column, const QString &u) {
        if (column - 1 < t.Units.size())
            t.Units[column - 1] = u;
    };
    if (page == tsInterval) {
        unit(2, units.WorkCubes);
        unit(3, units.WorkCubes);
        common::TGasDevice *device = form ? SelectedDevice(form->tree()) : nullptr;
        // Pressure and temperature units are set only for a real device; otherwise those columns
        // keep empty units.
        if (device && device->IsReal()) {
            unit(4, pUnit);
            unit(5, tUnit);
        }
    } else if (page == tsMoncount) {
        // Monthly counters have one pressure and one temperature column after the four volumes,
        // the current counters below have two of each.
        for (int c = 2; c <= 5; ++c)
            unit(c, QStringLiteral("м3"));
        unit(6, pUnit);
        unit(7, tUnit);
    } else {
        for (int c = 2; c <= 5; ++c)
            unit(c, QStringLiteral("м3"));
        unit(6, pUnit);
        unit(7, pUnit);
        unit(8, tUnit);
        unit(9, tUnit);
    }
    return t;
}

// The table is built before the dialog opens, so the file holds the data as it stood when the
// command was given.
void TFrmLis200::actReportGridExportExecute()
{
    QString name;
    QTableView *grid = nullptr;
    const TGridExport table = GridExportTable(&name, &grid);
    if (!grid)
        return;
    QFileDialog dialog(this, QStringLiteral("Экспорт данных: ") + grid->toolTip(),
                       common::Quorvel_INIRead(QStringLiteral("Directories"), QStringLiteral("RepDir"), QString()));
    dialog.setObjectName(QStringLiteral("ExportDialog"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setOption(QFileDialog::DontConfirmOverwrite, false);
    const QStringList filters{QStringLiteral("Файлы формата CSV (*.csv)"), QStringLiteral("Файлы формата Excel (*.xlsx)")};
    dialog.setNameFilters(filters);
    dialog.selectFile(name);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    const QString file = dialog.selectedFiles().first();
    auto *ds = qobject_cast<common::ClientDataset *>(grid->model());
    // The dataset's current record is noted and restored after success and failure alike, so the
    // grid stays on the user's row.
    const int recNo = ds ? ds->RecNo() : -1;
    try {
        // The chosen filter decides the format, not the extension typed. Only the CSV name passes
        // through CsvFileName.
        if (dialog.selectedNameFilter() == filters[1])
            SaveGridExportWorkbook(table, file);
        else
            SaveGridExportCsv(table, CsvFileName(file));
    } catch (const std::exception &e) {
        // The row is put back before the error is handed to the form's exception handler.
        if (ds && recNo >= 0)
            ds->SetRecNo(recNo);
        if (TQuorvel_DataAnForm *form = MainForm())
            form->ApplicationEvents1Exception(e);
        return;
    }
    if (ds && recNo >= 0)
        ds->SetRecNo(recNo);
}

}  // namespace quorvel::analysis::gui
