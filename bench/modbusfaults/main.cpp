// bench_modbusfaults: runs the reader's Modbus job (Modbus serial driver, pass-through, poll and reply
// decoders) against the Modbus slave simulator, with a spoiling peer on the line between them, over ptys
// with the real clock and the stock answer time-out (600 ms), and prints per fault the job code, the time
// from the start of the job to its end, the time from the first spoiled request to the end, and the
// requests the line carried:
//   hang-up    the line is lost while parameters or an archive are read
//   silence    the device falls silent from a register (an archive block) on
//   exception  the device answers every parameter request, or one archive block, with exception 2
//   late       one parameter's answer comes 750 ms to 3 s after its request, the later requests waiting
//              for it (a slow device), or 3.6 to 6 s after it while the later ones pass (a line that holds
//              it back): one pass over the register list, beside the same pass without a fault; or every
//              answer comes 1 s late
// and then what dropping costs: the time a late answer adds to the pass, and the time from the first
// silent register (block) to the job's end, beside the figures of the guard time that came before the
// drain (1.05 s and 4.6 s) and of the long drain that followed it (12.4 s and 11.8 s).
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

#include <cstdio>
#include <map>
#include <string>
#include <optional>

using namespace quorvel;
using Rule = sim::ModbusSpoiler::Rule;

namespace {

// The user ends a parameter job once the register that ends a reading has answered.
struct OnePass : readout::TModbusReplyDecoders {
  explicit OnePass(readout::ReadoutContext &ctx) : TModbusReplyDecoders(ctx), ctx(ctx) {}
  void EKParam(comm::CommContext &c, const comm::TModbusReply &r) override
  {
    TModbusReplyDecoders::EKParam(c, r);
    if (r.AdrParamInt + ctx.Logiclevel == 820)
      ctx.gbo_UsrCancel = true;
  }
  readout::ReadoutContext &ctx;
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
};

struct Result {
  int code = 0;
  qint64 totalMs = 0, afterFaultMs = -1, loggedMs = -1;
  qsizetype requests = 0;
};

Result run(const Scenario &s)
{
  QTemporaryDir dir;
  sim::ModbusContent content = sim::ModbusContent::ek();
  content.archiveRecords.clear();
  content.generateArchive(200);
  sim::ModbusSimulator device(content);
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
  OnePass decoders(ctx);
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
  ctx.TypeDevice = QStringLiteral("EK270");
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
  r.requests = spoiler.registers().size();
  entry.link.CommClass.reset();
  driver.call(comm::fnEnd);
  return r;
}

}  // namespace

int main(int argc, char **argv)
{
  QCoreApplication app(argc, argv);
  const Scenario scenarios[] = {
      {"hang-up, parameters (at 301)", false, Rule{Rule::HangUp, 300}},
      {"hang-up, archive (at block 3)", true, Rule{Rule::HangUp, 2092}},
      {"silence from 301 on, parameters", false, Rule{Rule::Silence, 300, 0, -1, true}},
      {"silence from block 3 on, archive", true, Rule{Rule::Silence, 2092, 0, -1, true}},
      {"exception 2 to every request, parameters", false, Rule{Rule::Exception, -1, 0, -1, false, 2}},
      {"exception 2 to block 3, archive", true, Rule{Rule::Exception, 2092, 0, 1, false, 2}},
      {"one pass, no fault", false, std::nullopt},
      {"one pass, 301 answered 750 ms late", false, Rule{Rule::Late, 300, 0, 1, false, 750}},
      {"one pass, 301 answered 1 s late", false, Rule{Rule::Late, 300, 0, 1, false, 1000}},
      {"one pass, 301 answered 2 s late", false, Rule{Rule::Late, 300, 0, 1, false, 2000}},
      {"one pass, 301 answered 3 s late", false, Rule{Rule::Late, 300, 0, 1, false, 3000}},
      {"one pass, 301 held back 3.6 s", false, Rule{Rule::Delay, 300, 0, 1, false, 3600}},
      {"one pass, 301 held back 4 s", false, Rule{Rule::Delay, 300, 0, 1, false, 4000}},
      {"one pass, 301 held back 6 s", false, Rule{Rule::Delay, 300, 0, 1, false, 6000}},
      {"every answer 1 s late, parameters", false, Rule{Rule::Late, -1, 0, -1, false, 1000}},
  };
  std::printf("%-44s %5s %8s %14s %14s %9s\n", "fault", "code", "job ms", "fault to log", "fault to end",
              "requests");
  std::map<std::string, Result> results;
  for (const Scenario &s : scenarios) {
    const Result r = run(s);
    results[s.name] = r;
    std::printf("%-44s %5d %8lld %14lld %14lld %9lld\n", s.name, r.code, static_cast<long long>(r.totalMs),
                static_cast<long long>(r.loggedMs), static_cast<long long>(r.afterFaultMs),
                static_cast<long long>(r.requests));
    std::fflush(stdout);
  }
  const qint64 plain = results["one pass, no fault"].totalMs;
  std::printf("\n%-44s %8s  %s\n", "cost of the drop", "ms", "before: guard time, long drain");
  for (const char *late : {"750 ms", "1 s", "2 s", "3 s"}) {
    const std::string name = std::string("one pass, 301 answered ") + late + " late";
    std::printf("%-44s %8lld  %s\n", ("late answer, " + std::string(late)).c_str(),
                static_cast<long long>(results[name].totalMs - plain),
                late == std::string("750 ms") ? "1050" : "taken for the next register");
  }
  for (const char *late : {"3.6 s", "4 s", "6 s"}) {
    const std::string name = std::string("one pass, 301 held back ") + late;
    std::printf("%-44s %8lld  %s\n", ("answer held back, " + std::string(late)).c_str(),
                static_cast<long long>(results[name].totalMs - plain), "taken for the next register");
  }
  std::printf("%-44s %8lld  %s\n", "silent device, first silent register to end",
              static_cast<long long>(results["silence from 301 on, parameters"].afterFaultMs), "4600, 12415");
  std::printf("%-44s %8lld  %s\n", "silent device, first silent block to end",
              static_cast<long long>(results["silence from block 3 on, archive"].afterFaultMs), "11812");
  return 0;
}
