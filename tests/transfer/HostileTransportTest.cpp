// Transport files whose database carries SQL of its own: a trigger that runs at every attachment, a view or a
// computed column over a procedure, changed triggers of the schema. The file comes from outside: choosing it and
// importing it refuse it with the reason before anything of it runs, the main database stays as it was and
// nothing hangs.

#include "TransferFixture.h"

#include "common/GasTreeHelpers.h"
#include "transfer/TransportExport.h"
#include "transfer/TransportFileSelection.h"
#include "transfer/TransportImport.h"
#include "transfer/TransportZip.h"

#include <QElapsedTimer>
#include <QFile>

namespace quorvel::transfer::test {

namespace {

const QDate kDay(2026, 3, 10);

}  // namespace

class HostileTransportTest : public TransferTest
{
protected:
    // A genuine transport file of one customer with one device and a row of the day.
    QString genuineFile()
    {
        const int customer = addCustomer(QStringLiteral("C1"));
        addDevice(101, customer);
        exec(QStringLiteral("INSERT INTO INTVAL (DEVNUM, DEVDATE) VALUES (101, '2026-03-10 12:00:00')"));
        common::GasTreeView tree;
        addDeviceNode(tree, addConsumerNode(tree, nullptr, customer), 101);
        return ExportTransportFile(*dm, tree.getFirstNode(), kDay, kDay);
    }

    // The genuine file with its database changed by the statements, packed again under `name`.
    QString hostileFile(const QString &genuine, const QString &name, const QStringList &statements)
    {
        const QString folder = dir.filePath(QStringLiteral("work-") + name);
        if (!UnzipTransportFile(genuine, folder, TransportPassword(), kTransportDbName))
            return {};
        const QString database = folder + u'/' + kTransportDbName;
        {
            common::FirebirdDatabase transport;
            common::OpenQuorvelInterbaseDatabase(transport, database);
            for (const QString &sql : statements)
                gdb::execInTransaction(transport, sql);
            transport.close();
        }
        const QString zip = ZipTransportFile(database, folder, TransportPassword());
        const QString tf = dir.filePath(name + QStringLiteral(".tf"));
        QFile::remove(tf);
        if (zip.isEmpty() || !QFile::rename(zip, tf))
            return {};
        return tf;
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

}  // namespace quorvel::transfer::test
