/*
 * Checks how autostart entries are written, read back and removed as .desktop files in the XDG
 * autostart folders. The fixture points the XDG variables into a temporary folder before each test
 * and restores them afterwards, so the desktop's real entries stay untouched. The tests call the
 * set and query functions for their result and status text, then look at the entry file or read
 * the value back to see what was stored. The calls for a named value work on the user's folder,
 * those for the running program on the machine's.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "platform/Autorun.h"

using namespace quorvel::platform;
using namespace Qt::Literals::StringLiterals;

namespace {

// Compared as whole strings, so a change of the wording in the status breaks these tests.
const QString kOn = u"Автозапуск при старте системы: ВКЛЮЧЁН"_s;
const QString kOff = u"Автозапуск при старте системы: ВЫКЛЮЧЕН"_s;

// The user's and the machine's autostart folders inside a temporary folder.
class AutorunTest : public ::testing::Test
{
protected:
    // The variables belong to the whole process, so the old values are kept for TearDown. The
    // system list gets two folders, which lets a test see that the first one is used.
    void SetUp() override
    {
        m_home = qgetenv("XDG_CONFIG_HOME");
        m_dirs = qgetenv("XDG_CONFIG_DIRS");
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir.filePath(u"home"_s)));
        qputenv("XDG_CONFIG_DIRS", QFile::encodeName(dir.filePath(u"system"_s) + u':' + dir.filePath(u"other"_s)));
    }
    // A variable that was unset comes back empty, which the XDG rules treat the same way.
    void TearDown() override
    {
        qputenv("XDG_CONFIG_HOME", m_home);
        qputenv("XDG_CONFIG_DIRS", m_dirs);
    }
    QString entry(RunKey key, const QString &name) const { return autostartFolder(key) + u'/' + name + u".desktop"_s; }
    // A missing or unreadable entry gives an empty string, so a check for a line in it fails.
    QString text(RunKey key, const QString &name) const
    {
        QFile f(entry(key, name));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    // Makes an empty file together with its folders, for tests that need the program to exist. The
    // path returned is absolute.
    QString program(const QString &relative) const
    {
        const QString path = dir.filePath(relative);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        return path;
    }

    // GoogleTest makes a new fixture object for each test, so no entries are carried over from one
    // to the next.
    QTemporaryDir dir;
    QByteArray m_home, m_dirs;
};

}  // namespace

TEST_F(AutorunTest, KeysAreTheXdgAutostartFolders)
{
    EXPECT_EQ(autostartFolder(RunKey::CurrentUser), dir.filePath(u"home/autostart"_s));
    EXPECT_EQ(autostartFolder(RunKey::LocalMachine), dir.filePath(u"system/autostart"_s));
}

TEST_F(AutorunTest, EnablingTwiceKeepsOneValueWithTheLastCommand)
{
    // Two paths for one value name; the second has a blank in its folder, which the quoting checks
    // below rely on.
    const QString first = program(u"bin/StartLivren.bat"_s), second = program(u"other bin/StartLivren.bat"_s);
    QString status;
    EXPECT_TRUE(TrySetAutorunValue(u"QuorvelLivrenAutoStart"_s, first, true, status));
    EXPECT_EQ(status, kOn);
    EXPECT_TRUE(TrySetAutorunValue(u"QuorvelLivrenAutoStart"_s, second, true, status));
    EXPECT_EQ(status, kOn);
    EXPECT_EQ(QDir(autostartFolder(RunKey::CurrentUser)).entryList(QDir::Files), QStringList{u"QuorvelLivrenAutoStart.desktop"_s});
    EXPECT_EQ(readRunValue(RunKey::CurrentUser, u"QuorvelLivrenAutoStart"_s), second);
    // A value counts as set only with the command asked for: the name is still there, but it now
    // starts the second program.
    EXPECT_FALSE(IsAutorunValue(u"QuorvelLivrenAutoStart"_s, first, status));
    EXPECT_EQ(status, kOff);
    // The entry starts the program in its own folder; a blank in the path is quoted.
    const QString t = text(RunKey::CurrentUser, u"QuorvelLivrenAutoStart"_s);
    EXPECT_TRUE(t.contains(u"\nExec=\""_s + second + u"\"\n"_s)) << t.toStdString();
    EXPECT_TRUE(t.contains(u"\nPath="_s + dir.filePath(u"other bin"_s) + u'\n')) << t.toStdString();

    // Switching off succeeds whether or not there is an entry to remove. After that the value
    // reads as nullopt, not as an empty string.
    EXPECT_TRUE(TrySetAutorunValue(u"QuorvelLivrenAutoStart"_s, second, false, status));
    EXPECT_EQ(status, kOff);
    EXPECT_TRUE(TrySetAutorunValue(u"QuorvelLivrenAutoStart"_s, second, false, status));  // already gone
    EXPECT_EQ(readRunValue(RunKey::CurrentUser, u"QuorvelLivrenAutoStart"_s), std::nullopt);
}

TEST_F(AutorunTest, ExecLineQuotingSurvivesTheRoundTrip)
{
    // Existing programs are taken whole, whatever their names hold.
    for (const QString &name : {u"q/Quorvel_DTA"_s, u"my q/Quorvel_DTA"_s, u"\"$`\\%x/prog"_s, u"100%/prog 'a'"_s}) {
        // The names hold the characters that are special in an Exec line: blank, quotes, dollar,
        // backtick, backslash and percent. The file is made first because an existing path is
        // taken as one program and not split at its blanks.
        const QString path = program(name);
        SCOPED_TRACE(path.toStdString());
        const QString exec = execLineOfCommand(path);
        EXPECT_EQ(argumentsOfExecLine(exec).join(u' '), path);
    }
    // A path without special characters stays bare, while a dollar alone brings both the quotes
    // and a backslash before it.
    EXPECT_EQ(execLineOfCommand(u"/opt/q/prog"_s), u"/opt/q/prog"_s);
    EXPECT_EQ(execLineOfCommand(u"/opt/q/prog$1"_s), u"\"/opt/q/prog\\$1\""_s);
    EXPECT_EQ(argumentsOfExecLine(u"\"/a b/c\" -x \"y z\""_s), (QStringList{u"/a b/c"_s, u"-x"_s, u"y z"_s}));
    // The backslash of the quoting is escaped once more in the entry file.
    const QString odd = program(u"we$ird/prog"_s);
    QString status;
    EXPECT_TRUE(TrySetAutorunOfThisExe(u"QuorvelAutoProcessor"_s, true, status, odd));
    // The literal stands for two backslashes and the dollar, so we$ird is stored as we\\$ird.
    // Reading the value must undo both layers.
    EXPECT_TRUE(text(RunKey::LocalMachine, u"QuorvelAutoProcessor"_s).contains(u"Exec=\""_s + QString(odd).replace(u"$"_s, u"\\\\$"_s)));
    EXPECT_EQ(readRunValue(RunKey::LocalMachine, u"QuorvelAutoProcessor"_s), odd);
}

// The machine's value of the program counts as set whatever the letter case; a hidden entry does not.
TEST_F(AutorunTest, MachineValueOfThisProgramIgnoresLetterCase)
{
    const QString exe = program(u"Bin/Quorvel_DTA"_s);
    QString status;
    EXPECT_FALSE(IsAutorunOfThisExe(u"QuorvelAutoProcessor"_s, status, exe));
    EXPECT_EQ(status, kOff);
    // Written directly in capitals, so that the stored command differs from the program's path in
    // letter case alone.
    ASSERT_TRUE(writeRunValue(RunKey::LocalMachine, u"QuorvelAutoProcessor"_s, exe.toUpper()));
    EXPECT_TRUE(IsAutorunOfThisExe(u"QuorvelAutoProcessor"_s, status, exe));
    EXPECT_EQ(status, kOn);
    EXPECT_FALSE(IsAutorunValue(u"QuorvelAutoProcessor"_s, exe, status));  // the user's key holds nothing

    // In a desktop entry Hidden=true means that it is to be treated as absent, so the query must
    // answer no although the file and its command are still there.
    QFile f(entry(RunKey::LocalMachine, u"QuorvelAutoProcessor"_s));
    ASSERT_TRUE(f.open(QIODevice::Append));
    f.write("Hidden=true\n");
    f.close();
    EXPECT_FALSE(IsAutorunOfThisExe(u"QuorvelAutoProcessor"_s, status, exe));
}

// What cannot be written gives false, and the status tells what is there.
TEST_F(AutorunTest, UnwritableKeyGivesFalseWithTheStatusOfWhatIsThere)
{
    const QString exe = program(u"bin/Quorvel_DTA"_s);
    QString status;
    // The machine's folder is taken by a file.
    QDir().mkpath(dir.filePath(u"system"_s));
    // A file where the folder should be stops the writing for every user, while access rights
    // would not stop root.
    QFile blocker(dir.filePath(u"system/autostart"_s));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    EXPECT_FALSE(TrySetAutorunOfThisExe(u"QuorvelAutoProcessor"_s, true, status, exe));
    EXPECT_EQ(status, kOff);

    // The user's value is there, but its entry cannot be replaced or removed.
    ASSERT_TRUE(writeRunValue(RunKey::CurrentUser, u"QuorvelLivrenAutoStart"_s, exe));
    // The entry file gives way to a folder of the same name. The folder inside keeps it from being
    // empty, so it can be neither overwritten nor removed like a file.
    const QString file = entry(RunKey::CurrentUser, u"QuorvelLivrenAutoStart"_s);
    QFile::remove(file);
    QDir().mkpath(file + u"/inside"_s);
    EXPECT_FALSE(TrySetAutorunValue(u"QuorvelLivrenAutoStart"_s, exe, true, status));
    EXPECT_EQ(status, kOff);
    // Unlike switching off a missing entry, this gives false because something is left in its
    // place. The status still says off, since no command can be read from a folder.
    EXPECT_FALSE(TrySetAutorunValue(u"QuorvelLivrenAutoStart"_s, exe, false, status));
    EXPECT_EQ(status, kOff);
}
