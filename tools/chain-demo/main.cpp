// chain-demo: the unattended acquisition chain on this PC. In a new folder it creates a local database,
// writes a topology whose central row carries this PC's address and a free port, one direct and one
// modem channel with a due EK270 on each (LIS-200 simulators on pty pairs, the second behind a dial-up
// modem) and a TCP/IP channel with a due QSonic meter (an MMS simulator on loopback), writes the folder's
// Quorvel.ini, starts the communication manager, the scheduler and the automatic processing offscreen, and
// prints each read-out file as it lands in the archive folder, the rows each processed file stored per
// table and the rows the MMS read-out stored. Ctrl+C stops everything it started.
//
// Usage: chain-demo [--soak N] [folder]   (default: a new folder under the system's temporary folder)
// The programs are taken from chain-demo's own folder. QUORVEL_CLOCK_SCALE (default 5) speeds up the
// programs' timers.
//
// --soak N: only the direct line's device and the MMS meter, made due again after each round until N reader
// runs have ended (each round reads every device anew: the hourly records the last round stored are deleted
// first). The resident memory of the communication manager, the scheduler and the automatic processing,
// their heaps trimmed first (through gdb, when it is installed), is printed along the way, and at the end
// the growth of each per reader run, per scheduler cycle and per processed file. Then everything started is
// stopped.

#include "common/FirebirdUtils.h"
#include "common/FormUtils.h"
#include "common/IniFile.h"
#include "dbupgrade/SchemaScripts.h"
#include "dbupgrade/UpgradeProgram.h"
#include "lis200sim/Lis200Simulator.h"
#include "mmssim/MmsSimulator.h"
#include "modemlis200/ModemLis200Peer.h"
#include "platform/FirebirdEnvironment.h"
#include "platform/MessageBus.h"
#include "pty/StopSignals.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QSet>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTemporaryDir>
#include <QTimer>

#include <ibase.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <exception>
#include <map>
#include <memory>
#include <thread>
#include <sys/prctl.h>
#include <unistd.h>

using namespace quorvel;

namespace {

void say(const QString &line)
{
  std::printf("%s\n", line.toLocal8Bit().constData());
  std::fflush(stdout);
}

quint16 freePort()
{
  QTcpServer s;
  s.listen(QHostAddress::Any, 0);
  return s.serverPort();
}

struct Device {
  qint64 number;
  int com;
  QString phone;  // empty: a direct line
};

const Device kDevices[] = {{10000001, 3, {}}, {10000002, 4, QStringLiteral("5550102")}};
constexpr qint64 kMmsDevice = 10000003;
const char *const kPrograms[] = {"Quorvel_MCS", "Quorvel_PLN", "Quorvel_RDA", "Quorvel_DTA"};

// Rows of the device per table that holds a device number, for the tables that have any (none while the
// database cannot be read).
std::map<QString, int> rowsPerTable(const QString &database, qint64 device)
try {
  std::map<QString, int> out;
  common::FirebirdDatabase db;
  if (!common::OpenInterbaseDatabase(db, database, QStringLiteral("SYSDBA"), QStringLiteral("masterkey")))
    return out;
  const std::optional<QStringList> tables = common::GetQuerySingleFieldValuesAsStringList(
      db, QStringLiteral("SELECT TRIM(r.RDB$RELATION_NAME) FROM RDB$RELATION_FIELDS r JOIN RDB$RELATIONS t ON "
                         "t.RDB$RELATION_NAME = r.RDB$RELATION_NAME WHERE r.RDB$FIELD_NAME = 'DEVNUM' AND "
                         "t.RDB$VIEW_BLR IS NULL AND r.RDB$RELATION_NAME NOT STARTING WITH 'X_'"));
  for (const QString &table : tables.value_or(QStringList())) {
    if (!common::IsSqlIdentifier(table))
      continue;
    const int n = common::GetQueryAloneFieldValue(db, "SELECT COUNT(*) FROM " + table + " WHERE DEVNUM = :p1",
                                                  QVariantList{device}, 0)
                      .toInt();
    if (n > 0)
      out[table] = n;
  }
  common::Commit_Transaction(db);
  return out;
} catch (const std::exception &) {
  return {};
}

// Resident memory of a process in kB, its heap trimmed first when gdb can do it; -1 when it has ended.
qint64 trimmedRssKb(qint64 pid)
{
  static const QString gdb = QStandardPaths::findExecutable(QStringLiteral("gdb"));
  if (!gdb.isEmpty()) {
    QProcess trim;
    trim.setProcessChannelMode(QProcess::MergedChannels);
    trim.start(gdb, {QStringLiteral("-batch"), QStringLiteral("-nx"), QStringLiteral("-p"), QString::number(pid),
                     QStringLiteral("-ex"), QStringLiteral("call (int) malloc_trim(0)")});
    if (!trim.waitForFinished(60000))
      trim.kill();
  }
  QFile status(QStringLiteral("/proc/%1/status").arg(pid));
  if (!status.open(QIODevice::ReadOnly))
    return -1;
  const QRegularExpressionMatch m =
      QRegularExpression(QStringLiteral("VmRSS:\\s+(\\d+) kB")).match(QString::fromLatin1(status.readAll()));
  return m.hasMatch() ? m.captured(1).toLongLong() : -1;
}

}  // namespace

int main(int argc, char **argv)
{
  const tools::StopSignals stop;  // Ctrl+C is taken by a thread of ours; the programs die by their ids
  QCoreApplication app(argc, argv);
  const QString bin = QCoreApplication::applicationDirPath();
  QStringList args = app.arguments().mid(1);
  int soakRuns = 0;
  if (const qsizetype at = args.indexOf(QStringLiteral("--soak")); at >= 0) {
    soakRuns = args.value(at + 1).toInt();
    if (soakRuns < 1) {
      say(QStringLiteral("chain-demo: --soak needs a number of reader runs"));
      return 1;
    }
    args.remove(at, 2);
  }
  platform::prepareFirebirdEnvironment(bin);

  QTemporaryDir temporary(QDir::temp().filePath(QStringLiteral("quorvel-chain-demo-XXXXXX")));
  temporary.setAutoRemove(false);
  const QString folder = !args.isEmpty() ? QDir(args.first()).absolutePath() : temporary.path();
  if (!QDir().mkpath(folder) || !QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty()) {
    say(QStringLiteral("chain-demo: the folder %1 must be new or empty").arg(folder));
    return 1;
  }
  QDir dir(folder);
  for (const char *sub : {"ARC", "OBS", "LOG", "bus"})
    dir.mkpath(QString::fromLatin1(sub));
  say(QStringLiteral("Folder: %1").arg(folder));

  // The programs, the suite's libraries they look for beside themselves and the archive definitions beside
  // Quorvel.ini: the programs find it in their own folder.
  QStringList files = QDir(bin).entryList({QStringLiteral("lib*.so")}, QDir::Files);
  for (const char *name : kPrograms)
    files << QString::fromLatin1(name);
  for (const QString &name : files) {
    const QString from = bin + u'/' + name;
    const QString to = dir.filePath(name);
    if (::link(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0 && !QFile::copy(from, to)) {
      say(QStringLiteral("chain-demo: cannot put %1 into the folder (build the suite first)").arg(from));
      return 1;
    }
  }
  QFile::copy(bin + QStringLiteral("/ARCHIV.DEF"), dir.filePath(QStringLiteral("ARCHIV.DEF")));
  {
    QFile commands(dir.filePath(QStringLiteral("ActualData.wpp")));
    if (commands.open(QIODevice::WriteOnly))
      commands.write(sim::Lis200Content::ek270InServiceCommands());
  }

  const QString database = dir.filePath(QStringLiteral("Quorvel.fdb"));
  say(QStringLiteral("Creating the local database %1 from the schema ...").arg(database));
  try {
    dbupgrade::createQuorvelDatabase(database);
  } catch (const std::exception &e) {
    say(QStringLiteral("chain-demo: %1").arg(QString::fromUtf8(e.what())));
    return 1;
  }

  const QString ip = common::GetIP();
  const quint16 port = freePort();
  std::map<qint64, std::unique_ptr<sim::Lis200Simulator>> direct;
  std::map<qint64, QDateTime> firstStored;  // per LIS-200 device: the record stored before the first read
  std::map<qint64, std::unique_ptr<tools::ModemLis200Peer>> modems;
  std::unique_ptr<sim::MmsSimulator> mms;
  const QString ini = dir.filePath(QStringLiteral("Quorvel.ini"));
  {
    common::FirebirdDatabase db;
    if (ip.isEmpty() || !common::OpenInterbaseDatabase(db, database, QStringLiteral("SYSDBA"), QStringLiteral("masterkey"))) {
      say(QStringLiteral("chain-demo: no address of this PC or no database"));
      return 1;
    }
    // The administrator, as the installation creates him: the windows that ask for him open on this database.
    dbupgrade::EnsureAdministratorRow(db, nullptr);
    say(QStringLiteral("Administrator: QuorvelADMIN with the default password"));
    say(QStringLiteral("Topology: central communication server %1:%2").arg(ip).arg(port));
    common::ExecIBQueryInTransaction(db,
                                     QStringLiteral("INSERT INTO X_COMMSERVER (ID, NAME, IPADDRESS, PORT, SOCKETLEVEL) "
                                                    "VALUES (1, 'localhost', :p1, :p2, 'Quorvel_Connect_CenterSRV')"),
                                     QVariantList{ip, port});
    int channel = 1;
    for (const Device &d : kDevices) {
      if (soakRuns > 0 && !d.phone.isEmpty())
        continue;  // the soak's rounds are quick: the direct line and the MMS meter
      const sim::Lis200Content content = sim::Lis200Content::ek270InService(d.number, 24);
      // The device was read before: its first record is stored, as the device holds it (record and archive
      // number, moment, counters), so the scheduler asks from there on.
      const QStringList first = content.archives[3].records.value(0).mid(1).chopped(1).split(QStringLiteral(")("));
      firstStored[d.number] = QDateTime::fromString(first.value(2), QStringLiteral("yyyy-MM-dd,hh:mm:ss"));
      common::ExecIBQueryInTransaction(
          db,
          QStringLiteral("INSERT INTO INT260 (DEVNUM, FLOWNUM, DEVDATE, VOLRTOT, VOLSTTOT, STAE, GLNUM, ARCNUM) "
                         "VALUES (:p1, 1, :p2, :p3, :p4, :p5, :p6, :p7)"),
          QVariantList{d.number, firstStored[d.number],
                       first.value(3).toDouble(), first.value(4).toDouble(), first.value(5),
                       first.value(0).toInt(), first.value(1).toInt()});
      QString pty;
      if (d.phone.isEmpty()) {
        direct[d.number] = std::make_unique<sim::Lis200Simulator>(content);
        pty = direct[d.number]->startPty();
      } else {
        modems[d.number] = std::make_unique<tools::ModemLis200Peer>(tools::ModemScript{}, content);
        pty = modems[d.number]->start();
      }
      if (pty.isEmpty()) {
        say(QStringLiteral("chain-demo: cannot open a pty pair"));
        return 1;
      }
      common::WriteIni(ini, QStringLiteral("ComPorts"), QStringLiteral("COM%1").arg(d.com), pty);
      common::ExecIBQueryInTransaction(
          db,
          QStringLiteral("INSERT INTO X_DEVICE (DEVNUM, DEVTYPE, ACCESSLEVEL, FREQUENCY, INITPARAMS, PHONENUMBER, "
                         "READOUTARCHIVES) VALUES (:p1, 'EK270', 's', 1, '9600,E,7,1', :p2, '3')"),
          QVariantList{d.number, d.phone});
      common::ExecIBQueryInTransaction(
          db,
          QStringLiteral("INSERT INTO X_CHANNEL (ID, COMMSERVERID, CHANTYPE, DEVNUM, INITPARAMS, COMPORT, NAME) "
                         "VALUES (:p1, 1, :p2, :p3, '9600,E,7,1', :p4, :p5)"),
          QVariantList{channel++, d.phone.isEmpty() ? QStringLiteral("безмодемный") : QStringLiteral("модемный"),
                       d.phone.isEmpty() ? QVariant(d.number) : QVariant(), d.com,
                       d.phone.isEmpty() ? QStringLiteral("Прямой") : QStringLiteral("Модем")});
      say(QStringLiteral("Device %1 (EK270, %2 hourly records) on COM%3 = %4%5")
              .arg(d.number)
              .arg(content.archives[3].records.size())
              .arg(d.com)
              .arg(pty, d.phone.isEmpty() ? QStringLiteral(", direct line")
                                          : QStringLiteral(", behind a modem, phone ") + d.phone));
    }
    // The QSonic meter: three days of hourly entries, read over MMS straight into the database.
    const QDateTime now = QDateTime::currentDateTime();
    const QDateTime hour(now.date(), QTime(now.time().hour(), 0), Qt::UTC);
    sim::MmsSimContent content = sim::MmsSimContent::qsonic(72, 1, hour.addDays(-3));
    content.serialNumber = QByteArray::number(kMmsDevice);
    mms = std::make_unique<sim::MmsSimulator>(std::move(content));
    const quint16 mmsPort = mms->start();
    if (mmsPort == 0) {
      say(QStringLiteral("chain-demo: cannot listen for the MMS simulator"));
      return 1;
    }
    common::ExecIBQueryInTransaction(
        db,
        QStringLiteral("INSERT INTO X_DEVICE (DEVNUM, DEVTYPE, ACCESSLEVEL, FREQUENCY, INITPARAMS, RINT2, READOUTARCHIVES) "
                       "VALUES (:p1, 'QsonicMax', 's', 1, '127.0.0.1', :p2, '1')"),
        QVariantList{kMmsDevice, mmsPort});
    common::ExecIBQueryInTransaction(
        db,
        QStringLiteral("INSERT INTO X_CHANNEL (ID, COMMSERVERID, CHANTYPE, DEVNUM, INITPARAMS, COMPORT, NAME) "
                       "VALUES (:p1, 1, 'TCP/IP', :p2, '127.0.0.1', :p3, 'TCP/IP')"),
        QVariantList{channel++, kMmsDevice, mmsPort});
    say(QStringLiteral("Device %1 (QSonic meter, 72 hourly entries) on TCP/IP 127.0.0.1:%2").arg(kMmsDevice).arg(mmsPort));
  }
  const std::pair<const char *, QString> settings[] = {
      {"DatabaseConnection/ServerDatabase", database}, {"DatabaseConnection/LocalDatabase", database},
      {"DatabaseConnection/LocalLogin", QStringLiteral("SYSDBA")}, {"DIRECTORIES/ARCDIR", dir.filePath("ARC") + u'/'},
      {"DIRECTORIES/OBSDir", dir.filePath("OBS")}, {"DIRECTORIES/LOGDir", dir.filePath("LOG")},
      {"Interface/SHD_VerboseLog", QStringLiteral("ON")}};
  for (const auto &[key, value] : settings) {
    const QStringList parts = QString::fromLatin1(key).split(u'/');
    common::WriteIni(ini, parts[0], parts[1], value);
  }
  // The reader's answer time-outs stay generous on the faster clock (the modem's run in real time).
  for (const char *key : {"FirstSignTO", "NextSignTO", "IdentFirstSignTO", "IdentNextSignTO"})
    common::WriteIni(dir.filePath(QStringLiteral("QuorvelRDS.ini")), QStringLiteral("CONNECT"), QString::fromLatin1(key),
                     QStringLiteral("40000"));
  say(QStringLiteral("Wrote %1").arg(ini));

  QStringList env = QProcess::systemEnvironment();
  env << QStringLiteral("QT_QPA_PLATFORM=offscreen") << QStringLiteral("QUORVEL_BUS_DIR=") + dir.filePath("bus");
  // Outside a desktop session the programs' runtime folder is one of the folder's own.
  if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
    dir.mkpath(QStringLiteral("runtime"));
    QFile::setPermissions(dir.filePath("runtime"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    env << QStringLiteral("XDG_RUNTIME_DIR=") + dir.filePath("runtime");
  }
  if (qEnvironmentVariableIsEmpty("QUORVEL_CLOCK_SCALE"))
    env << QStringLiteral("QUORVEL_CLOCK_SCALE=5");
  // A sanitized build (the test build) must not bury the demonstration under the database client's leaks.
  if (qEnvironmentVariableIsEmpty("ASAN_OPTIONS"))
    env << QStringLiteral("ASAN_OPTIONS=detect_leaks=0");
  std::vector<std::unique_ptr<QProcess>> started;
  auto launch = [&](const QString &name, const QStringList &arguments) {
    auto p = std::make_unique<QProcess>();
    p->setEnvironment(env);
    p->setWorkingDirectory(folder);
    p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p->setStandardOutputFile(QProcess::nullDevice());
    // The programs end with the demonstration, however it ends.
    p->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    p->start(dir.filePath(name), arguments);
    if (p->waitForStarted(30000))
      say(QStringLiteral("Started %1 (process %2)").arg(name).arg(p->processId()));
    else
      say(QStringLiteral("chain-demo: %1 did not start: %2").arg(name, p->errorString()));
    started.push_back(std::move(p));
  };
  launch(QStringLiteral("Quorvel_MCS"), {});
  // The scheduler ends when it finds no router: it starts once the manager listens.
  say(QStringLiteral("Waiting for the communication manager's router on port %1 ...").arg(port));
  for (int i = 0; i < 600; ++i) {
    QTcpSocket probe;
    probe.connectToHost(ip, port);
    if (probe.waitForConnected(500))
      break;
    QThread::msleep(500);
  }
  launch(QStringLiteral("Quorvel_PLN"), {});
  launch(QStringLiteral("Quorvel_DTA"), {QStringLiteral("dbtype\\LocalFB")});
  say(QStringLiteral("Waiting for the scheduler to plan the devices; Ctrl+C stops everything."));

  QSet<QString> landed, processed;
  std::map<QString, int> mmsRows;  // the MMS device's rows at the last look
  bool mmsShown = false;
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, [&] {
    for (QDirIterator it(dir.filePath("ARC"), {QStringLiteral("*.rdt")}, QDir::Files); it.hasNext();) {
      const QString file = it.next();
      if (!landed.contains(QFileInfo(file).fileName())) {
        landed << QFileInfo(file).fileName();
        say(QStringLiteral("Read-out file landed: %1 (%2 bytes)").arg(file).arg(QFileInfo(file).size()));
      }
    }
    for (QDirIterator it(dir.filePath("OBS"), {QStringLiteral("*.rdt")}, QDir::Files, QDirIterator::Subdirectories);
         it.hasNext();) {
      const QString file = it.next();
      if (processed.contains(file))
        continue;
      processed << file;
      if (soakRuns > 0)
        continue;  // the soak tells its figures only
      say(QStringLiteral("Processed: %1").arg(file));
      for (const Device &d : kDevices)
        if (QFileInfo(file).fileName().contains(QString::number(d.number)))
          for (const auto &[table, rows] : rowsPerTable(database, d.number))
            say(QStringLiteral("  device %1: %2 rows in %3").arg(d.number).arg(rows).arg(table));
    }
    // The MMS read-out stores its journals itself: its rows are shown once they stop growing.
    if (!mmsShown && soakRuns == 0) {
      const std::map<QString, int> rows = rowsPerTable(database, kMmsDevice);
      const bool journals = std::any_of(rows.begin(), rows.end(), [](const auto &row) {
        return row.first.startsWith(QStringLiteral("MMS_")) && row.first != QStringLiteral("MMS_DEVICES");
      });
      if (journals && rows == mmsRows) {
        mmsShown = true;
        say(QStringLiteral("MMS read-out of device %1 stored:").arg(kMmsDevice));
        for (const auto &[table, n] : rows)
          say(QStringLiteral("  device %1: %2 rows in %3").arg(kMmsDevice).arg(n).arg(table));
      }
      mmsRows = rows;
    }
  });
  watch.start(1000);

  // The soak: a round ends when each device's reader has ended and the archive folder holds no read-out
  // file; then every device is made due again and the scheduler is told to leave its rest.
  struct Sample {
    int runs, cycles, files;
    qint64 kb[3];
  };
  std::vector<Sample> samples;
  QSet<qint64> readersSeen;
  int runs = 0, rounds = 0, roundStartRuns = 0;
  const int devicesPerRound = int(firstStored.size()) + 1;
  // The windows' logs fill up to their bounds first: the growth counts from a quarter of the runs on.
  const int warmUp = std::max(10, soakRuns / 4);
  const char *const watched[] = {"Quorvel_MCS", "Quorvel_PLN", "Quorvel_DTA"};
  const auto sample = [&] {
    Sample x{runs, rounds, int(processed.size()), {}};
    QStringList line;
    for (int i = 0; i < 3; ++i) {
      x.kb[i] = started[size_t(i)]->state() == QProcess::Running ? trimmedRssKb(started[size_t(i)]->processId()) : -1;
      line << QStringLiteral("%1 %2 MB").arg(QString::fromLatin1(watched[i])).arg(double(x.kb[i]) / 1024, 0, 'f', 1);
    }
    samples.push_back(x);
    say(QStringLiteral("Soak: %1 reader runs, %2 cycles, %3 files processed: %4")
            .arg(runs).arg(rounds).arg(x.files).arg(line.join(QStringLiteral(", "))));
  };
  const auto dueAgain = [&] {
    common::FirebirdDatabase db;
    if (!common::OpenInterbaseDatabase(db, database, QStringLiteral("SYSDBA"), QStringLiteral("masterkey")))
      return;
    for (const auto &[device, first] : firstStored)
      common::ExecIBQueryInTransaction(db, QStringLiteral("DELETE FROM INT260 WHERE DEVNUM = :p1 AND DEVDATE > :p2"),
                                       QVariantList{device, first});
    common::ExecIBQueryInTransaction(db, QStringLiteral("UPDATE X_DEVICE SET ENQUERY_DATE = NULL, RECENT_START = NULL, "
                                                        "RECENT_STOP = NULL, SILENCECOUNT = 0"));
    platform::postToBusClass(QStringLiteral("TQuorvelSchedulerMainForm"), 1225);
  };
  QTimer soak;
  QObject::connect(&soak, &QTimer::timeout, [&] {
    QSet<qint64> now;
    for (QDirIterator procs(QStringLiteral("/proc"), QDir::Dirs | QDir::NoDotAndDotDot); procs.hasNext();) {
      const QString entry = procs.next();
      if (QFileInfo(entry + QStringLiteral("/exe")).symLinkTarget() == dir.filePath(QStringLiteral("Quorvel_RDA")))
        now << QFileInfo(entry).fileName().toLongLong();
    }
    for (const qint64 pid : std::as_const(readersSeen))
      if (!now.contains(pid))
        ++runs;
    readersSeen = now;
    const bool filesLeft =
        !QDir(dir.filePath("ARC")).entryList({QStringLiteral("*.rdt"), QStringLiteral("*.~rdt")}, QDir::Files).isEmpty();
    if (runs - roundStartRuns < devicesPerRound || !now.isEmpty() || filesLeft)
      return;
    ++rounds;
    roundStartRuns = runs;
    if ((samples.empty() && runs >= warmUp) || (!samples.empty() && runs >= soakRuns) ||
        (!samples.empty() && runs - samples.back().runs >= std::max(devicesPerRound, soakRuns / 5)))
      sample();
    if (runs >= soakRuns && samples.size() > 1) {
      const Sample &a = samples.front(), &b = samples.back();
      say(QStringLiteral("Soak: growth from reader run %1 to %2 (%3 cycles, %4 files processed):")
              .arg(a.runs).arg(b.runs).arg(b.cycles - a.cycles).arg(b.files - a.files));
      const int per[] = {b.runs - a.runs, b.cycles - a.cycles, b.files - a.files};
      const char *const unit[] = {"reader run", "cycle", "processed file"};
      for (int i = 0; i < 3; ++i)
        say(QStringLiteral("  %1: %2 -> %3 MB, %4 kB per %5")
                .arg(QString::fromLatin1(watched[i]))
                .arg(double(a.kb[i]) / 1024, 0, 'f', 1)
                .arg(double(b.kb[i]) / 1024, 0, 'f', 1)
                .arg(double(b.kb[i] - a.kb[i]) / std::max(1, per[i]), 0, 'f', 2)
                .arg(QString::fromLatin1(unit[i])));
      ::kill(::getpid(), SIGTERM);  // ends as Ctrl+C does: the waiting thread takes it
      return;
    }
    dueAgain();
  });
  if (soakRuns > 0) {
    qputenv("QUORVEL_BUS_DIR", QFile::encodeName(dir.filePath("bus")));
    say(QStringLiteral("Soak: %1 reader runs, %2 devices a cycle; memory from run %3 on")
            .arg(soakRuns)
            .arg(devicesPerRound)
            .arg(warmUp));
    soak.start(500);
  }

  std::thread waiter([&] {
    stop.wait();
    QMetaObject::invokeMethod(&app, &QCoreApplication::quit, Qt::QueuedConnection);
  });
  app.exec();
  waiter.join();
  say(QStringLiteral("Stopping what was started ..."));
  // The programs and the readers the manager started (detached) from this folder get their clean stop
  // (SIGTERM); what still runs after 10 s is killed.
  std::vector<pid_t> running;
  for (auto &p : started)
    if (p->state() != QProcess::NotRunning && p->processId() > 0)
      running.push_back(pid_t(p->processId()));
  const QString reader = dir.filePath(QStringLiteral("Quorvel_RDA"));
  for (QDirIterator procs(QStringLiteral("/proc"), QDir::Dirs | QDir::NoDotAndDotDot); procs.hasNext();) {
    const QString entry = procs.next();
    if (QFileInfo(entry + QStringLiteral("/exe")).symLinkTarget() == reader) {
      running.push_back(pid_t(QFileInfo(entry).fileName().toLongLong()));
      say(QStringLiteral("Stopped reader process %1").arg(QFileInfo(entry).fileName()));
    }
  }
  for (const pid_t pid : running)
    ::kill(pid, SIGTERM);
  // A process is gone once it is reaped or left as a zombie.
  const auto gone = [](pid_t pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
      return true;
    const QByteArray text = stat.readAll();
    const qsizetype end = text.lastIndexOf(')');
    return end < 0 || text.mid(end + 2, 1) == "Z";
  };
  QElapsedTimer stopping;
  stopping.start();
  for (auto &p : started)
    p->waitForFinished(int(std::max<qint64>(0, 10000 - stopping.elapsed())));
  while (stopping.elapsed() < 10000 && !std::all_of(running.cbegin(), running.cend(), gone))
    QThread::msleep(100);
  for (const pid_t pid : running)
    if (!gone(pid)) {
      say(QStringLiteral("Killed process %1, still running 10 s after its stop").arg(pid));
      ::kill(pid, SIGKILL);
    }
  for (auto &p : started)
    p->waitForFinished(10000);
  // The embedded engine's threads end before the process is torn down.
  fb_shutdown(10000, fb_shutrsn_app_stopped);
  say(QStringLiteral("Done; the folder %1 keeps the database, files and logs.").arg(folder));
  return 0;
}
