/*
 * Moves the connection settings between an ini file and the program, tries out a connection and
 * tells other programs about a save. A load keeps the local database path in two forms, expanded
 * for editing and as stored in the file, and a save uses both to decide which text to write. The
 * settings handed to a save should therefore come from a load of the same file. A save turns
 * exceptions into a report and a false result, while a load lets them through.
 */
#include "dbparams/DbParams.h"

#include <QFileInfo>
#include <QStringList>

#include "common/FirebirdUtils.h"
#include "common/IniFile.h"
#include "common/PasswordCipher.h"
#include "common/WinPath.h"
#include "platform/MessageBus.h"

namespace quorvel::dbparams {

namespace {

// Used for both reading and writing, so the stored local path comes from the same section that a
// save writes.
const QString kSection = QStringLiteral("DatabaseConnection");

}  // namespace

DbConnectionSettings LoadConnectionSettings(const QString &iniFile, const common::ErrorReporter &report)
{
    DbConnectionSettings settings;
    common::LoadDBConnectParamsFromQuorvelIni(iniFile, settings.params, report);
    // Read after the load, which fills in missing keys, so this is the text the file holds at the
    // end of it.
    settings.storedLocalDatabase =
        common::IniFile(common::fromWinPath(iniFile)).readString(kSection, QStringLiteral("LocalDatabase"));
    return settings;
}

bool SaveConnectionSettings(const QString &iniFile, const common::DBConnectParams &edited,
                            const DbConnectionSettings &loaded, const common::ErrorReporter &report, bool withMms)
{
    const QString file = QFileInfo(common::fromWinPath(iniFile)).absoluteFilePath();
    if (!QFileInfo::exists(file)) {
        // The reporter is optional; without one, the false result is the only sign of failure.
        if (report)
            report(QStringLiteral("Файл не найден: ") + iniFile);
        return false;
    }
    // If the file holds, say, DB\Main.fdb and the load expanded it to C:\App\DB\Main.fdb, an
    // untouched field writes DB\Main.fdb back, so the file keeps its short form. The comparison is
    // exact: a change of letter case alone counts as an edit and stores the edited text.
    const QString local = edited.LocalDatabase == loaded.params.LocalDatabase ? loaded.storedLocalDatabase
                                                                             : edited.LocalDatabase;
    try {
        // The list is complete, passwords enciphered, before the update starts, so an exception
        // while building it leaves the file as it was.
        QList<std::pair<QString, QString>> keys{
            {QStringLiteral("LocalDatabase"), local},
            {QStringLiteral("LocalLogin"), edited.LocalLogin},
            {QStringLiteral("LocalPassword"), common::EncryptQuorvelServerPassword(edited.LocalPassword)},
            {QStringLiteral("ServerDatabase"), edited.ServerDatabase},
            {QStringLiteral("ServerLogin"), edited.ServerLogin},
            {QStringLiteral("ServerPassword"), common::EncryptQuorvelServerPassword(edited.ServerPassword)},
            {QStringLiteral("ModBusDatabase"), edited.ModBusDatabase},
            {QStringLiteral("ModBusLogin"), edited.ModBusLogin},
            {QStringLiteral("ModBusPassword"), common::EncryptQuorvelServerPassword(edited.ModBusPassword)},
        };
        // The server database is written for MMS too; edited.MMSDatabase is not consulted.
        if (withMms)
            keys << std::pair{QStringLiteral("MMSDatabase"), edited.ServerDatabase}
                 << std::pair{QStringLiteral("MMSLogin"), edited.MMSLogin}
                 << std::pair{QStringLiteral("MMSPassword"), common::EncryptQuorvelServerPassword(edited.MMSPassword)};
        common::IniFile(file).update([&keys](common::IniDocument &doc) {
            for (const auto &[key, value] : keys)
                doc.setValue(kSection, key, value);
        });
    } catch (const std::exception &e) {
        if (report)
            report(QString::fromUtf8(e.what()));
        return false;
    }
    return true;
}

bool TestDBLink(const QString &database, const QString &login, const QString &password)
{
    // Any answer other than OK counts as a failure, and its text is dropped, so callers cannot
    // tell a wrong password from an unreachable server.
    return common::InterbaseDatabaseExists(common::ResolveDatabaseKey(database), login, password) == QLatin1String("OK");
}

void NotifySettingsSaved()
{
    platform::postToBusClass(kAnalysisWindowClass, kSettingsSavedMessage);
    platform::postToBusCaption(kSettingsDialogCaption, kSettingsDialogMessage);
}

QString DbConnectionFormatText()
{
    const QString path = QStringLiteral("C:\\Quorvel\\DB\\Quorvel.fdb");
    return QStringList{
        QStringLiteral("Формат строки подключения к БД КВОРВЕЛ (СУБД Firebird):"),
        QString(),
        QStringLiteral("\t<строка подключения к БД> ::= [<сервер>[/<порт>]:]<БД>"),
        QStringLiteral("\t<сервер> ::= <DNS-имя компьютера>|<TCPIP-адрес>"),
        QStringLiteral("\t<порт> ::= <номер порта службы Firebird>"),
        QStringLiteral("\t<БД> ::= <полное имя файла БД>|<алиас>"),
        QString(),
        QStringLiteral(" Примеры cтрок подключения к БД КВОРВЕЛ:"),
        QStringLiteral("\t") + path,
        QStringLiteral("\tlocalhost:") + path,
        QStringLiteral("\t127.0.0.0:") + path,
        QStringLiteral("\tGASSERVER:") + path,
        QStringLiteral("\t192.168.1.10:") + path,
        QStringLiteral("\t192.168.1.10/3051:") + path,
        QStringLiteral("\t192.168.1.10/38011:QUORVEL"),
    }.join(u'\n');
}

}  // namespace quorvel::dbparams
