// What the configurator's windows share: the program-wide references of the list windows and of the
// system-parameters window, the frame they live in, the tree skeleton, the object the user means and the
// delete of an object with what hangs on it.
#pragma once

#include <QMessageBox>
#include <QPointer>
#include <QString>

#include <functional>

#include "topology/TopologyObjects.h"

class QMdiArea;
class QTreeWidget;
class QTreeWidgetItem;
class QWidget;

namespace quorvel::topology {

class TDataMod;
class TObjectsGridForm;
class TObjectPropsEditorForm;
class TSystemParamsForm;

enum class TListKind { Servers, Modems, Devices, DevicesMMS, Groups, MobileOperators };

// An object as the list windows name it: kind ("Неопределен" when none), name and ID (the device number
// for devices and group members; -1 when there is no object).
struct TObjectRef {
  QString Kind = TOT_UNDEFINED;
  QString Name;
  qint64 ID = -1;
};

class TTopologyWindows {
public:
  static TTopologyWindows &Instance();

  TDataMod *DataMod = nullptr;
  QMdiArea *MdiArea = nullptr;  // null: windows are top-level windows
  QTreeWidget *Tree = nullptr;
  QPointer<TObjectsGridForm> ServersGridForm, ModemsGridForm, DevicesGridForm, DevicesMMSGridForm,
      DevicesGroupGridForm, MobileOperatorsGridForm;
  QPointer<TSystemParamsForm> SystemParamsForm;
  QPointer<TObjectsGridForm> &GridFormRef(TListKind kind);

  // The skeleton's list nodes.
  QTreeWidgetItem *ServersNode = nullptr, *ModemsNode = nullptr, *DevicesNode = nullptr, *DevicesMMSNode = nullptr,
                  *GroupsNode = nullptr, *OperatorsNode = nullptr, *SysParamsNode = nullptr;
};

// The colour of the configurator's panels.
inline constexpr quint32 kTopologyPanelColor = 0x0073593Fu;

// Runs a command; an error it raises is shown in an error box.
void RunShowingErrors(const std::function<void()> &command);

// Shows a window in the frame (as an MDI child in normal size) and brings it to the front.
void ShowInFrame(QWidget *w);

// A box with the icon and the buttons given ("Да", "Нет" for Yes and No); returns the button pressed.
QMessageBox::StandardButton TopologyMessage(const QString &text, const QString &caption, QMessageBox::Icon icon,
                                            QMessageBox::StandardButtons buttons = QMessageBox::Ok);

// Empties the tree and builds the fixed skeleton: four bold roots and the list nodes under them.
void BuildTopologyTreeSkeleton(QTreeWidget *aTree);
// The frame's current MDI child when it is a list window.
TObjectsGridForm *ActiveObjectsGridForm();
QTreeWidgetItem *SelectedTopologyNode();
// The kind of a list window.
QString ListObjectKind(TListKind kind);

// The current master (detail) object of a list window; of the active one for the ...OfActiveGrid forms.
TObjectRef MasterObjectOf(TObjectsGridForm *aWindow);
TObjectRef DetailObjectOf(TObjectsGridForm *aWindow);
TObjectRef MasterObjectOfActiveGrid(TObjectsGridForm **aWindow = nullptr);

// Deletes the current master or detail object of the window after a question, with the messages of a
// refused delete; nothing without an object.
void DeleteTopologyObject(TObjectsGridForm *aWindow, bool aMaster);
// The message of a refused delete for one referencing table (the generic one for an empty table); true
// when a reference message was shown.
bool ShowDeleteError(const QString &aErrorText, const QString &aConstraint, const QString &aObjectName);
// Reopens the table and positions it on the key (DEVNUM for the device tables, ID for the others).
void ReloadAndLocate(TDataMod &dm, TMemTable &aTable, qint64 aKey);
// Corrects a device editor's type to the accounting table's and saves again; locks the type row.
void CheckCorrectorTypeAgainstDevices(TObjectPropsEditorForm &aEditor);

}  // namespace quorvel::topology
