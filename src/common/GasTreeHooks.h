#pragma once

// What the analysis program and the archive views lend the customer tree. A program that has none of
// them (no device filter panel, no MMS or Modbus view) passes nothing and every device is accepted.

#include "common/GasTreeDb.h"

#include <QString>

#include <functional>

namespace quorvel::common {

class TGasConsumer;
class TGasDevice;

// The analysis program's device filter panel.
class TDeviceFilter {
public:
    virtual ~TDeviceFilter() = default;
    // A device type ("EK270") or one of "Lis200", "MMS", "Modbus", "Ririzi": true when the panel serves
    // the analysis program and the matching filter item is selected.
    virtual bool ShowDevObjSelectedInFilter(const QString &devObjType) const = 0;
};

// Fills the member list of a device object: one entry for a real device, one per member for a virtual
// one. Raises an error "FillDevList, GetDeviceMinMaxDates" when the archive dates cannot be read.
class TDevListFiller {
public:
    virtual ~TDevListFiller() = default;
    virtual void FillDevList(GasTreeDatabase &db, TGasDevice &device) = 0;
};

// The databases of the MMS and Modbus archive views; none when the view does not exist.
class TArchiveViewDatabases {
public:
    virtual ~TArchiveViewDatabases() = default;
    virtual GasTreeDatabase *MMSDatabase() const = 0;
    virtual GasTreeDatabase *ModBusDatabase() const = 0;
};

// Tag of the analysis program's customer tree once it has taken the filled tree into use; the tree
// fill sets 0 while it runs. Subordination warnings appear only on a tree with this tag.
inline constexpr int kAnalysisTreeInUseTag = -1;

struct GasTreeFillHooks {
    const TDeviceFilter *deviceFilter = nullptr;
    const TArchiveViewDatabases *archiveDatabases = nullptr;
    // Caption of the program's main form: the data transfer and the report preparation leave out
    // virtual devices.
    QString mainFormCaption;
    // What a program adds to the fill (each optional): its own device node texts, a look at every
    // customer row and at the number of device rows as they are read, and a look at every device the
    // filters accepted, before it is placed.
    std::function<QString(const TGasDevice &)> deviceNodeText;
    std::function<void(const TGasConsumer &)> consumerRead;
    std::function<void(int deviceRows)> devicesCounted;
    std::function<void(TGasDevice &)> deviceAccepted;
};

}  // namespace quorvel::common
