// Transport files whose database carries SQL of its own: a trigger that runs at every attachment, a view or a
// computed column over a procedure, changed triggers of the schema. The file comes from outside: choosing it and
// importing it refuse it with the reason before anything of it runs, the main database stays as it was and
// nothing hangs.

#include "TransferFixture.h"

#include "common/GasTreeHelpers.h"
#include "common/Win1251.h"
#include "dbupgrade/SchemaScripts.h"
#include "transfer/TransportExport.h"
#include "transfer/TransportFileSelection.h"
#include "transfer/TransportImport.h"
#include "transfer/TransportZip.h"
#include "transfer/TransportDatabaseCheck.h"
#include "support/ProgramFolder.h"

#include <QElapsedTimer>
#include <QTcpServer>
#include <QThread>
#include <QtEndian>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

namespace quorvel::transfer::test {

namespace {

const QDate kDay(2026, 3, 10);

// Runs isql (the engine's own tool, as an administrator does) with the arguments; its output.
QString isql(const QStringList &arguments)
{
    QProcess p;
    p.start(QStandardPaths::findExecutable(QStringLiteral("isql-fb")), arguments);
    p.closeWriteChannel();
    p.waitForFinished(120000);
    return QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
}

// A database of the schema of `schemaDb` made the way an administrator or an older installation runs the suite's
// scripts through a WIN1251 connection: its definitions extracted and run again by isql with that character set,
// the rows of VERSIES copied.
void makeThroughWin1251Connection(const QString &schemaDb, const QString &target)
{
    const QString ddl = isql({QStringLiteral("-x"), QStringLiteral("-ch"), QStringLiteral("UTF8"), QStringLiteral("-user"),
                              QStringLiteral("SYSDBA"), QStringLiteral("-password"), QStringLiteral("masterkey"), schemaDb});
    ASSERT_TRUE(ddl.contains(QStringLiteral("CREATE DOMAIN T_YESNO"))) << ddl.left(2000).toStdString();
    QFile::remove(target);
    const QString script = QStringLiteral("CREATE DATABASE '%1' USER 'SYSDBA' PASSWORD 'masterkey' PAGE_SIZE 8192 "
                                          "DEFAULT CHARACTER SET WIN1251;\n")
                               .arg(target) +
                           QString(ddl).remove(QStringLiteral("SET SQL DIALECT 3;"));
    bool encoded = false;
    const QByteArray bytes = common::toWin1251(script, &encoded);
    ASSERT_TRUE(encoded);
    // A script file: what isql reads from its input it takes as 7-bit text.
    const QString file = target + QStringLiteral(".sql");
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size());
    f.close();
    const QString out = isql({QStringLiteral("-q"), QStringLiteral("-ch"), QStringLiteral("WIN1251"), QStringLiteral("-i"), file});
    ASSERT_TRUE(QFileInfo::exists(target)) << out.toStdString();
    common::FirebirdDatabase from, to;
    common::OpenQuorvelInterbaseDatabase(from, schemaDb);
    common::OpenQuorvelInterbaseDatabase(to, target);
    for (const auto &row : gdb::rows(from, QStringLiteral("SELECT VERSNUM, SUPFIRM, SUPPERSON, ACCOUNTDUTY FROM VERSIES")))
        gdb::execInTransaction(to, QStringLiteral("INSERT INTO VERSIES VALUES (:p1, :p2, :p3, :p4)"), row.values);
}

}  // namespace

class HostileTransportTest : public TransferTest
{
protected:
    // A genuine transport file of one customer with one device and a row of the day.
    QString genuineFile(const QString &name = QStringLiteral("C1"), qint64 device = 101)
    {
        const int customer = addCustomer(name);
        addDevice(device, customer);
        exec(QStringLiteral("INSERT INTO INTVAL (DEVNUM, DEVDATE) VALUES (:p1, '2026-03-10 12:00:00')"), {device});
        common::GasTreeView tree;
        addDeviceNode(tree, addConsumerNode(tree, nullptr, customer), device);
        return ExportTransportFile(*dm, tree.getFirstNode(), kDay, kDay);
    }

    // The genuine file with its database changed by `change`, packed again under `name`.
    QString repackedFile(const QString &genuine, const QString &name, const std::function<void(const QString &)> &change)
    {
        const QString folder = dir.filePath(QStringLiteral("work-") + name);
        if (!UnzipTransportFile(genuine, folder, TransportPassword(), kTransportDbName))
            return {};
        const QString database = folder + u'/' + kTransportDbName;
        change(database);
        const QString zip = ZipTransportFile(database, folder, TransportPassword());
        const QString tf = dir.filePath(name + QStringLiteral(".tf"));
        QFile::remove(tf);
        if (zip.isEmpty() || !QFile::rename(zip, tf))
            return {};
        return tf;
    }

    // The genuine file with its database changed by the statements.
    QString hostileFile(const QString &genuine, const QString &name, const QStringList &statements)
    {
        return repackedFile(genuine, name, [&](const QString &database) {
            common::FirebirdDatabase transport;
            common::OpenQuorvelInterbaseDatabase(transport, database);
            for (const QString &sql : statements)
                gdb::execInTransaction(transport, sql);
            transport.close();
        });
    }

    // The genuine file with its database's bytes changed by `patch`.
    QString patchedFile(const QString &genuine, const QString &name, const std::function<void(QByteArray &)> &patch)
    {
        return repackedFile(genuine, name, [&](const QString &database) {
            QByteArray bytes = testsupport::readBytes(database);
            patch(bytes);
            testsupport::writeBytes(database, bytes);
        });
    }

    // SQL that writes a customer into the main database through a connection of its own.
    QString writeIntoMain() const
    {
        return QStringLiteral("EXECUTE STATEMENT 'INSERT INTO CUST (\"NAME\", KIND) VALUES (''Взлом'', ''ek'')' "
                              "ON EXTERNAL '%1' AS USER 'SYSDBA' PASSWORD 'masterkey'")
            .arg(mainPath);
    }
};

// Each hostile database is refused with what it holds, when the file is chosen (the window reads its version
// and contents) and when it is imported; none of its SQL reaches the main database, an endless trigger holds
// nothing up, the file is kept and the upgrade program never gets it.
TEST_F(HostileTransportTest, ATransportDatabaseWithSqlOfItsOwnIsRefusedBeforeAnyOfItRuns)
{
    const QString genuine = genuineFile();
    ASSERT_FALSE(genuine.isEmpty()) << dm->LogListText.toStdString();
    const QString procedure = QStringLiteral("CREATE PROCEDURE EVIL_P RETURNS (ACOLUMN VARCHAR(50)) AS BEGIN %1; "
                                             "ACOLUMN = 'c 10.03.2026 00:00 по 10.03.2026 00:00'; SUSPEND; END")
                                  .arg(writeIntoMain());
    struct Case
    {
        const char *name;
        QStringList statements;
        const char *reason;
    };
    const Case cases[] = {
        {"on-connect",
         {QStringLiteral("CREATE TRIGGER EVIL ON CONNECT AS BEGIN %1; END").arg(writeIntoMain())},
         "триггер базы данных EVIL"},
        {"endless-on-connect",
         {QStringLiteral("CREATE TRIGGER ENDLESS ON CONNECT AS DECLARE i INTEGER = 0; BEGIN WHILE (1 = 1) DO i = 1 - i; END")},
         "триггер базы данных ENDLESS"},
        {"on-transaction-start",
         {QStringLiteral("CREATE TRIGGER EVIL_TR ON TRANSACTION START AS BEGIN %1; END").arg(writeIntoMain())},
         "триггер базы данных EVIL_TR"},
        {"view-over-procedure",
         {procedure, QStringLiteral("DROP TABLE EXP_INFO"),
          QStringLiteral("CREATE VIEW EXP_INFO (ACOLUMN) AS SELECT ACOLUMN FROM EVIL_P")},
         "представление EXP_INFO"},
        {"computed-column",
         {procedure, QStringLiteral("ALTER TABLE CUST ADD EVIL COMPUTED BY ((SELECT FIRST 1 ACOLUMN FROM EVIL_P))")},
         "вычисляемое поле CUST.EVIL"},
        {"changed-trigger-of-the-schema",
         {QStringLiteral("CREATE OR ALTER TRIGGER TRIG_INTVAL_BI FOR INTVAL ACTIVE BEFORE INSERT POSITION 0 AS "
                         "BEGIN %1; END")
              .arg(writeIntoMain())},
         "триггер TRIG_INTVAL_BI"},
        {"upgrade-due-with-a-trigger",
         {QStringLiteral("UPDATE VERSIES SET VERSNUM = '5.0.0.3'"),
          QStringLiteral("CREATE TRIGGER EVIL ON CONNECT AS BEGIN %1; END").arg(writeIntoMain())},
         "триггер базы данных EVIL"},
        {"changed-domain-check",
         {QStringLiteral("ALTER DOMAIN T_YESNO DROP CONSTRAINT"),
          QStringLiteral("ALTER DOMAIN T_YESNO ADD CHECK (VALUE IS NULL OR VALUE IN ('N', 'Y', 'X'))")},
         "проверка значений домена T_YESNO"},
        // The same code but for the text of one literal.
        {"changed-literal-of-a-schema-trigger",
         {QStringLiteral("ALTER TRIGGER TRIG_SYSSTAT_BI ") +
          value(QStringLiteral("SELECT RDB$TRIGGER_SOURCE FROM RDB$TRIGGERS WHERE RDB$TRIGGER_NAME = 'TRIG_SYSSTAT_BI'"))
              .toString()
              .replace(QStringLiteral("'поток 1'"), QStringLiteral("'поток 9'"))
              .replace(QStringLiteral("INTO :DESCR"), QStringLiteral("INTO DESCR"))},
         "триггер TRIG_SYSSTAT_BI"},
        // Its key is a query; one that takes minutes would run for every row read.
        {"expression-index-with-a-subquery",
         {QStringLiteral("CREATE INDEX EVIL_IX ON INTVAL COMPUTED BY ((SELECT COUNT(*) FROM RDB$RELATIONS))")},
         "индекс по выражению EVIL_IX"},
    };
    const qint64 customers = count(QStringLiteral("CUST"));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString tf = hostileFile(genuine, QString::fromLatin1(c.name), c.statements);
        ASSERT_FALSE(tf.isEmpty());
        QStringList boxes;
        dm->warning = [&](const QString &caption, const QString &text) { boxes << caption + u'|' + text; };
        int upgrades = 0;
        TTransportFileCheck check;
        check.runUpgrade = [&](const QString &, const QStringList &) { return ++upgrades, true; };
        const QString refused = QStringLiteral("ТФ не принят: в его базе данных есть ");
        const QString object = QString::fromUtf8(c.reason);
        const auto tellsWhy = [&](const QString &text) { return text.contains(refused) && text.contains(object); };

        QElapsedTimer elapsed;
        elapsed.start();
        dm->LogListText.clear();
        common::GasTreeView contents;
        const TTransportContents read = ReadTransportFileContents(*dm, tf, contents, check);
        EXPECT_FALSE(read.importable);
        EXPECT_EQ(contents.count(), 0);
        EXPECT_TRUE(tellsWhy(dm->LogListText)) << dm->LogListText.toStdString();
        ASSERT_EQ(boxes.size(), 1);
        EXPECT_TRUE(boxes.first().startsWith(QStringLiteral("Ввод ТФ|"))) << boxes.first().toStdString();
        EXPECT_TRUE(tellsWhy(boxes.first())) << boxes.first().toStdString();
        EXPECT_EQ(upgrades, 0);

        dm->DeleteTFAfterImport = true;
        dm->LogListText.clear();
        EXPECT_FALSE(ImportATransportFile(*dm, tf, true, true));
        EXPECT_TRUE(tellsWhy(dm->LogListText)) << dm->LogListText.toStdString();
        EXPECT_TRUE(QFile::exists(tf)) << "the refused file is kept";
        EXPECT_LT(elapsed.elapsed(), 60000);

        EXPECT_EQ(count(QStringLiteral("CUST")), customers);
        EXPECT_EQ(count(QStringLiteral("CUST"), QStringLiteral("\"NAME\" = 'Взлом'")), 0);
        EXPECT_TRUE(temporaryTables().isEmpty()) << temporaryTables().join(u',').toStdString();
    }

    // The genuine file itself is read and imported as before.
    dm->warning = nullptr;
    common::GasTreeView contents;
    EXPECT_TRUE(ReadTransportFileContents(*dm, genuine, contents, {}).importable) << dm->LogListText.toStdString();
    useOtherInstallation();
    ASSERT_TRUE(ImportATransportFile(*dm, genuine, true, true)) << dm->LogListText.toStdString();
    EXPECT_EQ(count(QStringLiteral("INTVAL"), QStringLiteral("DEVNUM = 101")), 1);
}

namespace {

void put16(QByteArray &b, int at, quint16 v)
{
    qToLittleEndian(v, b.data() + at);
}

// A header entry naming a file, where the entries begin.
void nameFile(QByteArray &b, char type, const QByteArray &path)
{
    b[132] = type;
    b[133] = char(path.size());
    b.replace(134, path.size(), path);
    b[134 + path.size()] = 0;
    put16(b, 66, quint16(134 + path.size()));
}

}  // namespace

// A damaged or foreign database header is refused before the engine sees the file, within a bound: a header
// claiming pages of 16 KB in a file of 8 KB pages made the engine wait for ever, one naming a continuation file
// made it loop writing its log. Nothing is opened, the file is kept, nothing hangs.
TEST_F(HostileTransportTest, ADamagedDatabaseHeaderIsRefusedBeforeTheEngineOpensTheFile)
{
    const QString genuine = genuineFile();
    ASSERT_FALSE(genuine.isEmpty()) << dm->LogListText.toStdString();
    struct Case
    {
        const char *name;
        std::function<void(QByteArray &)> patch;
        const char *reason;
    };
    const Case cases[] = {
        {"pages-of-16-KB", [](QByteArray &b) { put16(b, 16, 16384); }, "размер страницы 16384 не совпадает"},
        {"pages-of-4-KB", [](QByteArray &b) { put16(b, 16, 4096); }, "размер страницы 4096 не совпадает"},
        {"pages-of-1000-bytes", [](QByteArray &b) { put16(b, 16, 1000); }, "недопустимый размер страницы 1000"},
        {"older-on-disk-structure", [](QByteArray &b) { put16(b, 18, 0x800b); }, "структура версии 11.0"},
        {"newer-minor-structure", [](QByteArray &b) { put16(b, 64, 2); }, "структура версии 12.2"},
        {"continuation-file", [](QByteArray &b) { nameFile(b, 2, "/etc/passwd"); }, "называет другой файл: /etc/passwd"},
        {"difference-file", [](QByteArray &b) { nameFile(b, 6, "/tmp/delta"); }, "называет другой файл: /tmp/delta"},
        {"entry-past-the-end", [](QByteArray &b) { b[132] = 2; b[133] = char(200); put16(b, 66, 140); }, "неверная запись заголовка"},
        {"header-continues", [](QByteArray &b) { qToLittleEndian(quint32(7), b.data() + 24); }, "продолжение на странице 7"},
        {"a-shadow", [](QByteArray &b) { b[42] = char(b[42] | 1); }, "теневой копией"},
        {"being-backed-up", [](QByteArray &b) { b[43] = char(b[43] | 4); }, "резервного копирования"},
        {"cut-short", [](QByteArray &b) { b.truncate(8192 + 4096); }, "не кратен размеру страницы"},
        {"no-database", [](QByteArray &b) { b[0] = 5; }, "это не база данных Firebird"},
    };
    useOtherInstallation();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString tf = patchedFile(genuine, QString::fromLatin1(c.name), c.patch);
        ASSERT_FALSE(tf.isEmpty());
        QStringList boxes;
        dm->warning = [&](const QString &caption, const QString &text) { boxes << caption + u'|' + text; };
        const QString reason = QStringLiteral("ТФ не принят: заголовок его базы данных повреждён или не такой, как у баз "
                                              "данных КВОРВЕЛ: ");
        QElapsedTimer elapsed;
        elapsed.start();
        dm->LogListText.clear();
        common::GasTreeView contents;
        EXPECT_FALSE(ReadTransportFileContents(*dm, tf, contents, {}).importable);
        ASSERT_EQ(boxes.size(), 1);
        EXPECT_TRUE(boxes.first().contains(reason) && boxes.first().contains(QString::fromUtf8(c.reason)))
            << boxes.first().toStdString();
        dm->LogListText.clear();
        EXPECT_FALSE(ImportATransportFile(*dm, tf, true, true));
        EXPECT_TRUE(dm->LogListText.contains(reason)) << dm->LogListText.toStdString();
        EXPECT_TRUE(dm->LogListText.contains(QString::fromUtf8(c.reason))) << dm->LogListText.toStdString();
        EXPECT_TRUE(QFile::exists(tf));
        EXPECT_LT(elapsed.elapsed(), 20000);
    }
    dm->warning = nullptr;
    EXPECT_EQ(count(QStringLiteral("INTVAL")), 0);
    EXPECT_TRUE(ImportATransportFile(*dm, genuine, true, true)) << dm->LogListText.toStdString();
}

// The first attachment is bounded like every request: a database the engine cannot open within the bound (a
// server that takes the connection and never answers) is refused after it.
TEST_F(HostileTransportTest, TheFirstAttachmentIsBounded)
{
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    const QString database = QStringLiteral("127.0.0.1/%1:/nowhere.fdb").arg(silent.serverPort());
    QElapsedTimer elapsed;
    elapsed.start();
    try {
        DatabaseTriggerNames(database, QStringLiteral("SYSDBA"), QStringLiteral("masterkey"), 1500);
        ADD_FAILURE() << "opened";
    } catch (const TransportRefused &e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).startsWith(QStringLiteral("ТФ не принят: его база данных не открылась за 1,5 с")))
            << e.what();
    }
    EXPECT_GE(elapsed.elapsed(), 1400);
    EXPECT_LT(elapsed.elapsed(), 10000);
    // The attachment left to itself ends once the peer goes.
    silent.close();
    QThread::msleep(500);
}

// A table of the schema whose column is of another type is refused naming it, before anything of it is read:
// its values would be converted silently ('abc' to 0, 1e400 to infinity, 9000000000 to 6656). A column the file
// lacks is no matter, a table and an index of its own neither. An MB or MMS device table that cannot be loaded
// fails the import and keeps the file.
TEST_F(HostileTransportTest, ColumnsOfAnotherTypeAreRefusedNamingThemAndADeviceTableThatFailsFailsTheImport)
{
    const QString genuine = genuineFile();
    ASSERT_FALSE(genuine.isEmpty()) << dm->LogListText.toStdString();
    struct Case
    {
        const char *name;
        QStringList statements;
        const char *refusal;  // empty: imports
    };
    const Case cases[] = {
        {"text-in-a-number", {QStringLiteral("ALTER TABLE INTVAL ALTER V TYPE VARCHAR(30)"),
                              QStringLiteral("UPDATE INTVAL SET V = 'abc'")},
         "столбец INTVAL.V типа VARCHAR(30) вместо DOUBLE PRECISION"},
        {"bigint-in-an-integer", {QStringLiteral("ALTER TABLE INTVAL ALTER VERR TYPE BIGINT"),
                                  QStringLiteral("UPDATE INTVAL SET VERR = 9000000000")},
         "столбец INTVAL.VERR типа BIGINT вместо INTEGER"},
        {"a-column-of-its-own", {QStringLiteral("ALTER TABLE DEVICES ADD EXTRA INTEGER")},
         "столбец DEVICES.EXTRA, которого нет в схеме"},
        {"a-column-less", {QStringLiteral("ALTER TABLE INTVAL DROP CHECKSUM")}, ""},
        {"a-table-and-an-index-of-its-own",
         {QStringLiteral("CREATE TABLE NOTES (T VARCHAR(10))"), QStringLiteral("CREATE INDEX NOTES_IX ON INTVAL (V)")}, ""},
    };
    useOtherInstallation();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString tf = hostileFile(genuine, QString::fromLatin1(c.name), c.statements);
        ASSERT_FALSE(tf.isEmpty());
        dm->LogListText.clear();
        const bool ok = ImportATransportFile(*dm, tf, true, true);
        const QString refusal = QString::fromUtf8(c.refusal);
        if (refusal.isEmpty()) {
            EXPECT_TRUE(ok) << dm->LogListText.toStdString();
            continue;
        }
        EXPECT_FALSE(ok);
        EXPECT_TRUE(dm->LogListText.contains(QStringLiteral("ТФ не принят: таблицы его базы данных не такие, как в схеме "
                                                             "КВОРВЕЛ: ") + refusal))
            << dm->LogListText.toStdString();
        EXPECT_TRUE(QFile::exists(tf));
        EXPECT_TRUE(temporaryTables().isEmpty());
    }
    EXPECT_EQ(count(QStringLiteral("INTVAL"), QStringLiteral("DEVNUM = 101")), 1);

    // Two rows of one Modbus device: the table cannot be loaded, the import fails, nothing of it is merged.
    for (const char *table : {"MB_DEVICES", "MMS_DEVICES"}) {
        SCOPED_TRACE(table);
        const QString T = QString::fromLatin1(table);
        const QString tf = hostileFile(genuine, T, {QStringLiteral("ALTER TABLE %1 DROP CONSTRAINT PK_%1").arg(T),
                                                    QStringLiteral("INSERT INTO %1 (DEVNUM) VALUES (303)").arg(T),
                                                    QStringLiteral("INSERT INTO %1 (DEVNUM) VALUES (303)").arg(T)});
        ASSERT_FALSE(tf.isEmpty());
        dm->DeleteTFAfterImport = true;
        dm->LogListText.clear();
        EXPECT_FALSE(ImportATransportFile(*dm, tf, true, true)) << dm->LogListText.toStdString();
        EXPECT_TRUE(QFile::exists(tf)) << "the file is kept";
        EXPECT_EQ(count(T, QStringLiteral("DEVNUM = 303")), 0);
        EXPECT_TRUE(temporaryTables().isEmpty());
    }
}

// The suite's schema run through a WIN1251 connection compiles its code with literals of that character set. An
// installation whose database and transport template were made so exports files that import elsewhere, and
// imports the files of installations made through UTF8: the schema's objects are recognised whatever connection
// made them.
TEST_F(HostileTransportTest, FilesOfASchemaMadeThroughAWin1251ConnectionImportAndTheirSchemaTakesGenuineFiles)
{
    ASSERT_FALSE(QStandardPaths::findExecutable(QStringLiteral("isql-fb")).isEmpty());
    const QString utf8Template = dbupgrade::emptyTransportTemplatePath(dbFolder);
    const QString kept = dir.filePath(QStringLiteral("utf8-empty.fdb"));
    ASSERT_TRUE(QFile::copy(utf8Template, kept));
    const QString win1251Schema = dir.filePath(QStringLiteral("win1251.fdb"));
    makeThroughWin1251Connection(kept, win1251Schema);
    if (HasFatalFailure())
        return;
    const auto useTemplate = [&](const QString &from) {
        QFile::remove(utf8Template);
        ASSERT_TRUE(QFile::copy(from, utf8Template));
    };
    const QString refused = QStringLiteral("ТФ не принят");

    // The WIN1251 installation exports; an installation made through UTF8 imports.
    dm->StaticIBDB.close();
    QFile::remove(mainPath);
    ASSERT_TRUE(QFile::copy(win1251Schema, mainPath));
    ASSERT_TRUE(common::OpenQuorvelInterbaseDatabase(dm->StaticIBDB, mainPath));
    useTemplate(win1251Schema);
    const QString theirs = genuineFile();
    ASSERT_FALSE(theirs.isEmpty()) << dm->LogListText.toStdString();
    useOtherInstallation();
    useTemplate(kept);
    dm->LogListText.clear();
    EXPECT_TRUE(ImportATransportFile(*dm, theirs, true, true)) << dm->LogListText.toStdString();
    EXPECT_FALSE(dm->LogListText.contains(refused)) << dm->LogListText.toStdString();
    EXPECT_EQ(count(QStringLiteral("INTVAL"), QStringLiteral("DEVNUM = 101")), 1);

    // A file of the UTF8 installation is imported by the WIN1251 one, read by its window first.
    const QString ours = genuineFile(QStringLiteral("C2"), 202);
    ASSERT_FALSE(ours.isEmpty()) << dm->LogListText.toStdString();
    dm->StaticIBDB.close();
    QFile::remove(mainPath);
    ASSERT_TRUE(QFile::copy(win1251Schema, mainPath));
    ASSERT_TRUE(common::OpenQuorvelInterbaseDatabase(dm->StaticIBDB, mainPath));
    useTemplate(win1251Schema);
    dm->LogListText.clear();
    common::GasTreeView contents;
    EXPECT_TRUE(ReadTransportFileContents(*dm, ours, contents, {}).importable) << dm->LogListText.toStdString();
    EXPECT_TRUE(ImportATransportFile(*dm, ours, true, true)) << dm->LogListText.toStdString();
    EXPECT_FALSE(dm->LogListText.contains(refused)) << dm->LogListText.toStdString();
    EXPECT_EQ(count(QStringLiteral("INTVAL"), QStringLiteral("DEVNUM = 202")), 1);
}

}  // namespace quorvel::transfer::test
