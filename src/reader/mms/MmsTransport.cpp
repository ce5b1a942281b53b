/*
 * Carries requests to an MMS device over TCP and sorts what comes back into the answer awaited,
 * answers to other requests, and reports. The order is open(), send(), receive(), then
 * receiveReport() where a report is to follow. send() fixes the expected invoke ID and clears the
 * per-request flags; await() then alternates between takeArrived(), which classifies whole PDUs,
 * and pull(), which feeds the assembler one bounded chunk, and waits when neither yields anything.
 * The records of used invoke IDs and of answers belong to the connection: open() resets them,
 * while close() leaves them readable.
 */
#include "reader/mms/MmsTransport.h"

#include "common/EventWait.h"
#include "common/QuorvelIni.h"
#include "reader/mms/MmsCodec.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

namespace quorvel::reader {

namespace {

// Waits are cut into slices of this length, so that the deadline, the cancel request and the
// socket's state are looked at again between them.
constexpr qint64 kPollMs = 10;
// Taken from the socket at once; more only when the assembler has used it up.
constexpr qint64 kPullBytes = 16 * 1024;
constexpr int kMaxDroppedTexts = 16;
// Positive BER invoke IDs of one and two octets.
constexpr quint32 kOneOctetMax = 127;
// BER integers are signed: 127 fits one octet, 128 already needs two (00 80), and 32767 is the
// largest that two can hold.
constexpr quint32 kTwoOctetMax = 32767;

// takeArrived() calls this just for the kinds isFailure() accepts. A failure kind added there
// needs its own case here too, or it is reported as Framing.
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
  // AnswerTimeout=5000 is raised to 10000 and 90000 is kept; a text that is no number gives the
  // default of 60000, not the minimum.
  return ok ? qMax(ms, kMinAnswerTimeoutMs) : MmsTransport::kDefaultAnswerTimeoutMs;
}

MmsTransport::MmsTransport(comm::Clock &clock) : m_clock(clock) {}

MmsTransport::~MmsTransport() { close(); }

void MmsTransport::open(const QString &host, quint16 port, qint64 timeoutMs)
{
  close();
  m_socket = std::make_unique<QTcpSocket>();
  // Limited before connecting, so that the bound already holds for the first bytes the device
  // sends.
  m_socket->setReadBufferSize(kReadBufferBytes);
  m_socket->connectToHost(host, port);
  const qint64 deadline = m_clock.nowMs() + timeoutMs;
  QElapsedTimer real;
  real.start();
  while (m_socket->state() != QAbstractSocket::ConnectedState) {
    // After connectToHost() this state means that the attempt has failed, by name lookup or
    // refusal. The error text is copied out before the socket that holds it is destroyed.
    if (m_socket->state() == QAbstractSocket::UnconnectedState) {
      const QString why = m_socket->errorString();
      m_socket.reset();
      throw MmsTransportError(MmsFailure::Refused,
                              QStringLiteral("MMS: cannot connect to %1:%2: %3").arg(host).arg(port).arg(why));
    }
    // Both times must be up. With a timeout of 60000 and a clock that jumps ahead, the peer still
    // gets 1000 ms of real time; with a timeout of 200 it gets 200.
    if (m_clock.nowMs() >= deadline && real.elapsed() >= qMin(timeoutMs, kMinRealWaitMs)) {
      m_socket.reset();
      throw MmsTransportError(MmsFailure::Timeout,
                              QStringLiteral("MMS: no connection to %1:%2 in time").arg(host).arg(port));
    }
    try {
      checkCancelled();
    } catch (const MmsWaitCancelled &) {
      // Like the other failures of open(), a cancelled one leaves no half-connected socket behind.
      m_socket.reset();
      throw;
    }
    // Past the clock's deadline just real time is still owed, so the wait moves from the
    // injectable clock to the real event loop.
    if (m_clock.nowMs() < deadline)
      m_clock.wait(kPollMs);
    else
      waitForData(kPollMs);
  }
  m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
  m_socket->setReadBufferSize(kReadBufferBytes);
  // The invoke IDs start again at 1 and 128 on a new connection. Answers remembered from the
  // previous one would otherwise be compared with those to new requests of the same number.
  m_assembler = TpktAssembler();
  m_expectedInvokeId.reset();
  m_answered = false;
  m_reportClaimed = false;
  m_answerHashes.clear();
  m_answeredTwice.clear();
  m_otherAnswers.clear();
  m_reportOwner.reset();
  m_claimedBy.reset();
  m_associated = false;
  m_usedInvokeIds.clear();
  m_nextInvokeId[0] = 1;
  m_nextInvokeId[1] = kOneOctetMax + 1;
  m_dropped.clear();
  m_droppedUntold = 0;
}

quint32 MmsTransport::freshInvokeId(quint32 preferred)
{
  // The ID is not marked as used here; send() does that, so a caller that takes an ID and sends
  // nothing with it leaves it free.
  if (preferred >= 1 && preferred <= kTwoOctetMax && !m_usedInvokeIds.contains(preferred))
    return preferred;
  // The answer records are keyed by invoke ID and must go together with the used IDs: the first
  // answer to a reused ID would otherwise count as a differing second one.
  if (m_usedInvokeIds.size() >= int(kTwoOctetMax) - 1) {
    m_usedInvokeIds.clear();  // every ID was used once: the oldest replies are long overdue
    m_answerHashes.clear();
    m_answeredTwice.clear();
    m_otherAnswers.clear();
    m_reportOwner.reset();
  }
  // The preferred width first; a one-octet ID when all of them were used goes on with two octets.
  for (int width = preferred <= kOneOctetMax ? 0 : 1; width < 2; ++width) {
    const quint32 lo = width == 0 ? 1 : kOneOctetMax + 1;
    const quint32 hi = width == 0 ? kOneOctetMax : kTwoOctetMax;
    // Goes on where the last search stopped and wraps from hi to lo, visiting each ID of the width
    // once. If 5 is wanted but used and the cursor stands at 9, the result is 9 when that is free,
    // else 10 and so on.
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
  // The texts are capped and the rest just counted: 20 drops give 16 texts and a seventeenth entry
  // telling of 4 more.
  if (m_droppedUntold > 0)
    out.append(QStringLiteral("ещё %1").arg(m_droppedUntold));
  m_droppedUntold = 0;
  return out;
}

void MmsTransport::close()
{
  m_associated = false;
  if (!m_socket)
    return;
  // abort() closes at once and discards unwritten bytes, where a graceful disconnect would need
  // the event loop to finish. A handler may call close() during a wait, which is why await()
  // checks m_socket on each round.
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
  m_answered = false;
  m_reportClaimed = false;
  // A confirmed request with an invoke ID an earlier one carried goes out with one of its own.
  QByteArray out = request;
  // Empty when the request carries no invoke ID; wanted() then has nothing to compare and lets
  // confirmed replies pass whatever their number.
  m_expectedInvokeId = requestInvokeId(request);
  if (m_expectedInvokeId) {
    if (const quint32 fresh = freshInvokeId(*m_expectedInvokeId); fresh != *m_expectedInvokeId) {
      out = withInvokeId(request, fresh);
      m_expectedInvokeId = fresh;
    }
    // Marked before the write, so an ID whose sending failed is not given out again as fresh.
    m_usedInvokeIds.insert(*m_expectedInvokeId);
  }
  // flush() pushes the bytes to the system now instead of when the event loop next runs. A short
  // write counts as a failure, because the device could not make a whole request of it.
  if (m_socket->write(out) != out.size() || !m_socket->flush())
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

// With 7 expected, a response numbered 6 is refused, while one numbered 7 or a reject without a
// number is accepted.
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
  if (!m_socket)
    return;
  // The loop is the context object of both connections, so they end with it and no wake call
  // outlives the wait.
  common::RunEventLoopFor(realMs, [this](QEventLoop &loop, const std::function<void()> &wake) {
    QObject::connect(m_socket.get(), &QTcpSocket::readyRead, &loop, wake);
    QObject::connect(m_socket.get(), &QTcpSocket::disconnected, &loop, wake);
  });
}

// The dereference holds because await() returns an empty result just for a report; when a reply is
// awaited, silence raises Timeout.
MmsReply MmsTransport::receive(qint64 timeoutMs) { return *await(timeoutMs, false); }

std::optional<MmsReply> MmsTransport::receiveReport(qint64 timeoutMs) { return await(timeoutMs, true); }

void MmsTransport::disownAnswer()
{
  // With the hash gone, noteAnswer() stores the next answer carrying this ID as the first instead
  // of marking the request as answered twice.
  if (m_expectedInvokeId)
    m_answerHashes.remove(*m_expectedInvokeId);
}

bool MmsTransport::answeredAgain(quint32 invokeId)
{
  // Arrived data is looked at just for the last request, and not before its answer was taken,
  // since it could still be that answer. For earlier IDs the record made so far decides.
  if (m_socket && m_expectedInvokeId == invokeId && m_answered) {
    qint64 taken = 0;
    do {
      while (takeArrived(Awaited::Nothing)) {
      }
    } while ((taken += pull()) > 0 && taken <= kMaxWaitBytes && m_socket->bytesAvailable() > 0);
  }
  return m_answeredTwice.contains(invokeId);
}

void MmsTransport::drop(const QString &text)
{
  if (m_dropped.size() < kMaxDroppedTexts)
    m_dropped.append(text);
  else
    ++m_droppedUntold;
}

std::optional<QByteArray> MmsTransport::otherAnswer(quint32 invokeId) const
{
  const auto found = m_otherAnswers.constFind(invokeId);
  if (found == m_otherAnswers.cend())
    return std::nullopt;
  return *found;
}

void MmsTransport::noteOtherAnswer(quint32 invokeId, const QByteArray &bytes)
{
  // The ID is recorded even when the bytes are not: answeredAgain() can be true while
  // otherAnswer() has nothing to give.
  m_answeredTwice.insert(invokeId);
  constexpr qsizetype kKeptOtherAnswers = 64;
  if (!m_otherAnswers.contains(invokeId) && m_otherAnswers.size() < kKeptOtherAnswers)
    m_otherAnswers.insert(invokeId, bytes);
}

// Sees answers to the last request as well as late ones to earlier requests. The first sets the
// hash for its ID, an identical repeat changes nothing, and a differing one is recorded.
void MmsTransport::noteAnswer(const MmsReply &reply)
{
  if (!reply.invokeId || !m_usedInvokeIds.contains(*reply.invokeId))
    return;  // an invoke ID no request carried answers nothing
  if (m_reportOwner && *reply.invokeId != *m_reportOwner)
    m_reportOwner.reset();  // the device went on to another request: the reports after it are not the owner's
  const size_t hash = qHash(reply.bytes);
  const auto known = m_answerHashes.constFind(*reply.invokeId);
  if (known == m_answerHashes.cend())
    m_answerHashes.insert(*reply.invokeId, hash);
  else if (*known != hash)
    noteOtherAnswer(*reply.invokeId, reply.bytes);
}

void MmsTransport::noteFurtherReport(const MmsReply &report, std::optional<quint32> owner)
{
  // An absent owner is ruled out first, because two empty optionals compare equal.
  if (owner && owner == m_reportOwner && qHash(report.bytes) != m_ownerReportHash)
    noteOtherAnswer(*owner, report.bytes);
}

std::optional<MmsReply> MmsTransport::takeArrived(Awaited awaited)
{
  for (;;) {
    std::optional<QByteArray> whole;
    try {
      whole = m_assembler.take();
    } catch (const MmsFramingError &e) {
      // After a bad TPKT header the start of the next packet cannot be found in the stream, so the
      // connection cannot be used further.
      close();
      throw MmsTransportError(MmsFailure::Framing, e.message());
    }
    if (!whole)
      return std::nullopt;
    MmsReply reply = classifyReply(*whole);
    // The device may confirm another TPDU size than the one proposed; the limit must be set before
    // the next PDU is taken.
    if (reply.kind == MmsReplyKind::ConnectConfirm)
      m_assembler.setMaxTpdu(confirmedTpduSize(reply.bytes, TpktAssembler::kProposedTpdu));
    if (reply.kind == MmsReplyKind::Accepted && awaited == Awaited::Reply)
      m_associated = true;
    auto raise = [&] {
      throw MmsTransportError(failureOf(reply.kind),
                              QStringLiteral("MMS: the device answered with %1").arg(replyKindText(reply.kind)),
                              reply.bytes);
    };
    const bool confirmed = reply.kind == MmsReplyKind::Response || reply.kind == MmsReplyKind::ErrorPdu ||
                           reply.kind == MmsReplyKind::Reject;
    if (reply.kind == MmsReplyKind::Unconfirmed) {
      if (!m_expectedInvokeId && awaited == Awaited::Reply)
        return reply;  // no confirmed request is out: what comes is the answer
      if (m_expectedInvokeId && !m_answered) {
        noteFurtherReport(reply, m_reportOwner);
        drop(QStringLiteral("%1 до ответа на запрос %2").arg(replyKindText(reply.kind)).arg(*m_expectedInvokeId));
        // This report may be the one a dropped null response announced. The claim is used up with
        // it, or the report after the real answer would be thrown away in its place.
        m_reportClaimed = false;
        continue;
      }
      if (m_reportClaimed) {
        m_reportClaimed = false;
        noteFurtherReport(reply, m_claimedBy);
        drop(QStringLiteral("%1 после чужого ответа").arg(replyKindText(reply.kind)));
        continue;
      }
      if (awaited == Awaited::Report) {
        // Kept with the report's hash, so that a later, differing report can be attributed to this
        // request until the device answers another one.
        m_reportOwner = m_expectedInvokeId;
        m_ownerReportHash = qHash(reply.bytes);
        return reply;
      }
      noteFurtherReport(reply, m_reportOwner);
      continue;  // nothing awaits it
    }
    if (confirmed && !wanted(reply)) {
      // Another request's answer; a null response (Start's) is followed by its report, which goes with it.
      drop(QStringLiteral("%1 с номером запроса %2 (ожидался %3)")
               .arg(replyKindText(reply.kind))
               .arg(reply.invokeId.value_or(0))
               .arg(m_expectedInvokeId.value_or(0)));
      // Say request 8 is out and a late null response to 7 arrives: the report that follows
      // belongs to 7 and must not be taken for that of 8.
      m_reportClaimed = reply.kind == MmsReplyKind::Response && reply.serviceSize == 0;
      m_claimedBy = reply.invokeId;
      noteAnswer(reply);
      continue;
    }
    if (awaited != Awaited::Reply) {
      // The reply came already: a repeat of it is noted, only a broken association matters now.
      if (confirmed)
        noteAnswer(reply);
      else if (isFailure(reply.kind))
        raise();
      continue;
    }
    if (confirmed) {
      // Set before a failure is raised: an error PDU or a reject answers the request too, and what
      // follows it is a further answer.
      m_answered = true;
      noteAnswer(reply);
    }
    if (isFailure(reply.kind))
      raise();
    return reply;
  }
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
    if (auto reply = takeArrived(report ? Awaited::Report : Awaited::Reply))
      return reply;
    // The socket's bytes a chunk at a time, each only once the assembler has used up the one before.
    if (const qint64 pulled = pull(); pulled > 0) {
      // Counts raw bytes, whether or not they form PDUs, so a stream of stale replies ends the
      // wait even though each of them is dropped.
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
    // Checked after the assembler and the socket have run empty, so a reply sent just before the
    // device closed is still delivered.
    if (m_socket->state() != QAbstractSocket::ConnectedState && m_socket->bytesAvailable() == 0)
      throw MmsTransportError(MmsFailure::Closed, QStringLiteral("MMS: the device closed the connection"));
    const bool clockDone = m_clock.nowMs() >= deadline;
    if (clockDone && real.elapsed() >= qMin(timeoutMs, kMinRealWaitMs)) {
      if (report)
        return std::nullopt;
      throw MmsTransportError(MmsFailure::Timeout, QStringLiteral("MMS: no reply from the device in time"));
    }
    // Comes after the arrived data was examined: a reply already here is returned even when a stop
    // was requested meanwhile.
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
