#pragma once

#include "common/Error.h"

#include <QDateTime>
#include <QSqlRecord>
#include <QString>
#include <QStringList>
#include <QTime>
#include <QVariant>

#include <functional>
#include <stdexcept>

namespace quorvel::common {

// A text that could not be converted; the message is the routine's prefix and the text in single quotes.
class ConversionError : public Error
{
public:
    using Error::Error;
};

// Conversions. Dates are day.month.year, times hours:minutes[:seconds].
// Null (an invalid QVariant) for an empty text or an empty masked date (".." once blanks are removed);
// otherwise a QDate. Throws "Неправильная дата: '<text>'".
QVariant EnsureStrToVarDate(const QString &text);
// A year written with two digits or fewer lies within 50 years of the current one; longer years stay.
int ExpandTwoDigitYear(int year, qsizetype digits);
// Midnight for an empty text; throws "Неправильное время: '<text>'".
QTime EnsureStrToTime(const QString &text);
// Null for "", "???" or "{··}" (after trimming); otherwise an int. Throws "Неправильное целое: '<text>'".
QVariant EnsureStrToVarInt(const QString &text);
// Null for "", "." or "," (after trimming); full stop and comma both count as the decimal separator.
// Throws "Неправильное дробное: '<text with the separator replaced>'".
QVariant EnsureStrToVarFloat(const QString &text);
// As EnsureStrToVarFloat, 0 instead of Null.
double EnsureStrToFloat(const QString &text);
// Null when both are Null; otherwise the sum as double, Null counting 0.
QVariant SumVariantsAsFloat(const QVariant &a, const QVariant &b);
// A non-Null value above 193.15 is taken for kelvin and returned minus 273.15; others unchanged.
QVariant Convert2Celsius(const QVariant &value);
QString BooleanToRusStr(bool value);
// "[" + start + "-" + end + "]", both formatted with the Qt date-time format.
QString FormatPeriodInBrackets(const QString &format, const QDateTime &start, const QDateTime &end);
QDateTime StartOfHour(const QDateTime &moment);
// The moment without its seconds and milliseconds.
QDateTime StartOfMinute(const QDateTime &moment);
// 1-based position of the highest set bit; 0 for 0; a negative value has its sign bit (32) set.
int GetUpperBinaryBit(qint32 value);

// Texts and names.
// Removes the substring again and again until it no longer occurs.
QString DeleteAllSubstrings(const QString &substring, const QString &text);
// 1-based position of the last occurrence, 0 when none.
int LastPos(const QString &substring, const QString &text);
// Splits "root (n)" into root and n; otherwise root = name, suffix = 0.
void GetRootAndSuffix(const QString &name, QString &root, int &suffix);
// The root of the name when it is not in the list (letter case ignored), else root + " (n)" with the first
// free n = 1, 2, ...
QString EnsureUniqueName(const QString &newName, const QStringList &existingNames);
// Renames (moves) a file unless the target exists; false when the target exists or the move fails (errno
// tells why). A target that is the file itself under another letter case counts as a success.
bool RenameFileNoReplace(const QString &from, const QString &to);
// Moves a finished file into `folder` under `prefix` + the moment as "yymmddhhnnss" + `suffix`, never over another
// file: while the name of the moment is taken (a run that finished in the same second), `wait`s `pauseMs` and tries
// the next moment, `attempts` times at most. The new path; empty when no name came free or the move failed (the
// file then stays where it was).
QString PublishUnderMomentName(const QString &file, const QString &folder, const QString &prefix, const QString &suffix,
                               const std::function<void(int ms)> &wait, int attempts, int pauseMs = 250);
// "°" + unit for the units C, С, Ф, F (any case); optionally in square brackets.
QString DegreeNotation(const QString &unit, bool withBrackets);

// Versions. The suite version is compiled in ("major.minor.release.build").
QString SuiteVersionText();
// The version marker a program or shared library of the suite carries ("major.minor.release.build");
// empty for any other file or a missing one.
QString ReadVersionMarker(const QString &fileName);
// The version of a file of the suite: its version marker.
QString GetFileVersion(const QString &fileName);
// The Windows version name; always empty here (not Windows).
QString WhatWindowsIsInstalled();
// The last system error: code + ":WinErr:" + its message.
QString GetLastWindowsErrorText();

// Ends the own process at once with the exit code, 0 by default (no clean-up).
[[noreturn]] void KillTheProcess(int exitCode = 0);
// Ends the program through the normal program exit (exit handlers run), exit code 0.
[[noreturn]] void HaltProgram();

// Colours as stored in the settings (0x00BBGGRR integers).
quint32 DarkenColor(quint32 color, int percent);
quint32 LightenColor(quint32 color, int percent);

// The names of the record's fields, each followed by ";".
QString GetDataFieldNames(const QSqlRecord &record);

}  // namespace quorvel::common
