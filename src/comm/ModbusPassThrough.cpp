/*
 * Puts Modbus requests through a connection that is otherwise driven by the IEC driver. Connecting
 * stores the lower driver in m_conn, opening prepares it without an IEC sign-on and sets m_open,
 * and the send orders then do a send and a receive on it in one call. Orders not treated here go
 * on to TIecDriver.
 */
#include "comm/ModbusPassThrough.h"

namespace quorvel::comm {

TIecModbusDriver::TIecModbusDriver(CommContext &ctx, const TIecTimeouts &timeouts) : TIecDriver(ctx, timeouts), m_ctx(ctx)
{
}

int TIecModbusDriver::handle(int fn, QString &Str, qint64 &P1, qint64 &P2, const TDriverPtr &ptr)
{
  switch (fn) {
  case fnInit:
    m_open = false;
    m_conn = nullptr;
    break;
  case fnConnect: {
    const int rc = TIecDriver::handle(fn, Str, P1, P2, ptr);
    // Taken only after the base driver has accepted the connection, so m_conn does not point to a
    // refused driver.
    if (rc == stOK)
      m_conn = ptr.driver;
    return rc;
  }
  case fnOpen:
    return signOn(Str);
  case mbSend:
  case mbSendzap:
    return passThrough(fn);
  case fnReceive:
    // The link check asks without an order: in Modbus mode the link is there while the port is open.
    if (m_open && m_conn && P2 == 0 && Str.isEmpty()) {
      qint64 state = 0, error = 0;
      QString none;
      m_conn->DriverProc(fnGetStatus, none, state, error);
      return (state & gsOpen) ? stOK : stNotOpened;
    }
    break;
  case fnClose:
    // Nothing to sign off from: a Modbus device never took part in an IEC sign-on.
    if (m_open) {
      m_open = false;
      return stOK;
    }
    break;
  case fnDisconnect: {
    const int rc = TIecDriver::handle(fn, Str, P1, P2, ptr);
    // A failed disconnect keeps the pointer, as the link still stands.
    if (rc == stOK)
      m_conn = nullptr;
    return rc;
  }
  case fnSetSingleValue:
    // A copy is kept for pause(); the order still goes on to the base driver.
    if (P1 == svIdleFunction)
      m_idle = ptr.idle;
    break;
  case mbReceive:
  case fnSpecialFunc2:
  case fnSpecialFunc3:
  case fnSpecialFunc4:
  case fnSpecialFunc5:
  case fnSpecialFunc6:
  case fnSend2Dkm:
    return stOrderUnkown;
  default:
    break;
  }
  return TIecDriver::handle(fn, Str, P1, P2, ptr);
}

// With an idle callback the wait is cut into slices of at most 10 ms, and a non-zero result ends
// it early.
void TIecModbusDriver::pause(qint64 ms)
{
  Clock &clock = *m_ctx.clock;
  const qint64 end = clock.nowMs() + ms;
  while (clock.nowMs() < end) {
    if (m_idle && m_idle() != 0)
      return;
    clock.wait(qMin<qint64>(m_idle ? 10 : ms, end - clock.nowMs()));
  }
}

int TIecModbusDriver::signOn(QString &Str)
{
  qint64 s1 = 0, s2 = 0;
  QString none;
  TIecDriver::handle(fnGetStatus, none, s1, s2, {});
  if (!m_conn || !(s1 & isInitialized) || !(s1 & isConnected))
    return stNotConnected;
  m_open = false;
  // DriverProc takes its parameters by reference; the copies here let constants be passed and drop
  // whatever it writes back.
  auto conn = [this](int fn, qint64 p1, qint64 p2) {
    QString text;
    return m_conn->DriverProc(fn, text, p1, p2);
  };
  conn(fnClear, 3, 0);
  pause(kSignOnPause);
  // Only this second clear decides; the result of the first is ignored.
  int rc = conn(fnClear, 3, 0);
  if (rc == stOK)
    rc = conn(fnSetSingleValue, svTimeOut, timeouts.min_IdentFirstSignTO);
  if (rc == stOK)
    rc = conn(fnSetSingleValue, svTimeOut, timeouts.min_IdentNextSignTO);
  if (rc != stOK) {
    pause(kSignOnPause);
    return rc;
  }
  Str = QStringLiteral(" ");
  // Set last, so a failed step leaves the driver closed.
  m_open = true;
  return stOK;
}

int TIecModbusDriver::passThrough(int fn)
{
  const qint32 tip = m_ctx.ModbusTip;
  // Type 3 passes for mbSend only; mbSendzap with it reports success with nothing sent.
  if (tip != 1 && tip != 2 && !(fn == mbSend && tip == 3))
    return stOK;  // nothing to pass on for this frame type
  if (!m_conn)
    return stNotConnected;
  QString none;
  qint64 p1 = 8, p2 = 8;
  // The order sent depends on WriteParam, not on fn.
  int rc = m_conn->DriverProc(m_ctx.WriteParam ? mbSendzap : mbSend, none, p1, p2);
  if (rc != stOK)
    return rc;
  QString answer;
  p1 = 16;
  p2 = 0;
  // The answer text is dropped; the caller gets only the status.
  return m_conn->DriverProc(fnReceive, answer, p1, p2);
}

}  // namespace quorvel::comm
