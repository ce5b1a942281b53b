/*
 * Runs the configurator's main window, with the topology tree on the left and an MDI area on the
 * right. The constructor publishes the data module, the MDI area and the tree in the shared
 * TTopologyWindows object and installs the editor hooks; the destructor takes all of this back.
 * actFileConnectToDB then logs in, opens the tables and builds the tree. A choice in the tree goes
 * through TreeNodeChosen to actEditPropertiesExecute, which opens a list window, the system
 * parameters or an object editor. Commands that may throw run inside RunShowingErrors, so that the
 * error ends in a message box.
 */
#include "topology/gui/TopologyMainForm.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QScreen>
#include <QSplitter>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "comm/Clock.h"
#include "common/AtpLibrary.h"
#include "common/DbConnect.h"
#include "common/QuorvelIni.h"
#include "common/ServerLogin.h"
#include "common/Utils.h"
#include "common/WinPath.h"
#include "common/gui/HelpFile.h"
#include "common/gui/MessageDlgCenter.h"
#include "common/gui/PanelLook.h"
#include "common/gui/ServerLoginForm.h"
#include "common/gui/WindowRoutines.h"
#include "platform/AppFolder.h"
#include "topology/gui/ObjGridForm.h"
#include "topology/gui/ObjectPropsEditor.h"
#include "topology/gui/PickDialogs.h"
#include "topology/gui/SysParamsForm.h"

namespace quorvel::topology {

TMainForm::TMainForm(QWidget *parent) : QMainWindow(parent)
{
  setObjectName(QStringLiteral("MainForm"));
  setWindowTitle(kTopologyCaption);
  // The window with its frame: at least 1024 x 768 and 80 % of the screen; the frame is taken off when it is
  // known (showEvent).
  setMinimumSize(kMinimumWindowSize);
  // Each side is the larger of the minimum and 80 % of the screen. A 1920 x 1080 screen gives 1536
  // x 864; on 1280 x 900 the height would be 720, so the result is 1024 x 768.
  if (const QScreen *screen = QGuiApplication::primaryScreen())
    resize(std::max(kMinimumWindowSize.width(), screen->size().width() * 80 / 100),
           std::max(kMinimumWindowSize.height(), screen->size().height() * 80 / 100));
  // Kept as a replaceable function, so the code that follows a call to it must also work when it
  // returns.
  EndProgram = [](int code) { common::KillTheProcess(code); };

  MdiArea = new QMdiArea;
  MdiArea->setObjectName(QStringLiteral("MdiArea"));
  MdiArea->setBackground(QColor(0x3F, 0x59, 0x73).darker(160));
  tvTopology = new QTreeWidget;
  tvTopology->setObjectName(QStringLiteral("tvTopology"));
  tvTopology->setHeaderHidden(true);
  tvTopology->setRootIsDecorated(true);
  tvTopology->setEditTriggers(QAbstractItemView::NoEditTriggers);
  tvTopology->setSelectionBehavior(QAbstractItemView::SelectRows);
  tvTopology->setContextMenuPolicy(Qt::NoContextMenu);
  // Lets eventFilter see the tree's key presses before the tree handles them.
  tvTopology->installEventFilter(this);
  auto *LeftPanel = new QWidget;
  LeftPanel->setObjectName(QStringLiteral("LeftPanel"));
  auto *leftLayout = new QVBoxLayout(LeftPanel);
  leftLayout->setContentsMargins(0, 0, 0, 0);
  leftLayout->addWidget(tvTopology);
  auto *VertSplitter = new QSplitter(Qt::Horizontal);
  VertSplitter->setObjectName(QStringLiteral("VertSplitter"));
  VertSplitter->addWidget(LeftPanel);
  VertSplitter->addWidget(MdiArea);
  // Extra width goes to the MDI area when the window grows; the tree starts at 260 pixels and
  // keeps its width.
  VertSplitter->setStretchFactor(1, 1);
  VertSplitter->setSizes({260, width() - 260});
  setCentralWidget(VertSplitter);

  const auto action = [this](const char *name, const QString &text, const QKeySequence &key = {}) {
    auto *a = new QAction(text, this);
    a->setObjectName(QLatin1String(name));
    if (!key.isEmpty())
      a->setShortcut(key);
    // Adding the action to the window itself keeps its shortcut working even when no menu or
    // toolbar holds it, as with actKeyFocusTree.
    addAction(a);
    return a;
  };
  actFileExit = action("actFileExit", QStringLiteral("Выход"), QKeySequence(Qt::Key_F10));
  actEditProperties = action("actEditProperties", QStringLiteral("Свойства..."));
  actEditDelete = action("actEditDelete", QStringLiteral("Удалить"));
  actEditNew = action("actEditNew", QStringLiteral("Создать..."));
  actEditNew->setEnabled(false);
  actSettings = action("actSettings", QStringLiteral("Параметры"));
  actViewLog = action("actViewLog", QStringLiteral("Журнал событий"));
  actViewMimic = action("actViewMimic", QStringLiteral("Мнемосхема"));
  for (QAction *inactive : {actSettings, actViewLog, actViewMimic})
    inactive->setEnabled(false);
  actWindowCascade = action("actWindowCascade", QStringLiteral("Окна каскадом"));
  actWindowTile = action("actWindowTile", QStringLiteral("Окна рядом"));
  actWindowCloseAll = action("actWindowCloseAll", QStringLiteral("Закрыть все"));
  actWindowCloseAllButThis = action("actWindowCloseAllButThis", QStringLiteral("Закрыть все кроме активного"));
  actWindowMinimizeAll = action("actWindowMinimizeAll", QStringLiteral("Свернуть все"));
  actWindowRestore = action("actWindowRestore", QStringLiteral("Восстановить все"));
  actHelpContents = action("actHelpContents", QStringLiteral("Руководство пользователя"), QKeySequence(Qt::Key_F11));
  actHelpAbout = action("actHelpAbout", QStringLiteral("&О программе"), QKeySequence(Qt::Key_F12));
  DeveloperGUIAction = action("DeveloperGUIAction", QStringLiteral("actDeveloperGUI"),
                              QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::ALT | Qt::Key_D));
  actKeyFocusTree = action("actKeyFocusTree", QString(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::ALT | Qt::Key_T));

  QMenuBar *bar = menuBar();
  bar->setObjectName(QStringLiteral("ActionMainMenuBar1"));
  bar->installEventFilter(this);
  QMenu *file = bar->addMenu(QStringLiteral("Файл"));
  file->addAction(actFileExit);
  QMenu *window = bar->addMenu(QStringLiteral("&Окно"));
  window->addActions({actWindowCascade, actWindowTile});
  window->addSeparator();
  window->addActions({actWindowCloseAll, actWindowCloseAllButThis});
  window->addSeparator();
  window->addActions({actWindowMinimizeAll, actWindowRestore});
  QMenu *help = bar->addMenu(QStringLiteral("Справка"));
  help->addActions({actHelpContents, actHelpAbout});
  QToolBar *tools = addToolBar(QStringLiteral("Панель инструментов"));
  tools->setObjectName(QStringLiteral("ToolBar"));
  tools->setMovable(false);
  tools->setToolButtonStyle(Qt::ToolButtonTextOnly);
  tools->addAction(actEditProperties);
  tools->addAction(actSettings);

  // Exit goes through close(), so closeEvent still closes the editors and child windows first.
  connect(actFileExit, &QAction::triggered, this, &QWidget::close);
  connect(actEditProperties, &QAction::triggered, this, [this] { RunShowingErrors([this] { actEditPropertiesExecute(); }); });
  // The active list window is looked up when the command runs, not when it is connected. With no
  // list window active the pointer is null and DeleteTopologyObject returns at once.
  connect(actEditDelete, &QAction::triggered, this,
          [] { RunShowingErrors([] { DeleteTopologyObject(ActiveObjectsGridForm(), true); }); });
  connect(actWindowCascade, &QAction::triggered, MdiArea, &QMdiArea::cascadeSubWindows);
  connect(actWindowTile, &QAction::triggered, MdiArea, &QMdiArea::tileSubWindows);
  connect(actWindowCloseAll, &QAction::triggered, this, [this] { closeAllChildren(false); });
  connect(actWindowCloseAllButThis, &QAction::triggered, this, [this] { closeAllChildren(true); });
  connect(actWindowMinimizeAll, &QAction::triggered, this, [this] {
    for (QMdiSubWindow *sub : MdiArea->subWindowList())
      sub->showMinimized();
  });
  connect(actWindowRestore, &QAction::triggered, this, [this] {
    for (QMdiSubWindow *sub : MdiArea->subWindowList())
      sub->showNormal();
  });
  connect(actHelpContents, &QAction::triggered, this,
          [this] { common::OpenHelpFile(this, QStringLiteral("Quorvel1000_manual.pdf")); });
  connect(actHelpAbout, &QAction::triggered, this, [this] { common::DoShowAbout(windowTitle()); });
  connect(DeveloperGUIAction, &QAction::triggered, this, [] {
    common::MessageDlgCenter(QStringLiteral("Developer GUI switching!"), common::MsgDlgType::Information, QMessageBox::Ok);
  });
  connect(actKeyFocusTree, &QAction::triggered, tvTopology, [this] { tvTopology->setFocus(); });
  // The clicked item is not passed on; TreeNodeChosen reads the tree's current item, so mouse and
  // keyboard share one path.
  connect(tvTopology, &QTreeWidget::itemDoubleClicked, this, [this] { TreeNodeChosen(); });

  // These pointers must be set before any list or editor opens: ShowInFrame looks for the MDI area
  // here, and the object functions dereference DataMod without a null check.
  TTopologyWindows &w = TTopologyWindows::Instance();
  w.DataMod = &m_dm;
  w.MdiArea = MdiArea;
  w.Tree = tvTopology;
  TObjectPropsEditorForm::PlaceInFrame = [](TObjectPropsEditorForm &editor) { ShowInFrame(&editor); };
  // The pointer serves only for comparison and is not dereferenced, so a list window that has been
  // closed meanwhile does no harm: its QPointer is null and no kind matches. The caller must pass
  // the address of the TObjectsGridForm itself.
  TObjectPropsEditorForm::CheckMasterGridState = [](void *gridForm) {
    TTopologyWindows &refs = TTopologyWindows::Instance();
    for (TListKind kind : {TListKind::Servers, TListKind::Modems, TListKind::Devices, TListKind::DevicesMMS,
                           TListKind::Groups, TListKind::MobileOperators})
      if (refs.GridFormRef(kind) && refs.GridFormRef(kind).data() == gridForm)
        refs.GridFormRef(kind)->CheckMasterGridState();
  };
  TObjectPropsEditorForm::CheckCorrectorTypeAgainstDevices = [](TObjectPropsEditorForm &editor) {
    topology::CheckCorrectorTypeAgainstDevices(editor);
  };
  InstallTopologyPickDialogs(m_dm);
}

// Child windows are deleted here by hand because they use m_dm and m_db. Those members are
// destroyed right after this body, while QWidget would delete the remaining children only later,
// in the base class destructor.
TMainForm::~TMainForm()
{
  for (QMdiSubWindow *sub : MdiArea->subWindowList())
    delete sub;
  // Catches editors that were not inside a subwindow. The loop runs over a copy because deleting
  // an editor can change the session's list; for other window kinds the cast gives null, and
  // deleting null does nothing.
  for (TSessionWindow *editor : std::vector<TSessionWindow *>(TTopologySession::Instance().Windows()))
    delete dynamic_cast<TObjectPropsEditorForm *>(editor);
  // The hooks are static and outlive this window, so they are cleared together with the shared
  // pointers. With MdiArea null, ShowInFrame falls back to showing separate windows.
  TObjectPropsEditorForm::PlaceInFrame = nullptr;
  TObjectPropsEditorForm::CheckMasterGridState = nullptr;
  TObjectPropsEditorForm::CheckCorrectorTypeAgainstDevices = nullptr;
  TTopologyWindows::Instance() = TTopologyWindows();
}

bool TMainForm::actFileConnectToDB()
{
  // The window stays disabled during the login, so no command can reach tables that are not open
  // yet. Each way out has to enable it again.
  setEnabled(false);
  bool connected = false;
  try {
    common::GuiDbConnectPrompt prompt(this);
    if (!common::ConnectToQuorvel_DB(m_db, common::kStorageServerFB, false, true, QString(), m_login, prompt))
      throw common::Error(QStringLiteral("Не удалось подключиться к БД"));
    // A refusal has its own handler: it shows the fixed text instead of the exception's and
    // returns here, so the outer handler does not show a second message.
    try {
      common::AbortIfServerAccessDenied(m_db, m_login, prompt, QStringLiteral("Quorvel_TPL"));
    } catch (const std::exception &) {
      common::MessageDlgCenter(kTopologyCannotGoOn, common::MsgDlgType::Error, QMessageBox::Ok);
      // Enabled before EndProgram, since a replacement for EndProgram may return and leave the
      // window in use.
      setEnabled(true);
      EndProgram(kTopologyRefusedExitCode);
      return false;
    }
    // The tables are opened first, then the tree is built, and last the list windows that already
    // exist reload their rows from the new connection.
    m_dm.OpenAll();
    BuildTopologyTreeSkeleton(tvTopology);
    TTopologyWindows &w = TTopologyWindows::Instance();
    for (TListKind kind : {TListKind::Servers, TListKind::Modems, TListKind::Devices, TListKind::DevicesMMS,
                           TListKind::Groups, TListKind::MobileOperators})
      if (w.GridFormRef(kind))
        w.GridFormRef(kind)->ReopenMaster();
    connected = true;
  } catch (const std::exception &e) {
    TopologyMessage(QStringLiteral("Не удалось подключиться к БД!\r(\"") + QString::fromUtf8(e.what()) +
                        QStringLiteral("\")\r\r") + kTopologyCannotGoOn,
                    QStringLiteral("Подключение к БД"), QMessageBox::Critical);
  }
  setEnabled(true);
  QApplication::processEvents();
  if (!connected)
    EndProgram(kTopologyRefusedExitCode);
  return connected;
}

// Lets through only the nodes that stand for a list or the system parameters. Without this filter
// a double click on a heading such as "Справочники" would reach the last branch of
// actEditPropertiesExecute and open an editor for the active list's object.
void TMainForm::TreeNodeChosen()
{
  TTopologyWindows &w = TTopologyWindows::Instance();
  QTreeWidgetItem *node = tvTopology->currentItem();
  if (!node)
    return;
  for (QTreeWidgetItem *list : {w.ServersNode, w.ModemsNode, w.DevicesNode, w.DevicesMMSNode, w.GroupsNode,
                                w.OperatorsNode, w.SysParamsNode})
    if (node == list) {
      RunShowingErrors([this] { actEditPropertiesExecute(); });
      return;
    }
}

// The selected tree node takes precedence over the active list window: while a list node is
// current, the command opens that list, and only another node leads to the object editor.
void TMainForm::actEditPropertiesExecute()
{
  TTopologyWindows &w = TTopologyWindows::Instance();
  QTreeWidgetItem *node = tvTopology->currentItem();
  if (!node)
    return;
  if (node == w.ServersNode)
    OpenList(TListKind::Servers);
  else if (node == w.ModemsNode)
    OpenList(TListKind::Modems);
  else if (node == w.GroupsNode)
    OpenList(TListKind::Groups);
  else if (node == w.OperatorsNode)
    OpenList(TListKind::MobileOperators);
  else if (node == w.SysParamsNode)
    OpenSystemParams();
  else if (node->text(0).contains(QStringLiteral("Приборы")))
    OpenList(node->text(0).contains(QLatin1String("MMS")) ? TListKind::DevicesMMS : TListKind::Devices);
  else {
    const TObjectRef ref = MasterObjectOfActiveGrid();
    TObjectsGridForm *grid = ActiveObjectsGridForm();
    TObjectPropsEditorForm *editor = EditTopologyObject(m_dm, ref.Kind, ref.Name, ref.ID);
    // Ties the editor to the list window that was active when it was opened; grid is null if there
    // was none. EditTopologyObject may return no editor, hence the check.
    if (editor)
      editor->_ParentDBObject()->GridForm = grid;
  }
}

TObjectsGridForm *TMainForm::OpenList(TListKind kind)
{
  // A reference to the shared slot, not a copy. The result of new is not stored here, so the code
  // relies on the constructor to enter the form in this slot before ref is used below.
  QPointer<TObjectsGridForm> &ref = TTopologyWindows::Instance().GridFormRef(kind);
  if (!ref)
    new TObjectsGridForm(m_dm, kind);
  // Done for an existing window too, so choosing the list again also refreshes it from the
  // database.
  ref->ReopenMaster();
  ref->CheckMasterGridState();
  ShowInFrame(ref);
  return ref;
}

TSystemParamsForm *TMainForm::OpenSystemParams()
{
  QPointer<TSystemParamsForm> &ref = TTopologyWindows::Instance().SystemParamsForm;
  // The values are loaded only for a new form. Choosing the node again brings the open window
  // forward with its unsaved edits intact.
  if (!ref) {
    ref = new TSystemParamsForm(m_db);
    ref->Load();
  }
  ShowInFrame(ref);
  return ref;
}

void TMainForm::closeAllChildren(bool keepActive)
{
  QMdiSubWindow *active = MdiArea->currentSubWindow();
  QList<QMdiSubWindow *> subs = MdiArea->subWindowList();
  // Walks a copy of the list from its end, so windows that vanish while closing do not disturb the
  // loop.
  for (auto it = subs.rbegin(); it != subs.rend(); ++it) {
    if (keepActive && *it == active)
      continue;
    // An exception from one window is swallowed so that the others are still closed.
    try {
      (*it)->close();
    } catch (const std::exception &) {
    }
  }
}

void TMainForm::closeEvent(QCloseEvent *event)
{
  // Editors are closed before the list windows, again over a copy of the session's list. Pending
  // events are processed after each one, so the effects of one close settle before the next
  // begins.
  for (TSessionWindow *w : std::vector<TSessionWindow *>(TTopologySession::Instance().Windows()))
    if (auto *editor = dynamic_cast<TObjectPropsEditorForm *>(w)) {
      editor->close();
      QApplication::processEvents();
    }
  comm::Clock::system().wait(100);
  closeAllChildren(false);
  comm::Clock::system().wait(100);
  QMainWindow::closeEvent(event);
}

void TMainForm::showEvent(QShowEvent *event)
{
  if (!m_coloured) {
    common::SetColorTPanel(this, kTopologyPanelColor);
    common::DeleteQuorvelRBevelEdges(this);
    m_coloured = true;
  }
  QMainWindow::showEvent(event);
  // The frame's size is known only once the window is shown, so the fitting comes after the base
  // class call. The flag is set first, so a further show event does not start it again.
  if (!m_fitted) {
    m_fitted = true;
    // The sizes count the frame, and the window with its frame stays on the screen.
    common::FitWindowToScreenWithItsFrame(this, [this] {
      // Qt's minimum size leaves out the frame, so the frame is subtracted. With a frame of 16 x
      // 39 in total, 1024 x 768 becomes 1008 x 729.
      const QSize frame = frameGeometry().size() - size();
      setMinimumSize(kMinimumWindowSize - frame);
      common::FitWindowToScreen(this);
    });
  }
}

bool TMainForm::eventFilter(QObject *watched, QEvent *event)
{
  if (watched == tvTopology && event->type() == QEvent::KeyPress) {
    const auto *key = static_cast<QKeyEvent *>(event);
    if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && key->modifiers() == Qt::NoModifier) {
      TreeNodeChosen();
      // Returning true consumes the key, so the tree does not act on it as well.
      return true;
    }
  }
  // A double click on the menu bar shows the current child window's title. The event is not
  // consumed and still goes on to the menu bar.
  if (watched == menuBar() && event->type() == QEvent::MouseButtonDblClick) {
    QMdiSubWindow *sub = MdiArea->currentSubWindow();
    if (sub && !sub->windowTitle().isEmpty())
      common::MessageDlgCenter(sub->windowTitle(), common::MsgDlgType::Information, QMessageBox::Ok);
  }
  return QMainWindow::eventFilter(watched, event);
}

}  // namespace quorvel::topology
