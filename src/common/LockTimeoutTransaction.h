// A transaction with the engine's own lock time-out.
//
// The QIBASE driver starts its transactions without one, so the suite bounds its requests with a watchdog that
// cancels a request still running at the deadline, whether it waits on a held row or is still at work. A
// statement of a LockTimeoutTransaction runs in a transaction of its own on the same attachment, started with
// a lock time-out: it waits at most that long on a row another transaction holds and then fails with
// LockTimeoutError, while a statement that waits on nothing runs as long as its work takes.
#pragma once

#include "common/FirebirdDatabase.h"

#include <QList>
#include <QVariant>

#include <ibase.h>

#include <functional>

namespace quorvel::common {

// A statement ended because the caller asked (the pump returned true).
class StatementCancelled : public FirebirdError
{
public:
    using FirebirdError::FirebirdError;
};

class LockTimeoutTransaction
{
public:
    // Called on the calling thread about every 50 ms while a statement runs (the statement then runs on a thread
    // of its own); true cancels the statement.
    using Pump = std::function<bool()>;

    // Starts a read-write, read-committed transaction on the attachment of `db` (open) whose lock time-out is
    // `lockTimeoutMs` rounded up to whole seconds, at least one. Throws FirebirdError.
    LockTimeoutTransaction(FirebirdDatabase &db, int lockTimeoutMs, Pump pump = {});
    // Rolls back unless committed.
    ~LockTimeoutTransaction();
    LockTimeoutTransaction(const LockTimeoutTransaction &) = delete;
    LockTimeoutTransaction &operator=(const LockTimeoutTransaction &) = delete;

    int lockTimeoutMs() const { return m_seconds * 1000; }

    // Runs a statement; `:pN` placeholders take `params` in order (null, integers, floating point, text, date and
    // time). Throws LockTimeoutError after the lock time-out, StatementCancelled, or FirebirdError.
    void execute(const QString &sql, const QVariantList &params = {});
    // The rows of a query (or the one row of a statement with RETURNING); integers come back as qint64, text as
    // QString, null as an invalid QVariant.
    QList<QVariantList> rows(const QString &sql, const QVariantList &params = {});
    // The first column of the first row, `missing` when there is no row.
    QVariant value(const QString &sql, const QVariantList &params = {}, const QVariant &missing = {});

    // Throws like execute (the commit of DDL may wait on the objects it changes).
    void commit();
    void rollback();

private:
    class Statement;
    // Runs `call` (a client call returning its status), within the pump when `pumped` (a call that may take
    // long); throws for a failed status.
    void run(const std::function<ISC_STATUS(ISC_STATUS *)> &call, bool pumped = false);
    // Whether the transaction of that number still runs (as far as the monitoring tables show).
    bool transactionActive(const QString &number) const;

    isc_db_handle m_db = 0;
    isc_tr_handle m_transaction = 0;
    int m_seconds = 1;
    Pump m_pump;
};

}  // namespace quorvel::common
