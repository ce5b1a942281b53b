// Injectable clock for time-outs and pauses of the drivers and the read-out.
#pragma once

#include <memory>

#include <QtGlobal>

namespace quorvel::comm {

class Clock {
public:
  virtual ~Clock() = default;
  // Monotonic clock time in ms.
  virtual qint64 nowMs() const = 0;
  // Waits ms of clock time while the event loop keeps running.
  virtual void wait(qint64 ms) = 0;
  // Real duration of ms clock time, for blocking waits on a port or socket.
  virtual qint64 realMs(qint64 ms) const { return ms; }

  // The process-wide real clock.
  static Clock &system();

  // True on the main thread once its event loops were told to end (the program is leaving its loop,
  // QCoreApplication::exit): a wait then sleeps its time without events instead of returning at once, and a wait
  // for a peer ends as cancelled, since nothing it waits for can arrive any more. Runs the event loop once.
  static bool eventLoopEnded();

protected:
  // Waits ms of real time: the event loop keeps running on the main thread, other threads sleep.
  static void realWait(qint64 ms);
};

// Clock time runs `factor` times faster than real time (tests: a 500 ms time-out lasts 500/factor ms).
class ScaledClock : public Clock {
public:
  explicit ScaledClock(double factor);
  qint64 nowMs() const override;
  void wait(qint64 ms) override;
  qint64 realMs(qint64 ms) const override;

private:
  double m_factor;
  qint64 m_start;
};

// The clock a program runs on: a ScaledClock when QUORVEL_CLOCK_SCALE holds a factor > 1 (tests and
// demonstrations), otherwise nothing and the program keeps the system clock.
std::unique_ptr<ScaledClock> scaledClockFromEnvironment();

}  // namespace quorvel::comm
