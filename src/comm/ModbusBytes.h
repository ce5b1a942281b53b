// Modbus byte helpers: CRC-16 and LRC, hex digits, the request frames of RTU and ASCII, the decoding of
// ASCII frames, IEEE 754 single values and status bit lists.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace quorvel::comm {

// Longest Modbus frames: an RTU frame of 256 bytes, an ASCII frame of 513 characters.
constexpr qsizetype kMaxRtuFrame = 256;
constexpr qsizetype kMaxAsciiFrame = 513;

// CRC-16/MODBUS; the byte sent first is in the high half (01 03 00 00 00 01 -> 0x840A).
quint16 CalculateCRC16(const QByteArray &buffer, qsizetype count);
inline quint16 CalculateCRC16(const QByteArray &buffer) { return CalculateCRC16(buffer, buffer.size()); }
// Modbus ASCII LRC of the first 6 (LRC16) or 10 (LRC16zap) bytes; a shorter buffer is summed as far as
// it goes.
quint8 LRC16(const QByteArray &buffer);
quint8 LRC16zap(const QByteArray &buffer);
// Modbus ASCII LRC of all bytes: the two's complement of their 8-bit sum.
quint8 LRC(const QByteArray &bytes);

// "0".."9", "A".."F"; any other value gives NUL.
QChar ReplaceBytestoAscii(int value);
// The first two characters as hex digits (one character: that digit).
quint8 Hex2Byte(const QString &text);
// Two upper-case hex digits per byte.
QString ByteToStr(const QByteArray &bytes);

// IEEE 754 single value of 8 hex digits, every exponent taken as a normal number (a field of 0 gives
// 1.m x 2^-127, a field of 255 a finite value); +0 and -0 give 0.
double HexToIEEE754(const QString &hex);
// Base-2 digits of the value taken as unsigned, no leading zeros; 0 gives the empty text.
QString Bin(qint32 value);
// Numbers of the set bits of a base-2 text, counted from the right from 1, highest first, joined by ".".
QString findone(const QString &bits);
// The bit list of a status value: findone(Bin(value)) when Bin has at least 2 digits, else empty.
QString StatusBitList(qint64 value);

// Bytes of the hex digits of an ASCII frame's characters taken in pairs; characters that are no hex
// digit (the colon, CR, LF) are skipped.
QByteArray HexStrToBytes(const QByteArray &chars);

// Read request (function 3): address, 3, register high, low, count high, low.
QByteArray ReadRequest(quint8 address, quint16 reg, quint16 count);
// Write request: function 6 for one register, function 16 for several.
QByteArray WriteRequest(quint8 address, quint16 reg, const QList<quint16> &values);
// The bytes followed by their CRC (low byte first on the wire).
QByteArray RtuFrame(const QByteArray &bytes);
// ":", the bytes as upper-case hex digits, the LRC of all bytes, CR LF.
QByteArray AsciiFrame(const QByteArray &bytes);

// Checks of received frames. The RTU frame's last two bytes are its CRC; the ASCII frame runs from
// ":" to CR LF and its last byte is the LRC. Both give the bytes without the check, or empty when the
// frame is malformed or its check fails.
QByteArray CheckedRtu(const QByteArray &frame);
QByteArray CheckedAscii(const QByteArray &frame);

// Bus address of a text: 1..247, else 0 (the broadcast address 0 and anything above 247 are refused).
int BusAddress(const QString &text);

// An exception answer as the logs name it: "исключение Modbus <code> (<meaning>)".
QString ModbusExceptionText(int code);

}  // namespace quorvel::comm
