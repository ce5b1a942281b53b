/*
 * Plays one IEC master session against a simulated LIS200 device, then checks that the content
 * parser refuses an unknown key and normalizes addresses. The content text is parsed first and
 * handed to the device; each feed returns the bytes the device answers with. The steps share one
 * device, so their order matters: sign-on precedes the telegrams, and later answers depend on the
 * lock state and the last answer left by earlier ones.
 */
#include "lis200sim/Lis200Device.h"

#include <gtest/gtest.h>

using namespace quorvel::sim;

namespace {

QByteArray telegram(const char *orderAndData)
{
  // The third character, the blank in "R1 1:180.0(1)", gives way to STX, so the order must be
  // exactly two characters long.
  const QByteArray t(orderAndData);
  return Lis200Device::frame(1, t.left(2) + '\x02' + t.mid(3), 3);
}

}  // namespace

TEST(Lis200Sim, ContentFileDrivesTheDevice)
{
  Lis200Content c;
  QString error;
  ASSERT_TRUE(c.parse(QStringLiteral("[device]\nidentification=/ORN6TC210\naddress=77\nlock3=4711,closed\n"
                                     "[values]\n1:0180.0=87654321\n[errors]\n5:1.0=0223\n[readlock]\n9:9.0=3\n"
                                     "[archive 4]\ntype=3\ngenerate=5;10;2024-01-01,00:00:00;86400\n"),
                      &error))
      << error.toStdString();
  Lis200Device d(c);
  EXPECT_TRUE(d.feed("/?12!\r\n").isEmpty());  // another address
  EXPECT_EQ(d.feed(QByteArray(3, '\0') + "/?77!\r\n"), QByteArray("/ORN6TC210\r\n"));
  // The literal is split because \x06061 would be read as one hex escape.
  EXPECT_TRUE(d.feed("\x06" "061\r\n").startsWith("\x01P0\x02(87654321)\x03"));
  EXPECT_EQ(d.feed(telegram("R1 1:180.0(1)")), Lis200Device::frame(2, "1:180.0(87654321)", 3));
  EXPECT_EQ(d.feed(telegram("R1 5:1.0(1)")), Lis200Device::frame(2, "(#0223)", 3));
  EXPECT_EQ(d.feed(telegram("R1 9:9.0(1)")), Lis200Device::frame(2, "(#0018)", 3));
  EXPECT_EQ(d.feed(telegram("W1 3:171.0(4711)")), QByteArray("\x06"));
  EXPECT_EQ(d.feed(telegram("R1 3:170.0(1)")), Lis200Device::frame(2, "3:170.0(1)", 3));
  EXPECT_EQ(d.feed(telegram("R1 2:030.0(1)")), Lis200Device::frame(2, "2:030.0(4)", 3));
  EXPECT_EQ(d.feed(telegram("R1 4:A32.0(1)")), Lis200Device::frame(2, "4:A32.0(3)", 3));
  // Records lie one day (86400 s) apart from 2024-01-01, so 2 and 3 January match: both bounds
  // count.
  EXPECT_EQ(d.feed(telegram("R1 4:V.A(3;2024-1-2,0:0:0;2024-1-3,0:0:0;10)")),
            Lis200Device::frame(2, "4:V.A(2)", 3));
  // A garbled telegram is refused; the master's NAK repeats the last answer.
  QByteArray bad = telegram("R1 1:180.0(1)");
  bad[bad.size() - 1] = char(bad.back() ^ 1);
  EXPECT_EQ(d.feed(bad), QByteArray("\x15"));
  EXPECT_EQ(d.feed("\x15"), Lis200Device::frame(2, "4:V.A(2)", 3));
  d.feed(Lis200Device::frame(1, "B0", 3));
  EXPECT_EQ(d.state(), Lis200Device::Idle);

  Lis200Content broken;
  EXPECT_FALSE(broken.parse(QStringLiteral("[device]\nnonsense=1\n"), &error));
  EXPECT_FALSE(error.isEmpty());
  EXPECT_EQ(Lis200Content::normalizeAddress(QStringLiteral(" 3:0C21.0(1)")), QStringLiteral("3:C21.0"));
}
