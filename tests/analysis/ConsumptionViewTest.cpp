/*
 * Runs GetDeviceIntervalValuesForPeriod on a Firebird test database and checks the consumption
 * rows it leaves in a client dataset; the later tests cover the pure functions for chart axes and
 * date navigation. A row test inserts volumes into INTVAL or counter readings into INT260,
 * commits, sets up the device with device() or virtualDevice(), calls run() and reads cells with
 * val(). Device and dataset belong to the fixture, so successive runs within a test work on the
 * same ones, which some tests rely on.
 */
#include <gtest/gtest.h>

#include "analysis/AnalizUtils.h"
#include "analysis/ConsumptionView.h"
#include "analysis/Lis200DataModule.h"
#include "common/ClientDataset.h"
#include "common/Error.h"
#include "common/GasTree.h"
#include "support/Lis200TestData.h"

using namespace quorvel;
using namespace quorvel::analysis;
using common::ClientDataset;

namespace {

// device() and virtualDevice() change the one member dev and return it, so &dev in a test means
// the device set up last.
class ConsumptionRows : public testsupport::Lis200Db {
protected:
    void SetUp() override
    {
        Lis200Db::SetUp();
        for (qint64 dev : {kDev, kOther, kThird})
            exec(QStringLiteral("INSERT INTO DEVICES (DEVNUM, FLOWNUM, TYPE) VALUES (:d, 1, 'EK280')"), {dev});
        commit();
    }
    void TearDown() override
    {
        // The data module was built on fdb, so it goes before the base class tears down its part.
        dm.reset();
        Lis200Db::TearDown();
    }
    // Number, flow and type are set before FillDevList, which has just this object to tell it
    // whose list to fill.
    common::TGasDevice &device(qint64 devNum, const QString &type = QStringLiteral("EK280"), int intervalMin = 15)
    {
        dev.DevNum = devNum;
        dev.FlowNum = 1;
        dev.DevType = type;
        dev.IntervalMin = intervalMin;
        FillDevList(fdb, dev, false, units);
        return dev;
    }
    // Number 5 has no row in DEVICES; its members come from the list given here. A member is named
    // by number, or by number and flow as in "22222222.1".
    common::TGasDevice &virtualDevice(const QList<TVirtMemberItem> &members)
    {
        dev.DevNum = 5;
        dev.FlowNum = 0;
        dev.DevType = QStringLiteral("Virtual");
        FillDevList(fdb, dev, false, units, &members);
        return dev;
    }
    // The gas day starts at 10:00 and the units are those of the stored data. A null device is
    // allowed, and the fixed 60 keeps DeviceMinuteInterval from dereferencing it.
    void run(common::TGasDevice *d, common::TQuorvelIntervalType type, const QDateTime &from, const QDateTime &to)
    {
        GetDeviceIntervalValuesForPeriod(ds(), fdb, d, type, from, to, QTime(10, 0), QStringLiteral("м3"),
                                         QStringLiteral("бар"), QStringLiteral("C"),
                                         d ? DeviceMinuteInterval(*d) : 60);
    }
    ClientDataset &ds() { return dm->cdsIntValView_OBS; }
    QVariant val(int row, const char *field) { return ds().Value(row, QLatin1String(field)); }
    // N is stored as twice V, so a row's Vs is expected to be double its Vr. Pressure and
    // temperature are constant, which makes the 10 degrees of the unit test predictable.
    void intValOf(qint64 devNum, const QDateTime &at, double v)
    {
        exec(QStringLiteral("INSERT INTO INTVAL (DEVNUM, FLOWNUM, DEVDATE, V, N, P, T, VERR, NERR, PERR, TERR) VALUES "
                            "(:p1, 1, :p3, :p4, :p5, 1.5, 10, 1, 0, 0, 0)"),
                 {devNum, at, v, 2 * v});
    }

    static constexpr qint64 kOther = 22222222, kThird = 33333333;
    std::unique_ptr<TDM> dm = std::make_unique<TDM>(fdb);
    common::TGasDevice dev{nullptr, nullptr};
    const TSettingsUnits units{QStringLiteral("м3"), QStringLiteral("бар"), QStringLiteral("C")};
    // The gas day of 1 March from 10:00.
    const QDateTime dayFrom = at(1, 10, 0, 1), dayTo = at(2, 10);
};

}  // namespace

// Even without any stored values a gas day has its 24 hour rows.
TEST_F(ConsumptionRows, EmptyPeriodRaisesAndNoDeviceLeavesTheRows)
{
    run(&device(kDev), common::itHour, dayFrom, dayTo);
    ASSERT_EQ(ds().RecordCount(), 24);
    // Equal bounds make the period empty. The error comes before the dataset is touched, so the 24
    // rows of the first run survive it.
    EXPECT_THROW(run(&dev, common::itHour, dayFrom, dayFrom), common::AssertionError);
    EXPECT_EQ(ds().RecordCount(), 24);
    // Tag stays 0 because the rows hold no values; the next test, which stores some, gets 1.
    EXPECT_EQ(ds().Tag, 0);
    // A null device returns quietly: two hours are asked for, yet the old 24 rows remain.
    run(nullptr, common::itHour, at(1, 10), at(1, 12));
    EXPECT_EQ(ds().RecordCount(), 24);
}

TEST_F(ConsumptionRows, HourRowsAndTheirBoundaryEntries)
{
    // An entry 57 seconds past the hour still counts for the hour that ended, one at 58 seconds
    // for the hour that begins. So the 100 stamped 10:00:30 stays out of row 0, the 1 goes to row
    // 0 and the 10 to row 1.
    intValOf(kDev, at(1, 10, 0, 30), 100);  // closes the hour before the gas day
    intValOf(kDev, at(1, 11, 0, 57), 1);    // closes the first hour
    intValOf(kDev, at(1, 11, 0, 58), 10);   // opens the second
    commit();
    // The decimal comma expected in sVs must not depend on the default locale, so an English one
    // is set before the texts are made.
    QLocale::setDefault(QLocale(QLocale::English));
    run(&device(kDev), common::itHour, dayFrom, dayTo);
    ASSERT_EQ(ds().RecordCount(), 24);
    EXPECT_EQ(ds().Tag, 1);
    // dtStart and dtStop lie one hour before the span named in Timeint: 09:00:01 to 10:00 against
    // 10:00-11:00.
    EXPECT_EQ(val(0, "dtStart").toDateTime(), at(1, 9, 0, 1));
    EXPECT_EQ(val(0, "dtStop").toDateTime(), at(1, 10));
    EXPECT_EQ(val(0, "Timeint").toString(), QStringLiteral("10:00-11:00"));
    EXPECT_DOUBLE_EQ(val(0, "Vr").toDouble(), 1);
    EXPECT_DOUBLE_EQ(val(1, "Vr").toDouble(), 10);
    EXPECT_EQ(val(0, "sVs").toString(), QStringLiteral("2,0000"));
    // An hour without data shows a dash, which keeps it apart from a measured zero.
    EXPECT_EQ(val(2, "sVr").toString(), QStringLiteral("—"));
    // GasDay holds the date at midnight, not the 10:00 start of the gas day.
    EXPECT_EQ(val(0, "GasDay").toDateTime(), QDateTime(QDate(2024, 3, 1), QTime(0, 0)));
    // The hour after midnight belongs to its own date.
    EXPECT_EQ(val(14, "Timeint").toString(), QStringLiteral("00:00-01:00"));
    // Row 14 starts 14 hours after 10:00, at midnight, so GasHour carries 2 March although the gas
    // day began on 1 March.
    EXPECT_EQ(val(14, "GasHour").toDateTime(), QDateTime(QDate(2024, 3, 2), QTime(0, 0)));
}

TEST_F(ConsumptionRows, IntervalRowsFollowTheDeviceInterval)
{
    const struct {
        const char *type;
        int intervalMin, rows;
        const char *lastTimeint;
    } cases[] = {{"EK280", 15, 4, "10:45-11:00"}, {"EK280", 0, 1, "10:00-11:00"}, {"TC220", 15, 1, "10:00-11:00"}};
    // One hour is asked for: a 15 minute interval divides it into four rows, an interval of 0
    // falls back to a single hour row, and the TC220 gets one hour row in spite of its 15.
    for (const auto &c : cases) {
        run(&device(kDev, QLatin1String(c.type), c.intervalMin), common::itInterval, at(1, 10, 0, 1), at(1, 11));
        ASSERT_EQ(ds().RecordCount(), c.rows) << c.type << c.intervalMin;
        EXPECT_EQ(val(c.rows - 1, "Timeint").toString(), QLatin1String(c.lastTimeint)) << c.type << c.intervalMin;
    }
}

// With the signs +1, -1 and 0 the first hour gives 5 - 2 = 3, and Vs 10 - 4 = 6. The third member
// has the sign 0, so its 7 in the second hour adds nothing.
TEST_F(ConsumptionRows, VirtualDeviceSumsItsMembersWithTheirSigns)
{
    intValOf(kDev, at(1, 11), 5);
    intValOf(kOther, at(1, 11), 2);
    intValOf(kThird, at(1, 12), 7);
    hourly(at(1, 10), 3, 100, 4);  // counters of the first member
    commit();
    const QString add = MemberOperText(1), sub = MemberOperText(-1), none = MemberOperText(0);
    run(&virtualDevice({{QString::number(kDev), add}, {QString::number(kOther) + QStringLiteral(".1"), sub},
                        {QString::number(kThird), none}}),
        common::itHour, dayFrom, dayTo);
    ASSERT_EQ(ds().RecordCount(), 24);
    EXPECT_DOUBLE_EQ(val(0, "Vr").toDouble(), 3);
    EXPECT_DOUBLE_EQ(val(0, "Vs").toDouble(), 6);
    EXPECT_DOUBLE_EQ(val(1, "Vr").toDouble(), 0) << "a member not counted has data";
    // No member has data in the third hour, so the sum is null; in the hour before, the uncounted
    // member's data makes it 0.
    EXPECT_TRUE(val(2, "Vr").isNull());
    // Absolute counters and the system status belong to a physical device, so the virtual one
    // leaves them empty even though its first member has readings.
    EXPECT_TRUE(val(0, "VrAbs").isNull());
    EXPECT_EQ(val(0, "StSys").toString(), QString());
    // Counter increases of a day, from the reading at 10:00 to the last: the first member's own.
    run(&dev, common::itDay, dayFrom, dayTo);
    ASSERT_EQ(ds().RecordCount(), 1);
    // Three hourly readings 4 apart span two steps, 2 * 4 = 8, and the Vs counter runs twice as
    // fast.
    EXPECT_DOUBLE_EQ(val(0, "VrTot").toDouble(), 8);
    EXPECT_DOUBLE_EQ(val(0, "VsTot").toDouble(), 16);

    // Without members the dataset is emptied, unlike with a null device: the day row of the run
    // before is gone.
    run(&virtualDevice({}), common::itHour, dayFrom, dayTo);
    EXPECT_EQ(ds().RecordCount(), 0);
    EXPECT_EQ(ds().Tag, 0);
}

// Counters +4 an hour all through the gas day (the undisturbed ones +1): the increase of a row runs from the
// reading at its start boundary to the one at its end boundary, so it matches the row's volume.
TEST_F(ConsumptionRows, CounterIncreasesRunFromBoundaryToBoundary)
{
    // 24 hour rows need 25 readings, as each row takes one at both of its boundaries. The one for
    // 13:00 is stamped 13:00:20 and must still be taken as that boundary, or rows 2 and 3 would
    // lose their increase.
    for (int h = 0; h <= 24; ++h) {
        Int260Row r;
        r.at = at(1, 10).addSecs(3600 * h);
        if (h == 3)
            r.at = r.at.addSecs(20);  // stamped late
        r.volR = 1000 + 4 * h;
        r.volS = 2 * r.volR;
        r.volRU = 500 + h;
        r.volSU = 2 * r.volRU;
        int260(r);
        // A volume entry at exactly 10:00 would count for the hour before the gas day, so entries
        // start at 11:00: 24 * 4 = 96, the counter increase of the day.
        if (h > 0)
            intValOf(kDev, at(1, 10).addSecs(3600 * h), 4);
    }
    commit();
    const struct {
        common::TQuorvelIntervalType type;
        int rows;
        double increase;
    } cases[] = {{common::itDay, 1, 96}, {common::itHour, 24, 4}};
    for (const auto &c : cases) {
        run(&device(kDev), c.type, dayFrom, dayTo);
        ASSERT_EQ(ds().RecordCount(), c.rows) << c.type;
        for (int row = 0; row < c.rows; ++row) {
            EXPECT_DOUBLE_EQ(val(row, "Vr").toDouble(), c.increase) << c.type << " " << row;
            EXPECT_DOUBLE_EQ(val(row, "VrTot").toDouble(), c.increase) << c.type << " " << row;
            EXPECT_DOUBLE_EQ(val(row, "VsTot").toDouble(), 2 * c.increase) << c.type << " " << row;
            // The undisturbed counters gain 1 an hour, a quarter of the total. For the day that is
            // 96 / 4 = 24, which leaves 96 - 24 = 72, or three quarters, as the disturbed part.
            EXPECT_DOUBLE_EQ(val(row, "VrU").toDouble(), c.increase / 4) << c.type << " " << row;
            // Vs runs at double the rate, so its undisturbed part is 2 * 24 = 48 = 96 / 2, and the
            // disturbed part 192 - 48 = 144 = 96 * 3 / 2.
            EXPECT_DOUBLE_EQ(val(row, "VsU").toDouble(), c.increase / 2) << c.type << " " << row;
            EXPECT_DOUBLE_EQ(val(row, "VrDist").toDouble(), c.increase * 3 / 4) << c.type << " " << row;
            EXPECT_DOUBLE_EQ(val(row, "VsDist").toDouble(), c.increase * 3 / 2) << c.type << " " << row;
        }
        // The absolute counter is the reading at the row's end boundary: 1000 + 4 * 24 = 1096 in
        // the last row for both interval types.
        EXPECT_DOUBLE_EQ(val(c.rows - 1, "VrAbs").toDouble(), 1096) << c.type;
    }
}

// Quarter-hour records +1 each from 10:00 to 11:00, none after: each quarter-hour row reads its own two
// boundaries; the row after the last record has no counters.
TEST_F(ConsumptionRows, QuarterHourRowsReadTheirOwnBoundaries)
{
    // Five readings, 1000 to 1004, bound four full quarter-hours. The period runs to 11:15, so a
    // fifth row exists whose end reading is missing.
    for (int q = 0; q <= 4; ++q) {
        Int260Row r;
        r.at = at(1, 10).addSecs(900 * q);
        r.volR = 1000 + q;
        r.volS = 2 * r.volR;
        int260(r);
    }
    commit();
    run(&device(kDev, QStringLiteral("EK280"), 15), common::itInterval, at(1, 10, 0, 1), at(1, 11, 15));
    ASSERT_EQ(ds().RecordCount(), 5);
    for (int row = 0; row < 4; ++row) {
        EXPECT_DOUBLE_EQ(val(row, "VrTot").toDouble(), 1) << row;
        EXPECT_DOUBLE_EQ(val(row, "VsTot").toDouble(), 2) << row;
        // VrAbs takes the reading at the end of the row: row 0 ends at 10:15 and shows 1001.
        EXPECT_DOUBLE_EQ(val(row, "VrAbs").toDouble(), 1001 + row) << row;
    }
    EXPECT_TRUE(val(4, "VrTot").isNull());
    EXPECT_TRUE(val(4, "VrAbs").isNull());

    // Without the record at 10:00 the first row has no start reading: its increase is unknown, not 0.
    exec(QStringLiteral("DELETE FROM INT260 WHERE DEVDATE = :p1"), {at(1, 10)});
    commit();
    run(&device(kDev, QStringLiteral("EK280"), 15), common::itInterval, at(1, 10, 0, 1), at(1, 11, 15));
    EXPECT_TRUE(val(0, "VrTot").isNull());
    EXPECT_TRUE(val(0, "VsTot").isNull());
    // The absolute value needs just the end reading, so it is there although the increase is null;
    // the next row has both of its readings and is not affected.
    EXPECT_DOUBLE_EQ(val(0, "VrAbs").toDouble(), 1001);
    EXPECT_DOUBLE_EQ(val(1, "VrTot").toDouble(), 1);
}

// Replaces the row procedure with one that divides by zero, so Firebird raises an error at the
// first row. The caller gets the function's own message and not the database's.
TEST_F(ConsumptionRows, PullerFailureIsReported)
{
    // The row procedure fails on every call.
    exec(QStringLiteral("CREATE OR ALTER PROCEDURE GET_INTVAL_ROW (PDN BIGINT, PFN SMALLINT, PDT1 TIMESTAMP, PDT2 "
                        "TIMESTAMP) RETURNS (SUMV DOUBLE PRECISION, SUMN DOUBLE PRECISION, AVGP DOUBLE PRECISION, AVGT "
                        "DOUBLE PRECISION, VE INTEGER, NE INTEGER, PE INTEGER, TE INTEGER) AS BEGIN VE = 1 / 0; "
                        "SUSPEND; END"),
         {});
    commit();
    try {
        run(&device(kDev), common::itHour, dayFrom, dayTo);
        FAIL() << "no error";
    } catch (const common::Error &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Ошибка GetDeviceIntervalValuesForPeriod!"));
    }
    // The row being filled when the procedure failed stays in the dataset, and no further hours
    // are tried.
    EXPECT_EQ(ds().RecordCount(), 1);
}

TEST(ConsumptionAxes, FlatCurvesAndSingleMonths)
{
    // The margin around a flat value is 5 for the small values and a twentieth for the large one:
    // 1310720 / 20 = 65536. With bars the side towards zero ends at zero, so 3 gives 0 to 8 and
    // -40 gives -45 to 0; a zero bar gets no height here.
    const struct {
        double v;
        bool bars;
        double lo, hi;
    } flat[] = {{3, false, -2, 8}, {3, true, 0, 8}, {0, true, 0, 0}, {0, false, -5, 5},
                {-40, true, -45, 0}, {1310720, false, 1310720 - 65536, 1310720 + 65536}};
    for (const auto &c : flat) {
        const auto [lo, hi] = FlatAxisRange(c.v, c.bars);
        EXPECT_DOUBLE_EQ(lo, c.lo) << c.v << c.bars;
        EXPECT_DOUBLE_EQ(hi, c.hi) << c.v << c.bars;
    }
    // The far end is the rounded value plus 5 % of the unrounded one: 1500.4 gives 1500 + 75.02,
    // and -20.6 gives -21 - 1.03. The other end is 0, and a missing value gets a small range
    // around zero.
    const struct {
        QVariant v;
        double lo, hi;
    } months[] = {{1500.4, 0, 1500 + 75.02}, {-20.6, -21 - 1.03, 0}, {QVariant(), -0.7, 0.7}};
    for (const auto &c : months) {
        const auto [lo, hi] = SingleMonthAxisRange(c.v);
        EXPECT_NEAR(lo, c.lo, 1e-9) << c.v.toString().toStdString();
        EXPECT_NEAR(hi, c.hi, 1e-9) << c.v.toString().toStdString();
    }
}

// The chart's value axis fits the data: no room below zero for volumes that never go negative, an axis from
// zero where asked (bars, volumes), and a channel that is zero throughout (or has no values) still gets an
// axis of some height.
TEST(ConsumptionAxes, TheValueAxisFitsTheData)
{
    // The margin is 5 % of the span: 10 to 20 gives 0.5 on either side. Bars measure the span from
    // zero, so 3000 to 7000 gives 7000 + 350 = 7350. A lower end at zero gets no margin, and the
    // flat 3 starts at 0 where FlatAxisRange alone would start at -2.
    const struct {
        double min, max;
        bool bars;
        double lo, hi;
    } cases[] = {{0, 20, false, 0, 21},      {10, 20, false, 9.5, 20.5}, {0, 20, true, 0, 21},
                 {3000, 7000, true, 0, 7350},
                 {3, 3, false, 0, 8},        {3, 3, true, 0, 8},         {0, 0, false, 0, 5},
                 {0, 0, true, 0, 5},         {-20, -10, false, -20.5, -9.5}, {-20, 0, true, -21, 0},
                 {-5, 5, false, -5.5, 5.5}};
    for (const auto &c : cases) {
        const auto [lo, hi] = ConsumptionAxisRange(c.min, c.max, c.bars);
        EXPECT_DOUBLE_EQ(lo, c.lo) << c.min << " " << c.max << " " << c.bars;
        EXPECT_DOUBLE_EQ(hi, c.hi) << c.min << " " << c.max << " " << c.bars;
    }
}

TEST(ConsumptionNavigation, SurfingKeysPerLevel)
{
    const QDateTime d1995(QDate(1995, 3, 15), QTime(10, 0)), d1994(QDate(1994, 6, 1), QTime(10, 0));
    // The current year is passed in, so the limits tested here do not move with the clock.
    const int now = 2026;
    const QDateTime nextYear(QDate(now + 1, 5, 1), QTime(0, 0));
    // On level 2 a step is one month. From March 1995 it is taken, from June 1994 it is not: the
    // lower limit lies in between.
    EXPECT_EQ(SurfingMove(2, TSurfingKey::Left, d1995, now), QDateTime(QDate(1995, 2, 15), QTime(10, 0)));
    EXPECT_EQ(SurfingMove(2, TSurfingKey::Left, d1994, now), d1994);
    // On level 1 a step is one year. A date in the year after the current one may still move, to
    // 2028; from there the same key leaves it where it is.
    const QDateTime moved = SurfingMove(1, TSurfingKey::Right, nextYear, now);
    EXPECT_EQ(moved, nextYear.addYears(1));
    EXPECT_EQ(SurfingMove(1, TSurfingKey::Right, moved, now), moved);
    for (TSurfingKey k : {TSurfingKey::Left, TSurfingKey::Right, TSurfingKey::CtrlLeft, TSurfingKey::CtrlRight})
        EXPECT_EQ(SurfingMove(0, k, d1995, now), d1995);
    // Ctrl has no step on level 1, while on level 4 it moves by a day.
    EXPECT_EQ(SurfingMove(1, TSurfingKey::CtrlLeft, d1995, now), d1995);
    EXPECT_EQ(SurfingMove(4, TSurfingKey::CtrlRight, d1995, now), d1995.addDays(1));
}

TEST(ConsumptionNavigation, ArchivePeriodFollowsTheLevel)
{
    QDateTime start, stop;
    const QDateTime picker(QDate(2024, 3, 15), QTime(14, 37));
    // On level 4 the end is cut to the whole hour, 14:00, while the start keeps the picker's
    // minutes: 14:37 less an hour plus one second is 13:37:01.
    ArchivePeriodFromConsumption(4, 2024, picker, QTime(10, 0), start, stop);
    EXPECT_EQ(start, QDateTime(QDate(2024, 3, 15), QTime(13, 37, 1)));
    EXPECT_EQ(stop, QDateTime(QDate(2024, 3, 15), QTime(14, 0)));
    // On level 2 the picker's day and time do not matter: the gas month runs from the 1st at
    // 10:00:01 to the next 1st at 10:00, the extra second leaving out the entry that closes the
    // month before.
    ArchivePeriodFromConsumption(2, 2024, picker, QTime(10, 0), start, stop);
    EXPECT_EQ(start, QDateTime(QDate(2024, 3, 1), QTime(10, 0, 1)));
    EXPECT_EQ(stop, QDateTime(QDate(2024, 4, 1), QTime(10, 0)));
}

// Unit labels name the unit the values are in: kelvin chosen but nothing converting the stored degrees
// Celsius keeps "°C"; a conversion row makes both the values and the label kelvin.
TEST_F(ConsumptionRows, UnitLabelsFollowTheValuesUnit)
{
    intValOf(kDev, at(1, 11), 1);
    commit();
    const TSettingsUnits kelvin{QStringLiteral("м3"), QStringLiteral("кПа"), QStringLiteral("К")};
    // Calls the function directly because run() has its units fixed. Emptying the device list
    // first makes FillDevList build it anew for the units given, so the second run sees the
    // conversion added in between.
    auto runIn = [&](const TSettingsUnits &u) {
        dev.SetDeviceListLength(0);
        dev.DevNum = kDev;
        dev.FlowNum = 1;
        dev.DevType = QStringLiteral("EK280");
        FillDevList(fdb, dev, false, u);
        GetDeviceIntervalValuesForPeriod(ds(), fdb, &dev, common::itHour, dayFrom, dayTo, QTime(10, 0), u.WorkCubes,
                                         u.Pressure, u.Temperature, 60);
    };
    runIn(kelvin);
    EXPECT_EQ(ds().FieldByName(QStringLiteral("T")).DisplayLabel, QStringLiteral("T, [°C]"));
    // Pressure is in the same position: kPa is chosen, no conversion row exists, and the label
    // stays with bar, also after the temperature row is added.
    EXPECT_EQ(ds().FieldByName(QStringLiteral("P")).DisplayLabel, QStringLiteral("P, [бар]"));
    EXPECT_DOUBLE_EQ(val(0, "T").toDouble(), 10);

    // K is the factor and B the offset: 10 * 1 + 273.15 = 283.15.
    exec(QStringLiteral("INSERT INTO UNTRANS (UNSOURCE, K, B, UNDESTIN) VALUES ('C', 1, 273.15, :p1)"),
         {QStringLiteral("К")});
    commit();
    runIn(kelvin);
    EXPECT_EQ(ds().FieldByName(QStringLiteral("T")).DisplayLabel, QStringLiteral("T, [К]"));
    EXPECT_EQ(ds().FieldByName(QStringLiteral("P")).DisplayLabel, QStringLiteral("P, [бар]"));
    EXPECT_NEAR(val(0, "T").toDouble(), 283.15, 1e-3);
}
