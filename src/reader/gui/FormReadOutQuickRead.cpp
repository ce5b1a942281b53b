// The quick-read list and the read-out job of the reader's main window.
#include "reader/gui/FormReadOut.h"
#include "reader/gui/FrameEditingDevicesOptions.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QStatusBar>

#include "common/GasTree.h"
#include "common/QuorvelIni.h"
#include "common/gui/Cursor.h"
#include "common/gui/GasTreeWidget.h"
#include "common/gui/MessageDlgCenter.h"
#include "common/gui/PanelSliding.h"
#include "platform/AppFolder.h"
#include "platform/MessageBus.h"
#include "processing/LibraryReaders.h"
#include "processing/ProcessingDatabase.h"
#include "processing/ProcessingEntry.h"
#include "processing/ProcessingLog.h"
#include "reader/ConnectOptions.h"
#include "reader/ConnectionFiles.h"
#include "reader/QuickReadDevice.h"
#include "reader/ReadOutOptionsView.h"
#include "reader/ReaderState.h"
#include "reader/gui/DeviceCard.h"
#include "reader/gui/FrameLis200Readout.h"
#include "reader/gui/QuickReadPanels.h"
#include "reader/gui/ScaleWideScreen.h"
#include "readout/ReadoutContext.h"

namespace quorvel::reader {

namespace {

// Keeps the list of quick-read panels, turns the expanded panel into the current device, and runs
// the read-out job for it. Panels come from the database and QuorvelRDS.ini or from a device node
// in the tree; each gets a card and reports its expanding and collapsing here. Expanding loads the
// device into the read-out context and the window state, which the job and the card's commands
// then work on. The job and the processing entry are created on first use, and the job reaches the
// window through WindowJobHost. The services must be set before any of this runs.
constexpr int kPanelHeight = 270;
constexpr int kDoubleClickHeaderHeight = 50;

QString rdsIni()
{
  return platform::appFolder() + QStringLiteral("QuorvelRDS.ini");
}

// The empty device card of a panel: its picture until the full card takes its place.
QWidget *emptyDeviceCard(QWidget *body)
{
  auto *card = new QFrame(body);
  // The placeholder bears the same object name as the full card, so a search by name finds either;
  // a cast to the card type tells them apart.
  card->setObjectName(QStringLiteral("FrameLis200ViewDeviceDetails"));
  card->setGeometry(5, 5, 1014, kPanelHeight - 42 - 10);
  auto *img1 = new QLabel(card);
  img1->setObjectName(QStringLiteral("img1"));
  img1->setGeometry(10, 10, 96, 96);
  return card;
}

// The window's answers to the job.
class WindowJobHost : public TReaderJobHost {
public:
  explicit WindowJobHost(TFormReadOut &w) : m_w(w) {}
  bool SaveConnectOptions() override { return m_w.btn7Click(); }
  bool ConfirmPartialSelection() override
  {
    // Any answer other than Yes, closing the box included, counts as a refusal.
    return common::MessageDlgCenter(QStringLiteral("Выбраны не все архивы. Продолжить считывание?"),
                                    common::MsgDlgType::Warning, QMessageBox::Yes | QMessageBox::No) ==
           QMessageBox::Yes;
  }
  // Switching off spares the expanded panel, so the card of the device being read stays usable
  // while the others cannot be opened.
  void QuickReadPanelsEnabled(bool on) override
  {
    if (on) {
      m_w.CategoryPanelEnabled();
      return;
    }
    for (TCategoryPanel *p : m_w.Qsonic->panels())
      if (p->collapsed())
        p->setEnabled(false);
  }
  void RefreshDeviceList() override { m_w.pnlDatabaseUpdateClick(); }
  QList<FiledFile> ProcessingProcess(const QStringList &files) override
  {
    // An existing LIS-200 page processes the files itself; otherwise the window's own processing
    // is used.
    if (TFrameLis200Readout *page = m_w.Lis200Readout())
      return page->ProcessingProcess(files);
    return m_w.ProcessingProcess(files);
  }
  void PostDataChanged() override { m_w.PostDataChangedToAnalysis(); }

private:
  TFormReadOut &m_w;
};

}  // namespace

// --- panels ----------------------------------------------------------------------------------------------------

void TFormReadOut::addQuickReadPanel(const QuickReadPanel &spec)
{
  TCategoryPanel *panel = Qsonic->addPanel(spec.name, spec.caption);
  // A createDeviceCard hook has precedence, then the full card if the editing data exist, and last
  // the placeholder.
  QWidget *card = createDeviceCard ? createDeviceCard(panel->body())
                  : editing       ? static_cast<QWidget *>(CreateDeviceCard(panel->body()))
                                  : emptyDeviceCard(panel->body());
  card->setObjectName(QStringLiteral("FrameLis200ViewDeviceDetails"));
  // The panel is as high as the card needs to show its log strip whole.
  auto *full = qobject_cast<TFrameLis200ViewDeviceDetails *>(card);
  // With a header of 42 the least card height is 270 - 42 - 10 = 218. A card that needs 300 gets
  // 300, and the panel becomes 300 + 42 + 10 = 352 high.
  const int cardHeight = std::max(kPanelHeight - Qsonic->headerHeight() - 10, full ? full->HeightNeeded() : 0);
  panel->setPanelHeight(cardHeight + Qsonic->headerHeight() + 10);
  card->setGeometry(5, 5, kStandardFrameWidth - 10, cardHeight);
  if (full)
    full->LayOut();
  // A negative picture index means that the device type has no picture to show.
  if (auto *img1 = card->findChild<QLabel *>(QStringLiteral("img1")); img1 && spec.picture >= 0)
    img1->setPixmap(DeviceTypePicture(spec.picture));
  // Collapsed before the signals are connected; otherwise building a panel could run
  // LPanelQSCollapse and clear the current protocol and device type.
  panel->setCollapsed(true);
  connect(panel, &TCategoryPanel::expanded, this, [this](TCategoryPanel *p) { LPanelQSExpand(p); });
  connect(panel, &TCategoryPanel::collapsedChanged, this, [this](TCategoryPanel *p) { LPanelQSCollapse(p); });
}

// Empties the list and drops the current card before it checks the connection, so a disconnected
// database leaves no panels of an earlier one behind.
void TFormReadOut::BuildQuickReadPanels()
{
  Qsonic->clearPanels();
  CurrentDeviceCard = nullptr;
  common::FirebirdDatabase &db = m_services.dm->IBDatabase1;
  if (!db.connected())
    return;
  // The header height goes into the size of each panel, so it must be set before panels are added.
  Qsonic->setHeaderHeight(42);
  TQuickReadBuild build(db, st, [this](const QString &t) { return Qsonic->textWidth(t); });
  build.widthFactor = Get_k_PixelsPerInch();
  for (const QuickReadPanel &spec : build.Build(rdsIni()))
    addQuickReadPanel(spec);
  Qsonic->relayout();
}

TCategoryPanel *TFormReadOut::QuickReadPanelOf(qint64 number) const
{
  for (TCategoryPanel *p : Qsonic->panels())
    if (DeviceNumberOfCaption(p->caption()) == number)
      return p;
  return nullptr;
}

void TFormReadOut::AddRecordConnectOption()
{
  common::FirebirdDatabase &db = m_services.dm->IBDatabase1;
  if (!db.connected())
    return;
  QStringList captions;
  for (TCategoryPanel *p : Qsonic->panels())
    captions << p->caption();
  // The qualification is needed: inside the class the plain name would find this member instead of
  // the free function.
  reader::AddRecordConnectOption(db, captions);
}

// Adds a panel for the device selected in the tree and opens it. The captions already in the list
// are handed over for the decision; if no panel description comes back, the list stays as it is.
void TFormReadOut::ShowPanelDeviceClick()
{
  common::TreeItem *node = pnlwthtrvw1->tvUchet()->tree().selected();
  if (!node || !common::IsDeviceNode(node) || !m_services.dm->IBDatabase1.connected())
    return;
  QStringList captions;
  for (TCategoryPanel *p : Qsonic->panels())
    captions << p->caption();
  const auto spec = PanelForDeviceNode(m_services.dm->IBDatabase1, st, node->text(), captions, rdsIni(),
                                       [this](const QString &t) { return Qsonic->textWidth(t); },
                                       Get_k_PixelsPerInch());
  if (!spec)
    return;
  Qsonic->setHeaderHeight(kDoubleClickHeaderHeight);
  addQuickReadPanel(*spec);
  Qsonic->relayout();
  // Expanded last, when the panel has been laid out, since this runs the whole loading of the
  // device.
  if (TCategoryPanel *p = Qsonic->panelNamed(spec->name))
    p->expand();
}

// Takes the selected device out of the quick-read list; it does nothing unless st.kQS is at least
// 21. The panel is hidden, not destroyed, and the ini entry is removed so that the device is not
// listed from there again.
void TFormReadOut::DeletePanelDeviceClick()
{
  common::TreeItem *node = pnlwthtrvw1->tvUchet()->tree().selected();
  if (!node || !common::IsDeviceNode(node) || st.kQS <= 20)
    return;
  const QString number = NodeDeviceNumber(node->text());
  bool ok = false;
  if (TCategoryPanel *p = QuickReadPanelOf(number.toLongLong(&ok)); p && ok)
    p->hide();
  RemoveQuickReadDevice(rdsIni(), number);
}

void TFormReadOut::CategoryPanelEnabled()
{
  for (TCategoryPanel *p : Qsonic->panels())
    if (p->collapsed())
      p->setEnabled(true);
}

void TFormReadOut::CreateComSettings()
{
  readout::ReadoutContext &ctx = *m_services.ctx;
  sbMain->clearMessage();
  sbPanel1->setText(reader::CreateComSettings(ctx.ProtocolDev, ctx.gre_Settings));
}

// Makes the device of the opened panel the current one. The order matters: the other panels are
// closed first, then the device is loaded, then context and state are filled, and the views that
// read them are refreshed last. Painting is suspended meanwhile, so each way out has to switch it
// on again.
void TFormReadOut::LPanelQSExpand(TCategoryPanel *sender)
{
  readout::ReadoutContext &ctx = *m_services.ctx;
  common::FirebirdDatabase &db = m_services.dm->IBDatabase1;
  sbMain->clearMessage();
  sbPanel1->clear();
  Qsonic->setUpdatesEnabled(false);
  const QList<TCategoryPanel *> panels = Qsonic->panels();
  for (int i = 0; i < panels.size(); ++i) {
    if (panels[i] != sender) {
      // With signals blocked, closing the others does not reach LPanelQSCollapse, which would
      // clear the protocol and type and reset firstpressonPanel.
      const QSignalBlocker quiet(panels[i]);
      panels[i]->collapse();
      continue;
    }
    // Counted from 1: the third panel in the list gives 3.
    nomerPaneli = i + 1;
  }
  firstpressonPanel = true;
  st.PressMainMenu = true;
  st.NotSetDevice = true;
  NameCategoryPanel = sender->objectName();
  if (!st.bStatusBarUP)
    filterForExpandedPanel();
  CurrentDeviceCard = sender->body()->findChild<QWidget *>(QStringLiteral("FrameLis200ViewDeviceDetails"));
  if (auto *card = qobject_cast<TFrameLis200ViewDeviceDetails *>(CurrentDeviceCard); card && editing)
    editing->Lis200ViewDeviceDetails = card;
  const QString caption = sender->caption();
  QuickReadDeviceData device;
  try {
    device = LoadQuickReadDevice(db, caption);
  } catch (const std::exception &e) {
    Qsonic->setUpdatesEnabled(true);
    common::MessageDlgCenter(QStringLiteral("Не удалось загрузить данные прибора: ") + QString::fromUtf8(e.what()),
                             common::MsgDlgType::Error, QMessageBox::Ok);
    return;
  }
  st.NumberDevice = device.number;
  pnlwthtrvw1->tvUchet()->tree().setSelected(FindDeviceNodeByIndex(pnlwthtrvw1->tvUchet()->tree(),
                                                                   QString::number(device.number)));
  common::Quorvel_INIRemember(QStringLiteral("TreeViewIndex"), QStringLiteral("Index"), QString::number(device.number));
  common::Quorvel_INIRemember(QStringLiteral("TreeViewIndex"), QStringLiteral("IndexType"), QStringLiteral("Device"));
  if (auto *report = panel(QStringLiteral("pnlsldngvmdfrmsNodeReport1")))
    report->setEnabled(true);
  // The rebuild replaces the list, so the panel is found again by device number and not through
  // sender. Expanding it enters this method anew, and that call does the remaining work. A set
  // arrBOpenFrame[6] skips the rebuild once and is cleared below.
  if (device.refreshNeeded && !st.arrBOpenFrame[6]) {
    // New default rows: the list is built again and the panel of the same device opened.
    Qsonic->setUpdatesEnabled(true);
    common::SetWaitCursor();
    pnlDatabaseUpdateClick();
    common::SetDefaultCursor();
    if (TCategoryPanel *again = QuickReadPanelOf(device.number))
      again->expand();
    return;
  }
  st.arrBOpenFrame[6] = false;
  st.PressButtonConnect = false;
  KeepConnectionFields(st, device);
  MakeCurrentDevice(ctx, device, caption);
  // The card's commands act on the window's current device.
  st.nameQS = caption;
  st.TypeDevice = device.TypeDevice;
  st.ProtocolDev = device.ProtocolDev;
  try {
    LoadOptionAfterOpen(ctx, *this, db);
  } catch (const std::exception &e) {
    // A failure to load the options is shown in the status text and does not stop the device from
    // becoming current.
    setStatusText(QString::fromUtf8(e.what()));
  }
  FormActivateParam(*this, ctx.gre_Settings, ctx.gbo_WriteArcTxt, ctx.TypeDevice, caption);
  st.mbo_LISChanged = false;
  job().FlagInsertOrUpdeteInBdDate = ShowQuickReadDevice(*this, ctx, device, caption);
  // The options page's customer and connection lists take the device (the card is their editor), so that
  // its properties and the read-out pages find them filled.
  if (auto *options = qobject_cast<TFrameEditingDevicesOptionsLis200 *>(frames.FrameEditingDevicesOptionsLis200.data()))
    options->ShowCurrentDevice();
  // An MMS device is read in the range its card shows, whatever another card chose before.
  if (auto *card = qobject_cast<TFrameLis200ViewDeviceDetails *>(CurrentDeviceCard);
      card && st.ProtocolDev.contains(QLatin1String("MMS")))
    card->cbb1Change();
  CreateComSettings();
  Qsonic->setUpdatesEnabled(true);
  Qsonic->relayout();
  // Scrolling has to follow the new layout, since the panel's position is not settled before it.
  Qsonic->ensureWidgetVisible(sender, 0, 0);
}

// Clears the current protocol and type in both the context and the window state. The first
// collapse after an expansion leaves NotSetDevice alone and resets firstpressonPanel; a further
// one clears NotSetDevice if nomerPaneli names an existing panel, for example 3 of 5.
void TFormReadOut::LPanelQSCollapse(TCategoryPanel *)
{
  readout::ReadoutContext &ctx = *m_services.ctx;
  if (!firstpressonPanel && nomerPaneli >= 1 && nomerPaneli <= Qsonic->panelCount())
    st.NotSetDevice = false;
  ctx.ProtocolDev.clear();
  ctx.TypeDevice.clear();
  st.ProtocolDev.clear();
  st.TypeDevice.clear();
  firstpressonPanel = false;
  if (auto *report = panel(QStringLiteral("pnlsldngvmdfrmsNodeReport1")))
    report->setEnabled(false);
}

// --- read-out job ------------------------------------------------------------------------------------------

TReaderJob &TFormReadOut::job()
{
  if (!m_job) {
    // The host comes first because the job is built with a reference to it, and it has to live as
    // long as the job.
    m_jobHost = std::make_unique<WindowJobHost>(*this);
    m_job = std::make_unique<TReaderJob>(*m_services.ctx, m_services.dm->IBDatabase1, *this, *m_jobHost);
  }
  return *m_job;
}

int TFormReadOut::btnConnectClick()
{
  const int code = job().btnConnectClick();
  // A stop requested during the read-out takes effect here, after the job has returned. exit(0)
  // just tells the event loop to end, so the code below still reaches the caller.
  if (m_stopRequested) {
    close();
    QCoreApplication::exit(0);
  }
  return code;
}

void TFormReadOut::btnDisconnectClick()
{
  job().btnDisconnectClick();
}

processing::ProcessingEntry &TFormReadOut::processingEntry()
{
  if (!m_prcEntry) {
    m_prcDb = std::make_unique<processing::ProcessingDatabase>();
    m_prcReaders = std::make_unique<processing::ReaderRegistry>();
    processing::RegisterLibraryReaders(*m_prcReaders);
    m_prcEntry = std::make_unique<processing::ProcessingEntry>(*m_prcDb, *m_prcReaders);
  }
  // Repeated on each call, so the processing objects, which are built once, follow the window's
  // present database.
  m_prcDb->useDatabaseOf(m_services.dm->IBDatabase1);
  return *m_prcEntry;
}

QList<FiledFile> TFormReadOut::ProcessingProcess(const QStringList &files)
{
  ConnectionFilesServices services;
  services.entry = &processingEntry();
  services.login = m_services.login;
  services.prompt = m_services.prompt;
  services.postDataChanged = [] {
    platform::postToBusClass(QStringLiteral("TQuorvel_DataAnForm"), kDataChangedMessage, 0, 0);
  };
  // Lets the window handle its events between the steps of a long run; handlers can therefore run
  // while files are still being processed.
  services.processEvents = [] { QCoreApplication::processEvents(); };
  return reader::ProcessingProcess(files, processing::QuorvelOBSDir(), services);
}

}  // namespace quorvel::reader
