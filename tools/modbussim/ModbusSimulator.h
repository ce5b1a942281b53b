#pragma once

// Runs a ModbusDevice on a pty pair (RTU or ASCII framing) or on a loopback TCP port (Modbus TCP), on a
// thread of its own, so that the real drivers talk to it exactly as to a device on a line.

#include "modbussim/ModbusDevice.h"
#include "peerserver/PeerServer.h"

#include <QString>

#include <mutex>

namespace quorvel::sim {

class ModbusSimulator : public tools::PeerServer
{
public:
    explicit ModbusSimulator(ModbusContent content = ModbusContent::ek());
    ~ModbusSimulator() override;

    // Serves the master side of a pty pair in RTU or ASCII framing; returns the slave path (empty on
    // failure).
    QString startPty(ModbusFraming framing = ModbusFraming::Rtu);
    // Listens on 127.0.0.1 (port 0: any free port) for Modbus TCP; returns the port (0 on failure).
    quint16 startTcp(quint16 port = 0);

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

protected:
    void onBytes(int fd, const QByteArray &bytes) override;
    void onConnect() override;
    int quietMs() const override;
    void onQuiet(int fd) override;

private:
    void answer(int fd, const QByteArray &frame);

    ModbusDevice m_device;
    std::mutex m_mutex;
    int m_delayMs = 0;
    QByteArray m_pending;   // bytes of a request not complete yet (serving thread)
    QByteArray m_received;
};

} // namespace quorvel::sim
