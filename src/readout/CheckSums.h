// Check sums and byte helpers of the reader: Modbus CRC-16 and LRC, hex digits, the CRC-32 of the RDT
// sections, the CRC-16 of a whole file and the CRC tail of finished read-out files.
#pragma once

#include <QByteArray>
#include <QString>

#include "common/CheckSums.h"

namespace quorvel::readout {

// CRC-16/MODBUS; the byte sent first is in the high half (01 03 00 00 00 01 -> 0x840A).
quint16 CalculateCRC16(const QByteArray &buffer, qsizetype count);
inline quint16 CalculateCRC16(const QByteArray &buffer) { return CalculateCRC16(buffer, buffer.size()); }
// Modbus ASCII LRC of the first 6 (LRC16) or 10 (LRC16zap) bytes; a shorter buffer is summed as far as
// it goes.
quint8 LRC16(const QByteArray &buffer);
quint8 LRC16zap(const QByteArray &buffer);
// "0".."9", "A".."F"; any other value gives NUL.
QChar ReplaceBytestoAscii(int value);
// The first two characters as hex digits (one character: that digit).
quint8 Hex2Byte(const QString &text);
// Two upper-case hex digits per byte.
QString ByteToStr(const QByteArray &bytes);

// CRC-16/USB of a byte block with the given start value ("123456789" from 0xFFFF gives 0xB4C8).
quint16 Crc16Usb(const QByteArray &bytes, quint16 start = 0xFFFF);
// The same over a whole file; 0 and *ok false when it cannot be read.
quint16 GetFileCRC32(quint16 start, const QString &fileName, bool *ok = nullptr);

// Appends CR LF "CRC " + decimal CRC to a finished read-out file (RDT mode: names containing "rdt",
// without their "~"; AGR mode: names containing "agr"). Returns the CRC text, empty when nothing was
// appended. Never throws.
QString CRC16Files(const QString &fileName, bool rdtMode);

}  // namespace quorvel::readout
