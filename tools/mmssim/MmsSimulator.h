#pragma once

// Serves an MmsSimDevice on a loopback TCP port (one client at a time, on the peer's own thread), records
// every request and plays the faults of a real device: replies split over two writes, late replies,
// silence, a connection closed at the n-th request, an error PDU.

#include "mmssim/MmsSimDevice.h"
#include "tcppeer/TcpPeer.h"

#include <QList>

#include <mutex>

namespace quorvel::sim {

struct MmsSimFaults {
  bool splitReplies = false;  // every answer in two writes splitDelayMs apart
  int splitDelayMs = 300;
  int replyDelayMs = 0;       // pause before every answer
  int silentFrom = 0;         // no answer from the n-th request of a connection on (0: never)
  int closeAtRequest = 0;     // the n-th request closes the connection unanswered (0: never)
  int errorPduAtRequest = 0;  // the n-th request gets an MMS error PDU (0: never)
};

class MmsSimulator {
public:
  explicit MmsSimulator(MmsSimContent content = MmsSimContent::qsonic());
  ~MmsSimulator();
  MmsSimulator(const MmsSimulator &) = delete;
  MmsSimulator &operator=(const MmsSimulator &) = delete;

  // Listens on 127.0.0.1 (port 0: any free port); returns the port, 0 on failure.
  quint16 start(quint16 port = 0);
  void stop();

  void setFaults(const MmsSimFaults &faults);
  // Runs f on the device under the simulator's lock (content, range answers).
  template <typename F>
  auto withDevice(F &&f)
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    return f(m_device);
  }
  // Requests as the device understood them, in arrival order.
  QList<MmsSimRequest> requests() const;
  void clearRequests();
  int connections() const { return m_peer.connections(); }

private:
  QByteArray onBytes(const QByteArray &chunk);

  tools::TcpPeer m_peer;
  mutable std::mutex m_mutex;
  MmsSimDevice m_device;
  MmsSimFaults m_faults;
  QList<MmsSimRequest> m_requests;
  QByteArray m_buffer;
  int m_seenConnections = 0;
  int m_requestNo = 0;
};

}  // namespace quorvel::sim
