/*
 * Collects the contingency periods of each device in a sample and writes them, with flow, pressure
 * and temperature at both ends, as report rows. BuildContingencyData walks the devices and calls
 * BuildContingencyList for each, which gathers periods from the event archive or the channel
 * errors, depending on the device type, and then from the hourly flow sums. The collectors share
 * one PeriodList, where a period's Key tells whether a later event may still complete it. They add
 * periods by source, not by time, so the rows are sorted by start before they reach the output.
 */
#include "report-prep/Contingency.h"

#include <QElapsedTimer>

#include <algorithm>
#include <vector>

#include "common/AlarmTimers.h"
#include "common/FirebirdUtils.h"
#include "common/GasDay.h"
#include "common/Utils.h"
#include "report-prep/RepUtils.h"
#include "report-prep/ReportData.h"
#include "report-prep/SampleFiles.h"

namespace quorvel::report_prep {

using namespace common;

namespace {

// An open low-flow period carries the first key. Changing it to the second takes the period out of
// reach of find(), so the next low hour starts a new one.
const QString kLowStarted = QStringLiteral("LowHourVRAB_Started");
const QString kLowFinished = QStringLiteral("LowHourVRAB_Finished");
const QString kUnknown = QStringLiteral("неизвест.");

// Keys need not be unique: find() returns the oldest period with the key. Pointers and references
// into the list become invalid with the next add(), since the vector may move its elements.
class PeriodList
{
public:
    TAlarmPeriod *find(const QString &key)
    {
        for (auto &p : m_periods)
            if (p.Key == key)
                return &p;
        return nullptr;
    }
    TAlarmPeriod &add(TAlarmPeriod p)
    {
        m_periods.push_back(std::move(p));
        return m_periods.back();
    }
    const std::vector<TAlarmPeriod> &all() const { return m_periods; }

private:
    std::vector<TAlarmPeriod> m_periods;  // creation order
};

qint64 wholeHoursBetween(const QDateTime &a, const QDateTime &b)
{
    // The order of the arguments does not matter and the part hour is dropped: 3601 s and 7199 s
    // both give 1, 7200 s gives 2.
    return std::abs(a.secsTo(b)) / 3600;
}

QString fmtDateTime(const QVariant &v)
{
    return IsNullValue(v) ? kUnknown : FormatDateTimeAsQuorvelLong(v.toDateTime());
}

// Pairs start and stop events by code through the keys "<start code>_Started" and "<start
// code>_Finished". A start at 10:05 and its stop at 10:40 become one finished period. A stop alone
// leaves Start null, a start alone leaves Stop null, and the report shows such an end as unknown.
// Two starts in a row give two periods with the same key, and the next stop closes the older one.
void eventPeriods(FirebirdDatabase &db, PeriodList &periods, const QString &devType, qint64 devNum, int flowNum,
                  const QDateTime &start, const QDateTime &stop)
{
    // The pairing below relies on the ascending date order. The test for a null ErrCode is needed
    // because NOT IN yields unknown for null and would drop those rows. Both window ends are
    // included.
    auto q = OpenIBQuery(
        &db,
        QStringLiteral(
            "SELECT i.DevDate AS ErrDate, t.Sob AS HexCode, t.Description AS ErrText FROM Int260 i "
            "JOIN TableError t ON i.StAE = t.Sob WHERE i.DevNum = :pDevNum1 AND i.FlowNum = :pFlowNum1 "
            "AND i.DevDate BETWEEN :pBegDate1 AND :pEndDate1 AND (t.ErrCode IS NULL OR t.ErrCode NOT IN "
            "(33027, 33028, 3329, 3330, 3331, 3332, 3841, 3842, 7170, 15362, 11521, 11522, 11523, 11524, 34051, "
            "7938, 16130)) ORDER BY i.DevDate"),
        QVariantList{devNum, flowNum, start, stop});
    auto startText = [&](const QString &code) { return GetErrorStartTextByStartHexCode(db, code, devType); };
    for (; !q->eof(); q->next()) {
        const QDateTime t = q->value(0).toDateTime();
        const QString x = q->value(1).toString();
        if (IsStartEvent(x)) {
            // With rows in date order, a stop can come before its own start only when both carry
            // the same time. Such a stop has already made a finished period without a start, which
            // is completed here instead of opening a second one. Comparing the formatted texts
            // also accepts times that differ only below the displayed precision.
            TAlarmPeriod *p = periods.find(x + QStringLiteral("_Finished"));
            if (p && IsNullValue(p->Start)
                && (p->Stop.toDateTime() >= t || FormatDateTimeAsQuorvelLong(p->Stop.toDateTime()) == FormatDateTimeAsQuorvelLong(t))) {
                p->State = u'F';
                p->StartHexCode = x;
                p->Start = t;
                if (p->Text.isEmpty())
                    p->Text = startText(x);
            } else {
                periods.add({x, StopCode(x), u'S', t, QVariant(), startText(x), x + QStringLiteral("_Started")});
            }
        } else if (IsStopEvent(x)) {
            const QString s = StartCode(x);
            // The new key keeps a later stop of the same code from closing this period again.
            if (TAlarmPeriod *p = periods.find(s + QStringLiteral("_Started"))) {
                p->Key = s + QStringLiteral("_Finished");
                p->State = u'F';
                p->StopHexCode = x;
                p->Stop = t;
                // The stop code is passed on purpose: StartCodeDescription derives the start code
                // itself.
                if (p->Text.isEmpty())
                    p->Text = StartCodeDescription(db, x);
            } else {
                // No open period in the list means that no start was read within the window, so
                // the start stays null.
                periods.add({s, x, u'F', QVariant(), t, startText(s), s + QStringLiteral("_Finished")});
            }
        } else if (IsSingleEvent(x)) {
            // A single event has no counterpart, so it begins and ends at the same moment and is
            // finished at once.
            periods.add({x, x, u'F', t, t, startText(x), x + QStringLiteral("_Finished")});
        }
    }
}

// LIS-100: one period per channel error counter above 0 of the flow's interval rows.
void channelErrorPeriods(FirebirdDatabase &db, PeriodList &periods, qint64 devNum, int flowNum, const QDateTime &start,
                         const QDateTime &stop)
{
    auto q = OpenIBQuery(&db, QStringLiteral("SELECT DEVDATE, V, N, P, T, VERR, NERR, PERR, TERR FROM "
                                             "CHANNEL_ERRORS(:PDEVNUM, :PFLOWNUM, :PSTART, :PSTOP)"),
                         QVariantList{devNum, flowNum, start, stop});
    // The order must match the query: letter c has its value in column 1 + c and its error code in
    // column 5 + c. For c = 3 that is T in column 4 and TERR in column 8.
    static const QChar letters[4] = {u'W', u'N', u'P', u'T'};
    for (; !q->eof(); q->next()) {
        const QDateTime at = q->value(0).toDateTime();
        for (int c = 0; c < 4; ++c) {
            const int code = q->value(5 + c).toInt();
            if (code <= 0)
                continue;
            const QString longErr =
                GetQueryAloneFieldValue(db, QStringLiteral("SELECT LongErr FROM ErrCodes WHERE ErrCode = :pCode"),
                                        QVariantList{code}, QString())
                    .toString();
            const QVariant value = q->value(1 + c);
            QString valueText = kDash;
            // Only the temperature is shifted, from kelvin to degrees Celsius: 288.15 becomes 15.
            // A null value keeps the dash.
            if (!IsNullValue(value))
                valueText = FormatFloat(QLatin1String(kValueFormat), value.toDouble() - (letters[c] == u'T' ? 273.15 : 0));
            // The end is counted from StartOfHour, not from the time of the row: with 10:00 as the
            // start of the hour, an error at 10:25 ends at 11:00. These periods are complete when
            // added, so they can all share one key that is never searched for.
            periods.add({QString(), QString(), u'F', at, StartOfHour(at).addSecs(3600),
                         longErr + QStringLiteral("; канал: ") + ChannelCaption(letters[c]) + QStringLiteral("; значение: '")
                             + valueText + u'\'',
                         QStringLiteral("88_Finished")});
        }
    }
}

// Joins neighbouring hours with a flow sum below the bound into one period. Hours at 10:00:01 and
// 11:00:01 that are low, followed by a normal one at 12:00:01, give a period from 10:00:01 to
// 12:00:00. A sum equal to the bound is not a violation.
void lowHourPeriods(FirebirdDatabase &db, PeriodList &periods, const QVariant &qmin, qint64 devNum, int flowNum,
                    const QDateTime &start, const QDateTime &stop)
{
    // A device without a bound gets one row with neither start nor end that says so, and no hours
    // are checked.
    if (IsNullValue(qmin)) {
        periods.add({QString(), QString(), u'F', QVariant(), QVariant(),
                     QStringLiteral("Не настроена нижняя граница потребл. за час (прог.) по раб. объёму"), kLowStarted});
        return;
    }
    const double bound = qmin.toDouble();
    // The minutes and seconds of the window start carry through every step. A 30-day window from
    // 10:00:01 to 10:00:00 gives 720 hours if the clocks do not change.
    for (QDateTime t = start; t <= stop; t = t.addSecs(3600)) {
        const QVariant sum = HourFlowSum(db, t, devNum, flowNum);
        // An hour without data neither opens nor closes a period; it only widens the gap measured
        // at the next hour that has data.
        if (IsNullValue(sum))
            continue;
        const double v = sum.toDouble();
        // Looked up anew each hour because create() may move the stored periods.
        TAlarmPeriod *p = periods.find(kLowStarted);
        auto create = [&] {
            periods.add({QString(), QString(), u'S', t, StartOfHour(t).addSecs(3600),
                         QStringLiteral("Нарушена нижняя граница потребл. за час (прог.) по раб. объёму"), kLowStarted});
        };
        if (v < bound) {
            if (!p) {
                create();
            } else if (wholeHoursBetween(p->Stop.toDateTime(), t) > 1) {
                // Reached after a gap: with low hours at 10:00:01 and 11:00:01, none at 12 and a
                // low one at 13:00:01, Stop is 11:00:00 and the distance is 2 whole hours. The old
                // period keeps that Stop and a new one begins. State and Key must be set before
                // create(), since p may dangle afterwards and find() would otherwise keep
                // returning the old period.
                p->State = u'F';
                p->Key = kLowFinished;
                create();
            } else {
                p->Stop = StartOfHour(t);
            }
        } else if (p && wholeHoursBetween(p->Stop.toDateTime(), t) <= 1 && p->State != u'F') {
            // A normal hour closes the period only if it follows within one whole hour. After a
            // longer gap the period keeps its last Stop and stays open until another low hour
            // finishes it.
            p->Stop = StartOfHour(t);
            p->State = u'F';
            p->Key = kLowFinished;
        }
    }
}

}  // namespace

QString ChannelCaption(QChar letter)
{
    switch (letter.unicode()) {
    case u'W':
        return QStringLiteral("'Vраб.'");
    case u'N':
        return QStringLiteral("'Vст.'");
    case u'P':
        return QStringLiteral("'P'");
    case u'T':
        return QStringLiteral("'T'");
    default:
        return QString();
    }
}

QString StartCodeDescription(FirebirdDatabase &db, const QString &stopCode)
{
    return GetQueryAloneFieldValue(db, QStringLiteral("SELECT Description FROM TableError WHERE Sob = :pSob"),
                                   QVariantList{StartCode(stopCode)}, QString())
        .toString();
}

void ContingencyWindow(const QDate &month, const QTime &gasDayStart, QDateTime &start, QDateTime &stop)
{
    const QDate first(month.year(), month.month(), 1);
    // The extra second keeps neighbouring months apart: this window ends at the very start of the
    // next gas day, and the next window begins one second later. An event exactly on the boundary
    // thus counts once, although both ends are included in the event query.
    start = QDateTime(first, gasDayStart).addSecs(1);
    stop = QDateTime(first.addMonths(1), gasDayStart);
}

std::unique_ptr<ClientDataset> BuildContingencyList(FirebirdDatabase &db, const QString &devType,
                                                    const QDateTime &windowStart, const QDateTime &windowStop,
                                                    int flowNum, qint64 devNum)
{
    // Any standard exception, from the queries included, ends in a null result, and rows already
    // built are dropped with the data set. The caller then leaves the device out and goes on with
    // the next.
    try {
        auto ds = std::make_unique<ClientDataset>();
        DefineDataset(*ds, {{"ErrNum", TFieldType::Integer, 15}, {"ErrMsg", TFieldType::String, 255},
                            {"ErrStart", TFieldType::DateTime, 15}, {"ErrStop", TFieldType::DateTime, 15},
                            {"W1", TFieldType::String, 20}, {"W2", TFieldType::String, 20},
                            {"P1", TFieldType::String, 20}, {"P2", TFieldType::String, 20},
                            {"T1", TFieldType::String, 20}, {"T2", TFieldType::String, 20}});
        const QVariant qmin = GetQueryAloneFieldValue(
            db, QStringLiteral("SELECT FlowLowBoundPr FROM Devices WHERE DevNum = :pDN AND FlowNum = :pFN"),
            QVariantList{devNum, flowNum}, QVariant());
        PeriodList periods;
        if (TypeListContains(QStringLiteral("EK260 EK270 EK280 EK280R EK290 ЭK270 ОРН-ЭK22"), devType))
            eventPeriods(db, periods, devType, devNum, flowNum, windowStart, windowStop);
        else if (devType == u"EK-88" || devType == u"EK-87")
            channelErrorPeriods(db, periods, devNum, flowNum, windowStart, windowStop);
        // Runs for every device type, after the events or channel errors, so the list is not in
        // time order at this point.
        lowHourPeriods(db, periods, qmin, devNum, flowNum, windowStart, windowStop);

        // Flow, pressure and temperature are looked up separately for the start and the end of a
        // period; either time may be null here.
        for (const auto &p : periods.all()) {
            QString p1, t1, p2, t2;
            PresAndTempForDevType(db, p1, t1, devType, p.Start, devNum, flowNum);
            PresAndTempForDevType(db, p2, t2, devType, p.Stop, devNum, flowNum);
            AppendNamed(*ds, {{"ErrNum", kContingencyErrNum}, {"ErrMsg", p.Text}, {"ErrStart", p.Start},
                              {"ErrStop", p.Stop}, {"W1", HourFlowSumText(db, p.Start, devNum, flowNum)},
                              {"W2", HourFlowSumText(db, p.Stop, devNum, flowNum)}, {"P1", p1}, {"P2", p2},
                              {"T1", t1}, {"T2", t2}});
        }
        // This needs a configured lower bound as well: without one, lowHourPeriods has already
        // added its own row and the list is not empty.
        if (periods.all().empty()) {
            AppendNamed(*ds, {{"ErrNum", kContingencyErrNum},
                              {"ErrMsg", QStringLiteral("За период отчёта нештатных ситуаций не обнаружено!")},
                              {"ErrStart", windowStart}, {"ErrStop", windowStop},
                              {"W1", HourFlowSumText(db, windowStart, devNum, flowNum)},
                              {"W2", HourFlowSumText(db, windowStop, devNum, flowNum)},
                              {"P1", HourAvgPressureText(db, windowStart, devNum, flowNum)},
                              {"P2", HourAvgPressureText(db, windowStop, devNum, flowNum)},
                              {"T1", HourAvgTemperatureText(db, windowStart, devNum, flowNum)},
                              {"T2", HourAvgTemperatureText(db, windowStop, devNum, flowNum)}});
        }
        return ds;
    } catch (const std::exception &) {
        return nullptr;
    }
}

void BuildContingencyData(FirebirdDatabase &db, const QString &sampleFile, const QDateTime &windowStart,
                          const QDateTime &windowStop, const ReportRun &run, ClientDataset &out)
{
    QElapsedTimer timer;
    timer.start();
    // ErrStart and ErrStop are texts here, unlike the date fields of the per-device list, so that
    // an unknown end can be shown as a word.
    DefineDataset(out, {{"AreaNum", TFieldType::String, 3}, {"Contract", TFieldType::String, 30},
                        {"CustName", TFieldType::String, 100}, {"DevAdr", TFieldType::String, 50},
                        {"DevType", TFieldType::String, 10}, {"DevNum", TFieldType::Integer, 10},
                        {"QminPerHour", TFieldType::String, 20}, {"ErrNum", TFieldType::Integer, 10},
                        {"ErrMsg", TFieldType::String, 255}, {"ErrStart", TFieldType::String, 20},
                        {"ErrStop", TFieldType::String, 20}, {"W1", TFieldType::String, 20},
                        {"W2", TFieldType::String, 20}, {"P1", TFieldType::String, 20},
                        {"P2", TFieldType::String, 20}, {"T1", TFieldType::String, 20},
                        {"T2", TFieldType::String, 20}, {"sDevNum", TFieldType::String, 20},
                        {"sFlowNum", TFieldType::String, 20}});
    // Drops rows that an earlier run may have left in the caller's data set.
    out.EmptyDataSet();
    auto q = OpenSampleDevices(db,
                               QStringLiteral("d.AreaNum, c.Name AS CustName, d.FlowNum, d.Adres AS DevAdr, d.\"TYPE\" AS "
                                              "DevType, d.DevNum, d.ContractNum AS DevContract, c.ContractNum AS "
                                              "CustContract, d.FlowLowBoundPr AS QminPerHour"),
                               GetSampleSQLFilter(sampleFile), QStringLiteral("c.Name, d.DevNum"));
    // Holds the types handled by the two branches in BuildContingencyList, so a new type has to be
    // added in both places. "ЭK270" begins with a Cyrillic letter and is a different string from
    // "EK270".
    const QString families = QStringLiteral("EK-87 EK-88 EK260 EK270 EK280 EK280R EK290 ЭK270 ОРН-ЭK22");
    for (; !q->eof(); q->next()) {
        // The break flag is read once per device, so a device already started is finished first.
        // The output is emptied, so no partial report remains, and Done is not called.
        if (run.Broken()) {
            out.EmptyDataSet();
            return;
        }
        const qint64 devNum = q->value(QStringLiteral("DevNum")).toLongLong();
        const int flowNum = q->value(QStringLiteral("FlowNum")).toInt();
        const QString devType = q->value(QStringLiteral("DevType")).toString();
        run.progress.Device(devNum);
        if (!TypeListContains(families, devType)) {
            run.progress.Inform(QStringLiteral("Недопустимый тип корректора"),
                                QStringLiteral("Данный отчёт возможен только для корректоров семейства ЭK/EK.\rПрибор ")
                                    + devType + QStringLiteral(" №") + QString::number(devNum)
                                    + QStringLiteral(" исключён из отчёта."));
            continue;
        }
        auto list = BuildContingencyList(db, devType, windowStart, windowStop, flowNum, devNum);
        if (!list)
            continue;
        // Row numbers are sorted instead of the rows, since the list is read by row number below.
        std::vector<int> order(list->RecordCount());
        for (int i = 0; i < int(order.size()); ++i)
            order[i] = i;
        // Unknown starts come first, then ascending time: starts of 10:00, null and 08:00 give the
        // order 1, 2, 0. Two nulls compare as equal, which keeps the ordering valid for the sort,
        // and equal rows stay in the order in which they were added.
        std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
            const QVariant va = list->Value(a, QStringLiteral("ErrStart")), vb = list->Value(b, QStringLiteral("ErrStart"));
            if (IsNullValue(va) || IsNullValue(vb))
                return IsNullValue(va) && !IsNullValue(vb);
            return va.toDateTime() < vb.toDateTime();
        });
        const QVariant qmin = q->value(QStringLiteral("QminPerHour"));
        const QString contract = ContractOf(run.options.contractSource, q->value(QStringLiteral("CustContract")),
                                            q->value(QStringLiteral("DevContract")));
        for (int r : order) {
            auto v = [&](const char *name) { return list->Value(r, QString::fromLatin1(name)); };
            AppendNamed(out, {{"AreaNum", q->value(QStringLiteral("AreaNum")).toString()},
                              {"Contract", contract},
                              {"CustName", q->value(QStringLiteral("CustName"))},
                              {"DevAdr", q->value(QStringLiteral("DevAdr"))},
                              {"sDevNum", QString::number(devNum)},
                              {"sFlowNum", QString::number(flowNum)},
                              {"DevType", devType},
                              {"QminPerHour", IsNullValue(qmin) ? QStringLiteral("не настр.")
                                                                : FormatFloat(QLatin1String(kValueFormat), qmin.toDouble())},
                              {"ErrNum", v("ErrNum")},
                              {"ErrMsg", v("ErrMsg")},
                              {"ErrStart", fmtDateTime(v("ErrStart"))},
                              {"ErrStop", fmtDateTime(v("ErrStop"))},
                              {"W1", v("W1")}, {"W2", v("W2")}, {"P1", v("P1")},
                              {"P2", v("P2")}, {"T1", v("T1")}, {"T2", v("T2")}});
        }
    }
    // Reached also when the sample has no devices or all were skipped; only a break or an
    // exception bypasses it.
    run.progress.Done(timer);
}

}  // namespace quorvel::report_prep
