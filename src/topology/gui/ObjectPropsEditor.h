// The property editor of one topology object: its fields as rows of value lists (the object page and, for a
// device group, the page of the members' attributes), typed input restricted by row, changes followed, the
// closing question and the writing of a group's attributes into its members.
#pragma once

#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

#include "topology/EditDbObj.h"
#include "topology/TopologyRefs.h"

class QPushButton;
class QStatusBar;

namespace quorvel::common {
class TPageControl;
class TValueListEditor;
}  // namespace quorvel::common

namespace quorvel::topology {

class TDataMod;

class TObjectPropsEditorForm : public QWidget, public TObjectEditor, public TSessionWindow {
  Q_OBJECT
public:
  // A top-level window that frees itself when closed; it owns the object (set by AdoptObject).
  explicit TObjectPropsEditorForm(TDataMod &dm, QWidget *parent = nullptr);
  ~TObjectPropsEditorForm() override;

  // The editor of an unsaved object of that kind: the one already open, or a new one with the kind's start
  // values and rules.
  static TObjectPropsEditorForm *CreateOrFindFormOfObjectBeingCreated(TDataMod &dm, const QString &aDBObjectType,
                                                                      bool *aFound = nullptr);
  // Takes ownership of the object and binds it to this window.
  void AdoptObject(std::unique_ptr<TEditableDatabaseObject> object);
  TEditableDatabaseObject *_ParentDBObject() const { return m_object.get(); }

  // Checks the rows by the object's kind and stores the object; false when a check, the user or the
  // database stopped it (each with its message).
  bool _SaveChangedDBObject();
  // Run after a device was stored (the corrector-type check) and after every save that reached the
  // database (the list window's refresh); unset by default.
  static std::function<void(TObjectPropsEditorForm &)> CheckCorrectorTypeAgainstDevices;
  static std::function<void(void *gridForm)> CheckMasterGridState;
  // Shows the editor in the program's frame window (a top-level window when unset) and brings it forward.
  static std::function<void(TObjectPropsEditorForm &)> PlaceInFrame;
  void BringToFront();
  TDataMod &DataMod() const { return m_dm; }
  bool MMSDeviceLayout() const { return m_mmsDeviceLayout; }
  bool MMSChannelLayout() const { return m_mmsChannelLayout; }
  // The start and end of the time window of a list, rewritten as "HH:NN"; raises on a text that is no time.
  std::pair<QVariant, QVariant> ShowTimeSlotInGoodFormat(common::TValueListEditor *list);

  void FillPropertyNamesAndDefaultValues() override;
  void AssignEvidentOrCustomizableCellProperties() override;
  bool RowExists(int aRow) const override;
  bool RowReadOnly(int aRow) const override;
  QString RowValue(const QString &aCaption) const override;
  QString Caption() const override { return windowTitle(); }
  void BeforeEdit() override;
  void AfterEdit() override;
  QString WindowCaption() const override { return windowTitle(); }
  bool IsPropsEditor() const override { return true; }

  // Writes the rows' values into the object's values (a field without a row keeps its start value).
  void CollectValues();
  // Entering a value list: the loaded values stop counting as changes from here on.
  void EnterValueLists();
  // The row's field position (rows numbered from 1); -1 when none.
  int ObjectRowField(int row) const;
  // True when the current row of the object page may be erased with Ctrl+Enter.
  bool _IsSelectedSpecialField() const;
  // Erases the current row when it may be erased.
  void EraseSelectedSpecialField();
  // Runs the ellipsis of a row of a value list.
  void vleObjectEditButtonClick(common::TValueListEditor *list, int row);
  void btnImportCorrectorClick();
  void btnSelect_from_X_DEVICEClick();
  // Writes the group's attributes into every member in one transaction; false when nothing was written.
  bool btnApplyToGroupClick();

  common::TPageControl *PageControl1;
  QWidget *tsObject, *tsDeviceAttributes;
  common::TValueListEditor *vleObject, *vleDeviceAttributes;
  QPushButton *btnApply, *btnSaveAndClose, *btnImportCorrector, *btnSelect_from_X_DEVICE, *btnApplyToGroup;
  QStatusBar *StatusBar1;

protected:
  void closeEvent(QCloseEvent *event) override;
  void keyPressEvent(QKeyEvent *event) override;
  void showEvent(QShowEvent *event) override;
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  void fillList(common::TValueListEditor *list, std::vector<int> &rowFields, int tag);
  void prepareCells(common::TValueListEditor *list, const std::vector<int> &rowFields, bool objectPage);
  void _CheckMainObjectChanged();
  void _CheckDeviceAttributesChanged();
  void vleObjectStringsChange(int changedRow);
  void btnApplyClick();
  bool keyAccepted(int row, const QString &key) const;
  void showPickedDevice(const QVariant &picked);
  static QString listText(const common::TValueListEditor *list);

  TDataMod &m_dm;
  std::unique_ptr<TEditableDatabaseObject> m_object;
  std::vector<int> m_objectRows, m_attrRows;  // field position of each row (index row - 1)
  QStringList _EditedObjectStrings, _EditedDevAttrsStrings;
  bool _PropertiesLoaded = false;
  bool m_inStringsChange = false;
  bool m_closing = false;
  bool m_mmsDeviceLayout = false, m_mmsChannelLayout = false;
};

// Opens the editor of a stored object or brings it to the front; null for a group member (a message tells
// that it needs no editor). Raises "aObjType=EmptyStr", "aObjID<1".
TObjectPropsEditorForm *EditTopologyObject(TDataMod &dm, const QString &aObjType, const QString &aObjName,
                                           qint64 aObjID);
// An editor filled from a stored object that stores a new one.
TObjectPropsEditorForm *CloneTopologyObject(TDataMod &dm, const QString &aObjType, const QString &aObjName,
                                            qint64 aObjID);
// The editor of a new object of the kind (the same one while it is unsaved).
TObjectPropsEditorForm *CreateTopologyObject(TDataMod &dm, const QString &aObjType, void *aGridForm = nullptr);

}  // namespace quorvel::topology
