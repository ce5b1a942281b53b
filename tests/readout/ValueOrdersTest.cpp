/*
 * Checks the functions that read and write single device values, from plain text handling up to a
 * full exchange. The first tests call the helpers directly: bracket stripping, the mapping of
 * result codes to exceptions, the repair of TCP answers and date texts. The later ones send orders
 * through TCommClass and the IEC driver to a simulator, over a pseudo terminal or a TCP socket.
 * ValueLink sets up the serial case; a test still calls Open() before its first order.
 */
#include "readout/ValueOrders.h"

#include "comm/CommClass.h"
#include "comm/IecTestSupport.h"
#include "comm/Modem.h"
#include "comm/TcpDriver.h"
#include "readout/ReadoutContext.h"
#include "readout/ReadoutErrors.h"
#include "common/Token.h"

using namespace quorvel;
using namespace quorvel::comm;
using namespace quorvel::readout;

namespace {

// A read-out context with an open communication object over the simulator's pty.
struct ValueLink {
  explicit ValueLink(sim::Lis200Content content = sim::Lis200Content::defaultEk270())
      : sim(std::move(content)), serial(&clock, dir.path(), nullptr), iec(ctx, quorvel::testing::iecTimeouts(clock)),
        cc(ctx, nullptr, QStringLiteral("IEC"), [this](TCommClass &) { return TDriverSet{&serial, &iec}; })
  {
    ctx.clock = &clock;
    ctx.gbo_WriteArcTxt = true;
    cc.SetPort(sim.startPty());
    cc.SetInit(QStringLiteral("9600,E,7,1"));
    // This callback is the way a cancel set in the context gets to a driver that is waiting for an
    // answer.
    cc.SetIdle([this] { return Idle(ctx); });
    cc.SetOpen(true);
    // Drops whatever the setup logged, so that a test finds only its own orders.
    sim.clearLog();
  }

  // The order of these members matters: the serial driver is built from the clock and the folder,
  // the IEC driver from the context, and cc is handed pointers to both drivers. Being last, cc is
  // destroyed first, while the drivers still exist.
  QTemporaryDir dir;
  quorvel::testing::TestClock clock;
  ReadoutContext ctx;
  sim::Lis200Simulator sim;
  TSerialDriver serial;
  TIecDriver iec;
  TCommClass cc;
};

}  // namespace

TEST(ValueOrders, StripModes)
{
  const QString a = QStringLiteral("1:180.0(12345678)");
  EXPECT_EQ(StripAnswer(a, smAll), QStringLiteral("12345678"));
  EXPECT_EQ(StripAnswer(a, smOrder), QStringLiteral("(12345678)"));
  EXPECT_EQ(StripAnswer(a, smNothing), a);
  // smAll removes only the outermost brackets, from the first "(" to the last ")", so an answer
  // with several groups keeps the inner ones.
  EXPECT_EQ(StripAnswer(QStringLiteral("(1)(2)"), smAll), QStringLiteral("1)(2"));
  EXPECT_EQ(StripAnswer(QStringLiteral("no brackets"), smAll), QStringLiteral("no brackets"));
}

TEST(ValueOrders, ReadResultsMapToTheReadoutErrors)
{
  ReadoutContext ctx;
  // 18 and 19 are device error codes that a read accepts as results; see the answer of 8:999.0
  // below.
  for (int ok : {0, 67, 18, 19})
    EXPECT_NO_THROW(CheckReadResult(ctx, ok)) << ok;
  EXPECT_THROW(CheckReadResult(ctx, stErrNoDCD), EModemNoCarrier);
  EXPECT_THROW(CheckReadResult(ctx, stErrNoDSR), EModemNotReady);
  EXPECT_THROW(CheckReadResult(ctx, stErrNoCTS), EModemNotReady);
  EXPECT_THROW(CheckReadResult(ctx, stAbort), EUserAbort);
  try {
    CheckReadResult(ctx, stTimeOut);
    FAIL();
  } catch (const EReadOutErr &e) {
    EXPECT_EQ(e.message(), QStringLiteral("Таймаут"));
  }
  ctx.paramMOdbusChaked = true;  // the Modbus mode ignores other codes
  EXPECT_NO_THROW(CheckReadResult(ctx, 12));
  EXPECT_THROW(CheckReadResult(ctx, stAbort), EUserAbort);
}

TEST(ValueOrders, TcpAnswersAreTakenFromTheRawBuffer)
{
  // A usable raw buffer replaces the answer with the text from its first "(" up to the \x03, so
  // the "x" behind it is dropped. The 1:A32 rows go further: 50 is kept, while 51 gives "(1)". The
  // literals are split after \x02 because a hex escape takes in all the hex digits that follow,
  // and the address begins with one.
  const struct {
    const char *answer;
    QByteArray raw;
    const char *expected;
  } cases[] = {
      {"1:180.0(1)", QByteArray("\x02" "1:180.0(12345678)\x03x"), "(12345678)"},
      {"1:180.0(1)", QByteArray("(12)\x03"), "1:180.0(1)"},  // "(" at position 0 does not count
      {"1:180.0(1)", QByteArray(), "1:180.0(1)"},
      {"1:01B.0(1)", QByteArray("\x02" "1:01B.0(1)(2)(3)(4)(5)\x03"), "(1)(2)(3)(4)(5)"},
      {"2:030.0(1)", QByteArray("\x02" "2:030.0(1)(2)(3)(4)(5)(7)(16)(21)(22)(23)(27)(36)\x03"),
       "(1)(2)(3)(4)(5)(7)(16)(21)(22)(23)(27)(36)"},
      {"1:A32.0(1)", QByteArray("\x02" "1:A32.0(50)\x03"), "(50)"},
      {"1:A32.0(1)", QByteArray("\x02" "1:A32.0(51)\x03"), "(1)"},
      {"3:A32.0(1)", QByteArray("\x02" "3:A32.0(65)\x03"), "(65)"},
      {"21:A32.0(1)", QByteArray("\x02" "21:A32.0(65)\x03"), "(1)"},  // also contains "1:A32"
  };
  for (const auto &c : cases)
    EXPECT_EQ(RepairTcpAnswer(QLatin1String(c.answer), c.raw), QLatin1String(c.expected)) << c.answer;
}

TEST(ValueOrders, IecDateTimeTexts)
{
  const QDateTime t(QDate(2021, 3, 5), QTime(7, 8, 9));
  EXPECT_EQ(DateTimeToIEC(t), QStringLiteral("2021-03-05,07:08:09"));
  EXPECT_EQ(IECToDateTime(QStringLiteral("2021-03-05,07:08:09")), t);
  // Reading accepts parts without leading zeros, whereas writing pads them.
  EXPECT_EQ(IECToDateTime(QStringLiteral("2021-3-5,7:8:9")), t);
  EXPECT_THROW(IECToDateTime(QStringLiteral("2021-02-30,07:08:09")), quorvel::common::ConversionError);
  // A device error answer in place of a date raises just as an impossible date does.
  EXPECT_THROW(IECToDateTime(QStringLiteral("(#0004)")), quorvel::common::ConversionError);
}

TEST(ValueOrders, ReadValueOverTheSerialLink)
{
  auto content = sim::Lis200Content::defaultEk270();
  // Stored with a leading "=", this value arrives as bare text, without the address and brackets
  // that 1:180.0 has in its answer.
  content.values[QStringLiteral("1:999.0")] = QStringLiteral("=no brackets");
  content.errors[QStringLiteral("7:999.0")] = QStringLiteral("0012");
  content.errors[QStringLiteral("8:999.0")] = QStringLiteral("0018");
  ValueLink link(content);
  ASSERT_TRUE(link.cc.Open());
  EXPECT_EQ(ReadValue(link.ctx, link.cc, QStringLiteral("1:180.0(1)"), smAll), QStringLiteral("12345678"));
  EXPECT_EQ(ReadValue(link.ctx, link.cc, QStringLiteral("1:180.0(1)"), smNothing), QStringLiteral("1:180.0(12345678)"));
  EXPECT_EQ(link.iec.receiveBufferSize(), kDefaultBufferSize);

  // An answer without brackets is asked for 11 times and then returned whole.
  link.sim.clearLog();
  EXPECT_EQ(ReadValue(link.ctx, link.cc, QStringLiteral("1:999.0(1)"), smAll), QStringLiteral("no brackets"));
  EXPECT_EQ(link.sim.orders().count(QStringLiteral("R1 1:999.0(1)")), kReadAttempts);

  // A device error other than 18 or 19 raises, with the answer still handed out.
  QString answer;
  EXPECT_THROW(ReadValue(link.ctx, link.cc, QStringLiteral("7:999.0(1)"), smAll, &answer), EReadOutErr);
  EXPECT_EQ(answer, QStringLiteral("#0012"));
  // The buffer is back at its default size after a raise too, not only after a normal return.
  EXPECT_EQ(link.iec.receiveBufferSize(), kDefaultBufferSize);
  // Code 18 does not raise: the caller gets "#0018" as if it were a value and has to tell the two
  // apart.
  EXPECT_EQ(ReadValue(link.ctx, link.cc, QStringLiteral("8:999.0(1)"), smAll), QStringLiteral("#0018"));

  // The user's cancel reaches the driver through the idle callback.
  link.sim.withDevice([](sim::Lis200Device &d) { d.silentOrders = 1; });
  // The flag is set before the read begins. The silent device keeps the driver waiting, and during
  // that wait the idle callback reports the cancel.
  link.ctx.gbo_UsrCancel = true;
  EXPECT_THROW(ReadValue(link.ctx, link.cc, QStringLiteral("1:180.0(1)"), smAll), EUserAbort);
  EXPECT_THROW(CheckAbort(link.ctx), EUserAbort);
}

TEST(ValueOrders, WriteOrders)
{
  auto content = sim::Lis200Content::defaultEk270();
  content.errors[QStringLiteral("7:999.0")] = QStringLiteral("0019");
  ValueLink link(content);
  ASSERT_TRUE(link.cc.Open());
  EXPECT_EQ(WriteValue(link.cc, QStringLiteral("1:400.0"), QStringLiteral("2021-03-05,07:08:09")), 0);
  EXPECT_TRUE(link.sim.orders().contains(QStringLiteral("W1 1:400.0(2021-03-05,07:08:09)")));
  // WriteValue returns the device's code as a number, "0019" as 19, and leaves the judgement to
  // the caller.
  EXPECT_EQ(WriteValue(link.cc, QStringLiteral("7:999.0"), QStringLiteral("1")), 19);
  try {
    // For a write, 19 is a failure, although CheckReadResult lets the same code pass for a read.
    WriteValueOrRaise(link.cc, QStringLiteral("7:999.0"), QStringLiteral("1"));
    FAIL();
  } catch (const EReadOutErr &e) {
    EXPECT_FALSE(e.message().isEmpty());
  }
  EXPECT_NO_THROW(WriteValueOrRaise(link.cc, QStringLiteral("3:B12.0"), QStringLiteral("17")));
}

TEST(ValueOrders, ReadValueOverTcpRepairsTheAnswer)
{
  auto content = sim::Lis200Content::defaultEk270();
  // The simulator reports type 51 for archive 1, which the repair of TCP answers turns into 1.
  content.archives[1].type = 51;  // not a type archive 1 can have
  sim::Lis200Simulator sim(content);
  const quint16 port = sim.startTcp();
  ASSERT_NE(port, 0);
  // Real time: the TCP driver's pause before it looks at the socket is all the time the device has.
  quorvel::testing::TestClock clock(1, quorvel::testing::TestClock::Waits::Real);
  ReadoutContext ctx;
  ctx.clock = &clock;
  ctx.gbo_WriteArcTxt = true;
  ctx.gre_Settings.mbo_UseWiFi = true;
  TTcpDriver tcp(&ctx);
  TIecDriver iec(ctx, quorvel::testing::iecTimeouts(clock));
  TCommClass cc(ctx, nullptr, QStringLiteral("IEC"), [&](TCommClass &) { return TDriverSet{&tcp, &iec}; });
  // Over TCP the port setting holds the host and the init string holds the port number.
  cc.SetPort(QStringLiteral("127.0.0.1"));
  cc.SetInit(QString::number(port));
  cc.SetOpen(true);
  ASSERT_TRUE(cc.Open());
  EXPECT_EQ(ReadValue(ctx, cc, QStringLiteral("1:180.0(1)"), smAll), QStringLiteral("12345678"));
  EXPECT_EQ(ReadValue(ctx, cc, QStringLiteral("1:A32.0(1)"), smAll), QStringLiteral("1"));
  cc.SetOpen(false);
}
