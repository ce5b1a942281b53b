/*
 * Holds what the topology windows share: the registry of open windows, their placing in the MDI
 * frame, the tree's fixed nodes and the commands on the current object. objectOf turns a grid's
 * current row into a kind, a name and an ID, and the editing and deleting code starts from that
 * reference. A deletion asks the user, reloads the table, calls the database routine for the kind,
 * then closes the object's editor and reloads again. The registry must have its data module set
 * before any of the object functions run.
 */
#include "topology/gui/TopologyWindows.h"

#include <QApplication>
#include <QFont>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPixmap>
#include <QPushButton>
#include <QTreeWidget>

#include "common/FirebirdUtils.h"
#include "common/gui/MessageDlgCenter.h"
#include "common/gui/ValueListEditor.h"
#include "topology/DataMod.h"
#include "topology/TopologyUtils.h"
#include "topology/gui/ObjGridForm.h"
#include "topology/gui/ObjectPropsEditor.h"

namespace quorvel::topology {

// Created at the first call and shared by the whole program. It is returned by reference, so the
// main window can fill it and later overwrite it with an empty one.
TTopologyWindows &TTopologyWindows::Instance()
{
  static TTopologyWindows windows;
  return windows;
}

// Returns the slot itself, so callers can test it, assign to it and see it turn null when the form
// is destroyed. Mobile operators leave the switch and take the final return, which gives every
// path a value.
QPointer<TObjectsGridForm> &TTopologyWindows::GridFormRef(TListKind kind)
{
  switch (kind) {
  case TListKind::Servers:
    return ServersGridForm;
  case TListKind::Modems:
    return ModemsGridForm;
  case TListKind::Devices:
    return DevicesGridForm;
  case TListKind::DevicesMMS:
    return DevicesMMSGridForm;
  case TListKind::Groups:
    return DevicesGroupGridForm;
  case TListKind::MobileOperators:
    break;
  }
  return MobileOperatorsGridForm;
}

// Catches only std::exception and its descendants; anything else passes through to the caller. The
// text is read as UTF-8, so messages must be thrown in that encoding.
void RunShowingErrors(const std::function<void()> &command)
{
  try {
    command();
  } catch (const std::exception &e) {
    common::MessageDlgCenter(QString::fromUtf8(e.what()), common::MsgDlgType::Error, QMessageBox::Ok);
  }
}

void ShowInFrame(QWidget *w)
{
  QMdiArea *mdi = TTopologyWindows::Instance().MdiArea;
  // Without a main window the form is shown as a separate top-level window.
  if (!mdi) {
    w->show();
    w->raise();
    w->activateWindow();
    return;
  }
  // A subwindow as parent means the form was placed earlier; then it is only shown and brought to
  // the front, not wrapped a second time.
  auto *sub = qobject_cast<QMdiSubWindow *>(w->parentWidget());
  if (!sub) {
    sub = mdi->addSubWindow(w);
    // Closing the subwindow deletes it together with the form inside, which is what clears the
    // QPointers that refer to the form.
    sub->setAttribute(Qt::WA_DeleteOnClose);
    // A fully transparent picture takes the place of the default window icon.
    QPixmap none(16, 16);
    none.fill(Qt::transparent);
    sub->setWindowIcon(QIcon(none));
    // Covers the opposite case: when the form is deleted on its own, its empty subwindow goes too.
    QObject::connect(w, &QObject::destroyed, sub, &QObject::deleteLater);
    // The subwindow's height includes its title bar, so 30 is added to the form's. The
    // system-parameters form, sized 760 x 330, gets a subwindow of 760 x 360.
    sub->resize(std::max(w->width(), w->minimumWidth()), std::max(w->height(), w->minimumHeight()) + 30);
  }
  w->show();
  sub->showNormal();
  sub->raise();
  mdi->setActiveSubWindow(sub);
}

QMessageBox::StandardButton TopologyMessage(const QString &text, const QString &caption, QMessageBox::Icon icon,
                                            QMessageBox::StandardButtons buttons)
{
  QMessageBox box(icon, caption, text, buttons, QApplication::activeWindow());
  // button() returns null when the box was made without that button, so the caption is changed
  // only where it exists.
  if (QAbstractButton *b = box.button(QMessageBox::Yes))
    b->setText(QStringLiteral("Да"));
  if (QAbstractButton *b = box.button(QMessageBox::No))
    b->setText(QStringLiteral("Нет"));
  return QMessageBox::StandardButton(box.exec());
}

// clear() deletes the old items, which leaves the node pointers in the registry invalid, so all
// seven are assigned again before the function ends. Repainting is off meanwhile to avoid flicker.
void BuildTopologyTreeSkeleton(QTreeWidget *aTree)
{
  TTopologyWindows &w = TTopologyWindows::Instance();
  aTree->setUpdatesEnabled(false);
  aTree->clear();
  // Creating an item with a parent appends it there, so the order of the calls is the order on the
  // screen.
  const auto node = [](QTreeWidgetItem *parent, const QString &text) {
    auto *item = new QTreeWidgetItem(parent, QStringList{text});
    return item;
  };
  QList<QTreeWidgetItem *> roots;
  for (const char *text : {"Объекты верхнего уровня", "Объекты сбора данных", "Справочники", "Параметры сбора данных"}) {
    auto *root = new QTreeWidgetItem(aTree, QStringList{QString::fromUtf8(text)});
    QFont bold = root->font(0);
    bold.setBold(true);
    root->setFont(0, bold);
    roots << root;
  }
  QTreeWidgetItem *lists = node(roots[0], QStringLiteral("Списки оборудования"));
  w.ServersNode = node(lists, QStringLiteral("Серверы связи (список)"));
  w.ModemsNode = node(lists, QStringLiteral("Модемы (список)"));
  w.DevicesNode = node(roots[1], QStringLiteral("Приборы"));
  w.DevicesMMSNode = node(roots[1], QStringLiteral("Приборы MMS"));
  w.GroupsNode = node(roots[1], QStringLiteral("Группы приборов"));
  w.OperatorsNode = node(roots[2], QStringLiteral("Мобильные операторы"));
  // The fourth root has no children and is itself the node that opens the system parameters; this
  // is why it is left out of the expanding below.
  w.SysParamsNode = roots[3];
  for (QTreeWidgetItem *expanded : {roots[0], lists, roots[1], roots[2]})
    expanded->setExpanded(true);
  aTree->setUpdatesEnabled(true);
}

// Null when there is no MDI area, no current subwindow, or when that subwindow holds something
// other than a list, such as an editor.
TObjectsGridForm *ActiveObjectsGridForm()
{
  QMdiArea *mdi = TTopologyWindows::Instance().MdiArea;
  QMdiSubWindow *sub = mdi ? mdi->currentSubWindow() : nullptr;
  return sub ? qobject_cast<TObjectsGridForm *>(sub->widget()) : nullptr;
}

QTreeWidgetItem *SelectedTopologyNode()
{
  QTreeWidget *tree = TTopologyWindows::Instance().Tree;
  return tree ? tree->currentItem() : nullptr;
}

QString ListObjectKind(TListKind kind)
{
  switch (kind) {
  case TListKind::Servers:
    return TOT_COMM_SERVER;
  case TListKind::Modems:
    return TOT_MODEM;
  case TListKind::Devices:
    return TOT_DEVICE;
  case TListKind::DevicesMMS:
    return TOT_DEVICE_MMS;
  case TListKind::Groups:
    return TOT_DEVICE_GROUP;
  case TListKind::MobileOperators:
    break;
  }
  return TOT_MOBILE_OPERATOR;
}

namespace {

// A missing row or column gives an invalid QVariant, which callers convert to 0 or an empty string
// without a check of their own.
QVariant current(const TMemTable &t, const char *field)
{
  return t.RecNo() < 0 || t.FieldIndex(QLatin1String(field)) < 0 ? QVariant() : t.Value(t.RecNo(), QLatin1String(field));
}

// Describes the current row of the master or the detail grid. An ID of -1 stands for "no object",
// and callers test for it. A grid that has no model or table at all is an error and throws, while
// an empty table is not.
TObjectRef objectOf(TObjectsGridForm *aWindow, bool master)
{
  TObjectRef ref;
  if (!aWindow)
    return ref;
  TTopologyGrid *grid = master ? aWindow->dbgMaster : aWindow->dbgDetail;
  const QString gridName = master ? QStringLiteral("dbgMaster") : QStringLiteral("dbgDetail");
  if (!grid->model())
    throw ETopologyError(QStringLiteral("aActiveObjectsGridForm.") + gridName + QStringLiteral(".DataSource=nil"));
  TMemTable *t = grid->Table();
  if (!t)
    throw ETopologyError(QStringLiteral("aActiveObjectsGridForm.") + gridName + QStringLiteral(".DataSource.DataSet=nil"));
  TDataMod &dm = *TTopologyWindows::Instance().DataMod;
  // The master's kind comes from the window; a detail grid's kind follows from which table of the
  // data module it shows.
  if (master)
    ref.Kind = aWindow->GetObjectType();
  else if (t == &dm.mtServerChannels)
    ref.Kind = TOT_COMM_CHANNEL;
  else if (t == &dm.mtGroupDevices)
    ref.Kind = TOT_GROUP_DEVICE;
  if (t->RecordCount() == 0 || t->RecNo() < 0)
    return ref;
  // Devices are identified by DEVNUM and named by their type, unlike the other kinds, which use ID
  // and NAME.
  if (ref.Kind == TOT_DEVICE || ref.Kind == TOT_DEVICE_MMS || ref.Kind == TOT_GROUP_DEVICE) {
    ref.ID = current(*t, "DEVNUM").toLongLong();
    ref.Name = current(*t, "DEVTYPE").toString();
  } else if (ref.Kind == TOT_COMM_CHANNEL || ref.Kind == TOT_MODEM) {
    ref.ID = current(*t, "ID").toLongLong();
    ref.Name = current(*t, "NAME").toString();
  } else {
    QTreeWidget *tree = TTopologyWindows::Instance().Tree;
    // A node under the keyboard focus that carries its own ID takes precedence over the grid's
    // row. The nodes made in BuildTopologyTreeSkeleton carry none, so with them the ID is taken
    // from the grid below.
    if (tree && tree->hasFocus() && tree->currentItem() && tree->currentItem()->data(0, Qt::UserRole).isValid())
      ref.ID = tree->currentItem()->data(0, Qt::UserRole).toLongLong();
  }
  if (ref.ID == -1)
    ref.ID = current(*t, "ID").toLongLong();
  if (ref.Name.isEmpty())
    ref.Name = current(*t, "NAME").toString();
  return ref;
}

TMemTable *kindTable(TDataMod &dm, const QString &kind)
{
  if (kind.compare(TOT_DEVICE, Qt::CaseInsensitive) == 0)
    return &dm.mtDevices;
  if (kind.compare(TOT_DEVICE_MMS, Qt::CaseInsensitive) == 0)
    return &dm.mtDevicesMMS;
  if (kind == TOT_GROUP_DEVICE)
    return &dm.mtGroupDevices;
  return KindTable(dm, kind, false).MemTable;
}

}  // namespace

TObjectRef MasterObjectOf(TObjectsGridForm *aWindow) { return objectOf(aWindow, true); }

TObjectRef DetailObjectOf(TObjectsGridForm *aWindow) { return objectOf(aWindow, false); }

TObjectRef MasterObjectOfActiveGrid(TObjectsGridForm **aWindow)
{
  TObjectsGridForm *active = ActiveObjectsGridForm();
  if (aWindow)
    *aWindow = active;
  return MasterObjectOf(active);
}

// Returns true once the error was recognised as a reference through aConstraint and explained.
// With a constraint given but not recognised it shows nothing and returns false, so the caller can
// try the next one. An empty constraint is the last resort and shows the general failure text.
bool ShowDeleteError(const QString &aErrorText, const QString &aConstraint, const QString &aObjectName)
{
  const QString title = QStringLiteral("Удаление объекта");
  if (const std::optional<QString> text = DeleteReferenceText(aErrorText, aConstraint, aObjectName)) {
    common::MessageDlgCenter(*text, common::MsgDlgType::Warning, QMessageBox::Ok, title);
    return true;
  }
  if (aConstraint.isEmpty())
    common::MessageDlgCenter(DeleteFailureText(aErrorText), common::MsgDlgType::Warning, QMessageBox::Ok, title);
  return false;
}

// Reopens the table and returns to the row with the given key; zero or a negative key skips the
// search. The controls are enabled again on both paths, since an exception would otherwise leave
// the grids frozen.
void ReloadAndLocate(TDataMod &dm, TMemTable &aTable, qint64 aKey)
{
  aTable.DisableControls();
  try {
    dm.Reopen(aTable);
  } catch (...) {
    aTable.EnableControls();
    throw;
  }
  aTable.EnableControls();
  if (aKey > 0) {
    const bool device = &aTable == &dm.mtDevices || &aTable == &dm.mtDevicesMMS || &aTable == &dm.mtGroupDevices;
    TDataMod::Locate(aTable, device ? QStringLiteral("DEVNUM") : QStringLiteral("ID"), aKey);
  }
  // Servers and groups have detail tables, which must be moved to the row the master now stands
  // on.
  if (&aTable == &dm.mtCommServers || &aTable == &dm.mtDeviceGroup)
    dm.ScrollMaster(aTable, aTable.RecNo());
}

void DeleteTopologyObject(TObjectsGridForm *aWindow, bool aMaster)
{
  if (!aWindow)
    return;
  TDataMod &dm = *TTopologyWindows::Instance().DataMod;
  common::FirebirdDatabase &db = *dm.IBDatabase1;
  // Read even when a detail row is to be deleted, because the master's ID is needed afterwards to
  // find its row again.
  const TObjectRef master = MasterObjectOf(aWindow);
  const TObjectRef ref = aMaster ? master : DetailObjectOf(aWindow);
  if (ref.ID == -1)
    return;
  const QString caption = TopologyObjectCaption(ref.Kind, ref.Name, ref.ID);
  TMemTable *table = kindTable(dm, ref.Kind);
  if (!table)
    return;
  if (TopologyMessage(QStringLiteral("Удалить из БД объект топологии\r «") + caption + QStringLiteral("» ?"),
                      QStringLiteral("Удаление объекта топологии"), QMessageBox::Question,
                      QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
    return;
  // The editor is found by its caption, so this works only while editors are titled with the text
  // of TopologyObjectCaption. The QPointer turns null if the form is destroyed before it is closed
  // below.
  QPointer<QObject> editor;
  if (TSessionWindow *open = TTopologySession::Instance().FindMDIChildByCaption(caption)) {
    auto *form = dynamic_cast<TObjectPropsEditorForm *>(open);
    if (!form)
      throw ETopologyError(QStringLiteral("Форма не является TObjectPropsEditorForm: \"") + caption + QLatin1Char('"'));
    editor = form;
  }
  const int groupRow = dm.mtDeviceGroup.RecNo();
  ReloadAndLocate(dm, *table, ref.ID);
  // Runs after success and failure alike. The change flag is cleared first, so the editor does not
  // treat its object as having unsaved edits while it closes. After work on a detail row, the
  // master is put back on its former row and its details follow.
  const auto closing = [&] {
    if (auto *form = qobject_cast<TObjectPropsEditorForm *>(editor.data())) {
      form->_ParentDBObject()->IsObjectChanged = false;
      form->close();
    }
    ReloadAndLocate(dm, *table, ref.ID);
    if (!aMaster) {
      TMemTable *masterTable = aWindow->dbgMaster->Table();
      if (masterTable) {
        TDataMod::Locate(*masterTable, QStringLiteral("ID"), master.ID);
        dm.ScrollMaster(*masterTable, masterTable->RecNo());
      }
    }
  };
  // Errors for servers, channels and group members leave this block for the caller to show; for
  // the other kinds the inner handler deals with them here.
  try {
    const QString &k = ref.Kind;
    if (k == TOT_COMM_SERVER) {
      DeleteCommServer(db, ref.ID);
    } else if (k == TOT_COMM_CHANNEL) {
      DeleteChannel(db, ref.ID);
    } else if (k == TOT_GROUP_DEVICE) {
      // A membership is identified by the group and the device together, so the group's ID comes
      // from the row remembered before the reload.
      const QVariant group = groupRow < 0 ? QVariant() : dm.mtDeviceGroup.Value(groupRow, QStringLiteral("ID"));
      DeleteGroupDevice(db, group.toLongLong(), ref.ID);
    } else {
      try {
        if (k == TOT_MODEM)
          DeleteModem(db, ref.ID);
        else if (k == TOT_MOBILE_OPERATOR)
          DeleteMobileOperator(db, ref.ID);
        else if (k == TOT_DEVICE_GROUP)
          DeleteDeviceGroup(db, ref.ID);
        else {
          DeleteDevice(db, ref.ID);
          // Reached only when DeleteDevice did not throw, so a failed deletion does not wake the
          // scheduler.
          PostMessageWakeUpScheduler();
        }
      } catch (const std::exception &e) {
        const QString text = QString::fromUtf8(e.what());
        if (k == TOT_DEVICE_GROUP) {
          if (IsGroupWithMembersError(text))
            common::MessageDlgCenter(QStringLiteral("Можно удалить только группу, не содержащую приборов."),
                                     common::MsgDlgType::Warning, QMessageBox::Ok,
                                     QStringLiteral("Удаление АСД-группы приборов"));
        } else if (k == TOT_MODEM || k == TOT_MOBILE_OPERATOR) {
          // Tries one constraint after another. If the error names X_CHANNEL, the first call stays
          // silent and returns false, the second shows its text and returns true, and the general
          // message is skipped.
          if (!ShowDeleteError(text, QStringLiteral("X_DEVICE"), QStringLiteral("прибор")) &&
              !ShowDeleteError(text, QStringLiteral("X_CHANNEL"), QStringLiteral("канал")))
            ShowDeleteError(text, QString(), QString());
        } else if (!ShowDeleteError(text, QStringLiteral("X_GROUPDEVICE"), QStringLiteral("группа приборов"))) {
          ShowDeleteError(text, QString(), QString());
        }
      }
    }
  } catch (...) {
    // The editor and tables are brought in order before the error travels on, so the caller's
    // message appears over refreshed lists.
    closing();
    throw;
  }
  closing();
}

// Makes the typed corrector type agree with the one stored for the same serial number, then locks
// the fields that must not change. A number not yet in the database skips the comparison, so the
// typed type stays.
void CheckCorrectorTypeAgainstDevices(TObjectPropsEditorForm &aEditor)
{
  common::TValueListEditor *vle = aEditor.vleObject;
  common::FirebirdDatabase &db = *aEditor.DataMod().IBDatabase1;
  const QString numberText = vle->Values(QStringLiteral("Серийный №")).trimmed();
  bool ok = false;
  const qint64 number = numberText.toLongLong(&ok);
  if (!ok)
    throw ETopologyError(QLatin1Char('"') + numberText + QStringLiteral("\" is not a valid integer value"));
  if (common::GetQueryAloneFieldValue(db, QStringLiteral("select count(devnum) from devices where devnum = :pdn"), number, 0)
          .toInt() == 1) {
    const QString type = common::GetQueryAloneFieldValue(db, QStringLiteral("select d.type from devices as d where devnum = :pdn"),
                                                         number, QString())
                             .toString();
    if (type.isEmpty())
      throw ETopologyError(QStringLiteral("Не определён тип имеющегося в БД корректора №") + QString::number(number));
    const QString typed = vle->Values(QStringLiteral("Тип"));
    // The stored type wins: with "A" typed and "B" in the database, the user is told, the row
    // becomes "B" and the object is saved at once.
    if (typed != type) {
      common::MessageDlgCenter(QStringLiteral("Программа исправит тип корректора с \"") + typed +
                                   QStringLiteral("\" на \"") + type + QLatin1Char('"'),
                               common::MsgDlgType::Information, QMessageBox::Ok,
                               QStringLiteral("Контроль соответствия типа"));
      vle->SetValues(QStringLiteral("Тип"), type);
      aEditor._SaveChangedDBObject();
    }
  }
  // ItemProps is changed in a local copy, so nothing takes effect until SetItemProps writes it
  // back. The type loses its pick list and becomes read-only whether or not it was corrected.
  int row = 0;
  if (vle->FindRow(QStringLiteral("Тип"), row)) {
    common::TItemProp p = vle->ItemProps(row);
    p.EditStyle = common::esSimple;
    p.PickList.clear();
    p.ReadOnly = true;
    vle->SetItemProps(row, p);
  }
  if (vle->FindRow(QStringLiteral("Серийный №"), row)) {
    common::TItemProp p = vle->ItemProps(row);
    // The serial number can be edited only while the object is being created; for an existing one
    // it is locked.
    p.ReadOnly = !aEditor.ObjectIsBeingCreated;
    vle->SetItemProps(row, p);
  }
  aEditor.btnImportCorrector->setEnabled(false);
}

}  // namespace quorvel::topology
