/*
 * Builds two database files holding one device each, 400004 for MMS and 300003 for Modbus, and
 * checks that the device tree's protocol filter decides by looking devices up there. settings()
 * writes the paths and logins to the ini, ArchiveViewDatabases connects from them, and accepted()
 * passes those connections to the filter through the fill hooks. settings() therefore has to run
 * before a connect. A database that is not open lets devices through instead of hiding them.
 */
#include <gtest/gtest.h>

#include "analysis/ArchiveViewDatabases.h"
#include "common/ConnectParams.h"
#include "common/FirebirdUtils.h"
#include "common/GasTree.h"
#include "common/GasTreeFill.h"
#include "support/ProgramFolder.h"
#include "support/TemplateDatabase.h"

using namespace quorvel::common;
using quorvel::analysis::ArchiveViewDatabases;

namespace {

// The analysis program's filter panel with one protocol item selected.
struct ProtocolFilter : TDeviceFilter {
    QString shown;
    // The comparison is exact, so choosing "MMS" leaves "Modbus" unchosen and the answer comes
    // from one database.
    bool ShowDevObjSelectedInFilter(const QString &t) const override { return t == shown; }
};

class ArchiveViews : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(app.installShippedIni());
        mmsFile = app.dir.filePath(QStringLiteral("mms.fdb"));
        modbusFile = app.dir.filePath(QStringLiteral("modbus.fdb"));
        quorvel::testsupport::copyTemplateDatabase(mmsFile);
        quorvel::testsupport::copyTemplateDatabase(modbusFile);
        // One connection object serves both files in turn; closing it after each leaves no
        // connection open when a test connects on its own.
        FirebirdDatabase db;
        ASSERT_TRUE(OpenInterbaseDatabase(db, mmsFile, QStringLiteral("SYSDBA"), QStringLiteral("masterkey")));
        ExecIBQueryInTransaction(db, QStringLiteral("INSERT INTO MMS_DEVICES (DEVNUM, \"TYPE\") VALUES (400004, 'FC1')"));
        db.close();
        ASSERT_TRUE(OpenInterbaseDatabase(db, modbusFile, QStringLiteral("SYSDBA"), QStringLiteral("masterkey")));
        // The table is created just when the template lacks it, since a second CREATE TABLE of the
        // same name would fail.
        if (!TableExists(QStringLiteral("MB_DEVICES"), db))
            ExecIBQueryInTransaction(db, QStringLiteral("CREATE TABLE MB_DEVICES (DEVNUM BIGINT NOT NULL, \"TYPE\" VARCHAR(10))"));
        ExecIBQueryInTransaction(db, QStringLiteral("INSERT INTO MB_DEVICES (DEVNUM, \"TYPE\") VALUES (300003, 'QSonic')"));
        db.close();
    }

    // Loads the present parameters first, so that saving the whole record back changes just the
    // two paths and their logins and passwords.
    void settings(const QString &modbus, const QString &mms)
    {
        DBConnectParams p;
        ASSERT_TRUE(LoadDBConnectParamsFromQuorvelIni(app.ini(), p));
        p.ModBusDatabase = modbus;
        p.MMSDatabase = mms;
        p.ModBusLogin = p.MMSLogin = QStringLiteral("SYSDBA");
        p.ModBusPassword = p.MMSPassword = QStringLiteral("masterkey");
        ASSERT_TRUE(SaveDBConnectParamsToQuorvelIni(app.ini(), p));
    }

    // The device has type FC1 for both numbers, though 300003 is stored as QSonic, so differing
    // answers come from DevNum alone. The hooks point to locals and are valid for this call.
    bool accepted(const ArchiveViewDatabases &views, const QString &protocol, qint64 devNum)
    {
        ProtocolFilter filter;
        filter.shown = protocol;
        GasTreeFillHooks hooks;
        hooks.deviceFilter = &filter;
        hooks.archiveDatabases = &views;
        TGasDevice device(nullptr, nullptr);
        device.DevNum = devNum;
        device.DevType = QStringLiteral("FC1");
        return DeviceMatchesProtocolFilter(device, hooks);
    }

    quorvel::testsupport::TempAppFolder app;
    QString mmsFile, modbusFile;
};

}  // namespace

TEST_F(ArchiveViews, FiltersAskTheDatabasesNamedInTheSettings)
{
    settings(modbusFile, mmsFile);
    ArchiveViewDatabases views;
    EXPECT_TRUE(views.ConnectFromSettings());
    EXPECT_TRUE(views.MMSDatabase()->connected());
    EXPECT_EQ(views.MMSDatabase()->databaseName(), mmsFile);
    EXPECT_EQ(views.ModBusDatabase()->databaseName(), modbusFile);

    EXPECT_TRUE(accepted(views, QStringLiteral("MMS"), 400004));
    EXPECT_FALSE(accepted(views, QStringLiteral("MMS"), 300003));
    EXPECT_TRUE(accepted(views, QStringLiteral("Modbus"), 300003));
    EXPECT_FALSE(accepted(views, QStringLiteral("Modbus"), 400004));
}

TEST_F(ArchiveViews, ADatabaseThatCannotBeOpenedAcceptsEveryDevice)
{
    settings(app.dir.filePath(QStringLiteral("missing.fdb")), mmsFile);
    ArchiveViewDatabases views;
    // One failed database makes the whole result false, yet the other one stays connected and goes
    // on filtering: MMS still refuses 300003 below.
    EXPECT_FALSE(views.ConnectFromSettings());
    EXPECT_FALSE(views.ModBusDM.lastError().isEmpty());
    EXPECT_FALSE(views.ModBusDatabase()->connected());
    EXPECT_TRUE(accepted(views, QStringLiteral("Modbus"), 400004));
    EXPECT_TRUE(accepted(views, QStringLiteral("Modbus"), 300003));
    EXPECT_FALSE(accepted(views, QStringLiteral("MMS"), 300003));
    // After the disconnect the same question gets the opposite answer, so the filter looks at the
    // present connection state and not at the earlier result.
    views.MMS_DM.Disconnect();
    EXPECT_TRUE(accepted(views, QStringLiteral("MMS"), 300003));
}

// Keys written the Windows way relative to the program folder (as the shipped settings write them) open
// wherever the program was started from.
TEST_F(ArchiveViews, RelativeKeysAreTakenAgainstTheProgramFolder)
{
    // If the two folders were the same, a path resolved against the working directory would open
    // too and the test would prove nothing.
    ASSERT_NE(QDir::cleanPath(QDir::currentPath()), QDir::cleanPath(app.dir.path()));
    settings(QStringLiteral(".\\modbus.fdb"), QStringLiteral(".\\mms.fdb"));
    ArchiveViewDatabases views;
    EXPECT_TRUE(views.ConnectFromSettings()) << views.MMS_DM.lastError().toStdString();
    EXPECT_EQ(views.MMSDatabase()->databaseName(), mmsFile);
    EXPECT_EQ(views.ModBusDatabase()->databaseName(), modbusFile);
    // Both databases are already open here: connecting each one again has to succeed and leave the
    // filter working.
    EXPECT_TRUE(views.ConnectMMSFromSettings()) << views.MMS_DM.lastError().toStdString();
    EXPECT_TRUE(views.ConnectModBusFromSettings()) << views.ModBusDM.lastError().toStdString();
    EXPECT_TRUE(accepted(views, QStringLiteral("MMS"), 400004));
    EXPECT_FALSE(accepted(views, QStringLiteral("MMS"), 300003));
}
