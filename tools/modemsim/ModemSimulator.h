#pragma once

// A scripted Hayes/GSM modem for tests: fed byte by byte (the master side of a pty pair), it answers AT
// commands with configurable result codes and enters and leaves data mode like a modem does.

#include <QByteArray>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <mutex>
#include <optional>

namespace quorvel::tools {

struct ModemScript {
  QString dialResult = QStringLiteral("CONNECT 9600");  // "BUSY", "NO CARRIER", "NO DIALTONE", ... ; empty: silence
  QString csq = QStringLiteral("+CSQ: 17,99");
  QString cops = QStringLiteral("+COPS: 0,0,\"Operator\"");  // empty: the modem reports no operator
  QString ceer = QStringLiteral("+CEER: 1,1,17");              // answer to AT+CEER
  QSet<QString> errorCommands;                                 // commands (upper case) answered ERROR
  qint64 guardMs = 1000;                                       // silence required before "+++"
  bool echo = false;
  bool verbose = true;                // V1: text result codes; V0: numeric ones
  QString unsolicited;                // sent on its own in command mode ("RING", "+CREG: 1"); empty: none
  qint64 unsolicitedEveryMs = 1500;
  qint64 dialMs = 0;                  // the dial result comes this long after the dial command
  bool dialAbortable = true;          // a character from the terminal ends a call being set up
  bool unsolicitedWhileDialling = false;  // the unsolicited line keeps coming while a call is set up
};

class ModemSimulator {
public:
  explicit ModemSimulator(ModemScript script = {}, std::function<qint64()> nowMs = {});

  // One byte from the driver; returns the bytes the modem sends back. A byte while a call is being set up
  // ends the call attempt ("NO CARRIER"), as any character from the terminal does.
  QByteArray handle(char byte);
  // Asked while the line is quiet: the dial result once the call is set up, or an unsolicited result
  // code when one is due.
  QByteArray idle();
  // The carrier drops after the next byte of data mode (or the `occurrence`th one equal to `at`):
  // "NO CARRIER" and back to command mode. With `answerBytes` 0 or more the byte still reaches the
  // device and that many bytes of its answer come through (see pass) before "NO CARRIER".
  void loseCarrier(std::optional<char> at = {}, int occurrence = 1, int answerBytes = -1);
  // What reaches the driver of the device's answer to the byte just handled.
  QByteArray pass(const QByteArray &answer);

  QStringList commands() const;       // every command line received, as sent
  QByteArray dataReceived() const;    // bytes received in data mode
  bool online() const;                // in data mode
  bool escaped() const;               // "+++" was accepted
  bool escapeStarting() const;        // the last bytes were "+" after the guard time: an escape may follow
  bool hungUp() const;                // ATH was received

private:
  QByteArray result(const QString &text) const;
  QByteArray command(const QString &line);

  ModemScript m_script;
  std::function<qint64()> m_now;
  mutable std::mutex m_mutex;
  QByteArray m_line;
  QStringList m_commands;
  QByteArray m_data;
  bool m_online = false;
  bool m_escaped = false;
  bool m_hungUp = false;
  int m_plus = 0;
  qint64 m_lastDataByte = 0;
  qint64 m_lastUnsolicited = 0;
  bool m_guardOk = false;
  bool m_loseCarrier = false;
  std::optional<char> m_loseAt;
  int m_loseOccurrence = 1;
  int m_loseAnswerBytes = -1;
  int m_cutAnswer = -1;         // the device's answer to pass is cut after this many bytes (-1: whole)
  qint64 m_dialDue = -1;        // clock time the pending dial result is due (-1: no call being set up)
};

}  // namespace quorvel::tools
