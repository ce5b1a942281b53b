#include "dbupgrade/Temperatures.h"

#include "common/FirebirdUtils.h"
#include "common/QuorvelIni.h"

namespace quorvel::dbupgrade {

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

void ConvertTemperaturesToCelsius(common::FirebirdDatabase &db, const std::function<void()> &processEvents)
{
    const auto devices = common::GetQuerySingleFieldValuesAsStringList(
        db, QStringLiteral("SELECT DISTINCT Devnum FROM Devices Order by Devnum ASC"));
    if (!devices)
        throw common::Error(QStringLiteral("ConvertTemperaturesToCelsius: cannot read the devices"));
    for (const QString &devnum : *devices) {
        ConvertDeviceTemperaturesToCelsius(db, devnum);
        common::Quorvel_INIWrite(QStringLiteral("Interface"), QStringLiteral("LastCelsiusDevnum"), devnum);
        if (processEvents)
            processEvents();
    }
}

}  // namespace quorvel::dbupgrade
