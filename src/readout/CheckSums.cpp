#include "readout/CheckSums.h"

#include <QFile>
#include <QFileInfo>


namespace quorvel::readout {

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
