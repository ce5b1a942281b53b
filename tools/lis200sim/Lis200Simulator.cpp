#include "lis200sim/Lis200Simulator.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <termios.h>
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

void writeAll(int fd, const QByteArray &bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        done += n;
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
    char name[256] = {};
    if (::openpty(&m_master, &m_slave, name, nullptr, nullptr) != 0)
        return {};
    // The slave stays open here as well, so the master never sees a hang-up between two opens of
    // the port by the driver; raw until the driver sets its own format.
    termios t{};
    ::tcgetattr(m_slave, &t);
    ::cfmakeraw(&t);
    ::tcsetattr(m_slave, TCSANOW, &t);
    ::fcntl(m_master, F_SETFD, FD_CLOEXEC);
    ::fcntl(m_slave, F_SETFD, FD_CLOEXEC);
    if (!startThread()) {
        closeFd(m_master);
        closeFd(m_slave);
        return {};
    }
    return QString::fromLocal8Bit(name);
}

quint16 Lis200Simulator::startTcp(quint16 port)
{
    if (m_thread.joinable())
        return 0;
    m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listen < 0)
        return 0;
    int one = 1;
    ::setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (::bind(m_listen, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 || ::listen(m_listen, 4) != 0
        || ::getsockname(m_listen, reinterpret_cast<sockaddr *>(&addr), &len) != 0 || !startThread()) {
        closeFd(m_listen);
        return 0;
    }
    return ntohs(addr.sin_port);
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
    closeFd(m_master);
    closeFd(m_slave);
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
    writeAll(fd, reply);
}

void Lis200Simulator::run()
{
    for (;;) {
        pollfd fds[3];
        int count = 0;
        fds[count++] = {m_wake[0], POLLIN, 0};
        const int io = m_master >= 0 ? m_master : m_client;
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
