// Shared set-up of the IEC tests: a simulated LIS-200 on a pty pair, the real serial driver and a
// clock whose waits take no real time while time-outs run scaled.
#pragma once

#include "comm/Clock.h"
#include "comm/CommContext.h"
#include "comm/IecDriver.h"
#include "comm/SerialDriver.h"
#include "lis200sim/Lis200Simulator.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

namespace quorvel::testing {

// Clock time = real time x factor + the sum of all waits; a wait only runs the event loop once.
class JumpClock : public comm::Clock {
public:
  explicit JumpClock(double factor = 50) : m_factor(factor) { m_real.start(); }
  qint64 nowMs() const override { return qint64(double(m_real.elapsed()) * m_factor) + m_jumped; }
  void wait(qint64 ms) override
  {
    if (ms > 0)
      m_jumped += ms;
    QCoreApplication::processEvents();
  }
  qint64 realMs(qint64 ms) const override { return ms <= 0 ? 0 : std::max<qint64>(1, qint64(double(ms) / m_factor)); }

private:
  double m_factor;
  QElapsedTimer m_real;
  std::atomic<qint64> m_jumped{0};  // simulators read the clock on their own threads
};

// Short IEC time-outs in clock ms (scaled, so they stay short in real time as well).
inline comm::TIecTimeouts fastIecTimeouts()
{
  comm::TIecTimeouts t;
  t.min_FirstSignTO = 3000;
  t.min_NextSignTO = 1000;
  t.min_IdentFirstSignTO = 3000;
  t.min_IdentNextSignTO = 1000;
  return t;
}

// A simulator on a pty and the serial driver opened on its slave side.
struct IecLink {
  explicit IecLink(sim::Lis200Content content = sim::Lis200Content::defaultEk270(), double clockFactor = 50)
      : clock(clockFactor), sim(std::move(content)), serial(&clock, dir.path(), nullptr)
  {
    ctx.clock = &clock;
    path = sim.startPty();
  }

  bool openSerial()
  {
    serial.call(comm::fnInit);
    QString text = path + QStringLiteral(":9600,E,7,1");
    qint64 p1 = 0, p2 = 0;
    return serial.DriverProc(comm::fnOpen, text, p1, p2) == 0;
  }

  // IEC driver bound to the open serial driver.
  int bindIec(comm::TIecDriver &iec)
  {
    iec.call(comm::fnInit);
    QString none;
    qint64 p1 = 0, p2 = 0;
    return iec.DriverProc(comm::fnConnect, none, p1, p2, comm::TDriverPtr{&serial, {}});
  }

  // The simulator's orders once at least `count` arrived (the device runs on its own thread).
  QStringList orders(int count)
  {
    (void)QTest::qWaitFor([&] { return sim.orders().size() >= count; }, 2000);
    return sim.orders();
  }

  QTemporaryDir dir;
  JumpClock clock;
  comm::CommContext ctx;
  sim::Lis200Simulator sim;
  comm::TSerialDriver serial;
  QString path;
};

}  // namespace quorvel::testing
