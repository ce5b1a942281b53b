/*
 * Copies table structure and rows between Firebird databases through SQL built from the system
 * catalogue. CloneInterbaseTable reads a table's columns and keys, turns them into CREATE and
 * ALTER statements, saves these as a script and runs them one by one. The column lists come from
 * the same catalogue, and MigrateTable_CommitAfter1000Insert uses one list for both its select and
 * its insert, so that value and parameter positions agree. Catalogue names are sent in upper case,
 * and refused names, missing tables and wrapped database errors surface as TransferError.
 */
#include "transfer/TableCopy.h"

#include "common/Conversions.h"
#include "common/FirebirdCreate.h"
#include "common/FirebirdUtils.h"
#include "common/FormUtils.h"
#include "common/GasTreeDb.h"
#include "common/LockTimeoutTransaction.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <memory>

namespace quorvel::transfer {

using common::FirebirdDatabase;
namespace gdb = common::gastreedb;

namespace {

// Quoting lets a column keep its exact catalogue spelling, even when the name is a reserved word.
QString quoted(const QString &name)
{
    return QLatin1Char('"') + name + QLatin1Char('"');
}

// Table and column names cannot be bound as SQL parameters and are joined into the statement text,
// so a name that IsSqlIdentifier refuses stops the work before any SQL is built.
void requireIdentifier(const QString &name)
{
    if (!common::IsSqlIdentifier(name))
        throw TransferError(QStringLiteral("Недопустимое имя таблицы или столбца: ") + name);
}

// Firebird stores unquoted names in upper case and pads catalogue names with blanks, hence toUpper
// and TRIM. A table without columns counts as missing and throws, so callers never build a select
// with an empty list.
QStringList columnNames(FirebirdDatabase &db, const QString &table)
{
    QStringList names;
    for (const auto &row : gdb::rows(db,
             QStringLiteral("SELECT TRIM(RDB$FIELD_NAME) FROM RDB$RELATION_FIELDS WHERE RDB$RELATION_NAME = :p1 "
                            "ORDER BY RDB$FIELD_POSITION"),
             {table.toUpper()}))
        names << row.value(0).toString();
    if (names.isEmpty())
        throw TransferError(QStringLiteral("Таблица не найдена: ") + table);
    return names;
}

// The row comes from the first select of CloneInterbaseTable, and the indexes here follow its
// column order: 1 to 6 are type to scale, 9 the character set, 10 the domain. Changing that select
// means changing these numbers.
QString columnType(const gdb::Row &r)
{
    const QString sourceName = r.value(10).toString();
    // Firebird makes a domain named RDB$... for a column declared with a plain type. Any other
    // name is a real domain, which the clone can refer to directly because it lives in the same
    // database.
    if (!sourceName.startsWith(QLatin1String("RDB$")))
        return quoted(sourceName);  // a domain of the schema
    const QString type = ColumnTypeText(r.value(1).toInt(), r.value(2).toInt(), r.value(3).toInt(), r.value(4),
                                        r.value(5).toInt(), r.value(6).toInt(), r.value(9).toString());
    if (type.isEmpty())
        throw TransferError(QStringLiteral("CloneInterbaseTable: неизвестный тип столбца %1").arg(r.value(1).toInt()));
    return type;
}

}  // namespace

QString ColumnTypeText(int type, int subType, int length, const QVariant &charLength, int precision, int scale,
                       const QString &charset)
{
    // The catalogue keeps the scale as a negative power of ten: -2 means two decimals.
    scale = -scale;
    const QString cs = charset.isEmpty() || charset == QLatin1String("NONE") ? QString()
                                                                            : QStringLiteral(" CHARACTER SET ") + charset;
    // Integer storage also holds fixed-point columns. Type 16 with subType 1, precision 15 and
    // scale -2 gives NUMERIC(15, 2), while subType 0 and scale 0 gives BIGINT. A scale alone is
    // enough to choose NUMERIC, and a precision of 0 becomes 18.
    const auto exact = [&](const char *plain) {
        if (subType == 1 || subType == 2 || scale > 0)
            return QStringLiteral("%1(%2, %3)")
                .arg(subType == 2 ? QStringLiteral("DECIMAL") : QStringLiteral("NUMERIC"))
                .arg(precision > 0 ? precision : 18)
                .arg(scale);
        return QString::fromLatin1(plain);
    };
    // The field length counts bytes, the character length characters: a VARCHAR(20) in UTF8 has 80
    // and 20. Bytes are used only when the catalogue has no character length.
    const int characters = charLength.isNull() ? length : charLength.toInt();
    switch (type) {
    case 7: return exact("SMALLINT");
    case 8: return exact("INTEGER");
    case 16: return exact("BIGINT");
    case 10: return QStringLiteral("FLOAT");
    case 27: return QStringLiteral("DOUBLE PRECISION");
    case 12: return QStringLiteral("DATE");
    case 13: return QStringLiteral("TIME");
    case 35: return QStringLiteral("TIMESTAMP");
    case 23: return QStringLiteral("BOOLEAN");
    case 14: return QStringLiteral("CHAR(%1)").arg(characters) + cs;
    case 37: return QStringLiteral("VARCHAR(%1)").arg(characters) + cs;
    // Only text blobs, subtype 1, take a character set.
    case 261: return QStringLiteral("BLOB SUB_TYPE %1").arg(subType) + (subType == 1 ? cs : QString());
    // Empty tells columnType to throw, so an unknown type stops the clone before any statement
    // runs.
    default: return {};
    }
}

// Works in three stages: read the catalogue, save the script, execute it. Defaults, checks,
// foreign keys and plain indexes are not read, so the target does not have them.
void CloneInterbaseTable(FirebirdDatabase &db, const QString &source, const QString &target, int lockTimeoutMs)
{
    if (!db.connected())
        throw TransferError("CloneInterbaseTable error: DB is not open.");
    requireIdentifier(source);
    requireIdentifier(target);
    const QString src = source.toUpper();
    const QString dst = target.toUpper();
    const auto cols = gdb::rows(db,
        QStringLiteral("SELECT TRIM(rf.RDB$FIELD_NAME), f.RDB$FIELD_TYPE, f.RDB$FIELD_SUB_TYPE, f.RDB$FIELD_LENGTH, "
                       "f.RDB$CHARACTER_LENGTH, f.RDB$FIELD_PRECISION, f.RDB$FIELD_SCALE, rf.RDB$NULL_FLAG, "
                       "f.RDB$NULL_FLAG, TRIM(cs.RDB$CHARACTER_SET_NAME), TRIM(rf.RDB$FIELD_SOURCE) "
                       "FROM RDB$RELATION_FIELDS rf JOIN RDB$FIELDS f ON f.RDB$FIELD_NAME = rf.RDB$FIELD_SOURCE "
                       "LEFT JOIN RDB$CHARACTER_SETS cs ON cs.RDB$CHARACTER_SET_ID = f.RDB$CHARACTER_SET_ID "
                       "WHERE rf.RDB$RELATION_NAME = :p1 ORDER BY rf.RDB$FIELD_POSITION"),
        {src});
    if (cols.empty())
        throw TransferError(QStringLiteral("CloneInterbaseTable error: table not found - ") + src);
    QStringList defs;
    for (const auto &c : cols) {
        QString def = QStringLiteral("    ") + quoted(c.value(0).toString()) + QLatin1Char(' ') + columnType(c);
        // Firebird demands NOT NULL on primary-key columns, so this must already stand in CREATE
        // TABLE when the key is added afterwards.
        if (c.value(7).toInt() == 1)
            def += QStringLiteral(" NOT NULL");
        defs << def;
    }
    QStringList statements{QStringLiteral("CREATE TABLE ") + dst + QStringLiteral(" (\n") + defs.join(",\n") +
                           QStringLiteral("\n)")};
    // Key constraints, their columns in key order.
    const auto keys = gdb::rows(db,
        QStringLiteral("SELECT TRIM(rc.RDB$CONSTRAINT_NAME), TRIM(rc.RDB$CONSTRAINT_TYPE), TRIM(s.RDB$FIELD_NAME) "
                       "FROM RDB$RELATION_CONSTRAINTS rc JOIN RDB$INDEX_SEGMENTS s "
                       "ON s.RDB$INDEX_NAME = rc.RDB$INDEX_NAME WHERE rc.RDB$RELATION_NAME = :p1 "
                       "AND rc.RDB$CONSTRAINT_TYPE IN ('PRIMARY KEY', 'UNIQUE') "
                       "ORDER BY rc.RDB$CONSTRAINT_TYPE, rc.RDB$CONSTRAINT_NAME, s.RDB$FIELD_POSITION"),
        {src});
    // One row arrives per key column. The ORDER BY keeps the rows of a constraint together, so a
    // change of name marks the start of the next one.
    QString current;
    QString kind;
    QStringList fields;
    int unique = 0;
    // Turns the collected fields into one ALTER TABLE and empties them for the next key. The first
    // call finds no name and does nothing. For a target T, two unique constraints become UNQ_T and
    // UNQ2_T.
    const auto flush = [&] {
        if (current.isEmpty())
            return;
        const bool pk = kind == QLatin1String("PRIMARY KEY");
        const QString name = pk ? QStringLiteral("PK_") + dst
                                : (unique++ == 0 ? QStringLiteral("UNQ_") : QStringLiteral("UNQ%1_").arg(unique)) + dst;
        statements << QStringLiteral("ALTER TABLE ") + dst + QStringLiteral(" ADD CONSTRAINT ") + name +
                          QLatin1Char(' ') + kind + QStringLiteral(" (") + fields.join(", ") + QLatin1Char(')');
        fields.clear();
    };
    for (const auto &k : keys) {
        if (k.value(0).toString() != current) {
            flush();
            current = k.value(0).toString();
            kind = k.value(1).toString();
        }
        fields << quoted(k.value(2).toString());
    }
    // No further row follows the last constraint, so it has to be flushed here.
    flush();

    const QString folder = common::D_AppFolder() + QStringLiteral("db/Temp/");
    QDir().mkpath(folder);
    // QSaveFile puts the file in place only at commit, so a failed write leaves no half script.
    QSaveFile script(folder + dst + QLatin1Char('_') + common::CreateUniqueString() + QStringLiteral(".sql"));
    if (!script.open(QIODevice::WriteOnly) ||
        script.write((statements.join(QStringLiteral(";\n")) + QStringLiteral(";\n")).toUtf8()) < 0 ||
        !script.commit())
        throw TransferError(QStringLiteral("CloneInterbaseTable error: cannot save the script ") + script.fileName());
    // Firebird carries out table changes at commit, so CREATE TABLE has to be committed before the
    // ALTER statements can use the table. With a lock time-out, a failure midway leaves the
    // earlier statements in force.
    for (const QString &sql : statements) {
        if (lockTimeoutMs <= 0) {
            common::ExecIBQueryInTransaction(db, sql);
            continue;
        }
        common::LockTimeoutTransaction tr(db, lockTimeoutMs);
        tr.execute(sql);
        tr.commit();
    }
}

QString GetTableFieldList(FirebirdDatabase &db, const QString &table)
{
    QStringList names = columnNames(db, table);
    for (QString &n : names)
        n = quoted(n);
    return names.join(QStringLiteral(", "));
}

// The excluded name matches in any letter case because it is upper-cased first. A column the table
// does not have leaves the full list.
QString GetTableFieldListWithout(FirebirdDatabase &db, const QString &table, const QString &column)
{
    QStringList names;
    for (const QString &n : columnNames(db, table))
        if (n != column.toUpper())
            names << quoted(n);
    return names.join(QStringLiteral(", "));
}

// Throws for a missing table, as columnNames does, instead of returning 0.
int GetTableFieldCount(const QString &table, FirebirdDatabase &db)
{
    return int(columnNames(db, table).size());
}

qint64 GetTableRecordCount(const QString &table, FirebirdDatabase &db)
{
    requireIdentifier(table);
    const QVariant n = gdb::value(db, QStringLiteral("select count(*) from ") + table.toUpper());
    return n.isNull() ? -1 : n.toLongLong();
}

// For 3 the result is " (:p1, :p2, :p3) ".
QString ParamPlaceholderList(int n)
{
    QStringList p;
    for (int i = 1; i <= n; ++i)
        p << QStringLiteral(":p%1").arg(i);
    return QStringLiteral(" (") + p.join(QStringLiteral(", ")) + QStringLiteral(") ");
}

// Reads the source row by row and inserts through one prepared statement. The target table must
// have every selected column under the same name, since the column list is read from the source
// alone.
int MigrateTable_CommitAfter1000Insert(FirebirdDatabase &source, FirebirdDatabase &target, const QString &table,
                                       const RowFilter &filter, const QString &dateColumn,
                                       const QString &excludedColumn, const QDateTime &start,
                                       const QDateTime &stop, const QString &targetTable,
                                       const CommitObserver &committed)
{
    requireIdentifier(table);
    requireIdentifier(targetTable);
    // The date column may be passed in quotes, which are removed for the check only.
    if (!dateColumn.isEmpty())
        requireIdentifier(QString(dateColumn).remove(QLatin1Char('"')));
    const QString columns = excludedColumn.isEmpty() ? GetTableFieldList(source, table)
                                                     : GetTableFieldListWithout(source, table, excludedColumn);
    // The condition that is always true lets the filter and the date range each be appended with
    // "and", whether or not the other is present.
    QString sql = QStringLiteral("select ") + columns + QStringLiteral(" from ") + table + QStringLiteral(" where (1=1) ");
    QVariantList params = filter.params;
    if (!filter.sql.isEmpty())
        sql += QStringLiteral(" and (") + filter.sql + QLatin1Char(')');
    if (!dateColumn.isEmpty()) {
        // Both ends are included, so two runs that share a boundary moment both pick up a row
        // dated exactly then. The dates go behind the filter's values, in the order of the
        // placeholders.
        sql += QStringLiteral(" and (") + dateColumn + QStringLiteral(" between :pStart and :pStop)");
        params << start << stop;
    }
    std::unique_ptr<common::IBQuery> select;
    try {
        select = common::OpenIBQuery(&source, sql, params.isEmpty() ? QVariant() : QVariant(params));
    } catch (const std::exception &e) {
        throw TransferError(QStringLiteral("MigrateTable_CommitAfter1000Insert()\\qSelect := OpenIBQuery... Ошибка: ") +
                            QString::fromUtf8(e.what()));
    }
    // Counts columns by the commas between them: two commas mean three columns. This holds only
    // while no column name contains a comma.
    const int n = int(columns.count(QLatin1Char(',')) + 1);
    auto insert = common::CreatePreparedIBQuery(target, QStringLiteral("insert into ") + targetTable +
                                                            QStringLiteral(" (") + columns + QStringLiteral(") ") +
                                                            QStringLiteral(" values ") + ParamPlaceholderList(n));
    int rows = 0;
    // Starts at -1 so that a copy without rows still reports 0 once. With exactly 2000 rows the
    // observer hears 1000 and 2000, and the closing commit does not repeat 2000.
    int reported = -1;
    const auto commit = [&] {
        // After a failure there may be no open transaction left to commit.
        if (target.transactionActive())
            target.commit();
        if (committed && rows != reported)
            committed(rows);
        reported = rows;
    };
    try {
        common::Restart_Transaction(target);
        while (!select->eof()) {
            for (int i = 0; i < n; ++i)
                insert->setParamValue(i, select->value(i));
            insert->execute();
            // The count rises only after a successful insert, so a failed row is not included. The
            // commit ends the transaction, and the next batch needs a new one.
            if (++rows % 1000 == 0) {
                commit();
                target.startTransaction();
            }
            // Wrapped separately so that the message tells a failed read of the source from a
            // failed insert.
            try {
                select->next();
            } catch (const std::exception &e) {
                throw TransferError(QStringLiteral("MigrateTable_CommitAfter1000Insert()\\qSelect.Next... Ошибка: ") +
                                    QString::fromUtf8(e.what()));
            }
        }
    } catch (...) {
        // Keeps the rows inserted since the last full thousand and reports them before the error
        // goes on to the caller.
        commit();
        throw;
    }
    commit();
    return rows;
}

void DropFirebirdDatabase(const QString &file, const QString &user, const QString &password)
{
    // A name with a colon may carry a server in front of the path, where a local check says
    // nothing, so only names without one are checked.
    if (!file.contains(QLatin1Char(':')) && !QFileInfo::exists(file))
        throw TransferError(QStringLiteral("Файл базы данных не найден: ") + file);
    try {
        common::dropFirebirdDatabase(file, user, password);
    } catch (const std::exception &e) {
        throw TransferError(QStringLiteral("Ошибка при удалении старой базы: ") + QString::fromUtf8(e.what()));
    }
}

}  // namespace quorvel::transfer
