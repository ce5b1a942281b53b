#pragma once

#include <QList>
#include <QString>

#include <functional>

namespace quorvel::common {

// Quorvel.ini, the settings file shared by every program, in the program folder (D_AppFolder).
// Every routine opens the file, acts and closes it; section and key names ignore letter case.

// Full path of Quorvel.ini.
QString QuorvelIniFile();

// The key's value when it is not empty, else the default (a missing key, an empty value and a missing file
// all give the default).
QString Quorvel_INIRead(const QString &section, const QString &key, const QString &defaultValue);
// The same with the suite's default of the key (QuorvelIniDefault).
QString Quorvel_INIRead(const QString &section, const QString &key);

// One key of Quorvel.ini with the value its readers use when it is missing or empty.
struct QuorvelIniKey
{
    QString section;
    QString key;
    QString defaultValue;
};
// The keys of the suite that have a default (the shipped Quorvel.ini holds them with these values).
const QList<QuorvelIniKey> &quorvelIniDefaults();
// The default of a key (section and key ignore letter case); empty for keys without one.
QString QuorvelIniDefault(const QString &section, const QString &key);
// Writes the key (section, key and file are created when missing). Throws IniError when it cannot write.
void Quorvel_INIWrite(const QString &section, const QString &key, const QString &value);
// The same for values a program only remembers (choices, marks, the window's state): a settings file that
// cannot be written (a read-only program folder) is reported once (ReportSettingsProblem) and the program goes
// on. Returns whether the value was written.
bool Quorvel_INIRemember(const QString &section, const QString &key, const QString &value);
// The text that tells a user that settings were not saved, and why.
QString SettingsNotSavedText(const QString &reason);
// Deletes the key / erases the section when it exists; returns whether it existed. A missing key or
// section leaves the file untouched.
bool QuorvelIniDeleteKey(const QString &section, const QString &key);
bool QuorvelIniDeleteSection(const QString &section);

// Called when Quorvel.ini is missing: shows the message (caption, text) and does not return.
using MissingIniHandler = std::function<void(const QString &caption, const QString &text)>;

// When Quorvel.ini is missing: tells the user "КВОРВЕЛ некорректно установлен..." through `tell` (by default
// on the standard error output) and ends the process at once with exit code 0.
void EnsureIniFileExists(const MissingIniHandler &tell = {});
// The texts of that message.
QString missingIniCaption();
QString missingIniText();

// [Interface] SiteAddress: the maker's web address, shown by the About box and in the outdated-program
// message of the topology configurator and the communication manager.
QString QuorvelSiteAddress();

// [DatabaseConnection] ServerDatabase as the connection takes it (ResolveDatabaseKey).
QString QuorvelServerDBFileName();
// [DatabaseConnection] LocalDatabase as a full path (ExcludeLocalhostFromDbName).
QString QuorvelLocalDBFileName();
// The folder of QuorvelLocalDBFileName with a trailing slash.
QString QuorvelLocalDBDir();

// Sets [DatabaseConnection] MMSDatabase to the ServerDatabase value when the two differ (letter case
// ignored; two empty values are equal). A missing Quorvel.ini is left missing. Errors are not raised.
void RepairMMSDatabasePath();

// Start-up and shutdown of the common library in a program: create one in main() before the first form and
// keep it until the program ends. Points the embedded Firebird engine at the private root of the program
// folder (before any connection) and runs RepairMMSDatabasePath at both ends.
class LibraryLifetime
{
public:
    LibraryLifetime();
    ~LibraryLifetime();
    LibraryLifetime(const LibraryLifetime &) = delete;
    LibraryLifetime &operator=(const LibraryLifetime &) = delete;
};

}  // namespace quorvel::common
