// The LIS-200 frame's own device changes: deleting the selected device (message 1324) and storing the
// descriptions of the discrete inputs.

#include "analysis/AnalizUtils.h"
#include "analysis/Lis200DeviceStore.h"
#include "analysis/gui/DataAnForm.h"
#include "analysis/gui/Lis200Frame.h"
#include "common/GasTreeHelpers.h"
#include "common/gui/ProgressForm.h"
#include "common/gui/ValueListEditor.h"

#include <QApplication>
#include <QMessageBox>

namespace quorvel::analysis::gui {

using common::TreeItem;

namespace {

// The node after the selected one in display order, else the one before it (both outside `gone`).
TreeItem *nextOrPrevious(const common::TreeView &tree, const std::vector<TreeItem *> &gone)
{
    const auto nodes = tree.allNodes();
    // A node counts as gone when it is in the list itself or lies below a listed node, so the
    // result never points into a subtree that is about to be deleted.
    auto isGone = [&gone](const TreeItem *n) {
        for (const TreeItem *g : gone)
            if (n == g || n->hasAsParent(g))
                return true;
        return false;
    };
    // With no selection, or a selected node missing from the list, there is no position to search
    // from and the result is null.
    auto it = std::find(nodes.begin(), nodes.end(), tree.selected());
    if (it == nodes.end())
        return nullptr;
    // Later nodes are tried first. With nodes A, B, C, D and B selected, gone {B, C} gives D,
    // while gone {B, C, D} falls through to the backward loop and gives A.
    for (auto next = it + 1; next != nodes.end(); ++next)
        if (!isGone(*next))
            return *next;
    // The iterator steps back before it is read, so the first node is still tested and the
    // selected one is not.
    for (auto prev = it; prev != nodes.begin();) {
        --prev;
        if (!isGone(*prev))
            return *prev;
    }
    return nullptr;
}

}  // namespace

// Asks for confirmation, removes the stored data and only then the tree nodes, and finally moves
// the selection to a surviving neighbour.
void TFrmLis200::DeleteSelectedDevice()
{
    TQuorvel_DataAnForm *form = MainForm();
    if (!form)
        return;
    common::GasTreeView &tree = form->tree();
    common::TGasDevice *device = SelectedDevice(tree);
    if (!device) {
        QMessageBox box(QMessageBox::Warning, QStringLiteral("Ошибка"), QStringLiteral("Выберите прибор!"),
                        QMessageBox::Ok, this);
        box.setWindowFlag(Qt::WindowStaysOnTopHint);
        box.exec();
        return;
    }
    TreeItem *node = device->TreeNode();
    {
        QMessageBox ask(QMessageBox::Question, QStringLiteral("Удаление прибора"),
                        QStringLiteral("Удалить прибор \"") + node->text() + QStringLiteral("\"?"),
                        QMessageBox::Yes | QMessageBox::No, this);
        ask.setWindowFlag(Qt::WindowStaysOnTopHint);
        // Closing the box without an answer counts as No.
        if (ask.exec() != QMessageBox::Yes)
            return;
    }
    common::FirebirdDatabase &db = Session.IBDatabase1;
    // Checked before anything is deleted: a device still listed in a virtual device is refused,
    // with its number in the message.
    if (device->IsMemberOfVirtual(db)) {
        QMessageBox::warning(this, QStringLiteral("Ошибка удаления прибора"),
                             QStringLiteral("Корректор № %1 нельзя удалить,\rпока он включен в виртуальный прибор!")
                                 .arg(device->DevNum));
        return;
    }
    // Every flow node of the device goes with its rows; a failure keeps the nodes and the rows.
    std::vector<TreeItem *> flows{node};
    if (device->IsReal())
        common::AddSameDeviceSiblings(flows);
    // Chosen while the nodes still exist, because the search needs the selected node's place in
    // the tree. It is applied only after the deletion.
    TreeItem *toSelect = nextOrPrevious(tree, flows);
    // Each path below, success or reported error, closes this update with one EndUpdateUchetTree
    // call.
    BeginUpdateUchetTree(tree);
    try {
        if (device->IsReal()) {
            common::ProgressFormVar progress;
            common::ProgressFormInitialize(progress, true, 10, 1, QStringLiteral("Удаление прибора..."), QString(),
                                           false, nullptr, common::kNoLeadWindow, common::ProgressPosition::Designed);
            try {
                // The rows go before the nodes. If this throws, the loop that deletes the nodes is
                // not reached. The callback advances the progress form.
                DeleteDeviceData(db, device->DevNum, [&progress] { common::ProgressFormStepIt(progress); });
            } catch (...) {
                // The progress form is closed here, then the error goes on to the outer handler,
                // which ends the tree update and shows the message.
                common::ProgressFormQuit(progress);
                throw;
            }
            common::ProgressFormQuit(progress);
            for (auto it = flows.rbegin(); it != flows.rend(); ++it)
                common::DeleteNodeAndObjects(*it);
        } else {
            // The virtual device's member list and row, then its node.
            device->DeleteFromTree(db, true);
        }
    } catch (const std::exception &e) {
        EndUpdateUchetTree(tree);
        QMessageBox::critical(this, QStringLiteral("Ошибка удаления прибора"), common::gasTreeErrorText(e));
        return;
    }
    EndUpdateUchetTree(tree);
    // The form's remembered node may be one of those just deleted, so it is cleared before the
    // selection changes.
    form->oldSelectedNode = nullptr;
    tree.setSelected(toSelect);
}

void TFrmLis200::btnSaveDeDiscriptClick()
{
    TQuorvel_DataAnForm *form = MainForm();
    if (!form || !treeChangeAllowed())
        return;
    common::GasTreeView &tree = form->tree();
    common::TGasDevice *device = SelectedDevice(tree);
    if (!device)
        return;
    // Slots 0 to 5 hold the "on" texts and 6 to 11 the "off" texts. For i = 2 the key is "Вход
    // DE3", and its texts go to slots 2 and 8.
    std::array<QString, 12> texts;
    for (int i = 0; i < 6; ++i) {
        const QString key = QStringLiteral("Вход DE%1").arg(i + 1);
        // Cut before saving, so the database call and the device objects receive the same
        // shortened text.
        texts[size_t(i)] = vleAttenOn->Values(key).left(kAlarmDescriptionLength);
        texts[size_t(i + 6)] = vleAttenOff->Values(key).left(kAlarmDescriptionLength);
    }
    try {
        SaveDiscreteInputDescriptions(Session.IBDatabase1, device->DevNum, texts);
    } catch (const std::exception &e) {
        // Returning here leaves DEOn and DEOff of the devices as they were.
        QMessageBox::critical(this, QStringLiteral("Ошибка"), common::gasTreeErrorText(e));
        return;
    }
    // The device objects change only once the rows are stored: the flow shown and, for an EK290, its companion.
    std::vector<TreeItem *> flows{device->TreeNode()};
    if (device->IsEK290())
        common::AddSameDeviceSiblings(flows);
    // Nodes that carry no gas device are skipped.
    for (TreeItem *n : flows)
        if (common::TGasDevice *d = common::GasDevice(n))
            for (int i = 0; i < 6; ++i) {
                d->DEOn[size_t(i)] = texts[size_t(i)];
                d->DEOff[size_t(i)] = texts[size_t(i + 6)];
            }
}

}  // namespace quorvel::analysis::gui
