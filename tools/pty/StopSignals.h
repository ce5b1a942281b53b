#pragma once

// The end of a test peer program: SIGINT and SIGTERM are blocked from construction on (threads started
// later inherit the mask, so none of them is killed by the signal) and taken by wait().

#include <csignal>

#include <pthread.h>

namespace quorvel::tools {

class StopSignals {
public:
  StopSignals()
  {
    sigemptyset(&m_set);
    sigaddset(&m_set, SIGINT);
    sigaddset(&m_set, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &m_set, nullptr);
  }
  // Returns once SIGINT or SIGTERM arrived.
  void wait() const
  {
    int sig = 0;
    sigwait(&m_set, &sig);
  }

private:
  sigset_t m_set;
};

}  // namespace quorvel::tools
