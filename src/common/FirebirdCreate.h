#pragma once

#include <QString>

namespace quorvel::common {

// Creates an empty Firebird database through the client library (SQL through QtSql cannot create one).
// `database` is a local file path (embedded engine) or a server string "host/port:path".
// Throws std::runtime_error with the engine's message when creation fails.
void createFirebirdDatabase(const QString &database, const QString &user, const QString &password,
                            int pageSize = 8192, const QString &charset = QStringLiteral("WIN1251"));

// Attaches to the database with the login and drops it (the file is deleted by the engine).
// Throws std::runtime_error with the engine's message when attaching or dropping fails.
void dropFirebirdDatabase(const QString &database, const QString &user, const QString &password);

}  // namespace quorvel::common
