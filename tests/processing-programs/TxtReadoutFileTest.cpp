#include <gtest/gtest.h>

#include "common/GasTreeFill.h"
#include "common/Win1251.h"
#include "processing-programs/KprgArchive.h"
#include "processing-programs/Lis200TxtExport.h"
#include "processing-programs/TxtLines.h"
#include "processing-programs/TxtReadoutFile.h"
#include "processing/LibraryReaderTest.h"
#include "TxtReadoutFiles.h"
#include "processing/DevNumFromFile.h"

#include <QElapsedTimer>

#include <sys/stat.h>

#include "common/CheckSums.h"

#include <QTemporaryDir>

#include <algorithm>
#include <array>

using namespace quorvel::processing;
using namespace quorvel::processing_programs;
using quorvel::common::toWin1251;
using namespace quorvel::testing::txt;

inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }
inline void PrintTo(const QStringList &l, std::ostream *os) { *os << '[' << l.join(" | ").toStdString() << ']'; }

class TxtReadoutFileTest : public LibraryReaderTest
{
protected:
    void SetUp() override
    {
        LibraryReaderTest::SetUp();
        RegisterProcessingProgramReaders(readers);
        quorvel::common::EnsureServiceFoldersExist(host);
    }

    ProcessResult processBytes(const QByteArray &bytes, const QString &name = "0001.txt")
    {
        quorvel::testsupport::writeBytes(app.dir.filePath(name), bytes);
        return processFile(name);
    }
    QString logText() const { return log().join("\n"); }
    bool logged(const QString &piece) const { return logText().contains(piece); }

    // Row counts of the tables a LIS-200 export fills.
    QStringList lisCounts()
    {
        QStringList counts;
        for (const char *table : {"Devices", "Audit", "SysStat", "MonValues", "Int260", "DailyValues", "ActValues", "IntVal"})
            counts << QString(table) + "=" + value(QString("SELECT COUNT(*) FROM ") + table).toString();
        return counts;
    }
};

// ---- checksums and splitting ----

TEST(TxtChecksums, TailAndSectionChecksumsOfFiles)
{
    QTemporaryDir dir;
    const QString f = dir.filePath("f.txt");
    quorvel::testsupport::writeBytes(f, "123456789CRC 46280");
    EXPECT_EQ(CalcFileTailCRC16(f), "46280");
    quorvel::testsupport::writeBytes(f, "123456789");
    EXPECT_EQ(CalcFileTailCRC16(f), "65535");
    // The marker ends the reading; brackets that only look like its start are counted, a trailing "[C" is not.
    quorvel::testsupport::writeBytes(f, "a[b[Cd");
    const qint64 counted = CalcFileCRC16ToCrcSection(f);
    for (const char *same : {"a[b[Cd[CRC]\r\n1\r\n", "a[b[Cd[C"}) {
        quorvel::testsupport::writeBytes(f, same);
        EXPECT_EQ(CalcFileCRC16ToCrcSection(f), counted) << same;
    }
    quorvel::testsupport::writeBytes(f, "a[b[Cd[Cx");
    EXPECT_NE(CalcFileCRC16ToCrcSection(f), counted);
}

// The old whole-buffer count of a KPRG archive's checksum, to hold the file-block reading against.
qint64 crcToCrcSectionOfBytes(const QByteArray &bytes)
{
    QByteArray counted;
    for (qsizetype i = 0; i < bytes.size();) {
        if (bytes.at(i) != '[') {
            counted.append(bytes.at(i++));
            continue;
        }
        if (i + 1 >= bytes.size())
            break;
        if (bytes.at(i + 1) != 'C') {
            counted.append(bytes.mid(i, 2));
            i += 2;
            continue;
        }
        if (i + 2 >= bytes.size() || bytes.at(i + 2) == 'R')
            break;
        counted.append(bytes.mid(i, 3));
        i += 3;
    }
    quint16 crc = quorvel::common::Crc16Register(counted, 0xFFFF);
    std::array<quint8, 10> window{};
    const qsizetype have = std::min<qsizetype>(counted.size(), 10);
    for (qsizetype k = 0; k < have; ++k)
        window[10 - have + k] = quint8(counted.at(counted.size() - have + k));
    for (int k = 0; k < 5; ++k)
        crc ^= quint16(window[2 * k] | (window[2 * k + 1] << 8));
    return crc;
}

// Files read in blocks give what the whole file gives: its lines as its normalised text splits them, and the
// checksum of a KPRG archive, also where a line break, a bracket or the marker straddles two blocks.
TEST(TxtChecksums, FilesReadInBlocksAsWhole)
{
    QTemporaryDir dir;
    const QString f = dir.filePath("f.txt");
    constexpr qsizetype kBlock = 64 * 1024;
    auto at = [](qsizetype offset, const QByteArray &tail) { return QByteArray(offset, 'x') + tail; };
    const QList<QByteArray> files{
        "",
        "\r\n",
        "a\r\n\r\nb",
        QByteArray("a\rb\nc") + '\0' + "d\r\r\n\n\xF1\xE0\r",
        at(kBlock - 1, "\r\nnext\r\n"),     // a line break across two blocks
        at(kBlock - 1, "\rnext"),              // a lone CR ending a block
        at(kBlock - 2, "\r\n") + at(2 * kBlock + 5, "\r\n"),  // a line longer than two blocks
        at(kBlock - 1, "[Cxy[CR]\r\n1"),      // brackets across the blocks
        at(kBlock - 2, "[CR]\r\n1"),
        at(kBlock - 1, "["),
    };
    for (const QByteArray &bytes : files) {
        quorvel::testsupport::writeBytes(f, bytes);
        const QString text = NormalizeLineBreaks(quorvel::common::fromWin1251(bytes));
        QStringList expected;
        QList<qint64> offsets;
        for (qsizetype start = 0; start < text.size();) {
            const qsizetype end = text.indexOf("\r\n", start);
            expected << text.mid(start, (end < 0 ? text.size() : end) - start);
            offsets << start;
            if (end < 0)
                break;
            start = end + 2;
        }
        TxtFileLines lines(f);
        QStringList read;
        QList<qint64> readOffsets;
        for (QString line; lines.next(line);) {
            read << line;
            readOffsets << lines.lineOffset();
        }
        EXPECT_EQ(read, expected) << bytes.size();
        EXPECT_EQ(readOffsets, offsets) << bytes.size();
        EXPECT_EQ(CalcFileCRC16ToCrcSection(f), crcToCrcSectionOfBytes(bytes)) << bytes.size();
    }
}

TEST(TxtChecksums, LineBreaksAndBlockKinds)
{
    EXPECT_EQ(NormalizeLineBreaks(QString("a\r\nb") + QChar(0) + "c\nd\re\r"), "a\r\nb|c|d|e|");
    EXPECT_EQ(GetTxtBlockKind(" device data "), 0);
    for (const char *h : {"[DEVICE]", "[DEVIСE]", "[DEVIРЎE]", " [device] "})
        EXPECT_EQ(GetTxtBlockKind(QString::fromUtf8(h)), 1) << h;
    EXPECT_EQ(GetTxtBlockKind("[DEVICE DATA]"), 2);

    const QList<TxtBlock> blocks =
        SplitTxtBlocks({"title", "DEVICE DATA", "a", "[DEVICE]", "b", "DEVICE DATA", "c"});
    ASSERT_EQ(blocks.size(), 2);
    EXPECT_EQ(blocks[0].kind, 0);
    EXPECT_EQ(blocks[0].lines, QStringList({"DEVICE DATA", "a"}));
    EXPECT_EQ(blocks[1].kind, 1);
    EXPECT_EQ(blocks[1].lines, QStringList({"[DEVICE]", "b", "DEVICE DATA", "c"}));
    EXPECT_TRUE(SplitTxtBlocks({"x", "y"}).isEmpty());
}

TEST(TxtChecksums, RecordFieldsAndSectionHeaders)
{
    EXPECT_EQ(Lis200TxtRecordFields("(1)(2)(3)|"), QStringList({"1", "2", "3"}));
    EXPECT_EQ(Lis200TxtRecordFields("(1)(a|b)", true), QStringList({"1", "ab"}));
    EXPECT_TRUE(Lis200TxtRecordFields("(#0103)(1)").isEmpty());
    EXPECT_TRUE(Lis200TxtRecordFields("(1)").isEmpty());
    struct Case
    {
        QString line;
        Lis200TxtSection kind;
        int archive;
    };
    const QList<Case> cases{{"1 Monthly archive (stream 2)", Lis200TxtSection::Monthly, 21},
                            {"Monthly archive, stream 2", Lis200TxtSection::None, 0},
                            {"2 Monthly archive", Lis200TxtSection::Monthly, 2},
                            {"Measuring period archive, stream 2", Lis200TxtSection::Interval, 23},
                            {"MESASUR", Lis200TxtSection::Interval, 3},
                            {"MESASUR archive", Lis200TxtSection::None, 0},
                            {"ArcType 3", Lis200TxtSection::ArcType3, 3},
                            {"Daily archive stream 2", Lis200TxtSection::Daily, 27},
                            {"Actual counters", Lis200TxtSection::ActualCounters, 0}};
    for (const Case &c : cases) {
        const Lis200TxtHeader h = Lis200TxtSectionOf(c.line);
        EXPECT_EQ(int(h.kind), int(c.kind)) << c.line.toStdString();
        EXPECT_EQ(h.archive, c.archive) << c.line.toStdString();
    }
}

TEST(TxtChecksums, KprgSectionKinds)
{
    const QList<std::pair<QString, int>> cases{{" [deviСe data] ", 1}, {"[DEVIРЎE]", 1}, {"MASK:", 2},
                                               {"[ARCHIVE1]", 4}, {"[ARCHIVE 2]", 5}, {"[ARCHIVE]", 8},
                                               {"[СRC]", 999}, {"DEVICE NAME\tKPRG", 999}};
    for (const auto &[line, kind] : cases)
        EXPECT_EQ(GetKprgSectionKind(line), kind) << line.toStdString();
}

TEST(TxtChecksums, SensorStatusWord)
{
    int status = 0;
    std::array<int, 4> groups{};
    ASSERT_TRUE(DecodeSensorStatusWord("4660", status, groups));
    EXPECT_EQ(status, 4660);
    EXPECT_EQ(groups, (std::array<int, 4>{1, 2, 3, 4}));
    EXPECT_FALSE(DecodeSensorStatusWord("x1", status, groups));
    EXPECT_EQ(status, -1);
    EXPECT_EQ(groups, (std::array<int, 4>{-1, -1, -1, -1}));
}

TEST_F(TxtReadoutFileTest, CrcSectionOfACyrillicDeviceHeader)
{
    const QString body = "[DEVIСE]\r\nDEVICE NAME\tKPRG\r\nDEVICE NUMBER\t123\r\nREADOUT DATE AND TIME\t12.05.2021 10:00:00\r\n"
                         "[CRC]\r\n";
    ProcessResult r = processBytes(toWin1251(body + "33307\r\n"));
    EXPECT_EQ(r.code, 0) << logText().toStdString();
    EXPECT_EQ(value("SELECT DEVTYPE FROM DEVICE WHERE DEVNUM = 123").toString(), "KPRG");
    EXPECT_FALSE(logged("Не удалось"));  // the [CRC] lines did not reach the reader

    r = processBytes(toWin1251(body + "33308\r\n"), "0002.txt");
    EXPECT_EQ(r.code, 6);
    EXPECT_TRUE(logged("Проверка CRC не пройдена - CRC файла: 33308"));
    EXPECT_FALSE(r.ok);

    // Without the [CRC] section the Cyrillic header cannot be checked; the Latin header is not checked.
    EXPECT_EQ(processBytes(toWin1251(QString(body).remove("[CRC]\r\n")), "0003.txt").code, 6);
    EXPECT_TRUE(logged("Ошибка при разборе файла с CRC: "));
    EXPECT_EQ(processBytes(toWin1251(QString(body).replace("DEVIСE", "DEVICE") + "1\r\n"), "0004.txt").code, 0)
        << logText().toStdString();
}

TEST_F(TxtReadoutFileTest, TailChecksumOfExports)
{
    // The tail line alone is left out and its value compared as a number.
    const QByteArray head = toWin1251(QStringLiteral("Выгрузка с прибора 10\r\n"));
    for (const char *tail : {"CRC 9834", "CRC 09834", "crc 9834\r\n"}) {
        processBytes(head + tail);
        EXPECT_FALSE(logged("Проверка CRC")) << tail << logText().toStdString();
    }
    EXPECT_EQ(processBytes(head + "CRC 9835").code, 6);
    EXPECT_TRUE(logged("Проверка CRC не пройдена - CRC файла: 9835"));

    EXPECT_EQ(processBytes(toWin1251(QStringLiteral("Выгрузка с прибора\r\nDevice data\r\n(1)(EK270)\r\nx\r\n"))).code, 6);
    EXPECT_TRUE(logged("Проверка CRC не пройдена! Рассчитанный CRC не найден!"));
    EXPECT_EQ(processBytes("Device data\r\n(1)(EK270)\r\nAudit trail\r\n").code, 5);
    EXPECT_EQ(processBytes("x").code, 5);

    const ProcessResult missing = processFile("none.txt");
    EXPECT_EQ(missing.code, 11);
    EXPECT_TRUE(logged("Файл не найден."));
}

// Empty and blank lines are left out before the file is read: the records stored are those of the file
// without them, and the value of a [CRC] section is the next line that is not empty.
TEST_F(TxtReadoutFileTest, EmptyLinesAreLeftOut)
{
    auto spaced = [](const QStringList &lines) {
        QStringList out;
        for (const QString &l : lines)
            out << l << "" << "  ";
        return out;
    };
    const QString intervalRows = "SELECT GlNum || '|' || DevDate || '|' || VolRTot || '|' || Pres FROM Int260 ORDER BY GlNum";
    ASSERT_EQ(processBytes(crlf(Lis200Export().lines())).code, 0) << logText().toStdString();
    const QStringList counts = lisCounts(), plainRows = rows(intervalRows);
    for (const char *table : {"Audit", "SysStat", "MonValues", "Int260", "DailyValues", "ActValues", "IntVal"})
        exec(QString("DELETE FROM ") + table);
    ASSERT_EQ(processBytes(crlf(spaced(Lis200Export().lines())), "0002.txt").code, 0) << logText().toStdString();
    EXPECT_EQ(lisCounts(), counts);
    EXPECT_EQ(rows(intervalRows), plainRows);

    const QByteArray body = crlf(spaced({"[DEVIСE]", "DEVICE NAME\tKPRG", "DEVICE NUMBER\t124",
                                         "READOUT DATE AND TIME\t12.05.2021 10:00:00"}));
    quorvel::testsupport::writeBytes(app.dir.filePath("crc.txt"), body + "[CRC]\r\n");
    const qint64 crc = CalcFileCRC16ToCrcSection(app.dir.filePath("crc.txt"));
    const ProcessResult r = processBytes(body + "[CRC]\r\n\r\n  \r\n" + QByteArray::number(crc) + "\r\n\r\n", "0003.txt");
    EXPECT_EQ(r.code, 0) << logText().toStdString();
    EXPECT_EQ(value("SELECT DEVTYPE FROM DEVICE WHERE DEVNUM = 124").toString(), "KPRG");
}

TEST_F(TxtReadoutFileTest, Lis200ExportIntoTheArchiveTables)
{
    Lis200Export e;
    e.withCheckError = true;
    for (int run = 0; run < 2; ++run) {  // the same file again leaves the same rows
        // The record with the check error is left out: the file is one with errors.
        const ProcessResult r = processBytes(crlf(e.lines()));
        ASSERT_EQ(r.code, 7) << logText().toStdString();
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(lisCounts(), QStringList({"Devices=1", "Audit=1", "SysStat=1", "MonValues=2", "Int260=4",
                                            "DailyValues=1", "ActValues=4", "IntVal=2"}));
    }
    EXPECT_TRUE(logged("CRC Error, строка : 1"));
    EXPECT_TRUE(logged("Корректор EK270 № 12345678"));
    EXPECT_EQ(rows("SELECT Type || '|' || CAST(DayBound AS TIME) || '|' || Period || '|' || TRIM(SWVersion) FROM Devices"),
              QStringList{"EK270|06:00:00.0000|60|1.23"});
    // Filed under "Обработанные" by its own number.
    EXPECT_EQ(value("SELECT CustNum FROM Devices WHERE DevNum = 12345678"),
              value("SELECT CustNum FROM Cust WHERE Kind = 'processed'"));
    EXPECT_EQ(rows("SELECT GlNum || '|' || ArcNum || '|' || OldVal || '|' || NewVal || '|' || \"LOCK\" FROM Audit"),
              QStringList{"1|5|аб|20|5"});
    EXPECT_EQ(rows("SELECT GlNum || '|' || DevDate || '|' || SysEvent FROM SysStat"),
              QStringList{"7|2021-05-12 08:00:00.0000|33028"});
    EXPECT_EQ(rows("SELECT FlowNum || '|' || CAST(MonDate AS DATE) || '|' || VCOMM || '|' || VADJ || '|' || VSTANDCOMM "
                   "|| '|' || COALESCE(PAVER, '') || '|' || COALESCE(TAVER, '') FROM MonValues ORDER BY FlowNum"),
              QStringList({"1|2021-05-01|1000.000000000000|900.0000000000000|2000.000000000000|1.200000000000000|15.50000000000000",
                           "2|2021-04-01|10.00000000000000|9.000000000000000|20.00000000000000||"}));
    // The 18-field record of an EK270 has no event; the flags of the others come from their fields.
    EXPECT_EQ(rows("SELECT GlNum || '|' || COALESCE(StAE, '') || '|' || StSys || '|' || Pres FROM Int260 ORDER BY GlNum"),
              QStringList({"10|0x8104|17|1.500000000000000", "11|0x8104|17|1.500000000000000",
                           "12|0x8104|17|1.500000000000000", "13||0|0.000000000000000"}));
    EXPECT_EQ(rows("SELECT EXTRACT(HOUR FROM DevDate) || '|' || V || '|' || N FROM IntVal ORDER BY DevDate"),
              QStringList({"11|5.000000000000000|10.00000000000000", "12|5.000000000000000|10.00000000000000"}));
    EXPECT_EQ(rows("SELECT Common FROM ActValues ORDER BY Common"),
              QStringList({"1.5", "10.5", "1000.5", "2000"}));
}

// An interval archive whose data line spans many reading blocks: every record is stored with its values.
TEST_F(TxtReadoutFileTest, LongDataLineStoresEveryRecord)
{
    constexpr int kRecords = 3000;
    QStringList interval, expected;
    const QDateTime start(QDate(2021, 1, 1), QTime(0, 0));
    for (int h = 0; h < kRecords; ++h) {
        const QDateTime at = start.addSecs(3600LL * h);
        interval << recN(20, {{1, QString::number(h + 1)}, {2, "3"}, {3, at.toString("dd.MM.yyyy hh:mm:ss")},
                              {4, "100"}, {5, QString::number(100 + 2 * h)}, {6, "50"}, {7, QString::number(50 + h)},
                              {8, "1.5"}, {9, "10"}, {19, "0x8104"}, {20, ""}});
        expected << QString("%1|%2|%3|%4").arg(h + 1).arg(at.toString("yyyy-MM-dd hh:mm:ss")).arg(100 + 2 * h).arg(50 + h);
    }
    QStringList lines = Lis200Export().lines().mid(0, 2);
    lines << "Measuring period archive" << data(interval) << "Daily archive" << Lis200Export().lines().at(17);
    const QByteArray bytes = crlf(lines);
    ASSERT_GT(bytes.size(), 4 * 64 * 1024);
    ASSERT_EQ(processBytes(bytes).code, 0) << logText().toStdString();
    EXPECT_EQ(rows("SELECT GlNum || '|' || SUBSTRING(CAST(DevDate AS VARCHAR(30)) FROM 1 FOR 19) || '|' || "
                   "CAST(VolStTot AS INTEGER) || '|' || CAST(VolRTot AS INTEGER) FROM Int260 ORDER BY GlNum"),
              expected);
    EXPECT_EQ(value("SELECT COUNT(*) FROM IntVal").toInt(), kRecords - 1);
    EXPECT_EQ(value("SELECT COUNT(*) FROM DailyValues").toInt(), 1);
}

TEST_F(TxtReadoutFileTest, ActualCounterAddressesOfFlowOne)
{
    for (const char *address : {"04:0302", "01:0202"}) {
        exec("DELETE FROM ActValues");
        Lis200Export e;
        e.vrAddress = address;
        ASSERT_EQ(processBytes(crlf(e.lines())).code, 0) << address;
        EXPECT_EQ(value("SELECT COUNT(*) FROM ActValues WHERE Common = 1000.5").toInt(), 1) << address;
    }
}

TEST_F(TxtReadoutFileTest, GasDayStartOfNewDevices)
{
    const QList<QPair<QString, QString>> cases{{"07:00:00", "07:00:00"}, {"00:00:00", "00:00:00"},
                                               {"25:99", "10:00:00"}, {"12.05.2021 06:00:00", "10:00:00"}};
    int n = 0;
    for (const auto &[written, stored] : cases) {
        Lis200Export e;
        e.number = QString::number(500 + ++n);
        e.dayStart = written;
        ASSERT_EQ(processBytes(crlf(e.lines())).code, 0) << written.toStdString();
        EXPECT_EQ(value("SELECT CAST(DayBound AS TIME) FROM Devices WHERE DevNum = :p1", e.number.toLongLong()).toTime(),
                  QTime::fromString(stored, "hh:mm:ss"))
            << written.toStdString();
        EXPECT_EQ(logged("Не удалось разобрать параметр [Начало газового дня], адрес: " + written + "; Запишем 10ч."),
                  stored == "10:00:00")
            << written.toStdString();
    }
}

TEST_F(TxtReadoutFileTest, JoinedIntervalArchiveNewestFirst)
{
    QStringList records;
    for (int h = 16; h >= 14; --h)
        records << recN(14, {{1, QString::number(h)}, {2, QString("12.05.2021 %1:00:00").arg(h)}, {4, QString::number(10 * h)},
                             {6, QString::number(2 * h)}, {7, "12"}, {8, "1.1"}, {13, "0x8104"}, {14, ""}});
    const QString joined = data(records);
    const QStringList lines{"Device data", rec({"777", "EK260", "1", "x", "x", "x", "x", "10:00:00", "bar", "x", "x", "x", "1*h"}),
                            "ArcType 3", joined.left(40), joined.mid(40, 50), joined.mid(90)};
    ASSERT_EQ(processBytes(crlf(lines)).code, 0) << logText().toStdString();
    EXPECT_EQ(rows("SELECT Period FROM Devices"), QStringList{"60"});
    EXPECT_EQ(value("SELECT COUNT(*) FROM Int260 WHERE ArcNum = GlNum").toInt(), 3);
    EXPECT_EQ(rows("SELECT EXTRACT(HOUR FROM DevDate) || '|' || N FROM IntVal ORDER BY DevDate"),
              QStringList({"15|10.00000000000000", "16|10.00000000000000"}));
}

TEST_F(TxtReadoutFileTest, RejectedOrMissingDeviceDataStoresNothing)
{
    Lis200Export noDevice;
    noDevice.withDevice = false;
    EXPECT_EQ(processBytes(crlf(QStringList{"DATA EXPORT"} + noDevice.lines())).code, 1);
    EXPECT_TRUE(logged("Секция без данных прибора: Audit trial"));
    Lis200Export badType;
    badType.type = "XYZ1";
    EXPECT_EQ(processBytes(crlf(badType.lines())).code, 1);
    EXPECT_EQ(lisCounts(), QStringList({"Devices=0", "Audit=0", "SysStat=0", "MonValues=0", "Int260=0",
                                        "DailyValues=0", "ActValues=0", "IntVal=0"}));
}

TEST_F(TxtReadoutFileTest, CompositeFileFailsWithItsFirstFailingBlock)
{
    const QStringList lis = Lis200Export().lines();
    KprgFile good;
    ASSERT_EQ(processBytes(crlf(QStringList{"[CORRECTOR ARCHIVE]", "Export"} + lis + good.lines())).code, 0)
        << logText().toStdString();
    EXPECT_EQ(value("SELECT COUNT(*) FROM DEVICE WHERE DEVNUM = 123").toInt(), 1);

    exec("DELETE FROM Int260");
    KprgFile bad;
    bad.numberLine = "DEVICE NUMBER\tabc";
    const ProcessResult r = processBytes(crlf(QStringList{"Export"} + lis + bad.lines()), "0002.txt");
    EXPECT_EQ(r.code, 4);
    EXPECT_TRUE(logged("Этот вариант TXT файлов не поддерживается, обработка прервана"));
    EXPECT_EQ(value("SELECT COUNT(*) FROM Int260").toInt(), 0);  // the whole file was rolled back
}

TEST_F(TxtReadoutFileTest, KprgArchiveStoresTheControllerAndChecksItsSections)
{
    ASSERT_EQ(processBytes(crlf(KprgFile().lines())).code, 0) << logText().toStdString();
    EXPECT_EQ(rows("SELECT DEVTYPE || '|' || LASTCONN FROM DEVICE"), QStringList{"kmt-02|2021-05-12 10:00:00.0000"});
    // A new controller goes to the folder of new objects.
    EXPECT_EQ(value("SELECT C.NAME FROM DEVICE D JOIN Z_CUST C ON C.CUSTNUM = D.CUSTNUM").toString(), "[Новый Объект]");
    EXPECT_EQ(rows("SELECT PARAMTAG || '|' || PARAMDATE FROM ARCPARAM"), QStringList{"FileCreated|2021-05-12 10:00:00.0000"});
    EXPECT_EQ(value("SELECT COUNT(*) FROM KPRG_CURPARAM WHERE KPRGNUM = 123").toInt(), 1);
    EXPECT_TRUE(logged("Не удалось распарсить строку 5:   xyz"));
    EXPECT_FALSE(logged("admin pass"));
    EXPECT_TRUE(logged("[ARCHIVE 1] кол-во столбцов в заголовке и в данных отличается, строка : 1"));
    EXPECT_FALSE(logged("строка : 0"));
    EXPECT_FALSE(logged("строка : 2"));
    EXPECT_FALSE(logged("Ошибка при сохранении датчика"));
    EXPECT_TRUE(logged("Устройство kmt-02 № 123"));

    // An older read-out: the latest time stays, the archive gets its parameter, the current table does not.
    const QVariant current = value("SELECT PARAMDATE FROM KPRG_CURPARAM");
    KprgFile older;
    older.readout = "11.05.2021 10:00:00";
    older.numberLine = "DEVICE NUMBER:123";
    older.sw = "1,5";
    ASSERT_EQ(processBytes(crlf(older.lines()), "0002.txt").code, 0) << logText().toStdString();
    EXPECT_EQ(rows("SELECT '' || LASTCONN FROM DEVICE"), QStringList{"2021-05-12 10:00:00.0000"});
    EXPECT_EQ(value("SELECT COUNT(*) FROM ARCPARAM").toInt(), 2);
    EXPECT_EQ(value("SELECT PARAMDATE FROM KPRG_CURPARAM"), current);
}

TEST_F(TxtReadoutFileTest, KprgSectionFaults)
{
    KprgFile shortSensors;
    shortSensors.sensors = 7;
    ASSERT_EQ(processBytes(crlf(shortSensors.lines())).code, 0);
    EXPECT_TRUE(logged("Ошибка: Кол-во не совпадает."));

    struct Case
    {
        QString name, readout;
        QString message;
    };
    const QList<Case> cases{{"KPRG-9", "12.05.2021 10:00:00", "Не удалось разобрать параметр [Тип прибора]"},
                            {"KPRG", "yesterday", "Не удалось разобрать параметр [Время прибора]"}};
    for (const Case &c : cases) {
        KprgFile f;
        f.name = c.name;
        f.readout = c.readout;
        EXPECT_EQ(processBytes(crlf(f.lines()), "0002.txt").code, 4) << c.message.toStdString();
        EXPECT_TRUE(logged(c.message)) << logText().toStdString();
    }
}

// A read-out file handed by name that is no regular file (a link to a device without end, a pipe no one
// writes) is refused at once, by the processing of every kind and by the device-number reading of the folder
// scans, without a byte read: no memory grows, nothing waits.
TEST_F(TxtReadoutFileTest, AFileThatIsNoRegularFileIsRefusedUnread)
{
    const char *const names[] = {"TEMPZ.001", "00000001.AGR", "0001.SMS", "0001.txt", "230415_101502123_12345678.rdt"};
    for (const bool pipe : {false, true}) {
        for (const char *name : names) {
            SCOPED_TRACE(std::string(name) + (pipe ? " (pipe)" : " (link to /dev/zero)"));
            const QString path = app.dir.filePath(QString::fromLatin1(name));
            QFile::remove(path);
            if (pipe)
                ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
            else
                ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), path));
            QElapsedTimer timer;
            timer.start();
            const ProcessResult r = processFile(QString::fromLatin1(name));
            EXPECT_EQ(r.code, 6) << logText().toStdString();
            EXPECT_TRUE(logged(QStringLiteral("Файл не обработан: это не обычный файл (устройство, канал или папка)")))
                << logText().toStdString();
            // The number of a file that cannot be read is none (an AGR or TXT file tells why); an RDT file's
            // number is its name's.
            qint64 number = 0;
            try {
                number = _GetDevnumFromTempFile_DEPRECATED(path);
            } catch (const quorvel::common::FileOpenError &) {
                number = -1;
            }
            EXPECT_EQ(number, QString::fromLatin1(name).endsWith(u".rdt") ? 12345678 : -1);
            EXPECT_LT(timer.elapsed(), 20000);
            QFile::remove(path);
        }
    }
}
