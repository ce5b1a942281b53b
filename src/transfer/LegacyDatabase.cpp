#include "transfer/LegacyDatabase.h"

#include "common/FirebirdUtils.h"
#include "common/QuorvelIni.h"

#include <QAtomicInt>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <set>

namespace quorvel::transfer {

namespace {

const QString kSection = QStringLiteral("Transport Parameters");
// Parts of these texts are tested later: IsJetConnection looks for "Jet.OLEDB" and
// IsSQLOLEDBConnection for "SQLOLEDB". If they stop matching, GetADOTableNames gives an empty
// list.
const QString kJetProvider = QStringLiteral("Microsoft.Jet.OLEDB.4.0");
const QString kSqlServerProvider = QStringLiteral("SQLOLEDB");

QString setting(const char *key, const QString &defaultValue)
{
    return common::Quorvel_INIRead(kSection, QString::fromLatin1(key), defaultValue);
}

// A value of an ODBC connection text: between braces, a closing brace doubled.
QString braced(const QString &value)
{
    // The value a}b;c becomes {a}}b;c}. Inside the braces a semicolon does not end the value, and
    // the doubled brace does not close it.
    return QLatin1Char('{') + QString(value).replace(QLatin1Char('}'), QStringLiteral("}}")) + QLatin1Char('}');
}

// Table and column names cannot be bound as parameters and go into the SQL text itself, so they
// are checked before the text is put together.
void requireName(const QString &name)
{
    if (!common::IsSqlIdentifier(name))
        throw LegacyError(QStringLiteral("Недопустимое имя таблицы или столбца: ") + name);
}

// Only the beginning of the name counts: MSys for Access, sqlite_ for SQLite, and the two schema
// prefixes for SQL Server.
bool isSystemTable(const QString &name)
{
    return name.startsWith(QLatin1String("MSys"), Qt::CaseInsensitive) ||
           name.startsWith(QLatin1String("sqlite_"), Qt::CaseInsensitive) ||
           name.startsWith(QLatin1String("sys."), Qt::CaseInsensitive) ||
           name.startsWith(QLatin1String("INFORMATION_SCHEMA."), Qt::CaseInsensitive);
}

// Gives a fixed text when the driver reports none, so that a LegacyError does not carry an empty
// message.
QString errorText(const QSqlError &e)
{
    QString t = e.text().trimmed();
    return t.isEmpty() ? QStringLiteral("неизвестная ошибка") : t;
}

// Key of a row for de-duplication: type and text of every value.
QString rowKey(const QVariantList &row)
{
    // The \x01 before each value marks the borders: without it "ab", "c" and "a", "bc" would give
    // the same key. Moments keep their milliseconds, so rows one millisecond apart stay different.
    QString key;
    for (const QVariant &v : row) {
        if (v.isNull())
            key += QStringLiteral("\x01N");
        else if (v.metaType().id() == QMetaType::QDateTime)
            key += QStringLiteral("\x01") + v.toDateTime().toString(Qt::ISODateWithMs);
        else
            key += QStringLiteral("\x01") + v.toString();
    }
    return key;
}

// The in-memory counterpart of SQL BETWEEN: both ends are included, and a null or a value that is
// no date is outside.
bool inRange(const QVariant &v, const QDateTime &from, const QDateTime &to)
{
    if (v.isNull())
        return false;
    const QDateTime t = v.toDateTime();
    return t.isValid() && t >= from && t <= to;
}

}  // namespace

// A connection of the ODBC driver manager, used for the MDBTools driver: QtSql's ODBC driver sets cursor
// attributes that this driver refuses. Plain statements, rows fetched one by one, values read as text.
class TLegacyConnection::OdbcReader
{
public:
    explicit OdbcReader(const QString &connectText)
    {
        // ODBC wants this order: the version is set on the environment before a connection handle
        // is allocated from it, and the login timeout of 15 seconds is set before connecting.
        SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env_);
        SQLSetEnvAttr(env_, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
        SQLAllocHandle(SQL_HANDLE_DBC, env_, &dbc_);
        SQLSetConnectAttr(dbc_, SQL_ATTR_LOGIN_TIMEOUT, reinterpret_cast<SQLPOINTER>(15), 0);
        QByteArray text = connectText.toUtf8();
        SQLCHAR out[1024];
        SQLSMALLINT outLength = 0;
        const SQLRETURN r = SQLDriverConnect(dbc_, nullptr, reinterpret_cast<SQLCHAR *>(text.data()), SQL_NTS, out,
                                             sizeof out, &outLength, SQL_DRIVER_NOPROMPT);
        if (!SQL_SUCCEEDED(r)) {
            // The message is read first because it is attached to the handle that release frees.
            // release is called by hand, since the destructor does not run for an object whose
            // constructor throws.
            const QString why = diagnostics(SQL_HANDLE_DBC, dbc_);
            release();
            throw LegacyError(why);
        }
        connected_ = true;
    }
    ~OdbcReader() { release(); }
    // The object owns its ODBC handles; a copy would free them a second time.
    OdbcReader(const OdbcReader &) = delete;
    OdbcReader &operator=(const OdbcReader &) = delete;

    QStringList tables()
    {
        Statement st(dbc_);
        // An array and not a literal, because SQLTables takes a pointer to non-const characters.
        // The argument limits the list to tables, without views.
        char type[] = "TABLE";
        check(SQLTables(st.h, nullptr, 0, nullptr, 0, nullptr, 0, reinterpret_cast<SQLCHAR *>(type), SQL_NTS), st.h);
        QStringList names;
        // Column 3 of the SQLTables result is the table name.
        while (fetch(st.h))
            names << text(st.h, 3).toString();
        return names;
    }

    // With `headerOnly` the statement is executed and its columns described, but no row is
    // fetched. `columns` uses this to learn the names of a table.
    Rows select(const QString &sql, bool headerOnly)
    {
        Statement st(dbc_);
        QByteArray text8 = sql.toUtf8();
        check(SQLExecDirect(st.h, reinterpret_cast<SQLCHAR *>(text8.data()), SQL_NTS), st.h);
        SQLSMALLINT n = 0;
        check(SQLNumResultCols(st.h, &n), st.h);
        Rows rows;
        QList<SQLSMALLINT> types;
        // ODBC numbers columns from 1 while the list of types starts at 0, hence types.at(i - 1)
        // below.
        for (SQLUSMALLINT i = 1; i <= SQLUSMALLINT(n); ++i) {
            SQLCHAR name[256];
            SQLSMALLINT nameLength = 0, type = 0, digits = 0, nullable = 0;
            SQLULEN size = 0;
            check(SQLDescribeCol(st.h, i, name, sizeof name, &nameLength, &type, &size, &digits, &nullable), st.h);
            rows.columns << QString::fromUtf8(reinterpret_cast<const char *>(name));
            types << type;
        }
        while (!headerOnly && fetch(st.h)) {
            QVariantList row;
            // Columns are read from left to right, since ODBC drivers need not support SQLGetData
            // in another order.
            for (SQLUSMALLINT i = 1; i <= SQLUSMALLINT(n); ++i)
                row << typed(text(st.h, i), types.at(i - 1));
            rows.rows << row;
        }
        return rows;
    }

    bool connected() const { return connected_; }

private:
    // Frees the statement at the end of the scope, also when `check` throws. The message is built
    // before that, while the handle still exists.
    struct Statement
    {
        explicit Statement(SQLHDBC dbc) { SQLAllocHandle(SQL_HANDLE_STMT, dbc, &h); }
        ~Statement() { SQLFreeHandle(SQL_HANDLE_STMT, h); }
        SQLHSTMT h = SQL_NULL_HSTMT;
    };

    static QString diagnostics(SQLSMALLINT kind, SQLHANDLE h)
    {
        QStringList parts;
        SQLCHAR state[8];
        SQLCHAR message[1024];
        SQLINTEGER native = 0;
        SQLSMALLINT length = 0;
        // One failure can leave several records, numbered from 1. They are read until the driver
        // has no more and joined into one text.
        for (SQLSMALLINT i = 1; SQL_SUCCEEDED(SQLGetDiagRec(kind, h, i, state, &native, message, sizeof message, &length)); ++i)
            parts << QString::fromUtf8(reinterpret_cast<const char *>(message)).trimmed();
        return parts.isEmpty() ? QStringLiteral("ошибка драйвера ODBC") : parts.join(QStringLiteral("; "));
    }
    static void check(SQLRETURN r, SQLHSTMT h)
    {
        if (!SQL_SUCCEEDED(r))
            throw LegacyError(diagnostics(SQL_HANDLE_STMT, h));
    }
    static bool fetch(SQLHSTMT h)
    {
        // The end of the rows is not a success code, so it has to be told apart before `check`
        // would turn it into an error.
        const SQLRETURN r = SQLFetch(h);
        if (r == SQL_NO_DATA)
            return false;
        check(r, h);
        return true;
    }
    // The column as text (long values read in parts); Null as an invalid QVariant.
    static QVariant text(SQLHSTMT h, SQLUSMALLINT column)
    {
        QByteArray value;
        char buffer[4096];
        // Each call returns at most 4095 bytes plus a terminating zero, and the indicator gives
        // the length still left before that call. A value of 5000 bytes takes two rounds:
        // indicator 5000, 4095 bytes taken, then indicator 905, 905 bytes taken and SQL_SUCCESS,
        // which ends the loop.
        for (;;) {
            SQLLEN indicator = 0;
            const SQLRETURN r = SQLGetData(h, column, SQL_C_CHAR, buffer, sizeof buffer, &indicator);
            if (r == SQL_NO_DATA)
                break;
            check(r, h);
            if (indicator == SQL_NULL_DATA)
                return {};
            const qsizetype got = indicator == SQL_NO_TOTAL || indicator >= SQLLEN(sizeof buffer)
                                      ? qsizetype(sizeof buffer - 1)
                                      : qsizetype(indicator);
            value.append(buffer, got);
            if (r == SQL_SUCCESS)
                break;
        }
        // Decoded after the parts are joined, because a character of several UTF-8 bytes may be
        // split between two parts.
        return QString::fromUtf8(value);
    }
    static QVariant typed(const QVariant &v, SQLSMALLINT type)
    {
        // Null has to leave here, or the conversions below would turn it into 0 or an empty text.
        if (v.isNull())
            return v;
        const QString t = v.toString();
        switch (type) {
        case SQL_TINYINT: case SQL_SMALLINT: case SQL_INTEGER: case SQL_BIGINT: case SQL_BIT:
            return t.toLongLong();
        case SQL_REAL: case SQL_FLOAT: case SQL_DOUBLE: case SQL_NUMERIC: case SQL_DECIMAL:
            return t.toDouble();
        case SQL_TYPE_TIMESTAMP: case SQL_TIMESTAMP: case SQL_TYPE_DATE: case SQL_DATE: {
            // The first pattern fits a full date and time with a space between them; the ISO
            // parser is tried for other spellings, such as a date without a time.
            QDateTime d = QDateTime::fromString(t, QStringLiteral("yyyy-MM-dd hh:mm:ss"));
            return d.isValid() ? QVariant(d) : QVariant(QDateTime::fromString(t, Qt::ISODate));
        }
        default:
            return t;
        }
    }
    // Goes from the inside out: disconnect, free the connection, then the environment, as ODBC
    // refuses to free a handle still in use. Resetting the handles makes a repeated call do
    // nothing.
    void release()
    {
        if (connected_)
            SQLDisconnect(dbc_);
        connected_ = false;
        if (dbc_ != SQL_NULL_HDBC)
            SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
        if (env_ != SQL_NULL_HENV)
            SQLFreeHandle(SQL_HANDLE_ENV, env_);
        dbc_ = SQL_NULL_HDBC;
        env_ = SQL_NULL_HENV;
    }

    SQLHENV env_ = SQL_NULL_HENV;
    SQLHDBC dbc_ = SQL_NULL_HDBC;
    bool connected_ = false;
};

QString LegacyWorkgroupAccount() { return setting("LegacyWorkgroupAccount", QStringLiteral("Admin")); }
QString LegacyWorkgroupPassword() { return setting("LegacyWorkgroupPassword", QStringLiteral("hz5tol28vn")); }
QString LegacyMSSQLLogin() { return setting("LegacyMSSQLLogin", QStringLiteral("QuorvelSQLServerLogin")); }
QString LegacyMSSQLPassword() { return setting("LegacyMSSQLPassword", QString()); }
QString LegacyMSSQLAppRolePassword() { return setting("LegacyMSSQLAppRolePassword", QStringLiteral("40385127")); }

bool IsLegacyStandInFile(const QString &file)
{
    // The SQLite header is 16 bytes with a zero at the end. The length is passed because
    // QByteArray would otherwise stop at that zero and hold 15 bytes, which could not equal the 16
    // read. A file that cannot be opened or is shorter gives false.
    QFile f(file);
    return f.open(QIODevice::ReadOnly) && f.read(16) == QByteArray("SQLite format 3\0", 16);
}

// Gives the first match without regard to case, or -1. Callers have to test for -1 before using it
// with at().
int TLegacyConnection::Rows::column(const QString &name) const
{
    for (int i = 0; i < columns.size(); ++i)
        if (columns.at(i).compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

// An absent column or a row that is too short gives an invalid QVariant, but `row` itself must be
// within range.
QVariant TLegacyConnection::Rows::value(int row, const QString &name) const
{
    const int c = column(name);
    return c < 0 ? QVariant() : rows.at(row).value(c);
}

TLegacyConnection::TLegacyConnection()
{
    // QtSql keeps connections in one registry for the process, so each object needs its own name.
    // The atomic counter keeps names distinct across threads: quorvel_legacy_0, quorvel_legacy_1
    // and so on.
    static QAtomicInt counter;
    name_ = QStringLiteral("quorvel_legacy_%1").arg(counter.fetchAndAddRelaxed(1));
}

TLegacyConnection::~TLegacyConnection()
{
    close();
}

// May be called with nothing open. It leaves readOnly_ and standIn_ as they are: openWith calls it
// after the open methods have set them and still needs readOnly_ afterwards.
void TLegacyConnection::close()
{
    odbc_.reset();
    // The inner block ends the life of `db` before removeDatabase, which requires that no handle
    // to the connection remains. The argument false keeps the lookup from opening the connection.
    if (QSqlDatabase::contains(name_)) {
        {
            QSqlDatabase db = QSqlDatabase::database(name_, false);
            db.close();
        }
        QSqlDatabase::removeDatabase(name_);
    }
    provider_.clear();
    source_.clear();
}

bool TLegacyConnection::connected() const
{
    if (odbc_)
        return odbc_->connected();
    return QSqlDatabase::contains(name_) && QSqlDatabase::database(name_, false).isOpen();
}

// Empty without a live connection, so IsJetConnection and IsSQLOLEDBConnection are then both
// false.
QString TLegacyConnection::providerName() const
{
    return connected() ? provider_ : QString();
}

bool TLegacyConnection::plainSelectsOnly() const
{
    return readOnly_;
}

void TLegacyConnection::openWith(const QString &driver, const QString &connectText, const QString &provider,
                                 const QString &user, const QString &password)
{
    close();
    QSqlDatabase db = QSqlDatabase::addDatabase(driver, name_);
    if (!db.isValid()) {
        QSqlDatabase::removeDatabase(name_);
        throw LegacyError(QStringLiteral("Драйвер ") + driver + QStringLiteral(" недоступен"));
    }
    db.setDatabaseName(connectText);
    if (driver == QLatin1String("QODBC"))
        db.setConnectOptions(QStringLiteral("SQL_ATTR_LOGIN_TIMEOUT=15"));
    else if (readOnly_)
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
    if (!db.open(user, password)) {
        // The error text is taken while the connection exists; then the handle is let go, because
        // removeDatabase wants none in use.
        const QString why = errorText(db.lastError());
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(name_);
        throw LegacyError(why);
    }
    // Set after a successful open, so a failed attempt leaves the provider empty, as `close` made
    // it.
    provider_ = provider;
}

void TLegacyConnection::openAccessFile(const QString &file)
{
    const QString path = QFileInfo(file).absoluteFilePath();
    readOnly_ = true;
    standIn_ = IsLegacyStandInFile(path);
    if (standIn_) {
        openWith(QStringLiteral("QSQLITE"), path, kJetProvider + QStringLiteral(" (SQLite)"));
    } else {
        // The path goes into the connection text without braces, where a semicolon would end it
        // and start another setting.
        if (path.contains(QLatin1Char(';')))
            throw LegacyError(QStringLiteral("Недопустимое имя файла БД: ") + path);
        // The driver does not check workgroup security; the account goes with the connection all the same.
        close();
        // If the reader throws, odbc_ stays empty after the close above, and the connection counts
        // as closed.
        odbc_ = std::make_unique<OdbcReader>(QStringLiteral("DRIVER={MDBTools};DBQ=") + path + QStringLiteral(";UID=") +
                                             braced(LegacyWorkgroupAccount()) + QStringLiteral(";PWD=") +
                                             braced(LegacyWorkgroupPassword()) + QLatin1Char(';'));
        provider_ = kJetProvider + QStringLiteral(" (MDBTools)");
    }
    // Assigned last, because `close`, called on both routes, clears it.
    source_ = path;
}

void TLegacyConnection::openSqlServer(const QString &server)
{
    readOnly_ = false;
    standIn_ = QFileInfo(server).isFile() && IsLegacyStandInFile(server);
    if (standIn_) {
        openWith(QStringLiteral("QSQLITE"), QFileInfo(server).absoluteFilePath(),
                 kSqlServerProvider + QStringLiteral(" (SQLite)"));
    } else {
        // The host is written unbraced into the connection text, so characters that would end or
        // group a setting are refused, as is an empty name.
        if (server.trimmed().isEmpty() || server.contains(QLatin1Char(';')) || server.contains(QLatin1Char('{')) ||
            server.contains(QLatin1Char('}')))
            throw LegacyError(QStringLiteral("Недопустимое имя сервера: ") + server);
        QString host = server.trimmed();
        QString port;
        // SQL Server notation puts the port after a comma: "dbhost, 1433" becomes
        // SERVER=dbhost;PORT=1433. A comma without one to five digits after it is an error.
        if (const int comma = host.indexOf(QLatin1Char(',')); comma >= 0) {
            port = host.mid(comma + 1).trimmed();
            host = host.left(comma).trimmed();
            if (!QRegularExpression(QStringLiteral("^\\d{1,5}$")).match(port).hasMatch())
                throw LegacyError(QStringLiteral("Недопустимое имя сервера: ") + server);
        }
        QString text = QStringLiteral("DRIVER={FreeTDS};SERVER=") + host + QLatin1Char(';');
        if (!port.isEmpty())
            text += QStringLiteral("PORT=") + port + QLatin1Char(';');
        text += QStringLiteral("DATABASE=Quorvel;TDS_Version=7.3;ClientCharset=UTF-8;UID=") + braced(LegacyMSSQLLogin()) +
                QStringLiteral(";PWD=") + braced(LegacyMSSQLPassword()) + QLatin1Char(';');
        openWith(QStringLiteral("QODBC"), text, kSqlServerProvider + QStringLiteral(" (FreeTDS)"));
    }
    source_ = server;
}

void TLegacyConnection::execute(const QString &sql, const QVariantList &values)
{
    if (!connected())
        throw LegacyError(QStringLiteral("Нет соединения с БД"));
    if (readOnly_)
        throw LegacyError(QStringLiteral("БД открыта только для чтения: ") + source_);
    run(sql, values);
}

// Values are bound by position, so their order must follow the question marks in `sql`.
// Forward-only reading spares the driver from keeping past rows. The caller makes sure that a
// connection is open.
QSqlQuery TLegacyConnection::run(const QString &sql, const QVariantList &values) const
{
    QSqlQuery q(QSqlDatabase::database(name_, false));
    q.setForwardOnly(true);
    if (!q.prepare(sql))
        throw LegacyError(errorText(q.lastError()));
    for (int i = 0; i < values.size(); ++i)
        q.bindValue(i, values.at(i));
    if (!q.exec())
        throw LegacyError(errorText(q.lastError()));
    return q;
}

QStringList TLegacyConnection::tables() const
{
    QStringList names;
    if (!connected())
        return names;
    // Both routes go through the same filter, so system tables are hidden whichever driver lists
    // them.
    for (const QString &t : odbc_ ? odbc_->tables() : QSqlDatabase::database(name_, false).tables(QSql::Tables))
        if (!isSystemTable(t))
            names << t;
    return names;
}

// An unknown table or a closed connection gives an empty list, which ReadADOTableRows turns into
// "table not found". A table that exists but has an unsuitable name throws where a select has to
// be built.
QStringList TLegacyConnection::columns(const QString &table)
{
    QStringList names;
    if (!connected())
        return names;
    if (odbc_) {
        // The select below would fail on an absent table, so the catalogue is asked first.
        if (!tables().contains(table, Qt::CaseInsensitive))
            return names;
        requireName(table);
        return odbc_->select(QStringLiteral("SELECT * FROM ") + table, true).columns;
    }
    const QSqlRecord r = QSqlDatabase::database(name_, false).record(table);
    for (int i = 0; i < r.count(); ++i)
        names << r.fieldName(i);
    if (names.isEmpty() && tables().contains(table, Qt::CaseInsensitive)) {
        // Drivers without a column catalogue: the record of a plain select.
        requireName(table);
        QSqlQuery q(QSqlDatabase::database(name_, false));
        q.setForwardOnly(true);
        if (q.exec(QStringLiteral("SELECT * FROM ") + table))
            for (int i = 0; i < q.record().count(); ++i)
                names << q.record().fieldName(i);
    }
    return names;
}

QVariant TLegacyConnection::normalised(const QVariant &v) const
{
    // The stand-in keeps moments as ISO text, as QtSql writes them.
    static const QRegularExpression iso(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d(\\.\\d{1,3})?$"));
    if (standIn_ && v.metaType().id() == QMetaType::QString && iso.match(v.toString()).hasMatch())
        return QDateTime::fromString(v.toString(), Qt::ISODateWithMs);
    return v;
}

TLegacyConnection::Rows TLegacyConnection::select(const QString &sql, const QVariantList &values)
{
    if (!connected())
        throw LegacyError(QStringLiteral("Нет соединения с БД"));
    if (odbc_) {
        // OdbcReader executes plain text and has nowhere to bind values; dropping them silently
        // would run a different query.
        if (!values.isEmpty())
            throw LegacyError(QStringLiteral("Драйвер не принимает параметры запроса"));
        return odbc_->select(sql, false);
    }
    QSqlQuery q = run(sql, values);
    Rows result;
    const QSqlRecord rec = q.record();
    for (int i = 0; i < rec.count(); ++i)
        result.columns << rec.fieldName(i);
    while (q.next()) {
        QVariantList row;
        row.reserve(result.columns.size());
        for (int i = 0; i < result.columns.size(); ++i)
            row << normalised(q.value(i));
        result.rows << row;
    }
    // next() returns false at the end and also on an error. The check keeps a read that broke off
    // from passing as a complete table.
    if (q.lastError().isValid())
        throw LegacyError(errorText(q.lastError()));
    return result;
}

// Keeps the first of equal rows and leaves the order unchanged; insert reports through `second`
// whether the key is new.
QList<QVariantList> DistinctRows(const QList<QVariantList> &rows)
{
    QList<QVariantList> out;
    std::set<QString> seen;
    for (const QVariantList &r : rows)
        if (seen.insert(rowKey(r)).second)
            out << r;
    return out;
}

// Throws when the file is absent or cannot be opened, unlike ConnectToMSSQLdb, which answers with
// false.
bool ConnectToQuorvelmdb(TLegacyConnection &c, const QString &file)
{
    if (!QFileInfo(file).isFile())
        throw LegacyError(QStringLiteral("ConnectToQuorvelmdb: file not found '") + file + QLatin1Char('\''));
    c.close();
    c.openAccessFile(file);
    return c.connected();
}

bool ActivateMSSQLAppRole(TLegacyConnection &c)
{
    if (c.providerName().endsWith(QLatin1String("(SQLite)")))
        return true;  // the stand-in has no roles
    // An application role belongs to the connection, so it has to be activated again after each
    // opening. The language setting, which governs messages and date order, likewise lasts for the
    // session.
    c.execute(QStringLiteral("EXEC sp_setapprole @rolename = 'QuorvelAppRole', @password = ?"),
              {LegacyMSSQLAppRolePassword()});
    c.execute(QStringLiteral("SET LANGUAGE RUSSIAN"));
    return true;
}

// A failed role activation counts as a failed connection: whatever was opened is closed again. The
// caller learns that it failed, but not why.
bool ConnectToMSSQLdb(TLegacyConnection &c, const QString &server)
{
    try {
        c.close();
        c.openSqlServer(server);
        if (c.connected())
            ActivateMSSQLAppRole(c);
        return c.connected();
    } catch (const std::exception &) {
        c.close();
        return false;
    }
}

bool IsJetConnection(const TLegacyConnection &c)
{
    return c.providerName().contains(QLatin1String("Jet.OLEDB"), Qt::CaseInsensitive);
}

bool IsSQLOLEDBConnection(const TLegacyConnection &c)
{
    return c.providerName().contains(QLatin1String("SQLOLEDB"), Qt::CaseInsensitive);
}

// The list is emptied first, so a closed connection or another provider leaves it empty and not
// with old names. Sorting ignores case, as in MemoryLegacySource.
void GetADOTableNames(QStringList &names, TLegacyConnection &c)
{
    names.clear();
    if (IsJetConnection(c) || IsSQLOLEDBConnection(c))
        names = c.tables();
    std::sort(names.begin(), names.end(),
              [](const QString &a, const QString &b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
}

bool ADOTableExists(const QString &table, TLegacyConnection &c)
{
    QStringList names;
    GetADOTableNames(names, c);
    return names.contains(table, Qt::CaseInsensitive);
}

bool ADOFieldExists(const QString &table, const QString &column, TLegacyConnection &c)
{
    return c.columns(table).contains(column, Qt::CaseInsensitive);
}

QString GetADOFieldList(TLegacyConnection &c, const QString &table)
{
    return c.columns(table).join(QStringLiteral(", "));
}

QString GetADOFieldListWithout(TLegacyConnection &c, const QString &table, const QString &column)
{
    QStringList names = c.columns(table);
    // The name is matched with its case: "ID" is left out, "Id" would stay.
    names.removeAll(column);
    return names.join(QStringLiteral(", "));
}

QString GetADOFieldListWithoutID(TLegacyConnection &c, const QString &table)
{
    return GetADOFieldListWithout(c, table, QStringLiteral("ID"));
}

int GetADOTableFieldCount(const QString &table, TLegacyConnection &c)
{
    return int(c.columns(table).size());
}

// Counts on the server where conditions can be sent, and otherwise reads the whole table and
// counts here. `from` and `to` are used exactly as given, whereas ReadADOTableRows widens them to
// whole days.
qint64 GetADORecordCount(TLegacyConnection &c, const QString &table, const RowFilter &filter, const QDateTime &from,
                         const QDateTime &to, const QString &dateColumn)
{
    requireName(table);
    if (!dateColumn.isEmpty())
        requireName(dateColumn);
    if (c.plainSelectsOnly()) {
        // A condition in SQL cannot be evaluated in memory, and leaving it out would give too high
        // a count, so it is refused.
        if (!filter.sql.isEmpty())
            throw LegacyError(QStringLiteral("GetADORecordCount: отбор по условию не поддерживается драйвером"));
        const LegacyRows all = c.select(QStringLiteral("SELECT * FROM ") + table);
        if (dateColumn.isEmpty())
            return all.rows.size();
        const int dc = all.column(dateColumn);
        if (dc < 0)
            throw LegacyError(QStringLiteral("Нет столбца ") + dateColumn + QStringLiteral(" в таблице ") + table);
        return std::count_if(all.rows.begin(), all.rows.end(),
                             [&](const QVariantList &r) { return inRange(r.at(dc), from, to); });
    }
    QString sql = QStringLiteral("SELECT Count(*) AS rc FROM ") + table + QStringLiteral(" WHERE (1=1) ");
    QVariantList values;
    if (!filter.sql.isEmpty()) {
        // Our filters name their values :p1..:pN; ODBC binds by position.
        sql += QStringLiteral(" and (") + QString(filter.sql).replace(QRegularExpression(QStringLiteral(":p\\d+")), QStringLiteral("?")) +
               QStringLiteral(") ");
        // The filter values come first and the two dates after them, in the order of the question
        // marks. The filter "DevNum = :p1 and Type = :p2" becomes "DevNum = ? and Type = ?", so
        // its parameters must be listed in order of appearance.
        values = filter.params;
    }
    if (!dateColumn.isEmpty()) {
        sql += QStringLiteral(" and (") + dateColumn + QStringLiteral(" BETWEEN ? AND ?)");
        values << from << to;
    }
    return GetQueryAloneFieldValue(c, sql, QStringLiteral("rc"), 0, values).toLongLong();
}

LegacyRows ReadADOTableRows(TLegacyConnection &c, const QString &table, const QDateTime &from, const QDateTime &to,
                            const QString &dateColumn, const QString &keyColumn)
{
    requireName(table);
    // The range covers whole days: from 1 March 15:00 to 31 March 10:00 reads from 1 March 00:00
    // to 31 March 23:59:59.999. Without a date column both bounds go unused.
    const QDateTime first(from.date(), QTime(0, 0));
    const QDateTime last(to.date(), QTime(23, 59, 59, 999));
    QStringList columns = c.columns(table);
    if (columns.isEmpty())
        throw LegacyError(QStringLiteral("Таблица не найдена: ") + table);
    // Checked even when the column is left out later, so one unsuitable column name stops the
    // reading of the table.
    for (const QString &col : columns)
        requireName(col);
    if (!keyColumn.isEmpty())
        columns.removeAll(keyColumn);
    LegacyRows rows;
    if (c.plainSelectsOnly()) {
        const LegacyRows all = c.select(QStringLiteral("SELECT * FROM ") + table);
        const int dc = dateColumn.isEmpty() ? -1 : all.column(dateColumn);
        if (!dateColumn.isEmpty() && dc < 0)
            throw LegacyError(QStringLiteral("Нет столбца ") + dateColumn + QStringLiteral(" в таблице ") + table);
        // Positions refer to the full select, while `columns` may already lack the key; looking
        // them up by name keeps values and headings together.
        QList<int> take;
        for (const QString &col : columns)
            take << all.column(col);
        rows.columns = columns;
        for (const QVariantList &r : all.rows) {
            if (dc >= 0 && !inRange(r.at(dc), first, last))
                continue;
            QVariantList out;
            // value() gives an invalid QVariant for a position outside the row, so a column
            // missing from the select ends up as null.
            for (int i : take)
                out << r.value(i);
            rows.rows << out;
        }
        return rows;
    }
    QString sql = QStringLiteral("select ") + columns.join(QStringLiteral(", ")) + QStringLiteral(" from ") + table +
                  QStringLiteral(" where (1=1) ");
    QVariantList values;
    if (!dateColumn.isEmpty()) {
        requireName(dateColumn);
        sql += QStringLiteral(" and (") + dateColumn + QStringLiteral(" BETWEEN ? AND ?)");
        values << first << last;
    }
    rows = c.select(sql, values);
    // The headings are set to the catalogue spelling, so both routes return the same names
    // whatever the driver reports for the query.
    rows.columns = columns;
    return rows;
}

// Takes the first row. No rows or a null value give the default, but an absent column is an error.
// Errors are thrown again under this function's name, so the log shows where they came from.
QVariant GetQueryAloneFieldValue(TLegacyConnection &c, const QString &sql, const QString &column,
                                 const QVariant &defaultValue, const QVariantList &values)
{
    try {
        const LegacyRows r = c.select(sql, values);
        if (r.rows.isEmpty())
            return defaultValue;
        const int col = r.column(column);
        if (col < 0)
            throw LegacyError(QStringLiteral("нет столбца ") + column);
        const QVariant v = r.rows.front().at(col);
        return v.isNull() ? defaultValue : v;
    } catch (const std::exception &e) {
        throw LegacyError(QStringLiteral("GetQueryAloneFieldValue error: ") + QString::fromUtf8(e.what()));
    }
}

// Yields "old" if there is no VERSIES table or it cannot be read, and "?" if it is empty or
// VERSNUM is null. The text is trimmed because callers compare it exactly, as intvalCopy does with
// "400".
QString GetMDBVersionFromConnection(TLegacyConnection &c)
{
    try {
        if (!ADOTableExists(QStringLiteral("VERSIES"), c))
            return QStringLiteral("old");
        return GetQueryAloneFieldValue(c, QStringLiteral("SELECT * FROM VERSIES"), QStringLiteral("VERSNUM"),
                                       QStringLiteral("?"))
            .toString()
            .trimmed();
    } catch (const std::exception &) {
        return QStringLiteral("old");
    }
}

QString GetQuorvelMDBver(const QString &file)
{
    try {
        TLegacyConnection c;
        // "error" means that the file could not be opened: failures after that are already turned
        // into "old" by GetMDBVersionFromConnection.
        ConnectToQuorvelmdb(c, file);
        return GetMDBVersionFromConnection(c);
    } catch (const std::exception &) {
        return QStringLiteral("error");
    }
}

QString DateTimeToJetLiteral(const QDateTime &moment)
{
    // Jet reads date literals month first whatever the regional settings: 5 March 2019, 14:00
    // becomes #03/05/2019 14:00:00#.
    return QLatin1Char('#') + moment.toString(QStringLiteral("MM/dd/yyyy hh:mm:ss")) + QLatin1Char('#');
}

// Reads the source completely and then inserts row by row, returning the number of rows. The
// target must have columns of the same names and must not be read-only, or `execute` throws. An
// error on one row ends the copying after the earlier inserts were sent.
int MigrateTableFromADO2ADO(TExpDataModule &dm, TLegacyConnection &source, TLegacyConnection &target,
                            const QString &table, const QDateTime &from, const QDateTime &to,
                            const QString &dateColumn, const QString &keyColumn, const QString &targetTable)
{
    requireName(targetTable);
    const LegacyRows rows = ReadADOTableRows(source, table, from, to, dateColumn, keyColumn);
    QStringList marks;
    // One question mark per column: three columns give "?, ?, ?". Row values follow the same order
    // as the headings, so binding by position fits.
    for (qsizetype i = 0; i < rows.columns.size(); ++i)
        marks << QStringLiteral("?");
    const QString insert = QStringLiteral("insert into ") + targetTable + QStringLiteral(" (") +
                           rows.columns.join(QStringLiteral(", ")) + QStringLiteral(")  values (") +
                           marks.join(QStringLiteral(", ")) + QStringLiteral(") ");
    dm.LogToFile(insert);
    for (const QVariantList &r : rows.rows)
        target.execute(insert, r);
    return int(rows.rows.size());
}

}  // namespace quorvel::transfer
