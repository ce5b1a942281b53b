#pragma once

#include <QString>

#include "common/ConnectParams.h"
#include "common/DbConnectPrompt.h"

namespace quorvel::common {

class FirebirdDatabase;

// "Не удалось соединиться с базой данных <type>!\nПроверьте параметры настройки и попытайтесь еще раз."
// with the caption "Подключение к базе данных".
void ConnTypeWarning(const QString &storageType, DbConnectPrompt &prompt);

// "Не удается подключиться к БД. Возможно неверно указан путь к БД."
QString cannotConnectText();

// Opens the suite's database of the storage type ("LocalFB" when empty; "ServerFB") with the names and
// logins of Quorvel.ini, checks its version (VerifyQuorvelDbVersion) and identifies the user:
// "LocalUser" on the local database, on the server IdentifyQuorvelServerUser with the login window
// (`loginPrompt`) or the enciphered password given. The user goes to login.CurrentSequrityUser.
//
// Ends the process with kConnectFailureExitCode:
// - after cannotConnectText, starting the settings program Quorvel_PAR, when the server database cannot be
//   opened, the local path is refused (a folder with more than one colon and no "localhost:") or any other
//   error occurs;
// - after writing [Interface] UseServerDBAsDefault=OFF when the login window was cancelled (with
//   `endOnCancelledLogin` off the database is closed, the key written and false returned instead);
// - on a failed connection, a failed version check or an unknown enciphered password when `killOnFailure`
//   is set (otherwise false is returned, the database closed).
// Returns true when the database is connected and, on a server, the user identified.
bool ConnectToQuorvel_DB(FirebirdDatabase &db, const QString &storageType, bool killOnFailure, bool loginPrompt,
                         const QString &encryptedPassword, LoginState &login, DbConnectPrompt &prompt,
                         bool endOnCancelledLogin = true);

}  // namespace quorvel::common
