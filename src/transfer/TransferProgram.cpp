/*
 * Turns the command line, menu choices and tree selections of the transfer program into plain
 * results that need no window. Arguments are split by position and prefix and then mapped to an
 * action. The tree functions keep the chosen tree free of branches emptied by a removal:
 * CopyToChosenTree adds a node with its path, and RemoveFromChosenTree takes one away together
 * with emptied ancestors. InitializeChosenTree builds on that removal to cut a full copy down to
 * the listed devices, and ChosenNumbers reads the result back as number lists.
 */
#include "transfer/TransferProgram.h"

#include "common/ProgramArguments.h"
#include "common/GasTree.h"
#include "common/GasTreeHelpers.h"

namespace quorvel::transfer {

namespace {

const QString kDbTypePrefix = QStringLiteral("dbtype\\");
const QString kEncwordPrefix = QStringLiteral("encword\\");
const QString kActionPrefix = QStringLiteral("action\\");

}  // namespace

TTransferArguments ParseTransferArguments(const QStringList &arguments)
{
    TTransferArguments result;
    result.none = arguments.isEmpty();
    // A lone action is accepted in first place; otherwise each prefix counts only at its own
    // position. "action\Import" alone gives the action "Import", but as the second of two
    // arguments it is ignored.
    if (arguments.size() == 1 && arguments[0].startsWith(kActionPrefix)) {
        result.action = arguments[0].mid(kActionPrefix.size());
    } else {
        if (!arguments.isEmpty() && arguments[0].startsWith(kDbTypePrefix))
            result.dbType = arguments[0].mid(kDbTypePrefix.size());
        if (arguments.size() > 1 && arguments[1].startsWith(kEncwordPrefix))
            result.encryptedPassword = arguments[1].mid(kEncwordPrefix.size());
        if (arguments.size() > 2 && arguments[2].startsWith(kActionPrefix))
            result.action = arguments[2].mid(kActionPrefix.size());
    }
    // Applies to a missing argument and also to one with nothing after its prefix.
    if (result.encryptedPassword.isEmpty())
        result.encryptedPassword = qEnvironmentVariable(common::kEncwordEnvironment);
    if (result.dbType.isEmpty())
        result.dbType = QStringLiteral("LocalFB");
    result.kind = TransferActionOf(result.action);
    return result;
}

// The test for "Migrat" comes first and accepts it anywhere, so a longer word such as
// "StartMigration" works, while "Exports" gives None.
TTransferAction TransferActionOf(const QString &action)
{
    if (action.contains(QLatin1String("Migrat"), Qt::CaseInsensitive))
        return TTransferAction::Migrate;
    if (action.compare(QLatin1String("Export"), Qt::CaseInsensitive) == 0)
        return TTransferAction::Export;
    if (action.compare(QLatin1String("Import"), Qt::CaseInsensitive) == 0)
        return TTransferAction::Import;
    return TTransferAction::None;
}

// When several pages are shown, export wins over import and import over migration. An unknown
// storage type adds no suffix.
QString TransferCaption(bool exportShown, bool importShown, bool migrationShown, const QString &storageType)
{
    QString word;
    if (exportShown)
        word = QStringLiteral("Экспорт");
    else if (importShown)
        word = QStringLiteral("Импорт");
    else if (migrationShown)
        word = QStringLiteral("Миграция");
    else
        word = QStringLiteral("Перенос");
    QString suffix;
    if (storageType == QLatin1String("LocalFB"))
        suffix = QStringLiteral(" - Локальная БД");
    else if (storageType == QLatin1String("ServerFB"))
        suffix = QStringLiteral(" - Серверная БД");
    return QStringLiteral("КВОРВЕЛ - ") + word + QStringLiteral(" данных") + suffix;
}

// Each start except that of AllTime lies one day before the period named. On 15 March, ThisMonth
// runs from the last day of February to 16 March, and ThisAndLastMonth from 31 January.
TDateRange DatesMenuRange(TDatesMenuItem item, const QDate &today)
{
    const QDate firstOfMonth(today.year(), today.month(), 1);
    TDateRange range{{}, today.addDays(1)};
    switch (item) {
    case TDatesMenuItem::AllTime:
        range.start = QDate(2000, 1, 1);
        break;
    case TDatesMenuItem::ThisMonth:
        range.start = firstOfMonth.addDays(-1);
        break;
    case TDatesMenuItem::ThisAndLastMonth:
        range.start = firstOfMonth.addMonths(-1).addDays(-1);
        break;
    case TDatesMenuItem::ThisYear:
        range.start = QDate(today.year(), 1, 1).addDays(-1);
        break;
    }
    return range;
}

int FindNextNodeIndex(const common::TreeView &tree, const QString &text, int foundPos)
{
    const std::vector<common::TreeItem *> nodes = tree.allNodes();
    // A position on the last node, or beyond a tree that has shrunk, wraps to the top: with 10
    // nodes and foundPos 9 the search starts at index 0.
    if (foundPos + 1 >= int(nodes.size()))
        foundPos = -1;
    const QString wanted = text.toLower();
    for (int i = foundPos + 1; i < int(nodes.size()); ++i)
        if (nodes[size_t(i)]->text().toLower().contains(wanted))
            return i;
    return -1;
}

// The update bracket is closed on both paths, because an exception would otherwise leave the tree
// in its updating state. The copy is selected only after sorting and the end of the update.
common::TreeItem *CopyToChosenTree(const common::TreeItem *node, common::TreeView &chosen)
{
    chosen.BeginUpdateTree();
    common::TreeItem *copy = nullptr;
    try {
        copy = common::treepath::CopyNodeWithPath(node, chosen);
        copy->collapse(true);
        chosen.alphaSort(true);
    } catch (...) {
        chosen.EndUpdateTree();
        throw;
    }
    chosen.EndUpdateTree();
    chosen.setSelected(copy);
    return copy;
}

common::TreeItem *RemoveFromChosenTree(common::TreeView &chosen, common::TreeItem *node)
{
    if (!node)
        return nullptr;
    // The neighbour is chosen before the deletion, while the node still has its links. It survives
    // the climb below, since a parent that still holds it is not empty.
    common::TreeItem *neighbour = node->getNextSibling();
    if (!neighbour)
        neighbour = node->getPrevSibling();
    common::TreeItem *parent = node->parent();
    chosen.deleteNode(node);
    while (parent && !parent->hasChildren()) {
        // The next ancestor has to be read before its child is deleted.
        common::TreeItem *up = parent->parent();
        chosen.deleteNode(parent);
        parent = up;
    }
    chosen.setSelected(neighbour);
    return neighbour;
}

// Works in two passes: first the unlisted devices go, then the customers without nodes.
void InitializeChosenTree(const common::TreeView &source, common::TreeView &chosen, const QStringList &deviceNumbers)
{
    chosen.BeginUpdateTree();
    try {
        common::CopyTree(source, chosen);
        common::TreeItem *node = chosen.getFirstNode();
        while (node) {
            auto *device = dynamic_cast<common::TGasDevice *>(node->data());
            if (!device || deviceNumbers.contains(QString::number(device->DevNum))) {
                node = node->getNext();
                continue;
            }
            // Deleting a node deletes its subtree, so the walk must go on from the first node
            // outside it. Ancestors removed along the way come earlier in tree order and cannot be
            // that node.
            common::TreeItem *next = node->getNext();
            while (next && next->hasAsParent(node))
                next = next->getNext();
            RemoveFromChosenTree(chosen, node);
            node = next;
        }
        // Customers that held no listed device at all.
        bool removed = true;
        // Each removal may delete ancestors as well, which leaves the node list out of date. The
        // search therefore starts again with a fresh list until a whole pass removes nothing.
        while (removed) {
            removed = false;
            for (common::TreeItem *n : chosen.allNodes())
                if (!n->hasChildren() && dynamic_cast<common::TGasConsumer *>(n->data())) {
                    RemoveFromChosenTree(chosen, n);
                    removed = true;
                    break;
                }
        }
    } catch (...) {
        chosen.EndUpdateTree();
        throw;
    }
    chosen.EndUpdateTree();
    chosen.setSelected(nullptr);
}

// Both lists are emptied first, so earlier contents are lost. Nodes that hold neither a device nor
// a customer are skipped.
void ChosenNumbers(const common::TreeView &chosen, QStringList &devices, QStringList &customers)
{
    devices.clear();
    customers.clear();
    for (common::TreeItem *n : chosen.allNodes()) {
        if (auto *device = dynamic_cast<common::TGasDevice *>(n->data()))
            devices << QString::number(device->DevNum);
        else if (auto *customer = dynamic_cast<common::TGasConsumer *>(n->data()))
            customers << QString::number(customer->CustNum);
    }
}

}  // namespace quorvel::transfer
