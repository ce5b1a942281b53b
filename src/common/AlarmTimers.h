#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVector>

#include "common/FirebirdDatabase.h"

namespace quorvel::common {

class ClientDataset;

// Alarm timers of an LIS-200 device flow: how long each alarm or warning stood in a report period, computed
// from the stored hourly archive with its event records (INT260) and the hourly values (INTVAL).

// Code lists of the two device families (codes of four hexadecimal digits separated by ", ").
QString EK260ErrorStartCodes();
QString EK260ErrorStopCodes();
QString EK260ErrorSingleCodes();
QString EK280ErrorStartCodes();
QString EK280ErrorStopCodes();  // the start codes lowered by 0x2000 (0x100 for 8B03 and 8B17)
QString EK280ErrorSingleCodes();

// A code "0xNNNN" is a start (stop, single) code when its four digits occur in a list of either family,
// letter case ignored.
bool IsStartEvent(const QString &code);
bool IsStopEvent(const QString &code);
bool IsSingleEvent(const QString &code);
// The stop code of a start code ("0x8B03" -> "0x8A03", "0x2004" -> "0x0004"), a single code itself, else
// "0xERR". A code outside 0x2000..0x7FFF without a B in its digits is paired 0x2000 apart.
QString StopCode(const QString &code);
// The start code of a stop code ("0x0004" -> "0x2004"), a single code itself, else "0xERR". A code outside
// 1..0x1FFF without an A in its digits is paired 0x2000 apart ("0x5F02" -> "0x7F02").
QString StartCode(const QString &code);
// The start code of alarm bit b (1..8) of status word n (StVs 2, StVr 4, StT 6, StP 7): 0x1F00 + 256 b + n.
QString GetAlarmStartCodeByStatusNumAndBitNum(int statusNum, int bitNum);
// TABLEERROR.DESCRIPTION of the code; empty without a row.
QString GetErrorStartTextByStartHexCode(FirebirdDatabase &db, const QString &code, const QString &devType = {});

// Hours (fractional) without working-volume growth between consecutive INT260 rows of the device (all record
// codes) in [start, stop]; the FlowNum variant reads one flow only.
double CalcZeroWorkFlowTimer(FirebirdDatabase &db, qint64 devNum, const QDateTime &start, const QDateTime &stop);
// The same count over rows given one by one in date order.
class TZeroFlowHours
{
public:
    void Add(const QDateTime &moment, double workVolume);
    double Hours() const { return m_hours; }

private:
    bool m_started = false;
    QDateTime m_prevMoment;
    double m_prevVol = 0;
    double m_hours = 0;
};
double CalcZeroWorkFlowTimerFlowNum(FirebirdDatabase &db, qint64 devNum, int flowNum, const QDateTime &start,
                                    const QDateTime &stop);
// Whole hours of [start, stop] without an INTVAL hour of the device flow (flow 0: any flow); never negative.
double CalcMissingDataTimer(FirebirdDatabase &db, qint64 devNum, const QDateTime &start, const QDateTime &stop,
                            int flowNum = 0);
// Hours of [start, stop] less the time after INT260 rows with an alarm bit (low byte of any status word).
double CalcNormalWorkTimer2(FirebirdDatabase &db, qint64 devNum, int flowNum, const QDateTime &start,
                            const QDateTime &stop);
// Hours the alarm of the start code stood in [start, stop], counted from the start when its stop code comes
// first; 0 for a single code.
double CalcDeviceErrorTimer(FirebirdDatabase &db, qint64 devNum, int flowNum, const QString &startCode,
                            const QString &stopCode, const QDateTime &start, const QDateTime &stop);

struct TAlarmTimerRec
{
    QString HexCode;
    QString Text;
    double Timer = 0;
    double TimerPercent = 0;
};

// Computes the timers of one device flow (flow 0: all flows) over a report period and appends one row per
// timer to the output dataset: code ("(Прогр.)" for the program's own rows), text, hours ("#0.0000 ч") and
// share of the period ("0.0000 %"). The dataset needs four text fields; it is opened when closed.
class TAlarmTimerComputer
{
public:
    TAlarmTimerComputer(FirebirdDatabase &db, qint64 devNum, int flowNum, const QDateTime &start,
                        const QDateTime &stop, ClientDataset *dataset);

    void Compute() { DoCompute(FStartDate, FStopDate); }
    void DoCompute(const QDateTime &start, const QDateTime &stop);

    double GetDeviceHardAlarmTimer(const QString &code);
    void GetWorkFlowAlarmTimers();
    void GetWorkFlowWarningTimers();
    void GetChronicAlarmList();

    FirebirdDatabase *FDB;
    qint64 FDevNum;
    int FFlowNum;
    QString FDevType;
    QDateTime FStartDate, FStopDate;
    QDateTime FPresentMinDate, FPresentMaxDate;
    QDateTime FPresentStart, FPresentStop;
    bool FBeyondPeriod = false;
    double FReportHours = 0;
    double FFilledHours = 0;
    QStringList FAlarmCodes;
    QStringList FChronicAlarmCodes;
    QVector<TAlarmTimerRec> FAlarmTimers;  // reserved
    ClientDataset *FAlarmTimersDataset;
    double FReportTermTimer = 0, FPresentDataTimer = 0;  // reserved
    double FMissingDataTimer = 0;
    double FZeroWorkFlowTimer = 0;
    double FWorkFlowAlarmRangeTimer = -1, FNonzeroWorkFlowAlarmTimer = 0;
    double FWorkFlowWarningRangeTimer = 0, FNonzeroWorkFlowWarningTimer = 0;
    double FNormalWorkTimer = 0;

private:
    void appendRow(const QString &code, const QString &text, double hours);
    void rangeTimers(const QString &enter, const QString &leave, double &rangeTimer, double &nonzeroTimer);
};

}  // namespace quorvel::common
