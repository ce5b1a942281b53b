// A Modbus-mode read-out against the Modbus slave simulator on a pty as COM3 (or through a spoiling peer
// on the line to it): context with headless page views, the Modbus serial driver of the link, and
// decoders that keep the replies.
#pragma once

#include "comm/CommClass.h"
#include "comm/IecTestSupport.h"
#include "comm/ModbusDriver.h"
#include "comm/ModbusPassThrough.h"
#include "comm/ModbusTestSupport.h"
#include "common/IniFile.h"
#include "modbussim/ModbusSpoiler.h"
#include "readout/DeviceInfo.h"
#include "readout/ModbusPoll.h"
#include "readout/ReadoutContext.h"
#include "readout/ReadoutEntry.h"

#include <QDir>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <optional>

namespace quorvel::testing {

// Reader actions of the test: counts the presses and closes the connect-with-device window.
struct ModbusActions : readout::ReaderActions {
  void btnDisconnectClick() override { ++disconnects; }
  void closeConnectWithDevice() override { ++windowClosed; }
  int disconnects = 0;
  int windowClosed = 0;
};

// Decoders that keep the replies and end the job (the user's disconnect) after `stopAfter` of them.
struct StoppingDecoders : KeptReplies {
  explicit StoppingDecoders(readout::ReadoutContext &ctx) : ctx(ctx) {}
  void EKParam(comm::CommContext &c, const comm::TModbusReply &r) override { KeptReplies::EKParam(c, r), maybeStop(); }
  void QSonic(comm::CommContext &c, const comm::TModbusReply &r) override { KeptReplies::QSonic(c, r), maybeStop(); }
  void FC1(comm::CommContext &c, const comm::TModbusReply &r) override { KeptReplies::FC1(c, r), maybeStop(); }
  void maybeStop()
  {
    if (stopAfter > 0 && replies.size() >= stopAfter)
      ctx.gbo_UsrCancel = true;
  }
  readout::ReadoutContext &ctx;
  int stopAfter = 0;
};

// The Modbus page's log; `onLine` sees each line as it is shown.
struct ModbusPageLog : readout::HeadlessLogList {
  void insertTop(const QString &message) override
  {
    HeadlessLogList::insertTop(message);
    if (onLine)
      onLine(message);
  }
  std::function<void(const QString &)> onLine;
};

struct ModbusRig {
  explicit ModbusRig(sim::ModbusContent content = sim::ModbusContent::ek(),
                     sim::ModbusFraming framing = sim::ModbusFraming::Rtu, double clockFactor = kModbusClock)
      : clock(clockFactor), sim(std::move(content)), decoders(ctx), entry(ctx)
  {
    ctx.clock = &clock;
    ctx.log = &log;
    ctx.gst_Path = dir.path() + u'/';
    ctx.gst_LogFile = dir.filePath(QStringLiteral("job.log"));
    ctx.actions = &actions;
    ctx.controls = &controls;
    ctx.modbusLog = &modbusLog;
    ctx.sgModbusViewOnline = &grid;
    ctx.pbModbusArchive2 = &archiveBar;
    ctx.pbModbusComData2 = &paramBar;
    ctx.modbusDecoders = &decoders;
    ctx.gcl_S2DevData = &dev;
    ctx.paramMOdbusChaked = true;
    ctx.ModbusTip = framing == sim::ModbusFraming::Ascii ? 2 : 1;
    ctx.TypeDevice = QStringLiteral("EK270");
    ctx.modbusOptions.vledGasMeterConnectAddress = QStringLiteral("1");
    ctx.Logiclevel = 1;
    comm::TSettings &s = ctx.gre_Settings;
    s.mst_ArcFilePath = dir.path() + u'/';
    s.min_COM = 3;
    s.mst_Init = QStringLiteral("9600,N,8,1");
    s.mst_Reader = QStringLiteral("test");
    path = sim.startPty(framing);
    common::IniFile(dir.filePath(QStringLiteral("Quorvel.ini"))).writeString(QStringLiteral("ComPorts"), QStringLiteral("COM3"), path);
    driver = std::make_unique<comm::TModbusSerialDriver>(ctx, &clock, dir.path(), nullptr);
    entry.link.connectionDriver = [this](readout::ReadoutContext &) { return driver.get(); };
    entry.link.iecTimeouts = iecTimeouts(clock);
  }
  ~ModbusRig()
  {
    entry.link.CommClass.reset();
    driver->call(comm::fnEnd);
  }

  int run() { return entry.GetDataFromS2Dev(QString(), readout::TReadoutParameter(), dev); }

  // Puts a spoiling peer on the line between COM3 and the simulator; its late answers run on the rig's
  // clock.
  sim::ModbusSpoiler &spoil(sim::ModbusFraming framing = sim::ModbusFraming::Rtu)
  {
    spoiler.emplace(path, framing);
    spoiler->setClock([this] { return clock.nowMs(); });
    const QString line = spoiler->startPty();
    EXPECT_FALSE(line.isEmpty());
    common::IniFile(dir.filePath(QStringLiteral("Quorvel.ini"))).writeString(QStringLiteral("ComPorts"), QStringLiteral("COM3"), line);
    return *spoiler;
  }

  // The registers and counts of the read requests the simulator got.
  QList<QPair<int, int>> reads()
  {
    QList<QPair<int, int>> out;
    for (const QByteArray &r : sim.requests())
      if (r.size() == 6 && r.at(1) == 3)
        out << qMakePair((quint8(r.at(2)) << 8) | quint8(r.at(3)), (quint8(r.at(4)) << 8) | quint8(r.at(5)));
    return out;
  }

  QTemporaryDir dir;
  TestClock clock;
  RecordingLog log;
  readout::ReadoutContext ctx;
  sim::ModbusSimulator sim;
  StoppingDecoders decoders;
  ModbusActions actions;
  readout::HeadlessControls controls;
  ModbusPageLog modbusLog;
  readout::HeadlessGrid grid;
  readout::HeadlessProgress archiveBar;
  readout::HeadlessProgress paramBar;
  readout::TS2DeviceInfo dev;
  readout::TReadoutEntry entry;
  std::unique_ptr<comm::TModbusSerialDriver> driver;
  QString path;
  std::optional<sim::ModbusSpoiler> spoiler;
};

// The poll on a communication object of its own (the Modbus pair opened on the simulator).
struct PollLink : ModbusRig {
  explicit PollLink(sim::ModbusContent content = sim::ModbusContent::ek(),
                    sim::ModbusFraming framing = sim::ModbusFraming::Rtu, double clockFactor = kModbusClock)
      : ModbusRig(std::move(content), framing, clockFactor), iec(ctx, iecTimeouts(clock)),
        cc(ctx, nullptr, QStringLiteral("IEC"), [this](comm::TCommClass &) { return comm::TDriverSet{driver.get(), &iec}; }),
        poll(ctx)
  {
    cc.SetPort(path);
    cc.SetInit(QStringLiteral("9600,N,8,1"));
    cc.SetOpen(true);
  }
  ~PollLink() { cc.SetOpen(false); }
  // Runs `count` poll steps; the number that sent a request.
  int steps(int count)
  {
    int sent = 0;
    for (int i = 0; i < count; ++i)
      sent += poll.WriteValuemodebus(cc) ? 1 : 0;
    return sent;
  }
  comm::TIecModbusDriver iec;
  comm::TCommClass cc;
  readout::TModbusPoll poll;
};

}  // namespace quorvel::testing
