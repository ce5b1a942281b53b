#pragma once

#include "common/Error.h"

#include <QObject>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>
#include <stdexcept>

class QSqlError;
class QSqlQuery;

namespace quorvel::common {

// Errors of the database layer; the message is UTF-8.
class FirebirdError : public Error
{
public:
    using Error::Error;
};

// The engine's text of a QtSql error (database text first, else the driver's).
QString sqlErrorText(const QSqlError &error);

// A database "component": one named QtSql connection (QIBASE driver) and its default transaction.
// The database name is a local file (embedded engine) or a server name "host[/port]:path".
// Connection parameters are "key=value" lines: user_name, password, lc_ctype. The connection itself always
// speaks UTF8; Firebird transliterates to the database's character set.
// The default transaction starts on demand (writes) and stays open until committed or rolled back;
// disconnecting commits what it still holds. When the component's parent is a DataModule, that module is
// its owner (datasets restored by ExecIBQueryInTransaction).
// Use it on the thread that created it.
class FirebirdDatabase : public QObject
{
public:
    explicit FirebirdDatabase(QObject *parent = nullptr);
    ~FirebirdDatabase() override;
    FirebirdDatabase(const FirebirdDatabase &) = delete;
    FirebirdDatabase &operator=(const FirebirdDatabase &) = delete;

    const QString &connectionName() const { return m_connectionName; }
    QString databaseName() const { return m_databaseName; }
    // Changing the name of a connected database disconnects it first.
    void setDatabaseName(const QString &name);
    QStringList params() const { return m_params; }
    void setParams(const QStringList &params) { m_params = params; }
    // The value of the "key=value" line of the parameters (key without regard to case), empty when missing.
    QString param(const QString &key) const;

    // Connects; throws FirebirdError with the engine's message. Connecting a connected database does nothing.
    void open();
    // Commits the default transaction when active (rolls back when that fails) and disconnects.
    void close();
    bool connected() const;
    QSqlDatabase sqlDatabase() const { return m_db; }

    // The default transaction.
    bool transactionActive() const;
    void startTransaction();
    void commit();
    void rollback();
    void ensureTransaction();
    // Changes whenever the default transaction starts or ends; prepared statements compare it.
    quint64 transactionSerial() const { return m_transactionSerial; }

    // The bound of each request of an IBQuery on this connection (LockWaitGuard), in milliseconds; 0 (the
    // default) waits on held rows without a bound. A request ended by it raises LockTimeoutError.
    int lockTimeout() const { return m_lockTimeoutMs; }
    void setLockTimeout(int milliseconds) { m_lockTimeoutMs = milliseconds; }
    // True once a request of the default transaction ended by the lock time-out (also when a caller caught
    // the error); false again when the transaction ends.
    bool lockTimedOut() const { return m_lockTimedOut; }
    void noteLockTimeout() { m_lockTimedOut = true; }

private:
    QString m_connectionName;
    QString m_databaseName;
    QStringList m_params;
    QSqlDatabase m_db;
    bool m_inTransaction = false;
    quint64 m_transactionSerial = 0;
    int m_lockTimeoutMs = 0;
    bool m_lockTimedOut = false;
};

// Parameters of SQL text: `:name` placeholders in text order, outside string literals, quoted identifiers and
// comments. `positional` is the text with each placeholder replaced by "?" and comments removed; `marks`
// counts the "?" placeholders the text already held.
struct SqlParamScan
{
    QString positional;
    QStringList names;
    int marks = 0;
};
SqlParamScan scanSqlParams(const QString &sql);

// True when the text holds an EXECUTE BLOCK (any letter case): run without parameter parsing.
bool isExecuteBlock(const QString &sql);

// A query object on a FirebirdDatabase. A read-only SELECT runs in the default transaction when that is
// active, otherwise in a short read transaction of its own; every other statement runs in the default
// transaction (started when needed) and is not committed here.
// After open() the query stands on its first row (eof() when there is none); next() moves on.
// Null column values read as an invalid QVariant.
class IBQuery
{
public:
    explicit IBQuery(FirebirdDatabase *database = nullptr);
    ~IBQuery();
    IBQuery(const IBQuery &) = delete;
    IBQuery &operator=(const IBQuery &) = delete;

    FirebirdDatabase *database() const { return m_database; }
    void setDatabase(FirebirdDatabase *database);

    // Setting the text closes the query and, with parameter checking on, finds its parameters.
    void setSql(const QString &sql);
    // Text whose parameters are its "?" marks, bound by position (unnamed). The text is prepared as it stands,
    // so an EXECUTE BLOCK taking its input parameters as "?" can be bound too.
    void setSqlPositional(const QString &sql);
    const QString &sql() const { return m_sql; }
    void setParamCheck(bool on);
    bool paramCheck() const { return m_paramCheck; }

    int paramCount() const { return int(m_paramNames.size()); }
    const QStringList &paramNames() const { return m_paramNames; }
    void setParamValue(int index, const QVariant &value);
    QVariant paramValue(int index) const;

    // Prepares the statement on the server; throws FirebirdError.
    void prepare();
    bool prepared() const;
    // Executes the statement and moves to the first row of its result; throws FirebirdError.
    void open();
    // Executes the statement; throws FirebirdError.
    void execute();
    // Releases the cursor, keeping text and parameter values.
    void close();
    // Releases the statement and clears text and parameters.
    void clear();

    bool active() const { return m_active; }
    bool eof() const { return !m_active || m_eof; }
    void next();

    int fieldCount() const;
    QString fieldName(int index) const;
    int fieldIndex(const QString &name) const;  // -1 when missing (without regard to case)
    QVariant value(int index) const;
    QVariant value(const QString &name) const;  // throws FirebirdError for an unknown field

private:
    bool readOnlySelect() const;
    void ensurePrepared();
    void bindAndExec();
    // Moves to the next row of the result; false at its end.
    bool fetch();
    [[noreturn]] void fail(const QString &fallback) const;

    FirebirdDatabase *m_database = nullptr;
    QString m_sql;
    bool m_paramCheck = true;
    bool m_positional = false;
    bool m_readOnly = false;
    int m_fieldCount = 0;
    SqlParamScan m_scan;
    QStringList m_paramNames;
    QVariantList m_values;
    std::unique_ptr<QSqlQuery> m_query;
    bool m_preparedInDefault = false;
    quint64 m_preparedSerial = 0;
    bool m_executed = false;
    bool m_active = false;
    bool m_eof = true;
};

}  // namespace quorvel::common
