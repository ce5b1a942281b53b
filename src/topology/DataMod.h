// The topology data module: the memory tables whose visible fields the editable objects edit, bound to the
// module's database.
#pragma once

#include "topology/EditDbObj.h"

namespace quorvel::topology {

class TDataMod {
public:
  // The tables are defined and opened empty; their data driver is the given database (may be null).
  explicit TDataMod(common::FirebirdDatabase *database = nullptr);
  TDataMod(const TDataMod &) = delete;
  TDataMod &operator=(const TDataMod &) = delete;

  common::FirebirdDatabase *IBDatabase1 = nullptr;
  TMemTable mtDevices;       // X_Device
  TMemTable mtConnectOpt;    // ConnectOpt
  TMemTable mtModems;        // X_Modem
  TMemTable mtGroupDevices;  // X_GroupDevice
  TMemTable mtCustInfo;      // CUST
  TMemTable mtDeviceGroup;   // X_Group

  // The NAME of the current row of mtDeviceGroup; empty when it has none.
  QString CurrentDeviceGroupName() const;
};

}  // namespace quorvel::topology
