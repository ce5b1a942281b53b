/*
 * Turns reply bytes into text, numbers and times by two routes. Values of named variables are
 * found by searching a tag in a window of offsets and reading the length byte behind it, while
 * times, entry numbers and the serial number are read at known offsets. Text mostly runs through
 * one byte table, byteText, whose output can be longer or shorter than its input. Replies that do
 * not fit give an empty result, whereas bad decimal text or a zero divider raises ConversionError.
 */
#include "reader/mms/MmsDecode.h"

#include "readout/CheckSums.h"


#include <cstring>

namespace quorvel::reader {

namespace {

int parseDecimal(QStringView text)
{
  bool ok = false;
  const int v = text.trimmed().toInt(&ok);
  if (!ok)
    throw common::ConversionError(QStringLiteral("\"%1\" is not a valid integer value").arg(text));
  return v;
}

QString byteText(int code, bool fc1)
{
  if (code == 29 || code == 32 || code == 44)
    return QStringLiteral(" ");
  // The switch has to come before the letter ranges below, or 71 would be taken as a plain "G" and
  // the QSonic table would never give "Q".
  switch (code) {
  case 31: return QStringLiteral(",");
  case 39: return QStringLiteral("\"");
  case 45: return QStringLiteral("-");
  case 46: return QStringLiteral(".");
  case 47: return QStringLiteral("/");
  case 58: return QStringLiteral(":");
  case 59: return QStringLiteral(";");
  case 71: return fc1 ? QStringLiteral("G") : QStringLiteral("Q");
  case 95: return QStringLiteral("_");
  case 194: return fc1 ? QStringLiteral(",") : QStringLiteral("3");
  case 208:
  case 209: return QString();
  default: break;
  }
  if ((code >= 48 && code <= 57) || (code >= 65 && code <= 90) || (code >= 97 && code <= 122))
    return QString(QChar(code));
  // Cyrillic UTF-8 is decoded from the second byte alone, as the lead bytes 208 and 209 give no
  // text: D0 9F drops D0, and 159 becomes U+0410 + 15, "П".
  if (code >= 128 && code <= 143)
    return QString(QChar(0x0440 + code - 128));
  if (code >= 144 && code <= 191)
    return QString(QChar(0x0410 + code - 144));
  return QStringLiteral(" %1 ").arg(code);
}

}  // namespace

TimeDivResult TimeDiv(qint32 source, qint32 divider)
{
  if (divider == 0)
    throw common::ConversionError(QStringLiteral("Division by zero"));
  // The negation is done in 64 bits, where it cannot overflow, and then narrowed.
  if (divider == -1)  // INT_MIN / -1 overflows
    return {qint32(-qint64(source)), 0};
  return {source / divider, source % divider};
}

QString MilliSecToHoursMinSec(qint32 milliseconds)
{
  // 3723999 ms gives 3723 s, then 62 min with 3 s left, then 1 h with 2 min left; the seconds are
  // therefore m.remainder and the minutes h.remainder.
  const TimeDivResult s = TimeDiv(milliseconds, 1000);
  const TimeDivResult m = TimeDiv(s.quotient, 60);
  const TimeDivResult h = TimeDiv(m.quotient, 60);
  return QStringLiteral("%1:%2:%3").arg(h.quotient).arg(h.remainder).arg(m.remainder);
}

QDateTime daysToDate(qint32 days)
{
  // Day 0 is 01.01.1984 itself; 1984 is a leap year, so day 366 is 01.01.1985.
  return QDateTime(QDate(1984, 1, 1).addDays(days), QTime(0, 0), Qt::UTC);
}

quint8 ReplaceBytestoAscii(QStringView digit)
{
  const int v = parseDecimal(digit);
  if (v < 0 || v > 9)
    throw common::ConversionError(QStringLiteral("\"%1\" is not a single digit").arg(digit));
  return quint8(readout::ReplaceBytestoAscii(v).toLatin1());
}

quint8 raplaceStrtoByte(QStringView character)
{
  if (character.isEmpty())
    return 0;
  // Only the first character counts. The range is tested before toUpper, since an upper-case form
  // outside ASCII would not fit the byte.
  const char16_t c = character.front().unicode();
  if (c > 0x7F)
    return '?';
  return quint8(QChar(c).toUpper().unicode());
}

QString replaceByte(int code) { return byteText(code, false); }
QString replaceByteFC1(int code) { return byteText(code, true); }
QString replaceStrtoByte(QStringView decimalCode) { return byteText(parseDecimal(decimalCode), false); }
QString replaceStrtoByteFC1(QStringView decimalCode) { return byteText(parseDecimal(decimalCode), true); }

QString replyText(QByteArrayView reply, qsizetype paddedSize, bool fc1Table)
{
  QString out;
  // Padding lengthens but never cuts. Each padded zero comes out as " 0 ", three characters, so
  // positions in the text are not byte offsets.
  const qsizetype n = qMax(reply.size(), paddedSize);
  out.reserve(n);
  for (qsizetype i = 0; i < n; ++i)
    out += byteText(i < reply.size() ? quint8(reply[i]) : 0, fc1Table);
  return out;
}

int findTag(QByteArrayView reply, quint8 tag, int from, int to)
{
  for (int i = qMax(0, from); i <= to && i < reply.size(); ++i)
    if (quint8(reply[i]) == tag)
      return i;
  return -1;
}

namespace {

// The content behind the tag found in the search window; none when missing or cut.
std::optional<QByteArrayView> tagContent(QByteArrayView reply, quint8 tag)
{
  const int pos = findTag(reply, tag);
  if (pos < 0 || pos + 1 >= reply.size())
    return std::nullopt;
  // The length is taken as a plain count of 0 to 255, and content that runs past the reply gives
  // none.
  const int n = quint8(reply[pos + 1]);
  if (pos + 2 + n > reply.size())
    return std::nullopt;
  return reply.sliced(pos + 2, n);
}

}  // namespace

QString decodeString(QByteArrayView reply)
{
  QString out;
  // Cut content ends as empty text too, just like a missing tag; decodeUtf8String keeps those
  // cases apart from a truly empty string.
  if (const auto c = tagContent(reply, 0x90))
    for (char b : *c)
      out += byteText(quint8(b), false);
  return out;
}

std::optional<QString> decodeUtf8String(QByteArrayView reply)
{
  const auto c = tagContent(reply, 0x90);
  if (!c)
    return std::nullopt;
  return QString::fromUtf8(*c);
}

std::optional<qint32> decodeUnsigned(QByteArrayView reply)
{
  const auto c = tagContent(reply, 0x86);
  if (!c)
    return std::nullopt;
  const auto v = bigEndianValue(*c);
  // Judged by value, not by byte count: 00 FF FF FF FF passes and comes out as -1.
  if (!v || *v > 0xFFFFFFFFLL)
    return std::nullopt;
  return qint32(quint32(*v));
}

std::optional<double> decodeFloat(QByteArrayView reply)
{
  const auto c = tagContent(reply, 0x87);
  if (!c || c->isEmpty())
    return std::nullopt;
  // The first content byte is the exponent width, the rest the IEEE number: 08 3F 80 00 00 is 1.0.
  const int width = quint8(c->front());
  const QByteArrayView v = c->sliced(1);
  if (width == 11 && v.size() == 8) {
    quint64 bits = 0;
    for (char b : v)
      bits = (bits << 8) | quint8(b);
    // The bits are gathered as an integer first and then copied, so the byte order of the host
    // does not matter.
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
  }
  if (width == 8 && v.size() == 4) {
    quint32 bits = 0;
    for (char b : v)
      bits = (bits << 8) | quint8(b);
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return double(f);
  }
  return std::nullopt;
}

std::optional<qint64> bigEndianValue(QByteArrayView bytes)
{
  if (bytes.isEmpty())
    return std::nullopt;
  qsizetype i = 0;
  // Stops before the last byte, so that 00 00 still leaves one byte and gives 0.
  while (i < bytes.size() - 1 && bytes[i] == 0)
    ++i;
  if (bytes.size() - i > 8 || (bytes.size() - i == 8 && (quint8(bytes[i]) & 0x80)))
    return std::nullopt;
  quint64 v = 0;
  for (; i < bytes.size(); ++i)
    v = (v << 8) | quint8(bytes[i]);
  return qint64(v);
}

std::optional<QDateTime> decodeTimeOfDay(QByteArrayView r, int pos)
{
  if (pos < 0 || pos + 8 > r.size() || quint8(r[pos]) != 0x80 || quint8(r[pos + 1]) != 0x06)
    return std::nullopt;
  const quint32 ms = (quint32(quint8(r[pos + 2])) << 24) | (quint32(quint8(r[pos + 3])) << 16) |
                     (quint32(quint8(r[pos + 4])) << 8) | quint8(r[pos + 5]);
  const int days = (quint8(r[pos + 6]) << 8) | quint8(r[pos + 7]);
  // Checked before the cast below: anything under 24 hours fits a qint32.
  if (ms >= 86400000u)
    return std::nullopt;
  // The time passes through text, which drops the milliseconds: 80 06 00 38 D2 DF 00 01 is 3723999
  // ms on day 1, so 02.01.1984 01:02:03.
  const QString hms = MilliSecToHoursMinSec(qint32(ms));
  const QTime time = QTime::fromString(hms, QStringLiteral("H:m:s"));
  if (!time.isValid())
    return std::nullopt;
  QDateTime dt = daysToDate(days);
  dt.setTime(time);
  return dt;
}

qint32 entryNumber(QByteArrayView b)
{
  quint32 v = 0;
  // Runs from the highest byte down: 01 02 00 00 gives 513. Missing bytes count as zero, so empty
  // input gives 0, and bytes after the fourth are ignored.
  for (int i = qMin<qsizetype>(4, b.size()) - 1; i >= 0; --i)
    v = (v << 8) | quint8(b[i]);
  return qint32(v);
}

SerialReply decodeSerialReply(QByteArrayView r)
{
  SerialReply out;
  out.fc1 = r.size() >= 38 && r.sliced(35, 3) == QByteArrayView("FC1");
  if (!out.fc1)
    return out;
  QString text;
  for (int i = 39; i <= 55 && i < r.size(); ++i) {
    if (quint8(r[i]) == 0x90) {
      // Set only once the end mark is met, so text without one is discarded. A mark right at
      // offset 39 gives an empty number, which differs from none.
      out.number = text;
      break;
    }
    // The QSonic table is used although the device is an FC1, so a "G" in the number reads "Q".
    text += byteText(quint8(r[i]), false);
  }
  return out;
}

}  // namespace quorvel::reader
