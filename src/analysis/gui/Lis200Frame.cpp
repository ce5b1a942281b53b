/*
 * Wires up the LIS-200 pages and decides what is redrawn when the user moves between them. The
 * constructor builds the widgets, puts them into their start state and only then connects the page
 * signals. A change of the main page merely restarts a short timer; its expiry reads the node
 * selected in the window's tree, records the page in ActiveTab and calls that page's display
 * routine. The consumption page goes one step further and is filled through a queued call. Window
 * commands arrive by name through Handler, and the toolbar commands share one convention with the
 * refresh: a bottom panel higher than 1 pixel counts as open.
 */
#include "analysis/gui/Lis200Frame.h"

#include "analysis/AnalysisSession.h"
#include "analysis/AnalysisSettings.h"
#include "analysis/DeviceDataFillers.h"
#include "analysis/Lis200DataModule.h"
#include "analysis/gui/ArchiveViewFrame.h"
#include "analysis/gui/DataAnForm.h"
#include "analysis/gui/SettingForm.h"
#include "comm/Clock.h"
#include "common/ClientDataset.h"
#include "common/Error.h"
#include "common/GasTree.h"
#include "common/GasTreeHelpers.h"
#include "common/QuorvelIni.h"
#include "common/gui/Cursor.h"
#include "common/gui/GasTreeWidget.h"
#include "common/gui/RadioGroup.h"
#include "common/gui/WidgetUtils.h"

#include <QAction>
#include <QApplication>
#include <QDateTimeEdit>
#include <QFile>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QTreeWidget>

#include <climits>

namespace quorvel::analysis::gui {

namespace {

// The limits of the archive pickers. QDateTimeEdit forces a value into its current range, so the
// range is opened to these limits before a new period is set.
const QDateTime kWidestStart(QDate(1899, 12, 30), QTime(0, 0));
const QDateTime kWidestStop(QDate(9999, 12, 31), QTime(0, 0));

// isVisible is true only when every ancestor is shown as well, so a tab page behind another one,
// or a page in a hidden window, counts as not on screen. A null widget does too.
bool visibleOnScreen(const QWidget *w)
{
    return w && w->isVisible();
}

}  // namespace

// The session is kept by reference and must outlive the frame. The order of the steps matters: the
// widgets must exist before the start pages are chosen, and the page signals are connected last.
TFrmLis200::TFrmLis200(TAnalysisSession &session, QWidget *parent)
    : TFamilyFrame(QStringLiteral("FrameLis200"), parent), Session(session), DM(new TDM(session.IBDatabase1, this))
{
    // 1. Structure and the grids bound to the data module.
    buildPages();
    // Both timers are single-shot and started again for each request, so a quick series of changes
    // ends in one expiry after the last of them.
    tmrPcUchetChange = new QTimer(this);
    tmrPcUchetChange->setObjectName(QStringLiteral("tmrPcUchetChange"));
    tmrPcUchetChange->setSingleShot(true);
    connect(tmrPcUchetChange, &QTimer::timeout, this, &TFrmLis200::tmrPcUchetChangeTimer);
    tmrIntervalSurfing = new QTimer(this);
    tmrIntervalSurfing->setObjectName(QStringLiteral("tmrIntervalSurfing"));
    tmrIntervalSurfing->setSingleShot(true);
    connect(tmrIntervalSurfing, &QTimer::timeout, this, &TFrmLis200::tmrIntervalSurfingTimer);

    defineInfoRows();
    // These hooks capture the frame, so they may be called only while it exists.
    AddProtocolNode = [this](common::TreeItem *node) { Lis200_AddProtocolNode(node); };
    Quorvel_Tree_NodeDropped = [this](common::TreeItem *moved, common::TreeItem *oldParent,
                                      common::TreeItem *newParent) { NodeDropped(moved, oldParent, newParent); };
    connect(btnSaveDeDiscript, &QPushButton::clicked, this, &TFrmLis200::btnSaveDeDiscriptClick);

    // 2. Start pages, pickers and the bottom panel.
    try {
        // An Error thrown anywhere in this block skips the rest of the block, and construction
        // goes on with the values set so far and the defaults of the header.
        fillYearButtons();
        selectStartPages();
        // Every tab is hidden first and only the customer page is shown again; the frame starts
        // without a selected device whose pages could be offered.
        for (int i = 0; i < pgcUchet->count(); ++i)
            pgcUchet->setTabVisible(i, false);
        pgcUchet->setCurrentWidget(tsCustomer);
        pgcUchet->setTabVisible(pgcUchet->indexOf(tsCustomer), true);
        const QDateTime now = QDateTime::currentDateTime();
        dtpIntVal->setDateTime(now);
        dtpActDatePicker->setDate(now.date());
        dtpYearPicker->setDate(now.date());
        IntBottomPanelHeight =
            common::Quorvel_INIRead(QStringLiteral("Interface"), QStringLiteral("IntBottomPanelHeight"), QStringLiteral("1"))
                .toInt();
        // A text that is not a number gives 0 from toInt, and a stored height may be 0 or
        // negative. Both become 1, the height of a closed panel, which is also the default for a
        // missing key.
        if (IntBottomPanelHeight < 1)
            IntBottomPanelHeight = 1;
        splIntPage->setSizes({400, IntBottomPanelHeight});
        pnlMonChartPanel->resize(pnlMonChartPanel->width(), IntBottomPanelHeight);
        FIsSubordinateToNewDialogShown = false;
        DrillYear = now.date().year();
        DrillMonth = now.date().month();
        DrillDay = now.date().day();
        SetCurIntType(1);
    } catch (const common::Error &) {
    }

    // 3.
    const QDateTime now = QDateTime::currentDateTime();
    dtpArcDate1->setMinimumDateTime(kWidestStart);
    dtpArcDate2->setMaximumDateTime(kWidestStop);
    // The start period reaches 360 months, that is 30 years, to each side of the present moment.
    dtpArcDate1->setDateTime(now.addMonths(-360));
    dtpArcDate2->setDateTime(now.addMonths(360));
    bMsgNoDataLeft = false;
    FProgramStartup_Begin = now;
    FDtpIntValChangeReason = TDtpIntValChangeReason::ivcUnknown;

    // 4. A present ATP library retires the MS Access key.
    if (QFile::exists(QStringLiteral("Quorvel_ATP.dll")))
        common::QuorvelIniDeleteKey(QStringLiteral("Interface"), QStringLiteral("OpenDBInMSAccess"));

    // Events of the pages.
    connect(pgcUchet, &QTabWidget::currentChanged, this, [this] { pgcUchetChange(); });
    // Connected after selectStartPages has chosen the alarm journal, so that choice does not
    // trigger this handler. Unlike the main pages, the alarm views are shown at once, without the
    // timer.
    connect(pgcErrors, &QTabWidget::currentChanged, this, [this] {
        if (pgcErrors->currentWidget() == tsAlarmTimersLIS200)
            Lis200_ShowAlarmTimers();
        else if (pgcErrors->currentWidget() == tsChannelErrors)
            Lis200_ShowChannelErrors();
        else if (pgcErrors->currentWidget() == tsAlarmJournalLIS200)
            Lis200_ShowAlarmJournal();
    });
    connect(pgcDevice, &QTabWidget::currentChanged, this, [this] { pcDeviceChange(); });
    connect(pgcArchives, &QTabWidget::currentChanged, this, [this] { pgcArchivesChange(); });
    // Stands in for an "enter" event, which QTabWidget lacks: it runs when the focus comes from
    // outside the archive pages to the tab widget or something within it. Moves between two
    // widgets inside do not count. A null old widget counts as outside, so regaining focus from
    // another application also triggers it.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *old, QWidget *now) {
        if (now && (now == pgcArchives || pgcArchives->isAncestorOf(now)) &&
            !(old && (old == pgcArchives || pgcArchives->isAncestorOf(old))))
            pgcArchivesEnter();
    });
    connect(bgIntType, &common::TRadioGroup::clicked, this, [this] { bgIntTypeClick(); });
    setUpConsumptionPage();
    setUpArchiveSorting();
    connect(btnArcFilter, &QPushButton::clicked, this, [this] { btnArcFilterClick(); });
    btnArcFilter->setContextMenuPolicy(Qt::CustomContextMenu);
    // The items are prepared before the menu opens. The position arrives in the button's
    // coordinates, while popup expects global ones.
    connect(btnArcFilter, &QWidget::customContextMenuRequested, this, [this](const QPoint &at) {
        pmArcFilterPopupPopup();
        pmArcFilterPopup->popup(btnArcFilter->mapToGlobal(at));
    });
    connect(pmArcFilterOn, &QAction::triggered, this, [this] { pmArcFilterOnClick(); });
    connect(pmArcFilterOff, &QAction::triggered, this, [this] { pmArcFilterOffClick(); });
    // The casts give the braced list a single element type; two QFrame pointers would otherwise
    // not match the QWidget pointer of the loop.
    for (QWidget *w : {static_cast<QWidget *>(pnlUchet), static_cast<QWidget *>(pnlIntPanel)}) {
        w->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(w, &QWidget::customContextMenuRequested, this, [this, w] { SomeControlContextPopup(w); });
    }
    // Lets the data module switch the history grid without knowing the widget.
    DM->HistoryGridEnabled = [this](bool on) { dbgCorrectorParamHistory->setEnabled(on); };

    // 8. Colour of the date picker; the panels take the window's theme.
    dtpIntVal->setAutoFillBackground(true);
}

TFrmLis200::~TFrmLis200()
{
    tmrPcUchetChange->stop();
    tmrIntervalSurfing->stop();
}

void TFrmLis200::fillYearButtons()
{
    // The last button carries the current year and the first the one seven years earlier: in 2024
    // the texts run from 2017 to 2024. The loop bound must match the size of abYearsArrayButton.
    const int year = QDate::currentDate().year();
    for (int i = 0; i < 8; ++i)
        abYearsArrayButton[i]->setText(QString::number(year - 7 + i));
}

void TFrmLis200::selectStartPages()
{
    pgcDevice->setCurrentWidget(tsCorrector);
    bgIntType->setCurrentIndex(1);
    pgcArchives->setCurrentWidget(tsMonth1);
    pgcBottomViews->setCurrentWidget(tsGraphic);
    pgcErrors->setCurrentWidget(tsAlarmJournalLIS200);
    pgcJournals->setCurrentWidget(tsGasFeature);
    pgcUchet->setTabVisible(pgcUchet->indexOf(tsResearch), false);
    pgcUchet->setTabVisible(pgcUchet->indexOf(tsActcount), false);
}

TQuorvel_DataAnForm *TFrmLis200::MainForm() const
{
    // window() is the top-level ancestor at the time of the call, so the result can change when
    // the frame is reparented. Callers must check it for null.
    return qobject_cast<TQuorvel_DataAnForm *>(window());
}

std::function<void()> TFrmLis200::Handler(const QString &actionName)
{
    // Built once, on the first call, and shared by all frames. Being static, it can be used in the
    // returned function without a capture. A new command of the frame needs its entry here, or its
    // name will reach no method.
    static const QHash<QString, void (TFrmLis200::*)()> own = {
        {QStringLiteral("actSettings"), &TFrmLis200::actSettingsExecute},
        {QStringLiteral("actEditColumnsTuning"), &TFrmLis200::actEditColumnsTuningExecute},
        {QStringLiteral("actToolbarsGraphic"), &TFrmLis200::actToolbarsGraphicExecute},
        {QStringLiteral("actToolbarsAlarms"), &TFrmLis200::actToolbarsAlarmsExecute},
        {QStringLiteral("actNodeDelete"), &TFrmLis200::actNodeDeleteExecute},
        {QStringLiteral("actNodeDeleteAll"), &TFrmLis200::actNodeDeleteAllExecute},
        {QStringLiteral("actNodeClear"), &TFrmLis200::actNodeClearExecute},
        {QStringLiteral("actNodeProperties"), &TFrmLis200::actNodePropertiesExecute},
        {QStringLiteral("actNodeCreateCust"), &TFrmLis200::actNodeCreateCustExecute},
        {QStringLiteral("actNodeCreateVirt"), &TFrmLis200::actNodeCreateVirtExecute},
        {QStringLiteral("actNodeSubordinate"), &TFrmLis200::actNodeSubordinateExecute},
        {QStringLiteral("actNodeSubordinateToNew"), &TFrmLis200::actNodeSubordinateToNewExecute},
        {QStringLiteral("actNodeSubordinateToTopLevel"), &TFrmLis200::actNodeSubordinateToTopLevelExecute},
        {QStringLiteral("actNodeFind"), &TFrmLis200::actNodeFindExecute},
        {QStringLiteral("actViewCustomer"), &TFrmLis200::actViewCustomerExecute},
        {QStringLiteral("actViewDevice"), &TFrmLis200::actViewDeviceExecute},
        {QStringLiteral("actViewConsumption"), &TFrmLis200::actViewConsumptionExecute},
        {QStringLiteral("actViewActualCounters"), &TFrmLis200::actViewActualCountersExecute},
        {QStringLiteral("actViewMonthCounters"), &TFrmLis200::actViewMonthCountersExecute},
        {QStringLiteral("actViewArchives"), &TFrmLis200::actViewArchivesExecute},
        {QStringLiteral("actViewJournal"), &TFrmLis200::actViewJournalExecute},
        {QStringLiteral("actEditCopy"), &TFrmLis200::actEditCopyExecute},
        {QStringLiteral("actEditCopyAll"), &TFrmLis200::actEditCopyAllExecute},
        {QStringLiteral("actEditSelectAll"), &TFrmLis200::actEditSelectAllExecute},
        {QStringLiteral("actEditCopyCaption"), &TFrmLis200::actEditCopyCaptionExecute},
        {QStringLiteral("actSurfingLeft"), &TFrmLis200::actSurfingLeftExecute},
        {QStringLiteral("actSurfingRight"), &TFrmLis200::actSurfingRightExecute},
        {QStringLiteral("actSurfingCtrlLeft"), &TFrmLis200::actSurfingCtrlLeftExecute},
        {QStringLiteral("actSurfingCtrlRight"), &TFrmLis200::actSurfingCtrlRightExecute},
        {QStringLiteral("actSurfingEsc"), &TFrmLis200::actSurfingEscExecute},
        {QStringLiteral("actSurfingEnter"), &TFrmLis200::actSurfingEnterExecute},
        {QStringLiteral("actTreeFoldAll"), &TFrmLis200::actTreeFoldAllExecute},
        {QStringLiteral("actTreeFoldBranch"), &TFrmLis200::actTreeFoldBranchExecute},
        {QStringLiteral("actTreeFoldNearestConsumer"), &TFrmLis200::actTreeFoldNearestConsumerExecute},
        {QStringLiteral("actTreeUnfoldAll"), &TFrmLis200::actTreeUnfoldAllExecute},
        {QStringLiteral("actTreeUnfoldBranch"), &TFrmLis200::actTreeUnfoldBranchExecute},
        {QStringLiteral("actTreeUnfoldNearestConsumer"), &TFrmLis200::actTreeUnfoldNearestConsumerExecute},
        {QStringLiteral("actReportGridExport"), &TFrmLis200::actReportGridExportExecute},
    };
    // The lookup happens when the action is triggered, so an entry added to handlers later still
    // takes effect. The signal goes out first, even for a name found in neither table. The
    // function holds a pointer to the frame and must not outlive it.
    return [this, actionName] {
        emit actionExecuted(actionName);
        if (const auto h = handlers.value(actionName))
            h();
        else if (const auto m = own.value(actionName))
            (this->*m)();
    };
}

// ---- Deferred refresh.

int TFrmLis200::startTimer50(QTimer *timer)
{
    const comm::Clock &c = clock ? *clock : comm::Clock::system();
    // The clock converts 50 ms into real time. A fast clock can yield 0, which is raised to 1 so
    // that the timer still waits at least a millisecond.
    const int ms = int(qMax<qint64>(1, c.realMs(50)));
    timer->start(ms);
    return ms;
}

void TFrmLis200::RestartPcUchetChangeTimer()
{
    tmrPcUchetChange->stop();
    startTimer50(tmrPcUchetChange);
}

void TFrmLis200::pgcUchetChange()
{
    RestartPcUchetChangeTimer();
}

// Serves the active page for the selected node. Outside an analysis window it does nothing, and
// with a disabled right panel it stops before any page is shown, without emitting pageRefreshed.
void TFrmLis200::tmrPcUchetChangeTimer()
{
    TQuorvel_DataAnForm *form = MainForm();
    tmrPcUchetChange->stop();
    if (!form)
        return;
    common::GasTreeView &tree = form->tree();
    // The tree's change delay is stretched as far as it goes while a page is being filled, because
    // filling may run the event loop (see FillJournals).
    tree.setChangeDelay(INT_MAX);
    // Undoes the delay on every way out, early returns and exceptions included. The normal delay
    // of 200 is fixed here, not read back from the tree.
    struct Restore {
        common::GasTreeView &tree;
        QTimer *timer;
        ~Restore()
        {
            tree.setChangeDelay(200);
            timer->stop();
        }
    } restore{tree, tmrPcUchetChange};

    common::TreeItem *sel = tree.selected();
    // For a consumer the customer page is noted even if the right panel is disabled. With an
    // enabled panel the page really in front replaces it just below.
    if (common::IsConsumerNode(sel))
        ActiveTab = tsCustomer;
    if (!form->RightPanel->isEnabled())
        return;
    ActiveTab = pgcUchet->currentWidget();
    // Grid export is offered on the three pages with tabular readings, unless the selection lies
    // inside a service folder.
    QAction *exportGrid = form->action(QStringLiteral("actReportGridExport"));
    exportGrid->setEnabled((ActiveTab == tsInterval || ActiveTab == tsActcount || ActiveTab == tsMoncount) &&
                           !InsideServiceFolder(sel));

    if (ActiveTab == tsCustomer) {
        Lis200_ShowCusInfo();
    } else if (ActiveTab == tsDevice) {
        Lis200_ShowDevInfo();
    } else if (ActiveTab == tsArchives) {
        if (common::IsDeviceNode(sel)) {
            // The period is taken over from the consumption page only while the flag is false. The
            // flag is then set, so later refreshes keep the dates in the pickers. All four limits
            // are widened first, since a leftover limit would cut the new dates.
            if (!ArchivesDatePeriodChanging) {
                dtpArcDate1->setMinimumDateTime(kWidestStart);
                dtpArcDate1->setMaximumDateTime(kWidestStop);
                dtpArcDate2->setMinimumDateTime(kWidestStart);
                dtpArcDate2->setMaximumDateTime(kWidestStop);
                SetArchivesPeriodFromConsumption();
            }
            ArchivesDatePeriodChanging = true;
            Lis200_RefreshArchives();
        }
    } else if (ActiveTab == tsInterval) {
        Lis200_ShowIntervalInfo();
    } else if (ActiveTab == tsMoncount) {
        Lis200_ShowMonCounters();
    } else if (ActiveTab == tsActcount) {
        Lis200_ShowActCounters();
    } else if (ActiveTab == tsJournal) {
        common::TGasDevice *device = sel ? SelectedDevice(tree) : nullptr;
        // Without a device or a visible window there is nothing to fill. The signal is still
        // emitted, but the toolbar buttons below keep their state.
        if (!form->isVisible() || !device) {
            emit pageRefreshed(ActiveTab);
            return;
        }
        dbgGasFeature->setModel(&DM->cdsGasFeature);
        dbgAlarmWarnLimits->setModel(&DM->cdsAlarmWarnLimits);
        BindGrid(dbgGasFeature, &DM->cdsGasFeature);
        BindGrid(dbgAlarmWarnLimits, &DM->cdsAlarmWarnLimits);
        pgcJournals->setTabVisible(pgcJournals->indexOf(tsGasFeature), true);
        pgcJournals->setTabVisible(pgcJournals->indexOf(tsAlarmWarnLimits), true);
        // Keeps the grids from following each row while the datasets are filled. Each call needs
        // its EnableControls, which is why the catch block repeats both before passing the
        // exception on.
        DM->cdsGasFeature.DisableControls();
        DM->cdsAlarmWarnLimits.DisableControls();
        // Decided once and remembered, because the menu may open or close during filling; the
        // cursor is then reset exactly when it was set.
        const bool cursor = !form->pabUchetMenu->isVisible();
        if (cursor)
            common::SetWaitCursor();
        try {
            FillJournals(SelectedDeviceNum(tree));
        } catch (...) {
            DM->cdsGasFeature.EnableControls();
            DM->cdsAlarmWarnLimits.EnableControls();
            if (cursor)
                common::SetDefaultCursor();
            throw;
        }
        DM->cdsGasFeature.EnableControls();
        DM->cdsAlarmWarnLimits.EnableControls();
        if (cursor)
            common::SetDefaultCursor();
        form->action(QStringLiteral("actViewJournal"))->setChecked(true);
    }

    QAction *graphic = form->action(QStringLiteral("actToolbarsGraphic"));
    QAction *alarms = form->action(QStringLiteral("actToolbarsAlarms"));
    // The chart button belongs to the consumption and month counter pages, the alarm button to
    // consumption alone. The check marks are updated only for an enabled button; a disabled one
    // keeps its last mark.
    graphic->setEnabled(ActiveTab == tsInterval || ActiveTab == tsMoncount);
    alarms->setEnabled(ActiveTab == tsInterval);
    const bool open = pnlIntBottomPanel->height() > 1;
    if (alarms->isEnabled())
        alarms->setChecked(open && visibleOnScreen(tsAlarms));
    if (graphic->isEnabled())
        graphic->setChecked(open && (visibleOnScreen(tsGraphic) || visibleOnScreen(pnlMonChartPanel)));
    // For the consumption page the filling has only been queued at this point, so a receiver must
    // not expect its data yet.
    emit pageRefreshed(ActiveTab);
}


// ---- Messages.

void TFrmLis200::Lis200_ShowIntervalInfo()
{
    // The call runs from the event loop after the current handler has returned. Qt drops it if the
    // frame is destroyed before then.
    QMetaObject::invokeMethod(this, [this] { WMShowIntervalInfo(); }, Qt::QueuedConnection);
}

void TFrmLis200::Lis200_ShowIntervalChart()
{
    QMetaObject::invokeMethod(this, [this] { WMShowIntValChart(); }, Qt::QueuedConnection);
}

void TFrmLis200::WMShowIntervalInfo()
{
    // Called from the event loop, where Qt does not support exceptions passing through. They are
    // handed to the window's handler instead; without a window the error is dropped.
    try {
        DoShowIntervalInfo();
    } catch (const std::exception &e) {
        if (TQuorvel_DataAnForm *form = MainForm())
            form->ApplicationEvents1Exception(e);
    }
}

void TFrmLis200::WMShowIntValChart()
{
    // Same reason as in WMShowIntervalInfo: no exception may reach the event loop.
    try {
        DoShowIntValChart();
    } catch (const std::exception &e) {
        if (TQuorvel_DataAnForm *form = MainForm())
            form->ApplicationEvents1Exception(e);
    }
}

void TFrmLis200::WMLocateViewHour()
{
    LocateViewHour();
}

void TFrmLis200::WMDeleteDevice()
{
    DeleteSelectedDevice();
}

// ---- Context menu.

void TFrmLis200::SomeControlContextPopup(QWidget *control)
{
    PopupUchetMenuAtCursor(control);
}

void TFrmLis200::PopupUchetMenuAtCursor(QWidget *control, bool popup)
{
    TQuorvel_DataAnForm *form = MainForm();
    if (!form)
        return;
    auto act = [form](const char *name) { return form->action(QLatin1String(name)); };
    bool gridFlag = false;
    if (auto *treeView = qobject_cast<QTreeWidget *>(control)) {
        // itemAt expects viewport coordinates, so the global cursor position is mapped first. An
        // item under the mouse becomes the current one, so that the copied caption is that of the
        // node clicked. On an empty area the selection stays.
        const QPoint at = treeView->viewport()->mapFromGlobal(QCursor::pos());
        if (QTreeWidgetItem *item = treeView->itemAt(at)) {
            act("actEditColumnsTuning")->setEnabled(false);
            treeView->setCurrentItem(item);
            act("actEditCopyCaption")->setEnabled(true);
        }
    } else {
        act("actEditCopyCaption")->setEnabled(false);
        auto *g = qobject_cast<QTableView *>(control);
        // Only grids with extended selection take part in copying. Other tables, and plain panels
        // such as pnlUchet, get the copy commands disabled.
        gridFlag = g && g->selectionMode() == QAbstractItemView::ExtendedSelection;
        if (gridFlag) {
            // Remembered for the copy commands, which run after the menu has closed. The QPointer
            // becomes null if the grid is destroyed in the meantime.
            ActivePopupGrid = g;
            QWidget *page = pgcUchet->currentWidget();
            act("actEditColumnsTuning")
                ->setEnabled(g != dbgInterval && ActiveTab != tsInterval && page != tsCustomer && page != tsDevice &&
                             page != tsCorrectorParams);
            // With the menu already open, the column lists and the state of its copy commands are
            // left as they are.
            if (form->pabUchetMenu->isVisible())
                return;
            ColumnsTuning.fill(g);
        } else {
            act("actEditColumnsTuning")->setEnabled(false);
        }
    }
    for (const char *name : {"actEditCopy", "actEditSelectAll", "actEditCopyAll"})
        act(name)->setEnabled(gridFlag);
    if (!popup)
        return;
    // A widget still holding the mouse grab would receive the clicks meant for the menu.
    if (QWidget *grabber = QWidget::mouseGrabber())
        grabber->releaseMouse();
    form->pabUchetMenu->popup(QCursor::pos());
}

// ---- Commands.

void TFrmLis200::actSettingsExecute()
{
    TQuorvel_DataAnForm *form = MainForm();
    if (!form || !form->SettingForm)
        return;
    // Loaded before each showing, so edits cancelled earlier do not reappear in the dialog.
    form->SettingForm->LoadIni();
    if (form->SettingForm->exec() != QDialog::Accepted)
        return;
    common::GasTreeView &tree = form->tree();
    common::TreeItem *sel = tree.selected();
    // Accepted settings need a redraw only when a device is selected; its data are then filled
    // again before the page that shows them.
    if (tree.count() == 0 || common::IsConsumerNode(sel) || !common::IsDeviceNode(sel))
        return;
    if (common::TGasDevice *device = SelectedDevice(tree))
        FillDevList(Session.IBDatabase1, *device, true, StoredUnits());
    // Only these two pages are redrawn at once. The first call is queued, the second runs
    // directly.
    if (pgcUchet->currentWidget() == tsInterval)
        Lis200_ShowIntervalInfo();
    else if (pgcUchet->currentWidget() == tsMoncount)
        Lis200_ShowMonCounters();
}

void TFrmLis200::actEditColumnsTuningExecute()
{
    if (ShowColumnsTuning)
        ShowColumnsTuning(ColumnsTuning);
}

void TFrmLis200::actToolbarsGraphicExecute()
{
    const int h = pnlIntBottomPanel->height();
    // Toggles when the panel is closed, when the chart is already showing, or on the month counter
    // page, where the panel has no alarm view to switch from. If the panel is open at, say, 200
    // pixels with the alarms in front, nothing is toggled and only the tab changes to the chart.
    if (h < 2 || visibleOnScreen(tsGraphic) || visibleOnScreen(tsMoncount))
        ToggleBottomPanelVisibility();
    // The height is read again because the toggle may have changed it; the tab is chosen only if
    // the panel is now open.
    if (pnlIntBottomPanel->height() > 1 && visibleOnScreen(tsInterval))
        pgcBottomViews->setCurrentWidget(tsGraphic);
    SyncIntBottomPanel();
}

void TFrmLis200::actToolbarsAlarmsExecute()
{
    if (!visibleOnScreen(tsInterval))
        return;
    // Mirrors the chart command: a closed panel opens, visible alarms close it, and a panel
    // showing the chart stays open and switches to the alarms.
    if (pnlIntBottomPanel->height() < 2 || visibleOnScreen(tsAlarms))
        ToggleBottomPanelVisibility();
    if (pnlIntBottomPanel->height() > 1)
        pgcBottomViews->setCurrentWidget(tsAlarms);
    SyncIntBottomPanel();
}

// ---- Routines of the page units.


void TFrmLis200::FillJournals(qint64 devNum)
{
    // Fills both journal datasets for one device. The caller disables their controls first and
    // enables them afterwards, also on failure.
    FillGasFeatureDataSet(DM->cdsGasFeature, Session.IBDatabase1, devNum);
    // The callback runs the event loop during filling, so clicks and timers can be served before
    // this call returns. Code reached that way must cope with half-filled datasets.
    FillAlarmWarnLimitsDataSet(DM->cdsAlarmWarnLimits, Session.IBDatabase1, Session.IBDatabase1, devNum,
                               [] { QCoreApplication::processEvents(); });
}




}  // namespace quorvel::analysis::gui
