/*
 * Feeds the bytes that arrive on the link to the device and sends its answer back. One mutex
 * guards the device and the delay, so other threads can inspect or change them in between.
 */
#include "lis200sim/Lis200Simulator.h"

namespace quorvel::sim {

Lis200Simulator::Lis200Simulator(Lis200Content content) : m_device(std::move(content)) {}

Lis200Simulator::~Lis200Simulator()
{
    // Called here while m_device and the overrides still exist; they are gone once the base
    // destructor runs.
    stop();
}

void Lis200Simulator::setReplyDelay(int ms)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_delayMs = ms;
}

QByteArray Lis200Simulator::received()
{
    return withDevice([](Lis200Device &d) { return d.received; });
}

QStringList Lis200Simulator::orders()
{
    return withDevice([](Lis200Device &d) { return d.orders; });
}

void Lis200Simulator::clearLog()
{
    withDevice([](Lis200Device &d) {
        d.received.clear();
        d.orders.clear();
    });
}

void Lis200Simulator::onConnect()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_device.reset();
}

void Lis200Simulator::onBytes(int fd, const QByteArray &bytes)
{
    if (m_break.exchange(false)) {
        hangUp();
        return;
    }
    QByteArray reply;
    int delay = 0;
    {
        // Released before the pause, so a long reply delay does not block withDevice().
        std::lock_guard<std::mutex> lock(m_mutex);
        reply = m_device.feed(bytes);
        delay = m_delayMs;
    }
    if (reply.isEmpty() || !pause(delay))
        return;
    writeAll(fd, reply);
}

} // namespace quorvel::sim
