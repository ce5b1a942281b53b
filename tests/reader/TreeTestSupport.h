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

// Inline, so the sources that include this header share one array. The names are in upper case,
// the way Firebird stores unquoted identifiers.
inline const char *const kExtraDeviceTables[] = {
    "MB_DEVICES",           "MB_EK_ARCHIVE",        "MB_EK_PARAM",             "MB_EK_PARAMETRIC",
    "MMS_DEVICES",          "MMS_Q_DAILY_ARC",      "MMS_Q_ERROR_ARC",         "MMS_Q_EVENT_ARC",
    "MMS_Q_HOURS_ARC",      "MMS_Q_METROLOGY_ARC",  "MMS_Q_SYSPARAM_ARC",      "QSONIC_PARAM",
    "QSONIC_PARAMETRIC",    "QSONIC_PATHPARAM",     "MMS_FC1_DAILY_FR_ARC",    "MMS_FC1_GQ_INTERVAL",
    "MMS_FC1_INTERVAL_FR_ARC", "MMS_FC1_MONTHLY_FR_ARC", "MMS_FC1_SOFTWARE_INFO", "MMS_FC1_EVENT_ARC",
    "MMS_FC1_METROLOGY_ARC", "MMS_FC1_SYSPARAM_ARC"};

// Fixture with one connection, fdb, that the tree and the test's own queries share. SetUp hands
// compare to the tree once, so a fixture that wants another order has to assign it before calling
// TreeDb::SetUp.
class TreeDb : public testsupport::DatabaseTest {
protected:
  void SetUp() override
  {
    DatabaseTest::SetUp();
    // When this fails, SetUp returns here and gtest skips the test body but still runs TearDown.
    ASSERT_TRUE(common::OpenInterbaseDatabase(fdb, dbPath(), "SYSDBA", "masterkey"));
    common::EnsureServiceFoldersExist(fdb);
    tree.logMemo = [this](const QString &line) { log << line; };
    tree.compare = compare;
  }
  void TearDown() override
  {
    // The reverse of SetUp: the tree lets its objects go while the connection is still open, and
    // the connection closes before the base class cleans up.
    tree.releaseObjects();
    fdb.close();
    DatabaseTest::TearDown();
  }

  // RETURNING yields the new CustNum in the same statement. An omitted parent is an invalid
  // QVariant, which Qt binds as NULL, so the customer stands at the top level.
  int addCust(const QString &name, const QString &kind = QStringLiteral("ek"), const QVariant &parent = {})
  {
    const int n = common::GetQueryAloneFieldValue(fdb,
                                                  "INSERT INTO Cust (Name, Kind, ParentCust) VALUES (:p1, :p2, :p3) "
                                                  "RETURNING CustNum",
                                                  QVariantList{name, kind, parent}, 0)
                      .toInt();
    // Without the commit another connection, such as the window's, would not see the row.
    common::Commit_Transaction(fdb);
    return n;
  }
  // The one vch value goes into both VChNum and NChNum: flow 2 with vch 12 stores 12 twice.
  void addDevice(qint64 num, int flow, const QString &type, int cust, qint64 vch = 0)
  {
    exec("INSERT INTO Devices (DevNum, FlowNum, Type, CustNum, VChNum, NChNum) VALUES (:p1, :p2, :p3, :p4, :p5, :p6)",
         {num, flow, type, cust, vch, vch});
  }
  // A row of the device in the table, its other required columns filled with plain values.
  void addDeviceRow(const QString &table, qint64 num)
  {
    // DEVNUM takes :p1 here, which is why the query below leaves that column out.
    QStringList columns{QStringLiteral("DEVNUM")}, marks{QStringLiteral(":p1")};
    QVariantList values{num};
    // The system tables name the NOT NULL columns with their type codes. The names there are
    // blank-padded and in upper case, hence TRIM and toUpper.
    const auto q = common::OpenIBQuery(
        &fdb,
        "SELECT TRIM(rf.RDB$FIELD_NAME), f.RDB$FIELD_TYPE FROM RDB$RELATION_FIELDS rf "
        "JOIN RDB$FIELDS f ON f.RDB$FIELD_NAME = rf.RDB$FIELD_SOURCE "
        "WHERE rf.RDB$RELATION_NAME = :p1 AND rf.RDB$NULL_FLAG = 1 AND rf.RDB$FIELD_NAME <> 'DEVNUM'",
        QVariantList{table.toUpper()});
    for (; q && !q->eof(); q->next()) {
      columns << q->value(0).toString();
      // The number is taken before the mark is appended: with only :p1 in the list the first extra
      // column becomes :p2, in step with values.
      marks << QStringLiteral(":p%1").arg(marks.size() + 1);
      const int type = q->value(1).toInt();
      // Firebird's type codes: 35 is TIMESTAMP, 12 DATE, 14 CHAR and 37 VARCHAR. Other types get
      // the next rowSeq, so numeric key columns differ from row to row while dates and texts
      // repeat.
      values << (type == 35 ? QVariant(QDateTime(QDate(2024, 1, 1), QTime(10, 0)))
                 : type == 12 ? QVariant(QDate(2024, 1, 1))
                 : (type == 14 || type == 37) ? QVariant(QStringLiteral("1"))
                                              : QVariant(++rowSeq));
    }
    // Table and column names cannot be bound as parameters, so they go into the text; the values
    // are bound.
    exec(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)").arg(table, columns.join(", "), marks.join(", ")), values);
  }
  // Makes a virtual node with a single member, flow 1 of the given device. The node is committed
  // before exec adds the link row that carries its ID.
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
  // Reads what other connections committed: the default transaction starts afresh.
  int count(const QString &sql, const QVariantList &params = {})
  {
    common::Commit_Transaction(fdb);
    return common::GetQueryAloneFieldValue(fdb, sql, params.isEmpty() ? QVariant() : QVariant(params), 0).toInt();
  }
  // Compares the whole text, so a flow suffix such as ".1" has to be given too.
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
  int rowSeq = 0;  // distinct key values of the rows added
};

}  // namespace quorvel::reader::treetest
