/*
 * Maintains the tree of gas consumers, devices and protocols together with the database rows
 * behind it. A tree node holds its object as data and the object points back to its node, so moves
 * and deletions must keep both sides in step. Subordinate() checks a move, updates the database,
 * and then changes the tree and the object's own fields, so a failed statement leaves the tree as
 * it was. Deletion goes down through DeleteChildren() and DeleteBrothers() and releases the very
 * objects whose methods are running, so the code after it works on local copies.
 */
#include "common/GasTree.h"

#include "common/DeviceHelpers.h"
#include "common/GasTreeHelpers.h"

#include <QSet>

#include <algorithm>
#include <typeinfo>

namespace quorvel::common {

namespace {

const QString kSubordinateCaption = QStringLiteral("Подчинить узел");

// Shows a refusal to the user when the node's tree has a prompt; otherwise the text is dropped and
// the refused move simply returns. With onlyOnAnalysisTree the message is limited to a tree whose
// tag is -1.
void warn(const TreeItem *node, const QString &text, bool onlyOnAnalysisTree)
{
    GasTreeView *tree = gasTreeOf(node);
    if (!tree || !tree->prompt)
        return;
    if (onlyOnAnalysisTree && tree->tag() != -1)
        return;
    tree->prompt->warning(kSubordinateCaption, text);
}

// The archive and data tables that hold a device's rows; a column name adds "and column = device type".
struct DeviceTable {
    const char *table;
    const char *typeColumn;
};

const DeviceTable kDeviceTables[] = {
    {"Int260", nullptr},
    {"MonValues", nullptr},
    {"DailyValues", nullptr},
    {"Audit", nullptr},
    {"SysStat", nullptr},
    {"ParamArc", nullptr},
    {"AlarmEK280", nullptr},
    {"MB_Devices", "Type"},
    {"MB_EK_Archive", "DevType"},
    {"MB_EK_Param", "DevType"},
    {"MMS_Devices", "Type"},
    {"MMS_Q_DAILY_ARC", "DevType"},
    {"MMS_Q_ERROR_ARC", "DevType"},
    {"MMS_Q_EVENT_ARC", "DevType"},
    {"MMS_Q_HOURS_ARC", "DevType"},
    {"MMS_Q_METROLOGY_ARC", "DevType"},
    {"MMS_Q_SYSPARAM_ARC", "DevType"},
    {"MMS_Q_ASTR_ARC", "DevType"},
    {"QSONIC_PARAM", "DevType"},
    {"QSONIC_PATHPARAM", nullptr},
    {"MB_FC_ASTR_PARAM", "DevType"},
    {"MMS_FC1_ASTR_ARC", "DevType"},
    {"MMS_FC1_GQ_INTERVAL", "DevType"},
    {"MMS_FC1_INTERVAL_FR_ARC", "DevType"},
    {"MMS_FC1_MONTHLY_FR_ARC", "DevType"},
    {"MMS_FC1_DAILY_ARC", "DevType"},
    {"MMS_FC1_DAILY_FR_ARC", "DevType"},
    {"MMS_FC1_EVENT_ARC", "DevType"},
    {"MMS_FC1_METROLOGY_ARC", "DevType"},
    {"MMS_FC1_SYSPARAM_ARC", "DevType"},
    {"MMS_FC1_SOFTWARE_INFO", nullptr},
};

// The device's channel numbers (all flows, QSonic rows excluded), without zeros and repeats in a row.
QVariantList deviceChannels(GasTreeDatabase &db, qint64 devNum)
{
    QVariantList out;
    qint64 previous = -1;
    for (const gastreedb::Row &r :
         gastreedb::rows(db,
                         QStringLiteral("SELECT PChNum, VChNum, TChNum, NChNum FROM Devices "
                                        "WHERE (DevNum = :p1) and (Type <> 'QSonic')"),
                         {devNum})) {
        // The previous number carries over from row to row and is updated by zeros too, so equal
        // numbers that are not adjacent both stay: 5, 5, 0, 5 gives 5, 5. That does no harm in the
        // IN list built from the result.
        for (int i = 0; i < 4; ++i) {
            const qint64 ch = r.value(i).toLongLong();
            if (ch != previous && ch != 0)
                out.append(ch);
            previous = ch;
        }
    }
    return out;
}

}  // namespace

// Deletes a device's rows from the tables that refer to it and from Devices last. DeleteFromTree()
// wraps the call in one transaction. The optional step callback runs after IntVal, after the
// ActValues stage even when that was skipped or failed, after each listed table the database has,
// and after Devices, so the number of calls depends on the schema.
void DeleteDeviceRows(GasTreeDatabase &db, qint64 devNum, const QString &devType, const std::function<void()> &step)
{
    auto stepped = [&step] {
        if (step)
            step();
    };
    // Read before anything is deleted, because the channel numbers come from the Devices rows that
    // go at the end.
    const QVariantList channels = deviceChannels(db, devNum);
    gastreedb::exec(db, QStringLiteral("DELETE FROM IntVal WHERE DevNum = :p1"), {devNum});
    stepped();
    if (!channels.isEmpty()) {
        // One placeholder per channel keeps the numbers bound: three channels give ":p1, :p2,
        // :p3".
        QStringList marks;
        for (int i = 0; i < channels.size(); ++i)
            marks << QStringLiteral(":p%1").arg(i + 1);
        try {
            gastreedb::exec(db, QStringLiteral("DELETE FROM ActValues WHERE ChanNum IN (%1)").arg(marks.join(", ")),
                            channels);
        } catch (const std::exception &) {
            // Current values are optional: a failure here does not stop the deletion.
        }
    }
    stepped();
    // A table the database does not have (one of an older schema) holds none of the device's rows.
    QSet<QString> present;
    // RDB$RELATION_NAME is padded with spaces, hence the TRIM.
    for (const gastreedb::Row &r : gastreedb::rows(
             db, QStringLiteral("SELECT TRIM(RDB$RELATION_NAME) FROM RDB$RELATIONS WHERE RDB$SYSTEM_FLAG = 0")))
        present.insert(r.value(0).toString());
    for (const DeviceTable &t : kDeviceTables) {
        // Firebird stores unquoted names in upper case, so "Int260" has to be looked up as
        // "INT260".
        if (!present.contains(QString::fromLatin1(t.table).toUpper()))
            continue;
        // Table and column names come from the constant list above and are put into the text,
        // while the values are bound. MB_Devices gives "DELETE FROM MB_Devices WHERE DevNum = :p1
        // and Type = :p2".
        QString sql = QStringLiteral("DELETE FROM %1 WHERE DevNum = :p1").arg(QLatin1String(t.table));
        QVariantList params{devNum};
        if (t.typeColumn) {
            sql += QStringLiteral(" and %1 = :p2").arg(QLatin1String(t.typeColumn));
            params << devType;
        }
        gastreedb::exec(db, sql, params);
        stepped();
    }
    gastreedb::exec(db, QStringLiteral("DELETE FROM Devices WHERE DevNum = :p1"), {devNum});
    stepped();
}

// Writes the editable properties of one flow of a device: the condition uses device and flow
// number, so the device's other flows keep theirs. The value list follows the order of the
// placeholders, :p1 to :p20 and then the two keys, so a new column must be added at the same place
// in both.
void StoreDeviceProperties(GasTreeDatabase &db, const TGasDevice &d)
{
    // The day boundary is stored as a time text such as "10:00:00"; a Null boundary stays Null.
    const QVariant dayText = d.DayBoundPr.isNull()
                                 ? QVariant()
                                 : QVariant(d.DayBoundPr.toDateTime().time().toString(QStringLiteral("hh:mm:ss")));
    gastreedb::execInTransaction(
        db,
        QStringLiteral("UPDATE Devices SET AreaNum = :p1, ContractNum = :p2, DeviceCI = :p3, Attestation = :p4, "
                       "Adres= :p5, Phone= :p6, Contact= :p7, BatRep= :p8, INIFile = :p9, DayBoundPr = :p10, "
                       "ComplType = :p11, ComplNum = :p12, ComplCI = :p13, ComplAttest = :p14, MeterType = :p15, "
                       "MeterNum = :p16, MeterCI = :p17, MeterAttest = :p18, FlowLowBoundPr = :p19, Telemetry = :p20 "
                       "WHERE Devnum = :pdn and FLOWNUM = :pfn"),
        {d.AreaNum, d.ContractNum, d.DeviceCI, d.Attestation, d.Address, d.Phone, d.Contact, d.BatRep, d.INIFile,
         dayText, d.ComplType, d.ComplNum, d.ComplCI, d.ComplAttest, d.MeterType, d.MeterNum, d.MeterCI,
         d.MeterAttest, d.FlowLowBoundPr, d.Telemetry, QString::number(d.DevNum), QString::number(d.FlowNum)});
}

QString gasTreeErrorText(const std::exception &e)
{
    return QString::fromUtf8(e.what());
}

GasTreeView::~GasTreeView()
{
    releaseObjects();
}

void GasTreeView::releaseObjects()
{
    // The tree owns the objects its nodes carry. Clearing the pointer after the delete keeps later
    // type tests on the node from touching a dead object and makes a second call harmless.
    for (TreeItem *n : allNodes()) {
        delete n->data();
        n->setData(nullptr);
    }
}

GasTreeView *gasTreeOf(const TreeItem *node)
{
    // Gives null for a missing node and for a node of another kind of tree, so callers must test
    // the result.
    return node ? dynamic_cast<GasTreeView *>(node->treeView()) : nullptr;
}

// ---- node routines ----

namespace {
// Tells three cases apart: null for a missing node or one without data, the object when its type
// fits, and std::bad_cast when the node carries something else. Callers that do not know the type
// ask IsConsumerNode() or IsDeviceNode() first, which do not throw.
template <class T>
T *nodeObjectAs(const TreeItem *node)
{
    if (!node || !node->data())
        return nullptr;
    auto *o = dynamic_cast<T *>(node->data());
    if (!o)
        throw std::bad_cast();
    return o;
}
}  // namespace

TGasNode *GasNode(const TreeItem *node)
{
    return nodeObjectAs<TGasNode>(node);
}

TGasConsumer *GasConsumer(const TreeItem *node)
{
    return nodeObjectAs<TGasConsumer>(node);
}

TGasDevice *GasDevice(const TreeItem *node)
{
    return nodeObjectAs<TGasDevice>(node);
}

bool IsConsumerNode(const TreeItem *node)
{
    return node && dynamic_cast<TGasConsumer *>(node->data());
}

bool IsDeviceNode(const TreeItem *node)
{
    return node && dynamic_cast<TGasDevice *>(node->data());
}

bool IsGasProtocol(const TreeItem *node)
{
    return node && dynamic_cast<TGasProtocol *>(node->data());
}

bool IsServiceFolder(const TreeItem *node)
{
    if (!IsConsumerNode(node))
        return false;
    const QString kind = GasConsumer(node)->Kind;
    // The kind is searched for inside the three joined folder names, where "ek" and "et" do not
    // occur. An empty kind has to be ruled out first, since an empty text is found in every
    // string.
    return !kind.isEmpty() && QStringLiteral("unsortedimportedprocessed").contains(kind, Qt::CaseInsensitive);
}

TGasConsumer *NearestConsumer(const TreeItem *node)
{
    if (IsConsumerNode(node))
        return GasConsumer(node);
    // A device looks no further than its direct parent; if that is not a consumer, the result is
    // null.
    if (IsDeviceNode(node) && IsConsumerNode(node->parent()))
        return GasConsumer(node->parent());
    return nullptr;
}

TGasConsumer *NearestConsumerOfProtocol(const TreeItem *node)
{
    // A protocol hangs below a device, so the search starts one level up and reaches the device's
    // consumer from there.
    if (IsGasProtocol(node))
        return node->parent() ? NearestConsumer(node->parent()) : nullptr;
    return NearestConsumer(node);
}

TGasConsumer *HighestConsumer(const TreeItem *node)
{
    TGasConsumer *c = NearestConsumer(node);
    // Climbs one consumer at a time and stops at level 0 or below a parent that is not a consumer.
    // A null from NearestConsumer() is returned as it is.
    while (c && c->TreeNode() && c->TreeNode()->level() > 0) {
        TGasConsumer *up = IsConsumerNode(c->TreeNode()->parent()) ? GasConsumer(c->TreeNode()->parent()) : nullptr;
        if (!up)
            break;
        c = up;
    }
    return c;
}

// ---- icons ----

int GasDeviceIconIndex(const TGasDevice &d)
{
    // The type is tested before IsVirtual(), so a virtual device of one of these two types would
    // still get the icon of its type.
    if (d.DevType == QLatin1String("FC1"))
        return GasIcon::FC1;
    if (d.DevType == QLatin1String("QSonic"))
        return GasIcon::QSonic;
    if (d.IsVirtual())
        return GasIcon::Virtual;
    return GasIcon::Device;
}

int GasConsumerIconIndex(const TGasConsumer &c)
{
    if (c.Kind == QLatin1String("ek")) {
        // The "ek" icon depends on the children; if they cannot be determined, the plain customer
        // icon is used instead of failing.
        try {
            return c.HasChildConsumers() ? GasIcon::CustomerWithChildren : GasIcon::Customer;
        } catch (const std::exception &) {
            return GasIcon::Customer;
        }
    }
    if (c.Kind == QLatin1String("et"))
        return GasIcon::CustomerEt;
    if (c.Kind == QLatin1String("unsorted"))
        return GasIcon::Unsorted;
    if (c.Kind == QLatin1String("processed"))
        return GasIcon::Processed;
    if (c.Kind == QLatin1String("imported"))
        return GasIcon::Imported;
    // An unknown kind yields -1, which setIcon() passes on to the node as it is.
    return -1;
}

namespace {
void setIcon(TreeItem *node, int index)
{
    if (!node)
        return;
    // Both indexes get the same value so that the icon does not change when the node is selected.
    node->setImageIndex(index);
    node->setSelectedIndex(index);
}
}  // namespace

void _SetGasDeviceIcon(TGasDevice *device)
{
    if (device)
        setIcon(device->TreeNode(), GasDeviceIconIndex(*device));
}

void _SetGasConsumerIcon(TGasConsumer *consumer)
{
    if (consumer)
        setIcon(consumer->TreeNode(), GasConsumerIconIndex(*consumer));
}

void _SetGasNodeIcon(TGasNode *node)
{
    if (auto *d = dynamic_cast<TGasDevice *>(node))
        _SetGasDeviceIcon(d);
    else if (auto *c = dynamic_cast<TGasConsumer *>(node))
        _SetGasConsumerIcon(c);
}

void SetGasNodeImageIndex(TGasNode *node)
{
    // While the tree is being filled, icons are left alone. The underscore variants skip this
    // test, for callers that must set the icon at once. A null object is accepted, which
    // SetParentConsumer() relies on when there is no old or new parent.
    if (!node || !node->TreeNode() || node->TreeNode()->treeView()->FillingUchetTree)
        return;
    _SetGasNodeIcon(node);
}

void SetGasTreeNodeImageIndex(TreeItem *node)
{
    // The type test comes first because GasNode() would throw for a node that carries a protocol.
    if (node && dynamic_cast<TGasNode *>(node->data()))
        SetGasNodeImageIndex(GasNode(node));
}

// ---- TGasNode ----

void TGasNode::SetParentConsumer(TGasConsumer *newParent)
{
    // Changes the parent pointer alone; the tree node and FParentCustID are the caller's business.
    // A consumer's icon shows whether it has child consumers, so both parents are refreshed when a
    // consumer moves, but not when a device does.
    if (newParent == FParent)
        return;
    TGasConsumer *old = FParent;
    FParent = newParent;
    if (dynamic_cast<TGasConsumer *>(this)) {
        SetGasNodeImageIndex(old);
        SetGasNodeImageIndex(newParent);
    }
}

QString TGasNode::GasNodeKind() const
{
    // Devices report "ek", the same text as consumers of that kind, so the result does not tell
    // the two apart.
    if (dynamic_cast<const TGasDevice *>(this))
        return QStringLiteral("ek");
    if (auto *c = dynamic_cast<const TGasConsumer *>(this))
        return c->Kind;
    return QStringLiteral("??");
}

// Lets the first child delete itself and its following siblings, which covers all children. Errors
// do not reach the caller, so one that needs the children gone must check hasChildren()
// afterwards, as TGasConsumer::DeleteFromTree() does.
void TGasNode::DeleteChildren(GasTreeDatabase &db, bool bExecAndCommit)
{
    TreeItem *own = FTreeNode;
    if (own && own->hasChildren()) {
        try {
            if (TGasNode *first = GasNode(own->getFirstChild()))
                first->DeleteBrothers(db, bExecAndCommit);
        } catch (const std::exception &) {
        }
    }
    SetGasNodeImageIndex(this);
}

void TGasNode::DeleteBrothers(GasTreeDatabase &db, bool bExecAndCommit)
{
    // Nodes may vanish along the way (a virtual container among the siblings): walk a snapshot and
    // skip what is no longer a child of the parent.
    TreeItem *start = FTreeNode;
    if (!start)
        return;
    // The walk begins with this object's own node, so this object may be released in the first
    // pass. Everything needed later is therefore copied into locals here, and no member is used
    // after that.
    TreeView *tree = start->treeView();
    TreeItem *parentNode = start->parent();
    std::vector<TreeItem *> snapshot;
    for (TreeItem *n = start; n; n = n->getNextSibling())
        snapshot.push_back(n);
    // Compares pointers without following n, because n may already have been deleted. Top-level
    // nodes have no parent and are looked up in the tree itself.
    auto stillThere = [&](TreeItem *n) {
        const int count = parentNode ? parentNode->count() : tree->topCount();
        for (int i = 0; i < count; ++i)
            if ((parentNode ? parentNode->item(i) : tree->topNode(i)) == n)
                return true;
        return false;
    };
    // An exception ends the walk: siblings deleted earlier stay deleted, and the later ones are
    // not tried.
    try {
        for (TreeItem *n : snapshot) {
            if (!stillThere(n))
                continue;
            if (IsDeviceNode(n)) {
                TGasDevice *d = GasDevice(n);
                // DeleteFromTree() refuses a device that belongs to a virtual one, so its
                // containers are deleted first. This is a loop because a device can be a member of
                // several, and a container may be one of the siblings still waiting in the
                // snapshot.
                while (d->IsMemberOfVirtual(db)) {
                    TGasDevice *container = d->FindVirtualContainer(db);
                    if (!container)
                        throw GasTreeError(
                            QStringLiteral("DeleteBrothers: виртуальный прибор с прибором № %1 не найден в дереве")
                                .arg(d->DevNum));
                    container->DeleteFromTree(db, bExecAndCommit);
                }
                d->DeleteFromTree(db, bExecAndCommit);
            } else if (IsConsumerNode(n)) {
                GasConsumer(n)->DeleteFromTree(db, bExecAndCommit);
            } else {
                throw GasTreeError(QStringLiteral("DeleteBrothers: не прибор, не потребитель, а ХЗЧ"));
            }
        }
    } catch (const std::exception &) {
    }
    if (parentNode && IsConsumerNode(parentNode))
        SetGasNodeImageIndex(GasConsumer(parentNode));
}

// ---- TGasConsumer ----

int TGasConsumer::ChildConsumersCount() const
{
    // Counts direct children alone, not consumers further down; a consumer without a node has
    // none.
    if (!FTreeNode)
        return 0;
    int n = 0;
    for (int i = 0; i < FTreeNode->count(); ++i)
        if (IsConsumerNode(FTreeNode->item(i)))
            ++n;
    return n;
}

void TGasConsumer::Subordinate(GasTreeDatabase &db, TGasConsumer *NewConsumer)
{
    // -1 stands for the top level, both here and in the ParentCust column.
    const int target = NewConsumer ? NewConsumer->CustNum : -1;
    // Being under the target already is no error and needs no work. The top level is exempt from
    // this shortcut and goes on to the checks below.
    if (target == FParentCustID && target != -1)
        return;
    // Consumers may only be placed under their own kind, with the "unsorted" folder as the
    // exception that takes any kind.
    if (NewConsumer && NewConsumer->Kind != Kind && NewConsumer->Kind != QLatin1String("unsorted"))
        throw GasTreeError(QStringLiteral("Self.Kind<>NewConsumer.Kind"));
    TreeView *tree = FTreeNode->treeView();
    TreeItem *targetNode = NewConsumer ? NewConsumer->TreeNode() : nullptr;
    // The move is checked before the database changes, so that tree and database stay alike.
    const QString refusal = MoveNodeRefusal(FTreeNode, tree, targetNode);
    if (!refusal.isEmpty())
        throw GasTreeError(refusal);
    gastreedb::execInTransaction(db, QStringLiteral("UPDATE CUST SET ParentCust = :pSeniorID WHERE CustNum = :pJuniorID"),
                                 {target, CustNum});
    // MoveNode() returns the node that now stands for this consumer, and FTreeNode takes it over
    // at the end. SetParentConsumer() can run before that because it refreshes the icons of the
    // old and new parent, not of this node.
    TreeItem *moved = MoveNode(FTreeNode, tree, targetNode);
    tree->alphaSort(targetNode, true);
    FParentCustID = target;
    SetParentConsumer(NewConsumer);
    FTreeNode = moved;
}

void TGasConsumer::DeleteFromTree(GasTreeDatabase &db, bool bExecAndCommit)
{
    TreeItem *node = FTreeNode;
    // With bExecAndCommit the children and the Cust row are deleted from the database too; without
    // it just the tree and its objects change. A service folder is emptied but stays, both as node
    // and as row.
    if (bExecAndCommit) {
        DeleteChildren(db, true);
        if (IsServiceFolder(node))
            return;
        // A child that could not be deleted keeps its customer: no device is left without its owner.
        if (node->hasChildren())
            throw GasTreeError(QStringLiteral("Потребитель \"%1\" не удалён: не все его приборы удалены").arg(Name));
        gastreedb::execInTransaction(db, QStringLiteral("DELETE FROM Cust WHERE CustNum = :p1"), {CustNum});
    }
    // The parent is read now because the next call deletes the node and this object; afterwards
    // only the local pointer may be used.
    TreeItem *parentNode = node ? node->parent() : nullptr;
    DeleteNodeAndObjects(node);  // releases this object
    if (IsConsumerNode(parentNode))
        SetGasNodeImageIndex(GasConsumer(parentNode));
}

// ---- TGasDevice ----

bool TGasDevice::IsLis200() const
{
    return IsReal() && IsLIS200(DevType);
}

bool TGasDevice::IsTC210orTC215orTC220() const
{
    return QStringLiteral("TC210 TC215 TC220 TK220 ОРН-TK12").contains(DevType, Qt::CaseInsensitive);
}

bool TGasDevice::IsMemberOfVirtual(GasTreeDatabase &db) const
{
    // For a virtual device DevNum is an ID of VirtualNode, not a number from Devices, so looking
    // it up as a member could hit an unrelated device.
    if (IsVirtual())
        return false;
    return gastreedb::anyRow(db, QStringLiteral("SELECT FIRST 1 1 FROM VirtNodeDevs WHERE DevNum = :p1"), {DevNum});
}

// Finds a virtual device in the tree that contains this one, passing the parent node as the start
// of the search. Null means that no such node was found or that this device has no node. A virtual
// node whose query fails counts as no match, and the search goes on.
TGasDevice *TGasDevice::FindVirtualContainer(GasTreeDatabase &db) const
{
    if (!FTreeNode)
        return nullptr;
    const TreeItem *start = FTreeNode->parent() ? FTreeNode->parent() : FTreeNode;
    TreeItem *found = FindNodeByCondition(
        *FTreeNode->treeView(),
        [&](const TreeItem *n) {
            if (!IsDeviceNode(n) || !GasDevice(n)->IsVirtual())
                return false;
            try {
                return gastreedb::anyRow(
                    db, QStringLiteral("SELECT FIRST 1 1 FROM VirtNodeDevs WHERE VirtNodeID = :p1 AND DevNum = :p2"),
                    {GasDevice(n)->DevNum, DevNum});
            } catch (const std::exception &) {
                return false;
            }
        },
        start);
    return found ? GasDevice(found) : nullptr;
}

void TGasDevice::SetDeviceListLength(int count)
{
    // The count is narrowed to 16 bits and then kept from going below zero: 3 gives three entries,
    // -1 gives none, and 40000 wraps to -25536 and gives none either. Shrinking drops entries from
    // the end.
    FDevList.resize(size_t(std::max(0, int(qint16(count)))));
}

const TVirtDevInfo *TGasDevice::GetVirtListDev(int index) const
{
    // A negative index throws, while one past the end returns null. The pointer leads into
    // FDevList, so it must not be kept across SetDeviceListLength().
    if (index < 0)
        throw std::out_of_range(QStringLiteral("Out of VirtList range getting by Index = %1").arg(index).toStdString());
    if (index >= VirtListCount())
        return nullptr;
    return &FDevList[size_t(index)];
}

void TGasDevice::SetVirtListDev(int index, const TVirtDevInfo &info)
{
    // Unlike the getter, an index outside the list is ignored on both sides; the list does not
    // grow here.
    if (index < 0 || index >= VirtListCount())
        return;
    FDevList[size_t(index)] = info;
}

void TGasDevice::Subordinate(GasTreeDatabase &db, TGasConsumer *NewConsumer)
{
    // Refusals a user can cause are shown as warnings and leave everything unchanged; an
    // unexpected kind or an impossible move throws instead.
    if (!NewConsumer) {
        warn(FTreeNode, QStringLiteral("Прибор нельзя подчинить <ВЕРХНЕМУ УРОВНЮ>."), true);
        return;
    }
    // A virtual device may be moved only within the consumer it already belongs to, which is why
    // no row needs updating for it further down.
    if (IsVirtual() && CustNum != NewConsumer->CustNum) {
        warn(FTreeNode, QStringLiteral("Виртуальный прибор нельзя подчинить \"чужому\" потребителю."), false);
        return;
    }
    const QString &kind = NewConsumer->Kind;
    if (kind != QLatin1String("ek") && kind != QLatin1String("imported") && kind != QLatin1String("processed"))
        throw GasTreeError(QStringLiteral("unknown NewConsumer.Kind"));
    if (IsMemberOfVirtual(db)) {
        warn(FTreeNode,
             QStringLiteral("Пока прибор - член виртуального узла, его нельзя подчинить другому потребителю."), true);
        return;
    }
    TreeView *tree = FTreeNode->treeView();
    TreeItem *targetNode = NewConsumer->TreeNode();
    const QString refusal = MoveNodeRefusal(FTreeNode, tree, targetNode);
    if (!refusal.isEmpty())
        throw GasTreeError(refusal);
    // The row is changed before the tree, so an error here leaves the node where it was. The
    // condition is the device number alone, so the rows of all its flows change owner.
    if (IsReal())
        gastreedb::execInTransaction(db, QStringLiteral("UPDATE Devices SET CustNum = :pcn WHERE DevNum = :pdn"),
                                     {QString::number(NewConsumer->CustNum), DevNum});
    TreeItem *moved = MoveNode(FTreeNode, tree, targetNode);
    tree->alphaSort(targetNode, true);
    CustNum = NewConsumer->CustNum;
    FParentCustID = NewConsumer->CustNum;
    SetParentConsumer(NewConsumer);
    FTreeNode = moved;
}

void TGasDevice::DeleteFromTree(GasTreeDatabase &db, bool aDoCommitAfterExec)
{
    // Checked in both modes, so a member cannot vanish from the tree while a virtual device still
    // refers to it.
    if (IsMemberOfVirtual(db))
        throw GasTreeError(QStringLiteral("Прибор № %1 нельзя удалить,\rпока он включен в виртуальный прибор!")
                               .arg(DevNum));
    TreeItem *node = FTreeNode;
    // This device's own node comes first, so the backward loop below reaches it last. Without the
    // database part the list stays at this one node, and nodes of other flows remain in the tree.
    std::vector<TreeItem *> flows{node};
    if (aDoCommitAfterExec) {
        // All rows go in one transaction: a failing statement leaves the database and the node as they were.
        gastreedb::Transaction t(db);
        if (IsReal()) {
            DeleteDeviceRows(db, DevNum, DevType);
            AddSameDeviceSiblings(flows);  // the other flows' rows went with the device number
        } else {
            // A virtual device has no rows in the archive tables; its member links go first, then
            // its own VirtualNode row, both found by DevNum.
            gastreedb::exec(db, QStringLiteral("DELETE FROM VirtNodeDevs WHERE VirtNodeID = :p1"), {DevNum});
            gastreedb::exec(db, QStringLiteral("DELETE FROM VirtualNode WHERE ID = :p1"), {DevNum});
        }
        t.commit();
    }
    // Nodes and objects are touched only after the commit. The parent is read first because both
    // this object and its node are gone after the loop.
    TreeItem *parentNode = node ? node->parent() : nullptr;
    for (auto it = flows.rbegin(); it != flows.rend(); ++it)
        DeleteNodeAndObjects(*it);  // the last one releases this object
    if (IsConsumerNode(parentNode))
        SetGasNodeImageIndex(GasConsumer(parentNode));
}

// ---- TGasProtocol ----

TGasProtocol::TGasProtocol(TreeItem *treeNode, TGasDevice *parent) : FTreeNode(treeNode)
{
    SetParentDevice(parent);
}

void TGasProtocol::SetParentDevice(TGasDevice *device)
{
    // Keeps pointer and number in step; 0 stands for no device.
    FParent = device;
    FParentDevID = device ? int(device->DevNum) : 0;
}

// Adds a node for the protocol below the device's node. The protocol becomes the node's data, so a
// GasTreeView releases it with its other objects. A node the protocol had before is not removed
// here, and device must not be null.
void SubordinateProtocolToDevice(TreeView &tree, TGasProtocol *protocol, TGasDevice *device)
{
    TreeItem *n = tree.add(device->TreeNode(), protocol->Name, protocol);
    protocol->SetTreeNode(n);
    protocol->SetParentDevice(device);
}

// ---- AddConsumerToTreeAndDB ----

int InsertConsumerIntoDB(TGasConsumer *consumer, GasTreeDatabase &db)
{
    // The database assigns the number, and RETURNING brings it back in the same statement, so no
    // second query is needed to learn it.
    consumer->CustNum = gastreedb::value(
                            db,
                            QStringLiteral("INSERT INTO Cust (Name, Adress, Phone, Person, Duty, Kind, ContractNum) "
                                           "VALUES (:p1, :p2, :p3, :p4, :p5, :p6, :p7) RETURNING CustNum"),
                            {consumer->Name, consumer->Address, consumer->Phone, consumer->Person, consumer->Duty,
                             consumer->Kind, consumer->ContractNum})
                            .toInt();
    return consumer->CustNum;
}

int AddConsumerToTreeAndDB(TGasConsumer *consumer, GasTreeView &tree, GasTreeDatabase &db)
{
    // The row comes first: if the insert throws, no node has been added yet.
    InsertConsumerIntoDB(consumer, db);
    // Each BeginUpdateTree() needs its EndUpdateTree(), so the error path below calls it as well
    // before passing the exception on.
    tree.BeginUpdateTree();
    try {
        TreeItem *n = tree.add(nullptr, consumer->Name, consumer);
        consumer->SetTreeNode(n);
        consumer->SetParentCustID(-1);
        // The underscore variant sets the icon even while the tree is marked as being filled.
        _SetGasConsumerIcon(consumer);
        // Sorted as every fill and move sorts: the unsorted folder stays last.
        Alphasort_And_MoveUnsortedFolder(tree, TNodeDeviceType::ndtAll);
    } catch (...) {
        tree.EndUpdateTree();
        throw;
    }
    tree.EndUpdateTree();
    return consumer->CustNum;
}

}  // namespace quorvel::common
