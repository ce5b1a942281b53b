// The two menu entries that prepare another part's frame before showing it: "Новый прибор" (the new-device
// wizard with a fresh device, its customers and ports) and "Наборы параметров" (the set editor with the
// catalogue and the stored sets of the protocol and device family chosen).

#include <QCoreApplication>
#include <QLabel>
#include <QMessageBox>

#include <functional>

#include "analysis/gui/PanelIntegratedDeviceFilter.h"
#include "common/gui/MessageDlgCenter.h"
#include "common/gui/PanelSliding.h"
#include "platform/AppFolder.h"
#include "reader/ParameterCatalogue.h"
#include "reader/ReaderJob.h"
#include "reader/ReaderState.h"
#include "reader/gui/FormReadOut.h"
#include "reader/gui/FrameEditingConnectionOptions.h"
#include "reader/gui/FrameEditingDevices.h"
#include "reader/gui/FrameEditingDevicesOptions.h"
#include "reader/gui/ParameterSetFrames.h"
#include "reader/gui/QuickReadPanels.h"
#include "readout/ReadoutContext.h"

namespace quorvel::reader {

using analysis::TSetOfAll;
using analysis::TUseFilterInModule;
using common::MsgDlgType;
using common::TPanelSlidingVmdForMouse;

namespace {

// Keeps entries disabled for its lifetime; pending events run before they come back.
class EntriesDisabled {
public:
  // Disabling happens in the constructor, so declaring the guard is enough, and every way out of
  // the scope, an early return or an exception included, enables the entries again.
  explicit EntriesDisabled(std::function<void(bool)> enable) : m_enable(std::move(enable)) { m_enable(false); }
  ~EntriesDisabled()
  {
    // Clicks queued while the handler was busy are delivered here to entries still disabled, and
    // Qt drops them. Enabled first, the entries would act on them.
    QCoreApplication::processEvents();
    m_enable(true);
  }
  EntriesDisabled(const EntriesDisabled &) = delete;
  EntriesDisabled &operator=(const EntriesDisabled &) = delete;

private:
  std::function<void(bool)> m_enable;
};

// Shared first line of the two refusals in openSetEditor. The carriage return ends it, and each
// place appends its own hint.
const QString kSetRefused = QStringLiteral("Необходимо выбрать тип прибора и протокол набора!") + u'\r';

}  // namespace

// --- "Новый прибор" -----------------------------------------------------------------------------------------

void TFormReadOut::pnlsldngvmd110Click()
{
  if (ReadOutRunning()) {
    common::MessageDlgCenter(kNoAddingWhileReading, MsgDlgType::Warning, QMessageBox::Ok);
    return;
  }
  QWidget *entry = panel(QStringLiteral("pnlsldngvmd110"));
  // The guard stands until the method returns, so the entry and the top bar stay disabled through
  // the early returns below and while the error message is up.
  EntriesDisabled disabled([this, entry](bool on) {
    entry->setEnabled(on);
    setTopBarEntriesEnabled(on);
  });
  // Flag 1 marks the wizard as the open frame. A repeated click stops here and does not replace
  // the device being entered.
  if (st.arrBOpenFrame[1])
    return;
  st.clearOpenFrameFlags();
  st.arrBOpenFrame[1] = true;
  QString pickList;
  if (editing->FrameEditingConnectionOptions)
    editing->FrameEditingConnectionOptions->CreatePortSettings(pickList);
  // Drops the last character of the list: 10 characters become the first 9. An empty list gives
  // left(-1), which returns the whole string, so it stays empty.
  st._PICKLIST_COMPORT = pickList.left(pickList.size() - 1);

  st.FlagReversForwardButton = false;
  auto *options = qobject_cast<TFrameEditingDevicesOptionsLis200 *>(frames.FrameEditingDevicesOptionsLis200.data());
  // Index 1 is set first and the change handler is then called directly, so it works with that
  // index before the protocol is returned below.
  if (st.bChangeProtocolSave) {
    setValue(QStringLiteral("FrameEditingDevicesOptionsLis200"), QStringLiteral("cbbSetNewProtocol"),
             QStringLiteral("currentIndex"), 1);
    cbbSetNewProtocolChange();
  }
  ReturnProtocolIfNotSaved(st, *this, options ? options->gsTempNameQS : QString(), st.TypeDevice, false);
  TPanelSlidingVmdForMouse *p = panel(QStringLiteral("pnlsldngvmdfrmsNewDevice"));
  HideOrShowMainPanelVmdForMouse(p);
  RecordPanelStep(p, true);
  closeSlidePanel();

  auto *wizard = qobject_cast<TFramefrEditingDevices *>(frames.EditingDevices.data());
  if (!wizard)
    return;
  try {
    // The folder and the file name are joined as they are, so appFolder() has to end with a
    // separator.
    wizard->PrepareNewDevice(st._PICKLIST_COMPORT, platform::appFolder() + QStringLiteral("QuorvelRDS.ini"));
  } catch (const std::exception &e) {
    // Told, and the entry can be chosen again.
    st.clearOpenFrameFlags();
    common::MessageDlgCenter(QString::fromUtf8(e.what()), MsgDlgType::Error, QMessageBox::Ok);
  }
}

// --- "Наборы параметров" ------------------------------------------------------------------------------------

TCategoryPanel *TFormReadOut::expandedQuickReadPanel() const
{
  // The first panel that is not collapsed wins. Null means that none is expanded or that there is
  // no quick-read list.
  if (Qsonic)
    for (TCategoryPanel *p : Qsonic->panels())
      if (!p->collapsed())
        return p;
  return nullptr;
}

// Flag 4 marks the editor as open, and then a click just closes the settings menu. A true result
// from openSetEditor asks for a second pass, which starts after the inner scope has enabled the
// entry again and which finds the set filter already in place.
void TFormReadOut::pnlsldngvmd17Click()
{
  QWidget *entry = panel(QStringLiteral("pnlsldngvmd17"));
  bool again = false;
  {
    EntriesDisabled disabled([entry](bool on) { entry->setEnabled(on); });
    if (st.arrBOpenFrame[4]) {
      closeSettingsMenuIfShown();
      return;
    }
    again = openSetEditor();
  }
  if (again)
    pnlsldngvmd17Click();
}

// Returns true solely after switching the device filter to the set filter, as a request to run the
// entry again. Refusals and a normal opening both return false.
bool TFormReadOut::openSetEditor()
{
  TFrameDevicesClusterOptionsMMS *editor = setEditor();
  TFrameEditingDevicesOptionsMMS *page = setPage();
  if (!editor || !page)
    return false;
  st.clearOpenFrameFlags();
  st.arrBOpenFrame[4] = true;
  TCategoryPanel *expanded = expandedQuickReadPanel();
  editor->loadTime(QTime(10, 0));
  auto *f = pnlntgrtdvcfltr1;

  if (f->UseFilterInModule() == TUseFilterInModule::ufDataReadout && st.bStatusBarUP) {
    const int answer = common::MessageDlgCenter(QStringLiteral("Выбран фильтр приборов! Выбрать фильтр наборов?"),
                                                MsgDlgType::Warning, QMessageBox::Yes | QMessageBox::No);
    // Cleared for both answers: after No the editor is not open, and after Yes the second pass
    // would otherwise stop at flag 4.
    st.clearOpenFrameFlags();
    if (answer != QMessageBox::Yes)
      return false;
    f->setUseFilterInModule(TUseFilterInModule::ufDataSetsReadout);
    f->setVisibleDevAndProt(TSetOfAll());
    f->VisibleResetFilter()->hide();
    if (m_filterShown) {
      markFilterEntries(false, true);
      f->DefaultCustomVisibleComponents();
      closeSettingsMenuIfShown();
    }
    pnlntgrtdvcfltr1MouseMove();
    return true;
  }

  // Read before the open device's protocol is added to the filter below, so the later tests still
  // tell the user's own choice from the added one.
  const bool filterChosen = f->VisibleDevAndProt().bits() != 0;
  if (!expanded && !filterChosen) {
    common::MessageDlgCenter(kSetRefused + QStringLiteral("Выберите прибор."), MsgDlgType::Warning, QMessageBox::Ok);
    st.clearOpenFrameFlags();
    return false;
  }
  // Without a choice in the filter the open device's protocol becomes it.
  const QString protocol = st.ProtocolDev.trimmed();
  if (!filterChosen && !protocol.isEmpty() && !analysis::GetChkEquivalentOfString(protocol).isEmpty())
    f->AddItemSetByName(protocol);

  closeSlidePanel();
  closeSettingsMenuIfShown();
  TPanelSlidingVmdForMouse *host = panel(QStringLiteral("pnlsldngvmdfrmsNewNaborParam"));
  // Qt hides a widget when its parent is set, hence the show() after the geometry.
  editor->setParent(host);
  editor->setGeometry(0, 0, host->PanelSlidingVmd_Width(), host->PanelSlidingVmd_Height());
  editor->show();

  QString typeDeviceNabor, kind;
  f->GetTypeDeviceNabor(typeDeviceNabor, kind);
  st.TypeDeviceNabor = typeDeviceNabor;
  st.TypeProtocol = kind;
  // The filter's device type stands for the open device's while the filter has one.
  QString deviceType = filterChosen && !kind.isEmpty() ? kind : st.TypeDevice;
  // A reference, not a copy: what the code below writes to qs stays in the context, or in the
  // form's own flag when there is no context.
  bool &qs = m_services.ctx ? m_services.ctx->boolQS : m_ownBoolQS;
  bool fc1 = false;
  if (filterChosen)
    f->GetBoolQs(qs);

  // Reads deviceType, qs and fc1 at the time of the call, so they must be settled first. It also
  // fills st.TypeDeviceNabor, which the emptiness check near the end relies on.
  auto prepare = [&](const QString &protocol) {
    st.TypeDeviceNabor = protocol;
    const SetFamily family = SetFamilyOf(protocol, deviceType, st.TypeProtocol, qs, fc1);
    editor->lbl3->setText(QStringLiteral("Доступные параметры ") + protocol + family.familyText);
    // Lent to the host for this one call and cleared straight after it.
    m_setHost->deviceType = deviceType;
    page->btnCreateMMSSetOfParametersClick();
    m_setHost->deviceType.clear();
    editor->fillStoredSets(protocol + family.suffix);
  };
  // The filter's QSonic-or-FC1 choice: whether either is ticked; FC1 unless QSonic alone.
  auto filterMeter = [&] {
    bool any = false;
    const bool qsonicOnly = f->GetBoolQs(any);
    if (any)
      fc1 = !qsonicOnly;
    return any;
  };
  // While the bar is lowered the caption of the expanded panel decides.
  auto captionDecides = [&] {
    if (st.bStatusBarUP)
      return;
    // FC1 is tested first, so a caption holding both names counts as FC1.
    if (st.nameQS.contains(QLatin1String("FC1"))) {
      qs = fc1 = true;
    } else if (st.nameQS.contains(QLatin1String("QSonic"))) {
      qs = true;
      fc1 = false;
    }
  };

  // The three tests are independent. If Lis200 and MMS were both reported, both would be prepared
  // in turn and st.TypeDeviceNabor would end as "MMS".
  if (f->IsLis200FilterSelected()) {
    f->GetBoolQs(qs);
    fc1 = false;
    prepare(QStringLiteral("Lis200"));
  }
  if (f->IsModbusFilterSelected()) {
    fc1 = false;
    if (!expanded)
      qs = filterMeter();
    captionDecides();
    if (qs) {
      // The filter may overwrite the fc1 set from the caption, so the caption is asked once more.
      // With the bar lowered, "FC1" in the name and QSonic alone ticked, fc1 goes false, then
      // true, and the type becomes "FC1".
      filterMeter();
      captionDecides();
      deviceType = fc1 ? QStringLiteral("FC1") : QStringLiteral("QSonic");
    }
    prepare(QStringLiteral("Modbus"));
  }
  if (f->IsMMSFilterSelected()) {
    fc1 = false;
    prepare(QStringLiteral("MMS"));
  }

  if (st.TypeDeviceNabor.isEmpty()) {
    common::MessageDlgCenter(kSetRefused + QStringLiteral("Используйте фильтр или выберите прибор."),
                             MsgDlgType::Warning, QMessageBox::Ok);
    st.clearOpenFrameFlags();
    return false;
  }
  // With the host already open, showing it again would record a second step for the same panel.
  if (host != openForm) {
    st.FlagReversForwardButton = false;
    HideOrShowMainPanelVmdForMouse(host);
    RecordPanelStep(host, true);
  }
  return false;
}

}  // namespace quorvel::reader
