/*
 * Checks the stored procedures that turn FC1 journal records into consumption per year, month or
 * hour, along with their helpers for date ranges and extremes. A test stores the device and its
 * unit conversions, adds journal records with growing counters and reads the result rows by column
 * name. A period's consumption is the first counter value of the next period minus its own first
 * value, so the last period with records has none. Averages also take in that first record of the
 * next period.
 */
#include <gtest/gtest.h>

#include <QDateTime>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

#include <cmath>

#include "support/TemplateDatabase.h"

using quorvel::testsupport::DatabaseTest;

namespace {

constexpr qint64 kDev = 5001;

// The default hour is the gas day start that device() stores, so a bare date means the beginning
// of that gas day.
QDateTime at(int y, int m, int d, int h = 10, int min = 0) { return QDateTime(QDate(y, m, d), QTime(h, min)); }

class Fc1Consumption : public DatabaseTest {
protected:
    // A failed ASSERT leaves only this helper and the calling test goes on. It also needs a void
    // function, which is why rows() checks with EXPECT.
    void exec(const QString &sql, const QVariantList &values = {})
    {
        QSqlQuery q(db());
        ASSERT_TRUE(q.prepare(sql)) << q.lastError().text().toStdString();
        for (const QVariant &v : values)
            q.addBindValue(v);
        ASSERT_TRUE(q.exec()) << q.lastError().text().toStdString() << " in " << sql.toStdString();
    }

    // Rows by column name.
    QList<QVariantMap> rows(const QString &sql, const QVariantList &values = {})
    {
        QList<QVariantMap> out;
        QSqlQuery q(db());
        q.setForwardOnly(true);
        EXPECT_TRUE(q.prepare(sql)) << q.lastError().text().toStdString();
        for (const QVariant &v : values)
            q.addBindValue(v);
        EXPECT_TRUE(q.exec()) << q.lastError().text().toStdString();
        while (q.next()) {
            QVariantMap row;
            for (int i = 0; i < q.record().count(); ++i)
                row[q.record().fieldName(i)] = q.value(i);
            out << row;
        }
        return out;
    }

    // The stream is fixed at 1. In these tests type 0 gives years, 1 the months of a year, 3 the
    // hours of a gas day and 7 a single hour.
    QList<QVariantMap> consume(int type, const QDateTime &begin, const QString &unitP = QStringLiteral("kPa"),
                               const QString &unitVW = QStringLiteral("l"))
    {
        return rows(QStringLiteral("SELECT * FROM FC1_CONSUME_ARCHIVE(?, ?, 1, ?, ?, 'K', ?, 'nm3')"),
                    {type, kDev, begin, unitP, unitVW});
    }

    // The device (gas day from 10:00, pressure in bar, working volume in m3) and its conversions.
    void device()
    {
        exec(QStringLiteral("INSERT INTO DEVICES (DEVNUM, FLOWNUM, \"TYPE\", DAYBOUND, UNITP, UNITT, UNITV, UNITN) "
                            "VALUES (?, 1, 'FC1', ?, 'bar', 'C', 'm3', 'm3n')"),
             {kDev, at(2000, 1, 1)});
        // K is the factor: 2 bar become 200 kPa, and 5 m3 become 5000 l.
        exec(QStringLiteral("INSERT INTO UNTRANS (UNSOURCE, K, B, UNDESTIN) VALUES ('bar', 100, 0, 'kPa')"));
        exec(QStringLiteral("INSERT INTO UNTRANS (UNSOURCE, K, B, UNDESTIN) VALUES ('m3', 1000, 0, 'l')"));
    }

    // One journal record: pressure, temperature, correction factor and the two working counters of FD1.
    void record(const char *table, const QDateTime &time, double p, double t, double k, double vpo, double vpb,
                int stream = 1, const char *model = "FC1")
    {
        // The counter is shared by all tests of the process, so a record number is never used
        // twice, whatever the table.
        static int number = 0;
        exec(QStringLiteral("INSERT INTO %1 (DEVTYPE, DEVNUM, STREAM, NUMBERRECORD, TIMERECORD, P_FD1, T_FD1, "
                            "K_KOR_FD1, VP_O_FD1, VP_B_FD1, VC_O_FD1) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")
                 .arg(QLatin1String(table)),
             {QString::fromLatin1(model), kDev, stream, ++number, time, p, t, k, vpo, vpb, 2 * vpo});
    }
};

// A column name absent from the row also counts as null, because a const map lookup then returns
// an invalid QVariant. Names in the null checks must therefore match the procedure's columns
// exactly.
bool isNull(const QVariant &v) { return v.isNull() || !v.isValid(); }

}  // namespace

TEST_F(Fc1Consumption, MonthRequestGivesTwelveMonthsWithAveragesConsumptionAndExtremes)
{
    device();
    const char *monthly = "MMS_FC1_MONTHLY_FR_ARC";
    // The first counter rises from 100 to 200 so that each month has a different consumption,
    // while the second stays at 7 and gives 0 throughout.
    record(monthly, at(2024, 1, 1), 1, 10, 1.0, 100, 7);
    record(monthly, at(2024, 1, 15), 2, 12, 1.0, 120, 7);
    record(monthly, at(2024, 2, 1), 3, 14, 1.0, 150, 7);
    record(monthly, at(2024, 3, 1), 4, 16, 1.0, 180, 7);
    record(monthly, at(2024, 4, 1), 5, 18, 1.0, 200, 7);
    // Not this device's stream, not the model, and before the gas day begins: none of them counts.
    record(monthly, at(2024, 2, 10), 99, 99, 9, 9999, 99, 2);
    record(monthly, at(2024, 2, 11), 99, 99, 9, 9999, 99, 1, "EK270");
    record(monthly, at(2024, 1, 1, 9), 99, 99, 9, 9999, 99);

    // Only the year of the requested moment matters here: a request in mid June still returns
    // January to December.
    const auto r = consume(1, at(2024, 6, 15, 13));
    ASSERT_EQ(r.size(), 12);
    for (int m = 0; m < 12; ++m)
        EXPECT_EQ(r[m]["OUT_TIMERECORD"].toDateTime(), at(2024, m + 1, 1)) << m;

    // January: two records; averages take February's first value in, counted as count + 1.
    EXPECT_DOUBLE_EQ(r[0]["OUT_P_FD1"].toDouble(), (1 + 2 + 3) / 3.0 * 100);
    EXPECT_DOUBLE_EQ(r[0]["OUT_T_FD1"].toDouble(), (10 + 12 + 14) / 3.0);  // no conversion to 'K' is stored
    EXPECT_DOUBLE_EQ(r[0]["OUT_K_KOR_FD1"].toDouble(), 1.0);
    // January is 150 - 100 = 50 m3, counted up to February's first record and not to 120, its own
    // last one. February is 180 - 150 = 30 and March 200 - 180 = 20.
    EXPECT_DOUBLE_EQ(r[0]["OUT_VP_O_FD1"].toDouble(), 50 * 1000.0);
    EXPECT_DOUBLE_EQ(r[1]["OUT_VP_O_FD1"].toDouble(), 30 * 1000.0);
    EXPECT_DOUBLE_EQ(r[2]["OUT_VP_O_FD1"].toDouble(), 20 * 1000.0);
    EXPECT_DOUBLE_EQ(r[0]["OUT_VC_O_FD1"].toDouble(), 100.0);  // no row for 'nm3': unconverted
    // April's next period has no record: its consumption and averages are null.
    EXPECT_TRUE(isNull(r[3]["OUT_VP_O_FD1"]));
    EXPECT_TRUE(isNull(r[3]["OUT_P_FD1"]));

    // Extremes: largest 1, smallest -1, others and nulls 0; equal values 0.
    EXPECT_EQ(r[0]["OUT_EXTREME_VP_O_FD1"].toInt(), 1);
    EXPECT_EQ(r[1]["OUT_EXTREME_VP_O_FD1"].toInt(), 0);
    EXPECT_EQ(r[2]["OUT_EXTREME_VP_O_FD1"].toInt(), -1);
    EXPECT_EQ(r[3]["OUT_EXTREME_VP_O_FD1"].toInt(), 0);
    for (int m = 0; m < 12; ++m) {
        EXPECT_EQ(r[m]["OUT_EXTREME_VP_B_FD1"].toInt(), 0) << m;  // all consumptions 0
        EXPECT_EQ(r[m]["OUT_EXTREME_VP_O_FD2"].toInt(), 0) << m;  // all null
    }
    // The average pressures are 2 bar in January, 3.5 in February and 4.5 in March, so January is
    // the lowest and March the highest.
    EXPECT_EQ(r[0]["OUT_EXTREME_P_FD1"].toInt(), -1);
    EXPECT_EQ(r[2]["OUT_EXTREME_P_FD1"].toInt(), 1);

    // No conversion row for the requested unit: the stored values.
    const auto raw = consume(1, at(2024, 6, 15), QStringLiteral("psi"), QStringLiteral("gal"));
    ASSERT_EQ(raw.size(), 12);
    EXPECT_DOUBLE_EQ(raw[0]["OUT_P_FD1"].toDouble(), 2.0);
    EXPECT_DOUBLE_EQ(raw[0]["OUT_VP_O_FD1"].toDouble(), 50.0);
}

TEST_F(Fc1Consumption, DayByHourGivesTwentyFourHoursFromTheGasDayStart)
{
    device();
    // Twenty-four hours need 25 records, since the last hour's consumption is taken from the
    // record at 10:00 on the next day. Each step of 5 m3 gives 5000 l.
    for (int h = 0; h <= 24; ++h)
        record("MMS_FC1_INTERVAL_FR_ARC", at(2024, 3, 5, 10).addSecs(3600 * h), 2, 10, 1.0, 100 + 5 * h, 0);
    // 17:00 lies inside the gas day that began at 10:00, so the rows run from that hour to 09:00
    // the next morning.
    const auto r = consume(3, at(2024, 3, 5, 17));
    ASSERT_EQ(r.size(), 24);
    EXPECT_EQ(r.first()["OUT_TIMERECORD"].toDateTime(), at(2024, 3, 5, 10));
    EXPECT_EQ(r.last()["OUT_TIMERECORD"].toDateTime(), at(2024, 3, 6, 9));
    for (const auto &row : r) {
        EXPECT_DOUBLE_EQ(row["OUT_VP_O_FD1"].toDouble(), 5000.0);
        EXPECT_EQ(row["OUT_EXTREME_VP_O_FD1"].toInt(), 0);  // all equal
        EXPECT_EQ(row["OUT_EXTREME_P_FD1"].toInt(), 0);
    }

    // Another type: the one hour that starts at the requested hour.
    const auto hour = consume(7, at(2024, 3, 5, 17, 30));
    ASSERT_EQ(hour.size(), 1);
    EXPECT_EQ(hour[0]["OUT_TIMERECORD"].toDateTime(), at(2024, 3, 5, 17));
}

TEST_F(Fc1Consumption, YearRowsCoverTheLastTenYearsAndEveryYearOfRecords)
{
    device();
    const int year = QDate::currentDate().year();
    // An invalid QDateTime is passed as the beginning, because the list of years does not depend
    // on it.
    auto years = [&] {
        QList<int> out;
        for (const auto &row : consume(0, QDateTime()))
            out << row["OUT_TIMERECORD"].toDateTime().date().year();
        return out;
    };
    QList<int> expected;
    // Without any records the list still holds ten years, the current one included.
    for (int y = year - 9; y <= year; ++y)
        expected << y;
    EXPECT_EQ(years(), expected);

    const char *monthly = "MMS_FC1_MONTHLY_FR_ARC";
    // November uses 130 - 100 = 30 and December 150 - 130 = 20. The January record closes December
    // but has no successor, so the following year has a row with no consumption.
    record(monthly, at(year - 12, 11, 1), 2, 10, 1.0, 100, 0);
    record(monthly, at(year - 12, 12, 1), 4, 10, 1.0, 130, 0);
    record(monthly, at(year - 11, 1, 1), 6, 10, 1.0, 150, 0);
    expected.clear();
    // Records from twelve years back extend the list to thirteen rows, including the years between
    // that have no records.
    for (int y = year - 12; y <= year; ++y)
        expected << y;
    EXPECT_EQ(years(), expected);
    const auto r = consume(0, QDateTime());
    // The first year sums its monthly consumptions (30 + 20) and averages their pressures.
    EXPECT_DOUBLE_EQ(r[0]["OUT_VP_O_FD1"].toDouble(), 50 * 1000.0);
    // The months average 3 and 5 bar, and the year averages those two: 4 bar, or 400 kPa.
    EXPECT_DOUBLE_EQ(r[0]["OUT_P_FD1"].toDouble(), ((2 + 4) / 2.0 + (4 + 6) / 2.0) / 2 * 100);
    EXPECT_EQ(r[0]["OUT_EXTREME_VP_O_FD1"].toInt(), 0);  // the only value
    EXPECT_TRUE(isNull(r[1]["OUT_VP_O_FD1"]));
}

TEST_F(Fc1Consumption, DateRangeAndCompareValue)
{
    struct Range {
        int type;
        QDateTime begin, end;
        int count;
        QDateTime secondStart, firstPlus;
    };
    const QDateTime jan = at(2024, 1, 1);
    // Both ends are included, so January 1 to February 1 gives 32 days and a full day gives 25
    // hours. The last column is the first start moved on by a larger unit: a hundred years for
    // years, a year for months, a month for days and a day for hours. Type 9 steps by the hour
    // like type 3.
    const Range ranges[] = {
        {0, jan, at(2026, 1, 1), 3, at(2025, 1, 1), at(2124, 1, 1)},
        {1, jan, at(2025, 1, 1), 13, at(2024, 2, 1), at(2025, 1, 1)},
        {2, jan, at(2024, 2, 1), 32, at(2024, 1, 2), at(2024, 2, 1)},
        {3, jan, at(2024, 1, 2), 25, at(2024, 1, 1, 11), at(2024, 1, 2)},
        {9, jan, jan.addSecs(7200), 3, at(2024, 1, 1, 11), at(2024, 1, 2)},
    };
    for (const Range &c : ranges) {
        SCOPED_TRACE(c.type);
        const auto r = rows(QStringLiteral("SELECT * FROM FC1_DATE_RANGE(?, ?, ?)"), {c.type, c.begin, c.end});
        ASSERT_EQ(r.size(), c.count);
        EXPECT_EQ(r[0]["OUT_TIMEPERIOD"].toDateTime(), c.begin);
        EXPECT_EQ(r[0]["OUT_TIMEPERIOD_NEXT"].toDateTime(), c.secondStart);
        EXPECT_EQ(r[1]["OUT_TIMEPERIOD"].toDateTime(), c.secondStart);
        EXPECT_EQ(r[0]["OUT_TIMEPERIOD_PLUS"].toDateTime(), c.firstPlus);
        EXPECT_EQ(r.last()["OUT_TIMEPERIOD"].toDateTime(), c.end);
    }

    struct Compare {
        QVariant value, lowest, highest;
        int result;
    };
    // A null that still carries a type, so that it is bound as an SQL NULL of type double.
    const QVariant none{QMetaType::fromType<double>()};
    // Values outside the bounds count as extremes as well: 0.5 below 1.0 gives -1 and 7.0 above
    // 5.0 gives 1. Equal bounds, a null value or a null lowest bound give 0.
    const Compare compares[] = {
        {1.0, 1.0, 5.0, -1}, {5.0, 1.0, 5.0, 1},  {3.0, 1.0, 5.0, 0}, {2.0, 2.0, 2.0, 0},
        {none, 1.0, 5.0, 0}, {1.0, none, 5.0, 0}, {0.5, 1.0, 5.0, -1}, {7.0, 1.0, 5.0, 1},
    };
    for (const Compare &c : compares) {
        const auto r = rows(QStringLiteral("SELECT OUT_RESULT FROM COMPARE_VALUE(?, ?, ?)"), {c.value, c.lowest, c.highest});
        ASSERT_EQ(r.size(), 1);
        EXPECT_EQ(r[0]["OUT_RESULT"].toInt(), c.result) << c.value.toString().toStdString();
    }
}
