#pragma once

// The transport of a device simulator: serves the master side of a pty pair, or one client at a time on
// a loopback TCP port, on a thread of its own, and hands the bytes that arrive to the simulator. A
// program around a simulator prints where it listens and serves until SIGINT or SIGTERM (servePeer).

#include "pty/PtyPair.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <thread>

namespace quorvel::tools {

class PeerServer
{
public:
    PeerServer() = default;
    virtual ~PeerServer();
    PeerServer(const PeerServer &) = delete;
    PeerServer &operator=(const PeerServer &) = delete;

    // Opens a pty pair and serves its master side; returns the slave path (empty on failure).
    QString startPty();
    // Listens on 127.0.0.1 (port 0: any free port); returns the port (0 on failure). A new connection
    // replaces the current one.
    quint16 startTcp(quint16 port = 0);
    // Ends the serving thread; a derived simulator calls it first thing in its destructor.
    void stop();

    // Writes the whole answer; a stop ends a write the master no longer reads (a device that floods).
    void writeAll(int fd, const QByteArray &bytes);

protected:
    // Bytes arrived on the line (serving thread).
    virtual void onBytes(int fd, const QByteArray &bytes) = 0;
    // A TCP client connected.
    virtual void onConnect() {}
    // The line has been quiet for quietMs() (checked before every wait; 0 or less: never).
    virtual int quietMs() const { return 0; }
    virtual void onQuiet(int fd) { Q_UNUSED(fd); }
    // Waits up to ms real time; false when stop() was called meanwhile.
    bool pause(int ms);
    // Closes the pty pair as a line that hangs up: the master's reads and writes fail from then on; over
    // TCP the client's connection is closed (serving thread only).
    void hangUp();

private:
    bool startThread();
    void run();

    std::thread m_thread;
    int m_wake[2] = {-1, -1};
    PtyPair m_pty;
    int m_listen = -1;
    int m_client = -1;
};

// Starts the peer on a pty (tcpPort < 0) or a TCP port, prints "PTY <slave path>" or
// "TCP 127.0.0.1:<port>" and serves until SIGINT or SIGTERM; the program's exit code. The stop signals
// are blocked here, before the peer's thread starts.
int servePeer(PeerServer &peer, const std::function<QString()> &startPty, int tcpPort, const char *name);

} // namespace quorvel::tools
