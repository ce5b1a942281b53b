// The main window's side of the pages: the Modbus page's creation with what the window lends it, its connect
// button as the communication layer presses it, what an options save reaches in the window, and the device
// card's commands.
#include "reader/gui/FormReadOut.h"

#include <QComboBox>
#include <QPushButton>
#include <QTableWidget>

#include "common/GasTree.h"
#include "common/gui/GasTreeWidget.h"
#include "common/gui/MessageDlgCenter.h"
#include "common/gui/PanelSliding.h"
#include "platform/AppFolder.h"
#include "reader/ReaderState.h"
#include "reader/gui/DeviceCard.h"
#include "reader/gui/DeviceCardCommands.h"
#include "reader/gui/FrameEditingDevicesOptions.h"
#include "reader/gui/FrameModbusReadout.h"
#include "readout/ReaderSettings.h"
#include "readout/ReadoutContext.h"

namespace quorvel::reader {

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
  page->quickReadPanelExpanded = [this] { return !CurrentDeviceCard.isNull(); };
  page->setResultsTitle = [this](const QString &title) {
    if (auto *view = qobject_cast<TFrameViewAllTypesArchives *>(frames.FrameViewAllTypesArchives.data()))
      view->btn1->setText(title);
  };
  page->showResults = [this](const QString &title, const QStringList &headers) {
    auto *view = qobject_cast<TFrameViewAllTypesArchives *>(frames.FrameViewAllTypesArchives.data());
    if (!view)
      return;
    if (!title.isEmpty())
      view->btn1->setText(title);
    QTableWidget *grid = view->sgViewAllTypesArchives;
    grid->setColumnCount(std::max<int>(grid->columnCount(), int(headers.size())));
    for (int c = 0; c < headers.size(); ++c)
      grid->setHorizontalHeaderItem(c, new QTableWidgetItem(headers.at(c)));
    view->show();
    view->raise();
  };
  return page;
}

void TFormReadOut::btnConnectModbusClick()
{
  if (auto *page = qobject_cast<TFrameModbusReadout *>(frames.ModbusReadout.data()))
    page->btnConnectModbusClick();
}

void TFormReadOut::WireOptionsSave(TFrameEditingDevicesOptionsLis200 &options)
{
  readout::ReadoutContext *ctx = m_services.ctx;
  if (!ctx)
    return;
  options.rereadSettings = [this, ctx] { readout::ReadIni(*ctx, st.gst_Path + QStringLiteral("Quorvel.ini")); };
  options.setJobLogFile = [ctx](const QString &name) { ctx->gst_LogFile = name; };
  // The LIS-200 page's archive boxes by name: enabled exactly for the archives chosen.
  options.archivesSaved = [this](const comm::TSettings &s) {
    static const std::pair<const char *, int> boxes[] = {
        {"chkArc1", 1},   {"chkArc2", 2},   {"chkArc3", 3},   {"chkArc4", 4},   {"chkArc5", 5},
        {"chkArc6", 7},   {"chkParam25", 16}, {"chkArc21", 21}, {"chkArc22", 22}, {"chkArc23", 23},
        {"chkArc27", 27}, {"chkParam36", 36}};
    const QString page = QStringLiteral("Lis200Readout");
    for (const auto &[box, index] : boxes)
      FrameControls::setEnabled(page, QLatin1String(box), s.mar_ReadArc[size_t(index)]);
    FrameControls::setEnabled(page, QStringLiteral("chkArc24"), false);
    FrameControls::setEnabled(page, QStringLiteral("chkArc25"), false);
  };
}

void TFormReadOut::AttachCardCommands(TFrameLis200ViewDeviceDetails &card)
{
  readout::ReadoutContext *ctx = m_services.ctx;
  if (!ctx)
    return;
  auto *actions = new TDeviceCardActions(card, *ctx, st, *this);
  actions->database = m_services.dm ? &m_services.dm->IBDatabase1 : nullptr;
  actions->modbusPage = qobject_cast<TFrameModbusReadout *>(frames.ModbusReadout.data());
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
  actions->foldStatusBar = [this] {
    if (st.bStatusBarUP)
      pnl16Click();
  };
  actions->showPage = [this](const QString &name) {
    for (TReaderFrame *frame : frames.inOrder())
      if (frame && frame->objectName() == name) {
        frame->show();
        frame->raise();
      }
  };
  actions->selectNode = [this](const QString &text) {
    common::TreeView &tree = pnlwthtrvw1->tvUchet()->tree();
    common::TreeItem *node = TFrameLis200ViewDeviceDetails::TreeItemSearch(&tree, text);
    if (node)
      tree.setSelected(node);
    return node != nullptr;
  };
  actions->askFlow = [] { return MessageDlgCenter1(); };
  actions->showInfo = [](const QString &text) {
    common::MessageDlgCenter(text, common::MsgDlgType::Information, QMessageBox::Ok);
  };
  actions->startAnalysis = [this] { pnlsldngvmdfrmsAnalizDanClick(); };
  actions->deleteSelectedNode = [this] { actNodeDeleteExecute(); };
  actions->setProtocolChoices = [this](const QStringList &choices) {
    if (auto *options = qobject_cast<TFrameEditingDevicesOptionsLis200 *>(frames.FrameEditingDevicesOptionsLis200.data())) {
      const QSignalBlocker quiet(options->cbbSetNewProtocol);
      options->cbbSetNewProtocol->clear();
      options->cbbSetNewProtocol->addItems(choices);
      options->cbbSetNewProtocol->setCurrentIndex(0);
    }
  };
}

}  // namespace quorvel::reader
