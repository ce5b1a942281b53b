#pragma once
// The LIS-200 report builder: one report about one volume corrector flow or one virtual metering node, laid
// out in code, shown in the preview or written to an XML spreadsheet or PDF file.
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QTime>
#include <QVariantMap>

#include <memory>

#include "analysis/ReportEaselData.h"
#include "common/DeviceHelpers.h"
#include "common/Error.h"
#include "common/FirebirdDatabase.h"
#include "common/GasDay.h"

namespace quorvel::reports {
class ReportOutput;
struct Report;
}

namespace quorvel::analysis {

enum TQuorvelReportType : quint8 {
    srtUndefined,
    srtInterval,
    srtIntDetailed,
    srtHourly,
    srtHourlyKPRG,
    srtDailyByIntArc,
    srtDailyByDailyArc,
    srtMonthly,
    srtMonthCounters,
    srtAlarms,
    srtPressureFall,
    srtIntervalAdditionalParameters,
    srtHourlyAdditionalParameters,
    srtDailyByIntArcAdditionalParameters,
    srtDailyByDailyAdditionalParameters,
    srtMonthlyAdditionalParameters
};

enum TQuorvelReportOutput : quint8 { sroUndefined, sroPreview, sroXMLExport, sroPDFExport };

enum TPrintVolumeCounters : quint8 { pvcNone, pvcCommon, pvcUndisturbed };

class ReportEaselError : public common::Error
{
public:
    using Error::Error;
};

// The progress of a report's row loop (a window in the programs): started with its text and step count; a
// step returns false when the user broke off.
class TReportProgress
{
public:
    virtual ~TReportProgress() = default;
    virtual void Start(int steps, const QString &text) = 0;
    virtual bool Step() = 0;
    virtual void Finish() = 0;
};

// A member entry of a node: the device number and the flow number joined by ".", and its sum sign.
class TReportRowSource;

struct TVirtNodeNum
{
    QString Entry;
    int SumSign = 1;
};

class TQuorvelReportEasel
{
public:
    // A real device: its numbers and virtual node id 0 (or below); a virtual node: device 0, flow 0, its id.
    TQuorvelReportEasel(common::FirebirdDatabase &aDB, qint64 aDevNum, qint16 aFlowNum, qint32 aVirtualNodeID,
                        TQuorvelReportType aRepType, TQuorvelReportOutput aRepOutput, const QDateTime &aFromDate,
                        const QDateTime &aToDate, const QTime &aDayBeginProg);
    ~TQuorvelReportEasel();
    TQuorvelReportEasel(const TQuorvelReportEasel &) = delete;
    TQuorvelReportEasel &operator=(const TQuorvelReportEasel &) = delete;

    // Where previews and prints go; a headless output (no window) until one is given. Not owned.
    void SetReportOutput(reports::ReportOutput *output) { FOutput = output; }
    // Shown while the rows of a preview are pulled; none by default. Not owned.
    void SetProgress(TReportProgress *progress) { FProgress = progress; }

    void SetDevnum(qint64 value);
    void SetVirtualNodeID(qint32 value);
    void SetFromDate(const QDateTime &value);
    void SetToDate(const QDateTime &value);
    bool IsDeviceReal() const { return FDevNum > 0 && FVirtualNodeID < 1; }
    bool IsDeviceVirtual() const { return !IsDeviceReal(); }

    // Builds the report of the kind over the period and outputs it. Throws ReportEaselError for a kind
    // outside the table (before anything is read) and for an output folder that cannot be made; errors of
    // the database propagate. The result carries no meaning.
    bool Execute();
    void AlignGasBounds();
    void AssignFastRepVariables();
    void OutputTheReport();

    // The report as laid out for the template of the kind with the variables in force (no output).
    reports::Report BuildLayout() const;

    qint64 DevNum() const { return FDevNum; }
    qint16 FlowNum() const { return FFlowNum; }
    qint32 VirtualNodeID() const { return FVirtualNodeID; }
    const QDateTime &FromDate() const { return FFromDate; }
    const QDateTime &ToDate() const { return FToDate; }
    const QDateTime &GasStart() const { return FGasStart; }
    const QDateTime &GasStop() const { return FGasStop; }
    const QString &DevType() const { return FDevType; }
    const QString &RepTemplateFile() const { return FRepTemplateFile; }
    common::TQuorvelIntervalType IntervalType() const { return FIntervalType; }
    const QList<TVirtNodeNum> &VirtNodeNums() const { return FVirtNodeNums; }
    const QVariantMap &Variables() const { return FVariables; }
    // The file the last file output wrote.
    const QString &WrittenFile() const { return FWrittenFile; }
    TReportDataMod &ReportData() { return *FReportData; }
    bool BrokenByUser() const { return FBrokenByUser; }

    // Options, set before Execute.
    TQuorvelReportType ReportType = srtUndefined;
    QTime DayBeginProg;
    QString OutputFolder = QStringLiteral(".\\Reports\\");
    QString OutputFileName;
    QString WUnit = QStringLiteral("м3");
    QString PUnit = QStringLiteral("бар");
    QString TUnit = QStringLiteral("C");
    bool DarkenTheAlarms = true;
    bool PrintComplexAndCounter = false;
    bool PrintTimers = true;
    bool PrintCorrectorParams = true;
    bool PrintColumnLegend = true;
    TPrintVolumeCounters PrintVolumeCounters = pvcCommon;
    bool RepeatHeader = true;
    bool PrintPageNumbers = true;
    // The interval rows read every value of every row and member with queries of their own instead of each
    // member's records of the period at once (the slower former way, kept to check the rows against).
    bool ReadRowByRow = false;

    // Data routines: each fills its data set and ends with OutputTheReport.
    void CreateIntervalReport();
    void CreateMonthCountersReport();
    void CreateErrorReportLis200();
    void CreateErrorReportLis100();
    void CreatePressureFallReport();

    // Fills `aCDS` (the fields of cdsIntervalRep) with one row per interval, hour, gas day or gas month of the
    // period. Refusals: an interval kind on a virtual node, a reversed period (AssertionError), a row source
    // that fails; a member's conversion errors propagate. A break-off leaves the rows so far and sets
    // BrokenByUser. The data set's Tag is 1 when a row has a volume, pressure or temperature, else 0.
    void PullReportIntervalData(common::ClientDataset &aCDS);
    // True when the LIS-200 alarm journal has an entry of the flow within [dtStart, dtStop].
    bool CheckErrorCode(qint64 iDevNum, int iFlowNum, const QDateTime &dtStart, const QDateTime &dtStop);

private:
    void PullKPRGEvents();
    void PullIntervalRow(common::ClientDataset &aCDS, TReportRowSource &source, QHash<const char *, int> &positions,
                         const QDateTime &K, const QDateTime &L, bool &allEmpty);
    void FillMemberList();
    void ChooseTemplate();

    std::unique_ptr<TReportDataMod> FReportData;
    QList<TVirtNodeNum> FVirtNodeNums;
    QString FDevType;
    QString FVirtNodeName;
    QString FRepTemplateFile;
    float FKw = 1, FBw = 0, FKn = 1, FBn = 0, FKp = 1, FBp = 0, FKt = 1, FBt = 0;
    qint16 FMinuteInterval = 60;
    common::TQuorvelIntervalType FIntervalType = common::itUnknown;
    common::FirebirdDatabase *FDB;
    qint64 FDevNum;
    qint16 FFlowNum;
    QString FsFlowNum;
    qint32 FVirtualNodeID;
    TQuorvelReportOutput FReportOutput;
    QDateTime FFromDate, FToDate;
    QDateTime FGasStart, FGasStop;
    bool FBrokenByUser = false;
    QVariantMap FVariables;
    QString FWrittenFile;
    reports::ReportOutput *FOutput = nullptr;
    TReportProgress *FProgress = nullptr;
    std::unique_ptr<reports::ReportOutput> FHeadless;
};

// The text before the first separator; `str` keeps the text after it (without a separator the whole text,
// and `str` is emptied).
QString Token(QString &str, const QString &separator);
// The parts of a member entry "N.F" before and after its first ".".
QString GetDevNumVirtNode(const QString &entry);
QString GetFlowNumVirtNode(const QString &entry);

// A number through a number format ("#0.0000") with a decimal comma whatever the locale; the em dash for
// Null. The second form puts the comma into a text formatted with the locale's decimal point.
QString FormatFloatOrNullComma(const QString &format, const QVariant &value);
QString withDecimalComma(QString text);

// The text of a cabinet-door event ("0x0402" closed, "0x2402" opened); empty for another code.
QString KPRGEventText(const QString &stae);
// The error texts of a LIS-100 channel-error row: "{label}: long text" per channel whose code is known,
// joined by "; " (channels V, N, P, T labelled "Vраб.", "Vст.", "P", "T").
QString Lis100ErrorMessage(const QHash<int, QString> &longTexts, const QVariant &verr, const QVariant &nerr,
                           const QVariant &perr, const QVariant &terr);

// The template of a kind ("Report\LIS200_Hourly.fr3"); for srtAlarms by the device type. Empty for a kind
// outside the table.
QString ReportTemplateOfKind(TQuorvelReportType kind, const QString &devType);

}  // namespace quorvel::analysis
