#include "mmssim/MmsSimulator.h"

#include <chrono>
#include <thread>

namespace quorvel::sim {

namespace {

void sleepMs(int ms)
{
  if (ms > 0)
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

}  // namespace

MmsSimulator::MmsSimulator(MmsSimContent content) : m_device(std::move(content)) {}

MmsSimulator::~MmsSimulator() { stop(); }

quint16 MmsSimulator::start(quint16 port)
{
  return quint16(m_peer.start([this](const QByteArray &chunk) { return onBytes(chunk); }, port));
}

void MmsSimulator::stop() { m_peer.stop(); }

void MmsSimulator::setFaults(const MmsSimFaults &faults)
{
  std::lock_guard lock(m_mutex);
  m_faults = faults;
}

QList<MmsSimRequest> MmsSimulator::requests() const
{
  std::lock_guard lock(m_mutex);
  return m_requests;
}

void MmsSimulator::clearRequests()
{
  std::lock_guard lock(m_mutex);
  m_requests.clear();
}

QByteArray MmsSimulator::onBytes(const QByteArray &chunk)
{
  // Runs on the peer's thread; answers are written here, so delays hold back later requests as on a device.
  if (m_peer.connections() != m_seenConnections) {
    m_seenConnections = m_peer.connections();
    m_buffer.clear();
    m_requestNo = 0;
  }
  m_buffer += chunk;
  for (;;) {
    if (m_buffer.size() < 4)
      return {};
    const int len = (quint8(m_buffer[2]) << 8) | quint8(m_buffer[3]);
    if (quint8(m_buffer[0]) != 0x03 || len < 7) {  // not TPKT: a device drops the link
      m_buffer.clear();
      m_peer.disconnectClient();
      return {};
    }
    if (m_buffer.size() < len)
      return {};
    const QByteArray request = m_buffer.left(len);
    m_buffer.remove(0, len);

    QByteArray answer;
    MmsSimFaults faults;
    int n;
    {
      std::lock_guard lock(m_mutex);
      n = ++m_requestNo;
      faults = m_faults;
      MmsSimRequest req;
      answer = m_device.answer(request, &req);
      m_requests.append(req);
      if (faults.errorPduAtRequest == n && req.invokeId)
        answer = MmsSimDevice::errorPdu(*req.invokeId);
    }
    if (faults.closeAtRequest == n) {
      m_peer.disconnectClient();
      return {};
    }
    if ((faults.silentFrom > 0 && n >= faults.silentFrom) || answer.isEmpty())
      continue;
    sleepMs(faults.replyDelayMs);
    if (faults.splitReplies && answer.size() > 1) {
      const qsizetype half = answer.size() / 2;
      m_peer.write(answer.left(half));
      sleepMs(faults.splitDelayMs);
      m_peer.write(answer.mid(half));
    } else {
      m_peer.write(answer);
    }
  }
}

}  // namespace quorvel::sim
