/*
 * Checks the monthly reports, the short one with a row per node and the daily one with a row per
 * gas day, together with the month bounds both depend on. The fixture places interval rows just
 * inside and just outside February's gas month, so a bound that is off by one hour changes the
 * sums at once. The tests then build a dataset and compare its texts, its nulls and the returned
 * total. Unit conversion and a break by the user are tried on the same data.
 */
#include "ReportDb.h"

#include "report-prep/MonthlyReports.h"
#include "report-prep/RepUtils.h"

using namespace quorvel::common;
using namespace quorvel::report_prep;
using quorvel::testsupport::ReportDb;

class MonthlyDb : public ReportDb
{
protected:
    static QDateTime feb(int day, int hour, int minute = 0, int second = 0)
    {
        return at(day, hour, minute, second, 2);
    }
    void SetUp() override
    {
        // The base class must prepare the database before the first device is written.
        ReportDb::SetUp();
        device({.num = 23456789, .flow = 1, .type = QStringLiteral("EK290")});
        device({.num = 23456789, .flow = 2, .type = QStringLiteral("EK290")});
        device({.num = 34567890, .type = QStringLiteral("EK-88"), .cust = QStringLiteral("Баня")});
        // The values 100, 1.0 and 1.0 are far from the others on purpose: if this row slipped into
        // the month, the volume, pressure and temperature would all miss their expected figures.
        intValRow(23456789, 1, feb(1, 10), 100, 1.0, 1.0);  // belongs to January's gas month
        intValRow(23456789, 1, feb(1, 11), 1, 2.0, 20.0);
        intValRow(23456789, 1, at(1, 10), 2, 4.0, 30.0);     // the last hour of February's gas month
        intValRow(23456789, 1, at(1, 11), 100, 1.0, 1.0);
        intValRow(23456789, 2, feb(10, 12), 5, 3.0, 5.0);
        Int260Row r;
        // Both counter rows belong to the gas day of 1 February, which lasts until 10:00 on the
        // 2nd. The later one, 1240.25, is the reading that day has to show.
        r.at = feb(1, 23);
        r.volS = 1234.5;
        r.dev = 23456789;
        int260(r);
        // The row object is reused, so the device number set above also holds for the second row.
        r.at = feb(2, 9);
        r.volS = 1240.25;
        int260(r);
        commit();
    }
};

TEST(GasMonth, FebruaryAtTenOClock)
{
    QDateTime a, b;
    // The day of the month passed in plays no part: the 20th gives the same bounds as the 1st. The
    // opening bound is one second past 10:00, so a row stamped exactly 10:00 falls to one month
    // only, the one that ends there.
    GasMonthBounds(QDate(2024, 2, 20), QTime(10, 0), a, b);
    EXPECT_EQ(a, QDateTime(QDate(2024, 2, 1), QTime(10, 0, 1)));
    EXPECT_EQ(b, QDateTime(QDate(2024, 3, 1), QTime(10, 0)));
}

TEST_F(MonthlyDb, ShortReportSumsTheGasMonthPerFlow)
{
    ClientDataset ds;
    const QString total = BuildMonthShortData(fdb, {{23456789, 1}, {23456789, 2}, {34567890, 1}}, QDate(2024, 2, 1), run(), ds);
    ASSERT_EQ(ds.RecordCount(), 3);
    struct Expect {
        const char *npp, *sVst, *sPsr, *sTsr, *comment;
    };
    // Flow 1 has two rows in the month, with values 1 and 2. The standard volume is expected at
    // twice the value given to intValRow, so 2 + 4 = 6; pressure is the mean (2 + 4) / 2 = 3 and
    // temperature (20 + 30) / 2 = 25.
    const Expect expected[] = {{"1", "6.0000", "3.0000", "25.0000", "Поток 1"},
                               {"2", "10.0000", "3.0000", "5.0000", "Поток 2"},
                               {"3", "—", "—", "—", ""}};
    for (int r = 0; r < 3; ++r) {
        const auto &e = expected[r];
        EXPECT_EQ(ds.Value(r, QStringLiteral("NPP")).toString(), QString::fromUtf8(e.npp));
        EXPECT_EQ(ds.Value(r, QStringLiteral("sVst")).toString(), QString::fromUtf8(e.sVst)) << r;
        EXPECT_EQ(ds.Value(r, QStringLiteral("sPsr")).toString(), QString::fromUtf8(e.sPsr)) << r;
        EXPECT_EQ(ds.Value(r, QStringLiteral("sTsr")).toString(), QString::fromUtf8(e.sTsr)) << r;
        EXPECT_EQ(ds.Value(r, QStringLiteral("Comment")).toString(), QString::fromUtf8(e.comment)) << r;
    }
    // A month without rows: no value, and nothing added to the total.
    EXPECT_TRUE(ds.Value(2, QStringLiteral("Vst")).isNull());
    // 6 + 10 from the two flows; the returned text carries no decimals, unlike the row texts.
    EXPECT_EQ(total, QStringLiteral("16"));
    EXPECT_EQ(ds.Value(0, QStringLiteral("sDevNum")).toString(), QStringLiteral("23456789"));
    // A device number that is not in the database ends the build with an error, where a known
    // device without data just gets dashes.
    EXPECT_THROW(BuildMonthShortData(fdb, {{99999999, 1}}, QDate(2024, 2, 1), run(), ds), ReportError);
}

TEST_F(MonthlyDb, UnitFactorsApplyAsKTimesValuePlusB)
{
    // The volume unit of the device has to match the source unit of the third factor row below for
    // the conversion to litres to apply.
    exec(QStringLiteral("UPDATE DEVICES SET UNITV = 'm3' WHERE DEVNUM = 23456789"), {});
    exec(QStringLiteral("INSERT INTO UNTRANS (UNSOURCE, UNDESTIN, K, B) VALUES ('C', 'K', 1, 273.15)"), {});
    exec(QStringLiteral("INSERT INTO UNTRANS (UNSOURCE, UNDESTIN, K, B) VALUES ('bar', 'kPa', 100, 0)"), {});
    exec(QStringLiteral("INSERT INTO UNTRANS (UNSOURCE, UNDESTIN, K, B) VALUES ('m3', 'l', 1000, 0)"), {});
    commit();
    ReportRun r = run();
    r.options.unitT = QStringLiteral("K");
    r.options.unitP = QStringLiteral("kPa");
    r.options.unitV = QStringLiteral("l");
    ClientDataset ds;
    // Volume 6 * 1000 + 0 = 6000, pressure 3 * 100 + 0 = 300, temperature 25 * 1 + 273.15 =
    // 298.15. The last is compared with a tolerance because it is read as a floating-point number.
    EXPECT_EQ(BuildMonthShortData(fdb, {{23456789, 1}}, QDate(2024, 2, 1), r, ds), QStringLiteral("6000"));
    EXPECT_EQ(ds.Value(0, QStringLiteral("sPsr")).toString(), QStringLiteral("300.0000"));
    EXPECT_NEAR(ds.Value(0, QStringLiteral("Tsr")).toDouble(), 298.15, 1e-3);
}

TEST_F(MonthlyDb, ReportByDaysHasARowPerGasDay)
{
    ReportRun r = run();
    r.options.contractSource = ContractSource::Device;
    ClientDataset ds;
    BuildMonthDailyData(fdb, sample({QStringLiteral("23456789.1"), QStringLiteral("23456789.2"), QStringLiteral("34567890")}),
                        QDate(2024, 2, 1), r, ds);
    // February 2024 has 29 days. Rows 0 to 28 belong to 34567890, rows 29 to 57 to flow 1 of
    // 23456789 and rows 58 to 86 to its flow 2; the indexes below build on this.
    ASSERT_EQ(ds.RecordCount(), 3 * 29);
    // Order: customer, device, flow ("Баня" before "Котельная").
    EXPECT_EQ(ds.Value(0, QStringLiteral("sDevNum")).toString(), QStringLiteral("34567890"));
    EXPECT_EQ(ds.Value(0, QStringLiteral("Prim")).toString(), QStringLiteral("«EK-88»"));
    EXPECT_EQ(ds.Value(29, QStringLiteral("GasDate")).toDateTime(), feb(1, 10, 0, 1));
    // Customers are numbered in the order of the report, so the second customer's first row
    // carries 2.
    EXPECT_EQ(ds.Value(29, QStringLiteral("RepCustNo")).toString(), QStringLiteral("2"));
    EXPECT_EQ(ds.Value(29, QStringLiteral("Contract")).toString(), QStringLiteral("Д-23456789"));
    EXPECT_EQ(ds.Value(29, QStringLiteral("sVst")).toString(), QStringLiteral("2.0000"));
    // The counter text is expected with a decimal comma, while the summed volumes have a point.
    EXPECT_EQ(ds.Value(29, QStringLiteral("sVstTot")).toString(), QStringLiteral("1240,2500"));
    EXPECT_EQ(ds.Value(29, QStringLiteral("Prim")).toString(), QStringLiteral("Поток 1"));
    EXPECT_EQ(ds.Value(29 + 28, QStringLiteral("sVr")).toString(), QStringLiteral("2.0000"));  // 29.02 ends 01.03 10:00
    // The gas day of 2 February. The counter row of that date at 09:00 still belongs to the day
    // before, so even the counter shows a dash.
    const int empty = 29 + 1;
    for (const char *f : {"sVr", "sVst", "sPsr", "sTsr", "sVstTot"})
        EXPECT_EQ(ds.Value(empty, QString::fromLatin1(f)).toString(), kDash) << f;
    EXPECT_TRUE(ds.Value(empty, QStringLiteral("Vst")).isNull());
    // Index 9 within the node is 10 February, the only day on which flow 2 has a row.
    EXPECT_EQ(ds.Value(58 + 9, QStringLiteral("Prim")).toString(), QStringLiteral("Поток 2"));
    EXPECT_EQ(ds.Value(58 + 9, QStringLiteral("sVr")).toString(), QStringLiteral("5.0000"));
}

TEST_F(MonthlyDb, BreakFlagEmptiesTheData)
{
    broken = true;
    ClientDataset a, b;
    EXPECT_EQ(BuildMonthShortData(fdb, {{23456789, 1}}, QDate(2024, 2, 1), run(), a), QString());
    BuildMonthDailyData(fdb, sample({QStringLiteral("23456789.1")}), QDate(2024, 2, 1), run(), b);
    // The flag was set before either build began, so both datasets must be open and without rows.
    EXPECT_EQ(a.RecordCount() + b.RecordCount(), 0);

    // Set by the user while the second device runs.
    broken = false;
    ReportRun r = run();
    int devices = 0;
    // Raises the flag at the second step only. A third step would lower it again, so the count of
    // 2 checked below also proves that the loop stopped there.
    r.progress.step = [&] { broken = ++devices == 2; };
    BuildMonthDailyData(fdb, sample({QStringLiteral("23456789.1"), QStringLiteral("23456789.2")}), QDate(2024, 2, 1), r, b);
    EXPECT_EQ(devices, 2);
    // The first device was finished before the break, but its rows must not remain either.
    EXPECT_EQ(b.RecordCount(), 0);
}
