/*
 * Drives the connection dialog as a user would and checks its controls, the shared read-out
 * context and the files it writes. The fixture builds a new dialog for each test over a temporary
 * program folder with its own modem.ops, and replaces the clock so that the modem panel's lock can
 * be observed without real waiting. The dialog reports through the state object, which passes
 * flags and counters on to the read-out context, while hooks on the state and the dialog stand in
 * for the device side. The last test uses the state alone, without a dialog.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTest>

#include "comm/Clock.h"
#include "common/IniFile.h"
#include "common/gui/ColorTabPageControl.h"
#include "common/gui/PanelSliding.h"
#include "common/gui/RadioGroup.h"
#include "reader/ReaderState.h"
#include "reader/gui/FormConnectWithDevice.h"
#include "reader/gui/ModemSettingsTab.h"
#include "readout/ReaderSettings.h"
#include "readout/ReadoutContext.h"
#include "readout/gui/AddressDialogs.h"
#include "support/ModalDriver.h"
#include "support/ProgramFolder.h"

using namespace quorvel;
using namespace quorvel::reader;

namespace {

// A clock the test controls: each wait records what the choice looks like while it lasts.
class WatchClock : public comm::Clock {
public:
  // Time moves only through wait, so nothing here depends on the speed of the machine.
  qint64 nowMs() const override { return m_now; }
  void wait(qint64 ms) override
  {
    // Waits add up until a test resets the sum, so several short waits would be seen as well as
    // one long one.
    waited += ms;
    // The callback runs before the time moves on, while the dialog is still in its waiting state.
    // Afterwards the kinds would be enabled again and there would be nothing to see.
    if (during)
      during();
    m_now += ms;
  }
  qint64 waited = 0;
  std::function<void()> during;

private:
  qint64 m_now = 0;
};

// Stands in for the MMS side of the dialog: it counts disconnects and identifies no device, so no
// connection is attempted.
struct MmsLink : TConnectWithDeviceMms {
  void btnDisConnMMSClick() override { ++disconnects; }
  bool IdentifyDevice(const QString &, int, TConnectWithDeviceState &) override { return false; }
  int disconnects = 0;
};

// Writes two modem types, each listed under TYPE and having a section of its own. Their reset
// commands differ, ATZ and AT&F, so the first grid row tells which type is loaded.
void writeModemOps(const QString &programFolder)
{
  QDir(programFolder).mkdir(QStringLiteral("INI"));
  common::IniFile ops(programFolder + QStringLiteral("/INI/modem.ops"));
  ops.writeString(QStringLiteral("TYPE"), QStringLiteral("Default"), QStringLiteral("1"));
  ops.writeString(QStringLiteral("TYPE"), QStringLiteral("Zyxel"), QStringLiteral("2"));
  ops.writeString(QStringLiteral("Default"), QStringLiteral("RESETCMD"), QStringLiteral("ATZ"));
  ops.writeString(QStringLiteral("Zyxel"), QStringLiteral("RESETCMD"), QStringLiteral("AT&F"));
}

class ConnectDialogTest : public ::testing::Test {
protected:
  void SetUp() override
  {
    // The file must exist before the dialog is built, so that the modem page finds its types
    // whenever it reads them.
    writeModemOps(app.dir.path());
    dialog = std::make_unique<TFormConnectWithDevice>(st, state);
    // Set before any kind is chosen; otherwise the modem panel's lock would not go through the
    // test's clock.
    dialog->clock = &clock;
  }
  // Sets the kind first and then calls the click handler directly, so the handler works on the new
  // index. Kinds are 0 optical, 1 serial, 2 modem and 3 WiFi.
  void choose(int kind)
  {
    dialog->rg1->setCurrentIndex(kind);
    dialog->rg1Click();
  }

  testsupport::TempAppFolder app;
  ReaderState st;
  readout::ReadoutContext ctx;
  // Refers to ctx and so must be declared after it. The dialog comes last for the same reason:
  // members are destroyed in reverse order, so it goes before the state and clock it uses.
  TConnectWithDeviceState state{ctx};
  WatchClock clock;
  std::unique_ptr<TFormConnectWithDevice> dialog;
};

}  // namespace

TEST_F(ConnectDialogTest, Defaults)
{
  TFormConnectWithDevice &d = *dialog;
  EXPECT_EQ(d.lbledtLEditPasswordDevice->text(), "52718364");
  EXPECT_EQ(d.lbledtLEditPasswordDevice->echoMode(), QLineEdit::Password);  // never shown in clear
  EXPECT_EQ(d.edtIPadres->text(), "192.168.1.100");
  EXPECT_EQ(d.edtPortWiFi->text(), "15000");
  EXPECT_EQ(d.edtIP->text(), "192.168.1.233");
  EXPECT_EQ(d.edtPort->text(), "102");
  EXPECT_EQ(d.edtAdrDevice->text(), "1");
  EXPECT_EQ(d.cbbTip->currentText(), "RTU");
  EXPECT_EQ(d.cbbTypeAddres->currentText(), "Логический");
  EXPECT_EQ(d.cbbSpeed->currentText(), "300");
  // Each of the three groups of line formats has its own 8N1 button, and each must start with it
  // selected.
  EXPECT_TRUE(d.rb8N1->isChecked() && d.rb8N1Modem->isChecked() && d.rb8N1MB->isChecked());
  EXPECT_EQ(d.rg1->currentIndex(), 0);
  EXPECT_EQ(d.activePage(), TFormConnectWithDevice::pgLis200);
  EXPECT_EQ(d.pgcConnect->count(), 3);
  // Building the dialog is enough to register its log in the context, so the read-out can write to
  // it before the dialog is shown.
  EXPECT_EQ(ctx.connectDialogLog != nullptr, true);

  // The access-code setting is the password's default.
  ReaderState withCode;
  withCode.gst_Password = "1234ABCD";
  TFormConnectWithDevice other(withCode, state);
  EXPECT_EQ(other.lbledtLEditPasswordDevice->text(), "1234ABCD");
}

// Each kind enables its own controls; the modem panel's slide keeps the other kinds disabled for 500 ms.
TEST_F(ConnectDialogTest, ConnectionKinds)
{
  TFormConnectWithDevice &d = *dialog;
  dialog->show();
  // The order of the cases matters, because the panel slides only when it opens or closes. Going 0
  // to 1 and 3 to 0 leaves it closed, 1 to 2 and 0 to 2 open it, and 2 to 3 and 2 to 1 close it.
  struct Case {
    int kind;
    bool optical, serial, wifi, modemShown, slides;
  } cases[] = {{1, false, true, false, false, false},
               {2, false, false, false, true, true},
               {3, false, false, true, false, true},
               {0, true, false, false, false, false},
               {2, false, false, false, true, true},
               {1, false, true, false, false, true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.kind);
    // A device address belongs to the serial kind only. It is filled in before each other kind is
    // chosen, so that the choice has something to clear.
    if (c.kind != 1) {
      d.cbDevAddr->setChecked(true);
      d.edtDevAddrs->setText("123456789012");
    }
    QList<bool> enabledDuring;
    clock.waited = 0;
    clock.during = [&] {
      for (int i = 0; i < 4; ++i)
        enabledDuring << d.rg1->button(i)->isEnabled();
    };
    choose(c.kind);
    EXPECT_EQ(d.cbbPortOptica->isEnabled(), c.optical);
    EXPECT_EQ(d.cbbPortRS->isEnabled(), c.serial);
    EXPECT_EQ(d.cbbSpeed->isEnabled(), c.serial);
    EXPECT_EQ(d.cbDevAddr->isEnabled(), c.serial);
    EXPECT_EQ(d.edtIPadres->isEnabled(), c.wifi);
    EXPECT_EQ(d.edtPortWiFi->isEnabled(), c.wifi);
    EXPECT_EQ(d.cbbPortModem->isVisibleTo(&d), c.modemShown);
    EXPECT_EQ(d.modemPanelOpen(), c.modemShown);
    if (c.kind != 1) {
      EXPECT_FALSE(d.cbDevAddr->isChecked());
      EXPECT_TRUE(d.edtDevAddrs->text().isEmpty());
    }
    // A change that does not move the panel must not wait at all.
    EXPECT_EQ(clock.waited, c.slides ? kModemSlideLockMs : 0);
    if (c.slides) {
      // Only the chosen kind stays enabled during the slide. The list must hold exactly four
      // entries, so a second wait within one choice would also fail here.
      QList<bool> expected = {false, false, false, false};
      expected[c.kind] = true;
      EXPECT_EQ(enabledDuring, expected);
    }
    // The lock has to be lifted by the time the handler returns; otherwise the user could not
    // change the kind again.
    for (int i = 0; i < 4; ++i)
      EXPECT_TRUE(d.rg1->button(i)->isEnabled());
  }
}

// A phone of 10 characters keeps the modem settings; an empty one or one of 11 or 12 reloads them.
TEST_F(ConnectDialogTest, PhoneLengthDecidesTheModemReload)
{
  TFormConnectWithDevice &d = *dialog;
  d.modem()->Fill();
  for (const auto &[phone, reloaded] : {std::pair{"1234567890", false}, {"", true}, {"12345678901", true},
                                        {"123456789012", true}}) {
    SCOPED_TRACE(phone);
    // Goes back to the optical kind first, so that choosing 2 below really enters the modem kind
    // again in every pass.
    choose(0);
    d.modem()->cbb1->setCurrentText("Zyxel");
    d.modem()->cbbPhone->setEditText(phone);
    choose(2);
    EXPECT_EQ(d.modem()->cbb1->currentText(), reloaded ? "Default" : "Zyxel");
    // ATZ is the reset command of Default, so the grid was reloaded together with the type name
    // and not left with Zyxel's values.
    if (reloaded)
      EXPECT_EQ(d.modem()->sgMSettings->item(0, 1)->text(), "ATZ");
  }
}

TEST_F(ConnectDialogTest, KeyFilters)
{
  TFormConnectWithDevice &d = *dialog;
  d.lbledtLEditPasswordDevice->clear();
  // Hexadecimal digits pass in both cases, while G and z are dropped one by one as they are typed.
  QTest::keyClicks(d.lbledtLEditPasswordDevice, "09AFafGz");
  EXPECT_EQ(d.lbledtLEditPasswordDevice->text(), "09AFaf");
  // Editing keys must get through the filter, or a mistyped password could not be corrected.
  QTest::keyClick(d.lbledtLEditPasswordDevice, Qt::Key_Backspace);
  EXPECT_EQ(d.lbledtLEditPasswordDevice->text(), "09AFa");

  QLineEdit *phone = d.modem()->cbbPhone->lineEdit();
  QTest::keyClicks(phone, "12a-3");
  EXPECT_EQ(phone->text(), "123");
  QApplication::clipboard()->setText("555");
  // Ctrl+V must reach the field although a typed letter is refused.
  QTest::keyClick(phone, Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(phone->text(), "123555");

  // The address field is enabled only for WiFi, and a disabled field takes no keys.
  choose(3);
  d.edtIPadres->clear();
  QTest::keyClicks(d.edtIPadres, "10.0.x.1");
  // The filter looks at single characters and not at the whole address: only x is dropped, which
  // leaves two points side by side.
  EXPECT_EQ(d.edtIPadres->text(), "10.0..1");
}

TEST_F(ConnectDialogTest, DialCountAndIntervalAreClamped)
{
  QSpinBox *count = dialog->modem()->seSpEditDialNum, *interval = dialog->modem()->seSpEditDialInterv;
  // The limits are 10 to 600 for the interval and 1 to 10 for the count. A value outside is moved
  // to the nearer limit and not refused, so 700 becomes 600.
  for (const auto &[box, typed, kept] : {std::tuple{interval, 5, 10}, {interval, 700, 600}, {count, 0, 1}, {count, 11, 10}}) {
    box->setValue(typed);
    EXPECT_EQ(box->value(), kept);
  }
}

// Cancelling on the LIS-200 or Modbus page aborts the read-out; on the MMS page it disconnects.
TEST_F(ConnectDialogTest, Cancel)
{
  MmsLink mms;
  int lisCleared = 0;
  state.mms = &mms;
  state.clearLis200Connect = [&] { ++lisCleared; };
  for (const int page : {TFormConnectWithDevice::pgLis200, TFormConnectWithDevice::pgModbus, TFormConnectWithDevice::pgMMS}) {
    SCOPED_TRACE(page);
    // Cancelling changes these values, so they are set again for each page; otherwise the MMS pass
    // would find the zeros left by the passes before it.
    ctx.gbo_UsrCancel = false;
    ctx.gre_Settings.min_CurrentSession = 5;
    ctx.gin_PressNumberArc = 3;
    dialog->show();
    dialog->pgcConnect->setCurrentIndex(page);
    dialog->btnCancelClick();
    EXPECT_FALSE(dialog->isVisible());
    const bool mmsPage = page == TFormConnectWithDevice::pgMMS;
    EXPECT_EQ(ctx.gbo_UsrCancel, !mmsPage);
    // On the MMS page the session and archive number keep their 5 and 3, since no read-out of the
    // other kind is being aborted there.
    EXPECT_EQ(ctx.gre_Settings.min_CurrentSession, mmsPage ? 5 : 0);
    EXPECT_EQ(ctx.gin_PressNumberArc, mmsPage ? 3 : 0);
  }
  // Over the three pages this makes two clears and one disconnect, so neither action may run on
  // the other's page.
  EXPECT_EQ(lisCleared, 2);
  EXPECT_EQ(mms.disconnects, 1);
}

// Closing by any path ends identification mode, empties the logs and enables the search again.
TEST_F(ConnectDialogTest, ClosingEndsIdentification)
{
  dialog->show();
  state.BeginSearch(true);
  ctx.connectDialogLog->insertTop("Запрос номера прибора");
  ctx.connectDialogLogMMS->insertTop("x");
  // Disabled by hand to look like a running search on every page, since closing must enable all
  // three buttons and not only the one in view.
  for (QPushButton *b : {dialog->btnSearch, dialog->btn1, dialog->btn3})
    b->setEnabled(false);
  // Shows that text written to the context's log really arrives in the dialog's box, so the empty
  // boxes checked after closing mean something.
  EXPECT_EQ(dialog->cbb_Log->currentText(), "Запрос номера прибора");
  dialog->close();
  EXPECT_FALSE(ctx.flagDefinitionsDevice);
  EXPECT_FALSE(ctx.flagConnectWithDevice);
  EXPECT_EQ(dialog->cbb_Log->count(), 0);
  EXPECT_EQ(dialog->cbb_LogMMS->count(), 0);
  for (QPushButton *b : {dialog->btnSearch, dialog->btn1, dialog->btn3})
    EXPECT_TRUE(b->isEnabled()) << b->objectName().toStdString();
}

// A search disables the page's button and hands the page over; the button stays disabled.
TEST_F(ConnectDialogTest, SearchHandsThePageOver)
{
  // Starts at -1, which is no page, so a hook that was never called cannot pass as a search.
  int searched = -1;
  dialog->search = [&](TFormConnectWithDevice &, int page) { searched = page; };
  dialog->pgcConnect->setCurrentIndex(TFormConnectWithDevice::pgModbus);
  dialog->btn3->click();
  EXPECT_EQ(searched, TFormConnectWithDevice::pgModbus);
  // The button is still disabled after the hook has returned; closing the dialog is what enables
  // it again.
  EXPECT_FALSE(dialog->btn3->isEnabled());
}

TEST_F(ConnectDialogTest, AddressListRoundTrip)
{
  dialog->cbDevAddrs->addItems({"000000000001", "000000000002"});
  dialog->cbDevAddrs->setCurrentIndex(1);
  testsupport::ModalDriver driver;
  QStringList seen;
  QString edited;
  // Registered before the click, because the editor is modal and the click does not return until
  // it is closed.
  driver.then([&](QWidget *w) {
    auto *editor = qobject_cast<readout::TfrmEditList *>(w);
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->windowTitle(), "Редактирование списка");
    edited = editor->Frame1->Edit1->text();
    for (int i = 0; i < editor->Frame1->ListBox1->count(); ++i)
      seen << editor->Frame1->ListBox1->item(i)->text();
    editor->Frame1->ListBox1->addItem("000000000003");
    editor->Frame1->ListBox1->setCurrentRow(2);
    // Queued, so the editor closes only after this function has finished with its widgets.
    QMetaObject::invokeMethod(editor, &QDialog::accept, Qt::QueuedConnection);
  });
  dialog->BitBtn1Click();
  EXPECT_EQ(edited, "000000000002");
  EXPECT_EQ(seen, QStringList({"000000000001", "000000000002"}));
  ASSERT_EQ(dialog->cbDevAddrs->count(), 3);
  // The row selected in the editor, here the added third one, becomes the current address in place
  // of the second.
  EXPECT_EQ(dialog->cbDevAddrs->currentText(), "000000000003");
}

// "Изменить" makes the grid editable, "Сохранить" writes it to modem.ops of the program's settings folder.
TEST_F(ConnectDialogTest, ModemGridEditAndSave)
{
  choose(2);
  TModemSettingsTab &m = *dialog->modem();
  // The edit button sits on the modem page but keeps the object name btn11, which matches the
  // dialog's handler called below.
  EXPECT_EQ(m.btnEdit->objectName(), "btn11");
  dialog->btn11Click();
  EXPECT_EQ(m.btnEdit->text(), "Сохранить");
  // The type cannot be changed while the grid is edited, so the edited values stay with the type
  // they are saved under.
  EXPECT_FALSE(m.cbb1->isEnabled());
  m.sgMSettings->item(0, 1)->setText("ATZ9");
  dialog->btn11Click();
  EXPECT_EQ(m.btnEdit->text(), "Изменить");
  EXPECT_TRUE(m.cbb1->isEnabled());
  // Read back from the file and not from the grid, to prove that the second click saved it. Entry
  // 0 is the reset command, the first row.
  EXPECT_EQ(readout::ReadModemGrid(app.dir.path() + "/INI/modem.ops", "Default")[0], "ATZ9");
}

// The openers: ports, speeds and formats from [CONNECT]; the main window's hides the MMS and Modbus pages.
TEST_F(ConnectDialogTest, OpenersPresetThePorts)
{
  const QString rds = app.dir.filePath("QuorvelRDS.ini");
  struct Case {
    const char *port, *speed, *format;
    bool eightN1;
  } cases[] = {{nullptr, nullptr, nullptr, true}, {"COM3", "9600", "7E1", false}, {"COM2", "1200", "8N1", true},
               {"COM2", "1200", "xx", false}};
  for (const Case &c : cases) {
    // Removes the file of the pass before, or its keys would still be there for a case that writes
    // none. The first case relies on this to get the defaults: the first port, speed 300 and 8N1.
    QFile::remove(rds);
    common::IniFile ini(rds);
    if (c.port) {
      ini.writeString("CONNECT", "COM", c.port);
      ini.writeString("CONNECT", "COMSPEED", c.speed);
      ini.writeString("CONNECT", "COMFORMAT", c.format);
    }
    dialog->PrepareForMainWindow("COM1,COM2,COM3,", rds);
    const QString port = c.port ? c.port : "COM1";
    for (QComboBox *box : {dialog->cbbPortOptica, dialog->cbbPortRS, dialog->cbbPortMB, dialog->cbbPortModem})
      EXPECT_EQ(box->currentText(), port);
    for (QComboBox *box : {dialog->cbbSpeed, dialog->cbbSpeedMB, dialog->cbbSpeedModem})
      EXPECT_EQ(box->currentText(), c.speed ? c.speed : "300");
    EXPECT_EQ(dialog->rb8N1->isChecked(), c.eightN1);
    // A format that is not recognised, such as "xx", ends up as 7E1 and not as 8N1.
    EXPECT_EQ(dialog->rb7E1MB->isChecked(), !c.eightN1);
    // The comma at the end of the port list adds no empty entry, and repeated opening does not add
    // the ports again.
    EXPECT_EQ(dialog->cbbPortRS->count(), 3);
  }
  EXPECT_TRUE(dialog->pageShown(TFormConnectWithDevice::pgLis200));
  EXPECT_FALSE(dialog->pageShown(TFormConnectWithDevice::pgMMS));
  EXPECT_FALSE(dialog->pageShown(TFormConnectWithDevice::pgModbus));
  EXPECT_TRUE(ctx.bConnectWithDevice);

  // Called on the dialog just prepared for the main window, so the Modbus page hidden by that
  // opener has to come back while the MMS page stays hidden.
  dialog->PrepareForWizard("", rds);
  EXPECT_TRUE(ctx.flagDefinitionsDevice);
  EXPECT_FALSE(ctx.flagConnectWithDevice);
  EXPECT_FALSE(dialog->pageShown(TFormConnectWithDevice::pgMMS));
  EXPECT_TRUE(dialog->pageShown(TFormConnectWithDevice::pgModbus));
  EXPECT_EQ(dialog->pgcConnect->tabText(1), "Приборы по протоколу Modbus");
}

// The identification's number and type reach the dialog's state under the read-out's names.
TEST(ConnectWithDeviceState, IdentifiedValues)
{
  readout::ReadoutContext ctx;
  TConnectWithDeviceState state(ctx);
  // Values are set by name, so code that knows only the text of the name can fill the matching
  // member.
  state.setIdentified("DevNumberConnectWithDevice", qint64(12345678));
  state.setIdentified("DevTypeConnectWithDevice", "EK290");
  EXPECT_EQ(state.identified("DevNumberConnectWithDevice").toLongLong(), 12345678);
  EXPECT_EQ(state.DevTypeConnectWithDevice, "EK290");
  // Set in the context and checked through the state below, because the counter lives in the
  // context and the state only passes it on.
  ctx.KolvoZapiseyInLog = 7;
  // Starting a search clears the previous result, so the number and type of an earlier device
  // cannot be taken for the new one.
  state.BeginSearch(false);
  EXPECT_TRUE(state.flagDefinitionsDevice());
  EXPECT_FALSE(state.flagConnectWithDevice());
  EXPECT_EQ(state.KolvoZapiseyInLog(), 0);
  EXPECT_EQ(state.DevNumberConnectWithDevice, 0);
  EXPECT_TRUE(state.DevTypeConnectWithDevice.isEmpty());
  // The name of a dialog control is not a state name, so callers can tell the two apart before
  // storing a value.
  EXPECT_FALSE(TConnectWithDeviceState::isStateName("edtAdrDevice"));
}
