/*
 * Converts virtual device members to and from the texts shown for them, and reads, stores and
 * deletes the devices in the database. The functions keep no state of their own: they work on the
 * connection and the structures passed in. A member's caption is the shared key, since the list of
 * devices on offer is filtered by comparing captions with those already listed. Saving and
 * deleting touch two tables and so run inside a transaction that takes effect at its commit.
 */
#include "analysis/VirtualDevices.h"

#include "common/Conversions.h"
#include "common/DeviceHelpers.h"
#include "common/GasTreeDb.h"

namespace quorvel::analysis {

namespace gdb = common::gastreedb;

// Any sign other than 1 and -1 gets the third text, which VirtualOperationSign turns back into 0,
// so a sign of 5 would return as 0.
QString VirtualOperationText(int sumSign)
{
    switch (sumSign) {
    case 1:
        return QStringLiteral("Сложение");
    case -1:
        return QStringLiteral("Вычитание");
    default:
        return QStringLiteral("Не учитывать");
    }
}

// The comparison is exact: different case or surrounding spaces give 0.
int VirtualOperationSign(const QString &text)
{
    if (text == QStringLiteral("Сложение"))
        return 1;
    if (text == QStringLiteral("Вычитание"))
        return -1;
    return 0;
}

QString VirtualMemberCaption(const TVirtualMember &member)
{
    const QString number = QString::number(member.DevNum);
    return member.FlowNum > 0 ? number + u'.' + QString::number(member.FlowNum) : number;
}

TVirtualMember VirtualMemberFromCaption(const QString &caption, int sumSign)
{
    TVirtualMember m;
    m.DevNum = caption.section(u'.', 0, 0).trimmed().toLongLong();
    // "123456.2" gives flow 2 and "123456" gives 0; a part that is no integer also becomes 0, as
    // in "123456.2.3", where the text read is "2.3".
    m.FlowNum = caption.contains(u'.') ? caption.section(u'.', 1).trimmed().toInt() : 0;
    m.SumSign = sumSign;
    return m;
}

QString DeviceListText(const TVirtualDevice &device)
{
    QStringList parts;
    for (const TVirtualMember &m : device.Members)
        parts << VirtualMemberCaption(m) + QStringLiteral(" (") + VirtualOperationText(m.SumSign) + u')';
    return parts.join(QStringLiteral(", "));
}

TVirtualDevice LoadVirtualDevice(common::FirebirdDatabase &db, int id)
{
    TVirtualDevice d;
    d.VirtualNodeID = id;
    const auto rows = gdb::rows(db, QStringLiteral("SELECT * FROM VIRTUALNODE WHERE ID = :PID"), {id});
    if (!rows.empty()) {
        d.CustNum = rows.front().value(QStringLiteral("CUSTNUM")).toInt();
        d.Name = rows.front().value(QStringLiteral("NAME")).toString().trimmed();
        d.DayBoundPr = rows.front().value(QStringLiteral("DAYBOUNDPR"));
        // Only the time of day is used; a Null bound means the day starts at midnight.
        d.DayStart = d.DayBoundPr.isNull() ? QTime(0, 0) : d.DayBoundPr.toDateTime().time();
    }
    for (const gdb::Row &r : gdb::rows(db, QStringLiteral("SELECT * FROM VirtNodeDevs WHERE VIRTNODEID = :PID"), {id})) {
        TVirtualMember m;
        m.DevNum = r.value(QStringLiteral("DEVNUM")).toLongLong();
        m.FlowNum = r.value(QStringLiteral("FLOWNUM")).isNull() ? 0 : r.value(QStringLiteral("FLOWNUM")).toInt();
        m.SumSign = r.value(QStringLiteral("SUMSIGN")).toInt();
        d.Members.push_back(m);
    }
    return d;
}

int SaveVirtualDevice(common::FirebirdDatabase &db, TVirtualDevice &device)
{
    gdb::Transaction transaction(db);
    const QString name = common::EnsureUniqueVirtualNodeName(db, device.Name.trimmed(), device.VirtualNodeID);
    // The order must match :P1 to :P7 in both statements below; the units are the same for every
    // virtual device.
    const QVariantList values{device.CustNum,         name,
                              common::TimeOfDayDateTime(device.DayStart), QStringLiteral("бар"),
                              QStringLiteral("C"),     QStringLiteral("m3"),
                              QStringLiteral("m3")};
    int id = device.VirtualNodeID;
    // A negative identifier marks a device not stored yet; the member rows below need the one the
    // insert returns.
    if (id < 0) {
        id = gdb::value(db,
                        QStringLiteral("INSERT INTO VIRTUALNODE (CUSTNUM, NAME, DAYBOUNDPR, UNITP, UNITT, UNITV, UNITN) "
                                       "VALUES (:P1, :P2, :P3, :P4, :P5, :P6, :P7) RETURNING ID"),
                        values)
                 .toInt();
    } else {
        QVariantList params = values;
        // The identifier goes last, as the eighth value, for :PID.
        params << id;
        gdb::exec(db,
                  QStringLiteral("UPDATE VIRTUALNODE SET CUSTNUM=:P1, NAME=:P2, DAYBOUNDPR=:P3, UNITP=:P4, UNITT=:P5, "
                                 "UNITV=:P6, UNITN=:P7 WHERE ID = :PID"),
                  params);
    }
    // The member list is replaced as a whole, so members removed from the structure vanish from
    // the table too.
    gdb::exec(db, QStringLiteral("DELETE FROM VirtNodeDevs WHERE VirtNodeID = :p1"), {id});
    for (const TVirtualMember &m : device.Members)
        gdb::exec(db,
                  QStringLiteral("INSERT INTO VirtNodeDevs (VIRTNODEID,DEVNUM,FLOWNUM,SUMSIGN) VALUES (:p1, :p2, :p3, :p4)"),
                  {id, m.DevNum, m.FlowNum > 0 ? m.FlowNum : 1, m.SumSign});
    transaction.commit();
    // The caller's structure changes only after the commit, so after a failure a new device still
    // has its negative identifier and can be saved again as new.
    device.VirtualNodeID = id;
    device.Name = name;
    return id;
}

void DeleteVirtDevice(common::FirebirdDatabase &db, int id)
{
    gdb::Transaction transaction(db);
    gdb::exec(db, QStringLiteral("DELETE FROM VirtNodeDevs WHERE VirtNodeID = :pid"), {id});
    gdb::exec(db, QStringLiteral("DELETE FROM VirtualNode WHERE ID = :pid"), {id});
    transaction.commit();
}

QStringList OfferedVirtualMembers(common::FirebirdDatabase &db, int custNum, const QStringList &listed)
{
    QStringList out;
    for (const gdb::Row &r : gdb::rows(db,
                                       QStringLiteral("SELECT DevNum,FlowNum,TYPE FROM Devices AS d WHERE (d.CustNum = :pcn) "
                                                      "AND (d.Type <> 'TC-90') ORDER BY DevNum,FlowNum,TYPE"),
                                       {custNum})) {
        const QString number = r.value(0).toString();
        const QString type = r.value(2).toString().trimmed();
        // These types are offered per flow: with "123456.1" listed, "123456.2" is still offered,
        // while a listed "123456" hides every flow of that device.
        const bool flows = type == QLatin1String("EK290") || type == QLatin1String("EK280") || type == QLatin1String("EK280R");
        // A single-flow member is stored as flow 1 and reads back with it.
        if (listed.contains(number) || (!flows && listed.contains(number + QStringLiteral(".1"))))
            continue;
        out << (flows ? number + u'.' + r.value(1).toString() : number);
    }
    return out;
}

}  // namespace quorvel::analysis
