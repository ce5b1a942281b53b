// LIS-200 correctors for the simulator with the archive layouts of the shipped archive definitions: the
// interval, daily, monthly, status and change-log archives of an EK270 or EK290 as a real device holds them.
#pragma once

#include "lis200sim/Lis200Simulator.h"
#include "readout/ReadoutEntryTestSupport.h"

#include <QDateTime>
#include <QStringList>

namespace quorvel::testing {

using namespace Qt::Literals::StringLiterals;
using sim::Lis200Archive;
using sim::Lis200Content;

inline QString stamp(const QDateTime &at)
{
    return at.toString(u"yyyy-MM-dd,hh:mm:ss"_s);
}

inline QString bracketed(const QStringList &values)
{
    return u'(' + values.join(u")("_s) + u')';
}

// An archive as the device describes it: no column names of its own (the definitions' names hold), the units
// and sources of its values, and its records.
inline Lis200Archive archive(int type, const QStringList &units, const QStringList &sources, const QStringList &records)
{
    Lis200Archive a;
    a.type = type;
    a.descriptions = QString(u"()"_s).repeated(int(sources.size()));
    a.units = bracketed(units);
    a.sources = bracketed(sources);
    a.records = records;
    return a;
}

// The channels of one flow: instance of the standard (2) and working (4) volumes, pressure (7) and
// temperature (6), and of the archive numbers; the second flow of an EK290 adds 20.
struct Flow
{
    int o = 0;
    QString i(int instance) const { return QString::number(instance + o).rightJustified(4, u'0'); }
};

// Interval and daily archives (3, 7): record number, archive number, time, VmT, Vm, VbT, Vb, p, T, K, C, four
// channel states, system state, event, check.
inline Lis200Archive intervalArchive(const Flow &f, int number, const QDateTime &start, int count, int stepSecs, double base)
{
    const QStringList units{u""_s, u""_s, u""_s, u"m3"_s, u"m3"_s, u"m3"_s, u"m3"_s, u"bar"_s, u"C"_s, u""_s,
                            u""_s, u""_s, u""_s, u""_s, u""_s, u""_s, u""_s, u""_s};
    const QString a = f.i(number);
    // Pressure, temperature, correction and compressibility factor: the mean values of the interval.
    const bool two = f.o > 0;
    const QStringList sources{u"0001:01F8"_s,   a + u":0A20"_s,   u"0001:0400"_s,   f.i(4) + u":0300"_s,
                              f.i(4) + u":0302"_s, f.i(2) + u":0300"_s, f.i(2) + u":0302"_s,
                              two ? u"0075:0161"_s : u"0035:0161"_s, two ? u"0074:0161"_s : u"0034:0161"_s,
                              two ? u"0077:0161"_s : u"0037:0161"_s, two ? u"0076:0161"_s : u"0036:0161"_s,
                              f.i(2) + u":0110"_s,
                              f.i(4) + u":0110"_s, f.i(7) + u":0110"_s, f.i(6) + u":0110"_s, u"0002:0100"_s,
                              a + u":0A22"_s,   a + u":0A21"_s};
    QStringList rows;
    for (int k = 0; k < count; ++k) {
        const double vm = base + k * 2.5 + (k % 3 == 0 ? 0.25 : 0), vb = base * 0.9 + k * 2;
        rows << bracketed({QString::number(200 + k), QString::number(100 + k), stamp(start.addSecs(qint64(stepSecs) * k)),
                           QString::number(vm - 1), QString::number(vm), QString::number(vb - 1), QString::number(vb),
                           QString::number(1.5 + k * 0.01), QString::number(10.5 + k), u"0.998"_s, u"1.02"_s, u"0"_s,
                           u"0"_s, u"0"_s, u"0"_s, u"1;2"_s, k == 4 ? u"0x8105"_s : u"0x8104"_s, u"CRC Ok"_s});
    }
    return archive(17, units, sources, rows);
}

// Monthly archive 1: record number, archive number, time, VbT, its state, Vb, its state, six values of the
// month's peaks, VmT, its state, Vm, its state, check.
inline Lis200Archive monthly1(const Flow &f, const QDateTime &month, double base)
{
    const QString a = f.i(1);
    const QStringList sources{u"0001:01F8"_s, a + u":0A20"_s, u"0001:0400"_s, f.i(2) + u":0300"_s, f.i(2) + u":0110"_s,
                              f.i(2) + u":0302"_s, f.i(2) + u":0111"_s, f.i(2) + u":0160"_s, f.i(2) + u":0161"_s,
                              f.i(2) + u":0162"_s, f.i(4) + u":0160"_s, f.i(4) + u":0161"_s, f.i(4) + u":0162"_s,
                              f.i(4) + u":0300"_s, f.i(4) + u":0110"_s, f.i(4) + u":0302"_s, f.i(4) + u":0111"_s,
                              a + u":0A21"_s};
    QStringList units(sources.size());
    for (int k : {3, 5, 13, 15})
        units[k] = u"m3"_s;
    QStringList rows;
    for (int m = 0; m < 2; ++m)
        rows << bracketed({QString::number(30 + m), QString::number(7 + m), stamp(month.addMonths(m)),
                           QString::number(base + m * 100 - 5), u"0"_s, QString::number(base + m * 100), u"0"_s,
                           u"12.5"_s, stamp(month.addMonths(m).addDays(-3)), u"0"_s, u"14.5"_s,
                           stamp(month.addMonths(m).addDays(-4)), u"0"_s, QString::number(base * 1.1 + m * 110 - 5),
                           u"0"_s, QString::number(base * 1.1 + m * 110), u"0"_s, u"CRC Ok"_s});
    return archive(18, units, sources, rows);
}

// Monthly archive 2: record number, archive number, time, twelve values of the month's peaks, mean pressure,
// its state, five more, mean temperature, its state, check.
inline Lis200Archive monthly2(const Flow &f, const QDateTime &month, double pressure)
{
    const QString a = f.i(2);
    QStringList sources{u"0001:01F8"_s, a + u":0A20"_s, u"0001:0400"_s};
    for (int k = 0; k < 12; ++k)
        sources << f.i(7) + u":01"_s + QString::number(60 + k);
    // The mean pressure and temperature of the month.
    sources << (f.o > 0 ? u"0060:0161"_s : u"0007:0315"_s) << f.i(7) + u":0110"_s;
    for (int k = 0; k < 5; ++k)
        sources << f.i(6) + u":01"_s + QString::number(60 + k);
    sources << (f.o > 0 ? u"0056:0161"_s : u"0008:0315"_s) << f.i(6) + u":0110"_s << a + u":0A21"_s;
    QStringList units(sources.size());
    units[15] = u"bar"_s;
    units[22] = u"K"_s;
    QStringList rows;
    for (int m = 0; m < 2; ++m) {
        QStringList v{QString::number(40 + m), QString::number(9 + m), stamp(month.addMonths(m))};
        for (int k = 0; k < 12; ++k)
            v << QString::number(k);
        v << QString::number(pressure + m * 0.5) << u"0"_s;
        for (int k = 0; k < 5; ++k)
            v << QString::number(k);
        v << QString::number(280.15 + m) << u"0"_s << u"CRC Ok"_s;
        rows << bracketed(v);
    }
    return archive(18, units, sources, rows);
}

// An EK270 or EK290 (two flows) numbered `number`: twelve hourly interval records up to `hour`, five daily
// records, two months in both monthly archives, two status records and one change.
inline Lis200Content ek(const QString &type, const QString &number, const QDateTime &hour)
{
    Lis200Content c = quorvel::testing::readoutDevice(type, 1);
    c.values[u"1:180.0"_s] = number;
    c.values[u"2:190.0"_s] = u"3.30"_s;
    c.values[Lis200Content::normalizeAddress(u"1:1F1.0"_s)] = u"6"_s;
    const QDateTime month(QDate(hour.date().year(), hour.date().month(), 1).addMonths(-2), QTime(6, 0));
    for (int flow : type == u"EK290" ? QList<int>{1, 2} : QList<int>{1}) {
        const Flow f{flow == 2 ? 20 : 0};
        // Archiving periods of the interval (3) and daily (7) archives, in minutes.
        c.values[Lis200Content::normalizeAddress(QString::number((f.o + 3 + 1) / 2) + u":150.0"_s)] = u"60*min"_s;
        c.values[Lis200Content::normalizeAddress(QString::number((f.o + 7 + 1) / 2) + u":150.0"_s)] = u"1440*min"_s;
        // Current values, each flow its own.
        for (const auto &[channel, reading] : {std::pair{2, 2222.5}, std::pair{4, 2345.5}}) {
            const QString value = QString::number(reading + 1000 * (flow - 1)) + u"*m3"_s;
            c.values[QString::number(channel + f.o) + u":300.0"_s] = value;
            c.values[QString::number(channel + f.o) + u":301.0"_s] = value;
            c.values[QString::number(channel + f.o) + u":302.0"_s] = value;
        }
        c.values[QString::number(7 + f.o) + u":310.0"_s] = QString::number(0.5 + flow) + u"*bar"_s;
        c.values[QString::number(6 + f.o) + u":310.0"_s] = QString::number(1.5 + 10 * flow) + u"*C"_s;
        c.archives[f.o + 1] = monthly1(f, month, 3000.0 * flow);
        c.archives[f.o + 2] = monthly2(f, month, 1.25 * flow);
        c.archives[f.o + 3] = intervalArchive(f, 3, hour.addSecs(-3600 * 12), 12, 3600, 1000.0 * flow);
        c.archives[f.o + 7] = intervalArchive(f, 7, hour.addDays(-6), 5, 86400, 500.0 * flow);
    }
    c.archives[4] = archive(19, {u""_s, u""_s, u""_s, u""_s, u""_s},
                            {u"0001:01F8"_s, u"0004:0A20"_s, u"0001:0400"_s, u"0004:0A22"_s, u"0004:0A21"_s},
                            {bracketed({u"50"_s, u"1"_s, stamp(hour.addSecs(-7200)), u"0x8103"_s, u"CRC Ok"_s}),
                             bracketed({u"51"_s, u"2"_s, stamp(hour.addSecs(-3600)), u"0x0502"_s, u"CRC Ok"_s})});
    // Change log: record number, archive number, time, address, old and new value, the four locks, check.
    c.archives[5] = archive(19, QStringList(11),
                            {u"0001:01F8"_s, u"0005:0A20"_s, u"0001:0400"_s, u"0005:0810"_s, u"0005:0811"_s,
                             u"0005:0812"_s, u"0001:0170"_s, u"0002:0170"_s, u"0003:0170"_s, u"0004:0170"_s,
                             u"0005:0A21"_s},
                            {bracketed({u"60"_s, u"1"_s, stamp(hour.addSecs(-5400)), u"4:150"_s, u"60"_s, u"30"_s, u"1"_s,
                                        u"0"_s, u"1"_s, u"1"_s, u"CRC Ok"_s})});
    c.values[u"24:300.0"_s] = u"22.5"_s;
    return c;
}

// An EK270 numbered `number` whose archives lay their columns out in an order of their own, unlike the archive
// definitions (a standard volume where they expect the working volume, temperature before pressure, the mean
// temperature where they expect the mean pressure), named by its source addresses and descriptions, and whose
// current counters 4:300, 4:301 and 4:302 (2:300, 2:301, 2:302) differ. Hourly interval records from a day
// before the month start `month` (the day start, 06:00) to a day after it, daily records from three days
// before to three days after, both monthly archives at the month start and the month before, two status
// records and one change.
inline Lis200Content ownLayoutEk270(const QString &number, const QDateTime &month)
{
    Lis200Content c = quorvel::testing::readoutDevice(u"EK270"_s, 1);
    c.values[u"1:180.0"_s] = number;
    c.values[u"2:190.0"_s] = u"3.30"_s;
    c.values[Lis200Content::normalizeAddress(u"1:1F1.0"_s)] = u"6"_s;
    c.values[u"2:150.0"_s] = u"60*min"_s;
    c.values[u"4:150.0"_s] = u"1440*min"_s;
    for (const auto &[address, value] :
         {std::pair{"7:3310.0", "bar"}, std::pair{"6:3310.0", "C"}, std::pair{"4:3302.0", "m3"},
          std::pair{"2:3302.0", "m3"}, std::pair{"4:300.0", "180460.25*m3"}, std::pair{"4:301.0", "10.25*m3"},
          std::pair{"4:302.0", "180470.5*m3"}, std::pair{"2:300.0", "220370.25*m3"}, std::pair{"2:301.0", "7.5*m3"},
          std::pair{"2:302.0", "220377.75*m3"}, std::pair{"7:310.0", "1.6125*bar"}, std::pair{"6:310.0", "12.5*C"},
          std::pair{"6:310_1.0", "12.5*C"}})
        c.values[Lis200Content::normalizeAddress(QLatin1String(address))] = QLatin1String(value);

    // The counters n hours after the month start.
    const auto counters = [](int n) {
        const double vmT = 180400.5 + 2.25 * n, vbT = 220300.75 + 2.75 * n;
        return QStringList{QString::number(vbT, 'f', 4), QString::number(vbT - 7.5, 'f', 4),
                           QString::number(vmT, 'f', 4), QString::number(vmT - 10.25, 'f', 4)};
    };
    // Interval and daily archives: numbers, time, VbT, Vb, VmT, Vm, T, p, C, K, four states (the third named
    // neither by address nor by description), event, system state, check.
    const auto intervalLike = [&](int a, int first, int count, int stepHours, const QString &event) {
        const QString n = Flow{}.i(a);
        const QStringList sources{u"0001:01F8"_s, n + u":0A20"_s, u"0001:0400"_s, u"0002:0302"_s, u"0002:0300"_s,
                                  u"0004:0302"_s, u"0004:0300"_s, u"0034:0161"_s, u"0035:0161"_s, u"0036:0161"_s,
                                  u"0037:0161"_s, u"0002:0110"_s, u"0004:0110"_s, u""_s,          u"0007:0110"_s,
                                  n + u":0A22"_s, u"0002:0100"_s, n + u":0A21"_s};
        const QStringList units{u""_s, u""_s, u""_s, u"m3"_s, u"m3"_s, u"m3"_s, u"m3"_s, u"C"_s, u"bar"_s,
                                u""_s, u""_s, u""_s, u""_s, u""_s, u""_s, u""_s, u""_s, u""_s};
        QStringList rows;
        for (int k = 0; k < count; ++k) {
            const int hours = first + k * stepHours;
            rows << bracketed(QStringList{QString::number(3000 + 100 * a + k), QString::number(500 + k),
                                          stamp(month.addSecs(3600LL * hours))}
                              + counters(hours)
                              + QStringList{QString::number(10.5 + 0.1 * (k % 5)), QString::number(1.5 + 0.01 * (k % 7)),
                                            u"1.0125"_s, u"0.9975"_s, u"0"_s, k % 4 == 1 ? u"1;3"_s : u"0"_s,
                                            u"0"_s, u"2"_s, k == 30 ? u"0x8105"_s : event, u"1;2"_s, u"CRC Ok"_s});
        }
        Lis200Archive arc = archive(17, units, sources, rows);
        arc.descriptions = u"(GONo)(AONo)(Time)(Vb.T)(Vb)(Vm.T)(Vm)(T.MP)(p.MP)(C)(K)(St.Vb)(St.Vm)()(St.p)"
                           u"(Event)(SysSt)(Check)"_s;
        return arc;
    };
    c.archives[3] = intervalLike(3, -24, 48, 1, u"0x8104"_s);
    c.archives[7] = intervalLike(7, -72, 7, 24, u"0x8103"_s);

    // Monthly archive 1: numbers, time, VmT, its state, Vm, its state, two peaks with their times and states,
    // VbT, its state, Vb, its state, check.
    QStringList rows1;
    for (int m = 0; m < 2; ++m) {
        const QDateTime at = month.addMonths(m - 1);
        const QStringList v = counters(int(month.secsTo(at) / 3600));
        rows1 << bracketed({QString::number(40 + m), QString::number(7 + m), stamp(at), v[2], u"0"_s, v[3], u"0"_s,
                            u"14.5"_s, stamp(at.addDays(-4)), u"0"_s, u"12.5"_s, stamp(at.addDays(-3)), u"0"_s, v[0],
                            u"0"_s, v[1], u"0"_s, u"CRC Ok"_s});
    }
    QStringList units1(18);
    for (int k : {3, 5, 13, 15})
        units1[k] = u"m3"_s;
    c.archives[1] = archive(18, units1,
                            {u"0001:01F8"_s, u"0001:0A20"_s, u"0001:0400"_s, u"0004:0302"_s, u"0004:0110"_s,
                             u"0004:0300"_s, u"0004:0111"_s, u"0004:0160"_s, u"0004:0161"_s, u"0004:0162"_s,
                             u"0002:0160"_s, u"0002:0161"_s, u"0002:0162"_s, u"0002:0302"_s, u"0002:0110"_s,
                             u"0002:0300"_s, u"0002:0111"_s, u"0001:0A21"_s},
                            rows1);
    // Monthly archive 2: the mean temperature where the definitions expect the mean pressure, and the other way
    // round.
    QStringList sources2{u"0001:01F8"_s, u"0002:0A20"_s, u"0001:0400"_s};
    for (int k = 0; k < 12; ++k)
        sources2 << u"0007:01"_s + QString::number(60 + k);
    sources2 << u"0008:0315"_s << u"0006:0110"_s;
    for (int k = 0; k < 5; ++k)
        sources2 << u"0006:01"_s + QString::number(60 + k);
    sources2 << u"0007:0315"_s << u"0007:0110"_s << u"0002:0A21"_s;
    QStringList units2(sources2.size());
    units2[15] = u"C"_s;
    units2[22] = u"bar"_s;
    QStringList rows2;
    for (int m = 0; m < 2; ++m) {
        QStringList v{QString::number(50 + m), QString::number(9 + m), stamp(month.addMonths(m - 1))};
        for (int k = 0; k < 12; ++k)
            v << QString::number(k);
        v << QString::number(8.25 + m) << u"0"_s;
        for (int k = 0; k < 5; ++k)
            v << QString::number(k);
        v << QString::number(1.55 + 0.5 * m) << u"0"_s << u"CRC Ok"_s;
        rows2 << bracketed(v);
    }
    c.archives[2] = archive(18, units2, sources2, rows2);

    const Lis200Content standard = ek(u"EK270"_s, number, month.addDays(2));
    c.archives[4] = standard.archives[4];
    c.archives[5] = standard.archives[5];
    return c;
}

// The archive with the values of its records in another order: value k of the result is value order[k] of the
// archive (both from 0); its descriptions, units and sources, and where its time and record number stand, follow.
inline Lis200Archive reordered(const Lis200Archive &a, const QList<int> &order)
{
    const auto inOrder = [&](const QString &bracketedValues) {
        QStringList values;
        for (qsizetype at = bracketedValues.indexOf(u'('); at >= 0; at = bracketedValues.indexOf(u'(', at + 1))
            values << bracketedValues.mid(at + 1, bracketedValues.indexOf(u')', at) - at - 1);
        QStringList out;
        for (int k : order)
            out << values.value(k);
        return bracketed(out);
    };
    Lis200Archive r = a;
    r.descriptions = inOrder(a.descriptions);
    r.units = inOrder(a.units);
    r.sources = inOrder(a.sources);
    r.records.clear();
    for (const QString &record : a.records)
        r.records << inOrder(record);
    r.timeColumn = int(order.indexOf(a.timeColumn - 1)) + 1;
    r.ordinalColumn = int(order.indexOf(a.ordinalColumn - 1)) + 1;
    return r;
}

}  // namespace quorvel::testing
