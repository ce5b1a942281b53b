#pragma once
// Monthly group reports over a gas month: one row per device (standard volume, average pressure and
// temperature) and one row per device and gas day, in the window's units.
#include <QDate>
#include <QString>
#include <QTime>

#include "common/ClientDataset.h"
#include "common/FirebirdDatabase.h"
#include "report-prep/ReportRun.h"
#include "report-prep/SampleFiles.h"

namespace quorvel::report_prep {

// The gas month of a month: first day + gas-day start + 1 s to the next month's first day + gas-day start.
void GasMonthBounds(const QDate &month, const QTime &gasDayStart, QDateTime &start, QDateTime &stop);

// One row per entry of `devices` into `out`; returns the month total of Vst (SSumm) as a plain number text.
// A Null sum or average shows "—", leaves its float empty and is not added to the total. Throws ReportError
// "Ошибка чтения атрибутов корректора!" or "Ошибка GetDeviceIntervalValuesForPeriod!". A set break flag
// empties the data set and gives an empty total.
QString BuildMonthShortData(common::FirebirdDatabase &db, const QList<SampleDevice> &devices, const QDate &month,
                            const ReportRun &run, common::ClientDataset &out);

// One row per device of the sample and gas day of the month into `out`.
void BuildMonthDailyData(common::FirebirdDatabase &db, const QString &sampleFile, const QDate &month,
                         const ReportRun &run, common::ClientDataset &out);

}  // namespace quorvel::report_prep
