#include "common/Dictionaries.h"

#include "common/Win1251.h"

#include <QFile>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>

static void initDictionaryResources() { Q_INIT_RESOURCE(Dictionaries); }

namespace quorvel::common {

namespace {

QStringList textLines(const QString &text)
{
    QString t = text;
    if (t.startsWith(QChar(0xFEFF)))
        t.remove(0, 1);
    return t.split(QRegularExpression(QStringLiteral("\r\n|\n|\r")));
}

[[noreturn]] void fail(const QString &what) { throw DictionaryError(what.toStdString()); }

void execBound(QSqlQuery &q, const QString &sql, const QVariantList &values, const QString &context)
{
    if (!q.prepare(sql))
        fail(context + q.lastError().text());
    for (const QVariant &v : values)
        q.addBindValue(v);
    if (!q.exec())
        fail(context + q.lastError().text());
}

}  // namespace

QStringList splitBarFields(const QString &line)
{
    QStringList fields;
    qsizetype pos = 0;
    while (pos < line.size()) {
        const qsizetype bar = line.indexOf(QLatin1Char('|'), pos);
        if (bar < 0) {
            fields << line.mid(pos);
            break;
        }
        fields << line.mid(pos, bar - pos);
        pos = bar + 1;
    }
    return fields;
}

QString paramDictResourceText()
{
    initDictionaryResources();
    QFile f(QStringLiteral(":/dictionaries/PARAMDICT_UPDATE_RESOURCE"));
    if (!f.open(QIODevice::ReadOnly))
        fail(QStringLiteral("PARAMDICT_UPDATE_RESOURCE is missing"));
    return QString::fromUtf8(f.readAll());
}

int RefreshParamDict(QSqlDatabase db, const QString &dictionaryText)
{
    if (!db.isOpen() && !db.open())
        fail(QStringLiteral("RefreshParamDict: ") + db.lastError().text());
    int applied = 0;
    int lineNo = 0;
    for (const QString &line : textLines(dictionaryText)) {
        ++lineNo;
        QStringList f = splitBarFields(line);
        while (f.size() < 4)
            f << QString();
        const QString &label = f[0];
        if (label.isEmpty())
            continue;
        const QString context = QStringLiteral("RefreshParamDict, line %1: ").arg(lineNo);
        QSqlQuery q(db);
        execBound(q, QStringLiteral("SELECT 1 FROM PARAMDICT WHERE PARAMLABEL = ?"), {label}, context);
        const bool exists = q.next();
        q.finish();
        if (!exists)
            execBound(q,
                      QStringLiteral("INSERT INTO PARAMDICT (PARAMLABEL, PARAMDESCRIPTION, PARAMUNIT, SECTION) "
                                     "VALUES (?, ?, ?, ?)"),
                      {label, f[1], f[2], f[3]}, context);
        else
            execBound(q,
                      QStringLiteral("UPDATE PARAMDICT SET PARAMDESCRIPTION = ?, PARAMUNIT = ?, SECTION = ? "
                                     "WHERE PARAMLABEL = ?"),
                      {f[1], f[2], f[3], label}, context);
        ++applied;
    }
    return applied;
}

int LoadErrorCatalogue(QSqlDatabase db, const QString &catalogueText)
{
    if (!db.isOpen() && !db.open())
        fail(QStringLiteral("LoadErrorCatalogue: ") + db.lastError().text());

    struct Row {
        int lineNo;
        QVariantList values;
    };
    QList<Row> rows;
    int lineNo = 0;
    for (const QString &line : textLines(catalogueText)) {
        ++lineNo;
        if (line.trimmed().isEmpty())
            continue;
        const QString where = QStringLiteral("LoadErrorCatalogue, line %1: ").arg(lineNo);
        const QStringList f = splitBarFields(line);
        if (f.size() != 6)
            fail(where + QStringLiteral("6 fields expected, %1 found").arg(f.size()));
        const QString sob = f[0].trimmed();
        if (sob.isEmpty())
            fail(where + QStringLiteral("no code"));
        QVariant errCode(QMetaType::fromType<int>());
        if (!f[1].trimmed().isEmpty()) {
            bool ok = false;
            errCode = f[1].trimmed().toInt(&ok);
            if (!ok)
                fail(where + QStringLiteral("bad code number \"%1\"").arg(f[1]));
        }
        int flow = 1;
        if (!f[4].trimmed().isEmpty()) {
            bool ok = false;
            flow = f[4].trimmed().toInt(&ok);
            if (!ok)
                fail(where + QStringLiteral("bad flow number \"%1\"").arg(f[4]));
        }
        rows.append({lineNo, {sob, errCode, f[2], f[3], flow, f[5]}});
    }

    if (!db.transaction())
        fail(QStringLiteral("LoadErrorCatalogue: ") + db.lastError().text());
    try {
        QSqlQuery q(db);
        if (!q.prepare(QStringLiteral("UPDATE OR INSERT INTO TABLEERROR "
                                      "(SOB, ERRCODE, DESCRIPTION, DEVTYPE, FLOWNUM, SECTION) "
                                      "VALUES (?, ?, ?, ?, ?, ?) MATCHING (SOB)")))
            fail(QStringLiteral("LoadErrorCatalogue: ") + q.lastError().text());
        for (const Row &r : rows) {
            for (int i = 0; i < r.values.size(); ++i)
                q.bindValue(i, r.values[i]);
            if (!q.exec())
                fail(QStringLiteral("LoadErrorCatalogue, line %1: ").arg(r.lineNo) + q.lastError().text());
        }
        q.finish();
        if (!db.commit())
            fail(QStringLiteral("LoadErrorCatalogue: ") + db.lastError().text());
    } catch (...) {
        db.rollback();
        throw;
    }
    return int(rows.size());
}

int LoadErrorCatalogueFile(QSqlDatabase db, const QString &fileName)
{
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly))
        fail(QStringLiteral("LoadErrorCatalogue: cannot read %1: %2").arg(fileName, f.errorString()));
    const QByteArray bytes = f.readAll();
    return LoadErrorCatalogue(db, isValidUtf8(bytes) ? QString::fromUtf8(bytes) : fromWin1251(bytes));
}

}  // namespace quorvel::common
