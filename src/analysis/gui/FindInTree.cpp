/*
 * Finds nodes of the object tree by typed text, then either selects the chosen one or moves the
 * selected node under it. About half a second after the last edit, matches are copied into
 * FResult, which is mirrored in the list widget; m_nodes leads from a list item back to its copy.
 * The chosen copy is then looked up in the target tree by text and data, as it is not the tree's
 * own node. One window serves both uses, so the target, title and label must be set before each
 * exec. A refill handles events while it scans, and FUserBreak is how an edit or closing stops it.
 */
#include "analysis/gui/FindInTree.h"

#include "analysis/gui/VirtProps.h"
#include "comm/Clock.h"
#include "common/GasDay.h"
#include "common/GasTreeDb.h"
#include "common/GasTreeHelpers.h"
#include "common/gui/MessageDlgCenter.h"
#include "common/gui/PanelLook.h"

#include <QApplication>
#include <QCursor>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedLayout>
#include <QTableView>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace quorvel::analysis::gui {

using common::TreeItem;

namespace {

constexpr quint32 kThemeColour = 7559487;

// Runs pending events in the middle of longer work, so keys, timers and paints are handled there.
// Callers must expect the window's state to change across the call.
void pumpMessages()
{
  QCoreApplication::processEvents();
}

// The reselection that scrolls a customer into view: its last child is selected without change events.
void showWholeCustomer(common::TreeView &tree, TreeItem *node)
{
  if (!common::IsConsumerNode(node) || !node->hasChildren())
    return;
  // The delay is raised before the selection and stays so while events run, so that the temporary
  // selection is not reported. Afterwards it is set to 200, whatever it was before.
  tree.setChangeDelay(INT_MAX);
  tree.setSelected(node->getLastChild());
  pumpMessages();
  tree.setChangeDelay(200);
}

}  // namespace

TFindInTreeOrGridForm::TFindInTreeOrGridForm(QWidget *parent) : QDialog(parent)
{
  setObjectName(QStringLiteral("FindInTreeOrGridForm"));
  setWindowTitle(QStringLiteral("Найти объект"));
  setFixedSize(425, 313);
  common::SetColorTPanel(this, kThemeColour);

  leNodeLabel = new QLabel(QStringLiteral("Искать:"), this);
  leNodeLabel->setFont(font());
  leNode = new QLineEdit(this);
  leNode->setObjectName(QStringLiteral("leNode"));
  leNode->setToolTip(QStringLiteral("Наберите несколько букв или цифр из\r\nназвания потребителя или корректора"));
  leNodeLabel->setBuddy(leNode);
  Button1 = new QPushButton(QStringLiteral("Выбрать"), this);
  Button1->setObjectName(QStringLiteral("Button1"));
  btnAsterisk = new QPushButton(QStringLiteral("*"), this);
  btnAsterisk->setObjectName(QStringLiteral("btnAsterisk"));
  btnAsterisk->setFixedWidth(28);
  // Enter belongs to the edit: no button of the window is a default button.
  for (QPushButton *b : {Button1, btnAsterisk}) {
    b->setAutoDefault(false);
    b->setDefault(false);
  }
  tvSearchTree = new QTreeWidget(this);
  tvSearchTree->setObjectName(QStringLiteral("tvSearchTree"));
  tvSearchTree->setHeaderHidden(true);
  tvSearchTree->setRootIsDecorated(false);
  tvSearchTree->setEditTriggers(QAbstractItemView::NoEditTriggers);
  dbgSearchGrid = new QTableView(this);
  dbgSearchGrid->setObjectName(QStringLiteral("dbgSearchGrid"));
  StatusBar1 = new QLabel(this);
  StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
  QFont small = StatusBar1->font();
  small.setPointSize(7);
  StatusBar1->setFont(small);
  StatusBar1->setFrameShape(QFrame::StyledPanel);
  ChangeTimer = new QTimer(this);
  ChangeTimer->setObjectName(QStringLiteral("ChangeTimer"));
  ChangeTimer->setSingleShot(true);

  auto *top = new QHBoxLayout;
  top->addWidget(leNodeLabel);
  top->addWidget(leNode, 1);
  top->addWidget(btnAsterisk);
  top->addWidget(Button1);
  // The grid stays behind the tree.
  auto *stack = new QStackedLayout;
  stack->addWidget(tvSearchTree);
  stack->addWidget(dbgSearchGrid);
  stack->setCurrentWidget(tvSearchTree);
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(6, 6, 6, 2);
  layout->addLayout(top);
  layout->addLayout(stack, 1);
  layout->addWidget(StatusBar1);

  connect(leNode, &QLineEdit::textChanged, this, [this] { leNodeChange(); });
  connect(ChangeTimer, &QTimer::timeout, this, [this] { ChangeTimerTimer(); });
  connect(btnAsterisk, &QPushButton::clicked, this, [this] { btnAsteriskClick(); });
  connect(Button1, &QPushButton::clicked, this, [this] { tvSearchTreeDblClick(); });
  connect(tvSearchTree, &QTreeWidget::itemDoubleClicked, this, [this] { tvSearchTreeDblClick(); });
  // Both widgets pass their keys through eventFilter, so one place decides what Enter, Esc and the
  // arrows do wherever the focus is.
  leNode->installEventFilter(this);
  tvSearchTree->installEventFilter(this);
}

TFindInTreeOrGridForm::~TFindInTreeOrGridForm() = default;

void TFindInTreeOrGridForm::SetTargetTree(common::TreeView *value)
{
  FTargetTree = value;
}

// The window title is the mode switch: SubordinateNodeSwiftly sets one that begins with
// "Подчинить", SelectNodeSwiftly one without it. Rewording that title would turn off the filtering
// of service folders in DoReFilter_Swiftly.
bool TFindInTreeOrGridForm::subordinationMode() const
{
  return windowTitle().contains(QStringLiteral("Подчинить"));
}

// The result is a copy that belongs to FResult, not a node of the target tree, and the next refill
// discards it. Null when the list has no current item.
TreeItem *TFindInTreeOrGridForm::ChosenNode() const
{
  return m_nodes.value(tvSearchTree->currentItem(), nullptr);
}

// Keeps FResult's selection and the list's current item in step. The map is keyed by list item,
// hence the search by value; a node that is not in it, null included, leaves the list without a
// current item.
void TFindInTreeOrGridForm::SelectResultNode(TreeItem *node)
{
  FResult.setSelected(node);
  for (auto it = m_nodes.constBegin(); it != m_nodes.constEnd(); ++it)
    if (it.value() == node) {
      tvSearchTree->setCurrentItem(it.key());
      return;
    }
  tvSearchTree->setCurrentItem(nullptr);
}

QString TFindInTreeOrGridForm::StatusText() const
{
  return StatusBar1->text();
}

void TFindInTreeOrGridForm::leNodeChange()
{
  // Each edit restarts the wait, so "к" and "ко" typed within half a second cause one refill, for
  // "ко".
  ChangeTimer->stop();
  if (leNode->text() != FLastFilterString) {
    FLastFilterString = leNode->text();
    const comm::Clock &c = clock ? *clock : comm::Clock::system();
    // Whatever the clock makes of the 500 ms, the timer waits at least 1 ms.
    ChangeTimer->start(int(qMax<qint64>(1, c.realMs(500))));
    // Stops a refill that is still scanning: its loop tests the flag before each node.
    FUserBreak = true;
  }
}

void TFindInTreeOrGridForm::ChangeTimerTimer()
{
  ChangeTimer->stop();
  // The refill is posted, so it starts from the event loop after the timer's handler has returned.
  // The posted call does nothing if the window is gone by then.
  QMetaObject::invokeMethod(this, [self = QPointer(this)] {
    if (self)
      self->WMRefilter();
  }, Qt::QueuedConnection);
}

void TFindInTreeOrGridForm::btnAsteriskClick()
{
  // The change of text starts the refill through leNodeChange; if the edit already holds "*", no
  // signal comes and the list stays as it is.
  leNode->setText(QStringLiteral("*"));
}

// The button and a double click are turned into Enter in the edit, so all three ways of choosing
// pass the same tests in leNodeKeyDown.
void TFindInTreeOrGridForm::tvSearchTreeDblClick()
{
  QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  QCoreApplication::sendEvent(leNode, &enter);
}

// Shows nodes processed, nodes visited, the size of the target tree and the minutes spent. With
// 150 visited, 30 of them skipped as matches in service folders, 4000 in the tree and 3 s gone,
// the fields are 120, 150, 4000 and 0.05.
void TFindInTreeOrGridForm::showStatus(int processed, int visited, qint64 startMs)
{
  const double minutes = double(QDateTime::currentMSecsSinceEpoch() - startMs) / 60000.0;
  StatusBar1->setText(QStringLiteral("%1|%2|%3|%4")
                          .arg(processed)
                          .arg(visited)
                          .arg(FTargetTree ? FTargetTree->count() : 0)
                          .arg(common::FormatFloat(QStringLiteral("#0.##"), minutes)));
}

// Rebuilds the list from FResult. The map is emptied together with the widget because its keys are
// the items just deleted; any current item is lost, so the caller has to select again.
void TFindInTreeOrGridForm::syncResultWidget()
{
  tvSearchTree->clear();
  m_nodes.clear();
  std::function<void(const TreeItem *, QTreeWidgetItem *)> add = [&](const TreeItem *node, QTreeWidgetItem *parent) {
    auto *item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(tvSearchTree);
    item->setText(0, node->text());
    m_nodes.insert(item, const_cast<TreeItem *>(node));
    for (int i = 0; i < node->count(); ++i)
      add(node->item(i), item);
  };
  for (int i = 0; i < FResult.topCount(); ++i)
    add(FResult.topNode(i), nullptr);
  tvSearchTree->expandAll();
}

// Refills the list: "*" copies the whole target tree, other text is searched node by node, and an
// empty text or a missing target leaves the list empty. An interrupted scan leaves the matches
// found so far.
void TFindInTreeOrGridForm::DoReFilter_Swiftly()
{
  ++m_refills;
  // Cleared at the start, so only an edit or a close that arrives during this refill can interrupt
  // it.
  FUserBreak = false;
  const QString text = leNode->text();
  QApplication::setOverrideCursor(Qt::WaitCursor);
  pumpMessages();
  FResult.BeginUpdateTree();
  FResult.clear();
  StatusBar1->setText(QStringLiteral("0"));
  common::TreeCopyCache cache;
  const qint64 start = QDateTime::currentMSecsSinceEpoch();
  int processed = 0, visited = 0;
  const bool subordinating = subordinationMode();
  if (!text.isEmpty() && FTargetTree) {
    if (text == QLatin1String("*")) {
      common::CopyTree(*FTargetTree, FResult);
      // When a new parent is being chosen, the folder of unsorted nodes is taken out of the copy,
      // if there is one.
      if (subordinating)
        if (TreeItem *unsorted = common::FindServiceFolderNode(FResult, common::TServiceNodeType::sntUnsorted))
          FResult.deleteNode(unsorted);
    } else {
      bool interrupted = false;
      for (TreeItem *node : FTargetTree->allNodes()) {
        // Events run before the flag is tested, so a key pressed during the scan stops it before
        // the next node is looked at.
        pumpMessages();
        if (FUserBreak) {
          interrupted = true;
          break;
        }
        ++visited;
        // A match is any part of the text in either case: "кот" finds "Котельная 5".
        if (node->text().contains(text, Qt::CaseInsensitive)) {
          if (subordinating && common::IsInsideOfServiceFolder(node)) {
            showStatus(processed, visited, start);
            continue;
          }
          common::CopyNodeWithoutChildren(node, FResult, cache);
        }
        ++processed;
        // Shows a partial list at every thousandth node visited. The update is closed before the
        // list is rebuilt and opened again afterwards, which keeps it paired with the
        // EndUpdateTree after the scan.
        if (visited % 1000 == 0) {
          FResult.EndUpdateTree();
          syncResultWidget();
          showStatus(processed, visited, start);
          pumpMessages();
          FResult.BeginUpdateTree();
        }
        showStatus(processed, visited, start);
      }
      if (!interrupted) {
        for (TreeItem *n : FResult.allNodes())
          n->setExpanded(true);
        // The first node is the fallback; the loop then prefers the first node whose own text
        // contains what was typed. An interrupted scan skips this choice.
        FResult.setSelected(FResult.getFirstNode());
        const auto nodes = FResult.allNodes();
        for (TreeItem *n : nodes)
          if (n->text().contains(text, Qt::CaseInsensitive)) {
            FResult.setSelected(n);
            break;
          }
      }
    }
  }
  showStatus(processed, visited, start);
  // The beep marks the end of a long scan. It counts nodes processed, not matches, and copying
  // with "*" leaves the count at 0.
  if (processed > 5000)
    QApplication::beep();
  FResult.EndUpdateTree();
  syncResultWidget();
  // The list items are new after the rebuild, so the selection has to be carried over to them.
  // Without a selected node the first one is taken.
  SelectResultNode(FResult.selected() ? FResult.selected() : FResult.getFirstNode());
  QApplication::restoreOverrideCursor();
  if (leNode->isVisible())
    leNode->setFocus();
  pumpMessages();
  StatusBar1->repaint();
  pumpMessages();
  // Clearing the flag does not lose an edit made during the refill, because that edit has also
  // started ChangeTimer.
  FUserBreak = false;
}

// Returns true when the key is used up here. Esc is tested before the empty list, so the window
// can be left without results, while Enter on an empty list chooses nothing.
bool TFindInTreeOrGridForm::leNodeKeyDown(int key)
{
  const int caret = leNode->cursorPosition();
  if (key == Qt::Key_Escape) {
    FUserBreak = true;
    reject();
    return true;
  }
  if (tvSearchTree->topLevelItemCount() == 0)
    return false;
  if (key == Qt::Key_Return || key == Qt::Key_Enter) {
    // With the right mouse button held, Enter is used up but does not accept.
    if (!(QApplication::mouseButtons() & Qt::RightButton))
      accept();
  } else if (key == Qt::Key_Down || key == Qt::Key_Up) {
    // The arrows are replayed to the list, so the user can move through the results while the
    // focus and the caret stay in the edit.
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QCoreApplication::sendEvent(tvSearchTree, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
    QCoreApplication::sendEvent(tvSearchTree, &release);
  } else {
    return false;
  }
  leNode->setCursorPosition(caret);
  return true;
}

bool TFindInTreeOrGridForm::eventFilter(QObject *watched, QEvent *event)
{
  if (event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent *>(event)->key();
    if (watched == leNode)
      return leNodeKeyDown(key);
    if (watched == tvSearchTree &&
        (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape)) {
      // Sending the key to the edit brings it back into this filter with the edit as the watched
      // object, and so to leNodeKeyDown. The list itself does not get the key.
      QKeyEvent copy(QEvent::KeyPress, key, Qt::NoModifier);
      QCoreApplication::sendEvent(leNode, &copy);
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

void TFindInTreeOrGridForm::keyPressEvent(QKeyEvent *event)
{
  // Enter and Esc are the edit's (a dialog would close on them by itself).
  if (event->key() == Qt::Key_Escape) {
    FUserBreak = true;
    reject();
    return;
  }
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
    return;
  QDialog::keyPressEvent(event);
}

void TFindInTreeOrGridForm::FormActivate()
{
  leNode->selectAll();
  StatusBar1->clear();
  // A key still held from the command that opened the window must not reach it.
  setEnabled(false);
  const comm::Clock &c = clock ? *clock : comm::Clock::system();
  QTimer::singleShot(int(c.realMs(500)), this, [this] {
    setEnabled(true);
    // Disabling the window took the focus from the edit, so it is given back here, unless the
    // window was accepted during the wait.
    if (result() == 0)
      leNode->setFocus();
  });
}

void TFindInTreeOrGridForm::showEvent(QShowEvent *event)
{
  QDialog::showEvent(event);
  FormActivate();
}

void TFindInTreeOrGridForm::closeEvent(QCloseEvent *event)
{
  FUserBreak = true;
  QDialog::closeEvent(event);
}

// Ends a scan that is still running and cancels a waiting refill, so that no new one is started by
// the timer after the window has closed.
void TFindInTreeOrGridForm::done(int r)
{
  FUserBreak = true;
  ChangeTimer->stop();
  QDialog::done(r);
}

namespace {

// The QPointer becomes null when the window is deleted, so FindInTreeOrGridForm can tell that it
// must create a new one.
QPointer<TFindInTreeOrGridForm> &theForm()
{
  static QPointer<TFindInTreeOrGridForm> form;
  return form;
}

}  // namespace

// Null when no window exists; unlike FindInTreeOrGridForm, this does not create one.
TFindInTreeOrGridForm *ExistingFindInTreeOrGridForm()
{
  return theForm();
}

TFindInTreeOrGridForm &FindInTreeOrGridForm()
{
  QPointer<TFindInTreeOrGridForm> &form = theForm();
  if (!form) {
    form = new TFindInTreeOrGridForm;
    // The window has no parent to delete it, so its deletion is tied to the end of the
    // application.
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, form, &QObject::deleteLater);
  }
  return *form;
}

// Goes down through nested customers and passes each device found to DeleteDeviceNodesChildren.
// The given node itself is not tested, only what lies under it, and children of other kinds are
// passed over.
void DeleteDeviceChildren(TreeItem *node)
{
  if (!node)
    return;
  for (int i = 0; i < node->count(); ++i) {
    TreeItem *child = node->item(i);
    if (common::IsDeviceNode(child))
      common::DeleteDeviceNodesChildren(child);
    else if (common::IsConsumerNode(child))
      DeleteDeviceChildren(child);
  }
}

namespace {

void _DoSelectNodeSwiftly(TFindInTreeOrGridForm &form, common::TreeView &tree)
{
  TreeItem *chosen = form.ChosenNode();
  if (!chosen)
    return;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  TreeItem *found = common::FindNodeByTextAndData(tree, chosen->text(), chosen->data());
  if (common::IsDeviceNode(found) && found->parent()) {
    TreeItem *top = tree.topItem();
    // The parent lies above the top visible node when the top node comes after it in display order.
    bool parentAbove = false;
    // The walk starts after the parent, so a parent that is itself the top visible node causes no
    // scrolling. With the parent at row 3 and the top at row 10, the walk meets the top and the
    // view moves up to row 3.
    if (top)
      for (TreeItem *n = found->parent()->getNext(); n; n = n->getNext())
        if (n == top) {
          parentAbove = true;
          break;
        }
    if (parentAbove)
      tree.setTopItem(found->parent());
  } else {
    showWholeCustomer(tree, found);
  }
  QApplication::restoreOverrideCursor();
  // This comes last because showWholeCustomer may leave the customer's last child selected.
  tree.setSelected(found);
}

// Moves the selected node of the tree under the customer chosen in the list.
bool _DoSubordinateNodeSwiftly(TFindInTreeOrGridForm &form, common::GasTreeDatabase &db, common::TreeView &tree)
{
  using common::MsgDlgType;
  TreeItem *chosen = form.ChosenNode();
  if (!chosen)
    return false;
  if (!common::IsConsumerNode(chosen)) {
    common::MessageDlgCenter(QStringLiteral("Узел возможно подчинить только потребителю"), MsgDlgType::Information,
                             QMessageBox::Ok);
    return false;
  }
  // The node to move is the tree's current selection, so the caller must select it first. Each
  // refusal below returns false before the tree is changed.
  TreeItem *source = tree.selected();
  TreeItem *target = common::FindNodeByTextAndData(tree, chosen->text(), chosen->data());
  if (!source)
    return false;
  if (!target) {
    // The list is a copy made at the last refill: the customer may be gone since.
    common::MessageDlgCenter(QStringLiteral("Потребитель \"") + chosen->text() +
                                 QStringLiteral("\" не найден в дереве. Обновите список."),
                             MsgDlgType::Information, QMessageBox::Ok);
    return false;
  }
  if (target == source) {
    common::MessageDlgCenter(QStringLiteral("Нельзя подчинить узел самому себе"), MsgDlgType::Information,
                             QMessageBox::Ok);
    return false;
  }
  // Moving a node under one of its own descendants would close the branch into a loop.
  if (target->hasAsParent(source)) {
    common::MessageDlgCenter(QStringLiteral("Нельзя подчинить узел дочернему!"), MsgDlgType::Information,
                             QMessageBox::Ok);
    return false;
  }
  if (source->parent() && source->parent()->text() == target->text()) {
    QApplication::beep();
    common::MessageDlgCenter(QStringLiteral("Узел уже подчинён этому потребителю"), MsgDlgType::Information,
                             QMessageBox::Ok);
    return false;
  }
  // Clears below the devices of the whole branch the node leaves, siblings included; a node
  // without a parent is handled as its own branch.
  DeleteDeviceChildren(source->parent() ? source->parent() : source);
  showWholeCustomer(tree, target);
  bool ok = true;
  tree.BeginUpdateTree();
  try {
    common::GasNode(source)->Subordinate(db, common::GasConsumer(target));
  } catch (const std::exception &e) {
    // The error is shown here and turned into false, so EndUpdateTree below still runs and the
    // caller can stop the remaining moves.
    ok = false;
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Неуспех"),
                    QStringLiteral("btnEditEntityClick error: ") + common::gasTreeErrorText(e), QMessageBox::Ok);
    box.exec();
  }
  tree.EndUpdateTree();
  if (common::TGasNode *moved = common::GasNode(tree.selected()))
    tree.setSelected(moved->TreeNode());
  return ok;
}

}  // namespace

void SelectNodeSwiftly(common::GasTreeDatabase *aDB, common::TreeView *aTargetTree)
{
  TFindInTreeOrGridForm &form = FindInTreeOrGridForm();
  // A missing tree is refused before the window opens. The settings that follow must precede exec,
  // because the shared window still holds those of its last use.
  if (!aTargetTree)
    throw common::GasTreeError(QStringLiteral("not Assigned(aTargetTree)"));
  form.SetTargetTree(aTargetTree);
  form.FTargetDB = aDB;
  form.setWindowTitle(QStringLiteral("Найти объект"));
  form.leNodeLabel->setText(QStringLiteral("Искать:"));
  if (form.exec() == QDialog::Accepted)
    _DoSelectNodeSwiftly(form, *aTargetTree);
}

// True only after the commit has succeeded. A null aNode or aDB still lets the window open, but
// the choice then has no effect.
bool SubordinateNodeSwiftly(common::GasTreeDatabase *aDB, common::TreeView *aTargetTree, TreeItem *aNode,
                            const QPoint &mouse)
{
  TFindInTreeOrGridForm &form = FindInTreeOrGridForm();
  form.move(mouse);
  if (!aTargetTree)
    throw common::GasTreeError(QStringLiteral("Assigned(aTargetTree)"));
  form.SetTargetTree(aTargetTree);
  form.FTargetDB = aDB;
  form.setWindowTitle(QStringLiteral("Подчинить объект - «") + (aNode ? aNode->text() : QString()) + u'»');
  form.leNodeLabel->setText(QStringLiteral("Искать другого потребителя:"));
  if (form.exec() != QDialog::Accepted || !aNode || !aDB)
    return false;
  std::vector<TreeItem *> nodes{aNode};
  if (common::IsDeviceNode(aNode))
    common::AddSameDeviceSiblings(nodes);
  // The flows of a device move together: one transaction, and the first failure stops the rest.
  common::gastreedb::Transaction transaction(*aDB);
  bool ok = true;
  // Each node is selected because _DoSubordinateNodeSwiftly takes its source from the selection.
  // If the second of three fails, the third is selected but not moved, and the commit is not
  // reached.
  for (auto it = nodes.rbegin(); it != nodes.rend(); ++it) {
    aTargetTree->setSelected(*it);
    if (ok)
      ok = _DoSubordinateNodeSwiftly(form, *aDB, *aTargetTree);
  }
  if (!ok)
    return false;
  try {
    transaction.commit();
  } catch (const std::exception &e) {
    common::MessageDlgCenter(common::gasTreeErrorText(e), common::MsgDlgType::Error, QMessageBox::Ok);
    return false;
  }
  return true;
}

void TFindInTreeDialogs::SelectNodeSwiftly(common::GasTreeView &tree)
{
  // The namespace is needed: the bare name would find this member function instead of the free
  // one.
  gui::SelectNodeSwiftly(&m_db, &tree);
}

bool TFindInTreeDialogs::SubordinateNodeSwiftly(common::GasTreeView &tree, const std::vector<TreeItem *> &nodes)
{
  if (nodes.empty())
    return false;
  // Only the first node is handed over; for a device, the called function gathers the others that
  // belong with it.
  return gui::SubordinateNodeSwiftly(&m_db, &tree, nodes.front(), QCursor::pos());
}

}  // namespace quorvel::analysis::gui

namespace quorvel::analysis::gui {

// The tree is taken from the parent node, so the parent must belong to one. The number is narrowed
// to int and has to fit its range.
void TFindInTreeDialogs::EditVirtualDevice(TreeItem *parent, qint64 virtualNumber)
{
  TVirtPropsForm editor(QApplication::activeWindow());
  editor.Database = &m_db;
  editor.Tree = common::gasTreeOf(parent);
  editor.Execute(parent, int(virtualNumber));
}

}  // namespace quorvel::analysis::gui
