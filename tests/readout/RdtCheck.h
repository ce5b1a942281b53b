// Independent checks of RDT files: CRC-32 and CRC-16/USB bit by bit, and the trailers of a finished
// file by the coverage rule.
#pragma once

#include "support/ProgramFolder.h"

#include <QByteArray>
#include <QString>

#include <gtest/gtest.h>

namespace quorvel::testing {

// Bit by bit, independent of the table of the writer.
inline quint32 bitCrc32(const QByteArray &bytes)
{
  if (bytes.isEmpty())
    return 0;
  quint32 crc = 0xFFFFFFFFu;
  for (const char b : bytes) {
    crc ^= quint8(b);
    for (int k = 0; k < 8; ++k)
      crc = (crc >> 1) ^ ((crc & 1) ? 0xEDB88320u : 0);
  }
  return ~crc;
}

inline quint16 bitCrc16Usb(const QByteArray &bytes)
{
  quint16 crc = 0xFFFF;
  for (const char b : bytes) {
    crc ^= quint8(b);
    for (int k = 0; k < 8; ++k)
      crc = (crc >> 1) ^ ((crc & 1) ? 0xA001 : 0);
  }
  return quint16(~crc);
}

using testsupport::readBytes;

// A section as the read-out writes it: its bytes and its trailer, the CRC-32 over the bytes less the opening
// CR LF (none for the head) and the closing one.
inline QByteArray sealed(const QByteArray &section, bool head = false)
{
  const QByteArray covered = section.mid(head ? 0 : 2, section.size() - (head ? 2 : 4));
  return section + "#(" + QByteArray::number(bitCrc32(covered)) + ")";
}

// A read-out file whose sections are all whole: an RDT head and one section of device values.
inline QByteArray wholeRdtFile()
{
  return sealed("[Application] \r\nQuorvelRelease=3\r\nApplVersion=1.0\r\n", true) +
         sealed("\r\n[Device Param]\r\n1:180.0(12345678)\r\n");
}

// Checks every trailer of a finished file by the coverage rule; returns the number of trailers.
inline int verifyTrailers(const QByteArray &file, QByteArray *withoutTail = nullptr)
{
  const qsizetype tail = file.lastIndexOf("\r\nCRC ");
  EXPECT_GT(tail, 0);
  const QByteArray body = file.left(tail);
  EXPECT_EQ(file.mid(tail + 6).toUInt(), bitCrc16Usb(body)) << "tail";
  if (withoutTail)
    *withoutTail = body;
  int count = 0;
  qsizetype start = 0;
  for (qsizetype at = body.indexOf("#("); at >= 0; at = body.indexOf("#(", at + 1)) {
    const qsizetype end = body.indexOf(')', at);
    const qsizetype skip = count == 0 ? 0 : 2;
    EXPECT_EQ(body.mid(at - 2, 2), QByteArray("\r\n"));
    const QByteArray covered = body.mid(start + skip, at - 2 - start - skip);
    EXPECT_EQ(body.mid(at + 2, end - at - 2).toUInt(), bitCrc32(covered)) << "trailer " << count;
    start = end + 1;
    ++count;
  }
  EXPECT_EQ(start, body.size()) << "the file ends with a trailer";
  return count;
}

}  // namespace quorvel::testing
