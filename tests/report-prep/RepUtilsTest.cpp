/*
 * Checks the hour arithmetic and the texts and sums that are read from INTVAL and INT260 for one
 * device and flow. The hour test needs no database; the others fill the copy through ReportDb,
 * commit, and read back through fdb. A FirebirdDatabase that was not opened serves where a query
 * has to fail or must not be issued.
 */
#include "ReportDb.h"

#include "report-prep/RepUtils.h"

using namespace quorvel::common;
using namespace quorvel::report_prep;
using quorvel::testsupport::ReportDb;

// An hour runs from one second past the full hour to the next full hour, so 13:00:00 still belongs
// to the hour that began at 12:00:01.
TEST(HourOfMoment, MomentsWithinAnHourAndOnItsEndGiveThatHour)
{
    const QDateTime d(QDate(2024, 3, 1), QTime(0, 0));
    for (const QTime t : {QTime(12, 34, 56), QTime(13, 0, 0), QTime(12, 0, 1)}) {
        const auto h = HourOfMoment(QDateTime(d.date(), t));
        EXPECT_EQ(h.start, QDateTime(d.date(), QTime(12, 0, 1))) << t.toString().toStdString();
        EXPECT_EQ(h.end, QDateTime(d.date(), QTime(13, 0, 0)));
        EXPECT_EQ(h.avgEnd, QDateTime(d.date(), QTime(13, 0, 0, 999)));
    }
    // Midnight closes the last hour of the day before, here 29 February 2024.
    EXPECT_EQ(HourOfMoment(QDateTime(d.date(), QTime(0, 0))).start, QDateTime(d.date().addDays(-1), QTime(23, 0, 1)));
    // EndOfHour counts clock hours instead: 07:15 ends at 07:59:59.999, not at 08:00:00.
    EXPECT_EQ(EndOfHour(QDateTime(d.date(), QTime(7, 15))), QDateTime(d.date(), QTime(7, 59, 59, 999)));
}

class RepUtilsDb : public ReportDb
{
};

TEST_F(RepUtilsDb, HourlyTextsReadTheNodesFlowOnly)
{
    intValRow(kDev, 1, at(1, 12), 50);           // the hour before
    intValRow(kDev, 1, at(1, 12, 30), 2, 1.0, 290);
    intValRow(kDev, 1, at(1, 13), 3, 3.0, 296.3);
    intValRow(kDev, 2, at(1, 13), 100, 9.0, 400);  // the other flow of the node
    commit();
    for (const QTime t : {QTime(12, 34, 56), QTime(13, 0)}) {
        const QVariant m = at(1, t.hour(), t.minute(), t.second());
        // 2 + 3 = 5: the 50 at 12:00:00 lies one second before the hour, and the 100 belongs to
        // flow 2. The pressure mean of 1.0 and 3.0 is 2.0, printed as 2.0394 after scaling by
        // about 1.0197; the temperature mean of 290 and 296.3 is printed unscaled.
        EXPECT_EQ(HourFlowSumText(fdb, m, kDev, 1), QStringLiteral("5.0000"));
        EXPECT_EQ(HourAvgPressureText(fdb, m, kDev, 1), QStringLiteral("2.0394"));
        EXPECT_EQ(HourAvgTemperatureText(fdb, m, kDev, 1), QStringLiteral("293.1500"));
    }
    EXPECT_EQ(HourFlowSumText(fdb, at(1, 13), kDev, 2), QStringLiteral("100.0000"));
    EXPECT_EQ(HourFlowSumText(fdb, at(1, 15), kDev, 1), kDash);

    QString p, t;
    // EK-88 gets the same averages, but with the temperature less 273.15: 293.15 becomes 20.
    PresAndTempForDevType(fdb, p, t, QStringLiteral("EK-88"), at(1, 13), kDev, 1);
    EXPECT_EQ(p, QStringLiteral("2.0394"));
    EXPECT_EQ(t, QStringLiteral("20.0000"));
    PresAndTempForDevType(fdb, p, t, QStringLiteral("EK280"), at(1, 13), kDev, 1);
    EXPECT_EQ(p + t, kDash + kDash);
    // EK260: the INT260 row at exactly the moment, else the hourly averages.
    exec(QStringLiteral("INSERT INTO INT260 (DEVNUM, FLOWNUM, DEVDATE, STAE, PRES, TEMP, GLNUM, ARCNUM) VALUES "
                        "(:p1, 1, :p2, '0x8104', 4.25, 11.5, 1, 1)"),
         {kDev, at(1, 13)});
    commit();
    PresAndTempForDevType(fdb, p, t, QStringLiteral("ek260"), at(1, 13), kDev, 1);
    EXPECT_EQ(p + u'|' + t, QStringLiteral("4.2500|11.5000"));
    PresAndTempForDevType(fdb, p, t, QStringLiteral("EK260"), at(1, 12, 40), kDev, 1);
    EXPECT_EQ(p + u'|' + t, QStringLiteral("2.0394|293.1500"));
}

TEST_F(RepUtilsDb, NullMomentGivesDashesWithoutAQuery)
{
    FirebirdDatabase closed;
    QString p = QStringLiteral("x"), t = QStringLiteral("y");
    EXPECT_EQ(HourFlowSumText(closed, QVariant(), kDev, 1), kDash);
    EXPECT_EQ(HourAvgPressureText(closed, QVariant(), kDev, 1), kDash);
    EXPECT_EQ(HourAvgTemperatureText(closed, QVariant(), kDev, 1), kDash);
    PresAndTempForDevType(closed, p, t, QStringLiteral("EK260"), QVariant(), kDev, 1);
    EXPECT_EQ(p + t, kDash + kDash);
    // A real moment does reach the query, which throws on the closed database; so the dashes above
    // show that a null moment stops earlier.
    EXPECT_THROW(HourAvgPressureText(closed, at(1, 1), kDev, 1), std::exception);
}

TEST_F(RepUtilsDb, IntervalRowOfAPeriodAndFlow)
{
    intValRow(kDev, 1, at(1, 11), 1, 2.0, 10.0, 1);
    intValRow(kDev, 1, at(1, 12), 3, 4.0, 20.0);
    intValRow(kDev, 2, at(1, 12), 7);
    commit();
    TDeviceIntervalParamsStruct row;
    row.DevNum = kDev;
    row.FlowNum = 1;
    row.dtStart = at(1, 10, 0, 1);
    row.dtStop = at(1, 12);
    ASSERT_TRUE(GetIntvalRow(fdb, row));
    // Both flow 1 rows count: V is 1 + 3 = 4 and N is 2 + 6 = 8, as intValRow stores N as twice V,
    // while P and T are means.
    EXPECT_DOUBLE_EQ(row.Vrab.toDouble(), 4);
    EXPECT_DOUBLE_EQ(row.Vst.toDouble(), 8);
    EXPECT_DOUBLE_EQ(row.Psr.toDouble(), 3);
    EXPECT_DOUBLE_EQ(row.Tsr.toDouble(), 15);
    EXPECT_EQ(row.WErr.toInt(), 1);
    row.dtStart = at(2, 0);
    row.dtStop = at(3, 0);
    // A period without rows still succeeds and leaves null values; false is the answer on the
    // closed database below.
    ASSERT_TRUE(GetIntvalRow(fdb, row));
    EXPECT_TRUE(row.Vst.isNull() && row.Psr.isNull());
    FirebirdDatabase closed;
    EXPECT_FALSE(GetIntvalRow(closed, row));
}
