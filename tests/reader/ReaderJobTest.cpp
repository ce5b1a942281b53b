/*
 * Runs whole read-out jobs of TReaderJob against a test database and checks what they leave
 * behind: return code, number of read-outs, log lines, control captions, database rows and calls
 * to the host. The read-out itself is replaced by a function in JobRig that takes its result from
 * a list. A test therefore sets the codes and, if needed, a callback, calls btnConnectClick and
 * then looks at the state that the job, the context and the host share. Further tests call the
 * helpers around the job directly: range texts, device error texts, stream and protocol choices,
 * and the loading of options.
 */
#include <gtest/gtest.h>

#include <optional>

#include "QuickReadSupport.h"
#include "comm/TestClock.h"
#include "common/GasTree.h"
#include "common/TreeItems.h"
#include "reader/DeviceErrorTexts.h"
#include "reader/QuickReadDevice.h"
#include "reader/ReaderJob.h"
#include "reader/ReaderState.h"
#include "readout/ReaderLog.h"

using namespace quorvel;
using namespace quorvel::reader;
using namespace quorvel::testing;

namespace {

// Answers the job's calls from preset fields and counts or records them, so a test can check both
// how often the job called and in which order the panels were switched.
struct RecordingJobHost : TReaderJobHost {
  bool ConfirmPartialSelection() override
  {
    ++questions;
    return confirm;
  }
  void QuickReadPanelsEnabled(bool on) override { panels << on; }
  void RefreshDeviceList() override { ++refreshes; }
  QList<FiledFile> ProcessingProcess(const QStringList &files) override
  {
    processed << files;
    QList<FiledFile> filed;
    // One preset fate applies to the whole batch. The success flag is true for Processed alone,
    // and the fate's text is passed on just for the other fates, so a processed file carries an
    // empty text.
    for (const QString &f : files)
      filed << FiledFile{f, f, fate == FileFate::Processed, fate, fate == FileFate::Processed ? QString() : fateText};
    return filed;
  }
  FileFate fate = FileFate::Processed;
  QString fateText;
  void PostDataChanged() override { ++posts; }
  // Agreeing is the default, so a test that does not care about the question is not stopped by it.
  bool confirm = true;
  int questions = 0, refreshes = 0, posts = 0;
  QList<bool> panels;
  QList<QStringList> processed;
};

// The job over a device of the database, its read-outs scripted: each returns the next code of `codes`
// after `during` ran.
struct JobRig : QuickReadDb {
  JobRig() : clock(50)
  {
    // Customers 1 and 3 carry the kinds "unsorted" and "processed"; FilesOfASuccessfulJob expects
    // the device to move from the first to the second. The rig's own device starts under customer
    // 10, which has neither kind.
    customer(1, QStringLiteral("Неразобранные"), QString(), QStringLiteral("unsorted"));
    customer(3, QStringLiteral("Обработанные"), QString(), QStringLiteral("processed"));
    customer(10, QStringLiteral("Газ"), QStringLiteral("Тверь"));
    device(123456, QStringLiteral("EK270"), 10);
    ctx.clock = &clock;
    ctx.lis200Log = &log;
    ctx.gst_Path = app.dir.path() + u'/';
    ctx.gst_LogFile = app.dir.filePath(QStringLiteral("job.log"));
    ctx.NumberDevice = 123456;
    ctx.TypeDevice = QStringLiteral("EK270");
    ctx.nameQS = QStringLiteral("Потребитель: Газ   EK270   № 123456   Lis200");
    comm::TSettings &s = ctx.gre_Settings;
    s.min_LIS = 200;
    s.mar_ReadArc.fill(true);
    // Two repeats after the first read-out give at most three read-outs for a code that uses
    // tries, with a pause of 5 seconds before each repeat.
    s.min_RepDialNum = 2;
    s.min_DialInterval = 5;
    s.mst_RORange = QStringLiteral("RO:5");
    // Takes the place of the real read-out. The parameters are stored before the callback runs, so
    // they show what the job passed in, and the code is taken last, so a callback still sees the
    // unread list. An exhausted list means success (0).
    job.readOut = [this](const readout::TReadoutParameter &p, readout::TS2DeviceInfo &) {
      parameters << p;
      if (during)
        during();
      return codes.isEmpty() ? 0 : codes.takeFirst();
    };
  }
  // Log lines, oldest first.
  QStringList lines() const
  {
    // The log keeps its newest entry first. The reversal works on a copy, so the log itself keeps
    // its order.
    QStringList l = log.entries;
    std::reverse(l.begin(), l.end());
    return l;
  }
  QString control(const char *frame, const char *name, const char *property = "text") const
  {
    return controls.value(QLatin1String(frame), QLatin1String(name), QLatin1String(property)).toString();
  }

  // The job takes the context, the controls and the host by reference, so they are declared before
  // it: members are built in the order of declaration. The scripted fields below it are used by
  // the read-out function, which is set in the constructor's body when every member exists.
  TestClock clock;
  readout::ReadoutContext ctx;
  readout::HeadlessLogList log;
  readout::HeadlessControls controls;
  RecordingJobHost host;
  TReaderJob job{ctx, db, controls, host};
  QList<int> codes;
  QList<readout::TReadoutParameter> parameters;
  std::function<void()> during;
};

}  // namespace

// Code 204 uses up the tries: one read-out plus two repeats make three, and the last code is what
// the click returns.
TEST(ReaderJob, RepeatableFailuresUseTheTriesWithPauses)
{
  JobRig rig;
  rig.codes = {204, 204, 204};
  const qint64 start = rig.clock.nowMs();
  EXPECT_EQ(rig.job.btnConnectClick(), 204);
  EXPECT_EQ(rig.job.readouts(), 3);
  // The pause is announced between read-outs and not after the last one, hence two lines for three
  // read-outs. Two pauses of 5 seconds also give the lower bound of 10000 ms below.
  EXPECT_EQ(rig.lines().count(QStringLiteral("Повтор задания будет выполнен через 5 сек.")), 2);
  EXPECT_EQ(rig.lines().first(), QStringLiteral("Старт задания"));
  EXPECT_EQ(rig.lines().last(), QStringLiteral("Задание не было выполнено: ") + readout::JobMsgDecoder(204));
  EXPECT_GE(rig.clock.nowMs() - start, 10000);
  EXPECT_FALSE(rig.job.gbo_Busy());
  EXPECT_EQ(rig.control("Lis200ViewDeviceDetails", "btnFastReadout"), QStringLiteral("Запуск"));
  EXPECT_EQ(rig.control("Lis200Readout", "btnConnectLis200"), QStringLiteral("Подключить"));
  // The panels are switched off once at the start and on once at the end of the whole job, not
  // around each try.
  EXPECT_EQ(rig.host.panels, (QList<bool>{false, true}));
  // Later tries resume the archive that broke off; the first reads the range of the settings.
  EXPECT_EQ(rig.parameters[0].men_ArrRORange[3], readout::roUntil);
  // The 5 comes from the settings' range "RO:5", which is read as "until" with the value 5.
  EXPECT_EQ(rig.parameters[0].mdo_ArrValue[3], 5);
}

TEST(ReaderJob, CodesThatEndOrGoOn)
{
  {
    JobRig rig;  // 201 without its text
    rig.ctx.gre_Settings.min_RepDialNum = 0;
    rig.codes = {201};
    rig.job.btnConnectClick();
    // Unlike 204, this code adds no colon and no decoded reason to the closing line.
    EXPECT_EQ(rig.lines().last(), QStringLiteral("Задание не было выполнено"));
    EXPECT_EQ(rig.job.readouts(), 1);
  }
  {
    JobRig rig;  // the next address of the list, without using a try
    rig.codes = {301, 0};
    EXPECT_EQ(rig.job.btnConnectClick(), 0);
    EXPECT_EQ(rig.job.readouts(), 2);
    // The counter still holds the full two tries after the second read-out, which shows that the
    // change of address was free.
    EXPECT_EQ(rig.job.gin_Tries(), 2);
    EXPECT_TRUE(rig.lines().contains(QStringLiteral("Изменён адрес прибора")));
    EXPECT_TRUE(rig.lines().contains(QStringLiteral("Задание завершено")));
  }
  {
    JobRig rig;  // a device that keeps answering 301 goes on once per address, then uses the tries
    rig.codes = {301, 301, 301, 301, 301};
    EXPECT_EQ(rig.job.btnConnectClick(), 301);
    // One first read-out, one more for the changed address and two for the tries make four; the
    // fifth code stays in the list.
    EXPECT_EQ(rig.job.readouts(), 4);
  }
  {
    JobRig rig;  // codes outside the named ranges wait and use a try as well
    rig.codes = {-13, 502, 7};
    EXPECT_EQ(rig.job.btnConnectClick(), 7);
    EXPECT_EQ(rig.job.readouts(), 3);
    // -13 and 502 are each followed by a pause and a repeat. The 7 comes when both tries are
    // spent, so it ends the job and is returned.
    EXPECT_EQ(rig.lines().count(QStringLiteral("Повтор задания будет выполнен через 5 сек.")), 2);
  }
}

TEST(ReaderJob, StopDuringThePauseEndsAtOnce)
{
  JobRig rig;
  // An uninterrupted pause would take 600 s, so a job that ignored the stop would exceed the
  // 600000 ms checked below and would go on to a second read-out.
  rig.ctx.gre_Settings.min_DialInterval = 600;
  rig.codes = {204, 204, 204};
  bool stopped = false;
  rig.log.entries.clear();
  // The stop is queued instead of called directly: a direct call would run inside the read-out,
  // while the queued one runs when the job lets events through. The flag keeps a repeated read-out
  // from posting a second stop.
  rig.during = [&] {
    if (!stopped) {
      stopped = true;
      // The user presses "Отключить" as soon as the pause starts.
      QMetaObject::invokeMethod(qApp, [&] { rig.job.btnDisconnectClick(); }, Qt::QueuedConnection);
    }
  };
  const qint64 start = rig.clock.nowMs();
  rig.job.btnConnectClick();
  EXPECT_EQ(rig.job.readouts(), 1);
  EXPECT_LT(rig.clock.nowMs() - start, 600000);
  EXPECT_FALSE(rig.job.gbo_Busy());
  // The cancel flag must not outlive the job it stopped, or the context would still carry the stop
  // afterwards.
  EXPECT_FALSE(rig.ctx.gbo_UsrCancel);
}

TEST(ReaderJob, ASecondStartDuringAJobChangesNothing)
{
  JobRig rig;
  rig.codes = {0};
  int second = 0;
  // The nested click comes while the outer one is still inside its read-out. It changes the
  // settings first, so a second start that read them again would show up as 9 tries instead of 2.
  rig.during = [&] {
    rig.ctx.gre_Settings.min_RepDialNum = 9;
    second = rig.job.btnConnectClick();
  };
  EXPECT_EQ(rig.job.btnConnectClick(), 0);
  // The refused start returns -1, the same value as a job the user declined, and the outer job
  // still ends with its own 0.
  EXPECT_EQ(second, -1);
  EXPECT_EQ(rig.job.gin_Tries(), 2);
  EXPECT_EQ(rig.job.readouts(), 1);
  EXPECT_EQ(rig.host.questions, 0);
}

TEST(ReaderJob, UnchosenArchivesAskFirst)
{
  JobRig rig;
  rig.ctx.TypeDevice = QStringLiteral("EK290");
  // With this one archive deselected the EK290's choice is partial, so the job has to ask, and the
  // host declines.
  rig.ctx.gre_Settings.mar_ReadArc[21] = false;
  rig.host.confirm = false;
  EXPECT_EQ(rig.job.btnConnectClick(), -1);
  EXPECT_EQ(rig.host.questions, 1);
  EXPECT_EQ(rig.job.readouts(), 0);
  EXPECT_EQ(rig.control("Lis200ViewDeviceDetails", "btnFastReadout"), QStringLiteral("Запуск"));
  EXPECT_EQ(rig.control("Lis200Readout", "btnConnectLis200"), QStringLiteral("Подключить"));
  // The panels are already off when the question is put, so declining has to restore them and the
  // button captions just as a finished job does.
  EXPECT_EQ(rig.host.panels, (QList<bool>{false, true}));
  EXPECT_TRUE(rig.controls.value("FormReadOut", "pnlDatabaseUpdate", "enabled").toBool());
  EXPECT_FALSE(rig.job.gbo_Busy());
  // A TC device needs archives 3 and 16 only.
  rig.ctx.TypeDevice = QStringLiteral("TC220");
  rig.ctx.gre_Settings.mar_ReadArc.fill(false);
  rig.ctx.gre_Settings.mar_ReadArc[3] = rig.ctx.gre_Settings.mar_ReadArc[16] = true;
  EXPECT_EQ(rig.job.btnConnectClick(), 0);
  // The count is still 1 although the host would decline again: had the job asked a second time,
  // the click above would have returned -1 and not 0.
  EXPECT_EQ(rig.host.questions, 1);
}

TEST(ReaderJob, FilesOfASuccessfulJob)
{
  JobRig rig;
  // The device starts with a type that carries a suffix and under the unsorted customer, so both
  // the change of type and the move to another customer can be seen in the database.
  rig.exec(QStringLiteral("UPDATE Devices SET \"TYPE\" = 'EK280R', CUSTNUM = 1 WHERE DEVNUM = 123456"));
  const QString file = rig.app.dir.filePath(QStringLiteral("230101_000000000_123456.agr"));
  testsupport::writeBytes(file, "data");
  rig.during = [&] {
    // The type is stored as EK280 before the read-out.
    EXPECT_EQ(rig.value("select \"TYPE\" from Devices where DEVNUM = 123456").toString(), "EK280");
    rig.ctx.StringlistNameFiles << file;
  };
  // With this flag set the job files the device under the processed customer and refreshes the
  // list. The job clears it, which is why the second job below leaves the list alone.
  rig.job.FlagInsertOrUpdeteInBdDate = true;
  EXPECT_EQ(rig.job.btnConnectClick(), 0);
  EXPECT_EQ(rig.host.processed, (QList<QStringList>{{file}}));
  // The job appends a CRC line to the file's content. Just the beginning is compared, so the
  // checksum's value is left open.
  EXPECT_TRUE(testsupport::readBytes(file).startsWith("data\r\nCRC "));
  EXPECT_EQ(rig.host.posts, 1);
  EXPECT_EQ(rig.value("select CUSTNUM from Devices where DEVNUM = 123456").toInt(), 3);
  EXPECT_EQ(rig.host.refreshes, 1);
  EXPECT_EQ(rig.count("select count(*) from Z_PUNKT where KPRGNUM = 123456"), 1);
  EXPECT_FALSE(rig.job.FlagInsertOrUpdeteInBdDate);
  // The list of file names is emptied at the end; otherwise the next job would process this job's
  // files again.
  EXPECT_TRUE(rig.ctx.StringlistNameFiles.isEmpty());
  const QStringList lines = rig.lines();
  const QStringList expected{"Старт задания", "Задание завершено", "Обработка сформированных файлов",
                             "Обработка файлов завершена"};
  for (const QString &line : expected)
    EXPECT_TRUE(lines.contains(line)) << line.toStdString();

  // The next job updates the time and leaves the folder alone.
  rig.exec(QStringLiteral("UPDATE Z_PUNKT SET CALIBRATIONDATE = '2020-01-01 00:00:00'"));
  rig.during = [&] { rig.ctx.StringlistNameFiles << file; };
  EXPECT_EQ(rig.job.btnConnectClick(), 0);
  // The time was set back to 2020 just before, so a value later than the start of 2021 can come
  // only from this second job. The old time is the one that appears in the log line below, as
  // 01.01.20 00:00:00.
  EXPECT_GT(rig.value("select CALIBRATIONDATE from Z_PUNKT where KPRGNUM = 123456").toDateTime(),
            QDateTime(QDate(2021, 1, 1), QTime(0, 0)));
  EXPECT_EQ(rig.host.refreshes, 1);
  EXPECT_TRUE(rig.lines().contains(QStringLiteral("Quorvel_RDM.exe дата последнего изменения = 01.01.20 00:00:00")));
}

// A read-out whose file the processing rejects logs the file's fate with the processing's text, ends "with
// errors" and leaves the time of the last read-out unset.
TEST(ReaderJob, ARejectedFileIsNoSuccess)
{
  JobRig rig;
  const QString file = rig.app.dir.filePath(QStringLiteral("230101_000000000_123456.rdt"));
  testsupport::writeBytes(file, "[Application]\r\n");
  rig.during = [&] { rig.ctx.StringlistNameFiles << file; };
  rig.host.fate = FileFate::Rejected;
  rig.host.fateText = QStringLiteral("Ошибка формата данных");
  rig.job.FlagInsertOrUpdeteInBdDate = true;
  // The click returns the read-out's code, not the outcome of the processing: a rejected file
  // still gives 0 and shows in the log, in the missing post and in the missing Z_PUNKT row.
  EXPECT_EQ(rig.job.btnConnectClick(), 0);
  const QStringList lines = rig.lines();
  EXPECT_EQ(lines.mid(lines.size() - 2),
            (QStringList{QStringLiteral("Файл 230101_000000000_123456.rdt отклонён обработкой: Ошибка формата данных"),
                         QStringLiteral("Обработка файлов завершена с ошибками")}));
  EXPECT_EQ(rig.host.posts, 0);
  EXPECT_EQ(rig.count("select count(*) from Z_PUNKT where KPRGNUM = 123456"), 0);
}

TEST(ReaderJob, AFailedJobProcessesWhatItWrote)
{
  JobRig rig;
  rig.ctx.gre_Settings.min_RepDialNum = 0;
  const QString file = rig.app.dir.filePath(QStringLiteral("230101_000000000_123456.agr"));
  testsupport::writeBytes(file, "data");
  rig.codes = {204};
  // The same file is listed twice, and the host must receive it once.
  rig.during = [&] { rig.ctx.StringlistNameFiles << file << file; };
  rig.job.FlagInsertOrUpdeteInBdDate = true;
  EXPECT_EQ(rig.job.btnConnectClick(), 204);
  EXPECT_EQ(rig.host.processed, (QList<QStringList>{{file}}));
  // Processing files after a failure does not make the job a success: no data change is posted and
  // no time of a last read-out is stored.
  EXPECT_EQ(rig.host.posts, 0);
  EXPECT_EQ(rig.count("select count(*) from Z_PUNKT"), 0);
}

// Checks how a range text becomes a kind of range and a value for one archive. A result of 10
// reports a bad text, yet the fields are still filled as far as the text could be read: "MO:5"
// keeps its mode 5, and "TO:abc" keeps its kind with the value 0.
TEST(ReaderJobRanges, RangeTexts)
{
  comm::TSettings s;
  // Numbers use a decimal comma, so this text means 45000.25. A bare "TA" in the table below has
  // no value of its own and takes both limits from these settings.
  s.mst_fromRORange = QStringLiteral("TA:45000,25");
  s.mst_toRORange = QStringLiteral("TA:45010,5");
  const struct {
    const char *text;
    int result;
    readout::TRoRange range;
    double low;
  } cases[] = {
      {"LA:12D", 0, readout::roLastDays, 12}, {"LA:7", 0, readout::roLastHours, 7},
      {"LA:3m", 0, readout::roLastMonth, 3},  {"MO:5", 10, readout::roWithMode, 5},
      {"MO:2", 0, readout::roWithMode, 2},    {"RO", 0, readout::roUntil, 0},
      {"TO:45000,5", 0, readout::roUntil, 45000.5}, {"TO:abc", 10, readout::roUntil, 0},
      {"TA", 0, readout::roInterval, 45000.25},
  };
  for (const auto &c : cases) {
    // A fresh parameter for each row, so no value left by the row before can satisfy a check.
    readout::TReadoutParameter p;
    EXPECT_EQ(CheckRoRange(s, p, QLatin1String(c.text), 3), c.result) << c.text;
    EXPECT_EQ(p.men_ArrRORange[3], c.range) << c.text;
    EXPECT_EQ(p.men_RORange, c.range) << c.text;
    EXPECT_DOUBLE_EQ(p.mdo_ArrValue[3], c.low) << c.text;
  }
  readout::TReadoutParameter p;
  CheckRoRange(s, p, QStringLiteral("TA"), 3);
  EXPECT_DOUBLE_EQ(p.mdo_ArrValueHigh[3], 45010.5);
  readout::TReadoutParameter unknown;
  EXPECT_EQ(CheckRoRange(s, unknown, QStringLiteral("XX:4"), 3), 10);
  // An unknown prefix leaves the kind at none, although the number after the colon is still
  // stored.
  EXPECT_EQ(unknown.men_RORange, readout::roNone);
  EXPECT_DOUBLE_EQ(unknown.mdo_ArrValue[3], 4);
}

TEST(ReaderJobRanges, DeviceErrorTexts)
{
  const struct {
    int code;
    const char *text;
  } cases[] = {
      {0, "Ошибки отсутствуют"},
      {-2, "Порт уже открыт"},
      {-28, "Порт уже открыт"},
      {-5, "Порт ещё открыт"},
      {105, "Верхний предел (\"to\" -value) не найден"},
      {-34, "Нет сигнала DSR"},
      {228, "Нет сигнала DSR."},
      {111, "Недопустимый атрибутархива."},
      {7, "прежний"},
      {12, "прежний"},
      {250, "прежний"},
      {-9, "прежний"},
  };
  for (const auto &c : cases) {
    // The text is passed in and out. Codes without an entry, such as 7 or 250, leave it as it was,
    // so the marker must come back unchanged. Known texts are compared to the letter: -34 and 228
    // differ only by the final full stop.
    QString text = QStringLiteral("прежний");
    DevErrMsgDecoder(c.code, text);
    EXPECT_EQ(text, QString::fromUtf8(c.text)) << c.code;
  }
}

TEST(ReaderJobRanges, OtherStreamAndProtocolChoices)
{
  common::TreeView tree;
  common::TreeItem *cust = tree.add(nullptr, QStringLiteral("Газ"));
  common::TreeItem *one = tree.add(cust, QStringLiteral("EK290 № 1.1"));
  common::TreeItem *two = tree.add(cust, QStringLiteral("EK290 № 1.2"));
  common::TreeItem *other = tree.add(cust, QStringLiteral("EK270 № 2"));
  // The two streams of an EK290 share the number before the dot, so each finds the other in both
  // directions; a device without a second stream gives null.
  EXPECT_EQ(SelectOtherThreadOfEK290(two), one);
  EXPECT_EQ(SelectOtherThreadOfEK290(one), two);
  EXPECT_EQ(SelectOtherThreadOfEK290(other), nullptr);

  // The protocol in use comes first and the alternative depends on the device type: MMS for an
  // FC1, Lis200 for an EK270. A TC220 on Lis200 has no alternative, so its list has one entry.
  EXPECT_EQ(ProtocolChoicesIfNotSaved("Modbus", "FC1"), (QStringList{"Modbus", "MMS"}));
  EXPECT_EQ(ProtocolChoicesIfNotSaved("Modbus", "EK270"), (QStringList{"Modbus", "Lis200"}));
  EXPECT_EQ(ProtocolChoicesIfNotSaved("Lis200", "TC220"), (QStringList{"Lis200"}));
  EXPECT_EQ(ProtocolChoicesIfNotSaved("Lis200", "EK280"), (QStringList{"Lis200", "Modbus"}));
  EXPECT_EQ(ProtocolChoicesIfNotSaved("MMS", "QSonic"), (QStringList{"MMS", "Modbus"}));
  ReaderState st;
  readout::HeadlessControls c;
  st.bChangeProtocolSave = true;
  // Drops a change of protocol that was not saved: the flag is cleared and the drop-down list gets
  // the same choices that ProtocolChoicesIfNotSaved gives for this protocol and type.
  ReturnProtocolIfNotSaved(st, c, "Modbus", "EK270", true);
  EXPECT_FALSE(st.bChangeProtocolSave);
  EXPECT_EQ(c.value("FrameEditingDevicesOptionsLis200", "cbbSetNewProtocol", "items").toStringList(),
            (QStringList{"Modbus", "Lis200"}));
}

// The options of a device loaded while the job reads would change the settings the job reads: the load waits
// for the job. Afterwards it loads, the help file named in the help folder of Quorvel.ini.
TEST(ReaderJob, OptionsLoadLeavesARunningJobAlone)
{
  JobRig rig;
  const QString help = rig.app.dir.filePath(QStringLiteral("Справка"));
  common::IniFile(rig.app.ini()).writeString(QStringLiteral("Directories"), QStringLiteral("HELPDIR"), help);
  // Stays empty if the callback does not run, so the check for false below also proves that the
  // load was tried during the job.
  std::optional<bool> loadedDuringJob;
  rig.during = [&] {
    loadedDuringJob = LoadOptionAfterOpen(rig.ctx, rig.controls, rig.db);
    EXPECT_TRUE(rig.job.gbo_Busy());
  };
  EXPECT_EQ(rig.job.btnConnectClick(), 0);
  EXPECT_EQ(loadedDuringJob, false);
  // Still the rig's own value, so the refused load has not touched the settings; the empty help
  // file shows the same for the context.
  EXPECT_EQ(rig.ctx.gre_Settings.min_RepDialNum, 2);
  EXPECT_TRUE(rig.ctx.HelpFile.isEmpty());

  EXPECT_TRUE(LoadOptionAfterOpen(rig.ctx, rig.controls, rig.db));
  EXPECT_EQ(rig.ctx.HelpFile, help + QStringLiteral("/Quorvel1000_manual.chm"));
  EXPECT_EQ(rig.ctx.gch_TimeRequest, QChar(122));
  EXPECT_FALSE(rig.job.gbo_Busy());
  common::IniFile(rig.app.ini()).writeString(QStringLiteral("Directories"), QStringLiteral("HELPDIR"), QString());
  EXPECT_TRUE(LoadOptionAfterOpen(rig.ctx, rig.controls, rig.db));
  // With an empty HELPDIR the path falls back to the HELP folder inside the program folder.
  EXPECT_EQ(rig.ctx.HelpFile, rig.app.dir.path() + QStringLiteral("/HELP/Quorvel1000_manual.chm"));
}
