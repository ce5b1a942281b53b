#pragma once

// The reports of an MMS device: the hourly and daily reports of a QSonic meter and the interval and daily
// reports of an FC1 flow computer, built from the MMS database into the rows of the MMS data module and laid
// out in code. The caller gives the device, its day boundary and the dates of the report dialog.

#include "analysis/MMSDataModule.h"
#include "common/Error.h"
#include "reports/ReportLayout.h"

#include <QDate>
#include <QTime>
#include <QVariant>

namespace quorvel::common {
class TGasDevice;
}
namespace quorvel::reports {
class ReportOutput;
}

namespace quorvel::analysis {

class TReportProgress;

// Report kinds of the MMS report dialog (the list offers interval and daily).
enum class TMMSReportType { mmsrtUndefined, mmsrtInterval, mmsrtDaily, mmsrtAlarms, mmsrtEvents, mmsrtPathParams };

enum class TMMSReportKind { QSonicHourly, QSonicDaily, FC1Interval, FC1Daily };

class MMSReportError : public common::Error
{
public:
    using Error::Error;
};

// What a report is made of: the device and the two dates of the dialog's pickers.
struct TMMSReportRequest {
    qint64 DevNum = 0;
    qint16 StreamNum = 1;
    QString DevType;
    QVariant DayBoundPr;  // the device's programmatic day start (for "DayBeginProg")
    QTime DayBound;       // B: the day boundary the periods follow
    QDate Start, Stop;
};

// The device's request: B is the time of day of DayBoundPr when that is not Null, else of DayBound.
TMMSReportRequest MMSReportRequest(const common::TGasDevice &device, const QDate &start, const QDate &stop);

// The report kind for a device type and a dialog item (0 interval, 1 daily).
TMMSReportKind MMSReportKindFor(const QString &devType, int item);

// Fills the report's rows and variables and lays it out. False in `complete` when the progress was broken off
// (the report is then not to be shown). Database errors propagate.
reports::Report BuildMMSReport(TMMS_DM &dm, TMMSReportKind kind, const TMMSReportRequest &request,
                               TReportProgress *progress = nullptr, bool *complete = nullptr);

// Builds the report and previews it. Without a device the QSonic reports do nothing and the FC1 reports
// raise MMSReportError "Невозможно сформировать отчёт!\rОшибка: SelectedDevice = nil".
void RunMMSReport(TMMS_DM &dm, TMMSReportKind kind, const TMMSReportRequest *request, reports::ReportOutput &output,
                  TReportProgress *progress = nullptr);

}  // namespace quorvel::analysis
