// The automatic reader: its helpers in process, and the program itself as a child process with its four
// arguments against a manager on loopback (the central router with client and scheduler peers, or a
// bare server), the LIS-200 simulator on a pty mapped to COM3 and the modem peer in front of it.

#include "acquisition/autoreader/AutoReadout.h"
#include "acquisition/autoreader/ReaderProcess.h"
#include "readout/ReaderLog.h"
#include "acquisition/autoreader/gui/MmsFrame.h"
#include "acquisition/autoreader/gui/ReaderMainForm.h"
#include "acquisition/manager/CentralRouter.h"
#include "acquisition/manager/ReaderWatchdog.h"
#include "comm/TestClock.h"
#include "lis200sim/Lis200Simulator.h"
#include "modemlis200/ModemLis200Peer.h"
#include "pty/PtyPair.h"
#include "readout/RdtCheck.h"
#include "readout/ReadoutEntryTestSupport.h"
#include "ManagerTestSupport.h"
#include "RouterPeer.h"
#include "support/ProcessMemory.h"
#include "support/ProgramFolder.h"
#include "support/Screenshots.h"
#include "support/XWindows.h"
#include "support/TemplateDatabase.h"
#include "mmssim/MmsSimulator.h"
#include "platform/MessageBus.h"
#include "platform/TerminationSignals.h"
#include "reader/mms/JournalRequests.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <QDirIterator>
#include <QElapsedTimer>
#include <QCheckBox>
#include <QGroupBox>
#include <QGuiApplication>
#include <QImage>
#include <QRegularExpression>
#include <QScreen>
#include <QProcess>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QTcpServer>
#include <QTest>
#include <QThread>

using namespace quorvel;
using namespace quorvel::acquisition;
using namespace quorvel::acquisition::autoreader;
using quorvel::testsupport::readBytes;
using quorvel::testsupport::residentKb;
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
      {{"127.0.0.1", "46000 ", "Quorveleader_1", "ctModem"}, false},
      {{"127.0.0.1", "46000", "Quorveleader_123456789", "ctModem"}, false},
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

TEST(AutoReaderWindow, TheMmsFrameFollowsTheDeviceType)
{
  TempAppFolder program;
  TReaderProcess p;
  TfrmMain form(p, {"127.0.0.1", "46000", "Quorveleader_1", "ctTCPIP"}, {});
  auto *frame = qobject_cast<TfrmMPRMMS *>(form.frame());
  ASSERT_TRUE(frame);
  auto box = [&](const char *name) { return frame->findChild<QCheckBox *>(name); };
  ASSERT_TRUE(box("cbArc8"));
  EXPECT_EQ(box("cbArc1")->text(), "Часовой архив");
  frame->SetDeviceType("FC1");
  EXPECT_EQ(box("cbArc1")->text(), "Месячный архив");
  EXPECT_EQ(box("cbArc3")->text(), "Интервальный архив");
  EXPECT_FALSE(box("cbArc8")->isHidden());
  frame->SetDeviceType("QsonicMax");
  EXPECT_EQ(box("cbArc3")->text(), "Архив ошибок");
  EXPECT_TRUE(box("cbArc8")->isHidden());
  // The bridge reaches the boxes by name; a name the frame lacks changes nothing.
  p.Bridge.showArchive("cbArc1", TBoxState::Checked);
  p.Bridge.showArchive("cbArc27", TBoxState::Checked);
  EXPECT_EQ(box("cbArc1")->checkState(), Qt::Checked);

  const QString shots = qEnvironmentVariable("QUORVEL_SCREENSHOT_DIR");
  if (!shots.isEmpty()) {
    for (const char *name : {"cbArc1", "cbArc2", "cbArc4"})
      p.Bridge.setEnabled(name, true);
    p.Bridge.pbComData.setMax(3);
    p.Bridge.pbComData.setPosition(1);
    p.Bridge.pbArhive.setMax(20);
    p.Bridge.pbArhive.setPosition(12);
    p.Bridge.showProgress();
    p.Bridge.showLog("Считывание часового архива завершено");
    p.Bridge.showLog("Считывание архива событий");
    form.setWindowTitle(form.windowTitle() + " IP:127.0.0.1:4102:QsonicMax №12345678");
    form.show();
    QTest::qWait(300);
    form.grab().save(shots + "/mms-frame.png");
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
  void start(const QStringList &arguments, double clockScale = 1, const QString &platform = "offscreen")
  {
    QStringList env = QProcess::systemEnvironment().filter(QRegularExpression("^(?!QT_QPA_PLATFORM=)"));
    env << "QT_QPA_PLATFORM=" + platform << "QUORVEL_BUS_DIR=" + dir.filePath("bus");
    if (clockScale > 1)
      env << "QUORVEL_CLOCK_SCALE=" + QString::number(clockScale);
#ifdef QUORVEL_LSAN_OPTIONS
    env << "ASAN_OPTIONS=" QUORVEL_ASAN_OPTIONS << "LSAN_OPTIONS=" QUORVEL_LSAN_OPTIONS;
#endif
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

// The launch block; the period by default from three days back to tomorrow.
QString block(const QString &deviceNumber, const QString &phone = {}, const QString &init = "9600,E,7,1",
              QDate from = {}, QDate to = {}, const QString &user = "UserLevel=5\r\nKeyCode=k3yC0de")
{
  if (!from.isValid()) {
    from = QDate::currentDate().addDays(-3);
    to = QDate::currentDate().addDays(1);
  }
  return "[PARAM]\r\nDeviceNum=" + deviceNumber + "\r\nDevType=EK270\r\nRoArchive=3\r\nRORange=" +
         from.toString("dd.MM.yyyy 00:00:00") + "|" + to.toString("dd.MM.yyyy 00:00:00") +
         "\r\n[USER]\r\nName=auto\r\nPassword=s3cretPw\r\n" + user + "\r\n[CONNECT]\r\nCOM=COM3\r\n"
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

// The reader program on a direct line (COM3) to a simulated device, with a bare manager.
struct DirectLine {
  explicit DirectLine(const QString &number = "12345678", int replyDelayMs = 20) : sim(device(number))
  {
    sim.setReplyDelay(replyDelayMs);
  }
  // Starts the reader (settings of QuorvelRDS.ini, clock scale); true once it has announced itself.
  bool start(const QString &rds = {}, double clockScale = 1)
  {
    reader.settings(sim.startPty(), {}, rds);
    reader.start(arguments(manager.port()), clockScale);
    return manager.waitFor(Quorveleader_Start).has_value();
  }

  sim::Lis200Simulator sim;
  Manager manager;
  ReaderProgram reader;
};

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

// A reader name outside the registered form names no file or folder: the refusal goes to a log file named
// without it.
TEST(AutoReaderProgram, AReaderNameOutsideItsFormNamesNoPath)
{
  Manager manager;
  ReaderProgram reader;
  reader.settings("/dev/null");
  reader.start({"127.0.0.1", QString::number(manager.port()), "Quorveleader_1;touch x/../../../escaped", "ctNoModem"});
  EXPECT_EQ(reader.finish(), kExitBadArguments);
  EXPECT_TRUE(reader.log().contains("\t~\tl_152 - Несанкционированный запуск программы!\r\n"));
  QStringList named;
  QDirIterator it(reader.dir.path(), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    if (path.contains("touch") || path.contains("escaped"))
      named << path;
  }
  EXPECT_TRUE(named.isEmpty()) << named.join('\n').toStdString();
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
    DirectLine line(c.deviceNumber);
    auto &[sim, manager, reader] = line;
    ASSERT_TRUE(line.start());
    manager.send(Quorvel_Ev_Scheduler_ApplyParam, block(c.topology));
    ASSERT_TRUE(manager.waitFor(Quorveleader_ApplyParam));
    const auto end = manager.waitFor(Quorveleader_Stop_Dev_Num_Err);
    ASSERT_TRUE(end) << reader.log().toStdString();
    EXPECT_TRUE(end->MessBody.startsWith("Номер прибора не совпадает с топологией \r\nНомер прибора в топологии=" +
                                         c.topology + "\r\nСчитанный номер прибора =" + c.read + "\r\n"));
    // Ten reads of the number check (the device data of the RDT file read it once more, as 1:0180.0).
    if (c.read == "0")
      EXPECT_EQ(sim.orders().count("R1 1:180.0(1)"), 10) << sim.orders().join('\n').toStdString();
    EXPECT_EQ(reader.finish(), kExitDone);
  }
}

// The period of the launch block is the period read, however far back it lies.
TEST(AutoReaderProgram, TheLaunchPeriodIsReadAlsoMonthsBack)
{
  DirectLine line;
  auto &[sim, manager, reader] = line;
  ASSERT_TRUE(line.start());
  const QDate today = QDate::currentDate();
  const QDate from = QDate(today.year(), today.month(), 1).addMonths(-8), to = from.addDays(15);
  manager.send(Quorvel_Ev_Scheduler_ApplyParam, block("12345678", {}, "9600,E,7,1", from, to));
  ASSERT_TRUE(manager.waitFor(Quorveleader_Stop)) << reader.log().toStdString();
  const QString range = QString("3;%1-%2-%3,0:0:0;%4-%5-%6,23:59:59;")
                            .arg(from.year()).arg(from.month()).arg(from.day())
                            .arg(to.year()).arg(to.month()).arg(to.day());
  const QStringList orders = sim.orders();
  // The record count is asked for that period (the device holds no record of it).
  EXPECT_FALSE(orders.filter("3:V.A(" + range).isEmpty()) << orders.join('\n').toStdString();
  EXPECT_EQ(reader.finish(), kExitDone);
}

// A lock code that is no number ends the read-out (job code 101); it appears in no log line and no message.
TEST(AutoReaderProgram, ALockCodeThatIsNoNumberIsNeverShown)
{
  DirectLine line;
  auto &[sim, manager, reader] = line;
  ASSERT_TRUE(line.start());
  manager.send(Quorvel_Ev_Scheduler_ApplyParam,
               block("12345678", {}, "9600,E,7,1", {}, {}, "UserLevel=0\r\nKeyCode=Qv-S3cr3t-2718"));
  const auto end = manager.waitFor(Quorveleader_Stop_Err);
  ASSERT_TRUE(end) << reader.log().toStdString();
  // The device answered: the job ends for the lock, not for silence.
  EXPECT_TRUE(end->MessBody.endsWith("\r\nERROR=122:Невозможно открыть замок")) << end->MessBody.toStdString();
  EXPECT_EQ(reader.finish(), kExitDone);
  const QString log = reader.log();
  for (const QString &part : {"S3cr3t", "2718"}) {
    EXPECT_FALSE(log.contains(part)) << log.toStdString();
    EXPECT_FALSE(end->MessBody.contains(part));
  }
  EXPECT_TRUE(log.contains("Код доступа к замку не является целым числом")) << log.toStdString();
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

// On a real X server (Xvfb) the window's caption, with the device it reads, is shown once: the program's
// title, which takes the channel as its prefix, is never appended to it.
TEST(AutoReaderProgram, ShownTitleUnderXvfb)
{
  testsupport::expectShotsUnderXvfb(QStringLiteral("AutoReaderProgram.DISABLED_ShownTitle"), {"program-Quorvel_RDA.png"});
}

TEST(AutoReaderProgram, DISABLED_ShownTitle)
{
  const QString shots = qEnvironmentVariable("QUORVEL_SCREENSHOTS");
  ASSERT_FALSE(shots.isEmpty());
  Manager manager;
  ReaderProgram reader;
  // The link fails and is tried again a minute later: the window stays meanwhile.
  reader.settings(reader.dir.filePath("no-such-port"), {}, "[CONNECT]\r\nREPDIALNUM=3\r\nDIALINTERVAL=60\r\n");
  reader.start(arguments(manager.port()), 1, "xcb");
  ASSERT_TRUE(manager.waitFor(Quorveleader_Start));
  manager.send(Quorvel_Ev_Scheduler_ApplyParam, block("12345678"));
  ASSERT_TRUE(manager.waitFor(Quorveleader_ApplyParam));
  const QString expected = "КВОРВЕЛ - Считыватель автоматический COM3:EK270 №12345678";
  testsupport::XWindow shown;
  QStringList seen;
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        seen.clear();
        for (const testsupport::XWindow &w : testsupport::xWindowsOf(reader.process.processId()))
          if (!w.shownTitle.isEmpty()) {
            seen << w.shownTitle;
            if (w.shownTitle.startsWith(expected.left(36)))
              shown = w;
          }
        return shown.shownTitle == expected;
      },
      kWaitMs))
      << seen.join(" | ").toStdString();
  for (const QString &title : std::as_const(seen))
    EXPECT_FALSE(title.contains(" \u2014 ")) << title.toStdString();
  const QImage screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
  EXPECT_TRUE((shown.id != 0 ? screen.copy(shown.geometry) : screen).save(shots + "/program-Quorvel_RDA.png"));
}

// The modem passes a "+" inside data (a frame whose check character is "+") on to the device at once; only
// "+++" after the guard time is an escape and never reaches the device.
TEST(ModemLis200Peer, APlusInsideDataIsDataAndAGuardedEscapeIsNot)
{
  tools::ModemScript script;
  script.guardMs = 300;
  tools::ModemLis200Peer modem(script, device("12345678"));
  const QString path = modem.start();
  ASSERT_FALSE(path.isEmpty());
  const int fd = ::open(path.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(fd, 0);
  termios tio{};
  ::tcgetattr(fd, &tio);
  ::cfmakeraw(&tio);
  ::tcsetattr(fd, TCSANOW, &tio);
  QByteArray in;
  const auto readUntil = [&](const QByteArray &text) {
    QElapsedTimer t;
    t.start();
    while (!in.contains(text) && t.elapsed() < 10000) {
      char buf[256];
      const ssize_t n = ::read(fd, buf, sizeof buf);
      if (n > 0)
        in.append(buf, n);
      else
        QThread::msleep(5);
    }
    return in.contains(text);
  };
  const auto send = [&](const QByteArray &bytes) { EXPECT_EQ(::write(fd, bytes.constData(), bytes.size()), bytes.size()); };
  send("ATD5551234\r");
  ASSERT_TRUE(readUntil("CONNECT"));
  const QByteArray frame("\x01R1\x02" "1:180.0()\x03+");
  send(frame);
  EXPECT_TRUE(QTest::qWaitFor([&] { return modem.deviceReceived().endsWith(frame); }, 5000))
      << modem.deviceReceived().toStdString();
  QThread::msleep(400);
  in.clear();
  send("+++");
  EXPECT_TRUE(readUntil("OK"));
  EXPECT_TRUE(modem.deviceReceived().endsWith(frame)) << modem.deviceReceived().toStdString();
  ::close(fd);
}

// Starts the reader on a modem channel to `modem` (its clock 5 times faster) and hands it the job of
// device 12345678 at 5551234.
void startModemJob(ReaderProgram &reader, Manager &manager, tools::ModemLis200Peer &modem, const QString &rds)
{
  reader.settings(modem.start(), {}, rds);
  reader.start(arguments(manager.port(), "ctModem"), 5);
  ASSERT_TRUE(manager.waitFor(Quorveleader_Start));
  manager.send(Quorvel_Ev_Scheduler_ApplyParam, block("12345678", "5551234"));
}

TEST(AutoReaderProgram, ABusyModemIsLoggedAndRepeated)
{
  tools::ModemScript script;
  script.dialResult = "BUSY";
  tools::ModemLis200Peer modem(script, device("12345678"));
  Manager manager;
  ReaderProgram reader;
  // 7E1 as the corrector speaks: every repetition opens the port again.
  startModemJob(reader, manager, modem, "[CONNECT]\r\nREPDIALNUM=2\r\nDIALINTERVAL=5\r\n");
  const auto end = manager.waitFor(Quorveleader_Stop_Err);
  ASSERT_TRUE(end) << reader.log().toStdString();
  EXPECT_TRUE(end->MessBody.contains("PHONE=5551234\r\nERROR=203:")) << end->MessBody.toStdString() << reader.log().toStdString();
  const QString log = reader.log();
  EXPECT_TRUE(log.contains("\tW\tУдаленный модем занят\r\n"));
  EXPECT_TRUE(log.contains("Повтор № 1 задания будет выполенен через 5 сек."));
  EXPECT_GE(modem.modemCommands().filter("ATD").size(), 2);
  EXPECT_EQ(reader.finish(), kExitDone);
}

// A modem that sends an unsolicited code every 300 ms (far below its command time-out) is read all the
// same; one whose carrier drops during the call ends the job as a cancelled connection.
TEST(AutoReaderProgram, ModemChannelsEndAsTheModemBehaves)
{
  for (const bool carrierLost : {false, true}) {
    SCOPED_TRACE(carrierLost ? "carrier lost" : "+CREG every 300 ms");
    tools::ModemScript script;
    script.unsolicited = "+CREG: 1";
    script.unsolicitedEveryMs = 300;
    script.guardMs = 300;  // the reader's guard time before "+++" lasts 400 ms on its clock
    tools::ModemLis200Peer modem(script, device("12345678"));
    if (carrierLost)
      modem.loseCarrierAfter(200);
    Manager manager;
    ReaderProgram reader;
    startModemJob(reader, manager, modem, "[CONNECT]\r\nREPDIALNUM=1\r\n");
    const auto end = manager.waitFor(carrierLost ? Quorveleader_Stop_Err : Quorveleader_Stop);
    ASSERT_TRUE(end) << reader.log().toStdString();
    if (carrierLost)
      EXPECT_TRUE(end->MessBody.contains("ERROR=206:")) << end->MessBody.toStdString() << reader.log().toStdString();
    else
      EXPECT_EQ(reader.finishedFiles("*.rdt").size(), 1) << reader.log().toStdString();
    EXPECT_EQ(reader.finish(), kExitDone);
    EXPECT_EQ(modem.modemCommands().last(), "ATH") << modem.modemCommands().join(",").toStdString();
  }
}

// Calls as modems make them (the reader's clock runs 5 times faster than the modem's real time): RING or
// +CREG every 0.5 or 1.5 s of the reader's time until the dial, a CONNECT that takes 20 or 6 s of it
// (dial time-out 60 s, the modem's pause inside a line 2 s), numeric result codes (V0, CONNECT 9600 as
// "12"). Each call connects and the device is read.
TEST(AutoReaderProgram, ModemCallsConnectWhateverTheModemSendsBeforeTheirResult)
{
  const struct {
    const char *unsolicited;
    qint64 everyMs, connectAfterMs;  // real time
    bool numeric;
  } cases[] = {{"RING", 100, 4000, false}, {"+CREG: 1", 300, 1200, true}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.unsolicited);
    SCOPED_TRACE(c.connectAfterMs);
    tools::ModemScript script;
    script.unsolicited = c.unsolicited;
    script.unsolicitedEveryMs = c.everyMs;
    script.dialMs = c.connectAfterMs;
    script.verbose = !c.numeric;
    script.dialResult = "CONNECT 9600";
    script.guardMs = 300;  // the reader's guard time before "+++" lasts 400 ms on its clock
    tools::ModemLis200Peer modem(script, device("12345678"));
    Manager manager;
    ReaderProgram reader;
    startModemJob(reader, manager, modem, "[CONNECT]\r\nREPDIALNUM=1\r\n");
    const auto end = manager.waitFor(Quorveleader_Stop);
    ASSERT_TRUE(end) << reader.log().toStdString();
    EXPECT_EQ(reader.finishedFiles("*.rdt").size(), 1) << reader.log().toStdString();
    EXPECT_EQ(reader.finish(), kExitDone);
    EXPECT_EQ(modem.modemCommands().filter("ATD").size(), 1) << modem.modemCommands().join(",").toStdString();
  }
}

// The carrier drops with the identification request (the measure), inside the programming-mode telegram
// that answers the mode selection, or right after it: the job ends as a cancelled connection at once, not
// after the time-outs of a device that does not answer.
TEST(AutoReaderProgram, ACarrierLostAtTheSignOnEndsTheJobAtOnce)
{
  const struct {
    char at;
    int occurrence, answerBytes;
  } cases[] = {{'!', 1, -1}, {'\n', 2, 5}, {'\n', 2, 1000}};
  qint64 identificationTook = 0;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.at);
    SCOPED_TRACE(c.answerBytes);
    tools::ModemScript script;
    script.guardMs = 300;
    tools::ModemLis200Peer modem(script, device("12345678"));
    modem.loseCarrier(c.at, c.occurrence, c.answerBytes);
    Manager manager;
    ReaderProgram reader;
    QElapsedTimer timer;
    timer.start();
    startModemJob(reader, manager, modem, "[CONNECT]\r\nREPDIALNUM=1\r\n");
    const auto end = manager.waitFor(Quorveleader_Stop_Err);
    const qint64 took = timer.elapsed();
    ASSERT_TRUE(end) << reader.log().toStdString();
    EXPECT_TRUE(end->MessBody.contains("ERROR=206:")) << end->MessBody.toStdString() << reader.log().toStdString();
    if (c.at == '!')
      identificationTook = took;
    else
      EXPECT_LT(took, identificationTook + 1500) << reader.log().toStdString();
    EXPECT_EQ(reader.finish(), kExitDone);
    EXPECT_EQ(modem.modemCommands().last(), "ATH") << modem.modemCommands().join(",").toStdString();
  }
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

TEST(AutoReaderProgram, ALostManagerLinkStillGetsTheEndMessage)
{
  DirectLine line("12345678", 100);
  auto &[sim, manager, reader] = line;
  ASSERT_TRUE(line.start());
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

// Reader settings: answer time-outs long enough for slow answers on the fast clock.
const QString kSlowAnswerTimeOuts = QStringLiteral("[CONNECT]\r\nPROTOKOLTO=40000\r\nFirstSignTO=40000\r\nNextSignTO=40000\r\n"
                                                   "IdentFirstSignTO=40000\r\nIdentNextSignTO=40000\r\n");

// The manager ends during the read-out and listens again only some seconds after the read has ended (a manager
// started again): the reader keeps its end message until the new manager takes it, for at least a minute of
// real time however fast its clock runs.
TEST(AutoReaderProgram, TheEndMessageWaitsForAManagerStartedAgain)
{
  DirectLine line("12345678", 100);
  auto &[sim, manager, reader] = line;
  ASSERT_TRUE(line.start(kSlowAnswerTimeOuts, 10));
  manager.send(Quorvel_Ev_Scheduler_ApplyParam, block("12345678"));
  ASSERT_TRUE(manager.waitFor(Quorveleader_ApplyParam));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !sim.orders().isEmpty(); }, kWaitMs));
  const quint16 port = manager.port();
  manager.server.close();
  manager.socket->abort();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !reader.finishedFiles("*.rdt").isEmpty(); }, kWaitMs)) << reader.log().toStdString();
  QTest::qWait(4000);  // on the tenfold clock, longer than many attempts a few seconds apart
  ASSERT_EQ(reader.process.state(), QProcess::Running) << reader.log().toStdString();
  ASSERT_TRUE(manager.server.listen(QHostAddress::LocalHost, port));
  const auto end = manager.waitFor(Quorveleader_Stop);
  ASSERT_TRUE(end) << reader.log().toStdString();
  EXPECT_TRUE(end->MessBody.contains("Номер прибора в топологии=12345678")) << end->MessBody.toStdString();
  EXPECT_EQ(reader.finish(), kExitDone);
}

TEST(AutoReaderProgram, TheExitPeriodStopsALongReadoutWith7212)
{
  DirectLine line("12345678", 400);
  auto &[sim, manager, reader] = line;
  ASSERT_TRUE(line.start("[Param]\r\nExitPeriod=1\r\n" + kSlowAnswerTimeOuts, 20));
  manager.send(Quorvel_Ev_Scheduler_ApplyParam, block("12345678"));
  const auto end = manager.waitFor(Quorveleader_Stop_On_ExitPeriod);
  ASSERT_TRUE(end) << reader.log().toStdString();
  EXPECT_TRUE(end->MessBody.startsWith("Считыватель завершил работу по таймауту ExitPeriod\r\n"
                                       "Номер прибора в топологии=12345678\r\nCOM=COM3\r\n"));
  EXPECT_EQ(reader.finish(), kExitDone);
}

// SIGTERM, SIGINT and SIGHUP, as a service manager or a terminal sends them, in the middle of a read-out while
// the device is silent or answers 2.5 s late: the reader cuts the wait, tells the manager it has ended and exits
// with code 0 within a few seconds, its memory flat; the file in hand is finished with whole sections.
TEST(AutoReaderProgram, AStopSignalInTheMiddleOfAReadEndsItWithCodeZero)
{
  const struct {
    int signal;
    bool late;
  } cases[] = {{SIGTERM, false}, {SIGINT, false}, {SIGHUP, false}, {SIGTERM, true}, {SIGINT, true}};
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(platform::terminationSignalName(c.signal)) + (c.late ? " late" : " silent"));
    DirectLine line("12345678", 100);
    auto &[sim, manager, reader] = line;
    // The current values go into the file before the archive: the file is in hand from then on, and the device
    // either never answers the archive or answers everything from then on 2.5 s late.
    writeBytes(reader.dir.filePath("ActualData.wpp"), "#[Device data]\r\nR1 1:180.0\r\n");
    if (!c.late)
      sim.withDevice([](sim::Lis200Device &d) {
        d.content().errors[sim::Lis200Content::normalizeAddress("3:V.0")] = "SILENT";
      });
    ASSERT_TRUE(line.start(kSlowAnswerTimeOuts, 10));
    manager.send(Quorvel_Ev_Scheduler_ApplyParam, block("12345678"));
    ASSERT_TRUE(manager.waitFor(Quorveleader_ApplyParam));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !reader.finishedFiles("*.~rdt").isEmpty(); }, kWaitMs))
        << reader.log().toStdString();
    if (c.late)
      sim.setReplyDelay(2500);
    const QStringList inHand = reader.finishedFiles("*.~rdt");
    QTest::qWait(1000);
    ASSERT_EQ(reader.process.state(), QProcess::Running) << reader.log().toStdString();

    const qint64 pid = reader.process.processId();
    const qint64 before = residentKb(pid);
    qint64 peak = before;
    QElapsedTimer stopping;
    stopping.start();
    ASSERT_EQ(::kill(pid_t(pid), c.signal), 0);
    const bool ended = QTest::qWaitFor([&] {
      peak = qMax(peak, residentKb(pid));
      return reader.process.state() == QProcess::NotRunning;
    }, 10000);
    std::printf("LIS-200 stop while %s: ended after %lld ms, resident memory %lld KiB before the signal, peak %lld KiB\n",
                c.late ? "late" : "silent", qint64(stopping.elapsed()), before, peak);
    ASSERT_TRUE(ended) << reader.log().toStdString();
    EXPECT_EQ(reader.finish(0), 0) << reader.log().toStdString();
    EXPECT_LT(peak - before, 64 * 1024);
    // The read broke off after the device's number was read: the end message says so, with the user's cancel.
    const auto end = manager.waitFor(Quorveleader_Stop_Err_Dev_Num_Err);
    ASSERT_TRUE(end) << reader.log().toStdString();
    EXPECT_TRUE(end->MessBody.endsWith("\r\nERROR=13:задание отменено пользователем")) << end->MessBody.toStdString();
    EXPECT_EQ(end->MessNote, " Считыватель завершил работу: считывание прервано, задание отменено пользователем");
    EXPECT_FALSE(reader.log().contains("неверный номер прибора")) << reader.log().toStdString();
    // The file in hand is finished at the end of the job, its sections whole.
    ASSERT_EQ(inHand.size(), 1);
    EXPECT_FALSE(QFileInfo::exists(inHand[0]));
    const QString finished = QString(inHand[0]).replace(".~rdt", ".rdt");
    ASSERT_TRUE(QFileInfo::exists(finished)) << finished.toStdString();
    EXPECT_GE(quorvel::testing::verifyTrailers(readBytes(finished)), 1) << finished.toStdString();
  }
}

// A stop signal before the reader has read the device's number (a silent modem being initialised, a dial
// that is not answered yet, a direct line silent or 3.5 s late at the sign-on) or while a direct-line device is
// silent during the current values: the read ends 7210 with the stop as its cause (job code 13), never 7202
// with a failure nor a COM port error.
TEST(AutoReaderProgram, AStopAtAnyMomentOfTheReadEnds7210WithTheStopAsItsCause)
{
  enum class At { ModemInit, Dial, SignOnSilent, SignOnLate, CurrentValues };
  for (const At at : {At::ModemInit, At::Dial, At::SignOnSilent, At::SignOnLate, At::CurrentValues}) {
    SCOPED_TRACE(int(at));
    Manager manager;
    ReaderProgram reader;
    tools::PtyPair silentModem;
    tools::ModemScript script;
    script.dialMs = 60000;  // the call is set up for a minute
    std::unique_ptr<tools::ModemLis200Peer> modem;
    std::unique_ptr<sim::Lis200Simulator> line;
    const bool viaModem = at == At::ModemInit || at == At::Dial;
    QString com3;
    if (at == At::ModemInit) {
      ASSERT_TRUE(silentModem.open());
      com3 = silentModem.slavePath();
    } else if (at == At::Dial) {
      modem = std::make_unique<tools::ModemLis200Peer>(script, device("12345678"));
      com3 = modem->start();
    } else {
      line = std::make_unique<sim::Lis200Simulator>(device("12345678"));
      line->setReplyDelay(at == At::SignOnLate ? 3500 : 20);
      line->withDevice([&](sim::Lis200Device &d) {
        d.silentSignOn = at == At::SignOnSilent;
        if (at == At::CurrentValues)
          d.content().errors[sim::Lis200Content::normalizeAddress("2:141.0")] = "SILENT";
      });
      com3 = line->startPty();
    }
    reader.settings(com3, {}, viaModem ? QStringLiteral("[CONNECT]\r\nREPDIALNUM=1\r\n") : kSlowAnswerTimeOuts);
    reader.start(arguments(manager.port(), viaModem ? "ctModem" : "ctNoModem"), viaModem ? 5 : 10);
    ASSERT_TRUE(manager.waitFor(Quorveleader_Start));
    manager.send(Quorvel_Ev_Scheduler_ApplyParam, block("12345678", viaModem ? "5551234" : QString()));
    ASSERT_TRUE(manager.waitFor(Quorveleader_ApplyParam));
    // The moment of the stop: the reader waits on the modem or the device.
    const auto waiting = [&] {
      switch (at) {
      case At::Dial: return !modem->modemCommands().filter("ATD").isEmpty();
      case At::CurrentValues: return reader.log().contains("Считывание информации о текущих параметрах");
      default: return true;
      }
    };
    ASSERT_TRUE(QTest::qWaitFor(waiting, kWaitMs)) << (modem ? modem->modemCommands().join(",").toStdString() : std::string()) << reader.log().right(3000).toStdString();
    QTest::qWait(1000);
    ASSERT_EQ(reader.process.state(), QProcess::Running) << reader.log().toStdString();
    ASSERT_EQ(::kill(pid_t(reader.process.processId()), SIGTERM), 0);
    const auto end = manager.waitFor(Quorveleader_Stop_Err_Dev_Num_Err);
    ASSERT_TRUE(end) << reader.log().toStdString();
    EXPECT_TRUE(end->MessBody.contains("Номер прибора в топологии=12345678\r\n")) << end->MessBody.toStdString();
    EXPECT_TRUE(end->MessBody.endsWith("\r\nERROR=13:задание отменено пользователем")) << end->MessBody.toStdString();
    EXPECT_EQ(end->MessNote, " Считыватель завершил работу: считывание прервано, задание отменено пользователем");
    EXPECT_EQ(reader.finish(), 0) << reader.log().toStdString();
    EXPECT_FALSE(reader.log().contains("Ошибка при считывании из СОМ порта")) << reader.log().toStdString();
  }
}

// A stop signal to a reader that waits for its parameters: its end says the read was stopped (7210, job code
// 13), so that the scheduler journals a stopped read and asks the device at its next session.
TEST(AutoReaderProgram, AStopBeforeTheParametersEndsAsAStoppedRead)
{
  Manager manager;
  ReaderProgram reader;
  reader.settings("/dev/null");
  reader.start(arguments(manager.port()), 10);
  ASSERT_TRUE(manager.waitFor(Quorveleader_Start));
  ASSERT_EQ(::kill(pid_t(reader.process.processId()), SIGTERM), 0);
  const auto end = manager.waitFor(Quorveleader_Stop_Err_Dev_Num_Err);
  ASSERT_TRUE(end) << reader.log().toStdString();
  EXPECT_EQ(end->MessBody, "Номер прибора не считан\r\nERROR=13:задание отменено пользователем");
  EXPECT_EQ(end->MessNote, " Считыватель завершил работу: считывание прервано, задание отменено пользователем");
  EXPECT_EQ(reader.finish(), 0) << reader.log().toStdString();
}

// ---- the MMS read-out -------------------------------------------------------------------------------------

// Settings: an answer time-out of 30 s of real time on the 20-fold clock, for reads whose subject is not a
// silence (the machine may be busy).
const QString kPatientAnswers = QStringLiteral("[MMS]\r\nAnswerTimeout=600000\r\n");

QString mmsBlock(const QString &number, const QString &type, quint16 port, const QString &archives)
{
  return "[PARAM]\r\nDeviceNum=" + number + "\r\nDevType=" + type + "\r\nRoArchive=" + archives +
         "\r\n[USER]\r\nName=auto\r\nPassword=s3cretPw\r\nKeyCode=k3yC0de\r\nUserLevel=5\r\n[CONNECT]\r\nCOM=IPport:" +
         QString::number(port) + "\r\nINITCOM=127.0.0.1\r\nPhone=\r\n";
}

// Wall-clock time now, as the device keeps it.
QDateTime deviceNow()
{
  const QDateTime t = QDateTime::currentDateTime();
  return QDateTime(t.date(), QTime(t.time().hour(), 0), Qt::UTC);
}

class MmsReaderProgram : public quorvel::testsupport::DatabaseTest {
protected:
  // Starts the reader against the bare manager with the server database of its Quorvel.ini, sends the block
  // and waits for the end message with the given code.
  std::optional<TMessQuorvel> read(const QString &block, int endCode, bool withDatabase = true, const QByteArray &rds = {},
                                   double clockScale = 1, const QString &moreIni = {})
  {
    if (!begin(block, withDatabase, rds, clockScale, moreIni))
      return std::nullopt;
    auto end = manager.waitFor(endCode);
    EXPECT_TRUE(end) << reader->log().toStdString();
    EXPECT_EQ(reader->finish(), kExitDone);
    return end;
  }
  // Starts the reader and hands it the block; false when it did not take it.
  bool begin(const QString &block, bool withDatabase = true, const QByteArray &rds = {}, double clockScale = 1,
             const QString &moreIni = {})
  {
    reader = std::make_unique<ReaderProgram>();
    writeBytes(reader->dir.filePath("Quorvel.ini"),
               ("[PARAM]\r\nDebugLogMPR=1\r\n" +
                (withDatabase ? "[DatabaseConnection]\r\nServerDatabase=" + dbPath() + "\r\n" : QString()) + moreIni)
                   .toUtf8());
    writeBytes(reader->dir.filePath("QuorvelRDS.ini"), rds);
    reader->start(arguments(manager.port(), "ctTCPIP"), clockScale);
    const auto start = manager.waitFor(Quorveleader_Start);
    EXPECT_TRUE(start);
    if (!start)
      return false;
    EXPECT_EQ(start->MessBody, "ChannelType=ctTCPIP\r\nCOM=IPport:0\r\nINITCOM=\r\n");
    manager.send(Quorvel_Ev_Scheduler_ApplyParam, block);
    applied = manager.waitFor(Quorveleader_ApplyParam);
    EXPECT_TRUE(applied);
    return applied.has_value();
  }
  int count(const QString &sql)
  {
    QSqlQuery q(db());
    EXPECT_TRUE(q.exec(sql) && q.next()) << sql.toStdString();
    return q.value(0).toInt();
  }
  QList<sim::MmsSimRequest> requests(const QByteArray &service, const QByteArray &detailPrefix = {})
  {
    QList<sim::MmsSimRequest> out;
    for (const sim::MmsSimRequest &r : device->requests())
      if (r.service == service && r.detail.startsWith(detailPrefix))
        out.append(r);
    return out;
  }

  Manager manager;
  std::unique_ptr<ReaderProgram> reader;
  std::unique_ptr<sim::MmsSimulator> device;
  std::optional<TMessQuorvel> applied;
};

TEST_F(MmsReaderProgram, AQSonicIsRegisteredReadAndResumedFromItsNewestEntry)
{
  const QDateTime start = deviceNow().addDays(-3);
  device = std::make_unique<sim::MmsSimulator>(sim::MmsSimContent::qsonic(20, 500, start));
  const quint16 port = device->start();
  const QString block = mmsBlock("12345678", "QsonicMax", port, "1,4");
  const auto end = read(block, Quorveleader_Stop);
  ASSERT_TRUE(end);
  EXPECT_EQ(applied->MessBody, "ChannelType=ctTCPIP\r\nCOM=IPport:" + QString::number(port) + "\r\nINITCOM=127.0.0.1\r\n");
  EXPECT_EQ(end->MessBody, "ChannelType=ctTCPIP\r\nCOM=IPport:" + QString::number(port) +
                               "\r\nINITCOM=127.0.0.1\r\nНомер прибора в топологии=12345678\r\n"
                               "Считанный номер прибора=\r\n");
  const QString log = reader->log();
  EXPECT_FALSE(log.contains("s3cretPw"));
  EXPECT_FALSE(log.contains("k3yC0de"));

  // The new device's rows, all in one go.
  QSqlQuery q(db());
  ASSERT_TRUE(q.exec("SELECT FLOWNUM, TYPE, PCHNUM, NCHNUM, DAYBOUNDPR FROM DEVICES WHERE DEVNUM = 12345678") && q.next());
  EXPECT_EQ(q.value(0).toInt(), 8);
  EXPECT_EQ(q.value(1).toString(), "QsonicMax");
  EXPECT_TRUE(q.value(2).isNull());
  EXPECT_TRUE(q.value(3).isNull());
  EXPECT_EQ(q.value(4).toDateTime().time(), QTime(10, 0));
  ASSERT_TRUE(q.exec("SELECT COMPORT, SPEED, FORMAT, IPADRESS, IPPORT, PROTOCOL, TIPMODBUS, BUSADRESS FROM CONNECTOPT "
                     "WHERE DEVNUM = 12345678") && q.next());
  EXPECT_EQ(q.value(0).toString().trimmed(), "1");
  EXPECT_EQ(q.value(1).toInt(), 9600);
  EXPECT_EQ(q.value(2).toString().trimmed(), "8n1");
  EXPECT_EQ(q.value(3).toString().trimmed(), "127.0.0.1");
  EXPECT_EQ(q.value(4).toInt(), port);
  EXPECT_EQ(q.value(5).toString().trimmed(), "MMS");
  EXPECT_EQ(q.value(6).toInt() + q.value(7).toInt(), 2);
  ASSERT_TRUE(q.exec("SELECT PATHNUM FROM MMS_DEVICES WHERE DEVNUM = 12345678") && q.next());
  EXPECT_EQ(q.value(0).toInt(), 8);
  ASSERT_TRUE(q.exec("SELECT PROTOKOLTO, FIRSTSIGNTO, NEXTSIGNTO, IDENTFIRSTSIGNTO, LIS, ARCHIV1, ARCHIV2, ARCHIV4 "
                     "FROM LIS200_OPTION WHERE DEVNUM = 12345678") && q.next());
  EXPECT_EQ(QList<int>({q.value(0).toInt(), q.value(1).toInt(), q.value(2).toInt(), q.value(3).toInt(), q.value(4).toInt(),
                        q.value(5).toInt(), q.value(6).toInt(), q.value(7).toInt()}),
            QList<int>({2500, 40000, 45000, 100000, 200, 1, 0, 1}));
  EXPECT_TRUE(QString::fromUtf8(readBytes(reader->dir.filePath("QuorvelRDS.ini"))).isEmpty());

  // First read: 24 months back; every entry stored. The requests as the device saw them.
  EXPECT_EQ(count("SELECT COUNT(*) FROM MMS_Q_HOURS_ARC WHERE DEVNUM = 12345678"), 20);
  const auto ranges = requests("Start", "ArchRange(:ArchiveFiscal_I01_GR01_");
  ASSERT_EQ(ranges.size(), 1);
  EXPECT_EQ(ranges[0].bytes.size(), 109);
  EXPECT_EQ(ranges[0].invokeId, 0x03B9u);
  EXPECT_TRUE(ranges[0].detail.contains("," + reader::rangeDateDigits(deviceNow().addMonths(-24)).left(6)))
      << ranges[0].detail.toStdString();
  const auto pages = requests("ReadJournal", "ArchiveFiscal_I01_GR01_");
  ASSERT_FALSE(pages.isEmpty());
  EXPECT_EQ(pages[0].bytes.size(), 77);
  EXPECT_EQ(pages[0].invokeId, 0x0129u);
  EXPECT_EQ(pages[0].startEntry, 500);

  // A second read of the known device: from the newest stored entry, which is not stored twice.
  device->withDevice([&](sim::MmsSimDevice &d) { d.content().setHourly(26, 500, start); return 0; });
  device->clearRequests();
  const int devices = count("SELECT COUNT(*) FROM DEVICES") + count("SELECT COUNT(*) FROM LIS200_OPTION");
  ASSERT_TRUE(read(block, Quorveleader_Stop));
  EXPECT_EQ(count("SELECT COUNT(*) FROM DEVICES") + count("SELECT COUNT(*) FROM LIS200_OPTION"), devices);
  EXPECT_EQ(count("SELECT COUNT(*) FROM MMS_Q_HOURS_ARC WHERE DEVNUM = 12345678"), 26);
  EXPECT_EQ(count("SELECT COUNT(DISTINCT NUMBERRECORD) FROM MMS_Q_HOURS_ARC WHERE DEVNUM = 12345678"), 26);
  const auto again = requests("Start", "ArchRange(:ArchiveFiscal_I01_GR01_");
  ASSERT_EQ(again.size(), 1);
  EXPECT_TRUE(again[0].detail.contains(":ArchiveFiscal_I01_GR01_0A1B2C3D," +
                                       reader::rangeDateDigits(start.addSecs(19 * 3600)) + ","))
      << again[0].detail.toStdString();
}

TEST_F(MmsReaderProgram, AnFc1IsCheckedByItsNumberAsANumber)
{
  device = std::make_unique<sim::MmsSimulator>(sim::MmsSimContent::fc1("12345"));
  device->withDevice([](sim::MmsSimDevice &d) { d.content().fillJournal("monthly", 3, deviceNow().addMonths(-4)); return 0; });
  const quint16 port = device->start();
  const auto end = read(mmsBlock("0012345", "FC1", port, "1,2,3,4,5,6,21"), Quorveleader_Stop);
  ASSERT_TRUE(end);
  EXPECT_TRUE(end->MessBody.endsWith("Номер прибора в топологии=0012345\r\nСчитанный номер прибора=12345\r\n"));
  EXPECT_EQ(count("SELECT COUNT(*) FROM MMS_FC1_MONTHLY_FR_ARC WHERE DEVNUM = 12345 AND STREAM = 1"), 3);
  const auto ranges = requests("Start", "ArchRange(:Archive_I01_GR05_");
  ASSERT_EQ(ranges.size(), 1);
  EXPECT_EQ(ranges[0].bytes.size(), 103);
  EXPECT_EQ(ranges[0].invokeId, 0x035Au);
  const auto pages = requests("ReadJournal", "Archive_I01_GR05_");
  ASSERT_FALSE(pages.isEmpty());
  EXPECT_EQ(pages[0].invokeId, 0x015Du);
  // Slots 1 to 6 and 21: seven journals read.
  EXPECT_EQ(requests("Start", "ArchRange(:").size(), 7);
  EXPECT_TRUE(reader->log().contains("Считывание Интервальный архив (Состав газа) завершено"));

  // Another number: refused before any journal, 7202, and the window closes after the message.
  device->clearRequests();
  const auto refused = read(mmsBlock("54321", "FC1", port, "1"), Quorveleader_Stop_Err);
  ASSERT_TRUE(refused);
  EXPECT_TRUE(refused->MessBody.endsWith("Считанный номер прибора=12345\r\n"));
  EXPECT_TRUE(requests("Start", "ArchRange(:").isEmpty());
  EXPECT_TRUE(requests("Start", "Arch(:").isEmpty());  // refused before its journals are asked
  EXPECT_TRUE(reader->log().contains("Ошибка соединения: Номер прибора неверен!"));

  // A serial-number reply without 0x90 at offsets 39 to 55 is not checked.
  device->withDevice([](sim::MmsSimDevice &d) { return d.content().serialNumber = "12345678901234567890"; });
  const auto unchecked = read(mmsBlock("54321", "FC1", port, "1"), Quorveleader_Stop);
  ASSERT_TRUE(unchecked);
  EXPECT_TRUE(unchecked->MessBody.endsWith("Считанный номер прибора=\r\n"));
}

TEST_F(MmsReaderProgram, NoDeviceNoDatabaseOrAnUnknownTypeEndAsTheyShould)
{
  // A refused socket.
  QTcpServer closed;
  ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
  const quint16 deadPort = closed.serverPort();
  closed.close();
  ASSERT_TRUE(read(mmsBlock("12345678", "QsonicPlus", deadPort, "1"), Quorveleader_Stop_Err));
  EXPECT_TRUE(reader->log().contains("SB\tНевозможно подключиться к прибору! Проверьте настройки подключения!"));
  EXPECT_EQ(count("SELECT PATHNUM FROM MMS_DEVICES WHERE DEVNUM = 12345678"), 6);

  // Without the server database key nothing is read.
  device = std::make_unique<sim::MmsSimulator>(sim::MmsSimContent::qsonic(5, 0, deviceNow().addDays(-1)));
  const quint16 port = device->start();
  ASSERT_TRUE(read(mmsBlock("12345678", "QsonicPlus", port, "1"), Quorveleader_Stop_Err, false));
  EXPECT_TRUE(reader->log().contains("ServerDatabase"));
  EXPECT_EQ(device->connections(), 0);

  // A type of neither model reads nothing of slot 1 and ends 7201.
  ASSERT_TRUE(read(mmsBlock("12345678", "Other", port, "1"), Quorveleader_Stop));
  EXPECT_TRUE(requests("Start", "ArchRange(:").isEmpty());
  EXPECT_EQ(count("SELECT COUNT(*) FROM MMS_Q_HOURS_ARC"), 0);
}

TEST_F(MmsReaderProgram, TheExitPeriodStopsTheReadoutAfterThePageInHandWith7212)
{
  device = std::make_unique<sim::MmsSimulator>(sim::MmsSimContent::qsonic(600, 0, deviceNow().addDays(-30)));
  sim::MmsSimFaults slow;
  slow.replyDelayMs = 300;
  device->setFaults(slow);
  const quint16 port = device->start();
  ASSERT_TRUE(read(mmsBlock("12345678", "QsonicMax", port, "1,4"), Quorveleader_Stop_On_ExitPeriod, true,
                   "[Param]\r\nExitPeriod=1\r\n", 20, kPatientAnswers));
  const int stored = count("SELECT COUNT(*) FROM MMS_Q_HOURS_ARC");
  EXPECT_GT(stored, 0);
  EXPECT_LT(stored, 600);
  EXPECT_TRUE(requests("Start", "ArchRange(:LogArchive").isEmpty());
}

TEST_F(MmsReaderProgram, WithoutParametersItEndsAfterAMinute)
{
  reader = std::make_unique<ReaderProgram>();
  reader->settings("/dev/null");
  reader->start(arguments(manager.port(), "ctTCPIP"), 20);
  ASSERT_TRUE(manager.waitFor(Quorveleader_Start));
  EXPECT_EQ(reader->finish(), kExitNoParameters);
  EXPECT_TRUE(reader->log().contains("\t~\t Параметры FC1 не получены в течении 1 мин.\r\n"));
}

// Number -> time of each entry as the content keeps it and as a table holds it (wall-clock times).
using EntryTimes = QMap<int, QString>;

EntryTimes contentTimes(const sim::MmsSimJournal *journal)
{
  EntryTimes out;
  for (const sim::MmsSimEntry &e : journal->entries)
    out.insert(e.number, e.time.toString("dd.MM.yyyy HH:mm:ss"));
  return out;
}

// The rows of a device in a table (a table name, or one ending in "WHERE <condition> AND"); `rows` counts
// them all, a number stored twice too.
EntryTimes storedTimes(const QSqlDatabase &db, const QString &table, const QString &device, int *rows = nullptr)
{
  QString sql = "SELECT NUMBERRECORD, TIMERECORD FROM " + table;
  sql += (table.endsWith("AND") ? " " : " WHERE ") + QString("DEVNUM = ") + device;
  EntryTimes stored;
  QSqlQuery q(db);
  EXPECT_TRUE(q.exec(sql)) << sql.toStdString();
  int n = 0;
  for (; q.next(); ++n)
    stored.insert(q.value(0).toInt(), q.value(1).toDateTime().toString("dd.MM.yyyy HH:mm:ss"));
  if (rows)
    *rows = n;
  return stored;
}

TEST_F(MmsReaderProgram, EveryEntryOfTheContentFileIsStoredWithItsOwnTime)
{
  // Each device kind in both forms of the "PI_Info" text and both orders of the journal name list, with
  // entries whose bytes look like their neighbours' identifiers or time stamps to a byte pattern search.
  const QString start = deviceNow().addDays(-200).toString("dd.MM.yyyy HH:mm:ss");
  const struct {
    const char *number;
    const char *type;
    QString file;
    bool report, logsFirst;
    int identifierOctet, lengthOctet;
    QList<QPair<QByteArray, QString>> journals;  // name prefix in the content, table (and condition)
  } runs[] = {
      {"12345678", "QsonicMax", "kind = QSonic\nserial = 99999999\nhourly.count = 30\ndaily.count = 9\n"
                                "errors.count = 8\nevents.count = 13\nsysparam.count = 12\nmetrology.count = 11\n",
       false, true, 0x21, -1,
       {{"ArchiveFiscal_I01_GR01_", "MMS_Q_HOURS_ARC"}, {"ArchiveFiscal_I01_GR02_", "MMS_Q_DAILY_ARC"},
        {"ArchiveFiscal_I01_GR13_", "MMS_Q_ERROR_ARC"}, {"LogArchive_I01_GR10_", "MMS_Q_EVENT_ARC"},
        {"LogArchive_I01_GR01_", "MMS_Q_SYSPARAM_ARC"}, {"LogArchive_I01_GR02_", "MMS_Q_METROLOGY_ARC"}}},
      {"12345679", "QsonicPlus", "kind = QSonic\nhourly.count = 25\nevents.count = 14\nsysparam.count = 7\n",
       true, false, -1, 0x90,
       {{"ArchiveFiscal_I01_GR01_", "MMS_Q_HOURS_ARC"}, {"LogArchive_I01_GR10_", "MMS_Q_EVENT_ARC"},
        {"LogArchive_I01_GR01_", "MMS_Q_SYSPARAM_ARC"}}},
      {"7654321", "FC1", "kind = FC1\nserial = 7654321\ninterval.count = 20\ndaily.count = 9\nmonthly.count = 5\n"
                         "gq.count = 12\nevents.count = 13\nsysparam.count = 8\nmetrology.count = 7\n",
       false, false, -1, 0x90,
       {{"Archive_I01_GR05_", "MMS_FC1_MONTHLY_FR_ARC WHERE STREAM = 1 AND"},
        {"Archive_I01_GR03_", "MMS_FC1_DAILY_FR_ARC WHERE STREAM = 1 AND"},
        {"Archive_I01_GR01_", "MMS_FC1_INTERVAL_FR_ARC WHERE STREAM = 1 AND"}, {"Archive_I01_GR07_", "MMS_FC1_GQ_INTERVAL"},
        {"LogArchive_I01_GR10_", "MMS_FC1_EVENT_ARC"}, {"LogArchive_I01_GR01_", "MMS_FC1_SYSPARAM_ARC"},
        {"LogArchive_I01_GR02_", "MMS_FC1_METROLOGY_ARC"}}},
      {"7654322", "FC1", "kind = FC1\nserial = 7654322\ninterval.count = 14\nmonthly.count = 4\nevents.count = 9\n",
       true, true, 0x21, -1,
       {{"Archive_I01_GR05_", "MMS_FC1_MONTHLY_FR_ARC WHERE STREAM = 1 AND"},
        {"Archive_I01_GR01_", "MMS_FC1_INTERVAL_FR_ARC WHERE STREAM = 1 AND"},
        {"LogArchive_I01_GR10_", "MMS_FC1_EVENT_ARC"}}},
  };
  QTemporaryDir files;
  for (const auto &run : runs) {
    SCOPED_TRACE(run.number);
    const QString file = files.filePath(QString::fromLatin1(run.number) + ".txt");
    writeBytes(file, (run.file + "hourly.start = " + start + "\n").toUtf8());
    sim::MmsSimContent content;
    QString error;
    ASSERT_TRUE(content.loadFile(file, &error)) << error.toStdString();
    device = std::make_unique<sim::MmsSimulator>(content);
    device->withDevice([&](sim::MmsSimDevice &d) {
      d.infoAsReport = run.report;
      d.logJournalsFirst = run.logsFirst;
      d.identifierLastOctet = run.identifierOctet;
      d.entryLengthLowOctet = run.lengthOctet;
      return 0;
    });
    const quint16 port = device->start();
    const auto end =
        read(mmsBlock(run.number, run.type, port, "1,2,3,4,5,6,21"), Quorveleader_Stop, true, {}, 20, kPatientAnswers);
    ASSERT_TRUE(end) << reader->log().toStdString();
    for (const auto &[prefix, table] : run.journals) {
      SCOPED_TRACE(table.toStdString());
      const EntryTimes stored = storedTimes(db(), table, QString::fromLatin1(run.number));
      const EntryTimes expected = contentTimes(content.journalByPrefix(prefix));
      EXPECT_FALSE(expected.isEmpty());
      EXPECT_EQ(stored, expected);
    }
    EXPECT_FALSE(reader->log().contains("не прочитана")) << reader->log().toStdString();
  }
}

TEST_F(MmsReaderProgram, AFaultEndsTheJobWithTheFailureCodeTheNextReadResumes)
{
  // A silence is noticed after 5 s of real time on the fast clock: time enough for every answer before it.
  const QString ini = "[MMS]\r\nAnswerTimeout=100000\r\n";
  device = std::make_unique<sim::MmsSimulator>(sim::MmsSimContent::qsonic(30, 0, deviceNow().addDays(-5)));
  const quint16 port = device->start();
  // Requests: 1 to 6 the association, 7 the range, 8 the first page; the second page is not answered.
  device->setFaults({.silentFrom = 9});
  ASSERT_TRUE(read(mmsBlock("12345678", "QsonicMax", port, "1"), Quorveleader_Stop_Err, true, {}, 20, ini));
  EXPECT_EQ(count("SELECT COUNT(*) FROM MMS_Q_HOURS_ARC"), 6);
  EXPECT_TRUE(reader->log().contains("Считывание часового архива: архив не считан до конца: прибор не ответил за 100 с"))
      << reader->log().toStdString();
  EXPECT_FALSE(reader->log().contains("Задание завершено."));

  // The next read resumes after the stored entries.
  device->setFaults({});
  device->clearRequests();
  ASSERT_TRUE(read(mmsBlock("12345678", "QsonicMax", port, "1"), Quorveleader_Stop, true, {}, 20, kPatientAnswers));
  EXPECT_EQ(count("SELECT COUNT(DISTINCT NUMBERRECORD) FROM MMS_Q_HOURS_ARC"), 30);
  const auto pages = requests("ReadJournal", "ArchiveFiscal_I01_GR01_");
  ASSERT_FALSE(pages.isEmpty());
  EXPECT_EQ(pages[0].startEntry, 5);

  // A device that answers the connection but nothing after it: no answer, after one wait.
  device->setFaults({.silentFrom = 3});
  device->clearRequests();
  ASSERT_TRUE(read(mmsBlock("12345678", "QsonicMax", port, "1"), Quorveleader_Stop_Err, true, {}, 20, ini));
  EXPECT_TRUE(reader->log().contains("Прибор не отвечает! Проверьте настройки подключения!"));
  QList<QByteArray> services;
  for (const sim::MmsSimRequest &r : device->requests())
    services.append(r.service);
  EXPECT_EQ(services, (QList<QByteArray>{"CR", "associate", "GetNameList", "Conclude", "Release"}));

  // A device that takes the TCP connection and never confirms the ISO connection gets no Conclude and no
  // release on a connection it never confirmed.
  device->setFaults({.silentFrom = 1});
  device->clearRequests();
  ASSERT_TRUE(read(mmsBlock("12345678", "QsonicMax", port, "1"), Quorveleader_Stop_Err, true, {}, 20, ini));
  EXPECT_TRUE(reader->log().contains("Прибор не отвечает! Проверьте настройки подключения!"));
  services.clear();
  for (const sim::MmsSimRequest &r : device->requests())
    services.append(r.service);
  EXPECT_EQ(services, (QList<QByteArray>{"CR"}));
}

TEST_F(MmsReaderProgram, ARefusedJournalListOrDescriptionFailsTheReadoutWithItsCause)
{
  // Requests: 1 CR, 2 association, 3 program list, 4 identification, 5 serial number, 6 journal list.
  const struct {
    const char *type;
    sim::MmsSimFaults faults;
    const char *cause;
  } cases[] = {
      {"QsonicMax", {.errorPduAtRequest = 6}, "Прибор отклонил запрос списка архивов: MMS: the device answered with MMS error PDU"},
      {"QsonicMax", {.rejectAtRequest = 6}, "Прибор отклонил запрос списка архивов: MMS: the device answered with MMS reject PDU"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.cause);
    device = std::make_unique<sim::MmsSimulator>(sim::MmsSimContent::qsonic(5, 0, deviceNow().addDays(-1)));
    device->setFaults(c.faults);
    const quint16 port = device->start();
    ASSERT_TRUE(read(mmsBlock("12345", c.type, port, "1,2"), Quorveleader_Stop_Err, true, {}, 20, kPatientAnswers));
    const QString log = reader->log();
    EXPECT_TRUE(log.contains(QString::fromUtf8(c.cause))) << log.toStdString();
    EXPECT_FALSE(log.contains("Задание завершено.")) << log.toStdString();
    EXPECT_TRUE(requests("ReadJournal").isEmpty());
  }

  // A refused description leaves its journal unnamed: the read goes on, and fails only when that journal is
  // one to read (the stream-2 journals never are).
  const struct {
    const char *serial;
    const char *refused;
    int code;
    const char *line;
  } descriptions[] = {
      {"12361", "Archive_I01_GR04_", Quorveleader_Stop, "SB\tПрибор отклонил запрос описания архива Archive_I01_GR04_D3E4F506 ("},
      {"12362", "Archive_I01_GR03_", Quorveleader_Stop_Err,
       "Считывание суточного архива: архив не считан до конца: архив не опознан: прибор отклонил описание архивов: "
       "Archive_I01_GR03_C2D3E4F5 ("},
  };
  for (const auto &c : descriptions) {
    SCOPED_TRACE(c.refused);
    sim::MmsSimContent content = sim::MmsSimContent::fc1(c.serial);
    content.fillJournal("monthly", 3, deviceNow().addMonths(-4));
    content.fillJournal("daily", 5, deviceNow().addDays(-6));
    device = std::make_unique<sim::MmsSimulator>(content);
    device->withDevice([&](sim::MmsSimDevice &d) { return d.refusedDescriptionOf = c.refused; });
    const quint16 port = device->start();
    ASSERT_TRUE(read(mmsBlock(c.serial, "FC1", port, "1,2"), c.code, true, {}, 20, kPatientAnswers));
    EXPECT_TRUE(reader->log().contains(QString::fromUtf8(c.line))) << reader->log().toStdString();
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM MMS_FC1_MONTHLY_FR_ARC WHERE DEVNUM = %1").arg(c.serial)), 3);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM MMS_FC1_DAILY_FR_ARC WHERE DEVNUM = %1").arg(c.serial)),
              c.code == Quorveleader_Stop ? 5 : 0);
  }
}

// Devices answering out of turn: every entry is stored once, in its own table with its own time, or the job
// ends 7202 with the cause; never 7201 with entries missing.
TEST_F(MmsReaderProgram, StaleRangesRepeatedDescriptionsSplitListsAndOldPagesNeverMisplaceEntries)
{
  // Requests of a read: 1 CR, 2 association, 3 program list, 4 identification, 5 serial number, 6 journal list;
  // an FC1's seven journal descriptions 7 to 13; then each journal's range request and its pages of six entries.
  const QDateTime t0 = deviceNow().addDays(-20);
  using Journals = QList<QPair<QByteArray, QString>>;  // name prefix, table (with its condition)
  const Journals hourlyEvents = {{"ArchiveFiscal_I01_GR01_", "MMS_Q_HOURS_ARC"}, {"LogArchive_I01_GR10_", "MMS_Q_EVENT_ARC"}};
  const Journals hourlyDaily = {{"ArchiveFiscal_I01_GR01_", "MMS_Q_HOURS_ARC"}, {"ArchiveFiscal_I01_GR02_", "MMS_Q_DAILY_ARC"}};
  const Journals fc1MonthlyDaily = {{"Archive_I01_GR05_", "MMS_FC1_MONTHLY_FR_ARC WHERE STREAM = 1 AND"},
                                    {"Archive_I01_GR03_", "MMS_FC1_DAILY_FR_ARC WHERE STREAM = 1 AND"}};
  const struct {
    const char *name;
    const char *number;  // an FC1's serial: five digits
    const char *archives;  // the slots read
    int hourly;          // QSonic hourly entries
    QList<QPair<QString, int>> fill;
    std::function<void(sim::MmsSimDevice &)> forms;
    sim::MmsSimFaults faults;
    Journals journals;
    int code;
    const char *cause;   // in the log
  } cases[] = {
      {"the hourly range reply sent again before the events range", "12340001", "1,4", 6, {{"events", 14}},
       [](sim::MmsSimDevice &d) { d.infoAsReport = true; }, {.resendAnswerOf = 7, .resendBeforeRequest = 9},
       hourlyEvents, Quorveleader_Stop, nullptr},
      // Reports 1 s behind their responses, the repeat 1.4 s after the first, inside the events exchange.
      {"a late repeat of the hourly range reply", "12340002", "1,4", 0, {{"events", 14}},
       [](sim::MmsSimDevice &d) { d.infoAsReport = true; },
       {.lateDuplicateOf = 7, .lateDuplicateMs = 1400, .reportLagMs = 1000}, hourlyEvents, Quorveleader_Stop, nullptr},
      {"unsolicited reports before the range reply", "12340003", "1", 72, {},
       [](sim::MmsSimDevice &d) { d.infoAsReport = true; },
       {.reportBeforeRequest = 7, .reportsBefore = 2, .reportText = "ArchRange=70\n71\n"},
       {{"ArchiveFiscal_I01_GR01_", "MMS_Q_HOURS_ARC"}}, Quorveleader_Stop, nullptr},
      {"the interval stream 2 description sent again before the daily one", "12351", "1,2", 0,
       {{"monthly", 3}, {"daily", 10}}, {}, {.resendAnswerOf = 8, .resendBeforeRequest = 9}, fc1MonthlyDaily,
       Quorveleader_Stop, nullptr},
      {"a QSonic journal list in parts of two", "12340004", "1,4,5", 6, {{"events", 14}, {"sysparam", 6}},
       [](sim::MmsSimDevice &d) { d.namesPerReply = 2; }, {},
       hourlyEvents + Journals{{"LogArchive_I01_GR01_", "MMS_Q_SYSPARAM_ARC"}}, Quorveleader_Stop, nullptr},
      {"an FC1 journal list in parts of three", "12352", "1,2,21", 0, {{"monthly", 3}, {"daily", 10}, {"gq", 4}},
       [](sim::MmsSimDevice &d) { d.namesPerReply = 3; }, {},
       fc1MonthlyDaily + Journals{{"Archive_I01_GR07_", "MMS_FC1_GQ_INTERVAL"}}, Quorveleader_Stop, nullptr},
      {"the last hourly page under the first daily page's invoke ID", "12340005", "1,2", 18, {{"daily", 10}}, {},
       {.resendUnderIdOf = 10, .resendUnderIdBefore = 12}, hourlyDaily, Quorveleader_Stop, nullptr},
      {"the monthly page under the first daily page's invoke ID", "12353", "1,2", 0, {{"monthly", 3}, {"daily", 10}},
       {}, {.resendUnderIdOf = 15, .resendUnderIdBefore = 17}, fc1MonthlyDaily, Quorveleader_Stop, nullptr},
      {"a journal list cut short", "12340006", "1,4", 6, {{"events", 14}}, [](sim::MmsSimDevice &d) { d.namesPerReply = 2; },
       {.errorPduAtRequest = 7}, {}, Quorveleader_Stop_Err, "Список архивов прибора получен не целиком: прибор отклонил "
                                                            "запрос продолжения списка"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const bool fc1 = QByteArray(c.number).size() == 5;
    sim::MmsSimContent content = fc1 ? sim::MmsSimContent::fc1(c.number) : sim::MmsSimContent::qsonic(c.hourly, 0, t0);
    for (const auto &[kind, n] : c.fill)
      content.fillJournal(kind, n, t0.addDays(kind == QLatin1String("monthly") ? -300 : 0));
    device = std::make_unique<sim::MmsSimulator>(content);
    if (c.forms)
      device->withDevice([&](sim::MmsSimDevice &d) { c.forms(d); return 0; });
    device->setFaults(c.faults);
    const quint16 port = device->start();
    const auto end = read(mmsBlock(c.number, fc1 ? "FC1" : "QsonicMax", port, c.archives), c.code, true, {}, 20, kPatientAnswers);
    ASSERT_TRUE(end) << reader->log().toStdString();
    const QString log = reader->log();
    if (c.cause)
      EXPECT_TRUE(log.contains(QString::fromUtf8(c.cause))) << log.toStdString();
    for (const auto &[prefix, table] : c.journals) {
      SCOPED_TRACE(table.toStdString());
      int rows = 0;
      const EntryTimes stored = storedTimes(db(), table, QString::fromLatin1(c.number), &rows);
      const EntryTimes expected = contentTimes(content.journalByPrefix(prefix));
      EXPECT_EQ(rows, expected.size());
      EXPECT_EQ(stored, expected);
    }
  }
}

// A range request answered twice with different ranges, the wrong one first, the right one first, in report
// form behind the first page's request: every entry of the device is stored once and the job ends 7201; a
// device that answers every range request twice ends 7202 naming both ranges.
TEST_F(MmsReaderProgram, ARangeAnsweredTwiceNeverEndsCompleteWithEntriesMissing)
{
  // Requests: 1 to 6 the association, 7 the hourly range, then its pages.
  const struct {
    const char *name;
    bool report;
    sim::MmsSimFaults faults;
    int code;
  } cases[] = {
      {"wrong first", false, {.rangeTwiceAtRequest = 7}, Quorveleader_Stop},
      {"right first", false, {.rangeTwiceAtRequest = 7, .rangeTwiceRightFirst = true}, Quorveleader_Stop},
      {"in report form, the right report while the first page is asked", true,
       {.rangeTwiceAtRequest = 7, .rangeTwiceLagMs = 400, .rangeTwiceReports = true}, Quorveleader_Stop},
      {"every range request", false, {.rangeTwiceAtRequest = 7, .rangeTwiceFromOn = true}, Quorveleader_Stop_Err},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    sim::MmsSimContent content = sim::MmsSimContent::qsonic(72, 0, deviceNow().addDays(-5));
    content.entriesPerReply = 12;
    device = std::make_unique<sim::MmsSimulator>(content);
    device->withDevice([&](sim::MmsSimDevice &d) { return d.infoAsReport = c.report; });
    sim::MmsSimFaults faults = c.faults;
    faults.rangeTwiceText = "=1\n71\n";  // the oldest entry left out
    device->setFaults(faults);
    const quint16 port = device->start();
    const QString number = QStringLiteral("1234567%1").arg(&c - cases);
    ASSERT_TRUE(read(mmsBlock(number, "QsonicMax", port, "1"), c.code, true, {}, 20, kPatientAnswers));
    const QString log = reader->log();
    int rows = 0;
    const EntryTimes stored = storedTimes(db(), QStringLiteral("MMS_Q_HOURS_ARC"), number, &rows);
    if (c.code == Quorveleader_Stop) {
      EXPECT_EQ(stored, contentTimes(content.journalByPrefix("ArchiveFiscal_I01_GR01_")));
      EXPECT_EQ(rows, 72);
      EXPECT_TRUE(log.contains("границы запрошены снова")) << log.toStdString();
    } else {
      EXPECT_TRUE(log.contains("прибор присылает по два разных ответа (записи 1-71 и 0-71)")) << log.toStdString();
      EXPECT_FALSE(log.contains("Задание завершено."));
    }
  }
}

// A device that answers every page from its first entry, whatever entry was asked, answered all the same:
// the journals end with that cause, the next journal is asked, nothing is reported as silent.
TEST_F(MmsReaderProgram, ADeviceIgnoringTheStartEntryIsNamedForWhatItDoes)
{
  sim::MmsSimContent content = sim::MmsSimContent::qsonic(20, 500, deviceNow().addDays(-3));
  content.fillJournal("events", 4, deviceNow().addDays(-2));
  device = std::make_unique<sim::MmsSimulator>(content);
  device->withDevice([](sim::MmsSimDevice &d) { return d.ignoreStartEntry = true; });
  const quint16 port = device->start();
  ASSERT_TRUE(read(mmsBlock("12345678", "QsonicMax", port, "1,4"), Quorveleader_Stop_Err, true, {}, 20, kPatientAnswers));
  const QString log = reader->log();
  EXPECT_TRUE(log.contains("Считывание часового архива: архив не считан до конца: прибор присылает записи с 500 вместо "
                           "запрошенной 506"))
      << log.toStdString();
  EXPECT_FALSE(log.contains("не ответил")) << log.toStdString();
  EXPECT_FALSE(log.contains("не отвечает")) << log.toStdString();
  EXPECT_EQ(count("SELECT COUNT(*) FROM MMS_Q_HOURS_ARC WHERE DEVNUM = 12345678"), 6);
  EXPECT_EQ(count("SELECT COUNT(*) FROM MMS_Q_EVENT_ARC WHERE DEVNUM = 12345678"), 4);
}

// A stop signal in the middle of an MMS read cuts it: 7210 with the user's cancel, the entries stored so far
// kept, and the next read goes on from them.
TEST_F(MmsReaderProgram, AStopSignalCutsTheReadWith7210AndTheNextReadResumes)
{
  device = std::make_unique<sim::MmsSimulator>(sim::MmsSimContent::qsonic(60, 0, deviceNow().addDays(-5)));
  device->setFaults({.replyDelayMs = 300});
  const quint16 port = device->start();
  const QString block = mmsBlock("12345678", "QsonicMax", port, "1");
  ASSERT_TRUE(begin(block, true, {}, 20, kPatientAnswers));
  ASSERT_TRUE(QTest::qWaitFor([&] { return count("SELECT COUNT(*) FROM MMS_Q_HOURS_ARC") >= 12; }, kWaitMs))
      << reader->log().toStdString();
  ASSERT_EQ(::kill(pid_t(reader->process.processId()), SIGTERM), 0);
  const auto end = manager.waitFor(Quorveleader_Stop_Err_Dev_Num_Err);
  ASSERT_TRUE(end) << reader->log().toStdString();
  EXPECT_TRUE(end->MessBody.endsWith("Считанный номер прибора=\r\nERROR=13:задание отменено пользователем"))
      << end->MessBody.toStdString();
  EXPECT_EQ(reader->finish(10000), 0);
  EXPECT_FALSE(reader->log().contains("превышению лимита времени сеанса")) << reader->log().toStdString();
  const int kept = count("SELECT COUNT(*) FROM MMS_Q_HOURS_ARC");
  EXPECT_GE(kept, 12);
  EXPECT_LT(kept, 60);

  device->setFaults({});
  device->clearRequests();
  ASSERT_TRUE(read(block, Quorveleader_Stop, true, {}, 20, kPatientAnswers));
  EXPECT_EQ(count("SELECT COUNT(*) FROM MMS_Q_HOURS_ARC"), 60);
  EXPECT_EQ(count("SELECT COUNT(DISTINCT NUMBERRECORD) FROM MMS_Q_HOURS_ARC"), 60);
  const auto pages = requests("ReadJournal", "ArchiveFiscal_I01_GR01_");
  ASSERT_FALSE(pages.isEmpty());
  EXPECT_EQ(pages[0].startEntry, kept - 1);
}

// A stop signal while the reader waits on a device that answers 2.5 s late or not at all, at the normal pace
// and on the fast clock (an answer time-out of 30 s of real time): the wait is cut, 7210 with the user's cancel within a few seconds, memory flat, the entries stored kept, and
// the next read goes on from them.
TEST_F(MmsReaderProgram, AStopSignalWhileTheDeviceIsLateOrSilentCutsTheWaitWith7210)
{
  const struct {
    int signal;
    bool silent;
    double clockScale;
  } cases[] = {{SIGTERM, false, 1}, {SIGINT, true, 1}, {SIGINT, false, 20}, {SIGTERM, true, 20}};
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(platform::terminationSignalName(c.signal)) + (c.silent ? " silent" : " late") +
                 " clock x" + std::to_string(int(c.clockScale)));
    QSqlQuery(db()).exec("DELETE FROM MMS_Q_HOURS_ARC");
    device = std::make_unique<sim::MmsSimulator>(sim::MmsSimContent::qsonic(100, 0, deviceNow().addDays(-5)));
    device->setFaults({.replyDelayMs = 200});
    const quint16 port = device->start();
    const QString block = mmsBlock("12345678", "QsonicMax", port, "1");
    ASSERT_TRUE(begin(block, true, {}, c.clockScale, kPatientAnswers));
    ASSERT_TRUE(QTest::qWaitFor([&] { return count("SELECT COUNT(*) FROM MMS_Q_HOURS_ARC") >= 12; }, kWaitMs))
        << reader->log().toStdString();
    // From the next request on the device is late or silent; the signal comes while the reader waits on it.
    const int asked = int(device->requests().size());
    device->setFaults(c.silent ? sim::MmsSimFaults{.silentFrom = asked + 1} : sim::MmsSimFaults{.replyDelayMs = 2500});
    ASSERT_TRUE(QTest::qWaitFor([&] { return device->requests().size() > asked; }, kWaitMs));
    QTest::qWait(500);
    const qint64 pid = reader->process.processId();
    const qint64 before = residentKb(pid);
    QElapsedTimer stopping;
    stopping.start();
    ASSERT_EQ(::kill(pid_t(pid), c.signal), 0);
    qint64 peak = before;
    const bool ended = QTest::qWaitFor([&] {
      peak = qMax(peak, residentKb(pid));
      return reader->process.state() == QProcess::NotRunning;
    }, 15000);
    std::printf("stop while %s: ended after %lld ms, resident memory %lld KiB before the signal, peak %lld KiB\n",
                c.silent ? "silent" : "late", qint64(stopping.elapsed()), before, peak);
    EXPECT_TRUE(ended) << reader->log().toStdString();
    EXPECT_LT(peak - before, 64 * 1024);
    const auto end = manager.waitFor(Quorveleader_Stop_Err_Dev_Num_Err, 1000);
    ASSERT_TRUE(end) << reader->log().toStdString();
    EXPECT_TRUE(end->MessBody.endsWith("ERROR=13:задание отменено пользователем")) << end->MessBody.toStdString();
    // The code stays; its texts say the read was stopped.
    EXPECT_EQ(end->MessNote, " Считыватель завершил работу: считывание прервано, задание отменено пользователем");
    EXPECT_EQ(reader->finish(1000), 0);
    const QString log = reader->log();
    EXPECT_TRUE(log.contains("Считывание прервано: задание отменено пользователем.")) << log.toStdString();
    EXPECT_TRUE(log.contains("с кодом: 7210  Считыватель завершил работу: считывание прервано")) << log.toStdString();
    EXPECT_FALSE(log.contains("неверный номер прибора")) << log.toStdString();
    const int kept = count("SELECT COUNT(*) FROM MMS_Q_HOURS_ARC");
    EXPECT_GE(kept, 12);
    EXPECT_LT(kept, 100);

    device->setFaults({});
    device->clearRequests();
    ASSERT_TRUE(read(block, Quorveleader_Stop, true, {}, 20, kPatientAnswers));
    EXPECT_EQ(count("SELECT COUNT(DISTINCT NUMBERRECORD) FROM MMS_Q_HOURS_ARC"), 100);
    const auto pages = requests("ReadJournal", "ArchiveFiscal_I01_GR01_");
    ASSERT_FALSE(pages.isEmpty());
    EXPECT_EQ(pages[0].startEntry, kept - 1);
    device.reset();
  }
}

// A device that floods 300 MB of replies to other invoke IDs and reports before its first page: the reader
// takes in a bounded amount, its memory stays within a fixed bound, and the read fails naming the flood.
TEST_F(MmsReaderProgram, AFloodingDeviceFailsTheReadWithItsCauseInBoundedMemory)
{
  device = std::make_unique<sim::MmsSimulator>(sim::MmsSimContent::qsonic(30, 0, deviceNow().addDays(-5)));
  // Requests: 1 to 6 the association, 7 the range, 8 the first page.
  device->setFaults({.floodAtRequest = 8, .floodBytes = 300LL * 1024 * 1024});
  const quint16 port = device->start();
  ASSERT_TRUE(begin(mmsBlock("12345678", "QsonicMax", port, "1,4"), true, {}, 20, kPatientAnswers));
  const qint64 pid = reader->process.processId();
  ASSERT_TRUE(QTest::qWaitFor([&] { return device->requests().size() >= 7; }, kWaitMs)) << reader->log().toStdString();
  const qint64 before = residentKb(pid);
  qint64 peak = before;
  ASSERT_TRUE(QTest::qWaitFor([&] {
    peak = qMax(peak, residentKb(pid));
    return reader->process.state() == QProcess::NotRunning;
  }, kWaitMs)) << reader->log().toStdString();
  std::printf("flood of 300 MB: reader's resident memory %lld KiB when the range was asked, peak %lld KiB\n", before,
              peak);
  // What one wait takes in (8 MiB), the sanitized build's quarantine of freed blocks and the program's end.
  EXPECT_LT(peak - before, 128 * 1024);
  ASSERT_TRUE(manager.waitFor(Quorveleader_Stop_Err, 1000)) << reader->log().toStdString();
  EXPECT_TRUE(reader->log().contains("не отвечающих на запрос")) << reader->log().toStdString();
  // The journals the flood left unread are named.
  EXPECT_TRUE(reader->log().contains("Не считаны архивы: Часовой архив (не до конца), Архив событий."))
      << reader->log().toStdString();
  EXPECT_FALSE(reader->log().contains("Задание завершено."));
}

// A long error journal in pages of 100 entries is stored page by page while the reader keeps answering the
// manager's liveness probe: every entry, 7201, and the reader is never ended as hung.
TEST_F(MmsReaderProgram, ALongErrorJournalIsStoredWhileTheReaderAnswersItsManager)
{
  sim::MmsSimContent content = sim::MmsSimContent::qsonic(0, 0, deviceNow().addDays(-7));
  content.fillJournal("errors", 800, deviceNow().addDays(-7));
  content.entriesPerReply = 100;
  device = std::make_unique<sim::MmsSimulator>(content);
  const quint16 port = device->start();
  ASSERT_TRUE(begin(mmsBlock("12345678", "QsonicMax", port, "3"), true, {}, 20, kPatientAnswers));
  qputenv("QUORVEL_BUS_DIR", QFile::encodeName(reader->dir.filePath("bus")));
  const qint64 pid = reader->process.processId();
  ASSERT_TRUE(QTest::qWaitFor([&] {
    const auto windows = platform::busWindows();
    return std::any_of(windows.begin(), windows.end(), [&](const platform::BusWindowInfo &w) { return w.pid == pid; });
  }, kWaitMs));
  // The watchdog's clock runs as fast as the reader's: a probe left unanswered for its real-time minimum (3 s)
  // ends the reader.
  comm::ScaledClock fast(20);
  TReaderWatchdog watchdog(nullptr, false, fast);
  watchdog.ExitPeriodOverrideMs = 3600000;
  QSignalSpy killed(&watchdog, &TReaderWatchdog::ReaderKilled);
  watchdog.Supervise(pid, reader->dir.filePath("Quorvel_RDA"), "Quorveleader_1");
  const auto end = manager.waitFor(Quorveleader_Stop);
  EXPECT_TRUE(end) << reader->log().toStdString();
  EXPECT_EQ(reader->finish(), kExitDone);
  qunsetenv("QUORVEL_BUS_DIR");
  EXPECT_TRUE(killed.isEmpty());
  EXPECT_EQ(count("SELECT COUNT(DISTINCT NUMBERRECORD) FROM MMS_Q_ERROR_ARC"), 800);
  EXPECT_EQ(count("SELECT COUNT(*) FROM MMS_Q_ERROR_ARC"), 800 * 6);
}

// A device that falls silent costs one answer time-out: the journals after it are named, not asked.
TEST_F(MmsReaderProgram, ASilentDeviceEndsTheReadoutAfterOneWaitNamingTheJournalsNotRead)
{
  const QString ini = "[MMS]\r\nAnswerTimeout=100000\r\n";
  device = std::make_unique<sim::MmsSimulator>(sim::MmsSimContent::qsonic(30, 0, deviceNow().addDays(-5)));
  const quint16 port = device->start();
  // Requests: 1 to 6 the association, 7 the hourly range, 8 its first page; the second page is not answered.
  device->setFaults({.silentFrom = 9});
  QElapsedTimer took;
  took.start();
  ASSERT_TRUE(read(mmsBlock("12345678", "QsonicMax", port, "1,2,4"), Quorveleader_Stop_Err, true, {}, 20, ini));
  const QString log = reader->log();
  EXPECT_TRUE(log.contains("Прибор не отвечает: не считаны: Считывание суточного архива, Считывание архива событий"))
      << log.toStdString();
  EXPECT_TRUE(requests("Start", "ArchRange(:ArchiveFiscal_I01_GR02_").isEmpty());
  EXPECT_TRUE(requests("Start", "ArchRange(:LogArchive").isEmpty());
  EXPECT_LT(took.elapsed(), 60000);
}

}  // namespace
