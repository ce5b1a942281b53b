// Check sums and byte helpers; the CRC tail of finished read-out files.
#include "readout/CheckSums.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace quorvel::readout;

namespace {

TEST(CheckSums, ModbusVectors)
{
  const QByteArray request = QByteArray::fromHex("010300000001");
  // Modbus sends the check sum low byte first, and the result already holds that order: the frame
  // ends in 84 0A, with 84 as the high byte here.
  EXPECT_EQ(CalculateCRC16(request), 0x840A);
  // No bytes leave the start value.
  EXPECT_EQ(CalculateCRC16(QByteArray()), 0xFFFF);
  EXPECT_EQ(CalculateCRC16(request, 100), 0x840A);  // never past the buffer
  // The two's complement of the byte sum: 1 + 3 + 1 = 5, and -5 as a byte is 0xFB.
  EXPECT_EQ(LRC16(request), 0xFB);
  EXPECT_EQ(LRC16zap(QByteArray::fromHex("01060001000A")), quint8(-(1 + 6 + 1 + 10)));
  EXPECT_EQ(LRC16zap(QByteArray::fromHex("0110000100020400010002")), quint8(-(1 + 0x10 + 1 + 2 + 4 + 1)));
  EXPECT_EQ(ByteToStr(QByteArray::fromHex("0AFF")), QStringLiteral("0AFF"));
  EXPECT_EQ(ReplaceBytestoAscii(11), QLatin1Char('B'));
  // 16 is past the last hex digit, so the null character comes back.
  EXPECT_EQ(ReplaceBytestoAscii(16), QChar(0));
  EXPECT_EQ(Hex2Byte(QStringLiteral("3F")), 0x3F);
  EXPECT_EQ(Hex2Byte(QStringLiteral("C")), 0x0C);
}

TEST(CheckSums, Crc32IsTheZlibCrc)
{
  EXPECT_EQ(quorvel::common::CalcMemoryStreamCRC32("123456789"), 0xCBF43926u);
  // Empty input gives 0, as the start value and the final inversion cancel out; CalculateCRC16
  // returns its start value instead.
  EXPECT_EQ(quorvel::common::CalcMemoryStreamCRC32(""), 0u);
}

TEST(CheckSums, FileCrcIsCrc16Usb)
{
  EXPECT_EQ(Crc16Usb("123456789"), 0xB4C8);
  EXPECT_EQ(Crc16Usb("abc"), 43190);
  QTemporaryDir dir;
  const QString name = dir.filePath(QStringLiteral("x.bin"));
  QFile f(name);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("123456789");
  f.close();
  bool ok = false;
  // Despite the name the result is the 16-bit sum, the same as Crc16Usb over the file's bytes. The
  // ok flag is what tells a missing file from a real value.
  EXPECT_EQ(GetFileCRC32(0xFFFF, name, &ok), 0xB4C8);
  EXPECT_TRUE(ok);
  GetFileCRC32(0xFFFF, dir.filePath(QStringLiteral("missing")), &ok);
  EXPECT_FALSE(ok);
}

TEST(CheckSums, TailAppendedByteExact)
{
  QTemporaryDir dir;
  // The closing 0x1A counts as content: it goes into the sum and stays in place, with the tail
  // after it.
  const QByteArray body = QByteArray("123456789") + '\x1A';
  const QString finished = dir.filePath(QStringLiteral("00001234.rdt"));
  QFile f(finished);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(body);
  f.close();
  const quint16 crc = Crc16Usb(body);
  // The "~" of the name the reader still holds is dropped: the file already carries its final name.
  EXPECT_EQ(CRC16Files(dir.filePath(QStringLiteral("00001234.~rdt")), true), QString::number(crc));
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll(), body + "\r\nCRC " + QByteArray::number(crc));
  f.close();

  const QByteArray plain = "123456789";
  // Opening for writing alone empties the file, so the first tail is gone.
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(plain);
  f.close();
  EXPECT_EQ(CRC16Files(finished, true), QStringLiteral("46280"));  // 0xB4C8
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll(), QByteArray("123456789\r\nCRC 46280"));
  f.close();

  // AGR files of the reader (upper-case extension) and missing files get nothing.
  const QString agr = dir.filePath(QStringLiteral("00001235.AGR"));
  QFile a(agr);
  ASSERT_TRUE(a.open(QIODevice::WriteOnly));
  a.write("x");
  a.close();
  EXPECT_TRUE(CRC16Files(agr, false).isEmpty());
  EXPECT_EQ(QFileInfo(agr).size(), 1);
  EXPECT_TRUE(CRC16Files(dir.filePath(QStringLiteral("none.rdt")), true).isEmpty());

  // A "~" or "rdt" in a folder name is no part of the file name.
  ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("ar~c")));
  // Only the file name loses its "~"; dropping the one in ar~c would give a path that does not
  // exist.
  QFile inFolder(dir.filePath(QStringLiteral("ar~c/00001236.rdt")));
  ASSERT_TRUE(inFolder.open(QIODevice::WriteOnly));
  inFolder.write(plain);
  inFolder.close();
  EXPECT_EQ(CRC16Files(dir.filePath(QStringLiteral("ar~c/00001236.~rdt")), true), QStringLiteral("46280"));
  // 11 bytes of tail: CR LF, "CRC " and the five digits of 46280.
  EXPECT_EQ(QFileInfo(inFolder.fileName()).size(), plain.size() + 11);
  ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("rdt")));
  QFile other(dir.filePath(QStringLiteral("rdt/00001237.txt")));
  ASSERT_TRUE(other.open(QIODevice::WriteOnly));
  other.write(plain);
  other.close();
  EXPECT_TRUE(CRC16Files(other.fileName(), true).isEmpty());
  EXPECT_EQ(QFileInfo(other.fileName()).size(), plain.size());
}

}  // namespace
