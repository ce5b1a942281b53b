/*
 * Drives the reader's main window over a copy of the template database and checks the tree, the
 * stored rows, the ini files and the messages to other programs. The TreeWindow fixture fills the
 * database through one connection, and open() then builds the form on a second one, so checks of
 * stored data go through count(), which commits first to see the form's changes. Tests call the
 * form's handlers directly; a handler that shows a modal window blocks, so the answers are queued
 * in a ModalDriver beforehand, in the order the windows come. Bus windows play the analysis
 * program and collect the codes sent to it.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QRadioButton>
#include <QTest>

#include "analysis/gui/CustProps.h"
#include "analysis/gui/ChangeDevForm.h"
#include "analysis/gui/Lis200ReportFrame.h"
#include "analysis/gui/TreeDragDrop.h"
#include "comm/CommClass.h"
#include "common/ConnectParams.h"
#include "common/IniFile.h"
#include "common/DbConnectPrompt.h"
#include "common/QuorvelIni.h"
#include "common/ServerLogin.h"
#include "common/gui/ColorTabPageControl.h"
#include "common/gui/GasTreeWidget.h"
#include "common/gui/ThemeColors.h"
#include "common/gui/PanelSliding.h"
#include "common/gui/ValueListEditor.h"
#include "platform/MessageBus.h"
#include "reader/ReaderState.h"
#include "reader/gui/FormConnectWithDevice.h"
#include "reader/gui/FormReadOut.h"
#include "reader/gui/FrameEditingConnectionOptions.h"
#include "reader/gui/FrameQuorvelADP.h"
#include "reader/gui/ReaderEditing.h"
#include "readout/ReadoutContext.h"
#include "support/ModalDriver.h"
#include "support/ProgramFolder.h"
#include "TreeTestSupport.h"

using namespace quorvel;
using namespace quorvel::reader;
using common::TreeItem;
using testsupport::ModalDriver;

namespace {

// Notes messages instead of showing them, refuses each confirmation and gives no password. A
// server login that asks through it therefore counts as cancelled, which the fall-back test of the
// database page relies on.
struct RecordingPrompt : common::DbConnectPrompt {
  QStringList messages;
  void message(common::MsgDlgType, const QString &text, const QString & = {}) override { messages << text; }
  bool confirm(const QString &, const QString &) override { return false; }
  std::optional<QString> askServerPassword(common::FirebirdDatabase &) override { return std::nullopt; }
};

// The analysis program's two windows, as the bus shows them.
struct AnalysisPeers {
  // Both windows have the same class name and differ only in the title, so a sender that stops at
  // the first match would miss one; bothGot() shows that.
  platform::BusWindow local{QStringLiteral("TQuorvel_DataAnForm"), QStringLiteral("КВОРВЕЛ - Анализ данных - Локальная БД")};
  platform::BusWindow server{QStringLiteral("TQuorvel_DataAnForm"),
                             QStringLiteral("КВОРВЕЛ - Анализ данных - Серверная БД")};
  QList<int> localCodes, serverCodes;
  AnalysisPeers()
  {
    // The lambdas write to the lists of this very object; the windows that fire them are its
    // members and end with it.
    QObject::connect(&local, &platform::BusWindow::messageReceived, [this](int c, qint64, qint64) { localCodes << c; });
    QObject::connect(&server, &platform::BusWindow::messageReceived, [this](int c, qint64, qint64) { serverCodes << c; });
  }
  // Runs the event loop until both lists hold the code, for at most 10 seconds. The lists are
  // never cleared, so a code that came before the call counts as well.
  bool bothGot(int code)
  {
    return QTest::qWaitFor([&] { return localCodes.contains(code) && serverCodes.contains(code); }, 10000);
  }
};

TFrameEditingConnectionOptions *connectionEditor(TFormReadOut &form)
{
  return form.editing->FrameEditingConnectionOptions.data();
}

// Fixture with the customers Альфа (with Цех below it) and Бета, five device rows and a virtual
// device. SetUp builds no window: the test calls open() itself, after preparing whatever rows, ini
// values or password the window should start with.
class TreeWindow : public treetest::TreeDb {
protected:
  void SetUp() override
  {
    TreeDb::SetUp();
    alpha = addCust("Альфа");
    workshop = addCust("Цех", "ek", alpha);
    beta = addCust("Бета");
    // Two rows with one device number make a two-flow EK290. The tree shows them as "№ 123456.1"
    // and "№ 123456.2", while the one-flow devices appear without a suffix.
    addDevice(123456, 1, "EK290", alpha, 11);
    addDevice(123456, 2, "EK290", alpha, 12);
    addDevice(223456, 1, "ET211", beta);
    // The two TC220 differ in one point: 423456 becomes a member of the virtual device below and
    // so may not be moved or deleted, while 323456 is free.
    addDevice(323456, 1, "TC220", beta, 31);
    addDevice(423456, 1, "TC220", beta, 41);
    addVirtual(beta, "Сумма", 423456);
    // The fall-back test of the database page expects to find this user unchanged after a
    // cancelled server login.
    login.CurrentSequrityUser = QStringLiteral("LocalUser");
  }
  void TearDown() override
  {
    // The form goes first because it holds pointers to dm and the other services; its database is
    // closed before the base fixture tears down.
    form.reset();
    dm.IBDatabase1.close();
    TreeDb::TearDown();
  }
  // Opens the local copy unless a name is given, here a server path. The password member is read
  // at this moment, so a test that needs another one sets it beforehand.
  void open(const QString &name = {})
  {
    ASSERT_TRUE(common::OpenInterbaseDatabase(dm.IBDatabase1, name.isEmpty() ? dbPath() : name, "SYSDBA",
                                              password));
    TFormReadOut::Services s;
    // The form gets plain pointers to the fixture's members, so a test sees the state the window
    // works on and can change it between calls.
    s.dm = &dm;
    s.state = &state;
    s.ctx = &ctx;
    s.login = &login;
    s.prompt = &prompt;
    form = std::make_unique<TFormReadOut>(s);
  }
  // The window's own tree, not the inherited member tree, which this fixture leaves unfilled.
  // Usable only after open().
  common::GasTreeView &wtree() { return form->pnlwthtrvw1->tvUchet()->tree(); }
  // Null when no node has exactly this text; the deletion test uses that to show that a node is
  // gone.
  TreeItem *wnode(const QString &text)
  {
    return common::FindNodeByCondition(wtree(), [&](const TreeItem *n) { return n->text() == text; });
  }
  // Same layout as dump(), but of the window's tree. Equal dumps before and after a command mean
  // that names, order and nesting stayed as they were.
  QStringList wdump()
  {
    QStringList out;
    for (TreeItem *n : wtree().allNodes())
      out << QString(n->level() * 2, QLatin1Char(' ')) + n->text();
    return out;
  }
  // Looked up by type among the children of the tree widget, since the tests call its drag
  // handlers without real mouse events.
  analysis::gui::TTreeViewDragNDropTools *tools()
  {
    return form->pnlwthtrvw1->tvUchet()->findChild<analysis::gui::TTreeViewDragNDropTools *>();
  }
  // The dragged node is the selected one; FTreeDragOver gets only the target. The call therefore
  // changes the selection but moves nothing.
  bool canDrop(const QString &source, const QString &target)
  {
    wtree().setSelected(wnode(source));
    return tools()->FTreeDragOver(wnode(target));
  }

  testsupport::TempAppFolder app;
  ReaderState state;
  readout::ReadoutContext ctx;
  common::LoginState login;
  RecordingPrompt prompt;
  TDM dm;
  // The server tests replace or reuse this; for the local copy it stays the one TreeDb connects
  // with.
  QString password = QStringLiteral("masterkey");
  // Declared after the objects it points to, so that it would be destroyed before them even
  // without the reset in TearDown.
  std::unique_ptr<TFormReadOut> form;
  int alpha = 0, workshop = 0, beta = 0;
};

}  // namespace

// The refusals have permitted counterparts: 423456 and 323456 are both TC220 of Бета dragged to
// Альфа, so only the membership in the virtual device makes the difference.
TEST_F(TreeWindow, DragConstraintsOfTheReader)
{
  open();
  // A service folder cannot be dragged itself; the next two lines show that it takes no customer
  // either.
  EXPECT_FALSE(canDrop("Обработанные", "Альфа"));
  EXPECT_FALSE(canDrop("Цех", "Импортированные"));
  EXPECT_FALSE(canDrop("Цех", "Обработанные"));
  EXPECT_FALSE(canDrop("Цех", "TC220 № 323456"));            // onto a device
  EXPECT_FALSE(canDrop("Сумма", "Альфа"));                    // a virtual device
  EXPECT_FALSE(canDrop("TC220 № 423456", "Альфа"));           // a member of a virtual device
  EXPECT_TRUE(canDrop("TC220 № 323456", "Альфа"));
  EXPECT_TRUE(canDrop("Цех", "Бета"));
}

TEST_F(TreeWindow, DropAnsweredNoChangesNothing)
{
  open();
  const QStringList before = wdump();
  ModalDriver driver;
  // Queued before the drop, because FTreeDragDrop returns only after its question has been
  // answered.
  driver.then(driver.message(QMessageBox::No));
  wtree().setSelected(wnode("Цех"));
  tools()->FTreeDragDrop(wnode("Бета"));
  // The driver notes a box as title, a bar and the text, so one comparison covers both as well as
  // the number of boxes.
  EXPECT_EQ(driver.boxes, QStringList({"Предупреждение|Подчинить узел «Цех» к узлу «Бета»?"}));
  EXPECT_EQ(wdump(), before);
  ASSERT_TRUE(wtree().selected());
  EXPECT_EQ(wtree().selected()->text(), "Цех");
  // The flag is set by the attempt itself, even though the answer was No.
  EXPECT_TRUE(state.bDraGNDroped);
  // The window could look unchanged while the row was written, so the stored parent is checked
  // too.
  EXPECT_EQ(count("select ParentCust from Cust where CustNum = :p1", {workshop}), alpha);
}

TEST_F(TreeWindow, DroppedFlowOfEk290TakesTheOtherFlowAlong)
{
  open();
  ModalDriver driver;
  // One Yes for each of the two drops: the question about the dragged flow also covers the flow
  // that goes along. The check of pending() at the end shows that both were used.
  driver.then(driver.message(QMessageBox::Yes)).then(driver.message(QMessageBox::Yes));
  wtree().setSelected(wnode("EK290 № 123456.1"));
  tools()->FTreeDragDrop(wnode("Бета"));
  EXPECT_EQ(wnode("EK290 № 123456.1")->parent()->text(), "Бета");
  EXPECT_EQ(wnode("EK290 № 123456.2")->parent()->text(), "Бета");
  // The selection ends on the flow that was taken along, not on the one that was dragged.
  EXPECT_EQ(wtree().selected()->text(), "EK290 № 123456.2");
  EXPECT_EQ(count("select count(*) from Devices where DevNum = 123456 and CustNum = :p1", {beta}), 2);

  // A customer dropped onto another: stored as its parent.
  wtree().setSelected(wnode("Цех"));
  tools()->FTreeDragDrop(wnode("Бета"));
  EXPECT_EQ(wnode("Цех")->parent()->text(), "Бета");
  EXPECT_EQ(count("select ParentCust from Cust where CustNum = :p1", {workshop}), beta);
  EXPECT_EQ(driver.pending(), 0);
}

TEST_F(TreeWindow, ClicksWriteTheSelectionKindUnlessAConnectionIsOpen)
{
  open();
  QList<int> expanded;
  state.kQS = 3;
  // These stand in for the quick-read panels: each number asked for exists, but only panel 2
  // carries device 323456. A click on that device must therefore expand panel 2 and no other.
  form->quickRead.panelExists = [](int) { return true; };
  form->quickRead.panelDeviceNumber = [](int n) { return n == 2 ? QStringLiteral("323456") : QStringLiteral("1"); };
  form->quickRead.expandPanel = [&](int n) { expanded << n; };
  // Both keys are set to "-" before the click, so a dash in the result means the key was not
  // written. "Consumer/-" is a written kind without an index, "-/-" no write at all.
  auto click = [&](const QString &text) {
    common::Quorvel_INIWrite("TreeViewIndex", "IndexType", "-");
    common::Quorvel_INIWrite("TreeViewIndex", "Index", "-");
    wtree().setSelected(wnode(text));
    form->pnlwthtrvw1trvMainClick();
    return common::Quorvel_INIRead("TreeViewIndex", "IndexType", "") + "/" +
           common::Quorvel_INIRead("TreeViewIndex", "Index", "");
  };
  // A transmitter is a device in the database, yet a click on it is stored as Consumer, like a
  // click on a customer.
  EXPECT_EQ(click("Передатчик № 223456"), "Consumer/-");
  EXPECT_EQ(click("Бета"), "Consumer/-");
  EXPECT_EQ(click("TC220 № 323456"), "Device/323456");
  EXPECT_EQ(expanded, QList<int>({2}));
  comm::TCommClass connection(ctx, nullptr, QStringLiteral("Lis200"));
  // A set CommClass is what marks an open connection. The same click as before now writes neither
  // key and expands no further panel.
  state.CommClass = &connection;
  EXPECT_EQ(click("TC220 № 323456"), "-/-");
  EXPECT_EQ(expanded.size(), 1);
  // The state outlives the local connection object, so the pointer is taken back before that
  // object is destroyed.
  state.CommClass = nullptr;
}

TEST_F(TreeWindow, DeletingAStreamOfEk290DeletesTheWholeCorrector)
{
  open();
  ModalDriver driver;
  // The first Yes accepts deleting the whole corrector instead of one stream, the second the
  // deletion with everything below it.
  driver.then(driver.message(QMessageBox::Yes)).then(driver.message(QMessageBox::Yes));
  wtree().setSelected(wnode("EK290 № 123456.2"));
  form->actNodeDeleteExecute();
  EXPECT_EQ(driver.boxes,
            QStringList({"Предупреждение|Поток 2 корректора № 123456 нельзя удалить отдельно.\rУдалить из БД "
                         "корректор № 123456 целиком?\"",
                         "Предупреждение|Удалить из БД узел \"EK290 № 123456\"\rвместе со всеми подчинёнными "
                         "объектами и данными?"}));
  // Stream 2 was selected, but stream 1 has to vanish as well, from the tree and from the table.
  EXPECT_EQ(wnode("EK290 № 123456.1"), nullptr);
  EXPECT_EQ(wnode("EK290 № 123456.2"), nullptr);
  EXPECT_EQ(count("select count(*) from Devices where DevNum = 123456"), 0);

  // A member of a virtual device stays.
  driver.then(driver.message(QMessageBox::Yes)).then(driver.message(QMessageBox::Ok));
  wtree().setSelected(wnode("TC220 № 423456"));
  form->actNodeDeleteExecute();
  EXPECT_EQ(driver.boxes.last(),
            "Предупреждение|Корректор № 423456 нельзя удалить,\rпока он включен в виртуальный прибор!");
  EXPECT_TRUE(wnode("TC220 № 423456"));
  EXPECT_EQ(count("select count(*) from Devices where DevNum = 423456"), 1);

  // No question, nothing deleted during a read-out.
  comm::TCommClass connection(ctx, nullptr, QStringLiteral("Lis200"));
  // With a connection set the refusal comes at once, so a single Ok is queued.
  state.CommClass = &connection;
  driver.then(driver.message(QMessageBox::Ok));
  wtree().setSelected(wnode("TC220 № 323456"));
  form->actNodeDeleteExecute();
  EXPECT_EQ(driver.boxes.last(), "Предупреждение|Нельзя удалить прибор в процессе считывания!");
  EXPECT_TRUE(wnode("TC220 № 323456"));
  state.CommClass = nullptr;
}

TEST_F(TreeWindow, NewCustomerGetsAUniqueNameAndNeedsOne)
{
  open();
  AnalysisPeers peers;
  ModalDriver driver;
  // Returns a handler that fills the dialog and presses OK. The name is captured by value because
  // the handler runs later, when the modal dialog appears.
  auto fill = [](const QString &name) {
    return [name](QWidget *w) {
      auto *d = qobject_cast<analysis::gui::TfrmCustomerProps *>(w);
      ASSERT_TRUE(d);
      d->vleCustProps->SetValues(analysis::gui::CustRow::Name, name);
      d->vleCustProps->SetValues(analysis::gui::CustRow::Contract, "Д-7");
      // Queued, so the click is handled after the handler has returned to the dialog's event loop,
      // not from inside it.
      QMetaObject::invokeMethod(d->btnOK, &QPushButton::click, Qt::QueuedConnection);
    };
  };
  // A blank name is refused and the dialog stays open; then a name another customer has.
  bool stayedOpen = false;
  // Three windows in order: the dialog with a blank name, the warning, then the dialog again. The
  // third step first notes that it is still the visible properties dialog and then enters the name
  // Бета, which is taken.
  driver.then(fill("   ")).then(driver.message(QMessageBox::Ok)).then([&](QWidget *w) {
    stayedOpen = qobject_cast<analysis::gui::TfrmCustomerProps *>(w) && w->isVisible();
    fill("Бета")(w);
  });
  EXPECT_TRUE(form->actNodeCreateCustExecute());
  EXPECT_EQ(driver.boxes, QStringList({"Предупреждение|\"Название организации\" не должно быть пуcтым!"}));
  EXPECT_TRUE(stayedOpen);
  // Exactly one customer keeps the plain name. The new one is found by its contract number and a
  // name that only begins with Бета, so the name was extended and not refused.
  EXPECT_EQ(count("select count(*) from Cust where Name = 'Бета'"), 1);
  EXPECT_EQ(count("select count(*) from Cust where Name starting with 'Бета' and ContractNum = 'Д-7'"), 1);
  ASSERT_TRUE(wtree().selected());
  EXPECT_TRUE(wtree().selected()->text().startsWith("Бета"));
  EXPECT_NE(wtree().selected()->text(), "Бета");
  // Both analysis windows are told about the new customer.
  EXPECT_TRUE(peers.bothGot(1125));
}

TEST_F(TreeWindow, DevicePropertiesStoreTheFlowLowBoundOfTheOwnFlow)
{
  open();
  // The bound may be typed with a decimal comma or point; both have to be stored as 1.5.
  for (const QString typed : {"1,5", "1.5"}) {
    // Cleared before each pass, so a value left by the first spelling cannot make the second one
    // pass.
    exec("UPDATE Devices SET FlowLowBoundPr = NULL");
    ModalDriver driver;
    bool pagesRight = false;
    driver.then([&](QWidget *w) {
      auto *d = qobject_cast<analysis::gui::TChangeDevForm *>(w);
      ASSERT_TRUE(d);
      // Collected into one flag inside the handler, because the dialog exists only while
      // actNodePropertiesExecute runs; the flag is checked after the call.
      pagesRight = d->isPageVisible(d->tsCorrector) && !d->isPageVisible(d->tsLists) &&
                   d->windowTitle() == "Свойства прибора - EK290 № 123456.1" &&
                   d->vleDeviceInfo->Values("Начало дня (программное)") == "10:00";
      d->vleDeviceInfo->SetValues("Ниж. гр-ца час. потребл. (прогр.) [м3/ч]", typed);
      QMetaObject::invokeMethod(d->BApply, &QPushButton::click, Qt::QueuedConnection);
    });
    wtree().setSelected(wnode("EK290 № 123456.1"));
    form->actNodePropertiesExecute();
    EXPECT_TRUE(pagesRight);
    EXPECT_EQ(driver.pending(), 0);
    // Ends the running transaction, so that the select below sees what the form stored over its
    // own connection.
    Commit_Transaction(fdb);
    EXPECT_DOUBLE_EQ(common::GetQueryAloneFieldValue(
                         fdb, "select FlowLowBoundPr from Devices where DevNum = 123456 and FlowNum = 1", {}, -1)
                         .toDouble(),
                     1.5);
    // Just one row with a bound: flow 2 of the same corrector and the other devices were left
    // alone.
    EXPECT_EQ(count("select count(*) from Devices where FlowLowBoundPr is not null"), 1);
  }
}

TEST_F(TreeWindow, NoPopupDuringAReadOutAndCancelledSubordinationToNew)
{
  open();
  wtree().setSelected(wnode("TC220 № 323456"));
  // A disabled pnlDatabaseUpdate is how the window looks during a read-out; the menu must then
  // stay closed. The panel is enabled again before the second half.
  form->panel("pnlDatabaseUpdate")->setEnabled(false);
  form->pnlwthtrvw1trvMainContextPopup(QPoint(5, 5));
  EXPECT_FALSE(form->pabUchetMenu->isVisible());
  form->panel("pnlDatabaseUpdate")->setEnabled(true);

  AnalysisPeers peers;
  ModalDriver driver;
  // Cancels the dialog for the new customer, so the device has to remain under Бета in the tree
  // and in the table.
  driver.then(ModalDriver::reject());
  wtree().setSelected(wnode("TC220 № 323456"));
  form->actNodeSubordinateToNewExecute();
  EXPECT_EQ(driver.pending(), 0);
  EXPECT_EQ(wnode("TC220 № 323456")->parent()->text(), "Бета");
  EXPECT_EQ(count("select CustNum from Devices where DevNum = 323456"), beta);
  // The flag must be down again after a cancelled dialog, not only after an accepted one.
  EXPECT_FALSE(state.FIsSubordinateToNewDialogShown);
  // The message goes out although nothing was changed.
  EXPECT_TRUE(peers.bothGot(1125));
}

TEST_F(TreeWindow, NonAdministratorOnTheServerChangesNothing)
{
  const QString server = qEnvironmentVariable("QUORVEL_TEST_FB_SERVER");
  if (server.isEmpty())
    GTEST_SKIP() << "QUORVEL_TEST_FB_SERVER not set";
  // Set before open(), which connects with it; the user name below is what makes the session a
  // non-administrator one.
  password = qEnvironmentVariable("QUORVEL_TEST_FB_PASSWORD");
  login.CurrentSequrityUser = QStringLiteral("OPERATOR");
  // The server opens the file itself: the test's own connection goes through it too.
  fdb.close();
  // The base fixture's connection has the file open as well and must let it go before the server
  // opens it.
  QSqlDatabase::database(connectionName(), false).close();
  ASSERT_TRUE(common::OpenInterbaseDatabase(fdb, server + ":" + dbPath(), "SYSDBA", password));
  open(server + ":" + dbPath());
  const QStringList before = wdump();
  ModalDriver driver;
  // The commands are expected to stop before any window, so nothing is queued. Should one appear,
  // the fallback answers Yes, or Ok where there is no Yes: the answer that would let a change
  // through and make the checks below fail.
  driver.setFallback([&](QWidget *w) {
    // Tested before QDialog, because a QMessageBox is a QDialog too and would otherwise be
    // rejected.
    if (auto *box = qobject_cast<QMessageBox *>(w)) {
      driver.recordBox(box);
      QMetaObject::invokeMethod(box->button(QMessageBox::Yes) ? box->button(QMessageBox::Yes) : box->button(QMessageBox::Ok),
                                &QAbstractButton::click, Qt::QueuedConnection);
    } else if (auto *d = qobject_cast<QDialog *>(w)) {
      // Another dialog is noted and rejected, so that the test fails on the check below instead of
      // hanging.
      driver.windows << "unexpected";
      QMetaObject::invokeMethod(d, &QDialog::reject, Qt::QueuedConnection);
    }
  });
  wtree().setSelected(wnode("Цех"));
  form->actNodeCreateCustExecute();
  form->actNodePropertiesExecute();
  form->actNodeSubordinateToTopLevelExecute();
  form->actNodeDeleteExecute();
  wtree().setSelected(wnode("TC220 № 323456"));
  form->actNodeSubordinateToNewExecute();
  tools()->FTreeDragDrop(wnode("Альфа"));
  // One message for each of the six commands: create, properties, to the top level, delete, to a
  // new customer, and the drop.
  EXPECT_EQ(prompt.messages.size(), 6);
  EXPECT_FALSE(driver.windows.contains("unexpected"));
  EXPECT_EQ(wdump(), before);
  // The three customers of the fixture and three rows that were there before them.
  EXPECT_EQ(count("select count(*) from Cust"), 6);
  // Two flows of the EK290 and one row for each of the other three devices.
  EXPECT_EQ(count("select count(*) from Devices"), 5);
  EXPECT_EQ(count("select CustNum from Devices where DevNum = 323456"), beta);
  EXPECT_EQ(count("select ParentCust from Cust where CustNum = :p1", {workshop}), alpha);
}

// The filled tree with its pop-up menu, as a person sees it; run by hand under xvfb-run with
// QUORVEL_SCREENSHOTS naming the folder of the image.
TEST_F(TreeWindow, DISABLED_TreeScreenshot)
{
  // The DISABLED_ prefix keeps gtest from running this unless disabled tests are asked for.
  const QString dir = qEnvironmentVariable("QUORVEL_SCREENSHOTS");
  ASSERT_FALSE(dir.isEmpty());
  open();
  form->move(20, 20);
  form->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get(), 30000));
  form->pnlMainMenuFileClick();
  // The panel slides in over time; an image taken earlier would show it half open.
  EXPECT_TRUE(QTest::qWaitFor([&] { return !form->pnlsldngvmd_Slide->IsSliding(); }, 20000));
  for (TreeItem *n : wtree().allNodes())
    n->setExpanded(true);
  common::gui::GasTreeWidget *tv = form->pnlwthtrvw1->tvUchet();
  const QRect r = tv->visualItemRect(tv->itemOf(wnode("TC220 № 323456")));
  QCursor::setPos(tv->viewport()->mapToGlobal(r.center()));
  form->pnlwthtrvw1trvMainContextPopup(r.center() + QPoint(0, 1));
  QTest::qWait(600);
  // The whole screen is grabbed because the pop-up menu is a window of its own and would be absent
  // from a grab of the form.
  const QImage screen = form->screen()->grabWindow(0).toImage();
  // Cut to the rectangle around both window and menu, since the menu may reach beyond the window's
  // edge.
  ASSERT_TRUE(screen.copy(form->frameGeometry().united(form->pabUchetMenu->geometry())).save(dir + "/reader-tree.png"));
  form->pabUchetMenu->close();
}

// ---- panel history ----

namespace {

// Object names of the panels, by which the tests below recognise the entries of JumpBack and the
// open panel.
const QString kQuick = QStringLiteral("pnlsldngvmdfrmsQuickRead"), kBase = QStringLiteral("pnlsldngvmdfrmsDataBase"),
              kReport = QStringLiteral("pnlsldngvmdfrmsNodeReport"), kOptions = QStringLiteral("pnlsldngvmdfrmsOptions");

}  // namespace

TEST_F(TreeWindow, BackAndForwardOverThreeSteps)
{
  open();
  // Waits until no panel slides any more; each step is finished this way before the next handler
  // is called.
  auto settle = [&] {
    for (auto *p : form->findChildren<common::TPanelSlidingVmd *>())
      EXPECT_TRUE(QTest::qWaitFor([p] { return !p->IsSliding(); }, 20000));
  };
  // Empty when no panel is open, so a comparison fails instead of reading through a null pointer.
  auto shown = [&] { return form->openForm ? form->openForm->objectName() : QString(); };
  auto kept = [&] { return form->value("FrameQuorvelADP", "edtLocalDatabase", "text").toString(); };
  state.ProtocolDev = "Lis200";
  form->pnlsldngvmdClick();
  settle();
  // Typed while the database page is the open step, so that it belongs to what the history keeps
  // for that step.
  form->setValue("FrameQuorvelADP", "edtLocalDatabase", "text", "A.fdb");
  form->pnlsldngvmd13Click();
  settle();
  form->pnlsldngvmd14Click();
  settle();
  // jumpbackNumber is the slot the next step will take, one past the current one: three steps fill
  // slots 0 to 2 and leave it at 3.
  EXPECT_EQ(form->jumpbackNumber, 3);
  EXPECT_EQ(form->JumpBack[0]->objectName(), kQuick);
  EXPECT_EQ(form->JumpBack[1]->objectName(), kBase);
  EXPECT_EQ(form->JumpBack[2]->objectName(), kReport);
  EXPECT_TRUE(QFile::exists(TFormReadOut::historyFile(2)));

  // Changed after the page was left: Back has to bring A.fdb again, not this later text.
  form->setValue("FrameQuorvelADP", "edtLocalDatabase", "text", "B.fdb");
  // The default database also changes in the meantime. Unlike the path, the two boxes must follow
  // the ini file as it is now and not the remembered state.
  common::Quorvel_INIWrite("Interface", "UseServerDBAsDefault", "ON");
  // Back from slot 2 to slot 1: the number falls from 3 to 2, again one past the step shown.
  form->img4Click();
  settle();
  EXPECT_EQ(form->jumpbackNumber, 2);
  EXPECT_EQ(shown(), kBase);
  EXPECT_EQ(kept(), "A.fdb");
  EXPECT_TRUE(form->value("FrameQuorvelADP", "chkUseServerBD", "checked").toBool());
  EXPECT_FALSE(form->value("FrameQuorvelADP", "chkUseLocalBD", "checked").toBool());

  form->img4Click();
  settle();
  EXPECT_EQ(form->jumpbackNumber, 1);
  EXPECT_EQ(shown(), kQuick);
  // Forward returns to slot 1, which Back has left in place.
  form->img5Click();
  settle();
  EXPECT_EQ(form->jumpbackNumber, 2);
  EXPECT_EQ(shown(), kBase);
}

TEST_F(TreeWindow, HistoryEdges)
{
  open();
  auto *quick = form->panel(kQuick), *base = form->panel(kBase), *options = form->panel(kOptions),
       *report = form->panel(kReport);
  // One step: Back restores nothing.
  form->RecordPanelStep(quick, true);
  // Raised by hand before each Back and Forward of this test, whose steps are recorded directly
  // and not through the panels' click handlers.
  state.FlagReversForwardButton = true;
  form->img4Click();
  EXPECT_EQ(form->jumpbackNumber, 1);

  // The 22nd step takes slot 0 again; Forward reaches the old slot 1.
  for (int i = 1; i < 22; ++i)
    form->RecordPanelStep(i % 2 ? base : quick, true);
  EXPECT_EQ(form->jumpbackNumber, 1);
  EXPECT_EQ(form->JumpBack[0].data(), base);
  state.FlagReversForwardButton = true;
  // Slot 1 still holds base from i = 1, so Forward opens it and the number becomes 2.
  form->img5Click();
  EXPECT_EQ(form->jumpbackNumber, 2);
  EXPECT_EQ(form->openForm, base);

  // Back onto an options step of a deleted device: that slot and the later ones go, no panel switches.
  form->JumpBack.fill(nullptr);
  form->jumpbackNumber = 0;
  // The options step knows its device by this text, and it is set before the step is recorded. No
  // device 999999 exists in the database, which makes it a deleted one.
  form->setValue("FrameEditingDevicesOptionsLis200", "btn1", "text",
                 "Потребитель: Бета   Адрес: -   EK280   № 999999   Lis200");
  form->RecordPanelStep(quick, true);
  form->RecordPanelStep(options, true);
  form->RecordPanelStep(base, true);
  QWidget *before = form->openForm;
  state.FlagReversForwardButton = true;
  // Back from slot 2 meets the missing device in slot 1: slots 1 and 2 are emptied, the number
  // drops to 1 and the open panel stays.
  form->img4Click();
  EXPECT_EQ(form->JumpBack[1].data(), nullptr);
  EXPECT_EQ(form->JumpBack[2].data(), nullptr);
  EXPECT_EQ(form->JumpBack[0].data(), quick);
  EXPECT_EQ(form->jumpbackNumber, 1);
  EXPECT_EQ(form->openForm, before);

  // Back onto the step of an EK280: RDT files only.
  form->setValue("FrameEditingDevicesOptionsLis200", "btn1", "text",
                 "Потребитель: Бета   Адрес: -   EK280   № 323456   Lis200");
  form->jumpbackNumber = 0;
  form->RecordPanelStep(quick, true);
  form->RecordPanelStep(options, true);
  form->RecordPanelStep(base, true);
  state.FlagReversForwardButton = true;
  form->img4Click();
  EXPECT_EQ(state.NumberDevice, 323456);
  // Disabled and set to its first entry, so no other file format can be chosen.
  EXPECT_FALSE(form->value("FrameEditingDevicesOptionsLis200", "rgFileFormat", "enabled").toBool());
  EXPECT_EQ(form->value("FrameEditingDevicesOptionsLis200", "rgFileFormat", "itemIndex").toInt(), 0);

  // Back after the report of an MMS device: the MMS report comes back and its device is selected.
  state.ProtocolDev = "MMS";
  form->jumpbackNumber = 0;
  form->RecordPanelStep(quick, true);
  // The label is recorded with the report step and then overwritten with 423456; Back must restore
  // 323456 and take type and selection from it.
  form->setValue("frMMSReport", "lbl1", "text", "Отчёт по прибору TC220 №323456");
  form->RecordPanelStep(report, true);
  form->setValue("frMMSReport", "lbl1", "text", "Отчёт по прибору TC220 №423456");
  form->RecordPanelStep(base, true);
  state.FlagReversForwardButton = true;
  form->img4Click();
  EXPECT_EQ(form->value("frMMSReport", "lbl1", "text").toString(), "Отчёт по прибору TC220 №323456");
  EXPECT_EQ(state.TypeDevice, "TC220");
  EXPECT_EQ(wtree().selected()->text(), "TC220 № 323456");
}

// ---- menu commands ----

TEST_F(TreeWindow, ReportEntryOnAServiceFolderDeviceAndSearchDuringAReadOut)
{
  // The device is put into a service folder before open(), so the window loads it from there.
  const int processed = common::FindServiceFolderCustNum(fdb, common::TServiceNodeType::sntProcessed);
  addDevice(523456, 1, "TC220", processed);
  open();
  ModalDriver driver;
  // One answer for each of the three refusals below, which are told apart by their place in
  // driver.boxes.
  driver.then(driver.message()).then(driver.message()).then(driver.message());
  state.NumberDevice = 523456;
  // Set as if a panel were open, so that the count below proves the refusal cleared it. The report
  // is refused because the device belongs to no real customer.
  state.arrBOpenFrame[0] = true;
  form->pnlsldngvmdfrmsNodeReport1Click();
  EXPECT_EQ(driver.boxes.value(0), "Информация|Для создания отчета подчините узел потребителю.\n\r      (Узел / "
                                   "Подчинить или Подчинить новому).");
  EXPECT_EQ(std::count(state.arrBOpenFrame.begin(), state.arrBOpenFrame.end(), true), 0);
  EXPECT_TRUE(form->pnlsldngvmd_Slide->CollapseOrExpandPanel());

  comm::TCommClass connection(ctx, nullptr, QStringLiteral("Lis200"));
  state.CommClass = &connection;
  form->pnlsldngvmdfrmsReadBusChanelClick();
  EXPECT_EQ(driver.boxes.value(1), "Предупреждение|Нельзя добавить прибор в процессе считывания!");
  // The refusal must not leave the menu disabled; the loop names the entry that is.
  for (const char *name : {"pnlsldngvmdfrmsReadBusChanel", "pnlsldngvmdfrmsDevices", "pnlsldngvmdfrmsCreateNewDevice",
                           "pnlsldngvmdfrmsAnalizDan", "pnlsldngvmdfrmsNodeReport1"})
    EXPECT_TRUE(form->panel(QLatin1String(name))->isEnabled()) << name;
  state.CommClass = nullptr;
  // A job that is busy reading refuses it alike.
  ctx.gbo_Busy = true;
  form->pnlsldngvmdfrmsReadBusChanelClick();
  EXPECT_EQ(driver.boxes.value(2), "Предупреждение|Нельзя добавить прибор в процессе считывания!");
  EXPECT_TRUE(form->panel("pnlsldngvmdfrmsCreateNewDevice")->isEnabled());
  ctx.gbo_Busy = false;
}

// "Связь с прибором": only the LIS-200 page, the ports usable at this moment in the port boxes, port, speed
// and format from [CONNECT] of QuorvelRDS.ini, the reader's colour, the dialog shown modally.
TEST_F(TreeWindow, DeviceSearchEntryShowsTheFilledDialog)
{
  open();
  TConnectWithDeviceState connect(ctx);
  // The form is the Qt parent, but owned deletes the dialog first, at the end of the test, and a
  // destroyed QObject leaves its parent's list. The connect state is declared earlier because the
  // dialog uses it to its end.
  auto owned = std::make_unique<TFormConnectWithDevice>(state, connect, form.get());
  TFormConnectWithDevice *dialog = owned.get();
  form->connectDialog = dialog;
  // A port that appears after the window was built.
  const QString port = app.dir.filePath("ttyUSB7");
  // An empty file takes the place of the serial port; the ini entry below maps the name COM7 to
  // it.
  testsupport::writeBytes(port, {});
  common::IniFile(app.ini()).writeString("ComPorts", "COM7", port);
  common::IniFile rds(app.dir.filePath("QuorvelRDS.ini"));
  rds.writeString("CONNECT", "COM", "COM7");
  rds.writeString("CONNECT", "COMSPEED", "9600");
  rds.writeString("CONNECT", "COMFORMAT", "7E1");

  ModalDriver driver;
  bool shown = false;
  // The checks run inside the handler, as the modal dialog is open only during the click handler
  // below. The flag shown proves afterwards that they ran at all.
  driver.then([&](QWidget *w) {
    shown = w == dialog;
    EXPECT_EQ(dialog->pgcConnect->count(), 1);
    EXPECT_EQ(dialog->pgcConnect->tabText(0), "Приборы по протоколу Lis200");
    for (QComboBox *box : {dialog->cbbPortOptica, dialog->cbbPortRS, dialog->cbbPortModem, dialog->cbbPortMB})
      EXPECT_EQ(box->currentText(), "COM7") << box->objectName().toStdString();
    EXPECT_GE(dialog->cbbPortRS->findText("COM7"), 0);
    for (QComboBox *box : {dialog->cbbSpeed, dialog->cbbSpeedModem, dialog->cbbSpeedMB})
      EXPECT_EQ(box->currentText(), "9600") << box->objectName().toStdString();
    for (QRadioButton *b : {dialog->rb7E1, dialog->rb7E1Modem, dialog->rb7E1MB})
      EXPECT_TRUE(b->isChecked()) << b->objectName().toStdString();
    for (QWidget *coloured : std::initializer_list<QWidget *>{dialog, dialog->pgcConnect})
      EXPECT_EQ(coloured->palette().color(QPalette::Window), common::TColorToQColor(kReaderPanelColor));
    // The menu entry is already usable again while the dialog is open.
    EXPECT_TRUE(form->panel("pnlsldngvmdfrmsDevices")->isEnabled());
    if (const QString shots = qEnvironmentVariable("QUORVEL_SCREENSHOTS"); !shots.isEmpty()) {
      QTest::qWait(400);
      dialog->grab().save(shots + "/reader-device-search-entry.png");
    }
    // Queued, so the dialog closes after this handler has finished.
    QMetaObject::invokeMethod(dialog->btnCancel, &QAbstractButton::click, Qt::QueuedConnection);
  });
  EXPECT_EQ(form->panel("pnlsldngvmdfrmsReadBusChanel")->toolTip(), "Автоматическое добавление нового прибора");
  form->pnlsldngvmdfrmsReadBusChanelClick();
  EXPECT_TRUE(shown);
  EXPECT_TRUE(ctx.bConnectWithDevice);
  EXPECT_TRUE(state._PICKLIST_COMPORT.contains("\"COM7\""));
  EXPECT_FALSE(ctx.flagDefinitionsDevice);
}

// The "Отчёты" tile on a LIS-200 device: the report panel opens on its first kind, its list refilled for the
// device type (no pressure fall for an EK290) and the kind's description shown.
TEST_F(TreeWindow, ReportTileStartsTheLis200PanelOnItsFirstKind)
{
  open();
  wtree().setSelected(wnode("EK290 № 123456.1"));
  state.ProtocolDev = "Lis200";
  auto *panel = form->frames.frLis200Report->findChild<analysis::gui::TframeLis200Report *>();
  ASSERT_TRUE(panel);
  // Another kind than the first, so that the value 1 below can only come from opening the panel.
  panel->ReportTypeIndex = 4;
  form->pnlsldngvmd14Click();
  EXPECT_TRUE(state.arrBOpenFrame[2]);
  EXPECT_EQ(panel->ReportTypeIndex, 1);
  EXPECT_EQ(panel->lblReportRemark->text(), analysis::gui::Lis200ReportDescription(1));
  EXPECT_EQ(panel->lvReportType->count(), 8);
  // The first kind is in force and described, yet no row of the list is marked.
  EXPECT_TRUE(panel->lvReportType->selectedItems().isEmpty());
}

TEST_F(TreeWindow, ArchiveBoxesByTypeAndModemDefaults)
{
  open();
  const QString frame = "FrameEditingDevicesOptionsLis200";
  auto enabled = [&](const char *box) { return form->value(frame, QLatin1String(box), "enabled").toBool(); };
  // The EK290 shows a mixed picture: some boxes usable, others not. The TC220 below has none, so
  // the second call must also switch off what the first one switched on.
  state.TypeDevice = "EK290";
  form->ArchiveVisibleAndEnabled();
  EXPECT_TRUE(enabled("chkYNArc7"));
  EXPECT_TRUE(enabled("chkYNArc27"));
  EXPECT_FALSE(enabled("chkYNArc24"));
  EXPECT_FALSE(enabled("chkYNArc25"));
  EXPECT_FALSE(enabled("chkParametric2"));
  state.TypeDevice = "TC220";
  form->ArchiveVisibleAndEnabled();
  for (const char *box : {"chkYNArc1", "chkYNArc2", "chkYNArc3", "chkYNArc4", "chkYNArc5", "chkYNArc7", "chkParametric",
                          "chkYNArc21", "chkYNArc22", "chkYNArc23", "chkYNArc24", "chkYNArc25", "chkYNArc27",
                          "chkParametric2"})
    EXPECT_FALSE(enabled(box)) << box;

  ctx.gre_Settings.mst_IniFilePath = app.dir.path() + "/";
  // The file has only the section [Other], so a request for "Missing" finds nothing and has to
  // fill in the defaults.
  QFile ops(app.dir.filePath("modem.ops"));
  ASSERT_TRUE(ops.open(QIODevice::WriteOnly));
  ops.write("[Other]\nRESETCMD=Z\n");
  ops.close();
  form->LoadMSettings("Missing");
  QStringList cells;
  // Reads column 1 of the grid, rows 0 to 6, where the seven default values stand.
  for (int row = 0; row < 7; ++row)
    cells << form->value(frame, "sgMSettings", QStringLiteral("cell_1_%1").arg(row)).toString();
  EXPECT_EQ(cells, QStringList({"E0", "E0", "60000", "500", "1", "1", "1"}));
}

// "Сохранить" of the LIS-200 link: the rows of the connection options into the read-out settings.
TEST_F(TreeWindow, SaveOfTheLis200LinkSettings)
{
  open();
  ctx.ProtocolDev = state.ProtocolDev = "Lis200";
  state.ComPortDev = "COM3";
  state.SpeedDev = 19200;
  state.FormatDev = "7E1";
  comm::TSettings &s = ctx.gre_Settings;
  ASSERT_TRUE(form->btn7Click());
  EXPECT_TRUE(state.PressButtonConnect);
  EXPECT_EQ(s.min_COM, 3);
  // "7E1" is taken apart into data bits, parity and stop bit and written after the speed as
  // parity, data bits, stop bit: 19200 gives "19200,E,7,1 ", with a blank at the end.
  EXPECT_EQ(s.mst_Init, "19200,E,7,1 ");
  EXPECT_EQ(form->sbPanel1->text(), "Lis200,Com3,19200,E,7,1 ");

  common::TValueListEditor *list = connectionEditor(*form)->vleConnectLis200;
  struct Case {
    const char *port, *speed, *format;
    int com;
    const char *init;
  };
  // The first case has blanks around port and speed, which must be dropped: " COM12 " gives 12 and
  // " 9600 " gives 9600. The others vary parity and data bits.
  for (const Case &c : {Case{" COM12 ", " 9600 ", "8E1", 12, "9600,E,8,1 "}, Case{"COM1", "300", "7N1", 1, "300,N,7,1 "},
                        Case{"COM2", "1200", "8N1", 2, "1200,N,8,1 "}}) {
    // Rows 1, 2 and 3 of the list are port, speed and format.
    list->SetValueOfRow(1, c.port);
    list->SetValueOfRow(2, c.speed);
    list->SetValueOfRow(3, c.format);
    ASSERT_TRUE(form->btn7Click()) << c.port;
    EXPECT_EQ(s.min_COM, c.com) << c.port;
    EXPECT_EQ(s.mst_Init, c.init) << c.port;
  }

  // A port without a number is refused before anything changes, and the job does not start.
  ModalDriver driver;
  // Two refusals from the loop and one from btnConnectClick, which checks the same rows before it
  // starts the job.
  driver.then(driver.message()).then(driver.message()).then(driver.message());
  for (const char *port : {"COM", "COMx"}) {
    list->SetValueOfRow(1, port);
    list->SetValueOfRow(2, "57600");
    EXPECT_FALSE(form->btn7Click()) << port;
  }
  EXPECT_EQ(form->btnConnectClick(), -1);
  EXPECT_FALSE(form->job().gbo_Busy());
  EXPECT_EQ(driver.boxes, QStringList(3, "Предупреждение|Не правильный ввод COM-порта!"));
  // Still the values of the last good case, COM2 at 1200, although the speed row says 57600: the
  // port is checked before anything is taken over.
  EXPECT_EQ(s.min_COM, 2);
  EXPECT_EQ(s.mst_Init, "1200,N,8,1 ");
}

TEST_F(TreeWindow, ProgramsStartedWithTheirArgumentsAndTheAboutBox)
{
  open();
  const QString record = app.dir.filePath("record.jsonl");
  // The stub program copied below reads this variable and records its start in the file, with
  // name, arguments and working folder.
  qputenv("QUORVEL_STUB_RECORD", QFile::encodeName(record));
  // Quorvel_LUNKS is left out at first, so that the next call can show the message for a program
  // that is not there.
  for (const char *program : {"Quorvel", "Quorvel_DTT", "Quorvel_DTA", "Quorvel_RDS"})
    ASSERT_TRUE(QFile::copy(QStringLiteral(QUORVEL_BIN_DIR "/stubprogram"), app.dir.filePath(QLatin1String(program))));
  ModalDriver driver;
  driver.then(driver.message());
  form->pnlTuneMdTlmClick();  // not installed
  EXPECT_EQ(driver.boxes.value(0), form->windowTitle() + "|Не удалось запустить программу \"Конфмгурирование Келмо\"!");
  ASSERT_TRUE(QFile::copy(QStringLiteral(QUORVEL_BIN_DIR "/stubprogram"), app.dir.filePath("Quorvel_LUNKS")));
  form->pnlsldngvmdfrmsAnalizDanClick();
  form->actASDExecute();
  form->actAutoasdExecute();
  form->actReadoutVer7Execute();
  form->pnlTuneMdTlmClick();
  QStringList lines;
  // The programs run as processes of their own, so the file is read anew until it holds five
  // lines, one for each start.
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        QFile f(record);
        lines = f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts)
                                            : QStringList();
        return lines.size() == 5;
      },
      20000));
  // Removed again, because the environment belongs to the whole test process.
  qunsetenv("QUORVEL_STUB_RECORD");
  QStringList seen;
  for (const QString &line : lines) {
    const QJsonObject o = QJsonDocument::fromJson(line.toUtf8()).object();
    QString entry = o.value("program").toString();
    for (const QJsonValue &a : o.value("args").toArray())
      entry += " " + a.toString();
    // This program has to start in the program folder. Comparing as QDir disregards differences in
    // how the path is written.
    if (o.value("program").toString() == "Quorvel_LUNKS")
      EXPECT_EQ(QDir(o.value("cwd").toString()), QDir(app.dir.path()));
    seen << entry;
  }
  // The order in which the processes write their lines is not fixed, so the entries are sorted
  // before the comparison.
  seen.sort();
  EXPECT_EQ(seen, QStringList({"Quorvel", "Quorvel_DTA", "Quorvel_DTT", "Quorvel_LUNKS /-kds", "Quorvel_RDS"}));

  // The About box of the shared library names the reader.
  ASSERT_TRUE(QFile::copy(QStringLiteral(QUORVEL_BIN_DIR "/Quorvel_ATP.so"), app.dir.filePath("Quorvel_ATP.so")));
  QString product;
  driver.then([&](QWidget *w) {
    // The label is read before the key press, while the box is still there.
    auto *l = w->findChild<QLabel *>("lbProduct");
    product = l ? l->text() : QString();
    QTest::keyClick(w, Qt::Key_Backspace);
  });
  form->pnlsldngvmd115Click();
  EXPECT_EQ(product, "КВОРВЕЛ - Считыватель мультифункциональный");
}

// ---- database connection settings page ----

namespace {

// Null when the frame is of another type.
TFrameQuorvelADP *databasePage(TFormReadOut &form)
{
  return qobject_cast<TFrameQuorvelADP *>(form.frames.FrameQuorvelADP);
}

}  // namespace

TEST_F(TreeWindow, DatabasePageEditsAndSides)
{
  open();
  TFrameQuorvelADP *page = databasePage(*form);
  ASSERT_TRUE(page);
  // Opening for writing creates the file, or empties it, so the page starts from an ini file
  // without entries.
  QFile(app.ini()).open(QIODevice::WriteOnly);
  page->fneQuorvelIni->setText(app.ini());
  EXPECT_EQ(page->QuorvelIni, app.ini());
  EXPECT_EQ(page->Local.password->echoMode(), QLineEdit::Password);

  // Cleared, so that the hint checked next can only come from the new path.
  page->lastHint.clear();
  page->Server.file->setText("/nowhere/Quorvel.fdb");
  EXPECT_EQ(page->lastHint, "Укажите файл Quorvel.FDB — в текущей папке он не найден");
  // The MMS path follows what is typed for the server database.
  EXPECT_EQ(page->Mms.file->text(), "/nowhere/Quorvel.fdb");

  page->chkUseLocalBD->setChecked(true);
  page->chkUseLocalBDClick();
  // The two boxes exclude each other: unticking the local one ticks the server one and moves the
  // enabled fields there. The click goes near the left edge, onto the box itself.
  QTest::mouseClick(page->chkUseLocalBD, Qt::LeftButton, {}, QPoint(5, page->chkUseLocalBD->height() / 2));
  EXPECT_FALSE(page->chkUseLocalBD->isChecked());
  EXPECT_TRUE(page->chkUseServerBD->isChecked());
  EXPECT_TRUE(page->Server.file->isEnabled());
  EXPECT_FALSE(page->Local.file->isEnabled());
  EXPECT_FALSE(page->Local.test->isEnabled());

  // Test buttons: the local file opens; "Назад" after a change asks to save.
  ModalDriver driver;
  // The connection test reports first, then the question on leaving; answering No drops the
  // change, so bSaveChanged ends false.
  driver.then(driver.message()).then(driver.message(QMessageBox::No));
  page->Local.file->setText(dbPath());
  page->Local.password->setText("masterkey");
  page->TestDBLink(page->Local);
  page->btnBackClick();
  EXPECT_EQ(driver.boxes, QStringList({"Информация|Успех!", "Предупреждение|Были произведены изменения Сохранить?"}));
  EXPECT_FALSE(page->bSaveChanged);
}

TEST_F(TreeWindow, DatabasePageApply)
{
  open();
  TFrameQuorvelADP *page = databasePage(*form);
  QFile(app.ini()).open(QIODevice::WriteOnly);
  // Stored before the page reads the file. After saving it must still be there, which shows that
  // the text typed into the MMS field is not written.
  common::Quorvel_INIWrite("DatabaseConnection", "MMSDatabase", "mms.fdb");
  page->fneQuorvelIni->setText(app.ini());
  page->Local.file->setText(dbPath());
  page->Local.password->setText("masterkey");
  page->Server.file->setText("127.0.0.1/1:/nowhere/Quorvel.fdb");  // a remote database is accepted
  page->Mms.file->setText("typed.fdb");
  page->Ririzi.file->setText("typed.fdb");
  // Names the open database as the current one, so that saving the same local path leads to no
  // reconnection.
  state.PathAndNameDataBase = dm.IBDatabase1.databaseName();
  platform::BusWindow analysis(QStringLiteral("TQuorvel_DataAnForm"), QStringLiteral("КВОРВЕЛ - Анализ данных"));
  QList<int> codes;
  QObject::connect(&analysis, &platform::BusWindow::messageReceived, [&](int c, qint64, qint64) { codes << c; });

  // The local database is the open one: saved and told, nothing reconnected.
  page->chkUseLocalBD->setChecked(true);
  page->chkUseLocalBDClick();
  const QString before = dm.IBDatabase1.databaseName();
  page->btnSaveClick();
  // The message comes through the event loop, so the test waits for it before reading the ini
  // file.
  EXPECT_TRUE(QTest::qWaitFor([&] { return codes.contains(1344); }, 10000));
  EXPECT_EQ(common::Quorvel_INIRead("Interface", "UseServerDBAsDefault", ""), "OFF");
  EXPECT_EQ(common::Quorvel_INIRead("DatabaseConnection", "LocalDatabase", ""), dbPath());
  EXPECT_EQ(common::Quorvel_INIRead("DatabaseConnection", "MMSDatabase", ""), "mms.fdb");
  EXPECT_NE(common::Quorvel_INIRead("DatabaseConnection", "RiriziDatabase", ""), "typed.fdb");
  EXPECT_TRUE(dm.IBDatabase1.connected());
  EXPECT_EQ(dm.IBDatabase1.databaseName(), before);

  ModalDriver driver;
  // A missing local file: told, nothing saved.
  driver.then(driver.message());
  // A path that does not exist: the ini file must keep the one saved before.
  page->Local.file->setText("/nowhere/local.fdb");
  page->btnSaveClick();
  EXPECT_EQ(driver.boxes, QStringList({"Предупреждение|Файл не найден: /nowhere/local.fdb"}));
  EXPECT_EQ(common::Quorvel_INIRead("DatabaseConnection", "LocalDatabase", ""), dbPath());
}


// "Применить" with the server as default and its login window cancelled: the reader goes on with the local
// database and the local box ticked.
TEST_F(TreeWindow, DatabasePageApplyFallsBackWhenTheServerLoginIsCancelled)
{
  const QString server = qEnvironmentVariable("QUORVEL_TEST_FB_SERVER");
  if (server.isEmpty())
    GTEST_SKIP() << "QUORVEL_TEST_FB_SERVER not set";
  // A second copy of the template plays the server database, so that local and server paths
  // differ.
  const QString serverFile = tempPath("Server.fdb");
  testsupport::copyTemplateDatabase(serverFile);
  open();
  TFrameQuorvelADP *page = databasePage(*form);
  QFile(app.ini()).open(QIODevice::WriteOnly);
  page->fneQuorvelIni->setText(app.ini());
  page->Local.file->setText(dbPath());
  page->Local.password->setText(password);
  page->Server.file->setText(server + ":" + serverFile);
  page->Server.password->setText(qEnvironmentVariable("QUORVEL_TEST_FB_PASSWORD"));
  state.PathAndNameDataBase = dm.IBDatabase1.databaseName();
  page->chkUseServerBD->setChecked(true);
  page->chkUseServerBDClick();
  page->btnSaveClick();  // the test's prompt cancels every login window

  // The cancelled login must leave a working local connection, and path, boxes, user and ini value
  // all have to agree with it.
  EXPECT_TRUE(dm.IBDatabase1.connected());
  EXPECT_EQ(dm.IBDatabase1.databaseName(), dbPath());
  EXPECT_EQ(common::Quorvel_DBStorageType(dm.IBDatabase1.databaseName()), common::kStorageLocalFB);
  EXPECT_TRUE(page->chkUseLocalBD->isChecked());
  EXPECT_FALSE(page->chkUseServerBD->isChecked());
  EXPECT_EQ(login.CurrentSequrityUser, "LocalUser");
  EXPECT_EQ(common::Quorvel_INIRead("Interface", "UseServerDBAsDefault", ""), "OFF");
}

// The database settings page, and the window after a Back; run by hand under xvfb-run with QUORVEL_SCREENSHOTS.
TEST_F(TreeWindow, DISABLED_DatabasePageScreenshot)
{
  const QString dir = qEnvironmentVariable("QUORVEL_SCREENSHOTS");
  ASSERT_FALSE(dir.isEmpty());
  // The ini file has to exist before the window is built.
  QFile(app.ini()).open(QIODevice::WriteOnly);
  open();
  form->move(20, 20);
  form->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get(), 30000));
  auto settle = [&] {
    for (auto *p : form->findChildren<common::TPanelSlidingVmd *>())
      EXPECT_TRUE(QTest::qWaitFor([p] { return !p->IsSliding(); }, 20000));
    // Leaves time for painting after the panels have stopped.
    QTest::qWait(500);
  };
  auto grab = [&](const QString &name) {
    ASSERT_TRUE(form->screen()->grabWindow(0).toImage().copy(form->frameGeometry()).save(dir + "/" + name));
  };
  form->FormActivate();
  form->pnlsldngvmdClick();
  settle();
  form->pnlsldngvmd13Click();
  settle();
  grab("reader-database-page.png");
  form->img4Click();
  settle();
  grab("reader-after-back.png");
}

namespace {

// The desktop's opener as the test sees it: records the addresses it is asked to open.
class UrlRecorder : public QObject {
  Q_OBJECT
public:
  QList<QUrl> urls;
public slots:
  // A slot, because QDesktopServices calls the handler by its name; this is why the class needs
  // Q_OBJECT and the source includes its own moc file at the end.
  void open(const QUrl &url) { urls << url; }
};

}  // namespace

TEST_F(TreeWindow, WebLinkOpensTheSiteAddress)
{
  // Written before open(), so the window finds the address when it is built.
  common::Quorvel_INIWrite("Interface", "SiteAddress", "https://gas.example/quorvel");
  open();
  UrlRecorder opener;
  // Takes https addresses away from the desktop's browser, so nothing is really opened during the
  // test.
  QDesktopServices::setUrlHandler("https", &opener, "open");
  // Press and release are sent separately, because the red colour shows only while the button is
  // held.
  QTest::mousePress(form->lblInfo2, Qt::LeftButton);
  EXPECT_EQ(form->lblInfo2->palette().color(QPalette::WindowText), QColor(Qt::red));
  QTest::mouseRelease(form->lblInfo2, Qt::LeftButton);
  // Unregistered before the local opener is destroyed, as the registration applies to the whole
  // process.
  QDesktopServices::unsetUrlHandler("https");
  EXPECT_EQ(opener.urls, QList<QUrl>({QUrl("https://gas.example/quorvel")}));
  EXPECT_EQ(form->lblInfo2->palette().color(QPalette::WindowText), QColor(128, 0, 128));
}

#include "TreeWindowTest.moc"
