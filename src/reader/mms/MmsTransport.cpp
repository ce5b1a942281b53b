#include "reader/mms/MmsTransport.h"

#include "common/QuorvelIni.h"
#include "reader/mms/MmsCodec.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

namespace quorvel::reader {

namespace {

constexpr qint64 kPollMs = 10;
// Taken from the socket at once; more only when the assembler has used it up.
constexpr qint64 kPullBytes = 16 * 1024;
constexpr int kMaxReports = 16;
constexpr int kMaxDroppedTexts = 16;
// Positive BER invoke IDs of one and two octets.
constexpr quint32 kOneOctetMax = 127;
constexpr quint32 kTwoOctetMax = 32767;

MmsFailure failureOf(MmsReplyKind kind)
{
  switch (kind) {
  case MmsReplyKind::ErrorPdu: return MmsFailure::ErrorPdu;
  case MmsReplyKind::Reject: return MmsFailure::Reject;
  case MmsReplyKind::Refused: return MmsFailure::Refused;
  case MmsReplyKind::Disconnect: return MmsFailure::Disconnect;
  case MmsReplyKind::Abort: return MmsFailure::Abort;
  default: return MmsFailure::Framing;
  }
}

bool isFailure(MmsReplyKind kind)
{
  return kind == MmsReplyKind::ErrorPdu || kind == MmsReplyKind::Reject || kind == MmsReplyKind::Refused ||
         kind == MmsReplyKind::Disconnect || kind == MmsReplyKind::Abort;
}

}  // namespace

qint64 mmsAnswerTimeoutMs()
{
  bool ok = false;
  const qint64 ms =
      common::Quorvel_INIRead(QStringLiteral("MMS"), QStringLiteral("AnswerTimeout")).trimmed().toLongLong(&ok);
  return ok ? qMax(ms, kMinAnswerTimeoutMs) : MmsTransport::kDefaultAnswerTimeoutMs;
}

MmsTransport::MmsTransport(comm::Clock &clock) : m_clock(clock) {}

MmsTransport::~MmsTransport() { close(); }

void MmsTransport::open(const QString &host, quint16 port, qint64 timeoutMs)
{
  close();
  m_socket = std::make_unique<QTcpSocket>();
  m_socket->setReadBufferSize(kReadBufferBytes);
  m_socket->connectToHost(host, port);
  const qint64 deadline = m_clock.nowMs() + timeoutMs;
  QElapsedTimer real;
  real.start();
  while (m_socket->state() != QAbstractSocket::ConnectedState) {
    if (m_socket->state() == QAbstractSocket::UnconnectedState) {
      const QString why = m_socket->errorString();
      m_socket.reset();
      throw MmsTransportError(MmsFailure::Refused,
                              QStringLiteral("MMS: cannot connect to %1:%2: %3").arg(host).arg(port).arg(why));
    }
    if (m_clock.nowMs() >= deadline && real.elapsed() >= qMin(timeoutMs, kMinRealWaitMs)) {
      m_socket.reset();
      throw MmsTransportError(MmsFailure::Timeout,
                              QStringLiteral("MMS: no connection to %1:%2 in time").arg(host).arg(port));
    }
    try {
      checkCancelled();
    } catch (const MmsWaitCancelled &) {
      m_socket.reset();
      throw;
    }
    if (m_clock.nowMs() < deadline)
      m_clock.wait(kPollMs);
    else
      waitForData(kPollMs);
  }
  m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
  m_socket->setReadBufferSize(kReadBufferBytes);
  m_assembler = TpktAssembler();
  m_expectedInvokeId.reset();
  m_reports.clear();
  m_usedInvokeIds.clear();
  m_nextInvokeId[0] = 1;
  m_nextInvokeId[1] = kOneOctetMax + 1;
  m_dropped.clear();
  m_droppedUntold = 0;
}

quint32 MmsTransport::freshInvokeId(quint32 preferred)
{
  if (preferred >= 1 && preferred <= kTwoOctetMax && !m_usedInvokeIds.contains(preferred))
    return preferred;
  if (m_usedInvokeIds.size() >= int(kTwoOctetMax) - 1)
    m_usedInvokeIds.clear();  // every ID was used once: the oldest replies are long overdue
  // The preferred width first; a one-octet ID when all of them were used goes on with two octets.
  for (int width = preferred <= kOneOctetMax ? 0 : 1; width < 2; ++width) {
    const quint32 lo = width == 0 ? 1 : kOneOctetMax + 1;
    const quint32 hi = width == 0 ? kOneOctetMax : kTwoOctetMax;
    for (quint32 tried = 0; tried <= hi - lo; ++tried) {
      const quint32 id = m_nextInvokeId[width];
      m_nextInvokeId[width] = id >= hi ? lo : id + 1;
      if (!m_usedInvokeIds.contains(id))
        return id;
    }
  }
  m_usedInvokeIds.clear();
  return preferred;
}

QStringList MmsTransport::takeDroppedReplies()
{
  QStringList out;
  out.swap(m_dropped);
  if (m_droppedUntold > 0)
    out.append(QStringLiteral("ещё %1").arg(m_droppedUntold));
  m_droppedUntold = 0;
  return out;
}

void MmsTransport::close()
{
  if (!m_socket)
    return;
  m_socket->abort();
  m_socket.reset();
}

bool MmsTransport::isOpen() const
{
  return m_socket && m_socket->state() == QAbstractSocket::ConnectedState;
}

void MmsTransport::send(const QByteArray &request)
{
  if (!isOpen())
    throw MmsTransportError(MmsFailure::Closed, QStringLiteral("MMS: the connection to the device is closed"));
  // What the socket holds (at most its read buffer) belongs to earlier requests.
  if (m_socket->bytesAvailable() > 0)
    m_assembler.append(m_socket->readAll());
  m_assembler.discardPending();
  m_reports.clear();
  m_expectedInvokeId = requestInvokeId(request);
  if (m_expectedInvokeId)
    m_usedInvokeIds.insert(*m_expectedInvokeId);
  if (m_socket->write(request) != request.size() || !m_socket->flush())
    throw MmsTransportError(MmsFailure::Closed,
                            QStringLiteral("MMS: cannot send: %1").arg(m_socket->errorString()));
}

qint64 MmsTransport::pull()
{
  if (!m_socket || m_socket->bytesAvailable() <= 0)
    return 0;
  const QByteArray chunk = m_socket->read(kPullBytes);
  m_assembler.append(chunk);
  return chunk.size();
}

void MmsTransport::checkCancelled() const
{
  if (comm::Clock::eventLoopEnded())
    throw MmsWaitCancelled(QStringLiteral("MMS: the wait for the device ended with the program's event loop"));
  if (m_cancelled && m_cancelled())
    throw MmsWaitCancelled(QStringLiteral("MMS: the wait for the device was cancelled"));
}

bool MmsTransport::wanted(const MmsReply &reply) const
{
  switch (reply.kind) {
  case MmsReplyKind::Unconfirmed: return !m_expectedInvokeId.has_value();
  case MmsReplyKind::Response:
  case MmsReplyKind::ErrorPdu:
  case MmsReplyKind::Reject:
    // A reply to another invoke ID answers an earlier request; a reject may name none.
    return !m_expectedInvokeId || !reply.invokeId || *reply.invokeId == *m_expectedInvokeId;
  default: return true;
  }
}

void MmsTransport::waitForData(qint64 realMs)
{
  if (!m_socket || realMs <= 0)
    return;
  QEventLoop loop;
  QTimer timer;
  timer.setSingleShot(true);
  bool woken = false;
  const auto wake = [&] {
    woken = true;
    loop.quit();
  };
  QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
  QObject::connect(m_socket.get(), &QTcpSocket::readyRead, &loop, wake);
  QObject::connect(m_socket.get(), &QTcpSocket::disconnected, &loop, wake);
  timer.start(int(realMs));
  loop.exec();
  if (timer.isActive() && !woken)  // the loop was told to end: it returns at once from now on
    QThread::msleep(ulong(realMs));
}

MmsReply MmsTransport::receive(qint64 timeoutMs) { return *await(timeoutMs, false); }

std::optional<MmsReply> MmsTransport::receiveReport(qint64 timeoutMs)
{
  if (!m_reports.isEmpty())
    return m_reports.takeFirst();
  return await(timeoutMs, true);
}

std::optional<MmsReply> MmsTransport::await(qint64 timeoutMs, bool report)
{
  if (!m_socket)
    throw MmsTransportError(MmsFailure::Closed, QStringLiteral("MMS: the connection to the device is closed"));
  const qint64 deadline = m_clock.nowMs() + timeoutMs;
  QElapsedTimer real;
  real.start();
  qint64 taken = 0;  // bytes of this wait: the reply awaited is at most a TSDU of them
  for (;;) {
    if (!m_socket)  // closed by a handler that ran inside the wait
      throw MmsTransportError(MmsFailure::Closed, QStringLiteral("MMS: the connection to the device is closed"));
    std::optional<QByteArray> whole;
    try {
      whole = m_assembler.take();
    } catch (const MmsFramingError &e) {
      close();
      throw MmsTransportError(MmsFailure::Framing, e.message());
    }
    if (!whole) {
      // The socket's bytes a chunk at a time, each only once the assembler has used up the one before.
      if (const qint64 pulled = pull(); pulled > 0) {
        taken += pulled;
        if (taken > kMaxWaitBytes) {
          close();
          throw MmsTransportError(MmsFailure::Flood,
                                  QStringLiteral("MMS: прибор прислал за время ожидания ответа больше %1 байт, не "
                                                 "отвечающих на запрос")
                                      .arg(kMaxWaitBytes));
        }
        continue;
      }
    }
    if (whole) {
      MmsReply reply = classifyReply(*whole);
      if (reply.kind == MmsReplyKind::ConnectConfirm)
        m_assembler.setMaxTpdu(confirmedTpduSize(reply.bytes, TpktAssembler::kProposedTpdu));
      auto raise = [&] {
        throw MmsTransportError(failureOf(reply.kind),
                                QStringLiteral("MMS: the device answered with %1").arg(replyKindText(reply.kind)),
                                reply.bytes);
      };
      if (reply.kind == MmsReplyKind::Unconfirmed && (report || m_expectedInvokeId)) {
        if (report)
          return reply;
        if (m_reports.size() < kMaxReports)
          m_reports.append(reply);
        continue;
      }
      if (report) {  // the reply came already: only a broken association matters now
        if (isFailure(reply.kind) && reply.kind != MmsReplyKind::ErrorPdu && reply.kind != MmsReplyKind::Reject)
          raise();
        continue;
      }
      if (!wanted(reply)) {
        if (m_dropped.size() < kMaxDroppedTexts)
          m_dropped.append(QStringLiteral("%1 с номером запроса %2 (ожидался %3)")
                               .arg(replyKindText(reply.kind))
                               .arg(reply.invokeId.value_or(0))
                               .arg(m_expectedInvokeId.value_or(0)));
        else
          ++m_droppedUntold;
        continue;
      }
      if (isFailure(reply.kind))
        raise();
      return reply;
    }
    if (m_socket->state() != QAbstractSocket::ConnectedState && m_socket->bytesAvailable() == 0)
      throw MmsTransportError(MmsFailure::Closed, QStringLiteral("MMS: the device closed the connection"));
    const bool clockDone = m_clock.nowMs() >= deadline;
    if (clockDone && real.elapsed() >= qMin(timeoutMs, kMinRealWaitMs)) {
      if (report)
        return std::nullopt;
      throw MmsTransportError(MmsFailure::Timeout, QStringLiteral("MMS: no reply from the device in time"));
    }
    checkCancelled();
    if (clockDone)
      waitForData(kPollMs);
    else
      m_clock.wait(kPollMs);
  }
}

MmsReply MmsTransport::exchange(const QByteArray &request, qint64 timeoutMs)
{
  send(request);
  return receive(timeoutMs);
}

void MmsTransport::pause(qint64 ms) { m_clock.wait(ms); }

}  // namespace quorvel::reader
