#pragma once

#include "common/Error.h"

#include <QDateTime>
#include <QString>
#include <QTime>
#include <QVariant>

#include <cstdint>
#include <stdexcept>

namespace quorvel::common {

// Gas days and gas months begin at a day-boundary time of day rather than at midnight.
// Moments are naive clock values: arithmetic works on the date and the clock time and keeps the
// time spec of the moment it was given (no daylight-saving shifts).

// The library's default day boundary, 10:00.
inline const QTime GAS_BEGIN_10_HOURS = QTime(10, 0);

enum TQuorvelIntervalType { itYear, itMonth, itDay, itHour, itInterval, itUnknown };

// Raised by the date-time routines ("Не указан тип интервала").
class EDateTimeError : public Error
{
public:
    using Error::Error;
};

// Length in minutes of one itInterval step of this program; report builders set it from the
// device's archive interval (60 when the device has none).
std::uint16_t MinuteInterval();
void SetMinuteInterval(std::uint16_t minutes);

// The calendar date of `moment` at the boundary's time of day (a moment before the boundary is
// not moved into the previous gas day).
QDateTime StartOfGasDay(const QDateTime &moment, const QTime &dayBoundary);
// 23:59:59.999 of the moment's date plus the boundary's time of day.
QDateTime EndOfGasDay(const QDateTime &moment, const QTime &dayBoundary);
// First day of the moment's month at the boundary's time of day.
QDateTime StartOfGasMonth(const QDateTime &moment, const QTime &dayBoundary);
// Last day of the moment's month at 23:59:59.999 plus the boundary's time of day.
QDateTime EndOfGasMounth(const QDateTime &moment, const QTime &dayBoundary);

// The moment advanced by one step of the interval type; throws EDateTimeError for itUnknown.
QDateTime IncTime(const QDateTime &moment, TQuorvelIntervalType type);

// "dd.mm.yyyy HH:nn:ss" and "dd.mm.yy hh:nn:ss".
QString FormatDateTimeAsQuorvelLong(const QDateTime &moment);
QString FormatDateTimeAsQuorvelMidi(const QDateTime &moment);

// A number through a picture of '#', '0', an optional '.' and ',' grouping ("#0.00", "#,##0.000"), followed
// by literal text ("0.0000 %" gives "12.5000 %"); the decimal point is the locale's.
QString FormatFloat(const QString &format, double value);

// The em dash for Null; otherwise the value as text read back as a number (point or comma) and
// formatted with a number format such as "#0.0000". A text that is no number throws ConversionError.
QString FormatFloatOrNull(const QString &numberFormat, const QVariant &value);

}  // namespace quorvel::common
