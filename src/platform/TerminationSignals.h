#pragma once

// The stop requests of a service manager or a terminal: SIGTERM, SIGINT and SIGHUP.
//
// The embedded Firebird engine installs handlers of its own for SIGTERM and SIGINT that shut the engine down under
// the running program. A TerminationSignals object, declared first in main, blocks the three signals in the main
// thread before any other thread starts (every later thread inherits the mask), so no handler ever runs; the
// program takes them from a signalfd on its event loop and ends through its own stop. Child processes start with
// the signals unblocked. The object's end shuts the embedded engine down (fb_shutdown).

#include <functional>

namespace quorvel::platform {

class TerminationSignals
{
public:
    TerminationSignals();
    // Stops the embedded engine's attachments and threads when the client library is loaded.
    ~TerminationSignals();
    TerminationSignals(const TerminationSignals &) = delete;
    TerminationSignals &operator=(const TerminationSignals &) = delete;

    // Once the application object exists: `stop` runs on the main thread at the first signal and asks the
    // program to end through its normal close path (without questions). A further signal ends the event loops
    // at once. Without `stop` the first signal quits the application.
    void onSignal(std::function<void(int signalNumber)> stop = {});

    // The signal received first, 0 while none came.
    int received() const { return m_received; }
    // The exit code of the program: 0 once a signal asked it to stop (whatever its stop cut short), else `code`.
    int exitCode(int code) const { return m_received != 0 ? 0 : code; }

private:
    void readSignals();

    int m_fd = -1;
    int m_received = 0;
    std::function<void(int)> m_stop;
};

// True once a stop signal reached the program: an end cut short by it (a cancelled login) is no failure.
bool terminationRequested();

// The stop without a program's own: ends every event loop now and any loop started later (a dialog's).
void quitEveryEventLoop();

// "SIGTERM", "SIGINT", "SIGHUP" or the number.
const char *terminationSignalName(int signalNumber);

// Unblocks the three signals in the calling thread: a child process between fork and exec.
void unblockTerminationSignals();

}  // namespace quorvel::platform
