/*
 * Runs the communication object against simulated devices on a pseudo-terminal and checks the
 * orders sent, the lock state, the events and the errors raised. A link gets its port and init
 * text first; opening it then signs on and queries the device, and a timer repeats the check while
 * it is open. The drivers come from a factory passed to the constructor and belong to the test, so
 * they have to outlive the communication object. Failures reach the caller as exceptions or result
 * codes, while those met by the timer are kept or reported through a signal.
 */
#include "comm/CommClass.h"
#include "comm/CommErrors.h"
#include "comm/DsDriver.h"
#include "lis100sim/Lis100Simulator.h"

#include "IecTestSupport.h"

#include <QSignalSpy>

using namespace quorvel;
using namespace quorvel::comm;
using quorvel::testing::IecLink;

namespace {

// A communication object over the simulator's pty: the test's serial driver and an IEC driver.
struct CommLink : IecLink {
  // The base comes first, so its ctx, clock and serial exist when iec and cc are built from them.
  // The factory captures this, so a CommLink must stay where it was made.
  explicit CommLink(sim::Lis200Content content = sim::Lis200Content::defaultEk270())
      : IecLink(std::move(content)), iec(ctx, quorvel::testing::iecTimeouts(clock)),
        cc(ctx, nullptr, QStringLiteral("IEC"), [this](TCommClass &) { return TDriverSet{&serial, &iec}; })
  {
    cc.SetPort(path);
    cc.SetInit(QStringLiteral("9600,E,7,1"));
    cc.SetTime(clock.answerMs() * 100);  // the activity timer stays out of the way unless a test shortens it
  }

  // Declared before cc, so cc is destroyed while its protocol driver still exists.
  TIecDriver iec;
  TCommClass cc;
};

}  // namespace

// The match is exact and IEC is the default: both an empty text and a lower-case "ds" end there.
// No drivers are needed, since only the choice and the names are asked for.
TEST(CommClass, ProtocolTextSelectsTheDrivers)
{
  CommContext ctx;
  const struct {
    const char *text;
    TSupportedProtocols protocol;
    const char *layer;
  } cases[] = {{"WN", isWN, "prwn__32.dll"}, {"DS", isDS, "prds__32.dll"}, {"IEC", isIEC, "priec132.dll"},
               {"", isIEC, "priec132.dll"},   {"ds", isIEC, "priec132.dll"}};
  for (const auto &c : cases) {
    TCommClass cc(ctx, nullptr, QLatin1String(c.text), [](TCommClass &) { return TDriverSet{}; });
    EXPECT_EQ(cc.Protocol(), c.protocol) << c.text;
    EXPECT_EQ(cc.ProtDriverDLL(), QLatin1String(c.layer));
    EXPECT_EQ(cc.ConDriverDLL(), QStringLiteral("dvrs2332.dll"));
    EXPECT_EQ(cc.Lock(), lsUndefined);
  }
}

TEST(CommClass, MissingPortOrInitRaisesBeforeAnyDriverCall)
{
  IecLink link;
  TIecDriver iec(link.ctx);
  TCommClass cc(link.ctx, nullptr, QStringLiteral("IEC"), [&](TCommClass &) { return TDriverSet{&link.serial, &iec}; });
  QString s;
  qint64 a = 0, b = 0;
  // Caught by hand and not with EXPECT_THROW, because the message tells which setting is missing.
  // FAIL() covers the case where nothing is thrown.
  try {
    cc.ConDriver(fnClear, s, a, b);
    FAIL();
  } catch (const TCommClassException &e) {
    EXPECT_EQ(e.message(), QStringLiteral("Не определён COM-порт!"));
  }
  // With the port known, the next missing item, the init text, is reported.
  cc.SetPort(QStringLiteral("COM3"));
  try {
    cc.SetOpen(true);
    FAIL();
  } catch (const TCommClassException &e) {
    EXPECT_EQ(e.message(), QStringLiteral("Не определены параметры связи!"));
  }
  // Starts at -1, so the 0 below must have been written by the driver itself.
  qint64 state = -1, error = 0;
  link.serial.DriverProc(fnGetStatus, s, state, error);
  EXPECT_EQ(state, 0);  // never initialised
}

// What counts is the value in brackets, with or without the address before it: 1 is open, another
// value such as 0 or 2 is closed, and an answer without brackets leaves the lock undefined.
TEST(CommClass, LockAnswers)
{
  EXPECT_EQ(TCommClass::LockStateOfAnswer(QStringLiteral("4:170.0(1)")), lsOpen);
  EXPECT_EQ(TCommClass::LockStateOfAnswer(QStringLiteral("(1)")), lsOpen);
  EXPECT_EQ(TCommClass::LockStateOfAnswer(QStringLiteral("(0)")), lsClose);
  EXPECT_EQ(TCommClass::LockStateOfAnswer(QStringLiteral("(2)")), lsClose);
  EXPECT_EQ(TCommClass::LockStateOfAnswer(QStringLiteral("4:170.0")), lsUndefined);
  EXPECT_EQ(TCommClass::LockStateOfAnswer(QString()), lsUndefined);
  EXPECT_EQ(TCommClass::GetLockName(loCustomer), QStringLiteral("Замок потребителя"));
  EXPECT_EQ(TCommClass::GetLockNameNew(loCustomer), QStringLiteral("Замок оператора"));
  EXPECT_EQ(TCommClass::GetLockNameNew(loApproval), QStringLiteral("Замок поверителя"));
  // A number that names no lock gives an empty text and no error.
  EXPECT_TRUE(TCommClass::GetLockName(7).isEmpty());
}

TEST(CommClass, OpenSignsOnSelectsModeAndReadsTheLock)
{
  CommLink link;
  // Connected before the opening, which already reports the first lock state. The second argument
  // of the signal carries that state.
  QSignalSpy locks(&link.cc, &TCommClass::OnLockChanged);
  link.cc.SetFlags(cfCheckActivity | cfCheckLock | cfDeinitOnClose);
  link.cc.SetOpen(true);
  EXPECT_TRUE(link.cc.Open());
  EXPECT_EQ(link.cc.Lock(), lsClose);
  ASSERT_EQ(locks.size(), 1);
  EXPECT_EQ(locks.at(0).at(1).toInt(), int(lsClose));
  EXPECT_TRUE(link.cc.ActivityTimerRunning());
  const QStringList orders = link.orders(3);
  EXPECT_EQ(orders.value(0), QStringLiteral("/?!"));
  EXPECT_EQ(orders.value(1), QStringLiteral("ACK 061"));
  EXPECT_EQ(orders.value(2), QStringLiteral("R1 4:170.0(1)"));

  // Timer checks: nothing new while the lock stays, one event when it changes.
  link.cc.CheckComm();
  // Lets signals that are still queued arrive, so that the count below is final.
  QCoreApplication::processEvents();
  EXPECT_EQ(locks.size(), 1);
  link.sim.withDevice([](sim::Lis200Device &d) { d.content().locks[4].open = true; });
  link.cc.CheckComm();
  QCoreApplication::processEvents();
  ASSERT_EQ(locks.size(), 2);
  EXPECT_EQ(locks.at(1).at(1).toInt(), int(lsOpen));

  link.cc.SetOpen(false);
  EXPECT_FALSE(link.cc.Open());
  EXPECT_FALSE(link.cc.ActivityTimerRunning());
  EXPECT_FALSE(link.cc.State() & isDriverInitialized);
  // Five orders come before these: three for the opening and one lock query for each CheckComm().
  // Closing then sends B0 twice.
  EXPECT_EQ(link.orders(7).mid(5), QStringList({QStringLiteral("B0"), QStringLiteral("B0")}));
}

TEST(CommClass, ClosedLockAnswerOpensTheStoredLock)
{
  auto content = sim::Lis200Content::defaultEk270();
  // The device answers the lock query with error 0018. The link must then open lock 3 with the
  // stored value, sent without its blanks as "W1 3:171.0(12345)".
  content.errors[QStringLiteral("4:170.0")] = QStringLiteral("0018");
  CommLink link(content);
  link.cc.StoredAccess = 3;
  link.cc.StoredLockVal = QStringLiteral(" 12345 ");
  link.cc.SetOpen(true);
  EXPECT_TRUE(link.cc.Open());
  EXPECT_TRUE(link.orders(4).contains(QStringLiteral("W1 3:171.0(12345)")));
  EXPECT_TRUE(link.sim.withDevice([](sim::Lis200Device &d) { return d.content().locks[3].open; }));
}

TEST(CommClass, FailedSignOnRaisesWithTheDecodedStatus)
{
  auto content = sim::Lis200Content::defaultEk270();
  // An identification the driver does not accept. The sign-on fails with stTelegram, and the
  // decoder's text for that code becomes the exception's message.
  content.identification = QStringLiteral("/XYZ6AB123");
  CommLink link(content);
  link.cc.JobMsgDecoder = [](int code) { return QStringLiteral("code %1").arg(code); };
  try {
    link.cc.SetOpen(true);
    FAIL();
  } catch (const TCommClassException &e) {
    EXPECT_EQ(e.message(), QStringLiteral("code %1").arg(stTelegram));
  }
  EXPECT_FALSE(link.cc.Open());
}

TEST(CommClass, LostLinkAndTimerFailuresStayOnThisSideOfTheEventLoop)
{
  CommLink link;
  QSignalSpy lost(&link.cc, &TCommClass::OnLostConnection);
  // Shortens the period between the timer's checks, which CommLink otherwise makes long.
  link.cc.SetTime(1000);
  link.cc.SetFlags(cfCheckActivity | cfDeinitOnClose);
  link.cc.SetOpen(true);
  ASSERT_TRUE(link.cc.Open());

  // A device that stops answering: the timer's check times out; the failure is kept, not thrown.
  link.sim.withDevice([](sim::Lis200Device &d) { d.silentOrders = 1000; });
  {
    // Lives only inside these braces, so the clock's silent-peer mode ends before the device
    // answers again.
    const auto silence = link.clock.silentPeer();
    EXPECT_TRUE(QTest::qWaitFor([&] { return link.cc.TimerFailed(); }, 60000));
  }
  // Raises the kept failure in the caller and clears it, so it is raised once only.
  EXPECT_THROW(link.cc.RaiseTimerError(), ELinkError);
  EXPECT_FALSE(link.cc.TimerFailed());

  // Any other failure reports the lost link, which closes it.
  link.sim.withDevice([](sim::Lis200Device &d) {
    // The device has to answer again first, or the check would time out as before and the NAK
    // would never arrive.
    d.silentOrders = 0;
    d.content().errors[QStringLiteral("4:170.0")] = QStringLiteral("NAK");
  });
  EXPECT_TRUE(QTest::qWaitFor([&] { return lost.size() == 1; }, 60000));
  EXPECT_FALSE(link.cc.Open());
}

TEST(CommClass, UnloadedDriversGiveNotLoaded)
{
  CommLink link;
  link.cc.UnloadDriver();
  QString s;
  qint64 a = 0, b = 0;
  EXPECT_EQ(link.cc.ProtDriver(fnGetStatus, s, a, b), stNotLoaded);
  EXPECT_EQ(link.cc.ConDriver(fnGetStatus, s, a, b), stNotLoaded);
  EXPECT_FALSE(link.cc.State() & isDriverLoaded);
}

TEST(CommClass, DsLinkReadsTheDeviceTimeAndDecodesItsOwnResults)
{
  sim::Lis100Simulator sim;
  const QString path = sim.start();
  ASSERT_FALSE(path.isEmpty());
  // Set before the opening, which asks for the time with the character in gch_TimeRequest, here
  // also 'T'.
  sim.withDevice([](sim::Lis100Device &d) { return d.values['T'] = "12:34:56 05.03.24"; });
  QTemporaryDir dir;
  quorvel::testing::TestClock clock;
  const QString init = QStringLiteral("9600,N,8,1,TO%1").arg(clock.answerMs());
  CommContext ctx;
  ctx.clock = &clock;
  ctx.gch_TimeRequest = QLatin1Char('T');
  TSerialDriver serial(&clock, dir.path(), nullptr);
  TDsDriver ds(&clock);
  TCommClass cc(ctx, nullptr, QStringLiteral("DS"), [&](TCommClass &) { return TDriverSet{&serial, &ds}; });
  cc.JobMsgDecoder = [](int code) { return QStringLiteral("job %1").arg(code); };
  QSignalSpy times(&cc, &TCommClass::OnDeviceTime);
  cc.SetPort(path);
  cc.SetInit(init);
  cc.SetOpen(true);
  ASSERT_TRUE(cc.Open());
  EXPECT_EQ(cc.DeviceTime(), QStringLiteral("12:34:56 05.03.24"));  // longer than the three STX sent
  EXPECT_EQ(times.size(), 1);

  // A device that echoes wrongly: the lock query fails with the DS echo error, decoded as a DS result.
  sim.withDevice([](sim::Lis100Device &d) { return d.faults.wrongEcho = -1; });
  // Starts as open, so that lsUndefined proves the failed query resets the caller's variable.
  TLockstate lock = lsOpen;
  EXPECT_EQ(cc.GetLockState(lock), dsEchoError);
  EXPECT_EQ(lock, lsUndefined);
  // Closes the first link before the second one uses the same serial and DS drivers.
  cc.SetOpen(false);

  // Opening over an unbound protocol driver: its wrong-state result keeps the DS meaning.
  TCommClass unbound(ctx, nullptr, QStringLiteral("DS"), [&](TCommClass &) { return TDriverSet{&serial, &ds}; });
  unbound.JobMsgDecoder = cc.JobMsgDecoder;
  unbound.SetPort(path);
  unbound.SetInit(init);
  unbound.InitDriver();
  // Disconnects the protocol driver directly, without the communication object, so SetOpen() meets
  // it in the wrong state. The message must be the DS text and not "job" with a number, although
  // the job decoder is set.
  ds.call(fnDisconnect);
  try {
    unbound.SetOpen(true);
    FAIL();
  } catch (const TCommClassException &e) {
    EXPECT_EQ(e.message(), QStringLiteral("Драйвер порта не подключен"));
  }
}
