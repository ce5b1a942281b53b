#include "readout/CheckSums.h"

#include <QFile>
#include <QFileInfo>


namespace quorvel::readout {

namespace {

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
  const quint16 crc = common::Crc16Register(QByteArrayView(buffer).first(count), 0xFFFF);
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

quint16 Crc16Usb(const QByteArray &bytes, quint16 start)
{
  return quint16(common::Crc16Register(bytes, start) ^ 0xFFFF);
}

quint16 GetFileCRC32(quint16 start, const QString &fileName, bool *ok)
{
  QFile f(fileName);
  const bool opened = f.open(QIODevice::ReadOnly);
  if (ok)
    *ok = opened;
  return opened ? Crc16Usb(f.readAll(), start) : 0;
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
  bool ok = false;
  const quint16 crc = GetFileCRC32(0xFFFF, name, &ok);
  if (!ok)
    return {};
  QFile f(name);
  if (!f.open(QIODevice::WriteOnly | QIODevice::Append))
    return {};
  const QByteArray tail = "\r\nCRC " + QByteArray::number(crc);
  if (f.write(tail) != tail.size())
    return {};
  return QString::number(crc);
}

}  // namespace quorvel::readout
