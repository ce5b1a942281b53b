#pragma once

#include <QDateTime>
#include <QString>
#include <QVariant>

namespace quorvel::reports {

// A date-time written with a display format of the suite: d dd ddd dddd, m mm mmm mmmm (minutes right after
// an hour), yy yyyy, h hh, n nn, s ss, z zzz; text in single or double quotes is copied; "/" is the date
// separator "."; every other character is copied. Month and day names are Russian.
QString formatDateTime(const QString &format, const QDateTime &moment);

// The text of a report value: Null is empty; a number with a number format ("#0.0000"), a date or time with
// a date format; without a format numbers are written in full and moments as "dd.mm.yyyy hh:nn:ss"
// (a date alone as "dd.mm.yyyy").
QString formatValue(const QVariant &value, const QString &displayFormat);

// True for values a workbook stores as numbers.
bool isNumber(const QVariant &value);

}  // namespace quorvel::reports
