// One simulated device read out in both formats, RDT and AGR, through the real read-out over a pty, and
// both read-outs processed: the archive tables hold the same rows value by value.
#include "RdtFixture.h"

#include "support/Lis200Devices.h"

namespace {

using quorvel::sim::Lis200Content;

// The command file of the device data (number, type, time, units) and the actual counters.
const QByteArray kActualDataWpp =
    "#[Device data]\r\nR1 1:180.0\r\nR1 1:181.0\r\nR1 1:400.0\r\nR1 7:3310.0\r\nR1 6:3310.0\r\nR1 4:3302.0\r\n"
    "R1 2:3302.0\r\n#[Actual counters]\r\nR1 2:300.0\r\nR1 2:302.0\r\nR1 4:300.0\r\nR1 4:302.0\r\nR1 7:310.0\r\n"
    "R1 6:310_1.0\r\n";

// The previous month's start at the device's day start (06:00): a month start that lies in the past.
QDateTime previousMonthStart()
{
    const QDate today = QDate::currentDate();
    return QDateTime(QDate(today.year(), today.month(), 1).addMonths(-1), QTime(6, 0));
}

}  // namespace

class ReadoutFormatsTest : public RdtReaderTest
{
protected:
    enum class Format { Rdt, Agr };

    // Reads the device over a pty in the format; the finished files, copied into the archive folder.
    // `commandFile`: the command file of the device data and actual counters beside the reader.
    QStringList readOut(const Lis200Content &content, Format format, bool commandFile = true)
    {
        quorvel::testing::ReadoutRig rig(content);
        QFile::remove(rig.dir.filePath(u"ActualData.wpp"_s));
        if (commandFile)
            writeBytes(rig.dir.filePath(u"ActualData.wpp"_s), kActualDataWpp);
        rig.usePty();
        rig.ctx.gbo_WriteArcTxt = format == Format::Rdt;
        readoutLog = rig.log.lines;
        EXPECT_EQ(rig.run(), 0) << rig.log.lines.join(u'\n').toStdString();
        readoutLog = rig.log.lines;
        QStringList files;
        for (const QString &name : rig.files(format == Format::Rdt ? u"*.rdt"_s : u"*.AGR"_s)) {
            const QString to = arc + u'/' + name;
            EXPECT_TRUE(QFile::copy(rig.dir.filePath(u"arc/"_s + name), to));
            if (format == Format::Rdt)
                quorvel::readout::CRC16Files(to, true);
            files << to;
        }
        EXPECT_FALSE(files.isEmpty());
        return files;
    }

    // Processes every file; the result codes.
    QList<int> processAll(const QStringList &files)
    {
        QList<int> codes;
        for (const QString &file : files) {
            const ProcessResult r = process(file);
            codes << r.code;
            processingLog += logged();
        }
        return codes;
    }

    // Every row of the archive tables and the actual values, as text (the actual values without their moment,
    // which is the moment of the read-out).
    QStringList tables()
    {
        QStringList out;
        for (const QString &sql :
             {u"SELECT DevNum, FlowNum, DevDate, GlNum, ArcNum, VolStTot, VolStUn, VolRTot, VolRUn, Temp, Pres, StAe, "
              u"StSys, StVr, StVs, StP, StT, Kcorrect, Kcompress, PressFall, AmbTemp, FlowRate, INT260_P1, INT260_P2, "
              u"INT260_P3, INT260_P4, INT260_P5, INT260_P6, INT260_T1, INT260_T2, INT260_T3, INT260_T4 FROM Int260 "
              u"ORDER BY DevNum, FlowNum, DevDate, GlNum"_s,
              u"SELECT DevNum, FlowNum, DevDate, V, N, P, T, VErr, NErr, PErr, TErr FROM IntVal "
              u"ORDER BY DevNum, FlowNum, DevDate"_s,
              u"SELECT DevNum, FlowNum, DevDate, GlNum, ArcNum, VolStTot, VolStUn, VolRTot, VolRUn, Temp, Pres, StAe, "
              u"StSys, StVr, StVs, StP, StT, Kcorrect, Kcompress, PRES1, PRES2, PRES3, PRES4, PRES5, PRES6, TEMP1, "
              u"TEMP2, TEMP3, TEMP4 FROM DailyValues ORDER BY DevNum, FlowNum, DevDate, GlNum"_s,
              u"SELECT DevNum, FlowNum, MonDate, VComm, VAdj, VStandComm, VStandUndist, PAver, TAver FROM MonValues "
              u"ORDER BY DevNum, FlowNum, MonDate"_s,
              u"SELECT DevNum, GlNum, ArcNum, DevDate, SysEvent FROM SysStat ORDER BY DevNum, GlNum"_s,
              u"SELECT DevNum, GlNum, ArcNum, DevDate, Addr, OldVal, NewVal, \"LOCK\" FROM Audit ORDER BY DevNum, GlNum"_s,
              u"SELECT DISTINCT ChanNum, FlowNum, Archive, Common FROM ActValues ORDER BY ChanNum, FlowNum"_s}) {
            out << sql.section(u" FROM "_s, 1).section(u' ', 0, 0);
            out << rowTexts(sql);
        }
        return out;
    }

    // A dump of tables() without the rows of one table.
    static QStringList without(const QStringList &dump, const QString &table)
    {
        QStringList out;
        bool skipping = false;
        for (const QString &line : dump) {
            if (!line.contains(u'|'))
                skipping = line == table;
            if (!skipping)
                out << line;
        }
        return out;
    }

    // An empty database and archive folder.
    void startAfresh()
    {
        emptyDatabaseAndFolder();
        processingLog.clear();
    }

    QStringList readoutLog;
    QStringList processingLog;
};

// A device whose archive columns come in another order than the archive definitions list, and whose current
// counters 4:300, 4:301 and 4:302 differ, read once as RDT and once as AGR: both store the same rows, and the
// rows are what the device holds under each source address.
TEST_F(ReadoutFormatsTest, RdtAndAgrReadOutsOfADeviceWithItsOwnColumnOrderStoreTheSameRows)
{
    const QDateTime month = previousMonthStart();
    const Lis200Content content = quorvel::testing::ownLayoutEk270(u"33334444"_s, month);

    EXPECT_EQ(processAll(readOut(content, Format::Rdt)), QList<int>{0}) << processingLog.join(u'\n').toStdString();
    const QStringList fromRdt = tables();
    startAfresh();
    for (const int code : processAll(readOut(content, Format::Agr)))
        EXPECT_EQ(code, 0) << processingLog.join(u'\n').toStdString();
    const QStringList fromAgr = tables();
    EXPECT_EQ(fromAgr.join(u'\n').toStdString(), fromRdt.join(u'\n').toStdString());
    // The value the device names neither way is left out of the AGR files, and the read-out says so.
    for (const int archive : {3, 7})
        EXPECT_TRUE(readoutLog.contains(u"E Архив %1: прибор не назвал ни адресом, ни описанием значения 14 (Ст.7); в "
                                        u"файл они не записаны"_s.arg(archive)))
            << readoutLog.join(u'\n').toStdString();

    // The rows hold what the device says each value is: the interval record at the month start, its
    // increment, its day and its month.
    const auto row = [&](const QString &sql) {
        Commit_Transaction(host);
        IBQuery q(&host);
        q.setSql(sql);
        TransmitParamsToQuery(q, QVariantList{qint64(33334444), month});
        QList<double> values;
        q.open();
        for (int k = 0; !q.eof() && k < q.fieldCount(); ++k)
            values << q.value(k).toDouble();
        return values;
    };
    EXPECT_EQ(row(u"SELECT VolStTot, VolStUn, VolRTot, VolRUn, Temp, Pres, Kcorrect, Kcompress FROM Int260 "
                  u"WHERE DevNum = :p1 AND DevDate = :p2"_s),
              (QList<double>{220300.75, 220293.25, 180400.5, 180390.25, 10.9, 1.53, 0.9975, 1.0125}));
    EXPECT_EQ(row(u"SELECT V, N FROM IntVal WHERE DevNum = :p1 AND DevDate = :p2"_s), (QList<double>{2.25, 2.75}));
    EXPECT_EQ(row(u"SELECT VolRTot, VolStTot FROM DailyValues WHERE DevNum = :p1 AND DevDate = :p2"_s),
              (QList<double>{180400.5, 220300.75}));
    EXPECT_EQ(value(u"SELECT StAe FROM DailyValues WHERE DevNum = :p1 AND DevDate = :p2"_s, {qint64(33334444), month})
                  .toString(),
              u"0x8103"_s);
    EXPECT_EQ(row(u"SELECT VComm, VAdj, VStandComm, VStandUndist, PAver, TAver FROM MonValues "
                  u"WHERE DevNum = :p1 AND MonDate = :p2"_s),
              (QList<double>{180400.5, 180390.25, 220300.75, 220293.25, 2.05, 9.25}));
    // The working volume's current counters: the total 4:302 and the undisturbed 4:300.
    const QVariantList w{CalcCorrectChanNum(33334444, u'W')};
    EXPECT_DOUBLE_EQ(value(u"SELECT FIRST 1 Common FROM ActValues WHERE ChanNum = :p1"_s, w).toDouble(), 180470.5);
    EXPECT_DOUBLE_EQ(value(u"SELECT FIRST 1 Archive FROM ActValues WHERE ChanNum = :p1"_s, w).toDouble(), 180460.25);
}

// The RDT reader reads its file a block at a time and holds one section at a time: read in blocks of any size
// (a section, its checksum line or a line break across a block's edge), the read-out stores what its AGR
// read-out stores, with the same log and result.
TEST_F(ReadoutFormatsTest, AnRdtReadOutReadInBlocksOfAnySizeStoresWhatItsAgrReadOutStores)
{
    const Lis200Content content = quorvel::testing::ownLayoutEk270(u"33334444"_s, previousMonthStart());
    for (const int code : processAll(readOut(content, Format::Agr)))
        EXPECT_EQ(code, 0) << processingLog.join(u'\n').toStdString();
    const QStringList fromAgr = tables();
    startAfresh();
    const QByteArray rdt = readBytes(readOut(content, Format::Rdt).value(0));
    QStringList firstLog;
    for (const qint64 block : {qint64(64 * 1024), qint64(1), qint64(7), qint64(100), qint64(4093)}) {
        SCOPED_TRACE(block);
        startAfresh();
        entry.settings().readBlockBytes = block;
        const QString file = arc + u"/"_s + name(u"33334444"_s);
        writeBytes(file, rdt);
        EXPECT_EQ(processAll({file}), QList<int>{0}) << processingLog.join(u'\n').toStdString();
        EXPECT_EQ(tables().join(u'\n').toStdString(), fromAgr.join(u'\n').toStdString());
        // The log but its first line (the moment the file was begun).
        const QStringList log = processingLog.mid(1);
        if (firstLog.isEmpty())
            firstLog = log;
        EXPECT_EQ(log, firstLog);
    }
}

// One value or one section an RDT read-out cannot store (a device error to one current-value address, a command
// file that leaves a counter out, a section whose checksum is wrong) leaves out only that: every other section
// is stored, the file ends 7 and the log names what was left out.
TEST_F(ReadoutFormatsTest, AnRdtValueOrSectionThatCannotBeStoredLeavesOutOnlyThat)
{
    const QDateTime month = previousMonthStart();
    const Lis200Content content = quorvel::testing::ownLayoutEk270(u"33334444"_s, month);
    EXPECT_EQ(processAll(readOut(content, Format::Rdt)), QList<int>{0});
    const QStringList whole = tables();

    struct Case
    {
        const char *name;
        QString deviceError;   // the device answers an error to this address
        QByteArray withoutLine;  // the command file leaves this line out
        QString damagedSection;  // a record of this section changed after its checksum
        QString logLine;
        QString table;  // the table that misses rows
    };
    const Case cases[] = {
        {"error to 4:302", u"4:302.0"_s, {}, {}, u"Текущее значение канала W не записано"_s, u"ActValues"_s},
        {"error to 6:310_1", u"6:310_1.0"_s, {}, {}, u"Текущее значение канала T не записано"_s, u"ActValues"_s},
        {"error to 2:300", u"2:300.0"_s, {}, {}, u"Текущее значение канала N без невозмущённого счётчика"_s,
         u"ActValues"_s},
        {"no 4:302 line", {}, "R1 4:302.0\r\n", {}, u"Текущее значение канала W не записано"_s, u"ActValues"_s},
        {"wrong checksum", {}, {}, u"[Archive7]"_s, u"Секция не записана (контрольная сумма неверна): "_s,
         u"DailyValues"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        startAfresh();
        Lis200Content device = content;
        if (!c.deviceError.isEmpty())
            device.errors[Lis200Content::normalizeAddress(c.deviceError)] = u"0004"_s;
        quorvel::testing::ReadoutRig rig(device);
        QByteArray commands = kActualDataWpp;
        commands.replace(c.withoutLine, "");
        writeBytes(rig.dir.filePath(u"ActualData.wpp"_s), commands);
        rig.usePty();
        rig.ctx.gbo_WriteArcTxt = true;
        ASSERT_EQ(rig.run(), 0) << rig.log.lines.join(u'\n').toStdString();
        const QString file = arc + u'/' + rig.files(u"*.rdt"_s).value(0);
        ASSERT_TRUE(QFile::copy(rig.dir.filePath(u"arc/"_s + rig.files(u"*.rdt"_s).value(0)), file));
        if (!c.damagedSection.isEmpty()) {
            // A value of the section's last record changed: its checksum no longer holds.
            QByteArray bytes = readBytes(file);
            const qsizetype at = bytes.indexOf("#(", bytes.indexOf(c.damagedSection.toLatin1()));
            const qsizetype value = bytes.lastIndexOf("(CRC Ok)", at);
            ASSERT_GT(value, 0);
            bytes[value + 1] = 'X';
            writeBytes(file, bytes);
        }
        quorvel::readout::CRC16Files(file, true);
        EXPECT_EQ(processAll({file}), QList<int>{7}) << processingLog.join(u'\n').toStdString();
        EXPECT_TRUE(std::any_of(processingLog.cbegin(), processingLog.cend(),
                                [&](const QString &l) { return l.startsWith(c.logLine); }))
            << processingLog.join(u'\n').toStdString();
        // Every other table holds what the whole read-out stored.
        EXPECT_EQ(without(tables(), c.table).join(u'\n').toStdString(), without(whole, c.table).join(u'\n').toStdString());
    }
}

// Without the command file of the device data and actual counters beside the reader (a fresh installation has
// none), the RDT read-out still holds what the processing needs, from the device's own answers: every archive
// and the actual values are stored as with the command file.
TEST_F(ReadoutFormatsTest, AnRdtReadOutWithoutTheCommandFileStoresItsArchives)
{
    const Lis200Content content = quorvel::testing::ownLayoutEk270(u"33334444"_s, previousMonthStart());
    EXPECT_EQ(processAll(readOut(content, Format::Rdt)), QList<int>{0});
    const QStringList withCommands = tables();
    startAfresh();
    EXPECT_EQ(processAll(readOut(content, Format::Rdt, false)), QList<int>{0}) << processingLog.join(u'\n').toStdString();
    EXPECT_EQ(tables().join(u'\n').toStdString(), withCommands.join(u'\n').toStdString());
    EXPECT_TRUE(readoutLog.filter(u"Нет файла команд "_s).size() == 2) << readoutLog.join(u'\n').toStdString();

    // A file written without the two sections (as readers without the command file wrote them) of a device the
    // database knows: its archives are stored.
    startAfresh();
    const QString file = readOut(content, Format::Rdt).value(0);
    QByteArray bytes = readBytes(file);
    bytes.truncate(bytes.lastIndexOf("\r\nCRC "));
    const qsizetype from = bytes.indexOf("\r\n*[Corrector Archive]");
    bytes.remove(from, bytes.indexOf("\r\n[Archive") - from);
    writeBytes(file, bytes);
    quorvel::readout::CRC16Files(file, true);
    ExecIBQueryInTransaction(host, u"INSERT INTO Devices (DevNum, FlowNum, \"TYPE\") VALUES (33334444, 1, 'EK270')"_s);
    EXPECT_EQ(processAll({file}), QList<int>{0}) << processingLog.join(u'\n').toStdString();
    EXPECT_EQ(without(tables(), u"ActValues"_s).join(u'\n').toStdString(),
              without(withCommands, u"ActValues"_s).join(u'\n').toStdString());
}

// An AGR read-out of a device without the day start (1:1F1) and the interval archive's period (2:150): the
// reader leaves them out of the heads, and the processing stores the rows all the same, saying what the heads
// lack (7 for the daily and interval files).
TEST_F(ReadoutFormatsTest, AnAgrReadOutWithoutDayStartAndPeriodStoresItsArchives)
{
    Lis200Content content = quorvel::testing::ownLayoutEk270(u"33334444"_s, previousMonthStart());
    EXPECT_EQ(processAll(readOut(content, Format::Rdt)), QList<int>{0});
    const QStringList fromRdt = tables();
    startAfresh();
    for (const char *address : {"1:1F1.0", "2:150.0"})
        content.values.remove(Lis200Content::normalizeAddress(QLatin1String(address)));
    const QList<int> codes = processAll(readOut(content, Format::Agr));
    EXPECT_EQ(codes.count(7), 2) << processingLog.join(u'\n').toStdString();
    EXPECT_EQ(codes.count(0), codes.size() - 2) << processingLog.join(u'\n').toStdString();
    EXPECT_EQ(tables().join(u'\n').toStdString(), fromRdt.join(u'\n').toStdString());
    EXPECT_TRUE(processingLog.contains(u"Начало газового дня в заголовке неверно (;BEGINOFDAY=''), оно не записано; "
                                       u"начала дня у прибора нет, начала месяцев по записям не определяются."_s))
        << processingLog.join(u'\n').toStdString();
    // No record is told as a day's start when the day start is not known.
    EXPECT_FALSE(std::any_of(processingLog.cbegin(), processingLog.cend(),
                             [](const QString &l) { return l.startsWith(u"Начало дня "_s); }))
        << processingLog.join(u'\n').toStdString();
}

// A device whose archives send their number columns in another order (the record number before the global
// number, both numbers last, every column reversed), read as RDT and as AGR: both store what the device with
// the usual order stores, value by value, each row under its own global and record number.
TEST_F(ReadoutFormatsTest, ADeviceWithItsNumberColumnsAnywhereStoresTheSameRowsAsRdtAndAsAgr)
{
    const QDateTime month = previousMonthStart();
    const Lis200Content usual = quorvel::testing::ownLayoutEk270(u"33334444"_s, month);
    EXPECT_EQ(processAll(readOut(usual, Format::Rdt)), QList<int>{0}) << processingLog.join(u'\n').toStdString();
    const QStringList expected = tables();
    // The global numbers as the device numbers its interval records.
    EXPECT_EQ(count(u"SELECT COUNT(*) FROM Int260 WHERE GlNum BETWEEN 3300 AND 3399"_s), 48);

    struct Layout
    {
        const char *name;
        std::function<QList<int>(int)> order;  // by the number of values
    };
    const Layout layouts[] = {
        {"record number first",
         [](int n) {
             QList<int> o{1, 0};
             for (int k = 2; k < n; ++k)
                 o << k;
             return o;
         }},
        {"numbers last",
         [](int n) {
             QList<int> o;
             for (int k = 2; k < n; ++k)
                 o << k;
             return o << 0 << 1;
         }},
        {"reversed",
         [](int n) {
             QList<int> o;
             for (int k = n - 1; k >= 0; --k)
                 o << k;
             return o;
         }},
    };
    for (const Layout &layout : layouts) {
        SCOPED_TRACE(layout.name);
        Lis200Content device = usual;
        for (quorvel::sim::Lis200Archive &a : device.archives)
            a = quorvel::testing::reordered(a, layout.order(int(a.sources.count(u'('))));
        for (const Format format : {Format::Rdt, Format::Agr}) {
            SCOPED_TRACE(format == Format::Rdt ? "RDT" : "AGR");
            startAfresh();
            for (const int code : processAll(readOut(device, format)))
                EXPECT_EQ(code, 0) << processingLog.join(u'\n').toStdString();
            EXPECT_EQ(tables().join(u'\n').toStdString(), expected.join(u'\n').toStdString());
        }
    }
}

// A device that answers an error to the request for its archives' column sources (n:V.4) is read as AGR all
// the same: its columns named by its descriptions of them, or by the definitions' texts when it gives none, and
// the read-out says so; the rows are those its RDT read-out (sources answered) stores.
TEST_F(ReadoutFormatsTest, AnAgrReadOutOfADeviceThatRefusesItsColumnSourcesStoresItsRows)
{
    const QDateTime now = QDateTime::currentDateTime();
    const QDateTime hour(now.date(), QTime(now.time().hour(), 0));
    Lis200Content plain = quorvel::testing::ek(u"EK270"_s, u"33335555"_s, hour);
    // The same device naming the values of its interval and daily records as the definitions do, and keeping
    // its working volume's two counters the other way round.
    Lis200Content described = plain;
    // The device writes the letters of its texts as escapes of their Windows-1251 bytes.
    const auto escaped = [](const QString &text) {
        QString out;
        for (const char b : toWin1251(text))
            out += quint8(b) < 0x80 ? QString(QChar(b)) : u"\\X"_s + QString::number(quint8(b), 16).toUpper();
        return out;
    };
    for (const int a : {3, 7}) {
        quorvel::sim::Lis200Archive &arc = described.archives[a];
        arc.descriptions =
            escaped(u"(GONo)(AONo)(Время)(VmT)(Vm)(VbT)(Vb)(p)(T)(K)(C)(Ст.2)(Ст.4)(Ст.7)(Ст.6)(СисСт)(Соб.)(Check)"_s);
        QList<int> order;
        for (int k = 0; k < int(arc.sources.count(u'(')); ++k)
            order << (k == 3 ? 4 : k == 4 ? 3 : k);
        arc = quorvel::testing::reordered(arc, order);
    }
    for (const auto &[device, told] :
         {std::pair{plain, u" и не дал их описаний; столбцы названы по описаниям архивов в порядке значений"_s},
          std::pair{described, u"; столбцы названы по описаниям значений"_s}}) {
        SCOPED_TRACE(told.toStdString());
        startAfresh();
        // The RDT read-out's command file asks no 6:310_1: it stores no current temperature.
        EXPECT_EQ(processAll(readOut(device, Format::Rdt)), QList<int>{7}) << processingLog.join(u'\n').toStdString();
        const QStringList fromRdt = tables();
        startAfresh();
        Lis200Content refusing = device;
        for (const int a : device.archives.keys())
            refusing.errors[QString::number(a) + u":V.4"_s] = u"0004"_s;
        for (const int code : processAll(readOut(refusing, Format::Agr)))
            EXPECT_EQ(code, 0) << processingLog.join(u'\n').toStdString();
        // A device naming no sources has no second pressure the processing could tell as the pressure fall: its
        // interval rows store none (the RDT path stores 0), and the current temperature of its AGR head is stored.
        QStringList fromAgr = tables();
        for (qsizetype k = 1; k < fromAgr.size() && fromAgr[k] != u"IntVal"; ++k)
            fromAgr[k].replace(u"|0.998|1.02||"_s, u"|0.998|1.02|0|"_s);
        EXPECT_EQ(without(fromAgr, u"ActValues"_s).join(u'\n').toStdString(),
                  without(fromRdt, u"ActValues"_s).join(u'\n').toStdString());
        EXPECT_TRUE(readoutLog.contains(u"E Архив 3: прибор ответил на запрос источников значений ошибкой (#0004)"_s + told))
            << readoutLog.join(u'\n').toStdString();
    }
}
