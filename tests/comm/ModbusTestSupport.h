// Shared set-up of the Modbus tests: the Modbus slave simulator on a pty pair, the Modbus serial driver
// opened on it, and decoders that keep every reply they are handed.
#pragma once

#include "comm/CommContext.h"
#include "comm/IecTestSupport.h"
#include "comm/ModbusBytes.h"
#include "comm/ModbusDriver.h"
#include "comm/RecordingLog.h"
#include "modbussim/ModbusSimulator.h"

#include <QList>

namespace quorvel::testing {

// Decoders that keep the replies, with the family each went to.
struct KeptReplies : comm::TModbusDecoders {
  void EKArchive(comm::CommContext &, const comm::TModbusReply &r) override { keep(QStringLiteral("archive"), r); }
  void EKParam(comm::CommContext &, const comm::TModbusReply &r) override { keep(QStringLiteral("ek"), r); }
  void QSonic(comm::CommContext &, const comm::TModbusReply &r) override { keep(QStringLiteral("qsonic"), r); }
  void FC1(comm::CommContext &, const comm::TModbusReply &r) override { keep(QStringLiteral("fc1"), r); }
  void keep(const QString &family, const comm::TModbusReply &r)
  {
    families << family;
    replies << r;
  }
  QStringList families;
  QList<comm::TModbusReply> replies;
};

// The Modbus page as the driver sees it: its connect/disconnect button runs `press`, its grid cells
// come from `cells`.
struct ModbusPageContext : comm::CommContext {
  void btnConnectModbusClick() override
  {
    ++presses;
    if (press)
      press();
  }
  QString modbusGridCell(int row, int col) const override { return cells.value(QStringLiteral("%1,%2").arg(row).arg(col)); }
  int presses = 0;
  std::function<void()> press;
  QMap<QString, QString> cells;
};

// Clock time runs at half real speed: a 600 ms answer time-out leaves the simulator 1.2 s of real time.
constexpr double kModbusClock = 0.5;

struct ModbusLink {
  explicit ModbusLink(sim::ModbusContent content = sim::ModbusContent::ek(),
                      sim::ModbusFraming framing = sim::ModbusFraming::Rtu, double clockFactor = kModbusClock)
      : clock(clockFactor), sim(std::move(content)), driver(ctx, &clock, dir.path(), nullptr)
  {
    ctx.clock = &clock;
    ctx.log = &log;
    ctx.prompt = &prompt;
    ctx.modbusDecoders = &decoders;
    ctx.ModbusTip = framing == sim::ModbusFraming::Ascii ? 2 : 1;
    path = sim.startPty(framing);
    driver.call(comm::fnInit);
    QString text = path + QStringLiteral(":9600,N,8,1");
    qint64 p1 = 0, p2 = 0;
    opened = driver.DriverProc(comm::fnOpen, text, p1, p2) == 0;
  }
  ~ModbusLink() { driver.call(comm::fnEnd); }

  // Prepares a read request of the frame type in use.
  void prepare(quint8 address, quint16 reg, quint16 count)
  {
    const QByteArray r = comm::ReadRequest(address, reg, count);
    if (ctx.ModbusTip == 2)
      ctx.lcha_BufferASCII = comm::AsciiFrame(r);
    else
      ctx.lcha_Buffer = comm::RtuFrame(r);
  }
  int send(int fn = comm::mbSend) { return driver.call(fn, 8, 8); }
  int receive(qint64 *count = nullptr)
  {
    QString answer;
    qint64 p1 = 16, p2 = 0;
    const int rc = driver.DriverProc(comm::fnReceive, answer, p1, p2);
    if (count)
      *count = p2;
    return rc;
  }
  // One request and its receive.
  int exchange(quint8 address, quint16 reg, quint16 count)
  {
    prepare(address, reg, count);
    const int rc = send();
    return rc != 0 ? rc : receive();
  }
  bool portOpen()
  {
    QString none;
    qint64 state = 0, error = 0;
    driver.DriverProc(comm::fnGetStatus, none, state, error);
    return state & comm::gsOpen;
  }

  QTemporaryDir dir;
  TestClock clock;
  RecordingLog log;
  comm::DefaultPrompt prompt;
  KeptReplies decoders;
  ModbusPageContext ctx;
  sim::ModbusSimulator sim;
  comm::TModbusSerialDriver driver;
  QString path;
  bool opened = false;
};

}  // namespace quorvel::testing
