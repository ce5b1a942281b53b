#pragma once

#include <QDateTime>
#include <QString>
#include <QVariant>

namespace quorvel::reports {

// The text of a report value: Null is empty; a number with a number format ("#0.0000"), a date or time
// with a date format (common::FormatDelphiDateTime); without a format numbers are written in full and
// moments as "dd.mm.yyyy hh:nn:ss" (a date alone as "dd.mm.yyyy").
QString formatValue(const QVariant &value, const QString &displayFormat);

// True for values a workbook stores as numbers.
bool isNumber(const QVariant &value);

}  // namespace quorvel::reports
