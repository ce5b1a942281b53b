#include "comm/Modem.h"

#include <QThread>

#include <iterator>

namespace quorvel::comm {

namespace {

constexpr int kLineChars = 254;
constexpr int kLineReads = 4 * kLineChars;  // characters read for one line at most
constexpr int kNoCause = 1000;  // no cause readable in the modem's answer
constexpr int kDrainLines = 16;  // lines a drain drops at most
constexpr int kReplyLines = 32;  // lines read while a reply is awaited, at most
constexpr int kDialLines = 1024;  // lines read while a dial result is awaited, at most

// Numeric result codes (V0) in their text form: the basic codes and the connect rates by the common
// Hayes numbering.
QString verboseForm(const QString &upper)
{
  static const char *const texts[] = {"OK",           "CONNECT",       "RING",          "NO CARRIER",    "ERROR",
                                      "CONNECT 1200", "NO DIALTONE",   "BUSY",          "NO ANSWER",     nullptr,
                                      "CONNECT 2400", "CONNECT 4800",  "CONNECT 9600",  "CONNECT 7200",  "CONNECT 12000",
                                      "CONNECT 14400", "CONNECT 19200", "CONNECT 38400", "CONNECT 57600", "CONNECT 115200"};
  bool ok = false;
  const int n = upper.toInt(&ok);
  if (ok && upper.size() <= 2 && upper.at(0).isDigit() && n >= 0 && n < int(std::size(texts)) && texts[n])
    return QString::fromLatin1(texts[n]);
  return upper;
}

// Final result codes of a dial command.
bool isDialResult(const QString &upper)
{
  return upper.startsWith(QStringLiteral("CONNECT")) || upper == u"BUSY" || upper == u"NO CARRIER" ||
         upper == u"NO DIALTONE" || upper == u"NO DIAL TONE" || upper == u"NO ANSWER" || upper == u"ERROR" ||
         upper.startsWith(QStringLiteral("+CME ERROR"));
}

bool isErrorAnswer(const QString &upper)
{
  return upper == u"ERROR" || upper.startsWith(QStringLiteral("+CME ERROR")) ||
         upper.startsWith(QStringLiteral("+CMS ERROR"));
}

// Result codes a modem sends of its own accord (ring, registration, message and call indications),
// unless the command itself asked for that information.
bool isUnsolicited(const QString &upper, const QString &command)
{
  if (upper == u"RING")
    return true;
  static const char *const prefixes[] = {"+CRING", "+CREG", "+CGREG", "+CEREG", "+CMTI", "+CMT", "+CBM", "+CDS",
                                         "+CDSI", "+CLIP", "+CCWA", "+CUSD", "+CIEV", "+CSSI", "+CSSU", "+CGEV"};
  for (const char *p : prefixes) {
    const QString name = QString::fromLatin1(p);
    if (upper.startsWith(name + u':'))
      return !command.toUpper().startsWith(QStringLiteral("AT") + name);
  }
  return false;
}

Clock &clockOf(CommContext *ctx) { return ctx && ctx->clock ? *ctx->clock : Clock::system(); }

}  // namespace

TModem::TModem(TDriver *conDriver, CommContext *ctx, Decoders decoders)
    : m_con(conDriver), m_ctx(ctx), m_decoders(std::move(decoders)) {}

void TModem::log(const QString &message) {
  if (m_ctx) m_ctx->logLine(QStringLiteral("M"), message);
}

namespace {

QString modemFailureText(int status) {
  switch (status) {
  case stErrNoDialtone: return QStringLiteral("Нет сигнала ответа станции");
  case stErrNoCarrier: return QStringLiteral("Нет несущей");
  case stErrBusy: return QStringLiteral("Удаленный модем занят");
  case stErrNoDCD: return QStringLiteral("Нет сигнала несущей");
  case stErrNoDSR:
  case stErrNoCTS: return QStringLiteral("Модем не готов или не подключен");
  case stAbort: return QStringLiteral("Прервано пользователем");
  case stNak: return QStringLiteral("Задание не подтверждено");
  case stTimeOut: return QStringLiteral("Таймаут");
  default: return QStringLiteral("Неизвестная ошибка");
  }
}

}  // namespace

void TModem::ThrowErr(int status) {
  const QString text = modemFailureText(status);
  switch (status) {
  case stErrNoDialtone:
  case stErrNoCarrier:
  case stErrBusy: throw EModemDialing(text);
  case stErrNoDCD: throw EModemNoCarrier(text);
  case stErrNoDSR:
  case stErrNoCTS: throw EModemNotReady(text);
  case stAbort: throw EModemAbort(text);
  case stNak: throw EModemNAK(text);
  case stTimeOut: throw EModemTimeout(text);
  default: throw EModemInitError(text);
  }
}

void TModem::Fail(int status) {
  if (m_ctx && m_ctx->modemFailuresLogged) {
    // Unattended: the failure is logged; a dial result goes on to the missing CONNECT.
    m_ctx->logLine(QStringLiteral("W"), modemFailureText(status));
    if (status == stErrNoDialtone || status == stErrBusy || status == stErrNoCarrier) return;
  }
  ThrowErr(status);
}

bool TModem::isDialText(const QString &text) {
  static const QString allowed = QStringLiteral("0123456789+*#,WPT!@^wpt");
  for (QChar c : text)
    if (!allowed.contains(c)) return false;
  return true;
}

int TModem::send(const QString &text) {
  QString s = text;
  qint64 p1 = s.size(), p2 = 0;
  return m_con->DriverProc(fnSend, s, p1, p2);
}

int TModem::setReceiveTimeOut(int ms) { return m_con->call(fnSetSingleValue, svTimeOut, ms); }

int TModem::ReceiveLine(QString &line, int firstCharTimeOut) { return readLine(line, firstCharTimeOut, false); }

int TModem::readLine(QString &line, int firstCharTimeOut, bool quietCheck) {
  line.clear();
  setReceiveTimeOut(firstCharTimeOut);
  QString stored;
  bool pausing = false;
  for (int reads = 0; reads < kLineReads; ++reads) {
    QString ch(1, QChar(0));
    qint64 p1 = 1, p2 = 0;
    const int rc = m_con->DriverProc(fnReceive, ch, p1, p2);
    if (rc != stOK) return rc;
    if (p2 < 1) continue;
    const QChar c = ch.at(0);
    if (c == u'\r' && !stored.isEmpty()) break;
    // Line ends before the text (the LF after a line read up to its CR, an empty line) are no line: the
    // first character of the text is still waited for as long as the caller said, unless the line is
    // only being checked for quiet.
    if (!pausing && (quietCheck || c.unicode() >= 32)) {
      setReceiveTimeOut(StdTO);
      pausing = true;
    }
    if (c.unicode() < 32) continue;
    if (stored.size() < kLineChars) stored += c;
  }
  line = stored;
  return stOK;
}

void TModem::drain(int timeOut, bool abortIsError) {
  // What the modem still sends is dropped until it is quiet, for a bounded count of lines and time:
  // unsolicited codes every second or so must not keep the drain going.
  Clock &clock = clockOf(m_ctx);
  const qint64 end = clock.nowMs() + qMax(timeOut, StdTO);
  QString dropped;
  int rc = stOK;
  for (int n = 0; n < kDrainLines && rc == stOK && (n == 0 || clock.nowMs() < end); ++n)
    rc = readLine(dropped, timeOut, true);
  if (rc != stOK && rc != stTimeOut && (abortIsError || rc != stAbort)) Fail(rc);
}

int TModem::awaitReply(QString &line, const QString &command, const QString &expected, int timeOut) {
  Clock &clock = clockOf(m_ctx);
  const qint64 end = clock.nowMs() + 2 * qint64(qMax(timeOut, StdTO));
  const QString want = expected.toUpper();
  const QString echo = command.trimmed().toUpper();
  for (int n = 0; n < kReplyLines && (n == 0 || clock.nowMs() < end); ++n) {
    const int rc = ReceiveLine(line, timeOut);
    if (rc != stOK) return rc;
    const QString upper = verboseForm(line.trimmed().toUpper());
    if (upper.isEmpty() || (!echo.isEmpty() && upper == echo) || isUnsolicited(upper, command)) continue;
    if (upper != line.trimmed().toUpper()) line = upper;  // a numeric code in its text form
    if (want.isEmpty()) return stOK;
    if (upper == want) return stOK;
    if (isErrorAnswer(upper)) return stErrAnswer;
  }
  line.clear();
  return stTimeOut;
}

int TModem::awaitDialResult(QString &line, const QString &command, int timeOut) {
  // The result of a call comes when the call is set up, up to the dial time-out after the dial command;
  // the echo, empty lines and what the modem sends meanwhile of its own accord are passed over.
  Clock &clock = clockOf(m_ctx);
  const qint64 end = clock.nowMs() + qMax(timeOut, StdTO);
  const QString echo = command.trimmed().toUpper();
  for (int n = 0; n < kDialLines; ++n) {
    const qint64 left = end - clock.nowMs();
    if (left <= 0) break;
    const int rc = ReceiveLine(line, int(left));
    if (rc != stOK) return rc;
    const QString upper = verboseForm(line.trimmed().toUpper());
    if (isDialResult(upper) && upper != echo) {
      line = upper;
      return stOK;
    }
  }
  line.clear();
  return stTimeOut;
}

int TModem::SendLine(QString &line, const QString &command, const QString &expected) {
  drain(CmdTO, false);
  if (!command.isEmpty()) {
    for (QChar c : command + u'\r') {
      const int rc = send(QString(c));
      if (rc != stOK) return rc;
    }
  }
  return awaitReply(line, command, expected, CmdTO);
}

void TModem::Init(const QString &initString) {
  QString line;
  for (const QString &part : initString.split(u'|')) {
    const QString command = QStringLiteral("AT") + part.toUpper();
    const int rc = SendLine(line, command, QStringLiteral("OK"));
    if (rc == stErrAnswer) {
      log(QStringLiteral("Модем ответил на команду %1: %2").arg(command, line));
      throw EModemInitError(QStringLiteral("Ошибка инициализации модема"));
    }
    if (rc != stOK) Fail(rc);
  }
  SendLine(line, QStringLiteral("AT+COPS=3,0"), QString());  // operator name format; errors do not count
  int rc = SendLine(line, QStringLiteral("AT+COPS?"), QString());
  if (rc != stOK) Fail(rc);
  if (line.isEmpty() || line.contains(QStringLiteral("ERROR"))) return;

  QString csq;
  rc = SendLine(csq, QStringLiteral("AT+CSQ"), QString());
  if (rc != stOK) Fail(rc);
  log(QStringLiteral("Уровень сигнала в сети GSM: ") + csq);
  bool ok = false;
  const int level = csq.section(u':', 1).section(u',', 0, 0).trimmed().toInt(&ok);
  if (ok && level < 5) log(QStringLiteral("Уровень сигнала в сети GSM ниже допустимого"));

  QString op;
  rc = SendLine(op, QStringLiteral("AT+COPS?"), QString());
  if (!op.contains(u'"')) {
    if (rc != stOK) Fail(rc);
    throw EModemInitError(QStringLiteral("Сотовый оператор не обнаружен."));
  }
  log(QStringLiteral("Сотовый оператор: ") + op);
}

void TModem::askCause() {
  const QString command = QStringLiteral("AT+CEER");
  if (send(command + u'\r') != stOK) return;
  QString line;
  if (awaitReply(line, command, QString(), DialTO) != stOK || line.isEmpty() || line.contains(QStringLiteral("ERROR"))) return;
  log(QStringLiteral("Код ошибки: ") + line +
      QStringLiteral(". Для расшифровки обратитесь к справочному руководству на модем"));
  // An answer whose cause cannot be read counts as "no cause", so the dial error itself is raised.
  int cause = kNoCause;
  if (m_decoders.causeCode) {
    try {
      cause = m_decoders.causeCode(line);
    } catch (const std::exception &) {
      cause = kNoCause;
    }
  }
  if (m_decoders.causeText) {
    const QString text = m_decoders.causeText(cause);
    if (!text.isEmpty()) log(text);
  }
}

void TModem::Dial(const QString &number) {
  const QString target = DialStr + ExtensionStr + number;
  if (!isDialText(target))
    throw EModemInitError(QStringLiteral("Номер для набора содержит недопустимые символы: \"%1\"").arg(target));
  drain(StdTO, true);
  men_State = msDialing;
  const QString command = QStringLiteral("ATD") + target;
  int rc = send(command + u'\r');
  QString reply;
  if (rc == stOK) rc = awaitDialResult(reply, command, DialTO);
  if (rc != stOK) {
    Hangup();
    Fail(rc == stTimeOut ? stErrNoCarrier : rc);
  }
  men_State = msOffLine;
  const QString upper = verboseForm(reply.trimmed().toUpper());
  if (upper.contains(QStringLiteral("NO DIALTONE")) || upper.contains(QStringLiteral("NO DIAL TONE"))) {
    askCause();
    Fail(stErrNoDialtone);
  }
  if (upper.contains(QStringLiteral("BUSY"))) {
    askCause();
    Fail(stErrBusy);
  }
  if (upper.contains(QStringLiteral("NO CARRIER"))) {
    askCause();
    Fail(stErrNoCarrier);
  }
  if (!upper.contains(QStringLiteral("CONNECT"))) throw EModemNoConnect(reply);
  men_State = msConnected;
}

int TModem::waitForOk(qint64 budgetMs) {
  Clock &clock = clockOf(m_ctx);
  const qint64 end = clock.nowMs() + budgetMs;
  QString line;
  while (clock.nowMs() < end) {
    const int rc = ReceiveLine(line, 1500);
    if (rc == stOK && verboseForm(line.trimmed().toUpper()) == u"OK") return stOK;
    if (rc != stOK && rc != stTimeOut) return rc;
  }
  return stTimeOut;
}

void TModem::Hangup() {
  if (men_State == msDialing) {
    // A character ends the call attempt; a modem whose call was set up meanwhile has answered CONNECT
    // and is on line: it is hung up as in data mode.
    send(QStringLiteral("\x1B"));
    QString line;
    if (awaitDialResult(line, QString(), qMax(CmdTO, StdTO)) == stOK && line.startsWith(QStringLiteral("CONNECT")))
      men_State = msConnected;
    else
      SendLine(line, QStringLiteral("ATH"), QStringLiteral("OK"));
  }
  if (men_State == msConnected) {
    // Guard time before the escape sequence: the line must really stay silent that long (a clock
    // that skips its waits would not give the modem the silence), and no messages are pumped.
    QThread::msleep(ulong(clockOf(m_ctx).realMs(2000)));
    const bool unattended = m_ctx && m_ctx->modemFailuresLogged;
    if (unattended)
      m_con->call(fnClear, 2);  // what the device still sent must not pass for the modem's answer
    send(QStringLiteral("+++"));
    waitForOk(unattended ? 5000 : 3000);
    send(QStringLiteral("ATH\r"));
    if (!unattended)
      waitForOk(10000);
  } else if (men_State != msDialing) {
    return;
  }
  men_State = msNotInitialized;
}

}  // namespace quorvel::comm
