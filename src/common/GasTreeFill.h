#pragma once

// The analysis program's customer tree: service folders, subordination with sibling flows, and the
// fill of the tree from the database.

#include "common/GasTreeHelpers.h"
#include "common/GasTreeHooks.h"

#include <QHash>
#include <QSet>

namespace quorvel::common {

// Texts of the first visible and the selected node, remembered over a refill.
struct TGUIState {
    QString OldTopText;
    QString OldSelectedText;
};

void EnsureServiceFoldersExist(GasTreeDatabase &db);

bool SubordinateNodeToConsumer(GasTreeDatabase &db, GasTreeView &tree, TGasNode *node, TGasConsumer *target);

void FillGasTreeFromDB(GasTreeDatabase &db, GasTreeView &tree, TNodeDeviceType mode,
                       const GasTreeFillHooks &hooks = {});

// The node text of a device ("EK270 № 123456", "EK290 № 123456.2", "Счётчик QSonic № 1", the name of
// a virtual device).
QString GasDeviceNodeText(const TGasDevice &device);

bool DeviceMatchesProtocolFilter(const TGasDevice &device, const GasTreeFillHooks &hooks);

// The fill's lists: customers keyed "#" + CustNum in the order of the Cust rows.
struct GasTreeFillLists {
    std::vector<TGasConsumer *> consumers;
    QHash<QString, TGasConsumer *> byKey;
    QSet<const TGasConsumer *> placing;  // customers whose parents are being placed (cycle guard)
    TGasConsumer *find(int custNum) const { return byKey.value(QStringLiteral("#%1").arg(custNum)); }
};

void SubordinateConsumerToParentNode(GasTreeView &tree, GasTreeFillLists &lists, TGasConsumer *consumer);
void SubordinateDeviceToParentNode(GasTreeDatabase &db, GasTreeView &tree, GasTreeFillLists &lists,
                                   TGasDevice *device, const GasTreeFillHooks &hooks = {});

}  // namespace quorvel::common
