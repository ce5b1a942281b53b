/*
 * Helpers that turn typed text into dates, times and numbers, find free names, publish files, read
 * a version marker from a binary, end the process and shift colours. The text conversions report
 * bad input by throwing ConversionError. The functions hold no state of their own; errno links two
 * of them, as PublishUnderMomentName reads it after RenameFileNoReplace to decide on another try.
 */
#include "common/Utils.h"

#include "QuorvelVersion.h"
#include "common/Conversions.h"
#include "common/WinPath.h"
#include "platform/FirebirdEnvironment.h"
#include "platform/TerminationSignals.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QSqlField>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace quorvel::common {

namespace {

QString quoted(const QString &prefix, const QString &text)
{
    return prefix + QLatin1Char('\'') + text + QLatin1Char('\'');
}

// An empty text is refused, which makes splitNumbers fail on "1..2"; so is a sign or a blank.
bool allDigits(const QString &s)
{
    if (s.isEmpty())
        return false;
    for (QChar c : s)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    return true;
}

// Numbers separated by `sep`, each all digits; false on anything else.
bool splitNumbers(const QString &text, QChar sep, QList<int> &numbers)
{
    const QStringList parts = text.trimmed().split(sep);
    for (const QString &part : parts) {
        const QString p = part.trimmed();
        // Nine digits always fit an int. On failure `numbers` keeps the parts read before the bad
        // one, so callers test the result first.
        if (!allDigits(p) || p.size() > 9)
            return false;
        numbers.append(p.toInt());
    }
    return true;
}

}  // namespace

// A two-digit year lies within 50 years of the current one.
int ExpandTwoDigitYear(int year, qsizetype digits)
{
    if (digits > 2)
        return year;
    const int current = QDate::currentDate().year();
    // Starts in the current century and moves by 100 when outside current - 49 to current + 50. In
    // 2025, 75 stays 2075 and 76 becomes 1976; in 2060, 10 becomes 2110.
    int full = current / 100 * 100 + year;
    if (full > current + 50)
        full -= 100;
    else if (full <= current - 50)
        full += 100;
    return full;
}


QVariant EnsureStrToVarDate(const QString &text)
{
    QString compact = text;
    compact.remove(QLatin1Char(' '));
    if (text.isEmpty() || compact == QStringLiteral(".."))
        return QVariant();
    QList<int> n;
    // Kept as text because the digit count matters: "25" is expanded, "0025" stays the year 25.
    const QStringList parts = text.trimmed().split(QLatin1Char('.'));
    if (splitNumbers(text, QLatin1Char('.'), n) && (n.size() == 2 || n.size() == 3)) {
        const int year = n.size() == 3 ? ExpandTwoDigitYear(n[2], parts[2].trimmed().size()) : QDate::currentDate().year();
        const QDate date(year, n[1], n[0]);
        if (date.isValid())
            return date;
    }
    throw ConversionError(quoted(QStringLiteral("Неправильная дата: "), text));
}

QTime EnsureStrToTime(const QString &text)
{
    if (text.trimmed().isEmpty())
        return QTime(0, 0);
    QList<int> n;
    if (splitNumbers(text, QLatin1Char(':'), n) && n.size() >= 2 && n.size() <= 3) {
        const QTime time(n[0], n[1], n.size() == 3 ? n[2] : 0);
        if (time.isValid())
            return time;
    }
    throw ConversionError(quoted(QStringLiteral("Неправильное время: "), text));
}

QVariant EnsureStrToVarInt(const QString &text)
{
    const QString t = text.trimmed();
    if (t.isEmpty() || t == QStringLiteral("???") || t == QStringLiteral("{··}"))
        return QVariant();
    bool ok = false;
    int value = 0;
    // "$1F" gives 31. A number beyond int, or a blank inside the text, leaves ok false and throws.
    if (t.startsWith(QLatin1Char('$')))
        value = t.mid(1).toInt(&ok, 16);
    else if (!t.contains(QLatin1Char(' ')))
        value = t.toInt(&ok, 10);
    if (!ok)
        throw ConversionError(quoted(QStringLiteral("Неправильное целое: "), text));
    return value;
}

QVariant EnsureStrToVarFloat(const QString &text)
{
    QString t = text.trimmed();
    if (t.isEmpty() || t == QStringLiteral(".") || t == QStringLiteral(","))
        return QVariant();
    // "1,5" gives 1.5, but "1,234.5" becomes "1.234.5" and throws.
    t.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    const double value = QLocale::c().toDouble(t, &ok);
    if (!ok || !std::isfinite(value))
        throw ConversionError(quoted(QStringLiteral("Неправильное дробное: "), t));
    return value;
}

double EnsureStrToFloat(const QString &text)
{
    const QVariant v = EnsureStrToVarFloat(text);
    return v.isValid() ? v.toDouble() : 0.0;
}

QVariant SumVariantsAsFloat(const QVariant &a, const QVariant &b)
{
    const bool aNull = a.isNull() || !a.isValid();
    const bool bNull = b.isNull() || !b.isValid();
    if (aNull && bNull)
        return QVariant();
    return (aNull ? 0.0 : a.toDouble()) + (bNull ? 0.0 : b.toDouble());
}

QVariant Convert2Celsius(const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return value;
    const double v = value.toDouble();
    // 293.15 gives 20. The result bears no mark of the conversion, so a second call may convert
    // again: 500 gives 226.85, then -46.3.
    if (v > 193.15)
        return v - 273.15;
    return value;
}

QString BooleanToRusStr(bool value)
{
    return value ? QStringLiteral("Да") : QStringLiteral("Нет");
}

QString FormatPeriodInBrackets(const QString &format, const QDateTime &start, const QDateTime &end)
{
    return QLatin1Char('[') + start.toString(format) + QLatin1Char('-') + end.toString(format) + QLatin1Char(']');
}

QDateTime StartOfHour(const QDateTime &moment)
{
    return QDateTime(moment.date(), QTime(moment.time().hour(), 0), moment.timeSpec());
}

QDateTime StartOfMinute(const QDateTime &moment)
{
    return QDateTime(moment.date(), QTime(moment.time().hour(), moment.time().minute()), moment.timeSpec());
}

int GetUpperBinaryBit(qint32 value)
{
    // Unsigned, so the shift fills with zeros and the loop ends; a negative signed value would
    // keep its sign bit. For 5, binary 101, three rounds give 3.
    quint32 v = quint32(value);
    int bit = 0;
    while (v) {
        ++bit;
        v >>= 1;
    }
    return bit;
}

QString DeleteAllSubstrings(const QString &substring, const QString &text)
{
    // contains() is true for an empty substring, so without this return the loop would not end.
    if (substring.isEmpty())
        return text;
    QString out = text;
    // A removal can join a new occurrence: "ab" taken out of "aabb" leaves "ab", which the next
    // round removes.
    while (out.contains(substring))
        out.remove(substring);
    return out;
}

int LastPos(const QString &substring, const QString &text)
{
    if (substring.isEmpty())
        return 0;
    return int(text.lastIndexOf(substring)) + 1;
}

void GetRootAndSuffix(const QString &name, QString &root, int &suffix)
{
    root = name;
    suffix = 0;
    if (name.size() <= 4 || !name.endsWith(QLatin1Char(')')))
        return;
    const qsizetype open = name.lastIndexOf(QLatin1Char('('));  // 0-based
    const qsizetype pos = open + 1;                              // 1-based
    // Two characters must stand before the bracket and one inside it. In "File (12)" open is 5 and
    // the size 9, so two characters are read as 12.
    if (open < 0 || pos < 3 || pos > name.size() - 2)
        return;
    bool ok = false;
    const int n = name.mid(open + 1, name.size() - open - 2).toInt(&ok);
    if (!ok)
        return;
    QString r = name.left(open);
    while (!r.isEmpty() && r.back().isSpace())
        r.chop(1);
    root = r;
    suffix = n;
}

QString EnsureUniqueName(const QString &newName, const QStringList &existingNames)
{
    QString root;
    int suffix = 0;
    GetRootAndSuffix(newName, root, suffix);
    // The number in newName is dropped first: "Pump (7)" gives "Pump" if that is free, and "Pump
    // (2)" if "pump" and "Pump (1)" are taken.
    if (!existingNames.contains(root, Qt::CaseInsensitive))
        return root;
    for (int n = 1;; ++n) {
        const QString candidate = root + QStringLiteral(" (") + QString::number(n) + QLatin1Char(')');
        if (!existingNames.contains(candidate, Qt::CaseInsensitive))
            return candidate;
    }
}

bool RenameFileNoReplace(const QString &from, const QString &to)
{
    if (from == to)
        return QFileInfo::exists(from);
    const QByteArray a = QFile::encodeName(from), b = QFile::encodeName(to);
    // RENAME_NOREPLACE checks the target and moves the file in one step; a separate test would
    // leave a gap in which another process could create the target.
    if (::renameat2(AT_FDCWD, a.constData(), AT_FDCWD, b.constData(), RENAME_NOREPLACE) == 0)
        return true;
    // Only the letter case differs and the file system ignores it: the target "exists" as the file itself.
    if (errno == EEXIST && from.compare(to, Qt::CaseInsensitive) == 0
        && QFileInfo(from).canonicalFilePath() == QFileInfo(to).canonicalFilePath())
        return ::rename(a.constData(), b.constData()) == 0;
    return false;
}

QString PublishUnderMomentName(const QString &file, const QString &folder, const QString &prefix, const QString &suffix,
                               const std::function<void(int ms)> &wait, int attempts, int pauseMs)
{
    for (int attempt = 0; attempt < attempts; ++attempt) {
        // Built anew for each try, so a later moment can give a free name. Without `wait` the
        // tries follow at once and may meet the same name.
        const QString target = QDir(folder).filePath(prefix + CreateUniqueString() + suffix);
        if (RenameFileNoReplace(file, target))
            return target;
        if (errno != EEXIST)
            break;
        if (wait)
            wait(pauseMs);
    }
    return {};
}

QString DegreeNotation(const QString &unit, bool withBrackets)
{
    QString out = unit;
    // The length test is needed because contains() would also match an empty unit or "СФ".
    if (unit.size() == 1 && QStringLiteral("CСФF").contains(unit, Qt::CaseInsensitive))
        out = QStringLiteral("°") + unit;
    if (withBrackets)
        out = QLatin1Char('[') + out + QLatin1Char(']');
    return out;
}

QString SuiteVersionText()
{
    return QStringLiteral("%1.%2.%3.0").arg(kSuiteVersionMajor).arg(kSuiteVersionMinor).arg(kSuiteVersionPatch);
}

// Searches a window made of the end of the previous piece and a new one of 1 MiB, so a marker cut
// by the boundary is still seen whole.
QString ReadVersionMarker(const QString &fileName)
{
    QFile f(fileName);
    if (!QFileInfo(fileName).isFile() || !f.open(QIODevice::ReadOnly))
        return QString();
    // Built at run time, so this needle is no marker of its own in the program's bytes.
    const QByteArray needle = QByteArray("QUORVEL-PRODUCT-") + "VERSION:";
    constexpr qint64 kChunk = 1 << 20;
    constexpr qsizetype kTail = 64;  // room for the version text after a needle at a chunk's end
    QByteArray window;
    while (true) {
        const QByteArray chunk = f.read(kChunk);
        window += chunk;
        for (qsizetype at = window.indexOf(needle); at >= 0; at = window.indexOf(needle, at + 1)) {
            // The version text may go on in the next piece. The break loses nothing, as this match
            // lies within the bytes kept below; at the end of the file the chunk is empty and the
            // match is judged as it stands.
            if (!chunk.isEmpty() && window.size() - at < needle.size() + kTail)
                break;  // read on before judging it
            const QByteArray text = window.mid(at + needle.size(), kTail).split('\0').first();
            const QList<QByteArray> parts = text.split('.');
            const bool ok = parts.size() == 4 && std::all_of(parts.begin(), parts.end(), [](const QByteArray &p) {
                bool number = false;
                return p.toUInt(&number) <= 0xFFFF && number;
            });
            if (ok)
                return QString::fromLatin1(text);
        }
        if (chunk.isEmpty())
            return QString();
        window = window.right(needle.size() + kTail);
    }
}

QString GetFileVersion(const QString &fileName)
{
    return ReadVersionMarker(fromWinPath(fileName));
}

QString WhatWindowsIsInstalled()
{
    return QString();
}

QString GetLastWindowsErrorText()
{
    // Saved first, since building the text may itself change errno.
    const int err = errno;
    return QString::number(err) + QStringLiteral(":WinErr:") + QString::fromLocal8Bit(std::strerror(err));
}

void KillTheProcess(int exitCode)
{
    // An end that a stop signal cut short is no failure.
    ::_exit(platform::terminationRequested() ? 0 : exitCode);
}

void HaltProgram()
{
    // std::exit does not unwind the stack, so local objects of the callers are not destroyed.
    std::exit(0);
}

namespace {
// Passes the three low bytes through `f` and packs them again; the top byte becomes 0. The bounds
// keep a result outside 0 to 255 from spilling into the neighbouring component.
quint32 mapComponents(quint32 color, const std::function<int(int)> &f)
{
    const int r = f(int(color & 0xFF));
    const int g = f(int((color >> 8) & 0xFF));
    const int b = f(int((color >> 16) & 0xFF));
    return quint32(qBound(0, r, 255)) | (quint32(qBound(0, g, 255)) << 8) | (quint32(qBound(0, b, 255)) << 16);
}
}  // namespace

quint32 DarkenColor(quint32 color, int percent)
{
    // A share of the component's own value is taken off: 200 at 25 percent gives 150.
    return mapComponents(color, [percent](int c) { return c - qRound(c * percent / 100.0); });
}

quint32 LightenColor(quint32 color, int percent)
{
    // A share of the distance to 255 is added: 200 at 20 percent gains 11 and gives 211.
    return mapComponents(color, [percent](int c) { return c + qRound((255 - c) * percent / 100.0); });
}

QString GetDataFieldNames(const QSqlRecord &record)
{
    QString out;
    for (int i = 0; i < record.count(); ++i)
        out += record.fieldName(i) + QLatin1Char(';');
    return out;
}

}  // namespace quorvel::common
