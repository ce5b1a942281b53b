// The transfer program stopped by a service manager or a terminal in the middle of an export or an import: it
// ends with 0 within 10 s; an export leaves neither its transport database nor a transport file behind, an
// import is rolled back and keeps its transport file; the database is free for another attachment and the
// next start comes up.

#include <gtest/gtest.h>

#include "common/FirebirdUtils.h"
#include "platform/TerminationSignals.h"
#include "support/InstalledProgram.h"
#include "support/ProgramFolder.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QSqlQuery>
#include <QTest>

#include <csignal>

using namespace quorvel;

namespace {

constexpr int kDevices = 40, kRows = 400;

// Devices of a second customer with interval rows each: an export or import of some seconds.
void addDevicesWithRows(const testsupport::InstalledProgram &installed)
{
    common::FirebirdDatabase db;
    ASSERT_TRUE(installed.openDatabase(db));
    const QDateTime last = QDate::currentDate().startOfDay();
    db.sqlDatabase().transaction();
    QSqlQuery customer(db.sqlDatabase());
    ASSERT_TRUE(customer.exec(QStringLiteral("INSERT INTO CUST (CUSTNUM, NAME, KIND) VALUES (20, 'Котельная 2', 'ek')")));
    QSqlQuery device(db.sqlDatabase());
    device.prepare(QStringLiteral("INSERT INTO DEVICES (DEVNUM, \"TYPE\", CUSTNUM) VALUES (?, 'EK270', 20)"));
    QSqlQuery row(db.sqlDatabase());
    row.prepare(QStringLiteral("INSERT INTO INT260 (DEVNUM, DEVDATE, GLNUM, ARCNUM, VOLSTTOT) VALUES (?, ?, ?, 3, ?)"));
    for (int d = 0; d < kDevices; ++d) {
        device.addBindValue(100 + d);
        ASSERT_TRUE(device.exec());
        for (int i = 0; i < kRows; ++i) {
            row.addBindValue(100 + d);
            row.addBindValue(last.addSecs(-3600LL * i));
            row.addBindValue(i + 1);
            row.addBindValue(1000.0 + i);
            ASSERT_TRUE(row.exec());
        }
    }
    ASSERT_TRUE(db.sqlDatabase().commit());
}

// The transfer program installed with the empty transport template, and devices with rows.
void installWithDevices(testsupport::InstalledProgram &installed)
{
    installed.install("Quorvel_TRF");
    if (::testing::Test::HasFatalFailure())
        return;
    ASSERT_NO_THROW(testsupport::makeEmptyTransportTemplate(installed.dir.filePath(QStringLiteral("DB"))));
    addDevicesWithRows(installed);
}

// Transport databases below the export folder, in the folders of the exports too.
QStringList transportDatabases(const QDir &exportFolder)
{
    QStringList found;
    QDirIterator it(exportFolder.path(), {QStringLiteral("*.fdb")}, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        found << it.next();
    return found;
}

// A value of the installation's database, read by an attachment of the test's own.
qint64 countOf(const testsupport::InstalledProgram &installed, const QString &sql)
{
    common::FirebirdDatabase db;
    if (!installed.openDatabase(db))
        return -1;
    return common::GetQueryAloneFieldValue(db, sql, {}, -1).toLongLong();
}

}  // namespace

// The caption names the work once the window has its database.
const QString kExportCaption = QStringLiteral("title КВОРВЕЛ - Экспорт данных - Локальная БД");
const QString kImportCaption = QStringLiteral("title КВОРВЕЛ - Импорт данных - Локальная БД");

// The transport file of the installation's devices, exported by the program and copied to DB/Import; empty when
// the export failed. The import's own log is switched on: it tells when the import loads the file.
QString exportedFile(const testsupport::InstalledProgram &installed)
{
    const QString bin = installed.bin();
    common::WriteIni(bin + QStringLiteral("/Quorvel.ini"), QStringLiteral("Transport Parameters"), QStringLiteral("Logging"),
                     QStringLiteral("ON"));
    const QDir exportFolder(installed.dir.filePath(QStringLiteral("DB/Export")));
    {
        testsupport::ProgramRun run(installed, {QStringLiteral("action\\Export")},
                                    {kExportCaption, QStringLiteral("press btnAllRight"), QStringLiteral("press PuskButton")});
        if (!run.started)
            return {};
        // Done once the file is packed and its transport database dropped; the program then asks to open the folder.
        const bool done = QTest::qWaitFor([&] { return !run.running() || (transportDatabases(exportFolder).isEmpty()
                                                                          && !exportFolder.entryList({QStringLiteral("*.tf")}).isEmpty()); },
                                          testsupport::kProgramStartMs);
        if (!done || !run.stop(SIGTERM))
            return {};
    }
    const QStringList made = exportFolder.entryList({QStringLiteral("*.tf")});
    if (made.size() != 1)
        return {};
    const QString tf = installed.dir.filePath(QStringLiteral("DB/Import/") + made.first());
    QDir().mkpath(QFileInfo(tf).path());
    return QFile::copy(exportFolder.filePath(made.first()), tf) ? tf : QString();
}

// The interval rows of the installation's devices, and its work tables of an import.
const QString kRowsSql = QStringLiteral("SELECT COUNT(*) FROM INT260 WHERE DEVNUM >= 100");
const QString kTemporarySql = QStringLiteral("SELECT COUNT(*) FROM RDB$RELATIONS WHERE RDB$RELATION_NAME STARTING WITH 'L_' "
                                             "OR RDB$RELATION_NAME STARTING WITH 'R_'");

// Deletes the devices' interval rows, so that an import of their file has them to store.
bool deleteImportedRows(const testsupport::InstalledProgram &installed)
{
    common::FirebirdDatabase db;
    if (!installed.openDatabase(db))
        return false;
    common::ExecIBQueryInTransaction(db, QStringLiteral("DELETE FROM INT260 WHERE DEVNUM >= 100"));
    return true;
}

// The transfer program's own log; it tells when an import loads the file.
QString importLog(const testsupport::InstalledProgram &installed)
{
    return QString::fromUtf8(testsupport::readBytes(installed.bin() + QStringLiteral("/QuorvelTrd.log")));
}
bool loading(const testsupport::InstalledProgram &installed)
{
    return importLog(installed).contains(QStringLiteral("Загрузка данных: интервальные архивы корректоров протокола Lis-200; DEVNUM="));
}

// The instance guard is free: the next start comes up, and ends on its signal.
void expectTheNextStartComesUp(const testsupport::InstalledProgram &installed)
{
    testsupport::ProgramRun next(installed, {QStringLiteral("action\\Export")}, {});
    ASSERT_TRUE(next.started);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !next.running() || installed.busWindowOf(next.process.processId()); },
                                testsupport::kProgramStartMs));
    ASSERT_TRUE(next.running());
    next.stop(SIGTERM);
}

TEST(TransferProgramSignals, AStopInTheMiddleOfAnExportLeavesNoTransportFile)
{
    testsupport::InstalledProgram installed;
    installWithDevices(installed);
    if (::testing::Test::HasFatalFailure())
        return;
    const QDir exportFolder(installed.dir.filePath(QStringLiteral("DB/Export")));
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(platform::terminationSignalName(signal));
        testsupport::ProgramRun run(installed, {QStringLiteral("action\\Export")},
                        {kExportCaption, QStringLiteral("press btnAllRight"), QStringLiteral("press PuskButton")});
        ASSERT_TRUE(run.started);
        // The export has begun once its transport database is there.
        ASSERT_TRUE(run.busyOnce([&] { return !transportDatabases(exportFolder).isEmpty(); }));
        ASSERT_TRUE(run.stop(signal));
        EXPECT_EQ(exportFolder.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).join(u' ').toStdString(), "")
            << "the export went on after the signal";
        for (const QString &file : exportFolder.entryList(QDir::Files))
            QFile::remove(exportFolder.filePath(file));
    }
    expectTheNextStartComesUp(installed);
}

// A transport file of the installation's devices is imported after their interval rows were deleted: a stop
// while it loads the file rolls the import back (none of the file's rows, no temporary table left) and keeps
// the file.
TEST(TransferProgramSignals, AStopWhileAnImportLoadsItsFileRollsItBack)
{
    testsupport::InstalledProgram installed;
    installWithDevices(installed);
    if (::testing::Test::HasFatalFailure())
        return;
    const QString bin = installed.bin();
    const QString tf = exportedFile(installed);
    ASSERT_FALSE(tf.isEmpty());
    ASSERT_EQ(countOf(installed, kRowsSql), kDevices * kRows);

    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(platform::terminationSignalName(signal));
        ASSERT_TRUE(deleteImportedRows(installed));
        QFile::remove(bin + QStringLiteral("/QuorvelTrd.log"));
        testsupport::ProgramRun run(installed, {QStringLiteral("action\\Import")},
                        {kImportCaption, QStringLiteral("press btnChooseFile"), QStringLiteral("choose ") + tf,
                         QStringLiteral("press PuskAction")});
        ASSERT_TRUE(run.started);
        ASSERT_TRUE(run.busyOnce([&] { return loading(installed); }, [&] { return importLog(installed).toStdString(); }));
        ASSERT_TRUE(run.stop(signal));

        // Another attachment opens the database at once.
        EXPECT_EQ(countOf(installed, kRowsSql), 0) << "the import went on after the signal";
        EXPECT_EQ(countOf(installed, kTemporarySql), 0);
        EXPECT_TRUE(QFileInfo::exists(tf)) << "the file is kept";
    }
    expectTheNextStartComesUp(installed);
}

// An import killed (kill -9) while it loads its file leaves its unpacked copy and its work tables; the next import
// into the database removes what the killed one left, imports the file whole and leaves nothing of either run.
TEST(TransferProgramSignals, AnImportKilledWhileItLoadsLeavesNothingOnceTheNextImportIsDone)
{
    testsupport::InstalledProgram installed;
    installWithDevices(installed);
    if (::testing::Test::HasFatalFailure())
        return;
    const QString tf = exportedFile(installed);
    ASSERT_FALSE(tf.isEmpty());
    ASSERT_TRUE(deleteImportedRows(installed));
    const QDir work(installed.dir.filePath(QStringLiteral("DB/Temp")));
    const auto left = [&] { return work.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot); };
    const QStringList steps{kImportCaption, QStringLiteral("press btnChooseFile"), QStringLiteral("choose ") + tf,
                            QStringLiteral("press PuskAction"), QStringLiteral("box ok")};
    {
        // The killed run has a lock table of its own: a process killed inside the engine's shared lock table may
        // hold its mutex for good, which would stop the next run for a cause that is the engine's, not this test's.
        QProcessEnvironment lock;
        lock.insert(QStringLiteral("FIREBIRD_LOCK"), installed.dir.filePath(QStringLiteral("killed-lock")));
        QDir().mkpath(installed.dir.filePath(QStringLiteral("killed-lock")));
        testsupport::ProgramRun run(installed, {QStringLiteral("action\\Import")}, steps, lock);
        ASSERT_TRUE(run.started);
        ASSERT_TRUE(run.busyOnce([&] { return loading(installed); }, [&] { return importLog(installed).toStdString(); }));
        ::kill(pid_t(run.process.processId()), SIGKILL);
        ASSERT_TRUE(run.process.waitForFinished(10000));
    }
    ASSERT_FALSE(left().isEmpty()) << "the killed import left its unpacked copy";
    ASSERT_GT(countOf(installed, kTemporarySql), 0) << "and its work tables";

    testsupport::ProgramRun next(installed, {QStringLiteral("action\\Import")}, steps);
    ASSERT_TRUE(next.started);
    const QString done = QStringLiteral("text Импорт данных выполнен успешно!");
    ASSERT_TRUE(next.busyOnce([&] { return testsupport::stepsBegun(next.stepsLog).contains(done); },
                              [&] { return importLog(installed).toStdString(); }));
    ASSERT_TRUE(next.stop(SIGTERM));
    EXPECT_EQ(countOf(installed, kRowsSql), kDevices * kRows);
    EXPECT_EQ(countOf(installed, kTemporarySql), 0);
    EXPECT_TRUE(left().isEmpty()) << left().join(u' ').toStdString();
}
