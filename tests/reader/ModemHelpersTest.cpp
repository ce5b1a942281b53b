/*
 * Checks the helpers and the settings tab for modems, with real widgets but without a modem. The
 * plain functions come first: the check of a twelve-digit address and the choice of the modem.ops
 * path. The address check is then run on an edit field, with message boxes answered by a driver
 * whose replies are queued before each call. The last test takes the tab through filling, editing
 * and saving against files in a temporary program folder; its three tabs build on the file the
 * first one saved, so the order of its blocks matters.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QTemporaryDir>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>

#include "comm/Settings.h"
#include "common/IniFile.h"
#include "reader/ModemHelpers.h"
#include "reader/ReaderState.h"
#include "reader/gui/ModemSettingsTab.h"
#include "support/ModalDriver.h"
#include "support/ProgramFolder.h"

using namespace quorvel;
using namespace quorvel::reader;

TEST(ModemHelpers, CheckCipher)
{
  // Negative results describe the whole text: -3 too short, -1 too long, -2 correct. A positive
  // one is the place of the first wrong character, counted from 1, so the A in "12345678901A"
  // gives 12. Length is judged first: "A2345" gives -3 and not 1.
  const struct {
    const char *text;
    int result;
  } cases[] = {{"12345678901", -3}, {"1234567890123", -1}, {"12345678901A", 12}, {"123456789012", -2},
               {"", 0},             {"A23456789012", 1},     {"A2345", -3},        {"A234567890123", -1}};
  for (const auto &c : cases)
    EXPECT_EQ(CheckCipher(c.text, 12), c.result) << c.text;
}

// Folder and file joined by one separator whatever the folder's end; the program's settings folder.
TEST(ModemHelpers, FileOfEachPlace)
{
  const QString prog = "/p/";
  for (const QString folder : {"/q/ini", "/q/ini/"}) {
    EXPECT_EQ(ModemOpsFileOf(TModemPlace::OptionsFrame, TModemFileOp::Load, folder, prog), "/q/ini/modem.ops");
    EXPECT_EQ(ModemOpsFileOf(TModemPlace::OptionsFrame, TModemFileOp::Save, folder, prog), "/q/ini/modem.ops");
    EXPECT_EQ(ModemOpsFileOf(TModemPlace::Wizard, TModemFileOp::Save, folder, prog), "/q/ini/modem.ops");
    EXPECT_EQ(ModemOpsFileOf(TModemPlace::ConnectDialog, TModemFileOp::Fill, folder, prog), "/q/ini/modem.ops");
  }
  // Without a configured folder the path falls back to the program's INI folder. The three cases
  // after it go there even with a folder given.
  EXPECT_EQ(ModemOpsFileOf(TModemPlace::ConnectDialog, TModemFileOp::Fill, "", prog), "/p/INI/modem.ops");
  EXPECT_EQ(ModemOpsFileOf(TModemPlace::ConnectDialog, TModemFileOp::Save, "/q/", prog), "/p/INI/modem.ops");
  EXPECT_EQ(ModemOpsFileOf(TModemPlace::Wizard, TModemFileOp::Load, "/q/", prog), "/p/INI/modem.ops");
  EXPECT_EQ(ModemOpsFileOf(TModemPlace::Wizard, TModemFileOp::Fill, "/q/", prog), "/p/INI/modem.ops");

  QTemporaryDir dir;
  // The folder is created in lower case, and the answer has to keep that spelling and add the
  // closing separator.
  QDir(dir.path()).mkdir("ini");
  EXPECT_EQ(ProgramIniFolder(dir.path()), dir.path() + "/ini/");
}

// The address check's answers and selections; the confirmation except in the wizard.
TEST(ModemHelpers, AddressCheck)
{
  QLineEdit edit;
  testsupport::ModalDriver driver;
  // A message box blocks its caller, so the reply has to be queued before the check runs.
  driver.then(driver.message(QMessageBox::Yes));
  edit.setText("12345");
  EXPECT_EQ(CheckStringList(&edit), -3);
  EXPECT_EQ(edit.text(), "000000012345");
  // Twelve places less five digits are seven zeros, left selected for overtyping. The result is
  // still -3, although the text now has its full length.
  EXPECT_EQ(edit.selectedText(), "0000000");
  EXPECT_EQ(driver.boxes.value(0),
            "Предупреждение|Количество символов в адресе \"12345\" меньше допустимого!\n\rДобавить символы?");

  driver.then(driver.message(QMessageBox::Ok));
  edit.setText("12345678901234");
  EXPECT_EQ(CheckStringList(&edit), -1);
  // Fourteen characters are two too many, and exactly those two are selected.
  EXPECT_EQ(edit.selectedText(), "34");

  driver.then(driver.message(QMessageBox::Ok));
  edit.setText("1234x6789012");
  EXPECT_EQ(CheckStringList(&edit), 0);
  EXPECT_EQ(edit.selectedText(), "x");
  EXPECT_EQ(driver.boxes.value(2), "Предупреждение|Недопустимый символ!");

  edit.setText("123456789012");
  driver.then(driver.message(QMessageBox::Ok));
  EXPECT_EQ(AddStringList(&edit, TModemPlace::ConnectDialog), -2);
  EXPECT_EQ(driver.boxes.value(3), "Предупреждение|Прибор с адресом \"123456789012\" корректен!");
  bool advance = false;
  // No reply is queued here because the wizard must not ask. It sets advance instead, and the
  // count of boxes below stays at four.
  EXPECT_EQ(AddStringList(&edit, TModemPlace::Wizard, &advance), -2);
  EXPECT_TRUE(advance);
  EXPECT_EQ(driver.boxes.size(), 4);
}

// The modem tab: types from modem.ops, defaults for missing keys, the dialog ending on "Default", the toggle
// saving the grid, and the options frame asking for the file when saving fails.
TEST(ModemHelpers, ModemTab)
{
  testsupport::TempAppFolder app;
  const QString ini = app.dir.filePath("cfg/");
  QDir().mkpath(ini);
  testsupport::writeBytes(ini + "modem.ops",
                          "[TYPE]\nDefault=1\nSiemens=1\n[Default]\nRESETCMD=ATZ\n[Siemens]\nINITCMD=E1\nDCD=0\n");
  ReaderState st;
  comm::TSettings s;
  s.mst_IniFilePath = app.dir.filePath("cfg");  // no closing separator
  // The blanks around the name must not keep it from matching the file's Siemens entry.
  s.mst_ModemType = " Siemens ";
  s.mst_DialMode = "";
  TModemSettingsTab frame(TModemPlace::OptionsFrame, st, s);
  frame.Fill();
  EXPECT_EQ(s.mst_DialMode, "T");
  EXPECT_EQ(frame.PhoneTypeIndex(), 1);
  EXPECT_EQ(frame.cbb1->count(), 2);
  EXPECT_EQ(frame.cbb1->currentText(), "Siemens");
  EXPECT_EQ(frame.sgMSettings->item(1, 1)->text(), "E1");
  EXPECT_EQ(frame.sgMSettings->item(4, 1)->text(), "0");
  EXPECT_EQ(frame.sgMSettings->item(6, 1)->text(), "1");  // no CTS key
  EXPECT_EQ(frame.sgMSettings->item(6, 0)->text(), "Контроль CTS (1-да, 0-нет)");
  EXPECT_FALSE(frame.GridEditable());
  frame.btnEdit->click();
  EXPECT_TRUE(frame.GridEditable());
  EXPECT_EQ(frame.btnEdit->text(), "Сохранить");
  frame.btnEdit->click();
  EXPECT_EQ(frame.btnEdit->text(), "Изменить");
  // CTS was missing from the file and stood in the grid as a default. Saving writes the whole
  // grid, so the default is now an explicit key.
  EXPECT_EQ(common::IniFile(ini + "modem.ops").readString("Siemens", "CTS"), "1");
  EXPECT_TRUE(st.lbo_ModemStgChnged);

  // The connect-with-device dialog ends on "Default" whatever the device's type; its file is the program's.
  QDir().mkpath(app.dir.filePath("INI"));
  // This dialog does not use the configured folder, so the file has to be copied to where it
  // looks.
  QFile::copy(ini + "modem.ops", app.dir.filePath("INI/modem.ops"));
  TModemSettingsTab dialog(TModemPlace::ConnectDialog, st, s);
  dialog.Fill();
  EXPECT_EQ(dialog.cbb1->currentText(), "Default");
  EXPECT_EQ(dialog.sgMSettings->item(0, 1)->text(), "ATZ");

  // No modem.ops: no types, the defaults.
  comm::TSettings empty;
  empty.mst_IniFilePath = app.dir.filePath("none");
  TModemSettingsTab bare(TModemPlace::OptionsFrame, st, empty);
  bare.Fill();
  EXPECT_EQ(bare.cbb1->count(), 0);
  EXPECT_EQ(bare.sgMSettings->item(2, 1)->text(), "60000");

  // A save that fails asks for the file and writes there.
  QString asked;
  // The hook stands in for the file dialog and records the title it was given.
  bare.chooseFile = [&](const QString &title) {
    asked = title;
    return ini + "modem.ops";
  };
  bare.SaveMSettings("Новый");
  EXPECT_EQ(asked, "Укажите расположение файла с настройками модемов modem.ops!");
  // The folder of the chosen file becomes the configured one, so later saves go there without
  // asking.
  EXPECT_EQ(empty.mst_IniFilePath, ini);
  EXPECT_EQ(common::IniFile(ini + "modem.ops").readString("Новый", "DIALTIMEOUT"), "60000");
}
