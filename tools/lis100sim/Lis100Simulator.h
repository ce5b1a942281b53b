#pragma once

// A Lis100Device served on a pty pair, on a thread of its own.

#include "lis100sim/Lis100Device.h"
#include "pty/PtyPeer.h"

#include <mutex>

namespace quorvel::sim {

class Lis100Simulator {
public:
  Lis100Simulator() = default;
  ~Lis100Simulator() { stop(); }

  // Returns the slave path for the serial driver (empty on failure).
  QString start();
  void stop() { m_peer.stop(); }
  QString path() const { return m_peer.slavePath(); }

  // Runs f on the device under the simulator's lock.
  template <typename F>
  auto withDevice(F &&f)
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    return f(m_device);
  }
  // Waits until the device has handled everything the host sent so far.
  bool waitIdle(int timeoutMs = 2000) const { return m_peer.waitIdle(timeoutMs); }
  // Bytes the host sent.
  QByteArray received() const { return m_peer.received(); }
  void clearReceived() { m_peer.clearReceived(); }

private:
  Lis100Device m_device;
  std::mutex m_mutex;
  tools::PtyPeer m_peer;
};

}  // namespace quorvel::sim
