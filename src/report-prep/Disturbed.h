#pragma once
// Monthly disturbed standard volume of the sample's devices: the gas month's consumption from the total
// counters, its disturbed part, the substitute values, the counters at the month's end, the archive's
// fullness and the disturbing events.
#include <QDate>
#include <QDateTime>
#include <QString>

#include "common/ClientDataset.h"
#include "common/FirebirdDatabase.h"
#include "report-prep/ReportRun.h"

namespace quorvel::report_prep {

// Share in percent of the whole hours of [L, O + 1 s] that have an IntVal row of the device flow.
double DataFullnessPercent(common::FirebirdDatabase &db, qint64 devNum, int flowNum, const QDateTime &monthStart,
                           const QDateTime &monthEnd);

// One row per device of the sample and calendar month of [start, stop] into `out`. A failing delta query
// propagates; the break flag empties the data set.
void BuildDisturbedData(common::FirebirdDatabase &db, const QString &sampleFile, const QDate &start, const QDate &stop,
                        const ReportRun &run, common::ClientDataset &out);

}  // namespace quorvel::report_prep
