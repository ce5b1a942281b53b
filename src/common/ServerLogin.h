#pragma once

#include <QString>

#include <exception>

#include "common/ConnectParams.h"
#include "common/DbConnectPrompt.h"

namespace quorvel::common {

class FirebirdDatabase;

// The administrator account of a server database.
inline const QString Quorvel_SERVER_ADMIN_NAME = QStringLiteral("QuorvelADMIN");

// Answer of IdentifyQuorvelServerUser when the login window was cancelled.
inline const QString kLoginCancelled = QStringLiteral("null");

// Texts shown by the login and the password change.
QString passwordNotFoundText();     // "Пароль не найден! Попробуйте ещё."
QString oldPasswordNotFoundText();  // "Старый пароль не найден!"
QString passwordLengthText();       // "Пароль должен иметь длину от 6 до 20 символов."
QString passwordTakenText();        // a new password that another user already has
QString passwordCharactersText();   // a new password with characters the cipher cannot keep

// Cancels the current action without a further message.
class SilentAbort : public std::exception
{
public:
    const char *what() const noexcept override { return "Operation aborted"; }
};

// USERS.USERNAME (trailing blanks removed) of the row whose ENCWORD is the enciphered password; the empty
// text when no row has it (or the password cannot be enciphered). With several rows the first by name.
// Database errors propagate.
QString GetQuorvelServerUserNameByPassword(FirebirdDatabase &db, const QString &password);

// Changes the password of the user identified by the old one. Refuses, with a message through `prompt` and
// false: an old password that no user (other than DEVELOPER) has, a new password shorter than 6 or longer
// than 20 characters or one the cipher cannot keep, and a new password that another user already has
// (users are identified by the password alone). Returns whether the new password was stored.
bool SetQuorvelServerPasswordToUserName(FirebirdDatabase &db, const QString &oldPassword,
                                        const QString &newPassword, DbConnectPrompt &prompt);

// Identifies the user of a server database. With `loginPrompt` the login window is shown until a password
// matches a USERS row (the wrong one told with passwordNotFoundText) or the window is cancelled ("null");
// without it the enciphered password given is looked up (the empty text when it is empty or matches no row).
// Sets login.CurrentEncryptedPassword to the enciphered password used. Database errors propagate.
QString IdentifyQuorvelServerUser(FirebirdDatabase &db, bool loginPrompt, const QString &encryptedPassword,
                                  LoginState &login, DbConnectPrompt &prompt);

// "Для выполнения этой функции необходимы\nправа доступа администратора серверной БД." with the caption
// "КВОРВЕЛ - Серверная БД".
void ShowServerAccessDeniedMessage(DbConnectPrompt &prompt);

// Guard of the administrator functions: access is denied when the current user is not the administrator and
// either the program is the topology configurator (Quorvel_TPL, letter case ignored) or the database is a
// server database. Denied: the message, then SilentAbort is thrown.
void AbortIfServerAccessDenied(const FirebirdDatabase &db, const LoginState &login, DbConnectPrompt &prompt,
                               const QString &programName = runningProgramName());

}  // namespace quorvel::common
