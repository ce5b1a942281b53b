/*
 * Provides a real and a speeded-up clock, both built on one process-wide monotonic timer. Their
 * waits end in realWait, which chooses by calling thread between running events and sleeping.
 * ScaledClock multiplies elapsed real time by its factor and divides waits by it, so time-outs and
 * pauses shrink together.
 */
#include "comm/Clock.h"

#include "common/EventWait.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <cmath>

namespace quorvel::comm {

namespace {

qint64 monotonicMs()
{
  static QElapsedTimer timer = [] {
    QElapsedTimer t;
    t.start();
    return t;
  }();
  return timer.elapsed();
}

class SystemClock : public Clock {
public:
  qint64 nowMs() const override { return monotonicMs(); }
  void wait(qint64 ms) override { realWait(ms); }
};

}  // namespace

void Clock::realWait(qint64 ms)
{
  if (ms <= 0)
    return;
  if (QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread())
    common::RunEventLoopFor(ms);
  else
    QThread::msleep(ulong(ms));
}

bool Clock::eventLoopEnded()
{
  if (!QCoreApplication::instance() || QThread::currentThread() != QCoreApplication::instance()->thread())
    return false;
  // A loop of no time: it runs until its timer fires, unless the loops were told to end.
  QEventLoop probe;
  QTimer timer;
  timer.setSingleShot(true);
  QObject::connect(&timer, &QTimer::timeout, &probe, &QEventLoop::quit);
  timer.start(0);
  probe.exec();
  // Still active means exec() returned before the zero timer could fire, so the loop had been told
  // to end.
  return timer.isActive();
}

Clock &Clock::system()
{
  static SystemClock clock;
  return clock;
}

// A zero or negative factor becomes 1, which keeps the division in realMs defined.
ScaledClock::ScaledClock(double factor) : m_factor(factor > 0 ? factor : 1.0), m_start(monotonicMs()) {}

qint64 ScaledClock::nowMs() const
{
  return qint64(std::llround(double(monotonicMs() - m_start) * m_factor));
}

void ScaledClock::wait(qint64 ms)
{
  realWait(realMs(ms));
}

qint64 ScaledClock::realMs(qint64 ms) const
{
  if (ms <= 0)
    return 0;
  // Rounding up keeps a wait from ending early: at factor 100, 250 ms gives 2.5, so 3 real ms.
  return std::max<qint64>(1, qint64(std::ceil(double(ms) / m_factor)));
}

std::unique_ptr<ScaledClock> scaledClockFromEnvironment()
{
  bool ok = false;
  const double factor = qEnvironmentVariable("QUORVEL_CLOCK_SCALE").toDouble(&ok);
  if (ok && factor > 1)
    return std::make_unique<ScaledClock>(factor);
  return nullptr;
}

}  // namespace quorvel::comm
