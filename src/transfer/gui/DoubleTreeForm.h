// The object list editor: customers and devices of a database picked from the tree of all objects into the
// tree of chosen objects, starting from a list of device numbers.
#pragma once

#include <QDialog>
#include <QStringList>

#include <memory>

class QLineEdit;
class QPushButton;

namespace quorvel::common {
class FirebirdDatabase;
namespace gui {
class GasTreeWidget;
}
}  // namespace quorvel::common

namespace quorvel::transfer {

class TDoubleQuorvelTree;

class TDoubleTreeGUIForm : public QDialog
{
    Q_OBJECT
public:
    explicit TDoubleTreeGUIForm(QWidget *parent = nullptr);
    ~TDoubleTreeGUIForm() override;

    TDoubleQuorvelTree *FParentObject = nullptr;

    common::gui::GasTreeWidget *tvSource = nullptr, *tvTarget = nullptr;
    QPushButton *btnRight = nullptr, *btnAllRight = nullptr, *btnLeft = nullptr, *btnAllLeft = nullptr;
    QLineEdit *SearchEdit = nullptr;
    QPushButton *FindBtn = nullptr, *btnOK = nullptr, *btnCancel = nullptr;

protected:
    void showEvent(QShowEvent *event) override;
};

class TDoubleQuorvelTree
{
public:
    explicit TDoubleQuorvelTree(common::FirebirdDatabase &database, QWidget *parent = nullptr);
    ~TDoubleQuorvelTree();

    common::FirebirdDatabase &Database() const { return FDatabase; }
    const QStringList &OutputCustomerList() const { return FOutputCustomerNumberList; }
    const QStringList &InputDeviceNumberList() const { return FInputDeviceNumberList; }
    void SetInputDeviceNumberList(const QStringList &list) { FInputDeviceNumberList = list; }
    const QStringList &OutputDeviceNumberList() const { return FOutputDeviceNumberList; }
    TDoubleTreeGUIForm *DoubleTreeForm() const { return FDoubleTreeForm.get(); }

    // Shows the dialog; afterwards the output lists hold the chosen tree's numbers. True on "Применить".
    bool Edit();
    // Fills the source tree (once) and starts the chosen tree from the input list.
    void InitializeTreesSwiftly();

private:
    common::FirebirdDatabase &FDatabase;
    QStringList FOutputCustomerNumberList;
    QStringList FInputDeviceNumberList;
    QStringList FOutputDeviceNumberList;
    std::unique_ptr<TDoubleTreeGUIForm> FDoubleTreeForm;
};

}  // namespace quorvel::transfer
