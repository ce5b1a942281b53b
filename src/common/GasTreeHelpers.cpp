/*
 * Finds, sorts, copies, moves and deletes nodes of the customer tree. Nodes carry raw pointers to
 * data objects, and every copy routine passes on the pointer rather than cloning the object, so
 * after a copy two nodes can refer to one object. A move therefore copies the subtree, rebinds the
 * objects to the new nodes and then removes the old nodes alone, whereas DeleteNodeAndObjects
 * frees the objects too. Service folders are recognised by the Kind of their consumer, both in the
 * tree and in the Cust table, and not by the node text.
 */
#include "common/GasTreeHelpers.h"

#include <climits>

namespace quorvel::common {

namespace {

// Only a display text: lookups go by Kind, so the folder is still found while its text is
// temporarily different.
const QString kUnsortedName = QStringLiteral("Неразобранные");

TreeItem *firstFrom(const TreeView &tree, const TreeItem *start)
{
    return start ? const_cast<TreeItem *>(start) : tree.getFirstNode();
}

}  // namespace

// These strings must equal the stored Kind values, because both the tree search and the Cust query
// compare against them.
QString ServiceFolderKind(TServiceNodeType type)
{
    switch (type) {
    case TServiceNodeType::sntUnsorted: return QStringLiteral("unsorted");
    case TServiceNodeType::sntProcessed: return QStringLiteral("processed");
    case TServiceNodeType::sntImported: return QStringLiteral("imported");
    }
    return {};
}

// The start node is tested too, and the search does not wrap round. To continue after a hit, pass
// its getNext(), but check that for null first: a null start means the first node of the tree, so
// the search would begin again.
TreeItem *FindNodeByCondition(const TreeView &tree, const TreeItemTest &test, const TreeItem *start)
{
    for (TreeItem *n = firstFrom(tree, start); n; n = n->getNext())
        if (test(n))
            return n;
    return nullptr;
}

// An empty text matches any node text, leaving the data pointer as the only test. Data is compared
// by identity, so a null pointer finds nodes without an object.
TreeItem *FindNodeByTextAndData(const TreeView &tree, const QVariant &text, const TreeObject *data,
                                const TreeItem *start)
{
    const QString t = text.toString();
    return FindNodeByCondition(
        tree, [&](const TreeItem *n) { return n->data() == data && (t.isEmpty() || n->text() == t); }, start);
}

TreeItem *FindNextNodeContainingText(const TreeView &tree, const QString &text, const TreeItem *start)
{
    if (text.isEmpty())
        return nullptr;
    return FindNodeByCondition(
        tree, [&](const TreeItem *n) { return n->text().contains(text, Qt::CaseInsensitive); }, start);
}

// Two full passes, both ignoring case. With "Node 10" standing before "Node 1", a search for "Node
// 1" returns the second node; a single substring pass would stop at "Node 10".
TreeItem *FindNodeByTextExactFirst(const TreeView &tree, const QString &text)
{
    if (text.isEmpty())
        return nullptr;
    if (TreeItem *exact = FindNodeByCondition(
            tree, [&](const TreeItem *n) { return n->text().compare(text, Qt::CaseInsensitive) == 0; }))
        return exact;
    return FindNextNodeContainingText(tree, text);
}

bool GasFolderTypeMatches(const TreeItem *node, const QString &kind)
{
    const TGasConsumer *c = IsConsumerNode(node) ? GasConsumer(node) : nullptr;
    return c && c->Kind == kind;
}

TreeItem *FindServiceFolderNode(const TreeView &tree, TServiceNodeType type)
{
    const QString kind = ServiceFolderKind(type);
    return FindNodeByCondition(tree, [&](const TreeItem *n) { return GasFolderTypeMatches(n, kind); });
}

// Only the "unsorted" kind counts; nodes under the processed or imported folder give false.
bool IsInsideOfServiceFolder(const TreeItem *node)
{
    const TGasConsumer *top = HighestConsumer(node);
    return top && top->Kind == QLatin1String("unsorted");
}

// Returns -1 both as the query's fallback value and after an exception, so a caller cannot tell an
// absent folder from a failed query.
int FindServiceFolderCustNum(GasTreeDatabase &db, TServiceNodeType type)
{
    try {
        return gastreedb::value(db, QStringLiteral("SELECT CustNum FROM Cust WHERE Kind = :pKind"),
                                {ServiceFolderKind(type)}, -1)
            .toInt();
    } catch (const std::exception &) {
        return -1;
    }
}

// In ndtAllExceptUnsorted mode the folder is deleted from the tree together with its objects, so
// pointers to anything below it are invalid afterwards. In other modes it stays and is sorted to
// the end.
void Alphasort_And_MoveUnsortedFolder(TreeView &tree, TNodeDeviceType mode)
{
    TreeItem *unsorted = FindServiceFolderNode(tree, TServiceNodeType::sntUnsorted);
    if (mode == TNodeDeviceType::ndtAllExceptUnsorted) {
        if (unsorted)
            DeleteNodeAndObjects(unsorted);
        tree.alphaSort(true);
        return;
    }
    if (!unsorted) {
        tree.alphaSort(true);
        return;
    }
    // "я" is the last letter of the Russian alphabet, so this temporary text sorts behind ordinary
    // names. Under its real name the folder would land among the customers starting with "Н". The
    // real text must return only after the sort.
    unsorted->setText(QStringLiteral("яяяяя"));
    tree.alphaSort(true);
    unsorted->setText(kUnsortedName);
    unsorted->setBold(true);
}

// The database argument is ignored, so the order depends on the tree and the mode alone.
void ReorderQuorvelTreeTopLevelFolders(GasTreeDatabase *, TreeView &tree, TNodeDeviceType mode)
{
    Alphasort_And_MoveUnsortedFolder(tree, mode);
}

void DefaultCopyDataProc(const TreeItem *source, TreeItem *newNode)
{
    newNode->setText(source->text());
    newNode->setData(source->data());
    newNode->setImageIndex(source->imageIndex());
    newNode->setSelectedIndex(source->selectedIndex());
    newNode->setBold(source->bold());
    newNode->setExpanded(source->expanded());
}

// Besides sharing the pointer, this makes the object refer to the new node. It suits moves, where
// the source node disappears; after a plain copy the object would no longer know its original
// node.
void GasNodeCopyDataProc(const TreeItem *source, TreeItem *newNode)
{
    DefaultCopyDataProc(source, newNode);
    if (auto *g = dynamic_cast<TGasNode *>(source->data()))
        g->SetTreeNode(newNode);
    else if (auto *p = dynamic_cast<TGasProtocol *>(source->data()))
        p->SetTreeNode(newNode);
}

namespace {

TreeItem *copySubtreeUnchecked(const TreeItem *source, TreeView &dst, TreeItem *target,
                               const TreeCopyDataProc &proc)
{
    TreeItem *n = dst.add(target, source->text());
    proc(source, n);
    for (int i = 0; i < source->count(); ++i)
        copySubtreeUnchecked(source->item(i), dst, n, proc);
    return n;
}

}  // namespace

TreeItem *CopySubtree(const TreeItem *source, TreeView *destination, TreeItem *target,
                      const TreeCopyDataProc &copyProc)
{
    if (!source)
        throw GasTreeError(QStringLiteral("CopySubtree:sourcenode cannot be nil"));
    if (!destination)
        throw GasTreeError(QStringLiteral("CopySubtree: target treeview cannot be nil"));
    if (target && target->treeView() != destination)
        throw GasTreeError(QStringLiteral("CopySubtree: targetnode has to be a node in the target treeview."));
    // Without this check the recursion would reach the nodes it has just added below the source
    // and would not end.
    if (target && target->hasAsParent(source))
        throw GasTreeError(QStringLiteral("CopySubtree cannot copy a subtree to one of the subtrees nodes."));
    return copySubtreeUnchecked(source, *destination, target, copyProc ? copyProc : DefaultCopyDataProc);
}

// The two trees must be different, since the destination is cleared before the source is read.
// Afterwards both share the same data objects, which still refer to their former nodes.
void CopyTree(const TreeView &source, TreeView &destination)
{
    const int delay = destination.changeDelay();
    destination.setChangeDelay(INT_MAX);
    destination.clear();
    for (int i = 0; i < source.topCount(); ++i)
        copySubtreeUnchecked(source.topNode(i), destination, nullptr, DefaultCopyDataProc);
    destination.setChangeDelay(delay);
}

// Copies the node and its chain of parents, parents first. The cache is keyed by text alone:
// copying A/B and then A/C creates A once, and equal texts at different places share one copy. Use
// one cache per destination, and drop it once nodes there are deleted.
TreeItem *CopyNodeWithoutChildren(const TreeItem *node, TreeView &destination, TreeCopyCache &cache)
{
    const auto it = cache.constFind(node->text());
    if (it != cache.constEnd()) {
        if (!it.value())
            throw GasTreeError(QStringLiteral("aNodeCopyCache.Objects[iCopyCacheIndex] = nil"));
        return it.value();
    }
    TreeItem *parentCopy = node->parent() ? CopyNodeWithoutChildren(node->parent(), destination, cache) : nullptr;
    TreeItem *n = destination.add(parentCopy, node->text(), node->data());
    n->setImageIndex(node->imageIndex());
    n->setSelectedIndex(node->selectedIndex());
    cache.insert(node->text(), n);
    return n;
}

bool IsNodeAncestorOf(const TreeItem *ancestor, const TreeItem *node)
{
    return ancestor && node && node != ancestor && node->hasAsParent(ancestor);
}

// Stores texts in preorder, so the node's own text, if it was expanded, comes first.
// RestoreExpandedNodes relies on that position.
void SaveExpandedNodes(QStringList *slExpanded, const TreeItem *node)
{
    if (!slExpanded)
        throw GasTreeError(QStringLiteral("slExpanded = nil"));
    slExpanded->clear();
    if (!node)
        return;
    if (node->expanded())
        slExpanded->append(node->text());
    std::function<void(const TreeItem *)> walk = [&](const TreeItem *n) {
        for (int i = 0; i < n->count(); ++i) {
            const TreeItem *c = n->item(i);
            if (c->expanded())
                slExpanded->append(c->text());
            walk(c);
        }
    };
    walk(node);
}

void RestoreExpandedNodes(const QStringList *slExpanded, TreeItem *node)
{
    if (!slExpanded)
        throw GasTreeError(QStringLiteral("slExpanded = nil"));
    if (!node)
        return;
    // The top node is only ever expanded here; if the first entry differs, its state is left
    // alone. Nodes below it are set either way, and those with equal texts get the same state.
    if (!slExpanded->isEmpty() && slExpanded->first() == node->text())
        node->expand(false);
    std::function<void(TreeItem *)> walk = [&](TreeItem *n) {
        for (int i = 0; i < n->count(); ++i) {
            TreeItem *c = n->item(i);
            if (slExpanded->contains(c->text()))
                c->expand(false);
            else
                c->collapse(false);
            walk(c);
        }
    };
    walk(node);
}

// Returns an empty string if the move is allowed. The name check is case-sensitive and also covers
// the node itself, so moving it to the parent it already has is refused.
QString MoveNodeRefusal(const TreeItem *node, const TreeView *destination, const TreeItem *target)
{
    if (!destination)
        return QStringLiteral("DstTreeNodes = nil!");
    if (target) {
        if (IsNodeAncestorOf(node, target))
            return QStringLiteral("Нельзя переместить узел под дочерний!");
        if (target == node)
            return QStringLiteral("Нельзя переместить узел под себя!");
    }
    const int n = target ? target->count() : destination->topCount();
    for (int i = 0; i < n; ++i) {
        const TreeItem *c = target ? target->item(i) : destination->topNode(i);
        if (c->text() == node->text())
            return QStringLiteral("MoveNode error: узел с таким названием здесь уже есть!");
    }
    return {};
}

TreeItem *MoveNode(TreeItem *node, TreeView *destination, TreeItem *target)
{
    const QString refusal = MoveNodeRefusal(node, destination, target);
    if (!refusal.isEmpty())
        throw GasTreeError(refusal);
    QStringList expanded;
    SaveExpandedNodes(&expanded, node);
    // Must be read before the old node is deleted below.
    const bool wasSelected = node->treeView()->selected() == node;
    TreeItem *moved = CopySubtree(node, destination, target, GasNodeCopyDataProc);
    // Removes the nodes only: their objects now belong to the copy, and DeleteNodeAndObjects would
    // free them under it.
    node->treeView()->deleteNode(node);
    if (moved->parent())
        moved->parent()->expand(false);
    RestoreExpandedNodes(&expanded, moved);
    if (wasSelected)
        destination->setSelected(moved);
    return moved;
}

// The front entry is the reference device and the matches are appended behind it. DevNum alone is
// not enough: a real and a virtual device with the same number are kept apart. Without a parent
// argument the device's own parent is used, or the top level if it has none.
void AddSameDeviceSiblings(std::vector<TreeItem *> &nodes, TreeItem *parent)
{
    if (nodes.empty() || !IsDeviceNode(nodes.front()))
        return;
    TreeItem *own = nodes.front();
    const qint64 devNum = GasDevice(own)->DevNum;
    const bool real = GasDevice(own)->IsReal();
    if (!parent)
        parent = own->parent();
    const int n = parent ? parent->count() : own->treeView()->topCount();
    for (int i = 0; i < n; ++i) {
        TreeItem *c = parent ? parent->item(i) : own->treeView()->topNode(i);
        if (c != own && IsDeviceNode(c) && GasDevice(c)->DevNum == devNum && GasDevice(c)->IsReal() == real)
            nodes.push_back(c);
    }
}

// Device nodes themselves stay and lose everything below them. The descent passes only through
// consumer and device children, so other branches are untouched.
void DeleteDeviceNodesChildren(TreeItem *node)
{
    if (!node)
        return;
    if (IsDeviceNode(node)) {
        while (node->hasChildren())
            DeleteNodeAndObjects(node->getFirstChild());
        return;
    }
    for (int i = 0; i < node->count(); ++i)
        if (IsDeviceNode(node->item(i)) || IsConsumerNode(node->item(i)))
            DeleteDeviceNodesChildren(node->item(i));
}

// Objects are gathered and detached first, then the nodes go, and the objects last, so no node
// points at a freed object. Each object may hang on only one node of the subtree, or it would be
// deleted twice.
void DeleteNodeAndObjects(TreeItem *node)
{
    if (!node)
        return;
    std::vector<TreeObject *> objects;
    std::function<void(TreeItem *)> collect = [&](TreeItem *n) {
        if (n->data())
            objects.push_back(n->data());
        n->setData(nullptr);
        for (int i = 0; i < n->count(); ++i)
            collect(n->item(i));
    };
    collect(node);
    node->treeView()->deleteNode(node);
    for (TreeObject *o : objects)
        delete o;
}

namespace treepath {

// A match needs equal text, equal level and an equal parent text; higher ancestors are not
// compared. So A/X/N also matches B/X/N.
TreeItem *FindMatchingNode(const TreeItem *node, const TreeView &tree)
{
    const TreeItem *parent = node->parent();
    const int level = node->level();
    for (TreeItem *n : tree.allNodes()) {
        if (n->text() != node->text() || n->level() != level)
            continue;
        if (!parent && !n->parent())
            return n;
        if (parent && n->parent() && n->parent()->text() == parent->text())
            return n;
    }
    return nullptr;
}

// Climbs until an ancestor has a match, then creates the absent nodes downwards from there.
// Created nodes share the data pointers of their originals.
TreeItem *FindOrCreateNodePath(const TreeItem *node, TreeView &tree)
{
    if (TreeItem *match = FindMatchingNode(node, tree))
        return match;
    TreeItem *parentCopy = node->parent() ? FindOrCreateNodePath(node->parent(), tree) : nullptr;
    TreeItem *n = tree.add(parentCopy, node->text(), node->data());
    n->setImageIndex(node->imageIndex());
    n->setSelectedIndex(node->selectedIndex());
    return n;
}

// The node must come from another tree, because a match here is deleted before the copying starts.
TreeItem *CopyNodeWithPath(const TreeItem *node, TreeView &tree, const TreeCopyDataProc &copyProc)
{
    if (TreeItem *earlier = FindMatchingNode(node, tree))
        tree.deleteNode(earlier);
    // The node made here is a placeholder that yields the right parent; it is removed again so
    // that CopySubtree can add the node with all its children. For a top-level node the parent is
    // null and the copy goes to the top level.
    TreeItem *created = FindOrCreateNodePath(node, tree);
    TreeItem *parent = created->parent();
    tree.deleteNode(created);
    return CopySubtree(node, &tree, parent, copyProc);
}

}  // namespace treepath

}  // namespace quorvel::common
