/*
 * Drives three dialogs by their own widgets: buttons are clicked and the lists, edit boxes and
 * shared context are read back. The list tests queue answers in the modal driver, click, then
 * compare the recorded message texts and the selection left behind. The last test passes one
 * ReadoutContext through the mode dialog and watches which fields a choice changes.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include "readout/ReadoutContext.h"
#include "readout/gui/AddressDialogs.h"
#include "support/ModalDriver.h"

using namespace quorvel::readout;
using quorvel::testsupport::ModalDriver;

namespace {

// The reference f binds to the frame inside dlg, so dlg has to stay declared before it. Each test
// gets its own dialog and its own queue of answers.
struct AddressList : ::testing::Test
{
    TfrmEditList dlg;
    TFrame1 &f = *dlg.Frame1;
    ModalDriver modals;

    void SetUp() override
    {
        // A window no test has planned for is reported as a failure and then closed, so that a
        // modal loop cannot keep the run waiting. The close is queued to run from the event loop,
        // after this callback has returned.
        modals.setFallback([](QWidget *w) {
            ADD_FAILURE() << "unexpected window " << w->metaObject()->className();
            QMetaObject::invokeMethod(w, "close", Qt::QueuedConnection);
        });
        dlg.show();
    }
    QStringList items() const
    {
        QStringList l;
        for (int i = 0; i < f.ListBox1->count(); ++i)
            l << f.ListBox1->item(i)->text();
        return l;
    }
};

}  // namespace

TEST(AddressCheck, Cipher)
{
    // With a required length of 12, empty text gives 0, 13 digits give -1, 7 digits -3 and exactly
    // 12 digits -2. A positive result is the 1-based place of the first character that is not a
    // digit: 7 for "123456A89012".
    const QList<std::pair<QString, int>> cases = {
        {"", 0}, {"1234567890123", -1}, {"1234567", -3}, {"123456789012", -2}, {"123456A89012", 7}, {"x23456789012", 1}};
    for (const auto &[text, result] : cases)
        EXPECT_EQ(TFrame1::CheckCipher(text, 12), result) << text.toStdString();
}

TEST_F(AddressList, AddChecksEachAddress)
{
    f.LoadList(f.Edit1, f.ListBox1, "000000000002", {"000000000001", "000000000002"});
    EXPECT_EQ(f.ListBox1->currentRow(), 1);
    // Listed already, whether or not an item is selected.
    for (int selected : {1, -1}) {
        f.ListBox1->setCurrentRow(selected);
        // The answer is queued before the click because the handler runs inside click(), and the
        // checks that follow rely on its message being closed already.
        modals.then(modals.message(QMessageBox::Ok));
        f.Button1->click();
    }
    EXPECT_EQ(modals.boxes.size(), 2);
    EXPECT_EQ(modals.boxes.value(0), "Внимание!|Прибор с адресом \"000000000002\" уже есть в списке!");
    EXPECT_EQ(f.Edit1->selectedText(), "000000000002");

    // Seven digits: completed with five zeros, selected; a second "Добавить" adds it.
    modals.boxes.clear();
    f.Edit1->setText("1234567");
    modals.then(modals.message(QMessageBox::Yes));
    f.Button1->click();
    EXPECT_EQ(f.Edit1->text(), "000001234567");
    EXPECT_EQ(f.Edit1->selectedText(), "00000");
    // The first Yes only accepts the padding, 12 - 7 = 5 zeros; the list still has its two entries
    // until the second click.
    EXPECT_EQ(items().size(), 2);
    modals.then(modals.message(QMessageBox::Yes));
    f.Button1->click();
    EXPECT_EQ(items().last(), "000001234567");
    EXPECT_EQ(f.ListBox1->currentRow(), 2);
    // Entry 0 since the clear is the question about completing the address, so the question about
    // adding is entry 1.
    EXPECT_EQ(modals.boxes.value(1), "Подтверждение|Добавить прибор с адресом \"000001234567\" в список?");

    // A letter in position 7 is selected after the message; too long selects the extra characters.
    modals.then(modals.message(QMessageBox::Ok)).then(modals.message(QMessageBox::Ok));
    f.Edit1->setText("123456A89012");
    f.Button1->click();
    EXPECT_EQ(f.Edit1->selectedText(), "A");
    // 14 characters against a limit of 12 leave the last two, "34", selected for the user to
    // delete.
    f.Edit1->setText("12345678901234");
    f.Button1->click();
    EXPECT_EQ(f.Edit1->selectedText(), "34");
    EXPECT_EQ(modals.boxes.value(2), "Внимание!|Недопустимый символ!");
    EXPECT_EQ(items().size(), 3);
}

TEST_F(AddressList, ReorderReplaceDelete)
{
    f.LoadList(f.Edit1, f.ListBox1, "", {"000000000001", "000000000002", "000000000003"});
    // The empty current address matches no entry, so nothing is selected after loading.
    EXPECT_EQ(f.ListBox1->currentRow(), -1);
    f.ListBox1->setCurrentRow(0);
    f.Button4->click();  // "Вверх" on the first moves it to the end
    // The wrap is a rotation and not a swap of both ends: the other two entries keep their order.
    // The selection follows the moved entry to row 2.
    EXPECT_EQ(items(), (QStringList{"000000000002", "000000000003", "000000000001"}));
    EXPECT_EQ(f.ListBox1->currentRow(), 2);
    f.Button5->click();  // "Вниз" on the last moves it to the top
    EXPECT_EQ(items(), (QStringList{"000000000001", "000000000002", "000000000003"}));
    EXPECT_EQ(f.ListBox1->currentRow(), 0);

    f.ListBox1->setCurrentRow(1);
    f.Edit1->setText("000000000009");
    modals.then(modals.message(QMessageBox::Yes));
    // The selected row supplies the address to be replaced and the edit box the new one; the
    // position in the list stays the same.
    f.Button2->click();
    EXPECT_EQ(items(), (QStringList{"000000000001", "000000000009", "000000000003"}));
    EXPECT_EQ(modals.boxes.value(0), "Подтверждение|Заменить адрес \"000000000002\" на адрес \"000000000009\"?");

    modals.then(modals.message(QMessageBox::Yes));
    f.Button3->click();
    EXPECT_EQ(items(), (QStringList{"000000000001", "000000000003"}));
    // After row 1 is deleted the selection goes to the entry before it, and the edit box shows
    // that entry's address.
    EXPECT_EQ(f.ListBox1->currentRow(), 0);
    EXPECT_EQ(f.Edit1->text(), "000000000001");

    // Deleting the only item leaves no selection; the edit box keeps the address.
    f.LoadList(f.Edit1, f.ListBox1, "000000000005", {"000000000005"});
    modals.then(modals.message(QMessageBox::Yes));
    f.Button3->click();
    EXPECT_EQ(f.ListBox1->count(), 0);
    EXPECT_EQ(f.ListBox1->currentRow(), -1);
    EXPECT_EQ(f.Edit1->text(), "000000000005");
}

TEST(ModeAndAddressDialogs, Choices)
{
    ReadoutContext ctx;
    ctx.gre_Settings.mbo_UseDevAddr = true;
    ctx.gre_Settings.mst_DevAddr = "000000000042";
    // These three fields start with values other than their cleared state, so that the checks
    // after the loop can tell that the dialog has reset them.
    ctx.gin_PressNumberArc = 3;
    ctx.gst_FileName_txt = "a.rdt";
    ctx.gre_Settings.mbo_NoUseArc = true;
    TfrmModeSel mode(ctx);
    mode.show();
    EXPECT_EQ(mode.windowTitle(), "КВОРВЕЛ");
    EXPECT_TRUE(mode.StaticText1->isVisible());
    EXPECT_EQ(mode.StaticText1->text(), "000000000042");
    EXPECT_TRUE(mode.Button5->isEnabled());
    EXPECT_FALSE(mode.Button3->isVisible());

    const QList<std::pair<QPushButton *, int>> choices = {
        {mode.Button1, RM_Archive}, {mode.Button2, RM_Data}, {mode.Button5, RM_ReadDevice}, {mode.Button4, RM_Exit}};
    for (const auto &[button, result] : choices) {
        // A choice ends the dialog, so it is shown again for each button. Exit also ends with
        // Accepted; callers must tell the choices apart by gwo_ROMode, not by the dialog result.
        mode.show();
        button->click();
        EXPECT_EQ(ctx.gwo_ROMode, result);
        EXPECT_EQ(mode.result(), QDialog::Accepted);
    }
    EXPECT_FALSE(ctx.gre_Settings.mbo_NoUseArc);
    EXPECT_EQ(ctx.gin_PressNumberArc, 0);
    EXPECT_TRUE(ctx.gst_FileName_txt.isEmpty());

    ctx.gre_Settings.mbo_UseDevAddr = false;
    // The changed setting is looked at when the dialog is shown, hence the hide and the new show
    // before checking.
    mode.hide();
    mode.show();
    EXPECT_FALSE(mode.StaticText1->isVisible());
    EXPECT_FALSE(mode.Button5->isEnabled());

    TfrmDevAddres addr;
    // The empty entry is dropped, leaving two of three, and the second argument picks the address
    // shown first.
    addr.SetAddresses({"000000000001", "", "000000000002"}, "000000000002");
    EXPECT_EQ(addr.windowTitle(), "Адрес прибора");
    EXPECT_EQ(addr.ComboBox1->count(), 2);
    EXPECT_EQ(addr.ComboBox1->currentText(), "000000000002");
}
