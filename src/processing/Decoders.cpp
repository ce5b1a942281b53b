/*
 * Cuts fixed-width texts by character position and turns the pieces into numbers, dates and device
 * names. The floating point decoders build a text with the settings' decimal separator and hand it
 * to toFloat, which converts it in the C locale and throws when the result is no finite number.
 * The functions that join pieces of a date, time or version check nothing, so a short input gives
 * short or empty pieces. MonthBegin relies on GetDateStr and validates what comes out of it.
 */
#include "processing/Decoders.h"

#include "common/Utils.h"

#include <QLocale>

#include <cmath>

namespace quorvel::processing {

namespace {

[[noreturn]] void notValid(const QString &text, const char *what)
{
    throw common::ConversionError(QStringLiteral("'%1' is not a valid %2").arg(text, QLatin1String(what)));
}

// A float written with the settings' decimal separator.
double toFloat(const QString &text, const common::FormatSettings &fs)
{
    QString t = text;
    // With another separator a point is refused, because after the replacement below it would pass
    // as a real one: with ',' the text "1.5" throws, while "1,5" gives 1.5.
    if (fs.DecimalSeparator != QLatin1Char('.')) {
        if (t.contains(QLatin1Char('.')))
            notValid(text, "floating point value");
        t.replace(fs.DecimalSeparator, QLatin1Char('.'));
    }
    bool ok = false;
    const double v = QLocale::c().toDouble(t.trimmed(), &ok);
    if (!ok || !std::isfinite(v))
        notValid(text, "floating point value");
    return v;
}

}  // namespace

double DecodeCP(const QString &pst_CP, const common::FormatSettings &fs)
{
    // 99 has to be caught first, otherwise it would become an exponent and give 0.01E99. Other
    // codes do go in as the exponent: "3" makes "0.01E3", which is 10.
    if (pst_CP.trimmed() == QStringLiteral("99"))
        return 99.0;
    return toFloat(QStringLiteral("0") + fs.DecimalSeparator + QStringLiteral("01E") + pst_CP, fs);
}

double decodeBF(const QString &pst_BF, const common::FormatSettings &fs)
{
    const QString mantissa = pst_BF.mid(0, 8);
    const QString sign = pst_BF.mid(8, 2);
    const QString exponent = pst_BF.mid(10, 2);
    const QString e = sign == QStringLiteral("00") ? QStringLiteral("E") : QStringLiteral("E-");
    // A sign in this field would convert after "E" and contradict the sign field. "123456780002"
    // becomes 0.12345678E02, which is 12.345678; with "01" in characters 9-10 the exponent is
    // E-02.
    if (exponent.isEmpty() || exponent.startsWith(QLatin1Char('-')) || exponent.startsWith(QLatin1Char('+')))
        notValid(pst_BF, "floating point value");
    return toFloat(QStringLiteral("0") + fs.DecimalSeparator + mantissa + e + exponent, fs);
}

QString GetSWVers(const QString &SWVers)
{
    return SWVers.mid(2, 1) + QLatin1Char('.') + SWVers.mid(3, 1);
}

QString replDecDel(const QString &FlStr, const common::FormatSettings &fs)
{
    QString out = FlStr;
    const qsizetype dot = out.indexOf(QLatin1Char('.'));
    if (dot >= 0)
        out[dot] = fs.DecimalSeparator;
    return out;
}

double StrToFloatP(const QString &FlStr, const common::FormatSettings &fs)
{
    // The point is swapped first, since toFloat refuses it under another separator; a second point
    // stays and makes the conversion fail.
    return toFloat(replDecDel(FlStr, fs), fs);
}

QString GetTimeStr(const QString &Value, quint16 Count, const common::FormatSettings &fs)
{
    return Value.mid(0, Count) + fs.TimeSeparator + Value.mid(Count, Count) + fs.TimeSeparator
           + Value.mid(2 * Count, Count);
}

QString GetDateStr(const QString &Value, quint16 Count, const common::FormatSettings &fs)
{
    const QString year = Value.mid(0, Count), month = Value.mid(Count, Count), day = Value.mid(2 * Count, Count);
    auto part = [&](const QString &piece) {
        switch (piece.isEmpty() ? 0 : piece.at(0).unicode()) {
        case 'd': return day;
        case 'm': return month;
        case 'y': return year;
        default: return QString();
        }
    };
    // Lower case lets the month piece match 'm'. With '.' as date separator and Count 2, "240315"
    // becomes "15.03.24"; another separator leaves a single piece, and the digits come back in
    // their own order.
    const QStringList pieces = QStringLiteral("dd.MM.yy").toLower().split(fs.DateSeparator);
    if (pieces.size() < 3)
        return year + month + day;
    return part(pieces.at(0)) + fs.DateSeparator + part(pieces.at(1)) + fs.DateSeparator + part(pieces.at(2));
}

QString TimeDayBound(const QString &Value)
{
    return Value.left(2) + QLatin1Char(':') + Value.mid(2);
}

qint64 TruncateDevNumber(const QString &DevNum)
{
    bool ok = false;
    const qint64 v = DevNum.trimmed().toLongLong(&ok);
    if (!ok)
        notValid(DevNum, "integer value");
    return v > 2147483647LL ? v % 1000000000LL : v;
}

QString GetDevNumber(const QString &ChanNum)
{
    if (ChanNum.size() < 5)
        throw common::ConversionError(QStringLiteral("Неверный номер канала: '%1'").arg(ChanNum));
    QString out = ChanNum;
    out[out.size() - 5] = QLatin1Char('0');
    return out;
}

QString GetDevType(const QString &SWVers)
{
    bool ok = false;
    const int code = SWVers.left(2).toInt(&ok);
    // toInt ignores surrounding blanks, so "9 " would pass as 9; comparing the lengths refuses a
    // blank in the field.
    if (!ok || SWVers.left(2).trimmed().size() != SWVers.left(2).size())
        notValid(SWVers.left(2), "integer value");
    switch (code) {
    case 84: return QStringLiteral("TC-90");
    case 89: return QStringLiteral("EK-88 SNAM");
    case 91: return QStringLiteral("EK-87");
    case 92: return QStringLiteral("EK-88");
    case 93: return QStringLiteral("EK-88 new");
    case 95: return QStringLiteral("EK-87 new");
    default: return QStringLiteral("НЕИЗВЕСТН");
    }
}

QDateTime MonthBegin(const QString &DevDateTime, const QString &DevDayBeg, const common::FormatSettings &fs)
{
    QDateTime date;
    const QString text = GetDateStr(DevDateTime, 2, fs);
    if (!common::TryStrToDateTime(text, fs, date))
        notValid(text, "date");
    bool okH = false, okN = false;
    const int h = DevDayBeg.mid(0, 2).toInt(&okH);
    const int n = DevDayBeg.mid(2, 2).toInt(&okN);
    const QTime time(h, n);
    // toInt gives 0 on failure, which is a valid hour and minute, so the flags are tested besides
    // the time.
    if (!okH || !okN || !time.isValid())
        notValid(DevDayBeg, "time");
    return QDateTime(QDate(date.date().year(), date.date().month(), 1), time);
}

}  // namespace quorvel::processing
