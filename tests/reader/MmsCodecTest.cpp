// Bytes of the fixed MMS requests and of the named-variable Read.

#include "reader/mms/MmsCodec.h"

#include "MmsTestSupport.h"

#include <gtest/gtest.h>

using namespace quorvel::reader;
using quorvel::testing::hex;

namespace {

// Data-message prefix of a message of length L.
QByteArray prefix(int L)
{
  // The zeros at offsets 3, 12, 14, 19 and 21 are length bytes filled in below. Apart from the
  // first, which counts the whole message, each holds the number of bytes after it, L minus its
  // offset minus one. For L = 27 they become 1B, 0E, 0C, 07 and 05, and the 05 is the size of the
  // Identify body. The prefix is 22 bytes long, so L has to be 22 plus the body's size.
  QByteArray p = hex("03 00 00 00 02 F0 80 01 00 01 00 61 00 30 00 02 01 03 A0 00 A0 00");
  p[3] = char(L);
  p[12] = char(L - 13);
  p[14] = char(L - 15);
  p[19] = char(L - 20);
  p[21] = char(L - 22);
  return p;
}

}  // namespace

TEST(MmsCodec, FixedRequestsByteForByte)
{
  EXPECT_EQ(cotpConnectRequest(), hex("03 00 00 16 11 E0 00 00 00 10 00 C1 02 00 01 C2 02 00 01 C0 01 0D"));
  // The body is 14 bytes, hence 36 in all. The two name lists differ in two bytes only, the invoke
  // ID (2 or 5) and the object class (0A or 08).
  EXPECT_EQ(getNameListProgramInvocations(), prefix(36) + hex("02 01 02 A1 09 A0 03 80 01 0A A1 02 80 00"));
  EXPECT_EQ(getNameListJournals(), prefix(36) + hex("02 01 05 A1 09 A0 03 80 01 08 A1 02 80 00"));
  // The caller's invoke ID goes into the message unchanged, 98 as 0x62, so that a reply can be
  // matched to its request.
  EXPECT_EQ(identifyRequest(3), prefix(27) + hex("02 01 03 82 00"));
  EXPECT_EQ(identifyRequest(98), prefix(27) + hex("02 01 62 82 00"));
  EXPECT_EQ(serialNumberRequest(),
            prefix(84) + hex("02 01 04 A4 39 A1 37 A0 35 30 11 A0 0F 80 0D") + "Serial_Number" +
                hex("30 20 A0 1E A1 1C 1A 05") + "Users" + hex("1A 13") + "I01$UM$AuthMode$Val");
  // The conclude request has no invoke ID in it, which is why requestInvokeId finds none there.
  EXPECT_EQ(concludeRequest(), hex("03 00 00 16 02 F0 80 01 00 01 00 61 09 30 07 02 01 03 A0 02 8B 00"));
  EXPECT_EQ(releaseRequest(),
            hex("03 00 00 19 02 F0 80 09 10 C1 0E 61 0C 30 0A 02 01 01 A0 05 62 03 80 01 00"));
}

TEST(MmsCodec, AssociationRequestRows)
{
  const QByteArray a = associationRequest();
  // The rows below lie end to end from offset 0 to 193, so together with this size they fix every
  // byte. A field that grows shifts the later offsets and also changes the lengths that enclose
  // it, such as C1 (193), B8 (184) and 9F (159).
  ASSERT_EQ(a.size(), 193);
  const struct {
    int offset;
    const char *bytes;
  } rows[] = {
      {0, "03 00 00 C1"}, {4, "02 F0 80"}, {7, "0D B8"}, {9, "05 06 13 01 00 16 01 02"}, {17, "14 02 00 02"},
      {21, "33 02 00 01"}, {25, "34 02 00 01"}, {29, "C1 A2"}, {31, "31 81 9F"}, {34, "A0 03 80 01 01"},
      {39, "A2 81 97"}, {42, "81 04 00 00 00 01"}, {48, "82 04 00 00 00 01"}, {54, "A4 23"},
      {56, "30 0F 02 01 01 06 04 52 01 00 01 30 04 06 02 51 01"},
      {73, "30 10 02 01 03 06 05 28 CA 22 02 01 30 04 06 02 51 01"}, {91, "88 02 06 00"}, {95, "61 60"},
      {97, "30 5E 02 01 01 A0 59"}, {104, "60 57"}, {106, "80 02 07 80"},
      {110, "A1 07 06 05 28 CA 22 02 03"}, {119, "A2 06 06 04 2B CE 0F 6A"}, {127, "A4 03 02 01 21"},
      {132, "A6 06 06 04 2B CE 0F 69"}, {140, "A8 03 02 01 21"}, {145, "BE 2E 28 2C 02 01 03 A0 27"},
      {154, "A8 25"}, {156, "80 02 20 00"}, {160, "81 01 0A"}, {163, "82 01 0A"}, {166, "83 01 05"},
      {169, "A4 16"}, {171, "80 01 01"}, {174, "81 03 05 F1 00"},
      {179, "82 0C 03 20 00 00 00 00 00 00 00 00 E1 00"},
  };
  for (const auto &row : rows) {
    const QByteArray want = hex(row.bytes);
    EXPECT_EQ(a.mid(row.offset, want.size()).toHex(' '), want.toHex(' ')) << "offset " << row.offset;
  }
}

TEST(MmsCodec, StartOfJournalInfo)
{
  const QString name = QStringLiteral("Archive_I01_GR01_A0B1C2D3XYZ");  // longer than 25: cut
  const QByteArray s = startJournalInfoRequest(name);
  ASSERT_EQ(s.size(), 71);
  EXPECT_EQ(s.left(30), hex("03 00 00 47 02 F0 80 01 00 01 00 61 3A 30 38 02 01 03 A0 33 A0 31 02 01 51 BF 28 2B 80 07"));
  EXPECT_EQ(s.mid(30, 7), "PI_Info");
  // 0x20 is 32: six bytes of "Arch(:", 25 of the name and the closing bracket, which ends at byte
  // 71.
  EXPECT_EQ(s.mid(37, 2), hex("81 20"));
  EXPECT_EQ(s.mid(39, 6), "Arch(:");
  EXPECT_EQ(s.mid(45, 25), name.left(25).toLatin1());
  EXPECT_EQ(quint8(s[70]), 0x29);
}

TEST(MmsCodec, NamedVariableRead)
{
  const QByteArray r = readQSonicSerialNumber();
  ASSERT_EQ(r.size(), 90);
  EXPECT_EQ(r.left(42), hex("03 00 00 5A 02 F0 80 01 00 01 00 61 4D 30 4B 02 01 03 A0 46 A0 44 02 01 12 A4 3F 80 01 "
                            "00 A1 3A A0 38 30 36 A0 34 A1 32 1A 08"));
  EXPECT_EQ(r.mid(42), QByteArray("MeasAppl") + char(0x1A) + char(38) + "I01$Parameter$General$SerialNumber$Val");

  // FC1: invoke ID 0x19, domain length byte by parameter index; the name text "494f1a19..." of domain IO.
  const struct {
    int index;
    quint8 domainLength;
  } fc1[] = {{3, 0x02}, {11, 0x02}, {12, 0x0A}, {18, 0x0A}, {19, 0x08}, {26, 0x08}};
  // The indices are checked in pairs that share a domain length: 3 and 11, 12 and 18, 19 and 26.
  // With the 25-character item the message is 42 + 2 + 2 + 25 = 71 bytes for index 3.
  for (const auto &c : fc1) {
    const QByteArray item = "I01$Infos$Info_1$Type$Val";
    const QByteArray m = readFc1Variable(c.index, item);
    EXPECT_EQ(quint8(m[24]), 0x19) << c.index;
    EXPECT_EQ(quint8(m[41]), c.domainLength) << c.index;
    EXPECT_EQ(m.size(), 42 + c.domainLength + 2 + item.size()) << c.index;
    EXPECT_EQ(quint8(m[3]), m.size());
  }
  EXPECT_TRUE(readFc1Variable(3, "I01$Infos$Info_1$Type$Val").mid(42, 4).toHex() == "494f1a19");
  // A name too long for one-byte lengths is refused, not sent with a wrong length.
  EXPECT_THROW(readQSonicVariable("MeasAppl", QByteArray(120, 'x')), MmsEncodeError);
}

TEST(MmsCodec, InvokeIdsStayPositive)
{
  const struct {
    quint32 id;
    const char *content;
  } cases[] = {{3, "03"}, {57, "39"}, {127, "7f"}, {128, "0080"}, {953, "03b9"}, {5246, "147e"},
               {40000, "009c40"}};
  // The ID is a signed BER integer, so a set top bit needs a zero byte in front: 128 is 00 80,
  // while 127 stays 7f.
  for (const auto &c : cases)
    EXPECT_EQ(encodeInvokeId(c.id).toHex(), QByteArray(c.content)) << c.id;
  // A rising one-byte sequence wraps within 1..127 instead of going negative.
  quint32 id = 45;
  // From 45 the sequence reaches 127 after 82 steps and goes on from 1, so 200 steps cross the
  // wrap once.
  for (int i = 0; i < 200; ++i) {
    id = nextOneByteInvokeId(id);
    ASSERT_GE(id, 1u);
    ASSERT_LE(id, 127u);
  }
  EXPECT_EQ(nextOneByteInvokeId(127), 1u);
  EXPECT_EQ(requestInvokeId(identifyRequest(98)), 98u);
  EXPECT_FALSE(requestInvokeId(cotpConnectRequest()).has_value());
  EXPECT_FALSE(requestInvokeId(concludeRequest()).has_value());
}
