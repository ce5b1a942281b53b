#pragma once
// Where the interval rows of the LIS-200 reports read a member's values of one interval: with queries of their
// own per value and row, or from the member's records of the whole report period, read once and kept in memory.
#include <QDateTime>
#include <QString>
#include <QVariant>

#include <memory>

#include "common/FirebirdDatabase.h"
#include "common/Lis200Archive.h"
#include "common/ReportRows.h"

namespace quorvel::analysis {

// True when the LIS-200 alarm journal has an entry of the device flow within [from, to].
bool Lis200JournalHasEntry(common::FirebirdDatabase &db, qint64 devNum, int flowNum, const QDateTime &from,
                           const QDateTime &to);

// The values of one member and interval, each read with its own queries.
class TReportRowSource
{
public:
    explicit TReportRowSource(common::FirebirdDatabase &db) : m_db(db) {}
    virtual ~TReportRowSource() = default;
    TReportRowSource(const TReportRowSource &) = delete;
    TReportRowSource &operator=(const TReportRowSource &) = delete;

    // PullLis200IntervalValues, or PullLis200IntervalValuesAP with the additional inputs.
    virtual common::TLis200IntervalValues Counters(qint64 devNum, int flowNum, const QDateTime &start,
                                                   const QDateTime &finish, common::TVolumeCountersType type,
                                                   bool inputs);
    // PullDeviceIntervalRow_WithStoredProcedure of the record's member and bounds.
    virtual bool IntervalRow(common::TDeviceIntervalParamsStruct &rec);
    virtual bool JournalEntry(qint64 devNum, int flowNum, const QDateTime &from, const QDateTime &to);
    // GetAverageCoefficientOfCorrectionLis200FlowNum.
    virtual QString AverageCorrection(qint64 devNum, int flowNum, const QDateTime &from, const QDateTime &to);
    // D_CalcAverageNonzeroWorkFlowLis200.
    virtual QVariant AverageFlow(qint64 devNum, int flowNum, const QDateTime &from, const QDateTime &to);

protected:
    common::FirebirdDatabase &m_db;
};

// The same values from each member's INTVAL and INT260 records and alarm-journal entries of [from, to], read
// in one query each on first use; an interval reaching outside [from, to] is read as above. `inputs`: the
// additional pressure and temperature inputs are read too.
std::unique_ptr<TReportRowSource> MakePeriodRowSource(common::FirebirdDatabase &db, const QDateTime &from,
                                                      const QDateTime &to, bool inputs);

}  // namespace quorvel::analysis
