/*
 * Drives the device search through the dialog's buttons with no link behind it, then checks the
 * message boxes, database rows, ini files and dialog state. A click reaches TDeviceSearch::run
 * through the dialog's search hook, and the identify hook set by the fixture puts answerType and
 * answerNumber where the search looks for them. A test steers the outcome by changing these two
 * fields before the click. The modal driver answers the boxes while the click is still running, so
 * the checks can follow directly.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>

#include "comm/Clock.h"
#include "common/FirebirdUtils.h"
#include "common/IniFile.h"
#include "common/gui/ColorTabPageControl.h"
#include "common/gui/RadioGroup.h"
#include "reader/ReaderState.h"
#include "reader/gui/DeviceSearch.h"
#include "reader/gui/FormConnectWithDevice.h"
#include "reader/gui/ModemSettingsTab.h"
#include "readout/DeviceInfo.h"
#include "readout/ReadoutContext.h"
#include "support/ModalDriver.h"
#include "support/ProgramFolder.h"
#include "support/TemplateDatabase.h"

using namespace quorvel;
using namespace quorvel::reader;

namespace {

// Time stands still and waiting returns at once, so pauses in the dialog cost nothing. Code that
// loops until nowMs() moves on would never finish with this clock.
class NoWait : public comm::Clock {
public:
  qint64 nowMs() const override { return 0; }
  void wait(qint64) override {}
};

// The search with a stand-in for the device on the link: it reports what a device would answer.
class DeviceSearchTest : public testsupport::FirebirdDatabaseTest {
protected:
  void SetUp() override
  {
    testsupport::FirebirdDatabaseTest::SetUp();
    ctx.controls = &controls;
    dialog = std::make_unique<TFormConnectWithDevice>(st, state);
    dialog->clock = &clock;
    dialog->setModal(false);  // the message boxes are the modal windows the driver answers
    search = std::make_unique<TDeviceSearch>(st, state, &fb);
    search->programFolder = app.dir.path() + u'/';
    // Plays the device's answer. A search from the main window gets type and number through the
    // state; one from the wizard gets only the number, as text in the edit field. An empty
    // answerType writes nothing at all, which is how a silent device looks.
    search->identify = [this](const readout::TReadoutParameter &, readout::TS2DeviceInfo &dev) {
      ++identifications;
      // Kept so that a test can check which access level the search had chosen before
      // identification.
      access = dev.men_Access;
      if (!answerType.isEmpty() && state.flagConnectWithDevice()) {
        state.setIdentified("DevTypeConnectWithDevice", answerType);
        state.setIdentified("DevNumberConnectWithDevice", answerNumber);
      } else if (!answerType.isEmpty()) {
        controls.setValue("EditingDevices", "edtNumberPrib", "text", QString::number(answerNumber));
      }
    };
    search->deviceAdded = [this](qint64 n) { added << n; };
    dialog->search = [this](TFormConnectWithDevice &d, int page) { search->run(d, page); };
    // Yes where the box asks, else its only button.
    driver.setFallback([this](QWidget *w) {
      auto *box = qobject_cast<QMessageBox *>(w);
      ASSERT_NE(box, nullptr);
      driver.recordBox(box);
      QAbstractButton *b = box->button(QMessageBox::Yes) ? box->button(QMessageBox::Yes) : box->buttons().value(0);
      // Queued, so the box is already running its own loop when the click arrives.
      QMetaObject::invokeMethod(b, &QAbstractButton::click, Qt::QueuedConnection);
    });
  }
  void TearDown() override
  {
    // The search goes before the database it points to is closed by the base class.
    search.reset();
    dialog.reset();
    testsupport::FirebirdDatabaseTest::TearDown();
  }
  void exec(const QString &sql) { common::ExecIBQueryInTransaction(fb, sql, QVariantList{}); }
  QVariant value(const QString &sql) { return common::GetQueryAloneFieldValue(fb, sql, QVariant(), QVariant()); }
  // Reading also empties the list, so each call returns only the boxes shown since the one before.
  // A bare call throws them away.
  QStringList boxes()
  {
    QStringList b = driver.boxes;
    driver.boxes.clear();
    return b;
  }
  // Prepares the dialog afresh, picks the connection kind by its index in rg1 and clicks. The
  // search is finished when this returns.
  void mainWindowSearch(int kind = 0)
  {
    dialog->PrepareForMainWindow("COM1,COM2", app.dir.filePath("QuorvelRDS.ini"));
    dialog->show();
    dialog->rg1->setCurrentIndex(kind);
    dialog->rg1Click();
    dialog->btnSearch->click();
  }

  testsupport::TempAppFolder app;
  ReaderState st;
  readout::ReadoutContext ctx;
  readout::HeadlessControls controls;
  TConnectWithDeviceState state{ctx};
  NoWait clock;
  testsupport::ModalDriver driver;
  std::unique_ptr<TFormConnectWithDevice> dialog;
  std::unique_ptr<TDeviceSearch> search;
  // The defaults describe a device that is accepted, so a test that changes nothing gets a
  // successful search.
  QString answerType = "EK290";
  qint64 answerNumber = 12345678;
  int identifications = 0;
  // Starts at a value other than the expected acCustomer, so the check passes only if the hook
  // really ran.
  readout::TAccess access = readout::acNone;
  QList<qint64> added;
};

}  // namespace

// A new EK290 on the optical head: its rows, the dialog closed and the main window told.
TEST_F(DeviceSearchTest, NewDeviceIsAdded)
{
  mainWindowSearch(0);
  EXPECT_EQ(identifications, 1);
  EXPECT_EQ(access, readout::acCustomer);
  EXPECT_EQ(boxes(), QStringList{"Информация|Настройки сохранены!"});
  // Two rows under one number, as this type is stored once for each flow.
  EXPECT_EQ(value("select count(*) from Devices where DevNum = 12345678").toInt(), 2);
  EXPECT_EQ(value("select trim(PROTOCOL) || '|' || trim(COMPORT) || '|' || SPEED || '|' || trim(FORMAT) || '|' || "
                  "trim(USEADDRESS) || '|' || BUSADRESS || '|' || CUSTNUM from Connectopt where DevNum = 12345678")
                .toString(),
            "Lis200|COM1|300|7E1|Нет|1|1");
  EXPECT_EQ(value("select count(*) from Lis200_option where DevNum = 12345678").toInt(), 1);
  EXPECT_TRUE(value("select RORange from Lis200_option where DevNum = 12345678").toString().startsWith("TA:"));
  EXPECT_EQ(value("select trim(LOGFILE) from Lis200_option where DevNum = 12345678").toString(), "reader.log");
  EXPECT_EQ(added, QList<qint64>{12345678});
  EXPECT_FALSE(dialog->isVisible());
  // Must be off after a finished search, and the modem test checks the same after one that stopped
  // early.
  EXPECT_FALSE(ctx.flagDefinitionsDevice);
  EXPECT_EQ(common::IniFile(app.ini()).readString("TreeViewIndex", "Index"), "12345678");
  EXPECT_EQ(common::IniFile(app.dir.filePath("QuorvelRDS.ini")).readString("CONNECT", "COM"), "COM1");
}

// Rejected identifications: nothing is stored.
TEST_F(DeviceSearchTest, RejectedIdentifications)
{
  // A zero number gets its own message, not the one about length. 12345 has five digits, one short
  // of the minimum. XYZ fails on the type although its number is good, and the empty type is a
  // silent device. Bad numbers leave the search button disabled, while an unidentified device
  // leaves it enabled.
  const struct {
    const char *type;
    qint64 number;
    const char *message;
    bool buttonEnabled;
  } cases[] = {{"EK290", 0, "Номер прибора не может состоять из нулей!", false},
               {"EK290", 12345, "Номер прибора должен иметь минимум 6 символов!", false},
               {"XYZ", 12345678, "Прибор не определен. Проверьте правильность настроек соединения!", true},
               {"", 0, "Прибор не определен. Проверьте правильность настроек соединения!", true}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.message);
    answerType = c.type;
    answerNumber = c.number;
    // The first two cases leave the button disabled, and click() on a disabled button does
    // nothing, so the next search would never start.
    dialog->btnSearch->setEnabled(true);
    mainWindowSearch(1);
    EXPECT_EQ(boxes(), QStringList{QString("Предупреждение|") + c.message});
    EXPECT_EQ(dialog->btnSearch->isEnabled(), c.buttonEnabled);
    dialog->close();
  }
  // Checked once after all the cases, so a row left by any one of them shows up here.
  EXPECT_EQ(value("select count(*) from Devices").toInt(), 0);
  EXPECT_TRUE(added.isEmpty());
}

// A known device: over its stored port only the warning; over another port the question decides.
TEST_F(DeviceSearchTest, KnownDevice)
{
  exec("insert into Devices (DEVNUM, FLOWNUM, TYPE) values (12345678, 1, 'EK290')");
  // The stored speed of 9600 differs from the 300 used by the optical head, yet the first search
  // gives only the warning. The port alone decides whether the question follows.
  exec("insert into Connectopt (DEVNUM, PROTOCOL, COMPORT, SPEED) values (12345678, 'Lis200', 'COM1', 9600)");
  mainWindowSearch(0);
  EXPECT_EQ(boxes(), QStringList{"Предупреждение|Записываемый прибор уже есть в базе данных № 12345678."});
  dialog->close();

  // Scripted answers for the next two boxes, in order: the warning is confirmed, then the question
  // is answered with No.
  driver.then(driver.message()).then(driver.message(QMessageBox::No));
  dialog->cbbPortOptica->setCurrentText("COM2");
  dialog->PrepareForMainWindow("COM1,COM2", app.dir.filePath("QuorvelRDS.ini"));
  dialog->show();
  // Chosen again after PrepareForMainWindow, so that the click uses COM2 whatever port the
  // preparation selected.
  dialog->cbbPortOptica->setCurrentText("COM2");
  dialog->btnSearch->click();
  EXPECT_EQ(boxes().size(), 2);
  // No keeps the stored port, but the known device is still written as the tree's selected entry
  // and the dialog stays open.
  EXPECT_EQ(value("select trim(COMPORT) from Connectopt where DevNum = 12345678").toString(), "COM1");
  EXPECT_EQ(common::IniFile(app.ini()).readString("TreeViewIndex", "Index"), "12345678");
  EXPECT_TRUE(dialog->isVisible());

  driver.then(driver.message()).then(driver.message(QMessageBox::Yes));
  // The dialog is still open with COM2 selected, so the same search runs again without new
  // preparation.
  dialog->btnSearch->click();
  // Yes replaces port and speed together: COM1 with 9600 becomes COM2 with 300.
  EXPECT_EQ(value("select trim(COMPORT) || '|' || SPEED from Connectopt where DevNum = 12345678").toString(),
            "COM2|300");
  // Updating a known device must not be reported as an addition, whichever answer was given.
  EXPECT_TRUE(added.isEmpty());
}

// Two ways to fail outside identification: a bad value in the modem table stops the search before
// the device is asked, and an MMS host that does not answer ends in the connection error.
TEST_F(DeviceSearchTest, ModemGridAndMmsFailures)
{
  QDir(app.dir.path()).mkdir("INI");
  mainWindowSearch(0);
  // Drops the message of the successful first search, so the next check sees only the modem's.
  boxes();
  dialog->rg1->setCurrentIndex(2);
  dialog->rg1Click();
  // The trailing letter makes the cell no valid number, and it is refused with the message that
  // asks to fill in the table.
  dialog->modem()->sgMSettings->item(2, 1)->setText("6000a");
  // The first search already counted one; from zero, the check below proves that identification
  // was not reached.
  identifications = 0;
  dialog->btnSearch->click();
  EXPECT_EQ(boxes(), QStringList{"Ошибка|Заполните поля в таблице с настройками модема!"});
  EXPECT_EQ(identifications, 0);
  EXPECT_TRUE(dialog->btnSearch->isEnabled());
  EXPECT_FALSE(ctx.flagDefinitionsDevice);

  // Accepts a single host and port. The test enters neither in the dialog, so the hook is expected
  // to return false and the error box to appear.
  search->identifyMms = [](const QString &host, int port) { return host == "10.0.0.1" && port == 102; };
  dialog->setPageShown(TFormConnectWithDevice::pgMMS, true);
  dialog->pgcConnect->setCurrentWidget(dialog->tsMMS);
  dialog->btn1->click();
  EXPECT_EQ(boxes(), QStringList{"Ошибка|Невозможно подключиться к прибору! Проверьте настройки соединения или "
                                 "правильность подключения к прибору!"});
}

// For the wizard only a number read in this search counts; a silent device leaves the typed one.
TEST_F(DeviceSearchTest, WizardMode)
{
  const QString rds = app.dir.filePath("QuorvelRDS.ini");
  dialog->PrepareForWizard("COM1,COM2", rds);
  dialog->show();
  dialog->pgcConnect->setCurrentWidget(dialog->tsModbus);
  dialog->cbbPortMB->setCurrentText("COM2");
  dialog->cbbSpeedMB->setCurrentText("9600");
  dialog->rb8N1MB->setChecked(true);
  // Stands for a number typed earlier in the wizard. The silent search must leave it alone and
  // must not take it for a number read from the device.
  controls.setValue("EditingDevices", "edtNumberPrib", "text", "555555");
  answerType.clear();
  dialog->btn3->click();
  EXPECT_EQ(boxes(), QStringList{"Предупреждение|Прибор не определен. Проверьте правильность настроек соединения!"});
  EXPECT_EQ(controls.value("EditingDevices", "edtNumberPrib", "text").toString(), "555555");
  EXPECT_TRUE(state.TypeProtocolForResearch.isEmpty());

  answerType = "EK270";
  answerNumber = 87654321;
  // Same open dialog and same settings; only the answer differs, so 555555 is replaced by
  // 87654321.
  dialog->btn3->click();
  // Success is silent in the wizard, while the main window's search confirms that the settings
  // were saved.
  EXPECT_TRUE(boxes().isEmpty());
  EXPECT_EQ(controls.value("EditingDevices", "edtNumberPrib", "text").toString(), "87654321");
  EXPECT_EQ(state.TypeProtocolForResearch, "Modbus");
  EXPECT_TRUE(dialog->isVisible());
  // Opened after the search, so it reads the port, speed and format the search has just written.
  common::IniFile ini(rds);
  EXPECT_EQ(ini.readString("CONNECT", "COM"), "COM2");
  EXPECT_EQ(ini.readString("CONNECT", "COMSPEED"), "9600");
  EXPECT_EQ(ini.readString("CONNECT", "COMFORMAT"), "8N1");
  EXPECT_EQ(ctx.ModbusTip, 1);
}
