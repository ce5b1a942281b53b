#include <gtest/gtest.h>

#include <QLabel>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMainWindow>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <optional>

#include <zip.h>

#include "common/DbConnectPrompt.h"
#include "common/DbVersion.h"
#include "common/DbVersionCheck.h"
#include "common/FirebirdUtils.h"
#include "common/PasswordCipher.h"
#include "common/QuorvelIni.h"
#include "common/ServerLogin.h"
#include "common/gui/WindowBus.h"
#include "dbupgrade/SchemaScripts.h"
#include "dbupgrade/TableSteps.h"
#include "dbupgrade/UpgradeProgram.h"
#include "dbupgrade/gui/DbUpgradeMainForm.h"
#include "platform/AppFolder.h"
#include "platform/MessageBus.h"
#include "CleanPhaseDatabase.h"
#include "support/GuiDriver.h"
#include "support/ProgramFolder.h"
#include "support/TemplateDatabase.h"

using namespace quorvel::dbupgrade;
using quorvel::common::FirebirdDatabase;

namespace {

struct Outcome
{
    int exitCode = -1;
    QString output;
    QString errors;  // the standard error output of a run without a display
    QStringList steps;  // the steps the program began, with the texts of the boxes it answered
};

// A program folder with its own copy of the upgrade program and the shipped settings.
class UpgradeProgramTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_app.installShippedIni());
        ASSERT_TRUE(QFile::copy(QStringLiteral(QUORVEL_BIN_DIR "/Quorvel_UDB"), program()));
#ifdef QUORVEL_LSAN_OPTIONS
        qputenv("ASAN_OPTIONS", QUORVEL_ASAN_OPTIONS);
        qputenv("LSAN_OPTIONS", QUORVEL_LSAN_OPTIONS);
#endif
    }

    QString program() const { return m_app.dir.filePath("Quorvel_UDB"); }
    QString file(const QString &name) const { return m_app.dir.filePath(name); }

    // A database at the given version whose table phase runs clean on this build.
    QString database(const QString &name, const QString &version)
    {
        const QString path = file(name);
        quorvel::testsupport::copyTemplateDatabase(path);
        quorvel::testsupport::addTablesTheScriptsCannotCreate(path);
        FirebirdDatabase db;
        quorvel::common::OpenInterbaseDatabase(db, path, "SYSDBA", "masterkey");
        quorvel::common::ExecIBQueryInTransaction(db, "UPDATE VERSIES SET VERSNUM = :p1", version);
        db.close();
        return path;
    }

public:
    static QString versionOf(const QString &path)
    {
        FirebirdDatabase db;
        quorvel::common::OpenInterbaseDatabase(db, path, "SYSDBA", "masterkey");
        const QString v = quorvel::common::GetQuorvelDBversionByIBX(db);
        db.close();
        return v;
    }

protected:
    // Without a display the program chooses its platform itself, and both outputs are kept apart.
    // `steps`: worked through by the guidriver (tests/support/GuiDriver.h).
    Outcome run(const QStringList &arguments, bool withoutDisplay = false, const QStringList &steps = {})
    {
        QProcess p;
        const QString stepsLog = file(QStringLiteral("steps.log"));
        QFile::remove(stepsLog);
        p.setProgram(program());
        p.setArguments(arguments);
        p.setWorkingDirectory(m_app.dir.path());
        if (withoutDisplay) {
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
                env.remove(QString::fromLatin1(name));
            // A sanitized build's list of the suppressions it used is no line of the program either.
            if (env.contains(QStringLiteral("LSAN_OPTIONS")))
                env.insert(QStringLiteral("LSAN_OPTIONS"), env.value(QStringLiteral("LSAN_OPTIONS")) + ":print_suppressions=0");
            p.setProcessEnvironment(env);
        } else {
            p.setProcessChannelMode(QProcess::MergedChannels);
        }
        if (!steps.isEmpty()) {
            QProcessEnvironment env = p.processEnvironment().isEmpty() ? QProcessEnvironment::systemEnvironment()
                                                                         : p.processEnvironment();
            quorvel::testsupport::driveProgram(env, steps, stepsLog);
            p.setProcessEnvironment(env);
        }
        p.start();
        p.closeWriteChannel();
        const bool finished = p.waitForFinished(240000);
        if (!finished) {
            p.kill();
            p.waitForFinished();
        }
        return {finished && p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
                QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError()),
                quorvel::testsupport::stepsBegun(stepsLog)};
    }

    quorvel::testsupport::TempAppFolder m_app;
};

// Answers the next modal message box, keeping its text.
void answerNextBox(QString &text)
{
    QTimer::singleShot(50, [&text] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            text = box->text();
            box->accept();
        } else {
            answerNextBox(text);
        }
    });
}

}  // namespace

TEST_F(UpgradeProgramTest, CommandLineUpgradesWithoutBackupAndMovesOverTheDestination)
{
    const QString a = database("a.fdb", "0.9.9");
    quorvel::testsupport::writeBytes(file("b.fdb"), "an old copy");
    QMainWindow lead;
    lead.setWindowTitle("Обработка");
    const qint32 leadId = quorvel::common::RegisterWindowOnBus(&lead, "TLead")->id();

    const Outcome out = run({"srcfdb\\" + a, "dstfdb\\" + file("b.fdb"), "LeadHandle=" + QString::number(leadId),
                             "nobackup"});
    EXPECT_EQ(out.exitCode, 0) << out.output.toStdString();
    EXPECT_FALSE(QFileInfo::exists(a));
    EXPECT_EQ(versionOf(file("b.fdb")), "1.0.0");
    EXPECT_TRUE(QDir(m_app.dir.path()).entryList({"*.zip"}).isEmpty());
    EXPECT_FALSE(out.output.contains("Создание резервного архива БД"));

    const UdbArguments args = parseUdbArguments({"srcfdb\\x.fdb", "LeadHandle=abc", "leadhandle=" + QString::number(leadId),
                                                 "NOBACKUP"});
    EXPECT_EQ(args.mode, UdbArguments::Mode::CommandLine);
    EXPECT_EQ(args.source, "x.fdb");
    EXPECT_TRUE(args.noBackup);
    EXPECT_EQ(leadWindowHandle(args), leadId);
    EXPECT_EQ(leadWindowHandle(parseUdbArguments({"srcfdb\\x.fdb", "LeadHandle=123"})), -1);
    EXPECT_EQ(parseUdbArguments({"quorvelsetup"}).mode, UdbArguments::Mode::Installer);
}

TEST_F(UpgradeProgramTest, CommandLineErrorsEndAtOnceWithAnErrorCodeAndChangeNothing)
{
    quorvel::testsupport::writeBytes(file("a.gdb"), "gdb");
    const QString a = database("a.fdb", "0.9.9");
    quorvel::testsupport::writeBytes(file("b.txt"), "keep me");
    struct Case
    {
        QStringList arguments;
        QString error;
    };
    const Case cases[] = {
        {{"srcfdb\\" + file("a.gdb")}, "Файл БД должен иметь расширение .fdb: \"" + file("a.gdb") + "\"."},
        {{"srcfdb\\" + file("missing.fdb")}, "Файл БД не найден: \"" + file("missing.fdb") + "\"."},
        {{"something"}, "Не указан файл БД."},
        {{"srcfdb\\" + a, "dstfdb\\" + file("b.txt")},
         "Файл назначения должен иметь расширение .fdb: \"" + file("b.txt") + "\"."},
        // Refused before the upgrade, not after it.
        {{"srcfdb\\" + a, "dstfdb\\" + file("missing/b.fdb")},
         "Нет папки файла назначения: \"" + file("missing") + "\"."},
    };
    for (const Case &c : cases) {
        // The box says what is wrong and what to do.
        const Outcome out = run(c.arguments, false, {QStringLiteral("box ok")});
        EXPECT_NE(out.exitCode, 0) << c.arguments.join(' ').toStdString();
        EXPECT_TRUE(out.output.contains(c.error)) << out.output.toStdString();
        EXPECT_TRUE(out.output.contains("Ошибка. CmdLine() = ")) << out.output.toStdString();
        const QString box = out.steps.filter(QStringLiteral("text ")).value(0);
        EXPECT_TRUE(box.startsWith(QStringLiteral("text ") + c.error + QStringLiteral(" | "))) << box.toStdString();
        EXPECT_TRUE(box.contains(QStringLiteral("Укажите")) || box.contains(QStringLiteral("Запустите")))
            << box.toStdString();
    }
    EXPECT_EQ(versionOf(a), "0.9.9");
    EXPECT_EQ(quorvel::testsupport::readBytes(file("b.txt")), "keep me");
}

// Run without a display, as an installer does: only the program's own lines, nothing on the error output.
TEST_F(UpgradeProgramTest, InstallerModeCreatesTheMissingLocalDatabase)
{
    quorvel::common::Quorvel_INIWrite("DatabaseConnection", "LocalDatabase", ".\\DB\\Quorvel.fdb");
    const Outcome out = run({"QuorvelSetup"}, true);
    EXPECT_EQ(out.exitCode, 0) << out.output.toStdString() << out.errors.toStdString();
    EXPECT_TRUE(out.errors.isEmpty()) << out.errors.toStdString();
    EXPECT_TRUE(out.output.contains("Quorvel.fdb")) << out.output.toStdString();
    EXPECT_EQ(versionOf(file("DB/Quorvel.fdb")), "1.0.0");
    EXPECT_FALSE(out.output.contains(kNotNeededText));
    // The transfer program's empty transport template is made beside it.
    EXPECT_EQ(versionOf(file("DB/Empty/EmptyFDB/empty.fdb")), "1.0.0");
}

// A settings value no path comes near (8 MB) is refused with a message, and the run ends at once, without
// laying the text out and without a database made elsewhere.
TEST_F(UpgradeProgramTest, InstallerModeRefusesAnOverlongLocalDatabase)
{
    quorvel::common::Quorvel_INIWrite("DatabaseConnection", "LocalDatabase", "LONG");
    QString ini = QString::fromUtf8(quorvel::testsupport::readBytes(m_app.ini()));
    ini.replace("LocalDatabase=LONG", "LocalDatabase=" + QString(8 << 20, u'x'));
    quorvel::testsupport::writeBytes(m_app.ini(), ini.toUtf8());
    const Outcome out = run({"QuorvelSetup"});
    EXPECT_NE(out.exitCode, 0);
    EXPECT_EQ(out.output.count("значение [DatabaseConnection] LocalDatabase длиннее 32768 символов и не используется"), 1)
        << out.output.left(4000).toStdString();
    EXPECT_TRUE(out.output.contains("LocalDatabase is empty")) << out.output.left(4000).toStdString();
    EXPECT_LT(out.output.size(), 100000);
    EXPECT_TRUE(QDir(m_app.dir.path()).entryList({"*.fdb"}, QDir::Files).isEmpty());
}

// A single-PC installation as shipped: the program folder bin/ beside DB/. After "QuorvelSetup" every database
// the settings name exists, and the new database has the administrator row with the default password.
TEST(UpgradeInstaller, TheShippedSettingsNameDatabasesThatExistAfterSetup)
{
#ifdef QUORVEL_LSAN_OPTIONS
    qputenv("ASAN_OPTIONS", QUORVEL_ASAN_OPTIONS);
    qputenv("LSAN_OPTIONS", QUORVEL_LSAN_OPTIONS);
#endif
    QTemporaryDir root;
    const QString bin = root.filePath("bin");
    QDir().mkpath(bin);
    quorvel::platform::ScopedAppFolderOverride folder(bin);
    ASSERT_TRUE(QFile::copy(QStringLiteral(QUORVEL_SOURCE_DIR "/dist/Quorvel.ini"), bin + "/Quorvel.ini"));
    QFile::setPermissions(bin + "/Quorvel.ini", QFile::ReadOwner | QFile::WriteOwner);
    ASSERT_TRUE(QFile::copy(QStringLiteral(QUORVEL_BIN_DIR "/Quorvel_UDB"), bin + "/Quorvel_UDB"));
    QProcess p;
    p.setWorkingDirectory(bin);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(bin + "/Quorvel_UDB", {"QuorvelSetup"});
    ASSERT_TRUE(p.waitForFinished(240000));
    ASSERT_EQ(p.exitCode(), 0) << p.readAll().toStdString();
    const QString output = QString::fromUtf8(p.readAll());
    EXPECT_FALSE(output.contains(quorvel::common::defaultAdministratorPassword())) << output.toStdString();

    // Each key names the created database, as the programs open it from their folder.
    const QString created = QDir::cleanPath(root.filePath("DB/Quorvel.fdb"));
    ASSERT_TRUE(QFileInfo::exists(created));
    const QString savedCurrent = QDir::currentPath();
    QDir::setCurrent(bin);
    for (const char *key : {"LocalDatabase", "ServerDatabase", "ModBusDatabase", "MMSDatabase", "RiriziDatabase"}) {
        const QString value = quorvel::common::Quorvel_INIRead("DatabaseConnection", key, "");
        EXPECT_EQ(QDir::cleanPath(quorvel::common::ExcludeLocalhostFromDbName(value)), created) << key;
    }
    QDir::setCurrent(savedCurrent);

    FirebirdDatabase db;
    ASSERT_TRUE(quorvel::common::OpenInterbaseDatabase(db, created, "SYSDBA", quorvel::common::defaultDatabasePassword()));
    EXPECT_EQ(quorvel::common::GetQuorvelServerUserNameByPassword(db, quorvel::common::defaultAdministratorPassword()),
              "QuorvelADMIN");
    // A changed password survives the next setup run; no second row is made.
    ASSERT_TRUE(quorvel::common::ExecIBQueryInTransaction(db, "UPDATE USERS SET ENCWORD = :p1 WHERE USERNAME = 'QuorvelADMIN'",
                                                          quorvel::common::EncryptQuorvelServerPassword("changed1")));
    db.close();

    // A key naming a missing file is pointed at the local database; a server elsewhere is left alone.
    quorvel::common::Quorvel_INIWrite("DatabaseConnection", "ServerDatabase", ".\\..\\Gone\\Quorvel.fdb");
    quorvel::common::Quorvel_INIWrite("DatabaseConnection", "ModBusDatabase", "gasserver/3050:/srv/Modbus.fdb");
    p.start(bin + "/Quorvel_UDB", {"QuorvelSetup"});
    ASSERT_TRUE(p.waitForFinished(240000));
    ASSERT_EQ(p.exitCode(), 0) << p.readAll().toStdString();
    EXPECT_EQ(quorvel::common::Quorvel_INIRead("DatabaseConnection", "ServerDatabase", ""),
              quorvel::common::Quorvel_INIRead("DatabaseConnection", "LocalDatabase", ""));
    EXPECT_EQ(quorvel::common::Quorvel_INIRead("DatabaseConnection", "ModBusDatabase", ""), "gasserver/3050:/srv/Modbus.fdb");
    ASSERT_TRUE(quorvel::common::OpenInterbaseDatabase(db, created, "SYSDBA", quorvel::common::defaultDatabasePassword()));
    EXPECT_EQ(quorvel::common::GetQuorvelServerUserNameByPassword(db, "changed1"), "QuorvelADMIN");
    EXPECT_EQ(quorvel::common::GetQueryAloneFieldValue(db, "SELECT COUNT(*) FROM USERS", {}, QVariant()).toInt(), 1);
    db.close();
}

// The libraries a program or library links, as the loader finds them without any library path: name -> path
// ("not found" for one it cannot find).
QMap<QString, QString> linkedLibraries(const QString &elf)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("LD_LIBRARY_PATH");
    p.setProcessEnvironment(env);
    p.start("ldd", {elf});
    p.waitForFinished(60000);
    QMap<QString, QString> libraries;
    for (const QString &line : QString::fromLocal8Bit(p.readAllStandardOutput()).split('\n')) {
        const QStringList parts = line.trimmed().split(' ');
        if (parts.size() >= 3 && parts[1] == "=>")
            libraries.insert(parts[0], parts[2] == "not" ? QStringLiteral("not found") : parts[2]);
    }
    return libraries;
}

bool isElf(const QString &file)
{
    QFile f(file);
    return f.open(QIODevice::ReadOnly) && f.read(4) == "\x7f" "ELF";
}

// The program folder copied elsewhere as a whole, as a packager takes it, works from there: every program
// and library finds the suite's libraries beside itself, none in the build's folder. A setup run in the copy
// makes its local database, and a window program starts from it.
TEST(UpgradeInstaller, ACopiedProgramFolderRunsFromItsNewPlace)
{
#ifdef QUORVEL_LSAN_OPTIONS
    qputenv("ASAN_OPTIONS", QUORVEL_ASAN_OPTIONS);
    qputenv("LSAN_OPTIONS", QUORVEL_LSAN_OPTIONS);
#endif
    const QString built = QStringLiteral(QUORVEL_BIN_DIR);
    QTemporaryDir root;
    const QString bin = root.filePath("bin");
    quorvel::testsupport::copyFolder(built, bin);

    int suiteLinks = 0;
    int checked = 0;
    for (const QString &name : QDir(bin).entryList(QDir::Files, QDir::Name)) {
        if (!isElf(bin + '/' + name))
            continue;
        ++checked;
        const QMap<QString, QString> libraries = linkedLibraries(bin + '/' + name);
        for (auto it = libraries.begin(); it != libraries.end(); ++it) {
            EXPECT_NE(it.value(), "not found") << name.toStdString() << ": " << it.key().toStdString();
            EXPECT_FALSE(it.value().startsWith(built + '/'))
                << name.toStdString() << ": " << it.key().toStdString() << " from the build's folder";
            if (it.key().startsWith("libquorvel_")) {
                ++suiteLinks;
                EXPECT_EQ(it.value(), bin + '/' + it.key()) << name.toStdString();
            }
        }
    }
    EXPECT_TRUE(linkedLibraries(bin + "/Quorvel_UDB").contains("libquorvel_common.so"));
    EXPECT_GT(checked, 14) << "every program of the suite is an ELF file of the folder";
    EXPECT_GT(suiteLinks, checked);

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("LD_LIBRARY_PATH");
    env.insert("QT_QPA_PLATFORM", "offscreen");
    QProcess p;
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(bin);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(bin + "/Quorvel_UDB", {"QuorvelSetup"});
    ASSERT_TRUE(p.waitForFinished(240000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAll().toStdString();
    EXPECT_EQ(UpgradeProgramTest::versionOf(root.filePath("DB/Quorvel.fdb")), "1.0.0");

    // The connection settings program shows its window from the copy and ends on a termination signal.
    QProcess window;
    window.setProcessEnvironment(env);
    window.setWorkingDirectory(bin);
    window.setProcessChannelMode(QProcess::MergedChannels);
    window.start(bin + "/Quorvel_PAR");
    ASSERT_TRUE(window.waitForStarted(60000));
    const auto shown = [&] {
        for (const auto &w : quorvel::platform::busWindows())
            if (w.className == "TForm1" && w.pid == window.processId())
                return true;
        return false;
    };
    QElapsedTimer clock;
    clock.start();
    while (!shown() && clock.elapsed() < 120000 && window.state() == QProcess::Running)
        window.waitForFinished(200);
    EXPECT_TRUE(shown()) << window.readAll().toStdString();
    window.terminate();
    ASSERT_TRUE(window.waitForFinished(120000));
    EXPECT_EQ(window.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(window.exitCode(), 0) << window.readAll().toStdString();
}

TEST_F(UpgradeProgramTest, ASecondStartOnlyRaisesTheFirstWindow)
{
    QProcess first;
    first.setProgram(program());
    first.setWorkingDirectory(m_app.dir.path());
    first.start();
    QElapsedTimer clock;
    clock.start();
    auto firstWindow = [&] {
        for (const auto &w : quorvel::platform::busWindows())
            if (w.className == kUdbClassName && w.pid == first.processId())
                return true;
        return false;
    };
    while (!firstWindow() && clock.elapsed() < 60000)
        first.waitForFinished(200);
    ASSERT_TRUE(firstWindow());
    const Outcome second = run({});
    EXPECT_EQ(second.exitCode, 0);
    EXPECT_EQ(first.state(), QProcess::Running);
    EXPECT_NE(run({"srcfdb\\" + file("x.fdb")}).exitCode, 0);  // an automatic start tells its caller
    first.kill();
    first.waitForFinished();
}

TEST_F(UpgradeProgramTest, TheVersionCheckUpgradesAnOlderDatabaseThroughTheProgram)
{
    const QString path = database("Quorvel.fdb", "0.9.5");
    FirebirdDatabase db;
    quorvel::common::OpenInterbaseDatabase(db, path, "SYSDBA", "masterkey");
    quorvel::common::HeadlessDbConnectPrompt prompt;  // answers Yes: with a backup
    EXPECT_TRUE(quorvel::common::VerifyQuorvelDbVersion(db, prompt, {}));
    EXPECT_EQ(quorvel::common::GetQuorvelDBversionByIBX(db), "1.0.0");
    db.close();
    EXPECT_EQ(QDir(m_app.dir.path()).entryList({"Quorvel_FDB_BACKUP_*.zip"}).size(), 1);
}

// The upgrade's backup killed (kill -9) while it is being written: the next run leaves one whole backup under a
// backup's name and nothing of the killed run, no empty or partial archive that looks like a backup.
TEST_F(UpgradeProgramTest, ABackupKilledWhileItIsWrittenLeavesNothingOnceTheNextRunIsDone)
{
    const QString path = database("Quorvel.fdb", "0.9.9");
    {
        // Data enough that the archive takes a while to write.
        FirebirdDatabase db;
        quorvel::common::OpenInterbaseDatabase(db, path, "SYSDBA", "masterkey");
        quorvel::common::ExecIBQueryInTransaction(db, "CREATE TABLE BULK (S VARCHAR(8000))");
        quorvel::common::ExecIBQueryInTransaction(
            db, "EXECUTE BLOCK AS DECLARE i INTEGER = 0; DECLARE s VARCHAR(8000); BEGIN WHILE (i < 1000) DO BEGIN "
                "s = ''; WHILE (CHAR_LENGTH(s) < 7900) DO s = s || UUID_TO_CHAR(GEN_UUID()); "
                "INSERT INTO BULK (S) VALUES (:s); i = i + 1; END END");
        db.close();
    }
    const auto entries = [&] {
        return QDir(m_app.dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    };
    const QStringList before = entries();
    QProcess killed;
    killed.setProgram(program());
    killed.setArguments({"srcfdb\\" + path});
    killed.setWorkingDirectory(m_app.dir.path());
    killed.setProcessChannelMode(QProcess::MergedChannels);
    killed.start();
    ASSERT_TRUE(killed.waitForStarted());
    // Killed as soon as the backup shows in the folder.
    QElapsedTimer clock;
    clock.start();
    QStringList made;
    while (made.isEmpty() && killed.state() == QProcess::Running && clock.elapsed() < 240000) {
        for (const QString &name : entries())
            if (!before.contains(name))
                made << name;
        if (made.isEmpty())
            QThread::usleep(200);
    }
    ASSERT_FALSE(made.isEmpty()) << killed.readAll().toStdString();
    killed.kill();
    killed.waitForFinished();
    ASSERT_EQ(versionOf(path), "0.9.9") << "killed before the upgrade began";

    const Outcome next = run({"srcfdb\\" + path});
    ASSERT_EQ(next.exitCode, 0) << next.output.toStdString();
    EXPECT_EQ(versionOf(path), "1.0.0");
    QStringList added;
    for (const QString &name : entries())
        if (!before.contains(name) && name != QLatin1String("steps.log"))
            added << name;
    ASSERT_EQ(added.size(), 1) << added.join(u' ').toStdString();
    EXPECT_TRUE(QRegularExpression("^Quorvel_FDB_BACKUP_\\d{12}\\.zip$").match(added.first()).hasMatch()) << added.first().toStdString();
    int error = 0;
    zip_t *za = zip_open(QFile::encodeName(file(added.first())).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
    ASSERT_NE(za, nullptr) << "a whole archive";
    zip_stat_t st;
    EXPECT_EQ(zip_get_num_entries(za, 0), 1);
    ASSERT_EQ(zip_stat_index(za, 0, 0, &st), 0);
    EXPECT_STREQ(st.name, "Quorvel.fdb");
    EXPECT_GT(st.size, zip_uint64_t(6) << 20);
    zip_discard(za);
}

TEST_F(UpgradeProgramTest, TheWindowTakesTheSuiteThemeWhenShown)
{
    // Without a theme chosen in Quorvel.ini the window keeps its own look; theme 1 recolours its labels.
    TQuorvelDBUMainForm plain(parseUdbArguments({}));
    plain.show();
    const QColor before = plain.Label7->palette().color(QPalette::WindowText);
    quorvel::common::Quorvel_INIWrite("THEMES", "iniGet", "1");
    quorvel::common::Quorvel_INIWrite("THEMES", "iniQuorvelRThemesNum", "1");
    TQuorvelDBUMainForm themed(parseUdbArguments({}));
    EXPECT_EQ(themed.Label7->palette().color(QPalette::WindowText), before);
    themed.show();
    EXPECT_NE(themed.Label7->palette().color(QPalette::WindowText), before);
}

TEST_F(UpgradeProgramTest, TheWindowStripsQuotesTicksForceAndChecksTheField)
{
    TQuorvelDBUMainForm form(parseUdbArguments({}));
    form.show();
    EXPECT_EQ(form.windowTitle(), kUdbCaption);
    EXPECT_EQ(form.btnPusk->text(), "Обновить версию БД до 1.0.0");

    form.DBQuorvel_FilenameEdit->setText("\"/data/a.fdb\"");
    EXPECT_EQ(form.DBQuorvel_FilenameEdit->text(), "/data/a.fdb");

    form.cbForce->setChecked(false);
    form.cbForce->hide();
    form.onActivate();
    EXPECT_TRUE(form.cbForce->isChecked());
    EXPECT_TRUE(form.cbForce->isVisibleTo(&form));
    form.actShowDeveloperGUI->trigger();
    EXPECT_FALSE(form.cbForce->isVisibleTo(&form));

    QString text;
    answerNextBox(text);
    form.btnPuskClick();
    EXPECT_EQ(text, "Файл не найден: /data/a.fdb");
    form.DBQuorvel_FilenameEdit->clear();
    answerNextBox(text);
    form.btnPuskClick();
    EXPECT_EQ(text, "Поле не может быть пустым!");
    EXPECT_TRUE(form.RecentUpdatedDBfilename.isEmpty());

    // A current database, forced: the window runs the upgrade and tells the result.
    const QString path = database("c.fdb", "1.0.0");
    form.DBQuorvel_FilenameEdit->setText(path);
    form.cbForce->setChecked(true);
    answerNextBox(text);
    form.btnPuskClick();
    EXPECT_EQ(text, kUpgradedText);
    EXPECT_EQ(form.RecentUpdatedDBfilename, path);
    EXPECT_TRUE(form.mmProcessLog->toPlainText().contains("Создание резервного архива БД"));
}

// A command-line run names the srcfdb file it works on in its window, not the local database of the settings; the
// window's own start names the local database.
TEST_F(UpgradeProgramTest, TheWindowNamesTheFileOfACommandLineRun)
{
    const QString local = database("Quorvel.fdb", "1.0.0");
    quorvel::common::Quorvel_INIWrite("DatabaseConnection", "LocalDatabase", local);
    const QString other = database("other.fdb", "1.0.0");
    TQuorvelDBUMainForm run(parseUdbArguments({"srcfdb\\" + other, "nobackup"}));
    EXPECT_EQ(run.DBQuorvel_FilenameEdit->text(), other);
    EXPECT_TRUE(run.DBQuorvel_FilenameEdit->isReadOnly());
    TQuorvelDBUMainForm window(parseUdbArguments({}));
    EXPECT_EQ(window.DBQuorvel_FilenameEdit->text(), local);
    EXPECT_FALSE(window.DBQuorvel_FilenameEdit->isReadOnly());
}

// The upgraded file takes the destination's place in the same folder and on another file system (a copy
// renamed over it); a move that cannot be made says why in Russian and keeps the source.
TEST(UpgradedDatabaseMove, ReplacesTheDestinationAlsoOnAnotherFileSystemAndSaysWhyItCannot)
{
    QTemporaryDir here;
    QTemporaryDir other(QStringLiteral("/dev/shm/quorvel-udb-XXXXXX"));
    ASSERT_TRUE(here.isValid());
    QStringList targets{here.filePath("b.fdb")};
    if (other.isValid())
        targets << other.filePath("b.fdb");
    for (const QString &target : targets) {
        SCOPED_TRACE(target.toStdString());
        const QString source = here.filePath("a.fdb");
        quorvel::testsupport::writeBytes(source, "upgraded");
        quorvel::testsupport::writeBytes(target, "old copy");
        MoveUpgradedDatabase(source, target);
        EXPECT_EQ(quorvel::testsupport::readBytes(target), "upgraded");
        EXPECT_FALSE(QFileInfo::exists(source));
        EXPECT_EQ(QDir(QFileInfo(target).absolutePath()).entryList(QDir::Files), QStringList{"b.fdb"});
    }
    const QString source = here.filePath("a.fdb");
    quorvel::testsupport::writeBytes(source, "upgraded");
    try {
        MoveUpgradedDatabase(source, here.filePath("gone/b.fdb"));
        ADD_FAILURE() << "moved into a missing folder";
    } catch (const UpgradeError &e) {
        EXPECT_TRUE(e.message().startsWith("Не удалось переместить обновлённую БД \"" + source + "\"")) << e.what();
        EXPECT_TRUE(e.message().endsWith(": нет такой папки или файла")) << e.what();
    }
    EXPECT_EQ(quorvel::testsupport::readBytes(source), "upgraded");
}
