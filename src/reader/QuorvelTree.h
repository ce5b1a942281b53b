// The reader's tree of customers and devices: its fill from the database, its sort order and the small
// searches its window uses.
#pragma once

#include <QString>

#include <functional>

#include "common/GasTreeFill.h"

namespace quorvel::reader {

struct ReaderState;

// What the main window lends the fill (each optional).
struct QuorvelTreeFillHooks {
  // Runs before the fill: scaling of the filter panel, the quick-read group's header.
  std::function<void()> prepare;
  // The filter panel of the main window; every device is accepted without one.
  const common::TDeviceFilter *deviceFilter = nullptr;
  // A customer row read while the program starts (the quick-read list records its text).
  std::function<void(const common::TGasConsumer &)> customerRead;
  // A device row the filter accepted, before it is placed (the quick-read list builds its panel).
  std::function<void(common::TGasDevice &)> deviceAccepted;
};

// The most device rows the quick-read list counts.
inline constexpr int kQuickReadRowsLimit = 81;

// Node text of a device in the reader's tree: "Передатчик № " for ET211, "EK280 № " for EK280R, else the type
// and " № " before the number; an EK290 adds "." and its flow; a virtual device shows its name.
QString QuorvelDeviceNodeText(const common::TGasDevice &device);

// Rebuilds the tree from Cust, Devices and VirtualNode. Sets the state's device row count nQS (at most 81)
// and counts the customer rows read while StartProgram is set in kEK. Database errors propagate after the
// tree was finished.
void QS_FillQuorvelTree(common::GasTreeDatabase &db, common::GasTreeView &tree, common::TNodeDeviceType filter,
                        ReaderState &state, const QuorvelTreeFillHooks &hooks = {});

// The sort order of the reader's tree (> 0: node1 goes after node2): inside the unsorted folder the
// processed and imported folders come first; otherwise the texts by their code units.
int QuorvelTreeCompare(const common::TreeItem *node1, const common::TreeItem *node2);

// Selects the first node whose text equals `text`; returns it (none when no node has that text).
common::TreeItem *TSpisok_RabQuickSearch(common::TreeView &tree, const QString &text);
// The device of the selected node when that node is a device node.
common::TGasDevice *SelectedDevice(const common::TreeView &tree);

}  // namespace quorvel::reader
