/*
 * Opens and closes the connections of the MMS and Modbus archive modules and lends them to the
 * customer tree. The ArchiveViewDatabases methods read the settings afresh on each call and pass
 * the database name to a module, which drops its old connection before trying the new one.
 * Exceptions from opening become a false result, with the text kept in the module.
 */
#include "analysis/ArchiveViewDatabases.h"

#include "common/ConnectParams.h"
#include "common/FirebirdUtils.h"
#include "common/QuorvelIni.h"

namespace quorvel::analysis {

bool TArchiveViewDM::Connect(const QString &databaseName, const QString &login, const QString &password)
{
    m_lastError.clear();
    // Closed before the attempt, so a failure does not leave the module on the previous database.
    IBDatabase1.close();
    const QString name = common::ResolveDatabaseKey(databaseName);
    try {
        return common::OpenInterbaseDatabase(IBDatabase1, name, login, password);
    } catch (const std::exception &e) {
        m_lastError = QString::fromUtf8(e.what());
        return false;
    }
}

bool TArchiveViewDM::ConnectWithStoredLogin(const QString &databaseName)
{
    m_lastError.clear();
    IBDatabase1.close();
    const QString name = common::ResolveDatabaseKey(databaseName);
    try {
        return common::OpenQuorvelInterbaseDatabase(IBDatabase1, name);
    } catch (const std::exception &e) {
        m_lastError = QString::fromUtf8(e.what());
        return false;
    }
}

bool ArchiveViewDatabases::ConnectFromSettings(const QString &iniFile)
{
    common::DBConnectParams params;
    common::LoadDBConnectParamsFromQuorvelIni(iniFile.isEmpty() ? common::QuorvelIniFile() : iniFile, params);
    // Both results are taken before they are combined; joining the calls with && would skip MMS
    // whenever Modbus fails.
    const bool modbus = ModBusDM.Connect(params.ModBusDatabase, params.ModBusLogin, params.ModBusPassword);
    const bool mms = MMS_DM.Connect(params.MMSDatabase, params.MMSLogin, params.MMSPassword);
    return modbus && mms;
}

bool ArchiveViewDatabases::ConnectMMSFromSettings()
{
    common::DBConnectParams params;
    common::LoadDBConnectParamsFromQuorvelIni(common::QuorvelIniFile(), params);
    return MMS_DM.ConnectWithStoredLogin(params.MMSDatabase);
}

bool ArchiveViewDatabases::ConnectModBusFromSettings()
{
    common::DBConnectParams params;
    common::LoadDBConnectParamsFromQuorvelIni(common::QuorvelIniFile(), params);
    return ModBusDM.ConnectWithStoredLogin(params.ModBusDatabase);
}

common::GasTreeDatabase *ArchiveViewDatabases::MMSDatabase() const
{
    // The pointer is never null, even while disconnected, and stays owned by this object, which
    // must outlive its use.
    return const_cast<common::FirebirdDatabase *>(&MMS_DM.IBDatabase1);
}

common::GasTreeDatabase *ArchiveViewDatabases::ModBusDatabase() const
{
    return const_cast<common::FirebirdDatabase *>(&ModBusDM.IBDatabase1);
}

}  // namespace quorvel::analysis
