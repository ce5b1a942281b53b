#pragma once

// The hourly report of a device read over Modbus: the interval report of an EK corrector from MB_EK_ARCHIVE
// and the hourly report of a QSonic meter or FC1 flow computer from QSONIC_PARAM. The caller gives the
// options, the day start and the dates; the report is previewed, printed and archived as PDF as asked.

#include "analysis/ModBusDataModule.h"
#include "analysis/ModbusReportRequest.h"
#include "common/Error.h"
#include "reports/ReportLayout.h"

#include <QDateTime>
#include <QTime>

#include <functional>

namespace quorvel::reports {
class ReportOutput;
}

namespace quorvel::analysis {

class TReportProgress;

enum class TModbusReportType { mbrtUndefined, mbrtInterval, mbrtPathsParams };

// The box text of a failed build.
inline const QString kModBusReportFailed = QStringLiteral(
    "Не удалось построить отчет. Возможно, вам нужно обновить базу данных. Воспользуйтесь утилитой Quorvel_UDB.exe.");

class ModBusReportError : public common::Error
{
public:
    using Error::Error;
};

// The day start of a device: its programmatic day start, else its device day start, else 10:00.
QTime ModBusDayStart(const QVariant &dayBoundPr, const QVariant &dayBound);

// The kind for a device type: the QSonic report for "QSonic" and "FC1", the interval report otherwise.
TModbusReportType ModBusReportTypeFor(const QString &devType);

// The archive copy of a report made at `moment`: ReportsArchive/<year>/<month name>/
// yyyy-MM-dd_hh-mm_<type>_<number>.pdf under `programFolder`, the type made file-safe.
QString ModBusArchiveFile(const QString &programFolder, const QDateTime &moment, const QString &devType,
                          qint64 devNum);

class TModBusReportEasel
{
public:
    TModBusReportEasel(TModBusDM &dm, qint64 devNum, qint16 flowNum, TModbusReportType type, const QDateTime &fromDate,
                       const QDateTime &toDate, const QTime &dayBeginProg);

    TModBusReportOptions Options;
    reports::ReportOutput *Output = nullptr;
    TReportProgress *Progress = nullptr;
    // The program folder ("ModBusParams.txt", "ReportsArchive"); the running program's folder when empty.
    QString ProgramFolder;
    // The moment of the archive copy's name; the current time when unset.
    std::function<QDateTime()> Now;

    const QString &DevType() const { return FDevType; }
    const QDateTime &GasStart() const { return FGasStart; }
    const QDateTime &GasStop() const { return FGasStop; }
    // The report laid out by the last build (variables included).
    const reports::Report &Layout() const { return FLayout; }
    // The archive copy written by the last Execute; empty without one.
    const QString &ArchivedFile() const { return FArchivedFile; }

    // Builds the rows and the layout; false when the user broke off. Errors raise ModBusReportError.
    bool Build();
    // Builds, then previews, prints and archives as the options say. A failed build raises ModBusReportError
    // with kModBusReportFailed and outputs nothing.
    void Execute();

private:
    void createIntervalReport();
    void createQSonicIntervalReport();
    void fillDeviceParams();
    QVariantMap commonVariables(const QDateTime &start, const QDateTime &stop) const;
    QString folder() const;

    TModBusDM &FDM;
    qint64 FDevNum;
    qint16 FFlowNum;
    TModbusReportType FReportType;
    QDateTime FFromDate, FToDate, FGasStart, FGasStop;
    QTime FDayBeginProg;
    QString FDevType;
    bool FBrokenByUser = false;
    reports::Report FLayout;
    QString FArchivedFile;
};

// The builder of a page that asks for reports by request: one TModBusReportEasel per report on the Modbus
// data module, with the output, progress, program folder and clock given here.
class TModBusReportEaselBuilder : public TModBusReportBuilder
{
public:
    explicit TModBusReportEaselBuilder(TModBusDM &dm) : FDM(dm) {}

    reports::ReportOutput *Output = nullptr;
    TReportProgress *Progress = nullptr;
    QString ProgramFolder;
    std::function<QDateTime()> Now;

    // Raises ModBusReportError when the build fails.
    void Execute(const TModBusReportRequest &request) override;

private:
    TModBusDM &FDM;
};

}  // namespace quorvel::analysis
