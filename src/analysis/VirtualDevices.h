#pragma once

// Virtual devices: a named sum of real correctors of one customer, each member flow added, subtracted or
// ignored. Stored in VIRTUALNODE and VirtNodeDevs.

#include "common/FirebirdDatabase.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QTime>
#include <QVariant>

#include <vector>

namespace quorvel::analysis {

struct TVirtualMember {
    qint64 DevNum = 0;
    int FlowNum = 0;  // 0: none given
    int SumSign = 1;  // 1 "Сложение", -1 "Вычитание", 0 "Не учитывать"
};

struct TVirtualDevice {
    int VirtualNodeID = -1;  // -1: not stored yet
    int CustNum = 0;
    QString Name;
    QTime DayStart{0, 0};
    QVariant DayBoundPr;  // as stored (Null when none)
    std::vector<TVirtualMember> Members;
    // Period of the members' data (set by the consumption computation).
    QDateTime VirtMinDate{QDate(1, 1, 1), QTime(0, 0)};
    QDateTime VirtMaxDate{QDate(9999, 12, 31), QTime(0, 0)};
};

inline const QString kNewVirtualDeviceName = QStringLiteral("НОВЫЙ ВИРТУАЛЬНЫЙ ПРИБОР");

// "Сложение", "Вычитание", "Не учитывать" and back (any other text is 0).
QString VirtualOperationText(int sumSign);
int VirtualOperationSign(const QString &text);
// The device number, a dot and the flow number, or the device number alone.
QString VirtualMemberCaption(const TVirtualMember &member);
// The caption read back: the part before the first dot is the device number, the part after it the flow.
TVirtualMember VirtualMemberFromCaption(const QString &caption, int sumSign);
// "123456.1 (Сложение), 222222.1 (Вычитание)".
QString DeviceListText(const TVirtualDevice &device);

// The stored virtual device; an unknown identifier gives one without name and members.
TVirtualDevice LoadVirtualDevice(common::FirebirdDatabase &db, int id);
// Stores name (made unique among the other virtual devices), day start, the units and the member list in one
// transaction; a new device gets its identifier from the insert. A member without a flow number is stored
// as flow 1. Returns the identifier; a failure stores nothing and propagates.
int SaveVirtualDevice(common::FirebirdDatabase &db, TVirtualDevice &device);
// The member list and then the row of the virtual device.
void DeleteVirtDevice(common::FirebirdDatabase &db, int id);
// Captions of the customer's devices that may be added (every type but TC-90; two-flow types with their flow),
// except those equal to a caption already listed.
QStringList OfferedVirtualMembers(common::FirebirdDatabase &db, int custNum, const QStringList &listed);

}  // namespace quorvel::analysis
