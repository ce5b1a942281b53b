/*
 * Computes CRC-16 values and closes read-out files with a text tail carrying one. CRC16Files picks
 * the file by its name and passes it to AppendCrcTail, which first asks CrcTailAt for a valid
 * tail, so a repeated call adds nothing.
 */
#include "readout/CheckSums.h"

#include <QFile>
#include <QFileInfo>

#include <unistd.h>

#include <algorithm>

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
  // 0 can also be a real checksum, so only the flag tells an unopened file apart.
  return opened ? Crc16Usb(f.readAll(), start) : 0;
}

qsizetype CrcTailAt(const QByteArray &bytes)
{
  const qsizetype at = bytes.lastIndexOf("\r\nCRC ");
  if (at < 0)
    return -1;
  const QByteArray digits = bytes.mid(at + 6);
  // toUInt alone would accept surrounding blanks or a plus sign; here even a line break after the
  // digits voids the tail.
  bool ok = !digits.isEmpty() && std::all_of(digits.cbegin(), digits.cend(), [](char c) { return c >= '0' && c <= '9'; });
  const uint written = ok ? digits.toUInt(&ok) : 0;
  return ok && written == Crc16Usb(bytes.left(at)) ? at : -1;
}

QString AppendCrcTail(const QString &fileName)
{
  QFile f(fileName);
  if (!f.open(QIODevice::ReadWrite))
    return {};
  const QByteArray body = f.readAll();
  // A file that already ends in its own tail keeps it: the tail is written once.
  if (const qsizetype at = CrcTailAt(body); at >= 0)
    return QString::fromLatin1(body.mid(at + 6));
  const QByteArray tail = "\r\nCRC " + QByteArray::number(Crc16Usb(body));
  // flush only hands Qt's buffer to the system; fsync then forces it to disk.
  if (!f.seek(body.size()) || f.write(tail) != tail.size() || !f.flush() || ::fsync(f.handle()) != 0)
    return {};
  return QString::number(Crc16Usb(body));
}

QString CRC16Files(const QString &fileName, bool rdtMode, Qt::CaseSensitivity kindCase, bool asNamed)
{
  // The file name decides and loses its "~"; a folder of the path stays as it is.
  const QString base = QFileInfo(fileName).fileName();
  // For "a~b/~x.rdt" this keeps "a~b/", and the name becomes "a~b/x.rdt".
  const QString folder = fileName.left(fileName.size() - base.size());
  QString name = fileName;
  if (rdtMode) {
    if (!base.contains(QLatin1String("rdt"), kindCase))
      return {};
    if (!asNamed)
      name = folder + QString(base).remove(QLatin1Char('~'));
  } else if (!base.contains(QLatin1String("agr"), kindCase)) {
    return {};
  }
  if (!QFileInfo(name).isFile())
    return {};
  return AppendCrcTail(name);
}

}  // namespace quorvel::readout
