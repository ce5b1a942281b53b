#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariant>

#include "common/Error.h"
#include "common/FirebirdDatabase.h"

namespace quorvel::common {

// Queries over the stored LIS-200 archives (INT260, INTVAL): days without hourly records, the totals and
// differences of one interval, the first and last stored hour of a device.

// A search stopped on request, or work cut short because the program is ending.
class EAbort : public Error
{
public:
    EAbort() : Error("Operation aborted") {}
};

// A failed fullness check; the text carries the diagnostics of every level of the search.
class FullnessError : public Error
{
public:
    using Error::Error;
};

// Record code of the hourly interval record.
inline constexpr const char *kHourlyRecordCode = "0x8104";
// Hourly time stamps are accepted up to this many seconds after the full hour.
inline constexpr int kHourStampToleranceSecs = 57;

// Which counters an interval reports as its end totals.
enum TVolumeCountersType { vctTotal = 0, vctUndisturbed = 1 };

// Distinct hours with an hourly record of the device flow in [from, to] (both included). A database error
// throws FirebirdError "0x8104_err: '<text>'".
int CountHourlyRecords(FirebirdDatabase &db, qint64 devNum, int flowNum, const QDateTime &from, const QDateTime &to);
// CountHourlyRecords for many periods of one search: the statement is prepared once.
class HourlyRecordCounter
{
public:
    explicit HourlyRecordCounter(FirebirdDatabase &db);
    int count(qint64 devNum, int flowNum, const QDateTime &from, const QDateTime &to);

private:
    IBQuery m_query;
};

// True when a day of [start, stop] (whole days) lacks hourly records: one line per run of missing days,
// "[dd.mm.yy-dd.mm.yy]", is appended to `holes` (existing lines stay). A day counts as full with 24 distinct
// hours. Throws FullnessError "Error CheckPeriodFullness(...; ; [dtStart, dtStop] = [..]" + the search's
// error + "; " + the last system error. Only LIS-200 types are searched unless `anyDeviceType` is set.
bool CheckPeriodFullness(QStringList &holes, FirebirdDatabase *db, const QString &devType, qint64 devNum,
                         int flowNum, const QDateTime &start, const QDateTime &stop, bool anyDeviceType = false);

// The halving search over the whole days of [start, stop]. With stopOnFirstHole: the first day without all its
// hourly records, or tomorrow when there is none. Without it: every such day is appended to `days` as
// "yyyy.MM.dd" and tomorrow is returned. A set `isRepBroken` stops the search. Every failure is rethrown as
// FullnessError "CPF_Err:" + text + ";ProgDump:TRY_STEP=..." (one diagnostic per level).
QDate CheckPeriodFullnessWorker(FirebirdDatabase *db, const QString &devType, int flowNum, qint64 devNum,
                                const QDateTime &start, const QDateTime &stop, QStringList &days,
                                const bool &isRepBroken, bool stopOnFirstHole, bool anyDeviceType = false);

// The first day, from the first day of the month `monthCount` months before the month of `now` up to `now`,
// on which the device flow lacks hourly records; invalid when every day is complete. Errors as
// CheckPeriodFullnessWorker.
QDate FirstHourlyGapDay(FirebirdDatabase *db, const QString &devType, int flowNum, qint64 devNum, int monthCount,
                        const QDateTime &now, bool anyDeviceType = false);

// The end totals, differences and status words of the hourly records of one interval; every value is Null
// and every status text empty when the interval has no usable pair of records.
struct TLis200IntervalValues
{
    QVariant aVolR, aVolS;               // end totals (working, standard) of the counters asked for
    QVariant adP_filter;                 // PRESSFALL of the last record
    QVariant D_VRT, D_VST, D_VRU, D_VSU;  // last minus first of VolRTot, VolStTot, VolRUn, VolStUn
    QString StSys, StVr, StVs, StP, StT;  // status words of the last record as bit lists
    QVariant AvgP[6], AvgT[4];           // averages of INT260_P1..P6, INT260_T1..T4 (the AP variant only)
};

// The columns of an hourly record that the interval values read.
struct TLis200HourRecord
{
    QVariant VolRTot, VolStTot, VolRUn, VolStUn, PressFall, StSys, StVr, StVs, StP, StT;
};

// The records window of an interval: its start and finish boundaries as they are (a row of any length reads
// the records at its own boundaries), and the finish + 57 s.
struct TLis200IntervalWindow
{
    QDateTime start, finish, finishTol;
};
TLis200IntervalWindow Lis200IntervalWindow(const QDateTime &aStart, const QDateTime &aFinish);
// Whether the window's earliest and latest hourly records make an interval: they differ, or the only one
// lies within 57 s after the finish.
bool Lis200IntervalCounts(const TLis200IntervalWindow &window, const QDateTime &first, const QDateTime &last);
// Whether the window's earliest record is its start reading: it lies within 57 s after the start.
bool Lis200IntervalStartsAtItsStart(const TLis200IntervalWindow &window, const QDateTime &first);
// The interval values from its first record (first in archive order at the earliest moment) and its last
// (last in archive order at the latest moment). The increases run from the start reading: without one
// (`fromStart` false) they are Null.
TLis200IntervalValues Lis200IntervalValuesOf(const TLis200HourRecord &first, const TLis200HourRecord &last,
                                             TVolumeCountersType type, bool fromStart = true);

// The records are the interval records in [start, finish + 57 s]. The interval counts when its first and last records differ, or when its only record
// lies within 57 s after the finish. Database errors propagate.
TLis200IntervalValues PullLis200IntervalValues(FirebirdDatabase &db, qint64 devNum, int flowNum,
                                               const QDateTime &aStart, const QDateTime &aFinish,
                                               TVolumeCountersType aVolumeCountersType = vctTotal);
// The same plus the averages of the additional pressure and temperature inputs over
// [start + 57 s, finish + 57 s].
TLis200IntervalValues PullLis200IntervalValuesAP(FirebirdDatabase &db, qint64 devNum, int flowNum,
                                                 const QDateTime &aStart, const QDateTime &aFinish,
                                                 TVolumeCountersType aVolumeCountersType = vctTotal);

// The smallest and largest date-time values of the suite (01.01.0100 and 31.12.9999 23:59:59.999).
QDateTime MinDateTimeValue();
QDateTime MaxDateTimeValue();

// Earliest and latest DevDate of the device's INTVAL rows; the smallest date-time value for a Null. Query
// errors are ignored (first: smallest value, last: largest value). Throws EAbort while the program is ending.
void D_GetDeviceIntValMinMaxDates(FirebirdDatabase &db, qint64 devNum, QDateTime &first, QDateTime &last);

}  // namespace quorvel::common
