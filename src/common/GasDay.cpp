#include "common/GasDay.h"

#include "common/Utils.h"

#include <QLocale>
#include <QRegularExpression>
#include <QTimeZone>

#include <atomic>
#include <cmath>

namespace quorvel::common {

namespace {

std::atomic<std::uint16_t> g_minuteInterval{60};

constexpr qint64 kMsPerDay = 24LL * 60 * 60 * 1000;

QDateTime withSpecOf(const QDateTime &like, const QDate &date, const QTime &time)
{
    QDateTime out(date, time);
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
    const QVariant number = EnsureStrToVarFloat(value.toString());
    if (number.isNull())
        return QString(QChar(0x2014));
    return FormatFloat(numberFormat, number.toDouble());
}

QString FormatFloat(const QString &format, double value)
{
    qsizetype end = 0;
    while (end < format.size() && QStringLiteral("#0.,").contains(format[end]))
        ++end;
    const QString picture = format.left(end);
    const QString literal = format.mid(end);
    const qsizetype dot = picture.indexOf(QLatin1Char('.'));
    const QString intPart = dot < 0 ? picture : picture.left(dot);
    const QString fracPart = dot < 0 ? QString() : picture.mid(dot + 1);
    const int minInt = int(intPart.count(QLatin1Char('0')));
    const bool grouping = intPart.contains(QLatin1Char(','));
    const int minFrac = int(fracPart.count(QLatin1Char('0')));
    const int maxFrac = minFrac + int(fracPart.count(QLatin1Char('#')));

    QString digits = QString::number(std::fabs(value), 'f', maxFrac);
    const bool negative = value < 0 && digits.contains(QRegularExpression(QStringLiteral("[1-9]")));
    QString whole = digits.section(QLatin1Char('.'), 0, 0);
    QString frac = digits.section(QLatin1Char('.'), 1, 1);
    while (frac.size() > minFrac && frac.endsWith(QLatin1Char('0')))
        frac.chop(1);
    if (whole == QLatin1String("0") && minInt == 0)
        whole.clear();
    while (whole.size() < minInt)
        whole.prepend(QLatin1Char('0'));
    const QLocale locale;
    if (grouping)
        for (qsizetype i = whole.size() - 3; i > 0; i -= 3)
            whole.insert(i, locale.groupSeparator());
    QString out = whole;
    if (!frac.isEmpty())
        out += locale.decimalPoint() + frac;
    if (out.isEmpty())
        out = QStringLiteral("0");
    return (negative ? QLatin1Char('-') + out : out) + literal;
}

}  // namespace quorvel::common
