#include "AutoProcessorSupport.h"

#include "platform/TerminationSignals.h"
#include "support/GuiDriver.h"

#include <QElapsedTimer>
#include <QProcess>

using namespace quorvel;

namespace {

// The real Quorvel_DTA (or another processing program) in the program folder of the fixture, offscreen, on the
// fixture's bus.
class AutoProcessorProgramTest : public quorvel::testing::AutoProcessorFixture
{
protected:
    explicit AutoProcessorProgramTest(const QString &name = u"Quorvel_DTA"_s) : m_name(name) {}
    void SetUp() override
    {
        AutoProcessorFixture::SetUp();
        ASSERT_TRUE(QFile::copy(QStringLiteral(QUORVEL_BIN_DIR "/") + m_name, program()));
    }
    void TearDown() override
    {
        for (auto &p : m_running)
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(10000);
            }
        AutoProcessorFixture::TearDown();
    }
    QString program() const { return app.dir.filePath(m_name); }

    QProcess &start(const QStringList &args = {u"dbtype\\LocalFB"_s}, const QStringList &steps = {})
    {
        auto p = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        if (!steps.isEmpty())
            quorvel::testsupport::driveProgram(env, steps, stepsLog());
        env.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
        env.insert(u"HOME"_s, app.dir.filePath(u"home"_s));
        env.insert(u"XDG_DATA_HOME"_s, app.dir.filePath(u"home/.local/share"_s));
#ifdef QUORVEL_LSAN_OPTIONS
        env.insert(u"ASAN_OPTIONS"_s, QStringLiteral(QUORVEL_ASAN_OPTIONS));
        env.insert(u"LSAN_OPTIONS"_s, QStringLiteral(QUORVEL_LSAN_OPTIONS));
#endif
        p->setProcessEnvironment(env);
        p->setWorkingDirectory(app.dir.path());
        p->setProcessChannelMode(QProcess::MergedChannels);
        p->start(program(), args);
        EXPECT_TRUE(p->waitForStarted(30000));
        m_running.push_back(std::move(p));
        return *m_running.back();
    }
    bool waitFor(const std::function<bool()> &condition, int ms = 60000)
    {
        return QTest::qWaitFor(condition, ms);
    }
    QString stepsLog() const { return app.dir.filePath(u"steps.log"_s); }
    QString cleanDb() const { return app.dir.filePath(u"clean.fdb"_s); }
    // A clean run: the same files processed in this process into a database of their own.
    ProcessingEntry &cleanRun()
    {
        if (!m_clean) {
            quorvel::testsupport::copyTemplateDatabase(cleanDb());
            m_clean = std::make_unique<CleanRun>(readers);
            EXPECT_TRUE(OpenInterbaseDatabase(m_clean->host, cleanDb(), u"SYSDBA"_s, u"masterkey"_s));
            EnsureServiceFoldersExist(m_clean->host);
            m_clean->pdb.useDatabaseOf(m_clean->host);
        }
        return m_clean->entry;
    }
    // Commits the clean run, so that other attachments see its rows.
    void commitCleanRun() { Commit_Transaction(m_clean->host); }

private:
    struct CleanRun
    {
        explicit CleanRun(ReaderRegistry &readers) : entry(pdb, readers) {}
        FirebirdDatabase host;
        ProcessingDatabase pdb;
        ProcessingEntry entry;
    };
    const QString m_name;
    std::unique_ptr<CleanRun> m_clean;
    std::vector<std::unique_ptr<QProcess>> m_running;
};

// The rows of the archive tables of the device, one text per row in key order.
QStringList tableRows(const QString &dbFile)
{
    FirebirdDatabase db;
    EXPECT_TRUE(OpenInterbaseDatabase(db, dbFile, u"SYSDBA"_s, u"masterkey"_s));
    QStringList rows;
    for (const char *sql : {"SELECT DevNum, FlowNum, DevDate, GlNum, ArcNum, VolRTot, VolStTot, Pres, Temp, StAe "
                            "FROM Int260 ORDER BY DevNum, FlowNum, DevDate, GlNum",
                            "SELECT DevNum, FlowNum, DevDate, V, N, P, T, VErr FROM IntVal ORDER BY DevNum, FlowNum, DevDate",
                            "SELECT DevNum, FlowNum, Type FROM Devices ORDER BY DevNum, FlowNum"}) {
        IBQuery q(&db);
        q.setSql(QString::fromLatin1(sql));
        q.open();
        for (; !q.eof(); q.next()) {
            QStringList values;
            for (int i = 0; i < q.fieldCount(); ++i)
                values << q.value(i).toString();
            rows << values.join(u';');
        }
    }
    Commit_Transaction(db);
    return rows;
}

// The threads of the process that do not block SIGTERM, SIGINT and SIGHUP.
QStringList threadsTakingStopSignals(qint64 pid)
{
    constexpr quint64 kStopSignals = (1ULL << (SIGTERM - 1)) | (1ULL << (SIGINT - 1)) | (1ULL << (SIGHUP - 1));
    QStringList out;
    const QString tasks = u"/proc/%1/task"_s.arg(pid);
    for (const QString &task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        for (const QByteArray &line : quorvel::testsupport::readBytes(tasks + u'/' + task + u"/status"_s).split('\n'))
            if (line.startsWith("SigBlk:") && (line.mid(7).trimmed().toULongLong(nullptr, 16) & kStopSignals) != kStopSignals)
                out << task;
    }
    return out;
}

}  // namespace

TEST_F(AutoProcessorProgramTest, SecondStartEndsAtOnceAndTheFirstGoesOn)
{
    QProcess &first = start();
    ASSERT_TRUE(waitFor([&] { return journal().contains(u"Жду новых файлов..."_s); })) << journal().toStdString();
    QProcess &second = start();
    ASSERT_TRUE(second.waitForFinished(30000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_EQ(journal().count(u"Старт Автообработчика."_s), 1);

    const QString file = rdtFile(arc, u"261201_101502123_12345678.rdt"_s);
    EXPECT_TRUE(waitFor([&] { return QFileInfo::exists(happily(12345678) + u"/261201_101502123_12345678.rdt"_s); }))
        << journal().toStdString();
    EXPECT_EQ(first.state(), QProcess::Running);
    EXPECT_TRUE(waitFor([&] { return dataChangedMessages() == 1; }, 30000));
}

// Killed in the middle of a large file, the program processes the file again after a restart, and the rows
// equal those of one clean run.
TEST_F(AutoProcessorProgramTest, KilledInTheMiddleOfAFileProcessesItAgainOnRestart)
{
    const QString name = u"261201_101502123_12345678.rdt"_s;
    const QString cleanDb = app.dir.filePath(u"clean.fdb"_s);
    quorvel::testsupport::copyTemplateDatabase(cleanDb);
    {
        FirebirdDatabase host;
        ASSERT_TRUE(OpenInterbaseDatabase(host, cleanDb, u"SYSDBA"_s, u"masterkey"_s));
        EnsureServiceFoldersExist(host);
        ProcessingDatabase pdb;
        pdb.useDatabaseOf(host);
        ProcessingEntry entry(pdb, readers);
        ProcessOptions noRename;
        ASSERT_TRUE(entry.processFile(rdtFile(app.dir.filePath(u"clean"_s), name, 3000), noRename).ok);
    }
    const QString file = rdtFile(arc, name, 3000);

    QProcess &killed = start();
    ASSERT_TRUE(waitFor([&] { return journal().contains(u"Старт обработки файла"_s); }, 60000)) << journal().toStdString();
    QTest::qWait(200);
    ASSERT_GT(killed.processId(), 0);  // kill(0, …) would reach the whole process group
    ::kill(pid_t(killed.processId()), SIGKILL);
    ASSERT_TRUE(killed.waitForFinished(30000));
    EXPECT_EQ(killed.exitStatus(), QProcess::CrashExit);
    EXPECT_TRUE(QFileInfo::exists(file)) << "the file was processed before the kill";

    start();
    ASSERT_TRUE(waitFor([&] { return QFileInfo::exists(happily(12345678) + u'/' + name); }, 120000))
        << journal().toStdString();
    EXPECT_FALSE(QFileInfo::exists(file));
    EXPECT_EQ(tableRows(dbFile), tableRows(cleanDb));
}

// A fatal stop ends the program within the 10 s of its box, with a non-zero code, and the journal keeps
// the reason.
TEST_F(AutoProcessorProgramTest, FatalStopEndsTheProgramWithinItsBoxTime)
{
    QFile::remove(app.ini());
    QElapsedTimer t;
    t.start();
    QProcess &p = start({});
    ASSERT_TRUE(p.waitForFinished(60000));
    EXPECT_LT(t.elapsed(), 40000);
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_NE(p.exitCode(), 0);
    const QString text = journal();
    EXPECT_TRUE(text.contains(u"Файл не найден: \""_s + app.ini() + u"\"."_s)) << text.toStdString();
    EXPECT_TRUE(text.contains(u"Автообработчик не может продолжить работу. Проверьте параметры Автообработчика."_s));
}

// SIGTERM, SIGINT and SIGHUP in the middle of a pass over several files: the file at work is finished, the rest
// stay in the archive folder, nothing goes to Awfully, the program ends with 0 within 10 s and a new start runs
// at once and files the rest. The rows at the end equal those of one clean run over all the files.
TEST_F(AutoProcessorProgramTest, TerminationSignalsEndThePassAfterTheCurrentFile)
{
    constexpr int kFiles = 4, kRecords = 1000;
    ProcessingEntry &entry = cleanRun();

    QProcess *running = &start();
    int round = 0;
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        const QString signalName = QString::fromLatin1(platform::terminationSignalName(signal));
        SCOPED_TRACE(signalName.toStdString());
        ++round;
        // The round's files appear in the archive folder at once (one folder renamed into it).
        const QString staging = app.dir.filePath(u"staging%1"_s.arg(round));
        QStringList names;
        for (int i = 0; i < kFiles; ++i) {
            names << u"2612%1_10150%2"_s.arg(round, 2, 10, QChar(u'0')).arg(i) + u"123_12345678.rdt"_s;
            const int records = kRecords + 10 * (kFiles * round + i);
            rdtFile(staging, names.last(), records);
            ProcessOptions noRename;
            ASSERT_TRUE(entry.processFile(rdtFile(app.dir.filePath(u"clean"_s), names.last(), records), noRename).ok);
        }
        const QString folder = arc + u"/round%1"_s.arg(round);
        ASSERT_TRUE(QDir().rename(staging, folder));

        ASSERT_TRUE(waitFor([&] { return journal().contains(u"Старт обработки файла '"_s + folder); }))
            << journal().toStdString();
        ASSERT_GT(running->processId(), 0);  // kill(0, …) would reach the whole process group
        // No thread of the program, the database engine's included, can take the signal itself.
        const QStringList threads = threadsTakingStopSignals(running->processId());
        EXPECT_TRUE(threads.isEmpty()) << threads.join(u' ').toStdString();
        QElapsedTimer stopping;
        stopping.start();
        ::kill(pid_t(running->processId()), signal);
        ASSERT_TRUE(running->waitForFinished(10000)) << "still running 10 s after " << signalName.toStdString();
        EXPECT_LT(stopping.elapsed(), 10000);
        EXPECT_EQ(running->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(running->exitCode(), 0) << running->readAll().toStdString();

        const QString text = journal();
        EXPECT_TRUE(text.contains(u"Автообработчик завершён по сигналу "_s + signalName + u'.')) << text.toStdString();
        EXPECT_FALSE(text.contains(u"Не удалось открыть"_s)) << text.toStdString();
        EXPECT_FALSE(QFileInfo::exists(obs + u"/Awfully"_s)) << "a file was filed as failed for the stop";
        int left = 0;
        for (const QString &name : std::as_const(names)) {
            const bool filed = QFileInfo::exists(happily(12345678) + u'/' + name);
            const bool waiting = QFileInfo::exists(folder + u'/' + name);
            EXPECT_NE(filed, waiting) << name.toStdString();
            left += waiting ? 1 : 0;
            // A file begun is a file finished.
            if (text.contains(u"Старт обработки файла '"_s + folder + u'/' + name))
                EXPECT_TRUE(filed) << name.toStdString();
        }
        EXPECT_GE(left, kFiles - 2) << "the pass went on after the signal";

        // The instance guard is free: a new start runs and files the rest.
        running = &start();
        EXPECT_TRUE(waitFor([&] {
            return std::all_of(names.cbegin(), names.cend(), [&](const QString &name) {
                return QFileInfo::exists(happily(12345678) + u'/' + name);
            });
        })) << journal().toStdString();
        EXPECT_EQ(running->state(), QProcess::Running);
    }
    commitCleanRun();
    EXPECT_FALSE(QFileInfo::exists(obs + u"/Awfully"_s));
    EXPECT_EQ(tableRows(dbFile), tableRows(cleanDb()));
}

// Rows another connection holds: the file ends within the lock time-out and stays for the next pass, and a
// SIGTERM meanwhile ends the program within 10 s.
TEST_F(AutoProcessorProgramTest, AHeldLockEndsTheFileForTheNextPassAndSigtermStillStopsTheProgram)
{
    QProcess &running = start();
    rdtFile(arc, u"261201_101502123_12345678.rdt"_s);
    ASSERT_TRUE(waitFor([&] { return QFileInfo::exists(happily(12345678) + u"/261201_101502123_12345678.rdt"_s); }))
        << journal().toStdString();

    FirebirdDatabase holder;
    ASSERT_TRUE(OpenInterbaseDatabase(holder, dbFile, u"SYSDBA"_s, u"masterkey"_s));
    Restart_Transaction(holder);
    ExecIBQuery(holder, u"UPDATE Devices SET Period = Period WHERE DevNum = 12345678"_s);
    ExecIBQuery(holder, u"UPDATE Int260 SET Pres = Pres WHERE DevNum = 12345678"_s);
    const QString name = u"261201_101503123_12345678.rdt"_s;
    const QString file = rdtFile(arc, name);
    ASSERT_TRUE(waitFor([&] { return journal().contains(u"Старт обработки файла '"_s + file); })) << journal().toStdString();
    QTest::qWait(1000);
    QElapsedTimer stopping;
    stopping.start();
    ASSERT_GT(running.processId(), 0);  // kill(0, …) would reach the whole process group
    ::kill(pid_t(running.processId()), SIGTERM);
    ASSERT_TRUE(running.waitForFinished(10000)) << "still running 10 s after SIGTERM" << journal().toStdString();
    EXPECT_LT(stopping.elapsed(), 10000);
    EXPECT_EQ(running.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(running.exitCode(), 0);
    holder.rollback();
    EXPECT_TRUE(QFileInfo::exists(file)) << journal().toStdString();
    EXPECT_FALSE(QFileInfo::exists(obs + u"/Awfully"_s));
    EXPECT_FALSE(QFileInfo::exists(happily(12345678) + u'/' + name));

    start();
    EXPECT_TRUE(waitFor([&] { return QFileInfo::exists(happily(12345678) + u'/' + name); })) << journal().toStdString();
}

namespace {

// The real Quorvel_DTT, worked through its menu by the test.
class ManualProcessingProgramTest : public AutoProcessorProgramTest
{
protected:
    ManualProcessingProgramTest() : AutoProcessorProgramTest(u"Quorvel_DTT"_s) {}
    bool busWindowOf(qint64 pid)
    {
        const QList<platform::BusWindowInfo> windows = platform::busWindows();
        return std::any_of(windows.cbegin(), windows.cend(), [&](const platform::BusWindowInfo &w) { return w.pid == pid; });
    }
};

}  // namespace

// SIGTERM, SIGINT and SIGHUP while the processing program works through the ticked files: the file at work is
// finished and filed, the rest stay where they were, nothing goes to Awfully, the program ends with 0 within
// 10 s, the database holds the rows of the filed files and the next start comes up.
TEST_F(ManualProcessingProgramTest, TerminationSignalsEndTheRunAfterTheCurrentFile)
{
    constexpr int kFiles = 6, kRecords = 1000;
    ProcessingEntry &entry = cleanRun();

    int round = 0;
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        const QString signalName = QString::fromLatin1(platform::terminationSignalName(signal));
        SCOPED_TRACE(signalName.toStdString());
        ++round;
        QStringList names;
        QMap<QString, int> records;
        for (int i = 0; i < kFiles; ++i) {
            names << u"2612%1_10150%2"_s.arg(round, 2, 10, QChar(u'0')).arg(i) + u"123_12345678.rdt"_s;
            records[names.last()] = kRecords + 10 * (kFiles * round + i);
            rdtFile(arc, names.last(), records[names.last()]);
        }
        QFile::remove(stepsLog());
        QProcess &running = start({u"dbtype\\LocalFB"_s}, {u"press actNodeCheckAll"_s, u"press actProcess"_s});
        // A file filed keeps its name, or takes a free one beside the name it would have had.
        const auto isFiled = [&](const QString &name) {
            return !QDir(happily(12345678)).entryList({QFileInfo(name).completeBaseName() + u"*.rdt"_s}).isEmpty();
        };
        const auto filed = [&] { return int(std::count_if(names.cbegin(), names.cend(), isFiled)); };
        ASSERT_TRUE(waitFor([&] { return filed() > 0 || running.state() != QProcess::Running; }, 120000))
            << running.readAll().toStdString();
        ASSERT_EQ(running.state(), QProcess::Running);
        ASSERT_GT(running.processId(), 0);  // kill(0, …) would reach the whole process group
        QElapsedTimer stopping;
        stopping.start();
        ::kill(pid_t(running.processId()), signal);
        ASSERT_TRUE(running.waitForFinished(10000)) << "still running 10 s after " << signalName.toStdString();
        EXPECT_LT(stopping.elapsed(), 10000);
        EXPECT_EQ(running.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(running.exitCode(), 0) << running.readAll().toStdString();

        EXPECT_FALSE(QFileInfo::exists(obs + u"/Awfully"_s)) << "a file was filed as failed for the stop";
        int left = 0;
        for (const QString &name : std::as_const(names)) {
            const bool done = isFiled(name);
            const bool waiting = QFileInfo::exists(arcFile(name));
            EXPECT_NE(done, waiting) << name.toStdString();
            left += waiting ? 1 : 0;
            if (done) {
                ProcessOptions noRename;
                ASSERT_TRUE(entry.processFile(rdtFile(app.dir.filePath(u"clean"_s), name, records[name]), noRename).ok);
            }
        }
        EXPECT_GE(left, kFiles - 2) << "the run went on after the signal";
        // Another attachment opens the database at once and finds the rows of the filed files, whole.
        commitCleanRun();
        EXPECT_EQ(tableRows(dbFile), tableRows(cleanDb()));
        for (const QString &name : std::as_const(names))
            QFile::remove(arcFile(name));
    }
    // The instance guard is free: the next start comes up, and ends on its stop signal too.
    QProcess &next = start();
    EXPECT_TRUE(waitFor([&] { return next.state() != QProcess::Running || busWindowOf(next.processId()); }, 120000));
    ASSERT_EQ(next.state(), QProcess::Running);
    ::kill(pid_t(next.processId()), SIGTERM);
    ASSERT_TRUE(next.waitForFinished(10000));
    EXPECT_EQ(next.exitCode(), 0);
}
