#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>

#include "comm/Settings.h"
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
    common::ExecIBQueryInTransaction(fb, "insert into Connectopt (DEVNUM, PROTOCOL) values (12345678, 'Lis200')",
                                     QVariantList{});
    editing = std::make_unique<TReaderEditing>(st, &fb);
    card = new TFrameLis200ViewDeviceDetails(*editing, nullptr);
    frame = new TFrameEditingDevicesOptionsLis200(*editing, nullptr);
    frame->database = &fb;
    frame->showError = [this](const QString &t) { errors << t; };
    frame->panels.count = [this] { return int(captions.size()); };
    frame->panels.caption = [this](int n) { return captions.value(n - 1); };
    frame->panels.setCaption = [this](int n, const QString &c) { captions[n - 1] = c; };
    frame->panels.setExpanded = [](int, bool) {};
    frame->loadPanelDevice = [this](int n) {
      st.nameQS = captions.value(n - 1);
      ++loads;
    };
    device("EK280", "Lis200", " Газпром  EK280 № 12345678 Lis200");
  }
  void TearDown() override
  {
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
  EXPECT_EQ(common::GetQueryAloneFieldValue(fb, "select trim(PROTOCOL) from Connectopt", QVariantList{}, {}).toString(),
            "Modbus");

  st.nameQS = captions.value(0);
  frame->CancelBtnClick();
  EXPECT_FALSE(st.bChangeProtocolSave);
  EXPECT_EQ(common::GetQueryAloneFieldValue(fb, "select trim(PROTOCOL) from Connectopt", QVariantList{}, {}).toString(),
            "Lis200");
  EXPECT_EQ(captions.value(0), " Газпром  EK280 № 12345678 Lis200");
  EXPECT_EQ(loads, 1);
  EXPECT_EQ(frame->rgFileFormat->currentIndex(), 0);
  EXPECT_FALSE(frame->rgFileFormat->isEnabled());

  // The protocol the caption names changes nothing.
  frame->cbbSetNewProtocol->setCurrentIndex(1);
  frame->cbbSetNewProtocolChange();
  EXPECT_FALSE(frame->bChangeProtocol);
}

// Key rules, the record limit, the time-difference pair, the phone, the EK290 stream boxes, the range texts.
TEST_F(OptionsFrameTest, Input)
{
  EXPECT_TRUE(ConnectionKeyAccepted(5, "12", "3"));
  EXPECT_FALSE(ConnectionKeyAccepted(5, "123", "4"));
  EXPECT_TRUE(ConnectionKeyAccepted(5, "123", "\b"));
  EXPECT_FALSE(ConnectionKeyAccepted(1, "COM", "a"));
  EXPECT_FALSE(ConnectionKeyAccepted(2, "96", "Ы"));

  frame->edtKolvoZap->clear();
  QTest::keyClicks(frame->edtKolvoZap, "70000");
  EXPECT_EQ(frame->edtKolvoZap->text(), "65000");

  frame->seSpEditMax->setValue(10);
  frame->seSpEditMin->setValue(5);
  EXPECT_TRUE(errors.isEmpty());
  frame->seSpEditMax->setValue(5);
  EXPECT_EQ(frame->seSpEditMax->value(), 6);
  frame->seSpEditMin->setValue(6);
  EXPECT_EQ(frame->seSpEditMin->value(), 5);
  EXPECT_EQ(errors, (QStringList{"Максимальная разница (мин) меньше или равна установленной Минимальной разницы (мин)!",
                                 "Минимальная разница (мин) больше или равна установленной Максимальной разницы (мин)!"}));

  QLineEdit *phone = frame->pnlModemAndPhone->cbbPhone->lineEdit();
  QTest::keyClicks(phone, "+7a(9)1");
  EXPECT_EQ(phone->text(), "+791");
  QApplication::clipboard()->setText("x 22-33");
  QTest::keyClick(phone, Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(phone->text(), "+7912233");

  st.TypeDevice = "EK290";
  frame->chkYNArc4->click();
  frame->chkParametric->click();
  EXPECT_TRUE(frame->chkYNArc24->isChecked());
  EXPECT_TRUE(frame->chkParametric2->isChecked());
  st.TypeDevice = "EK280";
  frame->chkYNArc5->click();
  EXPECT_FALSE(frame->chkYNArc25->isChecked());

  frame->rg1->button(1)->click();
  EXPECT_EQ(editing->ownSettings.mst_RORange, "MO:1");
  EXPECT_EQ(editing->ownSettings.min_CallReadFileTO, 1);
  EXPECT_EQ(card->cbb1->currentIndex(), 1);
}
