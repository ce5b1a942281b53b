// The analysis program's dialogs on a customer tree that other programs open: the search and subordination
// window and the virtual-device editor.
#pragma once

#include <QtGlobal>

#include <vector>

namespace quorvel::common {
class GasTreeView;
class TreeItem;
}  // namespace quorvel::common

namespace quorvel::analysis::gui {

class TreeNodeDialogs {
public:
  virtual ~TreeNodeDialogs() = default;
  // Lets the user find a node; the node found becomes selected.
  virtual void SelectNodeSwiftly(common::GasTreeView &tree) = 0;
  // Lets the user choose a customer for the nodes and moves them there; true when the dialog ended with OK.
  virtual bool SubordinateNodeSwiftly(common::GasTreeView &tree, const std::vector<common::TreeItem *> &nodes) = 0;
  // Edits the virtual device `virtualNumber` under the customer node `parent`.
  virtual void EditVirtualDevice(common::TreeItem *parent, qint64 virtualNumber) = 0;
};

}  // namespace quorvel::analysis::gui
