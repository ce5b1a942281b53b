#pragma once
// A LIS-200 device reached through a dial-up modem, served on the master side of a pty pair: the
// modem answers AT commands as scripted; once it has connected, the bytes go to the device and its
// answers come back through the modem until "+++" or a dropped line ends data mode.

#include "lis200sim/Lis200Device.h"
#include "modemsim/ModemSimulator.h"
#include "pty/PtyPeer.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <mutex>

namespace quorvel::tools {

class ModemLis200Peer {
public:
  explicit ModemLis200Peer(ModemScript script = {}, sim::Lis200Content content = sim::Lis200Content::defaultEk270());
  ~ModemLis200Peer();
  ModemLis200Peer(const ModemLis200Peer &) = delete;
  ModemLis200Peer &operator=(const ModemLis200Peer &) = delete;

  // Opens the pair; returns the device path for the driver (empty on failure).
  QString start();
  void stop();

  // Pause before every answer of the device (ms, real time).
  void setReplyDelay(int ms) { m_delayMs = ms; }
  // The carrier drops once `bytes` bytes of a call have reached the device (-1: never).
  void loseCarrierAfter(int bytes) { m_loseAfter = bytes; }
  // The carrier drops as ModemSimulator::loseCarrier tells.
  void loseCarrier(std::optional<char> at, int occurrence, int answerBytes)
  {
    m_modem.loseCarrier(at, occurrence, answerBytes);
  }
  QStringList modemCommands() const { return m_modem.commands(); }
  // Bytes the device received in data mode.
  QByteArray deviceReceived() const;

private:
  QByteArray handle(char byte);

  ModemSimulator m_modem;
  sim::Lis200Device m_device;
  PtyPeer m_peer;
  mutable std::mutex m_mutex;
  QByteArray m_deviceIn;
  QByteArray m_plus;  // '+' bytes held back while an escape may be starting (after the guard time)
  bool m_wasOnline = false;
  int m_delayMs = 0;
  std::atomic<int> m_loseAfter{-1};
  qsizetype m_callBytes = 0;
};

}  // namespace quorvel::tools
