// The upgrade program stopped by a service manager or a terminal while it upgrades a database of an older
// layout from its window or unattended: it ends with 0 within 10 s and leaves the database either at its old version with
// its rows, or at the new one with every table of the new layout, never stamped before its tables; the
// database is free for another attachment, the next start comes up and a rerun completes the upgrade.

#include <gtest/gtest.h>

#include "common/DbVersion.h"
#include "common/FirebirdUtils.h"
#include "platform/TerminationSignals.h"
#include "support/InstalledProgram.h"

#include <QTest>

using namespace quorvel;

namespace {

// Tables an older installation lacked, with their generators: the upgrade creates each from its script.
const QStringList kNewerTables{"MMS_FC1_ASTR_ARC",     "MMS_FC1_DAILY_ARC",    "MMS_FC1_EVENT_ARC",
                               "MMS_FC1_METROLOGY_ARC", "MMS_FC1_SYSPARAM_ARC", "MMS_FC1_SOFTWARE_INFO",
                               "MMS_FC1_GQ_INTERVAL"};

struct DatabaseState
{
    QString version;
    int newerTables = -1;
    int customers = -1;
};

DatabaseState stateOf(const QString &file)
{
    common::FirebirdDatabase db;
    if (!common::OpenInterbaseDatabase(db, file, QStringLiteral("SYSDBA"), QStringLiteral("masterkey")))
        return {};
    DatabaseState s;
    s.version = common::GetQuorvelDBversionByIBX(db);
    s.newerTables = 0;
    for (const QString &table : kNewerTables)
        s.newerTables += common::TableExists(table, db) ? 1 : 0;
    s.customers = common::GetQueryAloneFieldValue(db, QStringLiteral("SELECT COUNT(*) FROM CUST"), {}, -1).toInt();
    return s;
}

}  // namespace

TEST(UpgradeProgramSignals, AStopInTheMiddleOfAnUpgradeLeavesTheOldVersionOrTheNewWhole)
{
    testsupport::InstalledProgram installed;
    installed.install("Quorvel_UDB");
    if (::testing::Test::HasFatalFailure())
        return;
    const QDir dbFolder(installed.dir.filePath(QStringLiteral("DB")));
    const QString file = dbFolder.filePath(QStringLiteral("Quorvel.fdb"));
    const QString older = dbFolder.filePath(QStringLiteral("older.fdb.keep"));
    {
        common::FirebirdDatabase db;
        ASSERT_TRUE(common::OpenInterbaseDatabase(db, file, QStringLiteral("SYSDBA"), QStringLiteral("masterkey")));
        for (const QString &table : kNewerTables) {
            common::ExecIBQueryInTransaction(db, QStringLiteral("DROP TABLE ") + table);
            common::ExecIBQueryInTransaction(db, QStringLiteral("DROP GENERATOR GEN_") + table + QStringLiteral("_ID"));
        }
        common::ExecIBQueryInTransaction(db, QStringLiteral("UPDATE VERSIES SET VERSNUM = '0.9.5'"));
    }
    const DatabaseState before = stateOf(file);
    ASSERT_EQ(before.version, "0.9.5");
    ASSERT_EQ(before.newerTables, 0);
    ASSERT_TRUE(QFile::copy(file, older));

    // The window's upgrade with each signal, and the unattended one of a service.
    const struct
    {
        int signal;
        bool window;
    } stops[] = {{SIGTERM, true}, {SIGINT, true}, {SIGHUP, true}, {SIGTERM, false}};
    for (const auto &[signal, window] : stops) {
        SCOPED_TRACE(std::string(platform::terminationSignalName(signal)) + (window ? " to the window" : " unattended"));
        QFile::remove(file);
        ASSERT_TRUE(QFile::copy(older, file));
        for (const QString &zip : dbFolder.entryList({QStringLiteral("*.zip")}))
            QFile::remove(dbFolder.filePath(zip));
        testsupport::ProgramRun run(installed, window ? QStringList() : QStringList{QStringLiteral("srcfdb\\") + file},
                                    window ? QStringList{QStringLiteral("press btnPusk")} : QStringList());
        ASSERT_TRUE(run.started);
        // Busy once the backup is there: the table phase follows it.
        ASSERT_TRUE(run.busyOnce([&] { return !dbFolder.entryList({QStringLiteral("*.zip")}).isEmpty(); }));
        ASSERT_TRUE(run.stop(signal));

        // Another attachment opens the database at once.
        const DatabaseState after = stateOf(file);
        EXPECT_EQ(after.customers, before.customers);
        if (after.version == "1.0.0")
            EXPECT_EQ(after.newerTables, kNewerTables.size()) << "stamped before its tables";
        else
            EXPECT_EQ(after.version, "0.9.5");
    }
    // The instance guard is free: a rerun, unattended, completes the upgrade of the last stopped one.
    testsupport::ProgramRun rerun(installed, {QStringLiteral("srcfdb\\") + file, QStringLiteral("nobackup")}, {});
    ASSERT_TRUE(rerun.started);
    ASSERT_TRUE(rerun.process.waitForFinished(testsupport::kProgramStartMs));
    EXPECT_EQ(rerun.process.exitCode(), 0) << rerun.process.readAll().toStdString();
    const DatabaseState done = stateOf(file);
    EXPECT_EQ(done.version, "1.0.0");
    EXPECT_EQ(done.newerTables, kNewerTables.size());
    EXPECT_EQ(done.customers, before.customers);
}
