/*
 * Brings the tables and procedures of a Firebird database to the current schema, one numbered step
 * at a time. UpgradeAllTables walks the step numbers, looks each table up in the catalogue and
 * calls UpgradeTableById, which either runs the table's creation script or its list of
 * corrections. The corrections go through Step, whose helpers compare the catalogue with what is
 * wanted and issue DDL where they differ, so steps can be repeated. A step that takes a key off
 * registers it first, and restoreKeys puts it back if the step fails halfway. Failures are logged
 * and collected in failedSteps.
 */
#include "dbupgrade/TableSteps.h"

#include <QStringList>

#include <functional>
#include <map>
#include <stdexcept>
#include <vector>

#include "common/Dictionaries.h"
#include "common/FirebirdBackup.h"
#include "common/FirebirdDatabase.h"
#include "common/FirebirdUtils.h"

namespace quorvel::dbupgrade {

using common::FirebirdDatabase;

namespace {

FirebirdDatabase &databaseOf(const UpgradeRun &run)
{
    // The exception derives from std::exception, so inside a step it is caught and logged.
    // UpgradeAllTables makes this check before its loop, where it goes out to the caller.
    if (!run.database)
        throw std::invalid_argument("UpgradeRun without a database");
    return *run.database;
}

QVariant catalogValue(FirebirdDatabase &db, const QString &sql, const QVariantList &params, const QVariant &none)
{
    // The caller picks `none` so that it can be told from a real result: -1 for a length, 0 for a
    // count or a type code.
    return common::GetQueryAloneFieldValue(db, sql, QVariant(params), none);
}

bool catalogHas(FirebirdDatabase &db, const QString &sql, const QVariantList &params)
{
    return catalogValue(db, sql, params, 0).toInt() > 0;
}

QString quoted(const QString &identifier)
{
    // Firebird compares names in double quotes with their case, so tables and columns must be
    // written as the catalogue stores them, here in upper case.
    return u'"' + identifier + u'"';
}

QString literal(QString text)
{
    // The text is taken by value because replace() changes it in place. The value a'b becomes
    // 'a''b'.
    return u'\'' + text.replace(u'\'', QStringLiteral("''")) + u'\'';
}

// One statement of an operation, committed at once; a failure rolls back and propagates.
void execStatement(FirebirdDatabase &db, const QString &sql)
{
    try {
        common::ExecIBQuery(db, sql);
        common::Commit_Transaction(db);
    } catch (...) {
        // The failure may have come when no transaction was open, so this is tested first. The
        // rollback clears the failed work, and the exception then goes on unchanged to the step.
        if (db.transactionActive())
            db.rollback();
        throw;
    }
}

// "Ошибка шага <id> (<object>): <error>" in the run's process log.
void logStepFailure(const UpgradeRun &run, int id, const QString &object, const QString &error)
{
    // The object and the error go in with one arg() call. With two calls, a "%3" inside the object
    // text would be replaced by the error.
    AppendProcessLog(run, QStringLiteral("Ошибка шага %1 (%2): %3").arg(id).arg(object, error));
}

void requireIdentifier(const QString &name)
{
    // Needed where a table or column name is put into the text of a query instead of being bound
    // as a parameter.
    if (!common::IsSqlIdentifier(name))
        throw TableStepError(QStringLiteral("Not a plain identifier: ") + name);
}

}  // namespace

QString FieldTypeName(int code)
{
    // The codes are compared elsewhere with RDB$FIELD_TYPE from the catalogue; here they become
    // DDL words. T_YESNO is no built-in Firebird type, so the database must already define it as a
    // domain. An unknown code gives an empty name, which AlterTableStructure turns into an error.
    switch (code) {
    case ftSmallint: return QStringLiteral("SMALLINT");
    case ftInteger: return QStringLiteral("INTEGER");
    case ftFloat: return QStringLiteral("FLOAT");
    case ftDate: return QStringLiteral("DATE");
    case ftTime: return QStringLiteral("TIME");
    case ftChar: return QStringLiteral("CHAR");
    case ftBigint: return QStringLiteral("BIGINT");
    case ftDouble: return QStringLiteral("DOUBLE PRECISION");
    case ftTimestamp: return QStringLiteral("TIMESTAMP");
    case ftVarchar: return QStringLiteral("VARCHAR");
    case ftYesNo: return QStringLiteral("T_YESNO");
    case ftBlob: return QStringLiteral("BLOB");
    default: return {};
    }
}

namespace {

const std::map<int, QString> &tableNames()
{
    // A table's number comes from its place in these lists, so inserting or removing a name shifts
    // the ones after it and breaks their match with the step numbers used below. The first list
    // runs from 8031 (ACTVALUES) to 8079 (ZX_SENSOR), the second from 8090 to 8102, the third from
    // 8107 to 8122 and the fourth from 8124 to 8128. Numbers in the gaps have no table name.
    static const std::map<int, QString> names = [] {
        std::map<int, QString> m;
        const char *const first[] = {
            "ACTVALUES", "AUDIT", "CUST", "DAILYVALUES", "DEVICES", "ERRCODES", "INT260", "INTVAL", "LOCKS",
            "LOGBASE", "MONVALUES", "PARAMARC", "PARAMDICT", "SYSSTAT", "TABLEERROR", "UNTRANS", "USERS",
            "VERSIES", "VIRTNODEDEVS", "VIRTUALNODE", "X_CHANNEL", "X_COMMSERVER", "X_MOBILEOPERATOR", "X_EVENT",
            "X_GROUP", "X_MODEM", "X_DEVICE", "X_HOLE", "X_GROUPDEVICE", "X_SYSTEM", "Z_CURARC", "Z_CUST",
            "Z_PUNKT", "Z_INCIDENT", "Z_INCIDENTARC", "Z_INTARC", "Z_LOCUS", "Z_PARAM", "Z_PARAMARC",
            "Z_PRODUCER", "Z_SENSOR", "Z_SENSORCLASS", "Z_SENSORTYPE", "Z_SMSARC", "Z_UNITMEAS", "Z_ZONE",
            "ZX_ARC", "ZX_ARCSMS", "ZX_SENSOR"};
        int id = 8031;
        for (const char *name : first)
            m[id++] = QString::fromLatin1(name);
        const char *const second[] = {
            "ALARMEK280", "MB_EK_ARCHIVE", "MB_EK_PARAM", "MB_EK_PARAMETRIC", "QSONIC_PARAM", "QSONIC_PARAMETRIC",
            "QSONIC_PATHPARAM", "MMS_Q_DAILY_ARC", "MMS_Q_ERROR_ARC", "MMS_Q_EVENT_ARC", "MMS_Q_HOURS_ARC",
            "MMS_Q_METROLOGY_ARC", "MMS_Q_SYSPARAM_ARC"};
        id = 8090;
        for (const char *name : second)
            m[id++] = QString::fromLatin1(name);
        const char *const third[] = {
            "MB_DEVICES", "MMS_DEVICES", "LIS200_OPTION", "USEROPTION", "CONNECTOPT", "GROUP_PARAM",
            "GROUP_PARAM_NAME", "MMS_Q_ASTR_ARC", "MMS_FC1_ASTR_ARC", "MMS_FC1_DAILY_ARC", "MMS_FC1_EVENT_ARC",
            "MMS_FC1_METROLOGY_ARC", "MMS_FC1_SYSPARAM_ARC", "MMS_FC1_SOFTWARE_INFO", "MB_FC_ASTR_PARAM",
            "ARCHIVE_NAMES"};
        id = 8107;
        for (const char *name : third)
            m[id++] = QString::fromLatin1(name);
        const char *const fourth[] = {"MMS_FC1_MONTHLY_FR_ARC", "MMS_FC1_DAILY_FR_ARC", "MMS_FC1_INTERVAL_FR_ARC",
                                      "MMS_FC1_GQ_INTERVAL", "MMS_FC1_INTERVAL_ARC_TEMP"};
        id = 8124;
        for (const char *name : fourth)
            m[id++] = QString::fromLatin1(name);
        return m;
    }();
    return names;
}

}  // namespace

QString TableNameById(int id)
{
    const auto &names = tableNames();
    const auto it = names.find(id);
    return it == names.end() ? kNoTableName : it->second;
}

int DBObjectExists(FirebirdDatabase &db, const QString &table, const QString &objectName, const QString &lengthText,
                   int kind)
{
    // The result is 0 for absent and 1 for present; a column can also give 2, which means that it
    // is present but shorter than wanted. Callers that need yes or no may treat the result as a
    // boolean, but the column case of AlterTableStructure needs all three values.
    const QString object = objectName.trimmed();
    switch (kind) {
    case okColumn: {
        // Firebird pads names in its catalogue with blanks, hence the TRIM on the field name. The
        // length comes from RDB$FIELDS, where the column's type is described, and -1 marks a
        // column that was not found.
        const int stored = catalogValue(db,
                                        QStringLiteral("SELECT F.RDB$FIELD_LENGTH FROM RDB$RELATION_FIELDS RF "
                                                       "JOIN RDB$FIELDS F ON F.RDB$FIELD_NAME = RF.RDB$FIELD_SOURCE "
                                                       "WHERE RF.RDB$RELATION_NAME = :p1 AND TRIM(RF.RDB$FIELD_NAME) = :p2"),
                                        {table, object}, -1)
                               .toInt();
        if (stored < 0)
            return 0;
        // With 200 stored and "300" wanted the answer is 2; with 500 stored it is 1, so a longer
        // column is not shortened. An empty text or "0" converts to 0 and switches the length test
        // off.
        const int wanted = lengthText.trimmed().toInt();
        return wanted > 0 && stored < wanted ? 2 : 1;
    }
    case okConstraint:
        return catalogHas(db,
                          QStringLiteral("SELECT COUNT(*) FROM RDB$RELATION_CONSTRAINTS "
                                         "WHERE RDB$RELATION_NAME = :p1 AND RDB$CONSTRAINT_NAME = :p2"),
                          {table, object});
    case okIndex:
        return catalogHas(db, QStringLiteral("SELECT COUNT(*) FROM RDB$INDICES WHERE RDB$INDEX_NAME = :p1"), {object});
    case okProcedure:
        return catalogHas(db, QStringLiteral("SELECT COUNT(*) FROM RDB$PROCEDURES WHERE RDB$PROCEDURE_NAME = :p1"),
                          {object});
    case okTrigger:
        // Triggers are counted for the table and the object name is not used. Triggers that
        // Firebird made itself, for instance for constraints, are left out by the system flag.
        return catalogHas(db,
                          QStringLiteral("SELECT COUNT(*) FROM RDB$TRIGGERS WHERE RDB$RELATION_NAME = :p1 "
                                         "AND COALESCE(RDB$SYSTEM_FLAG, 0) = 0"),
                          {table});
    // In this kind the parameters have another use: objectName is a column and lengthText the
    // value to look for in it. The names become part of the query and are checked first, while the
    // value is bound. A match whose value is blank counts as no row.
    case okRow: {
        requireIdentifier(table);
        requireIdentifier(object);
        const QVariant v = catalogValue(
            db, QStringLiteral("SELECT FIRST 1 %2 FROM %1 WHERE %2 = :p1").arg(quoted(table), quoted(object)),
            {lengthText}, QVariant());
        return v.toString().trimmed().isEmpty() ? 0 : 1;
    }
    case okGenerator:
        return catalogHas(db, QStringLiteral("SELECT COUNT(*) FROM RDB$GENERATORS WHERE RDB$GENERATOR_NAME = :p1"),
                          {object});
    case okNotNull:
        // NOT NULL can be set on the column or come from its domain, so the column's flag is read
        // first and the domain's is used when the column has none.
        return catalogHas(db,
                          QStringLiteral("SELECT COUNT(*) FROM RDB$RELATION_FIELDS RF "
                                         "JOIN RDB$FIELDS F ON F.RDB$FIELD_NAME = RF.RDB$FIELD_SOURCE "
                                         "WHERE RF.RDB$RELATION_NAME = :p1 AND TRIM(RF.RDB$FIELD_NAME) = :p2 "
                                         "AND COALESCE(RF.RDB$NULL_FLAG, F.RDB$NULL_FLAG, 0) = 1"),
                          {table, object});
    default:
        return 0;
    }
}

int GetColumnFieldType(FirebirdDatabase &db, const QString &table, const QString &column)
{
    // A column that does not exist gives 0, which is no Firebird type code. A test such as
    // type(kId) != ftInteger is therefore true both for a column of another type and for a missing
    // one, and the steps use it for both cases.
    return catalogValue(db,
                        QStringLiteral("SELECT F.RDB$FIELD_TYPE FROM RDB$RELATION_FIELDS RF "
                                       "JOIN RDB$FIELDS F ON F.RDB$FIELD_NAME = RF.RDB$FIELD_SOURCE "
                                       "WHERE RF.RDB$RELATION_NAME = :p1 AND TRIM(RF.RDB$FIELD_NAME) = :p2"),
                        {table, column.trimmed()}, 0)
        .toInt();
}

bool TableIsMissing(FirebirdDatabase &db, const QString &table)
{
    // Steps without a table count as missing. They take the creation path, where procedure steps
    // are handled and numbers without an entry do nothing.
    if (table == kNoTableName)
        return true;
    QStringList tables;
    common::UpdateTableList(tables, db);
    // The comparison respects case, so the names in tableNames() must match the stored ones
    // exactly.
    return !tables.contains(table);
}

void AlterTableStructure(UpgradeRun &run, const QString &table, const ColumnWish &wish)
{
    FirebirdDatabase &db = databaseOf(run);
    const QString typeName = FieldTypeName(wish.typeCode);
    if (typeName.isEmpty())
        throw TableStepError(QStringLiteral("Unknown column type %1 of %2.%3").arg(wish.typeCode).arg(table, wish.column));
    // The value of d chooses the change: 0 adds the column, 2 widens it, and 1 leaves the type
    // alone and looks at NOT NULL. An existing column with another type but a sufficient length is
    // not converted here; the steps run their own scripts for that.
    const int d = DBObjectExists(db, table, wish.column, QString::number(wish.length), okColumn);
    const bool flagged = DBObjectExists(db, table, wish.column, {}, okNotNull) == 1;
    // A length of 0 means that the type takes none: ftVarchar with 300 gives VARCHAR(300),
    // ftInteger with 0 gives INTEGER.
    const QString sized = wish.length > 0 ? QStringLiteral("%1(%2)").arg(typeName).arg(wish.length) : typeName;
    QString defaultText;
    // Types with a length and T_YESNO get their default as a quoted string, others as plain text:
    // "N" becomes 'N', while "1" for a SMALLINT stays 1. A null default means none at all, which
    // differs from an empty one.
    if (!wish.defaultValue.isNull())
        defaultText = wish.typeCode == ftYesNo || wish.length > 0 ? literal(wish.defaultValue) : wish.defaultValue;
    if (d == 0) {
        // Firebird's column syntax wants DEFAULT before NOT NULL, so the clause is put together in
        // that order, for example SMALLINT DEFAULT 1 NOT NULL.
        QString clause = sized;
        if (!defaultText.isEmpty())
            clause += QStringLiteral(" DEFAULT ") + defaultText;
        if (wish.notNull)
            clause += QStringLiteral(" NOT NULL");
        execStatement(db, QStringLiteral("ALTER TABLE %1 ADD %2 %3").arg(quoted(table), quoted(wish.column), clause));
    } else if (d == 2) {
        execStatement(db,
                      QStringLiteral("ALTER TABLE %1 ALTER COLUMN %2 TYPE %3").arg(quoted(table), quoted(wish.column), sized));
    } else if (wish.notNull != flagged) {
        QStringList lines;
        if (wish.notNull) {
            // The engine checks the stored rows: nulls take the column's default first.
            if (!defaultText.isEmpty())
                lines << QStringLiteral("UPDATE %1 SET %2 = %3 WHERE %2 IS NULL;")
                             .arg(quoted(table), quoted(wish.column), defaultText);
            lines << QStringLiteral("ALTER TABLE %1 ALTER %2 SET NOT NULL;").arg(quoted(table), quoted(wish.column));
        } else {
            // A wish without notNull is a request for a nullable column, not for leaving the flag
            // alone. A column that has to stay NOT NULL must be asked for with notNull each time.
            lines << QStringLiteral("ALTER TABLE %1 ALTER %2 DROP NOT NULL;").arg(quoted(table), quoted(wish.column));
        }
        lines << QStringLiteral("COMMIT WORK;");
        RunScriptLines(run, lines);
    }
    common::Commit_Transaction(db);
}

void AlterTableStructure(UpgradeRun &run, StructureKind kind, const QString &table, const QString &name,
                         const QString &columns)
{
    // An object that exists under the given name is left as it is, even if it covers other
    // columns. To change the columns of a key or an index, the step has to drop it first.
    FirebirdDatabase &db = databaseOf(run);
    switch (kind) {
    case StructureKind::PrimaryKey:
        // The column text may close the bracket itself in order to add an index clause. "ID"
        // becomes PRIMARY KEY (ID), and "DEVNUM,FLOWNUM,DEVDATE) USING INDEX PK_INTVAL" already
        // holds the bracket, so no second one is added.
        if (!DBObjectExists(db, table, name, {}, okConstraint))
            execStatement(db, QStringLiteral("ALTER TABLE %1 ADD CONSTRAINT %2 PRIMARY KEY (%3%4")
                                  .arg(quoted(table), quoted(name), columns,
                                       columns.contains(u')') ? QString() : QStringLiteral(")")));
        break;
    case StructureKind::Index:
    case StructureKind::DescendingIndex:
        if (!DBObjectExists(db, table, name, {}, okIndex))
            execStatement(db, QStringLiteral("CREATE %1INDEX %2 ON %3 (%4)")
                                  .arg(kind == StructureKind::DescendingIndex ? QStringLiteral("DESCENDING ") : QString(),
                                       quoted(name), quoted(table), columns));
        break;
    case StructureKind::Generator:
        if (!DBObjectExists(db, table, name, {}, okGenerator))
            execStatement(db, QStringLiteral("CREATE GENERATOR %1").arg(quoted(name)));
        break;
    }
}

void DropDBObject(UpgradeRun &run, DropKind kind, const QString &table, const QString &name)
{
    // Looking in the catalogue first lets a step ask for a drop on each run: the first run removes
    // the object and later runs find nothing to do. Constraints are looked up by table and name,
    // whereas indices, procedures and generators are looked up by name alone, and their `table` is
    // not used.
    FirebirdDatabase &db = databaseOf(run);
    switch (kind) {
    case DropKind::Constraint:
        if (DBObjectExists(db, table, name, {}, okConstraint))
            execStatement(db, QStringLiteral("ALTER TABLE %1 DROP CONSTRAINT %2").arg(quoted(table), quoted(name)));
        break;
    case DropKind::Index:
        if (DBObjectExists(db, table, name, {}, okIndex))
            execStatement(db, QStringLiteral("DROP INDEX %1").arg(quoted(name)));
        break;
    case DropKind::Procedure:
        if (DBObjectExists(db, table, name, {}, okProcedure))
            execStatement(db, QStringLiteral("DROP PROCEDURE %1").arg(quoted(name)));
        break;
    case DropKind::Trigger:
        if (DBObjectExists(db, table, name, {}, okTrigger))
            execStatement(db, QStringLiteral("DROP TRIGGER %1").arg(quoted(name)));
        break;
    case DropKind::Generator:
        if (DBObjectExists(db, table, name, {}, okGenerator))
            execStatement(db, QStringLiteral("DROP GENERATOR %1").arg(quoted(name)));
        break;
    }
}

namespace {

// The operations of one step on its table, and the keys it must leave behind whatever happens.
class Step {
public:
    // The step keeps a reference to the run, so the run must outlive it. The functions stored in
    // m_kept hold `this`, so a Step must not be copied or moved once a key has been registered.
    Step(UpgradeRun &run, int id, QString table) : m_run(run), m_id(id), m_table(std::move(table)) {}

    const QString &table() const { return m_table; }
    FirebirdDatabase &db() const { return databaseOf(m_run); }

    void log(const QString &text) const { AppendProcessLog(m_run, text); }
    void logTime() const { AppendProcessLog(m_run, QString()); }
    void run(const QString &script) const { RunNamedScript(m_run, script); }
    void logRun(const QString &text, const QString &script) const { RunScriptResource(m_run, text, script); }
    void create(const QString &text, const QString &script = QString()) const
    {
        // Without a script name the table's own is used: step 8033 works on CUST and runs
        // CREATE_CUST.
        logRun(text, script.isEmpty() ? QStringLiteral("CREATE_") + m_table : script);
    }

    int type(const QString &column) const { return GetColumnFieldType(db(), m_table, column); }
    bool hasGenerator(const QString &name) const { return DBObjectExists(db(), m_table, name, {}, okGenerator); }
    bool hasColumn(const QString &name) const { return DBObjectExists(db(), m_table, name, {}, okColumn); }
    // No name is passed because the trigger lookup counts the table's triggers whatever they are
    // called.
    bool hasTrigger() const { return DBObjectExists(db(), m_table, {}, {}, okTrigger); }

    // With nn left false this also removes NOT NULL from a column that has it. Columns of a
    // primary key therefore go through colNN, or through this function after the key has been
    // dropped.
    void col(const QString &column, int typeCode, int length = 0, const QString &def = QString(), bool nn = false) const
    {
        AlterTableStructure(m_run, m_table, ColumnWish{column, typeCode, length, def, nn});
    }
    void colNN(const QString &column, int typeCode, int length = 0, const QString &def = QString()) const
    {
        col(column, typeCode, length, def, true);
    }
    void pk(const QString &name, const QString &columns) const
    {
        AlterTableStructure(m_run, StructureKind::PrimaryKey, m_table, name, columns);
    }
    void index(const QString &name, const QString &columns, StructureKind kind = StructureKind::Index) const
    {
        AlterTableStructure(m_run, kind, m_table, name, columns);
    }
    void gen(const QString &name) const { AlterTableStructure(m_run, StructureKind::Generator, m_table, name); }
    void dropConstraint(const QString &name, const QString &table = QString()) const
    {
        // The second argument is for a constraint of another table, such as the foreign key in
        // X_GROUPDEVICE that points to X_DEVICE.
        DropDBObject(m_run, DropKind::Constraint, table.isEmpty() ? m_table : table, name);
    }
    void dropIndex(const QString &name) const { DropDBObject(m_run, DropKind::Index, m_table, name); }
    void dropTrigger(const QString &name) const { DropDBObject(m_run, DropKind::Trigger, m_table, name); }
    void dropGenerator(const QString &name) const { DropDBObject(m_run, DropKind::Generator, m_table, name); }
    void dropProcedure(const QString &name) const { DropDBObject(m_run, DropKind::Procedure, m_table, name); }
    void fillId(const QString &generator) const
    {
        // GEN_ID takes a new number for each row it fills. Rows that have an ID are left alone, so
        // a repeated step does not renumber them.
        execStatement(db(), QStringLiteral("UPDATE %1 SET ID = GEN_ID(%2, 1) WHERE ID IS NULL")
                                .arg(quoted(m_table), quoted(generator)));
    }
    void fillText(const QString &column, const QString &value) const
    {
        execStatement(db(), QStringLiteral("UPDATE %1 SET %2 = %3 WHERE %2 IS NULL")
                                .arg(quoted(m_table), quoted(column), literal(value)));
    }
    // Generator, INTEGER id, before-insert trigger and filled ids.
    void idPattern(const QString &generator, const QString &triggerScript) const
    {
        // The generator comes first because the trigger and the fill both draw from it, and the
        // column must exist before either can use it. The fill comes last and numbers the rows
        // stored before there was a trigger.
        if (!hasGenerator(generator))
            gen(generator);
        if (type(QStringLiteral("ID")) != ftInteger)
            col(QStringLiteral("ID"), ftInteger);
        if (!hasTrigger())
            run(triggerScript);
        fillId(generator);
    }

    // A key the step drops and adds again: it is added back when the step ends without it.
    void keepPrimaryKey(const QString &name, const QString &columns)
    {
        // Registering changes nothing in the database. It has to happen before the drop, since a
        // failure right after the drop would otherwise leave the table without its key. Name and
        // columns are copied into the functions, because the step's temporaries are gone when
        // restoreKeys runs.
        m_kept.push_back({m_table, name, [this, name, columns] { pk(name, columns); },
                          [this, name] { return DBObjectExists(db(), m_table, name, {}, okConstraint) == 1; }});
    }
    void keepIndex(const QString &name, const QString &columns)
    {
        m_kept.push_back({m_table, name, [this, name, columns] { index(name, columns); },
                          [this, name] { return DBObjectExists(db(), m_table, name, {}, okIndex) == 1; }});
    }
    void fail(const QString &object, const QString &error) const { logStepFailure(m_run, m_id, object, error); }

    // Adds back the kept keys that are missing; false when one of them could not be added.
    bool restoreKeys()
    {
        bool ok = true;
        for (const Kept &k : m_kept) {
            // Each key has its own try block, so one that cannot be added, for instance because of
            // duplicate rows, is logged and the next is still attempted.
            try {
                // The step may have ended because the connection was lost, so it is opened again
                // before the catalogue is read.
                if (!databaseOf(m_run).connected())
                    databaseOf(m_run).open();
                // After a step that ran to its end the key is normally back already, and this does
                // nothing.
                if (!k.exists())
                    k.add();
            } catch (const std::exception &e) {
                fail(k.table + u'.' + k.name, QString::fromUtf8(e.what()));
                ok = false;
            }
        }
        return ok;
    }

private:
    struct Kept {
        QString table;
        QString name;
        // Both functions are bound to the kind of key: one set looks among constraints, the other
        // among indices. restoreKeys can then treat the two alike.
        std::function<void()> add;
        std::function<bool()> exists;
    };
    UpgradeRun &m_run;
    int m_id;
    QString m_table;
    std::vector<Kept> m_kept;
};

const QString kId = QStringLiteral("ID");
const QString kDevNum = QStringLiteral("DEVNUM");
const QString kFlowNum = QStringLiteral("FLOWNUM");

// The FLOWNUM of a LIS-200 table made SMALLINT DEFAULT 1 NOT NULL, nulls set to 1 by the table's script.
void flowNumber(const Step &s, const QString &script)
{
    // The test is also true when the column is missing: colNN adds it, and the script then sets
    // the values. Once the type is SMALLINT, later runs skip both.
    if (s.type(kFlowNum) != ftSmallint) {
        s.colNN(kFlowNum, ftSmallint, 0, QStringLiteral("1"));
        s.run(script);
    }
}

void recreateProcedure(const Step &s, const QString &dropText, const QStringList &drops, const QString &createText,
                       const QString &script)
{
    s.log(dropText);
    // Firebird refuses to drop a procedure that another one still uses, so the list must name the
    // dependent procedure before the one it calls. Missing procedures are passed over, which lets
    // this run on a database that never had them.
    for (const QString &p : drops)
        s.dropProcedure(p);
    s.logRun(createText, script);
}

// Corrects a table that already exists. The cases share a pattern: test the catalogue, take off
// the keys that cover a column, change the column, then put the keys back. The tests matter
// because the steps run on each upgrade and a second run should find little to do. An exception
// ends the case at that point, and the caller then restores the registered keys.
void presentStep(Step &s, int id)
{
    const QString &t = s.table();
    switch (id) {
    case 8031:
        s.log(QStringLiteral("Создание таблицы актуальных значений Lis200"));
        s.keepPrimaryKey(QStringLiteral("PK_ACTVALUES"), QStringLiteral("CHANNUM,FLOWNUM,ACTDATE"));
        s.keepIndex(QStringLiteral("ACTVALUES_IDX1"), QStringLiteral("CHANNUM"));
        // The key and the index both cover CHANNUM, so they come off before the script that works
        // on this column. They are added back further down, after FLOWNUM, which is also part of
        // the key, has been made NOT NULL.
        if (s.type(QStringLiteral("CHANNUM")) != ftBigint) {
            s.dropConstraint(QStringLiteral("PK_ACTVALUES"));
            s.dropIndex(QStringLiteral("ACTVALUES_IDX1"));
            s.run(QStringLiteral("ACTVALUES_UPDATE_СHANNUM"));
        }
        s.colNN(kFlowNum, ftSmallint, 0, QStringLiteral("1"));
        s.run(QStringLiteral("ACTVALUES_ALTER_POSITION"));
        s.pk(QStringLiteral("PK_ACTVALUES"), QStringLiteral("CHANNUM,FLOWNUM,ACTDATE"));
        s.index(QStringLiteral("ACTVALUES_IDX1"), QStringLiteral("CHANNUM"));
        break;
    case 8032:
        s.log(QStringLiteral("Обновление таблицы аудита Lis200"));
        if (s.type(kDevNum) != ftBigint)
            s.run(QStringLiteral("AUDIT_UPDATE_DEVNUM"));
        break;
    case 8033:
        s.log(QStringLiteral("Обновление таблицы потребителей"));
        // A shorter ADRESS is widened to 300 and a missing one is added with that length; one of
        // 300 or more is left alone.
        s.col(QStringLiteral("ADRESS"), ftVarchar, 300);
        s.col(QStringLiteral("CONTRACTNUM"), ftVarchar, 30);
        break;
    case 8034:
        s.log(QStringLiteral("Обновление таблицы суточного архива Lis200"));
        s.keepPrimaryKey(QStringLiteral("PK_DAILYVALUES"), QStringLiteral("DEVNUM,FLOWNUM,GLNUM,ARCNUM,DEVDATE"));
        // The key begins with DEVNUM and must be off while that column is converted. The pk call
        // further down is outside this branch, so a table that had lost its key gets it back even
        // when DEVNUM is already BIGINT.
        if (s.type(kDevNum) != ftBigint) {
            s.dropConstraint(QStringLiteral("PK_DAILYVALUES"));
            s.run(QStringLiteral("DAILYVALUES_UPDATE_DEVNUM"));
        }
        flowNumber(s, QStringLiteral("DAILYVALUES_ALTER_FLOWNUM"));
        for (const char *c : {"PRES1", "PRES2", "PRES3", "PRES4", "PRES5", "PRES6", "TEMP1", "TEMP2", "TEMP3", "TEMP4"})
            s.col(QString::fromLatin1(c), ftDouble);
        s.run(QStringLiteral("DAILYVALUES_UPDATE_POSITION"));
        s.pk(QStringLiteral("PK_DAILYVALUES"), QStringLiteral("DEVNUM,FLOWNUM,GLNUM,ARCNUM,DEVDATE"));
        s.index(QStringLiteral("DAILYVALUES_IDX1"), kDevNum);
        break;
    case 8035: {
        s.log(QStringLiteral("Обновление таблицы устройств"));
        s.col(QStringLiteral("TELEMETRY"), ftVarchar, 200);
        s.keepPrimaryKey(QStringLiteral("PK_DEVICES"), QStringLiteral("DEVNUM,FLOWNUM"));
        // Here the key is dropped on each run, whatever the column types are, and added again at
        // the end. Until then its registration in the line above is what protects it if one of the
        // many changes in between fails.
        s.dropConstraint(QStringLiteral("PK_DEVICES"));
        s.colNN(kDevNum, ftBigint);
        // The call above adds DEVNUM when it is missing and sets NOT NULL, but it does not convert
        // an existing column. That is left to the script, and the type is read again to see
        // whether it is needed.
        if (s.type(kDevNum) != ftBigint)
            s.run(QStringLiteral("DEVICES_UPDATE_DEVNUM"));
        flowNumber(s, QStringLiteral("DEVICES_ALTER_FLOWNUM"));
        // channel and widen work as a pair. A missing NCHNUM is added as BIGINT by channel, and
        // widen then finds nothing to do. An INTEGER NCHNUM is left alone by channel, and widen
        // runs DEVICES_UPDATE_NCHNUM for it. The script names are built from the column names, so
        // a new column here needs a script with the matching name.
        const auto channel = [&s](const char *column) {
            const QString c = QString::fromLatin1(column);
            s.col(c, ftBigint);
        };
        const auto widen = [&s](const char *column) {
            const QString c = QString::fromLatin1(column);
            if (s.type(c) != ftBigint)
                s.run(QStringLiteral("DEVICES_UPDATE_") + c);
        };
        channel("NCHNUM");
        channel("NUCHNUM");
        widen("NCHNUM");
        widen("NUCHNUM");
        channel("VCHNUM");
        channel("VUCHNUM");
        widen("VCHNUM");
        widen("VUCHNUM");
        channel("PCHNUM");
        widen("PCHNUM");
        channel("TCHNUM");
        widen("TCHNUM");
        s.run(QStringLiteral("DEVICES_ALTER_SWVERSION"));
        s.run(QStringLiteral("DEVICES_UPDATE_POSITION"));
        s.pk(QStringLiteral("PK_DEVICES"), QStringLiteral("DEVNUM,FLOWNUM"));
        break;
    }
    case 8037:
        s.log(QStringLiteral("Обновление таблицы интервального архива Lis200"));
        s.keepPrimaryKey(QStringLiteral("PK_INT260"), QStringLiteral("DEVNUM,FLOWNUM,GLNUM,ARCNUM,DEVDATE"));
        flowNumber(s, QStringLiteral("INT260_ALTER_FLOWNUM"));
        // The key is dropped and rebuilt inside this branch because DEVNUM is the one column
        // converted here. With DEVNUM already BIGINT the key stays untouched.
        if (s.type(kDevNum) != ftBigint) {
            s.dropConstraint(QStringLiteral("PK_INT260"));
            s.run(QStringLiteral("INT260_UPDATE_DEVNUM"));
            s.pk(QStringLiteral("PK_INT260"), QStringLiteral("DEVNUM,FLOWNUM,GLNUM,ARCNUM,DEVDATE"));
        }
        for (const char *c : {"INT260_P1", "INT260_P2", "INT260_P3", "INT260_P4", "INT260_P5", "INT260_P6",
                              "INT260_T1", "INT260_T2", "INT260_T3", "INT260_T4"})
            s.col(QString::fromLatin1(c), ftDouble);
        s.run(QStringLiteral("INT260_ALTER_POSITION"));
        // The scheduler's queues read the latest stored hour of each device backwards along this index.
        s.index(QStringLiteral("INT260_IDX6"), QStringLiteral("DEVNUM, DEVDATE"), StructureKind::DescendingIndex);
        break;
    case 8038:
        s.log(QStringLiteral("Обновление таблицы потребления Lis200"));
        // The column text closes its own bracket to name the index, and the same text must be used
        // again when the key is rebuilt below. Otherwise the restored key would differ from the
        // regular one.
        s.keepPrimaryKey(QStringLiteral("PK_INTVAL"), QStringLiteral("DEVNUM,FLOWNUM,DEVDATE) USING INDEX PK_INTVAL"));
        flowNumber(s, QStringLiteral("INTVAL_ALTER_FLOWNUM"));
        if (s.type(kDevNum) != ftBigint) {
            s.dropConstraint(QStringLiteral("PK_INTVAL"));
            s.run(QStringLiteral("INTVAL_UPDATE_DEVNUM"));
            s.pk(QStringLiteral("PK_INTVAL"), QStringLiteral("DEVNUM,FLOWNUM,DEVDATE) USING INDEX PK_INTVAL"));
        }
        s.run(QStringLiteral("INTVAL_ALTER_POSITION"));
        break;
    case 8040:
        s.log(QStringLiteral("Создание таблицы журналов"));
        s.col(QStringLiteral("LOGNAME"), ftVarchar, 1024);
        break;
    case 8041:
        s.log(QStringLiteral("Создание таблицы месячного архива Lis200"));
        s.keepPrimaryKey(QStringLiteral("PK_MONVALUES"), QStringLiteral("DEVNUM,FLOWNUM,MONDATE"));
        flowNumber(s, QStringLiteral("MONVALUES_ALTER_FLOWNUM"));
        if (s.type(kDevNum) != ftBigint) {
            s.dropConstraint(QStringLiteral("PK_MONVALUES"));
            s.run(QStringLiteral("MONVAL_UPDATE_DEVNUM"));
            s.pk(QStringLiteral("PK_MONVALUES"), QStringLiteral("DEVNUM,FLOWNUM,MONDATE"));
        }
        s.run(QStringLiteral("MONVAL_ALTER_POSITION"));
        break;
    case 8042:
        s.log(QStringLiteral("Обновление таблицы архива параметров Lis200"));
        s.keepPrimaryKey(QStringLiteral("PK_PARAMARC"), QStringLiteral("DEVNUM,PARAMDATE,PARAMLABEL"));
        // The key covers DEVNUM, PARAMDATE and PARAMLABEL, and the following lines may touch all
        // three. It therefore comes off once for the whole block instead of once for each column.
        s.dropConstraint(QStringLiteral("PK_PARAMARC"));
        if (s.type(kDevNum) != ftBigint)
            s.run(QStringLiteral("PARAMARC_UPDATE_DEVNUM"));
        // The type is read again after the script, so this call is left out when the script has
        // done its work.
        if (s.type(kDevNum) != ftBigint)
            s.colNN(kDevNum, ftBigint);
        if (s.type(QStringLiteral("PARAMDATE")) != ftTimestamp)
            s.colNN(QStringLiteral("PARAMDATE"), ftTimestamp);
        if (s.type(QStringLiteral("PARAMLABEL")) != ftVarchar)
            s.colNN(QStringLiteral("PARAMLABEL"), ftVarchar, 20);
        s.col(QStringLiteral("PARAMVALUE"), ftVarchar, 24);
        if (s.type(QStringLiteral("PARAMUNIT")) != ftVarchar)
            s.col(QStringLiteral("PARAMUNIT"), ftVarchar, 10);
        // The generator must be there before the ID column is filled from it, and the trigger is
        // added after the old rows have their numbers.
        if (!s.hasGenerator(QStringLiteral("PARAMARC_ID_GEN")))
            s.run(QStringLiteral("PARAMARC_ADD_GEN"));
        if (s.type(kId) != ftInteger) {
            s.col(kId, ftInteger);
            s.fillId(QStringLiteral("PARAMARC_ID_GEN"));
        }
        s.pk(QStringLiteral("PK_PARAMARC"), QStringLiteral("DEVNUM,PARAMDATE,PARAMLABEL"));
        if (!s.hasTrigger())
            s.run(QStringLiteral("PARAMARC_TRIG_ID"));
        s.run(QStringLiteral("PARAMARC_ALTER_POSITION"));
        break;
    case 8043:
        s.log(QStringLiteral("Обновление таблицы описания параметров Lis200"));
        // The key goes on before the parameter descriptions are refreshed. If stored rows repeat a
        // PARAMLABEL, adding it throws and the refresh is not reached.
        s.pk(QStringLiteral("PK_PARAMDICT"), QStringLiteral("PARAMLABEL"));
        common::RefreshParamDict(s.db(), common::paramDictResourceText());
        break;
    case 8044:
        s.log(QStringLiteral("Обновление таблицы системных статусов Lis200"));
        if (!s.hasColumn(kFlowNum))
            s.run(QStringLiteral("SYSSTAT_ADD_FLOWNUM"));
        s.run(QStringLiteral("SYSSTAT_UPDATE_TRIGGER_BI"));
        s.run(QStringLiteral("SYSSTAT_UPDATE_FLOWNUM"));
        // With DEVNUM already BIGINT the step ends here, before the key is registered or dropped.
        // On such a table the key is not touched and restoreKeys has nothing to check.
        if (s.type(kDevNum) == ftBigint)
            break;
        s.keepPrimaryKey(QStringLiteral("PK_SYSSTAT"), QStringLiteral("DEVNUM,GLNUM,ARCNUM,DEVDATE"));
        s.dropConstraint(QStringLiteral("PK_SYSSTAT"));
        s.run(QStringLiteral("SYSSTAT_UPDATE_DEVNUM"));
        s.pk(QStringLiteral("PK_SYSSTAT"), QStringLiteral("DEVNUM,GLNUM,ARCNUM,DEVDATE"));
        break;
    case 8049:
        s.log(QStringLiteral("Обновление таблицы приборов виртуальных узлов"));
        // Despite the UNQ1 prefix this is added as a primary key. Both the registration and the
        // final pk call use the same name and columns.
        s.keepPrimaryKey(QStringLiteral("UNQ1_VIRTNODEDEVS"), QStringLiteral("VIRTNODEID,DEVNUM,FLOWNUM"));
        s.dropConstraint(QStringLiteral("UNQ1_VIRTNODEDEVS"));
        if (s.type(kDevNum) != ftBigint)
            s.colNN(kFlowNum, ftSmallint, 0, QStringLiteral("1"));
        s.logRun(QStringLiteral("Обновление поля виртуальных узлов"), QStringLiteral("VIRTNODEDEVS_UPDATE_DEVNUM"));
        if (s.type(kFlowNum) != ftSmallint) {
            s.logTime();
            s.run(QStringLiteral("VIRTNODEDEVS_ALTER_FLOWNUM"));
        }
        // FLOWNUM is part of the key added next, and a primary key takes no nulls. This call sets
        // NOT NULL when it is still missing and first writes 1 into rows without a value.
        s.colNN(kFlowNum, ftSmallint, 0, QStringLiteral("1"));
        s.pk(QStringLiteral("UNQ1_VIRTNODEDEVS"), QStringLiteral("VIRTNODEID,DEVNUM,FLOWNUM"));
        break;
    case 8051:
        s.log(QStringLiteral("Обновление таблицы каналов связи"));
        // The trigger is removed at the start so that, unless the table has another one, the
        // hasTrigger test further down is false and the trigger script installs it anew. The
        // unique constraint in the next line is not added back by this step.
        s.dropTrigger(QStringLiteral("X_CHANNEL_BI"));
        s.dropConstraint(QStringLiteral("UNQ2_X_CHANNEL"));
        // The order inside this branch matters: the key must be off before col(), which asks for a
        // nullable column, and the IDs must be filled before the key returns, as a primary key
        // accepts no nulls.
        if (s.type(kId) != ftInteger) {
            s.keepPrimaryKey(QStringLiteral("PK_X_CHANNEL"), kId);
            s.dropConstraint(QStringLiteral("PK_X_CHANNEL"));
            s.col(kId, ftInteger);
            s.fillId(QStringLiteral("GEN_X_CHANNEL_ID"));
            s.pk(QStringLiteral("PK_X_CHANNEL"), kId);
        }
        s.colNN(QStringLiteral("COMMSERVERID"), ftInteger, 0, QStringLiteral("1"));
        s.col(QStringLiteral("MODEMID"), ftInteger, 0, QStringLiteral("1"));
        // The default is written as a quoted string because the column has a length. If the column
        // exists but allows nulls, its empty rows get this text before NOT NULL is set.
        s.colNN(QStringLiteral("CHANTYPE"), ftVarchar, 64, QStringLiteral("Модемный"));
        s.col(kDevNum, ftBigint);
        if (s.type(kDevNum) != ftBigint)
            s.run(QStringLiteral("X_CHANNEL_UPDATE_DEVNUM"));
        s.col(QStringLiteral("NAME"), ftVarchar, 50);
        s.col(QStringLiteral("MOBILEOPERATORID"), ftInteger);
        s.col(QStringLiteral("COMPORT"), ftInteger);
        s.colNN(QStringLiteral("INITPARAMS"), ftVarchar, 16, QStringLiteral("19200,N,8,1"));
        s.colNN(QStringLiteral("VIRTUAL"), ftYesNo, 0, QStringLiteral("N"));
        // Changes rows that still hold a null and leaves existing choices alone.
        s.fillText(QStringLiteral("VIRTUAL"), QStringLiteral("N"));
        if (!s.hasTrigger())
            s.logRun(QStringLiteral("Обновление триггера каналов связи"), QStringLiteral("X_CHANNEL_TRIG_ID"));
        s.logRun(QStringLiteral("Обновление позиций полей каналов связи"), QStringLiteral("X_CHANNEL_ALTER_POSITION"));
        if (s.type(QStringLiteral("COMPORT")) != ftInteger)
            s.run(QStringLiteral("X_CHANNEL_UPDATE_COMPORT"));
        // The scheduler's fresh queue looks a device's channels up by device and port.
        s.index(QStringLiteral("X_CHANNEL_IDX1"), QStringLiteral("DEVNUM, COMPORT"));
        break;
    case 8052:
        s.log(QStringLiteral("Обновление таблицы конфигурации сервера"));
        s.keepPrimaryKey(QStringLiteral("PK_X_COMMSERVER"), kId);
        if (s.type(kId) != ftInteger) {
            s.dropConstraint(QStringLiteral("PK_X_COMMSERVER"));
            s.col(kId, ftInteger);
            s.fillId(QStringLiteral("GEN_X_COMMSERVER_ID"));
        }
        // Outside the branch, so a table that has lost its key gets one even when its ID is
        // already an INTEGER. If the key is there, nothing happens.
        s.pk(QStringLiteral("PK_X_COMMSERVER"), kId);
        if (s.type(QStringLiteral("NAME")) != ftChar)
            s.colNN(QStringLiteral("NAME"), ftChar, 128);
        if (s.type(QStringLiteral("IPADDRESS")) != ftChar) {
            // The constraint comes off before IPADDRESS is changed. It is neither registered with
            // the step nor added again.
            s.dropConstraint(QStringLiteral("UNQ2_X_COMMSERVER"));
            s.colNN(QStringLiteral("IPADDRESS"), ftChar, 20);
        }
        s.colNN(QStringLiteral("PORT"), ftInteger);
        s.col(QStringLiteral("SOCKETLEVEL"), ftChar, 50);
        break;
    case 8054:
        s.log(QStringLiteral("Обновление таблицы событий при опросе"));
        if (s.type(kId) != ftInteger) {
            s.keepPrimaryKey(QStringLiteral("PK_X_EVENT"), kId);
            // Same order as for the other tables whose ID is the key: drop it, see to the column,
            // fill missing numbers, add the key again.
            s.dropConstraint(QStringLiteral("PK_X_EVENT"));
            s.colNN(kId, ftInteger);
            s.fillId(QStringLiteral("GEN_X_EVENTLOG_ID"));
            s.pk(QStringLiteral("PK_X_EVENT"), kId);
        }
        s.dropConstraint(QStringLiteral("UNQ1_X_EVENT"));
        s.colNN(QStringLiteral("MESSAGE"), ftChar, 256);
        break;
    case 8055:
        s.log(QStringLiteral("Обновление таблицы групп приборов"));
        if (s.type(kId) != ftInteger) {
            s.keepPrimaryKey(QStringLiteral("PK_X_GROUP"), kId);
            s.dropConstraint(QStringLiteral("PK_X_GROUP"));
            s.colNN(kId, ftInteger);
            s.fillId(QStringLiteral("GEN_X_GROUP_ID"));
            s.pk(QStringLiteral("PK_X_GROUP"), kId);
        }
        // The column is tested by name alone, so one of another type also counts as present and
        // the script is skipped.
        if (!s.hasColumn(QStringLiteral("MESSAGE")))
            s.run(QStringLiteral("X_GROUP_ADD_MESSAGE"));
        break;
    case 8057:
        s.log(QStringLiteral("Обновление таблицы приборов опроса"));
        if (s.type(kDevNum) != ftBigint) {
            // The membership table's constraints are its own step's (it drops them); only the key is kept here.
            s.keepPrimaryKey(QStringLiteral("PK_X_DEVICE"), kDevNum);
            // Firebird does not drop a primary key while a foreign key refers to it. The reference
            // in X_GROUPDEVICE therefore goes first, and this is why the other table's name is
            // passed.
            s.dropConstraint(QStringLiteral("FK_X_GROUPDEVICE_2"), QStringLiteral("X_GROUPDEVICE"));
            s.dropConstraint(QStringLiteral("PK_X_DEVICE"));
            s.logTime();
            s.run(QStringLiteral("X_DEVICE_UPDATE_DEVNUM"));
            // The key must be back before the script for X_GROUPDEVICE runs, since a foreign key
            // can point only to a primary or unique key.
            s.pk(QStringLiteral("PK_X_DEVICE"), kDevNum);
            s.logTime();
            s.run(QStringLiteral("X_GROUPDEVICE_ADD_CONSTRAIN"));
        }
        s.colNN(QStringLiteral("DEVTYPE"), ftChar, 10);
        if (s.type(QStringLiteral("MOBILEOPERATORID")) != ftInteger)
            s.col(QStringLiteral("MOBILEOPERATORID"), ftInteger);
        if (s.type(QStringLiteral("MODEMID")) != ftInteger)
            s.col(QStringLiteral("MODEMID"), ftInteger);
        s.col(QStringLiteral("ACCESSCODE"), ftChar, 16, QStringLiteral("52718364"));
        s.col(QStringLiteral("ACCESSLEVEL"), ftChar, 1, QStringLiteral("s"));
        // T_YESNO takes its default as a quoted 'Y', although no length is given. The two SMALLINT
        // columns below get theirs as the plain numbers 2 and 0.
        s.colNN(QStringLiteral("LIVE"), ftYesNo, 0, QStringLiteral("Y"));
        s.colNN(QStringLiteral("FREQUENCY"), ftSmallint, 0, QStringLiteral("2"));
        s.colNN(QStringLiteral("SILENCECOUNT"), ftSmallint, 0, QStringLiteral("0"));
        for (const char *c : {"ENQUERY_DATE", "RECENT_START", "RECENT_STOP", "BYGONE_START", "BYGONE_STOP",
                              "PATCHING_DATE", "SWIFT_DATE"})
            s.col(QString::fromLatin1(c), ftTimestamp);
        if (s.type(QStringLiteral("RINT2")) != ftInteger)
            s.run(QStringLiteral("X_DEVICE_UPDATE_RINT2"));
        break;
    case 8059:
        s.log(QStringLiteral("Обновление таблицы группы приборов опроса"));
        // These constraints are removed for good as far as this step goes; it does not add them
        // again. They come off before DEVNUM is converted.
        for (const char *c : {"FK_X_GROUPDEVICE_1", "FK_X_GROUPDEVICE_2", "UNQ1_X_GROUPDEVICE", "UNQ2_X_GROUPDEVICE"})
            s.dropConstraint(QString::fromLatin1(c));
        if (s.type(kDevNum) != ftBigint) {
            s.logTime();
            s.run(QStringLiteral("X_GROUPDEVICE_UPDATE_DEVNUM"));
        }
        break;
    case 8090:
        // The missing generator is the sign that the script has not been run yet; when it exists
        // the step changes nothing.
        if (!s.hasGenerator(QStringLiteral("ALARMEK280_ID_GEN")))
            s.logRun(QStringLiteral("Добавление поля в таблицу описания дискретных входов"),
                     QStringLiteral("ALARMEK280_ID_GEN"));
        break;
    case 8091:
        s.log(QStringLiteral("Обновление таблицы интервального архива Modbus"));
        if (!s.hasGenerator(QStringLiteral("GEN_MB_EK_ARCHIVE_ID")))
            s.gen(QStringLiteral("GEN_MB_EK_ARCHIVE_ID"));
        if (!s.hasTrigger())
            s.run(QStringLiteral("MB_EK_ARCHIVE_TRIG_ID"));
        if (s.type(kId) != ftInteger)
            s.col(kId, ftInteger);
        // This runs after the column is sure to exist and numbers the rows that were stored
        // without an ID.
        s.fillId(QStringLiteral("GEN_MB_EK_ARCHIVE_ID"));
        // Wide enough for the status list of any 32-bit value.
        for (const char *c : {"STATUS2", "STATUS4", "STATUS6", "STATUS7", "SYSSTATUS"})
            s.col(QString::fromLatin1(c), ftChar, 86);
        // The read-out looks up a record by device and record number.
        s.index(QStringLiteral("MB_EK_ARCHIVE_IDX1"), QStringLiteral("DEVNUM, RECORDNUMBER"));
        break;
    case 8092:
        s.log(QStringLiteral("Обновление таблицы архива параметров Modbus"));
        // A VARCHAR column is left as it is. Without the test, a VARCHAR shorter than 52 would be
        // reported as too short and altered to CHAR(52).
        if (s.type(QStringLiteral("SYSSTATUS")) != ftVarchar)
            s.col(QStringLiteral("SYSSTATUS"), ftChar, 52);
        if (!s.hasGenerator(QStringLiteral("GEN_MB_EK_PARAM_ID")))
            s.run(QStringLiteral("GEN_MB_EK_PARAM_ID"));
        if (s.type(kId) != ftInteger)
            s.col(kId, ftInteger);
        if (!s.hasTrigger())
            s.run(QStringLiteral("MB_EK_PARAM_TRIG_ID"));
        s.fillId(QStringLiteral("GEN_MB_EK_PARAM_ID"));
        break;
    case 8093:
        s.log(QStringLiteral("Обновление таблицы параметризации Modbus"));
        if (s.type(QStringLiteral("SYSSTATUS")) != ftVarchar)
            s.col(QStringLiteral("SYSSTATUS"), ftChar, 52);
        // A time without a length, so this adds the column when it is missing and otherwise looks
        // just at its NOT NULL flag.
        s.col(QStringLiteral("DAYBEGIN"), ftTime);
        for (const char *c : {"PRESSUREBFLOW2", "TEMPERATUREBFLOW2", "MEASPRESSUREFLOW2", "MEASTEMPERATUREFLOW2",
                              "CORRFACTORFLOW2", "GASCOMPRESSFACTORFLOW2", "SUBSTPRESVFLOW2", "SUBSTTEMPVFLOW2",
                              "CONTENTN2FLOW2", "CONTENTH2FLOW2", "CONTENTCO2FLOW2", "CONTENTCO2FLOW2",
                              "CONTENTCO2FLOW2", "DENSITYGASNCFLOW2", "OPERATINGGASCONSFLOW2", "STANDARTGASCONSFLOW2",
                              "CALORIFICVALUEFLOW2", "COEFDENSITYFLOW2", "PRESSUREFLOW2", "TEMPERATUREFLOW2",
                              "WORKINGVOLFLOW2", "STANDARTVOLFLOW2"})
            s.col(QString::fromLatin1(c), ftDouble);
        break;
    case 8094:
        s.log(QStringLiteral("Обновление таблицы параметров"));
        // The test is true for a missing column too, which is then added. The rest follows the
        // order of idPattern: generator, column, trigger, fill.
        if (s.type(QStringLiteral("PARAMDATE")) != ftTimestamp)
            s.col(QStringLiteral("PARAMDATE"), ftTimestamp);
        if (!s.hasGenerator(QStringLiteral("GEN_QSONIC_PARAM_ID")))
            s.gen(QStringLiteral("GEN_QSONIC_PARAM_ID"));
        if (s.type(kId) != ftInteger)
            s.col(kId, ftInteger);
        if (!s.hasTrigger())
            s.run(QStringLiteral("QSONIC_PARAM_TRIG_ID"));
        s.fillId(QStringLiteral("GEN_QSONIC_PARAM_ID"));
        break;
    case 8096:
        // The names are built from the table's name: QSONIC_PATHPARAM uses the generator
        // GEN_QSONIC_PATHPARAM_ID and the script QSONIC_PATHPARAM_TRIG_ID.
        s.idPattern(QStringLiteral("GEN_%1_ID").arg(t), t + QStringLiteral("_TRIG_ID"));
        // Diagnostic bits of a path: the decimal text of a 32-bit value.
        s.col(QStringLiteral("DIAGBIT"), ftChar, 11);
        break;
    case 8097:
    case 8098:
    case 8099:
    case 8100:
    case 8101:
    case 8102:
    case 8117:
    case 8118:
    case 8119:
        // These numbers share one rule, with names made from the table. Step 8100 is
        // MMS_Q_HOURS_ARC, so it uses GEN_MMS_Q_HOURS_ARC_ID and MMS_Q_HOURS_ARC_TRIG_ID and gets
        // the index MMS_Q_HOURS_ARC_IDX1. Steps 8117 to 8119 stop after the ID, since the index is
        // limited to numbers up to 8102. A table joins this group only if a trigger script of that
        // name exists.
        s.idPattern(QStringLiteral("GEN_%1_ID").arg(t), t + QStringLiteral("_TRIG_ID"));
        // The journal readers look entries up by device and entry number.
        if (id <= 8102)
            s.index(t + QStringLiteral("_IDX1"), QStringLiteral("DEVNUM, NUMBERRECORD"));
        break;
    case 8109:
        // The type alone decides whether the script runs, so a DEVADDR that is already CHAR is
        // left alone whatever its length.
        if (s.type(QStringLiteral("DEVADDR")) != ftChar)
            s.logRun(QStringLiteral("Изменение типа поля Lis200"), QStringLiteral("LIS200_OPTION_UPDATE_DEVADDR"));
        if (!s.hasColumn(QStringLiteral("USERLEVEL")))
            s.col(QStringLiteral("USERLEVEL"), ftInteger);
        break;
    case 8110:
        s.log(QStringLiteral("Обновление таблицы параметризации опций пользователя"));
        if (s.type(QStringLiteral("SECONDNAME")) != ftChar)
            s.col(QStringLiteral("SECONDNAME"), ftChar, 40);
        break;
    default:
        // A table that exists and has no case here, such as ERRCODES (8036), needs no correction.
        // It still has an entry in creations() for the day it is missing.
        break;
    }
}

// Creation texts and scripts of the tables; a table without an entry has no step.
struct Creation {
    const char *text;
    const char *script = nullptr;  // CREATE_<table> when null
};

const std::map<int, Creation> &creations()
{
    // The texts are written to the log as UTF-8 and the keys are the numbers from tableNames(). A
    // script is named where CREATE_ plus the table's name would not fit: CONNECTOPT is made by
    // CREATE_CONNECTOPTION. Number 8082 has no table name at all, so it counts as missing on each
    // run and takes the creation path with CREATE_INTTC.
    static const std::map<int, Creation> c = {
        {8031, {"Создание таблицы актуальных значений Lis200"}},
        {8032, {"Создание таблицы аудита Lis200"}},
        {8033, {"Создание таблицы потребителей"}},
        {8034, {"Создание таблицы суточного архива Lis200"}},
        {8035, {"Создание таблицы устройств"}},
        {8036, {"Создание таблицы описания ошибок Lis200"}},
        {8037, {"Создание таблицы интервального архива Lis200"}},
        {8038, {"Создание таблицы потребления Lis200"}},
        {8039, {"Создание таблицы замков"}},
        {8040, {"Создание таблицы журналов"}},
        {8041, {"Создание таблицы месячного архива Lis200"}},
        {8042, {"Создание таблицы архива параметров Lis200"}},
        {8043, {"Создание таблицы описания параметров Lis200"}},
        {8044, {"Создание таблицы системных статусов Lis200"}},
        {8045, {"Создание таблицы событий Lis200"}},
        {8046, {"Создание таблицы пересчета ед.измерений"}},
        {8047, {"Создание таблицы пользователей"}},
        {8048, {"Создание таблицы версии БД"}},
        {8049, {"Создание таблицы приборов виртуальных узлов"}},
        {8050, {"Создание таблицы виртуальных узлов"}},
        {8051, {"Создание таблицы каналов связи"}},
        {8052, {"Создание таблицы конфигурации сервера"}},
        {8053, {"Создание таблицы мобильных операторов"}},
        {8054, {"Создание таблицы событий при опросе"}},
        {8055, {"Создание таблицы групп приборов"}},
        {8056, {"Создание таблицы модемов"}},
        {8057, {"Создание таблицы приборов опроса"}},
        {8058, {"Создание таблицы пропусков считанных данных"}},
        {8059, {"Создание таблицы группы приборов опроса"}},
        {8060, {"Создание таблицы системы"}},
        {8061, {"Создание таблицы архива датчиков КПРГ"}},
        {8062, {"Создание таблицы потребителей КПРГ"}},
        {8063, {"Создание таблицы ПУГ КПРГ"}},
        {8064, {"Создание таблицы описания событий КПРГ"}},
        {8065, {"Создание таблицы архива событий КПРГ"}},
        {8066, {"Создание таблицы интервального архива КПРГ"}},
        {8067, {"Создание таблицы замков КПРГ"}},
        {8068, {"Создание таблицы описания параметров КПРГ"}},
        {8069, {"Создание таблицы архива параметров КПРГ"}},
        {8070, {"Создание таблицы производителя КПРГ"}},
        {8071, {"Создание таблицы датчиков КПРГ"}},
        {8072, {"Создание таблицы класса КПРГ"}},
        {8073, {"Создание таблицы типов датчиков КПРГ"}},
        {8074, {"Создание таблицы СМС КПРГ"}},
        {8075, {"Создание таблицы ед.измерения КПРГ"}},
        {8076, {"Создание таблицы описания зон КПРГ"}},
        {8077, {"Создание таблицы архива БПЭК"}},
        {8078, {"Создание таблицы архива СМС"}},
        {8079, {"Создание таблицы архива датчиков БПЭК"}},
        {8082, {"Создание таблицы интервального архива ТС", "CREATE_INTTC"}},
        {8090, {"Создание таблицы описания дискретных входов Lis200"}},
        {8091, {"Создание таблицы интервального архива Modbus"}},
        {8092, {"Создание таблицы архива параметров Modbus"}},
        {8093, {"Создание таблицы параметризации Modbus"}},
        {8094, {"Создание таблицы параметров"}},
        {8095, {"Создание таблицы параметризации"}},
        {8096, {"Создание таблицы архива данных путей"}},
        {8097, {"Создание таблицы суточного архива"}},
        {8098, {"Создание таблицы ошибок"}},
        {8099, {"Создание таблицы архива событий"}},
        {8100, {"Создание таблицы интервального архива"}},
        {8101, {"Создание таблицы метрологических данных"}},
        {8102, {"Создание таблицы системных параметров"}},
        {8107, {"Создание таблицы приборов Modbus"}},
        {8108, {"Создание таблицы приборов"}},
        {8109, {"Создание таблицы параметров соединений Lis200"}},
        {8110, {"Создание таблицы свойств пользователей"}},
        {8111, {"Создание таблицы свойств соединений", "CREATE_CONNECTOPTION"}},
        {8112, {"Создание таблицы группы параметров"}},
        {8113, {"Создание таблицы наименования групп"}},
        {8114, {"Создание таблицы архива параметров"}},
        {8115, {"Создание таблицы архива параметров"}},
        {8116, {"Создание таблицы архива параметров"}},
        {8117, {"Создание таблицы архива событий"}},
        {8118, {"Создание таблицы метрологических данных"}},
        {8119, {"Создание таблицы системных параметров"}},
        {8120, {"Создание таблицы сведений о ПО"}},
        {8121, {"Создание таблицы параметров Modbus"}},
        {8122, {"Создание таблицы названий архивов корректоров"}},
        {8124, {"Создание таблицы месячных архивов", "CREATE_MMS_FC1_MONTHLY_FORWANDREV_ARC"}},
        {8125, {"Создание таблицы дневных архивов", "CREATE_MMS_FC1_DAILY_FORWANDREV_ARC"}},
        {8126, {"Создание таблицы интервальных архивов", "CREATE_MMS_FC1_INTERVAL_FORWANDREV_ARC"}},
        {8127, {"Создание таблицы архива состава газа"}},
        {8128, {"Создание временной таблицы потребления"}},
    };
    return c;
}

// The steps that re-create procedures, the same whether or not anything is missing.
bool procedureStep(const Step &s, int id)
{
    // FC1_CONSUME_ARCHIVE is dropped by steps 8123 and 8129, ahead of the procedure each of them
    // renews, and is created again by 8130. The numbers must keep this order: if 8130 ran before
    // either of the others, the database would be left without the procedure.
    const QString consume = QStringLiteral("FC1_CONSUME_ARCHIVE");
    switch (id) {
    case 8103:
        recreateProcedure(s, QStringLiteral("Удаление процедуры ошибок"), {QStringLiteral("CHANNEL_ERRORS")},
                          QStringLiteral("Создание процедуры ошибок"), QStringLiteral("CREATE_CHANNEL_ERRORS"));
        return true;
    case 8104:
        recreateProcedure(s, QStringLiteral("Удаление процедуры потребления"), {QStringLiteral("GET_INTVAL_ROW")},
                          QStringLiteral("Создание процедуры потребления"), QStringLiteral("CREATE_GET_INTVAL_ROW"));
        return true;
    case 8105:
        recreateProcedure(s, QStringLiteral("Удаление процедуры интервального архива"),
                          {QStringLiteral("INTERVAL_ARCHIVE")}, QStringLiteral("Создание процедуры интервального архива"),
                          QStringLiteral("CREATE_INTERVAL_ARCHIVE"));
        return true;
    case 8106:
        recreateProcedure(s, QStringLiteral("Удаление процедуры журнала ошибок"),
                          {QStringLiteral("LIS200_ERROR_JOURNAL")}, QStringLiteral("Создание процедуры журнала ошибок"),
                          QStringLiteral("CREATE_LIS200_ERROR_JOURNAL"));
        return true;
    case 8123:
        recreateProcedure(s, QStringLiteral("Удаление процедуры сравнения значений"),
                          {consume, QStringLiteral("COMPARE_VALUE")}, QStringLiteral("Создание процедуры сравнения значений"),
                          QStringLiteral("CREATE_COMPARE_VALUE"));
        return true;
    case 8129:
        recreateProcedure(s, QStringLiteral("Удаление процедуры формирования диапазона дат"),
                          {consume, QStringLiteral("FC1_DATE_RANGE")},
                          QStringLiteral("Создание процедуры формирования диапазона дат"),
                          QStringLiteral("CREATE_FC1_DATE_RANGE"));
        return true;
    case 8130:
        recreateProcedure(s, QStringLiteral("Удаление процедуры формирования таблицы потребления"), {consume},
                          QStringLiteral("Создание процедуры формирования таблицы потребления"),
                          QStringLiteral("CREATE_FC1_CONSUME_ARCHIVE"));
        return true;
    default:
        // Tells runStep that the number belongs to a table and still has to be handled.
        return false;
    }
}

void runStep(Step &s, int id, bool create)
{
    // Procedure numbers have no table name and therefore arrive with `create` set. They are dealt
    // with first, so the flag has no effect on them.
    if (procedureStep(s, id))
        return;
    if (!create) {
        // Creation and correction exclude each other within one call: a table that has just been
        // made by its script does not also pass through presentStep.
        presentStep(s, id);
        return;
    }
    const auto &c = creations();
    const auto it = c.find(id);
    if (it == c.end())
        return;
    // In Firebird a generator is an object of its own and stays behind when its table is dropped.
    // It is removed here before the creation script runs.
    if (id == 8044)
        s.dropGenerator(QStringLiteral("GEN_SYSSTAT_ID"));
    s.create(QString::fromUtf8(it->second.text),
             it->second.script ? QString::fromUtf8(it->second.script) : QString());
}

}  // namespace

// Does not let a std::exception out: the error is logged, the number goes into failedSteps and the
// result is false. A caller that handles a single table can therefore go on with the next one. The
// table name is taken from the number, so `create` must agree with what the catalogue says about
// that table.
bool UpgradeTableById(UpgradeRun &run, int id, bool create)
{
    Step step(run, id, TableNameById(id));
    bool ok = true;
    try {
        runStep(step, id, create);
    } catch (const std::exception &e) {
        step.fail(step.table(), QString::fromUtf8(e.what()));
        ok = false;
    }
    // Runs after success and failure alike, because a key may be missing in both cases. The number
    // is added to failedSteps once, even if both the step and a key failed.
    if (!step.restoreKeys())
        ok = false;
    if (!ok)
        run.failedSteps << id;
    return ok;
}

QList<int> UpgradeAllTables(UpgradeRun &run, common::ProgressSink *progress)
{
    FirebirdDatabase &db = databaseOf(run);
    run.failedSteps.clear();
    // This runs before the loop and outside its try block, so an exception from it ends the whole
    // phase instead of counting as one failed step.
    RunNamedScript(run, QStringLiteral("FIX_DB_ERRORS"));
    for (int id = kFirstTableStep; id <= kLastTableStep; ++id) {
        // A stop request is looked at between steps, so a table is not left in the middle of its
        // changes. The list returned then holds the failures up to that point.
        if (run.stopRequested && run.stopRequested())
            break;
        const QString table = TableNameById(id);
        bool create = false;
        try {
            // An earlier step may have lost the connection; it is opened again here so that one
            // failure does not carry over to the tables after it.
            if (!db.connected())
                db.open();
            create = TableIsMissing(db, table);
        } catch (const std::exception &e) {
            logStepFailure(run, id, table, QString::fromUtf8(e.what()));
            run.failedSteps << id;
            // Without an answer from the catalogue it is not known whether to create or correct,
            // so the step is recorded as failed and skipped.
            continue;
        }
        // Steps without a table name also arrive with `create` set, but there is no missing table
        // to report for them. A number such as 8080, with neither a name nor a creation entry,
        // passes through UpgradeTableById without a change.
        if (create && table != kNoTableName)
            AppendProcessLog(run, QStringLiteral("Таблица не найдена: ") + table);
        UpgradeTableById(run, id, create);
        PauseRun(run, 10);
        if (progress)
            progress->setPosition(progress->position() + 1);
    }
    return run.failedSteps;
}

}  // namespace quorvel::dbupgrade
