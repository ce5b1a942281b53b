/*
 * Drives the connection settings window against a ReadoutContext and a temporary folder, by
 * calling its handlers or working its widgets. The fixture gives the context a known port,
 * settings text and ten phone numbers before each test. A dialog takes its contents from the
 * context and modem.ops when it is built, so both must be prepared before the constructor runs.
 * OKBtnClick carries the widgets back into the context and the port files, or returns false and
 * changes nothing. Replies to message boxes are queued before the step that opens them.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include "common/IniFile.h"
#include "readout/ReadoutContext.h"
#include "readout/gui/ConnectionSettingsDialog.h"
#include "support/ModalDriver.h"

using namespace quorvel::readout;
using quorvel::testsupport::ModalDriver;

namespace {

struct ConnectionSettingsDialog : ::testing::Test
{
    QTemporaryDir dir;
    ReadoutContext ctx;
    ModalDriver modals;

    void SetUp() override
    {
        // A window no test expects fails the test instead of waiting for an answer.
        modals.setFallback([](QWidget *w) {
            ADD_FAILURE() << "unexpected window " << w->metaObject()->className();
            // Queued, so the window closes from the event loop after this callback has returned,
            // not in the middle of it.
            QMetaObject::invokeMethod(w, "close", Qt::QueuedConnection);
        });
        // One path carries the closing slash and the other does not; both lead to the temporary
        // folder.
        ctx.gst_Path = dir.path() + QLatin1Char('/');
        ctx.gre_Settings.mst_IniFilePath = dir.path();
        ctx.gre_Settings.min_COM = 2;
        // Speed, parity, data bits and stop bits come first; the part from BIN on is the options
        // that a save has to carry over.
        ctx.gre_Settings.mst_Init = QStringLiteral("9600,E,7,1,BIN,IGP0");
        ctx.gre_Settings.min_RepDialNum = 3;
        ctx.gre_Settings.min_DialInterval = 60;
        for (int i = 0; i < 10; ++i)
            ctx.gre_Settings.mar_Phones[i] = QStringLiteral("8000%1").arg(i);
    }

    QStringList phones() const
    {
        QStringList list;
        for (int i = 0; i < 10; ++i)
            list << ctx.gre_Settings.mar_Phones[i];
        return list;
    }

    // Text mode turns CR LF into LF. Empty lines are dropped, and a missing file gives an empty
    // list, so a test that cares about existence has to check it separately.
    QStringList lines(const QString &file) const
    {
        QFile f(dir.filePath(file));
        if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
            return {};
        return QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
    }
};

}  // namespace

TEST(ConnectionSettings, PortNumbers)
{
    // The number must follow "COM" directly and is cut after three digits, so COM1234 gives 123.
    // Anything else gives an empty text, which OKBtnClick takes as a bad port.
    const QList<std::pair<QString, QString>> cases = {
        {"COM3", "3"}, {"COM12", "12"}, {"COM123", "123"}, {"COM1234", "123"},
        {"COM", ""}, {"COMx", ""}, {"port5", ""}, {"", ""}};
    for (const auto &[port, number] : cases)
        EXPECT_EQ(TfrmIntStng::CheckCOMPortNum(port), number) << port.toStdString();
}

TEST_F(ConnectionSettingsDialog, OpensWithPresentSettingsAndModemTypes)
{
    // Each section of modem.ops becomes one entry of the modem type list.
    quorvel::common::WriteIni(dir.filePath("modem.ops"), "Default", "RESETCMD", "Z");
    quorvel::common::WriteIni(dir.filePath("modem.ops"), "Siemens", "INITCMD", "E1");
    ctx.gre_Settings.mbo_ViaModem = true;
    ctx.gre_Settings.mst_ModemType = "Siemens";
    ctx.gre_Settings.mst_DialMode = "T";
    TfrmIntStng dlg(ctx);
    EXPECT_EQ(dlg.windowTitle(), "Настройки связи");
    EXPECT_EQ(dlg.cbPort->currentText(), "COM2");
    EXPECT_EQ(dlg.cbSpeed->currentText(), "9600");
    EXPECT_TRUE(dlg.rb7E1->isChecked());
    EXPECT_TRUE(dlg.chkBoxViaModem->isChecked());
    EXPECT_TRUE(dlg.pages->isTabVisible(1));
    EXPECT_EQ(dlg.cbPhone->currentText(), "80000");
    EXPECT_EQ(dlg.cbPhone->count(), 10);
    EXPECT_TRUE(dlg.rbTone->isChecked());
    EXPECT_EQ(dlg.SpEditDialNum->value(), 3);
    EXPECT_EQ(dlg.SpEditDialInterv->value(), 60);
    QStringList types;
    for (int i = 0; i < dlg.ComboBox1->count(); ++i)
        types << dlg.ComboBox1->itemText(i);
    EXPECT_EQ(types, (QStringList{"Default", "Siemens"}));
    EXPECT_EQ(dlg.ComboBox1->currentText(), "Siemens");
    EXPECT_EQ(dlg.sgMSettings->item(1, 1)->text(), "E1");

    // Without the modem the dialling pages are hidden.
    dlg.chkBoxViaModem->setChecked(false);
    // setChecked does not emit clicked, so the click handler is called by hand.
    dlg.chkBoxViaModemClick();
    EXPECT_FALSE(dlg.pages->isTabVisible(1));
    EXPECT_FALSE(dlg.pages->isTabVisible(2));
}

TEST_F(ConnectionSettingsDialog, SaveAppliesTheDialog)
{
    TfrmIntStng dlg(ctx);
    // The spaces are trimmed before the search. The number found moves to the front, and 80000 and
    // 80001 each slip down one place, so the list stays at ten without a duplicate.
    dlg.cbPhone->setCurrentText(" 80002 ");  // third in the list
    dlg.cbPort->setCurrentText("COM12");
    dlg.cbSpeed->setCurrentText("19200");
    dlg.rb8N1->setChecked(true);
    dlg.chkBoxUseKprg->setChecked(true);
    dlg.SpEditDialNum->setValue(5);
    ASSERT_TRUE(dlg.OKBtnClick());
    EXPECT_EQ(phones(), (QStringList{"80002", "80000", "80001", "80003", "80004", "80005", "80006", "80007",
                                     "80008", "80009"}));
    EXPECT_EQ(ctx.gre_Settings.min_COM, 12);
    // Speed and format come from the widgets, while the tail "BIN,IGP0" is taken over from the
    // former text.
    EXPECT_EQ(ctx.gre_Settings.mst_Init, "19200,N,8,1,BIN,IGP0");
    EXPECT_TRUE(ctx.gbo_UseKPRG);
    EXPECT_EQ(ctx.gre_Settings.mst_DialMode, "P");
    EXPECT_EQ(ctx.gre_Settings.min_RepDialNum, 5);

    // A new number pushes the tenth out; a former text without "BIN" gives no options.
    ctx.gre_Settings.mst_Init = "TO700";
    TfrmIntStng again(ctx);
    again.cbPhone->setCurrentText("+7912");
    again.cbSpeed->setCurrentText("19200");
    again.rb7E1->setChecked(true);
    ASSERT_TRUE(again.OKBtnClick());
    EXPECT_EQ(phones().first(), "+7912");
    // 80009 was the tenth and has dropped out.
    EXPECT_EQ(phones().last(), "80008");
    EXPECT_EQ(ctx.gre_Settings.mst_Init, "19200,E,7,1");
}

// Saved again and again without a change, the settings text stays as it was, with options or without.
TEST_F(ConnectionSettingsDialog, SavingAgainKeepsTheSettingsText)
{
    for (const char *init : {"9600,E,7,1", "19200,N,8,1,BIN,IGP0,TO700"}) {
        ctx.gre_Settings.mst_Init = QString::fromLatin1(init);
        // Each round builds a new dialog from the text the last one saved, so options doubled or
        // lost on the way would show by the second round.
        for (int save = 1; save <= 3; ++save) {
            TfrmIntStng dlg(ctx);
            ASSERT_TRUE(dlg.OKBtnClick());
            EXPECT_EQ(ctx.gre_Settings.mst_Init, QString::fromLatin1(init)) << save;
        }
    }
}

// A port text without a number is refused before anything changes.
TEST_F(ConnectionSettingsDialog, BadPortChangesNothing)
{
    // The reply must be queued first, as the message box holds up OKBtnClick until it is answered.
    modals.then(modals.message(QMessageBox::Ok));
    TfrmIntStng dlg(ctx);
    dlg.cbPhone->setCurrentText("80005");
    dlg.cbPort->setCurrentText("COMX");
    dlg.rb8N1->setChecked(true);
    const QStringList before = phones();
    EXPECT_FALSE(dlg.OKBtnClick());
    ASSERT_EQ(modals.boxes.size(), 1);
    EXPECT_TRUE(modals.boxes[0].contains("COMX"));
    // 80005 was chosen but has not moved to the front, so the port check comes before the phone
    // list is touched.
    EXPECT_EQ(phones(), before);
    EXPECT_EQ(ctx.gre_Settings.min_COM, 2);
    EXPECT_EQ(ctx.gre_Settings.mst_Init, "9600,E,7,1,BIN,IGP0");
}

TEST_F(ConnectionSettingsDialog, DevicePortFilesAndAddresses)
{
    // The section is that of the port about to be chosen, not of the present COM2; its device
    // addresses are read into the settings on save.
    quorvel::common::WriteIni(dir.filePath("QuorvelRDS.ini"), "COM3", "UseDevAddr", "1");
    quorvel::common::WriteIni(dir.filePath("QuorvelRDS.ini"), "COM3", "DevAddr256", "000000000042");
    ctx.boolQS = true;
    ctx.nameQS = "QSonic 1";
    TfrmIntStng dlg(ctx);
    dlg.cbPort->setCurrentText("COM3");
    dlg.cbSpeed->setCurrentText("4800");
    for (int i = 0; i < 2; ++i)
        ASSERT_TRUE(dlg.OKBtnClick());
    // The file is appended to, so two saves leave the same four lines twice. The last of the four
    // follows the data bits: 7 here, 8 below once rb8N1 is checked.
    EXPECT_EQ(lines("qsonicSetting.txt"),
              (QStringList{"QSonic 1", "COM3", "3", "7", "QSonic 1", "COM3", "3", "7"}));
    EXPECT_FALSE(QFile::exists(dir.filePath("EKSetting.txt")));
    EXPECT_TRUE(ctx.gre_Settings.mbo_UseDevAddr);
    EXPECT_EQ(ctx.gre_Settings.mar_DevAddrs[256], "000000000042");

    ctx.boolQS = false;
    ctx.TypeDevice = "EK280";
    // No port is chosen here: COM3 comes from the settings saved above.
    TfrmIntStng ek(ctx);
    ek.rb8N1->setChecked(true);
    ASSERT_TRUE(ek.OKBtnClick());
    EXPECT_EQ(lines("EKSetting.txt"), (QStringList{"EK280", "COM3", "3", "8"}));
}

TEST_F(ConnectionSettingsDialog, ModemCommandsPage)
{
    // The section has none of the keys the table shows, so the seven rows hold the defaults.
    quorvel::common::WriteIni(dir.filePath("modem.ops"), "Bare", "OTHER", "x");
    ctx.gre_Settings.mst_ModemType = "Bare";
    TfrmIntStng dlg(ctx);
    QStringList shown;
    for (int row = 0; row < 7; ++row)
        shown << dlg.sgMSettings->item(row, 1)->text();
    EXPECT_EQ(shown, (QStringList{"E0", "E0", "60000", "500", "1", "1", "1"}));
    EXPECT_EQ(dlg.sgMSettings->editTriggers(), QAbstractItemView::NoEditTriggers);

    // The first click opens the table for editing, the second writes it to modem.ops. In between,
    // OK and the modem choice are locked, so the dialog cannot be accepted or the modem switched
    // with an edit still open.
    dlg.Button2Click();
    EXPECT_EQ(dlg.Button2->text(), "Сохранить");
    EXPECT_FALSE(dlg.OKBtn->isEnabled());
    EXPECT_FALSE(dlg.ComboBox1->isEnabled());
    // Row 2 is the DIALTIMEOUT key.
    dlg.sgMSettings->item(2, 1)->setText("45000");
    dlg.Button2Click();
    EXPECT_EQ(dlg.Button2->text(), "Изменить");
    EXPECT_TRUE(dlg.OKBtn->isEnabled());
    EXPECT_TRUE(dlg.lbo_ModemStgChnged);
    EXPECT_EQ(quorvel::common::ReadIni(dir.filePath("modem.ops"), "Bare", "DIALTIMEOUT"), "45000");

    // The edited modem's section is read into the settings on save.
    ASSERT_TRUE(dlg.OKBtnClick());
    EXPECT_EQ(ctx.gre_Settings.min_DialTimeOut, 45000);
}

TEST_F(ConnectionSettingsDialog, ModbusAndStandardPort)
{
    TfrmIntStng dlg(ctx);
    dlg.chk1->setChecked(true);
    dlg.chk1Click();
    EXPECT_TRUE(dlg.cbbModbusTip->isEnabled());
    EXPECT_TRUE(ctx.paramMOdbusChaked);
    dlg.cbbModbusTip->setCurrentText("Archive");
    // Changing the choice writes to the context at once, without OKBtnClick.
    EXPECT_EQ(ctx.ModbusTip, 3);
    dlg.cbbModbusTip->setCurrentText("ASCII");
    EXPECT_EQ(ctx.ModbusTip, 2);

    // Used in this order: No for the first click, Yes for the second.
    modals.then(modals.message(QMessageBox::No)).then(modals.message(QMessageBox::Yes));
    dlg.Button1->click();
    EXPECT_EQ(dlg.cbSpeed->currentText(), "9600");  // No keeps the port settings
    dlg.Button1->click();
    EXPECT_EQ(modals.boxes, (QStringList{"Подтверждение|Установить стандартные настройки порта?",
                                         "Подтверждение|Установить стандартные настройки порта?"}));
    EXPECT_EQ(dlg.cbSpeed->currentText(), "300");
    EXPECT_TRUE(dlg.rb7E1->isChecked());
    EXPECT_EQ(ctx.gre_Settings.min_LIS, 200);
}

TEST_F(ConnectionSettingsDialog, PhoneBoxTakesDialCharacters)
{
    TfrmIntStng dlg(ctx);
    dlg.show();
    QLineEdit *edit = dlg.cbPhone->lineEdit();
    edit->clear();
    // Brackets, the hyphen and the small letters are refused; digits, W, comma, ^, colon and +
    // stay.
    QTest::keyClicks(edit, "8(912)W,a-b^:+5");
    EXPECT_EQ(edit->text(), "8912W,^:+5");
    QTest::keyClick(edit, Qt::Key_Backspace);
    EXPECT_EQ(edit->text(), "8912W,^:+");

    // 18 characters before the ones, of which 9 are dial characters.
    QApplication::clipboard()->setText("tel: +7 (912) 555-" + QString(300, '1'));
    QTest::keySequence(edit, QKeySequence::Paste);
    const QString pasted = edit->text();
    EXPECT_TRUE(pasted.startsWith(":+7912555"));
    // The clipboard text is cut to 255 characters before it is filtered: 255 - 18 = 237 ones
    // remain, and 9 + 237 gives 246. Filtering first would have filled all 255. The former text of
    // the box is replaced.
    EXPECT_EQ(pasted.size(), 9 + (255 - 18));
}
