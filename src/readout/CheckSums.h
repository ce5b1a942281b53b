// Check sums and byte helpers of the reader: Modbus CRC-16 and LRC, hex digits, the CRC-32 of the RDT
// sections, the CRC-16 of a whole file and the CRC tail of finished read-out files.
#pragma once

#include <QByteArray>
#include <QString>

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

// CRC-32 of ISO 3309 / ITU-T V.42 (zlib's crc32): one table step over the bytes, register in and out
// without the start value or the final complement.
quint32 CalcCRC32(const char *bytes, qsizetype count, quint32 crc);
// The whole CRC-32 of a byte block (start 0xFFFFFFFF, final complement); an empty block gives 0.
quint32 CalcMemoryStreamCRC32(QByteArrayView bytes);

// CRC-16/USB of a byte block with the given start value ("123456789" from 0xFFFF gives 0xB4C8).
quint16 Crc16Usb(const QByteArray &bytes, quint16 start = 0xFFFF);
// The same over a whole file; 0 and *ok false when it cannot be read.
quint16 GetFileCRC32(quint16 start, const QString &fileName, bool *ok = nullptr);

// Appends CR LF "CRC " + the decimal CRC-16 of the whole file to the file and flushes it to disk; a
// file that already ends in its valid tail is left as it is. Returns the CRC text, empty when the file
// cannot be read or written. Never throws.
QString AppendCrcTail(const QString &fileName);
// The tail of a finished read-out file (RDT mode: names containing "rdt", without their "~"; AGR mode:
// names containing "agr"). Returns the CRC text, empty when the name does not qualify or the file
// cannot be completed. Never throws.
QString CRC16Files(const QString &fileName, bool rdtMode);

}  // namespace quorvel::readout
