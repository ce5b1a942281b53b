// The one timed wait on the event loop that the clock, the message pump and the socket waits share.
#pragma once

#include <QtGlobal>

#include <functional>

class QEventLoop;

namespace quorvel::common {

// Connects what ends a wait early to `wake`, with the loop as the connections' context.
using WaitWakers = std::function<void(QEventLoop &loop, const std::function<void()> &wake)>;

// Runs the current thread's event loop for `ms` of real time, or until a waker fires (true then). Once the
// event loops were told to end (the program leaves its loop), a loop returns at once: the rest of the time
// is slept instead of spun.
bool RunEventLoopFor(qint64 ms, const WaitWakers &wakers = {});

}  // namespace quorvel::common
