#include "common/EventWait.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <limits>

namespace quorvel::common {

bool RunEventLoopFor(qint64 ms, const WaitWakers &wakers)
{
  if (ms <= 0)
    return false;
  // A timer of the wait's own: none is left behind when the loop returns before it.
  QEventLoop loop;
  QTimer timer;
  timer.setSingleShot(true);
  QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
  bool woken = false;
  if (wakers)
    wakers(loop, [&] {
      woken = true;
      loop.quit();
    });
  QElapsedTimer real;
  real.start();
  timer.start(int(qMin<qint64>(ms, std::numeric_limits<int>::max())));
  loop.exec();
  if (!woken && timer.isActive() && real.elapsed() < ms)
    QThread::msleep(ulong(ms - real.elapsed()));
  return woken;
}

}  // namespace quorvel::common
