/*
 * Shows a GasTreeView as widget items and keeps the two in step in both directions. The tree
 * reports its changes through the observer methods, and the user's selection and expansion go back
 * through the signals connected in the constructor. A structure change replaces all items, at once
 * or at the end of a running update; m_stale marks the time in between. m_syncing marks changes
 * made by this class, so that they are not sent back as the user's.
 */
#include "common/gui/GasTreeWidget.h"

#include <QApplication>
#include <QHeaderView>
#include <QMessageBox>

#include <functional>

static void initGasTreeResources()
{
    // The macro declares a function of the global namespace, so it must be used outside any other;
    // hence this helper ahead of the namespace.
    Q_INIT_RESOURCE(gastree);
}

namespace quorvel::common::gui {

namespace {
// The item data under this role is the address of the item's tree node.
constexpr int kNodeRole = Qt::UserRole + 1;
}

const QList<QIcon> &GasTreeImageList()
{
    static const QList<QIcon> icons = [] {
        initGasTreeResources();
        QList<QIcon> list;
        // The number is padded to two digits: index 7 loads gastree_07.png. The list is built on
        // the first call and then kept.
        for (int i = 0; i < GasIcon::Count; ++i)
            list << QIcon(QStringLiteral(":/gastree/gastree_%1.png").arg(i, 2, 10, QLatin1Char('0')));
        return list;
    }();
    return icons;
}

GasTreeWidget::GasTreeWidget(QWidget *parent) : QTreeWidget(parent)
{
    setHeaderHidden(true);
    setColumnCount(1);
    setIconSize(QSize(16, 16));
    m_tree.setObserver(this);
    m_tree.prompt = this;
    m_tree.processEvents = [] { QCoreApplication::processEvents(); };

    connect(this, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem *current) {
        // Without the guard, clearing and refilling the items would overwrite the tree's own
        // selection.
        if (!m_syncing)
            m_tree.setSelected(nodeOf(current));
    });
    connect(this, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem *item) {
        if (TreeItem *n = m_syncing ? nullptr : nodeOf(item))
            n->setExpanded(true);
    });
    connect(this, &QTreeWidget::itemCollapsed, this, [this](QTreeWidgetItem *item) {
        if (TreeItem *n = m_syncing ? nullptr : nodeOf(item))
            n->setExpanded(false);
    });
}

GasTreeWidget::~GasTreeWidget()
{
    // m_tree is destroyed after m_items and must not call back into a widget that is already
    // partly gone.
    m_tree.setObserver(nullptr);
}

QTreeWidgetItem *GasTreeWidget::itemOf(const TreeItem *node) const
{
    // While stale, the items may refer to nodes that no longer exist, so both lookups answer null
    // until the rebuild.
    if (m_stale || !node)
        return nullptr;
    const auto it = m_items.find(node);
    return it == m_items.end() ? nullptr : it->second;
}

TreeItem *GasTreeWidget::nodeOf(const QTreeWidgetItem *item) const
{
    if (m_stale || !item)
        return nullptr;
    return reinterpret_cast<TreeItem *>(item->data(0, kNodeRole).value<quintptr>());
}

void GasTreeWidget::applyNode(QTreeWidgetItem *item, const TreeItem *node) const
{
    const QList<QIcon> &icons = GasTreeImageList();
    item->setText(0, node->text());
    const int index = node->imageIndex();
    // An index outside the list sets an empty icon, which also removes the one shown before.
    item->setIcon(0, index >= 0 && index < icons.size() ? icons[index] : QIcon());
    QFont f = font();
    f.setBold(node->bold());
    item->setFont(0, f);
}

void GasTreeWidget::rebuild()
{
    // Set before clear(), which can itself change the current item and so emit signals.
    m_syncing = true;
    clear();
    m_items.clear();
    std::function<void(const TreeItem *, QTreeWidgetItem *)> add = [&](const TreeItem *node, QTreeWidgetItem *parent) {
        auto *item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(this);
        item->setData(0, kNodeRole, QVariant::fromValue(quintptr(node)));
        applyNode(item, node);
        m_items[node] = item;
        for (int i = 0; i < node->count(); ++i)
            add(node->item(i), item);
        item->setExpanded(node->expanded());
    };
    for (int i = 0; i < m_tree.topCount(); ++i)
        add(m_tree.topNode(i), nullptr);
    // Must precede the next line: itemOf gives null while stale, and the selection would be lost.
    m_stale = false;
    setCurrentItem(itemOf(m_tree.selected()));
    m_syncing = false;
}

void GasTreeWidget::treeStructureChanged()
{
    // During an update this only leaves the mark, so many changes cost one rebuild, made in
    // treeUpdateEnded.
    m_stale = true;
    if (!m_tree.updating())
        rebuild();
}

void GasTreeWidget::treeNodeChanged(TreeItem *node)
{
    if (QTreeWidgetItem *item = itemOf(node)) {
        m_syncing = true;
        applyNode(item, node);
        item->setExpanded(node->expanded());
        m_syncing = false;
    }
}

void GasTreeWidget::treeSelectionChanged()
{
    // The coming rebuild takes the selection from the tree anyway.
    if (m_stale)
        return;
    m_syncing = true;
    QTreeWidgetItem *item = itemOf(m_tree.selected());
    setCurrentItem(item);
    if (!item)
        clearSelection();
    m_syncing = false;
}

void GasTreeWidget::treeTopItemChanged()
{
    if (QTreeWidgetItem *item = itemOf(m_tree.topItem()))
        scrollToItem(item, QAbstractItemView::PositionAtTop);
}

void GasTreeWidget::treeUpdateBegan()
{
    setUpdatesEnabled(false);
    // Override cursors stack up, so each beginning needs its matching treeUpdateEnded.
    QApplication::setOverrideCursor(Qt::WaitCursor);
}

void GasTreeWidget::treeUpdateEnded()
{
    // Rebuilt while painting is still off, so the half-filled tree is not seen.
    if (m_stale)
        rebuild();
    setUpdatesEnabled(true);
    QApplication::restoreOverrideCursor();
}

TreeItem *GasTreeWidget::visibleTopItem() const
{
    // The item at the viewport's top left corner; null when there is none or the items are stale.
    return nodeOf(itemAt(0, 0));
}

void GasTreeWidget::warning(const QString &caption, const QString &text)
{
    QMessageBox::warning(this, caption, text);
}

}  // namespace quorvel::common::gui
