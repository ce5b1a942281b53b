/*
 * Computes the consumption view of a gas device: it fills a dataset with one row per interval and
 * supplies axis ranges, keyboard moves and the matching archive period. DefineIntValViewFields
 * must have created the fields before GetDeviceIntervalValuesForPeriod fills them, since rows are
 * addressed by field name. For each interval the fill combines counter increases and interval
 * values over the device's members, then derives differences and display texts. Null marks missing
 * data throughout, and the helpers carry it along instead of turning it into zero.
 */
#include "analysis/ConsumptionView.h"

#include <tuple>

#include "common/ClientDataset.h"
#include "common/Error.h"
#include "common/GasTree.h"
#include "common/Lis200Archive.h"
#include "common/ParamDisplay.h"
#include "common/ReportRows.h"
#include "common/Utils.h"

#include <cmath>

namespace quorvel::analysis {

using common::ClientDataset;
using common::TAggregateKind;
using common::TFieldType;

namespace {

bool isNull(const QVariant &v)
{
    return !v.isValid() || v.isNull();
}

// Null-aware sum: Null only when both are Null.
QVariant plus(const QVariant &a, const QVariant &b)
{
    if (isNull(a))
        return isNull(b) ? QVariant() : QVariant(b.toDouble());
    return isNull(b) ? QVariant(a.toDouble()) : QVariant(a.toDouble() + b.toDouble());
}

QVariant linear(const QVariant &v, double k, double b, double sign = 1)
{
    // The sign covers the offset as well: v = 10, k = 2, b = 1 and sign = -1 give -21.
    return isNull(v) ? QVariant() : QVariant(sign * (k * v.toDouble() + b));
}

QVariant difference(const QVariant &a, const QVariant &b)
{
    // Unlike plus(), one missing operand makes the result Null, because a difference against
    // nothing would pass for a real volume.
    return isNull(a) || isNull(b) ? QVariant() : QVariant(a.toDouble() - b.toDouble());
}

QDateTime step(const QDateTime &t, common::TQuorvelIntervalType type, int minutes)
{
    switch (type) {
    case common::itYear:
        // Years and months follow the calendar, and a day missing in the target month becomes its
        // last day. The shorter steps are fixed numbers of seconds.
        return t.addMonths(12);
    case common::itMonth:
        return t.addMonths(1);
    case common::itDay:
        return t.addSecs(24 * 3600);
    case common::itHour:
        return t.addSecs(3600);
    default:
        // Widened before multiplying, so a large minute count cannot overflow an int.
        return t.addSecs(qint64(minutes) * 60);
    }
}

}  // namespace

QString CommaFloatText(const QVariant &value, int decimals)
{
    if (isNull(value))
        return QStringLiteral("—");
    return QString::number(value.toDouble(), 'f', decimals).replace(QLatin1Char('.'), QLatin1Char(','));
}

void DefineIntValViewFields(ClientDataset &ds)
{
    const auto F = TFieldType::Float, S = TFieldType::String, D = TFieldType::DateTime, I = TFieldType::Integer;
    const std::pair<const char *, TFieldType> fields[] = {
        {"GasDay", D}, {"GasHour", D}, {"dtStart", D}, {"Timeint", S},    {"dtStop", D},   {"Vr", F},
        {"Vs", F},     {"P", F},       {"T", F},       {"VrDist", F},     {"VsDist", F},   {"dP_filter", F},
        {"sdP_filter", S}, {"VrAbs", F}, {"VsAbs", F}, {"Qrnns", F},      {"WE", I},       {"NE", I},
        {"PE", I},     {"TE", I},      {"sVr", S},     {"sVs", S},        {"sP", S},       {"sT", S},
        {"sKkor", S},  {"sVrAbs", S},  {"sVsAbs", S},  {"StSys", S},      {"StVr", S},     {"StVs", S},
        {"StP", S},    {"StT", S},     {"VrTot", F},   {"VsTot", F},      {"VsU", F},      {"VrU", F}};
    // Fields start hidden, with size 20 for strings and 15 for the rest. The fill looks them up by
    // these names, so a renamed field must be renamed there too.
    for (const auto &[name, type] : fields)
        ds.AddField(QLatin1String(name), type, type == S ? 20 : 15).Visible = false;
    ds.FieldByName(QStringLiteral("Timeint")).DisplayLabel = QStringLiteral("Час");
    for (const char *f : {"Vr", "Vs", "P", "T", "VrTot", "VrDist", "VsDist"})
        ds.AddFieldAggregates(QLatin1String(f), {TAggregateKind::Min, TAggregateKind::Max});
    for (const char *f : {"P", "T"})
        ds.AddFieldAggregates(QLatin1String(f), {TAggregateKind::Avg});
    for (const char *f : {"Vr", "Vs", "WE", "NE", "PE", "TE"})
        ds.AddFieldAggregates(QLatin1String(f), {TAggregateKind::Sum});
}

namespace {

// The least margin of a flat curve's axis.
constexpr double kLeastFlatMargin = 5;

}  // namespace

std::pair<double, double> FlatAxisRange(double v, bool bars)
{
    const double m = std::abs(v);
    // The margin is about a twentieth of the value, rounded down, and at least 5: 300 gives 285 to
    // 315, while 50 gives 45 to 55.
    double d = std::floor(std::round(m) / 20);
    if (d < kLeastFlatMargin)
        d = kLeastFlatMargin;
    double lo = v - d, hi = v + d;
    // Bars grow from zero, so the axis runs from zero to just past the value: 300 gives 0 to 315
    // and -300 gives -315 to 0. A value of zero gives an empty range, which ConsumptionAxisRange
    // widens.
    if (bars) {
        lo = v < 0 ? v - d : 0;
        hi = v > 0 ? v + d : 0;
    }
    return {std::round(lo), std::round(hi)};
}

std::pair<double, double> ConsumptionAxisRange(double min, double max, bool fromZero)
{
    double lo = min, hi = max;
    if (min == max) {
        std::tie(lo, hi) = FlatAxisRange(min, fromZero);
    } else {
        if (fromZero) {
            lo = std::min(lo, 0.0);
            hi = std::max(hi, 0.0);
        }
        // Taken after zero was included, so bars from 100 to 200 are padded by 10, not 5. That
        // gives -10 to 210, and the limit at zero below makes it 0 to 210.
        const double pad = (hi - lo) * 0.05;
        lo -= pad;
        hi += pad;
    }
    // Values that never go below (above) zero get no axis below (above) it; a channel that is zero throughout
    // gets the least margin above it.
    if (min >= 0)
        lo = std::max(lo, 0.0);
    if (max <= 0)
        hi = std::min(hi, 0.0);
    // A flat zero curve arrives as -5 to 5, is cut to 0 on both sides and leaves as 0 to 5.
    if (hi <= lo)
        hi = lo + kLeastFlatMargin;
    return {lo, hi};
}

std::pair<double, double> SingleMonthAxisRange(const QVariant &value)
{
    if (isNull(value))
        return {-0.7, 0.7};
    const double v = value.toDouble();
    const double n = std::nearbyint(v);  // halves to the even number
    double hi = std::max(n, 0.0), lo = std::min(n, 0.0);
    // The 5% margin goes to the end nearer the value: 100.4 gives 0 to 105.02, and -100 gives -105
    // to 0.
    if (std::abs(v - hi) >= std::abs(v - lo))
        lo -= 0.05 * std::abs(v);
    else
        hi += 0.05 * std::abs(v);
    return {lo, hi};
}

QDateTime SurfingMove(int level, TSurfingKey key, const QDateTime &moment, int currentYear)
{
    const bool back = key == TSurfingKey::Left || key == TSurfingKey::CtrlLeft;
    // The year is tested before the move, so a step may land just outside. With 2024 as the
    // current year, 2025 can still move to 2026, and from there a forward key changes nothing.
    if (back ? moment.date().year() < 1995 : moment.date().year() > currentYear + 1)
        return moment;
    const int sign = back ? -1 : 1;
    const bool ctrl = key == TSurfingKey::CtrlLeft || key == TSurfingKey::CtrlRight;
    const int coarse = ctrl ? level - 1 : level;  // Ctrl moves by the step of the level above
    switch (coarse) {
    case 1:
        return moment.addMonths(12 * sign);
    case 2:
        return moment.addMonths(sign);
    case 3:
        return moment.addSecs(24 * 3600 * sign);
    case 4:
        return moment.addSecs(3600 * sign);
    // Covers level 0, and Ctrl on level 1, which has no coarser step.
    default:
        return moment;
    }
}

void ArchivePeriodFromConsumption(int level, int drillYear, const QDateTime &picker, const QTime &gasDayStart,
                                  QDateTime &start, QDateTime &stop)
{
    const qint64 g = gasDayStart.msecsSinceStartOfDay();
    // Moves a calendar date to the start of its gas day. Periods begin a second after that
    // boundary and end exactly on the next one: with a 10:00 start, 5 March runs from 5 March
    // 10:00:01 to 6 March 10:00:00.
    auto at = [g](const QDate &d) { return QDateTime(d, QTime(0, 0)).addMSecs(g); };
    const QDate p = picker.date();
    const QDate year(drillYear, 1, 1);
    switch (level) {
    case 0:
        // The top level covers everything from 2001 to the end of the drilled year.
        start = at(QDate(2001, 1, 1)).addSecs(1);
        stop = at(year.addMonths(12));
        break;
    case 1:
        start = at(year).addSecs(1);
        stop = at(year.addMonths(12));
        break;
    case 2:
        start = at(QDate(p.year(), p.month(), 1)).addSecs(1);
        stop = at(QDate(p.year(), p.month(), 1).addMonths(1));
        break;
    case 3:
        start = at(p).addSecs(1);
        stop = at(p.addDays(1));
        break;
    default: {
        // The hour that ends at the picked time: 12:00:00 gives 11:00:01 to 12:00:00. The gas-day
        // start plays no part here.
        start = picker.addSecs(-3600 + 1);
        stop = QDateTime(p, QTime(picker.time().hour(), 0));
        break;
    }
    }
}

int DeviceMinuteInterval(const common::TGasDevice &device)
{
    // These types get hourly intervals whatever IntervalMin holds; for the others an unset or
    // negative value also means 60.
    if (device.IsTC210orTC215orTC220() || device.IntervalMin <= 0)
        return 60;
    return device.IntervalMin;
}

void GetDeviceIntervalValuesForPeriod(ClientDataset &ds, common::FirebirdDatabase &db, common::TGasDevice *device,
                                      common::TQuorvelIntervalType type, const QDateTime &aStart,
                                      const QDateTime &aStop, const QTime &aDayStart, const QString &aVUnit,
                                      const QString &aPUnit, const QString &aTUnit, int minuteInterval)
{
    // Leaves the dataset untouched, its Tag included.
    if (!device)
        return;
    // A zero or negative step would never bring the fill loop to its end.
    if (minuteInterval <= 0)
        minuteInterval = 60;
    bool hasData = false;
    // Runs on every later exit, exceptions included: it returns to the first row, reports in Tag
    // whether data was found, and re-enables the controls only if they were disabled. It refers to
    // `hasData`, which must therefore be declared before it.
    struct Finish {
        ClientDataset &ds;
        bool &hasData;
        bool enabled = false;
        ~Finish()
        {
            ds.First();
            ds.Tag = hasData ? 1 : 0;
            if (enabled)
                ds.EnableControls();
        }
    } finish{ds, hasData};

    // Labels name the units the values are in: the chosen ones, or the device's where nothing converts them.
    QString vUnit = aVUnit, pUnit = aPUnit, tUnit = aTUnit;
    if (const common::TVirtDevInfo *first = device->VirtListCount() > 0 ? device->GetVirtListDev(0) : nullptr) {
        vUnit = first->UnitV.isEmpty() ? vUnit : first->UnitV;
        pUnit = first->UnitP.isEmpty() ? pUnit : first->UnitP;
        tUnit = first->UnitT.isEmpty() ? tUnit : first->UnitT;
    }
    common::D_TuneVisualPropertiesOfIntValDataSet(ds, vUnit, pUnit, tUnit);
    ds.SetAggregatesActive(true);
    for (int f = 0; f < ds.FieldCount(); ++f)
        ds.FieldByName(ds.Field(f).FieldName).ReadOnly = false;
    // Equal bounds are refused too.
    if (!(aStop > aStart))
        throw common::AssertionError(QStringLiteral("Ошибочный интервал агрегирования!: aStart > aStop"));

    ds.DisableControls();
    finish.enabled = true;
    if (!ds.Active())
        ds.Open();
    ds.EmptyDataSet();

    QList<common::TVirtDevInfo> members;
    for (int i = 0; i < device->VirtListCount(); ++i)
        if (const common::TVirtDevInfo *m = device->GetVirtListDev(i))
            members << *m;
    // Ends with an empty dataset and Tag 0, as the old rows are already gone.
    if (members.isEmpty())
        return;
    const bool real = device->IsReal();
    // Created once and reused for all rows and members; the records below only borrow the pointer.
    auto proc = common::CreateIntViewRowStoredProc(db);
    const qint64 secondMs = 1000;
    const qint64 dayStartMs = aDayStart.msecsSinceStartOfDay();

    QDateTime d = aStart;
    // `d` and `e` are the first and last second of a row: an hourly start of 10:00:01 gives an end
    // of 11:00:00.
    QDateTime e = step(aStart, type, minuteInterval).addSecs(-1);
    const auto hm = [](const QDateTime &t) { return t.toString(QStringLiteral("HH:mm")); };
    // Only the row's start is tested, so the last row may reach past `aStop`. GasDay takes the
    // row's end less the day start and one second: an end of 6 March 10:00:00 with a 10:00 start
    // still belongs to 5 March.
    while (aStop > d) {
        // One slot per dataset field; slots not set stay Null, which is also the starting value
        // the sums below rely on.
        QVariantList row(ds.FieldCount());
        auto set = [&](const char *field, const QVariant &v) { row[ds.FieldIndex(QLatin1String(field))] = v; };
        auto get = [&](const char *field) { return row[ds.FieldIndex(QLatin1String(field))]; };
        set("GasDay", QDateTime(e.addMSecs(-dayStartMs - secondMs).date(), QTime(0, 0)));
        // Hourly rows carry a start one hour earlier than the interval read: for 10:00:01 dtStart
        // is 09:00:01, while the label stays "10:00-11:00" and GasHour is 10:00.
        const QDateTime start = type == common::itHour ? d.addSecs(-3600) : d;
        set("dtStart", start);
        if (type == common::itHour)
            set("Timeint", hm(d) + QLatin1Char('-') + hm(d.addSecs(3600)));
        else if (type == common::itInterval)
            set("Timeint", hm(d) + QLatin1Char('-') + hm(e));
        const QDateTime nextHour = start.addSecs(3600);
        set("GasHour", QDateTime(nextHour.date(), QTime(nextHour.time().hour(), 0)));
        set("dtStop", e.addSecs(-3600));

        // Counters: a real device's own, a virtual device's members' increases. A row starts a second after its
        // boundary; the counters are read from the boundary, whose reading is where the row's increase begins.
        const QDateTime boundary = common::StartOfMinute(d);
        // A real device is read through its first list entry. The absolute counters, statuses and
        // filter pressure are set only in this branch and stay Null for a virtual device.
        if (real) {
            const common::TLis200IntervalValues cv = common::PullLis200IntervalValues(
                db, members[0].DevNum, members[0].FlowNum, boundary, e, common::vctTotal);
            set("VrAbs", cv.aVolR);
            set("VsAbs", cv.aVolS);
            set("dP_filter", cv.adP_filter);
            set("VrTot", cv.D_VRT);
            set("VsTot", cv.D_VST);
            set("VrU", cv.D_VRU);
            set("VsU", cv.D_VSU);
            set("StSys", cv.StSys);
            set("StVr", cv.StVr);
            set("StVs", cv.StVs);
            set("StP", cv.StP);
            set("StT", cv.StT);
        } else {
            // OperK gives the sign of a member: increases of 100 and 30 with signs 1 and -1,
            // factor 1 and offset 0, give 70. A member without a reading is left out of the sum.
            for (const common::TVirtDevInfo &m : members) {
                const common::TLis200IntervalValues cv =
                    common::PullLis200IntervalValues(db, m.DevNum, m.FlowNum, boundary, e, common::vctTotal);
                set("VrTot", plus(get("VrTot"), linear(cv.D_VRT, m.Kv, m.Bv, m.OperK)));
                set("VsTot", plus(get("VsTot"), linear(cv.D_VST, m.Kn, m.Bn, m.OperK)));
                set("VrU", plus(get("VrU"), linear(cv.D_VRU, m.Kv, m.Bv, m.OperK)));
                set("VsU", plus(get("VsU"), linear(cv.D_VSU, m.Kn, m.Bn, m.OperK)));
            }
        }
        set("VrDist", difference(get("VrTot"), get("VrU")));
        set("VsDist", difference(get("VsTot"), get("VsU")));

        // Volumes take the member's sign, pressure and temperature do not. Those two are added
        // without dividing by the number of members, so an average has to come from the
        // coefficients: 4 and 6 with Kp = 0.5 and Bp = 0 give 5.
        for (const common::TVirtDevInfo &m : members) {
            common::TDeviceIntervalParamsStruct rec;
            rec.DevNum = m.DevNum;
            rec.FlowNum = m.FlowNum;
            rec.dtStart = d;
            rec.dtStop = e;
            rec.MinDate = m.MinIntValDate;
            rec.MaxDate = m.MaxIntValDate;
            rec.IntViewRowStoredProc = proc.get();
            rec.IBDB = &db;
            rec.PullIntervalRowFunction = common::PullDeviceIntervalRow_WithStoredProcedure;
            if (!rec.PullIntervalRowFunction(rec)) {
                // The unfinished row is kept before the error is raised, and `finish` still
                // restores the dataset's state.
                ds.AppendRecord(row);
                throw common::Error(QStringLiteral("Ошибка GetDeviceIntervalValuesForPeriod!"));
            }
            set("Vr", plus(get("Vr"), linear(rec.Vrab, m.Kv, m.Bv, m.OperK)));
            set("Vs", plus(get("Vs"), linear(rec.Vst, m.Kn, m.Bn, m.OperK)));
            set("P", plus(get("P"), linear(rec.Psr, m.Kp, m.Bp)));
            set("T", plus(get("T"), linear(rec.Tsr, m.Kt, m.Bt)));
            set("WE", plus(get("WE"), rec.WErr));
            set("NE", plus(get("NE"), rec.NErr));
            set("PE", plus(get("PE"), rec.PErr));
            set("TE", plus(get("TE"), rec.TErr));
        }
        // plus() yields doubles, while these four fields are integers.
        for (const char *f : {"WE", "NE", "PE", "TE"})
            if (!isNull(get(f)))
                set(f, qint64(get(f).toDouble()));
        const bool anyNull = isNull(get("Vr")) || isNull(get("Vs")) || isNull(get("P")) || isNull(get("T"));
        // One value among the four is enough to count as data, but a single gap is enough to blank
        // both differences below.
        if (!isNull(get("Vr")) || !isNull(get("Vs")) || !isNull(get("P")) || !isNull(get("T")))
            hasData = true;
        if (anyNull) {
            set("VrDist", QVariant());
            set("VsDist", QVariant());
        }
        set("sVr", CommaFloatText(get("Vr")));
        set("sVs", CommaFloatText(get("Vs")));
        set("sP", CommaFloatText(get("P")));
        set("sT", CommaFloatText(get("T")));
        set("sdP_filter", CommaFloatText(get("dP_filter")));
        ds.AppendRecord(row);
        d = step(d, type, minuteInterval);
        e = step(e, type, minuteInterval);
    }
}

}  // namespace quorvel::analysis
