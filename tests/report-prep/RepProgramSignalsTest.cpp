// The report program stopped by a service manager or a terminal while it writes the reports node by node: it
// ends with 0 within 10 s after the report in hand, every file it leaves is a whole report (no temporary file, no
// cut one), the database is free for another attachment and the next start comes up.

#include <gtest/gtest.h>

#include "platform/TerminationSignals.h"
#include "report-prep/SampleFiles.h"
#include "support/InstalledProgram.h"
#include "support/ProgramFolder.h"

#include <QDateTime>
#include <QSqlQuery>
#include <QTest>

using namespace quorvel;

namespace {

constexpr int kDevices = 30, kRows = 24 * 14;

}  // namespace

TEST(RepProgramSignals, AStopWhileTheReportsNodeByNodeAreWrittenLeavesOnlyWholeReports)
{
    testsupport::InstalledProgram installed;
    installed.install("Quorvel_REP");
    if (::testing::Test::HasFatalFailure())
        return;
    {
        // Devices of the installation's customer with two weeks of interval rows each, and a sample of them all.
        common::FirebirdDatabase db;
        ASSERT_TRUE(installed.openDatabase(db));
        const QDateTime last = QDate::currentDate().startOfDay();
        db.sqlDatabase().transaction();
        QSqlQuery device(db.sqlDatabase());
        device.prepare(QStringLiteral("INSERT INTO DEVICES (DEVNUM, FLOWNUM, \"TYPE\", CUSTNUM) VALUES (?, 1, 'EK270', 10)"));
        QSqlQuery row(db.sqlDatabase());
        row.prepare(QStringLiteral("INSERT INTO INT260 (DEVNUM, FLOWNUM, DEVDATE, GLNUM, ARCNUM, VOLRTOT, VOLSTTOT) "
                                   "VALUES (?, 1, ?, ?, 3, ?, ?)"));
        QList<report_prep::SampleRecord> sample{{QStringLiteral("Котельная"), {}}};
        for (int d = 0; d < kDevices; ++d) {
            device.addBindValue(100 + d);
            ASSERT_TRUE(device.exec());
            for (int i = 0; i < kRows; ++i) {
                row.addBindValue(100 + d);
                row.addBindValue(last.addSecs(-3600LL * (kRows - i)));
                row.addBindValue(i + 1);
                row.addBindValue(500.0 + i);
                row.addBindValue(1000.0 + 2 * i);
                ASSERT_TRUE(row.exec());
            }
            sample.append({QString::number(100 + d), QStringLiteral("EK270")});
        }
        ASSERT_TRUE(db.sqlDatabase().commit());
        QDir(installed.bin()).mkpath(QStringLiteral("XML"));
        report_prep::WriteSampleRecords(installed.bin() + QStringLiteral("/XML/Выборка.xek"), sample);
    }
    const QString reports = installed.bin() + QStringLiteral("/Reports");

    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(platform::terminationSignalName(signal));
        testsupport::ProgramRun run(installed, {QStringLiteral("dbtype\\LocalFB")},
                                    {QStringLiteral("pick GroupCombo Выборка"), QStringLiteral("press rbByEveryNode"),
                                     QStringLiteral("press btnPrepare")});
        ASSERT_TRUE(run.started);
        // Busy once the first report is there.
        ASSERT_TRUE(run.busyOnce([&] { return !testsupport::filesBelow(reports, QStringLiteral("*.pdf")).isEmpty(); }));
        ASSERT_TRUE(run.stop(signal));

        const QStringList left = testsupport::filesBelow(reports);
        EXPECT_LT(left.size(), kDevices) << "the run went on after the signal";
        for (const QString &file : left) {
            const QByteArray bytes = testsupport::readBytes(file);
            EXPECT_TRUE(file.endsWith(QStringLiteral(".pdf")) && bytes.startsWith("%PDF") && bytes.trimmed().endsWith("%%EOF"))
                << file.toStdString() << " " << bytes.size() << " bytes";
        }
        QDir(reports).removeRecursively();
        // Another attachment opens the database at once.
        common::FirebirdDatabase db;
        ASSERT_TRUE(installed.openDatabase(db));
        EXPECT_EQ(common::GetQueryAloneFieldValue(db, QStringLiteral("SELECT COUNT(*) FROM DEVICES WHERE DEVNUM >= 100"), {}, 0)
                      .toInt(),
                  kDevices);
    }
    // The instance guard is free: the next start comes up, and ends on its signal too.
    testsupport::ProgramRun next(installed, {QStringLiteral("dbtype\\LocalFB")}, {QStringLiteral("shown TMainForm")});
    ASSERT_TRUE(next.started);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !next.running() || !testsupport::stepsBegun(next.stepsLog).isEmpty(); },
                                testsupport::kProgramStartMs));
    ASSERT_TRUE(next.running());
    next.stop(SIGTERM);
}
