// Modbus serial connection driver: the serial driver of a COM port plus the Modbus sends of the
// prepared requests and a receive that frames and checks each reply and hands it to the decoders.
#pragma once

#include "comm/CommContext.h"
#include "comm/SerialDriver.h"

#include <QByteArray>

namespace quorvel::comm {

class TModbusSerialDriver : public TSerialDriver {
public:
  explicit TModbusSerialDriver(CommContext &ctx, Clock *clock = nullptr, const QString &programDir = QString(),
                               TTraceLog *trace = &TTraceLog::instance());

  // Clock time a device has to start its reply unless the settings give another (min_ModbusAnswerTO),
  // and the longest pause inside a reply.
  static constexpr qint64 kAnswerTimeOut = 600;
  static constexpr qint64 kCharTimeOut = 300;
  // Empty answers (or exceptions) in a row that end the connection.
  static constexpr int kMaxEmptyAnswers = 3;
  // RTU and ASCII answers carry no request number: an answer is matched to its request by address,
  // function and byte count, and a request whose answer did not come is kept in mind for
  // kWatchTimeOuts answer time-outs. After a missed answer the line must stay quiet half an answer
  // time-out (or until an answer as late as the latest one seen would have come). An answer taken while
  // a missed one may still come waits as long as the device takes to answer for a second one; with a
  // second both are dropped and the request is asked again. A drain ends only once the line is quiet,
  // after kMaxDrainedAnswers answers at the latest, and then ends the reading: the line does not fall
  // quiet. Latenesses are taken into account up to kLateBoundTimeOuts answer time-outs.
  static constexpr int kWatchTimeOuts = 12;
  static constexpr int kLateBoundTimeOuts = 5;
  static constexpr int kMaxDrainedAnswers = 8;
  static constexpr int kMaxWatched = 8;

  // The request sent last (without its check bytes).
  QByteArray lastRequest() const { return m_current.request; }

protected:
  int handle(int fn, QString &Str, qint64 &P1, qint64 &P2, const TDriverPtr &ptr) override;
  bool allowsNestedCalls() const override { return true; }

private:
  enum class Framing { Complete, NeedMore, Invalid };
  struct FrameCheck {
    Framing state = Framing::NeedMore;
    QByteArray body;
    qsizetype need = 1;  // bytes still missing at least
  };
  // A request as sent.
  struct Asked {
    QByteArray frame;    // the bytes on the wire
    QByteArray request;  // without its check
    qint32 tip = 0;
    qint64 sentAt = 0;
    bool answerSeenSince = false;  // an answer of another request was taken after it went unanswered
  };
  // One answer off the line: its bytes, when its first byte came, and the request it fits (-1: none;
  // 0: the current request; i > 0: the (i-1)th unanswered one).
  struct Answer {
    QByteArray raw;
    QByteArray body;
    qint64 at = 0;
    int owner = -1;
  };
  enum class Outcome { Taken, Silent, Missed, Bad, OutOfStep, Failed };
  static constexpr int kNoneTaken = -2;  // answers came, none of them taken

  bool portOpen();
  int installIdle();
  int send(bool write, qint64 &P2);
  // Sends the current request (again).
  int transmit(qint64 &P2);
  int receive(qint64 &P2);
  // One request's exchange: its answer taken and decoded, or why not (rc holds a port failure).
  Outcome exchange(int &rc);
  // Reads up to `count` bytes; the first within `firstMs`, the others within kCharTimeOut of each other.
  int readBytes(QByteArray &into, qsizetype count, qint64 firstMs);
  // Reads one answer, its first byte within `firstMs`: stTimeOut when none came.
  // It is matched to the current request first, or with `earlierFirst` to those asked before first.
  int readAnswer(Answer &answer, qint64 firstMs, bool earlierFirst);
  // The answer taken for the current request: handed to the decoders; false when they refused it (a
  // record that is not the one asked).
  bool take(const QByteArray &body);
  // The longest lateness the waits allow for.
  qint64 lateBound() const;
  FrameCheck checkRtu(const QByteArray &raw, const Asked &asked) const;
  FrameCheck checkAscii(const QByteArray &raw, const Asked &asked) const;
  qint64 answerTimeOut() const;
  // A reply of function 3 carries as many bytes as the registers asked take at their width.
  bool fitsQuantity(quint8 byteCount, const Asked &asked) const;
  // Register of a request as the decoders and the page number it: with logical addressing an EK
  // parameter register is asked one below its number.
  int registerOf(const Asked &asked) const;
  const Asked &askedOf(int owner) const { return owner <= 0 ? m_current : m_watched.at(owner - 1); }
  // The request a whole answer answers (its owner), or -1 with the bytes it still needs at least in
  // `need` (-1: it answers none).
  int match(const QByteArray &raw, bool earlierFirst, QByteArray *body, qsizetype *need) const;
  // The answer is dropped and logged with the register of its request as late; one that answers none
  // as a bad answer.
  void dropLate(const Answer &answer);
  // The lateness the answer has as the answer of the oldest request asked before that no answer has
  // followed yet, bounded; 0 without one.
  qint64 watchedLateness(const Answer &answer) const;
  // After a time-out, a bad answer or answers out of step: every answer still coming is taken in,
  // logged and dropped until the line has been quiet long enough. `currentSeen` tells whether one of
  // them answered the current request, `earlierSeen` whether one answered a request asked before.
  int drainLine(bool &currentSeen, bool &earlierSeen);
  // The current request's answer did not come: it is watched for from now on.
  void watchCurrent();
  void forgetOldWatched();
  // Requests whose answers may still come outlive the port's session (kept in the context when the port
  // closes): the next session on the same port, a reconnect or the next job, watches for them.
  void keepOwed();
  void takeOwed();
  // A system error of the port (the line is lost): kept for the job, which ends on it.
  int portFailure(int rc);
  // The line does not fall quiet: the reading ends with the cause named.
  void endReading(const QString &cause);
  // Ends the reading (the archive, or the connection with the page's message when `silent`).
  void closeReading(const QString &cause, bool silent);
  // One more answer that brought nothing (none, a bad one, an exception); the fourth in a row ends the
  // connection, or the archive whose records already show.
  void countNoAnswer();
  bool nextMissEnds() const { return m_ctx.iCountAnswerZero + 1 > kMaxEmptyAnswers; }

  CommContext &m_ctx;
  Clock *m_clock;
  Asked m_current;         // request sent last
  bool m_currentOwed = false;  // its answer has not come, nor is it watched for
  QString m_portName;          // port of the open session
  QList<Asked> m_watched;  // requests asked before whose answers did not come, oldest first
  qint64 m_lateMs = 0;     // longest time a late answer took on this link since the port opened
  qint64 m_turnaroundMs = 0;  // longest time an answer in time took to begin since the port opened
  bool m_lateInRow = false;  // a late answer came among the missed answers in a row
  TIdleCallback m_callerIdle;
};

}  // namespace quorvel::comm
