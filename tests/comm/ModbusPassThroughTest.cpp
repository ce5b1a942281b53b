// The IEC driver with Modbus pass-through over the Modbus serial driver, and the communication class
// binding the pair in Modbus mode.
#include "comm/CommClass.h"
#include "comm/ModbusPassThrough.h"
#include "comm/ModbusTestSupport.h"

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::comm;
using namespace quorvel::testing;
using sim::ModbusFault;

namespace {

struct PassThrough : ModbusLink {
  PassThrough() : ModbusLink(), iec(ctx, iecTimeouts(clock))
  {
    iec.call(fnInit);
    QString none;
    qint64 p1 = 0, p2 = 0;
    connected = iec.DriverProc(fnConnect, none, p1, p2, TDriverPtr{&driver, {}});
  }
  TIecModbusDriver iec;
  int connected = -1;
};

TEST(ModbusPassThrough, SignOnSendsNothing)
{
  PassThrough link;
  ASSERT_EQ(link.connected, 0);
  QString id;
  qint64 p1 = 0, p2 = 0;
  EXPECT_EQ(link.iec.DriverProc(fnOpen, id, p1, p2), 0);
  EXPECT_EQ(id, QStringLiteral(" "));
  EXPECT_TRUE(link.iec.isOpenForModbus());
  QThread::msleep(100);
  EXPECT_TRUE(link.sim.received().isEmpty());

  TIecModbusDriver unbound(link.ctx);
  unbound.call(fnInit);
  EXPECT_EQ(unbound.call(fnOpen), stNotConnected);
}

TEST(ModbusPassThrough, PassesRequestsOnAndReturnsTheReceiveStatus)
{
  PassThrough link;
  ASSERT_EQ(link.iec.call(fnOpen), 0);
  // Archive type: the read request goes out, the write request does not.
  link.ctx.ModbusTip = 3;
  link.ctx.TypeDevice = QStringLiteral("EK270");
  link.prepare(1, 2000, 46);
  link.ctx.lcha_Bufferzap = RtuFrame(WriteRequest(1, 900, {7}));
  EXPECT_EQ(link.iec.call(mbSendzap), 0);
  QThread::msleep(100);
  EXPECT_TRUE(link.sim.received().isEmpty());
  EXPECT_EQ(link.iec.call(mbSend), 0);
  EXPECT_EQ(link.sim.received(), link.ctx.lcha_Buffer);
  EXPECT_EQ(link.decoders.families, QStringList{QStringLiteral("archive")});

  // RTU: a write pending goes out through the write send; a silent device's time-out is passed on.
  link.sim.clearLog();
  link.ctx.ModbusTip = 1;
  link.ctx.WriteParam = true;
  EXPECT_EQ(link.iec.call(mbSend), 0);
  EXPECT_EQ(link.sim.received(), link.ctx.lcha_Bufferzap);
  link.sim.addFault({ModbusFault::Silence, 0, -1});  // the request and every ask again
  link.prepare(1, 4, 1);
  {
    const TestClock::Silence quiet(link.clock);
    EXPECT_EQ(link.iec.call(mbSend), stTimeOut);
  }

  // Types without a Modbus frame pass nothing on.
  link.ctx.ModbusTip = 0;
  EXPECT_EQ(link.iec.call(mbSend), 0);
}

TEST(ModbusPassThrough, FunctionsItDoesNotOffer)
{
  PassThrough link;
  for (const int fn : {7, 16, 17, 18, 19, 20, 21})
    EXPECT_EQ(link.iec.call(fn), stOrderUnkown) << fn;
  qint64 p1 = 0, p2 = 0;
  QString none;
  EXPECT_EQ(link.iec.DriverProc(fnGetPropertys, none, p1, p2), 0);
  EXPECT_EQ(p2, 207);
}

TEST(ModbusPassThrough, CommunicationClassBindsTheModbusPairInModbusMode)
{
  ModbusLink link;
  link.driver.call(fnEnd);  // the communication object opens the port with drivers of its own
  link.ctx.paramMOdbusChaked = true;
  TCommClass cc(link.ctx, nullptr, QStringLiteral("IEC"));
  cc.SetPort(link.path);
  cc.SetInit(QStringLiteral("9600,N,8,1"));
  cc.SetOpen(true);
  EXPECT_TRUE(cc.Open());
  QThread::msleep(100);
  EXPECT_TRUE(link.sim.received().isEmpty());  // no IEC sign-on, no lock query
  link.prepare(1, 4, 1);
  QString none;
  qint64 p1 = 8, p2 = 0;
  EXPECT_EQ(cc.ProtDriver(mbSend, none, p1, p2), 0);
  EXPECT_EQ(link.sim.received(), link.ctx.lcha_Buffer);
  EXPECT_EQ(link.decoders.replies.size(), 1);
  // The link check of a Modbus link asks the port, not the device.
  TLockstate lock = lsUndefined;
  EXPECT_EQ(cc.GetLockState(lock), 0);
  cc.SetOpen(false);
}

TEST(ModbusPassThrough, FailedPortOpenInModbusModePressesThePageButton)
{
  ModbusPageContext ctx;
  ctx.paramMOdbusChaked = true;
  TCommClass cc(ctx, nullptr, QStringLiteral("IEC"));
  cc.SetPort(QStringLiteral("/nonexistent/tty"));
  cc.SetInit(QStringLiteral("9600,N,8,1"));
  EXPECT_THROW(cc.SetOpen(true), TCommClassException);
  EXPECT_EQ(ctx.presses, 1);
}

}  // namespace
