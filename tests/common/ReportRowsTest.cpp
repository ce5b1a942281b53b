/*
 * Checks the figures of report rows against a test database filled with small numbers that can be
 * added up by hand. A test inserts interval, daily or hourly records, commits them, fills a row
 * with device, flow and period, and lets a pull function write the results into that same row.
 * Other tests cover the sums of virtual nodes, the average flow and correction factor, and the
 * lookup of dataset aggregates, which needs no database.
 */
#include <gtest/gtest.h>

#include "support/Lis200TestData.h"
#include "common/ClientDataset.h"
#include "common/ReportRows.h"

using namespace quorvel::common;

namespace {

class ReportRows : public quorvel::testsupport::Lis200Db
{
protected:
    // The figures follow from vol, so results can be traced back to their record: vol 100 gives
    // VOLRTOT 100, VOLSTTOT 200, VOLRUN 10, VOLSTUN 20, PRES 1, TEMP 2, PRES1 101 and TEMP4 104.
    void daily(const QDateTime &when, double vol, int flow = 1, int stVr = 0)
    {
        exec(QStringLiteral("INSERT INTO DAILYVALUES (DEVNUM, FLOWNUM, DEVDATE, STAE, VOLRTOT, VOLSTTOT, VOLRUN, VOLSTUN, "
                            "PRES, TEMP, KCORRECT, STVR, GLNUM, ARCNUM, PRES1, TEMP4) VALUES (:p1, :p2, :p3, '0x8103', :p4, "
                            ":p5, :p6, :p7, :p8, :p9, :p10, :p11, 1, 1, :p12, :p13)"),
             {kDev, flow, when, vol, vol * 2, vol / 10, vol / 5, vol / 100, vol / 50, 1.5, stVr, vol + 1, vol + 4});
    }
    // Sets only what a pull function needs as input. The tests build a new row for a new period,
    // so no result of an earlier pull can pass for a fresh one.
    TDeviceIntervalParamsStruct row(const QDateTime &start, const QDateTime &stop, int flow = 1)
    {
        TDeviceIntervalParamsStruct r;
        r.DevNum = kDev;
        r.FlowNum = qint16(flow);
        r.dtStart = start;
        r.dtStop = stop;
        r.IBDB = &fdb;
        return r;
    }
};

TEST_F(ReportRows, IntervalRowTakesHourlyStampsUpTo57SecondsLate)
{
    // The volumes are powers of two, so the sum shows which records were counted: 1 + 2 + 4 = 7
    // for 10:00 to 12:00, with the record at the start included.
    intVal(at(1, 10), 1, 1);
    intVal(at(1, 11), 1, 2, 1);
    intVal(at(1, 12, 0, 40), 1, 4);  // 40 s after the stop: counted
    intVal(at(1, 14), 1, 1);
    intVal(at(1, 16, 1), 1, 8);      // 60 s after the stop: not counted
    intVal(at(1, 11), 2, 100);       // another flow
    commit();
    auto proc = CreateIntViewRowStoredProc(fdb);
    TDeviceIntervalParamsStruct r = row(at(1, 10), at(1, 12));
    // The row holds a plain pointer, so proc must outlive the pull.
    r.IntViewRowStoredProc = proc.get();
    r.PullIntervalRowFunction = PullDeviceIntervalRow_WithStoredProcedure;
    ASSERT_TRUE(r.PullIntervalRowFunction(r));
    EXPECT_DOUBLE_EQ(r.Vrab.toDouble(), 7);
    EXPECT_DOUBLE_EQ(r.Vst.toDouble(), 14);
    EXPECT_EQ(r.WErr.toInt(), 1);
    EXPECT_EQ(r.NErr.toInt(), 0);

    r = row(at(1, 14), at(1, 16));  // a query of its own
    ASSERT_TRUE(PullDeviceIntervalRow_WithStoredProcedure(r));
    EXPECT_DOUBLE_EQ(r.Vrab.toDouble(), 1);

    r.IBDB = nullptr;
    // Without a database the function answers false instead of throwing.
    EXPECT_FALSE(PullDeviceIntervalRow_WithStoredProcedure(r));
}

TEST_F(ReportRows, DailyRowsFromTwoDailyRecords)
{
    daily(at(1, 10), 100);
    daily(at(2, 10, 0, 5), 150);
    daily(at(2, 10), 9000, 2);
    daily(at(3, 10), 9500, 2);
    intVal(at(2, 12), 1, 1, 1);  // an error on the 2nd
    commit();

    TDeviceIntervalParamsStruct r = row(at(1, 10), at(2, 10));
    ASSERT_TRUE(PullDailyByDailyRow_WithQuery_Updated(r));
    EXPECT_EQ(r.varStartDaily.toDateTime(), at(1, 10));
    // The closing record came 5 seconds after the stop and is still taken.
    EXPECT_EQ(r.varStopDaily.toDateTime(), at(2, 10, 0, 5));
    // Volumes are differences of the two counters, 150 - 100 = 50 and 300 - 200 = 100. The counter
    // reading, daily volume, pressure and factor come from the closing record, for instance 150 /
    // 5 = 30 for VsUDaily.
    EXPECT_DOUBLE_EQ(r.Vrab.toDouble(), 50);
    EXPECT_DOUBLE_EQ(r.Vst.toDouble(), 100);
    EXPECT_DOUBLE_EQ(r.VrabCnt.toDouble(), 150);
    EXPECT_DOUBLE_EQ(r.VsUDaily.toDouble(), 30);
    EXPECT_DOUBLE_EQ(r.Psr.toDouble(), 1.5);
    EXPECT_DOUBLE_EQ(r.KCor.toDouble(), 1.5);
    // The error at 12:00 on the 2nd lies after the stop, but within the window from the 1st 10:00
    // to the 3rd 10:00.
    EXPECT_EQ(r.WErr.toInt(), 1);  // window [stop - 1 day, stop + 1 day]
    // This variant leaves P1 empty; the one with AP in its name fills it, with 150 + 1 = 151 in
    // the next check.
    EXPECT_TRUE(r.P1.isNull());

    r = row(at(1, 10), at(2, 10));
    ASSERT_TRUE(PullDailyByDailyRow_WithQueryAP(r));
    EXPECT_DOUBLE_EQ(r.P1.toDouble(), 151);
    EXPECT_DOUBLE_EQ(r.T4.toDouble(), 154);

    // Without a flow filter the first records of the 2nd and the 3rd of any flow pair (flow 2's); the error window
    // is the 2nd from 10:00.
    r = row(at(2, 0), at(3, 0));
    ASSERT_TRUE(PullDailyByDailyRow_WithQuery(r));
    EXPECT_DOUBLE_EQ(r.Vrab.toDouble(), 9500 - 9000);
    EXPECT_EQ(r.TErr.toInt(), 1);
    EXPECT_FALSE(r.varStopDaily.isValid());
    EXPECT_FALSE(r.VrUDaily.isValid());

    // The next day has no daily record of flow 1: Null values, yet the error flag.
    r = row(at(2, 0), at(3, 0));
    // A missing daily record is no failure: the function still answers true, so callers must look
    // for Nulls in the row.
    ASSERT_TRUE(PullDailyByDailyRow_WithQuery_Updated(r));
    EXPECT_TRUE(r.Vrab.isNull());
    EXPECT_TRUE(r.VrabCnt.isNull());
    EXPECT_TRUE(r.varStartDaily.isNull());
    EXPECT_EQ(r.PErr.toInt(), 1);
}

TEST_F(ReportRows, VirtualNodeSumsConvertEachVolumeWithItsOwnPair)
{
    const QString dev = QStringLiteral("INSERT INTO DEVICES (DEVNUM, FLOWNUM, \"TYPE\", UNITV, UNITN) VALUES (:p1, :p2, 'EK280', :p3, :p4)");
    exec(dev, {11111111, 1, QStringLiteral("m3"), QStringLiteral("m3")});
    exec(dev, {22222222, 2, QStringLiteral("m3"), QStringLiteral("tm3")});
    exec(QStringLiteral("INSERT INTO UNTRANS (UNSOURCE, UNDESTIN, K, B) VALUES ('tm3', 'm3', 1000, 0)"), {});
    const QString iv = QStringLiteral("INSERT INTO INTVAL (DEVNUM, FLOWNUM, DEVDATE, V, N, P, T) VALUES (:p1, :p2, :p3, :p4, :p5, :p6, :p7)");
    exec(iv, {11111111, 1, at(1, 10), 10.0, 20.0, 2.0, 10.0});
    exec(iv, {11111111, 1, at(1, 11), 30.0, 40.0, 4.0, 20.0});
    exec(iv, {22222222, 2, at(1, 10), 5.0, 0.5, 1.0, 5.0});
    exec(iv, {22222222, 1, at(1, 10), 1000.0, 1000.0, 1000.0, 1000.0});  // not a member
    commit();
    // The key is the device number, a dot and the flow number; the second value is the sign with
    // which the member's volumes enter the sum.
    const QList<TVirtualNodeMember> members{{QStringLiteral("11111111.1"), 1}, {QStringLiteral("22222222.2"), -1}};
    // Started at -1, which no expected result equals, so an output left unset would be noticed.
    double vst = -1, vr = -1, p = -1, t = -1;
    ASSERT_TRUE(D_GetDeviceIntervalAggregatesForPeriod(fdb, 0, 0, 0, members, QStringLiteral("m3"), QStringLiteral("bar"),
                                                       QStringLiteral("C"), at(1, 0), at(2, 0), vst, vr, p, t));
    EXPECT_DOUBLE_EQ(vr, 40 - 5);
    // 20 + 40 = 60 from the first member, less 0.5 * 1000 + 0 = 500 from the second.
    EXPECT_DOUBLE_EQ(vst, 60 - 500);  // 0.5 tm3 of B in m3
    // Each member's own mean is added, (2 + 4) / 2 = 3 and 1. The sign -1 applies to the volumes,
    // not to pressure and temperature, where 15 and 5 are likewise added.
    EXPECT_DOUBLE_EQ(p, 3 + 1);
    EXPECT_DOUBLE_EQ(t, 15 + 5);
}

TEST_F(ReportRows, AverageNonzeroWorkFlow)
{
    // 1st 10:00..20:00: the counter grows 1 per hour except 13:00..14:00; 2nd: a drop after 10:00, then still.
    for (int h = 10; h <= 20; ++h) {
        Int260Row r;
        r.at = at(1, h, 0, 30);
        // The readings run 100, 101, 102, 103, 103, 104 and so on up to 109 at 20:00; the repeated
        // 103 is the hour without flow.
        r.volR = 100 + (h - 10) - (h >= 14 ? 1 : 0);
        int260(r);
    }
    for (const auto &[h, v] : {std::pair{10, 100.0}, std::pair{11, 90.0}, std::pair{12, 90.0}}) {
        Int260Row r;
        r.at = at(2, h);
        r.volR = v;
        int260(r);
    }
    commit();
    // One hour without flow: 9 m3 over the 9 hours with flow.
    EXPECT_DOUBLE_EQ(D_CalcAverageNonzeroWorkFlowLis200(fdb, kDev, 1, at(1, 10), at(1, 20)).toDouble(), 1.0);
    // Both ends read 103, so the change is 0 over one hour.
    EXPECT_DOUBLE_EQ(D_CalcAverageNonzeroWorkFlowLis200(fdb, kDev, 1, at(1, 13), at(1, 14)).toDouble(), 0.0);
    // No hour with flow left: the change over all hours of the period.
    EXPECT_DOUBLE_EQ(D_CalcAverageNonzeroWorkFlowLis200(fdb, kDev, 1, at(2, 10), at(2, 12)).toDouble(), -5.0);
    // No record stands at 9:00, and flow 2 has none at all; either gives Null rather than 0.
    EXPECT_TRUE(D_CalcAverageNonzeroWorkFlowLis200(fdb, kDev, 1, at(1, 9), at(1, 12)).isNull());
    EXPECT_TRUE(D_CalcAverageNonzeroWorkFlowLis200(fdb, kDev, 2, at(1, 10), at(1, 12)).isNull());
}

TEST_F(ReportRows, AverageCorrectionFactor)
{
    for (const auto &[h, k, flow] : {std::tuple{10, 1.1, 1}, std::tuple{11, 1.3, 1}, std::tuple{11, 2.0, 2}}) {
        Int260Row r;
        r.at = at(1, h);
        r.kCorrect = k;
        r.flow = flow;
        int260(r);
    }
    // Lies between the hourly records and must stay out of the mean: with its 9.0 the result for
    // flow 1 would be 11.4 / 3 = 3.8.
    Int260Row event;
    event.at = at(1, 10, 30);
    event.stae = QStringLiteral("0x2004");
    event.kCorrect = 9.0;
    int260(event);
    commit();
    // (1.1 + 1.3) / 2 = 1.2 for flow 1, and 4.4 / 3 = 1.46667 over both flows. The result is text
    // with five decimals, and a dash when there are no records.
    EXPECT_EQ(GetAverageCoefficientOfCorrectionLis200FlowNum(fdb, at(1, 0), at(2, 0), kDev, 1), QStringLiteral("1.20000"));
    EXPECT_EQ(GetAverageCoefficientOfCorrectionLis200(fdb, at(1, 0), at(2, 0), kDev), QStringLiteral("1.46667"));
    EXPECT_EQ(GetAverageCoefficientOfCorrectionLis200(fdb, at(3, 0), at(4, 0), kDev), QStringLiteral("—"));
}

TEST(IntervalAggregate, LooksUpFieldAndKind)
{
    ClientDataset ds;
    ds.AddField(QStringLiteral("Vr"), TFieldType::Float);
    ds.AddField(QStringLiteral("Name"), TFieldType::String);
    // Caught by hand rather than with EXPECT_THROW, because the message is checked as well.
    try {
        GetIntervalAggregate(ds, QStringLiteral("Vr"), QStringLiteral("sum"));
        FAIL() << "no assertion";
    } catch (const AssertionError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("GetIntervalAggregate(): not aCDS.AggregatesActive!"));
    }
    ds.AddFieldAggregates(QStringLiteral("Vr"), {TAggregateKind::Min, TAggregateKind::Max, TAggregateKind::Avg, TAggregateKind::Sum});
    ds.Open();
    // The Null is skipped and not counted as a record: the average is (2 + 6 + 1) / 3 = 3, not 9 /
    // 4.
    for (const QVariant &v : {QVariant(2.0), QVariant(), QVariant(6.0), QVariant(1.0)})
        ds.AppendRecord({v, QStringLiteral("x")});
    const struct {
        const char *kind;
        QVariant expected;
    } cases[] = {{"SUM", 9.0}, {"sum", 9.0}, {"Avg", 3.0}, {"MIN", 1.0}, {"max", 6.0}, {"count", QVariant()}, {"", QVariant()}};
    // The kind is matched without regard to case; an unknown or empty one gives an invalid
    // QVariant, not an exception.
    for (const auto &c : cases)
        EXPECT_EQ(GetIntervalAggregate(ds, QStringLiteral("Vr"), QLatin1String(c.kind)), c.expected) << c.kind;
    // No aggregates were declared for this field, so the result is null although aggregates are
    // active.
    EXPECT_TRUE(GetIntervalAggregate(ds, QStringLiteral("Name"), QStringLiteral("sum")).isNull());
    ds.SetAggregatesActive(false);
    EXPECT_THROW(GetIntervalAggregate(ds, QStringLiteral("Vr"), QStringLiteral("sum")), AssertionError);
}

}  // namespace
