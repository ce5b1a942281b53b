/*
 * Turns the object tree's selection into a device, computes the periods of the consumption page
 * and the report menu, and fills a device's member list. The selection getters go through
 * SelectedDevice or SelectedParentDevice; the type getters then accept a missing or virtual
 * device, while the number getters raise an error for both. FillDevList draws the parts together:
 * captions and operation texts become numbers and signs, unit conversions are looked up and
 * archive dates are read. The page flags are one set shared by the whole program.
 */
#include "analysis/AnalizUtils.h"

#include "analysis/VirtualDevices.h"

#include "analysis/ReportEasel.h"
#include "common/Conversions.h"
#include "common/DeviceHelpers.h"
#include "common/FirebirdUtils.h"
#include "common/GasTreeDb.h"

#include <climits>

namespace quorvel::analysis {

using common::TGasDevice;
using common::TreeItem;
using common::TreeView;

TGasDevice *NodeDevice(const TreeItem *node);

namespace {

// A protocol node stands for the device it names as its parent; data of another type, or none,
// gives nullptr.
TGasDevice *deviceOrProtocolDevice(const TreeItem *node)
{
    if (!node)
        return nullptr;
    if (auto *d = NodeDevice(node))
        return d;
    if (auto *p = dynamic_cast<common::TGasProtocol *>(node->data()))
        return p->ParentDevice();
    return nullptr;
}

// The null test has to come before IsVirtual(). What comes back is a real device, so the number
// getters dereference it without a test of their own.
TGasDevice *checkedDevice(TGasDevice *d, const char *routine)
{
    if (!d)
        throw common::Error(QStringLiteral("Error in %1(): SelectedDevice=nil!").arg(QLatin1String(routine)));
    if (d->IsVirtual())
        throw common::Error(QStringLiteral("Виртуальный прибор не имеет TDevInfo!"));
    return d;
}

QString typeText(const TGasDevice *d)
{
    if (!d)
        return {};
    return d->IsVirtual() ? QStringLiteral("virtual") : d->DevType;
}

// MIN and MAX of one date column of the device's rows; invalid dates for Null.
std::pair<QDateTime, QDateTime> minMax(common::FirebirdDatabase &db, const QString &sql, const QVariantList &params)
{
    // An aggregate query without GROUP BY gives one row even when nothing matches, with Null in
    // both columns; Null converts to an invalid QDateTime, which the callers test with isValid().
    const auto rows = common::gastreedb::rows(db, sql, params);
    if (rows.empty())
        return {};
    return {rows.front().value(0).toDateTime(), rows.front().value(1).toDateTime()};
}

}  // namespace

TGasDevice *NodeDevice(const TreeItem *node)
{
    return node ? dynamic_cast<TGasDevice *>(node->data()) : nullptr;
}

TAuditCalcHandler AuditCalcHandlerFor(const QString &devType)
{
    // Case-sensitive search anywhere in the type text, so a longer type name containing one of
    // these parts matches too.
    return devType.contains(QStringLiteral("ОРН-ЭK")) || devType.contains(QStringLiteral("ОРН-TK"))
               ? TAuditCalcHandler::mtIzmenCalcFieldsNewNameLock
               : TAuditCalcHandler::mtIzmenCalcFields;
}

TGasDevice *SelectedDevice(const TreeView &tree, TAuditCalcHandler *auditHandler)
{
    const TreeItem *node = tree.selected();
    if (!node || !node->data())
        return nullptr;
    TGasDevice *d = nullptr;
    // The Lis200 node is known by its caption, and its device is taken from the tree node directly
    // above, not from the protocol object.
    if (node->text() == QLatin1String("Lis200"))
        d = node->parent() ? NodeDevice(node->parent()) : nullptr;
    else
        d = deviceOrProtocolDevice(node);
    // Without a device the caller's handler variable keeps its old value.
    if (d && auditHandler)
        *auditHandler = AuditCalcHandlerFor(d->DevType);
    return d;
}

QString SelectedDeviceType(const TreeView &tree)
{
    return typeText(SelectedDevice(tree));
}

qint64 SelectedDeviceNum(const TreeView &tree)
{
    return checkedDevice(SelectedDevice(tree), "SelectedDeviceNum")->DevNum;
}

qint16 SelectedFlowNum(const TreeView &tree)
{
    return checkedDevice(SelectedDevice(tree), "SelectedFlowNum")->FlowNum;
}

// Looks one level up and accepts only a device there; a protocol node as the parent gives nullptr,
// unlike the selected node in SelectedDevice.
TGasDevice *SelectedParentDevice(const TreeView &tree)
{
    const TreeItem *node = tree.selected();
    return node && node->parent() ? NodeDevice(node->parent()) : nullptr;
}

QString SelectedParentDeviceType(const TreeView &tree)
{
    return typeText(SelectedParentDevice(tree));
}

qint64 SelectedParentDeviceNum(const TreeView &tree)
{
    return checkedDevice(SelectedParentDevice(tree), "SelectedParentDeviceNum")->DevNum;
}

qint16 SelectedParentFlowNum(const TreeView &tree)
{
    return checkedDevice(SelectedParentDevice(tree), "SelectedParentFlowNum")->FlowNum;
}

// Needs EndUpdateUchetTree afterwards, or the tree stays at the largest change delay. That call
// sets a fixed 200, not the delay found here.
void BeginUpdateUchetTree(TreeView &tree)
{
    tree.BeginUpdateTree();
    tree.setChangeDelay(INT_MAX);
}

void EndUpdateUchetTree(TreeView &tree)
{
    tree.EndUpdateTree();
    tree.setChangeDelay(200);
}

void GetIntValPeriod(int level, const QDateTime &picker, const QTime &gasDayStart, QDateTime &aStart,
                     QDateTime &aStop, const QDate &today)
{
    const qint64 g = gasDayStart.msecsSinceStartOfDay();
    const QDate d = picker.date();
    // Midnight of the day moved on by the gas-day start; an invalid start time counts as 0.
    auto at = [g](const QDate &day, qint64 extraMs) { return QDateTime(day, QTime(0, 0)).addMSecs(g + extraMs); };
    constexpr qint64 second = 1000;
    constexpr qint64 endOfDay = 24 * 3600 * 1000 - 1;
    switch (level) {
    case 0:
        aStart = at(QDate(2001, 1, 1), second);
        aStop = at(QDate(today.year(), 12, 31), endOfDay);
        break;
    case 1:
        aStart = at(QDate(d.year(), 1, 1), second);
        aStop = at(QDate(d.year(), 12, 31), endOfDay);
        break;
    case 2:
        aStart = at(QDate(d.year(), d.month(), 1), second);
        aStop = at(QDate(d.year(), d.month(), d.daysInMonth()), endOfDay);
        break;
    case 3:
        // A stamp at the gas-day start itself belongs to the day before: with a start of 10:00, 5
        // March runs from 10:00:01 on the 5th to 10:00:00 on the 6th.
        aStart = at(d, second);
        aStop = at(d.addDays(1), 0);
        break;
    case 4: {
        // Goes by the clock hour and leaves the gas-day start out: 14:37 gives 14:00:01 to
        // 15:00:00, and hour 23 ends at midnight of the next day.
        const QDateTime hour(d, QTime(picker.time().hour(), 0));
        aStart = hour.addSecs(1);
        aStop = hour.addSecs(3600);
        break;
    }
    default:
        break;
    }
}

QString MemberOperText(int sign)
{
    if (sign > 0)
        return QStringLiteral("Сложение");
    if (sign < 0)
        return QStringLiteral("Вычитание");
    return QStringLiteral("Не учитывать");
}

// Reads back the texts of MemberOperText by exact comparison, so a change of wording has to be
// made in both; any other text, even an empty one, counts as 0.
qint8 MemberOperK(const QString &oper)
{
    if (oper == QStringLiteral("Сложение"))
        return 1;
    if (oper == QStringLiteral("Вычитание"))
        return -1;
    return 0;
}

QDateTime NoFirstDate()
{
    return QDateTime(QDate(1, 1, 1), QTime(0, 0));
}

QDateTime NoLastDate()
{
    return QDateTime(QDate(9999, 12, 31), QTime(23, 59, 59));
}

void GetDeviceMinMaxDates(common::FirebirdDatabase &db, qint64 devNum, QDateTime &aFirst, QDateTime &aLast)
{
    // qDeviceMinMaxDates
    static const QString sql = QStringLiteral(
        "SELECT MIN(D1), MAX(D2) FROM ("
        " SELECT MIN(DevDate) AS D1, MAX(DevDate) AS D2 FROM IntVal WHERE DevNum = :pDevNum1"
        " UNION ALL SELECT MIN(DevDate), MAX(DevDate) FROM Int260 WHERE DevNum = :pDevNum2"
        " UNION ALL SELECT MIN(DevDate), MAX(DevDate) FROM DailyValues WHERE DevNum = :pDevNum3"
        " UNION ALL SELECT MIN(DevDate), MAX(DevDate) FROM SysStat WHERE DevNum = :pDevNum4"
        " UNION ALL SELECT MIN(MonDate), MAX(MonDate) FROM MonValues WHERE DevNum = :pDevNum5)");
    // The open range stands if the query throws; after a successful query both bounds are
    // overwritten.
    aFirst = NoFirstDate();
    aLast = NoLastDate();
    // The device number is repeated once for each numbered parameter. A table without rows adds
    // Null, which the outer MIN and MAX skip.
    const auto [first, last] = minMax(db, sql, QVariantList{devNum, devNum, devNum, devNum, devNum});
    aFirst = first.isValid() ? first : common::ZeroDateTime();
    aLast = last.isValid() ? last : common::ZeroDateTime();
}

// Each default is replaced only by a valid date, so no rows means an open range here, not the zero
// date that GetDeviceMinMaxDates gives.
void GetDeviceIntValMinMaxDates(common::FirebirdDatabase &db, qint64 devNum, QDateTime &aFirst, QDateTime &aLast)
{
    // qIntValMinMaxDates
    aFirst = NoFirstDate();
    aLast = NoLastDate();
    const auto [first, last] = minMax(
        db, QStringLiteral("SELECT MIN(DevDate), MAX(DevDate) FROM IntVal WHERE DevNum = :pDevNum"), {devNum});
    if (first.isValid())
        aFirst = first;
    if (last.isValid())
        aLast = last;
}

void GetDeviceMonValuesMinMaxDates(common::FirebirdDatabase &db, qint64 devNum, QDateTime &aFirst,
                                   QDateTime &aLast)
{
    aFirst = NoFirstDate();
    aLast = NoLastDate();
    const auto [first, last] = minMax(
        db, QStringLiteral("SELECT min(MonDate), max(MonDate) FROM MonValues AS mv WHERE mv.DevNum = :pDevNum; "),
        {devNum});
    if (first.isValid())
        aFirst = first;
    if (last.isValid())
        aLast = last;
}

QList<TVirtMemberItem> StoredVirtualMembers(common::FirebirdDatabase &db, int virtualNodeId)
{
    QList<TVirtMemberItem> items;
    // Only the direction of SumSign survives as text: a sign of 3 becomes the addition text, which
    // FillDevList later reads as 1.
    for (const TVirtualMember &m : LoadVirtualDevice(db, virtualNodeId).Members)
        items.append({VirtualMemberCaption(m), MemberOperText(m.SumSign)});
    return items;
}

namespace {

// DevNum and FlowNum must be set in the entry beforehand, since the lookup goes by them. Chans is
// filled by position, in the order P, T, V, N.
void setConversions(common::FirebirdDatabase &db, common::TVirtDevInfo &info, const TSettingsUnits &units)
{
    common::TChanIDs chans;
    common::TUnitConvCoeffs coeffs;
    common::TValueUnits shown;
    common::GetUnitConvCoeffs(db, info.DevNum, info.FlowNum, units.WorkCubes, units.Pressure, units.Temperature,
                              &chans, coeffs, &shown);
    info.UnitV = shown.V;
    info.UnitP = shown.P;
    info.UnitT = shown.T;
    info.Chans = {chans.P, chans.T, chans.V, chans.N};
    info.Kv = coeffs.V.K;
    info.Bv = coeffs.V.B;
    info.Kn = coeffs.N.K;
    info.Bn = coeffs.N.B;
    info.Kp = coeffs.P.K;
    info.Bp = coeffs.P.B;
    info.Kt = coeffs.T.K;
    info.Bt = coeffs.T.B;
}

// Spaces around the number are accepted; an empty or non-decimal text raises an error quoting it.
qint64 memberNumber(const QString &text)
{
    bool ok = false;
    const qint64 v = text.trimmed().toLongLong(&ok);
    if (!ok)
        throw common::Error(QStringLiteral("'%1' is not a valid integer value").arg(text));
    return v;
}

}  // namespace

TVirtDates FillDevList(common::FirebirdDatabase &db, TGasDevice &device, bool withDates, const TSettingsUnits &units,
                       const QList<TVirtMemberItem> *members)
{
    TVirtDates dates;
    if (device.IsReal()) {
        // The device's own entry goes to index 0, so the list needs at least one place; a longer
        // list keeps its length.
        if (device.VirtListCount() == 0)
            device.SetDeviceListLength(1);
        common::TVirtDevInfo info;
        info.DevNum = device.DevNum;
        info.FlowNum = device.FlowNum;
        info.DevType = device.DevType;
        if (withDates) {
            try {
                GetDeviceIntValMinMaxDates(db, device.DevNum, info.MinIntValDate, info.MaxIntValDate);
                GetDeviceMinMaxDates(db, device.DevNum, info.DevMinDate, info.DevMaxDate);
            } catch (const std::exception &) {
                throw common::Error(QStringLiteral("FillDevList, GetDeviceMinMaxDates"));
            }
        }
        info.Oper = MemberOperText(1);
        info.OperK = 1;
        setConversions(db, info, units);
        device.SetVirtListDev(0, info);
        return dates;
    }
    // For a virtual device, DevNum serves as the node id of the stored members. The local list
    // lives to the end of the function because `items` may refer to it.
    const QList<TVirtMemberItem> stored = members ? QList<TVirtMemberItem>() : StoredVirtualMembers(db, int(device.DevNum));
    const QList<TVirtMemberItem> &items = members ? *members : stored;
    device.SetDeviceListLength(int(items.size()));
    // The search starts from opposite ends: today's midnight for the minimum, the lowest date for
    // the maximum. The overall first date is therefore never later than today, and an empty member
    // list returns just these two values.
    QDateTime first(QDate::currentDate(), QTime(0, 0));
    QDateTime last = NoFirstDate();
    for (int i = 0; i < items.size(); ++i) {
        common::TVirtDevInfo info;
        // A bad number raises an error here, when the list already has its new length and the
        // earlier entries are filled.
        info.DevNum = memberNumber(GetDevNumVirtNode(items[i].caption));
        const QString flow = GetFlowNumVirtNode(items[i].caption);
        // A caption without a flow part means flow 1.
        info.FlowNum = qint16(flow.isEmpty() ? 1 : memberNumber(flow));
        info.Oper = items[i].oper;
        info.OperK = MemberOperK(info.Oper);
        setConversions(db, info, units);
        GetDeviceIntValMinMaxDates(db, info.DevNum, info.MinIntValDate, info.MaxIntValDate);
        // Members take their device dates from IntVal alone, and `withDates` has no say here; a
        // real device gets them from all five archives.
        info.DevMinDate = info.MinIntValDate;
        info.DevMaxDate = info.MaxIntValDate;
        // Members of 2019 to 2022 and 2020 to 2024 give 2019 to 2024 overall. A member without
        // IntVal rows brings the open range and widens the result to it.
        if (info.DevMinDate < first)
            first = info.DevMinDate;
        if (info.DevMaxDate > last)
            last = info.DevMaxDate;
        device.SetVirtListDev(i, info);
    }
    dates.VirtMinDate = first;
    dates.VirtMaxDate = last;
    return dates;
}

bool ReportMenuPeriod(int item, const QDate &today, QDate &a, QDate &b)
{
    // Qt counts Monday as 1 and Sunday as 7: Wednesday 15 May 2024 moves back by 2 days to the
    // 13th, a Sunday by 6.
    const auto monday = [](const QDate &d) { return d.addDays(1 - d.dayOfWeek()); };
    const auto firstOfMonth = [](const QDate &d) { return QDate(d.year(), d.month(), 1); };
    const auto lastOfMonth = [](const QDate &d) { return QDate(d.year(), d.month(), d.daysInMonth()); };
    // Integer division finds the quarter: May gives (5 + 2) / 3 = 2 and so month 4, December gives
    // 4 and so month 10.
    const auto quarterStart = [](const QDate &d) { return QDate(d.year(), 3 * ((d.month() + 2) / 3) - 2, 1); };
    switch (item) {
    case 0:
        a = b = today;
        return true;
    case 1:
        a = monday(today);
        b = a.addDays(6);
        return true;
    case 2:
        a = firstOfMonth(today);
        b = lastOfMonth(today);
        return true;
    case 3:
        a = quarterStart(today);
        b = lastOfMonth(a.addMonths(2));
        return true;
    case 4:
        a = QDate(today.year(), 1, 1);
        b = QDate(today.year(), 12, 31);
        return true;
    case 5:
        a = b = today.addDays(-1);
        return true;
    case 6:
        a = monday(today.addDays(-7));
        b = a.addDays(6);
        return true;
    case 7:
        // addMonths shortens the day where needed, 31 March to the end of February, so the result
        // stays within the previous month.
        a = firstOfMonth(today.addMonths(-1));
        b = lastOfMonth(a);
        return true;
    case 8:
        // Starting from the quarter's first day carries the step over a year's end: February 2024
        // gives 1 October to 31 December 2023.
        a = quarterStart(today).addMonths(-3);
        b = lastOfMonth(a.addMonths(2));
        return true;
    case 9:
        a = QDate(today.addMonths(-12).year(), 1, 1);
        b = QDate(a.year(), 12, 31);
        return true;
    default:
        // The caller's dates are left as they were.
        return false;
    }
}

std::array<bool, 10> &ArchivePagesLoaded()
{
    // One writable set for the program, all false at first; it doesn't record which device the
    // flags belong to, hence the reset on a new node.
    static std::array<bool, 10> loaded{};
    return loaded;
}

void ResetArchivePagesLoaded()
{
    // Indexes are listed by hand, so a page added to the array must be added here too if it is to
    // be reset.
    for (int i : {0, 1, 2, 3, 5, 6, 7, 8, 9})
        ArchivePagesLoaded()[size_t(i)] = false;
}

}  // namespace quorvel::analysis
