/*
 * Does the date arithmetic of days that begin at a boundary hour, and turns moments and numbers
 * into display text. The start and end routines pick a calendar date and pass it to atBoundary,
 * while IncTime steps by calendar months or by a fixed span of clock time. Such spans are added to
 * a UTC copy, so daylight saving does not shift the clock reading. The itInterval step length is
 * shared by the whole process, so setting it affects later IncTime calls everywhere.
 */
#include "common/GasDay.h"

#include "common/Utils.h"

#include <QLocale>
#include <QTimeZone>

#include <algorithm>
#include <atomic>
#include <cmath>

namespace quorvel::common {

namespace {

std::atomic<std::uint16_t> g_minuteInterval{60};

constexpr qint64 kMsPerDay = 24LL * 60 * 60 * 1000;

QDateTime withSpecOf(const QDateTime &like, const QDate &date, const QTime &time)
{
    QDateTime out(date, time);
    // setTimeSpec() cannot carry a zone, so a moment in a named zone hands its zone over through
    // setTimeZone().
    if (like.timeSpec() == Qt::TimeZone)
        out.setTimeZone(like.timeZone());
    else
        out.setTimeSpec(like.timeSpec());
    return out;
}

// Adds milliseconds to the clock value of a moment, ignoring daylight-saving changes.
QDateTime addClockMSecs(const QDateTime &moment, qint64 ms)
{
    const QDateTime naive = QDateTime(moment.date(), moment.time(), Qt::UTC).addMSecs(ms);
    return withSpecOf(moment, naive.date(), naive.time());
}

// The boundary's time of day placed on `date`, offset by `extraMs`.
QDateTime atBoundary(const QDateTime &like, const QDate &date, const QTime &boundary, qint64 extraMs)
{
    // An invalid boundary counts as midnight, which makes the gas day equal to the calendar day.
    const qint64 boundaryMs = boundary.isValid() ? boundary.msecsSinceStartOfDay() : 0;
    return addClockMSecs(withSpecOf(like, date, QTime(0, 0)), boundaryMs + extraMs);
}

}  // namespace

std::uint16_t MinuteInterval() { return g_minuteInterval.load(); }
void SetMinuteInterval(std::uint16_t minutes) { g_minuteInterval.store(minutes); }

QDateTime StartOfGasDay(const QDateTime &moment, const QTime &dayBoundary)
{
    return atBoundary(moment, moment.date(), dayBoundary, 0);
}

QDateTime EndOfGasDay(const QDateTime &moment, const QTime &dayBoundary)
{
    // With a 10:00 boundary, a moment on 15 March gives 16 March 09:59:59.999, one day less a
    // millisecond after the start.
    return atBoundary(moment, moment.date(), dayBoundary, kMsPerDay - 1);
}

QDateTime StartOfGasMonth(const QDateTime &moment, const QTime &dayBoundary)
{
    const QDate d = moment.date();
    return atBoundary(moment, QDate(d.year(), d.month(), 1), dayBoundary, 0);
}

QDateTime EndOfGasMounth(const QDateTime &moment, const QTime &dayBoundary)
{
    const QDate d = moment.date();
    return atBoundary(moment, QDate(d.year(), d.month(), d.daysInMonth()), dayBoundary, kMsPerDay - 1);
}

QDateTime IncTime(const QDateTime &moment, TQuorvelIntervalType type)
{
    switch (type) {
    case itYear:
        // addMonths() falls back to the last day of a shorter month: 29 February 2024 gives 28
        // February 2025.
        return withSpecOf(moment, moment.date().addMonths(12), moment.time());
    case itMonth:
        return withSpecOf(moment, moment.date().addMonths(1), moment.time());
    case itDay:
        return addClockMSecs(moment, kMsPerDay);
    case itHour:
        return addClockMSecs(moment, 60LL * 60 * 1000);
    case itInterval:
        return addClockMSecs(moment, qint64(MinuteInterval()) * 60 * 1000);
    default:
        throw EDateTimeError("Не указан тип интервала");
    }
}

QString FormatDateTimeAsQuorvelLong(const QDateTime &moment)
{
    return moment.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss"));
}

QString FormatDateTimeAsQuorvelMidi(const QDateTime &moment)
{
    return moment.toString(QStringLiteral("dd.MM.yy HH:mm:ss"));
}

QString FormatFloatOrNull(const QString &numberFormat, const QVariant &value)
{
    if (value.isNull() || !value.isValid())
        return QString(QChar(0x2014));
    // A finite double reads back from its text unchanged.
    if (value.typeId() == QMetaType::Double && std::isfinite(value.toDouble()))
        return FormatFloat(numberFormat, value.toDouble());
    // Other types, and doubles that are infinite or not a number, are read from their text; a Null
    // result is shown as the dash too.
    const QVariant number = EnsureStrToVarFloat(value.toString());
    if (number.isNull())
        return QString(QChar(0x2014));
    return FormatFloat(numberFormat, number.toDouble());
}

QString FormatFloat(const QString &format, double value)
{
    // The picture: the leading '#', '0', '.' and ','; the first '.' ends its whole part.
    int minInt = 0, minFrac = 0, maxFrac = 0;
    bool grouping = false, inFrac = false;
    qsizetype end = 0;
    // For "#,##0.00 %" this gives minInt 1, minFrac 2 and grouping, and stops at the space, so "
    // %" stays as literal text.
    for (; end < format.size(); ++end) {
        const QChar c = format[end];
        if (c == u'0')
            ++(inFrac ? minFrac : minInt);
        else if (c == u'#')
            maxFrac += inFrac ? 1 : 0;
        else if (c == u'.')
            inFrac = true;
        else if (c == u',')
            grouping = grouping || !inFrac;
        else
            break;
    }
    // Up to here maxFrac holds just the optional places: "0.0##" gives 2 + 1 = 3.
    maxFrac += minFrac;

    const QString digits = QString::number(std::fabs(value), 'f', maxFrac);
    // The sign is judged on the rounded digits, so -0.001 through "0.00" prints without a minus.
    const bool negative =
        value < 0 && std::any_of(digits.cbegin(), digits.cend(), [](QChar c) { return c >= u'1' && c <= u'9'; });
    const qsizetype dot = digits.indexOf(u'.');
    QString whole = dot < 0 ? digits : digits.left(dot);
    QStringView frac = dot < 0 ? QStringView() : QStringView(digits).mid(dot + 1);
    // Zeros are cut down to the mandatory places: 1.5 through "0.0##" is "1.500" first, then
    // "1.5".
    while (frac.size() > minFrac && frac.endsWith(u'0'))
        frac.chop(1);
    // Without a '0' before the point, a zero whole part disappears: 0.5 through "#.##" keeps just
    // the point and the 5.
    if (whole == QLatin1String("0") && minInt == 0)
        whole.clear();
    if (whole.size() < minInt)
        whole.prepend(QString(minInt - whole.size(), u'0'));
    QString out;
    out.reserve(whole.size() + frac.size() + format.size() - end + 4);
    if (negative)
        out += u'-';
    if (grouping || !frac.isEmpty()) {
        const QLocale locale;
        // Working from the right keeps the remaining positions valid: 1234567 is split at 4, then
        // at 1.
        if (grouping)
            for (qsizetype i = whole.size() - 3; i > 0; i -= 3)
                whole.insert(i, locale.groupSeparator());
        out += whole;
        if (!frac.isEmpty()) {
            out += locale.decimalPoint();
            out += frac;
        }
    } else {
        out += whole;
    }
    // Zero through "#.##" has lost all its digits by now, so one '0' is put back.
    if (out.isEmpty() || out == QLatin1String("-"))
        out += u'0';
    out += QStringView(format).mid(end);
    return out;
}

}  // namespace quorvel::common
