#include "modbussim/ModbusSimulator.h"

#include "tcppeer/TcpPeer.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace quorvel::sim {

namespace {

// Silence that ends an RTU request (well above 3.5 characters at any speed a pty pretends to have).
constexpr int kRtuGapMs = 25;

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
        if (n > 0) {
            done += n;
        } else if (n < 0 && errno == EAGAIN) { // the pty master is non-blocking
            pollfd p{fd, POLLOUT, 0};
            ::poll(&p, 1, 10);
        } else if (n == 0 || errno != EINTR) {
            return;
        }
    }
}

} // namespace

ModbusSimulator::ModbusSimulator(ModbusContent content) : m_device(std::move(content)) {}

ModbusSimulator::~ModbusSimulator()
{
    stop();
}

bool ModbusSimulator::startThread()
{
    if (::pipe2(m_wake, O_CLOEXEC) != 0)
        return false;
    m_thread = std::thread([this] { run(); });
    return true;
}

QString ModbusSimulator::startPty(ModbusFraming framing)
{
    if (m_thread.joinable() || framing == ModbusFraming::Tcp)
        return {};
    m_device.framing = framing;
    if (!m_pty.open())
        return {};
    if (!startThread()) {
        m_pty.close();
        return {};
    }
    return m_pty.slavePath();
}

quint16 ModbusSimulator::startTcp(quint16 port)
{
    if (m_thread.joinable())
        return 0;
    m_device.framing = ModbusFraming::Tcp;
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

void ModbusSimulator::stop()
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

bool ModbusSimulator::pause(int ms)
{
    if (ms <= 0)
        return true;
    pollfd p{m_wake[0], POLLIN, 0};
    return ::poll(&p, 1, ms) == 0;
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
    if (outputs.isEmpty() || !pause(delay))
        return;
    for (const ModbusOutput &o : outputs) {
        if (!pause(o.delayMs))
            return;
        writeAll(fd, o.bytes);
    }
}

void ModbusSimulator::take(int fd)
{
    char buf[1024];
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) {
        if (fd == m_client && (n == 0 || (errno != EINTR && errno != EAGAIN))) {
            closeFd(m_client);
            m_pending.clear();
        }
        return;
    }
    const QByteArray bytes(buf, int(n));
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
        if (fixed && ModbusDevice::crc16(m_pending) == 0) {
            const QByteArray frame = m_pending;
            m_pending.clear();
            answer(fd, frame);
        }
        return;
    }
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

void ModbusSimulator::run()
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
        const bool rtuPending = m_device.framing == ModbusFraming::Rtu && !m_pending.isEmpty();
        const int ready = ::poll(fds, nfds_t(count), rtuPending ? kRtuGapMs : -1);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (fds[0].revents)
            return;
        if (ready == 0 && rtuPending) {
            const QByteArray frame = m_pending;
            m_pending.clear();
            answer(io, frame);
            continue;
        }
        if (m_listen >= 0 && (fds[1].revents & POLLIN)) {
            const int client = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
            if (client >= 0) {
                int one = 1;
                ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                closeFd(m_client);
                m_client = client;
                m_pending.clear();
            }
            continue;
        }
        if (io >= 0 && fds[ioIndex].revents)
            take(io);
    }
}

} // namespace quorvel::sim
