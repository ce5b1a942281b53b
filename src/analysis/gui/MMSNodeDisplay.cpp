// What the MMS frame shows for the selected tree node, the "MMS" protocol node, the archive pages with their
// period and sort marks, and the MMS database connection.

#include "analysis/AnalysisSession.h"
#include "analysis/AnalysisSettings.h"
#include "analysis/gui/DataAnForm.h"
#include "analysis/gui/Lis200Report.h"
#include "analysis/gui/MMSFrame.h"
#include "common/FirebirdUtils.h"
#include "common/GasTree.h"
#include "common/GasTreeHelpers.h"
#include "common/QuorvelIni.h"
#include "common/ServerLogin.h"
#include "common/gui/Cursor.h"
#include "common/gui/GasTreeWidget.h"
#include "common/gui/MessageDlgCenter.h"
#include "common/gui/ValueListEditor.h"
#include "common/gui/WidgetUtils.h"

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
#include <QTimer>

namespace quorvel::analysis::gui {

using common::TreeItem;

// ---- Protocol node.

void TFrmMMS::MMS_AddProtocolNode(TreeItem *node)
{
    TQuorvel_DataAnForm *form = MainForm();
    if (!form || !node)
        return;
    if (common::IsDeviceNode(node)) {
        auto *device = common::GasDevice(node);
        // A device gets the node when the MMS database is connected and MMS_DEVICES lists its
        // number. The connection is tested first, so no query is made on a closed database.
        if (!MMSFamilyAvailable() || !deviceListed(mmsDM.IBDatabase1, "MMS_DEVICES", device->DevNum))
            return;
        // Set on the shared device object before the node is added, so later code can tell that
        // this device has MMS data. The lambda passed below runs when the node is to show its
        // frame.
        device->ProtMMS = true;
        AddFamilyProtocolNode(*form, node, QStringLiteral("MMS"), common::GasIcon::ProtMMS,
                              [this] { MMS_ShowProtocolFrame(); });
    } else if (common::IsConsumerNode(node) && isVisible()) {
        // A customer gets no protocol node; the customer list is refreshed instead, and just while
        // this frame is on screen.
        MMS_ShowConsumerInfo();
    }
}

void TFrmMMS::MMS_ShowProtocolFrame()
{
    TQuorvel_DataAnForm *form = MainForm();
    if (!form)
        return;
    // The other frames are hidden before this one is shown, so two family frames do not share the
    // panel. The commands are bound next, and then set for the selected node.
    form->HideAllFrame();
    show();
    form->EventForMMS();
    UpdateSelectedNodeCommands();
    // With the archives tab open this binds one grid, the one on the current archive page; with
    // another tab open it binds all seven. The data itself is read later, when the timer fires.
    if (common::TGasDevice *device = SelectedMMSDevice())
        MMS_BindArchiveDataSources(device->DevType, pgcUchet->currentWidget(), pgcMMSArcs->currentWidget());
    pgcUchetChange();
}

// ---- Pages and commands.

void TFrmMMS::UpdateSelectedNodeCommands()
{
    log(QStringLiteral("UpdateSelectedNodeCommands()"));
    RunNodeCommands(MainForm(), [this](TQuorvel_DataAnForm &form) { updateSelectedNodeCommands(form); });
}

// Works from broad to narrow: a non-empty tree first enables a wide set of commands, then the
// branch for the node's kind corrects it. For a customer, actViewDevice is enabled in the first
// step and disabled in the second, so the blocks must keep their order. An empty tree gets the
// pages replaced by the no-data label.
void TFrmMMS::updateSelectedNodeCommands(TQuorvel_DataAnForm &form)
{
    auto acts = [&form](std::initializer_list<const char *> names) { return WindowCommands(form, names); };
    auto act = [&form](const char *name) { return form.action(QLatin1String(name)); };
    auto showPages = [this](bool on) {
        pgcUchet->setVisible(on);
        lblLNoData->setVisible(!on);
    };
    common::GasTreeView &tree = form.tree();
    if (tree.count() > 0) {
        showPages(true);
        act("actReportForSample")->setEnabled(false);
        common::SetCommandsEnabled(
            true, acts({"actNodeFind", "actReportForNode", "actViewDevice", "actViewArchives", "actNodeDeleteAll",
                        "actTreeUnfoldNearestConsumer", "actTreeUnfoldBranch", "actTreeUnfoldAll",
                        "actTreeFoldNearestConsumer", "actTreeFoldBranch", "actTreeFoldAll", "actTransportExport"}));
    } else {
        showPages(false);
        common::SetCommandsEnabled(false, EmptyTreeCommands(form));
    }
    TreeItem *sel = tree.selected();
    if (!sel)
        return;
    // A node without data cannot be cast to a consumer or device, so the update ends with an error
    // that RunNodeCommands receives.
    if (!sel->data())
        throw common::Error(QStringLiteral("Operation aborted"));
    if (pgcUchet->isHidden())
        showPages(true);
    // With a tree tag other than -1 the commands keep the state set above and nothing specific to
    // the node is applied.
    if (tree.tag() != -1)
        return;
    act("actNodeClear")->setEnabled(sel->hasChildren());
    enableSubordinateCommands(form, sel);
    if (common::IsConsumerNode(sel)) {
        common::SetCommandsEnabled(true, acts({"actViewCustomer", "actNodeDeleteAll"}));
        common::SetCommandsEnabled(false, acts({"actViewConsumption", "actViewActualCounters", "actViewMonthCounters",
                                                "actViewDevice", "actViewArchives", "actViewJournal",
                                                "actReportGridExport", "actReportForNode"}));
        // Tabs come from two tab widgets here: the device and archives pages, and five of the
        // inner archive pages. A failure to hide them must not stop the command setup that
        // follows.
        IgnoringErrors([&] {
            common::SetTabsVisibility(false, {tsMMSDevice, tsMMSArcs, tsMMSIntArc, tsMMSDailyArc, tsMMSEventArc,
                                              tsMMSErrorArc, tsMMSParamArc});
        });
        // The kind decides whether the customer may be edited: "ek" allows deletion and
        // properties, while the three service kinds forbid both. Another kind leaves these
        // commands as they were.
        const QString kind = common::GasConsumer(sel)->Kind;
        if (kind == QLatin1String("ek")) {
            common::SetCommandsEnabled(false, acts({"actToolbarsGraphic", "actToolbarsAlarms"}));
            common::SetCommandsEnabled(true, acts({"actNodeSubordinate", "actNodeDelete", "actNodeProperties"}));
        } else if (kind == QLatin1String("unsorted") || kind == QLatin1String("processed") ||
                   kind == QLatin1String("imported")) {
            common::SetCommandsEnabled(false, acts({"actNodeDelete", "actNodeProperties"}));
        }
        MMS_ShowConsumerInfo();
    } else if (common::IsDeviceNode(sel)) {
        act("actReportGridExport")->setEnabled(false);
        common::SetCommandsEnabled(true, acts({"actNodeDelete", "actNodeDeleteAll", "actNodeProperties"}));
        IgnoringErrors([&] {
            common::SetTabsVisibility(false, {tsMMSComplex, tsMMSCounter, tsMMSDevice, tsMMSQSParams, tsMMSQSCounter});
            // The device's archives are a tab away, as the customer is.
            common::SetTabsVisibility(true, {tsMMSArcs});
        });
        common::TGasDevice *device = common::GasDevice(sel);
        // Data is requested for real devices; for others the command states are still set.
        if (device && device->IsReal()) {
            try {
                MMS_ShowDeviceInfo();
            } catch (const std::exception &) {
                // The cause is replaced by a text naming the step that failed, and this text is
                // what RunNodeCommands receives.
                throw common::Error(QStringLiteral("реальный прибор - ShowDevInfo;"));
            }
        }
        // Reads from the session's main database, not from the MMS one, so it does not depend on
        // the MMS connection.
        if (device)
            FillDevList(Session.IBDatabase1, *device, false, StoredUnits());
        act("actViewConsumption")->setEnabled(false);
    }
    // Comes last so that its changes stand over the report commands enabled above.
    BarReportsInsideServiceFolder(form, sel);
}

void TFrmMMS::MMS_ShowConsumerInfo()
{
    TQuorvel_DataAnForm *form = MainForm();
    // While the tree is being filled the selection may be about to change, so nothing is read from
    // it.
    if (!form || form->tree().FillingUchetTree || form->tree().count() == 0)
        return;
    form->action(QStringLiteral("actViewCustomer"))->setChecked(true);
    TreeItem *sel = form->tree().selected();
    const common::TGasConsumer *c = nullptr;
    // A selected device shows its owner, taken from the parent node. If neither case yields a
    // consumer, the list keeps its earlier content.
    if (common::IsConsumerNode(sel))
        c = common::GasConsumer(sel);
    else if (common::IsDeviceNode(sel) && sel->parent() && common::IsConsumerNode(sel->parent()))
        c = common::GasConsumer(sel->parent());
    if (!c)
        return;
    ShowCustomerInfo(*vleCustInfo, c);
}

void TFrmMMS::MMS_ShowDeviceInfo()
{
    TQuorvel_DataAnForm *form = MainForm();
    if (!form)
        return;
    form->action(QStringLiteral("actViewDevice"))->setChecked(true);
    // Switches to the device page when an MMS device is selected and the form's "tag" property is
    // negative. A property that was not set reads as 0, so the page then stays as it is. The
    // switch restarts the refresh timer, which calls this method again; by then the page is
    // current, no signal follows and the cycle ends.
    if (form->tree().count() > 0 && form->tree().selected() && SelectedMMSDevice() && form->property("tag").toInt() < 0)
        pgcUchet->setCurrentWidget(tsMMSDevice);
}

// ---- Connection.

bool TFrmMMS::MMSFamilyAvailable() const { return mmsDM.IBDatabase1.connected(); }

bool TFrmMMS::ConnectToMMSDatabase()
{
    // The stored path is repaired first because the connection on the next line is made from the
    // same settings.
    common::RepairMMSDatabasePath();
    return familyConnection(Session.ArchiveViews.ConnectMMSFromSettings(),
                            QStringLiteral("Не удается подключиться к БД MMS. Возможно неверно указан путь к БД MMS."));
}

void TFrmMMS::ReconnectMMSDatabase()
{
    // Stays false if the attempt throws, so the grids are not rebound after a failed connection.
    bool connected = false;
    IgnoringErrors([&] { connected = ConnectToMMSDatabase(); });
    if (connected)
        IgnoringErrors([&] {
            // Null pages mean that no single archive page is picked out, so all seven grids are
            // bound for the selected device.
            if (MainForm())
                if (common::TGasDevice *device = SelectedMMSDevice())
                    MMS_BindArchiveDataSources(device->DevType, nullptr, nullptr);
            // The loaded marks describe data read over the previous connection and must not count
            // for the new one.
            rArcReset();
        });
    // Runs after success and failure alike, so a wait cursor does not stay on.
    common::SetDefaultCursor();
}

// ---- Archive pages.

int TFrmMMS::LoadedMark(TMMSArchive page)
{
    switch (page) {
    case TMMSArchive::Interval:
        return 0;
    case TMMSArchive::Daily:
        return 6;
    case TMMSArchive::Event:
    case TMMSArchive::Error:
        return 3;
    // These share the mark returned at the end. They are listed without a default label, so a
    // compiler can warn when TMMSArchive gains a value that is not handled here.
    case TMMSArchive::Param:
    case TMMSArchive::GasParams:
    case TMMSArchive::Monthly:
        break;
    }
    return 4;
}

void TFrmMMS::rArcReset()
{
    // Seven archives map to four marks, 0, 3, 4 and 6, so some are cleared more than once; the
    // other entries of the array are left alone.
    for (int i = 0; i < kMMSArchiveCount; ++i)
        ArchivePagesLoaded()[size_t(LoadedMark(TMMSArchive(i)))] = false;
}

TMMSArchive TFrmMMS::archiveOf(QWidget *page) const
{
    for (int i = 0; i < kMMSArchiveCount; ++i)
        if (ArchivePages[size_t(i)] == page)
            return TMMSArchive(i);
    // A page that is not in the array, a null one included, is treated as the interval archive, so
    // callers get a usable index.
    return TMMSArchive::Interval;
}

// Connects the archive grids to the tables that suit the device type. FC1 devices have their own
// tables and their own titles for events, errors and parameters, so this must run whenever a
// device of another type may have been selected.
void TFrmMMS::MMS_BindArchiveDataSources(const QString &devType, QWidget *page, QWidget *arcPage)
{
    IgnoringErrors([&] {
        const bool fc1 = IsFC1Type(devType);
        for (TMMSArchive a : {TMMSArchive::Event, TMMSArchive::Error, TMMSArchive::Param})
            pgcMMSArcs->setTabText(pgcMMSArcs->indexOf(ArchivePages[size_t(a)]), TMMS_DM::ArchiveCaption(a, fc1));
        for (int i = 0; i < kMMSArchiveCount; ++i) {
            // The filter applies when the archives page is named. With the daily page as arcPage
            // just index 1 passes; with a different page all seven grids are bound and arcPage is
            // ignored.
            if (page == tsMMSArcs && ArchivePages[size_t(i)] != arcPage)
                continue;
            QTableView *grid = ArchiveGrids[size_t(i)];
            common::ClientDataset *table = mmsDM.ArchiveTable(TMMSArchive(i), fc1);
            // A grid already on the right table is left alone, so its view is not set up again on
            // each refresh.
            if (grid->model() != table)
                BindGrid(grid, table);
        }
    });
}

void TFrmMMS::MMS_ApplyArchivesPeriod()
{
    // With a calendar still open the flag is kept, so the pending change is applied by a later
    // call.
    if (!ArchivesDatePeriodChanging || PeriodCalendarOpen())
        return;
    // Cleared before the work starts, so a nested call during the read returns at once unless a
    // new change has set the flag again.
    ArchivesDatePeriodChanging = false;
    // Taken before the form is disabled, because disabling moves the keyboard focus away from the
    // date editors. CheckArchivesPeriod needs to know which one the user was in.
    const TPeriodPicker picker = FocusedPicker();
    TQuorvel_DataAnForm *form = MainForm();
    if (form)
        form->setEnabled(false);
    // Errors stop here so that the form is enabled again on every path.
    IgnoringErrors([&] {
        CheckArchivesPeriod(picker);
        MMS_RefreshArchives();
    });
    if (form)
        form->setEnabled(true);
}

void TFrmMMS::MMS_ArchivesPeriodChanged()
{
    // Setting the flag by hand forces a read even for unchanged dates, and without the timer's
    // delay. If a calendar is open, the flag simply stays set.
    ArchivesDatePeriodChanging = true;
    MMS_ApplyArchivesPeriod();
}

void TFrmMMS::MMS_RefreshArchives()
{
    TQuorvel_DataAnForm *form = MainForm();
    if (!form)
        return;
    form->action(QStringLiteral("actViewArchives"))->setChecked(true);
    common::TGasDevice *device = SelectedMMSDevice();
    if (!device)
        return;
    TreeItem *sel = form->tree().selected();
    const QString nodeText = sel ? sel->text() : QString();
    // The marks belong to the node read last, so another node text makes every MMS archive page
    // count as not loaded.
    if (nodeText != ArchivesLastNodeText)
        rArcReset();
    const QDateTime start = dtpMMSArcsB->dateTime(), stop = dtpMMSArcsE->dateTime();
    TProgressFormReportProgress progress(form);
    // Called on both success and failure. It closes the progress display, records what was
    // requested and enables the left panel again.
    auto finish = [&] {
        progress.Finish();
        ArchivesLastDB = &mmsDM.IBDatabase1;
        ArchivesLastNodeText = nodeText;
        ArchivesLastStart = start;
        ArchivesLastStop = stop;
        form->LeftPanel->setEnabled(true);
    };
    try {
        FillDevList(Session.IBDatabase1, *device, false, StoredUnits());
        if (!form->pabUchetMenu->isVisible())
            progress.Start(8, QStringLiteral("Чтение данных..."));
        if (pgcUchet->currentWidget() != tsMMSArcs) {
            // The current page is not the archives page here, so this binds all seven grids before
            // the tab appears.
            MMS_BindArchiveDataSources(device->DevType, pgcUchet->currentWidget(), nullptr);
            common::SetTabsVisibility(true, {tsMMSArcs});
            // With signals blocked the tab switch does not reach pgcUchetChange, which is
            // therefore called by hand. The timer later records the new page in ActiveTabMMS.
            const QSignalBlocker block(pgcUchet);
            pgcUchet->setCurrentWidget(tsMMSArcs);
            pgcUchetChange();
            form->action(QStringLiteral("actViewArchives"))->setChecked(true);
        }
        QWidget *arcPage = pgcMMSArcs->currentWidget();
        MMS_BindArchiveDataSources(device->DevType, tsMMSArcs, arcPage);
        const TMMSArchive a = archiveOf(arcPage);
        const bool fc1 = IsFC1Type(device->DevType);
        // Without a table for this archive and device type nothing is read and the page is not
        // marked as loaded.
        if (mmsDM.ArchiveTable(a, fc1)) {
            // The title is read after the binding above, which may have changed it to suit the
            // device type.
            const QString caption = pgcMMSArcs->tabText(pgcMMSArcs->indexOf(arcPage)) + QStringLiteral(": чтение...");
            if (progress.form() && progress.form()->TextLabel)
                progress.form()->TextLabel->setText(caption);
            // RefreshGrid takes the end date before the start date, so stop is passed first.
            RefreshGrid(ArchiveGrids[size_t(a)], caption, stop, start);
            progress.Step();
            ArchivePagesLoaded()[size_t(LoadedMark(a))] = true;
        }
    } catch (...) {
        finish();
        // The rethrown error goes to the caller; in MMS_ApplyArchivesPeriod it is ignored after
        // the form is restored.
        throw;
    }
    finish();
}

void TFrmMMS::RefreshGrid(QTableView *grid, const QString &caption, const QDateTime &endDate,
                          const QDateTime &beginDate)
{
    log(QStringLiteral("RefreshGrid; ") + caption);
    // The grid's parent must be its tab page, since the tab is looked up by it. A hidden page is
    // not read.
    QWidget *page = grid->parentWidget();
    if (!pgcMMSArcs->isTabVisible(pgcMMSArcs->indexOf(page)))
        return;
    // The cast gives null for a grid that is not yet bound to a dataset, and the method then
    // leaves without reading.
    auto *table = qobject_cast<common::ClientDataset *>(grid->model());
    common::TGasDevice *device = SelectedMMSDevice();
    if (!table || !device)
        return;
    try {
        // A flow number of 0 or less is replaced by 1, so a device with FlowNum 0 is read as flow
        // 1, while 2 stays 2.
        mmsDM.OpenArchive(*table, device->DevNum, device->DevType, device->FlowNum > 0 ? device->FlowNum : 1,
                          beginDate, endDate);
        table->Tag = 0;
        ApplyGridSortMarking(grid);
    } catch (const std::exception &e) {
        // A failed read is reported under the archive's caption and goes no further, so the
        // refresh continues and the grid still announces itself through gridRefreshed.
        common::ShowMessagePos(caption + QStringLiteral(": ") + QString::fromUtf8(e.what()));
    }
    grid->clearSelection();
    emit gridRefreshed(grid);
}

}  // namespace quorvel::analysis::gui
