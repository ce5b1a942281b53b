// Modbus serial connection driver: the serial driver of a COM port plus the Modbus sends of the
// prepared requests and a receive that frames and checks each reply and hands it to the decoders.
#pragma once

#include "comm/CommContext.h"
#include "comm/SerialDriver.h"

#include <QByteArray>
#include <QList>

namespace quorvel::comm {

// Data byte counts a reply to a read request (function 3) may carry: the registers asked at their width (a
// QSonic's map has 16- and 32-bit registers; FC1 registers and archive blocks are 16-bit; an EK's parameter
// registers are as wide as its options say). Empty for any other request.
QList<int> ModbusAnswerSizes(const CommContext &ctx, const QByteArray &request, qint32 tip);

// The request that checks a reading's step once its last register has answered (without check bytes): of
// the reading's read requests, and then its first register asked three registers wide, the first whose
// answer has a byte count unlike those of the last two, else unlike that of the last. On a line that is a
// frame behind the last request's own answer comes instead, and does not fit.
QByteArray ModbusStepCheck(const CommContext &ctx, const QList<QByteArray> &reading, qint32 tip);

// A reading whose frames and requests did not add up is read again from its first register (the line
// logged), once; when the second one does not add up either the reading ends with the cause.
inline const QString kModbusReadAgain =
    QStringLiteral("Ответы Modbus сдвинуты относительно запросов: считывание начато заново с первого регистра");
inline const QString kModbusRepeats =
    QStringLiteral("Ответы Modbus сдвинуты относительно запросов и при повторном считывании: прибор повторяет ответы");

// Log line of a request asked again because its answer did not come (or was no answer).
inline QString ModbusAskedAgain(int reg)
{
  return QStringLiteral("Регистр %1: нет ответа Modbus, запрос повторён").arg(reg);
}

// Ends the connection for lack of answers, as the Modbus page's button does: the poll stops and the job
// ends as a device that does not answer, with `cause` logged (empty: nothing more than that no answer came).
void EndModbusConnection(CommContext &ctx, const QString &cause);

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
  // RTU and ASCII frames carry no request number: the driver keeps frames and requests in step itself. An
  // ask whose frame has not come is owed for kWatchTimeOuts answer time-outs (also by the next session on
  // the port). A frame that may answer an owed ask of another request is that ask's late answer, never the
  // current request's. After a time-out, a frame that does not fit or a spoiled one, only the same request
  // is asked again, once the line has been quiet (half an answer time-out, or until an answer as late as
  // the latest one seen would have come, counted up to kLateBoundTimeOuts answer time-outs); frames
  // meanwhile are dropped and logged. An answer in time is taken; the earlier asks of its request are
  // still owed until the line has been quiet for twice the device's answer time. A frame that answers no
  // ask (a repeated answer, a line one frame behind) shows the reading shifted (CommContext::ModbusShifted):
  // the line is drained and the reading is read again. A drain ends only on a quiet line, after
  // kMaxDrainedAnswers frames at the latest, and then ends the reading: the line does not fall quiet.
  static constexpr int kWatchTimeOuts = 16;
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
  };
  // One frame off the line: its bytes, when its first byte came, the ask it answers (kCurrent: the
  // current request's ask; i > 0: the (i-1)th owed ask; kUnasked: none, kBad: spoiled or not ours) and the
  // reply without its check.
  static constexpr int kCurrent = 0;
  static constexpr int kUnasked = -1;
  static constexpr int kBad = -2;
  static constexpr int kNone = -3;  // no frame came
  struct Answer {
    QByteArray raw;
    QByteArray body;
    qint64 at = 0;
    int owner = kNone;
  };
  enum class Outcome { Taken, Silent, Late, Bad, Shifted, Failed };

  bool portOpen();
  int installIdle();
  int send(bool write, qint64 &P2);
  // Sends the current request (again).
  int transmit(qint64 &P2);
  int receive(qint64 &P2);
  // One ask's exchange: its answer taken and decoded, or why not (rc holds a port failure).
  Outcome exchange(int &rc);
  // Reads up to `count` bytes; the first within `firstMs`, the others within kCharTimeOut of each other.
  int readBytes(QByteArray &into, qsizetype count, qint64 firstMs);
  // Reads one frame, its first byte within `firstMs` (stTimeOut when none came), and finds the ask it
  // answers; `outstanding`: the current request's ask waits for its answer.
  int readFrame(Answer &answer, qint64 firstMs, bool outstanding);
  // The frames that came while no ask waited (before a request goes out): false when one answered none.
  bool collectPending();
  // The answer taken for the current request: handed to the decoders; false when they refused it (a
  // record that is not the one asked).
  bool take(const QByteArray &body);
  // The longest lateness the waits allow for.
  qint64 lateBound() const;
  // Twice the longest time the device took to begin an answer in time: the frames an in-order device still
  // owes come within it.
  qint64 settleMs() const;
  FrameCheck checkFrame(const QByteArray &raw, const Asked &asked) const;
  FrameCheck checkRtu(const QByteArray &raw, const Asked &asked) const;
  FrameCheck checkAscii(const QByteArray &raw, const Asked &asked) const;
  qint64 answerTimeOut() const;
  // Register of a request as the decoders and the page number it: with logical addressing an EK
  // parameter register is asked one below its number.
  int registerOf(const Asked &asked) const;
  // The ask a whole frame answers, or kUnasked / kBad; with `need` the bytes it still needs at least
  // (-1: it completes no frame of ours).
  int match(const QByteArray &raw, bool outstanding, QByteArray *body, qsizetype *need) const;
  // A whole frame of ours (its check right, our address) that answers a request asked lately, or repeats a
  // frame taken lately: a frame more than the asks.
  bool strayFrame(const QByteArray &raw) const;
  // Logs and drops a frame: a late answer with the register of its ask (and the ask is no longer owed), a
  // frame that answers no ask, or a bad one.
  void drop(const Answer &answer);
  // The line has carried a frame more than the asks: the reading is out of step.
  void shifted();
  // After a time-out, a bad frame or a shift: every frame still coming is taken in, logged and dropped
  // until the line has been quiet long enough; true when one came. A frame that answers no ask shifts the
  // reading (`stray`). With `lateRecord` the first late frame of the current request is kept there
  // instead.
  bool drainLine(int &rc, bool *stray = nullptr, Answer *lateRecord = nullptr);
  // After an answer was taken: frames the earlier asks of its request still owe are dropped while they
  // come; once the line has been quiet those asks are no longer owed. False when the reading shifted.
  bool settle(int &rc);
  // The reading's last answer has come: the step check the poll prepared is asked (CommContext::
  // ModbusCheckRequest); false when the line turned out to be a frame behind.
  bool checkStep(int &rc);
  // The current request's ask got no answer: it is owed from now on.
  void watchCurrent();
  void forgetOldWatched();
  // The line has been quiet since the requests answered lately got their answers: their other owed asks are
  // no longer owed.
  void forgetAnswered();
  // Asks of the current request owed.
  int owedOfCurrent() const;
  // Requests whose answers may still come outlive the port's session (kept in the context when the port
  // closes): the next session on the same port, a reconnect or the next job, watches for them.
  void keepOwed();
  void takeOwed();
  // A system error of the port (the line is lost): kept for the job, which ends on it.
  int portFailure(int rc);
  // What a wait for frames ended with: stOK once the line was quiet, else the closed port, its failure or
  // the stop that cut the wait.
  int waitStatus(int rc);
  // The line does not fall quiet: the reading ends with the cause named.
  void endReading(const QString &cause);
  // Ends the reading (the archive, or the connection with the page's message when `silent`).
  void closeReading(const QString &cause, bool silent);
  // One more answer that brought nothing (none, a bad one, an exception); the fourth in a row ends the
  // connection, or the archive whose records already show.
  void countNoAnswer();
  bool nextMissEnds() const { return m_ctx.iCountAnswerZero + 1 > kMaxEmptyAnswers; }
  void remember(QList<QByteArray> &list, const QByteArray &item);

  CommContext &m_ctx;
  Clock *m_clock;
  Asked m_current;             // the current request's last ask
  bool m_currentOwed = false;  // its answer has not come, nor is it owed
  QString m_portName;          // port of the open session
  QList<Asked> m_watched;      // asks whose answers did not come (owed), oldest first
  QList<QByteArray> m_answering;  // requests whose owed asks got an answer since the line was last quiet
  QList<QByteArray> m_recentRequests;  // requests asked lately, newest last
  QList<QByteArray> m_recentFrames;    // frames taken lately, newest last
  qint64 m_openedAt = 0;       // clock time the port opened
  qint64 m_lateMs = 0;         // longest time a late answer took on this link since the port opened
  qint64 m_turnaroundMs = 0;   // longest time an answer in time took to begin since the port opened
  bool m_lateInRow = false;    // a late answer came among the missed answers in a row
  TIdleCallback m_callerIdle;
};

}  // namespace quorvel::comm
