#include "RdtFixture.h"

#include "SimulatedCorrector.h"
#include "readout/RdtCheck.h"
#include "readout/ReadoutFiles.h"

using quorvel::testing::device;
using quorvel::testing::kActualDataWpp;
using quorvel::testing::stamp;
using quorvel::sim::Lis200Content;

namespace {

// Reads the rig's device over a pty into one RDT file with its parameter archive (archive 16 known to the
// archive definitions, the parameter list in the program folders of the read-out and of the processing in
// `programFolder`); the finished file's name, empty when the read-out failed.
QString readOutWithParameters(quorvel::testing::ReadoutRig &rig, const QByteArray &parametric, const QString &programFolder)
{
    writeBytes(rig.dir.filePath(u"ActualData.wpp"_s), kActualDataWpp);
    writeBytes(rig.dir.filePath(u"parametric.wpp"_s), parametric);
    writeBytes(programFolder + u"/parametric.wpp"_s, parametric);
    writeDefinitionsWithParameterArchive(rig.dir.filePath(u"ARCHIV.DEF"_s));
    quorvel::readout::TArchivDef def(rig.dir.filePath(u"ARCHIV.DEF"_s));
    rig.ctx.gcl_Archiv = &def;
    rig.ctx.gre_Settings.mar_ReadArc[16] = true;
    rig.usePty();
    rig.ctx.gbo_WriteArcTxt = true;
    const int code = rig.run();
    EXPECT_EQ(code, 0) << rig.log.lines.join(u'\n').toStdString();
    const QStringList rdt = rig.files(u"*.rdt"_s);
    EXPECT_EQ(rdt.size(), 1);
    return code == 0 && rdt.size() == 1 ? rig.dir.filePath(u"arc/"_s + rdt[0]) : QString();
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
        const QByteArray parametric = type == u"EK290" ? "#[Flow1]$EK290_1;2.11\r\n#<V1>VolW1\r\nR1 4:0300.0\r\n"
                                                         "#[Flow2]$EK290_2;2.11\r\n#<V2>VolW2\r\nR1 24:0300.0\r\n"
                                                       : "#[Counters]$EK270;2.11\r\n#<V1>VolW1\r\nR1 4:0300.0\r\n";
        const QString file = readOutWithParameters(rig, parametric, app.dir.path());
        ASSERT_FALSE(file.isEmpty());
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

// A read-out cut in any of its sections (a kill or a full disk leaves what was written before) is finished at
// the next start of a reader as its window and the classic reader finish what an interrupted job left: it keeps
// its whole sections and closes with one that says what was cut. The processing stores the whole sections as
// the whole read-out stores them, nothing of the cut one, and ends 7 (5 when nothing is stored) naming the cut.
TEST_F(RdtReaderTest, AReadOutCutInAnySectionIsFinishedAndProcessedSayingWhatWasCut)
{
    const QDateTime now = QDateTime::currentDateTime();
    const QDateTime hour(now.date(), QTime(now.time().hour(), 0));
    Lis200Content content = device(u"EK270"_s, hour);
    content.values[u"1:180.0"_s] = u"11114444"_s;
    quorvel::testing::ReadoutRig rig(content);
    const QString read = readOutWithParameters(rig, "#[Counters]$EK270;2.11\r\n#<V1>VolW1\r\nR1 4:0300.0\r\n",
                                               app.dir.path());
    ASSERT_FALSE(read.isEmpty());
    const QString rdt = arc + u'/' + QFileInfo(read).fileName();
    const QString temporary = QString(rdt).replace(u".rdt"_s, u".~rdt"_s);
    const QByteArray full = readBytes(read);

    // The rows each section stores, by the section.
    const QList<std::pair<QByteArray, QStringList>> tablesOf{
        {"[Actual counters]", {u"SELECT ChanNum, FlowNum, ActDate, Archive, Common FROM ActValues ORDER BY 1, 2, 3"_s}},
        {"[Device Param]", {u"SELECT DevNum, ParamDate, ParamLabel, ParamValue FROM ParamArc ORDER BY 1, 2, 3"_s}},
        {"[Archive1]", {u"SELECT DevNum, FlowNum, MonDate, VComm, VAdj, VStandComm, VStandUndist FROM MonValues "
                        u"WHERE VComm IS NOT NULL ORDER BY 1, 2, 3"_s}},
        {"[Archive2]", {u"SELECT DevNum, FlowNum, MonDate, PAver, TAver FROM MonValues WHERE PAver IS NOT NULL "
                        u"ORDER BY 1, 2, 3"_s}},
        {"[Archive3]", {u"SELECT DevNum, FlowNum, DevDate, GlNum, ArcNum, VolStTot, VolRTot, Temp, Pres, StAe FROM "
                        u"Int260 ORDER BY 1, 2, 3, 4"_s,
                        u"SELECT DevNum, FlowNum, DevDate, V, N, VErr FROM IntVal ORDER BY 1, 2, 3"_s}},
        {"[Archive4]", {u"SELECT DevNum, GlNum, ArcNum, DevDate, SysEvent FROM SysStat ORDER BY 1, 2"_s}},
        {"[Archive5]", {u"SELECT DevNum, GlNum, ArcNum, DevDate, Addr, OldVal, NewVal FROM Audit ORDER BY 1, 2"_s}},
        {"[Archive7]", {u"SELECT DevNum, FlowNum, DevDate, GlNum, ArcNum, VolStTot, VolRTot FROM DailyValues "
                        u"ORDER BY 1, 2, 3, 4"_s}},
    };
    const auto stored = [&] {
        QMap<QByteArray, QStringList> rows;
        for (const auto &[title, sqls] : tablesOf)
            for (const QString &sql : sqls)
                rows[title] += rowTexts(sql);
        return rows;
    };
    writeBytes(rdt, full);
    ASSERT_EQ(process(rdt).code, 0) << logged().join(u'\n').toStdString();
    const QMap<QByteArray, QStringList> whole = stored();
    for (const auto &[title, sqls] : tablesOf)
        EXPECT_FALSE(whole[title].isEmpty()) << title.constData();

    // The sections in file order: where each title begins and where its trailer ends.
    struct Part
    {
        QByteArray title;
        qsizetype begin, end;
    };
    QList<Part> parts;
    for (qsizetype at = full.indexOf("\r\n[", 2); at >= 0; at = full.indexOf("\r\n[", at + 2)) {
        const qsizetype eol = full.indexOf("\r\n", at + 2);
        parts.append({full.mid(at + 2, eol - at - 2), at + 2, full.indexOf(')', full.indexOf("\r\n#(", eol)) + 1});
    }
    ASSERT_GE(parts.size(), 8);
    ASSERT_EQ(parts[0].title, QByteArray("[Device data]"));

    // Cut in the middle of every section, and once between two sections.
    struct Cut
    {
        int part;
        qsizetype keep;
    };
    QList<Cut> cuts;
    for (int k = 0; k < parts.size(); ++k)
        cuts.append({k, (parts[k].begin + parts[k].end) / 2});
    cuts.append({int(parts.size()) - 1, parts.last().begin - 2});
    ReadoutContext ctx;
    ctx.gst_LogFile = app.dir.filePath(u"reader.log"_s);
    for (const Cut &cut : cuts) {
        const Part &part = parts[cut.part];
        const bool between = cut.keep < part.begin;
        SCOPED_TRACE(part.title.constData() + std::string(between ? " (before it)" : " (inside)"));
        emptyDatabaseAndFolder();
        writeBytes(rdt, full);
        leaveCut(rdt, cut.keep, temporary);
        QString message;
        quorvel::readout::RenameFileArc(ctx, arc, u"*.~*"_s, 1, message);
        EXPECT_FALSE(QFileInfo::exists(temporary));
        if (cut.part == 0) {
            // Nothing whole but the head: nothing to finish.
            EXPECT_TRUE(message.contains(u"удалён: в нём нет целых разделов с данными."_s)) << message.toStdString();
            EXPECT_FALSE(QFileInfo::exists(rdt));
            continue;
        }
        // Every section sealed, the one of the cut last, and the tail.
        const QByteArray finished = readBytes(rdt);
        EXPECT_EQ(quorvel::testing::verifyTrailers(finished), cut.part + 2);
        EXPECT_TRUE(finished.startsWith(full.left(parts[cut.part].begin - 2)));
        const ProcessResult r = process(rdt);
        const QString told = between ? u"Файл закончен после обрыва считывания: секции после последней целой не считаны"_s
                                     : u"Файл закончен после обрыва считывания: секция "_s + QString::fromLatin1(part.title)
                                           + u" считана не до конца и не записана (отброшено байт: %1)"_s.arg(
                                               cut.keep - (part.begin - 2));
        EXPECT_TRUE(logged().contains(told)) << logged().join(u'\n').toStdString();
        // The sections before the cut stored as the whole read-out stores them; nothing of the others.
        const QMap<QByteArray, QStringList> rows = stored();
        bool any = false;
        for (const auto &[title, sqls] : tablesOf) {
            const auto at = std::find_if(parts.cbegin(), parts.cend(), [&](const Part &p) { return p.title == title; });
            const bool before = at - parts.cbegin() < cut.part;
            EXPECT_EQ(rows[title], before ? whole[title] : QStringList()) << title.constData();
            any = any || !rows[title].isEmpty();
        }
        EXPECT_EQ(r.code, any ? 7 : 5) << logged().join(u'\n').toStdString();
    }
}
