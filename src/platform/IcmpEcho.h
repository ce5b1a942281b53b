// ICMP echo (ping) of one IPv4 address: a datagram ICMP socket, a raw socket where that is refused.
#pragma once

#include <QHostAddress>

namespace quorvel::platform {

// Status of an echo that got no answer in time.
inline constexpr int kIcmpRequestTimedOut = 11010;

struct IcmpEchoResult
{
    bool sent = false;      // the request left this host
    int status = 0;         // 0 answered; kIcmpRequestTimedOut; else errno or the ICMP type/code received
    int replyDataSize = 0;  // data bytes of the answer
};

// Sends one echo request with `dataSize` bytes of data and waits up to `timeoutMs` for its answer.
IcmpEchoResult icmpEcho(const QHostAddress &address, int dataSize = 64, int timeoutMs = 5000);

}  // namespace quorvel::platform
