// The rows that make a new device readable (customer and operator, Devices per flow, Connectopt, the MMS or
// Modbus device list, the read-out options row), written by the wizard's save and by the device search of
// the connect-with-device dialog, all or nothing.
#pragma once

#include <QString>
#include <QVariant>

#include <optional>

#include "readout/ReadoutTypes.h"

namespace quorvel::common {
class FirebirdDatabase;
}

namespace quorvel::reader {

enum class TNewCustomer { None, New, Stored };

struct TNewDeviceRows {
  qint64 number = 0;
  QString type;
  QString family = QStringLiteral("Lis200");  // "Lis200", "Modbus" or "MMS"
  // The customer: none (number 1, the unsorted folder), a new one (Cust and USEROPTION rows, its number from
  // the generator) or a stored one (its operator row updated or added).
  TNewCustomer customer = TNewCustomer::None;
  int custNum = 1;  // the stored customer's number
  QString custName, custAddress;
  QString operatorName, levelAccess, accessRights, password;  // USEROPTION
  QString organisation, contact;                             // Devices.ADRES, CONTACT
  // Connectopt
  QString comPort, speed, format, ipAddress, protocol;
  QVariant ipPort, busAddress;
  int tipModbus = 1;
  bool wifi = false;
  // Lis200_option (none: the row is not written)
  std::optional<readout::TLis200_Option> options;
};

// Flow number of a new device: 8 for "QsonicMax", 6 for "QsonicPlus", else 1.
int NewDeviceFlowNum(const QString &type);
// Any Devices row with the number (an empty TYPE included) counts as a stored device.
bool DeviceNumberStored(common::FirebirdDatabase &db, qint64 number);
// Writes every row in one transaction and returns the customer number used. A database error rolls
// everything back and propagates.
int StoreNewDevice(common::FirebirdDatabase &db, const TNewDeviceRows &rows);

}  // namespace quorvel::reader
