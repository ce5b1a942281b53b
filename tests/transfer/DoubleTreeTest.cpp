// The object list editor of the data transfer program on the offscreen platform over a copy of the template
// database.

#include "TransferFixture.h"
#include "common/GasTreeHelpers.h"
#include "common/gui/GasTreeWidget.h"
#include "support/ModalDriver.h"
#include "transfer/gui/DoubleTreeForm.h"

#include <QPushButton>
#include <QTest>
#include <QTimer>

namespace quorvel::transfer::test {

namespace {

// Seeds three customers: one with devices 101 and 102, one with only 103, and one with none. Tests
// run the editor through edit(), which plays the user.
class DoubleTree : public TransferTest
{
protected:
    void SetUp() override
    {
        TransferTest::SetUp();
        const int a = addCustomer(QStringLiteral("Альфа"));
        addDevice(101, a);
        addDevice(102, a);
        const int b = addCustomer(QStringLiteral("Бета"));
        addDevice(103, b);
        addCustomer(QStringLiteral("Пустой"));
    }
    // Runs Edit; `act` works on the filled dialog, then the dialog ends with the button.
    bool edit(TDoubleQuorvelTree &editor, const std::function<void(TDoubleTreeGUIForm &)> &act, bool ok)
    {
        // Edit blocks until the dialog closes, so the actions are queued beforehand. The 300 ms
        // delay lets the form fill its trees first. The references captured stay valid because
        // Edit returns only after the click.
        testsupport::ModalDriver driver;
        driver.then([&](QWidget *) {
            QTimer::singleShot(300, [&] {
                TDoubleTreeGUIForm &form = *editor.DoubleTreeForm();
                act(form);
                (ok ? form.btnOK : form.btnCancel)->click();
            });
        });
        return editor.Edit();
    }
    static QStringList texts(const common::TreeView &tree)
    {
        // Each text is indented by one blank per level, so a customer compares equal to its bare
        // name while a device starts with a blank.
        QStringList out;
        for (common::TreeItem *n : tree.allNodes())
            out << QString(n->level(), u' ') + n->text();
        return out;
    }
};

}  // namespace

TEST_F(DoubleTree, TheChosenTreeStartsFromTheListedDevices)
{
    TDoubleQuorvelTree editor(db());
    // 999 is not in the database and must vanish, and 102 was not listed. That leaves 101 under
    // its customer: two nodes.
    editor.SetInputDeviceNumberList({"101", "999"});
    QStringList chosen;
    EXPECT_TRUE(edit(editor, [&](TDoubleTreeGUIForm &form) { chosen = texts(form.tvTarget->tree()); }, true));
    ASSERT_EQ(chosen.size(), 2) << chosen.join('|').toStdString();
    EXPECT_EQ(chosen[0], "Альфа");
    EXPECT_TRUE(chosen[1].contains("101"));
    EXPECT_EQ(editor.OutputDeviceNumberList(), QStringList{"101"});
    EXPECT_EQ(editor.OutputCustomerList().size(), 1);

    TDoubleQuorvelTree none(db());
    EXPECT_TRUE(edit(none, [&](TDoubleTreeGUIForm &form) { chosen = texts(form.tvTarget->tree()); }, true));
    EXPECT_TRUE(chosen.isEmpty()) << chosen.join('|').toStdString();
}

TEST_F(DoubleTree, RemovingTheLastDeviceRemovesItsCustomerAndCancelKeepsTheLists)
{
    TDoubleQuorvelTree editor(db());
    // Device 103 is the only one of its customer, so moving it out must take the customer along.
    editor.SetInputDeviceNumberList({"101", "103"});
    const bool ok = edit(
        editor,
        [&](TDoubleTreeGUIForm &form) {
            common::GasTreeView &target = form.tvTarget->tree();
            target.setSelected(common::FindNodeByCondition(target, [](const common::TreeItem *n) {
                return n->text().contains("103");
            }));
            form.btnLeft->click();
        },
        false);
    // Cancel shows only in the return value; the output lists still describe the chosen tree as it
    // stood at closing.
    EXPECT_FALSE(ok);
    EXPECT_EQ(editor.OutputDeviceNumberList(), QStringList{"101"});
    EXPECT_EQ(editor.OutputCustomerList().size(), 1);
}

}  // namespace quorvel::transfer::test
