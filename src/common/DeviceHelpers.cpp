#include "common/DeviceHelpers.h"

#include "common/Utils.h"
#include "platform/FirebirdEnvironment.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

namespace quorvel::common {

namespace {

[[noreturn]] void fail(const QString &what) { throw DeviceHelperError(what.toStdString()); }

// Runs a SELECT with positional values; throws with the routine's name on failure.
QSqlQuery select(QSqlDatabase db, const char *routine, const QString &sql, const QVariantList &values)
{
    QSqlQuery q(db);
    q.setForwardOnly(true);
    bool ok = q.prepare(sql);
    if (ok) {
        for (const QVariant &v : values)
            q.addBindValue(v);
        ok = q.exec();
    }
    if (!ok)
        fail(QStringLiteral("%1 error: %2").arg(QLatin1String(routine), q.lastError().text()));
    return q;
}

// Runs one write in a transaction of its own; throws on failure after rolling back.
void execInOwnTransaction(QSqlDatabase db, const char *routine, const QString &sql, const QVariantList &values)
{
    if (!db.transaction())
        fail(QStringLiteral("%1 error: %2").arg(QLatin1String(routine), db.lastError().text()));
    QSqlQuery q(db);
    bool ok = q.prepare(sql);
    if (ok) {
        for (const QVariant &v : values)
            q.addBindValue(v);
        ok = q.exec();
    }
    const QString error = q.lastError().text();
    q.finish();
    if (!ok || !db.commit()) {
        const QString text = ok ? db.lastError().text() : error;
        db.rollback();
        fail(QStringLiteral("%1 error: %2").arg(QLatin1String(routine), text));
    }
}

bool inFamily(const char16_t *list, const QString &type)
{
    return !type.isEmpty() && QString::fromUtf16(list).contains(type, Qt::CaseInsensitive);
}

int channelDigit(QChar letter)
{
    switch (letter.unicode()) {
    case 'V': return 1;
    case 'N': return 2;
    case 'U': return 3;
    case 'W': return 4;
    case 'T': return 6;
    case 'P': return 7;
    default: return -1;
    }
}

QString uniqueName(QSqlDatabase db, const char *routine, const QString &sql, const QVariant &ownKey,
                   const QString &wantedName, int maxLength)
{
    QSqlQuery q = select(db, routine, sql, {ownKey});
    QStringList others;
    while (q.next())
        others << q.value(0).toString();
    QString name = EnsureUniqueName(wantedName.trimmed(), others);
    if (name.size() > maxLength)
        name = EnsureUniqueName(name.left(maxLength - 4), others);
    return name;
}

}  // namespace

bool IsLIS100(const QString &deviceType) { return inFamily(kLIS100Types, deviceType); }
bool IsLIS200(const QString &deviceType) { return inFamily(kLIS200Types, deviceType); }

QString GetDeviceType(QSqlDatabase db, qint64 devNum)
{
    QSqlQuery q = select(db, "GetDeviceType", QStringLiteral("select d.type from devices as d where d.devnum = ?"),
                         {devNum});
    return q.next() ? q.value(0).toString() : QString();
}

qint64 CalcCorrectChanNum(qint64 devNum, QChar letter)
{
    const int digit = channelDigit(letter);
    if (digit < 0)
        fail(QStringLiteral("Wrong channel letter!"));
    if (devNum < 10000)
        fail(QStringLiteral("Device number %1 has fewer than five digits").arg(devNum));
    const qint64 place = 10000;
    const qint64 current = (devNum / place) % 10;
    return devNum + (digit - current) * place;
}

bool AreDeviceChannelNumbersCorrect(qint64 devNum, qint64 w, qint64 n, qint64 p, qint64 t)
{
    try {
        return w == CalcCorrectChanNum(devNum, QLatin1Char('W')) && n == CalcCorrectChanNum(devNum, QLatin1Char('N'))
            && p == CalcCorrectChanNum(devNum, QLatin1Char('P')) && t == CalcCorrectChanNum(devNum, QLatin1Char('T'));
    } catch (const DeviceHelperError &) {
        return false;
    }
}

QString CorrectorStatusIntToStr(qint64 status)
{
    QStringList bits;
    for (int bit = 1; bit <= 16; ++bit)
        if (status & (qint64(1) << (bit - 1)))
            bits << QString::number(bit);
    return bits.join(QLatin1Char(';'));
}

QString CorrectorStatusVarToStr(const QVariant &status)
{
    if (status.isNull() || !status.isValid())
        return QString();
    return CorrectorStatusIntToStr(status.toLongLong());
}

QString QuorvelChannelsSQLExpressionForDevice(qint64 devNum, QSqlDatabase db)
{
    QSqlQuery q = select(db, "QuorvelChannelsSQLExpressionForDevice",
                         QStringLiteral("SELECT PChNum, VChNum, TChNum, NChNum FROM Devices "
                                        "WHERE (DevNum = ?) and (Type <> 'QSonic') ORDER BY FlowNum"),
                         {devNum});
    QStringList kept;
    bool first = true;
    qint64 previous = 0;
    while (q.next()) {
        for (int i = 0; i < 4; ++i) {
            const qint64 value = q.value(i).isNull() ? 0 : q.value(i).toLongLong();
            if (first || value != previous)
                kept << QString::number(value);
            first = false;
            previous = value;
        }
    }
    return QStringLiteral("ChanNum IN (%1)").arg(kept.join(QStringLiteral(", ")));
}

void GetUnitConvCoeffs(QSqlDatabase db, qint64 devNum, int flowNum, const QString &unitV, const QString &unitP,
                       const QString &unitT, TChanIDs *chanIds, TUnitConvCoeffs &coeffs)
{
    if (QCoreApplication::closingDown())
        return;
    const auto requireConnection = [&db] {
        if (!db.isOpen())
            fail(QStringLiteral("not Quorveldb.Connected!"));
    };
    requireConnection();
    QSqlQuery q = select(db, "GetUnitConvCoeffs",
                         QStringLiteral("SELECT PChNum, TChNum, VChNum, NChNum, UnitP, UnitT, UnitV, UnitN "
                                        "FROM Devices WHERE (DevNum = ?) and (FlowNum = ?)"),
                         {devNum, flowNum});
    if (!q.next())
        return;
    const auto num = [&q](int i) { return q.value(i).isNull() ? qint64(0) : q.value(i).toLongLong(); };
    if (chanIds)
        *chanIds = {num(0), num(1), num(2), num(3)};
    const QString deviceUnits[4] = {QStringLiteral("bar"), QStringLiteral("C"), q.value(6).toString(),
                                    q.value(7).toString()};
    const QString wantedUnits[4] = {unitP, unitT, unitV, unitV};
    TUnitConvCoeff *targets[4] = {&coeffs.P, &coeffs.T, &coeffs.V, &coeffs.N};
    for (int i = 0; i < 4; ++i) {
        *targets[i] = {};
        if (deviceUnits[i].isEmpty() || deviceUnits[i] == wantedUnits[i])
            continue;
        requireConnection();
        QSqlQuery u = select(db, "GetUnitConvCoeffs",
                             QStringLiteral("SELECT K, B FROM UnTrans WHERE UnSource = ? AND UnDestin = ?"),
                             {deviceUnits[i], wantedUnits[i]});
        if (u.next())
            *targets[i] = {float(u.value(0).toDouble()), float(u.value(1).toDouble())};
    }
}

void SubordinateDeviceToCustomerOnlyInDB(QSqlDatabase db, qint64 devNum, int custNum)
{
    execInOwnTransaction(db, "SubordinateDeviceToCustomerOnlyInDB",
                         QStringLiteral("UPDATE Devices SET CustNum = ? where DevNum = ?"), {custNum, devNum});
}

bool SubordinateCustomerToCustomerOnlyInDB(QSqlDatabase db, int custNum, int parentCustNum)
{
    try {
        execInOwnTransaction(db, "SubordinateCustomerToCustomerOnlyInDB",
                             QStringLiteral("UPDATE Cust SET ParentCust = ? where CustNum = ?"),
                             {parentCustNum, custNum});
        return true;
    } catch (const DeviceHelperError &) {
        return false;
    }
}

QString EnsureUniqueCustName(QSqlDatabase db, const QString &wantedName, int custNum)
{
    return uniqueName(db, "EnsureUniqueCustName", QStringLiteral("SELECT C.NAME FROM CUST AS C WHERE C.CUSTNUM<>?"),
                      custNum, wantedName, 100);
}

QString EnsureUniqueVirtualNodeName(QSqlDatabase db, const QString &wantedName, int virtualNodeId)
{
    // VIRTUALNODE.NAME holds 50 characters.
    return uniqueName(db, "EnsureUniqueVirtualNodeName",
                      QStringLiteral("SELECT VN.NAME FROM VIRTUALNODE AS VN WHERE VN.ID<>?"), virtualNodeId,
                      wantedName, 50);
}

TQuorvelDBGlobals GetQuorvelDBGlobals(QSqlDatabase db)
{
    QSqlQuery q = select(db, "GetQuorvelDBGlobals",
                         QStringLiteral("SELECT FIRST 1 SUPFIRM, SUPPERSON, ACCOUNTDUTY FROM VERSIES"), {});
    if (!q.next())
        return {};
    return {q.value(0).toString(), q.value(1).toString(), q.value(2).toString()};
}

TDeviceAndCustomerFields GetDeviceAndCustomerFields(QSqlDatabase db, qint64 devNum, int flowNum)
{
    QSqlQuery q = select(db, "GetDeviceAndCustomerFields",
                         QStringLiteral("SELECT d.*, c.Name AS CustName, c.Person AS CustPerson, c.Duty AS CustDuty, "
                                        "c.Phone as CustPhone, c.ContractNum as CustContract "
                                        "FROM Devices AS d LEFT JOIN Cust AS c ON d.CustNum = c.CustNum "
                                        "WHERE (d.Devnum = ?) AND (d.FlowNum = ?)"),
                         {devNum, flowNum});
    TDeviceAndCustomerFields f;
    if (!q.next())
        return f;
    const QSqlRecord r = q.record();
    const auto text = [&](const char *field) { return r.value(QLatin1String(field)).toString(); };
    const auto var = [&](const char *field) { return r.value(QLatin1String(field)); };
    f.found = true;
    f.CustName = text("CUSTNAME");
    f.CustPerson = text("CUSTPERSON");
    f.CustDuty = text("CUSTDUTY");
    f.Contact = text("CONTACT");
    f.CustPhone = text("CUSTPHONE");
    f.CustContract = text("CUSTCONTRACT");
    f.Adres = text("ADRES");
    f.ComplType = text("COMPLTYPE");
    f.ComplNum = text("COMPLNUM");
    f.ComplCI = text("COMPLCI");
    f.MeterType = text("METERTYPE");
    f.MeterNum = text("METERNUM");
    f.MeterCI = text("METERCI");
    f.DayBound = var("DAYBOUND");
    f.ComplAttest = var("COMPLATTEST");
    f.MeterAttest = var("METERATTEST");
    f.Period = var("PERIOD");
    return f;
}

QString GetVirtualNodeNameAndNumbers(QSqlDatabase db, int virtualNodeId, QList<TVirtualNodeMember> &members)
{
    QSqlQuery n = select(db, "GetVirtualNodeNameAndNumbers",
                         QStringLiteral("select v.Name from VirtualNode as v where v.ID = ?"), {virtualNodeId});
    const QString name = n.next() ? n.value(0).toString() : QString();
    members.clear();
    QSqlQuery m = select(db, "GetVirtualNodeNameAndNumbers",
                         QStringLiteral("select DevNum, SumSign from VirtNodeDevs where VirtNodeID = ?"),
                         {virtualNodeId});
    while (m.next())
        members.append({m.value(0).toString(), m.value(1)});
    return name;
}

QString GetQuorvelAnalizVersion()
{
    const QString analysis = QDir(platform::executableFolder()).filePath(QStringLiteral("Quorvel"));
    const QString file = QFileInfo::exists(analysis) ? analysis : QCoreApplication::applicationFilePath();
    return GetFileVersion(file).left(255);
}

}  // namespace quorvel::common
