/*
 * Recognises Ririzi meters and groups in the object tree by the dynamic type of a node's data, and
 * fits the window's commands and the frame's pages to the selected node. The tests accept null,
 * while the typed accessor expects a node that has passed one of them. The command update works in
 * layers: a base state that depends on whether the tree has nodes, then changes for the selected
 * node, then page visibility, and last a restart of the page timer. Later layers override earlier
 * ones, so their order matters.
 */
#include "analysis/gui/RiriziTree.h"

#include "analysis/gui/DataAnForm.h"
#include "analysis/gui/RiriziFrame.h"
#include "common/GasTree.h"
#include "common/gui/GasTreeWidget.h"
#include "common/gui/WidgetUtils.h"

#include <QAction>
#include <QTabWidget>

#include <typeinfo>

namespace quorvel::analysis::gui {

using common::TreeItem;

bool IsRiriziNode(const TreeItem *node)
{
    return node && dynamic_cast<TRiriziData *>(node->data()) != nullptr;
}

bool IsRiriziMeter(const TreeItem *node)
{
    const auto *d = node ? dynamic_cast<TRiriziData *>(node->data()) : nullptr;
    return d && d->IsMeter;
}

// True only for Ririzi data with IsMeter false, so a node of another kind is neither a meter nor a
// group and callers cannot treat "not a meter" as "group".
bool IsRiriziGroup(const TreeItem *node)
{
    const auto *d = node ? dynamic_cast<TRiriziData *>(node->data()) : nullptr;
    return d && !d->IsMeter;
}

// Dereferences both the node and its data, so neither may be null; test with IsRiriziNode first.
TRiriziData &RiriziNodeData(const TreeItem *node)
{
    return dynamic_cast<TRiriziData &>(*node->data());
}

TreeItem *RiriziGroupNode(TreeItem *node)
{
    if (!node)
        return nullptr;
    if (IsRiriziGroup(node))
        return node;
    return IsRiriziMeter(node) ? node->parent() : nullptr;
}

void UpdateSelectedNodeCommands(TQuorvel_DataAnForm &form)
{
    if (form.tvTreeViewHeader->isHidden())
        return;
    TFrmRirizi *frame = form.FrameRirizi;
    auto acts = [&](std::initializer_list<const char *> names) {
        QList<QObject *> list;
        for (const char *n : names)
            list << form.action(QLatin1String(n));
        return list;
    };
    const QList<QObject *> folds = acts({"actTreeUnfoldNearestConsumer", "actTreeUnfoldBranch", "actTreeUnfoldAll",
                                         "actTreeFoldNearestConsumer", "actTreeFoldBranch", "actTreeFoldAll"});
    common::GasTreeView &tree = form.tree();
    try {
        if (tree.count() > 0) {
            frame->pgcUchet->show();
            // actNodeDeleteAll is in this disabling list and in the enabling list that follows, so
            // it ends up enabled; with the two calls swapped it would stay disabled.
            common::SetCommandsEnabled(false, acts({"actReportForNode", "actReportForSample", "actToolbarsGraphic",
                                                    "actNodeDeleteAll", "actNodeDelete", "actNodeSubordinate",
                                                    "actNodeSubordinateToNew", "actNodeSubordinateToTopLevel",
                                                    "actNodeProperties", "actToolbarsAlarms"}));
            common::SetCommandsEnabled(true, acts({"actNodeFind", "actNodeDeleteAll", "actTransportExport"}) + folds);
        } else {
            frame->pgcUchet->hide();
            common::SetCommandsEnabled(
                false, acts({"actReportForSample", "actReportGridExport", "actViewConsumption", "actViewActualCounters",
                             "actViewCustomer", "actViewDevice", "actViewMonthCounters", "actViewArchives",
                             "actViewJournal", "actToolbarsGraphic", "actToolbarsAlarms", "actTransportExport",
                             "actNodeProperties", "actNodeDelete", "actNodeDeleteAll", "actNodeClear",
                             "actNodeCreateVirt"}) +
                           folds);
        }
        TreeItem *sel = tree.selected();
        if (!sel)
            return;
        // Thrown inside the outer try, so the caller receives this text behind the "TVUchetChange
        // error" prefix.
        if (!sel->data())
            throw common::Error(QStringLiteral("Узел без данных"));
        frame->pgcUchet->show();
        // With any other tag these four commands keep the state they had after the tree-wide step
        // above.
        if (tree.tag() == -1) {
            form.action(QStringLiteral("actNodeClear"))->setEnabled(sel->hasChildren());
            form.action(QStringLiteral("actNodeSubordinateToTopLevel"))
                ->setEnabled(sel->parent() && !common::IsServiceFolder(sel) && !common::IsDeviceNode(sel));
            // The consumer is looked up for device nodes only; for other nodes it stays null,
            // which disables the command.
            const common::TGasConsumer *customer = common::IsDeviceNode(sel) ? common::NearestConsumer(sel) : nullptr;
            form.action(QStringLiteral("actNodeSubordinateToNew"))
                ->setEnabled(customer && customer->Kind == QLatin1String("processed"));
            form.action(QStringLiteral("actReportForNode"))->setEnabled(IsRiriziMeter(sel));
        }
        bool stop = false;
        try {
            const QList<QWidget *> four = {frame->tsRiriziAbonent, frame->tsRiriziMeter, frame->tsRiriziArcs,
                                           frame->tsRiriziConsumption};
            if (IsRiriziGroup(sel)) {
                common::SetTabsVisibility(false, four + QList<QWidget *>{frame->tsRiriziGroup});
                // A group with GroupID -1 leaves all five pages hidden, and stop then keeps the
                // page timer from starting for a page that is not there.
                if (RiriziNodeData(sel).GroupID == -1)
                    stop = true;
                else
                    common::SetTabsVisibility(true, {frame->tsRiriziGroup});
            } else {
                // Reached for every selection that is not a Ririzi group, so nodes of other kinds
                // get the four meter pages too.
                common::SetTabsVisibility(false, {frame->tsRiriziGroup});
                common::SetTabsVisibility(true, four);
            }
        } catch (const std::exception &) {
        }
        if (!stop)
            frame->RestartPageTimer();
    } catch (const std::exception &e) {
        throw common::Error(QStringLiteral("  TVUchetChange error: ") + QString::fromUtf8(e.what()));
    }
}

}  // namespace quorvel::analysis::gui
