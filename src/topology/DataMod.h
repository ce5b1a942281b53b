// The topology data module: the memory tables of the topology objects (the rows of their selects, with the
// calculated columns), the master-detail steps of servers and channels, groups and members, and the queries
// of the pick dialogs.
#pragma once

#include <functional>

#include "topology/EditDbObj.h"

namespace quorvel::topology {

class TDataMod {
public:
  // The tables are defined and opened empty; their data driver is the given database (may be null).
  explicit TDataMod(common::FirebirdDatabase *database = nullptr);
  TDataMod(const TDataMod &) = delete;
  TDataMod &operator=(const TDataMod &) = delete;

  common::FirebirdDatabase *IBDatabase1 = nullptr;
  TMemTable mtDevices;       // X_Device of the LIS-200 kinds
  TMemTable mtConnectOpt;    // ConnectOpt
  TMemTable mtModems;        // X_Modem
  TMemTable mtGroupDevices;  // X_GroupDevice of the current group
  TMemTable mtCustInfo;      // CUST
  TMemTable mtDeviceGroup;   // X_Group with the members' summary
  TMemTable mtCommServers;   // X_CommServer
  TMemTable mtServerChannels;  // X_Channel of the current server
  TMemTable mtMobileOperators; // X_MobileOperator
  TMemTable mtDevicesMMS;    // X_Device of the MMS kinds
  TMemTable mtArchiveNames;  // ARCHIVE_NAMES

  // Called after the server table moved to another row (the active list window's detail refresh).
  std::function<void()> FMasterAfterScroll;
  // Called after the group table moved (the groups window's action states).
  std::function<void()> GroupAfterScroll;

  // The NAME of the current row of mtDeviceGroup; empty when it has none.
  QString CurrentDeviceGroupName() const;

  // Reads every table from the database (the detail tables for the first master row). Throws on errors.
  void OpenAll();
  // Rereads one table; the detail tables follow their master's current row.
  void Reopen(TMemTable &table);
  // Moves a master table (mtCommServers or mtDeviceGroup) to a row and reopens its detail.
  void ScrollMaster(TMemTable &master, int row);
  // Positions a table on the row whose field has the value; false when there is none.
  static bool Locate(TMemTable &table, const QString &field, const QVariant &value);

  // The correctors of the accounting tables not yet polled; the polled devices by MMS kind (true: MMS
  // only, false: the others, Null: all). Columns DEVTYPE, DEVNUM, CUSTNAME.
  void OpenImportedDevices(common::ClientDataset &into) const;
  void OpenSelectedDevices(common::ClientDataset &into, const QVariant &aMMS) const;

private:
  void fill(TMemTable &table, const QString &sql, const QVariant &params = {});
  void summariseGroups();
};

}  // namespace quorvel::topology
