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
    const QStringList sources{u"0001:01F8"_s,   a + u":0A20"_s,   u"0001:0400"_s,   f.i(4) + u":0300"_s,
                              f.i(4) + u":0302"_s, f.i(2) + u":0300"_s, f.i(2) + u":0302"_s, f.i(7) + u":0310"_s,
                              f.i(6) + u":0310"_s, f.i(8) + u":0310"_s, f.i(5) + u":0310"_s, f.i(2) + u":0110"_s,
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
    sources << f.i(7) + u":0315"_s << f.i(7) + u":0110"_s;
    for (int k = 0; k < 5; ++k)
        sources << f.i(6) + u":01"_s + QString::number(60 + k);
    sources << f.i(6) + u":0315"_s << f.i(6) + u":0110"_s << a + u":0A21"_s;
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

}  // namespace quorvel::testing
