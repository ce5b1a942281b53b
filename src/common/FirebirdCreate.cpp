/*
 * Creates and drops database files through the Firebird client library, and supplies the status
 * text and login block helpers declared in FirebirdClient.h. Creation passes the login inside an
 * SQL statement, while dropping attaches with a parameter block first. Both use local handles and
 * leave no attachment open on success.
 */
#include "common/FirebirdCreate.h"

#include "common/FirebirdClient.h"

#include <stdexcept>
#include <string>

namespace quorvel::common {

// Each fb_interpret call writes one message and moves p on to the next; it returns 0 when none is
// left.
QString firebirdStatusText(const ISC_STATUS *status)
{
    QString text;
    char buf[512];
    const ISC_STATUS *p = status;
    while (fb_interpret(buf, sizeof buf, &p) > 0) {
        if (!text.isEmpty())
            text += QStringLiteral("; ");
        text += QString::fromUtf8(buf);
    }
    return text;
}

// An item is the tag, one length byte and the value, so "SYSDBA" is stored as tag, 6 and six
// letters. One byte counts to 255 at most, and longer values are cut there to keep length and data
// in step.
void addDpbItem(std::string &dpb, char tag, const QByteArray &value)
{
    dpb += tag;
    dpb += char(qMin<qsizetype>(value.size(), 255));
    dpb.append(value.constData(), size_t(qMin<qsizetype>(value.size(), 255)));
}

std::string loginDpb(const QString &user, const QString &password)
{
    // The version byte has to open the block, before any item.
    std::string dpb(1, char(isc_dpb_version1));
    addDpbItem(dpb, char(isc_dpb_user_name), user.toUtf8());
    addDpbItem(dpb, char(isc_dpb_password), password.toUtf8());
    return dpb;
}

namespace {

// Quotes a literal for the CREATE DATABASE statement: single quotes doubled.
std::string sqlLiteral(const QString &s)
{
    std::string quoted(1, '\'');
    // For example, O'Neil becomes 'O''Neil'.
    quoted += s.toUtf8().replace("'", "''").toStdString();
    quoted += '\'';
    return quoted;
}

}  // namespace

void createFirebirdDatabase(const QString &database, const QString &user, const QString &password,
                            int pageSize, const QString &charset)
{
    // The character set name goes into the statement unquoted, so quotes, spaces and semicolons
    // must not get through.
    for (QChar c : charset)
        if (!c.isLetterOrNumber() && c != QLatin1Char('_'))
            throw std::invalid_argument("createFirebirdDatabase: bad character set name");
    const std::string sql = "CREATE DATABASE " + sqlLiteral(database) + " USER " + sqlLiteral(user) +
                            " PASSWORD " + sqlLiteral(password) + " PAGE_SIZE " + std::to_string(pageSize) +
                            " DEFAULT CHARACTER SET " + charset.toStdString();
    ISC_STATUS_ARRAY status{};
    isc_db_handle db = 0;
    isc_tr_handle tr = 0;
    // CREATE DATABASE runs with both handles zero and leaves db attached to the new database,
    // hence the detach below.
    if (isc_dsql_execute_immediate(status, &db, &tr, 0, sql.c_str(), SQL_DIALECT_V6, nullptr))
        throw std::runtime_error("Cannot create database: " + firebirdStatusText(status).toStdString());
    isc_detach_database(status, &db);
}

void dropFirebirdDatabase(const QString &database, const QString &user, const QString &password)
{
    std::string dpb = loginDpb(user, password);
    const QByteArray name = database.toUtf8();
    ISC_STATUS_ARRAY status{};
    isc_db_handle db = 0;
    if (isc_attach_database(status, short(name.size()), name.constData(), &db, short(dpb.size()), dpb.data()))
        throw std::runtime_error(firebirdStatusText(status).toStdString());
    // A successful drop also ends the attachment; only a refused one still needs the detach, done
    // after the error text is taken.
    if (isc_drop_database(status, &db)) {
        const std::string text = firebirdStatusText(status).toStdString();
        ISC_STATUS_ARRAY ignored{};
        isc_detach_database(ignored, &db);
        throw std::runtime_error(text);
    }
}

}  // namespace quorvel::common
