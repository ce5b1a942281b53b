// The databases of the multifunction reader: the main database chosen at start-up and reopened when the
// settings change, the Modbus and MMS databases, and the checks and clean-ups run on them.
#pragma once

#include <QString>

#include <functional>

#include "analysis/ArchiveViewDatabases.h"
#include "common/FirebirdDatabase.h"
#include "common/FirebirdUtils.h"

namespace quorvel::common {
class ClientDataset;
struct TDatasetField;
class TreeItem;
class TreeView;
}  // namespace quorvel::common

namespace quorvel::reader {

// The main data module with the main database.
struct TDM {
  common::FirebirdDatabase IBDatabase1;
};
using analysis::TMMS_DM;
using analysis::TModBusDM;

// Which database the reader works with: [Interface] UseServerDBAsDefault exactly "ON" takes [DatabaseConnection]
// ServerDatabase ("ServerFB", login prompt on), anything else LocalDatabase ("LocalFB", no prompt).
struct MainDatabaseChoice {
  QString path;         // the key's value as the connection takes it; empty leaves the module's name as it is
  QString storageType;  // "ServerFB" or "LocalFB"
  bool loginPrompt = false;
};
MainDatabaseChoice ChooseMainDatabase();

// Closes the module's database and reopens it on [DatabaseConnection] ModBusDatabase / MMSDatabase (the MMS
// path first aligned with the server database) with the settings file's login. Failures leave it closed,
// silently. Returns whether it is connected.
bool ExecActionConnectToModBusDatabase(TModBusDM &mbDM);
bool ExecActionConnectToMMSDatabase(TMMS_DM &mmsDM);

// Points every LIS200_OPTION row at the folder `iniDir` in one transaction; returns the number of rows
// changed. A database error is passed to `log` and gives -1.
int RepairLis200IniDirs(common::FirebirdDatabase &db, const QString &iniDir,
                        const std::function<void(const QString &)> &log);

using common::FieldExists;
// The first field whose display label equals the text exactly; nullptr when none.
const common::TDatasetField *GetField_By_DisplayLabel(const common::ClientDataset &ds, const QString &aLabel);

// Deletes the node; a customer parent left without children goes too, up the chain. Returns the node that
// followed the deleted one in the tree's traversal order.
common::TreeItem *DeleteNodeCascadingly(common::TreeItem *aQuorvelTreeNode);

// The device number of a device node's text: what follows "№ " up to the first "." ("EK290 № 123456.2"
// gives "123456"); empty when the text has no "№ ".
QString DeviceIndexOfNodeText(const QString &text);
// The first device node whose number (DeviceIndexOfNodeText, or the digits after "№") equals `index`.
common::TreeItem *FindDeviceNodeByIndex(const common::TreeView &tree, const QString &index);

}  // namespace quorvel::reader

namespace quorvel::common {
class DbConnectPrompt;
struct LoginState;
}  // namespace quorvel::common

namespace quorvel::reader {

// "Не удается подключиться к БД. Возможно неверно указан путь к БД. Приложение будет закрыто."
QString cannotConnectClosingText();

// (Re)connects the main database as `aDBType` ("LocalFB", "ServerFB" or "Arbitrary") through the suite's
// connection routine; when that fails, connects again as the type the database's name had. "Arbitrary"
// first asks for a file (`chooseFile`; false: cancelled, nothing happens). An exception is told and ends
// the process with kConnectFailureExitCode, and so does a cancelled server login unless
// `endOnCancelledLogin` is off (then the database stays closed and false is returned). Returns whether the
// database is connected.
bool ExecActionConnectToDatabase(TDM &dm, const QString &aDBType, bool aLoginPrompt, common::LoginState &login,
                                 common::DbConnectPrompt &prompt, const std::function<bool()> &chooseFile = {},
                                 bool endOnCancelledLogin = true);

}  // namespace quorvel::reader
