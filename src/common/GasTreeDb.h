#pragma once

// The few database calls the tree routines make, on top of the suite's query helpers.

#include "common/FirebirdDatabase.h"

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>

#include <vector>

namespace quorvel::common {

using GasTreeDatabase = FirebirdDatabase;

namespace gastreedb {

// One row of a result: values by position or by column name (without regard to case).
struct Row {
    QStringList names;
    QVariantList values;
    QVariant value(int i) const { return values.value(i); }
    QVariant value(const QString &name) const;
};

// Rows of a SELECT with its parameters bound in order; errors propagate.
std::vector<Row> rows(GasTreeDatabase &db, const QString &sql, const QVariantList &params = {});
// First column of the first row, `nullValue` for Null or no row.
QVariant value(GasTreeDatabase &db, const QString &sql, const QVariantList &params = {},
               const QVariant &nullValue = {});
// Runs one statement in the default transaction without committing.
void exec(GasTreeDatabase &db, const QString &sql, const QVariantList &params = {});
// Runs one statement in a transaction of its own, committed or rolled back before it returns; inside a
// Transaction it joins that one instead.
void execInTransaction(GasTreeDatabase &db, const QString &sql, const QVariantList &params = {});
bool tableExists(GasTreeDatabase &db, const QString &table);
// Whether a SELECT returns at least one row.
bool anyRow(GasTreeDatabase &db, const QString &sql, const QVariantList &params = {});

// Several statements as one: pending work of the default transaction is committed first, then the
// statements run in a fresh default transaction that is committed by commit() or rolled back when the
// object goes without it. An inner Transaction on the same database joins the outer one, and its
// failure makes the outer one roll back.
class Transaction {
public:
    explicit Transaction(GasTreeDatabase &db);
    ~Transaction();
    Transaction(const Transaction &) = delete;
    Transaction &operator=(const Transaction &) = delete;
    void commit();
    static bool isOpen(const GasTreeDatabase &db);

private:
    GasTreeDatabase &db_;
    bool open_ = false;
};

}  // namespace gastreedb
}  // namespace quorvel::common
