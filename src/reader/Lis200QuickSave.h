// Quick save of the LIS-200 page's connection settings: the device options frame's connection rows go into
// the device's Connectopt row, which is read back into the reader's connection fields.
#pragma once

#include "reader/QuickReadDevice.h"

namespace quorvel::reader {

// What the quick save reads from and shows on the option frames.
class TConnectionRowsSource {
public:
  virtual ~TConnectionRowsSource() = default;
  // Rows 1..5 of the connection list: port, speed, format, modem use, address use.
  virtual QString connectionRow(int row) const = 0;
  virtual QString ipAddress() const = 0;
  virtual int ipPort() const = 0;
  // "Использовать связь по Wi Fi".
  virtual bool useWiFi() const = 0;
  // The stored row as read back: address and port, physical interface and protocol.
  virtual void showStored(const QuickReadDeviceData &device) = 0;
};

// The read-back of a quick save: the Connectopt row of `device.number` into `device` and the job's Modbus
// type; ctx.bTheGatewayNotFoundInDB is set unless exactly one row comes back (a failing read counts as none).
// Returns the number of rows found, -1 when the read failed.
int ReadBackConnectOptions(common::FirebirdDatabase &db, readout::ReadoutContext &ctx, QuickReadDeviceData &device);

// Updates the Connectopt row of `device.number` in a transaction of its own and reads it back into
// `device` and the link settings of `ctx` (mbo_UseWiFi when USEADDRESS holds "Да" on a "Lis200" panel
// caption). ctx.bTheGatewayNotFoundInDB is set when the read-back finds not exactly one row or fails.
// Returns whether the row was stored and read back.
bool FastSaveConnectOptions(common::FirebirdDatabase &db, readout::ReadoutContext &ctx, QuickReadDeviceData &device,
                            TConnectionRowsSource &frame);

}  // namespace quorvel::reader
