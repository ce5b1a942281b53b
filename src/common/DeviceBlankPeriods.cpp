/*
 * Adapts the general fullness check to the scheduler by widening the start to a whole day and
 * accepting any device type; the second overload wraps the first.
 */
#include "common/DeviceBlankPeriods.h"

#include "common/Lis200Archive.h"

namespace quorvel::common {

bool GetDeviceBlankPeriodsSHD(QStringList &periods, FirebirdDatabase *db, const QString &devType, qint64 devNum,
                              int flowNum, const QDateTime &from, const QDateTime &to)
{
    // A start of 14:30 becomes 00:00 of that date, otherwise the hours before it would be left out
    // of the first day.
    return CheckPeriodFullness(periods, db, devType, devNum, flowNum, QDateTime(from.date(), QTime(0, 0)), to,
                               /*anyDeviceType=*/true);
}

QStringList GetDeviceBlankPeriodsSHD(FirebirdDatabase *db, const QString &devType, qint64 devNum, int flowNum,
                                     const QDateTime &from, const QDateTime &to)
{
    QStringList periods;
    GetDeviceBlankPeriodsSHD(periods, db, devType, devNum, flowNum, from, to);
    return periods;
}

}  // namespace quorvel::common
