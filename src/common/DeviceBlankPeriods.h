// Runs of days without complete hourly data of a device, as the scheduler asks for them.
#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

namespace quorvel::common {

class FirebirdDatabase;

// Searches the device flow's hourly records from the date of `from` to the end of the day of `to`, for any
// device type, and appends one "[dd.mm.yy-dd.mm.yy]" text per run of days without all 24 hours to `periods`
// (existing lines stay). True when a run was found. Throws FullnessError "Error CheckPeriodFullness(...".
bool GetDeviceBlankPeriodsSHD(QStringList &periods, FirebirdDatabase *db, const QString &devType, qint64 devNum,
                              int flowNum, const QDateTime &from, const QDateTime &to);
// The same into a list of its own.
QStringList GetDeviceBlankPeriodsSHD(FirebirdDatabase *db, const QString &devType, qint64 devNum, int flowNum,
                                     const QDateTime &from, const QDateTime &to);

}  // namespace quorvel::common
