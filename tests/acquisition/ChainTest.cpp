// The acquisition chain end to end: the scheduler plans a due device, the communication manager's router
// and client start the automatic reader on the device's channel, the read-out file lands in the archive
// folder and the automatic processing stores its records in the database.

#include "ChainSupport.h"
#include "support/ProcessMemory.h"

#include "common/ConnectParams.h"
#include "common/PasswordCipher.h"
#include "platform/TerminationSignals.h"
#include "readout/RdtCheck.h"

#include <csignal>
#include <sys/wait.h>

#include <QElapsedTimer>

#include <QRegularExpression>
#include <QStringDecoder>

using namespace quorvel;
using namespace quorvel::acquisition;
using quorvel::testsupport::readBytes;
using quorvel::testsupport::residentKb;

namespace {

class Chain : public quorvel::testsupport::ChainFixture {
protected:
  // Read-out files the processing has filed, wherever under its folder.
  QStringList processedFiles() const
  {
    QStringList out;
    QDirIterator it(path("OBS"), {"*.rdt"}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
      out << it.next();
    return out;
  }
  // The scheduler's journal (its files are written in the Windows code page).
  // The scheduler's journal lines of a read cut by a stop of its reader.
  const QString kStoppedCode = QStringLiteral("Считыватель завершил работу с кодом 4303 : считывание прервано остановкой считывателя");
  const QString kStoppedRead = QStringLiteral("Считывание с прибора №%1 прервано. Данные будут дочитаны во время следующего сеанса.");

  QString schedulerJournal() const
  {
    QString all;
    QDirIterator it(path("LOG/LogQUORVEL_PLN"), {"*.log"}, QDir::Files);
    while (it.hasNext())
      all += QStringDecoder("windows-1251").decode(readBytes(it.next()));
    return all;
  }
  // Records stored after the one the device had before the read.
  int storedRows(qint64 device)
  {
    return value("SELECT COUNT(*) FROM INT260 WHERE DEVNUM = ? AND DEVDATE > ?", {device, lastStored(device)}).toInt();
  }
};

TEST_F(Chain, APlannedReadLandsInTheDatabase)
{
  const qint64 devices[] = {12345678, 87654321};
  addDevice(devices[0], 3, 21);
  addDevice(devices[1], 4, 22, "5551234");
  startChain();

  for (const qint64 device : devices) {
    const QStringList records = contents[device].archives[3].records;
    ASSERT_TRUE(waitFor([&] { return storedRows(device) >= records.size(); })) << device << logs().toStdString();
    ASSERT_TRUE(waitFor([&] { return processedFiles().filter(QString::number(device)).size() == 1; }))
        << device << logs().toStdString();
    EXPECT_EQ(storedRows(device), records.size());
    const QString file = processedFiles().filter(QString::number(device)).first();
    EXPECT_TRUE(file.contains("/Happily/")) << file.toStdString();
    const QByteArray rdt = readBytes(file);
    EXPECT_GE(quorvel::testing::verifyTrailers(rdt), 1);
    for (const QString &record : records)
      EXPECT_TRUE(rdt.contains(record.toLatin1())) << record.toStdString();

    // The device row: when it was asked and the span of the read; the enquiry counts as effective.
    ASSERT_TRUE(waitFor([&] { return !value("SELECT RECENT_STOP FROM X_DEVICE WHERE DEVNUM = ?", {device}).isNull(); }));
    EXPECT_FALSE(value("SELECT ENQUERY_DATE FROM X_DEVICE WHERE DEVNUM = ?", {device}).isNull());
    EXPECT_FALSE(value("SELECT RECENT_START FROM X_DEVICE WHERE DEVNUM = ?", {device}).isNull());
    EXPECT_EQ(value("SELECT SILENCECOUNT FROM X_DEVICE WHERE DEVNUM = ?", {device}).toInt(), 0);
  }
  EXPECT_TRUE(archiveFiles("*rdt").isEmpty());

  // The scheduler launched each device once and heard each reader's end; no reader is left.
  EXPECT_TRUE(waitFor([&] { return readerPids().isEmpty(); }));
  const QString journal = schedulerJournal();
  for (const qint64 device : devices)
    EXPECT_EQ(journal.count("Запуск сеанса сбора свежих данных. Прибор EK270 №" + QString::number(device)), 1)
        << journal.toStdString();
  const QStringList ends = journal.split(QRegularExpression("[\r\n]+")).filter(
      QRegularExpression("Cообщение от МС: Считыватель завершил работу$"));
  EXPECT_EQ(ends.size(), std::size(devices)) << journal.toStdString();
}

// Kill -9 of the reader in the middle of a read-out: the router reports 7204, the scheduler says the device
// will be asked again and goes on asking for channels, and the unfinished file stays for the housekeeping.
TEST_F(Chain, AReaderKilledInTheMiddleOfAReadIsReportedAndTheCycleGoesOn)
{
  constexpr qint64 kDevice = 12345678;
  addDevice(kDevice, 3, 21);
  direct[kDevice]->setReplyDelay(400);  // a read-out long enough to be interrupted
  startChain(false);

  ASSERT_TRUE(waitFor([&] { return !archiveFiles("*.~rdt").isEmpty() && !readerPids().isEmpty(); }))
      << logs().toStdString();
  for (const qint64 reader : readerPids())
    ::kill(pid_t(reader), SIGKILL);

  ASSERT_TRUE(waitFor([&] {
    return schedulerJournal().contains("Cчитыватель завершил работу некорректно. Опрос прибора №" +
                                       QString::number(kDevice) + " будет выполнен повротно.");
  })) << schedulerJournal().toStdString();
  // The cycle goes on: told to leave its rest, the scheduler asks for the first due device again.
  const int asked = schedulerJournal().count("Запрос первого по очереди прибора");
  topologyChanged();
  EXPECT_TRUE(waitFor([&] { return schedulerJournal().count("Запрос первого по очереди прибора") > asked; }));
  EXPECT_FALSE(archiveFiles("*.~rdt").isEmpty());
  EXPECT_TRUE(archiveFiles("*.rdt").isEmpty());

  // Once its age has passed, the manager's housekeeping finishes the unfinished file.
  const QString unfinished = archiveFiles("*.~rdt").first();
  {
    QFile file(unfinished);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addSecs(-2 * 3600), QFileDevice::FileModificationTime));
  }
  ASSERT_TRUE(waitFor([&] { return archiveFiles("*.rdt").size() == 1 && archiveFiles("*.~rdt").isEmpty(); }))
      << logs().toStdString();

  // At its next turn the device is read again from its last stored record.
  direct[kDevice]->setReplyDelay(20);
  exec("UPDATE X_DEVICE SET ENQUERY_DATE = ? WHERE DEVNUM = ?", {QDateTime::currentDateTime().addDays(-2), kDevice});
  topologyChanged();
  const QString launch = "Запуск сеанса сбора свежих данных. Прибор EK270 №" + QString::number(kDevice) +
                         "; Период считывания: [" + lastStored(kDevice).toString("dd.MM.yyyy hh:mm:ss") + ";";
  ASSERT_TRUE(waitFor([&] { return schedulerJournal().count(launch) == 2 && archiveFiles("*.rdt").size() == 2; }))
      << schedulerJournal().toStdString();
}

// A lock code that is no number (the device's access code) ends the read-out with job code 101. The code
// appears in no log of the chain: neither the reader's nor the scheduler's, nor the manager's and the
// router's with their debug logs on, whose lines hold the launch block and the reader's end message.
TEST_F(Chain, ALockCodeThatIsNoNumberIsInNoLog)
{
  constexpr qint64 kDevice = 12345678;
  const QString code = "Kq-S3cr3t-Wv";
  addDevice(kDevice, 3, 21);
  exec("UPDATE X_DEVICE SET ACCESSCODE = ? WHERE DEVNUM = ?", {code, kDevice});
  startChain(false);
  ASSERT_TRUE(waitFor([&] {
    return schedulerJournal().contains("Неудалось считать данные с прибора №: " + QString::number(kDevice));
  })) << logs().toStdString();
  EXPECT_TRUE(waitFor([&] { return readerPids().isEmpty(); }));
  const QString all = logs();
  // The end message, as the router logged it: the lock, not a silent device.
  EXPECT_TRUE(all.contains("ERROR=122:")) << all.toStdString();
  EXPECT_TRUE(all.contains("Клиент получил")) << all.toStdString();  // the launch block, as the manager got it
  for (const QString &part : {code, QString("S3cr3t")})
    EXPECT_FALSE(all.contains(part)) << all.toStdString();
}

// Kill -9 of the communication manager during a read-out: the reader finishes its file and keeps its end
// message; the manager started again takes it, the scheduler is back on its link within seconds and hears the
// read ended well (no abnormal end), and the next due device is read (its channel is known to the manager
// from its new start on).
TEST_F(Chain, AManagerKilledDuringAReadComesBackAndTheNextDeviceIsRead)
{
  constexpr qint64 kFirst = 12345678, kNext = 23456789;
  addDevice(kFirst, 3, 21);
  direct[kFirst]->setReplyDelay(300);
  addDevice(kNext, 4, 22);
  exec("DELETE FROM X_CHANNEL WHERE ID = 22");
  startChain(false);
  ASSERT_TRUE(waitFor([&] { return !archiveFiles("*.~rdt").isEmpty() && !readerPids().isEmpty(); }))
      << logs().toStdString();
  kill("Quorvel_MCS");

  ASSERT_TRUE(waitFor([&] { return archiveFiles("*.rdt").filter(QString::number(kFirst)).size() == 1; }))
      << logs().toStdString();
  EXPECT_GE(quorvel::testing::verifyTrailers(readBytes(archiveFiles("*.rdt").first())), 1);
  QTest::qWait(3000);  // the manager comes back some seconds after the read
  ASSERT_FALSE(readerPids().isEmpty()) << "the reader gave its end message up";

  addChannel(22, kNext, 4);
  start("Quorvel_MCS");
  EXPECT_TRUE(waitFor([&] { return readerPids().isEmpty(); })) << logs().toStdString();
  ASSERT_TRUE(waitFor([&] {
    return schedulerJournal().contains(QRegularExpression("Cообщение от МС: Считыватель завершил работу[\r\n]"));
  })) << schedulerJournal().toStdString();
  ASSERT_TRUE(waitFor([&] { return archiveFiles("*.rdt").filter(QString::number(kNext)).size() == 1; }))
      << logs().toStdString() << "\nSCHEDULER JOURNAL\n" << schedulerJournal().toStdString();
  EXPECT_TRUE(isRunning("Quorvel_PLN"));
  EXPECT_EQ(archiveFiles("*.rdt").filter(QString::number(kFirst)).size(), 1);
  EXPECT_TRUE(waitFor([&] { return readerPids().isEmpty(); }));
  EXPECT_FALSE(schedulerJournal().contains("Cчитыватель завершил работу некорректно")) << schedulerJournal().toStdString();
}

// The manager killed during a read and away longer than the reader waits for it (180 s of the scaled clock; the
// reader's real minute is lifted here): the reader keeps its end in the program folder and ends, and the manager
// that comes back tells the scheduler that end (the read ended well), not that the read ended incorrectly.
TEST_F(Chain, AReaderEndLostWhileTheManagerWasAwayIsToldTheSchedulerWhenItIsBack)
{
  constexpr qint64 kDevice = 12345678;
  extraEnvironment << "QUORVEL_END_KEEP_MIN_REAL_MS=0";
  addDevice(kDevice, 3, 21);
  direct[kDevice]->setReplyDelay(300);
  startChain(false);
  ASSERT_TRUE(waitFor([&] { return !archiveFiles("*.~rdt").isEmpty() && !readerPids().isEmpty(); }))
      << logs().toStdString();
  kill("Quorvel_MCS");
  ASSERT_TRUE(waitFor([&] { return archiveFiles("*.rdt").size() == 1; })) << logs().toStdString();
  ASSERT_TRUE(waitFor([&] { return readerPids().isEmpty(); })) << "the reader keeps its end no longer";

  const int ends = schedulerJournal().count(QRegularExpression("Cообщение от МС: Считыватель завершил работу\r?\n"));
  start("Quorvel_MCS");
  EXPECT_TRUE(waitFor([&] {
    return schedulerJournal().count(QRegularExpression("Cообщение от МС: Считыватель завершил работу\r?\n")) > ends;
  })) << logs().toStdString() << "\nSCHEDULER JOURNAL\n" << schedulerJournal().toStdString();
  EXPECT_FALSE(schedulerJournal().contains("Cчитыватель завершил работу некорректно")) << schedulerJournal().toStdString();
  EXPECT_TRUE(isRunning("Quorvel_PLN"));
  EXPECT_TRUE(logs().contains("завершился, пока менеджер связи не работал")) << logs().toStdString();
  EXPECT_TRUE(logs().contains("сохранённое им, передаётся планировщику: 7201")) << logs().toStdString();
}

// Kill -9 of the scheduler during a read-out: the reader and the manager go on and the file lands; a
// scheduler started again goes on from the database and does not ask the device again before it is due.
TEST_F(Chain, ASchedulerKilledDuringAReadIsStartedAgainWithoutReadingTheDeviceTwice)
{
  constexpr qint64 kDevice = 12345678;
  addDevice(kDevice, 3, 21);
  direct[kDevice]->setReplyDelay(300);
  startChain(false);
  ASSERT_TRUE(waitFor([&] { return !archiveFiles("*.~rdt").isEmpty() && !readerPids().isEmpty(); }))
      << logs().toStdString();
  kill("Quorvel_PLN");

  ASSERT_TRUE(waitFor([&] { return archiveFiles("*.rdt").size() == 1; })) << logs().toStdString();
  EXPECT_TRUE(waitFor([&] { return readerPids().isEmpty(); }));
  EXPECT_TRUE(isRunning("Quorvel_MCS"));

  const QString launch = "Запуск сеанса сбора свежих данных. Прибор EK270 №" + QString::number(kDevice);
  ASSERT_EQ(schedulerJournal().count(launch), 1);
  const QString nothingDue = "Нет приборов в виртуальной очереди сбора свежих данных.";
  const int quiet = schedulerJournal().count(nothingDue);
  start("Quorvel_PLN");
  // A whole round of the new scheduler's cycle: the device was asked and is not due again.
  ASSERT_TRUE(waitFor([&] { return schedulerJournal().count(nothingDue) > quiet; })) << schedulerJournal().toStdString();
  EXPECT_EQ(schedulerJournal().count(launch), 1) << schedulerJournal().toStdString();
  EXPECT_EQ(archiveFiles("*.rdt").size(), 1);
}

// A reader that hangs (stopped) is ended by the manager's watchdog; the scheduler hears 7204, the unfinished
// file is finished with its whole sections (or removed when it holds none) and logged, and the channel is
// used again for the device's next read.
TEST_F(Chain, AHungReaderIsEndedByTheWatchdogAndTheChannelIsUsedAgain)
{
  constexpr qint64 kDevice = 12345678;
  addDevice(kDevice, 3, 21);
  direct[kDevice]->setReplyDelay(300);
  startChain(false);
  ASSERT_TRUE(waitFor([&] { return !archiveFiles("*.~rdt").isEmpty() && readerPids().size() == 1; }))
      << logs().toStdString();
  const QString unfinished = archiveFiles("*.~rdt").first();
  const qint64 hung = readerPids().first();
  ::kill(pid_t(hung), SIGSTOP);

  ASSERT_TRUE(waitFor([&] {
    return schedulerJournal().contains("Cчитыватель завершил работу некорректно. Опрос прибора №" +
                                       QString::number(kDevice));
  })) << logs().toStdString();
  EXPECT_TRUE(waitFor([&] { return !readerPids().contains(hung); }));
  ASSERT_TRUE(waitFor([&] { return archiveFiles("*.~rdt").isEmpty(); })) << logs().toStdString();
  EXPECT_TRUE(logs().contains("Незавершённый файл архива " + unfinished + " считывателя Quorveleader_"))
      << logs().toStdString();
  const QStringList kept = archiveFiles("*.rdt");
  ASSERT_LE(kept.size(), 1);
  for (const QString &file : kept)
    EXPECT_GE(quorvel::testing::verifyTrailers(readBytes(file)), 2) << file.toStdString();

  // At the device's next turn a new reader takes the same channel and reads it.
  direct[kDevice]->setReplyDelay(20);
  exec("UPDATE X_DEVICE SET ENQUERY_DATE = ? WHERE DEVNUM = ?", {QDateTime::currentDateTime().addDays(-2), kDevice});
  topologyChanged();
  ASSERT_TRUE(waitFor([&] { return archiveFiles("*.rdt").size() == kept.size() + 1; })) << logs().toStdString();
  EXPECT_EQ(schedulerJournal().count("Запуск сеанса сбора свежих данных. Прибор EK270 №" + QString::number(kDevice)), 2)
      << schedulerJournal().toStdString();
}

// SIGTERM, SIGINT and SIGHUP, as a service manager or a terminal sends them, to every program of the chain
// in the middle of a read-out: the reader cancels its read and ends with exit code 0, the scheduler, the
// processing and the manager end with exit code 0, each within 10 s; no file goes to Awfully; the chain started
// again comes up (no instance guard stands in its way) and reads the device whole into the database.
TEST_F(Chain, TerminationSignalsEndEveryProgramCleanly)
{
  constexpr qint64 kDevice = 12345678;
  constexpr int kStopMs = 10000;
  addDevice(kDevice, 3, 21);
  // The readers the manager starts detached become children of this process, so their exit codes reach it.
  ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  // Never asked, and nothing of the simulator's records stored by an earlier round's read.
  const auto dueAgain = [&](qint64 device) {
    exec("DELETE FROM INT260 WHERE DEVNUM = ? AND DEVDATE > ?", {device, lastStored(device)});
    exec("UPDATE X_DEVICE SET ENQUERY_DATE = NULL, RECENT_START = NULL, RECENT_STOP = NULL, SILENCECOUNT = 0 "
         "WHERE DEVNUM = ?",
         {device});
  };
  const auto awfully = [&] {
    QStringList out;
    QDirIterator it(path("OBS"), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
      if (const QString file = it.next(); file.contains("/Awfully/"))
        out << file;
    return out;
  };

  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(platform::terminationSignalName(signal));
    direct[kDevice]->setReplyDelay(400);  // a read-out long enough to be interrupted
    dueAgain(kDevice);
    startChain();
    ASSERT_TRUE(waitFor([&] { return !archiveFiles("*.~rdt").isEmpty() && readerPids().size() == 1; }))
        << logs().toStdString();
    const pid_t reader = pid_t(readerPids().first());

    // The scheduler first, so that no new read is asked for; then the reader in its read.
    for (const char *program : {"Quorvel_PLN", "Quorvel_RDA", "Quorvel_DTA", "Quorvel_MCS"}) {
      SCOPED_TRACE(program);
      QElapsedTimer stopping;
      stopping.start();
      if (QLatin1String(program) == QLatin1String("Quorvel_RDA")) {
        ASSERT_EQ(::kill(reader, signal), 0);
        int status = 0;
        ASSERT_TRUE(QTest::qWaitFor([&] { return ::waitpid(reader, &status, WNOHANG) == reader; }, kStopMs))
            << "still running 10 s after the signal";
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
      } else {
        QProcess &p = *running.at(program);
        ASSERT_EQ(p.state(), QProcess::Running);
        ::kill(pid_t(p.processId()), signal);
        ASSERT_TRUE(p.waitForFinished(kStopMs)) << "still running 10 s after the signal";
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p.exitCode(), 0);
      }
      EXPECT_LT(stopping.elapsed(), kStopMs);
    }
    EXPECT_TRUE(readerPids().isEmpty());
    EXPECT_TRUE(awfully().isEmpty()) << awfully().join(' ').toStdString();
    running.clear();
  }

  // Started again, the chain reads the device whole; no file of the stopped reads was filed as failed.
  direct[kDevice]->setReplyDelay(20);
  dueAgain(kDevice);
  startChain();
  const QStringList records = contents[kDevice].archives[3].records;
  ASSERT_TRUE(waitFor([&] { return storedRows(kDevice) >= records.size() && archiveFiles("*.rdt").isEmpty(); }))
      << logs().toStdString();
  EXPECT_EQ(storedRows(kDevice), records.size());
  EXPECT_TRUE(awfully().isEmpty()) << awfully().join(' ').toStdString();
  EXPECT_TRUE(waitFor([&] { return readerPids().isEmpty(); }));
  ::prctl(PR_SET_CHILD_SUBREAPER, 0);
}

// SIGTERM, SIGINT or SIGHUP, as a service manager or a terminal sends them, to the scheduler and then to the
// manager in the middle of a read-out: each ends with exit code 0 within 10 s and says so in its journal; the
// reader finishes its file on its own and the processing stores it whole; started again, both come up (no
// instance guard stands in their way) and the device is not asked twice.
class ChainStopSignals : public Chain, public ::testing::WithParamInterface<int> {};

TEST_P(ChainStopSignals, TheSchedulerAndTheManagerEndWithCodeZeroAndTheReadInHandLands)
{
  constexpr qint64 kDevice = 12345678;
  constexpr int kStopMs = 10000;
  const QString name = QString::fromLatin1(platform::terminationSignalName(GetParam()));
  addDevice(kDevice, 3, 21);
  direct[kDevice]->setReplyDelay(300);  // a read-out long enough to stop the others in
  startChain();
  ASSERT_TRUE(waitFor([&] { return !archiveFiles("*.~rdt").isEmpty() && readerPids().size() == 1; }))
      << logs().toStdString();

  for (const char *program : {"Quorvel_PLN", "Quorvel_MCS"}) {
    SCOPED_TRACE(program);
    QProcess &p = *running.at(program);
    QElapsedTimer stopping;
    stopping.start();
    ASSERT_EQ(::kill(pid_t(p.processId()), GetParam()), 0);
    ASSERT_TRUE(p.waitForFinished(kStopMs)) << "still running 10 s after the signal";
    EXPECT_LT(stopping.elapsed(), kStopMs);
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 0);
  }
  EXPECT_TRUE(schedulerJournal().contains("Планировщик завершён по сигналу " + name)) << schedulerJournal().toStdString();
  EXPECT_TRUE(logs().contains("Приложение \"Менеджер связи\" завершено по сигналу " + name + '.')) << logs().toStdString();

  const QStringList records = contents[kDevice].archives[3].records;
  ASSERT_TRUE(waitFor([&] { return storedRows(kDevice) >= records.size() && processedFiles().size() == 1; }))
      << logs().toStdString();
  EXPECT_EQ(storedRows(kDevice), records.size());
  EXPECT_TRUE(processedFiles().first().contains("/Happily/")) << processedFiles().first().toStdString();
  EXPECT_TRUE(waitFor([&] { return readerPids().isEmpty(); }));

  // Started again: the scheduler finds the router of the new manager and rests, the device being read.
  const QString nothingDue = "Нет приборов в виртуальной очереди сбора свежих данных.";
  const int quiet = schedulerJournal().count(nothingDue);
  startChain(false);
  ASSERT_TRUE(waitFor([&] { return schedulerJournal().count(nothingDue) > quiet; })) << schedulerJournal().toStdString();
  EXPECT_TRUE(isRunning("Quorvel_MCS"));
  EXPECT_TRUE(isRunning("Quorvel_PLN"));
  EXPECT_EQ(schedulerJournal().count("Запуск сеанса сбора свежих данных. Прибор EK270 №" + QString::number(kDevice)), 1)
      << schedulerJournal().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Signals, ChainStopSignals, ::testing::Values(SIGTERM, SIGINT, SIGHUP),
                         [](const ::testing::TestParamInfo<int> &info) {
                           return std::string(platform::terminationSignalName(info.param));
                         });

// The demonstration (chain-demo) stores what its devices send and nothing else: the direct-line device's
// records whole, and its consumption as its counters give it. Its database has the administrator, so that the
// windows asking for him open there.
TEST_F(Chain, TheDemonstrationStoresWhatItsDeviceSends)
{
  QTemporaryDir demoFolder(QStringLiteral(QUORVEL_BIN_DIR "/chain-demo-XXXXXX"));
  ASSERT_TRUE(demoFolder.isValid());
  QProcess demo;
  demo.setEnvironment(programEnvironment());
  demo.setProcessChannelMode(QProcess::MergedChannels);
  demo.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
  demo.start(QStringLiteral(QUORVEL_BIN_DIR "/chain-demo"), {demoFolder.path()});
  ASSERT_TRUE(demo.waitForStarted(30000));
  // Each of its devices (on a serial line, through a modem, over MMS) is read and its rows told.
  const QStringList devices{"10000001", "10000002", "10000003"};
  QString said;
  const bool stored = waitFor([&] {
    said += QString::fromLocal8Bit(demo.readAll());
    return std::all_of(devices.cbegin(), devices.cend(), [&](const QString &d) {
      return QRegularExpression("  device " + d + ": [1-9][0-9]* rows in ").match(said).hasMatch();
    });
  });
  ::kill(pid_t(demo.processId()), SIGINT);  // the demonstration stops what it started
  EXPECT_TRUE(demo.waitForFinished(60000));
  said += QString::fromLocal8Bit(demo.readAll());
  ASSERT_TRUE(stored) << said.toStdString();
  EXPECT_EQ(demo.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(demo.exitCode(), 0) << said.toStdString();
  // It ends quietly: its own lines only, no tracer or sanitizer report, no Qt warning of a program and no
  // program killed.
  const QString after = said.mid(said.indexOf("Stopping what was started"));
  for (const char *noise : {"Tracer caught", "Sanitizer", "runtime error", "Killed process", "QIODevice"})
    EXPECT_FALSE(after.contains(noise)) << after.toStdString();

  QSqlDatabase database = QSqlDatabase::addDatabase("QIBASE", "chain-demo");
  database.setDatabaseName(QDir(demoFolder.path()).filePath("Quorvel.fdb"));
  database.setUserName("SYSDBA");
  database.setPassword("masterkey");
  ASSERT_TRUE(database.open()) << database.lastError().text().toStdString();
  {
    const auto number = [&](const QString &sql) { return quorvel::testsupport::valueBound(database, sql).toDouble(); };
    // The simulator's 24 hourly records, counters 900, 902, ... 946.
    EXPECT_EQ(number("SELECT COUNT(*) FROM INT260 WHERE DEVNUM = 10000001"), 24);
    EXPECT_EQ(number("SELECT COUNT(*) FROM INT260 WHERE DEVNUM = 10000001 AND VOLSTTOT IS NULL"), 0);
    EXPECT_DOUBLE_EQ(number("SELECT SUM(N) FROM INTVAL WHERE DEVNUM = 10000001"), 46);
    const QString stored =
        quorvel::testsupport::valueBound(database, "SELECT ENCWORD FROM USERS WHERE USERNAME = 'QuorvelADMIN'").toString();
    EXPECT_TRUE(stored == common::EncryptQuorvelServerPassword(common::defaultAdministratorPassword()))
        << "no QuorvelADMIN row with the default password";
  }
  database.close();
  database = QSqlDatabase();
  QSqlDatabase::removeDatabase("chain-demo");
}

// MMS devices on TCP/IP channels: the scheduler plans a QSonic meter and an FC1 flow computer, the manager
// starts the automatic reader for each with "ctTCPIP", the journals land in the MMS tables and each reader's
// 7201 reaches the scheduler.
TEST_F(Chain, MmsDevicesOnTcpIpChannelsAreReadIntoTheirTables)
{
  const QDateTime now = QDateTime::currentDateTime();
  const QDateTime hour(now.date(), QTime(now.time().hour(), 0), Qt::UTC);
  constexpr qint64 kQsonic = 12345678, kFc1 = 12345;
  addMmsDevice(kQsonic, "QsonicMax", "1", sim::MmsSimContent::qsonic(20, 500, hour.addDays(-3)), 31);
  sim::MmsSimContent fc1 = sim::MmsSimContent::fc1("12345");
  fc1.fillJournal("monthly", 3, hour.addMonths(-4));
  addMmsDevice(kFc1, "FC1", "1", std::move(fc1), 32);
  startChain(false);

  auto count = [&](const QString &sql) { return value(sql).toInt(); };
  ASSERT_TRUE(waitFor([&] { return count("SELECT COUNT(*) FROM MMS_Q_HOURS_ARC WHERE DEVNUM = 12345678") == 20; }))
      << logs().toStdString();
  ASSERT_TRUE(waitFor([&] {
    return count("SELECT COUNT(*) FROM MMS_FC1_MONTHLY_FR_ARC WHERE DEVNUM = 12345 AND STREAM = 1") == 3;
  })) << logs().toStdString();
  EXPECT_EQ(count("SELECT FLOWNUM FROM DEVICES WHERE DEVNUM = 12345678"), 8);

  // Both ends reached the scheduler; no reader is left and both readers ran on TCP/IP.
  ASSERT_TRUE(waitFor([&] {
    return schedulerJournal().count(QRegularExpression("Cообщение от МС: Считыватель завершил работу\r?\n")) >= 2;
  })) << schedulerJournal().toStdString();
  EXPECT_TRUE(waitFor([&] { return readerPids().isEmpty(); }));
  const QString all = logs();
  EXPECT_EQ(all.count(QRegularExpression("Получены параметры рейдера MPRFrame: [^\n]*; ctTCPIP")), 2) << all.toStdString();
  EXPECT_EQ(schedulerJournal().count("Запуск сеанса сбора свежих данных. Прибор QsonicMax №" + QString::number(kQsonic)), 1);
  EXPECT_EQ(schedulerJournal().count("Запуск сеанса сбора свежих данных. Прибор FC1 №" + QString::number(kFc1) + ";"), 1);
  EXPECT_TRUE(archiveFiles("*").isEmpty());
}

// A stop signal to a reader in the middle of an MMS read: a cut read (7210), never a failed one (no 4308 in
// the scheduler's journal), and the stored entries stay.
TEST_F(Chain, AStopSignalToAnMmsReaderIsACutReadNotAFailure)
{
  const QDateTime now = QDateTime::currentDateTime();
  const QDateTime hour(now.date(), QTime(now.time().hour(), 0), Qt::UTC);
  constexpr qint64 kQsonic = 12345678;
  addMmsDevice(kQsonic, "QsonicMax", "1", sim::MmsSimContent::qsonic(120, 0, hour.addDays(-6)), 31);
  mms[kQsonic]->setFaults({.replyDelayMs = 300});
  startChain(false);
  auto count = [&] { return value("SELECT COUNT(*) FROM MMS_Q_HOURS_ARC WHERE DEVNUM = 12345678").toInt(); };
  ASSERT_TRUE(waitFor([&] { return count() >= 12; })) << logs().toStdString();
  const QList<qint64> readers = readerPids();
  ASSERT_EQ(readers.size(), 1);
  ASSERT_EQ(::kill(pid_t(readers[0]), SIGTERM), 0);
  ASSERT_TRUE(waitFor([&] { return readerPids().isEmpty(); })) << logs().toStdString();
  ASSERT_TRUE(waitFor([&] { return logs().contains("ERROR=13:задание отменено пользователем"); })) << logs().toStdString();
  const int kept = count();
  EXPECT_GE(kept, 12);
  EXPECT_LT(kept, 120);
  // The scheduler journals the stop (4303) and that the rest comes with the next session.
  ASSERT_TRUE(waitFor([&] { return schedulerJournal().contains(kStoppedRead.arg(kQsonic)); })) << schedulerJournal().toStdString();
  EXPECT_TRUE(schedulerJournal().contains(kStoppedCode)) << schedulerJournal().toStdString();
  EXPECT_FALSE(schedulerJournal().contains("Произошёл сбой при чтении с прибора")) << schedulerJournal().toStdString();
}

// A stop signal to a reader of a direct-line LIS-200 device that is silent at the sign-on, before the device's
// number is read: a cut read (7210, 4303 in the scheduler's journal), never a failure (4308).
TEST_F(Chain, AStopSignalToALis200ReaderBeforeTheDeviceNumberIsACutRead)
{
  constexpr qint64 kDevice = 12345678;
  addDevice(kDevice, 3, 21);
  direct[kDevice]->withDevice([](sim::Lis200Device &d) { d.silentSignOn = true; });
  startChain(false);
  ASSERT_TRUE(waitFor([&] { return readerPids().size() == 1 && logs().contains("Активизация протокола МЭК 61107"); }))
      << logs().toStdString();
  QTest::qWait(1000);
  const QList<qint64> readers = readerPids();
  ASSERT_EQ(readers.size(), 1);
  ASSERT_EQ(::kill(pid_t(readers[0]), SIGTERM), 0);
  ASSERT_TRUE(waitFor([&] { return schedulerJournal().contains(kStoppedRead.arg(kDevice)); })) << schedulerJournal().toStdString();
  EXPECT_TRUE(schedulerJournal().contains(kStoppedCode)) << schedulerJournal().toStdString();
  EXPECT_FALSE(schedulerJournal().contains("Произошёл сбой при чтении с прибора")) << schedulerJournal().toStdString();
  EXPECT_FALSE(schedulerJournal().contains("Проверьте конфигурацию")) << schedulerJournal().toStdString();
}

}  // namespace


// A stop of the whole system (SIGTERM or SIGINT to the scheduler, the manager and the reader at one moment) while
// the reader waits on an MMS device that answers 2.5 s late or not at all: every program ends with code 0 within
// 10 s, the reader's memory stays flat, the entries stored stay, and the chain started again reads the rest.
TEST_F(Chain, AStopOfTheWholeSystemWhileAnMmsReaderWaitsEndsEveryProgram)
{
  constexpr qint64 kQsonic = 12345678;
  constexpr int kStopMs = 10000;
  constexpr int kEntries = 100;
  const QDateTime now = QDateTime::currentDateTime();
  const QDateTime hour(now.date(), QTime(now.time().hour(), 0), Qt::UTC);
  addMmsDevice(kQsonic, "QsonicMax", "1", sim::MmsSimContent::qsonic(kEntries, 0, hour.addDays(-6)), 31);
  // The readers the manager starts detached become children of this process, so their exit codes reach it.
  ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  sim::MmsSimulator &device = *mms[kQsonic];
  const auto count = [&] { return value("SELECT COUNT(DISTINCT NUMBERRECORD) FROM MMS_Q_HOURS_ARC").toInt(); };
  const auto dueAgain = [&] {
    exec("UPDATE X_DEVICE SET ENQUERY_DATE = NULL, RECENT_START = NULL, RECENT_STOP = NULL, SILENCECOUNT = 0 "
         "WHERE DEVNUM = ?",
         {kQsonic});
  };
  const struct {
    int signal;
    bool silent;
  } cases[] = {{SIGTERM, false}, {SIGINT, true}};
  int kept = 0;
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(platform::terminationSignalName(c.signal)) + (c.silent ? " silent" : " late"));
    exec("DELETE FROM MMS_Q_HOURS_ARC");
    dueAgain();
    device.setFaults({.replyDelayMs = 300});
    startChain(false);
    ASSERT_TRUE(waitFor([&] { return count() >= 12; })) << logs().toStdString();
    const QList<qint64> readers = readerPids();
    ASSERT_EQ(readers.size(), 1);
    const pid_t reader = pid_t(readers[0]);
    const int asked = int(device.requests().size());
    device.setFaults(c.silent ? sim::MmsSimFaults{.silentFrom = asked + 1} : sim::MmsSimFaults{.replyDelayMs = 2500});
    ASSERT_TRUE(waitFor([&] { return device.requests().size() > asked; }));
    QTest::qWait(500);

    const qint64 before = residentKb(reader);
    qint64 peak = before;
    QElapsedTimer stopping;
    stopping.start();
    for (const char *program : {"Quorvel_PLN", "Quorvel_MCS"})
      ASSERT_EQ(::kill(pid_t(running.at(program)->processId()), c.signal), 0);
    ASSERT_EQ(::kill(reader, c.signal), 0);
    int status = 0;
    const bool ended = QTest::qWaitFor([&] {
      peak = qMax(peak, residentKb(reader));
      return ::waitpid(reader, &status, WNOHANG) == reader;
    }, kStopMs);
    std::printf("whole system stopped while %s: reader ended after %lld ms, its resident memory %lld KiB before the "
                "signal, peak %lld KiB\n",
                c.silent ? "silent" : "late", qint64(stopping.elapsed()), before, peak);
    ASSERT_TRUE(ended) << "the reader still runs 10 s after the signal\n" << logs().toStdString();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    EXPECT_LT(peak - before, 64 * 1024);
    for (const char *program : {"Quorvel_PLN", "Quorvel_MCS"}) {
      SCOPED_TRACE(program);
      QProcess &p = *running.at(program);
      ASSERT_TRUE(p.state() == QProcess::NotRunning || p.waitForFinished(kStopMs - int(stopping.elapsed())))
          << "still running 10 s after the signal";
      EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
      EXPECT_EQ(p.exitCode(), 0);
    }
    running.clear();
    EXPECT_TRUE(logs().contains("Считывание прервано: задание отменено пользователем.")) << logs().toStdString();
    kept = count();
    EXPECT_GE(kept, 12);
    EXPECT_LT(kept, kEntries);
  }

  // Started again, the chain hears that the reads were stopped (the reader kept its end for want of a
  // manager), not that they ended incorrectly, and reads the rest: every entry once.
  device.setFaults({});
  device.clearRequests();
  dueAgain();
  startChain(false);
  ASSERT_TRUE(waitFor([&] { return count() == kEntries; })) << logs().toStdString();
  EXPECT_TRUE(waitFor([&] { return schedulerJournal().count(kStoppedRead.arg(kQsonic)) >= 2; }))
      << logs().toStdString();
  EXPECT_FALSE(schedulerJournal().contains("завершил работу некорректно")) << schedulerJournal().toStdString();
  EXPECT_EQ(value("SELECT COUNT(*) FROM MMS_Q_HOURS_ARC").toInt(), kEntries);
  bool resumed = false;
  for (const sim::MmsSimRequest &r : device.requests())
    if (r.service == "ReadJournal" && !resumed) {
      EXPECT_EQ(r.startEntry, kept - 1);
      resumed = true;
    }
  EXPECT_TRUE(resumed);
  EXPECT_TRUE(waitFor([&] { return readerPids().isEmpty(); }));
  ::prctl(PR_SET_CHILD_SUBREAPER, 0);
}
