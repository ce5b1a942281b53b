#pragma once
// Contingency periods of the sample's devices over one month window: event periods of the LIS-200 event
// archive, hours below the programmed hourly lower bound, LIS-100 channel errors.
#include <QDateTime>
#include <QString>
#include <QVariant>

#include <memory>

#include "common/ClientDataset.h"
#include "common/FirebirdDatabase.h"
#include "report-prep/ReportRun.h"

namespace quorvel::report_prep {

inline constexpr int kContingencyErrNum = 111;

// One contingency period.
struct TAlarmPeriod
{
    QString StartHexCode, StopHexCode;
    QChar State;  // 'S' open, 'F' finished
    QVariant Start, Stop;
    QString Text;
    QString Key;
};

// 'W' "'Vраб.'", 'N' "'Vст.'", 'P' "'P'", 'T' "'T'"; empty for another letter.
QString ChannelCaption(QChar letter);
// TABLEERROR.DESCRIPTION of the start code that belongs to the stop code; empty without a row.
QString StartCodeDescription(common::FirebirdDatabase &db, const QString &stopCode);

// The periods of one device flow in the window, as a data set ErrNum, ErrMsg, ErrStart, ErrStop, W1, W2, P1,
// P2, T1, T2; one "nothing found" row when there are none. Null on any failure.
std::unique_ptr<common::ClientDataset> BuildContingencyList(common::FirebirdDatabase &db, const QString &devType,
                                                            const QDateTime &windowStart, const QDateTime &windowStop,
                                                            int flowNum, qint64 devNum);

// The window of a month: first day + gas-day start + 1 s to the next month's first day + gas-day start.
void ContingencyWindow(const QDate &month, const QTime &gasDayStart, QDateTime &start, QDateTime &stop);

// Fills `out` (its layout defined here) with the periods of every device of the sample. Database errors of the
// device query propagate; the break flag empties the data set.
void BuildContingencyData(common::FirebirdDatabase &db, const QString &sampleFile, const QDateTime &windowStart,
                          const QDateTime &windowStop, const ReportRun &run, common::ClientDataset &out);

}  // namespace quorvel::report_prep
