/*
 * Runs BuildDisturbedData and DataFullnessPercent against a test database and compares the results
 * with values worked out by hand. The fixture writes counter rows and substitute values; a test
 * commits them, builds the dataset and reads it back by row and field. In the unfiltered dataset
 * each node has one row per month of the period, and the nodes are ordered by customer. A gas
 * month runs from 10:00 on the first to about 10:00 on the next first, and this decides which
 * month a row counts for.
 */
#include "ReportDb.h"

#include "report-prep/Disturbed.h"
#include "report-prep/RepUtils.h"

using namespace quorvel::common;
using namespace quorvel::report_prep;
using quorvel::testsupport::ReportDb;

class DisturbedDb : public ReportDb
{
protected:
    // The disturbed volume is the growth of the total less the growth of the second counter: vs
    // rising by 500 and vsu by 400 gives 100. Rows left with the default code add nothing to the
    // expected contingencies.
    void counters(const QDateTime &when, double vs, double vsu, double vr, double vru, int flow = 1,
                  const QString &code = QStringLiteral("0x8104"))
    {
        Int260Row r;
        r.at = when;
        r.volS = vs;
        r.volSU = vsu;
        r.volR = vr;
        r.volRU = vru;
        r.flow = flow;
        r.stae = code;
        int260(r);
    }
    void param(const QDateTime &when, const QString &label, const QString &value)
    {
        // The pre-increment gives the rows of one test the IDs 1, 2, 3 and so on; gtest builds a
        // new fixture for each test, so the count restarts.
        exec(QStringLiteral("INSERT INTO PARAMARC (DEVNUM, PARAMDATE, PARAMLABEL, PARAMVALUE, ID) VALUES (:p1, :p2, :p3, :p4, :p5)"),
             {kDev, when, label, value, ++m_param});
    }
    static QDateTime jan(int day, int h, int m = 0, int s = 0) { return at(day, h, m, s, 1); }
    int m_param = 0;
};

TEST_F(DisturbedDb, MonthsOfThePeriodWithCountersSubstitutesAndEvents)
{
    device({.num = kDev, .type = QStringLiteral("EK260")});
    device({.num = 22222222, .type = QStringLiteral("EK290"), .cust = QStringLiteral("Баня")});
    tableError(QStringLiteral("0x2004"), 0x2004, QStringLiteral("Тревога P"));
    tableError(QStringLiteral("0x0004"), 0x0004, QStringLiteral("Норма P"));
    tableError(QStringLiteral("0x8002"), 0x8002, QStringLiteral("Перезапуск"));
    counters(jan(1, 9, 59), 1, 1, 1, 1);                 // before the gas month
    counters(jan(1, 10), 1000, 900, 500, 450);
    counters(jan(15, 3), 1200, 1100, 600, 560);
    counters(at(1, 10, 0, 56, 2), 1500, 1300, 800, 700);  // still January's end
    counters(at(1, 10, 0, 58, 2), 1600, 1400, 900, 800);  // too late: February's, nothing disturbed
    counters(jan(20, 3), 5, 5, 5, 5, 2);                  // another flow
    // The zero counters of this day lie between the month's first and last rows. Consumption is
    // last minus first in time, 1500 - 1000 = 500, so a zero must not be taken as the lowest
    // reading.
    counters(jan(16, 4), 0, 0, 0, 0, 1, QStringLiteral("0x2004"));
    // This event has flow 2 but is still expected in the node's text, so events are not narrowed
    // to the node's flow. It also comes later than the 0x2004 event and is listed before it: the
    // names are not in order of time.
    counters(jan(16, 5), 0, 0, 0, 0, 2, QStringLiteral("0x0004"));
    counters(jan(16, 6), 0, 0, 0, 0, 1, QStringLiteral("0x8002"));  // not disturbing
    // Set ten hours before the gas month opens, yet expected as January's 1.50. The 9 written for
    // 1 February 10:01 falls after the month's end and must not replace it.
    param(jan(1, 0), QStringLiteral("p.Под"), QStringLiteral("1.5"));
    param(at(1, 10, 1, 0, 2), QStringLiteral("p.Под"), QStringLiteral("9"));
    param(jan(2, 0), QStringLiteral("T.Под"), QStringLiteral("20"));
    commit();

    ClientDataset ds;
    // The two dates only pick the months: 15 January to 10 March gives January, February and March
    // in full, for two nodes six rows.
    BuildDisturbedData(fdb, sample({QStringLiteral("12345678"), QStringLiteral("22222222.1")}), QDate(2024, 1, 15),
                       QDate(2024, 3, 10), run(), ds);
    ASSERT_EQ(ds.RecordCount(), 6);
    const QStringList months{"2024-01-01", "2024-02-01", "2024-03-01"};
    for (int r = 0; r < 6; ++r)
        EXPECT_EQ(ds.Value(r, QStringLiteral("MonthAndYear")).toDateTime().date().toString(Qt::ISODate), months[r % 3]);
    // Ordered by customer: "Баня" first.
    EXPECT_EQ(ds.Value(0, QStringLiteral("sDevNum")).toString(), QStringLiteral("22222222.1"));
    // First month of the second node. From here on the local name hides the helper jan(), so no
    // date can be built with it further down in this test.
    const int jan = 3;
    struct Expect {
        const char *field, *text;
    };
    // Worked from the 10:00 row and the 10:00:56 row: (1500 - 1300) - (1000 - 900) = 100 for Vs
    // and (800 - 700) - (500 - 450) = 50 for Vr. Fullness is 0.0 because the test writes no
    // interval rows.
    const Expect january[] = {{"sVsTot_Consumed", "500.00"}, {"sVsDist_Consumed", "100.00"}, {"sVrDist_Consumed", "50.00"},
                              {"sPSubst", "1.50"},           {"sTSubst", "20.00"},          {"sVsTot_Counter", "1500.00"},
                              {"sVrTot_Counter", "800.00"},  {"sArcCounterDate", "01.02.24 10:00:56"},
                              {"sContingencies", "«Норма P»; «Тревога P»"}, {"sDataFullness", "0.0"}};
    for (const auto &e : january)
        EXPECT_EQ(ds.Value(jan, QString::fromLatin1(e.field)).toString(), QString::fromUtf8(e.text)) << e.field;
    // February has a single counter row, which gives a difference of 0.00 and not a dash.
    EXPECT_EQ(ds.Value(jan + 1, QStringLiteral("sVsDist_Consumed")).toString(), QStringLiteral("0.00"));
    // March has no rows.
    for (const char *f : {"sVsTot_Consumed", "sVsDist_Consumed", "sPSubst", "sArcCounterDate", "sVrTot_Counter"})
        EXPECT_EQ(ds.Value(jan + 2, QString::fromLatin1(f)).toString(), kDash) << f;
    EXPECT_EQ(ds.Value(jan + 2, QStringLiteral("sDataFullness")).toString(), QStringLiteral("0.0"));
    EXPECT_EQ(ds.Value(jan + 2, QStringLiteral("sContingencies")).toString(), QString());

    ReportRun r = run();
    // The option drops February with its 0.00 and March with its dash, which leaves January alone.
    r.options.onlyNonzeroDisturbed = true;
    BuildDisturbedData(fdb, sample({QStringLiteral("12345678")}), QDate(2024, 1, 15), QDate(2024, 3, 10), r, ds);
    ASSERT_EQ(ds.RecordCount(), 1);
    EXPECT_EQ(ds.Value(0, QStringLiteral("sVsDist_Consumed")).toString(), QStringLiteral("100.00"));

    // The dataset still holds the row of the previous build, so a count of 0 also shows that a
    // broken run empties it.
    broken = true;
    BuildDisturbedData(fdb, sample({QStringLiteral("12345678")}), QDate(2024, 1, 15), QDate(2024, 3, 10), run(), ds);
    EXPECT_EQ(ds.RecordCount(), 0);
}

TEST_F(DisturbedDb, FullnessCountsTheNodesFlow)
{
    // The period ends one millisecond before 10:00, but the 24th row, stamped exactly 10:00 on 2
    // March, must count for 100 percent. The row at the opening moment must not.
    const QDateTime l = at(1, 10), o = at(2, 9, 59, 59).addMSecs(999);
    for (int h = 1; h <= 24; ++h) {
        intValRow(kDev, 1, l.addSecs(3600 * h), 1);
        // Flow 2 gets the odd hours 1 to 23, twelve of 24, hence 50 percent.
        if (h % 2)
            intValRow(kDev, 2, l.addSecs(3600 * h), 1);
    }
    intValRow(kDev, 1, l, 1);  // the hour before
    commit();
    EXPECT_DOUBLE_EQ(DataFullnessPercent(fdb, kDev, 1, l, o), 100.0);
    EXPECT_DOUBLE_EQ(DataFullnessPercent(fdb, kDev, 2, l, o), 50.0);
    EXPECT_DOUBLE_EQ(DataFullnessPercent(fdb, kDev, 3, l, o), 0.0);
    // A period that ends before it begins gives 0 instead of a negative share.
    EXPECT_DOUBLE_EQ(DataFullnessPercent(fdb, kDev, 1, l, l.addSecs(-5)), 0.0);
}
