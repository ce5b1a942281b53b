/*
 * Cuts the byte stream of the line into request frames and writes back what the device answers.
 * onBytes collects bytes in m_pending and passes on frames whose end can be told from their
 * content; onQuiet takes the remaining RTU requests once the line falls silent. Both end in
 * answer. The mutex guards the device and the log shared with the controlling thread, and is
 * released before any pause or write.
 */
#include "modbussim/ModbusSimulator.h"

namespace quorvel::sim {

namespace {

// Silence that ends an RTU request (well above 3.5 characters at any speed a pty pretends to have).
constexpr int kRtuGapMs = 25;

} // namespace

ModbusSimulator::ModbusSimulator(ModbusContent content) : m_device(std::move(content)) {}

ModbusSimulator::~ModbusSimulator()
{
    // Stopped here because the base destructor runs after the members that onBytes and onQuiet use
    // are gone.
    stop();
}

QString ModbusSimulator::startPty(ModbusFraming framing)
{
    if (framing == ModbusFraming::Tcp)
        return {};
    m_device.framing = framing;
    return PeerServer::startPty();
}

quint16 ModbusSimulator::startTcp(quint16 port)
{
    m_device.framing = ModbusFraming::Tcp;
    return PeerServer::startTcp(port);
}

void ModbusSimulator::onConnect()
{
    // Half a request from an earlier connection must not run into the first one of the new.
    m_pending.clear();
}

int ModbusSimulator::quietMs() const
{
    return m_device.framing == ModbusFraming::Rtu && !m_pending.isEmpty() ? kRtuGapMs : 0;
}

void ModbusSimulator::onQuiet(int fd)
{
    // Multiple writes arrive this way, and so do damaged requests, which the device then counts as
    // bad.
    const QByteArray frame = m_pending;
    m_pending.clear();
    if (!frame.isEmpty())
        answer(fd, frame);
}





void ModbusSimulator::setReplyDelay(int ms)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_delayMs = ms;
}

void ModbusSimulator::addFault(const ModbusFault &fault)
{
    withDevice([&](ModbusDevice &d) { d.faults << fault; });
}

QList<QByteArray> ModbusSimulator::requests()
{
    return withDevice([](ModbusDevice &d) { return d.requests; });
}

QByteArray ModbusSimulator::received()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_received;
}

void ModbusSimulator::clearLog()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_received.clear();
    m_device.requests.clear();
    m_device.badRequests = 0;
    m_device.foreignRequests = 0;
}

void ModbusSimulator::answer(int fd, const QByteArray &frame)
{
    QList<ModbusOutput> outputs;
    int delay = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        outputs = m_device.handleFrame(frame);
        delay = m_delayMs;
    }
    // The general delay comes on top of a piece's own: 100 ms here and a late answer of 2500 make
    // 2600.
    if (outputs.isEmpty() || !pause(delay))
        return;
    for (const ModbusOutput &o : outputs) {
        if (!pause(o.delayMs))
            return;
        writeAll(fd, o.bytes);
    }
}

void ModbusSimulator::onBytes(int fd, const QByteArray &bytes)
{
    ModbusFraming framing;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_received += bytes;
        framing = m_device.framing;
    }
    m_pending += bytes;
    if (framing == ModbusFraming::Rtu) {
        // An RTU request ends with the line's silence; a read or single write is complete at 8 bytes.
        const bool fixed = m_pending.size() == 8 && (m_pending.at(1) == 3 || m_pending.at(1) == 6);
        // A CRC run over a frame including its own CRC, low byte first, gives 0 when it matches.
        if (fixed && ModbusDevice::crc16(m_pending) == 0) {
            const QByteArray frame = m_pending;
            m_pending.clear();
            answer(fd, frame);
        }
        return;
    }
    // One chunk may hold several frames, or the end of one and the start of the next.
    for (;;) {
        qsizetype length = 0;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            length = m_device.frameLength(m_pending);
        }
        if (length <= 0)
            break;
        const QByteArray frame = m_pending.left(length);
        m_pending.remove(0, length);
        answer(fd, frame);
    }
    if (m_pending.size() > 4096)
        m_pending.clear();
}

} // namespace quorvel::sim
