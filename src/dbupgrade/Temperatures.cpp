#include "dbupgrade/Temperatures.h"

#include "common/DbVersion.h"
#include "common/DbVersionCheck.h"
#include "common/FirebirdUtils.h"
#include "common/QuorvelIni.h"

#include <QFileInfo>

namespace quorvel::dbupgrade {

namespace {
const QString kInterface = QStringLiteral("Interface");
const QString kLastDevnumKey = QStringLiteral("LastCelsiusDevnum");
const QString kDatabaseKey = QStringLiteral("LastCelsiusDatabase");
}  // namespace

void ConvertDeviceTemperaturesToCelsius(common::FirebirdDatabase &db, const QString &devnum)
{
    static const char *const columns[][2] = {
        {"MONVALUES", "TAVER"}, {"INT260", "TEMP"}, {"INT260", "AMBTEMP"}, {"DAILYVALUES", "TEMP"}, {"INTVAL", "T"}};
    for (const auto &c : columns) {
        const QString table = QString::fromLatin1(c[0]);
        const QString column = QString::fromLatin1(c[1]);
        common::ExecIBQueryInTransaction(
            db, QStringLiteral("update %1 set %2 = %2 - 273.15 where DEVNUM = :p1 and %2 > 200").arg(table, column),
            devnum.toLongLong());
    }
}

bool ConvertTemperaturesToCelsius(common::FirebirdDatabase &db, const std::function<void()> &processEvents,
                                  const QString &resumeAfter, const std::function<bool()> &stopRequested)
{
    const auto devices = common::GetQuerySingleFieldValuesAsStringList(
        db, QStringLiteral("SELECT DISTINCT Devnum FROM Devices Order by Devnum ASC"));
    if (!devices)
        throw common::Error(QStringLiteral("ConvertTemperaturesToCelsius: cannot read the devices"));
    bool resume = false;
    const qint64 last = resumeAfter.toLongLong(&resume);
    for (const QString &devnum : *devices) {
        if (resume && devnum.toLongLong() <= last)
            continue;
        ConvertDeviceTemperaturesToCelsius(db, devnum);
        common::Quorvel_INIRemember(kInterface, kLastDevnumKey, devnum);
        if (processEvents)
            processEvents();
        if (stopRequested && stopRequested() && devnum != devices->last())
            return false;
    }
    return true;
}

bool ConvertDatabaseTemperaturesToCelsius(common::FirebirdDatabase &db, const QString &databaseFile,
                                          const std::function<void()> &processEvents,
                                          const std::function<bool()> &stopRequested)
{
    const QString file = QFileInfo(databaseFile).canonicalFilePath();
    // A mark counts only while the database is unstamped: a run stopped between stamping and forgetting its
    // mark had finished its conversion, and the mark must not shorten the next one.
    const bool stamped = common::CompareDottedVersions(common::GetQuorvelDBversionByIBX(db),
                                                       QString::fromLatin1(common::NEW_Quorvel_DB_VERSION)) >= 0;
    QString resumeAfter;
    if (!file.isEmpty() && !stamped && common::Quorvel_INIRead(kInterface, kDatabaseKey, QString()) == file)
        resumeAfter = common::Quorvel_INIRead(kInterface, kLastDevnumKey, QString());
    else
        common::Quorvel_INIRemember(kInterface, kDatabaseKey, file);
    return ConvertTemperaturesToCelsius(db, processEvents, resumeAfter, stopRequested);
}

void FinishTemperatureConversion()
{
    common::Quorvel_INIRemember(kInterface, kDatabaseKey, QString());
}

}  // namespace quorvel::dbupgrade
