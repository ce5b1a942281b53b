#include "RdtFixture.h"

#include "readout/ReadoutEntryTestSupport.h"

namespace {

using quorvel::sim::Lis200Archive;
using quorvel::sim::Lis200Content;

// Archive 3 and 7 (23 and 27 on flow 2): number, archive number, time, working and standard volume, event,
// system status, check.
QString intervalSources(int a)
{
    const QString m = QString::number(a).rightJustified(4, u'0');
    const QString w = a > 20 ? u"0024"_s : u"0004"_s, s = a > 20 ? u"0022"_s : u"0002"_s;
    return u"(0001:01F8)(%1:0A20)(0001:0400)(%2:0302)(%3:0302)(%1:0A22)(0002:0100)(%1:0A21)"_s.arg(m, w, s);
}

Lis200Archive archive(int type, const QString &sources, const QStringList &records)
{
    Lis200Archive a;
    a.type = type;
    a.sources = sources;
    a.descriptions = QString(u"()"_s).repeated(int(sources.count(u'(')));
    a.units = a.descriptions;
    a.records = records;
    return a;
}

QString stamp(const QDateTime &at)
{
    return at.toString(u"yyyy-MM-dd,hh:mm:ss"_s);
}

// Hourly interval or daily records; every third one with an odd reading, the fifth irregular.
QStringList intervalRecords(const QDateTime &start, int count, int stepSecs, double base)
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

Lis200Content device(const QString &type, const QDateTime &hour)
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

}  // namespace

// The simulated corrector is read over a pty into an RDT file, which the processing stores: every archive row
// as the device holds it, the interval increments as differences of consecutive records.
TEST_F(RdtReaderTest, ReadOutDeviceIsStoredEndToEnd)
{
    const QDateTime now = QDateTime::currentDateTime();
    const QDateTime hour(now.date(), QTime(now.time().hour(), 0));
    for (const auto &[type, number] : {std::pair{u"EK270"_s, 11112222}, std::pair{u"EK290"_s, 11113333}}) {
        SCOPED_TRACE(type.toStdString());
        Lis200Content content = device(type, hour);
        content.values[u"1:180.0"_s] = QString::number(number);
        quorvel::testing::ReadoutRig rig(content);
        writeBytes(rig.dir.filePath(u"ActualData.wpp"_s),
                   "#[Device data]\r\nR1 1:180.0\r\nR1 1:181.0\r\nR1 1:400.0\r\nR1 7:3310.0\r\nR1 6:3310.0\r\nR1 4:3302.0\r\n"
                   "R1 2:3302.0\r\nR1 27:3310.0\r\nR1 26:3310.0\r\n#[Actual counters]\r\nR1 2:300.0\r\nR1 2:302.0\r\n"
                   "R1 4:300.0\r\nR1 4:302.0\r\nR1 7:310.0\r\nR1 6:310_1.0\r\n");
        // The parameter archive: archive 16 known to the archive definitions, the parameter list in the
        // program folders of the read-out and of the processing.
        const QByteArray parametric = type == u"EK290" ? "#[Flow1]$EK290_1;2.11\r\n#<V1>VolW1\r\nR1 4:0300.0\r\n"
                                                         "#[Flow2]$EK290_2;2.11\r\n#<V2>VolW2\r\nR1 24:0300.0\r\n"
                                                       : "#[Counters]$EK270;2.11\r\n#<V1>VolW1\r\nR1 4:0300.0\r\n";
        writeBytes(rig.dir.filePath(u"parametric.wpp"_s), parametric);
        writeBytes(app.dir.filePath(u"parametric.wpp"_s), parametric);
        writeDefinitionsWithParameterArchive(rig.dir.filePath(u"ARCHIV.DEF"_s));
        quorvel::readout::TArchivDef def(rig.dir.filePath(u"ARCHIV.DEF"_s));
        rig.ctx.gcl_Archiv = &def;
        rig.ctx.gre_Settings.mar_ReadArc[16] = true;
        rig.usePty();
        rig.ctx.gbo_WriteArcTxt = true;
        ASSERT_EQ(rig.run(), 0) << rig.log.lines.join(u'\n').toStdString();
        const QStringList rdt = rig.files(u"*.rdt"_s);
        ASSERT_EQ(rdt.size(), 1);
        const QString file = rig.dir.filePath(u"arc/"_s + rdt[0]);
        quorvel::readout::CRC16Files(file, true);
        const ProcessResult r = process(file);
        ASSERT_EQ(r.code, 0) << logged().join(u'\n').toStdString();

        const QVariantList dev{qint64(number)};
        const int flows = type == u"EK290" ? 2 : 1;
        for (int flow = 1; flow <= flows; ++flow) {
            SCOPED_TRACE(flow);
            const int o = flow == 2 ? 20 : 0;
            const QVariantList key{qint64(number), flow};
            // Interval rows: one per record, as the device holds it.
            const QStringList records = content.archives[o + 3].records;
            EXPECT_EQ(count(u"SELECT COUNT(*) FROM Int260 WHERE DevNum = :p1 AND FlowNum = :p2"_s, key),
                      records.size());
            QList<double> readings;
            for (const QString &line : records) {
                const QStringList v = BracketsLineToArray(line);
                QDateTime at;
                ASSERT_TRUE(RdtStrToDateTime(v[2], at, {}));
                const QVariantList k{qint64(number), flow, at};
                EXPECT_EQ(value(u"SELECT GlNum FROM Int260 WHERE DevNum = :p1 AND FlowNum = :p2 AND DevDate = :p3"_s, k)
                              .toInt(),
                          v[0].toInt());
                EXPECT_DOUBLE_EQ(
                    value(u"SELECT VolRTot FROM Int260 WHERE DevNum = :p1 AND FlowNum = :p2 AND DevDate = :p3"_s, k)
                        .toDouble(),
                    v[3].toDouble());
                EXPECT_EQ(value(u"SELECT StAe FROM Int260 WHERE DevNum = :p1 AND FlowNum = :p2 AND DevDate = :p3"_s, k)
                              .toString(),
                          v[5]);
                readings << v[3].toDouble();
            }
            // Increments between the regular records; the period over the irregular fifth record is marked.
            QList<double> expected;
            QList<int> marks;
            int previous = -1;
            for (int i = 0; i < records.size(); ++i) {
                if (i == 4)
                    continue;
                if (previous >= 0) {
                    expected << readings[i] - readings[previous];
                    marks << (previous < 4 && i > 4 ? 100 : 0);
                }
                previous = i;
            }
            IBQuery q(&host);
            Commit_Transaction(host);
            q.setSql(u"SELECT V, VErr FROM IntVal WHERE DevNum = :p1 AND FlowNum = :p2 AND DevDate >= :p3 "
                     u"ORDER BY DevDate"_s);
            TransmitParamsToQuery(q, QVariantList{qint64(number), flow, hour.addSecs(-3600 * 12)});
            q.open();
            QList<double> got;
            QList<int> gotMarks;
            for (; !q.eof(); q.next()) {
                got << q.value(0).toDouble();
                gotMarks << q.value(1).toInt();
            }
            q.close();
            ASSERT_EQ(got.size(), expected.size());
            for (int i = 0; i < got.size(); ++i)
                EXPECT_NEAR(got[i], expected[i], 1e-9) << i;
            EXPECT_EQ(gotMarks, marks);

            EXPECT_EQ(count(u"SELECT COUNT(*) FROM DailyValues WHERE DevNum = :p1 AND FlowNum = :p2"_s, key), 5);
            EXPECT_DOUBLE_EQ(value(u"SELECT VCOMM FROM MonValues WHERE DevNum = :p1 AND FlowNum = :p2"_s, key).toDouble(),
                             3000.0 * flow);
            EXPECT_DOUBLE_EQ(value(u"SELECT PAVER FROM MonValues WHERE DevNum = :p1 AND FlowNum = :p2"_s, key).toDouble(),
                             1.5 * flow);
            EXPECT_NEAR(value(u"SELECT TAVER FROM MonValues WHERE DevNum = :p1 AND FlowNum = :p2"_s, key).toDouble(), 7.0,
                        1e-9);
        }
        EXPECT_EQ(count(u"SELECT COUNT(*) FROM SysStat WHERE DevNum = :p1"_s, dev), 2);
        EXPECT_EQ(count(u"SELECT SysEvent FROM SysStat WHERE DevNum = :p1 AND GlNum = 50"_s, dev), 33027);
        EXPECT_EQ(count(u"SELECT \"LOCK\" FROM Audit WHERE DevNum = :p1 AND GlNum = 60"_s, dev), 10);
        EXPECT_EQ(value(u"SELECT NewVal FROM Audit WHERE DevNum = :p1 AND GlNum = 60"_s, dev).toString(), u"30"_s);
        EXPECT_DOUBLE_EQ(value(u"SELECT Common FROM ActValues WHERE ChanNum = :p1 AND FlowNum = 1"_s,
                               {CalcCorrectChanNum(number, u'W')})
                             .toDouble(),
                         2345.5);
        // The parameters as the device holds them, under their names in the parameter list.
        const QString paramSql = u"SELECT ParamValue FROM ParamArc WHERE DevNum = :p1 AND ParamLabel = :p2"_s;
        EXPECT_EQ(value(paramSql, {qint64(number), u"V1"_s}).toString(), u"11.5"_s);
        if (type == u"EK290")
            EXPECT_EQ(value(paramSql, {qint64(number), u"V2"_s}).toString(), u"22.5"_s);
        else
            EXPECT_EQ(count(u"SELECT COUNT(*) FROM ParamArc WHERE DevNum = :p1"_s, dev), 1);
    }
}
