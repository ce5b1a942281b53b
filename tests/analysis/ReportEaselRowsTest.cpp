/*
 * The tests here run report easels against a small seeded database and compare the rows they build
 * with figures worked out by hand. The fixture inserts three devices and one virtual node, a test
 * adds its own measurement, counter or journal records and commits them, and then an easel is
 * built and executed. Results are read from the data sets in ReportData(), while a counting output
 * stands in for the preview window and shows whether anything was output. Row times, sums over a
 * virtual node, refusals, a user's break-off, unit conversion and counter increases are covered.
 */
#include "analysis/ReportEasel.h"
#include "common/ClientDataset.h"
#include "reports/ReportOutput.h"
#include "support/Lis200TestData.h"
#include "support/PdfText.h"

#include <QDir>
#include <QTemporaryDir>

using namespace quorvel::analysis;
using namespace quorvel::common;

namespace {

// Day comes before month, as in the dates of the reports. The default year 2024 is a leap year,
// which is why the monthly case below can expect 29 February as a gas day.
QDateTime when(int day, int month, int hour = 0, int minute = 0, int second = 0, int ms = 0, int year = 2024)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second, ms));
}

// The text columns (sVr, sKkor, sP) are expected to hold this dash where the value behind them is
// unknown.
const QString kDash = QString(QChar(0x2014));

// Takes the place of the preview window: it shows nothing and counts the calls, so a test can tell
// a report that was output from one that was refused or broken off.
class CountingOutput : public quorvel::reports::ReportOutput
{
public:
    void preview(const quorvel::reports::PreparedReport &) override { ++previews; }
    bool print(const quorvel::reports::PreparedReport &) override { return false; }
    int previews = 0;
};

// Breaks off at the step given.
class BreakingProgress : public TReportProgress
{
public:
    explicit BreakingProgress(int breakAt) : m_breakAt(breakAt) {}
    void Start(int steps, const QString &text) override
    {
        started = steps;
        caption = text;
    }
    // The step is counted before the comparison, so with m_breakAt 3 the first two calls return
    // true and the third returns false.
    bool Step() override { return ++steps < m_breakAt; }
    void Finish() override { ++finished; }
    int started = 0, steps = 0, finished = 0;
    QString caption;

private:
    int m_breakAt;
};

}  // namespace

// An EK270 № 123456, an EK260 № 222222 and a TC220 № 333333; virtual node 7 of (123456.1, +1), (222222.1, -1).
class ReportRowsDb : public quorvel::testsupport::Lis200Db
{
protected:
    // The base set-up runs first because the inserts use its database. DAYBOUND is 10:00 for the
    // three devices; PERIOD is in minutes, so 15 gives 96 interval rows a day.
    void SetUp() override
    {
        Lis200Db::SetUp();
        exec(QStringLiteral("INSERT INTO CUST (CUSTNUM, NAME) VALUES (1, 'Котельная')"), {});
        for (const auto &[num, type, period] : {std::tuple{123456, "EK270", 15}, std::tuple{222222, "EK260", 60},
                                                std::tuple{333333, "TC220", 15}})
            exec(QStringLiteral("INSERT INTO DEVICES (DEVNUM, FLOWNUM, \"TYPE\", CUSTNUM, DAYBOUND, PERIOD) VALUES "
                                "(:p1, 1, :p2, 1, :p3, :p4)"),
                 {num, QString::fromLatin1(type), when(1, 1, 10), period});
        exec(QStringLiteral("INSERT INTO VIRTUALNODE (ID, \"NAME\") VALUES (7, 'Разность')"), {});
        exec(QStringLiteral("INSERT INTO VIRTNODEDEVS (VIRTNODEID, DEVNUM, FLOWNUM, SUMSIGN) VALUES (7, 123456, 1, 1)"), {});
        exec(QStringLiteral("INSERT INTO VIRTNODEDEVS (VIRTNODEID, DEVNUM, FLOWNUM, SUMSIGN) VALUES (7, 222222, 1, -1)"), {});
        commit();
        // Relative paths used during a test resolve inside the fixture's temporary directory.
        QDir::setCurrent(m_dir.path());
    }
    void TearDown() override
    {
        // Leaves the temporary directory before m_dir is destroyed and removes it, since some
        // platforms refuse to delete the current directory of a process.
        QDir::setCurrent(QDir::tempPath());
        Lis200Db::TearDown();
    }
    // The time given is the end of the measured interval: a record at 11:00 supplies the hourly
    // row 10:00-11:00. The verr argument sets the error code of the V channel, and the other three
    // channels get 0.
    void intval(qint64 dev, const QDateTime &at, double v, double n, double p, double t, int verr = 0)
    {
        exec(QStringLiteral("INSERT INTO INTVAL (DEVNUM, FLOWNUM, DEVDATE, V, N, P, T, VERR, NERR, PERR, TERR) VALUES "
                            "(:p1, 1, :p2, :p3, :p4, :p5, :p6, :p7, 0, 0, 0)"),
             {dev, at, v, n, p, t, verr});
    }
    // Device number 0 goes with flow 0 and a node number, which selects the virtual node; any
    // other device number uses flow 1. The easel is handed the address of m_out, a fixture member,
    // so the output outlives the easels local to a test.
    std::unique_ptr<TQuorvelReportEasel> easel(TQuorvelReportType kind, qint64 dev, const QDateTime &from,
                                               const QDateTime &to, int node = 0, QTime dayStart = QTime(10, 0))
    {
        auto e = std::make_unique<TQuorvelReportEasel>(fdb, dev, qint16(dev ? 1 : 0), node, kind, sroPreview, from, to,
                                                       dayStart);
        e->SetReportOutput(&m_out);
        e->PrintTimers = false;
        return e;
    }
    static QVariant at(const ClientDataset &ds, int row, const char *field)
    {
        return ds.Value(row, QString::fromLatin1(field));
    }

    QTemporaryDir m_dir;
    CountingOutput m_out;
};

// No measurements are inserted here, so the row counts come from the requested period alone: 1 to
// 3 March gives 3 daily rows, and one day in steps of 15 minutes gives 24 * 60 / 15 = 96.
TEST_F(ReportRowsDb, FirstRowsOfEveryKind)
{
    // k and l are the dtStart and dtStop expected in row 0, and gasDay is its GasDay. In the
    // monthly case the row from 1 February to 1 March carries the last gas day of the month, 29
    // February.
    struct Case {
        TQuorvelReportType kind;
        QDateTime from, to;
        QTime dayStart;
        QDateTime k, l, gasDay;
        const char *interval;
        int rows;
    } cases[] = {
        {srtHourly, when(1, 3), when(1, 3), QTime(10, 0), when(1, 3, 10, 0, 57, 1), when(1, 3, 11, 0, 0, 1), when(1, 3),
         "10:00-11:00", 24},
        {srtHourly, when(1, 3), when(1, 3), QTime(9, 0), when(1, 3, 9, 0, 57, 1), when(1, 3, 10, 0, 0, 1), when(1, 3),
         "09:00-10:00", 24},
        {srtDailyByIntArc, when(1, 3), when(3, 3), QTime(10, 0), when(1, 3, 10, 0, 57, 1), when(2, 3, 10, 0, 0, 1),
         when(1, 3), "10:00-10:00", 3},
        {srtDailyByDailyArc, when(1, 3), when(3, 3), QTime(10, 0), when(1, 3, 10, 0, 1, 1), when(2, 3, 10, 0, 1, 1),
         when(1, 3), "10:00-10:00", 3},
        {srtMonthly, when(1, 2), when(1, 3), QTime(10, 0), when(1, 2, 10, 0, 57, 1), when(1, 3, 10, 0, 0, 1),
         when(29, 2), "10:00-10:00", 2},
        {srtInterval, when(1, 3), when(1, 3), QTime(10, 0), when(1, 3, 10, 0, 57, 1), when(1, 3, 10, 15, 0, 1),
         when(1, 3), "10:00-10:15", 96},
    };
    for (const Case &c : cases) {
        auto e = easel(c.kind, 123456, c.from, c.to, 0, c.dayStart);
        e->Execute();
        const ClientDataset &ds = e->ReportData().cdsIntervalRep;
        // The count is asserted rather than expected because row 0 is read next.
        ASSERT_EQ(ds.RecordCount(), c.rows) << int(c.kind);
        // A daily-by-daily row without daily archive times spans K to K + 24 h.
        EXPECT_EQ(at(ds, 0, "dtStart").toDateTime(), c.k) << int(c.kind);
        EXPECT_EQ(at(ds, 0, "dtStop").toDateTime(), c.kind == srtDailyByDailyArc ? c.k.addDays(1) : c.l) << int(c.kind);
        EXPECT_EQ(at(ds, 0, "GasDay").toDateTime(), c.gasDay) << int(c.kind);
        EXPECT_EQ(at(ds, 0, "TimeInterval").toString(), QString::fromLatin1(c.interval)) << int(c.kind);
    }
    // The 23:00 row of an hourly report belongs to the next day's 00:00.
    auto e = easel(srtHourly, 123456, when(1, 3), when(1, 3), 0, QTime(0, 0));
    // With the day starting at midnight, row 23 ends at 00:00 on 2 March, and that is the GasHour
    // it must carry.
    e->Execute();
    EXPECT_EQ(at(e->ReportData().cdsIntervalRep, 23, "GasHour").toDateTime(), when(2, 3));
    EXPECT_EQ(at(e->ReportData().cdsIntervalRep, 1, "TimeInterval").toString(), QStringLiteral("01:00-02:00"));
    // One preview per executed easel: the 6 cases plus the midnight report make 7. The check
    // stands before the TC220 run, which uses the same counter.
    EXPECT_EQ(m_out.previews, int(std::size(cases)) + 1);

    // The TC210 family steps by the hour whatever its measurement period.
    auto tc = easel(srtInterval, 333333, when(1, 3), when(1, 3));
    // Device 333333 has PERIOD 15, which would give 96 rows; stepping by the hour gives 24.
    tc->Execute();
    EXPECT_EQ(tc->ReportData().cdsIntervalRep.RecordCount(), 24);
}

// Node 7 adds device 123456 and subtracts 222222. The signs apply to the volumes, while pressure
// and temperature are added without them, as the expected figures of row 0 show.
TEST_F(ReportRowsDb, VirtualDeviceRowsAndNulls)
{
    // Hour 10-11: both members; 11-12: the subtracted member only has Null volumes; 12-13: nothing.
    intval(123456, when(1, 3, 11), 5, 9, 1.5, 10, 2);
    intval(222222, when(1, 3, 11), 2, 3, 1.0, 5, 4);
    intval(123456, when(1, 3, 12), 7, 8, 1.5, 10);
    // V and N are left out and so stay Null, while P has a value: the record exists but has no
    // volumes to subtract.
    exec(QStringLiteral("INSERT INTO INTVAL (DEVNUM, FLOWNUM, DEVDATE, P) VALUES (222222, 1, :p1, 1.0)"), {when(1, 3, 12)});
    // The first member's alarm journal holds an entry in the first hour.
    exec(QStringLiteral("UPDATE OR INSERT INTO TABLEERROR (SOB, ERRCODE, DESCRIPTION) VALUES ('0x7E01', 32257, 'Тест') "
                        "MATCHING (SOB)"), {});
    Int260Row alarm;
    alarm.dev = 123456;
    alarm.at = when(1, 3, 10, 30);
    // 0x7E01 is 32257 in decimal, the ERRCODE of the TABLEERROR row above, so the alarm has a
    // matching description.
    alarm.stae = QStringLiteral("0x7E01");
    int260(alarm);
    // Committed before the easel reads, so the new records are visible to other transactions too.
    commit();

    auto e = easel(srtHourly, 0, when(1, 3), when(1, 3), 7);
    e->Execute();
    const ClientDataset &ds = e->ReportData().cdsIntervalRep;
    ASSERT_EQ(ds.RecordCount(), 24);
    // Signed volumes: 5 - 2 = 3 for Vr and 9 - 3 = 6 for Vs.
    EXPECT_DOUBLE_EQ(at(ds, 0, "Vr").toDouble(), 3);
    EXPECT_DOUBLE_EQ(at(ds, 0, "Vs").toDouble(), 6);
    // Unsigned sum 1.5 + 1.0 = 2.5; with the member's sign it would be 0.5. T likewise is 10 + 5 =
    // 15.
    EXPECT_DOUBLE_EQ(at(ds, 0, "P").toDouble(), 2.5);
    EXPECT_DOUBLE_EQ(at(ds, 0, "T").toDouble(), 15);
    EXPECT_EQ(at(ds, 0, "sVr").toString(), QStringLiteral("3,0000"));
    // The member without a journal entry adds 0 to the error counts instead of wiping them.
    EXPECT_EQ(at(ds, 0, "WE").toInt(), 2);
    // The factor fits the node's summed volumes, 6 / 3 = 2, and not a sum of the members' own
    // factors, 9 / 5 and 3 / 2.
    EXPECT_EQ(at(ds, 0, "sKkor").toString(), QStringLiteral("2,00000"));
    // The Null volume of the subtracted member leaves the 7 of the first one as it is, instead of
    // making the whole sum Null.
    EXPECT_DOUBLE_EQ(at(ds, 1, "Vr").toDouble(), 7);
    // Neither member has a record for 12:00-13:00, so the row exists but its sum stays Null and is
    // shown as a dash, not as 0.
    EXPECT_TRUE(at(ds, 2, "Vr").isNull());
    EXPECT_EQ(at(ds, 2, "sVr").toString(), kDash);
    EXPECT_EQ(at(ds, 2, "sKkor").toString(), kDash);
    // Tag is 1 for a data set in which some rows hold values; the period of Null rows below leaves
    // it at 0.
    EXPECT_EQ(ds.Tag, 1);
    // The working volumes of the two filled rows, 3 + 7 = 10; the Null rows add nothing.
    EXPECT_DOUBLE_EQ(e->Variables().value(QStringLiteral("Wsum")).toDouble(), 10);

    // A period of Null rows.
    auto empty = easel(srtDailyByIntArc, 222222, when(5, 3), when(6, 3));
    empty->Execute();
    EXPECT_EQ(empty->ReportData().cdsIntervalRep.Tag, 0);
    EXPECT_EQ(at(empty->ReportData().cdsIntervalRep, 0, "sVr").toString(), kDash);

    // A non-LIS-200 row with Vr 0 has no correction factor.
    intval(333333, when(1, 3, 11), 0, 0, 1.0, 5);
    commit();
    auto tc = easel(srtHourly, 333333, when(1, 3), when(1, 3));
    tc->Execute();
    EXPECT_EQ(at(tc->ReportData().cdsIntervalRep, 0, "sKkor").toString(), kDash);
}

TEST_F(ReportRowsDb, RefusalsAndBreakOff)
{
    // Each entry pairs a run with the exact message it must raise. The entry that drops a column
    // stands last, as it changes the table for whatever follows in this test.
    const struct {
        std::function<void()> run;
        QString text;
    } refusals[] = {
        {[&] { easel(srtInterval, 0, when(1, 3), when(1, 3), 7)->Execute(); },
         QStringLiteral("Для виртуального прибора невозможно рассчитать интервальные данные!")},
        {[&] { easel(srtHourly, 123456, when(3, 3), when(1, 3))->Execute(); },
         QStringLiteral("Ошибочный интервал агрегирования!: FGasStart >= FGasStop")},
        {[&] {
             // Without the TEMP4 column the query for the additional parameters fails, which
             // forces the error path for reading values. The change is committed before the easel
             // is built.
             exec(QStringLiteral("ALTER TABLE DAILYVALUES DROP TEMP4"), {});
             commit();
             easel(srtDailyByDailyAdditionalParameters, 123456, when(1, 3), when(1, 3))->Execute();
         },
         QStringLiteral("Ошибка GetDeviceIntervalValuesForPeriod!")},
    };
    for (const auto &r : refusals) {
        try {
            r.run();
            // Reached when run() returns normally, so a refusal that stops being raised fails the
            // test instead of passing unnoticed.
            ADD_FAILURE() << "no error: " << r.text.toStdString();
        } catch (const quorvel::common::Error &e) {
            EXPECT_EQ(e.message(), r.text);
        }
    }
    // The refusals end before the output stage, so no preview was opened.
    EXPECT_EQ(m_out.previews, 0);

    // A break-off in the progress window outputs nothing and keeps the rows so far.
    BreakingProgress progress(3);
    auto e = easel(srtHourly, 123456, when(1, 3), when(2, 3));
    e->SetProgress(&progress);
    e->Execute();
    EXPECT_TRUE(e->BrokenByUser());
    EXPECT_EQ(e->ReportData().cdsIntervalRep.RecordCount(), 2);
    EXPECT_EQ(progress.started, 200);
    EXPECT_EQ(progress.caption, QStringLiteral("Подготовка отчёта..."));
    // Finish is due once even after a break-off, otherwise the progress window would stay open.
    EXPECT_EQ(progress.finished, 1);
    EXPECT_EQ(m_out.previews, 0);
}

// Covers the report kinds that fill data sets other than cdsIntervalRep, together with the
// functions that turn error and event codes into text.
TEST_F(ReportRowsDb, PressureFallCountersAndJournals)
{
    // Pressure fall: 01.03 with records, 02.03 without.
    for (int h = 0; h < 4; ++h) {
        // Four hourly records from 11:00 to 14:00, with the working counter going from 100 to 130.
        // That is 10 per hour, the flow expected in sQr.
        Int260Row r;
        r.dev = 123456;
        r.at = when(1, 3, 11 + h);
        r.volR = 100 + 10 * h;
        r.volS = 200 + 20 * h;
        r.pressFall = 0.5;
        int260(r);
    }
    exec(QStringLiteral("INSERT INTO MONVALUES (MONDATE, DEVNUM, FLOWNUM, VCOMM, VADJ, VSTANDCOMM, VSTANDUNDIST, PAVER, "
                        "TAVER) VALUES (:p1, 123456, 1, 1500, 20, 3000, 40, 1.25, 12.5)"),
         {when(1, 3)});
    exec(QStringLiteral("INSERT INTO ERRCODES (ERRCODE, SHORTERR, LONGERR) VALUES (5, 'a', 'обрыв')"), {});
    exec(QStringLiteral("INSERT INTO ERRCODES (ERRCODE, SHORTERR, LONGERR) VALUES (7, 'b', 'нет датчика')"), {});
    commit();

    auto fall = easel(srtPressureFall, 123456, when(1, 3), when(2, 3));
    fall->Execute();
    const ClientDataset &pf = fall->ReportData().cdsPressFallRep;
    // A day without records still gets its row: 2 March has a Null P and a dash in sP.
    ASSERT_EQ(pf.RecordCount(), 2);
    EXPECT_EQ(at(pf, 0, "GasDate").toDateTime(), when(1, 3));
    EXPECT_EQ(at(pf, 0, "sQr").toString(), QStringLiteral("10,0000"));
    EXPECT_EQ(at(pf, 0, "sdP").toString(), QStringLiteral("0,5000"));
    EXPECT_TRUE(at(pf, 1, "P").isNull());
    EXPECT_EQ(at(pf, 1, "sP").toString(), kDash);

    // The request runs from 15 to 20 March, yet the month's record is dated 1 March; it is found
    // because the period is widened to whole months.
    auto months = easel(srtMonthCounters, 123456, when(15, 3), when(20, 3));
    months->Execute();
    const ClientDataset &mc = months->ReportData().qMonRep;
    ASSERT_EQ(mc.RecordCount(), 1);
    EXPECT_NEAR(at(mc, 0, "V").toDouble(), 1500, 1e-9);
    EXPECT_NEAR(at(mc, 0, "VSTU").toDouble(), 40, 1e-9);

    const QHash<int, QString> codes{{5, QStringLiteral("обрыв")}, {7, QStringLiteral("нет датчика")}};
    // The codes are passed per channel, the working volume first and the temperature last. The 0
    // and the Null in the middle add no text, and the remaining parts are joined with a semicolon.
    EXPECT_EQ(Lis100ErrorMessage(codes, 5, 0, QVariant(), 7), QStringLiteral("{Vраб.}: обрыв; {T}: нет датчика"));
    // The two codes differ in bit 0x2000 alone: without it the door is closed, with it open.
    EXPECT_EQ(KPRGEventText(QStringLiteral("0x0402")), QStringLiteral("Дверь шкафа закрыта"));
    EXPECT_EQ(KPRGEventText(QStringLiteral("0x2402")), QStringLiteral("Дверь шкафа открыта"));

    // The LIS-100 journal of a non-LIS-200 type: channel errors with their texts.
    exec(QStringLiteral("UPDATE DEVICES SET \"TYPE\" = 'EK-88' WHERE DEVNUM = 222222"), {});
    intval(222222, when(1, 3, 11), 1, 2, 1, 10, 5);
    commit();
    auto lis100 = easel(srtAlarms, 222222, when(1, 3), when(2, 3));
    lis100->Execute();
    ASSERT_EQ(lis100->ReportData().mtLis100ErrorRep.RecordCount(), 1);
    EXPECT_EQ(at(lis100->ReportData().mtLis100ErrorRep, 0, "ERRMSG").toString(), QStringLiteral("{Vраб.}: обрыв"));
}

// Each volume must use the factor of its own unit. With one pair for both, either Vr would shrink
// to 0.005 or Vs would stay at 9000.
TEST_F(ReportRowsDb, StandardVolumeConvertedWithItsOwnPairAndCounterReadings)
{
    // The standard volume is stored in dm3, the working volume in m3.
    exec(QStringLiteral("UPDATE OR INSERT INTO UNTRANS (UNSOURCE, UNDESTIN, K, B) VALUES ('дм3', 'м3', 0.001, 0) "
                        "MATCHING (UNSOURCE, UNDESTIN)"), {});
    exec(QStringLiteral("UPDATE DEVICES SET UNITV = 'м3', UNITN = 'дм3' WHERE DEVNUM = 123456"), {});
    // The stored 9000 dm3 become 9000 * 0.001 + 0 = 9 m3, while the 5 m3 need no conversion.
    intval(123456, when(1, 3, 11), 5, 9000, 1.5, 10);
    for (int h = 0; h < 2; ++h) {
        Int260Row r;
        // Readings at 11:00 (1000 and 2000) and at 12:00 (1005 and 2009), the ends of rows 0 and
        // 1.
        r.dev = 123456;
        r.at = when(1, 3, 11 + h);
        r.volR = 1000 + 5 * h;
        r.volS = 2000 + 9 * h;
        int260(r);
    }
    commit();
    auto e = easel(srtHourly, 123456, when(1, 3), when(1, 3));
    e->Execute();
    const ClientDataset &ds = e->ReportData().cdsIntervalRep;
    EXPECT_DOUBLE_EQ(at(ds, 0, "Vr").toDouble(), 5);
    EXPECT_NEAR(at(ds, 0, "Vs").toDouble(), 9, 1e-6);
    // Each row shows the counter readings of the record that closes it.
    EXPECT_EQ(at(ds, 0, "sVrAbs").toString(), QStringLiteral("1000,0000"));
    // The reading appears as stored, 2000 + 9, without the factor 0.001 that applies to the
    // interval volume.
    EXPECT_EQ(at(ds, 1, "sVsAbs").toString(), QStringLiteral("2009,0000"));
}

// A row's counter increases run from the reading at its start boundary to the one at its end (a reading stamped
// late at 13:00:20 included), whether the rows are read one by one or over the period.
TEST_F(ReportRowsDb, CounterIncreasesRunFromBoundaryToBoundary)
{
    // 24 rows need 25 readings, from 10:00 on 1 March to 10:00 on 2 March inclusive. The reading
    // for 13:00 comes 20 seconds late and must still close one row and open the next.
    for (int h = 0; h <= 24; ++h) {
        Int260Row r;
        r.dev = 123456;
        r.at = when(1, 3, 10).addSecs(3600 * h + (h == 3 ? 20 : 0));
        // Hourly gains are 4 for volR, 8 for volS, 1 for volRU and 2 for volSU; the expectations
        // below are multiples of the first.
        r.volR = 1000 + 4 * h;
        r.volS = 2 * r.volR;
        r.volRU = 500 + h;
        r.volSU = 2 * r.volRU;
        int260(r);
    }
    commit();
    // The increase is that of VrTot per row: 4 for an hour and 24 * 4 = 96 for the whole gas day.
    const struct {
        TQuorvelReportType kind;
        int rows;
        double increase;
    } cases[] = {{srtHourly, 24, 4}, {srtDailyByIntArc, 1, 96}, {srtDailyByDailyArc, 1, 96}};
    for (const auto &c : cases) {
        // Both ways of reading must give identical figures, so the same expectations run for each.
        for (const bool rowByRow : {true, false}) {
            SCOPED_TRACE(std::to_string(int(c.kind)) + (rowByRow ? " row by row" : " over the period"));
            auto e = easel(c.kind, 123456, when(1, 3), when(1, 3));
            e->ReadRowByRow = rowByRow;
            e->Execute();
            const ClientDataset &ds = e->ReportData().cdsIntervalRep;
            ASSERT_EQ(ds.RecordCount(), c.rows);
            for (int row = 0; row < c.rows; ++row) {
                EXPECT_DOUBLE_EQ(at(ds, row, "VrTot").toDouble(), c.increase) << row;
                EXPECT_DOUBLE_EQ(at(ds, row, "VsTot").toDouble(), 2 * c.increase) << row;
                EXPECT_DOUBLE_EQ(at(ds, row, "VrU").toDouble(), c.increase / 4) << row;
                EXPECT_DOUBLE_EQ(at(ds, row, "VsU").toDouble(), c.increase / 2) << row;
                // The disturbed part is the total less the undisturbed one: 4 - 1 = 3 per hour for
                // the working volume, 8 - 2 = 6 for the standard volume.
                EXPECT_DOUBLE_EQ(at(ds, row, "VrDist").toDouble(), c.increase * 3 / 4) << row;
                EXPECT_DOUBLE_EQ(at(ds, row, "VsDist").toDouble(), c.increase * 3 / 2) << row;
            }
            // The last row shows the closing reading, 1000 + 4 * 24 = 1096.
            EXPECT_DOUBLE_EQ(at(ds, c.rows - 1, "VrAbs").toDouble(), 1096);
        }
    }
}

// Quarter-hour records +1 each from 10:00 to 11:00, none after: each row of the interval report reads its own
// two boundaries; the row after the last record has no counters.
TEST_F(ReportRowsDb, QuarterHourRowsReadTheirOwnBoundaries)
{
    // Five readings, 1000 to 1004, bound the four rows between 10:00 and 11:00.
    for (int q = 0; q <= 4; ++q) {
        Int260Row r;
        r.dev = 123456;
        r.at = when(1, 3, 10).addSecs(900 * q);
        r.volR = 1000 + q;
        r.volS = 2 * r.volR;
        int260(r);
    }
    commit();
    for (const bool rowByRow : {true, false}) {
        SCOPED_TRACE(rowByRow ? "row by row" : "over the period");
        auto e = easel(srtInterval, 123456, when(1, 3), when(1, 3));
        e->ReadRowByRow = rowByRow;
        e->Execute();
        const ClientDataset &ds = e->ReportData().cdsIntervalRep;
        ASSERT_EQ(ds.RecordCount(), 96);
        for (int row = 0; row < 4; ++row) {
            EXPECT_DOUBLE_EQ(at(ds, row, "VrTot").toDouble(), 1) << row;
            EXPECT_DOUBLE_EQ(at(ds, row, "VsTot").toDouble(), 2) << row;
            // The absolute reading is the one at the row's end: row 0 closes at 10:15 with 1001.
            EXPECT_DOUBLE_EQ(at(ds, row, "VrAbs").toDouble(), 1001 + row) << row;
        }
        // Row 4 runs from 11:00 to 11:15. It has a start reading but no end reading, so both the
        // increase and the absolute value are Null.
        EXPECT_TRUE(at(ds, 4, "VrTot").isNull());
        EXPECT_TRUE(at(ds, 4, "VrAbs").isNull());
    }
    // Without the record at 10:00 the first row has no start reading: its increase is unknown, not 0.
    exec(QStringLiteral("DELETE FROM INT260 WHERE DEVDATE = :p1"), {when(1, 3, 10)});
    commit();
    for (const bool rowByRow : {true, false}) {
        SCOPED_TRACE(rowByRow ? "row by row, no start reading" : "over the period, no start reading");
        auto e = easel(srtInterval, 123456, when(1, 3), when(1, 3));
        e->ReadRowByRow = rowByRow;
        e->Execute();
        const ClientDataset &ds = e->ReportData().cdsIntervalRep;
        EXPECT_TRUE(at(ds, 0, "VrTot").isNull());
        // The absolute reading needs the end boundary alone, so row 0 still shows 1001 although
        // its increase is unknown. Row 1 has both boundaries again: 1002 - 1001 = 1.
        EXPECT_DOUBLE_EQ(at(ds, 0, "VrAbs").toDouble(), 1001);
        EXPECT_DOUBLE_EQ(at(ds, 1, "VrTot").toDouble(), 1);
    }
}
