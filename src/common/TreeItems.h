#pragma once

// A widget-free tree of nodes: texts, icons, a data object per node, expanded and bold states, the
// selection and the first visible node. The customer trees of the suite are built on it; a widget
// (gui/GasTreeWidget) shows it and reports the user's selection and expansion back.

#include <QString>

#include <climits>
#include <functional>
#include <memory>
#include <vector>

namespace quorvel::common {

// Base of every object attached to a tree node.
class TreeObject {
public:
    virtual ~TreeObject() = default;
};

class TreeView;

class TreeItem {
public:
    TreeItem(const TreeItem &) = delete;
    TreeItem &operator=(const TreeItem &) = delete;

    const QString &text() const { return text_; }
    void setText(const QString &text);
    TreeObject *data() const { return data_; }
    void setData(TreeObject *data) { data_ = data; }
    int imageIndex() const { return imageIndex_; }
    void setImageIndex(int index);
    int selectedIndex() const { return selectedIndex_; }
    void setSelectedIndex(int index);
    bool bold() const { return bold_; }
    void setBold(bool bold);
    bool expanded() const { return expanded_; }
    void setExpanded(bool expanded);
    void expand(bool recursive);
    void collapse(bool recursive);

    TreeView *treeView() const { return view_; }
    TreeItem *parent() const { return parent_; }
    int level() const;
    int index() const;
    int count() const { return int(children_.size()); }
    bool hasChildren() const { return !children_.empty(); }
    TreeItem *item(int i) const { return children_.at(size_t(i)).get(); }
    TreeItem *getFirstChild() const { return children_.empty() ? nullptr : children_.front().get(); }
    TreeItem *getLastChild() const { return children_.empty() ? nullptr : children_.back().get(); }
    TreeItem *getNextSibling() const;
    TreeItem *getPrevSibling() const;
    // Next node in display order (depth first, collapsed nodes included).
    TreeItem *getNext() const;
    // Whether this node lies in the subtree of `node` (the node itself included).
    bool hasAsParent(const TreeItem *node) const;

private:
    friend class TreeView;
    TreeItem(TreeView *view, TreeItem *parent, const QString &text, TreeObject *data)
        : view_(view), parent_(parent), text_(text), data_(data) {}

    TreeView *view_;
    TreeItem *parent_;
    QString text_;
    TreeObject *data_;
    int imageIndex_ = -1;
    int selectedIndex_ = -1;
    bool bold_ = false;
    bool expanded_ = false;
    std::vector<std::unique_ptr<TreeItem>> children_;
};

// What a widget showing the tree implements.
class TreeViewObserver {
public:
    virtual ~TreeViewObserver() = default;
    // Nodes were added, removed or reordered. Node pointers held by the observer may be stale now.
    virtual void treeStructureChanged() = 0;
    // Text, icon, bold or expanded state of one node changed.
    virtual void treeNodeChanged(TreeItem *node) = 0;
    virtual void treeSelectionChanged() = 0;
    virtual void treeTopItemChanged() = 0;
    virtual void treeUpdateBegan() {}
    virtual void treeUpdateEnded() {}
    // The node shown at the top of the widget, when the widget knows it.
    virtual TreeItem *visibleTopItem() const { return nullptr; }
};

// The tree itself: the node collection plus the state a tree view control holds.
class TreeView {
public:
    TreeView() = default;
    TreeView(const TreeView &) = delete;
    TreeView &operator=(const TreeView &) = delete;
    virtual ~TreeView();

    // Adds a node as the last child of `parent`, or at top level when `parent` is null.
    TreeItem *add(TreeItem *parent, const QString &text, TreeObject *data = nullptr);
    // Removes the node with its subtree; the data objects are not released.
    void deleteNode(TreeItem *node);
    void clear();

    int count() const;  // all nodes
    int topCount() const { return int(top_.size()); }
    TreeItem *topNode(int i) const { return top_.at(size_t(i)).get(); }
    TreeItem *getFirstNode() const { return top_.empty() ? nullptr : top_.front().get(); }
    std::vector<TreeItem *> allNodes() const;  // display order
    // Sorts the children of `parent` (top level when null) by text; recursive sorts every depth.
    void alphaSort(TreeItem *parent, bool recursive);
    void alphaSort(bool recursive = true) { alphaSort(nullptr, recursive); }
    static int compareTexts(const QString &a, const QString &b);
    // The comparison of the sorts (> 0: the first node goes after the second); the texts' order when unset.
    std::function<int(const TreeItem *, const TreeItem *)> compare;

    TreeItem *selected() const { return selected_; }
    void setSelected(TreeItem *node);
    TreeItem *topItem() const;
    void setTopItem(TreeItem *node);

    int tag() const { return tag_; }
    void setTag(int tag) { tag_ = tag; }
    int changeDelay() const { return changeDelay_; }
    void setChangeDelay(int ms) { changeDelay_ = ms; }
    // True while the customer tree is being filled: icon refreshes of single nodes are skipped.
    bool FillingUchetTree = false;

    // Bulk update: observers are told about structure changes once, when the last update ends.
    void BeginUpdateTree();
    void EndUpdateTree();
    bool updating() const { return updateCount_ > 0; }

    void setObserver(TreeViewObserver *observer) { observer_ = observer; }
    TreeViewObserver *observer() const { return observer_; }

    // Lets the owner run code while the tree waits (the widget processes window events here).
    std::function<void()> processEvents;

private:
    friend class TreeItem;
    std::vector<std::unique_ptr<TreeItem>> &siblingsOf(TreeItem *parent);
    void structureChanged();
    void nodeChanged(TreeItem *node);
    void forgetSubtree(TreeItem *node);

    std::vector<std::unique_ptr<TreeItem>> top_;
    TreeItem *selected_ = nullptr;
    TreeItem *topItem_ = nullptr;
    int tag_ = 0;
    int changeDelay_ = 200;
    int updateCount_ = 0;
    bool dirty_ = false;
    TreeViewObserver *observer_ = nullptr;
};

}  // namespace quorvel::common
