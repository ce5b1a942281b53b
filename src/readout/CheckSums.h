// Check sums and byte helpers of the reader: Modbus CRC-16 and LRC, hex digits, the CRC-32 of the RDT
// sections, the CRC-16 of a whole file and the CRC tail of finished read-out files.
#pragma once

#include <QByteArray>
#include <QString>

#include "comm/ModbusBytes.h"
#include "common/CheckSums.h"

namespace quorvel::readout {

// The Modbus byte helpers live with the Modbus driver; the reader uses them under the same names.
using comm::ByteToStr;
using comm::CalculateCRC16;
using comm::Hex2Byte;
using comm::LRC16;
using comm::LRC16zap;
using comm::ReplaceBytestoAscii;

// CRC-16/USB of a byte block with the given start value ("123456789" from 0xFFFF gives 0xB4C8).
quint16 Crc16Usb(const QByteArray &bytes, quint16 start = 0xFFFF);
// The same over a whole file; 0 and *ok false when it cannot be read.
quint16 GetFileCRC32(quint16 start, const QString &fileName, bool *ok = nullptr);

// Where the bytes' valid CRC tail (CR LF "CRC " + the decimal CRC-16 of the bytes before it) begins; -1 when
// they end in none.
qsizetype CrcTailAt(const QByteArray &bytes);
// Appends CR LF "CRC " + the decimal CRC-16 of the whole file to the file and flushes it to disk; a
// file that already ends in its valid tail (CrcTailAt) is left as it is. Returns the CRC text, empty when the file
// cannot be read or written. Never throws.
QString AppendCrcTail(const QString &fileName);
// The tail of a finished read-out file (RDT mode: names containing "rdt", without their "~"; AGR mode:
// names containing "agr"). Returns the CRC text, empty when the name does not qualify or the file
// cannot be completed. With `asNamed` the file is taken under its name as given, "~" and all (a file
// that gets its tail before its final name). Never throws.
QString CRC16Files(const QString &fileName, bool rdtMode, Qt::CaseSensitivity kindCase = Qt::CaseSensitive,
                   bool asNamed = false);

}  // namespace quorvel::readout
