#include "RdtFixture.h"

#include "readout/ReadoutEntryTestSupport.h"

namespace {

using quorvel::sim::Lis200Archive;
using quorvel::sim::Lis200Content;

QString stamp(const QDateTime &at)
{
    return at.toString(u"yyyy-MM-dd,hh:mm:ss"_s);
}

QString bracketed(const QStringList &values)
{
    return u'(' + values.join(u")("_s) + u')';
}

// An archive as the device describes it: no column names of its own (the definitions' names hold), the units
// and sources of its values, and its records.
Lis200Archive archive(int type, const QStringList &units, const QStringList &sources, const QStringList &records)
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
Lis200Archive intervalArchive(const Flow &f, int number, const QDateTime &start, int count, int stepSecs, double base)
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
Lis200Archive monthly1(const Flow &f, const QDateTime &month, double base)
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
Lis200Archive monthly2(const Flow &f, const QDateTime &month, double pressure)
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

Lis200Content ek(const QString &type, const QString &number, const QDateTime &hour)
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
        for (const auto &[channel, reading] : {std::pair{2, u"2222.5"_s}, std::pair{4, u"2345.5"_s}}) {
            c.values[QString::number(channel + f.o) + u":300.0"_s] = reading + u"*m3"_s;
            c.values[QString::number(channel + f.o) + u":301.0"_s] = reading + u"*m3"_s;
            c.values[QString::number(channel + f.o) + u":302.0"_s] = reading + u"*m3"_s;
        }
        c.values[QString::number(7 + f.o) + u":310.0"_s] = u"1.5*bar"_s;
        c.values[QString::number(6 + f.o) + u":310.0"_s] = u"11.5*C"_s;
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

// The TC220: its one interval archive of record number, time, Vm, Vb, p, T, two states, event and check.
Lis200Content tc220(const QString &number, const QDateTime &hour)
{
    Lis200Content c = quorvel::testing::readoutDevice(u"TC220"_s, 1);
    c.values[u"1:180.0"_s] = number;
    c.values[u"2:190.0"_s] = u"1.20"_s;
    c.values[u"3:150.0"_s] = u"0x8002"_s;
    QStringList rows;
    for (int k = 0; k < 6; ++k)
        rows << bracketed({QString::number(300 + k), stamp(hour.addSecs(3600LL * (k - 6))), QString::number(700 + 3 * k),
                           QString::number(650 + 2.75 * k), u"1.75"_s, u"12.5"_s, u"0"_s, u"0"_s,
                           k == 4 ? u"0x8105"_s : u"0x8104"_s, u"CRC Ok"_s});
    Lis200Archive a = archive(113, {u""_s, u""_s, u"m3"_s, u"m3"_s, u"bar"_s, u"C"_s, u""_s, u""_s, u""_s, u""_s},
                              {u"0003:0A20"_s, u"0001:0400"_s, u"0004:0302"_s, u"0002:0302"_s, u"0007:0310"_s,
                               u"0006:0310"_s, u"0002:0110"_s, u"0005:0110"_s, u"0003:0A22"_s, u"0003:0A21"_s},
                              rows);
    a.timeColumn = 2;
    a.ordinalColumn = 1;
    c.archives.clear();
    c.archives[3] = a;
    return c;
}

QStringList values(const QString &record)
{
    return BracketsLineToArray(record);
}

}  // namespace

class AgrEndToEndTest : public RdtReaderTest
{
protected:
    // Reads the device over a pty in AGR mode; the finished files in the archive folder.
    QStringList readOut(const Lis200Content &content, const QString &type)
    {
        quorvel::testing::ReadoutRig rig(content);
        // The parameter list: the device's number, type, version and time, then its counters.
        const QString selector = type == u"EK290" ? u"EK290_1;3.30"_s : type + u";3.30"_s;
        QString list = u"#[Прибор]$"_s + selector
                       + u"\r\n#<DEVICENO (KNo)>\r\nR1 1:180.0\r\n#<DEVICETYPE>\r\nR1 1:181.0\r\n#<Верс>\r\nR1 2:190.0\r\n"
                         u"#<DeviceDateTime>\r\nR1 1:400.0\r\n#[Counters]$"_s
                       + selector + u"\r\n#<V1>VolW1\r\nR1 4:0300.0\r\n"_s;
        if (type == u"EK290")
            list += u"#[Прибор]$EK290_2;3.30\r\n#<DEVICENO (KNo)>\r\nR1 1:180.0\r\n#<DEVICETYPE>\r\nR1 1:181.0\r\n"
                    u"#<Верс>\r\nR1 2:190.0\r\n#<DeviceDateTime>\r\nR1 1:400.0\r\n"
                    u"#[Flow2]$EK290_2;3.30\r\n#<V2>VolW2\r\nR1 24:0300.0\r\n"_s;
        const QByteArray parametric = toWin1251(list);
        writeBytes(rig.dir.filePath(u"parametric.wpp"_s), parametric);
        // The parameter archive (16) read with the archives.
        writeDefinitionsWithParameterArchive(rig.dir.filePath(u"ARCHIV.DEF"_s));
        quorvel::readout::TArchivDef def(rig.dir.filePath(u"ARCHIV.DEF"_s));
        rig.ctx.gcl_Archiv = &def;
        rig.ctx.gre_Settings.mar_ReadArc[16] = true;
        rig.usePty();
        EXPECT_EQ(rig.run(), 0) << rig.log.lines.join(u'\n').toStdString();
        QStringList files;
        for (const QString &name : rig.files(u"*.AGR"_s)) {
            const QString to = arc + u'/' + name;
            EXPECT_TRUE(QFile::copy(rig.dir.filePath(u"arc/"_s + name), to));
            files << to;
        }
        return files;
    }

    // Every file processed with renaming; each becomes .AGA. The files' new names.
    QStringList processAll(const QStringList &files)
    {
        QStringList done;
        for (const QString &file : files) {
            SCOPED_TRACE(file.toStdString());
            views.lines.clear();
            ProcessOptions options;
            options.views = &views;
            options.renameFiles = true;
            const ProcessResult r = entry.processFile(file, options);
            EXPECT_TRUE(r.ok) << logged().join(u'\n').toStdString();
            EXPECT_EQ(r.code, 0) << logged().join(u'\n').toStdString();
            EXPECT_TRUE(r.outFileName.endsWith(u".AGA"_s)) << r.outFileName.toStdString();
            EXPECT_TRUE(QFileInfo::exists(r.outFileName));
            done << r.outFileName;
        }
        return done;
    }

    // Every row of the archive tables, as text.
    QStringList tables()
    {
        QStringList out;
        for (const QString &sql :
             {u"SELECT DevNum, FlowNum, DevDate, GlNum, ArcNum, VolStTot, VolStUn, VolRTot, VolRUn, Temp, Pres, StAe, "
              u"StSys, Kcorrect, Kcompress FROM Int260 ORDER BY DevNum, FlowNum, DevDate, GlNum"_s,
              u"SELECT DevNum, FlowNum, DevDate, GlNum, ArcNum, VolStTot, VolRTot, Temp, Pres, StAe FROM DailyValues "
              u"ORDER BY DevNum, FlowNum, DevDate, GlNum"_s,
              u"SELECT DevNum, FlowNum, MonDate, VComm, VAdj, VStandComm, VStandUndist, PAver, TAver FROM MonValues "
              u"ORDER BY DevNum, FlowNum, MonDate"_s,
              u"SELECT DevNum, GlNum, ArcNum, DevDate, SysEvent FROM SysStat ORDER BY DevNum, GlNum"_s,
              u"SELECT DevNum, GlNum, ArcNum, DevDate, Addr, OldVal, NewVal, \"LOCK\" FROM Audit ORDER BY DevNum, GlNum"_s,
              u"SELECT DevNum, FlowNum, DevDate, V, N, P, T, VErr FROM IntVal ORDER BY DevNum, FlowNum, DevDate"_s,
              u"SELECT DevNum, ParamLabel, ParamValue FROM ParamArc ORDER BY DevNum, ParamLabel"_s,
              u"SELECT DevNum, FlowNum, Type, Period FROM Devices ORDER BY DevNum, FlowNum"_s}) {
            Commit_Transaction(host);
            IBQuery q(&host);
            q.setSql(sql);
            for (q.open(); !q.eof(); q.next()) {
                QStringList row;
                for (int k = 0; k < q.fieldCount(); ++k)
                    row << q.value(k).toString();
                out << row.join(u'|');
            }
            out << u"--"_s;
        }
        return out;
    }

    QList<QVariantList> rows(const QString &sql, const QVariantList &params)
    {
        Commit_Transaction(host);
        IBQuery q(&host);
        q.setSql(sql);
        TransmitParamsToQuery(q, params);
        QList<QVariantList> out;
        for (q.open(); !q.eof(); q.next()) {
            QVariantList row;
            for (int k = 0; k < q.fieldCount(); ++k)
                row << q.value(k);
            out << row;
        }
        return out;
    }
};

// The simulated correctors are read over a pty into AGR files, which the processing stores with renaming:
// every archive row as the device holds it, the increments as differences of consecutive records; a second
// run over the processed files changes nothing.
TEST_F(AgrEndToEndTest, ReadOutDevicesAreStoredEndToEnd)
{
    const QDateTime now = QDateTime::currentDateTime();
    const QDateTime hour(now.date(), QTime(now.time().hour(), 0));
    struct Device
    {
        QString type;
        qint64 number;
        Lis200Content content;
    };
    const QList<Device> devices{{u"EK270"_s, 22223333, ek(u"EK270"_s, u"22223333"_s, hour)},
                                {u"EK290"_s, 22224444, ek(u"EK290"_s, u"22224444"_s, hour)},
                                {u"TC220"_s, 22225555, tc220(u"22225555"_s, hour)}};
    QStringList processed;
    for (const Device &d : devices) {
        SCOPED_TRACE(d.type.toStdString());
        const QStringList files = readOut(d.content, d.type);
        ASSERT_FALSE(files.isEmpty());
        processed << processAll(files);
    }

    for (const Device &d : devices) {
        SCOPED_TRACE(d.type.toStdString());
        const bool tc = d.type == u"TC220";
        const int flows = d.type == u"EK290" ? 2 : 1;
        for (int flow = 1; flow <= flows; ++flow) {
            SCOPED_TRACE(flow);
            const int o = flow == 2 ? 20 : 0;
            const QVariantList key{d.number, flow};
            // Interval rows as the device holds them.
            const QStringList records = d.content.archives[o + 3].records;
            const auto stored = rows(u"SELECT DevDate, GlNum, ArcNum, VolRTot, VolStTot, StAe FROM Int260 "
                                     u"WHERE DevNum = :p1 AND FlowNum = :p2 ORDER BY DevDate"_s,
                                     key);
            ASSERT_EQ(stored.size(), records.size());
            // Columns of the records: time, archive number, working and standard volume. The TC line stores
            // its second volume column as the working volume and has no standard volume.
            const int time = tc ? 1 : 2, arcNo = tc ? 0 : 1, working = tc ? 3 : 4, base = tc ? -1 : 6;
            QList<double> readings, standard;
            for (int k = 0; k < records.size(); ++k) {
                const QStringList v = values(records[k]);
                QDateTime at;
                ASSERT_TRUE(RdtStrToDateTime(v[time], at, {}));
                EXPECT_EQ(stored[k][0].toDateTime(), at);
                EXPECT_EQ(stored[k][2].toInt(), v[arcNo].toInt());
                EXPECT_DOUBLE_EQ(stored[k][3].toDouble(), v[working].toDouble());
                if (tc) {
                    EXPECT_FALSE(stored[k][4].isValid());
                } else {
                    EXPECT_EQ(stored[k][1].toInt(), v[0].toInt());
                    EXPECT_DOUBLE_EQ(stored[k][4].toDouble(), v[base].toDouble());
                }
                EXPECT_EQ(stored[k][5].toString(), v[tc ? 8 : 16]);
                readings << v[working].toDouble();
                standard << (tc ? 0.0 : v[base].toDouble());
            }
            // Increments between consecutive regular records; a period over an irregular record is marked.
            QList<QVariantList> expected;
            int previous = -1;
            for (int k = 0; k < records.size(); ++k) {
                if (k == 4)
                    continue;
                if (previous >= 0)
                    expected << QVariantList{stored[k][0], readings[k] - readings[previous],
                                             standard[k] - standard[previous], previous < 4 && k > 4 ? 100 : 0};
                previous = k;
            }
            const auto increments = rows(u"SELECT DevDate, V, N, VErr FROM IntVal WHERE DevNum = :p1 AND FlowNum = :p2 "
                                         u"ORDER BY DevDate"_s,
                                         key);
            ASSERT_EQ(increments.size(), expected.size());
            for (int k = 0; k < expected.size(); ++k) {
                EXPECT_EQ(increments[k][0].toDateTime(), expected[k][0].toDateTime()) << k;
                EXPECT_NEAR(increments[k][1].toDouble(), expected[k][1].toDouble(), 1e-9) << k;
                EXPECT_NEAR(increments[k][2].toDouble(), expected[k][2].toDouble(), 1e-9) << k;
                EXPECT_EQ(increments[k][3].toInt(), expected[k][3].toInt()) << k;
            }
            if (tc)
                continue;
            // Daily rows; both monthly archives in one row per month.
            const QStringList days = d.content.archives[o + 7].records;
            const auto daily = rows(u"SELECT GlNum, VolRTot FROM DailyValues WHERE DevNum = :p1 AND FlowNum = :p2 "
                                    u"ORDER BY DevDate"_s,
                                    key);
            ASSERT_EQ(daily.size(), days.size());
            for (int k = 0; k < days.size(); ++k) {
                EXPECT_EQ(daily[k][0].toInt(), values(days[k])[0].toInt());
                EXPECT_DOUBLE_EQ(daily[k][1].toDouble(), values(days[k])[4].toDouble());
            }
            const QStringList mon1 = d.content.archives[o + 1].records, mon2 = d.content.archives[o + 2].records;
            const auto months = rows(u"SELECT MonDate, VComm, VAdj, VStandComm, VStandUndist, PAver, TAver FROM "
                                     u"MonValues WHERE DevNum = :p1 AND FlowNum = :p2 ORDER BY MonDate"_s,
                                     key);
            ASSERT_EQ(months.size(), mon1.size());
            for (int k = 0; k < months.size(); ++k) {
                const QStringList v1 = values(mon1[k]), v2 = values(mon2[k]);
                EXPECT_DOUBLE_EQ(months[k][1].toDouble(), v1[15].toDouble());
                EXPECT_DOUBLE_EQ(months[k][2].toDouble(), v1[13].toDouble());
                EXPECT_DOUBLE_EQ(months[k][3].toDouble(), v1[5].toDouble());
                EXPECT_DOUBLE_EQ(months[k][4].toDouble(), v1[3].toDouble());
                EXPECT_DOUBLE_EQ(months[k][5].toDouble(), v2[15].toDouble());
                EXPECT_NEAR(months[k][6].toDouble(), v2[22].toDouble() - 273.15, 1e-9);
            }
        }
        const QVariantList dev{d.number};
        if (tc) {
            // The irregular record in the system journal.
            EXPECT_EQ(rows(u"SELECT ArcNum, SysEvent FROM SysStat WHERE DevNum = :p1"_s, dev),
                      (QList<QVariantList>{{304, 33029}}));
            continue;
        }
        // Status archive and change log.
        const auto events = rows(u"SELECT GlNum, ArcNum, SysEvent FROM SysStat WHERE DevNum = :p1 ORDER BY GlNum"_s, dev);
        ASSERT_EQ(events.size(), 2);
        EXPECT_EQ(events[0], (QVariantList{50, 1, 33027}));
        EXPECT_EQ(events[1], (QVariantList{51, 2, 0x0502}));
        const auto changes = rows(u"SELECT GlNum, ArcNum, Addr, OldVal, NewVal, \"LOCK\" FROM Audit WHERE DevNum = :p1"_s, dev);
        ASSERT_EQ(changes.size(), 1);
        EXPECT_EQ(changes[0], (QVariantList{60, 1, u"4:150"_s, u"60"_s, u"30"_s, 11}));
        // The parameters under their names in the parameter list.
        const QString paramSql = u"SELECT ParamValue FROM ParamArc WHERE DevNum = :p1 AND ParamLabel = :p2"_s;
        EXPECT_EQ(value(paramSql, {d.number, u"V1"_s}).toString(), u"2345.5"_s);
        if (d.type == u"EK290") {
            EXPECT_EQ(value(paramSql, {d.number, u"V2"_s}).toString(), u"22.5"_s);
        }
    }
    EXPECT_EQ(count(u"SELECT Period FROM Devices WHERE DevNum = 22223333 AND FlowNum = 1"_s), 60);
    EXPECT_EQ(count(u"SELECT Period FROM Devices WHERE DevNum = 22225555"_s), 60);

    // The processed files once more: nothing changes.
    const QStringList before = tables();
    processAll(processed);
    EXPECT_EQ(tables(), before);
}
