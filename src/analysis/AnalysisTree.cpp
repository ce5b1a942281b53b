/*
 * Holds the rules behind the object tree of the analysis window: captions, sibling order, the
 * remembered selection, the gas-day start and the ban on drops. RememberTreeNode writes the
 * selection to the settings file; on a later start RememberedDeviceText reads the device text
 * back, and TreeItemSearch can turn that text into a node. Sibling order depends on node texts
 * alone, while the gas-day start and the drop rule may also query the database. Nothing is cached
 * here, so each call sees the current tree and settings.
 */
#include "analysis/AnalysisTree.h"

#include "analysis/VirtualDevices.h"

#include "analysis/AnalizUtils.h"
#include "common/ConnectParams.h"
#include "common/GasTreeDb.h"
#include "common/GasTreeHelpers.h"
#include "common/QuorvelIni.h"

namespace quorvel::analysis {

using common::TGasDevice;
using common::TreeItem;

QString AnalysisWindowCaption()
{
    const bool server = common::Quorvel_INIRead(QStringLiteral("Interface"), QStringLiteral("UseServerDBAsDefault"),
                                                QString()) == QLatin1String("ON");
    return kAnalysisTitle + QStringLiteral(" - ") +
           common::DBStorageTypeCaption(server ? common::kStorageServerFB : common::kStorageLocalFB);
}

QString TreeNodeIndexText(const QString &nodeText)
{
    // In "EK270 № 123" the sign is at position 6, so the text from position 8, "123", is returned.
    // The character after the sign is dropped whatever it is, so node texts must keep a separator
    // there.
    const int sign = nodeText.indexOf(QChar(0x2116));
    return sign < 0 ? QString() : nodeText.mid(sign + 2);
}

void RememberTreeNode(int windowTag, const QString &index, const QString &indexType, const QString &indexText)
{
    if (windowTag < 0)
        return;
    const QString section = QStringLiteral("TreeViewIndex");
    common::Quorvel_INIRemember(section, QStringLiteral("Index"), index);
    common::Quorvel_INIRemember(section, QStringLiteral("IndexType"), indexType);
    common::Quorvel_INIRemember(section, QStringLiteral("IndexText"), indexText);
}

TReportCaptions ReportCaptions(const TGasDevice &device)
{
    const QString number = QString::number(device.DevNum);
    TReportCaptions c;
    c.mms = QStringLiteral("Формирование отчёта MMS по прибору ") + device.DevType + QStringLiteral(" №") + number;
    // Only the Lis200 caption shows an EK280R as EK280; the other two keep the stored type.
    const QString lisType = device.DevType == QLatin1String("EK280R") ? QStringLiteral("EK280") : device.DevType;
    c.lis200 = QStringLiteral("Формирование отчёта Lis200 по прибору ") + lisType + QStringLiteral(" №") + number;
    // Number 123 with flow 2 gives "№123.2" for an EK290.
    if (device.IsEK290())
        c.lis200 += QLatin1Char('.') + QString::number(device.FlowNum);
    c.modbus = QStringLiteral("Формирование отчёта Modbus по прибору ") + device.DevType + QStringLiteral(" №") + number;
    return c;
}

int CompareTreeNodes(const TreeItem *node1, const TreeItem *node2)
{
    auto unsortedParent = [](const TreeItem *n) {
        return n->parent() && (n->parent()->text() == QStringLiteral("яяяяя") ||
                               n->parent()->text() == QStringLiteral("Неразобранные"));
    };
    auto serviceSub = [](const TreeItem *n) {
        return n->text() == QStringLiteral("Обработанные") || n->text() == QStringLiteral("Импортированные");
    };
    // The order between the two service folders themselves is by text.
    if (unsortedParent(node1) && unsortedParent(node2) && !(serviceSub(node1) && serviceSub(node2))) {
        if (serviceSub(node2))
            return 1;
        if (serviceSub(node1))
            return -1;
    }
    // Also reached inside the unsorted folder when neither node is a service folder, or when both
    // are.
    const int c = QString::compare(node1->text(), node2->text(), Qt::CaseSensitive);
    return c > 0 ? 1 : (c < 0 ? -1 : 0);
}

TreeItem *TreeItemSearch(const common::TreeView *tree, const QString &text)
{
    if (!tree || text.isEmpty())
        return nullptr;
    TreeItem *containing = nullptr;
    for (TreeItem *n : tree->allNodes()) {
        if (!common::IsDeviceNode(n))
            continue;
        // An exact match wins even after a partial one was noted: a search for "EK270 № 12" passes
        // over an earlier "EK270 № 123".
        if (n->text() == text)
            return n;
        if (!containing && n->text().contains(text))
            containing = n;
    }
    return containing;
}

QString RememberedDeviceText()
{
    try {
        const QString type = common::Quorvel_INIRead(QStringLiteral("TreeViewIndex"), QStringLiteral("IndexType"), QString());
        if (type.compare(QLatin1String("Device"), Qt::CaseInsensitive) != 0)
            return {};
        return common::Quorvel_INIRead(QStringLiteral("TreeViewIndex"), QStringLiteral("IndexText"), QString());
    } catch (const std::exception &) {
        // Settings that cannot be read count as no remembered device; TreeItemSearch answers the
        // empty text with no node.
        return {};
    }
}

namespace {

QTime timeOfDay(const QVariant &v)
{
    if (v.isNull() || !v.isValid())
        throw common::Error(QStringLiteral("Начало газовых суток не задано"));
    // QVariant does not convert a QTime to a QDateTime, so a plain time has to be taken before the
    // conversion below.
    if (v.typeId() == QMetaType::QTime)
        return v.toTime();
    const QDateTime dt = v.toDateTime();
    if (!dt.isValid())
        throw common::Error(QStringLiteral("Начало газовых суток не задано"));
    return dt.time();
}

}  // namespace

QTime DeviceGasDayStart(common::FirebirdDatabase &db, const TGasDevice *device)
{
    if (!device)
        throw common::Error(QStringLiteral("Error in GasDayStart(): SelectedDevice=nil!"));
    if (device->IsReal())
        return timeOfDay(device->DayBoundPr);
    // A virtual device's start is loaded from the database on each call, not taken from the tree's
    // device.
    return timeOfDay(LoadVirtualDevice(db, int(device->DevNum)).DayBoundPr);
}

QTime GasDayStart(common::FirebirdDatabase &db, const common::TreeView &tree)
{
    try {
        return DeviceGasDayStart(db, SelectedDevice(tree));
    } catch (const std::exception &) {
        // Reached after any failure above, a selected device without a day start included. An
        // error from this second attempt goes to the caller.
        return DeviceGasDayStart(db, SelectedParentDevice(tree));
    }
}

bool DropBanned(common::FirebirdDatabase &db, const TreeItem *target, const TreeItem *source)
{
    if (common::IsDeviceNode(target) || common::IsInsideOfServiceFolder(target))
        return true;
    // A source that is no device, such as a folder, passes. Membership is asked of the database
    // only for a device that is not itself virtual.
    if (const TGasDevice *d = NodeDevice(source))
        return d->IsVirtual() || d->IsMemberOfVirtual(db);
    return false;
}

}  // namespace quorvel::analysis
