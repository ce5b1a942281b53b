/*
 * Connects to the local or server database in fixed steps: close, open, check the version,
 * identify the user. A step that fails either makes ConnectToQuorvel_DB return false or ends the
 * process, depending on the kind of failure and the caller's flags. Helpers report through the
 * prompt, and the open connection itself carries the result of opening from one step to the next.
 * The identified user is left in the login state.
 */
#include "common/DbConnect.h"

#include "common/DbVersionCheck.h"
#include "common/Error.h"
#include "common/FirebirdUtils.h"
#include "common/QuorvelIni.h"
#include "common/ServerLogin.h"
#include "common/Utils.h"

namespace quorvel::common {

namespace {

// A local path refused before any open is tried.
class LocalPathError : public Error
{
public:
    using Error::Error;
};

// The wait cursor for the lifetime of the object.
class BusyScope
{
public:
    explicit BusyScope(DbConnectPrompt &prompt) : m_prompt(prompt) { m_prompt.setBusy(true); }
    // Runs on each return and on exceptions leaving the scope, so the cursor is reset there; a
    // copy would reset it too early, hence the deleted copying.
    ~BusyScope() { m_prompt.setBusy(false); }
    BusyScope(const BusyScope &) = delete;
    BusyScope &operator=(const BusyScope &) = delete;

private:
    DbConnectPrompt &m_prompt;
};

// Tells the user, starts the connection settings program for the correction and ends the process.
[[noreturn]] void endWithSettingsProgram(DbConnectPrompt &prompt)
{
    // Message and settings program must come before KillTheProcess, which doesn't return.
    prompt.message(MsgDlgType::Error, cannotConnectText());
    RunExternalApp(QStringLiteral("Quorvel_PAR"), {});
    KillTheProcess(kConnectFailureExitCode);
}

// Closes the database and makes the local database the default of the next start.
void closeAfterCancelledLogin(FirebirdDatabase &db)
{
    db.close();
    try {
        // A failed write is swallowed so that it can't reach the handler in ConnectToQuorvel_DB,
        // which would treat the cancelled login as a connection error and start the settings
        // program.
        Quorvel_INIWrite(QStringLiteral("Interface"), QStringLiteral("UseServerDBAsDefault"), QStringLiteral("OFF"));
    } catch (const std::exception &) {
        // The next start asks again.
    }
}

void openLocal(FirebirdDatabase &db, DbConnectPrompt &prompt)
{
    const QString folder = QuorvelLocalDBDir();
    // "C:\Data" has one colon and passes, "host:C:\Data" has two and is refused,
    // "localhost:C:\Data" passes in any letter case.
    if (folder.count(QLatin1Char(':')) > 1 && !folder.contains(QStringLiteral("localhost:"), Qt::CaseInsensitive))
        throw LocalPathError(("Некорректный путь к локальной БД: '" + folder + "'").toStdString());
    // A false result only warns; ConnectToQuorvel_DB then notices the failure through connected().
    if (!OpenQuorvelInterbaseDatabase(db, QuorvelLocalDBFileName()))
        ConnTypeWarning(kStorageLocalFB, prompt);
}

void openServer(FirebirdDatabase &db, DbConnectPrompt &prompt)
{
    bool opened = false;
    try {
        opened = OpenQuorvelInterbaseDatabase(db, QuorvelServerDBFileName());
    } catch (const std::exception &) {
        // An exception while opening ends the process here, whereas a plain false below leads to a
        // warning and the normal failure path.
        endWithSettingsProgram(prompt);
    }
    if (!opened)
        ConnTypeWarning(kStorageServerFB, prompt);
}

// Whether the version of the connected database allows working with it; errors are told.
bool versionAccepted(FirebirdDatabase &db, DbConnectPrompt &prompt)
{
    try {
        // Exceptions become messages and false here, so a rejected version ends in failed() and
        // respects killOnFailure instead of starting the settings program.
        return VerifyQuorvelDbVersion(db, prompt);
    } catch (const DbVersionError &e) {
        prompt.message(MsgDlgType::Error, e.message());
    } catch (const std::exception &e) {
        prompt.message(MsgDlgType::Error, QString::fromUtf8(e.what()));
    }
    return false;
}

bool failed(FirebirdDatabase &db, bool killOnFailure)
{
    db.close();
    if (killOnFailure)
        KillTheProcess(kConnectFailureExitCode);
    return false;
}

}  // namespace

QString cannotConnectText()
{
    return QStringLiteral("Не удается подключиться к БД. Возможно неверно указан путь к БД.");
}

void ConnTypeWarning(const QString &storageType, DbConnectPrompt &prompt)
{
    prompt.message(MsgDlgType::Warning,
                   QStringLiteral("Не удалось соединиться с базой данных ") + storageType + QStringLiteral("!\n")
                       + QStringLiteral("Проверьте параметры настройки и попытайтесь еще раз."),
                   QStringLiteral("Подключение к базе данных"));
}

bool ConnectToQuorvel_DB(FirebirdDatabase &db, const QString &storageType, bool killOnFailure, bool loginPrompt,
                         const QString &encryptedPassword, LoginState &login, DbConnectPrompt &prompt,
                         bool endOnCancelledLogin)
{
    BusyScope busy(prompt);
    const QString type = storageType.isEmpty() ? kStorageLocalFB : storageType;
    try {
        // Any earlier connection is dropped first. A storage type other than the two known ones
        // opens nothing and so fails the connected() check below.
        db.close();
        if (type == kStorageLocalFB)
            openLocal(db, prompt);
        else if (type == kStorageServerFB)
            openServer(db, prompt);

        if (!db.connected() || !versionAccepted(db, prompt))
            return failed(db, killOnFailure);

        if (type == kStorageServerFB) {
            const QString user = IdentifyQuorvelServerUser(db, loginPrompt, encryptedPassword, login, prompt);
            // Stored before the checks below, so after a cancelled login the state holds
            // kLoginCancelled.
            login.CurrentSequrityUser = user;
            if (loginPrompt && user == kLoginCancelled) {
                closeAfterCancelledLogin(db);
                if (endOnCancelledLogin)
                    KillTheProcess(kConnectFailureExitCode);
                return false;
            }
            if (!loginPrompt && !encryptedPassword.isEmpty() && user.isEmpty())
                return failed(db, killOnFailure);
            prompt.processEvents();
        } else {
            login.CurrentSequrityUser = QStringLiteral("LocalUser");
        }
        return true;
    } catch (const std::exception &) {
        // Also receives the LocalPathError of openLocal. No return value is needed, as the call
        // never comes back.
        endWithSettingsProgram(prompt);
    }
}

}  // namespace quorvel::common
