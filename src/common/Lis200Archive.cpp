/*
 * Answers two questions from the hourly records that Int260 holds for one device and flow: which
 * days lack some of their 24 hours, and what the counters did over an interval. The gap search
 * counts distinct hours in a period and halves it until single days or empty stretches remain; one
 * caller stops at the earliest gap day, another gathers the gap days into runs. The interval
 * reading finds the earliest and latest record moments, lets small database-free functions judge
 * them, and then reads the two boundary records.
 */
#include "common/Lis200Archive.h"

#include "common/DeviceHelpers.h"
#include "common/FirebirdUtils.h"
#include "common/Utils.h"

#include <QCoreApplication>

#include <algorithm>
#include <optional>

namespace quorvel::common {

namespace {

const QString kShortDate = QStringLiteral("dd.MM.yy");
// Year first with padded fields, so sorting the texts in CheckPeriodFullness sorts the dates, and
// QDate can parse them back.
const QString kDayListDate = QStringLiteral("yyyy.MM.dd");

QDateTime startOfDay(const QDateTime &moment) { return QDateTime(moment.date(), QTime(0, 0), moment.timeSpec()); }
QDateTime lastMsOfDay(const QDateTime &moment) { return QDateTime(moment.date(), QTime(23, 59, 59, 999), moment.timeSpec()); }

// Runs while another exception is being reported, so a throw from connected() is turned into text
// here and cannot replace the original error.
QString dbState(FirebirdDatabase *db)
{
    if (!db)
        return QStringLiteral("nil");
    try {
        return db->connected() ? QStringLiteral("OK") : QStringLiteral("disconnected");
    } catch (...) {
        return QStringLiteral("access violation");
    }
}

// Hours of a time stamp counted from a fixed day: one key per clock hour.
const char *const kHourKey = "(CAST(DevDate AS DATE) - DATE '2000-01-01') * 24 + EXTRACT(HOUR FROM DevDate)";

}  // namespace

// The hour key makes repeated records of one clock hour count once: 2000-01-02 05:00:10 and
// 05:00:40 both give 1 * 24 + 5 = 29.
HourlyRecordCounter::HourlyRecordCounter(FirebirdDatabase &db) : m_query(&db)
{
    // The plan is given: an index made on an empty table keeps a selectivity of 0, and the engine then reads the
    // date range of every device (INT260_IDX2) rather than the device's own records.
    m_query.setSql(QStringLiteral("SELECT count(DISTINCT %1) FROM Int260 WHERE (DevNum = :pDevNum) AND (Flownum = :pFN) "
                                  "AND (DevDate BETWEEN :pStart AND :pStop) AND (STAE = '0x8104') "
                                  "PLAN (INT260 INDEX (INT260_IDX5))")
                       .arg(QLatin1String(kHourKey)));
}

int HourlyRecordCounter::count(qint64 devNum, int flowNum, const QDateTime &from, const QDateTime &to)
{
    try {
        // Bound by position: the order must stay that of the placeholders in the SQL text, which
        // is device, flow, start, stop.
        const QVariantList values{devNum, flowNum, from, to};
        for (int i = 0; i < values.size(); ++i)
            m_query.setParamValue(i, values.at(i));
        m_query.open();
        const QVariant v = m_query.eof() ? QVariant() : m_query.value(0);
        // Closed before returning, and again on the error path, so the same prepared statement can
        // take the next period.
        m_query.close();
        return v.isNull() ? 0 : v.toInt();
    } catch (const std::exception &e) {
        m_query.close();
        throw FirebirdError(QStringLiteral("0x8104_err: '%1'").arg(QString::fromUtf8(e.what())));
    }
}

int CountHourlyRecords(FirebirdDatabase &db, qint64 devNum, int flowNum, const QDateTime &from, const QDateTime &to)
{
    return HourlyRecordCounter(db).count(devNum, flowNum, from, to);
}

namespace {

// Returns at once when the period has all its hours. Otherwise a period of several days that holds
// some records is split in two and each half goes through this same function, while a single day
// is itself the gap. The flag isRepBroken is handed down by reference, so a change made by its
// owner during the search is seen before the next count.
QDate fullnessWorker(HourlyRecordCounter *counter, FirebirdDatabase *db, const QString &devType, int flowNum,
                     qint64 devNum, const QDateTime &start, const QDateTime &stop, QStringList &days,
                     const bool &isRepBroken, bool stopOnFirstHole, bool anyDeviceType)
{
    int step = 0;
    // Stands for "no gap found": gap days up to today compare as earlier than it.
    const QDate tomorrow = QDate::currentDate().addDays(1);
    const QDateTime dt1 = startOfDay(start);
    const QDateTime dt2 = lastMsOfDay(stop);
    try {
        step = 1;
        const qint64 dayCount = dt1.date().daysTo(dt2.date()) + 1;
        const qint64 expected = 24 * dayCount;
        if (isRepBroken)
            throw EAbort();
        step = 2;
        if (!anyDeviceType && !IsLIS200(devType))
            throw FullnessError(QStringLiteral("IsLIS200(aDevType) error"));
        // Must come before the count: without a database the caller passes a null counter.
        if (!db)
            throw FullnessError(QStringLiteral("no database"));
        const int count = counter->count(devNum, flowNum, dt1, dt2);
        step = 3;
        // Distinct hours: a duplicated hour cannot stand in for a missing one.
        if (count >= expected)
            return tomorrow;
        if (dayCount > 1) {
            step = 4;
            // An empty period needs no further queries: its first day is the earliest gap, and all
            // its days are gaps.
            if (count == 0) {
                step = 5;
                if (stopOnFirstHole) {
                    step = 6;
                    return dt1.date();
                }
                step = 7;
                for (QDate d = dt1.date(); d <= dt2.date(); d = d.addDays(1))
                    days.append(d.toString(kDayListDate));
                return tomorrow;
            }
            // dt2 is one millisecond short of midnight, so with 24-hour days the middle of two
            // days falls at 23:59:59.999 of the first, giving one day to each half. For three days
            // it is 11:59:59.999 of the second, giving two and one.
            const QDateTime mid = dt1.addMSecs(dt1.msecsTo(dt2) / 2);
            step = 8;
            // The earlier half goes first, so that a search that stops at the first gap returns
            // the earliest one.
            QDate found = fullnessWorker(counter, db, devType, flowNum, devNum, dt1, mid, days, isRepBroken,
                                         stopOnFirstHole, anyDeviceType);
            step = 9;
            if (stopOnFirstHole && found < tomorrow)
                return found;
            step = 10;
            // Starts on the day after mid, because the first half already took mid's day as a
            // whole.
            found = fullnessWorker(counter, db, devType, flowNum, devNum, startOfDay(mid).addDays(1), dt2, days,
                                   isRepBroken, stopOnFirstHole, anyDeviceType);
            step = 11;
            if (stopOnFirstHole && found < tomorrow)
                return found;
            step = 12;
            return tomorrow;
        }
        step = 13;
        if (stopOnFirstHole)
            return dt1.date();
        days.append(dt1.date().toString(kDayListDate));
        return tomorrow;
    } catch (const std::exception &e) {
        // Each level of the recursion wraps the text it catches, so the prefixes pile up in front
        // and the dumps follow from the innermost period outwards.
        const QString dump =
            QStringLiteral(";ProgDump:TRY_STEP=%1|aDB=%2|aDevNum=%3|aStart=%4|aStop=%5|aIsRepBrok=%6|aStopOnFirstHole=%7|dt1=%8|dt2=%9.")
                .arg(step)
                .arg(dbState(db))
                .arg(devNum)
                .arg(start.toString(kShortDate), stop.toString(kShortDate), BooleanToRusStr(isRepBroken),
                     BooleanToRusStr(stopOnFirstHole), dt1.toString(kShortDate), dt2.toString(kShortDate));
        throw FullnessError(QStringLiteral("CPF_Err:") + QString::fromUtf8(e.what()) + dump);
    }
}


}  // namespace

QDate CheckPeriodFullnessWorker(FirebirdDatabase *db, const QString &devType, int flowNum, qint64 devNum,
                                const QDateTime &start, const QDateTime &stop, QStringList &days,
                                const bool &isRepBroken, bool stopOnFirstHole, bool anyDeviceType)
{
    // One prepared count for every period of the search.
    std::optional<HourlyRecordCounter> counter;
    if (db)
        counter.emplace(*db);
    return fullnessWorker(counter ? &*counter : nullptr, db, devType, flowNum, devNum, start, stop, days, isRepBroken,
                          stopOnFirstHole, anyDeviceType);
}

// Runs the search in its stop-at-first-gap mode and turns the "tomorrow" answer into an invalid
// date. Whole days are searched, so the day of `now` is itself returned when the earlier ones are
// complete and it does not yet have 24 distinct hours.
QDate FirstHourlyGapDay(FirebirdDatabase *db, const QString &devType, int flowNum, qint64 devNum, int monthCount,
                        const QDateTime &now, bool anyDeviceType)
{
    // Counting back from the first of the month avoids clipped days: with monthCount 2, 31.05.2026
    // gives 01.03.2026.
    const QDate monthStart(now.date().year(), now.date().month(), 1);
    const QDateTime from(monthStart.addMonths(-monthCount), QTime(0, 0), now.timeSpec());
    QStringList days;
    const bool broken = false;
    const QDate found =
        CheckPeriodFullnessWorker(db, devType, flowNum, devNum, from, now, days, broken, true, anyDeviceType);
    return found.isValid() && found < now.date().addDays(1) ? found : QDate();
}

// Collects the gap days of the period and writes them as runs: 03.03, 04.03 and 07.03 become one
// run from 03.03 to 04.03 and one from 07.03 to 07.03. When there is no gap, `holes` is left as it
// was.
bool CheckPeriodFullness(QStringList &holes, FirebirdDatabase *db, const QString &devType, qint64 devNum,
                         int flowNum, const QDateTime &start, const QDateTime &stop, bool anyDeviceType)
{
    const QDateTime dt1 = startOfDay(start);
    const QDateTime dt2 = lastMsOfDay(stop);
    QStringList days;
    const bool noStop = false;
    try {
        CheckPeriodFullnessWorker(db, devType, flowNum, devNum, dt1, dt2, days, noStop, false, anyDeviceType);
    } catch (const std::exception &e) {
        throw FullnessError(QStringLiteral("Error CheckPeriodFullness(...; ; [dtStart, dtStop] = ") +
                            FormatPeriodInBrackets(kShortDate, start, stop) + QString::fromUtf8(e.what()) +
                            QStringLiteral("; ") + GetLastWindowsErrorText());
    }
    if (days.isEmpty())
        return false;
    // The run building below compares each day with the one before, so it needs them ascending and
    // distinct.
    days.sort();
    days.removeDuplicates();
    auto day = [](const QString &text) { return QDate::fromString(text, kDayListDate); };
    QDate runStart = day(days.first());
    QDate previous = runStart;
    auto appendRun = [&](const QDate &from, const QDate &to) {
        holes.append(FormatPeriodInBrackets(kShortDate, QDateTime(from, QTime(0, 0)), QDateTime(to, QTime(0, 0))));
    };
    for (qsizetype i = 1; i < days.size(); ++i) {
        const QDate d = day(days[i]);
        if (previous.daysTo(d) > 1) {
            appendRun(runStart, previous);
            runStart = d;
        }
        previous = d;
    }
    appendRun(runStart, previous);
    return true;
}

namespace {

// Reads the columns by position, so the order here must match the SELECT list in pullInterval; a
// new column has to be added in both places along with the loop bound.
TLis200HourRecord hourRecord(const IBQuery &q)
{
    TLis200HourRecord r;
    QVariant *cols[] = {&r.VolRTot, &r.VolStTot, &r.VolRUn, &r.VolStUn, &r.PressFall,
                        &r.StSys,   &r.StVr,     &r.StVs,   &r.StP,     &r.StT};
    for (int i = 0; i < 10; ++i)
        *cols[i] = q.value(i);
    return r;
}

// Finds the earliest and latest record moments in the window, returns an empty result when they
// make no interval, and otherwise reads one record at each end and hands both to
// Lis200IntervalValuesOf.
TLis200IntervalValues pullInterval(FirebirdDatabase &db, qint64 devNum, int flowNum, const QDateTime &aStart,
                                   const QDateTime &aFinish, TVolumeCountersType type, bool withInputs)
{
    TLis200IntervalValues out;
    const TLis200IntervalWindow w = Lis200IntervalWindow(aStart, aFinish);

    const QString where = QStringLiteral(" FROM Int260 WHERE DevNum = :pdn AND FlowNum = :pfn AND STAE = '0x8104' ");
    auto bounds = OpenIBQuery(&db, QStringLiteral("SELECT MIN(DevDate), MAX(DevDate)") + where +
                                       QStringLiteral("AND DevDate BETWEEN :ps AND :pf"),
                              QVariantList{devNum, flowNum, w.start, w.finishTol});
    const QVariant dMin = bounds->value(0), dMax = bounds->value(1);
    // The aggregates give one row even when nothing matches, so an empty window shows as a Null
    // rather than as eof.
    if (dMin.isNull() || !Lis200IntervalCounts(w, dMin.toDateTime(), dMax.toDateTime()))
        return out;

    // The record at a moment: the first in archive order for the start, the last for the end.
    auto record = [&](const QVariant &moment, bool lastOne) {
        // Several records may carry the same DevDate; GlNum and ArcNum then decide, both sorted
        // the same way since arg() fills both %1 marks.
        return hourRecord(*OpenIBQuery(&db,
                                       QStringLiteral("SELECT FIRST 1 VolRTot, VolStTot, VolRUn, VolStUn, PRESSFALL, "
                                                      "StSys, StVr, StVs, StP, StT") +
                                           where + QStringLiteral("AND DevDate = :pd ORDER BY GlNum %1, ArcNum %1")
                                                       .arg(lastOne ? QStringLiteral("DESC") : QStringLiteral("ASC")),
                                       QVariantList{devNum, flowNum, moment}));
    };
    out = Lis200IntervalValuesOf(record(dMin, false), record(dMax, true), type,
                                 Lis200IntervalStartsAtItsStart(w, dMin.toDateTime()));

    if (withInputs) {
        // The lower bound is moved past the start tolerance to leave the start reading out: for
        // 10:00 to 12:00, a record at 10:00:05 is skipped while 11:00:05 and 12:00:05 enter the
        // averages.
        auto avg = OpenIBQuery(&db,
                               QStringLiteral("SELECT AVG(INT260_P1), AVG(INT260_P2), AVG(INT260_P3), AVG(INT260_P4), "
                                              "AVG(INT260_P5), AVG(INT260_P6), AVG(INT260_T1), AVG(INT260_T2), "
                                              "AVG(INT260_T3), AVG(INT260_T4)") +
                                   where + QStringLiteral("AND DevDate BETWEEN :ps AND :pf"),
                               QVariantList{devNum, flowNum, w.start.addSecs(kHourStampToleranceSecs), w.finishTol});
        for (int i = 0; i < 6; ++i)
            out.AvgP[i] = avg->value(i);
        for (int i = 0; i < 4; ++i)
            out.AvgT[i] = avg->value(6 + i);
    }
    return out;
}

}  // namespace

TLis200IntervalWindow Lis200IntervalWindow(const QDateTime &aStart, const QDateTime &aFinish)
{
    return {aStart, aFinish, aFinish.addSecs(kHourStampToleranceSecs)};
}

// Equal moments mean a single reading time. For 10:00 to 11:00, a lone record at 11:00:10 still
// gives end totals, while one at 10:00:05 or 10:30 gives nothing.
bool Lis200IntervalCounts(const TLis200IntervalWindow &window, const QDateTime &first, const QDateTime &last)
{
    return first != last || (last >= window.finish && last <= window.finishTol);
}

// For a start of 10:00 the readings from 10:00:00 to 10:00:57 qualify; 10:30 does not, and the
// differences then stay Null instead of covering part of the interval.
bool Lis200IntervalStartsAtItsStart(const TLis200IntervalWindow &window, const QDateTime &first)
{
    return first >= window.start && first <= window.start.addSecs(kHourStampToleranceSecs);
}

TLis200IntervalValues Lis200IntervalValuesOf(const TLis200HourRecord &first, const TLis200HourRecord &last,
                                             TVolumeCountersType type, bool fromStart)
{
    TLis200IntervalValues out;
    // A Null on either side gives Null, not zero. Readings of 1200 and 1250 give 50, and a counter
    // that went back gives a negative value.
    auto diff = [fromStart](const QVariant &a, const QVariant &b) {
        return (!fromStart || a.isNull() || b.isNull()) ? QVariant() : QVariant(b.toDouble() - a.toDouble());
    };
    if (type == vctTotal) {
        out.aVolR = last.VolRTot;
        out.aVolS = last.VolStTot;
    } else if (type == vctUndisturbed) {
        out.aVolR = last.VolRUn;
        out.aVolS = last.VolStUn;
    }
    out.D_VRT = diff(first.VolRTot, last.VolRTot);
    out.D_VST = diff(first.VolStTot, last.VolStTot);
    out.D_VRU = diff(first.VolRUn, last.VolRUn);
    out.D_VSU = diff(first.VolStUn, last.VolStUn);
    out.adP_filter = last.PressFall;
    out.StSys = CorrectorStatusVarToStr(last.StSys);
    out.StVr = CorrectorStatusVarToStr(last.StVr);
    out.StVs = CorrectorStatusVarToStr(last.StVs);
    out.StP = CorrectorStatusVarToStr(last.StP);
    out.StT = CorrectorStatusVarToStr(last.StT);
    return out;
}

TLis200IntervalValues PullLis200IntervalValues(FirebirdDatabase &db, qint64 devNum, int flowNum,
                                               const QDateTime &aStart, const QDateTime &aFinish,
                                               TVolumeCountersType aVolumeCountersType)
{
    return pullInterval(db, devNum, flowNum, aStart, aFinish, aVolumeCountersType, false);
}

TLis200IntervalValues PullLis200IntervalValuesAP(FirebirdDatabase &db, qint64 devNum, int flowNum,
                                                 const QDateTime &aStart, const QDateTime &aFinish,
                                                 TVolumeCountersType aVolumeCountersType)
{
    return pullInterval(db, devNum, flowNum, aStart, aFinish, aVolumeCountersType, true);
}

QDateTime MinDateTimeValue() { return QDateTime(QDate(100, 1, 1), QTime(0, 0)); }
QDateTime MaxDateTimeValue() { return QDateTime(QDate(9999, 12, 31), QTime(23, 59, 59, 999)); }

void D_GetDeviceIntValMinMaxDates(FirebirdDatabase &db, qint64 devNum, QDateTime &first, QDateTime &last)
{
    if (QCoreApplication::closingDown())
        throw EAbort();
    first = MinDateTimeValue();
    last = MaxDateTimeValue();
    try {
        auto q = OpenIBQuery(&db, QStringLiteral("SELECT min(DevDate), max(DevDate) FROM IntVal AS iv WHERE iv.DevNum = :pDevNum"),
                             QVariantList{devNum});
        first = q->value(0).isNull() ? MinDateTimeValue() : q->value(0).toDateTime();
        // A device without rows gets the smallest value here too, so `last` tells it apart from a
        // failed query, which leaves the largest.
        last = q->value(1).isNull() ? MinDateTimeValue() : q->value(1).toDateTime();
    } catch (const std::exception &) {
        // the defaults stand
    }
}

}  // namespace quorvel::common
