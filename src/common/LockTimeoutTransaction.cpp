/*
 * Runs SQL through the Firebird C API in a separate transaction on an already open attachment,
 * with a limit on how long it waits for locks. A Statement prepares the text, copies QVariant
 * values into XSQLDA buffers, executes and reads rows back, and is dropped after that one call.
 * The calls whose failure matters to the caller pass through run(), which turns a failed status
 * into an exception and can keep a pump going while a worker thread waits for the server. The
 * transaction starts in the constructor and is rolled back in the destructor unless commit()
 * succeeded.
 */
#include "common/LockTimeoutTransaction.h"

#include "common/FirebirdClient.h"
#include "common/LockWait.h"

#include <QDateTime>
#include <QRegularExpression>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace quorvel::common {

namespace {

constexpr short kUtf8 = 4;  // the charset of the suite's attachments
const QDate kBaseDate(1858, 11, 17);

// Walks the status vector entry by entry: a tag with one value takes two slots, a counted string
// three (tag, length, pointer). A wrong step would read a value as a tag.
bool statusHas(const ISC_STATUS *status, ISC_STATUS code)
{
    for (const ISC_STATUS *s = status; *s != isc_arg_end;) {
        if (*s == isc_arg_gds && s[1] == code)
            return true;
        s += *s == isc_arg_cstring ? 3 : 2;
    }
    return false;
}

// An XSQLDA with buffers of its own.
struct Sqlda
{
    explicit Sqlda(int n) { resize(n); }
    // Keeps room for at least one variable, since the structure itself contains one. The old
    // descriptions are wiped, so the statement has to be described again afterwards.
    void resize(int n)
    {
        area.assign(XSQLDA_LENGTH(qMax(n, 1)), 0);
        da()->version = SQLDA_VERSION1;
        da()->sqln = short(qMax(n, 1));
    }
    XSQLDA *da() { return reinterpret_cast<XSQLDA *>(area.data()); }
    // Gives every variable a buffer for its (changed) type and a null indicator.
    void allocate()
    {
        // Runs after the types and lengths are final, because the sizes are taken from them: a
        // VARYING of 20 bytes gets 20 + 2 for its length prefix + 8 spare = 30. The low bit of
        // sqltype says that the null indicator is in use.
        data.assign(size_t(da()->sqld), {});
        nulls.assign(size_t(da()->sqld), 0);
        for (int i = 0; i < da()->sqld; ++i) {
            XSQLVAR &v = da()->sqlvar[i];
            const int type = v.sqltype & ~1;
            data[size_t(i)].assign(size_t(v.sqllen) + (type == SQL_VARYING ? sizeof(short) : 0) + 8, 0);
            v.sqldata = data[size_t(i)].data();
            v.sqltype = short(type | 1);
            v.sqlind = &nulls[size_t(i)];
        }
    }
    std::vector<char> area;
    std::vector<std::vector<char>> data;
    std::vector<short> nulls;
};

// Replaces the type the server described with one that suits the QVariant, leaving the conversion
// to the column type to the server. It has to run before allocate(), and storeValue() after it.
void bindValue(XSQLVAR &v, const QVariant &value)
{
    const auto set = [&v](short type, size_t length) {
        v.sqltype = type;
        v.sqllen = short(length);
    };
    // A scale left from a NUMERIC(15,2) column would turn a bound 5 into 0.05.
    v.sqlscale = 0;
    // Null has no type of its own here, so a nullable one-byte text carries it.
    if (value.isNull() || !value.isValid())
        return set(SQL_TEXT | 1, 1);
    switch (value.metaType().id()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return set(SQL_INT64, sizeof(ISC_INT64));
    case QMetaType::Double:
    case QMetaType::Float:
        return set(SQL_DOUBLE, sizeof(double));
    case QMetaType::QDateTime:
        return set(SQL_TIMESTAMP, sizeof(ISC_TIMESTAMP));
    case QMetaType::QDate:
        return set(SQL_TYPE_DATE, sizeof(ISC_DATE));
    case QMetaType::QTime:
        return set(SQL_TYPE_TIME, sizeof(ISC_TIME));
    default:
        v.sqlsubtype = kUtf8;
        // The length is in UTF-8 bytes, not characters, and is capped so that it fits the short
        // sqllen; storeValue() cuts the text to it.
        return set(SQL_VARYING, size_t(qMin<qsizetype>(value.toString().toUtf8().size(), 32765)));
    }
}

void storeValue(XSQLVAR &v, const QVariant &value)
{
    if (value.isNull() || !value.isValid()) {
        *v.sqlind = -1;
        return;
    }
    *v.sqlind = 0;
    switch (v.sqltype & ~1) {
    case SQL_INT64: {
        const ISC_INT64 n = value.toLongLong();
        std::memcpy(v.sqldata, &n, sizeof n);
        return;
    }
    case SQL_DOUBLE: {
        const double d = value.toDouble();
        std::memcpy(v.sqldata, &d, sizeof d);
        return;
    }
    case SQL_TIMESTAMP: {
        const QDateTime dt = value.toDateTime();
        ISC_TIMESTAMP ts;
        ts.timestamp_date = ISC_DATE(kBaseDate.daysTo(dt.date()));
        // Firebird times count ten-thousandths of a second: 01:00 is 3,600,000 ms, stored as
        // 36,000,000.
        ts.timestamp_time = ISC_TIME(QTime(0, 0).msecsTo(dt.time()) * 10);
        std::memcpy(v.sqldata, &ts, sizeof ts);
        return;
    }
    case SQL_TYPE_DATE: {
        const ISC_DATE d = ISC_DATE(kBaseDate.daysTo(value.toDate()));
        std::memcpy(v.sqldata, &d, sizeof d);
        return;
    }
    case SQL_TYPE_TIME: {
        const ISC_TIME t = ISC_TIME(QTime(0, 0).msecsTo(value.toTime()) * 10);
        std::memcpy(v.sqldata, &t, sizeof t);
        return;
    }
    default: {
        const QByteArray bytes = value.toString().toUtf8().left(v.sqllen);
        const short n = short(bytes.size());
        std::memcpy(v.sqldata, &n, sizeof n);
        std::memcpy(v.sqldata + sizeof n, bytes.constData(), size_t(n));
        return;
    }
    }
}

// Output variables in the types read back.
void prepareOutput(XSQLVAR &v)
{
    const int type = v.sqltype & ~1;
    switch (type) {
    case SQL_SHORT:
    case SQL_LONG:
    case SQL_INT64:
        // An integer with a scale is a decimal: 12.34 in a NUMERIC(9,2) is held as 1234 with scale
        // -2, so it is fetched as a double with scale 0.
        if (v.sqlscale == 0) {
            v.sqltype = SQL_INT64;
            v.sqllen = sizeof(ISC_INT64);
            return;
        }
        [[fallthrough]];
    case SQL_FLOAT:
    case SQL_DOUBLE:
    case SQL_D_FLOAT:
        v.sqltype = SQL_DOUBLE;
        v.sqlscale = 0;
        v.sqllen = sizeof(double);
        return;
    case SQL_TEXT:
        v.sqltype = SQL_VARYING;
        return;
    case SQL_VARYING:
    case SQL_TIMESTAMP:
    case SQL_TYPE_DATE:
    case SQL_TYPE_TIME:
    case SQL_BOOLEAN:
        return;
    // Reported while preparing, before the statement runs: a BLOB column, for example, ends up
    // here.
    default:
        throw FirebirdError(QStringLiteral("LockTimeoutTransaction: column type %1 not supported").arg(type));
    }
}

QVariant readValue(const XSQLVAR &v)
{
    if (*v.sqlind < 0)
        return {};
    switch (v.sqltype & ~1) {
    case SQL_INT64: {
        ISC_INT64 n;
        std::memcpy(&n, v.sqldata, sizeof n);
        return QVariant(qint64(n));
    }
    case SQL_DOUBLE: {
        double d;
        std::memcpy(&d, v.sqldata, sizeof d);
        return d;
    }
    case SQL_TIMESTAMP: {
        ISC_TIMESTAMP ts;
        std::memcpy(&ts, v.sqldata, sizeof ts);
        return QDateTime(kBaseDate.addDays(ts.timestamp_date), QTime(0, 0).addMSecs(int(ts.timestamp_time / 10)));
    }
    case SQL_TYPE_DATE: {
        ISC_DATE d;
        std::memcpy(&d, v.sqldata, sizeof d);
        return kBaseDate.addDays(d);
    }
    case SQL_TYPE_TIME: {
        ISC_TIME t;
        std::memcpy(&t, v.sqldata, sizeof t);
        return QTime(0, 0).addMSecs(int(t / 10));
    }
    case SQL_BOOLEAN:
        return *reinterpret_cast<const unsigned char *>(v.sqldata) != 0;
    default: {
        short n;
        std::memcpy(&n, v.sqldata, sizeof n);
        return QString::fromUtf8(v.sqldata + sizeof n, qBound(0, int(n), int(v.sqllen)));
    }
    }
}

}  // namespace

// One prepared statement of the transaction.
class LockTimeoutTransaction::Statement
{
public:
    // Order matters: prepare, describe, settle the types, allocate the buffers, then store the
    // values, because buffer sizes depend on the types. Values go to placeholders by position,
    // hence the check of the counts first.
    Statement(LockTimeoutTransaction &tr, const QString &sql, const QVariantList &params) : m_tr(tr)
    {
        const SqlParamScan scan = scanSqlParams(sql);
        if (scan.names.size() != params.size())
            throw FirebirdError(QStringLiteral("LockTimeoutTransaction: %1 parameters for %2 placeholders")
                                    .arg(params.size())
                                    .arg(scan.names.size()));
        const QByteArray text = scan.positional.toUtf8();
        m_tr.run([&](ISC_STATUS *status) { return isc_dsql_allocate_statement(status, &m_tr.m_db, &m_handle); });
        m_tr.run([&](ISC_STATUS *status) {
            return isc_dsql_prepare(status, &m_tr.m_transaction, &m_handle, 0, text.constData(), SQL_DIALECT_V6,
                                    m_out.da());
        });
        // Room was made for 8 columns; with 12, sqld comes back as 12 and the description is
        // repeated in a larger area. The parameters below are handled alike.
        if (m_out.da()->sqld > m_out.da()->sqln) {
            m_out.resize(m_out.da()->sqld);
            m_tr.run([&](ISC_STATUS *status) { return isc_dsql_describe(status, &m_handle, SQLDA_VERSION1, m_out.da()); });
        }
        for (int i = 0; i < m_out.da()->sqld; ++i)
            prepareOutput(m_out.da()->sqlvar[i]);
        m_out.allocate();
        m_tr.run([&](ISC_STATUS *status) { return isc_dsql_describe_bind(status, &m_handle, SQLDA_VERSION1, m_in.da()); });
        if (m_in.da()->sqld > m_in.da()->sqln) {
            m_in.resize(m_in.da()->sqld);
            m_tr.run([&](ISC_STATUS *status) { return isc_dsql_describe_bind(status, &m_handle, SQLDA_VERSION1, m_in.da()); });
        }
        for (int i = 0; i < m_in.da()->sqld; ++i)
            bindValue(m_in.da()->sqlvar[i], params.at(i));
        m_in.allocate();
        for (int i = 0; i < m_in.da()->sqld; ++i)
            storeValue(m_in.da()->sqlvar[i], params.at(i));
        char item = isc_info_sql_stmt_type;
        char info[16] = {};
        m_tr.run([&](ISC_STATUS *status) { return isc_dsql_sql_info(status, &m_handle, 1, &item, sizeof info, info); });
        // The answer is the item code, a two-byte length and the value, least significant byte
        // first. Without it m_type stays 0 and run() takes the branch for statements without a
        // cursor.
        if (info[0] == isc_info_sql_stmt_type)
            m_type = int(isc_vax_integer(info + 3, short(isc_vax_integer(info + 1, 2))));
    }
    // Dropping also closes an open cursor. The status is ignored, since a destructor may run
    // during another exception and must not throw.
    ~Statement()
    {
        ISC_STATUS_ARRAY status{};
        if (m_handle)
            isc_dsql_free_statement(status, &m_handle, DSQL_drop);
    }
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;

    // A SELECT opens a cursor and is fetched to its end; anything else is executed once and gives
    // at most one row, such as the values of RETURNING. The executing call is pumped, while the
    // fetches run on the calling thread.
    QList<QVariantList> run()
    {
        XSQLDA *in = m_in.da()->sqld > 0 ? m_in.da() : nullptr;
        QList<QVariantList> result;
        if (m_type == isc_info_sql_stmt_select || m_type == isc_info_sql_stmt_select_for_upd) {
            m_tr.run(
                [&](ISC_STATUS *status) {
                    return isc_dsql_execute(status, &m_tr.m_transaction, &m_handle, SQL_DIALECT_V6, in);
                },
                true);
            for (;;) {
                ISC_STATUS fetched = 0;
                m_tr.run([&](ISC_STATUS *status) {
                    fetched = isc_dsql_fetch(status, &m_handle, SQL_DIALECT_V6, m_out.da());
                    // 100 marks the end of the cursor and is no error, so it is hidden from run(),
                    // which would throw on it.
                    return fetched == 100 ? ISC_STATUS(0) : fetched;
                });
                if (fetched == 100)
                    break;
                result << row();
            }
            return result;
        }
        XSQLDA *out = m_out.da()->sqld > 0 ? m_out.da() : nullptr;
        m_tr.run(
            [&](ISC_STATUS *status) {
                return isc_dsql_execute2(status, &m_tr.m_transaction, &m_handle, SQL_DIALECT_V6, in, out);
            },
            true);
        if (out)
            result << row();
        return result;
    }

private:
    QVariantList row()
    {
        QVariantList values;
        for (int i = 0; i < m_out.da()->sqld; ++i)
            values << readValue(m_out.da()->sqlvar[i]);
        return values;
    }

    LockTimeoutTransaction &m_tr;
    isc_stmt_handle m_handle = 0;
    Sqlda m_out{8};
    Sqlda m_in{8};
    int m_type = 0;
};

// Shares the attachment of `db`, which must stay open as long as this object is in use. The engine
// takes whole seconds, so milliseconds are rounded up: 1500 gives 2499 / 1000 = 2, and 0 gives 1.
LockTimeoutTransaction::LockTimeoutTransaction(FirebirdDatabase &db, int lockTimeoutMs, Pump pump)
    : m_db(AttachmentHandleOf(db.sqlDatabase())), m_seconds(qMax(1, (lockTimeoutMs + 999) / 1000)), m_pump(std::move(pump))
{
    if (!m_db)
        throw FirebirdError(QStringLiteral("Database not connected"));
    const ISC_LONG seconds = m_seconds;
    // Read committed: a row another transaction changed and committed meanwhile is taken as it now is, so that
    // an update conflict after a wait means that the row stayed held for the whole lock time-out.
    char tpb[] = {isc_tpb_version3, isc_tpb_write, isc_tpb_read_committed, isc_tpb_rec_version, isc_tpb_wait,
                  isc_tpb_lock_timeout, 4,
                  char(seconds & 0xff), char((seconds >> 8) & 0xff), char((seconds >> 16) & 0xff),
                  char((seconds >> 24) & 0xff)};
    run([&](ISC_STATUS *status) { return isc_start_transaction(status, &m_transaction, 1, &m_db, short(sizeof tpb), tpb); });
}

LockTimeoutTransaction::~LockTimeoutTransaction()
{
    rollback();
}

// Performs one API call and throws when it fails. With a pump and `pumped` set, the call runs on a
// worker thread while this thread calls the pump about every 50 ms; when the pump returns true,
// the server is asked to cancel. The result is judged on the calling thread after the worker has
// ended.
void LockTimeoutTransaction::run(const std::function<ISC_STATUS(ISC_STATUS *)> &call, bool pumped)
{
    // The texts a status names live with the thread that made the call: they are read on that thread.
    struct Outcome
    {
        bool failed = false;
        QString text;
        bool lockTimeout = false;
        bool updateConflict = false;
        bool cancelled = false;
    } outcome;
    const auto callAndRead = [&] {
        ISC_STATUS_ARRAY status{};
        const ISC_STATUS rc = call(status);
        if (rc == 0 && !(status[0] == 1 && status[1] != 0))
            return;
        outcome.failed = true;
        outcome.text = firebirdStatusText(status);
        outcome.lockTimeout = statusHas(status, isc_lock_timeout);
        outcome.updateConflict = statusHas(status, isc_update_conflict);
        outcome.cancelled = statusHas(status, isc_cancelled);
    };
    bool cancelRaised = false;
    if (!m_pump || !pumped) {
        callAndRead();
    } else {
        std::mutex mutex;
        std::condition_variable ended;
        bool done = false;
        std::thread worker([&] {
            callAndRead();
            // Set under the mutex, so the waiting thread cannot miss it between its test and its
            // sleep.
            std::lock_guard lock(mutex);
            done = true;
            ended.notify_one();
        });
        std::unique_lock lock(mutex);
        while (!ended.wait_for(lock, std::chrono::milliseconds(50), [&] { return done; })) {
            // Released while the pump runs, so the worker can report its end meanwhile.
            lock.unlock();
            const bool cancel = m_pump();
            if (cancel && !cancelRaised) {
                cancelRaised = true;
                ISC_STATUS_ARRAY st{};
                fb_cancel_operation(st, &m_db, fb_cancel_raise);
            }
            lock.lock();
        }
        lock.unlock();
        // After the join the outcome can be read without a lock, and the locals the worker refers
        // to are no longer in use.
        worker.join();
        if (cancelRaised) {
            // A cancel raised as the call ended would stay pending on the attachment.
            ISC_STATUS_ARRAY st{};
            fb_cancel_operation(st, &m_db, fb_cancel_disable);
            fb_cancel_operation(st, &m_db, fb_cancel_enable);
        }
    }
    // A call that succeeded in spite of a cancel request counts as done.
    if (!outcome.failed)
        return;
    if (cancelRaised && outcome.cancelled)
        throw StatementCancelled(QStringLiteral("Операция прервана"));
    // A row another transaction changed: after the lock time-out the engine tells the same update conflict as
    // when that transaction committed while this one waited; only one still running has held the row all along.
    static const QRegularExpression concurrent(QStringLiteral("concurrent transaction number is (\\d+)"));
    const QRegularExpressionMatch holder = concurrent.match(outcome.text);
    // Two ways lead to a LockTimeoutError: the engine names the time-out, or it names an update
    // conflict whose holder is still active. A conflict with a transaction that has ended goes on
    // as a plain FirebirdError with the engine's text.
    if (outcome.lockTimeout || (outcome.updateConflict && holder.hasMatch() && transactionActive(holder.captured(1))))
        throw LockTimeoutError(lockTimeoutText(lockTimeoutMs()) + QStringLiteral("; ") + outcome.text);
    throw FirebirdError(outcome.text);
}

bool LockTimeoutTransaction::transactionActive(const QString &number) const
{
    // A short transaction of its own sees the monitoring tables as they are now; a transaction listed there has
    // not ended (idle or at work).
    isc_db_handle db = m_db;
    isc_tr_handle probe = 0;
    ISC_STATUS_ARRAY status{};
    char tpb[] = {isc_tpb_version3, isc_tpb_read, isc_tpb_read_committed, isc_tpb_rec_version, isc_tpb_nowait};
    // If the state cannot be found out, the answer is false and the conflict is reported as an
    // ordinary error.
    if (isc_start_transaction(status, &probe, 1, &db, short(sizeof tpb), tpb))
        return false;
    const QByteArray sql = QStringLiteral("SELECT COUNT(*) FROM MON$TRANSACTIONS WHERE MON$TRANSACTION_ID = %1")
                               .arg(number.toLongLong())
                               .toLatin1();
    ISC_INT64 count = 0;
    short null = 0;
    std::vector<char> area(XSQLDA_LENGTH(1));
    auto *out = reinterpret_cast<XSQLDA *>(area.data());
    out->version = SQLDA_VERSION1;
    out->sqln = 1;
    out->sqld = 1;
    out->sqlvar[0].sqltype = SQL_INT64 | 1;
    out->sqlvar[0].sqllen = sizeof count;
    out->sqlvar[0].sqldata = reinterpret_cast<char *>(&count);
    out->sqlvar[0].sqlind = &null;
    const bool ok = isc_dsql_exec_immed2(status, &db, &probe, 0, sql.constData(), SQL_DIALECT_V6, nullptr, out) == 0;
    // Reuses the status array, so the result of the query was put into `ok` first.
    isc_commit_transaction(status, &probe);
    return ok && null == 0 && count > 0;
}

void LockTimeoutTransaction::execute(const QString &sql, const QVariantList &params)
{
    Statement(*this, sql, params).run();
}

QList<QVariantList> LockTimeoutTransaction::rows(const QString &sql, const QVariantList &params)
{
    return Statement(*this, sql, params).run();
}

// `missing` stands in for an absent row; a Null in the first column is returned as a null
// QVariant.
QVariant LockTimeoutTransaction::value(const QString &sql, const QVariantList &params, const QVariant &missing)
{
    const QList<QVariantList> all = rows(sql, params);
    return all.isEmpty() || all.first().isEmpty() ? missing : all.first().first();
}

void LockTimeoutTransaction::commit()
{
    if (!m_transaction)
        throw FirebirdError(QStringLiteral("Transaction is not active"));
    // If this throws, the handle is kept and the destructor still rolls back.
    run([&](ISC_STATUS *status) { return isc_commit_transaction(status, &m_transaction); }, true);
    m_transaction = 0;
}

// Calls the API directly and ignores its status, because the destructor uses it and must not
// throw. The handle is cleared even on failure, so the rollback is not tried again.
void LockTimeoutTransaction::rollback()
{
    if (!m_transaction)
        return;
    ISC_STATUS_ARRAY status{};
    isc_rollback_transaction(status, &m_transaction);
    m_transaction = 0;
}

}  // namespace quorvel::common
