/*
 * Reads bar-separated dictionary texts and writes them to two Firebird tables. Both loaders cut
 * their text with the same line and field helpers but differ in how they fail. RefreshParamDict
 * writes line by line and keeps what it wrote before an error, while LoadErrorCatalogue parses the
 * whole text before its first database call and then stores all rows in one transaction. A failing
 * line is reported by its number, counted from 1 with skipped lines included.
 */
#include "common/Dictionaries.h"

#include "common/FirebirdUtils.h"
#include "common/Win1251.h"

#include <QFile>
#include <QRegularExpression>

// Q_INIT_RESOURCE declares a function of the global namespace, so it has to expand outside
// quorvel::common; hence this wrapper at file scope.
static void initDictionaryResources() { Q_INIT_RESOURCE(Dictionaries); }

namespace quorvel::common {

namespace {

// The pattern tries "\r\n" before the single characters, so a Windows line end counts as one break
// and line numbers stay right. A final line break yields one more, empty line, which both loaders
// skip.
QStringList textLines(const QString &text)
{
    QString t = text;
    if (t.startsWith(QChar(0xFEFF)))
        t.remove(0, 1);
    return t.split(QRegularExpression(QStringLiteral("\r\n|\n|\r")));
}

[[noreturn]] void fail(const QString &what) { throw DictionaryError(what.toStdString()); }

}  // namespace

// A bar ends a field instead of separating two: "a|b|" and "a|b" both give two fields, "a||" gives
// "a" and an empty one, and an empty line gives none.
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

int RefreshParamDict(FirebirdDatabase &db, const QString &dictionaryText)
{
    int applied = 0;
    int lineNo = 0;
    try {
        for (const QString &line : textLines(dictionaryText)) {
            ++lineNo;
            QStringList f = splitBarFields(line);
            // Padding makes f[1] to f[3] readable on short lines. The reference to f[0] is taken
            // only afterwards, since appending may move the elements.
            while (f.size() < 4)
                f << QString();
            const QString &label = f[0];
            if (label.isEmpty())
                continue;
            const bool exists =
                GetQueryAloneFieldValue(db, QStringLiteral("SELECT COUNT(*) FROM PARAMDICT WHERE PARAMLABEL = :p1"),
                                        QVariantList{label}, 0)
                    .toInt()
                > 0;
            if (!exists)
                ExecIBQuery(db,
                            QStringLiteral("INSERT INTO PARAMDICT (PARAMLABEL, PARAMDESCRIPTION, PARAMUNIT, SECTION) "
                                           "VALUES (:p1, :p2, :p3, :p4);"),
                            QVariantList{label, f[1], f[2], f[3]});
            else {
                // An empty description or section leaves the stored text: the shipped text lacks most of them.
                QStringList sets{QStringLiteral("PARAMUNIT = :p1")};
                // The unit is written even when empty, unlike the two columns below.
                QVariantList values{f[2]};
                const auto setIfGiven = [&](const char *column, const QString &value) {
                    if (value.trimmed().isEmpty())
                        return;
                    values << value;
                    // The value is appended first, so the list size is its parameter number. With
                    // both texts given the label becomes :p4; with only a section, SECTION is :p2
                    // and the label :p3.
                    sets << QStringLiteral("%1 = :p%2").arg(QLatin1String(column)).arg(values.size());
                };
                setIfGiven("PARAMDESCRIPTION", f[1]);
                setIfGiven("SECTION", f[3]);
                values << label;
                ExecIBQuery(db,
                            QStringLiteral("UPDATE PARAMDICT SET %1 where PARAMLABEL = :p%2;")
                                .arg(sets.join(QStringLiteral(", ")))
                                .arg(values.size()),
                            values);
            }
            ++applied;
        }
    } catch (const std::exception &e) {
        // Committing here is what keeps the lines written before the failing one.
        Commit_Transaction(db);
        fail(QStringLiteral("RefreshParamDict, line %1: %2").arg(lineNo).arg(QString::fromUtf8(e.what())));
    }
    Commit_Transaction(db);
    return applied;
}

int LoadErrorCatalogue(FirebirdDatabase &db, const QString &catalogueText)
{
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
        // The last bar may be missing only after a non-empty section: "A|1|d|t|1|s" has six
        // fields, but "A|1|d|t|1|" has five and is refused.
        if (f.size() != 6)
            fail(where + QStringLiteral("6 fields expected, %1 found").arg(f.size()));
        const QString sob = f[0].trimmed();
        if (sob.isEmpty())
            fail(where + QStringLiteral("no code"));
        // A null variant that still carries the int type, kept when the field is blank.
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

    // Ends earlier pending work, so that the rollback below can undo catalogue rows only. A
    // malformed line has already thrown by now and leaves that work uncommitted.
    Commit_Transaction(db);
    const Row *current = nullptr;
    try {
        const auto insert = CreatePreparedIBQuery(
            db, QStringLiteral("UPDATE OR INSERT INTO TABLEERROR (SOB, ERRCODE, DESCRIPTION, DEVTYPE, FLOWNUM, SECTION) "
                               "VALUES (:p1, :p2, :p3, :p4, :p5, :p6) MATCHING (SOB)"));
        for (const Row &r : rows) {
            current = &r;
            TransmitParamsToQuery(*insert, r.values);
            insert->execute();
        }
        Commit_Transaction(db);
    } catch (const std::exception &e) {
        if (db.transactionActive())
            db.rollback();
        fail(QStringLiteral("LoadErrorCatalogue, line %1: %2")
                 .arg(current ? current->lineNo : 0)
                 .arg(QString::fromUtf8(e.what())));
    }
    // Counts parsed lines, so two lines with one code count as two although they end in one row.
    return int(rows.size());
}

int LoadErrorCatalogueFile(FirebirdDatabase &db, const QString &fileName)
{
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly))
        fail(QStringLiteral("LoadErrorCatalogue: cannot read %1: %2").arg(fileName, f.errorString()));
    const QByteArray bytes = f.readAll();
    return LoadErrorCatalogue(db, isValidUtf8(bytes) ? QString::fromUtf8(bytes) : fromWin1251(bytes));
}

}  // namespace quorvel::common
