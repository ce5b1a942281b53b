// bench_reports: fills a fresh copy of the template database with a year of hourly records (interval sums and
// LIS-200 interval records) of two EK270 devices, makes them the members (+1, -1) of a virtual device, and
// prints the time the LIS-200 report builder takes to pull a month of hourly rows, a year of daily rows and a
// year of hourly rows (the output goes nowhere), each beside the time a plain fetch of the members' INTVAL and
// INT260 rows of the same period takes in the same run, and their ratio. Each time is the fastest of --runs
// runs (default 5; the report and the fetch take turns), so that a busy machine disturbs the figures less.
// --row-by-row also times the rows read row by row, once (the former way; a year of hourly rows then takes
// about a minute).
//
//   bench_reports [--days N] [--runs N] [--row-by-row]
#include "platform/LocalTimeZone.h"
#include "analysis/ReportEasel.h"
#include "common/FirebirdUtils.h"
#include "reports/ReportOutput.h"
#include "support/TemplateDatabase.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLocale>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

using namespace quorvel;

namespace {

class NoOutput : public reports::ReportOutput
{
public:
    void preview(const reports::PreparedReport &) override {}
    bool print(const reports::PreparedReport &) override { return false; }
};

void fill(common::FirebirdDatabase &db, const QDate &first, int days)
{
    const QDateTime start(first, QTime(0, 0));
    common::ExecIBQuery(db, QStringLiteral("INSERT INTO CUST (CUSTNUM, NAME) VALUES (1, 'Котельная')"));
    for (qint64 dev : {123456, 222222})
        common::ExecIBQuery(db, QStringLiteral("INSERT INTO DEVICES (DEVNUM, FLOWNUM, \"TYPE\", CUSTNUM, DAYBOUND, "
                                               "PERIOD) VALUES (:p1, 1, 'EK270', 1, :p2, 60)"),
                            QVariantList{dev, QDateTime(first, QTime(10, 0))});
    common::ExecIBQuery(db, QStringLiteral("INSERT INTO VIRTUALNODE (ID, \"NAME\") VALUES (7, 'Разность')"));
    common::ExecIBQuery(db, QStringLiteral("INSERT INTO VIRTNODEDEVS (VIRTNODEID, DEVNUM, FLOWNUM, SUMSIGN) VALUES "
                                           "(7, 123456, 1, 1)"));
    common::ExecIBQuery(db, QStringLiteral("INSERT INTO VIRTNODEDEVS (VIRTNODEID, DEVNUM, FLOWNUM, SUMSIGN) VALUES "
                                           "(7, 222222, 1, -1)"));
    auto intval = common::CreatePreparedIBQuery(
        db, QStringLiteral("INSERT INTO INTVAL (DEVNUM, FLOWNUM, DEVDATE, V, N, P, T, VERR, NERR, PERR, TERR) VALUES "
                           "(:p1, 1, :p2, :p3, :p4, 1.5, 10, 0, 0, 0, 0)"));
    auto int260 = common::CreatePreparedIBQuery(
        db, QStringLiteral("INSERT INTO INT260 (DEVNUM, FLOWNUM, DEVDATE, STAE, VOLRTOT, VOLSTTOT, VOLRUN, VOLSTUN, "
                           "KCORRECT, GLNUM, ARCNUM) VALUES (:p1, 1, :p2, '0x8104', :p3, :p4, :p5, :p6, 2.0, :p7, :p8)"));
    int gl = 0;
    for (qint64 dev : {123456, 222222})
        for (int h = 0; h < days * 24; ++h) {
            const QDateTime at = start.addSecs(3600LL * h);
            common::TransmitParamsToQuery(*intval, QVariantList{dev, at, 1.5, 3.0});
            intval->execute();
            common::TransmitParamsToQuery(*int260, QVariantList{dev, at, 1000 + 1.5 * h, 2000 + 3.0 * h,
                                                                1000 + 1.5 * h, 2000 + 3.0 * h, ++gl, gl});
            int260->execute();
        }
    common::Commit_Transaction(db);
}

double seconds(common::FirebirdDatabase &db, analysis::TQuorvelReportType kind, const QDateTime &from,
               const QDateTime &to, bool rowByRow, int &rows, QDateTime &gasStart, QDateTime &gasStop)
{
    NoOutput out;
    analysis::TQuorvelReportEasel easel(db, 0, 0, 7, kind, analysis::sroPreview, from, to, QTime(10, 0));
    easel.SetReportOutput(&out);
    easel.PrintTimers = false;
    easel.ReadRowByRow = rowByRow;
    QElapsedTimer timer;
    timer.start();
    easel.Execute();
    rows = easel.ReportData().cdsIntervalRep.RecordCount();
    gasStart = easel.GasStart();
    gasStop = easel.GasStop();
    return timer.elapsed() / 1000.0;
}

// Every column of every INTVAL and INT260 row of both members within the report period (and the 57 s after).
double plainFetch(common::FirebirdDatabase &db, const QDateTime &from, const QDateTime &to)
{
    QElapsedTimer timer;
    timer.start();
    double sink = 0;
    for (const char *table : {"INTVAL", "INT260"})
        for (qint64 dev : {123456, 222222}) {
            auto q = common::OpenIBQuery(&db,
                                         QStringLiteral("SELECT * FROM %1 WHERE DEVNUM = :pdn AND FLOWNUM = 1 AND DEVDATE "
                                                        "BETWEEN :pd1 AND :pd2")
                                             .arg(QLatin1String(table)),
                                         QVariantList{dev, from, to.addSecs(57)});
            for (; !q->eof(); q->next())
                for (int i = 0; i < q->fieldCount(); ++i)
                    sink += q->value(i).isNull() ? 0 : 1;
        }
    if (sink < 0)
        std::printf("%f", sink);
    return timer.elapsed() / 1000.0;
}

void report(common::FirebirdDatabase &db, const char *name, analysis::TQuorvelReportType kind, const QDateTime &from,
            const QDateTime &to, int runs, bool rowByRow)
{
    int rows = 0;
    QDateTime gasStart, gasStop;
    double t = 0, fetch = 0;
    for (int i = 0; i < runs; ++i) {
        const double run = seconds(db, kind, from, to, false, rows, gasStart, gasStop);
        const double plain = plainFetch(db, gasStart, gasStop);
        t = i == 0 ? run : std::min(t, run);
        fetch = i == 0 ? plain : std::min(fetch, plain);
    }
    std::printf("%s: %d rows in %.2f s (%.2f ms per row); plain fetch %.2f s; ratio %.1f\n", name, rows, t,
                1000 * t / rows, fetch, t / fetch);
    if (rowByRow) {
        const double old = seconds(db, kind, from, to, true, rows, gasStart, gasStop);
        std::printf("%s, row by row: %d rows in %.2f s (%.2f ms per row); ratio %.1f\n", name, rows, old,
                    1000 * old / rows, old / fetch);
    }
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char **argv)
{
    quorvel::platform::pinLocalTimeZone();  // as the programs do
    QCoreApplication app(argc, argv);
    QLocale::setDefault(QLocale::c());
    int days = 366;
    int runs = 5;
    bool rowByRow = false;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--days") && i + 1 < args.size())
            days = std::max(62, args[++i].toInt());
        else if (args[i] == QLatin1String("--runs") && i + 1 < args.size())
            runs = std::max(1, args[++i].toInt());
        else if (args[i] == QLatin1String("--row-by-row"))
            rowByRow = true;
    }

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bench.fdb"));
    testsupport::copyTemplateDatabase(path);
    common::FirebirdDatabase db;
    if (!common::OpenInterbaseDatabase(db, path, QStringLiteral("SYSDBA"), QStringLiteral("masterkey"))) {
        std::fprintf(stderr, "cannot open %s\n", qPrintable(path));
        return 1;
    }
    const QDate first(2023, 1, 1);
    QElapsedTimer fillTimer;
    fillTimer.start();
    fill(db, first, days);
    std::printf("archive: 2 devices x %d hourly records stored in %.1f s\n", days * 24, fillTimer.elapsed() / 1000.0);

    const QDateTime yearStart(first, QTime(0, 0)), yearEnd(first.addDays(days - 2), QTime(0, 0));
    report(db, "hourly report, one month", analysis::srtHourly, yearStart,
           QDateTime(first.addMonths(1).addDays(-1), QTime(0, 0)), runs, rowByRow);
    report(db, "daily report, one year", analysis::srtDailyByIntArc, yearStart, yearEnd, runs, rowByRow);
    report(db, "hourly report, one year", analysis::srtHourly, yearStart, yearEnd, runs, rowByRow);
    db.close();
    return 0;
}
