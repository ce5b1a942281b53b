/*
 * Writes the connection values of an options frame to the device's database row and then reads
 * that row again, so the job settings and the frame show what was stored, not what was typed. The
 * reread is a step of its own that also sets the job's gateway flag and Modbus type.
 */
#include "reader/Lis200QuickSave.h"

#include "common/FirebirdUtils.h"

namespace quorvel::reader {

int ReadBackConnectOptions(common::FirebirdDatabase &db, readout::ReadoutContext &ctx, QuickReadDeviceData &device)
{
  int rows = 0;
  try {
    rows = ReadConnectoptRow(db, device);
  } catch (const std::exception &) {
    rows = -1;
  }
  // Zero rows, several rows and a failed read (-1) all set the flag.
  ctx.bTheGatewayNotFoundInDB = rows != 1;
  if (rows >= 1)
    ctx.ModbusTip = device.TipmodbusDev;
  return rows;
}

bool FastSaveConnectOptions(common::FirebirdDatabase &db, readout::ReadoutContext &ctx, QuickReadDeviceData &device,
                            TConnectionRowsSource &frame)
{
  // Bound in the order of the placeholders in the statement, so the device number must stay last
  // for the WHERE clause.
  const QVariantList values{frame.connectionRow(1),
                            frame.connectionRow(2),
                            frame.connectionRow(3),
                            frame.ipAddress(),
                            frame.ipPort(),
                            frame.useWiFi() ? QStringLiteral("-1") : QStringLiteral("0"),
                            frame.connectionRow(4),
                            frame.connectionRow(5),
                            device.number};
  common::ExecIBQueryInTransaction(
      db,
      QStringLiteral("UPDATE Connectopt SET COMPORT = :p4,SPEED = :p5,Format = :p6,IPADRESS = :p7,IPPORT = :p8,"
                     "Busadress = :p12,Usemodem = :p13,Useaddress = :p14 WHERE Devnum = :p1"),
      values);
  const int rows = ReadBackConnectOptions(db, ctx, device);
  // Two rows pass here: settings and frame are filled, yet the result is false.
  if (rows < 1)
    return false;
  comm::TSettings &s = ctx.gre_Settings;
  s.mbo_UseWiFi = device.UseAddress.contains(QStringLiteral("Да")) && ctx.nameQS.contains(QStringLiteral("Lis200"));
  s.mst_Port = QString::number(device.PortDev);
  s.mst_IPadres = device.IPDev.trimmed();
  frame.showStored(device);
  return rows == 1;
}

}  // namespace quorvel::reader
