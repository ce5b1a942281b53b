#include "RdtFixture.h"

#include "readout/ReadoutEntryTestSupport.h"
#include "readout/ReadoutFiles.h"
#include "support/Lis200Devices.h"

namespace {

using quorvel::sim::Lis200Archive;
using quorvel::sim::Lis200Content;
using quorvel::testing::archive;
using quorvel::testing::bracketed;
using quorvel::testing::ek;
using quorvel::testing::stamp;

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
                              {u"0003:0A20"_s, u"0001:0400"_s, u"0004:0302"_s, u"0002:0302"_s, u"0019:0161"_s,
                               u"0015:0161"_s, u"0002:0110"_s, u"0005:0110"_s, u"0003:0A22"_s, u"0003:0A21"_s},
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

    // Every file processed with renaming; each becomes .AGA and logs no wrong channel numbers. The files' new
    // names.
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
            EXPECT_FALSE(logged().join(u'\n').contains(u"Неправильные номера каналов"_s));
            EXPECT_TRUE(QFileInfo::exists(r.outFileName));
            done << r.outFileName;
        }
        return done;
    }

    // Every row of the archive tables, as text. `byOrder` leaves out what the order of the files decides: the
    // period of a device (its daily and interval archives each write their own) and the parameter archive
    // (both channels of an EK290 write the same names at one moment). `moments` keeps the moments of the
    // current values (those of the read-out).
    QStringList tables(bool byOrder = true, bool moments = true)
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
              byOrder ? u"SELECT DevNum, ParamLabel, ParamValue FROM ParamArc ORDER BY DevNum, ParamLabel"_s : QString(),
              moments ? u"SELECT ChanNum, FlowNum, ActDate, Archive, Common FROM ActValues ORDER BY ChanNum, FlowNum, "
                        u"ActDate"_s
                      : u"SELECT DISTINCT ChanNum, FlowNum, Archive, Common FROM ActValues ORDER BY ChanNum, FlowNum"_s,
              u"SELECT DevNum, FlowNum, Type, %1 SWVersion, DayBound, DayBoundPr, VChNum, NChNum, PChNum, TChNum, "
              u"VUChNum, NUChNum, UnitV, UnitN, UnitP, UnitT, UnitVU, UnitNU FROM Devices ORDER BY DevNum, FlowNum"_s
                  .arg(byOrder ? u"Period,"_s : QString())}) {
            if (sql.isEmpty())
                continue;
            out << rowTexts(sql) << u"--"_s;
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
        // The current values of each flow from its own head: the working volume's total counter and pressure.
        for (int flow = 1; flow <= flows; ++flow) {
            const int o = flow == 2 ? 20 : 0;
            const auto reading = [&](const QString &address) {
                return d.content.values.value(address).section(u'*', 0, 0).toDouble();
            };
            const QString actual = u"SELECT FIRST 1 a.Common FROM ActValues a JOIN Devices d ON d.DevNum = :p1 AND "
                                   "d.FlowNum = :p2 AND a.ChanNum = d.%1 AND a.FlowNum = :p3 ORDER BY a.ActDate DESC"_s;
            if (!tc) {
                EXPECT_DOUBLE_EQ(value(actual.arg(u"VChNum"_s), {d.number, flow, flow}).toDouble(),
                                 reading(QString::number(4 + o) + u":302.0"_s))
                    << flow;
                EXPECT_DOUBLE_EQ(value(actual.arg(u"PChNum"_s), {d.number, flow, flow}).toDouble(),
                                 reading(QString::number(7 + o) + u":310.0"_s))
                    << flow;
            }
            EXPECT_EQ(count(u"SELECT COUNT(*) FROM Devices WHERE DevNum = :p1 AND FlowNum = :p2 AND UnitP = 'bar' "
                            "AND UnitT = 'С' AND VChNum IS NOT NULL"_s,
                            {d.number, flow}),
                      1)
                << flow;
        }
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

    // The processed files once more: nothing changes; nor when a fresh database takes them in the reverse order.
    const std::string before = tables().join(u'\n').toStdString();
    processed = processAll(processed);
    EXPECT_EQ(tables().join(u'\n').toStdString(), before);
    const std::string whateverTheOrder = tables(false).join(u'\n').toStdString();
    for (const QString &table : {u"Int260"_s, u"IntVal"_s, u"DailyValues"_s, u"MonValues"_s, u"SysStat"_s, u"Audit"_s,
                                 u"ActValues"_s, u"ParamArc"_s, u"Devices"_s})
        ExecIBQuery(host, u"DELETE FROM "_s + table);
    Commit_Transaction(host);
    QStringList reversed = processed;
    std::reverse(reversed.begin(), reversed.end());
    processAll(reversed);
    EXPECT_EQ(tables(false).join(u'\n').toStdString(), whateverTheOrder);
}

// A device whose archives describe their columns in texts of its own (their n:V.2 answers) is read out in AGR
// mode into files the processing stores as it stores those of a device that gives the definitions' texts.
TEST_F(AgrEndToEndTest, ADeviceWithItsOwnColumnDescriptionsIsStoredAsOneWithTheDefinitionsTexts)
{
    const QDateTime now = QDateTime::currentDateTime();
    const QDateTime hour(now.date(), QTime(now.time().hour(), 0));
    for (const QString type : {u"EK270"_s, u"EK290"_s}) {
        SCOPED_TRACE(type.toStdString());
        Lis200Content content = ek(type, u"22226666"_s, hour);
        processAll(readOut(content, type));
        const QStringList withDefinitionTexts = tables(false, false);
        ASSERT_GT(count(u"SELECT COUNT(*) FROM Int260"_s), 0);
        emptyDatabaseAndFolder();

        // Texts such as a device of another maker's firmware gives: none is a text of the definitions.
        for (Lis200Archive &a : content.archives) {
            QString own;
            for (int k = 1; k <= int(a.sources.count(u'(')); ++k)
                own += u"(Col.%1)"_s.arg(k);
            a.descriptions = own;
        }
        processAll(readOut(content, type));
        EXPECT_EQ(tables(false, false).join(u'\n').toStdString(), withDefinitionTexts.join(u'\n').toStdString());
        emptyDatabaseAndFolder();
    }
}

// An AGR read-out cut in any of its archives (a kill or a full disk leaves what was written before) is finished
// at the next start of a reader, as its window and the classic reader finish what an interrupted job left: each
// file keeps its whole rows and says what was cut. The processing stores the whole rows as the whole file
// stores them, nothing of the cut one, and ends 7 naming the cut; so too a file cut right after a row.
TEST_F(AgrEndToEndTest, AReadOutCutInAnyArchiveIsFinishedWithItsWholeRowsAndSaysWhatWasCut)
{
    const QDateTime now = QDateTime::currentDateTime();
    const QDateTime hour(now.date(), QTime(now.time().hour(), 0));
    const Lis200Content content = ek(u"EK270"_s, u"22227777"_s, hour);
    const QStringList files = readOut(content, u"EK270"_s);
    // The rows each archive's file stores.
    const QHash<int, QString> tableOf{
        {1, u"SELECT MonDate, VComm, VAdj, VStandComm, VStandUndist FROM MonValues WHERE VComm IS NOT NULL ORDER BY 1"_s},
        {2, u"SELECT MonDate, PAver, TAver FROM MonValues WHERE PAver IS NOT NULL ORDER BY 1"_s},
        {3, u"SELECT DevDate, GlNum, ArcNum, VolStTot, VolRTot, Temp, Pres, StAe FROM Int260 ORDER BY 1, 2"_s},
        {4, u"SELECT DevDate, GlNum, ArcNum, SysEvent FROM SysStat ORDER BY 1, 2"_s},
        {5, u"SELECT DevDate, GlNum, ArcNum, Addr, OldVal, NewVal FROM Audit ORDER BY 1, 2"_s},
        {7, u"SELECT DevDate, GlNum, ArcNum, VolStTot, VolRTot FROM DailyValues ORDER BY 1, 2"_s}};
    ReadoutContext ctx;
    ctx.gst_LogFile = app.dir.filePath(u"reader.log"_s);
    int archivesCut = 0;
    QList<std::pair<QString, QByteArray>> wholeFiles;
    for (const QString &file : files)
        wholeFiles.append({file, readBytes(file)});
    for (const auto &[file, whole] : wholeFiles) {
        const int archive = whole.mid(whole.indexOf("\r\nM\tArchiv ") + 11, 2).trimmed().toInt();
        if (!tableOf.contains(archive))
            continue;
        SCOPED_TRACE(archive);
        ++archivesCut;
        const QString temporary = QString(file).replace(u".AGR"_s, u".~AGR"_s);
        // The whole file's rows, and where its last row begins.
        emptyDatabaseAndFolder();
        writeBytes(file, whole);
        EXPECT_EQ(process(file).code, 0) << logged().join(u'\n').toStdString();
        const QStringList rowsOfWhole = rowTexts(tableOf[archive]);
        ASSERT_GE(rowsOfWhole.size(), 1);
        const qsizetype lastRow = whole.lastIndexOf("\r\n", whole.size() - 3) + 2;
        // Inside the last row; then right after the row before it (a job that stopped between two records).
        for (const qsizetype keep : {lastRow + (whole.size() - lastRow) / 2, lastRow}) {
            const bool between = keep == lastRow;
            SCOPED_TRACE(between);
            emptyDatabaseAndFolder();
            writeBytes(file, whole);
            leaveCut(file, keep, temporary);
            QString message;
            quorvel::readout::RenameFileArc(ctx, arc, u"*.~*"_s, 1, message);
            EXPECT_FALSE(QFileInfo::exists(temporary));
            const QByteArray finished = readBytes(file);
            if (rowsOfWhole.size() == 1) {
                // Nothing whole but the head.
                EXPECT_TRUE(message.contains(u"удалён: в нём нет целых строк с данными."_s)) << message.toStdString();
                continue;
            }
            EXPECT_EQ(finished, whole.left(lastRow) + "\r\n;CUTOFF=" + QByteArray::number(keep - lastRow) + "\r\n");
            EXPECT_TRUE(message.contains(u"Незавершённый файл архива %1 закончен целыми строками"_s.arg(temporary)))
                << message.toStdString();
            const ProcessResult r = process(file);
            EXPECT_EQ(r.code, 7) << logged().join(u'\n').toStdString();
            EXPECT_TRUE(logged().contains(
                u"Файл закончен после обрыва считывания: "_s
                + (between ? u"записи после последней целой могли не быть считаны"_s
                           : u"последняя запись считана не до конца и не записана (отброшено байт: %1)"_s.arg(keep - lastRow))))
                << logged().join(u'\n').toStdString();
            // The whole rows as the whole file stores them; nothing of the cut one.
            EXPECT_EQ(rowTexts(tableOf[archive]), rowsOfWhole.mid(0, rowsOfWhole.size() - 1));
        }
    }
    EXPECT_EQ(archivesCut, 6);
    EXPECT_TRUE(readerLog(ctx.gst_LogFile).contains(u"Незавершённый файл архива "_s));
}
