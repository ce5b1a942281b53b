#pragma once

// The databases of the MMS and Modbus archive views: each data module holds its own connection, opened
// from the [DatabaseConnection] keys of the settings file. The customer tree's protocol filter asks them.

#include <QString>

#include "analysis/ArchiveViewDM.h"
#include "analysis/MMSDataModule.h"
#include "analysis/ModBusDataModule.h"
#include "common/GasTreeHooks.h"

namespace quorvel::analysis {

// Both modules, lent to the tree fill.
class ArchiveViewDatabases : public common::TArchiveViewDatabases {
public:
    TMMS_DM MMS_DM;
    TModBusDM ModBusDM;

    // Opens both from ModBusDatabase/ModBusLogin/ModBusPassword and MMSDatabase/MMSLogin/MMSPassword of the
    // settings file (QuorvelIniFile when empty). A database that cannot be opened stays disconnected, so the
    // filter accepts every device for it. Returns whether both are connected.
    bool ConnectFromSettings(const QString &iniFile = QString());
    // Opens the MMS database alone at MMSDatabase of QuorvelIniFile with the login of its storage type.
    bool ConnectMMSFromSettings();
    // Opens the Modbus database alone at ModBusDatabase of QuorvelIniFile with the login of its storage type.
    bool ConnectModBusFromSettings();

    common::GasTreeDatabase *MMSDatabase() const override;
    common::GasTreeDatabase *ModBusDatabase() const override;
};

}  // namespace quorvel::analysis
