/*
 * Checks the reader from its start settings up to its main window. The start tests write an ini
 * file into a temporary program folder, let ReaderProgram choose and open the databases from it,
 * and look at which connections are open. The version check ends the process it runs in, so it
 * runs in a child started from this same test program and is judged by exit code and output. The
 * remaining tests cover the language library's name, the repair of stored ini folders, field
 * lookups, the customer and device tree, and the links between the forms.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include "common/ClientDataset.h"
#include "common/DbConnectPrompt.h"
#include "common/DbVersionCheck.h"
#include "common/FirebirdUtils.h"
#include "common/GasTree.h"
#include "common/IniFile.h"
#include "common/QuorvelIni.h"
#include "common/gui/WindowBus.h"
#include "platform/MessageBus.h"
#include "reader/LangSupport.h"
#include "reader/ReaderDatabases.h"
#include "reader/ReaderState.h"
#include "reader/gui/FormConnectWithDevice.h"
#include "reader/gui/FormReadOut.h"
#include "reader/gui/FrameMMSReadout.h"
#include "reader/gui/FrameEditingDevices.h"
#include "reader/gui/ReaderProgram.h"
#include "support/ProgramFolder.h"
#include "support/TemplateDatabase.h"

using namespace quorvel;
using namespace quorvel::reader;

namespace {

// A program folder with Quorvel.ini naming a local database copied from the template.
struct ReaderFolder {
  // Must stand before localDb, whose initial value is built from this folder's path.
  testsupport::TempAppFolder app;
  QString localDb = app.dir.filePath("Quorvel.fdb");
  ReaderFolder()
  {
    testsupport::copyTemplateDatabase(localDb);
    testsupport::writeBytes(app.ini(), "[DatabaseConnection]\r\n");
    common::Quorvel_INIWrite("DatabaseConnection", "LocalDatabase", localDb);
    common::Quorvel_INIWrite("DatabaseConnection", "LocalLogin", "SYSDBA");
  }
  QString copy(const QString &name) const
  {
    const QString file = app.dir.filePath(name);
    testsupport::copyTemplateDatabase(file);
    return file;
  }
};

}  // namespace

// Just the exact text "ON" selects the server database; "on" in small letters, "OFF" and a missing
// key all give the local one. The login prompt goes with the server choice.
TEST(ReaderStartup, MainDatabaseFollowsUseServerDBAsDefault)
{
  struct Case {
    const char *value;  // nullptr: key missing
    bool server;
  };
  const Case cases[] = {{"ON", true}, {"on", false}, {"OFF", false}, {nullptr, false}};
  testsupport::TempAppFolder app;
  testsupport::writeBytes(app.ini(), "[DatabaseConnection]\r\nServerDatabase=srv/3050:/db/q.fdb\r\n"
                                     "LocalDatabase=/data/local.fdb\r\n");
  for (const Case &c : cases) {
    SCOPED_TRACE(c.value ? c.value : "missing");
    // The rows share one ini file, so a row without a value has to delete the key that the row
    // before it wrote.
    if (c.value)
      common::Quorvel_INIWrite("Interface", "UseServerDBAsDefault", c.value);
    else
      common::QuorvelIniDeleteKey("Interface", "UseServerDBAsDefault");
    const MainDatabaseChoice choice = ChooseMainDatabase();
    EXPECT_EQ(choice.path, c.server ? "srv/3050:/db/q.fdb" : "/data/local.fdb");
    EXPECT_EQ(choice.storageType, c.server ? "ServerFB" : "LocalFB");
    EXPECT_EQ(choice.loginPrompt, c.server);
  }
}

// The shipped settings (every database key ".\..\DB\Quorvel.fdb") open the main, Modbus and MMS databases
// in the DB folder beside the program folder, wherever the reader was started from.
TEST(ReaderStartup, TheShippedSettingsOpenEveryDatabase)
{
  QTemporaryDir root;
  const QString bin = root.filePath("bin");
  ASSERT_TRUE(QDir().mkpath(bin) && QDir().mkpath(root.filePath("DB")));
  // If the tests ran from the bin folder, a path resolved against the current folder would also
  // lead to the right file and the test would prove nothing.
  ASSERT_NE(QDir::cleanPath(QDir::currentPath()), QDir::cleanPath(bin));
  platform::ScopedAppFolderOverride folder(bin);
  ASSERT_TRUE(QFile::copy(QStringLiteral(QUORVEL_SOURCE_DIR "/dist/Quorvel.ini"), bin + "/Quorvel.ini"));
  // QFile::copy takes over the permissions of the source, so a read-only source tree would leave
  // an ini file that cannot be written.
  QFile::setPermissions(bin + "/Quorvel.ini", QFile::ReadOwner | QFile::WriteOwner);
  // The shipped key starts from the program folder, so bin/.\..\DB\Quorvel.fdb comes out as
  // DB/Quorvel.fdb under the root. The path is cleaned because the names below are compared as
  // text.
  const QString database = QDir::cleanPath(root.filePath("DB/Quorvel.fdb"));
  testsupport::copyTemplateDatabase(database);
  common::HeadlessDbConnectPrompt prompt;
  ReaderProgram reader(&prompt);
  reader.ConnectDatabases();
  EXPECT_TRUE(reader.DM.IBDatabase1.connected());
  EXPECT_EQ(reader.state.PathAndNameDataBase, database);
  EXPECT_TRUE(reader.mbDM.IBDatabase1.connected());
  EXPECT_TRUE(reader.mmsDM.IBDatabase1.connected());
  EXPECT_EQ(reader.mmsDM.IBDatabase1.databaseName(), database);
}

// The local database opens; the Modbus and MMS databases open when their keys name databases and stay closed,
// without a word, when they do not. Two readers share one local file.
TEST(ReaderStartup, DatabasesOfTheStart)
{
  ReaderFolder folder;
  const QString modbus = folder.copy("Modbus.fdb");
  common::Quorvel_INIWrite("DatabaseConnection", "ModBusDatabase", modbus);
  // This key names a file that does not exist, which must leave the MMS connection closed without
  // keeping the other two from opening.
  common::Quorvel_INIWrite("DatabaseConnection", "MMSDatabase", folder.app.dir.filePath("missing.fdb"));
  common::HeadlessDbConnectPrompt prompt;
  ReaderProgram first(&prompt);
  first.ConnectDatabases();
  EXPECT_TRUE(first.DM.IBDatabase1.connected());
  EXPECT_EQ(first.state.PathAndNameDataBase, folder.localDb);
  EXPECT_EQ(first.login.CurrentSequrityUser, "LocalUser");
  EXPECT_TRUE(first.mbDM.IBDatabase1.connected());
  EXPECT_FALSE(first.mmsDM.IBDatabase1.connected());

  common::QuorvelIniDeleteKey("DatabaseConnection", "ModBusDatabase");
  // The MMS database is the server database's.
  common::Quorvel_INIWrite("DatabaseConnection", "ServerDatabase", modbus);
  // The second reader is built while the first is still connected, and both must then hold the
  // same local file open.
  ReaderProgram second(&prompt);
  second.ConnectDatabases();
  EXPECT_TRUE(second.DM.IBDatabase1.connected());
  EXPECT_TRUE(first.DM.IBDatabase1.connected());
  EXPECT_FALSE(second.mbDM.IBDatabase1.connected());
  EXPECT_TRUE(second.mmsDM.IBDatabase1.connected());
}

// The defaults hold as long as the program folder has no ini file with other values, which the
// temporary folder ensures.
TEST(ReaderStartup, UnitDefaults)
{
  testsupport::TempAppFolder app;
  ReaderState st;
  EXPECT_EQ(st.gst_Port, "COM1");
  EXPECT_EQ(st.gst_Speed, "300");
  EXPECT_EQ(st.gin_Parity, 1);
  EXPECT_EQ(st.gin_StopBits, 0);
  EXPECT_EQ(st.gin_DataBits, 7);
  EXPECT_EQ(st.gin_UserLevel, 2);
  EXPECT_EQ(st.gst_Password, "52718364");
  EXPECT_EQ(st.gst_IniFile, "iec1107.ini");
  common::WriteIni(app.dir.filePath("QuorvelRDS.ini"), "USER", "PASSWORD", "11223344");
  // The password is read when a state is constructed, so a new object is needed to see the value
  // just written.
  EXPECT_EQ(ReaderState().gst_Password, "11223344");
}

TEST(LangSupport, LibraryNameFromProgramAndLanguage)
{
  testsupport::TempAppFolder app;
  const QString ini = app.dir.filePath("iec1107.ini");
  struct Case {
    const char *language;  // nullptr: no key
    const char *code;
  };
  // A missing key, an empty value and a value with path characters all fall back to DE, so such
  // text does not end up in the library's path.
  const Case cases[] = {{"RU", "RU"}, {nullptr, "DE"}, {"", "DE"}, {"..\\x", "DE"}, {"EN", "EN"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.language ? c.language : "missing");
    // Without removing the file, the row with no key would still find the RU of the row before it.
    QFile::remove(ini);
    if (c.language)
      common::WriteIni(ini, "COMMON", "LANGUAGE", c.language);
    EXPECT_EQ(LanguageCode(ini), c.code);
  }
  // The library sits beside the program, and its name is the start of the program's name plus the
  // language code. "Quorvel_RDM" is cut to the six letters "Quorve" and gives QuorveRU.DLL;
  // "rdm.v2.bin" is cut at its first dot and gives rdmDE.DLL.
  EXPECT_EQ(LangLibraryPath("/opt/q/Quorvel_RDM", "RU"), "/opt/q/QuorveRU.DLL");
  EXPECT_EQ(LangLibraryPath("/opt/q/rdm.v2.bin", "DE"), "/opt/q/rdmDE.DLL");

  // A missing library: no handle, nothing said.
  common::WriteIni(ini, "COMMON", "LANGUAGE", "RU");
  TLangSupport lang;
  lang.LoadLangDLL(app.dir.filePath("Quorvel_RDM"), "iec1107.ini");
  // The path is worked out and kept even though nothing could be loaded from it, so libraryPath
  // says where the library was expected, and loaded must be asked separately.
  EXPECT_EQ(lang.libraryPath(), app.dir.filePath("QuorveRU.DLL"));
  EXPECT_FALSE(lang.loaded());
}

// --- database checks ---------------------------------------------------------------------------------------

namespace {

// Starts this test program again for a single test, with extra environment variables, and returns
// without waiting. The caller owns the process and has to wait for it. Both output channels are
// merged, so a message is found whichever one it was written to.
QProcess *runChild(const QString &test, const QStringList &environment)
{
  auto *p = new QProcess;
  QStringList env = QProcess::systemEnvironment();
  env += environment;
  p->setEnvironment(env);
  p->setProcessChannelMode(QProcess::MergedChannels);
  // The child test has the DISABLED_ prefix, which keeps it out of ordinary runs, so it has to be
  // switched on explicitly here.
  p->start(QCoreApplication::applicationFilePath(),
           {"--gtest_filter=" + test, QStringLiteral("--gtest_also_run_disabled_tests")});
  return p;
}

}  // namespace

// The reader's version check only tells: an older or unreadable version asks to run Quorvel_UDB, a newer one
// says the program is outdated; both end the program with the connection-failure exit code, starting nothing.
TEST(ReaderVersionCheck, TellsAndEnds)
{
  // The option depends on the program's name: the reader only shows a message, while Quorvel_REP
  // does not get this restriction.
  EXPECT_TRUE(common::VersionCheckOptions::forProgram("Quorvel_RDM").messageOnly);
  EXPECT_FALSE(common::VersionCheckOptions::forProgram("Quorvel_REP").messageOnly);
  struct Case {
    const char *stored;  // "drop": no VERSIES table
    QString message;
  };
  const QString tail = ". Для этого закройте все открытые приложения и запустите программу Quorvel_UDB.exe из "
                       "каталога Quorvel";
  // Three ways to differ from the expected 1.0.0: no version table at all, which is reported as
  // version "old"; a lower number; and 1.0.10, which counts as newer.
  const Case cases[] = {
      {"drop", "Необходимо обновить базу данных (версия old) до версии 1.0.0" + tail},
      {"0.9.5", "Необходимо обновить базу данных (версия 0.9.5) до версии 1.0.0" + tail},
      {"1.0.10", "Версия программного обеспечения устарела."},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.stored);
    ReaderFolder folder;
    // A stub stands where the update program would be. It is told through the environment to write
    // record.jsonl, so the absence of that file at the end shows that the check did not start it.
    QFile::copy(QStringLiteral(QUORVEL_BIN_DIR "/stubprogram"), folder.app.dir.filePath("Quorvel_UDB"));
    {
      // The connection lives in its own block, so it is closed before the child opens the same
      // database.
      common::FirebirdDatabase db;
      common::OpenInterbaseDatabase(db, folder.localDb, "SYSDBA", "masterkey");
      if (QLatin1String(c.stored) == QLatin1String("drop"))
        common::ExecIBQueryInTransaction(db, "drop table VERSIES");
      else
        common::ExecIBQueryInTransaction(db, "update VERSIES set VERSNUM = :p1", QString::fromLatin1(c.stored));
    }
    std::unique_ptr<QProcess> p(runChild("ReaderVersionCheck.DISABLED_Child",
                                         {"QUORVEL_TEST_DB=" + folder.localDb,
                                          "QUORVEL_STUB_RECORD=" + folder.app.dir.filePath("record.jsonl")}));
    ASSERT_TRUE(p->waitForFinished(120000));
    const QString output = QString::fromUtf8(p->readAll());
    EXPECT_EQ(p->exitCode(), common::kConnectFailureExitCode) << output.toStdString();
    EXPECT_TRUE(output.contains(c.message)) << output.toStdString();
    // The child prints RESULT after the version check returns. Its absence shows that the process
    // ended inside the check.
    EXPECT_FALSE(output.contains("RESULT")) << output.toStdString();
    EXPECT_FALSE(QFile::exists(folder.app.dir.filePath("record.jsonl")));
  }
}

// Runs in the child process alone and gets its database through QUORVEL_TEST_DB. For the versions
// tried by the parent test the check ends the process, so the last line is not reached.
TEST(ReaderVersionCheck, DISABLED_Child)
{
  common::FirebirdDatabase db;
  common::OpenInterbaseDatabase(db, qEnvironmentVariable("QUORVEL_TEST_DB"), "SYSDBA", "masterkey");
  common::HeadlessDbConnectPrompt prompt;
  common::VersionCheckOptions options;
  options.messageOnly = true;
  const bool accepted = common::VerifyQuorvelDbVersion(db, prompt, options);
  printf("RESULT:%d\n", accepted ? 1 : 0);
}

// Adds an open connection to the test database. The base class is set up first because dbPath
// comes from it, and the connection is closed before the base class tears down.
class ReaderDatabaseTest : public testsupport::DatabaseTest {
protected:
  void SetUp() override
  {
    testsupport::DatabaseTest::SetUp();
    common::OpenInterbaseDatabase(fb, dbPath(), "SYSDBA", "masterkey");
  }
  void TearDown() override
  {
    fb.close();
    testsupport::DatabaseTest::TearDown();
  }
  common::FirebirdDatabase fb;
};

// Every row points at the program's ini folder after one pass in one transaction; a second pass changes nothing.
TEST_F(ReaderDatabaseTest, Lis200IniDirsRepairedOnce)
{
  // Row 102 already has the wanted folder and the other two do not, so the first pass reports two
  // changed rows and the second pass none.
  for (int dev : {101, 102, 103})
    common::ExecIBQueryInTransaction(fb, "insert into LIS200_OPTION (DEVNUM, INIDIR) values (:p1, :p2)",
                                     QVariantList{dev, dev == 102 ? "/q/ini\\" : "C:\\old\\ini\\"});
  QStringList log;
  auto sink = [&](const QString &t) { log << t; };
  EXPECT_EQ(RepairLis200IniDirs(fb, "/q/ini\\", sink), 2);
  EXPECT_EQ(RepairLis200IniDirs(fb, "/q/ini\\", sink), 0);
  const auto dirs = common::GetQuerySingleFieldValuesAsStringList(fb, "select trim(INIDIR) from LIS200_OPTION");
  ASSERT_TRUE(dirs.has_value());
  EXPECT_EQ(*dirs, QStringList({"/q/ini\\", "/q/ini\\", "/q/ini\\"}));
  EXPECT_TRUE(log.isEmpty());
  // A closed database gives -1, which is distinct from 0 for "nothing to change", and is the one
  // case here that writes to the log.
  fb.close();
  EXPECT_EQ(RepairLis200IniDirs(fb, "/q/ini\\", sink), -1);
  EXPECT_EQ(log.size(), 1);
}

TEST_F(ReaderDatabaseTest, FieldLookups)
{
  EXPECT_TRUE(FieldExists("LIS200_OPTION", "INIDIR", fb));
  EXPECT_TRUE(FieldExists("LIS200_OPTION", "inidir", fb));
  EXPECT_FALSE(FieldExists("LIS200_OPTION", "NOFIELD", fb));
  EXPECT_FALSE(FieldExists("NO_SUCH_TABLE", "INIDIR", fb));
  // Text that is not a plain table name gives false, like a table that does not exist. Field names
  // are found in either case, as the second check shows.
  EXPECT_FALSE(FieldExists("LIS200_OPTION; drop table VERSIES", "INIDIR", fb));

  common::ClientDataset ds;
  // The label is set through the reference that AddField returns. The lookup compares labels
  // exactly, so the same word with a small first letter finds nothing.
  ds.AddField("A", common::TFieldType::String).DisplayLabel = "Давление";
  ds.AddField("B", common::TFieldType::Float).DisplayLabel = "Температура";
  ASSERT_NE(GetField_By_DisplayLabel(ds, "Температура"), nullptr);
  EXPECT_EQ(GetField_By_DisplayLabel(ds, "Температура")->FieldName, "B");
  EXPECT_EQ(GetField_By_DisplayLabel(ds, "температура"), nullptr);
}

// --- tree ----------------------------------------------------------------------------------------------------

namespace {

// Builds trees whose nodes carry a consumer or a device object as their data. The kind of node is
// therefore given by its data and not by its text, which the number search below depends on.
struct TestTree {
  common::GasTreeView tree;  // owns the node objects
  common::TreeItem *customer(common::TreeItem *parent, const QString &text)
  {
    common::TreeItem *n = tree.add(parent, text);
    n->setData(new common::TGasConsumer(n, nullptr));
    return n;
  }
  common::TreeItem *device(common::TreeItem *parent, const QString &text)
  {
    common::TreeItem *n = tree.add(parent, text);
    n->setData(new common::TGasDevice(n, nullptr));
    return n;
  }
};

}  // namespace

TEST(ReaderTree, DeleteNodeCascadinglyRemovesEmptiedCustomers)
{
  TestTree t;
  common::TreeItem *top = t.customer(nullptr, "Горгаз");
  common::TreeItem *keep = t.device(top, "EK270 № 1");
  common::TreeItem *middle = t.customer(top, "Участок");
  common::TreeItem *lowest = t.customer(middle, "Котельная");
  common::TreeItem *only = t.device(lowest, "EK260 № 2");
  common::TreeItem *after = t.customer(nullptr, "Второй");
  // Removing the only device empties "Котельная", and removing that empties "Участок", so both go
  // as well. "Горгаз" stays because it still holds another device. Three nodes are left: it, that
  // device and "Второй", which is returned as the node that follows.
  EXPECT_EQ(DeleteNodeCascadingly(only), after);
  ASSERT_EQ(top->count(), 1);
  EXPECT_EQ(top->item(0), keep);
  EXPECT_EQ(t.tree.count(), 3);

  // A device whose customer keeps other children goes alone.
  common::TreeItem *second = t.device(after, "EK280 № 3");
  t.device(after, "EK280 № 4");
  // The customer still has device № 4, so the removal stops at the device itself.
  DeleteNodeCascadingly(second);
  EXPECT_EQ(after->count(), 1);
}

TEST(ReaderTree, DeviceNumberOfNodes)
{
  // The number is the part after the № sign up to the dot, so the stream suffix ".2" is dropped. A
  // text without the sign gives an empty string.
  EXPECT_EQ(DeviceIndexOfNodeText("EK290 № 123456.2"), "123456");
  EXPECT_EQ(DeviceIndexOfNodeText("EK270 № 77"), "77");
  EXPECT_EQ(DeviceIndexOfNodeText("Котельная"), "");
  TestTree t;
  // This customer carries the same number as one of its devices and stands before it in the tree,
  // so the search has to pass over nodes that are not devices.
  common::TreeItem *c = t.customer(nullptr, "Горгаз № 12345");
  common::TreeItem *a = t.device(c, "EK290 № 123456.1");
  common::TreeItem *b = t.device(c, "EK270 № 12345");
  common::TreeItem *d = t.device(c, "TC220 №98765");
  EXPECT_EQ(FindDeviceNodeByIndex(t.tree, "12345"), b);
  EXPECT_EQ(FindDeviceNodeByIndex(t.tree, "123456"), a);
  EXPECT_EQ(FindDeviceNodeByIndex(t.tree, "98765"), d);
  // The whole number has to match: "1234" is the beginning of two numbers in the tree and still
  // finds nothing.
  EXPECT_EQ(FindDeviceNodeByIndex(t.tree, "1234"), nullptr);
}

// The main window is on the message bus as TFormReadOut with its caption; the dialogs are created with it.
TEST(ReaderStartup, MainWindowOnTheBus)
{
  testsupport::TempAppFolder app;
  common::HeadlessDbConnectPrompt prompt;
  ReaderProgram reader(&prompt);
  reader.CreateForms();
  const qint32 id = common::BusHandleOf(reader.FormReadOut.get());
  ASSERT_GE(id, 0);
  const auto info = platform::findBusWindow(id);
  ASSERT_TRUE(info.has_value());
  EXPECT_EQ(info->className, "TFormReadOut");
  EXPECT_EQ(info->caption, "КВОРВЕЛ - Считыватель мультифункциональный");
  // The cast gives the address of the FrameControls part of the window, which may differ from the
  // address of the window itself, so the comparison is made on that type.
  EXPECT_EQ(reader.ctx.controls, static_cast<readout::FrameControls *>(reader.FormReadOut.get()));
  EXPECT_EQ(reader.FormConnectWithDevice->windowTitle(), "Связь с прибором");
  // The result is null if the frame is of another class, which the next check catches before the
  // pointer is used.
  auto *wizard = qobject_cast<TFramefrEditingDevices *>(reader.FormReadOut->frames.EditingDevices.data());
  ASSERT_NE(wizard, nullptr);
  EXPECT_EQ(wizard->connectDialog, reader.FormConnectWithDevice.get());
  // The identification's number reaches the dialog's state through the window's controls.
  reader.ctx.controls->setValue("FormConnectWithDevice", "DevNumberConnectWithDevice", "value", qint64(87654321));
  EXPECT_EQ(reader.connectState.DevNumberConnectWithDevice, 87654321);
  // The dialog's MMS page identifies and cancels through the MMS read-out page.
  EXPECT_EQ(reader.connectState.mms, static_cast<TConnectWithDeviceMms *>(reader.FormReadOut->mmsPage()));
  EXPECT_NE(reader.connectState.mms, nullptr);
  EXPECT_NE(reader.frmIntStng, nullptr);
  EXPECT_NE(reader.frmDevAddres, nullptr);
}
