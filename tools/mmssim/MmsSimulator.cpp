/*
 * Plays an MMS device on a TCP port and spoils its answers on request. The peer hands received
 * chunks to onBytes, which cuts them into TPKT packets, numbers each as a request, asks m_device
 * for the answer and sends it through write, with the faults that name this number worked in
 * before, after or instead of it. Callers share the faults and the request and wire records with
 * that thread through m_mutex, which is not held while sleeping or writing to the peer. Request
 * numbers and kept answers belong to one connection.
 */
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

// Destroying a std::thread that is still joinable ends the program, so m_late has to be joined
// first. That can last as long as a pending late duplicate still has to wait.
MmsSimulator::~MmsSimulator() { stop(); }

quint16 MmsSimulator::start(quint16 port)
{
  return quint16(m_peer.start([this](const QByteArray &chunk) { return onBytes(chunk); }, port));
}

void MmsSimulator::stop()
{
  if (m_late.joinable())
    m_late.join();
  m_peer.stop();
}

// Takes effect with the next request; the one in hand works on its own copy.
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

// Empties the record only: m_requestNo runs on, so faults still count from the start of the
// connection.
void MmsSimulator::clearRequests()
{
  std::lock_guard lock(m_mutex);
  m_requests.clear();
}

QList<MmsSimWire> MmsSimulator::wire() const
{
  std::lock_guard lock(m_mutex);
  return m_wire;
}

void MmsSimulator::write(const QByteArray &bytes, const MmsSimFaults &faults)
{
  // Records a piece before sending it, so a client that has read it also finds it in wire(). The
  // lock ends before the write, which may take its time.
  auto out = [&](const QByteArray &piece) {
    {
      std::lock_guard lock(m_mutex);
      m_wire.append({m_seenConnections, false, piece});
    }
    m_peer.write(piece);
  };
  // Trickling wins over splitting when both are set. With trickleBytes 4, a 10-byte answer goes
  // out as 4, 4 and 2 bytes with two pauses; split, 7 bytes go out as 3 and 4.
  if (faults.trickleBytes > 0) {
    for (qsizetype pos = 0; pos < bytes.size(); pos += faults.trickleBytes) {
      if (pos > 0)
        sleepMs(faults.trickleMs);
      out(bytes.mid(pos, faults.trickleBytes));
    }
  } else if (faults.splitReplies && bytes.size() > 1) {
    const qsizetype half = bytes.size() / 2;
    out(bytes.left(half));
    sleepMs(faults.splitDelayMs);
    out(bytes.mid(half));
  } else {
    out(bytes);
  }
}

void MmsSimulator::flood(const QByteArray &answer, qint64 bytes)
{
  // Not kept on the wire record; ends when the client's connection is gone.
  const QByteArray report = m_device.informationReport("ArchRange=1\n2\n");
  const QByteArray foreign = MmsSimDevice::withOtherInvokeId(answer);
  QByteArray block;
  while (block.size() < 64 * 1024)
    block += foreign + report;
  {
    std::lock_guard lock(m_mutex);
    m_wire.append({m_seenConnections, false, "flood of " + QByteArray::number(bytes) + " bytes"});
  }
  // Only whole blocks are sent, so the total is rounded up: asking for 1 byte still sends a block
  // of at least 64 KiB.
  for (qint64 sent = 0; sent < bytes; sent += block.size())
    if (!m_peer.write(block))
      return;
}

QByteArray MmsSimulator::onBytes(const QByteArray &chunk)
{
  // Runs on the peer's thread; answers are written here, so delays hold back later requests as on a device.
  if (m_peer.connections() != m_seenConnections) {
    m_seenConnections = m_peer.connections();
    m_buffer.clear();
    m_requestNo = 0;
    m_lastAnswer.clear();
    m_answers.clear();
    m_services.clear();
  }
  {
    std::lock_guard lock(m_mutex);
    m_wire.append({m_seenConnections, true, chunk});
  }
  m_buffer += chunk;
  for (;;) {
    if (m_buffer.size() < 4)
      return {};
    // The length is big-endian and includes the four header bytes: 03 00 00 16 announces 22 bytes
    // in all.
    const int len = (quint8(m_buffer[2]) << 8) | quint8(m_buffer[3]);
    if (quint8(m_buffer[0]) != 0x03 || len < 7) {  // not TPKT: a device drops the link
      m_buffer.clear();
      m_peer.disconnectClient();
      return {};
    }
    // The rest of the packet comes with a later chunk; until then the start waits in m_buffer.
    if (m_buffer.size() < len)
      return {};
    const QByteArray request = m_buffer.left(len);
    m_buffer.remove(0, len);

    QByteArray answer;
    QByteArray underId;  // an older answer under this request's invoke ID
    QByteArray reports;
    QByteArray wrongRange;  // the other answer to a range request answered twice
    MmsSimFaults faults;
    MmsSimRequest req;
    int n;
    {
      std::lock_guard lock(m_mutex);
      n = ++m_requestNo;
      faults = m_faults;
      answer = m_device.answer(request, &req);
      m_requests.append(req);
      if (faults.errorPduAtRequest == n && req.invokeId) {
        answer = MmsSimDevice::errorPdu(*req.invokeId);
        // Keeps this request out of m_services, so --resend-under-id cannot repeat a response that
        // was never sent. The copy in m_requests was made before and is unchanged.
        req.answerService.clear();
      }
      if (faults.rejectAtRequest == n) {
        answer = m_device.reject(req.invokeId);
        req.answerService.clear();
      }
      if (faults.resendUnderIdBefore == n && req.invokeId && m_services.contains(faults.resendUnderIdOf))
        underId = m_device.confirmedResponse(*req.invokeId, m_services.value(faults.resendUnderIdOf));
      if (faults.reportBeforeRequest == n)
        reports = m_device.informationReport(faults.reportText).repeated(qMax(1, faults.reportsBefore));
      const bool twice = faults.rangeTwiceAtRequest > 0 &&
                         (faults.rangeTwiceAtRequest == n || (faults.rangeTwiceFromOn && n > faults.rangeTwiceAtRequest));
      if (twice && req.service == "Start" && req.detail.startsWith("ArchRange(:")) {
        // The device answers the same request a second time with the other numbers. rangeAnswer is
        // put back under the same lock, so withDevice never sees the swapped text.
        const QByteArray kept = m_device.rangeAnswer;
        m_device.rangeAnswer = faults.rangeTwiceText;
        wrongRange = m_device.answer(request);
        m_device.rangeAnswer = kept;
      }
    }
    if (faults.closeAtRequest == n) {
      m_peer.disconnectClient();
      return {};
    }
    // An unanswered request is still counted and recorded, but it gets no reports or duplicates
    // and leaves m_lastAnswer as it was.
    if ((faults.silentFrom > 0 && n >= faults.silentFrom) || answer.isEmpty())
      continue;
    if (faults.lateFrom <= 0 || n >= faults.lateFrom)
      sleepMs(faults.replyDelayMs);
    // m_lastAnswer is replaced only further down, so here it still holds the answer to an earlier
    // request.
    if (faults.staleDuplicateAtRequest == n && !m_lastAnswer.isEmpty())
      write(m_lastAnswer, faults);
    if (faults.resendBeforeRequest == n && m_answers.contains(faults.resendAnswerOf))
      write(m_answers.value(faults.resendAnswerOf), faults);
    if (!reports.isEmpty())
      write(reports, faults);
    if (!underId.isEmpty())
      write(underId, faults);
    if (faults.wrongInvokeIdAtRequest == n && req.invokeId) {
      write(MmsSimDevice::withOtherInvokeId(answer), faults);
      if (faults.wrongInvokeIdOnly)
        continue;
    }
    if (faults.floodAtRequest == n)
      flood(answer, faults.floodBytes);
    // Only seven bytes follow the announcement of 65535, so the real answer falls inside the
    // announced packet.
    if (faults.oversizedTpktAtRequest == n)
      write(QByteArray::fromHex("0300FFFF02F080"), faults);
    // Taken before the first byte. If a trickled answer takes 1200 ms, a late duplicate due after
    // 900 ms follows it at once.
    const auto answered = std::chrono::steady_clock::now();
    if (!wrongRange.isEmpty()) {
      // reportAt is measured in the right answer but cuts both, so the null response must be
      // equally long in each.
      const bool reportsOnly = faults.rangeTwiceReports && req.reportAt > 0 && req.reportAt < answer.size();
      QByteArray first = reportsOnly ? wrongRange.mid(req.reportAt) : wrongRange;
      QByteArray second = reportsOnly ? answer.mid(req.reportAt) : answer;
      if (faults.rangeTwiceRightFirst)
        std::swap(first, second);
      if (reportsOnly)
        write(answer.left(req.reportAt), faults);
      write(first, faults);
      sleepMs(faults.rangeTwiceLagMs);
      write(second, faults);
    } else if (faults.reportLagMs > 0 && req.reportAt > 0 && req.reportAt < answer.size()) {
      write(answer.left(req.reportAt), faults);
      sleepMs(faults.reportLagMs);
      write(answer.mid(req.reportAt), faults);
    } else {
      write(answer, faults);
    }
    m_lastAnswer = answer;
    // Bounds the memory of a long connection; answers beyond the first 4096 kept cannot be resent
    // by number.
    if (m_answers.size() < 4096) {
      m_answers.insert(n, answer);
      if (!req.answerService.isEmpty())
        m_services.insert(n, req.answerService);
    }
    if (faults.lateDuplicateOf == n) {
      // Assigning to a joinable thread would end the program. The wait for an earlier duplicate
      // also holds back the next requests.
      if (m_late.joinable())
        m_late.join();
      m_late = std::thread([this, answer, faults, answered] {
        std::this_thread::sleep_until(answered + std::chrono::milliseconds(faults.lateDuplicateMs));
        write(answer, faults);
      });
    }
  }
}

}  // namespace quorvel::sim
