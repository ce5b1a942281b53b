/*
 * Checks the search for gaps in the hourly archive, the fullness report built on it and the
 * register of devices. The fixture fills whole days with hourly records and can leave some out, so
 * the expected blank periods follow directly from the day numbers. CheckPeriodFullness is tried
 * alone first, then through BuildDataFullnessData, which adds the last read-out, filters and
 * sorting. Interval rows and hourly records are written separately because the two feed different
 * columns of the report.
 */
#include "ReportDb.h"

#include "common/Lis200Archive.h"
#include "report-prep/RegisterFullness.h"

using namespace quorvel::common;
using namespace quorvel::report_prep;
using quorvel::testsupport::ReportDb;

class FullnessDb : public ReportDb
{
protected:
    // 24 hourly records (00:00 to 23:00) of each day but the skipped ones.
    void fullDays(qint64 dev, int firstDay, int lastDay, QSet<int> skip = {}, int flow = 1)
    {
        // Both ends are included. A day counts as full with its own records from 00:00 to 23:00,
        // so the midnight record of the following day is not needed.
        for (int d = firstDay; d <= lastDay; ++d) {
            if (skip.contains(d))
                continue;
            for (int h = 0; h < 24; ++h) {
                Int260Row r;
                r.at = at(d, h);
                r.dev = dev;
                r.flow = flow;
                int260(r);
            }
        }
    }
    static QStringList column(const ClientDataset &ds, const char *field)
    {
        // Gives one field as text in row order, so a single comparison checks the number of rows,
        // their order and their values. A null appears as an empty string.
        QStringList out;
        for (int r = 0; r < ds.RecordCount(); ++r)
            out << ds.Value(r, QString::fromLatin1(field)).toString();
        return out;
    }
};

TEST_F(FullnessDb, BlankPeriodsAreRunsOfIncompleteDays)
{
    // Leaves out days 3, 4, 5 and 9. Neighbouring days join into one range, and a gap of one day
    // is written as a single date.
    fullDays(kDev, 1, 10, {3, 4, 5, 9});
    commit();
    const bool notBroken = false;
    EXPECT_EQ(CheckPeriodFullness(fdb, QStringLiteral("EK260"), 1, kDev, QDate(2024, 3, 1), QDate(2024, 3, 10), false, notBroken),
              QStringLiteral("[03.03.24-05.03.24]; [09.03.24]"));
    // The records were written for flow 1, so for flow 2 the whole period is blank.
    EXPECT_EQ(CheckPeriodFullness(fdb, QStringLiteral("EK260"), 2, kDev, QDate(2024, 3, 1), QDate(2024, 3, 2), false, notBroken),
              QStringLiteral("[01.03.24-02.03.24]"));
    const bool isBroken = true;
    // A break is reported in the returned text, not by an exception, so a caller has to tell this
    // word from a list of periods.
    EXPECT_EQ(CheckPeriodFullness(fdb, QStringLiteral("EK260"), 1, kDev, QDate(2024, 3, 1), QDate(2024, 3, 10), false, isBroken),
              QStringLiteral("ReportBrokenByUser"));
    // A device type the check cannot handle is an error; it must not look like a period without
    // gaps.
    EXPECT_THROW(CheckPeriodFullness(fdb, QStringLiteral("EK-88"), 1, kDev, QDate(2024, 3, 1), QDate(2024, 3, 2), false, notBroken),
                 FullnessError);
}

TEST_F(FullnessDb, SearchFromTheFirstArchiveDay)
{
    // Nine records, 15:00 to 23:00: a first archive day that begins in the afternoon.
    for (int h = 15; h < 24; ++h) {
        Int260Row r;
        r.at = at(10, h);
        int260(r);
    }
    fullDays(kDev, 11, 12);
    commit();
    const bool notBroken = false;
    // With the search from the beginning of the data, the days before the 10th are not gaps, and
    // the part of the 10th before its first record is not held against it.
    EXPECT_EQ(CheckPeriodFullness(fdb, QStringLiteral("EK260"), 1, kDev, QDate(2024, 3, 1), QDate(2024, 3, 12), true, notBroken),
              QString());
    // Only the start of the search moves. A day after the last record is still a gap.
    EXPECT_EQ(CheckPeriodFullness(fdb, QStringLiteral("EK260"), 1, kDev, QDate(2024, 3, 1), QDate(2024, 3, 13), true, notBroken),
              QStringLiteral("[13.03.24]"));
    // Without that option the search begins on the 1st, and the 10th with 9 of 24 hours counts as
    // incomplete, so it closes the range.
    EXPECT_EQ(CheckPeriodFullness(fdb, QStringLiteral("EK260"), 1, kDev, QDate(2024, 3, 1), QDate(2024, 3, 12), false, notBroken),
              QStringLiteral("[01.03.24-10.03.24]"));
    // No data at all: nothing to report.
    EXPECT_EQ(CheckPeriodFullness(fdb, QStringLiteral("EK260"), 1, 777, QDate(2024, 3, 1), QDate(2024, 3, 12), true, notBroken),
              QString());
    // The device's archive limits are exact record times, not whole days.
    QDateTime first, last;
    GetDeviceArchivesMinMaxDates(fdb, first, last, kDev);
    EXPECT_EQ(first, at(10, 15));
    EXPECT_EQ(last, at(12, 23));
}

TEST_F(FullnessDb, DataFullnessRowsFilterAndOrder)
{
    device({.num = 11111111, .cust = QStringLiteral("А")});
    device({.num = 23456789, .flow = 2, .type = QStringLiteral("EK290"), .cust = QStringLiteral("Б")});
    device({.num = 33333333, .type = QStringLiteral("EK220"), .cust = QStringLiteral("В")});  // no read-out statement
    device({.num = 44444444, .cust = QStringLiteral("Г")});                                   // no rows at all
    // The two read-outs lie two hours apart on either side of midnight, which lets the month
    // filter below keep one and drop the other.
    intValRow(11111111, 1, QDateTime(QDate(2024, 3, 15), QTime(23, 0)), 1);
    intValRow(23456789, 2, QDateTime(QDate(2024, 3, 16), QTime(1, 0)), 1);
    // Much later than the row of flow 2. If the flow were ignored, this date would appear as the
    // node's last read-out.
    intValRow(23456789, 1, QDateTime(QDate(2024, 5, 1), QTime(1, 0)), 1);  // the other flow
    // Puts the beginning of this device's data before March. That is why both days of the period
    // are blank for it, although the search starts from the first data.
    intValRow(33333333, 1, QDateTime(QDate(2024, 1, 1), QTime(1, 0)), 1);
    // Only 1 March is filled, so 2 March remains as the gap of the period.
    fullDays(11111111, 1, 1);
    fullDays(23456789, 1, 1, {}, 2);
    commit();
    const QString s = sample({QStringLiteral("11111111"), QStringLiteral("23456789.2"), QStringLiteral("33333333"),
                              QStringLiteral("44444444")});
    ReportRun r = run();
    int steps = 0, total = 0;
    // The callbacks stay in r for all the builds below, so steps keeps growing; the counters are
    // compared right after the first build.
    r.progress.start = [&](int n) { total = n; };
    r.progress.step = [&] { ++steps; };
    r.options.fromDataBeginning = true;
    ClientDataset ds;
    BuildDataFullnessData(fdb, s, QDate(2024, 3, 1), QDate(2024, 3, 2), QDate(2024, 5, 15), r, ds);
    EXPECT_EQ(column(ds, "sDevNum"), (QStringList{"11111111", "23456789.2", "33333333", "44444444"}));
    // 33333333 has interval values but no hourly records.
    EXPECT_EQ(column(ds, "BlankPeriods"), (QStringList{"[02.03.24]", "[02.03.24]", "[01.03.24-02.03.24]", ""}));
    EXPECT_EQ(ds.Value(0, QStringLiteral("LastReadout")).toDateTime(), QDateTime(QDate(2024, 3, 15), QTime(23, 0)));
    EXPECT_EQ(ds.Value(1, QStringLiteral("LastReadout")).toDateTime(), QDateTime(QDate(2024, 3, 16), QTime(1, 0)));
    // The interval row of this device exists, but its type gives no read-out date, so the field
    // stays null.
    EXPECT_TRUE(ds.Value(2, QStringLiteral("LastReadout")).isNull());
    EXPECT_EQ(ds.Value(0, QStringLiteral("CustRespon")).toString(), QStringLiteral("Иванов"));
    EXPECT_EQ(total, 4);
    EXPECT_EQ(steps, 4);

    // Drops 44444444, whose blank periods are empty.
    r.options.onlyWithBlanks = true;
    BuildDataFullnessData(fdb, s, QDate(2024, 3, 1), QDate(2024, 3, 2), QDate(2024, 5, 15), r, ds);
    EXPECT_EQ(column(ds, "sDevNum"), (QStringList{"11111111", "23456789.2", "33333333"}));

    // "больше 2 месяцев" on 15.05.2024: read out on or before 15.03.2024; descending order.
    r.options.onlyWithBlanks = false;
    // The limit is a whole day: 15 March 23:00 passes, 16 March 01:00 does not. Devices without a
    // read-out date are left out too.
    r.options.lastReadoutFilter = 2;
    BuildDataFullnessData(fdb, s, QDate(2024, 3, 1), QDate(2024, 3, 2), QDate(2024, 5, 15), r, ds);
    EXPECT_EQ(column(ds, "sDevNum"), QStringList{"11111111"});
    r.options.lastReadoutFilter = 0;
    // Nulls go to the end in descending order as well.
    r.options.lastReadoutOrder = 2;
    BuildDataFullnessData(fdb, s, QDate(2024, 3, 1), QDate(2024, 3, 2), QDate(2024, 5, 15), r, ds);
    EXPECT_EQ(column(ds, "sDevNum"), (QStringList{"23456789.2", "11111111", "33333333", "44444444"}));

    broken = true;
    // Uses a new run() without the options set above, so the empty result comes from the flag
    // alone.
    BuildDataFullnessData(fdb, s, QDate(2024, 3, 1), QDate(2024, 3, 2), QDate(2024, 5, 15), run(), ds);
    EXPECT_EQ(ds.RecordCount(), 0);
}

TEST_F(FullnessDb, RegisterOfTheSampleDevices)
{
    device({.num = 11111111, .cust = QStringLiteral("А"), .adres = QStringLiteral("ул. Очень Длинная Улица, дом 15"),
            .complNum = QStringLiteral(" 42 ")});
    device({.num = 23456789, .flow = 2, .type = QStringLiteral("EK290"), .cust = QStringLiteral("Б")});
    // 30 December 1899 is day zero of OLE and Delphi dates and here means that no date was
    // entered; it must come out as null.
    exec(QStringLiteral("UPDATE DEVICES SET METERATTEST = :p1, ATTESTATION = :p2, METERCI = 4 WHERE DEVNUM = 11111111"),
         {QDateTime(QDate(2023, 5, 6), QTime(0, 0)), QDateTime(QDate(1899, 12, 30), QTime(0, 0))});
    commit();
    const QString s = sample({QStringLiteral("11111111"), QStringLiteral("23456789.2")});
    ReportRun r = run();
    r.options.contractSource = ContractSource::Customer;
    ClientDataset ds;
    ASSERT_EQ(BuildDeviceRegisterData(fdb, s, r, ds), 2);
    // The address is cut to its first 20 characters.
    EXPECT_EQ(ds.Value(0, QStringLiteral("ADRES")).toString(), QStringLiteral("ул. Очень Длинная Ул"));
    EXPECT_EQ(ds.Value(0, QStringLiteral("COMPLNUM")).toString(), QStringLiteral("42"));
    // A missing number becomes 0, while the other device's text is only stripped of its blanks.
    EXPECT_EQ(ds.Value(1, QStringLiteral("COMPLNUM")).toString(), QStringLiteral("0"));
    EXPECT_EQ(ds.Value(0, QStringLiteral("CONTRACTCALC")).toString(), QStringLiteral("К-А"));
    EXPECT_EQ(ds.Value(0, QStringLiteral("METERATTEST")).toDateTime().date(), QDate(2023, 5, 6));
    EXPECT_TRUE(ds.Value(0, QStringLiteral("ATTESTATION")).isNull());
    EXPECT_EQ(ds.Value(0, QStringLiteral("METERCI")).toInt(), 4);
    EXPECT_EQ(ds.Value(1, QStringLiteral("DEVICECI")).toInt(), 0);
    EXPECT_EQ(column(ds, "sDevNum"), (QStringList{"11111111", "23456789.2"}));
    // DEVNUM is the bare number; only the display text above carries the flow.
    EXPECT_EQ(ds.Value(1, QStringLiteral("DEVNUM")).toLongLong(), 23456789);
    // Same sample, other source: the contract now comes from the device and no longer from its
    // customer.
    r.options.contractSource = ContractSource::Device;
    BuildDeviceRegisterData(fdb, s, r, ds);
    EXPECT_EQ(ds.Value(0, QStringLiteral("CONTRACTCALC")).toString(), QStringLiteral("Д-11111111"));

    // A text that is not a number stops the build instead of turning into 0 without notice.
    exec(QStringLiteral("UPDATE DEVICES SET COMPLNUM = '12a' WHERE DEVNUM = 23456789"), {});
    commit();
    EXPECT_THROW(BuildDeviceRegisterData(fdb, s, r, ds), ReportError);
    broken = true;
    // The broken run comes before the bad number can raise its error, so it returns 0 and does not
    // throw.
    EXPECT_EQ(BuildDeviceRegisterData(fdb, s, run(), ds), 0);
    EXPECT_EQ(ds.RecordCount(), 0);
}
