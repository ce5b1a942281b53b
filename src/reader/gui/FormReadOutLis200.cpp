// The LIS-200 read-out page in the reader's main window.
#include "reader/gui/FormReadOut.h"

#include "common/gui/PanelSliding.h"
#include "common/gui/ValueListEditor.h"
#include "reader/Lis200QuickSave.h"
#include "reader/ReaderState.h"
#include "reader/gui/FrameEditingConnectionOptions.h"
#include "reader/gui/FrameEditingDevicesOptions.h"
#include "reader/gui/ReaderEditing.h"
#include "reader/gui/FrameLis200Readout.h"
#include "readout/ReadoutContext.h"

#include <QCheckBox>
#include <QLineEdit>

namespace quorvel::reader {

namespace {

// The connection rows of the device options page as the quick save reads them.
class OptionsConnectionRows : public TConnectionRowsSource {
public:
  explicit OptionsConnectionRows(TFormReadOut &w) : m_w(w) {}
  QString connectionRow(int row) const override
  {
    auto *o = options();
    return o && o->vledGasMeterConnect() ? o->vledGasMeterConnect()->ValueOfRow(row) : QString();
  }
  QString ipAddress() const override { return options() ? options()->edtIPadres->text() : QString(); }
  int ipPort() const override { return options() ? options()->edtPort->text().trimmed().toInt() : 0; }
  bool useWiFi() const override { return options() && options()->chkUseTCPIP->isChecked(); }
  void showStored(const QuickReadDeviceData &d) override
  {
    if (TFrameEditingConnectionOptions *c = m_w.editing ? m_w.editing->FrameEditingConnectionOptions.data() : nullptr) {
      c->vleConnectMMS->SetValueOfRow(1, d.IPDev);
      c->vleConnectMMS->SetValueOfRow(2, QString::number(d.PortDev));
      c->lstConnectInterface->SetValueOfRow(1, d.PhysInterDev);
      c->lstConnectInterface->SetValueOfRow(2, d.ProtocolDev);
    }
    if (auto *o = options()) {
      o->edtIPadres->setText(d.IPDev);
      o->edtPort->setText(QString::number(d.PortDev));
    }
  }

private:
  TFrameEditingDevicesOptionsLis200 *options() const
  {
    return qobject_cast<TFrameEditingDevicesOptionsLis200 *>(m_w.frames.FrameEditingDevicesOptionsLis200.data());
  }
  TFormReadOut &m_w;
};

}  // namespace

TFrameLis200Readout *TFormReadOut::CreateLis200Readout(QWidget *owner)
{
  if (!m_services.ctx)
    return nullptr;
  auto *page = new TFrameLis200Readout(*m_services.ctx, st, owner);
  page->database = m_services.dm ? &m_services.dm->IBDatabase1 : nullptr;
  page->controls = this;
  page->connectJob = [this] { return btnConnectClick(); };
  page->disconnectJob = [this] { btnDisconnectClick(); };
  page->link = [this] { return job().openLink(); };
  page->collapseStatusBar = [this] {
    if (st.bStatusBarUP)
      pnl16Click();
  };
  // Opens a main panel that is collapsed.
  auto open = [this](const QString &name) {
    common::TPanelSlidingVmdForMouse *p = panel(name);
    if (p && p->CollapseOrExpandPanel()) {
      p->raise();
      p->StyleGestureExpandOrCollapsePanel();
    }
  };
  page->showResultView = [this, open](const QString &caption, bool opened) {
    if (frames.FrameViewAllTypesArchives && !caption.isEmpty())
      setValue(QStringLiteral("FrameViewAllTypesArchives"), QStringLiteral("btn1"), QStringLiteral("text"), caption);
    if (opened)
      open(QStringLiteral("pnlsldngvmdfrmsViewResult"));
  };
  page->openSetEditor = [open] { open(QStringLiteral("pnlsldngvmdfrmsNewNaborParam")); };
  page->processFiles = [this](const QStringList &files) { ProcessingProcess(files); };
  auto *rows = new OptionsConnectionRows(*this);
  page->connectionRows = rows;
  connect(page, &QObject::destroyed, this, [rows] { delete rows; });
  return page;
}

TFrameLis200Readout *TFormReadOut::Lis200Readout() const
{
  return qobject_cast<TFrameLis200Readout *>(frames.Lis200Readout.data());
}

void TFormReadOut::btn1Click()
{
  if (auto *page = Lis200Readout())
    page->btn1Click();
}

void TFormReadOut::btnReadoutArcClick()
{
  if (auto *page = Lis200Readout())
    page->btnReadoutArcClick();
}

void TFormReadOut::btnLis200DeActivateSelectedVirtArchiveClick()
{
  if (auto *page = Lis200Readout())
    page->btnLis200DeActivateSelectedVirtArchiveClick();
}

void TFormReadOut::btnLis200ReadSingleListPrmClick()
{
  if (auto *page = Lis200Readout())
    page->btnLis200ReadSingleListPrmClick();
}

void TFormReadOut::repaintProgressPanels()
{
  if (auto *page = Lis200Readout())
    page->update();
}

}  // namespace quorvel::reader
