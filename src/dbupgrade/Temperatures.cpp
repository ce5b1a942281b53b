#include "dbupgrade/Temperatures.h"

#include "common/DbVersion.h"
#include "common/DbVersionCheck.h"
#include "common/FirebirdUtils.h"
#include "common/QuorvelIni.h"

namespace quorvel::dbupgrade {

namespace {
const QString kInterface = QStringLiteral("Interface");
const QString kLastDevnumKey = QStringLiteral("LastCelsiusDevnum");
// The mark of a running conversion lives in the database it describes: a copy of the file carries the mark
// that fits its rows, and a file without it is converted from its first device.
const QString kMarkTable = QStringLiteral("CELSIUS_CONVERSION");

void convertDevice(common::FirebirdDatabase &db, const QString &devnum, bool mark)
{
    static const char *const columns[][2] = {
        {"MONVALUES", "TAVER"}, {"INT260", "TEMP"}, {"INT260", "AMBTEMP"}, {"DAILYVALUES", "TEMP"}, {"INTVAL", "T"}};
    // The device's rows and the mark change together: a stop never leaves a device half converted or
    // converted without its mark.
    common::RunInTransaction(db, [&] {
        for (const auto &c : columns) {
            const QString table = QString::fromLatin1(c[0]);
            const QString column = QString::fromLatin1(c[1]);
            common::ExecIBQuery(
                db, QStringLiteral("update %1 set %2 = %2 - 273.15 where DEVNUM = :p1 and %2 > 200").arg(table, column),
                devnum.toLongLong());
        }
        if (mark)
            common::ExecIBQuery(db, QStringLiteral("update ") + kMarkTable + QStringLiteral(" set DEVNUM = :p1"),
                                devnum.toLongLong());
    });
}

bool convertDevices(common::FirebirdDatabase &db, const std::function<void()> &processEvents,
                    const QString &resumeAfter, const std::function<bool()> &stopRequested, bool mark)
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
        convertDevice(db, devnum, mark);
        common::Quorvel_INIRemember(kInterface, kLastDevnumKey, devnum);
        if (processEvents)
            processEvents();
        if (stopRequested && stopRequested() && devnum != devices->last())
            return false;
    }
    return true;
}

void dropMark(common::FirebirdDatabase &db)
{
    if (common::TableExists(kMarkTable, db))
        common::ExecIBQueryInTransaction(db, QStringLiteral("DROP TABLE ") + kMarkTable);
}

}  // namespace

void ConvertDeviceTemperaturesToCelsius(common::FirebirdDatabase &db, const QString &devnum)
{
    convertDevice(db, devnum, false);
}

bool ConvertTemperaturesToCelsius(common::FirebirdDatabase &db, const std::function<void()> &processEvents,
                                  const QString &resumeAfter, const std::function<bool()> &stopRequested)
{
    return convertDevices(db, processEvents, resumeAfter, stopRequested, false);
}

bool ConvertDatabaseTemperaturesToCelsius(common::FirebirdDatabase &db, const std::function<void()> &processEvents,
                                          const std::function<bool()> &stopRequested)
{
    // A mark counts only while the database is unstamped: a run stopped between stamping and dropping its
    // mark had finished its conversion, and the mark must not shorten the next one.
    const bool stamped = common::CompareDottedVersions(common::GetQuorvelDBversionByIBX(db),
                                                       QString::fromLatin1(common::NEW_Quorvel_DB_VERSION)) >= 0;
    QString resumeAfter;
    if (!stamped && common::TableExists(kMarkTable, db)) {
        resumeAfter = common::GetQueryAloneFieldValue(db, QStringLiteral("select DEVNUM from ") + kMarkTable, {},
                                                      QString())
                          .toString();
    } else {
        dropMark(db);
        common::ExecIBQueryInTransaction(db, QStringLiteral("CREATE TABLE ") + kMarkTable +
                                                 QStringLiteral(" (DEVNUM BIGINT)"));
        common::ExecIBQueryInTransaction(db, QStringLiteral("INSERT INTO ") + kMarkTable +
                                                 QStringLiteral(" (DEVNUM) VALUES (NULL)"));
    }
    return convertDevices(db, processEvents, resumeAfter, stopRequested, true);
}

void FinishTemperatureConversion(common::FirebirdDatabase &db)
{
    dropMark(db);
}

}  // namespace quorvel::dbupgrade
