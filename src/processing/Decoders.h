// Decoders of the fixed-width digit fields of raw read-out files. Conversions that fail throw
// common::ConversionError, which the readers treat as a file error.
#pragma once

#include "common/Conversions.h"
#include "common/Utils.h"

#include <QDateTime>
#include <QString>

namespace quorvel::processing {

// Impulse value of a code: 99 for " 99 ", else 0.01 * 10^code.
double DecodeCP(const QString &pst_CP, const common::FormatSettings &fs = {});
// Calculation factor: 0.<mantissa 1-8>E<exponent 11-12>, negative exponent unless characters 9-10 are "00".
double decodeBF(const QString &pst_BF, const common::FormatSettings &fs = {});
// Characters 3 and 4 with a point between them ("9234" gives "3.4").
QString GetSWVers(const QString &SWVers);
// The first point replaced by the decimal separator.
QString replDecDel(const QString &FlStr, const common::FormatSettings &fs = {});
double StrToFloatP(const QString &FlStr, const common::FormatSettings &fs = {});
// Hours, minutes and seconds of `Count` digits each, joined by the time separator.
QString GetTimeStr(const QString &Value, quint16 Count, const common::FormatSettings &fs = {});
// Year, month and day of `Count` digits each, arranged as day, month, year by the date separator.
QString GetDateStr(const QString &Value, quint16 Count, const common::FormatSettings &fs = {});
// "hhmm" as "hh:mm".
QString TimeDayBound(const QString &Value);
// The number; above 2147483647 only its last nine digits.
qint64 TruncateDevNumber(const QString &DevNum);
// The device of a LIS-100 channel number: its fifth digit from the right set to 0. Fewer than five digits
// throw.
QString GetDevNumber(const QString &ChanNum);
// The LIS-100 type by the first two digits of the software version ("НЕИЗВЕСТН" for an unknown code).
QString GetDevType(const QString &SWVers);
// First day of the month of a reading "yymmddhhnnss" at the day start "hhmm".
QDateTime MonthBegin(const QString &DevDateTime, const QString &DevDayBeg, const common::FormatSettings &fs = {});

}  // namespace quorvel::processing
