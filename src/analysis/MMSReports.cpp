/*
 * Builds the hourly, daily and interval reports of an MMS device and previews them. A device and
 * two dates become a request, and the build step turns the request and a report kind into rows,
 * heading variables and a finished layout. The rows live in data sets of the shared TMMS_DM, so
 * each build replaces what an earlier one left there. QSonic kinds run one query per time window
 * here, while FC1 kinds leave the loading to the data module. Rows must be in place before totals
 * are read, since the aggregates work on the loaded data set.
 */
#include "analysis/MMSReports.h"

#include "analysis/ReportEasel.h"
#include "analysis/ArchiveReportLayout.h"
#include "common/DeviceHelpers.h"
#include "common/FirebirdUtils.h"
#include "common/GasTree.h"
#include "reports/DatasetSource.h"
#include "reports/PreparedReport.h"
#include "reports/ReportOutput.h"
#include "reports/ReportTable.h"

namespace quorvel::analysis {

using common::ClientDataset;
using namespace reports;

namespace {

QString dateText(const QDateTime &m) { return m.date().toString(QStringLiteral("dd.MM.yyyy")); }
QString timeText(const QTime &t) { return t.toString(QStringLiteral("HH:mm:ss")); }
QString hourText(const QDateTime &m) { return m.time().toString(QStringLiteral("HH:mm")); }

// A Null day boundary stays Null, so the report can tell it from midnight, which gives 00:00:00.
QVariant timeTextOrNull(const QVariant &v)
{
    if (v.isNull() || !v.isValid())
        return QVariant();
    return timeText(v.toDateTime().time());
}

// The firm, device and customer variables of every MMS report, the period from `start` to `stop`.
QVariantMap reportVariables(TMMS_DM &dm, const TMMSReportRequest &r, const QDateTime &stop, const QDateTime &start)
{
    // Mind the parameter order: `stop` comes before `start`, and both callers pass them that way
    // round. Swapping them still compiles and would only turn the printed period about.
    const common::TQuorvelDBGlobals firm = common::GetQuorvelDBGlobals(dm.IBDatabase1);
    const common::TDeviceAndCustomerFields dev = common::GetDeviceAndCustomerFields(dm.IBDatabase1, r.DevNum, r.StreamNum);
    QVariantMap v;
    v[QStringLiteral("QuorvelVersion")] = common::GetQuorvelAnalizVersion();
    v[QStringLiteral("SupFirm")] = firm.SupFirm;
    v[QStringLiteral("Customer")] = dev.CustName;
    v[QStringLiteral("GasObject")] = QStringLiteral("Узел учёта газа");
    v[QStringLiteral("DevAddress")] = dev.Adres;
    v[QStringLiteral("WUnit")] = QStringLiteral("м3");
    v[QStringLiteral("Corrector_TypeNo")] = r.DevType;
    // The device number goes out under the name FlowNum; StreamNum serves the lookup above and is
    // not printed here.
    v[QStringLiteral("FlowNum")] = QString::number(r.DevNum);
    v[QStringLiteral("DayBeginDev")] = timeTextOrNull(dev.DayBound);
    v[QStringLiteral("DayBeginProg")] = timeTextOrNull(r.DayBoundPr);
    // With B = 10:00 and 1 March for both dates a QSonic report prints 10:00:00 on 1 March to
    // 10:00:00 on 2 March; the format drops the extra millisecond of its start.
    v[QStringLiteral("ReportPeriod")] = QStringLiteral("с ") + dateText(start) + u' ' + timeText(start.time()) +
                                        QStringLiteral(" по ") + dateText(stop) + u' ' + timeText(stop.time());
    v[QStringLiteral("CounterModel")] = dev.MeterType;
    v[QStringLiteral("CounterNo")] = dev.MeterNum;
    v[QStringLiteral("CounterMPI")] = dev.MeterCI;
    v[QStringLiteral("CounterVeriDate")] =
        dev.MeterAttest.isNull() || !dev.MeterAttest.isValid() ? QVariant() : QVariant(dateText(dev.MeterAttest.toDateTime()));
    v[QStringLiteral("SupPerson")] = firm.SupPerson;
    v[QStringLiteral("CustPerson")] = dev.CustPerson;
    v[QStringLiteral("CustDuty")] = dev.CustDuty;
    v[QStringLiteral("CustPhone")] = dev.CustPhone;
    v[QStringLiteral("CustContract")] = dev.CustContract;
    v[QStringLiteral("DevPerson")] = dev.Contact;
    return v;
}

// The QSonic rows: one per window of an hour (or a day) from the start date + B to the stop date + B + 24 h.
bool fillQSonicRows(TMMS_DM &dm, bool daily, const TMMSReportRequest &r, TReportProgress *progress,
                    QDateTime &gasStart, QDateTime &gasStop)
{
    ClientDataset &ds = daily ? dm.cds_MMSDailyRep : dm.cds_MMSIntervalRep;
    const qint64 bMs = r.DayBound.msecsSinceStartOfDay();
    // The start lies one millisecond past the boundary because BETWEEN includes both ends: with B
    // = 10:00 a daily record stamped 10:00:00.000 on 1 March falls in the window of the day before
    // and must not open this one. If the stop date lies before the start date, gasStart is already
    // past gasStop and no row is made.
    gasStart = QDateTime(r.Start, QTime(0, 0)).addMSecs(bMs + 1);
    gasStop = QDateTime(r.Stop, QTime(0, 0)).addMSecs(bMs).addSecs(24 * 3600);
    const qint64 stepSecs = daily ? 24 * 3600 : 3600;
    QDateTime from = gasStart;
    // A daily window reaches almost an hour past the next boundary, so a record stamped a little
    // late still counts to its day: with B = 10:00 the window of 1 March runs to 10:59:59 on 2
    // March. Neighbouring daily windows therefore overlap, while hourly ones do not.
    QDateTime to = gasStart.addSecs(daily ? 24 * 3600 + 59 * 60 + 59 : 59 * 60 + 59);
    const QString sql =
        QStringLiteral("SELECT * FROM %1 WHERE (DEVNUM = :pDN) AND (DEVTYPE = :pDT)"
                       " AND (TIMERECORD BETWEEN :PD01 AND :PD02) ORDER BY TIMERECORD")
            .arg(daily ? QStringLiteral("MMS_Q_DAILY_ARC") : QStringLiteral("MMS_Q_HOURS_ARC"));
    // Controls stay disabled while rows are appended; every way out of the loop, the break and the
    // exception included, has to enable them again.
    ds.DisableControls();
    ds.Close();
    ds.Open();
    const char *const volumes[] = {"VPFORA", "VPFORADELT", "VPREVA", "VPREVADELT",
                                   "VPFORB", "VPFORBDELT", "VPREVB", "VPREVBDELT"};
    bool complete = true;
    try {
        // Each window gives one row whether or not a record was found, so gaps show as rows with
        // empty volumes. B = 10:00 and a single date give 24 hourly rows, the last starting at
        // 09:00 on the next day, or one daily row.
        while (from < gasStop) {
            // The bound values follow the placeholders in order of appearance. Just the first
            // record is read, which ORDER BY makes the earliest of the window.
            auto q = common::OpenIBQuery(&dm.IBDatabase1, sql, QVariantList{r.DevNum, r.DevType, from, to});
            // The row starts with an empty value for each field, so whatever is not set below
            // stays empty.
            QVariantList row(ds.FieldCount());
            auto set = [&](const char *field, const QVariant &value) { row[ds.FieldIndex(QLatin1String(field))] = value; };
            set("DEVNUM", r.DevNum);
            set("DEVTYPE", r.DevType);
            set("dtStart", from);
            set("GasDayEnd", from.addSecs(24 * 3600));
            const bool found = !q->eof();
            const QVariant stamp = found ? q->value(QStringLiteral("TIMERECORD")) : QVariant();
            // A daily row is dated by the start of its window even without a record; an hourly row
            // keeps the record's own time stamp. GASDAY moves the window's end back by B and one
            // second: with B = 10:00 the hour from 09:00 on 2 March ends at 09:59:59, becomes
            // 23:59:58 on 1 March and so counts to 1 March.
            if (daily) {
                set("TIMERECORD", QDateTime(from.date(), QTime(0, 0)));
            } else {
                set("GASDAY", QDateTime(to.addMSecs(-bMs).addSecs(-1).date(), QTime(0, 0)));
                set("TIMERECORD", stamp);
                set("TIMEINTERVAL", hourText(from) + QStringLiteral(" - ") + hourText(from.addSecs(3600)));
            }
            // NotNullRecord stays empty unless a record with a time stamp exists, which tells
            // measured rows from gaps.
            if (found && !stamp.isNull()) {
                set("NotNullRecord", 1);
                set("NUMBERRECORD", q->value(QStringLiteral("NUMBERRECORD")));
            }
            for (const char *f : volumes)
                set(f, found ? q->value(QLatin1String(f)) : QVariant());
            ds.AppendRecord(row);
            from = from.addSecs(stepSecs);
            to = to.addSecs(stepSecs);
            // The step follows the append, so the rows finished so far remain in the data set when
            // the user breaks off.
            if (progress && !progress->Step()) {
                complete = false;
                break;
            }
        }
    } catch (...) {
        ds.EnableControls();
        throw;
    }
    ds.EnableControls();
    return complete;
}

}  // namespace

TMMSReportRequest MMSReportRequest(const common::TGasDevice &device, const QDate &start, const QDate &stop)
{
    TMMSReportRequest r;
    r.DevNum = device.DevNum;
    // A flow number of zero or below stands for stream 1.
    r.StreamNum = device.FlowNum > 0 ? device.FlowNum : 1;
    r.DevType = device.DevType;
    r.DayBoundPr = device.DayBoundPr;
    // The Null test precedes the conversion: a DayBoundPr that is set but yields no valid time
    // leads to midnight below, not to the device's DayBound.
    const bool prog = device.DayBoundPr.isValid() && !device.DayBoundPr.isNull();
    r.DayBound = prog ? device.DayBoundPr.toDateTime().time() : device.DayBound.time();
    if (!r.DayBound.isValid())
        r.DayBound = QTime(0, 0);
    r.Start = start;
    r.Stop = stop;
    return r;
}

TMMSReportKind MMSReportKindFor(const QString &devType, int item)
{
    // Case is ignored but blanks are not trimmed, and every type other than fc1 is treated as
    // QSonic. Any item except 1 gives the hourly or interval kind.
    const bool fc1 = devType.compare(QLatin1String("fc1"), Qt::CaseInsensitive) == 0;
    if (item == 1)
        return fc1 ? TMMSReportKind::FC1Daily : TMMSReportKind::QSonicDaily;
    return fc1 ? TMMSReportKind::FC1Interval : TMMSReportKind::QSonicHourly;
}

Report BuildMMSReport(TMMS_DM &dm, TMMSReportKind kind, const TMMSReportRequest &r, TReportProgress *progress,
                      bool *complete)
{
    if (complete)
        *complete = true;
    const auto centre = Qt::AlignCenter;
    if (kind == TMMSReportKind::QSonicHourly || kind == TMMSReportKind::QSonicDaily) {
        const bool daily = kind == TMMSReportKind::QSonicDaily;
        if (progress)
            progress->Start(200, QStringLiteral("Подготовка отчёта..."));
        QDateTime gasStart, gasStop;
        bool done = false;
        try {
            // This call also sets both ends of the period, which the heading variables need. On an
            // error the progress is closed before the exception goes on to the caller.
            done = fillQSonicRows(dm, daily, r, progress, gasStart, gasStop);
        } catch (...) {
            if (progress)
                progress->Finish();
            throw;
        }
        if (complete)
            *complete = done;
        QVariantMap v = reportVariables(dm, r, gasStop, gasStart);
        const ClientDataset &ds = daily ? dm.cds_MMSDailyRep : dm.cds_MMSIntervalRep;
        // The two data sets spell their aggregates differently, WSumRev against WRevSum for
        // instance, so each list has to match the names defined in its own data set.
        const QStringList sums = daily ? QStringList{"WSum", "WSumRev", "WSumB", "WSumBRev"}
                                       : QStringList{"Wsum", "WRevSum", "WDisSum", "WDisRevSum"};
        for (const QString &s : sums)
            v[s] = ds.AggregateValue(s);
        std::vector<TableColumn> cols;
        if (daily)
            cols.push_back(ReportColumn("TIMERECORD", QStringLiteral("Дата"), 24, "dd.mm.yyyy", centre));
        else {
            cols.push_back(ReportColumn("GASDAY", QStringLiteral("Газовые сутки"), 24, "dd.mm.yyyy", centre));
            cols.push_back(ReportColumn("TIMEINTERVAL", QStringLiteral("Время"), 24, "", centre));
        }
        // VPFORA is printed as it stands and has no total; the four DELT columns are the summed
        // ones. VPREVA, VPFORB and VPREVB are loaded into the rows but get no column.
        cols.push_back(ReportColumn("VPFORA", QStringLiteral("Vр. прям. А, м3"), 26));
        cols.push_back(SummedColumn(ReportColumn("VPFORADELT", QStringLiteral("Vр∆ прям. А, м3"), 26)));
        cols.push_back(SummedColumn(ReportColumn("VPREVADELT", QStringLiteral("Vр∆ обр. А, м3"), 26)));
        cols.push_back(SummedColumn(ReportColumn("VPFORBDELT", QStringLiteral("Vр∆ прям. B, м3"), 26)));
        cols.push_back(SummedColumn(ReportColumn("VPREVBDELT", QStringLiteral("Vр∆ обр. B, м3"), 26)));
        if (progress)
            progress->Finish();
        return ArchiveReportLayout(daily ? QStringLiteral("MMS_Daily") : QStringLiteral("MMS_Interval"),
                      daily ? QStringLiteral("Суточный отчёт о потреблении газа")
                            : QStringLiteral("Часовой отчёт о потреблении газа"),
                      ds, cols, sums, v);
    }

    const bool daily = kind == TMMSReportKind::FC1Daily;
    const qint64 bMs = r.DayBound.msecsSinceStartOfDay();
    QDateTime begin, end;
    if (daily) {
        // The daily report covers whole months and ignores the day of each date: 10 March to 12
        // April with B = 10:00 gives 1 March 10:00 to 1 May 10:00. Starting from the first of a
        // month, addMonths cannot be cut short by a shorter month.
        begin = QDateTime(QDate(r.Start.year(), r.Start.month(), 1), QTime(0, 0)).addMSecs(bMs);
        end = QDateTime(QDate(r.Stop.year(), r.Stop.month(), 1), QTime(0, 0)).addMSecs(bMs).addMonths(1);
    } else {
        // The interval report follows the dates themselves, and its start gets no extra
        // millisecond, unlike the QSonic windows.
        begin = QDateTime(r.Start, QTime(0, 0)).addMSecs(bMs);
        end = QDateTime(r.Stop, QTime(0, 0)).addMSecs(bMs).addSecs(24 * 3600);
    }
    const ClientDataset &ds = dm.OpenFC1Report(daily ? 2 : 1, r.DevNum, r.StreamNum, begin, end, progress);
    dm.OpenFC1InfoRep(r.DevNum, r.StreamNum);
    QVariantMap v = reportVariables(dm, r, end, begin);
    // The QSonic sums belong to the QSonic reports.
    for (const char *s : {"Wsum", "WRevSum", "WDisSum", "WDisRevSum"})
        v[QLatin1String(s)] = QVariant();
    // Column patterns write months as mm and minutes as nn, while the Qt patterns in the helpers
    // above use MM and mm.
    std::vector<TableColumn> cols{
        ReportColumn("TIMEPERIOD", daily ? QStringLiteral("Дата") : QStringLiteral("Время"), 30,
               daily ? "dd.mm.yyyy" : "dd.mm.yyyy hh:nn", centre),
        ReportColumn("P_FD1", QStringLiteral("P, бар"), 18),
        ReportColumn("T_FD1", QStringLiteral("T, °C"), 18),
        SummedColumn(ReportColumn("VC_O_DELTA_FD1", QStringLiteral("∆Vст. (напр. 1), м³"), 28)),
        SummedColumn(ReportColumn("VP_O_DELTA_FD1", QStringLiteral("∆Vраб. (напр. 1), м³"), 28)),
        SummedColumn(ReportColumn("VC_O_DELTA_FD2", QStringLiteral("∆Vст. (напр. 2), м³"), 28)),
        ReportColumn("VC_FD1", QStringLiteral("Vст. (напр. 1), м³"), 28)};
    return ArchiveReportLayout(daily ? QStringLiteral("MMS_Daily_FC1") : QStringLiteral("MMS_Interval_FC1"),
                  daily ? QStringLiteral("Суточный отчёт о потреблении газа")
                        : QStringLiteral("Интервальный отчёт о потреблении газа"),
                  ds, cols, {}, v);
}

void RunMMSReport(TMMS_DM &dm, TMMSReportKind kind, const TMMSReportRequest *request, ReportOutput &output,
                  TReportProgress *progress)
{
    const bool fc1 = kind == TMMSReportKind::FC1Interval || kind == TMMSReportKind::FC1Daily;
    // Tested before `dm` is used, so a call without a device does not reach the database.
    if (!request) {
        if (fc1)
            throw MMSReportError(QStringLiteral("Невозможно сформировать отчёт!\rОшибка: SelectedDevice = nil"));
        return;
    }
    bool complete = true;
    // A QSonic build that was broken off still returns a layout of the rows so far; the flag alone
    // keeps it from the preview.
    const Report report = BuildMMSReport(dm, kind, *request, progress, &complete);
    if (!complete)
        return;
    output.preview(prepareReport(report));
}

}  // namespace quorvel::analysis
