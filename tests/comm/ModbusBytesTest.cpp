#include "comm/ModbusBytes.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace quorvel::comm;

namespace {

TEST(ModbusBytes, HexToIEEE754DecodesEveryExponentAsNormal)
{
  const struct {
    const char *hex;
    double value;
  } cases[] = {
      {"3F800000", 1.0},
      {"C0490FDB", -3.14159274101257324},
      {"80000000", 0.0},
      {"00000000", 0.0},
      {"00000001", std::ldexp(1.0, -127) * (1 + std::ldexp(1.0, -23))},
      {"7F800000", std::ldexp(1.0, 128)},  // no infinity: a finite 1.0 x 2^128
      {"42F6E979", 123.456001281738281},
  };
  for (const auto &c : cases)
    EXPECT_DOUBLE_EQ(HexToIEEE754(QString::fromLatin1(c.hex)), c.value) << c.hex;
}

TEST(ModbusBytes, StatusBitLists)
{
  EXPECT_EQ(findone(Bin(5)), QStringLiteral("3.1"));
  EXPECT_EQ(findone(Bin(32768)), QStringLiteral("16"));
  EXPECT_EQ(Bin(0), QString());
  EXPECT_EQ(Bin(-1).size(), 32);  // taken as unsigned
  EXPECT_EQ(StatusBitList(1), QString());  // a single digit counts as no set bit
  EXPECT_EQ(StatusBitList(12), QStringLiteral("4.3"));
}

TEST(ModbusBytes, RequestFramesAndTheirChecks)
{
  const QByteArray read = ReadRequest(1, 0, 1);
  EXPECT_EQ(RtuFrame(read).toHex(' '), QByteArray("01 03 00 00 00 01 84 0a"));
  EXPECT_EQ(AsciiFrame(read), QByteArray(":010300000001FB\r\n"));
  EXPECT_EQ(ReadRequest(10, 0x0330, 3).toHex(), QByteArray("0a0303300003"));
  // Write requests of one, two and four registers: 6, 11 and 15 bytes, the LRC over all of them.
  EXPECT_EQ(WriteRequest(1, 1, {10}).toHex(), QByteArray("01060001000a"));
  EXPECT_EQ(WriteRequest(1, 1, {1, 2}).toHex(), QByteArray("0110000100020400010002"));
  EXPECT_EQ(WriteRequest(1, 1, {1, 2, 3, 4}).size(), 15);
  const QByteArray w = WriteRequest(1, 1, {1, 2, 3, 4});
  EXPECT_EQ(CheckedAscii(AsciiFrame(w)), w);
  EXPECT_EQ(CheckedRtu(RtuFrame(w)), w);

  QByteArray bad = RtuFrame(read);
  bad[7] = char(bad[7] ^ 1);
  EXPECT_TRUE(CheckedRtu(bad).isEmpty());
  EXPECT_TRUE(CheckedAscii(":010300000001FC\r\n").isEmpty());   // wrong LRC
  EXPECT_TRUE(CheckedAscii(":01030000000XFB\r\n").isEmpty());   // not a hex digit
  EXPECT_TRUE(CheckedAscii(":010300000001FB").isEmpty());       // no CR LF
}

TEST(ModbusBytes, AsciiFrameCharactersDecodeToBytes)
{
  // The reply's characters without the LRC digits and CR LF.
  const QByteArray frame = ":01030400010002F5\r\n";
  EXPECT_EQ(HexStrToBytes(frame.left(frame.size() - 4)).toHex(' '), QByteArray("01 03 04 00 01 00 02"));
  EXPECT_EQ(CheckedAscii(frame).toHex(' '), QByteArray("01 03 04 00 01 00 02"));
}

TEST(ModbusBytes, BusAddressesOutsideOneTo247AreRefused)
{
  const struct {
    const char *text;
    int address;
  } cases[] = {{"1", 1}, {" 17 ", 17}, {"247", 247}, {"0", 0}, {"248", 0}, {"256", 0}, {"-1", 0}, {"", 0}, {"1a", 0}};
  for (const auto &c : cases)
    EXPECT_EQ(BusAddress(QString::fromLatin1(c.text)), c.address) << c.text;
}

}  // namespace
