/*
 * Collects the data of a gas report for one device or for a virtual node and then shows it or
 * writes it to a file. Execute checks the kind, settles members, period, unit coefficients and
 * template, and fills the datasets in FReportData. OutputTheReport turns those datasets and the
 * object's options into variables and a layout, so it relies on the state Execute left behind. The
 * setters empty the interval rows, which makes a new Execute necessary before the next output.
 */
#include "analysis/ReportEasel.h"

#include "analysis/ReportEaselLayouts.h"
#include "common/AlarmTimers.h"
#include "common/ParamDisplay.h"
#include "common/ReportRows.h"
#include "common/Utils.h"
#include "common/WinPath.h"
#include "reports/PreparedReport.h"
#include "reports/ReportFiles.h"
#include "reports/ReportOutput.h"

#include <QDir>
#include <QFileInfo>

namespace quorvel::analysis {

using namespace common;

namespace {

// The layout is null for srtAlarms, so it has to be read through ReportTemplateOfKind, which
// settles that kind first.
struct KindRow
{
    TQuorvelReportType kind;
    const char *layout;
    TQuorvelIntervalType step;
};

// Kinds, their layouts and row steps; srtAlarms is chosen by the device type.
const KindRow kKinds[] = {
    {srtInterval, "LIS200_Interval", itInterval},
    {srtIntDetailed, "LIS200_IntervDetailed", itInterval},
    {srtHourly, "LIS200_Hourly", itHour},
    {srtHourlyKPRG, "LIS200_HourlyKPRG", itHour},
    {srtDailyByIntArc, "LIS200_Daily", itDay},
    {srtDailyByDailyArc, "LIS200_DailyByDaily", itDay},
    {srtMonthly, "LIS200_Monthly", itMonth},
    {srtMonthCounters, "LIS200_MonCounters", itMonth},
    {srtAlarms, nullptr, itUnknown},
    {srtPressureFall, "LIS200_PressureFall", itHour},
    {srtIntervalAdditionalParameters, "LIS200_IntervalAP", itInterval},
    {srtHourlyAdditionalParameters, "LIS200_HourlyAP", itHour},
    {srtDailyByIntArcAdditionalParameters, "LIS200_DailyAp", itDay},
    {srtDailyByDailyAdditionalParameters, "LIS200_DailyByDailyAP", itDay},
    {srtMonthlyAdditionalParameters, "LIS200_MonthlyAP", itMonth},
};

// Returns null for a kind outside the table, which Execute and ChooseTemplate use as their test
// for an unknown report kind.
const KindRow *kindRow(TQuorvelReportType kind)
{
    for (const KindRow &row : kKinds)
        if (row.kind == kind)
            return &row;
    return nullptr;
}

// "LIS200_Hourly" becomes "Report\LIS200_Hourly.fr3"; an empty layout stays empty instead of
// becoming a path without a name. BuildLayout later takes the bare name out again.
QString templatePath(const QString &layout)
{
    return layout.isEmpty() ? QString() : QStringLiteral("Report\\") + layout + QStringLiteral(".fr3");
}

// An invalid QVariant, for variables that must exist in the map but have no value.
QVariant Null() { return QVariant(); }

QString timeText(const QTime &t) { return t.toString(QStringLiteral("HH:mm:ss")); }

QString dateText(const QDateTime &m) { return m.date().toString(QStringLiteral("dd.MM.yyyy")); }

QString dateTimeText(const QDateTime &m) { return dateText(m) + u' ' + timeText(m.time()); }

QString shortDateOrEmpty(const QVariant &v)
{
    return v.isNull() || !v.toDateTime().isValid() ? QString() : v.toDateTime().toString(QStringLiteral("dd.MM.yy"));
}

// Tests ranges of enum values, so it depends on the order in which the kinds are declared. Moving
// or inserting a kind inside a range changes which reports get averages and sums in
// AssignFastRepVariables.
bool isIntervalRowsKind(TQuorvelReportType kind)
{
    return (kind >= srtInterval && kind <= srtMonthly) ||
           (kind >= srtIntervalAdditionalParameters && kind <= srtMonthlyAdditionalParameters);
}

}  // namespace

// Cuts the part before the first separator off str and returns it: "123.2" with "." returns "123"
// and leaves "2". Without a separator the whole text is returned and str ends up empty, so
// repeated calls come to an end.
QString Token(QString &str, const QString &separator)
{
    // indexOf finds an empty separator at position 0, which would return an empty head and consume
    // nothing; it is treated as not found instead.
    const qsizetype at = separator.isEmpty() ? -1 : str.indexOf(separator);
    if (at < 0) {
        const QString all = str;
        str.clear();
        return all;
    }
    const QString head = str.left(at);
    str = str.mid(at + separator.size());
    return head;
}

QString GetDevNumVirtNode(const QString &entry)
{
    QString rest = entry;
    return Token(rest, QStringLiteral("."));
}

// The first Token call is made only to drop the device number. "123.2" gives "2", and an entry
// without a dot gives an empty text.
QString GetFlowNumVirtNode(const QString &entry)
{
    QString rest = entry;
    Token(rest, QStringLiteral("."));
    return rest;
}

QString ReportTemplateOfKind(TQuorvelReportType kind, const QString &devType)
{
    if (kind == srtAlarms) {
        if (IsLIS100(devType))
            return templatePath(QStringLiteral("LIS100_Alarm"));
        if (IsLIS200(devType))
            return templatePath(QStringLiteral("LIS200_Alarm"));
        return {};
    }
    const KindRow *row = kindRow(kind);
    return row ? templatePath(QString::fromLatin1(row->layout)) : QString();
}

// The database is kept as a pointer and must outlive this object. The device type read here steers
// the alarm template, the alarm routine and several report variables.
TQuorvelReportEasel::TQuorvelReportEasel(FirebirdDatabase &aDB, qint64 aDevNum, qint16 aFlowNum,
                                         qint32 aVirtualNodeID, TQuorvelReportType aRepType,
                                         TQuorvelReportOutput aRepOutput, const QDateTime &aFromDate,
                                         const QDateTime &aToDate, const QTime &aDayBeginProg)
    : ReportType(aRepType), DayBeginProg(aDayBeginProg), FReportData(std::make_unique<TReportDataMod>()), FDB(&aDB),
      FDevNum(aDevNum), FFlowNum(aFlowNum), FVirtualNodeID(aVirtualNodeID), FReportOutput(aRepOutput),
      FFromDate(aFromDate), FToDate(aToDate)
{
    FDevType = GetDeviceType(aDB, aDevNum);
}

TQuorvelReportEasel::~TQuorvelReportEasel() = default;

// A device and a virtual node exclude each other, so choosing one zeroes the other. Zero and
// negative numbers are ignored and leave everything as it was, rows included.
void TQuorvelReportEasel::SetDevnum(qint64 value)
{
    if (value <= 0)
        return;
    FDevNum = value;
    FVirtNodeNums.clear();
    FVirtualNodeID = 0;
    FReportData->cdsIntervalRep.EmptyDataSet();
}

// The counterpart of SetDevnum: it also zeroes the flow number, since each member of a node brings
// its own.
void TQuorvelReportEasel::SetVirtualNodeID(qint32 value)
{
    if (value <= 0)
        return;
    FVirtualNodeID = value;
    FDevNum = 0;
    FFlowNum = 0;
    FReportData->cdsIntervalRep.EmptyDataSet();
}

// Only the requested date changes here; the aligned FGasStart follows at the next Execute.
void TQuorvelReportEasel::SetFromDate(const QDateTime &value)
{
    FFromDate = value;
    FReportData->cdsIntervalRep.EmptyDataSet();
}

void TQuorvelReportEasel::SetToDate(const QDateTime &value)
{
    FToDate = value;
    FReportData->cdsIntervalRep.EmptyDataSet();
}

// Gives both cases the same form, a list of "device.flow" entries with a sign. Device 1234567 with
// flow 2 becomes the single entry "1234567.2" with sign 1; a node member without a flow number is
// given flow 1.
void TQuorvelReportEasel::FillMemberList()
{
    FVirtNodeNums.clear();
    if (IsDeviceVirtual()) {
        QList<TVirtualNodeMember> members;
        FVirtNodeName = GetVirtualNodeNameAndNumbers(*FDB, FVirtualNodeID, members);
        for (const TVirtualNodeMember &m : members)
            FVirtNodeNums.append({m.DevNum + u'.' + QString::number(m.FlowNum.isNull() ? 1 : m.FlowNum.toInt()), m.SumSign.toInt()});
    } else {
        FVirtNodeNums.append({QString::number(FDevNum) + u'.' + QString::number(FFlowNum), 1});
    }
}

void TQuorvelReportEasel::ChooseTemplate()
{
    const KindRow *row = kindRow(ReportType);
    if (!row)
        throw ReportEaselError(QStringLiteral("CreateIntervalReport: Не определен тип интервального отчёта"));
    FRepTemplateFile = ReportTemplateOfKind(ReportType, FDevType);
    // For alarms FIntervalType keeps its earlier value, as the table has no row step for them.
    if (ReportType != srtAlarms)
        FIntervalType = row->step;
}

bool TQuorvelReportEasel::Execute()
{
    FBrokenByUser = false;
    // The kind is checked before anything is read.
    if (!kindRow(ReportType))
        throw ReportEaselError(QStringLiteral("CreateIntervalReport: Не определен тип интервального отчёта"));
    FillMemberList();
    // The aligned bounds must be set before the alarm timers below, which are computed over
    // FGasStart to FGasStop.
    AlignGasBounds();

    // Each quantity has a factor K and an offset B. They are kept in fields because
    // AssignFastRepVariables hands them to the layout later.
    TUnitConvCoeffs coeffs;
    GetUnitConvCoeffs(*FDB, FDevNum, FFlowNum, WUnit, PUnit, TUnit, nullptr, coeffs);
    FKp = coeffs.P.K, FBp = coeffs.P.B;
    FKt = coeffs.T.K, FBt = coeffs.T.B;
    FKw = coeffs.V.K, FBw = coeffs.V.B;
    FKn = coeffs.N.K, FBn = coeffs.N.B;

    ChooseTemplate();

    // Emptied even when timers are not wanted, so that rows of an earlier run cannot reach this
    // report.
    FReportData->cdsAlarmTimersRep.EmptyDataSet();
    if (PrintTimers) {
        TAlarmTimerComputer timers(*FDB, FDevNum, FFlowNum, FGasStart, FGasStop, &FReportData->cdsAlarmTimersRep);
        timers.Compute();
    }
    if (ReportType == srtHourlyKPRG)
        PullKPRGEvents();

    switch (ReportType) {
    case srtMonthCounters:
        CreateMonthCountersReport();
        break;
    case srtAlarms:
        if (IsLIS200(FDevType))
            CreateErrorReportLis200();
        else
            CreateErrorReportLis100();
        break;
    case srtPressureFall:
        CreatePressureFallReport();
        break;
    // Takes the remaining kinds of the table; a kind outside it has already raised an error at the
    // top.
    default:
        CreateIntervalReport();
        break;
    }
    return true;
}

// Moves the requested dates to gas-day or gas-month bounds, with midnight as the day start when
// DayBeginProg is invalid. Take a day start of 10:00, where StartOfGasDay gives 5 March 10:00 and
// 7 March 10:00 for the two dates: the period runs from 5 March 10:00:00.001 to 8 March
// 10:00:00.000. The millisecond puts the start just past the boundary. Month kinds get it at both
// ends.
void TQuorvelReportEasel::AlignGasBounds()
{
    const QTime b = DayBeginProg.isValid() ? DayBeginProg : QTime(0, 0);
    if (ReportType == srtMonthly || ReportType == srtMonthCounters) {
        FGasStart = StartOfGasMonth(FFromDate, b).addMSecs(1);
        FGasStop = EndOfGasMounth(FToDate, b).addMSecs(1);
    } else {
        FGasStart = StartOfGasDay(FFromDate, b).addMSecs(1);
        FGasStop = StartOfGasDay(FToDate, b).addDays(1);
    }
}

// Rebuilds FVariables from nothing on each call. The period, coefficients, member list and
// interval rows it reads come from Execute.
void TQuorvelReportEasel::AssignFastRepVariables()
{
    if (IsLIS200(FDevType) && PrintCorrectorParams)
        D_FillCorrectorParametersDataSet(*FDB, FDevNum, FReportData->cdsCorrectorParamsRep);

    QVariantMap &v = FVariables;
    v.clear();
    FsFlowNum = QStringLiteral("Поток: ") + QString::number(FFlowNum);

    const TQuorvelDBGlobals globals = GetQuorvelDBGlobals(*FDB);
    TDeviceAndCustomerFields dev;
    if (IsDeviceReal()) {
        dev = GetDeviceAndCustomerFields(*FDB, FDevNum, FFlowNum);
        FMinuteInterval = dev.Period.isNull() || !dev.Period.isValid() ? 60 : qint16(dev.Period.toInt());
    } else {
        FMinuteInterval = 60;
    }
    // The test comes before the cast because a negative value would wrap in 16 unsigned bits: -1
    // would turn into 65535 minutes.
    SetMinuteInterval(std::uint16_t(FMinuteInterval > 0 ? FMinuteInterval : 60));
    const bool real = IsDeviceReal();

    v[QStringLiteral("QuorvelVersion")] = GetQuorvelAnalizVersion();
    v[QStringLiteral("SupFirm")] = globals.SupFirm;
    v[QStringLiteral("SupPerson")] = globals.SupPerson;
    v[QStringLiteral("Customer")] = dev.CustName;
    v[QStringLiteral("CustPhone")] = dev.CustPhone;
    v[QStringLiteral("CustContract")] = dev.CustContract;
    // Without a contact name the duty moves up into the name's place, so the report does not show
    // a duty beside an empty name.
    if (!dev.CustPerson.isEmpty()) {
        v[QStringLiteral("CustPerson")] = dev.CustPerson;
        v[QStringLiteral("CustDuty")] = dev.CustDuty;
    } else {
        v[QStringLiteral("CustPerson")] = dev.CustDuty;
        v[QStringLiteral("CustDuty")] = Null();
    }
    v[QStringLiteral("GasObject")] = real ? QStringLiteral("Узел учёта газа")
                                          : QStringLiteral("Виртуальный узел учёта газа: ") + FVirtNodeName;
    v[QStringLiteral("DevPerson")] = dev.Contact;
    // The text has whole seconds, so the extra millisecond of FGasStart is not seen: 10:00:00.001
    // prints as 10:00:00. ReportStart and ReportStop below carry the dates as requested, before
    // alignment.
    v[QStringLiteral("ReportPeriod")] = QStringLiteral("с ") + dateTimeText(FGasStart) + QStringLiteral(" по ") +
                                        dateText(FGasStop) + u' ' + timeText(FGasStop.time());
    v[QStringLiteral("ReportStart")] = FFromDate;
    v[QStringLiteral("ReportStop")] = FToDate;
    v[QStringLiteral("PrintComplCountInfo")] = PrintComplexAndCounter;
    v[QStringLiteral("PrintCorrectorParams")] = PrintCorrectorParams;
    v[QStringLiteral("PrintColTitlesNotes")] = PrintColumnLegend;
    v[QStringLiteral("RepeatHeader")] = RepeatHeader;
    v[QStringLiteral("PrintPageNumbers")] = PrintPageNumbers;
    v[QStringLiteral("ChanName")] = Null();
    v[QStringLiteral("ChanVal")] = Null();
    v[QStringLiteral("ChanUnit")] = Null();
    v[QStringLiteral("PUnit")] = PUnit;
    v[QStringLiteral("TUnit")] = DegreeNotation(TUnit, false);
    v[QStringLiteral("WUnit")] = WUnit;
    v[QStringLiteral("NUnit")] = WUnit;
    const std::pair<const char *, float> coeffs[] = {{"Kw", FKw}, {"Bw", FBw}, {"Kn", FKn}, {"Bn", FBn},
                                                     {"Kp", FKp}, {"Bp", FBp}, {"Kt", FKt}, {"Bt", FBt}};
    for (const auto &[name, value] : coeffs)
        v[QString::fromLatin1(name)] = double(value);
    v[QStringLiteral("ComplexEnable")] =
        !(FDevType == QLatin1String("EK280R") || FDevType == QLatin1String("EK280") || FDevType == QLatin1String("EK290"));
    v[QStringLiteral("Counters260")] = IsLIS200(FDevType);
    // The detailed interval report has its counters whatever the option says; CounterKind still
    // follows the option and is null for pvcNone.
    v[QStringLiteral("PrintCounters")] = ReportType == srtIntDetailed || PrintVolumeCounters != pvcNone;
    v[QStringLiteral("CounterKind")] = PrintVolumeCounters == pvcCommon        ? QVariant(QStringLiteral("общ."))
                                       : PrintVolumeCounters == pvcUndisturbed ? QVariant(QStringLiteral("невоз."))
                                                                               : Null();
    v[QStringLiteral("DayBeginProg")] = timeText(DayBeginProg.isValid() ? DayBeginProg : QTime(0, 0));
    v[QStringLiteral("NotVirtualDevice")] = real;
    if (real) {
        // Only the printed name is shortened to EK280; the comparisons elsewhere still see EK280R.
        const QString type = FDevType == QLatin1String("EK280R") ? QStringLiteral("EK280") : FDevType;
        v[QStringLiteral("Corrector_TypeNo")] = type + QStringLiteral(" № ") + QString::number(FDevNum);
        v[QStringLiteral("DevAddress")] = dev.Adres;
        const QDateTime dayBound = dev.DayBound.toDateTime();
        // A device without a stored day start is shown with 10:00:00, whereas a missing
        // DayBeginProg above is shown as midnight.
        v[QStringLiteral("DayBeginDev")] =
            dev.DayBound.isNull() || !dayBound.isValid() ? QStringLiteral("10:00:00") : timeText(dayBound.time());
    } else {
        // A node has no type and number of its own, so its members stand in their place, for
        // example "1234567.1,1234568.2".
        QStringList entries;
        for (const TVirtNodeNum &n : FVirtNodeNums)
            entries << n.Entry;
        v[QStringLiteral("Corrector_TypeNo")] = entries.join(u',');
        v[QStringLiteral("DevAddress")] = QString();
        v[QStringLiteral("DayBeginDev")] = Null();
    }
    v[QStringLiteral("FlowNum")] = FDevType == QLatin1String("EK290") ? QVariant(FsFlowNum) : Null();
    const std::pair<const char *, QString> complex[] = {{"ComplexModel", dev.ComplType}, {"ComplexNo", dev.ComplNum},
                                                        {"ComplexMPI", dev.ComplCI},     {"CounterModel", dev.MeterType},
                                                        {"CounterNo", dev.MeterNum},     {"CounterMPI", dev.MeterCI}};
    // Every name is set for virtual nodes too, with a null value, so the layout finds the same
    // variables in both cases.
    for (const auto &[name, value] : complex)
        v[QString::fromLatin1(name)] = real ? QVariant(value) : Null();
    v[QStringLiteral("ComplexVeriDate")] = real ? QVariant(shortDateOrEmpty(dev.ComplAttest)) : Null();
    v[QStringLiteral("CounterVeriDate")] = real ? QVariant(shortDateOrEmpty(dev.MeterAttest)) : Null();
    v[QStringLiteral("PrintAlarmTimers")] = PrintTimers;
    v[QStringLiteral("AlarmTimerHasUndefinedValue")] = false;
    // ST57 exists in the map only for the detailed interval report.
    if (ReportType == srtIntDetailed) {
        static const QStringList st5{QStringLiteral("TC210"), QStringLiteral("TC215"), QStringLiteral("TC220"),
                                     QStringLiteral("TK220"), QStringLiteral("ОРН-TK12")};
        v[QStringLiteral("ST57")] = st5.contains(FDevType) ? QStringLiteral("Ст.5") : QStringLiteral("Ст.7");
    }
    if (isIntervalRowsKind(ReportType)) {
        ClientDataset &rows = FReportData->cdsIntervalRep;
        // Aggregates are switched on before the four reads below. They run over the rows now in
        // the dataset: pressure and temperature are averaged, the two volumes summed.
        rows.SetAggregatesActive(true);
        v[QStringLiteral("Pavg")] = GetIntervalAggregate(rows, QStringLiteral("P"), QStringLiteral("avg"));
        v[QStringLiteral("Tavg")] = GetIntervalAggregate(rows, QStringLiteral("T"), QStringLiteral("avg"));
        v[QStringLiteral("Wsum")] = GetIntervalAggregate(rows, QStringLiteral("Vr"), QStringLiteral("sum"));
        v[QStringLiteral("Nsum")] = GetIntervalAggregate(rows, QStringLiteral("Vs"), QStringLiteral("sum"));
    }
    v[QStringLiteral("DarkenAlarms")] = DarkenTheAlarms;
}

reports::Report TQuorvelReportEasel::BuildLayout() const
{
    // The stored path uses backslashes, which QFileInfo takes as separators only on Windows, so it
    // is converted first. "Report\LIS200_Hourly.fr3" then yields "LIS200_Hourly", the name the
    // layout is chosen by.
    const QString layout = QFileInfo(fromWinPath(FRepTemplateFile)).completeBaseName();
    return BuildLis200ReportLayout(layout, *FReportData, FVariables);
}

void TQuorvelReportEasel::OutputTheReport()
{
    // Must come before BuildLayout, which passes FVariables on as it finds them.
    AssignFastRepVariables();
    const reports::Report layout = BuildLayout();
    const reports::PreparedReport prepared = reports::prepareReport(layout);

    // With no output set, a headless one is created. FHeadless owns it and FOutput only points to
    // it, so it serves later calls as well.
    if (!FOutput) {
        FHeadless = std::make_unique<reports::HeadlessReportOutput>();
        FOutput = FHeadless.get();
    }
    if (FReportOutput == sroPreview) {
        FOutput->preview(prepared);
        return;
    }
    // Any other output kind ends here, with the variables filled but nothing shown or written.
    if (FReportOutput != sroXMLExport && FReportOutput != sroPDFExport)
        return;
    const bool xml = FReportOutput == sroXMLExport;
    const QString folder = withTrailingSlash(expandWinPath(OutputFolder));
    if (!QFileInfo(folder).isDir())
        QDir().mkpath(folder);
    // The result of mkpath is not looked at; this second check decides, and it also catches a
    // plain file standing at the folder's path.
    if (!QFileInfo(folder).isDir())
        throw ReportEaselError(QStringLiteral("TQuorvelReportEasel.OutputTheReport: not DirectoryExists(FOutputFolder)"));
    if (OutputFileName.isEmpty())
        OutputFileName = FDevType + QStringLiteral(" № ") + QString::number(FDevNum);
    const auto format = xml ? reports::ReportFileFormat::SpreadsheetXml : reports::ReportFileFormat::Pdf;
    // Only the name is made file-safe, not the folder, whose separators have to survive. The
    // suffix follows the format chosen above.
    FWrittenFile = folder + reports::safeFileName(OutputFileName) + reports::fileSuffix(format);
    FOutput->saveToFile(prepared, format, FWrittenFile);
}

}  // namespace quorvel::analysis
