/*
 * Bounds the time a database request may take. A guard registers its attachment handle and a
 * deadline with one background thread, which cancels whichever registered requests pass their
 * deadline. When the guard goes away it takes its entry out and, if a cancel had been fired,
 * clears it from the attachment. Both threads share the entry, so its fired flag is read and
 * changed only under the watchdog's mutex. A separate retry loop at the end does without the
 * guard: it repeats a step under short lock time-outs until an overall bound is used up.
 */
#include "common/LockWait.h"

#include "common/QuorvelIni.h"

#include <QSqlDriver>
#include <QVariant>

#include <ibase.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <list>
#include <mutex>
#include <thread>

namespace quorvel::common {

using Clock = std::chrono::steady_clock;

// Shared by the guard and the watchdog thread. The handle and the deadline are set before the
// entry is armed and stay unchanged afterwards; fired goes from false to true once and is guarded
// by the watchdog's mutex.
struct LockWaitGuard::Armed
{
    isc_db_handle handle = 0;
    Clock::time_point deadline;
    bool fired = false;
};

namespace {

// The status is filled but not examined: callers go on the same way whether or not the call
// succeeded.
void cancelOperation(isc_db_handle handle, ISC_USHORT option)
{
    ISC_STATUS_ARRAY status{};
    fb_cancel_operation(status, &handle, option);
}

// One thread for the process: sleeps until the nearest deadline of the armed requests and cancels the requests
// whose deadline passed.
class Watchdog
{
public:
    // Built on first use, so the destructor runs at process exit and joins the thread there.
    static Watchdog &instance()
    {
        static Watchdog watchdog;
        return watchdog;
    }

    void arm(const std::shared_ptr<LockWaitGuard::Armed> &armed)
    {
        bool sooner = false;
        {
            std::lock_guard lock(m_mutex);
            // The thread starts with the first armed request. It needs the mutex held here, so its
            // first pass already finds the new entry in the list and needs no notification.
            if (!m_thread.joinable())
                m_thread = std::thread([this] { run(); });
            m_armed.push_back(armed);
            // The thread is woken only when it would sleep past this deadline (not for every request).
            sooner = armed->deadline < m_nextWake;
            // Lowering the wake time at once spares needless notifications: with a wake due in 5
            // s, a 3 s deadline wakes the thread, and a 4 s one armed right after it does not.
            if (sooner)
                m_nextWake = armed->deadline;
        }
        if (sooner)
            m_wake.notify_one();
    }

    // Returns whether the request was cancelled.
    bool disarm(const std::shared_ptr<LockWaitGuard::Armed> &armed)
    {
        std::lock_guard lock(m_mutex);
        // Removes by pointer identity. Once this has run under the mutex, the watchdog can no
        // longer cancel on this handle, so the returned flag is final.
        m_armed.remove(armed);
        return armed->fired;
    }

    bool fired(const LockWaitGuard::Armed &armed)
    {
        std::lock_guard lock(m_mutex);
        return armed.fired;
    }

private:
    Watchdog() = default;
    ~Watchdog()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_one();
        if (m_thread.joinable())
            m_thread.join();
    }

    // Each pass recomputes everything from the list, so a spurious or early wake-up does no harm.
    // The mutex is held except while waiting.
    void run()
    {
        std::unique_lock lock(m_mutex);
        while (!m_stop) {
            const Clock::time_point now = Clock::now();
            Clock::time_point next = Clock::time_point::max();
            for (const auto &armed : m_armed) {
                // A fired entry stays listed until its guard disarms it. Without this skip it
                // would be cancelled again on every pass.
                if (armed->fired)
                    continue;
                if (armed->deadline <= now) {
                    // Under the lock: the guard cannot disarm (and its attachment cannot go) meanwhile.
                    armed->fired = true;
                    cancelOperation(armed->handle, fb_cancel_raise);
                } else {
                    next = std::min(next, armed->deadline);
                }
            }
            // Published before the wait releases the mutex, so arm() compares against the moment
            // the thread will really wake.
            m_nextWake = next;
            // With nothing left to watch, the thread waits without a deadline; handing
            // time_point::max() to wait_until could overflow in a clock conversion.
            if (next == Clock::time_point::max())
                m_wake.wait(lock);
            else
                m_wake.wait_until(lock, next);
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::list<std::shared_ptr<LockWaitGuard::Armed>> m_armed;
    std::thread m_thread;
    Clock::time_point m_nextWake = Clock::time_point::min();  // until the thread first sleeps
    bool m_stop = false;
};

}  // namespace

isc_db_handle AttachmentHandleOf(const QSqlDatabase &db)
{
    const QSqlDriver *driver = db.driver();
    if (!driver || !db.isOpen())
        return 0;
    // The QIBASE driver hands out its isc_db_handle (a typedef, so the variant names the underlying type).
    const QVariant v = driver->handle();
    // The cast below is valid only for exactly this type, so both the driver and the variant's
    // type are checked first.
    if (driver->dbmsType() != QSqlDriver::Interbase || v.metaType() != QMetaType::fromType<isc_db_handle>())
        return 0;
    return *static_cast<const isc_db_handle *>(v.constData());
}

// Goes by the message text, not by error codes: a case-insensitive search for any of these
// phrases.
bool IsConflictWithAnotherWriter(const QString &error)
{
    for (const char *sign : {"lock conflict", "lock time-out", "deadlock", "update conflicts with concurrent update",
                             "concurrent transaction", "violation of PRIMARY or UNIQUE KEY constraint"})
        if (error.contains(QLatin1String(sign), Qt::CaseInsensitive))
            return true;
    return false;
}

QString lockTimeoutText(int timeoutMs)
{
    // 5000 gives "5 s" and 1500 gives "1.5 s". The wording contains "lock time-out", which
    // IsConflictWithAnotherWriter looks for.
    return QStringLiteral("lock time-out on wait transaction (%1 s)").arg(double(timeoutMs) / 1000.0);
}

int DatabaseLockTimeoutMs()
{
    bool ok = false;
    const QString section = QStringLiteral("DatabaseConnection");
    const QString key = QStringLiteral("LockTimeout");
    const int seconds = Quorvel_INIRead(section, key).trimmed().toInt(&ok);
    // "7" gives 7000; an empty, non-numeric or zero setting falls back to the default.
    return (ok && seconds >= 1 ? seconds : QuorvelIniDefault(section, key).toInt()) * 1000;
}

LockWaitGuard::LockWaitGuard(const QSqlDatabase &db, int timeoutMs) : LockWaitGuard(AttachmentHandleOf(db), timeoutMs)
{
}

LockWaitGuard::LockWaitGuard(isc_db_handle handle, int timeoutMs)
{
    // With no entry made, the destructor and expired() have nothing to do.
    if (timeoutMs <= 0 || !handle)
        return;
    m_armed = std::make_shared<Armed>();
    m_armed->handle = handle;
    m_armed->deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    Watchdog::instance().arm(m_armed);
}

LockWaitGuard::~LockWaitGuard()
{
    if (!m_armed)
        return;
    // Disarming comes first, so that no new cancel can arrive while the old one is being
    // withdrawn.
    if (Watchdog::instance().disarm(m_armed)) {
        // A cancel raised after the request had ended would stay pending on the attachment.
        cancelOperation(m_armed->handle, fb_cancel_disable);
        cancelOperation(m_armed->handle, fb_cancel_enable);
    }
}

bool LockWaitGuard::expired() const
{
    return m_armed && Watchdog::instance().fired(*m_armed);
}

void RunWaitingOnHeldRows(FirebirdDatabase &db, int boundMs, const std::function<void()> &step,
                          const std::function<void(int waitedMs)> &waiting)
{
    constexpr int kSliceMs = 100;
    // Puts the previous time-out back on every way out, including exceptions from the step or from
    // the waiting callback.
    struct Restore
    {
        FirebirdDatabase &db;
        const int before = db.lockTimeout();
        ~Restore() { db.setLockTimeout(before); }
    } restore{db};
    const Clock::time_point start = Clock::now();
    for (;;) {
        const int waited = int(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
        // Each try gets what is left of the bound, at most one slice. For a bound of 250 ms, tries
        // starting at 0, 100 and 200 ms get 100, 100 and 50 ms. The lower limit of 1 keeps the
        // value positive when the bound is already spent.
        db.setLockTimeout(std::clamp(boundMs - waited, 1, kSliceMs));
        try {
            step();
            return;
        } catch (const LockTimeoutError &) {
            // Measured anew because the step itself took time. The error thrown names the whole
            // bound, not the short slice that ended last. Other exceptions leave the loop at once.
            const int after = int(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
            if (after >= boundMs)
                throw LockTimeoutError(lockTimeoutText(boundMs));
            if (waiting)
                waiting(after);
        }
    }
}

}  // namespace quorvel::common
