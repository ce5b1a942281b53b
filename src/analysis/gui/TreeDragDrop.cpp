/*
 * Lets the user move tree nodes by dragging them within one tree. An event filter on the tree's
 * viewport takes over the drag events and accepts a target only if the built-in rules and the
 * optional constraint callback allow it. An accepted drop is queued, and FTreeDragDrop then moves
 * the node, calls the after-move event and restores the view. The dragged node is always taken
 * from the tree's selection, not from the drag data. A global flag lets the after-move event
 * cancel the restoring of the view.
 */
#include "analysis/gui/TreeDragDrop.h"

#include <QDragMoveEvent>
#include <QDropEvent>

#include "common/GasTreeHelpers.h"
#include "common/gui/GasTreeWidget.h"

namespace quorvel::analysis::gui {

using common::TreeItem;

// Cleared by an after-move handler to skip the reselection for one drop; every finished move sets
// it back to true.
bool WasTreeDragDropConfirmedByUser = true;

// An empty text is not searched for: it yields the start node, or the first node of the tree when
// there is no start node.
TreeItem *_FindNodeBySubstring(const common::TreeView &aNodes, const QString &aText, const TreeItem *aStartNode)
{
  if (aText.isEmpty())
    return aStartNode ? const_cast<TreeItem *>(aStartNode) : aNodes.getFirstNode();
  return common::FindNextNodeContainingText(aNodes, aText, aStartNode);
}

TTreeViewDragNDropTools::TTreeViewDragNDropTools(common::gui::GasTreeWidget *aTree) : QObject(aTree), FTreeView(aTree)
{
}

// Protects just the one node that the search returns for each text, not every node whose text
// contains it.
bool TTreeViewDragNDropTools::isProtected(const TreeItem *node, const QStringList &texts) const
{
  for (const QString &t : texts)
    if (node && _FindNodeBySubstring(FTreeView->tree(), t) == node)
      return true;
  return false;
}

// Returns true when the move is forbidden. Besides missing or protected nodes, this covers
// dropping a node on itself, dropping it below itself, which would make a cycle, and dropping it
// on its present parent, which would change nothing.
bool TTreeViewDragNDropTools::FCheckCommonDragConstraint(TreeItem *aTarget, TreeItem *aSource) const
{
  return !aSource || isProtected(aSource, FNonDraggableNodes) || !aTarget ||
         isProtected(aTarget, FNonDropAcceptableNodes) || aTarget == aSource || aTarget->hasAsParent(aSource) ||
         aSource->parent() == aTarget;
}

bool TTreeViewDragNDropTools::FTreeDragOver(TreeItem *aTarget) const
{
  TreeItem *source = FTreeView->tree().selected();
  if (FCheckCommonDragConstraint(aTarget, source))
    return false;
  if (!OnDragConstraint)
    return true;
  // Starts as false, so a callback that leaves it untouched permits the drop.
  bool banned = false;
  OnDragConstraint(aTarget, source, banned);
  return !banned;
}

void TTreeViewDragNDropTools::FTreeDragDrop(TreeItem *aTarget)
{
  common::GasTreeView &tree = FTreeView->tree();
  TreeItem *source = tree.selected();
  if (!source || !aTarget)
    return;
  TreeItem *oldParent = source->parent();
  // The top node is remembered by its text because a pointer to it might not survive a rebuild of
  // the tree in the after-move event.
  const QString topText = tree.topItem() ? tree.topItem()->text() : QString();
  TreeItem *moved = nullptr;
  // The view comes back to its place with the moved node selected, unless the after-move event rebuilt the
  // tree and cleared the flag.
  auto reselect = [&] {
    if (WasTreeDragDropConfirmedByUser && moved) {
      if (TreeItem *top = common::FindNodeByTextExactFirst(tree, topText))
        tree.setTopItem(top);
      tree.setSelected(moved);
    }
    WasTreeDragDropConfirmedByUser = true;
  };
  // If MoveNode throws, moved is still null and reselect only resets the flag. If the event
  // throws, the node has already moved and is selected before the exception goes on.
  try {
    moved = common::MoveNode(source, &tree, aTarget);
    if (OnAfterDroppedNodeMoved)
      OnAfterDroppedNodeMoved(moved, oldParent, aTarget);
  } catch (...) {
    reselect();
    throw;
  }
  reselect();
}

bool TTreeViewDragNDropTools::eventFilter(QObject *watched, QEvent *event)
{
  const QEvent::Type type = event->type();
  if ((type != QEvent::DragEnter && type != QEvent::DragMove && type != QEvent::Drop) ||
      watched != FTreeView->viewport())
    return false;
  switch (type) {
  case QEvent::DragEnter:
  case QEvent::DragMove: {
    auto *e = static_cast<QDropEvent *>(event);
    const bool own = e->source() == FTreeView;
    // Entering is accepted for any drag from this tree, without looking at the target, because Qt
    // sends no move events to a widget that refused the enter event. The target is then judged on
    // each move.
    const bool accept = own && (event->type() == QEvent::DragEnter ||
                                FTreeDragOver(FTreeView->nodeOf(FTreeView->itemAt(e->position().toPoint()))));
    if (accept) {
      e->setDropAction(Qt::CopyAction);  // the widget itself removes nothing
      e->accept();
    } else {
      e->ignore();
    }
    // Returning true keeps the tree widget's own drag handling from running as well.
    return true;
  }
  case QEvent::Drop: {
    auto *e = static_cast<QDropEvent *>(event);
    TreeItem *target = FTreeView->nodeOf(FTreeView->itemAt(e->position().toPoint()));
    const bool accept = e->source() == FTreeView && FTreeDragOver(target);
    e->setDropAction(Qt::CopyAction);
    accept ? e->accept() : e->ignore();
    if (accept) {
      // Handled once the drag has ended: the after-move event may ask the user.
      QMetaObject::invokeMethod(
          this,
          [this, target] {
            // Exceptions must not escape into Qt's event loop, so they end here as a warning if
            // the tree has a prompt.
            try {
              FTreeDragDrop(target);
            } catch (const std::exception &ex) {
              if (FTreeView->tree().prompt)
                FTreeView->tree().prompt->warning(QStringLiteral("Ошибка"), QString::fromUtf8(ex.what()));
            }
          },
          Qt::QueuedConnection);
    }
    return true;
  }
  default:
    return false;
  }
}

// Sets up dragging for one tree. The returned object is a child of aTree and is deleted with it,
// so the caller must not delete it.
TTreeViewDragNDropTools *CustomizeTreeViewForNodesDragAndDrop(common::gui::GasTreeWidget *aTree,
                                                              const QStringList &aNonDraggable,
                                                              const QStringList &aNonDropAcceptable,
                                                              TDragConstraintEvent aDragConstraint,
                                                              TAfterDroppedNodeMovedEvent aAfterDroppedNodeMoved)
{
  WasTreeDragDropConfirmedByUser = true;
  auto *tools = new TTreeViewDragNDropTools(aTree);
  tools->OnDragConstraint = std::move(aDragConstraint);
  tools->OnAfterDroppedNodeMoved = std::move(aAfterDroppedNodeMoved);
  tools->FNonDraggableNodes = aNonDraggable;
  tools->FNonDropAcceptableNodes = aNonDropAcceptable;
  aTree->setDragEnabled(true);
  aTree->setAcceptDrops(true);
  aTree->viewport()->setAcceptDrops(true);
  aTree->setDragDropMode(QAbstractItemView::DragDrop);
  aTree->setDefaultDropAction(Qt::CopyAction);
  // Item views receive drag events on the viewport, so the filter is installed there and not on
  // the tree widget.
  aTree->viewport()->installEventFilter(tools);
  return tools;
}

}  // namespace quorvel::analysis::gui
