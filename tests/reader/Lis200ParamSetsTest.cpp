/*
 * Runs the parameter sets of the LIS-200 page from the database to the device and back. A set is
 * inserted, listed and chosen on the page, then read from or written to a simulated corrector, and
 * the outcome is checked in the page's table, in MB_EK_PARAMetric and in the simulator's order
 * log. SetPage ties database, link and page together and replaces message boxes and the wall clock
 * with hooks. A set must be stored before it can be listed, and chosen before it can run. Periodic
 * runs are timed by the link's clock, daily runs by the page's now hook.
 */
#include <gtest/gtest.h>

#include "../readout/ReadoutLinkSupport.h"
#include "QuickReadSupport.h"
#include "reader/Lis200ParamSets.h"
#include "reader/ReaderState.h"
#include "reader/gui/FrameLis200Readout.h"
#include "reader/gui/Lis200ConsolePanel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>

using namespace quorvel;
using namespace quorvel::reader;
using namespace quorvel::testing;

namespace {

// Must stay equal to the text put at 1:180.0 below, because the tests compare the SERIALNUMBER
// read from the device with this constant.
constexpr qint64 kDevice = 12345678;

sim::Lis200Content setDevice()
{
  sim::Lis200Content c = sim::Lis200Content::defaultEk270();
  auto put = [&c](const char *address, const char *value) {
    c.values[sim::Lis200Content::normalizeAddress(QLatin1String(address))] = QLatin1String(value);
  };
  put("1:180.0", "12345678");
  // Values carry their unit after an asterisk. The page's table shows them unchanged, while the
  // database column gets the number alone: 1.01325*bar is stored as 1.01325.
  put("7:312.0", "1.01325*bar");
  put("6:312.0", "20*C");
  put("2:310.0", "12.5*m3/h");
  put("22:310.0", "7.25*m3/h");
  put("2:141.0", "6*h");
  put("1:100.0", "0;1");
  put("4:150.0", "5");
  c.writeLock = 0;
  return c;
}

// The page over a database copied from the template and a link to the simulated corrector.
struct SetPage : QuickReadDb {
  // The initialisers follow the declaration order of the members: st and link have to exist before
  // page, which is built from st and link.ctx. The database comes from the base class and is ready
  // before all of them.
  explicit SetPage(const QString &type = QStringLiteral("EK280")) : link(setDevice()), page(link.ctx, st, nullptr)
  {
    link.ctx.NumberDevice = kDevice;
    link.ctx.TypeDevice = type;
    link.ctx.ProtocolDev = QStringLiteral("Lis200");
    page.database = &db;
    page.link = [this] { return &link.cc; };
    // Messages are collected with their icon, so no modal box can block a test, and their number
    // and order can be checked.
    page.showMessage = [this](const QString &text, int icon) { messages << QPair<QString, int>(text, icon); };
    // Reads the member at the moment of the call, so a test moves the wall clock simply by
    // assigning p.now.
    page.now = [this] { return now; };
  }
  // Stores the set's name row and one GROUP_PARAM row per entry. key is compared with the protocol
  // key of the device type when sets are listed; an empty period is stored as NULL, which leaves
  // the set without a daily time.
  void addSet(int id, const QString &name, const QString &key, const QStringList &entries, const QString &period = {})
  {
    exec(QStringLiteral("INSERT INTO GROUP_PARAM_NAME (ID, NAME, PARAMPROTOCOL, PERIOD) VALUES (:p1, :p2, :p3, :p4)"),
         {id, name, key, period.isEmpty() ? QVariant() : QVariant(period)});
    for (const QString &e : entries)
      exec(QStringLiteral("INSERT INTO GROUP_PARAM (GROUPID, PARAMNAME) VALUES (:p1, :p2)"), {id, e});
  }
  QStringList listed() const
  {
    QStringList names;
    for (int r = 0; r < page.vledLis200ReadyToOrderVirtArc->rowCount(); ++r)
      names << page.vledLis200ReadyToOrderVirtArc->item(r, 0)->text();
    return names;
  }
  // Opens the set view, which fills the list, and then clicks the row of that name. The name must
  // be listed: indexOf gives -1 for an unknown one, and that would go to the click handler as a
  // row number.
  void choose(const QString &name)
  {
    page.btn4Click();
    page.vledLis200ReadyToOrderVirtArcClick(int(listed().indexOf(name)));
  }
  // A cell without an item reads as an empty string.
  QString cell(int row, int col) const
  {
    const QTableWidgetItem *item = page.sgLis200ViewOnlineMini->item(row, col);
    return item ? item->text() : QString();
  }

  ReaderState st;
  ReadoutLink link;
  TFrameLis200Readout page;
  QList<QPair<QString, int>> messages;
  QDateTime now{QDate(2026, 12, 17), QTime(9, 0)};
};

}  // namespace

TEST(Lis200ParamSets, ListsTheSetsOfTheDeviceProtocol)
{
  SetPage p;
  p.addSet(1, QStringLiteral("Общий"), QStringLiteral("Lis200"), {});
  p.addSet(2, QStringLiteral("ТС"), QStringLiteral("Lis200220"), {});
  p.addSet(3, QStringLiteral("Два потока"), QStringLiteral("Lis200EK290"), {});
  // Each type sees its own key and nothing else: the EK290 gets the Lis200EK290 set but not the
  // general Lis200 one, which the EK280 gets.
  const QPair<const char *, const char *> cases[] = {{"EK280", "Общий"}, {"TC220", "ТС"}, {"EK290", "Два потока"}};
  for (const auto &[type, set] : cases) {
    p.link.ctx.TypeDevice = QLatin1String(type);
    // Leaves the set view first, so that the next click opens it again and lists the sets for the
    // type just assigned.
    p.page.btn1Click();
    p.page.btn4Click();
    EXPECT_EQ(p.listed(), QStringList{QString::fromUtf8(set)}) << type;
    EXPECT_EQ(p.link.ctx.gwo_ROMode, 3);
  }
}

TEST(Lis200ParamSets, RunReadsTheSetIntoTheTableAndOneRow)
{
  SetPage p(QStringLiteral("EK290"));
  // An entry is free text followed by the address in brackets, and order letters such as R1 may
  // precede the address. Column 0 holds the time, so the third entry, 2:310, is in column 3 and
  // the seventh, 2:141, in column 7.
  p.addSet(1, QStringLiteral("Два потока"), QStringLiteral("Lis200EK290"),
           {QStringLiteral("Давление Pb(7:312)"), QStringLiteral("Температура Tb(6:312)"),
            QStringLiteral("Расход (2:310)"), QStringLiteral("Расход 2(22:310)"), QStringLiteral("Номер(R1 1:180)"),
            QStringLiteral("Статус(1:100)"), QStringLiteral("Начало суток(2:141)")});
  p.choose(QStringLiteral("Два потока"));
  EXPECT_EQ(p.cell(0, 0), kSetTimeColumn);
  EXPECT_EQ(p.cell(0, 3), QStringLiteral("Расход (2:310)"));
  EXPECT_EQ(p.page.vledLis200ReadyToOrderVirtArc->item(0, 1)->text(), QStringLiteral("Выбран"));
  EXPECT_EQ(p.page.NameNabor, QStringLiteral("Два потока"));

  ASSERT_TRUE(p.page.Lis200ReadSingleListPrm());
  EXPECT_EQ(p.cell(1, 0), QStringLiteral("17.12.2026 09:00:00"));
  EXPECT_EQ(p.cell(1, 3), QStringLiteral("12.5*m3/h"));
  // The status answer keeps its brackets in the table and in SYSSTATUS, unlike the measured
  // values.
  EXPECT_EQ(p.cell(1, 6), QStringLiteral("(0;1)"));
  // The entry says 7:312; the order adds attribute .0, pads the number to four digits and asks
  // with "(1)".
  EXPECT_TRUE(p.link.sim.orders().contains(QStringLiteral("R1 7:0312.0(1)")));

  // A column name cannot be bound as a parameter, so it is inserted as text, while the device
  // number is bound.
  const QString sql = QStringLiteral("select %1 from MB_EK_PARAMetric where DEVNUM = :p1");
  auto column = [&](const char *c) { return p.value(sql.arg(QLatin1String(c)), {kDevice}); };
  EXPECT_EQ(p.count(QStringLiteral("select count(*) from MB_EK_PARAMetric")), 1);
  EXPECT_DOUBLE_EQ(column("PRESSUREB").toDouble(), 1.01325);
  EXPECT_DOUBLE_EQ(column("TEMPERATUREB").toDouble(), 20);
  EXPECT_DOUBLE_EQ(column("STANDARTGASCONS").toDouble(), 12.5);
  EXPECT_DOUBLE_EQ(column("STANDARTGASCONSFLOW2").toDouble(), 7.25);
  EXPECT_EQ(column("SERIALNUMBER").toLongLong(), kDevice);
  EXPECT_EQ(column("SYSSTATUS").toString().trimmed(), QStringLiteral("(0;1)"));
  // The answer 6*h becomes the time 06:00.
  EXPECT_EQ(column("DAYBEGIN").toTime(), QTime(6, 0));
  EXPECT_EQ(column("NAMENABOR").toString().trimmed(), QStringLiteral("Два потока"));
  // Not read in this run: NULL, never a value of an earlier run.
  EXPECT_TRUE(column("CORRFACTOR").isNull());
  EXPECT_TRUE(column("ENERGY").isNull());

  // The next run stores its own row; an empty day start is stored as 10:00.
  p.page.vledLis200ReadyToOrderVirtArcClick(0);
  p.page.sgLis200ViewOnlineMini->item(0, 7)->setText(QString());
  // With the entry gone from the database, the click below loads the set without a day start, and
  // the second run has no value for it.
  p.exec(QStringLiteral("DELETE FROM GROUP_PARAM WHERE PARAMNAME = :p1"), {QStringLiteral("Начало суток(2:141)")});
  p.page.vledLis200ReadyToOrderVirtArcClick(0);
  ASSERT_TRUE(p.page.Lis200ReadSingleListPrm());
  // Matches the second row alone, since the first run stored 06:00:00.
  EXPECT_EQ(p.value(QStringLiteral("select count(*) from MB_EK_PARAMetric where DAYBEGIN = '10:00:00'")).toInt(), 1);
}

TEST(Lis200ParamSets, StoredColumnsFollowTheDeviceType)
{
  const QPair<const char *, int> cases[] = {{"EK290", 52}, {"TC220", 20}, {"EK280", 32}};
  for (const auto &[type, columns] : cases) {
    // A new page and database for each type, so the selects below can do without a filter and see
    // one row.
    SetPage p{QLatin1String(type)};
    EXPECT_EQ(Lis200SetColumns(QLatin1String(type)).size(), columns) << type;
    // The key is computed from the type, because a set stored under another type's key would not
    // be listed. The set names 2:310 for all three types, so an empty flow column comes from the
    // type and not from the set.
    p.addSet(1, QStringLiteral("Набор"), Lis200SetProtocolKey(QStringLiteral("Lis200"), QLatin1String(type)),
             {QStringLiteral("(1:180)"), QStringLiteral("(2:310)")});
    p.choose(QStringLiteral("Набор"));
    ASSERT_TRUE(p.page.Lis200ReadSingleListPrm()) << type;
    EXPECT_EQ(p.value(QStringLiteral("select SERIALNUMBER from MB_EK_PARAMetric")).toLongLong(), kDevice) << type;
    // A TC220 row has no flow rate at standard conditions.
    EXPECT_EQ(p.value(QStringLiteral("select STANDARTGASCONS from MB_EK_PARAMetric")).isNull(),
              QLatin1String(type) == QLatin1String("TC220"))
        << type;
  }
}

TEST(Lis200ParamSets, AnswersAndAddresses)
{
  // The number is what stands before the asterisk. "*12" has nothing there and "abc" is no number,
  // so both give nullopt rather than zero.
  EXPECT_EQ(Lis200SetNumber(QStringLiteral("12.5*bar")), 12.5);
  EXPECT_EQ(Lis200SetNumber(QStringLiteral("*12")), std::nullopt);
  EXPECT_EQ(Lis200SetNumber(QStringLiteral("abc")), std::nullopt);
  // The suffix _1 is part of the address, and an address without a column, such as 9:999, gives an
  // empty name instead of an error.
  const QPair<const char *, const char *> columns[] = {
      {"7:312", "PRESSUREB"},     {"6:312", "TEMPERATUREB"},   {"6:210", "MEASPRESSURE"}, {"5:310_1", "CORRFACTOR"},
      {"27:310_1", "PRESSUREFLOW2"}, {"27:312_1", "PRESSUREBFLOW2"}, {"22:310", "STANDARTGASCONSFLOW2"}, {"9:999", ""}};
  for (const auto &[address, column] : columns)
    EXPECT_EQ(Lis200SetColumn(QLatin1String(address)), QLatin1String(column)) << address;
  // Spaces and the order letters inside the brackets are dropped; text without brackets, as in the
  // next check, has no address.
  EXPECT_EQ(Lis200SetAddress(QStringLiteral("Серийный номер( W1 1:180 )")), QStringLiteral("1:180"));
  EXPECT_EQ(Lis200SetAddress(QStringLiteral("Время")), std::nullopt);
  TLis200SetRun run;
  // A numeric column refuses an answer that holds no number, so it cannot be stored as zero.
  EXPECT_THROW(run.assign(QStringLiteral("2:310"), QStringLiteral("???")), std::invalid_argument);
}

TEST(Lis200ParamSets, EntryWithoutAddressStopsBeforeAnyExchange)
{
  SetPage p;
  // The good entry comes first on purpose: the order log must still be empty afterwards, which
  // shows that the entries are checked before the first order goes out.
  p.addSet(1, QStringLiteral("Неверный"), QStringLiteral("Lis200"), {QStringLiteral("(1:180)"), QStringLiteral("Без адреса()")});
  p.choose(QStringLiteral("Неверный"));
  p.page.btnLis200ReadAlwaysListPrmClick();
  // This button stops a repeated run, so it is enabled while one is active and disabled once the
  // bad set has ended it.
  EXPECT_TRUE(p.page.btnLis200ReadSingleListPrm->isEnabled());
  EXPECT_FALSE(p.page.Lis200ReadSingleListPrm());
  ASSERT_EQ(p.messages.size(), 1);
  EXPECT_TRUE(p.messages[0].first.startsWith(QString(52, u' ') + QStringLiteral("Записанный параметр набора неверен!")));
  EXPECT_EQ(p.messages[0].second, int(QMessageBox::Critical));
  EXPECT_TRUE(p.link.sim.orders().isEmpty());
  EXPECT_FALSE(p.page.btnLis200ReadSingleListPrm->isEnabled());  // "Стоп" was pressed
  // The failed set is also no longer the chosen one.
  EXPECT_EQ(p.page.vledLis200ReadyToOrderVirtArc->item(0, 1)->text(), QStringLiteral("Нет"));
}

TEST(Lis200ParamSets, PeriodsOfTheBoxAndOfStart)
{
  SetPage p;
  p.addSet(1, QStringLiteral("Набор"), QStringLiteral("Lis200"), {QStringLiteral("(1:180)")});
  p.choose(QStringLiteral("Набор"));
  p.page.cbbPeriod->setCurrentIndex(1);  // 5 minutes on the box alone
  p.page.cbbPeriodChange();
  // Five minutes are 300000 ms. Changing the box sets the period and starts the timer, but the
  // first run comes due only after a whole period.
  EXPECT_EQ(p.page.schedule.delay, 300000);
  EXPECT_TRUE(p.page.TimerForRead->isActive());
  EXPECT_FALSE(p.page.schedule.periodicDue(p.link.clock.nowMs()));

  // One and three minutes come out 600 ms short, 60000 to 59400 and 180000 to 179400, while five
  // minutes stay exact.
  const QPair<const char *, qint64> starts[] = {{"1", 59400}, {"3", 179400}, {"5", 300000}};
  for (const auto &[minutes, period] : starts) {
    p.page.cbbPeriod->setEditText(QLatin1String(minutes));
    p.page.btnLis200ReadAlwaysListPrmClick();
    EXPECT_EQ(p.page.schedule.delay, period) << minutes;
    EXPECT_TRUE(p.page.schedule.periodicDue(p.link.clock.nowMs())) << minutes;  // the first at the next check
    p.page.btnLis200ReadSingleListPrmClick();
  }

  // A run counts also when it fails: the next comes a period later.
  p.page.btnLis200ReadAlwaysListPrmClick();
  p.page.link = [] { return nullptr; };
  // This run is due at once and fails on the null link, which gives the one message. busy must be
  // cleared on that path too, or later runs would be held back.
  p.page.TimerForReadTimer();
  EXPECT_EQ(p.messages.size(), 1);
  EXPECT_FALSE(p.page.schedule.busy);
  p.page.TimerForReadTimer();
  EXPECT_EQ(p.messages.size(), 1);
  // One millisecond more than the period, so the next check is due; with the link back, it stores
  // the first row.
  p.link.clock.advance(300001);
  p.page.link = [&p] { return &p.link.cc; };
  p.page.TimerForReadTimer();
  EXPECT_EQ(p.count(QStringLiteral("select count(*) from MB_EK_PARAMetric")), 1);
}

TEST(Lis200ParamSets, DailyRunAtTheSetTime)
{
  SetPage p;
  p.addSet(1, QStringLiteral("Суточный"), QStringLiteral("Lis200"), {QStringLiteral("(1:180)")}, QStringLiteral("08:00"));
  p.choose(QStringLiteral("Суточный"));
  // The daily time, 08:00, has already passed on this day, so the first check runs the set at once
  // and moves nextDaily to 08:00 on the 18th.
  p.page.btnLis200ActivateSelectedVirtArchiveClick();  // at 09:00
  EXPECT_TRUE(p.page.btnLis200DeActivateSelectedVirtArchive->isEnabled());
  p.now = p.now.addSecs(1);
  p.page.TimerForReadArcTimer();
  EXPECT_EQ(p.count(QStringLiteral("select count(*) from MB_EK_PARAMetric")), 1);
  EXPECT_EQ(p.page.schedule.nextDaily, QDateTime(QDate(2026, 12, 18), QTime(8, 0)));
  // A second check at the same time must not run the set again.
  p.page.TimerForReadArcTimer();
  EXPECT_EQ(p.count(QStringLiteral("select count(*) from MB_EK_PARAMetric")), 1);
  // While another run is busy a due run waits for the next check.
  p.now = QDateTime(QDate(2026, 12, 18), QTime(8, 0, 1));
  p.page.schedule.busy = true;
  p.page.TimerForReadArcTimer();
  p.page.schedule.busy = false;
  EXPECT_EQ(p.count(QStringLiteral("select count(*) from MB_EK_PARAMetric")), 1);
  // The run held back by busy was not lost: nextDaily stayed in the past, so this check carries it
  // out.
  p.page.TimerForReadArcTimer();
  EXPECT_EQ(p.count(QStringLiteral("select count(*) from MB_EK_PARAMetric")), 2);
  p.page.btnLis200DeActivateSelectedVirtArchiveClick();
  EXPECT_FALSE(p.page.TimerForReadArc->isActive());
}

TEST(Lis200ParamSets, WritesRowOneIntoTheDevice)
{
  SetPage p;
  p.addSet(1, QStringLiteral("Запись"), QStringLiteral("Lis200"), {QStringLiteral("Значение(4:150)")});
  p.choose(QStringLiteral("Запись"));
  p.page.chkWriteNaborToDevice->setChecked(true);
  p.page.chkWriteNaborToDeviceClick();
  // In write mode the table has the entries in row 0, without a time column, and the values to
  // send in row 1.
  EXPECT_EQ(p.page.sgLis200ViewOnlineMini->rowCount(), 2);
  EXPECT_EQ(p.cell(0, 0), QStringLiteral("Значение(4:150)"));
  // Row 1 is still empty, so the button only reports it. The comparison of the order log below
  // would show any order sent here.
  p.page.btnLis200ReadAlwaysListPrmClick();
  ASSERT_EQ(p.messages.size(), 1);
  EXPECT_TRUE(p.messages[0].first.startsWith(QStringLiteral("Не все записываемые")));
  p.page.sgLis200ViewOnlineMini->setItem(1, 0, new QTableWidgetItem(QStringLiteral("12/5")));
  p.page.btnLis200ReadAlwaysListPrmClick();
  // The slash in a value is sent as "|", as on the console.
  EXPECT_EQ(p.link.sim.orders(), QStringList{QStringLiteral("W1 4:0150.0(12|5)")});
  ASSERT_EQ(p.messages.size(), 2);
  EXPECT_EQ(p.messages[1].first, QStringLiteral("Запись параметров завершена!"));
}

TEST(Lis200ParamSets, SavesTheTableAsText)
{
  // A filled cell becomes column:(text) and a space, and empty cells are skipped. The third row
  // has an empty first cell, so its 2:(x) continues the line of the row before; nothing follows
  // the last line.
  EXPECT_EQ(Lis200SetTableText({{"Время", "Номер"}, {"09:00", "1"}, {"", "", "x"}, {"10:00", ""}}),
            QStringLiteral("0:(Время) 1:(Номер) \r\n0:(09:00) 1:(1) 2:(x) \r\n0:(10:00) "));
  SetPage p;
  const QString file = p.app.dir.filePath(QStringLiteral("table.txt"));
  // The existing content must survive, since the table is appended to the file.
  testsupport::writeBytes(file, "before");
  p.page.chooseSaveFile = [&file] { return file; };
  p.page.sgLis200ViewOnlineMini->setItem(0, 0, new QTableWidgetItem(QStringLiteral("A")));
  p.page.btnSaveParamInFileClick();
  EXPECT_EQ(testsupport::readBytes(file), QByteArray("before0:(A) "));
}

TEST(Lis200ParamSets, SetOfTheParameterFile)
{
  SetPage p;
  // Written before the view is opened, because that is when the sets are listed. Of the two
  // sections only the Lis200 one appears.
  testsupport::writeBytes(p.app.dir.filePath(QStringLiteral("NaborParam.ini")),
                          "[Lis200 Day]\r\nP1=Serial(1:180)\r\nP2=(2:310)\r\n[Modbus EK]\r\nP1=(1)\r\n");
  p.page.btn4Click();
  ASSERT_EQ(p.page.vledLis200ReadyToOrderListPrm->rowCount(), 1);
  p.page.vledLis200ReadyToOrderListPrmClick(0);
  EXPECT_EQ(p.page.NameNabor, QStringLiteral("Lis200 Day"));
  // Places after the last parameter are empty strings, here the third.
  EXPECT_EQ(p.page.ListParamLis200().mid(0, 3), (QStringList{"Serial(1:180)", "(2:310)", ""}));
  // P2 stands in column 1, so a set from the file starts in column 0 with no time column, unlike a
  // set from the database.
  EXPECT_EQ(p.cell(0, 1), QStringLiteral("(2:310)"));
}
