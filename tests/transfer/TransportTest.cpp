/*
 * The tests run the transport round trip from end to end: customers and devices picked in a tree
 * are exported for one day from a Firebird database into an encrypted zip, the test switches to a
 * second database, and the file is imported there. The usual order is seed, export,
 * useOtherInstallation(), import, then checks of row counts, log text and files left behind; after
 * the switch the SQL helpers work on the other database, so source values must be read before it.
 * Hooks of the data module for log, progress and pauses let a test act in the middle of a run.
 * Where two runs must overlap, TwoAtOnce holds two threads at a chosen log line.
 */
#include "TransferFixture.h"

#include "common/GasTreeFill.h"
#include "common/GasTreeHelpers.h"
#include "transfer/AccessConversion.h"
#include "transfer/TableCopy.h"
#include "transfer/TransportExport.h"
#include "transfer/TransportImport.h"
#include "transfer/TransportZip.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QThread>

#include <array>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

#include <zip.h>

#include <sys/stat.h>

namespace quorvel::transfer::test {

namespace {

// Exports pass this date as both start and end. The period still covers the whole day: rows at
// 00:00:00 and at 23:59:59 are expected in the file, the row at the next midnight is not.
const QDate kDay(2026, 3, 10);

// Gives a local date and time; at(kDay, 0) is the midnight that opens the exported day and
// at(kDay, 23, 59, 59) its last whole second.
QDateTime at(const QDate &d, int h, int m = 0, int s = 0)
{
    return QDateTime(d, QTime(h, m, s));
}

// Tables checked against the period, with their date column.
const QList<QPair<QString, QString>> kDatedTables = {
    {"INTVAL", "DEVDATE"}, {"INT260", "DEVDATE"}, {"DAILYVALUES", "DEVDATE"}, {"MONVALUES", "MONDATE"},
    {"SYSSTAT", "DEVDATE"}, {"AUDIT", "DEVDATE"}, {"MB_EK_ARCHIVE", "RECORDINGTIME"},
};

}  // namespace

// Shares the seeding and export steps. The row counts expected in the tests follow from seed(), so
// a change of its times or devices changes numbers in many tests.
class TransportTest : public TransferTest
{
protected:
    // A customer with device 101 (channels 1010..1013) holding rows at both ends of the day and just
    // outside it in every device table; device 102 beside it.
    void seed(int customer)
    {
        // Both devices belong to the same customer, so what tells an exported device from one left
        // out is its node in the tree and not its owner.
        addDevice(101, customer);
        addDevice(102, customer);
        // Device 102 gets no row in MB_DEVICES or MMS_DEVICES; that is why a count of 1 in these
        // tables, in the file or after an import, stands for device 101.
        exec(QStringLiteral("INSERT INTO MB_DEVICES (DEVNUM) VALUES (101)"));
        exec(QStringLiteral("INSERT INTO MMS_DEVICES (DEVNUM) VALUES (101)"));
        // The four times straddle both borders of the day: one second before it, its first second,
        // its last second and the midnight after it. For device 101 two of the four rows lie
        // within the period.
        for (qint64 dev : {101, 102})
            for (const QDateTime &t : {at(kDay.addDays(-1), 23, 59, 59), at(kDay, 0), at(kDay, 23, 59, 59), at(kDay.addDays(1), 0)}) {
                // Device 102 gets just the midnight row, which lies within the period. If it turns
                // up in a table of the file, the export failed to filter by device, not by date.
                if (dev == 102 && t != at(kDay, 0))
                    continue;
                for (const auto &[table, column] : kDatedTables) {
                    // These four tables are filled with GLNUM 1 and ARCNUM 3 as well. A test that
                    // wants a row to count as the file's twin must insert the same pair, and one
                    // that wants a different row must vary it.
                    const bool glArc = table == "INT260" || table == "DAILYVALUES" || table == "SYSSTAT" || table == "AUDIT";
                    // %2 and %3 build the column list and %4 the matching values, so both optional
                    // parts must be filled or empty together. For AUDIT this gives (DEVNUM,
                    // DEVDATE, GLNUM, ARCNUM) VALUES (:p1, :p2, 1, 3).
                    exec(QStringLiteral("INSERT INTO %1 (DEVNUM, %2%3) VALUES (:p1, :p2%4)")
                             .arg(table, column, glArc ? QStringLiteral(", GLNUM, ARCNUM") : QString(),
                                  glArc ? QStringLiteral(", 1, 3") : QString()),
                         {dev, t});
                }
                // ACTVALUES is keyed by channel, not by device: 101 * 10 + 1 gives channel 1011,
                // the second of device 101's channels, and device 102 writes to 1021.
                exec(QStringLiteral("INSERT INTO ACTVALUES (CHANNUM, ACTDATE, ARCHIVE) VALUES (:p1, :p2, 1)"), {dev * 10 + 1, t});
                exec(QStringLiteral("INSERT INTO MB_EK_PARAM (DEVNUM, DEVTYPE, \"DATETIME\") VALUES (:p1, 'EK280', :p2)"), {dev, t});
                // Device 101 gets four rows here and 102 one. The export test expects all four of
                // 101 and none of 102, so this table is filtered by device but not by date.
                exec(QStringLiteral("INSERT INTO PARAMARC (DEVNUM, PARAMDATE, PARAMLABEL) VALUES (:p1, :p2, 'Vb')"), {dev, t});
            }
        // One undated alarm for each device. The export test expects both in a file made for
        // device 101, so a count of 2 there is the intended result and not a leak of device 102.
        exec(QStringLiteral("INSERT INTO ALARMEK280 (DEVNUM, ALARMCODE) VALUES (101, 'E1')"));
        exec(QStringLiteral("INSERT INTO ALARMEK280 (DEVNUM, ALARMCODE) VALUES (102, 'E2')"));
    }

    // Exports the customer and device 101 for the day; returns the transport file.
    QString exportOne(int customer, const QString &name = QStringLiteral("C1"))
    {
        Q_UNUSED(name);
        common::GasTreeView tree;
        common::TreeItem *c = addConsumerNode(tree, nullptr, customer);
        addDeviceNode(tree, c, 101);
        // seed() makes no device 555, yet its node goes into the tree beside 101. The export test
        // still expects a single row in DEVICES, so this node must neither stop the export nor add
        // a row.
        addDeviceNode(tree, c, 555, true);
        return ExportTransportFile(*dm, tree.getFirstNode(), kDay, kDay);
    }

    // Device 101 of the customer "C1" exported for the day; the module then works on another installation.
    QString exportToAnotherInstallation()
    {
        seed(addCustomer(QStringLiteral("C1")));
        // The customer's number is looked up by name because the export needs it for the tree
        // node; it is a number of the source database and says nothing about the customer's number
        // after an import.
        const QString tf = exportOne(value(QStringLiteral("SELECT CUSTNUM FROM CUST WHERE \"NAME\" = 'C1'")).toInt());
        if (!tf.isEmpty())
            useOtherInstallation();
        return tf;
    }

    // Opens the transport database inside the file as `transport`.
    void openTransport(const QString &tf, common::FirebirdDatabase &transport)
    {
        const QString folder = dir.filePath(QStringLiteral("unpacked"));
        ASSERT_TRUE(UnzipTransportFile(tf, folder, TransportPassword(), kTransportDbName));
        common::OpenQuorvelInterbaseDatabase(transport, folder + QStringLiteral("/") + kTransportDbName);
    }

    // Counts occurrences of the text in the whole log gathered so far. A test that wants the count
    // of one run clears LogListText before that run, or the lines of earlier runs are added in.
    int logCount(const QString &text) const { return int(dm->LogListText.count(text)); }
};

// Checks the file in three layers: the name and the folder, the zip entry as libzip sees it, and
// then the rows of the database unpacked from it.
TEST_F(TransportTest, ExportOfOneDeviceHoldsItsRowsOfTheDayInAnEncryptedFile)
{
    const int customer = addCustomer(QStringLiteral("C1"));
    seed(customer);
    const QString tf = exportOne(customer);
    ASSERT_FALSE(tf.isEmpty()) << dm->LogListText.toStdString();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("/DB/Export/Quorvel_Transport_File_\\d{12}\\.tf$")).match(tf).hasMatch()) << tf.toStdString();
    // The folder holds the finished file and nothing else, so the working copy of the transport
    // database must be gone by the time the export returns.
    EXPECT_EQ(QDir(dbFolder + QStringLiteral("Export")).entryList(QDir::Files), QStringList{QFileInfo(tf).fileName()});

    // One AES-256 entry under its bare name.
    int err = 0;
    // The archive is opened with libzip directly instead of through the unpacking code, so that a
    // mistake shared by packing and unpacking would still show up.
    zip_t *za = zip_open(QFile::encodeName(tf).constData(), ZIP_RDONLY, &err);
    ASSERT_NE(za, nullptr);
    ASSERT_EQ(zip_get_num_entries(za, 0), 1);
    zip_stat_t st;
    ASSERT_EQ(zip_stat_index(za, 0, 0, &st), 0);
    // The whole name is compared, so an entry stored with a folder in front of it fails here.
    EXPECT_STREQ(st.name, "QuorvelTransportDB.fdb");
    EXPECT_EQ(st.encryption_method, ZIP_EM_AES_256);
    EXPECT_EQ(st.comp_method, ZIP_CM_DEFLATE);
    // Closes the archive without writing anything back; the same file is unpacked again below.
    zip_discard(za);
    // With another password the unpacking has to report failure and also leave no file at the
    // target, not even an empty or partial one.
    EXPECT_FALSE(UnzipTransportFile(tf, dir.filePath(QStringLiteral("wrong")), QStringLiteral("HalvenBrookmat"), kTransportDbName));
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("wrong/")) + kTransportDbName));

    common::FirebirdDatabase transport;
    openTransport(tf, transport);
    // Reads one number from the unpacked database, so the checks below look at the file's content
    // and not at the source database.
    const auto n = [&](const QString &sql) { return gdb::value(transport, sql).toLongLong(); };
    EXPECT_EQ(n(QStringLiteral("SELECT COUNT(*) FROM CUST")), 1);
    EXPECT_EQ(n(QStringLiteral("SELECT CUSTNUM FROM CUST")), customer);
    EXPECT_EQ(n(QStringLiteral("SELECT COUNT(*) FROM DEVICES")), 1);
    EXPECT_EQ(n(QStringLiteral("SELECT COUNT(*) FROM MB_DEVICES")), 1);
    EXPECT_EQ(n(QStringLiteral("SELECT COUNT(*) FROM MMS_DEVICES")), 1);
    for (const auto &[table, column] : kDatedTables) {
        // Of device 101's four rows in each dated table, the two at 00:00:00 and 23:59:59 belong
        // to the day.
        EXPECT_EQ(n(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE DEVNUM = 101").arg(table)), 2) << table.toStdString();
        EXPECT_EQ(n(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE DEVNUM <> 101").arg(table)), 0) << table.toStdString();
        // Looks for strays by date without naming a device. The row at 2026-03-11 00:00:00 is
        // later than the upper bound, so it would be counted here if the export took the end of
        // the period one second too far.
        EXPECT_EQ(n(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE %2 < '2026-03-10 00:00:00' OR %2 > '2026-03-10 23:59:59'").arg(table, column)), 0);
    }
    EXPECT_EQ(n(QStringLiteral("SELECT COUNT(*) FROM ACTVALUES WHERE CHANNUM = 1011")), 2);
    EXPECT_EQ(n(QStringLiteral("SELECT COUNT(*) FROM PARAMARC")), 4) << "PARAMARC has no period";
    EXPECT_EQ(n(QStringLiteral("SELECT COUNT(*) FROM ALARMEK280")), 2) << "every device's alarms";
    // Three rows come from two of device 101 within the day and one of device 102: this table is
    // cut by date but not by device.
    EXPECT_EQ(n(QStringLiteral("SELECT COUNT(*) FROM MB_EK_PARAM")), 3) << "every device's parameters of the period";
    EXPECT_EQ(gdb::value(transport, QStringLiteral("SELECT ACOLUMN FROM EXP_INFO")).toString(),
              QStringLiteral("c 10.03.2026 00:00 по 10.03.2026 00:00"));
    // ReadExportInterval must return the stored text unchanged. Both ends are printed as 00:00
    // although the rows reach to 23:59:59 of the day.
    EXPECT_EQ(ReadExportInterval(transport), QStringLiteral("c 10.03.2026 00:00 по 10.03.2026 00:00"));
    EXPECT_EQ(gdb::value(transport, QStringLiteral("SELECT COUNT(*) FROM VERSIES")).toInt(), 1);
    transport.close();

    // Renamed to hold "Ferto", the file is read with the other password and entry: it no longer opens.
    const QString ferto = QFileInfo(tf).absolutePath() + QStringLiteral("/Ferto_") + QFileInfo(tf).fileName();
    // The name of the file takes part in choosing password and entry name, so renaming a file can
    // make it unreadable. Decryption then answers with an empty path instead of throwing.
    ASSERT_TRUE(QFile::rename(tf, ferto));
    EXPECT_TRUE(DecryptTransportTFtoFDB(*dm, ferto).isEmpty());
}

TEST_F(TransportTest, DeviceWithoutChannelsExportsNoActValuesAndFoldersWithoutDevicesStopTheExport)
{
    const int customer = addCustomer(QStringLiteral("C1"));
    // The third argument leaves the device without channels. The next statement still stores a
    // value for channel 1031 within the period, which shows that values are found through the
    // device's channels and not by the look of the number.
    addDevice(103, customer, false);
    exec(QStringLiteral("INSERT INTO ACTVALUES (CHANNUM, ACTDATE) VALUES (1031, :p1)"), {at(kDay, 5)});
    common::GasTreeView tree;
    // The device hangs at the root of the tree with no customer node above it, so the file has no
    // row in CUST although the device has a customer in the source database.
    addDeviceNode(tree, nullptr, 103);
    const QString tf = ExportTransportFile(*dm, tree.getFirstNode(), kDay, kDay);
    ASSERT_FALSE(tf.isEmpty());
    // The table's title must not appear in the log at all: without channels the copy of ACTVALUES
    // is skipped, not run with an empty result.
    EXPECT_EQ(logCount(TableTitle(QStringLiteral("ActValues"))), 0);
    common::FirebirdDatabase transport;
    openTransport(tf, transport);
    EXPECT_EQ(gdb::value(transport, QStringLiteral("SELECT COUNT(*) FROM ACTVALUES")).toInt(), 0);
    EXPECT_EQ(gdb::value(transport, QStringLiteral("SELECT COUNT(*) FROM CUST")).toInt(), 0);
    transport.close();
    // The last check of this test wants the export folder empty, so the file of the successful
    // export has to go first.
    QFile::remove(tf);

    // Ten folders fill the first batch without a device.
    common::GasTreeView folders;
    // Each folder becomes the parent of the next, which makes a chain of ten customers with device
    // 103 below the tenth. The device is thus the eleventh node in tree order, one past the first
    // batch.
    common::TreeItem *parent = nullptr;
    for (int i = 0; i < 10; ++i)
        parent = addConsumerNode(folders, parent, customer);
    addDeviceNode(folders, parent, 103);
    QStringList warnings;
    // Caption and text are joined into one string, so a single comparison checks both and also
    // that there was exactly one warning.
    dm->warning = [&](const QString &caption, const QString &text) { warnings << caption + u'|' + text; };
    EXPECT_TRUE(ExportTransportFile(*dm, folders.getFirstNode(), kDay, kDay).isEmpty());
    EXPECT_EQ(warnings, QStringList{QStringLiteral("Формирование выборки|В выборку не включен ни один прибор!")});
    // A refused export leaves no file behind, neither a transport file nor the database it had
    // begun to fill.
    EXPECT_TRUE(QDir(dbFolder + QStringLiteral("Export")).entryList(QDir::Files).isEmpty());
}

TEST_F(TransportTest, OneFileImportedTwiceChangesNothingTheSecondTimeAndGraftsTheTreeAgain)
{
    seed(addCustomer(QStringLiteral("C1")));
    const QString tf = exportOne(int(value(QStringLiteral("SELECT CUSTNUM FROM CUST WHERE \"NAME\" = 'C1'")).toInt()));
    ASSERT_FALSE(tf.isEmpty());
    // From here on value(), count() and exec() work on the second database, which starts without
    // the seeded devices.
    useOtherInstallation();
    ASSERT_TRUE(ImportATransportFile(*dm, tf, true, true)) << dm->LogListText.toStdString();
    // The folder of kind 'imported' is where the import hangs customers it brings in; C1 is
    // expected directly below it and device 101 below C1.
    const int imported = int(value(QStringLiteral("SELECT CUSTNUM FROM CUST WHERE KIND = 'imported'")).toInt());
    const int c1 = value(QStringLiteral("SELECT CUSTNUM FROM CUST WHERE \"NAME\" = 'C1'")).toInt();
    EXPECT_EQ(value(QStringLiteral("SELECT PARENTCUST FROM CUST WHERE CUSTNUM = :p1"), {c1}).toInt(), imported);
    EXPECT_EQ(value(QStringLiteral("SELECT CUSTNUM FROM DEVICES WHERE DEVNUM = 101")).toInt(), c1);
    EXPECT_EQ(count(QStringLiteral("MB_DEVICES")), 1);
    EXPECT_EQ(count(QStringLiteral("MMS_DEVICES")), 1) << "the file's MMS devices come along";
    // The import can succeed as a whole and still log trouble with a single table, so the log is
    // searched for the two words that mark such trouble.
    for (const char *failure : {"CloneInterbaseTable", "Ошибка"})
        EXPECT_FALSE(dm->LogListText.contains(QString::fromUtf8(failure))) << dm->LogListText.toStdString();
    // These four and the seven dated tables make eleven, the number of "all data already there"
    // lines expected from the second import. A table added to one place needs the other count
    // changed too.
    QStringList tables{"ACTVALUES", "PARAMARC", "ALARMEK280", "MB_EK_PARAM"};
    for (const auto &t : kDatedTables)
        tables << t.first;
    QMap<QString, QString> before;
    for (const QString &t : tables) {
        // Row count and sum of IDs serve as a fingerprint. Rows with IDs 5 and 6 give "2/11"; had
        // the second import deleted them and stored them again as 7 and 8, the count would stay 2
        // but the text would become "2/15".
        before[t] = value(QStringLiteral("SELECT COUNT(*) || '/' || SUM(ID) FROM ") + t).toString();
        EXPECT_GT(count(t), 0) << t.toStdString();
    }
    EXPECT_TRUE(temporaryTables().isEmpty());

    // Without this the lines of the first import would be counted together with those of the
    // second.
    dm->LogListText.clear();
    ASSERT_TRUE(ImportATransportFile(*dm, tf, true, true));
    EXPECT_EQ(logCount(QStringLiteral("Все данные уже в БД!")), 11) << dm->LogListText.toStdString();
    for (const QString &t : tables)
        EXPECT_EQ(value(QStringLiteral("SELECT COUNT(*) || '/' || SUM(ID) FROM ") + t).toString(), before[t]) << t.toStdString();
    // The device was already known at the second import, so it stays under the first C1 and
    // doesn't move to the newly grafted copy.
    EXPECT_EQ(value(QStringLiteral("SELECT CUSTNUM FROM DEVICES WHERE DEVNUM = 101")).toInt(), c1);
    EXPECT_EQ(count(QStringLiteral("MMS_DEVICES")), 1);
    // The second import adds a customer under the import folder again. Two children with two
    // distinct names show that the copy got a name of its own instead of clashing with C1.
    EXPECT_EQ(count(QStringLiteral("CUST"), QStringLiteral("PARENTCUST = :p1"), {imported}), 2);
    EXPECT_EQ(value(QStringLiteral("SELECT COUNT(DISTINCT \"NAME\") FROM CUST WHERE PARENTCUST = :p1"), {imported}).toInt(), 2);
    EXPECT_TRUE(temporaryTables().isEmpty());
    EXPECT_TRUE(QFile::exists(tf)) << "kept without the delete option";
    EXPECT_FALSE(QFile::exists(dbFolder + QStringLiteral("Temp/") + kTransportDbName)) << "the unpacked database is removed";
}

TEST_F(TransportTest, ATwinWithOtherValuesYieldsToTheFileOnlyWhenTheFileHoldsANewRow)
{
    seed(addCustomer(QStringLiteral("C1")));
    // Runs before the export, so every INTVAL row in the file carries 1. Rows stored later in the
    // other database carry 7, and the value found at the end tells which side won.
    exec(QStringLiteral("UPDATE INTVAL SET V = 1"));
    const QString tf = exportOne(value(QStringLiteral("SELECT CUSTNUM FROM CUST WHERE \"NAME\" = 'C1'")).toInt());
    ASSERT_FALSE(tf.isEmpty());
    struct Case { bool mainHoldsBoth; double expected; };
    // In the first case the main database lacks the 23:59:59 row, so the file brings something new
    // and its 1 replaces the 7 at midnight. In the second case both keys are already there, the
    // table is left alone and 7 stays.
    for (const Case &c : {Case{false, 1}, Case{true, 7}}) {
        SCOPED_TRACE(c.mainHoldsBoth);
        useOtherInstallation();
        exec(QStringLiteral("INSERT INTO INTVAL (DEVNUM, DEVDATE, V) VALUES (101, :p1, 7)"), {at(kDay, 0)});
        // A duplicate-looking main row of another flow must not hide the file's new row.
        exec(QStringLiteral("INSERT INTO INTVAL (DEVNUM, FLOWNUM, DEVDATE, V) VALUES (101, 2, :p1, 7)"), {at(kDay, 0)});
        if (c.mainHoldsBoth)
            exec(QStringLiteral("INSERT INTO INTVAL (DEVNUM, DEVDATE, V) VALUES (101, :p1, 7)"), {at(kDay, 23, 59, 59)});
        ASSERT_TRUE(ImportATransportFile(*dm, tf, true, false));
        EXPECT_EQ(value(QStringLiteral("SELECT V FROM INTVAL WHERE DEVNUM = 101 AND FLOWNUM = 1 AND DEVDATE = :p1"), {at(kDay, 0)}).toDouble(),
                  c.expected);
        // Two rows in both cases: the twin is replaced and not doubled, and the missing row is
        // added just once.
        EXPECT_EQ(count(QStringLiteral("INTVAL"), QStringLiteral("DEVNUM = 101 AND FLOWNUM = 1")), 2);
        // The connection must be closed before its file is deleted; the next round of the loop
        // then gets a fresh database in place of the one already merged into.
        dm->StaticIBDB.close();
        QFile::remove(dbFolder + QStringLiteral("Other.fdb"));
    }
}

TEST_F(TransportTest, ARefusedInsertKeepsTheTwinsItWouldHaveReplaced)
{
    seed(addCustomer(QStringLiteral("C1")));
    // The file carries 9, which the check constraint added below refuses, while the main row
    // stored afterwards has 1 and passes it.
    exec(QStringLiteral("UPDATE INTVAL SET V = 9"));
    const QString tf = exportOne(value(QStringLiteral("SELECT CUSTNUM FROM CUST WHERE \"NAME\" = 'C1'")).toInt());
    ASSERT_FALSE(tf.isEmpty());
    useOtherInstallation();
    exec(QStringLiteral("ALTER TABLE INTVAL ADD CONSTRAINT CHK_TEST_V CHECK (V < 5)"));
    exec(QStringLiteral("INSERT INTO INTVAL (DEVNUM, DEVDATE, V) VALUES (101, :p1, 1)"), {at(kDay, 0)});
    // Asks for the file to be removed after the import, which makes its survival below a real
    // result of the failure and not of a switched-off option.
    dm->DeleteTFAfterImport = true;
    EXPECT_FALSE(ImportATransportFile(*dm, tf, true, true));
    EXPECT_TRUE(dm->LogListText.contains(QStringLiteral("SynchronizeTable: INTVAL")));
    EXPECT_TRUE(dm->LogListText.contains(QStringLiteral("; данные не объединены полностью, таблицы: INTVAL;")))
        << dm->LogListText.toStdString();
    EXPECT_TRUE(QFile::exists(tf)) << "a file not wholly merged is kept";
    EXPECT_EQ(logCount(QStringLiteral("Транспортный файл не удалён, импорт выполнен с ошибками")), 1);
    // Replacing a twin means deleting it and then inserting the file's row. The old value 1 is
    // still there after the insert failed, so both steps have to be undone together.
    EXPECT_EQ(value(QStringLiteral("SELECT V FROM INTVAL WHERE DEVNUM = 101 AND DEVDATE = :p1"), {at(kDay, 0)}).toDouble(), 1);
    // One refused table doesn't undo the others: INT260 has its two rows although the import as a
    // whole reports failure.
    EXPECT_EQ(count(QStringLiteral("INT260")), 2) << "the other tables are merged";
    EXPECT_TRUE(temporaryTables().isEmpty());
}

// Another program (processing, say) stores rows of the file's device while the import runs: a key it wrote
// after the twins were found must not cost the table its imported rows.
TEST_F(TransportTest, RowsAnotherConnectionStoresDuringTheImportAreReplacedNotLost)
{
    const QString tf = exportToAnotherInstallation();
    ASSERT_FALSE(tf.isEmpty());
    // A connection of its own, opened on the same database file, plays the other program; rows it
    // commits become visible to the import like those of a separate process.
    common::FirebirdDatabase processing;
    ASSERT_TRUE(common::OpenQuorvelInterbaseDatabase(processing, dbFolder + QStringLiteral("Other.fdb")));
    // The key is the title the log uses for the table, so the hook can tell from the line which
    // row to store. Both rows share time and key with the file's midnight row.
    const QMap<QString, QString> rowOf = {
        {TableTitle(QStringLiteral("IntVal")), QStringLiteral("INSERT INTO INTVAL (DEVNUM, DEVDATE, V) VALUES (101, :p1, 7)")},
        {TableTitle(QStringLiteral("Int260")),
         QStringLiteral("INSERT INTO INT260 (DEVNUM, DEVDATE, GLNUM, ARCNUM, TEMP) VALUES (101, :p1, 1, 3, 7)")},
    };
    QStringList written;
    // The import pauses through this hook before it tries a table again; an empty function makes
    // the retry follow at once and keeps the test short.
    dm->wait = [](int) {};
    dm->logListChanged = [&](const QString &text) {
        // The row is stored while the import is inside its log call, that is between finding the
        // twins and replacing them. The list of written titles stops a second insert when the
        // retry logs the same line again, since that would meet its own key.
        for (auto it = rowOf.begin(); it != rowOf.end(); ++it)
            if (text.endsWith(QStringLiteral("Фиксация данных: ") + it.key()) && !written.contains(it.key())) {
                gdb::execInTransaction(processing, it.value(), {at(kDay, 0)});
                written << it.key();
            }
    };
    EXPECT_TRUE(ImportATransportFile(*dm, tf, true, true)) << dm->LogListText.toStdString();
    // The hook refers to local variables of this test, so it is taken off as soon as the import
    // has returned.
    dm->logListChanged = nullptr;
    EXPECT_EQ(written.size(), 2);
    for (const QString &table : {QStringLiteral("INTVAL"), QStringLiteral("INT260")}) {
        EXPECT_EQ(count(table, QStringLiteral("DEVNUM = 101")), 2) << table.toStdString();
        // The rows stored from the side carried 7. None may be left, and with the total of two the
        // file's rows must have taken their place.
        EXPECT_EQ(count(table, table == QLatin1String("INTVAL") ? QStringLiteral("V = 7") : QStringLiteral("TEMP = 7")), 0)
            << table.toStdString() << ": the file's values win as for any twin";
    }
    processing.close();
}

// A row that another transaction holds changed when the import wants to replace it: the import waits, meets the
// concurrent change and merges the table again instead of dropping it.
TEST_F(TransportTest, ARowAnotherTransactionHoldsIsWaitedForAndTheTableMergedAgain)
{
    const QString tf = exportToAnotherInstallation();
    ASSERT_FALSE(tf.isEmpty());
    const QString other = dbFolder + QStringLiteral("Other.fdb");
    // The main database already has a twin of the file's midnight row, so the import must delete
    // it, and that delete is the statement meant to wait.
    exec(QStringLiteral("INSERT INTO INTVAL (DEVNUM, DEVDATE, V) VALUES (101, :p1, 7)"), {at(kDay, 0)});

    // The writer runs on a thread of its own with connections of its own: it changes the twin, keeps its
    // transaction open until the import's statement waits for the row (seen in the monitoring tables), then
    // commits.
    std::promise<void> go;
    // The two promises order the threads. "go" tells the writer that the import has reached its
    // commit line; "locked" tells the import that the row is now held, with an error text if that
    // failed. Without the second one the import could delete the row before the writer had touched
    // it.
    std::promise<QString> locked;
    std::atomic<bool> sawWait{false};
    std::thread writer([&] {
        common::FirebirdDatabase holder;
        // Polling goes through a second connection so that the first can keep its transaction with
        // the changed row open the whole time.
        common::FirebirdDatabase monitor;
        try {
            common::OpenQuorvelInterbaseDatabase(holder, other);
            common::OpenQuorvelInterbaseDatabase(monitor, other);
            go.get_future().wait();
            gdb::exec(holder, QStringLiteral("UPDATE INTVAL SET V = 8 WHERE DEVNUM = 101"));
            locked.set_value({});
            // An upper limit for the case that the import never gets to its delete: after a minute
            // the writer commits anyway and the test fails on sawWait instead of hanging.
            const QDeadlineTimer deadline(60000);
            while (!deadline.hasExpired() && !sawWait) {
                // Looks for a running statement (state 1) of a third connection, leaving out the
                // polling one and the one that holds the row. The start of its text must be the
                // delete on INTVAL, which can stay active here because it is blocked by the
                // changed row.
                sawWait = gdb::value(monitor, QStringLiteral(
                              "SELECT COUNT(*) FROM MON$STATEMENTS s WHERE s.MON$STATE = 1 AND "
                              "s.MON$ATTACHMENT_ID NOT IN (CURRENT_CONNECTION, :p1) AND "
                              "CAST(SUBSTRING(s.MON$SQL_TEXT FROM 1 FOR 40) AS VARCHAR(40)) STARTING WITH 'DELETE FROM INTVAL'"),
                                          {gdb::value(holder, QStringLiteral("SELECT CURRENT_CONNECTION FROM RDB$DATABASE"))})
                              .toInt() > 0;
                if (!sawWait)
                    QThread::msleep(20);
            }
            // Committing, not rolling back, is what turns the wait into a conflict: the row the
            // import wanted to delete has meanwhile been changed to 8, so the table has to be
            // merged afresh.
            holder.commit();
        } catch (const std::exception &e) {
            try {
                // If the error comes after the promise was already fulfilled, setting it again
                // throws future_error, which is swallowed so that it doesn't leave the thread and
                // end the program.
                locked.set_value(QString::fromUtf8(e.what()));
            } catch (const std::future_error &) {
            }
        }
        holder.close();
        monitor.close();
    });
    bool started = false;
    QString writerError;
    dm->wait = [](int) {};
    dm->logListChanged = [&](const QString &text) {
        // The retry logs the same line again. Without the flag the second pass would fulfil the
        // same promise twice, which throws.
        if (started || !text.endsWith(QStringLiteral("Фиксация данных: ") + TableTitle(QStringLiteral("IntVal"))))
            return;
        started = true;
        go.set_value();
        // Blocks the import inside its own log call until the writer reports that it holds the
        // row.
        writerError = locked.get_future().get();
    };
    const bool ok = ImportATransportFile(*dm, tf, true, true);
    dm->logListChanged = nullptr;
    // If the expected line never came, the writer is still waiting for its signal, and the join
    // below would wait with it forever.
    if (!started)
        go.set_value();
    // Joined before the first assertion: a fatal assertion leaves the function, and destroying a
    // thread that can still be joined terminates the program.
    writer.join();
    ASSERT_TRUE(writerError.isEmpty()) << writerError.toStdString();
    EXPECT_TRUE(sawWait) << "the import never waited for the row";
    EXPECT_TRUE(ok) << dm->LogListText.toStdString();
    EXPECT_EQ(count(QStringLiteral("INTVAL"), QStringLiteral("DEVNUM = 101")), 2);
    // 7 was the twin's first value and 8 the concurrent change; with neither left, the file's row
    // replaced the changed twin.
    EXPECT_EQ(count(QStringLiteral("INTVAL"), QStringLiteral("V IN (7, 8)")), 0);
}

// A row another program holds longer than the lock time-out: the import's statement gives up after that bound
// (2 s here, the engine's own: it waits more than 1 s and never longer than 2 s), the window's log says it waits
// for another program, and the table's transaction runs again once the row is free.
TEST_F(TransportTest, ARowHeldLongerThanTheLockTimeOutIsWaitedForInBoundedStepsAndShown)
{
    // Written before the other installation is opened. The message expected below repeats this
    // value as "2 с", so the two have to be changed together.
    common::Quorvel_INIWrite(QStringLiteral("DatabaseConnection"), QStringLiteral("LockTimeout"), QStringLiteral("2"));
    const QString tf = exportToAnotherInstallation();
    ASSERT_FALSE(tf.isEmpty());
    exec(QStringLiteral("INSERT INTO INTVAL (DEVNUM, DEVDATE, V) VALUES (101, :p1, 7)"), {at(kDay, 0)});
    // Seconds with the decimal comma.
    const QString waiting = QStringLiteral("INTVAL: ожидание другой программы: она держит строки БД дольше 2 с; повтор через 0,5 с");

    std::promise<void> go;
    std::promise<QString> locked;
    // Set by the importing thread once the waiting message has appeared and read by the holder's
    // thread in its loop, hence atomic.
    std::atomic<bool> shown{false};
    std::thread holder([&] {
        common::FirebirdDatabase db;
        try {
            common::OpenQuorvelInterbaseDatabase(db, dbFolder + QStringLiteral("Other.fdb"));
            go.get_future().wait();
            gdb::exec(db, QStringLiteral("UPDATE INTVAL SET V = 8 WHERE DEVNUM = 101"));
            locked.set_value({});
            const QDeadlineTimer deadline(60000);
            // Unlike the previous test, the row is held until the import has said that it is
            // waiting, so at least one lock time-out must run its full course.
            while (!shown && !deadline.hasExpired())
                QThread::msleep(20);
            db.commit();
        } catch (const std::exception &e) {
            locked.set_value(QString::fromUtf8(e.what()));
        }
        db.close();
    });
    bool started = false;
    QString holderError;
    // Started once the row is known to be held and read when the waiting message appears, so it
    // measures how long the blocked statement waited before giving up. The value stays -1 if the
    // message never came, and then the lower bound fails.
    QElapsedTimer held;
    qint64 waited = -1;
    dm->wait = [](int) {};
    dm->logListChanged = [&](const QString &text) {
        // Handled before the check of "started" below, which returns early for later lines; the
        // other way round the message would go unnoticed and the holder would sit out its full
        // minute.
        if (text.contains(waiting) && !shown) {
            waited = held.elapsed();
            shown = true;
        }
        if (started || !text.endsWith(QStringLiteral("Фиксация данных: ") + TableTitle(QStringLiteral("IntVal"))))
            return;
        started = true;
        go.set_value();
        holderError = locked.get_future().get();
        held.start();
    };
    QElapsedTimer took;
    took.start();
    const bool ok = ImportATransportFile(*dm, tf, true, true);
    dm->logListChanged = nullptr;
    if (!started)
        go.set_value();
    // Lets the holder finish at once when the import ended without the waiting message; otherwise
    // the join would last until the holder's deadline.
    shown = true;
    holder.join();
    ASSERT_TRUE(holderError.isEmpty()) << holderError.toStdString();
    EXPECT_TRUE(dm->LogListText.contains(waiting)) << dm->LogListText.toStdString();
    EXPECT_GE(waited, 1000);
    // The upper bound is the time-out of 2000 ms plus 1500 ms of slack for a slow machine, 3500 ms
    // in all. The lower bound of 1000 ms shows that the statement really waited instead of failing
    // at once.
    EXPECT_LT(waited, 2000 + 1500) << "the held row is waited for at most the lock time-out";
    EXPECT_EQ(dm->LogListText.count(QStringLiteral("ожидание другой программы")), 1) << "told once, then merged";
    EXPECT_TRUE(ok) << dm->LogListText.toStdString();
    // The limit lies below the holder's deadline of 60 seconds. An import that got through just
    // because that deadline freed the row would fail here.
    EXPECT_LT(took.elapsed(), 50000);
    EXPECT_EQ(count(QStringLiteral("INTVAL"), QStringLiteral("DEVNUM = 101")), 2);
    EXPECT_EQ(count(QStringLiteral("INTVAL"), QStringLiteral("V IN (7, 8)")), 0);
}

// Another program stores a row of the file's device after the import found the twins and before its insert:
// the insert meets the key, the table's transaction starts again and the row counts as a twin. A program that
// does so at every attempt outlasts the retries: the import fails, says which table and keeps its file.
TEST_F(TransportTest, AKeyStoredJustBeforeTheInsertIsRetriedAndAConflictThatLastsFailsTheImport)
{
    const QString tf = exportToAnotherInstallation();
    ASSERT_FALSE(tf.isEmpty());
    const QString other = dbFolder + QStringLiteral("Other.fdb");
    // The line logged right before the rows of device 101 go into INTVAL. The twins have been
    // looked for by then, so a key stored at this moment comes as a surprise to the insert.
    const QString insertLine = QStringLiteral("Фиксация\\вставка огромных данных: ") + TableTitle(QStringLiteral("IntVal")) +
                               QStringLiteral("; DEVNUM = 101");
    // The text stops before the length of the pause, so it matches whatever pause is announced.
    const QString retryLine = QStringLiteral("INTVAL: конфликт с другой программой, пишущей в БД; повтор через");
    struct Case { const char *name; bool everyAttempt; };
    for (const Case &c : {Case{"once", false}, Case{"at every attempt", true}}) {
        SCOPED_TRACE(c.name);
        if (c.everyAttempt) {
            // The first case has filled this database. The second needs it empty of the file's
            // rows, so the connection is closed, the file deleted and a new installation made.
            dm->StaticIBDB.close();
            ASSERT_TRUE(QFile::remove(other));
            useOtherInstallation();
        }
        // Works on a copy, once.tf or at_every_attempt.tf, because a successful import removes its
        // file and the second case needs the export again.
        const QString file = dir.filePath(QString::fromLatin1(c.name).replace(u' ', u'_') + QStringLiteral(".tf"));
        ASSERT_TRUE(QFile::copy(tf, file));
        common::FirebirdDatabase processing;
        ASSERT_TRUE(common::OpenQuorvelInterbaseDatabase(processing, other));
        int stored = 0;
        int pauses = 0;
        dm->LogListText.clear();
        dm->DeleteTFAfterImport = true;
        // Between attempts the other program takes its row back, to store it again at the next insert.
        dm->wait = [&](int) {
            ++pauses;
            if (c.everyAttempt)
                gdb::execInTransaction(processing, QStringLiteral("DELETE FROM INTVAL WHERE DEVNUM = 101 AND V = 7"));
        };
        dm->logListChanged = [&](const QString &text) {
            // In the first case the row is stored a single time, so the second attempt meets it as
            // an ordinary twin. In the second case it comes back before each insert and the
            // attempts run out.
            if (text.endsWith(insertLine) && (c.everyAttempt || stored == 0)) {
                gdb::execInTransaction(processing, QStringLiteral("INSERT INTO INTVAL (DEVNUM, DEVDATE, V) VALUES (101, :p1, 7)"),
                                       {at(kDay, 0)});
                ++stored;
            }
        };
        const bool ok = ImportATransportFile(*dm, file, true, true);
        dm->logListChanged = nullptr;
        processing.close();
        QStringList shown;
        dm->showImportResult = [&](bool, const QString &text) { shown << text; };
        // The message shown to the user is built after the run from what the import left in the
        // data module; the test catches it through the hook instead of a window.
        dm->ReportImportResult(ok);
        ASSERT_EQ(shown.size(), 1);
        // Each retry line belongs to one pause, so the number of lines in the log has to match the
        // number of calls of the wait hook.
        EXPECT_EQ(logCount(retryLine), pauses);
        if (!c.everyAttempt) {
            EXPECT_TRUE(ok) << dm->LogListText.toStdString();
            // The expected course is: first attempt meets the key, one pause, second attempt
            // replaces the row. One stored row and one pause confirm that no further attempt was
            // needed.
            EXPECT_EQ(stored, 1);
            EXPECT_EQ(pauses, 1);
            EXPECT_EQ(count(QStringLiteral("INTVAL"), QStringLiteral("DEVNUM = 101")), 2);
            EXPECT_EQ(count(QStringLiteral("INTVAL"), QStringLiteral("V = 7")), 0) << "the file's values win as for any twin";
            EXPECT_EQ(shown[0], QStringLiteral("Импорт данных выполнен успешно!"));
            EXPECT_FALSE(QFile::exists(file));
            continue;
        }
        EXPECT_FALSE(ok);
        EXPECT_GT(pauses, 0);
        // There is no pause after the last attempt. With three pauses, for example, there are four
        // attempts and so four stored rows.
        EXPECT_EQ(stored, pauses + 1) << "every attempt met the other program's key";
        // The failure is reported once for the table when the retries are used up, and not once
        // per attempt.
        EXPECT_EQ(logCount(QStringLiteral("SynchronizeTable: INTVAL: ")), 1);
        EXPECT_TRUE(dm->LogListText.contains(QStringLiteral("violation of PRIMARY or UNIQUE KEY constraint"))) << dm->LogListText.toStdString();
        EXPECT_TRUE(dm->LogListText.contains(QStringLiteral("; данные не объединены полностью, таблицы: INTVAL;")));
        EXPECT_TRUE(QFile::exists(file)) << "a file not wholly merged is kept";
        EXPECT_EQ(logCount(QStringLiteral("Транспортный файл не удалён, импорт выполнен с ошибками")), 1);
        EXPECT_FALSE(shown[0].contains(QStringLiteral("успешно"))) << shown[0].toStdString();
        EXPECT_TRUE(shown[0].startsWith(QStringLiteral("Импорт данных выполнен с ошибками!"))) << shown[0].toStdString();
        EXPECT_TRUE(shown[0].contains(QStringLiteral("INTVAL"))) << shown[0].toStdString();
        EXPECT_FALSE(shown[0].contains(QStringLiteral("INT260"))) << shown[0].toStdString();
        // The wait hook deletes the other program's row between attempts but isn't called after
        // the last one, so exactly that row is left and none of the file's.
        EXPECT_EQ(count(QStringLiteral("INTVAL")), 1) << "only the other program's row";
        EXPECT_EQ(count(QStringLiteral("INT260"), QStringLiteral("DEVNUM = 101")), 2) << "the other tables are merged";
        // The next result names only its own failures.
        shown.clear();
        // The first report has used up the recorded failures, so a second call gives the plain
        // sentence without INTVAL.
        dm->ReportImportResult(false);
        EXPECT_EQ(shown, QStringList{QStringLiteral("Импорт данных выполнен с ошибками!")});
    }
}

// The file's rows replace main rows of the same key only: a main row of another flow or archive at the time of
// a file's row stays when the file lacks that flow or archive.
TEST_F(TransportTest, MainRowsOfAnotherFlowOrArchiveAtTheTimeOfAFileRowAreKept)
{
    const QString tf = exportToAnotherInstallation();
    ASSERT_FALSE(tf.isEmpty());
    struct Case { const char *table; const char *insert; const char *kept; };
    // Each row is stored at midnight of the exported day, the time of one of the file's rows, and
    // differs from it in a single part of the key: the flow number, or for AUDIT the pair GLNUM
    // and ARCNUM.
    const Case cases[] = {
        {"INTVAL", "INSERT INTO INTVAL (DEVNUM, FLOWNUM, DEVDATE, V) VALUES (101, 2, :p1, 7)", "DEVNUM = 101 AND FLOWNUM = 2"},
        {"INT260", "INSERT INTO INT260 (DEVNUM, FLOWNUM, DEVDATE, GLNUM, ARCNUM) VALUES (101, 2, :p1, 1, 3)",
         "DEVNUM = 101 AND FLOWNUM = 2"},
        {"MONVALUES", "INSERT INTO MONVALUES (DEVNUM, FLOWNUM, MONDATE) VALUES (101, 2, :p1)", "DEVNUM = 101 AND FLOWNUM = 2"},
        {"ACTVALUES", "INSERT INTO ACTVALUES (CHANNUM, FLOWNUM, ACTDATE, ARCHIVE) VALUES (1011, 2, :p1, 1)",
         "CHANNUM = 1011 AND FLOWNUM = 2"},
        {"AUDIT", "INSERT INTO AUDIT (DEVNUM, DEVDATE, GLNUM, ARCNUM) VALUES (101, :p1, 2, 4)", "DEVNUM = 101 AND GLNUM = 2"},
    };
    for (const Case &c : cases)
        exec(QString::fromUtf8(c.insert), {at(kDay, 0)});
    ASSERT_TRUE(ImportATransportFile(*dm, tf, true, true)) << dm->LogListText.toStdString();
    for (const Case &c : cases) {
        const QString table = QString::fromLatin1(c.table);
        EXPECT_EQ(count(table, QString::fromLatin1(c.kept)), 1) << c.table << ": the main row of the other flow or archive";
        // Three rows are the one kept plus the file's two of the day. A total of 2 would mean that
        // the main row was replaced, although the file has nothing for that flow or archive.
        EXPECT_EQ(count(table), 3) << c.table << ": and the file's two rows";
    }
}

TEST_F(TransportTest, AFileWithoutDailyValuesImportsTheRest)
{
    const int customer = addCustomer(QStringLiteral("C1"));
    seed(customer);
    const QString folder = dbFolder + QStringLiteral("Export/");
    QDir().mkpath(folder);
    // The export is run here in its separate steps, creating the database, selecting, copying and
    // finishing, because the table has to disappear between selecting and copying.
    CreateTransportDB(*dm, folder, dm->TransportIBDB);
    common::GasTreeView tree;
    addDeviceNode(tree, nullptr, 101);
    common::TreeItem *node = tree.getFirstNode();
    TExportSample sample;
    // The node is passed by reference and moved on as the tree is read; null afterwards means that
    // the selection reached the end of the tree in one call.
    ASSERT_TRUE(BuildExportSelection(*dm, node, db(), kDay, kDay, sample));
    EXPECT_EQ(node, nullptr);
    // A file of an installation without daily values: their copy fails, the rest goes on.
    common::ExecIBQueryInTransaction(dm->TransportIBDB, QStringLiteral("DROP PROCEDURE LIS200_ERROR_JOURNAL"));
    common::ExecIBQueryInTransaction(dm->TransportIBDB, QStringLiteral("DROP TABLE DAILYVALUES"));
    const QStringList failed = ExportSubselection(*dm, sample);
    // The copying step returns the names of the tables that failed and carries on with the others,
    // as the "OK" line for MonValues below shows.
    EXPECT_EQ(failed, QStringList{QStringLiteral("DAILYVALUES")});
    const QString daily = TableTitle(QStringLiteral("DailyValues"));
    EXPECT_TRUE(dm->LogListText.contains(QStringLiteral("Ошибка ExportTable(); DAILYVALUES")));
    EXPECT_FALSE(dm->LogListText.contains(daily + QStringLiteral(" - OK")));
    EXPECT_TRUE(dm->LogListText.contains(TableTitle(QStringLiteral("MonValues")) + QStringLiteral(" - OK")));
    // The list of failed tables is handed on so that the closing message can name them; a file is
    // still made in spite of them.
    const QString tf = FinishExport(*dm, folder, kDay, kDay, QDateTime::currentDateTime(), failed);
    ASSERT_FALSE(tf.isEmpty());
    EXPECT_TRUE(dm->LogListText.contains(QStringLiteral("Экспорт завершен с ошибками; не выгружены полностью таблицы: DAILYVALUES")));
    useOtherInstallation();
    // The third argument is false here, unlike in the other tests of single files: customers are
    // not merged, and the missing table doesn't make the import fail.
    ASSERT_TRUE(ImportATransportFile(*dm, tf, false, true)) << dm->LogListText.toStdString();
    EXPECT_EQ(count(QStringLiteral("DAILYVALUES")), 0);
    EXPECT_EQ(count(QStringLiteral("INTVAL")), 2);
    EXPECT_EQ(count(QStringLiteral("INT260")), 2);
    // Without merging, the new device keeps the file's customer number.
    EXPECT_EQ(value(QStringLiteral("SELECT CUSTNUM FROM DEVICES WHERE DEVNUM = 101")).toInt(), customer);
    // No C1 is created. The device's customer number therefore points to the number it had at
    // home, with no customer of that name behind it.
    EXPECT_EQ(count(QStringLiteral("CUST"), QStringLiteral("\"NAME\" = 'C1'")), 0);
}

TEST_F(TransportTest, DevicesKeepTheirPlaceAndTheProcessedFolderMapsOntoItsTwin)
{
    // The service folders have to exist before the number of the processed one can be looked up
    // and used as the owner of the seeded devices.
    common::EnsureServiceFoldersExist(db());
    const int processed = common::FindServiceFolderCustNum(db(), common::TServiceNodeType::sntProcessed);
    seed(processed);
    exec(QStringLiteral("UPDATE CUST SET \"NAME\" = 'Обработанные' WHERE CUSTNUM = :p1"), {processed});
    // Device 104 goes into the file in the processed folder, but the other installation will
    // already have it elsewhere; 101 is the counterpart that is new there.
    addDevice(104, processed);
    common::GasTreeView tree;
    common::TreeItem *c = addConsumerNode(tree, nullptr, processed);
    addDeviceNode(tree, c, 101);
    addDeviceNode(tree, c, 104);
    const QString tf = ExportTransportFile(*dm, tree.getFirstNode(), kDay, kDay);
    ASSERT_FALSE(tf.isEmpty());

    useOtherInstallation();
    common::EnsureServiceFoldersExist(db());
    exec(QStringLiteral("UPDATE CUST SET \"NAME\" = 'Обработанные' WHERE KIND = 'processed'"));
    const int otherProcessed = common::FindServiceFolderCustNum(db(), common::TServiceNodeType::sntProcessed);
    // Device 104 is placed under an ordinary customer before the import, so that its place can be
    // seen to survive although the file says otherwise.
    const int elsewhere = addCustomer(QStringLiteral("Elsewhere"));
    addDevice(104, elsewhere);
    // Counted after the folders and "Elsewhere" exist, so any customer added by the import itself
    // would raise the number.
    const qint64 customers = count(QStringLiteral("CUST"));
    ASSERT_TRUE(ImportATransportFile(*dm, tf, true, true)) << dm->LogListText.toStdString();
    // The new device lands in the other database's own processed folder, whose number is looked up
    // there instead of being taken from the file.
    EXPECT_EQ(value(QStringLiteral("SELECT CUSTNUM FROM DEVICES WHERE DEVNUM = 101")).toInt(), otherProcessed);
    EXPECT_EQ(value(QStringLiteral("SELECT CUSTNUM FROM DEVICES WHERE DEVNUM = 104")).toInt(), elsewhere);
    EXPECT_EQ(count(QStringLiteral("CUST")), customers) << "a service folder is never inserted";
}

// A customer of the file that the main database refuses takes its new devices along, and so does a device of it
// that the main database refuses: none of them is filed under the main database's customer of the same number,
// the log names what was refused, the import fails and keeps the file; once the cause is gone, the kept file
// places them under their own customer.
TEST_F(TransportTest, NewDevicesOfACustomerThatCannotBeStoredAreLeftForTheNextImport)
{
    const QString tf = exportToAnotherInstallation();
    ASSERT_FALSE(tf.isEmpty());
    common::FirebirdDatabase transport;
    openTransport(tf, transport);
    // The number is read from the file itself, since the test below depends on the file's customer
    // and a stranger in the main database having the same one.
    const int fileNumber = gdb::value(transport, QStringLiteral("SELECT CUSTNUM FROM CUST")).toInt();
    transport.close();
    // The other installation's first customer takes the number the file's customer had at home.
    ASSERT_EQ(addCustomer(QStringLiteral("Чужой")), fileNumber);
    // Created once for both cases; the triggers use it and are dropped after each round, so the
    // second can take the same name.
    exec(QStringLiteral("CREATE EXCEPTION ROW_REFUSED 'refused'"));
    struct Case
    {
        const char *refused;
        QString trigger;
        QString logged;
    };
    // The first trigger refuses the customer itself, so its device has nowhere to go. The second
    // lets the customer through and refuses device 101, which is a different path with a different
    // log line.
    const Case cases[] = {
        {"customer",
         QStringLiteral("CREATE TRIGGER REFUSE FOR CUST BEFORE INSERT AS BEGIN IF (NEW.\"NAME\" = 'C1') THEN EXCEPTION ROW_REFUSED; END"),
         QStringLiteral("Error executing: INSERT INTO Cust (")},
        {"device",
         QStringLiteral("CREATE TRIGGER REFUSE FOR DEVICES BEFORE INSERT AS BEGIN IF (NEW.DEVNUM = 101) THEN EXCEPTION ROW_REFUSED; END"),
         QStringLiteral("MergeCustomer: новые приборы потребителя \"C1\" не сохранены (101): ")},
    };
    dm->DeleteTFAfterImport = true;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.refused);
        exec(c.trigger);
        dm->LogListText.clear();
        EXPECT_FALSE(ImportATransportFile(*dm, tf, true, true));
        EXPECT_TRUE(dm->LogListText.contains(c.logged)) << dm->LogListText.toStdString();
        EXPECT_TRUE(dm->LogListText.contains(QStringLiteral("новые приборы не сохранены: 101"))) << dm->LogListText.toStdString();
        // In the second case the customer's own insert must not have failed, which shows that the
        // device's refusal was the cause.
        if (QLatin1String(c.refused) == QLatin1String("device"))
            EXPECT_FALSE(dm->LogListText.contains(QStringLiteral("Error executing: INSERT INTO Cust"))) << dm->LogListText.toStdString();
        EXPECT_TRUE(QFile::exists(tf));
        EXPECT_EQ(count(QStringLiteral("DEVICES"), QStringLiteral("DEVNUM = 101")), 0);
        EXPECT_EQ(count(QStringLiteral("DEVICES"), QStringLiteral("CUSTNUM = :p1"), {fileNumber}), 0);
        // Also holds in the second case, where the customer could be stored: it is taken back
        // together with its device, so no empty C1 is left for the next import to run into.
        EXPECT_EQ(count(QStringLiteral("CUST"), QStringLiteral("\"NAME\" = 'C1'")), 0);
        exec(QStringLiteral("DROP TRIGGER REFUSE"));
    }

    // The same file once more, now without a trigger. It succeeds because the failed rounds left
    // neither the customer nor the device behind.
    ASSERT_TRUE(ImportATransportFile(*dm, tf, true, true)) << dm->LogListText.toStdString();
    EXPECT_EQ(value(QStringLiteral("SELECT TRIM(c.\"NAME\") FROM DEVICES d JOIN CUST c ON c.CUSTNUM = d.CUSTNUM "
                                   "WHERE d.DEVNUM = 101"))
                  .toString(),
              QStringLiteral("C1"));
    EXPECT_EQ(count(QStringLiteral("DEVICES"), QStringLiteral("CUSTNUM = :p1"), {fileNumber}), 0);
    EXPECT_EQ(count(QStringLiteral("CUST"), QStringLiteral("\"NAME\" = 'C1'")), 1);
}

// Customers whose parents run in a circle (A under B, B under C, C under A; D under itself) reach no root of the
// tree: the export names each circle, and the import breaks it at its first customer, which goes under
// "Импортированные" with the others below it, so that every device of the file is stored under a customer of the
// tree; a device that still cannot be placed fails the import and keeps the file.
TEST_F(TransportTest, CustomersInACircleAreBrokenOutOfItAndEveryDeviceIsStored)
{
    const int a = addCustomer(QStringLiteral("A"));
    const int b = addCustomer(QStringLiteral("B"), a);
    const int c = addCustomer(QStringLiteral("C"), b);
    // The circle can be closed only afterwards: C needs B and B needs A as parent, so A exists
    // first and gets C as its parent at the end.
    exec(QStringLiteral("UPDATE CUST SET PARENTCUST = :p1 WHERE CUSTNUM = :p2"), {c, a});
    const int d = addCustomer(QStringLiteral("D"));
    exec(QStringLiteral("UPDATE CUST SET PARENTCUST = CUSTNUM WHERE CUSTNUM = :p1"), {d});
    const int e = addCustomer(QStringLiteral("E"));
    const QList<QPair<int, qint64>> devices = {{a, 201}, {b, 202}, {c, 203}, {d, 204}, {e, 205}};
    common::GasTreeView tree;
    for (const auto &[customer, device] : devices) {
        addDevice(device, customer);
        exec(QStringLiteral("INSERT INTO INTVAL (DEVNUM, DEVDATE) VALUES (:p1, :p2)"), {device, at(kDay, 12)});
        // Each customer node is put at the root of the tree, whatever its parent in the database,
        // so that all five are selected for the export.
        addDeviceNode(tree, addConsumerNode(tree, nullptr, customer), device);
    }
    const QString tf = ExportTransportFile(*dm, tree.getFirstNode(), kDay, kDay);
    ASSERT_FALSE(tf.isEmpty()) << dm->LogListText.toStdString();
    const QString circle = QStringLiteral("Потребители подчинены друг другу по кругу (каждый подчинён следующему): ");
    // The circle is listed from child to parent, beginning and ending with its first customer: A
    // lies under C, C under B, B under A. The marker %1 appears twice, and arg() fills both places
    // with A's number.
    EXPECT_TRUE(dm->LogListText.contains(circle + QStringLiteral("\"A\" (№ %1) → \"C\" (№ %2) → \"B\" (№ %3) → \"A\" (№ %1)")
                                                      .arg(a)
                                                      .arg(c)
                                                      .arg(b)))
        << dm->LogListText.toStdString();
    EXPECT_TRUE(dm->LogListText.contains(circle + QStringLiteral("\"D\" (№ %1) → \"D\" (№ %1)").arg(d)))
        << dm->LogListText.toStdString();

    useOtherInstallation();
    dm->DeleteTFAfterImport = true;
    // Cleared so that the circle message looked for at the end comes from the import and not from
    // the export above.
    dm->LogListText.clear();
    ASSERT_TRUE(ImportATransportFile(*dm, tf, true, true)) << dm->LogListText.toStdString();
    EXPECT_EQ(count(QStringLiteral("DEVICES")), devices.size()) << dm->LogListText.toStdString();
    EXPECT_EQ(count(QStringLiteral("INTVAL")), devices.size());
    // Looks up the name of a customer's parent through a join. A customer without a parent row
    // gives an empty string, so a lost link shows up as a mismatch.
    const auto parentName = [&](const QString &name) {
        return value(QStringLiteral("SELECT TRIM(p.\"NAME\") FROM CUST c JOIN CUST p ON p.CUSTNUM = c.PARENTCUST "
                                    "WHERE c.\"NAME\" = :p1"),
                     {name})
            .toString();
    };
    // Just one link of the circle is cut, that of A. B and C keep their parents, so the rest of
    // the structure survives below the import folder.
    EXPECT_EQ(parentName(QStringLiteral("A")), QStringLiteral("Импортированные"));
    EXPECT_EQ(parentName(QStringLiteral("B")), QStringLiteral("A"));
    EXPECT_EQ(parentName(QStringLiteral("C")), QStringLiteral("B"));
    EXPECT_EQ(parentName(QStringLiteral("D")), QStringLiteral("Импортированные"));
    EXPECT_EQ(parentName(QStringLiteral("E")), QStringLiteral("Импортированные"));
    // Listed in the same order as the devices, so index i pairs device 201 with "A" and so on to
    // 205 with "E".
    const char *const names[] = {"A", "B", "C", "D", "E"};
    for (int i = 0; i < devices.size(); ++i)
        EXPECT_EQ(value(QStringLiteral("SELECT TRIM(c.\"NAME\") FROM DEVICES d JOIN CUST c ON c.CUSTNUM = d.CUSTNUM "
                                       "WHERE d.DEVNUM = :p1"),
                        {devices.at(i).second})
                      .toString(),
                  QString::fromLatin1(names[i]));
    EXPECT_TRUE(dm->LogListText.contains(circle)) << "the import names the circle it broke: " << dm->LogListText.toStdString();
    EXPECT_FALSE(QFile::exists(tf)) << "a whole import trashes its file";
}

// Two runs of the transfer on one database at once, each with a data module and connections of its own on a
// thread of its own. Each waits at its meeting point (a line of its log) until the other has reached its own or
// ended, so that the two work at the same moment.
class TwoAtOnce
{
public:
    using Run = std::function<QString(TExpDataModule &dm)>;
    // What one thread leaves for the test: the text its run returned, or "exception: " and the
    // message, with copies of the log and the refusals taken before its data module goes away.
    struct Outcome
    {
        QString result;
        QString log;
        QStringList refusals;
    };

    // The meeting line must be one that both runs log; a run that never logs it counts as arrived
    // when it ends. The arrival marks are not reset, so an object serves for a single call of
    // run().
    TwoAtOnce(const QString &database, const QString &meetingLine) : m_database(database), m_meetingLine(meetingLine) {}

    std::array<Outcome, 2> run(const Run &first, const Run &second)
    {
        // Each thread writes its own element and the elements are read after both joins, so they
        // need no lock.
        std::array<Outcome, 2> outcomes;
        std::array<std::thread, 2> threads;
        for (int i = 0; i < 2; ++i)
            threads[size_t(i)] = std::thread([&, i] {
                {
                    // The inner block ends before the arrive() call after it, so this module is
                    // destroyed and its connections closed before the other run is told that this
                    // one has ended.
                    TExpDataModule dm;
                    dm.LogListAttached = true;
                    bool met = false;
                    dm.logListChanged = [&](const QString &text) {
                        // A run meets the other at the first matching line; later ones pass
                        // without waiting.
                        if (met || !text.contains(m_meetingLine))
                            return;
                        met = true;
                        arrive(i);
                    };
                    try {
                        common::OpenQuorvelInterbaseDatabase(dm.StaticIBDB, m_database);
                        outcomes[size_t(i)].result = (i == 0 ? first : second)(dm);
                    } catch (const std::exception &e) {
                        // An exception that leaves a thread function terminates the program, so it
                        // is turned into a result the test can compare and print.
                        outcomes[size_t(i)].result = QStringLiteral("exception: ") + QString::fromUtf8(e.what());
                    }
                    outcomes[size_t(i)].log = dm.LogListText;
                    outcomes[size_t(i)].refusals = dm.ImportRefusals;
                    dm.TransportIBDB.close();
                    dm.StaticIBDB.close();
                }
                // Covers a run that ended without reaching its line, so that the other doesn't
                // wait out its minute. After a normal meeting both marks are set and the call
                // returns at once.
                arrive(i);
            });
        for (std::thread &t : threads)
            t.join();
        return outcomes;
    }

private:
    // Marks this run at its meeting point (or ended) and waits for the other, a minute at most.
    void arrive(int i)
    {
        std::unique_lock lock(m_mutex);
        m_arrived[size_t(i)] = true;
        m_changed.notify_all();
        // The condition is checked before the first wait, so a run that comes second goes straight
        // on. The index 1 - i is the other run: 1 for 0 and 0 for 1. If the minute passes, the run
        // carries on alone.
        m_changed.wait_for(lock, std::chrono::seconds(60), [&] { return m_arrived[size_t(1 - i)]; });
    }

    QString m_database;
    QString m_meetingLine;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::array<bool, 2> m_arrived{false, false};
};

// Two exports from one database at once: each fills and packs a transport database of its own, so each says it
// made a file only of a whole one; the two files are distinct and each imports all its rows.
TEST_F(TransportTest, TwoExportsAtOnceEachMakeAWholeFileOfTheirOwn)
{
    seed(addCustomer(QStringLiteral("C1")));
    const int customer = value(QStringLiteral("SELECT CUSTNUM FROM CUST WHERE \"NAME\" = 'C1'")).toInt();
    const auto exportDevice = [&](qint64 device) {
        // Customer and device are captured by value, because the returned function runs on another
        // thread after the lambda that made it has returned.
        return [customer, device](TExpDataModule &dm) {
            common::GasTreeView tree;
            addDeviceNode(tree, addConsumerNode(tree, nullptr, customer), device);
            return ExportTransportFile(dm, tree.getFirstNode(), kDay, kDay);
        };
    };
    // Both exports are stopped where INTVAL is about to be copied, when each has its transport
    // database open and partly filled.
    TwoAtOnce both(mainPath, QStringLiteral("Выгрузка данных: ") + TableTitle(QStringLiteral("IntVal")));
    const auto outcomes = both.run(exportDevice(101), exportDevice(102));
    for (const auto &o : outcomes) {
        EXPECT_TRUE(o.result.endsWith(QStringLiteral(".tf"))) << o.result.toStdString() << "\n" << o.log.toStdString();
        EXPECT_FALSE(o.log.contains(QStringLiteral("Ошибка"))) << o.log.toStdString();
    }
    ASSERT_NE(outcomes[0].result, outcomes[1].result);
    // Hidden entries are listed too, so a working folder left behind by either run would raise the
    // count above 2.
    EXPECT_EQ(QDir(dbFolder + QStringLiteral("Export")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size(), 2)
        << "only the two transport files stay";

    // The expected numbers are taken from the source before the switch. Device 101 is limited to
    // the day, which leaves two of its four rows; device 102 has just one row and it lies within
    // the day.
    const qint64 rows101 = count(QStringLiteral("INTVAL"), QStringLiteral("DEVNUM = 101 AND DEVDATE BETWEEN :p1 AND :p2"),
                                 {at(kDay, 0), at(kDay, 23, 59, 59)});
    const qint64 rows102 = count(QStringLiteral("INTVAL"), QStringLiteral("DEVNUM = 102"));
    useOtherInstallation();
    for (const auto &o : outcomes)
        ASSERT_TRUE(ImportATransportFile(*dm, o.result, true, true)) << dm->LogListText.toStdString();
    EXPECT_EQ(count(QStringLiteral("INTVAL"), QStringLiteral("DEVNUM = 101")), rows101);
    EXPECT_EQ(count(QStringLiteral("INTVAL"), QStringLiteral("DEVNUM = 102")), rows102);
}

// Two imports into one database at once: the second does not touch the first one's work tables; it is refused with
// its reason (for the result box), keeps its file, and imports whole once the first has ended.
TEST_F(TransportTest, TwoImportsAtOnceNeverShareTheirWorkTables)
{
    const int c1 = addCustomer(QStringLiteral("C1"));
    const int c2 = addCustomer(QStringLiteral("C2"));
    QStringList files;
    for (const auto &[customer, device] : QList<QPair<int, qint64>>{{c1, 301}, {c2, 302}}) {
        addDevice(device, customer);
        // One row an hour gives 24 rows a device, all within the exported day, so a table mixed up
        // between the two imports shows as a wrong count.
        for (int h = 0; h < 24; ++h)
            exec(QStringLiteral("INSERT INTO INTVAL (DEVNUM, DEVDATE) VALUES (:p1, :p2)"), {device, at(kDay, h)});
        common::GasTreeView tree;
        addDeviceNode(tree, addConsumerNode(tree, nullptr, customer), device);
        files << ExportTransportFile(*dm, tree.getFirstNode(), kDay, kDay);
        ASSERT_FALSE(files.last().isEmpty()) << dm->LogListText.toStdString();
    }
    useOtherInstallation();
    const QString other = dbFolder + QStringLiteral("Other.fdb");
    // The test's own connection is closed while the two threads work on the database and opened
    // again afterwards for the checks.
    dm->StaticIBDB.close();
    const auto importFile = [](const QString &file) {
        return [file](TExpDataModule &dm) {
            dm.DeleteTFAfterImport = true;
            return ImportATransportFile(dm, file, true, true) ? QStringLiteral("ok") : QStringLiteral("failed");
        };
    };
    TwoAtOnce both(other, QStringLiteral("Загрузка данных: "));
    const auto outcomes = both.run(importFile(files[0]), importFile(files[1]));
    common::OpenQuorvelInterbaseDatabase(dm->StaticIBDB, other);

    const int imported = int(outcomes[0].result == QLatin1String("ok")) + int(outcomes[1].result == QLatin1String("ok"));
    // Which of the two wins is left open. One success is required, and the loop below accepts
    // either result for each file and checks what belongs to it.
    ASSERT_GE(imported, 1) << outcomes[0].log.toStdString() << "\n----\n" << outcomes[1].log.toStdString();
    for (int i = 0; i < 2; ++i) {
        const auto &o = outcomes[size_t(i)];
        if (o.result == QLatin1String("ok")) {
            EXPECT_FALSE(QFile::exists(files[i]));
            continue;
        }
        const QString busy = QStringLiteral("Импорт не выполнен: в эту БД сейчас импортирует транспортный файл другая программа");
        EXPECT_TRUE(o.log.contains(busy)) << o.log.toStdString();
        // The reason is kept apart from the log as well, exactly once, because the message shown
        // to the user is made from this list.
        ASSERT_EQ(o.refusals.size(), 1);
        EXPECT_TRUE(o.refusals.first().startsWith(busy));
        EXPECT_TRUE(QFile::exists(files[i])) << "the refused file is kept";
        dm->DeleteTFAfterImport = true;
        // Repeated with the other import out of the way; the refused run must not have left
        // anything that hinders this one.
        ASSERT_TRUE(ImportATransportFile(*dm, files[i], true, true)) << dm->LogListText.toStdString();
    }
    for (const qint64 device : {301, 302})
        EXPECT_EQ(count(QStringLiteral("INTVAL"), QStringLiteral("DEVNUM = :p1"), {device}), 24) << device;
    EXPECT_EQ(count(QStringLiteral("DEVICES")), 2);
    EXPECT_TRUE(temporaryTables().isEmpty()) << temporaryTables().join(u',').toStdString();
}

// An import refused before it merged anything (another import at work) says that it was not done, and why; a
// folder whose first file was imported and whose second was refused says that it was done with errors, and why.
TEST_F(TransportTest, ARefusedImportSaysItWasNotDoneAndAFolderPartlyImportedThatItHadErrors)
{
    const QString tf = exportToAnotherInstallation();
    ASSERT_FALSE(tf.isEmpty());
    common::FirebirdDatabase other;
    ASSERT_TRUE(common::OpenQuorvelInterbaseDatabase(other, dbFolder + QStringLiteral("Other.fdb")));
    const auto markAsImporting = [&] {
        // The marker row is written in a transaction that stays open on the second connection, as
        // if another import were at work. The rollback calls below take it away again.
        gdb::exec(other, QStringLiteral("INSERT INTO LOCKS (\"LOCK\", CASET) VALUES (1, 'TRANSPORT IMPORT')"));
    };
    QStringList shown;
    dm->showImportResult = [&](bool, const QString &text) { shown << text; };
    const QString busy = QStringLiteral("Импорт не выполнен: в эту БД сейчас импортирует транспортный файл другая программа");

    markAsImporting();
    dm->ReportImportResult(ImportATransportFile(*dm, tf, true, true));
    other.rollback();
    ASSERT_EQ(shown.size(), 1);
    // The headline says "not done", since nothing had been merged when the refusal came, and the
    // reason follows on the next line.
    EXPECT_TRUE(shown[0].startsWith(QStringLiteral("Импорт данных не выполнен!\n") + busy)) << shown[0].toStdString();
    EXPECT_FALSE(shown[0].contains(QStringLiteral("с ошибками"))) << shown[0].toStdString();

    const QString folder = dir.filePath(QStringLiteral("two"));
    QDir().mkpath(folder);
    ASSERT_TRUE(QFile::copy(tf, folder + QStringLiteral("/a.tf")));
    ASSERT_TRUE(QFile::copy(tf, folder + QStringLiteral("/b.tf")));
    dm->logListChanged = [&](const QString &text) {
        // With two files in the folder, 50% is logged after the first and before the second. The
        // marker set at this moment lets a.tf through and has b.tf refused.
        if (text.endsWith(QStringLiteral("Прогресс импорта папки ТФ = 50%")))
            markAsImporting();
    };
    dm->ReportImportResult(ImportATransportFolder(*dm, folder, {}, true, false));
    dm->logListChanged = nullptr;
    other.rollback();
    ASSERT_EQ(shown.size(), 2);
    // The same reason as before but another headline: part of the folder has been merged, so the
    // result is "done with errors".
    EXPECT_TRUE(shown[1].startsWith(QStringLiteral("Импорт данных выполнен с ошибками!\n") + busy)) << shown[1].toStdString();
    EXPECT_EQ(count(QStringLiteral("INTVAL"), QStringLiteral("DEVNUM = 101")), 2) << "the first file is imported";
}

TEST_F(TransportTest, AFolderStopsAtItsFirstFailureAndIsTrashedOnlyWhenWhollyImported)
{
    const QString tf = exportToAnotherInstallation();
    ASSERT_FALSE(tf.isEmpty());
    const QString folder = dir.filePath(QStringLiteral("batch"));
    QDir().mkpath(folder);
    // The order of the names matters: a.tf is good, b.tf is damaged and c.tf is good, so stopping
    // at b.tf can be told from skipping it.
    const QStringList files{folder + "/a.tf", folder + "/b.tf", folder + "/c.tf"};
    QFile::copy(tf, files[0]);
    testsupport::writeBytes(files[1], testsupport::readBytes(tf).left(5000));  // cut short
    QFile::copy(tf, files[2]);
    dm->DeleteTFAfterImport = true;
    EXPECT_FALSE(ImportATransportFolder(*dm, folder, {}, false, false));
    // The three log checks follow the run: a.tf was taken up, b.tf failed to decrypt, c.tf was not
    // begun.
    EXPECT_TRUE(dm->LogListText.contains(QStringLiteral("файла: ") + files[0]));
    EXPECT_TRUE(dm->LogListText.contains(QStringLiteral("DecryptTransportTFtoFDB: ") + files[1]));
    EXPECT_FALSE(dm->LogListText.contains(QStringLiteral("файла: ") + files[2]));
    // The setting holds the folder's last file, c.tf, although the run stopped at b.tf; it must
    // not be read as proof that the file was merged.
    EXPECT_EQ(common::Quorvel_INIRead(QStringLiteral("MigrateFromMSSQL2Firebird"), QStringLiteral("LastImportedTF"), {}), files[2]);
    // Even a.tf, which was imported, is still there with the delete option on: files of a folder
    // are not removed one by one.
    for (const QString &f : files)
        EXPECT_TRUE(QFile::exists(f)) << f.toStdString();
    EXPECT_TRUE(temporaryTables().isEmpty());
    QString shown;
    dm->showImportResult = [&](bool, const QString &text) { shown = text; };
    dm->ReportImportResult(false);
    // No reason follows the headline, unlike after a refusal by another import; a damaged file is
    // described in the log.
    EXPECT_EQ(shown, QStringLiteral("Импорт данных выполнен с ошибками!"));

    // A failed single file stays; a folder of good files goes to the trash whole.
    EXPECT_FALSE(ImportATransportFile(*dm, files[1], true, true));
    EXPECT_TRUE(QFile::exists(files[1]));
    // With the damaged file gone, a.tf and c.tf form a folder that imports without a failure. The
    // rows of a.tf are already in the database, which doesn't count as one.
    QFile::remove(files[1]);
    EXPECT_TRUE(ImportATransportFolder(*dm, folder, {}, false, false)) << dm->LogListText.toStdString();
    EXPECT_FALSE(QFileInfo::exists(folder));
    const QString trash = dir.filePath(QStringLiteral("xdg/Trash/"));
    EXPECT_TRUE(QFileInfo::exists(trash + QStringLiteral("files/batch/a.tf")));
    dm->LogListText.clear();
    // The delete option set above still applies here, so the file goes to the trash on its own.
    // Its content as "files" and a matching ".trashinfo" under "info" are the layout of the
    // freedesktop trash.
    EXPECT_TRUE(ImportATransportFile(*dm, tf, true, false));
    EXPECT_FALSE(QFile::exists(tf)) << "a successful import trashes its file";
    EXPECT_EQ(logCount(QStringLiteral("Скорость импорта ТФ = ")), 1);
    // Taken from the size before the file goes, written with the decimal comma.
    const QRegularExpression speed(QStringLiteral("Скорость импорта ТФ = ([0-9]+(,[0-9])?) Кб/час"));
    const QRegularExpressionMatch figure = speed.match(dm->LogListText);
    ASSERT_TRUE(figure.hasMatch()) << dm->LogListText.toStdString();
    EXPECT_NE(figure.captured(1), QStringLiteral("0"));
    EXPECT_TRUE(QFileInfo::exists(trash + QStringLiteral("files/") + QFileInfo(tf).fileName()));
    EXPECT_TRUE(QFileInfo::exists(trash + QStringLiteral("info/") + QFileInfo(tf).fileName() + QStringLiteral(".trashinfo")));
}

// Without a trash the imported file stays where it was, and says so; nothing lands in the current folder.
TEST_F(TransportTest, WithoutAUsableTrashTheImportedFileStaysWhereItWas)
{
    const QString tf = exportToAnotherInstallation();
    ASSERT_FALSE(tf.isEmpty());
    // An empty folder is made the current one, so that anything created through a relative path
    // would land there and be seen.
    const QString work = dir.filePath(QStringLiteral("work"));
    QDir().mkpath(work);
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(work));
    // A regular file where the second data path needs a folder, so "plain/share" can't be created.
    testsupport::writeBytes(dir.filePath(QStringLiteral("plain")), "not a folder");
    dm->DeleteTFAfterImport = true;
    // Two ways for the trash to be missing: a path that is not absolute, which must not be
    // resolved against the current folder, and one that runs through a regular file.
    for (const QString &data : {QStringLiteral("relative/share"), dir.filePath(QStringLiteral("plain/share"))}) {
        SCOPED_TRACE(data.toStdString());
        qputenv("XDG_DATA_HOME", QFile::encodeName(data));
        dm->LogListText.clear();
        // The import still counts as successful. A file that can't be trashed is a matter for the
        // log and doesn't undo the merged data.
        EXPECT_TRUE(ImportATransportFile(*dm, tf, true, true)) << dm->LogListText.toStdString();
        EXPECT_TRUE(QFile::exists(tf));
        EXPECT_EQ(logCount(QStringLiteral("Удаление транспортного файла в корзину не удалось!: '") + tf +
                           QStringLiteral("'; корзина недоступна")),
                  1)
            << dm->LogListText.toStdString();
        EXPECT_EQ(QDir(work).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
    }
    // The current folder belongs to the whole process, so it is put back for the tests that
    // follow.
    QDir::setCurrent(previous);
}

TEST_F(TransportTest, TheEmptyTemplateHoldsTheSchemaWithOnlyItsVersionRow)
{
    common::FirebirdDatabase empty;
    common::OpenQuorvelInterbaseDatabase(empty, dbFolder + QStringLiteral("Empty/EmptyFDB/empty.fdb"));
    EXPECT_EQ(gdb::value(empty, QStringLiteral("SELECT COUNT(*) FROM VERSIES")).toInt(), 1);
    // Takes the tables from the system catalogue instead of a fixed list, so a table added to the
    // schema is covered too. Views have a non-null RDB$VIEW_BLR and are left out, as are system
    // tables.
    for (const auto &r : gdb::rows(empty, QStringLiteral("SELECT TRIM(RDB$RELATION_NAME) FROM RDB$RELATIONS WHERE "
                                                         "COALESCE(RDB$SYSTEM_FLAG, 0) = 0 AND RDB$VIEW_BLR IS NULL AND "
                                                         "RDB$RELATION_NAME <> 'VERSIES'")))
        EXPECT_EQ(gdb::value(empty, QStringLiteral("SELECT COUNT(*) FROM \"%1\"").arg(r.value(0).toString())).toInt(), 0)
            << r.value(0).toString().toStdString();
    // A look at one index by name shows that the template carries more of the schema than bare
    // tables.
    EXPECT_EQ(gdb::value(empty, QStringLiteral("SELECT COUNT(*) FROM RDB$INDICES WHERE RDB$INDEX_NAME = 'CUST_NAME_UX'")).toInt(), 1);
    empty.close();
}

// The transport database, its archive and the copy an import unpacks are never open to more users than the
// local database (looked at on every step of the export's progress).
TEST_F(TransportTest, TransportFilesAreAsPrivateAsTheLocalDatabase)
{
    const int customer = addCustomer(QStringLiteral("C1"));
    seed(customer);
    // Two modes, one readable by the group and one for the owner alone, so that a fixed mode in
    // the export could satisfy at most one of them.
    for (const unsigned mode : {0640u, 0600u}) {
        SCOPED_TRACE(mode);
        ASSERT_EQ(::chmod(QFile::encodeName(mainPath).constData(), mode), 0);
        ASSERT_EQ(testsupport::fileMode(mainPath), mode);
        QStringList wide;
        int looks = 0;
        // Looks into the export folder at every progress call, because a file that is too open for
        // a moment and tightened at the end would pass a check made after the run.
        dm->progressChanged = [&](int) {
            ++looks;
            wide += testsupport::filesWiderThan(dbFolder + QStringLiteral("Export"), mode);
        };
        const QString tf = exportOne(customer);
        dm->progressChanged = {};
        ASSERT_FALSE(tf.isEmpty()) << dm->LogListText.toStdString();
        // Guards the next check: an empty list means nothing if the hook was hardly ever called.
        EXPECT_GT(looks, 3);
        EXPECT_TRUE(wide.isEmpty()) << wide.join(u'\n').toStdString();
        EXPECT_EQ(testsupport::fileMode(tf), mode);
        const QString db = DecryptTransportTFtoFDB(*dm, tf);
        ASSERT_FALSE(db.isEmpty()) << dm->LogListText.toStdString();
        EXPECT_EQ(testsupport::fileMode(db), mode);
        // The folder around the unpacked database is 0700 whatever the database's mode, and
        // removing the copy takes this folder away too.
        EXPECT_EQ(testsupport::fileMode(QFileInfo(db).absolutePath()), 0700u);
        RemoveTransportCopy(db);
        EXPECT_FALSE(QFileInfo::exists(QFileInfo(db).absolutePath()));
        // A file left from the 0640 round would be reported as too open in the 0600 round.
        QFile::remove(tf);
    }
}

// Under any umask the folders the transfer makes beside the local database (Export, Temp, Temp/Import) have the
// database folder's permissions (here a folder of one group's accounts), also when an earlier run left them open to
// everybody or closed to the group; each run fills and packs its transport database in a folder of its own
// (0700) inside them, never under a name another user could put a file of his in.
TEST_F(TransportTest, TheFoldersBesideTheDatabaseAreTheDatabaseFoldersAndEachRunsOwnIsPrivate)
{
    const int customer = addCustomer(QStringLiteral("C1"));
    seed(customer);
    ASSERT_EQ(::chmod(QFile::encodeName(dbFolder).constData(), 0770), 0);
    // The umask of the run, and the mode an earlier run left the folders with (none: missing).
    const std::pair<mode_t, int> cases[] = {{0, -1}, {0, 0777}, {0, 0700}, {077, -1}, {077, 0777}, {077, 0700}};
    for (const auto &[umask, left] : cases) {
        SCOPED_TRACE(umask);
        SCOPED_TRACE(left);
        const mode_t before = ::umask(umask);
        // Restores the mask at the end of each round, also when a fatal assertion leaves the test
        // early. The call needs its leading colons because the loop variable has the same name.
        const auto restore = qScopeGuard([before] { ::umask(before); });
        for (const char *folder : {"Export", "Temp/Import", "Temp"}) {
            const QString path = dbFolder + QString::fromLatin1(folder);
            // -1 means that the folder is to be missing at the start; other values are the mode it
            // is left with.
            if (left > 0) {
                ASSERT_TRUE(QDir().mkpath(path));
                ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode_t(left)), 0);
            } else {
                QDir(path).removeRecursively();
            }
        }
        QStringList outside;
        dm->progressChanged = [&](int) {
            // Collects databases whose folder isn't 0700 or that lie directly in Export. The
            // second condition matters on its own, as a name there would be open to whoever may
            // write to the shared folder.
            for (const QString &file : testsupport::filesBelow(dbFolder + QStringLiteral("Export"), QStringLiteral("*.fdb")))
                if (testsupport::fileMode(QFileInfo(file).absolutePath()) != 0700u ||
                    QFileInfo(file).absolutePath() == QDir::cleanPath(dbFolder + QStringLiteral("Export")))
                    outside << file;
        };
        const QString tf = exportOne(customer);
        dm->progressChanged = {};
        ASSERT_FALSE(tf.isEmpty()) << dm->LogListText.toStdString();
        EXPECT_TRUE(outside.isEmpty()) << outside.join(u'\n').toStdString();
        const QString db = DecryptTransportTFtoFDB(*dm, tf);
        ASSERT_FALSE(db.isEmpty()) << dm->LogListText.toStdString();
        EXPECT_EQ(testsupport::fileMode(QFileInfo(db).absolutePath()), 0700u);
        RemoveTransportCopy(db);
        // Called for its effect on the folders, with the result ignored; the loop below then
        // expects all three, Temp/Import included, to have the 0770 of the database folder.
        ImportTemporaryFolder();
        for (const char *folder : {"Export", "Temp", "Temp/Import"})
            EXPECT_EQ(testsupport::fileMode(dbFolder + QString::fromLatin1(folder)), 0770u) << folder;
        QFile::remove(tf);
    }
}

// Hostile archives: only the one expected entry by its bare name is ever written.
TEST_F(TransportTest, ForeignOrCorruptArchivesAreRefused)
{
    const QString payload = dir.filePath(QStringLiteral("QuorvelTransportDB.fdb"));
    // The payload is plain bytes and no database: packing and unpacking are tested here without
    // Firebird, and the same 3000 bytes are compared at the end.
    testsupport::writeBytes(payload, QByteArray(3000, 'q'));
    const QString good = ZipTransportFile(payload, dir.path(), QStringLiteral("pw"));
    ASSERT_FALSE(good.isEmpty());
    // Writes an archive with the given entry names and four bytes of content in each, without a
    // password, so names that the export wouldn't produce can be tried.
    const auto makeZip = [&](const QString &name, const QList<QByteArray> &entries) {
        const QString path = dir.filePath(name);
        int err = 0;
        zip_t *za = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &err);
        for (const QByteArray &e : entries) {
            // The final 0 tells libzip not to free the buffer, which is a string literal. The
            // content is written during zip_close, so the data must live until then.
            zip_source_t *s = zip_source_buffer(za, "data", 4, 0);
            zip_file_add(za, e.constData(), s, 0);
        }
        zip_close(za);
        return path;
    };
    struct Case { QString file; QString password; };
    // Each case breaks one condition: a second entry, a path leading upwards, a subfolder, a
    // foreign name, a wrong password, and finally a file that is no archive at all.
    const QList<Case> cases = {
        {makeZip("two.zip", {"QuorvelTransportDB.fdb", "other.txt"}), "pw"},
        {makeZip("path.zip", {"../QuorvelTransportDB.fdb"}), "pw"},
        {makeZip("sub.zip", {"sub/QuorvelTransportDB.fdb"}), "pw"},
        {makeZip("foreign.zip", {"readme.txt"}), "pw"},
        {good, "wrong"},
        {payload, "pw"},
    };
    const QString out = dir.filePath(QStringLiteral("out"));
    for (const Case &c : cases) {
        QString error;
        EXPECT_FALSE(UnzipTransportFile(c.file, out, c.password, kTransportDbName, &error)) << c.file.toStdString();
        // A refusal must come with a reason in the out parameter; the string is new for each case,
        // so a text from the case before can't pass for it.
        EXPECT_FALSE(error.isEmpty());
    }
    // Two entries of one name (the second name changed in the bytes: libzip writes no such archive) are
    // refused as what they are.
    const QString twins = makeZip("twins.zip", {"QuorvelTransportDB.fdb", "QuorvelTransportDX.fdb"});
    // The two names have the same length of 22 characters, so the replacement shifts nothing and
    // the offsets and sizes stored in the archive stay valid. It changes the name in each place
    // where the archive holds it.
    testsupport::writeBytes(twins, testsupport::readBytes(twins).replace("QuorvelTransportDX.fdb", "QuorvelTransportDB.fdb"));
    QString error;
    EXPECT_FALSE(UnzipTransportFile(twins, out, QStringLiteral("pw"), kTransportDbName, &error));
    EXPECT_EQ(error, QStringLiteral("Архив содержит два файла с одним именем: транспортный файл не принят"));
    // Checked after all refusals and before the good archive is unpacked, so one look at the
    // folder covers every case above.
    EXPECT_TRUE(QDir(out).entryList(QDir::Files).isEmpty());
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("../QuorvelTransportDB.fdb"))));
    // The counter-check: the same call with the same target folder accepts the proper archive, so
    // the refusals above come from the archives and not from the way the function is called.
    ASSERT_TRUE(UnzipTransportFile(good, out, QStringLiteral("pw"), kTransportDbName));
    EXPECT_EQ(testsupport::readBytes(out + QStringLiteral("/QuorvelTransportDB.fdb")), QByteArray(3000, 'q'));
}

}  // namespace quorvel::transfer::test
