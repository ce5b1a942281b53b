/*
 * Runs the tree routines' SQL through the suite's query helpers and groups statements into nested
 * transactions. Open transactions are kept in one program-wide map keyed by the address of the
 * database object: the first level starts the database transaction, inner levels just change a
 * depth count, and the level that brings the count back to zero commits or rolls back.
 */
#include "common/GasTreeDb.h"

#include "common/FirebirdUtils.h"
#include "common/GasTree.h"

#include <QHash>

namespace quorvel::common::gastreedb {

namespace {

QVariant params(const QVariantList &list)
{
    return list.isEmpty() ? QVariant() : QVariant(list);
}

}  // namespace

QVariant Row::value(const QString &name) const
{
    for (int i = 0; i < names.size(); ++i)
        if (names[i].compare(name, Qt::CaseInsensitive) == 0)
            return values.value(i);
    return {};
}

std::vector<Row> rows(GasTreeDatabase &db, const QString &sql, const QVariantList &p)
{
    auto q = OpenIBQuery(&db, sql, params(p));
    std::vector<Row> out;
    QStringList names;
    for (int i = 0; i < q->fieldCount(); ++i)
        names << q->fieldName(i);
    for (; !q->eof(); q->next()) {
        Row r{names, {}};
        for (int i = 0; i < q->fieldCount(); ++i)
            r.values << q->value(i);
        out.push_back(std::move(r));
    }
    return out;
}

QVariant value(GasTreeDatabase &db, const QString &sql, const QVariantList &p, const QVariant &nullValue)
{
    return GetQueryAloneFieldValue(db, sql, params(p), nullValue);
}

bool anyRow(GasTreeDatabase &db, const QString &sql, const QVariantList &p)
{
    auto q = OpenIBQuery(&db, sql, params(p));
    return !q->eof();
}

void exec(GasTreeDatabase &db, const QString &sql, const QVariantList &p)
{
    ExecIBQuery(db, sql, params(p));
}

void execInTransaction(GasTreeDatabase &db, const QString &sql, const QVariantList &p)
{
    if (Transaction::isOpen(db))
        exec(db, sql, p);
    else
        ExecIBQueryInTransaction(db, sql, params(p));
}

bool tableExists(GasTreeDatabase &db, const QString &table)
{
    return TableExists(table, db);
}

namespace {

struct OpenTransaction {
    int depth = 0;
    bool failed = false;
};

QHash<const GasTreeDatabase *, OpenTransaction> &openTransactions()
{
    static QHash<const GasTreeDatabase *, OpenTransaction> open;
    return open;
}

}  // namespace

bool Transaction::isOpen(const GasTreeDatabase &db)
{
    return openTransactions().contains(&db);
}

Transaction::Transaction(GasTreeDatabase &db) : db_(db)
{
    OpenTransaction &t = openTransactions()[&db_];
    if (t.depth == 0) {
        try {
            Restart_Transaction(db_);
            db_.ensureTransaction();
        } catch (...) {
            // The entry was already added by operator[] above, so a failed start has to remove it;
            // otherwise isOpen() would report a transaction that never began.
            openTransactions().remove(&db_);
            throw;
        }
        t.failed = false;
    }
    ++t.depth;
    open_ = true;
}

Transaction::~Transaction()
{
    if (!open_)
        return;
    OpenTransaction &t = openTransactions()[&db_];
    // A level that ends without commit() dooms the whole group, but the rollback waits until the
    // depth reaches zero. Its errors are swallowed because this destructor may run while another
    // exception is in flight.
    t.failed = true;
    if (--t.depth == 0) {
        openTransactions().remove(&db_);
        try {
            if (db_.transactionActive())
                db_.rollback();
        } catch (...) {
        }
    }
}

void Transaction::commit()
{
    OpenTransaction &t = openTransactions()[&db_];
    // Cleared before anything below can throw, so the destructor does not count this level down a
    // second time.
    open_ = false;
    if (--t.depth > 0)
        return;
    const bool failed = t.failed;
    openTransactions().remove(&db_);
    // Example: the outer level stands at depth 1 and an inner one at 2; the inner is destroyed
    // uncommitted, which leaves depth 1 with failed set, so the outer commit() rolls back and
    // throws.
    if (failed) {
        db_.rollback();
        throw GasTreeError(QStringLiteral("Транзакция отменена: одна из операций не выполнена"));
    }
    try {
        db_.commit();
    } catch (...) {
        if (db_.transactionActive())
            db_.rollback();
        throw;
    }
}

}  // namespace quorvel::common::gastreedb
