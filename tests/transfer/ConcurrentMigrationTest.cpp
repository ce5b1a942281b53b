// Two migrations of older Access databases into one installation, started 0.1-0.3 s apart by two programs: each
// works in folders of its own, so each ends whole with all its rows, or the second is refused with its cause;
// never "success" with nothing stored.

#include "LegacyFixtures.h"
#include "TransferFixture.h"

#include "transfer/AccessConversion.h"

#include <QCoreApplication>
#include <QProcess>
#include <QThread>

namespace quorvel::transfer::test {

namespace {

const char *const kChildApp = "QUORVEL_MIGRATION_CHILD_APP";
const char *const kChildFile = "QUORVEL_MIGRATION_CHILD_FILE";
const char *const kChildResult = "QUORVEL_MIGRATION_CHILD_RESULT";

// An Access file of the 4.5 layout with one customer, `devices` devices from `first` and three interval rows each.
QString legacyFile(const QString &folder, qint64 first, int devices)
{
    QDir().mkpath(folder);
    const QString standIn = folder + QStringLiteral("/legacy.sqlite");
    StandIn s(standIn);
    s.createLayout(Layout::V45);
    s.insert(QStringLiteral("Cust"), QStringLiteral("CustNum, Name"), {1, QStringLiteral("Абонент %1").arg(first)});
    int id = 1;
    for (qint64 d = first; d < first + devices; ++d) {
        s.addDevice(d, 1, QStringLiteral("EK270"), int(d * 10));
        for (int h = 0; h < 3; ++h)
            s.insert(QStringLiteral("IntVal"), QStringLiteral("ID, DevDate, Devnum, V"), {id++, at(2020, 1, 1, h), d, 1.0 * h});
    }
    // The same name as the other site's file.
    return writeJet(standIn, folder + QStringLiteral("/Quorvel.mdb"));
}

// What one migration reported: its result, and why it was refused.
struct Outcome
{
    bool ok = false;
    QString refusals;
    QString log;
};

Outcome migrate(TExpDataModule &dm, const QString &file)
{
    Outcome o;
    dm.LogListText.clear();
    try {
        o.ok = ImportQuorvelMDB(dm, file);
    } catch (const std::exception &e) {
        o.log = QString::fromUtf8(e.what()) + u'\n';
    }
    o.refusals = dm.ImportRefusals.join(u'\n');
    dm.ImportRefusals.clear();
    o.log += dm.LogListText;
    return o;
}

}  // namespace

// The second program: one migration into the installation the first names.
TEST(ConcurrentMigrationChild, DISABLED_MigratesOneAccessFile)
{
    if (qEnvironmentVariableIsEmpty(kChildApp))
        GTEST_SKIP();
    const platform::ScopedAppFolderOverride folder(qEnvironmentVariable(kChildApp));
    TExpDataModule dm;
    dm.LogListAttached = true;
    ASSERT_TRUE(common::OpenQuorvelInterbaseDatabase(dm.StaticIBDB, common::QuorvelLocalDBFileName()));
    const Outcome o = migrate(dm, qEnvironmentVariable(kChildFile));
    dm.StaticIBDB.close();
    QFile result(qEnvironmentVariable(kChildResult));
    ASSERT_TRUE(result.open(QIODevice::WriteOnly));
    result.write((QString::number(int(o.ok)) + u'\n' + o.refusals + QStringLiteral("\n---\n") + o.log).toUtf8());
}

TEST_F(TransferTest, TwoMigrationsStartedTogetherEndEachWholeOrTheSecondIsRefused)
{
    constexpr int kDevices = 6;
    const QString mine = legacyFile(dir.filePath(QStringLiteral("site-a")), 501, kDevices);
    const QString theirs = legacyFile(dir.filePath(QStringLiteral("site-b")), 601, kDevices);
    for (const int delayMs : {100, 200, 300, 150}) {
        SCOPED_TRACE(delayMs);
        dm->StaticIBDB.close();
        const QString database = dbFolder + QStringLiteral("run-%1.fdb").arg(delayMs);
        testsupport::copyTemplateDatabase(database);
        ASSERT_TRUE(common::OpenQuorvelInterbaseDatabase(dm->StaticIBDB, database));
        common::Quorvel_INIWrite(QStringLiteral("DatabaseConnection"), QStringLiteral("LocalDatabase"), database);
        const QString resultFile = dir.filePath(QStringLiteral("child-%1.txt").arg(delayMs));
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(kChildApp), platform::appFolder());
        env.insert(QString::fromLatin1(kChildFile), theirs);
        env.insert(QString::fromLatin1(kChildResult), resultFile);
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_also_run_disabled_tests"),
                     QStringLiteral("--gtest_filter=ConcurrentMigrationChild.DISABLED_MigratesOneAccessFile")});
        ASSERT_TRUE(child.waitForStarted());
        QThread::msleep(delayMs);
        const Outcome first = migrate(*dm, mine);
        ASSERT_TRUE(child.waitForFinished(300000));
        EXPECT_EQ(child.exitCode(), 0) << child.readAllStandardOutput().toStdString();
        const QStringList parts = QString::fromUtf8(testsupport::readBytes(resultFile)).split(QStringLiteral("\n---\n"));
        ASSERT_EQ(parts.size(), 2);
        const Outcome second{parts[0].startsWith(u'1'), parts[0].section(u'\n', 1), parts[1]};

        std::printf("%d ms apart: this program %s, the other %s\n", delayMs, first.ok ? "whole" : "refused",
                    second.ok ? "whole" : "refused");
        // Each run either stored everything of its file or said why it did nothing.
        for (const auto &[outcome, devNum] : {std::pair{&first, 501}, std::pair{&second, 601}}) {
            SCOPED_TRACE(devNum);
            const qint64 devices = count(QStringLiteral("DEVICES"), QStringLiteral("DEVNUM BETWEEN :p1 AND :p2"),
                                         {devNum, devNum + kDevices - 1});
            const qint64 rows = count(QStringLiteral("INTVAL"), QStringLiteral("DEVNUM BETWEEN :p1 AND :p2"),
                                      {devNum, devNum + kDevices - 1});
            if (outcome->ok) {
                EXPECT_EQ(devices, kDevices) << outcome->log.toStdString();
                EXPECT_EQ(rows, 3 * kDevices) << outcome->log.toStdString();
            } else {
                EXPECT_FALSE(outcome->refusals.isEmpty()) << outcome->log.toStdString();
                EXPECT_EQ(rows, 0) << outcome->log.toStdString();
            }
        }
        EXPECT_TRUE(first.ok || second.ok) << first.log.toStdString() << second.log.toStdString();
        EXPECT_TRUE(temporaryTables().isEmpty());
        // Nothing is left in the import work folder by either.
        EXPECT_TRUE(QDir(ImportTemporaryFolder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty())
            << QDir(ImportTemporaryFolder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).join(u' ').toStdString();
    }
}

}  // namespace quorvel::transfer::test
