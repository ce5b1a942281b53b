/*
 * Runs a poll loop over the pty master and a wake pipe. Bytes read are stored in m_received under
 * m_mutex, then passed one by one to the handler, whose answers go back through write(). stop()
 * ends the loop with a byte in the pipe and joins the thread, while waitIdle() watches the queue,
 * m_busy and the stored size from outside.
 */
#include "pty/PtyPeer.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace quorvel::tools {

PtyPeer::~PtyPeer()
{
  stop();
}

QString PtyPeer::start(Handler handler, Idle idle)
{
  stop();
  if (!m_pair.open() || ::pipe2(m_wake, O_CLOEXEC | O_NONBLOCK) != 0)
    return {};
  m_handler = std::move(handler);
  m_idle = std::move(idle);
  m_thread = std::thread([this] { run(); });
  return m_pair.slavePath();
}

void PtyPeer::stop()
{
  if (m_thread.joinable()) {
    const char x = 'q';
    [[maybe_unused]] ssize_t n = ::write(m_wake[1], &x, 1);
    // The join comes before any descriptor is closed, because run() still polls and reads them
    // until it returns.
    m_thread.join();
  }
  for (int &fd : m_wake) {
    if (fd >= 0)
      ::close(fd);
    fd = -1;
  }
  m_pair.close();
}

void PtyPeer::write(const QByteArray &bytes)
{
  qsizetype done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(m_pair.masterFd(), bytes.constData() + done, size_t(bytes.size() - done));
    if (n > 0) {
      done += n;
    } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
      return;
    } else {
      // The master is non-blocking, so a full queue gives EAGAIN; this waits up to 10 ms for room
      // and then retries the rest.
      pollfd p{m_pair.masterFd(), POLLOUT, 0};
      ::poll(&p, 1, 10);
    }
  }
}

bool PtyPeer::waitIdle(int timeoutMs) const
{
  // Bytes written to the slave reach the master's queue a little later, so idle means: nothing queued,
  // nothing being handled and nothing new for a short quiet spell.
  constexpr int kQuietMs = 20;
  // No size equals -1, so the first round never counts as quiet. Success takes at least 21 rounds
  // of about 1 ms: a timeoutMs of 20 just allows it, 19 always ends in false.
  qsizetype seen = -1;
  int quiet = 0;
  for (int waited = 0; waited <= timeoutMs; ++waited) {
    int pending = 0;
    if (::ioctl(m_pair.masterFd(), FIONREAD, &pending) != 0)
      return false;
    const qsizetype now = received().size();
    if (pending == 0 && !m_busy && now == seen) {
      if (++quiet >= kQuietMs)
        return true;
    } else {
      quiet = 0;
    }
    seen = now;
    ::poll(nullptr, 0, 1);
  }
  return false;
}

QByteArray PtyPeer::received() const
{
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_received;
}

void PtyPeer::clearReceived()
{
  std::lock_guard<std::mutex> lock(m_mutex);
  m_received.clear();
}

void PtyPeer::run()
{
  for (;;) {
    pollfd fds[2] = {{m_pair.masterFd(), POLLIN, 0}, {m_wake[0], POLLIN, 0}};
    // The 10 ms limit exists only with an idle handler, so ready == 0 below implies that m_idle is
    // set.
    const int ready = ::poll(fds, 2, m_idle ? 10 : -1);
    if (ready < 0) {
      if (errno == EINTR)
        continue;
      return;
    }
    if (fds[1].revents)
      return;
    if (ready == 0) {
      const QByteArray own = m_idle();
      if (!own.isEmpty())
        write(own);
      continue;
    }
    if (!(fds[0].revents & POLLIN)) {
      if (fds[0].revents & (POLLHUP | POLLERR))
        ::poll(nullptr, 0, 5);  // no slave open right now
      continue;
    }
    char buf[256];
    // Raised before the read empties the queue; otherwise waitIdle() could see nothing pending
    // while these bytes are still unhandled.
    m_busy = true;
    const ssize_t n = ::read(m_pair.masterFd(), buf, sizeof buf);
    if (n <= 0) {
      m_busy = false;
      continue;
    }
    for (ssize_t i = 0; i < n; ++i) {
      {
        // The lock ends before the handler runs, so a handler may call received() or
        // clearReceived() without deadlock, and it finds its own byte already stored.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_received.append(buf[i]);
      }
      const QByteArray answer = m_handler ? m_handler(buf[i]) : QByteArray();
      if (!answer.isEmpty())
        write(answer);
    }
    m_busy = false;
  }
}

}  // namespace quorvel::tools
