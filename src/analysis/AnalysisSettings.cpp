/*
 * Loads and saves the analysis program's settings, which live in two places: units, colours, the
 * archive directory and database names in the ini file, and the firm, person and duty values in
 * the main database. LoadSettingValues gathers both into one TSettingValues; SaveSettingValues
 * writes the ini part first and the database part last. Without an open connection the database
 * part is skipped in both directions. The database names are loaded here but not written back.
 */
#include "analysis/AnalysisSettings.h"

#include "analysis/AnalizUtils.h"
#include "common/DeviceHelpers.h"
#include "common/FirebirdDatabase.h"
#include "common/FirebirdUtils.h"
#include "common/QuorvelIni.h"
#include "common/ServerLogin.h"

#include <QDir>

namespace quorvel::analysis {

namespace {

const QString kUnits = QStringLiteral("DefaultUnits");
const QString kInterface = QStringLiteral("Interface");
const QString kConnection = QStringLiteral("DatabaseConnection");

QString read(const QString &section, const QString &key, const QString &def = {})
{
    return common::Quorvel_INIRead(section, key, def);
}

quint32 colour(const QString &key, quint32 def, const std::function<void(const QString &)> &log)
{
    // The default goes in as text and passes through the same parse as a stored value.
    const QString text = read(kInterface, key, QString::number(def));
    bool ok = false;
    // Parsed as 64 bits so that the range can be tested before narrowing: -1 and 4294967296 are
    // both refused instead of wrapping round.
    const qint64 v = text.trimmed().toLongLong(&ok);
    if (ok && v >= 0 && v <= 0xFFFFFFFFLL)
        return quint32(v);
    if (log)
        log(QStringLiteral("[Interface] %1 = '%2' is no colour; %3 used").arg(key, text).arg(def));
    return def;
}

}  // namespace

QStringList PressureUnits()
{
    return {QStringLiteral("бар"), QStringLiteral("Па"), QStringLiteral("Атм"), QStringLiteral("кгс/см2"),
            QStringLiteral("кПа")};
}

QStringList TemperatureUnits()
{
    return {QStringLiteral("°C"), QStringLiteral("К"), QStringLiteral("F")};
}

QStringList CubeUnits()
{
    return {QStringLiteral("м3")};
}

// Uses the same keys and defaults as LoadSettingValues; the two must change together, or
// calculations and the settings dialog would differ while nothing is stored.
TSettingsUnits StoredUnits()
{
    TSettingsUnits u;
    u.Pressure = read(kUnits, QStringLiteral("Pressure"), QStringLiteral("бар"));
    u.Temperature = read(kUnits, QStringLiteral("Temperature"), QStringLiteral("К"));
    u.WorkCubes = read(kUnits, QStringLiteral("WorkCubes"), QStringLiteral("м3"));
    return u;
}

TSettingValues LoadSettingValues(common::FirebirdDatabase *db, const std::function<void(const QString &)> &log)
{
    TSettingValues v;
    v.Pressure = read(kUnits, QStringLiteral("Pressure"), QStringLiteral("бар"));
    v.Temperature = read(kUnits, QStringLiteral("Temperature"), QStringLiteral("К"));
    v.WorkCubes = read(kUnits, QStringLiteral("WorkCubes"), QStringLiteral("м3"));
    v.StandCubes = read(kUnits, QStringLiteral("StandCubes"), QStringLiteral("м3"));
    v.MaxColor = colour(QStringLiteral("MaxColor"), kDefaultMaxColor, log);
    v.MinColor = colour(QStringLiteral("MinColor"), kDefaultMinColor, log);
    // Loading also changes the ini file: these keys and sections are removed each time, so nothing
    // kept under them lasts.
    common::QuorvelIniDeleteKey(kConnection, QStringLiteral("SQLDataSource"));
    common::QuorvelIniDeleteKey(kConnection, QStringLiteral("CurrentStorageType"));
    for (const char *section : {"ShareFolder", "MDB_LastPosition", "SQL_LastPosition"})
        common::QuorvelIniDeleteSection(QLatin1String(section));
    // Only the exact text "ON" switches this on; a missing key reads as empty and means off.
    v.ServerDBAsDefault = read(kInterface, QStringLiteral("UseServerDBAsDefault")) == QLatin1String("ON");
    if (db && db->connected()) {
        const common::TQuorvelDBGlobals g = common::GetQuorvelDBGlobals(*db);
        v.SupFirm = g.SupFirm;
        v.SupPerson = g.SupPerson;
        v.AccountDuty = g.AccountDuty;
    }
    v.FTPArcDir = read(QStringLiteral("Directories"), QStringLiteral("FTPArcDir"));
    v.LocalDatabase = read(kConnection, QStringLiteral("LocalDatabase"));
    v.ServerDatabase = read(kConnection, QStringLiteral("ServerDatabase"));
    v.ModBusDatabase = read(kConnection, QStringLiteral("ModBusDatabase"));
    v.MMSDatabase = read(kConnection, QStringLiteral("MMSDatabase"));
    v.RiriziDatabase = read(kConnection, QStringLiteral("RiriziDatabase"));
    return v;
}

void SaveSettingValues(const TSettingValues &values, common::FirebirdDatabase *db, const common::LoginState &login,
                       common::DbConnectPrompt &prompt)
{
    common::Quorvel_INIWrite(kInterface, QStringLiteral("UseServerDBAsDefault"),
                             values.ServerDBAsDefault ? QStringLiteral("ON") : QStringLiteral("OFF"));
    common::Quorvel_INIWrite(kUnits, QStringLiteral("Pressure"), values.Pressure);
    common::Quorvel_INIWrite(kUnits, QStringLiteral("Temperature"), values.Temperature);
    common::Quorvel_INIWrite(kUnits, QStringLiteral("WorkCubes"), values.WorkCubes);
    common::Quorvel_INIWrite(kUnits, QStringLiteral("StandCubes"), values.StandCubes);
    // Colours are stored as decimal numbers, the form that colour() reads back.
    common::Quorvel_INIWrite(kInterface, QStringLiteral("MaxColor"), QString::number(values.MaxColor));
    common::Quorvel_INIWrite(kInterface, QStringLiteral("MinColor"), QString::number(values.MinColor));
    // An empty or missing directory leaves the stored one in place. The empty test is needed
    // because QDir takes an empty path as the current directory, which exists.
    if (!values.FTPArcDir.isEmpty() && QDir(values.FTPArcDir).exists())
        common::Quorvel_INIWrite(QStringLiteral("Directories"), QStringLiteral("FTPArcDir"), values.FTPArcDir);
    if (!db || !db->connected())
        return;
    // Has to precede the UPDATE. The ini values are already written by now, so an abort here
    // doesn't undo them.
    common::AbortIfServerAccessDenied(*db, login, prompt);
    // Without a WHERE clause the values go to every row of Versies.
    common::ExecIBQueryInTransaction(*db,
                                     QStringLiteral("UPDATE Versies SET SupFirm = :p1, SupPerson = :p2, AccountDuty = :p3"),
                                     QVariantList{values.SupFirm, values.SupPerson, values.AccountDuty});
}

}  // namespace quorvel::analysis
