#include "modemlis200/ModemLis200Peer.h"

#include <chrono>
#include <thread>

namespace quorvel::tools {

ModemLis200Peer::ModemLis200Peer(ModemScript script, sim::Lis200Content content)
    : m_modem(std::move(script)), m_device(std::move(content))
{
}

ModemLis200Peer::~ModemLis200Peer()
{
  stop();
}

QString ModemLis200Peer::start()
{
  return m_peer.start([this](char byte) { return handle(byte); },
                      [this] {
                        std::lock_guard<std::mutex> lock(m_mutex);
                        return m_modem.idle();
                      });
}

void ModemLis200Peer::stop()
{
  m_peer.stop();
}

QByteArray ModemLis200Peer::deviceReceived() const
{
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_deviceIn;
}

QByteArray ModemLis200Peer::handle(char byte)
{
  std::lock_guard<std::mutex> lock(m_mutex);
  const bool online = m_modem.online();
  QByteArray out = m_modem.handle(byte);
  if (online && !m_wasOnline) {
    m_device.reset();  // a new call reaches an idle device
    m_callBytes = 0;
  }
  m_wasOnline = m_modem.online();
  if (!online || !m_modem.online()) {
    m_plus.clear();
    return out;
  }
  // Data mode: "+" after the guard time may be the start of an escape; it reaches the device only when
  // data follows. Any other "+" (a check character, say) is data.
  if (byte == '+' && m_modem.escapeStarting()) {
    m_plus.append(byte);
    return out;
  }
  QByteArray data = m_plus + QByteArray(1, byte);
  m_plus.clear();
  m_deviceIn += data;
  m_callBytes += data.size();
  const int loseAfter = m_loseAfter;
  if (loseAfter >= 0 && m_callBytes >= loseAfter) {
    m_loseAfter = -1;
    m_modem.loseCarrier();
  }
  const QByteArray answer = m_device.feed(data);
  if (!answer.isEmpty() && m_delayMs > 0)
    std::this_thread::sleep_for(std::chrono::milliseconds(m_delayMs));
  return out + m_modem.pass(answer);
}

}  // namespace quorvel::tools
