#include "readout/CheckSums.h"

#include <QFile>
#include <QFileInfo>

#include <array>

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

constexpr auto kCrc32Table = reflectedTable<quint32>(0xEDB88320u);

}  // namespace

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
