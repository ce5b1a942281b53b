#pragma once

// Cloning a table's structure under another name, copying rows between databases with periodic commits,
// column lists and row counts.

#include "common/Error.h"
#include "common/FirebirdDatabase.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <functional>

namespace quorvel::transfer {

class TransferError : public common::Error
{
public:
    using Error::Error;
};

// Creates `target` with the columns (types, nullability) and the primary-key and unique constraints of
// `source`, read from the catalogue; the constraints are named PK_<target> and UNQ_<target>. The script is
// saved as <program folder>db/Temp/<target>_<yymmddhhnnss>.sql before it runs; a failure to save fails. With a
// lock time-out each statement runs in a transaction of the engine's own lock time-out (LockTimeoutTransaction).
void CloneInterbaseTable(common::FirebirdDatabase &db, const QString &source, const QString &target,
                         int lockTimeoutMs = 0);

// The SQL type of a column from the catalogue values of its domain (RDB$FIELDS): "DOUBLE PRECISION",
// "VARCHAR(20) CHARACTER SET WIN1251", "NUMERIC(15, 2)"; empty for a type the suite's tables never have.
QString ColumnTypeText(int type, int subType, int length, const QVariant &charLength, int precision, int scale,
                       const QString &charset);

// Rows of a copy: `filter` is SQL of our code whose :pN values are `filterParams`.
struct RowFilter
{
    QString sql;
    QVariantList params;
};

// Called after each commit of the target with the number of rows copied so far.
using CommitObserver = std::function<void(int rowsCommitted)>;

// Copies the selected rows of `table` into `targetTable`, committing after every 1000 inserts and at the
// end (also after a failure). A date column limits the rows to [start, stop]. Returns the rows copied.
int MigrateTable_CommitAfter1000Insert(common::FirebirdDatabase &source, common::FirebirdDatabase &target,
                                       const QString &table, const RowFilter &filter, const QString &dateColumn,
                                       const QString &excludedColumn, const QDateTime &start,
                                       const QDateTime &stop, const QString &targetTable,
                                       const CommitObserver &committed = {});

// Column names of the table in column order, quoted, joined by ", ".
QString GetTableFieldList(common::FirebirdDatabase &db, const QString &table);
QString GetTableFieldListWithout(common::FirebirdDatabase &db, const QString &table, const QString &column);
int GetTableFieldCount(const QString &table, common::FirebirdDatabase &db);
// Rows of the table; -1 when the count is Null.
qint64 GetTableRecordCount(const QString &table, common::FirebirdDatabase &db);
// " (:p1, :p2, ..., :pN) "
QString ParamPlaceholderList(int n);

// Drops the database file with the login; "Ошибка при удалении старой базы: ..." on failure.
void DropFirebirdDatabase(const QString &file, const QString &user, const QString &password);

}  // namespace quorvel::transfer
