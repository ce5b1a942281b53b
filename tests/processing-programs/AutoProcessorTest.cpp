#include "AutoProcessorSupport.h"

#include "platform/FileLocks.h"
#include "../processing/SimulatedCorrector.h"
#include "ForeignFile.h"
#include "TxtReadoutFiles.h"
#include "common/ServiceFoldersWait.h"
#include "support/AgrTestData.h"
#include "support/HeldServiceFolder.h"

using namespace quorvel;
using quorvel::testing::AutoProcessorFixture;
using processing_programs::AutoProcessor;
using processing_programs::kDataChangedMessage;

namespace {

class AutoProcessorTest : public AutoProcessorFixture
{
};

// The corrector for an AGR read-out: interval records with every column the AGR interval archive has.
quorvel::sim::Lis200Content agrDevice()
{
    quorvel::sim::Lis200Content c = quorvel::testing::readoutDevice(u"EK270"_s, 0);
    const QDateTime now = QDateTime::currentDateTime();
    const QDateTime start = QDateTime(now.date(), QTime(now.time().hour(), 0)).addSecs(-3600 * 8);
    QStringList &records = c.archives[3].records;
    records.clear();
    for (int i = 0; i < 8; ++i)
        records << u"(%1)(%1)(%2)(%3)(%4)(12.5)(120.75)(1.5)(15.5)(0.998)(1.02)(0)(2)(0)(0)(1;3)(0x8104)(CRC Ok)"_s
                       .arg(1000 + i)
                       .arg(start.addSecs(3600LL * i).toString(u"yyyy-MM-dd,hh:mm:ss"_s))
                       .arg(10.5 + i)
                       .arg(100.25 + 2 * i);
    return c;
}

// A read-out of the simulated corrector over a pty into the folder: one RDT file or AGR files.
QStringList readOut(const QString &folder, bool rdt)
{
    const QDateTime now = QDateTime::currentDateTime();
    quorvel::testing::ReadoutRig rig(rdt ? quorvel::testing::device(u"EK270"_s, QDateTime(now.date(), QTime(now.time().hour(), 0)))
                                         : agrDevice());
    if (rdt)
        writeBytes(rig.dir.filePath(u"ActualData.wpp"_s), quorvel::testing::kActualDataWpp);
    rig.usePty();
    rig.ctx.gbo_WriteArcTxt = rdt;
    const int code = rig.run();
    EXPECT_EQ(code, 0) << rig.log.lines.join(u'\n').toStdString();
    QStringList files;
    QDir().mkpath(folder);
    for (const QString &name : rig.files(rdt ? u"*.rdt"_s : u"*.agr"_s)) {
        EXPECT_TRUE(QFile::copy(rig.dir.filePath(u"arc/"_s + name), folder + u'/' + name));
        files << folder + u'/' + name;
    }
    return files;
}

}  // namespace


// Files read from the simulator (RDT and AGR), a LIS-200 text export and a KPRG archive, one written in a
// subfolder (with a bracket in its name) and one without a device number: stored, filed by result and device
// number, journalled; 1125 goes out once, on the first empty pass.
TEST_F(AutoProcessorTest, PassStoresAndFilesEveryReadyFileAndTellsTheAnalysisOnce)
{
    QStringList files = readOut(arc, true) + readOut(arc, false);
    ASSERT_GE(files.size(), 2);
    files << rdtFile(arc + u"/sub (old)"_s, u"261201_101502123_12345678.rdt"_s);
    namespace txt = quorvel::testing::txt;
    txt::Lis200Export lis;
    lis.number = u"23456789"_s;
    writeBytes(arcFile(u"sub (old)/export.txt"_s), txt::crlf(lis.lines()));
    writeBytes(arcFile(u"kprg.txt"_s), txt::crlf(txt::KprgFile().lines()));
    files << arcFile(u"sub (old)/export.txt"_s) << arcFile(u"kprg.txt"_s);
    writeBytes(arcFile(u"garbage.rdt"_s), "no read-out at all\r\n");
    files << arcFile(u"garbage.rdt"_s);

    AutoProcessor &p = started();
    EXPECT_TRUE(p.timerActive());
    p.Timer1Timer();
    EXPECT_EQ(host.count(u"Осталось файлов: %1."_s.arg(files.size())), 1) << host.lines().join(u'\n').toStdString();
    EXPECT_EQ(host.count(u"Осталось файлов: 1."_s), 1);
    for (const QString &file : files) {
        EXPECT_EQ(host.count(u"Старт обработки файла '"_s + file + u'\''), 1) << file.toStdString();
        EXPECT_FALSE(QFileInfo::exists(file)) << file.toStdString() << host.protocolText().toStdString();
    }
    EXPECT_EQ(host.count(u"Успешно обработан файл '"_s + files[0] + u'\''), 1) << host.protocolText().toStdString();
    EXPECT_TRUE(QFileInfo::exists(happily(12345678) + u'/' + QFileInfo(files[0]).fileName()));
    EXPECT_TRUE(QFileInfo::exists(happily(12345678) + u"/261201_101502123_12345678.rdt"_s));
    EXPECT_TRUE(QFileInfo::exists(awfully(-1) + u"/garbage.rdt"_s));
    EXPECT_TRUE(QFileInfo::exists(happily(23456789) + u"/export.txt"_s)) << host.protocolText().toStdString();
    EXPECT_TRUE(QFileInfo::exists(happily(123) + u"/kprg.txt"_s)) << host.protocolText().toStdString();
    EXPECT_GT(rows(u"Int260"_s, 23456789), 0);
    EXPECT_GT(rows(u"Int260"_s, 12345678), 6);
    EXPECT_EQ(host.lines().last(), u"Жду новых файлов..."_s);
    EXPECT_EQ(dataChangedMessages(), 0);

    p.Timer1Timer();
    p.Timer1Timer();
    EXPECT_EQ(dataChangedMessages(), 1);
    EXPECT_EQ(messages, QList<int>{kDataChangedMessage});
}

// A file the read-out still writes under its temporary name is not touched; a locked file waits beside the
// ready one and is processed once its writer lets go.
TEST_F(AutoProcessorTest, FilesStillBeingWrittenWaitForALaterPass)
{
    const QString ready = rdtFile(arc, u"261201_101502123_12345678.rdt"_s);
    const QString locked = rdtFile(arc, u"261201_111502123_12345678.rdt"_s);
    writeBytes(arcFile(u"261201_091502123_12345678.~rdt"_s), "being written");
    auto writer = std::make_unique<platform::ReadoutFileLock>(locked);
    ASSERT_TRUE(writer->isLocked());

    AutoProcessor &p = started();
    p.Timer1Timer();
    EXPECT_EQ(host.count(u"Количество записываемых файлов  1."_s), 1) << host.lines().join(u'\n').toStdString();
    EXPECT_EQ(host.count(u"Осталось файлов: 1."_s), 1);
    EXPECT_FALSE(QFileInfo::exists(ready));
    EXPECT_TRUE(QFileInfo::exists(locked));

    writer.reset();
    p.Timer1Timer();
    EXPECT_FALSE(QFileInfo::exists(locked));
    EXPECT_TRUE(QFileInfo::exists(happily(12345678) + u"/261201_111502123_12345678.rdt"_s));
    EXPECT_TRUE(QFileInfo::exists(arcFile(u"261201_091502123_12345678.~rdt"_s)));
}

// The next pass is due 5000 ms of clock time after the previous one ended.
TEST_F(AutoProcessorTest, PassesFollowOneAnotherOnTheClock)
{
    clockFactor = 50;  // 100 ms of real time between passes
    rdtFile(arc, u"261201_101502123_12345678.rdt"_s);
    started();
    EXPECT_TRUE(QTest::qWaitFor([&] { return dataChangedMessages() == 1; }, 20000));
    EXPECT_EQ(host.count(u"Осталось файлов: 1."_s), 1);
}

TEST_F(AutoProcessorTest, IdleProgramWaitsAloudOncePerClockHour)
{
    AutoProcessor &p = started();
    const QString waiting = u"Жду новых файлов..."_s;
    for (const QTime t : {QTime(10, 15), QTime(10, 40), QTime(10, 59, 59)}) {
        moment.setTime(t);
        p.Timer1Timer();
    }
    EXPECT_EQ(host.count(waiting), 1);
    moment.setTime(QTime(11, 0, 1));
    p.Timer1Timer();
    p.Timer1Timer();
    EXPECT_EQ(host.count(waiting), 2);
    EXPECT_EQ(host.status.count(waiting), 2);
}

// With the sub-folder option an empty pass removes emptied subfolders and processed files nobody can take;
// it leaves a file in progress and a read-out file of another user, which it journals once.
TEST_F(AutoProcessorTest, CleanUpSparesFilesInProgressAndFilesNotProcessed)
{
    QDir().mkpath(arc + u"/empty/deeper"_s);
    const QString busy = rdtFile(arc + u"/busy"_s, u"261201_101502123_12345678.rdt"_s);
    const QString foreign = rdtFile(arc + u"/dropped"_s, u"261201_121502123_12345678.rdt"_s);
    const QString processed = rdtFile(arc + u"/done"_s, u"00000001.AGE"_s);
    ASSERT_TRUE(quorvel::testing::makeForeign(foreign));
    ASSERT_TRUE(quorvel::testing::makeForeign(processed));
    platform::ReadoutFileLock writer(busy);
    const quorvel::testing::NoFileOverride asAnOrdinaryUser;
    AutoProcessor &p = started();
    p.Timer1Timer();
    EXPECT_TRUE(QFileInfo::exists(arc + u"/empty"_s));
    p.bFullRemoveSubDir = true;
    p.Timer1Timer();
    p.Timer1Timer();
    EXPECT_FALSE(QFileInfo::exists(arc + u"/empty"_s));
    EXPECT_FALSE(QFileInfo::exists(arc + u"/done"_s));
    EXPECT_TRUE(QFileInfo::exists(busy));
    EXPECT_TRUE(QFileInfo::exists(foreign));
    EXPECT_EQ(host.count(u"Необработанный файл '"_s + foreign + u"' не удалён: он оставлен в папке архива."_s), 1)
        << host.lines().join(u'\n').toStdString();
    EXPECT_TRUE(QFileInfo::exists(arc));
}

TEST_F(AutoProcessorTest, FatalStopsJournalTheReasonAndStopTheTimer)
{
    const QString suffix = u"\r\nАвтообработчик не может продолжить работу. Проверьте параметры Автообработчика."_s;
    Quorvel_INIWrite(u"DatabaseConnection"_s, u"ServerDatabase"_s, u"127.0.0.1/1:/nowhere/server.fdb"_s);
    const struct
    {
        QString dbType;
        bool removeIni;
        QString text;
    } cases[] = {
        {u"LocalFB"_s, true, u"Файл не найден: \""_s + app.ini() + u"\"."_s},
        {u"unknown"_s, false,
         u"Неизвестный тип базы данных в командной строке: \"dbtype\\unknown\".\n"
         u"Укажите dbtype\\LocalFB (локальная БД) или dbtype\\ServerFB (серверная БД)."_s},
        {{}, false, u"Не удалось открыть Серверную БД '127.0.0.1/1:/nowhere/server.fdb'"_s},
    };
    const QByteArray ini = quorvel::testsupport::readBytes(app.ini());
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        if (c.removeIni)
            QFile::remove(app.ini());
        host.fatal.clear();
        AutoProcessor &p = make(c.dbType);
        EXPECT_FALSE(p.StartWork());
        EXPECT_EQ(host.fatal, QStringList{c.text + suffix});
        EXPECT_FALSE(p.timerActive());
        writeBytes(app.ini(), ini);
    }
    const QString journal = GetLogFileName(u"Log_AUP_"_s, app.dir.filePath(u"Log"_s), moment);
    // Each line of the stop an entry of the journal.
  for (const QString &line : (cases[2].text + suffix).split(u"\r\n"_s))
    EXPECT_TRUE(fromWin1251(quorvel::testsupport::readBytes(journal)).contains(u' ' + line + u"\r\n"_s)) << line.toStdString();
}

// A file whose name the target folder already holds is filed under a free name; nothing is deleted.
TEST_F(AutoProcessorTest, TakenTargetNameGivesAFreeName)
{
    const QString name = u"261201_101502123_12345678.rdt"_s;
    QDir().mkpath(happily(12345678));
    writeBytes(happily(12345678) + u'/' + name, "earlier file");
    rdtFile(arc, name);
    AutoProcessor &p = started();
    p.Timer1Timer();
    EXPECT_EQ(quorvel::testsupport::readBytes(happily(12345678) + u'/' + name), QByteArray("earlier file"));
    EXPECT_TRUE(QFileInfo::exists(happily(12345678) + u"/261201_101502123_12345678 (1).rdt"_s));
    EXPECT_FALSE(QFileInfo::exists(arcFile(name)));
}

// A database made from the schema alone has no service folders: the program makes them, so the first new
// device finds its "processed" folder.
TEST_F(AutoProcessorTest, AFreshDatabaseGetsItsServiceFolders)
{
    {
        FirebirdDatabase db;
        ASSERT_TRUE(OpenInterbaseDatabase(db, dbFile, u"SYSDBA"_s, u"masterkey"_s));
        ExecIBQueryInTransaction(db, u"DELETE FROM Cust WHERE Kind IN ('unsorted', 'processed', 'imported')"_s);
    }
    const QString name = u"261201_101502123_12345678.rdt"_s;
    rdtFile(arc, name);
    AutoProcessor &p = started();
    p.Timer1Timer();
    EXPECT_TRUE(QFileInfo::exists(happily(12345678) + u'/' + name)) << host.protocolText().toStdString();
    FirebirdDatabase db;
    ASSERT_TRUE(OpenInterbaseDatabase(db, dbFile, u"SYSDBA"_s, u"masterkey"_s));
    EXPECT_EQ(GetQueryAloneFieldValue(db, u"SELECT COUNT(*) FROM Cust WHERE Kind IN ('unsorted', 'processed', 'imported')"_s,
                                      QVariantList{}, 0)
                  .toInt(),
              3);
    EXPECT_EQ(GetQueryAloneFieldValue(db, u"SELECT COUNT(*) FROM Devices d JOIN Cust c ON c.CustNum = d.CustNum "
                                          u"WHERE d.DevNum = 12345678 AND c.Kind = 'processed'"_s,
                                      QVariantList{}, 0)
                  .toInt(),
              1);
}

// A start on a fresh database whose folders another program is making: the journal names the wait and the
// program takes the folders the other made once it commits; held past the lock time-out, the start stops with
// the cause in the journal.
TEST_F(AutoProcessorTest, AStartOnHeldServiceFoldersIsBoundedAndJournaled)
{
  const auto withoutFolders = [this] {
    FirebirdDatabase db;
    ASSERT_TRUE(OpenInterbaseDatabase(db, dbFile, u"SYSDBA"_s, u"masterkey"_s));
    ExecIBQueryInTransaction(db, u"DELETE FROM Cust WHERE Kind IN ('unsorted', 'processed', 'imported')"_s);
  };
  withoutFolders();
  Quorvel_INIWrite(u"DatabaseConnection"_s, u"LockTimeout"_s, u"30"_s);
  {
    quorvel::testsupport::HeldServiceFolder other(dbFile, std::chrono::milliseconds(1500));
    started();
  }
  EXPECT_TRUE(journal().contains(ServiceFoldersWaitText(30000))) << journal().toStdString();
  EXPECT_FALSE(journal().contains(u"Запуск прерван"_s));
  processor.reset();

  withoutFolders();
  Quorvel_INIWrite(u"DatabaseConnection"_s, u"LockTimeout"_s, u"2"_s);
  quorvel::testsupport::HeldServiceFolder other(dbFile);
  host.fatal.clear();
  AutoProcessor &p = make();
  EXPECT_FALSE(p.StartWork());
  // Its two lines, each an entry of the journal.
  for (const QString &line : ServiceFoldersHeldText(2000).split(u'\n'))
    EXPECT_TRUE(journal().contains(line)) << journal().toStdString();
  ASSERT_EQ(host.fatal.size(), 1);
  EXPECT_TRUE(host.fatal[0].startsWith(u"Не удалось открыть"_s)) << host.fatal[0].toStdString();
  EXPECT_FALSE(p.timerActive());
}

// An AGR file with a row that does not decode is stored without it and filed as processed with errors; a file
// that meets a database failure stays in the archive folder for a later pass, with nothing of it stored.
TEST_F(AutoProcessorTest, AgrFilesWithSkippedRowsAndWithADatabaseFailure)
{
    quorvel::testsupport::AgrText skipped;
    for (int no = 1; no <= 3; ++no)
        skipped.row(no, no == 2 ? u"14.13.2024 12:00:00"_s : u"14.05.2024 1%1:00:00"_s.arg(no));
    quorvel::testsupport::AgrText failing = skipped;
    failing.number = u"22345678"_s;
    failing.rows.removeAt(1);
    QDir().mkpath(arc);
    writeBytes(arcFile(u"00000001.AGR"_s), toWin1251(skipped.text()));
    writeBytes(arcFile(u"00000002.AGR"_s), toWin1251(failing.text()));
    {
        FirebirdDatabase db;
        ASSERT_TRUE(OpenInterbaseDatabase(db, dbFile, u"SYSDBA"_s, u"masterkey"_s));
        ExecIBQueryInTransaction(db, u"ALTER TABLE DailyValues ADD CONSTRAINT CHK_TEST_FAILURE CHECK (DevNum <> 22345678)"_s);
    }
    AutoProcessor &p = started();
    p.Timer1Timer();
    const QString quoted = u"'"_s + arcFile(u"00000001.AGR"_s) + u'\'';
    EXPECT_TRUE(QFileInfo::exists(awfully(12345678) + u"/00000001.AGR"_s)) << host.lines().join(u'\n').toStdString();
    EXPECT_EQ(host.count(u"Неуспешно обработан файл "_s + quoted), 1);
    EXPECT_TRUE(host.protocolText().contains(
        u"AGR файл содержит неверные записи — они пропущены, остальные данные записаны в БД"_s));
    EXPECT_EQ(rows(u"DailyValues"_s, 12345678), 2);
    EXPECT_TRUE(QFileInfo::exists(arcFile(u"00000002.AGR"_s)));
    EXPECT_EQ(host.count(u"Неуспешно обработан файл '"_s + arcFile(u"00000002.AGR"_s)
                         + u"'; файл оставлен для повторной обработки (код 8)."_s),
              1);
    EXPECT_EQ(rows(u"Devices"_s, 22345678), 0);
}

// A file whose processing raises, and one the processing leaves for later, stay in place for the given
// number of passes and are then set aside in the quarantine folder.
TEST_F(AutoProcessorTest, FileFailingEveryPassIsSetAsideAfterTheLimit)
{
    for (const bool raises : {true, false}) {
        SCOPED_TRACE(raises);
        readers.add(processing::FileKind::Rdt, [raises](ProcessingContext &) -> int {
            if (raises)
                throw Error(u"boom"_s);
            return 9;
        });
        const QString file = rdtFile(arc, u"261201_101502123_12345678.rdt"_s);
        host.clearJournal();
        AutoProcessor &p = make(u"LocalFB"_s, 3);
        ASSERT_TRUE(p.StartWork());
        for (int pass = 1; pass <= 2; ++pass) {
            p.Timer1Timer();
            EXPECT_TRUE(QFileInfo::exists(file)) << pass;
        }
        EXPECT_EQ(host.lines().filter(u"Неуспешно обработан файл '"_s + file + u'\'').size(), 2);
        p.Timer1Timer();
        EXPECT_FALSE(QFileInfo::exists(file));
        EXPECT_EQ(QDir(p.quarantineDir()).entryList(QDir::Files).size(), raises ? 1 : 2);
        EXPECT_FALSE(QFileInfo::exists(obs + u"/Awfully"_s) && !QDir(obs + u"/Awfully"_s).isEmpty());
    }
}

// A relative OBSDir (".\Obs" as the settings write it) is the folder of that name in the program folder,
// whatever the working folder, as the manual processing takes it.
TEST_F(AutoProcessorTest, ARelativeObsDirIsTakenAgainstTheProgramFolder)
{
    Quorvel_INIWrite(u"Directories"_s, u"OBSDir"_s, u".\\Obs"_s);
    const QString file = rdtFile(arc, u"261201_101502123_12345678.rdt"_s);
    AutoProcessor &p = started();
    p.Timer1Timer();
    EXPECT_TRUE(QFileInfo::exists(happily(12345678) + u'/' + QFileInfo(file).fileName())) << host.protocolText().toStdString();
    EXPECT_FALSE(QFileInfo::exists(QDir::current().filePath(u"Obs"_s)));
}
