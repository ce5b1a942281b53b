// Serial connection driver over a pty pair: parameter texts, receive time-outs, re-entry, purge,
// format changes, port errors and control lines.
#include "comm/SerialDriver.h"
#include "pty/PtyPeer.h"

#include "TestClock.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace quorvel::comm;

namespace {

// Expected result of one parameter text. -1 works as "missing" because the test reads each
// optional with value_or(-1). `stop` is the driver's code and not the number in the text: "1"
// gives 0 and "2" gives 1.
struct OpenCase {
  const char *text;
  const char *port;
  int baud, parity, bits, stop;  // -1: missing
  bool igp;
  int timeOut;  // -1: missing
  bool bad;
};

class OpenTextTest : public ::testing::TestWithParam<OpenCase> {};

TEST_P(OpenTextTest, Parses)
{
  const OpenCase c = GetParam();
  const TOpenText p = parseOpenText(QString::fromLatin1(c.text));
  EXPECT_EQ(p.port, QString::fromLatin1(c.port));
  EXPECT_EQ(p.baud.value_or(-1), c.baud);
  EXPECT_EQ(p.parity.value_or(-1), c.parity);
  EXPECT_EQ(p.byteSize.value_or(-1), c.bits);
  EXPECT_EQ(p.stopBits.value_or(-1), c.stop);
  EXPECT_EQ(p.ignoreParity, c.igp);
  EXPECT_EQ(p.timeOut.value_or(-1), c.timeOut);
  EXPECT_EQ(p.bad, c.bad);
}

// An unknown parity letter and an unreadable baud rate end differently: X gives pcUnknown with
// `bad` still false, while "fast" leaves the baud rate missing and sets `bad`, with parity, bits
// and stop bits still parsed. BIN changes none of the compared fields.
INSTANTIATE_TEST_SUITE_P(
    Texts, OpenTextTest,
    ::testing::Values(OpenCase{"COM3:9600,E,7,1,IGP0,TO700", "COM3", 9600, pcEven, 7, 0, true, 700, false},
                      OpenCase{"COM1:9600,E,7,1", "COM1", 9600, pcEven, 7, 0, false, -1, false},
                      OpenCase{"COM1", "COM1", -1, -1, -1, -1, false, -1, false},
                      OpenCase{"COM2:1200,space,8,2,BIN", "COM2", 1200, pcSpace, 8, 1, false, -1, false},
                      OpenCase{"COM2:1200,X,8,2", "COM2", 1200, pcUnknown, 8, 1, false, -1, false},
                      OpenCase{"COM4:fast,N,8,1", "COM4", -1, pcNone, 8, 0, false, -1, true}));

// A driver whose port errors and control lines a test sets (a pty has neither).
class FaultySerial : public TSerialDriver {
public:
  using TSerialDriver::TSerialDriver;
  // One-shot: queryCommErrors() hands the value over and sets it back to 0, so a test sets it
  // again before each call that should meet an error.
  quint32 errors = 0;
  // Return value of modemLines(): false means that the status could not be read, whatever `lines`
  // holds.
  bool linesKnown = false;
  unsigned lines = 0;

protected:
  quint32 queryCommErrors() override { return std::exchange(errors, 0); }
  bool modemLines(unsigned &l) override
  {
    l = lines;
    return linesKnown;
  }
};

// Gives each test a pty peer and a settings map that names the pty COM3. The drivers are locals of
// the tests, so they are gone before the clock and the trace they point to. `clock` must stay
// declared before `patient`, whose initializer reads it.
class SerialTest : public ::testing::Test {
protected:
  void SetUp() override
  {
    ASSERT_TRUE(dir.isValid());
    // The peer answers each byte with nothing, so a driver receives just what a test passes to
    // peer.write().
    path = peer.start([this](char) { return QByteArray(); });
    ASSERT_FALSE(path.isEmpty());
    // The QFile closes at the end of SetUp(), so the map is on disk before a test builds its
    // driver.
    QFile ini(dir.filePath(QStringLiteral("Quorvel.ini")));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write("[ComPorts]\r\nCOM3=" + path.toLocal8Bit() + "\r\n");
  }

  // Initializes and opens in one step. Tests call it repeatedly on one driver, so fnInit has to
  // succeed on a driver that is already initialized.
  int open(TDriver &d, const QString &text)
  {
    EXPECT_EQ(d.call(fnInit), stOK);
    QString s = text;
    return d.call(fnOpen, s);
  }

  // `count` comes back in P2 and is zeroed first, so a count left from an earlier receive cannot
  // pass for a new one.
  int receive(TDriver &d, qint64 wanted, QString &got, qint64 &count)
  {
    qint64 p1 = wanted;
    count = 0;
    return d.DriverProc(fnReceive, got, p1, count);
  }

  QTemporaryDir dir;
  quorvel::tools::PtyPeer peer;
  QString path;
  // At factor 20 an answer time-out of 600 ms real time is 12000 clock ms, which makes `patient`
  // ",TO12000". The waits are real because bytes cross the pty in real time.
  quorvel::testing::TestClock clock{20, quorvel::testing::TestClock::Waits::Real};
  // Receive time-out that leaves the peer's bytes time to arrive.
  const QString patient = QStringLiteral(",TO%1").arg(clock.answerMs());
  TTraceLog trace;
};

TEST_F(SerialTest, OpensComNameThroughTheSettingsMap)
{
  TSerialDriver d(&clock, dir.path(), &trace);
  ASSERT_EQ(open(d, QStringLiteral("COM3:9600,E,7,1")), stOK);
  EXPECT_EQ(d.devicePath(), path);
  EXPECT_EQ(d.portSettings().baud, 9600);
  EXPECT_EQ(d.portSettings().parity, pcEven);
  EXPECT_EQ(d.portSettings().byteSize, 7);
  EXPECT_EQ(d.portSettings().stopBits, 0);
  // 500 is the time-out when the text has no TO item.
  EXPECT_EQ(d.receiveTimeOut(), 500);
  EXPECT_TRUE(d.testParity());
  qint64 p1 = 0, p2 = 0;
  QString s;
  EXPECT_EQ(d.DriverProc(fnGetStatus, s, p1, p2), stOK);
  EXPECT_EQ(p1, gsInitialized | gsOpen);

  // The port is still open here: a second fnOpen on the same driver works without fnClose.
  ASSERT_EQ(open(d, QStringLiteral("COM3:9600,E,7,1,IGP0,TO700")), stOK);
  EXPECT_FALSE(d.testParity());
  EXPECT_EQ(d.receiveTimeOut(), 700);

  // The port name alone keeps the port's settings.
  ASSERT_EQ(open(d, QStringLiteral("COM3")), stOK);
  EXPECT_EQ(d.portSettings().baud, 9600);
}

// A pty keeps 8 data bits without parity; asking it again for 7E1 changes nothing it honours, which
// the kernel refuses. The driver opens it all the same, each time.
TEST_F(SerialTest, ReopensAPtyAtSevenBitsEvenParity)
{
  TSerialDriver d(&clock, dir.path(), &trace);
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(open(d, QStringLiteral("COM3:9600,E,7,1")), stOK) << "open " << i;
    EXPECT_EQ(d.portSettings().parity, pcEven);
    EXPECT_EQ(d.call(fnClose), stOK);
  }
  // The last pass of the loop closed the port; another driver could not open it otherwise.
  TSerialDriver other(&clock, dir.path(), &trace);
  EXPECT_EQ(open(other, QStringLiteral("COM3:19200,E,7,1")), stOK);
}

TEST_F(SerialTest, OpenFailuresAndWrongStates)
{
  TSerialDriver d(&clock, dir.path(), &trace);
  QString s = QStringLiteral("COM3:9600,N,8,1");
  // These four calls skip open(), which would run fnInit first. Without it fnOpen reports
  // stNotInitialized but fnSend stNotOpened, and the connect orders are unknown to this driver in
  // any state.
  EXPECT_EQ(d.call(fnOpen, s), stNotInitialized);
  EXPECT_EQ(d.call(fnSend, s, 1), stNotOpened);
  EXPECT_EQ(d.call(fnConnect), stOrderUnkown);
  EXPECT_EQ(d.call(fnDisconnect), stOrderUnkown);
  EXPECT_EQ(open(d, QStringLiteral("COM77:9600,N,8,1")), stNotOpen);        // no such device
  EXPECT_EQ(open(d, QStringLiteral("COM3:12345,N,8,1")), ERROR_INVALID_PARAMETER);  // refused setting
  // An unknown parity letter is not marked bad by the parser, as the X case above shows; it
  // becomes an error at the open.
  EXPECT_EQ(open(d, QStringLiteral("COM3:9600,Q,8,1")), ERROR_INVALID_PARAMETER);
  // A second driver cannot share an open port.
  ASSERT_EQ(open(d, QStringLiteral("COM3:9600,N,8,1")), stOK);
  TSerialDriver other(&clock, dir.path(), &trace);
  EXPECT_EQ(open(other, QStringLiteral("COM3:9600,N,8,1")), stNotOpen);
  qint64 p1 = 9, p2 = 0;
  EXPECT_EQ(d.DriverProc(fnSetSingleValue, s, p1, p2), stOK);  // items above 8 do nothing
  qint64 v1 = 0, v2 = 0;
  EXPECT_EQ(d.DriverProc(fnGetPropertys, s, v1, v2), stOK);
  EXPECT_EQ(v2, 204);
  // fnEnd is accepted while the port is still open, and the second one finds the driver
  // uninitialized again.
  EXPECT_EQ(d.call(fnEnd), stOK);
  EXPECT_EQ(d.call(fnEnd), stNotInitialized);
}

TEST_F(SerialTest, SendsAndReceivesWithTimeOut)
{
  TSerialDriver d(&clock, dir.path(), &trace);
  ASSERT_EQ(open(d, QStringLiteral("COM3:9600,N,8,1") + patient), stOK);

  // An empty text with P1 = 1 sends one zero byte.
  QString text;
  qint64 p1 = 1, p2 = 0;
  EXPECT_EQ(d.DriverProc(fnSend, text, p1, p2), stOK);
  EXPECT_EQ(p2, 1);
  text = QStringLiteral("/?!\r\n");
  // The length is 5 here, without a terminating zero, so with the zero byte before it the peer
  // gets 6 bytes in all.
  p1 = text.size();
  EXPECT_EQ(d.DriverProc(fnSend, text, p1, p2), stOK);
  EXPECT_TRUE(QTest::qWaitFor([&] { return peer.received().size() >= 6; }, 20000));
  EXPECT_EQ(peer.received(), QByteArray("\0/?!\r\n", 6));

  // Three bytes of five, then silence.
  peer.write(QByteArray("\x01\xFF" "A", 3));
  QString got;
  qint64 count = 0;
  QString first(1, QChar(0));
  qint64 one = 1;
  // The first byte is taken at normal clock speed, which gives the peer's bytes time to arrive. In
  // the silence below the 12000 ms time-out lasts under 1 ms of real time, so bytes still under
  // way would be missed.
  ASSERT_EQ(d.DriverProc(fnReceive, first, one, count), stOK);
  {
    const auto silence = clock.silentPeer();
    EXPECT_EQ(receive(d, 4, got, count), stTimeOut);
  }
  // A time-out does not discard what came: of the 4 bytes wanted, the 2 that arrived are counted
  // and returned. Each byte becomes the character of the same code, so FF is QChar(0xFF).
  EXPECT_EQ(count, 2);
  got.prepend(first);
  EXPECT_EQ(got, QString(QChar(1)) + QChar(0xFF) + QLatin1Char('A'));

  peer.write("xyz");
  EXPECT_EQ(receive(d, 3, got, count), stOK);
  EXPECT_EQ(got, QStringLiteral("xyz"));

  // A receive is bounded by what one call may take.
  EXPECT_EQ(receive(d, TSerialDriver::kMaxReceive + 1, got, count), stMemory);
  EXPECT_EQ(count, 0);
}

// The idle callback runs inside the receive, so its own call into the driver must be turned away
// with stDriverBusy. It returns 0 twice, which lets the receive go on, and 1 the third time, which
// ends it with stAbort. The busy mark has to be gone after the abort, or every later call would be
// refused.
TEST_F(SerialTest, RefusesNestedCallAndStopsOnIdleCallback)
{
  TSerialDriver d(&clock, dir.path(), &trace);
  ASSERT_EQ(open(d, QStringLiteral("COM3:9600,N,8,1") + patient), stOK);
  int nested = 0;
  int polls = 0;
  TDriverPtr ptr;
  ptr.idle = [&] {
    nested = d.call(fnGetStatus);
    return ++polls >= 3 ? 1 : 0;
  };
  QString s;
  qint64 p1 = svIdleFunction, p2 = 0;
  ASSERT_EQ(d.DriverProc(fnSetSingleValue, s, p1, p2, ptr), stOK);
  QString got;
  qint64 count = 0;
  EXPECT_EQ(receive(d, 4, got, count), stAbort);
  EXPECT_EQ(nested, stDriverBusy);
  EXPECT_FALSE(d.busy());
}

TEST_F(SerialTest, PurgesReceiveQueue)
{
  TSerialDriver d(&clock, dir.path(), &trace);
  ASSERT_EQ(open(d, QStringLiteral("COM3:9600,N,8,1")), stOK);
  peer.write(QByteArray(100, 'q'));
  // fnSpecialFunc1 returns the number of bytes waiting. The test waits for all 100 before it
  // clears, as bytes arriving after fnClear would be counted again.
  EXPECT_TRUE(QTest::qWaitFor([&] { return d.call(fnSpecialFunc1) >= 100; }, 20000));
  EXPECT_EQ(d.call(fnSpecialFunc1), 100);
  EXPECT_EQ(d.call(fnClear, 3), stOK);
  EXPECT_EQ(d.call(fnSpecialFunc1), 0);
}

// The order of steps in a speed change: the acknowledgement is sent, then the rate changes at
// once. A change that dropped unsent output would lose some of the 6 bytes. A pty has no bit
// timing, so this shows that the bytes survive, not the speed they were sent at.
TEST_F(SerialTest, ChangesSpeedAfterSending)
{
  TSerialDriver d(&clock, dir.path(), &trace);
  ASSERT_EQ(open(d, QStringLiteral("COM3:300,E,7,1")), stOK);
  QString ack = QStringLiteral("\x06" "050\r\n");
  qint64 p1 = ack.size(), p2 = 0;
  ASSERT_EQ(d.DriverProc(fnSend, ack, p1, p2), stOK);
  QString s;
  qint64 item = svBaudRate, baud = 9600;
  EXPECT_EQ(d.DriverProc(fnSetSingleValue, s, item, baud), stOK);
  EXPECT_EQ(d.portSettings().baud, 9600);
  EXPECT_TRUE(QTest::qWaitFor([&] { return peer.received().size() >= ack.size(); }, 20000));
  EXPECT_EQ(peer.received(), QByteArray("\x06" "050\r\n"));
  item = svParity;
  qint64 parity = pcMark;
  EXPECT_EQ(d.DriverProc(fnSetSingleValue, s, item, parity), stOK);
  EXPECT_EQ(d.portSettings().parity, pcMark);
  // A baud rate no port takes is refused and the old one stays.
  item = svBaudRate;
  baud = 1234;
  EXPECT_EQ(d.DriverProc(fnSetSingleValue, s, item, baud), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(d.portSettings().baud, 9600);
}

TEST_F(SerialTest, ParityErrorsCountOnlyWithParityTest)
{
  for (const bool igp : {false, true}) {
    // A new driver for each pass; the first one is destroyed before the second opens COM3, which
    // an open port would refuse.
    FaultySerial d(&clock, dir.path(), &trace);
    ASSERT_EQ(open(d, (igp ? QStringLiteral("COM3:9600,E,7,1,IGP") : QStringLiteral("COM3:9600,E,7,1")) + patient), stOK);
    peer.write("ab");
    // The same injected parity error fails the receive without IGP and is passed over with it.
    d.errors = CE_RXPARITY;
    QString got;
    qint64 count = 0;
    EXPECT_EQ(receive(d, 2, got, count), igp ? stOK : stCommError) << igp;
    d.errors = CE_FRAME;  // any other error always counts
    QString text = QStringLiteral("x");
    qint64 p1 = 1, p2 = 0;
    EXPECT_EQ(d.DriverProc(fnSend, text, p1, p2), stCommError);
    qint64 st1 = 0, st2 = 0;
    d.DriverProc(fnGetStatus, text, st1, st2);
    // Exactly CE_FRAME: the parity error of the receive before is not carried into this status.
    EXPECT_EQ(st2, qint64(CE_FRAME));
    d.call(fnClear, 3);
  }
}

TEST_F(SerialTest, WatchedControlLines)
{
  FaultySerial d(&clock, dir.path(), &trace);
  ASSERT_EQ(open(d, QStringLiteral("COM3:9600,N,8,1") + patient), stOK);
  QString s;
  // CTS and DCD are watched, DSR is not. With DSR and DCD up the missing CTS is reported; with CTS
  // alone up, the missing DCD. No byte has been sent yet, so the line error comes back in place of
  // a time-out.
  qint64 item = svControlLines, lines = msCheckCTS | msCheckDCD;
  ASSERT_EQ(d.DriverProc(fnSetSingleValue, s, item, lines), stOK);
  QString got;
  qint64 count = 0;
  d.linesKnown = true;
  d.lines = msCheckDSR | msCheckDCD;
  EXPECT_EQ(receive(d, 1, got, count), stErrNoCTS);
  d.lines = msCheckCTS;
  EXPECT_EQ(receive(d, 1, got, count), stErrNoDCD);
  // `lines` still lacks DCD here, and the driver must ignore it because modemLines() returns
  // false.
  d.linesKnown = false;  // an unreadable modem status passes
  peer.write("k");
  EXPECT_EQ(receive(d, 1, got, count), stOK);
}

}  // namespace
