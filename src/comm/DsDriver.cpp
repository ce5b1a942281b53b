/*
 * Speaks a character protocol with a device through a bound connection driver: STX opens the link,
 * ETX closes it, and in between each read or write starts with a lead character and a command
 * character that the device echoes. fnInit is accepted in any state; fnConnect, fnOpen, the
 * transfers, fnClose, fnDisconnect and fnEnd must follow in that order, because dispatch compares
 * InternalStatus with the state each one needs. Retries happen inside read and write, and the last
 * failure is kept until fnGetStatus fetches it.
 */
#include "comm/DsDriver.h"

namespace quorvel::comm {

namespace {

const QChar STX(0x02);
const QChar ETX(0x03);
const QString kHex = QStringLiteral("0123456789ABCDEF");

}  // namespace

QString DsResultText(int code)
{
  switch (code) {
  case 0: return QStringLiteral("Ошибки отсутствуют");
  case dsEchoError: return QStringLiteral("Эхо команды не совпадает с командой");
  case dsChecksumError: return QStringLiteral("Ошибка контрольной суммы");
  case dsNoPlus: return QStringLiteral("Запись не подтверждена прибором");
  case dsPlusEchoError: return QStringLiteral("Эхо подтверждения не совпадает с подтверждением");
  case dsXYError: return QStringLiteral("Ошибка протокола при чтении");
  // Wrong-state results: the driver's internal status.
  case 1: return QStringLiteral("Драйвер порта не подключен");
  // 5 is initialised plus bound (1 + 4), and 13 adds the open bit (8).
  case 5:
  case 9: return QStringLiteral("Связь с прибором не открыта");
  case 13: return QStringLiteral("Связь с прибором уже открыта");
  default: return QStringLiteral("Неверное состояние драйвера протокола");
  }
}

int Char2Hex(QChar c)
{
  return int(kHex.indexOf(c));
}

// Only the low byte of each character counts: "12" sums to 0x31 + 0x32 = 0x63 and gives "63".
QString DsChecksum(const QString &data)
{
  unsigned sum = 0;
  for (const QChar c : data)
    sum += c.unicode() & 0xFF;
  sum &= 0xFF;
  return QString(kHex.at(sum >> 4)) + kHex.at(sum & 0xF);
}

TDsDriver::TDsDriver(Clock *clock) : m_clock(clock ? clock : &Clock::system()) {}

TDsDriver &TDsDriver::instance()
{
  static TDsDriver driver;
  return driver;
}

int TDsDriver::InternalStatus() const
{
  return (mbo_Initialized ? 1 : 0) | (mbo_Used ? 2 : 0) | (mpf_ConnDriver ? 4 : 0) | (mbo_IsOpen ? 8 : 0);
}

int TDsDriver::handle(int fn, QString &Str, qint64 &P1, qint64 &P2, const TDriverPtr &ptr)
{
  const int rc = dispatch(fn, Str, P1, P2, ptr);
  // A success does not erase an older error; it stays until fnGetStatus hands it out and clears
  // it.
  if (rc != 0)
    min_Error = rc;
  return rc;
}

int TDsDriver::dispatch(int fn, QString &Str, qint64 &P1, qint64 &P2, const TDriverPtr &ptr)
{
  // In the wrong state a function answers the internal status; before fnInit (or after fnEnd) that
  // would be 0, a success, so it answers "not initialised" instead.
  const int status = InternalStatus();
  const int wrongState = status != 0 ? status : stNotInitialized;
  const QChar cmd(ushort(P2 & 0x7F));
  switch (fn) {
  case fnInit:
    // The ETX has to go out before the pointer is cleared, since nothing can be sent afterwards.
    if (mbo_IsOpen && mpf_ConnDriver)
      closeLink();
    mbo_IsOpen = false;
    mpf_ConnDriver = nullptr;
    mbo_Initialized = true;
    return stOK;
  case fnConnect: {
    if (status != 1)
      return wrongState;
    if (!ptr.driver)
      return 1;
    QString s;
    qint64 p1 = 0, p2 = 0;
    const int rc = ptr.driver->DriverProc(fnGetStatus, s, p1, p2);
    if (rc != stOK)
      return rc;
    // The connection driver must be initialised and open with no other bit set (1 + 8 = 9) and
    // report no pending error.
    if (p1 != (gsInitialized | gsOpen) || p2 != 0)
      return stErrorDuringConnect;
    mpf_ConnDriver = ptr.driver;
    return stOK;
  }
  case fnOpen: {
    if (status != 5)
      return wrongState;
    connClear(3);
    m_clock->wait(P1);
    const int rc = connSend(QString(STX));
    m_clock->wait(P1);
    // After a failed STX the state stays 5, so fnOpen can be called again.
    if (rc == stOK)
      mbo_IsOpen = true;
    return rc;
  }
  case fnSend:
    if (status != 13)
      return wrongState;
    return write(Str, P1, cmd, QLatin1Char('!'), false);
  case fnSend2Dkm:
    if (status != 13)
      return wrongState;
    return write(Str, P1, cmd, QLatin1Char('$'), true);
  case fnReceive:
    if (status != 13)
      return wrongState;
    return read(Str, P1, cmd);
  case fnClear:
    if (status != 13)
      return wrongState;
    return connClear(P1);
  case fnClose:
    if (status != 13)
      return wrongState;
    return closeLink();
  case fnDisconnect: {
    if (status != 5)
      return wrongState;
    QString s;
    qint64 p1 = 0, p2 = 0;
    mpf_ConnDriver->DriverProc(fnGetStatus, s, p1, p2);
    // Unbinding also closes the connection driver; the next fnConnect needs it open again.
    mpf_ConnDriver->DriverProc(fnClose, s, p1, p2);
    mpf_ConnDriver = nullptr;
    return stOK;
  }
  case fnEnd:
    if (status != 1)
      return wrongState;
    mbo_Initialized = false;
    return stOK;
  case fnGetStatus:
    P2 = min_Error;
    min_Error = 0;
    P1 = status;
    return stOK;
  case fnGetPropertys:
    P2 = kVersion;
    P1 = prConnectable;
    return stOK;
  case fnSpecialFunc1:
    if (status != 13)
      return wrongState;
    return nextChannel(P1);
  default:
    return stOrderUnkown;
  }
}

int TDsDriver::connSend(const QString &text)
{
  QString s = text;
  qint64 p1 = text.size(), p2 = 0;
  return mpf_ConnDriver->DriverProc(fnSend, s, p1, p2);
}

int TDsDriver::connReceiveChar(QChar &c)
{
  QString s;
  qint64 p1 = 1, p2 = 0;
  const int rc = mpf_ConnDriver->DriverProc(fnReceive, s, p1, p2);
  if (rc != stOK)
    return rc;
  // A success that delivered nothing becomes a time-out, so callers never go on with an unset
  // character.
  if (p2 < 1 || s.isEmpty())
    return stTimeOut;
  c = s.at(0);
  return stOK;
}

int TDsDriver::connClear(qint64 what)
{
  QString s;
  qint64 p1 = what, p2 = 0;
  return mpf_ConnDriver->DriverProc(fnClear, s, p1, p2);
}

int TDsDriver::closeLink()
{
  const int rc = connSend(QString(ETX));
  mbo_IsOpen = false;
  return rc;
}

// One exchange: '?' and the command go out, the echo comes back, then data up to '%', two hex
// check digits and two characters that are dropped. The sum covers the data alone, so "12" must be
// followed by "%63".
int TDsDriver::readAttempt(QString &answer, qint64 capacity, QChar cmd)
{
  QChar c;
  int rc = connSend(QString(QLatin1Char('?')) + cmd);
  if (rc != stOK)
    return rc;
  rc = connReceiveChar(c);
  if (rc != stOK)
    return rc;
  if (c != cmd)
    return dsEchoError;
  unsigned sum = 0;
  for (;;) {
    rc = connReceiveChar(c);
    if (rc != stOK)
      return rc;
    if (c == QLatin1Char('%'))
      break;
    if (answer.size() >= capacity)
      return stMemory;  // longer than the caller's buffer
    answer.append(c);
    sum += c.unicode() & 0xFF;
  }
  QChar hi, lo;
  if ((rc = connReceiveChar(hi)) != stOK || (rc = connReceiveChar(lo)) != stOK)
    return rc;
  const int expected = Char2Hex(hi) * 16 + Char2Hex(lo);
  // Both digits are tested separately because Char2Hex answers -1 for a bad one: '1' and 'G' would
  // make 16 - 1 = 15, which could match a real sum.
  const bool sumOk = Char2Hex(hi) >= 0 && Char2Hex(lo) >= 0 && expected == int(sum & 0xFF);
  QChar drop;
  if ((rc = connReceiveChar(drop)) != stOK || (rc = connReceiveChar(drop)) != stOK)
    return rc;
  return sumOk ? stOK : dsChecksumError;
}

int TDsDriver::read(QString &Str, qint64 capacity, QChar cmd)
{
  if (capacity <= 0)
    capacity = kDefaultAnswerSize;
  const bool xy = cmd == QLatin1Char('x') || cmd == QLatin1Char('y');
  int attempts = 0;
  int rc = stOK;
  QString answer;
  do {
    answer.clear();
    connClear(3);
    rc = readAttempt(answer, capacity, cmd);
    if (rc != stOK)
      ++attempts;
    if (rc >= 0) {
      const QChar reply = rc == stOK ? QLatin1Char('+') : QLatin1Char('-');
      const int s = connSend(QString(reply));
      if (s < 0)
        rc = s;
      // For commands x and y the device must echo the '+' before the read counts as good.
      if (xy && rc == stOK) {
        QChar echo;
        const int r = connReceiveChar(echo);
        if (r != stOK || echo != reply) {
          rc = r < 0 ? r : dsPlusEchoError;
          ++attempts;  // counts as a failed attempt, so the retries stay bounded
        }
      } else if (xy && rc > 0) {
        rc = dsXYError;
      }
    }
  } while (rc != stOK && attempts <= kMaxAttempts);
  // Str gets the data of the last attempt even when it failed, so check the result first.
  Str = answer;
  return rc;
}

// With dkm set only positive results are retried and a negative one ends the write at once;
// without it both kinds are retried.
int TDsDriver::write(const QString &Str, qint64 count, QChar cmd, QChar lead, bool dkm)
{
  count = std::clamp<qint64>(count, 0, Str.size());  // never past the caller's text
  const QString data = Str.left(qsizetype(count));
  int attempts = 0;
  int rc = stOK;
  do {
    connClear(3);
    rc = connSend(QString(lead) + cmd);
    QChar c;
    if (rc == stOK) {
      rc = connReceiveChar(c);
      if (rc == stOK && c != cmd) {
        rc = dsEchoError;
        // An echo error is counted here and again at the end of the round, so two of them reach 4
        // and end the loop.
        ++attempts;
      }
    }
    for (qsizetype i = 0; rc == stOK && i < data.size(); ++i)
      rc = connSend(QString(data.at(i)));
    if (rc == stOK)
      rc = connSend(QStringLiteral("%") + DsChecksum(data) + QStringLiteral("\r\n"));
    if (rc == stOK) {
      rc = connReceiveChar(c);
      if (rc == stOK && c != QLatin1Char('+'))
        rc = dsNoPlus;
    }
    if (rc != stOK)
      ++attempts;
  } while ((dkm ? rc > 0 : rc != stOK) && attempts <= kMaxAttempts);
  return rc;
}

int TDsDriver::nextChannel(qint64 pause)
{
  connSend(QString(ETX));
  mbo_IsOpen = false;
  m_clock->wait(100);
  connClear(3);
  m_clock->wait(pause);
  const int rc = connSend(QString(STX));
  m_clock->wait(pause);
  // The link counts as open whatever the STX send returned, so fnClose is still accepted
  // afterwards.
  mbo_IsOpen = true;
  return rc;
}

}  // namespace quorvel::comm
