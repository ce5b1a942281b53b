/*
 * Builds Firebird database files from SQL scripts compiled into the program as Qt resources. A
 * script's file name decides its use: a leading four-digit number puts it in the creation order,
 * and numbers beginning with 05 also form the Modbus subset. buildDatabase does the shared work:
 * it runs the chosen scripts on a temporary file, calls a finishing step and renames the file into
 * place. For the main database that step is the table phase, if asked for, and then the VERSIES
 * row. The transport template starts from such a database and has its rows deleted.
 */
#include "dbupgrade/SchemaScripts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>

#include <functional>
#include <mutex>
#include <stdexcept>

#include "common/DbVersion.h"
#include "common/FirebirdCreate.h"
#include "common/FirebirdDatabase.h"
#include "common/FirebirdUtils.h"
#include "dbupgrade/ScriptRunner.h"
#include "dbupgrade/TableSteps.h"

static void initSchemaScriptResources()
{
    // Q_INIT_RESOURCE must be used outside a namespace, which is why this function stands at file
    // level. Without the call a linker may drop the resources of a static library, and the script
    // folder would look empty.
    Q_INIT_RESOURCE(schema_scripts);
}

namespace quorvel::dbupgrade {

namespace {

const QString kResourceFolder = QStringLiteral(":/schema");

// File names of the script resources, sorted.
QStringList scriptFiles()
{
    // call_once registers the resources before the first listing, also when two threads ask for
    // scripts at the same time.
    static std::once_flag once;
    std::call_once(once, initSchemaScriptResources);
    QDir dir(kResourceFolder);
    // The numbers have a fixed width of four digits, so sorting by name also sorts by number:
    // 0090_ comes before 0500_.
    return dir.entryList({QStringLiteral("*.sql")}, QDir::Files, QDir::Name);
}

const QRegularExpression &numberedName()
{
    static const QRegularExpression re(QStringLiteral("^(\\d{4})_(.+)\\.sql$"));
    return re;
}

QString scriptName(const QString &fileName)
{
    // 0510_CREATE_X.sql gives CREATE_X. A file without a number loses just its last four
    // characters, the extension.
    const auto m = numberedName().match(fileName);
    return m.hasMatch() ? m.captured(2) : fileName.chopped(4);
}

void writeVersionRow(const QString &file, const QString &userName, const QString &password)
{
    const QString connection = QStringLiteral("quorvel-create-") + file;
    QString error;
    {
        // The handle and the query live in this inner block because removeDatabase below must run
        // when nothing uses the connection any more.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QIBASE"), connection);
        db.setDatabaseName(file);
        db.setUserName(userName);
        db.setPassword(password);
        if (db.open() && db.transaction()) {
            QSqlQuery insert(db);
            insert.prepare(QStringLiteral("INSERT INTO VERSIES (VERSNUM) VALUES (?)"));
            insert.addBindValue(QString::fromLatin1(common::NEW_Quorvel_DB_VERSION));
            if (!insert.exec())
                error = insert.lastError().text();
            // The statement is released before the commit, and a failed insert skips the commit.
            insert.finish();
            if (error.isEmpty() && !db.commit())
                error = db.lastError().text();
        } else {
            error = db.lastError().text();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(connection);
    if (!error.isEmpty())
        throw std::runtime_error("Cannot write the database version: " + error.toStdString());
}

// The table phase on a file just made by the scripts: no pauses, no log, the creation's own login.
void runTablePhase(const QString &file, const QString &userName, const QString &password)
{
    common::FirebirdDatabase db;
    if (!common::OpenInterbaseDatabase(db, file, userName, password))
        throw std::runtime_error("Cannot open the new database " + file.toStdString());
    UpgradeRun run;
    run.database = &db;
    run.userName = userName;
    run.password = password;
    run.wait = [](int) {};
    UpgradeAllTables(run);
    db.close();
}

}  // namespace

QStringList creationScriptNames()
{
    QStringList names;
    for (const QString &file : scriptFiles())
        if (numberedName().match(file).hasMatch())
            names << scriptName(file);
    return names;
}

QStringList schemaScriptNames()
{
    QStringList byName;
    for (const QString &file : scriptFiles())
        if (!numberedName().match(file).hasMatch())
            byName << scriptName(file);
    return creationScriptNames() + byName;
}

QString schemaScriptText(const QString &name)
{
    for (const QString &file : scriptFiles()) {
        if (scriptName(file) != name)
            continue;
        QFile f(kResourceFolder + u'/' + file);
        // A resource that cannot be opened leaves the loop and ends in the same exception as an
        // unknown name.
        if (!f.open(QIODevice::ReadOnly))
            break;
        return decodeScriptText(f.readAll());
    }
    throw std::runtime_error("No schema script named " + name.toStdString());
}

namespace {

// Builds a new WIN1251 database file from the scripts under a temporary name beside `path`, runs
// `finish` on it and renames it to `path`; never replaces an existing file, leaves none on failure.
void buildDatabase(const QString &path, const QString &userName, const QString &password,
                   const QStringList &scripts, const std::function<void(const QString &)> &finish)
{
    const QFileInfo target(path);
    if (target.exists())
        throw std::runtime_error("Database file already exists: " + path.toStdString());
    // For /data/new.fdb the work file is /data/.new.fdb.creating. It lies in the same folder, so
    // the final rename does not have to move data between disks.
    const QString work = target.absolutePath() + QStringLiteral("/.") + target.fileName() + QStringLiteral(".creating");
    // Clears what an interrupted earlier build may have left under this name.
    QFile::remove(work);
    try {
        common::createFirebirdDatabase(work, userName, password);
        for (const QString &name : scripts) {
            try {
                ExecuteIBScript(work, userName, password, false, schemaScriptText(name));
            } catch (const ScriptError &e) {
                // The script's name is put in front of the message, and the statement detail is
                // passed on for callers that read it.
                throw ScriptError(name + QStringLiteral(": ") + QString::fromStdString(e.what()), e.detail());
            }
        }
        if (finish)
            finish(work);
        // The target is checked again because it may have appeared while the scripts ran.
        if (QFileInfo::exists(path) || !QFile::rename(work, path))
            throw std::runtime_error("Cannot create the database file " + path.toStdString());
    } catch (...) {
        QFile::remove(work);
        throw;
    }
}

}  // namespace

QStringList modbusScriptNames()
{
    QStringList names;
    for (const QString &file : scriptFiles()) {
        const auto m = numberedName().match(file);
        // 0512 belongs to the subset, 0600 does not. The names keep the order of scriptFiles(),
        // which is the running order.
        if (m.hasMatch() && m.captured(1).startsWith(QLatin1String("05")))
            names << m.captured(2);
    }
    return names;
}

void createQuorvelDatabase(const QString &path, const QString &userName, const QString &password, bool tablePhase)
{
    // An exception from either part reaches buildDatabase, which removes the work file.
    buildDatabase(path, userName, password, creationScriptNames(), [&](const QString &work) {
        if (tablePhase)
            runTablePhase(work, userName, password);
        writeVersionRow(work, userName, password);
    });
}

void createModbusDatabase(const QString &path, const QString &userName, const QString &password)
{
    // The empty finish means that this database gets neither the table phase nor a VERSIES row.
    buildDatabase(path, userName, password, modbusScriptNames(), {});
}

QString emptyTransportTemplatePath(const QString &localDatabaseFolder)
{
    return QDir(localDatabaseFolder).filePath(QStringLiteral("Empty/EmptyFDB/empty.fdb"));
}

QString createEmptyTransportTemplate(const QString &localDatabaseFolder, const QString &userName,
                                     const QString &password)
{
    const QString path = emptyTransportTemplatePath(localDatabaseFolder);
    if (QFileInfo::exists(path))
        return path;
    QDir().mkpath(QFileInfo(path).absolutePath());
    // createQuorvelDatabase adds a temporary name of its own, so empty.fdb.building is first built
    // as .empty.fdb.building.creating. The final name is given after the rows are gone, so a
    // half-emptied file cannot pass the existence check above.
    const QString work = path + QStringLiteral(".building");
    QFile::remove(work);
    try {
        createQuorvelDatabase(work, userName, password);
        // Rows of every table but VERSIES go; a table held by a reference is emptied on a later pass.
        const QString clear = QStringLiteral(
            "SET TERM ^ ;\n"
            "EXECUTE BLOCK AS\n"
            "DECLARE n VARCHAR(63);\n"
            "DECLARE pass INTEGER = 0;\n"
            "BEGIN\n"
            "  WHILE (pass < 4) DO BEGIN\n"
            "    FOR SELECT TRIM(RDB$RELATION_NAME) FROM RDB$RELATIONS\n"
            "        WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0 AND RDB$VIEW_BLR IS NULL\n"
            "          AND RDB$RELATION_NAME <> 'VERSIES' INTO :n DO\n"
            "    BEGIN\n"
            "      EXECUTE STATEMENT 'DELETE FROM \"' || n || '\"';\n"
            "      WHEN ANY DO BEGIN END\n"
            "    END\n"
            "    pass = pass + 1;\n"
            "  END\n"
            "END^\n"
            "SET TERM ; ^\n");
        // SET TERM makes the whole block one statement. Its empty WHEN ANY handler skips a table
        // whose rows are still referenced. Take a parent, child and grandchild listed in that
        // order: pass 1 empties the grandchild, pass 2 the child, pass 3 the parent. Four passes
        // therefore cover a chain of four tables in the worst order.
        ExecuteIBScript(work, userName, password, false, clear);
        if (QFileInfo::exists(path) || !QFile::rename(work, path))
            throw std::runtime_error("Cannot create the database file " + path.toStdString());
    } catch (...) {
        QFile::remove(work);
        throw;
    }
    return path;
}

}  // namespace quorvel::dbupgrade
