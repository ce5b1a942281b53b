#pragma once

// Serves an MmsSimDevice on a loopback TCP port (one client at a time, on the peer's own thread), records
// every request and every byte on the wire, and plays the faults of a real device: replies split over two
// writes or trickling in small pieces, late replies, silence, a connection closed at the n-th request, an
// error PDU or a reject, a reply with another invoke ID or a stale copy of the previous reply before the
// right one, an older answer sent again (as it was, or under the invoke ID of the request in hand), a late
// duplicate, unsolicited information reports, a range request answered twice with different numbers, a TPKT
// header announcing 65535 bytes, a flood of replies and reports that answer nothing.

#include "mmssim/MmsSimCapture.h"
#include "mmssim/MmsSimDevice.h"
#include "tcppeer/TcpPeer.h"

#include <QList>

#include <QMap>

#include <mutex>
#include <thread>

namespace quorvel::sim {

// Request numbers count the requests of a connection from 1; 0 turns a fault off.
struct MmsSimFaults {
  bool splitReplies = false;  // every answer in two writes splitDelayMs apart
  int splitDelayMs = 300;
  int replyDelayMs = 0;       // pause before every answer ...
  int lateFrom = 0;           // ... from the n-th request on (0: every answer)
  int trickleBytes = 0;       // every answer in pieces of this many bytes, trickleMs apart
  int trickleMs = 30;
  int silentFrom = 0;         // no answer from the n-th request of a connection on
  int closeAtRequest = 0;     // the n-th request closes the connection unanswered
  int errorPduAtRequest = 0;  // the n-th request gets an MMS error PDU
  int rejectAtRequest = 0;    // the n-th request gets an MMS reject PDU
  int wrongInvokeIdAtRequest = 0;   // the answer to the n-th request first goes out with another invoke ID
  bool wrongInvokeIdOnly = false;   // ... and never with its own
  int staleDuplicateAtRequest = 0;  // the previous answer is sent again before the answer to the n-th request
  int oversizedTpktAtRequest = 0;   // the n-th answer is preceded by a TPKT header announcing 65535 bytes
  int resendAnswerOf = 0;           // the answer to this request is sent again ...
  int resendBeforeRequest = 0;      // ... before the answer to this later one
  int lateDuplicateOf = 0;          // the answer to the n-th request is sent again lateDuplicateMs after it
  int lateDuplicateMs = 900;        // (counted from the answer's first byte)
  int floodAtRequest = 0;           // before the answer to the n-th request the device floods the link with ...
  qint64 floodBytes = 0;            // ... this many bytes of replies to other invoke IDs and information reports
  int reportLagMs = 0;              // the information report behind a null Start response this much after it
  int resendUnderIdOf = 0;          // the answer to this request is sent again under the invoke ID ...
  int resendUnderIdBefore = 0;      // ... of this later one, before its own answer
  int reportBeforeRequest = 0;      // an unsolicited information report of reportText before the n-th answer
  int reportsBefore = 1;            // ... this many of them
  QByteArray reportText = "ArchRange=2\n72\n";
  // The n-th request, a range request, answered twice: once with the numbers rangeTwiceText behind the
  // journal's name (in the device's form of the answer), once rightly; the wrong answer first unless
  // rangeTwiceRightFirst, the second rangeTwiceLagMs after the first. rangeTwiceReports: one null response
  // followed by the two reports. rangeTwiceFromOn: every range request from the n-th on.
  int rangeTwiceAtRequest = 0;
  QByteArray rangeTwiceText = "=2\n72\n";
  bool rangeTwiceRightFirst = false;
  int rangeTwiceLagMs = 0;
  bool rangeTwiceReports = false;
  bool rangeTwiceFromOn = false;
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
  // Every chunk received and written, in order, over all connections.
  QList<MmsSimWire> wire() const;
  int connections() const { return m_peer.connections(); }

private:
  QByteArray onBytes(const QByteArray &chunk);
  void write(const QByteArray &bytes, const MmsSimFaults &faults);
  void flood(const QByteArray &answer, qint64 bytes);

  tools::TcpPeer m_peer;
  mutable std::mutex m_mutex;
  MmsSimDevice m_device;
  MmsSimFaults m_faults;
  QList<MmsSimRequest> m_requests;
  QList<MmsSimWire> m_wire;
  QByteArray m_lastAnswer;
  QMap<int, QByteArray> m_answers;  // of this connection by request number
  QMap<int, QByteArray> m_services; // the service parts of their confirmed responses
  std::thread m_late;               // writes a late duplicate
  QByteArray m_buffer;
  int m_seenConnections = 0;
  int m_requestNo = 0;
};

}  // namespace quorvel::sim
