#pragma once

// A tree widget showing a customer tree (GasTreeView): the image list of the tree icons, the bold
// unsorted folder, and the user's selection and expansion passed back to the tree.

#include "common/GasTree.h"

#include <QIcon>
#include <QList>
#include <QTreeWidget>

#include <unordered_map>

namespace quorvel::common::gui {

// The image list of the customer trees; index = image index of a node (empty icons where unused).
const QList<QIcon> &GasTreeImageList();

class GasTreeWidget : public QTreeWidget, private TreeViewObserver, private TreeUserPrompt {
public:
    explicit GasTreeWidget(QWidget *parent = nullptr);
    ~GasTreeWidget() override;

    GasTreeView &tree() { return m_tree; }
    QTreeWidgetItem *itemOf(const TreeItem *node) const;
    TreeItem *nodeOf(const QTreeWidgetItem *item) const;

private:
    void treeStructureChanged() override;
    void treeNodeChanged(TreeItem *node) override;
    void treeSelectionChanged() override;
    void treeTopItemChanged() override;
    void treeUpdateBegan() override;
    void treeUpdateEnded() override;
    TreeItem *visibleTopItem() const override;
    void warning(const QString &caption, const QString &text) override;

    void rebuild();
    void applyNode(QTreeWidgetItem *item, const TreeItem *node) const;

    GasTreeView m_tree;
    std::unordered_map<const TreeItem *, QTreeWidgetItem *> m_items;
    bool m_stale = false;
    bool m_syncing = false;
};

}  // namespace quorvel::common::gui
