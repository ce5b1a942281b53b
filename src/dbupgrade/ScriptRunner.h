#pragma once

#include <QByteArray>
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include <functional>

#include "common/Error.h"

namespace quorvel::dbupgrade {

// Decodes the bytes of a script: UTF-8 when they begin with a UTF-8 byte-order mark, else Windows-1251.
QString decodeScriptText(const QByteArray &bytes);

// One statement of a script as the splitter found it.
struct ScriptStatement {
    enum Kind {
        Sql,        // sent to the engine
        SetTerm,    // SET TERM: `argument` is the new terminator
        Commit,     // COMMIT [WORK]
        Rollback,   // ROLLBACK [WORK]
        Setting,    // SET AUTODDL / SET NAMES / SET SQL DIALECT: connection settings, nothing to run
    };
    Kind kind = Sql;
    QString text;      // without the terminator and the comments that lead it
    QString argument;  // the new terminator of SET TERM
    int line = 0;      // 1-based line of the statement's first character
};

// Splits a script into statements. The terminator is ";" until SET TERM changes it; terminators inside
// string literals, quoted identifiers and comments (-- and /* */) do not end a statement. Text after the
// last terminator is one more statement. Throws ScriptError for an unterminated string, quoted name or
// comment.
QList<ScriptStatement> splitScript(const QString &script);

// The failure of one statement.
struct ScriptStatementError {
    int index = 0;  // 0-based number among the statements of the script
    int line = 0;   // 1-based line where the statement starts
    QString statement;
    QString message;  // the engine's message
};

struct ScriptRunResult {
    int executed = 0;  // statements run without error (SET TERM and settings not counted)
    QList<ScriptStatementError> errors;
};

class ScriptError : public common::Error {
public:
    explicit ScriptError(const QString &message, ScriptStatementError detail = {});
    const ScriptStatementError &detail() const { return m_detail; }

private:
    ScriptStatementError m_detail;
};

// Runs a script statement by statement on an open connection. Data statements run in one transaction that
// COMMIT WORK and the end of the script commit; every DDL statement runs and is committed on its own
// (whatever was pending is committed first). A failing statement leaves no effect of its own. With
// IgnoreErrors off the first failure commits what ran before it and raises ScriptError; with IgnoreErrors
// on every failure is reported through OnError and in the result, and the script goes on.
class TIBScriptIgnoringErrors {
public:
    explicit TIBScriptIgnoringErrors(QSqlDatabase database);

    bool IgnoreErrors = false;
    // Called for each failing statement before the decision to go on or stop.
    std::function<void(const ScriptStatementError &)> OnError;

    void setScript(const QString &script);
    // Parses the script; throws ScriptError when it cannot be split.
    void validate();
    ScriptRunResult execute();

private:
    bool run(const QString &sql, bool ownTransaction, QString &error);
    bool commitPending(QString &error);

    QSqlDatabase m_db;
    QString m_script;
    QList<ScriptStatement> m_statements;
    bool m_validated = false;
    bool m_inTransaction = false;
};

// Runs a script on a database file (a local path or "host/port:path") over a connection of its own,
// opened with the given login. Throws ScriptError with "ExecuteIBScript error: source DB file does not
// exist - '<file>'" when the file cannot be opened, and with the statement's failure when a statement
// fails and errors are not ignored.
ScriptRunResult ExecuteIBScript(const QString &databaseFile, const QString &userName, const QString &password,
                                bool ignoreErrors, const QString &script);

// ExecuteIBScript with errors not ignored and the login of the file's storage type (a name with a host part
// is the server database, anything else local) from Quorvel.ini.
ScriptRunResult ExecuteIBScriptWithIniLogin(const QString &databaseFile, const QString &script);

}  // namespace quorvel::dbupgrade
