#include "lis200sim/Lis200Simulator.h"

#include "tcppeer/TcpPeer.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace quorvel::sim {

namespace {

void closeFd(int &fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

// Writes the whole answer; a stop (the wake pipe readable) ends a write the master no longer reads.
void writeAll(int fd, const QByteArray &bytes, int wakeFd)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n > 0) {
            done += n;
        } else if (n < 0 && errno == EAGAIN) { // the pty master is non-blocking
            pollfd p[2] = {{fd, POLLOUT, 0}, {wakeFd, POLLIN, 0}};
            ::poll(p, 2, 10);
            if (p[1].revents)
                return;
        } else if (n == 0 || errno != EINTR) {
            return;
        }
    }
}

} // namespace

Lis200Simulator::Lis200Simulator(Lis200Content content) : m_device(std::move(content)) {}

Lis200Simulator::~Lis200Simulator()
{
    stop();
}

bool Lis200Simulator::startThread()
{
    if (::pipe2(m_wake, O_CLOEXEC) != 0)
        return false;
    m_thread = std::thread([this] { run(); });
    return true;
}

QString Lis200Simulator::startPty()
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

quint16 Lis200Simulator::startTcp(quint16 port)
{
    if (m_thread.joinable())
        return 0;
    int bound = 0;
    m_listen = tools::listenOnLoopback(port, bound);
    if (m_listen < 0)
        return 0;
    if (!startThread()) {
        closeFd(m_listen);
        return 0;
    }
    return quint16(bound);
}

void Lis200Simulator::stop()
{
    if (m_thread.joinable()) {
        const char c = 'q';
        [[maybe_unused]] const ssize_t n = ::write(m_wake[1], &c, 1);
        m_thread.join();
    }
    closeFd(m_wake[0]);
    closeFd(m_wake[1]);
    closeFd(m_client);
    closeFd(m_listen);
    m_pty.close();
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

void Lis200Simulator::serve(int fd)
{
    char buf[4096];
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) {
        if (fd == m_client && (n == 0 || (errno != EINTR && errno != EAGAIN)))
            closeFd(m_client);
        return;
    }
    QByteArray reply;
    int delay = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        reply = m_device.feed(QByteArray(buf, int(n)));
        delay = m_delayMs;
    }
    if (reply.isEmpty())
        return;
    if (delay > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(delay));
    writeAll(fd, reply, m_wake[0]);
}

void Lis200Simulator::run()
{
    for (;;) {
        pollfd fds[3];
        int count = 0;
        fds[count++] = {m_wake[0], POLLIN, 0};
        const int io = m_pty.isOpen() ? m_pty.masterFd() : m_client;
        if (m_listen >= 0)
            fds[count++] = {m_listen, POLLIN, 0};
        const int ioIndex = count;
        if (io >= 0)
            fds[count++] = {io, POLLIN, 0};
        if (::poll(fds, nfds_t(count), -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (fds[0].revents)
            return;
        if (m_listen >= 0 && (fds[1].revents & POLLIN)) {
            const int client = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
            if (client >= 0) {
                int one = 1;
                ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                closeFd(m_client);
                m_client = client;
                std::lock_guard<std::mutex> lock(m_mutex);
                m_device.reset();
            }
            continue;
        }
        if (io >= 0 && fds[ioIndex].revents)
            serve(io);
    }
}

} // namespace quorvel::sim
