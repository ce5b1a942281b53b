/*
 * Holds a session with an IEC device over a bound connection driver: signOn wakes the device and
 * reads its identification, modeSelection acknowledges it with a baud rate and mode, telegram
 * exchanges P, W, E and R orders, and signOff ends the session. handle checks the state bits
 * before passing a call on to these steps. Serial answers are read character by character, while
 * with mbo_UseWiFi they are collected from the receive buffer in the shared context. An XOR check
 * character guards each telegram, and a modem's "NO CARRIER" found in the stream ends the work by
 * an exception.
 */
#include "comm/IecDriver.h"

#include "comm/CommErrors.h"
#include "common/IniFile.h"

#include <cstring>

namespace quorvel::comm {

namespace {

constexpr int kBaudTable[8] = {300, 600, 1200, 2400, 4800, 9600, 19200, 38400};

// The modem's result code when the carrier is lost.
const QByteArray kNoCarrier("NO CARRIER");

// Device types whose archive answers carry record numbers the driver checks.
bool checksAnswerNumbers(const QString &type)
{
  static const QStringList types = {QStringLiteral("TC220"), QStringLiteral("TC215"), QStringLiteral("TC210"),
                                    QStringLiteral("EK290"), QStringLiteral("TK220"), QStringLiteral("ОРН-TK12"),
                                    QStringLiteral("EK280R"), QStringLiteral("EK280")};
  return types.contains(type);
}

// The types whose record number alone decides (no global number).
bool recordNumberOnly(const QString &type)
{
  static const QStringList types = {QStringLiteral("TC215"), QStringLiteral("TC210"), QStringLiteral("TC220"),
                                    QStringLiteral("TK220"), QStringLiteral("ОРН-TK12")};
  return types.contains(type);
}

// Text of the n-th bracket pair (0-based); `found` false when there is none.
QString bracketText(const QString &text, int n, bool *found)
{
  // Each round moves past one complete pair: for "(12)(345)" n = 0 gives "12" and n = 1 gives
  // "345". A bracket that is never closed ends the search.
  qsizetype pos = 0;
  for (int i = 0;; ++i) {
    const qsizetype open = text.indexOf(QLatin1Char('('), pos);
    const qsizetype close = open < 0 ? -1 : text.indexOf(QLatin1Char(')'), open);
    if (close < 0) {
      *found = false;
      return {};
    }
    if (i == n) {
      *found = true;
      return text.mid(open + 1, close - open - 1);
    }
    pos = close + 1;
  }
}

bool lettersEqual(QChar a, char b)
{
  return a.toUpper() == QLatin1Char(b);
}

}  // namespace

TIecTimeouts TIecTimeouts::fromFile(const QString &iniPath)
{
  TIecTimeouts t;
  const common::IniFile ini(iniPath);
  const auto read = [&](const char *key, qint32 &value) {
    bool ok = false;
    const int v = ini.readString(QStringLiteral("CONNECT"), QLatin1String(key)).trimmed().toInt(&ok);
    // A missing or non-numeric entry leaves the default that TIecTimeouts already holds.
    if (ok)
      value = v;
  };
  read("FirstSignTO", t.min_FirstSignTO);
  read("NextSignTO", t.min_NextSignTO);
  read("IdentFirstSignTO", t.min_IdentFirstSignTO);
  read("IdentNextSignTO", t.min_IdentNextSignTO);
  return t;
}

TIecDriver::TIecDriver(CommContext &ctx, const TIecTimeouts &t)
    : timeouts(t), m_ctx(ctx), mlo_TimeOut(t.min_FirstSignTO)
{
}

// The driver keeps the addresses, not copies, so the three variables must live as long as the
// driver uses them; telegram and answerSeenBefore write to them.
void TIecDriver::bindAnswerNumbers(qint32 &number, qint32 &globalNumber, qint32 &recording)
{
  m_answerNumber = &number;
  m_answerGlobal = &globalNumber;
  m_answerRecording = &recording;
}

// --- Wire format ---------------------------------------------------------------------------------

char TIecDriver::BCC(const QByteArray &bytes)
{
  char x = 0;
  for (const char b : bytes)
    x = char(x ^ b);
  return x;
}

// The check character covers everything from the letter to ETX but not the leading SOH. Data that
// does not fit the request buffer is cut off without an error.
QByteArray TIecDriver::buildTelegram(char letter, int number, const QByteArray &data)
{
  QByteArray body;
  body.append(letter).append(char('0' + (number & 0x0F))).append(kSTX);
  // The request buffer holds 256 characters: SOH, letter, digit, STX, data, ETX.
  body.append(data.left(kRequestSize - 6)).append(kETX);
  return QByteArray(1, kSOH) + body + BCC(body);
}

// The check character of 'B', '0', ETX is 0x42 ^ 0x30 ^ 0x03 = 0x71.
QByteArray TIecDriver::signOffFrame()
{
  const QByteArray body = QByteArrayLiteral("B0") + kETX;
  return QByteArray(1, kSOH) + body + BCC(body);
}

// Searches for LNT, AGE or ORN at any position and in any case, so characters in front of the
// maker's letters do no harm. The model stands 6 to 8 places after the match: "/LNT5EK270" matches
// at 1 and yields "270". For an unlisted model devType is left untouched although the result is
// true.
bool TIecDriver::recognise(const QByteArray &ident, QString *devType)
{
  // Positions past the end read as a zero character, so the look-ahead needs no length checks.
  const auto at = [&](qsizetype i) { return QChar(i < ident.size() ? QLatin1Char(ident.at(i)) : QChar(0)); };
  for (qsizetype n = 0; n <= kIdentSize; ++n) {
    const QChar c = at(n);
    const bool lnt = lettersEqual(c, 'L') && lettersEqual(at(n + 1), 'N') && lettersEqual(at(n + 2), 'T');
    const bool age = lettersEqual(c, 'A') && lettersEqual(at(n + 1), 'G') && lettersEqual(at(n + 2), 'E');
    if (lnt || age) {
      const QString model = QString(at(n + 6)) + at(n + 7) + at(n + 8);
      if (model == QLatin1String("271"))
        *devType = QStringLiteral("ЭK270");
      else if (model == QLatin1String("270"))
        *devType = QStringLiteral("EK270");
      return true;
    }
    if (lettersEqual(c, 'O') && lettersEqual(at(n + 1), 'R') && lettersEqual(at(n + 2), 'N')) {
      if (lettersEqual(at(n + 4), 'T') && lettersEqual(at(n + 5), 'C')
          && QString(at(n + 6)) + at(n + 7) + at(n + 8) == QLatin1String("210"))
        *devType = QStringLiteral("ОРН-TK12");
      return true;
    }
  }
  return false;
}

bool TIecDriver::deviceError(const QString &answer, int *code)
{
  if (!answer.startsWith(QLatin1String("(#")))
    return false;
  // The number is taken from the fourth character up to the bracket: "(#0018)" gives "018", so the
  // code is 18.
  const qsizetype close = answer.indexOf(QLatin1Char(')'));
  bool ok = false;
  const int n = answer.mid(3, close < 0 ? -1 : close - 3).toInt(&ok);
  *code = ok ? n : 0;
  return true;
}

// The digit is an index into kBaudTable: '5' gives 9600. Anything outside '0' to '7', such as the
// blank that stands for "unknown", gives 0.
int TIecDriver::baudOfChar(QChar c)
{
  const int d = c.unicode() - '0';
  return d >= 0 && d <= 7 ? kBaudTable[d] : 0;
}

// --- Connection driver access ----------------------------------------------------------------------

// A connection driver reports a failure of the system (a port that vanished) as the positive system
// error code; the protocol reports it as a port failure, apart from the device's own error codes.
int TIecDriver::conn(int fn, QString &Str, qint64 p1, qint64 p2)
{
  const int rc = mpf_ConnDriver->DriverProc(fn, Str, p1, p2);
  if (rc <= 0)
    return rc;
  m_ctx.logLine(QStringLiteral("E"), QStringLiteral("Ошибка порта: %1 (системная ошибка %2)")
                                        .arg(QString::fromLocal8Bit(std::strerror(rc)))
                                        .arg(rc));
  return stHardware;
}

int TIecDriver::conn(int fn, qint64 p1, qint64 p2)
{
  QString none;
  return conn(fn, none, p1, p2);
}

int TIecDriver::setConn(int item, qint64 value)
{
  return conn(fnSetSingleValue, item, value);
}

int TIecDriver::sendBytes(const QByteArray &bytes)
{
  QString text = textOfBytes(bytes);
  return conn(fnSend, text, bytes.size(), 0);
}

// One character. The buffer handed down starts with `c`: a connection driver that does not write
// into the caller's buffer (TCP outside the multi-block mode) leaves it as it was.
int TIecDriver::receiveChar(QChar &c)
{
  QString one(1, c);
  const int rc = conn(fnReceive, one, 1, 0);
  if (!one.isEmpty())
    c = one.at(0);
  return rc;
}

// Returns true when the idle callback asks to stop. With a callback the wait is cut into slices of
// at most 10 ms so that it is polled often; without one the wait cannot be interrupted.
bool TIecDriver::pause(qint64 ms)
{
  Clock &clock = *m_ctx.clock;
  if (!mpf_Idle) {
    clock.wait(ms);
    return false;
  }
  const qint64 end = clock.nowMs() + ms;
  while (clock.nowMs() < end) {
    if (mpf_Idle() != 0)
      return true;
    clock.wait(qMin<qint64>(10, end - clock.nowMs()));
  }
  return false;
}

bool TIecDriver::sharedBufferEndsWith(char c) const
{
  qsizetype len = 0;
  while (len < qsizetype(m_ctx.buferByte.size()) && m_ctx.buferByte[size_t(len)] != 0)
    ++len;
  if (len == 0)
    return false;
  // The mark is last when no check character shows after it (a zero check looks like the end of
  // the text), and last but one when the check character follows.
  return m_ctx.buferByte[size_t(len - 1)] == quint8(c) || (len > 1 && m_ctx.buferByte[size_t(len - 2)] == quint8(c));
}

QByteArray TIecDriver::sharedBufferBytes() const
{
  // The length is held between 0 and 4000, so a wrong count cannot reach past the array. Unlike
  // sharedBufferText, this does not stop at a zero byte.
  const int n = qBound(0, m_ctx.iCountLenAnswer, int(m_ctx.buferByte.size()) - 1);
  return QByteArray(reinterpret_cast<const char *>(m_ctx.buferByte.data()), n);
}

QString TIecDriver::sharedBufferText() const
{
  QByteArray bytes;
  for (quint8 b : m_ctx.buferByte) {
    if (b == 0)
      break;
    bytes.append(char(b));
  }
  return textOfBytes(bytes);
}

// --- Entry ---------------------------------------------------------------------------------------

int TIecDriver::handle(int fn, QString &Str, qint64 &P1, qint64 &P2, const TDriverPtr &ptr)
{
  const bool init = has(isInitialized);
  const bool ready = init && has(isConnected) && has(isOpen);
  int rc = 0;
  switch (fn) {
  case fnInit:
    // The sign-off needs the bound driver, so it comes before the state and the pointer are reset.
    if (has(isOpen) && mpf_ConnDriver)
      signOff();
    mse_State = isInitialized;
    mpf_ConnDriver = nullptr;
    // A start rate of 0 makes signOn use 300 and lets modeSelection change the port's rate later;
    // a maximum of 0 means no limit.
    mlo_StartBaud = P1;
    mlo_MaxBaud = P2;
    mch_BaudID = QLatin1Char(' ');
    break;
  case fnConnect:
    if (!init) {
      rc = stNotInitialized;
    } else if (!ptr.driver) {
      rc = stDrvAddNil;
    } else {
      qint64 s1 = 0, s2 = 0;
      QString none;
      rc = ptr.driver->DriverProc(fnGetStatus, none, s1, s2);
      // The connection driver must be initialised and open with no other bit set (1 + 8 = 9) and
      // have no pending error.
      if (rc == 0 && (s1 != (gsInitialized | gsOpen) || s2 != 0))
        rc = stErrorDuringConnect;
      if (rc == 0) {
        mpf_ConnDriver = ptr.driver;
        mse_State |= isConnected;
      }
    }
    break;
  case fnOpen:
    rc = !(init && has(isConnected)) ? stNotConnected : signOn(Str, P2);
    break;
  case fnSend: {
    if (!ready) {
      rc = stNotOpened;
      break;
    }
    const char letter = char(P1 & 0x7F);
    const bool allowed = (letter == 'P' && (P2 == 0 || P2 == 1)) || ((letter == 'W' || letter == 'E') && P2 == 1);
    rc = allowed ? telegram(letter, int(P2), Str, false, nullptr) : stOrderNotAvail;
    break;
  }
  // Str carries the request in and the answer out. Orders 7 and 9 are accepted only after
  // modeSelection has chosen mode 6.
  case fnReceive: {
    if (!ready) {
      rc = stNotOpened;
      break;
    }
    const bool allowed = P2 == 1 || P2 == 3 || P2 == 5 || P2 == 6 || ((P2 == 7 || P2 == 9) && min_Mode == 6);
    rc = allowed ? telegram('R', int(P2), Str, true, ptr.driver) : stOrderNotAvail;
    break;
  }
  // Only the state is checked; the port needs no clearing here because telegram clears it before
  // each round.
  case fnClear:
    rc = ready ? 0 : stNotOpened;
    break;
  case fnClose:
    rc = ready ? signOff() : stNotOpened;
    break;
  case fnDisconnect:
    if (has(isOpen))
      rc = stAlreadyOpened;
    else if (!(init && has(isConnected)))
      rc = stNotConnected;
    else {
      // The connection driver is only released, not closed; whoever opened it still has to close
      // it.
      mpf_ConnDriver = nullptr;
      mse_State &= ~unsigned(isConnected);
    }
    break;
  case fnEnd:
    if (!init) {
      rc = stNotInitialized;
      break;
    }
    if (has(isConnected)) {
      qint64 a = 0, b = 0;
      QString none;
      rc = handle(fnDisconnect, none, a, b, {});
    }
    mse_State &= ~unsigned(isInitialized);
    break;
  case fnGetStatus:
    P2 = min_Error;
    min_Error = 0;
    P1 = mse_State;
    return 0;
  case fnGetPropertys:
    P2 = kVersion;
    P1 = prNone;
    break;
  case fnSetSingleValue:
    if (!init) {
      rc = stNotOpened;
      break;
    }
    switch (P1) {
    case svIdleFunction: mpf_Idle = ptr.idle; break;
    case 6: mlo_TimeOut = P2; break;
    case 7: min_Attempts = int(P2); break;
    case 8: mdw_ReceiveBufferSize = int(P2); break;
    default: rc = stOrderUnkown;
    }
    break;
  case fnSpecialFunc1:
    if (!ready)
      rc = stNotOpened;
    else if (P1 == 1 || P1 == 6 || P1 == '1' || P1 == '6')
      rc = modeSelection(Str, P1, P2);
    else
      rc = stOrderNotAvail;
    break;
  default:
    rc = stOrderUnkown;
  }
  // The last failure is kept until fnGetStatus fetches it; a later success does not erase it.
  if (rc != 0)
    min_Error = rc;
  return rc;
}

// --- Sign-on -------------------------------------------------------------------------------------

int TIecDriver::readIdentification(QByteArray &ident, int *stop)
{
  *stop = 0;
  const int first = timeouts.min_IdentFirstSignTO, next = timeouts.min_IdentNextSignTO;
  setConn(svTimeOut, first);
  if (m_ctx.gre_Settings.mbo_UseWiFi) {
    // TCP (also in the multi-block mode, whose receive of a text without a colon only polls): the
    // answer arrives in the shared receive buffer. The identification time-outs bound the wait,
    // since a receive over TCP may return 0 whether or not anything came.
    Clock &clock = *m_ctx.clock;
    qint64 deadline = clock.nowMs() + first;
    for (;;) {
      QString none;
      const int rc = conn(fnReceive, none, 1, 0);
      if (rc != 0)
        return rc;
      const QString text = sharedBufferText().left(kIdentSize);
      if (!text.isEmpty()) {
        // ident is replaced, not extended, because each pass takes the text from the start of the
        // shared buffer.
        ident = bytesOfText(text);
        setConn(svTimeOut, next);
        if (ident.indexOf(kLF) > 0)
          return 0;
        deadline = clock.nowMs() + next;
      }
      // At the deadline whatever has come counts as the answer, even without a line feed;
      // recognise then decides whether it is usable.
      if (clock.nowMs() >= deadline)
        return ident.isEmpty() ? stTimeOut : 0;
    }
  }
  int rc = 0;
  for (int i = 0; i < kIdentSize; ++i) {
    QChar c(0);
    rc = receiveChar(c);
    if (rc != 0)
      break;
    ident.append(char(c.unicode() & 0xFF));
    *stop = i + 1;
    // The first character may take as long as the device needs to react; from the second on the
    // time-out between characters applies.
    if (i == 0)
      setConn(svTimeOut, next);
    // A line feed in first place does not end the line, since it can be the tail of something sent
    // before the identification.
    if (c == QLatin1Char(kLF) && i > 0)
      break;
  }
  return rc;
}

int TIecDriver::signOn(QString &Str, qint64 P2)
{
  // Forgetting the old mode keeps orders 7 and 9 refused until modeSelection has run for this
  // session.
  min_Mode = -1;
  // P2 = 0 sets both rate and character format, 2 sets only the rate, and a P2 with bit 1 leaves
  // the port as it is.
  if (!(P2 & 1)) {
    setConn(svBaudRate, mlo_StartBaud ? mlo_StartBaud : 300);
    if (!(P2 & 2)) {
      setConn(svByteSize, 7);
      setConn(svParity, 2);
      setConn(svStopBits, 0);
    }
  }
  conn(fnClear, 3);
  const QString address = Str;
  int status = 0;
  int lastRead = 0;
  bool answered = false;
  // The user's abort (the idle function) ends the sign-on wherever it waits.
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (attempt > 0) {
      if (pause(1500))
        return stAbort;
      // Here status comes from the failed send or from the clear after an unrecognised answer, not
      // from the read: a port that no longer works ends the sign-on, a device that kept silent
      // gets another attempt.
      if (status != 0)
        return status;
    }
    // Wake-up: NUL bytes for 2100 ms, then quiet.
    Clock &clock = *m_ctx.clock;
    // With a 35 ms pause after each byte this sends about 60 NULs (2100 / 35). A failed send only
    // ends the wake-up; the request below then reports the error.
    const qint64 wakeEnd = clock.nowMs() + 2100;
    while (clock.nowMs() < wakeEnd) {
      QString nul(1, QChar(0));
      if (conn(fnSend, nul, 1, 0) != 0)
        break;
      if (pause(35))
        return stAbort;
    }
    if (pause(1500))
      return stAbort;
    pendingCarrierCheck();
    conn(fnClear, 3);
    // The address stands between "/?" and "!", so an empty one gives the general request "/?!".
    status = sendBytes("/?" + bytesOfText(address) + "!\r\n");
    if (status != 0)
      continue;
    QByteArray ident;
    int stop = 0;
    status = readIdentification(ident, &stop);
    if (status == stAbort)
      return stAbort;
    // A modem's result code also begins with a line break, so the rest is read and compared before
    // the text is treated as a bad identification.
    if (ident.startsWith('\r') || ident.startsWith('\n'))
      carrierCheck(QLatin1Char('\n'));
    lastRead = status;
    answered = answered || !ident.isEmpty();
    QString type;
    if (!recognise(ident, &type)) {
      // The clear overwrites the result of the read, which is why lastRead was saved above for the
      // final verdict.
      status = conn(fnClear, 1);
      continue;
    }
    // An unlisted model leaves the device type found earlier in place.
    if (!type.isEmpty())
      gst_DevType = type;
    QByteArray text = ident.left(stop);
    while (text.endsWith('\n') || text.endsWith('\r'))
      text.chop(1);
    mch_BaudID = QLatin1Char(' ');
    // In "/LNT5EK270" position 4 holds '5', the fastest rate the device offers. After an
    // incomplete read the blank stays and modeSelection proposes no other rate.
    if (status == 0 && ident.size() > 4)
      mch_BaudID = QLatin1Char(ident.at(4));
    Str = textOfBytes(text);
    if (m_ctx.gbo_UseKPRG) {
      m_ctx.gst_ErrKPRG = textOfBytes(ident);
      // The callback gets "err" and the two characters after it, for example "err07".
      const qsizetype err = m_ctx.gst_ErrKPRG.indexOf(QLatin1String("err"));
      if (err >= 0 && GetErrKPRG)
        GetErrKPRG(m_ctx.gst_ErrKPRG.mid(err, 5));
    }
    // The identification was recognised but its reading ended with an error: the text is handed
    // out, yet the session is not marked open.
    if (status != 0)
      return status;
    mse_State |= isOpen;
    return 0;
  }
  // Not signed on: a silent device is a time-out, an answer nobody recognises a bad telegram.
  if (status != 0)
    return status;
  if (!answered)
    return lastRead != 0 ? lastRead : stTimeOut;
  return stTelegram;
}

// --- Mode selection ------------------------------------------------------------------------------

int TIecDriver::modeSelection(QString &Str, qint64 P1, qint64 P2)
{
  const int mode = (P1 == 6 || P1 == '6') ? 6 : 1;
  min_Mode = mode;
  char proposed = '0';
  int newBaud = 0;
  const int idBaud = baudOfChar(mch_BaudID);
  // The device's rate is used only within the limit: '5' means 9600, so with a maximum of 4800 the
  // proposal stays '0' and the port keeps its rate.
  if (idBaud > 0 && (mlo_MaxBaud == 0 || idBaud <= mlo_MaxBaud)) {
    if (!(P2 & 2))
      proposed = char(mch_BaudID.unicode());
    // The port follows the new rate only when the caller fixed no start rate and did not set bit 1
    // of P2.
    if (mlo_StartBaud == 0 && !(P2 & 1))
      newBaud = idBaud;
  }
  QByteArray ack;
  // For rate '5' and mode 1 this is ACK, "051", CR, LF.
  ack.append(kACK).append('0').append(proposed).append(char('0' + mode)).append(kCR).append(kLF);
  m_lastRequest = ack;
  sendBytes(ack);
  int status;
  if (newBaud) {
    // The acknowledgement must leave at the old rate: six characters of 10 bits take 200 ms at 300
    // baud, so an earlier switch would garble its end.
    pause(210);
    status = setConn(svBaudRate, newBaud);
  } else {
    status = setConn(svTimeOut, timeouts.min_NextSignTO);
  }
  if (status != 0)
    return status;
  QChar end;
  status = readAnswer(kSOH, Str, mdw_ReceiveBufferSize, &end);
  // Without "P0" in the first answer one more telegram is read, with nothing sent in between, and
  // its result is final.
  if (!Str.contains(QLatin1String("P0")))
    status = readAnswer(kSOH, Str, mdw_ReceiveBufferSize, &end);
  return status;
}

// --- Answers -------------------------------------------------------------------------------------

// Over TCP a receive drains the socket into the shared receive buffer (its length in
// iCountLenAnswer, so a block check of zero is kept); the answer is collected and checked from there.
// The receive is handed the caller's buffer: in the multi-block mode a text holding a colon (the
// request of an R order) makes the connection driver wait for the whole answer.
int TIecDriver::readTcpAnswer(char begin, QString &buf, int size, QChar *endChar)
{
  Clock &clock = *m_ctx.clock;
  qint64 deadline = clock.nowMs() + mlo_TimeOut;
  QByteArray raw;
  for (;;) {
    // Resetting the length first keeps the previous piece from being added twice when a receive
    // brings nothing.
    m_ctx.iCountLenAnswer = 0;
    const int rc = conn(fnReceive, buf, 1, 0);
    // Once part of an answer is there, a failing receive is reported as a time-out instead of its
    // own code.
    if (rc != 0)
      return raw.isEmpty() ? rc : stTimeOut;
    const QByteArray piece = sharedBufferBytes();
    // During the parameter archive a receive for a text without a colon returns at once: the read
    // ends with status 0 and no answer.
    if (piece.isEmpty() && raw.isEmpty() && m_ctx.bReadParamArc && !m_ctx.bReadArchiveMoreBlokRead
        && !buf.contains(QLatin1Char(':')))
      return 0;
    if (!piece.isEmpty()) {
      raw += piece;
      deadline = clock.nowMs() + timeouts.min_NextSignTO;
    } else if (clock.nowMs() >= deadline) {
      return stTimeOut;
    }
    // A line that echoes hands back the request before the answer.
    if (!m_lastRequest.isEmpty() && raw.startsWith(m_lastRequest.left(raw.size()))) {
      // A part of the echo also matches, so the code waits until more than the request has arrived
      // and then removes exactly its length; what is left is the start of the answer.
      if (raw.size() <= m_lastRequest.size())
        continue;
      raw.remove(0, m_lastRequest.size());
    }
    if (raw.isEmpty())
      continue;
    const char first = raw.at(0);
    // ACK and NAK stand alone, with neither an end mark nor a check character to wait for.
    if (first == kACK || first == kNAK) {
      *endChar = QLatin1Char(first);
      buf = QString(QLatin1Char(first));
      return 0;
    }
    if (first != begin) {
      buf.clear();
      return stTelegram;
    }
    qsizetype end = -1;
    for (qsizetype i = 1; i < raw.size(); ++i)
      if (raw.at(i) == kETX || raw.at(i) == kEOT) {
        end = i;
        break;
      }
    // An end mark in the last place means the check character is still on its way, so reading goes
    // on unless the data has already reached the buffer size.
    if (end < 0 || end + 1 >= raw.size()) {
      if (raw.size() >= size)
        return stMemory;
      continue;
    }
    *endChar = QLatin1Char(raw.at(end));
    buf = textOfBytes(raw.mid(1, end - 1));
    // For STX "(1)" ETX the end mark is at 4: the text is positions 1 to 3, the check covers 1 to
    // 4 and is compared with position 5.
    const char check = BCC(raw.mid(1, end));
    if (raw.at(end + 1) != check)
      return stChecksum;
    recordFrame(begin, *endChar, check);
    return 0;
  }
}

void TIecDriver::recordFrame(char begin, QChar end, char check)
{
  if (!m_ctx.gbo_WriteArcTxt)
    return;
  m_ctx.gstr_BegChar = QString(QLatin1Char(begin));
  m_ctx.gstr_EndChar = QString(end);
  // Going through quint8 keeps a check value of 0x80 or more from being sign-extended into another
  // character.
  m_ctx.gstr_ch_BCC = QString(QChar(ushort(quint8(check))));
}

void TIecDriver::carrierCheck(QChar first)
{
  // A modem's result code starts a line of its own: CR LF, then the text.
  if (first != QLatin1Char('\r') && first != QLatin1Char('\n') && first != QLatin1Char('N'))
    return;
  // The text has 10 characters, so up to 14 more are read, which leaves room for the rest of the
  // line break in front of it.
  scanForNoCarrier(QByteArray(1, char(first.unicode() & 0xFF)), int(kNoCarrier.size()) + 4, timeouts.min_NextSignTO);
}

// Does not return: after the message it throws, and telegram resets the recording count before
// passing the exception on.
void TIecDriver::carrierLost()
{
  m_ctx.ask(QStringLiteral("Пропала несущая!"), UserPrompt::mtWarning, UserPrompt::mbOK, UserPrompt::mrOk);
  throw ECarrierLost(QStringLiteral("Нет несущей"));
}

void TIecDriver::carrierLostIfReported(const QString &text)
{
  if (text.contains(QLatin1String(kNoCarrier)))
    carrierLost();
}

// Reads until the text appears, a receive fails or count is used up. The port's time-out is left
// at charMs, so it must be set again before the next normal read.
void TIecDriver::scanForNoCarrier(QByteArray seen, int count, qint64 charMs)
{
  setConn(svTimeOut, charMs);
  for (int i = 0; i < count && !seen.endsWith(kNoCarrier); ++i) {
    QChar c(0);
    if (receiveChar(c) != 0)
      break;
    seen.append(char(c.unicode() & 0xFF));
  }
  if (seen.endsWith(kNoCarrier))
    carrierLost();
}

void TIecDriver::pendingCarrierCheck()
{
  // Over a serial line a modem that lost the carrier says so between the answers; what came in since the
  // last answer is about to be dropped, so it is looked at first.
  if (m_ctx.gre_Settings.mbo_UseWiFi || m_ctx.paramMOdbusChaked)
    return;
  // One millisecond per character is enough, because only what has already arrived matters here.
  scanForNoCarrier(QByteArray(), kPendingChars, 1);
}

int TIecDriver::readAnswer(char begin, QString &buf, int size, QChar *endChar)
{
  *endChar = QChar(0);
  if (m_ctx.gre_Settings.mbo_UseWiFi)
    return readTcpAnswer(begin, buf, size, endChar);
  char check = 0;
  const int lastUsable = size - 2;
  QChar c = buf.isEmpty() ? QChar(0) : buf.at(0);
  int status = receiveChar(c);
  // The start mark is tested first: a character that could be either the start of the answer or
  // the echo is taken as the answer.
  if (status == 0 && c != QLatin1Char(begin) && !m_lastRequest.isEmpty() && c == QLatin1Char(m_lastRequest.at(0))) {
    status = skipEcho();
    if (status == stTelegram)
      buf.clear();
    if (status == 0)
      status = receiveChar(c);
  }
  if (status == 0) {
    if (c == QLatin1Char(kACK) || c == QLatin1Char(kNAK)) {
      *endChar = c;
      buf = QString(c);
      return 0;
    }
    // Anything else than the start of a telegram is no answer at all.
    if (c != QLatin1Char(begin)) {
      buf.clear();
      carrierCheck(c);
      return stTelegram;
    }
  }
  setConn(svTimeOut, timeouts.min_NextSignTO);
  QString text;
  status = 0;
  for (;;) {
    if (m_ctx.bReadArchiveMoreBlokRead && sharedBufferEndsWith(kETX)) {
      buf = text;
      return 0;
    }
    QChar ch(0);
    status = receiveChar(ch);
    // A damaged character is taken as zero. XOR with 0 leaves the check unchanged, so the missing
    // value shows up later as a checksum error instead of ending the read here.
    if (status == stCommError) {
      status = 0;
      ch = QChar(0);
    }
    if (status != 0)
      break;
    // Updated before the end test so that ETX or EOT is included; the start mark was read earlier
    // and is not.
    check = char(check ^ char(ch.unicode() & 0xFF));
    // This test comes before the one for the end mark, so the longest text that gets through is
    // size - 3 characters: 97 for a size of 100.
    if (text.size() >= lastUsable) {
      status = stMemory;
      break;
    }
    if (ch == QLatin1Char(kETX) || ch == QLatin1Char(kEOT)) {
      *endChar = ch;
      break;
    }
    text.append(ch);
    // The carrier was lost inside the answer: the modem's result code stands in it.
    if (ch == QLatin1Char('R') && text.endsWith(QLatin1String(kNoCarrier)))
      carrierLost();
  }
  buf = text;
  if (status != 0)
    return status;
  // The check character is read outside the loop because it can have any value, that of ETX
  // included.
  QChar received(0);
  status = receiveChar(received);
  if (status == 0)
    carrierLostIfReported(buf);
  if (status != 0)
    return status;
  // A block whose check character does not match is a failed read: the caller asks again.
  if (char(received.unicode() & 0xFF) != check)
    return stChecksum;
  recordFrame(begin, *endChar, check);
  return 0;
}

// The rest of an echoed request (its first character was read); a line that echoes something else
// gives no telegram.
int TIecDriver::skipEcho()
{
  setConn(svTimeOut, timeouts.min_NextSignTO);
  for (qsizetype i = 1; i < m_lastRequest.size(); ++i) {
    QChar c(0);
    if (const int rc = receiveChar(c); rc != 0)
      return rc;
    if (char(c.unicode() & 0xFF) != m_lastRequest.at(i))
      return stTelegram;
  }
  // The real answer is still to come and may take the device's full reaction time, so the long
  // time-out is put back.
  setConn(svTimeOut, mlo_TimeOut);
  return 0;
}

// Judges a block by its first two bracket values, the record number and the global number, against
// those of the block before. A block whose first value is missing, empty or holds a colon is not
// judged and leaves the stored numbers alone.
bool TIecDriver::answerSeenBefore(const QString &block)
{
  bool found = false;
  const QString first = bracketText(block, 0, &found);
  if (!found || first.isEmpty() || first.contains(QLatin1Char(':')))
    return false;
  const QString type = archivDeviceType ? archivDeviceType() : QString();
  const bool recordOnly = recordNumberOnly(type);
  bool ok = false;
  qint32 n = first.trimmed().toInt(&ok);
  // An unreadable record number is treated as equal to the last one, which leaves the decision to
  // the rules for numbers that did not grow.
  if (!ok)
    n = *m_answerNumber;
  bool globalFound = false;
  const qint32 global = bracketText(block, 1, &globalFound).trimmed().toInt(&ok);
  const bool globalOk = globalFound && ok;
  bool seen;
  if (n > *m_answerNumber) {
    seen = false;
  } else if (recordOnly) {
    // After 57, record 58 is new, 57 or 40 was seen, and 1 is accepted as a restart of the
    // numbering.
    seen = n != 1;
  } else {
    if (!globalOk) {
      *m_answerNumber = n;
      return false;
    }
    // With 57 and global 1200 stored, "(3)(1201)" is new although its record number fell, while
    // "(57)(1200)" was seen.
    seen = global <= *m_answerGlobal;
  }
  *m_answerNumber = n;
  // The numbers are stored for a seen block too; telegram looks at the new record number to decide
  // whether the recording count is reset.
  if (!recordOnly && globalOk)
    *m_answerGlobal = global;
  return seen;
}

// --- Telegrams -----------------------------------------------------------------------------------

int TIecDriver::telegram(char letter, int number, QString &Str, bool isReceive, TDriver *callback)
{
  // Orders 3, 6 and 9 bring the answer in several blocks, each of which is answered with ACK or
  // NAK before the next one comes.
  const bool partial = isReceive && (number == 3 || number == 6 || number == 9);
  QByteArray request = buildTelegram(letter, number, bytesOfText(Str));
  QString internal(kInternalAnswerSize, QChar(0));
  // A receive overwrites Str with the answer, so the request was built from it first; a send keeps
  // the caller's text and reads into its own buffer.
  QString &buf = isReceive ? Str : internal;
  const int size = isReceive ? mdw_ReceiveBufferSize : kInternalAnswerSize;
  QString collected;
  QString answer;
  QChar end;
  int status = 0;
  int attempts = 0;
  bool askAgain = false;
  try {
    do {
      ++attempts;
      pendingCarrierCheck();
      conn(fnClear, 3);
      if (!request.isEmpty()) {
        status = sendBytes(request);
        if (status != 0)
          return status;
        m_lastRequest = request;
        // The request goes out once. Later rounds send a NAK after a garbled answer and otherwise
        // just listen again.
        request.clear();
      } else if (askAgain) {
        // A garbled answer is asked for again; the device repeats its last answer on NAK.
        m_lastRequest = QByteArray(1, kNAK);
        sendBytes(m_lastRequest);
      }
      askAgain = false;
      int blocks = 0;
      bool more = false;
      do {
        setConn(svTimeOut, mlo_TimeOut);
        // A good block sets this back to 0, so it counts failures in a row: after the third bad
        // block the inner loop gives up.
        ++blocks;
        more = false;
        status = readAnswer(kSTX, buf, size, &end);
        answer = buf;
        carrierLostIfReported(answer);
        if (partial) {
          char reply = kACK;
          if (status != 0) {
            reply = kNAK;
            more = true;
          } else {
            // EOT closes a block that has a successor, ETX the last one.
            more = end == QLatin1Char(kEOT);
            if (!callback) {
              // Without a callback the blocks are joined line by line and reach Str only if the
              // whole transfer succeeds.
              collected += answer + QLatin1String("\r\n");
              blocks = 0;
            } else {
              // p1 is the length of the checked answer, also when the block handed on is the raw
              // text of the shared buffer.
              qint64 p1 = answer.size(), p2 = 0;
              QString block = (m_ctx.bReadArchiveMoreBlokRead
                               && (m_ctx.TypeDevice.contains(QLatin1String("EK280"))
                                   || m_ctx.TypeDevice.contains(QLatin1String("EK290"))))
                                  ? sharedBufferText()
                                  : answer;
              const QString archType = archivDeviceType ? archivDeviceType() : QString();
              if (checksAnswerNumbers(archType)) {
                // This comes before the callback and the ACK, so a repeated block is neither
                // delivered nor confirmed.
                if (answerSeenBefore(answer)) {
                  if (*m_answerNumber == 0)
                    *m_answerRecording = 0;
                  m_ctx.logLine(QStringLiteral("M"), QStringLiteral("Запись: %1").arg(*m_answerRecording));
                  // A block seen before means the sequence broke: report it instead of ending
                  // the archive as if it were complete.
                  return stOrdNoFailure;
                }
                ++*m_answerRecording;
              }
              int rc = 0;
              // Only ETransferAbort leaves this block as an exception. After any other one rc is
              // still 0, so the block counts as delivered and is acknowledged.
              try {
                rc = callback->DriverProc(fnReceive, block, p1, p2);
              } catch (const ETransferAbort &) {
                throw;
              } catch (...) {
              }
              // A non-zero result from the callback ends the transfer at once, before this block
              // is acknowledged.
              if (rc != 0)
                return rc;
              blocks = 0;
            }
          }
          m_lastRequest = QByteArray(1, reply);
          const int sent = sendBytes(m_lastRequest);
          if (sent != 0)
            status = sent;
        }
        // In the multi-block mode the raw buffer decides: EOT is its last byte or the one before
        // the check character. A length above 2 keeps both indexes valid.
        if (m_ctx.bReadArchiveMoreBlokRead && m_ctx.iCountLenAnswer > 2) {
          const int len = m_ctx.iCountLenAnswer;
          more = m_ctx.buferByte[size_t(len - 1)] == quint8(kEOT) || m_ctx.buferByte[size_t(len - 2)] == quint8(kEOT);
        } else if (!partial) {
          more = false;
        }
      } while (more && blocks <= 2);
      if (status != 0) {
        // A partial block was already answered with NAK in the inner loop, and after a time-out
        // there is nothing to repeat, so only a garbled single answer is asked for again.
        askAgain = !partial && (status == stChecksum || status == stTelegram);
        // A failed round counts twice, here and at its start: with a limit of 5 the count goes 2,
        // 4, 6, which allows three rounds. The continue jumps to the loop's condition.
        ++attempts;
        continue;
      }
      // A refusal or an error code is a valid answer, so the loop is left below without another
      // attempt.
      if (end == QLatin1Char(kNAK))
        status = stNak;
      else if (int code = 0; deviceError(answer, &code))
        status = code;
      break;
    } while (status != 0 && attempts < min_Attempts);
  } catch (const ETransferAbort &e) {
    *m_answerRecording = 0;
    m_ctx.ask(e.message(), UserPrompt::mtWarning, UserPrompt::mbOK, UserPrompt::mrOk);
    return status;
  } catch (...) {
    *m_answerRecording = 0;
    throw;
  }
  if (partial && !callback && status == 0)
    Str = collected;
  return status;
}

// --- Sign-off ------------------------------------------------------------------------------------

int TIecDriver::signOff()
{
  // The frame goes out twice and only the second result is returned. The open bit is cleared even
  // if both sends fail, so fnDisconnect is accepted afterwards.
  sendBytes(signOffFrame());
  const int rc = sendBytes(signOffFrame());
  if (m_ctx.gbo_UseKPRG)
    pause(5000);
  mse_State &= ~unsigned(isOpen);
  return rc;
}

}  // namespace quorvel::comm
