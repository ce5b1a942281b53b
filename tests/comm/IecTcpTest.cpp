// The IEC driver over the TCP connection driver against the simulated LIS-200 on a loopback port:
// archive blocks in the ordinary and in the multi-block mode.
#include "comm/IecDriver.h"
#include "comm/TcpDriver.h"
#include "IecTestSupport.h"

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::comm;

namespace {

// 25 hourly records with check marks, record 10 padded so that the first block of ten records
// (closed by EOT) has the block check 0.
sim::Lis200Content zeroCheckArchive()
{
  auto c = sim::Lis200Content::defaultEk270();
  sim::Lis200Archive &a = c.archives[3];
  a.type = 17;
  a.check = QStringLiteral("CRC Ok");
  sim::Lis200Content::generateRecords(a, 25, 1, QDateTime(QDate(2024, 3, 1), QTime(0, 0)), 3600);
  const QByteArray rest = (a.records.mid(0, 10).join(QStringLiteral("\r\n")) + QChar(4)).toLatin1();
  const char x = sim::Lis200Device::bcc(rest) ^ '(' ^ ')';
  // A printable pad closes the check: the block's bytes then XOR to zero.
  const char pad = (x > 0x20 && x < 0x7F && x != '(' && x != ')') ? x : char(x ^ 0x40);
  a.records[9] += (pad == x ? QStringLiteral("(%1)").arg(QLatin1Char(pad))
                            : QStringLiteral("(%1%2)").arg(QLatin1Char(pad)).arg(QLatin1Char('@')));
  return c;
}

struct TcpLink {
  explicit TcpLink(sim::Lis200Content content) : sim(std::move(content)), tcp(&ctx), iec(ctx, quorvel::testing::iecTimeouts(clock))
  {
    ctx.clock = &clock;
    ctx.gre_Settings.mbo_UseWiFi = true;
    const quint16 port = sim.startTcp();
    tcp.call(fnInit);
    QString text = QStringLiteral("127.0.0.1:%1").arg(port);
    qint64 p1 = 0, p2 = 0;
    if (tcp.DriverProc(fnOpen, text, p1, p2) != 0)
      return;
    iec.call(fnInit);
    QString none;
    if (iec.DriverProc(fnConnect, none, p1, p2, TDriverPtr{&tcp, {}}) != 0)
      return;
    QString addr;
    p2 = 0;
    if (iec.DriverProc(fnOpen, addr, p1, p2) != 0)
      return;
    QString answer;
    qint64 m1 = 1, m2 = 0;
    ready = iec.DriverProc(fnSpecialFunc1, answer, m1, m2) == 0;
  }
  ~TcpLink() { tcp.call(fnEnd); }

  // R3 of archive 3 in blocks of ten; the blocks and the telegram counts as the callback saw them.
  int readArchive(QStringList &blocks, QList<int> &counts)
  {
    TBlockCallback cb([&](int, QString &block, qint64 &, qint64 &) {
      blocks << block;
      counts << ctx.iCountTelegrammInAnswer;
      return 0;
    });
    iec.call(fnSetSingleValue, 8, 8191);
    QString request = QStringLiteral("3:V.0(1;;;10)");
    qint64 p1 = 'R', p2 = 3;
    return iec.DriverProc(fnReceive, request, p1, p2, TDriverPtr{&cb, {}});
  }

  // Real time: the TCP driver's pause before it looks at the socket is all the time the device has.
  quorvel::testing::TestClock clock{1, quorvel::testing::TestClock::Waits::Real};
  CommContext ctx;
  sim::Lis200Simulator sim;
  TTcpDriver tcp;
  TIecDriver iec;
  bool ready = false;
};

}  // namespace

TEST(IecOverTcp, ABlockWhoseCheckIsZeroIsReadWhole)
{
  TcpLink link(zeroCheckArchive());
  ASSERT_TRUE(link.ready);
  const QStringList records = link.sim.withDevice([](sim::Lis200Device &d) { return d.content().archives[3].records; });
  link.sim.clearLog();
  QStringList blocks;
  QList<int> counts;
  ASSERT_EQ(link.readArchive(blocks, counts), 0) << link.sim.orders().join(u' ').toStdString();
  EXPECT_EQ(blocks.join(QStringLiteral("\r\n")), records.join(QStringLiteral("\r\n")));
  (void)QTest::qWaitFor([&] { return link.sim.orders().size() >= 4; }, 20000);  // the last ACK is on its way
  EXPECT_EQ(link.sim.orders(), QStringList({QStringLiteral("R3 3:V.0(1;;;10)"), QStringLiteral("ACK"),
                                             QStringLiteral("ACK"), QStringLiteral("ACK")}));
}

TEST(IecOverTcp, MultiBlockModeHandsOnEachAnswerWithItsRecordCount)
{
  // Outside the EK280 family the answer text itself goes to the callback; for the family the raw
  // receive buffer, framing included.
  for (const QString &type : {QStringLiteral("EK270"), QStringLiteral("EK280")}) {
    SCOPED_TRACE(type.toStdString());
    TcpLink link(zeroCheckArchive());
    ASSERT_TRUE(link.ready);
    link.ctx.TypeDevice = type;
    link.ctx.bReadArchiveMoreBlokRead = true;
    const QStringList records = link.sim.withDevice([](sim::Lis200Device &d) { return d.content().archives[3].records; });
    QStringList blocks;
    QList<int> counts;
    ASSERT_EQ(link.readArchive(blocks, counts), 0);
    ASSERT_EQ(blocks.size(), 3);
    EXPECT_EQ(counts, QList<int>({10, 10, 5}));
    for (int b = 0; b < 3; ++b) {
      const QString text = records.mid(b * 10, 10).join(QStringLiteral("\r\n"));
      if (type == QLatin1String("EK280"))
        EXPECT_TRUE(blocks[b].startsWith(QChar(2) + text + QChar(b < 2 ? 4 : 3))) << b;
      else
        EXPECT_EQ(blocks[b], text) << b;
    }
  }
}

TEST(IecOverTcp, BlocksLongerThan1024BytesAreCheckedWhole)
{
  // A device of its own block size: 40 records make a block of about 1,800 bytes.
  auto content = sim::Lis200Content::defaultEk270();
  sim::Lis200Content::generateRecords(content.archives[3], 50, 1, QDateTime(QDate(2024, 3, 1), QTime(0, 0)), 3600);
  content.blockSize = 40;
  TcpLink link(content);
  ASSERT_TRUE(link.ready);
  const QStringList records = link.sim.withDevice([](sim::Lis200Device &d) { return d.content().archives[3].records; });
  ASSERT_GT(records.mid(0, 40).join(QStringLiteral("\r\n")).size(), 1500);
  QStringList blocks;
  QList<int> counts;
  ASSERT_EQ(link.readArchive(blocks, counts), 0) << link.sim.orders().join(u' ').toStdString();
  EXPECT_EQ(blocks, QStringList({records.mid(0, 40).join(QStringLiteral("\r\n")), records.mid(40).join(QStringLiteral("\r\n"))}));
  EXPECT_FALSE(link.sim.orders().contains(QStringLiteral("NAK")));
}

TEST(IecOverTcp, AnAnswerThatIsNoTelegramIsAnError)
{
  auto content = zeroCheckArchive();
  content.errors[QStringLiteral("7:997.0")] = QStringLiteral("RAW:?");
  TcpLink link(content);
  ASSERT_TRUE(link.ready);
  QString buf = QStringLiteral("7:997.0(1)");
  qint64 p1 = 'R', p2 = 1;
  EXPECT_EQ(link.iec.DriverProc(fnReceive, buf, p1, p2), stTelegram);
  buf = QStringLiteral("1:180.0(1)");
  EXPECT_EQ(link.iec.DriverProc(fnReceive, buf, p1, p2), 0);
  EXPECT_EQ(buf, QStringLiteral("1:180.0(12345678)"));
}
