/*
 * Checks how alarm start and stop codes are paired, and the table of alarm durations computed from
 * archived device data. A fixture test first writes its hourly values and archive records for day
 * 1 into the test database. It then calls compute(), which commits them, runs TAlarmTimerComputer
 * over the period and reads the shared dataset back as rows of four texts. Shares are percentages
 * of the period length, so 3 h of 12 h reads 25.0000 %.
 */
#include <gtest/gtest.h>

#include "support/Lis200TestData.h"
#include "common/AlarmTimers.h"
#include "common/ClientDataset.h"

using namespace quorvel::common;

TEST(AlarmCodes, PairingByArithmetic)
{
    // 0xERR marks a direction that does not exist: a stop code has no stop of its own. Start and
    // stop differ by 0x2000 (0x2004 and 0x0004, 0x7F02 and 0x5F02), but by 0x0100 in the 8A/8B
    // pairs (0x8B03 and 0x8A03).
    const struct {
        QString code, stop, start;
    } cases[] = {
        {QStringLiteral("0x8B03"), QStringLiteral("0x8A03"), QStringLiteral("0xERR")},
        {QStringLiteral("0x2004"), QStringLiteral("0x0004"), QStringLiteral("0xERR")},
        {QStringLiteral("0x0004"), QStringLiteral("0xERR"), QStringLiteral("0x2004")},
        {QStringLiteral("0x8A17"), QStringLiteral("0xERR"), QStringLiteral("0x8B17")},
        {QStringLiteral("0x5F02"), QStringLiteral("0xERR"), QStringLiteral("0x7F02")},
        {QStringLiteral("0x7F02"), QStringLiteral("0x5F02"), QStringLiteral("0xERR")},
        {QStringLiteral("0x200F"), QStringLiteral("0x000F"), QStringLiteral("0xERR")},  // listed as "200f"
        {QStringLiteral("0x0D1A"), QStringLiteral("0xERR"), QStringLiteral("0x2D1A")},
        {QStringLiteral("0x8001"), QStringLiteral("0x8001"), QStringLiteral("0x8001")},  // single code
        {QStringLiteral("0x1234"), QStringLiteral("0xERR"), QStringLiteral("0xERR")},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(StopCode(c.code), c.stop) << c.code.toStdString();
        EXPECT_EQ(StartCode(c.code), c.start) << c.code.toStdString();
    }
    // The start code is 0x2000 + (bit - 1) * 0x100 + status number, with bits counted from 1:
    // status 4 and bit 6 give 0x2000 + 0x500 + 4 = 0x2504.
    EXPECT_EQ(GetAlarmStartCodeByStatusNumAndBitNum(4, 1), QStringLiteral("0x2004"));
    EXPECT_EQ(GetAlarmStartCodeByStatusNumAndBitNum(4, 6), QStringLiteral("0x2504"));
    EXPECT_EQ(GetAlarmStartCodeByStatusNumAndBitNum(7, 8), QStringLiteral("0x2707"));
    // The count also catches a stray separator, which would add an empty item.
    EXPECT_EQ(EK280ErrorStopCodes().split(QStringLiteral(", ")).size(), 220);
    EXPECT_TRUE(EK280ErrorStopCodes().startsWith(QStringLiteral("8A03, 8A17, 0001, 0002")));
    EXPECT_TRUE(EK280ErrorStopCodes().endsWith(QStringLiteral("1D02, 1E02")));
    EXPECT_TRUE(IsSingleEvent(QStringLiteral("0x8004")) && IsStartEvent(QStringLiteral("0x8004")));
}

namespace {

// A report period 08:00..20:00 of the 1st; hourly values and records of both flows around it.
class AlarmTimers : public quorvel::testsupport::Lis200Db
{
protected:
    void SetUp() override
    {
        Lis200Db::SetUp();
        // MATCHING (SOB) updates a row that is already there, so seeding cannot collide with
        // descriptions the table already holds.
        for (const auto &[code, text] : {std::pair{"0x2004", "Тревога Qраб"}, std::pair{"0x2005", "Тревога T"},
                                         std::pair{"0x2006", "Тревога P"}, std::pair{"0x2007", "Тревога U"}})
            exec(QStringLiteral("UPDATE OR INSERT INTO TABLEERROR (SOB, DESCRIPTION) VALUES (:p1, :p2) MATCHING (SOB)"),
                 {QString::fromLatin1(code), QString::fromUtf8(text)});
        // The order of the fields matters: compute() reads them back by index 0 to 3.
        ds.AddField(QStringLiteral("Code"), TFieldType::String);
        ds.AddField(QStringLiteral("Text"), TFieldType::String);
        ds.AddField(QStringLiteral("Hours"), TFieldType::String);
        ds.AddField(QStringLiteral("Share"), TFieldType::String);
    }
    // IntVal hours 01:00..23:00 of the 1st; hourly records 07:00..21:00 with the counter growing by 1.
    void archive(int flow = 1, double vol = 100)
    {
        for (int h = 1; h <= 23; ++h)
            intVal(at(1, h), flow);
        hourly(at(1, 7), 15, vol, 1, flow);
    }
    Int260Row event(const QDateTime &when, const char *code, int flow = 1)
    {
        Int260Row r;
        r.at = when;
        r.stae = QString::fromLatin1(code);
        // Keeps an event in line with the counter of archive(): 10:00 gives 100 + 3 = 103, as in
        // the hourly record, so the event itself adds no jump or standstill.
        r.volR = 100 + (when.time().hour() - 7);  // the counter of the hour
        r.flow = flow;
        return r;
    }
    QList<QStringList> compute(int flow = 1, const QDateTime &start = at(1, 8), const QDateTime &stop = at(1, 20))
    {
        // Committing first keeps the result independent of whether the computer shares the
        // transaction in which the test wrote its rows.
        commit();
        TAlarmTimerComputer c(fdb, kDev, flow, start, stop, &ds);
        c.Compute();
        QList<QStringList> rows;
        for (int r = 0; r < ds.RecordCount(); ++r)
            rows.append({ds.Value(r, 0).toString(), ds.Value(r, 1).toString(), ds.Value(r, 2).toString(),
                         ds.Value(r, 3).toString()});
        return rows;
    }
    static QStringList row(const QString &code, const QString &text, const QString &hours, const QString &share)
    {
        return {code, text, hours, share};
    }
    const QString prog = QStringLiteral("(Прогр.)");
    const QString length = QStringLiteral("Длина отчётного периода");
    const QString normal = QStringLiteral("Работа в штатном режиме");
    ClientDataset ds;
};

TEST_F(AlarmTimers, DataEndingBeforeThePeriodGiveNoRows)
{
    for (int h = 1; h <= 5; ++h)
        intVal(at(1, h));
    // The leftover row makes the empty result prove that Compute clears old contents even when it
    // has nothing to report.
    ds.Open();
    ds.AppendRecord({QStringLiteral("old")});
    EXPECT_TRUE(compute().isEmpty());
}

TEST_F(AlarmTimers, WorkFlowAlarmRangeAndNormalWork)
{
    archive();
    int260(event(at(1, 10), "0x2004"));
    int260(event(at(1, 13), "0x0004"));
    // The counter grows during the alarm, so its 3 h appear a second time as nonzero flow, yet
    // normal work loses them just once: 12 - 3 = 9 h.
    const auto rows = compute();
    ASSERT_EQ(rows.size(), 4);
    EXPECT_EQ(rows[0], row(prog, length, QStringLiteral("12.0000 ч"), QStringLiteral("100.0000 %")));
    EXPECT_EQ(rows[1], row(QStringLiteral("0x2004"), QStringLiteral("Тревога Qраб"), QStringLiteral("3.0000 ч"),
                           QStringLiteral("25.0000 %")));
    EXPECT_EQ(rows[2], row(prog, QStringLiteral("Ненулевой рабочий расход при нарушении границ тревоги"),
                           QStringLiteral("3.0000 ч"), QStringLiteral("25.0000 %")));
    EXPECT_EQ(rows[3], row(prog, normal, QStringLiteral("9.0000 ч"), QStringLiteral("75.0000 %")));
}

TEST_F(AlarmTimers, DeviceAlarmPairs)
{
    archive();
    int260(event(at(1, 13), "0x0005"));  // its start lies before the period: counted from 08:00
    int260(event(at(1, 10), "0x2006"));  // two stops in a row count once
    int260(event(at(1, 12), "0x0006"));
    int260(event(at(1, 14), "0x0006"));
    // The archive number outranks the time here: the stop has the later time but the lower number,
    // 10 against 5000, so it cannot close this start.
    Int260Row start = event(at(1, 10), "0x2007");
    start.glNum = 5000;
    int260(start);
    Int260Row early = event(at(1, 12), "0x0007");  // before the start in archive order: ignored
    early.glNum = 10;
    int260(early);
    const auto rows = compute();
    ASSERT_EQ(rows.size(), 5);
    EXPECT_EQ(rows[1], row(QStringLiteral("0x2005"), QStringLiteral("Тревога T"), QStringLiteral("5.0000 ч"),
                           QStringLiteral("41.6667 %")));
    EXPECT_EQ(rows[2], row(QStringLiteral("0x2006"), QStringLiteral("Тревога P"), QStringLiteral("2.0000 ч"),
                           QStringLiteral("16.6667 %")));
    // Still standing from its last event at 12:00 to the end of the period.
    EXPECT_EQ(rows[3], row(QStringLiteral("0x2007"), QStringLiteral("Тревога U"), QStringLiteral("8.0000 ч"),
                           QStringLiteral("66.6667 %")));
    // The three timers overlap and add up to 15 h; the expected 4 h is the 12 h period less the
    // longest of them, 8 h.
    EXPECT_EQ(rows[4], row(prog, normal, QStringLiteral("4.0000 ч"), QStringLiteral("33.3333 %")));
}

TEST_F(AlarmTimers, StatusBitStandingAtTheStart)
{
    for (int h = 1; h <= 23; ++h)
        intVal(at(1, h));
    // No start event is written: the alarm shows just as a status bit in each record from 08:00 to
    // 20:00. Status 7 with bit 2 gives 0x2000 + 0x100 + 7 = 0x2107.
    for (int h = 8; h <= 20; ++h) {
        Int260Row r;
        r.at = at(1, h);
        r.volR = 100 + h;
        r.stP = 2;  // bit 2 of StP: start code 0x2107
        int260(r);
    }
    const auto rows = compute();
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[1], row(QStringLiteral("0x2107"), QString(), QStringLiteral("12.0000 ч"), QStringLiteral("100.0000 %")));
    EXPECT_EQ(rows[2], row(prog, normal, QStringLiteral("0.0000 ч"), QStringLiteral("0.0000 %")));
}

TEST_F(AlarmTimers, TimersKeepToTheComputersFlow)
{
    // Flow 1: IntVal lacks 14:00 and 15:00, the counter stands still 16:00..18:00, working-flow alarm
    // 10:00..11:00. Flow 2: every hour, another counter, alarm 10:00..15:00.
    for (int h = 1; h <= 23; ++h) {
        if (h != 14 && h != 15)
            intVal(at(1, h), 1);
        intVal(at(1, h), 2);
    }
    for (int h = 7; h <= 21; ++h) {
        Int260Row r;
        r.at = at(1, h);
        // The counter reaches 116 at 16:00, stays there at 17:00 and 18:00 and is 117 at 19:00,
        // which makes two hours without flow.
        r.volR = 100 + std::min(h, 16) + std::max(0, h - 18);
        int260(r);
    }
    // Mixing the flows would hide the findings of flow 1: this counter grows by 7 an hour, and
    // flow 2 has IntVal rows for 14:00 and 15:00.
    hourly(at(1, 7), 15, 5000, 7, 2);
    int260(event(at(1, 10), "0x2004"));
    Int260Row leave = event(at(1, 11), "0x0004");
    leave.volR = 104;
    int260(leave);
    int260(event(at(1, 10), "0x2004", 2));
    int260(event(at(1, 15), "0x0004", 2));
    const auto rows = compute(1);
    ASSERT_EQ(rows.size(), 6);
    EXPECT_EQ(rows[1], row(prog, QStringLiteral("Пропуски в считанных данных"), QStringLiteral("2.0000 ч"),
                           QStringLiteral("16.6667 %")));
    EXPECT_EQ(rows[2], row(prog, QStringLiteral("Рабочий расход равен нулю"), QStringLiteral("2.0000 ч"),
                           QStringLiteral("16.6667 %")));
    // The alarm of flow 2 lasts 5 h, so 1 h shows that its events were left out.
    EXPECT_EQ(rows[3][2], QStringLiteral("1.0000 ч"));
}

TEST_F(AlarmTimers, PeriodWithoutLengthShowsNoShare)
{
    archive();
    // Start equals stop, so a share would mean dividing by zero; 0 % is expected instead.
    const auto rows = compute(1, at(1, 10), at(1, 10));
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0], row(prog, length, QStringLiteral("0.0000 ч"), QStringLiteral("0.0000 %")));
    EXPECT_EQ(rows[1], row(prog, normal, QStringLiteral("0.0000 ч"), QStringLiteral("0.0000 %")));
}

}  // namespace
