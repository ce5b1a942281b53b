#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QTime>
#include <QVariant>

#include <functional>

#include "common/DeviceHelpers.h"
#include "common/FirebirdDatabase.h"

namespace quorvel::common {

class ClientDataset;

// The rows of the LIS-200 reports: one record per report interval, filled by a row puller, and the sums and
// averages the reports show beside them.

struct TDeviceIntervalParamsStruct;
// A row puller: fills the record's values for its interval; true when filled.
using TPullDeviceIntVallRow_By_Query = std::function<bool(TDeviceIntervalParamsStruct &)>;

struct TDeviceIntervalParamsStruct
{
    QTime BeginOfDay = QTime(10, 0);  // the device's day boundary
    qint64 DevNum = 0;
    qint16 FlowNum = 1;
    QDateTime dtStart, dtStop;
    QVariant Vrab, Vst;
    QVariant Psr, Tsr;
    QVariant WErr, NErr, PErr, TErr;
    QVariant KCor;
    QVariant VrabCnt, VstCnt;
    QVariant VrUDaily, VsUDaily;
    QVariant P1, P2, P3, P4, P5, P6, T1, T2, T3, T4;
    QVariant varStartDaily, varStopDaily;
    QDateTime MinDate, MaxDate;
    // The interval-row procedure (GET_INTVAL_ROW); a query of its own is made when none is given.
    IBQuery *IntViewRowStoredProc = nullptr;
    TPullDeviceIntVallRow_By_Query PullIntervalRowFunction;
    FirebirdDatabase *IBDB = nullptr;
};

// The interval-row procedure as a query, ready for PullDeviceIntervalRow_WithStoredProcedure.
std::unique_ptr<IBQuery> CreateIntViewRowStoredProc(FirebirdDatabase &db);

// Volumes, averages and error counts from GET_INTVAL_ROW up to dtStop + 57 s, from dtStart; a row starting one
// second after its boundary (hh:mm:01) reads only after the boundary + 57 s, since entries up to 57 s late
// belong to the row they close.
bool PullDeviceIntervalRow_WithStoredProcedure(TDeviceIntervalParamsStruct &row);
// The DevDate window of that interval row.
std::pair<QDateTime, QDateTime> IntervalRowWindow(const TDeviceIntervalParamsStruct &row);
// The daily row of dtStart's day from two daily records (that day and the next): of the device (any flow),
// of the device flow, and of the device flow with the additional inputs. Any error gives false.
bool PullDailyByDailyRow_WithQuery(TDeviceIntervalParamsStruct &row);
bool PullDailyByDailyRow_WithQuery_Updated(TDeviceIntervalParamsStruct &row);
bool PullDailyByDailyRow_WithQueryAP(TDeviceIntervalParamsStruct &row);

// Sums over the members of a virtual node ("devnum.flownum" with SumSign +1 or -1) of the converted INTVAL
// sums of [start, stop]: VrSum and VstSum signed, PAvg and TAvg the plain sums of the members' averages.
// The device, node and flow arguments are not used. Returns true; database errors propagate.
bool D_GetDeviceIntervalAggregatesForPeriod(FirebirdDatabase &db, qint64 devNum, int virtualNodeId, int flowNum,
                                            const QList<TVirtualNodeMember> &members, const QString &unitV,
                                            const QString &unitP, const QString &unitT, const QDateTime &start,
                                            const QDateTime &stop, double &VstSum, double &VrSum, double &PAvg,
                                            double &TAvg);

// The average working flow over the hours with flow: (Vstop - Vstart) / (hours - zero-flow hours), over all
// hours when no hour with flow remains; 0 when the counter did not move; Null without a counter reading at
// either end.
QVariant D_CalcAverageNonzeroWorkFlowLis200(FirebirdDatabase &db, qint64 devNum, int flowNum, const QDateTime &start,
                                            const QDateTime &stop);
// That average from the counter readings at both ends (neither Null) and the zero-flow hours in between.
QVariant AverageNonzeroWorkFlow(const QVariant &vStart, const QVariant &vStop, double zeroHours,
                                const QDateTime &start, const QDateTime &stop);

// The mean correction factor of the hourly records as "#0.00000", or the em dash.
QString GetAverageCoefficientOfCorrectionLis200(FirebirdDatabase &db, const QDateTime &start, const QDateTime &stop,
                                                qint64 devNum);
QString GetAverageCoefficientOfCorrectionLis200FlowNum(FirebirdDatabase &db, const QDateTime &start,
                                                       const QDateTime &stop, qint64 devNum, int flowNum);

// The dataset's aggregate field + "_" + kind (kind min, max, avg or sum, any letter case); Null for another
// kind or an unknown aggregate. Throws AssertionError "GetIntervalAggregate(): not aCDS.AggregatesActive!".
QVariant GetIntervalAggregate(const ClientDataset &aCDS, const QString &fieldName, const QString &kind);

}  // namespace quorvel::common
