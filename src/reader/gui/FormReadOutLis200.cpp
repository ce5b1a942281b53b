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
#include "reader/gui/ParameterSetFrames.h"
#include "readout/ReadoutContext.h"

#include <QCheckBox>
#include <QLineEdit>

namespace quorvel::reader {

// Builds the page and connects it to the form through callbacks. These capture the form, so it
// must outlive their use. Without a readout context there is no page and the result is null.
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
    // pnl16Click toggles, so without the test a lowered bar would be raised.
    if (st.bStatusBarUP)
      pnl16Click();
  };
  // Opens a main panel that is collapsed.
  auto open = [this](const QString &name) {
    common::TPanelSlidingVmdForMouse *p = panel(name);
    // True means collapsed. The gesture call toggles as well, and would close a panel that is
    // already open.
    if (p && p->CollapseOrExpandPanel()) {
      p->raise();
      p->StyleGestureExpandOrCollapsePanel();
    }
  };
  // The local helper is captured by value because the callback outlives this method. The caption
  // is set even when the view stays closed, and an empty one keeps the button's text.
  page->showResultView = [this, open](const QString &caption, bool opened) {
    if (frames.FrameViewAllTypesArchives && !caption.isEmpty())
      setValue(QStringLiteral("FrameViewAllTypesArchives"), QStringLiteral("btn1"), QStringLiteral("text"), caption);
    if (opened)
      open(QStringLiteral("pnlsldngvmdfrmsViewResult"));
  };
  // The parameter-set page with the sets of the device's protocol.
  page->openSetEditor = [this] {
    if (TFrameEditingDevicesOptionsMMS *sets = setPage())
      sets->ShowParameterSetPage(st.ProtocolDev.trimmed(),
                                 st.nameQS.isEmpty() ? std::nullopt : std::optional<QString>(st.nameQS));
  };
  page->processFiles = [this](const QStringList &files) { return ProcessingProcess(files); };
  if (TFrameEditingDevicesOptionsMMS *sets = setPage())
    sets->RegisterSetListPage(page);
  // The device options page is the source of the connection rows (created before the page).
  page->connectionRows = qobject_cast<TFrameEditingDevicesOptionsLis200 *>(frames.FrameEditingDevicesOptionsLis200.data());
  return page;
}

// Null when the page is absent or of another type; the handlers below then do nothing.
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
  // update() just schedules a repaint, and Qt merges several requests into one, so frequent
  // progress calls stay cheap.
  if (auto *page = Lis200Readout())
    page->update();
}

}  // namespace quorvel::reader
