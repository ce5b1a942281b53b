#include "transfer/TransportDatabaseCheck.h"

#include "common/FirebirdAttachment.h"
#include "common/FirebirdDatabase.h"
#include "common/GasTreeDb.h"
#include "common/LockWait.h"

#include "common/Win1251.h"
#include "transfer/TransferSession.h"

#include <QRegularExpression>
#include <QFile>
#include <QHash>
#include <QtEndian>
#include <QSet>
#include <QStringDecoder>

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <optional>

#include <ibase.h>

namespace quorvel::transfer {

namespace gdb = common::gastreedb;

namespace {

// The header page of on-disk structure 12.0 (the engine's ods.h).
constexpr int kMaxPageSize = 32768;
constexpr char kHeaderPageType = 1;
constexpr char kPageInventoryType = 2;
constexpr quint16 kOdsVersion = 0x800c;  // 12, of the Firebird line
constexpr int kHeaderDataStart = 132;
constexpr int kHeaderEnd = 0;
constexpr int kHeaderFile = 2;
constexpr int kHeaderDifferenceFile = 6;
constexpr quint16 kActiveShadow = 0x1;
constexpr quint16 kCryptProcess = 0x4;
constexpr quint16 kEncrypted = 0x40;
constexpr quint16 kBackupState = 0xc00;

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

QString TransportHeaderRefusal(const QString &database)
{
    const QString refused = QStringLiteral("ТФ не принят: заголовок его базы данных повреждён или не такой, как у "
                                           "баз данных КВОРВЕЛ: ");
    QFile file(database);
    if (!file.open(QIODevice::ReadOnly))
        return refused + file.errorString();
    const qint64 size = file.size();
    const QByteArray header = file.read(kMaxPageSize);
    const auto u16 = [&](int at) { return at + 2 <= header.size() ? qFromLittleEndian<quint16>(header.constData() + at) : 0; };
    const auto u32 = [&](int at) { return at + 4 <= header.size() ? qFromLittleEndian<quint32>(header.constData() + at) : 0; };
    // The header page of the engine's on-disk structure 12.0.
    if (header.size() < kHeaderDataStart || header.at(0) != kHeaderPageType)
        return refused + QStringLiteral("это не база данных Firebird");
    const int pageSize = u16(16);
    if (pageSize != 4096 && pageSize != 8192 && pageSize != 16384 && pageSize != 32768)
        return refused + QStringLiteral("недопустимый размер страницы %1").arg(pageSize);
    if (u16(18) != kOdsVersion || u16(64) != 0)
        return refused + QStringLiteral("структура версии %1.%2, а не 12.0").arg(u16(18) & 0x7fff).arg(u16(64));
    if (size < 2LL * pageSize || size % pageSize != 0)
        return refused + QStringLiteral("размер файла %1 байт не кратен размеру страницы %2").arg(size).arg(pageSize);
    // Page 1 is the first page inventory: with a page size that is not the file's, what stands there is another
    // page, and the engine would wait for ever.
    file.seek(pageSize);
    const QByteArray second = file.read(16);
    if (second.size() < 16 || second.at(0) != kPageInventoryType || qFromLittleEndian<quint32>(second.constData() + 12) != 1)
        return refused + QStringLiteral("размер страницы %1 не совпадает с размером страниц файла").arg(pageSize);
    if (u32(24) != 0)
        return refused + QStringLiteral("у заголовка есть продолжение на странице %1").arg(u32(24));
    const quint16 flags = u16(42);
    if (flags & kActiveShadow)
        return refused + QStringLiteral("файл является теневой копией базы данных");
    if (flags & kBackupState)
        return refused + QStringLiteral("база данных в состоянии резервного копирования");
    if (flags & (kCryptProcess | kEncrypted))
        return refused + QStringLiteral("база данных зашифрована");
    // The header's entries: another file (continuation, difference file) would be opened, and written.
    const int end = u16(66);
    if (end < kHeaderDataStart || end >= pageSize)
        return refused + QStringLiteral("неверная длина заголовка");
    for (int at = kHeaderDataStart; at < end;) {
        const int type = uchar(header.at(at));
        if (type == kHeaderEnd)
            break;
        if (at + 2 > end || at + 2 + uchar(header.at(at + 1)) > end)
            return refused + QStringLiteral("неверная запись заголовка");
        if (type == kHeaderFile || type == kHeaderDifferenceFile)
            return refused + QStringLiteral("заголовок называет другой файл: ") +
                   QString::fromLocal8Bit(header.mid(at + 2, uchar(header.at(at + 1))));
        at += 2 + uchar(header.at(at + 1));
    }
    return {};
}

QStringList DatabaseTriggerNames(const QString &database, const QString &user, const QString &password, int boundMs)
{
    // The first attachment runs on a thread of its own, waited for at most the bound: an attachment the engine
    // cannot end is left to itself and the file refused.
    struct Attempt
    {
        common::FirebirdAttachment attachment;
        QStringList names;
        QString error;
        std::mutex mutex;
        std::condition_variable ended;
        bool done = false;
    };
    const auto attempt = std::make_shared<Attempt>();
    std::thread([attempt, database, user, password, boundMs] {
        QStringList names;
        QString error;
        try {
            attempt->attachment.attach(database, user, password, {.noDatabaseTriggers = true});
            names = attempt->attachment.texts(
                "SELECT TRIM(RDB$TRIGGER_NAME) FROM RDB$TRIGGERS WHERE RDB$TRIGGER_TYPE >= 8192", boundMs);
        } catch (const common::FirebirdError &e) {
            error = QString::fromUtf8(e.what());
        }
        std::lock_guard lock(attempt->mutex);
        attempt->names = names;
        attempt->error = error;
        attempt->done = true;
        attempt->ended.notify_one();
    }).detach();
    std::unique_lock lock(attempt->mutex);
    if (!attempt->ended.wait_for(lock, std::chrono::milliseconds(boundMs), [&] { return attempt->done; }))
        throw TransportRefused(QStringLiteral("ТФ не принят: его база данных не открылась за ") + SecondsText(boundMs));
    if (!attempt->error.isEmpty())
        throw TransferError(QStringLiteral("DatabaseTriggerNames: ") + attempt->error);
    return attempt->names;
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
