/*
 * Runs protocol switches of a device against a real Firebird database and then reads the tables
 * back. Each test starts from two devices on Lis200, calls SetNewProtocol with the caption,
 * number, type and current protocol, and checks both the returned caption and the stored rows. The
 * steps within a test build on each other: rows left by one switch decide what the next one does.
 */
#include <gtest/gtest.h>

#include "common/DeviceHelpers.h"
#include "common/FirebirdUtils.h"
#include "reader/ProtocolSwitch.h"
#include "support/TemplateDatabase.h"

using namespace quorvel;
using namespace quorvel::reader;

namespace {

class ProtocolSwitchTest : public testsupport::FirebirdDatabaseTest {
protected:
  void SetUp() override
  {
    testsupport::FirebirdDatabaseTest::SetUp();
    // The channel numbers 1 to 4 are plain markers: a later NULL shows that they were cleared, a
    // calculated number that they were rebuilt, and an unchanged 1 that nothing was written.
    for (auto [num, type] : {std::pair{12345678LL, "EK290"}, std::pair{22345678LL, "QSonic"}}) {
      common::ExecIBQueryInTransaction(
          fb, "insert into Devices (DEVNUM, FLOWNUM, TYPE, PCHNUM, VCHNUM, TCHNUM, NCHNUM) "
              "values (:p1, 1, :p2, 1, 2, 3, 4)",
          QVariantList{num, type});
      common::ExecIBQueryInTransaction(fb, "insert into Connectopt (DEVNUM, PROTOCOL) values (:p1, 'Lis200')",
                                       QVariantList{num});
    }
  }
  QVariant value(const QString &sql, qint64 num)
  {
    return common::GetQueryAloneFieldValue(fb, sql, QVariantList{num}, QVariant());
  }
};

}  // namespace

// A corrector to Modbus and back; the caption's protocol word follows; the named protocol changes nothing.
TEST_F(ProtocolSwitchTest, CorrectorToModbusAndBack)
{
  const qint64 n = 12345678;
  const QString caption = " Газпром  EK290 № 12345678 Lis200";
  EXPECT_FALSE(SetNewProtocol(fb, "Lis200", caption, caption, n, "EK290", "Lis200").switched);

  // This first switch finds no MB_Devices row for the corrector, so it adds one with FLOWNUM 1 and
  // clears the channel numbers.
  auto r = SetNewProtocol(fb, "Modbus", caption, caption, n, "EK290", "Lis200");
  EXPECT_TRUE(r.switched);
  EXPECT_EQ(r.caption, " Газпром  EK290 № 12345678 Modbus");
  EXPECT_EQ(value("select trim(PROTOCOL) from Connectopt where DEVNUM = :p1", n).toString(), "Modbus");
  EXPECT_EQ(value("select TIPMODBUS from Connectopt where DEVNUM = :p1", n).toInt(), 1);
  EXPECT_EQ(value("select BUSADRESS from Connectopt where DEVNUM = :p1", n).toInt(), 1);
  EXPECT_EQ(value("select FLOWNUM from MB_Devices where DEVNUM = :p1", n).toInt(), 1);
  EXPECT_TRUE(value("select PCHNUM from Devices where DEVNUM = :p1", n).isNull());

  // The caption returned by the first switch goes back in, so the round trip must restore the
  // starting text exactly. The channel numbers are now derived from the device number and no
  // longer the 1 to 4 of the set-up.
  r = SetNewProtocol(fb, "Lis200", r.caption, r.caption, n, "EK290", "Modbus");
  EXPECT_EQ(r.caption, caption);
  EXPECT_EQ(r.protocolDev, "Lis200");
  EXPECT_EQ(value("select PCHNUM from Devices where DEVNUM = :p1", n).toLongLong(), common::CalcCorrectChanNum(n, 'P'));
  EXPECT_EQ(value("select NCHNUM from Devices where DEVNUM = :p1", n).toLongLong(), common::CalcCorrectChanNum(n, 'N'));

  // With its Modbus row present the corrector keeps its channel numbers.
  SetNewProtocol(fb, "Modbus", caption, caption, n, "EK290", "Lis200");
  EXPECT_EQ(value("select PCHNUM from Devices where DEVNUM = :p1", n).toLongLong(), common::CalcCorrectChanNum(n, 'P'));
  // The row added by the first switch outlived the return to Lis200; a count of 1 shows that the
  // second switch did not add another.
  EXPECT_EQ(value("select count(*) from MB_Devices where DEVNUM = :p1", n).toInt(), 1);
}

// A QSonic: to MMS adds one MMS row only; to Modbus always clears the channel numbers.
TEST_F(ProtocolSwitchTest, QSonicToMmsAndModbus)
{
  const qint64 n = 22345678;
  const QString caption = " Газпром  QSonic № 22345678 Lis200";
  SetNewProtocol(fb, "MMS", caption, caption, n, "QSonic", "Lis200");
  // Lis200 is named as the current protocol again, so the switch to MMS runs in full a second time
  // over an existing row.
  SetNewProtocol(fb, "MMS", "x", "x", n, "QSonic", "Lis200");
  EXPECT_EQ(value("select count(*) from MMS_Devices where DEVNUM = :p1 and PATHNUM = 1", n).toInt(), 1);
  // A Modbus row put in beforehand would let a corrector keep its channel numbers; the QSonic must
  // lose them even so, and gain no second row.
  common::ExecIBQueryInTransaction(fb, "insert into MB_Devices (DEVNUM, FLOWNUM, TYPE) values (:p1, 1, 'QSonic')",
                                   QVariantList{n});
  const QString mms = " Газпром  QSonic № 22345678 MMS";
  const auto r = SetNewProtocol(fb, "Modbus", mms, mms, n, "QSonic", "MMS");
  EXPECT_EQ(r.caption, " Газпром  QSonic № 22345678 Modbus");
  EXPECT_TRUE(value("select VCHNUM from Devices where DEVNUM = :p1", n).isNull());
  EXPECT_EQ(value("select count(*) from MB_Devices where DEVNUM = :p1", n).toInt(), 1);
}

// A failing statement leaves the device as it was.
TEST_F(ProtocolSwitchTest, FailureRollsBack)
{
  const qint64 n = 12345678;
  // The new column is NOT NULL and has no default, so an insert into MB_Devices that does not name
  // it fails. That breaks the switch partway through its work on the database.
  common::ExecIBQueryInTransaction(fb, "alter table MB_Devices add CHECK_FAIL integer not null", QVariantList{});
  const QString caption = "EK290 № 12345678 Lis200";
  EXPECT_ANY_THROW(SetNewProtocol(fb, "Modbus", caption, caption, n, "EK290", "Lis200"));
  EXPECT_EQ(value("select trim(PROTOCOL) from Connectopt where DEVNUM = :p1", n).toString(), "Lis200");
  // PCHNUM still holds the 1 from the set-up, so the clearing of the channel numbers is undone
  // along with the rest.
  EXPECT_EQ(value("select PCHNUM from Devices where DEVNUM = :p1", n).toInt(), 1);
}
