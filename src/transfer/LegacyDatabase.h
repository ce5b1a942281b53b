#pragma once

// Access to the databases of the older product generation through QtSql: Access files through the
// MDBTools ODBC driver (read only), SQL Server through FreeTDS, and an SQLite file with the same tables as
// their stand-in. The MDBTools driver understands plain SELECTs only, so tables are read whole and
// filtered, ordered, counted and de-duplicated here.

#include "transfer/TableCopy.h"
#include "transfer/TransferSession.h"

#include <QDateTime>
#include <QList>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>

namespace quorvel::transfer {

class LegacyError : public TransferError
{
public:
    using TransferError::TransferError;
};

// Settings of the older databases ([Transport Parameters]); the passwords are never logged. The MDBTools
// driver does not check workgroup security: the account is handed to it all the same.
QString LegacyWorkgroupAccount();   // default "Admin"
QString LegacyWorkgroupPassword();  // default "hz5tol28vn"
QString LegacyMSSQLLogin();         // default "QuorvelSQLServerLogin"
QString LegacyMSSQLPassword();      // default empty
QString LegacyMSSQLAppRolePassword();  // default "40385127"

// True when the file is an SQLite database (the stand-in of an Access file or of a SQL Server database).
bool IsLegacyStandInFile(const QString &file);

// One connection on an older database.
class TLegacyConnection
{
public:
    TLegacyConnection();
    ~TLegacyConnection();
    TLegacyConnection(const TLegacyConnection &) = delete;
    TLegacyConnection &operator=(const TLegacyConnection &) = delete;

    // An Access file (or its SQLite stand-in). Throws LegacyError.
    void openAccessFile(const QString &file);
    // A SQL Server by its server text ("host", "host,port" or "host\instance"), or the SQLite stand-in when
    // the text names one. Throws LegacyError.
    void openSqlServer(const QString &server);
    void close();
    bool connected() const;

    // "Microsoft.Jet.OLEDB.4.0 (MDBTools)", "Microsoft.Jet.OLEDB.4.0 (SQLite)", "SQLOLEDB (FreeTDS)" or
    // "SQLOLEDB (SQLite)"; empty when closed.
    QString providerName() const;
    // The MDBTools driver: plain SELECTs only, nothing written.
    bool plainSelectsOnly() const;
    QString source() const { return source_; }

    // Runs a statement with values bound by position. Throws LegacyError (always on a read-only file).
    void execute(const QString &sql, const QVariantList &values = {});

    // Table names as the driver lists them (system tables left out), unsorted.
    QStringList tables() const;
    // Column names of a table in their order; empty for an unknown table.
    QStringList columns(const QString &table);

    // Reads the rows of a SELECT (our own text, values by position). Dates of the stand-in arrive as
    // QDateTime.
    struct Rows;
    Rows select(const QString &sql, const QVariantList &values = {});

private:
    void openWith(const QString &driver, const QString &connectText, const QString &provider,
                  const QString &user = {}, const QString &password = {});
    QVariant normalised(const QVariant &v) const;
    QSqlQuery run(const QString &sql, const QVariantList &values) const;

    class OdbcReader;
    std::unique_ptr<OdbcReader> odbc_;  // the MDBTools driver
    QString name_;
    QString source_;
    QString provider_;
    bool readOnly_ = false;
    bool standIn_ = false;
};

// Rows with their column names.
struct TLegacyConnection::Rows
{
    QStringList columns;
    QList<QVariantList> rows;
    // Index of a column (letter case ignored), -1 when missing.
    int column(const QString &name) const;
    QVariant value(int row, const QString &name) const;
};
using LegacyRows = TLegacyConnection::Rows;

// `ConnectToQuorvelmdb`: "ConnectToQuorvelmdb: file not found '<file>'" for a missing file; open errors
// propagate. True when connected.
bool ConnectToQuorvelmdb(TLegacyConnection &c, const QString &file);
// `ConnectToMSSQLdb`: opens with the login of the settings, activates the application role. A server text
// holding ";", "{" or "}" is refused. Every error gives false.
bool ConnectToMSSQLdb(TLegacyConnection &c, const QString &server);
// `ActivateMSSQLAppRole`: the role password is bound, never spliced. True; errors propagate.
bool ActivateMSSQLAppRole(TLegacyConnection &c);
bool IsJetConnection(const TLegacyConnection &c);
bool IsSQLOLEDBConnection(const TLegacyConnection &c);

// Schema questions.
void GetADOTableNames(QStringList &names, TLegacyConnection &c);  // sorted, no system tables
bool ADOTableExists(const QString &table, TLegacyConnection &c);
bool ADOFieldExists(const QString &table, const QString &column, TLegacyConnection &c);
QString GetADOFieldList(TLegacyConnection &c, const QString &table);
QString GetADOFieldListWithoutID(TLegacyConnection &c, const QString &table);
QString GetADOFieldListWithout(TLegacyConnection &c, const QString &table, const QString &column);
int GetADOTableFieldCount(const QString &table, TLegacyConnection &c);

// Rows of the table; with a date column only those in [from, to] (exact moments). A filter (our SQL with
// :pN values) needs a connection that runs WHERE clauses.
qint64 GetADORecordCount(TLegacyConnection &c, const QString &table, const RowFilter &filter, const QDateTime &from,
                         const QDateTime &to, const QString &dateColumn);

// Reads a table whole, or, with a date column, the rows of the days from..to (whole days), without the
// key column when one is given. Column names as the source has them.
LegacyRows ReadADOTableRows(TLegacyConnection &c, const QString &table, const QDateTime &from, const QDateTime &to,
                            const QString &dateColumn, const QString &keyColumn);

// Value of the column in the first row of the select, `defaultValue` for Null or no row.
// "GetQueryAloneFieldValue error: ..." on failure.
QVariant GetQueryAloneFieldValue(TLegacyConnection &c, const QString &sql, const QString &column,
                                 const QVariant &defaultValue, const QVariantList &values = {});

// `GetMDBVersionFromConnection`: VERSNUM of VERSIES ("?" when Null or no row), "old" on any error.
QString GetMDBVersionFromConnection(TLegacyConnection &c);
// `GetQuorvelMDBver`: "error" when the file cannot be opened.
QString GetQuorvelMDBver(const QString &file);
// "#mm/dd/yyyy hh:nn:ss#"
QString DateTimeToJetLiteral(const QDateTime &moment);

// `MigrateTableFromADO2ADO`: copies the rows (whole days of a date column) into a connection that can be
// written; the insert text is logged. The first failing row ends the copy with its error. Returns the rows.
int MigrateTableFromADO2ADO(TExpDataModule &dm, TLegacyConnection &source, TLegacyConnection &target,
                            const QString &table, const QDateTime &from, const QDateTime &to,
                            const QString &dateColumn, const QString &keyColumn, const QString &targetTable);

// Distinct rows in their first order (rows equal in every column kept once).
QList<QVariantList> DistinctRows(const QList<QVariantList> &rows);

}  // namespace quorvel::transfer
