// The unattended acquisition chain as it runs on the central PC: one program folder holding the real
// communication manager, scheduler, automatic reader and automatic processing, one embedded database
// copied from the template, a topology whose central row carries this PC's address, and device channels
// added one by one (a LIS-200 simulator on a pty per direct channel). Every program runs offscreen on a
// scaled clock; the fixture ends only the processes it started, by their ids.
#pragma once

#include "acquisition/protocol/MessCodes.h"
#include "acquisition/scheduler/SchedulerControl.h"
#include "common/FirebirdUtils.h"
#include "common/FormUtils.h"
#include "common/IniFile.h"
#include "common/QuorvelIni.h"
#include "lis200sim/Lis200Simulator.h"
#include "mmssim/MmsSimulator.h"
#include "modemlis200/ModemLis200Peer.h"
#include "platform/MessageBus.h"
#include "support/ProgramFolder.h"
#include "support/TemplateDatabase.h"
#include "DatabaseRows.h"

#include <gtest/gtest.h>

#include <QDirIterator>
#include <QProcess>
#include <QSqlError>
#include <QSqlQuery>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <map>
#include <memory>
#include <sys/prctl.h>
#include <unistd.h>

namespace quorvel::testsupport {

class ChainFixture : public DatabaseTest {
protected:
  static constexpr double kClockScale = 10;
  static constexpr int kChainWaitMs = 180000;  // generous: the machine may be busy

  void SetUp() override
  {
    DatabaseTest::SetUp();
    ASSERT_TRUE(folder.isValid());
    for (const char *program : {"Quorvel_MCS", "Quorvel_PLN", "Quorvel_RDA", "Quorvel_DTA"})
      ASSERT_TRUE(installBuiltProgram(QString::fromLatin1(program), folder.path())) << program;
    ASSERT_TRUE(QFile::copy(QStringLiteral(QUORVEL_SOURCE_DIR "/dist/ARCHIV.DEF"), path("ARCHIV.DEF")));
    // The company's command file: the device's number and type and a counter go into every file.
    writeBytes(path("ActualData.wpp"), sim::Lis200Content::ek270InServiceCommands());
    for (const char *sub : {"ARC", "OBS", "LOG", "bus"})
      QDir(folder.path()).mkpath(QString::fromLatin1(sub));
    ip = common::GetIP();
    ASSERT_FALSE(ip.isEmpty());
    port = freePort();
    writeBytes(path("Quorvel.ini"), {});
    ini("DatabaseConnection", "ServerDatabase", dbPath());
    ini("DatabaseConnection", "LocalDatabase", dbPath());
    ini("DatabaseConnection", "LocalLogin", "SYSDBA");
    ini("DIRECTORIES", "ARCDIR", path("ARC") + u'/');
    ini("DIRECTORIES", "OBSDir", path("OBS"));
    ini("DIRECTORIES", "LOGDir", path("LOG"));
    ini("PARAM", "DebugLogCMS", "1");
    ini("PARAM", "DebugLogMPR", "1");
    ini("Interface", "SHD_VerboseLog", "ON");
    ini("MMS", "AnswerTimeout", "600000");  // a minute of real time on the scaled clock: the machine may be busy
    // The reader's answer time-outs stay generous on the scaled clock (the modem's run in real time).
    writeBytes(path("QuorvelRDS.ini"), "[CONNECT]\r\nFirstSignTO=40000\r\nNextSignTO=40000\r\n"
                                       "IdentFirstSignTO=40000\r\nIdentNextSignTO=40000\r\n");
    exec("INSERT INTO X_COMMSERVER (ID, NAME, IPADDRESS, PORT, SOCKETLEVEL) VALUES (1, 'localhost', ?, ?, "
         "'Quorvel_Connect_CenterSRV')",
         {ip, port});
  }

  void TearDown() override
  {
    for (auto &[name, p] : running)
      stop(name);
    direct.clear();
    modems.clear();
    mms.clear();
    DatabaseTest::TearDown();
  }

  QString path(const QString &name) const { return folder.filePath(name); }
  void ini(const QString &section, const QString &key, const QString &value)
  {
    common::WriteIni(path("Quorvel.ini"), section, key, value);
  }

  // More environment of the programs a test starts ("NAME=value").
  QStringList extraEnvironment;

  static quint16 freePort()
  {
    QTcpServer s;
    s.listen(QHostAddress::Any, 0);
    return s.serverPort();
  }

  void exec(const QString &sql, const QVariantList &values = {}) { execBound(db(), sql, values); }
  QVariant value(const QString &sql, const QVariantList &values = {}) { return valueBound(db(), sql, values); }

  // A due EK270 (hourly archive, read once a day, never asked yet, its last stored record an hour before
  // the simulator's first): its device and channel rows, and the simulator on a pty mapped to COM<com>,
  // behind a dial-up modem when a phone number is given.
  void addDevice(qint64 number, int com, int channelId, const QString &phone = {})
  {
    contents[number] = sim::Lis200Content::ek270InService(number, 6);
    exec("INSERT INTO INT260 (DEVNUM, FLOWNUM, DEVDATE, STAE, GLNUM, ARCNUM) VALUES (?, 1, ?, '0x8104', 1, 1)",
         {number, lastStored(number)});
    QString pty;
    if (phone.isEmpty()) {
      auto sim = std::make_unique<sim::Lis200Simulator>(contents[number]);
      sim->setReplyDelay(20);
      pty = sim->startPty();
      direct[number] = std::move(sim);
    } else {
      auto peer = std::make_unique<tools::ModemLis200Peer>(tools::ModemScript{}, contents[number]);
      peer->setReplyDelay(20);
      pty = peer->start();
      modems[number] = std::move(peer);
    }
    ASSERT_FALSE(pty.isEmpty());
    ini("ComPorts", QStringLiteral("COM%1").arg(com), pty);
    exec("INSERT INTO X_DEVICE (DEVNUM, DEVTYPE, ACCESSLEVEL, FREQUENCY, INITPARAMS, PHONENUMBER, READOUTARCHIVES) "
         "VALUES (?, 'EK270', 's', 1, '9600,E,7,1', ?, '3')",
         {number, phone});
    addChannel(channelId, number, com, phone);
  }
  // The channel row of a COM port: direct to the device, or a modem channel when a phone number is given.
  void addChannel(int channelId, qint64 number, int com, const QString &phone = {})
  {
    exec("INSERT INTO X_CHANNEL (ID, COMMSERVERID, CHANTYPE, DEVNUM, INITPARAMS, COMPORT, NAME) "
         "VALUES (?, 1, ?, ?, '9600,E,7,1', ?, ?)",
         {channelId, phone.isEmpty() ? "безмодемный" : "модемный", phone.isEmpty() ? QVariant(number) : QVariant(),
          com, phone.isEmpty() ? "Прямой" : "Модем"});
  }

  // A due MMS device (a QSonic meter or an FC1 flow computer) on a TCP/IP channel: its simulator on a
  // loopback port, the device row naming the address and the port, and the channel row.
  void addMmsDevice(qint64 number, const QString &type, const QString &archives, sim::MmsSimContent content,
                    int channelId)
  {
    auto device = std::make_unique<sim::MmsSimulator>(std::move(content));
    const quint16 devicePort = device->start();
    ASSERT_NE(devicePort, 0);
    mms[number] = std::move(device);
    exec("INSERT INTO X_DEVICE (DEVNUM, DEVTYPE, ACCESSLEVEL, FREQUENCY, INITPARAMS, RINT2, READOUTARCHIVES) "
         "VALUES (?, ?, 's', 1, '127.0.0.1', ?, ?)",
         {number, type, devicePort, archives});
    exec("INSERT INTO X_CHANNEL (ID, COMMSERVERID, CHANTYPE, DEVNUM, INITPARAMS, COMPORT, NAME) "
         "VALUES (?, 1, 'TCP/IP', ?, '127.0.0.1', ?, 'TCP/IP')",
         {channelId, number, devicePort});
  }

  // The moment of the device's last stored record.
  QDateTime lastStored(qint64 number) const
  {
    const QString first = contents.at(number).archives[3].records.value(0);
    const QDateTime at = QDateTime::fromString(first.section(u'(', 3, 3).section(u')', 0, 0), "yyyy-MM-dd,hh:mm:ss");
    return at.addSecs(-3600);
  }

  // The topology changed behind the scheduler's back: it leaves its idle wait, as when the topology
  // configurator tells it so.
  void topologyChanged()
  {
    const QByteArray previous = qgetenv("QUORVEL_BUS_DIR");
    qputenv("QUORVEL_BUS_DIR", QFile::encodeName(path("bus")));
    EXPECT_EQ(platform::postToBusClass(acquisition::kSchedulerClassName, acquisition::WM_LEAVE_IDLE_MODE), 1);
    if (previous.isEmpty())
      qunsetenv("QUORVEL_BUS_DIR");
    else
      qputenv("QUORVEL_BUS_DIR", previous);
  }

  // The environment of a program the test starts: the scaled clock and the sanitizer's options.
  static QStringList programEnvironment()
  {
    QStringList env = QProcess::systemEnvironment();
    env << "QUORVEL_CLOCK_SCALE=" + QString::number(kClockScale);
#ifdef QUORVEL_LSAN_OPTIONS
    env << "ASAN_OPTIONS=" QUORVEL_ASAN_OPTIONS << "LSAN_OPTIONS=" QUORVEL_LSAN_OPTIONS;
#endif
    return env;
  }

  QProcess &start(const QString &program, const QStringList &arguments = {})
  {
    auto p = std::make_unique<QProcess>();
    p->setEnvironment(programEnvironment() << extraEnvironment << "QT_QPA_PLATFORM=offscreen"
                                           << "QUORVEL_BUS_DIR=" + path("bus"));
    p->setWorkingDirectory(folder.path());
    p->setProcessChannelMode(QProcess::ForwardedChannels);
    // A test process that dies takes its programs with it.
    p->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    p->start(path(program), arguments);
    EXPECT_TRUE(p->waitForStarted(30000)) << program.toStdString();
    auto &slot = running[program];
    slot = std::move(p);
    return *slot;
  }
  // Starts the programs of the chain: manager first, then scheduler and processing.
  // The scheduler ends when it finds no router, so it starts once the manager's router is up.
  void startChain(bool processing = true)
  {
    const int clients = logs().count("Сервер. Подключился клиент: ");  // of earlier starts
    start("Quorvel_MCS");
    ASSERT_TRUE(waitFor([&] { return logs().count("Сервер. Подключился клиент: ") > clients; })) << logs().toStdString();
    start("Quorvel_PLN");
    if (processing)
      start("Quorvel_DTA", {"dbtype\\LocalFB"});
  }
  // Ends the program by its id with SIGKILL, and nothing it started.
  void kill(const QString &program)
  {
    QProcess &p = *running.at(program);
    ASSERT_EQ(p.state(), QProcess::Running) << program.toStdString();
    ::kill(pid_t(p.processId()), SIGKILL);
    p.waitForFinished(30000);
  }
  bool isRunning(const QString &program) const
  {
    const auto it = running.find(program);
    return it != running.end() && it->second && it->second->state() == QProcess::Running;
  }
  void stop(const QString &program)
  {
    auto it = running.find(program);
    if (it == running.end() || !it->second)
      return;
    QProcess &p = *it->second;
    if (program == "Quorvel_MCS")  // the readers it started go with it
      for (const qint64 reader : readerPids())
        ::kill(pid_t(reader), SIGKILL);
    if (p.state() != QProcess::NotRunning && p.processId() > 0) {
      ::kill(pid_t(p.processId()), SIGKILL);
      p.waitForFinished(30000);
    }
  }

  // Readers running from this folder, by their process ids (the manager starts them detached).
  QList<qint64> readerPids() const
  {
    QList<qint64> pids;
    const QString reader = path("Quorvel_RDA");
    QDirIterator procs("/proc", QDir::Dirs | QDir::NoDotAndDotDot);
    while (procs.hasNext()) {
      const QString dir = procs.next();
      if (QFileInfo(dir + "/exe").symLinkTarget() == reader)
        pids << QFileInfo(dir).fileName().toLongLong();
    }
    return pids;
  }

  QStringList archiveFiles(const QString &pattern) const
  {
    QStringList out;
    QDirIterator it(path("ARC"), {pattern}, QDir::Files);
    while (it.hasNext())
      out << it.next();
    return out;
  }
  // Every log and journal line the programs wrote under their folder.
  QString logs() const
  {
    QString all;
    QDirIterator it(folder.path(), {"*.log", "*.txt"}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
      all += QString::fromUtf8(readBytes(it.next()));
    return all;
  }
  bool waitFor(const std::function<bool()> &condition, int ms = kChainWaitMs) { return QTest::qWaitFor(condition, ms); }

  QTemporaryDir folder{QStringLiteral(QUORVEL_BIN_DIR "/chain-XXXXXX")};
  QString ip;
  quint16 port = 0;
  std::map<qint64, sim::Lis200Content> contents;
  std::map<qint64, std::unique_ptr<sim::Lis200Simulator>> direct;
  std::map<qint64, std::unique_ptr<tools::ModemLis200Peer>> modems;
  std::map<qint64, std::unique_ptr<sim::MmsSimulator>> mms;
  std::map<QString, std::unique_ptr<QProcess>> running;
};

}  // namespace quorvel::testsupport
