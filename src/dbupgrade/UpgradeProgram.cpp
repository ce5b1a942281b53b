/*
 * Runs an upgrade in one of two ways, chosen by the program arguments. The command line way checks
 * the named files, upgrades the source where it lies and then moves it to the destination if that
 * differs. The installer way works on the local database, creating it when absent, and settles the
 * administrator row and the database keys after the upgrade. Both hand the version steps to
 * UpgradeDBversion and judge success by the version it reports afterwards.
 */
#include "dbupgrade/UpgradeProgram.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/ConnectParams.h"
#include "common/DbVersion.h"
#include "common/FirebirdUtils.h"
#include "common/PasswordCipher.h"
#include "common/QuorvelIni.h"
#include "common/WinPath.h"
#include "dbupgrade/SchemaScripts.h"
#include "dbupgrade/UpgradeLog.h"
#include "platform/MessageBus.h"

namespace quorvel::dbupgrade {

namespace {

const QString kSource = QStringLiteral("srcfdb\\");
const QString kDestination = QStringLiteral("dstfdb\\");

bool isFdb(const QString &file)
{
    // The suffix is what follows the last dot, so "a.b.FDB" passes, while a bare ".fdb" has the
    // suffix but an empty base name and is refused.
    return QFileInfo(file).suffix().compare(QLatin1String("fdb"), Qt::CaseInsensitive) == 0
           && !QFileInfo(file).completeBaseName().isEmpty();
}

// Why a file operation failed, in words a user reads.
QString reasonOf(int code)
{
    switch (code) {
    case ENOENT:
        return QStringLiteral("нет такой папки или файла");
    case EACCES:
    case EPERM:
    case EROFS:
        return QStringLiteral("нет права записи");
    case ENOSPC:
        return QStringLiteral("нет места на диске");
    default:
        return QString::fromLocal8Bit(std::strerror(code));
    }
}

}  // namespace

// Moves by a plain rename where that works, else by copying under a temporary name and renaming
// the copy. A failure throws UpgradeError with the source still in place.
void MoveUpgradedDatabase(const QString &source, const QString &destination)
{
    const QString failed = QStringLiteral("Не удалось переместить обновлённую БД \"") + source + QStringLiteral("\" в \"")
                           + destination + QStringLiteral("\": ");
    if (std::rename(QFile::encodeName(source).constData(), QFile::encodeName(destination).constData()) == 0)
        return;
    // EXDEV means the two paths lie on different file systems, which a rename cannot cross; only
    // this error leads to the copy, as others would not be cured by it.
    if (errno != EXDEV)
        throw UpgradeError(failed + reasonOf(errno));
    // The copy is built beside the destination, so the last rename stays within one file system
    // and the destination name never shows a half-written database. A leftover of an earlier run
    // is removed first because NewOnly refuses an existing file.
    const QString copy = destination + QStringLiteral(".~udb");
    QFile::remove(copy);
    QFile in(source);
    QFile out(copy);
    bool ok = in.open(QIODevice::ReadOnly) && out.open(QIODevice::WriteOnly | QIODevice::NewOnly);
    if (ok)
        out.setPermissions(in.permissions());
    char buffer[1 << 16];
    // read() gives 0 at the end and -1 on an error, and both end the loop; the check of in.error()
    // below tells them apart. A short write clears ok.
    for (qint64 n = 0; ok && (n = in.read(buffer, sizeof buffer)) > 0;)
        ok = out.write(buffer, n) == n;
    ok = ok && in.error() == QFileDevice::NoError && out.flush();
    // The text is taken before close(), which can reset it.
    const QString error = out.errorString();
    out.close();
    if (!ok || std::rename(QFile::encodeName(copy).constData(), QFile::encodeName(destination).constData()) != 0) {
        // errno is saved before remove() can overwrite it. It is used only when the copy succeeded
        // and the rename failed.
        const int code = errno;
        QFile::remove(copy);
        throw UpgradeError(failed + (ok ? reasonOf(code) : error));
    }
    // The source goes last, once the complete copy bears the destination name.
    QFile::remove(source);
}

QString stayedAtVersionText(const QString &version)
{
    return QStringLiteral("Обновление не завершено: БД осталась версии ") + (version.isEmpty() ? QStringLiteral("?") : version)
           + QStringLiteral(", нужна версия ") + QLatin1String(common::NEW_Quorvel_DB_VERSION) + u'.';
}

// Only sorts the arguments and rejects nothing: any first argument other than QuorvelSetup selects
// the command line mode, even without a source, and RunCommandLineUpgrade reports the empty one.
UdbArguments parseUdbArguments(const QStringList &arguments)
{
    UdbArguments a;
    const QString first = arguments.value(0);
    if (first.compare(QLatin1String("QuorvelSetup"), Qt::CaseInsensitive) == 0) {
        a.mode = UdbArguments::Mode::Installer;
    } else if (!arguments.isEmpty()) {
        a.mode = UdbArguments::Mode::CommandLine;
        // The prefix is matched with its case and cut off: "srcfdb\D:\a.fdb" gives "D:\a.fdb". The
        // source counts only as the first argument, the destination only as the second.
        if (first.startsWith(kSource))
            a.source = first.mid(kSource.size());
        if (arguments.value(1).startsWith(kDestination))
            a.destination = arguments.value(1).mid(kDestination.size());
    }
    // These options are taken at any position and in either mode.
    for (const QString &arg : arguments) {
        if (arg.contains(QLatin1String("LeadHandle"), Qt::CaseInsensitive)) {
            const QStringList parts = arg.split(u'=');
            // "LeadHandle=120" splits into two parts and yields "120"; text with no "=" or with
            // more than one is passed over.
            if (parts.size() == 2)
                a.leadHandles << parts[1];
        }
        if (arg.compare(QLatin1String("nobackup"), Qt::CaseInsensitive) == 0)
            a.noBackup = true;
    }
    return a;
}

// Returns the first handle that is a number and names a window now on the bus, or -1 when there is
// none.
qint32 leadWindowHandle(const UdbArguments &arguments)
{
    for (const QString &text : arguments.leadHandles) {
        bool ok = false;
        const qint32 id = text.toInt(&ok);
        if (ok && platform::busWindowExists(id))
            return id;
    }
    return -1;
}

// All argument checks come before the upgrade, so a wrong argument ends the run with the database
// untouched.
UpgradeResult RunCommandLineUpgrade(const UdbArguments &arguments, LogView *processLog, UpgradeUi *ui,
                                    const UpgradeOptions &options)
{
    const QString source = arguments.source;
    if (source.isEmpty())
        throw UdbCommandLineError(QStringLiteral("Не указан файл БД.\nЗапустите программу с аргументами "
                                                 "srcfdb\\<файл БД .fdb> [dstfdb\\<файл БД .fdb>] или QuorvelSetup."));
    if (!QFileInfo(source).isFile())
        throw UdbCommandLineError(QStringLiteral("Файл БД не найден: \"") + source
                                  + QStringLiteral("\".\nУкажите существующий файл БД: srcfdb\\<файл БД .fdb>."));
    if (QFileInfo(source).suffix().toLower() != QLatin1String("fdb"))
        throw UdbCommandLineError(QStringLiteral("Файл БД должен иметь расширение .fdb: \"") + source
                                  + QStringLiteral("\".\nУкажите файл БД Firebird: srcfdb\\<файл БД .fdb>."));
    const QString destination = arguments.destination.isEmpty() ? source : arguments.destination;
    // Paths are compared in absolute form, so a relative and a full spelling of one path mean an
    // upgrade in place.
    const bool move = QFileInfo(destination).absoluteFilePath() != QFileInfo(source).absoluteFilePath();
    if (move && !isFdb(destination))
        throw UdbCommandLineError(QStringLiteral("Файл назначения должен иметь расширение .fdb: \"") + destination
                                  + QStringLiteral("\".\nУкажите его так: dstfdb\\<файл БД .fdb>."));
    // The folder is checked now because the move does not create it and would otherwise fail only
    // after the whole upgrade.
    if (move) {
        const QFileInfo folder(QFileInfo(destination).absolutePath());
        if (!folder.isDir())
            throw UdbCommandLineError(QStringLiteral("Нет папки файла назначения: \"") + folder.filePath()
                                      + QStringLiteral("\".\nУкажите файл в существующей папке: dstfdb\\<файл БД .fdb>."));
        if (!folder.isWritable())
            throw UdbCommandLineError(QStringLiteral("Нет права записи в папку файла назначения: \"") + folder.filePath()
                                      + QStringLiteral("\".\nУкажите файл в папке, доступной для записи: dstfdb\\<файл БД .fdb>."));
    }

    UpgradeOptions run = options;
    run.commandLine = true;
    run.noBackup = arguments.noBackup;
    UpgradeResult result = UpgradeDBversion(source, processLog, run, ui);
    // UpgradeDBversion can return with an older version; throwing here keeps such a database from
    // being moved to the destination.
    if (result.versionAfter != QLatin1String(common::NEW_Quorvel_DB_VERSION))
        throw UpgradeError(stayedAtVersionText(result.versionAfter));
    if (move)
        MoveUpgradedDatabase(source, destination);
    return result;
}

QString localDatabaseFile()
{
    // Relative names are taken against the program folder, as every program of the suite opens them.
    return common::QuorvelLocalDBFileName();
}

// An existing row is left as it is, password included, so repeated runs change nothing.
void EnsureAdministratorRow(common::FirebirdDatabase &db, LogView *processLog)
{
    const QString name = QStringLiteral("QuorvelADMIN");
    const QVariant found = common::GetQueryAloneFieldValue(
        db, QStringLiteral("SELECT COUNT(*) FROM USERS WHERE USERNAME = :p1"), QVariant(name), QVariant(0));
    if (found.toInt() > 0)
        return;
    common::ExecIBQueryInTransaction(db, QStringLiteral("INSERT INTO USERS (USERNAME, ENCWORD) VALUES (:p1, :p2)"),
                                     QVariantList{name, common::EncryptQuorvelServerPassword(common::defaultAdministratorPassword())});
    WriteLogLine(QStringLiteral("Создана учётная запись администратора QuorvelADMIN с паролем по умолчанию"), {},
                 processLog);
}

void SettleDatabaseKeys(LogView *processLog)
{
    const QString stored = common::Quorvel_INIRead(QStringLiteral("DatabaseConnection"),
                                                   QStringLiteral("LocalDatabase"), QString());
    for (const char *key : {"ServerDatabase", "ModBusDatabase", "MMSDatabase"}) {
        const QString value = common::Quorvel_INIRead(QStringLiteral("DatabaseConnection"), QLatin1String(key), QString());
        if (common::DatabaseKeyFound(value))
            continue;
        // The key gets the LocalDatabase text as stored in the ini, not the resolved file name,
        // and the change is logged only when the write reports success.
        if (!common::Quorvel_INIRemember(QStringLiteral("DatabaseConnection"), QLatin1String(key), stored))
            continue;
        WriteLogLine(QStringLiteral("[DatabaseConnection] ") + QLatin1String(key) + QStringLiteral(": БД \"") + value
                         + QStringLiteral("\" не найдена, указана локальная БД \"") + stored + u'"',
                     {}, processLog);
    }
}

// A version that stays old is returned to the caller rather than thrown, unlike in
// RunCommandLineUpgrade.
UpgradeResult RunInstallerUpgrade(LogView *processLog, UpgradeUi *ui, const UpgradeOptions &options)
{
    const QString file = localDatabaseFile();
    if (file.isEmpty())
        throw UpgradeError(QStringLiteral("UpgradeDBversion Error: [DatabaseConnection] LocalDatabase is empty"));
    if (!QFileInfo::exists(file)) {
        WriteLogLine(QStringLiteral("Создание БД ") + file, {}, processLog);
        QDir().mkpath(QFileInfo(file).absolutePath());
        QString login;
        QString password;
        common::GetQuorvelFBUserAndPassword(common::kStorageLocalFB, login, password);
        try {
            createQuorvelDatabase(file, login, password);
        } catch (const std::exception &e) {
            // A database that cannot be created ends the run, since there is nothing to upgrade.
            throw UpgradeError(QStringLiteral("Cannot create the database ") + file + QStringLiteral(": ")
                               + QString::fromUtf8(e.what()));
        }
    }
    // The empty transport template lives beside the local database; the transfer program exports into copies.
    try {
        QString login;
        QString password;
        common::GetQuorvelFBUserAndPassword(common::kStorageLocalFB, login, password);
        createEmptyTransportTemplate(QFileInfo(file).absolutePath(), login, password);
    } catch (const std::exception &e) {
        // A failed template is only logged; the upgrade of the local database does not depend on
        // it.
        WriteLogLine(QStringLiteral("Не удалось создать пустую транспортную БД: ") + QString::fromUtf8(e.what()), {},
                     processLog);
    }
    UpgradeOptions run = options;
    run.installer = true;
    UpgradeResult result = UpgradeDBversion(file, processLog, run, ui);
    // The account and the keys are settled only on a database that reached the current version.
    if (result.versionAfter == QLatin1String(common::NEW_Quorvel_DB_VERSION)) {
        QString login;
        QString password;
        common::GetQuorvelFBUserAndPassword(common::kStorageLocalFB, login, password);
        common::FirebirdDatabase db;
        try {
            if (!common::OpenInterbaseDatabase(db, file, login, password))
                throw UpgradeError(QStringLiteral("Cannot open ") + file);
            EnsureAdministratorRow(db, processLog);
        } catch (const std::exception &e) {
            throw UpgradeError(QStringLiteral("Cannot create the administrator account: ") + QString::fromUtf8(e.what()));
        }
        SettleDatabaseKeys(processLog);
    }
    return result;
}

}  // namespace quorvel::dbupgrade
