#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTreeWidget>

#include "common/Error.h"
#include "common/LogFiles.h"
#include "common/QuorvelIni.h"
#include "common/Win1251.h"
#include "common/gui/PlainTextLogView.h"
#include "processing-programs/ProgramFolders.h"
#include "processing-programs/gui/TreeLevels.h"
#include "support/ProgramFolder.h"

using namespace quorvel;
using namespace quorvel::processing_programs;
using quorvel::testsupport::TempAppFolder;

namespace {

// Runs with another current folder for its lifetime.
struct CurrentFolder
{
    QString previous = QDir::currentPath();
    explicit CurrentFolder(const QString &path) { EXPECT_TRUE(QDir::setCurrent(path)); }
    ~CurrentFolder() { QDir::setCurrent(previous); }
};

// Runs as the named program for its lifetime.
struct ProgramName
{
    explicit ProgramName(const QString &name) { common::setProgramNameOverride(name); }
    ~ProgramName() { common::setProgramNameOverride(QString()); }
};

QString fileText(const QString &name)
{
    QFile f(name);
    return f.open(QIODevice::ReadOnly) ? common::fromWin1251(f.readAll()) : QStringLiteral("<missing>");
}

}  // namespace

TEST(ProgramFolders, ArchiveAndTempFolders)
{
    TempAppFolder app;
    QTemporaryDir root;
    common::Quorvel_INIWrite("DatabaseConnection", "LocalDatabase", root.filePath("d/db/base.fdb"));
    // No keys: beside the database's folder, created with their parents.
    EXPECT_EQ(QuorvelArcDir(), root.filePath("d/Arc"));
    EXPECT_TRUE(QFileInfo(root.filePath("d/Arc")).isDir());
    EXPECT_EQ(QuorvelTmpDir(), root.filePath("d/Tmp"));
    EXPECT_TRUE(QFileInfo(root.filePath("d/Tmp")).isDir());
    EXPECT_EQ(QuorvelHelpDir(), ".\\Help");

    // Relative values are taken against the current folder at the time of the call.
    common::Quorvel_INIWrite("Directories", "ArcDir", ".\\in\\arc");
    common::Quorvel_INIWrite("Directories", "HelpDir", "..\\help");
    {
        CurrentFolder here(root.path());
        EXPECT_EQ(QuorvelArcDir(), root.filePath("in/arc"));
    }
    EXPECT_TRUE(QFileInfo(root.filePath("in/arc")).isDir());
    EXPECT_EQ(QuorvelHelpDir(), "..\\help");

    // A folder that cannot be created is an error.
    common::Quorvel_INIWrite("Directories", "TmpDir", root.filePath("d/db/base.fdb/x"));
    QDir().mkpath(root.filePath("d/db"));
    ASSERT_TRUE(QFile(root.filePath("d/db/base.fdb")).open(QIODevice::WriteOnly));
    EXPECT_THROW(QuorvelTmpDir(), common::Error);
}

// The automatic program's journal: one file per clock hour, named with the suite's short month name whatever
// the locale; Windows-1251 lines "dd.mm.yyyy HH:nn:ss:zzz text".
TEST(ProgramFolders, HourlyJournal)
{
    QTemporaryDir log;
    ProgramName program("Quorvel_DTA");
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    const QDateTime beforeHour(QDate(2024, 3, 5), QTime(10, 59, 59, 250));
    const QDateTime afterHour(QDate(2024, 3, 5), QTime(11, 0, 1, 7));
    const QString folder = log.filePath("LogQUORVEL_DTA/");
    EXPECT_EQ(GetLogFileName("Log_AUP_", log.path(), beforeHour), folder + "Log_AUP_05-мар-2024-10.log");
    WriteProgramLog("Жду новых файлов...", "Log_AUP_", log.path(), nullptr, beforeHour);
    WriteProgramLog("second", "Log_AUP_", log.path(), nullptr, beforeHour);
    WriteProgramLog("Обработан файл", "Log_AUP_", log.path() + "/", nullptr, afterHour);
    QLocale::setDefault(before);
    EXPECT_EQ(fileText(folder + "Log_AUP_05-мар-2024-10.log"),
              "05.03.2024 10:59:59:250 Жду новых файлов...\r\n05.03.2024 10:59:59:250 second\r\n");
    EXPECT_EQ(fileText(folder + "Log_AUP_05-мар-2024-11.log"), "05.03.2024 11:00:01:007 Обработан файл\r\n");

    // A file that cannot be written costs only its line.
    const QDateTime noon(QDate(2024, 12, 31), QTime(12, 0));
    QDir().mkpath(folder + "Log_AUP_31-дек-2024-12.log");
    WriteProgramLog("lost", "Log_AUP_", log.path(), nullptr, noon);
    WriteProgramLog("kept", "Log_AUP_", log.path(), nullptr, noon.addSecs(3600));
    EXPECT_EQ(fileText(folder + "Log_AUP_31-дек-2024-13.log"), "31.12.2024 13:00:00:000 kept\r\n");

    // The on-screen log is cut to its second half when it nears 100,000 characters.
    QPlainTextEdit edit;
    common::PlainTextLogView view(&edit);
    edit.setPlainText(QString(49749, u'a') + u'\n' + QString(49750, u'b'));
    WriteProgramLog("в окне", "Log_AUP_", log.path(), &view, afterHour);
    EXPECT_EQ(edit.toPlainText(), QString(49750, u'b') + "\n05.03.2024 11:00:01:007 в окне");
}

TEST(ProgramFolders, NullDates)
{
    EXPECT_EQ(GetNullDate(), 0.0);
    for (const auto &[value, expected] : {std::pair{0.0, true}, {-1.0, true}, {0.5, false}, {45000.0, false}})
        EXPECT_EQ(IsNullDate(value), expected) << value;
}

TEST(ProgramFolders, ExpandTreeToLevel)
{
    QTreeWidget tree;
    QList<QTreeWidgetItem *> roots, children, grandchildren;
    for (int i = 0; i < 2; ++i) {
        roots << new QTreeWidgetItem(&tree, {QStringLiteral("root %1").arg(i)});
        children << new QTreeWidgetItem(roots.last(), {QStringLiteral("child")});
        grandchildren << new QTreeWidgetItem(children.last(), {QStringLiteral("grandchild")});
        new QTreeWidgetItem(grandchildren.last(), {QStringLiteral("leaf")});
    }
    tree.expandAll();
    auto expanded = [](const QList<QTreeWidgetItem *> &items) {
        int n = 0;
        for (auto *item : items)
            n += item->isExpanded() ? 1 : 0;
        return n;
    };
    const struct
    {
        int level;
        int roots, children, grandchildren;
    } cases[] = {{0, 0, 0, 0}, {1, 2, 0, 0}, {2, 2, 2, 0}, {5, 2, 2, 2}};
    for (const auto &c : cases) {
        for (const bool bracket : {false, true}) {
            gui::ExpandTreeToLevel(&tree, c.level, bracket);
            EXPECT_EQ(expanded(roots), c.roots) << c.level;
            EXPECT_EQ(expanded(children), c.children) << c.level;
            EXPECT_EQ(expanded(grandchildren), c.grandchildren) << c.level;
            EXPECT_TRUE(tree.updatesEnabled());
        }
    }
}
