// The Modbus read-out page offscreen: its connection through a real Modbus job on the simulator, periodic set
// reading inside that job, and the set panel's controls.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>

#include "QuickReadSupport.h"
#include "analysis/gui/ModBusReportFrame.h"
#include "reader/ReaderState.h"
#include "common/gui/ValueListEditor.h"
#include "reader/gui/FrameModbusReadout.h"
#include "readout/ModbusDecoders.h"
#include "readout/ModbusReadoutSupport.h"
#include "readout/ReaderLog.h"

using namespace quorvel;
using namespace quorvel::reader;
using namespace quorvel::testing;

namespace {

// The page is built on rig.ctx and keeps pointers to db and rows, so those three are declared
// before page: members are built in order and destroyed in reverse, which lets them outlive it.
struct PageRig {
  explicit PageRig(sim::ModbusContent content = sim::ModbusContent::ek()) : rig(std::move(content)), page(rig.ctx, nullptr)
  {
    readout::ReadoutContext &ctx = rig.ctx;
    ctx.modbusDecoders = &ctx.replyDecoders();
    ctx.NumberDevice = 55;
    ctx.ProtocolDev = QStringLiteral("Modbus");
    ctx.TypeDevice = QStringLiteral("EK280");
    // ID 7 ties this set to the parameter rows below. The PERIOD of 10:30:00 is the time the daily
    // reading test later finds in DataTimeToReadModbus.
    db.exec(QStringLiteral("INSERT INTO Group_Param_Name (ID, NAME, PARAMPROTOCOL, PERIOD) VALUES (7, 'Набор EK', "
                           "'ModbusEK', '10:30:00')"));
    // Insertion order matters: the tests expect pressure in the first parameter column and
    // temperature in the second. The number in the name is one above the register on the wire
    // under logical addressing, so "Давление (301)" is asked as 300 and "Температура (303)" as
    // 302.
    for (const char *param : {"Давление (301)", "Температура (303)"})
      db.exec(QStringLiteral("INSERT INTO Group_Param (GROUPID, PARAMNAME) VALUES (7, :p1)"),
              {QString::fromUtf8(param)});
    page.database = &db.db;
    page.connectionRows = &rows;
    // Messages are collected instead of shown, so tests can count them and nothing waits for a
    // user.
    page.showMessage = [this](const QString &text) { messages << text; };
    page.programFolder = rig.dir.path() + u'/';
  }
  // A cell that was never filled has no item; it reads as an empty string here, the same as a cell
  // with empty text.
  QString cell(QTableWidget *grid, int row, int col) const
  {
    const QTableWidgetItem *item = grid->item(row, col);
    return item ? item->text() : QString();
  }
  // Starts the periodic set reading once the job has lent the page its link (the job's controls are the
  // test's).
  void startReadingOnceLinked()
  {
    // Called on each tick of a test's timer, so it has to do nothing until the link exists and
    // nothing again after the first start.
    if (started || !rig.ctx.modbusLink)
      return;
    // Set before the click, so that a timer tick arriving while the click is still being handled
    // cannot start a second reading.
    started = true;
    page.btnModbusReadAlwaysListPrm->setEnabled(true);
    page.btnModbusReadAlwaysListPrmClick();
  }
  // Opens the list of ready sets and picks the one set of the database. A failed ASSERT_EQ leaves
  // this helper but not the calling test.
  void chooseSet()
  {
    page.btnModbusReadyPrmClick();
    // Keys and the click handler count rows from 1, setCurrentCell from 0: row 1 here and cell (0,
    // 0) below are the same set.
    ASSERT_EQ(page.vledModbusReadyToOrderVirtArc->Keys(1), QStringLiteral("Набор EK"));
    page.vledModbusReadyToOrderVirtArc->setCurrentCell(0, 0);
    page.vledModbusReadyToOrderVirtArcClick(1);
  }

  QuickReadDb db;
  ModbusRig rig;
  ConnectionRows rows;
  TFrameModbusReadout page;
  QStringList messages;
  bool started = false;
};

// The job runs inside btnConnectModbusClick, which returns after the job has ended. The steps in
// between are therefore driven by a timer that fires while the job handles events, and the results
// are checked after the call.
TEST(ModbusPage, ConnectReadsTheSetPeriodicallyInsideTheJobAndDisconnects)
{
  sim::ModbusContent content = sim::ModbusContent::ek();
  // Register 300 backs "Давление (301)", so this 2.5 has to turn up both in the grid and in
  // PRESSUREB.
  content.setValue(300, QStringLiteral("f32:2.5"));
  PageRig p(content);
  p.page.btnConnectClick = [&] { p.rig.run(); };
  p.rig.ctx.modbusOptions.cbbTypeAddres = QStringLiteral("Логический");
  p.chooseSet();
  // Column 0 belongs to the reading time, so the first parameter of the set stands in column 1.
  EXPECT_EQ(p.cell(p.page.sgModbusViewOnlineMini, 0, 1), QStringLiteral("Давление (301)"));
  EXPECT_EQ(p.page.vledModbusReadyToOrderVirtArc->ValueOfRow(1), QStringLiteral("Выбран"));

  // Stage 0 waits for the job to lend its link, stage 1 for the first saved record, and stage 2
  // means the close has been pressed.
  int stage = 0;
  QTimer watch;
  watch.setInterval(100);
  QObject::connect(&watch, &QTimer::timeout, [&] {
    if (stage == 0 && p.rig.ctx.modbusLink) {
      stage = 1;
      EXPECT_EQ(p.page.btnConnectModbus->text(), QStringLiteral("Отключить"));
      // "Логический" gives level 1; the connection controls test gets 0 from "Физический".
      EXPECT_EQ(p.rig.ctx.Logiclevel, 1);
      p.page.btnModbusReadAlwaysListPrm->setEnabled(true);  // the job's controls are the test's
      p.page.btnModbusReadAlwaysListPrmClick();
    } else if (stage == 1 && p.db.count("select count(*) from MB_EK_PARAMETRIC") == 1) {
      // Moved on before the button is pressed: the same button connects and disconnects, so a
      // second press from a later tick must be ruled out.
      stage = 2;
      EXPECT_TRUE(p.page.btnModbusReadSingleListPrm->isEnabled());
      p.page.btnConnectModbusClick();  // closes: "Стоп" runs, the job ends
    }
  });
  watch.start();
  p.page.btnConnectModbusClick();
  watch.stop();
  // The checks below need a finished pass and a requested close. If either step was never reached,
  // the test stops here rather than reporting a row of follow-up failures.
  ASSERT_EQ(stage, 2);
  EXPECT_FALSE(p.rig.ctx.EnableConnectModbus);
  EXPECT_EQ(p.rig.actions.disconnects, 1);
  EXPECT_EQ(p.page.btnConnectModbus->text(), QStringLiteral("Подключить"));
  EXPECT_FALSE(p.page.btnModbusReadSingleListPrm->isEnabled());
  EXPECT_FALSE(p.page.btnModbusReadAlwaysListPrm->isEnabled());
  EXPECT_EQ(p.page.vledModbusReadyToOrderVirtArc->ValueOfRow(1), QStringLiteral("Нет"));
  // Row 0 holds the headers, so the first reading lands in row 1.
  EXPECT_EQ(p.cell(p.page.sgModbusViewOnlineMini, 1, 1), QStringLiteral("2.5"));
  EXPECT_DOUBLE_EQ(p.db.value("select PRESSUREB from MB_EK_PARAMETRIC").toDouble(), 2.5);
  // The trim keeps blanks that pad the stored name from deciding the comparison.
  EXPECT_EQ(p.db.value("select trim(NAMENABOR) from MB_EK_PARAMETRIC").toString(), QStringLiteral("Набор EK"));
  // The records the job filled went once it had ended.
  EXPECT_FALSE(p.rig.ctx.QSPP || p.rig.ctx.FCMP);
  EXPECT_EQ(p.page.cbb1->count(), 2);

  // Pictures are written when the variable names a folder; otherwise this block is skipped and the
  // test result does not depend on it.
  if (const QString dir = qEnvironmentVariable("QUORVEL_SCREENSHOTS"); !dir.isEmpty()) {
    p.page.resize(1024, 664);
    p.page.show();
    p.page.grab().save(dir + QStringLiteral("/reader-modbus-sets.png"));
    p.page.btnModbusViewOnlineClick();
    p.page.grab().save(dir + QStringLiteral("/reader-modbus-chart.png"));
  }
}

// Two different faults in one pass: a refused parameter is logged and the pass goes on to the next
// one, while a lost line ends the whole job with a read error.
TEST(ModbusPage, ALostLineDuringASetReadEndsTheJobAndClosesThePage)
{
  PageRig p;
  // Stays -1 if the job never runs, so the code checked below is known to come from run().
  int code = -1;
  p.page.btnConnectClick = [&] { code = p.rig.run(); };
  p.rig.ctx.modbusOptions.cbbTypeAddres = QStringLiteral("Логический");
  p.chooseSet();
  // The device refuses the set's first parameter (301); the line hangs up when the second (303) is asked.
  sim::ModbusSpoiler &spoiler = p.rig.spoil();
  // The trailing 2 is the Modbus exception code the device answers with; it comes back in the log
  // as "исключение Modbus 2", under the logical number 301 for wire register 300.
  spoiler.addRule({sim::ModbusSpoiler::Rule::Exception, 300, 0, -1, false, 2});
  spoiler.addRule({sim::ModbusSpoiler::Rule::HangUp, 302});
  QTimer watch;
  watch.setInterval(100);
  QObject::connect(&watch, &QTimer::timeout, [&] { p.startReadingOnceLinked(); });
  watch.start();
  // A job that does not end by itself is ended, so the fault fails instead of hanging.
  QTimer::singleShot(30000, &watch, [&] { p.rig.ctx.gbo_UsrCancel = true; });
  p.page.btnConnectModbusClick();
  watch.stop();
  ASSERT_TRUE(p.started);
  EXPECT_EQ(code, readout::RF_COMREADERR);
  // Confirms that the job got as far as the second parameter and ended because of the hang-up, not
  // at some earlier point.
  EXPECT_TRUE(p.rig.spoiler->hungUp());
  QStringList log;
  for (int i = 0; i < p.page.cbb_Log->count(); ++i)
    log << p.page.cbb_Log->itemText(i);
  // The system error is part of a longer entry, so the joined log is searched; the next check
  // wants a whole entry with exactly that text.
  EXPECT_TRUE(log.join(u'\n').contains(QStringLiteral("(системная ошибка 5)"))) << log.join(u'\n').toStdString();
  EXPECT_TRUE(log.contains(QStringLiteral("Регистр 301: исключение Modbus 2 (недопустимый адрес данных)")));
  // One parameter was refused and the other lost, so the pass leaves no record behind.
  EXPECT_EQ(p.db.count("select count(*) from MB_EK_PARAMETRIC"), 0);
  EXPECT_FALSE(p.rig.ctx.EnableConnectModbus);
  EXPECT_EQ(p.page.btnConnectModbus->text(), QStringLiteral("Подключить"));
  EXPECT_FALSE(p.page.btnModbusReadSingleListPrm->isEnabled());
}

// Both ways for a pass to get no value at all must end alike: the job fails, the log gives the
// cause, nothing is saved and the page is closed.
TEST(ModbusPage, ASetPassThatReadsNothingEndsTheJobAsFailed)
{
  // A silent parameter is asked again: the fourth silent request ends the connection. Parameters that
  // answer with exceptions are asked once each, and the step check after them.
  const struct {
    // A register of -1 makes the rule hold for whichever register is asked, here both 300 and 302.
    sim::ModbusSpoiler::Rule rule;
    const char *cause;
    // The wire registers in the order they are asked. The whole list is compared, so one retry too
    // many or too few fails the case.
    QList<int> asked;
  } cases[] = {
      {{sim::ModbusSpoiler::Rule::Silence, -1, 0, -1}, "устройство не отвечает", {300, 300, 300, 300}},
      {{sim::ModbusSpoiler::Rule::Exception, -1, 0, -1, false, 2}, "ни один параметр набора не ответил", {300, 302, 300}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(int(c.rule.kind));
    // A fresh rig for each case, so that records, log and asked registers start out empty.
    PageRig p;
    int code = -1;
    p.page.btnConnectClick = [&] { code = p.rig.run(); };
    p.rig.ctx.modbusOptions.cbbTypeAddres = QStringLiteral("Логический");
    p.chooseSet();
    p.rig.spoil().addRule(c.rule);
    // Once the device has met its first request the clock runs fast: the time-outs it waits for run out
    // at once.
    std::optional<TestClock::Silence> quiet;
    QTimer watch;
    // Five times as often as the 100 ms of the tests above, so the clock is sped up soon after the
    // first spoiled request.
    watch.setInterval(20);
    QObject::connect(&watch, &QTimer::timeout, [&] {
      p.startReadingOnceLinked();
      // The check of quiet makes this happen once; without it later ticks would keep replacing the
      // Silence object.
      if (!quiet && p.rig.spoiler->spoiled() > 0)
        quiet.emplace(p.rig.clock);
    });
    watch.start();
    // With watch as its context the shot is dropped when watch is destroyed, so it cannot reach
    // into the rig of a case that is already over.
    QTimer::singleShot(30000, &watch, [&] { p.rig.ctx.gbo_UsrCancel = true; });
    p.page.btnConnectModbusClick();
    watch.stop();
    // Done after the timer has stopped, since a further tick would see an empty quiet and fill it
    // again.
    quiet.reset();
    ASSERT_TRUE(p.started);
    EXPECT_EQ(code, readout::RF_UNKOWN);
    QStringList log;
    for (int i = 0; i < p.page.cbb_Log->count(); ++i)
      log << p.page.cbb_Log->itemText(i);
    // The entry has to match in full: the fixed text, the set's name in quotes and the cause of
    // this case.
    EXPECT_TRUE(log.contains(QStringLiteral("Считывание набора \"Набор EK\" не выполнено: ") + QString::fromUtf8(c.cause)))
        << log.join(u'\n').toStdString();
    EXPECT_FALSE(p.rig.log.has(QStringLiteral("Считывание завершено")));
    EXPECT_EQ(p.db.count("select count(*) from MB_EK_PARAMETRIC"), 0);
    EXPECT_EQ(p.rig.spoiler->registers(), c.asked);
    EXPECT_FALSE(p.rig.ctx.EnableConnectModbus);
    EXPECT_EQ(p.page.btnConnectModbus->text(), QStringLiteral("Подключить"));
    EXPECT_FALSE(p.page.btnModbusReadSingleListPrm->isEnabled());
  }
}

TEST(ModbusPage, SetPanelControls)
{
  PageRig p;
  // "Старт" without a set.
  p.page.btnModbusReadAlwaysListPrmClick();
  ASSERT_EQ(p.messages.size(), 1);
  EXPECT_TRUE(p.messages[0].startsWith(QStringLiteral("Не выбран набор параметров!")));
  // Write mode needs a set; then two editable rows without the time column.
  p.page.chkWriteNaborToDevice->setChecked(true);
  // setChecked does not emit clicked, so the tests set the box and then call the handler
  // themselves, as a user's click would do both.
  p.page.chkWriteNaborToDeviceClick();
  EXPECT_FALSE(p.page.chkWriteNaborToDevice->isChecked());
  p.chooseSet();
  p.page.chkWriteNaborToDevice->setChecked(true);
  p.page.chkWriteNaborToDeviceClick();
  // One row for the names and one for the values to write.
  EXPECT_EQ(p.page.sgModbusViewOnlineMini->rowCount(), 2);
  EXPECT_EQ(p.cell(p.page.sgModbusViewOnlineMini, 0, 0), QStringLiteral("Давление (301)"));
  // Pressure gets a value and temperature, in column 1, stays empty, so the start below has to be
  // refused.
  p.page.sgModbusViewOnlineMini->setItem(1, 0, new QTableWidgetItem(QStringLiteral("1.5")));
  p.page.btnModbusReadAlwaysListPrmClick();
  ASSERT_EQ(p.messages.size(), 2);
  EXPECT_EQ(p.messages[1],
            QStringLiteral("Не все записываемые параметры заполнены в ячейках таблицы. Заполните недостающие!"));
  // The refusal comes before anything is sent to the device.
  EXPECT_TRUE(p.rig.sim.received().isEmpty());
  p.page.chkWriteNaborToDevice->setChecked(false);
  p.page.chkWriteNaborToDeviceClick();
  EXPECT_EQ(p.page.sgModbusViewOnlineMini->rowCount(), 1000);
  EXPECT_EQ(p.cell(p.page.sgModbusViewOnlineMini, 0, 0), QStringLiteral("Время считывания"));

  // Periods.
  p.page.cbbPeriodModbus->setCurrentIndex(1);
  p.page.cbbPeriodModbusChange();
  // The entry at index 1 means five minutes: 5 * 60 * 1000 = 300000 ms.
  EXPECT_EQ(p.page.delay(), 300000);
  EXPECT_TRUE(p.page.TimerForReadModbus->isActive());
  p.page.cbbPeriodModbus->setCurrentIndex(0);
  p.page.cbbPeriodModbusChange();
  EXPECT_FALSE(p.page.TimerForReadModbus->isActive());
  // Index 0 stops the timer but leaves the last delay as it was.
  EXPECT_EQ(p.page.delay(), 300000);

  // The set grid into a text file, appended.
  p.page.sgModbusViewOnlineMini->setItem(1, 0, new QTableWidgetItem(QStringLiteral("01.02.2024 10:00:00")));
  // The blanks around 2.5 are there to be trimmed: the file shows "1:(2.5)".
  p.page.sgModbusViewOnlineMini->setItem(1, 1, new QTableWidgetItem(QStringLiteral(" 2.5 ")));
  const QString file = p.rig.dir.filePath(QStringLiteral("set.txt"));
  p.page.chooseSaveFile = [&] { return file; };
  p.page.btnSaveParamInFileClick();
  QFile saved(file);
  ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
  // Cells are written as column:(text). Of the 1000 rows just the two filled ones appear, the
  // empty temperature cell of row 1 is left out, and the last line has no line break.
  EXPECT_EQ(QString::fromUtf8(saved.readAll()),
            QStringLiteral("0:(Время считывания) 1:(Давление (301)) 2:(Температура (303)) \r\n"
                           "0:(01.02.2024 10:00:00) 1:(2.5) "));

  // "Показать" hands the headers over and empties the list.
  QStringList shown;
  p.page.showResults = [&](const QString &, const QStringList &headers) { shown = headers; };
  p.page.btnModbusShowClick();
  // Only the first three headers are compared: the time column and the two parameters of the set.
  EXPECT_EQ(shown.mid(0, 3), (QStringList{QStringLiteral("Время считывания"), QStringLiteral("Давление (301)"),
                                          QStringLiteral("Температура (303)")}));
  EXPECT_EQ(p.page.pass().parameterCount(), 0);
  // The entry at position 0 is blanked, not removed, so at(0) is still valid after the list has
  // been emptied.
  EXPECT_TRUE(p.page.pass().ListParamModbus.at(0).isEmpty());

  // A NaborParam.ini set starts at position 1.
  QFile ini(p.rig.dir.filePath(QStringLiteral("NaborParam.ini")));
  ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
  // The section is the set's name and the keys are positions. Position 0 is kept for the reading
  // time, so key 1 lands right after it.
  ini.write(QStringLiteral("[Файловый]\r\n1=Давление (301)\r\n2=Батарея (1)\r\n").toUtf8());
  // Closing flushes the buffered text to disk before the page reads the file.
  ini.close();
  p.page.setFileSets({QStringLiteral("Файловый")});
  p.page.vledModbusReadyToOrderListPrmClick(1);
  // The fourth, empty entry shows that the list ends after the two parameters of the file.
  EXPECT_EQ(p.page.pass().ListParamModbus.mid(0, 4),
            (QStringList{QStringLiteral("Время считывания"), QStringLiteral("Давление (301)"),
                         QStringLiteral("Батарея (1)"), QString()}));
  EXPECT_EQ(p.page.pass().NameNabor, QStringLiteral("Файловый"));
}

// Covers the daily timer first, then a close pressed from within a running job, then controls that
// need no job.
TEST(ModbusPage, DailyReadingAndConnectionControls)
{
  PageRig p;
  p.chooseSet();
  p.page.btnModbusActivateSelectedVirtArchive->setEnabled(true);
  p.page.btnModbusActivateSelectedVirtArchiveClick();
  EXPECT_EQ(p.page.DataTimeToReadModbus->dateTime().time(), QTime(10, 30));
  EXPECT_TRUE(p.page.TimerForReadArcModbus->isActive());
  EXPECT_TRUE(p.page.btnModbusDeActivateSelectedVirtArchive->isEnabled());
  EXPECT_EQ(p.page.vledModbusReadyToOrderVirtArc->ValueOfRow(1), QStringLiteral("Да"));
  p.page.btnModbusDeActivateSelectedVirtArchiveClick();
  EXPECT_FALSE(p.page.TimerForReadArcModbus->isActive());
  EXPECT_EQ(p.page.vledModbusReadyToOrderVirtArc->ValueOfRow(1), QStringLiteral("Нет"));

  // Connecting twice: the second press closes; "Стоп" and "Деактивировать" run only when enabled.
  int jobs = 0;
  p.page.btnConnectClick = [&] {
    ++jobs;
    EXPECT_TRUE(p.rig.ctx.EnableConnectModbus);
    // A marker: stopping or deactivating would turn this row to "Нет". Both buttons are disabled
    // next, so finding "Выбран" after the job shows that closing ran neither of them.
    p.page.vledModbusReadyToOrderVirtArc->SetValueOfRow(1, QStringLiteral("Выбран"));
    p.page.btnModbusReadSingleListPrm->setEnabled(false);
    p.page.btnModbusDeActivateSelectedVirtArchive->setEnabled(false);
    // Kept as a plain pointer for comparison, so it does not hold the record alive itself.
    const comm::TEKModbusParam *filled = p.rig.ctx.EKMP.get();
    p.page.btnConnectModbusClick();
    EXPECT_EQ(p.rig.ctx.EKMP.get(), filled);  // the running job's records stay until it has ended
    EXPECT_TRUE(p.rig.ctx.QSPP);
  };
  p.rig.ctx.modbusOptions.cbbTypeAddres = QStringLiteral("Физический");
  p.page.btnConnectModbusClick();
  EXPECT_EQ(jobs, 1);
  EXPECT_EQ(p.rig.ctx.Logiclevel, 0);
  EXPECT_FALSE(p.rig.ctx.EnableConnectModbus);
  EXPECT_EQ(p.page.vledModbusReadyToOrderVirtArc->ValueOfRow(1), QStringLiteral("Выбран"));
  // The press inside the job and the end of the job together make a single disconnect.
  EXPECT_EQ(p.rig.actions.disconnects, 1);

  // The archive box follows connection row 4; the port list toggles with "Сохранить".
  p.rows.rows[3] = QStringLiteral("Архив");
  // The handler takes its state from the connection row, not from the box: "Архив" ticks it and
  // "RTU" below clears it, with no setChecked in between.
  p.page.CheckBox1Click();
  EXPECT_TRUE(p.page.CheckBox1->isChecked());
  EXPECT_TRUE(p.rig.ctx.CheckBox1);
  p.rows.rows[3] = QStringLiteral("RTU");
  p.page.CheckBox1Click();
  EXPECT_FALSE(p.page.CheckBox1->isChecked());
  p.page.btn3Click();
  EXPECT_TRUE(p.page.ValueListEditorModbus->isEnabled());
  // The page is never shown here, so isVisible would be false for all its children; isHidden tells
  // whether this widget itself was hidden.
  EXPECT_FALSE(p.page.btnFastSaveOpt->isHidden());
  p.page.btn3Click();
  EXPECT_TRUE(p.page.btnFastSaveOpt->isHidden());

  // "Соединить" shows the archive box for a corrector, the label for a QSonic; "Разъединить" without a job
  // releases the records at once.
  p.page.btnConnectClick = [] {};
  p.rig.ctx.boolQS = true;
  p.page.btnConnModbusClick();
  EXPECT_TRUE(p.page.CheckBox1->isHidden());
  EXPECT_FALSE(p.page.lbl1->isHidden());
  // Put in by hand because the connect callback above starts no job that would fill it.
  p.rig.ctx.EKMP = std::make_shared<comm::TEKModbusParam>();
  p.page.btnDisConnModbusClick();
  EXPECT_TRUE(p.rig.ctx.gbo_UsrCancel);
  EXPECT_FALSE(p.rig.ctx.EKMP);

  // The panels.
  p.page.btnModbusReadingArchiveClick();
  EXPECT_EQ(p.page.shownPanel(), 1);
  EXPECT_FALSE(p.rig.ctx.readNabor);
  p.page.btnModbusViewOnlineClick();
  EXPECT_EQ(p.page.shownPanel(), 2);
  p.page.btnModbusReadyPrmClick();
  EXPECT_EQ(p.page.shownPanel(), 0);
  // The flag follows the panel: opening the sets panel sets it, opening the archive panel clears
  // it.
  EXPECT_TRUE(p.rig.ctx.readNabor);
}

// Keeps a copy of each request instead of building a report, so the test can check what the page
// asked for and how often.
struct RecordingBuilder : analysis::TModBusReportBuilder {
  void Execute(const analysis::TModBusReportRequest &r) override { requests << r; }
  QList<analysis::TModBusReportRequest> requests;
};

TEST(ModbusPage, ReportPanel)
{
  PageRig p;
  ReaderState st;
  // The page is the panel's Qt parent and deletes it, so the test does not.
  auto *panel = new analysis::gui::TfrModBusReport({}, &p.page);
  RecordingBuilder builder;
  // The two times go different ways: 10:00 becomes the panel's DayBound and the start of its date
  // limits, 6:00 becomes the dayBound of the report request.
  TReportDevice device{77, 1, QStringLiteral("QSonic"), QTime(10, 0), QTime(6, 0)};
  std::optional<TReportDevice> selected = device;
  int reloads = 0;
  p.page.state = &st;
  p.page.bindReportPanel(panel);
  p.page.modbusReportBuilder = &builder;
  // Asked again at each use, so changing or clearing selected below takes effect without binding
  // anew.
  p.page.reportDevice = [&] { return selected; };
  p.page.reloadDeviceOptions = [&] { ++reloads; };
  const QDateTime now(QDate(2024, 5, 20), QTime(13, 0));
  // A fixed time makes the default limits below exact.
  p.rig.ctx.now = [now] { return now; };

  // The panel by device type.
  const struct {
    const char *type;
    bool qsParams;
    const char *description;
  } kinds[] = {{"QSonic", true, "Данные о звуковых каналах"},
               {"fc1", true, "Данные о потреблении газа."},
               {"EK280", false, "Данные о расходе газа, с интервалом"}};
  for (const auto &k : kinds) {
    selected->type = QString::fromUtf8(k.type);
    p.page.FrameShow();
    EXPECT_EQ(!panel->pnlQSParams->isHidden(), k.qsParams) << k.type;
    EXPECT_TRUE(panel->lblReportDescription->text().startsWith(QString::fromUtf8(k.description))) << k.type;
    EXPECT_EQ(panel->DayBound, QTime(10, 0));
  }

  // Limits without data: a month ago less the day start and a second, the end of today less a second.
  const QDateTime none = analysis::gui::TfrModBusReport::NoSavedPeriod();
  panel->TempMinReportDate = panel->TempMaxReportDate = none;
  selected->type = QStringLiteral("QSonic");
  p.page.btnRestoreMinMaxDatesModbusClick();
  // A month before 20 May 13:00 is 20 April 13:00; less the 10:00 day start that is 03:00, and
  // less a second 02:59:59.
  EXPECT_EQ(panel->dtpReportStart->dateTime(), QDateTime(QDate(2024, 4, 20), QTime(2, 59, 59)));
  EXPECT_EQ(panel->dtpReportStop->dateTime(), QDateTime(QDate(2024, 5, 20), QTime(23, 59, 59)));
  // A QSonic's range comes from its path parameters.
  p.db.exec(QStringLiteral("INSERT INTO QSONIC_PATHPARAM (DEVNUM, PATHNUM, PARAMDATE) VALUES (77, 1, :p1)"),
            {QDateTime(QDate(2024, 3, 1), QTime(12, 0))});
  p.db.exec(QStringLiteral("INSERT INTO QSONIC_PATHPARAM (DEVNUM, PATHNUM, PARAMDATE) VALUES (77, 1, :p1)"),
            {QDateTime(QDate(2024, 3, 9), QTime(12, 0))});
  // This reads the database, so the restore above cannot have remembered its default limits: a
  // remembered range would have come back instead.
  p.page.btnRestoreMinMaxDatesModbusClick();
  // The earliest record, 1 March 12:00, less 10 hours and a second gives 01:59:59. The latest, 9
  // March 12:00, loses just the second.
  EXPECT_EQ(panel->dtpReportStart->dateTime(), QDateTime(QDate(2024, 3, 1), QTime(1, 59, 59)));
  EXPECT_EQ(panel->dtpReportStop->dateTime(), QDateTime(QDate(2024, 3, 9), QTime(11, 59, 59)));
  // A remembered range comes back as it is.
  panel->TempMinReportDate = QDateTime(QDate(2024, 1, 2), QTime(3, 4));
  panel->TempMaxReportDate = QDateTime(QDate(2024, 2, 3), QTime(4, 5));
  p.page.btnRestoreMinMaxDatesModbusClick();
  EXPECT_EQ(panel->dtpReportStart->dateTime(), panel->TempMinReportDate);
  EXPECT_EQ(panel->dtpReportStop->dateTime(), panel->TempMaxReportDate);

  // "Подготовить": the type by device; a start after the stop is refused.
  for (const char *type : {"QSonic", "FC1"}) {
    selected->type = QString::fromUtf8(type);
    // The remembered range, 2 January to 3 February, is in order, so both presses get through to
    // the builder.
    p.page.btnShowReportModbusClick();
  }
  ASSERT_EQ(builder.requests.size(), 2);
  EXPECT_EQ(builder.requests[0].reportType, analysis::mbrtPathsParams);
  EXPECT_EQ(builder.requests[1].reportType, analysis::mbrtInterval);
  EXPECT_EQ(builder.requests[0].devNum, 77);
  EXPECT_EQ(builder.requests[0].dayBound, QTime(6, 0));
  // Later than the stop, which is still 3 February 04:05.
  panel->dtpReportStart->setDateTime(QDateTime(QDate(2024, 2, 4), QTime(0, 0)));
  p.page.btnShowReportModbusClick();
  EXPECT_EQ(builder.requests.size(), 2);
  ASSERT_FALSE(p.messages.isEmpty());
  EXPECT_TRUE(p.messages.last().startsWith(QStringLiteral("Начало отчёта: ")));
  EXPECT_TRUE(p.messages.last().contains(QStringLiteral(" позже его окончания: ")));
  // A refused request must leave the button usable, so the user can correct the dates and try
  // again.
  EXPECT_TRUE(panel->btnShowReport->isEnabled());
  // No device: nothing.
  selected.reset();
  p.page.btnShowReportModbusClick();
  EXPECT_EQ(builder.requests.size(), 2);

  if (const QString dir = qEnvironmentVariable("QUORVEL_SCREENSHOTS"); !dir.isEmpty()) {
    // The device was cleared above, so it is put back for the picture.
    selected = device;
    p.page.FrameShow();
    panel->resize(1024, 420);
    panel->grab().save(dir + QStringLiteral("/reader-modbus-report.png"));
  }

  // "Закрыть": the page marks go; a corrector's options come back.
  st.arrBOpenFrame[2] = true;
  // A real click, unlike the direct handler calls elsewhere, so this also checks the connection
  // made by bindReportPanel.
  panel->btn2->click();
  EXPECT_FALSE(st.arrBOpenFrame[2]);
  EXPECT_EQ(reloads, 1);
  p.rig.ctx.boolQS = true;
  p.page.CancelBtnClick();
  // With boolQS set the close reloads no options, so the count stays at 1.
  EXPECT_EQ(reloads, 1);
}

}  // namespace
