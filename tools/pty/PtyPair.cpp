/*
 * Opens a raw pseudo-terminal pair with openpty and holds both descriptors until close() or the
 * destructor; -1 marks a descriptor not held, and open() first drops an earlier pair.
 */
#include "pty/PtyPair.h"

#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

namespace quorvel::tools {

PtyPair::~PtyPair()
{
  close();
}

bool PtyPair::open()
{
  close();
  char name[256] = {};
  termios raw{};
  // Starting from zeroed flags, the raw mode leaves echo, line editing and newline translation
  // off.
  cfmakeraw(&raw);
  if (::openpty(&m_master, &m_slave, name, &raw, nullptr) != 0) {
    m_master = m_slave = -1;
    return false;
  }
  ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);
  ::fcntl(m_master, F_SETFD, FD_CLOEXEC);
  ::fcntl(m_slave, F_SETFD, FD_CLOEXEC);
  m_slavePath = QString::fromLocal8Bit(name);
  return true;
}

void PtyPair::close()
{
  if (m_master >= 0)
    ::close(m_master);
  if (m_slave >= 0)
    ::close(m_slave);
  m_master = m_slave = -1;
  m_slavePath.clear();
}

}  // namespace quorvel::tools
