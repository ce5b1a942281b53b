/*
 * Builds the MMS widgets and binds their signals, commands and timer to the methods that show the
 * selected tree node. Tab switches and changes of the start date go through pgcUchetChange, which
 * restarts a timer; when it fires, tmrPcMMSChangeTimer refreshes the page that is open. Archive
 * reads depend on the ArchivesDatePeriodChanging flag: it has to be set before
 * MMS_ApplyArchivesPeriod, which otherwise returns without reading. ActiveTabMMS records the page
 * last refreshed, and the context menu uses it to pick its commands.
 */
#include "analysis/gui/MMSFrame.h"

#include "analysis/AnalysisSession.h"
#include "analysis/AnalysisSettings.h"
#include "analysis/gui/DataAnForm.h"
#include "analysis/gui/FrameWidgets.h"
#include "analysis/gui/MMSReportFrame.h"
#include "common/GasTree.h"
#include "common/gui/Cursor.h"
#include "common/gui/GasTreeWidget.h"
#include "common/gui/MessageDlgCenter.h"
#include "common/gui/ValueListEditor.h"
#include "common/gui/WidgetUtils.h"
#include "common/gui/WindowRoutines.h"

#include <QAction>
#include <QApplication>
#include <QDateTimeEdit>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

namespace quorvel::analysis::gui {

// Construction order matters. The pages are built before pgcUchet's currentChanged is connected,
// so adding tabs does not start a refresh. The timer has to exist before the start date is set
// further down, because that change already calls pgcUchetChange.
TFrmMMS::TFrmMMS(TAnalysisSession &session, QWidget *parent)
    : TArchiveViewFrame(session, QStringLiteral("FrameMMS"), parent), mmsDM(session.ArchiveViews.MMS_DM)
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    pnlRightPanelMMS = named(new QFrame(this), "pnlRightPanelMMS");
    outer->addWidget(pnlRightPanelMMS);
    pnlUchetMMS = buildDataPanel(pnlRightPanelMMS, QStringLiteral("Данные MMS"), "pnlUchetMMS");
    tsMMSCustomer = buildCustomerPage();
    tsMMSDevice = buildDevicePage();
    tsMMSArcs = buildArchivesPage();

    tmrPcMMSChange = pageTimer("tmrPcMMSChange", [this] { tmrPcMMSChangeTimer(); });
    connect(pgcUchet, &QTabWidget::currentChanged, this, [this] { pgcUchetChange(); });
    pgcUchet->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(pgcUchet, &QWidget::customContextMenuRequested, this,
            [this] { dgModBusIntArcContextPopupMMS(pgcUchet); });
    // Each list passes itself as the sender, so the menu handler knows which widget was clicked.
    for (QWidget *w : std::initializer_list<QWidget *>{vleCustInfo, vleComplexInfo, vleCounterInfo}) {
        w->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(w, &QWidget::customContextMenuRequested, this, [this, w] { dgModBusIntArcContextPopupMMS(w); });
    }
    editOnDoubleClick(vleComplexInfo);

    const std::pair<const char *, void (TFrmMMS::*)()> own[] = {
        {"actReportForNode", &TFrmMMS::actReportForNodeExecute},
        {"actSettings", &TFrmMMS::actSettingsExecute},
        {"actViewCustomer", &TFrmMMS::actViewCustomerExecute},
        {"actViewDevice", &TFrmMMS::actViewDeviceExecute},
        {"actViewArchives", &TFrmMMS::actViewArchivesExecute}};
    // The init-capture copies the member pointer into the lambda, which runs long after this loop.
    // Naming the structured binding directly in the capture list is not valid in C++17.
    for (const auto &[name, method] : own)
        handlers.insert(QLatin1String(name), [this, method = method] { (this->*method)(); });
    // Assigned here so that tree nodes reach MMS_AddProtocolNode through the inherited callback.
    AddProtocolNode = [this](common::TreeItem *node) { MMS_AddProtocolNode(node); };

    // Creation: the period from 1 January of the LIS-200 interval view's year to now, the first pages, only
    // the customer's tab.
    try {
        // From this line on the period signals are live: the new start date restarts
        // tmrPcMMSChange. The year comes from the LIS-200 view, so for 2023 the period starts on 1
        // January 2023 at 00:00:01.
        dtpMMSArcsB->setDateTime(QDateTime(QDate(lis200Year(), 1, 1), QTime(0, 0, 1)));
        dtpMMSArcsE->setDateTime(QDateTime::currentDateTime());
        pgcDevice->setCurrentWidget(tsMMSCounter);
        pgcMMSArcs->setCurrentWidget(tsMMSIntArc);
        showOnlyTab(tsMMSCustomer);
    } catch (const std::exception &) {
    }
}

QWidget *TFrmMMS::buildCustomerPage()
{
    QWidget *p = page(pgcUchet, "tsMMSCustomer", QStringLiteral("Потребитель"));
    vleCustInfo = buildCustomerList(p);
    return p;
}

QWidget *TFrmMMS::buildDevicePage()
{
    QWidget *p = page(pgcUchet, "tsMMSDevice", QStringLiteral("Прибор"));
    auto *l = new QVBoxLayout(p);
    pgcDevice = named(new QTabWidget(p), "pgcDevice");
    l->addWidget(pgcDevice);
    tsMMSComplex = page(pgcDevice, "tsMMSComplex", QStringLiteral("Комплекс"));
    vleComplexInfo = named(new common::TValueListEditor(tsMMSComplex), "vleComplexInfo");
    (new QVBoxLayout(tsMMSComplex))->addWidget(vleComplexInfo);
    tsMMSCounter = page(pgcDevice, "tsMMSCounter", QStringLiteral("Счётчик"));
    vleCounterInfo = named(new common::TValueListEditor(tsMMSCounter), "vleCounterInfo");
    (new QVBoxLayout(tsMMSCounter))->addWidget(vleCounterInfo);
    tsMMSQSCounter = page(pgcDevice, "tsMMSQSCounter", QStringLiteral("Расходомер"));
    tsMMSFC1Device = page(pgcDevice, "tsMMSFC1Device", QStringLiteral("Вычислитель"));
    tsMMSQSParams = page(pgcDevice, "tsMMSQSParams", QStringLiteral("Параметры метрологические"));
    // Connected after the five device pages are added, so building them triggers nothing. The
    // exception stops here because letting one escape a slot into Qt's signal code is not
    // supported.
    connect(pgcDevice, &QTabWidget::currentChanged, this, [this] {
        try {
            UpdateSelectedNodeCommands();
        } catch (const std::exception &) {
        }
    });
    return p;
}

QWidget *TFrmMMS::buildArchivesPage()
{
    QWidget *p = page(pgcUchet, "tsMMSArcs", QStringLiteral("Архивы"));
    auto *l = new QVBoxLayout(p);
    auto *period = new QHBoxLayout;
    period->addWidget(new QLabel(QStringLiteral("с"), p));
    dtpMMSArcsB = named(new QDateTimeEdit(p), "dtpMMSArcsB");
    period->addWidget(dtpMMSArcsB);
    period->addWidget(new QLabel(QStringLiteral("по"), p));
    dtpMMSArcsE = named(new QDateTimeEdit(p), "dtpMMSArcsE");
    period->addWidget(dtpMMSArcsE);
    period->addStretch();
    for (QDateTimeEdit *e : {dtpMMSArcsB, dtpMMSArcsE}) {
        e->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
        e->setCalendarPopup(true);
    }
    l->addLayout(period);
    // The inherited pointers refer to the same two editors, so the period code of the base class
    // and this frame work on one pair of dates.
    m_arcsB = dtpMMSArcsB;
    m_arcsE = dtpMMSArcsE;
    // A new start date takes the timer path, so several quick edits are not each followed by their
    // own archive read.
    connect(dtpMMSArcsB, &QDateTimeEdit::dateTimeChanged, this, [this] { pgcUchetChange(); });
    pgcMMSArcs = named(new QTabWidget(p), "pgcMMSArcs");
    l->addWidget(pgcMMSArcs, 1);
    // The rows must follow TMMSArchive, since the index is cast to that enum for the caption and
    // is also used for ArchivePages and ArchiveGrids. Row 2, for example, is the interval archive
    // in all three. A reordered row would put one archive's grid under another's title.
    const char *const pages[][2] = {{"tsMMSMonthlyArc", "dbgMMSMonthlyArc"}, {"tsMMSDailyArc", "dbgMMSDailyArc"},
                                    {"tsMMSIntArc", "dbgMMSIntArc"},         {"tsMMSEventArc", "dbgMMSEventArc"},
                                    {"tsMMSErrorArc", "dbgMMSErrorArc"},     {"tsMMSParamArc", "dbgMMSParamArc"},
                                    {"tsMMSGasParams", "dbgMMSGasParams"}};
    for (int i = 0; i < kMMSArchiveCount; ++i) {
        // The captions start in the form for devices that are not FC1; MMS_BindArchiveDataSources
        // rewrites the event, error and parameter titles once the device type is known.
        ArchivePages[size_t(i)] =
            page(pgcMMSArcs, pages[i][0], TMMS_DM::ArchiveCaption(TMMSArchive(i), false));
        QTableView *g = archiveGrid(ArchivePages[size_t(i)], pages[i][1]);
        connect(g, &QWidget::customContextMenuRequested, this, [this, g] { dgModBusIntArcContextPopupMMS(g); });
        ArchiveGrids[size_t(i)] = g;
    }
    // The named members are aliases of the array entries, so both must be kept in the same order.
    tsMMSMonthlyArc = ArchivePages[0], tsMMSDailyArc = ArchivePages[1], tsMMSIntArc = ArchivePages[2],
    tsMMSEventArc = ArchivePages[3], tsMMSErrorArc = ArchivePages[4], tsMMSParamArc = ArchivePages[5],
    tsMMSGasParams = ArchivePages[6];
    dbgMMSMonthlyArc = ArchiveGrids[0], dbgMMSDailyArc = ArchiveGrids[1], dbgMMSIntArc = ArchiveGrids[2],
    dbgMMSEventArc = ArchiveGrids[3], dbgMMSErrorArc = ArchiveGrids[4], dbgMMSParamArc = ArchiveGrids[5],
    dbgMMSGasParams = ArchiveGrids[6];
    // The period is applied before the page changes and again after it.
    connect(pgcMMSArcs, &QTabWidget::tabBarClicked, this, [this] { MMS_ApplyArchivesPeriod(); });
    // This slot sets the changing flag itself, so a switch of archive page reads data even when
    // the dates are unchanged. The click handler above does nothing unless a period change is
    // already pending.
    connect(pgcMMSArcs, &QTabWidget::currentChanged, this, [this] { MMS_ArchivesPeriodChanged(); });
    return p;
}

// ---- Deferred page refresh.

void TFrmMMS::pgcUchetChange()
{
    // Restarting makes the interval count afresh, so a burst of tab and date changes is followed
    // by a refresh after the last one.
    tmrPcMMSChange->stop();
    tmrPcMMSChange->start();
}

void TFrmMMS::tmrPcMMSChangeTimer()
{
    runPageRefresh(tmrPcMMSChange, [this](QWidget *page) {
        // Recorded before the page is shown, so the context menu follows the refreshed page even
        // if showing it fails.
        ActiveTabMMS = page;
        if (page == tsMMSCustomer) {
            MMS_ShowConsumerInfo();
        } else if (page == tsMMSDevice) {
            MMS_ShowDeviceInfo();
        } else if (page == tsMMSArcs && SelectedMMSDevice()) {
            // Without the flag MMS_ApplyArchivesPeriod would return at once and the grid would
            // keep its old rows. Without an MMS device the branch is skipped and nothing is read.
            ArchivesDatePeriodChanging = true;
            MMS_ApplyArchivesPeriod();
        }
    });
}

// ---- Context menu.

void TFrmMMS::dgModBusIntArcContextPopupMMS(QWidget *sender, bool popup)
{
    // No page is recorded until the first timer refresh, so the menu starts with the customer's
    // commands.
    if (!ActiveTabMMS)
        ActiveTabMMS = tsMMSCustomer;
    contextCommands(sender, ActiveTabMMS == tsMMSCustomer || ActiveTabMMS == tsMMSDevice, ActiveTabMMS == tsMMSArcs,
                    true, popup);
}

// ---- Commands.

void TFrmMMS::actViewCustomerExecute()
{
    // The list is filled before the tab is shown. The switch then restarts the timer, which fills
    // it once more; that repeat is harmless because it reads the same selected node.
    MMS_ShowConsumerInfo();
    pgcUchet->setCurrentWidget(tsMMSCustomer);
}

void TFrmMMS::actViewDeviceExecute()
{
    if (pgcUchet->currentWidget() == tsMMSDevice)
        return;
    // Runs before the switch because it sets commands and tab visibility for the selected node; on
    // an already open device page the method has returned above.
    UpdateSelectedNodeCommands();
    pgcUchet->setCurrentWidget(tsMMSDevice);
}

// No tab switch is needed here: MMS_RefreshArchives opens the archives page itself when another
// page is current and an MMS device is selected.
void TFrmMMS::actViewArchivesExecute() { MMS_ArchivesPeriodChanged(); }

void TFrmMMS::EditSelectedNodeProperties()
{
    TQuorvel_DataAnForm *form = MainForm();
    if (!form || !treeChangeAllowed())
        return;
    // The open tab, not the kind of the selected node, decides which dialog runs. The page is
    // shown again afterwards so that edited values appear.
    if (pgcUchet->currentWidget() == tsMMSCustomer) {
        editSelectedCustomer();
        MMS_ShowConsumerInfo();
    } else if (pgcUchet->currentWidget() == tsMMSDevice) {
        editSelectedDevice();
        MMS_ShowDeviceInfo();
    }
    // The tree's selection handler runs again to bring the rest of the window in line with the
    // edit. On the archives page no dialog was opened, so it is skipped.
    if (pgcUchet->currentWidget() != tsMMSArcs)
        form->tvTreeViewHeaderChange(form->tree().selected());
}

void TFrmMMS::actSettingsExecute()
{
    // Changed settings can affect what a page shows, so an accepted dialog refreshes the open page
    // through the timer.
    if (settingsDialog())
        pgcUchetChange();
}

void TFrmMMS::actReportForNodeExecute()
{
    common::TGasDevice *device = SelectedMMSDevice();
    // MMSReportForm stays null until InstallMMSReportDialog sets it, so the command does nothing
    // before that.
    if (!device || !MMSReportForm)
        return;
    // When the dialog cannot prepare itself, the user gets a message with the device number in
    // place of an empty dialog.
    if (MMSReportForm->PrepareToShow())
        MMSReportForm->exec();
    else
        showNoDeviceDataBox(device->DevNum);
}

}  // namespace quorvel::analysis::gui
