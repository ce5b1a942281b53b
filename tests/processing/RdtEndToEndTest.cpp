#include "RdtFixture.h"

#include "SimulatedCorrector.h"
#include "readout/RdtCheck.h"
#include "readout/ReadoutFiles.h"

using quorvel::testing::device;
using quorvel::testing::kActualDataWpp;
using quorvel::testing::stamp;
using quorvel::sim::Lis200Content;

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
        writeBytes(rig.dir.filePath(u"ActualData.wpp"_s), kActualDataWpp);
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

// An RDT file cut by a full disk inside the section of archive 3 is finished at the next start of a reader,
// as its window and the classic reader finish what an interrupted job left: it keeps its whole sections (the
// head, the device data, the counters and archive 7) and gets its CRC tail, logged; the processing stores
// those and nothing of archive 3.
TEST_F(RdtReaderTest, AFileCutByAFullDiskIsFinishedWithItsWholeSectionsAndProcessed)
{
    const QDateTime now = QDateTime::currentDateTime();
    const QDateTime hour(now.date(), QTime(now.time().hour(), 0));
    Lis200Content content = device(u"EK270"_s, hour);
    content.values[u"1:180.0"_s] = u"11114444"_s;
    quorvel::testing::ReadoutRig rig(content);
    writeBytes(rig.dir.filePath(u"ActualData.wpp"_s), kActualDataWpp);
    rig.usePty();
    rig.ctx.gbo_WriteArcTxt = true;
    ASSERT_EQ(rig.run(), 0) << rig.log.lines.join(u'\n').toStdString();
    const QStringList done = rig.files(u"*.rdt"_s);
    ASSERT_EQ(done.size(), 1);
    const QString rdt = arc + u'/' + done[0];
    ASSERT_TRUE(QFile::copy(rig.dir.filePath(u"arc/"_s + done[0]), rdt));
    const QByteArray full = readBytes(rdt);
    const qsizetype archive3 = full.indexOf("\r\n[Archive3]\r\n");
    const qsizetype archive7 = full.indexOf("\r\n[Archive7]\r\n");
    ASSERT_GT(archive3, archive7);
    ASSERT_GT(archive7, 0);
    const QString cut = leaveCut(rdt, archive3 + 200, QString(rdt).replace(u".rdt"_s, u".~rdt"_s));

    ReadoutContext ctx;
    ctx.gst_LogFile = app.dir.filePath(u"reader.log"_s);
    QString message;
    quorvel::readout::RenameFileArc(ctx, arc, u"*.~*"_s, 1, message);
    EXPECT_FALSE(QFileInfo::exists(cut));
    QByteArray body;
    EXPECT_EQ(quorvel::testing::verifyTrailers(readBytes(rdt), &body), 4);
    EXPECT_EQ(body, full.left(archive3));
    const QString finished = u"Незавершённый файл архива %1 закончен целыми разделами: 3."_s.arg(cut);
    EXPECT_TRUE(message.contains(finished)) << message.toStdString();
    EXPECT_TRUE(readerLog(ctx.gst_LogFile).contains(finished));

    const ProcessResult r = process(rdt);
    EXPECT_EQ(r.code, 0) << logged().join(u'\n').toStdString();
    EXPECT_EQ(count(u"SELECT COUNT(*) FROM Int260 WHERE DevNum = 11114444"_s), 0);
    EXPECT_EQ(count(u"SELECT COUNT(*) FROM DailyValues WHERE DevNum = 11114444"_s), 5);
}
