#include "transfer/TransportDatabaseCheck.h"

#include "common/FirebirdClient.h"
#include "common/FirebirdDatabase.h"
#include "common/GasTreeDb.h"
#include "common/LockWait.h"

#include <QSet>

#include <string>
#include <vector>

namespace quorvel::transfer {

namespace gdb = common::gastreedb;

namespace {

// One attachment of the client library, detached when the object ends.
class RawAttachment
{
public:
    ~RawAttachment()
    {
        ISC_STATUS_ARRAY status{};
        if (m_statement)
            isc_dsql_free_statement(status, &m_statement, DSQL_drop);
        if (m_transaction)
            isc_rollback_transaction(status, &m_transaction);
        if (m_db)
            isc_detach_database(status, &m_db);
    }

    // Attaches without running database triggers and starts a read-only transaction.
    void attach(const QString &database, const QString &user, const QString &password)
    {
        std::string dpb(1, char(isc_dpb_version1));
        const auto add = [&dpb](char tag, const QByteArray &value) {
            dpb += tag;
            dpb += char(qMin<qsizetype>(value.size(), 255));
            dpb.append(value.constData(), size_t(qMin<qsizetype>(value.size(), 255)));
        };
        add(char(isc_dpb_user_name), user.toUtf8());
        add(char(isc_dpb_password), password.toUtf8());
        add(char(isc_dpb_lc_ctype), "UTF8");
        add(char(isc_dpb_no_db_triggers), QByteArray(1, '\1'));
        const QByteArray name = database.toUtf8();
        ISC_STATUS_ARRAY status{};
        if (isc_attach_database(status, short(name.size()), name.constData(), &m_db, short(dpb.size()), dpb.data()))
            fail(status);
        static char tpb[] = {isc_tpb_version3, isc_tpb_read, isc_tpb_read_committed, isc_tpb_rec_version, isc_tpb_nowait};
        if (isc_start_transaction(status, &m_transaction, 1, &m_db, short(sizeof tpb), tpb))
            fail(status);
    }

    // The first column of the rows of a query whose one column is text, each request bounded.
    QStringList texts(const char *sql)
    {
        ISC_STATUS_ARRAY status{};
        if (isc_dsql_allocate_statement(status, &m_db, &m_statement))
            fail(status);
        std::vector<char> area(XSQLDA_LENGTH(1));
        auto *out = reinterpret_cast<XSQLDA *>(area.data());
        out->version = SQLDA_VERSION1;
        out->sqln = 1;
        if (isc_dsql_prepare(status, &m_transaction, &m_statement, 0, sql, SQL_DIALECT_V6, out))
            fail(status);
        if (out->sqld != 1)
            throw TransferError("DatabaseTriggerNames: one column expected");
        XSQLVAR &var = out->sqlvar[0];
        var.sqltype = SQL_VARYING + 1;
        std::vector<char> data(size_t(var.sqllen) + sizeof(short));
        short null = 0;
        var.sqldata = data.data();
        var.sqlind = &null;
        const int bound = TransportRequestBoundMs();
        {
            const common::LockWaitGuard guard(m_db, bound);
            if (isc_dsql_execute(status, &m_transaction, &m_statement, SQL_DIALECT_V6, nullptr))
                fail(status);
        }
        QStringList rows;
        for (;;) {
            ISC_STATUS fetched = 0;
            {
                const common::LockWaitGuard guard(m_db, bound);
                fetched = isc_dsql_fetch(status, &m_statement, SQL_DIALECT_V6, out);
            }
            if (fetched == 100)
                break;
            if (fetched != 0)
                fail(status);
            if (null)
                continue;
            const auto length = *reinterpret_cast<const unsigned short *>(data.data());
            rows << QString::fromUtf8(data.data() + sizeof(short), qMin<int>(length, var.sqllen)).trimmed();
        }
        isc_dsql_free_statement(status, &m_statement, DSQL_drop);
        m_statement = 0;
        return rows;
    }

private:
    [[noreturn]] static void fail(const ISC_STATUS *status)
    {
        throw TransferError(common::firebirdStatusText(status));
    }

    isc_db_handle m_db = 0;
    isc_tr_handle m_transaction = 0;
    isc_stmt_handle m_statement = 0;
};

// The key of a row: its values after the first (the name shown), as bytes.
QByteArray rowKey(const gdb::Row &row, int from)
{
    QByteArray key;
    for (int i = from; i < row.values.size(); ++i) {
        const QVariant &v = row.values.at(i);
        key += v.metaType().id() == QMetaType::QByteArray ? v.toByteArray() : v.toString().toUtf8();
        key += '\x1f';
    }
    return key;
}

// Objects whose definition must be one of the schema's (its temporary tables, triggers, procedures and domain
// checks), and objects the schema never has.
struct Probe
{
    const char *sql;  // first column the name shown, the others the key compared with the schema's rows
    const char *kind;
    int keyFrom;      // the first key column; 0: no object of this kind is allowed at all
};

const Probe kProbes[] = {
    {"SELECT TRIM(RDB$RELATION_NAME) FROM RDB$RELATIONS WHERE RDB$VIEW_BLR IS NOT NULL OR RDB$RELATION_TYPE = 1",
     "представление", 0},
    {"SELECT TRIM(RDB$RELATION_NAME) FROM RDB$RELATIONS WHERE RDB$EXTERNAL_FILE IS NOT NULL OR RDB$RELATION_TYPE = 2",
     "внешняя таблица", 0},
    {"SELECT TRIM(RDB$RELATION_NAME), TRIM(RDB$RELATION_NAME), RDB$RELATION_TYPE FROM RDB$RELATIONS "
     "WHERE RDB$RELATION_TYPE IN (4, 5)",
     "временная таблица", 1},
    {"SELECT TRIM(RDB$RELATION_NAME) FROM RDB$RELATIONS WHERE RDB$RELATION_TYPE = 3 AND COALESCE(RDB$SYSTEM_FLAG, 0) <> 1",
     "виртуальная таблица", 0},
    {"SELECT TRIM(rf.RDB$RELATION_NAME) || '.' || TRIM(rf.RDB$FIELD_NAME) FROM RDB$RELATION_FIELDS rf "
     "JOIN RDB$FIELDS f ON f.RDB$FIELD_NAME = rf.RDB$FIELD_SOURCE WHERE f.RDB$COMPUTED_BLR IS NOT NULL",
     "вычисляемое поле", 0},
    {"SELECT TRIM(RDB$FUNCTION_NAME) FROM RDB$FUNCTIONS", "функция", 0},
    {"SELECT TRIM(RDB$PACKAGE_NAME) FROM RDB$PACKAGES", "пакет", 0},
    {"SELECT TRIM(RDB$FUNCTION_NAME) FROM RDB$FILTERS", "фильтр BLOB", 0},
    {"SELECT TRIM(RDB$FILE_NAME) FROM RDB$FILES", "вторичный файл или теневая копия", 0},
    {"SELECT TRIM(RDB$TRIGGER_NAME), RDB$TRIGGER_TYPE, COALESCE(TRIM(RDB$RELATION_NAME), ''), RDB$TRIGGER_BLR, "
     "COALESCE(RDB$SYSTEM_FLAG, 0), COALESCE(RDB$ENGINE_NAME, ''), COALESCE(RDB$ENTRYPOINT, '') FROM RDB$TRIGGERS "
     "WHERE RDB$TRIGGER_TYPE < 8192",
     "триггер", 1},
    {"SELECT TRIM(RDB$TRIGGER_NAME) FROM RDB$TRIGGERS WHERE RDB$TRIGGER_TYPE >= 8192", "триггер базы данных", 0},
    {"SELECT TRIM(RDB$PROCEDURE_NAME), TRIM(RDB$PROCEDURE_NAME), RDB$PROCEDURE_BLR, COALESCE(RDB$ENGINE_NAME, ''), "
     "COALESCE(RDB$ENTRYPOINT, ''), COALESCE(TRIM(RDB$PACKAGE_NAME), '') FROM RDB$PROCEDURES",
     "процедура", 1},
    {"SELECT TRIM(RDB$FIELD_NAME), RDB$VALIDATION_BLR FROM RDB$FIELDS WHERE RDB$VALIDATION_BLR IS NOT NULL",
     "проверка значений домена", 1},
};

}  // namespace

int TransportRequestBoundMs()
{
    return qMax(common::DatabaseLockTimeoutMs(), 60000);
}

QStringList DatabaseTriggerNames(const QString &database, const QString &user, const QString &password)
{
    RawAttachment attachment;
    attachment.attach(database, user, password);
    return attachment.texts("SELECT TRIM(RDB$TRIGGER_NAME) FROM RDB$TRIGGERS WHERE RDB$TRIGGER_TYPE >= 8192");
}

QStringList ForeignTransportObjects(common::FirebirdDatabase &transport, common::FirebirdDatabase &schema)
{
    QStringList foreign;
    for (const Probe &probe : kProbes) {
        QSet<QByteArray> known;
        if (probe.keyFrom > 0)
            for (const gdb::Row &row : gdb::rows(schema, QString::fromLatin1(probe.sql)))
                known.insert(rowKey(row, probe.keyFrom));
        for (const gdb::Row &row : gdb::rows(transport, QString::fromLatin1(probe.sql)))
            if (probe.keyFrom == 0 || !known.contains(rowKey(row, probe.keyFrom)))
                foreign << QString::fromUtf8(probe.kind) + u' ' + row.value(0).toString();
    }
    return foreign;
}

QString TransportRefusalText(const QStringList &objects)
{
    constexpr int kNamed = 10;
    QString text = QStringLiteral("ТФ не принят: в его базе данных есть ") + objects.mid(0, kNamed).join(QStringLiteral(", "));
    if (objects.size() > kNamed)
        text += QStringLiteral(" и ещё %1").arg(objects.size() - kNamed);
    return text + QStringLiteral("; транспортная база данных может содержать только таблицы и объекты схемы КВОРВЕЛ, "
                                 "которые не исполняются при чтении");
}

}  // namespace quorvel::transfer
