/*
 * Drives the Firebird client library directly through three handles: database, transaction and
 * statement. attach() opens the first two and must come before texts() and execute(), which both
 * run in that one transaction. A failed call throws the text of its status vector, and handles
 * still open at that point are left to the destructor.
 */
#include "common/FirebirdAttachment.h"

#include "common/FirebirdClient.h"
#include "common/FirebirdDatabase.h"
#include "common/LockWait.h"

#include <cstring>
#include <string>
#include <vector>

namespace quorvel::common {

// Releases in reverse order of creation; a zero handle was never opened or is already released.
// This also cleans up after an attach() that failed to start its transaction, or a texts() that
// threw midway.
FirebirdAttachment::~FirebirdAttachment()
{
    ISC_STATUS_ARRAY status{};
    if (m_statement)
        isc_dsql_free_statement(status, &m_statement, DSQL_drop);
    if (m_transaction)
        isc_rollback_transaction(status, &m_transaction);
    if (m_db)
        isc_detach_database(status, &m_db);
}

void FirebirdAttachment::fail(const ISC_STATUS *status)
{
    throw FirebirdError(firebirdStatusText(status));
}

void FirebirdAttachment::attach(const QString &database, const QString &user, const QString &password,
                                const Options &options)
{
    std::string dpb = loginDpb(user, password);
    addDpbItem(dpb, char(isc_dpb_lc_ctype), "UTF8");
    if (options.noDatabaseTriggers)
        addDpbItem(dpb, char(isc_dpb_no_db_triggers), QByteArray(1, '\1'));
    const QByteArray name = database.toUtf8();
    ISC_STATUS_ARRAY status{};
    if (isc_attach_database(status, short(name.size()), name.constData(), &m_db, short(dpb.size()), dpb.data()))
        fail(status);
    // With rec_version a read gets the last committed version of a row that another transaction is
    // changing; nowait turns a lock conflict into an immediate error.
    char tpb[] = {isc_tpb_version3, char(options.write ? isc_tpb_write : isc_tpb_read), isc_tpb_read_committed,
                  isc_tpb_rec_version, isc_tpb_nowait};
    if (isc_start_transaction(status, &m_transaction, 1, &m_db, short(sizeof tpb), tpb))
        fail(status);
}

QStringList FirebirdAttachment::texts(const char *sql, int boundMs)
{
    ISC_STATUS_ARRAY status{};
    if (isc_dsql_allocate_statement(status, &m_db, &m_statement))
        fail(status);
    std::vector<char> area(XSQLDA_LENGTH(1));
    auto *out = reinterpret_cast<XSQLDA *>(area.data());
    out->version = SQLDA_VERSION1;
    out->sqln = 1;
    if (isc_dsql_prepare(status, &m_transaction, &m_statement, 0, sql, SQL_DIALECT_V6, out))
        fail(status);
    // sqld is the column count found by the prepare; the area has room for one.
    if (out->sqld != 1)
        throw FirebirdError(QStringLiteral("FirebirdAttachment: one column expected"));
    XSQLVAR &var = out->sqlvar[0];
    // Asks for each value as VARYING, a two-byte length followed by the text; the added 1 marks it
    // nullable, so the indicator is filled. A sqllen of 40 thus needs a buffer of 42 bytes.
    var.sqltype = SQL_VARYING + 1;
    std::vector<char> data(size_t(var.sqllen) + sizeof(short));
    short null = 0;
    var.sqldata = data.data();
    var.sqlind = &null;
    {
        const LockWaitGuard guard(m_db, boundMs);
        if (isc_dsql_execute(status, &m_transaction, &m_statement, SQL_DIALECT_V6, nullptr))
            fail(status);
    }
    QStringList rows;
    for (;;) {
        ISC_STATUS fetched = 0;
        {
            // A new guard for each fetch, so the bound applies per request and not to the whole
            // query.
            const LockWaitGuard guard(m_db, boundMs);
            fetched = isc_dsql_fetch(status, &m_statement, SQL_DIALECT_V6, out);
        }
        // 100 is the client's code for the end of the rows.
        if (fetched == 100)
            break;
        if (fetched != 0)
            fail(status);
        // Null values are left out, so the list can be shorter than the result set.
        if (null)
            continue;
        unsigned short length = 0;
        std::memcpy(&length, data.data(), sizeof length);
        rows << QString::fromUtf8(data.data() + sizeof(short), qMin<int>(length, var.sqllen)).trimmed();
    }
    // Zeroing the handle lets the next call allocate again and keeps the destructor from dropping
    // it twice.
    isc_dsql_free_statement(status, &m_statement, DSQL_drop);
    m_statement = 0;
    return rows;
}

void FirebirdAttachment::execute(const char *sql)
{
    ISC_STATUS_ARRAY status{};
    if (isc_dsql_execute_immediate(status, &m_db, &m_transaction, 0, sql, SQL_DIALECT_V6, nullptr))
        fail(status);
}

}  // namespace quorvel::common
