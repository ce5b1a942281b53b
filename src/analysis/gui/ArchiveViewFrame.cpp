#include "analysis/gui/ArchiveViewFrame.h"

#include "analysis/gui/DataAnForm.h"
#include "common/ClientDataset.h"
#include "common/GasTree.h"
#include "common/gui/Cursor.h"
#include "common/gui/GasTreeWidget.h"
#include "common/gui/WidgetUtils.h"
#include "common/gui/WindowRoutines.h"

#include <QAction>
#include <QApplication>
#include <QCalendarWidget>
#include <QClipboard>
#include <QCursor>
#include <QDateTimeEdit>
#include <QHeaderView>
#include <QMenu>
#include <QMessageBox>
#include <QTableView>
#include <QVBoxLayout>

namespace quorvel::analysis::gui {

void CopyGridSelection(QTableView *grid)
{
    if (!grid || !grid->model() || !grid->selectionModel())
        return;
    QAbstractItemModel *m = grid->model();
    QList<int> rows;
    for (const QModelIndex &i : grid->selectionModel()->selectedRows())
        rows << i.row();
    std::sort(rows.begin(), rows.end());
    QStringList lines;
    for (int r : rows) {
        QStringList cells;
        for (int c = 0; c < m->columnCount(); ++c)
            if (!grid->isColumnHidden(c))
                cells << m->index(r, c).data().toString();
        lines << cells.join(QLatin1Char('\t'));
    }
    QApplication::clipboard()->setText(lines.join(QLatin1Char('\n')));
}

TArchiveViewFrame::TArchiveViewFrame(const QString &objectName, QWidget *parent) : TFamilyFrame(objectName, parent) {}

TQuorvel_DataAnForm *TArchiveViewFrame::MainForm() const { return qobject_cast<TQuorvel_DataAnForm *>(window()); }

QTableView *TArchiveViewFrame::archiveGrid(QWidget *page, const char *name)
{
    auto *g = new QTableView(page);
    g->setObjectName(QLatin1String(name));
    g->setSelectionBehavior(QAbstractItemView::SelectRows);
    g->setSelectionMode(QAbstractItemView::ExtendedSelection);
    g->setEditTriggers(QAbstractItemView::NoEditTriggers);
    g->verticalHeader()->setDefaultSectionSize(20);
    g->horizontalHeader()->setSectionsClickable(true);
    g->horizontalHeader()->setSortIndicatorShown(true);
    (new QVBoxLayout(page))->addWidget(g);
    g->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(g->horizontalHeader(), &QHeaderView::sectionClicked, this, [this, g](int column) {
        MarkGridColumn(g, column, QApplication::keyboardModifiers() & Qt::ControlModifier);
    });
    return g;
}

void TArchiveViewFrame::contextCommands(QWidget *sender, bool pageCommands, bool archivePage, bool tuningFollowsGrid,
                                        bool popup)
{
    TQuorvel_DataAnForm *form = MainForm();
    if (!form)
        return;
    auto acts = [form](std::initializer_list<const char *> names) {
        QList<QObject *> list;
        for (const char *n : names)
            list << form->action(QLatin1String(n));
        return list;
    };
    auto *grid = qobject_cast<QTableView *>(sender);
    const bool gridFlag = grid && grid->selectionMode() == QAbstractItemView::ExtendedSelection;
    if (gridFlag) {
        ActivePopupGrid = grid;
        ColumnsTuning.clear();
        if (auto *data = qobject_cast<common::ClientDataset *>(grid->model()))
            for (int f = 0; f < data->FieldCount(); ++f) {
                const common::TDatasetField &field = data->Field(f);
                if (field.Tag != 0)
                    continue;
                ColumnsTuning.DisplayNames << field.label();
                ColumnsTuning.Checked << field.Visible;
                ColumnsTuning.FieldNames << field.FieldName;
            }
    }
    const auto folds = {"actTreeUnfoldNearestConsumer", "actTreeUnfoldBranch", "actTreeUnfoldAll",
                        "actTreeFoldNearestConsumer",   "actTreeFoldBranch",   "actTreeFoldAll"};
    QList<QObject *> off = acts({"actNodeFind", "actReportForNode", "actNodeCreateCust", "actNodeSubordinateToNew",
                                 "actNodeSubordinateToTopLevel", "actNodeDelete", "actNodeClear", "actNodeProperties",
                                 "actEditCopy", "actEditCopyAll", "actEditCopyCaption", "actEditSelectAll",
                                 "actEditColumnsTuning"});
    for (const char *f : folds)
        off << form->action(QLatin1String(f));
    common::SetCommandsEnabled(false, off);
    if (pageCommands || archivePage) {
        QList<QObject *> on = acts({"actNodeFind", "actReportForNode", "actNodeCreateCust", "actNodeDelete",
                                    "actNodeProperties", "actEditCopy", "actEditCopyAll"});
        for (const char *f : folds)
            on << form->action(QLatin1String(f));
        if (archivePage)
            on << form->action(QStringLiteral("actEditColumnsTuning"));
        common::SetCommandsEnabled(true, on);
    }
    if (tuningFollowsGrid)
        form->action(QStringLiteral("actEditColumnsTuning"))->setEnabled(gridFlag);
    if (!popup)
        return;
    if (QWidget *grabber = QWidget::mouseGrabber())
        grabber->releaseMouse();
    form->pabUchetMenu->popup(QCursor::pos());
}

void TArchiveViewFrame::actEditCopyExecute()
{
    if (!ActivePopupGrid)
        return;
    QApplication::clipboard()->clear();
    CopyGridSelection(ActivePopupGrid);
}

void TArchiveViewFrame::actEditCopyAllExecute()
{
    QTableView *grid = ActivePopupGrid;
    if (!grid)
        return;
    common::SetWaitCursor();
    QApplication::clipboard()->clear();
    grid->selectAll();
    CopyGridSelection(grid);
    grid->clearSelection();
    common::SetDefaultCursor();
    common::ForceShowHint(QStringLiteral("Все скопировано в буфер"), grid, 200, 100, 2000);
}

void TArchiveViewFrame::actEditCopyCaptionExecute()
{
    TQuorvel_DataAnForm *form = MainForm();
    if (!form || QApplication::focusWidget() != form->tvTreeViewHeader)
        return;
    if (common::TreeItem *sel = form->tree().selected())
        QApplication::clipboard()->setText(sel->text());
}

void TArchiveViewFrame::MarkGridColumn(QTableView *grid, int column, bool add)
{
    auto *table = qobject_cast<common::ClientDataset *>(grid->model());
    if (!table || column < 0 || column >= table->FieldCount())
        return;
    const QString field = table->Field(column).FieldName;
    QList<QPair<QString, bool>> &marks = SortMarks[grid];
    int at = -1;
    for (int i = 0; i < marks.size(); ++i)
        if (marks[i].first == field)
            at = i;
    const bool descending = at >= 0 ? !marks[at].second : false;
    if (!add)
        marks.clear();
    else if (at >= 0)
        marks.removeAt(at);
    marks.append({field, descending});
    ApplyGridSortMarking(grid);
}

void TArchiveViewFrame::ApplyGridSortMarking(QTableView *grid)
{
    auto *table = qobject_cast<common::ClientDataset *>(grid->model());
    const QList<QPair<QString, bool>> marks = SortMarks.value(grid);
    if (!table || marks.isEmpty())
        return;
    QString order;
    for (const auto &[field, descending] : marks) {
        const common::TDatasetField *f = table->FindField(field);
        if (!f || f->Calculated)
            continue;
        order += f->FieldName + (descending ? QStringLiteral(" DESC") : QStringLiteral(" ASC")) + u';';
    }
    if (order.isEmpty())
        return;
    common::SetWaitCursor();
    const int row = table->RecNo();
    QVariantList kept;
    for (int c = 0; row >= 0 && c < table->FieldCount(); ++c)
        kept << table->Value(row, c);
    table->Tag = 1;
    table->SetIndexFieldNames(order);
    for (int r = 0; r < table->RecordCount() && !kept.isEmpty(); ++r) {
        bool same = true;
        for (int c = 0; c < table->FieldCount() && same; ++c)
            same = table->Value(r, c) == kept[c];
        if (same) {
            table->SetRecNo(r);
            break;
        }
    }
    const auto &last = marks.last();
    grid->horizontalHeader()->setSortIndicator(table->FieldIndex(last.first),
                                               last.second ? Qt::DescendingOrder : Qt::AscendingOrder);
    common::SetDefaultCursor();
}

TPeriodPicker TArchiveViewFrame::FocusedPicker() const
{
    // The window's active control.
    QWidget *focus = window()->focusWidget();
    if (focus && m_arcsB && (focus == m_arcsB || m_arcsB->isAncestorOf(focus)))
        return TPeriodPicker::Start;
    if (focus && m_arcsE && (focus == m_arcsE || m_arcsE->isAncestorOf(focus)))
        return TPeriodPicker::End;
    return TPeriodPicker::None;
}

bool TArchiveViewFrame::PeriodCalendarOpen() const
{
    for (QDateTimeEdit *e : {m_arcsB, m_arcsE})
        if (e && e->calendarPopup() && e->calendarWidget() && e->calendarWidget()->isVisible())
            return true;
    return false;
}

void TArchiveViewFrame::CheckArchivesPeriod(TPeriodPicker picker)
{
    QDateTime start = m_arcsB->dateTime(), end = m_arcsE->dateTime();
    if (!(end < start))
        return;
    QMessageBox box(QMessageBox::Information, QStringLiteral("Ошибка ввода даты"),
                    QStringLiteral("Начальная дата периода должна быть меньше конечной."), QMessageBox::Ok, this);
    box.setWindowFlag(Qt::WindowStaysOnTopHint);
    box.exec();
    analysis::CheckArchivesPeriod(start, end, picker);
    const QSignalBlocker b1(m_arcsB), b2(m_arcsE);
    m_arcsB->setDateTime(start);
    m_arcsE->setDateTime(end);
}

}  // namespace quorvel::analysis::gui
