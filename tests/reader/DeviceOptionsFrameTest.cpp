/*
 * Tests the device options page on a real Firebird database: showing a device, switching and
 * resetting its protocol, filtering input and saving. OptionsFrameTest stores one EK280, builds
 * the page beside the card that shares its editing object, and replaces the window's panels with a
 * list of captions. OptionsSaveTest adds message hooks and a set of valid entries, so a test can
 * spoil one entry, press OK and compare the messages with the stored rows. A device has to be
 * shown before its connection rows are filled in, because showing it rewrites them.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QLineEdit>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTest>

#include "comm/Settings.h"
#include "common/DateWindows.h"
#include "common/FirebirdUtils.h"
#include "common/gui/ColorTabPageControl.h"
#include "common/gui/RadioGroup.h"
#include "common/gui/ValueListEditor.h"
#include "reader/ReaderState.h"
#include "reader/gui/DeviceCard.h"
#include "reader/gui/FrameEditingDevicesOptions.h"
#include "reader/gui/ModemSettingsTab.h"
#include "reader/gui/ReaderEditing.h"
#include "support/ProgramFolder.h"
#include "support/TemplateDatabase.h"

using namespace quorvel;
using namespace quorvel::reader;

namespace {

class OptionsFrameTest : public testsupport::FirebirdDatabaseTest {
protected:
  void SetUp() override
  {
    testsupport::FirebirdDatabaseTest::SetUp();
    common::ExecIBQueryInTransaction(fb, "insert into Devices (DEVNUM, FLOWNUM, TYPE) values (12345678, 1, 'EK280')",
                                     QVariantList{});
    // Protocol switches and saves are checked against this row, whose COMPORT is null until a save
    // fills it.
    common::ExecIBQueryInTransaction(fb, "insert into Connectopt (DEVNUM, PROTOCOL) values (12345678, 'Lis200')",
                                     QVariantList{});
    editing = std::make_unique<TReaderEditing>(st, &fb);
    // Kept apart from the page but built on the same editing object, through which a mode chosen
    // on the page reaches the card's list.
    card = new TFrameLis200ViewDeviceDetails(*editing, nullptr);
    frame = new TFrameEditingDevicesOptionsLis200(*editing, nullptr);
    frame->database = &fb;
    frame->showError = [this](const QString &t) { errors << t; };
    frame->panels.count = [this] { return int(captions.size()); };
    // Panels count from 1 and the list from 0; value() gives an empty caption for a number outside
    // the list.
    frame->panels.caption = [this](int n) { return captions.value(n - 1); };
    frame->panels.setCaption = [this](int n, const QString &c) { captions[n - 1] = c; };
    frame->panels.setExpanded = [](int, bool) {};
    // Stands for the window's reload: the state takes the panel's current caption, and the counter
    // shows how often it was asked for.
    frame->loadPanelDevice = [this](int n) {
      st.nameQS = captions.value(n - 1);
      ++loads;
    };
    device("EK280", "Lis200", " Газпром  EK280 № 12345678 Lis200");
  }
  void TearDown() override
  {
    // Page and card go first, because both were built on editing; the base class closes the
    // database only after nothing here uses it.
    delete frame;
    delete card;
    editing.reset();
    testsupport::FirebirdDatabaseTest::TearDown();
  }
  void device(const QString &type, const QString &protocol, const QString &caption)
  {
    st.NumberDevice = 12345678;
    st.TypeDevice = type;
    st.ProtocolDev = protocol;
    st.nameQS = caption;
    st.nomerPaneli = 1;
    captions = {caption};
  }
  common::TValueListEditor &conn() { return *frame->vledGasMeterConnect(); }

  testsupport::TempAppFolder app;
  ReaderState st;
  std::unique_ptr<TReaderEditing> editing;
  TFrameLis200ViewDeviceDetails *card = nullptr;
  TFrameEditingDevicesOptionsLis200 *frame = nullptr;
  QStringList errors, captions;
  int loads = 0;
};

}  // namespace

// The connection rows per protocol, the modem and Wi-Fi rows of the four combinations, the card's read mode.
TEST_F(OptionsFrameTest, LoadShowsTheDevice)
{
  st.ProtocolDev = "Modbus";
  // Known transfer codes show as words, while the unknown 7 shows as the number itself.
  for (auto [code, text] : {std::pair{1, "RTU"}, std::pair{2, "ASCII"}, std::pair{3, "Архив"}, std::pair{7, "7"}}) {
    st.TipmodbusDev = code;
    frame->ShowCurrentDevice();
    EXPECT_EQ(conn().ValueOfRow(4), QString::fromUtf8(text));
  }
  EXPECT_EQ(frame->vledGasMeter->ValueOfRow(2), "12345678");
  st.ProtocolDev = "MMS";
  frame->ShowCurrentDevice();
  EXPECT_EQ(conn().Keys(2), "Порт");

  st.ProtocolDev = "Lis200";
  struct Case {
    bool modem, wifi;
    const char *row4, *row5;
    bool controls;
  };
  // Wi-Fi wins when both are set: the modem row then says no. The modem controls are enabled only
  // for a modem without Wi-Fi, and the first read-out tab is hidden whenever Wi-Fi is on.
  const Case cases[] = {{false, false, "Нет", "Нет", false},
                        {false, true, "Нет", "Да", false},
                        {true, true, "Нет", "Да", false},
                        {true, false, "Да", "Нет", true}};
  for (const Case &c : cases) {
    frame->ShowCurrentDevice();
    frame->ShowModemAndWiFiRows(c.modem, c.wifi);
    EXPECT_EQ(conn().ValueOfRow(4), QString::fromUtf8(c.row4)) << c.modem << c.wifi;
    EXPECT_EQ(conn().ValueOfRow(5), QString::fromUtf8(c.row5)) << c.modem << c.wifi;
    EXPECT_EQ(frame->pnlModemAndPhone->cbb1->isEnabled(), c.controls) << c.modem << c.wifi;
    EXPECT_EQ(frame->pgcSettingReadout->isTabVisible(0), !c.wifi) << c.modem << c.wifi;
  }

  struct Mode {
    const char *type;
    int rg1, archivaMMS, card;
  };
  // The card's index depends on the type. A QSonic takes the MMS archive choice, 1 here, and
  // ignores rg1. An EK280 takes rg1 as it is, 2. A TC220 or TC215 shows one less, 3 becoming 2 and
  // 2 becoming 1.
  for (const Mode &m : {Mode{"QSonic", 3, 1, 1}, Mode{"TC220", 3, 0, 2}, Mode{"TC215", 2, 0, 1}, Mode{"EK280", 2, 0, 2}}) {
    st.TypeDevice = m.type;
    frame->rg1->setCurrentIndex(m.rg1);
    frame->rgArchivaMMS->setCurrentIndex(m.archivaMMS);
    frame->ShowCurrentDevice();
    EXPECT_EQ(card->cbb1->currentIndex(), m.card) << m.type;
  }
}

// A switch through the protocol list renames the panel; Reset puts the old protocol back; an EK280 keeps *.RDT.
TEST_F(OptionsFrameTest, SwitchAndReset)
{
  frame->cbbSetNewProtocol->addItems({"Modbus", "Lis200"});
  frame->cbbSetNewProtocol->setCurrentIndex(0);
  frame->cbbSetNewProtocolChange();
  EXPECT_TRUE(frame->bChangeProtocol);
  EXPECT_TRUE(st.bChangeProtocolSave);
  EXPECT_EQ(captions.value(0), " Газпром  EK280 № 12345678 Modbus");
  // The new protocol is in the database as soon as the list changes, before OK is pressed, which
  // is why Reset has to write the old one back.
  EXPECT_EQ(common::GetQueryAloneFieldValue(fb, "select trim(PROTOCOL) from Connectopt", QVariantList{}, {}).toString(),
            "Modbus");

  // Puts the renamed caption into the state, as it would be when the user presses Reset after the
  // switch.
  st.nameQS = captions.value(0);
  frame->CancelBtnClick();
  EXPECT_FALSE(st.bChangeProtocolSave);
  EXPECT_EQ(common::GetQueryAloneFieldValue(fb, "select trim(PROTOCOL) from Connectopt", QVariantList{}, {}).toString(),
            "Lis200");
  EXPECT_EQ(captions.value(0), " Газпром  EK280 № 12345678 Lis200");
  // Switch and reset together reload the panel exactly once.
  EXPECT_EQ(loads, 1);
  EXPECT_EQ(frame->rgFileFormat->currentIndex(), 0);
  EXPECT_FALSE(frame->rgFileFormat->isEnabled());

  // The protocol the caption names changes nothing.
  frame->cbbSetNewProtocol->setCurrentIndex(1);
  // Index 1 is Lis200, the protocol the restored caption already names.
  frame->cbbSetNewProtocolChange();
  EXPECT_FALSE(frame->bChangeProtocol);
}

// Reset of a Modbus device ticks the Modbus page's archive box exactly for transfer code 3 and hides the
// card's read mode; the connection rows are what the pages' quick saves read.
TEST_F(OptionsFrameTest, ResetOfAModbusDevice)
{
  QList<bool> modes;
  frame->setModbusArchiveMode = [&](bool on) { modes << on; };
  st.ProtocolDev = "Modbus";
  for (int code : {3, 1}) {
    st.TipmodbusDev = code;
    frame->CancelBtnClick();
  }
  EXPECT_EQ(modes, (QList<bool>{true, false}));
  EXPECT_TRUE(card->cbb1->isHidden());
  // Code 1 was shown last, so row 4 reads RTU; a row past the end gives an empty string.
  EXPECT_EQ(frame->connectionRow(4), "RTU");
  EXPECT_EQ(frame->connectionRow(9), QString());
  st.ProtocolDev = "Lis200";
  frame->CancelBtnClick();
  // Still two entries: resetting a LIS-200 device does not touch the Modbus page, and the card's
  // read mode is visible again.
  EXPECT_EQ(modes.size(), 2);
  EXPECT_FALSE(card->cbb1->isHidden());
}

// Key rules, the record limit, the time-difference pair, the phone, the EK290 stream boxes, the range texts.
TEST_F(OptionsFrameTest, Input)
{
  // The arguments are the row, the text so far and the key. Row 5 is full at three characters, so
  // a fourth is refused, but backspace must still pass or a full field could not be corrected.
  EXPECT_TRUE(ConnectionKeyAccepted(5, "12", "3"));
  EXPECT_FALSE(ConnectionKeyAccepted(5, "123", "4"));
  EXPECT_TRUE(ConnectionKeyAccepted(5, "123", "\b"));
  EXPECT_FALSE(ConnectionKeyAccepted(1, "COM", "a"));
  EXPECT_FALSE(ConnectionKeyAccepted(2, "96", "Ы"));

  frame->edtKolvoZap->clear();
  QTest::keyClicks(frame->edtKolvoZap, "70000");
  // A number above the limit is replaced by the limit, so 70000 becomes 65000.
  EXPECT_EQ(frame->edtKolvoZap->text(), "65000");

  // The maximum is raised first so that the minimum of 5 lies below it and no message appears.
  frame->seSpEditMax->setValue(10);
  frame->seSpEditMin->setValue(5);
  EXPECT_TRUE(errors.isEmpty());
  frame->seSpEditMax->setValue(5);
  // The maximum must stay above the minimum: 5 against 5 is moved up to 6. Then a minimum of 6
  // against that 6 is moved down to 5, and each correction gives its own message.
  EXPECT_EQ(frame->seSpEditMax->value(), 6);
  frame->seSpEditMin->setValue(6);
  EXPECT_EQ(frame->seSpEditMin->value(), 5);
  EXPECT_EQ(errors, (QStringList{"Максимальная разница (мин) меньше или равна установленной Минимальной разницы (мин)!",
                                 "Минимальная разница (мин) больше или равна установленной Максимальной разницы (мин)!"}));

  QLineEdit *phone = frame->pnlModemAndPhone->cbbPhone->lineEdit();
  QTest::keyClicks(phone, "+7a(9)1");
  // The letter and the brackets are dropped, leaving +791. Pasted text goes through the same
  // filter, so "x 22-33" adds only 2233.
  EXPECT_EQ(phone->text(), "+791");
  QApplication::clipboard()->setText("x 22-33");
  QTest::keyClick(phone, Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(phone->text(), "+7912233");

  // On an EK290 ticking an archive of the first stream ticks the matching box of the second; on an
  // EK280, below, the second stays unticked.
  st.TypeDevice = "EK290";
  frame->chkYNArc4->click();
  frame->chkParametric->click();
  EXPECT_TRUE(frame->chkYNArc24->isChecked());
  EXPECT_TRUE(frame->chkParametric2->isChecked());
  st.TypeDevice = "EK280";
  frame->chkYNArc5->click();
  EXPECT_FALSE(frame->chkYNArc25->isChecked());

  // A real click, so the signal chain is tested: the settings take the new range and the card's
  // list moves to the same index.
  frame->rg1->button(1)->click();
  EXPECT_EQ(editing->ownSettings.mst_RORange, "MO:1");
  EXPECT_EQ(editing->ownSettings.min_CallReadFileTO, 1);
  EXPECT_EQ(card->cbb1->currentIndex(), 1);
}

namespace {

// Adds saving to the options fixture: messages are collected, and the page starts with entries
// that OK accepts.
class OptionsSaveTest : public OptionsFrameTest {
protected:
  void SetUp() override
  {
    OptionsFrameTest::SetUp();
    frame->showInfo = [this](const QString &t) { infos << t; };
    frame->showErrorBox = [this](const QString &t, const QString &) { errors << t; };
    frame->loadPanelDevice = [this](int n) {  // the stored connection row comes back as the main window loads it
      st.nameQS = captions.value(n - 1);
      st.ComPortDev = common::GetQueryAloneFieldValue(fb, "select trim(COMPORT) from Connectopt", QVariantList{}, {})
                          .toString();
    };
    frame->ShowCurrentDevice();
    // The tests write to rows 1 and 3, so they stop here if the page shows fewer rows.
    ASSERT_GE(conn().RowCount(), 4);
    conn().SetValueOfRow(1, "COM3");
    frame->LEditPasswordDevice->setText("12345678");
    frame->chkChkBoxAdTime->setChecked(false);
    frame->rg1->setCurrentIndex(0);
  }
  // The text goes into the query as it stands, so a caller can pass an expression such as
  // trim(KeyCode) as well as a column name.
  QVariant option(const QString &column)
  {
    return common::GetQueryAloneFieldValue(fb, "select " + column + " from Lis200_option where DevNum = 12345678",
                                           QVariantList{}, {});
  }
  int optionRows()
  {
    return common::GetQueryAloneFieldValue(fb, "select count(*) from Lis200_option", QVariantList{}, 0).toInt();
  }
  QStringList infos;
};

}  // namespace

// Each refused entry stores nothing; a good save stores both rows with the fixed time-outs and only the
// archives of the type.
TEST_F(OptionsSaveTest, Lis200ChecksAndStore)
{
  struct Case {
    const char *port, *password;
    bool clockBad;
    const char *message;
  };
  // Each case spoils one entry and leaves the others valid, so the single expected message can
  // only come from that entry.
  const Case cases[] = {{"COM", "12345678", false, "Не правильный ввод COM-порта!"},
                        {"COMx", "12345678", false, "Не правильный ввод COM-порта!"},
                        {"COM3", "1234567", false, "Пароль должен состоять из 8 цифр!"},
                        {"COM3", "12345678", true, "Ошибка в установке Минимального и Максимального времени"}};
  for (const Case &c : cases) {
    errors.clear();
    conn().SetValueOfRow(1, c.port);
    frame->LEditPasswordDevice->setText(c.password);
    frame->chkChkBoxAdTime->setChecked(c.clockBad);
    // Without the blockers the boxes would correct an equal pair by themselves, as the Input test
    // shows, and the 5 and 5 would not reach the check in OK.
    const QSignalBlocker blockMin(frame->seSpEditMin), blockMax(frame->seSpEditMax);
    frame->seSpEditMax->setValue(5);
    frame->seSpEditMin->setValue(c.clockBad ? 5 : 1);
    frame->OKBtnClick();
    EXPECT_EQ(errors, QStringList{QString::fromUtf8(c.message)}) << c.port << c.password;
    EXPECT_EQ(optionRows(), 0) << c.port;
    EXPECT_TRUE(infos.isEmpty());
  }
  // The refused port can still be corrected, since its row stays editable.
  EXPECT_TRUE(conn().RowEditable(1));

  errors.clear();
  conn().SetValueOfRow(1, "COM3");
  frame->LEditPasswordDevice->setText("12345678");
  frame->chkChkBoxAdTime->setChecked(false);
  frame->chkYNArc3->setChecked(true);
  frame->chkYNArc24->setChecked(true);
  frame->chkYNArc21->setChecked(true);  // an EK280 has no flow 2
  int rereads = 0;
  QString jobLog;
  frame->rereadSettings = [&] {
    ++rereads;
    // The folder arrives with backslashes and without a final separator; the job's log name is
    // expected with forward slashes.
    editing->settings->mst_LogFilePath = "C:\\Quorvel\\LOG";
  };
  frame->setJobLogFile = [&](const QString &name) { jobLog = name; };
  // Only reader.log is used from this path. The folder comes from the reread settings, and a date
  // and time stamp is put before the name.
  frame->edtLogFile->setText("/tmp/x/reader.log");
  frame->OKBtnClick();
  EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
  EXPECT_EQ(infos, QStringList{"Настройки сохранены!"});
  EXPECT_EQ(rereads, 1);
  EXPECT_TRUE(QRegularExpression("^C:/Quorvel/LOG/\\d\\d_\\d\\d_\\d{4}-\\d\\d_\\d\\d_\\d\\d_reader\\.log$")
                  .match(jobLog)
                  .hasMatch())
      << jobLog.toStdString();
  EXPECT_EQ(optionRows(), 1);
  EXPECT_EQ(option("trim(KeyCode)").toString(), "12345678");
  EXPECT_EQ(option("RORange").toString().trimmed(), "RO:5");
  // The test enters none of these time-outs, so the save itself must supply them.
  for (auto [column, value] : {std::pair{"ProtokolTO", 2500}, std::pair{"FirstSignTO", 40000},
                               std::pair{"NextSignTO", 45000}, std::pair{"IdentFirstSignTO", 100000}})
    EXPECT_EQ(option(column).toInt(), value) << column;
  EXPECT_EQ(option("ARCHIV3").toInt(), 1);
  // The boxes for archives 21 and 24 were ticked but do not apply to an EK280, so one is stored as
  // 0 and the other is cleared in the settings.
  EXPECT_EQ(option("ARCHIV21").toInt(), 0);
  EXPECT_FALSE(editing->settings->mar_ReadArc[24]);
  EXPECT_EQ(common::GetQueryAloneFieldValue(fb, "select trim(COMPORT) from Connectopt", QVariantList{}, {}).toString(),
            "COM3");
}

// The read-out range: a range ending on its start day becomes the last 24 hours; a start date out of bounds
// reads automatically.
TEST_F(OptionsSaveTest, Lis200Range)
{
  const QDateTime now = QDateTime::currentDateTime();
  frame->rg1->setCurrentIndex(3);
  // Start and end lie a minute apart, three days back, which is too short a range to read.
  frame->m_dtpFrom->setDateTime(now.addDays(-3));
  frame->m_dtpTo->setDateTime(now.addDays(-3).addSecs(60));
  frame->OKBtnClick();
  EXPECT_EQ(errors, QStringList{"Некорректный диапазон считывания. Установлен корректный диапазон."});
  // The corrected start is compared with a tolerance of five seconds, because the page takes its
  // own current time a little later than the test.
  EXPECT_LE(std::abs(frame->m_dtpFrom->dateTime().secsTo(now.addSecs(-24 * 3600))), 5);
  // The correction is reported, but unlike the refused entries it does not stop the save: mode 3
  // and the new start are stored.
  EXPECT_EQ(option("CallReadFileTO").toInt(), 3);
  EXPECT_EQ(conn().ValueOfRow(1), "COM3");
  EXPECT_EQ(option("trim(fromRORange)").toString(), "TA:" + common::DayNumberText(frame->m_dtpFrom->dateTime()));

  // One start before the year 2000 and one two days ahead; for both the stored range falls back to
  // RO:5 although mode 2 was chosen.
  for (const QDateTime &start : {QDateTime(QDate(1999, 12, 31), QTime(12, 0)), now.addDays(2)}) {
    frame->rg1->setCurrentIndex(2);
    frame->m_dtpArcDate->setDateTime(start);
    frame->OKBtnClick();
    EXPECT_EQ(option("trim(RORange)").toString(), "RO:5") << start.toString().toStdString();
  }
  // A date within bounds is stored as TO:. The mode is not chosen again here, so choice 2 has to
  // survive the earlier fallbacks.
  frame->m_dtpArcDate->setDateTime(now.addDays(-10));
  frame->OKBtnClick();
  EXPECT_TRUE(option("trim(RORange)").toString().startsWith("TO:"));
}

// MMS: an empty period is refused and the pickers go back; right after a protocol switch nothing is confirmed.
TEST_F(OptionsSaveTest, MmsPeriodAndProtocolSwitch)
{
  st.ProtocolDev = "MMS";
  frame->ShowCurrentDevice();
  // Taken after the device is shown, since these are the values the pickers must return to when a
  // period is refused.
  const QDateTime begin = frame->CurrentBeginDataTime, end = frame->CurrentEndDataTime;
  // Equal begin and end make the period empty; in contrast to the LIS-200 range, nothing is stored
  // after the correction.
  frame->dtpBeginDate->setDateTime(begin.addDays(-5));
  frame->dtpEndDate->setDateTime(begin.addDays(-5));
  frame->OKBtnClick();
  EXPECT_EQ(errors, QStringList{"Некорректный диапазон считывания. Установлен корректный диапазон!"});
  EXPECT_EQ(frame->dtpBeginDate->dateTime(), begin);
  EXPECT_EQ(frame->dtpEndDate->dateTime(), end);
  EXPECT_EQ(optionRows(), 0);

  st.ProtocolDev = "Modbus";
  frame->ShowCurrentDevice();
  conn().SetValueOfRow(1, "COM2");
  // Sets by hand the two flags that a switch through the protocol list leaves behind, so OK runs
  // as it would right after one.
  frame->bChangeProtocol = true;
  st.bChangeProtocolSave = true;
  frame->OKBtnClick();
  EXPECT_TRUE(infos.isEmpty());
  EXPECT_FALSE(st.bChangeProtocolSave);
  // The row is stored although no message confirmed it, and the save has cleared the switch flag
  // in the state.
  EXPECT_EQ(optionRows(), 1);
  EXPECT_EQ(common::GetQueryAloneFieldValue(fb, "select trim(COMPORT) from Connectopt", QVariantList{}, {}).toString(),
            "COM2");
}

// A connection row the database refuses leaves the options row unstored too, and the error is shown.
TEST_F(OptionsSaveTest, FailedConnectionRowStoresNothing)
{
  // Row 1 still holds a valid COM3, so the null COMPORT checked at the end shows that nothing of
  // the connection row was written, not just that this one value was left out.
  conn().SetValueOfRow(3, "8N1-too-long");
  frame->OKBtnClick();
  ASSERT_EQ(errors.size(), 1);
  EXPECT_TRUE(infos.isEmpty());
  EXPECT_EQ(optionRows(), 0);
  EXPECT_TRUE(common::GetQueryAloneFieldValue(fb, "select COMPORT from Connectopt", QVariantList{}, {}).isNull());
}
