#pragma once

#include "common/FirebirdDatabase.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>

namespace quorvel::common {

// Rows written to one table by UPDATE OR INSERT … MATCHING, several rows per round trip. A full block of rows
// goes as one EXECUTE BLOCK whose input parameters take the types of their columns; the rest goes row by row
// through the one-row statement. Every value is bound by position; only the table's and columns' names (our
// own identifiers) are part of the text. Both statements are prepared once per transaction, in the default
// transaction. A column Null in every row of a block is written as NULL in the block's text, a column of one
// value in every row is bound once for the block (one statement per such pattern, a few kept). Rows of one key written twice end as the later row, as they would one by one.
// A block the engine refuses is undone whole and its rows are sent again one by one, so only the failing row is
// left out: `onFailed` gets it (without `onFailed` the row's error is thrown after the rows before it are stored, and the
// rows after it are dropped). A conflict with another writer (IsConflictWithAnotherWriter) is thrown whatever
// `onFailed`: it is no fault of the row.
class UpsertBatch
{
public:
    // `columns` in the order of the values of a row; `matching` the key columns. Names are spliced as given
    // (quote a reserved word: "\"LOCK\"").
    UpsertBatch(FirebirdDatabase &db, const QString &table, const QStringList &columns,
                const QStringList &matching, int rowsPerBlock = 0);
    ~UpsertBatch();
    UpsertBatch(const UpsertBatch &) = delete;
    UpsertBatch &operator=(const UpsertBatch &) = delete;

    // Called for each row once it is stored, with the tag it was added with.
    std::function<void(int tag)> onStored;
    // Called for each row the engine refused, with its tag and the engine's message (never for the lock
    // time-out: that drops the queued rows and is raised).
    std::function<void(int tag, const QString &error)> onFailed;

    // Queues one row (values in column order); a full block is sent at once. Throws FirebirdError.
    void add(const QVariantList &values, int tag = 0);
    // Sends the queued rows. Throws FirebirdError.
    void flush();
    // Drops the queued rows unsent (after a rollback).
    void discard();
    int pending() const { return int(m_tags.size()); }
    int rowsPerBlock() const { return m_rowsPerBlock; }

    // The statement texts: one row, and one block with the columns of `nullColumns` (bit k: column k) NULL and
    // those of `sharedColumns` bound once.
    QString rowSql() const;
    QString blockSql(quint64 nullColumns = 0, quint64 sharedColumns = 0) const;

private:
    void sendBlock();
    void sendRow(int index);

    FirebirdDatabase &m_db;
    QString m_table;
    QStringList m_columns, m_matching;
    int m_rowsPerBlock;
    QVariantList m_values;  // the queued rows' values, row after row
    QList<int> m_tags;
    struct Block
    {
        quint64 nulls, shared;
        std::unique_ptr<IBQuery> query;
    };
    std::unique_ptr<IBQuery> m_row;
    QHash<quint64, std::shared_ptr<Block>> m_blocks;
};

}  // namespace quorvel::common
