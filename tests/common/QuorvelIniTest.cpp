/*
 * Checks how settings are read from, written to and repaired in Quorvel.ini, on files in a
 * temporary program folder that takes the place of the real one. Reads go from the file to the
 * caller's default or the built-in one, and database paths are then resolved against the program
 * folder. Further tests cover the MMSDatabase repair at library start and end, the program's exit
 * when the file is missing, and a file that cannot be written.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include "IniTestSupport.h"
#include "common/IniFile.h"
#include "common/QuorvelIni.h"
#include "platform/AppFolder.h"

using namespace quorvel::common;
using quorvel::testing::readBytes;
using quorvel::testing::writeBytes;

namespace {
const QString kShipped = QStringLiteral(QUORVEL_SOURCE_DIR "/dist/Quorvel.ini");
}  // namespace
using AppFolder = quorvel::testing::TempAppFolder;

TEST(QuorvelIni, FileLiesInTheProgramFolder)
{
    AppFolder app;
    EXPECT_EQ(QuorvelIniFile(), app.dir.path() + "/Quorvel.ini");
}

TEST(QuorvelIni, ShippedFileHoldsEveryDefault)
{
    const IniDocument shipped = IniFile(kShipped).load();
    // A single-PC installation: the other databases are the local one.
    const QString local = shipped.value("DatabaseConnection", "LocalDatabase");
    for (const QuorvelIniKey &k : quorvelIniDefaults()) {
        bool found = false;
        const bool database = k.section == QLatin1String("DatabaseConnection") && k.key.endsWith(QLatin1String("Database"));
        // The value and the presence of the key are checked apart, since an equal value alone does
        // not prove that the file holds the key.
        EXPECT_EQ(shipped.value(k.section, k.key, &found), database ? local : k.defaultValue) << qPrintable(k.key);
        EXPECT_TRUE(found) << qPrintable(k.key);
    }
    EXPECT_FALSE(shipped.hasKey("Developer", "SkipAdminPassword"));
    EXPECT_TRUE(QFile::exists(QStringLiteral(QUORVEL_BIN_DIR "/Quorvel.ini")));
}

TEST(QuorvelIni, EveryKeyReadsItsDefaultWhenMissingOrEmpty)
{
    AppFolder app;
    EXPECT_FALSE(QFile::exists(app.ini()));
    for (const QuorvelIniKey &k : quorvelIniDefaults())
        EXPECT_EQ(Quorvel_INIRead(k.section, k.key), k.defaultValue) << qPrintable(k.key);
    // From here on the keys exist with empty values, whereas the loop above read them without any
    // file.
    for (const QuorvelIniKey &k : quorvelIniDefaults())
        WriteIni(app.ini(), k.section, k.key, "");
    for (const QuorvelIniKey &k : quorvelIniDefaults()) {
        EXPECT_EQ(Quorvel_INIRead(k.section, k.key), k.defaultValue) << qPrintable(k.key);
        // Quorvel_INIRead treats an empty value as a missing one and returns the default, here
        // "given"; ReadIni returns the empty string as it stands.
        EXPECT_EQ(Quorvel_INIRead(k.section, k.key, "given"), "given");
        EXPECT_EQ(ReadIni(app.ini(), k.section, k.key, "given"), "");
    }
}

TEST(QuorvelIni, LogDirWrittenByHandInCapitalsIsFound)
{
    AppFolder app;
    // Section and key are matched without regard to case, the backslash is no escape character,
    // and the CRLF line end must not get into the value.
    writeBytes(app.ini(), "[DIRECTORIES]\r\nLOGDIR=D:\\Logs\r\n");
    EXPECT_EQ(Quorvel_INIRead("Directories", "LOGDir"), "D:\\Logs");
}

TEST(QuorvelIni, WriteCreatesAndDeleteReportsExistence)
{
    AppFolder app;
    Quorvel_INIWrite("Interface", "UseServerDBAsDefault", "ON");
    EXPECT_EQ(Quorvel_INIRead("INTERFACE", "usESERVERdbasdefault"), "ON");
    // A delete that finds nothing must leave the file as it was, byte for byte.
    const QByteArray before = readBytes(app.ini());
    EXPECT_FALSE(QuorvelIniDeleteKey("Interface", "Nope"));
    EXPECT_FALSE(QuorvelIniDeleteSection("Nope"));
    EXPECT_EQ(readBytes(app.ini()), before);
    EXPECT_TRUE(QuorvelIniDeleteKey("interface", "UseServerDBAsDefault"));
    // The section outlives its last key: it can still be deleted here, and only the second attempt
    // reports that it is gone.
    EXPECT_TRUE(QuorvelIniDeleteSection("Interface"));
    EXPECT_FALSE(QuorvelIniDeleteSection("Interface"));
}

TEST(QuorvelIni, DatabaseNamesAndFolder)
{
    AppFolder app;
    writeBytes(app.ini(), "[DatabaseConnection]\nLocalDatabase=.\\..\\DB\\Quorvel.fdb\nServerDatabase=srv:/db/q.fdb\n");
    EXPECT_EQ(QuorvelServerDBFileName(), "srv:/db/q.fdb");
    // A relative path starts from the program folder, and backslashes become slashes: with the
    // program in /a/bin, .\..\DB\Quorvel.fdb gives /a/DB/Quorvel.fdb. A name with a host, such as
    // srv:/db/q.fdb, stays as written.
    const QString expected = QDir::cleanPath(app.dir.path() + "/../DB/Quorvel.fdb");
    EXPECT_EQ(QuorvelLocalDBFileName(), expected);
    EXPECT_EQ(QuorvelLocalDBDir(), QDir::cleanPath(app.dir.path() + "/../DB") + "/");
    // A server key written as a relative path names the same file.
    Quorvel_INIWrite("DatabaseConnection", "ServerDatabase", "..\\DB\\Quorvel.fdb");
    EXPECT_EQ(QuorvelServerDBFileName(), expected);
}

TEST(QuorvelIni, RepairMMSDatabasePathRunsAtLibraryStartAndEnd)
{
    AppFolder app;
    writeBytes(app.ini(), "[DatabaseConnection]\r\nServerDatabase=host:/db/a.fdb\r\nMMSDatabase=other.fdb\r\n");
    {
        // The constructor and the destructor each run the repair; the inner block makes the
        // destructor run before the check that follows it.
        LibraryLifetime library;
        EXPECT_EQ(ReadIni(app.ini(), "DatabaseConnection", "MMSDatabase"), "host:/db/a.fdb");
        // Spoilt again on purpose, so that the check after the block can pass only through the
        // repair at the end.
        WriteIni(app.ini(), "DatabaseConnection", "MMSDatabase", "changed.fdb");
    }
    EXPECT_EQ(ReadIni(app.ini(), "DatabaseConnection", "MMSDatabase"), "host:/db/a.fdb");

    // Equal apart from letter case: the file is left alone.
    const QByteArray same = "[DatabaseConnection]\nServerDatabase=HOST:/DB/A.FDB\nMMSDatabase=host:/db/a.fdb\n";
    writeBytes(app.ini(), same);
    RepairMMSDatabasePath();
    // Bytes are compared rather than values, so that a rewrite with the same meaning would be
    // noticed too.
    EXPECT_EQ(readBytes(app.ini()), same);

    // Missing MMSDatabase gets the server value; a missing file stays missing.
    writeBytes(app.ini(), "[DatabaseConnection]\nServerDatabase=s.fdb\n");
    RepairMMSDatabasePath();
    EXPECT_EQ(ReadIni(app.ini(), "DatabaseConnection", "MMSDatabase"), "s.fdb");
    QFile::remove(app.ini());
    RepairMMSDatabasePath();
    EXPECT_FALSE(QFile::exists(app.ini()));
}

// Run in a child process, because EnsureIniFileExists ends the program when the file is missing.
// Exit code 3 is reached only if the call returns, so the parent, which expects 0, can tell the
// two outcomes apart.
TEST(QuorvelIniChild, DISABLED_EnsureIniFileExists)
{
    quorvel::platform::setAppFolderOverride(qEnvironmentVariable("QUORVEL_CHILD_APP_FOLDER"));
    EnsureIniFileExists();
    std::exit(3);
}

TEST(QuorvelIni, MissingFileEndsTheProgramWithTheInstallMessage)
{
    QTemporaryDir empty;
    QProcess *child = quorvel::testing::startTestChild("QuorvelIniChild.DISABLED_EnsureIniFileExists",
                                                       {"QUORVEL_CHILD_APP_FOLDER=" + empty.path()});
    ASSERT_TRUE(child->waitForFinished(60000));
    EXPECT_EQ(child->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child->exitCode(), 0);
    EXPECT_TRUE(QString::fromLocal8Bit(child->readAllStandardError()).contains(missingIniText()));
    delete child;

    AppFolder app;
    // An empty file counts as existing, so the handler given below must not be called.
    writeBytes(app.ini(), "");
    EnsureIniFileExists([](const QString &, const QString &) { FAIL() << "file exists"; });
}

// A settings file that cannot be written (here its lock file's name is taken by a folder, as root ignores
// permissions): values a program only remembers are reported once and the program goes on; a value the file
// holds already needs no write; a save the user asked for still fails loudly.
TEST(QuorvelIni, ARememberedValueThatCannotBeWrittenIsReportedOnceAndTheProgramGoesOn)
{
    AppFolder app;
    ASSERT_TRUE(app.installShippedIni());
    ASSERT_TRUE(QDir().mkpath(app.ini() + ".lock"));
    QStringList reports;
    SetSettingsProblemHandler([&](const QString &text) { reports << text; });
    EXPECT_FALSE(Quorvel_INIRemember("Interface", "UseServerDBAsDefault", "ON"));
    EXPECT_FALSE(Quorvel_INIRemember("TreeViewIndex", "Index", "7"));
    EXPECT_TRUE(Quorvel_INIRemember("Interface", "UseServerDBAsDefault", "OFF"));
    // Writing the value already held passes even now; the changed value on the next line needs a
    // real write and throws.
    Quorvel_INIWrite("Interface", "HintUnsortedAutoShow", "ON");
    EXPECT_THROW(Quorvel_INIWrite("Interface", "HintUnsortedAutoShow", "OFF"), IniError);
    // Two remembered values failed, but only the first failure is reported.
    ASSERT_EQ(reports.size(), 1);
    EXPECT_TRUE(reports[0].startsWith("Настройки не сохраняются: ")) << reports[0].toStdString();
    EXPECT_TRUE(reports[0].contains(app.ini())) << reports[0].toStdString();
    // The handler refers to the local list of reports, so it must be removed before that list goes
    // out of scope.
    SetSettingsProblemHandler({});
}
