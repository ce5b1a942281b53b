// The commands of the LIS-200 frame that change the object tree: delete, delete all, delete subordinates,
// properties, new customer and virtual device, subordination and the answer to a dropped node.

#include "analysis/AnalizUtils.h"
#include "analysis/gui/ArchiveViewFrame.h"
#include "analysis/gui/ChangeDevForm.h"
#include "analysis/gui/CustProps.h"
#include "analysis/gui/DataAnForm.h"
#include "analysis/gui/FindInTree.h"
#include "analysis/gui/Lis200Frame.h"
#include "analysis/gui/PanelIntegratedDeviceFilter.h"
#include "analysis/gui/RiriziFrame.h"
#include "analysis/gui/TreeDragDrop.h"
#include "comm/Clock.h"
#include "common/DeviceHelpers.h"
#include "common/GasTreeDb.h"
#include "common/GasTreeFill.h"
#include "common/GasTreeHelpers.h"
#include "common/IniFile.h"
#include "common/ServerLogin.h"
#include "common/gui/GasTreeWidget.h"
#include "common/gui/MessageDlgCenter.h"
#include "common/gui/ProgressForm.h"
#include "common/gui/ServerLoginForm.h"
#include "common/gui/WindowRoutines.h"
#include "platform/AppFolder.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QMessageBox>
#include <QTabWidget>

#include <algorithm>

namespace quorvel::analysis::gui {

using common::MsgDlgType;
using common::TreeItem;

namespace {

// A question with its own caption, Yes and No, on top of every window.
bool askYes(QWidget *owner, const QString &caption, const QString &text)
{
    // The box gets its own flag so that it stays above other windows while it waits. Only an
    // explicit Yes gives true; closing the box or pressing Escape counts as No, so a dismissed
    // question changes nothing.
    QMessageBox box(QMessageBox::Question, caption, text, QMessageBox::Yes | QMessageBox::No, owner);
    box.setWindowFlag(Qt::WindowStaysOnTopHint);
    return box.exec() == QMessageBox::Yes;
}

// Ties the wait cursor to a scope. Qt keeps override cursors on a stack, so each push needs one
// matching pop, and the destructor supplies it on early returns and exceptions too.
struct WaitCursor {
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
};

// The node to select when `gone` leave the tree: a sibling that stays (the previous first), else the parent.
TreeItem *nodeToSelectAfter(TreeItem *node, const std::vector<TreeItem *> &gone)
{
    // A node stays when it is not listed in `gone`. The pointers are only compared here, so the
    // list must be built while the nodes still exist.
    auto staying = [&gone](TreeItem *n) { return std::find(gone.begin(), gone.end(), n) == gone.end(); };
    // With siblings A, B, C, D, where B and C go and C is `node`, the walk skips B and returns A.
    // If A did not exist, the next loop would return D.
    for (TreeItem *n = node->getPrevSibling(); n; n = n->getPrevSibling())
        if (staying(n))
            return n;
    for (TreeItem *n = node->getNextSibling(); n; n = n->getNextSibling())
        if (staying(n))
            return n;
    // No sibling survives, so the parent takes the selection; for a top-level node this is null
    // and the caller must cope with that.
    return node->parent();
}

}  // namespace

// Reads a flag from an INI file in the application folder instead of asking another object, so the
// answer is as fresh as the file at the moment of the call.
bool TFrmLis200::ReadingInProgress()
{
    const QString file = QDir(platform::appFolder()).filePath(QStringLiteral("QuorvelRDS.ini"));
    bool ok = false;
    const int value = common::ReadIni(file, QStringLiteral("CONNECT"), QStringLiteral("BOOLCONNECT")).trimmed().toInt(&ok);
    // Text that is not a whole number counts as a reading in progress. So "0" gives false, while
    // "1" and an empty value both give true, and deletion is held back when the state is unknown.
    return !ok || value != 0;
}

// Tests the reading state first and reports it itself, so a caller only has to return on false.
// The general check runs only when no reading is going on.
bool TFrmLis200::deletionAllowed()
{
    if (ReadingInProgress()) {
        common::MessageDlgCenter(QStringLiteral("Нельзя удалить прибор в процессе считывания!"), MsgDlgType::Warning,
                                 QMessageBox::Ok);
        return false;
    }
    return treeChangeAllowed();
}

bool TFrmLis200::treeChangeAllowed() { return TreeChangeAllowed(Session); }

// Common entry of the commands that work on the selected node. The check is passed as a member
// pointer and runs only when the main form exists. A missing form or a refused check gives an
// empty result, so callers can test `node` alone to cover these cases and an empty selection.
TFrmLis200::TreeCommand TFrmLis200::treeCommand(bool (TFrmLis200::*allowed)())
{
    TQuorvel_DataAnForm *form = MainForm();
    if (!form || !(this->*allowed)())
        return {};
    // The selection is read after the check, because the check may show a message and the node has
    // to be the one selected when the command really starts.
    return {form, &form->tree(), form->tree().selected()};
}

void TFrmLis200::actNodeDeleteExecute()
{
    auto [form, treeView, node] = treeCommand(&TFrmLis200::deletionAllowed);
    if (!node)
        return;
    common::GasTreeView &tree = *treeView;
    common::FirebirdDatabase &db = Session.IBDatabase1;
    // Stays the node itself when the user answers No or the device is refused, so the selection is
    // then unchanged.
    TreeItem *toSelect = node;
    // Taken before the deletion, since `node` may no longer be readable afterwards and the
    // parent's icon has to be refreshed at the end.
    TreeItem *parent = node->parent();
    QAction *deleteAction = form->action(QStringLiteral("actNodeDelete"));
    // Disabled until the closing steps, so the command cannot be started again through this action
    // while its dialogs and waits are running.
    deleteAction->setEnabled(false);
    comm::Clock &clock = this->clock ? *this->clock : comm::Clock::system();
    clock.wait(200);

    // Holds a failure until the tree update is closed, a selection is made and the action is
    // enabled again; only then is it thrown on.
    std::exception_ptr failure;
    const QString caption = QStringLiteral("Удаление узла учёта из БД");
    if (askYes(this, caption,
               QStringLiteral("Удалить из БД узел \"") + node->text() +
                   QStringLiteral("\"\rвместе со всеми подчинёнными объектами и данными?"))) {
        bool go = true;
        // Null for a customer node, which skips the device checks below and leads to the customer
        // branch.
        common::TGasDevice *device = common::IsDeviceNode(node) ? common::GasDevice(node) : nullptr;
        if (device) {
            const QString number = QString::number(device->DevNum);
            // A corrector that is part of a virtual device is refused outright; this test comes
            // before the question about whole devices, so the user is not asked in vain.
            if (device->IsMemberOfVirtual(db)) {
                QMessageBox::warning(this, QStringLiteral("Ошибка удаления прибора"),
                                     QStringLiteral("Корректор № ") + number + QStringLiteral(" нельзя удалить,\r") +
                                         QStringLiteral("пока он включен в виртуальный прибор!"));
                go = false;
            } else if (device->IsEK290() || device->DevType.toLower().contains(QLatin1String("fc1"))) {
                // One flow of such a device cannot go alone, so the user confirms a second time
                // that the whole device is meant. A No here cancels the deletion although the
                // first question was answered Yes.
                go = askYes(this, caption,
                            QStringLiteral("Поток %1 корректора № %2 нельзя удалить отдельно.\rУдалить из БД корректор "
                                           "№ %2 целиком?\"")
                                .arg(device->FlowNum)
                                .arg(number));
            }
        }
        if (go) {
            WaitCursor wait;
            // Paired with EndUpdateUchetTree below. The handler in between catches everything, so
            // the closing call is reached after a failure as well.
            BeginUpdateUchetTree(tree);
            try {
                if (device) {
                    // Starts with the selected flow and adds the siblings of the same device,
                    // because they leave together. The next selection is worked out now, while the
                    // sibling links can still be followed, and it must not land on another flow of
                    // this device.
                    std::vector<TreeItem *> flows{node};
                    common::AddSameDeviceSiblings(flows);
                    toSelect = nodeToSelectAfter(node, flows);
                    // Rows and flow nodes go together; a failure leaves both as they were.
                    device->DeleteFromTree(db, true);
                } else if (common::IsConsumerNode(node)) {
                    toSelect = nodeToSelectAfter(node, {node});
                    {
                        // The customer with everything below it, or nothing.
                        common::gastreedb::Transaction transaction(db);
                        common::GasConsumer(node)->DeleteFromTree(db, true);
                        // Leaving the scope without reaching this line, as when the deletion
                        // throws, abandons the changes.
                        transaction.commit();
                    }
                }
                // The remembered node may be the one just deleted, so the form must forget it
                // before it handles the next selection.
                form->oldSelectedNode = nullptr;
            } catch (...) {
                failure = std::current_exception();
                // Nodes may be gone whose rows are back: show what the database holds.
                toSelect = nullptr;
                // Membership in the tree is tested before the text is read, since the failed
                // deletion may already have destroyed the node. An empty text means there is
                // nothing to look for.
                const QString text = node && NodeInTree(tree, node) ? node->text() : QString();
                // An error during the refill is dropped here so that the original one, already
                // stored in `failure`, is what the caller gets.
                try {
                    form->DataAnaliz_Quorvel_Tree(false);
                } catch (...) {
                }
                // The refill can replace the node objects, so the old pointer is useless and the
                // node is looked up by its text.
                if (!text.isEmpty())
                    toSelect = common::FindNodeByTextExactFirst(tree, text);
            }
            EndUpdateUchetTree(tree);
        }
    }
    // After a refill the old parent pointer may be stale, hence the check before its icon is
    // updated.
    if (NodeInTree(tree, parent))
        common::SetGasTreeNodeImageIndex(parent);
    // Selects only a node that is in the tree and carries data. Otherwise there is no new
    // selection to rely on, and the state of the commands is updated directly.
    if (NodeInTree(tree, toSelect) && toSelect->data())
        tree.setSelected(toSelect);
    else
        UpdateSelectedNodeCommands();
    clock.wait(200);
    deleteAction->setEnabled(true);
    if (failure)
        std::rethrow_exception(failure);
}

// Clears the tables in one transaction and then refills the tree, whether or not the deletion
// worked.
void TFrmLis200::actNodeDeleteAllExecute()
{
    TQuorvel_DataAnForm *form = MainForm();
    if (!form)
        return;
    if (!deletionAllowed())
        return;
    if (!askYes(this, QStringLiteral("Удаление всех потребителей"),
                QStringLiteral("Удаляемые данные невозможно восстановить!\rУдалить из БД все объекты и данные учёта?")))
        return;
    WaitCursor wait;
    common::FirebirdDatabase &db = Session.IBDatabase1;
    // One transaction: everything goes, or nothing. The virtual devices and the alarm descriptions go too,
    // so no row is left pointing at a deleted device.
    static const char *const statements[] = {
        "delete from virtnodedevs", "delete from virtualnode", "delete from alarmek280",
        "delete from actvalues",    "delete from audit",       "delete from cust where custnum > 3",
        "delete from dailyvalues",  "delete from devices",     "delete from int260",
        "delete from intval",       "delete from monvalues",   "delete from paramarc",
        "delete from sysstat"};
    try {
        // Declared inside the try block, so it is destroyed, and the work undone, before the
        // handler opens its message box; no transaction stays open while the user reads it.
        common::gastreedb::Transaction transaction(db);
        // Runs the statements in the order of the array. The `cust` table is the only one not
        // emptied: a row with custnum 3 stays and one with 4 goes.
        for (const char *sql : statements)
            common::gastreedb::exec(db, QLatin1String(sql));
        transaction.commit();
    } catch (const std::exception &) {
        // The error ends here with a message and is not thrown on, so control continues to the
        // refill below.
        common::MessageDlgCenter(QStringLiteral("Удаление всех узлов не удалось."), MsgDlgType::Error, QMessageBox::Ok);
    }
    form->DataAnaliz_Quorvel_Tree(false);
    UpdateSelectedNodeCommands();
}

// Deletes what lies below a customer but keeps the customer, then finds and selects it again.
void TFrmLis200::actNodeClearExecute()
{
    auto [form, treeView, node] = treeCommand(&TFrmLis200::treeChangeAllowed);
    if (!common::IsConsumerNode(node) || !node->hasChildren())
        return;
    common::GasTreeView &tree = *treeView;
    if (!askYes(this, QStringLiteral("Удаление подчинённых узлов из БД"),
                QStringLiteral("Удалить из БД все подчинённые объекты узла\r\"") + node->text() +
                    QStringLiteral("\" вместе с их данными?")))
        return;
    // Text and number are copied before the deletion, because a refill after a failure may replace
    // `node`.
    const QString text = node->text();
    const int custNum = common::GasConsumer(node)->CustNum;
    common::FirebirdDatabase &db = Session.IBDatabase1;
    // Raised to the maximum while nodes disappear, so that delayed change handling does not run on
    // a half-deleted tree; it is set to 200 again below.
    tree.setChangeDelay(INT_MAX);
    std::exception_ptr failure;
    {
        // This block ends before the selection is restored, so the normal cursor is back by then.
        WaitCursor wait;
        common::ProgressFormVar progress;
        common::ProgressFormInitialize(progress, true, 3, 1, QStringLiteral("Удаление данных..."), QString());
        comm::Clock &clock = this->clock ? *this->clock : comm::Clock::system();
        clock.wait(200);
        // Lets the progress window be drawn before the deletion, which then keeps this thread
        // busy.
        QCoreApplication::processEvents();
        try {
            common::gastreedb::Transaction transaction(db);
            common::GasConsumer(node)->DeleteChildren(db, true);
            // A child the model could not delete stays under the customer: then nothing is deleted.
            if (node->hasChildren())
                throw common::GasTreeError(QStringLiteral("Не все подчинённые узлы удалены"));
            transaction.commit();
        } catch (...) {
            // Kept rather than thrown at once, so that the progress window is closed and the
            // change delay restored first.
            failure = std::current_exception();
            try {
                form->DataAnaliz_Quorvel_Tree(false);
            } catch (...) {
            }
        }
        common::ProgressFormQuit(progress);
    }
    tree.setSelected(nullptr);
    tree.setChangeDelay(200);
    // The number identifies the customer even if another node has the same text. The text search
    // below is only the fallback when no node carries that number.
    TreeItem *customer = common::FindNodeByCondition(tree, [custNum](const TreeItem *n) {
        return common::IsConsumerNode(n) && common::GasConsumer(n)->CustNum == custNum;
    });
    tree.setSelected(customer ? customer : common::FindNodeByTextExactFirst(tree, text));
    if (failure)
        std::rethrow_exception(failure);
}

// Picks the dialog by the kind of node, then refreshes the information pages and the selection.
void TFrmLis200::actNodePropertiesExecute()
{
    auto [form, treeView, node] = treeCommand(&TFrmLis200::treeChangeAllowed);
    if (!node)
        return;
    common::GasTreeView &tree = *treeView;
    bool accepted = false;
    if (common::IsConsumerNode(node) && frmCustomerProps) {
        accepted = EditCustomerInDialog(*frmCustomerProps, Session.IBDatabase1, tree, common::GasConsumer(node)->CustNum,
                                        node);
        // Editing may have changed the tree, so the node is taken from the current selection
        // instead of the old pointer.
        node = tree.selected();
        Lis200_ShowCusInfo();
    } else if (common::IsDeviceNode(node)) {
        common::TGasDevice *device = common::GasDevice(node);
        if (device->IsReal()) {
            if (ChangeDevForm) {
                // The form is told which device to edit before it opens, as the number is its only
                // input here.
                ChangeDevForm->DevNum = device->DevNum;
                accepted = ChangeDevForm->exec() == QDialog::Accepted;
                Lis200_ShowDevInfo();
            }
        } else if (EditVirtualDevice) {
            // A device that is not real is edited through this replaceable function, which may be
            // unset. Passing an existing number edits that device; actNodeCreateVirtExecute passes
            // -1 to create one.
            accepted = EditVirtualDevice(node->parent(), device->DevNum);
        }
        if (accepted && tsInterval->isVisible())
            Lis200_ShowIntervalInfo();
    }
    // The node is checked again because a dialog may have rebuilt the tree. On the archives page
    // the selection is left alone.
    if (pgcUchet->currentWidget() != tsArchives && NodeInTree(tree, node)) {
        tree.setSelected(node);
        form->tvTreeViewHeaderChange(node);
    }
}

void TFrmLis200::actNodeCreateCustExecute()
{
    TQuorvel_DataAnForm *form = MainForm();
    if (!form || !frmCustomerProps || !treeChangeAllowed())
        return;
    // -1 marks a customer that does not exist yet; without this the form would keep the number
    // from its last use.
    frmCustomerProps->CustNumber = -1;
    if (frmCustomerProps->exec() == QDialog::Accepted) {
        frmCustomerProps->SaveTheCustomerToDB();
        if (pgcUchet->isHidden())
            form->DataAnaliz_Quorvel_Tree(false);
    }
    common::FirebirdDatabase &db = Session.IBDatabase1;
    // Commits only a transaction that no Transaction object owns, since such an owner must decide
    // itself between commit and rollback. This also runs after a cancelled dialog, so nothing is
    // left open by reading.
    if (db.transactionActive() && !common::gastreedb::Transaction::isOpen(db))
        db.commit();
}

void TFrmLis200::actNodeCreateVirtExecute()
{
    TQuorvel_DataAnForm *form = MainForm();
    if (!form || !treeChangeAllowed() || !EditVirtualDevice)
        return;
    common::FirebirdDatabase &db = Session.IBDatabase1;
    common::TGasConsumer *customer = common::NearestConsumer(form->tree().selected());
    // Commits when the function is left, on an exception too. Errors are swallowed because an
    // exception escaping a destructor would end the program.
    struct Commit {
        common::FirebirdDatabase &db;
        ~Commit()
        {
            try {
                if (db.transactionActive() && !common::gastreedb::Transaction::isOpen(db))
                    db.commit();
            } catch (...) {
            }
        }
    } commit{db};
    // The new device goes under the customer nearest to the selection, or gets a null parent if
    // there is none.
    EditVirtualDevice(customer ? customer->TreeNode() : nullptr, -1);
}

void TFrmLis200::actNodeSubordinateExecute()
{
    auto [form, treeView, node] = treeCommand(&TFrmLis200::treeChangeAllowed);
    if (!node)
        return;
    common::GasTreeView &tree = *treeView;
    if (common::IsDeviceNode(node) && common::GasDevice(node)->IsEK290()) {
        std::vector<TreeItem *> flows{node};
        // Counts the flows of this device that sit side by side. A list holding only the selected
        // flow has size 1 and ends the command; two or more let it go on.
        common::AddSameDeviceSiblings(flows);
        if (flows.size() < 2)
            return;
    }
    if (SubordinateNodeSwiftly(&Session.IBDatabase1, &tree, node, QCursor::pos())) {
        // True means the move was made. False has two meanings, told apart by the dialog result:
        // after a cancel the tree is left as it is, after an accepted choice it is refilled.
        form->oldSelectedNode = nullptr;
    } else if (FindInTreeOrGridForm().result() == QDialog::Accepted) {
        // A move that failed part-way: the tree shows what the database holds again.
        form->DataAnaliz_Quorvel_Tree(false);
    }
}

void TFrmLis200::actNodeSubordinateToNewExecute()
{
    TQuorvel_DataAnForm *form = MainForm();
    if (!form)
        return;
    common::GasTreeView &tree = form->tree();
    common::TGasDevice *device = SelectedDevice(tree);
    if (!device) {
        common::MessageDlgCenter(QStringLiteral("Не выбран узел прибора."), MsgDlgType::Warning, QMessageBox::Ok);
        return;
    }
    // Blocks a second start while the first one is still in its dialog, which runs its own event
    // loop.
    if (FIsSubordinateToNewDialogShown || !frmCustomerProps)
        return;
    FIsSubordinateToNewDialogShown = true;
    form->actionActivate = false;
    // Undoes both flags on every way out below. Pending events are processed first, while the
    // flags are still set, so a queued repeat of the command is turned away instead of opening a
    // second dialog.
    struct Restore {
        TFrmLis200 *frame;
        TQuorvel_DataAnForm *form;
        ~Restore()
        {
            QCoreApplication::processEvents();
            frame->FIsSubordinateToNewDialogShown = false;
            form->actionActivate = true;
        }
    } restore{this, form};
    TreeItem *deviceNode = device->TreeNode();
    // Kept for finding the device again, as saving the customer may rebuild the tree and make
    // `deviceNode` stale.
    const QString deviceText = deviceNode->text();
    if (!treeChangeAllowed())
        return;
    frmCustomerProps->CustNumber = -1;
    if (frmCustomerProps->exec() != QDialog::Accepted)
        return;
    frmCustomerProps->SaveTheCustomerToDB();
    // Read after the save, which is the step that creates the customer; null means there is
    // nothing to move the device under.
    common::TGasConsumer *newest = frmCustomerProps->NewestCust;
    if (!newest)
        return;
    // The new customer's node is now selected; the device is found again in the tree.
    if (!NodeInTree(tree, deviceNode))
        deviceNode = common::FindNodeByTextExactFirst(tree, deviceText);
    if (!deviceNode)
        return;
    tree.setSelected(deviceNode);
    if (common::SubordinateNodeToConsumer(Session.IBDatabase1, tree, common::GasNode(deviceNode), newest)) {
        form->oldSelectedNode = nullptr;
        // Called with the current selection after the move, so the form shows the device in its
        // new place.
        form->tvTreeViewHeaderChange(tree.selected());
        if (form->StatusBarFiltr && form->StatusBarFiltr->ShowDevObjSelectedInFilter(QStringLiteral("Ririzi")) &&
            form->FrameRirizi)
            form->FrameRirizi->ReconnectRiriziDatabase();
    }
}

void TFrmLis200::actNodeSubordinateToTopLevelExecute()
{
    auto [form, treeView, node] = treeCommand(&TFrmLis200::treeChangeAllowed);
    if (!node)
        return;
    common::GasTreeView &tree = *treeView;
    // Only a customer that has a parent may be raised; all other cases share one message.
    if (!node->parent() || common::IsServiceFolder(node) || common::IsDeviceNode(node) || !common::IsConsumerNode(node)) {
        common::MessageDlgCenter(QStringLiteral("Нельзя поднять узел на верхний уровень, если он уже на верхнем уровне. "
                                                "Или если выбранный узел является служебной папкой, узлом прибора."),
                                 MsgDlgType::Warning, QMessageBox::Ok);
        return;
    }
    common::TGasConsumer *customer = common::GasConsumer(node);
    // A null parent stands for the top level.
    customer->Subordinate(Session.IBDatabase1, nullptr);
    common::ReorderQuorvelTreeTopLevelFolders(&Session.IBDatabase1, tree, common::TNodeDeviceType::ndtAll);
    // The node is asked from the customer again instead of reusing `node`, because the move and
    // the reordering may have changed it.
    tree.setSelected(customer->TreeNode());
    DeleteDeviceChildren(customer->TreeNode());
    form->oldSelectedNode = nullptr;
}

void TFrmLis200::actNodeFindExecute()
{
    TQuorvel_DataAnForm *form = MainForm();
    if (form && form->isVisible())
        SelectNodeSwiftly(&Session.IBDatabase1, &form->tree());
}

// Turns a finished drop into a database change. The moved node is used only to learn its kind,
// number and text; afterwards the tree is refilled from the database, so the outcome on screen
// does not depend on the drop itself.
void TFrmLis200::NodeDropped(TreeItem *aMovedNode, TreeItem *aOldParent, TreeItem *aNewParent)
{
    TQuorvel_DataAnForm *form = MainForm();
    if (!form)
        return;
    common::GasTreeView &tree = form->tree();
    // Copied first, because the refill on either path can destroy the node and the text is then
    // the only way to find it.
    const QString movedText = aMovedNode->text();
    const QString target = aNewParent ? QStringLiteral("«") + aNewParent->text() + QStringLiteral("»")
                                      : QStringLiteral("<ВЕРХНИЙ УРОВЕНЬ>");
    QMessageBox ask(QMessageBox::Question, QStringLiteral("Подтверждение"),
                    QStringLiteral("Подчинить узел  к узлу ") + target + u'?', QMessageBox::Yes | QMessageBox::No, this);
    // The permission check runs only after a Yes, so a user who declines sees no further message.
    const bool accepted = ask.exec() == QMessageBox::Yes && treeChangeAllowed();
    // Every answer below ends with the tree as the database holds it: the drop tools must not reselect.
    WasTreeDragDropConfirmedByUser = false;
    if (!accepted) {
        form->DataAnaliz_Quorvel_Tree(false);
        TreeItem *select = nullptr;
        if (form->StatusBarFiltr && form->StatusBarFiltr->ShowDevObjSelectedInFilter(QStringLiteral("Ririzi")))
            select = common::FindNextNodeContainingText(tree, movedText);
        // Clears the selection unless the Ririzi filter is active and a matching node was found.
        tree.setSelected(select);
        bDraGNDroped = true;
        return;
    }
    // Keeps the user from selecting or dragging in the tree during the write and the refill; it is
    // enabled again at the end.
    form->tvTreeViewHeader->setEnabled(false);
    common::FirebirdDatabase &db = Session.IBDatabase1;
    bool stored = true;
    try {
        // Null both for a drop on the top level and for a target that is not a customer.
        common::TGasConsumer *newParent = common::IsConsumerNode(aNewParent) ? common::GasConsumer(aNewParent) : nullptr;
        if (common::IsDeviceNode(aMovedNode)) {
            bDraGNDroped = true;
            // A device must have a customer above it, so it cannot be dropped on the top level;
            // the exception leads to the common error message below.
            if (!newParent)
                throw common::GasTreeError(QStringLiteral("неопределённый тип узла учёта"));
            const qint64 devNum = common::GasDevice(aMovedNode)->DevNum;
            // One statement moves every flow of the device.
            common::SubordinateDeviceToCustomerOnlyInDB(db, devNum, newParent->CustNum);
        } else if (common::IsConsumerNode(aMovedNode)) {
            common::TGasConsumer *moved = common::GasConsumer(aMovedNode);
            // -1 tells the database routine that there is no customer above, as for a drop on the
            // top level.
            const int parentNum = newParent ? newParent->CustNum : -1;
            // This routine reports failure by its result, which is turned into an exception so
            // that both kinds of failure reach the same handler.
            if (!common::SubordinateCustomerToCustomerOnlyInDB(db, moved->CustNum, parentNum))
                throw common::GasTreeError(QStringLiteral("UPDATE Cust"));
        } else {
            throw common::GasTreeError(QStringLiteral("неопределённый тип узла учёта"));
        }
    } catch (const std::exception &) {
        // Remembered so that the refill still runs but the node is not selected as if it had been
        // moved.
        stored = false;
        common::MessageDlgCenter(QStringLiteral("Ошибка записи в БД после перетаскивания узла."), MsgDlgType::Error,
                                 QMessageBox::Ok);
    }
    Q_UNUSED(aOldParent);
    // The refill shows what the database holds: the move with its other flows, or the tree as it was.
    form->DataAnaliz_Quorvel_Tree(false);
    form->oldSelectedNode = nullptr;
    // Searched by text, since the refill may have created new node objects.
    TreeItem *select = common::FindNodeByTextExactFirst(tree, movedText);
    if (stored && select)
        tree.setSelected(select);
    form->tvTreeViewHeader->setEnabled(true);
}

}  // namespace quorvel::analysis::gui
