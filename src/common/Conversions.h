// Text conversions shared by the read-out parsers and the programs: dates and times read and written under
// explicit format settings (never the machine's locale), nullable values, base-2 texts, file heads as lines.
#pragma once

#include "common/Error.h"
#include "common/ReadoutFileLimits.h"

#include <QDateTime>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QTime>
#include <QVariant>

#include <memory>

namespace quorvel::common {

// A file that cannot be opened for reading.
class FileOpenError : public Error
{
public:
    using Error::Error;
};

// A file that holds more bytes than may be read of it.
class FileTooLargeError : public FileOpenError
{
public:
    using FileOpenError::FileOpenError;
};

// The separators and formats a conversion works with. The order of day, month and year in a date text is
// the order of the letters d, m and y in ShortDateFormat.
struct FormatSettings
{
    QChar DateSeparator = QLatin1Char('.');
    QChar TimeSeparator = QLatin1Char(':');
    QChar DecimalSeparator = QLatin1Char('.');
    QString ShortDateFormat = QStringLiteral("dd.mm.yyyy");

    // "dd" + date separator + "mm" + date separator + "yyyy"; "hh" + time separator + "nn" + ... + "ss";
    // the two joined by a blank.
    QString DFormat() const;
    QString TFormat() const;
    QString DTFormat() const;
};

// 30.12.1899 00:00:00, the date-time that counts as none.
QDateTime ZeroDateTime();
bool IsZeroDateTime(const QDateTime &moment);
// A time of day as a date-time on 30.12.1899 (how time-of-day columns are stored).
QDateTime TimeOfDayDateTime(const QTime &time);

// The short month name (1..12) of the suite's regional settings, which are Russian whatever the system's
// locale: "янв", "фев", "мар", "апр", "май", "июн", "июл", "авг", "сен", "окт", "ноя", "дек".
QString SuiteShortMonthName(int month);

// The moment written by a format of letters (any letter case): d dd, ddd dddd (day names), m mm (month; minutes
// right after an hour), mmm (the suite's short month name), mmmm (month name), yy yyyy, h hh, n nn (minutes),
// s ss, z zzz; text in single or double quotes is copied without them; "/" is the date separator "."; every
// other character is copied. Names are Russian.
QString FormatDelphiDateTime(const QString &format, const QDateTime &moment);

// Reads a date, a date and a time, or a time alone (then on 30.12.1899) under the settings: blanks around
// the text, one- or two-digit day and month, a year of two digits (within 50 years of now) or four, two
// numbers meaning day and month of the current year; a time is hours and minutes, optionally seconds and
// milliseconds after the decimal separator.
bool TryStrToDateTime(const QString &text, const FormatSettings &settings, QDateTime &out);
// A time of day alone.
bool TryStrToTime(const QString &text, const FormatSettings &settings, QTime &out);

// TryStrToDateTime under settings of this date format and date separator (time separator ":");
// `OutDatetime` is written only on success.
bool TryGetDatetimeFromString_WithFormat(const QString &s, const QString &aDateFormat, QChar dsep,
                                         QDateTime &OutDatetime);
// The settings first, then "dd.mm.yyyy" (.), "yyyy-mm-dd" (-), "mm/dd/yyyy", "dd/MM/yyyy" and "M/d/yyyy" (/)
// on the trimmed text. False for an empty text and for a result of ZeroDateTime (`out` is then zero).
bool ConvStrToDateTimeBool(const QString &text, QDateTime &out, const FormatSettings &settings = {});
// Null, or the date-time of ConvStrToDateTimeBool.
QVariant DecodeStrToDatetimeAsVariant(const QString &s, const FormatSettings &settings = {});
// The same; Null raises ConversionError "Неверный формат даты-времени: '<s>'".
QDateTime DecodeStrToDatetime(const QString &s, const FormatSettings &settings = {});
// Null for "", ":", "  :  ", "??:??" and "{··}"; otherwise the time of day on 30.12.1899 (time separator ":");
// raises ConversionError "Неправильное время: '<s>'".
QVariant EnsureStrToVarTime(const QString &s, const FormatSettings &settings = {});
// "HH:NN" of a text that reads as a date-time, otherwise "{··}".
QString TimeTruncateSeconds(const QString &aTime, const FormatSettings &settings = {});
// Empty for Null; a date-time as "dd.mm.yyyy hh:nn:ss"; otherwise the value's text.
QString EnsureVarToStr(const QVariant &v);

// The text with its first comma replaced by a point; the argument becomes the same text.
QString ReplaceComma(QString &text);

// Nullable values from texts. Dest := source when the flag is set, else Null.
void AssignVarParam(QVariant &dest, const QVariant &source, bool defined);
void ConvStrToVarDate(const QString &text, QVariant &out, const FormatSettings &settings = {});
// `out` starts as -1. Trimmed; empty, "." and "," give false; every "." and "," counts as the decimal mark.
bool ConvStrToFloatBool(const QString &text, double &out);
// Null, or the float, multiplied by the factor and divided by 1000 when the factor is not 0.
void ConvStrToVarFloat(const QString &text, QVariant &out, double factor = 0);
// Null, or the trimmed text as a 32-bit integer (decimal, or hexadecimal after "$" or "0x").
void ConvStrToVarInt(const QString &text, QVariant &out);
// Null for exactly "null"; otherwise the text (an empty text stays an empty text).
void ConvStrToVar(const QString &text, QVariant &out);
// A Windows file time (100 ns steps since 1601 UTC) as local time; 0 gives ZeroDateTime.
QDateTime FileTimeToLocalDateTime(quint64 fileTime);

// Base-2 texts, most significant digit first.
// 0 for an empty text or any character other than 0 and 1.
qint64 BIN2DEC(const QString &digits);
// The 32-bit digits (two's complement) cut to the lowest `width` or padded with zeros to `width`.
QString IntToBin2(qint32 value, int width);
// The digits without leading zeros ("0" for 0).
QString IntToBinText(qint32 value);
// Up to 16 digits padded to 16; false (out untouched) for a longer text.
bool PadBinTo16(const QString &digits, QString &out);
// Index of the first entry equal to the text with only A-Z folded; -1 when none.
int IndexOfText(const QString &text, const QStringList &list);

// Small texts.
QString RusCharToStr(QChar aChar);                       // N "Нет", Y "Да", { "{··}"; else ConversionError
QChar RusBooleanStrToChar(const QString &aRusStr);       // "Нет" N, "Да" Y; else ConversionError
QChar AccessLevel_RusToChar(const QString &aRusLevel);   // производитель m, поставщик s, потребитель k
QString CreateUniqueString();                            // now as "yymmddhhnnss"

// Files as lines.
// The file name without folder and extension.
QString FileNameWithoutExt(const QString &fileName);
// Lines split at CR, LF or CR LF (a final line break makes no empty line).
QStringList SplitTextLines(const QString &text);
// The bytes of a file of outside input: the first `byteCount` of them, or the whole file for 0 or less, of which
// at most `maxBytes` (no bound for 0 or less) are read: a longer file throws FileTooLargeError after that many
// bytes. Only a regular file is read (a link to one is followed): a device, a pipe or a folder throws
// FileOpenError without a byte read or a wait.
QByteArray ReadInputFile(const QString &fileName, qint64 byteCount = 0, qint64 maxBytes = 0);
// The regular file opened for reading as ReadInputFile opens it (the caller bounds what it reads). Throws
// FileOpenError.
std::unique_ptr<QFile> OpenInputFile(const QString &fileName);
// A file of outside input read in parts, opened and bounded as ReadInputFile reads it whole: more than
// `maxBytes` read (no bound for 0 or less) throws FileTooLargeError. Throws FileOpenError.
class InputFileReader
{
public:
    explicit InputFileReader(const QString &fileName, qint64 maxBytes = 0);
    // Up to `size` more bytes; empty at the end of the file.
    QByteArray read(qint64 size);
    // Bytes `offset` to `offset + size` of what was read before, read again from the same open file (fewer where
    // the file now ends); the reading in parts goes on where it was.
    QByteArray readAgain(qint64 offset, qint64 size);
    // The bytes read in parts so far.
    qint64 bytesRead() const { return m_read; }

private:
    std::unique_ptr<QFile> m_file;
    QString m_fileName;
    qint64 m_limit;
    qint64 m_read = 0;
};
// The lines of the first `byteCount` bytes (the whole file for 0 or less, at most `maxBytes` of it) read as
// Windows-1251 text (ReadInputFile). Throws FileOpenError.
void LoadTempFile(QStringList &list, const QString &fileName, int byteCount, qint64 maxBytes = 0);
// As LoadTempFile; the whole file (0 or less) is decoded by its byte-order mark (UTF-8, UTF-16), else
// as Windows-1251.
void StringListBlockLoadFromFile(QStringList &list, const QString &fileName, int byteCount, qint64 maxBytes = 0);
// The section names of an INI file in file order (empty for a missing file).
QStringList ReadIniSections(const QString &fileName);

// Lines "name=value" with exact, case-sensitive names (the name is the text before the first "=").
class TStrList : public QStringList
{
public:
    using QStringList::QStringList;
    TStrList(const QStringList &lines) : QStringList(lines) {}

    int IndexOfNam(const QString &name) const;
    // The text after the name and its "="; empty when no line has the name.
    QString GetVal(const QString &name) const;
    // Replaces the first line of the name or appends one; an empty value deletes the first line of the name.
    void SetVal(const QString &name, const QString &value);
};

}  // namespace quorvel::common
