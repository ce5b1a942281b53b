/*
 * Runs SQL against Firebird over one named QtSql connection and tracks whether the default
 * transaction is open. The database object holds a serial that grows at each start and end of that
 * transaction; a query remembers the serial it was prepared under and compares it before a run to
 * decide whether its statement can be used again. SQL text is scanned for parameters first, then
 * prepared, bound by position, executed and fetched forward only. Execute and fetch run under a
 * lock wait guard, whose expiry is noted on the database object. A query holds a plain pointer to
 * its database, which must outlive its use.
 */
#include "common/FirebirdDatabase.h"

#include "common/LockWait.h"

#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

#include <atomic>

namespace quorvel::common {

QString sqlErrorText(const QSqlError &error)
{
    const QString db = error.databaseText().trimmed();
    return db.isEmpty() ? error.text().trimmed() : db;
}

// ---------------------------------------------------------------------------------------------------------
// FirebirdDatabase

FirebirdDatabase::FirebirdDatabase(QObject *parent) : QObject(parent)
{
    // Connection names are process-wide: the copy of this library inside the About and archive-gap library
    // has a counter of its own, so its address is part of the name.
    static std::atomic<unsigned> counter{0};
    m_connectionName = QStringLiteral("quorvel-fb-%1-%2").arg(quintptr(&counter), 0, 16).arg(++counter);
    m_db = QSqlDatabase::addDatabase(QStringLiteral("QIBASE"), m_connectionName);
}

FirebirdDatabase::~FirebirdDatabase()
{
    // An exception leaving a destructor would end the process, so whatever close() throws is
    // dropped.
    try {
        close();
    } catch (...) {
    }
    // QtSql expects no QSqlDatabase copy to refer to a connection being removed, so the member is
    // emptied first.
    m_db = QSqlDatabase();
    QSqlDatabase::removeDatabase(m_connectionName);
}

void FirebirdDatabase::setDatabaseName(const QString &name)
{
    // The same name leaves an open connection and its transaction alone.
    if (name == m_databaseName)
        return;
    close();
    m_databaseName = name;
}

QString FirebirdDatabase::param(const QString &key) const
{
    // The equals sign is part of the prefix, so looking up "user" does not match a "user_name="
    // line. The first matching line wins.
    const QString prefix = key + QLatin1Char('=');
    for (const QString &line : m_params)
        if (line.startsWith(prefix, Qt::CaseInsensitive))
            return line.mid(prefix.size());
    return {};
}

void FirebirdDatabase::open()
{
    if (connected())
        return;
    m_db.setDatabaseName(m_databaseName);
    m_db.setUserName(param(QStringLiteral("user_name")));
    m_db.setPassword(param(QStringLiteral("password")));
    if (!m_db.open())
        throw FirebirdError(sqlErrorText(m_db.lastError()));
}

void FirebirdDatabase::close()
{
    if (transactionActive()) {
        try {
            commit();
        } catch (const FirebirdError &) {
            rollback();
        }
    }
    if (m_db.isOpen())
        m_db.close();
}

bool FirebirdDatabase::connected() const
{
    return m_db.isOpen();
}

bool FirebirdDatabase::transactionActive() const
{
    return m_inTransaction;
}

void FirebirdDatabase::startTransaction()
{
    if (!connected())
        throw FirebirdError(QStringLiteral("Database not connected"));
    if (m_inTransaction)
        throw FirebirdError(QStringLiteral("Transaction is already active"));
    if (!m_db.transaction())
        throw FirebirdError(sqlErrorText(m_db.lastError()));
    // State changes only after the driver reported success, so a failed start leaves the object
    // without a transaction and the serial as it was.
    m_inTransaction = true;
    m_lockTimedOut = false;
    ++m_transactionSerial;
}

void FirebirdDatabase::commit()
{
    if (!m_inTransaction)
        return;
    // The driver forgets the transaction handle whether or not the commit succeeds.
    m_inTransaction = false;
    m_lockTimedOut = false;
    // The serial advances before the driver is asked, so queries prepare again even after a failed
    // commit.
    ++m_transactionSerial;
    if (!m_db.commit())
        throw FirebirdError(sqlErrorText(m_db.lastError()));
}

void FirebirdDatabase::rollback()
{
    if (!m_inTransaction)
        return;
    m_inTransaction = false;
    m_lockTimedOut = false;
    ++m_transactionSerial;
    if (!m_db.rollback())
        throw FirebirdError(sqlErrorText(m_db.lastError()));
}

void FirebirdDatabase::ensureTransaction()
{
    if (!m_inTransaction)
        startTransaction();
}

// ---------------------------------------------------------------------------------------------------------
// Parameter scan

namespace {

bool isIdentStart(QChar c)
{
    // ASCII letters only; a colon before a Cyrillic letter is therefore no placeholder.
    return (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) || (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
           c == QLatin1Char('_');
}

bool isIdentChar(QChar c)
{
    return isIdentStart(c) || (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('$');
}

QChar closingDelimiter(QChar open)
{
    // Brackets close with their counterpart, other characters with themselves: q'{it's}' ends at
    // }' and q'!it's!' at !'.
    switch (open.unicode()) {
    case '(': return QLatin1Char(')');
    case '[': return QLatin1Char(']');
    case '{': return QLatin1Char('}');
    case '<': return QLatin1Char('>');
    default: return open;
    }
}

}  // namespace

SqlParamScan scanSqlParams(const QString &sql)
{
    // Each branch moves `i` past one whole token, so colons inside literals and comments never
    // reach the placeholder branch. For example "x = ':a' and y = :b" becomes "x = ':a' and y = ?"
    // with the single name b.
    SqlParamScan r;
    QString &out = r.positional;
    out.reserve(sql.size());
    const qsizetype n = sql.size();
    qsizetype i = 0;
    while (i < n) {
        const QChar c = sql[i];
        const QChar c1 = i + 1 < n ? sql[i + 1] : QChar();
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            // String literal or quoted identifier; a doubled quote stays inside.
            qsizetype j = i + 1;
            // An unclosed quote runs to the end of the text, which is copied as it stands.
            while (j < n) {
                if (sql[j] == c) {
                    if (j + 1 < n && sql[j + 1] == c) {
                        j += 2;
                        continue;
                    }
                    ++j;
                    break;
                }
                ++j;
            }
            out += QStringView(sql).mid(i, j - i);
            i = j;
        } else if ((c == QLatin1Char('q') || c == QLatin1Char('Q')) && c1 == QLatin1Char('\'') && i + 2 < n &&
                   (i == 0 || !isIdentChar(sql[i - 1]))) {
            // Alternative literal q'{...}'.
            const QChar close = closingDelimiter(sql[i + 2]);
            qsizetype j = i + 3;
            while (j + 1 < n && !(sql[j] == close && sql[j + 1] == QLatin1Char('\'')))
                ++j;
            // Steps over the closing delimiter and its quote; the bound keeps `j` inside the text
            // when the literal is not closed.
            j = qMin(n, j + 2);
            out += QStringView(sql).mid(i, j - i);
            i = j;
        } else if (c == QLatin1Char('-') && c1 == QLatin1Char('-')) {
            // The line break itself stays in the text and keeps the tokens around the comment
            // apart.
            const qsizetype j = sql.indexOf(QLatin1Char('\n'), i);
            i = j < 0 ? n : j;
        } else if (c == QLatin1Char('/') && c1 == QLatin1Char('*')) {
            const qsizetype j = sql.indexOf(QLatin1String("*/"), i + 2);
            i = j < 0 ? n : j + 2;
            out += QLatin1Char(' ');
        } else if (c == QLatin1Char(':') && !c1.isNull() && isIdentStart(c1)) {
            qsizetype j = i + 2;
            while (j < n && isIdentChar(sql[j]))
                ++j;
            // A name used twice is listed twice, because binding goes by position: ":a + :a" gives
            // "? + ?" and the names a, a.
            r.names << sql.mid(i + 1, j - i - 1);
            out += QLatin1Char('?');
            i = j;
        } else {
            if (c == QLatin1Char('?'))
                ++r.marks;
            out += c;
            ++i;
        }
    }
    return r;
}

bool isExecuteBlock(const QString &sql)
{
    static const QRegularExpression re(QStringLiteral("\\bEXECUTE\\s+BLOCK\\b"),
                                       QRegularExpression::CaseInsensitiveOption);
    return re.match(sql).hasMatch();
}

// ---------------------------------------------------------------------------------------------------------
// IBQuery

IBQuery::IBQuery(FirebirdDatabase *database) : m_database(database) {}

// Defined here because the header only declares QSqlQuery, and the unique_ptr needs the complete
// type to delete it.
IBQuery::~IBQuery() = default;

void IBQuery::setDatabase(FirebirdDatabase *database)
{
    if (database == m_database)
        return;
    // The statement belongs to the old connection. Text and parameter values stay, and the next
    // run prepares them on the new one.
    m_query.reset();
    m_active = false;
    m_database = database;
}

void IBQuery::setSql(const QString &sql)
{
    m_query.reset();
    m_active = false;
    m_positional = false;
    m_sql = sql;
    m_scan = scanSqlParams(sql);
    // The scan runs even with parameter checking off, since readOnlySelect() reads its
    // comment-free text; only the names are left out.
    m_paramNames = m_paramCheck ? m_scan.names : QStringList();
    m_values = QVariantList(m_paramNames.size());
    m_readOnly = readOnlySelect();
}

void IBQuery::setSqlPositional(const QString &sql)
{
    m_query.reset();
    m_active = false;
    m_positional = true;
    m_paramCheck = true;
    m_sql = sql;
    m_scan = scanSqlParams(sql);
    // Only the mark count of the scan is used. Putting the original text back keeps the ":name"
    // variables in the body of an EXECUTE BLOCK.
    m_scan.positional = sql;
    m_paramNames = QStringList(m_scan.marks);
    m_values = QVariantList(m_scan.marks);
    m_readOnly = readOnlySelect();
}

void IBQuery::setParamCheck(bool on)
{
    // After setSqlPositional() the text is parsed again even for an unchanged flag, which brings
    // back ":name" parsing. Reparsing discards parameter values, so set the flag before them.
    if (on == m_paramCheck && !m_positional)
        return;
    m_paramCheck = on;
    setSql(m_sql);
}

void IBQuery::setParamValue(int index, const QVariant &value)
{
    if (index < 0 || index >= m_values.size())
        throw FirebirdError(QStringLiteral("Parameter index %1 out of range").arg(index));
    m_values[index] = value;
}

QVariant IBQuery::paramValue(int index) const
{
    return index >= 0 && index < m_values.size() ? m_values[index] : QVariant();
}

bool IBQuery::readOnlySelect() const
{
    // Takes the first word after blanks and opening parentheses, so "(select" counts as SELECT.
    // Any other first word, or none, makes the statement a write.
    static const QRegularExpression first(QStringLiteral("^[\\s(]*(\\w+)"));
    const QString word = first.match(m_scan.positional).captured(1).toUpper();
    return word == QLatin1String("SELECT") || word == QLatin1String("WITH");
}

void IBQuery::ensurePrepared()
{
    if (!m_database || !m_database->connected())
        throw FirebirdError(QStringLiteral("Database not connected"));
    if (m_sql.trimmed().isEmpty())
        throw FirebirdError(QStringLiteral("Empty SQL text"));
    const bool write = !m_readOnly;
    // Has to come before `inDefault` is read, because it may open the transaction. Reads only join
    // one that is already open.
    if (write)
        m_database->ensureTransaction();
    const bool inDefault = m_database->transactionActive();
    // A statement prepared in another transaction than the one to use now is prepared again; a read in a
    // transaction of its own is prepared for every run, so that it sees what others committed meanwhile.
    if (m_query && inDefault && m_preparedInDefault && m_preparedSerial == m_database->transactionSerial())
        return;
    // A statement prepared outside the default transaction serves one run: prepare() then open()
    // uses it, a second open() prepares anew.
    if (m_query && !inDefault && !m_preparedInDefault && !m_executed)
        return;
    m_query.reset();
    auto q = std::make_unique<QSqlQuery>(m_database->sqlDatabase());
    q->setForwardOnly(true);
    if (m_paramCheck && !q->prepare(m_scan.positional))
        throw FirebirdError(sqlErrorText(q->lastError()));
    // Stored only after prepare() succeeded, so prepared() stays false on failure. With parameter
    // checking off nothing was sent yet; bindAndExec() passes the raw text to exec().
    m_query = std::move(q);
    m_preparedInDefault = inDefault;
    // Example: prepared at serial 1, a commit makes it 2 and the next start 3, so the statement is
    // stale.
    m_preparedSerial = m_database->transactionSerial();
    m_executed = false;
}

void IBQuery::prepare()
{
    ensurePrepared();
}

bool IBQuery::prepared() const
{
    return m_query != nullptr;
}

void IBQuery::bindAndExec()
{
    // Cleared first, so a run that throws leaves the query at eof() and not on old rows.
    m_active = false;
    ensurePrepared();
    bool ok;
    const int bound = m_database->lockTimeout();
    {
        const LockWaitGuard guard(m_database->sqlDatabase(), bound);
        if (!m_paramCheck) {
            ok = m_query->exec(m_sql);
        } else {
            for (int k = 0; k < m_values.size(); ++k)
                m_query->bindValue(k, m_values[k]);
            ok = m_query->exec();
        }
        // Only a failed statement counts as timed out; one that succeeds after the bound has
        // passed is still a success. The guard must be asked before its block ends.
        if (!ok && guard.expired()) {
            m_executed = true;
            m_database->noteLockTimeout();
            throw LockTimeoutError(lockTimeoutText(bound));
        }
    }
    m_executed = true;
    if (!ok)
        fail(QStringLiteral("Statement failed"));
}

bool IBQuery::fetch()
{
    // Fetching can wait on held rows too, hence the same bound. False otherwise means the end or
    // an error, which open() and next() tell apart by lastError().
    const int bound = m_database->lockTimeout();
    const LockWaitGuard guard(m_database->sqlDatabase(), bound);
    const bool row = m_query->next();
    if (!row && guard.expired()) {
        m_database->noteLockTimeout();
        throw LockTimeoutError(lockTimeoutText(bound));
    }
    return row;
}

void IBQuery::open()
{
    bindAndExec();
    m_active = true;
    // Saved once per open, so value() need not build a record for every cell.
    m_fieldCount = m_query->record().count();
    m_eof = !fetch();
    if (m_eof && m_query->lastError().isValid())
        fail(QStringLiteral("Fetch failed"));
}

void IBQuery::execute()
{
    bindAndExec();
    // Dropping the statement ends a read transaction of its own; in the default transaction
    // finish() frees the cursor and keeps the statement for the next run.
    if (!m_preparedInDefault)
        m_query.reset();
    else
        m_query->finish();
}

void IBQuery::next()
{
    if (eof())
        return;
    m_eof = !fetch();
    if (m_eof && m_query->lastError().isValid())
        fail(QStringLiteral("Fetch failed"));
}

void IBQuery::close()
{
    m_active = false;
    m_eof = true;
    if (!m_query)
        return;
    // A read of its own ends its transaction here.
    if (!m_preparedInDefault)
        m_query.reset();
    else
        m_query->finish();
}

void IBQuery::clear()
{
    // The database pointer and the parameter check flag survive, so a shared query needs both set
    // again before reuse.
    m_query.reset();
    m_active = false;
    m_eof = true;
    m_positional = false;
    m_sql.clear();
    m_scan = {};
    m_paramNames.clear();
    m_values.clear();
    m_readOnly = false;
}

int IBQuery::fieldCount() const
{
    if (m_active)
        return m_fieldCount;
    return m_query ? m_query->record().count() : 0;
}

QString IBQuery::fieldName(int index) const
{
    return m_query ? m_query->record().fieldName(index) : QString();
}

int IBQuery::fieldIndex(const QString &name) const
{
    if (!m_query)
        return -1;
    // One copy serves the loop, as record() builds a new object per call. Of several columns with
    // the same name the first wins.
    const QSqlRecord rec = m_query->record();
    for (int i = 0; i < rec.count(); ++i)
        if (rec.fieldName(i).compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

QVariant IBQuery::value(int index) const
{
    // eof() is tested first: it is true whenever no result is open, which keeps a null statement
    // from being used.
    if (eof() || index < 0 || index >= fieldCount() || m_query->isNull(index))
        return {};
    return m_query->value(index);
}

QVariant IBQuery::value(const QString &name) const
{
    // The name is looked up on every call; in long loops take fieldIndex() once and read by index.
    const int i = fieldIndex(name);
    if (i < 0)
        throw FirebirdError(QStringLiteral("Field '%1' not found").arg(name));
    return value(i);
}

void IBQuery::fail(const QString &fallback) const
{
    // The text comes from the statement, so call this before `m_query` is reset.
    const QString text = m_query ? sqlErrorText(m_query->lastError()) : QString();
    throw FirebirdError(text.isEmpty() ? fallback : text);
}

}  // namespace quorvel::common
