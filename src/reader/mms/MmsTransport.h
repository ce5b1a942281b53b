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

#include <QHash>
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
  Incomplete,   // the device's answers do not make a whole (a name list it said goes on and did not)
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
  // The device confirmed the association on this connection (session ACCEPT): only then are Conclude and
  // the release request its to answer.
  bool associated() const { return isOpen() && m_associated; }

  // Writes one request in one write. Whatever the device sent before belongs to earlier requests and is
  // dropped when it arrives; the reply is matched to the request by its invoke ID, which no earlier request
  // of the connection carried (a confirmed request that names a used one goes out with a fresh one).
  void send(const QByteArray &request);
  // The invoke ID the last request went out with; none for an unconfirmed one.
  std::optional<quint32> lastInvokeId() const { return m_expectedInvokeId; }
  // The whole reply to the last request. An MMS error or reject PDU, a COTP disconnect, an abort, a closed
  // connection, bad framing and silence beyond the time raise MmsTransportError. Called again for the same
  // request it gives a further answer carrying its invoke ID (a device may send an old one first).
  MmsReply receive(qint64 timeoutMs);
  MmsReply exchange(const QByteArray &request, qint64 timeoutMs);
  // The next unconfirmed PDU (an information report) that follows the reply to the last request, within the
  // time; none when none comes. A report that came before that reply, or that follows a null response
  // dropped as another request's (the report of that response), answers nothing and is dropped. Failures
  // raise as in receive.
  std::optional<MmsReply> receiveReport(qint64 timeoutMs);
  // Whether the last request, answered already, got a second answer that differs from the first: what has
  // arrived by now is looked at (and dropped, as the next request would drop it), and a differing second
  // answer that came after the next request was sent counts as well. A request answered by an information
  // report (a Start's text) counts as answered again when a differing report follows the one taken before
  // the device answers any other request.
  bool answeredAgain(quint32 invokeId);
  // The first answer to the request that differs from the one taken (a response or a report); none when it
  // got no such answer or when it is no longer kept.
  std::optional<QByteArray> otherAnswer(quint32 invokeId) const;
  // The reply taken for the last request is none of its (its content shows it): a later one carrying its
  // invoke ID is its first answer.
  void disownAnswer();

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
  enum class Awaited { Reply, Report, Nothing };
  qint64 pull();
  void checkCancelled() const;
  bool wanted(const MmsReply &reply) const;
  void waitForData(qint64 realMs);
  std::optional<MmsReply> await(qint64 timeoutMs, bool report);
  // The next whole PDU of what has arrived that answers what is awaited; what answers nothing is dropped.
  std::optional<MmsReply> takeArrived(Awaited awaited);
  void drop(const QString &text);
  void noteAnswer(const MmsReply &reply);
  // An answer of the request that differs from the one taken.
  void noteOtherAnswer(quint32 invokeId, const QByteArray &bytes);
  // A report that came after the one taken for the request that owns the reports (see answeredAgain).
  void noteFurtherReport(const MmsReply &report, std::optional<quint32> owner);

  comm::Clock &m_clock;
  std::unique_ptr<QTcpSocket> m_socket;
  TpktAssembler m_assembler;
  std::optional<quint32> m_expectedInvokeId;
  bool m_answered = false;      // the reply to the last request came
  bool m_reportClaimed = false; // a dropped null response: the next report is that response's
  QHash<quint32, size_t> m_answerHashes;  // answers taken, by invoke ID
  QSet<quint32> m_answeredTwice;          // invoke IDs that got a second, differing answer
  QHash<quint32, QByteArray> m_otherAnswers;  // the first such answer, of a few IDs
  // The request whose information report was taken last, until the device answers another request, and
  // that report; a report that follows a dropped null response belongs to that response's request.
  std::optional<quint32> m_reportOwner;
  size_t m_ownerReportHash = 0;
  std::optional<quint32> m_claimedBy;
  bool m_associated = false;
  QSet<quint32> m_usedInvokeIds;   // of the requests sent on this connection
  quint32 m_nextInvokeId[2] = {1, 128};  // where the search for an unused one- and two-octet ID goes on
  QStringList m_dropped;
  int m_droppedUntold = 0;
  qint64 m_answerTimeoutMs = kDefaultAnswerTimeoutMs;
  std::function<bool()> m_cancelled;
};

}  // namespace quorvel::reader
