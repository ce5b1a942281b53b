/*
 * Drives the new-device wizard frame against a Firebird test database and checks what its pages
 * show, refuse and store. The fixture opens the wizard on page 1; tests set widget values and call
 * the click and change handlers directly, then wait until the next page is open. A modal driver
 * answers the dialogs and records each message box as "title|text", and tests read and clear that
 * record through boxes(). The save tests go on to SaveDevice and compare the database rows, the
 * ini entries and the calls to the wizard's hooks. The rule tests at the end of each part call
 * plain functions and need no wizard.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QRegularExpression>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTableView>
#include <QTest>

#include "comm/Clock.h"
#include "common/DateWindows.h"
#include "common/FirebirdUtils.h"
#include "common/GasTree.h"
#include "common/IniFile.h"
#include "common/gui/PanelSliding.h"
#include "common/gui/RadioGroup.h"
#include "reader/NewDeviceStore.h"
#include "reader/ReaderState.h"
#include "reader/gui/FrameEditingDevices.h"
#include "reader/gui/ModemSettingsTab.h"
#include "readout/ReadoutContext.h"
#include "topology/TopologyRefs.h"
#include "topology/gui/PickDialogs.h"
#include "support/ModalDriver.h"
#include "support/ProgramFolder.h"
#include "support/TemplateDatabase.h"

using namespace quorvel;
using namespace quorvel::reader;

namespace {

// Time stays at 0 and wait() returns at once, so code that pauses through this clock costs the
// tests nothing. A loop that waits for nowMs() to advance would never end with it.
class NoWaitClock : public comm::Clock {
public:
  qint64 nowMs() const override { return 0; }
  void wait(qint64) override {}
};

// Gives each test an open wizard with two stored customers. The wizard holds references to st and
// ctx and a pointer to clock, so it must be destroyed before them.
class WizardTest : public testsupport::FirebirdDatabaseTest {
protected:
  void SetUp() override
  {
    // The base fixture goes first because the inserts below already use fb.
    testsupport::FirebirdDatabaseTest::SetUp();
    // Customer 7 has an operator row under the same number, which is how Useroption links to Cust.
    exec("insert into Cust (CUSTNUM, NAME, ADRESS, PERSON, KIND) values (7, 'Газсбыт', 'ул. Мира 1', 'Петров', 'ek')");
    exec("insert into Useroption (ID, SECONDNAME, LEVELACCESS, ACCESSRIGHTS, PASSWORD) "
         "values (7, 'Иванов', 'Поставщик', 'Администратор', 'abc')");
    // Customer 9 has no operator row, address or person, for the paths that fall back to defaults.
    // It also holds the highest "ek" number, on which the expected 10 in NewCustomerChecks rests.
    exec("insert into Cust (CUSTNUM, NAME, KIND) values (9, 'Теплосеть', 'ek')");
    wizard = std::make_unique<TFramefrEditingDevices>(st, ctx, &fb, nullptr);
    wizard->clock = &clock;
    wizard->show();
    // The trailing comma adds no empty port: the list becomes COM1 and COM2. The ini path lies in
    // the temporary folder, where the save tests look for the port written.
    wizard->PrepareNewDevice("COM1,COM2,", app.dir.filePath("QuorvelRDS.ini"));
    // Gives an answer to boxes for which a test queues no step of its own; a modal box left open
    // would hold up the handler that raised it.
    driver.setFallback(driver.message());
    // The page need not be open as soon as the call returns, so the check is repeated while events
    // are processed.
    QTRY_VERIFY(TFramefrEditingDevices::PageOpen(wizard->pnlDeviceInfo));
  }
  void TearDown() override
  {
    // The wizard works on fb, so it goes before the base fixture tears down.
    wizard.reset();
    testsupport::FirebirdDatabaseTest::TearDown();
  }
  void exec(const QString &sql) { common::ExecIBQueryInTransaction(fb, sql, QVariantList{}); }
  // Returns the boxes raised since the last call and forgets them. A box that a test does not
  // collect turns up in its next comparison, so call this after steps whose messages don't matter.
  QStringList boxes()
  {
    QStringList b = driver.boxes;
    driver.boxes.clear();
    return b;
  }
  // Page 1 filled with a valid number and the type; "Далее" to page 2.
  void toPage2(const QString &type, const QString &number = "12345678")
  {
    // The default number has eight digits and so passes the minimum of six; a refused number would
    // leave page 1 open and the wait below would run out.
    wizard->edtNumberPrib->setText(number);
    // cbbTipChange() puts the archive boxes back to the type's defaults. Calling it for an
    // unchanged type would wipe the user's ticks, which ArchiveDefaults expects to survive.
    if (wizard->cbbTip->currentText() != type) {
      wizard->cbbTip->setCurrentText(type);
      wizard->cbbTipChange();
    }
    wizard->pnlDeviceInfo4Click();
    QTRY_VERIFY(TFramefrEditingDevices::PageOpen(wizard->pnlConnectOptions));
  }
  // Returns from page 2 to page 1, where toPage2() has to start.
  void back()
  {
    wizard->pnlBackClick();
    QTRY_VERIFY(TFramefrEditingDevices::PageOpen(wizard->pnlDeviceInfo));
  }
  void choose(int customer)
  {
    // Entry 0 means no customer and entry 1 a new one; stored customers follow from 2, so tests
    // find those by name instead of by position.
    wizard->cbbUzel->setCurrentIndex(customer);
    wizard->cbbUzelChange();
  }
  // Writes the flow 1 row of a device; custNum alone ties it to its customer.
  void storeDevice(qint64 number, const QString &type, const QString &customer, int custNum)
  {
    exec(QString("insert into Devices (DEVNUM, FLOWNUM, TYPE, CUSTNUM, ADRES) values (%1, 1, '%2', %3, 'Завод')")
             .arg(number)
             .arg(type)
             .arg(custNum));
    Q_UNUSED(customer);
  }

  // Members are destroyed in reverse order, so the wizard has to stay the last one: it uses those
  // declared above it.
  testsupport::TempAppFolder app;
  ReaderState st;
  readout::ReadoutContext ctx;
  NoWaitClock clock;
  testsupport::ModalDriver driver;
  std::unique_ptr<TFramefrEditingDevices> wizard;
};

}  // namespace

TEST_F(WizardTest, OpenerDefaults)
{
  TFramefrEditingDevices &w = *wizard;
  // The preset type begins with a Cyrillic letter and differs from the Latin "EK270" of other
  // tests, so toPage2("EK270") still counts as a type change.
  EXPECT_EQ(w.cbbTip->currentText(), "ЭK270");
  EXPECT_EQ(w.cbbTip->count(), 11);
  EXPECT_EQ(w.cbbUzel->itemText(0), "Нет");
  EXPECT_EQ(w.cbbUzel->itemText(1), "Новый потребитель");
  // Stored customers come behind the two standing entries, hence at least 2.
  EXPECT_GE(w.cbbUzel->findText("Газсбыт"), 2);
  EXPECT_EQ(w.TypeInterface, "Lis200");
  EXPECT_EQ(w.edtLogFile->text(), "reader.log");
  EXPECT_EQ(w.seSpEditMin->value(), 1);
  EXPECT_EQ(w.seSpEditMax->value(), 30);
  EXPECT_EQ(w.cbbPortRS->currentText(), "COM1");
  // The optical head is chosen: its fixed line shows; the RS232/RS485 line keeps the preset ("8N1").
  EXPECT_EQ(w.rg2->currentIndex(), 0);
  EXPECT_EQ(w.cbbSpeedRS->currentText(), "300");
  EXPECT_TRUE(w.rb7E1->isChecked());
  EXPECT_FALSE(w.rb7E1->isEnabled());
  // Setting the index in code is followed by the handler call, which does the switching between
  // the two lines.
  w.rg2->setCurrentIndex(1);
  w.rg2Click();
  EXPECT_TRUE(w.rb8N1->isChecked() && w.rb8N1->isEnabled());
  // Both lines share cbbSpeedRS and the format buttons, so the RS232/RS485 choice has to be kept
  // aside while the optical head is chosen: 9600 gives way to 300 and must return afterwards.
  w.rb7E1->setChecked(true);
  w.cbbSpeedRS->setCurrentText("9600");
  w.rg2->setCurrentIndex(0);
  w.rg2Click();
  EXPECT_TRUE(w.rb7E1->isChecked());
  EXPECT_EQ(w.cbbSpeedRS->currentText(), "300");
  w.rg2->setCurrentIndex(1);
  w.rg2Click();
  EXPECT_EQ(w.cbbSpeedRS->currentText(), "9600");  // the user's choice comes back
  w.rg2->setCurrentIndex(0);
  w.rg2Click();
  // Passwords are masked; the operator's has its show button.
  EXPECT_EQ(w.LEditPasswordDeviceNew->echoMode(), QLineEdit::Password);
  EXPECT_EQ(w.LEditPassword->echoMode(), QLineEdit::Password);
  // No customer is chosen yet, so there is no name to type.
  EXPECT_FALSE(w.edtSaid->isEnabled());
  EXPECT_EQ(w.edtModbusAddres->text(), "1");
  EXPECT_EQ(w.cbbModbusTip->currentText(), "RTU");
  QTRY_VERIFY(TFramefrEditingDevices::PageOpen(w.pnlDeviceInfo));
}

// Page 1's checks in order; a failing check keeps the page.
TEST_F(WizardTest, NumberChecks)
{
  // A null message marks a number that passes. "000000" has the six characters the length check
  // wants, so only the check for zeros can refuse it; "12345" is one short, and "123456" sits on
  // the limit.
  const struct {
    const char *number;
    const char *message;
  } cases[] = {{"", "Не введён номер прибора!"},
               {"000000", "Номер прибора не может состоять из нулей!"},
               {"12345", "Номер прибора должен иметь минимум 6 символов!"},
               {"123456", nullptr},
               {"123456789012", nullptr}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.number);
    wizard->edtNumberPrib->setText(c.number);
    wizard->pnlDeviceInfo4Click();
    if (c.message) {
      // The whole list is compared, so a second box from a later check would fail the case too.
      EXPECT_EQ(boxes(), QStringList{QString("Предупреждение|") + c.message});
      EXPECT_TRUE(TFramefrEditingDevices::PageOpen(wizard->pnlDeviceInfo));
    } else {
      EXPECT_TRUE(boxes().isEmpty());
      QTRY_VERIFY(TFramefrEditingDevices::PageOpen(wizard->pnlConnectOptions));
      // The next case needs page 1 again.
      back();
    }
  }
  wizard->edtNumberPrib->clear();
  // Key events pass through the field's input filter, one character at a time. The letter is
  // dropped, and of the 13 digits left the last finds no room: 12 remain.
  QTest::keyClicks(wizard->edtNumberPrib, "12a34567890123");
  EXPECT_EQ(wizard->edtNumberPrib->text(), "123456789012");
}

TEST_F(WizardTest, NewCustomerChecks)
{
  // Entry 1 opens the name and password fields for a new customer and proposes a number for it.
  choose(1);
  EXPECT_TRUE(wizard->edtSaid->isEnabled());
  EXPECT_TRUE(wizard->LEditPassword->isEnabled());
  EXPECT_EQ(wizard->cbbTipUser->currentText(), "Оператор");
  EXPECT_EQ(wizard->sdi->CustNum, 10);  // the highest "ek" number 9, plus 1
  // With a valid number in place, the boxes below can only come from the customer checks.
  wizard->edtNumberPrib->setText("12345678");
  // Three different reasons to refuse a name: it is empty, it equals one of the list's standard
  // nodes, or customer 9 already has it.
  const struct {
    const char *name;
    const char *message;
  } cases[] = {
      {"", "Не введено название организации (потребитель)!"},
      {"Обработанные", "Введеное название организации (потребитель) не должно совпадать со стандартными узлами "
                       "списка! Переименуйте его!"},
      {"Теплосеть", "Введеное название организации (потребитель) уже имеется в списке! Переименуйте его!"},
  };
  for (const auto &c : cases) {
    wizard->edtSaid->setText(c.name);
    wizard->pnlDeviceInfo4Click();
    EXPECT_EQ(boxes(), QStringList{QString("Предупреждение|") + c.message}) << c.name;
  }
  wizard->edtSaid->clear();
  // The forbidden character is rejected while typing, with a box of its own, and the characters
  // around it stay.
  QTest::keyClicks(wizard->edtSaid, "AB*C");
  EXPECT_EQ(wizard->edtSaid->text(), "ABC");
  EXPECT_EQ(boxes(), QStringList{"Предупреждение|Название потребителя не должно содержать следующих знаков: *"});
}

// A stored customer fills the fields from Cust and its operator row; without one the operator defaults.
TEST_F(WizardTest, StoredCustomer)
{
  choose(wizard->cbbUzel->findText("Газсбыт"));
  TFramefrEditingDevices &w = *wizard;
  EXPECT_EQ(w.sdi->CustNum, 7);
  EXPECT_EQ(w.edtSaid->text(), "Газсбыт");
  // A stored customer's name is locked, while its operator's password below stays open for
  // editing.
  EXPECT_FALSE(w.edtSaid->isEnabled());
  EXPECT_EQ(w.edtPlace->text(), "ул. Мира 1");
  EXPECT_EQ(w.edtFIO->text(), "Иванов");
  EXPECT_EQ(w.cbbUserLevel->currentText(), "Поставщик");
  EXPECT_EQ(w.cbbTipUser->currentText(), "Администратор");
  EXPECT_EQ(w.LEditPassword->text(), "abc");
  EXPECT_TRUE(w.LEditPassword->isEnabled());

  // Changing from a customer with an operator to one without must clear the name "Иванов" and
  // reset both lists, so nothing of customer 7 is carried over to customer 9.
  choose(w.cbbUzel->findText("Теплосеть"));
  EXPECT_EQ(w.sdi->CustNum, 9);
  EXPECT_TRUE(w.edtFIO->text().isEmpty());
  EXPECT_EQ(w.cbbUserLevel->currentText(), "Потребитель");
  EXPECT_EQ(w.cbbTipUser->currentText(), "Оператор");

  // The summary line and the caption parts of the quick-read list.
  choose(w.cbbUzel->findText("Газсбыт"));
  toPage2("EK290", "87654321");
  EXPECT_EQ(w.btnMMSParametersOfGasMeter->text(), "Газсбыт ул. Мира 1 EK290 87654321");
  // Parts are separated by "&", and the text begins with the customer number, here 7.
  EXPECT_EQ(w.stringConsumer, "7&Потребитель: Газсбыт&Адрес: ул. Мира 1");
  // The blank runs belong to the text: 8 + 12 = 20 blanks come before the separator and the
  // number, 12 after it.
  EXPECT_EQ(w.stringDevice, QString(8, ' ') + QString(12, ' ') + "&87654321" + QString(12, ' '));
}

// The families a type offers and the address controls.
TEST_F(WizardTest, FamiliesByType)
{
  // Each row gives the families whose buttons are enabled, whether the address box shows, and the
  // family preset on arrival. Where LIS-200 is offered it is the preset; the two meters start with
  // MMS although they offer Modbus as well.
  const struct {
    const char *type;
    bool lis200, modbus, mms, address;
    const char *family;
  } cases[] = {{"TC220", true, false, false, false, "Lis200"},
               {"ОРН-TK12", true, false, false, false, "Lis200"},
               {"EK290", true, true, false, true, "Lis200"},
               {"QSonic", false, true, true, true, "MMS"},
               {"FC1", false, true, true, true, "MMS"}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.type);
    // Each type differs from the one before, so every round runs the type change and gets a fresh
    // preset.
    toPage2(c.type);
    TFramefrEditingDevices &w = *wizard;
    EXPECT_EQ(w.pnlsldngvmdfrmspntdClickLis200->isEnabled(), c.lis200);
    EXPECT_EQ(w.pnlsldngvmdfrmspntdClickModbus->isEnabled(), c.modbus);
    EXPECT_EQ(w.pnlsldngvmdfrmspntdClickMMS->isEnabled(), c.mms);
    EXPECT_EQ(w.cbDevAddr->isVisibleTo(&w), c.address);
    EXPECT_EQ(w.TypeInterface, c.family);
    back();
  }
  // An EK type with the Modbus family chosen opens the Modbus panel.
  wizard->pnlsldngvmdfrmspntdClickModbusClick();
  // The family was clicked while FC1 was still the type. The choice has to outlast the change to
  // EK270, which offers Modbus too.
  toPage2("EK270");
  EXPECT_TRUE(wizard->FlagPressProtocolModbus);
  EXPECT_FALSE(wizard->FlagPressProtocolLis200);
}

TEST_F(WizardTest, ArchiveDefaults)
{
  TFramefrEditingDevices &w = *wizard;
  toPage2("EK290");
  // All boxes start ticked for an EK290, including the ones the user cannot click.
  for (int b = 0; b < abCount; ++b)
    EXPECT_TRUE(w.archiveBox(TArchiveBox(b))->isChecked()) << b;
  // These flow 2 boxes are ticked but locked, so the user cannot set them apart from flow 1. Flow
  // 2's abArc21 has no such lock.
  for (TArchiveBox b : {abArc24, abArc25, abParametric2})
    EXPECT_FALSE(w.archiveBox(b)->isEnabled());
  EXPECT_TRUE(w.archiveBox(abArc21)->isEnabled());
  EXPECT_FALSE(w.rgFileFormat->isEnabled());
  // Flow 1's events box ticks flow 2's.
  w.archiveBox(abArc4)->click();
  // abArc24 is disabled, so its tick can only have changed through the click on abArc4.
  EXPECT_FALSE(w.archiveBox(abArc24)->isChecked());
  w.archiveBox(abArc4)->click();
  EXPECT_TRUE(w.archiveBox(abArc24)->isChecked());
  // A touched box survives "Назад" and "Далее"; a type change restores the defaults.
  w.archiveBox(abArc1)->click();
  back();
  toPage2("EK290");
  EXPECT_FALSE(w.archiveBox(abArc1)->isChecked());
  back();
  // toPage2() skips the handler when the type stays the same, so the type change has to be
  // triggered by hand to bring the defaults back.
  w.cbbTipChange();
  toPage2("EK290");
  EXPECT_TRUE(w.archiveBox(abArc1)->isChecked());
  back();

  toPage2("TC220");
  // A TC220 keeps just two boxes ticked, and the whole flow 2 group disappears.
  for (int b = 0; b < abCount; ++b)
    EXPECT_EQ(w.archiveBox(TArchiveBox(b))->isChecked(), b == abArc3 || b == abParametric) << b;
  EXPECT_FALSE(w.grpFlow2->isVisibleTo(&w));
  EXPECT_TRUE(w.rgFileFormat->isEnabled());
  back();
  // The file format choice, open for the TC220 before, must be locked again and stand at its first
  // entry.
  toPage2("EK280");
  EXPECT_FALSE(w.rgFileFormat->isEnabled());
  EXPECT_EQ(w.rgFileFormat->currentIndex(), 0);
  EXPECT_TRUE(w.archiveBox(abArc2)->isChecked());
  EXPECT_FALSE(w.archiveBox(abArc21)->isChecked());
  // The maker's own correctors have their own access level list.
  back();
  toPage2("ОРН-ЭK22");
  // isHidden() asks for the widget's own state, so the result does not depend on which page is
  // open at the moment.
  EXPECT_FALSE(w.cbbUserLevelDeviceNewLock->isHidden());
  EXPECT_TRUE(w.cbbUserLevelDeviceNew->isHidden());
}

// A meter's bus address: 247 passes, above it the read-out refuses it; 256 exceeds the field.
TEST_F(WizardTest, MeterModbusAddress)
{
  // Two limits apply: the field refuses values above 255, and the read-out those above 247. So 248
  // and 255 meet the lower limit and 256 the upper one, while empty text already fails as a
  // number. 247 comes last because it leaves page 2.
  const struct {
    const char *address;
    const char *message;
  } cases[] = {{"248", "Значение не должно быть больше 247"},
               {"255", "Значение не должно быть больше 247"},
               {"256", "Значение не должно быть больше 255"},
               {"", "'' не является целым числом"},
               {"247", nullptr}};
  toPage2("QSonic");
  for (const auto &c : cases) {
    SCOPED_TRACE(c.address);
    wizard->edtModbusAddres->setText(c.address);
    wizard->PanelSlidingVmdForMousePainted4Click();
    if (c.message) {
      EXPECT_EQ(boxes(), QStringList{QString("Предупреждение|") + c.message});
      // After a refused number the field returns to address 1. The empty text has no such
      // expectation here.
      if (*c.address)
        EXPECT_EQ(wizard->edtModbusAddres->text(), "1");
    }
  }
  QTRY_VERIFY(TFramefrEditingDevices::PageOpen(wizard->InfoRejimMMS));
  // The loop does not look at boxes for the accepted address, so a box raised by 247 would show up
  // here.
  EXPECT_TRUE(boxes().isEmpty());
  EXPECT_TRUE(wizard->pnl78->isVisibleTo(wizard.get()));
}

TEST_F(WizardTest, MeterArchiveCaptions)
{
  TFramefrEditingDevices &w = *wizard;
  toPage2("QSonic");
  w.PanelSlidingVmdForMousePainted4Click();
  // The same check boxes serve both meters and are relabelled by type: box 0 is the hourly archive
  // for the QSonic and the monthly one for the FC1.
  EXPECT_EQ(w.chkMMS[0]->text(), "Часовой архив");
  EXPECT_EQ(w.chkMMS[2]->text(), "Архив ошибок");
  EXPECT_FALSE(w.chkMMS[6]->isVisibleTo(&w));
  EXPECT_FALSE(w.chkStream1->isVisibleTo(&w));
  EXPECT_TRUE(w.chkMMS[5]->isChecked());
  // The MMS page has its own back button and leads to page 2; only from there does back() reach
  // page 1.
  w.pnlInfoRejim1Click();
  QTRY_VERIFY(TFramefrEditingDevices::PageOpen(w.pnlConnectOptions));
  back();
  toPage2("FC1");
  w.PanelSlidingVmdForMousePainted4Click();
  EXPECT_EQ(w.chkMMS[0]->text(), "Месячный архив");
  EXPECT_EQ(w.chkMMS[2]->text(), "Интервальный архив");
  EXPECT_TRUE(w.chkMMS[6]->isVisibleTo(&w) && w.chkMMS[6]->isChecked());
  EXPECT_TRUE(w.chkStream1->isChecked());
  EXPECT_FALSE(w.chkStream2->isChecked() || w.chkStream2->isEnabled());
  // "Сбросить" of the MMS page.
  w.chkMMS[1]->setChecked(false);
  // One box and the read mode are moved off their defaults first, so the reset has something to
  // undo. With mode 0 restored, the field for the record count is locked again.
  w.rgArchiveMMS->setCurrentIndex(2);
  w.pnlsldngvmdfrmspntd5Click();
  EXPECT_TRUE(w.chkMMS[1]->isChecked());
  EXPECT_EQ(w.rgArchiveMMS->currentIndex(), 0);
  EXPECT_FALSE(w.edtKolvoZap->isEnabled());
}

TEST_F(WizardTest, ReadRangeAndDifferences)
{
  TFramefrEditingDevices &w = *wizard;
  // Three neighbouring days keep the pickers apart: from 4 March, archive date 5 March, to 6
  // March. A mixed-up picker would give a different day number.
  const QDateTime day(QDate(2026, 3, 5), QTime(0, 0));
  w.dtpArcDate->setDateTime(day);
  w.dtpDateTimePickefromRORange->setDateTime(day.addDays(-1));
  w.dtpDateTimePickertoRORange->setDateTime(day.addDays(1));
  const QString d = common::DayNumberText(day);
  // Only mode 3 uses the from and to pickers. The other modes must leave both texts empty, and
  // modes 0 and 1 do not depend on a date at all.
  const struct {
    int mode;
    QString range, from, to;
  } cases[] = {{0, "RO:5", "", ""}, {1, "MO:1", "", ""}, {2, "TO:" + d, "", ""},
               {3, "TA:" + d, "TA:" + common::DayNumberText(day.addDays(-1)), "TA:" + common::DayNumberText(day.addDays(1))}};
  for (const auto &c : cases) {
    w.rg1->setCurrentIndex(c.mode);
    w.rg1Click();
    EXPECT_EQ(w.ranges.RORange, c.range);
    EXPECT_EQ(w.ranges.fromRORange, c.from);
    EXPECT_EQ(w.ranges.toRORange, c.to);
    EXPECT_EQ(w.dtpDateTimePickefromRORange->isEnabled(), c.mode == 3);
  }
  // The minimum must stay below the maximum, and the field just changed is the one corrected. With
  // the minimum at 10, a maximum of 10 becomes 11; then a minimum of 11 meets that 11 and goes
  // back to 10. Each correction raises one box.
  w.seSpEditMin->setValue(10);
  w.seSpEditMax->setValue(10);
  EXPECT_EQ(w.seSpEditMax->value(), 11);
  w.seSpEditMin->setValue(11);
  EXPECT_EQ(w.seSpEditMin->value(), 10);
  EXPECT_EQ(boxes(), QStringList({"Ошибка|Максимальная разница (мин) меньше или равна установленной Минимальной "
                                  "разницы (мин)!",
                                  "Ошибка|Минимальная разница (мин) больше или равна установленной Максимальной "
                                  "разницы (мин)!"}));
  // A letter typed into the password field is refused, and the preset digits stay as they are.
  QTest::keyClicks(w.LEditPasswordDeviceNew, "G");
  EXPECT_EQ(w.LEditPasswordDeviceNew->text(), "52718364");

  // "Сбросить" of the LIS-200 page by type.
  toPage2("TC220");
  // The range still stands at 10 to 11 and the read mode at 3 from the steps above, so the reset
  // really has to restore 1, 30 and 0.
  w.pnlsldngvmdfrmspntdClearParam1Click();
  EXPECT_EQ(w.seSpEditMax->value(), 30);
  EXPECT_EQ(w.seSpEditMin->value(), 1);
  EXPECT_EQ(w.rg1->currentIndex(), 0);
  // For a TC220 this archive is always read: its box is ticked and cannot be cleared.
  EXPECT_TRUE(w.archiveBox(abArc3)->isChecked() && !w.archiveBox(abArc3)->isEnabled());
  EXPECT_FALSE(w.archiveBox(abArc1)->isChecked());
}

// Page 2's "Сбросить" and the modem kind chosen by the identification.
TEST_F(WizardTest, ConnectionPageReset)
{
  TFramefrEditingDevices &w = *wizard;
  // Set before page 2 opens, because the page takes its connection kind from it on arrival: 2
  // selects the modem and opens its panel.
  w.TheIndex = 2;
  toPage2("EK270");
  EXPECT_EQ(w.rg2->currentIndex(), 2);
  EXPECT_TRUE(w.modemPanelOpen());
  w.cbbPortRS->setCurrentText("COM2");
  w.edtIP->setText("10.0.0.1");
  w.pnlsldngvmdfrmspntdClearParam2Click();
  EXPECT_EQ(w.cbbPortRS->currentText(), "COM1");
  EXPECT_EQ(w.edtIP->text(), "192.168.1.110");
  EXPECT_EQ(w.edtPort->text(), "102");
  // The RS, Modbus and modem settings each have their own format buttons, and the reset has to
  // reach all three.
  EXPECT_TRUE(w.rb7E1->isChecked() && w.rb7E1MB->isChecked() && w.rb7E1Modem->isChecked());
  w.rg2->setCurrentIndex(3);
  // Kind 3 is Wi-Fi: the modem panel closes, the address field opens and the optical port is
  // locked.
  w.rg2Click();
  EXPECT_FALSE(w.modemPanelOpen());
  EXPECT_TRUE(w.bWiFi);
  EXPECT_TRUE(w.edtIPadres->isEnabled());
  EXPECT_FALSE(w.cbbPortOptica->isEnabled());
}

// --- a stored device as pattern ----------------------------------------------------------------------------

TEST_F(WizardTest, ButtonsBeforeAPick)
{
  // These are the three handlers that load a picked device's stored settings. They share one
  // precondition, a device number in sdi, so each must stop with the same box without it.
  for (auto handler : {&TFramefrEditingDevices::PanelSlidingVmdForMousePainted2Click,
                       &TFramefrEditingDevices::pnlDeviceInfo6Click, &TFramefrEditingDevices::pnlsldngvmdfrmspntd2Click}) {
    ((*wizard).*handler)();
    EXPECT_EQ(boxes(), QStringList{"Предупреждение|Прибор не выбран!"});
  }
}

// While a job reads, the options of a picked device stay out of the settings the job reads.
TEST_F(WizardTest, PickedOptionsWaitForARunningJob)
{
  TFramefrEditingDevices &w = *wizard;
  // Filling sdi directly has the effect of a pick, so the handlers get past the "not picked" check
  // and reach the one for a running job.
  w.sdi->DevNum = 11223344;
  w.sdi->DevType = "EK270";
  int reads = 0;
  // This hook takes the place of reading the options row, so counting its calls shows whether a
  // handler got that far.
  w.readDeviceOptions = [&](qint64, const QString &) { ++reads; };
  ctx.gbo_Busy = true;
  // A marker: it must still be 5 after the three refusals, because the running job works with
  // these same settings.
  ctx.gre_Settings.min_COM = 5;
  for (auto handler : {&TFramefrEditingDevices::PanelSlidingVmdForMousePainted2Click,
                       &TFramefrEditingDevices::pnlDeviceInfo6Click, &TFramefrEditingDevices::pnlsldngvmdfrmspntd2Click}) {
    ((*wizard).*handler)();
    EXPECT_EQ(boxes(), QStringList{"Предупреждение|Нельзя добавить прибор в процессе считывания!"});
  }
  EXPECT_EQ(reads, 0);
  // The flag belongs to the running job, so a refused handler must not clear it.
  EXPECT_TRUE(ctx.gbo_Busy);
  EXPECT_EQ(ctx.gre_Settings.min_COM, 5);
  EXPECT_TRUE(ctx.HelpFile.isEmpty());
  // With the job over, the same click is accepted, which shows that the flag alone caused the
  // refusals.
  ctx.gbo_Busy = false;
  w.pnlsldngvmdfrmspntd2Click();
  EXPECT_EQ(reads, 2);  // the page's own read and the reload after it
  EXPECT_TRUE(boxes().isEmpty());
}

// The picker lists the devices of the database in use that no plan holds; a double click picks.
TEST_F(WizardTest, PickFromTheDatabaseInUse)
{
  // Only this device can be picked. The second one has a row in X_Device, meaning a plan holds it,
  // so the picker must leave it out and show one row.
  storeDevice(11223344, "EK290", "Газсбыт", 7);
  storeDevice(55667788, "EK270", "", 1);
  exec("insert into X_Device (DEVNUM, DEVTYPE) values (55667788, 'EK270')");
  exec("insert into Connectopt (DEVNUM, PROTOCOL, COMPORT, SPEED, FORMAT) values (11223344, 'Lis200', 'COM2', 300, '7E1')");
  // Stays at -1 if the dialog step never runs, which the check for one row would catch.
  int rows = -1;
  driver.then([&](QWidget *w) {
    auto *grid = w->findChild<QTableView *>("DBGridEh1");
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(w->windowTitle(), "Импортировать тип и настройки корректора из БД учёта");
    rows = grid->model()->rowCount();
    const QModelIndex cell = grid->model()->index(0, 1);
    grid->setCurrentIndex(cell);
    // The double click is queued so that it arrives after this step has returned; the dialog does
    // not close while the step still uses its widgets.
    QMetaObject::invokeMethod(grid, [grid, cell] { emit grid->doubleClicked(cell); }, Qt::QueuedConnection);
  });
  // Opens the picker and comes back once it is closed, so rows is already filled in the next
  // check.
  wizard->pnlDeviceInfo1Click();
  EXPECT_EQ(rows, 1);
  TFramefrEditingDevices &w = *wizard;
  EXPECT_EQ(w.cbbTip->currentText(), "EK290");
  EXPECT_EQ(w.edtSaid->text(), "Газсбыт");  // the organisation the device row holds
  EXPECT_EQ(w.cbbUzel->currentText(), "Газсбыт");
  // A picked device is only a pattern. Its type and customer are taken over, but the new device
  // needs a number of its own, and the picked one goes to sdi.
  EXPECT_TRUE(w.edtNumberPrib->text().isEmpty());
  EXPECT_EQ(w.sdi->DevNum, 11223344);
  EXPECT_EQ(w.TypeInterface, "Lis200");
  EXPECT_TRUE(fb.connected());

  // Page 2 takes the stored link: speed 300 not via modem is the optical head.
  w.PanelSlidingVmdForMousePainted2Click();
  EXPECT_EQ(w.rg2->currentIndex(), 0);
  EXPECT_EQ(w.cbbPortOptica->currentText(), "COM2");
  EXPECT_TRUE(w.rb7E1->isChecked());
  // The handler reads the link from the database at every click, so a changed row is enough to
  // test the other case: 9600 without a modem means the RS232/RS485 line.
  exec("update Connectopt set SPEED = 9600 where DEVNUM = 11223344");
  w.PanelSlidingVmdForMousePainted2Click();
  EXPECT_EQ(w.rg2->currentIndex(), 1);
  EXPECT_EQ(w.cbbSpeedRS->currentText(), "9600");
}

TEST_F(WizardTest, PickedModbusAndMeterOptions)
{
  TFramefrEditingDevices &w = *wizard;
  w.sdi->DevNum = 11223344;
  w.sdi->DevType = "EK270";
  exec("insert into Connectopt (DEVNUM, PROTOCOL, COMPORT, SPEED, FORMAT, TIPMODBUS, BUSADRESS) "
       "values (11223344, 'Modbus', 'COM2', 9600, '8N1', 1, 17)");
  // The chosen family decides which controls the stored link fills; with Modbus the speed goes to
  // cbbSpeedMB.
  w.TypeInterface = "Modbus";
  // The stored number and the list text go together as 1 RTU, 2 ASCII and 3 "Архив", and the
  // number is also passed on to the read-out context.
  for (const auto &[tip, text] : {std::pair{1, "RTU"}, {2, "ASCII"}, {3, "Архив"}}) {
    exec(QString("update Connectopt set TIPMODBUS = %1 where DEVNUM = 11223344").arg(tip));
    w.PanelSlidingVmdForMousePainted2Click();
    EXPECT_EQ(w.cbbModbusTip->currentText(), text);
    EXPECT_EQ(ctx.ModbusTip, tip);
  }
  EXPECT_EQ(w.edtModbusAddres->text(), "17");
  EXPECT_EQ(w.cbbSpeedMB->currentText(), "9600");

  // The Modbus layout comes from the picked device's options row.
  QList<std::pair<qint64, QString>> reads;
  // Plays the options row. For Modbus the three timeout fields carry the register layout: 0, 1 and
  // 1 must appear as "Старший", 32 and "Физический". Both paths come without a closing slash, to
  // see that one is added.
  w.readDeviceOptions = [&](qint64 number, const QString &type) {
    reads.append({number, type});
    ctx.gre_Settings.min_ReadIntervalTimeout = 0;
    ctx.gre_Settings.min_ReadTotalTimeoutMultiplier = 1;
    ctx.gre_Settings.min_ReadTotalTimeoutConstant = 1;
    ctx.gre_Settings.mst_RORangeStatic = "250";
    ctx.gre_Settings.mst_fromRORange = "TA:abc";
    ctx.gre_Settings.mst_LogFilePath = "/var/log/reader";
    ctx.gre_Settings.mst_LogFile = "reader.log";
    ctx.gre_Settings.mst_HelpFilePath = "/opt/help";
  };
  w.pnlDeviceInfo6Click();
  // The handler joins path and name and puts digits in the form of a date and time before the
  // name. They change from run to run, so the test matches their shape.
  EXPECT_TRUE(QRegularExpression(R"(^/var/log/reader/\d\d_\d\d_\d{4}-\d\d_\d\d_\d\d_reader\.log$)")
                  .match(ctx.gst_LogFile)
                  .hasMatch())
      << ctx.gst_LogFile.toStdString();
  EXPECT_EQ(ctx.gre_Settings.mst_HelpFilePath, "/opt/help/");
  EXPECT_EQ(ctx.HelpFile, "/opt/help/Quorvel1000_manual.chm");
  EXPECT_EQ(w.cbbWordSequence->currentText(), "Старший");
  EXPECT_EQ(w.cbbSizeRegistr->currentText(), "32");
  EXPECT_EQ(w.cbbTypeAddres->currentText(), "Физический");
  // Without this the loop below would pass on an empty list and prove nothing.
  ASSERT_FALSE(reads.isEmpty());
  for (const auto &r : reads)
    EXPECT_EQ(r.first, 11223344);
  // A range text without a number puts the first of this month into its picker.
  const QDate today = QDate::currentDate();
  // "TA:abc" has the right prefix but no day number behind it, so the picker gets the fallback
  // date.
  EXPECT_EQ(w.dtpDateTimePickefromRORange->date(), QDate(today.year(), today.month(), 1));

  // A meter's stored count of last records.
  w.sdi->DevType = "QSonic";
  // The hook still answers, and its "250" is now taken as a record count: the mode changes to 1
  // and the number goes into the count field.
  w.pnlsldngvmdfrmspntd2Click();
  EXPECT_EQ(w.rgArchiveMMS->currentIndex(), 1);
  EXPECT_EQ(w.edtKolvoZap->text(), "250");
}

// --- rules ---------------------------------------------------------------------------------------------------

// The port list as the connection options frame makes it (quoted) or typed plainly.
TEST(NewDeviceRules, PortListOfACommaText)
{
  // Quotes, blanks and a trailing comma are removed. An empty text does not give an empty list but
  // the four ports COM1 to COM4.
  EXPECT_EQ(PortList("\"COM1\",\"COM12\""), (QStringList{"COM1", "COM12"}));
  EXPECT_EQ(PortList("COM1, COM3,"), (QStringList{"COM1", "COM3"}));
  EXPECT_EQ(PortList(""), (QStringList{"COM1", "COM2", "COM3", "COM4"}));
}

TEST(NewDeviceRules, RangeDates)
{
  // A set day makes the fallback predictable: text without a usable number gives the first of that
  // month, 1 December for 17 December.
  const QDate today(2026, 12, 17);
  EXPECT_EQ(RangeDateOf("TA:", today).date(), QDate(2026, 12, 1));
  EXPECT_EQ(RangeDateOf("xyz", today).date(), QDate(2026, 12, 1));
  const QDateTime d(QDate(2026, 2, 3), QTime(0, 0));
  // DayNumberText() and RangeDateOf() must be each other's inverse, or a stored range would come
  // back as another day.
  EXPECT_EQ(RangeDateOf("TO:" + common::DayNumberText(d), today), d);
  // Two filled range ends give mode 2 even though a count of 100 is present. With both ends empty
  // the same count gives mode 0.
  const auto mode = MmsReadModeOf("100", "TA:1", "TA:2");
  EXPECT_EQ(mode.mode, 2);
  EXPECT_EQ(MmsReadModeOf("100", "", "").mode, 0);
}

TEST(NewDeviceRules, ShortDeviceNumbers)
{
  // Null, empty and blank input all lead to a null result, so callers have one case to test for.
  EXPECT_TRUE(topology::GetShortDevnum(QVariant()).isNull());
  EXPECT_TRUE(topology::GetShortDevnum("").isNull());
  EXPECT_TRUE(topology::GetShortDevnum("   ").isNull());
  // Only the leading "№" is cut off. A blank behind it stays, so "№ 123" gives " 123" with its
  // blank.
  EXPECT_EQ(topology::GetShortDevnum("№12345678"), "12345678");
  EXPECT_EQ(topology::GetShortDevnum("№ 123"), " 123");
  EXPECT_EQ(topology::GetShortDevnum("12345678"), "12345678");
}

class GroupListTest : public testsupport::FirebirdDatabaseTest {};

TEST_F(GroupListTest, AGroupWithoutDevicesGivesAnEmptyList)
{
  const auto list = topology::CreateGroupDeviceList(fb, 12345);
  // A group without devices must give a list with no entries, which differs from no list at all.
  // The assertion also guards the access through the optional below.
  ASSERT_TRUE(list.has_value());
  EXPECT_TRUE(list->isEmpty());
}

// Every device in a plan: the picker's grid is empty, "Выбрать" disabled, nothing picked.
TEST_F(GroupListTest, PickerWithoutCandidates)
{
  testsupport::TempAppFolder app;
  ReaderState st;
  readout::ReadoutContext ctx;
  // Device 5 stands in both tables, so the picker's rule of leaving out planned devices removes
  // the only candidate.
  common::ExecIBQueryInTransaction(fb, "insert into Devices (DEVNUM, FLOWNUM, TYPE) values (5, 1, 'EK270')", QVariantList{});
  common::ExecIBQueryInTransaction(fb, "insert into X_Device (DEVNUM, DEVTYPE) values (5, 'EK270')", QVariantList{});
  TFramefrEditingDevices wizard(st, ctx, &fb, nullptr);
  testsupport::ModalDriver driver;
  // Both start with values that the final checks would reject, so the test cannot pass unless the
  // dialog step has run.
  bool selectEnabled = true;
  int rows = -1;
  driver.then([&](QWidget *w) {
    selectEnabled = w->findChild<QPushButton *>("btnSelect")->isEnabled();
    rows = w->findChild<QTableView *>("DBGridEh1")->model()->rowCount();
    // Queued so that the dialog closes only after this step has returned.
    QMetaObject::invokeMethod(w->findChild<QPushButton *>("BitBtn1"), &QPushButton::click, Qt::QueuedConnection);
  });
  // A recognisable value shows that pickCorrector() leaves its output argument alone when it
  // returns false.
  QVariant picked = "untouched";
  EXPECT_FALSE(wizard.pickCorrector(picked));
  EXPECT_EQ(picked, "untouched");
  EXPECT_EQ(rows, 0);
  EXPECT_FALSE(selectEnabled);
}

// --- storing ---------------------------------------------------------------------------------------------------

namespace {

// Adds the way through page 3 and the save. The wizard reports each stored number through the
// deviceStored hook, so an empty stored list shows that no save went through.
class WizardSaveTest : public WizardTest {
protected:
  void SetUp() override
  {
    WizardTest::SetUp();
    wizard->deviceStored = [this](qint64 number) { stored << number; };
  }
  // Pages 1 to 3 with the family, then "Сохранить".
  void save(const QString &type, const QString &number, const QString &family = "Lis200")
  {
    // Starts on page 1, to which a successful save returns, so a test can save several devices in
    // a row. A customer has to be chosen beforehand. Lis200 needs no click because it is the
    // preset of the types saved that way.
    toPage2(type, number);
    if (family == "Modbus")
      wizard->pnlsldngvmdfrmspntdClickModbusClick();
    else if (family == "MMS")
      wizard->pnlsldngvmdfrmspntdClickMMSClick();
    wizard->PanelSlidingVmdForMousePainted4Click();
    wizard->SaveDevice();
  }
  int count(const QString &sql)
  {
    return common::GetQueryAloneFieldValue(fb, sql, QVariant(), 0).toInt();
  }
  QVariant value(const QString &sql) { return common::GetQueryAloneFieldValue(fb, sql, QVariant(), QVariant()); }
  QList<qint64> stored;
};

}  // namespace

// No customer, an EK290 over the optical head: two device rows, the connection and the options row.
TEST_F(WizardSaveTest, Ek290OverTheOpticalHead)
{
  // Counted beforehand because the database already holds customers and operators; a save without
  // a customer must add none.
  const int customers = count("select count(*) from Cust");
  const int operators = count("select count(*) from Useroption");
  save("EK290", "11223344");
  EXPECT_EQ(boxes(), QStringList{"Информация|Прибор сохранен!"});
  // An EK290 read over LIS-200 gets one row for each of its two flows, and without a chosen
  // customer it is stored under customer 1.
  EXPECT_EQ(count("select count(*) from Devices where DevNum = 11223344"), 2);
  EXPECT_EQ(count("select count(*) from Devices where DevNum = 11223344 and FLOWNUM = 2"), 1);
  EXPECT_EQ(value("select CustNum from Devices where DevNum = 11223344 and FLOWNUM = 1").toInt(), 1);
  EXPECT_EQ(value("select PChNum from Devices where DevNum = 11223344 and FLOWNUM = 1").toLongLong(), 11223344);
  EXPECT_EQ(count("select count(*) from Cust"), customers);
  EXPECT_EQ(count("select count(*) from Useroption"), operators);
  // Five columns are compared in one go. In SQL a null in any of them makes the joined text null,
  // so an unwritten column fails the test as well. trim() keeps padding blanks out of the
  // comparison.
  EXPECT_EQ(value("select trim(PROTOCOL) || '|' || trim(COMPORT) || '|' || SPEED || '|' || trim(FORMAT) || '|' || "
                  "trim(USEADDRESS) from Connectopt where DevNum = 11223344")
                .toString(),
            "Lis200|COM1|300|7E1|Нет");
  EXPECT_EQ(count("select count(*) from Lis200_option where DevNum = 11223344"), 1);
  EXPECT_EQ(value("select trim(LOGFILE) from Lis200_option where DevNum = 11223344").toString(), "reader.log");
  EXPECT_EQ(value("select RORange from Lis200_option where DevNum = 11223344").toString().trimmed(), "RO:5");
  EXPECT_EQ(stored, QList<qint64>{11223344});
  // The new number is stored as the tree's index, and the port used goes into the other ini file.
  EXPECT_EQ(common::IniFile(app.ini()).readString("TreeViewIndex", "Index"), "11223344");
  EXPECT_EQ(common::IniFile(app.dir.filePath("QuorvelRDS.ini")).readString("CONNECT", "COM"), "COM1");
  // The defaults are back.
  EXPECT_TRUE(wizard->edtNumberPrib->text().isEmpty());
  EXPECT_EQ(wizard->cbbTip->currentText(), "ЭK270");
  QTRY_VERIFY(TFramefrEditingDevices::PageOpen(wizard->pnlDeviceInfo));
}

// A new customer gets its number from the generator with its Cust and operator rows; a stored one gets
// its operator row updated (and Person) or added.
TEST_F(WizardSaveTest, Customers)
{
  // Choosing comes before typing, because the change handler fills these fields itself and would
  // overwrite the entries.
  choose(1);
  wizard->edtSaid->setText("Новый завод");
  wizard->edtFIO->setText("Сидоров");
  save("EK270", "22334455");
  const int custNum = value("select CustNum from Devices where DevNum = 22334455").toInt();
  EXPECT_GT(custNum, 3);
  EXPECT_EQ(value(QString("select trim(Kind) from Cust where CustNum = %1").arg(custNum)).toString(), "ek");
  EXPECT_EQ(value(QString("select trim(SECONDNAME) from Useroption where ID = %1").arg(custNum)).toString(), "Сидоров");
  // Drops the box that confirms the save.
  boxes();

  choose(wizard->cbbUzel->findText("Газсбыт"));
  wizard->edtFIO->setText("Смирнов");
  save("EK270", "33445566");
  EXPECT_EQ(value("select CustNum from Devices where DevNum = 33445566").toInt(), 7);
  // Still one row: the operator "Иванов" is updated in place, not joined by a second one.
  EXPECT_EQ(count("select count(*) from Useroption where ID = 7"), 1);
  EXPECT_EQ(value("select trim(SECONDNAME) from Useroption where ID = 7").toString(), "Смирнов");
  EXPECT_EQ(value("select Person from Cust where CustNum = 7").toString(), "Смирнов");
  boxes();

  choose(wizard->cbbUzel->findText("Теплосеть"));
  wizard->edtFIO->setText("Орлов");
  save("EK270", "44556677");
  // Customer 9 had no operator row before, so this one was added by the save.
  EXPECT_EQ(count("select count(*) from Useroption where ID = 9"), 1);
}

TEST_F(WizardSaveTest, FamiliesAndConnections)
{
  save("EK290", "55667788", "Modbus");
  // With Modbus the same EK290 gets a single device row plus one in MB_Devices, and PChNum stays
  // null where the LIS-200 save puts the device number.
  EXPECT_EQ(count("select count(*) from Devices where DevNum = 55667788"), 1);
  EXPECT_EQ(count("select count(*) from MB_Devices where DevNum = 55667788"), 1);
  EXPECT_TRUE(value("select PChNum from Devices where DevNum = 55667788").isNull());
  EXPECT_EQ(value("select trim(PROTOCOL) from Connectopt where DevNum = 55667788").toString(), "Modbus");
  boxes();

  save("QSonic", "66778899", "MMS");
  // The four unit columns are read as one text: "бар", "°C", "м3" and "м3".
  EXPECT_EQ(value("select UNITP || UNITT || UNITV || UNITN from Devices where DevNum = 66778899").toString(),
            "бар°Cм3м3");
  EXPECT_TRUE(value("select VChNum from Devices where DevNum = 66778899").isNull());
  EXPECT_EQ(value("select PATHNUM from MMS_Devices where DevNum = 66778899").toInt(), 1);
  EXPECT_EQ(value("select trim(PROTOCOL) from Connectopt where DevNum = 66778899").toString(), "MMS");
  boxes();

  // Wi-Fi: USEADDRESS "Да" and QuorvelRDS.ini untouched.
  const QString rds = app.dir.filePath("QuorvelRDS.ini");
  // With the file removed first, any write by the save would create it again and be noticed.
  QFile::remove(rds);
  toPage2("EK270", "77889900");
  // The connection kind has to be set while page 2 is open, so save() cannot be used and its steps
  // are done one by one.
  wizard->rg2->setCurrentIndex(3);
  wizard->rg2Click();
  wizard->PanelSlidingVmdForMousePainted4Click();
  wizard->SaveDevice();
  EXPECT_EQ(value("select trim(USEADDRESS) from Connectopt where DevNum = 77889900").toString(), "Да");
  EXPECT_FALSE(QFile::exists(rds));
}

// The read-out page offers the archives the save chose.
TEST_F(WizardSaveTest, ReadoutPageArchives)
{
  const struct {
    const char *type;
    const char *number;
    QList<int> offered;
  } cases[] = {{"EK290", "12121212", {1, 2, 3, 4, 5, 7, 16, 21, 22, 23, 27, 36}}, {"TC220", "13131313", {3, 16}}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.type);
    QList<int> offered;
    // Notes only the archives switched on, in the order of the calls. The hook is set anew in each
    // round because it refers to that round's list.
    wizard->enableReadoutArchive = [&offered](int archive, bool on) {
      if (on)
        offered << archive;
    };
    save(c.type, c.number);
    EXPECT_EQ(boxes(), QStringList{"Информация|Прибор сохранен!"});
    // Lists are compared in order, so the archives must be reported in rising number. The TC220's
    // two entries match the two boxes that are ticked for it.
    EXPECT_EQ(offered, c.offered);
  }
}

// Failed checks write nothing; a stored number (an empty type included) is refused before any delete.
TEST_F(WizardSaveTest, RefusedSaves)
{
  // The stored device has no type and owns a connection row. If the save deleted old rows before
  // checking the number, that connection row would be gone.
  exec("insert into Devices (DEVNUM, FLOWNUM) values (88990011, 1)");
  exec("insert into Connectopt (DEVNUM, PROTOCOL) values (88990011, 'Lis200')");
  save("EK270", "88990011");
  EXPECT_EQ(boxes(), QStringList{"Предупреждение|Записываемый прибор уже есть в базе данных № 88990011. Проверьте "
                                 "введенный номер!"});
  EXPECT_EQ(count("select count(*) from Connectopt where DevNum = 88990011"), 1);
  // A repeated save must be refused just like the first one, again with one box and the connection
  // row still in place.
  wizard->SaveDevice();  // the latch is set now
  EXPECT_EQ(boxes().size(), 1);
  EXPECT_EQ(count("select count(*) from Connectopt where DevNum = 88990011"), 1);

  back();
  back();
  toPage2("EK270", "99001122");
  wizard->PanelSlidingVmdForMousePainted4Click();
  // Seven digits, one short of the required eight.
  wizard->LEditPasswordDeviceNew->setText("1234567");
  wizard->SaveDevice();
  EXPECT_EQ(boxes(), QStringList{"Ошибка|Пароль должен состоять из 8 цифр!"});
  // An empty password is no longer refused for its length, but correcting the device clock needs
  // one, so ticking that option brings up the other message.
  wizard->LEditPasswordDeviceNew->clear();
  wizard->chkChkBoxAdTime->setChecked(true);
  wizard->flagPressSecondSave = true;
  wizard->SaveDevice();
  EXPECT_EQ(boxes(), QStringList{"Ошибка|Для коррекции часов коректора \n\r необходимо ввести пароль"});
  // Neither refusal may leave a device row or report a stored number.
  EXPECT_EQ(count("select count(*) from Devices where DevNum = 99001122"), 0);
  EXPECT_TRUE(stored.isEmpty());
}

TEST(NewDeviceStore, FlowNumbers)
{
  // The type text alone decides the number: the two variants have their own, plain QSonic gets 1.
  EXPECT_EQ(NewDeviceFlowNum("QsonicMax"), 8);
  EXPECT_EQ(NewDeviceFlowNum("QsonicPlus"), 6);
  EXPECT_EQ(NewDeviceFlowNum("QSonic"), 1);
}
