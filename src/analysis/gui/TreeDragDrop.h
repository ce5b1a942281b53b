// Moving a node of a customer tree under another node with the mouse: the tools installed on a tree widget
// refuse what may never be dropped, ask the program's own constraint, move the node and tell the program.
#pragma once

#include <QObject>
#include <QStringList>

#include <functional>

#include "common/TreeItems.h"

namespace quorvel::common::gui {
class GasTreeWidget;
}

namespace quorvel::analysis::gui {

// The program's own constraint: sets aDropBanned to forbid dropping aSourceNode onto aTargetNode.
using TDragConstraintEvent =
    std::function<void(common::TreeItem *aTargetNode, common::TreeItem *aSourceNode, bool &aDropBanned)>;
// Runs after the node was moved in the tree (aOldParent, aNewParent: none for the top level).
using TAfterDroppedNodeMovedEvent =
    std::function<void(common::TreeItem *aMovedNode, common::TreeItem *aOldParent, common::TreeItem *aNewParent)>;

// Set after the set-up and after every drop: the view returns to where it was with the moved node selected.
// The after-move event clears it for the current drop when it rebuilt the tree.
extern bool WasTreeDragDropConfirmedByUser;

class TTreeViewDragNDropTools : public QObject {
  Q_OBJECT
public:
  explicit TTreeViewDragNDropTools(common::gui::GasTreeWidget *aTree);

  common::gui::GasTreeWidget *FTreeView;
  // Texts of the protected nodes: the first node of the tree, in tree order, whose text contains one of
  // them (letter case ignored) may not be dragged, or accepts no drop.
  QStringList FNonDraggableNodes;
  QStringList FNonDropAcceptableNodes;
  TDragConstraintEvent OnDragConstraint;
  TAfterDroppedNodeMovedEvent OnAfterDroppedNodeMoved;

  // True when the drop is banned whatever the program says.
  bool FCheckCommonDragConstraint(common::TreeItem *aTarget, common::TreeItem *aSource) const;
  // Whether the selected node may be dropped onto aTarget.
  bool FTreeDragOver(common::TreeItem *aTarget) const;
  // Drops the selected node onto aTarget: moves it, tells the program, reselects. Errors of the move
  // propagate after the view was restored.
  void FTreeDragDrop(common::TreeItem *aTarget);

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  bool isProtected(const common::TreeItem *node, const QStringList &texts) const;
};

// The first node from aStartNode (or from the first node) in tree order whose text contains aText, letter
// case ignored; an empty text gives the start node (or the first node); none when nothing matches.
common::TreeItem *_FindNodeBySubstring(const common::TreeView &aNodes, const QString &aText,
                                       const common::TreeItem *aStartNode = nullptr);

// Installs the tools on the tree (they live as long as the tree widget) and returns them.
TTreeViewDragNDropTools *CustomizeTreeViewForNodesDragAndDrop(common::gui::GasTreeWidget *aTree,
                                                              const QStringList &aNonDraggable,
                                                              const QStringList &aNonDropAcceptable,
                                                              TDragConstraintEvent aDragConstraint,
                                                              TAfterDroppedNodeMovedEvent aAfterDroppedNodeMoved);

}  // namespace quorvel::analysis::gui
