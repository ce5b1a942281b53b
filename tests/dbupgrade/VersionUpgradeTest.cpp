/*
 * Runs the database upgrade on real Firebird files and compares what it leaves behind: the stored
 * version, the converted rows, the backup archive, the log and the messages shown. The fixture
 * prepares a database file and hands it to UpgradeDBversion, with a recording log and a recording
 * UI as observers; the tests then reopen the file to read the outcome. The upgrade needs the file
 * to itself, so the fixture's own connection is opened on demand and has to be closed before each
 * run. Options, log and UI live as long as one test, so a test with several runs clears or resets
 * what it compares.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QDeadlineTimer>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <optional>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include "common/DbVersion.h"
#include "common/FirebirdUtils.h"
#include "common/QuorvelIni.h"
#include "dbupgrade/SchemaScripts.h"
#include "dbupgrade/TableSteps.h"
#include "dbupgrade/Temperatures.h"
#include "dbupgrade/VersionUpgrade.h"
#include "CleanPhaseDatabase.h"
#include "RecordingLogView.h"
#include "support/ProgramFolder.h"
#include "support/TemplateDatabase.h"

using namespace quorvel::dbupgrade;
using quorvel::common::FirebirdDatabase;
using quorvel::common::MsgDlgType;

namespace {

// Records what a run shows.
class RecordingUi : public UpgradeUi
{
public:
    // Caption and maximum are joined as "caption/maximum", so a single string comparison covers
    // both.
    void progressOpen(const QString &caption, int maximum) override { opened << caption + u'/' + QString::number(maximum); }
    void progressStep() override { ++steps; }
    void progressClose() override { ++closed; }
    // The dialog type is dropped; only the text can be checked.
    void message(MsgDlgType, const QString &text) override { messages << text; }

    QStringList opened;
    int steps = 0;
    int closed = 0;
    QStringList messages;
};

// The entry names of a ZIP archive; the first entry extracted to `to`.
QStringList unzip(const QString &archive, const QString &to)
{
    QStringList names;
    int error = 0;
    // An archive that cannot be opened gives an empty list, which fails the comparison with the
    // expected entry names at the caller.
    zip_t *za = zip_open(QFile::encodeName(archive).constData(), ZIP_RDONLY, &error);
    if (!za)
        return names;
    for (zip_int64_t i = 0; i < zip_get_num_entries(za, 0); ++i)
        names << QString::fromUtf8(zip_get_name(za, zip_uint64_t(i), 0));
    // Only entry 0 is extracted, however many the archive holds; callers compare the returned
    // names as well, so an extra entry does not go unnoticed.
    if (zip_file_t *f = zip_fopen_index(za, 0, 0)) {
        QFile out(to);
        if (out.open(QIODevice::WriteOnly)) {
            char buffer[65536];
            zip_int64_t n;
            // zip_fread returns 0 at the end and a negative value on an error; both end the loop,
            // so a damaged entry leaves a short file rather than an endless loop.
            while ((n = zip_fread(f, buffer, sizeof buffer)) > 0)
                out.write(buffer, n);
        }
        zip_fclose(f);
    }
    zip_close(za);
    return names;
}

// Gives each test a database file, a program folder with the shipped INI, and helpers that share
// the lazily opened connection m_db. The helpers sql(), value() and version() leave m_db open,
// while setVersion() and run() close it.
class VersionUpgradeTest : public quorvel::testsupport::DatabaseTest
{
protected:
    void SetUp() override
    {
        DatabaseTest::SetUp();
        m_app.emplace();
        ASSERT_TRUE(m_app->installShippedIni());
        // The base fixture's connection must not stay open: the upgrade refuses a database that
        // another connection holds.
        db().close();
        // The wait callback returns at once, so a run spends no time in it.
        options.wait = [](int) {};
        quorvel::testsupport::addTablesTheScriptsCannotCreate(dbPath());
    }

    void TearDown() override
    {
        // The connection is closed first, before the program folder and the base fixture's
        // resources go.
        m_db.close();
        m_app.reset();
        DatabaseTest::TearDown();
    }

    // Connects on first use and again after setVersion() or run() closed the connection, so a test
    // can mix queries and runs without tracking its state.
    FirebirdDatabase &open()
    {
        if (!m_db.connected())
            quorvel::common::OpenInterbaseDatabase(m_db, dbPath(), "SYSDBA", "masterkey");
        return m_db;
    }
    void sql(const QString &statement, const QVariant &params = {})
    {
        quorvel::common::ExecIBQueryInTransaction(open(), statement, params);
    }
    QString value(const QString &query, const QVariant &params = {})
    {
        return quorvel::common::GetQueryAloneFieldValue(open(), query, params, QString()).toString();
    }
    QString version()
    {
        return quorvel::common::GetQuorvelDBversionByIBX(open());
    }
    void setVersion(const QString &v)
    {
        sql("UPDATE VERSIES SET VERSNUM = :p1", v);
        // Closed here so that a test may call UpgradeDBversion directly right afterwards, without
        // going through run().
        m_db.close();
    }
    QStringList archives() const
    {
        // Looks in the folder of the database itself, where the upgrade puts its backup.
        return QFileInfo(dbPath()).absoluteDir().entryList({"*.zip"}, QDir::Files, QDir::Name);
    }

    UpgradeResult run()
    {
        // An earlier sql() or value() may have left the connection open, which would make the
        // upgrade fail.
        m_db.close();
        return UpgradeDBversion(dbPath(), &log, options, &ui);
    }

    FirebirdDatabase m_db;
    std::optional<quorvel::testsupport::TempAppFolder> m_app;
    quorvel::testsupport::RecordingLogView log;
    RecordingUi ui;
    UpgradeOptions options;
};

}  // namespace

TEST_F(VersionUpgradeTest, ACurrentDatabaseIsLeftAloneButGetsItsFixedRowsAndNewNames)
{
    // Takes away rows the upgrade is expected to put back even when the version is already
    // current.
    sql("DELETE FROM ARCHIVE_NAMES WHERE DEVICE_TYPE IN ('TK220', 'ОРН-TK12')");
    sql("INSERT INTO USERS (USERNAME, ENCWORD) VALUES ('FERTOADMIN', '')");
    sql("INSERT INTO X_COMMSERVER (ID, NAME, IPADDRESS, PORT, SOCKETLEVEL) VALUES (1, 's1', '127.0.0.1', 8001, 'FERTO_R_Connect_CenterSRV')");
    sql("INSERT INTO X_COMMSERVER (ID, NAME, IPADDRESS, PORT, SOCKETLEVEL) VALUES (2, 's2', '127.0.0.1', 8002, 'FERTO_Connect_CenterCl')");
    // The third row carries a name outside the renaming and must come through unchanged.
    sql("INSERT INTO X_COMMSERVER (ID, NAME, IPADDRESS, PORT, SOCKETLEVEL) VALUES (3, 's3', '127.0.0.1', 8003, 'Other')");
    m_db.close();

    // The second pass works on the result of the first, so rows added twice would show up in the
    // counts below.
    for (const bool installer : {false, true}) {
        SCOPED_TRACE(installer);
        options.installer = installer;
        ui.messages.clear();
        log.lines.clear();
        const UpgradeResult result = run();
        EXPECT_FALSE(result.upgraded);
        EXPECT_EQ(result.versionAfter, "1.0.0");
        EXPECT_TRUE(archives().isEmpty());
        EXPECT_TRUE(log.lines.isEmpty()) << log.lines.join('\n').toStdString();  // no backup, no table step
        // The installer gets no message when there is nothing to do; an ordinary run gets exactly
        // one.
        EXPECT_EQ(ui.messages, installer ? QStringList() : QStringList{kNotNeededText});
        // ui.opened is not cleared between the passes, so the last entry is the one of this run.
        EXPECT_EQ(ui.opened.last(), "Обновление версии БД.../64");
    }
    // The query packs archive number, archive name and row count into one string: "3 Интервальный
    // 1" means number 3 and a single row for the model. A duplicate row would end it in 2.
    for (const char *model : {"TK220", "ОРН-TK12"})
        EXPECT_EQ(value("SELECT ARCHIVE_NUMBER || ' ' || ARCHIVE_NAME || ' ' || COUNT(*) OVER () FROM ARCHIVE_NAMES "
                        "WHERE DEVICE_TYPE = :p1",
                        QString::fromUtf8(model)),
                  "3 Интервальный 1")
            << model;
    EXPECT_EQ(value("SELECT COUNT(*) FROM USERS WHERE USERNAME = 'QuorvelADMIN'"), "1");
    EXPECT_EQ(value("SELECT COUNT(*) FROM USERS WHERE USERNAME = 'FERTOADMIN'"), "0");
    // The inner ORDER BY ID puts the names in the order of the three rows inserted above, and TRIM
    // removes padding that would otherwise stand before the commas.
    EXPECT_EQ(value("SELECT LIST(TRIM(SOCKETLEVEL), ',') FROM (SELECT SOCKETLEVEL FROM X_COMMSERVER ORDER BY ID)"),
              "Quorvel_Connect_CenterSRV,Quorvel_Connect_CenterCl,Other");
}

TEST_F(VersionUpgradeTest, AnOlderDatabaseIsBackedUpUpgradedAndStamped)
{
    setVersion("0.9.9");
    // This is mode 0640, which differs from the usual 0644 of a new file, so an archive created
    // with default permissions would be noticed.
    const QFile::Permissions private_ = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup;
    QFile::setPermissions(dbPath(), private_);
    UpgradeResult result;
    // An exception is turned into a failure that prints the log; result then keeps its defaults
    // and the checks below still run.
    try { result = run(); } catch (...) { ADD_FAILURE() << log.lines.join('\n').toStdString(); }
    EXPECT_TRUE(result.upgraded);
    EXPECT_EQ(result.versionBefore, "0.9.9");
    EXPECT_EQ(result.versionAfter, "1.0.0");
    EXPECT_TRUE(result.failedSteps.isEmpty());
    EXPECT_EQ(version(), "1.0.0");
    EXPECT_EQ(ui.messages, QStringList{kUpgradedText});
    EXPECT_TRUE(log.has(kBackupLogText));
    EXPECT_EQ(ui.steps, 9);  // four before the run, five after it
    EXPECT_EQ(ui.closed, 1);

    const QStringList zips = archives();
    ASSERT_EQ(zips.size(), 1);
    EXPECT_TRUE(QRegularExpression("^Quorvel_FDB_BACKUP_\\d{12}\\.zip$").match(zips[0]).hasMatch()) << zips[0].toStdString();
    EXPECT_EQ(QFileInfo(result.backupArchive).fileName(), zips[0]);
    // The mask 0x7077 keeps the owner, group and other bits. It leaves out Qt's 0x0700 bits, which
    // describe the current user and would repeat the owner's. Mode 0640 comes out as 0x6040.
    EXPECT_EQ(QFile::permissions(result.backupArchive) & QFile::Permissions(0x7077), private_) << "as private as the database";
    const QString restored = tempPath("restored.fdb");
    // The entry carries the bare file name, without the folder.
    EXPECT_EQ(unzip(result.backupArchive, restored), QStringList{QFileInfo(dbPath()).fileName()});
    FirebirdDatabase copy;
    ASSERT_TRUE(quorvel::common::OpenInterbaseDatabase(copy, restored, "SYSDBA", "masterkey"));
    // Opening the extracted copy shows that the backup is a usable database, and its old version
    // shows that it was taken before the changes.
    EXPECT_EQ(quorvel::common::GetQuorvelDBversionByIBX(copy), "0.9.9");  // the database as it was
    copy.close();
}

// While the archive is written it is already as private as the file: the file here is a pipe, so the writing
// waits for its bytes and the folder can be looked at meanwhile.
TEST(ZipFileToArchive, TheArchiveIsAsPrivateAsTheFileWhileItIsWritten)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString pipe = dir.filePath("Quorvel.fdb");
    const QString archive = dir.filePath("Quorvel_FDB_BACKUP_000000000000.zip");
    // With umask 022 a file created with default permissions gets 0644, readable by others, so a
    // late tightening to 0640 would be caught. The umask belongs to the whole process and is put
    // back after the join.
    const mode_t umaskBefore = ::umask(022);
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0640), 0);
    // Filled by the feeder thread and read only after join(), so it needs no lock.
    QMap<QString, QFile::Permissions> seen;
    // ZipFileToArchive blocks this thread while it waits for the pipe's bytes, so the bytes and
    // the look at the folder have to come from a second thread.
    std::thread feeder([&] {
        // The pipe opens for writing once the archive's writer reads it.
        int fd = -1;
        // A non-blocking open for writing fails until someone reads the pipe, so it is retried
        // every 5 ms for up to 60 s. A blocking open would hang, and join() with it, if the pipe
        // were never read.
        for (QDeadlineTimer deadline(60000); fd < 0 && !deadline.hasExpired(); QThread::msleep(5))
            fd = ::open(QFile::encodeName(pipe).constData(), O_WRONLY | O_NONBLOCK);
        // Giving up leaves seen empty, which the assertion after the join reports.
        if (fd < 0)
            return;
        ::fcntl(fd, F_SETFL, 0);
        // The trailing "*" and the Hidden filter also catch a temporary file whose name begins
        // with the archive's name.
        const auto entries = [&] {
            return QDir(dir.path()).entryList({QFileInfo(archive).fileName() + "*"}, QDir::Files | QDir::Hidden);
        };
        // No byte is sent before a file shows up or the time is over, so the archive cannot be
        // finished by the time its permissions are read.
        for (QDeadlineTimer deadline(60000); entries().size() < 1 && !deadline.hasExpired();)
            QThread::msleep(5);
        for (const QString &name : entries())
            seen.insert(name, QFile::permissions(dir.filePath(name)));
        const QByteArray data(256 * 1024, 'q');
        // Blocking mode is restored above, so write() waits for room in the pipe. A short count
        // continues from where it stopped, and an error ends the loop.
        for (qsizetype done = 0; done < data.size();) {
            const ssize_t n = ::write(fd, data.constData() + done, size_t(data.size() - done));
            if (n <= 0)
                break;
            done += n;
        }
        ::close(fd);
    });
    // An exception that left this function before join() would destroy a joinable std::thread,
    // which terminates the whole program.
    try {
        ZipFileToArchive(pipe, archive);
    } catch (const std::exception &e) {
        ADD_FAILURE() << e.what();
    }
    feeder.join();
    ::umask(umaskBefore);
    const QFile::Permissions private_ = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup;
    // Without this the loop below would pass with nothing to check.
    ASSERT_FALSE(seen.isEmpty()) << "the archive was never seen while written";
    for (auto it = seen.begin(); it != seen.end(); ++it)
        EXPECT_EQ(it.value() & QFile::Permissions(0x7077), private_) << it.key().toStdString();
    EXPECT_EQ(QFile::permissions(archive) & QFile::Permissions(0x7077), private_);
    EXPECT_EQ(unzip(archive, dir.filePath("out")), QStringList{"Quorvel.fdb"});
    EXPECT_EQ(quorvel::testsupport::readBytes(dir.filePath("out")), QByteArray(256 * 1024, 'q'));
    // An archive that exists is never replaced.
    EXPECT_THROW(ZipFileToArchive(dir.filePath("out"), archive), UpgradeError);
    // The second call offered a file named "out"; the entry is still "Quorvel.fdb", so the refused
    // call left the archive as it was.
    EXPECT_EQ(unzip(archive, dir.filePath("again")), QStringList{"Quorvel.fdb"});
}

// The backup archive takes the database's permissions, whichever they are, and is never wider while written.
TEST_F(VersionUpgradeTest, TheBackupArchiveIsAsPrivateAsTheDatabase)
{
    for (const unsigned mode : {0640u, 0600u}) {
        SCOPED_TRACE(mode);
        ASSERT_EQ(::chmod(QFile::encodeName(dbPath()).constData(), mode), 0);
        // The mode is written in base 8, giving backup-640.zip and backup-600.zip. The names must
        // differ, because an existing archive is not replaced.
        const QString archive = tempPath(QStringLiteral("backup-%1.zip").arg(mode, 0, 8));
        ZipFileToArchive(dbPath(), archive);
        EXPECT_EQ(quorvel::testsupport::fileMode(archive), mode);
        EXPECT_TRUE(quorvel::testsupport::filesWiderThan(QFileInfo(archive).absolutePath(), mode).isEmpty());
    }
}

// Covers the ways into an upgrade other than an older version: force on a newer or current
// database, and a database without a version row. All of them end at 1.0.0 with exactly one row in
// VERSIES.
TEST_F(VersionUpgradeTest, ForceAndNoBackupAndAnEmptyVersionTable)
{
    struct Case
    {
        const char *name;
        QString stored;  // empty: no VERSIES row
        bool force;
        bool noBackup;
    };
    const Case cases[] = {
        {"newer, forced", "1.0.1", true, false},
        {"current, forced, no backup", "1.0.0", true, true},
        {"no version row, no backup", "", false, true},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A database of its own per case: one upgrade run per file.
        const QString folder = tempPath(QString("case%1").arg(++n));
        QDir().mkpath(folder);
        const QString file = folder + "/Quorvel.fdb";
        quorvel::testsupport::copyTemplateDatabase(file);
        quorvel::testsupport::addTablesTheScriptsCannotCreate(file);
        // This local db hides the fixture's db() inside the loop; it belongs to the case's own
        // file.
        FirebirdDatabase db;
        quorvel::common::OpenInterbaseDatabase(db, file, "SYSDBA", "masterkey");
        quorvel::common::ExecIBQueryInTransaction(db, c.stored.isEmpty() ? "DELETE FROM VERSIES"
                                                                         : "UPDATE VERSIES SET VERSNUM = '" + c.stored + "'");
        db.close();
        // The log is shared by the cases, so without clearing, the backup line of the first would
        // be found in the others.
        log.lines.clear();
        options.force = c.force;
        options.noBackup = c.noBackup;
        const UpgradeResult result = UpgradeDBversion(file, &log, options, &ui);
        EXPECT_TRUE(result.upgraded);
        quorvel::common::OpenInterbaseDatabase(db, file, "SYSDBA", "masterkey");
        EXPECT_EQ(quorvel::common::GetQuorvelDBversionByIBX(db), "1.0.0");
        // An UPDATE alone would leave the third case with no row, and an INSERT alone would leave
        // the others with two.
        EXPECT_EQ(quorvel::common::GetQueryAloneFieldValue(db, "SELECT COUNT(*) FROM VERSIES", {}, 0).toInt(), 1);
        db.close();
        EXPECT_EQ(QDir(folder).entryList({"Quorvel_FDB_BACKUP_*.zip"}, QDir::Files).size(), c.noBackup ? 0 : 1);
        EXPECT_EQ(log.has(kBackupLogText), !c.noBackup);
    }
}

// A table step that fails must not be hidden by the rest of the run: the error names it, the old
// version stays, and the work that does not depend on it is still done.
TEST_F(VersionUpgradeTest, FailedStepsKeepTheOldVersionAndFailTheRun)
{
    // PARAMARC is replaced by a table of another shape with one row in it, which makes step 8042
    // fail.
    sql("DROP TABLE PARAMARC");
    sql("CREATE TABLE PARAMARC (DEVNUM BIGINT NOT NULL, PARAMDATE TIMESTAMP NOT NULL, "
        "PARAMLABEL VARCHAR(20) NOT NULL, PARAMVALUE BLOB SUB_TYPE TEXT, PARAMUNIT VARCHAR(10), ID INTEGER)");
    sql("INSERT INTO PARAMARC (DEVNUM, PARAMDATE, PARAMLABEL, PARAMVALUE) VALUES (1, '2024-01-01', 'a', 'x')");
    sql("DELETE FROM ARCHIVE_NAMES WHERE DEVICE_TYPE = 'TK220'");
    setVersion("0.9.9");
    options.noBackup = true;
    try {
        run();
        ADD_FAILURE() << "no error";
    } catch (const UpgradeError &e) {
        // The closing parenthesis right after 8042 shows that it is the only failed step.
        EXPECT_TRUE(e.message().startsWith("UpgradeDBversion Error: upgrade steps failed (8042)")) << e.what();
    }
    EXPECT_EQ(version(), "0.9.9");
    EXPECT_TRUE(log.hasStart("Ошибки шагов обновления: 8042")) << log.lines.join('\n').toStdString();
    EXPECT_FALSE(ui.messages.contains(kUpgradedText));
    // The row deleted above is back, so the fixed rows are filled in although the run ends with an
    // error.
    EXPECT_EQ(value("SELECT COUNT(*) FROM ARCHIVE_NAMES WHERE DEVICE_TYPE = 'TK220'"), "1");
    EXPECT_FALSE(ui.messages.contains(kNotNeededText));  // the next run, seeing 0.9.9, tries again
}

TEST_F(VersionUpgradeTest, NothingChangesWhenTheFileCannotBeOpenedOrTheBackupFails)
{
    // Two ways to fail at opening: a file that is no database and a file that does not exist.
    const QString bogus = tempPath("bogus.fdb");
    quorvel::testsupport::writeBytes(bogus, "not a database");
    for (const QString &file : {bogus, tempPath("missing.fdb")}) {
        try {
            UpgradeDBversion(file, &log, options, &ui);
            ADD_FAILURE() << "no error";
        } catch (const UpgradeError &e) {
            // The engine's reason follows the file name.
            EXPECT_TRUE(e.message().startsWith("UpgradeDBversion Error: can't opend DB " + file + "; ")) << e.what();
            // More than ten characters have to follow the prefix, so an empty or token reason does
            // not pass.
            EXPECT_GT(e.message().size(), QString("UpgradeDBversion Error: can't opend DB " + file + "; ").size() + 10);
        }
    }
    EXPECT_EQ(quorvel::testsupport::readBytes(bogus), "not a database");
    EXPECT_TRUE(ui.opened.isEmpty());

    // Another connection holds the database: no consistent copy, so no change at all.
    setVersion("0.9.9");
    // The open connection is the obstacle under test, so UpgradeDBversion is called directly;
    // run() would close it first.
    open();
    options.force = true;
    EXPECT_THROW(UpgradeDBversion(dbPath(), &log, options, &ui), UpgradeError);
    EXPECT_EQ(version(), "0.9.9");
    EXPECT_TRUE(archives().isEmpty());
}

TEST_F(VersionUpgradeTest, KelvinAboveTwoHundredBecomesCelsiusOncePerDevice)
{
    sql("INSERT INTO DEVICES (DEVNUM, FLOWNUM) VALUES (100, 1)");
    sql("INSERT INTO DEVICES (DEVNUM, FLOWNUM) VALUES (100, 2)");
    // Device 200 is listed with flow 1 only, yet the rows below include its flow 2, which must be
    // converted too: the conversion goes by device, not by the flows listed in DEVICES.
    sql("INSERT INTO DEVICES (DEVNUM, FLOWNUM) VALUES (200, 1)");
    struct Row
    {
        int devnum;
        int flow;
        double kelvin;
        const char *celsius;
    };
    // Only values above 200 are taken as kelvin and lowered by 273.15: 293.15 becomes 20.00 and
    // 500 becomes 226.85, while 200.0, exactly at the limit, and -5.5 stay.
    const Row rows[] = {
        {100, 1, 200.0, "200.00"}, {100, 2, 293.15, "20.00"}, {200, 1, -5.5, "-5.50"}, {200, 2, 500.0, "226.85"}};
    int day = 1;
    for (const Row &r : rows) {
        // The day is padded to two digits, so the four rows get the dates 2024-01-01 to
        // 2024-01-04.
        const QVariantList p{r.devnum, r.flow, QString("2024-01-%1").arg(day++, 2, 10, QChar('0')), r.kelvin};
        sql("INSERT INTO INTVAL (DEVNUM, FLOWNUM, DEVDATE, T) VALUES (:p1, :p2, :p3, :p4)", p);
        sql("INSERT INTO MONVALUES (DEVNUM, FLOWNUM, MONDATE, TAVER) VALUES (:p1, :p2, :p3, :p4)", p);
        sql("INSERT INTO INT260 (DEVNUM, FLOWNUM, DEVDATE, GLNUM, ARCNUM, TEMP, AMBTEMP) VALUES (:p1, :p2, :p3, 1, 1, :p4, :p5)",
            p + QVariantList{r.kelvin});
        sql("INSERT INTO DAILYVALUES (DEVNUM, FLOWNUM, DEVDATE, GLNUM, ARCNUM, TEMP, TEMP1) VALUES (:p1, :p2, :p3, 1, 1, :p4, :p5)",
            p + QVariantList{r.kelvin});
    }
    const QString columns[] = {"INTVAL.T", "MONVALUES.TAVER", "INT260.TEMP", "INT260.AMBTEMP", "DAILYVALUES.TEMP"};
    // Compares each converted column, ordered by device and flow, with the expected values,
    // leaving out the last skipLast of them. A prefix match is enough because the left-out value
    // is the last in that order.
    auto check = [&](int skipLast) {
        for (const QString &tc : columns) {
            const QStringList parts = tc.split('.');
            const QString list = value(QString("SELECT LIST(V, ' ') FROM (SELECT CAST(%2 AS NUMERIC(9,2)) V FROM %1 "
                                               "ORDER BY DEVNUM, FLOWNUM)")
                                           .arg(parts[0], parts[1]));
            QStringList expected;
            for (int i = 0; i < 4 - skipLast; ++i)
                expected << rows[i].celsius;
            EXPECT_TRUE(list.startsWith(expected.join(' '))) << tc.toStdString() << ": " << list.toStdString();
        }
        // TEMP1 received the same kelvin values but is not among the converted columns, so it has
        // to keep them.
        EXPECT_EQ(value("SELECT LIST(CAST(TEMP1 AS NUMERIC(9,2)), ' ') FROM DAILYVALUES"), "200.00 293.15 -5.50 500.00");
    };

    int events = 0;
    ConvertTemperaturesToCelsius(open(), [&] { ++events; });
    EXPECT_EQ(events, 2);  // two devices, the two flows of 100 together
    check(0);
    EXPECT_EQ(quorvel::common::Quorvel_INIRead("Interface", "LastCelsiusDevnum"), "200");
    ConvertTemperaturesToCelsius(open());
    // The 500 became 226.85, which is still above 200, so another pass would lower it to -46.30.
    // The check therefore leaves that value out.
    check(1);  // nothing changes but the value that was above 473.15
}

// A run stopped in the middle of the temperature conversion (here after three devices), by a failure or because
// the program is asked to end, leaves the old version, so the next run upgrades again and resumes the
// conversion after the last device converted; only then is the version written. A later run starts with the
// first device again.
TEST_F(VersionUpgradeTest, AnInterruptedTemperatureConversionIsResumedAndOnlyThenStamped)
{
    for (int dev = 101; dev <= 105; ++dev)
        sql("INSERT INTO DEVICES (DEVNUM, FLOWNUM) VALUES (:p1, 1)", dev);
    const auto t = [&](int dev) { return value("SELECT CAST(T AS NUMERIC(9,2)) FROM INTVAL WHERE DEVNUM = :p1", dev).toDouble(); };

    for (const bool asked : {false, true}) {
        SCOPED_TRACE(asked ? "asked to end" : "a failure");
        sql("DELETE FROM INTVAL");
        for (int dev = 101; dev <= 105; ++dev)
            sql("INSERT INTO INTVAL (DEVNUM, DEVDATE, T) VALUES (:p1, '2024-01-01', 293.15)", dev);
        setVersion("0.9.9");
        options.noBackup = true;
        options.commandLine = true;
        // The previous pass of this loop ended with force set; here the old version alone has to
        // trigger the upgrade.
        options.force = false;

        // Stops the run at the third device, either by throwing from processEvents() or by
        // answering stopRequested() with true from then on.
        class StoppedUi : public RecordingUi
        {
        public:
            explicit StoppedUi(bool asked) : m_asked(asked) {}
            void processEvents() override
            {
                if (++converted == 3 && !m_asked)
                    throw std::runtime_error("stopped");
            }
            bool stopRequested() override { return m_asked && converted >= 3; }
            int converted = 0;

        private:
            const bool m_asked;
        } stopped(asked);
        m_db.close();
        if (asked) {
            // A requested end returns normally with upgraded false, while a failure reaches the
            // caller as the exception that was thrown.
            const UpgradeResult result = UpgradeDBversion(dbPath(), &log, options, &stopped);
            EXPECT_FALSE(result.upgraded);
            EXPECT_EQ(result.versionAfter, "0.9.9");
        } else {
            EXPECT_THROW(UpgradeDBversion(dbPath(), &log, options, &stopped), std::runtime_error);
        }
        EXPECT_EQ(version(), "0.9.9");
        EXPECT_EQ(quorvel::common::Quorvel_INIRead("Interface", "LastCelsiusDevnum"), "103");
        // Device 103 is complete and 104 untouched, so the stop fell between two devices.
        EXPECT_DOUBLE_EQ(t(103), 20);
        EXPECT_DOUBLE_EQ(t(104), 293.15);
        // A value that came back above 200 before the mark shows which devices the next run takes.
        sql("UPDATE INTVAL SET T = 300 WHERE DEVNUM = 101");

        const UpgradeResult result = run();
        EXPECT_TRUE(result.upgraded);
        EXPECT_EQ(version(), "1.0.0");
        for (int dev : {102, 103, 104, 105})
            EXPECT_DOUBLE_EQ(t(dev), 20) << dev;
        EXPECT_DOUBLE_EQ(t(101), 300) << "the devices up to the mark are not converted again";
        EXPECT_EQ(quorvel::common::Quorvel_INIRead("Interface", "LastCelsiusDevnum"), "105");

        // The version is current by now, so only force starts another conversion. It begins at 101
        // again, and 300 - 273.15 = 26.85.
        options.force = true;
        run();
        EXPECT_DOUBLE_EQ(t(101), 26.85);
    }
}

// A run stopped after it stamped the version but before it dropped its mark leaves a mark of a finished
// conversion: a later forced run on that database converts every device all the same, and drops the mark.
TEST_F(VersionUpgradeTest, AMarkLeftOnAStampedDatabaseDoesNotShortenALaterConversion)
{
    for (int dev = 101; dev <= 103; ++dev) {
        sql("INSERT INTO DEVICES (DEVNUM, FLOWNUM) VALUES (:p1, 1)", dev);
        sql("INSERT INTO INTVAL (DEVNUM, DEVDATE, T) VALUES (:p1, '2024-01-01', 293.15)", dev);
    }
    // The mark is made by hand and names the highest device, so a run that honoured it would have
    // no device left to convert.
    sql("CREATE TABLE CELSIUS_CONVERSION (DEVNUM BIGINT)");
    sql("INSERT INTO CELSIUS_CONVERSION (DEVNUM) VALUES (103)");
    m_db.close();
    options.noBackup = true;
    // The version was not set back, so the run needs force.
    options.force = true;
    EXPECT_TRUE(run().upgraded);
    for (int dev = 101; dev <= 103; ++dev)
        EXPECT_DOUBLE_EQ(value("SELECT CAST(T AS NUMERIC(9,2)) FROM INTVAL WHERE DEVNUM = :p1", dev).toDouble(), 20) << dev;
    EXPECT_FALSE(quorvel::common::TableExists("CELSIUS_CONVERSION", open()));
}

// The mark of an interrupted conversion belongs to the file it was written in: an older copy put back at the
// same path (the upgrade's own backup, say) is converted from its first device, every row once.
TEST_F(VersionUpgradeTest, AnOlderCopyPutBackOverAnInterruptedConversionIsConvertedWhole)
{
    for (int dev = 101; dev <= 105; ++dev) {
        sql("INSERT INTO DEVICES (DEVNUM, FLOWNUM) VALUES (:p1, 1)", dev);
        sql("INSERT INTO INTVAL (DEVNUM, DEVDATE, T) VALUES (:p1, '2024-01-01', 293.15)", dev);
        sql("INSERT INTO DAILYVALUES (DEVNUM, FLOWNUM, DEVDATE, GLNUM, ARCNUM, TEMP) VALUES (:p1, 1, '2024-01-01', 1, 1, 293.15)", dev);
    }
    setVersion("0.9.9");
    // setVersion() has closed the connection, so the bytes are those of a database at rest, before
    // any conversion.
    const QByteArray older = quorvel::testsupport::readBytes(dbPath());
    options.noBackup = true;
    options.commandLine = true;

    class StoppedUi : public RecordingUi
    {
    public:
        void processEvents() override { ++converted; }
        bool stopRequested() override { return converted >= 3; }
        int converted = 0;
    } stopped;
    EXPECT_FALSE(UpgradeDBversion(dbPath(), &log, options, &stopped).upgraded);
    // Devices 101 to 103 are converted and the last two still hold 293.15. The query opens the
    // connection again, so it must be closed before the file is overwritten.
    EXPECT_EQ(value("SELECT COUNT(*) FROM INTVAL WHERE T < 200"), "3");
    m_db.close();

    // The copy goes back into the same file (same inode, same path).
    quorvel::testsupport::writeBytes(dbPath(), older);
    EXPECT_TRUE(run().upgraded);
    EXPECT_EQ(version(), "1.0.0");
    // A mark that outlived the replaced file would leave 293.15 in the first three places.
    EXPECT_EQ(value("SELECT LIST(CAST(T AS NUMERIC(9,2)), ' ') FROM INTVAL"), "20.00 20.00 20.00 20.00 20.00");
    EXPECT_EQ(value("SELECT LIST(CAST(TEMP AS NUMERIC(9,2)), ' ') FROM DAILYVALUES"), "20.00 20.00 20.00 20.00 20.00");
    EXPECT_FALSE(quorvel::common::TableExists("CELSIUS_CONVERSION", open()));
}
