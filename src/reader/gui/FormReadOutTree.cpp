// The device tree of the reader's main window: its fill, events, drag and drop and node actions.
#include "reader/gui/FormReadOut.h"

#include <QApplication>

#include <climits>
#include <QCursor>
#include <QDir>
#include <QKeyEvent>
#include <QMenu>
#include <QMessageBox>

#include "analysis/gui/ChangeDevForm.h"
#include "analysis/gui/CustProps.h"
#include "analysis/gui/TreeDragDrop.h"
#include "analysis/gui/TreeNodeDialogs.h"
#include "comm/Clock.h"
#include "common/Conversions.h"
#include "common/DeviceHelpers.h"
#include "common/FirebirdUtils.h"
#include "common/QuorvelIni.h"
#include "common/ServerLogin.h"
#include "common/Utils.h"
#include "common/gui/Cursor.h"
#include "common/gui/GasTreeWidget.h"
#include "common/gui/MessageDlgCenter.h"
#include "common/gui/PanelSliding.h"
#include "common/gui/ValueListEditor.h"
#include "common/gui/WidgetUtils.h"
#include "common/gui/WindowBus.h"
#include "platform/AppFolder.h"
#include "platform/MessageBus.h"
#include "reader/ReaderState.h"
#include "reader/ReaderTreeOps.h"

namespace quorvel::reader {

using analysis::gui::CustRow::Address;
using analysis::gui::CustRow::Contract;
using analysis::gui::CustRow::Duty;
using analysis::gui::CustRow::Name;
using analysis::gui::CustRow::Person;
using analysis::gui::CustRow::Phone;
using common::MsgDlgType;
using common::TreeItem;

namespace {

// These folders are recognised by their exact text. setUpTree hands the list to the drag-and-drop
// set-up, and actNodeDeleteExecute refuses to delete a node whose text is in it, so a folder
// renamed in the tree must be renamed here too.
const QStringList kServiceFolders{QStringLiteral("Неразобранные"), QStringLiteral("Импортированные"),
                                  QStringLiteral("Обработанные")};

// The node text of an EK290's other flow: ".1" becomes ".2" when the text has one, otherwise ".2" becomes ".1".
QString otherFlowText(const QString &text)
{
  // Works on a copy and replaces each occurrence, so "EK290 № 1234.1" gives "EK290 № 1234.2" and
  // the other way round. A text with neither part comes back unchanged, so a search for the result
  // can find the very node it started from. Callers that need a second node compare the two.
  QString t = text;
  if (t.contains(QStringLiteral(".1"), Qt::CaseInsensitive))
    return t.replace(QStringLiteral(".1"), QStringLiteral(".2"), Qt::CaseInsensitive);
  return t.replace(QStringLiteral(".2"), QStringLiteral(".1"), Qt::CaseInsensitive);
}

QString nodeName(const TreeItem *node)
{
  // A null node stands for the top level, which is how a drop outside all nodes appears in the
  // question of Quorvel_Tree_NodeDropped.
  return node ? QStringLiteral("«") + node->text() + QStringLiteral("»") : QStringLiteral("<ВЕРХНИЙ УРОВЕНЬ>");
}

// The keys of the tree's events that the widget would otherwise keep for itself.
class TreeKeys : public QObject {
public:
  // The parent owns the filter. setUpTree passes the tree widget itself, so the filter is deleted
  // together with the widget it watches.
  TreeKeys(TFormReadOut *form, QObject *parent) : QObject(parent), m_form(form) {}
  bool eventFilter(QObject *, QEvent *event) override
  {
    if (event->type() == QEvent::KeyPress) {
      auto *e = static_cast<QKeyEvent *>(event);
      m_form->pnlwthtrvw1trvMainKeyDown(e->key(), e->modifiers());
      // Only the Menu key is swallowed, since the form has already handled it by opening its own
      // menu. Every other key goes on to the widget, which needs the arrows, for example, to move
      // the selection.
      return e->key() == Qt::Key_Menu;
    }
    if (event->type() == QEvent::KeyRelease) {
      auto *e = static_cast<QKeyEvent *>(event);
      m_form->pnlwthtrvw1trvMainKeyUp(e->key(), e->modifiers());
    }
    // Key releases are only observed, and other events are not looked at; all of them reach the
    // widget.
    return false;
  }

private:
  TFormReadOut *m_form;
};

// Texts of the device rows: dates as "dd.mm.yyyy", times as "hh:mm", Null as an empty cell.
QString dateText(const QVariant &v)
{
  return v.isNull() || !v.isValid() ? QString() : v.toDateTime().toString(QStringLiteral("dd.MM.yyyy"));
}
QString timeText(const QVariant &v)
{
  return v.isNull() || !v.isValid() ? QString() : v.toDateTime().toString(QStringLiteral("hh:mm"));
}
QString plainText(const QVariant &v)
{
  // Null becomes an empty text rather than "0", so that an unset value stays distinguishable in
  // the row. decimalValue turns such an empty text back into Null.
  if (v.isNull() || !v.isValid())
    return {};
  if (v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Float)
    return QString::number(v.toDouble());
  return v.toString();
}

// A text of a row read back: empty gives Null; a text the converter cannot read raises its message.
QVariant dateValue(const QString &text)
{
  // The blank test has to come before the conversion. A blank cell is a valid way to clear a date,
  // while a Null that comes out of the converter for a text that is not blank means the text was
  // unreadable and becomes an error.
  if (text.trimmed().isEmpty())
    return {};
  QVariant v;
  common::ConvStrToVarDate(text.trimmed(), v);
  if (v.isNull())
    throw common::ConversionError(QStringLiteral("Неверный формат даты: '%1'").arg(text));
  return v;
}
QVariant intValue(const QString &text)
{
  // Blank text gets no special treatment and a Null result is no error here: whatever the
  // converter returns goes to the caller as it is.
  QVariant v;
  common::ConvStrToVarInt(text, v);
  return v;
}
QVariant decimalValue(const QString &text)
{
  // Follows the same rule as dateValue: blank clears the value, and a Null after the conversion is
  // reported with the text as the user typed it.
  if (text.trimmed().isEmpty())
    return {};
  QVariant v;
  common::ConvStrToVarFloat(text, v);
  if (v.isNull())
    throw common::ConversionError(QStringLiteral("Неверное число: '%1'").arg(text));
  return v;
}

}  // namespace

common::GasTreeView &TFormReadOut::uchetTree() const
{
  return pnlwthtrvw1->tvUchet()->tree();
}

void TFormReadOut::QS_Analiz_FillQuorvelTree()
{
  // Without a connection the tree keeps its present content instead of being emptied.
  if (!m_services.dm || !m_services.dm->IBDatabase1.connected())
    return;
  common::GasTreeView &tree = uchetTree();
  // While this flag is set, Lis200_ShowCusInfo leaves its rows empty and does not read a
  // half-filled tree.
  tree.FillingUchetTree = true;
  tree.setChangeDelay(INT_MAX);  // no selection events while the tree fills
  // Undoes the fill state and is needed on both ways out. If it were skipped after an error, the
  // delay would stay at INT_MAX and the flag would stay set, so the tree would go on behaving as
  // if it were still filling.
  auto finish = [&] {
    tree.setChangeDelay(200);
    tree.setTag(common::kAnalysisTreeInUseTag);
    tree.FillingUchetTree = false;
  };
  try {
    tree.WriteToLogMemo(QStringLiteral("QS_before FillQuorvelTree"));
    QS_FillQuorvelTree(m_services.dm->IBDatabase1, tree, common::TNodeDeviceType::ndtAll, st, treeFillHooks);
    tree.WriteToLogMemo(QStringLiteral("QS_after FillQuorvelTree"));
    finish();
  } catch (const std::exception &e) {
    // The normal state comes back before the message is shown, because a message box runs its own
    // event loop and the tree can receive events during it.
    finish();
    const QString text = common::gasTreeErrorText(e);
    setStatusText(text);
    common::MessageDlgCenter(text, MsgDlgType::Error, QMessageBox::Ok);
  }
}

// ---- set-up ----

void TFormReadOut::setUpTree()
{
  common::gui::GasTreeWidget *tv = pnlwthtrvw1->tvUchet();
  common::GasTreeView &tree = tv->tree();
  tree.compare = QuorvelTreeCompare;
  // The first callback decides whether a target may take the dragged node. The second runs when
  // the node already hangs under its new parent in the widget, so Quorvel_Tree_NodeDropped has to
  // store the move or undo it.
  analysis::gui::CustomizeTreeViewForNodesDragAndDrop(
      tv, kServiceFolders, kServiceFolders,
      [this](TreeItem *target, TreeItem *source, bool &banned) { QuorvelTree_DragConstraint(target, source, banned); },
      [this](TreeItem *moved, TreeItem *oldParent, TreeItem *newParent) {
        Quorvel_Tree_NodeDropped(moved, oldParent, newParent);
      });
  tv->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(tv, &QWidget::customContextMenuRequested, this, [this](const QPoint &p) { pnlwthtrvw1trvMainContextPopup(p); });
  connect(tv, &QTreeWidget::currentItemChanged, this, [this] { pnlwthtrvw1trvMainChange(); });
  connect(tv, &QTreeWidget::itemClicked, this, [this] { pnlwthtrvw1trvMainClick(); });
  connect(tv, &QTreeWidget::itemDoubleClicked, this, [this] { pnlwthtrvw1trvMainDblClick(); });
  tv->installEventFilter(new TreeKeys(this, tv));

  // Makes an action owned by the form, with an object name by which it can be looked up, and
  // connects its trigger to the given slot.
  auto action = [this](const char *name, const QString &text, auto slot) {
    auto *a = new QAction(text, this);
    a->setObjectName(QLatin1String(name));
    connect(a, &QAction::triggered, this, slot);
    return a;
  };
  actNodeFind = action("actNodeFind", QStringLiteral("Найти…"), [this] { actNodeFindExecute(); });
  actNodeCreateCust =
      action("actNodeCreateCust", QStringLiteral("Новый &потребитель"), [this] { actNodeCreateCustExecute(); });
  actNodeSubordinate = action("actNodeSubordinate", QStringLiteral("Подчинить"), [this] { actNodeSubordinateExecute(); });
  actNodeSubordinateToNew =
      action("actNodeSubordinateToNew", QStringLiteral("Подчинить новому"), [this] { actNodeSubordinateToNewExecute(); });
  actNodeSubordinateToTopLevel = action("actNodeSubordinateToTopLevel", QStringLiteral("На верхний уровень"),
                                        [this] { actNodeSubordinateToTopLevelExecute(); });
  actNodeDelete = action("actNodeDelete", QStringLiteral("Удалить"), [this] { actNodeDeleteExecute(); });
  actNodeProperties = action("actNodeProperties", QStringLiteral("Свойства"), [this] { actNodePropertiesExecute(); });
  // Runs the double-click handler, so the menu entry and a double click open a panel under the
  // same condition: a device node is selected.
  ShowPanelDevice = action("ShowPanelDevice", QStringLiteral("Показать панель прибора"),
                           [this] { pnlwthtrvw1trvMainDblClick(); });
  DeletePanelDevice = action("DeletePanelDevice", QStringLiteral("Скрыть из списка приборов"), [] {});
  actNodeClear = action("actNodeClear", QStringLiteral("Удалить подчиненные"), [] {});
  actEditCopyCaption = action("actEditCopyCaption", QStringLiteral("Копировать название"), [] {});
  actEditCopy = action("actEditCopy", QStringLiteral("Копировать"), [] {});
  actEditCopyAll = action("actEditCopyAll", QStringLiteral("Копировать всё"), [] {});
  actEditSelectAll = action("actEditSelectAll", QStringLiteral("Выделить всё"), [] {});
  actEditColumnsTuning = action("actEditColumnsTuning", QStringLiteral("Видимые колонки"), [] {});
  actViewDevice = action("actViewDevice", QStringLiteral("Прибор"), [] {});
  actViewCustomer = action("actViewCustomer", QStringLiteral("Потребитель"), [] {});
  // Both must be checkable, because Lis200_ShowDevInfo and Lis200_ShowCusInfo mark the current
  // view with setChecked, which has no effect on an action that is not checkable.
  actViewDevice->setCheckable(true);
  actViewCustomer->setCheckable(true);

  pabUchetMenu = new QMenu(this);
  pabUchetMenu->setObjectName(QStringLiteral("pabUchetMenu"));
  // The menu's own entries run the actions.
  auto entry = [this](const char *name, QAction *act) {
    // The entry is a second QAction and not the action itself. Its text can therefore change with
    // the clicked node, as that of mniDeviceProperty does, while the action keeps its own. A click
    // is passed on as a trigger of the action.
    QAction *e = pabUchetMenu->addAction(act->text());
    e->setObjectName(QLatin1String(name));
    connect(e, &QAction::triggered, act, &QAction::trigger);
    // Only the enabled state is carried over, and only when the action reports a change. The state
    // it has at the moment of the call is not copied.
    connect(act, &QAction::changed, e, [e, act] { e->setEnabled(act->isEnabled()); });
    return e;
  };
  entry("pmFindNode", actNodeFind);
  pmCreateCustomer = entry("pmCreateCustomer", actNodeCreateCust);
  entry("pmSubordinate", actNodeSubordinate);
  entry("pmSubordToNew", actNodeSubordinateToNew);
  entry("pmSubordTop", actNodeSubordinateToTopLevel);
  entry("pmDeleteNode", actNodeDelete);
  mniDeviceProperty = entry("mniDeviceProperty", actNodeProperties);
  // A neutral text for the start; the context menu handler replaces it according to the kind of
  // node clicked.
  mniDeviceProperty->setText(QStringLiteral("Свойства объекта"));
  pabUchetMenu->addSeparator();
  entry("ShowPanelDevice", ShowPanelDevice);
  entry("DeletePanelDevice", DeletePanelDevice);
  // Has to follow the entries. entry() passes on only later changes, so an action disabled before
  // its entry existed would leave that entry enabled.
  actNodeFind->setEnabled(treeDialogs != nullptr);
  actNodeSubordinate->setEnabled(treeDialogs != nullptr);
}

bool TFormReadOut::treeAccessDenied()
{
  // When the database, the login or the prompt is absent, no check is made and the answer is
  // false. A false result therefore does not prove that dm is set.
  if (!m_services.dm || !m_services.login || !m_services.prompt)
    return false;
  // SilentAbort is the one exception taken as a refusal. Others, such as a database error, pass
  // through to the caller.
  try {
    common::AbortIfServerAccessDenied(m_services.dm->IBDatabase1, *m_services.login, *m_services.prompt);
  } catch (const common::SilentAbort &) {
    return true;
  }
  return false;
}

void TFormReadOut::selectAfterRefresh(const QString &text)
{
  // The node is found by text because a refill replaces the nodes and makes old pointers useless.
  // The first exact match wins, and without a match the selection stays as it is.
  if (TreeItem *n = common::FindNodeByTextExactFirst(uchetTree(), text))
    uchetTree().setSelected(n);
}

void TFormReadOut::PostDataChangedToAnalysis()
{
  // The message is addressed by window caption, once for the local and once for the server
  // caption, and carries this window's bus handle.
  const qint32 handle = common::BusHandleOf(this);
  for (const QString &caption : {kAnalysisCaptionLocal, kAnalysisCaptionServer})
    platform::postToBusCaption(caption, kDataChangedMessage, handle);
}

// ---- tree events ----

void TFormReadOut::pnlwthtrvw1trvMainChange()
{
  // Comes before the early return, so that the commands are also updated when the selection has
  // just been lost.
  Lis200_UpdateSelectedNodeCommands();
  common::SetDefaultCursor();
  TreeItem *node = uchetTree().selected();
  if (!node || !node->data())
    return;
  // Remembers the last device node: selecting a consumer afterwards leaves it in place. It is a
  // bare pointer into the tree, which is why actNodeSubordinateExecute clears it before a refill.
  if (common::IsDeviceNode(node) && node != st.oldSelectedNode)
    st.oldSelectedNode = node;
  st.TempSaveTypeProtocol = st.ProtocolDev;
}

void TFormReadOut::pnlwthtrvw1trvMainClick()
{
  TreeItem *node = uchetTree().selected();
  if (!node)
    return;
  const QString text = node->text();
  // The first mark begins with a Cyrillic letter and the second with a Latin one, so they look
  // alike but are not duplicates. The comparison is case-sensitive.
  static const QStringList kDeviceMarks{"ЭK", "EK", "TC", "TK", "FC", "QSonic"};
  // A click counts as one on a device only if the text has both the number sign and one of the
  // marks. Everything else is remembered as "Consumer".
  const bool device = text.contains(QStringLiteral("№")) &&
                      std::any_of(kDeviceMarks.begin(), kDeviceMarks.end(),
                                  [&](const QString &m) { return text.contains(m); });
  if (!device) {
    common::Quorvel_INIRemember(QStringLiteral("TreeViewIndex"), QStringLiteral("IndexType"), QStringLiteral("Consumer"));
    return;
  }
  // Cuts the text down to the device number without its flow: "EK290 № 1234.1" first gives "№
  // 1234.1" and then "№ 1234". Both flows of a device thus lead to the same panel, whose key is
  // built below as "№ " plus its number.
  QString key = text.mid(text.indexOf(QStringLiteral("№")));
  if (const qsizetype dot = key.indexOf(QLatin1Char('.')); dot >= 0)
    key = key.left(dot);
  // During a read-out no panel is expanded and no device index is remembered; the click then only
  // selects the node.
  if (ReadOutRunning())
    return;
  // Panel numbers run from 1 to kQS - 1 and may have gaps, so a missing panel is passed over and
  // does not end the search.
  for (int n = 1; n < st.kQS; ++n) {
    if (!quickRead.panelExists || !quickRead.panelExists(n))
      continue;
    const QString number = quickRead.panelDeviceNumber ? quickRead.panelDeviceNumber(n) : QString();
    if (QStringLiteral("№ ") + number == key && quickRead.expandPanel)
      quickRead.expandPanel(n);
    common::Quorvel_INIRemember(QStringLiteral("TreeViewIndex"), QStringLiteral("Index"), DeviceIndexOfNodeText(text));
    common::Quorvel_INIRemember(QStringLiteral("TreeViewIndex"), QStringLiteral("IndexType"), QStringLiteral("Device"));
  }
}

void TFormReadOut::pnlwthtrvw1trvMainDblClick()
{
  TreeItem *node = uchetTree().selected();
  if (common::IsDeviceNode(node) && quickRead.addPanel)
    quickRead.addPanel(node);
}

int TFormReadOut::pnlwthtrvw1trvMainCompare(const TreeItem *Node1, const TreeItem *Node2) const
{
  return QuorvelTreeCompare(Node1, Node2);
}

void TFormReadOut::pnlwthtrvw1trvMainContextPopup(const QPoint &pos)
{
  common::gui::GasTreeWidget *tv = pnlwthtrvw1->tvUchet();
  TreeItem *node = tv->nodeOf(tv->itemAt(pos.x(), pos.y() - 1));
  // The menu's actions work on the selected node, not on the clicked one, so the click has to move
  // the selection first.
  if (node)
    uchetTree().setSelected(node);
  if (common::IsConsumerNode(node))
    mniDeviceProperty->setText(QStringLiteral("Свойства потребителя"));
  else if (common::IsDeviceNode(node))
    mniDeviceProperty->setText(QStringLiteral("Свойства прибора"));
  // In an empty tree only a new customer can be created, so only that entry is shown. The menu
  // object is reused, so the other branch must make every entry visible again.
  if (uchetTree().count() == 0) {
    common::SetPopupMenuItemsVisibleExclusively(pabUchetMenu, {pmCreateCustomer}, true);
  } else {
    for (QAction *a : pabUchetMenu->actions())
      a->setVisible(true);
  }
  DoPopupUchetControlMenu(tv);
}

void TFormReadOut::pnlwthtrvw1trvMainKeyDown(int key, Qt::KeyboardModifiers modifiers)
{
  // Taken on each key press, before the early return, so that it follows the Ctrl key whatever
  // other key is pressed and even if no node is selected.
  st.bMultiSelectOn = modifiers.testFlag(Qt::ControlModifier);
  common::gui::GasTreeWidget *tv = pnlwthtrvw1->tvUchet();
  TreeItem *node = uchetTree().selected();
  if (key != Qt::Key_Menu || !node)
    return;
  // A menu opened by key belongs to the node and not to the mouse, so it appears at the lower left
  // corner of the node's row, 2 pixels inside. The rectangle is in viewport coordinates and must
  // be mapped from the viewport.
  const QRect r = tv->visualItemRect(tv->itemOf(node));
  if (pabUchetMenuPopup())
    pabUchetMenu->popup(tv->viewport()->mapToGlobal(QPoint(r.left() + 2, r.bottom() - 2)));
}

void TFormReadOut::pnlwthtrvw1trvMainKeyUp(int, Qt::KeyboardModifiers modifiers)
{
  // Releasing some other key while Ctrl is still held leaves the multiple selection on.
  if (!modifiers.testFlag(Qt::ControlModifier))
    st.bMultiSelectOn = false;
}

void TFormReadOut::QuorvelTree_DragConstraint(TreeItem *aTargetNode, TreeItem *aSourceNode, bool &aDropBanned)
{
  // Nothing may be dropped on a device or into a service folder. The source is examined only if
  // the target is acceptable, which spares a database query for targets already ruled out.
  aDropBanned = common::IsDeviceNode(aTargetNode) || common::IsInsideOfServiceFolder(aTargetNode);
  if (!aDropBanned && common::IsDeviceNode(aSourceNode)) {
    const common::TGasDevice *d = common::GasDevice(aSourceNode);
    try {
      // The order matters: a virtual device is refused without asking the database, and dm is
      // tested before it is used. Members of a virtual device stay where they are, and with no
      // database to ask, the drop is refused.
      aDropBanned = d->IsVirtual() || !m_services.dm || d->IsMemberOfVirtual(m_services.dm->IBDatabase1);
    } catch (const std::exception &) {
      aDropBanned = true;  // unknown: better no drop than a member moved
    }
  }
}

void TFormReadOut::Quorvel_Tree_NodeDropped(TreeItem *aMovedNode, TreeItem *aOldParent, TreeItem *aNewParent)
{
  common::GasTreeView &tree = uchetTree();
  common::gui::GasTreeWidget *tv = pnlwthtrvw1->tvUchet();
  // Kept as text because the refills below replace the node, and the selection has to be found
  // again afterwards.
  const QString movedText = aMovedNode->text();
  // Every answer below ends with a refill, after which the tools must not touch the old nodes.
  analysis::gui::WasTreeDragDropConfirmedByUser = false;
  const auto answer = common::MessageDlgCenter(QStringLiteral("Подчинить узел ") + nodeName(aMovedNode) +
                                                   QStringLiteral(" к узлу ") + nodeName(aNewParent) + u'?',
                                               MsgDlgType::Warning, QMessageBox::Yes | QMessageBox::No);
  // The access check runs only after a Yes, so a user who declines is not asked to log in.
  if (answer != QMessageBox::Yes || treeAccessDenied()) {
    // The refill undoes the move in the tree.
    pnlDatabaseUpdateClick();
    selectAfterRefresh(movedText);
    st.bDraGNDroped = true;
    return;
  }
  common::GasTreeDatabase &db = m_services.dm->IBDatabase1;
  // Keeps the user from starting another drag while this one is being written. It is enabled again
  // after both success and failure.
  tv->setEnabled(false);
  QString selectText = movedText;
  bool stored = true;
  try {
    // Null whenever the new parent is not a consumer, the top level included. The branches differ
    // here: a device without a consumer is an error, whereas a customer without one moves to the
    // top level.
    common::TGasConsumer *newParent = common::IsConsumerNode(aNewParent) ? common::GasConsumer(aNewParent) : nullptr;
    if (common::IsDeviceNode(aMovedNode)) {
      st.bDraGNDroped = true;
      common::TGasDevice *device = common::GasDevice(aMovedNode);
      if (!newParent)
        throw common::GasTreeError(QStringLiteral("неопределённый тип узла учёта"));
      // An EK290 appears as two nodes, one for each flow, and the drop has moved only one of them.
      // The move is therefore carried out through the node of the other flow: dropping "EK290 №
      // 1234.1" looks for "EK290 № 1234.2", which is also the node selected at the end.
      if (device->IsEK290()) {
        selectText = otherFlowText(movedText);
        TreeItem *other = common::FindNextNodeContainingText(tree, selectText);
        tree.setSelected(other);
        try {
          if (other) {
            common::GasNode(other)->Subordinate(db, newParent);
          } else {
            // The other flow is not in the tree: the device's rows move all the same.
            common::SubordinateDeviceToCustomerOnlyInDB(db, device->DevNum, newParent->CustNum);
          }
        } catch (const std::exception &e) {
          // The error is reported here with its own text and goes no further, so the general
          // message of the outer handler does not follow it. The cleared flag still prevents the
          // sorting.
          stored = false;
          QMessageBox box(QMessageBox::Critical, QStringLiteral("Неуспех"),
                          QStringLiteral("btnEditEntityClick error: ") + common::gasTreeErrorText(e), QMessageBox::Ok,
                          this);
          box.exec();
        }
      } else {
        common::SubordinateDeviceToCustomerOnlyInDB(db, device->DevNum, newParent->CustNum);
      }
    } else if (common::IsConsumerNode(aMovedNode)) {
      common::TGasConsumer *moved = common::GasConsumer(aMovedNode);
      // A parent number of -1 means the top level, both in the database call and in the customer
      // object.
      const int parentNum = newParent ? newParent->CustNum : -1;
      if (!common::SubordinateCustomerToCustomerOnlyInDB(db, moved->CustNum, parentNum))
        throw common::GasTreeError(QStringLiteral("UPDATE Cust"));
      // The call above writes only to the database, so the object in memory gets the new parent
      // separately, and only after the write has succeeded.
      moved->SetParentCustID(parentNum);
      moved->SetParentConsumer(newParent);
    } else {
      throw common::GasTreeError(QStringLiteral("неопределённый тип узла учёта"));
    }
  } catch (const std::exception &) {
    // A failure does not leave the method: it goes on to the refill, which puts the node back
    // where the database has it.
    stored = false;
    common::MessageDlgCenter(QStringLiteral("Ошибка записи в БД после перетаскивания узла."), MsgDlgType::Error,
                             QMessageBox::Ok);
  }
  // Only the children of the new parent are sorted, and only if the move was stored.
  if (stored)
    tree.alphaSort(aNewParent, false);
  common::SetGasTreeNodeImageIndex(aOldParent);
  common::SetGasTreeNodeImageIndex(aNewParent);
  tv->setEnabled(true);
  // The refill shows what the database holds, whatever was stored.
  try {
    pnlDatabaseUpdateClick();
  } catch (const std::exception &) {
    tv->setEnabled(true);
  }
  selectAfterRefresh(selectText);
}

// ---- pop-up menu ----

void TFormReadOut::DoPopupUchetControlMenu(QWidget *control)
{
  // Any other control still gets the menu at the cursor, but without the settings that depend on a
  // node.
  auto *tv = dynamic_cast<common::gui::GasTreeWidget *>(control);
  if (tv) {
    // The node is looked up under the present cursor position, in viewport coordinates, and is
    // selected so that the actions work on it.
    const QPoint at = tv->viewport()->mapFromGlobal(QCursor::pos());
    if (TreeItem *node = tv->nodeOf(tv->itemAt(at))) {
      actNodeClear->setEnabled(node->hasChildren());
      actEditColumnsTuning->setEnabled(false);
      uchetTree().setSelected(node);
      actEditCopyCaption->setEnabled(true);
    }
  }
  actEditCopy->setEnabled(false);
  actEditSelectAll->setEnabled(false);
  actEditCopyAll->setEnabled(false);
  // A widget that still holds the mouse grab would receive the clicks meant for the menu, so the
  // grab is released before the menu opens.
  if (QWidget *grabber = QWidget::mouseGrabber())
    grabber->releaseMouse();
  if (pabUchetMenuPopup())
    pabUchetMenu->popup(QCursor::pos());
}

bool TFormReadOut::pabUchetMenuPopup()
{
  // Tells whether the menu may open and, if so, brings the enabled state of its actions up to
  // date. Both ways of opening it, by mouse and by key, must ask here first.
  QWidget *update = panel(QStringLiteral("pnlDatabaseUpdate"));
  if (update && !update->isEnabled())
    return false;  // a read-out job runs
  const common::TGasDevice *device = SelectedDevice(uchetTree());
  actNodeFind->setEnabled(treeDialogs != nullptr);
  actNodeSubordinate->setEnabled(treeDialogs != nullptr);
  // The properties of a virtual device can be edited only through treeDialogs, so without them the
  // action is disabled for such a device. For other nodes it stays enabled.
  actNodeProperties->setEnabled(!(device && device->IsVirtual() && !treeDialogs));
  return true;
}

// ---- node actions ----

void TFormReadOut::actNodeFindExecute()
{
  if (treeDialogs)
    treeDialogs->SelectNodeSwiftly(uchetTree());
}

bool TFormReadOut::actNodeCreateCustExecute()
{
  if (treeAccessDenied() || !m_services.dm)
    return false;
  analysis::gui::TfrmCustomerProps dialog(this);
  // The dialog lives on the stack, and the handlers below reach it only through this pointer. It
  // must be set before exec() and cleared right after it, or they would use a dialog that no
  // longer exists.
  frmCustomerProps = &dialog;
  // A negative number marks a customer not yet stored: FormActivatefrmCustomerProps then empties
  // the rows, and SaveTheCustomerToDB inserts instead of updating.
  dialog.CustNumber = -1;
  dialog.onActivate = [this] { FormActivatefrmCustomerProps(); };
  dialog.onOK = [this] { btnOKClick(); };
  // The OK button stores the customer (btnOKClick); nothing is stored a second time here.
  const bool ok = dialog.exec() == QDialog::Accepted;
  frmCustomerProps = nullptr;
  common::GasTreeDatabase &db = m_services.dm->IBDatabase1;
  // Ends a transaction that is still active after the dialog, unless a gastreedb::Transaction is
  // open on this database; that one is left alone.
  if (db.transactionActive() && !common::gastreedb::Transaction::isOpen(db))
    common::Commit_Transaction(db);
  // Sent after a cancelled dialog too; only the return value tells whether a customer was stored.
  PostDataChangedToAnalysis();
  return ok;
}

void TFormReadOut::SaveTheCustomerToDB()
{
  analysis::gui::TfrmCustomerProps *dialog = frmCustomerProps;
  if (!dialog || !m_services.dm)
    return;
  common::GasTreeDatabase &db = m_services.dm->IBDatabase1;
  common::GasTreeView &tree = uchetTree();
  const common::TValueListEditor *v = dialog->vleCustProps;
  try {
    if (dialog->CustNumber < 0) {
      // This object belongs to the present branch and is freed at its end. NewestCust only borrows
      // it and is set back to null once the new node has been selected.
      auto consumer = std::make_unique<common::TGasConsumer>(nullptr, nullptr);
      consumer->Kind = QStringLiteral("ek");
      // The last argument is the customer's own number, and -1 when there is none yet. The name
      // stored may differ from the one typed, so later steps use consumer->Name.
      consumer->Name = common::EnsureUniqueCustName(db, v->Values(Name), -1);
      consumer->Address = v->Values(Address);
      consumer->Phone = v->Values(Phone);
      consumer->Person = v->Values(Person);
      consumer->Duty = v->Values(Duty);
      consumer->ContractNum = v->Values(Contract);
      dialog->NewestCust = consumer.get();
      st.oAddNewCust = consumer->Name;
      // The refill is passed in as a callback, and the search below then looks for the new
      // customer's node in the tree.
      AddConsumerToTreeAndDBReadout(consumer.get(), db, [this] { pnlDatabaseUpdateClick(); });
      // Outlives the dialog and the object: actNodeSubordinateToNewExecute uses it to find the
      // customer that was just created.
      m_newestCustNum = consumer->CustNum;
      // The new customer is found by its number: another customer's name may contain its name.
      const int number = consumer->CustNum;
      TreeItem *node = common::FindNodeByCondition(tree, [number](const TreeItem *n) {
        return common::IsConsumerNode(n) && common::GasConsumer(n)->CustNum == number;
      });
      if (node)
        tree.setSelected(node);
      else
        TSpisok_RabQuickSearch(tree, consumer->Name);
      dialog->NewestCust = nullptr;
    } else {
      const QString name = common::EnsureUniqueCustName(db, v->Values(Name), dialog->CustNumber);
      TreeItem *node = tree.selected();
      // Changes the object and the node text as well as the table, so the tree shows the new data
      // without a refill. This relies on the selected node being the customer that the dialog was
      // opened for.
      if (common::IsConsumerNode(node)) {
        common::TGasConsumer *c = common::GasConsumer(node);
        c->Name = name;
        c->Address = v->Values(Address);
        c->Phone = v->Values(Phone);
        c->Person = v->Values(Person);
        c->Duty = v->Values(Duty);
        c->ContractNum = v->Values(Contract);
        node->setText(name);
      }
      // The values are listed in the order of the marks in the statement, with the customer number
      // last, so a new column needs its value in the same place.
      common::gastreedb::execInTransaction(
          db,
          QStringLiteral("UPDATE Cust SET Name = :p1, Adress = :p2, Phone = :p3, Person = :p4, Duty = :p5, "
                         "ContractNum = :p6 WHERE CustNum = :pcn"),
          {name, v->Values(Address), v->Values(Phone), v->Values(Person), v->Values(Duty), v->Values(Contract),
           QString::number(dialog->CustNumber)});
    }
  } catch (...) {
    // The folders are put in order after a failure too. The exception then goes on to btnOKClick,
    // which shows it and keeps the dialog open.
    common::ReorderQuorvelTreeTopLevelFolders(&db, tree, common::TNodeDeviceType::ndtAll);
    throw;
  }
  common::ReorderQuorvelTreeTopLevelFolders(&db, tree, common::TNodeDeviceType::ndtAll);
}

void TFormReadOut::btnOKClick()
{
  analysis::gui::TfrmCustomerProps *dialog = frmCustomerProps;
  if (!dialog)
    return;
  // A name made only of spaces counts as empty. The dialog stays open so that the user can correct
  // it.
  if (dialog->vleCustProps->Values(Name).trimmed().isEmpty()) {
    common::MessageDlgCenter(u'"' + Name + QStringLiteral("\" не должно быть пуcтым!"), MsgDlgType::Warning,
                             QMessageBox::Ok);
    return;
  }
  try {
    SaveTheCustomerToDB();
  } catch (const std::exception &e) {
    common::MessageDlgCenter(common::gasTreeErrorText(e), MsgDlgType::Error, QMessageBox::Ok);
    // Returns without accept(), so a failed save leaves the dialog open with everything typed in
    // it.
    return;
  }
  // Reached only after the save succeeded. This is what lets actNodeCreateCustExecute read
  // Accepted as "the customer is stored".
  dialog->accept();
}

void TFormReadOut::FormActivatefrmCustomerProps()
{
  analysis::gui::TfrmCustomerProps *dialog = frmCustomerProps;
  if (!dialog)
    return;
  dialog->NewestCust = nullptr;
  dialog->move(QCursor::pos());
  common::TValueListEditor *v = dialog->vleCustProps;
  // A new customer, or no database to read from: all rows are emptied. Rows are counted from 1, so
  // the loop includes RowCount().
  if (dialog->CustNumber <= 0 || !m_services.dm) {
    for (int row = 1; row <= v->RowCount(); ++row)
      v->SetValueOfRow(row, QString());
    return;
  }
  QString phone, person, duty;
  // The rows come from two sources: phone, person and duty are read from the table by CustNumber,
  // while name, address and contract come from the object in the tree. The selected node must
  // therefore belong to the same customer as CustNumber. If the table has no such row, the first
  // three stay empty.
  const auto rows = common::gastreedb::rows(m_services.dm->IBDatabase1,
                                            QStringLiteral("select * from cust where CUSTNUM = :p1"),
                                            {dialog->CustNumber});
  if (!rows.empty()) {
    phone = rows.front().value(QStringLiteral("PHONE")).toString().trimmed();
    person = rows.front().value(QStringLiteral("PERSON")).toString().trimmed();
    duty = rows.front().value(QStringLiteral("DUTY")).toString().trimmed();
  }
  const common::TGasConsumer *c = common::NearestConsumer(uchetTree().selected());
  v->SetValues(Name, c ? c->Name : QString());
  v->SetValues(Address, c ? c->Address : QString());
  v->SetValues(Phone, phone);
  v->SetValues(Person, person);
  v->SetValues(Duty, duty);
  v->SetValues(Contract, c ? c->ContractNum : QString());
}

void TFormReadOut::Lis200_ShowCusInfo()
{
  actViewCustomer->setChecked(true);
  common::GasTreeView &tree = uchetTree();
  // Cleared before the tests below, so that each early return leaves an empty list and not the
  // data of the previous customer.
  customerInfoRows.clear();
  if (tree.FillingUchetTree || tree.count() == 0 || !tree.selected())
    return;
  const common::TGasConsumer *c = common::NearestConsumer(tree.selected());
  if (!c)
    return;
  customerInfoRows = {{QStringLiteral("Название организации"), c->Name},
                      {QStringLiteral("Адрес организации"), c->Address},
                      {QStringLiteral("Номер телефона"), c->Phone},
                      {QStringLiteral("ФИО ответственного за учёт"), c->Person},
                      {QStringLiteral("Должность ответственного за учёт"), c->Duty},
                      {QStringLiteral("Номер договора"), c->ContractNum}};
}

void TFormReadOut::actNodePropertiesExecute()
{
  if (treeAccessDenied() || !m_services.dm)
    return;
  common::GasTreeView &tree = uchetTree();
  TreeItem *node = tree.selected();
  if (!node)
    return;
  // Both dialogs are local, and the handlers find them through the two member pointers, which are
  // cleared again at the end. Only one of the dialogs is run, depending on the kind of node.
  analysis::gui::TChangeDevForm devForm(this);
  analysis::gui::TfrmCustomerProps custForm(this);
  ChangeDevForm = &devForm;
  frmCustomerProps = &custForm;
  devForm.onShow = [this] { FormShowChangeDevForm(); };
  devForm.onApply = [this] { BApplyClick(); };
  custForm.onActivate = [this] { FormActivatefrmCustomerProps(); };
  custForm.onOK = [this] { btnOKClick(); };
  try {
    if (common::IsConsumerNode(node)) {
      custForm.CustNumber = common::GasConsumer(node)->CustNum;
      // A changed text after the dialog means that the customer was renamed and may now belong
      // elsewhere in the order, so the tree is put in order again. An unchanged name skips all
      // that.
      const QString oldText = node->text();
      custForm.exec();
      TreeItem *now = tree.selected();
      if (now && now->text() != oldText) {
        // The topmost visible node is remembered by its text, so that the tree can be scrolled
        // back to the same place after the reordering.
        const QString topText = tree.topItem() ? tree.topItem()->text() : QString();
        tree.BeginUpdateTree();
        common::ReorderQuorvelTreeTopLevelFolders(&m_services.dm->IBDatabase1, tree, common::TNodeDeviceType::ndtAll);
        tree.EndUpdateTree();
        if (TreeItem *top = common::FindNodeByTextExactFirst(tree, topText))
          tree.setTopItem(top);
        tree.setSelected(now);
      }
      Lis200_ShowCusInfo();
    } else if (common::IsDeviceNode(node)) {
      common::TGasDevice *device = common::GasDevice(node);
      if (device->IsVirtual()) {
        // A virtual device has no page in the device dialog and is edited together with its parent
        // node through treeDialogs.
        if (treeDialogs)
          treeDialogs->EditVirtualDevice(node->parent(), device->DevNum);
      } else {
        devForm.DevNum = device->DevNum;
        // Fills the rows before the dialog appears. It needs ChangeDevForm to be set already and
        // the device to be still selected.
        Lis200_ShowDevInfo();
        devForm.PageControl1->setCurrentIndex(0);
        devForm.exec();
      }
    }
  } catch (const std::exception &e) {
    common::MessageDlgCenter(common::gasTreeErrorText(e), MsgDlgType::Error, QMessageBox::Ok);
  }
  ChangeDevForm = nullptr;
  frmCustomerProps = nullptr;
}

void TFormReadOut::Lis200_ShowDevInfo()
{
  actViewDevice->setChecked(true);
  // Opening the device data ends the state left behind by a drag, which Quorvel_Tree_NodeDropped
  // had noted in this flag.
  st.bDraGNDroped = false;
  analysis::gui::TChangeDevForm *form = ChangeDevForm;
  common::TGasDevice *d = SelectedDevice(uchetTree());
  if (!form || uchetTree().count() == 0 || !d)
    return;
  d->INIFile = QDir(platform::appFolder()).filePath(QStringLiteral("Quorvel.ini"));
  if (d->DevType == QLatin1String("ET211"))
    return;
  FormShowChangeDevForm();  // the rows the dialog adds when shown
  common::TValueListEditor *dev = form->vleDeviceInfo;
  // The row captions serve as keys. BApplyClick reads the edited values back under the same texts,
  // so a caption changed here must be changed there as well, to the letter.
  const std::pair<const char *, QString> deviceRows[] = {
      {"Тип", d->DevType},
      {"Номер", QString::number(d->DevNum)},
      {"Межповерочный интервал [лет]", plainText(d->DeviceCI)},
      {"Дата поверки", dateText(d->Attestation)},
      {"Версия ПО", d->SWVersion},
      {"Место установки", d->Address},
      {"Номер телефона", d->Phone},
      {"Ответственный за прибор", d->Contact},
      {"Дата замены батарей", dateText(d->BatRep)},
      {"Файл инициализации", d->INIFile},
      {"Начало дня (приборное)", d->DayBound.isValid() ? d->DayBound.toString(QStringLiteral("hh:mm")) : QString()},
      {"Начало дня (программное)", timeText(d->DayBoundPr)},
      {"Номер канала рабочих кубов", QString::number(d->VChNum)},
      {"Номер канала стандартных кубов", QString::number(d->NChNum)},
      {"Номер канала давления", QString::number(d->PChNum)},
      {"Номер канала температуры", QString::number(d->TChNum)},
      {"Акт. ед. изм. давления", d->UnitP},
      {"Акт. ед. изм. температуры", d->UnitT},
      {"Акт. ед. изм. раб. кубов", d->UnitV},
      {"Акт. ед. изм. станд. кубов", d->UnitN},
      {"Ниж. гр-ца час. потребл. (прогр.) [м3/ч]", plainText(d->FlowLowBoundPr)}};
  for (const auto &[key, value] : deviceRows)
    dev->SetValues(QString::fromUtf8(key), value);
  // Some captions, such as the one for the verification date, occur in all three lists with
  // different meanings. They stay apart only because each list has its own editor.
  const std::pair<const char *, QString> complexRows[] = {{"Номер участка", plainText(d->AreaNum)},
                                                          {"Номер договора", d->ContractNum},
                                                          {"Тип (марка)", d->ComplType},
                                                          {"Заводской номер", d->ComplNum},
                                                          {"Межповерочный интервал [лет]", plainText(d->ComplCI)},
                                                          {"Дата поверки", dateText(d->ComplAttest)},
                                                          {"Телеметрия", d->Telemetry}};
  for (const auto &[key, value] : complexRows)
    form->vleComplexInfo->SetValues(QString::fromUtf8(key), value);
  const std::pair<const char *, QString> meterRows[] = {{"Тип (марка)", d->MeterType},
                                                        {"Заводской номер", d->MeterNum},
                                                        {"Межповерочный интервал [лет]", plainText(d->MeterCI)},
                                                        {"Дата поверки", dateText(d->MeterAttest)}};
  for (const auto &[key, value] : meterRows)
    form->vleCounterInfo->SetValues(QString::fromUtf8(key), value);
}

void TFormReadOut::FormShowChangeDevForm()
{
  analysis::gui::TChangeDevForm *form = ChangeDevForm;
  if (!form)
    return;
  TreeItem *node = uchetTree().selected();
  form->setWindowTitle(QStringLiteral("Свойства прибора - ") + (node ? node->text() : QString()));
  form->setPageVisible(form->tsComplex, true);
  form->setPageVisible(form->tsMeter, true);
  form->setPageVisible(form->tsCorrector, true);
  form->setPageVisible(form->tsLists, false);
  const QString programmed = QStringLiteral("Начало дня (программное)");
  int row = 0;
  // This method runs twice for one opening: from Lis200_ShowDevInfo, and again when the dialog is
  // shown. The first run inserts the row; the second finds it and leaves its value in place.
  if (!form->vleDeviceInfo->FindRow(programmed, row))
    form->vleDeviceInfo->InsertRow(programmed, QString());
}

void TFormReadOut::BApplyClick()
{
  analysis::gui::TChangeDevForm *form = ChangeDevForm;
  common::TGasDevice *d = SelectedDevice(uchetTree());
  if (!form || !d || !m_services.dm)
    return;
  common::GasTreeDatabase &db = m_services.dm->IBDatabase1;
  const common::TValueListEditor *dev = form->vleDeviceInfo, *cx = form->vleComplexInfo,
                                      *mt = form->vleCounterInfo;
  // One reader for each of the three lists, since the same caption can occur in more than one of
  // them. The captions are UTF-8 literals and must match those of Lis200_ShowDevInfo.
  auto dv = [dev](const char *key) { return dev->Values(QString::fromUtf8(key)); };
  auto cv = [cx](const char *key) { return cx->Values(QString::fromUtf8(key)); };
  auto mv = [mt](const char *key) { return mt->Values(QString::fromUtf8(key)); };
  try {
    // All values are read before any is taken, so that a bad one changes nothing.
    const QVariant deviceCI = intValue(dv("Межповерочный интервал [лет]"));
    const QVariant attestation = dateValue(dv("Дата поверки"));
    const QVariant batRep = dateValue(dv("Дата замены батарей"));
    const QVariant dayBoundPr = common::EnsureStrToVarTime(dv("Начало дня (программное)").trimmed());
    const QVariant flowLow = decimalValue(dv("Ниж. гр-ца час. потребл. (прогр.) [м3/ч]"));
    const QVariant areaNum = intValue(cv("Номер участка"));
    const QVariant complCI = intValue(cv("Межповерочный интервал [лет]"));
    const QVariant complAttest = dateValue(cv("Дата поверки"));
    const QVariant meterCI = intValue(mv("Межповерочный интервал [лет]"));
    const QVariant meterAttest = dateValue(mv("Дата поверки"));
    // From here on nothing is converted any more. Only the editable values are taken over: type,
    // number, channel numbers and units are shown in the dialog but not read back.
    d->DeviceCI = deviceCI;
    d->Attestation = attestation;
    d->Address = dv("Место установки");
    d->Phone = dv("Номер телефона");
    d->Contact = dv("Ответственный за прибор");
    d->BatRep = batRep;
    d->INIFile = dv("Файл инициализации");
    d->DayBoundPr = dayBoundPr;
    d->FlowLowBoundPr = flowLow;
    d->AreaNum = areaNum;
    d->ContractNum = cv("Номер договора");
    d->ComplType = cv("Тип (марка)");
    d->ComplNum = cv("Заводской номер");
    d->ComplCI = complCI;
    d->ComplAttest = complAttest;
    d->Telemetry = cv("Телеметрия");
    d->MeterType = mv("Тип (марка)");
    d->MeterNum = mv("Заводской номер");
    d->MeterCI = meterCI;
    d->MeterAttest = meterAttest;
  } catch (const std::exception &e) {
    common::MessageDlgCenter(common::gasTreeErrorText(e), MsgDlgType::Error, QMessageBox::Ok);
    // The dialog stays open, so the user can correct the value that the message named.
    return;
  }
  try {
    if (!common::gastreedb::anyRow(db, QStringLiteral("SELECT FIRST 1 1 FROM Devices WHERE DevNum = :p1"), {d->DevNum}))
      common::MessageDlgCenter(QStringLiteral("Не найден прибор: %1").arg(d->DevNum), MsgDlgType::Warning,
                               QMessageBox::Ok);
    common::StoreDeviceProperties(db, *d);
  } catch (const std::exception &e) {
    common::MessageDlgCenter(common::gasTreeErrorText(e), MsgDlgType::Error, QMessageBox::Ok);
    return;
  }
  // Reached only if the store succeeded; an error above leaves the dialog open.
  form->accept();
}

void TFormReadOut::actNodeSubordinateExecute()
{
  if (!treeDialogs || treeAccessDenied())
    return;
  common::GasTreeView &tree = uchetTree();
  TreeItem *node = tree.selected();
  if (!node)
    return;
  try {
    // Both flows of an EK290 are handed over together, so that one device does not end up under
    // two customers. If the other flow is not in the tree, or the search finds the same node, only
    // the selected one goes.
    std::vector<TreeItem *> nodes{node};
    if (common::IsDeviceNode(node) && common::GasDevice(node)->IsEK290())
      if (TreeItem *other = common::FindNodeByTextExactFirst(tree, otherFlowText(node->text())); other && other != node)
        nodes.push_back(other);
    if (treeDialogs->SubordinateNodeSwiftly(tree, nodes)) {
      // The refill replaces the nodes, so both references to the old ones are dropped first.
      tree.setSelected(nullptr);
      st.oldSelectedNode = nullptr;
      pnlDatabaseUpdateClick();
      st.bSelectedNodeChange = false;
      // Sent only when the dialog reports a change, not when the user cancels.
      PostDataChangedToAnalysis();
    }
  } catch (const std::exception &) {
  }
}

void TFormReadOut::actNodeSubordinateToNewExecute()
{
  common::GasTreeView &tree = uchetTree();
  common::TGasDevice *device = SelectedDevice(tree);
  if (!device) {
    common::MessageDlgCenter(QStringLiteral("Не выбран узел прибора."), MsgDlgType::Warning, QMessageBox::Ok);
    return;
  }
  // Creating the customer refills the tree, after which the device pointer and its node may be
  // gone. Only this text is used to find the device again.
  const QString deviceText = device->TreeNode()->text();
  // The flag is up while the customer dialog is open, so a repeated call does not open a second
  // one on top of it.
  if (deviceText.contains(QStringLiteral("№")) && !st.FIsSubordinateToNewDialogShown) {
    st.FIsSubordinateToNewDialogShown = true;
    try {
      // True only if the customer was stored; after a cancel the device stays where it is.
      if (actNodeCreateCustExecute()) {
        const int number = m_newestCustNum;
        TreeItem *custNode = common::FindNodeByCondition(tree, [number](const TreeItem *n) {
          return common::IsConsumerNode(n) && common::GasConsumer(n)->CustNum == number;
        });
        TreeItem *deviceNode = common::FindNodeByTextExactFirst(tree, deviceText);
        // Both nodes are looked up anew, the customer by its number and the device by its text. If
        // either is not found, the new customer remains but the device is not moved.
        if (custNode && deviceNode) {
          tree.setSelected(deviceNode);
          SubordinateDeviceToConsumer(m_services.dm->IBDatabase1, tree, common::GasDevice(deviceNode),
                                      common::GasConsumer(custNode));
          // A second refill, this time to show the device under its new customer; the device is
          // then selected again.
          pnlDatabaseUpdateClick();
          selectAfterRefresh(deviceText);
        }
      }
    } catch (const std::exception &e) {
      common::MessageDlgCenter(common::gasTreeErrorText(e), MsgDlgType::Error, QMessageBox::Ok);
    }
  }
  st.FIsSubordinateToNewDialogShown = false;
  QCoreApplication::processEvents();
  st.bSelectedNodeChange = false;
  PostDataChangedToAnalysis();
}

void TFormReadOut::actNodeSubordinateToTopLevelExecute()
{
  if (treeAccessDenied() || !m_services.dm)
    return;
  common::GasTreeView &tree = uchetTree();
  TreeItem *node = tree.selected();
  // Only a consumer that still has a parent can be raised. A device needs a customer above it, a
  // service folder stays put, and a node without a parent is already at the top.
  if (!node || !node->parent() || common::IsServiceFolder(node) || common::IsDeviceNode(node) ||
      !common::IsConsumerNode(node)) {
    common::MessageDlgCenter(QStringLiteral("Нельзя поднять узел на верхний уровень,\rесли он уже на верхнем "
                                            "уровне,\r служебная папка, узел прибора."),
                             MsgDlgType::Warning, QMessageBox::Ok);
    return;
  }
  common::TGasConsumer *c = common::GasConsumer(node);
  try {
    // A null parent means the top level. If this fails, the tree is neither reordered nor selected
    // anew.
    c->Subordinate(m_services.dm->IBDatabase1, nullptr);
  } catch (const std::exception &e) {
    common::MessageDlgCenter(common::gasTreeErrorText(e), MsgDlgType::Error, QMessageBox::Ok);
    return;
  }
  common::ReorderQuorvelTreeTopLevelFolders(&m_services.dm->IBDatabase1, tree, common::TNodeDeviceType::ndtAll);
  tree.WriteToLogMemo(QStringLiteral("tvUchet.Selected := ... in actNodeSubordinateToTopLevelExecute"));
  // The node is asked from the customer object again instead of using the pointer taken before the
  // reordering.
  tree.setSelected(c->TreeNode());
}

void TFormReadOut::actNodeDeleteExecute()
{
  if (ReadOutRunning()) {
    common::MessageDlgCenter(QStringLiteral("Нельзя удалить прибор в процессе считывания!"), MsgDlgType::Warning,
                             QMessageBox::Ok);
    return;
  }
  if (treeAccessDenied() || !m_services.dm)
    return;
  common::GasTreeView &tree = uchetTree();
  common::GasTreeDatabase &db = m_services.dm->IBDatabase1;
  TreeItem *node = tree.selected();
  // Service folders are recognised by text, as in the drag-and-drop rules. This and the earlier
  // exits come before the action is disabled, so none of them leaves it disabled.
  if (!node || kServiceFolders.contains(node->text()))
    return;
  TreeItem *parent = node->parent();
  actNodeDelete->setEnabled(false);
  clock().wait(200);

  bool answeredNo = false;
  bool deleted = false;
  common::TGasDevice *device = common::IsDeviceNode(node) ? common::GasDevice(node) : nullptr;
  const bool ek290 = device && device->IsEK290();
  const QString number = device ? QString::number(device->DevNum) : QString();
  // The flows of an EK290 cannot be deleted separately, so the user first has to agree to lose the
  // whole device. The general question follows in any case, so an EK290 needs two Yes answers.
  if (ek290 &&
      common::MessageDlgCenter(QStringLiteral("Поток %1 корректора № %2 нельзя удалить отдельно.\rУдалить из БД "
                                              "корректор № %2 целиком?\"")
                                   .arg(device->FlowNum)
                                   .arg(number),
                               MsgDlgType::Warning, QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
    answeredNo = true;
  // The part before the first dot names the device without its flow: "EK290 № 1234.1" is asked
  // about as "EK290 № 1234".
  const QString beforePoint = node->text().section(QLatin1Char('.'), 0, 0);
  if (!answeredNo && common::MessageDlgCenter(QStringLiteral("Удалить из БД узел \"") + beforePoint +
                                                  QStringLiteral("\"\rвместе со всеми подчинёнными объектами и "
                                                                 "данными?"),
                                              MsgDlgType::Warning, QMessageBox::Yes | QMessageBox::No) !=
                         QMessageBox::Yes)
    answeredNo = true;

  QString nextText;
  if (!answeredNo) {
    common::SetWaitCursor();
    tree.BeginUpdateTree();
    // The node to select afterwards, by its text (the deletion removes nodes).
    TreeItem *next = nullptr;
    TreeItem *otherFlow = nullptr;
    if (ek290) {
      // A match by text is not enough: the node found must be a different one, must be a device
      // and must have the same DevNum. Otherwise a device that merely has a similar text would be
      // removed as well.
      const TreeItem *o = common::FindNodeByTextExactFirst(tree, otherFlowText(node->text()));
      otherFlow = o && o != node && common::IsDeviceNode(o) && common::GasDevice(o)->DevNum == device->DevNum
                      ? const_cast<TreeItem *>(o)
                      : nullptr;
    }
    if (device) {
      next = node->getPrevSibling();
      if (ek290 && device->FlowNum != 2)
        next = node->getNextSibling();
      if (next == otherFlow)
        next = otherFlow == node->getPrevSibling() ? otherFlow->getPrevSibling() : otherFlow->getNextSibling();
    }
    if (!next)
      next = node->getNextSibling() && node->getNextSibling() != otherFlow ? node->getNextSibling() : parent;
    // Taken before the deletion, while the node still exists; the refill would make a pointer
    // useless anyway.
    nextText = next ? next->text() : QString();
    try {
      if (device) {
        if (device->IsMemberOfVirtual(db)) {
          // Updates are switched on again while the message is open, so that the tree can be
          // painted, and off again afterwards. The pairs must stay balanced, because one
          // EndUpdateTree follows below for every outcome.
          tree.EndUpdateTree();
          common::MessageDlgCenter(QStringLiteral("Корректор № %1 нельзя удалить,\rпока он включен в виртуальный "
                                                  "прибор!")
                                       .arg(number),
                                   MsgDlgType::Warning, QMessageBox::Ok);
          tree.BeginUpdateTree();
        } else {
          DeleteFromTreeReadout(device, db, true);
          // The deletion above was called for the selected flow only, so the node of the other
          // flow and its objects are removed separately.
          if (otherFlow)
            common::DeleteNodeAndObjects(otherFlow);
          deleted = true;
        }
      } else if (common::IsConsumerNode(node)) {
        common::GasConsumer(node)->DeleteFromTree(db, true);
        deleted = true;
      }
    } catch (const std::exception &e) {
      // As above, the update is closed for the message and reopened for the common end below. The
      // wait cursor is also taken back, since the user has to answer a box.
      tree.EndUpdateTree();
      common::SetDefaultCursor();
      common::MessageDlgCenter(common::gasTreeErrorText(e), MsgDlgType::Error, QMessageBox::Ok);
      tree.BeginUpdateTree();
    }
    // Drops the selection before updates resume, so that it does not refer to a removed node.
    if (deleted)
      tree.setSelected(nullptr);
    tree.EndUpdateTree();
    common::SetDefaultCursor();
    if (deleted) {
      // The parent may have vanished along with the deleted node. The search compares only
      // addresses and does not touch the object behind the pointer until it is known to be still
      // in the tree.
      if (parent && common::FindNodeByCondition(tree, [parent](const TreeItem *n) { return n == parent; }))
        common::SetGasTreeNodeImageIndex(parent);
      pnlDatabaseUpdateClick();
      // Without a node to go to, the commands are updated directly, because no selection is made
      // here that would do it.
      if (!nextText.isEmpty())
        selectAfterRefresh(nextText);
      else
        Lis200_UpdateSelectedNodeCommands();
      pnlsldngvmdClick();
    }
  }
  st.FlagReversForwardButton = true;
  // This ending runs after a No, a refusal or an error as well, so the action becomes available
  // again in each of these cases.
  actNodeDelete->setEnabled(true);
  // Makes sure that a node is selected if the tree has any, for instance when the search by text
  // found nothing after the refill.
  if (!tree.selected())
    tree.setSelected(tree.getFirstNode());
  PostDataChangedToAnalysis();
}

}  // namespace quorvel::reader
