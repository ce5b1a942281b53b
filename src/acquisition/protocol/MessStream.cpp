#include "acquisition/protocol/MessStream.h"

#include "common/Win1251.h"

#include <QAbstractSocket>

namespace quorvel::acquisition {

namespace {

constexpr qsizetype kHeaderBytes = 10;  // "~", eight digits, "#"

bool isDigit(char c)
{
  return c >= '0' && c <= '9';
}

}  // namespace

void TMessFramer::log(const QString &line) const
{
  if (m_log)
    m_log(line);
}

void TMessFramer::skip(qsizetype count, const QString &why)
{
  if (m_dropped == 0)
    m_dropReason = why;
  m_dropped += count;
  m_buffer.remove(0, count);
}

void TMessFramer::endRun()
{
  if (m_dropped == 0)
    return;
  log(QStringLiteral("Пропущено байт: %1 (%2)").arg(m_dropped).arg(m_dropReason));
  m_dropped = 0;
  m_dropReason.clear();
}

void TMessFramer::finish()
{
  if (!m_buffer.isEmpty())
    skip(m_buffer.size(), QStringLiteral("соединение закрыто до конца кадра"));
  endRun();
}

std::optional<QString> TMessFramer::next()
{
  for (;;) {
    const qsizetype start = m_buffer.indexOf('~');
    if (start < 0) {
      if (!m_buffer.isEmpty())
        skip(m_buffer.size(), QStringLiteral("нет начала кадра"));
      return std::nullopt;
    }
    if (start > 0)
      skip(start, QStringLiteral("нет начала кадра"));

    // Header "~" + eight digits + "#": refuse it as soon as a byte is wrong, wait while it is short.
    bool broken = false;
    const qsizetype have = std::min(m_buffer.size(), kHeaderBytes);
    for (qsizetype i = 1; i < have && !broken; ++i)
      broken = i < kHeaderBytes - 1 ? !isDigit(m_buffer.at(i)) : m_buffer.at(i) != '#';
    if (broken) {
      skip(1, QStringLiteral("неверный заголовок кадра"));
      continue;
    }
    if (m_buffer.size() < kHeaderBytes)
      return std::nullopt;
    const qsizetype length = m_buffer.mid(1, 8).toLongLong();
    if (length < kFrameOverhead || length > kMaxFrameBytes) {
      skip(1, QStringLiteral("неверная длина кадра %1").arg(length));
      continue;
    }
    if (m_buffer.size() < length)
      return std::nullopt;
    if (m_buffer.at(length - 1) != '*') {
      skip(1, QStringLiteral("кадр длиной %1 не заканчивается \"*\"").arg(length));
      continue;
    }
    const QString frame = common::fromWin1251(QByteArrayView(m_buffer.constData(), length));
    m_buffer.remove(0, length);
    endRun();
    return frame;
  }
}

QByteArray MessFrameBytes(TMessQuorvel &mess)
{
  return common::toWin1251(mess.GetMessQuorvelComplete());
}

bool SendMessQuorvel(QAbstractSocket &socket, TMessQuorvel &mess)
{
  const QByteArray bytes = MessFrameBytes(mess);
  return socket.write(bytes) == bytes.size();
}

TMessSocketReader::TMessSocketReader(QAbstractSocket *socket, FrameLog log, QObject *parent)
    : QObject(parent), m_socket(socket), m_framer(std::move(log))
{
  connect(socket, &QAbstractSocket::readyRead, this, &TMessSocketReader::readAvailable);
  // The end of the connection: the last bytes are taken and an open run of dropped bytes is logged.
  connect(socket, &QAbstractSocket::disconnected, this, &TMessSocketReader::readAvailable);
  if (socket->bytesAvailable() > 0)  // bytes that arrived before the reader was attached
    QMetaObject::invokeMethod(this, &TMessSocketReader::readAvailable, Qt::QueuedConnection);
}

void TMessSocketReader::readAvailable()
{
  // A handler may pause with the event loop running; the socket does not announce bytes that arrive
  // meanwhile again, so they are taken after every frame. A call made inside such a pause leaves the
  // frames to the call in hand, which keeps their order.
  if (m_reading)
    return;
  m_reading = true;
  const QPointer<TMessSocketReader> self(this);
  // A socket its owner closed (close() ends the device before it says disconnected) has nothing to read.
  while (m_socket && m_socket->isReadable()) {
    m_framer.append(m_socket->readAll());
    const std::optional<QString> frame = m_framer.next();
    if (!frame)
      break;
    emit frameReceived(*frame);
    if (!self)
      return;
  }
  m_reading = false;
  if (m_socket && m_socket->state() == QAbstractSocket::UnconnectedState)
    m_framer.finish();
}

}  // namespace quorvel::acquisition
