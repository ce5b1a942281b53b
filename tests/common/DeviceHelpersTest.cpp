/*
 * Checks the device helpers: family names, channel numbers, status masks, unit coefficients,
 * unique names, header fields and day starts. The pure functions are tested without a database.
 * The others use two connections to one database: rows are written through the Qt connection db(),
 * the helper works through fdb, and changes it makes are read back through db(). Much of the
 * checking concerns input without a match, where the helpers differ: some throw, some return empty
 * values, and one leaves its output alone.
 */
#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>

#include "common/DeviceHelpers.h"
#include "common/FirebirdUtils.h"
#include "support/TemplateDatabase.h"

using namespace quorvel::common;
using quorvel::testsupport::DatabaseTest;

namespace {

// Values bind by position to the question marks. A failed assertion returns from this function
// alone, so the calling test carries on. The QSqlDatabase parameter is a handle, and copying it
// still refers to the same connection.
void exec(QSqlDatabase db, const QString &sql, const QVariantList &values = {})
{
    QSqlQuery q(db);
    ASSERT_TRUE(q.prepare(sql)) << q.lastError().text().toStdString();
    for (const QVariant &v : values)
        q.addBindValue(v);
    ASSERT_TRUE(q.exec()) << q.lastError().text().toStdString() << " in " << sql.toStdString();
}

}  // namespace

TEST(DeviceHelpers, Families)
{
    EXPECT_TRUE(IsLIS200(QStringLiteral("EK280")));
    // Letter case does not matter, but the spelling has to be one that is listed.
    EXPECT_TRUE(IsLIS200(QStringLiteral("ek280r")));
    EXPECT_TRUE(IsLIS200(QStringLiteral("ЭK270")));  // Cyrillic Э, Latin K
    EXPECT_FALSE(IsLIS200(QStringLiteral("ЭК270")));  // both Cyrillic: not in the list
    EXPECT_FALSE(IsLIS200(QString()));
    EXPECT_TRUE(IsLIS100(QStringLiteral("EK-88")));
    EXPECT_TRUE(IsLIS100(QStringLiteral("EK-8")));
    EXPECT_FALSE(IsLIS100(QStringLiteral("EK280")));
}

TEST(DeviceHelpers, ChannelNumbers)
{
    // The fifth digit from the right is replaced by the letter's code: V 1, N 2, U 3, W 4, T 6, P
    // 7. For 12345678 and P, the 4 becomes 7, giving 12375678.
    const struct {
        char letter;
        qint64 expected;
    } cases[] = {{'V', 12315678}, {'N', 12325678}, {'U', 12335678}, {'W', 12345678}, {'T', 12365678}, {'P', 12375678}};
    for (const auto &c : cases)
        EXPECT_EQ(CalcCorrectChanNum(12345678, QLatin1Char(c.letter)), c.expected) << c.letter;
    EXPECT_EQ(CalcCorrectChanNum(10000, QLatin1Char('P')), 70000);
    try {
        CalcCorrectChanNum(12345678, QLatin1Char('X'));
        FAIL() << "no error";
    } catch (const DeviceHelperError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Wrong channel letter!"));
    }
    // Four digits leave no fifth digit to replace.
    EXPECT_THROW(CalcCorrectChanNum(1234, QLatin1Char('P')), DeviceHelperError);

    EXPECT_TRUE(AreDeviceChannelNumbersCorrect(12345678, 12345678, 12325678, 12375678, 12365678));
    // The last number keeps the digit 4 where the temperature channel needs 6. Numbers that are
    // too short, as on the next line, give false here instead of an exception.
    EXPECT_FALSE(AreDeviceChannelNumbersCorrect(12345678, 12345678, 12325678, 12375678, 12345678));
    EXPECT_FALSE(AreDeviceChannelNumbersCorrect(1234, 1234, 1234, 1234, 1234));
}

TEST(DeviceHelpers, CorrectorStatus)
{
    // Bit n-1 is reported as number n: 5 is binary 101, so numbers 1 and 3. In 0x18000 the lower
    // set bit is number 16 and the upper one would be 17.
    EXPECT_EQ(CorrectorStatusIntToStr(5), QStringLiteral("1;3"));
    EXPECT_EQ(CorrectorStatusIntToStr(0), QString());
    EXPECT_EQ(CorrectorStatusIntToStr(0x18000), QStringLiteral("16"));  // bits above 16 ignored
    EXPECT_EQ(CorrectorStatusVarToStr(QVariant()), QString());
    EXPECT_EQ(CorrectorStatusVarToStr(QVariant(0x8001)), QStringLiteral("1;16"));
}

// The helpers work on a connection of their own beside the test's connection db().
class DeviceHelpersDb : public DatabaseTest
{
protected:
    void SetUp() override
    {
        // The base set-up comes first because the database that dbPath() names has to exist before
        // it is opened.
        DatabaseTest::SetUp();
        ASSERT_TRUE(OpenInterbaseDatabase(fdb, dbPath(), QStringLiteral("SYSDBA"), QStringLiteral("masterkey")));
    }
    FirebirdDatabase fdb;
};

TEST_F(DeviceHelpersDb, ChannelConditionAndDeviceType)
{
    const QString ins = QStringLiteral("INSERT INTO DEVICES (DEVNUM, FLOWNUM, \"TYPE\", PCHNUM, VCHNUM, TCHNUM, NCHNUM) "
                                       "VALUES (?, ?, ?, ?, ?, ?, ?)");
    exec(db(), ins, {11111111, 1, "EK290", 1, 2, 3, 4});
    exec(db(), ins, {11111111, 2, "EK290", 5, 6, 7, 8});
    exec(db(), ins, {22222222, 1, "EK280", 9, 10, QVariant(), QVariant()});
    exec(db(), ins, {33333333, 1, "QSonic", 1, 2, 3, 4});

    // Channels of all the device's flows are gathered, flow by flow, in the order P, V, T, N.
    EXPECT_EQ(QuorvelChannelsSQLExpressionForDevice(11111111, fdb), QStringLiteral("ChanNum IN (1, 2, 3, 4, 5, 6, 7, 8)"));
    // Both missing channels become 0, and the 0 is listed once.
    EXPECT_EQ(QuorvelChannelsSQLExpressionForDevice(22222222, fdb), QStringLiteral("ChanNum IN (9, 10, 0)"));
    // The row has four channel numbers, yet the list is empty: the device type decides whether
    // they are used.
    EXPECT_EQ(QuorvelChannelsSQLExpressionForDevice(33333333, fdb), QStringLiteral("ChanNum IN ()"));
    EXPECT_EQ(GetDeviceType(fdb, 22222222), QStringLiteral("EK280"));
    EXPECT_EQ(GetDeviceType(fdb, 44444444), QString());
}

TEST_F(DeviceHelpersDb, UnitCoefficients)
{
    exec(db(), QStringLiteral("INSERT INTO DEVICES (DEVNUM, FLOWNUM, \"TYPE\", PCHNUM, TCHNUM, VCHNUM, NCHNUM, "
                              "UNITP, UNITT, UNITV, UNITN) VALUES (12345678, 1, 'EK280', 12375678, 12365678, "
                              "12345678, 12325678, 'kPa', 'K', 'm3', 'ft3')"));
    // K is the factor and B the offset added to it: 0 C gives 0 * 1 + 273.15 K.
    exec(db(), QStringLiteral("INSERT INTO UNTRANS (UNSOURCE, UNDESTIN, K, B) VALUES ('bar', 'МПа', 0.1, 0)"));
    exec(db(), QStringLiteral("INSERT INTO UNTRANS (UNSOURCE, UNDESTIN, K, B) VALUES ('C', 'K', 1, 273.15)"));
    exec(db(), QStringLiteral("INSERT INTO UNTRANS (UNSOURCE, UNDESTIN, K, B) VALUES ('ft3', 'm3', 0.0283168, 0)"));

    TChanIDs ids;
    TUnitConvCoeffs k;
    GetUnitConvCoeffs(fdb, 12345678, 1, QStringLiteral("m3"), QStringLiteral("МПа"), QStringLiteral("K"), &ids, k);
    EXPECT_EQ(ids.P, 12375678);
    EXPECT_EQ(ids.T, 12365678);
    EXPECT_EQ(ids.V, 12345678);
    EXPECT_EQ(ids.N, 12325678);
    EXPECT_FLOAT_EQ(k.P.K, 0.1f);  // device pressure counts as bar whatever UNITP says
    // UNITT already says K, the unit asked for, yet the row from C to K applies: device
    // temperature counts as C.
    EXPECT_FLOAT_EQ(k.T.B, 273.15f);
    EXPECT_EQ(k.V, (TUnitConvCoeff{1, 0}));  // equal units: no conversion
    // V and N each start from their own stored unit and share the requested volume unit, so ft3 is
    // converted here while V is not.
    EXPECT_FLOAT_EQ(k.N.K, 0.0283168f);

    // Unknown pair and a flow without a row.
    GetUnitConvCoeffs(fdb, 12345678, 1, QStringLiteral("l"), QStringLiteral("bar"), QStringLiteral("C"), nullptr, k);
    EXPECT_EQ(k.P, (TUnitConvCoeff{1, 0}));
    // No row leads from m3 to l, and the result is factor 1 and offset 0, so a caller cannot tell
    // an unknown pair from equal units.
    EXPECT_EQ(k.V, (TUnitConvCoeff{1, 0}));
    // Filled with 5 to show that a flow without a row leaves the coefficients as they were;
    // callers have to initialise them.
    TUnitConvCoeffs untouched{{5, 5}, {5, 5}, {5, 5}, {5, 5}};
    GetUnitConvCoeffs(fdb, 12345678, 2, QStringLiteral("l"), QStringLiteral("bar"), QStringLiteral("C"), nullptr,
                      untouched);
    EXPECT_EQ(untouched.P, (TUnitConvCoeff{5, 5}));

    FirebirdDatabase closed;
    try {
        GetUnitConvCoeffs(closed, 12345678, 1, QStringLiteral("m3"), QStringLiteral("bar"), QStringLiteral("C"), nullptr, k);
        FAIL() << "no error";
    } catch (const DeviceHelperError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("not Quorveldb.Connected!"));
    }
}

TEST_F(DeviceHelpersDb, UniqueNamesAndReparenting)
{
    const QString ins = QStringLiteral("INSERT INTO CUST (CUSTNUM, \"NAME\") VALUES (?, ?)");
    exec(db(), ins, {1, QStringLiteral("ГРС Северная")});
    exec(db(), ins, {2, QStringLiteral("ГРС Северная (1)")});
    exec(db(), ins, {3, QStringLiteral("Сеть")});
    // A value that looks like SQL is bound, not spliced.
    EXPECT_EQ(EnsureUniqueCustName(fdb, QStringLiteral("  ГРС Северная  "), 3), QStringLiteral("ГРС Северная (2)"));
    // The suffix (1) belongs to customer 2. It is removed before a new one is sought, and the
    // plain name is held just by customer 1 itself, so it is free.
    EXPECT_EQ(EnsureUniqueCustName(fdb, QStringLiteral("ГРС Северная (1)"), 1), QStringLiteral("ГРС Северная"));
    EXPECT_EQ(EnsureUniqueCustName(fdb, QStringLiteral("Сеть"), 3), QStringLiteral("Сеть"));
    // Spliced into the query, this text would make the condition true for any row and the name
    // would seem taken; bound, it matches nothing and comes back unchanged.
    EXPECT_EQ(EnsureUniqueCustName(fdb, QStringLiteral("x' OR ''='"), 3), QStringLiteral("x' OR ''='"));
    const QString longName(120, QChar(u'Ж'));
    // The name is cut to 96 characters before the search, so this row clashes with it; the four
    // characters of the suffix bring the result to 100.
    exec(db(), ins, {4, longName.left(96)});
    EXPECT_EQ(EnsureUniqueCustName(fdb, longName, 9), longName.left(96) + QStringLiteral(" (1)"));

    // Takes the full-length name. The 46 characters left after the cut would have room for a
    // four-character suffix, but that shorter name is free and needs none.
    exec(db(), QStringLiteral("INSERT INTO VIRTUALNODE (ID, \"NAME\") VALUES (1, ?)"), {QString(50, QChar(u'Ж'))});
    // Virtual-node names hold 50 characters: a longer result is cut to 46 and made unique again.
    EXPECT_EQ(EnsureUniqueVirtualNodeName(fdb, QString(60, QChar(u'Ж')), 2), QString(46, QChar(u'Ж')));

    exec(db(), QStringLiteral("INSERT INTO DEVICES (DEVNUM, FLOWNUM, CUSTNUM) VALUES (12345678, 1, 1)"));
    SubordinateDeviceToCustomerOnlyInDB(fdb, 12345678, 3);
    QSqlQuery q(db());
    // Read through the other connection, which sees the change only once the helper has committed
    // it.
    ASSERT_TRUE(q.exec(QStringLiteral("SELECT CUSTNUM FROM DEVICES")) && q.next());
    EXPECT_EQ(q.value(0).toInt(), 3);
    EXPECT_TRUE(SubordinateCustomerToCustomerOnlyInDB(fdb, 2, 3));
    ASSERT_TRUE(q.exec(QStringLiteral("SELECT PARENTCUST FROM CUST WHERE CUSTNUM = 2")) && q.next());
    EXPECT_EQ(q.value(0).toInt(), 3);
}

TEST_F(DeviceHelpersDb, HeaderFieldsGlobalsAndVirtualNodes)
{
    // Removes the existing rows so that the one inserted next is the one read.
    exec(db(), QStringLiteral("DELETE FROM VERSIES"));
    exec(db(), QStringLiteral("INSERT INTO VERSIES (VERSNUM, SUPFIRM, SUPPERSON, ACCOUNTDUTY) VALUES ('0.9', 'Газ', 'Иванов', 'Инженер')"));
    exec(db(), QStringLiteral("INSERT INTO CUST (CUSTNUM, \"NAME\", PERSON, DUTY, PHONE, CONTRACTNUM) "
                              "VALUES (7, 'Завод', 'Петров', 'Мастер', '123', 'Д-1')"));
    exec(db(), QStringLiteral("INSERT INTO DEVICES (DEVNUM, FLOWNUM, CUSTNUM, ADRES, CONTACT, COMPLTYPE, PERIOD, DAYBOUND) "
                              "VALUES (12345678, 2, 7, 'ул. Мира', 'Сидоров', 'EK280', 60, '1899-12-30 10:00')"));

    const TQuorvelDBGlobals g = GetQuorvelDBGlobals(fdb);
    EXPECT_EQ(g.SupFirm, QStringLiteral("Газ"));
    EXPECT_EQ(g.AccountDuty, QStringLiteral("Инженер"));

    const TDeviceAndCustomerFields f = GetDeviceAndCustomerFields(fdb, 12345678, 2);
    ASSERT_TRUE(f.found);
    EXPECT_EQ(f.CustName, QStringLiteral("Завод"));
    EXPECT_EQ(f.CustContract, QStringLiteral("Д-1"));
    EXPECT_EQ(f.Adres, QStringLiteral("ул. Мира"));
    EXPECT_EQ(f.ComplType, QStringLiteral("EK280"));
    EXPECT_EQ(f.Period.toInt(), 60);
    // The date 1899-12-30 goes with a bare time of day, so just the time part is compared.
    EXPECT_EQ(f.DayBound.toDateTime().time(), QTime(10, 0));
    EXPECT_TRUE(f.MeterAttest.isNull());
    // A flow without a row is reported through found, not by an exception.
    EXPECT_FALSE(GetDeviceAndCustomerFields(fdb, 12345678, 1).found);

    exec(db(), QStringLiteral("INSERT INTO VIRTUALNODE (ID, \"NAME\") VALUES (5, 'Узел')"));
    exec(db(), QStringLiteral("INSERT INTO VIRTNODEDEVS (VIRTNODEID, DEVNUM, FLOWNUM, SUMSIGN) VALUES (5, 12345678, 1, -1)"));
    // The stale entry proves that the list is replaced, not extended. An unknown node, as in the
    // second call, empties it as well.
    QList<TVirtualNodeMember> members{{QStringLiteral("stale"), 1}};
    EXPECT_EQ(GetVirtualNodeNameAndNumbers(fdb, 5, members), QStringLiteral("Узел"));
    ASSERT_EQ(members.size(), 1);
    EXPECT_EQ(members[0].DevNum, QStringLiteral("12345678"));
    EXPECT_EQ(members[0].SumSign.toInt(), -1);
    EXPECT_EQ(GetVirtualNodeNameAndNumbers(fdb, 6, members), QString());
    EXPECT_TRUE(members.isEmpty());
}

TEST(DeviceHelpers, AnalysisVersionHasFourNumbers)
{
    // Just the shape is checked, four numbers with dots between them, so a new version number does
    // not break the test.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d+\\.\\d+\\.\\d+\\.\\d+$")).match(GetQuorvelAnalizVersion()).hasMatch())
        << GetQuorvelAnalizVersion().toStdString();
}

TEST(DeviceHelpers, CorrectorStatusListToMask)
{
    // Number n adds 2^(n-1): "1;3" gives 1 + 4 = 5. The values are summed, so "2;2" gives 2 + 2 =
    // 4. Blanks around a number are ignored and parts that are not numbers add nothing, which is
    // why the quoted text gives 0. Number 32 makes the mask exceed a signed 32-bit integer.
    const QList<std::pair<QString, qint64>> cases{
        {"0", 0}, {"", 0}, {"1;3", 5}, {"2;2", 4}, {"1; 32", 2147483649LL}, {"a;2", 2}, {"\"1;3\"", 0}, {" 16 ", 32768}};
    for (const auto &[text, mask] : cases)
        EXPECT_EQ(CorrectorStatusStrToInt(text), mask) << text.toStdString();
}

TEST(DeviceHelpers, Lis100ChannelLetters)
{
    // The fifth digit from the right picks the letter: 3 gives P and 1 gives V. This coding
    // differs from CalcCorrectChanNum, where P is 7.
    EXPECT_EQ(GetLis100ChannelLetterByChannelNumber(123435678), QLatin1Char('P'));
    EXPECT_EQ(GetLis100ChannelLetterByChannelNumber(123415678), QLatin1Char('V'));
    EXPECT_EQ(GetLis100ChannelLetterByChannelNumber(10000), QLatin1Char('V'));
    EXPECT_EQ(Get5thDigitFromChannelNumber(123475678), 7);
    EXPECT_THROW(GetLis100ChannelLetterByChannelNumber(123455678), DeviceHelperError);  // index 5
    EXPECT_THROW(Get5thDigitFromChannelNumber(1234), DeviceHelperError);
    // A negative number is rejected like one that is too short.
    EXPECT_THROW(Get5thDigitFromChannelNumber(-1234), DeviceHelperError);
}

TEST_F(DeviceHelpersDb, DayStartsOfADevice)
{
    exec(db(), QStringLiteral("INSERT INTO DEVICES (DEVNUM, FLOWNUM, DAYBOUND, DAYBOUNDPR) VALUES (?, 1, ?, ?)"),
         {12345678, QDateTime(QDate(1899, 12, 30), QTime(7, 0)), QDateTime(QDate(1899, 12, 30), QTime(10, 30))});
    exec(db(), QStringLiteral("INSERT INTO DEVICES (DEVNUM, FLOWNUM, DAYBOUND, DAYBOUNDPR) VALUES (?, 1, ?, NULL)"),
         {87654321, QDateTime(QDate(2021, 3, 15), QTime(7, 0))});
    // The first result comes from DAYBOUND, the second from DAYBOUNDPR.
    QTime device, program;
    GetDayStartsFromDB(fdb, 12345678, device, program);
    EXPECT_EQ(device, QTime(7, 0));
    EXPECT_EQ(program, QTime(10, 30));
    GetDayStartsFromDB(fdb, 87654321, device, program);  // a date part and Null both give zero
    EXPECT_EQ(device, QTime(0, 0));
    EXPECT_EQ(program, QTime(0, 0));
    // An unknown device gives midnight for both, a valid QTime(0, 0) and not a null QTime, so it
    // looks the same as a device whose day starts at midnight.
    GetDayStartsFromDB(fdb, 1, device, program);
    EXPECT_EQ(device, QTime(0, 0));
    EXPECT_EQ(program, QTime(0, 0));
}
