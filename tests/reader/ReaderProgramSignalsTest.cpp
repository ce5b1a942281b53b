// The multifunction reader stopped by a service manager or a terminal while it reads a device (a simulated
// LIS-200 corrector on a pty as COM3): it ends the read as the operator's stop does and exits with 0 within
// 10 s. The read-out file in hand is finished with whole sections and filed by the processing, or removed,
// never left under its temporary name; the database is free for another attachment and the next start comes up.

#include <gtest/gtest.h>

#include "common/FirebirdUtils.h"
#include "common/IniFile.h"
#include "platform/TerminationSignals.h"
#include "QuickReadSupport.h"
#include "readout/ReaderSettings.h"
#include "readout/RdtCheck.h"
#include "support/InstalledProgram.h"
#include "support/ProgramFolder.h"
#include "lis200sim/Lis200Simulator.h"

#include <QTest>

using namespace quorvel;

namespace {

constexpr qint64 kDevice = 12345678;
constexpr int kRecords = 24 * 90;  // a read of half a minute

}  // namespace

TEST(ReaderProgramSignals, AStopInTheMiddleOfAReadEndsItAndLeavesNoFileInHand)
{
    testsupport::InstalledProgram installed;
    installed.install("Quorvel_RDM");
    if (::testing::Test::HasFatalFailure())
        return;
    // An EK270 with three months of hourly records, answering slowly: the read-out saves its file every hundred
    // records, so the file in hand stays on disk for many seconds.
    // Its records carry every column the archive's head names, so each record read is stored.
    sim::Lis200Content content = sim::Lis200Content::ek270InService(kDevice, kRecords);
    // The level of the archive's reads (the customer's): the interactive read-out asks for it.
    content.values[sim::Lis200Content::normalizeAddress(QStringLiteral("3:B03.0"))] = QStringLiteral("3");
    sim::Lis200Simulator device(content);
    device.setReplyDelay(100);
    const QString ini = installed.bin() + QStringLiteral("/Quorvel.ini");
    common::WriteIni(ini, QStringLiteral("ComPorts"), QStringLiteral("COM3"), device.startPty());
    {
        common::FirebirdDatabase db;
        ASSERT_TRUE(installed.openDatabase(db));
        const auto sql = [&](const QString &text, const QVariantList &values = {}) {
            common::ExecIBQueryInTransaction(db, text, values.isEmpty() ? QVariant() : QVariant(values));
        };
        sql(QStringLiteral("INSERT INTO CUST (CUSTNUM, PARENTCUST, NAME, KIND) VALUES (1, -1, 'Неразобранные', 'unsorted')"));
        sql(QStringLiteral("INSERT INTO CUST (CUSTNUM, PARENTCUST, NAME, KIND) VALUES (3, -1, 'Обработанные', 'processed')"));
        sql(QStringLiteral("INSERT INTO DEVICES (DEVNUM, FLOWNUM, \"TYPE\", CUSTNUM) VALUES (:p1, 1, 'EK270', 1)"), {kDevice});
        sql(QStringLiteral("INSERT INTO CONNECTOPT (DEVNUM, PROTOCOL, COMPORT, SPEED, FORMAT, TIPMODBUS) "
                           "VALUES (:p1, 'Lis200', 'COM3', 9600, '8N1', 1)"),
            {kDevice});
        readout::SaveLis200Option(db.sqlDatabase(),
                                  quorvel::testing::interactiveLis200Option(kDevice, QStringLiteral("EK270"), true));
    }
    const QString arc = installed.dir.filePath(QStringLiteral("Arc"));

    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(platform::terminationSignalName(signal));
        testsupport::ProgramRun run(installed, {},
                                    {QStringLiteral("click Qsonic1"), QStringLiteral("press btnFastReadout")});
        ASSERT_TRUE(run.started);
        // The file in hand holds records of the archive (its device data and counters come first).
        ASSERT_TRUE(run.busyOnce([&] {
            const QStringList files = testsupport::filesBelow(arc, QStringLiteral("*.~rdt"));
            return !files.isEmpty() && testsupport::readBytes(files.first()).contains("[Archive3]");
        }));
        const QStringList inHand = testsupport::filesBelow(arc, QStringLiteral("*.~rdt"));
        ASSERT_TRUE(run.stop(signal));

        for (const QString &file : inHand)
            EXPECT_FALSE(QFileInfo::exists(file)) << "left in hand: " << file.toStdString();
        const QString root = installed.dir.path();
        EXPECT_TRUE(testsupport::filesBelow(root, QStringLiteral("*.~*")).isEmpty()) << testsupport::filesBelow(root, QStringLiteral("*.~*")).join(u' ').toStdString();
        for (const QString &file : testsupport::filesBelow(root, QStringLiteral("*.rdt"))) {
            EXPECT_FALSE(file.contains(QStringLiteral("/Awfully/"))) << file.toStdString();
            EXPECT_GE(quorvel::testing::verifyTrailers(testsupport::readBytes(file)), 2) << file.toStdString();
            QFile::remove(file);
        }
        // Another attachment opens the database at once: it holds the records read before the stop.
        common::FirebirdDatabase db;
        ASSERT_TRUE(installed.openDatabase(db));
        const int stored = common::GetQueryAloneFieldValue(db, QStringLiteral("SELECT COUNT(*) FROM INT260"), {}, 0).toInt();
        EXPECT_GT(stored, 0) << "the records read before the signal were not stored";
        EXPECT_LT(stored, kRecords) << "the read went on after the signal";
    }
    // The instance guard is free: the next start comes up, and ends on its signal too.
    testsupport::ProgramRun next(installed, {}, {});
    ASSERT_TRUE(next.started);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !next.running() || installed.busWindowOf(next.process.processId()); },
                                testsupport::kProgramStartMs));
    ASSERT_TRUE(next.running());
    next.stop(SIGTERM);
}
