/*
 * Checks the IEC driver at two levels: its static helpers for frames, identifications and error
 * texts, and whole sessions against a simulated LIS-200 over the serial driver. A session runs
 * fnInit, fnConnect, fnOpen, then fnSpecialFunc1 for programming mode, and reads and writes
 * follow; SignedOn packs these steps for most sessions. Faults are set in the device content
 * before the link is built or through withDevice while it runs. Tests then compare the driver's
 * return code with the orders the simulator logged, which shows retries that the return code alone
 * would hide.
 */
#include "IecTestSupport.h"

using namespace quorvel;
using namespace quorvel::comm;
using quorvel::testing::IecLink;

namespace {

// A link signed on (and, when asked, switched to programming mode).
struct SignedOn : IecLink {
  // A step that fails leaves the later result codes at -999, so a test has to assert openRc or
  // modeRc before it relies on the link. With programming false, modeRc stays at -999 even after a
  // good sign-on.
  explicit SignedOn(sim::Lis200Content content = sim::Lis200Content::defaultEk270(), bool programming = true)
      : IecLink(std::move(content)), iec(ctx, quorvel::testing::iecTimeouts(clock))
  {
    if (!openSerial() || bindIec(iec) != 0)
      return;
    QString addr;
    qint64 p1 = 0, p2 = 3;
    openRc = iec.DriverProc(fnOpen, addr, p1, p2);
    if (openRc == 0 && programming) {
      QString answer;
      qint64 m1 = 1, m2 = 0;
      modeRc = iec.DriverProc(fnSpecialFunc1, answer, m1, m2);
    }
  }

  // One buffer serves both ways: it carries the address in and the answer out, and it is copied to
  // the caller on failure too. p1 is the command letter, p2 the order number; archive reads use
  // order 3 and can pass a callback for the blocks.
  int read(const QString &address, QString *answer, int order = 1, TDriver *callback = nullptr)
  {
    QString buf = address;
    qint64 p1 = 'R', p2 = order;
    const int rc = iec.DriverProc(fnReceive, buf, p1, p2, TDriverPtr{callback, {}});
    if (answer)
      *answer = buf;
    return rc;
  }

  int write(const QString &data, char letter = 'W')
  {
    QString buf = data;
    qint64 p1 = letter, p2 = 1;
    return iec.DriverProc(fnSend, buf, p1, p2);
  }

  // Declared in the derived struct, so it is built after the clock, context and serial driver of
  // IecLink and destroyed before them.
  TIecDriver iec;
  int openRc = -999;
  int modeRc = -999;
};

// Fills archive 3 with hourly records numbered from 1, so a test can tell from a block's first
// record where the block starts.
sim::Lis200Content withArchive(int records, int blockSizeHint = 0)
{
  Q_UNUSED(blockSizeHint);
  auto c = sim::Lis200Content::defaultEk270();
  sim::Lis200Archive &a = c.archives[3];
  a.type = 65;
  sim::Lis200Content::generateRecords(a, records, 1, QDateTime(QDate(2024, 3, 1), QTime(0, 0)), 3600);
  return c;
}

}  // namespace

TEST(IecWire, TelegramFrameAndBcc)
{
  const QByteArray t = TIecDriver::buildTelegram('R', 1, "4:170.0(1)");
  // The check is the XOR of the bytes after SOH up to and including ETX, 0x74 here. The literal is
  // split after \x02 because the "4" would otherwise be read as part of the hex escape.
  EXPECT_EQ(t, QByteArray("\x01R1\x02" "4:170.0(1)\x03") + char(0x74));
  const QByteArray b0 = TIecDriver::signOffFrame();
  EXPECT_EQ(b0.left(4), QByteArray("\x01" "B0\x03"));
  EXPECT_EQ(b0.at(4), TIecDriver::BCC("B0\x03"));
  // The order digit is '0' plus the low four bits of the number.
  EXPECT_EQ(TIecDriver::buildTelegram('W', 17, "x").at(2), '1');
}

TEST(IecWire, IdentificationsAndDeviceErrors)
{
  // Recognition and type are separate results: a known maker code with an unknown model is
  // accepted with an empty type, while an unknown maker is refused even with a known model. The
  // maker code may be in lower case.
  const struct {
    const char *ident;
    bool recognised;
    const char *type;
  } cases[] = {
      {"/LNT6EK270\r\n", true, "EK270"},   {"/LNT6EK271\r\n", true, "ЭK270"},
      {"/lnt5EK270\r\n", true, "EK270"},   {"/AGE6EK270\r\n", true, "EK270"},
      {"/ORN6TC210\r\n", true, "ОРН-TK12"}, {"/ORN6XX999\r\n", true, ""},
      {"/LNT6EK220\r\n", true, ""},         {"/ABC6EK270\r\n", false, ""},
  };
  for (const auto &c : cases) {
    QString type;
    EXPECT_EQ(TIecDriver::recognise(c.ident, &type), c.recognised) << c.ident;
    EXPECT_EQ(type, QString::fromUtf8(c.type)) << c.ident;
  }
  int code = -1;
  EXPECT_TRUE(TIecDriver::deviceError(QStringLiteral("(#0012)"), &code));
  EXPECT_EQ(code, 12);
  // Still a device error although the code is not a decimal number; the code then becomes 0 and
  // does not keep the 12 from the call before.
  EXPECT_TRUE(TIecDriver::deviceError(QStringLiteral("(#0X12)"), &code));
  EXPECT_EQ(code, 0);
  EXPECT_FALSE(TIecDriver::deviceError(QStringLiteral("4:170.0(1)"), &code));
  EXPECT_EQ(TIecDriver::baudOfChar(QLatin1Char('6')), 19200);
  EXPECT_EQ(TIecDriver::baudOfChar(QLatin1Char('8')), 0);
}

TEST(IecDriver, SignOnWakesTheDeviceThenAsksForItsAddress)
{
  auto content = sim::Lis200Content::defaultEk270();
  content.address = QStringLiteral("12345");
  IecLink link(content);
  // Waits of real length here (scaled 1:7): the purge after the wake-up must not discard NULs the
  // device has not read yet.
  quorvel::testing::TestClock paced(7, quorvel::testing::TestClock::Waits::Real);
  // Has to be set before the driver is built from ctx and the same clock's time-outs. The serial
  // driver keeps link.clock, whose address it got in its constructor.
  link.ctx.clock = &paced;
  ASSERT_TRUE(link.openSerial());
  TIecDriver iec(link.ctx, quorvel::testing::iecTimeouts(paced));
  ASSERT_EQ(link.bindIec(iec), 0);
  // Goes in as the device address and comes back as the identification without its CR LF.
  QString addr = QStringLiteral("12345");
  qint64 p1 = 0, p2 = 3;
  ASSERT_EQ(iec.DriverProc(fnOpen, addr, p1, p2), 0);
  EXPECT_TRUE(iec.state() & isOpen);
  EXPECT_EQ(addr, QStringLiteral("/LNT6EK270"));
  EXPECT_EQ(iec.gst_DevType, QStringLiteral("EK270"));
  EXPECT_EQ(iec.baudId(), QLatin1Char('6'));

  const QByteArray got = link.sim.received();
  const qsizetype slash = got.indexOf('/');
  ASSERT_GT(slash, 0);
  // At most one NUL every 35 ms for 2100 ms of clock time; a loaded machine sends fewer in that time.
  EXPECT_EQ(got.left(slash).count('\0'), slash);
  // 2100 / 35 = 60 intervals, so at most 61 NULs counting the one at the start.
  EXPECT_LE(slash, 61);
  EXPECT_GE(slash, 20);
  EXPECT_EQ(got.mid(slash), QByteArray("/?12345!\r\n"));
}

TEST(IecDriver, ModeSelectionSwitchesSpeedUnlessCapped)
{
  // The device offers '6', which is 19200 baud. No limit (0) or a higher one accepts it with "ACK
  // 061"; a limit of 9600 does not pick 9600 but answers "ACK 001" and stays at the 300 baud of
  // the sign-on.
  const struct {
    qint64 maxBaud;
    const char *order;
    int baudAfter;
  } cases[] = {{0, "ACK 061", 19200}, {38400, "ACK 061", 19200}, {9600, "ACK 001", 300}};
  for (const auto &c : cases) {
    IecLink link;
    ASSERT_TRUE(link.openSerial());
    TIecDriver iec(link.ctx, quorvel::testing::iecTimeouts(link.clock));
    QString none;
    qint64 start = 0, max = c.maxBaud;
    // The speed limit goes in through p2 of fnInit, which is why this test connects by itself:
    // bindIec calls fnInit without one.
    iec.DriverProc(fnInit, none, start, max);
    qint64 a = 0, b = 0;
    ASSERT_EQ(iec.DriverProc(fnConnect, none, a, b, TDriverPtr{&link.serial, {}}), 0);
    QString addr;
    qint64 p1 = 0, p2 = 0;  // the driver sets the sign-on speed and format itself
    ASSERT_EQ(iec.DriverProc(fnOpen, addr, p1, p2), 0);
    QString answer;
    qint64 m1 = 1, m2 = 0;
    EXPECT_EQ(iec.DriverProc(fnSpecialFunc1, answer, m1, m2), 0) << c.maxBaud;
    EXPECT_TRUE(answer.startsWith(QLatin1String("P0"))) << answer.toStdString();
    EXPECT_TRUE(link.sim.orders().contains(QLatin1String(c.order))) << c.maxBaud;
    EXPECT_EQ(link.serial.portSettings().baud, c.baudAfter) << c.maxBaud;
    EXPECT_EQ(iec.mode(), 1);
  }
}

TEST(IecDriver, ReadWriteAndErrorAnswers)
{
  auto content = sim::Lis200Content::defaultEk270();
  content.errors[QStringLiteral("7:999.0")] = QStringLiteral("0012");
  content.errors[QStringLiteral("7:998.0")] = QStringLiteral("NAK");
  SignedOn s(content);
  ASSERT_EQ(s.openRc, 0);
  ASSERT_EQ(s.modeRc, 0);

  QString answer;
  EXPECT_EQ(s.read(QStringLiteral("4:170.0(1)"), &answer), 0);
  EXPECT_EQ(answer, QStringLiteral("4:170.0(0)"));
  // Writing 0 to 4:171.0 turns 4:170.0 from 0 to 1, so the second read proves that the write
  // reached the device.
  EXPECT_EQ(s.write(QStringLiteral("4:171.0(0)")), 0);
  EXPECT_EQ(s.read(QStringLiteral("4:170.0(1)"), &answer), 0);
  EXPECT_EQ(answer, QStringLiteral("4:170.0(1)"));
  EXPECT_EQ(s.write(QStringLiteral("1"), 'E'), 0);

  s.sim.clearLog();
  EXPECT_EQ(s.read(QStringLiteral("7:999.0(1)"), &answer), 12);
  EXPECT_EQ(s.write(QStringLiteral("7:998.0(5)")), stNak);
  // Neither a device error nor a NAK is asked again.
  EXPECT_EQ(s.orders(2), QStringList({QStringLiteral("R1 7:999.0(1)"), QStringLiteral("W1 7:998.0(5)")}));
}

TEST(IecDriver, WrongStatesAndOrders)
{
  IecLink link;
  ASSERT_TRUE(link.openSerial());
  TIecDriver iec(link.ctx, quorvel::testing::iecTimeouts(link.clock));
  QString s;
  qint64 a = 0, b = 0;
  // The calls climb one state at a time: not initialised, no driver given, not connected, not
  // opened. Swapping them would change the expected codes.
  EXPECT_EQ(iec.DriverProc(fnConnect, s, a, b), stNotInitialized);
  iec.call(fnInit);
  EXPECT_EQ(iec.DriverProc(fnConnect, s, a, b), stDrvAddNil);
  EXPECT_EQ(iec.call(fnOpen), stNotConnected);
  ASSERT_EQ(link.bindIec(iec), 0);
  EXPECT_EQ(iec.call(fnSend, 'W', 1), stNotOpened);
  EXPECT_EQ(iec.call(mbSend), stOrderUnkown);
  qint64 p1 = 0, p2 = 0;
  EXPECT_EQ(iec.DriverProc(fnGetStatus, s, p1, p2), 0);
  EXPECT_EQ(p2, stOrderUnkown);  // the last error, handed out once
  // p1 holds the state flags: the refused calls above left the driver initialised and connected.
  EXPECT_EQ(p1, gsInitialized | gsConnected);
  EXPECT_EQ(iec.DriverProc(fnGetStatus, s, p1, p2), 0);
  EXPECT_EQ(p2, 0);

  SignedOn on;
  ASSERT_EQ(on.modeRc, 0);
  EXPECT_EQ(on.write(QStringLiteral("x"), 'X'), stOrderNotAvail);
  EXPECT_EQ(on.read(QStringLiteral("1:180.0(1)"), nullptr, 7), stOrderNotAvail);  // R7 needs mode 6
  EXPECT_EQ(on.read(QStringLiteral("1:180.0(1)"), nullptr, 2), stOrderNotAvail);
  EXPECT_EQ(on.iec.call(fnDisconnect), stAlreadyOpened);
  qint64 v = 0, ver = 0;
  EXPECT_EQ(on.iec.DriverProc(fnGetPropertys, s, v, ver), 0);
  EXPECT_EQ(ver, 207);
}

TEST(IecDriver, SignOffIsSentTwice)
{
  SignedOn s;
  ASSERT_EQ(s.modeRc, 0);
  s.sim.clearLog();
  EXPECT_EQ(s.iec.call(fnClose), 0);
  EXPECT_FALSE(s.iec.state() & isOpen);
  // The log was cleared after the sign-on, so these two are all that fnClose sent. fnDisconnect
  // comes after it because an open driver refuses that call.
  EXPECT_EQ(s.orders(2), QStringList({QStringLiteral("B0"), QStringLiteral("B0")}));
  EXPECT_EQ(s.iec.call(fnDisconnect), 0);
  EXPECT_EQ(s.iec.call(fnEnd), 0);
  EXPECT_EQ(s.iec.state(), 0u);
}

TEST(IecDriver, ArchiveBlocksGoToTheCallbackOneByOne)
{
  SignedOn s(withArchive(25));
  ASSERT_EQ(s.modeRc, 0);
  QStringList blocks;
  TBlockCallback cb([&](int fn, QString &block, qint64 &p1, qint64 &) {
    EXPECT_EQ(fn, fnReceive);
    EXPECT_EQ(p1, block.size());
    blocks << block;
    return 0;
  });
  s.sim.clearLog();
  EXPECT_EQ(s.read(QStringLiteral("3:V.0(1;;;10)"), nullptr, 3, &cb), 0);
  // 25 records in blocks of ten make 10, 10 and 5, so the third block starts with record 21. Each
  // block is acknowledged, the last one included, hence three ACKs.
  ASSERT_EQ(blocks.size(), 3);
  EXPECT_EQ(blocks.at(0).count(QLatin1Char('\r')), 9);  // ten records, CR LF between them
  EXPECT_TRUE(blocks.at(2).startsWith(QLatin1String("(21)(21)")));
  EXPECT_EQ(s.orders(4), QStringList({QStringLiteral("R3 3:V.0(1;;;10)"), QStringLiteral("ACK"),
                                         QStringLiteral("ACK"), QStringLiteral("ACK")}));

  // Without a callback the blocks are collected line by line.
  QString all;
  EXPECT_EQ(s.read(QStringLiteral("3:V.0(1;;;10)"), &all, 3), 0);
  // The blocks hold 9 + 9 + 4 = 22 line ends between their records; one more after each of the
  // three blocks makes 25.
  EXPECT_EQ(all.count(QLatin1String("\r\n")), 25);

  // A callback's non-zero result ends the read with that status.
  TBlockCallback stop([](int, QString &, qint64 &, qint64 &) { return 77; });
  EXPECT_EQ(s.read(QStringLiteral("3:V.0(1;;;10)"), nullptr, 3, &stop), 77);
}

TEST(IecDriver, GarbledBlocksAreAskedAgain)
{
  SignedOn s(withArchive(25));
  ASSERT_EQ(s.modeRc, 0);
  int calls = 0;
  TBlockCallback cb([&](int, QString &, qint64 &, qint64 &) { return ++calls, 0; });
  // The block with index 1 arrives damaged twice and then intact. That gives two NAKs, and the
  // callback still runs just three times because damaged copies are not handed on.
  s.sim.withDevice([](sim::Lis200Device &d) {
    d.failBlockIndex = 1;
    d.failBlockTimes = 2;
  });
  EXPECT_EQ(s.read(QStringLiteral("3:V.0(1;;;10)"), nullptr, 3, &cb), 0);
  EXPECT_EQ(calls, 3);
  EXPECT_EQ(s.sim.orders().count(QLatin1String("NAK")), 2);

  // A block that never arrives intact ends the read with the checksum error.
  calls = 0;
  s.sim.withDevice([](sim::Lis200Device &d) {
    d.failBlockIndex = 0;
    // Far more failures than the driver has retries, so the first block is given up and the
    // callback gets nothing.
    d.failBlockTimes = 1000;
  });
  EXPECT_EQ(s.read(QStringLiteral("3:V.0(1;;;10)"), nullptr, 3, &cb), stChecksum);
  EXPECT_EQ(calls, 0);
}

TEST(IecDriver, GarbledAnswerIsAskedAgainAndReportedWhenItStaysGarbled)
{
  SignedOn s;
  ASSERT_EQ(s.modeRc, 0);
  QString answer;
  s.sim.withDevice([](sim::Lis200Device &d) { d.corruptAnswers = 1; });
  EXPECT_EQ(s.read(QStringLiteral("1:180.0(1)"), &answer), 0);
  EXPECT_EQ(answer, QStringLiteral("1:180.0(12345678)"));
  // One damaged answer is repaired by asking again; 100 outlast the retries, and the checksum
  // error reaches the caller.
  s.sim.withDevice([](sim::Lis200Device &d) { d.corruptAnswers = 100; });
  EXPECT_EQ(s.read(QStringLiteral("1:180.0(1)"), &answer), stChecksum);
}

TEST(IecDriver, SilentOrUnknownDeviceDoesNotSignOn)
{
  IecLink a;
  ASSERT_TRUE(a.openSerial());
  TIecDriver iec(a.ctx, quorvel::testing::iecTimeouts(a.clock));
  ASSERT_EQ(a.bindIec(iec), 0);
  a.sim.withDevice([](sim::Lis200Device &d) { d.silentSignOn = true; });
  QString addr;
  qint64 p1 = 0, p2 = 3;
  {
    // Held just for this call: the scope ends the silent setting before the checks below wait for
    // the simulator's orders.
    const auto silence = a.clock.silentPeer();
    EXPECT_EQ(iec.DriverProc(fnOpen, addr, p1, p2), stTimeOut);
  }
  EXPECT_FALSE(iec.state() & isOpen);
  // Three sign-on attempts, with nothing between "?" and "!" because addr is empty.
  EXPECT_EQ(a.orders(3).count(QLatin1String("/?!")), 3);

  auto unknown = sim::Lis200Content::defaultEk270();
  unknown.identification = QStringLiteral("/XYZ6AB123");
  SignedOn b(unknown, false);
  EXPECT_EQ(b.openRc, stTelegram);
  EXPECT_FALSE(b.iec.state() & isOpen);
  QString none;
  qint64 m1 = 1, m2 = 0;
  EXPECT_EQ(b.iec.DriverProc(fnSpecialFunc1, none, m1, m2), stNotOpened);
}

TEST(IecDriver, RepeatedArchiveRecordIsReportedNotSwallowed)
{
  auto content = sim::Lis200Content::defaultEk270();
  sim::Lis200Archive &a = content.archives[3];
  a.type = 65;
  a.records = QStringList{QStringLiteral("(1)(101)(2024-03-01,00:00:00)(5)"),
                          QStringLiteral("(2)(102)(2024-03-01,01:00:00)(5)"),
                          // the device starts over: record 1 with a global number already seen
                          QStringLiteral("(1)(101)(2024-03-01,00:00:00)(5)")};
  a.ordinalColumn = 1;
  SignedOn s(content);
  ASSERT_EQ(s.modeRc, 0);
  qint32 number = 0, global = 0, recording = 0;
  // The driver keeps references to these variables: they are reset further down without binding
  // them again, so they have to live through both reads.
  s.iec.bindAnswerNumbers(number, global, recording);
  s.iec.archivDeviceType = [] { return QStringLiteral("EK280"); };
  int calls = 0;
  TBlockCallback cb([&](int, QString &, qint64 &, qint64 &) { return ++calls, 0; });
  // With one record per block, the third block brings global number 101 after 102. It is refused
  // before the callback, so two calls and a recording number of 2 remain.
  EXPECT_EQ(s.read(QStringLiteral("3:V.0(1;;;1)"), nullptr, 3, &cb), stOrdNoFailure);
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(recording, 2);

  // Other device types do not check the numbers.
  number = global = recording = 0;
  s.iec.archivDeviceType = [] { return QStringLiteral("EK270"); };
  calls = 0;
  EXPECT_EQ(s.read(QStringLiteral("3:V.0(1;;;1)"), nullptr, 3, &cb), 0);
  EXPECT_EQ(calls, 3);
}

TEST(IecDriver, AnAnswerThatIsNoTelegramIsAnErrorNeverTheRequest)
{
  // Garbage, a lone character, a bare text: asked again with NAK, then reported as a bad telegram.
  for (const char *raw : {"RAW:?", "RAW:\x7f\x7f\x7f", "RAW:3:V.0(1)", "RAW:\x01R1\x02zz\x03z"}) {
    SCOPED_TRACE(raw);
    auto content = sim::Lis200Content::defaultEk270();
    content.errors[QStringLiteral("7:997.0")] = QString::fromLatin1(raw);
    SignedOn s(content);
    ASSERT_EQ(s.modeRc, 0);
    QString answer;
    EXPECT_EQ(s.read(QStringLiteral("7:997.0(1)"), &answer), stTelegram);
    // The request and the answer share one buffer, so a driver that left it untouched would hand
    // back the address as if it were a value.
    EXPECT_NE(answer, QStringLiteral("7:997.0(1)"));
    EXPECT_TRUE(s.orders(3).contains(QStringLiteral("NAK")));
    // The link still works afterwards.
    EXPECT_EQ(s.read(QStringLiteral("1:180.0(1)"), &answer), 0);
    EXPECT_EQ(answer, QStringLiteral("1:180.0(12345678)"));
  }
}

TEST(IecDriver, ALineThatEchoesTheRequestStillGivesTheAnswer)
{
  auto content = withArchive(12);
  content.lineEcho = true;
  SignedOn s(content);
  ASSERT_EQ(s.modeRc, 0);
  QString answer;
  EXPECT_EQ(s.read(QStringLiteral("1:180.0(1)"), &answer), 0);
  EXPECT_EQ(answer, QStringLiteral("1:180.0(12345678)"));
  EXPECT_EQ(s.write(QStringLiteral("4:171.0(0)")), 0);
  QStringList blocks;
  TBlockCallback cb([&](int, QString &block, qint64 &, qint64 &) {
    blocks << block;
    return 0;
  });
  s.iec.call(fnSetSingleValue, 8, 8191);
  ASSERT_EQ(s.read(QStringLiteral("3:V.0(1;;;5)"), &answer, 3, &cb), 0);
  const QStringList records = s.sim.withDevice([](sim::Lis200Device &d) { return d.content().archives[3].records; });
  // Twelve records arrive as 5, 5 and 2. Blocks carry no line end of their own, so joining them
  // with CR LF has to give back the device's records exactly, with no echoed request among them.
  EXPECT_EQ(blocks.join(QStringLiteral("\r\n")), records.join(QStringLiteral("\r\n")));
}
