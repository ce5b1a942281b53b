// The main window's side of the Modbus read-out page: its creation with what the window lends it, and the
// page's connect button as the communication layer presses it.
#include "reader/gui/FormReadOut.h"

#include <QPushButton>
#include <QTableWidget>

#include "common/gui/PanelSliding.h"
#include "reader/ReaderState.h"
#include "reader/gui/FrameEditingDevicesOptions.h"
#include "reader/gui/FrameModbusReadout.h"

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

}  // namespace quorvel::reader
