/*
 * Turns the recorded chunks into a pcap image in memory and then writes it to disk in one go.
 * writeCapture() keeps a Stream of port and sequence numbers per connection, opens it with a
 * handshake at its first data and closes them all after the last chunk. Capture builds each packet
 * from the inside out: TCP, then IP, then Ethernet.
 */
#include "mmssim/MmsSimCapture.h"

#include <QFile>
#include <QMap>
#include <QtEndian>

namespace quorvel::sim {

namespace {

constexpr quint32 kLoopback = 0x7F000001;
// With 20 bytes each of TCP and IP header, a full segment still fits the 16-bit total length of
// IP.
constexpr int kMaxSegment = 60000;

template <typename T>
void put(QByteArray &out, T value)  // big-endian (network order)
{
  char b[sizeof(T)];
  qToBigEndian<T>(value, b);
  out.append(b, sizeof(T));
}

template <typename T>
void putLittle(QByteArray &out, T value)
{
  char b[sizeof(T)];
  qToLittleEndian<T>(value, b);
  out.append(b, sizeof(T));
}

quint16 checksum(const QByteArray &bytes, quint32 sum = 0)
{
  for (qsizetype i = 0; i + 1 < bytes.size(); i += 2)
    sum += (quint32(quint8(bytes[i])) << 8) | quint8(bytes[i + 1]);
  if (bytes.size() % 2)
    sum += quint32(quint8(bytes.back())) << 8;
  // One fold can carry again: 0x2FFFF becomes 0x10001 and only then 0x2, so this repeats until the
  // upper half is empty.
  while (sum >> 16)
    sum = (sum & 0xFFFF) + (sum >> 16);
  return quint16(~sum);
}

struct Stream {
  quint16 clientPort = 0;
  quint32 clientSeq = 1000;
  quint32 deviceSeq = 5000;
};

class Capture {
public:
  explicit Capture(quint16 devicePort) : m_devicePort(devicePort)
  {
    putLittle<quint32>(m_out, 0xA1B2C3D4);
    putLittle<quint16>(m_out, 2);
    putLittle<quint16>(m_out, 4);
    putLittle<qint32>(m_out, 0);
    putLittle<quint32>(m_out, 0);
    putLittle<quint32>(m_out, 65535);
    putLittle<quint32>(m_out, 1);  // Ethernet
  }
  // A segment of the stream; flags 0x02 SYN, 0x10 ACK, 0x18 PSH+ACK, 0x11 FIN+ACK.
  void segment(Stream &s, bool fromClient, quint8 flags, const QByteArray &payload)
  {
    const quint16 srcPort = fromClient ? s.clientPort : m_devicePort;
    const quint16 dstPort = fromClient ? m_devicePort : s.clientPort;
    quint32 &seq = fromClient ? s.clientSeq : s.deviceSeq;
    const quint32 ack = fromClient ? s.deviceSeq : s.clientSeq;
    QByteArray tcp;
    put<quint16>(tcp, srcPort);
    put<quint16>(tcp, dstPort);
    put<quint32>(tcp, seq);
    put<quint32>(tcp, (flags & 0x10) ? ack : 0);
    put<quint8>(tcp, 5 << 4);
    put<quint8>(tcp, flags);
    put<quint16>(tcp, 65535);
    put<quint16>(tcp, 0);  // checksum, below
    put<quint16>(tcp, 0);
    tcp += payload;
    // Summed in front of the segment but not written to the file. The checksum field in tcp must
    // still be 0 at this point.
    QByteArray pseudo;
    put<quint32>(pseudo, kLoopback);
    put<quint32>(pseudo, kLoopback);
    put<quint16>(pseudo, 6);
    put<quint16>(pseudo, quint16(tcp.size()));
    const quint16 tcpSum = checksum(pseudo + tcp);
    tcp[16] = char(tcpSum >> 8);
    tcp[17] = char(tcpSum & 0xFF);

    QByteArray ip;
    put<quint8>(ip, 0x45);
    put<quint8>(ip, 0);
    put<quint16>(ip, quint16(20 + tcp.size()));
    put<quint16>(ip, ++m_ipId);
    put<quint16>(ip, 0x4000);
    put<quint8>(ip, 64);
    put<quint8>(ip, 6);
    put<quint16>(ip, 0);
    put<quint32>(ip, kLoopback);
    put<quint32>(ip, kLoopback);
    const quint16 ipSum = checksum(ip);
    ip[10] = char(ipSum >> 8);
    ip[11] = char(ipSum & 0xFF);

    QByteArray frame(12, '\0');
    put<quint16>(frame, 0x0800);
    frame += ip + tcp;
    // A made-up clock: each packet comes 1 ms after the one before, which keeps them in order but
    // says nothing about the real timing.
    ++m_time;
    putLittle<quint32>(m_out, m_time / 1000);
    putLittle<quint32>(m_out, (m_time % 1000) * 1000);
    putLittle<quint32>(m_out, quint32(frame.size()));
    putLittle<quint32>(m_out, quint32(frame.size()));
    m_out += frame;
    // SYN and FIN each use up one sequence number. The client's SYN moves its 1000 to 1001, and
    // that is what the device's SYN+ACK acknowledges.
    seq += quint32(payload.size()) + ((flags & 0x03) ? 1 : 0);
  }
  const QByteArray &bytes() const { return m_out; }

private:
  quint16 m_devicePort;
  QByteArray m_out;
  quint16 m_ipId = 0;
  quint32 m_time = 1700000000000u % 1000000000u;
};

}  // namespace

bool writeCapture(const QString &path, const QList<MmsSimWire> &wire, quint16 devicePort)
{
  Capture capture(devicePort);
  QMap<int, Stream> streams;
  // Called as an argument of the data segment, so the handshake is in the capture before the data
  // that triggered it.
  auto stream = [&](int connection) -> Stream & {
    auto it = streams.find(connection);
    if (it == streams.end()) {
      Stream s;
      s.clientPort = quint16(50000 + connection);
      it = streams.insert(connection, s);
      capture.segment(*it, true, 0x02, {});
      capture.segment(*it, false, 0x12, {});
      capture.segment(*it, true, 0x10, {});
    }
    return *it;
  };
  // An empty chunk makes no segment and opens no connection.
  for (const MmsSimWire &w : wire)
    for (qsizetype pos = 0; pos < w.bytes.size(); pos += kMaxSegment)
      capture.segment(stream(w.connection), w.fromClient, 0x18, w.bytes.mid(pos, kMaxSegment));
  for (Stream &s : streams) {
    capture.segment(s, true, 0x11, {});
    capture.segment(s, false, 0x11, {});
  }
  QFile f(path);
  return f.open(QIODevice::WriteOnly) && f.write(capture.bytes()) == capture.bytes().size();
}

}  // namespace quorvel::sim
