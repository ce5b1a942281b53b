// The MMS client's link: a TCP connection to the device on which every request goes out in one write and
// every reply is read whole (TPKT length, data TPDUs up to end-of-TSDU) within a bounded time. Waits run
// on the injectable clock and keep the event loop running.
#pragma once

#include "comm/Clock.h"
#include "common/Error.h"
#include "reader/mms/MmsReply.h"

#include <QByteArray>
#include <QString>
#include <QTcpSocket>

#include <QList>
#include <QSet>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace quorvel::reader {

enum class MmsFailure {
  Timeout,      // no whole reply within the time
  Closed,       // the connection is not open or was closed by the device
  Refused,      // no connection could be made, or the association was refused
  ErrorPdu,     // the device answered with an MMS error PDU
  Reject,       // the device rejected the request
  Disconnect,   // a COTP disconnect
  Abort,        // a session or ACSE abort
  Framing,      // the device's bytes are not TPKT framed
  Flood,        // the device sent more than a reply may hold of what answers nothing
};

class MmsTransportError : public common::Error {
public:
  MmsTransportError(MmsFailure failure, const QString &message, QByteArray reply = {})
      : common::Error(message), m_failure(failure), m_reply(std::move(reply))
  {
  }
  MmsFailure failure() const { return m_failure; }
  const QByteArray &reply() const { return m_reply; }

private:
  MmsFailure m_failure;
  QByteArray m_reply;
};

// A wait for the device cut by a stop: the owner's stop request, or the program leaving its event loop.
class MmsWaitCancelled : public common::Error {
public:
  using common::Error::Error;
};

// The link's answer time-out in ms: Quorvel.ini [MMS] AnswerTimeout, 60000 when missing, at least 10000.
qint64 mmsAnswerTimeoutMs();
constexpr qint64 kMinAnswerTimeoutMs = 10000;

class MmsTransport {
public:
  // A peer gets at least this much real time for an answer, however fast the clock runs.
  static constexpr qint64 kMinRealWaitMs = 1000;
  static constexpr qint64 kDefaultAnswerTimeoutMs = 60000;
  // What the socket holds unread; the device is held back by TCP beyond it.
  static constexpr qint64 kReadBufferBytes = 64 * 1024;
  // Bytes one wait for a reply takes in at most: beyond them the device floods the link with what answers no
  // request (other invoke IDs, stale replies, reports), and the wait fails (Flood).
  static constexpr qint64 kMaxWaitBytes = 2 * TpktAssembler::kMaxTsdu + kReadBufferBytes;

  explicit MmsTransport(comm::Clock &clock = comm::Clock::system());
  ~MmsTransport();
  MmsTransport(const MmsTransport &) = delete;
  MmsTransport &operator=(const MmsTransport &) = delete;

  // Opens the TCP connection (no ISO messages yet); MmsTransportError Refused or Timeout on failure.
  void open(const QString &host, quint16 port, qint64 timeoutMs);
  void close();
  bool isOpen() const;

  // Writes one request in one write. Whatever the device sent before belongs to earlier requests and is
  // dropped when it arrives; the reply is matched to the request by its invoke ID.
  void send(const QByteArray &request);
  // The whole reply to the last request. An MMS error or reject PDU, a COTP disconnect, an abort, a closed
  // connection, bad framing and silence beyond the time raise MmsTransportError.
  MmsReply receive(qint64 timeoutMs);
  MmsReply exchange(const QByteArray &request, qint64 timeoutMs);
  // The next unconfirmed PDU (an information report) that came after the last request, kept while its
  // reply was awaited or arriving within the time; none when none comes. Failures raise as in receive.
  std::optional<MmsReply> receiveReport(qint64 timeoutMs);

  // An invoke ID that no request of this connection carried yet: `preferred` when it is still unused, else
  // the next unused one of the same width (one or two octets), so that no earlier reply can answer it.
  quint32 freshInvokeId(quint32 preferred);
  // Replies dropped since the last call because they answer another request (their invoke ID), in order.
  QStringList takeDroppedReplies();

  // How long a reply may take (the time-outs of the journal reads).
  qint64 answerTimeoutMs() const { return m_answerTimeoutMs; }
  void setAnswerTimeout(qint64 ms) { m_answerTimeoutMs = ms; }
  // A pause of the clock's ms that keeps the event loop running (pacing between requests).
  void pause(qint64 ms);
  // Asked before each wait for the device: when it holds, the wait ends with MmsWaitCancelled.
  void setCancel(std::function<bool()> cancelled) { m_cancelled = std::move(cancelled); }

  comm::Clock &clock() const { return m_clock; }

private:
  qint64 pull();
  void checkCancelled() const;
  bool wanted(const MmsReply &reply) const;
  void waitForData(qint64 realMs);
  std::optional<MmsReply> await(qint64 timeoutMs, bool report);

  comm::Clock &m_clock;
  std::unique_ptr<QTcpSocket> m_socket;
  TpktAssembler m_assembler;
  std::optional<quint32> m_expectedInvokeId;
  QList<MmsReply> m_reports;  // unconfirmed PDUs since the last request
  QSet<quint32> m_usedInvokeIds;   // of the requests sent on this connection
  quint32 m_nextInvokeId[2] = {1, 128};  // where the search for an unused one- and two-octet ID goes on
  QStringList m_dropped;
  int m_droppedUntold = 0;
  qint64 m_answerTimeoutMs = kDefaultAnswerTimeoutMs;
  std::function<bool()> m_cancelled;
};

}  // namespace quorvel::reader
