/*
 * Gives each test a throwaway installation on disk: a temporary program folder with its settings,
 * a local database copied from the template and an open TExpDataModule working on it. The steps of
 * SetUp build on one another, since the settings must exist before the database path is written
 * into them and the copy must exist before it is opened. The small helpers go through db(), so
 * they act on whichever database the module is connected to at that moment, also after
 * useOtherInstallation(). The two free functions build the tree nodes that name the customers and
 * devices to export.
 */
#pragma once

#include <gtest/gtest.h>

#include "common/FirebirdUtils.h"
#include "common/GasTree.h"
#include "common/GasTreeDb.h"
#include "common/QuorvelIni.h"
#include "support/ProgramFolder.h"
#include "support/TemplateDatabase.h"
#include "transfer/TransferSession.h"

#include <QDir>
#include <QTemporaryDir>

#include <memory>

namespace quorvel::transfer::test {

namespace gdb = common::gastreedb;

// A program folder whose settings point the local database at a copy of the template database, the empty
// transport template beside it, and the transfer data module connected to that database.
class TransferTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // Moves the user data folder below the test's own folder, so files sent to the trash end
        // up in xdg/Trash there and not with the person running the tests.
        qputenv("XDG_DATA_HOME", dir.filePath(QStringLiteral("xdg")).toUtf8());
        ASSERT_TRUE(app.installShippedIni());
        dbFolder = dir.filePath(QStringLiteral("DB")) + u'/';
        QDir().mkpath(dbFolder);
        mainPath = dbFolder + QStringLiteral("Quorvel.fdb");
        ASSERT_NO_THROW(testsupport::copyTemplateDatabase(mainPath));
        ASSERT_NO_THROW(testsupport::makeEmptyTransportTemplate(dbFolder));
        common::Quorvel_INIWrite(QStringLiteral("DatabaseConnection"), QStringLiteral("LocalDatabase"), mainPath);
        dm = std::make_unique<TExpDataModule>();
        dm->LogListAttached = true;
        ASSERT_NO_THROW(common::OpenQuorvelInterbaseDatabase(dm->StaticIBDB, mainPath));
    }
    void TearDown() override
    {
        // dm is still null when an assertion in SetUp returned before creating it, and TearDown
        // runs all the same.
        if (dm) {
            dm->TransportIBDB.close();
            dm->StaticIBDB.close();
        }
    }

    common::FirebirdDatabase &db() { return dm->StaticIBDB; }
    void exec(const QString &sql, const QVariantList &params = {}) { gdb::execInTransaction(db(), sql, params); }
    QVariant value(const QString &sql, const QVariantList &params = {}) { return gdb::value(db(), sql, params); }
    qint64 count(const QString &table, const QString &where = {}, const QVariantList &params = {})
    {
        return value(QStringLiteral("SELECT COUNT(*) FROM ") + table + (where.isEmpty() ? QString() : QStringLiteral(" WHERE ") + where),
                     params)
            .toLongLong();
    }
    int addCustomer(const QString &name, const QVariant &parent = {}, const QString &kind = QStringLiteral("ek"))
    {
        gdb::Transaction tr(db());
        // CUSTNUM is left out of the insert and comes back through RETURNING, so the number is
        // assigned by the database.
        const int n = gdb::value(db(), QStringLiteral("INSERT INTO CUST (PARENTCUST, \"NAME\", KIND) VALUES (:p1, :p2, :p3) RETURNING CUSTNUM"),
                                 {parent, name, kind})
                          .toInt();
        tr.commit();
        return n;
    }
    void addDevice(qint64 devNum, int custNum, bool channels = true)
    {
        // Derives the four channel numbers from the device number: 101 gives 1010, 1011, 1012 and
        // 1013. Without channels all four stay NULL.
        const QVariant c = channels ? QVariant(devNum * 10) : QVariant();
        exec(QStringLiteral("INSERT INTO DEVICES (DEVNUM, \"TYPE\", CUSTNUM, PCHNUM, VCHNUM, TCHNUM, NCHNUM) "
                            "VALUES (:p1, 'EK270', :p2, :p3, :p4, :p5, :p6)"),
             {devNum, custNum, c, channels ? QVariant(devNum * 10 + 1) : QVariant(),
              channels ? QVariant(devNum * 10 + 2) : QVariant(), channels ? QVariant(devNum * 10 + 3) : QVariant()});
    }
    // Switches the module to the main database of another installation (a fresh copy of the template).
    void useOtherInstallation()
    {
        dm->StaticIBDB.close();
        const QString other = dbFolder + QStringLiteral("Other.fdb");
        testsupport::copyTemplateDatabase(other);
        common::OpenQuorvelInterbaseDatabase(dm->StaticIBDB, other);
    }
    QStringList temporaryTables()
    {
        QStringList names;
        // STARTING WITH takes the underscore literally, whereas LIKE would treat it as any one
        // character.
        for (const auto &r : gdb::rows(db(), QStringLiteral("SELECT TRIM(RDB$RELATION_NAME) FROM RDB$RELATIONS WHERE "
                                                            "RDB$RELATION_NAME STARTING WITH 'L_' OR RDB$RELATION_NAME STARTING WITH 'R_'")))
            names << r.value(0).toString();
        return names;
    }

    // Members are destroyed in reverse order, so the data module goes before the folder that holds
    // its database files.
    QTemporaryDir dir;
    testsupport::TempAppFolder app;
    QString dbFolder;
    QString mainPath;
    std::unique_ptr<TExpDataModule> dm;
};

// Tree nodes of the export's target tree.
inline common::TreeItem *addConsumerNode(common::GasTreeView &tree, common::TreeItem *parent, int custNum)
{
    common::TreeItem *item = tree.add(parent, QStringLiteral("c%1").arg(custNum));
    auto *c = new common::TGasConsumer(item, nullptr);
    c->CustNum = custNum;
    item->setData(c);
    return item;
}

inline common::TreeItem *addDeviceNode(common::GasTreeView &tree, common::TreeItem *parent, qint64 devNum,
                                       bool isVirtual = false)
{
    common::TreeItem *item = tree.add(parent, QStringLiteral("d%1").arg(devNum));
    auto *d = new common::TGasDevice(item, nullptr);
    d->DevNum = devNum;
    d->DevType = isVirtual ? QStringLiteral("Virtual") : QStringLiteral("EK270");
    item->setData(d);
    return item;
}

}  // namespace quorvel::transfer::test
