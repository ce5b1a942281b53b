/*
 * Supplies the values of one interval to the LIS-200 report rows, either by a query per value or
 * from records held in memory. The base class passes each call on to a query function;
 * PeriodRowSource overrides these calls and first checks that the needed window lies inside its
 * period. If it does, the records of the device and flow are read once for the whole period,
 * sorted, and cut to the window by binary search; if not, the call goes to the base class. What
 * has been read stays cached and is not refreshed, so later changes in the database do not show.
 */
#include "analysis/ReportRowSource.h"

#include "common/AlarmTimers.h"
#include "common/FirebirdUtils.h"
#include "common/GasDay.h"
#include "common/Utils.h"

#include <algorithm>
#include <array>
#include <map>
#include <tuple>
#include <vector>

namespace quorvel::analysis {

using namespace common;

// FIRST 1 ends the read at one row, since only the existence of an entry matters. A null query
// object counts as no entry.
bool Lis200JournalHasEntry(FirebirdDatabase &db, qint64 devNum, int flowNum, const QDateTime &from,
                           const QDateTime &to)
{
    auto q = OpenIBQuery(&db, QStringLiteral("SELECT FIRST 1 ODEVDATE FROM LIS200_ERROR_JOURNAL(:PDEVNUM, :PFLOWNUM, "
                                             ":PSTART, :PSTOP)"),
                         QVariantList{devNum, flowNum, from, to});
    return q && !q->eof();
}

TLis200IntervalValues TReportRowSource::Counters(qint64 devNum, int flowNum, const QDateTime &start,
                                                 const QDateTime &finish, TVolumeCountersType type, bool inputs)
{
    return inputs ? PullLis200IntervalValuesAP(m_db, devNum, flowNum, start, finish, type)
                  : PullLis200IntervalValues(m_db, devNum, flowNum, start, finish, type);
}

bool TReportRowSource::IntervalRow(TDeviceIntervalParamsStruct &rec) { return PullDeviceIntervalRow_WithStoredProcedure(rec); }

bool TReportRowSource::JournalEntry(qint64 devNum, int flowNum, const QDateTime &from, const QDateTime &to)
{
    return Lis200JournalHasEntry(m_db, devNum, flowNum, from, to);
}

QString TReportRowSource::AverageCorrection(qint64 devNum, int flowNum, const QDateTime &from, const QDateTime &to)
{
    return GetAverageCoefficientOfCorrectionLis200FlowNum(m_db, from, to, devNum, flowNum);
}

QVariant TReportRowSource::AverageFlow(qint64 devNum, int flowNum, const QDateTime &from, const QDateTime &to)
{
    return D_CalcAverageNonzeroWorkFlowLis200(m_db, devNum, flowNum, from, to);
}

namespace {

// A moment as milliseconds of its calendar date and clock time, as the database compares time stamps.
qint64 stamp(const QDateTime &t) { return t.date().toJulianDay() * 86400000LL + t.time().msecsSinceStartOfDay(); }
// The same calendar date and clock time without a time zone: its arithmetic needs no look-up of local time.
QDateTime naive(const QDateTime &t) { return QDateTime(t.date(), t.time(), Qt::UTC); }

// One INTVAL row. Position i means the same quantity in both arrays, and IntervalRow relies on the
// order: it sums positions 0 and 1 and averages 2 and 3.
struct IntvalRecord
{
    qint64 at;
    std::array<QVariant, 4> values;  // V, N, P, T
    std::array<QVariant, 4> errors;  // VERR, NERR, PERR, TERR
};

struct Int260Record
{
    qint64 at;
    // Kept beside `at` because the interval and zero-flow helpers take a QDateTime, while sorting
    // and searching use the plain number.
    QDateTime moment;
    int glNum, arcNum;
    bool hourly;  // STAE '0x8104'
    TLis200HourRecord counters;
    QVariant kCorrect;
    std::array<QVariant, 10> inputs;  // INT260_P1..P6, INT260_T1..T4
};

// What has been read so far for one device and flow. `hourly` points into `int260`, so `int260`
// must not grow or be sorted again, nor the struct be copied, once `hourly` is filled.
struct MemberRecords
{
    // Separate flags are needed because an empty vector may also mean that the read found no rows.
    bool intvalRead = false, int260Read = false, journalRead = false;
    std::vector<IntvalRecord> intval;           // date order
    std::vector<Int260Record> int260;           // every record code, in date and archive order
    std::vector<const Int260Record *> hourly;   // the hourly records of int260, same order
    std::vector<qint64> journal;                // dates of the alarm-journal entries, ascending
};

// The records of a date-ordered vector with `at` in [from, to].
template <typename It, typename Key>
std::pair<It, It> within(It begin, It end, qint64 from, qint64 to, Key key)
{
    // Both searches need ascending keys. Both ends are inclusive: of the stamps 10, 20, 20, 30 the
    // window [20, 20] gives the two in the middle. If `from` lies after `to`, the second search
    // stops at `lo` and the range is empty.
    const It lo = std::partition_point(begin, end, [&](const auto &r) { return key(r) < from; });
    const It hi = std::partition_point(lo, end, [&](const auto &r) { return key(r) <= to; });
    return {lo, hi};
}

// The average of the non-Null values; Null when there are none.
QVariant average(const std::vector<const QVariant *> &values)
{
    // Null values count neither in the sum nor in the divisor: 2, Null, 4 gives 3, not 2.
    double sum = 0;
    int count = 0;
    for (const QVariant *v : values)
        if (!v->isNull()) {
            sum += v->toDouble();
            ++count;
        }
    return count ? QVariant(sum / count) : QVariant();
}

// Every override follows one pattern: test the window with covers(), fall back to the base query
// if it fails, otherwise compute from the cached records. The results have to match those of the
// base class, since a caller cannot tell which way was taken.
class PeriodRowSource final : public TReportRowSource
{
public:
    PeriodRowSource(FirebirdDatabase &db, const QDateTime &from, const QDateTime &to, bool inputs)
        : TReportRowSource(db), m_from(from), m_to(to), m_fromStamp(stamp(from)), m_toStamp(stamp(to)),
          m_inputs(inputs)
    {
    }

    TLis200IntervalValues Counters(qint64 devNum, int flowNum, const QDateTime &start, const QDateTime &finish,
                                   TVolumeCountersType type, bool inputs) override
    {
        // naive() drops the time zone first, so the tolerances are added to plain clock time, the
        // same scale stamp() compares on.
        const TLis200IntervalWindow w = Lis200IntervalWindow(naive(start), naive(finish));
        // The test uses the window's own end, finishTol, not `finish`: records up to there take
        // part and must have been loaded. A request for the additional inputs also goes to the
        // base class when this object was made without them.
        if (!covers(w.start, w.finishTol) || (inputs && !m_inputs))
            return TReportRowSource::Counters(devNum, flowNum, start, finish, type, inputs);
        const auto [lo, hi] = hourly(int260(devNum, flowNum), w.start, w.finishTol);
        TLis200IntervalValues out;
        // The empty test must come first, because the two records are dereferenced right after it.
        // In both cases the caller gets a default-constructed result.
        if (lo == hi || !Lis200IntervalCounts(w, naive((*lo)->moment), naive((*(hi - 1))->moment)))
            return out;
        // Only the first and the last hourly record of the window enter the counter values; those
        // in between matter just for the input averages below.
        out = Lis200IntervalValuesOf((*lo)->counters, (*(hi - 1))->counters, type,
                                     Lis200IntervalStartsAtItsStart(w, naive((*lo)->moment)));
        if (inputs) {
            // The averages start one stamp tolerance later than the counters, which leaves out the
            // record at the start of the window. With a window start of 10:00:00 and 57 s, a
            // record of 10:00:00 is skipped and one of 11:00:00 counts.
            const auto [ilo, ihi] = hourly(int260(devNum, flowNum), w.start.addSecs(kHourStampToleranceSecs),
                                           w.finishTol);
            // The index follows the column order P1 to P6, T1 to T4: 0 to 5 go to AvgP and 6 to 9
            // to AvgT, so index 7, INT260_T2, ends in AvgT[1].
            for (int i = 0; i < 10; ++i) {
                std::vector<const QVariant *> column;
                for (auto r = ilo; r != ihi; ++r)
                    column.push_back(&(*r)->inputs[size_t(i)]);
                (i < 6 ? out.AvgP[i] : out.AvgT[i - 6]) = average(column);
            }
        }
        return out;
    }

    bool IntervalRow(TDeviceIntervalParamsStruct &rec) override
    {
        // The window comes from the shared helper, not straight from the bounds in `rec`, and it
        // is this window that covers() has to test.
        const auto [from, to] = IntervalRowWindow(rec);
        if (!covers(from, to))
            return TReportRowSource::IntervalRow(rec);
        const std::vector<IntvalRecord> &all = intval(rec.DevNum, rec.FlowNum);
        const auto [lo, hi] = within(all.begin(), all.end(), stamp(from), stamp(to),
                                     [](const IntvalRecord &r) { return r.at; });
        // GET_INTVAL_ROW: sums of V and N, averages of P and T, sums of the error counts; Null over no value.
        std::array<QVariant *, 4> values{&rec.Vrab, &rec.Vst, &rec.Psr, &rec.Tsr};
        // The pointers line up with the positions in IntvalRecord, so one loop fills all eight
        // fields of `rec`.
        std::array<QVariant *, 4> errors{&rec.WErr, &rec.NErr, &rec.PErr, &rec.TErr};
        for (size_t i = 0; i < 4; ++i) {
            double sum = 0;
            qint64 errSum = 0;
            // Two counters, because a row can hold a value without an error count or the reverse,
            // and each result turns Null on its own.
            int count = 0, errCount = 0;
            for (auto r = lo; r != hi; ++r) {
                if (!r->values[i].isNull()) {
                    sum += r->values[i].toDouble();
                    ++count;
                }
                if (!r->errors[i].isNull()) {
                    errSum += r->errors[i].toLongLong();
                    ++errCount;
                }
            }
            *values[i] = count == 0 ? QVariant() : QVariant(i < 2 ? sum : sum / count);
            *errors[i] = errCount == 0 ? QVariant() : QVariant(int(errSum));
        }
        // True also when the window holds no row; the eight fields are Null then.
        return true;
    }

    bool JournalEntry(qint64 devNum, int flowNum, const QDateTime &from, const QDateTime &to) override
    {
        if (!covers(from, to))
            return TReportRowSource::JournalEntry(devNum, flowNum, from, to);
        const std::vector<qint64> &dates = journal(devNum, flowNum);
        // The dates ascend, so it is enough to test the first one at or after `from`: if that lies
        // beyond `to`, so do the others.
        const auto it = std::lower_bound(dates.begin(), dates.end(), stamp(from));
        return it != dates.end() && *it <= stamp(to);
    }

    QString AverageCorrection(qint64 devNum, int flowNum, const QDateTime &from, const QDateTime &to) override
    {
        if (!covers(from, to))
            return TReportRowSource::AverageCorrection(devNum, flowNum, from, to);
        // Only hourly records count here, and those with a Null coefficient drop out in average().
        const auto [lo, hi] = hourly(int260(devNum, flowNum), from, to);
        std::vector<const QVariant *> column;
        for (auto r = lo; r != hi; ++r)
            column.push_back(&(*r)->kCorrect);
        return FormatFloatOrNull(QStringLiteral("#0.00000"), average(column));
    }

    QVariant AverageFlow(qint64 devNum, int flowNum, const QDateTime &from, const QDateTime &to) override
    {
        // The check reaches past `to` because counterAt() looks that much further for the closing
        // counter. Without the addition a record stamped shortly after the end of the period could
        // be missing from memory unnoticed.
        if (!covers(from, naive(to).addSecs(kHourStampToleranceSecs)))
            return TReportRowSource::AverageFlow(devNum, flowNum, from, to);
        const MemberRecords &m = int260(devNum, flowNum);
        // Without a counter at both ends there is no volume difference, so the result is Null
        // before any zero-flow hours are collected.
        const QVariant vStart = counterAt(m, from);
        if (vStart.isNull())
            return QVariant();
        const QVariant vStop = counterAt(m, to);
        if (vStop.isNull())
            return QVariant();
        // Every record code counts here, as in CalcZeroWorkFlowTimerFlowNum.
        const auto [lo, hi] = within(m.int260.begin(), m.int260.end(), stamp(from), stamp(to),
                                     [](const Int260Record &r) { return r.at; });
        TZeroFlowHours zero;
        for (auto r = lo; r != hi; ++r)
            zero.Add(r->moment, r->counters.VolRTot.toDouble());
        return AverageNonzeroWorkFlow(vStart, vStop, zero.Hours(), from, to);
    }

private:
    using HourlyIt = std::vector<const Int260Record *>::const_iterator;

    bool covers(const QDateTime &from, const QDateTime &to) const
    {
        // Both limits are inclusive, so an interval as long as the whole period is still answered
        // from memory.
        return stamp(from) >= m_fromStamp && stamp(to) <= m_toStamp;
    }

    static std::pair<HourlyIt, HourlyIt> hourly(const MemberRecords &m, const QDateTime &from, const QDateTime &to)
    {
        return within(m.hourly.begin(), m.hourly.end(), stamp(from), stamp(to),
                      [](const Int260Record *r) { return r->at; });
    }

    // The working total D_CalcAverageNonzeroWorkFlowLis200 reads at a moment: of the hourly record with the
    // highest GlNum within [moment, moment + 57 s].
    static QVariant counterAt(const MemberRecords &m, const QDateTime &moment)
    {
        const auto [lo, hi] = hourly(m, moment, naive(moment).addSecs(kHourStampToleranceSecs));
        const Int260Record *found = nullptr;
        // With >= the later record in sort order wins among equal GlNum values; > would keep the
        // earlier one.
        for (auto r = lo; r != hi; ++r)
            if (!found || (*r)->glNum >= found->glNum)
                found = *r;
        // A record found with a Null total gives the same result as no record, and AverageFlow
        // treats both alike.
        return found ? found->counters.VolRTot : QVariant();
    }

    // The first access creates an empty entry. References to it stay valid when other members are
    // added, because std::map does not move its elements.
    MemberRecords &member(qint64 devNum, int flowNum) { return m_members[{devNum, flowNum}]; }

    // The bounds are those of the whole period, not of the interval asked for; that is why one
    // read can serve each later interval.
    QVariantList params(qint64 devNum, int flowNum) const { return {devNum, flowNum, m_from, m_to}; }

    const std::vector<IntvalRecord> &intval(qint64 devNum, int flowNum)
    {
        MemberRecords &m = member(devNum, flowNum);
        if (m.intvalRead)
            return m.intval;
        auto q = OpenIBQuery(&m_db,
                             QStringLiteral("SELECT DEVDATE, V, N, P, T, VERR, NERR, PERR, TERR FROM INTVAL WHERE "
                                            "DEVNUM = :pdn AND FLOWNUM = :pfn AND DEVDATE BETWEEN :pd1 AND :pd2"),
                             params(devNum, flowNum));
        for (; !q->eof(); q->next())
            m.intval.push_back({stamp(q->value(0).toDateTime()),
                                {q->value(1), q->value(2), q->value(3), q->value(4)},
                                {q->value(5), q->value(6), q->value(7), q->value(8)}});
        // The query has no ORDER BY, and within() depends on date order.
        std::sort(m.intval.begin(), m.intval.end(),
                  [](const IntvalRecord &a, const IntvalRecord &b) { return a.at < b.at; });
        // Set for an empty result too, so a member without rows is not queried again.
        m.intvalRead = true;
        return m.intval;
    }

    // Fills `int260` and `hourly` together under one flag. The whole MemberRecords is returned
    // because AverageFlow needs both vectors.
    const MemberRecords &int260(qint64 devNum, int flowNum)
    {
        MemberRecords &m = member(devNum, flowNum);
        if (m.int260Read)
            return m;
        QString sql = QStringLiteral("SELECT DEVDATE, GLNUM, ARCNUM, STAE, VOLRTOT, VOLSTTOT, VOLRUN, VOLSTUN, PRESSFALL, "
                                     "STSYS, STVR, STVS, STP, STT, KCORRECT");
        // These ten columns must stay at the end: they are read from position 15 on, and the fixed
        // columns take up 0 to 14.
        if (m_inputs)
            sql += QStringLiteral(", INT260_P1, INT260_P2, INT260_P3, INT260_P4, INT260_P5, INT260_P6, INT260_T1, "
                                  "INT260_T2, INT260_T3, INT260_T4");
        sql += QStringLiteral(" FROM INT260 WHERE DEVNUM = :pdn AND FLOWNUM = :pfn AND DEVDATE BETWEEN :pd1 AND :pd2");
        auto q = OpenIBQuery(&m_db, sql, params(devNum, flowNum));
        for (; !q->eof(); q->next()) {
            Int260Record r;
            r.moment = q->value(0).toDateTime();
            r.at = stamp(r.moment);
            r.glNum = q->value(1).toInt();
            r.arcNum = q->value(2).toInt();
            r.hourly = q->value(3).toString() == QLatin1String("0x8104");
            // The order must match the SELECT list from VOLRTOT, position 4, to KCORRECT, position
            // 14. A column added to the query needs its place here and moves the offset of the
            // inputs.
            QVariant *cols[] = {&r.counters.VolRTot, &r.counters.VolStTot, &r.counters.VolRUn, &r.counters.VolStUn,
                                &r.counters.PressFall, &r.counters.StSys, &r.counters.StVr, &r.counters.StVs,
                                &r.counters.StP, &r.counters.StT, &r.kCorrect};
            for (int i = 0; i < 11; ++i)
                *cols[i] = q->value(4 + i);
            if (m_inputs)
                for (int i = 0; i < 10; ++i)
                    r.inputs[size_t(i)] = q->value(15 + i);
            m.int260.push_back(std::move(r));
        }
        // Records with the same stamp are ordered by GLNUM and then ARCNUM, which makes the first
        // and last record of a window the same on each run.
        std::sort(m.int260.begin(), m.int260.end(), [](const Int260Record &a, const Int260Record &b) {
            return std::tie(a.at, a.glNum, a.arcNum) < std::tie(b.at, b.glNum, b.arcNum);
        });
        // The pointers may be taken only now: push_back can reallocate the vector and the sort
        // moves records, either of which would leave them pointing at the wrong place.
        for (const Int260Record &r : m.int260)
            if (r.hourly)
                m.hourly.push_back(&r);
        m.int260Read = true;
        return m;
    }

    const std::vector<qint64> &journal(qint64 devNum, int flowNum)
    {
        MemberRecords &m = member(devNum, flowNum);
        if (m.journalRead)
            return m.journal;
        auto q = OpenIBQuery(&m_db, QStringLiteral("SELECT ODEVDATE FROM LIS200_ERROR_JOURNAL(:PDEVNUM, :PFLOWNUM, "
                                                   ":PSTART, :PSTOP)"),
                             params(devNum, flowNum));
        for (; !q->eof(); q->next())
            m.journal.push_back(stamp(q->value(0).toDateTime()));
        // JournalEntry searches with lower_bound, which needs ascending dates.
        std::sort(m.journal.begin(), m.journal.end());
        m.journalRead = true;
        return m.journal;
    }

    QDateTime m_from, m_to;
    qint64 m_fromStamp, m_toStamp;
    bool m_inputs;
    std::map<std::pair<qint64, int>, MemberRecords> m_members;
};

}  // namespace

// Making the object runs no query. It keeps a reference to `db`, which therefore has to outlive
// it.
std::unique_ptr<TReportRowSource> MakePeriodRowSource(FirebirdDatabase &db, const QDateTime &from,
                                                      const QDateTime &to, bool inputs)
{
    return std::make_unique<PeriodRowSource>(db, from, to, inputs);
}

}  // namespace quorvel::analysis
