#pragma once

// Tree model of sites and devices: the objects attached to the nodes of every customer tree of the
// suite (customers and service folders, real and virtual devices, data-source nodes) and the operations
// that change the tree and the database together.

#include "common/Error.h"
#include "common/GasTreeDb.h"
#include "common/TreeItems.h"

#include <QDateTime>
#include <QString>
#include <QVariant>

#include <array>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <vector>

namespace quorvel::common {

// Error raised by the tree routines; the message is the text shown to the user or logged.
class GasTreeError : public Error {
public:
    using Error::Error;
};

// The text of any exception raised by the tree routines or the database layer.
QString gasTreeErrorText(const std::exception &e);

class TGasConsumer;
class TGasDevice;

// Warnings of the tree operations (message boxes in the programs, recorded in tests).
class TreeUserPrompt {
public:
    virtual ~TreeUserPrompt() = default;
    virtual void warning(const QString &caption, const QString &text) = 0;
};

// The customer tree: the tree of nodes plus what its program lends it.
class GasTreeView : public TreeView {
public:
    GasTreeView() = default;
    // Releases the objects of the nodes still in the tree.
    ~GasTreeView() override;
    void releaseObjects();
    TreeUserPrompt *prompt = nullptr;
    // Log lines of the tree fill (the program's log memo); none by default.
    std::function<void(const QString &)> logMemo;
    void WriteToLogMemo(const QString &text) const
    {
        if (logMemo)
            logMemo(text);
    }
};

GasTreeView *gasTreeOf(const TreeItem *node);

// Base of the objects held by customer and device nodes.
class TGasNode : public TreeObject {
public:
    TGasNode(TreeItem *treeNode, TGasConsumer *parent) : FTreeNode(treeNode), FParent(parent) {}

    TreeItem *TreeNode() const { return FTreeNode; }
    void SetTreeNode(TreeItem *node) { FTreeNode = node; }
    int ParentCustID() const { return FParentCustID; }
    void SetParentCustID(int id) { FParentCustID = id; }
    TGasConsumer *ParentConsumer() const { return FParent; }
    void SetParentConsumer(TGasConsumer *newParent);

    virtual void Subordinate(GasTreeDatabase &db, TGasConsumer *NewConsumer) = 0;
    virtual void DeleteFromTree(GasTreeDatabase &db, bool bExecAndCommit) = 0;

    void DeleteBrothers(GasTreeDatabase &db, bool bExecAndCommit);
    void DeleteChildren(GasTreeDatabase &db, bool bExecAndCommit);
    QString GasNodeKind() const;

protected:
    TreeItem *FTreeNode;
    int FParentCustID = 0;
    TGasConsumer *FParent;
};

class TGasConsumer : public TGasNode {
public:
    using TGasNode::TGasNode;

    int CustNum = 0;
    QString Kind;
    QString Name;
    QString Address;
    QString Phone;
    QString Person;
    QString Duty;
    QString ContractNum;
    TreeItem *DevicesNode = nullptr;
    TreeItem *ConsumersNode = nullptr;

    bool HasChildConsumers() const { return ChildConsumersCount() > 0; }
    int ChildConsumersCount() const;
    void Subordinate(GasTreeDatabase &db, TGasConsumer *NewConsumer) override;
    void DeleteFromTree(GasTreeDatabase &db, bool bExecAndCommit) override;
};

// One member of a virtual device (for a real device: the device itself).
struct TVirtDevInfo {
    qint64 DevNum = 0;
    qint16 FlowNum = 0;
    QString DevType;
    QString Oper;
    qint8 OperK = 0;
    std::array<qint64, 4> Chans{};
    float Kv = 0, Kp = 0, Kt = 0, Bv = 0, Bp = 0, Bt = 0;
    float Kn = 0, Bn = 0;  // standard volume
    QString UnitV, UnitP, UnitT;  // the units of the converted values
    QDateTime DevMinDate, DevMaxDate, MinIntValDate, MaxIntValDate;
};

class TGasDevice : public TGasNode {
public:
    using TGasNode::TGasNode;

    qint64 DevNum = 0;
    QString DevType;
    bool ProtLis200 = false;
    bool ProtModBus = false;
    bool ProtMMS = false;
    QString SWVersion;
    qint64 VChNum = 0, NChNum = 0, PChNum = 0, TChNum = 0;
    int CustNum = 0;
    QString Address, Phone, Contact;
    QVariant Attestation, BatRep;
    QString INIFile;
    QDateTime DayBound;
    QVariant DayBoundPr;
    QDateTime DateStart, DateStop;
    QString UnitP, UnitT, UnitV, UnitN;
    int IntervalMin = 0;
    QVariant DeviceCI;
    QString MeterType, MeterNum;
    QVariant MeterCI, MeterAttest;
    QString ComplType, ComplNum;
    QVariant ComplCI, ComplAttest;
    QVariant AreaNum;
    QString ContractNum, Telemetry;
    std::array<QString, 6> DEOn, DEOff;  // DE1On..DE6On, DE1Off..DE6Off
    QVariant FlowLowBoundPr;
    QString VirtualNodeName;
    qint16 FlowNum = 0;

    bool IsReal() const { return !IsVirtual(); }
    bool IsVirtual() const { return DevType == QLatin1String("Virtual"); }
    bool IsEK290() const { return DevType == QLatin1String("EK290"); }
    bool IsLis200() const;
    bool IsTC210orTC215orTC220() const;
    bool IsMemberOfVirtual(GasTreeDatabase &db) const;
    TGasDevice *FindVirtualContainer(GasTreeDatabase &db) const;

    int VirtListCount() const { return int(FDevList.size()); }
    void SetVirtListCount(int count) { SetDeviceListLength(count); }
    void SetDeviceListLength(int count);
    // Out of range: a negative index raises; an index at or past the count gives no entry.
    const TVirtDevInfo *GetVirtListDev(int index) const;
    void SetVirtListDev(int index, const TVirtDevInfo &info);
    const std::vector<TVirtDevInfo> &VirtListDevs() const { return FDevList; }

    void Subordinate(GasTreeDatabase &db, TGasConsumer *NewConsumer) override;
    void DeleteFromTree(GasTreeDatabase &db, bool aDoCommitAfterExec) override;

private:
    std::vector<TVirtDevInfo> FDevList;
};

enum class TActiveMode { amQuorvel8, amLIS200, amRirizi, amModBus, amMMS };

// A data-source node under a device ("Lis200", "Modbus", "MMS").
class TGasProtocol : public TreeObject {
public:
    TGasProtocol(TreeItem *treeNode, TGasDevice *parent);

    TreeItem *TreeNode() const { return FTreeNode; }
    void SetTreeNode(TreeItem *node) { FTreeNode = node; }
    int ParentDevID() const { return FParentDevID; }
    TGasDevice *ParentDevice() const { return FParent; }
    void SetParentDevice(TGasDevice *device);

    QString Name;
    TActiveMode ActiveMode = TActiveMode::amQuorvel8;
    std::function<void(TGasProtocol *sender)> OnClick;
    std::function<void()> Show;

    void ShowFrame() const
    {
        if (Show)
            Show();
    }
    void Click()
    {
        if (OnClick)
            OnClick(this);
    }

private:
    TreeItem *FTreeNode;
    int FParentDevID = 0;
    TGasDevice *FParent = nullptr;
};

// Adds a protocol node as the last child of the device's node.
void SubordinateProtocolToDevice(TreeView &tree, TGasProtocol *protocol, TGasDevice *device);

// Node routines: a node without an object, or with an object of another class, gives false or none.
TGasNode *GasNode(const TreeItem *node);
TGasConsumer *GasConsumer(const TreeItem *node);  // another class raises an invalid-cast error
TGasDevice *GasDevice(const TreeItem *node);
bool IsConsumerNode(const TreeItem *node);
bool IsDeviceNode(const TreeItem *node);
bool IsGasProtocol(const TreeItem *node);
bool IsServiceFolder(const TreeItem *node);
TGasConsumer *NearestConsumer(const TreeItem *node);
TGasConsumer *NearestConsumerOfProtocol(const TreeItem *node);
TGasConsumer *HighestConsumer(const TreeItem *node);

// Icon indexes of the image list.
namespace GasIcon {
inline constexpr int Customer = 0, Device = 1, Virtual = 2, CustomerEt = 4, CustomerWithChildren = 5,
                     Unsorted = 7, Processed = 8, Imported = 9, QSonic = 10, ProtLis200 = 11,
                     ProtModbus = 12, ProtMMS = 13, FC1 = 14, Count = 15;
}
int GasDeviceIconIndex(const TGasDevice &device);
int GasConsumerIconIndex(const TGasConsumer &consumer);

void _SetGasDeviceIcon(TGasDevice *device);
void _SetGasConsumerIcon(TGasConsumer *consumer);
void _SetGasNodeIcon(TGasNode *node);
void SetGasNodeImageIndex(TGasNode *node);  // skipped while the tree is being filled
void SetGasTreeNodeImageIndex(TreeItem *node);

// Deletes every row of the device number: archives, actual values by its channels (a failure there is
// ignored), the Modbus and MMS tables (only the rows of the device's type where a table holds several types),
// the alarm descriptions and the Devices rows, in the open transaction; `step` runs after each table.
void DeleteDeviceRows(GasTreeDatabase &db, qint64 devNum, const QString &devType,
                      const std::function<void()> &step = {});

// Writes the descriptive fields of the device (complex, meter, corrector) into the Devices row of its flow, in
// a transaction of its own; the programmed day start goes as its time text.
void StoreDeviceProperties(GasTreeDatabase &db, const TGasDevice &d);

// Inserts the customer row; the number the database gave it becomes CustNum and is returned.
int InsertConsumerIntoDB(TGasConsumer *consumer, GasTreeDatabase &db);
// Inserts the customer row (number from the generator) and adds its top-level node.
int AddConsumerToTreeAndDB(TGasConsumer *consumer, GasTreeView &tree, GasTreeDatabase &db);

}  // namespace quorvel::common
