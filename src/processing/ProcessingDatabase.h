// The processing connection on the host's database and the named statements of the readers, each prepared
// once per connection.
#pragma once

#include "common/FirebirdDatabase.h"

#include <QHash>
#include <QString>
#include <QVariant>

#include <memory>

namespace quorvel::common {
class UpsertBatch;
}

namespace quorvel::processing {

// The processing connection. It works on the database the host program has open: the host's connection
// settings (name, login) are copied, or taken from the settings file by the name's storage type. The
// connection opens when first needed; it is never shared with the host's own connection.
class ProcessingDatabase
{
public:
    ProcessingDatabase();
    ~ProcessingDatabase();
    ProcessingDatabase(const ProcessingDatabase &) = delete;
    ProcessingDatabase &operator=(const ProcessingDatabase &) = delete;

    // Works on the host connection's database with its login. A change of database closes the connection.
    void useDatabaseOf(const common::FirebirdDatabase &host);
    // Works on this database (the host's "PathAndNameDataBase") with the login of its storage type.
    void useDatabase(const QString &pathAndNameDataBase);
    QString databaseName() const { return m_db.databaseName(); }

    // The connection (IBDatabase1), opened when it is not, its requests bounded by the lock time-out of the
    // settings (DatabaseLockTimeoutMs). Throws common::FirebirdError and common::ConnectParamsError.
    common::FirebirdDatabase &IBDatabase1();
    // The connection as it stands (possibly closed).
    common::FirebirdDatabase &connection() { return m_db; }

    // A named statement on the open connection (text as registered). Throws common::FirebirdError for an
    // unknown name.
    common::IBQuery &statement(const QString &name);
    // Registers (or replaces) a named statement; a trailing ";" is dropped.
    void addStatement(const QString &name, const QString &sql);
    bool hasStatement(const QString &name) const;
    // The row writer of an archive table by name, made once per connection: "Int260", "DailyValues",
    // "SysStat", "Audit", "IntVal", and "MonVolumes" (the four counters), "MonMeans" (mean pressure and
    // temperature), "MonAll" (both) of MonValues; values in the order of the table's columns as listed in
    // ProcessingDatabase.cpp. Rows and callbacks left from an earlier use are dropped. Throws
    // common::FirebirdError for an unknown name.
    common::UpsertBatch &upsert(const QString &name);
    // The characters a text column of the database holds, read from its catalogue once per connection; 0 for a
    // column that is no text column or that the database does not have.
    int textColumnLength(const QString &table, const QString &column);

private:
    void closeStatements();

    common::FirebirdDatabase m_db;
    bool m_loginFromSettings = true;
    QHash<QString, QString> m_sql;
    QHash<QString, std::shared_ptr<common::IBQuery>> m_queries;
    QHash<QString, std::shared_ptr<common::UpsertBatch>> m_batches;
    QHash<QString, int> m_textLengths;
};

// Sets every parameter of that name (letter case ignored); throws common::FirebirdError when the statement
// has none of that name.
void SetParamByName(common::IBQuery &query, const QString &name, const QVariant &value);
// Closes the statement, sets the named values (SetParamByName) and executes it.
void ExecuteWithParams(common::IBQuery &query, const QList<QPair<QString, QVariant>> &values);

// Places a new device in the service folder "Обработанные" inside the open transaction; throws
// common::Error "Не найдена сервисная папка "Обработанные"" when the database has no such folder.
void PlaceDeviceInProcessedFolder(common::FirebirdDatabase &db, qint64 devNum);

}  // namespace quorvel::processing
