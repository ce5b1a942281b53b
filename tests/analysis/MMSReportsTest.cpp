/*
 * Checks the period repair, the choice of archive tables and the building of QSonic and FC1
 * reports against a temporary database with known rows. The fixture copies the template, fills it
 * and connects the data module before a test body runs. A report test then passes a request to
 * BuildMMSReport, which leaves its rows in a dataset of the data module and returns the totals and
 * captions as report variables, so both places are checked. Row counts and sums follow from the
 * rows inserted by fillMMSDatabase and must change together with them.
 */
#include <gtest/gtest.h>

#include "MMSTestData.h"
#include "analysis/MMSDataModule.h"
#include "analysis/MMSReports.h"
#include "analysis/ReportEasel.h"
#include "reports/PreparedReport.h"
#include "reports/ReportOutput.h"
#include "reports/ReportPainter.h"
#include "support/ProgramFolder.h"

#include <QDir>

using namespace quorvel;
using namespace quorvel::analysis;
using testsupport::at;

namespace {

class MMSData : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The copy has to exist before it can be filled, and the rows have to be there before the
        // module connects. A failed assertion in fillMMSDatabase returns from that helper alone,
        // so the connection is still tried, but GoogleTest then skips the test body.
        file = app.dir.filePath(QStringLiteral("Quorvel.fdb"));
        testsupport::copyTemplateDatabase(file);
        testsupport::fillMMSDatabase(file);
        ASSERT_TRUE(dm.Connect(file, QStringLiteral("SYSDBA"), QStringLiteral("masterkey")));
    }
    // Both day bounds say 10:00, once as a plain time and once on 30.12.1899, the zero day of
    // Delphi dates, which is also how DEVICES.DAYBOUNDPR is filled. Stop is the last gas day
    // included, so equal dates ask for one day.
    TMMSReportRequest request(qint64 devNum, const QString &type, const QDate &start, const QDate &stop,
                              qint16 stream = 1)
    {
        TMMSReportRequest r;
        r.DevNum = devNum;
        r.StreamNum = stream;
        r.DevType = type;
        r.DayBound = QTime(10, 0);
        r.DayBoundPr = QDateTime(QDate(1899, 12, 30), QTime(10, 0));
        r.Start = start;
        r.Stop = stop;
        return r;
    }
    // Declared before dm and therefore destroyed after it: the folder with the database file
    // outlives the data module that has it open.
    testsupport::TempAppFolder app;
    QString file;
    TMMS_DM dm;
};

// Counts the steps of a report's progress.
struct CountingProgress : TReportProgress {
    // Step raises the counter before comparing, so the default of -1 is never met and the report
    // runs to its end.
    int steps = 0, breakAfter = -1;
    void Start(int, const QString &) override {}
    // False on exactly one call: with breakAfter = 3 the answers are true, true, false.
    bool Step() override { return ++steps != breakAfter; }
    void Finish() override {}
};

}  // namespace

TEST(MMSArchivePeriod, ReversedPeriodIsRepairedByThePickerInUse)
{
    // The start lies 17 hours after the end. With the Start picker the start keeps its date, moves
    // to 10:00, and the end follows one millisecond short of 24 hours later. With End the end
    // stays at 11 March 15:00 and the start becomes 10 March 15:00:00.001. With None both stay as
    // they are, yet the result is still true.
    const QDateTime start(QDate(2024, 3, 12), QTime(8, 0)), end(QDate(2024, 3, 11), QTime(15, 0));
    struct Case {
        TPeriodPicker picker;
        QDateTime start, end;
    } cases[] = {
        {TPeriodPicker::Start, QDateTime(QDate(2024, 3, 12), QTime(10, 0)),
         QDateTime(QDate(2024, 3, 13), QTime(9, 59, 59, 999))},
        {TPeriodPicker::End, end.addMSecs(-(24 * 3600 * 1000 - 1)), end},
        {TPeriodPicker::None, start, end},
    };
    for (const Case &c : cases) {
        // Fresh copies for each case, because the function changes its arguments in place.
        QDateTime s = start, e = end;
        EXPECT_TRUE(CheckArchivesPeriod(s, e, c.picker));
        EXPECT_EQ(s, c.start) << int(c.picker);
        EXPECT_EQ(e, c.end) << int(c.picker);
    }
    // Equal bounds do not count as reversed: the result is false and the start keeps its 8:00.
    QDateTime s = start, e = start;
    EXPECT_FALSE(CheckArchivesPeriod(s, e, TPeriodPicker::Start));
    EXPECT_EQ(s, start);
}

TEST_F(MMSData, ArchiveTablesFollowTheDeviceModel)
{
    // The flag selects the FC1 set of tables. A QSonic has no monthly or gas parameter archive, so
    // callers must expect a null pointer here.
    EXPECT_EQ(dm.ArchiveTable(TMMSArchive::Monthly, false), nullptr);
    EXPECT_EQ(dm.ArchiveTable(TMMSArchive::GasParams, false), nullptr);
    EXPECT_EQ(dm.ArchiveTable(TMMSArchive::Error, false), &dm.mtMMSErrorArc);
    EXPECT_EQ(dm.ArchiveTable(TMMSArchive::Error, true), &dm.mtFC1EventArc);
    // The same page means different journals in the two models: the Error page of an FC1 shows its
    // event table, so it bears the caption that the Event page has for a QSonic.
    const std::tuple<TMMSArchive, const char *, const char *> captions[] = {
        {TMMSArchive::Event, "Архив событий", "Архив изменений"},
        {TMMSArchive::Error, "Архив ошибок", "Архив событий"},
        {TMMSArchive::Param, "Архив параметров", "Метрологический архив"}};
    for (const auto &[page, qsonic, fc1] : captions) {
        EXPECT_EQ(TMMS_DM::ArchiveCaption(page, false), QString::fromUtf8(qsonic));
        EXPECT_EQ(TMMS_DM::ArchiveCaption(page, true), QString::fromUtf8(fc1));
    }

    const QDateTime from = at(1, 0), to = at(31, 23);
    dm.OpenArchive(dm.mtMMSIntArc, 500, QStringLiteral("QSonic"), 1, from, to);
    // Four hourly rows and the second row of 10:00-11:00, all within March.
    EXPECT_EQ(dm.mtMMSIntArc.RecordCount(), 5);
    dm.mtMMSIntArc.SetIndexFieldNames(QStringLiteral("TIMERECORD DESC;NUMBERRECORD ASC;"));
    EXPECT_EQ(dm.mtMMSIntArc.Value(0, QStringLiteral("TIMERECORD")).toDateTime(), at(1, 14, 30));
    // The order stays for the next reload.
    dm.OpenArchive(dm.mtMMSIntArc, 500, QStringLiteral("QSonic"), 1, from, at(1, 12));
    // The narrower period leaves 10:30, 10:50 and 11:30. The descending order puts 11:30 first,
    // while an ascending one would give 10:30.
    EXPECT_EQ(dm.mtMMSIntArc.Value(0, QStringLiteral("TIMERECORD")).toDateTime(), at(1, 11, 30));

    dm.OpenArchive(dm.mtMMSParamArc, 500, QStringLiteral("QSonic"), 1, from, to);
    EXPECT_EQ(dm.mtMMSParamArc.Value(0, QStringLiteral("Pressure")).toDouble(), 5.5);
    EXPECT_EQ(dm.mtMMSParamArc.Field(dm.mtMMSParamArc.FieldIndex(QStringLiteral("Pressure"))).label(),
              QStringLiteral("Давление"));
    // FC1 stream tables hold one stream; the logs are the device's.
    dm.OpenArchive(dm.mtFC1IntArc, 600, QStringLiteral("FC1"), 2, from, to);
    // Two of the four stored interval rows belong to stream 2. The system parameter row is
    // inserted without a stream, so it is found for stream 2 as well.
    EXPECT_EQ(dm.mtFC1IntArc.RecordCount(), 2);
    dm.OpenArchive(dm.mtFC1SysparamArc, 600, QStringLiteral("FC1"), 2, from, to);
    EXPECT_EQ(dm.mtFC1SysparamArc.RecordCount(), 1);
    EXPECT_EQ(dm.mtFC1IntArc.DisplayText(0, dm.mtFC1IntArc.FieldIndex(QStringLiteral("VC_FD1"))), QStringLiteral("10.0000"));
}

TEST_F(MMSData, QSonicHourlyReportHasOneRowPerHourOfTheGasDays)
{
    CountingProgress progress;
    bool complete = false;
    const reports::Report r = BuildMMSReport(dm, TMMSReportKind::QSonicHourly,
                                             request(500, QStringLiteral("QSonic"), QDate(2024, 3, 1), QDate(2024, 3, 1)),
                                             &progress, &complete);
    EXPECT_TRUE(complete);
    const common::ClientDataset &ds = dm.cds_MMSIntervalRep;
    // One gas day runs from 10:00 on 1 March to 10:00 on 2 March and gives 24 rows, although just
    // four of its hours have data. The last row, 09:00 - 10:00, falls on 2 March by the calendar
    // but keeps 1 March as its gas day.
    ASSERT_EQ(ds.RecordCount(), 24);
    EXPECT_EQ(ds.Value(0, QStringLiteral("TIMEINTERVAL")).toString(), QStringLiteral("10:00 - 11:00"));
    EXPECT_EQ(ds.Value(23, QStringLiteral("TIMEINTERVAL")).toString(), QStringLiteral("09:00 - 10:00"));
    EXPECT_EQ(ds.Value(0, QStringLiteral("dtStart")).toDateTime(), at(1, 10).addMSecs(1));
    EXPECT_EQ(ds.Value(23, QStringLiteral("GASDAY")).toDateTime().date(), QDate(2024, 3, 1));
    // The earliest row of the hour counts, whatever order it was stored in.
    EXPECT_EQ(ds.Value(0, QStringLiteral("TIMERECORD")).toDateTime(), at(1, 10, 30));
    EXPECT_EQ(ds.Value(0, QStringLiteral("NotNullRecord")).toInt(), 1);
    // 12:00 - 13:00 has no row.
    EXPECT_TRUE(ds.Value(2, QStringLiteral("VPFORADELT")).isNull());
    EXPECT_TRUE(ds.Value(2, QStringLiteral("NotNullRecord")).isNull());
    const QStringList sums{"Wsum", "WRevSum", "WDisSum", "WDisRevSum"};
    // Four hours with 1.5, 0.5, 0.25 and 0.125 each. The 10:50 row carries 9 in every delta and
    // must stay out: counted as well, it would raise the first sum from 6 to 15.
    const double expected[] = {6, 2, 1, 0.5};
    for (int i = 0; i < sums.size(); ++i)
        EXPECT_DOUBLE_EQ(r.variables.value(sums[i]).toDouble(), expected[i]) << sums[i].toStdString();
    EXPECT_EQ(r.variables.value(QStringLiteral("SupFirm")).toString(), QStringLiteral("Газ-Сервис"));
    EXPECT_EQ(r.variables.value(QStringLiteral("Customer")).toString(), QStringLiteral("Газпотребитель"));
    EXPECT_EQ(r.variables.value(QStringLiteral("DayBeginProg")).toString(), QStringLiteral("10:00:00"));
    EXPECT_TRUE(r.variables.value(QStringLiteral("DayBeginDev")).isNull());
    EXPECT_EQ(r.variables.value(QStringLiteral("CounterNo")).toString(), QStringLiteral("M77"));
    const reports::PreparedReport prepared = reports::prepareReport(r);
    // Fatal on failure, because page 0 is read and painted below.
    ASSERT_EQ(prepared.pageCount(), 1);
    EXPECT_TRUE(prepared.pageTexts(0).contains(QStringLiteral("10:00 - 11:00")));
    // The first page for a look at it.
    const QString dir = QStringLiteral(QUORVEL_BIN_DIR "/screenshots");
    // Saving does not create folders, so the path is made first; mkpath also succeeds when it
    // already exists.
    QDir().mkpath(dir);
    EXPECT_TRUE(reports::renderPage(prepared, 0, 110).save(dir + QStringLiteral("/quorvel-mms-qsonic-hourly.png")));

    const reports::Report two = BuildMMSReport(
        dm, TMMSReportKind::QSonicHourly, request(500, QStringLiteral("QSonic"), QDate(2024, 3, 1), QDate(2024, 3, 2)));
    // The printed period ends at the close of the last gas day, so a stop of 2 March reads as 3
    // March 10:00.
    EXPECT_EQ(two.variables.value(QStringLiteral("ReportPeriod")).toString(),
              QStringLiteral("с 01.03.2024 10:00:00 по 03.03.2024 10:00:00"));

    // A break of the progress leaves the report unshown.
    CountingProgress breaking;
    breaking.breakAfter = 3;
    BuildMMSReport(dm, TMMSReportKind::QSonicHourly,
                   request(500, QStringLiteral("QSonic"), QDate(2024, 3, 1), QDate(2024, 3, 1)), &breaking, &complete);
    // The variable still held true from the first build, so false proves that the broken run wrote
    // it.
    EXPECT_FALSE(complete);
}

TEST_F(MMSData, QSonicDailyReportHasOneRowPerDay)
{
    const reports::Report r = BuildMMSReport(
        dm, TMMSReportKind::QSonicDaily, request(500, QStringLiteral("QSonic"), QDate(2024, 3, 1), QDate(2024, 3, 3)));
    const common::ClientDataset &ds = dm.cds_MMSDailyRep;
    // The stored rows are stamped 2, 3 and 4 March at 10:00, the ends of their gas days, while the
    // report dates them by the day they cover, 1 to 3 March. Three rows of 24 make the total of
    // 72.
    ASSERT_EQ(ds.RecordCount(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(ds.Value(i, QStringLiteral("TIMERECORD")).toDateTime().date(), QDate(2024, 3, 1 + i));
    EXPECT_DOUBLE_EQ(r.variables.value(QStringLiteral("WSum")).toDouble(), 72);
}

TEST_F(MMSData, FC1DailyReportMarksEachGasMonthAlikeInTwoReports)
{
    // Both runs use the same data module, so anything left in its dataset by the first report
    // would show up as different marks in the second.
    for (int run = 0; run < 2; ++run) {
        CountingProgress progress;
        const reports::Report r = BuildMMSReport(
            dm, TMMSReportKind::FC1Daily, request(600, QStringLiteral("FC1"), QDate(2024, 3, 15), QDate(2024, 5, 2)),
            &progress);
        const common::ClientDataset &ds = dm.ibqFC1DailyRep;
        ASSERT_GT(ds.RecordCount(), 0);
        // The period from 15 March to 2 May is widened to whole gas months: the first row is 1
        // March 10:00, the last 1 June 10:00.
        EXPECT_EQ(ds.Value(0, QStringLiteral("TIMEPERIOD")).toDateTime(), at(1, 10));
        EXPECT_EQ(ds.Value(ds.RecordCount() - 1, QStringLiteral("TIMEPERIOD")).toDateTime(), at(1, 10, 0, 6));
        QList<QDate> marked;
        for (int i = 0; i < ds.RecordCount(); ++i)
            if (!ds.Value(i, QStringLiteral("GAS_PERIOD")).isNull())
                marked << ds.Value(i, QStringLiteral("GAS_PERIOD")).toDateTime().date();
        // Comparing whole lists also catches a month marked twice or out of order. May and June
        // are marked although no daily rows are stored for them.
        EXPECT_EQ(marked, (QList<QDate>{QDate(2024, 3, 1), QDate(2024, 4, 1), QDate(2024, 5, 1), QDate(2024, 6, 1)}))
            << run;
        EXPECT_EQ(progress.steps, 4);
        EXPECT_EQ(ds.Value(0, QStringLiteral("VC_O_DELTA_FD1")).toDouble(), 24);
        // The FC1 report carries no QSonic sums.
        EXPECT_TRUE(r.variables.value(QStringLiteral("Wsum")).isNull());
    }
    dm.OpenFC1InfoRep(600, 2);
    // Device 600 has a DEVICES row for each of its two streams, and the stream number narrows them
    // to one.
    ASSERT_EQ(dm.ibqFC1InfoRep.RecordCount(), 1);
    EXPECT_EQ(dm.ibqFC1InfoRep.Value(0, QStringLiteral("CUSTNAME")).toString(), QStringLiteral("Котельная"));
}

TEST_F(MMSData, ReportsWithoutADeviceAndThePreview)
{
    reports::HeadlessReportOutput output(app.dir.path());
    for (TMMSReportKind kind : {TMMSReportKind::FC1Interval, TMMSReportKind::FC1Daily}) {
        try {
            RunMMSReport(dm, kind, nullptr, output);
            // Not fatal, so the second report kind is still tried after a failure of the first.
            ADD_FAILURE() << "no error";
        } catch (const MMSReportError &e) {
            EXPECT_EQ(QString::fromUtf8(e.what()), QStringLiteral("Невозможно сформировать отчёт!\rОшибка: SelectedDevice = nil"));
        }
    }
    // Unlike the FC1 kinds, the QSonic report without a device returns quietly. The empty preview
    // name has to be checked before the FC1 report below produces one.
    RunMMSReport(dm, TMMSReportKind::QSonicHourly, nullptr, output);
    EXPECT_TRUE(output.lastPreviewFile().isEmpty());
    const TMMSReportRequest r = request(600, QStringLiteral("FC1"), QDate(2024, 3, 1), QDate(2024, 3, 1));
    RunMMSReport(dm, TMMSReportKind::FC1Interval, &r, output);
    EXPECT_TRUE(QFileInfo::exists(output.lastPreviewFile()));
    // One row more than the QSonic hourly report gives for a single gas day.
    EXPECT_EQ(dm.ibqFC1IntervalRep.RecordCount(), 25);
}
