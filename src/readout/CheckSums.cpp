#include "readout/CheckSums.h"

#include <QFile>
#include <QFileInfo>

#include <array>
#include <unistd.h>

namespace quorvel::readout {

namespace {

// Table of a reflected CRC (bit 0 first) with the reversed polynomial.
template <typename T>
constexpr std::array<T, 256> reflectedTable(T poly)
{
  std::array<T, 256> t{};
  for (unsigned i = 0; i < 256; ++i) {
    T c = T(i);
    for (int k = 0; k < 8; ++k)
      c = (c & 1) ? T((c >> 1) ^ poly) : T(c >> 1);
    t[i] = c;
  }
  return t;
}

constexpr auto kCrc16Table = reflectedTable<quint16>(0xA001);
constexpr auto kCrc32Table = reflectedTable<quint32>(0xEDB88320u);

// CRC-16 register (polynomial 0xA001) after the bytes, without a final step.
quint16 crc16Register(QByteArrayView bytes, quint16 crc)
{
  for (const char c : bytes)
    crc = quint16(kCrc16Table[(crc ^ quint8(c)) & 0xFF] ^ (crc >> 8));
  return crc;
}

quint8 lrcOf(const QByteArray &buffer, qsizetype n)
{
  quint8 sum = 0;
  for (qsizetype i = 0; i < std::min(n, buffer.size()); ++i)
    sum = quint8(sum + quint8(buffer.at(i)));
  return quint8(-sum);
}

const QString kHexDigits = QStringLiteral("0123456789ABCDEF");

}  // namespace

quint16 CalculateCRC16(const QByteArray &buffer, qsizetype count)
{
  count = std::clamp<qsizetype>(count, 0, buffer.size());
  const quint16 crc = crc16Register(QByteArrayView(buffer).first(count), 0xFFFF);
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

QChar ReplaceBytestoAscii(int value)
{
  return value >= 0 && value <= 15 ? kHexDigits.at(value) : QChar(0);
}

quint8 Hex2Byte(const QString &text)
{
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

quint32 CalcCRC32(const char *bytes, qsizetype count, quint32 crc)
{
  for (qsizetype i = 0; i < count; ++i)
    crc = kCrc32Table[(crc ^ quint8(bytes[i])) & 0xFF] ^ (crc >> 8);
  return crc;
}

quint32 CalcMemoryStreamCRC32(QByteArrayView bytes)
{
  if (bytes.isEmpty())
    return 0;
  return ~CalcCRC32(bytes.data(), bytes.size(), 0xFFFFFFFFu);
}

quint16 Crc16Usb(const QByteArray &bytes, quint16 start)
{
  return quint16(crc16Register(bytes, start) ^ 0xFFFF);
}

quint16 GetFileCRC32(quint16 start, const QString &fileName, bool *ok)
{
  QFile f(fileName);
  const bool opened = f.open(QIODevice::ReadOnly);
  if (ok)
    *ok = opened;
  return opened ? Crc16Usb(f.readAll(), start) : 0;
}

QString AppendCrcTail(const QString &fileName)
{
  QFile f(fileName);
  if (!f.open(QIODevice::ReadWrite))
    return {};
  const QByteArray body = f.readAll();
  // A file that already ends in its own tail keeps it: the tail is written once.
  const qsizetype at = body.lastIndexOf("\r\nCRC ");
  if (at >= 0) {
    bool digits = false;
    const uint written = body.mid(at + 6).toUInt(&digits);
    if (digits && written == Crc16Usb(body.left(at)))
      return QString::number(written);
  }
  const QByteArray tail = "\r\nCRC " + QByteArray::number(Crc16Usb(body));
  if (!f.seek(body.size()) || f.write(tail) != tail.size() || !f.flush() || ::fsync(f.handle()) != 0)
    return {};
  return QString::number(Crc16Usb(body));
}

QString CRC16Files(const QString &fileName, bool rdtMode)
{
  // The file name decides and loses its "~"; a folder of the path stays as it is.
  const QString base = QFileInfo(fileName).fileName();
  const QString folder = fileName.left(fileName.size() - base.size());
  QString name = fileName;
  if (rdtMode) {
    if (!base.contains(QLatin1String("rdt")))
      return {};
    name = folder + QString(base).remove(QLatin1Char('~'));
  } else if (!base.contains(QLatin1String("agr"))) {
    return {};
  }
  if (!QFileInfo(name).isFile())
    return {};
  return AppendCrcTail(name);
}

}  // namespace quorvel::readout
