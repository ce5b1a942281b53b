/*
 * Scales a reading by its unit along two separate routes. Convert2Bar takes a unit already settled
 * as an enum value and throws for anything but bar and kPa. Convert2BarOrCel takes the unit as
 * text beside the value, has _sfSetUnit recognise it and keeps the answer in ctx.unitCodes, so a
 * spelling found there is not recognised again.
 */
#include "processing/UnitConversion.h"

#include "common/Conversions.h"
#include "common/Utils.h"
#include "processing/RdtLines.h"

namespace quorvel::processing {

double Convert2Bar(double aValue, TPressureEdizm pressureEdizm)
{
    switch (pressureEdizm) {
    case TPressureEdizm::peiBar: return aValue;
    case TPressureEdizm::peiKPa: return aValue / 100;
    default: break;
    }
    throw common::ConversionError(QStringLiteral("Неизвестная единица измерения: ")
                                  + QString::number(int(pressureEdizm)));
}

QString _EnsureTruePressureEdism(const QString &aEdizm)
{
    // The match is exact, so letter case and surrounding blanks count.
    static const QStringList kMisspelt{QStringLiteral(u"\u0431\u0430\u0440"), QStringLiteral(u"\u0411ap"),
                                       QStringLiteral(u"b\u0430r"), QStringLiteral(u"^ap")};
    return kMisspelt.contains(aEdizm) ? QStringLiteral("bar") : aEdizm;
}

QVariant Convert2BarOrCel(ProcessingContext &ctx, const QVariant &aVal, const QVariant &EdIzm)
{
    if (aVal.isNull() || !aVal.isValid() || EdIzm.isNull() || !EdIzm.isValid())
        return {};
    double number = aVal.toDouble();
    if (aVal.typeId() != QMetaType::Double && !common::ConvStrToFloatBool(aVal.toString(), number))
        return {};
    const QString unit = EdIzm.toString().trimmed();
    if (unit.isEmpty())
        return {};
    try {
        auto known = ctx.unitCodes.constFind(unit);
        if (known == ctx.unitCodes.constEnd()) {
            TPressureEdizm state = TPressureEdizm::peiUnknown;
            const QString found = _sfSetUnit(unit, state);
            known = ctx.unitCodes.insert(unit, {found, state == TPressureEdizm::peiBar});
        }
        // The bar flag is cached with the code, so a cache hit sets the pressure state just as the
        // first recognition did.
        if (known->second)
            ctx._PressureEdizm = TPressureEdizm::peiBar;
        const QString &code = known->first;
        if (code == QStringLiteral("МПа"))
            return number * 10;
        if (code == QStringLiteral("кПа"))
            return number / 100;
        // 193.15 K is -80 °C: 293.15 becomes 20, while 20 stays 20 even when the unit says K.
        if (code.compare(QLatin1String("C"), Qt::CaseInsensitive) == 0
            || code.compare(QLatin1String("K"), Qt::CaseInsensitive) == 0)
            return number > 193.15 ? number - 273.15 : number;
        return number;
    } catch (const std::exception &) {
        // A unit whose recognition threw was not inserted above, so its next value tries and logs
        // it again.
        ctx._Outlog(QStringLiteral("Ошибка конвертации единицы измерения: ") + unit);
        return number;
    }
}

}  // namespace quorvel::processing
