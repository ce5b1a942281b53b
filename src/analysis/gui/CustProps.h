// The customer properties dialog: the six descriptive fields of a customer, for a new or an existing one.
#pragma once

#include <QDialog>

#include <functional>

class QPushButton;

namespace quorvel::common {
class TGasConsumer;
class TValueListEditor;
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

  // What the program runs when the dialog becomes active and when OK is pressed (without an OK handler
  // the dialog just closes with OK).
  std::function<void()> onActivate;
  std::function<void()> onOK;

protected:
  void showEvent(QShowEvent *event) override;
};

}  // namespace quorvel::analysis::gui
