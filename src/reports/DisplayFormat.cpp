#include "reports/DisplayFormat.h"

#include "common/GasDay.h"

#include <QLocale>

namespace quorvel::reports {

namespace {

int runLength(const QString &format, qsizetype at)
{
    const QChar c = format.at(at).toLower();
    qsizetype end = at;
    while (end < format.size() && format.at(end).toLower() == c)
        ++end;
    return int(end - at);
}

QString twoDigits(int v)
{
    return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0'));
}

}  // namespace

QString formatDateTime(const QString &format, const QDateTime &moment)
{
    const QLocale ru(QLocale::Russian, QLocale::Russia);
    const QDate date = moment.date();
    const QTime time = moment.time();
    QString out;
    bool lastWasHour = false;
    qsizetype i = 0;
    while (i < format.size()) {
        const QChar c = format.at(i);
        const QChar lc = c.toLower();
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            const qsizetype close = format.indexOf(c, i + 1);
            const qsizetype stop = close < 0 ? format.size() : close;
            out += format.mid(i + 1, stop - i - 1);
            i = stop + 1;
            continue;
        }
        const int n = runLength(format, i);
        if (lc == QLatin1Char('d')) {
            if (n == 1)
                out += QString::number(date.day());
            else if (n == 2)
                out += twoDigits(date.day());
            else if (n == 3)
                out += ru.dayName(date.dayOfWeek(), QLocale::ShortFormat);
            else
                out += ru.dayName(date.dayOfWeek(), QLocale::LongFormat);
            lastWasHour = false;
        } else if (lc == QLatin1Char('m')) {
            if (lastWasHour && n <= 2)
                out += n == 1 ? QString::number(time.minute()) : twoDigits(time.minute());
            else if (n == 1)
                out += QString::number(date.month());
            else if (n == 2)
                out += twoDigits(date.month());
            else if (n == 3)
                out += ru.standaloneMonthName(date.month(), QLocale::ShortFormat);
            else
                out += ru.standaloneMonthName(date.month(), QLocale::LongFormat);
            lastWasHour = false;
        } else if (lc == QLatin1Char('y')) {
            out += n <= 2 ? twoDigits(date.year() % 100) : QString::number(date.year());
            lastWasHour = false;
        } else if (lc == QLatin1Char('h')) {
            out += n == 1 ? QString::number(time.hour()) : twoDigits(time.hour());
            lastWasHour = true;
        } else if (lc == QLatin1Char('n')) {
            out += n == 1 ? QString::number(time.minute()) : twoDigits(time.minute());
            lastWasHour = false;
        } else if (lc == QLatin1Char('s')) {
            out += n == 1 ? QString::number(time.second()) : twoDigits(time.second());
            lastWasHour = false;
        } else if (lc == QLatin1Char('z')) {
            out += n >= 3 ? QStringLiteral("%1").arg(time.msec(), 3, 10, QLatin1Char('0')) : QString::number(time.msec());
            lastWasHour = false;
        } else {
            out += c == QLatin1Char('/') ? QString(QLatin1Char('.')) : QString(n, c);
        }
        i += n;
    }
    return out;
}

bool isNumber(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Double:
    case QMetaType::Float:
        return !value.isNull();
    default:
        return false;
    }
}

QString formatValue(const QVariant &value, const QString &displayFormat)
{
    if (value.isNull() || !value.isValid())
        return {};
    switch (value.typeId()) {
    case QMetaType::QDateTime:
        return formatDateTime(displayFormat.isEmpty() ? QStringLiteral("dd.mm.yyyy hh:nn:ss") : displayFormat,
                              value.toDateTime());
    case QMetaType::QDate:
        return formatDateTime(displayFormat.isEmpty() ? QStringLiteral("dd.mm.yyyy") : displayFormat,
                              value.toDate().startOfDay());
    case QMetaType::QTime:
        return formatDateTime(displayFormat.isEmpty() ? QStringLiteral("hh:nn:ss") : displayFormat,
                              QDateTime(QDate(1899, 12, 30), value.toTime()));
    default:
        break;
    }
    if (isNumber(value)) {
        if (!displayFormat.isEmpty())
            return common::FormatFloat(displayFormat, value.toDouble());
        if (value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float)
            return QLocale().toString(value.toDouble(), 'g', 15);
        return value.toString();
    }
    if (value.typeId() == QMetaType::Bool)
        return value.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    return value.toString();
}

}  // namespace quorvel::reports
