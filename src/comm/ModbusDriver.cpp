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
const QString kNoQuietRepeats = QStringLiteral("Линия не затихает: прибор повторяет ответы");

// The frames of a drain: a line that does not fall quiet with one frame over and over repeats it.
struct Flood {
  QByteArray first;
  bool same = true;
  void see(const QByteArray &raw)
  {
    if (first.isEmpty())
      first = raw;
    else if (raw != first)
      same = false;
  }
  const QString &cause() const { return same ? kNoQuietRepeats : kNoQuiet; }
};

// Frames taken and requests asked that a stray frame is matched against.
constexpr int kRecentFrames = 32;
constexpr int kRecentRequests = 8;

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

// Length of a whole RTU frame by its head (address, function, byte count), whatever was asked: 0 while
// the head is not in, -1 for a function that no answer of a read or write has.
qsizetype rtuFrameLength(const QByteArray &raw)
{
  if (raw.size() < 2)
    return 0;
  const quint8 function = quint8(raw.at(1));
  if (function & 0x80)
    return 5;
  if (function == 6 || function == 16)
    return 8;
  if (function != 3 && function != 4)
    return -1;
  return raw.size() < 3 ? 0 : 5 + quint8(raw.at(2));
}

}  // namespace

QList<int> ModbusAnswerSizes(const CommContext &ctx, const QByteArray &request, qint32 tip)
{
  if (request.size() < 6 || quint8(request.at(1)) != 3)
    return {};
  const int quantity = (quint8(request.at(4)) << 8) | quint8(request.at(5));
  if (ctx.boolQS && ctx.nameQS.contains(QLatin1String("QSonic")))
    return {2 * quantity, 4 * quantity};
  const bool size32 = !ctx.boolQS && tip != 3 && ctx.modbusOptions.size32();
  return {(size32 ? 4 : 2) * quantity};
}

QByteArray ModbusStepCheck(const CommContext &ctx, const QList<QByteArray> &reading, qint32 tip)
{
  if (reading.isEmpty() || reading.first().size() < 6)
    return {};
  QList<QByteArray> candidates = reading;
  QByteArray wide = reading.first().left(6);
  wide[4] = 0;
  wide[5] = 3;
  candidates.insert(reading.size(), wide);
  auto unlike = [&](const QByteArray &r, qsizetype fromEnd) {
    const QList<int> own = ModbusAnswerSizes(ctx, r, tip);
    if (own.isEmpty())
      return false;
    for (qsizetype i = std::max<qsizetype>(0, reading.size() - fromEnd); i < reading.size(); ++i)
      for (const int n : ModbusAnswerSizes(ctx, reading.at(i), tip))
        if (own.contains(n))
          return false;
    return true;
  };
  for (const qsizetype fromEnd : {2, 1})
    for (const QByteArray &r : std::as_const(candidates))
      if (unlike(r, fromEnd))
        return r;
  return {};
}

void EndModbusConnection(CommContext &ctx, const QString &cause)
{
  ctx.iCountAnswerZero = 0;
  ctx.ModbusNoAnswerCause = cause;
  ctx.stop = true;
  ctx.EnableConnectModbus = true;
  ctx.ModbusNoAnswer = true;
  ctx.btnConnectModbusClick();
}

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
      m_openedAt = m_clock->nowMs();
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
  // What came while no ask waited: a late answer of an owed ask is dropped; a frame more than the asks
  // shows the reading out of step, and nothing is asked until the line has been quiet.
  if (m_currentOwed)
    watchCurrent();
  m_currentOwed = false;
  forgetOldWatched();
  if (!collectPending()) {
    int rc = stOK;
    drainLine(rc);
    return rc != stOK ? rc : stTelegram;
  }
  m_current = Asked{frame, request, tip, 0};
  remember(m_recentRequests, request);
  return transmit(P2);
}

int TModbusSerialDriver::transmit(qint64 &P2)
{
  // Bytes that make no frame (line noise, a frame cut off) are not the answer to this one.
  if (bytesWaiting() > 0) {
    QString none;
    qint64 what = 2, unused = 0;
    TSerialDriver::handle(fnClear, none, what, unused, {});
  }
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

int TModbusSerialDriver::registerOf(const Asked &asked) const
{
  if (asked.request.size() < 4)
    return 0;
  const int wire = (quint8(asked.request.at(2)) << 8) | quint8(asked.request.at(3));
  return !m_ctx.boolQS && asked.tip != 3 ? wire + m_ctx.Logiclevel : wire;
}

int TModbusSerialDriver::waitStatus(int rc)
{
  if (!portOpen())
    return stNotOpened;
  if (rc > 0)
    return portFailure(rc);
  return rc == stTimeOut ? stOK : rc;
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

TModbusSerialDriver::FrameCheck TModbusSerialDriver::checkFrame(const QByteArray &raw, const Asked &asked) const
{
  return asked.tip == 2 ? checkAscii(raw, asked) : checkRtu(raw, asked);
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
    } else if (const QList<int> sizes = ModbusAnswerSizes(m_ctx, asked.request, asked.tip);
               !sizes.isEmpty() && !sizes.contains(quint8(frame.at(2)))) {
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
      (f == function && body.size() == 3 + quint8(body.at(2)) &&
       (ModbusAnswerSizes(m_ctx, asked.request, asked.tip).isEmpty() ||
        ModbusAnswerSizes(m_ctx, asked.request, asked.tip).contains(quint8(body.at(2)))));
  if (!fits)
    return result;
  result.state = Framing::Complete;
  result.body = body;
  return result;
}


int TModbusSerialDriver::match(const QByteArray &raw, bool outstanding, QByteArray *body, qsizetype *need) const
{
  // An owed ask of another request first: a frame that may be its answer is never taken for the current
  // request. The current request's own asks are one: any of its frames answers its register.
  qsizetype missing = -1;
  int own = -1;
  auto complete = [&](const Asked &asked) {
    const FrameCheck check = checkFrame(raw, asked);
    if (check.state == Framing::NeedMore)
      missing = missing < 0 ? check.need : std::min(missing, check.need);
    if (check.state == Framing::Complete && body)
      *body = check.body;
    return check.state == Framing::Complete;
  };
  for (int i = 0; i < m_watched.size(); ++i) {
    const Asked &asked = m_watched.at(i);
    const bool same = asked.request == m_current.request;
    if (same && own >= 0)
      continue;
    if (complete(asked)) {
      if (!same)
        return i + 1;
      own = i + 1;
    }
  }
  if (outstanding && complete(m_current))
    return kCurrent;
  if (own >= 0) {
    if (body)
      complete(m_watched.at(own - 1));
    return own;
  }
  if (need)
    *need = missing;
  return kNone;
}

bool TModbusSerialDriver::strayFrame(const QByteArray &raw) const
{
  if (m_recentFrames.contains(raw))
    return true;
  const QByteArray body = m_current.tip == 2 ? CheckedAscii(raw) : CheckedRtu(raw);
  if (body.size() < 2 || m_current.request.isEmpty() || body.at(0) != m_current.request.at(0))
    return false;
  for (const QByteArray &request : m_recentRequests)
    if (checkFrame(raw, Asked{{}, request, m_current.tip, 0}).state == Framing::Complete)
      return true;
  return false;
}

int TModbusSerialDriver::readFrame(Answer &answer, qint64 firstMs, bool outstanding)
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
    answer.owner = match(answer.raw, outstanding, &answer.body, &need);
    if (answer.owner >= 0)
      return stOK;
    if (need < 0) {
      // It answers no ask: the rest of its frame is taken in (all that comes when it makes no frame).
      for (;;) {
        bool more = false;
        if (m_current.tip == 2) {
          more = answer.raw.indexOf("\r\n") < 0;
        } else {
          const qsizetype length = rtuFrameLength(answer.raw);
          more = length <= 0 || answer.raw.size() < length;
        }
        if (!more || answer.raw.size() >= kMaxAsciiFrame)
          break;
        rc = readBytes(answer.raw, 1, kCharTimeOut);
        if (rc != stOK)
          break;
      }
      if (rc != stOK && rc != stTimeOut)
        return rc;
      answer.owner = strayFrame(answer.raw) ? kUnasked : kBad;
      return stOK;
    }
    rc = readBytes(answer.raw, need, kCharTimeOut);
    if (rc == stTimeOut) {
      answer.owner = kBad;  // cut off
      return stOK;
    }
    if (rc != stOK)
      return rc;
  }
}

bool TModbusSerialDriver::collectPending()
{
  bool inStep = true;
  int rc = stOK;
  for (int frames = 0; frames < kMaxDrainedAnswers && bytesWaiting() > 0; ++frames) {
    Answer answer;
    rc = readFrame(answer, kCharTimeOut, false);
    if (rc != stOK)
      break;
    drop(answer);
    if (answer.owner == kUnasked && m_current.tip != 3)
      inStep = false;
  }
  if (rc > 0)
    portFailure(rc);
  if (!inStep)
    shifted();
  return inStep;
}

qint64 TModbusSerialDriver::lateBound() const
{
  return kLateBoundTimeOuts * answerTimeOut();
}

qint64 TModbusSerialDriver::settleMs() const
{
  const qint64 answerMs = answerTimeOut();
  return std::min(answerMs, 2 * m_turnaroundMs + answerMs / 10);
}

void TModbusSerialDriver::remember(QList<QByteArray> &list, const QByteArray &item)
{
  list.removeAll(item);
  list << item;
  while (list.size() > (&list == &m_recentFrames ? kRecentFrames : kRecentRequests))
    list.removeFirst();
}

void TModbusSerialDriver::watchCurrent()
{
  m_watched << m_current;
  while (m_watched.size() > kMaxWatched)
    m_watched.removeFirst();
}

int TModbusSerialDriver::owedOfCurrent() const
{
  return int(std::count_if(m_watched.begin(), m_watched.end(),
                           [this](const Asked &asked) { return asked.request == m_current.request; }));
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
  m_recentFrames.clear();
  m_recentRequests.clear();
  m_currentOwed = false;
  if (m_ctx.ModbusOwedPort == m_portName) {
    const qint64 now = m_clock->nowMs();
    for (const CommContext::ModbusOwedRequest &r : std::as_const(m_ctx.ModbusOwed))
      if (r.sentAt <= now) {
        m_watched << Asked{r.frame, r.request, r.tip, r.sentAt};
        remember(m_recentRequests, r.request);
      }
  }
  m_ctx.ModbusOwed.clear();
  m_ctx.ModbusOwedPort.clear();
  forgetOldWatched();
}

void TModbusSerialDriver::forgetAnswered()
{
  // The device has answered these requests and the line has been quiet since: an in-order device would
  // have sent what it still owed them, a busy one dropped those asks.
  m_watched.erase(std::remove_if(m_watched.begin(), m_watched.end(),
                                 [this](const Asked &asked) { return m_answering.contains(asked.request); }),
                  m_watched.end());
  m_answering.clear();
}

void TModbusSerialDriver::forgetOldWatched()
{
  const qint64 oldest = m_clock->nowMs() - kWatchTimeOuts * answerTimeOut();
  while (!m_watched.isEmpty() && m_watched.first().sentAt < oldest)
    m_watched.removeFirst();
}

void TModbusSerialDriver::drop(const Answer &answer)
{
  const QString hex = QString::fromLatin1(answer.raw.toHex(' ').toUpper());
  if (answer.owner == kBad) {
    m_ctx.modbusLogLine(QStringLiteral("E"), QStringLiteral("Неверный ответ Modbus: ") + hex);
    return;
  }
  if (answer.owner == kUnasked) {
    m_ctx.modbusLogLine(QStringLiteral("E"), QStringLiteral("Ответ Modbus без запроса отброшен: ") + hex);
    return;
  }
  const Asked asked = answer.owner == kCurrent ? m_current : m_watched.at(answer.owner - 1);
  if (answer.owner > 0) {
    m_watched.removeAt(answer.owner - 1);
    if (!m_answering.contains(asked.request))
      m_answering << asked.request;
  }
  // An answer owed since before the port opened tells nothing of how late this device answers.
  if (asked.sentAt >= m_openedAt)
    m_lateMs = std::max(m_lateMs, std::min(answer.at - asked.sentAt, lateBound()));
  m_lateInRow = true;
  m_ctx.modbusLogLine(QStringLiteral("E"), QStringLiteral("Регистр %1: ответ Modbus после таймаута отброшен: %2")
                                              .arg(registerOf(asked))
                                              .arg(hex));
}

void TModbusSerialDriver::shifted()
{
  if (m_current.tip != 3)
    m_ctx.ModbusShifted = true;
}

int TModbusSerialDriver::receive(qint64 &P2)
{
  pumpEvents();
  P2 = 0;
  m_ctx.WriteParam = false;  // a pending write counts as answered
  if (!portOpen())
    return stNotOpened;
  forgetOldWatched();
  // A request that got no answer, a late one or a spoiled one is asked again, and nothing else until it
  // is answered: its late answers answer its register only. The archive read asks its blocks again itself.
  for (;;) {
    int rc = stOK;
    const Outcome outcome = exchange(rc);
    if (outcome == Outcome::Taken) {
      P2 = 1;
      return stOK;
    }
    if (outcome == Outcome::Failed)
      return rc;
    if (outcome == Outcome::Shifted || m_current.tip == 3 || m_ctx.stop || m_ctx.gbo_UsrCancel)
      return outcome == Outcome::Silent || outcome == Outcome::Late ? stTimeOut : stTelegram;
    m_ctx.modbusLogLine(QStringLiteral("M"), ModbusAskedAgain(registerOf(m_current)));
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
  // Late answers of owed asks are dropped; the current one's may follow them.
  bool earlier = false;
  Answer answer;
  Flood flood;
  qint64 deadline = m_current.sentAt + answerMs;
  for (int frames = 0;; ++frames) {
    rc = readFrame(answer, deadline - m_clock->nowMs(), true);
    pumpEvents();
    if (lineFailed())
      return Outcome::Failed;
    if (rc == stTimeOut) {
      answer = Answer();
      break;
    }
    if (answer.owner == kCurrent || answer.owner == kBad)
      break;
    if (answer.owner == kUnasked && m_current.tip != 3) {
      // A frame more than the asks: the reading is a frame behind, or the line repeats.
      drop(answer);
      shifted();
      watchCurrent();
      m_currentOwed = false;
      drainLine(rc);
      return rc != stOK ? Outcome::Failed : Outcome::Shifted;
    }
    drop(answer);
    earlier = true;
    flood.see(answer.raw);
    if (frames + 1 >= kMaxDrainedAnswers) {
      endReading(flood.cause());
      return Outcome::Late;
    }
    deadline = std::max(deadline, m_clock->nowMs() + answerMs / 2);
  }
  rc = stOK;
  if (answer.owner == kCurrent && m_current.tip == 3 && !(quint8(answer.body.at(1)) & 0x80) &&
      m_recentFrames.contains(answer.raw)) {
    // A record equal to one taken lately (records differ from block to block): a copy the line repeats
    // when the block's own answer follows it, else what the device answered.
    Answer next;
    rc = readFrame(next, settleMs(), true);
    if (lineFailed())
      return Outcome::Failed;
    if (rc == stOK && next.owner == kCurrent) {
      answer.owner = kUnasked;
      drop(answer);
      answer = next;
    } else if (rc == stOK) {
      drop(next);
    }
    rc = stOK;
  }
  if (answer.owner == kCurrent) {
    m_currentOwed = false;
    if (!earlier && owedOfCurrent() == 0)
      m_turnaroundMs = std::max(m_turnaroundMs, std::min(answer.at - m_current.sentAt, answerMs));
    if (!settle(rc) || !checkStep(rc))
      return rc != stOK ? Outcome::Failed : Outcome::Shifted;
    if (take(answer.body)) {
      remember(m_recentFrames, answer.raw);
      return Outcome::Taken;
    }
    // The decoder refused it: no answer to what was asked.
    drainLine(rc);
    if (rc != stOK)
      return Outcome::Failed;
    m_ctx.ModbusLastMiss = m_ctx.ModbusReplyRefused;
    countNoAnswer();
    return Outcome::Bad;
  }
  const bool bad = answer.owner == kBad;
  if (bad) {
    drop(answer);  // the current request's answer, spoiled
    m_currentOwed = false;
  }
  if (m_ctx.stop || nextMissEnds()) {
    // Nothing follows that a late answer could be taken for.
    m_ctx.ModbusLastMiss = bad ? kBadAnswer : earlier ? kLate : kSilent;
    countNoAnswer();
    return bad ? Outcome::Bad : Outcome::Silent;
  }
  if (m_currentOwed)
    watchCurrent();
  m_currentOwed = false;
  bool stray = false;
  // An archive record carries its number: one that comes late for the block asked is checked by it.
  Answer lateRecord;
  const bool numbered = m_current.tip == 3 && archiveByteCount(m_ctx.TypeDevice) == 92;
  const bool spoke = drainLine(rc, &stray, numbered ? &lateRecord : nullptr);
  if (rc != stOK)
    return Outcome::Failed;
  if (m_ctx.stop)
    return Outcome::Late;  // the line did not fall quiet
  if (stray && m_current.tip != 3)
    return Outcome::Shifted;
  if (!lateRecord.raw.isEmpty()) {
    if (take(lateRecord.body)) {
      remember(m_recentFrames, lateRecord.raw);
      return Outcome::Taken;
    }
    m_ctx.ModbusLastMiss = m_ctx.ModbusReplyRefused;
    countNoAnswer();
    return Outcome::Bad;
  }
  m_ctx.ModbusLastMiss = bad ? kBadAnswer : earlier || spoke ? kLate : kSilent;
  countNoAnswer();
  return bad ? Outcome::Bad : earlier || spoke ? Outcome::Late : Outcome::Silent;
}

bool TModbusSerialDriver::settle(int &rc)
{
  // Frames the earlier asks of this request still owe: an in-order device sends them one after the
  // other; a busy one dropped those asks.
  rc = stOK;
  Flood flood;
  for (int frames = 0; owedOfCurrent() > 0; ++frames) {
    Answer late;
    rc = readFrame(late, settleMs(), false);
    if (rc != stOK)
      break;
    drop(late);
    flood.see(late.raw);
    if (late.owner == kUnasked && m_current.tip != 3) {
      shifted();
      drainLine(rc);
      return false;
    }
    if (frames + 1 >= kMaxDrainedAnswers) {
      endReading(flood.cause());
      break;
    }
  }
  if (rc == stTimeOut) {
    if (!m_answering.contains(m_current.request))
      m_answering << m_current.request;
    forgetAnswered();
  }
  rc = waitStatus(rc);
  return rc == stOK;
}

bool TModbusSerialDriver::checkStep(int &rc)
{
  rc = stOK;
  const QByteArray check = std::exchange(m_ctx.ModbusCheckRequest, QByteArray());
  if (check.isEmpty() || m_current.tip == 3 || m_ctx.stop)
    return true;
  // A line one frame behind delivers the last request's own answer now, which does not fit the check; a
  // line in step brings the check's answer, or nothing.
  if (!collectPending()) {
    drainLine(rc);
    return false;
  }
  const Asked closing = m_current;
  const QByteArray frame = m_current.tip == 2 ? AsciiFrame(check) : RtuFrame(check);
  m_current = Asked{frame, check, closing.tip, 0};
  remember(m_recentRequests, check);
  qint64 written = 0;
  rc = transmit(written);
  bool inStep = true;
  for (int frames = 0; rc == stOK && frames < kMaxDrainedAnswers; ++frames) {
    Answer answer;
    rc = readFrame(answer, m_current.sentAt + answerTimeOut() - m_clock->nowMs(), true);
    if (rc != stOK)
      break;
    if (answer.owner == kCurrent) {
      m_currentOwed = false;
      break;
    }
    drop(answer);
    if (answer.owner == kUnasked || answer.owner == kBad) {
      inStep = false;
      break;
    }
  }
  if (m_currentOwed)
    watchCurrent();
  m_currentOwed = false;
  m_current = closing;
  rc = waitStatus(rc);
  if (rc == stOK && !inStep) {
    shifted();
    drainLine(rc);
  }
  return rc == stOK && inStep;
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


bool TModbusSerialDriver::drainLine(int &rc, bool *stray, Answer *lateRecord)
{
  // The line must stay quiet half an answer time-out, or until an answer as late as the latest one seen
  // on the link would have come; frames that come meanwhile are taken in, logged and dropped, the oldest
  // owed ask first. It ends only on a quiet line.
  const qint64 answerMs = answerTimeOut();
  qint64 quietUntil =
      std::max(m_clock->nowMs() + answerMs / 2, m_current.sentAt + std::min(m_lateMs, lateBound()) + answerMs / 2);
  bool spoke = false;
  Flood flood;
  rc = stOK;
  for (int frames = 0;; ++frames) {
    Answer late;
    rc = readFrame(late, quietUntil - m_clock->nowMs(), false);
    if (rc != stOK)
      break;  // quiet long enough, or the port failed
    flood.see(late.raw);
    if (frames >= kMaxDrainedAnswers) {
      endReading(flood.cause());
      break;
    }
    spoke = true;
    if (lateRecord && lateRecord->raw.isEmpty() && late.owner > 0 &&
        m_watched.at(late.owner - 1).request == m_current.request && !(quint8(late.body.at(1)) & 0x80)) {
      m_ctx.modbusLogLine(QStringLiteral("M"),
                          QStringLiteral("Регистр %1: запись архива пришла после таймаута ответа, проверяется её номер")
                              .arg(registerOf(m_current)));
      m_watched.removeAt(late.owner - 1);
      if (!m_answering.contains(m_current.request))
        m_answering << m_current.request;
      *lateRecord = late;
      quietUntil = m_clock->nowMs() + answerMs / 2;
      continue;
    }
    drop(late);
    if (late.owner == kUnasked) {
      shifted();
      if (stray)
        *stray = true;
    }
    quietUntil = m_clock->nowMs() + answerMs / 2;
  }
  if (rc == stTimeOut)
    forgetAnswered();
  rc = waitStatus(rc);
  return spoke;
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
  if (silent)
    m_ctx.ask(kNoAnswer, UserPrompt::mtError, UserPrompt::mbOK, UserPrompt::mrOk);
  EndModbusConnection(m_ctx, cause);
}

}  // namespace quorvel::comm
