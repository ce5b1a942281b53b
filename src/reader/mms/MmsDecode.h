// Reading MMS replies the way the reader uses them: a tag searched in a window of offsets, the whole
// reply turned into text through the device's byte table, and the small conversions around them.
#pragma once

#include "common/Utils.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <optional>

namespace quorvel::reader {

// Quotient and remainder, truncated toward zero.
struct TimeDivResult {
  qint32 quotient = 0;
  qint32 remainder = 0;
};
TimeDivResult TimeDiv(qint32 source, qint32 divider);  // divider 0 raises common::ConversionError

// "h:m:s" without padding; milliseconds dropped, hours not limited: 3723999 -> "1:2:3".
QString MilliSecToHoursMinSec(qint32 milliseconds);
// 01.01.1984 00:00 plus the days (the device's wall-clock time, kept as UTC so that no daylight-saving
// shift touches it).
QDateTime daysToDate(qint32 days);
// The byte of one decimal digit text: "0".."9" -> 0x30..0x39.
quint8 ReplaceBytestoAscii(QStringView digit);
// The upper-case ASCII byte of one character of a journal handle: "a" -> 0x41, "7" -> 0x37, "_" -> 0x5F.
quint8 raplaceStrtoByte(QStringView character);

// The device's byte table: a byte code to its text (G decodes as Q, 194 as "3", UTF-8 lead bytes 208 and
// 209 as nothing, unknown codes as " code "); the FC1 table decodes 71 as "G" and 194 as ",".
QString replaceByte(int code);
QString replaceByteFC1(int code);
// The same for a byte code given as decimal text.
QString replaceStrtoByte(QStringView decimalCode);
QString replaceStrtoByteFC1(QStringView decimalCode);
// Every byte of a reply through the table, the reply padded with zero bytes to `paddedSize`.
QString replyText(QByteArrayView reply, qsizetype paddedSize = 0, bool fc1Table = false);

// Tag search of a named-variable reply: the first offset in [from, to] holding the tag, -1 when none.
constexpr int kTagSearchFrom = 20;
constexpr int kTagSearchTo = 100;
int findTag(QByteArrayView reply, quint8 tag, int from = kTagSearchFrom, int to = kTagSearchTo);
// MMS string (0x90): the content through the byte table; empty when the tag is missing.
QString decodeString(QByteArrayView reply);
// MMS string (0x90) of a named variable as UTF-8 text; none when the tag is missing or cut.
std::optional<QString> decodeUtf8String(QByteArrayView reply);
// MMS unsigned (0x86): the big-endian content as a signed 32-bit number (2^31 and above appear negative);
// no value when the tag is missing, the content is empty, cut or wider than 32 bits.
std::optional<qint32> decodeUnsigned(QByteArrayView reply);
// MMS floating point (0x87): exponent width 11 with 8 bytes (double) or 8 with 4 bytes (float); any other
// form, a missing tag or a cut content gives no value.
std::optional<double> decodeFloat(QByteArrayView reply);
// A big-endian unsigned number of up to 8 significant bytes (leading zero bytes allowed); no value when
// empty or when it does not fit a signed 64-bit integer.
std::optional<qint64> bigEndianValue(QByteArrayView bytes);

// TimeOfDay at pos (80 06, 4 bytes of ms since midnight, 2 bytes of days since 01.01.1984, both
// big-endian): no value when the tag is not there, the bytes are cut or the ms reach 24 hours.
std::optional<QDateTime> decodeTimeOfDay(QByteArrayView reply, int pos);
// An entry number: 4 bytes, least significant first, as a signed 32-bit number.
qint32 entryNumber(QByteArrayView fourBytes);

// The serial-number reply: an FC1 has "FC1" at offsets 35-37 and its number from offset 39 up to the first
// 0x90 at an offset of at most 55 (no number when there is none).
struct SerialReply {
  bool fc1 = false;
  std::optional<QString> number;
};
SerialReply decodeSerialReply(QByteArrayView reply);

}  // namespace quorvel::reader
