/*
 * Builds Modbus request bodies, wraps them in RTU or ASCII frames and unwraps received frames
 * after checking their checksum. ReadRequest and WriteRequest add no checksum; their result goes
 * through RtuFrame or AsciiFrame before it is complete. In the other direction CheckedRtu and
 * CheckedAscii return the body without its checksum, or an empty array when the frame fails. The
 * remaining functions convert hex text, float values and status bits. No state is kept between
 * calls.
 */
#include "comm/ModbusBytes.h"

#include "common/CheckSums.h"

#include <cmath>

namespace quorvel::comm {

namespace {

// Two's complement of the byte sum modulo 256, over at most n bytes and never past the buffer's
// end. The bytes 01 03 00 00 00 0A add up to 0x0E and give 0xF2.
quint8 lrcOf(const QByteArray &buffer, qsizetype n)
{
  quint8 sum = 0;
  for (qsizetype i = 0; i < std::min(n, buffer.size()); ++i)
    sum = quint8(sum + quint8(buffer.at(i)));
  return quint8(-sum);
}

const QString kHexDigits = QStringLiteral("0123456789ABCDEF");

// Returns -1 for a non-digit, so that callers can tell it from the digit 0.
int hexValue(char c)
{
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  return -1;
}

}  // namespace

quint16 CalculateCRC16(const QByteArray &buffer, qsizetype count)
{
  count = std::clamp<qsizetype>(count, 0, buffer.size());
  const quint16 crc = common::Crc16Register(QByteArrayView(buffer).first(count), 0xFFFF);
  // The swap puts the register's low byte on top, so RtuFrame, which appends the top byte first,
  // sends the low byte first as RTU requires.
  return quint16((crc << 8) | (crc >> 8));
}

quint8 LRC16(const QByteArray &buffer)
{
  return lrcOf(buffer, 6);
}

quint8 LRC16zap(const QByteArray &buffer)
{
  return lrcOf(buffer, 10);
}

quint8 LRC(const QByteArray &bytes)
{
  return lrcOf(bytes, bytes.size());
}

QChar ReplaceBytestoAscii(int value)
{
  return value >= 0 && value <= 15 ? kHexDigits.at(value) : QChar(0);
}

quint8 Hex2Byte(const QString &text)
{
  // indexOf yields -1 for a character outside the upper-case digits; max turns that into 0.
  auto digit = [](QChar c) { return std::max<qsizetype>(0, kHexDigits.indexOf(c)); };
  if (text.size() == 1)
    return quint8(digit(text.at(0)));
  if (text.size() < 1)
    return 0;
  return quint8(digit(text.at(0)) * 16 + digit(text.at(1)));
}

QString ByteToStr(const QByteArray &bytes)
{
  return QString::fromLatin1(bytes.toHex().toUpper());
}

double HexToIEEE754(const QString &hex)
{
  bool ok = false;
  const quint32 v = hex.left(8).toUInt(&ok, 16);
  if (!ok || (v & 0x7FFFFFFFu) == 0)
    return 0.0;
  const double sign = (v & 0x80000000u) ? -1.0 : 1.0;
  const int e = int((v >> 23) & 0xFF);
  // Adds the implicit leading one of the significand. For "41200000" the exponent field is 130 and
  // bits 23 and 21 are set, so the sum is 8 + 2 = 10.
  const quint32 m = (v & 0x7FFFFFu) | 0x800000u;
  double sum = 0.0;
  for (int p = 0; p <= 23; ++p)
    if (m & (1u << p))
      sum += std::ldexp(1.0, e - 127 + p - 23);
  return sign * sum;
}

QString Bin(qint32 value)
{
  // Unsigned, so that the shift brings in zeros and the loop ends for negative values too. Zero
  // gives an empty text.
  quint32 v = quint32(value);
  QString digits;
  while (v) {
    digits.prepend(QLatin1Char((v & 1) ? '1' : '0'));
    v >>= 1;
  }
  return digits;
}

QString findone(const QString &bits)
{
  QStringList set;
  for (qsizetype i = 0; i < bits.size(); ++i)
    if (bits.at(i) == QLatin1Char('1'))
      set << QString::number(bits.size() - i);
  return set.join(QLatin1Char('.'));
}

QString StatusBitList(qint64 value)
{
  const QString bits = Bin(qint32(value));
  return bits.size() >= 2 ? findone(bits) : QString();
}

// Non-hex characters are skipped, even between the two digits of a pair; an unpaired last digit is
// dropped.
QByteArray HexStrToBytes(const QByteArray &chars)
{
  QByteArray out;
  int high = -1;
  for (const char c : chars) {
    const int d = hexValue(c);
    if (d < 0)
      continue;
    if (high < 0) {
      high = d;
    } else {
      out.append(char(high * 16 + d));
      high = -1;
    }
  }
  return out;
}

QByteArray ReadRequest(quint8 address, quint16 reg, quint16 count)
{
  QByteArray r;
  r.append(char(address)).append(char(3));
  r.append(char(reg >> 8)).append(char(reg & 0xFF));
  r.append(char(count >> 8)).append(char(count & 0xFF));
  return r;
}

QByteArray WriteRequest(quint8 address, quint16 reg, const QList<quint16> &values)
{
  QByteArray r;
  r.append(char(address));
  // A single value uses function 6, which carries no counts; otherwise function 16 sends the
  // register count and the byte count, 2 and 4 for two values.
  if (values.size() == 1) {
    r.append(char(6)).append(char(reg >> 8)).append(char(reg & 0xFF));
    r.append(char(values[0] >> 8)).append(char(values[0] & 0xFF));
    return r;
  }
  r.append(char(16)).append(char(reg >> 8)).append(char(reg & 0xFF));
  r.append(char(values.size() >> 8)).append(char(values.size() & 0xFF)).append(char(values.size() * 2));
  for (const quint16 v : values)
    r.append(char(v >> 8)).append(char(v & 0xFF));
  return r;
}

QByteArray RtuFrame(const QByteArray &bytes)
{
  const quint16 crc = CalculateCRC16(bytes);
  QByteArray frame = bytes;
  frame.append(char(crc >> 8)).append(char(crc & 0xFF));
  return frame;
}

QByteArray AsciiFrame(const QByteArray &bytes)
{
  // The LRC is taken over the raw bytes, not over their hex characters.
  return ':' + bytes.toHex().toUpper() + QByteArray(1, char(LRC(bytes))).toHex().toUpper() + "\r\n";
}

QByteArray CheckedRtu(const QByteArray &frame)
{
  // Address, function code and two CRC bytes are the minimum.
  if (frame.size() < 4)
    return {};
  const QByteArray body = frame.first(frame.size() - 2);
  return RtuFrame(body) == frame ? body : QByteArray();
}

QByteArray CheckedAscii(const QByteArray &frame)
{
  // Nine characters are the colon, three bytes as hex pairs and CR LF.
  if (frame.size() < 9 || frame.front() != ':' || !frame.endsWith("\r\n") || (frame.size() - 3) % 2 != 0)
    return {};
  const QByteArray digits = frame.mid(1, frame.size() - 3);
  // Must precede HexStrToBytes, which would silently skip a foreign character and shift the pairs.
  for (const char c : digits)
    if (hexValue(c) < 0)
      return {};
  const QByteArray bytes = HexStrToBytes(digits);
  if (bytes.size() < 3)
    return {};
  const QByteArray body = bytes.first(bytes.size() - 1);
  return LRC(body) == quint8(bytes.back()) ? body : QByteArray();
}

// Returns 0 for text that is no number or lies outside 1 to 247; 0 is the broadcast address in
// Modbus, so it can't be mistaken for a device.
int BusAddress(const QString &text)
{
  bool ok = false;
  const int a = text.trimmed().toInt(&ok);
  return ok && a >= 1 && a <= 247 ? a : 0;
}

QString ModbusExceptionText(int code)
{
  QString meaning;
  switch (code) {
  case 1: meaning = QStringLiteral("недопустимая функция"); break;
  case 2: meaning = QStringLiteral("недопустимый адрес данных"); break;
  case 3: meaning = QStringLiteral("недопустимое значение данных"); break;
  case 4: meaning = QStringLiteral("отказ устройства"); break;
  case 5: meaning = QStringLiteral("запрос принят, выполняется"); break;
  case 6: meaning = QStringLiteral("устройство занято"); break;
  case 8: meaning = QStringLiteral("ошибка чётности памяти"); break;
  case 10: meaning = QStringLiteral("шлюз: путь недоступен"); break;
  case 11: meaning = QStringLiteral("шлюз: устройство не ответило"); break;
  default: meaning = QStringLiteral("неизвестный код"); break;
  }
  return QStringLiteral("исключение Modbus %1 (%2)").arg(code).arg(meaning);
}

}  // namespace quorvel::comm
