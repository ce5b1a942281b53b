/*
 * Plays the modem as a state machine with three states: command mode, a call being set up, and
 * data mode. handle() picks the state from m_online and m_dialDue and gives complete lines to
 * command(), which may dial. A delayed dial result comes out of idle(), so the caller has to keep
 * polling it. In data mode the caller forwards bytes to the device itself and sends the answer
 * through pass(). One mutex guards the state; command() and result() run with it held and must not
 * lock it again.
 */
#include "modemsim/ModemSimulator.h"

#include <QDateTime>

#include <utility>


namespace quorvel::tools {

ModemSimulator::ModemSimulator(ModemScript script, std::function<qint64()> nowMs)
    : m_script(std::move(script)), m_now(std::move(nowMs)) {
  // The clock is called with m_mutex held, so one passed in must not call back into the modem.
  if (!m_now) m_now = [] { return QDateTime::currentMSecsSinceEpoch(); };
}

QByteArray ModemSimulator::result(const QString &text) const
{
  if (m_script.verbose)
    return "\r\n" + text.toLatin1() + "\r\n";
  // V0: result codes as numbers followed by CR, the connect rates by the common Hayes numbering;
  // information text keeps its form.
  static const QList<std::pair<QString, const char *>> numeric = {
      {"OK", "0"},            {"CONNECT", "1"},        {"RING", "2"},          {"NO CARRIER", "3"},
      {"ERROR", "4"},         {"CONNECT 1200", "5"},   {"NO DIALTONE", "6"},   {"BUSY", "7"},
      {"NO ANSWER", "8"},     {"CONNECT 2400", "10"},  {"CONNECT 4800", "11"}, {"CONNECT 9600", "12"},
      {"CONNECT 7200", "13"}, {"CONNECT 12000", "14"}, {"CONNECT 14400", "15"}, {"CONNECT 19200", "16"},
      {"CONNECT 38400", "17"}, {"CONNECT 57600", "18"}, {"CONNECT 115200", "19"}};
  // Exact words come first: "CONNECT 9600" becomes "12\r", while a rate not in the table, say
  // "CONNECT 33600", falls back to the plain connect code.
  for (const auto &[word, code] : numeric)
    if (text == word)
      return QByteArray(code) + '\r';
  if (text.startsWith(QStringLiteral("CONNECT ")))
    return "1\r";
  return text.toLatin1() + "\r\n";
}

void ModemSimulator::loseCarrier(std::optional<char> at, int occurrence, int answerBytes)
{
  std::lock_guard lock(m_mutex);
  m_loseCarrier = true;
  m_loseAt = at;
  m_loseOccurrence = occurrence;
  m_loseAnswerBytes = answerBytes;
}

QByteArray ModemSimulator::pass(const QByteArray &answer)
{
  std::lock_guard lock(m_mutex);
  if (m_cutAnswer < 0)
    return answer;
  // The cut is used up here and applies to one answer. With a cut of 5, a 20-byte answer gives 5
  // bytes and then NO CARRIER; a shorter answer passes whole, and NO CARRIER still follows.
  const QByteArray through = answer.left(std::exchange(m_cutAnswer, -1));
  m_online = false;
  return through + result(QStringLiteral("NO CARRIER"));
}

QByteArray ModemSimulator::idle()
{
  std::lock_guard lock(m_mutex);
  const qint64 now = m_now();
  if (m_dialDue >= 0 && now >= m_dialDue) {
    m_dialDue = -1;
    if (m_script.dialResult.startsWith(QStringLiteral("CONNECT"))) {
      m_online = true;
      m_lastDataByte = now;
    }
    return result(m_script.dialResult);
  }
  if (m_online || m_script.unsolicited.isEmpty() || (m_dialDue >= 0 && !m_script.unsolicitedWhileDialling))
    return {};
  if (now - m_lastUnsolicited < m_script.unsolicitedEveryMs)
    return {};
  m_lastUnsolicited = now;
  return result(m_script.unsolicited);
}

QByteArray ModemSimulator::handle(char byte) {
  std::lock_guard lock(m_mutex);
  if (m_online) {
    // Escape: "+++" after a silence of at least the guard time.
    const qint64 now = m_now();
    if (byte == '+') {
      // A silence of the guard time starts a new run: a "+" of data before it belongs to no escape.
      const bool guarded = now - m_lastDataByte >= m_script.guardMs;
      if (m_plus == 0 || guarded) {
        m_plus = 0;
        m_guardOk = guarded;
      }
      // With a guard of 1000 ms, a "+" after 1200 ms of silence sets m_guardOk and two quick ones
      // bring m_plus to 3. Three quick ones right after data also reach 3, but without m_guardOk
      // they stay data.
      if (++m_plus == 3 && m_guardOk) {
        m_online = false;
        m_escaped = true;
        m_plus = 0;
        return result(QStringLiteral("OK"));
      }
    } else {
      m_plus = 0;
    }
    m_lastDataByte = now;
    m_data += byte;
    // Only a matching byte lowers the count: with `at` 'x' and occurrence 2, the first 'x' leaves
    // 1 and the second drops the carrier.
    if (m_loseCarrier && (!m_loseAt || *m_loseAt == byte) && --m_loseOccurrence <= 0) {
      m_loseCarrier = false;
      if (m_loseAnswerBytes >= 0) {
        m_cutAnswer = m_loseAnswerBytes;  // the byte reaches the device; its answer is cut
        return {};
      }
      m_online = false;
      return result(QStringLiteral("NO CARRIER"));
    }
    return {};
  }
  if (m_dialDue >= 0) {
    // Any character from the terminal ends the call attempt, unless the modem does not listen then.
    if (!m_script.dialAbortable)
      return {};
    m_dialDue = -1;
    m_line.clear();
    return result(QStringLiteral("NO CARRIER"));
  }
  QByteArray out;
  // The echo follows the setting from before the line is run, so the CR that ends "ATE0" is still
  // echoed.
  if (m_script.echo) out += byte;
  if (byte == '\r') {
    QString line = QString::fromLatin1(m_line).trimmed();
    m_line.clear();
    // What comes before the "AT" prefix (an escape sent after the carrier was lost) is no command.
    const qsizetype at = line.indexOf(QStringLiteral("AT"), 0, Qt::CaseInsensitive);
    if (at > 0)
      line = line.mid(at);
    if (!line.isEmpty()) out += command(line);
  } else if (byte == '\x1B') {
    m_line.clear();
  } else if (byte != '\n') {
    m_line += byte;
  }
  return out;
}

QByteArray ModemSimulator::command(const QString &line) {
  m_commands << line;
  const QString cmd = line.toUpper();
  if (!cmd.startsWith(QStringLiteral("AT"))) return result(QStringLiteral("ERROR"));
  if (m_script.errorCommands.contains(cmd)) return result(QStringLiteral("ERROR"));
  if (cmd.mid(2).startsWith(QStringLiteral("AT"))) return result(QStringLiteral("ERROR"));  // "ATATZ": prefix twice
  if (cmd.startsWith(QStringLiteral("ATD"))) {
    if (m_script.dialResult.isEmpty()) return {};
    if (m_script.dialMs > 0) {
      // Only idle() delivers this result; until then handle() treats each byte as arriving during
      // call setup.
      m_dialDue = m_now() + m_script.dialMs;
      return {};
    }
    if (m_script.dialResult.startsWith(QStringLiteral("CONNECT"))) {
      m_online = true;
      // The silence before an escape is measured from the connect, not from the last data of an
      // earlier call.
      m_lastDataByte = m_now();
    }
    return result(m_script.dialResult);
  }
  // These compare the whole line: "ATE0V0" changes nothing and still gets OK. A change applies
  // before the reply, so "ATV0" is answered with "0\r".
  if (cmd == u"ATE1" || cmd == u"ATE") m_script.echo = true;
  if (cmd == u"ATE0") m_script.echo = false;
  if (cmd == u"ATV1" || cmd == u"ATV") m_script.verbose = true;
  if (cmd == u"ATV0") m_script.verbose = false;
  // The stored profile and the factory defaults both have echo on and text result codes.
  if (cmd == u"ATZ" || cmd == u"AT&F") m_script.echo = m_script.verbose = true;
  if (cmd.startsWith(QStringLiteral("ATH"))) m_hungUp = true;
  if (cmd == u"AT+CSQ") return result(m_script.csq) + result(QStringLiteral("OK"));
  if (cmd == u"AT+COPS?")
    return (m_script.cops.isEmpty() ? result(QStringLiteral("+COPS: 0")) : result(m_script.cops)) +
           result(QStringLiteral("OK"));
  if (cmd == u"AT+CEER") return result(m_script.ceer) + result(QStringLiteral("OK"));
  return result(QStringLiteral("OK"));
}

QStringList ModemSimulator::commands() const {
  std::lock_guard lock(m_mutex);
  return m_commands;
}

QByteArray ModemSimulator::dataReceived() const {
  std::lock_guard lock(m_mutex);
  return m_data;
}

bool ModemSimulator::online() const {
  std::lock_guard lock(m_mutex);
  return m_online;
}

bool ModemSimulator::escapeStarting() const {
  std::lock_guard lock(m_mutex);
  // Ask this after handle() has taken the byte. A completed escape gives false, because it clears
  // both m_online and m_plus.
  return m_online && m_plus > 0 && m_guardOk;
}

bool ModemSimulator::escaped() const {
  std::lock_guard lock(m_mutex);
  return m_escaped;
}

bool ModemSimulator::hungUp() const {
  std::lock_guard lock(m_mutex);
  return m_hungUp;
}

}  // namespace quorvel::tools
