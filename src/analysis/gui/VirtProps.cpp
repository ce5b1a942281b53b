/*
 * Edits one virtual device of a customer: its name, its day start and its member devices. Execute
 * sets the customer node and fills the rows, then shows the dialog, and showEvent builds the add
 * menu from both. The rows of DevicesListView are the working state: adding, deleting and changing
 * an operation touch only them, and ListedDevice turns their texts back into members on OK.
 * SaveVirtProperties writes the database first and the tree after it. Adding and deleting rows end
 * in RefreshAddDeviceMenu, which keeps menu and buttons in step with the list.
 */
#include "analysis/gui/VirtProps.h"

#include "analysis/AnalizUtils.h"
#include "common/Conversions.h"
#include "common/GasTree.h"
#include "common/gui/ValueListEditor.h"

#include <QAction>
#include <QActionGroup>
#include <QCursor>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QToolTip>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <memory>

namespace quorvel::analysis::gui {

using common::TreeItem;

namespace {

// The row captions are also the keys by which SetValues and Values find a row, so inserting,
// filling and reading must share these constants.
const QString kNameRow = QStringLiteral("Наименование");
const QString kDayStartRow = QStringLiteral("Начало дня (программное)");
const QString kAddAll = QStringLiteral("Добавить все");

}  // namespace

TVirtPropsForm::TVirtPropsForm(QWidget *parent) : QDialog(parent)
{
  setObjectName(QStringLiteral("VirtPropsForm"));
  setWindowTitle(QStringLiteral("Виртуальный прибор"));
  auto *custLabel = new QLabel(QStringLiteral("Потребитель:"), this);
  CustEdit = new QLineEdit(this);
  CustEdit->setObjectName(QStringLiteral("CustEdit"));
  CustEdit->setReadOnly(true);
  MainValueListEditor = new common::TValueListEditor(this);
  MainValueListEditor->setObjectName(QStringLiteral("MainValueListEditor"));
  MainValueListEditor->InsertRow(kNameRow, QString());
  MainValueListEditor->InsertRow(kDayStartRow, QString());
  MainValueListEditor->setFixedHeight(70);
  MainValueListEditor->resizeColumnToContents(0);
  DevicesListView = new QTreeWidget(this);
  DevicesListView->setObjectName(QStringLiteral("DevicesListView"));
  DevicesListView->setHeaderLabels({QStringLiteral("Корректор №"), QStringLiteral("Учётная операция")});
  DevicesListView->setRootIsDecorated(false);
  DevicesListView->setToolTip(QStringLiteral("Чтобы изменить учетную операцию, \r\nщелкните правой кнопкой на строке\r\n"
                                             "корректора и выберите операцию."));
  DevicesListView->setContextMenuPolicy(Qt::CustomContextMenu);

  AddDeviceAction = new QAction(QStringLiteral("Добавить…"), this);
  DelDeviceAction = new QAction(QStringLiteral("Удалить"), this);
  DelAllAction = new QAction(QStringLiteral("Удалить все"), this);
  // A QPushButton does not follow a QAction by itself, so the click is passed to the action and
  // the enabled state is copied back. RefreshAddDeviceMenu therefore switches only the actions,
  // and the buttons and ListPopup agree.
  auto button = [this](QAction *action, const char *name) {
    auto *b = new QPushButton(action->text(), this);
    b->setObjectName(QLatin1String(name));
    b->setAutoDefault(false);
    connect(b, &QPushButton::clicked, action, &QAction::trigger);
    connect(action, &QAction::changed, b, [b, action] { b->setEnabled(action->isEnabled()); });
    return b;
  };
  AddButton = button(AddDeviceAction, "AddButton");
  DelButton = button(DelDeviceAction, "DelButton");
  Button1 = button(DelAllAction, "Button1");
  OKBtn = new QPushButton(QStringLiteral("ОК"), this);
  OKBtn->setObjectName(QStringLiteral("OKBtn"));
  CancelBtn = new QPushButton(QStringLiteral("Отмена"), this);
  CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
  CancelBtn->setAutoDefault(false);

  AddPopup = new QMenu(this);
  AddPopup->setObjectName(QStringLiteral("AddPopup"));
  ListPopup = new QMenu(this);
  ListPopup->setObjectName(QStringLiteral("ListPopup"));
  OperationMenu = ListPopup->addMenu(QStringLiteral("Учётная операция"));
  auto *operations = new QActionGroup(this);
  for (const QString &op : {VirtualOperationText(0), VirtualOperationText(1), VirtualOperationText(-1)}) {
    QAction *a = OperationMenu->addAction(op);
    a->setCheckable(true);
    operations->addAction(a);
    connect(a, &QAction::triggered, this, [this, op] { aoIgnoreClick(op); });
  }
  ListPopup->addSeparator();
  ListPopup->addActions({AddDeviceAction, DelDeviceAction, DelAllAction});
  connect(DevicesListView, &QWidget::customContextMenuRequested, this, [this](const QPoint &at) {
    QTreeWidgetItem *current = DevicesListView->currentItem();
    OperationMenu->setEnabled(current != nullptr);
    if (current)
      for (QAction *a : OperationMenu->actions())
        a->setChecked(a->text() == current->text(1));
    // For a scroll area the requested position is in viewport coordinates; mapping it from the
    // widget itself would shift the menu by the header.
    ListPopup->popup(DevicesListView->viewport()->mapToGlobal(at));
  });
  connect(AddDeviceAction, &QAction::triggered, this, [this] { AddDeviceActionExecute(); });
  connect(DelDeviceAction, &QAction::triggered, this, [this] { DelDeviceActionExecute(); });
  connect(DelAllAction, &QAction::triggered, this, [this] { DelAllActionExecute(); });
  connect(OKBtn, &QPushButton::clicked, this, [this] { OKBtnClick(); });
  connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);

  auto *top = new QHBoxLayout;
  top->addWidget(custLabel);
  top->addWidget(CustEdit, 1);
  auto *listButtons = new QVBoxLayout;
  listButtons->addWidget(AddButton);
  listButtons->addWidget(DelButton);
  listButtons->addWidget(Button1);
  listButtons->addStretch();
  auto *middle = new QHBoxLayout;
  middle->addWidget(DevicesListView, 1);
  middle->addLayout(listButtons);
  auto *bottom = new QHBoxLayout;
  bottom->addStretch();
  bottom->addWidget(OKBtn);
  bottom->addWidget(CancelBtn);
  auto *layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addWidget(MainValueListEditor);
  layout->addLayout(middle, 1);
  layout->addLayout(bottom);
  resize(460, 380);
}

QStringList TVirtPropsForm::listedCaptions() const
{
  QStringList out;
  for (int i = 0; i < DevicesListView->topLevelItemCount(); ++i)
    out << DevicesListView->topLevelItem(i)->text(0);
  return out;
}

// The item pointer stays valid while sortItems moves the row, so the new row becomes the current
// one wherever it lands.
void TVirtPropsForm::addRow(const QString &caption, const QString &operation)
{
  auto *item = new QTreeWidgetItem(DevicesListView, {caption, operation});
  DevicesListView->sortItems(0, Qt::AscendingOrder);
  DevicesListView->setCurrentItem(item);
}

// A negative aVirtID starts a new device, any other is loaded. CustNode and the rows must be in
// place before exec(), because showEvent works out the offered devices from them.
int TVirtPropsForm::Execute(TreeItem *aCustNode, int aVirtID)
{
  CustNode = aCustNode;
  const common::TGasConsumer *customer = common::IsConsumerNode(aCustNode) ? common::GasConsumer(aCustNode) : nullptr;
  CustEdit->setText(customer ? customer->Name : QString());
  DevicesListView->clear();
  if (aVirtID < 0) {
    VirtualNodeID = -1;
    MainValueListEditor->SetValues(kNameRow, kNewVirtualDeviceName);
    MainValueListEditor->SetValues(kDayStartRow, QStringLiteral("00:00"));
  } else {
    LoadVirtProperties(aVirtID);
  }
  return exec();
}

void TVirtPropsForm::LoadVirtProperties(int aVirtID)
{
  VirtualNodeID = aVirtID;
  if (!Database)
    return;
  const TVirtualDevice d = LoadVirtualDevice(*Database, aVirtID);
  MainValueListEditor->SetValues(kNameRow, d.Name);
  MainValueListEditor->SetValues(kDayStartRow, d.DayStart.toString(QStringLiteral("hh:mm")));
  DevicesListView->clear();
  // Each member becomes two texts: a SumSign of -1 is shown as VirtualOperationText(-1) and goes
  // back through VirtualOperationSign in ListedDevice. The constructor attaches the row to the
  // tree, which then owns it.
  for (const TVirtualMember &m : d.Members)
    new QTreeWidgetItem(DevicesListView, {VirtualMemberCaption(m), VirtualOperationText(m.SumSign)});
  // The namespace is needed: inside the class the plain name finds the QString member, which hides
  // the function.
  DeviceListText = analysis::DeviceListText(d);
}

// Changes only the database; the node itself stays in the tree. Without a database, or for a node
// that is no device, nothing happens.
void TVirtPropsForm::DeleteVirtNode(TreeItem *aNode)
{
  if (Database && common::IsDeviceNode(aNode))
    DeleteVirtDevice(*Database, int(common::GasDevice(aNode)->DevNum));
}

// The column width is set here because the list gets its real width from the layout only when the
// dialog is shown. The menu needs the customer and rows that Execute has just set.
void TVirtPropsForm::showEvent(QShowEvent *event)
{
  QDialog::showEvent(event);
  const int half = DevicesListView->viewport()->width() / 2;
  DevicesListView->setColumnWidth(0, half);
  RefreshAddDeviceMenu();
}

// Must run after rows are added or removed, since the offer depends on the captions already
// listed. With no database or no consumer node, only the bulk entry remains.
void TVirtPropsForm::RefreshAddDeviceMenu()
{
  AddPopup->clear();
  const common::TGasConsumer *customer = common::IsConsumerNode(CustNode) ? common::GasConsumer(CustNode) : nullptr;
  if (Database && customer)
    for (const QString &caption : OfferedVirtualMembers(*Database, customer->CustNum, listedCaptions()))
      AddPopup->addAction(caption, this, [this, caption] { pmiAddDeviceClick(caption); });
  AddPopup->addAction(kAddAll, this, [this] { pmiAddDeviceClick(kAddAll); });
  const bool any = DevicesListView->topLevelItemCount() > 0;
  OKBtn->setEnabled(any);
  DelDeviceAction->setEnabled(any);
  DelAllAction->setEnabled(any);
  // A single action is the bulk entry alone, so nothing is left to add; two or more mean a device
  // is on offer.
  AddDeviceAction->setEnabled(AddPopup->actions().size() > 1);
}

// A single device goes in once, with the operation for sign 1. The bulk command works only on an
// empty list, so no row can already hold one of its devices.
void TVirtPropsForm::pmiAddDeviceClick(const QString &caption)
{
  AddedDevice = caption;
  const QString once = QStringLiteral("Прибор в виртуальный узел может входить только один раз!");
  if (caption != kAddAll) {
    if (listedCaptions().contains(caption))
      QMessageBox::information(this, windowTitle(), once);
    else
      addRow(caption, VirtualOperationText(1));
  } else if (DevicesListView->topLevelItemCount() == 0) {
    const QList<QAction *> items = AddPopup->actions();
    // Stops before the bulk entry, which must stay last in the menu: with three devices on offer
    // there are four actions, i runs from 0 to 2 and three rows appear.
    for (int i = 0; i + 1 < items.size(); ++i)
      new QTreeWidgetItem(DevicesListView, {items[i]->text(), VirtualOperationText(1)});
    DevicesListView->sortItems(0, Qt::AscendingOrder);
  } else {
    QMessageBox::information(this, windowTitle(),
                             once + QStringLiteral("\rПо крайней мере один из приборов уже входит в виртуальный узел!"));
  }
  // Comes last because clearing AddPopup deletes its actions, which the loop above still reads.
  RefreshAddDeviceMenu();
}

void TVirtPropsForm::AddDeviceActionExecute()
{
  AddPopup->popup(QCursor::pos());
}

void TVirtPropsForm::DelDeviceActionExecute()
{
  delete DevicesListView->currentItem();
  DevicesListView->setFocus();
  RefreshAddDeviceMenu();
}

void TVirtPropsForm::DelAllActionExecute()
{
  DevicesListView->clear();
  RefreshAddDeviceMenu();
}

void TVirtPropsForm::aoIgnoreClick(const QString &operation)
{
  if (QTreeWidgetItem *item = DevicesListView->currentItem())
    item->setText(1, operation);
}

// Rebuilds the device from what is shown, except DayStart, which SaveVirtProperties parses and
// fills in. CustNum is 0 when CustNode is no consumer node.
TVirtualDevice TVirtPropsForm::ListedDevice() const
{
  TVirtualDevice d;
  d.VirtualNodeID = VirtualNodeID;
  const common::TGasConsumer *customer = common::IsConsumerNode(CustNode) ? common::GasConsumer(CustNode) : nullptr;
  d.CustNum = customer ? customer->CustNum : 0;
  d.Name = MainValueListEditor->Values(kNameRow);
  for (int i = 0; i < DevicesListView->topLevelItemCount(); ++i) {
    const QTreeWidgetItem *item = DevicesListView->topLevelItem(i);
    d.Members.push_back(VirtualMemberFromCaption(item->text(0), VirtualOperationSign(item->text(1))));
  }
  return d;
}

// False keeps the dialog open: a refused time, no database, or an error from the save. The time is
// parsed before anything is written, so a typing error leaves database and tree untouched. A
// missing tree does not make the save fail.
bool TVirtPropsForm::SaveVirtProperties()
{
  const QString dayText = MainValueListEditor->Values(kDayStartRow).trimmed();
  // Any time of day: hours and minutes, with or without seconds and leading zeros.
  QTime dayStart;
  if (!common::TryStrToTime(dayText, common::FormatSettings{}, dayStart)) {
    QMessageBox::warning(this, QStringLiteral("Ошибка ввода"),
                         QStringLiteral("Неправильное время: '") + dayText +
                             QStringLiteral("'\rВведите время в формате \"ЧЧ:ММ\"!"));
    return false;
  }
  if (!Database)
    return false;
  TVirtualDevice d = ListedDevice();
  d.DayStart = dayStart;
  const bool created = d.VirtualNodeID < 0;
  try {
    SaveVirtualDevice(*Database, d);
  } catch (const std::exception &e) {
    QMessageBox::critical(this, windowTitle(), common::gasTreeErrorText(e));
    return false;
  }
  VirtualNodeID = d.VirtualNodeID;
  MainValueListEditor->SetValues(kNameRow, d.Name);
  DeviceListText = analysis::DeviceListText(d);
  if (!Tree)
    return true;
  if (created && CustNode) {
    BeginUpdateUchetTree(*Tree);
    // Until release() the unique_ptr owns the device, so an exception from add or SetTreeNode
    // still frees it.
    auto device = std::make_unique<common::TGasDevice>(nullptr, common::GasConsumer(CustNode));
    device->CustNum = d.CustNum;
    device->DevNum = d.VirtualNodeID;
    device->DevType = QStringLiteral("Virtual");
    device->VirtualNodeName = d.Name;
    TreeItem *node = Tree->add(CustNode, d.Name, device.get());
    device->SetTreeNode(node);
    device.release();
    node->setImageIndex(common::GasIcon::Virtual);
    node->setSelectedIndex(common::GasIcon::Virtual);
    Tree->setTag(-1);
    TreeItem *top = Tree->topItem();
    EndUpdateUchetTree(*Tree);
    Tree->setTopItem(top);
    Tree->setSelected(node);
  } else if (TreeItem *node = Tree->selected()) {
    // The selected node stands for the edited device; it is not looked up by VirtualNodeID, so the
    // selection must still be on that device when OK is pressed.
    node->setText(d.Name);
    if (common::TGasDevice *device = common::IsDeviceNode(node) ? common::GasDevice(node) : nullptr)
      device->VirtualNodeName = d.Name;
    if (onNodeChanged)
      onNodeChanged(node);
  }
  return true;
}

// Both buttons are off during the save, so a second click cannot start another one. They come back
// in either case, because a failed save leaves the dialog open for correction.
void TVirtPropsForm::OKBtnClick()
{
  OKBtn->setEnabled(false);
  CancelBtn->setEnabled(false);
  const bool saved = SaveVirtProperties();
  OKBtn->setEnabled(true);
  CancelBtn->setEnabled(true);
  if (saved)
    accept();
}

}  // namespace quorvel::analysis::gui
