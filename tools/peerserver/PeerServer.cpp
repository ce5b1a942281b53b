/*
 * Runs a simulator's line on one thread: run() polls the pty master or the TCP client together
 * with a wake pipe and hands what arrives to the virtual hooks, which can answer with writeAll().
 * stop() writes one byte into the pipe and nothing reads it out, so the main wait, pause() and a
 * stalled pty write can each notice it. The descriptors have no lock: the start calls set them up
 * before the thread exists, and stop() closes them after it has ended.
 */
#include "peerserver/PeerServer.h"

#include "pty/StopSignals.h"
#include "tcppeer/TcpPeer.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace quorvel::tools {

namespace {

void closeFd(int &fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

} // namespace

PeerServer::~PeerServer()
{
    // Too late for a thread still running, whose hooks belong to the derived part already
    // destroyed. After the derived destructor's own stop() nothing is left to do here.
    stop();
}

void PeerServer::writeAll(int fd, const QByteArray &bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n > 0) {
            done += n;
        } else if (n < 0 && errno == EAGAIN) { // the pty master is non-blocking
            pollfd p[2] = {{fd, POLLOUT, 0}, {m_wake[0], POLLIN, 0}};
            ::poll(p, 2, 10);
            if (p[1].revents)
                return;
        } else if (n == 0 || errno != EINTR) {
            return;
        }
    }
}

bool PeerServer::startThread()
{
    if (::pipe2(m_wake, O_CLOEXEC) != 0)
        return false;
    m_thread = std::thread([this] { run(); });
    return true;
}

QString PeerServer::startPty()
{
    if (m_thread.joinable())
        return {};
    if (!m_pty.open())
        return {};
    if (!startThread()) {
        m_pty.close();
        return {};
    }
    return m_pty.slavePath();
}

quint16 PeerServer::startTcp(quint16 port)
{
    if (m_thread.joinable())
        return 0;
    int bound = 0;
    m_listen = listenOnLoopback(port, bound);
    if (m_listen < 0)
        return 0;
    if (!startThread()) {
        closeFd(m_listen);
        return 0;
    }
    return quint16(bound);
}

void PeerServer::stop()
{
    if (m_thread.joinable()) {
        const char c = 'q';
        [[maybe_unused]] const ssize_t n = ::write(m_wake[1], &c, 1);
        // The join comes before the closes because the thread still uses these descriptors. A hook
        // must not call stop(), as the thread would join itself.
        m_thread.join();
    }
    closeFd(m_wake[0]);
    closeFd(m_wake[1]);
    closeFd(m_client);
    closeFd(m_listen);
    m_pty.close();
}

bool PeerServer::pause(int ms)
{
    if (ms <= 0)
        return true;
    pollfd p{m_wake[0], POLLIN, 0};
    return ::poll(&p, 1, ms) == 0;
}

void PeerServer::hangUp()
{
    // The listener stays open, so over TCP a new client can connect afterwards.
    m_pty.close();
    closeFd(m_client);
}

void PeerServer::run()
{
    for (;;) {
        pollfd fds[3];
        int count = 0;
        fds[count++] = {m_wake[0], POLLIN, 0};
        const int io = m_pty.isOpen() ? m_pty.masterFd() : m_client;
        if (m_listen >= 0)
            fds[count++] = {m_listen, POLLIN, 0};
        // The line's slot varies: 1 on a pty, 2 over TCP, where the listener takes slot 1. The set
        // is rebuilt each round because a hook may hang up or a client may be replaced.
        const int ioIndex = count;
        if (io >= 0)
            fds[count++] = {io, POLLIN, 0};
        const int quiet = io >= 0 ? quietMs() : 0;
        const int ready = ::poll(fds, nfds_t(count), quiet > 0 ? quiet : -1);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (fds[0].revents)
            return;
        if (ready == 0) {
            onQuiet(io);
            continue;
        }
        if (m_listen >= 0 && (fds[1].revents & POLLIN)) {
            const int client = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
            if (client >= 0) {
                int one = 1;
                ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                closeFd(m_client);
                m_client = client;
                onConnect();
            }
            // `io` may be the client just closed, so nothing is read before a new poll.
            continue;
        }
        if (io < 0 || !fds[ioIndex].revents)
            continue;
        char buf[4096];
        const ssize_t n = ::read(io, buf, sizeof buf);
        if (n <= 0) {
            // End of stream or a read error drops only a TCP client; the pty is left open.
            if (io == m_client && (n == 0 || (errno != EINTR && errno != EAGAIN)))
                closeFd(m_client);
            continue;
        }
        onBytes(io, QByteArray(buf, int(n)));
    }
}

int servePeer(PeerServer &peer, const std::function<QString()> &startPty, int tcpPort, const char *name)
{
    const StopSignals stop; // before the serving thread starts
    if (tcpPort < 0) {
        const QString path = startPty();
        if (path.isEmpty()) {
            std::fprintf(stderr, "%s: cannot open a pty pair\n", name);
            return 1;
        }
        std::printf("PTY %s\n", qPrintable(path));
    } else {
        const quint16 port = peer.startTcp(quint16(tcpPort));
        if (!port) {
            std::fprintf(stderr, "%s: cannot listen on 127.0.0.1:%d\n", name, tcpPort);
            return 1;
        }
        std::printf("TCP 127.0.0.1:%u\n", unsigned(port));
    }
    // Output into a pipe is buffered, so a program waiting for this line would otherwise not get
    // it while the peer serves.
    std::fflush(stdout);
    stop.wait();
    peer.stop();
    return 0;
}

} // namespace quorvel::tools
