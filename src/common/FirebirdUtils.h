#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>

#include "common/FirebirdDatabase.h"

namespace quorvel::common {

class DataModule;
class SqlDataset;

// Parameter values of the query helpers: an invalid QVariant is Null (no parameters), a QVariantList (or
// QStringList) is the array whose element k binds the k-th parameter in SQL text order, anything else is one
// scalar. A parameter name used twice takes two elements.
using ParamValues = QVariant;

// Sets the name and the parameters "user_name=" + login in lower case, "password=", "lc_ctype=UTF8" and
// connects. Returns whether the database is connected; connection errors propagate (FirebirdError).
bool OpenInterbaseDatabase(FirebirdDatabase &db, const QString &databaseName, const QString &login,
                           const QString &password);
// Opens the database with the login and password of the name's storage type (settings file).
bool OpenQuorvelInterbaseDatabase(FirebirdDatabase &db, const QString &databaseName);
// Opens a connection of its own on the database with the login and password, without a login prompt, and
// releases it: "OK" when it opened, else "Ошибка: " + the error's message. Never throws.
QString InterbaseDatabaseExists(const QString &databaseName, const QString &login, const QString &password);

// Binds the values to the query's parameters; errors are FirebirdError "TransmitParamsToQuery Error: ...".
void TransmitParamsToQuery(IBQuery &query, ParamValues paramValues);

// A new prepared query, not opened.
std::unique_ptr<IBQuery> CreatePreparedIBQuery(FirebirdDatabase &db, const QString &sql);
// A new open query standing on its first row; null without a database. Errors: "OpenIBQuery error: returned\r...".
std::unique_ptr<IBQuery> OpenIBQuery(FirebirdDatabase *db, const QString &sql, const ParamValues &params = {});
// Executes one statement in the default transaction without committing (EXECUTE BLOCK without parameter
// parsing). Returns true; errors propagate unchanged.
bool ExecIBQuery(FirebirdDatabase &db, const QString &sql, const ParamValues &params = {});
// Commits the default transaction when active and starts it again.
void Restart_Transaction(FirebirdDatabase &db);
// Commits the default transaction when active.
void Commit_Transaction(FirebirdDatabase &db);
// Commits pending work, runs the statement in a fresh transaction, commits it, or rolls it back and rethrows.
// With restoreBookmarks the datasets of the database's owning DataModule are reopened on their rows.
bool ExecIBQueryInTransaction(FirebirdDatabase &db, const QString &sql, const ParamValues &params = {},
                              bool restoreBookmarks = false);

// Runs `work` in one transaction of the database's own after committing pending work: committed when it
// returns, rolled back and rethrown when it throws.
template <typename Work>
void RunInTransaction(FirebirdDatabase &db, Work work)
{
    Commit_Transaction(db);
    db.startTransaction();
    try {
        work();
        db.commit();
    } catch (...) {
        if (db.transactionActive())
            db.rollback();
        throw;
    }
}

// The first column of every row as text (Null gives an empty line); nullopt when reading a row fails.
std::optional<QStringList> GetQuerySingleFieldValuesAsStringList(FirebirdDatabase &db, const QString &sql,
                                                                 const ParamValues &params = {});
// The first column of the first row; nullValue for Null or no row.
QVariant GetQueryAloneFieldValue(FirebirdDatabase &db, const QString &sql, const ParamValues &params,
                                 const QVariant &nullValue);

// Names of the non-system tables, sorted.
void UpdateTableList(QStringList &list, FirebirdDatabase &db);
// True when a table of exactly that name (without regard to case) exists.
bool TableExists(const QString &tableName, FirebirdDatabase &db);
// True when the table has a field of that name (letter case ignored; table names are the program's own);
// false for a bad table name or any database error, never throws.
bool FieldExists(const QString &aTblName, const QString &aFldName, FirebirdDatabase &aDB);
// True when the table has a row matching the condition (SQL of our code; its values bound by conditionParams).
bool RecordExists(FirebirdDatabase &db, const QString &tableName, const QString &whereCondition = {},
                  const ParamValues &conditionParams = {});
// Average of the field over the rows whose date-time field lies in [start, end]; Null when no row matches.
// Table and field names must be plain identifiers; whereExpression is SQL of our code, its values bound by
// whereParams (after :pdt1 and :pdt2).
QVariant GetFieldAverageInInterval(FirebirdDatabase &db, const QString &tableName, const QString &fieldName,
                                   const QString &dateTimeFldName, const QDateTime &startDate,
                                   const QDateTime &endDate, const QString &whereExpression = {},
                                   const ParamValues &whereParams = {});

// True for a plain SQL identifier (letter, then letters, digits, "_" or "$", at most 63 characters).
bool IsSqlIdentifier(const QString &name);

// Binds every dataset of the module to the database; with openAll also opens those with SQL text.
void ConnectAllDataModuleIBDataSets(DataModule &module, FirebirdDatabase &db, bool openAll);
// Closes, prepares and reopens the dataset, moving back to the row with the same key values (key field names
// separated by ";"; all fields when empty). Error "not AQuery.Connection.Connected!" when disconnected.
void ReopenIBQueryKeepingPosition(SqlDataset &dataset, const QString &keyFields = {});
// Reopens the dataset fetching only its first 100 rows; back on the same row when that is among them.
// Errors are swallowed.
void ReopenMemTableEhKeepingPosition(SqlDataset *dataset, const QString &keyFields = {});
// Fetches all remaining rows step by step, pausing between steps (default: waits processing events).
void FetchAllRecordsGradually(SqlDataset &dataset, const std::function<void(int ms)> &pause = {});

}  // namespace quorvel::common
