#include "comm/ModbusDriver.h"

#include "comm/ModbusBytes.h"

#include <QCoreApplication>

#include <algorithm>

namespace quorvel::comm {

namespace {

const QString kNoAnswer = QStringLiteral(
    "Нет ответа! Проверьте правильность подключения и посмотрите настройки соединения и попробуйте еще раз!");

// Byte count of an archive reply: 26 registers for an EK260 ("260" after the first character), else 46.
quint8 archiveByteCount(const QString &typeDevice)
{
  return typeDevice.indexOf(QLatin1String("260"), 1) >= 1 ? 52 : 92;
}

void pumpEvents()
{
  if (QCoreApplication::instance())
    QCoreApplication::processEvents();
}

}  // namespace

void TModbusDecoders::EKArchive(CommContext &, const TModbusReply &) {}
void TModbusDecoders::EKParam(CommContext &, const TModbusReply &) {}
void TModbusDecoders::QSonic(CommContext &, const TModbusReply &) {}
void TModbusDecoders::FC1(CommContext &, const TModbusReply &) {}
void TModbusDecoders::BeginReading(CommContext &) {}
void TModbusDecoders::EndReading(CommContext &) {}

void DispatchModbusReply(CommContext &ctx, TModbusDecoders &decoders, const TModbusReply &reply)
{
  if (reply.ModbusTip == 3) {
    decoders.EKArchive(ctx, reply);
  } else if (ctx.boolQS) {
    if (ctx.nameQS.contains(QLatin1String("QSonic")))
      decoders.QSonic(ctx, reply);
    else if (ctx.nameQS.contains(QLatin1String("FC1")))
      decoders.FC1(ctx, reply);
  } else if (reply.ModbusTip == 1 || reply.ModbusTip == 2) {
    decoders.EKParam(ctx, reply);
  }
}

TModbusSerialDriver::TModbusSerialDriver(CommContext &ctx, Clock *clock, const QString &programDir, TTraceLog *trace)
    : TSerialDriver(clock ? clock : ctx.clock, programDir, trace), m_ctx(ctx), m_clock(clock ? clock : ctx.clock)
{
}

int TModbusSerialDriver::handle(int fn, QString &Str, qint64 &P1, qint64 &P2, const TDriverPtr &ptr)
{
  switch (fn) {
  case fnConnect:
  case mbReceive:
  case fnDisconnect:
    return stOrderUnkown;
  case mbSend:
  case mbSendzap:
    return send(fn == mbSendzap, P2);
  case fnReceive:
    return receive(P2);
  case fnOpen: {
    const int rc = TSerialDriver::handle(fn, Str, P1, P2, ptr);
    if (rc == stOK) {
      m_lateMs = 0;
      m_lateInRow = false;
      installIdle();
    }
    return rc;
  }
  case fnSetSingleValue:
    if (P1 == svIdleFunction) {
      m_callerIdle = ptr.idle;
      return installIdle();
    }
    return TSerialDriver::handle(fn, Str, P1, P2, ptr);
  default:
    if (fn > fnSpecialFunc2)
      return stOrderUnkown;
    return TSerialDriver::handle(fn, Str, P1, P2, ptr);
  }
}

int TModbusSerialDriver::installIdle()
{
  // Waits for a reply keep the event loop running; a wait whose port was closed meanwhile ends.
  TDriverPtr idle;
  idle.idle = [this] {
    pumpEvents();
    if (!portOpen())
      return 1;
    return m_callerIdle ? m_callerIdle() : 0;
  };
  QString none;
  qint64 item = svIdleFunction, value = 0;
  return TSerialDriver::handle(fnSetSingleValue, none, item, value, idle);
}

bool TModbusSerialDriver::portOpen()
{
  QString none;
  qint64 state = 0, error = 0;
  TSerialDriver::handle(fnGetStatus, none, state, error, {});
  return (state & gsInitialized) && (state & gsOpen);
}

int TModbusSerialDriver::send(bool write, qint64 &P2)
{
  P2 = 0;
  if (!portOpen())
    return stNotOpened;
  const qint32 tip = m_ctx.ModbusTip;
  QByteArray frame;
  QByteArray request;
  if (write) {
    if (tip != 1 && tip != 2)
      return stOK;  // no writes in archive mode
    frame = m_ctx.lcha_Bufferzap;
    request = tip == 2 ? CheckedAscii(frame) : CheckedRtu(frame);
  } else if (tip == 1 || tip == 3) {
    frame = m_ctx.lcha_Buffer.left(8);
    request = CheckedRtu(frame);
  } else if (tip == 2) {
    frame = m_ctx.lcha_BufferASCII.left(17);
    request = CheckedAscii(frame);
  }
  if (request.size() < 2)
    return stParameterError;  // nothing prepared, or a request whose check does not fit
  // Whatever came in since the last reply (a late answer, line noise) is not the answer to this one.
  QString none;
  qint64 what = 2, unused = 0;
  TSerialDriver::handle(fnClear, none, what, unused, {});
  m_request = request;
  m_requestTip = tip;
  QString text = textOfBytes(frame);
  qint64 count = frame.size();
  m_sentAt = m_clock->nowMs();
  const int rc = TSerialDriver::handle(fnSend, text, count, P2, {});
  return rc > 0 ? portFailure(rc) : rc;
}

qint64 TModbusSerialDriver::answerTimeOut() const
{
  const qint32 ms = m_ctx.gre_Settings.min_ModbusAnswerTO;
  return ms > 0 ? ms : kAnswerTimeOut;
}

bool TModbusSerialDriver::fitsQuantity(quint8 byteCount) const
{
  if (m_request.size() < 6 || quint8(m_request.at(1)) != 3)
    return true;
  const int quantity = (quint8(m_request.at(4)) << 8) | quint8(m_request.at(5));
  // A QSonic's map has 16- and 32-bit registers; FC1 registers and archive blocks are 16-bit; an EK's
  // parameter registers are as wide as its options say.
  if (m_ctx.boolQS && m_ctx.nameQS.contains(QLatin1String("QSonic")))
    return byteCount == 2 * quantity || byteCount == 4 * quantity;
  const bool size32 = !m_ctx.boolQS && m_requestTip != 3 && m_ctx.modbusOptions.size32();
  return byteCount == (size32 ? 4 : 2) * quantity;
}

int TModbusSerialDriver::requestedRegister() const
{
  if (m_request.size() < 4)
    return 0;
  const int wire = (quint8(m_request.at(2)) << 8) | quint8(m_request.at(3));
  return !m_ctx.boolQS && m_requestTip != 3 ? wire + m_ctx.Logiclevel : wire;
}

int TModbusSerialDriver::portFailure(int rc)
{
  if (m_ctx.ModbusPortError == 0)
    m_ctx.ModbusPortError = rc;
  return rc;
}

int TModbusSerialDriver::readBytes(QByteArray &into, qsizetype count, qint64 firstMs)
{
  QString none;
  for (qsizetype i = 0; i < count;) {
    qint64 item = svTimeOut, ms = (i == 0 ? firstMs : kCharTimeOut);
    TSerialDriver::handle(fnSetSingleValue, none, item, ms, {});
    QString got;
    qint64 want = (i == 0 ? 1 : count - i), done = 0;
    const int rc = TSerialDriver::handle(fnReceive, got, want, done, {});
    into += bytesOfText(got);
    i += done;
    if (rc != stOK)
      return rc;
  }
  return stOK;
}

TModbusSerialDriver::FrameCheck TModbusSerialDriver::checkRtu(const QByteArray &raw) const
{
  FrameCheck result;
  result.state = Framing::Invalid;
  if (m_request.size() < 2)
    return result;
  const char address = m_request.at(0);
  const quint8 function = quint8(m_request.at(1));
  // The reply as received, and in archive mode a reply that lost its address, or address and function.
  QList<QByteArray> heads{QByteArray()};
  if (m_requestTip == 3)
    heads << QByteArray(1, address) << m_request.left(2);
  const quint8 archiveCount = archiveByteCount(m_ctx.TypeDevice);
  qsizetype need = -1;
  for (qsizetype h = 0; h < heads.size(); ++h) {
    const QByteArray frame = heads[h] + raw;
    if (h > 0) {
      // A shortened reply is recognised by its byte count only.
      if (frame.size() < 3) {
        need = need < 0 ? 3 - frame.size() : std::min(need, 3 - frame.size());
        continue;
      }
      if (quint8(frame.at(2)) != archiveCount)
        continue;
    }
    if (frame.size() >= 1 && frame.at(0) != address)
      continue;
    qsizetype length = 0;
    if (frame.size() < 2) {
      need = need < 0 ? 2 - frame.size() : std::min(need, 2 - frame.size());
      continue;
    }
    const quint8 f = quint8(frame.at(1));
    if (f == (function | 0x80)) {
      length = 5;
    } else if (f != function) {
      continue;
    } else if (function == 6 || function == 16) {
      length = 8;
    } else if (frame.size() < 3) {
      need = need < 0 ? 1 : std::min<qsizetype>(need, 1);
      continue;
    } else if (!fitsQuantity(quint8(frame.at(2)))) {
      continue;  // no answer to the registers asked
    } else {
      length = 5 + quint8(frame.at(2));
    }
    if (frame.size() < length) {
      need = need < 0 ? length - frame.size() : std::min(need, length - frame.size());
      continue;
    }
    const QByteArray body = CheckedRtu(frame.first(length));
    if (!body.isEmpty()) {
      result.state = Framing::Complete;
      result.body = body;
      return result;
    }
  }
  if (need > 0 && raw.size() < kMaxRtuFrame) {
    result.state = Framing::NeedMore;
    result.need = need;
  }
  return result;
}

TModbusSerialDriver::FrameCheck TModbusSerialDriver::checkAscii(const QByteArray &raw) const
{
  FrameCheck result;
  result.state = Framing::Invalid;
  if (m_request.size() < 2 || raw.size() > kMaxAsciiFrame)
    return result;
  const qsizetype colon = raw.indexOf(':');
  result.state = Framing::NeedMore;
  if (colon < 0)
    return result;
  const QByteArray frame = raw.mid(colon);
  if (!frame.endsWith("\r\n")) {
    // Expected length from the function and byte count, once they are in.
    const QByteArray head = HexStrToBytes(frame.mid(1, 6));
    qsizetype total = 0;
    if (head.size() >= 2 && (quint8(head.at(1)) & 0x80))
      total = 1 + 2 * 4 + 2;
    else if (head.size() >= 2 && (quint8(head.at(1)) == 6 || quint8(head.at(1)) == 16))
      total = 1 + 2 * 7 + 2;
    else if (head.size() >= 3)
      total = 1 + 2 * (3 + quint8(head.at(2)) + 1) + 2;
    result.need = std::max<qsizetype>(1, total - frame.size());
    return result;
  }
  result.state = Framing::Invalid;
  const QByteArray body = CheckedAscii(frame);
  if (body.size() < 3 || body.at(0) != m_request.at(0))
    return result;
  const quint8 f = quint8(body.at(1)), function = quint8(m_request.at(1));
  const bool fits = (f == (function | 0x80) && body.size() == 3) ||
                    (f == function && (function == 6 || function == 16) && body.size() == 6) ||
                    (f == function && body.size() == 3 + quint8(body.at(2)) && fitsQuantity(quint8(body.at(2))));
  if (!fits)
    return result;
  result.state = Framing::Complete;
  result.body = body;
  return result;
}

int TModbusSerialDriver::receive(qint64 &P2)
{
  pumpEvents();
  P2 = 0;
  m_ctx.WriteParam = false;  // a pending write counts as answered
  if (!portOpen())
    return stNotOpened;
  const qint64 answerMs = answerTimeOut();
  QByteArray raw;
  FrameCheck check;
  int rc = stOK;
  const bool ascii = m_requestTip == 2;
  for (;;) {
    rc = readBytes(raw, check.need, raw.isEmpty() ? answerMs : kCharTimeOut);
    pumpEvents();
    if (!portOpen())
      return stNotOpened;  // the link was closed while the reply came in
    if (rc > 0)
      return portFailure(rc);
    if (rc != stOK && rc != stTimeOut)
      return rc;
    check = ascii ? checkAscii(raw) : checkRtu(raw);
    if (check.state == Framing::Complete || rc == stTimeOut)
      break;
    if (check.state == Framing::Invalid) {
      // Take in the rest of the bad reply so that it is logged whole.
      while (raw.size() < kMaxAsciiFrame && readBytes(raw, 1, kCharTimeOut) == stOK) {
      }
      break;
    }
  }
  if (check.state != Framing::Complete) {
    m_ctx.ModbusLastMiss = raw.isEmpty() ? QStringLiteral("устройство не отвечает") : QStringLiteral("неверный ответ");
    noAnswer(raw.isEmpty() ? QString() : QStringLiteral("Неверный ответ Modbus: "), raw);
    // Once reading has stopped no further request follows that a late answer could be taken for.
    if (!m_ctx.stop) {
      rc = drainLine(answerMs, !raw.isEmpty());
      if (rc != stOK)
        return rc;
    }
    return raw.isEmpty() ? stTimeOut : stTelegram;
  }
  P2 = 1;
  if (m_ctx.stop)
    return stOK;  // reading has stopped: the reply is not decoded
  const quint8 function = quint8(check.body.at(1));
  const bool exception = (function & 0x80) != 0;
  if (!exception) {
    m_ctx.iCountAnswerZero = 0;
    ++m_ctx.ModbusAnswers;
    m_lateInRow = false;
  }
  const int requested = (quint8(m_request.at(2)) << 8) | quint8(m_request.at(3));
  if (m_requestTip != 3)
    m_ctx.AdrParamInt = requested;
  // An exception counts as no answer; in archive mode its decoder tells the one that ends the archive
  // from one that breaks it off.
  if (exception && m_requestTip != 3)
    m_ctx.modbusLogLine(QStringLiteral("E"), QStringLiteral("Регистр %1: %2")
                                                .arg(requestedRegister())
                                                .arg(ModbusExceptionText(quint8(check.body.at(2)))));
  TModbusReply reply;
  reply.priem_String = check.body;
  reply.AdrParamInt = requested;
  reply.ModbusTip = m_requestTip;
  static TModbusDecoders none;
  DispatchModbusReply(m_ctx, m_ctx.modbusDecoders ? *m_ctx.modbusDecoders : none, reply);
  if (exception && m_requestTip != 3)
    countNoAnswer();
  return stOK;
}

int TModbusSerialDriver::drainLine(qint64 answerMs, bool answerSeen)
{
  // Until an answer to the failed request has come the line must stay quiet long enough to outlast a
  // late one; after it, one answer time-out (a repeated or split answer).
  const qint64 longQuietMs = std::max<qint64>(kDrainTimeOuts * answerMs, m_lateMs);
  const qint64 end = m_clock->nowMs() + kDrainBound * longQuietMs;
  int rc = stOK;
  for (int answers = 0; answers < kMaxDrainedAnswers;) {
    const qint64 left = std::min(answerSeen ? answerMs : longQuietMs, end - m_clock->nowMs());
    if (left <= 0)
      break;
    QByteArray late;
    rc = readBytes(late, 1, left);
    if (rc != stOK)
      break;  // quiet long enough, or the port failed
    // One answer: the bytes up to the first pause longer than one inside a reply.
    const qint64 took = m_clock->nowMs() - m_sentAt;
    while (late.size() < kMaxAsciiFrame && (rc = readBytes(late, 1, kCharTimeOut)) == stOK) {
    }
    m_lateMs = std::max(m_lateMs, took);
    m_lateInRow = true;
    if (!answerSeen)
      m_ctx.ModbusLastMiss = QStringLiteral("ответ пришёл позже таймаута ответа");
    answerSeen = true;
    ++answers;
    m_ctx.modbusLogLine(QStringLiteral("E"), QStringLiteral("Регистр %1: ответ Modbus после таймаута отброшен: %2")
                                                .arg(requestedRegister())
                                                .arg(QString::fromLatin1(late.toHex(' ').toUpper())));
    if (rc != stTimeOut)
      break;  // the port failed
    rc = stOK;
  }
  if (!portOpen())
    return stNotOpened;
  if (rc > 0)
    return portFailure(rc);
  return stOK;
}

void TModbusSerialDriver::noAnswer(const QString &what, const QByteArray &raw)
{
  if (!what.isEmpty())
    m_ctx.modbusLogLine(QStringLiteral("E"), what + QString::fromLatin1(raw.toHex(' ').toUpper()));
  countNoAnswer();
}

void TModbusSerialDriver::countNoAnswer()
{
  if (m_ctx.stop)
    return;
  if (++m_ctx.iCountAnswerZero <= kMaxEmptyAnswers)
    return;
  m_ctx.iCountAnswerZero = 0;
  // Answers that keep coming late are no answers either, but the cause is another.
  const QString late = m_lateInRow ? QStringLiteral("Устройство отвечает позже таймаута ответа (%1 мс): ответ через %2 мс")
                                         .arg(answerTimeOut())
                                         .arg(m_lateMs)
                                   : QString();
  m_lateInRow = false;
  // An archive whose records already show has broken off: it ends as failed, the link stays.
  if (m_requestTip == 3 && m_ctx.numcol != 1 && !m_ctx.modbusGridCell(m_ctx.numcol - 1, 0).isEmpty()) {
    m_ctx.stop = true;
    m_ctx.ModbusArchiveFailure = late.isEmpty() ? QStringLiteral("устройство не отвечает") : late;
    return;
  }
  m_ctx.ModbusNoAnswerCause = late;
  m_ctx.ask(kNoAnswer, UserPrompt::mtError, UserPrompt::mbOK, UserPrompt::mrOk);
  m_ctx.stop = true;
  m_ctx.EnableConnectModbus = true;
  m_ctx.ModbusNoAnswer = true;
  m_ctx.btnConnectModbusClick();
}

}  // namespace quorvel::comm
