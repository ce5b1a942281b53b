/*
 * Sends one ICMP echo request over IPv4 and sorts incoming packets until the matching answer, a
 * reported ICMP error, a socket failure or the deadline ends the wait. The sequence counter is
 * shared by every call in the process, which lets concurrent or late answers be told apart. The
 * outcome is returned in the result instead of being thrown, and the socket closes itself on each
 * way out.
 */
#include "platform/IcmpEcho.h"

#include <QDeadlineTimer>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <netinet/ip_icmp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <vector>

namespace quorvel::platform {

namespace {

// Internet checksum over big-endian 16-bit words. The result is in host order, so the caller
// converts it before storing it.
quint16 checksum(const unsigned char *data, size_t size)
{
    quint32 sum = 0;
    for (size_t i = 0; i + 1 < size; i += 2)
        sum += quint32(data[i]) << 8 | data[i + 1];
    // An odd last byte counts as the high half of a word whose low half is zero.
    if (size % 2)
        sum += quint32(data[size - 1]) << 8;
    // Folding can itself carry, hence the loop: 0x2FFFF becomes 0xFFFF + 2 = 0x10001, then 0x0001
    // + 1 = 0x0002, and the result is 0xFFFD.
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return quint16(~sum);
}

struct Socket
{
    int fd = -1;
    bool raw = false;
    ~Socket()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

}  // namespace

IcmpEchoResult icmpEcho(const QHostAddress &address, int dataSize, int timeoutMs)
{
    IcmpEchoResult result;
    bool ok = false;
    const quint32 ip = address.toIPv4Address(&ok);
    if (!ok) {
        result.status = EAFNOSUPPORT;
        return result;
    }
    Socket s;
    s.fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP);
    // If both kinds of socket are refused, the status reported is the errno of the raw attempt.
    if (s.fd < 0) {
        s.fd = ::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
        s.raw = true;
    }
    if (s.fd < 0) {
        result.status = errno;
        return result;
    }
    static std::atomic<quint16> sequence{1};
    const quint16 seq = sequence++;
    const quint16 ident = quint16(::getpid());
    // The vector starts zeroed, so the checksum field is zero while the sum is taken. A negative
    // data size counts as 0; the default 64 gives 8 + 64 = 72 bytes.
    std::vector<unsigned char> packet(sizeof(icmphdr) + size_t(qMax(0, dataSize)));
    auto *hdr = reinterpret_cast<icmphdr *>(packet.data());
    hdr->type = ICMP_ECHO;
    hdr->un.echo.id = htons(ident);
    hdr->un.echo.sequence = htons(seq);
    for (size_t i = sizeof(icmphdr); i < packet.size(); ++i)
        packet[i] = static_cast<unsigned char>('a' + i % 23);
    // Must stay after the header and data are filled in, since the sum covers the whole packet.
    hdr->checksum = htons(checksum(packet.data(), packet.size()));

    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(ip);
    if (::sendto(s.fd, packet.data(), packet.size(), 0, reinterpret_cast<sockaddr *>(&to), sizeof to) < 0) {
        result.status = errno;
        return result;
    }
    result.sent = true;

    // One deadline covers the whole loop, so packets that are skipped do not lengthen the wait.
    QDeadlineTimer deadline(timeoutMs);
    std::vector<unsigned char> buffer(65536);
    for (;;) {
        pollfd p{s.fd, POLLIN, 0};
        const int n = ::poll(&p, 1, int(deadline.remainingTime()));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            result.status = errno;
            return result;
        }
        if (n == 0) {
            result.status = kIcmpRequestTimedOut;
            return result;
        }
        sockaddr_in from{};
        socklen_t fromLen = sizeof from;
        const ssize_t got =
            ::recvfrom(s.fd, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr *>(&from), &fromLen);
        if (got < 0) {
            if (errno == EINTR || errno == EAGAIN)
                continue;
            result.status = errno;
            return result;
        }
        // A raw socket delivers the IP header in front of the ICMP one. Its length field counts
        // 32-bit words, so the usual 5 means an offset of 20 bytes; a datagram socket needs no
        // offset.
        size_t offset = 0;
        if (s.raw) {
            if (size_t(got) < sizeof(iphdr))
                continue;
            offset = size_t(reinterpret_cast<const iphdr *>(buffer.data())->ihl) * 4;
        }
        if (size_t(got) < offset + sizeof(icmphdr))
            continue;
        const auto *reply = reinterpret_cast<const icmphdr *>(buffer.data() + offset);
        // The kernel rewrites the identifier of a datagram socket; the sequence tells our answer.
        if (ntohs(reply->un.echo.sequence) != seq || (s.raw && ntohs(reply->un.echo.id) != ident)) {
            // On a datagram socket only an echo reply with a foreign sequence is skipped here;
            // other ICMP types go on to the status below.
            if (s.raw || reply->type == ICMP_ECHOREPLY)
                continue;
        }
        if (s.raw && reply->type == ICMP_ECHO)
            continue;  // our own request seen on loopback
        if (reply->type == ICMP_ECHOREPLY) {
            result.status = 0;
            // With 64 data bytes a raw socket gets 92 bytes, and 92 - 20 - 8 = 64.
            result.replyDataSize = int(size_t(got) - offset - sizeof(icmphdr));
        } else {
            // Type and code share one number: type 3 with code 1 gives 11000 + 48 + 1 = 11049.
            result.status = 11000 + reply->type * 16 + reply->code;
        }
        return result;
    }
}

}  // namespace quorvel::platform
