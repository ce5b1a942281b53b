#include <gtest/gtest.h>

#include "ClassicRig.h"
#include "modemsim/ModemSimulator.h"
#include "platform/ComPorts.h"
#include "pty/PtyPeer.h"
#include "readout/ModemLineSupport.h"
#include "readout/RdtCheck.h"
#include "readout/ReaderLog.h"

#include <QTimer>

using namespace quorvel;
using namespace quorvel::testing;

namespace {

// Steps that end chosen passes with a job code, as the read-out does, after recording the range the
// pass was given for archive 3.
struct ScriptedSteps : readout::TReadoutSteps {
  void CheckDevice(readout::TReadoutJob &job) override
  {
    ranges << std::make_pair(job.param.men_ArrRORange[3], job.param.mdo_ArrValue[3]);
    if (codes.isEmpty())
      return readout::TReadoutSteps::CheckDevice(job);
    const int code = codes.takeFirst();
    if (code == 104) {  // broke off inside archive 3
      job.ctx.gre_Settings.min_CurrentArc = 3;
      job.ctx.gre_Settings.mar_CurrentValue[3] = reached;
    }
    throw readout::TJobEnd{code};
  }
  QList<int> codes;
  QList<std::pair<readout::TRoRange, double>> ranges;
  QDateTime reached = QDateTime(QDate(2025, 6, 1), QTime(7, 0));
};

QString dump(const RecordingLog &log)
{
  return log.lines.join(u'\n');
}

// The device behind the modem simulator on a pty as COM3, dialled by the job.
struct ModemLine {
  explicit ModemLine(ClassicRig &r, tools::ModemScript script = {})
      : rig(r), modem(std::move(script), [&r] { return r.clock.nowMs(); }),
        device(r.sim.withDevice([](sim::Lis200Device &d) { return d.content(); }))
  {
    const QString path = startModemLine(peer, modem, device);
    rig.quorvelIni("ComPorts", "COM3", path);
    rig.serial = std::make_unique<comm::TSerialDriver>(&rig.clock, rig.dir.path(), nullptr);
    rig.rds("CONNECT", "VIAMODEM", "1");
    rig.rds("CONNECT", "PHONE0", "0123456");
  }
  // Loads the settings and gives the modem the peer's answer times.
  void load()
  {
    rig.load();
    comm::TSettings &s = rig.ctx.gre_Settings;
    s.mbo_DCD = s.mbo_DSR = s.mbo_CTS = false;  // a pty has no modem lines
    s.mst_ResetString = QStringLiteral("Z");
    s.mst_Normal = QStringLiteral("&F");
    s.min_Timeout = int(rig.clock.answerMs());
    s.min_InitTimeOut = int(rig.clock.answerMs());
    s.min_DialTimeOut = int(2 * rig.clock.answerMs());
  }
  ClassicRig &rig;
  tools::ModemSimulator modem;
  sim::Lis200Device device;
  tools::PtyPeer peer;
};

// The job's log lines are written as usual; the first archive 3 read starts the line break.
void breakInArchive3(ClassicRig &rig, std::function<void()> cut)
{
  rig.log.onLine = [&rig, cut = std::move(cut), done = false](const QString &kind, const QString &message) mutable {
    readout::AppendLogLine(rig.ctx.gst_LogFile, rig.ctx.now(), kind, message);
    if (!done && message == QStringLiteral("Архив 3: Старт считывания")) {
      done = true;
      cut();
    }
  };
}

// A second pass ran, and each pass left an RDT file of its own, head and device data first, every
// section sealed. Returns the files.
QStringList expectWholeRepeatFiles(const ClassicRig &rig)
{
  EXPECT_TRUE(rig.log.lines.contains(QStringLiteral("M Cеанс 2"))) << dump(rig.log).toStdString();
  const QStringList rdt = rig.files(QStringLiteral("*rdt*"));
  EXPECT_EQ(rdt.size(), 2);
  for (const QString &name : rdt) {
    SCOPED_TRACE(name.toStdString());
    const QByteArray file = rig.read(name);
    EXPECT_TRUE(file.startsWith("[Application] \r\n")) << file.left(40).toStdString();
    EXPECT_TRUE(file.contains("*[Corrector Archive]\r\n"));
    EXPECT_TRUE(file.contains("\r\n[Actual counters]\r\n"));
    EXPECT_GE(verifyTrailers(file), 3);
  }
  return rdt;
}

}  // namespace

TEST(ClassicJob, ReadsRdtFilesWithTheirCrcTail)
{
  ClassicRig rig;
  rig.rds("PARAM", "WriteArcTxt", "1");
  rig.usePty();
  rig.load();
  ASSERT_EQ(rig.job.Run(), 0) << dump(rig.log).toStdString();
  EXPECT_EQ(rig.log.lines.last(), "M Задание завершено");
  const QStringList rdt = rig.files(QStringLiteral("*rdt*"));
  ASSERT_EQ(rdt.size(), 1) << rdt.join(u',').toStdString();
  EXPECT_FALSE(rdt[0].contains(u'~'));
  expectCrcTail(rig.read(rdt[0]));
  EXPECT_TRUE(rig.ctx.StringlistNameFiles.isEmpty());
  EXPECT_FALSE(rig.job.Busy());
  // The job's log file carries no device number.
  EXPECT_TRUE(QFileInfo(rig.ctx.gst_LogFile).fileName().endsWith(QStringLiteral("_QUORVEL_RDS.log")));
}

TEST(ClassicJob, ReadsAgrFilesOverLoopbackTcp)
{
  ClassicRig rig;
  rig.useTcp();
  rig.load();
  ASSERT_EQ(rig.job.Run(), 0) << dump(rig.log).toStdString();
  const QStringList agr = rig.files(QStringLiteral("*.AGR"));
  ASSERT_EQ(agr.size(), 1);
  expectCrcTail(rig.read(agr[0]));
}

TEST(ClassicJob, ReadsThroughTheModemAfterTheTelephoneDialog)
{
  ClassicRig rig;
  ModemLine line(rig);
  rig.rds("PARAM", "DIALOG", "1");  // the telephone dialog is asked for
  line.load();
  comm::TSettings &s = rig.ctx.gre_Settings;
  // The interactive mode asks for the number even when one is set, and the mode dialog after connecting.
  ASSERT_TRUE(s.mbo_Dialog);
  struct ArchivesOnly : readout::ReaderActions {
    int SelectReadMode() override { return readout::RM_Archive; }
  } archives;
  readout::ReaderActions *const before = rig.ctx.actions;
  rig.ctx.actions = &archives;
  const int code = rig.job.Run();
  line.peer.stop();
  ASSERT_EQ(code, 0) << dump(rig.log).toStdString();
  EXPECT_EQ(rig.host.telephoneQuestions, 1);
  EXPECT_TRUE(line.modem.commands().contains(QStringLiteral("ATDP0123456"))) << line.modem.commands().join(u',').toStdString();
  EXPECT_TRUE(line.modem.hungUp());
  const QStringList agr = rig.files(QStringLiteral("*.AGR"));
  ASSERT_EQ(agr.size(), 1);
  expectCrcTail(rig.read(agr[0]));

  // A cancelled number ends the job before any call.
  rig.host.telephoneOk = false;
  EXPECT_EQ(rig.job.Run(), readout::EX_USERABORT);
  EXPECT_EQ(rig.log.lines.last(), "M Задание не было выполнено: задание отменено пользователем");
  rig.ctx.actions = before;
}

TEST(ClassicJob, RepeatsFollowTheJobCode)
{
  struct Case {
    int tries;
    QList<int> codes;
    int passes;
    QStringList sessions;
    int result;
  };
  const QList<Case> cases = {
      {1, {200}, 1, {}, 200},
      {3, {104, 104}, 3, {"M Cеанс 2", "M Cеанс 3"}, 0},
      {3, {104, 104, 104}, 3, {"M Cеанс 2", "M Cеанс 3"}, 104},
      {2, {-3, -3}, 2, {"M Cеанс 2"}, -3},  // an unlisted code is a try like the others
      {1, {301}, 2, {}, 0},
      {1, {502}, 2, {}, 0},
      {3, {120}, 1, {}, 120},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(QString::number(c.codes.first()).toStdString() + " tries " + std::to_string(c.tries));
    ClassicRig rig;
    rig.usePty();
    rig.rds("CONNECT", "REPDIALNUM", QString::number(c.tries));
    rig.load();
    ScriptedSteps steps;
    steps.codes = c.codes;
    rig.job.steps = &steps;
    const qint64 start = rig.clock.nowMs();
    EXPECT_EQ(rig.job.Run(), c.result) << dump(rig.log).toStdString();
    EXPECT_EQ(steps.ranges.size(), c.passes);
    QStringList sessions;
    for (const QString &line : rig.log.lines)
      if (line.startsWith(QStringLiteral("M Cеанс")))
        sessions << line;
    EXPECT_EQ(sessions, c.sessions);
    EXPECT_EQ(rig.log.lines.count(QStringLiteral("M Повтор задания будет выполнен через 30 сек.")), c.sessions.size());
    EXPECT_GE(rig.clock.nowMs() - start, 30000LL * c.sessions.size());
    if (c.codes.first() == 301 || c.codes.first() == 502)
      EXPECT_TRUE(rig.log.lines.contains(QStringLiteral("M Изменён адрес прибора")));
    EXPECT_EQ(rig.log.lines.last(), c.result == 0 ? QStringLiteral("M Задание завершено")
                                                  : QStringLiteral("M Задание не было выполнено: ") +
                                                        readout::JobMsgDecoder(c.result));
    if (c.codes.first() == 104 && c.passes > 1) {
      // The first pass read from the range; the repeat resumes archive 3 where it broke off.
      EXPECT_EQ(steps.ranges[0].first, readout::roUntil);
      EXPECT_DOUBLE_EQ(steps.ranges[0].second, 0);
      EXPECT_EQ(steps.ranges[1].first, readout::roUntil);
      EXPECT_DOUBLE_EQ(steps.ranges[1].second, common::ValueOfDateTime(steps.reached));
    }
  }
}

// Modems as they behave, through the job (its "Z|&F" init turns the echo on): unsolicited codes all
// along, an ERROR to an init command, the carrier lost in data mode. Each job ends with its code in bounded time, the port released and a call
// that was made hung up.
TEST(ClassicJob, ModemBehavioursEndTheJobAsTheyShould)
{
  const struct {
    const char *name;
    const char *unsolicited;
    const char *refused;
    bool loseCarrier;
    int code;
  } cases[] = {{"RING every 1.5 s", "RING", "", false, 0},
               {"+CREG every 1.5 s", "+CREG: 1", "", false, 0},
               {"ERROR to an init command", "", "AT&F", false, readout::RF_ModemInitError},
               {"NO CARRIER in data mode", "", "", true, readout::RF_CONNABORT}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    tools::ModemScript script;
    script.unsolicited = QString::fromLatin1(c.unsolicited);
    if (*c.refused)
      script.errorCommands = {QString::fromLatin1(c.refused)};
    ClassicRig rig;
    ModemLine line(rig, script);
    rig.rds("CONNECT", "REPDIALNUM", "1");
    line.load();
    rig.log.onLine = [&](const QString &kind, const QString &message) {
      readout::AppendLogLine(rig.ctx.gst_LogFile, rig.ctx.now(), kind, message);
      if (c.loseCarrier && message == QStringLiteral("Выборка архива 3"))
        line.modem.loseCarrier();
    };
    const qint64 begin = rig.clock.nowMs();
    EXPECT_EQ(rig.job.Run(), c.code) << dump(rig.log).toStdString();
    EXPECT_LT(rig.clock.nowMs() - begin, 200 * rig.clock.answerMs());
    if (*c.refused) {
      EXPECT_TRUE(rig.log.lines.contains(QStringLiteral("M Модем ответил на команду AT&F: ERROR")));
      EXPECT_FALSE(line.modem.commands().join(u',').contains(QStringLiteral("ATD")));
    } else {
      EXPECT_EQ(line.modem.commands().last(), QStringLiteral("ATH"));
    }
    EXPECT_TRUE(platform::ComPortHold(line.peer.slavePath()).held());
    line.peer.stop();
  }
}

// Calls as modems make them: RING or +CREG every 0.5 or 1.5 s until the dial, a CONNECT that takes 6 or
// 20 s (dial time-out 30 s, the modem's pause inside a line 2 s), numeric result codes (V0, CONNECT 9600
// as "12"). Each call connects and the device is read.
TEST(ClassicJob, CallsConnectWhateverTheModemSendsBeforeTheirResult)
{
  const struct {
    const char *unsolicited;
    qint64 every, connectAfter;
    bool numeric;
  } cases[] = {{"RING", 500, 6000, false},     {"+CREG: 1", 1500, 6000, false}, {"RING", 1500, 20000, false},
               {"+CREG: 1", 500, 20000, false}, {"", 0, 0, true},               {"RING", 500, 6000, true}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.unsolicited);
    SCOPED_TRACE(c.connectAfter);
    SCOPED_TRACE(c.numeric);
    tools::ModemScript script;
    script.unsolicited = QString::fromLatin1(c.unsolicited);
    script.unsolicitedEveryMs = c.every;
    script.dialMs = c.connectAfter;
    ClassicRig rig;
    ModemLine line(rig, script);
    rig.rds("CONNECT", "REPDIALNUM", "1");
    line.load();
    comm::TSettings &s = rig.ctx.gre_Settings;
    s.min_Timeout = 2000;
    s.min_DialTimeOut = 30000;
    if (c.numeric)
      s.mst_Normal = QStringLiteral("V0");
    ASSERT_EQ(rig.job.Run(), 0) << dump(rig.log).toStdString();
    EXPECT_EQ(line.modem.commands().filter(QStringLiteral("ATD")).size(), 1);
    EXPECT_EQ(line.modem.commands().last(), QStringLiteral("ATH"));
    EXPECT_EQ(rig.files(QStringLiteral("*.AGR")).size(), 1);
    line.peer.stop();
  }
}

// The carrier drops with the mode selection, inside the programming-mode telegram that answers it, or
// right after that telegram: the job ends as a cancelled connection at once, not after the time-outs of
// a device that does not answer.
TEST(ClassicJob, ACarrierLostAtTheSignOnEndsTheJobAtOnce)
{
  // The first case, the carrier lost with the identification request, is the measure of "at once".
  const struct {
    char at;
    int occurrence, answerBytes;
  } cases[] = {{'!', 1, -1}, {'\n', 2, 0}, {'\n', 2, 5}, {'\n', 2, 1000}};
  qint64 identificationTook = 0;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.at);
    SCOPED_TRACE(c.answerBytes);
    ClassicRig rig;
    ModemLine line(rig);
    rig.rds("CONNECT", "REPDIALNUM", "1");
    line.load();
    line.modem.loseCarrier(c.at, c.occurrence, c.answerBytes);
    const qint64 begin = rig.clock.nowMs();
    EXPECT_EQ(rig.job.Run(), readout::RF_CONNABORT) << dump(rig.log).toStdString();
    const qint64 took = rig.clock.nowMs() - begin;
    if (c.at == '!')
      identificationTook = took;
    else
      EXPECT_LT(took, identificationTook + rig.clock.answerMs() / 2);
    EXPECT_EQ(line.modem.commands().last(), QStringLiteral("ATH"));
    line.peer.stop();
  }
}

// A pass whose carrier drops inside archive 3 ends as a cancelled connection and is repeated; every
// pass writes a whole RDT file, head and device data first, so the repeat file is one the processing takes.
TEST(ClassicJob, RepeatPassAfterALostCarrierWritesAWholeRdtFile)
{
  ClassicRig rig;
  ModemLine line(rig);
  rig.rds("PARAM", "WriteArcTxt", "1");
  rig.rds("CONNECT", "REPDIALNUM", "2");
  line.load();
  breakInArchive3(rig, [&] { line.modem.loseCarrier(); });
  const int code = rig.job.Run();
  line.peer.stop();
  ASSERT_EQ(code, 0) << dump(rig.log).toStdString();
  const QStringList rdt = expectWholeRepeatFiles(rig);
  // Between them the passes hold every record of archive 3.
  QByteArray all;
  for (const QString &name : rdt)
    all += rig.read(name);
  for (const QString &record : line.device.content().archives[3].records)
    EXPECT_TRUE(all.contains(record.toLatin1())) << record.toStdString();
}

// The same over TCP: the link breaks inside archive 3 and the repeat pass writes a whole file again.
TEST(ClassicJob, RepeatPassAfterABrokenTcpLinkWritesAWholeRdtFile)
{
  ClassicRig rig;
  const quint16 port = rig.sim.startTcp();
  rig.rds("CONNECT", "UseWiFi", "1");
  rig.rds("CONNECT", "IPadres", "127.0.0.1");
  rig.rds("CONNECT", "Port", QString::number(port));
  rig.rds("CONNECT", "REPDIALNUM", "2");
  rig.rds("CONNECT", "DIALINTERVAL", "1");
  rig.rds("PARAM", "WriteArcTxt", "1");
  TestClock real(1, TestClock::Waits::Real);  // the TCP driver's pauses are the device's time
  rig.ctx.clock = &real;
  rig.linkClock = &real;
  rig.load();
  breakInArchive3(rig, [&] { rig.sim.breakLink(); });
  ASSERT_EQ(rig.job.Run(), 0) << dump(rig.log).toStdString();
  expectWholeRepeatFiles(rig);
}

TEST(ClassicJob, StopCutsTheRepeatPauseShort)
{
  ClassicRig rig;
  rig.usePty();
  rig.rds("CONNECT", "REPDIALNUM", "3");
  rig.rds("CONNECT", "DIALINTERVAL", "600");
  rig.load();
  ScriptedSteps steps;
  steps.codes = {205, 205, 205};
  rig.job.steps = &steps;
  int waits = 0;
  rig.log.onLine = [&](const QString &, const QString &message) {
    if (message.startsWith(QStringLiteral("Повтор задания")))
      QTimer::singleShot(0, [&] {
        ++waits;
        rig.job.Stop();
      });
  };
  const qint64 start = rig.clock.nowMs();
  EXPECT_EQ(rig.job.Run(), 205);
  EXPECT_EQ(waits, 1);
  EXPECT_EQ(steps.ranges.size(), 1);
  EXPECT_LT(rig.clock.nowMs() - start, 600000);
  EXPECT_FALSE(rig.job.Busy());
  EXPECT_FALSE(rig.job.Stopping());
}

// The repeat pause holds the COM port: no one else opens it until the next pass; a port that cannot be
// held is logged and the pause still runs.
TEST(ClassicJob, TheRepeatPauseHoldsThePort)
{
  for (const bool present : {true, false}) {
    SCOPED_TRACE(present ? "port present" : "port missing");
    ClassicRig rig;
    rig.usePty();
    const QString path = common::IniFile(rig.dir.filePath(QStringLiteral("Quorvel.ini"))).readString(QStringLiteral("ComPorts"), QStringLiteral("COM3"));
    if (!present)
      rig.quorvelIni("ComPorts", "COM3", rig.dir.filePath(QStringLiteral("no-such-port")));
    rig.rds("CONNECT", "REPDIALNUM", "2");
    rig.load();
    ScriptedSteps steps;
    steps.codes = {205, 205};
    rig.job.steps = &steps;
    int heldByJob = -1;
    rig.log.onLine = [&](const QString &, const QString &message) {
      if (message.startsWith(QStringLiteral("Повтор задания")))
        QTimer::singleShot(0, [&] { heldByJob = platform::ComPortHold(path).held() ? 0 : 1; });
    };
    EXPECT_EQ(rig.job.Run(), present ? 205 : readout::RF_UNKOWN);  // a missing port cannot be opened
    EXPECT_EQ(heldByJob, present ? 1 : 0);
    EXPECT_EQ(rig.log.lines.contains(QStringLiteral("M Драйвер COM3 установлен не корректно.")), !present)
        << dump(rig.log).toStdString();
    EXPECT_TRUE(platform::ComPortHold(path).held());  // released after the job
  }
}

TEST(ClassicJob, FewerArchivesThanTheFullSetAreAskedFor)
{
  ClassicRig rig;
  rig.usePty();
  rig.rds("PARAM", "ARCHIV4", "0");
  rig.load();
  rig.host.confirmPartial = false;
  EXPECT_EQ(rig.job.Run(), -1);
  EXPECT_EQ(rig.host.partialQuestions, 1);
  EXPECT_FALSE(rig.log.lines.contains(QStringLiteral("M Старт задания")));
}

TEST(ClassicJob, AutomaticModeServesEachParameterFileInTurn)
{
  ClassicRig rig;
  rig.usePty();
  rig.load();
  const QString task = rig.dir.filePath(QStringLiteral("INI"));
  QDir().mkpath(task);
  for (const char *name : {"a.ini", "b.INI"}) {
    const QString path = task + u'/' + QLatin1String(name);
    QFile::copy(rig.dir.filePath(QStringLiteral("QuorvelRDS.ini")), path);
    common::IniFile(path).writeString(QStringLiteral("PARAM"), QStringLiteral("DIALOG"), QStringLiteral("1"));
  }
  common::IniFile(task + QStringLiteral("/b.INI")).writeString(QStringLiteral("PARAM"), QStringLiteral("ARCHIV4"), QStringLiteral("0"));
  rig.job.debug = true;  // its texts are logged, no box waits for a user
  ScriptedSteps steps;
  rig.job.steps = &steps;
  QList<qint64> starts;
  QStringList files;
  rig.log.onLine = [&](const QString &, const QString &message) {
    if (message == QStringLiteral("Старт задания"))
      starts << rig.clock.nowMs();
    if (message.startsWith(QStringLiteral("Файл параметра - ")))
      files << QFileInfo(message.mid(17)).fileName();
    if (message == QStringLiteral("Старт задания"))
      EXPECT_FALSE(rig.ctx.gre_Settings.mbo_Dialog);  // no questions in the automatic mode
  };
  EXPECT_EQ(rig.job.RunAutomatic({QStringLiteral("a"), QStringLiteral("b.INI"), QStringLiteral("c.ini")}), 1);
  EXPECT_EQ(files, QStringList({"a.ini", "b.INI", "c.ini"}));
  ASSERT_EQ(starts.size(), 2);
  EXPECT_GE(starts[1] - starts[0], 5000);
  EXPECT_EQ(rig.log.lines.last(), QStringLiteral("E Заданный файл параметров \"") + task + QStringLiteral("/c.ini\" не существует"));
  EXPECT_EQ(rig.host.status.last(), "Нет файла с параметрами");
  EXPECT_TRUE(rig.host.debugBoxes.isEmpty());
  EXPECT_EQ(rig.host.partialQuestions, 0);
  EXPECT_TRUE(rig.log.lines.contains(QStringLiteral("M Есть параметры 3")));
  EXPECT_TRUE(rig.log.lines.contains(QStringLiteral("M b.INI")));
  EXPECT_TRUE(rig.log.lines.contains(QStringLiteral("M Выбраны не все архивы")));

  EXPECT_EQ(rig.job.RunAutomatic({QStringLiteral("a")}), 0);
  EXPECT_EQ(rig.job.RunAutomatic({}), 0);  // no arguments: the program stays interactive
}

TEST(ClassicJob, TheModeDialogFollowsTheConnection)
{
  ClassicRig rig;
  rig.usePty();
  rig.rds("PARAM", "DIALOG", "1");
  rig.load();
  struct Modes : readout::ReaderActions {
    int SelectReadMode() override { return modes.isEmpty() ? readout::RM_Exit : modes.takeFirst(); }
    void ShowSingleValues(comm::TCommClass &link) override { singleValuesOpen += link.Open() ? 1 : 0; }
    QList<int> modes;
    int singleValuesOpen = 0;
  } modes;
  readout::ReaderActions *const before = rig.ctx.actions;
  rig.ctx.actions = &modes;
  modes.modes = {readout::RM_Data, readout::RM_Archive};
  ASSERT_EQ(rig.job.Run(), 0) << dump(rig.log).toStdString();
  EXPECT_EQ(modes.singleValuesOpen, 1);
  EXPECT_EQ(rig.files(QStringLiteral("*.AGR")).size(), 1);

  // A new address keeps the link and reads again at once; "Выход" ends the job as cancelled.
  rig.ctx.gre_Settings.mst_DevAddr = QStringLiteral("000000000007");
  modes.modes = {readout::RM_ReadDevice, readout::RM_Exit};
  EXPECT_EQ(rig.job.Run(), readout::EX_USERABORT);
  EXPECT_TRUE(rig.log.lines.contains(QStringLiteral("M Изменён адрес прибора")));
  EXPECT_EQ(rig.log.lines.last(), "M Задание не было выполнено: задание отменено пользователем");
  rig.ctx.actions = before;
}

// "Стоп" ends the job at once wherever it waits for the device: while the device does not answer its
// sign-on, and while it has gone quiet during an archive. Nothing is repeated after it.
TEST(ClassicJob, StopEndsTheJobAtOnce)
{
  for (const char *moment : {"Активизация протокола", "Старт считывания"}) {
    SCOPED_TRACE(moment);
    ClassicRig rig;
    rig.usePty();
    rig.rds("CONNECT", "REPDIALNUM", "3");
    rig.load();
    const bool signOn = QString::fromUtf8(moment).startsWith(QStringLiteral("Активизация"));
    if (signOn)
      rig.sim.withDevice([](sim::Lis200Device &d) { d.silentSignOn = true; });
    qint64 stoppedAt = -1;
    rig.log.onLine = [&](const QString &, const QString &message) {
      if (stoppedAt >= 0 || !message.contains(QString::fromUtf8(moment)))
        return;
      if (!signOn)
        rig.sim.withDevice([](sim::Lis200Device &d) { d.silentOrders = 1000; });
      QTimer::singleShot(0, [&] {
        // From the stop on, a busy machine adds little to the clock, while a device time-out waited out
        // would add its whole length (30 s of this clock).
        rig.clock.runAtRealSpeed();
        stoppedAt = rig.clock.nowMs();
        rig.job.Stop();
      });
    };
    const int code = rig.job.Run();
    ASSERT_GE(stoppedAt, 0) << dump(rig.log).toStdString();
    EXPECT_EQ(code, readout::EX_USERABORT) << dump(rig.log).toStdString();
    // At once: what is left is closing the link (about a second of its clock), and no repeat pass.
    EXPECT_LT(rig.clock.nowMs() - stoppedAt, 5000) << dump(rig.log).toStdString();
    EXPECT_FALSE(rig.log.lines.join(u'\n').contains(QStringLiteral("Повтор задания"))) << dump(rig.log).toStdString();
    EXPECT_EQ(rig.host.passes, 1);
    EXPECT_FALSE(rig.job.Busy());
  }
}
