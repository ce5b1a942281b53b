/*
 * Opens the reader's databases and keeps the data and tree nodes that depend on them in order. The
 * main database is first chosen from the ini settings and then connected, with a fallback to the
 * previous one, while the ModBus and MMS databases share one quiet connect routine that reports
 * failure as false. The remaining functions correct the stored ini folder of LIS-200 devices, find
 * fields and device nodes, and delete nodes together with customers left empty.
 */
#include "reader/ReaderDatabases.h"

#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>

#include "common/ClientDataset.h"
#include "common/ConnectParams.h"
#include "common/FirebirdUtils.h"
#include "common/GasTree.h"
#include "common/QuorvelIni.h"
#include "common/TreeItems.h"

namespace quorvel::reader {

namespace {

bool connectFamily(analysis::TArchiveViewDM &dm, const QString &key)
{
  // Closed before the path is read, so a missing path or a failed open never leaves the earlier
  // database connected.
  dm.IBDatabase1.close();
  try {
    const QString path =
        common::ResolveDatabaseKey(common::Quorvel_INIRead(QStringLiteral("DatabaseConnection"), key, QString()));
    if (path.isEmpty())
      return false;
    return common::OpenQuorvelInterbaseDatabase(dm.IBDatabase1, path) && dm.IBDatabase1.connected();
  } catch (const std::exception &) {
    // The open may have thrown halfway; closing again makes false mean a closed database.
    dm.IBDatabase1.close();
    return false;
  }
}

}  // namespace

MainDatabaseChoice ChooseMainDatabase()
{
  MainDatabaseChoice choice;
  // Only the exact text "ON" selects the server; a missing entry reads as empty and gives the
  // local database without a login prompt.
  const bool server =
      common::Quorvel_INIRead(QStringLiteral("Interface"), QStringLiteral("UseServerDBAsDefault"), QString()) ==
      QLatin1String("ON");
  choice.storageType = server ? common::kStorageServerFB : common::kStorageLocalFB;
  choice.loginPrompt = server;
  choice.path = server ? common::QuorvelServerDBFileName() : common::QuorvelLocalDBFileName();
  return choice;
}

bool ExecActionConnectToModBusDatabase(TModBusDM &mbDM)
{
  return connectFamily(mbDM, QStringLiteral("ModBusDatabase"));
}

bool ExecActionConnectToMMSDatabase(TMMS_DM &mmsDM)
{
  // Must run before connectFamily, which reads the path from the ini.
  common::RepairMMSDatabasePath();
  return connectFamily(mmsDM, QStringLiteral("MMSDatabase"));
}

int RepairLis200IniDirs(common::FirebirdDatabase &db, const QString &iniDir,
                        const std::function<void(const QString &)> &log)
{
  try {
    QSqlQuery select(db.sqlDatabase());
    db.ensureTransaction();
    if (!select.exec(QStringLiteral("SELECT DEVNUM, INIDIR FROM LIS200_OPTION")))
      throw std::runtime_error(select.lastError().text().toStdString());
    // The differing rows are collected first and the query is finished before the updates start,
    // so no cursor is open on the table being changed. The count of these rows is the result, 0
    // when every folder already matches.
    QList<QVariant> devices;
    while (select.next())
      if (select.value(1).toString().trimmed() != iniDir)
        devices << select.value(0);
    select.finish();
    for (const QVariant &device : devices)
      common::ExecIBQuery(db, QStringLiteral("UPDATE LIS200_OPTION set INIDIR = :p4 WHERE DevNum = :p1"),
                          QVariantList{iniDir, device});
    common::Commit_Transaction(db);
    return int(devices.size());
  } catch (const std::exception &e) {
    // The updates share one transaction, so a failure undoes them together. An error of the
    // rollback itself is swallowed so that the first error still reaches the log and the caller
    // gets -1.
    try {
      if (db.transactionActive())
        db.rollback();
    } catch (const std::exception &) {
    }
    if (log)
      log(QStringLiteral("LIS200_OPTION.INIDIR: ") + QString::fromUtf8(e.what()));
    return -1;
  }
}

const common::TDatasetField *GetField_By_DisplayLabel(const common::ClientDataset &ds, const QString &aLabel)
{
  for (int i = 0; i < ds.FieldCount(); ++i)
    if (ds.Field(i).DisplayLabel == aLabel)
      return &ds.Field(i);
  return nullptr;
}

common::TreeItem *DeleteNodeCascadingly(common::TreeItem *aQuorvelTreeNode)
{
  if (!aQuorvelTreeNode)
    return nullptr;
  common::TreeView *tree = aQuorvelTreeNode->treeView();
  common::TreeItem *parent = aQuorvelTreeNode->parent();
  // The follower in traversal order that lies outside the deleted subtree.
  common::TreeItem *next = aQuorvelTreeNode->getNext();
  while (next && next->hasAsParent(aQuorvelTreeNode))
    next = next->getNext();
  if (common::gasTreeOf(aQuorvelTreeNode)) {
    // The customer tree owns the objects of its nodes.
    std::vector<common::TreeItem *> subtree{aQuorvelTreeNode};
    // The vector grows while it is walked: each node appends its children, until the whole subtree
    // is listed.
    for (size_t i = 0; i < subtree.size(); ++i)
      for (int c = 0; c < subtree[i]->count(); ++c)
        subtree.push_back(subtree[i]->item(c));
    for (common::TreeItem *n : subtree) {
      // Has to happen while the nodes still exist; the pointer is cleared so that deleting the
      // node finds no dangling object.
      delete n->data();
      n->setData(nullptr);
    }
  }
  tree->deleteNode(aQuorvelTreeNode);
  // A customer that lost its last device goes too, and the check repeats upwards. The follower
  // found above stays valid, because a parent without children cannot contain it.
  if (parent && !parent->hasChildren() && common::IsConsumerNode(parent))
    DeleteNodeCascadingly(parent);
  return next;
}

QString DeviceIndexOfNodeText(const QString &text)
{
  const qsizetype at = text.indexOf(QStringLiteral("№ "));
  if (at < 0)
    return QString();
  // Skips "№" and the blank, so "EK290 № 123456.2" gives "123456".
  QString rest = text.mid(at + 2);
  const qsizetype dot = rest.indexOf(QLatin1Char('.'));
  return (dot >= 0 ? rest.left(dot) : rest).trimmed();
}

common::TreeItem *FindDeviceNodeByIndex(const common::TreeView &tree, const QString &index)
{
  static const QRegularExpression number(QStringLiteral("№\\s*([0-9]+)"));
  const QString wanted = index.trimmed();
  if (wanted.isEmpty())
    return nullptr;
  for (common::TreeItem *node : tree.allNodes()) {
    if (!common::IsDeviceNode(node))
      continue;
    const QRegularExpressionMatch m = number.match(node->text());
    // The whole run of digits is compared as text: "12" does not find "№ 123", and neither does
    // "0123". Of several flows of one device the first node in tree order is returned.
    if (m.hasMatch() && m.captured(1) == wanted)
      return node;
  }
  return nullptr;
}

}  // namespace quorvel::reader

#include "common/DbConnect.h"
#include "common/DbConnectPrompt.h"
#include "common/ServerLogin.h"
#include "common/Utils.h"

namespace quorvel::reader {

QString cannotConnectClosingText()
{
  return common::cannotConnectText() + QStringLiteral(" Приложение будет закрыто.");
}

bool ExecActionConnectToDatabase(TDM &dm, const QString &aDBType, bool aLoginPrompt, common::LoginState &login,
                                 common::DbConnectPrompt &prompt, const std::function<bool()> &chooseFile,
                                 bool endOnCancelledLogin)
{
  // Remembered before the first attempt, which may change the database name, because the fallback
  // needs it.
  const QString previous = common::Quorvel_DBStorageType(dm.IBDatabase1.databaseName());
  if (aDBType == common::kStorageArbitrary && !(chooseFile && chooseFile()))
    return dm.IBDatabase1.connected();
  bool connected = false;
  try {
    connected = common::ConnectToQuorvel_DB(dm.IBDatabase1, aDBType, false, aLoginPrompt,
                                            login.CurrentEncryptedPassword, login, prompt, endOnCancelledLogin);
    // A cancelled login is not retried. Otherwise the previous storage type is tried, so a true
    // result can mean the former database and not the requested one.
    if (!connected && login.CurrentSequrityUser != common::kLoginCancelled)
      connected = common::ConnectToQuorvel_DB(dm.IBDatabase1, previous, false, aLoginPrompt,
                                              login.CurrentEncryptedPassword, login, prompt);
  } catch (const std::exception &) {
    prompt.message(common::MsgDlgType::Error, cannotConnectClosingText());
    common::KillTheProcess(common::kConnectFailureExitCode);
  }
  prompt.setBusy(false);
  return connected;
}

}  // namespace quorvel::reader
