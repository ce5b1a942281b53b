// Bounded waits on rows that other connections hold.
//
// The QIBASE driver starts every transaction in WAIT mode without a lock time-out, so a statement that meets a
// row another transaction holds waits until that transaction ends. A LockWaitGuard bounds one request of an
// attachment: when the request still runs at the deadline, a watchdog thread cancels it with
// fb_cancel_operation, the request fails, and the guard tells that the failure was the time-out.
#pragma once

#include "common/FirebirdDatabase.h"

#include <QSqlDatabase>

#include <ibase.h>

#include <array>
#include <functional>
#include <memory>

namespace quorvel::common {

// A statement ended by the lock time-out: the row it needed stayed held by another connection.
class LockTimeoutError : public FirebirdError
{
public:
    using FirebirdError::FirebirdError;
};

// Whether a database error comes from another writer of the database: a row it holds locked or changed after
// this transaction began, or a key it stored meanwhile (the lock time-out among them). The work is worth
// another attempt in a new transaction.
bool IsConflictWithAnotherWriter(const QString &error);
// The pauses before the next attempt at work that met such a conflict, one per attempt (no attempt after the
// last): the transport import and the processing of read-out files wait alike.
inline constexpr std::array<int, 8> kConflictRetryPausesMs{500, 1000, 2000, 4000, 4000, 4000, 4000, 4000};

// The message of LockTimeoutError for a bound in milliseconds.
QString lockTimeoutText(int timeoutMs);

// The isc_db_handle of an open QIBASE connection (0 when there is none).
isc_db_handle AttachmentHandleOf(const QSqlDatabase &db);

// [DatabaseConnection] LockTimeout: seconds a statement may wait on a held row (default 5, at least 1), in
// milliseconds.
int DatabaseLockTimeoutMs();

// Arms the watchdog for the attachment of `db` while it lives; a bound of 0 or less arms nothing.
// Use one guard around each request (execute, fetch) on the thread that runs it.
class LockWaitGuard
{
public:
    LockWaitGuard(const QSqlDatabase &db, int timeoutMs);
    // The same for an attachment of the client library.
    LockWaitGuard(isc_db_handle attachment, int timeoutMs);
    // Disarms; a cancel that came after the request ended is withdrawn so that it cannot hit the next one.
    ~LockWaitGuard();
    LockWaitGuard(const LockWaitGuard &) = delete;
    LockWaitGuard &operator=(const LockWaitGuard &) = delete;

    // True once the watchdog cancelled the request.
    bool expired() const;

    struct Armed;

private:
    std::shared_ptr<Armed> m_armed;
};

// Runs `step` on `db`, waiting at most `boundMs` in all on rows other connections hold, without a wait that
// blocks for long: each try of the step is bounded by a short slice; while the row stays held, `waiting` is
// called with the time waited so far (to tell the user and to let the window answer) and the step runs again.
// After the bound the LockTimeoutError of `boundMs` propagates. The step must leave nothing behind when a try
// fails (its writes in a transaction of its own). The bound of `db` is restored afterwards.
void RunWaitingOnHeldRows(FirebirdDatabase &db, int boundMs, const std::function<void()> &step,
                          const std::function<void(int waitedMs)> &waiting);

}  // namespace quorvel::common
