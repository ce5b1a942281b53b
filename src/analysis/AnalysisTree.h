#pragma once

// Rules of the analysis window's object tree: what is remembered of a selection in [TreeViewIndex], the
// report captions of a device, the order of siblings, the search for the remembered device, the gas-day
// start of the selection and the drop constraint.

#include "common/GasTree.h"
#include "common/TreeItems.h"

#include <QString>
#include <QTime>

namespace quorvel::common {
class FirebirdDatabase;
}

namespace quorvel::analysis {

inline const QString kAnalysisTitle = QStringLiteral("КВОРВЕЛ - Анализ данных");

// "КВОРВЕЛ - Анализ данных - " + "Серверная БД" when [Interface] UseServerDBAsDefault is exactly "ON",
// else "Локальная БД".
QString AnalysisWindowCaption();

// The part of a node text after the sign № and one more character; empty without the sign.
QString TreeNodeIndexText(const QString &nodeText);

// Writes [TreeViewIndex] Index, IndexType, IndexText, unless the window's tag is negative (start-up).
void RememberTreeNode(int windowTag, const QString &index, const QString &indexType, const QString &indexText);

// The texts of the report frames for a device.
struct TReportCaptions {
    QString mms;     // lbl1
    QString lis200;  // lbl3
    QString modbus;  // lblModbusReportType
};
TReportCaptions ReportCaptions(const common::TGasDevice &device);

// Order of siblings: inside the unsorted folder "Обработанные" and "Импортированные" come first; otherwise
// the texts by code units.
int CompareTreeNodes(const common::TreeItem *node1, const common::TreeItem *node2);

// The device node whose text equals `text`, else the first one (in display order) whose text contains it
// (letter case kept); none when the tree or the text is missing or nothing matches.
common::TreeItem *TreeItemSearch(const common::TreeView *tree, const QString &text);

// [TreeViewIndex] IndexText when IndexType is "Device" (letter case ignored), else empty.
QString RememberedDeviceText();

// The start of the gas day (time of day) of a device: a real device's DayBoundPr, a virtual device's
// programmed start (VirtualNode.DayBoundPr). Raises common::Error without a device.
QTime DeviceGasDayStart(common::FirebirdDatabase &db, const common::TGasDevice *device);
// The same for the selection: the selected device, else the device above the selected protocol node.
QTime GasDayStart(common::FirebirdDatabase &db, const common::TreeView &tree);

// Whether a drop of `source` on `target` is banned: a device target, a target inside the unsorted folder,
// or a source device that is virtual or a member of a virtual device.
bool DropBanned(common::FirebirdDatabase &db, const common::TreeItem *target, const common::TreeItem *source);

}  // namespace quorvel::analysis
