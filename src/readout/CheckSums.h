// Check sums and byte helpers of the reader: Modbus CRC-16 and LRC, hex digits, the CRC-32 of the RDT
// sections, the CRC-16 of a whole file and the CRC tail of finished read-out files.
#pragma once

#include "comm/ModbusBytes.h"

#include <QByteArray>
#include <QString>

namespace quorvel::readout {

// The Modbus byte helpers live with the Modbus driver; the reader uses them under the same names.
using comm::ByteToStr;
using comm::CalculateCRC16;
using comm::Crc16Usb;
using comm::Hex2Byte;
using comm::LRC16;
using comm::LRC16zap;
using comm::ReplaceBytestoAscii;

// CRC-32 of ISO 3309 / ITU-T V.42 (zlib's crc32): one table step over the bytes, register in and out
// without the start value or the final complement.
quint32 CalcCRC32(const char *bytes, qsizetype count, quint32 crc);
// The whole CRC-32 of a byte block (start 0xFFFFFFFF, final complement); an empty block gives 0.
quint32 CalcMemoryStreamCRC32(QByteArrayView bytes);

// The same over a whole file; 0 and *ok false when it cannot be read.
quint16 GetFileCRC32(quint16 start, const QString &fileName, bool *ok = nullptr);

// Appends CR LF "CRC " + decimal CRC to a finished read-out file (RDT mode: names containing "rdt",
// without their "~"; AGR mode: names containing "agr"). Returns the CRC text, empty when nothing was
// appended. Never throws.
QString CRC16Files(const QString &fileName, bool rdtMode);

}  // namespace quorvel::readout
