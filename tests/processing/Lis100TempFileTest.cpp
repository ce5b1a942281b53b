/*
 * Tests the reading of TEMPZ files, whose header keys describe one channel and whose [IVDATA]
 * section packs interval values and records into three-character tokens. Lis100TempFileWriter
 * builds the input in both halves of the tests. The first half hands the token stream straight to
 * ParseLis100Stream and compares the result code, the grids and the log lines. The second half
 * sends whole files through the processing entry into a copy of the template database and checks
 * the stored rows as well. Running a file twice is part of several tests, because a second run
 * must replace rows and not add to them.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QRandomGenerator>

#include "LibraryReaderTest.h"
#include "common/GasTreeFill.h"
#include "common/Win1251.h"
#include "processing/Decoders.h"
#include "processing/Lis100TempFile.h"
#include "support/Lis100TempFileWriter.h"
#include "support/ProgramFolder.h"

using namespace quorvel::processing;
using namespace quorvel::common;
using quorvel::testsupport::Lis100TempFileWriter;

namespace {

QDateTime at(int y, int mo, int d, int h, int mi, int s = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s));
}

// Keeps the texts and drops the colours; a test that cares about the colour looks for the text and
// colour pair in views.lines itself.
QStringList logTexts(const HeadlessProcessingViews &views)
{
    QStringList list;
    for (const auto &line : views.lines)
        list << line.first;
    return list;
}

// Rows of a grid below its title row, each as its cells joined by "|".
QStringList gridRows(const ProcessingGrid &grid, int columns)
{
    QStringList rows;
    for (int r = 1; r < grid.rowCount(); ++r) {
        QStringList cells;
        // The column comes first in cell(), then the row.
        for (int c = 0; c < columns; ++c)
            cells << grid.cell(c, r);
        rows << cells.join(u'|');
    }
    return rows;
}

}  // namespace

// The interval stream alone, read from a real file into headless grids.
class Lis100StreamTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        settings.LogDir = dir.filePath("Log/");
        // The column counts match those the tests pass to gridRows: four for the interval values,
        // two each for the month and actual values.
        views.interval.setColumnCount(4);
        views.month.setColumnCount(2);
        views.actual.setColumnCount(2);
        for (ProcessingGrid *g : {&views.interval, &views.month, &views.actual})
            _GridClear(*g);
    }

    // Does the work of the header step by hand: writes the file, copies the header keys the stream
    // depends on into the channel, then runs the stream alone. The log lines and grids are not
    // cleared here, so a test that parses several streams has to clear what it compares.
    int parse(const Lis100TempFileWriter &w)
    {
        const QString path = dir.filePath("TEMPZ.001");
        EXPECT_TRUE(w.write(path));
        ch.periodText = w.key("p");
        ch.impulse = w.key("n");
        ch.unit = w.key("^");
        ch.kind = w.key("Y").toInt();
        ch.analog = w.key("V") == "aa";
        // An analog input takes its factor from key T; a pulse input takes the reciprocal of its
        // impulse value. Code 03 means 10 pulses per unit, so the factor is 0.1, and code 02 gives
        // 1.
        ch.intervalFactor = ch.counterFactor = ch.analog ? decodeBF(w.key("T")) : 1.0 / DecodeCP(ch.impulse);
        // Kept in a member so that tests can look at the day start the stream has set after the
        // call returns.
        ctx = std::make_unique<ProcessingContext>(pdb, settings, views, path);
        // A header without the day start key leaves the day start open until a record in the
        // stream supplies it.
        ctx->UndefinedGasDay = w.key("\\").isEmpty();
        return ParseLis100Stream(*ctx, SectionLines(ReadTempFileSections(path), "IVDATA"), ch);
    }
    QStringList intervalRows() const { return gridRows(views.interval, 4); }

    QTemporaryDir dir;
    ProcessingDatabase pdb;
    ProcessingSettings settings;
    HeadlessProcessingViews views;
    Lis100Channel ch;
    // Declared last and therefore destroyed first, before the database, settings and views it was
    // built with.
    std::unique_ptr<ProcessingContext> ctx;
};

TEST_F(Lis100StreamTest, ValuesCarryTheEndOfTheirIntervalAndTheirMarks)
{
    Lis100TempFileWriter w;
    // With a period of 15 minutes the clock runs from the reading's end at 10:07:12 to the next
    // quarter hour, so the first value is stamped 10:15 and each later one 15 minutes on.
    w.set("p", "15")
        .values({0x111, 0x222})  // before the first dated record: skipped
        .readingEnd(at(2021, 3, 14, 10, 7, 12))
        .value(100)
        .mark(4)
        .value(200)
        .value(300)
        .userMark("U01")
        .mark(3)
        .value(0xFEF)
        .value(0xFF0);  // FF0 and above are no values
    ASSERT_EQ(parse(w), 0);
    // A mark belongs to the next value alone: mark 4 stays with 200, and 300 is back to 0. The
    // user mark goes to the log without touching a row. 0xFEF is 4079, the largest value a token
    // can carry, and the FF0 after it adds no row.
    EXPECT_EQ(intervalRows(), (QStringList{"14.03.2021 10:15:00|100.000000||0",
                                           "14.03.2021 10:30:00|200.000000| Подстановочное значение|4",
                                           "14.03.2021 10:45:00|300.000000||0",
                                           "14.03.2021 11:00:00|4079.000000| Неверное значение|3"}));
    const QStringList log = logTexts(views);
    EXPECT_TRUE(log.contains("Стартовая позиция в архиве корректора: 14.03.2021 10:07:12"));
    EXPECT_TRUE(log.contains("14.03.2021 10:30:00   200.000000 [m3] - " " Подстановочное значение "));
    EXPECT_TRUE(log.contains(" Метка пользователя U01"));
}

TEST_F(Lis100StreamTest, YearsFollowTheCenturyRule)
{
    // Fields from 60 up count from 1900, which also covers 112 (1900 + 112 = 2012); smaller fields
    // count from 2000, so 59 is 2059 but 60 is 1960.
    const QList<QPair<int, int>> cases{{99, 1999}, {12, 2012}, {112, 2012}, {59, 2059}, {60, 1960}};
    for (const auto &[field, year] : cases) {
        Lis100TempFileWriter w;
        // The month record is spelled out token by token because a date argument could not say
        // whether the year field holds 12 or 112.
        w.token("FFA").dec(field).dec(3).dec(1).dec(6).dec(0).counter(12345678).dec(60).dec(0);
        // Back to the title and a single row, so that the comparison with one row does not depend
        // on the case before.
        views.month.setRowCount(2);
        _GridClear(views.month);
        ASSERT_EQ(parse(w), 0) << field;
        EXPECT_EQ(gridRows(views.month, 2), QStringList{QStringLiteral("01.03.%1 06:00:00|12345678.000000 ").arg(year)})
            << field;
    }
}

TEST_F(Lis100StreamTest, PeriodNinetyEightStaysHourlyAfterAnIntervalChange)
{
    Lis100TempFileWriter w;
    // Period 98 is treated as 60 minutes, and the change to 30 is logged without taking effect:
    // the two values end at 07:00 and 08:00, an hour apart.
    w.set("p", "98").monthBoundary(at(2021, 3, 1, 6, 0), 1000, 60).newInterval(30).values({1, 2});
    ASSERT_EQ(parse(w), 0);
    EXPECT_EQ(ch.period, 60);
    EXPECT_EQ(intervalRows(), (QStringList{"01.03.2021 07:00:00|1.000000||0", "01.03.2021 08:00:00|2.000000||0"}));
    EXPECT_TRUE(logTexts(views).contains("Новый интервал = 30"));
}

TEST_F(Lis100StreamTest, DayStartsSetTheClockAndCountTheValues)
{
    Lis100TempFileWriter w;
    // Without the header's day start, the record for day 30 has to supply it. It moves the clock
    // from 05:00 to 06:00, and the two values then end at 07:00 and 08:00.
    w.remove("\\").set("p", "60").readingEnd(at(2021, 3, 30, 5, 0)).dayStart(30, 6, 0).values({1, 2}).dayStart(31, 6, 0);
    ASSERT_EQ(parse(w), 0);
    EXPECT_EQ(ctx->DayStart_in_Corrector, QTime(6, 0));
    EXPECT_FALSE(ctx->UndefinedGasDay);
    // Two hourly values are far fewer than a day holds, hence the red line. The clock also stands
    // at 08:00 on the 30th when the record says 06:00 on the 31st, which is logged as a separate
    // loss of synchronisation.
    EXPECT_TRUE(views.lines.contains(qMakePair(QStringLiteral("31.03.2021 06:00:00 -  Начало дня.  Интервальных значений меньше требуемого"),
                                               LogColour::Red)));
    EXPECT_TRUE(logTexts(views).contains("Нет синхронизации 31.03.2021 06:00:00  30.03.2021 08:00:00"));

    // Day 0 is the previous day plus one: after the 31st an invalid date.
    views.lines.clear();
    // The writer still holds the earlier records, so the whole stream is read again and the new
    // day start follows the one of the 31st.
    w.dayStart(0, 6, 0);
    EXPECT_EQ(parse(w), 5);
    EXPECT_EQ(logTexts(views).last(), "Ошибка в структуре ТМП файла !!");
}

TEST_F(Lis100StreamTest, AnImpulseValueChangeReadsTheStreamAgainOnce)
{
    Lis100TempFileWriter w;  // header impulse code 02: factor 1
    // The change record names the old code first and the new one second. Values before it were
    // counted under the old code, which the header, holding the current one, cannot show.
    w.readingEnd(at(2021, 3, 14, 10, 0)).value(100).impulseChange("03", "02").value(200);
    ASSERT_EQ(parse(w), 0);
    // The first pass meets old code 03 (factor 0.1) and starts again; the second switches to 02.
    EXPECT_EQ(intervalRows(), (QStringList{"14.03.2021 11:00:00|10.000000||0", "14.03.2021 12:00:00|200.000000||0"}));
    EXPECT_EQ(logTexts(views).count("Перерасчёт таблиц"), 1);
    // The repeated pass starts from code 03, so this checks that the change record has put the
    // channel back to 02 by the end.
    EXPECT_EQ(ch.impulse, "02");
}

// Two changes whose old values contradict each other would restart the stream for ever: the stream is read
// again once, then the file ends as damaged with a line that names the conflict.
TEST_F(Lis100StreamTest, ContradictingChangesEndTheFileInsteadOfRestartingForEver)
{
    const QDateTime end = at(2021, 3, 14, 10, 0);
    const struct
    {
        const char *name;
        Lis100TempFileWriter w;
        QString logLine;
    } cases[] = {
        {"impulse values", Lis100TempFileWriter().readingEnd(end).value(1).impulseChange("02", "03").value(2).impulseChange("04", "02").value(3),
         "Противоречивые смены Ср значения: перерасчёт таблиц прерван"},
        {"factors",
         Lis100TempFileWriter()
             .set("V", "aa")
             .readingEnd(end)
             .value(1)
             .factorChange("100000000001", "200000000001")
             .value(2)
             .factorChange("300000000001", "100000000001")
             .value(3),
         "Противоречивые смены фактора вычисления: перерасчёт таблиц прерван"},
    };
    for (const auto &c : cases) {
        // Without this the restart line of the first case would still be there and the count below
        // would come to 2.
        views.lines.clear();
        EXPECT_EQ(parse(c.w), 5) << c.name;
        const QStringList log = logTexts(views);
        // The count compares whole lines, so the conflict line, which contains similar words, is
        // not included.
        EXPECT_EQ(log.count("Перерасчёт таблиц"), 1) << c.name;
        EXPECT_TRUE(views.lines.contains(qMakePair(c.logLine, LogColour::Red))) << c.name << "\n" << log.join(u'\n').toStdString();
        EXPECT_TRUE(views.lines.contains(qMakePair(QStringLiteral("Ошибка в структуре ТМП файла !!"), LogColour::Red))) << c.name;
    }
}

TEST_F(Lis100StreamTest, CountersTimeCorrectionsAndTheIncompleteLastInterval)
{
    Lis100TempFileWriter w;
    // The time correction arrives with the clock at 11:00 and sets it back to 10:40:05, so the
    // next value ends at 11:00 again. Two rows with the same time are therefore expected, the
    // second carrying the correction's text and its mark 8.
    w.set("n", "03")  // impulse value 10: factor 0.1
        .readingEnd(at(2021, 3, 14, 10, 0))
        .value(10)
        .actualCounter(2000)
        .timeSet(false, at(2021, 3, 14, 10, 40, 5))
        .value(20)
        .value(30)
        .readingStart(at(2021, 3, 14, 12, 20, 0), 7);
    ASSERT_EQ(parse(w), 0);
    // The raw values 10, 20 and 30 are multiplied by 0.1. The last row comes from the reading's
    // start at 12:20: its part value 7 gives 0.7 and is stamped with the full end of the interval,
    // 13:00.
    EXPECT_EQ(intervalRows(), (QStringList{"14.03.2021 11:00:00|1.000000||0",
                                           "14.03.2021 11:00:00|2.000000|Поправка времени назад  14.03.2021 10:40:05|8",
                                           "14.03.2021 12:00:00|3.000000||0",
                                           "14.03.2021 13:00:00|0.700000|Неполный интервал|"}));
    EXPECT_EQ(gridRows(views.actual, 2), QStringList{"14.03.2021 10:00:00|200.000000"});  // at the last record
}

// A value that is no number is logged and passed over, its interval still counted; a stream cut short inside
// its newest record keeps every value read before it. Damage inside a record refuses the file.
TEST_F(Lis100StreamTest, DamagedStreams)
{
    // The expected rows are compared just for code 0, and an empty log line demands that nothing
    // at all was logged.
    struct Case
    {
        const char *name;
        Lis100TempFileWriter w;
        int code;
        QStringList rows;
        QString logLine;
    };
    const QDateTime end = at(2021, 3, 1, 0, 0);
    QList<Case> cases;
    cases.append({"record cut short", Lis100TempFileWriter().readingEnd(end).value(1).token("FFA").dec(21).dec(3).dec(1),
                  0, {"01.03.2021 01:00:00|1.000000||0"},
                  "Последняя запись архива неполная и пропущена; прочитанные значения записываются."});
    // "G12" costs one value but not its time: the clock still passes 02:00, so the next value is
    // stamped 03:00. "FFG" in the following case stands where a record kind belongs and ends the
    // whole file with 5.
    cases.append({"not a number", Lis100TempFileWriter().readingEnd(end).value(1).token("G12").value(3), 0,
                  {"01.03.2021 01:00:00|1.000000||0", "01.03.2021 03:00:00|3.000000||0"},
                  "01.03.2021 02:00:00: Неверное значение 'G12'; запись пропущена."});
    cases.append({"record kind that is no number", Lis100TempFileWriter().readingEnd(end).value(1).token("FFG"), 5, {},
                  "Ошибка в структуре ТМП файла !!"});
    cases.append({"month 13", Lis100TempFileWriter().readingEnd(end).token("FFD").dec(21).dec(13).dec(1).dec(0).dec(0).dec(0),
                  5, {}, "Ошибка в структуре ТМП файла !!"});
    cases.append({"period 75", Lis100TempFileWriter().monthBoundary(end, 1, 75), 5, {}, "Ошибка в структуре ТМП файла !!"});
    // A value must have 12 characters, that is four tokens. One short or one over gives code 6
    // with an empty log, even though the value before it is good.
    cases.append({"11 characters", Lis100TempFileWriter().value(1).extraValue("FFFFFFFFFFF"), 6, {}, {}});
    cases.append({"13 characters", Lis100TempFileWriter().value(1).extraValue("FFFFFFFFFFFFF"), 6, {}, {}});
    for (const Case &c : cases) {
        views.lines.clear();
        // The grid outlives a call of parse, so rows of the case before must not be mistaken for
        // rows of this one.
        _GridClear(views.interval);
        EXPECT_EQ(parse(c.w), c.code) << c.name;
        if (c.code == 0)
            EXPECT_EQ(intervalRows(), c.rows) << c.name;
        if (c.logLine.isEmpty())
            EXPECT_TRUE(views.lines.isEmpty()) << c.name;  // refused before any token
        else
            EXPECT_TRUE(views.lines.contains(qMakePair(c.logLine, LogColour::Red))) << c.name << "\n"
                                                                                   << logTexts(views).join(u'\n').toStdString();
    }
}

TEST_F(Lis100StreamTest, RandomStreamsEndInACodeNeverInACrash)
{
    // Tokens drawn mostly from the record kinds and small numbers, so that records meet broken fields.
    const QStringList kinds{"FFA", "FFB", "FFC", "FFD", "FF1", "FF2", "FF3", "FF8", "FF9", "FFE", "021", "003",
                            "015", "00A", "099", "112", "G0-", "1 2", "0FF", "031"};
    // The fixed seed repeats the same 200 streams on every run, so a failing round can be
    // reproduced from its number.
    QRandomGenerator random(20210315);
    for (int round = 0; round < 200; ++round) {
        Lis100TempFileWriter w;
        w.set("p", round % 2 ? "15" : "98");
        // Between 4 and 76 tokens, in steps of four: as a token has three characters, they fill
        // whole 12-character values, and the length check with its code 6 stays out of the
        // picture.
        const int count = 4 * int(random.bounded(1, 20));
        for (int i = 0; i < count; ++i)
            w.token(kinds.at(int(random.bounded(kinds.size()))));
        const int code = parse(w);
        EXPECT_TRUE(code == 0 || code == 5) << round << " " << code;
    }
}

// Whole files through the processing entry into a real database.
class Lis100FileTest : public LibraryReaderTest
{
protected:
    // Called by the tests and not by SetUp, because one test needs a database without the folder
    // for processed devices.
    void withFolders() { EnsureServiceFoldersExist(host); }

    // Writes the file into the program folder and processes it. Repeated calls under the same name
    // overwrite the file, so one test can feed many variants.
    ProcessResult process(const Lis100TempFileWriter &w, const QString &name = "TEMPZ.001",
                          const QString &section = "COMMONDATA")
    {
        EXPECT_TRUE(w.write(app.dir.filePath(name), section));
        return processFile(name);
    }
    qint64 count(const QString &table) { return value("SELECT COUNT(*) FROM " + table).toLongLong(); }
    // Adds up the four tables that a file of this kind fills; the sum is zero only when each of
    // them is empty.
    qint64 storedRows()
    {
        return count("Devices") + count("IntVal") + count("MonValues") + count("ActValues");
    }
};

TEST_F(Lis100FileTest, RefusedFilesStoreNothing)
{
    withFolders();
    struct Case
    {
        const char *name;
        Lis100TempFileWriter w;
        int code;
        QString section = "COMMONDATA";
    };
    // A sound file with two values. Each case below copies it and spoils one thing, so the result
    // code can be put down to that one change.
    const Lis100TempFileWriter base = Lis100TempFileWriter().readingEnd(at(2021, 3, 14, 10, 0)).values({1, 2});
    QList<Case> cases;
    // A header section in lower case gives 6, whereas a section of another name gives 1.
    cases.append({"lower-case section", base, 6, "commondata"});
    cases.append({"no header section", base, 1, "HEAD"});
    cases.append({"empty value", Lis100TempFileWriter(base).set("j", ""), 6});
    cases.append({"missing key", Lis100TempFileWriter(base).remove("r"), 6});
    cases.append({"EK-88 SNAM", Lis100TempFileWriter(base).set("a", "8934"), 2});
    cases.append({"EK-88 new", Lis100TempFileWriter(base).set("a", "9334"), 2});
    // Period 99 is refused, unlike the special periods 98 and 88, which other tests here accept.
    cases.append({"period 99", Lis100TempFileWriter(base).set("p", "99"), 3});
    // Code 99 is refused because a pulse input needs an impulse value; an analog input with the
    // same code passes in NoIntervalDataStillStoresTheChannel.
    cases.append({"pulse input, impulse 99", Lis100TempFileWriter(base).set("n", "99"), 4});
    cases.append({"unknown input kind", Lis100TempFileWriter(base).set("V", "Qq"), 6});
    cases.append({"unknown channel kind", Lis100TempFileWriter(base).set("Y", "04"), 6});
    cases.append({"value of 13 characters", Lis100TempFileWriter(base).extraValue("FFFFFFFFFFFFF"), 6});
    cases.append({"record kind that is no number", Lis100TempFileWriter(base).value(1).token("FFG"), 5});
    // The device number is made by zeroing the fifth digit from the right, which a four-digit
    // channel number lacks. The factor in the next case fails in a similar way, its ten characters
    // leaving no exponent digits.
    cases.append({"channel number of four digits", Lis100TempFileWriter(base).set("l", "1234"), 5});
    cases.append({"factor field too short", Lis100TempFileWriter(base).set("T", "1000000000"), 5});
    for (const Case &c : cases) {
        const ProcessResult r = process(c.w, "TEMPZ.001", c.section);
        EXPECT_EQ(r.code, c.code) << c.name;
        EXPECT_EQ(r.state, TProcessedFileFilter::ftfProcessedWithErrors) << c.name;
        // The database is not emptied between the cases, so each check also covers the files
        // before it.
        EXPECT_EQ(storedRows(), 0) << c.name;
    }
}

// The contradicting changes through the processing entry: the file ends with its error result and nothing of
// its stream is stored.
TEST_F(Lis100FileTest, ContradictingChangesEndTheFileWithAnError)
{
    withFolders();
    const QDateTime end = at(2021, 3, 14, 10, 0);
    // The same contradictions as in the stream test, here to show that values read before the
    // conflict do not reach the database.
    const Lis100TempFileWriter files[] = {
        Lis100TempFileWriter().readingEnd(end).value(1).impulseChange("02", "03").value(2).impulseChange("04", "02"),
        Lis100TempFileWriter().set("V", "aa").readingEnd(end).value(1).factorChange("100000000001", "200000000001").value(2).factorChange("300000000001", "100000000001"),
    };
    for (const Lis100TempFileWriter &w : files) {
        const ProcessResult r = process(w);
        EXPECT_EQ(r.code, 5);
        EXPECT_EQ(r.state, TProcessedFileFilter::ftfProcessedWithErrors);
        EXPECT_EQ(log().count("Перерасчёт таблиц"), 1);
        EXPECT_TRUE(log().contains("Ошибка в структуре ТМП файла !!")) << log().join(u'\n').toStdString();
        EXPECT_EQ(storedRows(), 0);
    }
}

// A value that is no number and a newest record cut short: every other value is stored, and the file ends
// with the result of skipped values (processed with errors).
TEST_F(Lis100FileTest, DamagedValuesLeaveEveryGoodValueStored)
{
    withFolders();
    Lis100TempFileWriter w;
    // Hourly from 06:00, so 10 ends at 07:00, the unreadable token takes 08:00 and 30 ends at
    // 09:00. The closing month record breaks off after its year.
    w.monthBoundary(at(2021, 2, 1, 6, 0), 5000, 60).values({10}).token("G12").values({30}).token("FFA").dec(21);
    ASSERT_TRUE(w.write(app.dir.filePath("TEMPZ.001")));
    // Own options instead of the processFile helper, which does not ask for renaming.
    ProcessOptions o;
    o.renameFiles = true;
    o.views = &views;
    const ProcessResult r = entry.processFile(app.dir.filePath("TEMPZ.001"), o);
    // The stream test expects 0 from the parser for this kind of damage; for the whole file the
    // skipped values turn into code 7, and the renamed file gets an "E" before its extension.
    EXPECT_EQ(r.code, 7) << log().join("\n").toStdString();
    EXPECT_EQ(r.state, TProcessedFileFilter::ftfProcessedWithErrors);
    EXPECT_EQ(QFileInfo(r.outFileName).fileName(), "TEMPZE.001");
    EXPECT_TRUE(log().contains("01.02.2021 08:00:00: Неверное значение 'G12'; запись пропущена."));
    EXPECT_TRUE(log().contains("Временный файл содержит неверные записи — они пропущены, остальные данные записаны в БД"));
    // Channel 123415678 belongs to device 123405678, its fifth digit from the right set to 0. The
    // inner query sorts the rows so that the joined text comes out in time order.
    EXPECT_EQ(value("SELECT LIST(EXTRACT(HOUR FROM DevDate) || '=' || CAST(V AS INTEGER), ' ') FROM "
                    "(SELECT DevDate, V FROM IntVal WHERE DevNum = 123405678 ORDER BY DevDate)")
                  .toString(),
              "7=10 9=30");
    EXPECT_EQ(count("MonValues"), 2);
    EXPECT_EQ(count("ActValues"), 1);
}

// The file is read a line at a time as its whole text splits and trims its lines: line ends of any kind, blanks,
// tabs and no-break spaces around lines, keys in any order, later lines of a key, other names, lines before any
// section and [IVDATA] in parts give the plain file's rows; a value not of 12 characters ends the file with 6.
TEST_F(Lis100FileTest, TheLinesOfAnyLayoutGiveThePlainFilesRows)
{
    withFolders();
    Lis100TempFileWriter w;
    w.monthBoundary(at(2021, 2, 1, 6, 0), 5000, 60);
    for (int i = 1; i <= 30; ++i)
        w.value(i);
    // Thirty hourly values from 1 February 06:00 end on the 2nd at 12:00. The day start then moves
    // the clock to the 3rd at 06:00 and two more values follow, which makes the 32 rows expected
    // below.
    w.dayStart(3, 6, 0).values({0x3A, 0x3B});
    const QStringList plain = fromWin1251(w.bytes()).split("\r\n", Qt::SkipEmptyParts);
    const qsizetype ivdata = plain.indexOf("[IVDATA]");
    ASSERT_GT(ivdata, 0);
    const QStringList head = plain.mid(0, ivdata + 1), keys = plain.mid(ivdata + 1);
    // With more than ten keys some numbers have two digits, so taking the keys in text order,
    // where x10 comes before x2, would show up as wrong rows.
    ASSERT_GT(keys.size(), 10);

    struct Case
    {
        const char *name;
        QStringList lines;
        QString lineEnd;
        int code;
    };
    QStringList padded;
    for (const QString &line : plain)
        padded << QStringLiteral(" \t\u00A0") + line + QStringLiteral("\u00A0 \t");
    QStringList reversed = keys;
    std::reverse(reversed.begin(), reversed.end());
    // None of these may affect the rows. The first repeats x1 with a valid length, so reading it
    // would change the values; those with "ZZ" have the wrong length and would end the file with 6
    // if they were taken for data.
    const QStringList otherNames{"x1=FFFFFFFFFFFF", "x01=ZZ", "x1 =ZZ", "X2=ZZ", "x+3=ZZ", "x=1", "=x1", ";x4=ZZ",
                                 "x2", "x99999999999=ZZ"};
    // The "ZZ" lines are traps before any section, under a lower-case name and in another section,
    // where x6 is just the key due next. The data then resumes under a section name padded with
    // blanks.
    const QStringList inParts = QStringList{"x1=ZZ", "[ivdata]", "x1=ZZ"} + head + keys.mid(0, 5)
                                + QStringList{"[Other]", "x6=ZZ", "[ IVDATA ]", "; a comment", ""} + keys.mid(5);
    QStringList shortValue = plain;
    // Cuts one character off the second data line, leaving 11 of 12.
    shortValue[ivdata + 2].chop(1);
    const Case cases[] = {
        {"CR LF", plain, "\r\n", 0},
        {"LF", plain, "\n", 0},
        {"lone CR", plain, "\r", 0},
        {"blanks around lines", padded, "\r\n", 0},
        {"keys in reverse order", head + reversed, "\n\r", 0},
        {"later lines and other names", plain + otherNames, "\r\n", 0},
        {"sections in parts", inParts, "\r\n", 0},
        {"a value of 11 characters", shortValue, "\r\n", 6},
    };
    // Filled by the first layout, CR LF, and then the yardstick for the others, which is why that
    // case has to stay at the top.
    QStringList expected;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QFile f(app.dir.filePath("TEMPZ.001"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(toWin1251(c.lines.join(c.lineEnd) + c.lineEnd));
        f.close();
        const ProcessResult r = processFile("TEMPZ.001");
        ASSERT_EQ(r.code, c.code) << log().join("\n").toStdString();
        if (c.code != 0)
            continue;
        const QStringList rows = gridRows(views.interval, 4);
        if (expected.isEmpty()) {
            expected = rows;
            ASSERT_EQ(rows.size(), 32);
            EXPECT_TRUE(rows.first().startsWith("01.02.2021 07:00:00|")) << rows.first().toStdString();
        }
        EXPECT_EQ(rows, expected);
    }
    // Seven of the layouts are stored, each with the same device and times, so the rows replace
    // one another instead of adding up to 224.
    EXPECT_EQ(count("IntVal"), 32);
}

// A database failure (a constraint) rolls the whole file back; it keeps its name for a later pass. A row another
// program changed meanwhile is a conflict the file is read again for: it is stored.
TEST_F(Lis100FileTest, DatabaseFailuresLeaveTheFileForALaterPass)
{
    withFolders();
    Lis100TempFileWriter w;
    w.monthBoundary(at(2021, 2, 1, 6, 0), 5000, 60).values({10, 20, 30});
    // This first run gives the later update a row to change and the final checks their values 10,
    // 20 and 30.
    ASSERT_EQ(process(w).code, 0);
    ASSERT_EQ(count("IntVal"), 3);
    struct Case
    {
        const char *name;
        QString concurrent;  // run by another connection while the file is read
        QString constraint;
    };
    // The update commits while the file's own transaction is open, and its step runs once, so the
    // repeated reading is not disturbed again. The constraint demands a negative counter, which
    // the file cannot meet, so another attempt would not help.
    const Case cases[] = {
        {"interval row changed by another connection",
         "UPDATE IntVal SET V = 99 WHERE DevNum = 123405678 AND DevDate = '2021-02-01 08:00:00'", {}},
        {"constraint on the actual values", {}, "ALTER TABLE ActValues ADD CONSTRAINT CHK_TEST_FAILURE CHECK (Common < 0)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Both tables start empty, so the zero counts at the end show that the file left nothing
        // behind in either of them.
        exec("DELETE FROM ActValues");
        exec("DELETE FROM MonValues");
        if (!c.concurrent.isEmpty())
            whileReading(c.concurrent);
        if (!c.constraint.isEmpty())
            exec(c.constraint);
        ASSERT_TRUE(w.write(app.dir.filePath("TEMPZ.001")));
        ProcessOptions o;
        o.renameFiles = true;
        o.views = &views;
        views.lines.clear();
        const ProcessResult r = entry.processFile(app.dir.filePath("TEMPZ.001"), o);
        // Dropped before the checks, so the table is back to normal whatever they find.
        if (!c.constraint.isEmpty())
            exec("ALTER TABLE ActValues DROP CONSTRAINT CHK_TEST_FAILURE");
        if (!c.concurrent.isEmpty()) {
            EXPECT_EQ(r.code, 0) << log().join("\n").toStdString();
            EXPECT_TRUE(std::any_of(views.lines.cbegin(), views.lines.cend(), [](const auto &l) {
                return l.first.startsWith(QStringLiteral("Конфликт с другой программой, пишущей в БД; повтор через "));
            })) << log().join("\n").toStdString();
            // The other connection had set the 08:00 value to 99; 20 in its place shows that the
            // second reading wrote over it.
            EXPECT_EQ(value("SELECT LIST(CAST(V AS INTEGER), ' ') FROM (SELECT V FROM IntVal ORDER BY DevDate)").toString(),
                      "10 20 30");
            continue;
        }
        EXPECT_EQ(r.code, 8) << log().join("\n").toStdString();
        EXPECT_EQ(r.outcome, FileOutcome::LaterPass);
        // Renaming was asked for, but a file left for a later pass must keep its name to be found
        // again.
        EXPECT_EQ(r.outFileName.toStdString(), app.dir.filePath("TEMPZ.001").toStdString());
        EXPECT_TRUE(QFileInfo::exists(r.outFileName));
        EXPECT_EQ(count("ActValues"), 0);
        EXPECT_EQ(count("MonValues"), 0);
        // The file changed nothing.
        EXPECT_EQ(value("SELECT LIST(CAST(V AS INTEGER), ' ') FROM (SELECT V FROM IntVal ORDER BY DevDate)").toString(),
                  "10 20 30");
    }
}

TEST_F(Lis100FileTest, FourChannelsOfOneDeviceAndASecondRun)
{
    withFolders();
    // The fifth digit from the right is the channel's index, so the four files have their own
    // channel numbers but share device 123405678.
    auto channel = [](int index, const char *unit, const char *kind) {
        Lis100TempFileWriter w;
        w.set("l", "1234" + QString::number(index) + "5678").set("^", unit).set("Y", kind);
        w.monthBoundary(at(2021, 2, 1, 6, 0), 5000, 60).values({10, 20});
        return w;
    };
    QList<Lis100TempFileWriter> files{channel(1, "m3", "00"), channel(2, "m3n", "01"), channel(3, "bar", "02"),
                                      channel(4, "K", "03")};
    // Temperatures in kelvin from an analog input with factor 0.1: 293.1 and 303.1 in the archive.
    files[3].set("V", "aa").set("T", "100000000000").set("s", "2931.5").set("t", "2921.5").set("|", "1500");
    // Appended to the 10 and 20 from the lambda, so this file has four intervals, ending from
    // 07:00 to 10:00, while the other three have two.
    files[3].values({2931, 3031});
    for (int run = 0; run < 2; ++run) {
        for (int i = 0; i < files.size(); ++i) {
            // Changes the counter at the reading in the second run, so that a replaced row can be
            // told from one left over from the first.
            if (run == 1)
                files[i].set("s", QString::number(2000 + i));
            const ProcessResult r = process(files[i], QStringLiteral("TEMPZ.00%1").arg(i + 1));
            ASSERT_EQ(r.code, 0) << run << " " << i << " " << log().join("\n").toStdString();
        }
    }
    const QVariant folder = value("SELECT CustNum FROM Cust WHERE Kind = 'processed'");
    // All conditions sit in one query, so a single device row must hold the four channel numbers,
    // their units, the folder and the period together.
    EXPECT_EQ(value("SELECT COUNT(*) FROM Devices WHERE DevNum = 123405678 AND Type = 'EK-88' AND SWVersion = '3.4' "
                    "AND VchNum = 123415678 AND NchNum = 123425678 AND PchNum = 123435678 AND TchNum = 123445678 "
                    "AND UnitV = 'm3' AND UnitN = 'm3n' AND UnitP = 'bar' AND UnitT = 'K' AND CustNum = :p1 "
                    "AND Period = 60",
                    folder)
                  .toInt(),
              1);
    EXPECT_EQ(count("Devices"), 1);
    EXPECT_EQ(value("SELECT DayBound FROM Devices").toDateTime().time(), QTime(6, 0));
    // One row per interval of the flow, each channel in its own column; the second run replaced, never added.
    EXPECT_EQ(count("IntVal"), 4);
    for (const char *column : {"V", "N", "P"})
        EXPECT_DOUBLE_EQ(value(QStringLiteral("SELECT %1 FROM IntVal WHERE DevNum = 123405678 AND FlowNum = 1 "
                                              "AND DevDate = '2021-02-01 07:00:00'").arg(column))
                             .toDouble(),
                         10)
            << column;
    EXPECT_EQ(value("SELECT VErr || '/' || CheckSum FROM IntVal WHERE DevDate = '2021-02-01 07:00:00'").toString(),
              "0/7777777");
    // The raw 10 times 0.1 gives 1.0, which is stored as it is despite the unit K. The 293.1 two
    // hours later is reduced by 273.15 to 19.95.
    EXPECT_NEAR(value("SELECT T FROM IntVal WHERE DevDate = '2021-02-01 07:00:00'").toDouble(), 1.0, 1e-9);
    EXPECT_NEAR(value("SELECT T FROM IntVal WHERE DevDate = '2021-02-01 09:00:00'").toDouble(), 293.1 - 273.15, 1e-9);
    // The month boundary of the archive and the current month's value of the header at the day start.
    EXPECT_EQ(count("MonValues"), 2);
    EXPECT_DOUBLE_EQ(value("SELECT Vcomm FROM MonValues WHERE MonDate = '2021-02-01 06:00:00'").toDouble(), 5000);
    // The boundary's 5000 times 0.1 is 500 K, stored as 226.85. The header's 1500 gives 150 for
    // the current month and, like the 1.0 above, stays unconverted.
    EXPECT_NEAR(value("SELECT Taver FROM MonValues WHERE MonDate = '2021-02-01 06:00:00'").toDouble(), 500 - 273.15, 1e-9);
    EXPECT_NEAR(value("SELECT Vadj FROM MonValues WHERE MonDate = '2021-03-01 06:00:00'").toDouble(), 1000.5, 1e-9);
    EXPECT_NEAR(value("SELECT Taver FROM MonValues WHERE MonDate = '2021-03-01 06:00:00'").toDouble(), 150, 1e-9);
    // Actual values per channel; the second run's value at the reading replaced the first.
    EXPECT_EQ(count("ActValues"), 4);
    // Channel 2 is the file with index 1, so its second run wrote 2000 + 1.
    EXPECT_DOUBLE_EQ(value("SELECT Common FROM ActValues WHERE ChanNum = 123425678 AND ActDate = '2021-03-15 12:05:30'")
                         .toDouble(),
                     2001);
    EXPECT_NEAR(value("SELECT Archive FROM ActValues WHERE ChanNum = 123445678").toDouble(), 292.15 - 273.15, 1e-9);
    // The second run set index 3 to 2003, which times 0.1 is 200.3 K before the conversion.
    EXPECT_NEAR(value("SELECT Common FROM ActValues WHERE ChanNum = 123445678").toDouble(), 200.3 - 273.15, 1e-9);
}

TEST_F(Lis100FileTest, NoIntervalDataStillStoresTheChannel)
{
    withFolders();
    // An analog input takes no impulse value, so code 99 passes.
    const ProcessResult r = process(Lis100TempFileWriter().set("p", "88").set("V", "aa").set("n", "99").set("Y", "01")
                                        .value(5));
    ASSERT_EQ(r.code, 0) << log().join("\n").toStdString();
    EXPECT_EQ(value("SELECT NchNum || ' ' || UnitN FROM Devices WHERE DevNum = 123405678").toString(), "123415678 m3");
    // Period 88 stores no interval rows although the stream holds a value; the device, the month
    // value and the actual value come from the header alone.
    EXPECT_EQ(count("IntVal"), 0);
    EXPECT_NEAR(value("SELECT VstandUndist FROM MonValues WHERE MonDate = '2021-03-01 06:00:00'").toDouble(), 1000.5, 1e-9);
    EXPECT_EQ(count("ActValues"), 1);
    // Undisturbed counters show two decimals.
    EXPECT_EQ(views.value("Невозмущённый счётчик "), "1234.50  m3");
    EXPECT_EQ(views.value("Дата и время чтения данных "), "15.03.21  12:05:30");
    EXPECT_EQ(views.value("Начало дня              "), "06:00");
}

TEST_F(Lis100FileTest, HeaderRowsByChannelKind)
{
    withFolders();
    // Impulse value 10 (factor 0.1), header factor 1: counters use the header factor, the rest the interval one.
    Lis100TempFileWriter w;
    // The month record has the same time as the reading's end, so the value 30 is the first
    // interval after both.
    w.set("n", "03").set("s", "2831.5").set("^", "C").readingEnd(at(2021, 3, 14, 10, 0)).monthBoundary(at(2021, 3, 14, 10, 0), 700, 60).value(30);
    ASSERT_EQ(process(Lis100TempFileWriter(w).set("Y", "01").set("l", "123425678")).code, 0);
    EXPECT_EQ(views.value("Общий счётчик на момент чтения данных"), "2831.50  C");
    EXPECT_EQ(views.month.cell(1, 1), "700.000000 ");  // the counter factor of kind 01 is 1
    // 30 * 0.1 = 3, while the month counter of the same file keeps its 700 because it does not use
    // the interval factor.
    EXPECT_EQ(views.interval.cell(1, 1), "3.000000");

    ASSERT_EQ(process(Lis100TempFileWriter(w).set("Y", "03").set("l", "123445678")).code, 0);
    // The same header field that read 2831.50 as a counter is now a temperature and takes the
    // interval factor: 2831.5 * 0.1 = 283.15.
    EXPECT_EQ(views.value("Температура на момент чтения данных"), "283.15  C");
    EXPECT_EQ(views.value("Средняя температура - текущий месяц"), "123.45  C");
    EXPECT_EQ(views.interval.cell(1, 0), "Среднее за интервал  [C]");
    EXPECT_EQ(views.actual.cell(1, 0), "Актуальное значение температуры [C]");
}

TEST_F(Lis100FileTest, ChannelNumberHeldByAnotherDeviceLeavesTheColumnsAlone)
{
    withFolders();
    // Device 555 already claims the channel number the file is about to bring for device
    // 123405678.
    exec("INSERT INTO Devices (DevNum, FlowNum, Type, VchNum) VALUES (555, 1, 'EK-88', 123415678)");
    ASSERT_EQ(process(Lis100TempFileWriter()).code, 0);
    // The file still succeeds, but neither the channel number nor its unit is entered for the
    // second device.
    EXPECT_FALSE(value("SELECT VchNum FROM Devices WHERE DevNum = 123405678").isValid());
    EXPECT_FALSE(value("SELECT UnitV FROM Devices WHERE DevNum = 123405678").isValid());
}

TEST_F(Lis100FileTest, TenDigitDeviceNumbersKeepTheirLastNineDigits)
{
    withFolders();
    // Zeroing the fifth digit from the right gives 3123405678, which is above 2147483647 and so
    // shrinks to 123405678. The channel number is shortened the same way, to 123415678.
    const Lis100TempFileWriter w = Lis100TempFileWriter().set("l", "3123415678").readingEnd(at(2021, 3, 14, 10, 0)).value(4);
    for (int run = 0; run < 2; ++run)
        ASSERT_EQ(process(w).code, 0);
    // Two runs must find the row again under the shortened number; a lookup by the long one would
    // miss it.
    EXPECT_EQ(value("SELECT COUNT(*) FROM Devices WHERE DevNum = 123405678 AND VchNum = 123415678").toInt(), 1);
    EXPECT_EQ(value("SELECT COUNT(*) FROM IntVal WHERE DevNum = 123405678").toInt(), 1);
    EXPECT_EQ(value("SELECT COUNT(*) FROM ActValues WHERE ChanNum = 123415678").toInt(), 1);
    QStringList replaced;
    for (const QString &line : QDir(app.dir.filePath("PrcLog")).entryList({"PRC_*"}))
        for (const QString &text : QString::fromUtf8(quorvel::testsupport::readBytes(app.dir.filePath("PrcLog/" + line))).split("\r\n"))
            if (text.contains("Cлишком длинный номер прибора: 3123405678 заменен на 123405678"))
                replaced << text;
    // One line across both runs, so the replacement is not reported again for the same number.
    EXPECT_EQ(replaced.size(), 1);
}

TEST_F(Lis100FileTest, WithoutTheProcessedFolderNothingIsStored)
{
    // The folders are left out on purpose: new devices go into the folder for processed ones, and
    // without it even a sound file ends with 5.
    const ProcessResult r = process(Lis100TempFileWriter().readingEnd(at(2021, 3, 14, 10, 0)).value(4));
    EXPECT_EQ(r.code, 5);
    EXPECT_TRUE(log().contains("Не найдена сервисная папка \"Обработанные\""));
    EXPECT_EQ(storedRows(), 0);
}

TEST_F(Lis100FileTest, NewDeviceWithoutADayStartGetsTenOClock)
{
    withFolders();
    // The device of the file before has its day start at 06:00; the next device's file gives none.
    ASSERT_EQ(process(Lis100TempFileWriter()).code, 0);
    // Same entry object, other device: 987615432 belongs to 987605432. The 06:00 of the file
    // before must not carry over, so both day start columns get the default of 10:00.
    ASSERT_EQ(process(Lis100TempFileWriter().remove("\\").set("l", "987615432")).code, 0);
    EXPECT_EQ(value("SELECT DayBound FROM Devices WHERE DevNum = 987605432").toDateTime().time(), QTime(10, 0));
    EXPECT_EQ(value("SELECT DayBoundPr FROM Devices WHERE DevNum = 987605432").toDateTime().time(), QTime(10, 0));
    EXPECT_EQ(value("SELECT DayBound FROM Devices WHERE DevNum = 123405678").toDateTime().time(), QTime(6, 0));
}
