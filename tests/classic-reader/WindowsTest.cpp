/*
 * Drives the windows of the classic reader through real widgets and checks what they leave in the
 * settings file, the log and the message boxes. Dialog tests write an ini file, load it into a
 * context, work the controls and read the file again; main window tests build a rig folder first
 * and start the window on it. Modal windows block the call that opens them, so the answers are set
 * up on a ModalDriver before that call. Jobs likewise run inside the "Старт" trigger, and what
 * happens during one is observed from the progress bar's signal.
 */
#include <gtest/gtest.h>

#include "ClassicRig.h"
#include "classic-reader/gui/MainForm.h"
#include "classic-reader/gui/TelephoneDialog.h"
#include "classic-reader/gui/UsrStngDialog.h"
#include "platform/ComPorts.h"
#include "pty/PtyPair.h"
#include "readout/gui/ConnectionSettingsDialog.h"
#include "support/ModalDriver.h"
#include "support/Screenshots.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QApplication>
#include <QMessageBox>
#include <QScreen>
#include <QTest>
#include <QTimer>

using namespace quorvel;
using namespace quorvel::classic_reader;
using quorvel::testsupport::ModalDriver;

namespace {

// A program folder with a settings file and the context loaded from it.
struct Settings {
  // Writes defaults to the file only. A test can add or replace keys with rds() until it calls
  // load(); keys written later do not reach ctx by themselves.
  Settings()
  {
    ctx.gst_Path = dir.path() + u'/';
    rds("USER", "KEYCODE", "12345678");
    rds("CONNECT", "COM", "COM3");
  }
  // Each call works on its own IniFile, so the text has to be in the file by the time the next
  // reader opens it.
  void rds(const char *section, const char *key, const QString &value)
  {
    common::IniFile(path()).writeString(QLatin1String(section), QLatin1String(key), value);
  }
  // Reads the file anew, so a check sees what was saved and not what a dialog or ctx still holds
  // in memory.
  QString value(const char *section, const char *key) const
  {
    return common::IniFile(path()).readString(QLatin1String(section), QLatin1String(key));
  }
  QString path() const { return dir.filePath(QStringLiteral("QuorvelRDS.ini")); }
  void load() { LoadAllSettings(ctx); }
  // Declared before ctx, so the folder is removed after ctx is gone.
  QTemporaryDir dir;
  readout::ReadoutContext ctx;
};

// Types the characters as key presses carrying their text (any script).
void typeText(QWidget *w, const QString &text)
{
  // QChar steps through UTF-16 units, which is enough for the Latin and Cyrillic letters used
  // here.
  for (const QChar c : text) {
    // ASCII letters and digits get their Qt key code, which equals the upper-case character: 'a'
    // gives 0x41, Qt::Key_A. Others, such as 'Я' or '.', get key 0, so a handler can tell them
    // only by the event's text.
    QKeyEvent press(QEvent::KeyPress, c.isLetterOrNumber() && c.unicode() < 128 ? int(c.toUpper().unicode()) : 0,
                    Qt::NoModifier, QString(c));
    // sendEvent delivers at once and takes no ownership, so the event can live on the stack.
    QApplication::sendEvent(w, &press);
  }
}

// Takes the first count entries, empty ones included, so that a whole list can be compared in one
// check. The count is not checked against the array.
QStringList phones(const comm::TSettings &s, int count)
{
  QStringList out;
  for (int i = 0; i < count; ++i)
    out << s.mar_Phones[i];
  return out;
}

}  // namespace

// The dialog does not show the stored values it cannot offer. "MO:1" opens as button 0 and is
// saved as "RO:5", while level 9999 matches no entry (index -1) and stays in the file untouched.
// The mark C8 is 12*16+8 = 200, is held at 127 and goes back as hexadecimal 7F.
TEST(UserSettingsDialog, OpensOnAutomaticAndSavesRo5)
{
  Settings f;
  f.rds("PARAM", "RORange", "MO:1");
  f.rds("USER", "USERLEVEL", "9999");
  f.rds("USER", "MARK", "C8");  // 200
  f.load();
  TfrmUsrStng dialog(f.ctx);
  EXPECT_EQ(dialog.RadioGroup1->checkedId(), 0);
  EXPECT_EQ(dialog.cbUserLevel->currentIndex(), -1);
  EXPECT_EQ(dialog.sEdtUserMark->value(), 127);
  ASSERT_TRUE(dialog.OKBtnClick());
  EXPECT_EQ(f.value("PARAM", "RORange"), "RO:5");
  EXPECT_EQ(f.value("USER", "USERLEVEL"), "9999");
  EXPECT_EQ(f.value("USER", "MARK"), "7F");
}

// The two errors end differently: a short password stops the save, while a backward range is
// reported, replaced and saved.
TEST(UserSettingsDialog, ShortPasswordAndABackwardRangeAreRefused)
{
  Settings f;
  f.load();
  ModalDriver modals;
  // Answers message boxes that no then() step handles; an unanswered modal box would block
  // OKBtnClick() for good. The driver also notes each box in boxes as "title|text".
  modals.setFallback(modals.message());
  {
    TfrmUsrStng dialog(f.ctx);
    // Seven digits, one short of eight. The refusal also turns the dialog to page 1.
    dialog.LEditPassword->setText(QStringLiteral("1234567"));
    EXPECT_FALSE(dialog.OKBtnClick());
    EXPECT_EQ(modals.boxes, QStringList{"Ошибка|Пароль должен состоять из 8 цифр!"});
    EXPECT_EQ(dialog.pages->currentIndex(), 1);
  }
  // The list keeps growing over the driver's life, so the password box has to go before the next
  // exact comparison.
  modals.boxes.clear();
  TfrmUsrStng dialog(f.ctx);
  const QDateTime now(QDate(2026, 5, 10), QTime(12, 0));
  // A fixed clock makes the replacement range predictable. With now at 10 May 12:00 the entered
  // range runs from 9 May back to 8 May; after the refusal the pickers show 9 May 12:00 to 10 May
  // 12:00.
  dialog.now = [now] { return now; };
  dialog.RadioGroup1->button(3)->click();
  dialog.DateTimePickefromRORange->setDateTime(now.addDays(-1));
  dialog.DateTimePickertoRORange->setDateTime(now.addDays(-2));
  ASSERT_TRUE(dialog.OKBtnClick());
  EXPECT_EQ(modals.boxes,
            QStringList{"Ошибка|Некорректный диапазон считывания. Установлен автоматический режим."});
  EXPECT_EQ(f.value("PARAM", "RORange"), "RO:5");
  EXPECT_EQ(dialog.DateTimePickefromRORange->dateTime(), now.addSecs(-24 * 3600));
  EXPECT_EQ(dialog.DateTimePickertoRORange->dateTime(), now);
  // The file holds the time as a number after "TA:". The expected text is formatted with the same
  // 15 significant digits, since the comparison is of text and not of numbers.
  EXPECT_EQ(f.value("PARAM", "fromRORange"), QStringLiteral("TA:") + QString::number(common::ValueOfDateTime(now.addDays(-1)), 'g', 15));
  EXPECT_EQ(f.value("PARAM", "toRORange"), QStringLiteral("TA:") + QString::number(common::ValueOfDateTime(now), 'g', 15));
}

// Both fields filter key by key, and a refused key leaves the text as it was. Some refused keys
// are dropped in silence, others bring up a warning.
TEST(UserSettingsDialog, KeysOfNameAndPassword)
{
  Settings f;
  f.load();
  ModalDriver modals;
  modals.setFallback(modals.message());
  TfrmUsrStng dialog(f.ctx);
  dialog.EdtUserName->clear();
  // Of these eight characters the space, the Я, the dot and the C are dropped without a box, which
  // leaves "abd9". The underscore below is refused too, but with a box.
  typeText(dialog.EdtUserName, QStringLiteral("ab Я.Cd9"));
  EXPECT_EQ(dialog.EdtUserName->text(), "abd9");
  EXPECT_TRUE(modals.boxes.isEmpty());
  typeText(dialog.EdtUserName, QStringLiteral("_"));
  EXPECT_EQ(dialog.EdtUserName->text(), "abd9");
  EXPECT_EQ(modals.boxes.size(), 1);
  dialog.LEditPassword->clear();
  // A and F pass here although saving asks for digits; the key filter and the check on OK are
  // separate rules.
  QTest::keyClicks(dialog.LEditPassword, "12AF");
  EXPECT_EQ(dialog.LEditPassword->text(), "12AF");
  QTest::keyClicks(dialog.LEditPassword, "g");
  EXPECT_EQ(dialog.LEditPassword->text(), "12AF");
  ASSERT_EQ(modals.boxes.size(), 2);
  EXPECT_TRUE(modals.boxes[1].startsWith("Внимание!|Недопустимый символ!"));
}

// A choice made in the dialog and then cancelled must not change the running window's context.
TEST(UserSettingsDialog, CancelKeepsTheStoredFileFormat)
{
  quorvel::testing::ClassicRig rig;
  rig.rds("PARAM", "WriteArcTxt", "1");
  TfrmMain main(rig.dir.path());
  ASSERT_TRUE(main.ctx.gbo_WriteArcTxt);
  ModalDriver modals;
  // Runs while acUsrSettingsExecute() is blocked in the dialog, so it has to be registered before
  // that call.
  modals.then([](QWidget *w) {
    auto *dialog = qobject_cast<TfrmUsrStng *>(w);
    ASSERT_NE(dialog, nullptr);
    dialog->rgFileFormat->button(1)->click();
    // Queued, so that the click arrives after this handler has returned and the dialog's own event
    // loop is running again, instead of closing the dialog underneath the handler.
    QMetaObject::invokeMethod(dialog->CancelBtn, &QAbstractButton::click, Qt::QueuedConnection);
  });
  main.acUsrSettingsExecute();
  EXPECT_TRUE(main.ctx.gbo_WriteArcTxt);
  EXPECT_EQ(rig.job.Busy(), false);
}

// A port that something else holds is still listed, so being in use does not hide it from the
// operator.
TEST(ConnectionDialog, ListsFreeAndHeldPorts)
{
  tools::PtyPair free, held;
  ASSERT_TRUE(free.open() && held.open());
  QTemporaryDir dir;
  const QString ini = dir.filePath(QStringLiteral("Quorvel.ini"));
  common::IniFile(ini).writeString(QStringLiteral("ComPorts"), QStringLiteral("COM1"), free.slavePath());
  common::IniFile(ini).writeString(QStringLiteral("ComPorts"), QStringLiteral("COM7"), held.slavePath());
  // Stays in scope beyond ListComPorts(), so COM7 is held while the list is made.
  const platform::ComPortHold other(held.slavePath());
  ASSERT_TRUE(other.held());
  const QStringList ports = readout::TfrmIntStng::ListComPorts(ini);
  EXPECT_TRUE(ports.contains(QStringLiteral("COM1"))) << ports.join(u',').toStdString();
  EXPECT_TRUE(ports.contains(QStringLiteral("COM7"))) << ports.join(u',').toStdString();
  // The name is cut to six characters: "COM1234" becomes "COM123".
  EXPECT_EQ(readout::TfrmIntStng::COMPortName(QStringLiteral("COM1234")), "COM123");
}

TEST(ConnectionDialog, PortSettingsPhonesAndStandardSettings)
{
  Settings f;
  // Options follow the format here. Changing 7E1 to 8N1 must replace only "E,7,1" and leave the
  // speed and "BIN,IGP0,TO700" in place.
  f.rds("CONNECT", "INITCOM", "9600,E,7,1,BIN,IGP0,TO700");
  f.rds("CONNECT", "PHONE0", "111");
  f.rds("CONNECT", "PHONE1", "555");
  f.rds("CONNECT", "PHONE2", "222");
  f.load();
  readout::TfrmIntStng dialog(f.ctx, nullptr, readout::TIntStngVariant::Classic);
  EXPECT_EQ(dialog.windowTitle(), "Настройки связи (Lis200)");
  EXPECT_EQ(dialog.cbSpeed->currentText(), "9600");
  EXPECT_TRUE(dialog.rb7E1->isChecked());
  dialog.rb8N1->setChecked(true);
  // A number already in the list is moved to the top and not added twice: 111, 555, 222 becomes
  // 555, 111, 222, and the fourth place stays empty.
  dialog.cbPhone->setCurrentText(QStringLiteral("555"));
  ASSERT_TRUE(dialog.OKBtnClick());
  EXPECT_EQ(f.ctx.gre_Settings.mst_Init, "9600,N,8,1,BIN,IGP0,TO700");
  EXPECT_EQ(phones(f.ctx.gre_Settings, 4), QStringList({"555", "111", "222", ""}));

  // 57600 is not accepted as a speed, so the reading falls back to 300; the "X" in the next text
  // makes the format non-standard.
  EXPECT_EQ(readout::TfrmIntStng::ReadPortSettings(QStringLiteral("57600,N,8,1,BIN")).mst_Speed, "300");
  EXPECT_FALSE(readout::TfrmIntStng::ReadPortSettings(QStringLiteral("9600,N,8,X")).mbo_StdFmt);
  // Without options the text is the speed and format alone.
  EXPECT_EQ(readout::TfrmIntStng::ReadPortSettings(QStringLiteral("9600,N,8,1")).mst_Speed, "9600");
  EXPECT_TRUE(readout::TfrmIntStng::ReadPortSettings(QStringLiteral("9600,N,8,1")).mbo_StdFmt);

  // Ticking the modem box asks before it touches the port. The answer Yes sets 19200 and 8N1 over
  // the 9600 shown before, and the tab of page 1 appears.
  ModalDriver modals;
  modals.setFallback(modals.message(QMessageBox::Yes));
  dialog.chkBoxViaModem->click();
  EXPECT_EQ(modals.boxes, QStringList{"Подтверждение|Установить стандартные настройки порта?"});
  EXPECT_EQ(dialog.cbSpeed->currentText(), "19200");
  EXPECT_TRUE(dialog.rb8N1->isChecked());
  EXPECT_TRUE(dialog.pages->isTabVisible(1));

  QApplication::clipboard()->setText(QStringLiteral("+7 (123) 45-67"));
  // Pasting cleans the number: spaces, brackets and hyphens go, the leading plus stays, and
  // nothing of the earlier "555" remains.
  QTest::keySequence(dialog.cbPhone->lineEdit(), QKeySequence::Paste);
  EXPECT_EQ(dialog.cbPhone->currentText(), "+71234567");
}

// "Сохранить" without a change keeps INITCOM as it was, with or without driver options, however often the dialog is
// saved; the status bar shows it. A text the dialog cannot read (the grown text of an earlier save among them) is
// replaced by the speed and format shown. The phone field takes its 12 characters, also from the clipboard.
TEST(ConnectionDialog, SavingAgainKeepsTheSettingsText)
{
  // The status text carries speed and format but no driver options, as the second row shows. In
  // the third row the stored text starts with a readable speed and format but goes on with more,
  // and only "300,E,7,1" survives.
  const struct {
    const char *stored, *saved, *status;
  } cases[] = {
      {"9600,E,7,1", "9600,E,7,1", "Lis200,Com3,9600,E,7,1"},
      {"19200,N,8,1,BIN,IGP0,TO700", "19200,N,8,1,BIN,IGP0,TO700", "Lis200,Com3,19200,N,8,1"},
      {"300,E,7,1,300,E,7,1,9600,E,7,1", "300,E,7,1", "Lis200,Com3,300,E,7,1"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.stored);
    quorvel::testing::ClassicRig rig;
    rig.rds("CONNECT", "INITCOM", QString::fromLatin1(c.stored));
    TfrmMain main(rig.dir.path());
    main.show();
    // The second and third saves start from what the one before wrote, so a text that grows with
    // each save would show up there.
    for (int save = 1; save <= 3; ++save) {
      // A new driver for each save, with one handler for the one dialog that save opens.
      ModalDriver modals;
      modals.then([](QWidget *w) {
        auto *dialog = qobject_cast<readout::TfrmIntStng *>(w);
        ASSERT_NE(dialog, nullptr);
        QMetaObject::invokeMethod(dialog->OKBtn, &QAbstractButton::click, Qt::QueuedConnection);
      });
      main.acIntSettingsExecute();
      EXPECT_EQ(common::IniFile(rig.dir.filePath(QStringLiteral("QuorvelRDS.ini")))
                    .readString(QStringLiteral("CONNECT"), QStringLiteral("INITCOM")),
                QString::fromLatin1(c.saved))
          << save;
      // Checked in the same window after each save, so the status bar has to follow the dialog
      // without a restart.
      EXPECT_EQ(main.statusPanel1->text(), QString::fromLatin1(c.status)) << save;
    }
  }

  Settings f;
  f.load();
  readout::TfrmIntStng dialog(f.ctx, nullptr, readout::TIntStngVariant::Classic);
  dialog.show();
  dialog.cbPhone->lineEdit()->clear();
  // 17 keys are sent and the plus counts as one of the 12 characters, so "+79123456789" remains.
  QTest::keyClicks(dialog.cbPhone->lineEdit(), "+7912345678901234");
  EXPECT_EQ(dialog.cbPhone->currentText(), "+79123456789");
  // The text is cleaned before it is cut. Its 15 digits are shortened to the first 12,
  // "891234567890"; cutting first would keep "8 (912) 345-" and leave only "8912345".
  QApplication::clipboard()->setText(QStringLiteral("8 (912) 345-67-89-01-23"));
  QTest::keySequence(dialog.cbPhone->lineEdit(), QKeySequence::Paste);
  EXPECT_EQ(dialog.cbPhone->currentText(), "891234567890");
}

// The TCP box acts at two moments: the click calls onUseTcp and shows the tab of page 3 at once,
// while the file is checked after OK.
TEST(ConnectionDialog, WiFiBoxFollowsAtOnceAndIsSaved)
{
  Settings f;
  f.load();
  readout::TfrmIntStng dialog(f.ctx, nullptr, readout::TIntStngVariant::Classic);
  bool tcp = false;
  // Captures tcp by reference, which is sound because tcp is declared before the click and
  // outlives it.
  dialog.onUseTcp = [&](bool on) { tcp = on; };
  dialog.show();
  EXPECT_FALSE(dialog.pages->isTabVisible(3));
  dialog.chkUseTCPIP->click();
  EXPECT_TRUE(tcp);
  EXPECT_TRUE(dialog.pages->isTabVisible(3));
  dialog.edtIPadres->clear();
  QTest::keyClicks(dialog.edtIPadres, "127.0.x0.1");
  EXPECT_EQ(dialog.edtIPadres->text(), "127.0.0.1");
  dialog.edtPort->setText(QStringLiteral("4001"));
  ASSERT_TRUE(dialog.OKBtnClick());
  EXPECT_EQ(f.value("CONNECT", "UseWiFi"), "1");
  EXPECT_EQ(f.value("CONNECT", "IPadres"), "127.0.0.1");
  EXPECT_EQ(f.value("CONNECT", "Port"), "4001");
}

TEST(TelephoneDialog, NumberMovesToTheTopAndAnEmptyOneCancels)
{
  Settings f;
  // Fills all ten places with distinct texts, so that a lost, doubled or misplaced number shows in
  // the comparison below.
  for (int i = 0; i < 10; ++i)
    f.rds("CONNECT", QStringLiteral("PHONE%1").arg(i).toLatin1().constData(), QStringLiteral("p%1").arg(i));
  f.load();
  {
    TFoTelephone dialog(f.ctx);
    // Blanks alone count as no number, and the dialog ends as if it had been cancelled.
    dialog.ComboBox1->setCurrentText(QStringLiteral("   "));
    dialog.Button1Click();
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
  }
  TFoTelephone dialog(f.ctx);
  dialog.show();
  // Index 3 is p3. It goes to the front, p0 to p2 each move down one place, and p4 to p9 stay
  // where they were.
  dialog.ComboBox1->setCurrentIndex(3);
  dialog.rbEM100->setChecked(true);
  dialog.Button1Click();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(phones(f.ctx.gre_Settings, 10),
            QStringList({"p3", "p0", "p1", "p2", "p4", "p5", "p6", "p7", "p8", "p9"}));
  // Button1Click() itself writes the new order and the device choice to the file; no other save is
  // called here.
  EXPECT_EQ(f.value("CONNECT", "PHONE0"), "p3");
  EXPECT_EQ(f.value("CONNECT", "EM100"), "1");

  QApplication::clipboard()->setText(QStringLiteral("+7 (123) 45-67"));
  QTest::keySequence(dialog.ComboBox1->lineEdit(), QKeySequence::Paste);
  EXPECT_EQ(dialog.ComboBox1->currentText(), "+71234567");
}

// One whole job against the rig's device: the stop action is available only while it runs, its end
// is logged, and one result file is left.
TEST(ClassicMainWindow, AJobTicksTheBoxesAndLogsItsEnd)
{
  quorvel::testing::ClassicRig rig;
  rig.rds("PARAM", "WriteArcTxt", "1");
  rig.usePty();
  TfrmMain main(rig.dir.path());
  // The window keeps a pointer to the rig's clock, so the rig has to be declared first and outlive
  // the window.
  main.ctx.clock = &rig.clock;
  main.job.prepareEntry = rig.job.prepareEntry;
  main.show();
  EXPECT_EQ(main.statusPanel1->text(), "Lis200,Com3,9600,N,8,1");
  EXPECT_FALSE(main.archiveBoxes["cbArc24"]->isEnabled());
  ModalDriver modals;
  modals.setFallback(modals.message(QMessageBox::Yes));
  bool stopDuringJob = false;
  // trigger() below returns only after the job, so the stop action has to be sampled from inside
  // it. The |= keeps a true from any progress step, even if the action is disabled again later.
  QObject::connect(main.pbArchive2, &QProgressBar::valueChanged, [&] { stopDuringJob |= main.acDisconnect->isEnabled(); });
  main.acConnect->trigger();
  EXPECT_TRUE(stopDuringJob);
  // The parameter archive is not chosen in the rig's settings.
  EXPECT_EQ(modals.boxes, QStringList{"Предупреждение|Выбраны не все архивы. Продолжить считывание?"});
  // The newest log entry is at index 0.
  EXPECT_EQ(main.cb_Log->itemText(0), "Задание завершено");
  EXPECT_EQ(main.archiveBoxes["cbArc3"]->checkState(), Qt::Checked);
  EXPECT_TRUE(main.acConnect->isEnabled());
  EXPECT_FALSE(main.acDisconnect->isEnabled());
  // Exactly one file is required before rdt[0] is read, because an empty list has no element 0.
  const QStringList rdt = rig.files(QStringLiteral("*.rdt"));
  ASSERT_EQ(rdt.size(), 1);
  quorvel::testing::expectCrcTail(rig.read(rdt[0]));

  main.showMaximized();
  // Gives the event loop time to handle the change of window state before the window is asked
  // whether it stayed at its normal size.
  QTest::qWait(50);
  EXPECT_FALSE(main.isMaximized());
  EXPECT_EQ(main.width(), 538);
}

// Between jobs the boxes show the archives of QuorvelRDS.ini and a click chooses or drops one there; with
// nothing chosen "Старт" says so and reads nothing.
TEST(ClassicMainWindow, ArchiveBoxesShowAndChangeTheChoice)
{
  quorvel::testing::ClassicRig rig;
  // Flow 2's events and changes stay chosen as a fresh file leaves them: their boxes are disabled.
  for (const int n : kArchiveBoxes)
    rig.rds("PARAM", QStringLiteral("ARCHIV%1").arg(n).toLatin1().constData(),
            QString::fromLatin1(n == 24 || n == 25 ? "1" : "0"));
  rig.rds("PARAM", "ARCHIV1", "1");
  rig.rds("PARAM", "ARCHIV3", "1");
  TfrmMain main(rig.dir.path());
  main.ctx.clock = &rig.clock;
  main.show();
  const auto checked = [&](const char *box) { return main.archiveBoxes[QLatin1String(box)]->isChecked(); };
  // Reads from disk after a click, with no OK in between, so it proves that a click is saved at
  // once.
  const auto stored = [&](int n) {
    return common::IniFile(rig.dir.filePath(QStringLiteral("QuorvelRDS.ini")))
        .readString(QStringLiteral("PARAM"), QStringLiteral("ARCHIV%1").arg(n));
  };
  EXPECT_TRUE(checked("cbArc1") && checked("cbArc3"));
  EXPECT_FALSE(checked("cbArc2") || checked("cbParam25"));
  // Clicks near the left edge at half height, where the tick box is drawn. The middle of the
  // widget may lie beyond its text, where a click does nothing.
  const auto click = [&](const char *box) {
    QCheckBox *b = main.archiveBoxes[QLatin1String(box)];
    QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(8, b->height() / 2));
  };
  click("cbArc2");
  EXPECT_TRUE(checked("cbArc2"));
  EXPECT_EQ(stored(2), "1");
  // cbParam25 stands for archive 16 and cbParam36 for archive 36; one click sets both keys.
  click("cbParam25");  // the flow-2 parameter archive goes with it
  EXPECT_TRUE(checked("cbParam25") && checked("cbParam36"));
  EXPECT_EQ(stored(16), "1");
  EXPECT_EQ(stored(36), "1");
  click("cbArc23");
  // This click has no effect: archive 3 cannot be dropped while archive 23 is chosen, neither in
  // the box nor in the settings in memory.
  click("cbArc3");  // flow 1's interval archive stays while flow 2's is chosen
  EXPECT_TRUE(checked("cbArc3"));
  EXPECT_TRUE(main.ctx.gre_Settings.mar_ReadArc[3]);

  // The order matters: cbArc23 has to go before cbArc3 can be dropped. cbParam25 takes cbParam36
  // with it, and the click on the disabled cbArc24 changes nothing.
  for (const char *box : {"cbArc23", "cbArc3", "cbArc2", "cbArc1", "cbParam25", "cbArc24"})
    click(box);
  for (const int n : kArchiveBoxes)
    EXPECT_EQ(stored(n), n == 24 || n == 25 ? "1" : "0") << n;
  EXPECT_TRUE(checked("cbArc24") && checked("cbArc25"));
  EXPECT_FALSE(main.archiveBoxes["cbArc24"]->isEnabled());
  ModalDriver modals;
  modals.setFallback(modals.message(QMessageBox::Ok));
  main.acConnect->trigger();
  EXPECT_EQ(modals.boxes, QStringList{"Предупреждение|Не выбран ни один архив для считывания!"});
  EXPECT_FALSE(main.job.Busy());
  // The refusal comes before the job starts, so no start entry may be on top of the log.
  EXPECT_NE(main.cb_Log->itemText(0), "Старт задания");
}

// Flow 2's "Архив параметров" is chosen the same way in the main window and on the user settings' archive page:
// either box of the parameter archive chooses or drops it for both flows.
TEST(ClassicMainWindow, TheParameterArchiveOfFlow2IsChosenAlikeInBothWindows)
{
  quorvel::testing::ClassicRig rig;
  rig.rds("PARAM", "ARCHIV36", "0");
  rig.rds("USER", "KEYCODE", "12345678");
  TfrmMain main(rig.dir.path());
  main.show();
  const auto stored = [&](int n) {
    return common::IniFile(rig.dir.filePath(QStringLiteral("QuorvelRDS.ini")))
        .readString(QStringLiteral("PARAM"), QStringLiteral("ARCHIV%1").arg(n));
  };
  // These point into the open main window, so the last checks see whether its boxes follow the
  // dialog without a restart.
  QCheckBox *flow1 = main.archiveBoxes["cbParam25"], *flow2 = main.archiveBoxes["cbParam36"];
  ASSERT_TRUE(flow2->isEnabled());
  QTest::mouseClick(flow2, Qt::LeftButton, {}, QPoint(8, flow2->height() / 2));
  EXPECT_TRUE(flow1->isChecked() && flow2->isChecked());
  EXPECT_EQ(stored(16), "1");
  EXPECT_EQ(stored(36), "1");

  ModalDriver modals;
  modals.setFallback(modals.message());
  // Filled inside the handler and checked after the dialog has closed.
  bool enabled = false, shown = false;
  modals.then([&](QWidget *w) {
    auto *dialog = qobject_cast<TfrmUsrStng *>(w);
    ASSERT_NE(dialog, nullptr);
    // The dialog keys its boxes by archive number, the main window by object name.
    QCheckBox *box = dialog->archiveBoxes[36];
    enabled = box->isEnabled();
    shown = box->isChecked() && dialog->archiveBoxes[16]->isChecked();
    // The box must be on the current page to be visible, and a mouse click needs a visible box.
    dialog->pages->setCurrentIndex(2);
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
    EXPECT_FALSE(dialog->archiveBoxes[16]->isChecked());
    QMetaObject::invokeMethod(dialog->OKBtn, &QAbstractButton::click, Qt::QueuedConnection);
  });
  main.acUsrSettingsExecute();
  EXPECT_TRUE(enabled);
  EXPECT_TRUE(shown);
  // Dropping archive 36 in the dialog dropped 16 as well, and OK saved both; the main window's
  // boxes then follow.
  EXPECT_EQ(stored(16), "0");
  EXPECT_EQ(stored(36), "0");
  EXPECT_FALSE(flow1->isChecked() || flow2->isChecked());
  EXPECT_EQ(modals.boxes, QStringList{});
}

// Whatever way a job ends, the boxes show again the archives QuorvelRDS.ini chooses, which the next "Старт"
// reads: after a job done (flow 2's interval archive chosen, which a one-flow device does not have), one
// stopped during an archive and one whose port does not open.
TEST(ClassicMainWindow, AfterEveryJobTheBoxesShowTheSavedChoice)
{
  quorvel::testing::ClassicRig rig;
  for (const int n : kArchiveBoxes)
    rig.rds("PARAM", QStringLiteral("ARCHIV%1").arg(n).toLatin1().constData(), QString::fromLatin1(n == 3 || n == 23 ? "1" : "0"));
  rig.rds("CONNECT", "REPDIALNUM", "1");
  rig.usePty();
  TfrmMain main(rig.dir.path());
  main.ctx.clock = &rig.clock;
  main.job.prepareEntry = rig.job.prepareEntry;
  main.show();
  // Turns an archive number into the box's object name. Most follow the pattern, 3 giving
  // "cbArc3", but 7, 16 and 36 have names of their own.
  const auto nameOf = [](int n) {
    return n == 7 ? QStringLiteral("cbArc6") : n == 16 ? QStringLiteral("cbParam25") : n == 36 ? QStringLiteral("cbParam36")
                                                                                             : QStringLiteral("cbArc%1").arg(n);
  };
  // Lists the ticked boxes in the order of kArchiveBoxes, with "~" after a greyed one, so that a
  // box left in its job state differs from a chosen one.
  const auto shown = [&] {
    QStringList boxes;
    for (const int n : kArchiveBoxes) {
      const QCheckBox *box = main.archiveBoxes.value(nameOf(n));
      if (box->checkState() != Qt::Unchecked)
        boxes << box->objectName() + (box->checkState() == Qt::PartiallyChecked ? "~" : "");
    }
    return boxes.join(u',').toStdString();
  };
  // The same list built from the file, in the same order and with the same names, so the two texts
  // can be compared directly.
  const auto saved = [&] {
    QStringList boxes;
    common::IniFile ini(rig.dir.filePath(QStringLiteral("QuorvelRDS.ini")));
    for (const int n : kArchiveBoxes)
      if (ini.readString(QStringLiteral("PARAM"), QStringLiteral("ARCHIV%1").arg(n)) == u"1")
        boxes << nameOf(n);
    return boxes.join(u',').toStdString();
  };
  // Fixes the starting choice as a literal; the later comparisons with saved() would mean little
  // if the file were empty or had changed.
  ASSERT_EQ(saved(), "cbArc3,cbArc23");
  EXPECT_EQ(shown(), saved());
  ModalDriver modals;
  modals.setFallback(modals.message(QMessageBox::Yes));

  main.acConnect->trigger();
  EXPECT_EQ(main.cb_Log->itemText(0), "Задание завершено");
  EXPECT_EQ(shown(), saved()) << "done";

  // Stopped while the device reads the interval archive: the box of that archive was greyed.
  std::string during;
  auto stop = QObject::connect(main.pbArchive2, &QProgressBar::valueChanged, [&](int value) {
    // Acts on the first real progress, and only once, since during is no longer empty after it.
    // The boxes have to be read before the stop, which puts them back.
    if (value > 0 && during.empty()) {
      during = shown();
      main.acDisconnect->trigger();
    }
  });
  main.acConnect->trigger();
  // The lambda refers to during, which is destroyed before main and its progress bar, so the
  // connection must not outlast this job.
  QObject::disconnect(stop);
  // During the job only the archive being read is marked; cbArc23 is chosen in the file but is not
  // shown.
  EXPECT_EQ(during, "cbArc3~");
  EXPECT_TRUE(main.cb_Log->itemText(0).startsWith("Задание не было выполнено: ")) << main.cb_Log->itemText(0).toStdString();
  EXPECT_EQ(shown(), saved()) << "cancelled";

  // COM3 names no port.
  rig.quorvelIni("ComPorts", "COM3", rig.dir.filePath(QStringLiteral("no-such-port")));
  main.acConnect->trigger();
  EXPECT_TRUE(main.cb_Log->itemText(0).startsWith("Задание не было выполнено: ")) << main.cb_Log->itemText(0).toStdString();
  EXPECT_EQ(shown(), saved()) << "failed";
  EXPECT_FALSE(main.job.Busy());
}

TEST(ClassicMainWindow, ScreenshotsUnderXvfb)
{
  // The names have to match the test and the seven pictures it saves below; a change there needs
  // the same change here.
  testsupport::expectShotsUnderXvfb(QStringLiteral("ClassicMainWindow.DISABLED_Screenshots"),
                                    {QStringLiteral("classic-main-idle.png"), QStringLiteral("classic-main-during-job.png"),
                                     QStringLiteral("classic-main-after-job.png"),
                                     QStringLiteral("classic-user-settings.png"),
                                     QStringLiteral("classic-connection-settings.png"),
                                     QStringLiteral("classic-connection-modem.png"),
                                     QStringLiteral("classic-main-nothing-chosen.png")},
                                    QStringLiteral("1366x768x24"), testsupport::WindowManager::Openbox);
}

// The windows as a person sees them, for a look by eye: run under xvfb-run with QT_QPA_PLATFORM=xcb and
// QUORVEL_SCREENSHOTS naming a folder; the main window is grabbed during a job.
TEST(ClassicMainWindow, DISABLED_Screenshots)
{
  const QString folder = qEnvironmentVariable("QUORVEL_SCREENSHOTS");
  // An empty folder would turn the paths below into "/classic-main-idle.png" and the like, in the
  // root directory.
  ASSERT_FALSE(folder.isEmpty());
  quorvel::testing::ClassicRig rig;
  rig.usePty();
  TfrmMain main(rig.dir.path());
  main.ctx.clock = &rig.clock;
  main.job.prepareEntry = rig.job.prepareEntry;
  main.show();
  QTest::qWait(300);
  main.grab().save(folder + QStringLiteral("/classic-main-idle.png"));  // the chosen archives
  // Held by pointer so that it can be dropped before the "nothing chosen" box, which has to stay
  // open for its picture.
  auto modals = std::make_unique<ModalDriver>();
  modals->setFallback(modals->message(QMessageBox::Yes));
  bool grabbed = false;
  QObject::connect(main.pbArchive2, &QProgressBar::valueChanged, [&](int value) {
    // The check for a value above 0 matters with a short bar: for a maximum of 1 the half is 0,
    // and the empty bar would qualify.
    if (!grabbed && value > 0 && value >= main.pbArchive2->maximum() / 2) {
      // Set before the wait, because qWait() runs the event loop and the next valueChanged could
      // otherwise enter this branch again.
      grabbed = true;
      QTest::qWait(100);
      main.grab().save(folder + QStringLiteral("/classic-main-during-job.png"));
    }
  });
  main.acConnect->trigger();
  EXPECT_TRUE(grabbed);
  QTest::qWait(100);
  main.grab().save(folder + QStringLiteral("/classic-main-after-job.png"));  // the choice again
  modals.reset();
  // Every box the operator can change cleared (flow 2's events and changes stay chosen, greyed): "Старт"
  // says that nothing is chosen; the screen is grabbed with the box open.
  {
    // Written after main has loaded its settings, so a second window is opened to read the new
    // choice.
    for (const int n : kArchiveBoxes)
      rig.rds("PARAM", QStringLiteral("ARCHIV%1").arg(n).toLatin1().constData(),
              QString::fromLatin1(n == 24 || n == 25 ? "1" : "0"));
    TfrmMain idle(rig.dir.path());
    idle.ctx.clock = &rig.clock;
    idle.move(main.pos());
    idle.show();
    QTest::qWait(300);
    QString told;
    QTimer answer;
    // The box blocks trigger() below, but its event loop still runs timers. This one looks every
    // 50 ms for an open message box, takes the picture and accepts the box, which lets trigger()
    // return.
    QObject::connect(&answer, &QTimer::timeout, [&] {
      if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
        // Stopped first, since the wait that follows would let the timer fire again on the same
        // box.
        answer.stop();
        QTest::qWait(200);
        told = box->text();
        // Window 0 stands for the whole screen, so the picture shows the box over the main window;
        // grabbing the widget would miss the box.
        idle.screen()->grabWindow(0).toImage().save(folder + QStringLiteral("/classic-main-nothing-chosen.png"));
        box->accept();
      }
    });
    answer.start(50);
    idle.acConnect->trigger();
    EXPECT_EQ(told, QStringLiteral("Не выбран ни один архив для считывания!"));
    EXPECT_FALSE(idle.job.Busy());
  }
  TfrmUsrStng user(main.ctx, &main);
  user.setModal(false);
  user.show();
  QTest::qWait(200);
  user.grab().save(folder + QStringLiteral("/classic-user-settings.png"));
  user.close();
  readout::TfrmIntStng connection(main.ctx, &main, readout::TIntStngVariant::Classic);
  connection.chkBoxViaModem->setChecked(true);
  // setChecked() emits no clicked signal, so the click handler is called by hand.
  connection.chkBoxViaModemClick();
  connection.setModal(false);
  connection.show();
  QTest::qWait(200);
  connection.grab().save(folder + QStringLiteral("/classic-connection-settings.png"));
  connection.pages->setCurrentIndex(2);
  QTest::qWait(100);
  connection.grab().save(folder + QStringLiteral("/classic-connection-modem.png"));
  connection.close();
}
