#pragma once

// The values of the analysis program's settings dialog: default units, the colours of the minimum and
// maximum marks, the default database, the supplier fields of the main database, the FTP folder and the
// configured database paths.

#include "common/ConnectParams.h"
#include "common/DbConnectPrompt.h"

#include <QString>
#include <QStringList>

#include <functional>

namespace quorvel::common {
class FirebirdDatabase;
}

namespace quorvel::analysis {

// Items of the unit boxes.
QStringList PressureUnits();     // "бар", "Па", "Атм", "кгс/см2", "кПа"
QStringList TemperatureUnits();  // "°C", "К" (Cyrillic), "F"
QStringList CubeUnits();         // "м3"

inline constexpr quint32 kDefaultMaxColor = 255;       // red
inline constexpr quint32 kDefaultMinColor = 16711680;  // blue

struct TSettingValues {
    QString Pressure, Temperature, WorkCubes, StandCubes;
    quint32 MaxColor = kDefaultMaxColor, MinColor = kDefaultMinColor;
    bool ServerDBAsDefault = false;
    QString SupFirm, SupPerson, AccountDuty;
    QString FTPArcDir;
    QString LocalDatabase, ServerDatabase, ModBusDatabase, MMSDatabase, RiriziDatabase;
};

// The units the views convert to ([DefaultUnits] with their defaults).
struct TSettingsUnits;
TSettingsUnits StoredUnits();

// Reads the values from Quorvel.ini and the first Versies row (none without a connected database) and drops
// the obsolete keys and sections. A colour that is no integer gives its default and a line to `log`.
TSettingValues LoadSettingValues(common::FirebirdDatabase *db, const std::function<void(const QString &)> &log = {});

// Stores the values: the INI keys (FTPArcDir only for an existing folder), then the Versies fields in a
// transaction of their own, refused through AbortIfServerAccessDenied for a non-administrator on a server.
void SaveSettingValues(const TSettingValues &values, common::FirebirdDatabase *db, const common::LoginState &login,
                       common::DbConnectPrompt &prompt);

}  // namespace quorvel::analysis
