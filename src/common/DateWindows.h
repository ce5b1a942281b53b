// The empty date, date-time numbers (days since 30.12.1899 with the day fraction) and the daily access
// window of a device.
#pragma once

#include <QDateTime>

namespace quorvel::common {

// 30.12.1899 00:00, what a missing date reads as.
QDateTime GetEmptyDate();
// True for an invalid date and for any date not later than GetEmptyDate().
bool IsEmptyDate(const QDateTime &date);

// A date-time number as a date-time (0 = not set: invalid) and back (invalid gives 0).
QDateTime DateTimeOfValue(double value);
double ValueOfDateTime(const QDateTime &dateTime);
// The date-time number as plain text with a point, whatever the locale ("45000.5").
QString DayNumberText(const QDateTime &dateTime);

// Whether the moment's minute of the day m lies in the window [start, end - 10) (minutes of the day; a
// window with start > end runs over midnight). Equal ends, or 0 to 1440 and more, mean no window (always
// true); an end below 10 minutes never admits.
bool IsTimeInAccessWindow(int startMinute, int endMinute, const QDateTime &moment);

}  // namespace quorvel::common
