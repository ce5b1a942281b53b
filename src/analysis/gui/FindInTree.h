#pragma once

// The search window of a customer tree ("Найти объект"): a copy of the tree filtered while the user types, from
// which a node is picked to be selected in the tree, or a customer to which the selected node is moved.

#include "analysis/gui/TreeNodeDialogs.h"
#include "common/GasTree.h"

#include <QDialog>
#include <QHash>
#include <QPoint>

class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;

namespace quorvel::comm {
class Clock;
}

namespace quorvel::analysis::gui {

// The window's own refill message.
inline constexpr int WM_REFILTER = 1183;

class TFindInTreeOrGridForm : public QDialog {
  Q_OBJECT
public:
  explicit TFindInTreeOrGridForm(QWidget *parent = nullptr);
  ~TFindInTreeOrGridForm() override;

  QLabel *leNodeLabel;
  QLineEdit *leNode;
  QPushButton *Button1, *btnAsterisk;
  QTreeWidget *tvSearchTree;
  QLabel *StatusBar1;
  QTableView *dbgSearchGrid;
  QTimer *ChangeTimer;

  common::GasTreeDatabase *FTargetDB = nullptr;
  // The clock of the typing pause; the real clock when unset.
  comm::Clock *clock = nullptr;

  void SetTargetTree(common::TreeView *value);
  common::TreeView *TargetTree() const { return FTargetTree; }
  // The result list (a copy of the matching nodes with their parents; the objects are the target tree's).
  const common::TreeView &ResultTree() const { return FResult; }
  // The result node chosen in the list; none without a selection.
  common::TreeItem *ChosenNode() const;
  void SelectResultNode(common::TreeItem *node);
  QString StatusText() const;
  int RefillCount() const { return m_refills; }

  void DoReFilter_Swiftly();
  void WMRefilter() { DoReFilter_Swiftly(); }

  void leNodeChange();
  void ChangeTimerTimer();
  void btnAsteriskClick();
  void tvSearchTreeDblClick();

protected:
  void showEvent(QShowEvent *event) override;
  void closeEvent(QCloseEvent *event) override;
  void keyPressEvent(QKeyEvent *event) override;
  bool eventFilter(QObject *watched, QEvent *event) override;
  void done(int result) override;

private:
  // Returns true when the key was handled (swallowed).
  bool leNodeKeyDown(int key);
  void FormActivate();
  void showStatus(int processed, int visited, qint64 startMs);
  void syncResultWidget();
  bool subordinationMode() const;

  common::TreeView *FTargetTree = nullptr;
  common::TreeView FResult;
  QString FLastFilterString;
  bool FUserBreak = false;
  QHash<QTreeWidgetItem *, common::TreeItem *> m_nodes;
  int m_refills = 0;
};

// The one window of the program, created on first use.
TFindInTreeOrGridForm &FindInTreeOrGridForm();
// The window when it was created; none before.
TFindInTreeOrGridForm *ExistingFindInTreeOrGridForm();

// Lets the user find a node of the tree and selects it. Raises without a tree.
void SelectNodeSwiftly(common::GasTreeDatabase *aDB, common::TreeView *aTargetTree);
// Lets the user choose a customer (the window placed at `mouse`) and moves aNode, with the other flow nodes of
// its device, under it in tree and database. True when every move succeeded. Raises without a tree.
bool SubordinateNodeSwiftly(common::GasTreeDatabase *aDB, common::TreeView *aTargetTree, common::TreeItem *aNode,
                            const QPoint &mouse);
// Removes the children (protocol nodes) of every device below the node, customers searched recursively.
void DeleteDeviceChildren(common::TreeItem *node);

// The search window for other programs' trees, on their database.
class TFindInTreeDialogs : public TreeNodeDialogs {
public:
  explicit TFindInTreeDialogs(common::GasTreeDatabase &db) : m_db(db) {}
  void SelectNodeSwiftly(common::GasTreeView &tree) override;
  bool SubordinateNodeSwiftly(common::GasTreeView &tree, const std::vector<common::TreeItem *> &nodes) override;
  // The virtual-device editor on the same database and tree.
  void EditVirtualDevice(common::TreeItem *parent, qint64 virtualNumber) override;

private:
  common::GasTreeDatabase &m_db;
};

}  // namespace quorvel::analysis::gui
