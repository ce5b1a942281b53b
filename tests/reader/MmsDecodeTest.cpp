// Reply decoders, byte tables and the small conversions of the MMS client.

#include "reader/mms/MmsDecode.h"
#include "reader/mms/MmsReply.h"

#include <QRandomGenerator>

#include "MmsTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using namespace quorvel::reader;
using quorvel::testing::hex;

namespace {

// A reply of `size` zero bytes with the bytes put at pos.
QByteArray replyWith(int pos, const QByteArray &bytes, int size = 120)
{
  // Equal lengths are exchanged, so the reply keeps its size as long as the bytes fit. The zeros
  // around them hold no tag, and a decoder can find only what the test put there.
  QByteArray r(size, '\0');
  r.replace(pos, bytes.size(), bytes);
  return r;
}

}  // namespace

TEST(MmsDecode, Routines)
{
  // 3723999 ms is 1 h, 2 min, 3 s and 999 ms; the milliseconds are dropped, not rounded. The parts
  // have no leading zeros and the hours do not wrap at 24.
  EXPECT_EQ(MilliSecToHoursMinSec(3723999), QStringLiteral("1:2:3"));
  EXPECT_EQ(MilliSecToHoursMinSec(0), QStringLiteral("0:0:0"));
  EXPECT_EQ(MilliSecToHoursMinSec(90000000), QStringLiteral("25:0:0"));
  EXPECT_EQ(daysToDate(0).toString(QStringLiteral("dd.MM.yyyy HH:mm")), QStringLiteral("01.01.1984 00:00"));
  // Day 0 is 01.01.1984, and 1984 is a leap year, so 366 days lead exactly to the next New Year.
  EXPECT_EQ(daysToDate(366).toString(QStringLiteral("dd.MM.yyyy")), QStringLiteral("01.01.1985"));
  // Division rounds towards zero and the remainder takes the sign of the dividend: -7 = 2 * -3 -
  // 1.
  EXPECT_EQ(TimeDiv(-7, 2).quotient, -3);
  EXPECT_EQ(TimeDiv(-7, 2).remainder, -1);
  EXPECT_THROW(TimeDiv(1, 0), quorvel::common::ConversionError);
  EXPECT_EQ(ReplaceBytestoAscii(u"0"), 0x30);
  EXPECT_EQ(ReplaceBytestoAscii(u"9"), 0x39);
  EXPECT_THROW(ReplaceBytestoAscii(u"x"), quorvel::common::ConversionError);
  EXPECT_THROW(ReplaceBytestoAscii(u"10"), quorvel::common::ConversionError);
  // Small hex letters give the code of the capital, so "a" and "A" both become 0x41.
  const struct {
    const char16_t *in;
    quint8 out;
  } hexChars[] = {{u"0", 0x30}, {u"9", 0x39}, {u"a", 0x41}, {u"f", 0x46}, {u"A", 0x41}, {u"F", 0x46}, {u"_", 0x5F}};
  for (const auto &c : hexChars)
    EXPECT_EQ(raplaceStrtoByte(c.in), c.out);
}

TEST(MmsDecode, ByteTables)
{
  const struct {
    const char16_t *code;
    QString text;
    QString fc1Text;
  } rows[] = {
      {u"208", QString(), QString()},
      {u"209", QString(), QString()},
      {u"71", QStringLiteral("Q"), QStringLiteral("G")},
      {u"194", QStringLiteral("3"), QStringLiteral(",")},
      {u"200", QStringLiteral(" 200 "), QStringLiteral(" 200 ")},
      {u"0", QStringLiteral(" 0 "), QStringLiteral(" 0 ")},
      {u"44", QStringLiteral(" "), QStringLiteral(" ")},
      {u"31", QStringLiteral(","), QStringLiteral(",")},
      {u"39", QStringLiteral("\""), QStringLiteral("\"")},
      {u"81", QStringLiteral("Q"), QStringLiteral("Q")},
      {u"95", QStringLiteral("_"), QStringLiteral("_")},
      {u"128", QStringLiteral("р"), QStringLiteral("р")},
      {u"143", QStringLiteral("я"), QStringLiteral("я")},
      {u"144", QStringLiteral("А"), QStringLiteral("А")},
      {u"191", QStringLiteral("п"), QStringLiteral("п")},
  };
  // The codes are decimal texts of single bytes. 208 and 209, the UTF-8 lead bytes of Russian
  // letters, give nothing, and the second byte alone chooses the letter. A code without a
  // character comes out as its number between spaces. The two tables differ here in 71 and 194
  // only.
  for (const auto &r : rows) {
    EXPECT_EQ(replaceStrtoByte(r.code), r.text) << QString::fromUtf16(r.code).toStdString();
    EXPECT_EQ(replaceStrtoByteFC1(r.code), r.fc1Text) << QString::fromUtf16(r.code).toStdString();
  }
  EXPECT_THROW(replaceStrtoByte(u"abc"), quorvel::common::ConversionError);

  // Every letter from А to я except ё, sent as UTF-8, decodes to itself.
  QString word;
  // The letter ё has to stay out: its second UTF-8 byte, 145, is also that of Б, and with the lead
  // byte dropped the two cannot be told apart.
  for (char16_t c = u'А'; c <= u'я'; ++c)
    word += QChar(c);
  EXPECT_EQ(replyText(word.toUtf8()), word);
  // G becomes Q by the general table. The count of 6 goes two past the text, and each extra
  // position reads as code 0, giving " 0 ".
  EXPECT_EQ(replyText("GR01", 6), QStringLiteral("QR01 0  0 "));
}

TEST(MmsDecode, TaggedValues)
{
  // String, unsigned and float found from offset 20 to 100.
  EXPECT_EQ(decodeString(replyWith(29, hex("90 05") + "QS-12")), QStringLiteral("QS-12"));
  // A tag at offset 101 lies just outside the searched range, and the result is an empty string,
  // not an exception.
  EXPECT_EQ(decodeString(replyWith(101, hex("90 02") + "AB")), QString());
  EXPECT_EQ(decodeUnsigned(replyWith(29, hex("86 02 01 2C"))), 300);
  EXPECT_EQ(decodeUnsigned(replyWith(29, hex("86 05 00 FF FF FF FF"))), -1);  // 2^32-1 reads as -1
  // Five bytes are accepted only when the first is a zero; here the value is 2^32 and there is no
  // result.
  EXPECT_FALSE(decodeUnsigned(replyWith(29, hex("86 05 01 00 00 00 00"))).has_value());
  EXPECT_FALSE(decodeUnsigned(replyWith(29, hex("86 00"))).has_value());
  EXPECT_FALSE(decodeUnsigned(QByteArray(120, '\0')).has_value());  // missing tag: no value, no exception

  double d = 1234.5;
  quint64 bits;
  std::memcpy(&bits, &d, 8);
  // The 09 counts the exponent width byte (0B, 11 bits for a double) and the eight value bytes,
  // which the loop appends highest first.
  QByteArray dbl = hex("87 09 0B");
  for (int i = 7; i >= 0; --i)
    dbl.append(char((bits >> (8 * i)) & 0xFF));
  EXPECT_EQ(decodeFloat(replyWith(29, dbl)), 1234.5);
  // The expected value passes through float first, because the nearest double to this decimal
  // differs from the widened four-byte value.
  EXPECT_EQ(decodeFloat(replyWith(29, hex("87 05 08 40 49 0F DB"))), double(float(3.14159274f)));
  EXPECT_FALSE(decodeFloat(replyWith(29, hex("87 05 0B 40 49 0F DB"))).has_value());  // width and size differ
  EXPECT_FALSE(decodeFloat(replyWith(101, dbl, 130)).has_value());                    // past offset 100
  // The value needs 11 bytes from offset 29, up to 40, but the reply ends at 35.
  EXPECT_FALSE(decodeFloat(replyWith(29, dbl).left(35)).has_value());               // cut by the end

  EXPECT_EQ(bigEndianValue(hex("00 0F 42 40")), 1000000);
  EXPECT_EQ(bigEndianValue(hex("00 80 00 00 00 00 00 00 00")), std::nullopt);  // 2^63 does not fit
  // Entry numbers are little-endian and signed, unlike the values above: the bytes make
  // 0xFFFFFFCF, which is -49.
  EXPECT_EQ(entryNumber(hex("CF FF FF FF")), -49);
}

TEST(MmsDecode, TimeOfDayAndSerial)
{
  // 1:02:03.999 on 01.01.1985 (366 days).
  const QByteArray tod = hex("80 06 00 38 D2 DF 01 6E");
  // 0x0038D2DF is 3723999 ms since midnight and 0x016E is 366 days.
  const auto t = decodeTimeOfDay(replyWith(40, tod), 40);
  ASSERT_TRUE(t.has_value());
  EXPECT_EQ(t->toString(QStringLiteral("dd.MM.yy HH:mm:ss")), QStringLiteral("01.01.85 01:02:03"));
  // 0x05265C00 is 86400000 ms, the first value past the last moment of a day.
  EXPECT_FALSE(decodeTimeOfDay(replyWith(40, hex("80 06 05 26 5C 00 00 00")), 40).has_value());  // 24 h
  EXPECT_FALSE(decodeTimeOfDay(tod.left(7), 0).has_value());

  QByteArray fc1 = replyWith(29, hex("8A 0C") + "SN: FC1 4711" + hex("90 01") + "1", 60);
  SerialReply s = decodeSerialReply(fc1);
  EXPECT_TRUE(s.fc1);
  EXPECT_EQ(s.number, QStringLiteral("4711"));
  // The FC1 mark and the number are separate results: fc1 can be true while number is empty, so a
  // caller has to check both.
  s = decodeSerialReply(replyWith(29, hex("8A 0C") + "SN: FC1 4711", 120));  // no 0x90 up to offset 55
  EXPECT_TRUE(s.fc1);
  EXPECT_FALSE(s.number.has_value());
  EXPECT_FALSE(decodeSerialReply(replyWith(29, hex("90 08") + "12345678")).fc1);
}

TEST(MmsDecode, HostileRepliesNeverReadPastTheEnd)
{
  // The results are ignored on purpose: the test is that each decoder returns for any bytes,
  // without a crash or an exception. Offsets go up to 169 while replies have at most 159 bytes, so
  // some start past the end.
  auto *rng = QRandomGenerator::global();
  for (int round = 0; round < 3000; ++round) {
    QByteArray r(int(rng->bounded(0, 160)), '\0');
    for (char &c : r)
      c = char(rng->bounded(256));
    // With random bytes alone nearly every input would fail at the first header byte. This header
    // declares 32 bytes, so longer inputs get through the assembler and into the reply's inner
    // fields.
    if (round % 2 && r.size() > 12)  // keep a plausible header on half of them
      r.replace(0, 12, hex("03 00 00 20 02 F0 80 01 00 01 00 61"));
    decodeString(r);
    decodeUnsigned(r);
    decodeFloat(r);
    decodeSerialReply(r);
    decodeTimeOfDay(r, int(rng->bounded(0, 170)));
    classifyReply(r);
    TpktAssembler a;
    a.append(r);
    try {
      // take() gives nothing once no whole message is left, which ends the loop. A bad header
      // raises MmsFramingError, the one exception allowed here.
      while (a.take()) {
      }
    } catch (const MmsFramingError &) {
    }
  }
  SUCCEED();
}

TEST(MmsReply, Classification)
{
  const struct {
    const char *bytes;
    MmsReplyKind kind;
    std::optional<quint32> invoke;
  } cases[] = {
      {"03 00 00 0B 06 D0 00 10 00 01 00", MmsReplyKind::ConnectConfirm, {}},
      {"03 00 00 0B 06 80 00 10 00 01 00", MmsReplyKind::Disconnect, {}},
      {"03 00 00 0A 02 F0 80 0E 01 00", MmsReplyKind::Accepted, {}},
      {"03 00 00 0A 02 F0 80 0C 01 00", MmsReplyKind::Refused, {}},
      {"03 00 00 0A 02 F0 80 19 01 00", MmsReplyKind::Abort, {}},
      {"03 00 00 1C 02 F0 80 01 00 01 00 61 0F 30 0D 02 01 03 A0 08 A1 06 02 01 62 A2 01 00",
       MmsReplyKind::Response, 98u},
      {"03 00 00 1D 02 F0 80 01 00 01 00 61 10 30 0E 02 01 03 A0 09 A1 81 06 02 01 62 A2 01 00",
       MmsReplyKind::Response, 98u},
      {"03 00 00 23 02 F0 80 01 00 01 00 61 16 30 14 02 01 03 A0 0F A2 0D 80 02 03 B9 A2 07 A0 05 87 01 02 00 00",
       MmsReplyKind::ErrorPdu, 953u},
      {"03 00 00 1B 02 F0 80 01 00 01 00 61 0E 30 0C 02 01 03 A0 07 A4 05 80 01 39 81 01 04",
       MmsReplyKind::Reject, 57u},
      {"03 00 00 16 02 F0 80 01 00 01 00 61 09 30 07 02 01 03 A0 02 8C 00", MmsReplyKind::ConcludeResponse, {}},
      {"03 00 00 19 02 F0 80 01 00 01 00 61 0C 30 0A 02 01 01 A0 05 64 03 80 01 01", MmsReplyKind::Abort, {}},
      // Lengths that run past the end: unrecognised, not a response.
      {"03 00 00 1C 02 F0 80 01 00 01 00 61 7F 30 0D 02 01 03 A0 08 A1 06 02 01 62 A2 01 00",
       MmsReplyKind::Other, {}},
  };
  // The invoke ID is compared for every case, so a kind without one must leave it empty. The two
  // 98 cases differ in the form of one length, 06 or 81 06, and must give the same answer.
  for (const auto &c : cases) {
    const MmsReply r = classifyReply(hex(c.bytes));
    EXPECT_EQ(r.kind, c.kind) << c.bytes;
    EXPECT_EQ(r.invokeId, c.invoke) << c.bytes;
  }
}

TEST(MmsReply, AssemblerJoinsDataUnitsAndDropsStaleOnes)
{
  TpktAssembler a;
  // A reply in two data TPDUs (the first without end-of-TSDU), fed a byte at a time.
  const QByteArray part1 = hex("03 00 00 0A 02 F0 00 01 00 01");
  const QByteArray part2 = hex("03 00 00 09 02 F0 80 00 61");
  // take() is asked before every byte, the last one included, so a message given out too early
  // fails here.
  for (char c : part1 + part2) {
    EXPECT_FALSE(a.take().has_value());
    a.append(QByteArray(1, c));
  }
  const auto whole = a.take();
  ASSERT_TRUE(whole.has_value());
  // The joined message keeps the first unit's header with the length set anew: 7 header bytes and
  // 3 + 2 of data make 12.
  EXPECT_EQ(*whole, hex("03 00 00 0C 02 F0 00 01 00 01 00 61"));

  // Half a reply received, then a new request: its rest is dropped, the next reply is whole.
  a.append(part1.left(5));
  // The assembler must still follow the frame borders of what it drops. Were the buffer just
  // emptied, the remaining bytes would start with F0 and be taken for a bad header. The second
  // unit goes too, as it belongs to the same unfinished reply.
  a.discardPending();
  a.append(part1.mid(5) + part2 + hex("03 00 00 08 02 F0 80 0E"));
  const auto next = a.take();
  ASSERT_TRUE(next.has_value());
  EXPECT_EQ(*next, hex("03 00 00 08 02 F0 80 0E"));

  TpktAssembler bad;
  // The first byte has to be 03; four bytes are enough for the refusal, without waiting for the 16
  // declared.
  bad.append(hex("45 00 00 10"));
  EXPECT_THROW(bad.take(), MmsFramingError);
}
