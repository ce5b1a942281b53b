/*
 * Reads, writes and deletes keys of the shared settings file and supplies a value for keys that
 * are missing or empty. One table of defaults serves QuorvelIniDefault and, through it, the
 * two-argument Quorvel_INIRead. Quorvel_INIWrite and the delete functions leave errors to the
 * caller, while Quorvel_INIRemember and RepairMMSDatabasePath report them and go on.
 * LibraryLifetime ties the parts to a program's run: it prepares the Firebird environment and
 * brings the MMS database key into line with the server key at start and end.
 */
#include "common/QuorvelIni.h"

#include "common/ConnectParams.h"
#include "common/FormUtils.h"
#include "common/IniFile.h"
#include "common/PasswordCipher.h"
#include "common/Utils.h"
#include "platform/FirebirdEnvironment.h"

#include <QFileInfo>

#include <cstdio>

namespace quorvel::common {

namespace {
const QString kDbSection = QStringLiteral("DatabaseConnection");
}

QString QuorvelIniFile()
{
    // The name is appended as it is, so the folder text has to end with a separator.
    return D_AppFolder() + QStringLiteral("Quorvel.ini");
}

QString Quorvel_INIRead(const QString &section, const QString &key, const QString &defaultValue)
{
    // Asking with an empty default makes a missing key and an empty value look alike, so one test
    // covers both. A caller therefore cannot tell that a key was stored empty.
    const QString value = ReadIni(QuorvelIniFile(), section, key, QString());
    return value.isEmpty() ? defaultValue : value;
}

QString Quorvel_INIRead(const QString &section, const QString &key)
{
    return Quorvel_INIRead(section, key, QuorvelIniDefault(section, key));
}

const QList<QuorvelIniKey> &quorvelIniDefaults()
{
    // The lambda runs once, on the first call, and later calls share the list, so references to it
    // stay usable while the program runs. The default password is enciphered under the key in
    // effect at that moment.
    static const QList<QuorvelIniKey> keys = [] {
        const QString db = QStringLiteral("DatabaseConnection");
        // Held enciphered, like the passwords in the file, so that a reader can treat a default
        // and a stored value the same way.
        const QString password = EncryptQuorvelServerPassword(defaultDatabasePassword());
        QList<QuorvelIniKey> k = {
            {db, QStringLiteral("LocalDatabase"), defaultLocalDatabase()},
            {db, QStringLiteral("LocalLogin"), defaultDatabaseLogin()},
            {db, QStringLiteral("LocalPassword"), password},
        };
        // Each name yields three keys: "Server" gives ServerDatabase, ServerLogin and
        // ServerPassword. The Local keys stand apart above because their database default is a
        // different one.
        for (const char *group : {"Server", "ModBus", "MMS", "Ririzi"}) {
            const QString g = QLatin1String(group);
            k.append({db, g + QStringLiteral("Database"), defaultOtherDatabase()});
            k.append({db, g + QStringLiteral("Login"), defaultDatabaseLogin()});
            k.append({db, g + QStringLiteral("Password"), password});
        }
        // Seconds a statement waits on a row another connection holds.
        k.append({db, QStringLiteral("LockTimeout"), QStringLiteral("5")});
        const QString ui = QStringLiteral("Interface");
        const QString dirs = QStringLiteral("Directories");
        const QString param = QStringLiteral("PARAM");
        const QString units = QStringLiteral("DefaultUnits");
        const QString sched = QStringLiteral("Scheduler");
        const QString themes = QStringLiteral("THEMES");
        // A key added here gets its default in the two-argument Quorvel_INIRead without further
        // changes; a key left out reads as empty text when it is missing.
        k += QList<QuorvelIniKey>{
            {ui, QStringLiteral("UseServerDBAsDefault"), QStringLiteral("OFF")},
            {ui, QStringLiteral("MaxColor"), QStringLiteral("255")},
            {ui, QStringLiteral("MinColor"), QStringLiteral("16711680")},
            {ui, QStringLiteral("IntBottomPanelHeight"), QStringLiteral("1")},
            {ui, QStringLiteral("HintUnsortedAutoShow"), QStringLiteral("ON")},
            {ui, QStringLiteral("SHD_MinimizeToTray"), QStringLiteral("OFF")},
            {ui, QStringLiteral("SHD_VerboseLog"), QStringLiteral("OFF")},
            {ui, QStringLiteral("SHD_PrintVirtualQueuesToLog"), QStringLiteral("OFF")},
            {ui, QStringLiteral("AUP_MinimizeToTray"), QStringLiteral("OFF")},
            {ui, QStringLiteral("AUP_MaxFailedPasses"), QStringLiteral("3")},
            {ui, QStringLiteral("SiteAddress"), QStringLiteral("https://www.quorvel.ru")},
            {dirs, QStringLiteral("LOGDir"), QStringLiteral(".\\Log")},
            {dirs, QStringLiteral("OBSDir"), QStringLiteral(".\\..\\TempFiles\\Arc~")},
            {dirs, QStringLiteral("ArcDir"), QStringLiteral(".\\..\\Arc")},
            {dirs, QStringLiteral("TmpDir"), QStringLiteral(".\\..\\Tmp")},
            {param, QStringLiteral("KeepLogTime"), QStringLiteral("7")},
            {param, QStringLiteral("ExitPeriod"), QStringLiteral("15")},
            {param, QStringLiteral("RepeatTime"), QStringLiteral("15")},
            {param, QStringLiteral("DebugLogMPR"), QStringLiteral("0")},
            {units, QStringLiteral("Pressure"), QStringLiteral("бар")},
            {units, QStringLiteral("Temperature"), QStringLiteral("К")},
            {units, QStringLiteral("WorkCubes"), QStringLiteral("м3")},
            {units, QStringLiteral("StandCubes"), QStringLiteral("м3")},
            {sched, QStringLiteral("DataHolePatching"), QStringLiteral("OFF")},
            {sched, QStringLiteral("LivrenAutoStart"), QStringLiteral("OFF")},
            {sched, QStringLiteral("ViaMobileOperId"), QStringLiteral("Нет")},
            {QStringLiteral("MMS"), QStringLiteral("AnswerTimeout"), QStringLiteral("60000")},
            {themes, QStringLiteral("iniGet"), QStringLiteral("0")},
            {themes, QStringLiteral("iniQuorvelRThemesNum"), QStringLiteral("1")},
        };
        return k;
    }();
    return keys;
}

QString QuorvelSiteAddress()
{
    return Quorvel_INIRead(QStringLiteral("Interface"), QStringLiteral("SiteAddress"));
}

QString QuorvelIniDefault(const QString &section, const QString &key)
{
    // The first match wins, so a second entry with the same section and key, even in other letter
    // case, would have no effect.
    for (const QuorvelIniKey &k : quorvelIniDefaults())
        if (k.section.compare(section, Qt::CaseInsensitive) == 0 && k.key.compare(key, Qt::CaseInsensitive) == 0)
            return k.defaultValue;
    return QString();
}

void Quorvel_INIWrite(const QString &section, const QString &key, const QString &value)
{
    WriteIni(QuorvelIniFile(), section, key, value);
}

QString SettingsNotSavedText(const QString &reason)
{
    return QStringLiteral("Настройки не сохраняются: ") + reason;
}

bool Quorvel_INIRemember(const QString &section, const QString &key, const QString &value)
{
    // Only IniError is turned into a report and false; another exception still reaches the caller.
    try {
        Quorvel_INIWrite(section, key, value);
        return true;
    } catch (const IniError &e) {
        ReportSettingsProblem(QuorvelIniFile(), SettingsNotSavedText(e.message()));
        return false;
    }
}

bool QuorvelIniDeleteKey(const QString &section, const QString &key)
{
    return IniDeleteKey(QuorvelIniFile(), section, key);
}

bool QuorvelIniDeleteSection(const QString &section)
{
    return IniDeleteSection(QuorvelIniFile(), section);
}

QString missingIniCaption()
{
    return QStringLiteral("Внимание!");
}

QString missingIniText()
{
    return QStringLiteral("КВОРВЕЛ некорректно установлен на этом\r\nкомпьютере. Попробуйте установить заново.");
}

void EnsureIniFileExists(const MissingIniHandler &tell)
{
    if (QFileInfo::exists(QuorvelIniFile()))
        return;
    if (tell) {
        tell(missingIniCaption(), missingIniText());
    } else {
        std::fprintf(stderr, "%s\n%s\n", missingIniCaption().toLocal8Bit().constData(),
                     missingIniText().toLocal8Bit().constData());
        // A process that ends at once need not flush its streams, so the text is pushed out first.
        std::fflush(stderr);
    }
    // Also reached when `tell` returns, so a handler that comes back does not let the program run
    // on without its settings.
    KillTheProcess();
}

QString QuorvelServerDBFileName()
{
    // The explicit empty default bypasses the table of defaults: an unset ServerDatabase goes on
    // as empty text, not as defaultOtherDatabase(). The local path below is read in the same way.
    return ResolveDatabaseKey(Quorvel_INIRead(kDbSection, QStringLiteral("ServerDatabase"), QString()));
}

QString QuorvelLocalDBFileName()
{
    return ExcludeLocalhostFromDbName(Quorvel_INIRead(kDbSection, QStringLiteral("LocalDatabase"), QString()));
}

QString QuorvelLocalDBDir()
{
    const QString file = QuorvelLocalDBFileName();
    // Without this stop the slash added below would turn an unset database into a folder path.
    if (file.isEmpty())
        return QString();
    QString dir = QFileInfo(file).path();
    // A file directly under the root already has the path "/", which must not become "//";
    // /data/main.fdb gives /data and then /data/.
    if (!dir.endsWith(QLatin1Char('/')))
        dir += QLatin1Char('/');
    return dir;
}

void RepairMMSDatabasePath()
{
    const QString file = QuorvelIniFile();
    if (!QFileInfo::exists(file))
        return;
    try {
        // Reading, comparing and setting happen within one update, so the decision rests on the
        // same document that receives the change.
        IniFile(file).update([](IniDocument &doc) {
            const QString server = doc.value(kDbSection, QStringLiteral("ServerDatabase"));
            const QString mms = doc.value(kDbSection, QStringLiteral("MMSDatabase"));
            // The server value wins even when it is empty: a filled MMSDatabase is then emptied.
            // Values that differ only in letter case are left as they are.
            if (server.compare(mms, Qt::CaseInsensitive) != 0)
                doc.setValue(kDbSection, QStringLiteral("MMSDatabase"), server);
        });
    } catch (const std::exception &e) {
        // LibraryLifetime also calls this from its destructor, where an escaping exception would
        // terminate the program, so standard exceptions end here as a report.
        ReportSettingsProblem(file, QStringLiteral("Настройки не сохраняются: ") + QString::fromUtf8(e.what()));
    }
}

LibraryLifetime::LibraryLifetime()
{
    platform::prepareFirebirdEnvironment(D_AppFolder());
    RepairMMSDatabasePath();
}

LibraryLifetime::~LibraryLifetime()
{
    // The second run carries over a ServerDatabase value that was changed while the program ran.
    RepairMMSDatabasePath();
}

}  // namespace quorvel::common
