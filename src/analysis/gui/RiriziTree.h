#pragma once

// Ririzi nodes of the object tree: the data object of a meter or group node and the routines that
// recognise them and set the main window's commands and the Ririzi frame's pages for the selected node.

#include "common/TreeItems.h"

#include <QString>

namespace quorvel::analysis::gui {

class TQuorvel_DataAnForm;

class TRiriziData : public common::TreeObject {
public:
    bool IsMeter = false;
    // Key of a group node; -1: a group without a group page.
    qint32 GroupID = -1;
    QString Met, MeterType, LastConn, DateCre, DateMod, Comment, Abonent, OrderNum, Email, Telephone, City, Street,
        House, Door, Address;
};

bool IsRiriziNode(const common::TreeItem *node);
bool IsRiriziMeter(const common::TreeItem *node);
bool IsRiriziGroup(const common::TreeItem *node);
// Throws std::bad_cast for a node of any other kind.
TRiriziData &RiriziNodeData(const common::TreeItem *node);
// The node itself for a group, the parent of a meter, else nullptr.
common::TreeItem *RiriziGroupNode(common::TreeItem *node);

// Enables the window's commands and the Ririzi frame's pages for the selected node (only while the tree is
// visible); errors other than those of the page switching come back as "  TVUchetChange error: " + text.
void UpdateSelectedNodeCommands(TQuorvel_DataAnForm &form);

}  // namespace quorvel::analysis::gui
