/*
 * Edits the sample tree against the tree of all objects and decides under which conditions and
 * file name a sample is saved. Nodes enter as copies with their paths, by hand or through the area
 * filter, which runs from text to area numbers to device numbers to source nodes. Pruning and
 * removal both keep folders without content out of the sample.
 */
#include "report-prep/SampleEditing.h"

#include "common/FirebirdUtils.h"
#include "common/GasTree.h"
#include "common/GasTreeHelpers.h"

namespace quorvel::report_prep {

using namespace common;

namespace {

void prune(TreeView &tree, TreeItem *first)
{
    for (TreeItem *node = first; node;) {
        // The sibling is read first because the node may be deleted below.
        TreeItem *next = node->getNextSibling();
        // Children go first, since MayEnterSample accepts any node that still has some: a folder
        // holding only unsuitable devices is empty by the time it is tested.
        prune(tree, node->getFirstChild());
        if (!MayEnterSample(node))
            tree.deleteNode(node);
        node = next;
    }
}

}  // namespace

bool MayEnterSample(const TreeItem *node)
{
    if (!node)
        return false;
    if (const TGasDevice *d = dynamic_cast<const TGasDevice *>(node->data()); d && d->IsLis200())
        return true;
    return node->hasChildren();
}

TreeItem *CopyNodeWithPath(const TreeItem *node, TreeView &other)
{
    return common::treepath::CopyNodeWithPath(node, other, common::DefaultCopyDataProc);
}

void PruneSampleTree(TreeView &tree)
{
    prune(tree, tree.getFirstNode());
}

TreeItem *RemoveSampleNode(TreeView &tree, TreeItem *node)
{
    if (!node)
        return nullptr;
    // The next node in tree order outside the node's subtree, else the one before it.
    TreeItem *next = node->getNext();
    // getNext steps into the node's own children, which are about to be deleted with it.
    while (next && next->hasAsParent(node))
        next = next->getNext();
    QString nextText;
    int nextLevel = -1;
    QString nextParent;
    // The neighbour is remembered by text, level and parent text, not by pointer, because the one
    // before may be an ancestor that the removal deletes too.
    const auto remember = [&](TreeItem *n) {
        if (n) {
            nextText = n->text();
            nextLevel = n->level();
            nextParent = n->parent() ? n->parent()->text() : QString();
        }
    };
    TreeItem *before = nullptr;
    for (TreeItem *n : tree.allNodes()) {
        if (n == node)
            break;
        before = n;
    }
    remember(next ? next : before);
    TreeItem *parent = node->parent();
    tree.deleteNode(node);
    // Stops at the first ancestor that still has children. Removing the only leaf C of A > B > C
    // deletes B and A as well.
    while (parent && !parent->hasChildren()) {
        TreeItem *up = parent->parent();
        tree.deleteNode(parent);
        parent = up;
    }
    // With no neighbour on either side the tree held only this node and its subtree, so nothing is
    // left to select.
    if (nextLevel < 0)
        return nullptr;
    for (TreeItem *n : tree.allNodes())
        if (n->text() == nextText && n->level() == nextLevel &&
            (n->parent() ? n->parent()->text() : QString()) == nextParent)
            return n;
    // Reached when the remembered neighbour was itself deleted as an emptied ancestor.
    return tree.getFirstNode();
}

std::optional<QList<int>> ParseAreaNumbers(QString text)
{
    text = text.trimmed();
    // One pass isn't enough for longer runs: ",,," first becomes ",," and only then ",".
    while (text.contains(QLatin1String(",,")))
        text.replace(QLatin1String(",,"), QLatin1String(","));
    QList<int> areas;
    for (const QString &element : text.split(u',')) {
        bool ok = false;
        const int n = element.trimmed().toInt(&ok);
        // An empty element fails too, so blank text or a comma at either end, as in "1,2,",
        // rejects the whole list.
        if (!ok)
            return std::nullopt;
        areas << n;
    }
    return areas;
}

QList<qint64> DevicesOfAreas(FirebirdDatabase &db, const QList<int> &areas)
{
    QStringList marks;
    QVariantList values;
    for (int i = 0; i < areas.size(); ++i) {
        marks << QStringLiteral(":p%1").arg(i + 1);
        values << areas[i];
    }
    QList<qint64> devices;
    // An empty list would produce "IN ()", which is not valid SQL.
    if (areas.isEmpty())
        return devices;
    auto q = OpenIBQuery(&db, QStringLiteral("SELECT DevNum FROM Devices WHERE AreaNum IN (%1)").arg(marks.join(u',')),
                         values);
    for (; q && !q->eof(); q->next())
        devices << q->value(0).toLongLong();
    return devices;
}

QString ApplyAreaFilter(FirebirdDatabase &db, const QString &text, const TreeView &source, TreeView &target)
{
    const auto areas = ParseAreaNumbers(text);
    if (!areas)
        return kAreaFilterFailedText;
    QList<qint64> devices;
    try {
        devices = DevicesOfAreas(db, *areas);
    } catch (const std::exception &) {
        return kAreaFilterFailedText;
    }
    if (devices.isEmpty())
        return kAreaFilterEmptyText;
    // The target is cleared only after parsing and the query have succeeded, which keeps the old
    // sample on every refusal above. Device numbers without a source node are skipped.
    target.BeginUpdateTree();
    target.clear();
    for (qint64 devNum : devices)
        if (TreeItem *node = FindNextNodeContainingText(source, QString::number(devNum)))
            CopyNodeWithPath(node, target);
    target.EndUpdateTree();
    return {};
}

std::optional<SaveRefusal> SampleSaveRefusal(const TreeView &sample, const QString &name)
{
    const QString caption = QStringLiteral("Редактирование выборки");
    if (!sample.getFirstNode())
        return SaveRefusal{caption, QStringLiteral("Выборка должна содержать хотя бы один объект")};
    if (name.isEmpty())
        return SaveRefusal{caption, QStringLiteral("Введите имя выборки")};
    // The name becomes part of a path and gets its own extension, so separators and dots are
    // refused.
    for (const char *bad : {"\\", ".", ",", "/"})
        if (name.contains(QLatin1String(bad)))
            return SaveRefusal{QStringLiteral("Недопустимые символы"),
                               QStringLiteral("Для имени выборки нельзя использовать символы \" \\ / . , \"")};
    return std::nullopt;
}

QString SampleFileNameFor(const QString &folder, const QString &name, bool addDate, const QDateTime &now)
{
    // The name is cut before the date is added, so the stamp stays whole. The folder must already
    // end with a separator, and without the date two names with the same first 30 characters give
    // the same file.
    QString file = name.left(30);
    if (addDate)
        file += now.toString(QStringLiteral("_yyyy-MM-dd_HH-mm-ss"));
    return folder + file + QStringLiteral(".xek");
}

QStringList ExcludedDeviceTypes(const TreeView &source)
{
    QStringList types;
    for (const TreeItem *node : source.allNodes())
        if (const TGasDevice *d = IsDeviceNode(node) ? GasDevice(node) : nullptr; d && !d->IsLis200() && !types.contains(d->DevType))
            types << d->DevType;
    return types;
}

QString ExcludedTypesCaption(const QStringList &types)
{
    return types.isEmpty() ? QStringLiteral("Исключаемые типы отсутствуют") : QStringLiteral("Исключаемые типы");
}

}  // namespace quorvel::report_prep
