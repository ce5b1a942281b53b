/*
 * Changes the tree of customers and devices together with the database behind it. Deleting a
 * device finds its protocol, turns protocol and type into a list of tables, clears them in one
 * transaction if the caller asks for it, and only then removes the tree node. Adding and moving
 * hand the storage work to the common tree functions. Nothing is kept between calls, and database
 * errors reach the caller as exceptions, except for the optional current values.
 */
#include "reader/ReaderTreeOps.h"

#include "common/DeviceHelpers.h"
#include "common/FirebirdUtils.h"
#include "common/GasTreeFill.h"
#include "reader/ReaderState.h"

namespace quorvel::reader {

namespace gastreedb = common::gastreedb;

namespace {

// A table with device rows has to stand in one of these lists or be added by DeviceDeletionTables,
// or its rows outlive the device. It also needs a DevNum column, because the delete filters on it.
const QStringList kLis200Archives{"IntVal", "Int260", "MonValues", "DailyValues", "Audit", "SysStat", "ParamArc"};
const QStringList kModbusTables{"MB_devices", "MB_EK_ARCHIVE", "MB_EK_PARAM", "MB_EK_PARAMETRIC"};
const QStringList kQSonicTables{"MMS_devices",       "MMS_Q_DAILY_ARC",     "MMS_Q_ERROR_ARC",   "MMS_Q_EVENT_ARC",
                                "MMS_Q_HOURS_ARC",   "MMS_Q_METROLOGY_ARC", "MMS_Q_SYSPARAM_ARC", "QSONIC_PARAM",
                                "QSONIC_PARAMETRIC", "QSONIC_PATHPARAM"};
const QStringList kFC1Tables{"MMS_FC1_DAILY_FR_ARC",   "MMS_FC1_GQ_INTERVAL",   "MMS_FC1_INTERVAL_FR_ARC",
                             "MMS_FC1_MONTHLY_FR_ARC", "MMS_FC1_SOFTWARE_INFO", "MMS_FC1_EVENT_ARC",
                             "MMS_FC1_METROLOGY_ARC",  "MMS_FC1_SYSPARAM_ARC"};

// A name keeps its first position, and case is ignored, so a table named by two protocol branches
// is not cleared twice.
void appendMissing(QStringList &list, const QStringList &tables)
{
  for (const QString &t : tables)
    if (!list.contains(t, Qt::CaseInsensitive))
      list << t;
}

}  // namespace

// The protocol tests are separate ifs on a case-sensitive substring, so a text naming two
// protocols collects the tables of both. For "MMS" the DevNum list holds 25 names: ConnectOpt and
// Lis200_option, 10 QSonic, 8 FC1 and 4 Modbus tables, then Devices. An empty protocol still
// yields ConnectOpt, Lis200_option and Devices, plus z_punkt.
DeviceDeletionPlan DeviceDeletionTables(const QString &protocol, const QString &deviceType)
{
  DeviceDeletionPlan plan;
  if (protocol.contains(QLatin1String("Lis200"))) {
    plan.actualValues = true;
    appendMissing(plan.byDevNum, kLis200Archives);
    appendMissing(plan.byDevNum, kModbusTables);
  }
  appendMissing(plan.byDevNum, {"ConnectOpt", "Lis200_option"});
  plan.byKprgNum << QStringLiteral("z_punkt");
  QStringList after;
  if (protocol.contains(QLatin1String("Modbus"))) {
    if (deviceType.contains(QLatin1String("QSonic")) || deviceType.contains(QLatin1String("FC1"))) {
      appendMissing(after, kQSonicTables);
    } else {
      plan.actualValues = true;
      appendMissing(after, kLis200Archives);
    }
    appendMissing(after, kModbusTables);
  }
  if (protocol.contains(QLatin1String("MMS"))) {
    appendMissing(after, kQSonicTables);
    appendMissing(after, kFC1Tables);
    appendMissing(after, kModbusTables);
  }
  appendMissing(plan.byDevNum, after);
  // Last in the list, so the device's main row goes only after the rows that carry its number
  // elsewhere.
  plan.byDevNum << QStringLiteral("Devices");
  return plan;
}

QString DeviceProtocol(common::GasTreeDatabase &db, const common::TGasDevice &device)
{
  const QString stored =
      gastreedb::value(db, QStringLiteral("SELECT FIRST 1 PROTOCOL FROM Connectopt WHERE DevNum = :p1"), {device.DevNum})
          .toString()
          .trimmed();
  // The stored text wins over the type; after trimming, a row of blanks counts as no protocol.
  if (!stored.isEmpty())
    return stored;
  if (device.DevType.contains(QLatin1String("QSonic")) || device.DevType.contains(QLatin1String("FC1")))
    return QStringLiteral("MMS");
  if (common::IsLIS200(device.DevType))
    return QStringLiteral("Lis200");
  return {};
}

void DeleteFromTreeReadout(common::TGasDevice *device, common::GasTreeDatabase &db, bool aDoCommitAfterExec)
{
  common::TreeItem *node = device->TreeNode();
  // Looked up while the node still exists, since the search starts from it. It may be null, and
  // then no icon is refreshed.
  common::TGasConsumer *consumer = common::NearestConsumer(node);
  if (device->IsMemberOfVirtual(db))
    throw common::GasTreeError(QStringLiteral("Прибор № %1 нельзя удалить,\rпока он включен в виртуальный прибор!")
                                   .arg(device->DevNum));
  if (aDoCommitAfterExec) {
    gastreedb::Transaction t(db);
    const QVariantList number{device->DevNum};
    if (device->IsVirtual()) {
      gastreedb::exec(db, QStringLiteral("DELETE FROM VirtNodeDevs WHERE VirtNodeID = :p1"), number);
      gastreedb::exec(db, QStringLiteral("DELETE FROM VirtualNode WHERE ID = :p1"), number);
    } else {
      // Worked out before the deletes, because the protocol is read from Connectopt, a table the
      // plan itself clears.
      const DeviceDeletionPlan plan = DeviceDeletionTables(DeviceProtocol(db, *device), device->DevType);
      // The channels are read before the device rows go.
      const QString channels = common::QuorvelChannelsSQLExpressionForDevice(device->DevNum, db);
      // Without channels the expression is an empty IN list, which Firebird does not accept, so it
      // is not sent.
      if (plan.actualValues && channels != QLatin1String("ChanNum IN ()")) {
        try {
          const QVariant first = gastreedb::value(
              db, QStringLiteral("SELECT FIRST 1 ActDate FROM ActValues WHERE ") + channels);
          if (!first.isNull())
            gastreedb::exec(db, QStringLiteral("DELETE FROM ActValues WHERE ") + channels);
        } catch (const std::exception &) {
          // Current values are optional: their failure does not stop the deletion.
        }
      }
      // A table this database does not have holds none of the device's rows.
      for (const QString &table : plan.byKprgNum)
        if (gastreedb::tableExists(db, table))
          gastreedb::exec(db, QStringLiteral("DELETE FROM %1 WHERE KPRGNum = :p1").arg(table), number);
      for (const QString &table : plan.byDevNum)
        if (gastreedb::tableExists(db, table))
          gastreedb::exec(db, QStringLiteral("DELETE FROM %1 WHERE DevNum = :p1").arg(table), number);
    }
    t.commit();
  }
  common::DeleteNodeAndObjects(node);  // releases the device object
  if (consumer)
    common::SetGasNodeImageIndex(consumer);
}

void AddConsumerToTreeAndDBReadout(common::TGasConsumer *aConsumer, common::GasTreeDatabase &db,
                                   const std::function<void()> &refresh)
{
  common::InsertConsumerIntoDB(aConsumer, db);
  // Inside an open transaction the commit is left to its owner.
  if (!gastreedb::Transaction::isOpen(db))
    common::Commit_Transaction(db);
  if (refresh)
    refresh();
}

bool SubordinateDeviceToConsumer(common::GasTreeDatabase &db, common::GasTreeView &aTreeView,
                                 common::TGasDevice *aGasDevice, common::TGasConsumer *aNewParentConsumer)
{
  if (!aGasDevice)
    return false;
  return common::SubordinateNodeToConsumer(db, aTreeView, aGasDevice, aNewParentConsumer);
}

QString SelectedDeviceTypeForReports(const ReaderState &state)
{
  return state.TypeDevice == QLatin1String("Virtual") ? QStringLiteral("virtual") : state.TypeDevice;
}

}  // namespace quorvel::reader
