/*
 * Converts between date-times and day numbers, and tests a minute of the day against an access
 * window.
 */
#include "common/DateWindows.h"

#include "common/Conversions.h"

#include <cmath>

namespace quorvel::common {

QDateTime GetEmptyDate()
{
    return ZeroDateTime();
}

bool IsEmptyDate(const QDateTime &date)
{
    return !date.isValid() || date <= GetEmptyDate();
}

QDateTime DateTimeOfValue(double value)
{
    if (value == 0)
        return {};
    // 1.5 gives 129600000 ms, thus 31.12.1899 12:00; rounding absorbs the binary error of the day
    // fraction.
    return ZeroDateTime().addMSecs(qint64(std::llround(value * 86400000.0)));
}

double ValueOfDateTime(const QDateTime &dateTime)
{
    if (!dateTime.isValid())
        return 0;
    return double(ZeroDateTime().msecsTo(dateTime)) / 86400000.0;
}

QString DayNumberText(const QDateTime &dateTime)
{
    return QString::number(ValueOfDateTime(dateTime), 'g', 15);
}

bool IsTimeInAccessWindow(int startMinute, int endMinute, const QDateTime &moment)
{
    if (startMinute == endMinute || (startMinute == 0 && endMinute >= 1440))
        return true;
    if (endMinute < 10)
        return false;
    const int m = 60 * moment.time().hour() + moment.time().minute();
    // For 480 to 1080 the last admitted minute is 1069 (17:49).
    if (startMinute < endMinute)
        return startMinute <= m && m < endMinute - 10;
    // For 1320 to 360 it admits from 22:00 on and before 05:50.
    return m >= startMinute || m < endMinute - 10;
}

}  // namespace quorvel::common
