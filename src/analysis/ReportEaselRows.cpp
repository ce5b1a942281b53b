// The data routines of the LIS-200 report builder: interval to monthly rows of a device or a virtual node,
// pressure fall per gas day, month counters, the alarm journals and the cabinet-door events.
#include "analysis/ReportEasel.h"
#include "analysis/ReportRowSource.h"

#include "common/FirebirdUtils.h"
#include "common/Lis200Archive.h"
#include "common/ParamDisplay.h"
#include "common/ReportRows.h"
#include "common/Utils.h"

#include <QHash>
#include <QLocale>

#include <array>

namespace quorvel::analysis {

using namespace common;

namespace {

// The progress window is started with this figure whatever the number of rows, while Step() is
// called once per row.
constexpr int kProgressSteps = 200;
// A row starts this many seconds after its boundary, so a record stamped on the boundary or a few
// seconds late belongs to the row before it.
constexpr int kArchiveLateSecs = 57;

QString volumeText(const QVariant &v) { return FormatFloatOrNullComma(QStringLiteral("#0.0000"), v); }
QString twoDecimals(const QVariant &v) { return FormatFloatOrNullComma(QStringLiteral("#0.00"), v); }

bool isNull(const QVariant &v) { return v.isNull() || !v.isValid(); }

// K × value + B; Null for a Null value.
QVariant converted(float k, float b, const QVariant &value)
{
    if (isNull(value))
        return {};
    return double(k) * value.toDouble() + double(b);
}

// A Null stays Null, so a missing reading is not turned into a zero volume.
QVariant times(double sign, const QVariant &value) { return isNull(value) ? QVariant() : QVariant(sign * value.toDouble()); }

QVariant difference(const QVariant &a, const QVariant &b)
{
    // One missing operand makes the result Null; taking it as 0 would show the whole other counter
    // as the difference.
    return isNull(a) || isNull(b) ? QVariant() : QVariant(a.toDouble() - b.toDouble());
}

bool isAdditionalKind(TQuorvelReportType kind)
{
    // The range test relies on the order of the enumerators: a kind placed between these two
    // counts as additional, one placed outside does not.
    return kind >= srtIntervalAdditionalParameters && kind <= srtMonthlyAdditionalParameters;
}

bool isDailyByDaily(TQuorvelReportType kind)
{
    return kind == srtDailyByDailyArc || kind == srtDailyByDailyAdditionalParameters;
}

TQuorvelIntervalType rowStep(TQuorvelReportType kind)
{
    // PullReportIntervalData moves its row bounds by this step, so a new row-based report kind
    // needs a case here.
    switch (kind) {
    case srtInterval:
    case srtIntDetailed:
    case srtIntervalAdditionalParameters:
        return itInterval;
    case srtHourly:
    case srtHourlyKPRG:
    case srtHourlyAdditionalParameters:
        return itHour;
    case srtDailyByIntArc:
    case srtDailyByDailyArc:
    case srtDailyByIntArcAdditionalParameters:
    case srtDailyByDailyAdditionalParameters:
        return itDay;
    case srtMonthly:
    case srtMonthlyAdditionalParameters:
        return itMonth;
    default:
        return itUnknown;
    }
}

bool isTC210Family(const QString &type)
{
    // The type is looked for inside the list, ignoring case, so "tc215" matches. The empty test is
    // needed because every string contains the empty one.
    return !type.isEmpty() && QStringLiteral("TC210 TC215 TC220").contains(type, Qt::CaseInsensitive);
}

// One row under construction: values by field name, appended at once. The field positions are looked up
// once per name and kept for the rows that follow.
class RowValues
{
public:
    // The values start as invalid variants, one per field, so a field that is not set is appended
    // as Null. The dataset and the positions are held by reference and must outlive the row.
    explicit RowValues(ClientDataset &ds, QHash<const char *, int> &positions)
        : m_ds(ds), m_positions(positions), m_values(ds.FieldCount())
    {
    }
    QVariant &operator[](const char *field)
    {
        // The hash key is the address of the name, not its text, so pass string literals or other
        // lasting pointers: a reused buffer would find the position of an earlier name. The
        // positions fit one dataset only, so do not share them between datasets with different
        // fields.
        auto found = m_positions.constFind(field);
        if (found == m_positions.constEnd()) {
            const int i = m_ds.FieldIndex(QString::fromLatin1(field));
            if (i < 0)
                throw DatasetError(QStringLiteral("Поле '%1' не найдено").arg(QString::fromLatin1(field)));
            found = m_positions.insert(field, i);
        }
        return m_values[*found];
    }
    void append() { m_ds.AppendRecord(m_values); }

private:
    ClientDataset &m_ds;
    QHash<const char *, int> &m_positions;
    QVariantList m_values;
};

void clearValues(TDeviceIntervalParamsStruct &r)
{
    // One structure serves all members of a virtual node in turn. Anything the row function leaves
    // unset would otherwise carry over from the previous member into the sums, so a new result
    // field of the structure belongs in this list.
    for (QVariant *v : {&r.Vrab, &r.Vst, &r.Psr, &r.Tsr, &r.WErr, &r.NErr, &r.PErr, &r.TErr, &r.KCor, &r.VrabCnt,
                        &r.VstCnt, &r.VrUDaily, &r.VsUDaily, &r.P1, &r.P2, &r.P3, &r.P4, &r.P5, &r.P6, &r.T1, &r.T2,
                        &r.T3, &r.T4, &r.varStartDaily, &r.varStopDaily})
        *v = QVariant();
}

// Ends the progress window however the routine is left.
struct ProgressGuard
{
    // Stays null until the window has been started, so Finish() is called only after a matching
    // Start().
    TReportProgress *progress = nullptr;
    ~ProgressGuard()
    {
        if (progress)
            progress->Finish();
    }
};

}  // namespace

QString FormatFloatOrNullComma(const QString &format, const QVariant &value)
{
    return withDecimalComma(FormatFloatOrNull(format, value));
}

QString withDecimalComma(QString text)
{
    // The text is expected to carry the decimal point of the default locale: where that is a dot,
    // "12.50" becomes "12,50"; where it is a comma, the text is returned unchanged.
    const QString point = QLocale().decimalPoint();
    if (point != QLatin1String(","))
        text.replace(point, QStringLiteral(","));
    return text;
}

QString KPRGEventText(const QString &stae)
{
    // The comparison is exact, including letter case. These are the two codes that PullKPRGEvents
    // selects, so a code added there needs its text here, or its event gets an empty one.
    if (stae == QLatin1String("0x0402"))
        return QStringLiteral("Дверь шкафа закрыта");
    if (stae == QLatin1String("0x2402"))
        return QStringLiteral("Дверь шкафа открыта");
    return {};
}

QString Lis100ErrorMessage(const QHash<int, QString> &longTexts, const QVariant &verr, const QVariant &nerr,
                           const QVariant &perr, const QVariant &terr)
{
    // The order of this table is the order of the parts in the message. With known codes for verr
    // and perr only, the result is "{Vраб.}: …; {P}: …".
    const std::pair<const QVariant *, const char *> channels[] = {
        {&verr, "Vраб."}, {&nerr, "Vст."}, {&perr, "P"}, {&terr, "T"}};
    QString text;
    for (const auto &[value, label] : channels) {
        if (isNull(*value))
            continue;
        // A code without a long text is left out silently, label included.
        const auto found = longTexts.constFind(value->toInt());
        if (found == longTexts.constEnd())
            continue;
        // The test is on the text built so far, not on the channel index, so skipped channels
        // leave no leading or doubled separator.
        if (!text.isEmpty())
            text += QStringLiteral("; ");
        text += u'{' + QString::fromUtf8(label) + QStringLiteral("}: ") + *found;
    }
    return text;
}

bool TQuorvelReportEasel::CheckErrorCode(qint64 iDevNum, int iFlowNum, const QDateTime &dtStart, const QDateTime &dtStop)
{
    return Lis200JournalHasEntry(*FDB, iDevNum, iFlowNum, dtStart, dtStop);
}

void TQuorvelReportEasel::CreateIntervalReport()
{
    ClientDataset &ds = FReportData->cdsIntervalRep;
    ds.Open();
    ds.EmptyDataSet();
    // PullReportIntervalData only ever sets this flag, so it has to be cleared before each run.
    FBrokenByUser = false;
    PullReportIntervalData(ds);
    // After a cancel the rows built so far stay in the dataset, but no report is output.
    if (FBrokenByUser)
        return;
    OutputTheReport();
}

void TQuorvelReportEasel::PullReportIntervalData(ClientDataset &aCDS)
{
    const TQuorvelIntervalType step = rowStep(ReportType);
    bool allEmpty = true;
    // The destructor runs on a normal end, a cancel and an exception alike. It moves to the first
    // record and leaves Tag at 1 if some row had a volume, pressure or temperature, otherwise at
    // 0. It refers to allEmpty, which therefore has to be declared before it.
    struct Finish {
        ClientDataset &ds;
        bool &allEmpty;
        ~Finish()
        {
            ds.First();
            ds.Tag = allEmpty ? 0 : 1;
        }
    } finish{aCDS, allEmpty};

    AssignFastRepVariables();
    if (step == itInterval) {
        if (IsDeviceVirtual())
            throw ReportEaselError(QStringLiteral("Для виртуального прибора невозможно рассчитать интервальные данные!"));
        // The TC210 family gets 60 minutes whatever was set. Other devices use their own interval,
        // with 60 in place of a zero or negative one.
        SetMinuteInterval(isTC210Family(FDevType) ? 60 : std::uint16_t(FMinuteInterval > 0 ? FMinuteInterval : 60));
    }
    if (isAdditionalKind(ReportType))
        D_TuneVisualPropertiesOfIntValDataSetAP(aCDS, WUnit, PUnit, TUnit);
    else
        D_TuneVisualPropertiesOfIntValDataSet(aCDS, WUnit, PUnit, TUnit);
    aCDS.SetAggregatesActive(true);
    // Equal bounds are refused too, so the loop below makes at least one row whenever the period
    // is longer than the shift of the first start.
    if (!(FGasStart < FGasStop))
        throw AssertionError(QStringLiteral("Ошибочный интервал агрегирования!: FGasStart >= FGasStop"));

    QDateTime K, L;
    // K and L are the first row's start and end. From 10:00:00, an hourly report gets 10:00:57 to
    // 11:00:00, and a report by the daily archive gets 10:00:01 to 10:00:00 of the next day.
    if (isDailyByDaily(ReportType)) {
        K = FGasStart.addSecs(1);
        L = FGasStart.addSecs(24 * 3600);
    } else {
        K = FGasStart.addSecs(kArchiveLateSecs);
        L = IncTime(FGasStart, step);
    }

    // Every row's intervals lie within an hour before the first start and a minute after the last end.
    QDateTime lastL = L;
    // This runs the main loop in advance, one step short, to find the end of its last row. Hourly
    // from 10:00 to 13:00, the starts are 10:00:57, 11:00:57 and 12:00:57, and two steps take
    // lastL from 11:00 to 13:00. A change to the main loop's condition or step must be made here
    // too.
    for (QDateTime k = K; FGasStop > IncTime(k, step); k = IncTime(k, step))
        lastL = IncTime(lastL, step);
    // The margin after lastL has to cover the late end that PullIntervalRow asks for, 57 s after
    // L; if kArchiveLateSecs grows past 60, widen it.
    const std::unique_ptr<TReportRowSource> source =
        ReadRowByRow ? std::make_unique<TReportRowSource>(*FDB)
                     : MakePeriodRowSource(*FDB, FGasStart.addSecs(-3600 - 60), lastL.addSecs(60),
                                           isAdditionalKind(ReportType));

    // Kept outside the loop so that field names are looked up for the first row only.
    QHash<const char *, int> positions;
    ProgressGuard guard;
    if (FReportOutput == sroPreview && FProgress) {
        FProgress->Start(kProgressSteps, QStringLiteral("Подготовка отчёта..."));
        guard.progress = FProgress;
    }
    // Only a row's start is compared with FGasStop, so the last row may end after it: an hourly
    // report that stops at 12:30 still gets the row up to 13:00.
    while (FGasStop > K) {
        // A false Step() means the user cancelled. FBrokenByUser passes this on to
        // CreateIntervalReport, and the guard closes the window.
        if (guard.progress && !guard.progress->Step()) {
            FBrokenByUser = true;
            return;
        }
        PullIntervalRow(aCDS, *source, positions, K, L, allEmpty);
        K = IncTime(K, step);
        L = IncTime(L, step);
    }
}

void TQuorvelReportEasel::PullIntervalRow(ClientDataset &aCDS, TReportRowSource &source,
                                          QHash<const char *, int> &positions, const QDateTime &K, const QDateTime &L,
                                          bool &allEmpty)
{
    // The row is built by going over the members in FVirtNodeNums. Vr and Vs are accumulated with
    // each member's sign, while the counters and states are overwritten, so the last member's
    // remain. FDevNum and FFlowNum are changed on the way and also stay at the last member.
    const bool dailyByDaily = isDailyByDaily(ReportType);
    const bool additional = isAdditionalKind(ReportType);
    // P1 to P6 and T1 to T4 have two sources: the counters reading here, or the daily archive
    // record further down. This flag keeps the two from mixing.
    const bool counterInputs = additional && ReportType != srtDailyByDailyAdditionalParameters;
    const bool lis200 = IsLIS200(FDevType);
    const TVolumeCountersType counters = PrintVolumeCounters == pvcUndisturbed ? vctUndisturbed : vctTotal;
    const QTime dayBegin = DayBeginProg.isValid() ? DayBeginProg : QTime(0, 0);

    TDeviceIntervalParamsStruct rec;
    rec.IBDB = FDB;
    rec.FlowNum = FFlowNum;
    rec.BeginOfDay = dayBegin;
    // The two daily archive kinds have readers of their own; all others go through the shared row
    // source. The lambda holds the source by reference, which is fine because rec does not outlive
    // this call.
    rec.PullIntervalRowFunction = ReportType == srtDailyByDailyArc ? PullDailyByDailyRow_WithQuery_Updated
                                  : ReportType == srtDailyByDailyAdditionalParameters
                                      ? PullDailyByDailyRow_WithQueryAP
                                      : TPullDeviceIntVallRow_By_Query(
                                            [&source](TDeviceIntervalParamsStruct &r) { return source.IntervalRow(r); });

    RowValues row(aCDS, positions);
    // The gas day is named by the date on which it begins. With a day start of 10:00, the row
    // ending on 2 January at 10:00:00 goes back to 00:00:00, and the extra second takes it to 1
    // January; without it the day's last row would fall into the next gas day.
    const QDateTime gasDayStart = L.addMSecs(-qint64(dayBegin.msecsSinceStartOfDay())).addSecs(-1);
    row["GasDay"] = QDateTime(gasDayStart.date(), QTime(0, 0));
    // The format drops the seconds, so a start of 10:00:57 is shown as 10:00.
    row["TimeInterval"] = K.toString(QStringLiteral("HH:mm")) + u'-' + L.toString(QStringLiteral("HH:mm"));
    row["dtStart"] = K;
    row["dtStop"] = L;
    row["GasDayEnd"] = K.addSecs(24 * 3600);
    row["GasHour"] = StartOfHour(K.addSecs(3600));

    static const char *const kP[] = {"P1", "P2", "P3", "P4", "P5", "P6"};
    static const char *const kT[] = {"T1", "T2", "T3", "T4"};
    static const char *const ksP[] = {"sP1", "sP2", "sP3", "sP4", "sP5", "sP6"};
    static const char *const ksT[] = {"sT1", "sT2", "sT3", "sT4"};

    // Counters: a row starts 57 s (1 s by the daily archive) after its boundary; they are read from the boundary,
    // whose reading is where the row's increase begins. The readers compare with whole seconds: the rows' extra
    // millisecond would leave out the record at the interval's end.
    const QDateTime k = StartOfMinute(K), l = L.addMSecs(-L.time().msec());
    // A record that closes the interval may be stamped a little after L; the average correction
    // factor is read up to here so as to include it.
    const QDateTime lateEnd = L.addSecs(kArchiveLateSecs);
    // Measured values come only from the entries of this list; with an empty list no volumes,
    // pressures or temperatures are filled in.
    for (const TVirtNodeNum &member : std::as_const(FVirtNodeNums)) {
        FDevNum = GetDevNumVirtNode(member.Entry).toLongLong();
        FFlowNum = qint16(GetFlowNumVirtNode(member.Entry).toInt());
        rec.DevNum = FDevNum;
        rec.FlowNum = FFlowNum;

        const TLis200IntervalValues cv = source.Counters(FDevNum, FFlowNum, k, l, counters, counterInputs);
        if (counterInputs) {
            for (int i = 0; i < 6; ++i)
                row[kP[i]] = cv.AvgP[i];
            for (int i = 0; i < 4; ++i)
                row[kT[i]] = cv.AvgT[i];
        }
        row["VrAbs"] = cv.aVolR;
        row["VsAbs"] = cv.aVolS;
        row["VrTot"] = cv.D_VRT;
        row["VsTot"] = cv.D_VST;
        row["VrU"] = cv.D_VRU;
        row["VsU"] = cv.D_VSU;
        // The disturbed volume is the total less the undisturbed one: 120.0 and 118.5 give 1.5. It
        // is Null if either is missing.
        row["VrDist"] = difference(cv.D_VRT, cv.D_VRU);
        row["VsDist"] = difference(cv.D_VST, cv.D_VSU);
        row["StSys"] = cv.StSys;
        row["StVr"] = cv.StVr;
        row["StVs"] = cv.StVs;
        row["StP"] = cv.StP;
        row["StT"] = cv.StT;
        row["dP_filter"] = cv.adP_filter;

        const double sign = double(member.SumSign);
        // The member's first and last hourly dates (MinDate, MaxDate) are not read: no row source uses them, and
        // reading them costs a pass over the member's whole hourly archive, whatever the period.
        clearValues(rec);
        rec.dtStart = K;
        rec.dtStop = L;
        // A failed read of one member ends the whole report with an exception, not just this row.
        if (!rec.PullIntervalRowFunction(rec))
            throw ReportEaselError(QStringLiteral("Ошибка GetDeviceIntervalValuesForPeriod!"));
        if (dailyByDaily) {
            // The daily record's own times replace the calculated ones. If either is missing, both
            // fall back to K and 24 hours later, so the pair is never mixed.
            if (isNull(rec.varStartDaily) || isNull(rec.varStopDaily)) {
                row["dtStart"] = K;
                row["dtStop"] = K.addSecs(24 * 3600);
            } else {
                row["dtStart"] = rec.varStartDaily;
                row["dtStop"] = rec.varStopDaily;
            }
        }

        // K and B are applied to each member before the sign, so B counts once per member and is
        // subtracted along with it: with K = 1, B = 2, a value of 10 and sign -1, the member gives
        // -12.
        row["Vr"] = SumVariantsAsFloat(row["Vr"], times(sign, converted(FKw, FBw, rec.Vrab)));
        row["Vs"] = SumVariantsAsFloat(row["Vs"], times(sign, converted(FKn, FBn, rec.Vst)));
        row["P"] = SumVariantsAsFloat(row["P"], converted(FKp, FBp, rec.Psr));
        row["T"] = SumVariantsAsFloat(row["T"], converted(FKt, FBt, rec.Tsr));
        // These inputs are converted with the pressure and temperature factors here, whereas those
        // from the counters reading are stored as they come.
        if (ReportType == srtDailyByDailyAdditionalParameters) {
            const std::array<const QVariant *, 6> p{&rec.P1, &rec.P2, &rec.P3, &rec.P4, &rec.P5, &rec.P6};
            const std::array<const QVariant *, 4> t{&rec.T1, &rec.T2, &rec.T3, &rec.T4};
            for (int i = 0; i < 6; ++i)
                row[kP[i]] = SumVariantsAsFloat(row[kP[i]], converted(FKp, FBp, *p[i]));
            for (int i = 0; i < 4; ++i)
                row[kT[i]] = SumVariantsAsFloat(row[kT[i]], converted(FKt, FBt, *t[i]));
        }
        // Error values count only if the journal has an entry in the row's interval. Otherwise 0
        // is added, whatever the archive record holds.
        const bool journal = source.JournalEntry(FDevNum, FFlowNum, K, L);
        row["WE"] = SumVariantsAsFloat(row["WE"], journal ? rec.WErr : QVariant(0));
        row["NE"] = SumVariantsAsFloat(row["NE"], journal ? rec.NErr : QVariant(0));
        row["PE"] = SumVariantsAsFloat(row["PE"], journal ? rec.PErr : QVariant(0));
        row["TE"] = SumVariantsAsFloat(row["TE"], journal ? rec.TErr : QVariant(0));
        // Counters, states and error values alone do not make a row count as filled.
        if (!isNull(row["Vr"]) || !isNull(row["Vs"]) || !isNull(row["P"]) || !isNull(row["T"]))
            allEmpty = false;

        // The texts are made anew after each member from the running sums, so those of the last
        // pass show the complete row.
        row["sVr"] = volumeText(row["Vr"]);
        row["sVs"] = volumeText(row["Vs"]);
        row["sP"] = volumeText(row["P"]);
        row["sdP_filter"] = volumeText(row["dP_filter"]);
        row["sT"] = twoDecimals(row["T"]);
        for (int i = 0; i < 6; ++i)
            row[ksP[i]] = twoDecimals(row[kP[i]]);
        for (int i = 0; i < 4; ++i)
            row[ksT[i]] = twoDecimals(row[kT[i]]);
        if (lis200) {
            // LIS-200 devices supply their own correction factor: from the daily record, or as an
            // average that arrives as text and only needs its decimal comma.
            if (dailyByDaily) {
                row["sKkor"] = FormatFloatOrNullComma(QStringLiteral("#0.00000"), rec.KCor);
                row["sVrAbs"] = volumeText(counters == vctTotal ? rec.VrabCnt : rec.VrUDaily);
                row["sVsAbs"] = volumeText(counters == vctTotal ? rec.VstCnt : rec.VsUDaily);
            } else {
                row["sKkor"] =
                    withDecimalComma(source.AverageCorrection(FDevNum, FFlowNum, K, lateEnd));
                row["sVrAbs"] = volumeText(cv.aVolR);
                row["sVsAbs"] = volumeText(cv.aVolS);
            }
        } else {
            // For other devices the factor is the ratio of the volumes summed so far, so after the
            // last member it holds for the whole node: 250 over 100 gives "2,50000". A missing
            // volume or a zero Vr gives a dash instead of a division by zero.
            const QVariant vr = row["Vr"], vs = row["Vs"];
            row["sKkor"] = !isNull(vr) && !isNull(vs) && vr.toDouble() != 0
                               ? FormatFloatOrNullComma(QStringLiteral("#0.00000"), vs.toDouble() / vr.toDouble())
                               : QString(QChar(0x2014));
        }
    }

    // The flow fields are filled only for the main interval dataset; RowValues throws for a field
    // that a dataset does not have.
    if (&aCDS == &FReportData->cdsIntervalRep) {
        // Taking off the shift brings the start back to the row's boundary. After the member loop
        // the device and flow numbers are those of the last member.
        row["Qrnns"] = lis200 ? source.AverageFlow(FDevNum, FFlowNum, K.addSecs(-kArchiveLateSecs), L) : row["Vr"];
        row["sQrnns"] = volumeText(row["Qrnns"]);
    }
    row.append();
}

void TQuorvelReportEasel::CreatePressureFallReport()
{
    ClientDataset &ds = FReportData->cdsPressFallRep;
    ds.Open();
    ds.EmptyDataSet();
    const QTime dayBegin = DayBeginProg.isValid() ? DayBeginProg : QTime(0, 0);
    QDateTime dt1 = FGasStart;
    // The day's window ends one second before the next one begins: from 10:00:00 to 09:59:59.
    QDateTime dt2 = IncTime(FGasStart, itDay).addSecs(-1);
    while (FGasStop > dt1) {
        // The two searches use shifted windows. For a day from 10:00, the first record is sought
        // from 10:00:00 to 09:59:56, the last from 10:01:00 to 10:00:56 of the next day. The
        // record at the closing 10:00:00 thus ends this day and also opens the next, and the
        // opening record cannot be taken for the closing one.
        auto bounds = OpenIBQuery(
            FDB,
            QStringLiteral("SELECT D_MIN, D_MAX, DATEDIFF(HOUR, D_MIN, D_MAX) AS HRS FROM (SELECT "
                           "(SELECT MIN(DEVDATE) FROM INT260 WHERE DEVNUM = :PDN0 AND STAE = '0x8104' AND DEVDATE "
                           "BETWEEN :PDT11 AND :PDT21) AS D_MIN, "
                           "(SELECT MAX(DEVDATE) FROM INT260 WHERE DEVNUM = :PDN00 AND STAE = '0x8104' AND DEVDATE "
                           "BETWEEN :PDT12 AND :PDT22) AS D_MAX FROM RDB$DATABASE)"),
            QVariantList{FDevNum, dt1, dt2.addSecs(-3), FDevNum, dt1.addSecs(60), dt2.addSecs(kArchiveLateSecs)});
        QVariant qr, qs, p, dp, tokr;
        const QVariant dMin = bounds->value(0), dMax = bounds->value(1);
        if (!isNull(dMin) && !isNull(dMax)) {
            const int hours = bounds->value(2).toInt();
            // The counters are read at exactly the two times found. FIRST 1 keeps each subquery to
            // a single value even if several records share a time.
            auto counters = OpenIBQuery(
                FDB,
                QStringLiteral("SELECT (SELECT FIRST 1 VOLRTOT FROM INT260 WHERE DEVNUM = :p1 AND STAE = '0x8104' AND "
                               "DEVDATE = :p2), (SELECT FIRST 1 VOLSTTOT FROM INT260 WHERE DEVNUM = :p3 AND STAE = "
                               "'0x8104' AND DEVDATE = :p4), (SELECT FIRST 1 VOLRTOT FROM INT260 WHERE DEVNUM = :p5 AND "
                               "STAE = '0x8104' AND DEVDATE = :p6), (SELECT FIRST 1 VOLSTTOT FROM INT260 WHERE DEVNUM = "
                               ":p7 AND STAE = '0x8104' AND DEVDATE = :p8) FROM RDB$DATABASE"),
                QVariantList{FDevNum, dMin, FDevNum, dMin, FDevNum, dMax, FDevNum, dMax});
            // Average hourly flow from two counter readings: 1000 and 1240 over 24 hours give 10.
            // The hours are tested first, so a day with a single usable time gives 0 and no
            // division by zero; a missing counter over a longer span gives Null.
            const auto flow = [&](int first, int last) {
                const QVariant a = counters->value(first), b = counters->value(last);
                if (hours <= 0)
                    return QVariant(0.0);
                return isNull(a) || isNull(b) ? QVariant() : QVariant((b.toDouble() - a.toDouble()) / hours);
            };
            qr = flow(0, 2);
            qs = flow(1, 3);
            // Starting 57 s after the first record leaves out the opening record, which belongs to
            // the day before; the same shift at the end keeps the closing one in.
            auto averages = OpenIBQuery(
                FDB,
                QStringLiteral("SELECT AVG(PRES), AVG(TEMP), AVG(PRESSFALL), AVG(AMBTEMP) FROM INT260 WHERE DEVNUM = :p1 "
                               "AND STAE = '0x8104' AND DEVDATE BETWEEN :p2 AND :p3"),
                QVariantList{FDevNum, dMin.toDateTime().addSecs(kArchiveLateSecs),
                             dMax.toDateTime().addSecs(kArchiveLateSecs)});
            p = averages->value(0);
            dp = averages->value(2);
            tokr = averages->value(3);
        }
        // dt2 already lies before the next day's start, so 2 January 09:59:59 with a day start of
        // 10:00 gives 1 January.
        const QDateTime gasDate = dt2.addMSecs(-qint64(dayBegin.msecsSinceStartOfDay())).addSecs(-1);
        // A day without records still gets its row, with the date and Null values. Values go in by
        // position and must follow the dataset's field order: the numbers run p, dp, tokr, but the
        // texts p, tokr, dp.
        ds.AppendRecord({QDateTime(gasDate.date(), QTime(0, 0)), qr, qs, p, dp, tokr, volumeText(qr), volumeText(qs),
                         volumeText(p), volumeText(tokr), volumeText(dp)});
        dt1 = IncTime(dt1, itDay);
        dt2 = IncTime(dt2, itDay);
    }
    ds.First();
    OutputTheReport();
}

void TQuorvelReportEasel::CreateMonthCountersReport()
{
    ClientDataset &ds = FReportData->qMonRep;
    ds.Open();
    ds.EmptyDataSet();
    const QDate from(FFromDate.date().year(), FFromDate.date().month(), 1);
    const QDate to(FToDate.date().year(), FToDate.date().month(), FToDate.date().daysInMonth());
    const QDateTime pStart(from, QTime(0, 0));
    // The end lies a day past the last day of the month, so a record dated the 1st of the next
    // month is included: 31 March gives 1 April 23:59:59.999.
    const QDateTime pStop = QDateTime(to, QTime(23, 59, 59, 999)).addSecs(24 * 3600);
    // Conversion K × value + B done by the database; a Null column stays Null. The casts give the
    // parameters a definite type within the expression.
    const QString col = QStringLiteral("%1 * CAST(:%2 AS DOUBLE PRECISION) + CAST(:%3 AS DOUBLE PRECISION) + "
                                       "0.00000000001 AS %4");
    const QString sql =
        QStringLiteral("SELECT MONDATE, ") + col.arg(QStringLiteral("VCOMM"), QStringLiteral("pKvw"), QStringLiteral("pBvw"), QStringLiteral("V")) +
        QStringLiteral(", ") + col.arg(QStringLiteral("VADJ"), QStringLiteral("pKvw1"), QStringLiteral("pBvw1"), QStringLiteral("VA")) +
        QStringLiteral(", ") + col.arg(QStringLiteral("VSTANDCOMM"), QStringLiteral("pKvs"), QStringLiteral("pBvs"), QStringLiteral("VST")) +
        QStringLiteral(", ") + col.arg(QStringLiteral("VSTANDUNDIST"), QStringLiteral("pKvs1"), QStringLiteral("pBvs1"), QStringLiteral("VSTU")) +
        QStringLiteral(", ") + col.arg(QStringLiteral("PAVER"), QStringLiteral("pKpav"), QStringLiteral("pBpav"), QStringLiteral("P")) +
        QStringLiteral(", ") + col.arg(QStringLiteral("TAVER"), QStringLiteral("pKtav"), QStringLiteral("pBtav"), QStringLiteral("T")) +
        QStringLiteral(" FROM MONVALUES WHERE DEVNUM = :pDN AND FLOWNUM = :pFN AND MONDATE BETWEEN :pStart AND :pStop "
                       "ORDER BY MONDATE");
    // The factors are listed in the order of the columns, one K and B pair for each. Both working
    // volumes share FKw and FBw, both standard volumes FKn and FBn; a column added to the query
    // needs its pair at the same place here.
    auto q = OpenIBQuery(FDB, sql,
                         QVariantList{double(FKw), double(FBw), double(FKw), double(FBw), double(FKn), double(FBn),
                                      double(FKn), double(FBn), double(FKp), double(FBp), double(FKt), double(FBt),
                                      FDevNum, FFlowNum, pStart, pStop});
    for (; !q->eof(); q->next())
        ds.AppendRecord({q->value(0), q->value(1), q->value(2), q->value(3), q->value(4), q->value(5), q->value(6)});
    ds.First();
    OutputTheReport();
}

void TQuorvelReportEasel::CreateErrorReportLis200()
{
    // A wrong device type is treated as a caller's error and throws before the dataset is touched,
    // so no empty journal is printed.
    if (!IsLIS200(FDevType))
        throw ReportEaselError(QStringLiteral("Error in CreateErrorReportLis200: not IsLIS200(FDevType)"));
    ClientDataset &ds = FReportData->qLIS200AlarmRep;
    ds.Open();
    ds.EmptyDataSet();
    auto q = OpenIBQuery(FDB, QStringLiteral("SELECT ODEVDATE, ODESCRIPTION FROM LIS200_ERROR_JOURNAL(:PDEVNUM, "
                                             ":PFLOWNUM, :PSTART, :PSTOP)"),
                         QVariantList{FDevNum, FFlowNum, FGasStart, FGasStop});
    for (; !q->eof(); q->next())
        ds.AppendRecord({q->value(0), q->value(1)});
    ds.First();
    OutputTheReport();
}

void TQuorvelReportEasel::CreateErrorReportLis100()
{
    ClientDataset &ds = FReportData->mtLis100ErrorRep;
    ds.Open();
    ds.EmptyDataSet();
    // The code texts are read once, up front, so that the messages need no query per journal row.
    // If a code occurs twice, the later text wins.
    QHash<int, QString> longTexts;
    for (auto codes = OpenIBQuery(FDB, QStringLiteral("SELECT ERRCODE, LONGERR FROM ERRCODES")); !codes->eof();
         codes->next())
        longTexts.insert(codes->value(0).toInt(), codes->value(1).toString());
    // The period here is FFromDate to FToDate, not the gas-day bounds that the LIS-200 journal
    // uses.
    auto q = OpenIBQuery(FDB, QStringLiteral("SELECT DEVDATE, V, N, P, T, VERR, NERR, PERR, TERR FROM "
                                             "CHANNEL_ERRORS(:PDEVNUM, :PFLOWNUM, :PSTART, :PSTOP)"),
                         QVariantList{FDevNum, FFlowNum, FFromDate, FToDate});
    for (; !q->eof(); q->next()) {
        QVariantList values;
        for (int i = 0; i < 9; ++i)
            values << q->value(i);
        // Positions 5 to 8 are VERR, NERR, PERR and TERR in the order of the query; the message
        // becomes the tenth value. Reordering the query's columns would put texts under the wrong
        // channel labels.
        values << Lis100ErrorMessage(longTexts, values[5], values[6], values[7], values[8]);
        ds.AppendRecord(values);
    }
    ds.First();
    OutputTheReport();
}

void TQuorvelReportEasel::PullKPRGEvents()
{
    // Unlike the Create… routines, this one only fills the dataset and leaves the output to its
    // caller.
    ClientDataset &ds = FReportData->qKPRGEventsRep;
    ds.Open();
    ds.EmptyDataSet();
    auto q = OpenIBQuery(FDB, QStringLiteral("SELECT DEVDATE, STAE, STSYS FROM INT260 WHERE DEVNUM = :pdn AND FLOWNUM = "
                                             ":pfn AND DEVDATE BETWEEN :pd1 AND :pd2 AND STAE IN ('0x0402', '0x2402') "
                                             "ORDER BY DEVDATE"),
                         QVariantList{FDevNum, FFlowNum, FGasStart, FGasStop});
    // The first three values are copied from the query, and the door text is derived from the
    // state code as the fourth.
    for (; !q->eof(); q->next())
        ds.AppendRecord({q->value(0), q->value(1), q->value(2), KPRGEventText(q->value(1).toString())});
    ds.First();
}

}  // namespace quorvel::analysis
