#pragma once

// The rows of the LIS-200 consumption page: per year, month, gas day, hour or read-out interval of a period
// the volumes, mean pressure and temperature, error counts, counter readings and increases and status texts
// of a real device or of the signed sum of a virtual device's members.

#include "common/GasDay.h"

#include <QDateTime>
#include <QString>
#include <QTime>
#include <QVariant>

#include <utility>

namespace quorvel::common {
class ClientDataset;
class FirebirdDatabase;
class TGasDevice;
}  // namespace quorvel::common

namespace quorvel::analysis {

// The fields and aggregates of the consumption dataset.
void DefineIntValViewFields(common::ClientDataset &dataset);

// A number as "#0.0000" with a decimal comma whatever the locale; "—" for Null.
QString CommaFloatText(const QVariant &value, int decimals = 4);

// Refills `dataset` with one row per step of (aStart, aStop]: the step is a year, month, gas day, hour or
// `minuteInterval` minutes (60 for a device of the TC line or 0). Nothing happens without a device. Each
// member is pulled with its own device and flow number; a real device's counters are its own, a virtual
// device's counter increases are its members' signed, converted sums (readings and status texts empty).
// The dataset's Tag is 1 when a row has a volume, pressure or temperature, else 0.
// Errors: "Ошибочный интервал агрегирования!: aStart > aStop" (the dataset keeps its rows);
// "Ошибка GetDeviceIntervalValuesForPeriod!" when a member's row cannot be read (rows so far stay).
void GetDeviceIntervalValuesForPeriod(common::ClientDataset &dataset, common::FirebirdDatabase &db,
                                      common::TGasDevice *device, common::TQuorvelIntervalType intervalType,
                                      const QDateTime &aStart, const QDateTime &aStop, const QTime &aDayStart,
                                      const QString &aVUnit, const QString &aPUnit, const QString &aTUnit,
                                      int minuteInterval);

// Bounds of the consumption chart's value axis for a flat curve at `v`: a margin of a twentieth of |v|
// (at least 5) on the line chart, the bars from or to zero; whole numbers.
std::pair<double, double> FlatAxisRange(double v, bool bars);
// The value axis of the consumption chart for the channel's minimum and maximum: the flat range for equal
// ones, else the values with 5 % room (`fromZero`: bars, and the volumes of a line chart, reach zero); never
// below zero for values that are not negative, never above it for values that are not positive; 0 … 5 for a
// channel that is zero throughout.
std::pair<double, double> ConsumptionAxisRange(double min, double max, bool fromZero);

// Bounds of the monthly chart's value axis for a single month's value (null: -0.7 … 0.7): zero and the
// rounded value, widened by 5 % of |v| on the side farther from v.
std::pair<double, double> SingleMonthAxisRange(const QVariant &value);

// Moving the consumption picker by a surfing key at `level`; the moment stays when the level or the
// year (before 1995, after `currentYear` + 1) forbids the move.
enum class TSurfingKey { Left, Right, CtrlLeft, CtrlRight };
QDateTime SurfingMove(int level, TSurfingKey key, const QDateTime &moment, int currentYear);

// The archive period taken over from the consumption level, the remembered year, the picker and the
// gas-day start.
void ArchivePeriodFromConsumption(int level, int drillYear, const QDateTime &picker, const QTime &gasDayStart,
                                  QDateTime &start, QDateTime &stop);

// The minute interval of the device's interval rows: 60 for the TC line or an unset interval.
int DeviceMinuteInterval(const common::TGasDevice &device);

}  // namespace quorvel::analysis
