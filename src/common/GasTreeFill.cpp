/*
 * Rebuilds the customer tree from the Cust, Devices and VirtualNode tables; it also creates the
 * service folders and moves nodes under another customer. A fill first reads the rows into
 * objects, then gives them nodes: top-level customers, devices with the customers they need, and
 * last the remaining customers. Customers name their parent by number, so placement looks it up in
 * GasTreeFillLists and recurses upwards until it meets a parent with a node. Objects belong to the
 * fill until they have a node and to the tree afterwards. Customers of kind "et" are deleted from
 * tree and database before the final sort.
 */
#include "common/GasTreeFill.h"

#include "common/Conversions.h"

#include <climits>
#include <memory>

namespace quorvel::common {

namespace {

// Turns a typed database Null into an invalid QVariant, so optional device fields have a single
// form of "no value".
QVariant nullable(const gastreedb::Row &r, const char *column)
{
    const QVariant v = r.value(QLatin1String(column));
    return v.isNull() ? QVariant() : v;
}

QString text(const gastreedb::Row &r, const char *column)
{
    return r.value(QLatin1String(column)).toString().trimmed();
}

// The object starts without a node or a parent pointer; both are set during placement. A Null
// PARENTCUST becomes 0, which the fill counts as top level.
std::unique_ptr<TGasConsumer> consumerFromRow(const gastreedb::Row &r)
{
    auto c = std::make_unique<TGasConsumer>(nullptr, nullptr);
    c->SetParentCustID(r.value(QStringLiteral("PARENTCUST")).isNull() ? 0 : r.value(QStringLiteral("PARENTCUST")).toInt());
    c->CustNum = r.value(QStringLiteral("CUSTNUM")).toInt();
    c->Name = text(r, "NAME");
    c->Address = text(r, "ADRESS");
    c->Phone = text(r, "PHONE");
    c->Person = text(r, "PERSON");
    c->Duty = text(r, "DUTY");
    c->ContractNum = text(r, "CONTRACTNUM");
    c->Kind = text(r, "KIND");
    return c;
}

// The catalogue texts of the alarm codes, read once per fill when a device has no texts of its own.
struct CatalogueAlarmTexts {
    bool loaded = false;
    std::vector<std::pair<QString, QString>> rows;
};

// A code's position in its list is its index in DEOn or DEOff: "0x0703" is third in onCodes and
// fills DEOn[2], "0x2709" is fifth in offCodes and fills DEOff[4]. Codes in neither list are
// ignored.
void fillAlarmTexts(GasTreeDatabase &db, TGasDevice &d, CatalogueAlarmTexts &catalogue)
{
    static const QStringList onCodes{"0x0701", "0x0702", "0x0703", "0x0704", "0x0709", "0x070A"};
    static const QStringList offCodes{"0x2701", "0x2702", "0x2703", "0x2704", "0x2709", "0x270A"};
    auto take = [&](const QString &code, const QString &description) {
        if (const int i = onCodes.indexOf(code); i >= 0)
            d.DEOn[size_t(i)] = description;
        if (const int i = offCodes.indexOf(code); i >= 0)
            d.DEOff[size_t(i)] = description;
    };
    const auto own = gastreedb::rows(db, QStringLiteral("SELECT AlarmCode, AlarmDescript FROM ALARMEK280 WHERE DEVNUM = :p1"),
                                     {d.DevNum});
    if (!own.empty()) {
        for (const gastreedb::Row &r : own)
            take(r.value(0).toString().trimmed(), r.value(1).toString().trimmed());
        // A single row of its own is enough to keep the catalogue out: the two sources are not
        // mixed, and codes the device has no row for stay empty.
        return;
    }
    if (!catalogue.loaded) {
        for (const gastreedb::Row &r : gastreedb::rows(db, QStringLiteral("SELECT SOB, Description FROM TABLEERROR")))
            catalogue.rows.emplace_back(r.value(0).toString().trimmed(), r.value(1).toString().trimmed());
        catalogue.loaded = true;
    }
    for (const auto &[code, description] : catalogue.rows)
        take(code, description);
}

std::unique_ptr<TGasDevice> deviceFromRow(const gastreedb::Row &r)
{
    auto d = std::make_unique<TGasDevice>(nullptr, nullptr);
    d->DevNum = r.value(QStringLiteral("DEVNUM")).toLongLong();
    d->FlowNum = qint16(r.value(QStringLiteral("FLOWNUM")).toInt());
    d->DevType = text(r, "TYPE");
    d->SWVersion = text(r, "SWVERSION");
    d->PChNum = r.value(QStringLiteral("PCHNUM")).toLongLong();
    d->VChNum = r.value(QStringLiteral("VCHNUM")).toLongLong();
    d->TChNum = r.value(QStringLiteral("TCHNUM")).toLongLong();
    d->NChNum = r.value(QStringLiteral("NCHNUM")).toLongLong();
    d->CustNum = r.value(QStringLiteral("CUSTNUM")).toInt();
    // The customer number is kept twice: CustNum is what placement looks up, ParentCustID is the
    // common field of all tree nodes.
    d->SetParentCustID(d->CustNum);
    d->Address = text(r, "ADRES");
    d->Phone = text(r, "PHONE");
    d->Contact = text(r, "CONTACT");
    d->Attestation = nullable(r, "ATTESTATION");
    d->BatRep = nullable(r, "BATREP");
    d->INIFile = text(r, "INIFILE");
    d->DayBound = r.value(QStringLiteral("DAYBOUND")).toDateTime();
    // A device without a programmed day start gets 10:00, so this field is filled even when the
    // column is Null.
    d->DayBoundPr = r.value(QStringLiteral("DAYBOUNDPR")).isNull() ? QVariant(TimeOfDayDateTime(QTime(10, 0)))
                                                                     : r.value(QStringLiteral("DAYBOUNDPR"));
    d->UnitP = text(r, "UNITP");
    d->UnitT = text(r, "UNITT");
    d->UnitV = text(r, "UNITV");
    d->UnitN = text(r, "UNITN");
    d->IntervalMin = r.value(QStringLiteral("PERIOD")).toInt();
    d->DeviceCI = nullable(r, "DEVICECI");
    d->MeterType = text(r, "METERTYPE");
    d->MeterNum = text(r, "METERNUM");
    d->MeterCI = nullable(r, "METERCI");
    d->MeterAttest = nullable(r, "METERATTEST");
    d->ComplType = text(r, "COMPLTYPE");
    d->ComplNum = text(r, "COMPLNUM");
    d->ComplCI = nullable(r, "COMPLCI");
    d->ComplAttest = nullable(r, "COMPLATTEST");
    d->AreaNum = nullable(r, "AREANUM");
    d->ContractNum = text(r, "CONTRACTNUM");
    d->Telemetry = text(r, "TELEMETRY");
    d->FlowLowBoundPr = nullable(r, "FLOWLOWBOUNDPR");
    return d;
}

// The table name goes into the SQL text because a name cannot be bound as a parameter, so callers
// must pass fixed names. FIRST 1 ends the search at the first match.
bool deviceRowExists(GasTreeDatabase *db, const QString &table, qint64 devNum)
{
    return gastreedb::anyRow(*db, QStringLiteral("SELECT FIRST 1 1 FROM %1 WHERE DevNum = :p1").arg(table), {devNum});
}

}  // namespace

// ---- service folders ----

void EnsureServiceFoldersExist(GasTreeDatabase &db)
{
    const int present = gastreedb::value(db,
                                          QStringLiteral("select count(*) from cust where (KIND='unsorted') or "
                                                         "(KIND='processed') or (KIND='imported')"),
                                          {}, 0)
                            .toInt();
    // With any other count each kind is looked up separately, and a folder is inserted when its
    // own kind is absent.
    if (present == 3)
        return;
    auto lookUp = [&](const char *kind) {
        return gastreedb::value(db, QStringLiteral("select CUSTNUM from cust where (KIND=:p1)"),
                                {QLatin1String(kind)}, -1)
            .toInt();
    };
    // Another program starting on the same fresh database may create a folder at the same moment: its row
    // makes our insert fail on the unique name, and the folder it made is the one to use.
    auto create = [&](const char *kind, const QString &sql, const QVariantList &params) {
        try {
            gastreedb::execInTransaction(db, sql, params);
        } catch (const std::exception &) {
            // The error is passed on when the folder is still absent after the failed insert; if a
            // row has appeared, the failure is treated as settled.
            if (lookUp(kind) == -1)
                throw;
        }
    };
    // The unsorted folder has to come first, because its number is written as ParentCust of the
    // other two. It is looked up again after the insert, since the database assigns the number.
    int unsorted = lookUp("unsorted");
    if (unsorted == -1) {
        create("unsorted", QStringLiteral("INSERT INTO Cust (Name, Kind) VALUES (:p1, :p2)"),
               {QStringLiteral("Неразобранные"), QStringLiteral("unsorted")});
        unsorted = lookUp("unsorted");
    }
    const QString insertChild = QStringLiteral("INSERT INTO Cust (Name, Kind, ParentCust) VALUES (:p1, :p2, :p3)");
    if (lookUp("imported") == -1)
        create("imported", insertChild, {QStringLiteral("Импортированные"), QStringLiteral("imported"), unsorted});
    if (lookUp("processed") == -1)
        create("processed", insertChild, {QStringLiteral("Обработанные"), QStringLiteral("processed"), unsorted});
}

// ---- subordination ----

bool SubordinateNodeToConsumer(GasTreeDatabase &db, GasTreeView &tree, TGasNode *node, TGasConsumer *target)
{
    // An object without a node is not in the tree, so there is nothing to move and the caller gets
    // false. The forbidden moves below raise an error instead.
    if (!node || !node->TreeNode())
        return false;
    TreeItem *own = node->TreeNode();
    TreeItem *targetNode = target ? target->TreeNode() : nullptr;
    if (targetNode) {
        if (targetNode == own)
            throw GasTreeError(QStringLiteral("Нельзя подчинить узел самому себе"));
        // Moving a node below its own descendant would cut that branch off from the rest of the
        // tree, so this is refused before the tree or the database is touched.
        if (IsNodeAncestorOf(own, targetNode))
            throw GasTreeError(QStringLiteral("Нельзя подчинить узел дочернему!"));
        if (own->parent() && own->parent()->text() == targetNode->text())
            throw GasTreeError(QStringLiteral("Узел уже подчинён этому потребителю"));
        if (targetNode->hasChildren()) {
            tree.setChangeDelay(INT_MAX);
            tree.setSelected(targetNode->getLastChild());
            tree.setChangeDelay(200);
            if (tree.processEvents)
                tree.processEvents();
        }
    }
    tree.BeginUpdateTree();
    TGasNode *remembered = nullptr;
    try {
        std::vector<TreeItem *> nodes{own};
        if (IsDeviceNode(own))
            AddSameDeviceSiblings(nodes);
        // The objects are collected before the first move and each one's node is read anew in the
        // loop, so the loop does not depend on node pointers that an earlier move may have
        // changed.
        std::vector<TGasNode *> objects;
        for (TreeItem *n : nodes)
            objects.push_back(GasNode(n));
        for (auto it = objects.rbegin(); it != objects.rend(); ++it) {
            TreeItem *n = (*it)->TreeNode();
            DeleteDeviceNodesChildren(n->parent() ? n->parent() : n);
            (*it)->Subordinate(db, target);
        }
        remembered = node;
    } catch (const std::exception &e) {
        // The failure path mirrors the normal end: a move to the top level still has its folders
        // reordered, the update is closed, and a node is selected before the error goes on with
        // its text wrapped.
        if (!target)
            ReorderQuorvelTreeTopLevelFolders(&db, tree, TNodeDeviceType::ndtAll);
        tree.EndUpdateTree();
        tree.setSelected(node->TreeNode());
        throw GasTreeError(QStringLiteral("SubordinateNodeToConsumer() error: ") + gasTreeErrorText(e));
    }
    if (!target)
        ReorderQuorvelTreeTopLevelFolders(&db, tree, TNodeDeviceType::ndtAll);
    tree.EndUpdateTree();
    tree.setSelected(remembered->TreeNode());
    return true;
}

// ---- placing nodes during the fill ----

void SubordinateConsumerToParentNode(GasTreeView &tree, GasTreeFillLists &lists, TGasConsumer *consumer)
{
    // Puts one customer into the tree, placing its ancestors first where they have no node yet.
    // The parent stays null when the number is -1 or is not among the loaded customers.
    TGasConsumer *parent = nullptr;
    const int parentNum = consumer->ParentCustID();
    if (parentNum != -1 && lists.find(parentNum)) {
        parent = consumer->ParentConsumer() ? consumer->ParentConsumer() : lists.find(parentNum);
        consumer->SetParentConsumer(parent);
    }
    // A customer naming itself as parent, such as number 5 with PARENTCUST 5, would recurse
    // without end. It goes to the top level with "!" before its name.
    if (parent == consumer) {
        TreeItem *n = tree.add(nullptr, QStringLiteral("!") + consumer->Name, consumer);
        consumer->SetTreeNode(n);
        return;
    }
    // Example of a circle: customer 1 has parent 2 and customer 2 has parent 1. Placing 1 marks it
    // in lists.placing and recurses to 2, whose parent 1 is marked and has no node; so 2 goes to
    // the top and 1 is then added under it.
    if (parent && !parent->TreeNode()) {
        if (lists.placing.contains(parent)) {
            // The parent references run in a circle: this customer breaks it at the top level.
            tree.WriteToLogMemo(QStringLiteral("Потребитель \"%1\" (№ %2): родительские ссылки образуют цикл, "
                                               "потребитель помещён на верхний уровень")
                                    .arg(consumer->Name)
                                    .arg(consumer->CustNum));
            TreeItem *n = tree.add(nullptr, consumer->Name, consumer);
            // The parent pointer set above is cleared again, so that the object agrees with its
            // place at the top level.
            consumer->SetParentConsumer(nullptr);
            consumer->SetTreeNode(n);
            return;
        } else {
            lists.placing.insert(consumer);
            SubordinateConsumerToParentNode(tree, lists, parent);
            lists.placing.remove(consumer);
            if (consumer->TreeNode())  // placed while its cycle was broken
                return;
        }
    }
    TreeItem *parentNode = parent ? parent->TreeNode() : nullptr;
    // A positive parent number that was not loaded, say 40, sends the customer to the imported
    // folder, while 0 or -1 leaves it at the top level.
    if (!parent && parentNum > 0)
        parentNode = FindServiceFolderNode(tree, TServiceNodeType::sntImported);
    TreeItem *n = tree.add(parentNode, consumer->Name, consumer);
    consumer->SetTreeNode(n);
}

// Examples: an "EK280R" numbered 123 is shown as "EK280 № 123", and an "EK290" numbered 123 with
// flow 2 as "EK290 № 123.2". The flow is added because one number can have several flows; a
// virtual device shows its stored name.
QString GasDeviceNodeText(const TGasDevice &d)
{
    if (d.IsVirtual())
        return d.VirtualNodeName;
    const QString num = QString::number(d.DevNum);
    if (d.DevType == QLatin1String("QSonic"))
        return QStringLiteral("Счётчик QSonic № ") + num;
    QString prefix;
    if (d.DevType == QLatin1String("ET211"))
        prefix = QStringLiteral("Передатчик № ");
    else if (d.DevType == QLatin1String("EK280R"))
        prefix = QStringLiteral("EK280 № ");
    else
        prefix = d.DevType + QStringLiteral(" № ");
    QString t = prefix + num;
    if (d.DevType == QLatin1String("EK290") || d.DevType == QLatin1String("FC1"))
        t += QLatin1Char('.') + QString::number(d.FlowNum);
    return t;
}

// Adds the device under its customer. When the customer is not loaded, the processed folder is
// tried, then the unsorted one, and failing both the device stands at the top level; each such
// case is logged.
void SubordinateDeviceToParentNode(GasTreeDatabase &db, GasTreeView &tree, GasTreeFillLists &lists,
                                   TGasDevice *device, const GasTreeFillHooks &hooks)
{
    TGasConsumer *consumer = lists.find(device->CustNum);
    if (!consumer) {
        const int processed = FindServiceFolderCustNum(db, TServiceNodeType::sntProcessed);
        consumer = processed == -1 ? nullptr : lists.find(processed);
        TreeItem *unsorted = FindServiceFolderNode(tree, TServiceNodeType::sntUnsorted);
        if (!consumer && unsorted)
            consumer = GasConsumer(unsorted);
        tree.WriteToLogMemo(QStringLiteral("Прибор № %1: потребитель № %2 не загружен, прибор помещён в %3")
                                .arg(device->DevNum)
                                .arg(device->CustNum)
                                .arg(consumer ? QStringLiteral("\"%1\"").arg(consumer->Name)
                                              : QStringLiteral("верхний уровень")));
        // The object takes the number of the folder it ends up in. This changes the object in
        // memory; no statement is sent to the Devices row here.
        if (consumer)
            device->CustNum = consumer->CustNum;
    }
    // The fill has placed just the top-level customers by now, so a deeper one gets its node, and
    // those of its ancestors, when the first device needs it.
    if (consumer && !consumer->TreeNode())
        SubordinateConsumerToParentNode(tree, lists, consumer);
    const QString text = hooks.deviceNodeText ? hooks.deviceNodeText(*device) : GasDeviceNodeText(*device);
    TreeItem *n = tree.add(consumer ? consumer->TreeNode() : nullptr, text, device);
    device->SetTreeNode(n);
    device->SetParentConsumer(consumer);
    _SetGasDeviceIcon(device);
}

// The selected protocols are alternatives: one match is enough. Without a filter every device
// passes; with a filter that selects none of the three protocols, none does.
bool DeviceMatchesProtocolFilter(const TGasDevice &device, const GasTreeFillHooks &hooks)
{
    const TDeviceFilter *filter = hooks.deviceFilter;
    if (!filter)
        return true;
    auto connected = [&](GasTreeDatabase *db) { return db && db->connected(); };
    GasTreeDatabase *mms = hooks.archiveDatabases ? hooks.archiveDatabases->MMSDatabase() : nullptr;
    GasTreeDatabase *modbus = hooks.archiveDatabases ? hooks.archiveDatabases->ModBusDatabase() : nullptr;
    bool result = false;
    if (filter->ShowDevObjSelectedInFilter(QStringLiteral("Lis200")))
        result = result || (device.VChNum != 0 && device.NChNum != 0);
    // With the archive database missing or not connected, membership cannot be checked, so the
    // device is let through rather than hidden. The Modbus test below follows the same rule.
    if (filter->ShowDevObjSelectedInFilter(QStringLiteral("MMS")))
        result = result || !connected(mms) || deviceRowExists(mms, QStringLiteral("MMS_Devices"), device.DevNum);
    if (filter->ShowDevObjSelectedInFilter(QStringLiteral("Modbus")))
        result = result || !connected(modbus) ||
                 deviceRowExists(modbus, QStringLiteral("MB_Devices"), device.DevNum);
    return result;
}

// ---- the fill ----

namespace {

bool isServiceFolder(const TGasConsumer *c)
{
    return c->Kind == QLatin1String("unsorted") || c->Kind == QLatin1String("imported") ||
           c->Kind == QLatin1String("processed");
}

// Customers whose parents run in a circle through a service folder: the folder keeps its own place (the unsorted
// folder at the top, the others under it) and the customer of the circle under the folder goes to the top with the
// rest of the circle below it, so that none of them is taken for one of the folder's.
void breakCirclesThroughServiceFolders(GasTreeView &tree, GasTreeFillLists &lists)
{
    const TGasConsumer *unsorted = nullptr;
    for (const TGasConsumer *c : lists.consumers)
        if (c->Kind == QLatin1String("unsorted"))
            unsorted = c;
    // Shared by all the walks, so each customer is followed once at most. A walk ends at a missing
    // parent or at a customer already seen, which keeps it finite even in a circle.
    QSet<const TGasConsumer *> walked;
    for (TGasConsumer *start : lists.consumers) {
        QList<TGasConsumer *> path;
        TGasConsumer *at = start;
        while (at && !walked.contains(at)) {
            walked.insert(at);
            path << at;
            at = at->ParentCustID() > 0 ? lists.find(at->ParentCustID()) : nullptr;
        }
        // Meeting a customer of an earlier walk gives -1, as that part is already dealt with.
        // Example: 7 has parent 3, 3 has parent 5 and 5 has parent 3; the path is 7, 3, 5, the
        // walk stops at 3, from is 1 and the circle is 3, 5.
        const qsizetype from = at ? path.indexOf(at) : -1;
        if (from < 0)
            continue;
        const QList<TGasConsumer *> circle = path.mid(from);
        for (TGasConsumer *folder : circle) {
            if (!isServiceFolder(folder))
                continue;
            for (TGasConsumer *c : circle)
                if (c->ParentCustID() == folder->CustNum && !isServiceFolder(c)) {
                    tree.WriteToLogMemo(QStringLiteral("Потребитель \"%1\" (№ %2): родительские ссылки образуют цикл через "
                                                       "служебную папку \"%3\", потребитель помещён на верхний уровень")
                                            .arg(c->Name)
                                            .arg(c->CustNum)
                                            .arg(folder->Name));
                    // With -1 placement skips the parent look-up and does not use the imported
                    // folder either, so the customer lands at the top level. Its own descendants
                    // keep their parent numbers and follow it.
                    c->SetParentCustID(-1);
                }
            folder->SetParentCustID(folder == unsorted || !unsorted ? -1 : unsorted->CustNum);
        }
    }
}

}  // namespace

void FillGasTreeFromDB(GasTreeDatabase &db, GasTreeView &tree, TNodeDeviceType mode, const GasTreeFillHooks &hooks)
{
    // Position and selection are kept as texts because the nodes themselves are destroyed below;
    // finish() looks for nodes with the same texts in the new tree.
    TGUIState state;
    if (TreeItem *top = tree.topItem())
        state.OldTopText = top->text();
    if (tree.selected())
        state.OldSelectedText = tree.selected()->text();
    const bool virtualExists = gastreedb::tableExists(db, QStringLiteral("VirtualNode"));

    tree.FillingUchetTree = true;
    tree.BeginUpdateTree();
    tree.setTag(0);
    // The objects are reached through the nodes, so they must be released before clear() removes
    // the nodes.
    tree.releaseObjects();
    tree.clear();

    GasTreeFillLists lists;
    std::vector<TGasDevice *> devices;
    std::vector<std::unique_ptr<TreeObject>> unplaced;  // released at the end unless a node took them
    // Settles ownership: an object with a node is let go, because the tree now holds it, and the
    // others are destroyed. Pointers to the destroyed ones remain in lists and devices and must
    // not be followed afterwards.
    auto releasePlaced = [&]() {
        for (auto &o : unplaced) {
            auto *g = dynamic_cast<TGasNode *>(o.get());
            if (g && g->TreeNode())
                (void)o.release();
        }
        unplaced.clear();
    };
    // Runs after success and after failure alike, so the update block is closed and the filling
    // flag dropped even when the fill stops halfway with a partly built tree.
    auto finish = [&]() {
        releasePlaced();
        tree.EndUpdateTree();
        tree.FillingUchetTree = false;
        if (TreeItem *top = FindNodeByTextExactFirst(tree, state.OldTopText))
            tree.setTopItem(top);
        tree.setSelected(FindNodeByTextExactFirst(tree, state.OldSelectedText));
        tree.WriteToLogMemo(QStringLiteral("Tree nodes count = %1").arg(tree.count()));
    };

    try {
        QString custWhere, devWhere, virtWhere;
        if (mode == TNodeDeviceType::ndtCorrector) {
            // This mode leaves out the service folders as well, since their kinds are not 'ek';
            // code that looks for a folder must therefore cope with finding none.
            custWhere = QStringLiteral(" WHERE Kind IN ('ek') ");
            devWhere = QStringLiteral(" WHERE Type NOT IN ('ET211') ");
        } else if (mode == TNodeDeviceType::ndtAllExceptVirtual) {
            // A condition that is never true gives an empty result, so the loading code below
            // needs no separate branch for this mode.
            virtWhere = QStringLiteral(" WHERE (1=2)");
        }

        tree.WriteToLogMemo(QStringLiteral(">>open qCust, qDevs, qVirt"));
        const auto custRows = gastreedb::rows(db, QStringLiteral("SELECT * FROM Cust") + custWhere);
        const auto devRows = gastreedb::rows(db, QStringLiteral("SELECT * FROM Devices") + devWhere);
        std::vector<gastreedb::Row> virtRows;
        if (virtualExists)
            virtRows = gastreedb::rows(db, QStringLiteral("SELECT * FROM VirtualNode") + virtWhere);

        tree.WriteToLogMemo(QStringLiteral(">>Загрузка потребителей и приборов в списки"));
        for (const gastreedb::Row &r : custRows) {
            auto c = consumerFromRow(r);
            lists.consumers.push_back(c.get());
            // The "#" plus number is the key of a customer, for example "#12" for number 12.
            lists.byKey.insert(QStringLiteral("#%1").arg(c->CustNum), c.get());
            if (hooks.consumerRead)
                hooks.consumerRead(*c);
            unplaced.push_back(std::move(c));
        }
        // The hook receives the number of Devices rows before filtering, without the virtual
        // devices, so it can exceed the number of deviceAccepted calls.
        if (hooks.devicesCounted)
            hooks.devicesCounted(int(devRows.size()));
        CatalogueAlarmTexts catalogueAlarms;
        for (const gastreedb::Row &r : devRows) {
            auto d = deviceFromRow(r);
            if (d->DevType == QLatin1String("EK280R") || d->DevType == QLatin1String("EK280") ||
                d->DevType == QLatin1String("EK290"))
                fillAlarmTexts(db, *d, catalogueAlarms);
            const bool shown = !hooks.deviceFilter || hooks.deviceFilter->ShowDevObjSelectedInFilter(d->DevType);
            // A device refused by either filter is destroyed at the end of this pass, because it
            // has not yet been handed to unplaced.
            if (!shown || !DeviceMatchesProtocolFilter(*d, hooks))
                continue;
            if (hooks.deviceAccepted)
                hooks.deviceAccepted(*d);
            devices.push_back(d.get());
            unplaced.push_back(std::move(d));
        }
        // Programs whose main form caption contains one of these texts get no virtual devices; the
        // captions are therefore part of the logic and changing their wording changes the fill.
        const bool withoutVirtual = hooks.mainFormCaption.contains(QStringLiteral("Перенос данных")) ||
                                    hooks.mainFormCaption.contains(QStringLiteral("отчёты по выборке"));
        if (!withoutVirtual) {
            // Virtual devices bypass the device filter and the deviceAccepted hook. Their ID
            // serves as the device number, and the type "Virtual" is what IsVirtual() tests.
            for (const gastreedb::Row &r : virtRows) {
                auto d = std::make_unique<TGasDevice>(nullptr, nullptr);
                d->CustNum = r.value(QStringLiteral("CUSTNUM")).toInt();
                d->SetParentCustID(d->CustNum);
                d->DevNum = r.value(QStringLiteral("ID")).toLongLong();
                d->FlowNum = 0;
                d->DevType = QStringLiteral("Virtual");
                d->VirtualNodeName = text(r, "NAME");
                devices.push_back(d.get());
                unplaced.push_back(std::move(d));
            }
        }

        // This has to precede all placement, because it rewrites the parent numbers by which the
        // customers are placed.
        breakCirclesThroughServiceFolders(tree, lists);
        tree.WriteToLogMemo(QStringLiteral(">>Построение иерархии узлов"));
        tree.WriteToLogMemo(QStringLiteral(">>Нарисовать верхний уровень"));
        for (TGasConsumer *c : lists.consumers) {
            if (c->ParentCustID() < 1 && !c->TreeNode()) {
                SubordinateConsumerToParentNode(tree, lists, c);
                _SetGasConsumerIcon(c);
            }
        }
        Alphasort_And_MoveUnsortedFolder(tree, TNodeDeviceType::ndtAll);
        tree.EndUpdateTree();
        tree.BeginUpdateTree();

        for (TGasDevice *d : devices)
            SubordinateDeviceToParentNode(db, tree, lists, d, hooks);

        tree.WriteToLogMemo(QStringLiteral(">>Удаление потребителей вида \"et\" и обновление значков"));
        // Every customer gets its node before any "et" customer goes, so that no placement meets a
        // released parent; from here on the tree owns the objects.
        for (TGasConsumer *c : lists.consumers) {
            if (!c->TreeNode()) {
                // An error with one customer does not stop the fill: a customer left without a
                // node is destroyed by releasePlaced() and the others go on.
                try {
                    SubordinateConsumerToParentNode(tree, lists, c);
                } catch (const std::exception &) {
                }
            }
        }
        // Collected before releasePlaced(), which may destroy customers without a node; after that
        // call their pointers in lists.consumers can no longer be read.
        std::vector<TGasConsumer *> etCustomers;
        for (TGasConsumer *c : lists.consumers)
            if (c->Kind == QLatin1String("et") && c->TreeNode())
                etCustomers.push_back(c);
        releasePlaced();
        for (TGasConsumer *c : etCustomers) {
            // The pointer is looked up in the tree before anything is read through it, since the
            // object may already have been released.
            if (!FindNodeByTextAndData(tree, QString(), c))
                continue;  // went with an "et" customer above it
            // Name and number are copied because both log lines are written after
            // DeleteFromTree(), when the customer may no longer exist.
            const QString name = c->Name;
            const int num = c->CustNum;
            // Each customer has its own try block and transaction: a failure rolls back that
            // customer's statements as t is destroyed, is logged, and the loop moves on to the
            // next.
            try {
                // The customer, its devices and their rows go in one transaction.
                gastreedb::Transaction t(db);
                c->DeleteFromTree(db, true);
                t.commit();
                tree.WriteToLogMemo(QStringLiteral("Потребитель \"%1\" (№ %2, вид \"et\") удалён вместе с его данными")
                                        .arg(name)
                                        .arg(num));
            } catch (const std::exception &e) {
                tree.WriteToLogMemo(QStringLiteral("Потребитель \"%1\" (№ %2, вид \"et\") не удалён: %3")
                                        .arg(name)
                                        .arg(num)
                                        .arg(gasTreeErrorText(e)));
            }
        }
        // Walks the nodes rather than lists.consumers, which still holds pointers to the customers
        // just deleted. It comes after the deletions so that the icons match the final tree.
        for (TreeItem *n : tree.allNodes())
            if (IsConsumerNode(n))
                _SetGasConsumerIcon(GasConsumer(n));

        tree.WriteToLogMemo(QStringLiteral(">>> ... Сортировка и разворачивание дерева потребителей()"));
        tree.setTag(0);
        tree.WriteToLogMemo(QStringLiteral(">>Alphasort_And_MoveUnsortedFolder(Tree)"));
        // The second sort covers the customers and devices added since the first one, and uses the
        // caller's mode where the first used ndtAll.
        Alphasort_And_MoveUnsortedFolder(tree, mode);
    } catch (...) {
        finish();
        throw;
    }
    finish();
}

}  // namespace quorvel::common
