// The archive pages of the LIS-200 frame: the period check, reading the page in front, the titles of the
// extra-parameter grids and sorting a grid by the columns the user marked.

#include "analysis/AnalysisSettings.h"
#include "analysis/Lis200DataModule.h"
#include "analysis/gui/DataAnForm.h"
#include "analysis/gui/Lis200Frame.h"
#include "common/ClientDataset.h"
#include "common/GasTree.h"
#include "common/gui/Cursor.h"
#include "common/gui/GasTreeWidget.h"
#include "common/gui/MessageDlgCenter.h"
#include "common/gui/ProgressForm.h"

#include <QAction>
#include <QApplication>
#include <QCalendarWidget>
#include <QDateTimeEdit>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QTabWidget>
#include <QTableView>

namespace quorvel::analysis::gui {

namespace {

// Types are looked up here by substring, so the spaces between the names keep two neighbours from
// running together into a false match.
const QString kTcLine = QStringLiteral("TC210 TC215 TC220 TK220 ОРН-TK12");

bool droppedDown(const QDateTimeEdit *picker)
{
    // Qt gives a calendar widget only while calendarPopup() is on, hence the test for null before
    // asking whether it is visible.
    return picker->calendarPopup() && picker->calendarWidget() && picker->calendarWidget()->isVisible();
}

bool tcLine(const QString &type)
{
    // The empty type is excluded first, because contains() is true for an empty string and a
    // device without a type would count as one of the line.
    return !type.isEmpty() && kTcLine.contains(type);
}

}  // namespace

// Reads only when a period change is flagged and neither calendar is open, so that a half-chosen
// date starts no read. An exception from the read ends here and does not reach the caller.
void TFrmLis200::Lis200_RefreshArchives()
{
    if (!ArchivesDatePeriodChanging || droppedDown(dtpArcDate1) || droppedDown(dtpArcDate2))
        return;
    // Comes before the read, because ReadArchives() takes both dates from the pickers as they
    // stand.
    CheckArchivePeriod();
    try {
        ReadArchives();
    } catch (const std::exception &) {
    }
}

// Accepts an end equal to the start. For a reversed period it shows a message and then rebuilds
// the period around the picker that had the focus.
void TFrmLis200::CheckArchivePeriod()
{
    QDateTime s = dtpArcDate1->dateTime(), e = dtpArcDate2->dateTime();
    if (e >= s)
        return;
    // The focus is noted before the message box opens: the modal box takes it, and afterwards
    // neither picker would be found focused.
    QWidget *focus = QApplication::focusWidget();
    // The focus may sit on a child of the picker, such as its line edit, so descendants count as
    // well.
    auto focused = [focus](QDateTimeEdit *p) { return focus && (focus == p || p->isAncestorOf(focus)); };
    const bool startFocused = focused(dtpArcDate1), endFocused = focused(dtpArcDate2);
    QMessageBox box(QMessageBox::Information, QStringLiteral("Ошибка ввода даты"),
                    QStringLiteral("Начальная дата периода должна быть меньше конечной."), QMessageBox::Ok, this);
    box.setWindowFlag(Qt::WindowStaysOnTopHint);
    box.exec();
    // One day less a millisecond, 86 399 999 ms, so that the period ends just before the next one
    // would begin.
    const qint64 day = 24LL * 3600 * 1000 - 1;
    if (startFocused) {
        // Both ends are first put on the start's date, which leaves the end (09:59:59.999) before
        // the start (10:00). The correction below then applies: a start on 5 March gives 5 March
        // 10:00 to 6 March 09:59:59.999.
        e = QDateTime(s.date(), QTime(9, 59, 59, 999));
        s = QDateTime(s.date(), QTime(10, 0));
        if (e <= s)
            e = s.addMSecs(day);
    } else if (endFocused) {
        // Setting the start to the end makes the test below true, so the start lands a day less a
        // millisecond earlier: an end of 6 March 10:00 gives a start of 5 March 10:00:00.001.
        s = e;
        if (e <= s)
            s = e.addMSecs(-day);
    } else {
        // Without a focused picker nothing tells which end to keep, so both dates stay as entered.
        return;
    }
    // setPicker() keeps the change handlers quiet, so the correction is not taken for another
    // change by the user.
    setPicker(dtpArcDate1, s);
    setPicker(dtpArcDate2, e);
}

// Reads just the archive page in front, for the device selected in the tree, and flags that page
// as loaded. Without a main form or a selected device nothing happens.
void TFrmLis200::ReadArchives()
{
    TQuorvel_DataAnForm *form = MainForm();
    if (!form)
        return;
    form->action(QStringLiteral("actViewArchives"))->setChecked(true);
    common::GasTreeView &tree = form->tree();
    common::TGasDevice *device = SelectedDevice(tree);
    if (!device)
        return;
    common::ProgressFormVar progress;
    // Runs on every way out from here on, exceptions included: it closes the progress window,
    // remembers database and node text, and enables the left panel again. It is declared after
    // `progress`, so it is destroyed while that still exists.
    struct Finally {
        TFrmLis200 *f;
        TQuorvel_DataAnForm *form;
        common::ProgressFormVar &progress;
        ~Finally()
        {
            // The progress window may not exist: it is created below only while pabUchetMenu is
            // hidden.
            if (progress)
                common::ProgressFormQuit(progress);
            f->ArchivesLastDB = &f->Session.IBDatabase1;
            const common::TreeItem *sel = form->tree().selected();
            f->ArchivesLastNodeText = sel ? sel->text() : QString();
            form->LeftPanel->setEnabled(true);
        }
    } finally{this, form, progress};
    const qint64 devNum = SelectedDeviceNum(tree);
    const qint16 flowNum = SelectedFlowNum(tree);
    const common::TreeItem *sel = tree.selected();
    // The loaded flags belong to the node whose text was stored at the end of the last read.
    // Another text, or no selection, resets them, which has to happen before a branch below sets
    // its own flag.
    if (!sel || sel->text() != ArchivesLastNodeText)
        ResetArchivePagesLoaded();
    const QDateTime s = dtpArcDate1->dateTime(), e = dtpArcDate2->dateTime();
    FillDevList(Session.IBDatabase1, *device, true, StoredUnits());
    if (!form->pabUchetMenu->isVisible())
        common::ProgressFormInitialize(progress, true, 8, 1, QStringLiteral("Чтение данных..."), QString());
    if (pgcUchet->currentWidget() != tsArchives) {
        actViewArchivesExecute();
    }
    QWidget *front = pgcArchives->currentWidget();
    // RefreshGrid() calls `open` before it returns, so the callbacks may hold the local numbers
    // and dates by reference.
    const auto read = [&](QTableView *grid, const char *text, const std::function<void()> &open) {
        RefreshGrid(grid, QString::fromUtf8(text), progress, open);
    };
    // Both monthly pages are filled by the same OpenMonArc() call; they differ in grid, progress
    // text and flag (1 or 2).
    if (front == tsMonth1 || front == tsMonth2) {
        read(front == tsMonth1 ? dbgMonArc1 : dbgMonArc2,
             front == tsMonth1 ? "Чтение месячного архива №1..." : "Чтение месячного архива №2...",
             [&] { DM->OpenMonArc(devNum, flowNum, s, e); });
        ArchivePagesLoaded()[front == tsMonth1 ? 1 : 2] = true;
    } else if (front == tsIntervalArchiv) {
        read(dbgIntArc, "Чтение интервального архива...", [&] { DM->OpenIntervalArc(devNum, flowNum, s, e); });
        ArchivePagesLoaded()[0] = true;
    } else if (front == tsIntervalEK270) {
        read(dbgInt270, "Чтение доп. архива EK270...", [&] { DM->OpenInt270(devNum, flowNum, s, e); });
        ArchivePagesLoaded()[7] = true;
    } else if (front == tsDailyArchiv) {
        read(dbgDailyArc, "Чтение суточного архива...", [&] { DM->OpenDailyArc(devNum, flowNum, s, e); });
        ArchivePagesLoaded()[6] = true;
    } else if (front == tsEventArc) {
        // Events and changes are read for the device as a whole: neither OpenEventArc() nor
        // OpenIzmen() gets a flow number.
        read(dbgEventsArc, "Чтение архива событий...", [&] { DM->OpenEventArc(devNum, s, e); });
        ArchivePagesLoaded()[3] = true;
    } else if (front == tsAudit) {
        read(dbgAudit, "Чтение архива изменений...", [&] { DM->OpenIzmen(devNum, s, e); });
        ArchivePagesLoaded()[5] = true;
    } else if (front == ts280) {
        read(dbgd280, "Чтение доп. сут. архива EK280/EK290...", [&] { DM->Open280(devNum, flowNum, s, e); });
        // The flag numbers do not follow the page names (ts280 has 9, ts290 has 8), so code that
        // tests a flag must use the same number as here.
        ArchivePagesLoaded()[9] = true;
    } else if (front == ts290) {
        read(dbgd290, "Чтение доп. сут. архива EK280/EK290...", [&] { DM->Open290(devNum, flowNum, s, e); });
        ArchivePagesLoaded()[8] = true;
    }
    // isVisible() is true only while the page is really on screen. Status title and columns depend
    // on the device type, so they are set again after the read.
    if (tsIntervalArchiv->isVisible()) {
        SetIntervalStatusLabel();
        if (tcLine(device->DevType))
            if (common::TDatasetField *k = DM->mtIntervalArc.FindField(QStringLiteral("IKCOMPRESS"))) {
                k->Visible = false;
                emit DM->mtIntervalArc.headerDataChanged(Qt::Horizontal, 0, DM->mtIntervalArc.FieldCount() - 1);
            }
    }
}

// Opens the data, sorts it again by the grid's markers and advances the progress. A failure is
// shown as a message under the same text and goes no further, so the steps after it still run.
void TFrmLis200::RefreshGrid(QTableView *grid, const QString &text, common::ProgressFormVar &progress,
                             const std::function<void()> &open)
{
    TQuorvel_DataAnForm *form = MainForm();
    const QString type = form ? SelectedDeviceType(form->tree()) : QString();
    log(QStringLiteral("RefreshGrid; ") + text);
    QWidget *page = grid->parentWidget();
    // Relies on the grid lying directly on its tab page, since the page is looked up by the grid's
    // parent. For a hidden tab nothing is opened.
    if (!pgcArchives->isTabVisible(pgcArchives->indexOf(page)))
        return;
    if (progress)
        progress->TextLabel->setText(text);
    try {
        open();
        SortGridBySortMarkers(grid);
    } catch (const std::exception &e) {
        common::ShowMessagePos(text + QStringLiteral(": ") + QString::fromUtf8(e.what()));
    }
    grid->clearSelection();
    common::ProgressFormStepIt(progress);
    // Both extra datasets are tuned whichever grid was refreshed; tuneExtraColumns() leaves alone
    // one that has no fields yet.
    if (type == QLatin1String("EK280") || type == QLatin1String("EK290") || type == QLatin1String("EK280R")) {
        TuneExtraIntervalColumns();
        TuneExtraDailyColumns();
    }
}

void TFrmLis200::SetIntervalStatusLabel()
{
    TQuorvel_DataAnForm *form = MainForm();
    common::TDatasetField *f = DM->mtIntervalArc.FindField(QStringLiteral("StPStr"));
    if (!form || !f)
        return;
    const common::TGasDevice *device = SelectedDevice(form->tree());
    f->DisplayLabel = device && tcLine(device->DevType) ? QStringLiteral("Статус Ст.5") : QStringLiteral("Статус Ст.7");
    emit DM->mtIntervalArc.headerDataChanged(Qt::Horizontal, 0, DM->mtIntervalArc.FieldCount() - 1);
}

// Titles the numbered pressure and temperature columns and chooses which are shown. The prefixes
// are completed with a number, so "PRES" stands for PRES1 to PRES6; names the dataset lacks are
// skipped.
void TFrmLis200::tuneExtraColumns(common::ClientDataset &ds, const char *pressure, const char *temperature)
{
    TQuorvel_DataAnForm *form = MainForm();
    const common::TGasDevice *device = form ? SelectedDevice(form->tree()) : nullptr;
    if (!device || ds.FieldCount() == 0)
        return;
    const QString type = device->DevType;
    const bool all = type == QLatin1String("EK280") || type == QLatin1String("EK280R") || type == QLatin1String("EK290");
    // The stored temperatures, shown unconverted: degrees Celsius.
    const QString tUnit = QStringLiteral("C");
    auto set = [&ds](const QString &name, const QString &label, bool visible) {
        if (common::TDatasetField *f = ds.FindField(name)) {
            f->DisplayLabel = label;
            f->Visible = visible;
        }
    };
    set(QStringLiteral("GLNUM"), QStringLiteral("Глоб. №"), true);
    set(QStringLiteral("ARCNUM"), QStringLiteral("Арх. №"), true);
    set(QStringLiteral("DEVDATE"), QStringLiteral("Дата"), true);
    if (common::TDatasetField *d = ds.FindField(QStringLiteral("DEVDATE")))
        d->DisplayFormat = QStringLiteral("dd/MM/yyyy hh:mm:ss");
    // Without `all`, flow 1 gets the odd numbers and another flow the even ones: P3 is shown for
    // flow 1 (true == true) and hidden for flow 2 (true == false), while P4 is the other way
    // round.
    for (int i = 1; i <= 6; ++i)
        set(QLatin1String(pressure) + QString::number(i), QStringLiteral("P%1, [ бар ]").arg(i),
            all || ((i % 2 == 1) == (device->FlowNum == 1)));
    for (int i = 1; i <= 4; ++i)
        set(QLatin1String(temperature) + QString::number(i),
            QStringLiteral("T%1, [ °").arg(i) + tUnit.right(1) + QStringLiteral(" ]"),
            all || ((i % 2 == 1) == (device->FlowNum == 1)));
    emit ds.headerDataChanged(Qt::Horizontal, 0, ds.FieldCount() - 1);
}

void TFrmLis200::TuneExtraIntervalColumns()
{
    tuneExtraColumns(DM->mt290, "INT260_P", "INT260_T");
}

void TFrmLis200::TuneExtraDailyColumns()
{
    tuneExtraColumns(DM->mt280, "PRES", "TEMP");
}

// ---- Sorting by marked columns.

void TFrmLis200::setUpArchiveSorting()
{
    // One handler serves all nine grids. It holds the grid pointer by value, as the loop variable
    // is gone when a header is clicked.
    for (QTableView *g : {dbgMonArc1, dbgMonArc2, dbgIntArc, dbgEventsArc, dbgAudit, dbgDailyArc, dbgInt270, dbgd290,
                          dbgd280}) {
        g->horizontalHeader()->setSectionsClickable(true);
        connect(g->horizontalHeader(), &QHeaderView::sectionClicked, this, [this, g](int column) {
            dbgIntArcSortMarkingChanged(g, column, QApplication::keyboardModifiers() & Qt::ControlModifier);
        });
    }
}

// A plain click sorts by that column alone, a Ctrl click adds a column or turns its direction.
// Click 2, click 2, Ctrl+4 gives column 2 descending, then column 4 ascending; a plain click on 4
// then leaves 4 ascending.
void TFrmLis200::dbgIntArcSortMarkingChanged(QTableView *grid, int column, bool add)
{
    QList<TSortMarker> &markers = SortMarkers[grid];
    qsizetype at = -1;
    for (qsizetype i = 0; i < markers.size(); ++i)
        if (markers[i].column == column)
            at = i;
    if (add) {
        if (at >= 0)
            markers[at].descending = !markers[at].descending;
        else
            markers.append({column, false});
    } else {
        const bool descending = at >= 0 && markers.size() == 1 ? !markers[at].descending : false;
        markers = {{column, descending}};
    }
    // The header can show one indicator only, so it stands at the first, leading marker.
    if (!markers.isEmpty())
        grid->horizontalHeader()->setSortIndicator(markers.first().column,
                                                   markers.first().descending ? Qt::DescendingOrder : Qt::AscendingOrder);
    grid->horizontalHeader()->setSortIndicatorShown(!markers.isEmpty());
    SortGridBySortMarkers(grid);
}

// Builds the index text for the dataset, such as "A ASC;B DESC;", in marker order. Columns beyond
// the dataset's fields and calculated fields are left out.
QString TFrmLis200::SortText(QTableView *grid) const
{
    auto *ds = qobject_cast<common::ClientDataset *>(grid->model());
    QString text;
    if (!ds)
        return text;
    for (const TSortMarker &m : SortMarkers.value(grid)) {
        if (m.column < 0 || m.column >= ds->FieldCount() || ds->Field(m.column).Calculated)
            continue;
        text += ds->Field(m.column).FieldName + (m.descending ? QStringLiteral(" DESC") : QStringLiteral(" ASC")) +
                QLatin1Char(';');
    }
    return text;
}

void TFrmLis200::SortGridBySortMarkers(QTableView *grid)
{
    auto *ds = qobject_cast<common::ClientDataset *>(grid->model());
    if (!ds)
        return;
    const QString text = SortText(grid);
    if (text.isEmpty())
        return;
    common::SetWaitCursor();
    const int row = ds->RecNo();
    // Sorting renumbers the rows, so the current record is remembered by its values and not by its
    // row.
    const QVariantList current = row >= 0 ? [&] {
        QVariantList v;
        for (int f = 0; f < ds->FieldCount(); ++f)
            v << ds->Value(row, f);
        return v;
    }()
                                          : QVariantList();
    try {
        // An error passes on to the caller, but the wait cursor has to be taken back first.
        ds->SetIndexFieldNames(text);
    } catch (...) {
        common::SetDefaultCursor();
        throw;
    }
    // Back on the record that was current.
    for (int r = 0; !current.isEmpty() && r < ds->RecordCount(); ++r) {
        // A record matches when all its fields are equal; among identical records the first
        // becomes current.
        bool same = true;
        for (int f = 0; f < ds->FieldCount() && same; ++f)
            same = ds->Value(r, f) == current[f];
        if (same) {
            ds->SetRecNo(r);
            break;
        }
    }
    common::SetDefaultCursor();
}

}  // namespace quorvel::analysis::gui
