#include "analysis/gui/CustProps.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "common/gui/ValueListEditor.h"

namespace quorvel::analysis::gui {

TfrmCustomerProps::TfrmCustomerProps(QWidget *parent) : QDialog(parent)
{
  setObjectName(QStringLiteral("frmCustomerProps"));
  setWindowTitle(QStringLiteral("Свойства потребителя"));
  vleCustProps = new common::TValueListEditor(this);
  vleCustProps->setObjectName(QStringLiteral("vleCustProps"));
  const std::pair<const QString *, int> rows[] = {{&CustRow::Name, 76},   {&CustRow::Address, 300},
                                                  {&CustRow::Phone, 50},  {&CustRow::Person, 50},
                                                  {&CustRow::Duty, 50},   {&CustRow::Contract, 30}};
  for (const auto &[key, length] : rows) {
    const int row = vleCustProps->InsertRow(*key, QString());
    common::TItemProp props;
    props.MaxLength = length;
    vleCustProps->SetItemProps(row, props);
  }
  btnOK = new QPushButton(QStringLiteral("ОК"), this);
  btnOK->setObjectName(QStringLiteral("btnOK"));
  btnOK->setDefault(true);
  btnCancel = new QPushButton(QStringLiteral("Отмена"), this);
  btnCancel->setObjectName(QStringLiteral("btnCancel"));
  connect(btnOK, &QPushButton::clicked, this, [this] {
    if (onOK)
      onOK();
    else
      accept();
  });
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);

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
}

}  // namespace quorvel::analysis::gui
