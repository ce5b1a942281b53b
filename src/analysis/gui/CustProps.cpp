/*
 * Shows and stores six descriptive texts of a customer. Each show fills the rows through
 * onActivate or, without it, FormActivate, which picks the customer from the selected tree node or
 * by CustNumber. OK runs onOK or btnOKClick; the latter checks the name and closes the dialog but
 * stores nothing. Storing is a separate call, SaveTheCustomerToDB, which decides anew from the
 * tree selection and CustNumber where the rows go, so both must still be what they were when the
 * rows were filled.
 */
#include "analysis/gui/CustProps.h"

#include <QCursor>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include "common/DeviceHelpers.h"
#include "common/GasTree.h"
#include "common/GasTreeDb.h"
#include "common/GasTreeHelpers.h"
#include "common/gui/ValueListEditor.h"
#include "common/gui/WindowRoutines.h"

#include <memory>

namespace quorvel::analysis::gui {

using common::TreeItem;

TfrmCustomerProps::TfrmCustomerProps(QWidget *parent) : QDialog(parent)
{
  setObjectName(QStringLiteral("frmCustomerProps"));
  setWindowTitle(QStringLiteral("Свойства потребителя"));
  vleCustProps = new common::TValueListEditor(this);
  vleCustProps->setObjectName(QStringLiteral("vleCustProps"));
  // The number beside each key becomes the MaxLength of its row. The table may hold plain pointers
  // because the keys are namespace variables that outlive the dialog.
  const std::pair<const QString *, int> rows[] = {{&CustRow::Name, 76},   {&CustRow::Address, 300},
                                                  {&CustRow::Phone, 50},  {&CustRow::Person, 50},
                                                  {&CustRow::Duty, 50},   {&CustRow::Contract, 30}};
  for (const auto &[key, length] : rows) {
    const int row = vleCustProps->InsertRow(*key, QString());
    common::TItemProp props;
    props.MaxLength = length;
    vleCustProps->SetItemProps(row, props);
  }
  // The name of a customer may not hold an asterisk.
  vleCustProps->KeyFilter = [this](int row, const QString &, const QString &key) {
    if (key != QLatin1String("*") || vleCustProps->Keys(row) != CustRow::Name)
      return true;
    common::ForceShowHint(QStringLiteral("Название потребителя не должно содержать следующих знаков: \r    *"),
                          vleCustProps, 200, 20, 2000);
    return false;
  };
  btnOK = new QPushButton(QStringLiteral("ОК"), this);
  btnOK->setObjectName(QStringLiteral("btnOK"));
  btnOK->setDefault(true);
  btnCancel = new QPushButton(QStringLiteral("Отмена"), this);
  btnCancel->setObjectName(QStringLiteral("btnCancel"));
  // onOK replaces btnOKClick as a whole, so a program that sets it must itself check the name,
  // close the dialog and enable the parent window.
  connect(btnOK, &QPushButton::clicked, this, [this] {
    if (onOK)
      onOK();
    else
      btnOKClick();
  });
  connect(btnCancel, &QPushButton::clicked, this, [this] {
    reject();
    if (QWidget *main = parentWidget())
      main->setEnabled(true);
  });

  auto *buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(btnOK);
  buttons->addWidget(btnCancel);
  auto *layout = new QVBoxLayout(this);
  layout->addWidget(vleCustProps);
  layout->addLayout(buttons);
  resize(560, 220);
}

TfrmCustomerProps::~TfrmCustomerProps() = default;

void TfrmCustomerProps::showEvent(QShowEvent *event)
{
  QDialog::showEvent(event);
  if (onActivate)
    onActivate();
  else
    FormActivate();
}

void TfrmCustomerProps::keyPressEvent(QKeyEvent *event)
{
  if (event->key() == Qt::Key_Escape) {
    reject();
    return;
  }
  // Enter in the editor presses OK.
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    btnOK->click();
    return;
  }
  QDialog::keyPressEvent(event);
}

void FillCustomerPropsFromConsumer(common::TValueListEditor *editor, const common::TGasConsumer *c)
{
  editor->SetValues(CustRow::Name, c ? c->Name : QString());
  editor->SetValues(CustRow::Address, c ? c->Address : QString());
  editor->SetValues(CustRow::Phone, c ? c->Phone : QString());
  editor->SetValues(CustRow::Person, c ? c->Person : QString());
  editor->SetValues(CustRow::Duty, c ? c->Duty : QString());
  editor->SetValues(CustRow::Contract, c ? c->ContractNum : QString());
}

void TfrmCustomerProps::FormActivate()
{
  // Cleared at the start, so that a customer created by an earlier save is not taken for the
  // result of this opening.
  NewestCust = nullptr;
  move(QCursor::pos());
  TreeItem *selected = Tree ? Tree->selected() : nullptr;
  // A protocol node goes before CustNumber: its customer is looked up from the node, whatever
  // number is set.
  if (common::IsGasProtocol(selected)) {
    FillCustomerPropsFromConsumer(vleCustProps, common::NearestConsumerOfProtocol(selected));
    return;
  }
  if (CustNumber <= 0) {
    FillCustomerPropsFromConsumer(vleCustProps, nullptr);
    return;
  }
  // With a device selected, c is null here and the customer has to be searched in the tree. With
  // the wanted customer itself selected, its number matches CustNumber and the search is spared.
  const common::TGasConsumer *c = common::IsConsumerNode(selected) ? common::GasConsumer(selected) : nullptr;
  // The customer of a selected device: the customer with that number.
  if ((!c || c->CustNum != CustNumber) && Tree) {
    const int number = CustNumber;
    const TreeItem *node = common::FindNodeByCondition(*Tree, [number](const TreeItem *n) {
      return common::IsConsumerNode(n) && common::GasConsumer(n)->CustNum == number;
    });
    c = node ? common::GasConsumer(node) : c;
  }
  FillCustomerPropsFromConsumer(vleCustProps, c);
  FCustomerName = c ? c->Name : QString();
}

void TfrmCustomerProps::btnOKClick()
{
  if (vleCustProps->Values(CustRow::Name).trimmed().isEmpty()) {
    QMessageBox::warning(this, windowTitle(), u'"' + CustRow::Name + QStringLiteral("\" не должно быть пуcтым!"));
  } else {
    accept();
  }
  if (QWidget *main = parentWidget())
    main->setEnabled(true);
}

TreeItem *TfrmCustomerProps::TreeItemSearch(const common::TreeView *TV, const QString &SucheItem)
{
  // An empty search text is refused because every string contains it, and the first customer would
  // be returned as a match.
  if (!TV || SucheItem.isEmpty())
    return nullptr;
  for (TreeItem *n : TV->allNodes())
    if (n->text().contains(SucheItem) && common::IsConsumerNode(n))
      return n;
  return nullptr;
}

void TfrmCustomerProps::SaveTheCustomerToDB()
{
  if (!Tree || !Database)
    return;
  common::GasTreeView &tree = *Tree;
  common::FirebirdDatabase &db = *Database;
  const common::TValueListEditor *v = vleCustProps;
  // The order is fixed by two users: store reads row[0] to row[5] as name, address, phone, person,
  // duty and contract, and the UPDATE binds them as :p1 to :p6. A new field must be added to all
  // three at the same position.
  const QStringList values{v->Values(CustRow::Name),   v->Values(CustRow::Address), v->Values(CustRow::Phone),
                           v->Values(CustRow::Person), v->Values(CustRow::Duty),    v->Values(CustRow::Contract)};
  const QString update = QStringLiteral(
      "UPDATE Cust SET Name = :p1, Adress = :p2, Phone = :p3, Person = :p4, Duty = :p5, ContractNum = :p6 "
      "WHERE CustNum = :pcn");
  auto store = [](common::TGasConsumer *c, const QStringList &row) {
    c->Name = row[0];
    c->Address = row[1];
    c->Phone = row[2];
    c->Person = row[3];
    c->Duty = row[4];
    c->ContractNum = row[5];
  };
  // Its destructor reorders the folders and enables the parent on each return below and also when
  // a database call throws. Errors of the reordering are swallowed, since an exception leaving a
  // destructor would end the program.
  struct Reorder {
    common::FirebirdDatabase &db;
    common::GasTreeView &tree;
    QWidget *main;
    ~Reorder()
    {
      try {
        common::ReorderQuorvelTreeTopLevelFolders(&db, tree, common::TNodeDeviceType::ndtAll);
      } catch (...) {
      }
      if (main)
        main->setEnabled(true);
    }
  } reorder{db, tree, parentWidget()};

  TreeItem *selected = tree.selected();
  if (common::IsGasProtocol(selected)) {
    common::TGasConsumer *c = common::NearestConsumerOfProtocol(selected);
    if (!c)
      return;
    store(c, values);
    common::gastreedb::execInTransaction(db, update, {values[0], values[1], values[2], values[3], values[4],
                                                      values[5], QString::number(c->CustNum)});
    return;
  }
  if (CustNumber < 0) {
    // The unique_ptr owns the new customer until AddConsumerToTreeAndDB has returned; an exception
    // before that deletes it. The release must therefore stay after that call.
    auto consumer = std::make_unique<common::TGasConsumer>(nullptr, nullptr);
    consumer->Kind = QStringLiteral("ek");
    QStringList row = values;
    row[0] = common::EnsureUniqueCustName(db, values[0], -1);
    store(consumer.get(), row);
    common::AddConsumerToTreeAndDB(consumer.get(), tree, db);
    NewestCust = consumer.release();  // the tree node owns it now
    tree.setSelected(NewestCust->TreeNode());
    return;
  }
  // The customer is found by its number: another customer's name may contain the old name.
  const int number = CustNumber;
  TreeItem *node = common::FindNodeByCondition(tree, [number](const TreeItem *n) {
    return common::IsConsumerNode(n) && common::GasConsumer(n)->CustNum == number;
  });
  // The unique name replaces row[0] before anything is stored, so that the object, the node's text
  // and the database receive the same name.
  QStringList row = values;
  row[0] = common::EnsureUniqueCustName(db, values[0], CustNumber);
  // The tree need not hold the customer; the row in the database is updated either way.
  if (node) {
    tree.setSelected(node);
    store(common::GasConsumer(node), row);
    node->setText(row[0]);
  }
  common::gastreedb::execInTransaction(db, update,
                                       {row[0], row[1], row[2], row[3], row[4], row[5], QString::number(CustNumber)});
}

}  // namespace quorvel::analysis::gui
