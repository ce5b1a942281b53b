#pragma once
// The register of the sample's metering nodes and the fullness of their hourly archives.
#include <QDateTime>
#include <QString>

#include "common/ClientDataset.h"
#include "common/FirebirdDatabase.h"
#include "report-prep/ReportRun.h"

namespace quorvel::report_prep {

// One row per device of the sample into `out` (texts cut to their widths); returns the row count. A complex
// number that is no integer throws ReportError.
int BuildDeviceRegisterData(common::FirebirdDatabase &db, const QString &sampleFile, const ReportRun &run,
                            common::ClientDataset &out);

// Earliest and latest DevDate of the device over IntVal, Int260, DailyValues and SysStat; both invalid when
// it has no rows or the statement fails.
void GetDeviceArchivesMinMaxDates(common::FirebirdDatabase &db, QDateTime &first, QDateTime &last, qint64 devNum);

// Appends "[dd.mm.yy-dd.mm.yy]" (or "[dd.mm.yy]" for one day) with "; " before it when the text is not empty.
void AppendPeriodToText(QString &text, const QDate &runStart, const QDate &runEnd);

// The runs of days of [start, stop] without all 24 hourly records of the device flow, oldest first. With
// fromDataBeginning the search starts at the first archive day (no data: empty text) and a run of only that
// day is left out. "ReportBrokenByUser" when the break flag was set. A type outside LIS-200 and database
// errors throw common::FullnessError.
QString CheckPeriodFullness(common::FirebirdDatabase &db, const QString &devType, int flowNum, qint64 devNum,
                            const QDate &start, const QDate &stop, bool fromDataBeginning, const bool &broken);

// The last read-out of the device flow by its type (IntVal or MonValues); Null for other types and errors.
QVariant LastReadoutOf(common::FirebirdDatabase &db, const QString &devType, qint64 devNum, int flowNum);

// One row per device of the sample with its blank periods of [start, stop] and its last read-out into `out`,
// filtered and ordered by the last read-out as the options ask (`now` is the filter's reference day).
void BuildDataFullnessData(common::FirebirdDatabase &db, const QString &sampleFile, const QDate &start,
                           const QDate &stop, const QDate &now, const ReportRun &run, common::ClientDataset &out);

}  // namespace quorvel::report_prep
