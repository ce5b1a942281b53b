// The start of the multifunction reader: data modules, databases, the main window and the dialogs, created
// in the order the reader needs them.
#pragma once

#include <QDialog>

#include <memory>

#include "common/ConnectParams.h"
#include "reader/LangSupport.h"
#include "reader/NewDeviceRules.h"
#include "reader/ReaderDatabases.h"
#include "reader/ReaderState.h"
#include "readout/ReadoutContext.h"

namespace quorvel::common {
class DbConnectPrompt;
}
namespace quorvel::readout {
class TfrmIntStng;
class TfrmModeSel;
class TfrmESValue;
class TfrmEditList;
class TfrmDevAddres;
}  // namespace quorvel::readout

namespace quorvel::analysis::gui {
class TFindInTreeDialogs;
}

namespace quorvel::reader {

class TDeviceSearch;
class TFormConnectWithDevice;
class TFormReadOut;

class ReaderProgram {
public:
  explicit ReaderProgram(common::DbConnectPrompt *prompt = nullptr);
  ~ReaderProgram();
  ReaderProgram(const ReaderProgram &) = delete;
  ReaderProgram &operator=(const ReaderProgram &) = delete;

  // The main database of the settings, then the Modbus and MMS databases.
  void ConnectDatabases();
  // The main window (registered on the bus as TFormReadOut) and the dialogs.
  void CreateForms();

  TModBusDM mbDM;
  TMMS_DM mmsDM;
  TDM DM;
  ReaderState state;
  readout::ReadoutContext ctx;
  TConnectWithDeviceState connectState{ctx};
  common::LoginState login;
  TLangSupport lang;
  std::unique_ptr<TFormReadOut> FormReadOut;
  std::unique_ptr<readout::TfrmIntStng> frmIntStng;
  std::unique_ptr<readout::TfrmModeSel> frmModeSel;
  std::unique_ptr<readout::TfrmESValue> frmESValue;
  std::unique_ptr<readout::TfrmEditList> frmEditList;
  std::unique_ptr<readout::TfrmDevAddres> frmDevAddres;
  std::unique_ptr<TFormConnectWithDevice> FormConnectWithDevice;
  std::unique_ptr<TDeviceSearch> deviceSearch;
  // The analysis program's search window on the reader's tree and database.
  std::unique_ptr<analysis::gui::TFindInTreeDialogs> TreeDialogs;

private:
  std::unique_ptr<common::DbConnectPrompt> m_ownPrompt;
  common::DbConnectPrompt *m_prompt;
};

}  // namespace quorvel::reader
