#pragma once

// A raw, 8-bit clean pty pair: the serial driver opens slavePath(), a peer reads and writes masterFd().

#include <QString>

namespace quorvel::tools {

class PtyPair {
public:
  PtyPair() = default;
  ~PtyPair();
  PtyPair(const PtyPair &) = delete;
  PtyPair &operator=(const PtyPair &) = delete;

  // Opens the pair (raw mode on both sides, master non-blocking); false on failure.
  bool open();
  void close();
  bool isOpen() const { return m_master >= 0; }

  int masterFd() const { return m_master; }
  QString slavePath() const { return m_slavePath; }

private:
  int m_master = -1;
  int m_slave = -1;  // kept open so the master never sees a hang-up between driver opens
  QString m_slavePath;
};

}  // namespace quorvel::tools
