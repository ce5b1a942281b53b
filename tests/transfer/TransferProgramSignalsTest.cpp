// The transfer program stopped by a service manager or a terminal in the middle of an export: it ends with 0
// within 10 s, leaves neither its transport database nor a transport file behind, and the next start comes up.

#include <gtest/gtest.h>

#include "common/FirebirdUtils.h"
#include "platform/TerminationSignals.h"
#include "support/GuiDriver.h"
#include "support/InstalledProgram.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QSqlQuery>
#include <QTest>

#include <csignal>
#include <sys/prctl.h>

using namespace quorvel;

namespace {

constexpr int kStartMs = 120000;  // generous: the machine may be busy
constexpr int kDevices = 40, kRows = 400;

}  // namespace

TEST(TransferProgramSignals, AStopInTheMiddleOfAnExportLeavesNoTransportFile)
{
    testsupport::InstalledProgram installed;
    installed.install("Quorvel_TRF");
    if (::testing::Test::HasFatalFailure())
        return;
    ASSERT_NO_THROW(testsupport::makeEmptyTransportTemplate(installed.dir.filePath(QStringLiteral("DB"))));
    {
        // Devices of the customer with a month of interval rows each: an export of some seconds.
        common::FirebirdDatabase db;
        ASSERT_TRUE(common::OpenInterbaseDatabase(db, installed.dir.filePath(QStringLiteral("DB/Quorvel.fdb")),
                                                  QStringLiteral("SYSDBA"), QStringLiteral("masterkey")));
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
    const QDir exportFolder(installed.dir.filePath(QStringLiteral("DB/Export")));
    const QString stepsLog = installed.dir.filePath(QStringLiteral("steps.log"));
    QProcessEnvironment env = installed.environment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // The caption names the export once the device tree is filled.
    testsupport::driveProgram(env,
                              {QStringLiteral("title КВОРВЕЛ - Экспорт данных - Локальная БД"),
                               QStringLiteral("press btnAllRight"), QStringLiteral("press PuskButton")},
                              stepsLog);
    const auto start = [&](QProcess &process) {
        process.setProcessEnvironment(env);
        process.setWorkingDirectory(installed.bin());
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
        process.start(installed.program, {QStringLiteral("action\\Export")});
        return process.waitForStarted(30000) && process.processId() > 0;
    };

    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(platform::terminationSignalName(signal));
        QFile::remove(stepsLog);
        QProcess process;
        ASSERT_TRUE(start(process));
        // The export has begun once its transport database is there.
        ASSERT_TRUE(QTest::qWaitFor([&] { return process.state() != QProcess::Running
                                                 || !exportFolder.entryList({QStringLiteral("*.fdb")}).isEmpty(); },
                                    kStartMs))
            << testsupport::stepsBegun(stepsLog).join(u',').toStdString();
        ASSERT_EQ(process.state(), QProcess::Running) << process.readAll().toStdString();
        QElapsedTimer stopping;
        stopping.start();
        ::kill(pid_t(process.processId()), signal);
        ASSERT_TRUE(process.waitForFinished(10000)) << "still running 10 s after the signal";
        EXPECT_LT(stopping.elapsed(), 10000);
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.exitCode(), 0) << process.readAll().toStdString();
        EXPECT_EQ(exportFolder.entryList(QDir::Files).join(u' ').toStdString(), "") << "the export went on after the signal";
        for (const QString &file : exportFolder.entryList(QDir::Files))
            QFile::remove(exportFolder.filePath(file));
    }
    // The instance guard is free: the next start comes up.
    env.remove(QStringLiteral("QT_QPA_GENERIC_PLUGINS"));
    QProcess next;
    ASSERT_TRUE(start(next));
    EXPECT_TRUE(QTest::qWaitFor([&] { return next.state() != QProcess::Running || installed.busWindowOf(next.processId()); }, kStartMs));
    ASSERT_EQ(next.state(), QProcess::Running);
    ::kill(pid_t(next.processId()), SIGTERM);
    ASSERT_TRUE(next.waitForFinished(10000));
    EXPECT_EQ(next.exitCode(), 0);
}
