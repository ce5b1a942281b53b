#pragma once

// Helpers on customer trees: find, copy, move and reorder nodes, keep the expanded state, locate the
// service folders.

#include "common/GasTree.h"

#include <QHash>
#include <QStringList>

#include <functional>
#include <vector>

namespace quorvel::common {

enum class TServiceNodeType { sntUnsorted, sntProcessed, sntImported };
enum class TNodeDeviceType { ndtAll, ndtCorrector, ndtAllExceptUnsorted, ndtAllExceptVirtual };

QString ServiceFolderKind(TServiceNodeType type);  // "unsorted", "processed", "imported"

using TreeItemTest = std::function<bool(const TreeItem *)>;
using TreeCopyDataProc = std::function<void(const TreeItem *source, TreeItem *newNode)>;

TreeItem *FindNodeByCondition(const TreeView &tree, const TreeItemTest &test, const TreeItem *start = nullptr);
TreeItem *FindNodeByTextAndData(const TreeView &tree, const QVariant &text, const TreeObject *data,
                                const TreeItem *start = nullptr);
TreeItem *FindNextNodeContainingText(const TreeView &tree, const QString &text, const TreeItem *start = nullptr);
// The first node whose text equals `text`, else the first whose text contains it (letter case ignored);
// none for an empty text.
TreeItem *FindNodeByTextExactFirst(const TreeView &tree, const QString &text);
bool GasFolderTypeMatches(const TreeItem *node, const QString &kind);
TreeItem *FindServiceFolderNode(const TreeView &tree, TServiceNodeType type);
bool IsInsideOfServiceFolder(const TreeItem *node);
int FindServiceFolderCustNum(GasTreeDatabase &db, TServiceNodeType type);

void Alphasort_And_MoveUnsortedFolder(TreeView &tree, TNodeDeviceType mode);
void ReorderQuorvelTreeTopLevelFolders(GasTreeDatabase *db, TreeView &tree, TNodeDeviceType mode);

void CopyTree(const TreeView &source, TreeView &destination);
void DefaultCopyDataProc(const TreeItem *source, TreeItem *newNode);
void GasNodeCopyDataProc(const TreeItem *source, TreeItem *newNode);
TreeItem *CopySubtree(const TreeItem *source, TreeView *destination, TreeItem *target,
                      const TreeCopyDataProc &copyProc = {});
using TreeCopyCache = QHash<QString, TreeItem *>;
TreeItem *CopyNodeWithoutChildren(const TreeItem *node, TreeView &destination, TreeCopyCache &cache);
bool IsNodeAncestorOf(const TreeItem *ancestor, const TreeItem *node);


void SaveExpandedNodes(QStringList *slExpanded, const TreeItem *node);
void RestoreExpandedNodes(const QStringList *slExpanded, TreeItem *node);

// Refusal of MoveNode as an error, or an empty text when the move is allowed.
QString MoveNodeRefusal(const TreeItem *node, const TreeView *destination, const TreeItem *target);
TreeItem *MoveNode(TreeItem *node, TreeView *destination, TreeItem *target);

void AddSameDeviceSiblings(std::vector<TreeItem *> &nodes, TreeItem *parent = nullptr);
void DeleteDeviceNodesChildren(TreeItem *node);

// Releases the objects of the node's subtree (the node's own object too) and removes the node.
void DeleteNodeAndObjects(TreeItem *node);

// Copies between two trees that show the same customers (all objects and chosen objects). In a namespace of
// their own: only named calls reach them, never argument-dependent look-up.
namespace treepath {

// The first node of `tree`, in tree order, with the node's text and level and a parent of the same text (or
// no parent on both sides); null when there is none.
TreeItem *FindMatchingNode(const TreeItem *node, const TreeView &tree);
// The matching node; otherwise the node's ancestors are found or created from the top down and the node is
// created under its matched parent (each created node takes text, data object and images of its source).
TreeItem *FindOrCreateNodePath(const TreeItem *node, TreeView &tree);
// Puts a full copy of the node and its subtree into `tree` under the same path of ancestors, in place of an
// earlier copy; the copies take text, images and data object (by `copyProc`). Returns the copy.
TreeItem *CopyNodeWithPath(const TreeItem *node, TreeView &tree,
                           const TreeCopyDataProc &copyProc = GasNodeCopyDataProc);

}  // namespace treepath

}  // namespace quorvel::common
