#include "transfer/TransportDatabaseCheck.h"

#include "common/FirebirdAttachment.h"
#include "common/FirebirdDatabase.h"
#include "common/GasTreeDb.h"
#include "common/LockWait.h"

#include <QSet>

namespace quorvel::transfer {

namespace gdb = common::gastreedb;

namespace {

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
    common::FirebirdAttachment attachment;
    try {
        attachment.attach(database, user, password, {.noDatabaseTriggers = true});
        return attachment.texts("SELECT TRIM(RDB$TRIGGER_NAME) FROM RDB$TRIGGERS WHERE RDB$TRIGGER_TYPE >= 8192",
                                TransportRequestBoundMs());
    } catch (const common::FirebirdError &e) {
        throw TransferError(QStringLiteral("DatabaseTriggerNames: ") + QString::fromUtf8(e.what()));
    }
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
