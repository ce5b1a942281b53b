#pragma once

// Runs a Lis200Device on a pty pair or a loopback TCP port, on a thread of its own, so that the
// real serial and TCP drivers talk to it exactly as to a device.

#include "lis200sim/Lis200Device.h"
#include "pty/PtyPair.h"

#include <QString>

#include <functional>
#include <mutex>
#include <thread>

namespace quorvel::sim {

class Lis200Simulator
{
public:
    explicit Lis200Simulator(Lis200Content content = Lis200Content::defaultEk270());
    ~Lis200Simulator();
    Lis200Simulator(const Lis200Simulator &) = delete;
    Lis200Simulator &operator=(const Lis200Simulator &) = delete;

    // Opens a pty pair and serves its master side; returns the path of the slave side for the
    // serial driver (empty on failure).
    QString startPty();
    // Listens on 127.0.0.1 (port 0: any free port); returns the port (0 on failure). One client at
    // a time; a new connection starts the device from idle.
    quint16 startTcp(quint16 port = 0);
    void stop();

    // Pause before every answer (ms, real time).
    void setReplyDelay(int ms);

    // Runs f on the device under the simulator's lock (inspect orders, change content, inject faults).
    template <typename F>
    auto withDevice(F &&f)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return f(m_device);
    }
    QByteArray received();
    QStringList orders();
    void clearLog();

private:
    void run();
    void serve(int fd);
    bool startThread();

    Lis200Device m_device;
    std::mutex m_mutex;
    std::thread m_thread;
    int m_wake[2] = {-1, -1};
    tools::PtyPair m_pty;
    int m_listen = -1;
    int m_client = -1;
    int m_delayMs = 0;
};

} // namespace quorvel::sim
