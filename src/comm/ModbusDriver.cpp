#include "comm/ModbusDriver.h"

#include "comm/ModbusBytes.h"

#include <QCoreApplication>

#include <algorithm>

namespace quorvel::comm {

namespace {

const QString kNoAnswer = QStringLiteral(
    "Нет ответа! Проверьте правильность подключения и посмотрите настройки соединения и попробуйте еще раз!");

// What the last request that got no answer met instead.
const QString kSilent = QStringLiteral("устройство не отвечает");
const QString kBadAnswer = QStringLiteral("неверный ответ");
const QString kLate = QStringLiteral("ответ пришёл позже таймаута ответа");
const QString kOutOfStep = QStringLiteral("ответы не по порядку запросов");
// Answers keep coming without requests.
const QString kNoQuiet = QStringLiteral("Линия не затихает: ответы Modbus приходят без запросов");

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
    keepOwed();
    const int rc = TSerialDriver::handle(fn, Str, P1, P2, ptr);
    if (rc == stOK) {
      m_lateMs = 0;
      m_turnaroundMs = 0;
      m_lateInRow = false;
      m_portName = parseOpenText(Str).port;
      takeOwed();
      installIdle();
    }
    return rc;
  }
  case fnClose:
  case fnEnd:
    keepOwed();
    return TSerialDriver::handle(fn, Str, P1, P2, ptr);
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
  m_current = Asked{frame, request, tip, 0, false};
  return transmit(P2);
}

int TModbusSerialDriver::transmit(qint64 &P2)
{
  // Whatever came in since the last reply (a late answer, line noise) is not the answer to this one.
  QString none;
  qint64 what = 2, unused = 0;
  TSerialDriver::handle(fnClear, none, what, unused, {});
  QString text = textOfBytes(m_current.frame);
  qint64 count = m_current.frame.size();
  m_current.sentAt = m_clock->nowMs();
  m_currentOwed = true;
  const int rc = TSerialDriver::handle(fnSend, text, count, P2, {});
  return rc > 0 ? portFailure(rc) : rc;
}

qint64 TModbusSerialDriver::answerTimeOut() const
{
  const qint32 ms = m_ctx.gre_Settings.min_ModbusAnswerTO;
  return ms > 0 ? ms : kAnswerTimeOut;
}

bool TModbusSerialDriver::fitsQuantity(quint8 byteCount, const Asked &asked) const
{
  const QByteArray &request = asked.request;
  if (request.size() < 6 || quint8(request.at(1)) != 3)
    return true;
  const int quantity = (quint8(request.at(4)) << 8) | quint8(request.at(5));
  // A QSonic's map has 16- and 32-bit registers; FC1 registers and archive blocks are 16-bit; an EK's
  // parameter registers are as wide as its options say.
  if (m_ctx.boolQS && m_ctx.nameQS.contains(QLatin1String("QSonic")))
    return byteCount == 2 * quantity || byteCount == 4 * quantity;
  const bool size32 = !m_ctx.boolQS && asked.tip != 3 && m_ctx.modbusOptions.size32();
  return byteCount == (size32 ? 4 : 2) * quantity;
}

int TModbusSerialDriver::registerOf(const Asked &asked) const
{
  if (asked.request.size() < 4)
    return 0;
  const int wire = (quint8(asked.request.at(2)) << 8) | quint8(asked.request.at(3));
  return !m_ctx.boolQS && asked.tip != 3 ? wire + m_ctx.Logiclevel : wire;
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

TModbusSerialDriver::FrameCheck TModbusSerialDriver::checkRtu(const QByteArray &raw, const Asked &asked) const
{
  FrameCheck result;
  result.state = Framing::Invalid;
  if (asked.request.size() < 2)
    return result;
  const char address = asked.request.at(0);
  const quint8 function = quint8(asked.request.at(1));
  // The reply as received, and in archive mode a reply that lost its address, or address and function.
  QList<QByteArray> heads{QByteArray()};
  if (asked.tip == 3)
    heads << QByteArray(1, address) << asked.request.left(2);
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
    } else if (!fitsQuantity(quint8(frame.at(2)), asked)) {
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

TModbusSerialDriver::FrameCheck TModbusSerialDriver::checkAscii(const QByteArray &raw, const Asked &asked) const
{
  FrameCheck result;
  result.state = Framing::Invalid;
  if (asked.request.size() < 2 || raw.size() > kMaxAsciiFrame)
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
  if (body.size() < 3 || body.at(0) != asked.request.at(0))
    return result;
  const quint8 f = quint8(body.at(1)), function = quint8(asked.request.at(1));
  const bool fits =
      (f == (function | 0x80) && body.size() == 3) ||
      (f == function && (function == 6 || function == 16) && body.size() == 6) ||
      (f == function && body.size() == 3 + quint8(body.at(2)) && fitsQuantity(quint8(body.at(2)), asked));
  if (!fits)
    return result;
  result.state = Framing::Complete;
  result.body = body;
  return result;
}

int TModbusSerialDriver::match(const QByteArray &raw, bool earlierFirst, QByteArray *body, qsizetype *need) const
{
  // The requests it may answer: the current one and those asked before whose answers did not come.
  QList<int> owners;
  for (int i = 1; i <= m_watched.size(); ++i)
    owners << i;
  if (earlierFirst)
    owners << 0;
  else
    owners.prepend(0);
  qsizetype missing = -1;
  for (const int owner : owners) {
    const Asked &asked = askedOf(owner);
    const FrameCheck check = asked.tip == 2 ? checkAscii(raw, asked) : checkRtu(raw, asked);
    if (check.state == Framing::Complete) {
      if (body)
        *body = check.body;
      return owner;
    }
    if (check.state == Framing::NeedMore)
      missing = missing < 0 ? check.need : std::min(missing, check.need);
  }
  if (need)
    *need = missing;
  return -1;
}

int TModbusSerialDriver::readAnswer(Answer &answer, qint64 firstMs, bool earlierFirst)
{
  answer = Answer();
  if (firstMs <= 0)
    return stTimeOut;
  int rc = readBytes(answer.raw, 1, firstMs);
  if (rc != stOK)
    return rc;
  answer.at = m_clock->nowMs();
  for (;;) {
    qsizetype need = -1;
    answer.owner = match(answer.raw, earlierFirst, &answer.body, &need);
    if (answer.owner >= 0)
      return stOK;
    if (need < 0) {
      // It answers none of them: the rest of it is taken in so that it is logged whole.
      while (answer.raw.size() < kMaxAsciiFrame && (rc = readBytes(answer.raw, 1, kCharTimeOut)) == stOK) {
      }
      return rc == stTimeOut ? stOK : rc;
    }
    rc = readBytes(answer.raw, need, kCharTimeOut);
    if (rc == stTimeOut)
      return stOK;  // cut off: it answers none of them
    if (rc != stOK)
      return rc;
  }
}

qint64 TModbusSerialDriver::lateBound() const
{
  return kLateBoundTimeOuts * answerTimeOut();
}

qint64 TModbusSerialDriver::watchedLateness(const Answer &answer) const
{
  for (const Asked &asked : m_watched) {
    const FrameCheck check = asked.tip == 2 ? checkAscii(answer.raw, asked) : checkRtu(answer.raw, asked);
    if (!asked.answerSeenSince && check.state == Framing::Complete)
      return std::min(answer.at - asked.sentAt, lateBound());
  }
  return 0;
}

void TModbusSerialDriver::watchCurrent()
{
  m_watched << m_current;
  while (m_watched.size() > kMaxWatched)
    m_watched.removeFirst();
}

void TModbusSerialDriver::keepOwed()
{
  if (m_portName.isEmpty())
    return;
  if (m_currentOwed)
    watchCurrent();
  m_currentOwed = false;
  forgetOldWatched();
  m_ctx.ModbusOwedPort = m_portName;
  m_ctx.ModbusOwed.clear();
  for (const Asked &asked : std::as_const(m_watched))
    m_ctx.ModbusOwed << CommContext::ModbusOwedRequest{asked.frame, asked.request, asked.tip, asked.sentAt};
  m_watched.clear();
  m_portName.clear();
}

void TModbusSerialDriver::takeOwed()
{
  m_watched.clear();
  m_currentOwed = false;
  if (m_ctx.ModbusOwedPort == m_portName) {
    const qint64 now = m_clock->nowMs();
    for (const CommContext::ModbusOwedRequest &r : std::as_const(m_ctx.ModbusOwed))
      if (r.sentAt <= now)
        m_watched << Asked{r.frame, r.request, r.tip, r.sentAt, false};
  }
  m_ctx.ModbusOwed.clear();
  m_ctx.ModbusOwedPort.clear();
  forgetOldWatched();
}

void TModbusSerialDriver::forgetOldWatched()
{
  const qint64 oldest = m_clock->nowMs() - kWatchTimeOuts * answerTimeOut();
  while (!m_watched.isEmpty() && m_watched.first().sentAt < oldest)
    m_watched.removeFirst();
}

void TModbusSerialDriver::dropLate(const Answer &answer)
{
  const QString hex = QString::fromLatin1(answer.raw.toHex(' ').toUpper());
  if (answer.owner < 0) {
    m_ctx.modbusLogLine(QStringLiteral("E"), QStringLiteral("Неверный ответ Modbus: ") + hex);
    return;
  }
  const Asked &asked = askedOf(answer.owner);
  m_lateMs = std::max(m_lateMs, std::min(answer.at - asked.sentAt, lateBound()));
  m_lateInRow = true;
  m_ctx.modbusLogLine(QStringLiteral("E"), QStringLiteral("Регистр %1: ответ Modbus после таймаута отброшен: %2")
                                              .arg(registerOf(asked))
                                              .arg(hex));
}

int TModbusSerialDriver::receive(qint64 &P2)
{
  pumpEvents();
  P2 = 0;
  m_ctx.WriteParam = false;  // a pending write counts as answered
  if (!portOpen())
    return stNotOpened;
  forgetOldWatched();
  // A request whose answer did not come at all is asked once more: a late answer to the first ask
  // answers the second as well, and a line that stays silent is seen as soon as before. A request
  // whose answers came out of step with the requests is asked once more as well. The archive read asks
  // its blocks again itself.
  bool silenceAsked = m_current.tip == 3, stepAsked = m_current.tip == 3;
  for (;;) {
    int rc = stOK;
    const Outcome outcome = exchange(rc);
    if (outcome == Outcome::Taken) {
      P2 = 1;
      return stOK;
    }
    if (outcome == Outcome::Failed)
      return rc;
    bool *asked = outcome == Outcome::Silent ? &silenceAsked : outcome == Outcome::OutOfStep ? &stepAsked : nullptr;
    if (!asked || *asked || m_ctx.stop || m_ctx.gbo_UsrCancel)
      return outcome == Outcome::Silent || outcome == Outcome::Missed ? stTimeOut : stTelegram;
    *asked = true;
    if (outcome == Outcome::OutOfStep)
      m_ctx.modbusLogLine(QStringLiteral("M"),
                          QStringLiteral("Регистр %1: ответы Modbus не по порядку запросов, запрос повторён")
                              .arg(registerOf(m_current)));
    qint64 written = 0;
    rc = transmit(written);
    if (rc != stOK)
      return rc;
  }
}

TModbusSerialDriver::Outcome TModbusSerialDriver::exchange(int &rc)
{
  const qint64 answerMs = answerTimeOut();
  auto lineFailed = [&] {
    if (!portOpen()) {
      rc = stNotOpened;  // the link was closed while the reply came in
      return true;
    }
    if (rc > 0) {
      rc = portFailure(rc);
      return true;
    }
    return rc != stOK && rc != stTimeOut;
  };
  // Answers to requests asked before are dropped; the current one's may follow them.
  bool earlier = false;
  Answer answer;
  qint64 deadline = m_clock->nowMs() + answerMs;
  for (int answers = 0;; ++answers) {
    rc = readAnswer(answer, deadline - m_clock->nowMs(), false);
    pumpEvents();
    if (lineFailed())
      return Outcome::Failed;
    if (rc == stTimeOut) {
      answer = Answer();
      break;
    }
    if (answer.owner <= 0)
      break;
    dropLate(answer);
    m_watched.removeAt(answer.owner - 1);
    earlier = true;
    if (answers + 1 >= kMaxDrainedAnswers) {
      endReading(kNoQuiet);
      return Outcome::Missed;
    }
    deadline = m_clock->nowMs() + answerMs;
  }
  rc = stOK;
  bool currentSeen = answer.owner == 0;
  bool refused = false;
  if (answer.owner == 0 && match(answer.raw, true, nullptr, nullptr) > 0) {
    // It would answer a request asked before as well, whose answer may still come: an answer carries no
    // request number. A second answer right after it shows that it was that one's: a late answer, and
    // after it the current one's, as long after as the device takes to answer; an answer of a silent
    // line that comes once the line speaks again can be as late as the silence was long.
    const qint64 wait = std::min(answerMs, 2 * m_turnaroundMs + answerMs / 10) + watchedLateness(answer);
    Answer second;
    rc = readAnswer(second, wait, true);
    if (lineFailed())
      return Outcome::Failed;
    if (rc == stOK) {
      // In order: the first belongs to the oldest request asked before that it answers, the second to
      // the next one.
      Answer first = answer;
      first.owner = match(first.raw, true, nullptr, nullptr);
      const bool sameRequest = m_watched.at(first.owner - 1).request == m_current.request && second.owner >= 0 &&
                               askedOf(second.owner).request == m_current.request;
      dropLate(first);
      m_watched.removeAt(first.owner - 1);
      answer = Answer();
      answer.owner = kNoneTaken;
      if (sameRequest) {
        // The first was a late answer to an earlier ask of this request; the second answers this one,
        // in time or late.
        second.owner = 0;
        if (second.at - m_current.sentAt <= answerMs)
          answer = second;
        else
          dropLate(second);
        currentSeen = true;
      } else {
        second.owner = match(second.raw, true, nullptr, nullptr);
        dropLate(second);
        if (second.owner > 0)
          m_watched.removeAt(second.owner - 1);
        currentSeen = second.owner == 0;
        earlier = true;
      }
    }
    rc = stOK;
  }
  if (answer.owner == 0) {
    m_currentOwed = false;
    for (Asked &asked : m_watched)
      asked.answerSeenSince = true;
    if (!earlier)
      m_turnaroundMs = std::max(m_turnaroundMs, std::min(answer.at - m_current.sentAt, answerMs));
    if (take(answer.body))
      return Outcome::Taken;
    // The decoder refused it: no answer to what was asked.
    currentSeen = true;
    refused = true;
  }
  // No answer taken.
  const bool bad = refused || (answer.owner < 0 && !answer.raw.isEmpty());
  if (bad && !refused) {
    dropLate(answer);
    currentSeen = true;  // the current request's answer, spoiled
  }
  m_currentOwed = !currentSeen;
  const QString badAnswer = refused ? m_ctx.ModbusReplyRefused : kBadAnswer;
  if (m_ctx.stop || (!earlier && nextMissEnds())) {
    // Nothing follows that a late answer could be taken for.
    m_ctx.ModbusLastMiss = bad ? badAnswer : kSilent;
    countNoAnswer();
    return bad ? Outcome::Bad : Outcome::Silent;
  }
  bool earlierSeen = earlier;
  rc = drainLine(currentSeen, earlierSeen);
  m_currentOwed = !currentSeen;
  if (rc != stOK)
    return Outcome::Failed;
  if (m_ctx.stop)
    return Outcome::Missed;  // the line did not fall quiet
  if (!currentSeen) {
    watchCurrent();
    m_currentOwed = false;
  }
  if (earlierSeen) {
    m_ctx.ModbusLastMiss = kOutOfStep;
    return Outcome::OutOfStep;
  }
  m_ctx.ModbusLastMiss = bad ? badAnswer : currentSeen ? kLate : kSilent;
  countNoAnswer();
  return bad ? Outcome::Bad : currentSeen ? Outcome::Missed : Outcome::Silent;
}

bool TModbusSerialDriver::take(const QByteArray &body)
{
  if (m_ctx.stop)
    return true;  // reading has stopped: the reply is not decoded
  const quint8 function = quint8(body.at(1));
  const bool exception = (function & 0x80) != 0;
  if (!exception) {
    m_ctx.iCountAnswerZero = 0;
    ++m_ctx.ModbusAnswers;
    m_lateInRow = false;
  }
  const int requested = (quint8(m_current.request.at(2)) << 8) | quint8(m_current.request.at(3));
  if (m_current.tip != 3)
    m_ctx.AdrParamInt = requested;
  // An exception counts as no answer; in archive mode its decoder tells the one that ends the archive
  // from one that breaks it off.
  if (exception && m_current.tip != 3)
    m_ctx.modbusLogLine(QStringLiteral("E"), QStringLiteral("Регистр %1: %2")
                                                .arg(registerOf(m_current))
                                                .arg(ModbusExceptionText(quint8(body.at(2)))));
  TModbusReply reply;
  reply.priem_String = body;
  reply.AdrParamInt = requested;
  reply.ModbusTip = m_current.tip;
  static TModbusDecoders none;
  m_ctx.ModbusReplyRefused.clear();
  DispatchModbusReply(m_ctx, m_ctx.modbusDecoders ? *m_ctx.modbusDecoders : none, reply);
  if (!m_ctx.ModbusReplyRefused.isEmpty())
    return false;
  if (exception && m_current.tip != 3)
    countNoAnswer();
  return true;
}

int TModbusSerialDriver::drainLine(bool &currentSeen, bool &earlierSeen)
{
  // The line must stay quiet half an answer time-out, or until an answer as late as the latest one seen
  // on the link would have come; answers that come meanwhile are taken in, logged and dropped, the
  // oldest request first. It ends only on a quiet line.
  const qint64 answerMs = answerTimeOut();
  qint64 quietUntil =
      std::max(m_clock->nowMs() + answerMs / 2, m_current.sentAt + std::min(m_lateMs, lateBound()) + answerMs / 2);
  int rc = stOK;
  for (int answers = 0;; ++answers) {
    Answer late;
    rc = readAnswer(late, quietUntil - m_clock->nowMs(), true);
    if (rc != stOK)
      break;  // quiet long enough, or the port failed
    if (answers >= kMaxDrainedAnswers) {
      endReading(kNoQuiet);
      break;
    }
    dropLate(late);
    if (late.owner > 0) {
      m_watched.removeAt(late.owner - 1);
      earlierSeen = true;
    } else if (late.owner == 0) {
      currentSeen = true;
    }
    quietUntil = m_clock->nowMs() + answerMs / 2;
  }
  if (!portOpen())
    return stNotOpened;
  if (rc > 0)
    return portFailure(rc);
  return rc == stOK || rc == stTimeOut ? stOK : rc;
}

void TModbusSerialDriver::countNoAnswer()
{
  if (m_ctx.stop)
    return;
  if (++m_ctx.iCountAnswerZero <= kMaxEmptyAnswers)
    return;
  // Answers that keep coming late are no answers either, but the cause is another.
  const QString late = m_lateInRow ? QStringLiteral("Устройство отвечает позже таймаута ответа (%1 мс): ответ через %2 мс")
                                         .arg(answerTimeOut())
                                         .arg(m_lateMs)
                                   : QString();
  m_lateInRow = false;
  closeReading(late, true);
}

void TModbusSerialDriver::endReading(const QString &cause)
{
  if (!m_ctx.stop)
    closeReading(cause, false);
}

void TModbusSerialDriver::closeReading(const QString &cause, bool silent)
{
  m_ctx.iCountAnswerZero = 0;
  // An archive whose records already show has broken off: it ends as failed, the link stays.
  if (m_current.tip == 3 && m_ctx.numcol != 1 && !m_ctx.modbusGridCell(m_ctx.numcol - 1, 0).isEmpty()) {
    m_ctx.stop = true;
    m_ctx.ModbusArchiveFailure = cause.isEmpty() ? kSilent : cause;
    return;
  }
  m_ctx.ModbusNoAnswerCause = cause;
  if (silent)
    m_ctx.ask(kNoAnswer, UserPrompt::mtError, UserPrompt::mbOK, UserPrompt::mrOk);
  m_ctx.stop = true;
  m_ctx.EnableConnectModbus = true;
  m_ctx.ModbusNoAnswer = true;
  m_ctx.btnConnectModbusClick();
}

}  // namespace quorvel::comm
