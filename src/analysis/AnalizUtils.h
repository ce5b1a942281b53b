#pragma once

// What the views of the analysis window ask about the object tree's selection, the period of the LIS-200
// consumption page and the member list of a real or virtual device. What these helpers read from windows
// (the consumption level and date, the gas-day start, the settings' units, the virtual device editor's
// members) comes in as arguments.

#include "common/GasTree.h"
#include "common/TreeItems.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <array>

namespace quorvel::common {
class FirebirdDatabase;
}

namespace quorvel::analysis {

// Reason of the LIS-200 page's last date-picker change.
enum class TDtpIntValChangeReason {
    ivcUnknown,
    ivcLocateViewHour,
    ivcIntValGridDblClicked,
    ivcPageThroughShortCutClicked,
    ivcPickerDirectlyUserClicked
};

// The device a node holds; none for another node or none.
common::TGasDevice *NodeDevice(const common::TreeItem *node);

// The audit table's calculated-field handler that fits a device type.
enum class TAuditCalcHandler { mtIzmenCalcFields, mtIzmenCalcFieldsNewNameLock };
TAuditCalcHandler AuditCalcHandlerFor(const QString &devType);

// The device of the selection: a "Lis200" protocol node stands for the device above it; nil when nothing
// is selected or the node holds neither a device nor a protocol. `auditHandler`, when given, receives the
// handler fitting the returned device.
common::TGasDevice *SelectedDevice(const common::TreeView &tree, TAuditCalcHandler *auditHandler = nullptr);
// "" without a device, "virtual" for a virtual device, else the device type.
QString SelectedDeviceType(const common::TreeView &tree);
// Raise common::Error: "Error in SelectedDeviceNum(): SelectedDevice=nil!" / "Виртуальный прибор не имеет TDevInfo!".
qint64 SelectedDeviceNum(const common::TreeView &tree);
qint16 SelectedFlowNum(const common::TreeView &tree);
// The device of the selected node's parent (a selected Modbus or MMS protocol node), else nil.
common::TGasDevice *SelectedParentDevice(const common::TreeView &tree);
QString SelectedParentDeviceType(const common::TreeView &tree);
qint64 SelectedParentDeviceNum(const common::TreeView &tree);
qint16 SelectedParentFlowNum(const common::TreeView &tree);

// Bulk update of the object tree.
void BeginUpdateUchetTree(common::TreeView &tree);
void EndUpdateUchetTree(common::TreeView &tree);

// The period of consumption level `level` (0 all years, 1 year, 2 month, 3 gas day, 4 hour) for the picker
// moment `picker` and the gas-day start `gasDayStart` (a time of day). `now` gives the current year of
// level 0. Another level leaves both bounds unchanged.
void GetIntValPeriod(int level, const QDateTime &picker, const QTime &gasDayStart, QDateTime &aStart,
                     QDateTime &aStop, const QDate &today = QDate::currentDate());

// Member texts of a virtual device ("N" or "N.F"): GetDevNumVirtNode and GetFlowNumVirtNode of ReportEasel.h.

// Operation texts of the members and their signs.
QString MemberOperText(int sign);  // "Сложение", "Вычитание", "Не учитывать"
qint8 MemberOperK(const QString &oper);

// The dates the first/last-date helpers start from and keep when there are no rows.
QDateTime NoFirstDate();  // 01.01.0001 00:00:00
QDateTime NoLastDate();   // 31.12.9999 23:59:59

// First and last archive date of the device over IntVal, Int260, DailyValues, SysStat and MonValues;
// 30.12.1899 (the zero date) for both when none holds a row.
void GetDeviceMinMaxDates(common::FirebirdDatabase &db, qint64 devNum, QDateTime &aFirst, QDateTime &aLast);
// First and last IntVal date; the defaults above without rows.
void GetDeviceIntValMinMaxDates(common::FirebirdDatabase &db, qint64 devNum, QDateTime &aFirst, QDateTime &aLast);
// First and last MonValues date; the defaults above without rows.
void GetDeviceMonValuesMinMaxDates(common::FirebirdDatabase &db, qint64 devNum, QDateTime &aFirst,
                                   QDateTime &aLast);

// One item of the virtual device editor's member list: caption (member text) and operation text.
struct TVirtMemberItem {
    QString caption;
    QString oper;
};
// The members of a stored virtual device (VirtNodeDevs), as the editor lists them.
QList<TVirtMemberItem> StoredVirtualMembers(common::FirebirdDatabase &db, int virtualNodeId);

// Units chosen in the settings dialog.
struct TSettingsUnits {
    QString WorkCubes, Pressure, Temperature;
};

// Result of the member-list fill for a virtual device: the overall first and last dates.
struct TVirtDates {
    QDateTime VirtMinDate, VirtMaxDate;
};

// Fills the member list of the device: a real device is its own member (with its archive dates when
// `withDates`; a date error raises "FillDevList, GetDeviceMinMaxDates"); a virtual device gets one entry per
// item of `members` (the stored members when null). Returns the virtual device's overall dates.
TVirtDates FillDevList(common::FirebirdDatabase &db, common::TGasDevice &device, bool withDates,
                       const TSettingsUnits &units, const QList<TVirtMemberItem> *members = nullptr);

// The period of the report dialogs' period menu, item 0..9: "сегодня", "эта неделя", "этот месяц",
// "этот квартал", "этот год", "вчера", "предыдущая неделя", "предыдущий месяц", "предыдущий квартал",
// "предыдущий год", on the day `today`; false for another item.
bool ReportMenuPeriod(int item, const QDate &today, QDate &first, QDate &last);

// Which archive page of the selected device has been read: 0 interval, 1 and 2 the monthly archives,
// 3 events, 4 the MMS parameter pages, 5 changes, 6 daily, 7 EK270 extra, 8 and 9 the extra parameters.
std::array<bool, 10> &ArchivePagesLoaded();
// Clears every flag but the MMS parameter pages' (4), for a newly selected node.
void ResetArchivePagesLoaded();

}  // namespace quorvel::analysis
