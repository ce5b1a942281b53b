/*
 * Feeds pty bytes to the device under the mutex withDevice also takes.
 */
#include "lis100sim/Lis100Simulator.h"

namespace quorvel::sim {

QString Lis100Simulator::start()
{
  return m_peer.start([this](char byte) {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_device.feed(byte);
  });
}

}  // namespace quorvel::sim
