// A template database copy for the reader's tree tests: customers, folders and devices by helpers, and the
// Modbus and MMS tables the device deletion clears.
#pragma once

#include <gtest/gtest.h>

#include <QDateTime>
#include <QStringList>

#include "common/FirebirdUtils.h"
#include "common/GasTreeFill.h"
#include "reader/QuorvelTree.h"
#include "support/TemplateDatabase.h"

namespace quorvel::reader::treetest {

inline const char *const kExtraDeviceTables[] = {
    "MB_DEVICES",           "MB_EK_ARCHIVE",        "MB_EK_PARAM",             "MB_EK_PARAMETRIC",
    "MMS_DEVICES",          "MMS_Q_DAILY_ARC",      "MMS_Q_ERROR_ARC",         "MMS_Q_EVENT_ARC",
    "MMS_Q_HOURS_ARC",      "MMS_Q_METROLOGY_ARC",  "MMS_Q_SYSPARAM_ARC",      "QSONIC_PARAM",
    "QSONIC_PARAMETRIC",    "QSONIC_PATHPARAM",     "MMS_FC1_DAILY_FR_ARC",    "MMS_FC1_GQ_INTERVAL",
    "MMS_FC1_INTERVAL_FR_ARC", "MMS_FC1_MONTHLY_FR_ARC", "MMS_FC1_SOFTWARE_INFO", "MMS_FC1_EVENT_ARC",
    "MMS_FC1_METROLOGY_ARC", "MMS_FC1_SYSPARAM_ARC"};

class TreeDb : public testsupport::DatabaseTest {
protected:
  void SetUp() override
  {
    DatabaseTest::SetUp();
    ASSERT_TRUE(common::OpenInterbaseDatabase(fdb, dbPath(), "SYSDBA", "masterkey"));
    for (const char *t : kExtraDeviceTables)
      if (!common::TableExists(QLatin1String(t), fdb))
        common::ExecIBQueryInTransaction(fdb, QStringLiteral("CREATE TABLE %1 (DEVNUM BIGINT)").arg(QLatin1String(t)));
    common::EnsureServiceFoldersExist(fdb);
    tree.logMemo = [this](const QString &line) { log << line; };
    tree.compare = compare;
  }
  void TearDown() override
  {
    tree.releaseObjects();
    fdb.close();
    DatabaseTest::TearDown();
  }

  int addCust(const QString &name, const QString &kind = QStringLiteral("ek"), const QVariant &parent = {})
  {
    const int n = common::GetQueryAloneFieldValue(fdb,
                                                  "INSERT INTO Cust (Name, Kind, ParentCust) VALUES (:p1, :p2, :p3) "
                                                  "RETURNING CustNum",
                                                  QVariantList{name, kind, parent}, 0)
                      .toInt();
    common::Commit_Transaction(fdb);
    return n;
  }
  void addDevice(qint64 num, int flow, const QString &type, int cust, qint64 vch = 0)
  {
    exec("INSERT INTO Devices (DevNum, FlowNum, Type, CustNum, VChNum, NChNum) VALUES (:p1, :p2, :p3, :p4, :p5, :p6)",
         {num, flow, type, cust, vch, vch});
  }
  int addVirtual(int cust, const QString &name, qint64 member)
  {
    const int v = common::GetQueryAloneFieldValue(
                      fdb, "INSERT INTO VirtualNode (CustNum, Name) VALUES (:p1, :p2) RETURNING ID",
                      QVariantList{cust, name}, 0)
                      .toInt();
    common::Commit_Transaction(fdb);
    exec("INSERT INTO VirtNodeDevs (VirtNodeID, DevNum, FlowNum, SumSign) VALUES (:p1, :p2, 1, 1)", {v, member});
    return v;
  }
  void exec(const QString &sql, const QVariantList &params = {})
  {
    common::ExecIBQueryInTransaction(fdb, sql, params.isEmpty() ? QVariant() : QVariant(params));
  }
  int count(const QString &sql, const QVariantList &params = {})
  {
    return common::GetQueryAloneFieldValue(fdb, sql, params.isEmpty() ? QVariant() : QVariant(params), 0).toInt();
  }
  common::TreeItem *byText(const QString &text) const
  {
    return common::FindNodeByCondition(tree, [&](const common::TreeItem *n) { return n->text() == text; });
  }
  // One line per node, indented by level.
  QStringList dump() const
  {
    QStringList out;
    for (common::TreeItem *n : tree.allNodes())
      out << QString(n->level() * 2, QLatin1Char(' ')) + n->text();
    return out;
  }

  // The sort order of the tree under test (the reader's own by default).
  std::function<int(const common::TreeItem *, const common::TreeItem *)> compare = QuorvelTreeCompare;
  common::FirebirdDatabase fdb;
  common::GasTreeView tree;
  QStringList log;
};

}  // namespace quorvel::reader::treetest
