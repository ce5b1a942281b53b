/*
 * Identifies the users of a server database by password alone, changes passwords and guards the
 * administrator functions. A typed password is enciphered and compared with USERS.ENCWORD, so the
 * cipher has to give the same text for the same password each time. IdentifyQuorvelServerUser
 * returns the user name and stores only the enciphered password in LoginState;
 * AbortIfServerAccessDenied later judges by the CurrentSequrityUser held there.
 */
#include "common/ServerLogin.h"

#include "common/FirebirdUtils.h"
#include "common/PasswordCipher.h"

namespace quorvel::common {

namespace {

constexpr int kMinPasswordLength = 6;
// Both limits are inclusive, and passwordLengthText spells them out, so the text must change along
// with them.
constexpr int kMaxPasswordLength = 20;

// The enciphered password, or nothing when the cipher cannot keep its characters.
std::optional<QString> encipher(const QString &password)
{
    // Only a CipherError becomes an empty result; other exceptions pass through to the caller.
    try {
        return EncryptQuorvelServerPassword(password);
    } catch (const CipherError &) {
        return std::nullopt;
    }
}

QString firstUserName(FirebirdDatabase &db, const QString &sql, const QVariant &params)
{
    return GetQueryAloneFieldValue(db, sql, params, QString()).toString().trimmed();
}

}  // namespace

QString passwordNotFoundText()
{
    return QStringLiteral("Пароль не найден! Попробуйте ещё.");
}

QString oldPasswordNotFoundText()
{
    return QStringLiteral("Старый пароль не найден!");
}

QString passwordLengthText()
{
    return QStringLiteral("Пароль должен иметь длину от 6 до 20 символов.");
}

QString passwordTakenText()
{
    return QStringLiteral("Этот пароль уже занят другим пользователем. Выберите другой пароль.");
}

QString passwordCharactersText()
{
    return QStringLiteral("Пароль содержит недопустимые символы.");
}

QString GetQuorvelServerUserNameByPassword(FirebirdDatabase &db, const QString &password)
{
    const std::optional<QString> encword = encipher(password);
    if (!encword)
        return QString();
    return firstUserName(db, QStringLiteral("select USERNAME from USERS where ENCWORD = :pew order by USERNAME"),
                         *encword);
}

bool SetQuorvelServerPasswordToUserName(FirebirdDatabase &db, const QString &oldPassword,
                                        const QString &newPassword, DbConnectPrompt &prompt)
{
    const std::optional<QString> oldEncword = encipher(oldPassword);
    // An old password that cannot be enciphered takes the same path as an unknown one. DEVELOPER
    // is left out of the search, so its password cannot be changed here.
    const QString user =
        oldEncword ? firstUserName(db,
                                   QStringLiteral("select USERNAME from USERS where (ENCWORD = :pew) and "
                                                  "(USERNAME<>'DEVELOPER') order by USERNAME"),
                                   *oldEncword)
                   : QString();
    if (user.isEmpty()) {
        prompt.message(MsgDlgType::Error, oldPasswordNotFoundText());
        return false;
    }
    if (newPassword.size() < kMinPasswordLength || newPassword.size() > kMaxPasswordLength) {
        prompt.message(MsgDlgType::Error, passwordLengthText());
        return false;
    }
    const std::optional<QString> newEncword = encipher(newPassword);
    if (!newEncword) {
        prompt.message(MsgDlgType::Error, passwordCharactersText());
        return false;
    }
    // The user's own row is excluded, so entering the current password again is accepted. The
    // check comes before the update because two rows with one ENCWORD could no longer be told
    // apart at login.
    if (RecordExists(db, QStringLiteral("USERS"), QStringLiteral("(ENCWORD = :pew) and (USERNAME <> :pun)"),
                     QVariantList{*newEncword, user})) {
        prompt.message(MsgDlgType::Error, passwordTakenText());
        return false;
    }
    // A failed update gives false without a message, whereas errors in the lookups above
    // propagate.
    try {
        return ExecIBQueryInTransaction(db, QStringLiteral("update USERS set ENCWORD = :pew where (USERNAME=:pun)"),
                                        QVariantList{*newEncword, user});
    } catch (const std::exception &) {
        return false;
    }
}

QString IdentifyQuorvelServerUser(FirebirdDatabase &db, bool loginPrompt, const QString &encryptedPassword,
                                  LoginState &login, DbConnectPrompt &prompt)
{
    if (!loginPrompt) {
        // Stored before the lookup, so it stays set even when no row matches.
        login.CurrentEncryptedPassword = encryptedPassword;
        if (encryptedPassword.isEmpty())
            return QString();
        // The lookup enciphers its argument itself, so the stored form is deciphered first.
        return GetQuorvelServerUserNameByPassword(db, DecryptQuorvelServerPassword(encryptedPassword));
    }
    QString user;
    QString typed;
    // Only a match or a cancelled window ends the loop; an empty answer gets the same message as a
    // wrong one, without a query.
    for (;;) {
        const std::optional<QString> answer = prompt.askServerPassword(db);
        if (!answer) {
            user = kLoginCancelled;
            break;
        }
        typed = *answer;
        if (!typed.isEmpty()) {
            user = GetQuorvelServerUserNameByPassword(db, typed);
            if (!user.isEmpty())
                break;
        }
        prompt.message(MsgDlgType::Error, passwordNotFoundText());
    }
    // Cancelling clears the stored password, so one from an earlier login does not remain.
    login.CurrentEncryptedPassword = user == kLoginCancelled ? QString() : encipher(typed).value_or(QString());
    return user;
}

void ShowServerAccessDeniedMessage(DbConnectPrompt &prompt)
{
    prompt.message(MsgDlgType::Warning,
                   QStringLiteral("Для выполнения этой функции необходимы\nправа доступа администратора серверной БД."),
                   QStringLiteral("КВОРВЕЛ - Серверная БД"));
}

void AbortIfServerAccessDenied(const FirebirdDatabase &db, const LoginState &login, DbConnectPrompt &prompt,
                               const QString &programName)
{
    // The name is compared with letter case, unlike the program name below.
    if (login.CurrentSequrityUser == Quorvel_SERVER_ADMIN_NAME)
        return;
    const bool configurator = programName.compare(QStringLiteral("Quorvel_TPL"), Qt::CaseInsensitive) == 0
                              || programName.compare(QStringLiteral("Quorvel_TPL.exe"), Qt::CaseInsensitive) == 0;
    // Programs other than the configurator may go on when the database is not a server database.
    if (!configurator && !IsServerDB(Quorvel_DBStorageType(db.databaseName())))
        return;
    // The message comes first, since SilentAbort is meant to end the action without another one.
    ShowServerAccessDeniedMessage(prompt);
    throw SilentAbort();
}

}  // namespace quorvel::common
