/*
 * Carries the driver function codes over a TCP client socket. Calls arrive in handle, which checks
 * the state bits first: fnInit has to come before fnOpen, and sending, receiving and setting
 * values need an open socket. Received bytes go into the buffer of the shared CommContext, with
 * their count beside it, and only the multi-block path also hands them back as text. System call
 * failures leave their errno in mca_Error, which fnGetStatus reports.
 */
#include "comm/TcpDriver.h"

#include <QCoreApplication>

#include <algorithm>

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace quorvel::comm {

namespace {

constexpr quint8 ETX = 0x03;
constexpr quint8 EOT = 0x04;
constexpr int kBufferData = 4000;  // buferByte holds 4000 bytes and a terminating zero
constexpr qint64 kPollStepMs = 20;

// Splits milliseconds into seconds and microseconds: 1500 becomes 1 s and 500000 us. A result of
// zero makes the socket options wait without limit.
timeval toTimeval(qint64 ms) {
  timeval tv{};
  tv.tv_sec = ms / 1000;
  tv.tv_usec = (ms % 1000) * 1000;
  return tv;
}

bool isEndByte(quint8 b) { return b == ETX || b == EOT; }

// The end byte may be last or last but one, because one block check byte can follow it. With 5
// bytes held, indexes 4 and 3 are tested; the length tests keep an empty buffer from being
// indexed.
bool endsAnswer(const TBuferByte &buf, int len) {
  return (len >= 1 && isEndByte(buf[len - 1])) || (len >= 2 && isEndByte(buf[len - 2]));
}

}  // namespace

// A null context selects the driver's own one, so m_ctx can be dereferenced without a test. A
// context passed in is not owned and has to outlive its use here.
TTcpDriver::TTcpDriver(CommContext *ctx) : m_ctx(ctx ? ctx : &m_ownContext) {}

TTcpDriver::~TTcpDriver() { closeSocket(); }

TTcpDriver &TTcpDriver::instance() {
  static TTcpDriver driver;
  return driver;
}

void TTcpDriver::setContext(CommContext *ctx) { m_ctx = ctx ? ctx : &m_ownContext; }

// Looked up on every call, so a clock put into the context later takes effect at once.
Clock &TTcpDriver::clock() const { return m_ctx->clock ? *m_ctx->clock : Clock::system(); }

bool TTcpDriver::isOpenState() const { return (mse_State & isInitialized) && (mse_State & isOpen); }

void TTcpDriver::pumpMessages() {
  if (QCoreApplication::instance()) QCoreApplication::processEvents();
}

int TTcpDriver::handle(int fn, QString &Str, qint64 &P1, qint64 &P2, const TDriverPtr &ptr) {
  switch (fn) {
  case fnInit:
    // Closes a socket left from earlier use before the state is reset. The two time-outs are not
    // reset here and keep their values.
    closeSocket();
    mse_State = 0;
    mpf_Idle = nullptr;
    mca_Error = 0;
    mbo_ClearParity = false;
    mse_State = isInitialized;
    return stOK;
  case fnOpen:
    if (!(mse_State & isInitialized)) return stNotInitialized;
    return doOpen(Str);
  case fnSend:
    if (!isOpenState()) return stNotOpened;
    return doSend(Str, P1, P2);
  case fnReceive:
    if (!isOpenState()) return stNotOpened;
    return doReceive(Str, P1, P2);
  case fnClear:
    return isOpenState() ? stOK : stNotOpened;
  case fnClose:
    if (!isOpenState()) return stNotOpened;
    closeSocket();
    return stOK;
  case fnEnd:
    if (!(mse_State & isInitialized)) return stNotInitialized;
    closeSocket();
    mse_State &= ~unsigned(isInitialized);
    return stOK;
  case fnGetStatus:
    P2 = mca_Error;
    P1 = qint64(mse_State);
    return stOK;
  case fnGetPropertys:
    P2 = kVersion;
    P1 = prNone;
    return stOK;
  case fnSetSingleValue:
    if (!isOpenState()) return stNotOpened;
    if (P1 == svTimeOut) {
      mwo_TimeOut = P2;
      applySocketTimeouts();
    } else if (P1 == svIdleFunction) {
      // doReceive calls this function while it waits; a nonzero result aborts the receive.
      mpf_Idle = ptr.idle;
    } else if (P1 == svInternalTO) {
      min_InternalTO = P2;
      applySocketTimeouts();
    }
    return stOK;
  default:
    return stOrderUnkown;
  }
}

// Can be called repeatedly: the -1 marks that no descriptor is held, so a number the system has
// since reused is not closed by mistake.
void TTcpDriver::closeSocket() {
  if (mhd_socket >= 0) ::close(mhd_socket);
  mhd_socket = -1;
  mse_State &= ~unsigned(isOpen);
}

// min_InternalTO limits a blocking receive and mwo_TimeOut a blocking send. mwo_TimeOut also
// bounds the connect and sets the deadline of doReceive.
bool TTcpDriver::applySocketTimeouts() {
  const timeval rcv = toTimeval(clock().realMs(min_InternalTO));
  const timeval snd = toTimeval(clock().realMs(mwo_TimeOut));
  if (::setsockopt(mhd_socket, SOL_SOCKET, SO_RCVTIMEO, &rcv, sizeof rcv) != 0 ||
      ::setsockopt(mhd_socket, SOL_SOCKET, SO_SNDTIMEO, &snd, sizeof snd) != 0) {
    mca_Error = errno;
    return false;
  }
  return true;
}

// Text has the form address:port:options, for example port 4001 with options "CLP,TO3000", which
// turns on parity stripping and sets mwo_TimeOut to 3000. Any earlier connection is closed first,
// even if the new text proves invalid.
int TTcpDriver::doOpen(const QString &text) {
  closeSocket();
  const QString address = text.section(u':', 0, 0).trimmed();
  const QString portText = text.section(u':', 1, 1).trimmed();
  const QStringList options = text.section(u':', 2).split(u',', Qt::SkipEmptyParts);

  // Runs after the connect attempt, so a TO value does not bound that connect but does reach
  // applySocketTimeouts. CLP can only switch the flag on; fnInit switches it off.
  auto readOptions = [&] {
    for (const QString &raw : options) {
      const QString token = raw.trimmed().left(kMaxOption);
      if (token.startsWith(QStringLiteral("CLP"), Qt::CaseInsensitive)) {
        mbo_ClearParity = true;
      } else if (token.startsWith(QStringLiteral("TO"), Qt::CaseInsensitive)) {
        bool ok = false;
        const qint64 to = token.mid(2).toLongLong(&ok);
        if (ok && to > 0) mwo_TimeOut = to;
      }
    }
  };

  // inet_pton accepts dotted IPv4 only, so a host name ends in EINVAL like a port outside
  // 1..65535.
  bool portOk = false;
  const int port = portText.toInt(&portOk);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  if (address.size() > kMaxAddress || portText.size() > kMaxAddress || !portOk || port <= 0 || port > 65535 ||
      ::inet_pton(AF_INET, address.toLatin1().constData(), &sa.sin_addr) != 1) {
    mca_Error = EINVAL;
    readOptions();
    return stNotOpen;
  }
  sa.sin_port = htons(quint16(port));

  mhd_socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
  if (mhd_socket < 0) {
    mca_Error = errno;
    return stNotOpen;
  }
  // The connect blocks the caller; it is bounded by the send time-out instead of the system's minutes.
  pumpMessages();
  // The original flags are kept to return the socket to blocking mode after the connect; the send
  // and receive time-outs only matter there.
  const int flags = ::fcntl(mhd_socket, F_GETFL);
  ::fcntl(mhd_socket, F_SETFL, flags | O_NONBLOCK);
  int rc = ::connect(mhd_socket, reinterpret_cast<const sockaddr *>(&sa), sizeof sa);
  int err = rc == 0 ? 0 : errno;
  if (rc != 0 && err == EINPROGRESS) {
    pollfd p{mhd_socket, POLLOUT, 0};
    const int ready = ::poll(&p, 1, int(clock().realMs(mwo_TimeOut)));
    if (ready <= 0) {
      err = ready == 0 ? ETIMEDOUT : errno;
    } else {
      // Writability only says that the connect has finished, not that it succeeded; SO_ERROR holds
      // the outcome.
      socklen_t len = sizeof err;
      ::getsockopt(mhd_socket, SOL_SOCKET, SO_ERROR, &err, &len);
    }
  }
  ::fcntl(mhd_socket, F_SETFL, flags);
  pumpMessages();
  readOptions();
  if (err != 0) {
    mca_Error = err;
    closeSocket();
    return stNotOpen;
  }
  if (!applySocketTimeouts()) {
    closeSocket();
    return stNotOpen;
  }
  // Set last, so the open bit implies a connected socket with its time-outs applied.
  mse_State |= isOpen;
  return stOK;
}

// P1, not the text length, decides how much is sent: P1 = 10 with 6 bytes of text sends 4 zero
// bytes after them. P2 returns the count the socket took, which can be smaller, or -1 on failure.
int TTcpDriver::doSend(const QString &Str, qint64 P1, qint64 &P2) {
  QByteArray buffer(kSendBuffer, '\0');
  const QByteArray text = bytesOfText(Str, qMin<qsizetype>(Str.size(), kSendBuffer - 1));
  std::copy(text.begin(), text.end(), buffer.begin());
  const qint64 count = std::clamp<qint64>(P1, 0, kSendBuffer);
  // MSG_NOSIGNAL turns a connection closed by the peer into an error return instead of a SIGPIPE
  // that would end the process.
  const ssize_t sent = ::send(mhd_socket, buffer.constData(), size_t(count), MSG_NOSIGNAL);
  if (sent < 0) {
    mca_Error = errno;
    P2 = -1;
    return stCommError;
  }
  P2 = sent;
  return stOK;
}

int TTcpDriver::bytesWaiting(int &count) {
  count = 0;
  if (::ioctl(mhd_socket, FIONREAD, &count) != 0) {
    mca_Error = errno;
    return -1;
  }
  return 0;
}

// In the single-read path the answer stays in buferByte with its length in iCountLenAnswer; Str is
// not filled from it, and P2 repeats the requested P1 rather than the received count.
int TTcpDriver::doReceive(QString &Str, qint64 &P1, qint64 &P2) {
  CommContext &ctx = *m_ctx;
  P2 = 0;
  const QString request = Str;
  const qint64 deadline = clock().nowMs() + mwo_TimeOut;
  if (ctx.bReadParamArc && !request.contains(u':')) return stOK;

  int rc = stOK;
  int received = 0;
  for (;;) {
    // Asked before the buffer is cleared, so an abort on the first pass leaves the previous answer
    // intact.
    if (mpf_Idle && mpf_Idle() != 0) return stAbort;
    ctx.buferByte.fill(0);
    if (ctx.bReadArchiveMoreBlokRead) {
      rc = receiveMultiBlock(Str, request, P1, P2, deadline);
      received = ctx.iCountLenAnswer;
      break;
    }
    clock().wait(300);
    int waiting = 0;
    const bool asked = bytesWaiting(waiting) == 0;
    if (asked && waiting > 0) {
      const ssize_t n = ::recv(mhd_socket, ctx.buferByte.data(), size_t(qMin(waiting, kBufferData)), 0);
      if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
        mca_Error = errno;
        rc = stCommError;
      }
      received = int(qMax<ssize_t>(n, 0));
    }
    // The count, not the first zero byte, ends the answer: a block check may be zero.
    ctx.iCountLenAnswer = received;
    clock().wait(100);
    if (rc != stOK) break;
    if (asked) {
      // Nothing arrived within the poll: the driver's time-out, not a success.
      if (received == 0) return stTimeOut;
      P2 = P1;
      break;
    }
    if (clock().nowMs() >= deadline) return stTimeOut;
  }
  // Drops the top bit of each byte, so 0xB1 becomes 0x31, the digit 1. Both receive paths come
  // through here when they leave the loop by break.
  if (mbo_ClearParity) {
    for (int i = 0; i < received && i < kBufferData; ++i) ctx.buferByte[i] &= 0x7F;
    for (QChar &c : Str) c = QChar(ushort(c.unicode() & 0x7F));
  }
  return rc;
}

// Appends whatever has arrived to the buffer every 20 ms until an end byte shows, the buffer is
// full or the deadline passes. The deadline was fixed by doReceive, so the opening pause counts
// against it.
int TTcpDriver::receiveMultiBlock(QString &Str, const QString &request, qint64 P1, qint64 &P2, qint64 deadline) {
  CommContext &ctx = *m_ctx;
  ctx.iCountTelegrammInAnswer = 0;
  ctx.iCountLenAnswer = 0;
  clock().wait(200);
  for (;;) {
    int waiting = 0;
    if (bytesWaiting(waiting) != 0) return stCommError;
    if (waiting > 0) {
      // With 3900 bytes held and 250 waiting, only 100 are read.
      const int space = kBufferData - ctx.iCountLenAnswer;
      if (space <= 0) return stMemory;  // the answer does not fit the shared buffer
      const ssize_t n =
          ::recv(mhd_socket, ctx.buferByte.data() + ctx.iCountLenAnswer, size_t(qMin(waiting, space)), 0);
      if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
        mca_Error = errno;
        return stCommError;
      }
      if (n > 0) ctx.iCountLenAnswer += int(n);
    }
    // A request without a colon gets a single look: P2 stays 0 and Str unchanged, whether or not
    // bytes came.
    if (!request.contains(u':')) return stOK;
    // Tested before the full-buffer check, so an answer of exactly 4000 bytes that ends properly
    // is still accepted. It also guarantees at least one byte for the index used after the loop.
    if (endsAnswer(ctx.buferByte, ctx.iCountLenAnswer)) break;
    if (ctx.iCountLenAnswer >= kBufferData) return stMemory;
    if (clock().nowMs() >= deadline) return stTimeOut;
    clock().wait(kPollStepMs);
  }
  P2 = P1;
  clock().wait(200);
  // An answer that stopped at its end character: its block check has come in during the pause.
  if (isEndByte(ctx.buferByte[size_t(ctx.iCountLenAnswer - 1)]) && ctx.iCountLenAnswer < kBufferData) {
    int waiting = 0;
    if (bytesWaiting(waiting) == 0 && waiting > 0 &&
        ::recv(mhd_socket, ctx.buferByte.data() + ctx.iCountLenAnswer, 1, 0) == 1)
      ++ctx.iCountLenAnswer;
  }
  // Built with an explicit length, so zero bytes inside the answer survive. Each "CRC" found in it
  // counts as one telegram.
  const QByteArray answer(reinterpret_cast<const char *>(ctx.buferByte.data()), ctx.iCountLenAnswer);
  ctx.iCountTelegrammInAnswer = int(answer.count("CRC"));
  Str = textOfBytes(answer);
  return stOK;
}

}  // namespace quorvel::comm
