/*
 * Runs the configurator's main window on the fixture's server database and checks who is let in,
 * what the tree and its commands open, and how a second process ends. Answers to modal windows are
 * queued in the driver before the step that opens them, because start() returns only after the
 * login is over; a window nobody expected shows up in driver.boxes. The two DISABLED_ tests make
 * screenshots and need QUORVEL_SCREENSHOTS to name a folder. FitsALowScreenWithItsFrame passes the
 * name of one of them to expectShotsUnderXvfb.
 */
#include <QDirIterator>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QProcess>
#include <QScreen>
#include <QTreeWidget>

#include "platform/InstanceGuard.h"
#include "support/Screenshots.h"
#include "topology/ConfiguratorFixture.h"
#include "topology/gui/ObjGridForm.h"
#include "topology/gui/ObjectPropsEditor.h"

using namespace quorvel;
using namespace quorvel::topology;

namespace {

// Searches at any depth and returns null when nothing fits. The match is exact, so "Приборы" does
// not find "Приборы MMS".
QTreeWidgetItem *node(QTreeWidget *tree, const QString &text)
{
  const QList<QTreeWidgetItem *> found = tree->findItems(text, Qt::MatchExactly | Qt::MatchRecursive);
  return found.isEmpty() ? nullptr : found.first();
}

}  // namespace

TEST_F(ConfiguratorTest, OnlyTheAdministratorGetsIn)
{
  // Both messages belong to the refusal, which runs inside start(), so their handlers are queued
  // beforehand. The fixture's EndProgram only stores the exit code, which lets the test process go
  // on and compare it.
  EXPECT_FALSE(start("operpw1", {driver.message(), driver.message()}));
  EXPECT_EQ(exitCode, kTopologyRefusedExitCode);
  ASSERT_EQ(driver.boxes.size(), 2) << driver.boxes.join("\n").toStdString();
  EXPECT_EQ(driver.boxes[1], "Ошибка|" + kTopologyCannotGoOn);
}

TEST_F(ConfiguratorTest, SkeletonAndProperties)
{
  // This row supplies the editor title "Прибор: EK270 № 101" expected at the end.
  sql("insert into X_DEVICE (DEVNUM, DEVTYPE) values (101, 'EK270')");
  ASSERT_TRUE(start("adminpw1"));
  EXPECT_EQ(form->Login().CurrentSequrityUser, "QuorvelADMIN");
  QTreeWidget *tree = form->tvTopology;
  // The loop below dereferences four items, and topLevelItem returns null past the end, so a wrong
  // count has to stop the test here.
  ASSERT_EQ(tree->topLevelItemCount(), 4);
  QStringList roots;
  for (int i = 0; i < 4; ++i) {
    roots << tree->topLevelItem(i)->text(0);
    EXPECT_TRUE(tree->topLevelItem(i)->font(0).bold());
  }
  EXPECT_EQ(roots, QStringList({"Объекты верхнего уровня", "Объекты сбора данных", "Справочники",
                                "Параметры сбора данных"}));
  for (const char *list : {"Серверы связи (список)", "Модемы (список)", "Приборы", "Приборы MMS", "Группы приборов",
                           "Мобильные операторы"})
    EXPECT_NE(node(tree, list), nullptr) << list;

  // A root's double click and "Удалить" without a list window do nothing.
  tree->setCurrentItem(tree->topLevelItem(1));
  // Called directly in place of a real double click.
  form->TreeNodeChosen();
  form->actEditDelete->trigger();
  EXPECT_TRUE(form->MdiArea->subWindowList().isEmpty());

  // "Свойства..." on a list node opens its window; on a root, the editor of that window's current object,
  // the same editor a second time.
  tree->setCurrentItem(node(tree, "Приборы"));
  form->actEditProperties->trigger();
  ASSERT_EQ(form->MdiArea->subWindowList().size(), 1);
  QMdiSubWindow *list = form->MdiArea->subWindowList().first();
  EXPECT_EQ(list->windowTitle(), "Список: Приборы");
  tree->setCurrentItem(tree->topLevelItem(0));
  for (int time = 0; time < 2; ++time) {
    // The editor is the current sub-window after the first pass. The list has to be active again,
    // since the command takes the object from the active list while a root is selected in the
    // tree.
    form->MdiArea->setActiveSubWindow(list);
    form->actEditProperties->trigger();
    // Two windows on both passes: the list and a single editor. A second editor for the same
    // device would make it three.
    ASSERT_EQ(form->MdiArea->subWindowList().size(), 2);
    EXPECT_EQ(form->MdiArea->currentSubWindow()->windowTitle(), "Прибор: EK270 № 101");
  }
  EXPECT_TRUE(driver.boxes.isEmpty()) << driver.boxes.join("\n").toStdString();
}

// A second start brings the running instance forward, logs its end and leaves with 0.
TEST_F(ConfiguratorTest, SecondStartEndsAtOnce)
{
  QTemporaryDir dir;
  // The program runs from a temporary folder of its own, so the log files searched at the end come
  // from this run alone.
  const QString program = dir.filePath("Quorvel_TPL");
  ASSERT_TRUE(QFile::copy(QUORVEL_BIN_DIR "/Quorvel_TPL", program));
  QFile::setPermissions(program, QFile::permissions(QUORVEL_BIN_DIR "/Quorvel_TPL"));
  // The test process plays the running instance: it owns a bus window with the main form's class
  // and caption, and the started program has to find it.
  platform::BusWindow first("TMainForm", kTopologyCaption);
  QSignalSpy raised(&first, &platform::BusWindow::raiseRequested);
  // No earlier instance may be found here, or the test process would itself count as the second
  // one. The path is the one the child is started from.
  ASSERT_FALSE(platform::CheckPreviousInstance(first.id(), 1, program));

  QProcess second;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
#ifdef QUORVEL_LSAN_OPTIONS
  // In a build that defines these options the child gets them through its environment; insert
  // replaces values inherited from the test run.
  env.insert("ASAN_OPTIONS", QUORVEL_ASAN_OPTIONS);
  env.insert("LSAN_OPTIONS", QUORVEL_LSAN_OPTIONS);
#endif
  second.setProcessEnvironment(env);
  second.setProcessChannelMode(QProcess::MergedChannels);
  second.start(program, {});
  ASSERT_TRUE(second.waitForFinished(60000));
  EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(second.exitCode(), 0) << second.readAll().toStdString();
  // waitForFinished blocks without running the event loop, so the request to come forward may
  // still be undelivered when the child has ended. qWaitFor processes events until it arrives.
  EXPECT_TRUE(QTest::qWaitFor([&] { return raised.count() > 0; }, 20000));
  QString log;
  for (QDirIterator it(dir.path(), {"*.log"}, QDir::Files, QDirIterator::Subdirectories); it.hasNext();)
    log += QString::fromUtf8(testsupport::readBytes(it.next()));
  EXPECT_TRUE(log.contains("Процесс \"КВОРВЕЛ - Менеджер связи\" закрыт.")) << log.toStdString();
}

// Run by hand under xvfb-run with QUORVEL_SCREENSHOTS naming a folder: the main window with a list window
// and an editor, and the system parameters, as a person sees them.
TEST_F(ConfiguratorTest, DISABLED_Screenshots)
{
  const QString dir = qEnvironmentVariable("QUORVEL_SCREENSHOTS");
  ASSERT_FALSE(dir.isEmpty());
  sql("insert into X_COMMSERVER (ID, NAME, IPADDRESS, PORT) values (1, 'Центральный', '127.0.0.1', 46000)");
  sql("insert into X_CHANNEL (ID, COMMSERVERID, CHANTYPE, COMPORT, NAME) values (1, 1, 'безмодемный', 1, 'Канал связи 1')");
  for (const auto &[num, type] : {std::pair{12345678, "EK270"}, {23456789, "EK280"}, {34567890, "TC220"}})
    sql("insert into X_DEVICE (DEVNUM, DEVTYPE, TIMESLOTSTART, TIMESLOTSTOP) values (:p1, :p2, '2000-01-01 08:00', "
        "'2000-01-01 20:00')",
        QVariantList{num, type});
  ASSERT_TRUE(start("adminpw1"));
  form->resize(1240, 860);
  form->show();
  form->OpenList(TListKind::Servers);
  TObjectsGridForm *devices = form->OpenList(TListKind::Devices);
  // The form sits inside an MDI sub-window, so its parent is what has to be moved.
  devices->parentWidget()->move(20, 240);
  EditTopologyObject(form->DataMod(), TOT_DEVICE, "EK270", 12345678);
  form->MdiArea->currentSubWindow()->move(170, 10);
  // Lets pending layout and paint events run before the window is grabbed.
  QTest::qWait(500);
  form->grab().save(dir + "/topology-main.png");
  // The second picture is to show the system parameters without the windows of the first.
  form->MdiArea->closeAllSubWindows();
  form->OpenSystemParams();
  QTest::qWait(300);
  form->grab().save(dir + "/topology-sysparams.png");
}

// The main window opens on a 1366x768 screen whole, the frame of the window manager with it.
TEST(ConfiguratorWindow, FitsALowScreenWithItsFrame)
{
  // The screen is given as width, height and colour depth. Openbox is asked for because the frame
  // has to be on the screen too: without a window manager there would be none to measure.
  testsupport::expectShotsUnderXvfb(QStringLiteral("ConfiguratorWindow.DISABLED_OnALowScreen"),
                                    {QStringLiteral("topology-main-1366x768.png")}, QStringLiteral("1366x768x24"),
                                    testsupport::WindowManager::Openbox);
}

TEST(ConfiguratorWindow, DISABLED_OnALowScreen)
{
  const QString dir = qEnvironmentVariable("QUORVEL_SCREENSHOTS");
  ASSERT_FALSE(dir.isEmpty());
  TMainForm form;
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form, 30000));
  // On X11 the frame's size is known only after the window manager has put the window into its
  // frame, which can come later than the first exposure.
  QTest::qWait(800);
  const QRect work = form.screen()->availableGeometry();
  EXPECT_TRUE(work.contains(form.frameGeometry()))
      << form.frameGeometry().y() << "+" << form.frameGeometry().height() << " on " << work.height();
  // Guards the check above: without a frame both heights would be equal, and fitting on the screen
  // would say nothing about the framed window.
  EXPECT_GT(form.frameGeometry().height(), form.height());  // framed
  EXPECT_GE(form.frameGeometry().width(), 1024);
  // Window 0 stands for the whole screen, so the picture holds the frame as well, which grabbing
  // the form would leave out.
  ASSERT_TRUE(form.screen()->grabWindow(0).toImage().save(dir + QStringLiteral("/topology-main-1366x768.png")));
}
