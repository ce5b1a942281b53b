#pragma once

// Serves the master side of a pty pair on a thread of its own: every byte received is handed to a
// handler whose answer bytes are written back at once.

#include "pty/PtyPair.h"

#include <QByteArray>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

namespace quorvel::tools {

class PtyPeer {
public:
  using Handler = std::function<QByteArray(char byte)>;
  // Asked about every 10 ms while the line is quiet: bytes the peer sends of its own accord.
  using Idle = std::function<QByteArray()>;

  PtyPeer() = default;
  ~PtyPeer();
  PtyPeer(const PtyPeer &) = delete;
  PtyPeer &operator=(const PtyPeer &) = delete;

  // Opens a pair and starts serving; returns the slave path (empty on failure). The handlers run on the
  // peer's thread.
  QString start(Handler handler, Idle idle = {});
  void stop();
  QString slavePath() const { return m_pair.slavePath(); }

  // Writes bytes to the master side (the driver receives them).
  void write(const QByteArray &bytes);
  // Waits (up to timeoutMs real time) until every byte the driver has written so far is handled and the
  // line has been quiet for a moment;
  // false on time-out.
  bool waitIdle(int timeoutMs = 2000) const;
  // Everything the driver sent since the start or the last clear.
  QByteArray received() const;
  void clearReceived();

private:
  void run();

  PtyPair m_pair;
  Handler m_handler;
  Idle m_idle;
  std::thread m_thread;
  int m_wake[2] = {-1, -1};
  mutable std::mutex m_mutex;
  QByteArray m_received;
  std::atomic<bool> m_busy{false};
};

}  // namespace quorvel::tools
