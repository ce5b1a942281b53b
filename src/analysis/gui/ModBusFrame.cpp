/*
 * Builds the Modbus page set of the analysis window in code and fills it for the node selected in
 * the tree. Page and date changes go through one restartable timer, whose handler picks the loader
 * for the page then shown: customer, device or archives. The archive loader runs only after
 * ArchivesDatePeriodChanging has been set, so callers that want a reload set it first. Device
 * cards come from the device object held by the tree, while latest values, parameter history and
 * the interval archive are read through mbDM and need an open Modbus connection. ActiveTab
 * remembers the page to reopen for the next node, and ActiveTabModBus the page last refreshed.
 */
#include "analysis/gui/ModBusFrame.h"

#include "analysis/AnalysisSession.h"
#include "analysis/AnalysisSettings.h"
#include "analysis/gui/DataAnForm.h"
#include "analysis/gui/FrameWidgets.h"
#include "analysis/gui/Lis200Report.h"
#include "analysis/gui/ModBusReportFrame.h"
#include "common/FirebirdUtils.h"
#include "common/GasDay.h"
#include "common/GasTree.h"
#include "common/GasTreeHelpers.h"
#include "common/QuorvelIni.h"
#include "common/gui/Cursor.h"
#include "common/gui/GasTreeWidget.h"
#include "common/gui/MessageDlgCenter.h"
#include "common/gui/ValueListEditor.h"
#include "common/gui/WidgetUtils.h"

#include <QAction>
#include <QApplication>
#include <QDateTimeEdit>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QSplitter>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

namespace quorvel::analysis::gui {

using common::TreeItem;

namespace {

// Creates a list that fills its page, with empty values in the order of the keys. The key texts
// serve as row identifiers: ModBus_ShowDevInfo later sets values by the same strings, so a text
// changed here has to be changed there too. The page must not have a layout yet.
common::TValueListEditor *list(QWidget *page, const char *name, std::initializer_list<const char *> keys)
{
    auto *l = named(new common::TValueListEditor(page), name);
    for (const char *k : keys)
        l->InsertRow(QString::fromUtf8(k), QString());
    (new QVBoxLayout(page))->addWidget(l);
    return l;
}

// Both null and invalid variants give an empty string, so a missing date leaves the row blank. A
// value of 5 March 2024 is shown as "05.03.2024".
QString dateOrEmpty(const QVariant &v)
{
    return v.isNull() || !v.isValid() ? QString() : v.toDateTime().date().toString(QStringLiteral("dd.MM.yyyy"));
}

QString text(const QVariant &v) { return v.isNull() || !v.isValid() ? QString() : v.toString(); }

}  // namespace

// mbDM is a reference into the session's archive views, so the session has to outlive the frame.
TFrmModBus::TFrmModBus(TAnalysisSession &session, QWidget *parent)
    : TArchiveViewFrame(session, QStringLiteral("FrameModBus"), parent), mbDM(session.ArchiveViews.ModBusDM)
{
    pnlUchetModBus = buildDataPanel(this, QStringLiteral("Данные Modbus"), "pnlUchetModBus");

    tsModBusCustomer = page(pgcUchet, "tsModBusCustomer", QStringLiteral("Потребитель"));
    vleCustInfo = buildCustomerList(tsModBusCustomer);

    tsModBusDevice = page(pgcUchet, "tsModBusDevice", QStringLiteral("Прибор"));
    auto *split = named(new QSplitter(tsModBusDevice), "splDevice");
    (new QVBoxLayout(tsModBusDevice))->addWidget(split);
    pgcEKCorrector = named(new QTabWidget(split), "pgcEKCorrector");
    pgcEKCorrector->setTabPosition(QTabWidget::West);
    tsModBussCorrector = page(pgcEKCorrector, "tsModBussCorrector", QStringLiteral("Корректор"));
    vleDevInfo = list(tsModBussCorrector, "vleDevInfo",
                      {"Тип", "Номер", "Межповерочный интервал [лет]", "Дата поверки", "Версия ПО", "Место установки",
                       "Номер телефона", "Ответственный за прибор", "Дата замены батарей", "Файл инициализации",
                       "Начало дня (приборное)", "Начало дня (программное)", "Номер канала рабочих кубов",
                       "Номер канала стандартных кубов", "Номер канала давления", "Номер канала температуры",
                       "Акт. ед. изм. давления", "Акт. ед. изм. температуры", "Акт. ед. изм. раб. кубов",
                       "Акт. ед. изм. станд. кубов", "Ниж. гр-ца час. потребл. (прогр.) [м3/ч]"});
    tsModBusEkCounter = page(pgcEKCorrector, "tsModBusEkCounter", QStringLiteral("Счётчик"));
    vleCounterInfo = list(tsModBusEkCounter, "vleCounterInfo",
                          {"Тип (марка)", "Заводской номер", "Межповерочный интервал [лет]", "Дата поверки"});
    tsEKParams = page(pgcEKCorrector, "tsEKParams", QStringLiteral("Комплекс"));
    vleComplexInfo = list(tsEKParams, "vleComplexInfo",
                          {"Номер участка", "Номер договора", "Тип (марка)", "Заводской номер",
                           "Межповерочный интервал [лет]", "Дата поверки", "Телеметрия"});
    pgcEKParams = named(new QTabWidget(split), "pgcEKParams");
    tsModBusEKParams = page(pgcEKParams, "tsModBusEKParams", QStringLiteral("Новейшие значения параметров"));
    vleModBusEKParams = named(new common::TValueListEditor(tsModBusEKParams), "vleModBusEKParams");
    // The rows follow the order of ModBusParamRows() because vleModBusEKParamsClick uses the
    // clicked row number as an index into that same list. Inserting another row before or between
    // them would show the history of the wrong parameter.
    for (const TModBusParamRow &r : ModBusParamRows())
        vleModBusEKParams->InsertRow(QString::fromUtf8(r.label), QString());
    // The day-start row comes after the parameter rows, so its number equals the size of
    // ModBusParamRows() and falls outside the list; a click on it selects no parameter column.
    vleModBusEKParams->InsertRow(kModBusDayBeginRow, QString());
    (new QVBoxLayout(tsModBusEKParams))->addWidget(vleModBusEKParams);
    connect(vleModBusEKParams, &QTableWidget::cellClicked, this, [this](int row, int) { vleModBusEKParamsClick(row); });
    tsParamEKHistory = page(pgcEKParams, "tsParamEKHistory", QStringLiteral("История параметра"));
    dbgEKCorrectorParamHistory = named(new QTableView(tsParamEKHistory), "dbgEKCorrectorParamHistory");
    dbgEKCorrectorParamHistory->setEditTriggers(QAbstractItemView::NoEditTriggers);
    dbgEKCorrectorParamHistory->setSelectionBehavior(QAbstractItemView::SelectRows);
    (new QVBoxLayout(tsParamEKHistory))->addWidget(dbgEKCorrectorParamHistory);
    split->setStretchFactor(1, 1);

    tsModBusArcs = page(pgcUchet, "tsModBusArcs", QStringLiteral("Архивы"));
    auto *arcs = new QVBoxLayout(tsModBusArcs);
    auto *period = new QHBoxLayout;
    period->addWidget(named(new QLabel(QStringLiteral("c"), tsModBusArcs), "lblDTPFrom"));
    dtpModBusArcsB = named(new QDateTimeEdit(tsModBusArcs), "dtpModBusArcsB");
    period->addWidget(dtpModBusArcsB);
    period->addWidget(named(new QLabel(QStringLiteral("по"), tsModBusArcs), "lblDTPTo"));
    dtpModBusArcsE = named(new QDateTimeEdit(tsModBusArcs), "dtpModBusArcsE");
    period->addWidget(dtpModBusArcsE);
    period->addStretch();
    for (QDateTimeEdit *e : {dtpModBusArcsB, dtpModBusArcsE}) {
        // Only the date is displayed, but the editors keep a time of day as well, and the archive
        // is read with the full date and time.
        e->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
        e->setCalendarPopup(true);
        e->setDateTimeRange(QDateTime(QDate(1900, 1, 1), QTime(0, 0)), QDateTime(QDate(2100, 12, 31), QTime(23, 59, 59)));
        // A date change does not read the archive at once; it starts the same delayed refresh as a
        // page change, so stepping quickly through dates does not cause a read per step.
        connect(e, &QDateTimeEdit::dateTimeChanged, this, [this] { pgcUchetChange(); });
    }
    m_arcsB = dtpModBusArcsB;
    m_arcsE = dtpModBusArcsE;
    arcs->addLayout(period);
    pgcModBusArcs = named(new QTabWidget(tsModBusArcs), "pgcModBusArcs");
    arcs->addWidget(pgcModBusArcs, 1);
    tsModBusIntArc = page(pgcModBusArcs, "tsModBusIntArc", QStringLiteral("Интервальный архив"));
    dgModBusIntArc = archiveGrid(tsModBusIntArc, "dgModBusIntArc");
    tsModBusDailyArc = page(pgcModBusArcs, "tsModBusDailyArc", QStringLiteral("Суточный архив"));
    tsModBusEventArc = page(pgcModBusArcs, "tsModBusEventArc", QStringLiteral("Архив событий"));
    // A click on an archive tab loads something only if a period change is still waiting, because
    // ModBus_ApplyArchivesPeriod returns when the flag is off. An actual change of tab, handled
    // next, sets the flag itself and so asks for a load. Both are connected after the tabs exist,
    // so building them triggers nothing.
    connect(pgcModBusArcs, &QTabWidget::tabBarClicked, this, [this] { ModBus_ApplyArchivesPeriod(); });
    connect(pgcModBusArcs, &QTabWidget::currentChanged, this, [this] {
        ArchivesDatePeriodChanging = true;
        ModBus_ApplyArchivesPeriod();
    });

    tmrPcModBusChange = pageTimer("tmrPcModBusChange", [this] { tmrPcModBusChangeTimer(); });
    // Connected after the pages are added and the timer is created: the first tab added to a
    // QTabWidget changes its current index, and pgcUchetChange uses the timer without checking it.
    connect(pgcUchet, &QTabWidget::currentChanged, this, [this] { pgcUchetChange(); });
    for (QWidget *w : std::initializer_list<QWidget *>{pgcUchet, dgModBusIntArc}) {
        w->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(w, &QWidget::customContextMenuRequested, this, [this, w] { dgModBusIntArcContextPopup(w); });
    }

    // Command names paired with the methods of this frame that carry them out. The names must
    // match the action names of the main window, which the rest of this class also looks up by
    // name.
    const std::pair<const char *, void (TFrmModBus::*)()> own[] = {
        {"actReportForNode", &TFrmModBus::actReportForNodeExecute},
        {"actSettings", &TFrmModBus::actSettingsExecute},
        {"actViewCustomer", &TFrmModBus::actViewCustomerExecute},
        {"actViewDevice", &TFrmModBus::actViewDeviceExecute},
        {"actViewArchives", &TFrmModBus::actViewArchivesExecute}};
    // The method pointer is copied into the lambda by an init-capture, since a structured binding
    // cannot be captured by plain name in C++17, and the copy stays valid after the loop ends.
    for (const auto &[name, method] : own)
        handlers.insert(QLatin1String(name), [this, method = method] { (this->*method)(); });
    AddProtocolNode = [this](TreeItem *node) { ModBus_AddProtocolNode(node); };

    // The period of the LIS-200 consumption year; only the customer's tab.
    const int year = lis200Year();
    {
        // Signals are blocked so that setting the initial period does not start the delayed
        // refresh. For the year 2024 the period runs from 01.01.2024 00:00:01 to 01.01.2025
        // 00:00:00.
        const QSignalBlocker b1(dtpModBusArcsB), b2(dtpModBusArcsE);
        dtpModBusArcsB->setDateTime(QDateTime(QDate(year, 1, 1), QTime(0, 0, 1)));
        dtpModBusArcsE->setDateTime(QDateTime(QDate(year + 1, 1, 1), QTime(0, 0)));
    }
    showOnlyTab(tsModBusCustomer);
}

// ---- Deferred refresh and context menu.

void TFrmModBus::pgcUchetChange()
{
    // Restarting drops the countdown already running, so a burst of page and date changes ends in
    // one refresh, made for the page shown when the timer finally fires.
    tmrPcModBusChange->stop();
    tmrPcModBusChange->start();
}

void TFrmModBus::tmrPcModBusChangeTimer()
{
    runPageRefresh(tmrPcModBusChange, [this](QWidget *page) {
        // Errors in a delayed refresh are swallowed, as it runs from a timer and not from a
        // command the user gave.
        IgnoringErrors([&] {
            // Recorded before loading, so the context menu follows the page even if its loading
            // fails.
            ActiveTabModBus = page;
            TreeItem *sel = MainForm()->tree().selected();
            if (page == tsModBusCustomer)
                ModBus_ShowCusInfo();
            else if (page == tsModBusDevice)
                ModBus_ShowDevInfo();
            else if (page == tsModBusArcs && sel && common::IsDeviceNode(sel->parent())) {
                // ModBus_ApplyArchivesPeriod does nothing without this flag. The branch is reached
                // only when the parent of the selected node is a device, as for the protocol node;
                // with the device node itself selected the timer reads no archive.
                ArchivesDatePeriodChanging = true;
                ModBus_ApplyArchivesPeriod();
            }
        });
    });
}

void TFrmModBus::dgModBusIntArcContextPopup(QWidget *sender, bool popup)
{
    // The command groups depend on the page recorded by the last delayed refresh, not on the tab
    // shown at this moment. Until the first refresh ActiveTabModBus is null and both conditions
    // are false.
    contextCommands(sender, ActiveTabModBus == tsModBusCustomer || ActiveTabModBus == tsModBusDevice,
                    ActiveTabModBus == tsModBusArcs, false, popup);
}

// ---- Commands.

void TFrmModBus::actViewCustomerExecute()
{
    if (pgcUchet->currentWidget() == tsModBusCustomer)
        return;
    ModBus_ShowCusInfo();
    pgcUchet->setCurrentWidget(tsModBusCustomer);
}

void TFrmModBus::actViewDeviceExecute()
{
    if (pgcUchet->currentWidget() == tsModBusDevice)
        return;
    ModBus_ShowDevInfo();
    // With a device selected, ModBus_ShowDevInfo has already switched to this page with signals
    // blocked, and this call changes nothing. It matters when that method returned early, and then
    // the page change also starts the delayed refresh.
    pgcUchet->setCurrentWidget(tsModBusDevice);
}

void TFrmModBus::actViewArchivesExecute()
{
    if (pgcUchet->currentWidget() == tsModBusArcs)
        return;
    // A failed read does not keep the user from reaching the archive page.
    IgnoringErrors([&] { ModBus_RefreshArchives(); });
    pgcUchet->setCurrentWidget(tsModBusArcs);
}

void TFrmModBus::EditSelectedNodeProperties()
{
    TQuorvel_DataAnForm *form = MainForm();
    if (!form || !treeChangeAllowed())
        return;
    // The result of the dialog is not looked at: the customer list and the tree header handler are
    // run again whether or not anything was changed.
    editSelectedCustomer();
    ModBus_ShowCusInfo();
    form->tvTreeViewHeaderChange(form->tree().selected());
}

void TFrmModBus::actSettingsExecute() { settingsDialog(); }

void TFrmModBus::actReportForNodeExecute()
{
    common::TGasDevice *device = SelectedModBusDevice();
    // MBReportForm starts as null and is set from outside this class; until then the report
    // command does nothing.
    if (!device || !MBReportForm)
        return;
    // The saved period is dropped before PrepareToShow, which decides whether the dialog can open.
    // If it returns false, a box naming the device number appears instead.
    MBReportForm->frModBusReport->ClearSavedPeriod();
    if (MBReportForm->PrepareToShow())
        MBReportForm->exec();
    else
        showNoDeviceDataBox(device->DevNum);
}

// ---- Node display.

void TFrmModBus::ModBus_AddProtocolNode(TreeItem *node)
{
    TQuorvel_DataAnForm *form = MainForm();
    // The connection check has to come before deviceListed, which queries the Modbus database.
    if (!form || !common::IsDeviceNode(node) || !ModBusFamilyAvailable())
        return;
    auto *device = common::GasDevice(node);
    if (!deviceListed(mbDM.IBDatabase1, "MB_DEVICES", device->DevNum))
        return;
    // Reached only for devices whose number is found in MB_DEVICES. The mark goes on the shared
    // device object, so other code holding the device sees it as well.
    device->ProtModBus = true;
    AddFamilyProtocolNode(*form, node, QStringLiteral("Modbus"), common::GasIcon::ProtModbus,
                          [this] { ModBus_ShowProtocolFrame(); });
}

void TFrmModBus::ModBus_ShowProtocolFrame()
{
    TQuorvel_DataAnForm *form = MainForm();
    if (!form)
        return;
    form->HideAllFrame();
    show();
    form->EventForModBus();
    UpdateSelectedNodeCommands();
}

void TFrmModBus::UpdateSelectedNodeCommands()
{
    log(QStringLiteral("UpdateSelectedNodeCommands()"));
    RunNodeCommands(MainForm(), [this](TQuorvel_DataAnForm &form) { updateSelectedNodeCommands(form); });
}

// Works from general to specific: a base set of commands is enabled first, then node and device
// rules switch some off again, so the order of the steps decides the final state. Without a
// selection, or with a tree tag other than -1, only the base set is applied.
void TFrmModBus::updateSelectedNodeCommands(TQuorvel_DataAnForm &form)
{
    auto acts = [&form](std::initializer_list<const char *> names) { return WindowCommands(form, names); };
    auto act = [&form](const char *name) { return form.action(QLatin1String(name)); };
    common::GasTreeView &tree = form.tree();
    pgcUchet->show();
    lblLNoData->hide();
    act("actReportForSample")->setEnabled(false);
    common::SetCommandsEnabled(
        true, acts({"actNodeFind", "actReportForNode", "actViewDevice", "actViewArchives", "actNodeDeleteAll",
                    "actTreeUnfoldNearestConsumer", "actTreeUnfoldBranch", "actTreeUnfoldAll",
                    "actTreeFoldNearestConsumer", "actTreeFoldBranch", "actTreeFoldAll", "actTransportExport"}));
    TreeItem *sel = tree.selected();
    if (!sel || tree.tag() != -1)
        return;
    enableSubordinateCommands(form, sel);
    act("actReportGridExport")->setEnabled(false);
    common::SetCommandsEnabled(true, acts({"actNodeDelete", "actNodeDeleteAll", "actNodeProperties"}));
    IgnoringErrors([&] {
        // The daily and event pages are kept hidden; this frame creates no grid for them and
        // ModBus_RefreshArchives reads only the interval archive.
        common::SetTabsVisibility(false, {tsModBusEventArc, tsModBusDailyArc});
        common::SetTabsVisibility(true, {tsModBusEKParams, tsModBusEkCounter, tsModBusArcs, tsModBusIntArc, tsModBusDevice});
    });
    common::TGasDevice *device = SelectedModBusDevice();
    if (device) {
        if (device->IsReal()) {
            // A failure to show the device is replaced by a short text naming the failed step, and
            // the remaining command updates are skipped.
            try {
                ModBus_ShowDevInfo();
            } catch (const std::exception &) {
                throw common::Error(QStringLiteral("реальный прибор - ShowDevInfo;"));
            }
            // Takes back part of what was enabled above; actViewDevice, for example, was in the
            // base set and ends up disabled for a real device.
            common::SetCommandsEnabled(false, acts({"actViewConsumption", "actViewActualCounters", "actViewMonthCounters",
                                                    "actViewJournal", "actReportGridExport", "actViewDevice"}));
        }
        FillDevList(Session.IBDatabase1, *device, false, StoredUnits());
        act("actViewConsumption")->setEnabled(false);
        // Accepts null, because ActiveTab is null until the first device has been shown.
        auto tabShown = [this](QWidget *p) { return p && pgcUchet->isTabVisible(pgcUchet->indexOf(p)); };
        // Keeps the user on the same kind of page when moving between devices. If ActiveTab is the
        // archive page and its tab is visible, it is reopened even though ModBus_ShowDevInfo has
        // just switched to the device page. With no usable page remembered, a real device opens on
        // the device page and any other on the customer page.
        if ((!ActiveTab || !tabShown(ActiveTab)) && device->IsReal())
            ActiveTab = tsModBusDevice;
        pgcUchet->setCurrentWidget(tabShown(ActiveTab) ? ActiveTab : tsModBusCustomer);
        // Called explicitly because the page may not have changed, in which case no currentChanged
        // signal would arrive and the new node's data would not be loaded.
        pgcUchetChange();
        ActiveTab = pgcUchet->currentWidget();
    }
    BarReportsInsideServiceFolder(form, sel);
}

void TFrmModBus::ModBus_ShowCusInfo()
{
    TQuorvel_DataAnForm *form = MainForm();
    if (!form || form->tree().FillingUchetTree || form->tree().count() == 0 || !form->tree().selected())
        return;
    form->action(QStringLiteral("actViewCustomer"))->setChecked(true);
    TreeItem *sel = form->tree().selected();
    // A protocol node sits below a device, so its consumer is looked up by a separate function
    // from the one used for the other nodes.
    const common::TGasConsumer *c =
        common::IsGasProtocol(sel) ? common::NearestConsumerOfProtocol(sel) : common::NearestConsumer(sel);
    if (!c)
        return;
    ShowCustomerInfo(*vleCustInfo, c);
}

void TFrmModBus::ModBus_ShowDevInfo()
{
    TQuorvel_DataAnForm *form = MainForm();
    if (!form || form->tree().count() == 0)
        return;
    form->action(QStringLiteral("actViewDevice"))->setChecked(true);
    common::TGasDevice *d = SelectedModBusDevice();
    if (!d)
        return;
    // Keeps only the time of day; a missing value becomes an empty string instead of a time.
    const auto hhmm = [](const QVariant &v) {
        return v.isNull() || !v.isValid() ? QString() : v.toDateTime().time().toString(QStringLiteral("HH:mm"));
    };
    common::TValueListEditor &dev = *vleDevInfo;
    dev.SetValues(QStringLiteral("Тип"), ModBusShownType(d->DevType));
    dev.SetValues(QStringLiteral("Номер"), QString::number(d->DevNum));
    dev.SetValues(QStringLiteral("Межповерочный интервал [лет]"), text(d->DeviceCI));
    dev.SetValues(QStringLiteral("Дата поверки"), dateOrEmpty(d->Attestation));
    dev.SetValues(QStringLiteral("Версия ПО"), d->SWVersion);
    dev.SetValues(QStringLiteral("Место установки"), d->Address);
    dev.SetValues(QStringLiteral("Номер телефона"), d->Phone);
    dev.SetValues(QStringLiteral("Ответственный за прибор"), d->Contact);
    dev.SetValues(QStringLiteral("Дата замены батарей"), dateOrEmpty(d->BatRep));
    dev.SetValues(QStringLiteral("Файл инициализации"), d->INIFile);
    dev.SetValues(QStringLiteral("Начало дня (приборное)"), hhmm(d->DayBound));
    dev.SetValues(QStringLiteral("Начало дня (программное)"), hhmm(d->DayBoundPr));
    dev.SetValues(QStringLiteral("Номер канала рабочих кубов"), QString::number(d->VChNum));
    dev.SetValues(QStringLiteral("Номер канала стандартных кубов"), QString::number(d->NChNum));
    dev.SetValues(QStringLiteral("Номер канала давления"), QString::number(d->PChNum));
    dev.SetValues(QStringLiteral("Номер канала температуры"), QString::number(d->TChNum));
    dev.SetValues(QStringLiteral("Акт. ед. изм. давления"), d->UnitP);
    dev.SetValues(QStringLiteral("Акт. ед. изм. температуры"), d->UnitT);
    dev.SetValues(QStringLiteral("Акт. ед. изм. раб. кубов"), d->UnitV);
    dev.SetValues(QStringLiteral("Акт. ед. изм. станд. кубов"), d->UnitN);
    dev.SetValues(QStringLiteral("Ниж. гр-ца час. потребл. (прогр.) [м3/ч]"), text(d->FlowLowBoundPr));
    common::TValueListEditor &counter = *vleCounterInfo;
    counter.SetValues(QStringLiteral("Тип (марка)"), d->MeterType);
    counter.SetValues(QStringLiteral("Заводской номер"), d->MeterNum);
    counter.SetValues(QStringLiteral("Межповерочный интервал [лет]"), text(d->MeterCI));
    counter.SetValues(QStringLiteral("Дата поверки"), dateOrEmpty(d->MeterAttest));

    // The card above needs no database, being filled from the device object. The latest values are
    // queried, so without a connection their rows are left untouched.
    if (ModBusFamilyAvailable()) {
        const QVariantMap latest = mbDM.LatestParams(d->DevNum, d->DevType);
        for (const TModBusParamRow &r : ModBusParamRows()) {
            // A column absent from the result gives an invalid variant, which every branch below
            // turns into an empty string.
            const QVariant v = latest.value(QLatin1String(r.column));
            QString shown;
            // The battery value is printed as a whole number and the status as trimmed text; the
            // other columns share one floating-point format. The null check matters because
            // toInt() would turn a missing value into 0, which would look like a reading.
            if (QLatin1String(r.column) == QLatin1String("RAMBATPOWER"))
                shown = v.isNull() ? QString() : QString::number(v.toInt());
            else if (QLatin1String(r.column) == QLatin1String("SYSSTATUS"))
                shown = text(v).trimmed();
            else
                shown = v.isNull() || !v.isValid() ? QString() : common::FormatFloat(kModBusValueFormat, v.toDouble());
            vleModBusEKParams->SetValues(QString::fromUtf8(r.label), shown);
        }
        const QVariant day = latest.value(QStringLiteral("DAYBEGIN"));
        vleModBusEKParams->SetValues(kModBusDayBeginRow,
                                     day.isNull() || !day.isValid() ? QString()
                                                                    : day.toTime().toString(QStringLiteral("HH:mm")));
    }

    common::TValueListEditor &complex = *vleComplexInfo;
    complex.SetValues(QStringLiteral("Номер участка"), text(d->AreaNum));
    complex.SetValues(QStringLiteral("Номер договора"), d->ContractNum);
    complex.SetValues(QStringLiteral("Тип (марка)"), d->ComplType);
    complex.SetValues(QStringLiteral("Заводской номер"), d->ComplNum);
    complex.SetValues(QStringLiteral("Межповерочный интервал [лет]"), text(d->ComplCI));
    complex.SetValues(QStringLiteral("Дата поверки"), dateOrEmpty(d->ComplAttest));
    complex.SetValues(QStringLiteral("Телеметрия"), d->Telemetry);
    // Without the blocker the page change would start the delayed refresh, which would call this
    // method again and query the latest values a second time.
    const QSignalBlocker block(pgcUchet);
    pgcUchet->setCurrentWidget(tsModBusDevice);
}

void TFrmModBus::vleModBusEKParamsClick(int row)
{
    common::TGasDevice *d = SelectedModBusDevice();
    if (!d || !ModBusFamilyAvailable())
        return;
    IgnoringErrors([&] { mbDM.OpenParamHistory(d->DevNum); });
    common::ClientDataset &h = mbDM.qEKPrmHistory;
    const QList<TModBusParamRow> &rows = ModBusParamRows();
    // If ModBusParamRows() had 10 entries, rows 0 to 9 would give their column names, while row
    // 10, the day start, would give an empty string. That matches no field, so only DATETIME
    // remains visible.
    const QString shown = row >= 0 && row < rows.size() ? QLatin1String(rows[row].column) : QString();
    for (int f = 0; f < h.FieldCount(); ++f) {
        const QString name = h.Field(f).FieldName;
        h.FieldByName(name).Visible = name == QLatin1String("DATETIME") || name == shown;
    }
    BindGrid(dbgEKCorrectorParamHistory, &h);
    // The grid does not take visibility from the field flags here, so it is copied column by
    // column. This follows the binding, because the column numbers refer to the fields of the
    // dataset just bound.
    for (int c = 0; c < h.FieldCount(); ++c)
        dbgEKCorrectorParamHistory->setColumnHidden(c, !h.fieldVisible(c));
    dbgEKCorrectorParamHistory->setEnabled(true);
    pgcEKParams->setCurrentWidget(tsParamEKHistory);
}

// ---- Connection.

bool TFrmModBus::ModBusFamilyAvailable() const { return mbDM.IBDatabase1.connected(); }

bool TFrmModBus::ConnectToModBusDatabase()
{
    return familyConnection(
        Session.ArchiveViews.ConnectModBusFromSettings(),
        QStringLiteral("Не удается подключиться к БД Modbus. Возможно неверно указан путь к БД Modbus."));
}

void TFrmModBus::ReconnectModBusDatabase()
{
    bool connected = false;
    IgnoringErrors([&] { connected = ConnectToModBusDatabase(); });
    // The grid is bound again only after a successful connection. Errors of both steps are
    // swallowed, so the cursor reset below is reached either way.
    if (connected && MainForm())
        IgnoringErrors([&] { BindGrid(dgModBusIntArc, &mbDM.mtModBusEKIntArc); });
    common::SetDefaultCursor();
}

// ---- Archive page.

void TFrmModBus::ModBus_ApplyArchivesPeriod()
{
    // While a calendar is open the method returns with the flag still set, so the request is kept
    // and a later call can carry it out.
    if (!ArchivesDatePeriodChanging || PeriodCalendarOpen())
        return;
    // The request is used up before the read, so another click on the same archive tab does not
    // load the same data again.
    ArchivesDatePeriodChanging = false;
    // Comes before the refresh, which takes the dates from the pickers itself and so sees any
    // correction made by the check.
    CheckArchivesPeriod(FocusedPicker());
    IgnoringErrors([&] { ModBus_RefreshArchives(); });
}

void TFrmModBus::ModBus_RefreshArchives()
{
    TQuorvel_DataAnForm *form = MainForm();
    if (!form)
        return;
    form->action(QStringLiteral("actViewArchives"))->setChecked(true);
    common::TGasDevice *device = SelectedModBusDevice();
    if (!device)
        return;
    // The period and node are taken once, so the values remembered by finish are those the read
    // was started with.
    const QDateTime b = dtpModBusArcsB->dateTime(), e = dtpModBusArcsE->dateTime();
    TreeItem *sel = form->tree().selected();
    TProgressFormReportProgress progress(form);
    // Runs on both the normal and the failing path: it closes the progress display, remembers the
    // database, node and period of this read, and enables the left panel again.
    auto finish = [&] {
        progress.Finish();
        ArchivesLastDB = &mbDM.IBDatabase1;
        ArchivesLastNodeText = sel ? sel->text() : QString();
        ArchivesLastStart = b;
        ArchivesLastStop = e;
        form->LeftPanel->setEnabled(true);
    };
    try {
        FillDevList(Session.IBDatabase1, *device, false, StoredUnits());
        if (!form->pabUchetMenu->isVisible())
            progress.Start(8, QStringLiteral("Чтение данных..."));
        if (pgcUchet->currentWidget() != tsModBusArcs) {
            if (dgModBusIntArc->model() != &mbDM.mtModBusEKIntArc)
                BindGrid(dgModBusIntArc, &mbDM.mtModBusEKIntArc);
            common::SetTabsVisibility(true, {tsModBusArcs});
            // The switch is made silently and the delayed refresh is then started by hand; its
            // handler is what records the page in ActiveTabModBus for the context menu.
            const QSignalBlocker block(pgcUchet);
            pgcUchet->setCurrentWidget(tsModBusArcs);
            pgcUchetChange();
        }
        if (pgcModBusArcs->currentWidget() == tsModBusIntArc) {
            // Binding is skipped when the grid already shows this dataset, so the view is not set
            // up anew on each reload.
            if (dgModBusIntArc->model() != &mbDM.mtModBusEKIntArc)
                BindGrid(dgModBusIntArc, &mbDM.mtModBusEKIntArc);
            const QString caption = QStringLiteral("Чтение интервального архива...");
            if (progress.form() && progress.form()->TextLabel)
                progress.form()->TextLabel->setText(caption);
            RefreshGrid(dgModBusIntArc, caption, b, e);
            progress.Step();
            ArchivePagesLoaded()[0] = true;
        }
    } catch (...) {
        // The exception is passed on after the cleanup; callers such as actViewArchivesExecute
        // decide to ignore it.
        finish();
        throw;
    }
    finish();
}

void TFrmModBus::RefreshGrid(QTableView *grid, const QString &caption, const QDateTime &begin, const QDateTime &end)
{
    log(QStringLiteral("RefreshGrid; ") + caption);
    // A grid whose parent page is hidden, or is not a page of pgcModBusArcs, is not read: indexOf
    // gives -1 for an unknown page and isTabVisible(-1) is false.
    if (!pgcModBusArcs->isTabVisible(pgcModBusArcs->indexOf(grid->parentWidget())))
        return;
    common::TGasDevice *device = SelectedModBusDevice();
    if (!device)
        return;
    try {
        // The rows always go into mtModBusEKIntArc, whichever grid is passed; the grid argument
        // only selects the view to check, mark and report.
        mbDM.OpenIntArc(device->DevNum, device->DevType, begin, end);
        mbDM.mtModBusEKIntArc.Tag = 0;
        ApplyGridSortMarking(grid);
    } catch (const std::exception &ex) {
        // A standard exception ends here as a message that starts with the caption, so the caller
        // carries on and the selection is still cleared and gridRefreshed still emitted after a
        // failed read.
        common::ShowMessagePos(caption + QStringLiteral(": ") + QString::fromUtf8(ex.what()));
    }
    grid->clearSelection();
    emit gridRefreshed(grid);
}

}  // namespace quorvel::analysis::gui
