/*
 * Checks that a quick save writes the option rows into the device's Connectopt record, reads them
 * back into the device data and carries the network settings into the readout context. Rows
 * supplies the input and records what the save shows afterwards.
 */
#include <gtest/gtest.h>

#include "QuickReadSupport.h"
#include "reader/Lis200QuickSave.h"

using namespace quorvel;
using namespace quorvel::reader;
using namespace quorvel::testing;

namespace {

struct Rows : TConnectionRowsSource {
  QStringList rows{"COM4", "19200", "7E1", "Нет", "Да"};
  // Rows are counted from 1; value() gives an empty string outside the list.
  QString connectionRow(int row) const override { return rows.value(row - 1); }
  // The blanks around the address must be gone in the database and in the settings.
  QString ipAddress() const override { return QStringLiteral(" 10.0.0.5 "); }
  int ipPort() const override { return 5000; }
  bool useWiFi() const override { return true; }
  void showStored(const QuickReadDeviceData &d) override { shown << d.IPDev.trimmed() + u':' + QString::number(d.PortDev); }
  QStringList shown;
};

}  // namespace

TEST(Lis200QuickSave, StoresTheRowAndReadsItBack)
{
  QuickReadDb d;
  d.customer(10, QStringLiteral("Газ"), QStringLiteral("Тверь"));
  d.device(55, QStringLiteral("EK280"), 10);
  d.connectRow(55, QStringLiteral("Lis200"));
  readout::ReadoutContext ctx;
  ctx.nameQS = QStringLiteral("Потребитель: Газ  EK280 55 Lis200");
  // Set beforehand, so that the check below proves a successful save clears it.
  ctx.bTheGatewayNotFoundInDB = true;
  QuickReadDeviceData device;
  device.number = 55;
  Rows rows;
  ASSERT_TRUE(FastSaveConnectOptions(d.db, ctx, device, rows));
  // Joined into one string for a single comparison; a NULL in any column would make the whole
  // result NULL and fail it.
  EXPECT_EQ(d.value("select trim(COMPORT) || '|' || SPEED || '|' || trim(FORMAT) || '|' || trim(IPADRESS) || '|' || "
                    "IPPORT || '|' || BUSADRESS || '|' || trim(USEMODEM) || '|' || trim(USEADDRESS) from Connectopt "
                    "where DEVNUM = 55")
                .toString(),
            QStringLiteral("COM4|19200|7E1|10.0.0.5|5000|-1|Нет|Да"));
  EXPECT_EQ(device.ComPortDev, QStringLiteral("COM4"));
  EXPECT_EQ(device.SpeedDev, 19200);
  EXPECT_EQ(device.ProtocolDev, QStringLiteral("Lis200"));
  EXPECT_TRUE(ctx.gre_Settings.mbo_UseWiFi);
  EXPECT_EQ(ctx.gre_Settings.mst_IPadres, QStringLiteral("10.0.0.5"));
  EXPECT_EQ(ctx.gre_Settings.mst_Port, QStringLiteral("5000"));
  EXPECT_FALSE(ctx.bTheGatewayNotFoundInDB);
  EXPECT_EQ(rows.shown, QStringList{QStringLiteral("10.0.0.5:5000")});

  // A device without a connection row.
  QuickReadDeviceData missing;
  missing.number = 77;
  // Device 77 has no connection row: the save fails, raises the flag again and shows nothing, so
  // shown keeps its one entry.
  EXPECT_FALSE(FastSaveConnectOptions(d.db, ctx, missing, rows));
  EXPECT_TRUE(ctx.bTheGatewayNotFoundInDB);
  EXPECT_EQ(rows.shown.size(), 1);
}
