// The reader's own operations on the tree of customers and devices: deleting a device from every table of
// its protocol, adding a customer, subordinating a device to a customer.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>

#include "common/GasTree.h"

namespace quorvel::reader {

struct ReaderState;

// The tables holding a device's rows, by the device's protocol ("Lis200", "Modbus", "MMS") and type.
struct DeviceDeletionPlan {
  bool actualValues = false;  // ActValues of the device's channels (only when their first row has a date)
  QStringList byDevNum;       // cleared WHERE DevNum = the number
  QStringList byKprgNum;      // cleared WHERE KPRGNum = the number
};
DeviceDeletionPlan DeviceDeletionTables(const QString &protocol, const QString &deviceType);

// The protocol of a device: its Connectopt row's, else "MMS" for QSonic and FC1 and "Lis200" for the
// LIS-200 types; empty when nothing tells.
QString DeviceProtocol(common::GasTreeDatabase &db, const common::TGasDevice &device);

// Deletes the device: with aDoCommitAfterExec its rows (all in one transaction, chosen by its own protocol
// and type; a virtual device its member list), then its node and object; the nearest customer's icon is
// refreshed. A member of a virtual device is refused before anything changes. A failing statement rolls
// the rows back and leaves the node; the error propagates.
void DeleteFromTreeReadout(common::TGasDevice *device, common::GasTreeDatabase &db, bool aDoCommitAfterExec);

// Stores a new customer (its number from the database) and rebuilds the device list by `refresh`.
void AddConsumerToTreeAndDBReadout(common::TGasConsumer *aConsumer, common::GasTreeDatabase &db,
                                   const std::function<void()> &refresh);

// Moves the device (an EK290 with its other flow) under the customer in tree and database. False without a
// device; refusals and failures raise (the latter as "SubordinateNodeToConsumer() error: " + the reason).
bool SubordinateDeviceToConsumer(common::GasTreeDatabase &db, common::GasTreeView &aTreeView,
                                 common::TGasDevice *aGasDevice, common::TGasConsumer *aNewParentConsumer);

// The current device type for the report frames ("Virtual" as "virtual").
QString SelectedDeviceTypeForReports(const ReaderState &state);

}  // namespace quorvel::reader
