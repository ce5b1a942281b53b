// Imports killed (kill -9) while they make their work tables, at every table: the engine may keep half-made pages of
// the table the killed one was making, and refused the next import's index of it once ("cannot create index
// PK_L_ACTVALUES"). What a killed import left is cleared before the work tables are made: every next import
// succeeds.

#include "TransferFixture.h"

#include "support/LargeTransport.h"
#include "transfer/TransportImport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QThread>

#include <csignal>

namespace quorvel::transfer::test {

namespace {

const char *const kChildApp = "QUORVEL_KILLED_IMPORT_APP";
const char *const kChildFile = "QUORVEL_KILLED_IMPORT_FILE";
const char *const kChildLog = "QUORVEL_KILLED_IMPORT_LOG";

}  // namespace

// The import that is killed: it writes its own log, which tells the killer where it is.
TEST(KilledImportChild, DISABLED_Imports)
{
    if (qEnvironmentVariableIsEmpty(kChildApp))
        GTEST_SKIP();
    const platform::ScopedAppFolderOverride folder(qEnvironmentVariable(kChildApp));
    TExpDataModule dm;
    dm.Logging = true;
    dm.LogFileName = qEnvironmentVariable(kChildLog);
    ASSERT_TRUE(common::OpenQuorvelInterbaseDatabase(dm.StaticIBDB, common::QuorvelLocalDBFileName()));
    ImportATransportFile(dm, qEnvironmentVariable(kChildFile), true, false);
}

TEST_F(TransferTest, AnImportKilledWhileItMakesItsWorkTablesLeavesTheNextOneWhole)
{
    const QDateTime start(QDate(2026, 1, 1), QTime(0, 0));
    const int customer = testsupport::addLargeIntervalArchive(db(), 200, start);
    common::GasTreeView tree;
    addDeviceNode(tree, addConsumerNode(tree, nullptr, customer), 101);
    const QString tf = ExportTransportFile(*dm, tree.getFirstNode(), start.date(), start.date());
    ASSERT_FALSE(tf.isEmpty()) << dm->LogListText.toStdString();
    // Where the killed import is when it is killed: making one of its work tables.
    const QStringList moments = {"CloneTable(): ACTVALUES", "CloneTable(): INTVAL",   "CloneTable(): DEVICES",
                                 "CloneTable(): MMS_DEVICES", "CREATE TABLE R_ACTVALUES", "CREATE INDEX R_INTVAL_IDX",
                                 "CloneTable(): AUDIT",      "CloneTable(): ACTVALUES", "CREATE TABLE R_PARAMARC",
                                 "CloneTable(): ACTVALUES",  "CloneTable(): CUST",     "CloneTable(): ACTVALUES"};
    int killedThere = 0;
    for (int run = 0; run < moments.size(); ++run) {
        SCOPED_TRACE(moments[run].toStdString());
        exec(QStringLiteral("DELETE FROM INTVAL WHERE DEVNUM = 101"));
        const QString log = dir.filePath(QStringLiteral("killed-%1.log").arg(run));
        // The killed run has a lock table of its own: a process killed inside the engine's shared lock table may
        // hold its mutex for good, which would stop every other attachment for a cause that is the engine's. This
        // run's attachments are closed meanwhile, so that it reads the database anew afterwards.
        dm->StaticIBDB.close();
        const QString lock = dir.filePath(QStringLiteral("killed-lock-%1").arg(run));
        QDir().mkpath(lock);
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("FIREBIRD_LOCK"), lock);
        env.insert(QString::fromLatin1(kChildApp), platform::appFolder());
        env.insert(QString::fromLatin1(kChildFile), tf);
        env.insert(QString::fromLatin1(kChildLog), log);
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_also_run_disabled_tests"), QStringLiteral("--gtest_filter=KilledImportChild.*")});
        ASSERT_TRUE(child.waitForStarted());
        QElapsedTimer waited;
        waited.start();
        while (child.state() == QProcess::Running && waited.elapsed() < 120000 &&
               !testsupport::readBytes(log).contains(moments[run].toUtf8()))
            QThread::usleep(500);
        QThread::usleep(QRandomGenerator::global()->bounded(30000));
        if (child.state() == QProcess::Running) {
            ++killedThere;
            ::kill(pid_t(child.processId()), SIGKILL);
        }
        ASSERT_TRUE(child.waitForFinished(30000));

        ASSERT_TRUE(common::OpenQuorvelInterbaseDatabase(dm->StaticIBDB, mainPath));
        dm->LogListText.clear();
        EXPECT_TRUE(ImportATransportFile(*dm, tf, true, true)) << dm->LogListText.toStdString();
        EXPECT_EQ(count(QStringLiteral("INTVAL"), QStringLiteral("DEVNUM = 101")), 200);
        EXPECT_TRUE(temporaryTables().isEmpty()) << temporaryTables().join(u' ').toStdString();
    }
    EXPECT_GE(killedThere, moments.size() / 2) << "the imports ended before they could be killed at their work tables";
}

}  // namespace quorvel::transfer::test
