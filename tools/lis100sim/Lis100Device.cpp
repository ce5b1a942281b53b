/*
 * Plays the device end of a character protocol as a state machine: feed takes one byte, acts on
 * m_state and returns the bytes to send back, often none. A read passes through ReadCmd and
 * AwaitReply, a write through WriteCmd to WriteLf, and a written value is stored at that last
 * step, once its sum has matched. The faults fields bend the answers, and events logs the steps.
 */
#include "lis100sim/Lis100Device.h"

namespace quorvel::sim {

QByteArray dsSum(const QByteArray &data)
{
  unsigned sum = 0;
  // "123" adds up to 0x31 + 0x32 + 0x33 = 0x96 and gives "96"; a sum of 5 gives "05".
  for (const char c : data)
    sum += uchar(c);
  return QByteArray::number(sum & 0xFF, 16).toUpper().rightJustified(2, '0');
}

Lis100Device::Lis100Device()
{
  values['1'] = "123";
}

QByteArray Lis100Device::echoOf(char cmd)
{
  // A positive count is used up echo by echo, a negative one stays; flipping the lowest bit turns
  // '1' into '0'.
  if (faults.wrongEcho != 0) {
    if (faults.wrongEcho > 0)
      --faults.wrongEcho;
    return QByteArray(1, char(cmd ^ 0x01));
  }
  return QByteArray(1, cmd);
}

QByteArray Lis100Device::readAnswer(char cmd)
{
  QByteArray out = echoOf(cmd);
  if (faults.noPercent)
    return out + QByteArray(faults.noPercentLength, 'Z');
  const QByteArray data = values.value(cmd);
  QByteArray sum = dsSum(data);
  if (faults.wrongSum)
    sum = dsSum(data + '\x01');
  if (faults.lowerCaseSum)
    sum = sum.toLower();
  return out + data + '%' + sum + "\r\n";
}

QByteArray Lis100Device::idle(char byte)
{
  switch (byte) {
  case '\x02':
    ++opens;
    events << QStringLiteral("STX");
    return {};
  case '\x03':
    ++closes;
    events << QStringLiteral("ETX");
    return {};
  case '?':
    m_state = ReadCmd;
    return {};
  case '!':
  case '$':
    m_lead = byte;
    m_state = WriteCmd;
    return {};
  default:
    return {};
  }
}

QByteArray Lis100Device::feed(char byte)
{
  if (faults.silent) {
    m_state = Idle;
    return {};
  }
  switch (m_state) {
  case Idle:
    return idle(byte);
  case ReadCmd:
    m_cmd = byte;
    events << QStringLiteral("?") + QLatin1Char(byte);
    m_state = AwaitReply;
    return readAnswer(byte);
  case AwaitReply:
    if (byte == '+' || byte == '-') {
      events << QStringLiteral("reply ") + QLatin1Char(byte);
      m_state = Idle;
      if (m_cmd == 'x' || m_cmd == 'y')
        return QByteArray(1, faults.wrongPlusEcho ? char(byte == '+' ? '-' : '+') : byte);
      return {};
    }
    // A host that skips the reply loses nothing: the byte is taken as the start of the next
    // exchange.
    m_state = Idle;
    return idle(byte);
  case WriteCmd: {
    m_cmd = byte;
    const QByteArray echo = echoOf(byte);
    m_data.clear();
    m_sum.clear();
    m_state = echo.at(0) == byte ? WriteData : Idle;
    if (m_state == Idle)
      events << QString(QLatin1Char(m_lead)) + QLatin1Char(byte) + QStringLiteral(" echo error");
    return echo;
  }
  case WriteData:
    if (byte == '%')
      m_state = WriteSum;
    else
      m_data.append(byte);
    return {};
  case WriteSum:
    m_sum.append(byte);
    if (m_sum.size() == 2)
      m_state = WriteCr;
    return {};
  case WriteCr:
    m_state = byte == '\r' ? WriteLf : Idle;
    return {};
  case WriteLf: {
    m_state = Idle;
    // The sum is compared as text, so "9a" is refused where "9A" passes.
    const bool ok = byte == '\n' && m_sum == dsSum(m_data) && !faults.refuseWrites;
    events << QString(QLatin1Char(m_lead)) + QLatin1Char(m_cmd) + QLatin1Char(' ') + QString::fromLatin1(m_data) +
                  (ok ? QString() : QStringLiteral(" refused"));
    if (ok)
      values[m_cmd] = m_data;
    return ok ? QByteArray("+") : QByteArray("-");
  }
  }
  return {};
}

}  // namespace quorvel::sim
