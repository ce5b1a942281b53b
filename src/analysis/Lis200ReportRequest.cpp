/*
 * Turns the choices of a report panel into one run of the report builder. The kind's caption
 * becomes a one-based index, and that index selects both the builder's report type and the special
 * treatment of month periods. The request is changed in place, so after a monthly run the caller
 * finds moved dates in it.
 */
#include "analysis/Lis200ReportRequest.h"

namespace quorvel::analysis {

namespace {

struct KindCaption
{
    const char *caption;
    TQuorvelReportType plain, additional;
};

// The position in this table plus one is the kind index, so "Месячный" in the sixth row gives 6.
// The literals 6 and 7 further down rely on this order, and a row inserted above them would shift
// their meaning. Kinds without a variant for additional inputs repeat the plain type.
const KindCaption kCaptions[] = {
    {"Интервальный", srtInterval, srtIntervalAdditionalParameters},
    {"Интервальный подробный", srtIntDetailed, srtIntDetailed},
    {"Часовой", srtHourly, srtHourlyAdditionalParameters},
    {"Суточный", srtDailyByIntArc, srtDailyByIntArcAdditionalParameters},
    {"Суточный по прибору", srtDailyByDailyArc, srtDailyByDailyAdditionalParameters},
    {"Месячный", srtMonthly, srtMonthlyAdditionalParameters},
    {"Месячный счётчик", srtMonthCounters, srtMonthCounters},
    {"Нештатные ситуации", srtAlarms, srtAlarms},
    {"Перепад давления", srtPressureFall, srtPressureFall},
};

}  // namespace

int Lis200ReportTypeIndex(const QString &caption)
{
    for (int i = 0; i < int(std::size(kCaptions)); ++i)
        if (caption == QString::fromUtf8(kCaptions[i].caption))
            return i + 1;
    return 1;
}

TQuorvelReportType Lis200ReportTypeOfIndex(int index, bool additionalParameters)
{
    // Keeps the array access below in bounds: 0 or 10 is treated as 1, the interval report.
    if (index < 1 || index > int(std::size(kCaptions)))
        index = 1;
    const KindCaption &k = kCaptions[index - 1];
    return additionalParameters ? k.additional : k.plain;
}

bool Lis200ReportPicksMonths(int index) { return index == 6 || index == 7; }

QString RunLis200PanelReport(common::FirebirdDatabase &db, Lis200ReportRequest &request,
                             reports::ReportOutput &output)
{
    const int index = Lis200ReportTypeIndex(request.kindCaption);
    qint64 devNum = request.devNum;
    int flowNum = request.flowNum;
    qint32 virtualNodeId = 0;
    // A node is passed to the builder through its own argument, with device and flow zeroed.
    if (request.virtualDevice) {
        virtualNodeId = qint32(request.devNum);
        devNum = 0;
        flowNum = 0;
    }
    const QDateTime bound = request.dayBoundPr.toDateTime();
    const QTime dayStart = !request.dayBoundPr.isNull() && bound.isValid() ? bound.time()
                           : request.virtualDevice                        ? QTime(10, 0)
                                                                          : QTime(0, 0);
    // Whole months are requested: 15.02.2024 to 15.03.2024 becomes 01.02.2024 to 31.03.2024, both
    // at 00:00.
    if (index == 6) {
        const QDate a = request.start.date(), b = request.stop.date();
        request.start = QDateTime(QDate(a.year(), a.month(), 1), QTime(0, 0));
        request.stop = QDateTime(QDate(b.year(), b.month(), b.daysInMonth()), QTime(0, 0));
    }
    QString error;
    {
        TQuorvelReportEasel easel(db, devNum, qint16(flowNum), virtualNodeId, srtUndefined, sroPreview, request.start,
                                  request.stop, dayStart);
        easel.SetReportOutput(&output);
        easel.SetProgress(request.progress);
        // Just the dates are compared, so a period within one day is built whatever its two times
        // are.
        if (request.stop.date() >= request.start.date()) {
            easel.ReportType = Lis200ReportTypeOfIndex(index, request.additionalParameters);
            easel.DarkenTheAlarms = request.darkenAlarms;
            easel.PrintComplexAndCounter = request.complexAndCounter;
            easel.PrintTimers = request.timers;
            easel.PrintCorrectorParams = request.correctorParams;
            easel.PrintColumnLegend = request.columnLegend;
            easel.PrintVolumeCounters = !request.printCounters ? pvcNone
                                        : request.counterItem == 1 ? pvcUndisturbed
                                                                   : pvcCommon;
            easel.Execute();
        } else {
            error = QStringLiteral("Начало отчёта: ") + request.start.date().toString(QStringLiteral("dd.MM.yyyy")) +
                    QStringLiteral(" позже его окончания: ") + request.stop.date().toString(QStringLiteral("dd.MM.yyyy"));
        }
    }
    // Also reached after the error text, which was composed earlier and therefore names the
    // month's last day.
    if (index == 6) {
        const QDate b = request.stop.date();
        request.stop = QDateTime(QDate(b.year(), b.month(), 15), QTime(0, 0));
    }
    return error;
}

}  // namespace quorvel::analysis
