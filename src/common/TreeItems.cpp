/*
 * Implements a tree of nodes that works without a widget and tells one optional observer what
 * changed. The view owns the top-level nodes and each node owns its children, while parent,
 * selection and top-node links are plain pointers that have to be dropped before their node is
 * freed. Node setters report through the view, which passes the news on. Walking, counting and
 * listing all follow getNext(), so they share one display order.
 */
#include "common/TreeItems.h"

#include <QCollator>
#include <QLocale>

#include <algorithm>

namespace quorvel::common {

void TreeItem::setText(const QString &text)
{
    // An unchanged value is not reported, here and in the setters below, which spares the observer
    // needless updates.
    if (text_ == text)
        return;
    text_ = text;
    view_->nodeChanged(this);
}

void TreeItem::setImageIndex(int index)
{
    if (imageIndex_ == index)
        return;
    imageIndex_ = index;
    view_->nodeChanged(this);
}

void TreeItem::setSelectedIndex(int index)
{
    if (selectedIndex_ == index)
        return;
    selectedIndex_ = index;
    view_->nodeChanged(this);
}

void TreeItem::setBold(bool bold)
{
    if (bold_ == bold)
        return;
    bold_ = bold;
    view_->nodeChanged(this);
}

void TreeItem::setExpanded(bool expanded)
{
    if (expanded_ == expanded)
        return;
    expanded_ = expanded;
    view_->nodeChanged(this);
}

// Each node whose state really changes is reported on its own; leaves are marked expanded as well.
void TreeItem::expand(bool recursive)
{
    setExpanded(true);
    if (recursive)
        for (auto &c : children_)
            c->expand(true);
}

void TreeItem::collapse(bool recursive)
{
    setExpanded(false);
    if (recursive)
        for (auto &c : children_)
            c->collapse(true);
}

// A top-level node has level 0.
int TreeItem::level() const
{
    int l = 0;
    for (auto *p = parent_; p; p = p->parent_)
        ++l;
    return l;
}

// Searches the sibling list from the front, so the cost grows with the position; the sibling
// getters pay it as well.
int TreeItem::index() const
{
    auto &sib = view_->siblingsOf(parent_);
    for (size_t i = 0; i < sib.size(); ++i)
        if (sib[i].get() == this)
            return int(i);
    return -1;
}

TreeItem *TreeItem::getNextSibling() const
{
    auto &sib = view_->siblingsOf(parent_);
    const int i = index();
    return i + 1 < int(sib.size()) ? sib[size_t(i + 1)].get() : nullptr;
}

TreeItem *TreeItem::getPrevSibling() const
{
    auto &sib = view_->siblingsOf(parent_);
    const int i = index();
    return i > 0 ? sib[size_t(i - 1)].get() : nullptr;
}

TreeItem *TreeItem::getNext() const
{
    if (!children_.empty())
        return children_.front().get();
    // No children: climb until some ancestor, or the node itself, has a next sibling. With A
    // holding B, and C after A, B leads to C by way of A.
    for (const TreeItem *n = this; n; n = n->parent_)
        if (auto *s = n->getNextSibling())
            return s;
    return nullptr;
}

bool TreeItem::hasAsParent(const TreeItem *node) const
{
    for (const TreeItem *n = this; n; n = n->parent_)
        if (n == node)
            return true;
    return false;
}

TreeView::~TreeView()
{
    observer_ = nullptr;
}

// Gives top-level and deeper nodes the same kind of list, so callers need no separate case for a
// null parent.
std::vector<std::unique_ptr<TreeItem>> &TreeView::siblingsOf(TreeItem *parent)
{
    return parent ? parent->children_ : top_;
}

TreeItem *TreeView::add(TreeItem *parent, const QString &text, TreeObject *data)
{
    auto &sib = siblingsOf(parent);
    // make_unique can't reach the private constructor. Since the list holds pointers, node
    // addresses stay valid when it grows or is sorted.
    sib.push_back(std::unique_ptr<TreeItem>(new TreeItem(this, parent, text, data)));
    structureChanged();
    return sib.back().get();
}

// Must run while the subtree is still linked, because hasAsParent() climbs the parent pointers.
void TreeView::forgetSubtree(TreeItem *node)
{
    if (selected_ && selected_->hasAsParent(node))
        selected_ = nullptr;
    if (topItem_ && topItem_->hasAsParent(node))
        topItem_ = nullptr;
}

void TreeView::deleteNode(TreeItem *node)
{
    if (!node)
        return;
    // Asked before forgetSubtree() clears the selection; the observer hears of the lost selection
    // only after the node is gone.
    const bool wasSelected = selected_ && selected_->hasAsParent(node);
    forgetSubtree(node);
    auto &sib = siblingsOf(node->parent_);
    const auto it = std::find_if(sib.begin(), sib.end(), [node](auto &p) { return p.get() == node; });
    if (it != sib.end()) {
        auto keep = std::move(*it);  // the node lives until it is unlinked
        sib.erase(it);
    }
    structureChanged();
    if (wasSelected && observer_)
        observer_->treeSelectionChanged();
}

void TreeView::clear()
{
    // Both pointers are dropped before the nodes they may point to are freed.
    selected_ = nullptr;
    topItem_ = nullptr;
    top_.clear();
    structureChanged();
}

int TreeView::count() const
{
    int n = 0;
    for (auto *p = getFirstNode(); p; p = p->getNext())
        ++n;
    return n;
}

std::vector<TreeItem *> TreeView::allNodes() const
{
    std::vector<TreeItem *> out;
    for (auto *p = getFirstNode(); p; p = p->getNext())
        out.push_back(p);
    return out;
}

// The locale is fixed, so the order doesn't follow the system's language. Each thread builds its
// collator once and keeps it for later comparisons.
int TreeView::compareTexts(const QString &a, const QString &b)
{
    // Digits, then Latin, then Cyrillic letters, letter case as a last resort.
    thread_local QCollator collator(QLocale(QLocale::English, QLocale::UnitedStates));
    return collator.compare(a, b);
}

void TreeView::alphaSort(TreeItem *parent, bool recursive)
{
    auto &sib = siblingsOf(parent);
    // Stable, so nodes that compare equal keep their present order.
    std::stable_sort(sib.begin(), sib.end(), [this](auto &a, auto &b) {
        return compare ? compare(a.get(), b.get()) < 0 : compareTexts(a->text_, b->text_) < 0;
    });
    if (recursive)
        for (auto &c : sib)
            alphaSort(c.get(), true);
    if (!parent)
        structureChanged();
}

void TreeView::setSelected(TreeItem *node)
{
    // Stops the echo when a widget hands back the selection it was just told about.
    if (selected_ == node)
        return;
    selected_ = node;
    if (observer_)
        observer_->treeSelectionChanged();
}

// The observer's answer comes first, as the user may have scrolled since setTopItem(); then the
// node set last, then the first node.
TreeItem *TreeView::topItem() const
{
    if (observer_)
        if (auto *n = observer_->visibleTopItem())
            return n;
    return topItem_ ? topItem_ : getFirstNode();
}

void TreeView::setTopItem(TreeItem *node)
{
    topItem_ = node;
    if (observer_)
        observer_->treeTopItemChanged();
}

// Calls nest, and only the outermost pair acts: two begins need two ends before treeUpdateEnded()
// is sent.
void TreeView::BeginUpdateTree()
{
    if (updateCount_++ == 0) {
        changeDelay_ = INT_MAX;
        if (observer_)
            observer_->treeUpdateBegan();
    }
}

void TreeView::EndUpdateTree()
{
    if (updateCount_ == 0 || --updateCount_ > 0)
        return;
    changeDelay_ = 200;
    if (observer_) {
        if (dirty_)
            observer_->treeStructureChanged();
        observer_->treeUpdateEnded();
    }
    dirty_ = false;
}

void TreeView::structureChanged()
{
    if (!observer_)
        return;
    if (updateCount_ > 0)
        dirty_ = true;
    observer_->treeStructureChanged();
}

// While dirty_ is set, single nodes are not reported, since EndUpdateTree() reports the structure
// anyway.
void TreeView::nodeChanged(TreeItem *node)
{
    if (observer_ && !dirty_)
        observer_->treeNodeChanged(node);
}

}  // namespace quorvel::common
