#pragma once
// Hourly and period values of one device flow for the group reports, as texts "#0.0000" ("—" when missing).
#include <QDateTime>
#include <QString>
#include <QVariant>

#include "common/FirebirdDatabase.h"
#include "common/ReportRows.h"

namespace quorvel::report_prep {

inline const QString kDash = QStringLiteral("—");
inline constexpr const char *kValueFormat = "#0.0000";

// The same day and hour at 59:59.999.
QDateTime EndOfHour(const QDateTime &moment);

// The hour a moment closes: with s = moment − 1 s, from the start of s's hour + 1 s to the next full hour
// (the averages end 999 ms later). 12:34:56 and 13:00:00 both give 12:00:01–13:00:00.
struct HourBounds
{
    QDateTime start, end, avgEnd;
};
HourBounds HourOfMoment(const QDateTime &moment);

// The hour's INTVAL sum of V of the device flow; Null for a Null moment, no row or a failing query.
QVariant HourFlowSum(common::FirebirdDatabase &db, const QVariant &moment, qint64 devNum, int flowNum);
// The same as text; "—" for Null.
QString HourFlowSumText(common::FirebirdDatabase &db, const QVariant &moment, qint64 devNum, int flowNum);
// The hour's average P × 1.01972; query errors propagate.
QString HourAvgPressureText(common::FirebirdDatabase &db, const QVariant &moment, qint64 devNum, int flowNum);
// The hour's average T; query errors propagate.
QString HourAvgTemperatureText(common::FirebirdDatabase &db, const QVariant &moment, qint64 devNum, int flowNum);

// Pres and Temp of the INT260 row at exactly the moment, else the hourly averages.
void PresAndTempAt(common::FirebirdDatabase &db, QString &pressure, QString &temperature, const QVariant &moment,
                   qint64 devNum, int flowNum);
// By family: EK-87/EK-88 the hourly averages (temperature from kelvin), EK260/EK270/ЭK270/ОРН-ЭK22 the values
// at the moment, other types the dashes.
void PresAndTempForDevType(common::FirebirdDatabase &db, QString &pressure, QString &temperature,
                           const QString &devType, const QVariant &moment, qint64 devNum, int flowNum);

// GET_INTVAL_ROW over [dtStart, dtStop] of the record's device flow into Vrab (SUMV), Vst (SUMN), Psr, Tsr,
// WErr, NErr, PErr, TErr (Null stays Null). False when the procedure fails.
bool GetIntvalRow(common::FirebirdDatabase &db, common::TDeviceIntervalParamsStruct &row);

// "A B C" contains the type, letter case ignored (an empty type is not contained).
bool TypeListContains(const QString &list, const QString &devType);

}  // namespace quorvel::report_prep
