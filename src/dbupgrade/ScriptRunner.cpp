/*
 * Splits SQL scripts into statements and runs them on a Firebird database through Qt's QIBASE
 * driver. splitScript walks the text once, tracking the terminator and the line number, and
 * classify marks the statements that steer the run instead of going to the engine.
 * TIBScriptIgnoringErrors then executes the list, with m_inTransaction telling whether data
 * changes wait for a commit. ExecuteIBScript wraps this for a file: it tests that the file opens,
 * opens a private connection, parses the script and executes it.
 */
#include "dbupgrade/ScriptRunner.h"

#include <QAtomicInt>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>

#include "common/ConnectParams.h"
#include "common/FirebirdDatabase.h"
#include "common/Win1251.h"

namespace quorvel::dbupgrade {

QString decodeScriptText(const QByteArray &bytes)
{
    static const QByteArray bom("\xEF\xBB\xBF");
    // The three mark bytes are cut off so that they do not become a stray character in front of
    // the first statement.
    if (bytes.startsWith(bom))
        return QString::fromUtf8(bytes.mid(bom.size()));
    return common::fromWin1251(bytes);
}

ScriptError::ScriptError(const QString &message, ScriptStatementError detail)
    : common::Error(message), m_detail(std::move(detail))
{
}

namespace {

// Skips blanks and comments from `pos`; returns the position of the first other character. An unterminated
// block comment sets `openComment` to its position and ends the text.
qsizetype skipBlanksAndComments(const QString &s, qsizetype pos, qsizetype *openComment = nullptr)
{
    const qsizetype n = s.size();
    while (pos < n) {
        if (s[pos].isSpace()) {
            ++pos;
        } else if (s[pos] == u'-' && pos + 1 < n && s[pos + 1] == u'-') {
            // The loop stops on the line break itself, which the next turn skips as a blank.
            while (pos < n && s[pos] != u'\n')
                ++pos;
        } else if (s[pos] == u'/' && pos + 1 < n && s[pos + 1] == u'*') {
            const qsizetype end = s.indexOf(QStringLiteral("*/"), pos + 2);
            if (end < 0 && openComment)
                *openComment = pos;
            pos = end < 0 ? n : end + 2;
        } else {
            break;
        }
    }
    return pos;
}

// The first words of a statement, upper case, single blanks, comments dropped.
QString headWords(const QString &text, int count)
{
    QStringList words;
    qsizetype pos = 0;
    while (words.size() < count) {
        pos = skipBlanksAndComments(text, pos);
        if (pos >= text.size())
            break;
        qsizetype end = pos;
        while (end < text.size() && !text[end].isSpace() && !QStringView(text).mid(end).startsWith(u"/*") &&
               !QStringView(text).mid(end).startsWith(u"--"))
            ++end;
        words << text.mid(pos, end - pos).toUpper();
        pos = end;
    }
    return words.join(u' ');
}

ScriptStatement classify(const QString &text, int line)
{
    ScriptStatement st;
    st.text = text;
    st.line = line;
    // Three words are needed to recognise SET SQL DIALECT; the other forms are decided by two or
    // fewer.
    const QString head = headWords(text, 3);
    static const QRegularExpression setTerm(QStringLiteral("^SET\\s+TERM\\s+(\\S+)"),
                                            QRegularExpression::CaseInsensitiveOption);
    // The match runs on the text without its terminator. Under ";" the line SET TERM ^ ; arrives
    // as SET TERM ^ and yields "^"; later SET TERM ; ^ arrives as SET TERM ; and yields ";" again.
    if (const auto m = setTerm.match(text); m.hasMatch()) {
        st.kind = ScriptStatement::SetTerm;
        st.argument = m.captured(1);
    } else if (head == u"COMMIT" || head == u"COMMIT WORK") {
        st.kind = ScriptStatement::Commit;
    } else if (head == u"ROLLBACK" || head == u"ROLLBACK WORK") {
        st.kind = ScriptStatement::Rollback;
    } else if (head.startsWith(u"SET AUTODDL") || head.startsWith(u"SET NAMES") ||
               head.startsWith(u"SET SQL DIALECT")) {
        st.kind = ScriptStatement::Setting;
    }
    return st;
}

bool isDdl(const ScriptStatement &st)
{
    static const QStringList ddlWords = {QStringLiteral("CREATE"), QStringLiteral("ALTER"),
                                         QStringLiteral("DROP"),   QStringLiteral("RECREATE"),
                                         QStringLiteral("COMMENT"), QStringLiteral("GRANT"),
                                         QStringLiteral("REVOKE"), QStringLiteral("DECLARE")};
    // Two words are read because SET alone does not tell: SET GENERATOR and SET STATISTICS count
    // as DDL, while EXECUTE BLOCK or INSERT are data statements and join the open transaction.
    const QString head = headWords(st.text, 2);
    const QString first = head.section(u' ', 0, 0);
    return ddlWords.contains(first) || head == u"SET GENERATOR" || head == u"SET STATISTICS";
}

QString errorText(const QSqlError &e)
{
    return common::sqlErrorText(e).trimmed();
}

}  // namespace

QList<ScriptStatement> splitScript(const QString &script)
{
    QList<ScriptStatement> result;
    QString terminator = QStringLiteral(";");
    const qsizetype n = script.size();
    qsizetype pos = 0;
    int line = 1;
    auto linesBetween = [&](qsizetype from, qsizetype to) {
        return int(QStringView(script).mid(from, to - from).count(u'\n'));
    };
    auto fail = [&](const QString &what, qsizetype at) {
        throw ScriptError(QStringLiteral("Script error: unterminated %1 at line %2")
                              .arg(what)
                              .arg(line + linesBetween(pos, at)));
    };

    while (true) {
        qsizetype openComment = -1;
        const qsizetype start = skipBlanksAndComments(script, pos, &openComment);
        if (openComment >= 0)
            fail(QStringLiteral("comment"), openComment);
        line += linesBetween(pos, start);
        pos = start;
        if (start >= n)
            break;
        // SET TERM may change the terminator before the position is moved on. The statement was
        // ended by the old one, so its length has to be used: after SET TERM ^^ ; the scan moves
        // on by one character, not two.
        const QString current = terminator;
        qsizetype i = start;
        qsizetype end = -1;  // position of the terminator
        while (i < n) {
            const QChar c = script[i];
            if (c == u'\'' || c == u'"') {
                qsizetype j = i + 1;
                while (true) {
                    if (j >= n)
                        fail(c == u'\'' ? QStringLiteral("string") : QStringLiteral("quoted name"), i);
                    if (script[j] == c) {
                        // A doubled quote stands for one quote inside the literal, so 'a''b;c' is
                        // a single string and its semicolon ends nothing.
                        if (j + 1 < n && script[j + 1] == c) {
                            j += 2;
                            continue;
                        }
                        break;
                    }
                    ++j;
                }
                i = j + 1;
            } else if (c == u'-' && i + 1 < n && script[i + 1] == u'-') {
                while (i < n && script[i] != u'\n')
                    ++i;
            } else if (c == u'/' && i + 1 < n && script[i + 1] == u'*') {
                const qsizetype close = script.indexOf(QStringLiteral("*/"), i + 2);
                if (close < 0)
                    fail(QStringLiteral("comment"), i);
                i = close + 2;
            } else if (QStringView(script).mid(i).startsWith(current)) {
                end = i;
                break;
            } else {
                ++i;
            }
        }
        const qsizetype stop = end < 0 ? n : end;
        const QString text = script.mid(start, stop - start).trimmed();
        // Empty statements, as in ";;", are dropped, so they take no index in the result.
        if (!text.isEmpty()) {
            ScriptStatement st = classify(text, line);
            if (st.kind == ScriptStatement::SetTerm)
                terminator = st.argument;
            result << st;
        }
        const qsizetype next = end < 0 ? n : end + current.size();
        line += linesBetween(start, next);
        pos = next;
    }
    return result;
}

TIBScriptIgnoringErrors::TIBScriptIgnoringErrors(QSqlDatabase database) : m_db(std::move(database)) {}

void TIBScriptIgnoringErrors::setScript(const QString &script)
{
    m_script = script;
    m_statements.clear();
    m_validated = false;
}

void TIBScriptIgnoringErrors::validate()
{
    m_statements = splitScript(m_script);
    m_validated = true;
}

bool TIBScriptIgnoringErrors::commitPending(QString &error)
{
    if (!m_inTransaction)
        return true;
    // The flag is cleared before the commit. Whether it succeeds or is rolled back, the next
    // statement then starts a new transaction.
    m_inTransaction = false;
    if (m_db.commit())
        return true;
    error = errorText(m_db.lastError());
    m_db.rollback();
    return false;
}

bool TIBScriptIgnoringErrors::run(const QString &sql, bool ownTransaction, QString &error)
{
    // Waiting data is committed first, because a failing DDL statement rolls back its whole
    // transaction and would take those rows with it.
    if (ownTransaction && !commitPending(error))
        return false;
    if (!m_inTransaction) {
        if (!m_db.transaction()) {
            error = errorText(m_db.lastError());
            return false;
        }
        m_inTransaction = true;
    }
    // The query is destroyed at the end of this block, before the transaction is committed or
    // rolled back.
    bool ok;
    {
        QSqlQuery query(m_db);
        ok = query.exec(sql);
        if (!ok)
            error = errorText(query.lastError());
    }
    if (ownTransaction) {
        if (!ok) {
            m_db.rollback();
            m_inTransaction = false;
            return false;
        }
        return commitPending(error);
    }
    // After a failed data statement the transaction stays open, so the rows of earlier statements
    // survive. execute() decides whether they are committed now or the script goes on.
    return ok;
}

ScriptRunResult TIBScriptIgnoringErrors::execute()
{
    // setScript clears this flag, so a new text is parsed even when validate() was not called.
    if (!m_validated)
        validate();
    if (!m_db.isOpen())
        throw ScriptError(QStringLiteral("Script error: the database is not open"));
    ScriptRunResult result;
    m_inTransaction = false;
    for (qsizetype index = 0; index < m_statements.size(); ++index) {
        const ScriptStatement &st = m_statements[index];
        QString error;
        bool ok = true;
        switch (st.kind) {
        case ScriptStatement::SetTerm:
        case ScriptStatement::Setting:
            // This continues the for loop, so terminator changes and settings do not reach the
            // executed count.
            continue;
        case ScriptStatement::Commit:
            ok = commitPending(error);
            break;
        case ScriptStatement::Rollback:
            if (m_inTransaction) {
                m_inTransaction = false;
                if (!m_db.rollback()) {
                    ok = false;
                    error = errorText(m_db.lastError());
                }
            }
            break;
        case ScriptStatement::Sql:
            ok = run(st.text, isDdl(st), error);
            break;
        }
        if (ok) {
            ++result.executed;
            continue;
        }
        const ScriptStatementError failure{int(index), st.line, st.text, error};
        result.errors << failure;
        if (OnError)
            OnError(failure);
        if (!IgnoreErrors) {
            // A commit error here is dropped in favour of the statement's own error, which is the
            // one that stopped the run.
            QString ignored;
            commitPending(ignored);
            throw ScriptError(QStringLiteral("Script error at line %1: %2").arg(st.line).arg(error), failure);
        }
    }
    QString error;
    if (!commitPending(error)) {
        const ScriptStatementError failure{int(m_statements.size()), 0, QStringLiteral("COMMIT"), error};
        result.errors << failure;
        if (OnError)
            OnError(failure);
        if (!IgnoreErrors)
            throw ScriptError(QStringLiteral("Script error at the final commit: %1").arg(error), failure);
    }
    return result;
}

namespace {

// A private connection for one script run, removed again when it goes out of scope.
class ScopedConnection {
public:
    ScopedConnection(const QString &databaseFile, const QString &userName, const QString &password)
    {
        static QAtomicInt counter;
        // The atomic counter gives each run its own name in Qt's connection list, also when
        // scripts run in several threads.
        m_name = QStringLiteral("quorvel-script-%1").arg(counter.fetchAndAddRelaxed(1));
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QIBASE"), m_name);
        db.setDatabaseName(databaseFile);
        db.setUserName(userName);
        db.setPassword(password);
    }
    ~ScopedConnection()
    {
        {
            // The handle is a local of the inner block, so it is gone before removeDatabase is
            // called.
            QSqlDatabase db = QSqlDatabase::database(m_name, false);
            db.close();
        }
        QSqlDatabase::removeDatabase(m_name);
    }
    // A copy would close and remove the same connection name a second time.
    ScopedConnection(const ScopedConnection &) = delete;
    ScopedConnection &operator=(const ScopedConnection &) = delete;

    QSqlDatabase database() const { return QSqlDatabase::database(m_name, false); }

private:
    QString m_name;
};

}  // namespace

ScriptRunResult ExecuteIBScript(const QString &databaseFile, const QString &userName, const QString &password,
                                bool ignoreErrors, const QString &script)
{
    {
        ScopedConnection probe(databaseFile, userName, password);
        // Declared after the ScopedConnection, the handle is destroyed before it. The second
        // connection below keeps the same order, with the runner declared last, and removeDatabase
        // needs it.
        QSqlDatabase db = probe.database();
        if (!db.open()) {
            QString quoted = databaseFile;
            // Quotes in the file name are doubled inside the quoted message: a'b.fdb is shown as
            // 'a''b.fdb'.
            quoted.replace(u'\'', QStringLiteral("''"));
            throw ScriptError(QStringLiteral("ExecuteIBScript error: source DB file does not exist - '%1'").arg(quoted));
        }
    }
    ScopedConnection connection(databaseFile, userName, password);
    QSqlDatabase db = connection.database();
    if (!db.open())
        throw ScriptError(QStringLiteral("ExecuteIBScript error: cannot open source DB; ") + errorText(db.lastError()));
    TIBScriptIgnoringErrors runner(db);
    runner.setScript(script);
    // Parsing comes before the first statement is run, so an unterminated string near the end of a
    // script stops it while the database is still unchanged.
    runner.validate();
    runner.IgnoreErrors = ignoreErrors;
    return runner.execute();
}

ScriptRunResult ExecuteIBScriptWithIniLogin(const QString &databaseFile, const QString &script)
{
    QString login;
    QString password;
    common::GetQuorvelFBUserAndPassword(common::Quorvel_DBStorageTypeByDBFileName(databaseFile), login, password);
    return ExecuteIBScript(databaseFile, login, password, false, script);
}

}  // namespace quorvel::dbupgrade
