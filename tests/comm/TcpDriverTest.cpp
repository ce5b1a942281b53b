/*
 * Runs the TCP driver against a peer on the loopback address and checks what a caller gets back:
 * the status, P2, and the buffer and counters in the shared context. The fixture puts its clock
 * into the context, initializes the driver before each test and ends it afterwards; a test starts
 * the peer, opens the driver on the peer's port and then sends or receives. Received bytes are
 * looked for in the context's buffer, since an ordinary receive leaves the caller's text alone.
 * Setting bReadArchiveMoreBlokRead in the context switches the same receive call to collecting an
 * answer of several blocks. Before a receive that expects data, the tests wait until the peer is
 * connected or has seen the request.
 */
#include "comm/TcpDriver.h"

#include "tcppeer/TcpPeer.h"

#include "TestClock.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QThread>

#include <thread>

#include <cerrno>

using namespace quorvel::comm;
using quorvel::tools::TcpPeer;

namespace {

using quorvel::testing::TestClock;

class TcpDriverTest : public ::testing::Test {
protected:
  void SetUp() override {
    ctx.clock = &clock;
    ASSERT_EQ(drv.call(fnInit), stOK);
  }
  void TearDown() override { drv.call(fnEnd); }

  int open(const QString &text) {
    QString s = text;
    return drv.call(fnOpen, s);
  }
  // `p2` is passed through without a reset, so it shows an earlier call's value unless the driver
  // writes it.
  int receive(QString &s, qint64 &p2, qint64 p1 = 1) {
    qint64 a = p1;
    return drv.DriverProc(fnReceive, s, a, p2);
  }
  // Reads up to the first zero byte: an answer that contains zeros would look cut short, and the
  // buffer must hold a terminating zero.
  QByteArray shared() const {
    return QByteArray(reinterpret_cast<const char *>(ctx.buferByte.data()));
  }
  QString addr(int port, const QString &options = {}) const {
    return QStringLiteral("127.0.0.1:%1").arg(port) + (options.isEmpty() ? QString() : u':' + options);
  }
  // Waits (real time) until the peer has seen `count` bytes.
  void waitForPeer(int count) {
    // Measured with its own timer, since the test clock can be sped up. After 20 s it returns
    // without failing; the caller's next check then shows what is missing.
    QElapsedTimer t;
    t.start();
    while (peer.received().size() < count && t.elapsed() < 20000) QThread::msleep(2);
  }
  // A connect can succeed before the listening side has accepted it, so a test that writes first
  // waits here until the peer counts the connection.
  void waitForConnection() {
    QElapsedTimer t;
    t.start();
    while (peer.connections() == 0 && t.elapsed() < 20000) QThread::msleep(2);
  }

  // Real time: the driver's pause before it looks at the socket is all the time a peer has to answer.
  TestClock clock{1, TestClock::Waits::Real};
  CommContext ctx;
  // Declared after ctx, so it is destroyed before the context it points to.
  TTcpDriver drv{&ctx};
  TcpPeer peer;
};

TEST_F(TcpDriverTest, ParameterTextSetsTimeOutAndParityStripping) {
  const int port = peer.start();
  ASSERT_GT(port, 0);
  EXPECT_EQ(open(addr(port)), stOK);
  // 6000 applies when the text has no TO option.
  EXPECT_EQ(drv.timeOut(), 6000);
  EXPECT_FALSE(drv.clearParity());
  EXPECT_EQ(drv.call(fnClose), stOK);
  EXPECT_EQ(open(addr(port, "CLP,TO9000")), stOK);
  EXPECT_EQ(drv.timeOut(), 9000);
  EXPECT_TRUE(drv.clearParity());

  qint64 p1 = 0, p2 = 0;
  QString none;
  EXPECT_EQ(drv.DriverProc(fnGetPropertys, none, p1, p2), stOK);
  EXPECT_EQ(p2, 10);
  EXPECT_EQ(drv.DriverProc(fnGetStatus, none, p1, p2), stOK);
  EXPECT_EQ(p1, gsInitialized | gsOpen);
  EXPECT_EQ(drv.call(fnSetSingleValue, svBaudRate, 9600), stOK);  // accepted without effect
  EXPECT_EQ(drv.call(fnSetSingleValue, svInternalTO, 250), stOK);
  EXPECT_EQ(drv.internalTimeOut(), 250);
  EXPECT_EQ(drv.call(fnConnect), stOrderUnkown);
  // The serial driver answers this order with its count of waiting bytes; a TCP link does not know
  // it.
  EXPECT_EQ(drv.call(fnSpecialFunc1), stOrderUnkown);
}

TEST_F(TcpDriverTest, WrongStateAndRefusedConnection) {
  TTcpDriver fresh(&ctx);
  EXPECT_EQ(fresh.call(fnOpen), stNotInitialized);
  EXPECT_EQ(drv.call(fnSend), stNotOpened);
  EXPECT_EQ(drv.call(fnReceive), stNotOpened);
  EXPECT_EQ(drv.call(fnSetSingleValue, svTimeOut, 1), stNotOpened);

  const int refused = quorvel::tools::refusedLoopbackPort();
  EXPECT_EQ(open(addr(refused, "TO7000")), stNotOpen);
  qint64 p1 = 0, p2 = 0;
  QString none;
  drv.DriverProc(fnGetStatus, none, p1, p2);
  // P2 of the status carries the system's error number. A refused connection and the impossible
  // address below both return stNotOpen, and just this number tells them apart: ECONNREFUSED and
  // EINVAL.
  EXPECT_EQ(p2, ECONNREFUSED);
  EXPECT_EQ(p1, gsInitialized);
  EXPECT_EQ(drv.timeOut(), 7000);  // options are read after a failed connect too
  EXPECT_EQ(open("300.1.2.3:4001"), stNotOpen);
  EXPECT_EQ(drv.lastError(), EINVAL);
}

TEST_F(TcpDriverTest, SendWritesTheTextAndItsTerminatingZero) {
  ASSERT_GT(peer.start(), 0);
  ASSERT_EQ(open(addr(peer.port())), stOK);
  QString text = QStringLiteral("/?!\r\n");
  // One more than the 5 characters, so the terminating zero goes out as the sixth byte.
  qint64 p1 = text.size() + 1, p2 = 0;
  EXPECT_EQ(drv.DriverProc(fnSend, text, p1, p2), stOK);
  EXPECT_EQ(p2, 6);
  waitForPeer(6);
  EXPECT_EQ(peer.received(), QByteArray("/?!\r\n", 6));
}

TEST_F(TcpDriverTest, OrdinaryReceivePollsAndReportsSilenceAsTimeOut) {
  ASSERT_GT(peer.start([](const QByteArray &) { return QByteArray("\x06", 1); }), 0);
  ASSERT_EQ(open(addr(peer.port())), stOK);
  QString ack = QStringLiteral("x");
  qint64 one = 1, p2 = 0;
  drv.DriverProc(fnSend, ack, one, p2);
  waitForPeer(1);

  QString buf = QStringLiteral("request");
  const qint64 start = clock.nowMs();
  // Five bytes are asked for and one is there; the receive still ends with stOK. It takes at least
  // 400 clock ms because of the pause before the socket is read.
  EXPECT_EQ(receive(buf, p2, 5), stOK);
  const qint64 took = clock.nowMs() - start;
  EXPECT_GE(took, 400);
  EXPECT_LT(took, drv.timeOut());  // one poll, not the whole time-out
  EXPECT_EQ(p2, 5);  // counted as the requested number
  EXPECT_EQ(shared(), QByteArray("\x06", 1));
  EXPECT_EQ(buf, QStringLiteral("request"));  // the caller's buffer is not written

  // Nothing waiting: the shared buffer stays empty and the driver's time-out status comes back.
  const auto silence = clock.silentPeer();
  EXPECT_EQ(receive(buf, p2, 5), stTimeOut);
  // `p2` still held 5 from the receive before, so the driver writes it on a time-out too. The old
  // 06 must also be gone from the shared buffer, or it would pass for a new answer.
  EXPECT_EQ(p2, 0);
  EXPECT_TRUE(shared().isEmpty());
}

TEST_F(TcpDriverTest, ClearParityStripsTheEighthBitOfReceivedBytes) {
  ASSERT_GT(peer.start(), 0);
  ASSERT_EQ(open(addr(peer.port(), "CLP")), stOK);
  waitForConnection();
  peer.write(QByteArray("\xB0\x31", 2));
  QThread::msleep(20);
  QString buf;
  qint64 p2 = 0;
  // B0 without its top bit is 30, the character "0"; 31 stays "1". Both bytes are delivered
  // although P1 is 1.
  EXPECT_EQ(receive(buf, p2), stOK);
  EXPECT_EQ(shared(), QByteArray("01"));
}

TEST_F(TcpDriverTest, MultiBlockCompletesOnEtxAndCountsCrcMarks) {
  ASSERT_GT(peer.start(), 0);
  ASSERT_EQ(open(addr(peer.port())), stOK);
  ctx.bReadArchiveMoreBlokRead = true;
  waitForConnection();
  const QByteArray answer("\x02(1)(CRC ok)\r\n(2)(CRC ok)\r\n(3)(CRC ok)\r\n\x03Z");
  // The first 10 bytes end inside the first "(CRC ok)", after its "o". The receive has to go on
  // reading for the rest, and the marks have to be counted over the joined bytes to give 3.
  peer.write(answer.left(10));
  std::thread late([&] {
    QThread::msleep(30);
    peer.write(answer.mid(10));
  });
  QString buf = QStringLiteral("3:V.0(;;;1)");
  qint64 p2 = 0;
  // This must not be an ASSERT: returning before late.join() would destroy a running thread object
  // and end the program.
  EXPECT_EQ(receive(buf, p2, 1), stOK);
  late.join();
  EXPECT_EQ(p2, 1);
  // All 42 bytes count, with the Z behind the ETX, while P2 keeps the requested 1.
  EXPECT_EQ(ctx.iCountLenAnswer, answer.size());
  EXPECT_EQ(ctx.iCountTelegrammInAnswer, 3);
  EXPECT_EQ(shared(), answer);
  EXPECT_EQ(buf.size(), answer.size());  // the collected bytes are handed back as well

  // A silent device: the time-out status after the receive deadline.
  ASSERT_EQ(drv.call(fnSetSingleValue, svTimeOut, 1000), stOK);
  // The text is set again because the receive before replaced it with the collected answer.
  buf = QStringLiteral("3:V.0(1)");
  const qint64 start = clock.nowMs();
  // At a thousand times the speed the 1000 ms run out in about 1 ms. The time already run is kept
  // when the speed changes, so the difference to `start` stays valid.
  const auto silence = clock.silentPeer();
  EXPECT_EQ(receive(buf, p2, 1), stTimeOut);
  EXPECT_GE(clock.nowMs() - start, 1000);
}

TEST_F(TcpDriverTest, MultiBlockIsBoundedByTheSharedBuffer) {
  ASSERT_GT(peer.start(), 0);
  ASSERT_EQ(open(addr(peer.port())), stOK);
  ctx.bReadArchiveMoreBlokRead = true;
  waitForConnection();
  peer.write(QByteArray(4500, 'A'));
  QThread::msleep(30);
  QString buf = QStringLiteral("3:V.0(1)");
  qint64 p2 = 0;
  // No ETX comes within 4500 bytes, so the receive stops at 4000 with stMemory. The byte after
  // them stays zero, which keeps the buffer readable as terminated text.
  EXPECT_EQ(receive(buf, p2, 1), stMemory);
  EXPECT_EQ(ctx.iCountLenAnswer, 4000);
  EXPECT_EQ(ctx.buferByte[4000], 0);
}

TEST_F(TcpDriverTest, IdleCallbackStopsAReceive) {
  ASSERT_GT(peer.start(), 0);
  ASSERT_EQ(open(addr(peer.port())), stOK);
  QString none;
  qint64 item = svIdleFunction, p2 = 0;
  TDriverPtr ptr;
  // Asks to stop at the first poll; the peer sends nothing, so stAbort can only come from the
  // callback.
  ptr.idle = [] { return 1; };
  ASSERT_EQ(drv.DriverProc(fnSetSingleValue, none, item, p2, ptr), stOK);
  QString buf;
  EXPECT_EQ(receive(buf, p2), stAbort);
}

}  // namespace
