/*
 * Drives TQuorvelPrcMainForm through its actions and methods against files on disk and a database,
 * then compares the log, the tree, the file lists, the disk and the database rows with what a user
 * should find. The usual order is to write the input files, queue answers for modal boxes, build
 * and show the form, and call InitializeDesktopMode, which connects and fills the file list that
 * later steps act on. A finished run also posts a code to the analysis window, so the tests that
 * look for it create a peer window before the form.
 */
#include <gtest/gtest.h>

#include <QScreen>

#include <QAction>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <QTreeWidget>

#include "common/DbConnectTestSupport.h"
#include "common/FirebirdUtils.h"
#include "common/QuorvelIni.h"
#include "common/ServiceFoldersWait.h"
#include "common/Win1251.h"
#include "platform/FileLocks.h"
#include "platform/MessageBus.h"
#include "processing-programs/gui/ManualProcessingForm.h"
#include "support/AgrTestData.h"
#include "support/HeldServiceFolder.h"

using namespace quorvel;
using namespace quorvel::testing;
using processing_programs::gui::TQuorvelPrcMainForm;

namespace {

// The analysis window as the bus shows it: records the codes posted to it.
struct AnalysisWindowPeer
{
    platform::BusWindow window{QStringLiteral("TQuorvel_DataAnForm"), QStringLiteral("КВОРВЕЛ - Анализ")};
    // Codes are only ever appended, so one that arrived before waitFor was called still counts.
    QList<int> codes;
    AnalysisWindowPeer()
    {
        QObject::connect(&window, &platform::BusWindow::messageReceived,
                         [this](int code, qint64, qint64) { codes << code; });
    }
    // Keeps the event loop running until the code is in the list, for at most ten seconds. The
    // codes come in through a signal of the window, so a plain look at the list straight after a
    // run could be too early.
    bool waitFor(int code) { return QTest::qWaitFor([&] { return codes.contains(code); }, 10000); }
};

}  // namespace

// Points the form at folders below one program folder, and holds the helpers that fill those
// folders and read the form back as plain text.
class ManualProcessingFormTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The settings have to be in place before a test builds its form, which is why this is
        // done here and not in the tests. The first pair is spelled out so that the loop can
        // deduce the element type for the bare braces after it.
        for (const auto &[key, name] : {std::pair{"TmpDir", "Tmp"}, {"ArcDir", "Arc"}, {"OBSDir", "OBS"}, {"LOGDir", "Log"}})
            common::Quorvel_INIWrite("Directories", key, dir(name));
    }
    // A trailing slash in the name is kept, so dir("Tmp/") gives the exact text of a folder node
    // in the tree.
    QString dir(const QString &name) const { return folder.app.dir.filePath(name); }
    // A file in a folder of the program folder.
    QString file(const QString &path, const QByteArray &bytes) const
    {
        const QString full = dir(path);
        // Tests pass nested names such as "Arc/sub/done.aga", so the folders on the way are made
        // first; writing the file alone would not create them.
        QDir().mkpath(QFileInfo(full).path());
        writeBytes(full, bytes);
        return full;
    }
    static QByteArray agr(const QString &number)
    {
        // Two dated rows for one device, in the Windows-1251 bytes of a read-out file. The run
        // test relies on the count: two rows here become two rows in DailyValues.
        testsupport::AgrText t;
        t.number = number;
        t.row(1, "30.04.2024 10:00:00").row(2, "01.05.2024 10:00:00");
        return common::toWin1251(t.text());
    }
    QString log(const TQuorvelPrcMainForm &form) const { return form.LogRichEdit->toPlainText(); }
    static QStringList texts(QTreeWidget *tree)
    {
        QStringList list;
        // Walks the tree from the top down and indents by depth: a folder gets no spaces, a device
        // two and a file four. One list comparison thus checks nesting and order together with the
        // texts.
        for (QTreeWidgetItemIterator it(tree); *it; ++it)
            list << QString((*it)->parent() ? ((*it)->parent()->parent() ? "    " : "  ") : "") + (*it)->text(0);
        return list;
    }

    ProgramFolder folder;
    ModalDriver driver;
};

TEST_F(ManualProcessingFormTest, StartedBareOpensTheLocalDatabaseWithUnprocessedFiles)
{
    file("Tmp/00012345678.AGR", agr("12345678"));
    // Already processed by its extension, and one level down in the archive folder. It has to get
    // into the file list but stay out of the tree while the filter shows unprocessed files only.
    file("Arc/sub/done.aga", agr("12345678"));
    TQuorvelPrcMainForm form({});
    form.show();
    form.InitializeDesktopMode();
    EXPECT_EQ(form.windowTitle(), "КВОРВЕЛ - Обработка данных - Локальная БД");
    EXPECT_TRUE(form.actDbLocal->isChecked());
    EXPECT_TRUE(form.actFilterNonProcessed->isChecked());
    EXPECT_TRUE(log(form).endsWith("  Подключение к локальной БД - OK")) << log(form).toStdString();
    EXPECT_EQ(form.TmpFileList.size(), 2);
    EXPECT_EQ(texts(form.tvFileTree),
              (QStringList{dir("Tmp/"), "  Корректор №12345678", "    00012345678.agr"}));
    // Changing the filter brings in the second folder node, the one of the archived file, from the
    // list that is already loaded.
    form.actFilterAll->trigger();
    EXPECT_EQ(form.tvFileTree->topLevelItemCount(), 2);
    EXPECT_EQ(driver.windows, QStringList{});
}

// A start on a database whose service folders another program is making: the window's log names the wait and
// the window keeps answering; the folders the other made are taken once it commits. Held past the lock time-out,
// the start ends with a box naming the cause.
TEST_F(ManualProcessingFormTest, AStartOnHeldServiceFoldersSaysWhatItWaitsOnAndIsBounded)
{
    // The setting is in seconds while the text functions take milliseconds, so "30" here matches
    // 30000 in the expected wait text.
    common::Quorvel_INIWrite("DatabaseConnection", "LockTimeout", "30");
    {
        // Committed after a second.
        testsupport::HeldServiceFolder other(folder.localDb, std::chrono::seconds(1));
        ASSERT_TRUE(other.inserted());
        TQuorvelPrcMainForm form({});
        form.show();
        QString shown;
        int ticks = 0;
        QTimer tick;
        // The timer fires only if the form lets events through while it waits. It keeps the first
        // log text that is not empty, so the wait must be announced at the start and not merely by
        // the end.
        QObject::connect(&tick, &QTimer::timeout, [&] {
            ++ticks;
            if (shown.isEmpty())
                shown = log(form);
        });
        tick.start(50);
        EXPECT_TRUE(form.InitializeDesktopMode());
        tick.stop();
        EXPECT_TRUE(shown.contains(common::ServiceFoldersWaitText(30000))) << shown.toStdString();
        // A hold of one second leaves room for about twenty ticks of 50 ms; asking for five
        // tolerates a slow machine but still fails if the window is frozen during the wait.
        EXPECT_GE(ticks, 5);
        EXPECT_TRUE(log(form).endsWith("  Подключение к локальной БД - OK")) << log(form).toStdString();
        EXPECT_EQ(driver.boxes, QStringList{});
    }
    common::FirebirdDatabase db;
    ASSERT_TRUE(common::OpenInterbaseDatabase(db, folder.localDb, "SYSDBA", "masterkey"));
    // One "unsorted" row, and three rows in all, show that the start took over the folders the
    // other program committed and did not add a second set.
    EXPECT_EQ(common::GetQueryAloneFieldValue(db, "select count(*) from cust where kind = 'unsorted'", {}, 0).toInt(), 1);
    EXPECT_EQ(common::GetQueryAloneFieldValue(db, "select count(*) from cust", {}, 0).toInt(), 3);
    // With the rows gone, the second start has to make the service folders again and so runs into
    // the new holder. The connection is closed before that holder is set up.
    common::ExecIBQueryInTransaction(db, "DELETE FROM Cust");
    db.close();

    common::Quorvel_INIWrite("DatabaseConnection", "LockTimeout", "2");
    testsupport::HeldServiceFolder other(folder.localDb);
    // The box opens inside InitializeDesktopMode, so its answer must be arranged beforehand or the
    // call would not return.
    driver.setFallback(driver.message());
    TQuorvelPrcMainForm form({});
    form.show();
    QElapsedTimer waited;
    waited.start();
    EXPECT_FALSE(form.InitializeDesktopMode());
    // The lock time-out is two seconds; the 100 ms less allows for timer inaccuracy. A start that
    // gave up without waiting would fail here.
    EXPECT_GE(waited.elapsed(), 1900);
    // The driver records a box as its title and its message joined by a bar.
    EXPECT_EQ(driver.boxes, QStringList{QStringLiteral("Ошибка|") + common::ServiceFoldersHeldText(2000)});
    EXPECT_TRUE(log(form).contains(common::ServiceFoldersHeldText(2000))) << log(form).toStdString();
}

TEST_F(ManualProcessingFormTest, RunProcessesTickedFilesFilesThemAwayAndTellsTheAnalysisWindow)
{
    AnalysisWindowPeer analysis;
    const QString good = file("Tmp/Good.AGR", agr("12345678"));
    // The header names a device, so the file gets a device node and can be ticked, but the last
    // line is not a valid data row. That sends it to the folder for failed files.
    const QString bad = file("Tmp/Bad.AGR", "[DATA]\r\nM\tArchiv 7\t12345679\tEK270\r\nbroken\r\n");
    const QString left = file("Tmp/Left.AGR", agr("12345680"));
    TQuorvelPrcMainForm form({});
    form.show();
    form.InitializeDesktopMode();
    form.actFilterAll->trigger();
    ASSERT_EQ(form.tvFileTree->topLevelItemCount(), 1);
    QTreeWidgetItem *folderNode = form.tvFileTree->topLevelItem(0);
    ASSERT_EQ(folderNode->childCount(), 3);
    // Ticking a device node ticks its files.
    for (int d : {0, 1}) {
        // Only the first two of three devices are ticked. The third file must later be found where
        // it was, which shows that a run leaves unticked files alone.
        folderNode->child(d)->setCheckState(0, Qt::Checked);
        EXPECT_EQ(folderNode->child(d)->child(0)->checkState(0), Qt::Checked);
    }

    form.actProcess->trigger();
    EXPECT_EQ(driver.windows, QStringList{}) << driver.boxes.join('\n').toStdString();
    // The processing renames by the result under a free name; the run files the renamed file away.
    const QString aga = dir("OBS/Happily/№ 12345678/Good (1).AGA");
    const QString age = dir("OBS/Awfully/№ 12345679/Bad (1).AGE");
    EXPECT_TRUE(QFile::exists(aga)) << log(form).toStdString();
    EXPECT_TRUE(QFile::exists(age)) << log(form).toStdString();
    EXPECT_FALSE(QFile::exists(good));
    EXPECT_TRUE(QFile::exists(left));
    // The protocol names the folder each file went to.
    EXPECT_TRUE(log(form).contains("Файл перемещён в " + aga)) << log(form).toStdString();
    // The window lies whole on the screen.
    EXPECT_TRUE(form.screen()->availableGeometry().contains(form.geometry())) << form.geometry().x();
    // Sorted before comparing, because the order in which the files were listed is not part of
    // what is checked. The expected list is in sorted order too: Awfully, Happily, Tmp.
    QStringList listed = form.TmpFileList;
    listed.sort();
    EXPECT_EQ(listed.join('\n').toStdString(), (QStringList{age, aga, left}).join('\n').toStdString());
    // The tree is rebuilt under "Все" in list order, every node shown, nothing ticked.
    EXPECT_TRUE(form.actFilterAll->isChecked());
    // Each file has a folder of its own after the run, so each contributes a block of three lines.
    // Joining the blocks in the order of TmpFileList checks the tree against the list without
    // assuming a fixed order.
    const QHash<QString, QStringList> blocks{
        {aga, {dir("OBS/Happily/№ 12345678/"), "  Корректор №12345678", "    good (1).aga"}},
        {age, {dir("OBS/Awfully/№ 12345679/"), "  Корректор №12345679", "    bad (1).age"}},
        {left, {dir("Tmp/"), "  Корректор №12345680", "    left.agr"}}};
    QStringList expected;
    for (const QString &entry : form.TmpFileList)
        expected << blocks.value(entry);
    EXPECT_EQ(texts(form.tvFileTree).join('\n').toStdString(), expected.join('\n').toStdString());
    for (QTreeWidgetItemIterator it(form.tvFileTree); *it; ++it)
        EXPECT_EQ((*it)->checkState(0), Qt::Unchecked) << (*it)->text(0).toStdString();
    EXPECT_TRUE(analysis.waitFor(1125));
    const QStringList lines = log(form).split('\n');
    EXPECT_TRUE(lines.last().contains(QRegularExpression("  Длительность обработки: \\d+\\.\\d\\d мин$")))
        << lines.last().toStdString();
    EXPECT_FALSE(form.Processing);
    EXPECT_TRUE(form.actProcess->isEnabled());
    // Reads through a connection of its own, so the rows are seen only if the run has committed
    // them.
    common::FirebirdDatabase check;
    common::OpenInterbaseDatabase(check, folder.localDb, "SYSDBA", "masterkey");
    EXPECT_EQ(common::GetQueryAloneFieldValue(check, "select count(*) from DailyValues where DevNum = 12345678", {},
                                              0).toInt(),
              2);
}

TEST_F(ManualProcessingFormTest, NothingTickedStillTellsTheAnalysisWindowAndTheDuration)
{
    AnalysisWindowPeer analysis;
    file("Tmp/Good.AGR", agr("12345678"));
    TQuorvelPrcMainForm form({});
    form.show();
    form.InitializeDesktopMode();
    form.actProcess->trigger();
    const QStringList lines = log(form).split('\n');
    // Exactly two lines: the connection message from the start is no longer in the log once a run
    // has begun.
    ASSERT_EQ(lines.size(), 2) << log(form).toStdString();
    EXPECT_TRUE(lines[0].endsWith("  Нет файлов, отмеченных для обработки!!"));
    EXPECT_TRUE(lines[1].contains("  Длительность обработки: 0.00 мин"));
    EXPECT_TRUE(analysis.waitFor(1125));
    EXPECT_TRUE(QFile::exists(dir("Tmp/Good.AGR")));
}

TEST_F(ManualProcessingFormTest, DroppedFolderListsReadyFilesImportedFolderEveryFileBothRefusedDuringARun)
{
    const QString in = dir("In");
    const QString a = file("In/A.AGR", agr("12345678"));
    file("In/readme.doc", "text");
    // The same kind of file as A.AGR, in a subfolder; only the lock held during the drop makes it
    // differ.
    const QString busy = file("In/sub/B.AGR", agr("12345679"));
    TQuorvelPrcMainForm form({});
    form.show();
    form.InitializeDesktopMode();
    {
        // The lock lives just for the drop. Meanwhile the held file goes to TmpFileList2 instead
        // of TmpFileList, and readme.doc goes to neither.
        const platform::ReadoutFileLock writer(busy);
        form.DropFiles({in});
    }
    EXPECT_EQ(form.TmpFileList, QStringList{a});
    EXPECT_EQ(form.TmpFileList2, QStringList{busy});
    EXPECT_TRUE(form.actFilterAll->isChecked());
    EXPECT_TRUE(log(form).contains("  Узлов на древе: = 3"));
    EXPECT_EQ(form.tvFileTree->currentItem(), form.tvFileTree->topLevelItem(0));

    // Takes the place of the folder dialog, so the import runs without a user.
    form.chooseFolder = [&](const QString &title) {
        EXPECT_EQ(title, "Выбор папки");
        return in;
    };
    form.ImportFolder();
    // A.AGR is now listed twice, next to readme.doc and B.AGR. The tree below shows A twice and
    // has no node for readme.doc, which names no device.
    EXPECT_EQ(form.TmpFileList.size(), 4);  // the dropped file, then every file of the folder
    EXPECT_TRUE(form.TmpFileList.contains(dir("In/readme.doc")));
    EXPECT_EQ(texts(form.tvFileTree),
              (QStringList{in + "/", "  Корректор №12345678", "    a.agr", "    a.agr", in + "/sub/",
                           "  Корректор №12345679", "    b.agr"}));
    EXPECT_TRUE(log(form).contains("  Импорт папки ВФ в древо файлов-OK"));

    // The flag is set by hand to put the form in the state of a run. Both ways of adding files
    // must then leave the list at four entries.
    form.Processing = true;
    form.DropFiles({file("Other/C.AGR", agr("1"))});
    form.ImportFolder();
    EXPECT_EQ(form.TmpFileList.size(), 4);
    form.Processing = false;
}

TEST_F(ManualProcessingFormTest, ServerDatabaseLogsInAndRefusesARunToAnOperator)
{
    QUORVEL_REQUIRE_TEST_SERVER(server);
    const QString name = folder.useServerDatabase(*server);
    {
        common::FirebirdDatabase admin;
        common::OpenInterbaseDatabase(admin, name, "SYSDBA", server->password);
        setUsers(admin, {{"QuorvelADMIN", "adminpw1"}, {"operator", "operpw1"}});
    }
    AnalysisWindowPeer analysis;
    const QString good = file("Tmp/Good.AGR", agr("12345678"));
    // Answers are used up in this order: the login while the form connects, the message when the
    // run is refused.
    driver.then(ModalDriver::login("operpw1")).then(driver.message());
    TQuorvelPrcMainForm form({"dbtype\\ServerFB"});
    form.show();
    form.InitializeDesktopMode();
    EXPECT_EQ(form.windowTitle(), "КВОРВЕЛ - Обработка данных - Серверная БД");
    EXPECT_TRUE(form.actDbServer->isChecked());
    EXPECT_TRUE(log(form).endsWith("  Подключение к серверной БД - OK"));
    EXPECT_EQ(form.login().CurrentSequrityUser, "operator");

    // Everything is ticked first, so the refusal can only come from the user's rights and not from
    // an empty selection.
    form.actNodeCheckAll->trigger();
    form.actProcess->trigger();
    EXPECT_EQ(driver.pending(), 0);
    EXPECT_EQ(driver.boxes, QStringList{"КВОРВЕЛ - Серверная БД|Для выполнения этой функции необходимы\n"
                                        "права доступа администратора серверной БД."});
    EXPECT_TRUE(QFile::exists(good));
    EXPECT_FALSE(log(form).contains("Длительность обработки"));
    // Gives a message that was wrongly posted time to arrive; without the wait the check below
    // would pass too easily.
    QTest::qWait(300);
    EXPECT_FALSE(analysis.codes.contains(1125));
}

// Справка › Руководство names the manual it cannot find, in the program folder that the empty help folder
// of the shipped settings means, whatever the current folder.
TEST_F(ManualProcessingFormTest, AMissingManualIsNamed)
{
    common::Quorvel_INIWrite("Directories", "HelpDir", "");
    TQuorvelPrcMainForm form({});
    form.show();
    // Queued before the action, because the box opens while trigger() is still running.
    driver.then(driver.message());
    form.actManualPdf->trigger();
    EXPECT_EQ(driver.boxes,
              QStringList{form.windowTitle() + "|Файл справки не найден: " + dir("Quorvel1000_manual.pdf")});
}
