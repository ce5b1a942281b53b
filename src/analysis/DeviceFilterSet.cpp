/*
 * Translates between the members of the device filter, their texts and free-form names, and
 * derives the read-out's answers from a chosen set. One text table, indexed by the enum's ordinal,
 * serves both directions. Names are first reduced to a table text and then matched exactly.
 */
#include "analysis/DeviceFilterSet.h"

#include <array>

namespace quorvel::analysis {

namespace {

// Must follow the enum's order, as the index is cast to the member and back. Short texts such as
// "270" match both "EK270" and a bare "270".
const std::array<const char *, kDevAndProtCount> kDevAndProtTypeString = {
    "220", "EK290", "EK280", "270", "EK260", "QSonic", "FC1", "Lis200", "MMS", "Modbus", "Ririzi"};

}  // namespace

QString GetStringEquivalentOfSet(int ordinal)
{
    if (ordinal < 0 || ordinal >= kDevAndProtCount)
        return {};
    return QLatin1String(kDevAndProtTypeString[size_t(ordinal)]);
}

// Case-sensitive. Table order decides when several texts occur: "Lis200 EK260" gives "EK260",
// which stands before "Lis200".
QString GetChkEquivalentOfString(const QString &name)
{
    for (const char *t : kDevAndProtTypeString)
        if (name.contains(QLatin1String(t)))
            return QLatin1String(t);
    return {};
}

TAllDeviseAndProtocol GetSetEquivalentOfString(const QString &text)
{
    for (int i = 0; i < kDevAndProtCount; ++i)
        if (text == QLatin1String(kDevAndProtTypeString[size_t(i)]))
            return TAllDeviseAndProtocol(i);
    // An unknown text and "Ririzi" itself are indistinguishable to the caller.
    return TAllDeviseAndProtocol::apRirizi;
}

TAllDeviseAndProtocol MemberOfName(const QString &name)
{
    // The exact match alone would miss "EK270"; cut to "270" first, it finds adEK270.
    return GetSetEquivalentOfString(GetChkEquivalentOfString(name));
}

// Later checks overwrite earlier ones: MMS beats Modbus, which beats Lis200. The same holds for
// kinds, so Modbus with EK260, EK290 and FC1 yields "FC1". Without a family both texts are empty,
// even if a kind is chosen.
QString TypeDeviceNabor(const TSetOfAll &set, QString &typeDeviceNabor, QString &typeProtocol)
{
    using M = TAllDeviseAndProtocol;
    QString family;
    if (set.contains(M::apLis200))
        family = QStringLiteral("Lis200");
    if (set.contains(M::apModbus))
        family = QStringLiteral("Modbus");
    if (set.contains(M::apMMS))
        family = QStringLiteral("MMS");
    QString kind;
    if (family == QLatin1String("Lis200") || family == QLatin1String("Modbus"))
        for (M m : {M::adEK270, M::adTC220, M::adEK260, M::adEK280, M::adEK290})
            if (set.contains(m))
                kind = GetStringEquivalentOfSet(m);
    if (family == QLatin1String("Modbus") || family == QLatin1String("MMS"))
        for (M m : {M::adQSonic, M::adFC1})
            if (set.contains(m))
                kind = GetStringEquivalentOfSet(m);
    typeDeviceNabor = family;
    typeProtocol = kind;
    return family;
}

// With both chosen, `qs` is true but the result is false.
bool BoolQs(const TSetOfAll &set, bool &qs)
{
    using M = TAllDeviseAndProtocol;
    qs = set.contains(M::adQSonic) || set.contains(M::adFC1);
    return set.contains(M::adQSonic) && !set.contains(M::adFC1);
}

}  // namespace quorvel::analysis
