#pragma once

// A loopback TCP peer for driver tests: listens on 127.0.0.1, serves one connection at a time on a thread
// of its own, hands every chunk received to a handler whose answer is written back, and lets the test push
// bytes whenever it likes.

#include <QByteArray>

#include <functional>
#include <mutex>
#include <thread>

namespace quorvel::tools {

class TcpPeer {
public:
  using Handler = std::function<QByteArray(const QByteArray &chunk)>;

  TcpPeer() = default;
  ~TcpPeer();
  TcpPeer(const TcpPeer &) = delete;
  TcpPeer &operator=(const TcpPeer &) = delete;

  // Starts listening on 127.0.0.1 (port 0: any free port); returns the port, 0 on failure.
  int start(Handler handler = {}, int port = 0);
  void stop();
  int port() const { return m_port; }

  // Writes bytes to the connected client (dropped when none is connected); false when they could not all be
  // sent (no client, or its connection is gone).
  bool write(const QByteArray &bytes);
  // Closes the current connection.
  void disconnectClient();
  // Everything received since the start or the last clear.
  QByteArray received() const;
  void clearReceived();
  int connections() const;

private:
  void run();

  Handler m_handler;
  std::thread m_thread;
  int m_listen = -1;
  int m_client = -1;
  int m_port = 0;
  int m_wake[2] = {-1, -1};
  int m_connections = 0;
  mutable std::mutex m_mutex;
  QByteArray m_received;
};

// A socket listening on 127.0.0.1:port (port 0: any free port), close-on-exec; -1 on failure. The port
// it got goes to boundPort.
int listenOnLoopback(int port, int &boundPort);
// A free loopback port with nothing listening on it (connections to it are refused).
int refusedLoopbackPort();

}  // namespace quorvel::tools
