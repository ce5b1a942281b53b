/*
 * Picks and opens the reader's databases, then builds the main window, its dialogs and the device
 * search around the data that the program object owns. ConnectDatabases fills the state and
 * publishes the main database in the shared context. CreateForms passes pointers to those same
 * members on to the window and dialogs, and links them through callbacks. The window comes first,
 * because the context and several dialogs take pointers to it.
 */
#include "reader/gui/ReaderProgram.h"

#include "analysis/gui/FindInTree.h"
#include "common/gui/ServerLoginForm.h"
#include "platform/AppFolder.h"
#include "common/gui/WindowBus.h"
#include "reader/gui/DeviceSearch.h"
#include "reader/gui/FormConnectWithDevice.h"
#include "reader/gui/FormReadOut.h"
#include "reader/gui/FrameMMSReadout.h"
#include "reader/gui/FrameEditingDevices.h"
#include "reader/gui/QuickReadPanels.h"
#include "readout/gui/AddressDialogs.h"
#include "readout/gui/ConnectionSettingsDialog.h"
#include "readout/gui/SingleValuesForm.h"

namespace quorvel::reader {

ReaderProgram::ReaderProgram(common::DbConnectPrompt *prompt)
{
  // Without a prompt from the caller a graphical one is made and kept in m_ownPrompt, so m_prompt
  // stays valid for the object's lifetime. A prompt passed in is only borrowed and has to outlive
  // this object.
  if (!prompt) {
    m_ownPrompt = std::make_unique<common::GuiDbConnectPrompt>();
    prompt = m_ownPrompt.get();
  }
  m_prompt = prompt;
  ctx.programName = QStringLiteral("QUORVEL_RDM");
}

// Defined here because the header only forward-declares the form classes, and unique_ptr needs the
// complete types to delete them.
ReaderProgram::~ReaderProgram() = default;

void ReaderProgram::ConnectDatabases()
{
  const MainDatabaseChoice choice = ChooseMainDatabase();
  state.PathAndNameDataBase = choice.path;
  DM.IBDatabase1.close();
  // An empty path leaves the database name as it was.
  if (!choice.path.isEmpty())
    DM.IBDatabase1.setDatabaseName(choice.path);
  ExecActionConnectToDatabase(DM, choice.storageType, choice.loginPrompt, login, *m_prompt);
  ExecActionConnectToModBusDatabase(mbDM);
  ExecActionConnectToMMSDatabase(mmsDM);
  ctx.readerDatabase = &DM.IBDatabase1;
}

void ReaderProgram::CreateForms()
{
  TFormReadOut::Services services;
  services.dm = &DM;
  services.state = &state;
  services.ctx = &ctx;
  services.login = &login;
  services.prompt = m_prompt;
  services.mbDM = &mbDM;
  services.mmsDM = &mmsDM;
  FormReadOut = std::make_unique<TFormReadOut>(services);
  common::RegisterWindowOnBus(FormReadOut.get(), QStringLiteral("TFormReadOut"));
  // Set before the dialogs below are constructed from ctx.
  ctx.controls = FormReadOut.get();
  ctx.actions = FormReadOut.get();
  frmIntStng = std::make_unique<readout::TfrmIntStng>(ctx);
  frmModeSel = std::make_unique<readout::TfrmModeSel>(ctx);
  frmESValue = std::make_unique<readout::TfrmESValue>(ctx);
  frmEditList = std::make_unique<readout::TfrmEditList>();
  frmDevAddres = std::make_unique<readout::TfrmDevAddres>();
  FormConnectWithDevice = std::make_unique<TFormConnectWithDevice>(state, connectState, FormReadOut.get());
  FormReadOut->connectState = &connectState;
  connectState.mms = FormReadOut->mmsPage();
  // The cast gives null when the frame was not created or has another class; the wizard then gets
  // no connection dialog.
  if (auto *wizard = qobject_cast<TFramefrEditingDevices *>(FormReadOut->frames.EditingDevices.data()))
    wizard->connectDialog = FormConnectWithDevice.get();
  deviceSearch = std::make_unique<TDeviceSearch>(state, connectState, &DM.IBDatabase1);
  deviceSearch->deviceAdded = [this](qint64 number) { FormReadOut->ShowStoredDevice(number); };
  deviceSearch->collapsePanels = [this] {
    // Tested when the callback runs, not when it is set.
    if (FormReadOut->Qsonic)
      for (TCategoryPanel *panel : FormReadOut->Qsonic->panels())
        panel->collapse();
  };
  deviceSearch->showQuickRead = [this] { FormReadOut->pnlsldngvmdClick(); };
  FormConnectWithDevice->search = [this](TFormConnectWithDevice &dialog, int page) { deviceSearch->run(dialog, page); };
  FormReadOut->connectDialog = FormConnectWithDevice.get();
  TreeDialogs = std::make_unique<analysis::gui::TFindInTreeDialogs>(DM.IBDatabase1);
  FormReadOut->treeDialogs = TreeDialogs.get();
}

}  // namespace quorvel::reader
