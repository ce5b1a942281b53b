/*
 * Fills the datasets behind the device pages from the device database. The current counters of one
 * year come from ActValues, with several channel records merged into one row per read-out date and
 * converted by the coefficients of the device's list entry. The two histories share fillHistory,
 * which first collects the change dates from the Audit table and then looks up each column's value
 * as of each date, so they differ just in date query, column table and row callback. A fill starts
 * by opening the dataset if needed and emptying it, and ends on the first row.
 */
#include "analysis/DeviceDataFillers.h"

#include "common/ClientDataset.h"
#include "common/Error.h"
#include "common/FirebirdUtils.h"
#include "common/GasDay.h"
#include "common/Utils.h"

#include <QSet>

namespace quorvel::analysis {

using common::ClientDataset;

namespace {

const QString kValueFormat = QStringLiteral("#0.0000");
const QString kDateFormat = QStringLiteral("dd.MM.yyyy HH:mm:ss");

// One history column: the dataset field and the Audit addresses whose changes feed it. The
// addresses carry their own SQL quotes and commas because auditValue splices them straight into an
// IN list, so they must stay constants of this source.
struct HistoryColumn {
    const char *name;
    const char *addresses;
};

// The order of the entries is the order of the cells after the row's first cell, so it has to
// match the field order of the dataset.
const HistoryColumn kGasColumns[] = {
    {"Heat", "'0010:0311', '0010:0312', '0030:0314_1', '0010:0311_1', '0010:0314_1'"},
    {"StaDens", "'0013:0311', '0013:0312', '0033:0314_1', '0013:0314_1'"},
    {"RelDens", "'0015:0311', '0035:0314', '0015:0314'"},
    {"CO2_Rate", "'0011:0311', '0031:0314', '0011:0314'"},
    {"N2_Rate", "'0014:0311', '0014:0314', '0014:0314'"},
    {"H2_Rate", "'0012:0311', '0032:0314', '0012:0314'"},
    {"SubsK", "'0008:0311'"},
};

const HistoryColumn kLimitColumns[] = {
    {"QsWrLo", "'0007:0150'"},   {"QsWrUp", "'0007:0158'"},   {"QrWrLo", "'0008:0150'"},
    {"QrWrUp", "'0008:0158'"},   {"QrAlLo", "'0004:03A8'"},   {"QrAlUp", "'0004:03A0'"},
    {"P_WrLo", "'0010:0150'"},   {"P_WrUp", "'0010:0158'"},   {"P_AlLo", "'0007:03A8'"},
    {"P_AlUp", "'0007:03A0'"},   {"T_WrLo", "'0009:0150'"},   {"T_WrUp", "'0009:0158'"},
    {"T_AlLo", "'0006:03A8_1'"}, {"T_AlUp", "'0006:03A0_1'"}, {"W_WrLo", "'0015:0150'"},
    {"W_WrUp", "'0015:0158'"},
};

// Both date queries take device number, period start and period end in this order and return the
// date as their first column, as fillHistory binds and reads them alike.
const QString kGasDatesSql = QStringLiteral(
    "SELECT DISTINCT DevDate FROM Audit WHERE DevNum = :pDN AND Addr IN ('0010:0311', '0010:0312', '0010:0311_1', "
    "'0010:0314_1', '0013:0311', '0013:0312', '0013:0314_1', '0015:0311', '0015:0314', '0011:0311', '0011:0314', "
    "'0014:0311', '0014:0314', '0012:0311', '0012:0314', '0031:0314', '0032:0314', '0034:0314', '0035:0314') "
    "AND (DevDate BETWEEN :pD1 AND :pD2) ORDER BY DevDate");

const QString kLimitDatesSql = QStringLiteral(
    "SELECT DISTINCT DevDate FROM Audit WHERE DevNum = :pdn AND Addr IN ('0007:0150', '0007:0158', '0008:0150', "
    "'0008:0158',  '0004:03A8', '0004:03A0', '0010:0150', '0010:0158',  '0007:03A0', '0007:03A8', '0009:0150', "
    "'0009:0158',  '0006:03A8_1', '0006:03A0_1') AND (DevDate BETWEEN :pD1 AND :pD2)ORDER BY DevDate");

// Null becomes an empty text rather than a formatted zero; fillHistory relies on this to recognise
// a missing value.
QString valueText(const QVariant &v)
{
    if (v.isNull())
        return {};
    return common::FormatFloat(kValueFormat, common::EnsureStrToFloat(v.toString()));
}

// The value of the column's addresses: the OldVal of the earliest change (`earliest`) or the NewVal of the
// latest change in the period; `changed` (when given) tells whether the period holds a change at all.
QString auditValue(common::FirebirdDatabase &db, qint64 devNum, const char *addresses, const QDateTime &from,
                   const QDateTime &to, bool earliest, bool *changed = nullptr)
{
    auto q = common::OpenIBQuery(&db,
                                 QStringLiteral("SELECT NewVal, OldVal, DevDate FROM Audit WHERE  DevNum = :pDN AND "
                                                "( Addr IN (") +
                                     QLatin1String(addresses) +
                                     QStringLiteral(") ) AND (DevDate BETWEEN :pd1 AND :pd2) ORDER BY DevDate;"),
                                 QVariantList{devNum, from, to});
    // Set before the early return, so the caller can tell "no change in the period" from "a change
    // whose old value is Null"; both give an empty text.
    if (changed)
        *changed = !q->eof();
    if (q->eof())
        return {};
    if (earliest)
        return valueText(q->value(QStringLiteral("OldVal")));
    QVariant last;
    // The records come in date order, so the NewVal left after the loop is that of the latest
    // change.
    for (; !q->eof(); q->next())
        last = q->value(QStringLiteral("NewVal"));
    return valueText(last);
}

// Writes the row of earlier values, then one row per change date. The array reference fixes N at
// compile time, and the index i means the same column in `columns`, `earlier` and
// `withoutHistory`.
template <size_t N>
void fillHistory(ClientDataset &ds, common::FirebirdDatabase &datesDb, const QString &datesSql,
                 common::FirebirdDatabase &db, qint64 devNum, const HistoryColumn (&columns)[N],
                 const std::function<void()> &afterRow, const QDateTime &now)
{
    if (!ds.Active())
        ds.Open();
    ds.EmptyDataSet();
    const QDateTime from = now.addMonths(-60);
    // The period runs to the end of today: for now = 15.06.2024 10:30 it spans 15.06.2019 10:30 to
    // 15.06.2024 23:59:59.999, so changes stamped later the same day are still included.
    const QDateTime to(now.date(), QTime(23, 59, 59, 999));
    QList<QDateTime> dates;
    for (auto q = common::OpenIBQuery(&datesDb, datesSql, QVariantList{devNum, from, to}); !q->eof(); q->next()) {
        const QDateTime d = q->value(0).toDateTime();
        // Comparing with the last date is enough to drop duplicates, since the query sorts by
        // date.
        if (dates.isEmpty() || dates.last() != d)
            dates << d;
    }
    QStringList earlier;
    QVariantList first{kHistoryEarlierRow};
    // A characteristic that never changed in the period has no history; one whose first change had no old
    // value shows its values from that change on.
    QSet<int> withoutHistory;
    for (int i = 0; i < int(N); ++i) {
        bool changed = false;
        earlier << auditValue(db, devNum, columns[i].addresses, from, to, true, &changed);
        first << earlier.last();
        if (!changed)
            withoutHistory.insert(i);
    }
    ds.AppendRecord(first);
    if (afterRow)
        afterRow();
    for (const QDateTime &d : dates) {
        QVariantList row{d.toString(kDateFormat)};
        for (int i = 0; i < int(N); ++i) {
            // The empty cell keeps the later columns in their places, and the lookup is spared.
            if (withoutHistory.contains(i)) {
                row << QString();
                continue;
            }
            // The upper bound includes d itself, so a row shows the state after its own change.
            // With 1.5 changed to 1.7 in March and to 1.6 in May, the first row has 1.5, March 1.7
            // and May 1.6.
            QString v = auditValue(db, devNum, columns[i].addresses, d.addMonths(-60), d, false);
            // Nothing had changed up to d, or the newest value is Null: the value before the first
            // change of the period stands in. A column first changed in May thus shows its old
            // value in a March row.
            if (v.isEmpty())
                v = earlier[i];
            row << v;
        }
        ds.AppendRecord(row);
        if (afterRow)
            afterRow();
    }
    ds.First();
}

}  // namespace

// Finds the selected device, takes the conversion coefficients from entry 0 of its device list,
// and pivots the channel records into rows. Every early return leaves the dataset open and empty,
// with its labels and formats as they were.
void FillActCountersDataSet(ClientDataset &ds, common::FirebirdDatabase &db, const common::TreeView &tree, int year,
                            const TSettingsUnits &units)
{
    if (!ds.Active())
        ds.Open();
    ds.EmptyDataSet();
    common::TGasDevice *device = SelectedDevice(tree);
    if (!device)
        return;
    const qint16 flow = SelectedFlowNum(tree);
    const common::TVirtDevInfo *member = nullptr;
    // A std::exception from either call ends the fill quietly instead of reaching the caller. The
    // list is filled before entry 0 is fetched from it.
    try {
        FillDevList(db, *device, false, units);
        member = device->GetVirtListDev(0);
    } catch (const std::exception &) {
        return;
    }
    if (!member)
        return;

    // The index 0 to 3 (working volume, standard volume, pressure, temperature) ties together the
    // channel numbers, the field pairs and the `kind` of the conversion; reorder them together or
    // not at all.
    const qint64 chans[4] = {device->VChNum, device->NChNum, device->PChNum, device->TChNum};
    auto q = common::OpenIBQuery(
        &db,
        QStringLiteral("SELECT DISTINCT av.* FROM ActValues AS av WHERE (FlowNum  = :PFN) AND (ActDate BETWEEN :pdt1 "
                       "AND :pdt2) AND ( (ChanNum = :pcn1) OR (ChanNum = :pcn2) OR (ChanNum = :pcn3) OR (ChanNum = "
                       ":pcn4) ) ORDER By ActDate "),
        QVariantList{flow, QDateTime(QDate(year, 1, 1), QTime(0, 0)),
                     QDateTime(QDate(year, 12, 31), QTime(23, 59, 59, 999)), chans[0], chans[1], chans[2], chans[3]});
    const char *const pairs[4][2] = {{"Vro", "Vrn"}, {"Vso", "Vsn"}, {"Pmgn", "Psrm"}, {"Tmgn", "Tsrm"}};
    // Linear conversion, value * K + B: a pressure of 3 with Kp = 2 and Bp = 1 gives 7. Null stays
    // Null, as otherwise an absent reading would show up as the bare offset B.
    auto convert = [member](int kind, const QVariant &v) -> QVariant {
        if (v.isNull())
            return {};
        switch (kind) {
        case 0:
        case 1:
            return v.toDouble() * member->Kv + member->Bv;
        case 2:
            return v.toDouble() * member->Kp + member->Bp;
        default:
            // Temperatures go through Convert2Celsius first, so Kt and Bt apply to degrees Celsius
            // and not to the stored value.
            return common::Convert2Celsius(v).toDouble() * member->Kt + member->Bt;
        }
    };
    ds.DisableControls();
    int row = -1;
    QDateTime current;
    for (; !q->eof(); q->next()) {
        const QDateTime d = q->value(QStringLiteral("ActDate")).toDateTime();
        // Records of one read-out share a date and are adjacent thanks to the sort, so four
        // channel records of one date fill one row. The row < 0 test opens the first row even if
        // its date is invalid and therefore equal to the default `current`.
        if (row < 0 || d != current) {
            row = ds.AppendRecord({d});
            current = d;
        }
        const qint64 chan = q->value(QStringLiteral("ChanNum")).toLongLong();
        // The first matching index wins. A channel without a record for this date leaves its two
        // fields unset.
        for (int k = 0; k < 4; ++k)
            if (chan == chans[k]) {
                ds.SetValue(row, QLatin1String(pairs[k][0]), convert(k, q->value(QStringLiteral("Common"))));
                ds.SetValue(row, QLatin1String(pairs[k][1]), convert(k, q->value(QStringLiteral("Archive"))));
                break;
            }
    }
    ds.First();
    ds.EnableControls();

    // The units the converted values are in (the device's own where nothing converts them).
    const QString p = QStringLiteral(", [") + (member->UnitP.isEmpty() ? units.Pressure : member->UnitP) + QLatin1Char(']');
    const QString t = QStringLiteral(", ")
                      + common::DegreeNotation(member->UnitT.isEmpty() ? units.Temperature : member->UnitT, true);
    const QString labels[9][2] = {{QStringLiteral("DT"), QStringLiteral("Дата считывания")},
                                  {QStringLiteral("Vro"), QStringLiteral("Vраб.общ., [м3]")},
                                  {QStringLiteral("Vrn"), QStringLiteral("Vраб.невозм., [м3]")},
                                  {QStringLiteral("Vso"), QStringLiteral("Vст.общ., [м3]")},
                                  {QStringLiteral("Vsn"), QStringLiteral("Vст.невозм., [м3]")},
                                  {QStringLiteral("Pmgn"), QStringLiteral("Pмгн.") + p},
                                  {QStringLiteral("Psrm"), QStringLiteral("Pср.мес.") + p},
                                  {QStringLiteral("Tmgn"), QStringLiteral("Tмгн.") + t},
                                  {QStringLiteral("Tsrm"), QStringLiteral("Tср.мес.") + t}};
    for (int i = 0; i < 9; ++i) {
        common::TDatasetField &f = ds.FieldByName(labels[i][0]);
        f.DisplayLabel = labels[i][1];
        f.DisplayWidth = i < 5 ? 18 : 14;
        // Dates for field 0, four decimals for volumes and pressures (1 to 6), two for the
        // temperatures (7 and 8).
        f.DisplayFormat = i == 0 ? kDateFormat : i < 7 ? kValueFormat : QStringLiteral("#0.00");
    }
    // The labels were changed directly in the field objects, so attached views have to be told to
    // read the headers again.
    emit ds.headerDataChanged(Qt::Horizontal, 0, ds.FieldCount() - 1);
}

void FillGasFeatureDataSet(ClientDataset &ds, common::FirebirdDatabase &db, qint64 devNum, const QDateTime &now)
{
    fillHistory(ds, db, kGasDatesSql, db, devNum, kGasColumns, {}, now);
}

// Takes two connections so that the date query and the value queries can run on different ones;
// the gas history passes the same one twice.
void FillAlarmWarnLimitsDataSet(ClientDataset &ds, common::FirebirdDatabase &datesDb, common::FirebirdDatabase &db,
                                qint64 devNum, const std::function<void()> &afterRow, const QDateTime &now)
{
    fillHistory(ds, datesDb, kLimitDatesSql, db, devNum, kLimitColumns, afterRow, now);
}

}  // namespace quorvel::analysis
