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
  // After a missed answer the line must stay quiet this many answer time-outs (or as long as the latest
  // answer seen on the link took, if longer) before the next request goes out, one time-out once an
  // answer to the missed request has come; the drain ends at the latest after kDrainBound long quiet
  // times or kMaxDrainedAnswers answers.
  static constexpr int kDrainTimeOuts = 5;
  static constexpr int kDrainBound = 3;
  static constexpr int kMaxDrainedAnswers = 8;

  // The request sent last (without its check bytes).
  QByteArray lastRequest() const { return m_request; }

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

  bool portOpen();
  int installIdle();
  int send(bool write, qint64 &P2);
  int receive(qint64 &P2);
  // Reads up to `count` bytes; the first within `firstMs`, the others within kCharTimeOut of each other.
  int readBytes(QByteArray &into, qsizetype count, qint64 firstMs);
  FrameCheck checkRtu(const QByteArray &raw) const;
  FrameCheck checkAscii(const QByteArray &raw) const;
  qint64 answerTimeOut() const;
  // A reply of function 3 carries as many bytes as the registers asked take at their width.
  bool fitsQuantity(quint8 byteCount) const;
  // Register of the request sent last as the decoders and the page number it: with logical addressing
  // an EK parameter register is asked one below its number.
  int requestedRegister() const;
  // After a time-out or a bad reply (`answerSeen`): what still comes in belongs to the request that failed
  // (RTU and ASCII carry no transaction number); each answer is taken in, logged and dropped until the
  // line has stayed quiet long enough, so that none is ever read as the answer to the next request.
  int drainLine(qint64 answerMs, bool answerSeen);
  // A system error of the port (the line is lost): kept for the job, which ends on it.
  int portFailure(int rc);
  void noAnswer(const QString &what, const QByteArray &raw);
  // One more answer that brought nothing (none, a bad one, an exception); the fourth in a row ends the
  // connection, or the archive whose records already show.
  void countNoAnswer();

  CommContext &m_ctx;
  Clock *m_clock;
  QByteArray m_request;   // request sent last, without its check bytes
  qint32 m_requestTip = 0;
  qint64 m_sentAt = 0;    // clock time the request went out
  qint64 m_lateMs = 0;    // longest time a late answer took on this link since the port opened
  bool m_lateInRow = false;  // a late answer came among the missed answers in a row
  TIdleCallback m_callerIdle;
};

}  // namespace quorvel::comm
