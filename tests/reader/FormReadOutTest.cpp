/*
 * Drives the reader's main window through its click handlers and checks the outcome in the
 * widgets, in ReaderState and in the ini file. Window supplies the services: a temporary program
 * folder, a headless database prompt and a clock that records pauses. Panels slide in real time,
 * so a test waits for the slide to end before it reads CollapseOrExpandPanel(), which is true for
 * a shut panel and false for an open one. Modal boxes block their caller, so their answers are
 * queued in a ModalDriver beforehand. The ReaderReports tests add connected Modbus and MMS
 * databases through ReportWindow.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QTableWidget>
#include <QTest>
#include <QTimeEdit>

#include "analysis/gui/Lis200ReportFrame.h"
#include "analysis/gui/MMSReportFrame.h"
#include "analysis/gui/ModBusReportFrame.h"
#include "analysis/gui/SettingForm.h"
#include "comm/Clock.h"
#include "common/DbConnectPrompt.h"
#include "common/GasTree.h"
#include "common/QuorvelIni.h"
#include "common/gui/GasTreeWidget.h"
#include "common/gui/PanelSliding.h"
#include "reader/ReaderState.h"
#include "reader/gui/DeviceCard.h"
#include "reader/gui/DeviceCardCommands.h"
#include "reader/gui/FrameEditingDevicesOptions.h"
#include "reader/gui/FrameModbusReadout.h"
#include "reader/gui/FrameEditingConnectionOptions.h"
#include "reader/gui/FormReadOut.h"
#include "reader/gui/ParameterSetFrames.h"
#include "reader/gui/FrameMMSReadout.h"
#include "reader/gui/FrameLis200Readout.h"
#include "analysis/gui/PanelIntegratedDeviceFilter.h"
#include "common/gui/ValueListEditor.h"
#include "readout/ReadoutContext.h"
#include "readout/ReadoutHelpers.h"
#include "support/ModalDriver.h"
#include "support/ProgramFolder.h"
#include "support/Screenshots.h"
#include "support/TemplateDatabase.h"
#include "analysis/MMSTestData.h"
#include "analysis/ModBusTestData.h"
#include "reports/ReportOutput.h"

using namespace quorvel;
using namespace quorvel::reader;
using common::TPanelSlidingVmdForMouse;

namespace {

// A clock whose pauses are recorded; each pause lets events run for a short real time.
class RecordingClock : public comm::Clock {
public:
  // This time moves only through wait(), so it does not depend on how fast the test runs.
  qint64 nowMs() const override { return m_now; }
  void wait(qint64 ms) override
  {
    // The hook runs before the pause is recorded and before events are processed, so it sees the
    // window exactly as it was when the pause was asked for.
    if (onWait)
      onWait(ms);
    waits << ms;
    // The clock advances by the full amount while about 20 ms really pass: a pause of 220 is
    // recorded as 220 and moves m_now by 220. The real wait is still needed, because slides
    // progress through events.
    m_now += ms;
    realWait(20);
  }
  QList<qint64> waits;
  std::function<void(qint64)> onWait;

private:
  qint64 m_now = 0;
};

// Members are destroyed in reverse order, so form, declared last, goes first while the services it
// was given by address are still alive. A new service belongs above it.
struct Window {
  testsupport::TempAppFolder app;
  ReaderState state;
  readout::ReadoutContext ctx;
  common::LoginState login;
  common::HeadlessDbConnectPrompt prompt;
  RecordingClock clock;
  TDM dm;
  std::unique_ptr<TFormReadOut> form;

  // `more` completes the services before the window is made.
  explicit Window(const FrameCreationHooks &hooks = {}, const std::function<void(TFormReadOut::Services &)> &more = {})
  {
    TFormReadOut::Services s;
    s.dm = &dm;
    s.state = &state;
    s.ctx = &ctx;
    s.login = &login;
    s.prompt = &prompt;
    s.clock = &clock;
    s.frameHooks = hooks;
    // Runs after the standard services are set, so it can replace them as well as add to them.
    if (more)
      more(s);
    form = std::make_unique<TFormReadOut>(s);
  }
  TPanelSlidingVmdForMouse *panel(const char *name) const { return form->panel(QLatin1String(name)); }
  static void waitSlide(common::TPanelSlidingVmd *p)
  {
    // Returns at once when nothing slides. After 20 seconds it records a failure but lets the test
    // go on.
    EXPECT_TRUE(QTest::qWaitFor([p] { return !p->IsSliding(); }, 20000));
  }
  // A device or customer node in the window's tree.
  common::TreeItem *node(common::TreeItem *parent, const QString &text, bool customer)
  {
    // A null parent makes a top-level node. The attached data object is what tells a customer from
    // a device, since the text alone does not.
    common::GasTreeView &tree = form->pnlwthtrvw1->tvUchet()->tree();
    common::TreeItem *n = tree.add(parent, text);
    if (customer)
      n->setData(new common::TGasConsumer(n, nullptr));
    else
      n->setData(new common::TGasDevice(n, nullptr));
    return n;
  }
};

}  // namespace

TEST(FormReadOut, FramesCreatedOnceInOrderWithNameTable)
{
  Window w;
  EXPECT_EQ(w.form->windowTitle(), "КВОРВЕЛ - Считыватель мультифункциональный");
  const auto frames = w.form->frames.inOrder();
  // The creation table and inOrder() have to agree index by index: frame i bears the global name
  // and class name of row i.
  const auto &table = FrameCreationTable();
  for (size_t i = 0; i < frames.size(); ++i) {
    ASSERT_NE(frames[i], nullptr) << i;
    EXPECT_EQ(frames[i]->objectName(), QLatin1String(table[i].global));
    EXPECT_EQ(frames[i]->frameClassName(), QLatin1String(table[i].className));
    EXPECT_EQ(frames[i]->size(), QSize(1024, 664));
    EXPECT_EQ(frames[i]->parentWidget(), w.form->pnlEditingDevicesOptions);
    // Frames are created hidden; an entry of the top bar brings one out later.
    EXPECT_FALSE(frames[i]->isVisibleTo(w.form.get()));
  }
  const QStringList names{"frLis200Report", "frMMSReport", "frModBusReport", "FrameDevicesClusterOptionsMMS",
                          "EditingDevices", "FrameEditingDevicesOptionsLis200", "Lis200Readout", "MMSReadout",
                          "ModbusReadout", "FrameQuorvelADP"};
  // The first column of the state's name table follows this list of ten names, so kFrameNameRows
  // must not exceed it.
  for (int row = 0; row < kFrameNameRows; ++row)
    EXPECT_EQ(w.state.sNameComponentOfFrame[size_t(row)][0], names[row]);
  auto *archives = qobject_cast<TFrameViewAllTypesArchives *>(w.form->frames.FrameViewAllTypesArchives);
  ASSERT_NE(archives, nullptr);
  EXPECT_EQ(archives->btn1->objectName(), "btn1");
  EXPECT_EQ(archives->sgViewAllTypesArchives->objectName(), "sgViewAllTypesArchives");

  // A second creator call creates nothing.
  const int before = int(w.form->findChildren<TReaderFrame *>().size());
  // Asking again for index 11 returns the existing frame, and repeating the whole creation leaves
  // the number of frames as it was.
  EXPECT_EQ(CreateFrame(w.form->frames, 11, w.form->pnlEditingDevicesOptions), frames[11]);
  CreateFrames(w.form->frames, w.form->pnlEditingDevicesOptions, w.state);
  EXPECT_EQ(int(w.form->findChildren<TReaderFrame *>().size()), before);
}

TEST(FormReadOut, FailedFrameCreationIsReported)
{
  QStringList reports;
  FrameCreationHooks hooks;
  // The hook runs before a frame is made and gets its global name, so throwing for one name makes
  // the creation fail at a chosen place.
  hooks.beforeCreate = [](const QString &global) {
    if (global == "EditingDevices")
      throw std::runtime_error("no memory");
  };
  hooks.report = [&](const QString &text) { reports << text; };
  Window w(hooks);
  ASSERT_EQ(reports.size(), 1);
  EXPECT_TRUE(reports[0].contains("EditingDevices")) << reports[0].toStdString();
  EXPECT_TRUE(reports[0].contains("no memory"));
  // Creation stops at the failure: the frame that comes before EditingDevices exists, while that
  // one and the later FrameQuorvelADP stay null. The window itself is still built, with one report
  // naming the frame and the cause.
  EXPECT_NE(w.form->frames.FrameDevicesClusterOptionsMMS, nullptr);
  EXPECT_EQ(w.form->frames.EditingDevices, nullptr);
  EXPECT_EQ(w.form->frames.FrameQuorvelADP, nullptr);
}

// The window implements the read-out's control interface by object name and keeps what a frame lacks.
TEST(FormReadOut, FrameControlsByName)
{
  Window w;
  EXPECT_TRUE(w.form->hasFrame("FormReadOut"));
  EXPECT_TRUE(w.form->hasFrame("Lis200Readout"));
  EXPECT_FALSE(w.form->hasFrame("NoSuchFrame"));
  // A control is addressed by frame name, object name and property name. The window's own controls
  // use "FormReadOut" as the frame.
  w.form->setValue("FormReadOut", "chkDisplayFastDefault", "checked", true);
  EXPECT_TRUE(w.form->chkDisplayFastDefault->isChecked());
  w.form->setValue("FrameViewAllTypesArchives", "btn1", "text", "Архивы");
  EXPECT_EQ(qobject_cast<TFrameViewAllTypesArchives *>(w.form->frames.FrameViewAllTypesArchives)->btn1->text(),
            "Архивы");
  w.form->setValue("Lis200Readout", "btnReadoutArc", "enabled", false);
  EXPECT_EQ(w.form->value("Lis200Readout", "btnReadoutArc", "enabled"), QVariant(false));
  EXPECT_FALSE(w.form->value("FormReadOut", "btnConnect", "enabled").toBool());

  // The read-out's long work disables the other top-bar entries and the settings picture of this window.
  w.ctx.controls = w.form.get();
  // Both calls reach the window through ctx.controls set above. The name passed is the entry that
  // stays usable; the analysis entry and img7 are switched off until EnableButton is called with
  // the same name.
  readout::DisableButton(w.ctx, "pnlsldngvmdfrmsDevices");
  EXPECT_FALSE(w.form->findChild<QWidget *>("img7")->isEnabled());
  EXPECT_FALSE(w.panel("pnlsldngvmdfrmsAnalizDan")->isEnabled());
  EXPECT_TRUE(w.panel("pnlsldngvmdfrmsDevices")->isEnabled());
  readout::EnableButton(w.ctx, "pnlsldngvmdfrmsDevices");
  EXPECT_TRUE(w.form->findChild<QWidget *>("img7")->isEnabled());
  EXPECT_TRUE(w.panel("pnlsldngvmdfrmsAnalizDan")->isEnabled());
}

// Opening the settings menu while the help menu is open waits for the help menu to close and 220 ms more;
// a second click closes it and clears its link and PressButtonMainMenu.
TEST(FormReadOut, SettingsMenuAfterHelpMenu)
{
  Window w;
  w.form->show();
  auto *help = w.panel("pnlMenuHelp");
  auto *settings = w.panel("pnlsldngvmdfrmsMenuPrm");
  w.form->pnlMainMenuHelpClick();
  EXPECT_EQ(w.form->openPanel, help);
  Window::waitSlide(help);
  EXPECT_FALSE(help->CollapseOrExpandPanel());

  // Both start as false and are set inside the pause, so the test also fails if no pause takes
  // place.
  bool helpClosedAtPause = false, settingsStillShut = false;
  // Pauses from showing the window or opening the help menu are dropped, which lets the later
  // comparison demand exactly one pause of 220.
  w.clock.waits.clear();
  w.clock.onWait = [&](qint64) {
    // A panel still moving would not count as closed, so the end of the slide is checked too. At
    // the moment of the pause help must be fully shut and settings not yet started.
    helpClosedAtPause = help->CollapseOrExpandPanel() && !help->IsSliding();
    settingsStillShut = settings->CollapseOrExpandPanel() && !settings->IsSliding();
  };
  w.form->pnlMainMenuParametersClick();
  EXPECT_EQ(w.clock.waits, QList<qint64>{220});
  EXPECT_TRUE(helpClosedAtPause);
  EXPECT_TRUE(settingsStillShut);
  EXPECT_EQ(w.form->openPanel, settings);
  // An open menu keeps a link to the top-bar entry that opened it. The second click must clear it
  // together with openPanel.
  EXPECT_EQ(settings->FPanelSlidingVmdForMouse, w.panel("pnlMainMenuParameters"));
  EXPECT_TRUE(w.state.PressButtonMainMenu);
  EXPECT_EQ(w.state.SnameExpandPanel, "pnlsldngvmdfrmsMenuPrm");
  Window::waitSlide(settings);
  EXPECT_FALSE(settings->CollapseOrExpandPanel());

  w.form->pnlMainMenuParametersClick();
  Window::waitSlide(settings);
  EXPECT_TRUE(settings->CollapseOrExpandPanel());
  EXPECT_EQ(w.form->openPanel, nullptr);
  EXPECT_EQ(settings->FPanelSlidingVmdForMouse, nullptr);
  EXPECT_FALSE(w.state.PressButtonMainMenu);
}

// An entry whose flag is set opens nothing; once the flags are cleared it opens its panel again.
TEST(FormReadOut, EntryWithSetFlagOpensNothing)
{
  Window w;
  w.form->show();
  auto *quick = w.panel("pnlsldngvmdfrmsQuickRead");
  auto *databases = w.panel("pnlsldngvmdfrmsDataBase");
  // Nothing was clicked so far: the window opens the quick-read panel by itself when shown and
  // sets flag 0 for it.
  Window::waitSlide(quick);
  EXPECT_EQ(w.form->openForm, quick);
  EXPECT_TRUE(w.state.arrBOpenFrame[0]);

  // Flag 0 is set, so the click returns early, without even the pause that a change of panels
  // takes.
  w.form->pnlsldngvmdClick();
  EXPECT_EQ(w.form->openForm, quick);
  EXPECT_TRUE(w.clock.waits.isEmpty());

  w.form->pnlsldngvmd13Click();
  EXPECT_EQ(w.form->openForm, databases);
  EXPECT_EQ(w.clock.waits, QList<qint64>{220});
  // No waitSlide is needed for the old panel: the new one starts only after the old has closed and
  // the 220 ms have passed. Flag 0 is cleared and flag 3 set in the same step.
  EXPECT_TRUE(quick->CollapseOrExpandPanel());
  EXPECT_TRUE(w.state.arrBOpenFrame[3]);
  EXPECT_FALSE(w.state.arrBOpenFrame[0]);
  Window::waitSlide(databases);
  // The frame was created on pnlEditingDevicesOptions and is moved into the sliding panel when its
  // entry opens.
  EXPECT_EQ(w.form->frames.FrameQuorvelADP->parentWidget(), databases);
  EXPECT_TRUE(w.form->frames.FrameQuorvelADP->isVisible());

  w.form->pnlsldngvmd13Click();
  EXPECT_EQ(w.form->openForm, databases);
  // Clearing the flags is what makes an entry respond again. The databases panel is open at this
  // point, and the quick-read entry takes its place.
  w.state.clearOpenFrameFlags();
  w.form->pnlsldngvmdClick();
  EXPECT_EQ(w.form->openForm, quick);
}

TEST(FormReadOut, TopBarLayout)
{
  Window w;
  // 2 is the gap between neighbours and 200 the x where the second group of entries starts. The
  // expected positions below are built from these two and the widths 42, 36, 135 and 1.
  w.form->ShowLeftBtn(2, 200);
  QWidget *bar = w.form->pnlTopMenuBars;
  auto at = [bar](const char *name) { return bar->findChild<QWidget *>(QLatin1String(name))->geometry(); };
  EXPECT_EQ(at("pnlMainMenuFile").topLeft(), QPoint(0, 1));
  // The file entry is 42 wide, so the first splitter stands at 44, Revers at 44 + 1 + 2 = 47 and
  // Forward at 47 + 36 + 2 + 1 + 2 = 88.
  EXPECT_EQ(at("pnlSplitter1").topLeft(), QPoint(42 + 2, 1));
  EXPECT_EQ(at("pnlsldngvmdfrmsRevers").topLeft(), QPoint(42 + 2 + 1 + 2, 4));
  EXPECT_EQ(at("pnlsldngvmdfrmsForward").topLeft(), QPoint(47 + 36 + 2 + 1 + 2, 4));
  EXPECT_FALSE(bar->findChild<QWidget *>("pnlSplitter2")->isVisibleTo(bar));
  // The sum is 125, one past Forward's right edge at 88 + 36 = 124. The hidden second splitter
  // stands between them in the list but adds no step that can be seen here.
  EXPECT_EQ(at("pnlSplitter3").x(), 42 + 1 + 36 + 1 + 36 + 4 * 2 + 1);
  EXPECT_EQ(at("pnlSplitter4").topLeft(), QPoint(200, 1));
  // The second group starts at 200: the splitter takes 1 and the gap 2, so the first entry is at
  // 203, the next splitter at 340 and Devices at 343.
  EXPECT_EQ(at("pnlsldngvmdfrmsReadBusChanel").x(), 203);
  EXPECT_EQ(at("pnlSplitter5").x(), 203 + 135 + 2);
  EXPECT_EQ(at("pnlsldngvmdfrmsDevices").x(), 343);
  // Five splitters with gaps and five entries with gaps: 200 + 15 + 685 = 900.
  EXPECT_EQ(at("pnlSplitter9").x(), 200 + 5 * (1 + 2) + 5 * (135 + 2));
  // These two are placed from the right edge of the 1024 wide window: help at 968, parameters at
  // 924.
  EXPECT_EQ(at("pnlMainMenuHelp").x(), 1024 - 42 - 14);
  EXPECT_EQ(at("pnlMainMenuParameters").x(), 1024 - 42 - 42 - 16);
  auto *report = static_cast<common::TPanelSlidingVmdForMousePainted *>(w.panel("pnlsldngvmdfrmsNodeReport1"));
  EXPECT_EQ(report->StcTextPanelSliding()->pos(), QPoint(50, 13));
  EXPECT_EQ(w.form->pnlsldngvmd_Slide->pos(), QPoint(0, 46));
  EXPECT_EQ(w.form->value("MMSReadout", "pnlsldngvmdOnline", "pos"), QVariant(QPoint(26, 135)));
}

// A left press on a frame's background closes the open help menu; a right press does not, but both lower a
// raised status bar.
TEST(FormReadOut, ClickAwayClosesOpenMenu)
{
  Window w;
  w.form->show();
  auto *help = w.panel("pnlMenuHelp");
  TReaderFrame *frame = w.form->frames.FrameQuorvelADP;
  w.form->pnlMainMenuHelpClick();
  Window::waitSlide(help);
  // The raised state is set directly, as only the lowering is of interest here.
  w.state.bStatusBarUP = true;
  // The right press comes first, while the menu is open, so that one menu can show both results:
  // it survives this press and closes at the left one.
  QTest::mousePress(frame, Qt::RightButton, {}, QPoint(500, 500));
  Window::waitSlide(help);
  EXPECT_FALSE(help->CollapseOrExpandPanel());
  EXPECT_FALSE(w.state.bStatusBarUP);
  QTest::mousePress(frame, Qt::LeftButton, {}, QPoint(500, 500));
  Window::waitSlide(help);
  EXPECT_TRUE(help->CollapseOrExpandPanel());
  EXPECT_EQ(w.form->openPanel, nullptr);
  // The stored name of the open menu is emptied along with the pointer, so that state and window
  // agree that no menu is open.
  EXPECT_TRUE(w.state.SnameExpandPanel.isEmpty());
}

TEST(FormReadOut, LeftButtons)
{
  Window w;
  // The selected button is known by the background of its caption, so the colour stands for the
  // selection.
  auto captionColour = [](TCaptionPanel *b) { return b->captionLabel()->palette().color(QPalette::Window); };
  EXPECT_EQ(captionColour(w.form->JvCPLeftBtnDevice), QColor(0xA0, 0xA0, 0xA4));
  EXPECT_NE(captionColour(w.form->JvCPLeftBtnReading), QColor(0xA0, 0xA0, 0xA4));
  // The grey moves: the new button takes it and the device button, selected at the start, loses
  // it.
  w.form->ChangeStateLeftBtn(w.form->JvCPLeftBtnReading);
  EXPECT_EQ(captionColour(w.form->JvCPLeftBtnReading), QColor(0xA0, 0xA0, 0xA4));
  EXPECT_NE(captionColour(w.form->JvCPLeftBtnDevice), QColor(0xA0, 0xA0, 0xA4));
  EXPECT_EQ(w.form->JvCPLeftBtnEditing->captionLabel()->text(), "Классика");
}

// Closing during a read-out asks; No keeps the window. A close deletes the panel-history files.
TEST(FormReadOut, CloseQueryAndClose)
{
  Window w;
  w.form->show();
  // The caption "Остановить" on the fast read-out button is what the window takes as a running
  // read-out. With another caption, as set further down, it closes without asking.
  w.form->setValue("Lis200ViewDeviceDetails", "btnFastReadout", "text", "Остановить");
  testsupport::ModalDriver driver;
  // The answer is queued before close(), because the box blocks that call until it is answered.
  driver.then(driver.message(QMessageBox::No));
  EXPECT_FALSE(w.form->close());
  EXPECT_TRUE(w.form->isVisible());
  EXPECT_EQ(driver.boxes, QStringList{"Предупреждение|Устройство подключено. Прервать считывание и выйти из программы?"});

  // 20 is the last file number that is deleted, and 21 lies just outside and has to survive.
  for (int n : {0, 7, 20, 21})
    testsupport::writeBytes(w.app.dir.filePath(QStringLiteral("my_panel%1.txt").arg(n)), "x");
  w.form->setValue("Lis200ViewDeviceDetails", "btnFastReadout", "text", "Считать");
  EXPECT_TRUE(w.form->close());
  for (int n : {0, 7, 20})
    EXPECT_FALSE(QFile::exists(w.app.dir.filePath(QStringLiteral("my_panel%1.txt").arg(n))));
  EXPECT_TRUE(QFile::exists(w.app.dir.filePath("my_panel21.txt")));
  // An accepted close also raises the cancel flag of the read-out.
  EXPECT_TRUE(w.state.gbo_UsrCancel);
}

TEST(FormReadOut, MaximiseHasNoEffect)
{
  Window w;
  w.form->show();
  const QSize size = w.form->size();
  // The result tells whether the command may go on: false means it was swallowed, true that it is
  // let through.
  EXPECT_FALSE(w.form->SysCommand(0xF030));
  // The second way to maximise, through Qt. The change arrives by events, hence the short wait
  // before state and size are compared.
  w.form->setWindowState(Qt::WindowMaximized);
  QTest::qWait(50);
  EXPECT_FALSE(w.form->windowState() & Qt::WindowMaximized);
  EXPECT_EQ(w.form->size(), size);
  EXPECT_TRUE(w.form->SysCommand(0xF120));
}

TEST(FormReadOut, FlowChoiceDialog)
{
  testsupport::ModalDriver driver;
  // The two answers are used in this order: Yes returns 6, No returns 7. The texts of both boxes
  // are equal, so the arguments of the first call have no influence on what is shown.
  driver.then(driver.message(QMessageBox::Yes)).then(driver.message(QMessageBox::No));
  EXPECT_EQ(MessageDlgCenter1("ignored", 1, 2), 6);
  EXPECT_EQ(MessageDlgCenter1(), 7);
  EXPECT_EQ(driver.boxes, QStringList({"Информация|Создать отчет", "Информация|Создать отчет"}));
}

// Deactivation stores the selected device's number; activation selects the device whose number equals it.
TEST(FormReadOut, SelectionSharedThroughTreeViewIndex)
{
  Window w;
  testsupport::writeBytes(w.app.ini(), "[TreeViewIndex]\r\n");
  common::TreeItem *customer = w.node(nullptr, "Горгаз", true);
  // The part after the dot is not stored: "123456.2" is written as 123456.
  common::TreeItem *ek290 = w.node(customer, "EK290 № 123456.2", false);
  // 12345 is also the beginning of the other device's number, so a search by prefix could stop at
  // the wrong node. Only the comparison of whole numbers finds this one.
  common::TreeItem *other = w.node(customer, "EK270 № 12345", false);
  common::GasTreeView &tree = w.form->pnlwthtrvw1->tvUchet()->tree();
  w.state.gbDBWasClose = true;  // the database part stays out of this test

  tree.setSelected(ek290);
  // false stands for losing the activation, which writes the selection; true reads it back.
  w.form->wmActivate(false);
  EXPECT_EQ(common::Quorvel_INIRead("TreeViewIndex", "Index", ""), "123456");
  EXPECT_EQ(common::Quorvel_INIRead("TreeViewIndex", "IndexType", ""), "Device");

  // The index is changed behind the window's back, the way another program sharing the ini would
  // do it. IndexType still says "Device" from the step before.
  common::Quorvel_INIWrite("TreeViewIndex", "Index", "12345");
  w.form->wmActivate(true);
  EXPECT_EQ(tree.selected(), other);

  tree.setSelected(customer);
  // For a customer the type becomes "Consumer", and activation then has to come back to the
  // customer node and not to a device.
  w.form->wmActivate(false);
  EXPECT_EQ(common::Quorvel_INIRead("TreeViewIndex", "IndexType", ""), "Consumer");
  w.form->wmActivate(true);
  EXPECT_EQ(tree.selected(), customer);
}

// A LocalDatabase changed while the reader was inactive is reopened, checked and logged in at the next
// activation; the LIS-200 option folders are repaired once per opening.
TEST(FormReadOut, ChangedLocalDatabaseReopensAtActivation)
{
  Window w;
  const QString first = w.app.dir.filePath("First.fdb");
  const QString second = w.app.dir.filePath("Second.fdb");
  testsupport::copyTemplateDatabase(first);
  testsupport::copyTemplateDatabase(second);
  testsupport::writeBytes(w.app.ini(), "[DatabaseConnection]\r\nLocalLogin=SYSDBA\r\n");
  common::Quorvel_INIWrite("DatabaseConnection", "LocalDatabase", first);
  ASSERT_TRUE(w.form->ExecActionConnectToDatabase("LocalFB", false));
  // The state is told which file is open, so at the first activation ini and state agree and the
  // connection stays as it is.
  w.state.PathAndNameDataBase = first;
  EXPECT_TRUE(w.form->actFileOpenLocalDB->isChecked());

  w.form->wmActivate(true);
  EXPECT_EQ(w.dm.IBDatabase1.databaseName(), first);
  // Only the ini changes. The window notices at the next activation, when the stored path no
  // longer equals the open one.
  common::Quorvel_INIWrite("DatabaseConnection", "LocalDatabase", second);
  w.form->wmActivate(true);
  EXPECT_TRUE(w.dm.IBDatabase1.connected());
  EXPECT_EQ(w.dm.IBDatabase1.databaseName(), second);
  EXPECT_EQ(w.state.PathAndNameDataBase, second);
  // The login is repeated for the new file; a mere change of the connection would not be enough.
  EXPECT_EQ(w.login.CurrentSequrityUser, "LocalUser");
}

// "Arbitrary" cancelled changes nothing; chosen, it falls back to the type the open database had.
TEST(FormReadOut, ArbitraryFallsBackToPreviousType)
{
  Window w;
  const QString db = w.app.dir.filePath("Q.fdb");
  testsupport::copyTemplateDatabase(db);
  testsupport::writeBytes(w.app.ini(), "[DatabaseConnection]\r\nLocalLogin=SYSDBA\r\n");
  common::Quorvel_INIWrite("DatabaseConnection", "LocalDatabase", db);
  ASSERT_TRUE(w.form->ExecActionConnectToDatabase("LocalFB", false));
  testsupport::ModalDriver driver;
  // Rejecting the dialog still makes the call return true, since the earlier database is open and
  // stays so, with its menu item checked.
  driver.then(driver.reject());
  EXPECT_TRUE(w.form->ExecActionConnectToDatabase("Arbitrary", false));
  EXPECT_TRUE(w.form->actFileOpenLocalDB->isChecked());
  EXPECT_EQ(w.dm.IBDatabase1.databaseName(), db);

  // The free function takes the choice as a callback, and returning true stands for an accepted
  // dialog. No other file was set, so the database connected afterwards is the one that was open
  // before.
  const bool connected = reader::ExecActionConnectToDatabase(w.dm, "Arbitrary", false, w.login, w.prompt,
                                                             [] { return true; });
  EXPECT_TRUE(connected);
  EXPECT_EQ(w.dm.IBDatabase1.databaseName(), db);
}

TEST(FormReadOut, UserSettingsOpenTheAnalysisSettingsWithoutDatabases)
{
  Window w;
  bool shown = false, databasesHidden = false;
  QTimer poll;
  // The dialog is modal and keeps the emit below from returning, so it can be inspected only from
  // a timer that fires inside its event loop. Ticks before it appears find no TSettingForm and do
  // nothing.
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto *dialog = qobject_cast<analysis::gui::TSettingForm *>(QApplication::activeModalWidget());
    if (!dialog)
      return;
    shown = dialog->windowTitle() == QStringLiteral("Настройки") && dialog->SettPage->currentIndex() == 0;
    // The page is hidden but not removed, so indexOf still finds it.
    databasesHidden = !dialog->SettPage->isTabVisible(dialog->SettPage->indexOf(dialog->tsDatabase));
    // Closing the dialog is what lets the emit return. Without it the test would hang.
    dialog->reject();
  });
  poll.start(20);
  emit w.panel("pnlsldngvmdfrmspntdSetting")->clicked();
  // The emit has returned by now, so the flags are final. They would still be false if no dialog
  // had come up.
  EXPECT_TRUE(shown);
  EXPECT_TRUE(databasesHidden);
}

// The editor frames of the editable objects: the host card, a quick-read panel's card becoming the current
// one, the options frame lending its lists.
TEST(FormReadOut, EditorFramesAndCards)
{
  Window w;
  ASSERT_TRUE(w.form->editing);
  TReaderEditing &editing = *w.form->editing;
  EXPECT_EQ(static_cast<TReaderFrame *>(editing.Lis200ViewDeviceDetails.data()),
            w.form->frames.Lis200ViewDeviceDetails.data());
  EXPECT_EQ(static_cast<TReaderFrame *>(editing.FrameEditingConnectionOptions.data()),
            w.form->frames.FrameEditingConnectionOptions.data());
  ASSERT_NE(editing.OptionsPickers, nullptr);
  EXPECT_EQ(editing.settings, &w.ctx.gre_Settings);
  QFrame panel;
  // The new card replaces the host card as the current one in the editing object, so later objects
  // are shown in it. Its parent is the local panel, which deletes it at the end of the test,
  // before the window goes.
  TFrameLis200ViewDeviceDetails *card = w.form->CreateDeviceCard(&panel);
  EXPECT_EQ(card->parent(), &panel);
  EXPECT_EQ(card->objectName(), "FrameLis200ViewDeviceDetails");
  EXPECT_EQ(editing.Lis200ViewDeviceDetails.data(), card);
  EXPECT_EQ(card->pickers(), editing.OptionsPickers);
  EXPECT_EQ(editing.CardCommands.tree, &w.form->pnlwthtrvw1->tvUchet()->tree());
}

// "Наборы параметров": refused without a device or a filter choice; with MMS and QSonic in the filter the
// editor gets its title and catalogue and slides in.
TEST(FormReadOut, ParameterSetEntry)
{
  Window w;
  w.form->show();
  testsupport::ModalDriver modal;
  // The fallback answers whatever box comes up, so an unexpected one does not block the test. It
  // is still recorded, and the count at the end shows that no second box came.
  modal.setFallback(modal.message());
  // An entry with its flag set would return before the check that is tested here.
  w.state.clearOpenFrameFlags();
  w.form->pnlsldngvmd17Click();
  EXPECT_EQ(modal.boxes, QStringList{"Предупреждение|Необходимо выбрать тип прибора и протокол набора!\rВыберите прибор."});
  // A refused entry must not leave its flag set, or the second click below would open nothing.
  EXPECT_FALSE(w.state.arrBOpenFrame[4]);

  analysis::TSetOfAll set;
  // The filter has to contain a protocol and a device type. MMS alone or QSonic alone is half of
  // what the message asks for.
  set.include(analysis::TAllDeviseAndProtocol::apMMS);
  set.include(analysis::TAllDeviseAndProtocol::adQSonic);
  w.form->pnlntgrtdvcfltr1->setVisibleDevAndProt(set);
  w.form->pnlsldngvmd17Click();
  TFrameDevicesClusterOptionsMMS *editor = w.form->setEditor();
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(editor->lbl3->text(), "Доступные параметры MMS");
  EXPECT_EQ(w.state.TypeDeviceNabor, "MMS");
  // QSonic in the filter also sets the device switch in the read-out context, so the choice
  // reaches more than the editor's title.
  EXPECT_TRUE(w.ctx.boolQS);
  EXPECT_EQ(editor->vledMMSReadyToOrderParameterList->RowCount(), 117);
  EXPECT_EQ(editor->edtTimeReadout->time(), QTime(10, 0));
  EXPECT_EQ(w.form->openForm, w.panel("pnlsldngvmdfrmsNewNaborParam"));
  EXPECT_EQ(modal.boxes.size(), 1);
}

// The set editor's refresh reaches the read-out page of the device's protocol.
TEST(FormReadOut, SetListsOfTheReadoutPagesRefreshed)
{
  Window w;
  QFile ini(NaborParamPath(w.app.dir.path()));
  ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
  // Two sections, hence two rows on a page: a row stands for a whole parameter set, not for a
  // parameter in it.
  ini.write("[ДавленияLis200]\r\nParam1=Системный статус (1:100)\r\n[ПутиMMS]\r\nParam1=qline(54)\r\n");
  ini.close();
  ASSERT_NE(w.form->setPage(), nullptr);
  ASSERT_NE(w.form->mmsPage(), nullptr);
  w.state.ProtocolDev = "MMS";
  // ProtocolDev decides which page is refreshed, so it is set before each call. The MMS call fills
  // the MMS page and leaves the LIS-200 page at 0 rows until its own turn.
  w.form->setPage()->GetNumberOfSections(ini.fileName());
  EXPECT_EQ(w.form->mmsPage()->vledMMSReadyToOrderListPrm->RowCount(), 2);
  EXPECT_EQ(w.form->mmsPage()->vledMMSReadyToOrderListPrm->Keys(2), "ПутиMMS");
  // A set that was just listed starts as not chosen.
  EXPECT_EQ(w.form->mmsPage()->vledMMSReadyToOrderListPrm->ValueOfRow(2), "Нет");
  ASSERT_NE(w.form->Lis200Readout(), nullptr);
  EXPECT_EQ(w.form->Lis200Readout()->vledLis200ReadyToOrderListPrm->rowCount(), 0);
  w.state.ProtocolDev = "Lis200";
  w.form->setPage()->GetNumberOfSections(ini.fileName());
  EXPECT_EQ(w.form->Lis200Readout()->vledLis200ReadyToOrderListPrm->rowCount(), 2);
  auto *modbus = qobject_cast<TFrameModbusReadout *>(w.form->frames.ModbusReadout.data());
  ASSERT_NE(modbus, nullptr);
  w.state.ProtocolDev = "Modbus";
  w.form->setPage()->GetNumberOfSections(ini.fileName());
  // The Modbus page gets the same two sets, so the protocol selects the page and not the sets.
  EXPECT_EQ(modbus->vledModbusReadyToOrderListPrm->RowCount(), 2);
}

// The window hosts the Modbus page and the three report panels, gives each card its commands, lets the
// communication layer close a Modbus connection through the page and an options save set the LIS-200 page's
// archive boxes by name.
TEST(FormReadOut, ReadOutPagesReportPanelsAndCardCommands)
{
  Window w;
  ReaderFrames &f = w.form->frames;
  auto *lis200 = f.frLis200Report->findChild<analysis::gui::TframeLis200Report *>();
  auto *modbusPanel = f.frModBusReport->findChild<analysis::gui::TfrModBusReport *>();
  ASSERT_TRUE(lis200 && modbusPanel && f.frMMSReport->findChild<analysis::gui::TfrMMSReport *>());
  auto *page = qobject_cast<TFrameModbusReadout *>(f.ModbusReadout.data());
  ASSERT_NE(page, nullptr);
  // The page has to hold the very panel that sits in the report frame, so that what it does to the
  // panel is seen there.
  EXPECT_EQ(page->frModBusReport.data(), modbusPanel);
  EXPECT_EQ(w.ctx.sgModbusViewOnlineMini != nullptr, true);

  QFrame panel;
  TFrameLis200ViewDeviceDetails *card = w.form->CreateDeviceCard(&panel);
  EXPECT_NE(card->findChild<TDeviceCardActions *>(), nullptr);

  w.ctx.actions = w.form.get();  // as the program sets it
  // Starts as connected. The click goes from the context through ctx.actions to the window and on
  // to the page, which clears the flag and puts the button back to "Подключить".
  w.ctx.EnableConnectModbus = true;
  w.ctx.btnConnectModbusClick();
  EXPECT_FALSE(w.ctx.EnableConnectModbus);
  EXPECT_EQ(page->btnConnectModbus->text(), QStringLiteral("Подключить"));

  auto *options = qobject_cast<TFrameEditingDevicesOptionsLis200 *>(f.FrameEditingDevicesOptionsLis200.data());
  ASSERT_NE(options, nullptr);
  comm::TSettings s;
  // Archives 3 and 16 are switched on by number, but their boxes follow no single naming rule: 3
  // belongs to chkArc3 and 16 to chkParam25.
  s.mar_ReadArc[3] = s.mar_ReadArc[16] = true;
  options->archivesSaved(s);
  const auto enabled = [&](const char *box) {
    return w.form->value(QStringLiteral("Lis200Readout"), QLatin1String(box), QStringLiteral("enabled")).toBool();
  };
  EXPECT_TRUE(enabled("chkArc3") && enabled("chkParam25"));
  // Boxes of archives that were not saved are disabled, so a save sets the whole group and does
  // not just add to it.
  EXPECT_FALSE(enabled("chkArc1") || enabled("chkArc24") || enabled("chkParam36"));
  options->setModbusArchiveMode(true);
  EXPECT_TRUE(page->CheckBox1->isChecked());

  w.form->PrepareReportPanel(QStringLiteral("frModBusReport"),
                             QStringLiteral("Формирование отчёта Modbus по прибору EK290 №5.2"), 2);
  // The title goes to a different label in each panel: lblModbusReportType for Modbus, lbl3 for
  // LIS-200. In the Modbus panel lbl3 holds the settings heading instead.
  EXPECT_EQ(modbusPanel->lblModbusReportType->text(), QStringLiteral("Формирование отчёта Modbus по прибору EK290 №5.2"));
  EXPECT_EQ(modbusPanel->lbl3->text(), QStringLiteral("Настройки отчёта:"));
  EXPECT_EQ(modbusPanel->TempMinReportDate, analysis::gui::TfrModBusReport::NoSavedPeriod());
  w.form->PrepareReportPanel(QStringLiteral("frLis200Report"),
                             QStringLiteral("Формирование отчёта Lis200 по прибору EK290 №5.1"), 1);
  EXPECT_EQ(lis200->lbl3->text(), QStringLiteral("Формирование отчёта Lis200 по прибору EK290 №5.1"));
  // The last argument of PrepareReportPanel ends up as the tag of the LIS-200 title.
  EXPECT_EQ(lis200->lbl3->property("tag").toInt(), 1);
}

namespace {

// The window with its Modbus and MMS databases on template copies holding Modbus and MMS rows, and reports
// going to files.
struct ReportWindow {
  // The order of the members matters at the end: w is declared last and goes first, while the
  // databases and the report output it was given by address still exist. This folder is separate
  // from the one inside Window.
  testsupport::TempAppFolder app;
  analysis::TModBusDM mbDM;
  analysis::TMMS_DM mmsDM;
  reports::HeadlessReportOutput output{app.dir.path(), app.dir.filePath(QStringLiteral("printed.pdf"))};
  std::unique_ptr<Window> w;

  ReportWindow()
  {
    // Each protocol has its own copy of the template. The copies are filled before the data
    // modules connect to them, and the window is made last, so it starts with open databases.
    const QString modbus = app.dir.filePath(QStringLiteral("modbus.fdb")), mms = app.dir.filePath(QStringLiteral("mms.fdb"));
    testsupport::copyTemplateDatabase(modbus);
    testsupport::fillModBusDatabase(modbus);
    testsupport::copyTemplateDatabase(mms);
    testsupport::fillMMSDatabase(mms);
    EXPECT_TRUE(mbDM.Connect(modbus, QStringLiteral("SYSDBA"), QStringLiteral("masterkey")));
    EXPECT_TRUE(mmsDM.Connect(mms, QStringLiteral("SYSDBA"), QStringLiteral("masterkey")));
    w = std::make_unique<Window>(FrameCreationHooks{}, [this](TFormReadOut::Services &s) {
      s.mbDM = &mbDM;
      s.mmsDM = &mmsDM;
      s.reportOutput = &output;
    });
    // A fixed time makes the archive path and the default period predictable: 20 May 2024, 13:00.
    w->ctx.now = [] { return QDateTime(QDate(2024, 5, 20), QTime(13, 0)); };
  }
  // A device node of the reader's tree, selected.
  void select(qint64 number, const QString &type, const QTime &dayBound)
  {
    common::GasTreeView &tree = w->form->pnlwthtrvw1->tvUchet()->tree();
    common::TreeItem *n = w->node(nullptr, type + QStringLiteral(" № ") + QString::number(number), false);
    common::TGasDevice *device = common::GasDevice(n);
    device->DevNum = number;
    device->DevType = type;
    device->FlowNum = 1;
    // The day boundary is a time of day. It is carried in a date-time with the fixed date 30
    // December 1899, so only the time part differs between devices.
    device->DayBound = QDateTime(QDate(1899, 12, 30), dayBound);
    device->DayBoundPr = QDateTime(QDate(1899, 12, 30), dayBound);
    // The node is selected after its device data is complete, so whatever reacts to the selection
    // finds the number, type and boundary in place.
    tree.setSelected(n);
  }
};

}  // namespace

// The Modbus panel of the reader is the analysis program's: its "Подготовить" builds the report on the Modbus
// database with the device's day boundary and previews, prints and archives it as the boxes ask.
TEST(ReaderReports, ModbusPanelPreviewsPrintsAndArchives)
{
  ReportWindow r;
  auto *panel = r.w->form->frames.frModBusReport->findChild<analysis::gui::TfrModBusReport *>();
  ASSERT_NE(panel, nullptr);
  EXPECT_FALSE(panel->btn2->isHidden());
  r.select(12345, QStringLiteral("EK270"), QTime(10, 0));
  r.w->form->PrepareReportPanel(QStringLiteral("frModBusReport"),
                                QStringLiteral("Формирование отчёта Modbus по прибору EK270 №12345"), 0);
  EXPECT_EQ(panel->grpReportParams->isHidden(), false);
  // Start and stop are the same day, and the report still has 24 rows: the stop day counts in
  // full, from one day boundary to the next.
  panel->dtpReportStart->setDateTime(testsupport::mb(1, 0));
  panel->dtpReportStop->setDateTime(testsupport::mb(1, 0));
  panel->chkReportSaveToFile->setChecked(true);
  panel->chkPeportPrintAfter->setChecked(true);
  panel->btnShowReport->click();
  EXPECT_TRUE(QFile::exists(r.output.lastPreviewFile()));
  EXPECT_TRUE(QFile::exists(r.app.dir.filePath(QStringLiteral("printed.pdf"))));
  // The path is built from ctx.now and the device: year, month name, then date, time, type and
  // number. It lies in the window's own folder, while printed.pdf is in that of ReportWindow.
  EXPECT_TRUE(QFile::exists(r.w->app.dir.filePath(QStringLiteral("ReportsArchive/2024/Май/2024-05-20_13-00_EK270_12345.pdf"))));
  // The button must be usable again after a report, and the second half of the test presses it
  // once more.
  EXPECT_TRUE(panel->btnShowReport->isEnabled());
  EXPECT_EQ(r.mbDM.dsMBEKIntervalRep.RecordCount(), 24);

  // A QSonic's report comes from its hourly values; a device the Modbus tables lack gives the failure text.
  r.select(33333, QStringLiteral("QSonic"), QTime(10, 0));
  r.w->form->PrepareReportPanel(QStringLiteral("frModBusReport"),
                                QStringLiteral("Формирование отчёта Modbus по прибору QSonic №33333"), 0);
  EXPECT_FALSE(panel->pnlQSParams->isHidden());
  panel->chkReportSaveToFile->setChecked(false);
  panel->chkPeportPrintAfter->setChecked(false);
  // The preview of the first report is removed, so a file found after the click must come from
  // this report.
  QFile::remove(r.output.lastPreviewFile());
  panel->dtpReportStart->setDateTime(testsupport::mb(1, 0));
  panel->dtpReportStop->setDateTime(testsupport::mb(1, 0));
  panel->btnShowReport->click();
  EXPECT_TRUE(QFile::exists(r.output.lastPreviewFile()));
  EXPECT_EQ(r.mbDM.dsQS_ModB_Interval.RecordCount(), 24);
}

// The MMS panel of the reader is the analysis program's: the "Отчёты" entry selects its first kind and shows
// the device's stored range; "Подготовить" builds the QSonic and FC1 reports on the MMS database.
TEST(ReaderReports, MmsPanelKindsRangeAndReports)
{
  ReportWindow r;
  auto *panel = r.w->form->frames.frMMSReport->findChild<analysis::gui::TfrMMSReport *>();
  ASSERT_NE(panel, nullptr);
  // The device is selected before PrepareReportPanel, which gets a title but no device number.
  r.select(500, QStringLiteral("QSonic"), QTime(10, 0));
  r.w->form->PrepareReportPanel(QStringLiteral("frMMSReport"),
                                QStringLiteral("Формирование отчёта MMS по прибору QSonic №500"), 0);
  EXPECT_EQ(panel->lbl1->text(), QStringLiteral("Формирование отчёта MMS по прибору QSonic №500"));
  // Before the stored range is read the period starts one month before ctx.now: 20 May becomes 20
  // April 2024.
  EXPECT_EQ(panel->dtpReportStart->date(), QDate(2024, 4, 20));
  r.w->state.ProtocolDev = QStringLiteral("MMS");
  r.w->form->pnlsldngvmd14Click();
  // The entry may move more than one panel, so each sliding panel of the window is waited for.
  for (auto *p : r.w->form->findChildren<common::TPanelSlidingVmd *>())
    Window::waitSlide(p);
  EXPECT_EQ(panel->lvReportType->currentRow(), 0);
  EXPECT_TRUE(panel->btnPrepareReport->isEnabled());
  EXPECT_TRUE(panel->lblReportRemark->text().startsWith(QStringLiteral("Суточные данные о потреблении газа с детализацией по часам")));
  // The hourly rows run from 1 March 10:30 to 14:30: the start less the day boundary and a second.
  EXPECT_EQ(panel->dtpReportStart->dateTime(), QDateTime(QDate(2024, 3, 1), QTime(0, 29, 59)));
  // The end loses just a second: 14:30:00 becomes 14:29:59. The start loses the ten hours of the
  // day boundary as well, so 10:30:00 becomes 00:29:59.
  EXPECT_EQ(panel->dtpReportStop->dateTime(), QDateTime(QDate(2024, 3, 1), QTime(14, 29, 59)));

  const struct {
    qint64 number;
    const char *type;
    int kind;
    // 24 is checked on the interval dataset and 3 on the daily one. The -1 of FC1 matches neither,
    // so for it only the preview file counts.
    int rows;  // of the report's dataset
  } reports[] = {{500, "QSonic", 0, 24}, {500, "QSonic", 1, 3}, {600, "FC1", 0, -1}};
  for (const auto &c : reports) {
    r.select(c.number, QString::fromUtf8(c.type), QTime(10, 0));
    panel->lvReportType->setCurrentRow(c.kind);
    panel->dtpReportStart->setDate(QDate(2024, 3, 1));
    // Kind 1 is the daily report, one row a day, so 1 to 3 March gives 3 rows. The other kinds
    // cover one day, which is 24 hourly rows for the QSonic.
    panel->dtpReportStop->setDate(QDate(2024, 3, c.kind == 1 ? 3 : 1));
    // Without the removal the file of the previous round would satisfy the check.
    QFile::remove(r.output.lastPreviewFile());
    panel->btnPrepareReport->click();
    EXPECT_TRUE(QFile::exists(r.output.lastPreviewFile())) << c.type << c.kind;
    if (c.rows == 24)
      EXPECT_EQ(r.mmsDM.cds_MMSIntervalRep.RecordCount(), 24);
    if (c.rows == 3)
      EXPECT_EQ(r.mmsDM.cds_MMSDailyRep.RecordCount(), 3);
  }

  // A look at the panel as the reader shows it.
  r.select(500, QStringLiteral("QSonic"), QTime(10, 0));
  panel->lvReportType->setCurrentRow(0);
  QWidget *host = r.w->form->frames.frMMSReport;
  // The host gets its size by hand for the picture, and the panel is then stretched to the same
  // size so that it fills the grab.
  host->resize(1024, 420);
  panel->resize(host->size());
  EXPECT_TRUE(testsupport::saveGrab(*host, QStringLiteral("reader-mms-report.png")));
}

