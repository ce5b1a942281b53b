// The customer properties dialog: the six descriptive fields of a customer, for a new or an existing one.
#pragma once

#include <QDialog>

#include <functional>

class QPushButton;

namespace quorvel::common {
class FirebirdDatabase;
class GasTreeView;
class TGasConsumer;
class TValueListEditor;
class TreeItem;
class TreeView;
}

namespace quorvel::analysis::gui {

// Row keys of the customer properties, in their order.
namespace CustRow {
inline const QString Name = QStringLiteral("Название организации");
inline const QString Address = QStringLiteral("Адрес");
inline const QString Phone = QStringLiteral("Номер телефона");
inline const QString Person = QStringLiteral("Ответственный за учёт: ФИО");
inline const QString Duty = QStringLiteral("Ответственный за учёт: Должность");
inline const QString Contract = QStringLiteral("Номер договора");
}  // namespace CustRow

class TfrmCustomerProps : public QDialog {
  Q_OBJECT
public:
  explicit TfrmCustomerProps(QWidget *parent = nullptr);
  ~TfrmCustomerProps() override;

  common::TValueListEditor *vleCustProps;
  QPushButton *btnOK;
  QPushButton *btnCancel;

  // CustNum of the customer edited; -1 for a new customer.
  int CustNumber = -1;
  // The customer created by the last save of a new customer (owned by its program); none otherwise.
  common::TGasConsumer *NewestCust = nullptr;

  // The customer's name when the dialog was opened for an existing customer.
  QString FCustomerName;
  // The object tree and the database the dialog works on (the analysis program's).
  common::GasTreeView *Tree = nullptr;
  common::FirebirdDatabase *Database = nullptr;

  // What a program runs instead of the dialog's own handlers when the dialog becomes active and when OK is
  // pressed.
  std::function<void()> onActivate;
  std::function<void()> onOK;

  void FormActivate();
  void btnOKClick();
  // Stores the rows: for a protocol node into the customer above it (the node's caption stays), a new
  // customer (CustNumber < 0) under a unique name at the top level, else the existing customer found by its
  // number. Database errors propagate after the tree was reordered.
  void SaveTheCustomerToDB();
  // The first customer node of TV, in index order, whose text contains SucheItem (letter case kept).
  static common::TreeItem *TreeItemSearch(const common::TreeView *TV, const QString &SucheItem);

protected:
  void showEvent(QShowEvent *event) override;
  void keyPressEvent(QKeyEvent *event) override;
};

// Puts the six fields of the customer (empty without one) into the rows of the dialog's editor.
void FillCustomerPropsFromConsumer(common::TValueListEditor *editor, const common::TGasConsumer *consumer);

}  // namespace quorvel::analysis::gui
