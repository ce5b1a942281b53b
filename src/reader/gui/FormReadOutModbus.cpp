// The main window's side of the read-out pages: the Modbus page's creation with what the window lends it, its
// connect button as the communication layer presses it, and what an options save reaches in the window.
#include "reader/gui/FormReadOut.h"

#include <QPushButton>
#include <QTableWidget>

#include "common/gui/PanelSliding.h"
#include "reader/ReaderState.h"
#include "reader/gui/FrameEditingDevicesOptions.h"
#include "reader/gui/FrameModbusReadout.h"
#include "readout/ReaderSettings.h"
#include "readout/ReadoutContext.h"

namespace quorvel::reader {

// Lends the Modbus page the window's data and actions as pointers and closures, passes the connect
// command on to that page, and hooks the window into an options save. The page is built on the
// read-out context, so m_services.ctx must be set before it is created; a missing database or
// options frame is passed on as null. The closures look up the results frame and the panels when
// they run, and skip one that is absent at that moment.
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
    // The grid can grow here but not shrink: with 20 columns and 12 headers it stays at 20, and
    // columns 12 to 19 keep their former titles; with 8 columns it grows to 12.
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
  // The path is put together when the closure runs, so a later change of st.gst_Path is followed.
  options.rereadSettings = [this, ctx] { readout::ReadIni(*ctx, st.gst_Path + QStringLiteral("Quorvel.ini")); };
  options.setJobLogFile = [ctx](const QString &name) { ctx->gst_LogFile = name; };
  // The LIS-200 page's archive boxes by name: enabled exactly for the archives chosen.
  options.archivesSaved = [this](const comm::TSettings &s) {
    // The number is the index into mar_ReadArc and need not match the box's name: chkArc6 follows
    // entry 7 and chkParam25 follows entry 16.
    static const std::pair<const char *, int> boxes[] = {
        {"chkArc1", 1},   {"chkArc2", 2},   {"chkArc3", 3},   {"chkArc4", 4},   {"chkArc5", 5},
        {"chkArc6", 7},   {"chkParam25", 16}, {"chkArc21", 21}, {"chkArc22", 22}, {"chkArc23", 23},
        {"chkArc27", 27}, {"chkParam36", 36}};
    const QString page = QStringLiteral("Lis200Readout");
    for (const auto &[box, index] : boxes)
      FrameControls::setEnabled(page, QLatin1String(box), s.mar_ReadArc[size_t(index)]);
    // These two boxes are switched off on each save, whatever mar_ReadArc holds.
    FrameControls::setEnabled(page, QStringLiteral("chkArc24"), false);
    FrameControls::setEnabled(page, QStringLiteral("chkArc25"), false);
  };
}

}  // namespace quorvel::reader
