// Shared set-up of the IEC tests: a simulated LIS-200 on a pty pair, the real serial driver and the
// test clock (waits take no real time, time-outs leave the device time to answer).
#pragma once

#include "comm/CommContext.h"
#include "comm/IecDriver.h"
#include "comm/SerialDriver.h"
#include "lis200sim/Lis200Simulator.h"

#include "TestClock.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace quorvel::testing {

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
    (void)QTest::qWaitFor([&] { return sim.orders().size() >= count; }, 20000);
    return sim.orders();
  }

  QTemporaryDir dir;
  TestClock clock;
  comm::CommContext ctx;
  sim::Lis200Simulator sim;
  comm::TSerialDriver serial;
  QString path;
};

}  // namespace quorvel::testing
