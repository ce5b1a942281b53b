#pragma once

// Runs a Lis200Device on a pty pair or a loopback TCP port, on a thread of its own, so that the
// real serial and TCP drivers talk to it exactly as to a device.

#include "lis200sim/Lis200Device.h"
#include "peerserver/PeerServer.h"

#include <QString>

#include <atomic>
#include <mutex>

namespace quorvel::sim {

class Lis200Simulator : public tools::PeerServer
{
public:
    explicit Lis200Simulator(Lis200Content content = Lis200Content::defaultEk270());
    ~Lis200Simulator();
    Lis200Simulator(const Lis200Simulator &) = delete;
    Lis200Simulator &operator=(const Lis200Simulator &) = delete;

    // startPty() serves the master side of a pty pair; startTcp(port) one client at a time on a
    // loopback port, a new connection starting the device from idle.

    // Pause before every answer (ms, real time).
    void setReplyDelay(int ms);

    // Runs f on the device under the simulator's lock (inspect orders, change content, inject faults).
    template <typename F>
    auto withDevice(F &&f)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return f(m_device);
    }
    // The link breaks when the next bytes arrive: the pty hangs up, a TCP connection is closed.
    void breakLink() { m_break = true; }
    QByteArray received();
    QStringList orders();
    void clearLog();

protected:
    void onBytes(int fd, const QByteArray &bytes) override;
    void onConnect() override;

private:
    Lis200Device m_device;
    std::mutex m_mutex;
    int m_delayMs = 0;
    std::atomic<bool> m_break{false};
};

} // namespace quorvel::sim
