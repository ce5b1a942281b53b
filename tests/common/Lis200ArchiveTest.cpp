#include <gtest/gtest.h>

#include <functional>

#include "support/Lis200TestData.h"
#include "common/Lis200Archive.h"

using namespace quorvel::common;

namespace {

class Lis200Archive : public quorvel::testsupport::Lis200Db
{
protected:
    // Full days of hourly records (stamps a few seconds after the hour) except the hours listed per day.
    void days(int firstDay, int count, const QList<int> &emptyDays = {}, int flow = 1)
    {
        for (int d = firstDay; d < firstDay + count; ++d)
            if (!emptyDays.contains(d))
                for (int h = 0; h < 24; ++h) {
                    Int260Row r;
                    r.at = at(d, h, 0, h % 3 * 20);
                    r.flow = flow;
                    int260(r);
                }
    }
    QStringList holes(int firstDay, int lastDay, int flow = 1, bool *result = nullptr)
    {
        QStringList out;
        const bool r = CheckPeriodFullness(out, &fdb, QStringLiteral("EK280"), kDev, flow, at(firstDay, 12), at(lastDay, 3));
        if (result)
            *result = r;
        return out;
    }
};

TEST_F(Lis200Archive, GapsAreMergedIntoRunsOfDays)
{
    days(1, 1);            // 1st: full
    days(11, 4, {12, 13}); // 11th..14th: the 2nd and 3rd missing
    days(21, 1);           // 21st: 23 hours
    exec(QStringLiteral("DELETE FROM INT260 WHERE DEVDATE BETWEEN :p1 AND :p2"), {at(21, 5), at(21, 5, 59)});
    // Flow 2 lacks the 1st: flow 1 does not count for it.
    days(1, 1, {1}, 2);
    commit();

    bool gap = true;
    EXPECT_TRUE(holes(1, 1, 1, &gap).isEmpty());
    EXPECT_FALSE(gap);
    EXPECT_EQ(holes(21, 21, 1, &gap), QStringList{QStringLiteral("[21.03.24-21.03.24]")});
    EXPECT_TRUE(gap);
    EXPECT_EQ(holes(11, 14), QStringList{QStringLiteral("[12.03.24-13.03.24]")});
    EXPECT_EQ(holes(1, 10), QStringList{QStringLiteral("[02.03.24-10.03.24]")});
    EXPECT_EQ(holes(1, 1, 2), QStringList{QStringLiteral("[01.03.24-01.03.24]")});
    EXPECT_EQ(holes(1, 21), (QStringList{QStringLiteral("[02.03.24-10.03.24]"), QStringLiteral("[12.03.24-13.03.24]"),
                                         QStringLiteral("[15.03.24-21.03.24]")}));
    // Ten days without a record: one line; the caller's lines stay.
    QStringList list{QStringLiteral("kept")};
    EXPECT_TRUE(CheckPeriodFullness(list, &fdb, QStringLiteral("EK280"), kDev, 1, at(2, 0), at(11, 0).addMSecs(-1)));
    EXPECT_EQ(list, (QStringList{QStringLiteral("kept"), QStringLiteral("[02.03.24-10.03.24]")}));
}

TEST_F(Lis200Archive, DuplicatedHourDoesNotHideAMissingOne)
{
    days(1, 2);
    // The 1st loses 07:00 and gets 08:00 twice (another archive number): still 24 records that day.
    exec(QStringLiteral("DELETE FROM INT260 WHERE DEVDATE BETWEEN :p1 AND :p2"), {at(1, 7), at(1, 7, 59)});
    Int260Row dup;
    dup.at = at(1, 8, 0, 30);
    int260(dup);
    commit();
    EXPECT_EQ(CountHourlyRecords(fdb, kDev, 1, at(1, 0), at(1, 23, 59, 59)), 23);
    EXPECT_EQ(holes(1, 1), QStringList{QStringLiteral("[01.03.24-01.03.24]")});
    EXPECT_EQ(holes(1, 2), QStringList{QStringLiteral("[01.03.24-01.03.24]")});
}

// Only the device's own regular records count: another device's hours and irregular records on the same days
// fill no gap.
TEST_F(Lis200Archive, OtherDevicesAndIrregularRecordsFillNoGap)
{
    days(1, 3, {2});
    for (int h = 0; h < 24; ++h) {
        Int260Row other;
        other.at = at(2, h);
        other.dev = kDev + 1;
        int260(other);
        Int260Row irregular;
        irregular.at = at(2, h, 30);
        irregular.stae = QStringLiteral("0x8105");
        int260(irregular);
    }
    commit();
    EXPECT_EQ(CountHourlyRecords(fdb, kDev, 1, at(2, 0), at(2, 23, 59, 59)), 0);
    EXPECT_EQ(CountHourlyRecords(fdb, kDev + 1, 1, at(1, 0), at(3, 23, 59, 59)), 24);
    EXPECT_EQ(holes(1, 3), QStringList{QStringLiteral("[02.03.24-02.03.24]")});
    EXPECT_EQ(FirstHourlyGapDay(&fdb, QStringLiteral("EK280"), 1, kDev + 1, 0, at(3, 12)), QDate(2024, 3, 1));
}

TEST_F(Lis200Archive, StopAtFirstGapGivesTheEarliestDay)
{
    days(1, 10, {3, 8});
    commit();
    QStringList dayList;
    const bool noStop = false;
    EXPECT_EQ(CheckPeriodFullnessWorker(&fdb, QStringLiteral("EK260"), 1, kDev, at(1, 0), at(10, 0), dayList, noStop, true),
              QDate(2024, 3, 3));
    EXPECT_TRUE(dayList.isEmpty());
    // No gap: tomorrow (either side of a midnight passing during the call).
    auto isTomorrow = [](const std::function<QDate()> &call) {
        const QDate before = QDate::currentDate().addDays(1);
        const QDate result = call();
        return result >= before && result <= QDate::currentDate().addDays(1);
    };
    EXPECT_TRUE(isTomorrow([&] {
        return CheckPeriodFullnessWorker(&fdb, QStringLiteral("EK260"), 1, kDev, at(4, 0), at(7, 0), dayList, noStop, true);
    }));
    EXPECT_TRUE(isTomorrow([&] {
        return CheckPeriodFullnessWorker(&fdb, QStringLiteral("EK260"), 1, kDev, at(1, 0), at(10, 0), dayList, noStop, false);
    }));
    EXPECT_EQ(dayList, (QStringList{QStringLiteral("2024.03.03"), QStringLiteral("2024.03.08")}));
}

TEST_F(Lis200Archive, FailuresCarryTheirDiagnostics)
{
    QStringList list;
    try {
        CheckPeriodFullness(list, &fdb, QStringLiteral("QSonic"), kDev, 1, at(1, 0), at(2, 0));
        FAIL() << "no error";
    } catch (const FullnessError &e) {
        const QString m = e.message();
        EXPECT_TRUE(m.startsWith(QStringLiteral("Error CheckPeriodFullness(...; ; [dtStart, dtStop] = [01.03.24-02.03.24]"
                                                "CPF_Err:IsLIS200(aDevType) error;ProgDump:TRY_STEP=2|aDB=OK|aDevNum=12345678|"
                                                "aStart=01.03.24|aStop=02.03.24|aIsRepBrok=Нет|aStopOnFirstHole=Нет|"
                                                "dt1=01.03.24|dt2=02.03.24.; ")))
            << m.toStdString();
        EXPECT_TRUE(m.contains(QStringLiteral(":WinErr:")));
    }
    EXPECT_TRUE(list.isEmpty());

    // A stop request ends the search as an error; a missing database is named.
    const bool stop = true;
    try {
        CheckPeriodFullnessWorker(nullptr, QStringLiteral("EK280"), 1, kDev, at(1, 0), at(4, 0), list, stop, true);
        FAIL() << "no error";
    } catch (const FullnessError &e) {
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("CPF_Err:Operation aborted;ProgDump:TRY_STEP=1|aDB=nil|")))
            << e.message().toStdString();
        EXPECT_TRUE(e.message().contains(QStringLiteral("aIsRepBrok=Да|aStopOnFirstHole=Да|dt1=01.03.24|dt2=04.03.24.")));
    }
}

TEST_F(Lis200Archive, IntervalValuesFromTheFirstAndLastHourlyRecords)
{
    auto rec = [&](const QDateTime &when, double vol, int flow = 1) {
        Int260Row r;
        r.at = when;
        r.flow = flow;
        r.volR = vol;
        r.volS = vol * 2;
        r.volRU = vol / 10;
        r.volSU = vol / 5;
        r.pressFall = vol / 100;
        r.stVr = 5;
        r.p1 = vol;
        int260(r);
    };
    rec(at(1, 10), 100);
    rec(at(1, 11), 110);
    rec(at(1, 12), 130);
    rec(at(1, 13, 0, 20), 160);
    rec(at(1, 14), 999);     // after finish + 57 s
    rec(at(1, 12), 5000, 2); // another flow
    Int260Row event;
    event.at = at(1, 12, 30);
    event.stae = QStringLiteral("0x2004");
    event.volR = 777;
    int260(event);
    commit();

    // A window off the full hours keeps its minutes: its records are those from 11:00 to 13:00:20. It has no
    // reading at its start (10:25), so its increases are unknown.
    TLis200IntervalValues v = PullLis200IntervalValues(fdb, kDev, 1, at(1, 10, 25), at(1, 13, 40));
    EXPECT_DOUBLE_EQ(v.aVolR.toDouble(), 160);
    EXPECT_DOUBLE_EQ(v.aVolS.toDouble(), 320);
    EXPECT_TRUE(v.D_VRT.isNull());
    EXPECT_TRUE(v.D_VSU.isNull());
    EXPECT_DOUBLE_EQ(v.adP_filter.toDouble(), 1.6);
    // From a start with its reading (11:00): the increases from it.
    v = PullLis200IntervalValues(fdb, kDev, 1, at(1, 11), at(1, 13, 40));
    EXPECT_DOUBLE_EQ(v.D_VRT.toDouble(), 50);
    EXPECT_DOUBLE_EQ(v.D_VST.toDouble(), 100);
    EXPECT_DOUBLE_EQ(v.D_VRU.toDouble(), 5);
    EXPECT_DOUBLE_EQ(v.D_VSU.toDouble(), 10);
    EXPECT_EQ(v.StVr, QStringLiteral("1;3"));
    EXPECT_EQ(v.StSys, QString());
    EXPECT_TRUE(v.AvgP[0].isNull());

    v = PullLis200IntervalValuesAP(fdb, kDev, 1, at(1, 10), at(1, 13), vctUndisturbed);
    EXPECT_DOUBLE_EQ(v.aVolR.toDouble(), 16);
    EXPECT_DOUBLE_EQ(v.aVolS.toDouble(), 32);
    EXPECT_DOUBLE_EQ(v.AvgP[0].toDouble(), (110.0 + 130 + 160) / 3);  // from start + 57 s
    EXPECT_TRUE(v.AvgT[0].isNull());

    // A lone record: before the finish it gives Nulls; within 57 s after the finish its totals and no difference.
    rec(at(2, 10, 0, 40), 300);
    commit();
    v = PullLis200IntervalValues(fdb, kDev, 1, at(2, 9), at(2, 11));
    EXPECT_TRUE(v.aVolR.isNull());
    EXPECT_TRUE(v.D_VRT.isNull());
    EXPECT_TRUE(v.adP_filter.isNull());
    EXPECT_TRUE(v.StVr.isEmpty());
    v = PullLis200IntervalValues(fdb, kDev, 1, at(2, 9), at(2, 10));
    EXPECT_DOUBLE_EQ(v.aVolR.toDouble(), 300);
    EXPECT_DOUBLE_EQ(v.D_VRT.toDouble(), 0);
    EXPECT_DOUBLE_EQ(v.D_VSU.toDouble(), 0);
}

TEST_F(Lis200Archive, IntValFirstAndLastMoments)
{
    QDateTime first, last;
    D_GetDeviceIntValMinMaxDates(fdb, kDev, first, last);
    EXPECT_EQ(first, QDateTime(QDate(100, 1, 1), QTime(0, 0)));
    EXPECT_EQ(last, first);
    intVal(at(1, 11), 2);
    intVal(at(1, 10));
    intVal(at(3, 10));
    commit();
    D_GetDeviceIntValMinMaxDates(fdb, kDev, first, last);
    EXPECT_EQ(first, at(1, 10));
    EXPECT_EQ(last, at(3, 10));
}

}  // namespace
