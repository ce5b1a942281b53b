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
#include "mmssim/MmsSimulator.h"

#include <QStringDecoder>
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

// The multifunction reader stopped (SIGTERM) while its MMS page waits for a meter that answers 2.5 s late: while
// the card's fast read-out associates, and while the page's keep-alive waits. The wait ends, the page logs the
// stop and releases the link, and the program exits with 0 (no "wait cancelled" escaping a handler).
TEST(ReaderProgramSignals, AStopWhileTheMmsPageWaitsOnAMeterEndsTheProgramWithCodeZero)
{
    testsupport::InstalledProgram installed;
    installed.install("Quorvel_RDM");
    if (::testing::Test::HasFatalFailure())
        return;
    constexpr qint64 kMeter = 12345678;
    sim::MmsSimulator meter(sim::MmsSimContent::qsonic(30));
    const quint16 port = meter.start();
    ASSERT_NE(port, 0);
    {
        common::FirebirdDatabase db;
        ASSERT_TRUE(installed.openDatabase(db));
        const auto sql = [&](const QString &text, const QVariantList &values = {}) {
            common::ExecIBQueryInTransaction(db, text, values.isEmpty() ? QVariant() : QVariant(values));
        };
        sql(QStringLiteral("INSERT INTO CUST (CUSTNUM, PARENTCUST, NAME, KIND) VALUES (1, -1, 'Неразобранные', 'unsorted')"));
        sql(QStringLiteral("INSERT INTO DEVICES (DEVNUM, FLOWNUM, \"TYPE\", CUSTNUM) VALUES (:p1, 1, 'QsonicMax', 1)"), {kMeter});
        sql(QStringLiteral("INSERT INTO CONNECTOPT (DEVNUM, \"TYPE\", PROTOCOL, IPADRESS, IPPORT) VALUES (:p1, 'QsonicMax', "
                           "'MMS', '127.0.0.1', :p2)"),
            {kMeter, port});
        readout::TLis200_Option option;
        option.FDevNum = kMeter;
        option.FDevType = QStringLiteral("QsonicMax");
        option.FARCHIV1 = QStringLiteral("1");
        readout::SaveLis200Option(db.sqlDatabase(), option);
    }
    const struct {
        const char *name;
        QStringList steps;
        int lateFrom;  // requests of a connection: 1 CR, 2 association, 3 to 9 the rest, 10 the keep-alive
        QByteArray waitedOn;  // the request the page then waits on
        const char *logged;
    } cases[] = {
        {"the association", {QStringLiteral("click Qsonic1"), QStringLiteral("press btnFastReadout")}, 3, "GetNameList",
         "Считывание прервано: подключение к прибору остановлено."},
        {"the keep-alive", {QStringLiteral("click Qsonic1"), QStringLiteral("press btnReadOut"), QStringLiteral("press btnConnectMMS")},
         10, "Identify", "Считывание прервано: проверка связи с прибором остановлена."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        meter.setFaults({.replyDelayMs = 2500, .lateFrom = c.lateFrom});
        testsupport::ProgramRun run(installed, {}, c.steps);
        ASSERT_TRUE(run.started);
        // The request of the wait, the last one of its connection (the program's connection is the newest).
        const auto waiting = [&] {
            const QList<sim::MmsSimRequest> asked = meter.requests();
            return meter.connections() > 0 && !asked.isEmpty() && asked.last().service == c.waitedOn &&
                   (c.waitedOn != "Identify" || asked.last().invokeId == 98u);
        };
        ASSERT_TRUE(run.busyOnce(waiting));
        QTest::qWait(500);
        ASSERT_TRUE(run.stop(SIGTERM)) << run.process.readAll().toStdString();
        const QString output = QString::fromUtf8(run.process.readAll());
        EXPECT_FALSE(output.contains(QStringLiteral("terminate called"))) << output.toStdString();
        QString logs;
        // The job logs are UTF-16 text, the others UTF-8.
        for (const QString &file : testsupport::filesBelow(installed.dir.path(), QStringLiteral("*.log"))) {
            const QByteArray bytes = testsupport::readBytes(file);
            logs += bytes.contains('\0') ? QStringDecoder(QStringDecoder::Utf16LE).decode(bytes) : QString::fromUtf8(bytes);
        }
        EXPECT_TRUE(logs.contains(QString::fromUtf8(c.logged))) << logs.right(3000).toStdString();
        EXPECT_TRUE(logs.contains(QStringLiteral("Считывание остановлено: программа завершает работу."))) << logs.right(2000).toStdString();
    }
}
