// A simulated LIS-200 corrector whose archives and values make a complete read-out: interval, daily,
// monthly, event and change-log archives, units and actual counters, and the command file of its device
// data and counters.
#pragma once

#include "lis200sim/Lis200Content.h"

#include <QDateTime>
#include <QStringList>

#include "readout/ReadoutEntryTestSupport.h"

namespace quorvel::testing {

using namespace Qt::Literals::StringLiterals;

using quorvel::sim::Lis200Archive;
using quorvel::sim::Lis200Content;

// Archive 3 and 7 (23 and 27 on flow 2): number, archive number, time, working and standard volume, event,
// system status, check.
inline QString intervalSources(int a)
{
    const QString m = QString::number(a).rightJustified(4, u'0');
    const QString w = a > 20 ? u"0024"_s : u"0004"_s, s = a > 20 ? u"0022"_s : u"0002"_s;
    return u"(0001:01F8)(%1:0A20)(0001:0400)(%2:0302)(%3:0302)(%1:0A22)(0002:0100)(%1:0A21)"_s.arg(m, w, s);
}

inline Lis200Archive archive(int type, const QString &sources, const QStringList &records)
{
    Lis200Archive a;
    a.type = type;
    a.sources = sources;
    a.descriptions = QString(u"()"_s).repeated(int(sources.count(u'(')));
    a.units = a.descriptions;
    a.records = records;
    return a;
}

inline QString stamp(const QDateTime &at)
{
    return at.toString(u"yyyy-MM-dd,hh:mm:ss"_s);
}

// Hourly interval or daily records; every third one with an odd reading, the fifth irregular.
inline QStringList intervalRecords(const QDateTime &start, int count, int stepSecs, double base)
{
    QStringList rows;
    for (int i = 0; i < count; ++i)
        rows << u"(%1)(%1)(%2)(%3)(%4)(%5)(1;2)(CRC Ok)"_s.arg(100 + i)
                    .arg(stamp(start.addSecs(qint64(stepSecs) * i)))
                    .arg(base + i * 2.5 + (i % 3 == 0 ? 0.25 : 0))
                    .arg(base * 0.9 + i * 2)
                    .arg(i == 4 ? u"0x8105"_s : u"0x8104"_s);
    return rows;
}

// The corrector of that type whose newest interval record is an hour before `hour`.
inline Lis200Content device(const QString &type, const QDateTime &hour)
{
    Lis200Content c = quorvel::testing::readoutDevice(type, 1);
    const QDateTime month(QDate(hour.date().year(), hour.date().month(), 1), QTime(6, 0));
    const bool two = type == u"EK290";
    for (int flow : two ? QList<int>{1, 2} : QList<int>{1}) {
        const int o = flow == 2 ? 20 : 0;
        const QString a = QString::number(o + 1).rightJustified(4, u'0');
        const QString w = flow == 2 ? u"0024"_s : u"0004"_s, s = flow == 2 ? u"0022"_s : u"0002"_s;
        c.archives[o + 3] = archive(17, intervalSources(o + 3), intervalRecords(hour.addSecs(-3600 * 12), 12, 3600, 1000 * flow));
        c.archives[o + 7] = archive(17, intervalSources(o + 7), intervalRecords(hour.addDays(-6), 5, 86400, 500 * flow));
        c.archives[o + 1] = archive(18, u"(0001:01F8)(%1:0A20)(0001:0400)(%2:0302)(%2:0300)(%3:0302)(%3:0300)(%1:0A21)"_s.arg(a, w, s),
                                    {u"(7)(7)(%1)(%2)(11)(%3)(10)(CRC Ok)"_s.arg(stamp(month)).arg(3000 * flow).arg(2700 * flow)});
        const QString a2 = QString::number(o + 2).rightJustified(4, u'0');
        const QString pm = flow == 2 ? u"(0060:0161)(0056:0161)"_s : u"(0020:0161)(0016:0161)"_s;
        c.archives[o + 2] = archive(18, u"(0001:01F8)(%1:0A20)(0001:0400)"_s.arg(a2) + pm + u"(%1:0A21)"_s.arg(a2),
                                    {u"(8)(8)(%1)(%2)(280.15)(CRC Ok)"_s.arg(stamp(month)).arg(1.5 * flow)});
    }
    c.archives[4] = archive(19, u"(0001:01F8)(0004:0A20)(0001:0400)(0004:0A22)(0004:0A21)"_s,
                            {u"(50)(1)(%1)(0x8103)(CRC Ok)"_s.arg(stamp(hour.addSecs(-7200))),
                             u"(51)(2)(%1)(0x0502)(CRC Ok)"_s.arg(stamp(hour.addSecs(-3600)))});
    c.archives[5] = archive(19,
                            u"(0001:01F8)(0005:0A20)(0001:0400)(0005:0810)(0005:0811)(0005:0812)(0001:0170)"
                            u"(0002:0170)(0003:0170)(0004:0170)(0005:0A21)"_s,
                            {u"(60)(1)(%1)(4:150)(60)(30)(1)(0)(1)(0)(CRC Ok)"_s.arg(stamp(hour.addSecs(-5400)))});
    c.values[u"7:3310.0"_s] = u"bar"_s;
    c.values[u"6:3310.0"_s] = u"C"_s;
    c.values[u"4:3302.0"_s] = u"m3"_s;
    c.values[u"2:3302.0"_s] = u"m3"_s;
    c.values[u"27:3310.0"_s] = u"bar"_s;
    c.values[u"26:3310.0"_s] = u"C"_s;
    c.values[u"2:300.0"_s] = u"12.5*m3"_s;
    c.values[u"2:302.0"_s] = u"2222.5*m3"_s;
    c.values[u"4:300.0"_s] = u"11.5*m3"_s;
    c.values[u"7:310.0"_s] = u"1.01325*bar"_s;
    c.values[Lis200Content::normalizeAddress(u"6:310_1.0"_s)] = u"283.15*K"_s;
    c.values[u"4:302.0"_s] = u"2345.5*m3"_s;
    c.values[u"24:300.0"_s] = u"22.5"_s;
    c.archives[16] = archive(17, u"(0001:01F8)(0016:0A20)(0001:0400)(0004:0300)(0016:0A21)"_s,
                             {u"(1)(1)(%1)(11.5)(CRC Ok)"_s.arg(stamp(hour.addSecs(-3600)))});
    return c;
}


// ActualData.wpp of the read-out: the device data with its units and the actual counters.
inline const QByteArray kActualDataWpp =
    "#[Device data]\r\nR1 1:180.0\r\nR1 1:181.0\r\nR1 1:400.0\r\nR1 7:3310.0\r\nR1 6:3310.0\r\nR1 4:3302.0\r\n"
    "R1 2:3302.0\r\nR1 27:3310.0\r\nR1 26:3310.0\r\n#[Actual counters]\r\nR1 2:300.0\r\nR1 2:302.0\r\n"
    "R1 4:300.0\r\nR1 4:302.0\r\nR1 7:310.0\r\nR1 6:310_1.0\r\n";

}  // namespace quorvel::testing
