/*
 * Builds, orders and searches the reader's tree of customers and devices. The fill passes its
 * callbacks to the common tree fill, which reads the rows, and those callbacks write the counters
 * kEK and nQS of the shared reader state. The node texts made here are also the keys for the sort
 * order and the text search.
 */
#include "reader/QuorvelTree.h"

#include <algorithm>

#include "reader/ReaderState.h"

namespace quorvel::reader {

using common::TreeItem;

QString QuorvelDeviceNodeText(const common::TGasDevice &d)
{
  if (d.IsVirtual())
    return d.VirtualNodeName;
  const QString number = QString::number(d.DevNum);
  QString text;
  if (d.DevType == QLatin1String("ET211"))
    text = QStringLiteral("Передатчик № ") + number;
  else if (d.DevType == QLatin1String("EK280R"))
    text = QStringLiteral("EK280 № ") + number;
  else
    text = d.DevType + QStringLiteral(" № ") + number;
  // Type EK290 with number 123456 and flow 2 gives "EK290 № 123456.2"; DeviceIndexOfNodeText
  // relies on this dot to cut the flow off again.
  if (d.IsEK290())
    text += QLatin1Char('.') + QString::number(d.FlowNum);
  return text;
}

void QS_FillQuorvelTree(common::GasTreeDatabase &db, common::GasTreeView &tree, common::TNodeDeviceType filter,
                        ReaderState &state, const QuorvelTreeFillHooks &hooks)
{
  if (hooks.prepare)
    hooks.prepare();
  // Reset before the rows are read, so a fill outside program start leaves the count at 0.
  state.kEK = 0;
  common::GasTreeFillHooks fill;
  fill.deviceFilter = hooks.deviceFilter;
  fill.deviceNodeText = QuorvelDeviceNodeText;
  fill.consumerRead = [&](const common::TGasConsumer &c) {
    if (!state.StartProgram)
      return;
    // Called before the increment, so the hook finds in kEK the number of customers read before
    // this one.
    if (hooks.customerRead)
      hooks.customerRead(c);
    ++state.kEK;
  };
  fill.devicesCounted = [&](int rows) { state.nQS = std::min(rows, kQuickReadRowsLimit); };
  fill.deviceAccepted = hooks.deviceAccepted;
  common::FillGasTreeFromDB(db, tree, filter, fill);
}

int QuorvelTreeCompare(const TreeItem *node1, const TreeItem *node2)
{
  auto inUnsorted = [](const TreeItem *n) {
    const TreeItem *p = n->parent();
    return p && (p->text() == QStringLiteral("яяяяя") || p->text() == QStringLiteral("Неразобранные"));
  };
  if (inUnsorted(node1) && inUnsorted(node2)) {
    if (node2->text() == QStringLiteral("Обработанные") || node2->text() == QStringLiteral("Импортированные"))
      return 1;
    if (node1->text() == QStringLiteral("Обработанные"))
      return -1;
  }
  // Digits compare as characters, not as numbers: "EK280 № 10" sorts before "EK280 № 9".
  const int c = QString::compare(node1->text(), node2->text(), Qt::CaseSensitive);
  return c > 0 ? 1 : c < 0 ? -1 : 0;
}

TreeItem *TSpisok_RabQuickSearch(common::TreeView &tree, const QString &text)
{
  TreeItem *found = common::FindNodeByCondition(tree, [&](const TreeItem *n) { return n->text() == text; });
  if (found)
    tree.setSelected(found);
  return found;
}

common::TGasDevice *SelectedDevice(const common::TreeView &tree)
{
  TreeItem *n = tree.selected();
  return common::IsDeviceNode(n) ? common::GasDevice(n) : nullptr;
}

}  // namespace quorvel::reader
