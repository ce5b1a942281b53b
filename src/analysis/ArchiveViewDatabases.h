#pragma once

// The databases of the MMS and Modbus archive views: each data module holds its own connection, opened
// from the [DatabaseConnection] keys of the settings file. The customer tree's protocol filter asks them.

#include <QString>

#include "common/FirebirdDatabase.h"
#include "common/GasTreeHooks.h"

namespace quorvel::analysis {

// A data module of an archive view with its database component.
class TArchiveViewDM {
public:
    virtual ~TArchiveViewDM() = default;
    common::FirebirdDatabase IBDatabase1;

    // Connects IBDatabase1 to the database (a server name "host[/port]:path" as it stands, a local path
    // expanded to a full path) with the login; false when it cannot be opened (the reason in lastError()).
    bool Connect(const QString &databaseName, const QString &login, const QString &password);
    void Disconnect() { IBDatabase1.close(); }
    const QString &lastError() const { return m_lastError; }

private:
    QString m_lastError;
};

class TMMS_DM : public TArchiveViewDM {};
class TModBusDM : public TArchiveViewDM {};

// Both modules, lent to the tree fill.
class ArchiveViewDatabases : public common::TArchiveViewDatabases {
public:
    TMMS_DM MMS_DM;
    TModBusDM ModBusDM;

    // Opens both from ModBusDatabase/ModBusLogin/ModBusPassword and MMSDatabase/MMSLogin/MMSPassword of the
    // settings file (QuorvelIniFile when empty). A database that cannot be opened stays disconnected, so the
    // filter accepts every device for it. Returns whether both are connected.
    bool ConnectFromSettings(const QString &iniFile = QString());

    common::GasTreeDatabase *MMSDatabase() const override;
    common::GasTreeDatabase *ModBusDatabase() const override;
};

}  // namespace quorvel::analysis
