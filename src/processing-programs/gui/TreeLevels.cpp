#include "processing-programs/gui/TreeLevels.h"

#include "common/gui/Cursor.h"

#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

namespace quorvel::processing_programs::gui {

namespace {

int depthOf(const QTreeWidgetItem *item)
{
    int depth = 0;
    for (const QTreeWidgetItem *p = item->parent(); p; p = p->parent())
        ++depth;
    return depth;
}

// The bulk update of a tree: no redraw and the wait cursor while it lasts, also when an error leaves it.
class TreeUpdate
{
public:
    TreeUpdate(QTreeWidget *tree, bool active) : m_tree(active ? tree : nullptr)
    {
        if (m_tree) {
            m_tree->setUpdatesEnabled(false);
            common::SetWaitCursor();
        }
    }
    ~TreeUpdate()
    {
        if (m_tree) {
            m_tree->setUpdatesEnabled(true);
            common::SetDefaultCursor();
        }
    }
    TreeUpdate(const TreeUpdate &) = delete;
    TreeUpdate &operator=(const TreeUpdate &) = delete;

private:
    QTreeWidget *m_tree;
};

}  // namespace

void ExpandTreeToLevel(QTreeWidget *tree, int level, bool bracket)
{
    if (!tree)
        return;
    const TreeUpdate update(tree, bracket);
    tree->collapseAll();
    for (QTreeWidgetItemIterator it(tree); *it; ++it)
        if (depthOf(*it) < level)
            (*it)->setExpanded(true);
}

}  // namespace quorvel::processing_programs::gui
