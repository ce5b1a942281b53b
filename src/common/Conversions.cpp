/*
 * Converts between text as users and files write it and typed values, and reads files with a bound
 * on their size. Dates and times go through Scanner into scanDate and scanTime, which
 * TryStrToDateTime joins and ConvStrToDateTimeBool tries with several formats; the variant
 * functions on top turn a failure into a null value or an exception. Files pass through openInput,
 * which accepts regular files only, then are read up to a limit and split into lines. The scanners
 * leave the position wherever they fail, so a caller that wants a second attempt must reset it.
 */
#include "common/Conversions.h"

#include "common/IniFile.h"
#include "common/Utils.h"
#include "common/Win1251.h"

#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QStringDecoder>
#include <QTimeZone>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quorvel::common {

namespace {

enum class DateOrder { DMY, MDY, YMD };

// The first d, m or y in the format decides alone: "dd.mm.yyyy" gives DMY, "M/d/yyyy" gives MDY. A
// format with none of them counts as DMY.
DateOrder dateOrderOf(const QString &format)
{
    for (const QChar c : format) {
        switch (c.toLower().unicode()) {
        case 'd': return DateOrder::DMY;
        case 'm': return DateOrder::MDY;
        case 'y': return DateOrder::YMD;
        default: break;
        }
    }
    return DateOrder::DMY;
}

// A reader over one text: blanks, numbers and single characters.
struct Scanner
{
    // A reference, so the scanned text must outlive the scanner.
    const QString &s;
    qsizetype pos = 0;

    void blanks()
    {
        while (pos < s.size() && s.at(pos) == QLatin1Char(' '))
            ++pos;
    }
    bool atEnd() const { return pos >= s.size(); }
    // Skips blanks, then takes a run of ASCII digits and reports its length along with the value.
    // No digit means false; the outputs are then not to be relied on.
    bool number(int &value, qsizetype &digits)
    {
        blanks();
        const qsizetype start = pos;
        qint64 v = 0;
        while (pos < s.size() && s.at(pos) >= QLatin1Char('0') && s.at(pos) <= QLatin1Char('9')) {
            v = v * 10 + (s.at(pos).unicode() - '0');
            // Stops long before the sum could overflow, however many digits follow. No date or
            // time part accepted here needs more.
            if (v > 65535)
                return false;
            ++pos;
        }
        digits = pos - start;
        value = int(v);
        return digits > 0;
    }
    // Skips blanks first, even when the character then does not match, so "1 . 2 . 2024" reads
    // like "1.2.2024".
    bool character(QChar c)
    {
        blanks();
        if (pos < s.size() && s.at(pos) == c) {
            ++pos;
            return true;
        }
        return false;
    }
};

// Reads two or three numbers with the date separator between them. `out` is written only for a
// date that exists; on failure the scanner stays where it stopped.
bool scanDate(Scanner &sc, const FormatSettings &fs, QDate &out)
{
    int n1 = 0, n2 = 0, n3 = 0;
    qsizetype l1 = 0, l2 = 0, l3 = 0;
    if (!sc.number(n1, l1) || !sc.character(fs.DateSeparator) || !sc.number(n2, l2))
        return false;
    const DateOrder order = dateOrderOf(fs.ShortDateFormat);
    int y = 0, m = 0, d = 0;
    if (sc.character(fs.DateSeparator)) {
        if (!sc.number(n3, l3))
            return false;
        switch (order) {
        // The year goes with its digit count, so that "24" and "0024" can be told apart.
        case DateOrder::DMY: d = n1; m = n2; y = ExpandTwoDigitYear(n3, l3); break;
        case DateOrder::MDY: m = n1; d = n2; y = ExpandTwoDigitYear(n3, l3); break;
        case DateOrder::YMD: y = ExpandTwoDigitYear(n1, l1); m = n2; d = n3; break;
        }
    } else {
        // With two numbers the current year is used, and a year-first order reads them as month
        // and day: "05-12" is 12 May. "29.02" therefore passes only in a leap year.
        y = QDate::currentDate().year();
        if (order == DateOrder::DMY) {
            d = n1;
            m = n2;
        } else {
            m = n1;
            d = n2;
        }
    }
    // Range checks are left to QDate: "31.02.2024" is refused here.
    const QDate date(y, m, d);
    if (!date.isValid())
        return false;
    out = date;
    return true;
}

// Hours and minutes are required, seconds and the part after the decimal separator are optional.
// `out` changes only on success.
bool scanTime(Scanner &sc, const FormatSettings &fs, QTime &out)
{
    int h = 0, n = 0, s = 0, z = 0;
    qsizetype len = 0;
    if (!sc.number(h, len) || !sc.character(fs.TimeSeparator) || !sc.number(n, len))
        return false;
    if (sc.character(fs.TimeSeparator)) {
        if (!sc.number(s, len))
            return false;
        // The digits after the separator are whole milliseconds, not a decimal fraction:
        // "10:20:30.5" means 5 ms, and ".1234" makes the time invalid, since QTime takes at most
        // 999.
        if (sc.character(fs.DecimalSeparator) && !sc.number(z, len))
            return false;
    }
    const QTime time(h, n, s, z);
    if (!time.isValid())
        return false;
    out = time;
    return true;
}

QString quoted(const QString &prefix, const QString &text)
{
    return prefix + QLatin1Char('\'') + text + QLatin1Char('\'');
}

std::unique_ptr<QFile> openInput(const QString &fileName, QIODevice::OpenMode more)
{
    // Opened without waiting (a pipe would wait for a writer), then told by what it is, not by its name.
    const int fd = ::open(QFile::encodeName(fileName).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        throw FileOpenError(
            QStringLiteral("Cannot open file \"%1\". %2").arg(fileName, QString::fromLocal8Bit(std::strerror(errno))));
    struct stat st = {};
    // Asks the open descriptor rather than the name, so the answer is about the very file that
    // will be read.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        throw FileOpenError(QStringLiteral("Файл \"%1\" не прочитан: это не обычный файл (устройство, канал или папка)")
                                .arg(fileName));
    }
    auto f = std::make_unique<QFile>();
    // QFile owns the descriptor once this succeeds and closes it with itself; until then every way
    // out has to close it by hand.
    if (!f->open(fd, QIODevice::ReadOnly | more, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        throw FileOpenError(QStringLiteral("Cannot open file \"%1\". %2").arg(fileName, f->errorString()));
    }
    return f;
}

}  // namespace

std::unique_ptr<QFile> OpenInputFile(const QString &fileName)
{
    return openInput(fileName, {});
}

namespace {

// Only builds the exception; the caller throws it.
FileTooLargeError tooLarge(const QString &fileName, qint64 limit)
{
    return FileTooLargeError(QStringLiteral("Файл \"%1\" не прочитан: в нём больше %2 байт").arg(fileName).arg(limit));
}

qint64 readLimit(qint64 maxBytes)
{
    // Zero or less means no bound. The maximum is lowered by one because readers compute limit +
    // 1, which would otherwise overflow.
    return maxBytes > 0 ? maxBytes : std::numeric_limits<qint64>::max() - 1;
}

}  // namespace

InputFileReader::InputFileReader(const QString &fileName, qint64 maxBytes)
    // Unbuffered: what is read again comes from the file, not from bytes read ahead before.
    : m_file(openInput(fileName, QIODevice::Unbuffered)), m_fileName(fileName), m_limit(readLimit(maxBytes))
{
}

// Returns the next bytes in file order. m_read is both the next position and the count of bytes
// taken so far; an empty result means that nothing more could be read.
QByteArray InputFileReader::read(qint64 size)
{
    // readAgain moves the file position, so each sequential read first returns to its own place.
    if (!m_file->seek(m_read))
        return {};
    // One byte beyond the bound tells a longer file.
    const QByteArray bytes = m_file->read(std::min(size, m_limit + 1 - m_read));
    // With a limit of 10 and 8 bytes read, at most 3 are asked for; if all 3 arrive, m_read is 11
    // and the file is too long.
    m_read += bytes.size();
    if (m_read > m_limit)
        throw tooLarge(m_fileName, m_limit);
    return bytes;
}

// Gives back only bytes that read() has already counted, so the bound needs no second check and
// m_read does not move. With 100 bytes read, offset 90 and size 50 yield at most 10.
QByteArray InputFileReader::readAgain(qint64 offset, qint64 size)
{
    const qint64 n = std::min(size, m_read - offset);
    if (offset < 0 || n <= 0 || !m_file->seek(offset))
        return {};
    return m_file->read(n);
}

QByteArray ReadInputFile(const QString &fileName, qint64 byteCount, qint64 maxBytes)
{
    const std::unique_ptr<QFile> file = OpenInputFile(fileName);
    QFile &f = *file;
    // A prefix within the bound is read directly, and the file may be longer than that. When
    // byteCount exceeds maxBytes the loop below does the work: a file within the bound is shorter
    // than byteCount anyway, and a longer one throws.
    if (byteCount > 0 && (maxBytes <= 0 || byteCount <= maxBytes))
        return f.read(byteCount);
    // The bound counts the bytes read, whatever size the file claims.
    const qint64 limit = readLimit(maxBytes);
    QByteArray bytes;
    // Room for what the file holds now, read in place as a whole read takes it; more only if it grows.
    bytes.reserve(qsizetype(std::min(f.size(), limit) + 1));
    qint64 have = 0;
    for (;;) {
        // What the room holds (its last byte tells the end of the file), then more only for a file that grew.
        const qint64 room = bytes.capacity() > have ? bytes.capacity() - have : qint64(1) << 16;
        // Never zero: `have` is at most `limit` here and `room` is at least 1, so a read of
        // nothing comes from the file and not from an empty request. For an unchanged 10-byte file
        // the first read takes 10 bytes and the next one finds the end.
        const qint64 chunk = std::min(limit + 1 - have, room);
        bytes.resize(qsizetype(have + chunk));
        const qint64 got = f.read(bytes.data() + have, chunk);
        if (got <= 0)
            break;
        have += got;
        if (have > limit)
            throw tooLarge(fileName, limit);
    }
    // Drops the part of the last chunk that was not filled.
    bytes.resize(qsizetype(have));
    return bytes;
}

// Yields a format text for FormatDelphiDateTime, not a date; with '.' as separator it is
// "dd.mm.yyyy".
QString FormatSettings::DFormat() const
{
    return QStringLiteral("dd") + DateSeparator + QStringLiteral("mm") + DateSeparator + QStringLiteral("yyyy");
}

QString FormatSettings::TFormat() const
{
    // Minutes are written "nn", which means minutes wherever it stands; "mm" does so only after an
    // hour.
    return QStringLiteral("hh") + TimeSeparator + QStringLiteral("nn") + TimeSeparator + QStringLiteral("ss");
}

QString FormatSettings::DTFormat() const
{
    return DFormat() + QLatin1Char(' ') + TFormat();
}

QDateTime ZeroDateTime()
{
    // Day zero of the Delphi TDateTime. It serves as "no date" and as the date part of values that
    // are only a time of day.
    return QDateTime(QDate(1899, 12, 30), QTime(0, 0));
}

bool IsZeroDateTime(const QDateTime &moment)
{
    // Compares the date and time fields rather than the instant, so the time zone of the value has
    // no say.
    return moment.date() == QDate(1899, 12, 30) && moment.time() == QTime(0, 0);
}

QDateTime TimeOfDayDateTime(const QTime &time)
{
    return QDateTime(QDate(1899, 12, 30), time);
}

QString SuiteShortMonthName(int month)
{
    static const char *const names[] = {"янв", "фев", "мар", "апр", "май", "июн",
                                        "июл", "авг", "сен", "окт", "ноя", "дек"};
    return month >= 1 && month <= 12 ? QString::fromUtf8(names[month - 1]) : QString();
}

// Walks the format in runs of the same letter, ignoring case; the length of a run selects the
// form. Quoted text is copied as it stands, and characters that are not format letters are copied
// too, apart from the slash.
QString FormatDelphiDateTime(const QString &format, const QDateTime &moment)
{
    const QLocale ru(QLocale::Russian, QLocale::Russia);
    const QDate date = moment.date();
    const QTime time = moment.time();
    auto two = [](int v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); };
    QString out;
    // Tells whether the last format letter was an hour, which turns a following "m" or "mm" into
    // minutes: in "hh:mm" it is minutes, in "hh:nn mm" the "nn" has cleared the mark and "mm" is
    // the month.
    bool afterHour = false;
    qsizetype i = 0;
    while (i < format.size()) {
        const QChar c = format.at(i);
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            const qsizetype close = format.indexOf(c, i + 1);
            // Without a closing quote the rest of the format is literal, and i then lands past the
            // end and stops the loop.
            const qsizetype stop = close < 0 ? format.size() : close;
            out += format.mid(i + 1, stop - i - 1);
            i = stop + 1;
            continue;
        }
        const QChar lc = c.toLower();
        qsizetype n = 1;
        while (i + n < format.size() && format.at(i + n).toLower() == lc)
            ++n;
        bool hour = false;
        if (lc == QLatin1Char('y')) {
            // One or two letters give the year modulo 100, longer runs at least four digits: 2024
            // becomes "24" or "2024".
            out += n <= 2 ? two(date.year() % 100) : QStringLiteral("%1").arg(date.year(), 4, 10, QLatin1Char('0'));
        } else if (lc == QLatin1Char('m') && afterHour && n <= 2) {
            out += n == 1 ? QString::number(time.minute()) : two(time.minute());
        } else if (lc == QLatin1Char('m')) {
            if (n <= 2)
                out += n == 1 ? QString::number(date.month()) : two(date.month());
            else
                out += n == 3 ? SuiteShortMonthName(date.month()) : ru.standaloneMonthName(date.month());
        } else if (lc == QLatin1Char('d')) {
            if (n <= 2)
                out += n == 1 ? QString::number(date.day()) : two(date.day());
            else
                out += ru.dayName(date.dayOfWeek(), n == 3 ? QLocale::ShortFormat : QLocale::LongFormat);
        } else if (lc == QLatin1Char('h')) {
            out += n == 1 ? QString::number(time.hour()) : two(time.hour());
            hour = true;
        } else if (lc == QLatin1Char('n')) {
            out += n == 1 ? QString::number(time.minute()) : two(time.minute());
        } else if (lc == QLatin1Char('s')) {
            out += n == 1 ? QString::number(time.second()) : two(time.second());
        } else if (lc == QLatin1Char('z')) {
            out += n >= 3 ? QStringLiteral("%1").arg(time.msec(), 3, 10, QLatin1Char('0')) : QString::number(time.msec());
        } else {
            // Separators and other characters leave the hour mark as it was ("hh:mm").
            out += QString(n, c == QLatin1Char('/') ? QLatin1Char('.') : c);
            hour = afterHour;
        }
        afterHour = hour;
        i += n;
    }
    return out;
}

// Accepts a date, a date with a time, or a time alone; "10:30" gives 10:30 on 1899-12-30, and a
// date alone gives midnight. The whole text must be used up, and `out` is written only on success.
bool TryStrToDateTime(const QString &text, const FormatSettings &settings, QDateTime &out)
{
    Scanner sc{text};
    QDate date(1899, 12, 30);
    QTime time(0, 0);
    if (scanDate(sc, settings, date)) {
        sc.blanks();
        // Once a date has been read, anything after it must be a time; there is no second attempt
        // as a time alone.
        if (!sc.atEnd() && !scanTime(sc, settings, time))
            return false;
    } else {
        // The failed date scan has already consumed characters, so the time scan has to start
        // again from the beginning.
        sc.pos = 0;
        date = QDate(1899, 12, 30);
        if (!scanTime(sc, settings, time))
            return false;
    }
    sc.blanks();
    if (!sc.atEnd())
        return false;
    out = QDateTime(date, time);
    return true;
}

bool TryStrToTime(const QString &text, const FormatSettings &settings, QTime &out)
{
    Scanner sc{text};
    QTime time;
    if (!scanTime(sc, settings, time))
        return false;
    sc.blanks();
    if (!sc.atEnd())
        return false;
    out = time;
    return true;
}

bool TryGetDatetimeFromString_WithFormat(const QString &s, const QString &aDateFormat, QChar dsep,
                                         QDateTime &OutDatetime)
{
    // The members not set here keep their defaults.
    FormatSettings fs;
    fs.ShortDateFormat = aDateFormat;
    fs.DateSeparator = dsep;
    fs.TimeSeparator = QLatin1Char(':');
    return TryStrToDateTime(s, fs, OutDatetime);
}

bool ConvStrToDateTimeBool(const QString &text, QDateTime &out, const FormatSettings &settings)
{
    // Set first, so that every failure leaves the zero moment in `out`.
    out = ZeroDateTime();
    const QString t = text.trimmed();
    if (t.isEmpty())
        return false;
    QDateTime found;
    // The caller's settings come first, then fixed formats, and the first success wins. The order
    // matters for slashes: if the settings do not take it, "03/04/2024" is 4 March by month-first,
    // while "25/12/2024" fails there, having no month 25, and is read day-first.
    const bool ok = TryStrToDateTime(text, settings, found)
                    || TryGetDatetimeFromString_WithFormat(t, QStringLiteral("dd.mm.yyyy"), QLatin1Char('.'), found)
                    || TryGetDatetimeFromString_WithFormat(t, QStringLiteral("yyyy-mm-dd"), QLatin1Char('-'), found)
                    || TryGetDatetimeFromString_WithFormat(t, QStringLiteral("mm/dd/yyyy"), QLatin1Char('/'), found)
                    || TryGetDatetimeFromString_WithFormat(t, QStringLiteral("dd/MM/yyyy"), QLatin1Char('/'), found)
                    || TryGetDatetimeFromString_WithFormat(t, QStringLiteral("M/d/yyyy"), QLatin1Char('/'), found);
    // The zero moment means "no date", so a text that yields it, such as "00:00", is refused
    // although it can be read.
    if (!ok || IsZeroDateTime(found))
        return false;
    out = found;
    return true;
}

QVariant DecodeStrToDatetimeAsVariant(const QString &s, const FormatSettings &settings)
{
    // A null QVariant stands for a text that is empty, unreadable or the zero moment;
    // DecodeStrToDatetime turns the same cases into an exception.
    QDateTime found;
    return ConvStrToDateTimeBool(s, found, settings) ? QVariant(found) : QVariant();
}

QDateTime DecodeStrToDatetime(const QString &s, const FormatSettings &settings)
{
    const QVariant v = DecodeStrToDatetimeAsVariant(s, settings);
    if (!v.isValid())
        throw ConversionError(quoted(QStringLiteral("Неверный формат даты-времени: "), s));
    return v.toDateTime();
}

QVariant EnsureStrToVarTime(const QString &s, const FormatSettings &settings)
{
    // Texts of an unfilled time field, matched exactly and without trimming; they mean "no value",
    // while other unreadable text throws. The last one is also what TimeTruncateSeconds returns
    // for unreadable input.
    static const QStringList kEmpty{QString(), QStringLiteral(":"), QStringLiteral("  :  "), QStringLiteral("??:??"),
                                    QStringLiteral("{··}")};
    if (kEmpty.contains(s))
        return QVariant();
    FormatSettings fs = settings;
    fs.TimeSeparator = QLatin1Char(':');
    QTime time;
    // This path does not refuse midnight: "00:00" gives a valid value here, unlike in
    // ConvStrToDateTimeBool.
    if (!TryStrToTime(s, fs, time))
        throw ConversionError(quoted(QStringLiteral("Неправильное время: "), s));
    return TimeOfDayDateTime(time);
}

QString TimeTruncateSeconds(const QString &aTime, const FormatSettings &settings)
{
    QDateTime found;
    if (!TryStrToDateTime(aTime, settings, found))
        return QStringLiteral("{··}");
    // Seconds are cut, not rounded: "10:20:59" gives "10:20". A date in the text is read and
    // dropped.
    return FormatDelphiDateTime(QStringLiteral("hh:nn"), found);
}

QString EnsureVarToStr(const QVariant &v)
{
    if (!v.isValid() || v.isNull())
        return {};
    // Handled apart so that the text has one fixed form instead of the one QVariant would choose.
    if (v.typeId() == QMetaType::QDateTime)
        return FormatDelphiDateTime(QStringLiteral("dd.mm.yyyy hh:nn:ss"), v.toDateTime());
    return v.toString();
}

void AssignVarParam(QVariant &dest, const QVariant &source, bool defined)
{
    dest = defined ? source : QVariant();
}

void ConvStrToVarDate(const QString &text, QVariant &out, const FormatSettings &settings)
{
    QDateTime found;
    out = ConvStrToDateTimeBool(text, found, settings) ? QVariant(found) : QVariant();
}

bool ConvStrToFloatBool(const QString &text, double &out)
{
    // Only the return value tells success, since "-1" is a valid number as well.
    out = -1.0;
    // Plain decimals ("-12.345"), as nearly every value is written, are read directly (correctly rounded, as
    // below); anything else takes the general path.
    if (text.size() < 40) {
        char buffer[40];
        qsizetype n = 0;
        bool plain = !text.isEmpty(), digits = false, point = false;
        for (qsizetype i = 0; plain && i < text.size(); ++i) {
            const char16_t c = text.at(i).unicode();
            if (c >= u'0' && c <= u'9')
                digits = true;
            else if ((c == u'.' || c == u',') && !point && digits && i + 1 < text.size())
                point = true;
            else if (!(c == u'-' && i == 0))
                plain = false;
            buffer[n++] = c == u',' ? '.' : char(c);
        }
        double v = 0;
        if (plain && digits && buffer[n - 1] != '.') {
            const auto [end, ec] = std::from_chars(buffer, buffer + n, v);
            // from_chars must use up the whole buffer; otherwise the general path decides.
            if (ec == std::errc() && end == buffer + n && std::isfinite(v)) {
                out = v;
                return true;
            }
        }
    }
    QString t = text.trimmed();
    if (t.isEmpty() || t == QStringLiteral(".") || t == QStringLiteral(","))
        return false;
    // Every comma becomes a point, so a comma cannot group thousands: "1,234.5" turns into
    // "1.234.5" and fails.
    t.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    const double v = QLocale::c().toDouble(t, &ok);
    if (!ok || !std::isfinite(v))
        return false;
    out = v;
    return true;
}

void ConvStrToVarFloat(const QString &text, QVariant &out, double factor)
{
    double v = 0;
    if (!ConvStrToFloatBool(text, v)) {
        out = QVariant();
        return;
    }
    // A non-zero factor counts in thousandths: "5" with factor 200 gives 1.0. Zero means no
    // scaling.
    out = factor != 0 ? v * factor / 1000.0 : v;
}

// Reads a 32-bit integer with an optional sign, in decimal or as hexadecimal after "$" or "0x".
// `out` is null for anything unreadable or out of range.
void ConvStrToVarInt(const QString &text, QVariant &out)
{
    out = QVariant();
    QString t = text.trimmed();
    bool negative = false;
    if (t.startsWith(QLatin1Char('-')) || t.startsWith(QLatin1Char('+'))) {
        negative = t.startsWith(QLatin1Char('-'));
        t.remove(0, 1);
    }
    int base = 10;
    if (t.startsWith(QLatin1Char('$'))) {
        base = 16;
        t.remove(0, 1);
    } else if (t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
        base = 16;
        t.remove(0, 2);
    }
    // toLongLong would accept a sign of its own, so a second one as in "--5" or "$-5" is refused
    // first.
    if (t.isEmpty() || t.startsWith(QLatin1Char('+')) || t.startsWith(QLatin1Char('-')))
        return;
    bool ok = false;
    const qint64 v = t.toLongLong(&ok, base);
    if (!ok)
        return;
    if (base == 16) {
        if (v > 0xFFFFFFFFLL)
            return;
        // Hexadecimal text describes 32 bits, so the upper half wraps to negative numbers:
        // "$FFFFFFFF" is -1. The check above makes sure that no higher bits are lost.
        const qint32 wrapped = qint32(quint32(v));
        out = negative ? -wrapped : wrapped;
        return;
    }
    // Sign and range are handled in 64 bits, so "-2147483648" passes and "2147483648" gives null.
    const qint64 signedValue = negative ? -v : v;
    if (signedValue < INT32_MIN || signedValue > INT32_MAX)
        return;
    out = qint32(signedValue);
}

void ConvStrToVar(const QString &text, QVariant &out)
{
    // Only the exact word "null" makes a null value; an empty text stays an empty string.
    out = text == QStringLiteral("null") ? QVariant() : QVariant(text);
}

QDateTime FileTimeToLocalDateTime(quint64 fileTime)
{
    // Zero means that no time is recorded, not the year 1601.
    if (fileTime == 0)
        return ZeroDateTime();
    // 100 ns steps from 1601-01-01 to 1970-01-01.
    constexpr qint64 kEpochShift = 116444736000000000LL;
    // 10000 steps of 100 ns make a millisecond: 116444736010000000 is 1000 ms, one second after
    // the start of 1970 in UTC.
    const qint64 ms = (qint64(fileTime) - kEpochShift) / 10000;
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toLocalTime();
}

// Takes digits from the left, doubling each time: "101" goes 1, 2, 5. An empty text or any other
// character gives 0, the same as a real zero.
qint64 BIN2DEC(const QString &digits)
{
    qint64 v = 0;
    for (const QChar c : digits) {
        if (c != QLatin1Char('0') && c != QLatin1Char('1'))
            return 0;
        v = (v << 1) | (c == QLatin1Char('1') ? 1 : 0);
    }
    return v;
}

// Always exactly `width` digits, cut on the left or filled with zeros: 5 gives "00000101" for
// width 8 and "01" for width 2. Negative numbers show their two's complement, so -1 with width 4
// is "1111".
QString IntToBin2(qint32 value, int width)
{
    const QString digits = value == 0 ? QString() : QString::number(quint32(value), 2);
    if (digits.size() > width)
        return digits.right(width);
    return digits.rightJustified(width, QLatin1Char('0'));
}

QString IntToBinText(qint32 value)
{
    return QString::number(quint32(value), 2);
}

bool PadBinTo16(const QString &digits, QString &out)
{
    // Longer input is refused rather than cut, and `out` stays as it was. The characters
    // themselves are not checked.
    if (digits.size() > 16)
        return false;
    out = digits.rightJustified(16, QLatin1Char('0'));
    return true;
}

int IndexOfText(const QString &text, const QStringList &list)
{
    // Folds only a to z, so Cyrillic letters must match in case: "Да" and "да" are different
    // entries.
    auto fold = [](const QString &s) {
        QString r = s;
        for (QChar &c : r)
            if (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
                c = QChar(c.unicode() - 32);
        return r;
    };
    const QString key = fold(text);
    for (int i = 0; i < list.size(); ++i)
        if (fold(list.at(i)) == key)
            return i;
    return -1;
}

QString RusCharToStr(QChar aChar)
{
    if (aChar == QLatin1Char('N'))
        return QStringLiteral("Нет");
    if (aChar == QLatin1Char('Y'))
        return QStringLiteral("Да");
    // The mark of an undefined value. RusBooleanStrToChar has no way back for it and throws.
    if (aChar == QLatin1Char('{'))
        return QStringLiteral("{··}");
    throw ConversionError(QStringLiteral("RusCharToStr: неверный аргумент!"));
}

QChar RusBooleanStrToChar(const QString &aRusStr)
{
    if (aRusStr == QStringLiteral("Нет"))
        return QLatin1Char('N');
    if (aRusStr == QStringLiteral("Да"))
        return QLatin1Char('Y');
    throw ConversionError(QStringLiteral("RusStrToChar: неверный аргумент!"));
}

QChar AccessLevel_RusToChar(const QString &aRusLevel)
{
    // Lower-casing covers Cyrillic too, so any case is accepted; the error text below keeps the
    // caller's spelling.
    const QString l = aRusLevel.toLower();
    if (l == QStringLiteral("производитель"))
        return QLatin1Char('m');
    if (l == QStringLiteral("поставщик"))
        return QLatin1Char('s');
    if (l == QStringLiteral("потребитель"))
        return QLatin1Char('k');
    throw ConversionError(QStringLiteral("AccessLevel_RusToChar() error: unknown access level - ") + aRusLevel);
}

QString CreateUniqueString()
{
    // 5 March 2024, 14:07:09 becomes "240305140709"; "mm" stands before the hour and so means the
    // month.
    return FormatDelphiDateTime(QStringLiteral("yymmddhhnnss"), QDateTime::currentDateTime());
}

QString FileNameWithoutExt(const QString &fileName)
{
    const QString name = QFileInfo(fileName).fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // Only the last extension goes: "a.tar.gz" gives "a.tar", and ".ini" gives an empty name.
    return dot < 0 ? name : name.left(dot);
}

// Breaks at CR, LF or the pair CR LF. A break at the very end adds no empty line, but empty lines
// in between are kept: "a\r\n\r\nb\n" gives "a", "" and "b".
QStringList SplitTextLines(const QString &text)
{
    QStringList lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c != QLatin1Char('\r') && c != QLatin1Char('\n'))
            continue;
        lines << text.mid(start, i - start);
        if (c == QLatin1Char('\r') && i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n'))
            ++i;
        start = i + 1;
    }
    if (start < text.size())
        lines << text.mid(start);
    return lines;
}

void LoadTempFile(QStringList &list, const QString &fileName, int byteCount, qint64 maxBytes)
{
    // Cleared before the read, so the list is empty if the read throws.
    list.clear();
    // Decoded a block of lines at a time (each block ends after a line feed): the file is never held as one
    // text beside its lines.
    const QByteArray bytes = ReadInputFile(fileName, byteCount, maxBytes);
    constexpr qsizetype kBlock = 64 * 1024;
    for (qsizetype start = 0; start < bytes.size();) {
        qsizetype end = std::min(bytes.size(), start + kBlock);
        if (end < bytes.size()) {
            const qsizetype feed = bytes.lastIndexOf('\n', end - 1);
            // Cuts after the last line feed in the block, or, when one line is longer than the
            // block, after the next feed beyond it. A cut elsewhere would split a line in two or
            // part a CR from its LF, which would add an empty line.
            const qsizetype next = feed >= start ? feed : bytes.indexOf('\n', end);
            end = next < 0 ? bytes.size() : next + 1;
        }
        list += SplitTextLines(fromWin1251(QByteArrayView(bytes).sliced(start, end - start)));
        start = end;
    }
}

// Without a byte count the encoding is taken from a Unicode mark at the start of the data, with
// Windows-1251 as the fallback. With a count, LoadTempFile reads the text as Windows-1251 without
// looking for a mark.
void StringListBlockLoadFromFile(QStringList &list, const QString &fileName, int byteCount, qint64 maxBytes)
{
    if (byteCount > 0) {
        LoadTempFile(list, fileName, byteCount, maxBytes);
        return;
    }
    const QByteArray bytes = ReadInputFile(fileName, 0, maxBytes);
    // Cleared only after the read has succeeded, so on this path an exception leaves the old lines
    // in place.
    list.clear();
    if (auto encoding = QStringConverter::encodingForData(bytes)) {
        QStringDecoder decoder(*encoding);
        list = SplitTextLines(decoder.decode(bytes));
    } else {
        list = SplitTextLines(fromWin1251(bytes));
    }
}

QStringList ReadIniSections(const QString &fileName)
{
    return IniFile(fileName).sectionNames();
}

// Finds the first "name=value" line whose part before the first '=' equals the name, case
// included. Lines without '=' are passed over.
int TStrList::IndexOfNam(const QString &name) const
{
    for (int i = 0; i < size(); ++i) {
        const QString &line = at(i);
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq >= 0 && QStringView(line).left(eq) == name)
            return i;
    }
    return -1;
}

QString TStrList::GetVal(const QString &name) const
{
    const int i = IndexOfNam(name);
    // A missing name and an empty value look the same to the caller; use IndexOfNam to tell them
    // apart.
    return i < 0 ? QString() : at(i).mid(name.size() + 1);
}

void TStrList::SetVal(const QString &name, const QString &value)
{
    const int i = IndexOfNam(name);
    // An empty value removes the line instead of storing "name=". Of several lines with the same
    // name, only the first is removed or replaced.
    if (value.isEmpty()) {
        if (i >= 0)
            removeAt(i);
        return;
    }
    const QString line = name + QLatin1Char('=') + value;
    if (i >= 0)
        (*this)[i] = line;
    else
        append(line);
}

// Changes the caller's text and also returns it. Only the first comma is replaced: "1,234,5"
// becomes "1.234,5".
QString ReplaceComma(QString &text)
{
    const qsizetype comma = text.indexOf(QLatin1Char(','));
    if (comma >= 0)
        text[comma] = QLatin1Char('.');
    return text;
}

}  // namespace quorvel::common
