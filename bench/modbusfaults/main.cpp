// bench_modbusfaults: runs the reader's Modbus job (Modbus serial driver, pass-through, poll and reply
// decoders) against the Modbus slave simulator, with a spoiling peer on the line between them, over ptys
// with the real clock and the stock answer time-out (600 ms), and prints per fault the job code, the time
// from the start of the job to its end, the time from the first spoiled request to the end, the requests
// the line carried and whether every value stored is the device's:
//   hang-up    the line is lost while parameters or an archive are read
//   silence    the device falls silent from a register (an archive block) on
//   exception  the device answers every parameter request, or one archive block, with exception 2
//   late       one parameter's answer comes 750 ms to 9 s after its request, the later requests waiting
//              for it (a slow device), or 3.6 to 6 s after it while the later ones pass (a line that holds
//              it back): one pass over the register list, beside the same pass without a fault; or every
//              answer comes 1 s late
//   busy       the device is busy for 1 to 7.5 s after one parameter's request: it drops the requests that
//              come meanwhile and answers that one at the end
//   repeated   one answer is delivered 2 to 20 times, the copies 0.1 to 1 s apart
// and a pass without a fault of a QSonic meter and an FC1 flow computer; then the median of five passes
// without a fault of each family, what each fault costs the pass, beside what it cost before the line was
// kept in step, and the time from the first silent register (block) of a dead line to the job's end. The
// device takes 20 ms to answer (a line at 9600 Bd), so that a reading lasts about a second.
//
//   bench_modbusfaults
#include "comm/CommContext.h"
#include "comm/ModbusDriver.h"
#include "common/IniFile.h"
#include "modbussim/ModbusSimulator.h"
#include "modbussim/ModbusSpoiler.h"
#include "readout/DeviceInfo.h"
#include "readout/ModbusDecoders.h"
#include "readout/ReadoutContext.h"
#include "readout/ReadoutEntry.h"
#include "readout/ReadoutViews.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>
#include <string>

using namespace quorvel;
using Rule = sim::ModbusSpoiler::Rule;

namespace {

enum class Family { EK, QSonic, FC1 };

// Real time the device takes to answer.
constexpr int kDeviceMs = 20;

// The decoders of the job, which keep the answers of the reading under way register by register and end
// the job (the user's disconnect) once the register that closes a reading has answered.
struct Reading : readout::TModbusReplyDecoders {
  explicit Reading(readout::ReadoutContext &ctx) : TModbusReplyDecoders(ctx), ctx(ctx) {}
  void EKParam(comm::CommContext &c, const comm::TModbusReply &r) override
  {
    TModbusReplyDecoders::EKParam(c, r);
    keep(r, r.AdrParamInt + ctx.Logiclevel == 820);
  }
  void QSonic(comm::CommContext &c, const comm::TModbusReply &r) override
  {
    TModbusReplyDecoders::QSonic(c, r);
    keep(r, r.AdrParamInt == 662);
  }
  void FC1(comm::CommContext &c, const comm::TModbusReply &r) override
  {
    TModbusReplyDecoders::FC1(c, r);
    keep(r, r.AdrParamInt == 1079);
  }
  void BeginReading(comm::CommContext &c) override
  {
    TModbusReplyDecoders::BeginReading(c);
    answers.clear();
    if (firstMs < 0)
      firstMs = timer->elapsed();
  }
  void keep(const comm::TModbusReply &r, bool last)
  {
    if (!r.isException())
      answers[r.AdrParamInt] = r.priem_String;
    if (!last)
      return;
    lastMs = timer->elapsed();
    ctx.gbo_UsrCancel = true;
    reading = answers;
  }
  readout::ReadoutContext &ctx;
  const QElapsedTimer *timer = nullptr;
  qint64 firstMs = -1, lastMs = -1;
  QMap<int, QByteArray> answers, reading;
};

// The Modbus page's log: when its last line came.
struct TimedLog : readout::LogList {
  explicit TimedLog(const QElapsedTimer &timer) : timer(timer) {}
  void insertTop(const QString &) override { lastMs = timer.elapsed(); }
  const QElapsedTimer &timer;
  qint64 lastMs = -1;
};

struct Scenario {
  const char *name;
  bool archive;
  std::optional<Rule> rule;
  Family family = Family::EK;
};

struct Result {
  int code = 0;
  qint64 totalMs = 0, afterFaultMs = -1, loggedMs = -1, passMs = -1;
  qsizetype requests = 0;
  QMap<int, QByteArray> values;
};

Result run(const Scenario &s)
{
  QTemporaryDir dir;
  sim::ModbusContent content = s.family == Family::QSonic ? sim::ModbusContent::qsonic()
                               : s.family == Family::FC1  ? sim::ModbusContent::fc1()
                                                          : sim::ModbusContent::ek();
  content.archiveRecords.clear();
  content.generateArchive(200);
  if (s.family == Family::EK)
    for (int r = 301; r <= 339; r += 2)
      content.setValue(r - 1, QStringLiteral("f32:%1").arg(0.5 + (r - 299) / 2));
  sim::ModbusSimulator device(content);
  device.setReplyDelay(kDeviceMs);
  sim::ModbusSpoiler spoiler(device.startPty());
  QElapsedTimer timer;
  spoiler.setClock([&timer] { return timer.elapsed(); });
  if (s.rule)
    spoiler.addRule(*s.rule);
  common::IniFile(dir.filePath(QStringLiteral("Quorvel.ini")))
      .writeString(QStringLiteral("ComPorts"), QStringLiteral("COM3"), spoiler.startPty());

  readout::ReadoutContext ctx;
  comm::DefaultPrompt prompt;
  TimedLog log(timer);
  readout::HeadlessGrid grid;
  readout::HeadlessProgress archiveBar, paramBar;
  readout::TS2DeviceInfo dev;
  Reading decoders(ctx);
  decoders.timer = &timer;
  ctx.prompt = &prompt;
  ctx.gst_Path = dir.path() + u'/';
  ctx.gst_LogFile = dir.filePath(QStringLiteral("job.log"));
  ctx.modbusLog = &log;
  ctx.sgModbusViewOnline = &grid;
  ctx.pbModbusArchive2 = &archiveBar;
  ctx.pbModbusComData2 = &paramBar;
  ctx.modbusDecoders = &decoders;
  ctx.gcl_S2DevData = &dev;
  ctx.paramMOdbusChaked = true;
  ctx.EnableConnectModbus = true;
  ctx.ModbusTip = s.archive ? 3 : 1;
  ctx.CheckBox1 = s.archive;
  ctx.TypeDevice = s.family == Family::QSonic ? QStringLiteral("QSonic")
                   : s.family == Family::FC1  ? QStringLiteral("FC1")
                                              : QStringLiteral("EK270");
  ctx.boolQS = s.family != Family::EK;
  ctx.nameQS = ctx.boolQS ? ctx.TypeDevice : QString();
  ctx.modbusOptions.vledGasMeterConnectAddress = QStringLiteral("1");
  ctx.Logiclevel = 1;
  ctx.numcol = 1;
  comm::TSettings &settings = ctx.gre_Settings;
  settings.mst_ArcFilePath = dir.path() + u'/';
  settings.min_COM = 3;
  settings.mst_Init = QStringLiteral("9600,N,8,1");
  settings.mst_Reader = QStringLiteral("bench");
  comm::TModbusSerialDriver driver(ctx, &comm::Clock::system(), dir.path(), nullptr);
  readout::TReadoutEntry entry(ctx);
  entry.link.connectionDriver = [&driver](readout::ReadoutContext &) { return &driver; };

  Result r;
  timer.start();
  r.code = entry.GetDataFromS2Dev(QString(), readout::TReadoutParameter(), dev);
  r.totalMs = timer.elapsed();
  if (const qint64 fault = spoiler.firstSpoiledMs(); fault >= 0) {
    r.afterFaultMs = r.totalMs - fault;
    r.loggedMs = log.lastMs - fault;
  }
  if (decoders.firstMs >= 0 && decoders.lastMs >= 0)
    r.passMs = decoders.lastMs - decoders.firstMs;
  r.values = decoders.reading;
  r.requests = spoiler.registers().size();
  entry.link.CommClass.reset();
  driver.call(comm::fnEnd);
  return r;
}

Rule rule(Rule::Kind kind, int reg, int param, int copies = 1, int count = 1, bool onwards = false)
{
  Rule r{kind, reg, 0, count, onwards, param};
  r.copies = copies;
  return r;
}

}  // namespace

int main(int argc, char **argv)
{
  QCoreApplication app(argc, argv);
  const Scenario scenarios[] = {
      {"hang-up, parameters (at 301)", false, rule(Rule::HangUp, 300, 0)},
      {"hang-up, archive (at block 3)", true, rule(Rule::HangUp, 2092, 0)},
      {"silence from 301 on, parameters", false, rule(Rule::Silence, 300, 0, 1, -1, true)},
      {"silence from block 3 on, archive", true, rule(Rule::Silence, 2092, 0, 1, -1, true)},
      {"exception 2 to every request, parameters", false, rule(Rule::Exception, -1, 2, 1, -1)},
      {"exception 2 to block 3, archive", true, rule(Rule::Exception, 2092, 2)},
      {"one pass, no fault", false, std::nullopt},
      {"one pass, 301 answered 750 ms late", false, rule(Rule::Late, 300, 750)},
      {"one pass, 301 answered 1 s late", false, rule(Rule::Late, 300, 1000)},
      {"one pass, 301 answered 2 s late", false, rule(Rule::Late, 300, 2000)},
      {"one pass, 301 answered 3 s late", false, rule(Rule::Late, 300, 3000)},
      {"one pass, 301 answered 4.5 s late", false, rule(Rule::Late, 300, 4500)},
      {"one pass, 301 answered 9 s late", false, rule(Rule::Late, 300, 9000)},
      {"one pass, 301 held back 3.6 s", false, rule(Rule::Delay, 300, 3600)},
      {"one pass, 301 held back 4 s", false, rule(Rule::Delay, 300, 4000)},
      {"one pass, 301 held back 6 s", false, rule(Rule::Delay, 300, 6000)},
      {"one pass, busy 1 s after 301", false, rule(Rule::Busy, 300, 1000)},
      {"one pass, busy 2 s after 301", false, rule(Rule::Busy, 300, 2000)},
      {"one pass, busy 2.8 s after 301", false, rule(Rule::Busy, 300, 2800)},
      {"one pass, busy 4.5 s after 301", false, rule(Rule::Busy, 300, 4500)},
      {"one pass, busy 7.5 s after 301", false, rule(Rule::Busy, 300, 7500)},
      {"one pass, 301 delivered twice, 100 ms", false, rule(Rule::Repeat, 300, 100)},
      {"one pass, 301 delivered twice, 500 ms", false, rule(Rule::Repeat, 300, 500)},
      {"one pass, 301 delivered 3 times, 100 ms", false, rule(Rule::Repeat, 300, 100, 2)},
      {"one pass, 301 delivered 8 times, 100 ms", false, rule(Rule::Repeat, 300, 100, 7)},
      {"one pass, 301 delivered 20 times, 1 s", false, rule(Rule::Repeat, 300, 1000, 19)},
      {"every answer 1 s late, parameters", false, rule(Rule::Late, -1, 1000, 1, -1)},
      {"one pass, QSonic, no fault", false, std::nullopt, Family::QSonic},
      {"one pass, QSonic, 400 delivered twice", false, rule(Rule::Repeat, 400, 100), Family::QSonic},
      {"one pass, FC1, no fault", false, std::nullopt, Family::FC1},
      {"one pass, FC1, busy 2 s after 1024", false, rule(Rule::Busy, 1024, 2000), Family::FC1},
  };
  std::printf("%-44s %5s %8s %8s %14s %14s %9s %7s\n", "fault", "code", "job ms", "pass ms", "fault to log",
              "fault to end", "requests", "values");
  std::map<std::string, Result> results;
  std::map<Family, QMap<int, QByteArray>> clean;
  for (const Scenario &s : scenarios) {
    const Result r = run(s);
    results[s.name] = r;
    if (!s.rule && !s.archive)
      clean[s.family] = r.values;
    // A pass that stored its values: each the device's (as the same pass without a fault stored them).
    QString values = QStringLiteral("-");
    if (!s.archive && !r.values.isEmpty()) {
      int wrong = 0, missing = 0;
      const QMap<int, QByteArray> &reference = clean[s.family];
      for (auto it = reference.begin(); it != reference.end(); ++it) {
        if (!r.values.contains(it.key()))
          ++missing;
        else if (r.values.value(it.key()) != it.value())
          ++wrong;
      }
      values = wrong ? QStringLiteral("%1 WRONG").arg(wrong) : missing ? QStringLiteral("%1 gone").arg(missing)
                                                                     : QStringLiteral("all");
    }
    std::printf("%-44s %5d %8lld %8lld %14lld %14lld %9lld %7s\n", s.name, r.code, static_cast<long long>(r.totalMs),
                static_cast<long long>(r.passMs), static_cast<long long>(r.loggedMs),
                static_cast<long long>(r.afterFaultMs), static_cast<long long>(r.requests), qPrintable(values));
    std::fflush(stdout);
  }
  // Passes without a fault, the median of five, beside the figures before the line was kept in step.
  std::printf("\n%-44s %8s %8s  %s\n", "pass without a fault, median of 5", "pass ms", "job ms", "before (pass, job)");
  std::map<Family, qint64> plainPass;
  const struct {
    const char *label;
    Family family;
    const char *before;
  } healthy[] = {{"EK", Family::EK, "787, 3817"}, {"QSonic", Family::QSonic, "2488, 5498"}, {"FC1", Family::FC1, "764, 3780"}};
  for (const auto &h : healthy) {
    QList<qint64> pass, job;
    for (int i = 0; i < 5; ++i) {
      const Result r = run({h.label, false, std::nullopt, h.family});
      pass << r.passMs;
      job << r.totalMs;
    }
    std::sort(pass.begin(), pass.end());
    std::sort(job.begin(), job.end());
    plainPass[h.family] = pass.at(2);
    std::printf("%-44s %8lld %8lld  %s\n", h.label, static_cast<long long>(pass.at(2)), static_cast<long long>(job.at(2)),
                h.before);
  }
  // What a fault costs the pass, beside what it cost before the line was kept in step ("wrong": values
  // stored under other registers).
  const qint64 plain = plainPass[Family::EK];
  std::printf("\n%-44s %8s  %s\n", "cost on the pass", "ms", "before");
  const struct {
    const char *label, *scenario, *before;
  } costs[] = {
      {"late answer, 750 ms", "one pass, 301 answered 750 ms late", "1027, 1 value gone"},
      {"late answer, 1 s", "one pass, 301 answered 1 s late", "994"},
      {"late answer, 2 s", "one pass, 301 answered 2 s late", "2311, 1 value gone"},
      {"late answer, 3 s", "one pass, 301 answered 3 s late", "3335, 1 value gone"},
      {"late answer, 4.5 s", "one pass, 301 answered 4.5 s late", "ended 101"},
      {"answer held back, 3.6 s", "one pass, 301 held back 3.6 s", "6559"},
      {"answer held back, 6 s", "one pass, 301 held back 6 s", "3878"},
      {"busy 1 s", "one pass, busy 1 s after 301", "6957"},
      {"busy 2 s", "one pass, busy 2 s after 301", "8152, 1 value wrong"},
      {"busy 2.8 s", "one pass, busy 2.8 s after 301", "8874, 1 value wrong"},
      {"delivered twice, 100 ms", "one pass, 301 delivered twice, 100 ms", "587, 14 values wrong"},
      {"delivered twice, 500 ms", "one pass, 301 delivered twice, 500 ms", "593, 1 value gone"},
      {"delivered 3 times, 100 ms", "one pass, 301 delivered 3 times, 100 ms", "586, 14 values wrong"},
      {"delivered 8 times, 100 ms", "one pass, 301 delivered 8 times, 100 ms", "879, 14 values wrong"},
  };
  for (const auto &c : costs) {
    const Result &r = results[c.scenario];
    if (r.code == 0 && r.passMs >= 0)
      std::printf("%-44s %8lld  %s\n", c.label, static_cast<long long>(r.passMs - plain), c.before);
    else
      std::printf("%-44s %8s  %s\n", c.label, ("ended " + std::to_string(r.code)).c_str(), c.before);
  }
  std::printf("%-44s %8lld  %s\n", "silent device, first silent register to end",
              static_cast<long long>(results["silence from 301 on, parameters"].afterFaultMs), "4335");
  std::printf("%-44s %8lld  %s\n", "silent device, first silent block to end",
              static_cast<long long>(results["silence from block 3 on, archive"].afterFaultMs), "3761");
  return 0;
}
