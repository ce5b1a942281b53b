/*
 * Tests the way of one file through ProcessingEntry: connection and access check, recognising the
 * kind, the reader, commit or rollback, then renaming, day starts and logs. The fixture replaces
 * the real readers with one stub whose code, exception and extra behaviour each test sets before
 * it calls process. The stub stores a row on every call, so the number of rows left in DEVICES
 * tells whether the entry committed or rolled back. Messages are checked through the coloured
 * lines that the headless views collect, and these pile up between calls unless a test clears
 * them.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "common/ConnectParams.h"
#include "common/DbConnectPrompt.h"
#include "common/FirebirdUtils.h"
#include "common/IniFile.h"
#include "common/QuorvelIni.h"
#include "processing/ProcessingDatabase.h"
#include "processing/ProcessingEntry.h"
#include "support/ProgramFolder.h"
#include "support/TemplateDatabase.h"

using namespace quorvel::processing;
using namespace quorvel::common;
using quorvel::testsupport::readBytes;
using quorvel::testsupport::TempAppFolder;
using quorvel::testsupport::writeBytes;
using F = TProcessedFileFilter;

namespace {

// Records the questions and messages of the access check.
class RecordingPrompt : public HeadlessDbConnectPrompt
{
public:
    // Keeps the text alone; the dialog type and the last argument play no part in the checks.
    void message(MsgDlgType, const QString &text, const QString & = {}) override { messages << text; }
    QStringList messages;
};

// Picks the lines of one colour in logged order. Errors are looked up under Red and the FTP step
// under WindowText, so a test can compare one group without the start line of the file getting in
// the way.
QStringList texts(const HeadlessProcessingViews &views, LogColour colour)
{
    QStringList list;
    for (const auto &[text, c] : views.lines)
        if (c == colour)
            list << text;
    return list;
}

}  // namespace

// A program folder with Quorvel.ini, the archive folder and a database copied from the template; the
// readers are stand-ins that store one Devices row and return what the test asks.
class ProcessingEntryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The settings file has to exist before the first Quorvel_INIWrite puts LOGDir into it.
        writeBytes(app.ini(), "[Directories]\r\n");
        Quorvel_INIWrite("Directories", "LOGDir", app.dir.filePath("Log"));
        arc = app.dir.filePath("Arc");
        ASSERT_TRUE(QDir().mkpath(arc));
        dbFile = app.dir.filePath("Quorvel.fdb");
        // The copy must be in place before host opens it, and host must be open before pdb is
        // pointed to its database. The ASSERT stops the set-up if that fails.
        quorvel::testsupport::copyTemplateDatabase(dbFile);
        ASSERT_TRUE(OpenInterbaseDatabase(host, dbFile, "SYSDBA", "masterkey"));
        pdb.useDatabaseOf(host);
        for (FileKind kind : {FileKind::Lis100Temp, FileKind::Agr, FileKind::Sms})
            readers.add(kind, [this](ProcessingContext &ctx) { return read(ctx); });
        // The TXT reader has a setter of its own instead of a place in the loop of kinds above.
        readers.setProcessTxtFile([this](ProcessingContext &ctx) { return read(ctx); });
        // BySection marks a reader that commits its sections itself; the entry then decides only
        // about what is still uncommitted when the reader returns.
        readers.add(FileKind::Rdt, [this](ProcessingContext &ctx) { return read(ctx); }, ReaderTransaction::BySection);
        // A different folder from LOGDir above, which keeps the day's processing log apart from
        // the log of each call.
        entry.settings().LogDir = app.dir.filePath("PrcLog/");
    }

    // Stands in for every reader. The row is inserted first, so that a failing code or an
    // exception afterwards leaves something to roll back; behaviour runs next and may change the
    // context before the outcome is decided.
    int read(ProcessingContext &ctx)
    {
        ++calls;
        lastKindFile = ctx.fileName;
        // The number goes up on each call, even when the row is rolled back later, so a repeated
        // call cannot collide with a row stored earlier.
        ExecIBQuery(ctx.db.IBDatabase1(), "INSERT INTO DEVICES (DEVNUM, FLOWNUM, \"TYPE\") VALUES (:p1, 1, 'EK270')",
                    QVariantList{rowDevNum++});
        if (behaviour)
            behaviour(ctx);
        if (throwInReader)
            throw FirebirdError(QStringLiteral("reader failed"));
        return code;
    }

    QString file(const QString &name)
    {
        const QString path = arc + "/" + name;
        writeBytes(path, "content");
        return path;
    }

    qint64 count(const QString &sql, const QVariant &param = {})
    {
        return GetQueryAloneFieldValue(host, sql, param, 0).toLongLong();
    }
    // Rows of the stub start at 900000000, which keeps devices such as 12345678, inserted by a
    // test itself, out of the count.
    qint64 storedRows() { return count("SELECT COUNT(*) FROM DEVICES WHERE DEVNUM >= 900000000"); }

    // Passes the fixture's views on each call; a test that needs other options calls processFile
    // directly.
    ProcessResult process(const QString &path, bool rename = true)
    {
        ProcessOptions o;
        o.renameFiles = rename;
        o.views = &views;
        return entry.processFile(path, o);
    }

    // Declared first and therefore destroyed last, after the connections to the database file in
    // its folder.
    TempAppFolder app;
    QString arc, dbFile;
    FirebirdDatabase host;
    ProcessingDatabase pdb;
    ReaderRegistry readers;
    // Must stand after pdb and readers, from which it is built. SetUp registers the stub readers
    // later, and the entry sees them because it works on the same registry object.
    ProcessingEntry entry{pdb, readers};
    HeadlessProcessingViews views;

    int code = 0;
    bool throwInReader = false;
    // Empty unless a test sets it, and it stays set for later calls until it is replaced.
    std::function<void(ProcessingContext &)> behaviour;
    int calls = 0;
    QString lastKindFile;
    qint64 rowDevNum = 900000000;
};

TEST(ProcessingResultCodes, MessageStateAndResultOfEachCode)
{
    struct Case
    {
        FileKind kind;
        int code;
        QString message;
        F state;
        bool ok;
    };
    // The meaning depends on the kind as well as the code: 3 is a wrong interval size for
    // Lis100Temp but a wrong channel signature for Sms. A pair without an entry gives no message,
    // ftfNoRename and not ok. Code 7 is not ok either, although its data were stored, and the file
    // is marked as processed with errors.
    const QList<Case> cases{
        {FileKind::Agr, 0, {}, F::ftfProcessed, true},
        {FileKind::Agr, 1, "AGR файл неверного формата — обработка прервана", F::ftfProcessedWithErrors, false},
        {FileKind::Rdt, 1, "RDT файл неверного формата — обработка прервана", F::ftfProcessedWithErrors, false},
        {FileKind::Lis100Temp, 1, "TEMP файл неверного формата — обработка прервана", F::ftfProcessedWithErrors, false},
        {FileKind::Lis100Temp, 3, "Неверный размер интервала — обработка прервана", F::ftfProcessedWithErrors, false},
        {FileKind::Sms, 3, "Неверная сигнатура описания канала — обработка прервана", F::ftfProcessedWithErrors, false},
        {FileKind::Sms, 4, "Этот вариант SMS файлов не поддерживается, обработка прервана", F::ftfProcessedWithErrors, false},
        {FileKind::Lis100Temp, 5, "Временный файл содержит ошибки — данные не записаны в БД.", F::ftfProcessedWithErrors, false},
        {FileKind::Txt, 6, "Ошибка формата данных TXT файла! Обработка прервана", F::ftfProcessedWithErrors, false},
        {FileKind::Agr, 8, "Ошибка записи в базу данных!!", F::ftfNoRename, false},
        {FileKind::Rdt, 9,
         "Данные из этого файла могут быть обработанны после обработки интервального архива (тип 3)\n\r Повторите "
         "обработку позже ",
         F::ftfNoRename, false},
        {FileKind::Agr, 10, "Обработка файла прервана по команде SNOOZE. Файл необходимо обработать заново", F::ftfNoRename, false},
        {FileKind::Txt, 11, "Файл /a/b.txt не найден или удален", F::ftfNoRename, false},
        {FileKind::Agr, 11, {}, F::ftfNoRename, false},      // no row for the kind
        {FileKind::Lis100Temp, 8, {}, F::ftfNoRename, false},
        {FileKind::Agr, 7, "AGR файл содержит неверные записи — они пропущены, остальные данные записаны в БД",
         F::ftfProcessedWithErrors, false},
        {FileKind::Rdt, 7, "RDT файл содержит неверные записи — они пропущены, остальные данные записаны в БД",
         F::ftfProcessedWithErrors, false},
        {FileKind::Lis100Temp, 7, "Временный файл содержит неверные записи — они пропущены, остальные данные записаны в БД",
         F::ftfProcessedWithErrors, false},
        {FileKind::Agr, -3, {}, F::ftfNoRename, false},
    };
    for (const Case &c : cases) {
        const ResultCodeMeaning m = LookUpResultCode(c.kind, c.code, "/a/b.txt");
        EXPECT_EQ(m.message, c.message) << int(c.kind) << " " << c.code;
        EXPECT_EQ(m.state, c.state) << int(c.kind) << " " << c.code;
        EXPECT_EQ(m.ok, c.ok) << int(c.kind) << " " << c.code;
    }
    // The file name may be empty here, since the text for code 2 does not contain it.
    EXPECT_EQ(LookUpResultCode(FileKind::Agr, 2, {}).message,
              "Обработка AGR файлов для приборов кроме EK-260, EK-270, EK-280, EK-290, TC210, TC215, TC220, TK220, "
              "ОРН-TK12, ЭK270, ОРН-ЭK22 не поддерживается");
}

TEST(ProcessingFileKinds, RecognisedByName)
{
    // Case does not matter, and the TEMPZ names are recognised with a state letter and without an
    // extension. A beginning of .txt is enough for Txt, so .tx and a lone dot match while .xt does
    // not. In /a.rdt/x the dot is part of the folder, so the file has no kind.
    const QList<std::pair<QString, FileKind>> cases{
        {"/a/tempz.001", FileKind::Lis100Temp}, {"/a/TEMPZE.123", FileKind::Lis100Temp}, {"/a/tempza", FileKind::Lis100Temp},
        {"/a/1.agr", FileKind::Agr}, {"/a/1.AgE", FileKind::Agr}, {"/a/1.aga", FileKind::Agr},
        {"/a/1.sms", FileKind::Sms}, {"/a/temp.txt", FileKind::Txt}, {"/a/x.RDT", FileKind::Rdt},
        {"/a/x.tx", FileKind::Txt}, {"/a/x.", FileKind::Txt}, {"/a/x.xt", FileKind::Unknown},
        {"/a/report.dat", FileKind::Unknown}, {"/a/tempz1.001", FileKind::Unknown}, {"/a.rdt/x", FileKind::Unknown},
    };
    for (const auto &[name, kind] : cases)
        EXPECT_EQ(RecognizeFileKind(name), kind) << name.toStdString();
}

TEST_F(ProcessingEntryTest, EachCodeGivesItsMessageStateAndOutcome)
{
    struct Case
    {
        QString name;
        int code;
        QString message;
        FileOutcome outcome;
        bool ok;
    };
    const QList<Case> cases{
        {"00123456.AGR", 0, {}, FileOutcome::Processed, true},
        {"00123457.AGR", 1, "AGR файл неверного формата — обработка прервана", FileOutcome::ProcessedWithErrors, false},
        {"00123458.AGR", 7, "AGR файл содержит неверные записи — они пропущены, остальные данные записаны в БД",
         FileOutcome::ProcessedWithErrors, false},
        {"TEMPZ.001", 3, "Неверный размер интервала — обработка прервана", FileOutcome::ProcessedWithErrors, false},
        {"a.SMS", 10, "Обработка файла прервана по команде SNOOZE. Файл необходимо обработать заново", FileOutcome::LaterPass, false},
        {"temp.txt", 11, "Файл " + arc + "/temp.txt не найден или удален", FileOutcome::LaterPass, false},
    };
    for (const Case &c : cases) {
        // Lines pile up in the shared views, so they are cleared to let the checks below see this
        // call alone.
        views.lines.clear();
        code = c.code;
        // Renaming is off, which separates the outcome reported from what would happen to the
        // file.
        const ProcessResult r = process(file(c.name), false);
        EXPECT_EQ(r.ok, c.ok) << c.name.toStdString();
        EXPECT_EQ(r.outcome, c.outcome) << c.name.toStdString();
        EXPECT_EQ(r.code, c.code);
        // A code without a message must log no red line at all, not an empty one.
        EXPECT_EQ(texts(views, LogColour::Red), c.message.isEmpty() ? QStringList() : QStringList{c.message});
        // Fatal on purpose: first() on an empty list in the next check would be invalid.
        ASSERT_FALSE(views.lines.isEmpty());
        EXPECT_TRUE(views.lines.first().first.startsWith("Файл: " + arc + "/" + c.name + " Начало обработки: "));
    }
    EXPECT_EQ(lastKindFile, arc + "/temp.txt");  // a .txt file goes to the TXT reader, not the LIS-100 one
    // The AGR grids carry their headers; the value list was emptied.
    EXPECT_EQ(views.interval.columnCount(), 8);
    EXPECT_EQ(views.interval.cell(5, 0), "Сист.Статус");
    EXPECT_EQ(views.actual.cell(2, 0), "Невозмущённый");
    // Two rows are the header and one empty row, the state in which _GridClear leaves a grid.
    EXPECT_EQ(views.interval.rowCount(), 2);
}

TEST_F(ProcessingEntryTest, ReaderWorkIsCommittedOnlyWhenStored)
{
    code = 0;
    process(file("1.AGR"), false);
    EXPECT_EQ(storedRows(), 1);
    // The stub has inserted its row before it returns one of these codes, so a count that stays at
    // 1 means the insert was undone.
    for (const int failing : {1, 5, 8, 9}) {
        code = failing;
        process(file("2.AGR"), false);
        EXPECT_EQ(storedRows(), 1) << failing;  // rolled back
    }
    // Records left out, the others stored: committed.
    code = 7;
    process(file("2.AGR"), false);
    EXPECT_EQ(storedRows(), 2);
    // An RDT reader commits sections itself: what it leaves uncommitted stays only when it stored the file.
    code = 1;
    // The stub does not commit although it is registered as BySection, so its row is exactly such
    // a leftover: dropped with code 1, kept with code 0 below, where the count goes from 2 to 3.
    process(file("241216_103015123_123.rdt"), false);
    EXPECT_EQ(storedRows(), 2);
    code = 0;
    process(file("241216_103015123_123.rdt"), false);
    EXPECT_EQ(storedRows(), 3);

    // An exception rolls the reader's work back and reaches the caller; the file keeps its name, no LogBase row.
    const qint64 logRows = count("SELECT COUNT(*) FROM LOGBASE");
    throwInReader = true;
    const QString agr = file("3.AGR");
    // Renaming is asked for here, so the unchanged name below is the effect of the exception and
    // not of the options.
    EXPECT_THROW(process(agr, true), FirebirdError);
    EXPECT_EQ(storedRows(), 3);
    EXPECT_TRUE(QFile::exists(agr));
    EXPECT_EQ(count("SELECT COUNT(*) FROM LOGBASE"), logRows);
    EXPECT_TRUE(texts(views, LogColour::Red).contains("Ошибка: reader failed"));

    // The next call works on a clean transaction.
    throwInReader = false;
    code = 0;
    EXPECT_TRUE(process(file("4.AGR"), false).ok);
    EXPECT_EQ(storedRows(), 4);
}

TEST_F(ProcessingEntryTest, RenamesByTheOutcomeAfterTheCommit)
{
    code = 0;
    QString out = "untouched";
    const QString tempz = file("tempz.001");
    // _ProcessFile returns the ok flag and hands the new name back through out; its last argument
    // switches renaming on.
    EXPECT_TRUE(_ProcessFile(entry, tempz, out, false, true));
    EXPECT_EQ(out, arc + "/TEMPZA.001");
    EXPECT_TRUE(QFile::exists(out));
    EXPECT_FALSE(QFile::exists(tempz));

    code = 9;  // left for a later pass
    const QString later = file("tempz.002");
    EXPECT_FALSE(_ProcessFile(entry, later, out, false, true));
    // A file kept for a later pass still sets out, here to the input name, replacing the
    // TEMPZA.001 left from the call before.
    EXPECT_EQ(out, later);
    EXPECT_TRUE(QFile::exists(later));

    code = 5;
    const ProcessResult withErrors = process(file("tempz.003"));
    // Code 5 rolls the data back but still renames, so the E in the name is what tells that this
    // file was handled and failed.
    EXPECT_EQ(withErrors.outFileName, arc + "/TEMPZE.003");
    EXPECT_EQ(withErrors.outcome, FileOutcome::ProcessedWithErrors);

    code = 0;
    const ProcessResult agr = process(file("00123456.agr"));
    // AGR names go through the numbering, which begins at (1) even when the plain name is free.
    // TEMPZ names are taken exactly as they are, which is why an existing one can block the
    // renaming further down.
    EXPECT_EQ(agr.outFileName, arc + "/00123456 (1).AGA");
    EXPECT_TRUE(agr.renamed);
    EXPECT_TRUE(QFile::exists(agr.outFileName));
    EXPECT_TRUE(views.lines.contains(qMakePair("Временный файл " + arc + "/00123456.agr переименован в " + agr.outFileName,
                                               LogColour::Green)));

    // Never over an existing file: the processed name is taken, the file keeps its own and nothing is lost.
    writeBytes(arc + "/TEMPZA.004", "older");
    const QString blocked = file("TEMPZ.004");
    const ProcessResult kept = process(blocked);
    // The result stays ok although the renaming failed: the data were committed before it, and the
    // name does not change that. A caller has to look at renamed or outFileName to learn where the
    // file is.
    EXPECT_TRUE(kept.ok);
    EXPECT_FALSE(kept.renamed);
    EXPECT_EQ(kept.outFileName, blocked);
    EXPECT_EQ(readBytes(arc + "/TEMPZA.004"), "older");
    EXPECT_EQ(readBytes(blocked), "content");
    EXPECT_TRUE(texts(views, LogColour::Red).contains("Невозможно переименовать файл " + blocked + " в файл " + arc + "/TEMPZA.004"));

    // Without renaming the file stays and the caller's name is left alone.
    out = "untouched";
    // With renaming off out is not written at all, unlike the later pass above, where it receives
    // the input name.
    const QString stays = file("tempz.005");
    EXPECT_TRUE(_ProcessFile(entry, stays, out, false, false));
    EXPECT_EQ(out, "untouched");
    EXPECT_TRUE(QFile::exists(stays));
}

TEST_F(ProcessingEntryTest, FileOfNoKnownKindIsNeitherReadNorMoved)
{
    const QString dat = file("report.dat");
    QString out;
    EXPECT_FALSE(_ProcessFile(entry, dat, out, false, true));
    EXPECT_EQ(out, dat);
    EXPECT_TRUE(QFile::exists(dat));
    // No reader is called, yet the call still leaves its row in LogBase, as the next check shows.
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM LOGBASE WHERE TMPNAME = :p1", dat), 1);

    // A known kind without a registered reader is left as it is too.
    ReaderRegistry none;
    ProcessingEntry bare(pdb, none);
    // The settings belong to each entry, so the log folder has to be set again for this one.
    bare.settings().LogDir = entry.settings().LogDir;
    const QString agr = file("1.AGR");
    const ProcessResult r = bare.processFile(agr, ProcessOptions{.renameFiles = true});
    // NotProcessed keeps the name even though renaming is asked for.
    EXPECT_EQ(r.outcome, FileOutcome::NotProcessed);
    EXPECT_EQ(r.outFileName, agr);
    EXPECT_TRUE(QFile::exists(agr));
}

TEST_F(ProcessingEntryTest, NoConnectionLeavesTheFileUntouched)
{
    // The file does not exist, so the connection fails before anything else is prepared.
    pdb.useDatabase(app.dir.filePath("missing.fdb"));
    const QString agr = file("1.AGR");
    const ProcessResult r = process(agr);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.outcome, FileOutcome::NotProcessed);
    EXPECT_EQ(r.outFileName, agr);
    EXPECT_TRUE(QFile::exists(agr));
    EXPECT_EQ(calls, 0);
    // A single line means that the call ended before the usual start line of the file was logged.
    ASSERT_EQ(views.lines.size(), 1);
    EXPECT_TRUE(views.lines.first().first.startsWith("DLL initialization"));

    // Views that fail while they are prepared: logged, nothing read, the file left as it is.
    struct BrokenViews : HeadlessProcessingViews
    {
        // Throws in the middle of the preparation, after the connection is made and before a
        // reader could run.
        void clearValues() override { throw std::runtime_error("no value list"); }
    } broken;
    // The working database is put back first, so that the views are the one thing that can fail in
    // the second call.
    pdb.useDatabaseOf(host);
    const ProcessResult r2 = entry.processFile(agr, ProcessOptions{.renameFiles = true, .views = &broken});
    EXPECT_FALSE(r2.ok);
    EXPECT_EQ(r2.outFileName, agr);
    EXPECT_TRUE(QFile::exists(agr));
    EXPECT_EQ(calls, 0);
    ASSERT_EQ(broken.lines.size(), 1);
    // The text of the exception ends up behind the fixed prefix, and no further line follows it.
    EXPECT_EQ(broken.lines.first().first, "_InitializeLocals(...: no value list");
}

TEST_F(ProcessingEntryTest, AccessCheckOnTheServer)
{
    // A local database: every user may process.
    LoginState user;
    // The same user is used for both calls: accepted on the local database, refused on the server
    // one.
    user.CurrentSequrityUser = "operator";
    RecordingPrompt prompt;
    // The options hold pointers to user and prompt, so both must live until the last processFile
    // call. The same prompt collecting both calls is also why its empty list is checked in
    // between.
    ProcessOptions o{.checkSecurity = true, .login = &user, .prompt = &prompt, .renameFiles = true};
    EXPECT_TRUE(entry.processFile(file("1.AGR"), o).ok);
    EXPECT_TRUE(prompt.messages.isEmpty());

    const QString server = qEnvironmentVariable("QUORVEL_TEST_FB_SERVER");
    if (server.isEmpty()) {
        // On the build server a missing variable is a failure, because a skipped test could go
        // unnoticed there; elsewhere the second half is just skipped. Both macros leave the test
        // at once.
        if (qEnvironmentVariable("CI") == QLatin1String("true"))
            FAIL() << "QUORVEL_TEST_FB_SERVER is not set";
        GTEST_SKIP() << "QUORVEL_TEST_FB_SERVER not set";
    }
    // The same database named on the loopback server: a non-administrator is refused before anything.
    pdb.useDatabase(server + ":" + dbFile);
    const QString agr = file("2.AGR");
    // The local call above may have added a row, so the refusal is measured against the count at
    // this point.
    const qint64 logRows = count("SELECT COUNT(*) FROM LOGBASE");
    const ProcessResult r = entry.processFile(agr, o);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.outcome, FileOutcome::NotProcessed);
    EXPECT_EQ(r.outFileName, agr);
    EXPECT_EQ(readBytes(agr), "content");
    // The one call is that of the local run; the refused file did not reach the reader.
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM LOGBASE"), logRows);
    EXPECT_EQ(prompt.messages.size(), 1);
}

TEST_F(ProcessingEntryTest, FtpStepOfRdtFiles)
{
    code = 0;
    const ProcessResult ok = process(file("241216_103015123_123.rdt"));
    EXPECT_TRUE(ok.ok);
    // The state puts no mark into an RDT name, so the (1) comes from the numbering alone and the
    // extension keeps its lower case.
    EXPECT_EQ(ok.outFileName, arc + "/241216_103015123_123 (1).rdt");  // made unique, whatever the result
    // The FTP step writes this date to the settings file, and that is what the last part of the
    // test makes impossible.
    EXPECT_FALSE(Quorvel_INIRead("Interface", "LastFTPProcessingDate", {}).isEmpty());
    const QStringList neutral = texts(views, LogColour::WindowText);
    EXPECT_EQ(neutral, (QStringList{"Обработка FTP-ВФ(LIS200)...", "Обработка FTP-ВФ(LIS200) — OK"}));

    // A failed reader does not stop the FTP step: the file is still given a unique name and both
    // neutral lines are logged, while the outcome remains with errors.
    code = 4;
    views.lines.clear();
    const ProcessResult failed = process(file("241216_103015123_124.rdt"));
    EXPECT_EQ(failed.outFileName, arc + "/241216_103015123_124 (1).rdt");
    EXPECT_EQ(failed.outcome, FileOutcome::ProcessedWithErrors);
    EXPECT_EQ(texts(views, LogColour::WindowText).size(), 2);  // logged after a failed reader too

    // The settings file cannot be written: the FTP step fails and so does the call.
    const QString cwd = QDir::currentPath();
    QDir::setCurrent(app.dir.path());
    QFile::remove(app.ini());
    // A folder in place of the settings file makes each write to it fail, whatever rights the user
    // has.
    ASSERT_TRUE(QDir().mkpath(app.ini()));
    code = 0;
    views.lines.clear();
    const ProcessResult noIni = process(file("241216_103015123_125.rdt"));
    QDir::setCurrent(cwd);
    // The reader returned 0, so the failure comes from the FTP step alone and still turns the
    // whole call into one with errors.
    EXPECT_FALSE(noIni.ok);
    EXPECT_EQ(noIni.outcome, FileOutcome::ProcessedWithErrors);
    const QStringList lines = texts(views, LogColour::WindowText);
    // Fatal, because at(1) below needs the second line to exist.
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines.at(1).startsWith("Обработка FTP-ВФ(LIS200) — ошибка: ")) << lines.at(1).toStdString();
}

TEST_F(ProcessingEntryTest, LogBaseRowAndTheCallLog)
{
    // One second of margin, so that a stored time with a coarser fraction than the clock's does
    // not fall before it.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    const QString agr = file("00123456.AGR");
    const ProcessResult r = process(agr);
    const QString day = FormatDelphiDateTime("yymmdd", QDateTime::currentDateTime());
    // Each call gets a log of its own, in a folder per day below LOGDir.
    EXPECT_TRUE(r.logFileName.startsWith(app.dir.filePath("Log") + "/" + day + "/")) << r.logFileName.toStdString();
    const auto q = OpenIBQuery(&host, "SELECT CONVERTDATE, TMPNAME, LOGNAME FROM LOGBASE");
    ASSERT_FALSE(q->eof());
    EXPECT_EQ(q->value(1).toString(), agr);  // the input name, although the file moved
    EXPECT_EQ(q->value(2).toString(), r.logFileName);
    EXPECT_GE(q->value(0).toDateTime(), before);
    EXPECT_LE(q->value(0).toDateTime(), QDateTime::currentDateTime());
    const QString callLog = QString::fromUtf8(readBytes(r.logFileName));
    // The leading spaces belong to the expected text: they separate the time stamp from the line,
    // as in the daily logs.
    EXPECT_TRUE(callLog.contains("  Файл: " + agr + " Начало обработки: "));
    EXPECT_TRUE(callLog.contains("  Временный файл " + agr + " переименован в "));
    // The same lines went to the day's processing log.
    const QString prc = entry.settings().LogDir + "PRC_" + FormatDelphiDateTime("yyyy_mm_dd", QDateTime::currentDateTime()) + ".log";
    EXPECT_TRUE(QString::fromUtf8(readBytes(prc)).contains("  Файл: " + agr));

    // A log path longer than the column keeps its last 1024 characters.
    QString deep = app.dir.filePath("L");
    // Each step adds a slash and 200 characters, so the path ends between 1100 and 1300
    // characters: longer than the column, while each single folder name stays within the usual
    // limit of 255.
    while (deep.size() < 1100)
        deep += "/" + QString(200, QLatin1Char('d'));
    Quorvel_INIWrite("Directories", "LOGDir", deep);
    const QString second = file("00123457.AGR");
    const ProcessResult longLog = process(second);
    EXPECT_TRUE(QFile::exists(longLog.logFileName));
    // The row is looked up by the last 1024 characters, so a value cut at the other end would give
    // a count of 0.
    EXPECT_EQ(count("SELECT COUNT(*) FROM LOGBASE WHERE TMPNAME = :p1 AND LOGNAME = :p2",
                    QVariantList{second, longLog.logFileName.right(1024)}),
              1);

    // A log folder that cannot be made is told; the LogBase row is still written.
    writeBytes(app.dir.filePath("blocker"), "file");
    // LOGDir now names a regular file, so no day folder can be created below it.
    Quorvel_INIWrite("Directories", "LOGDir", app.dir.filePath("blocker"));
    const QString third = file("00123458.AGR");
    process(third);
    EXPECT_TRUE(texts(views, LogColour::Red)
                    .contains("Ошибка записи файла протокола" + third + "\n\rДля получения более подробной информации нажмите F1"));
    EXPECT_EQ(count("SELECT COUNT(*) FROM LOGBASE WHERE TMPNAME = :p1", third), 1);
}

TEST_F(ProcessingEntryTest, DayStartFollowsTheCorrector)
{
    // Day zero of a Delphi date: a time of day is stored as that time on 1899-12-30, so the checks
    // must compare with the same date.
    const QDateTime tenOClock(QDate(1899, 12, 30), QTime(10, 0));
    ExecIBQueryInTransaction(host, "INSERT INTO DEVICES (DEVNUM, FLOWNUM, \"TYPE\", DAYBOUND, DAYBOUNDPR) VALUES (12345678, 1, 'EK270', :p1, :p2)",
                             QVariantList{tenOClock, tenOClock});
    // A second device that no reader names. Its ten o'clock must survive all the calls, which
    // would show an update without a condition on the device number.
    ExecIBQueryInTransaction(host, "INSERT INTO DEVICES (DEVNUM, FLOWNUM, \"TYPE\", DAYBOUND, DAYBOUNDPR) VALUES (87654321, 1, 'EK270', :p1, :p2)",
                             QVariantList{tenOClock, tenOClock});
    auto dayStarts = [&](qint64 devNum) {
        const auto q = OpenIBQuery(&host, "SELECT DAYBOUND, DAYBOUNDPR FROM DEVICES WHERE DEVNUM = :p1", devNum);
        return qMakePair(q->value(0).toDateTime(), q->value(1).toDateTime());
    };
    // Builds the behaviour of a reader that finds a day start in the file: it loads the device,
    // checks that the stored ten o'clock arrived, then sets the time from the corrector. The time
    // is captured by value because the inner function is run long after this call has returned.
    auto found = [&](QTime time) {
        return [time](ProcessingContext &ctx) {
            ctx.loadDeviceDayStarts(12345678);
            EXPECT_EQ(ctx.DayStart_Device, QTime(10, 0));
            ctx.DayStart_in_Corrector = time;
        };
    };

    behaviour = found(QTime(7, 0));
    process(file("1.AGR"));
    const QDateTime seven(QDate(1899, 12, 30), QTime(7, 0));
    EXPECT_EQ(dayStarts(12345678), qMakePair(seven, seven));

    // A day start of 00:00 is a day start like any other.
    ExecIBQueryInTransaction(host, "UPDATE DEVICES SET DAYBOUND = :p1 WHERE DEVNUM = 12345678", tenOClock);
    behaviour = found(QTime(0, 0));
    process(file("2.AGR"));
    const QDateTime midnight(QDate(1899, 12, 30), QTime(0, 0));
    EXPECT_EQ(dayStarts(12345678), qMakePair(midnight, midnight));

    // Nothing carries over to the next call: a reader that names no device moves no day start.
    behaviour = [](ProcessingContext &ctx) {
        EXPECT_FALSE(ctx.iDayStart_DevNum.has_value());
        EXPECT_FALSE(ctx.DayStart_in_Corrector.has_value());
        // A corrector time without a device number has nothing to apply to, so both devices must
        // keep their values.
        ctx.DayStart_in_Corrector = QTime(6, 0);
    };
    process(file("3.AGR"));
    EXPECT_EQ(dayStarts(12345678), qMakePair(midnight, midnight));
    EXPECT_EQ(dayStarts(87654321), qMakePair(tenOClock, tenOClock));

    // A file that failed or was refused moves no day start; one with rows left out does.
    for (const auto &[failing, moves] : {std::pair{5, false}, {8, false}, {9, false}, {7, true}}) {
        // Both columns are reset each time, so a day start moved by one code cannot be taken for
        // the effect of the next, and the reader's check for 10:00 holds.
        ExecIBQueryInTransaction(host, "UPDATE DEVICES SET DAYBOUND = :p1, DAYBOUNDPR = :p2 WHERE DEVNUM = 12345678",
                                 QVariantList{tenOClock, tenOClock});
        code = failing;
        behaviour = found(QTime(9, 0));
        process(file(QString::number(failing) + ".AGR"));
        const QDateTime nine(QDate(1899, 12, 30), QTime(9, 0));
        EXPECT_EQ(dayStarts(12345678), moves ? qMakePair(nine, nine) : qMakePair(tenOClock, tenOClock)) << failing;
    }
}

// A read-out file far beyond what any device writes is refused with its reason before it is read: a file one
// byte past its kind's bound reaches no reader and is filed as processed with errors; one at the bound is read.
TEST_F(ProcessingEntryTest, AFileBeyondWhatAnyDeviceWritesIsRefusedUnread)
{
    const std::pair<FileKind, const char *> kinds[] = {{FileKind::Lis100Temp, "TEMPZ.001"}, {FileKind::Agr, "00000001.AGR"},
                                                       {FileKind::Sms, "0001.SMS"},         {FileKind::Txt, "0001.txt"},
                                                       {FileKind::Rdt, "230415_101502123_12345678.rdt"}};
    for (const auto &[kind, name] : kinds) {
        // Adds the file name to each failure message, as the checks below are the same for all
        // kinds.
        SCOPED_TRACE(name);
        const qint64 bound = MaxReadoutFileBytes(kind);
        // Without a positive bound the sizes below would make no sense, so the test stops here.
        ASSERT_GT(bound, 0);
        // The size beyond the bound comes first, then the bound itself, which must still be
        // accepted: the limit is inclusive.
        for (const qint64 size : {bound + 1, bound}) {
            const QString path = arc + u'/' + QString::fromLatin1(name);
            {
                // The inner block closes the file before it is processed, so its size is final by
                // then.
                QFile f(path);
                ASSERT_TRUE(f.open(QIODevice::WriteOnly));
                ASSERT_TRUE(f.resize(size));  // sparse: no disk is spent
            }
            // The counter runs on over the whole test, so it is reset for each file to show 0 or
            // 1.
            calls = 0;
            views.lines.clear();
            // Without renaming the file keeps its path, which the removal at the end of the loop
            // relies on.
            const ProcessResult r = process(path, false);
            if (size > bound) {
                EXPECT_EQ(calls, 0);
                // The refusal uses code 6 for every kind, with its own message that gives the size
                // and the bound in bytes.
                EXPECT_EQ(r.code, 6);
                EXPECT_EQ(r.state, F::ftfProcessedWithErrors);
                EXPECT_TRUE(texts(views, LogColour::Red)
                                .contains(QStringLiteral("Файл размером %1 байт больше, чем пишет любой прибор (не более "
                                                         "%2 байт): он не обработан")
                                              .arg(size)
                                              .arg(bound)))
                    << texts(views, LogColour::Red).join(u'\n').toStdString();
            } else {
                // The stub does not look at the content, so a file of zeros is enough to show that
                // the reader was reached.
                EXPECT_EQ(calls, 1);
            }
            QFile::remove(path);
        }
    }
}
