#include <gtest/gtest.h>

#include <QDir>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QThread>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "common/FirebirdBackup.h"
#include "common/FirebirdCreate.h"
#include "common/FirebirdUtils.h"
#include "support/ProgramFolder.h"

#include <sys/stat.h>

using namespace quorvel::common;

namespace {

struct RecordingProgress : ProgressSink
{
    int minimum() const override { return 0; }
    int maximum() const override { return 100; }
    int position() const override { return pos; }
    void setPosition(int p) override
    {
        pos = p;
        ++calls;
    }
    int pos = 42;
    int calls = 0;
};

// A database with a few rows, Cyrillic text among them; `server` empty for the embedded engine.
class FirebirdBackupTest : public ::testing::Test
{
protected:
    void prepare(const QString &server = {}, const QString &password = "masterkey")
    {
        login = {server, "SYSDBA", password};
        file = dir.filePath("Quorvel.fdb");
        name = server.isEmpty() ? file : server + ":" + file;
        createFirebirdDatabase(name, login.user, login.password);
        ASSERT_TRUE(OpenInterbaseDatabase(db, name, login.user, login.password));
        ExecIBQueryInTransaction(db, "create table T (ID integer, S varchar(40))");
        for (int i = 1; i <= 3; ++i)
            ExecIBQuery(db, "insert into T (ID, S) values (:p1, :p2)", QVariantList{i, QStringLiteral("Неразобранные")});
        Commit_Transaction(db);
    }

    void expectRowsIntact()
    {
        ASSERT_TRUE(db.connected());
        EXPECT_EQ(GetQueryAloneFieldValue(db, "select count(*) from T where S = :p1", QStringLiteral("Неразобранные"), 0),
                  3);
    }

    QTemporaryDir dir;
    QString file;
    QString name;
    ServiceLogin login;
    FirebirdDatabase db;
};

// Runs dbprobe (a second process of the embedded engine) to insert one row tagged `tag`; its exit code
// (0: the row went in) and its error text.
std::pair<int, QString> probeInsert(const QString &file, const QString &tag)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
#ifdef QUORVEL_LSAN_OPTIONS
    env.insert("ASAN_OPTIONS", QUORVEL_ASAN_OPTIONS);
    env.insert("LSAN_OPTIONS", QUORVEL_LSAN_OPTIONS);
#endif
    p.setProcessEnvironment(env);
    p.start(QCoreApplication::applicationDirPath() + "/dbprobe", {file, tag, "1"});
    if (!p.waitForFinished(120000))
        return {-1, "dbprobe did not finish"};
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromLocal8Bit(p.readAllStandardError())};
}

}  // namespace

TEST_F(FirebirdBackupTest, SwapShutsOutAttachmentsUntilTheNewFileIsInPlace)
{
    prepare();
    ExecIBQueryInTransaction(db, "create table PROBE (TAG varchar(10), N integer)");
    const QString replacement = dir.filePath("replacement.fdb");
    createFirebirdDatabase(replacement, login.user, login.password);
    {
        FirebirdDatabase r;
        ASSERT_TRUE(OpenInterbaseDatabase(r, replacement, login.user, login.password));
        ExecIBQueryInTransaction(r, "create table PROBE (TAG varchar(10), N integer)");
        ExecIBQuery(r, "insert into PROBE (TAG, N) values ('new', 0)", {});
        Commit_Transaction(r);
    }

    // Refused while another connection is attached: nothing shut, nothing moved, the database stays usable.
    bool entered = false;
    EXPECT_FALSE(SwapDatabaseFile(file, replacement, login, [&] { entered = true; }));
    EXPECT_FALSE(entered);
    EXPECT_TRUE(QFile::exists(replacement));
    expectRowsIntact();
    db.close();

    // A second process attaching inside the step is refused, so none of its writes land in the file that is
    // then replaced; afterwards it attaches to the new file.
    std::pair<int, QString> inWindow{-1, {}};
    ASSERT_TRUE(SwapDatabaseFile(file, replacement, login, [&] { inWindow = probeInsert(file, "window"); }));
    EXPECT_EQ(inWindow.first, 1) << inWindow.second.toStdString();
    EXPECT_TRUE(inWindow.second.contains("shutdown")) << inWindow.second.toStdString();
    EXPECT_FALSE(QFile::exists(replacement));
    const auto after = probeInsert(file, "after");
    EXPECT_EQ(after.first, 0) << after.second.toStdString();
    ASSERT_TRUE(OpenInterbaseDatabase(db, name, login.user, login.password));
    for (const auto &[tag, rows] : {std::pair{"new", 1}, {"after", 1}, {"window", 0}})
        EXPECT_EQ(GetQueryAloneFieldValue(db, "select count(*) from PROBE where TAG = :p1", QString(tag), 0), rows) << tag;
}

TEST_F(FirebirdBackupTest, RoundTripKeepsTheRowsAndReconnects)
{
    prepare();
    RecordingProgress progress;
    const QString folder = dir.filePath("backup/deeper");
    EXPECT_TRUE(BackupAndRestoreIBDatabase(db, folder, &progress, login));
    EXPECT_TRUE(QFile::exists(folder + "/Quorvel.fbk"));
    EXPECT_FALSE(QFile::exists(file + ".restoring"));
    EXPECT_EQ(progress.pos, 0);
    EXPECT_GT(progress.calls, 10);  // once per output line
    expectRowsIntact();
    // The restore made a new file with the requested page size.
    EXPECT_EQ(GetQueryAloneFieldValue(db, "select mon$page_size from mon$database", {}, 0), 4096);
}

// The backup and the restored copy are never open to more users than the database, not even while they are
// written (looked at on every line the services report), and the database keeps its permissions.
TEST_F(FirebirdBackupTest, TheBackupAndTheRestoredCopyAreAsPrivateAsTheDatabase)
{
    prepare();
    for (const unsigned mode : {0640u, 0600u}) {
        SCOPED_TRACE(mode);
        ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), mode), 0);
        struct Watch : RecordingProgress
        {
            void setPosition(int p) override
            {
                RecordingProgress::setPosition(p);
                wide += quorvel::testsupport::filesWiderThan(root, mode);
            }
            QString root;
            unsigned mode = 0;
            QStringList wide;
        } watch;
        watch.root = dir.path();
        watch.mode = mode;
        EXPECT_TRUE(BackupAndRestoreIBDatabase(db, dir.filePath("Backup"), &watch, login));
        EXPECT_GT(watch.calls, 10);
        EXPECT_TRUE(watch.wide.isEmpty()) << watch.wide.join('\n').toStdString();
        EXPECT_TRUE(quorvel::testsupport::filesWiderThan(dir.path(), mode).isEmpty());
        EXPECT_EQ(quorvel::testsupport::fileMode(dir.filePath("Backup/Quorvel.fbk")), mode);
        EXPECT_EQ(quorvel::testsupport::fileMode(file), mode);
        EXPECT_EQ(quorvel::testsupport::filesBelow(dir.path()).size(), 2) << "nothing but the database and its backup";
        expectRowsIntact();
    }
}

// Under umask 000 the backup folder is the program's own (0700), also when an earlier run left it open to
// everybody, and the restore reads the backup where it was written, in a folder of the operation's own: the
// backup takes its place in the backup folder only once the restored copy is whole, so no other user can have a
// file of his restored in its stead.
TEST_F(FirebirdBackupTest, TheRestoreReadsTheBackupFromTheOperationsOwnFolderUnderAnyUmask)
{
    prepare();
    const mode_t before = ::umask(0);
    const QString backup = dir.filePath("Backup");
    for (const bool leftOpen : {false, true}) {
        SCOPED_TRACE(leftOpen);
        if (leftOpen) {
            ASSERT_EQ(::chmod(QFile::encodeName(backup).constData(), 0777), 0);
        }
        struct Watch : RecordingProgress
        {
            void setPosition(int p) override
            {
                RecordingProgress::setPosition(p);
                if (QFile::exists(placed) && seenAt < 0)
                    seenAt = calls;
            }
            QString placed;
            int seenAt = -1;
        } watch;
        watch.placed = dir.filePath("Backup/Quorvel.fbk");
        EXPECT_TRUE(BackupAndRestoreIBDatabase(db, backup, &watch, login));
        EXPECT_EQ(watch.seenAt, watch.calls) << "the backup stood in the backup folder while the restore read it";
        EXPECT_EQ(quorvel::testsupport::fileMode(backup), 0700u);
        EXPECT_TRUE(QFile::exists(watch.placed));
        expectRowsIntact();
    }
    ::umask(before);
}

// A compression killed (kill -9) while it restores leaves its partial restore and its backup in folders of its
// own; the next compression removes them, and afterwards only the database and its backup are there. The killed
// run is this test program itself, run for the child test below.
TEST_F(FirebirdBackupTest, ACompressionKilledWhileItRestoresLeavesNothingOnceTheNextIsDone)
{
    prepare();
    // Rows enough that the restore takes a while.
    ExecIBQueryInTransaction(db, "create table BULK (S varchar(8000))");
    ExecIBQueryInTransaction(db, "execute block as declare i integer = 0; declare s varchar(8000); begin "
                                 "while (i < 600) do begin s = ''; while (char_length(s) < 7900) do "
                                 "s = s || uuid_to_char(gen_uuid()); insert into BULK (S) values (:s); i = i + 1; end end");
    db.close();
    const auto everything = [&] {
        QStringList files = quorvel::testsupport::filesBelow(dir.path());
        files.sort();
        return files;
    };
    QProcess killed;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QUORVEL_TEST_COMPRESS", file);
    // The killed run has a lock table of its own: a process killed inside the engine's shared lock table may
    // hold its mutex for good, which would stop the next run for a cause that is the engine's, not this test's.
    QTemporaryDir lock;
    env.insert("FIREBIRD_LOCK", lock.path());
    killed.setProcessEnvironment(env);
    killed.setProcessChannelMode(QProcess::MergedChannels);
    killed.start(QCoreApplication::applicationFilePath(),
                 {"--gtest_also_run_disabled_tests", "--gtest_filter=FirebirdBackupChild.DISABLED_CompressesTheDatabase"});
    ASSERT_TRUE(killed.waitForStarted());
    // Killed once the restored copy is being written beside the database.
    const QString folder = dir.path();
    const auto restoring = [&] {
        for (const QString &f : everything())
            if (QFileInfo(f).absolutePath() != folder && QFileInfo(f).fileName() == "Quorvel.fdb")
                return true;
        return false;
    };
    QElapsedTimer clock;
    clock.start();
    while (!restoring() && killed.state() == QProcess::Running && clock.elapsed() < 120000)
        QThread::usleep(200);
    ASSERT_TRUE(restoring()) << killed.readAll().toStdString();
    killed.kill();
    killed.waitForFinished();
    ASSERT_GT(everything().size(), 2) << "the killed run left its work";

    ASSERT_TRUE(OpenInterbaseDatabase(db, name, login.user, login.password));
    EXPECT_TRUE(BackupAndRestoreIBDatabase(db, dir.filePath("Backup"), nullptr, login));
    EXPECT_EQ(everything().join(' ').toStdString(), (dir.filePath("Backup/Quorvel.fbk") + ' ' + file).toStdString());
    const auto folders = [](const QString &path) {
        return QDir(path).entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot).join(' ').toStdString();
    };
    EXPECT_EQ(folders(dir.path()), "Backup");
    EXPECT_EQ(folders(dir.filePath("Backup")), "");
    expectRowsIntact();
}

// The compression the test above kills, run as a process of its own.
TEST(FirebirdBackupChild, DISABLED_CompressesTheDatabase)
{
    const QString file = qEnvironmentVariable("QUORVEL_TEST_COMPRESS");
    ASSERT_FALSE(file.isEmpty());
    FirebirdDatabase db;
    ASSERT_TRUE(OpenInterbaseDatabase(db, file, "SYSDBA", "masterkey"));
    EXPECT_TRUE(BackupAndRestoreIBDatabase(db, QFileInfo(file).path() + "/Backup", nullptr, {{}, "SYSDBA", "masterkey"}));
}

TEST_F(FirebirdBackupTest, FailuresLeaveTheDatabaseFileAsItWas)
{
    prepare();

    // A folder that cannot be created (below a plain file).
    QFile blocker(dir.filePath("plain"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    RecordingProgress progress;
    EXPECT_FALSE(BackupAndRestoreIBDatabase(db, dir.filePath("plain/backup"), &progress, login));
    EXPECT_EQ(progress.pos, 0);

    // The backup cannot take its place (its name is taken by a folder); the restored copy is made in a folder
    // of the operation's own, where nothing can stand in its way.
    ASSERT_TRUE(QDir().mkpath(dir.filePath("backup/Quorvel.fbk/x")));
    EXPECT_FALSE(BackupAndRestoreIBDatabase(db, dir.filePath("backup"), nullptr, login));
    ASSERT_TRUE(QDir(dir.filePath("backup/Quorvel.fbk")).removeRecursively());

    // Another connection still attached: the restored copy is not swapped in.
    {
        FirebirdDatabase other;
        OpenInterbaseDatabase(other, name, login.user, login.password);
        EXPECT_FALSE(BackupAndRestoreIBDatabase(db, dir.filePath("backup"), nullptr, login));
        EXPECT_FALSE(QFile::exists(file + ".restoring"));
    }
    // Still the original file: a restored one would have 4096-byte pages.
    expectRowsIntact();
    EXPECT_EQ(GetQueryAloneFieldValue(db, "select mon$page_size from mon$database", {}, 0), 8192);
}

TEST_F(FirebirdBackupTest, FailedRestoreReportsFalse)
{
    prepare();
    const ServiceResult r = restoreFirebirdDatabase(dir.filePath("missing.fbk"), dir.filePath("x.fdb"), login);
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(r.error.isEmpty());
    ServiceLogin wrong = login;
    wrong.server = "127.0.0.1/1";  // nothing listens there
    EXPECT_FALSE(BackupAndRestoreIBDatabase(db, dir.filePath("backup"), nullptr, wrong));
    expectRowsIntact();
}

TEST_F(FirebirdBackupTest, RoundTripThroughTheServer)
{
    const QString server = qEnvironmentVariable("QUORVEL_TEST_FB_SERVER");
    if (server.isEmpty())
        GTEST_SKIP() << "QUORVEL_TEST_FB_SERVER not set";
    prepare(server, qEnvironmentVariable("QUORVEL_TEST_FB_PASSWORD"));
    RecordingProgress progress;
    EXPECT_TRUE(BackupAndRestoreIBDatabase(db, dir.filePath("backup"), &progress, login));
    EXPECT_EQ(progress.pos, 0);
    expectRowsIntact();
}
