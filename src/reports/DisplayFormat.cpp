/*
 * Turns a report value into its display text. The type stored in the variant decides first and the
 * format second: Null, then dates and times, numbers, Booleans, and last the variant's own string
 * form. A format given for a text or a Boolean therefore has no effect.
 */
#include "reports/DisplayFormat.h"

#include "common/Conversions.h"
#include "common/GasDay.h"

#include <QLocale>

namespace quorvel::reports {

bool isNumber(const QVariant &value)
{
    // The stored type counts, not whether the value could be converted: the string "12" is not a
    // number here, nor is a Null integer.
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
        return common::FormatDelphiDateTime(displayFormat.isEmpty() ? QStringLiteral("dd.mm.yyyy hh:nn:ss") : displayFormat,
                              value.toDateTime());
    case QMetaType::QDate:
        return common::FormatDelphiDateTime(displayFormat.isEmpty() ? QStringLiteral("dd.mm.yyyy") : displayFormat,
                              value.toDate().startOfDay());
    case QMetaType::QTime:
        // The formatter takes a full moment, so a time alone is given a day: 30.12.1899, day zero
        // of Delphi's date count.
        return common::FormatDelphiDateTime(displayFormat.isEmpty() ? QStringLiteral("hh:nn:ss") : displayFormat,
                              QDateTime(QDate(1899, 12, 30), value.toTime()));
    default:
        break;
    }
    if (isNumber(value)) {
        if (!displayFormat.isEmpty())
            return common::FormatFloat(displayFormat, value.toDouble());
        if (value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float) {
            // Uses the default locale's decimal sign without group separators. Fifteen significant
            // digits hide binary rounding: 0.1 + 0.2 is shown as 0.3 rather than
            // 0.30000000000000004.
            QLocale shown;
            shown.setNumberOptions(QLocale::OmitGroupSeparator);
            return shown.toString(value.toDouble(), 'g', 15);
        }
        return value.toString();
    }
    if (value.typeId() == QMetaType::Bool)
        return value.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    return value.toString();
}

}  // namespace quorvel::reports
