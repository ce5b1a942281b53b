/*
 * Opens and probes Firebird connections, runs single statements with parameters, answers small
 * questions about tables and reopens datasets on the row where they stood. The value helpers build
 * on OpenIBQuery, which binds through TransmitParamsToQuery and returns a query standing on its
 * first row; ExecIBQuery runs a statement on a query object shared within the thread. Neither
 * commits, so writes stay in the default transaction until a caller or one of the transaction
 * helpers ends it. Names cannot be bound as parameters, so helpers that put a caller's table or
 * field name into SQL check it with IsSqlIdentifier first.
 */
#include "common/FirebirdUtils.h"

#include <QPointer>
#include <QRegularExpression>
#include <QSqlError>

#include "common/ConnectParams.h"
#include "common/FormUtils.h"
#include "common/SqlDataset.h"

namespace quorvel::common {

namespace {

bool isArray(const QVariant &v)
{
    // Only these two types count as arrays; a QByteArray or a string is a single value.
    return v.metaType().id() == QMetaType::QVariantList || v.metaType().id() == QMetaType::QStringList;
}

QVariantList asList(const QVariant &v)
{
    // An invalid variant means "no parameters" and adds nothing, not one null value.
    if (!v.isValid())
        return {};
    return isArray(v) ? v.toList() : QVariantList{v};
}

// A date becomes a date-time at midnight; an unsigned 32-bit value a wider signed one.
QVariant corrected(const QVariant &v)
{
    switch (v.metaType().id()) {
    case QMetaType::QDate:
        return v.toDate().startOfDay();
    case QMetaType::UInt:
        // The wider type holds the whole unsigned range, so 4294967295 keeps its value.
        return QVariant(qint64(v.toUInt()));
    default:
        return v;
    }
}

void requireIdentifier(const char *routine, const QString &name)
{
    if (!IsSqlIdentifier(name))
        throw FirebirdError(QStringLiteral("%1: not an identifier: \"%2\"").arg(QLatin1String(routine), name));
}

// The one statement object of ExecIBQuery (per thread); it holds no statement between calls.
IBQuery &qTheStaticQuery()
{
    // One object per thread needs no lock, but ExecIBQuery must not be entered again on the same
    // thread while a call is running.
    thread_local IBQuery query;
    return query;
}

QStringList keyFieldList(const SqlDataset &ds, const QString &keyFields)
{
    // All data fields when no key fields are given.
    const QStringList keys = keyFields.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    // Empty parts were skipped, so "ID;;NAME" gives ID and NAME.
    return keys.isEmpty() ? ds.fieldNames() : keys;
}

QVariantList currentKeyValues(const SqlDataset &ds, const QStringList &keys)
{
    // Values line up with `keys` by index and must be read while the dataset is still open.
    QVariantList values;
    for (const QString &k : keys)
        values << ds.fieldValue(k);
    return values;
}

}  // namespace

bool OpenInterbaseDatabase(FirebirdDatabase &db, const QString &databaseName, const QString &login,
                           const QString &password)
{
    // open() does nothing on a connected database, so with an unchanged name a new login takes
    // effect only after a close.
    db.setDatabaseName(databaseName);
    db.setParams({QStringLiteral("user_name=") + login.toLower(), QStringLiteral("password=") + password,
                  QStringLiteral("lc_ctype=UTF8")});
    db.open();
    return db.connected();
}

bool OpenQuorvelInterbaseDatabase(FirebirdDatabase &db, const QString &databaseName)
{
    QString login;
    QString password;
    // The login follows from the storage type derived from the file name. With an empty name
    // nothing is opened, and the result tells whether `db` was connected already.
    GetQuorvelFBUserAndPassword(Quorvel_DBStorageTypeByDBFileName(databaseName), login, password);
    if (!databaseName.isEmpty())
        OpenInterbaseDatabase(db, databaseName, login, password);
    return db.connected();
}

QString InterbaseDatabaseExists(const QString &databaseName, const QString &login, const QString &password)
{
    // Tries a real connection on a temporary object, leaving existing ones alone. The answer
    // covers the login too: a wrong password gives an error text just like a missing file.
    try {
        FirebirdDatabase db;
        db.setDatabaseName(databaseName);
        db.setParams({QStringLiteral("user_name=") + login, QStringLiteral("password=") + password,
                      QStringLiteral("lc_ctype=UTF8")});
        db.open();
        const bool ok = db.connected();
        db.close();
        return ok ? QStringLiteral("OK") : QStringLiteral("Ошибка: ") + db.sqlDatabase().lastError().text();
    } catch (const std::exception &e) {
        return QStringLiteral("Ошибка: ") + QString::fromUtf8(e.what());
    }
}

void TransmitParamsToQuery(IBQuery &query, ParamValues paramValues)
{
    const int n = query.paramCount();
    if (isArray(paramValues)) {
        const QVariantList values = paramValues.toList();
        // A list of lists would be an array of more than one dimension.
        for (const QVariant &v : values)
            if (isArray(v))
                throw FirebirdError(QStringLiteral("TransmitParamsToQuery Error: VarArrayDimCount(ParamValues)<>1"));
        // Surplus values are ignored: for two placeholders, three values bind the first two, while
        // one value is an error.
        if (values.size() < n)
            throw FirebirdError(QStringLiteral("TransmitParamsToQuery Error: ParamCount violation!"));
        for (int k = 0; k < n; ++k)
            query.setParamValue(k, corrected(values[k]));
        return;
    }
    // A single value fits one placeholder at most. With no placeholder it is ignored, so empty
    // parameters suit plain SQL.
    if (n > 1)
        throw FirebirdError(QStringLiteral("TransmitParamsToQuery Error: not VarIsArray(ParamValues) while ParamCount>1"));
    if (n == 1)
        query.setParamValue(0, corrected(paramValues));
}

std::unique_ptr<IBQuery> CreatePreparedIBQuery(FirebirdDatabase &db, const QString &sql)
{
    auto q = std::make_unique<IBQuery>(&db);
    q->setSql(sql);
    // For a statement other than SELECT or WITH this already starts the default transaction, which
    // the caller then has to end.
    q->prepare();
    return q;
}

std::unique_ptr<IBQuery> OpenIBQuery(FirebirdDatabase *db, const QString &sql, const ParamValues &params)
{
    // No database gives a null result and no error, so callers test the pointer.
    if (!db)
        return nullptr;
    try {
        auto q = std::make_unique<IBQuery>(db);
        q->setSql(sql);
        TransmitParamsToQuery(*q, params);
        q->open();
        return q;
    } catch (const std::exception &e) {
        // Whatever std::exception was caught leaves as a FirebirdError, so its type is lost;
        // lockTimedOut() of the database still tells a lock time-out.
        throw FirebirdError(QStringLiteral("OpenIBQuery error: returned\r") + QString::fromUtf8(e.what()));
    }
}

bool ExecIBQuery(FirebirdDatabase &db, const QString &sql, const ParamValues &params)
{
    IBQuery &q = qTheStaticQuery();
    // Runs on return and on a throw, so the shared query never keeps a pointer to a database that
    // may be gone by the next call.
    struct Cleanup {
        IBQuery &q;
        ~Cleanup()
        {
            q.clear();
            q.setDatabase(nullptr);
        }
    } cleanup{q};
    q.setDatabase(&db);
    const bool block = isExecuteBlock(sql);
    // Set before the text, which is parsed by this flag. In an EXECUTE BLOCK colons mark its own
    // variables, so nothing is parsed and `params` is ignored.
    q.setParamCheck(!block);
    q.setSql(sql);
    if (!block)
        TransmitParamsToQuery(q, params);
    q.execute();
    return true;
}

void Restart_Transaction(FirebirdDatabase &db)
{
    if (!db.connected())
        return;
    // Pending work is committed, not dropped. If that throws, no new transaction is started.
    db.commit();
    db.startTransaction();
}

void Commit_Transaction(FirebirdDatabase &db)
{
    if (db.connected() && db.transactionActive())
        db.commit();
}

namespace {

// Kept by object name and not by pointer, so a dataset that has disappeared by the time of
// restoring is skipped.
struct DatasetBookmark
{
    QString name;
    bool open = false;
    int row = -1;
};

}  // namespace

bool ExecIBQueryInTransaction(FirebirdDatabase &db, const QString &sql, const ParamValues &params,
                              bool restoreBookmarks)
{
    // Becomes null if the module is destroyed meanwhile; finish() checks for that before touching
    // datasets.
    QPointer<DataModule> module;
    QList<DatasetBookmark> bookmarks;
    if (restoreBookmarks) {
        module = dynamic_cast<DataModule *>(db.parent());
        if (!module)
            throw FirebirdError(QStringLiteral("not Assigned(dm)"));
        for (SqlDataset *ds : module->datasets())
            bookmarks.append({ds->objectName(), ds->active(), ds->currentRow()});
    }
    bool ok = false;
    auto finish = [&] {
        // The transaction ends before the datasets are reopened, so they read the state it leaves
        // behind.
        if (db.transactionActive()) {
            if (ok)
                db.commit();
            else
                db.rollback();
        }
        if (!restoreBookmarks || !module)
            return;
        ConnectAllDataModuleIBDataSets(*module, db, true);
        for (const DatasetBookmark &b : bookmarks) {
            if (!b.open || b.row < 0)
                continue;
            SqlDataset *ds = module->findChild<SqlDataset *>(b.name, Qt::FindDirectChildrenOnly);
            if (!ds)
                continue;
            ds->close();
            ds->open();
            // Rows arrive in packets. For row 120 with 50 rows loaded and packets of 50, two
            // fetches reach 150 rows; a fetch that brings nothing ends the loop.
            while (ds->recordCount() <= b.row && ds->fetchRecords(ds->packetRecords()) > 0) {
            }
            // The position is a row number, not a key. With fewer rows than before, the dataset
            // stays where it is.
            if (b.row < ds->recordCount())
                ds->setCurrentRow(b.row);
        }
    };
    try {
        // Commits earlier pending work first, so a later rollback undoes only this statement.
        Restart_Transaction(db);
        ExecIBQuery(db, sql, params);
        ok = true;
    } catch (...) {
        // A second error while cleaning up must not replace the original one, which is rethrown
        // below.
        try {
            finish();
        } catch (...) {
        }
        throw;
    }
    // Stands outside the try, so an error in the commit or the reopening reaches the caller
    // without finish() running twice.
    finish();
    return true;
}

std::optional<QStringList> GetQuerySingleFieldValuesAsStringList(FirebirdDatabase &db, const QString &sql,
                                                                 const ParamValues &params)
{
    // Errors on opening pass to the caller; an error while reading rows gives nullopt, so a
    // partial list is never returned.
    const std::unique_ptr<IBQuery> q = OpenIBQuery(&db, sql, params);
    if (!q)
        return std::nullopt;
    QStringList list;
    try {
        for (; !q->eof(); q->next())
            list << q->value(0).toString();
    } catch (const std::exception &) {
        return std::nullopt;
    }
    return list;
}

QVariant GetQueryAloneFieldValue(FirebirdDatabase &db, const QString &sql, const ParamValues &params,
                                 const QVariant &nullValue)
{
    const std::unique_ptr<IBQuery> q = OpenIBQuery(&db, sql, params);
    QVariant v;
    try {
        // Only the first column of the first row is read; no row and a NULL both lead to
        // `nullValue`.
        if (q && !q->eof()) {
            if (q->fieldCount() < 1)
                throw FirebirdError(QStringLiteral("no field"));
            v = q->value(0);
        }
    } catch (const std::exception &e) {
        throw FirebirdError(QStringLiteral("GetQueryAloneFieldValue error: ") + QString::fromUtf8(e.what()));
    }
    return v.isValid() && !v.isNull() ? v : nullValue;
}

void UpdateTableList(QStringList &list, FirebirdDatabase &db)
{
    const auto names = GetQuerySingleFieldValuesAsStringList(
        db, QStringLiteral("select t.rdb$relation_name as TNAME from rdb$relations t where t.rdb$system_flag<>1"));
    // The system table pads its names with blanks, hence the trimming below. After a failure while
    // reading rows the list stays empty.
    list.clear();
    if (names)
        for (const QString &name : *names)
            list << name.trimmed();
    list.sort();
}

bool TableExists(const QString &tableName, FirebirdDatabase &db)
{
    QStringList tables;
    UpdateTableList(tables, db);
    // Firebird stores unquoted names in upper case, so " orders " is looked up as ORDERS.
    return tables.contains(tableName.trimmed().toUpper());
}

bool FieldExists(const QString &aTblName, const QString &aFldName, FirebirdDatabase &aDB)
{
    if (!IsSqlIdentifier(aTblName))
        return false;
    try {
        // The columns come from the result's description, so an empty table answers too. A missing
        // table makes the open throw, which counts as false.
        const auto query = OpenIBQuery(&aDB, QStringLiteral("select first 1 * from ") + aTblName);
        return query && query->fieldIndex(aFldName) >= 0;
    } catch (const std::exception &) {
        return false;
    }
}

bool RecordExists(FirebirdDatabase &db, const QString &tableName, const QString &whereCondition,
                  const ParamValues &conditionParams)
{
    requireIdentifier("RecordExists", tableName);
    // FIRST 1 stops at the first match, so the count is 0 or 1. A condition "id = :id" on orders
    // gives "... FROM ORDERS WHERE id = :id)".
    QString sql = QStringLiteral("select COUNT(*) AS FC from (SELECT FIRST 1 * FROM ") + tableName.toUpper();
    if (!whereCondition.trimmed().isEmpty())
        sql += QStringLiteral(" WHERE ") + whereCondition;
    sql += QLatin1Char(')');
    return GetQueryAloneFieldValue(db, sql, conditionParams, 0).toLongLong() > 0;
}

QVariant GetFieldAverageInInterval(FirebirdDatabase &db, const QString &tableName, const QString &fieldName,
                                   const QString &dateTimeFldName, const QDateTime &startDate,
                                   const QDateTime &endDate, const QString &whereExpression,
                                   const ParamValues &whereParams)
{
    requireIdentifier("GetFieldAverageInInterval", tableName);
    requireIdentifier("GetFieldAverageInInterval", fieldName);
    requireIdentifier("GetFieldAverageInInterval", dateTimeFldName);
    // Averaged as double precision: AVG of an integer column would truncate.
    QString sql = QStringLiteral("SELECT AVG(CAST(%1 AS DOUBLE PRECISION)) AS AvgVal FROM %2 WHERE %3 BETWEEN :pdt1 AND :pdt2")
                      .arg(fieldName, tableName, dateTimeFldName);
    if (!whereExpression.trimmed().isEmpty())
        sql += QStringLiteral(" AND ") + whereExpression;
    // The two interval placeholders come first in the text, so their values lead and those of
    // `whereExpression` follow in its order. BETWEEN includes both ends; no matching rows give an
    // invalid QVariant.
    QVariantList values{startDate, endDate};
    values += asList(whereParams);
    return GetQueryAloneFieldValue(db, sql, values, QVariant());
}

bool IsSqlIdentifier(const QString &name)
{
    // One letter plus up to 62 more characters, 63 in all. A leading digit or underscore is
    // refused.
    static const QRegularExpression re(QStringLiteral("^[A-Za-z][A-Za-z0-9_$]{0,62}$"));
    return re.match(name).hasMatch();
}

void ConnectAllDataModuleIBDataSets(DataModule &module, FirebirdDatabase &db, bool openAll)
{
    for (SqlDataset *ds : module.datasets()) {
        ds->setDatabase(&db);
        // Datasets without SQL text get the database but stay closed.
        if (openAll && !ds->sql().trimmed().isEmpty())
            ds->open();
    }
}

void ReopenIBQueryKeepingPosition(SqlDataset &dataset, const QString &keyFields)
{
    if (!dataset.database() || !dataset.database()->connected())
        throw FirebirdError(QStringLiteral("not AQuery.Connection.Connected!"));
    // Without a current row there is no position to restore, and the dataset is only reopened.
    const bool wasOpen = dataset.active() && dataset.currentRow() >= 0;
    QStringList keys;
    QVariantList values;
    if (wasOpen) {
        keys = keyFieldList(dataset, keyFields);
        values = currentKeyValues(dataset, keys);
    }
    dataset.close();
    dataset.open();
    if (wasOpen)
        dataset.locate(keys, values);
}

void ReopenMemTableEhKeepingPosition(SqlDataset *dataset, const QString &keyFields)
{
    if (!dataset)
        return;
    try {
        const bool wasOpen = dataset->active() && dataset->currentRow() >= 0;
        QStringList keys;
        QVariantList values;
        if (wasOpen) {
            keys = keyFieldList(*dataset, keyFields);
            values = currentKeyValues(*dataset, keys);
        }
        dataset->close();
        // Both settings stay on the dataset after the call.
        dataset->setFetchAllOnOpen(false);
        dataset->setPacketRecords(100);
        dataset->open();
        if (!wasOpen)
            return;
        // Only among the rows already fetched: the table is not read to its end for this.
        QList<int> idx;
        for (const QString &k : keys)
            idx << dataset->fieldIndex(k);
        for (int row = 0; row < dataset->recordCount(); ++row) {
            bool match = true;
            for (int i = 0; i < idx.size() && match; ++i)
                match = dataset->value(row, idx[i]) == values.value(i);
            // The first row on which all keys agree wins; without one the dataset stays where
            // open() left it.
            if (match) {
                dataset->setCurrentRow(row);
                break;
            }
        }
    } catch (...) {
    }
}

void FetchAllRecordsGradually(SqlDataset &dataset, const std::function<void(int ms)> &pause)
{
    const auto step = [&](int records, int ms) {
        const int before = dataset.recordCount();
        dataset.fetchRecords(records);
        // Measured before the pause, because event handlers running in it may change the dataset.
        const bool grew = dataset.recordCount() != before;
        if (pause)
            pause(ms);
        else
            ProcessMessagesFor(ms);
        return grew;
    };
    // Two small steps bring the first rows quickly, then large ones follow. If each fetch delivers
    // what it is asked for, 12000 rows load as 50, 50, 5000, 5000 and 1900, and one empty step
    // ends the loop.
    if (!step(50, 50) || !step(50, 50))
        return;
    while (step(5000, 100)) {
    }
}

}  // namespace quorvel::common
