#pragma once

// An attachment of the Firebird client library itself, for what the QIBASE driver cannot ask for: an attachment
// that runs no database triggers, a transaction that does not wait on rows another one holds.

#include <QString>
#include <QStringList>

#include <ibase.h>

namespace quorvel::common {

class FirebirdAttachment
{
public:
    struct Options
    {
        bool noDatabaseTriggers = false;  // connect, transaction and DDL triggers do not run (owner or SYSDBA)
        bool write = false;               // a read-write transaction (else read only)
    };

    FirebirdAttachment() = default;
    // Rolls the transaction back and detaches.
    ~FirebirdAttachment();
    FirebirdAttachment(const FirebirdAttachment &) = delete;
    FirebirdAttachment &operator=(const FirebirdAttachment &) = delete;

    // Attaches (a file or "host/port:path", character set UTF8) and starts a read-committed transaction that
    // never waits: a row another transaction holds fails the statement at once. Throws FirebirdError.
    void attach(const QString &database, const QString &user, const QString &password, const Options &options);
    // The first column of the rows of a query whose one column is text; each request bounded by `boundMs`
    // (LockWaitGuard). Throws FirebirdError.
    QStringList texts(const char *sql, int boundMs);
    // Runs a statement without parameters in the transaction. Throws FirebirdError.
    void execute(const char *sql);

private:
    [[noreturn]] static void fail(const ISC_STATUS *status);

    isc_db_handle m_db = 0;
    isc_tr_handle m_transaction = 0;
    isc_stmt_handle m_statement = 0;
};

}  // namespace quorvel::common
