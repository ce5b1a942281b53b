/*
 * Answers small questions about devices, customers and virtual nodes, partly by arithmetic on
 * numbers and texts, partly by short parameterised queries on a database the caller passes in. No
 * state is kept between calls, so each query sees the current rows. A missing row mostly yields an
 * empty or default result, while a malformed channel or device number raises DeviceHelperError.
 * The few functions that write do so in a transaction of their own, and the unique-name functions
 * only compute a name without storing it.
 */
#include "common/DeviceHelpers.h"

#include "common/FirebirdUtils.h"
#include "common/Utils.h"
#include "platform/AppFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace quorvel::common {

namespace {

[[noreturn]] void fail(const QString &what) { throw DeviceHelperError(what.toStdString()); }

// The empty type is excluded first because an empty text is contained in every list. The match is
// on any part of the list text, so "ek27" also belongs to LIS-200.
bool inFamily(const char16_t *list, const QString &type)
{
    return !type.isEmpty() && QString::fromUtf16(list).contains(type, Qt::CaseInsensitive);
}

// These digits are not the LIS-100 channel indexes: here T is 6 and P is 7, while
// GetLis100ChannelLetterByChannelNumber reads 3 as P and 4 as T. Letters are matched in upper case
// only, and -1 marks an unknown one.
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

// The query must leave out the row with ownKey, otherwise an object keeping its present name would
// clash with itself.
QString uniqueName(FirebirdDatabase &db, const QString &sql, const QVariant &ownKey, const QString &wantedName,
                   int maxLength)
{
    const QStringList others = GetQuerySingleFieldValuesAsStringList(db, sql, QVariantList{ownKey}).value_or(QStringList());
    QString name = EnsureUniqueName(wantedName.trimmed(), others);
    // Cutting to four below the limit leaves room for what the second call may append: with a
    // limit of 100 the name is cut to 96. The shortened name has to be checked again because it
    // may now equal another one.
    if (name.size() > maxLength)
        name = EnsureUniqueName(name.left(maxLength - 4), others);
    return name;
}

}  // namespace

bool IsLIS100(const QString &deviceType) { return inFamily(kLIS100Types, deviceType); }
bool IsLIS200(const QString &deviceType) { return inFamily(kLIS200Types, deviceType); }

QString GetDeviceType(FirebirdDatabase &db, qint64 devNum)
{
    return GetQueryAloneFieldValue(db, QStringLiteral("select d.type from devices as d where d.devnum = :p1"),
                                   QVariantList{devNum}, QString())
        .toString();
}

qint64 CalcCorrectChanNum(qint64 devNum, QChar letter)
{
    const int digit = channelDigit(letter);
    if (digit < 0)
        fail(QStringLiteral("Wrong channel letter!"));
    // This also turns away zero and negative numbers, for which the digit arithmetic below would
    // make no sense.
    if (devNum < 10000)
        fail(QStringLiteral("Device number %1 has fewer than five digits").arg(devNum));
    const qint64 place = 10000;
    const qint64 current = (devNum / place) % 10;
    // Only the fifth digit changes: for 1234567 and W the current digit is 3, so (4 - 3) * 10000
    // is added and the result is 1244567.
    return devNum + (digit - current) * place;
}

bool AreDeviceChannelNumbersCorrect(qint64 devNum, qint64 w, qint64 n, qint64 p, qint64 t)
{
    try {
        // U is not among the compared channels. The only failure possible here is a device number
        // that is too short, since the four letters are known to channelDigit.
        return w == CalcCorrectChanNum(devNum, QLatin1Char('W')) && n == CalcCorrectChanNum(devNum, QLatin1Char('N'))
            && p == CalcCorrectChanNum(devNum, QLatin1Char('P')) && t == CalcCorrectChanNum(devNum, QLatin1Char('T'));
    } catch (const DeviceHelperError &) {
        return false;
    }
}

QString CorrectorStatusIntToStr(qint64 status)
{
    // A status of 5 gives "1;3". Zero gives an empty text, and bits above the sixteenth are
    // ignored.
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
    // A value that cannot be converted to an integer becomes 0 here and so gives an empty text as
    // well.
    return CorrectorStatusIntToStr(status.toLongLong());
}

qint64 CorrectorStatusStrToInt(const QString &correctorStatus)
{
    // Without this exit "0" would be taken as a bit number: (0 - 1) & 31 is 31, which would set
    // the highest bit of the mask.
    if (correctorStatus == QStringLiteral("0"))
        return 0;
    // Delimited-text items: ";" , blanks and control characters separate; double quotes group.
    QStringList items;
    QString item;
    // `any` records that an item has begun, so runs of separators produce no items, while an empty
    // pair of quotes does produce one.
    bool quoted = false, any = false;
    for (const QChar c : correctorStatus) {
        if (c == QLatin1Char('"')) {
            // The quotes themselves are dropped. Separators between them stay in the item, so a
            // quoted 1;3 becomes one item that is no integer and is skipped below.
            quoted = !quoted;
            any = true;
        } else if (!quoted && (c == QLatin1Char(';') || c <= QLatin1Char(' '))) {
            if (any)
                items << item;
            item.clear();
            any = false;
        } else {
            item += c;
            any = true;
        }
    }
    // The last item has no separator after it and would be lost without this step.
    if (any)
        items << item;
    qint64 sum = 0;
    for (const QString &i : items) {
        bool ok = false;
        const int n = i.toInt(&ok);
        // The mask keeps the shift within 0..31, so 33 sets the same bit as 1. The unsigned type
        // makes 32 give 2147483648 rather than a negative value.
        if (ok)
            sum += qint64(quint32(1u << ((n - 1) & 31)));
    }
    return sum;
}

int Get5thDigitFromChannelNumber(qint64 channelNumber)
{
    const QString digits = QString::number(channelNumber);
    // The digit test catches the minus sign: "-1234" has five characters, but its fifth from the
    // right is no digit.
    if (digits.size() < 5 || !digits.at(digits.size() - 5).isDigit())
        throw DeviceHelperError(QStringLiteral("Неверный номер канала: %1").arg(channelNumber));
    return digits.at(digits.size() - 5).digitValue();
}

QChar GetLis100ChannelLetterByChannelNumber(qint64 channelNumber)
{
    const int index = Get5thDigitFromChannelNumber(channelNumber);
    if (index < 1 || index > 4)
        throw DeviceHelperError(QStringLiteral("Неверный номер канала: %1").arg(channelNumber));
    // Index 3, for example, selects the character at position 2, which is P. The range check above
    // keeps the position inside the four letters.
    return QStringLiteral("VNPT").at(index - 1);
}

void GetDayStartsFromDB(FirebirdDatabase &db, qint64 devNum, QTime &dayStartDevice, QTime &dayStartProgram)
{
    // Both outputs are set before the query, so the early return leaves midnight and not the
    // caller's old values.
    dayStartDevice = QTime(0, 0);
    dayStartProgram = QTime(0, 0);
    // The order by FlowNum makes the first row the one with the lowest flow number, so the result
    // does not depend on how the rows are stored.
    const auto q = OpenIBQuery(&db, QStringLiteral("SELECT DayBound, DayBoundPr FROM Devices WHERE DevNum = :p1 ORDER BY FlowNum"),
                               QVariantList{devNum});
    if (!q || q->eof())
        return;
    auto timeOfDay = [](const QVariant &v) {
        const QDateTime dt = v.toDateTime();
        // A pure time of day is held as a date-time on 30 December 1899, the zero day of this date
        // format. Any other date means the value is no plain time of day.
        return v.isValid() && !v.isNull() && dt.date() == QDate(1899, 12, 30) ? dt.time() : QTime(0, 0);
    };
    dayStartDevice = timeOfDay(q->value(0));
    dayStartProgram = timeOfDay(q->value(1));
}

QString QuorvelChannelsSQLExpressionForDevice(qint64 devNum, FirebirdDatabase &db)
{
    const auto q = OpenIBQuery(&db,
                               QStringLiteral("SELECT PChNum, VChNum, TChNum, NChNum FROM Devices "
                                              "WHERE (DevNum = :p1) and (Type <> 'QSonic') ORDER BY FlowNum"),
                               QVariantList{devNum});
    QStringList kept;
    // `previous` starts at 0, so without this flag a first channel number of 0 would be taken for
    // a repetition and dropped.
    bool first = true;
    qint64 previous = 0;
    for (; q && !q->eof(); q->next()) {
        for (int i = 0; i < 4; ++i) {
            const qint64 value = q->value(i).isNull() ? 0 : q->value(i).toLongLong();
            // Only neighbours are compared, also across the border between two flows: 10, 10, 20,
            // 10 becomes 10, 20, 10. A number that returns later stays in the list, which does not
            // change what IN matches.
            if (first || value != previous)
                kept << QString::number(value);
            first = false;
            previous = value;
        }
    }
    return QStringLiteral("ChanNum IN (%1)").arg(kept.join(QStringLiteral(", ")));
}

void GetUnitConvCoeffs(FirebirdDatabase &db, qint64 devNum, int flowNum, const QString &unitV, const QString &unitP,
                       const QString &unitT, TChanIDs *chanIds, TUnitConvCoeffs &coeffs, TValueUnits *shownUnits)
{
    // During application shutdown the database is not touched and the outputs keep what the caller
    // put in them.
    if (QCoreApplication::closingDown())
        return;
    // Checked before the first query and again before each coefficient lookup, because the
    // connection may be lost between them.
    const auto requireConnection = [&db] {
        if (!db.connected())
            fail(QStringLiteral("not Quorveldb.Connected!"));
    };
    requireConnection();
    const auto q = OpenIBQuery(&db,
                               QStringLiteral("SELECT PChNum, TChNum, VChNum, NChNum, UnitP, UnitT, UnitV, UnitN "
                                              "FROM Devices WHERE (DevNum = :p1) and (FlowNum = :p2)"),
                               QVariantList{devNum, flowNum});
    if (!q || q->eof())
        return;
    const auto num = [&q](int i) { return q->value(i).isNull() ? qint64(0) : q->value(i).toLongLong(); };
    // The order P, T, V, N is shared by the selected columns, TChanIDs and the arrays below;
    // changing one means changing all of them.
    if (chanIds)
        *chanIds = {num(0), num(1), num(2), num(3)};
    // These are the spellings used to look up UnTrans. deviceNames holds the ones shown to the
    // user, so a wanted unit of either "bar" or "бар" counts as equal.
    const QString deviceUnits[4] = {QStringLiteral("bar"), QStringLiteral("C"), q->value(6).toString(),
                                    q->value(7).toString()};
    const QString wantedUnits[4] = {unitP, unitT, unitV, unitV};
    const QString deviceNames[4] = {QStringLiteral("бар"), QStringLiteral("°C"), deviceUnits[2], deviceUnits[3]};
    TUnitConvCoeff *targets[4] = {&coeffs.P, &coeffs.T, &coeffs.V, &coeffs.N};
    QString shown[4];
    for (int i = 0; i < 4; ++i) {
        *targets[i] = {};
        shown[i] = wantedUnits[i];
        // Equal units, or an unknown device unit, keep the neutral K = 1 and B = 0, and the wanted
        // unit is reported as the shown one.
        if (deviceUnits[i].isEmpty() || deviceUnits[i] == wantedUnits[i] || deviceNames[i] == wantedUnits[i])
            continue;
        requireConnection();
        const auto u = OpenIBQuery(&db, QStringLiteral("SELECT K, B FROM UnTrans WHERE UnSource = :par1 AND UnDestin = :par2"),
                                   QVariantList{deviceUnits[i], wantedUnits[i]});
        // Without a conversion row the values stay unconverted, so the device's own unit has to be
        // reported; showing the wanted one would mislabel them.
        if (u && !u->eof())
            *targets[i] = {float(u->value(0).toDouble()), float(u->value(1).toDouble())};
        else
            shown[i] = deviceNames[i];
    }
    if (shownUnits)
        *shownUnits = {shown[0], shown[1], shown[2]};
}

void SubordinateDeviceToCustomerOnlyInDB(FirebirdDatabase &db, qint64 devNum, int custNum)
{
    // The condition names only the device number, so all flows of the device move to the customer
    // together.
    ExecIBQueryInTransaction(db, QStringLiteral("UPDATE Devices SET CustNum = :pCustNum where DevNum = :pDevNum;"),
                             QVariantList{custNum, devNum});
}

bool SubordinateCustomerToCustomerOnlyInDB(FirebirdDatabase &db, int custNum, int parentCustNum)
{
    try {
        ExecIBQueryInTransaction(db, QStringLiteral("UPDATE Cust SET ParentCust = :pParent where CustNum = :pChild;"),
                                 QVariantList{parentCustNum, custNum});
        // True means that the statement ran without an exception, not that a customer with this
        // number existed.
        return true;
    } catch (const std::exception &) {
        return false;
    }
}

QString EnsureUniqueCustName(FirebirdDatabase &db, const QString &wantedName, int custNum)
{
    // A name over 100 characters is cut to 96 and made unique again.
    return uniqueName(db, QStringLiteral("SELECT C.NAME FROM CUST AS C WHERE C.CUSTNUM<>:pcn"), custNum, wantedName, 100);
}

QString EnsureUniqueVirtualNodeName(FirebirdDatabase &db, const QString &wantedName, int virtualNodeId)
{
    // VIRTUALNODE.NAME holds 50 characters.
    return uniqueName(db, QStringLiteral("SELECT VN.NAME FROM VIRTUALNODE AS VN WHERE VN.ID<>:pVNID"), virtualNodeId,
                      wantedName, 50);
}

TQuorvelDBGlobals GetQuorvelDBGlobals(FirebirdDatabase &db)
{
    const auto q = OpenIBQuery(&db, QStringLiteral("SELECT FIRST 1 * FROM VERSIES"));
    if (!q || q->eof())
        return {};
    // Fields are taken by name because SELECT * promises no column order.
    return {q->value(QStringLiteral("SUPFIRM")).toString(), q->value(QStringLiteral("SUPPERSON")).toString(),
            q->value(QStringLiteral("ACCOUNTDUTY")).toString()};
}

TDeviceAndCustomerFields GetDeviceAndCustomerFields(FirebirdDatabase &db, qint64 devNum, int flowNum)
{
    // The left join keeps a device that has no customer: `found` is then true and the customer
    // texts are empty. The aliases keep customer columns apart from device columns of the same
    // name.
    const auto q = OpenIBQuery(&db,
                               QStringLiteral("SELECT d.*, c.Name AS CustName, c.Person AS CustPerson, c.Duty AS CustDuty , "
                                              "c.Phone as CustPhone, c.ContractNum as CustContract "
                                              "FROM Devices AS d LEFT JOIN Cust AS c ON d.CustNum = c.CustNum "
                                              "WHERE (d.Devnum = :p1) AND (d.FlowNum = :p2)"),
                               QVariantList{devNum, flowNum});
    TDeviceAndCustomerFields f;
    if (!q || q->eof())
        return f;
    const auto text = [&](const char *field) { return q->value(QLatin1String(field)).toString(); };
    // The date and period fields stay variants so that the report can tell Null from a real value.
    const auto var = [&](const char *field) { return q->value(QLatin1String(field)); };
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

QString GetVirtualNodeNameAndNumbers(FirebirdDatabase &db, int virtualNodeId, QList<TVirtualNodeMember> &members)
{
    const QString name = GetQueryAloneFieldValue(db, QStringLiteral("select v.Name from VirtualNode as v where v.ID = :p1"),
                                                 QVariantList{virtualNodeId}, QString())
                             .toString();
    // Entries from an earlier call are removed even when the node does not exist, so the caller
    // never sees the members of another node.
    members.clear();
    const auto q = OpenIBQuery(&db, QStringLiteral("select * from VirtNodeDevs where VirtNodeID = :p1"),
                               QVariantList{virtualNodeId});
    for (; q && !q->eof(); q->next())
        members.append({q->value(QStringLiteral("DEVNUM")).toString(), q->value(QStringLiteral("SUMSIGN")),
                        q->value(QStringLiteral("FLOWNUM"))});
    return name;
}

QString GetQuorvelAnalizVersion()
{
    const QString analysis = QDir(platform::appFolder()).filePath(QStringLiteral("Quorvel"));
    // The fallback keeps a version available when the analysis program is not installed beside
    // this one.
    const QString file = QFileInfo::exists(analysis) ? analysis : QCoreApplication::applicationFilePath();
    return GetFileVersion(file).left(255);
}

}  // namespace quorvel::common
