// The database connection settings program without its window: the connection keys of a chosen
// Quorvel.ini, their save, the connection test and the notice to the programs that reread the settings.
#pragma once

#include <QString>

#include "common/ConnectParams.h"

namespace quorvel::dbparams {

// Message codes posted after a save: to the analysis window (by class) and to its settings dialog (by
// caption).
inline constexpr int kSettingsSavedMessage = 1344;
inline constexpr int kSettingsDialogMessage = 1128;
inline const QString kAnalysisWindowClass = QStringLiteral("TQuorvel_DataAnForm");
inline const QString kSettingsDialogCaption = QStringLiteral("Настройки");

// The connection keys of one settings file as the window edits them.
struct DbConnectionSettings
{
    common::DBConnectParams params;  // LocalDatabase expanded to a full path
    QString storedLocalDatabase;     // LocalDatabase as the file holds it
};

// Reads the fifteen keys of the file (LoadDBConnectParamsFromQuorvelIni: missing keys are written with
// their defaults, passwords enciphered). Throws common::ConnectParamsError when the file does not exist.
DbConnectionSettings LoadConnectionSettings(const QString &iniFile, const common::ErrorReporter &report = {});

// Writes LocalDatabase, LocalLogin, LocalPassword, ServerDatabase, ServerLogin, ServerPassword,
// ModBusDatabase, ModBusLogin, ModBusPassword into [DatabaseConnection] in one locked update, passwords
// enciphered; `withMms` adds MMSDatabase (always the server database), MMSLogin and MMSPassword. The other
// keys stay as they are. A local path equal to the loaded (expanded) one keeps
// its stored text. A missing file is reported as "Файл не найден: " + path; a write error with its text.
// Returns whether the keys were written.
bool SaveConnectionSettings(const QString &iniFile, const common::DBConnectParams &edited,
                            const DbConnectionSettings &loaded, const common::ErrorReporter &report,
                            bool withMms = false);

// True when a connection with these values opens (InterbaseDatabaseExists answers "OK"); the database is a
// settings key's value (ResolveDatabaseKey).
bool TestDBLink(const QString &database, const QString &login, const QString &password);

// Posts 1344 to the analysis window and 1128 to the settings dialog, each only when it exists.
void NotifySettingsSaved();

// The text of the connection string help.
QString DbConnectionFormatText();

}  // namespace quorvel::dbparams
