// The clock of the link tests. Pauses cost little real time; every answer time-out is long enough in
// real time for a peer on a loaded machine; a test whose peer stays silent makes the time-outs run
// out at once instead of waiting for them.
#pragma once

#include "comm/Clock.h"
#include "comm/IecDriver.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <mutex>

namespace quorvel::testing {

class TestClock : public comm::Clock {
public:
  // Real time a peer has at least for each answer, whatever the factor.
  static constexpr qint64 kPeerAnswerMs = 600;
  // How much faster the clock runs while the peer is declared silent.
  static constexpr double kSilentSpeedUp = 1000;

  // Jump: a wait adds its length to the clock and runs the event loop once. Real: a wait lasts its
  // length / factor in real time (drivers that poll a socket between waits need real pauses).
  enum class Waits { Jump, Real };

  // Clock time runs `factor` times faster than real time. Factor 0: clock time stands still but for
  // waits and advance(), so no time-out runs out by itself; blocking waits last at most kFrozenSliceMs.
  static constexpr qint64 kFrozenSliceMs = 20;
  explicit TestClock(double factor = 50, Waits waits = Waits::Jump) : m_factor(factor), m_speed(factor), m_waits(waits)
  {
    m_real.start();
  }

  qint64 nowMs() const override
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    return nowLocked();
  }

  void wait(qint64 ms) override
  {
    if (ms <= 0) {
      QCoreApplication::processEvents();
      return;
    }
    if (m_waits == Waits::Jump) {
      {
        std::unique_lock<std::mutex> lock(m_mutex);
        const QCoreApplication *app = QCoreApplication::instance();
        if (app && QThread::currentThread() != app->thread())
          while (m_hold >= 0 && nowLocked() + ms > m_hold) {
            m_held = true;
            m_holdMoved.wait(lock);
          }
        m_base += ms;
      }
      QCoreApplication::processEvents();
      return;
    }
    // Real waits: slices of real time until the clock has run the pause (its speed may change).
    const qint64 until = nowMs() + ms;
    for (qint64 now = nowMs(); now < until; now = nowMs())
      realWait(std::min<qint64>(realMs(until - now), 20));
  }

  qint64 realMs(qint64 ms) const override
  {
    if (ms <= 0)
      return 0;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_speed <= 0)
      return std::clamp<qint64>(ms, 1, kFrozenSliceMs);
    return std::max<qint64>(1, qint64(std::ceil(double(ms) / m_speed)));
  }

  // Clock ms that last kPeerAnswerMs of real time: the time-out for every answer a peer gives.
  qint64 answerMs() const { return qint64(double(kPeerAnswerMs) * m_factor); }

  // From now on the clock runs at real speed (the time already run is kept): code then costs its own
  // waits and the real time it takes.
  void runAtRealSpeed() { setSpeed(1); }

  // Moves the clock on (any thread).
  void advance(qint64 ms)
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_base += ms;
  }

  // Jump waits of threads other than the main one stop at the held clock time: a wait that would pass it
  // blocks until the hold is moved past it or released. The main thread's waits never block.
  void holdAt(qint64 ms) { moveHold(ms); }
  void release() { moveHold(-1); }
  // True while a thread is blocked at the hold.
  bool held() const
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_held;
  }

  // While the returned guard lives the test declares its peer silent: the clock runs kSilentSpeedUp
  // times faster, so a time-out the driver waits for runs out within milliseconds.
  class Silence {
  public:
    explicit Silence(TestClock &c) : m_clock(c) { m_clock.setSpeed(m_clock.m_factor * kSilentSpeedUp); }
    ~Silence() { m_clock.setSpeed(m_clock.m_factor); }
    Silence(const Silence &) = delete;
    Silence &operator=(const Silence &) = delete;

  private:
    TestClock &m_clock;
  };
  [[nodiscard]] Silence silentPeer() { return Silence(*this); }

private:
  qint64 nowLocked() const { return m_base + qint64(double(m_real.elapsed() - m_realBase) * m_speed); }
  void moveHold(qint64 ms)
  {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_hold = ms;
      m_held = false;  // a blocked thread that must still wait says so again
    }
    m_holdMoved.notify_all();
  }
  void setSpeed(double speed)
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_base = nowLocked();
    m_realBase = m_real.elapsed();
    m_speed = speed;
  }

  const double m_factor;
  double m_speed;
  const Waits m_waits;
  QElapsedTimer m_real;
  qint64 m_base = 0;      // clock time at m_realBase
  qint64 m_realBase = 0;  // real ms of the last speed change
  qint64 m_hold = -1;     // -1: no hold
  bool m_held = false;
  std::condition_variable m_holdMoved;
  mutable std::mutex m_mutex;
};

// IEC time-outs that give a peer kPeerAnswerMs of real time for every answer on this clock.
inline comm::TIecTimeouts iecTimeouts(const TestClock &clock)
{
  comm::TIecTimeouts t;
  t.min_FirstSignTO = t.min_NextSignTO = t.min_IdentFirstSignTO = t.min_IdentNextSignTO = qint32(clock.answerMs());
  return t;
}

}  // namespace quorvel::testing
