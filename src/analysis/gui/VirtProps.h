#pragma once

// The virtual device editor ("Виртуальный прибор"): name, day start and member flows of a virtual device of
// one customer, stored and shown in the object tree.

#include "analysis/VirtualDevices.h"

#include <QDialog>

#include <functional>

class QAction;
class QLineEdit;
class QMenu;
class QPushButton;
class QTreeWidget;

namespace quorvel::common {
class GasTreeView;
class TValueListEditor;
class TreeItem;
}  // namespace quorvel::common

namespace quorvel::analysis::gui {

class TVirtPropsForm : public QDialog {
  Q_OBJECT
public:
  explicit TVirtPropsForm(QWidget *parent = nullptr);

  QLineEdit *CustEdit;
  common::TValueListEditor *MainValueListEditor;
  QTreeWidget *DevicesListView;
  QPushButton *OKBtn, *CancelBtn, *AddButton, *DelButton, *Button1;
  QAction *AddDeviceAction, *DelDeviceAction, *DelAllAction;
  QMenu *ListPopup, *AddPopup, *OperationMenu;

  int VirtualNodeID = -1;
  common::TreeItem *CustNode = nullptr;
  QString AddedDevice;
  QString DeviceListText;
  QDateTime VirtMinDate{QDate(1, 1, 1), QTime(0, 0)};
  QDateTime VirtMaxDate{QDate(9999, 12, 31), QTime(0, 0)};

  // The database and the object tree the editor works on.
  common::FirebirdDatabase *Database = nullptr;
  common::GasTreeView *Tree = nullptr;
  // Runs for an existing virtual device's node after its save (the window's node change).
  std::function<void(common::TreeItem *)> onNodeChanged;

  int Execute(common::TreeItem *aCustNode, int aVirtID);
  void LoadVirtProperties(int aVirtID);
  // The virtual device of the node leaves the database.
  void DeleteVirtNode(common::TreeItem *aNode);
  bool SaveVirtProperties();
  void RefreshAddDeviceMenu();
  // The members as listed (caption and operation of each row).
  TVirtualDevice ListedDevice() const;

  void OKBtnClick();
  void pmiAddDeviceClick(const QString &caption);
  void AddDeviceActionExecute();
  void DelDeviceActionExecute();
  void DelAllActionExecute();
  void aoIgnoreClick(const QString &operation);

protected:
  void showEvent(QShowEvent *event) override;

private:
  void addRow(const QString &caption, const QString &operation);
  QStringList listedCaptions() const;
  QString m_name, m_dayStart;
};

}  // namespace quorvel::analysis::gui
