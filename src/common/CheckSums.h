// Table-driven check sums of the read-out files: the reflected CRC-32 of ISO-HDLC (zip, Ethernet) and the
// reflected CRC-16 of polynomial 0xA001 (Modbus, USB).
#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QString>

namespace quorvel::common {

// Runs the bytes through the CRC-32 register `crc` (no start value, no final complement).
quint32 CalcCRC32(const char *bytes, qsizetype count, quint32 crc);
// The CRC-32 of a byte block (start 0xFFFFFFFF, final complement); an empty block gives 0.
quint32 CalcMemoryStreamCRC32(QByteArrayView bytes);
// The same over the whole content of a stream; false when the stream cannot be read.
bool CalcMemoryStreamCRC32(QIODevice &stream, quint32 &crc);
// The CRC-32 of the first half of the text's UTF-16LE bytes (one byte per character, as the stored
// values were computed); false when the table fails its self-test (CRC-32 of its 1024 bytes 0x6FCF9E13).
bool CalcStrCRC32(const QString &text, quint32 &crc);

// Runs the bytes through the CRC-16 register `crc` (reflected polynomial 0xA001, no final step).
quint16 Crc16Register(QByteArrayView bytes, quint16 crc);
// CRC-16/MODBUS (start 0xFFFF, no final step) of the first `dataLen` bytes; 0xFFFF for none.
quint16 GetCRC16(QByteArrayView bytes, qsizetype dataLen);
inline quint16 GetCRC16(QByteArrayView bytes) { return GetCRC16(bytes, bytes.size()); }

}  // namespace quorvel::common
