#include "transfer/TransportDatabaseCheck.h"

#include "common/FirebirdAttachment.h"
#include "common/FirebirdDatabase.h"
#include "common/GasTreeDb.h"
#include "common/LockWait.h"

#include "common/Win1251.h"

#include <QRegularExpression>
#include <QHash>
#include <QSet>
#include <QStringDecoder>

#include <algorithm>
#include <optional>

#include <ibase.h>

namespace quorvel::transfer {

namespace gdb = common::gastreedb;

namespace {

// The text of a literal's bytes in its character set (the low byte of its text type), when that set is one a
// connection of the suite's scripts speaks and the bytes are text of it.
std::optional<QString> literalText(int charset, const QByteArray &bytes)
{
    const bool ascii = std::all_of(bytes.begin(), bytes.end(), [](char c) { return uchar(c) < 0x80; });
    switch (charset) {
    case 0:  // NONE: its bytes are taken as they stand; only plain ASCII means the same in every set
    case 2:  // ASCII
        return ascii ? std::optional<QString>(QString::fromLatin1(bytes)) : std::nullopt;
    case 3:  // UNICODE_FSS
    case 4: {  // UTF8
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString text = utf8(bytes);
        return utf8.hasError() ? std::nullopt : std::optional<QString>(text);
    }
    case 52:  // WIN1251
        return common::fromWin1251(bytes);
    default:
        return std::nullopt;
    }
}

// One literal line of the printer, "blr_literal, blr_text2, 52,0, 1,0, 'N',": the text type's two bytes, the
// length's two bytes, then each byte as a quoted letter or its signed value.
QString normalizedLiteral(const QString &line)
{
    static const QRegularExpression literal(
        QStringLiteral("^(\\s*)blr_literal, blr_text2, (\\d+),(\\d+), (\\d+),(\\d+), (.*)$"));
    const QRegularExpressionMatch m = literal.match(line);
    if (!m.hasMatch())
        return line;
    const int charset = m.captured(2).toInt();
    const int collation = m.captured(3).toInt();
    const int length = m.captured(4).toInt() + 256 * m.captured(5).toInt();
    QByteArray bytes;
    for (const QString &token : m.captured(6).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QString t = token.trimmed();
        bool ok = false;
        if (t.size() == 3 && t.startsWith(u'\'') && t.endsWith(u'\''))
            bytes += char(t.at(1).toLatin1());
        else if (const int v = t.toInt(&ok); ok && v >= -128 && v <= 255)
            bytes += char(v);
        else
            return line;
    }
    const std::optional<QString> text = bytes.size() == length ? literalText(charset, bytes) : std::nullopt;
    if (!text)
        return line;
    return m.captured(1) + QStringLiteral("blr_literal, text, collation %1, \"").arg(collation) + *text + u'"';
}

}  // namespace

QByteArray CompiledCodeKey(const QByteArray &blr)
{
    // The engine's own reader of compiled code walks it verb by verb, so a literal is known by its place in the
    // code and never by bytes that happen to look like one; code it cannot read is compared byte for byte.
    QStringList lines;
    const auto collect = [](void *into, ISC_SHORT, const char *line) {
        static_cast<QStringList *>(into)->append(QString::fromLatin1(line));
    };
    if (blr.isEmpty() || fb_print_blr(reinterpret_cast<const ISC_UCHAR *>(blr.constData()), ISC_ULONG(blr.size()),
                                      collect, &lines, 0) != 0)
        return QByteArrayLiteral("raw:") + blr;
    for (QString &line : lines)
        line = normalizedLiteral(line);
    return QByteArrayLiteral("blr:") + lines.join(u'\n').toUtf8();
}

namespace {

// The key of a row: its values after the first (the name shown), as bytes; compiled code by CompiledCodeKey.
QByteArray rowKey(const gdb::Row &row, int from)
{
    QByteArray key;
    for (int i = from; i < row.values.size(); ++i) {
        const QVariant &v = row.values.at(i);
        key += v.metaType().id() == QMetaType::QByteArray ? CompiledCodeKey(v.toByteArray()) : v.toString().toUtf8();
        key += '\x1f';
    }
    return key;
}

// Objects whose definition must be one of the schema's (its temporary tables, triggers, procedures, domain checks
// and expression indexes), and objects the schema never has.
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
    // An expression index computes its keys with code of its own, also while rows are read.
    {"SELECT TRIM(RDB$INDEX_NAME), TRIM(RDB$INDEX_NAME), COALESCE(TRIM(RDB$RELATION_NAME), ''), RDB$EXPRESSION_BLR "
     "FROM RDB$INDICES WHERE RDB$EXPRESSION_BLR IS NOT NULL",
     "индекс по выражению", 1},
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

QStringList ForeignTransportColumns(common::FirebirdDatabase &transport, common::FirebirdDatabase &schema)
{
    const QString sql = QStringLiteral(
        "SELECT TRIM(rf.RDB$RELATION_NAME), TRIM(rf.RDB$FIELD_NAME), f.RDB$FIELD_TYPE, f.RDB$FIELD_SUB_TYPE, "
        "f.RDB$FIELD_LENGTH, f.RDB$CHARACTER_LENGTH, f.RDB$FIELD_PRECISION, f.RDB$FIELD_SCALE, "
        "TRIM(cs.RDB$CHARACTER_SET_NAME), f.RDB$DIMENSIONS FROM RDB$RELATION_FIELDS rf "
        "JOIN RDB$RELATIONS r ON r.RDB$RELATION_NAME = rf.RDB$RELATION_NAME "
        "JOIN RDB$FIELDS f ON f.RDB$FIELD_NAME = rf.RDB$FIELD_SOURCE "
        "LEFT JOIN RDB$CHARACTER_SETS cs ON cs.RDB$CHARACTER_SET_ID = f.RDB$CHARACTER_SET_ID "
        "WHERE COALESCE(r.RDB$SYSTEM_FLAG, 0) = 0 ORDER BY rf.RDB$RELATION_NAME, rf.RDB$FIELD_POSITION");
    const auto typeOf = [](const gdb::Row &r) {
        QString type = ColumnTypeText(r.value(2).toInt(), r.value(3).toInt(), r.value(4).toInt(), r.value(5),
                                      r.value(6).toInt(), r.value(7).toInt(), r.value(8).toString());
        if (type.isEmpty())
            type = QStringLiteral("тип %1").arg(r.value(2).toInt());
        if (!r.value(9).isNull())
            type += QStringLiteral(" (массив)");
        return type;
    };
    QHash<QString, QHash<QString, QString>> tables;
    for (const gdb::Row &r : gdb::rows(schema, sql))
        tables[r.value(0).toString()].insert(r.value(1).toString(), typeOf(r));
    QStringList foreign;
    for (const gdb::Row &r : gdb::rows(transport, sql)) {
        const auto table = tables.constFind(r.value(0).toString());
        if (table == tables.constEnd())
            continue;  // a table of its own is never read
        const QString name = r.value(0).toString() + u'.' + r.value(1).toString();
        const auto column = table->constFind(r.value(1).toString());
        if (column == table->constEnd())
            foreign << QStringLiteral("столбец %1, которого нет в схеме").arg(name);
        else if (typeOf(r) != *column)
            foreign << QStringLiteral("столбец %1 типа %2 вместо %3").arg(name, typeOf(r), *column);
    }
    return foreign;
}

QString TransportColumnsRefusalText(const QStringList &columns)
{
    constexpr int kNamed = 10;
    QString text = QStringLiteral("ТФ не принят: таблицы его базы данных не такие, как в схеме КВОРВЕЛ: ") +
                   columns.mid(0, kNamed).join(QStringLiteral(", "));
    if (columns.size() > kNamed)
        text += QStringLiteral(" и ещё %1").arg(columns.size() - kNamed);
    return text;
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
