/*
 * Checks which drags between tree nodes are refused and what a completed drop does to the tree. A
 * small fixture fills a real tree widget and installs the drag tools on it with two callbacks: one
 * vetoes targets, the other writes down the moves it is told of. The tests call the drag-over and
 * drag-drop handlers directly, without mouse events, so the dragged node is whichever one is
 * selected at that moment. The last test covers the substring search over the same tree.
 */
#include <gtest/gtest.h>

#include "analysis/gui/TreeDragDrop.h"
#include "common/GasTreeHelpers.h"
#include "common/gui/GasTreeWidget.h"

using namespace quorvel;
using analysis::gui::CustomizeTreeViewForNodesDragAndDrop;
using common::TreeItem;

namespace {

struct DragTree {
  common::gui::GasTreeWidget widget;
  // Bound to the widget's own tree, so widget must stay declared above it: members are initialised
  // in declaration order.
  common::GasTreeView &tree = widget.tree();
  analysis::gui::TTreeViewDragNDropTools *tools = nullptr;
  QStringList moves;

  void build()
  {
    tree.releaseObjects();
    tree.clear();
    TreeItem *unsorted = tree.add(nullptr, "Неразобранные");
    tree.add(unsorted, "Обработанные");
    tree.add(unsorted, "Импортированные");
    TreeItem *a = tree.add(nullptr, "Альфа");
    tree.add(a, "Цех");
    tree.add(nullptr, "Бета");
  }
  DragTree()
  {
    build();
    const QStringList folders{"Неразобранные", "Импортированные", "Обработанные"};
    // The callbacks are used after this call returns, and the second one captures this, so the
    // object must stay where it was constructed. A root node has no old parent and is written with
    // a dash, as in Альфа|-|Бета.
    tools = CustomizeTreeViewForNodesDragAndDrop(
        &widget, folders, folders,
        [](TreeItem *target, TreeItem *, bool &banned) { banned = target->text() == "Бета"; },
        [this](TreeItem *moved, TreeItem *oldParent, TreeItem *newParent) {
          moves << moved->text() + "|" + (oldParent ? oldParent->text() : "-") + "|" + newParent->text();
        });
  }
  TreeItem *node(const QString &text) const
  {
    return common::FindNodeByCondition(tree, [&](const TreeItem *n) { return n->text() == text; });
  }
  bool canDrop(const QString &source, const QString &target)
  {
    // The handler receives only the target, so the source has to be selected first.
    tree.setSelected(node(source));
    return tools->FTreeDragOver(node(target));
  }
};

}  // namespace

TEST(TreeDragDrop, RefusesProtectedNodesOwnSubtreeParentAndProgramConstraint)
{
  DragTree t;
  struct Case {
    const char *source, *target;
    bool allowed;
  };
  const Case cases[] = {
      {"Обработанные", "Альфа", false},    // not draggable
      {"Цех", "Импортированные", false},   // accepts no drop
      {"Альфа", "Альфа", false},           // onto itself
      {"Альфа", "Цех", false},             // into its own subtree
      {"Цех", "Альфа", false},             // onto its parent
      {"Цех", "Бета", false},              // the program's constraint
      {"Альфа", "Неразобранные", false},
      {"Цех", "Обработанные", false},
  };
  for (const Case &c : cases)
    EXPECT_EQ(t.canDrop(c.source, c.target), c.allowed) << c.source << " -> " << c.target;
  t.tree.setSelected(t.node("Цех"));
  EXPECT_FALSE(t.tools->FTreeDragOver(nullptr));
  // The one allowed drop: Бета is banned as a target but not as a source, which shows that the
  // handler does not simply refuse everything.
  EXPECT_TRUE(t.canDrop("Бета", "Альфа"));

  // The rule holds for the nodes of a refilled tree.
  t.build();
  EXPECT_FALSE(t.canDrop("Обработанные", "Альфа"));
  EXPECT_FALSE(t.canDrop("Цех", "Импортированные"));
}

TEST(TreeDragDrop, DropMovesSubtreeTellsProgramAndReselects)
{
  DragTree t;
  t.tree.setTopItem(t.node("Альфа"));
  t.tree.setSelected(t.node("Альфа"));
  t.tools->FTreeDragDrop(t.node("Бета"));
  EXPECT_EQ(t.moves, QStringList({"Альфа|-|Бета"}));
  TreeItem *moved = t.node("Альфа");
  ASSERT_TRUE(moved);
  EXPECT_EQ(moved->parent()->text(), "Бета");
  EXPECT_EQ(moved->getFirstChild()->text(), "Цех");
  EXPECT_EQ(t.tree.selected(), moved);
  EXPECT_TRUE(analysis::gui::WasTreeDragDropConfirmedByUser);

  // A node of the same name under the target: the move is refused and the tree stays.
  t.tree.add(t.node("Бета"), "Цех2");
  TreeItem *other = t.tree.add(nullptr, "Цех2");
  t.tree.setSelected(other);
  EXPECT_THROW(t.tools->FTreeDragDrop(t.node("Бета")), std::exception);
  EXPECT_EQ(other->parent(), nullptr);
  // Still the one entry from the first drop: the refused move threw without being reported.
  EXPECT_EQ(t.moves.size(), 1);
}

TEST(TreeDragDrop, FindNodeBySubstring)
{
  DragTree t;
  // Case is ignored, so lower-case альф finds Альфа.
  EXPECT_EQ(analysis::gui::_FindNodeBySubstring(t.tree, "альф"), t.node("Альфа"));
  // An empty string matches the first node examined, which is the start node itself when one is
  // passed.
  EXPECT_EQ(analysis::gui::_FindNodeBySubstring(t.tree, ""), t.tree.getFirstNode());
  EXPECT_EQ(analysis::gui::_FindNodeBySubstring(t.tree, "", t.node("Бета")), t.node("Бета"));
  EXPECT_EQ(analysis::gui::_FindNodeBySubstring(t.tree, "Гамма"), nullptr);
}
