/*
 * Runs a poll loop over a wake pipe and one socket: the listener while no client is connected, the
 * client otherwise. Received chunks are stored under m_mutex and then handed to the handler, whose
 * answer goes out through write(). Other threads reach the client only through write() and
 * disconnectClient(), both under the same mutex, and stop() wakes and joins the loop before
 * closing all descriptors.
 */
#include "tcppeer/TcpPeer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace quorvel::tools {

TcpPeer::~TcpPeer() { stop(); }

int TcpPeer::start(Handler handler, int port) {
  stop();
  m_handler = std::move(handler);
  m_listen = listenOnLoopback(port, m_port);
  if (m_listen < 0 || ::pipe2(m_wake, O_CLOEXEC) != 0) {
    // Also releases whatever was opened before the failure, such as the listener when the pipe
    // could not be made.
    stop();
    return 0;
  }
  m_thread = std::thread([this] { run(); });
  return m_port;
}

void TcpPeer::stop() {
  if (m_thread.joinable()) {
    const char c = 'q';
    (void)!::write(m_wake[1], &c, 1);
    m_thread.join();
  }
  for (int *fd : {&m_listen, &m_client, &m_wake[0], &m_wake[1]}) {
    if (*fd >= 0) ::close(*fd);
    *fd = -1;
  }
}

bool TcpPeer::write(const QByteArray &bytes) {
  std::lock_guard lock(m_mutex);
  // MSG_NOSIGNAL turns a send to a closed connection into an error return; without it SIGPIPE
  // could end the process.
  return m_client >= 0 && ::send(m_client, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL) == bytes.size();
}

void TcpPeer::disconnectClient() {
  std::lock_guard lock(m_mutex);
  // Only shuts the connection down: recv in run() then returns 0 and that thread closes the
  // descriptor, so its number cannot be reused while the loop still polls it.
  if (m_client >= 0) ::shutdown(m_client, SHUT_RDWR);
}

QByteArray TcpPeer::received() const {
  std::lock_guard lock(m_mutex);
  return m_received;
}

void TcpPeer::clearReceived() {
  std::lock_guard lock(m_mutex);
  m_received.clear();
}

int TcpPeer::connections() const {
  std::lock_guard lock(m_mutex);
  return m_connections;
}

void TcpPeer::run() {
  for (;;) {
    int client;
    {
      std::lock_guard lock(m_mutex);
      client = m_client;
    }
    // With a client connected the listener is not polled, so a further connection waits in the
    // backlog until the current one ends.
    pollfd fds[2] = {{m_wake[0], POLLIN, 0}, {client >= 0 ? client : m_listen, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) continue;
    if (fds[0].revents) return;
    if (!fds[1].revents) continue;
    if (client < 0) {
      const int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
      std::lock_guard lock(m_mutex);
      // A failed accept stores -1, which simply keeps the loop on the listener.
      m_client = fd;
      if (fd >= 0) ++m_connections;
      continue;
    }
    char buf[4096];
    const ssize_t n = ::recv(client, buf, sizeof buf, 0);
    if (n <= 0) {
      std::lock_guard lock(m_mutex);
      ::close(m_client);
      m_client = -1;
      continue;
    }
    const QByteArray chunk(buf, int(n));
    {
      std::lock_guard lock(m_mutex);
      m_received += chunk;
    }
    // Called without the lock, because write() takes the same non-recursive mutex.
    if (m_handler) {
      const QByteArray answer = m_handler(chunk);
      if (!answer.isEmpty()) write(answer);
    }
  }
}

int listenOnLoopback(int port, int &boundPort) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  const int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  sa.sin_port = htons(quint16(port));
  // getsockname overwrites sa with the actual address, which is how port 0 turns into the port the
  // system chose.
  socklen_t len = sizeof sa;
  if (::bind(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0 || ::listen(fd, 4) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr *>(&sa), &len) != 0) {
    ::close(fd);
    return -1;
  }
  boundPort = ntohs(sa.sin_port);
  return fd;
}

// Binds a port chosen by the system and closes it again, which leaves nobody listening there;
// returns 0 if no socket could be opened, as port is then left untouched.
int refusedLoopbackPort() {
  int port = 0;
  const int fd = listenOnLoopback(0, port);
  if (fd >= 0) ::close(fd);
  return port;
}

}  // namespace quorvel::tools
