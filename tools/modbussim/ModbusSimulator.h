#pragma once

// Runs a ModbusDevice on a pty pair (RTU or ASCII framing) or on a loopback TCP port (Modbus TCP), on a
// thread of its own, so that the real drivers talk to it exactly as to a device on a line.

#include "modbussim/ModbusDevice.h"
#include "pty/PtyPair.h"

#include <QString>

#include <mutex>
#include <thread>

namespace quorvel::sim {

class ModbusSimulator
{
public:
    explicit ModbusSimulator(ModbusContent content = ModbusContent::ek());
    ~ModbusSimulator();
    ModbusSimulator(const ModbusSimulator &) = delete;
    ModbusSimulator &operator=(const ModbusSimulator &) = delete;

    // Opens a pty pair and serves its master side in RTU or ASCII framing; returns the slave path (empty
    // on failure).
    QString startPty(ModbusFraming framing = ModbusFraming::Rtu);
    // Listens on 127.0.0.1 (port 0: any free port) for Modbus TCP; returns the port (0 on failure).
    quint16 startTcp(quint16 port = 0);
    void stop();

    // Pause before every answer (ms, real time).
    void setReplyDelay(int ms);

    // Runs f on the device under the simulator's lock (inspect requests, change content, inject faults).
    template <typename F>
    auto withDevice(F &&f)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return f(m_device);
    }
    void addFault(const ModbusFault &fault);
    QList<QByteArray> requests();
    // Everything received on the line since the start or the last clearLog.
    QByteArray received();
    void clearLog();

private:
    void run();
    bool startThread();
    void take(int fd);
    void answer(int fd, const QByteArray &frame);
    // Waits up to ms real time; false when stop() was called meanwhile.
    bool pause(int ms);

    ModbusDevice m_device;
    std::mutex m_mutex;
    std::thread m_thread;
    int m_wake[2] = {-1, -1};
    tools::PtyPair m_pty;
    int m_listen = -1;
    int m_client = -1;
    int m_delayMs = 0;
    QByteArray m_pending;   // bytes of a request not complete yet
    QByteArray m_received;
};

} // namespace quorvel::sim
