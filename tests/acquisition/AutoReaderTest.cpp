// The automatic reader: its helpers in process, and the program itself as a child process with its four
// arguments against a manager on loopback (the central router with client and scheduler peers, or a
// bare server), the LIS-200 simulator on a pty mapped to COM3 and the modem peer in front of it.

#include "acquisition/autoreader/AutoReadout.h"
#include "acquisition/autoreader/ReaderProcess.h"
#include "readout/ReaderLog.h"
#include "acquisition/autoreader/gui/ReaderMainForm.h"
#include "acquisition/manager/CentralRouter.h"
#include "comm/TestClock.h"
#include "lis200sim/Lis200Simulator.h"
#include "modemlis200/ModemLis200Peer.h"
#include "readout/RdtCheck.h"
#include "readout/ReadoutEntryTestSupport.h"
#include "ManagerTestSupport.h"
#include "RouterPeer.h"
#include "support/ProgramFolder.h"

#include <gtest/gtest.h>

#include <QDirIterator>
#include <QGroupBox>
#include <QProcess>
#include <QTcpServer>

using namespace quorvel;
using namespace quorvel::acquisition;
using namespace quorvel::acquisition::autoreader;
using quorvel::testsupport::readBytes;
using quorvel::testsupport::RouterPeer;
using quorvel::testsupport::TempAppFolder;
using quorvel::testsupport::writeBytes;

namespace {

constexpr int kWaitMs = 60000;

// ---- in process -------------------------------------------------------------------------------------------

TEST(AutoReaderHelpers, ArgumentsOutsideTheirFormCountAsNone)
{
  const struct {
    QStringList args;
    bool valid;
  } cases[] = {
      {{"127.0.0.1", "46000", "Quorveleader_12345678", "ctNoModem"}, true},
      {{"10.1.2.3", "1", "Quorveleader_1", ""}, true},
      {{}, false},
      {{"localhost", "46000", "Quorveleader_1", "ctModem"}, false},
      {{"256.1.1.1", "46000", "Quorveleader_1", "ctModem"}, false},
      {{"127.0.0.1", "0", "Quorveleader_1", "ctModem"}, false},
      {{"127.0.0.1", "65536", "Quorveleader_1", "ctModem"}, false},
      {{"127.0.0.1", "46000", "Quorveleader_", "ctModem"}, false},
      {{"127.0.0.1", "46000", "Quorveleader_1;rm", "ctModem"}, false},
      {{"127.0.0.1", "46000", "Reader_1", "ctModem"}, false},
  };
  for (const auto &c : cases)
    EXPECT_EQ(ValidReaderArguments(ParseReaderArguments(c.args)), c.valid) << c.args.join(' ').toStdString();
}

TEST(AutoReaderHelpers, ChannelDescriptionStopsBeforeBin)
{
  TSettings s;
  s.min_LIS = 200;
  s.min_COM = 3;
  s.mst_Init = "19200,N,8,1,BIN,IGP0,TO700";
  EXPECT_EQ(CreateComSettings(s, "Quorveleader_7"), "LIS200,Com3,19200,N,8,1/Quorveleader_7");
  s.mst_Init = "9600,E,7,1";
  EXPECT_EQ(CreateComSettings(s, "Quorveleader_7"), "LIS200,Com3,9600,E,7,1/Quorveleader_7");
}

TEST(AutoReaderHelpers, RangeTextsSetTheArchiveMode)
{
  const struct {
    QString text;
    readout::TRoRange mode;
    double value, high;
  } cases[] = {
      {"RO:45000,5|45001.25", readout::roInterval, 45000.5, 45001.25},
      {"to:45000", readout::roUntil, 45000, 0},
      {"LA:12d", readout::roLastDays, 12, 0},
      {"LA:3M", readout::roLastMonth, 3, 0},
      {"LA:7", readout::roLastHours, 7, 0},
      {"LA:5x", readout::roLastHours, 5, 0},
      {"MO:3", readout::roWithMode, 3, 0},
      {"MO:9", readout::roWithMode, 0, 0},
      {"XX:1", readout::roNone, 0, 0},
  };
  for (const auto &c : cases) {
    readout::TReadoutParameter p;
    p.men_ArrRORange[3] = readout::roNone;
    CheckRoRange(p, c.text, 3);
    EXPECT_EQ(p.men_ArrRORange[3], c.mode) << c.text.toStdString();
    EXPECT_DOUBLE_EQ(p.mdo_ArrValue[3], c.value) << c.text.toStdString();
    EXPECT_DOUBLE_EQ(p.mdo_ArrValueHigh[3], c.high) << c.text.toStdString();
  }
}

TEST(AutoReaderHelpers, LaterAttemptResumesTheArchiveItStoppedIn)
{
  TSettings s;
  s.mst_Devtype = "EK270";
  s.mst_RORange = "RO:45000|45010";
  s.min_CurrentArc = 3;
  s.mar_CurrentValue[3] = common::DateTimeOfValue(45004.5);
  EXPECT_DOUBLE_EQ(CreateParams(s, true).mdo_ArrValue[3], 45000);
  const readout::TReadoutParameter later = CreateParams(s, false);
  EXPECT_NEAR(later.mdo_ArrValue[3], 45004.5, 1e-6);
  EXPECT_DOUBLE_EQ(later.mdo_ArrValueHigh[3], 45010);
  EXPECT_DOUBLE_EQ(later.mdo_ArrValue[4], 45000);
}

TEST(AutoReaderHelpers, EventLogLinesAndTheDebugChannel)
{
  for (const bool debug : {false, true}) {
    TempAppFolder program;
    TReaderProcess p;
    p.process.gst_Path = program.dir.path() + u'/';
    p.process.gbUseServiceLog = debug;
    p.now = [] { return QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7, 89)); };
    QStringList shown;
    p.Bridge.ShowLog = [&](const QString &t) { shown << t; };
    p.nameLogFile("Quorveleader_5");
    p.plain("~", "обычная строка");
    p.debug("отладка");
    p.plain("SB", "первая\r\nвторая");
    p.plain("", "");
    EXPECT_TRUE(p.gst_LogFile.endsWith("04.03.2026-05_Quorveleader_5.log"));
    const QString text = QString::fromUtf8(readBytes(p.process.gst_Path_Log));
    QString expected = "04.03.26 05:06:07:089\t~\tобычная строка\r\n";
    if (debug)
      expected += "04.03.26 05:06:07:089\t~\tотладка\r\n";
    expected += "04.03.26 05:06:07:089\tSB\tпервая\r\nвторая\r\n\r\n";
    EXPECT_EQ(text, expected);
    EXPECT_EQ(shown, QStringList({"первая", "вторая"}));
  }
}

TEST(AutoReaderWindow, ChannelTypeChoosesTheFrame)
{
  TempAppFolder program;
  for (const auto &[type, mms] : std::initializer_list<std::pair<QString, bool>>{
           {"ctTCPIP", true}, {"CTTCPIP", false}, {"ctModem", false}, {"ctNoModem", false}, {"", false}}) {
    TReaderProcess p;
    TfrmMain form(p, {"127.0.0.1", "46000", "Quorveleader_1", type}, {});
    EXPECT_EQ(form.frame()->objectName(), mms ? "frmMPRMMS" : "frmMPR") << type.toStdString();
    EXPECT_EQ(form.frame()->findChild<QGroupBox *>("gbFlow2") == nullptr, mms);
    EXPECT_EQ(form.reader().mmsChannel(), mms);
  }
}

// ---- the program ------------------------------------------------------------------------------------------

// A bare communication manager: accepts readers, keeps what they send, answers as the test says.
struct Manager {
  Manager()
  {
    EXPECT_TRUE(server.listen(QHostAddress::LocalHost));
    QObject::connect(&server, &QTcpServer::newConnection, [this] {
      while (QTcpSocket *s = server.nextPendingConnection()) {
        ++connections;
        socket = s;
        auto framer = std::make_shared<TMessFramer>();
        QObject::connect(s, &QTcpSocket::readyRead, s, [this, s, framer] {
          framer->append(s->readAll());
          while (const std::optional<QString> frame = framer->next()) {
            TMessQuorvel m;
            m.SetMessQuorvelComplete(*frame);
            received << m;
          }
        });
      }
    });
  }
  quint16 port() const { return server.serverPort(); }
  void send(int code, const QString &body)
  {
    TMessQuorvel m;
    m.MessCode = EvIntToStr(code);
    m.MessNote = EvDecoder(code);
    m.MessSender = MakeAgentString(Quorvel_Connect_CenterCl, "1", "127.0.0.1", "46000");
    m.MessReceiver = MakeAgentString("Quorveleader_77", "", "127.0.0.1", "46000");
    m.MessBody = body;
    socket->write(MessFrameBytes(m));
    socket->flush();
  }
  std::optional<TMessQuorvel> waitFor(int code, int timeoutMs = kWaitMs)
  {
    std::optional<TMessQuorvel> found;
    static_cast<void>(QTest::qWaitFor(
        [&] {
          for (qsizetype i = 0; i < received.size(); ++i)
            if (received[i].MessCode == EvIntToStr(code)) {
              found = received.takeAt(i);
              return true;
            }
          return false;
        },
        timeoutMs));
    return found;
  }

  QTcpServer server;
  QPointer<QTcpSocket> socket;
  QList<TMessQuorvel> received;
  int connections = 0;
};

// The reader program in a program folder of its own.
struct ReaderProgram {
  ReaderProgram()
  {
    EXPECT_TRUE(QFile::copy(QStringLiteral(QUORVEL_BIN_DIR "/Quorvel_RDA"), dir.filePath("Quorvel_RDA")));
    QFile::setPermissions(dir.filePath("Quorvel_RDA"), QFile::permissions(dir.filePath("Quorvel_RDA")) | QFile::ExeOwner);
    EXPECT_TRUE(QFile::copy(QStringLiteral(QUORVEL_SOURCE_DIR "/dist/ARCHIV.DEF"), dir.filePath("ARCHIV.DEF")));
    QDir(dir.path()).mkpath("bus");
  }
  ~ReaderProgram()
  {
    if (process.state() != QProcess::NotRunning) {
      process.kill();
      process.waitForFinished(5000);
    }
  }
  // Quorvel.ini: COM3 on the given device, the archive folder and the debug channel on.
  void settings(const QString &com3, const QString &arcDir = {}, const QString &rds = {})
  {
    writeBytes(dir.filePath("Quorvel.ini"),
               ("[ComPorts]\r\nCOM3=" + com3 + "\r\n[DIRECTORIES]\r\nARCDIR=" +
                (arcDir.isEmpty() ? dir.filePath("ARC") : arcDir) + "\r\n[PARAM]\r\nDebugLogMPR=1\r\n")
                   .toUtf8());
    writeBytes(dir.filePath("QuorvelRDS.ini"), rds.toUtf8());
  }
  void start(const QStringList &arguments, double clockScale = 1)
  {
    QStringList env = QProcess::systemEnvironment();
    env << "QT_QPA_PLATFORM=offscreen" << "QUORVEL_BUS_DIR=" + dir.filePath("bus");
    if (clockScale > 1)
      env << "QUORVEL_CLOCK_SCALE=" + QString::number(clockScale);
    process.setEnvironment(env);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(dir.filePath("Quorvel_RDA"), arguments);
    ASSERT_TRUE(process.waitForStarted(10000));
  }
  // Waits for the end while the test's event loop runs; the exit code, or -1.
  int finish(int timeoutMs = kWaitMs)
  {
    if (!QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, timeoutMs))
      return -1;
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -2;
  }
  QString log() const
  {
    QString all;
    QDirIterator it(dir.path(), {"*.log"}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
      all += QString::fromUtf8(readBytes(it.next()));
    return all;
  }
  QStringList finishedFiles(const QString &pattern) const
  {
    QStringList out;
    QDirIterator it(dir.filePath("ARC"), {pattern}, QDir::Files);
    while (it.hasNext())
      out << it.next();
    return out;
  }

  QTemporaryDir dir;
  QProcess process;
};

QString block(const QString &deviceNumber, const QString &phone = {}, const QString &init = "9600,E,7,1")
{
  return "[PARAM]\r\nDeviceNum=" + deviceNumber + "\r\nDevType=EK270\r\nRoArchive=3\r\nRORange=" +
         QDateTime::currentDateTime().addDays(-3).toString("dd.MM.yyyy 00:00:00") + "|" +
         QDateTime::currentDateTime().addDays(1).toString("dd.MM.yyyy 00:00:00") +
         "\r\n[USER]\r\nName=auto\r\nPassword=s3cretPw\r\nKeyCode=k3yC0de\r\nUserLevel=5\r\n[CONNECT]\r\nCOM=COM3\r\n"
         "INITCOM=" + init + "\r\nPhone=" + phone + "\r\n";
}

sim::Lis200Content device(const QString &number)
{
  sim::Lis200Content c = quorvel::testing::readoutDevice("EK270", 6);
  c.values["1:180.0"] = number;
  c.markForAutomaticReadout(3);
  return c;
}

QStringList arguments(quint16 port, const QString &type = "ctNoModem")
{
  return {"127.0.0.1", QString::number(port), "Quorveleader_77", type};
}

TEST(AutoReaderProgram, WithoutValidArgumentsItLogsAndEndsWithoutASocket)
{
  Manager manager;
  for (const QStringList &args : {QStringList(), QStringList{"127.0.0.1", QString::number(manager.port()), "Reader_1", ""},
                                  QStringList{"127.0.0.1", "99999", "Quorveleader_1", ""}}) {
    ReaderProgram reader;
    reader.settings("/dev/null");
    reader.start(args);
    EXPECT_EQ(reader.finish(), kExitBadArguments);
    EXPECT_TRUE(reader.log().contains("\t~\tl_152 - Несанкционированный запуск программы!\r\n"));
  }
  QTest::qWait(200);
  EXPECT_EQ(manager.connections, 0);
}

TEST(AutoReaderProgram, ReadsTheDeviceThroughTheRouterAndReportsTheMatchingNumber)
{
  const sim::Lis200Content content = device("12345678");
  sim::Lis200Simulator sim(content);
  sim.setReplyDelay(20);
  TempAppFolder routerFolder;
  TStructuredLog routerLog;
  quorvel::testing::TestClock clock{1, quorvel::testing::TestClock::Waits::Real};
  TCentralRouter router(&routerLog, false, clock);
  router.LocalAddress = "127.0.0.1";
  ASSERT_TRUE(router.Activate(0, QHostAddress::LocalHost));
  RouterPeer client(Quorvel_Connect_CenterCl);
  ASSERT_TRUE(client.connectTo(router.ServerPort()));
  client.send(Quorvel_Ev_Cl_Connect_Center_Connect, router.rMessAbonentCenterSRV_SRV.RMessAbonent);
  RouterPeer scheduler(Quorvel_Scheduler, "127.0.0.1", "3");
  ASSERT_TRUE(scheduler.connectTo(router.ServerPort()));
  scheduler.send(Quorvel_Ev_Scheduler_Connect, router.rMessAbonentCenterSRV_SRV.RMessAbonent);
  ASSERT_TRUE(QTest::qWaitFor([&] { return router.ListBox1.stringList().size() == 2; }, 10000));

  ReaderProgram reader;
  reader.settings(sim.startPty());
  reader.start(arguments(router.ServerPort()));
  const auto start = client.waitFor(Quorveleader_Start, kWaitMs);
  ASSERT_TRUE(start);
  EXPECT_EQ(start->MessBody, "ChannelType=ctNoModem\r\nCOM=0\r\nINITCOM=\r\n");
  EXPECT_EQ(start->MessSenderName, "Quorveleader_77");
  client.send(Quorvel_Ev_Scheduler_ApplyParam, start->MessSender, block("12345678"));
  EXPECT_TRUE(scheduler.waitFor(Quorveleader_ApplyParam, kWaitMs));

  const auto end = scheduler.waitFor(Quorveleader_Stop, kWaitMs);
  ASSERT_TRUE(end) << reader.log().toStdString();
  EXPECT_EQ(end->MessBody, "Номер прибора совпадает с топологией\r\nНомер прибора в топологии=12345678\r\n"
                           "Считанный номер прибора=12345678\r\nCOM=COM3\r\nPHONE=\r\nERROR=0:" +
                               readout::JobMsgDecoder(0));
  EXPECT_EQ(reader.finish(), kExitDone);

  const QString log = reader.log();
  EXPECT_TRUE(log.contains("COM=3\r\nINITCOM=9600,E,7,1\r\n"));
  EXPECT_FALSE(log.contains("s3cretPw"));
  EXPECT_FALSE(log.contains("k3yC0de"));

  // The RDT file under its final name, trailers and tail intact, with the device's records.
  EXPECT_TRUE(reader.finishedFiles("*.~rdt").isEmpty());
  const QStringList files = reader.finishedFiles("*.rdt");
  ASSERT_EQ(files.size(), 1);
  const QByteArray rdt = readBytes(files.first());
  EXPECT_GE(quorvel::testing::verifyTrailers(rdt), 1);
  ASSERT_FALSE(content.archives[3].records.isEmpty());
  for (const QString &record : content.archives[3].records)
    EXPECT_TRUE(rdt.contains(record.toLatin1())) << record.toStdString();
}

TEST(AutoReaderProgram, ANumberOtherThanTheTopologysGives7208)
{
  // The topology's number differs; a device that never gives a number ends with "0" after ten reads.
  const struct {
    QString deviceNumber;
    QString topology;
    QString read;
  } cases[] = {{"12345678", "11112222", "12345678"}, {"0", "12345678", "0"}};
  for (const auto &c : cases) {
    sim::Lis200Simulator sim(device(c.deviceNumber));
    sim.setReplyDelay(20);
    Manager manager;
    ReaderProgram reader;
    reader.settings(sim.startPty());
    reader.start(arguments(manager.port()));
    ASSERT_TRUE(manager.waitFor(Quorveleader_Start));
    manager.send(Quorvel_Ev_Scheduler_ApplyParam, block(c.topology));
    ASSERT_TRUE(manager.waitFor(Quorveleader_ApplyParam));
    const auto end = manager.waitFor(Quorveleader_Stop_Dev_Num_Err);
    ASSERT_TRUE(end) << reader.log().toStdString();
    EXPECT_TRUE(end->MessBody.startsWith("Номер прибора не совпадает с топологией \r\nНомер прибора в топологии=" +
                                         c.topology + "\r\nСчитанный номер прибора =" + c.read + "\r\n"));
    if (c.read == "0")
      EXPECT_EQ(sim.orders().filter("180.0").size(), 10);
    EXPECT_EQ(reader.finish(), kExitDone);
  }
}

TEST(AutoReaderProgram, LinkFailuresAreRepeatedAfterTheDialInterval)
{
  Manager manager;
  ReaderProgram reader;
  reader.settings(reader.dir.filePath("no-such-port"), {}, "[CONNECT]\r\nREPDIALNUM=3\r\nDIALINTERVAL=60\r\n");
  reader.start(arguments(manager.port()), 30);
  ASSERT_TRUE(manager.waitFor(Quorveleader_Start));
  manager.send(Quorvel_Ev_Scheduler_ApplyParam, block("12345678"));
  const auto end = manager.waitFor(Quorveleader_Stop_Err);
  ASSERT_TRUE(end) << reader.log().toStdString();
  EXPECT_TRUE(end->MessBody.startsWith("Номер прибора не считан\r\nНомер прибора в топологии=12345678\r\nCOM=COM3\r\n"));
  EXPECT_TRUE(end->MessBody.contains("\r\nERROR=10")) << end->MessBody.toStdString();
  const QString log = reader.log();
  EXPECT_TRUE(log.contains("\tSB\tПовтор № 1 задания будет выполенен через 60 сек.\r\n"));
  EXPECT_TRUE(log.contains("\tSB\tПовтор № 2 задания будет выполенен через 60 сек.\r\n"));
  EXPECT_FALSE(log.contains("Повтор № 3"));
  EXPECT_EQ(reader.finish(), kExitDone);
}

TEST(AutoReaderProgram, ABusyModemIsLoggedAndRepeated)
{
  tools::ModemScript script;
  script.dialResult = "BUSY";
  tools::ModemLis200Peer modem(script, device("12345678"));
  Manager manager;
  ReaderProgram reader;
  reader.settings(modem.start(), {}, "[CONNECT]\r\nREPDIALNUM=2\r\nDIALINTERVAL=5\r\n");
  reader.start(arguments(manager.port(), "ctModem"), 5);
  ASSERT_TRUE(manager.waitFor(Quorveleader_Start));
  // 7E1 as the corrector speaks: every repetition opens the port again.
  manager.send(Quorvel_Ev_Scheduler_ApplyParam, block("12345678", "5551234"));
  const auto end = manager.waitFor(Quorveleader_Stop_Err);
  ASSERT_TRUE(end) << reader.log().toStdString();
  EXPECT_TRUE(end->MessBody.contains("PHONE=5551234\r\nERROR=203:")) << end->MessBody.toStdString() << reader.log().toStdString();
  const QString log = reader.log();
  EXPECT_TRUE(log.contains("\tW\tУдаленный модем занят\r\n"));
  EXPECT_TRUE(log.contains("Повтор № 1 задания будет выполенен через 5 сек."));
  EXPECT_GE(modem.modemCommands().filter("ATD").size(), 2);
  EXPECT_EQ(reader.finish(), kExitDone);
}

TEST(AutoReaderProgram, WithoutParametersItEndsAfterAMinute)
{
  Manager manager;
  ReaderProgram reader;
  reader.settings("/dev/null");
  reader.start(arguments(manager.port()), 30);
  ASSERT_TRUE(manager.waitFor(Quorveleader_Start));
  manager.send(Quorvel_Ev_Connect_Center_Active, {});
  EXPECT_EQ(reader.finish(), kExitNoParameters);
  EXPECT_TRUE(reader.log().contains("\t~\t Параметры не получены в течении 1 мин.\r\n"));
}

TEST(AutoReaderProgram, AnArchiveFolderThatCannotBeMadeGives7206)
{
  Manager manager;
  ReaderProgram reader;
  writeBytes(reader.dir.filePath("plain-file"), "x");
  reader.settings(reader.dir.filePath("no-such-port"), reader.dir.filePath("plain-file/ARC"));
  reader.start(arguments(manager.port()), 10);
  ASSERT_TRUE(manager.waitFor(Quorveleader_Start));
  manager.send(Quorvel_Ev_Scheduler_ApplyParam, block("12345678"));
  ASSERT_TRUE(manager.waitFor(Quorveleader_IncorrectArcDirect));
  EXPECT_TRUE(reader.log().contains("Применение параметров. Не удалось создать дирректорию архивных файлов."));
  EXPECT_TRUE(manager.waitFor(Quorveleader_Stop_Err));
  EXPECT_EQ(reader.finish(), kExitDone);
}

TEST(AutoReaderProgram, AnMmsChannelEndsWithItsOwnJobCode)
{
  Manager manager;
  ReaderProgram reader;
  reader.settings("/dev/null");
  reader.start(arguments(manager.port(), "ctTCPIP"));
  const auto start = manager.waitFor(Quorveleader_Start);
  ASSERT_TRUE(start);
  EXPECT_TRUE(start->MessBody.startsWith("ChannelType=ctTCPIP\r\n"));
  manager.send(Quorvel_Ev_Scheduler_ApplyParam, block("12345678"));
  EXPECT_TRUE(manager.waitFor(Quorveleader_ApplyParam));
  const auto end = manager.waitFor(Quorveleader_Stop_Err);
  ASSERT_TRUE(end);
  EXPECT_TRUE(end->MessBody.endsWith("ERROR=" + QString::number(kJobMmsNotAvailable) + ":" +
                                     AutoJobMsgDecoder(kJobMmsNotAvailable)));
  EXPECT_EQ(reader.finish(), kExitDone);
}

TEST(AutoReaderProgram, ALostManagerLinkStillGetsTheEndMessage)
{
  sim::Lis200Simulator sim(device("12345678"));
  sim.setReplyDelay(100);
  Manager manager;
  ReaderProgram reader;
  reader.settings(sim.startPty());
  reader.start(arguments(manager.port()));
  ASSERT_TRUE(manager.waitFor(Quorveleader_Start));
  manager.send(Quorvel_Ev_Scheduler_ApplyParam, block("12345678"));
  ASSERT_TRUE(manager.waitFor(Quorveleader_ApplyParam));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !sim.orders().isEmpty(); }, kWaitMs));
  manager.socket->abort();
  const auto end = manager.waitFor(Quorveleader_Stop);
  ASSERT_TRUE(end) << reader.log().toStdString();
  EXPECT_EQ(manager.connections, 2);
  EXPECT_EQ(reader.finish(), kExitDone);
  EXPECT_EQ(reader.finishedFiles("*.rdt").size(), 1);
}

TEST(AutoReaderProgram, TheExitPeriodStopsALongReadoutWith7212)
{
  sim::Lis200Simulator sim(device("12345678"));
  sim.setReplyDelay(400);
  Manager manager;
  ReaderProgram reader;
  // Time-outs long enough for slow answers on the fast clock.
  reader.settings(sim.startPty(), {},
                  "[Param]\r\nExitPeriod=1\r\n[CONNECT]\r\nPROTOKOLTO=40000\r\nFirstSignTO=40000\r\n"
                  "NextSignTO=40000\r\nIdentFirstSignTO=40000\r\nIdentNextSignTO=40000\r\n");
  reader.start(arguments(manager.port()), 20);
  ASSERT_TRUE(manager.waitFor(Quorveleader_Start));
  manager.send(Quorvel_Ev_Scheduler_ApplyParam, block("12345678"));
  const auto end = manager.waitFor(Quorveleader_Stop_On_ExitPeriod);
  ASSERT_TRUE(end) << reader.log().toStdString();
  EXPECT_TRUE(end->MessBody.startsWith("Считыватель завершил работу по таймауту ExitPeriod\r\n"
                                       "Номер прибора в топологии=12345678\r\nCOM=COM3\r\n"));
  EXPECT_EQ(reader.finish(), kExitDone);
}

}  // namespace
