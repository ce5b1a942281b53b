// The device card's commands offscreen: the window's side stands in as hooks that record what they get.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>

#include "QuickReadSupport.h"
#include "common/IniFile.h"
#include "reader/ReaderState.h"
#include "reader/gui/DeviceCard.h"
#include "reader/gui/DeviceCardCommands.h"
#include "reader/gui/FrameModbusReadout.h"
#include "reader/gui/ReaderEditing.h"

using namespace quorvel;
using namespace quorvel::reader;
using namespace quorvel::testing;

namespace {

TEST(DeviceCardCommands, Rules)
{
  // The protocol named in the caption comes first in each expected list, followed by the other one
  // the type can use. A TC220 has no second one, and the type still matches when written in lower
  // case as fc1.
  const struct {
    const char *caption, *type;
    QStringList choices;
  } protocols[] = {
      {"Газ  EK280 № 1 Lis200", "EK280", {"Lis200", "Modbus"}},
      {"Газ  TC220 № 1 Lis200", "TC220", {"Lis200"}},
      {"Газ  QSonic № 1 MMS", "QSonic", {"MMS", "Modbus"}},
      {"Газ  EK270 № 1 Modbus", "EK270", {"Modbus", "Lis200"}},
      {"Газ  FC1 № 1 Modbus", "fc1", {"Modbus", "MMS"}},
  };
  for (const auto &p : protocols)
    EXPECT_EQ(CardProtocolChoices(QString::fromUtf8(p.caption), QString::fromUtf8(p.type)), p.choices) << p.caption;
  EXPECT_TRUE(ReportNeedsSubordination(QStringLiteral("Неразобранные  EK280 № 1 Lis200"), 0));
  // The same ordinary caption is tried on both sides of the limit: 3 still needs subordination, 4
  // no longer does.
  EXPECT_TRUE(ReportNeedsSubordination(QStringLiteral("Газ  EK280 № 1 Lis200"), 3));
  EXPECT_FALSE(ReportNeedsSubordination(QStringLiteral("Газ  EK280 № 1 Lis200"), 4));
  // A flow number is appended to the device number, 12345678.2, while flow 0 leaves the bare
  // number.
  EXPECT_EQ(ReportTitle(QStringLiteral("Lis200"), QStringLiteral("EK290"), 12345678, 2),
            QStringLiteral("Формирование отчёта Lis200 по прибору EK290 №12345678.2"));
  EXPECT_EQ(ReportTitle(QStringLiteral("MMS"), QStringLiteral("FC1"), 7, 0),
            QStringLiteral("Формирование отчёта MMS по прибору FC1 №7"));
}

// A real card and its commands on a test database, with hooks that store what the window would
// have been asked to do. The database, state, context and controls are declared first because
// editing, card and actions are built from them in that order.
struct CardRig {
  CardRig()
      : editing(st, &db.db), card(new TFrameLis200ViewDeviceDetails(editing, nullptr)),
        actions(*new TDeviceCardActions(*card, ctx, st, controls))  // owned by the card
  {
    db.customer(10, QStringLiteral("Газ"), QStringLiteral("Тверь"));
    // The device belongs to customer 10 and has the same number, type and protocol as the state
    // below, so the commands find matching data in both places.
    db.device(12345678, QStringLiteral("EK290"), 10);
    st.NumberDevice = 12345678;
    st.TypeDevice = QStringLiteral("EK290");
    st.ProtocolDev = QStringLiteral("Lis200");
    st.nameQS = QStringLiteral("Газ  EK290 № 12345678 Lis200");
    actions.database = &db.db;
    actions.quorvelIni = db.app.ini();
    actions.showInfo = [this](const QString &t) { infos << t; };
    actions.showPage = [this](const QString &f) { pages << f; };
    // Returning true tells the command that the tree has the node; a test replaces the hook to
    // play a tree without it.
    actions.selectNode = [this](const QString &t) {
      selected << t;
      return true;
    };
  }
  // The body runs before the members are destroyed, so the card, and the actions it owns, go while
  // the state, context and controls they refer to still exist.
  ~CardRig() { delete card; }
  // Reads back the TreeViewIndex section, where the commands leave the number and kind of the
  // selected node.
  QString ini(const char *key) const
  {
    return common::IniFile(db.app.ini()).readString(QStringLiteral("TreeViewIndex"), QLatin1String(key));
  }

  QuickReadDb db;
  ReaderState st;
  readout::ReadoutContext ctx;
  readout::HeadlessControls controls;
  TReaderEditing editing;
  TFrameLis200ViewDeviceDetails *card;
  TDeviceCardActions &actions;
  QStringList infos, pages, selected;
};

TEST(DeviceCardCommands, Report)
{
  CardRig r;
  QStringList titles;
  // Joins frame and title into one string, so a single comparison covers both.
  r.actions.prepareReport = [&](const QString &frame, const QString &title, int) { titles << frame + u'|' + title; };
  // The flow dialog closed: nothing opens, the button comes back.
  r.actions.askFlow = [] { return 2; };
  r.actions.btn6Click();
  EXPECT_TRUE(r.pages.isEmpty());
  EXPECT_TRUE(r.card->btn6->isEnabled());
  // The selection is written to the ini even though closing the dialog meant that no report
  // followed.
  EXPECT_EQ(r.ini("Index"), QStringLiteral("12345678"));
  EXPECT_EQ(r.ini("IndexType"), QStringLiteral("Device"));
  // "Поток 2".
  r.actions.askFlow = [] { return 7; };
  r.actions.btn6Click();
  // The chosen flow becomes part of the node text that is looked up in the tree, 12345678.2, and
  // the same text ends the title.
  EXPECT_EQ(r.selected.last(), QStringLiteral("12345678.2"));
  EXPECT_EQ(titles, QStringList{QStringLiteral("frLis200Report|Формирование отчёта Lis200 по прибору EK290 №12345678.2")});
  EXPECT_EQ(r.pages, QStringList{QStringLiteral("frLis200Report")});
  EXPECT_TRUE(r.st.arrBOpenFrame[2]);
  // A device under a service folder, then no device node in the tree.
  r.st.nameQS = QStringLiteral("Неразобранные  EK290 № 12345678 Lis200");
  r.actions.btn6Click();
  ASSERT_EQ(r.infos.size(), 1);
  EXPECT_TRUE(r.infos[0].startsWith(QStringLiteral("Для создания отчета подчините узел потребителю.")));
  // The refusal also takes down the flag that the successful report had raised.
  EXPECT_FALSE(r.st.arrBOpenFrame[2]);
  r.st.nameQS = QStringLiteral("Газ  EK290 № 12345678 Lis200");
  r.actions.selectNode = [](const QString &) { return false; };
  r.actions.btn6Click();
  // Reading with value(1) gives an empty string if the second message is absent, so the check
  // fails without an index out of range.
  EXPECT_EQ(r.infos.value(1), QStringLiteral("Выберите прибор для создания отчёта!"));
  // Still the one page from the successful report: neither refused press opened another.
  EXPECT_EQ(r.pages.size(), 1);
}

TEST(DeviceCardCommands, FastReadoutPerProtocol)
{
  CardRig r;
  int connects = 0, disconnects = 0, quick = 0;
  r.actions.btnConnectClick = [&] { ++connects; };
  r.actions.btnDisconnectClick = [&] { ++disconnects; };
  bool stopDuringJob = false;
  // Runs inside btnFastReadoutClick, so these checks see the state in the middle of a job: the
  // caption already says stop, and mode and dialog flag are set before the job starts.
  r.actions.lis200QuickReadout = [&] {
    ++quick;
    EXPECT_EQ(r.card->btnFastReadout->text(), QStringLiteral("Остановить"));
    EXPECT_EQ(r.ctx.gwo_ROMode, 1);
    EXPECT_TRUE(r.ctx.gre_Settings.mbo_Dialog);
    if (stopDuringJob) {
      // The nested press takes the stop branch: it disconnects once, puts the caption back and
      // leaves the button disabled, since the outer job has not returned yet.
      r.actions.btnFastReadoutClick();  // "Остановить" while the job runs
      EXPECT_EQ(disconnects, 1);
      EXPECT_EQ(r.card->btnFastReadout->text(), QStringLiteral("Запуск"));
      EXPECT_FALSE(r.card->btnFastReadout->isEnabled());
    }
  };
  // A job that ends by itself: the next press starts another.
  r.actions.btnFastReadoutClick();
  EXPECT_EQ(quick, 1);
  EXPECT_EQ(r.card->btnFastReadout->text(), QStringLiteral("Запуск"));
  r.actions.btnFastReadoutClick();
  EXPECT_EQ(quick, 2);
  // Two jobs that ended by themselves touched neither connection hook; the LIS-200 job does not go
  // through btnConnectClick.
  EXPECT_EQ(connects, 0);
  EXPECT_EQ(disconnects, 0);
  stopDuringJob = true;
  r.actions.btnFastReadoutClick();
  // Three and not four: the nested press stopped the running job and did not start a new one.
  EXPECT_EQ(quick, 3);
  EXPECT_EQ(disconnects, 1);
  EXPECT_FALSE(r.actions.forCloseConnect);

  // Modbus: fresh records and the job.
  r.st.ProtocolDev = QStringLiteral("Modbus");
  // Holding the former record here keeps it alive, so a fresh one cannot land at the same address
  // and the inequality below proves a real replacement.
  auto old = std::make_shared<comm::TEKModbusParam>();
  r.ctx.EKMP = old;
  // A leftover value that the start has to set back to 1 before connecting.
  r.ctx.numcol = 9;
  r.actions.btnConnectClick = [&] {
    ++connects;
    EXPECT_TRUE(r.ctx.EnableConnectModbus);
    EXPECT_TRUE(r.ctx.paramMOdbusChaked);
    EXPECT_EQ(r.ctx.numcol, 1);
    EXPECT_NE(r.ctx.EKMP, old);
  };
  r.actions.btnFastReadoutClick();
  EXPECT_EQ(connects, 1);
  // The flag is up only for the connect call, where the hook saw it true, and is down again once
  // the press returns.
  EXPECT_FALSE(r.ctx.EnableConnectModbus);
}

// Plays the MMS page by writing each call into one list, so a test can check the order of the
// calls as well as their presence.
struct MmsPage : TMmsPageCommands {
  void btnConnMMSClick() override { calls << "connect"; }
  void btnDisConnMMSClick() override { calls << "disconnect"; }
  void btnReadoutArcMMSClick() override
  {
    calls << "read";
    // An empty std::function would throw when called, and the first read-out of the test runs
    // without a hook.
    if (duringRead)
      duringRead();
  }
  void btnMMSReadingArchiveClick() override { calls << "archive page"; }
  bool bErrorConnect() const override { return error; }
  void setErrorConnect(bool on) override { error = on; }
  void clearLog() override { calls << "clear log"; }
  void stopReadout(const QString &why) override { calls << "stop: " + why; }
  // Answers false even while duringRead runs, so a press during the read cannot be recognised as a
  // stop through this call.
  bool readoutRunning() const override { return false; }
  QStringList calls;
  bool error = false;
  std::function<void()> duringRead;
};

// The MMS fast read-out copies the options page's archive choice; the gas-quality box only for an FC1; the
// archives are read only when the connection came up.
TEST(DeviceCardCommands, MmsFastReadout)
{
  CardRig r;
  MmsPage mms;
  r.actions.mmsPage = &mms;
  r.st.ProtocolDev = QStringLiteral("MMS");
  const QString options = QStringLiteral("FrameEditingDevicesOptionsLis200"), page = QStringLiteral("MMSReadout");
  // Ticks three sources on the options page; the lambda below reads the matching boxes on the MMS
  // page, where they have other names, such as chkHoursArc against chkMMSArc1HourlyCounters.
  for (const char *box : {"chkHoursArc", "chkEventArc", "chkIntervalGQ"})
    r.controls.setValue(options, QLatin1String(box), QStringLiteral("checked"), true);
  const auto box = [&](const char *name) {
    return r.controls.value(page, QLatin1String(name), QStringLiteral("checked")).toBool();
  };
  r.st.TypeDevice = QStringLiteral("FC1");
  r.actions.btnFastReadoutClick();
  EXPECT_EQ(mms.calls, (QStringList{"clear log", "connect", "read"}));
  EXPECT_TRUE(box("chkMMSArc1HourlyCounters") && box("chkMMSArc4EventLog") && box("chkMMSArc7IntervalGQ"));
  EXPECT_FALSE(box("chkMMSArc2DailyCounters"));
  // The white style goes to each of the seven boxes, whether its archive was chosen or not.
  for (const char *name : {"chkMMSArc1HourlyCounters", "chkMMSArc2DailyCounters", "chkMMSArc3Errors", "chkMMSArc4EventLog",
                           "chkArc5SysParam", "chkArc6MetParam", "chkMMSArc7IntervalGQ"})
    EXPECT_EQ(r.controls.value(page, QLatin1String(name), QStringLiteral("styleSheet")).toString(),
              QStringLiteral("color: white;"))
        << name;
  // The read-out ended by itself: the next press reads again; a press during the read stops it.
  EXPECT_EQ(r.card->btnFastReadout->text(), QStringLiteral("Запуск"));
  EXPECT_FALSE(r.actions.EnableConnectMMS);
  // The second press happens inside the read call, so its stop entry comes after the second "read"
  // in a list that still holds the first run.
  mms.duringRead = [&] {
    EXPECT_EQ(r.card->btnFastReadout->text(), QStringLiteral("Остановить"));
    r.actions.btnFastReadoutClick();
  };
  r.actions.btnFastReadoutClick();
  EXPECT_EQ(mms.calls, (QStringList{"clear log", "connect", "read", "clear log", "connect", "read",
                                    "stop: Считывание остановлено оператором."}));
  EXPECT_EQ(r.card->btnFastReadout->text(), QStringLiteral("Запуск"));
  EXPECT_FALSE(r.actions.EnableConnectMMS);

  mms.calls.clear();
  // The gas-quality choice is still ticked on the options page and the MMS box is still on from
  // the FC1 run, so the last check proves that a QSonic switches the box off.
  r.st.TypeDevice = QStringLiteral("QSonic");
  r.actions.btnConnectClick = nullptr;
  // Records the connect as usual and then raises the error flag, which is what must keep "read"
  // out of the list.
  struct FailingPage : MmsPage {
    void btnConnMMSClick() override { MmsPage::btnConnMMSClick(), error = true; }
  } failing;
  r.actions.mmsPage = &failing;
  r.actions.btnFastReadoutClick();
  EXPECT_EQ(failing.calls, (QStringList{"clear log", "connect"}));
  EXPECT_FALSE(box("chkMMSArc7IntervalGQ"));
}

TEST(DeviceCardCommands, PagesAnalysisOptionsAndDeletion)
{
  CardRig r;
  readout::ReadoutContext pageCtx;
  TFrameModbusReadout page(pageCtx, nullptr);
  ConnectionRows rows;
  page.connectionRows = &rows;
  r.actions.modbusPage = &page;
  r.st.ProtocolDev = QStringLiteral("Modbus");
  // Row 3 holds the transfer kind: "Архив" opens panel 1 of the Modbus page and ASCII panel 0.
  for (const char *tip : {"Архив", "ASCII"}) {
    rows.rows[3] = QString::fromUtf8(tip);
    // A page whose flag is up is not opened again, so without this the second pass would test
    // nothing.
    r.st.clearOpenFrameFlags();
    r.actions.btnReadOutClick();
    EXPECT_EQ(page.shownPanel(), rows.rows[3] == QStringLiteral("Архив") ? 1 : 0) << tip;
    EXPECT_TRUE(r.st.arrBOpenFrame[6]);
    EXPECT_TRUE(r.card->btnReadOut->isEnabled());
  }
  r.actions.btnReadOutClick();  // the page is shown already
  // One page for each pass of the loop; the extra press added none.
  EXPECT_EQ(r.pages.size(), 2);

  int analyses = 0, deletions = 0;
  r.actions.startAnalysis = [&] { ++analyses; };
  r.actions.btnViewResultsClick();
  EXPECT_EQ(analyses, 1);
  EXPECT_EQ(r.ini("Index"), QStringLiteral("12345678"));

  QStringList choices;
  r.actions.setProtocolChoices = [&](const QStringList &c) { choices = c; };
  const QString options = QStringLiteral("FrameEditingDevicesOptionsLis200");
  const auto control = [&](const char *name, const char *property) {
    return r.controls.value(options, QLatin1String(name), QLatin1String(property));
  };
  r.ctx.gre_Settings.mst_KeyCode = QStringLiteral("87654321");
  // The modem type is stored with a trailing blank, which must be gone when it reaches
  // prepareModemPage.
  r.db.exec(QStringLiteral("INSERT INTO Lis200_option (DEVNUM, TYPEMODEM) VALUES (:p1, :p2)"),
            {12345678, QStringLiteral("Siemens MC35i ")});
  QList<qint64> expanded;
  QStringList rangeItems, modems;
  r.actions.expandPanelOf = [&](qint64 n) { expanded << n; };
  // Records item and state as one text, so "1:0" means that item 1 was switched off.
  r.actions.setRangeItemEnabled = [&](int item, bool on) { rangeItems << QStringLiteral("%1:%2").arg(item).arg(on); };
  r.actions.prepareModemPage = [&](const QString &type) { modems << type; };
  // Only the caption changes to TC220 while TypeDevice is still EK290, so the single protocol and
  // the disabled range item show that the caption decides.
  r.st.nameQS = QStringLiteral("Газ  TC220 № 12345678 Lis200");
  r.actions.btnChangeDeviceOptionsClick();
  EXPECT_EQ(choices, QStringList{QStringLiteral("Lis200")});
  EXPECT_EQ(control("LEditPasswordDevice", "text").toString(), QStringLiteral("87654321"));
  EXPECT_FALSE(control("cbDevAddr", "visible").toBool());
  EXPECT_TRUE(control("cbbUserLevelDevice", "visible").toBool());
  EXPECT_EQ(expanded, QList<qint64>{12345678});
  // No session counter: "от последнего сеанса" off, the two range pickers on.
  EXPECT_EQ(rangeItems, (QStringList{"0:1", "1:0", "2:1", "3:1"}));
  EXPECT_TRUE(control("dtpDateTimePickefromRORange", "enabled").toBool());
  EXPECT_TRUE(control("dtpDateTimePickertoRORange", "enabled").toBool());
  EXPECT_EQ(modems, QStringList{QStringLiteral("Siemens MC35i")});
  EXPECT_EQ(r.ctx.gre_Settings.mst_ModemType.trimmed(), QStringLiteral("Siemens MC35i"));
  r.st.clearOpenFrameFlags();
  rangeItems.clear();
  r.st.nameQS = QStringLiteral("Газ  EK290 № 12345678 Lis200");
  r.actions.btnChangeDeviceOptionsClick();
  // An EK290 gets its second range item back, and the pickers, on for the TC220, are off again.
  EXPECT_EQ(rangeItems, (QStringList{"0:1", "1:1", "2:1", "3:1"}));
  EXPECT_FALSE(control("dtpDateTimePickefromRORange", "enabled").toBool());
  EXPECT_TRUE(control("cbDevAddr", "visible").toBool());
  r.st.clearOpenFrameFlags();
  r.st.nameQS = QStringLiteral("Газ  FC1 № 12345678 Modbus");
  r.st.TypeDevice = QStringLiteral("FC1");
  r.actions.btnChangeDeviceOptionsClick();
  EXPECT_EQ(choices, (QStringList{QStringLiteral("Modbus"), QStringLiteral("MMS")}));
  // For an FC1 the page sets boolQS and locks the address type, even though the caption names
  // Modbus.
  EXPECT_TRUE(r.ctx.boolQS);
  EXPECT_FALSE(r.controls.value(QStringLiteral("FrameEditingDevicesOptionsLis200"), QStringLiteral("cbbTypeAddres"),
                                QStringLiteral("enabled"))
                   .toBool());
  choices.clear();
  r.actions.btnChangeDeviceOptionsClick();  // shown already
  EXPECT_TRUE(choices.isEmpty());

  r.actions.deleteSelectedNode = [&] { ++deletions; };
  r.actions.btnDeleteDeviceClick();
  EXPECT_EQ(deletions, 1);
}

}  // namespace

namespace {

// "Свойства" shows the settings of the protocol the card's caption names; a device whose connection is not
// set up yet names none, and its settings follow the protocol of its type.
TEST(DeviceCardCommands, OptionsShowTheSettingsOfTheDevicesProtocol)
{
  // The booleans say which settings panel must be visible. In the second case the caption's Modbus
  // wins over the MMS in the state; in the others the caption names no protocol.
  const struct {
    const char *caption, *protocol;
    bool lis200, mms, modbus;
  } cases[] = {{"Газ  QSonic № 12345678", "MMS", false, true, false},
               {"Газ  QSonic № 12345678 Modbus", "MMS", false, false, true},
               {"Газ  EK280 № 12345678", "Lis200", true, false, false}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.caption);
    // A new rig for each case, so no open-page flag from the previous one makes the options press
    // do nothing.
    CardRig r;
    r.st.nameQS = QString::fromUtf8(c.caption);
    r.st.ProtocolDev = QLatin1String(c.protocol);
    r.actions.btnChangeDeviceOptionsClick();
    const auto visible = [&](const char *panel) {
      return r.controls.value(QStringLiteral("FrameEditingDevicesOptionsLis200"), QLatin1String(panel),
                              QStringLiteral("visible"))
          .toBool();
    };
    EXPECT_EQ(visible("pnlInstrumentValuesEditor"), c.lis200);
    EXPECT_EQ(visible("pnlOptionQsonic"), c.mms);
    EXPECT_EQ(visible("pnlOptionModbus"), c.modbus);
  }
}

}  // namespace
