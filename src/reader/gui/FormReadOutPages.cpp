// The main window's side of the pages: the Modbus page's creation with what the window lends it, its connect
// button as the communication layer presses it, what an options save reaches in the window, and the device
// card's commands.
#include "reader/gui/FormReadOut.h"

#include <QComboBox>
#include <QDateTimeEdit>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>

#include "analysis/AnalysisSettings.h"
#include "analysis/AnalysisTree.h"
#include "analysis/gui/Lis200Report.h"
#include "analysis/gui/Lis200ReportFrame.h"
#include "analysis/ModBusReport.h"
#include "analysis/gui/MMSReportFrame.h"
#include "analysis/gui/ModBusReportFrame.h"
#include "common/GasTree.h"
#include "common/GasTreeHelpers.h"
#include "common/gui/GasTreeWidget.h"
#include "common/gui/MessageDlgCenter.h"
#include "common/gui/PanelSliding.h"
#include "common/gui/RadioGroup.h"
#include "platform/AppFolder.h"
#include "reader/QuorvelTree.h"
#include "reader/ReaderState.h"
#include "reader/ReadOutOptionsView.h"
#include "reader/QuickReadDevice.h"
#include "reports/gui/GuiReportOutput.h"
#include "reader/gui/DeviceCard.h"
#include "reader/gui/DeviceCardCommands.h"
#include "reader/gui/FrameEditingDevicesOptions.h"
#include "reader/gui/FrameLis200Readout.h"
#include "reader/gui/FrameModbusReadout.h"
#include "reader/gui/FrameMMSReadout.h"
#include "reader/gui/ModemSettingsTab.h"
#include "reader/gui/ParameterSetFrames.h"
#include "reader/gui/QuickReadPanels.h"
#include "readout/ReaderSettings.h"
#include "readout/ReadoutContext.h"

namespace quorvel::reader {

// Connects the reader's pages, report panels and device cards to the main window by filling their
// members with pointers and closures, so that they act on the window without knowing it.
// CreateReportFrame keeps the panels it builds in members, and the report commands later fill
// those panels with dates and titles. Frames that share a sliding host panel are swapped by
// PlaceInHostPanel, which shows one and parks the others; ShowCardPage adds the opening and the
// step record. The Modbus report builder and the report panels share one output and one progress
// object, both made on the first call of reportOutput.
TReaderFrame *TFormReadOut::CreateModbusReadout(QWidget *owner)
{
  auto *page = new TFrameModbusReadout(*m_services.ctx, owner);
  page->database = m_services.dm ? &m_services.dm->IBDatabase1 : nullptr;
  page->state = &st;
  page->connectionRows = qobject_cast<TFrameEditingDevicesOptionsLis200 *>(frames.FrameEditingDevicesOptionsLis200.data());
  page->btnConnectClick = [this] { btnConnectClick(); };
  page->btnDisconnectClick = [this] { btnDisconnectClick(); };
  page->mainPanelsEnabled = [this](bool on) {
    for (const char *name : {"pnlDatabaseUpdate", "pnlDeviceFilter", "pnlFilterSets"})
      if (QWidget *entry = panel(QLatin1String(name)))
        entry->setEnabled(on);
  };
  page->collapseStatusBar = [this] {
    if (st.bStatusBarUP)
      pnl16Click();
  };
  page->closeOpenMenus = [this] { btn1MouseDown(Qt::LeftButton); };
  page->openSetEditor = [this](const QString &key, const QString &deviceButton) {
    // An empty button name is turned into nullopt, so the editor can tell "no device button" from
    // a named one.
    if (TFrameEditingDevicesOptionsMMS *sets = setPage())
      sets->ShowParameterSetPage(key, deviceButton.isEmpty() ? std::nullopt : std::optional<QString>(deviceButton));
  };
  // The registration happens once, at creation, and is left out if the set page does not exist
  // yet; the closure above looks the set page up anew each time.
  if (TFrameEditingDevicesOptionsMMS *sets = setPage())
    sets->RegisterSetListPage(page);
  page->quickReadPanelExpanded = [this] { return !CurrentDeviceCard.isNull(); };
  page->setResultsTitle = [this](const QString &title) { SetResultsTitle(title); };
  page->showResults = [this](const QString &title, const QStringList &headers) {
    auto *view = qobject_cast<TFrameViewAllTypesArchives *>(frames.FrameViewAllTypesArchives.data());
    if (!view)
      return;
    if (!title.isEmpty())
      view->btn1->setText(title);
    QTableWidget *grid = view->sgViewAllTypesArchives;
    // Taking the larger count keeps columns that are already there: 12 headers on a 20-column grid
    // leave 20 columns, with the last eight titles unchanged.
    grid->setColumnCount(std::max<int>(grid->columnCount(), int(headers.size())));
    for (int c = 0; c < headers.size(); ++c)
      grid->setHorizontalHeaderItem(c, new QTableWidgetItem(headers.at(c)));
    view->show();
    view->raise();
  };
  page->bindReportPanel(m_modbusReportPanel);
  if (m_services.mbDM) {
    m_modbusReportBuilder = std::make_unique<analysis::TModBusReportEaselBuilder>(*m_services.mbDM);
    // reportOutput() has to run before the next line, because it is also what creates
    // m_reportProgress; in the other order the builder could be given a null progress.
    m_modbusReportBuilder->Output = reportOutput();
    m_modbusReportBuilder->Progress = m_reportProgress.get();
    m_modbusReportBuilder->ProgramFolder = platform::appFolder();
    m_modbusReportBuilder->Now = [this] { return m_services.ctx->now(); };
    // The window keeps ownership of the builder and the page gets a bare pointer, so the builder
    // must not be replaced while the page still uses it.
    page->modbusReportBuilder = m_modbusReportBuilder.get();
  }
  // The device is read from the tree at the moment of the call; nullopt tells the page that no
  // device is selected.
  page->reportDevice = [this]() -> std::optional<TReportDevice> {
    const common::TGasDevice *dev = SelectedDevice(pnlwthtrvw1->tvUchet()->tree());
    if (!dev)
      return std::nullopt;
    TReportDevice d;
    d.number = dev->DevNum;
    d.flow = dev->FlowNum;
    d.type = dev->DevType;
    d.dayBoundPr = dev->DayBoundPr.toDateTime().time();
    d.dayBound = dev->DayBound.time();
    return d;
  };
  page->reloadDeviceOptions = [this] {
    if (m_services.ctx && m_services.dm)
      LoadOptionAfterOpen(*m_services.ctx, *this, m_services.dm->IBDatabase1);
  };
  return page;
}

// Creates the output and its progress together on the first call and returns the same output
// afterwards. Code that needs m_reportProgress must therefore call this first.
reports::ReportOutput *TFormReadOut::reportOutput()
{
  if (!m_reportOutput) {
    // An output lent through the services stays the property of its lender: the empty deleter
    // keeps the shared pointer from destroying it.
    if (m_services.reportOutput)
      m_reportOutput = std::shared_ptr<reports::ReportOutput>(m_services.reportOutput, [](reports::ReportOutput *) {});
    else
      m_reportOutput = std::make_shared<reports::GuiReportOutput>(this);
    m_reportProgress = std::make_shared<analysis::gui::TProgressFormReportProgress>(this);
  }
  return m_reportOutput.get();
}

// Builds the empty frame first and then the report panel inside it, chosen by the global name. Any
// name other than the LIS-200 and Modbus ones yields the MMS panel, so callers must pass one of
// the three known names.
TReaderFrame *TFormReadOut::CreateReportFrame(const QString &global, QWidget *owner)
{
  auto *frame = new TReaderFrame(QStringLiteral("T") + global, global, owner);
  QFrame *panel = nullptr;
  // Fetched before the progress pointer below, which is filled in by this call.
  reports::ReportOutput *output = reportOutput();
  analysis::TReportProgress *progress = m_reportProgress.get();
  common::FirebirdDatabase *db = m_services.dm ? &m_services.dm->IBDatabase1 : nullptr;
  // The device of the reader's tree and its gas-day start.
  const auto selected = [this] { return SelectedDevice(pnlwthtrvw1->tvUchet()->tree()); };
  // Without a database, or when the lookup throws, the gas day is taken to start at midnight, so a
  // report panel can open all the same.
  const auto gasDayStart = [selected, db] {
    try {
      return db ? analysis::DeviceGasDayStart(*db, selected()) : QTime(0, 0);
    } catch (const std::exception &) {
      return QTime(0, 0);
    }
  };
  if (global == QLatin1String("frLis200Report")) {
    analysis::gui::TLis200ReportHost host;
    host.database = [db] { return db; };
    host.selectedDevice = selected;
    host.gasDayStart = gasDayStart;
    host.units = [] { return analysis::StoredUnits(); };
    host.output = [output] { return output; };
    host.progress = [progress] { return progress; };
    auto *lis200 = new analysis::gui::TframeLis200Report(std::move(host), frame);
    m_lis200ReportPanel = lis200;
    panel = lis200;
  } else {
    // Fills the part of the host that the Modbus and MMS panels have in common. The helper itself
    // refers to local variables, but the closures it stores copy the pointers, so they stay usable
    // after this method has returned.
    const auto lend = [&](analysis::gui::TFamilyReportHost &host) {
      host.selectedDevice = selected;
      host.gasDayStart = gasDayStart;
      host.output = [output] { return output; };
      host.progress = [progress] { return progress; };
      host.showError = [](const QString &, const QString &text) {
        common::MessageDlgCenter(text, common::MsgDlgType::Error, QMessageBox::Ok);
      };
      host.now = [this] { return m_services.ctx ? m_services.ctx->now() : QDateTime::currentDateTime(); };
    };
    analysis::gui::TFamilyReportPanel *family = nullptr;
    if (global == QLatin1String("frModBusReport")) {
      analysis::gui::TModBusReportHost host;
      lend(host);
      host.database = [dm = m_services.mbDM] { return dm; };
      host.programFolder = platform::appFolder();
      // The panel is stored under its own type for the report commands and under the common base
      // for the shared steps below.
      family = m_modbusReportPanel = new analysis::gui::TfrModBusReport(std::move(host), frame);
    } else {
      analysis::gui::TMMSReportHost host;
      lend(host);
      host.database = [dm = m_services.mmsDM] { return dm; };
      family = m_mmsReportPanel = new analysis::gui::TfrMMSReport(std::move(host), frame);
    }
    family->btn2->show();
    panel = family;
  }
  panel->setObjectName(global + QStringLiteral("Panel"));
  panel->setGeometry(frame->rect());
  return frame;
}

// Places the report frame that fits the current protocol in the host panel, opens the panel, and
// then resets the report inside it. The first protocol found in st.ProtocolDev wins, in the order
// Lis200, MMS, Modbus.
void TFormReadOut::pnlsldngvmd14Click()
{
  for (const auto &[protocol, frame] : {std::pair{"Lis200", "frLis200Report"}, std::pair{"MMS", "frMMSReport"},
                                        std::pair{"Modbus", "frModBusReport"}})
    if (st.ProtocolDev.contains(QLatin1String(protocol))) {
      PlaceInHostPanel(QLatin1String(frame));
      break;
    }
  openFromEntry(2, QStringLiteral("pnlsldngvmdfrmsNodeReport"));
  // The panel starts on its first report kind with the device's whole data range.
  if (st.ProtocolDev.contains(QLatin1String("Lis200")) && m_lis200ReportPanel) {
    analysis::gui::TframeLis200Report &p = *m_lis200ReportPanel;
    // The list has to be filled before a row can be selected; if it is still empty after the
    // refresh, the selection is skipped.
    if (p.lvReportType->count() == 0)
      p.RefreshListView();
    if (p.lvReportType->count() > 0)
      p.lvReportType->setCurrentRow(0);
    p.btnRestoreMinMaxDatesClick();
    p.lvReportTypeClick();
    p.RefreshListView();
  }
  if (st.ProtocolDev.contains(QLatin1String("MMS")) && m_mmsReportPanel) {
    analysis::gui::TfrMMSReport &p = *m_mmsReportPanel;
    p.lvReportType->setCurrentRow(0);
    p.FrameShow();
  }
}

// Prepares an already created report panel for a card's command: a period of one month up to now,
// the title, and what the panel needs to return to the Modbus page. If the named panel has not
// been created, nothing happens.
void TFormReadOut::PrepareReportPanel(const QString &frame, const QString &title, int flow)
{
  const QDateTime now = m_services.ctx ? m_services.ctx->now() : QDateTime::currentDateTime();
  const QDateTime none = analysis::gui::TframeLis200Report::NoSavedPeriod();
  auto *modbus = qobject_cast<TFrameModbusReadout *>(frames.ModbusReadout.data());
  const auto dates = [&](QDateTimeEdit *start, QDateTimeEdit *stop) {
    stop->setDateTime(now);
    // addMonths falls back to the last day of a shorter month: from 31 March 10:00 the start
    // becomes 28 February 10:00, or 29 February in a leap year.
    start->setDateTime(now.addMonths(-1));
  };
  if (frame == QLatin1String("frLis200Report") && m_lis200ReportPanel) {
    analysis::gui::TframeLis200Report &p = *m_lis200ReportPanel;
    dates(p.dtpReportStart, p.dtpReportStop);
    p.TempMinReportDate = p.TempMaxReportDate = none;
    p.lbl3->setText(title);
    // The flow number travels with the label as a dynamic property.
    p.lbl3->setProperty("tag", flow);
    // Each prepared report comes through here again; UniqueConnection keeps the click from being
    // connected twice, which would run the cancel handler once per preparation.
    if (modbus)
      connect(p.btn2, &QPushButton::clicked, modbus, &TFrameModbusReadout::CancelBtnClick, Qt::UniqueConnection);
  } else if (frame == QLatin1String("frModBusReport") && m_modbusReportPanel) {
    analysis::gui::TfrModBusReport &p = *m_modbusReportPanel;
    dates(p.dtpReportStart, p.dtpReportStop);
    p.ClearSavedPeriod();
    p.lblModbusReportType->setText(title);
    if (modbus)
      modbus->FrameShow();
  } else if (frame == QLatin1String("frMMSReport") && m_mmsReportPanel) {
    analysis::gui::TfrMMSReport &p = *m_mmsReportPanel;
    dates(p.dtpReportStart, p.dtpReportStop);
    p.lbl1->setText(title);
    if (modbus)
      connect(p.btn2, &QPushButton::clicked, modbus, &TFrameModbusReadout::CancelBtnClick, Qt::UniqueConnection);
  }
}

// Finds the host panel of a frame by the frame's object name. The table is built on each call, so
// it reflects the frames that exist now. On a match, sharing receives the whole group, which can
// contain nulls; without a match it is left untouched and the result is empty.
QString TFormReadOut::HostPanelOf(const QString &frameName, QList<TReaderFrame *> *sharing) const
{
  const struct {
    const char *host;
    QList<TReaderFrame *> frames;
  } hosts[] = {
      {"pnlsldngvmdfrmsOptions", {frames.FrameEditingDevicesOptionsLis200}},
      {"pnlsldngvmdfrmsReadout", {frames.Lis200Readout, frames.MMSReadout, frames.ModbusReadout}},
      {"pnlsldngvmdfrmsNodeReport", {frames.frLis200Report, frames.frMMSReport, frames.frModBusReport}}};
  for (const auto &h : hosts)
    for (TReaderFrame *f : h.frames)
      if (f && f->objectName() == frameName) {
        if (sharing)
          *sharing = h.frames;
        return QLatin1String(h.host);
      }
  return {};
}

// Makes the named frame the visible one of its group and returns the host panel, or null if no
// existing frame has that name. The others are hidden and moved out to pnlEditingDevicesOptions,
// so that the host holds just one frame of the group.
common::TPanelSlidingVmdForMouse *TFormReadOut::PlaceInHostPanel(const QString &frameName)
{
  QList<TReaderFrame *> sharing;
  const QString host = HostPanelOf(frameName, &sharing);
  if (host.isEmpty())
    return nullptr;
  common::TPanelSlidingVmdForMouse *p = panel(host);
  for (TReaderFrame *f : std::as_const(sharing)) {
    if (!f)
      continue;
    if (f->objectName() != frameName) {
      f->hide();
      f->setParent(pnlEditingDevicesOptions);
      continue;
    }
    // Qt hides a widget when its parent is set, so show() must come after this step.
    if (f->parentWidget() != p)
      f->setParent(p);
    f->setGeometry(0, 0, p->PanelSlidingVmd_Width(), p->PanelSlidingVmd_Height());
    f->show();
    f->raise();
  }
  return p;
}

// If the host panel is already the open form, swapping the frame inside it is enough: no panel is
// opened and no step is recorded.
void TFormReadOut::ShowCardPage(const QString &frameName)
{
  common::TPanelSlidingVmdForMouse *p = PlaceInHostPanel(frameName);
  if (!p || p == openForm)
    return;
  st.FlagReversForwardButton = false;
  HideOrShowMainPanelVmdForMouse(p);
  RecordPanelStep(p, true);
}

void TFormReadOut::btnConnectModbusClick()
{
  if (auto *page = qobject_cast<TFrameModbusReadout *>(frames.ModbusReadout.data()))
    page->btnConnectModbusClick();
}

// Gives the options page the three hooks it runs around a save. Without a read-out context none of
// them is set, so the page has to cope with empty hooks.
void TFormReadOut::WireOptionsSave(TFrameEditingDevicesOptionsLis200 &options)
{
  readout::ReadoutContext *ctx = m_services.ctx;
  if (!ctx)
    return;
  options.rereadSettings = [this, ctx] { readout::ReadIni(*ctx, st.gst_Path + QStringLiteral("Quorvel.ini")); };
  options.setJobLogFile = [ctx](const QString &name) { ctx->gst_LogFile = name; };
  // The LIS-200 page's archive boxes by name: enabled exactly for the archives chosen.
  options.archivesSaved = [this](const comm::TSettings &s) {
    // Pairs a box with its entry in mar_ReadArc; name and index can differ, as with chkArc6, which
    // is enabled by entry 7, and chkParam36, which is enabled by entry 36.
    static const std::pair<const char *, int> boxes[] = {
        {"chkArc1", 1},   {"chkArc2", 2},   {"chkArc3", 3},   {"chkArc4", 4},   {"chkArc5", 5},
        {"chkArc6", 7},   {"chkParam25", 16}, {"chkArc21", 21}, {"chkArc22", 22}, {"chkArc23", 23},
        {"chkArc27", 27}, {"chkParam36", 36}};
    const QString page = QStringLiteral("Lis200Readout");
    for (const auto &[box, index] : boxes)
      FrameControls::setEnabled(page, QLatin1String(box), s.mar_ReadArc[size_t(index)]);
    // Off after each save, independent of the archives chosen.
    FrameControls::setEnabled(page, QStringLiteral("chkArc24"), false);
    FrameControls::setEnabled(page, QStringLiteral("chkArc25"), false);
  };
}

// Gives one device card its command object and connects that object to the window. It runs per
// card, while the two menu hooks are set once and shared by the cards. Pages looked up directly
// here are fixed at this moment, so they should exist before a card is attached; those looked up
// inside a closure may appear later.
void TFormReadOut::AttachCardCommands(TFrameLis200ViewDeviceDetails &card)
{
  readout::ReadoutContext *ctx = m_services.ctx;
  if (!ctx)
    return;
  auto *actions = new TDeviceCardActions(card, *ctx, st, *this);
  // The menu's report and properties entries act through the card of the expanded panel (or the last one).
  const auto currentActions = [this]() -> TDeviceCardActions * {
    QWidget *current = CurrentDeviceCard ? CurrentDeviceCard.data() : editing->Lis200ViewDeviceDetails.data();
    // The search goes one level deep, so the command object has to be a direct child of the card.
    return current ? current->findChild<TDeviceCardActions *>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
  };
  // Set for the first card and then kept: the hook finds the current card when it runs, so it also
  // serves cards attached later.
  if (!deviceCardReport)
    deviceCardReport = [currentActions] {
      if (TDeviceCardActions *a = currentActions())
        a->btn6Click();
    };
  if (!deviceCardChangeOptions)
    deviceCardChangeOptions = [currentActions] {
      if (TDeviceCardActions *a = currentActions())
        a->btnChangeDeviceOptionsClick();
    };
  actions->database = m_services.dm ? &m_services.dm->IBDatabase1 : nullptr;
  actions->modbusPage = qobject_cast<TFrameModbusReadout *>(frames.ModbusReadout.data());
  actions->mmsPage = mmsPage();
  // Without a LIS-200 page the quick read falls back to the window's own connect command.
  actions->lis200QuickReadout = [this] {
    if (TFrameLis200Readout *page = Lis200Readout())
      page->StartQuickReadout();
    else
      btnConnectClick();
  };
  actions->lis200ArchivePage = [this] {
    if (TFrameLis200Readout *page = Lis200Readout())
      page->btn1Click();
  };
  actions->quorvelIni = platform::appFolder() + QStringLiteral("Quorvel.ini");
  actions->btnConnectClick = [this] { btnConnectClick(); };
  actions->btnDisconnectClick = [this] { btnDisconnectClick(); };
  actions->filterPanelsEnabled = [this](bool on) {
    for (const char *name : {"pnlDeviceFilter", "pnlFilterSets"})
      if (QWidget *entry = panel(QLatin1String(name)))
        entry->setEnabled(on);
  };
  actions->databaseUpdateEnabled = [this](bool on) {
    if (QWidget *entry = panel(QStringLiteral("pnlDatabaseUpdate")))
      entry->setEnabled(on);
  };
  // The click is sent just while the bar is up, so a bar already folded is left alone.
  actions->foldStatusBar = [this] {
    if (st.bStatusBarUP)
      pnl16Click();
  };
  actions->showPage = [this](const QString &name) { ShowCardPage(name); };
  actions->selectNode = [this](const QString &text) {
    common::TreeView &tree = pnlwthtrvw1->tvUchet()->tree();
    common::TreeItem *node = TFrameLis200ViewDeviceDetails::TreeItemSearch(&tree, text);
    if (node)
      tree.setSelected(node);
    // False tells the caller that no node matched; the selection in the tree is then unchanged.
    return node != nullptr;
  };
  actions->askFlow = [] { return MessageDlgCenter1(); };
  actions->showInfo = [](const QString &text) {
    common::MessageDlgCenter(text, common::MsgDlgType::Information, QMessageBox::Ok);
  };
  actions->startAnalysis = [this] { pnlsldngvmdfrmsAnalizDanClick(); };
  actions->deviceNodeText = [this](qint64 number) {
    // The node kind is tested first, so GasDevice is asked for device nodes and not for the other
    // levels of the tree.
    const common::TreeItem *node = common::FindNodeByCondition(uchetTree(), [number](const common::TreeItem *t) {
      return common::IsDeviceNode(t) && common::GasDevice(t)->DevNum == number;
    });
    return node ? node->text() : QString();
  };
  actions->deleteSelectedNode = [this] { actNodeDeleteExecute(); };
  actions->prepareReport = [this](const QString &frame, const QString &title, int flow) {
    PrepareReportPanel(frame, title, flow);
  };
  actions->setProtocolChoices = [this](const QStringList &choices) {
    if (auto *options = qobject_cast<TFrameEditingDevicesOptionsLis200 *>(frames.FrameEditingDevicesOptionsLis200.data())) {
      // Clearing and refilling would otherwise emit index changes as if the user had picked a
      // protocol; the signals come back when the blocker leaves its scope.
      const QSignalBlocker quiet(options->cbbSetNewProtocol);
      options->cbbSetNewProtocol->clear();
      options->cbbSetNewProtocol->addItems(choices);
      options->cbbSetNewProtocol->setCurrentIndex(0);
    }
  };
  const auto optionsFrame = [this] {
    return qobject_cast<TFrameEditingDevicesOptionsLis200 *>(frames.FrameEditingDevicesOptionsLis200.data());
  };
  actions->optionsOpening = [optionsFrame] {
    if (TFrameEditingDevicesOptionsLis200 *options = optionsFrame())
      options->bLoadFirst = true;
  };
  actions->setRangeItemEnabled = [optionsFrame](int item, bool on) {
    if (TFrameEditingDevicesOptionsLis200 *options = optionsFrame())
      options->rg1->setItemEnabled(item, on);
  };
  actions->prepareModemPage = [optionsFrame](const QString &modemType) {
    TFrameEditingDevicesOptionsLis200 *options = optionsFrame();
    if (!options)
      return;
    // The modem options are created before the type is looked at, so an empty type still leaves a
    // prepared page.
    options->CreateOptionModem();
    if (modemType.isEmpty())
      return;
    QComboBox *modems = options->pnlModemAndPhone->cbb1;
    // findText gives -1 for an unknown type, which leaves the box with nothing selected.
    modems->setCurrentIndex(modems->findText(modemType));
    // Called directly, so the dependent fields are updated even when the index did not change.
    options->pnlModemAndPhone->cbb1Change();
  };
  // The first panel whose caption contains the number is taken and the search ends there; a panel
  // that is already open is not touched.
  actions->expandPanelOf = [this](qint64 number) {
    const QString text = QString::number(number);
    for (TCategoryPanel *p : Qsonic->panels())
      if (p->caption().contains(text)) {
        if (p->collapsed())
          p->setCollapsed(false);
        return;
      }
  };
  actions->openTree = [this] { openTreeIfFolded(); };
}

}  // namespace quorvel::reader
