// LIS-100 DS driver through the real serial driver against the LIS-100 simulator on a pty pair.
#include "comm/DsDriver.h"
#include "comm/SerialDriver.h"
#include "lis100sim/Lis100Simulator.h"

#include "TestClock.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace quorvel::comm;
using quorvel::sim::Lis100Device;

namespace {

// Brings the whole chain to the open state before a test body runs: the simulator first, because
// its pty path goes into the ini file, then the serial driver, then the DS driver connected to it.
// A failed ASSERT in SetUp makes gtest skip the body, so no test runs on a half-open link.
class DsTest : public ::testing::Test {
protected:
  void SetUp() override
  {
    const QString path = sim.start();
    ASSERT_FALSE(path.isEmpty());
    QFile ini(dir.filePath(QStringLiteral("Quorvel.ini")));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    // Maps COM3 to the simulator's pty. The serial driver is given the same directory, so the file
    // has to be written and closed before fnOpen names COM3.
    ini.write("[ComPorts]\nCOM3=" + path.toLocal8Bit() + "\n");
    ini.close();
    serial.call(fnInit);
    QString text = QStringLiteral("COM3:9600,N,8,1,TO%1").arg(clock.answerMs());
    ASSERT_EQ(serial.call(fnOpen, text), stOK);
    ASSERT_EQ(ds.call(fnInit), stOK);
    QString none;
    qint64 p1 = 0, p2 = 0;
    TDriverPtr conn;
    // A plain pointer to a member: serial is declared before ds, so it is destroyed after ds and
    // outlives the connection.
    conn.driver = &serial;
    ASSERT_EQ(ds.DriverProc(fnConnect, none, p1, p2, conn), stOK);
    ASSERT_EQ(ds.call(fnOpen), stOK);
  }

  // The command character travels in p2 and the buffer size in p1; the answer comes back through
  // the string. A size of 0 still lets "123" through, while 16 makes a long answer fail.
  int read(char cmd, QString &answer, qint64 size = 0)
  {
    qint64 p1 = size, p2 = cmd;
    return ds.DriverProc(fnReceive, answer, p1, p2);
  }
  int write(int fn, char cmd, const QString &data)
  {
    QString s = data;
    qint64 p1 = data.size(), p2 = cmd;
    return ds.DriverProc(fn, s, p1, p2);
  }
  // Events `e` of the device once at least `expected` of them came (the device runs on its own
  // thread) and it has seen everything the host sent.
  int countEvents(const QString &e, int expected)
  {
    auto count = [&] { return sim.withDevice([&](Lis100Device &d) { return int(d.events.count(e)); }); };
    EXPECT_TRUE(QTest::qWaitFor([&] { return count() >= expected; }, 20000)) << e.toStdString();
    // Waiting for idle and then counting again exposes surplus events: with 4 expected and a fifth
    // attempt made, the wait ends at 4 but 5 is returned.
    EXPECT_TRUE(sim.waitIdle());
    return count();
  }

  QTemporaryDir dir;
  quorvel::sim::Lis100Simulator sim;
  quorvel::testing::TestClock clock{25, quorvel::testing::TestClock::Waits::Real};
  TTraceLog trace;
  TSerialDriver serial{&clock, dir.path(), &trace};
  TDsDriver ds{&clock};
};

TEST_F(DsTest, ReadIsAcknowledgedWithPlus)
{
  QString answer;
  EXPECT_EQ(read('1', answer), stOK);
  EXPECT_EQ(answer, QStringLiteral("123"));
  // The sum of the character codes in hex: 0x31 + 0x32 + 0x33 = 0x96.
  EXPECT_EQ(DsChecksum(answer), QStringLiteral("96"));
  EXPECT_EQ(countEvents(QStringLiteral("reply +"), 1), 1);
  EXPECT_EQ(countEvents(QStringLiteral("STX"), 1), 1);  // fnOpen
}

TEST_F(DsTest, LowerCaseChecksumFailsAfterFourAttempts)
{
  sim.withDevice([](Lis100Device &d) {
    d.values['5'] = "ABC";  // sum "C6", sent as "c6"
    d.faults.lowerCaseSum = true;
    return 0;
  });
  QString answer;
  EXPECT_EQ(read('5', answer), dsChecksumError);
  EXPECT_EQ(countEvents(QStringLiteral("?5"), 4), 4);
  EXPECT_EQ(countEvents(QStringLiteral("reply -"), 4), 4);
  qint64 p1 = 0, p2 = 0;
  QString s;
  // Reading the status also clears the error: p1 gets the internal state, p2 the last error, and
  // the second call finds 0 there.
  ds.DriverProc(fnGetStatus, s, p1, p2);
  EXPECT_EQ(p2, dsChecksumError);  // handed out once
  EXPECT_EQ(p1, 13);
  ds.DriverProc(fnGetStatus, s, p1, p2);
  EXPECT_EQ(p2, 0);
}

TEST_F(DsTest, WriteStoresValueAndEchoErrorGivesUpAfterTwoAttempts)
{
  EXPECT_EQ(write(fnSend, 'A', QStringLiteral("12.5")), stOK);
  EXPECT_EQ(sim.withDevice([](Lis100Device &d) { return d.values.value('A'); }), QByteArray("12.5"));
  // The line on the wire is "!A12.5%C6" with CR LF, since 0x31 + 0x32 + 0x2E + 0x35 = 0xC6.
  EXPECT_TRUE(sim.received().contains("!A12.5%" + DsChecksum(QStringLiteral("12.5")).toLatin1() + "\r\n"));

  EXPECT_EQ(write(fnSend2Dkm, 'B', QStringLiteral("7")), stOK);
  EXPECT_EQ(countEvents(QStringLiteral("$B 7"), 1), 1);

  sim.withDevice([](Lis100Device &d) { return d.faults.wrongEcho = -1; });
  EXPECT_EQ(write(fnSend, 'A', QStringLiteral("9")), dsEchoError);
  EXPECT_EQ(countEvents(QStringLiteral("!A echo error"), 2), 2);

  // The echo fault has to be cleared first, or the write would end with dsEchoError again before
  // the refusal could show. A refused write is tried four times, a wrong echo twice.
  sim.withDevice([](Lis100Device &d) {
    d.faults.wrongEcho = 0;
    return d.faults.refuseWrites = true;
  });
  EXPECT_EQ(write(fnSend, 'A', QStringLiteral("9")), dsNoPlus);
  EXPECT_EQ(countEvents(QStringLiteral("!A 9 refused"), 4), 4);
}

TEST_F(DsTest, SilentDeviceGivesTimeOut)
{
  sim.withDevice([](Lis100Device &d) { return d.faults.silent = true; });
  QString answer;
  const auto silence = clock.silentPeer();
  EXPECT_EQ(read('1', answer), stTimeOut);
  EXPECT_EQ(write(fnSend2Dkm, '1', QStringLiteral("5")), stTimeOut);  // "$" retries protocol errors only
  // The device reads on its own thread, so the "$" may arrive after the driver has given up. Only
  // once it has come and the device is idle does a count of 1 prove that nothing was repeated.
  EXPECT_TRUE(QTest::qWaitFor([&] { return sim.received().count('$') >= 1; }, 20000));
  EXPECT_TRUE(sim.waitIdle());
  EXPECT_EQ(sim.received().count('$'), 1);
}

TEST_F(DsTest, AnswerLongerThanBufferIsRefused)
{
  sim.withDevice([](Lis100Device &d) {
    // Without a "%" to end the value, the 40 characters run past the 16 that the caller allows.
    d.faults.noPercent = true;
    return d.faults.noPercentLength = 40;
  });
  QString answer;
  EXPECT_EQ(read('1', answer, 16), stMemory);
  EXPECT_LE(answer.size(), 16);
}

TEST_F(DsTest, XYCommandsCheckThePlusEcho)
{
  sim.withDevice([](Lis100Device &d) { return d.values['x'] = "77"; });
  QString answer;
  EXPECT_EQ(read('x', answer), stOK);
  EXPECT_EQ(answer, QStringLiteral("77"));

  sim.withDevice([](Lis100Device &d) { return d.faults.wrongPlusEcho = true; });
  EXPECT_EQ(read('x', answer), dsPlusEchoError);
  // One request from the good read above plus four attempts of the failing one.
  EXPECT_EQ(countEvents(QStringLiteral("?x"), 1 + 4), 1 + 4);  // bounded retries

  sim.withDevice([](Lis100Device &d) {
    d.faults.wrongPlusEcho = false;
    return d.faults.wrongSum = true;
  });
  EXPECT_EQ(read('y', answer), dsXYError);
}

TEST_F(DsTest, StatesAndNextChannel)
{
  EXPECT_EQ(ds.call(fnConnect), 13);  // wrong state: the internal status itself
  EXPECT_EQ(ds.call(fnSpecialFunc1, 0), stOK);
  EXPECT_EQ(ds.call(fnClose), stOK);
  QString answer;
  // Closing leaves the driver connected, and 5 is that state. fnEnd is refused with the same
  // number until fnDisconnect has run.
  EXPECT_EQ(read('1', answer), 5);
  EXPECT_EQ(ds.call(fnEnd), 5);
  EXPECT_EQ(ds.call(fnDisconnect), stOK);
  EXPECT_EQ(ds.call(fnEnd), stOK);
  EXPECT_TRUE(QTest::qWaitFor([&] { return sim.withDevice([](Lis100Device &d) { return d.events.size() >= 4; }); }, 20000));
  EXPECT_TRUE(sim.waitIdle());
  // The first STX comes from fnOpen in SetUp; the calls above add ETX, STX, ETX.
  EXPECT_EQ(sim.withDevice([](Lis100Device &d) { return d.events; }),
            QStringList({QStringLiteral("STX"), QStringLiteral("ETX"), QStringLiteral("STX"), QStringLiteral("ETX")}));

  // Before fnInit and after fnEnd every function that needs a state fails as not initialised.
  TDsDriver fresh(&clock);
  for (int fn : {fnConnect, fnOpen, fnSend, fnSend2Dkm, fnReceive, fnClear, fnClose, fnDisconnect, fnEnd, fnSpecialFunc1})
    EXPECT_EQ(fresh.call(fn), stNotInitialized) << fn;
  EXPECT_EQ(ds.call(fnReceive), stNotInitialized);  // ds has ended above
  fresh.call(fnInit);
  EXPECT_EQ(fresh.call(fnConnect), 1);  // no connection driver given
  // Initialised but not opened, so the connect reaches a driver and still fails, unlike the call
  // above that passes none.
  TSerialDriver closedPort(&clock, dir.path(), &trace);
  closedPort.call(fnInit);
  TDriverPtr conn;
  conn.driver = &closedPort;
  QString none;
  qint64 p1 = 0, p2 = 0;
  EXPECT_EQ(fresh.DriverProc(fnConnect, none, p1, p2, conn), stErrorDuringConnect);
  EXPECT_EQ(fresh.call(fnGetPropertys), stOK);
  EXPECT_EQ(fresh.call(mbReceive), stOrderUnkown);
}

}  // namespace
