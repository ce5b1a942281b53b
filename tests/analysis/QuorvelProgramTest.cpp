#include <gtest/gtest.h>

#include "analysis/AnalysisSession.h"
#include "analysis/gui/AnalysisProgram.h"
#include "analysis/gui/DataAnForm.h"
#include "analysis/gui/FamilyFrames.h"
#include "analysis/gui/Lis200Frame.h"
#include "analysis/gui/TreeDragDrop.h"
#include "common/AtpLibrary.h"
#include "common/FirebirdUtils.h"
#include "common/QuorvelIni.h"
#include "platform/MessageBus.h"
#include "support/ProgramFolder.h"
#include "support/TemplateDatabase.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QDateTimeEdit>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QTimer>
#include <QDirIterator>
#include <QFile>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace quorvel;

namespace {

using testsupport::copyFolder;

// An installed copy of the program: the executable, its Firebird root, Quorvel.ini and a local database.
struct Installation {
    QTemporaryDir dir;
    QString program() const { return dir.filePath(QStringLiteral("bin/Quorvel")); }
    QString ini() const { return dir.filePath(QStringLiteral("bin/Quorvel.ini")); }
    QString database() const { return dir.filePath(QStringLiteral("DB/Quorvel.fdb")); }

    Installation()
    {
        QDir(dir.path()).mkpath(QStringLiteral("bin"));
        QDir(dir.path()).mkpath(QStringLiteral("DB"));
        QFile::copy(QStringLiteral(QUORVEL_BIN_DIR "/Quorvel"), program());
        QFile::setPermissions(program(), QFile::permissions(QStringLiteral(QUORVEL_BIN_DIR "/Quorvel")));
        QFile::copy(QStringLiteral(QUORVEL_SOURCE_DIR "/dist/Quorvel.ini"), ini());
        QFile::setPermissions(ini(), QFile::ReadOwner | QFile::WriteOwner);
        copyFolder(QStringLiteral(QUORVEL_BIN_DIR "/firebird"), dir.filePath(QStringLiteral("bin/firebird")));
        testsupport::copyTemplateDatabase(database());
    }

    std::unique_ptr<QProcess> start() const
    {
        auto p = std::make_unique<QProcess>();
        p->setWorkingDirectory(dir.filePath(QStringLiteral("bin")));
        p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p->start(program(), {});
        p->waitForStarted();
        return p;
    }
};

// Whether a main window of the process is on the bus.
bool windowOf(const QProcess &p)
{
    for (const platform::BusWindowInfo &w : platform::busWindows())
        if (w.pid == p.processId() && w.className == analysis::kAnalysisWindowClass)
            return true;
    return false;
}

void stop(QProcess &p)
{
    p.terminate();
    if (!p.waitForFinished(10000)) {
        p.kill();
        p.waitForFinished(5000);
    }
}

constexpr int kStartMs = 60000;

// The shipped settings and a copy of the template database with two customers, named by the given keys of
// [DatabaseConnection]; returns the database's path.
QString folderWithDatabase(const testsupport::TempAppFolder &app, const QStringList &keys)
{
    EXPECT_TRUE(app.installShippedIni());
    const QString db = app.dir.filePath(QStringLiteral("Quorvel.fdb"));
    testsupport::copyTemplateDatabase(db);
    common::FirebirdDatabase fdb;
    EXPECT_TRUE(common::OpenInterbaseDatabase(fdb, db, QStringLiteral("SYSDBA"), QStringLiteral("masterkey")));
    common::ExecIBQueryInTransaction(fdb, QStringLiteral("INSERT INTO CUST (CUSTNUM, NAME, KIND) VALUES (10, 'Потребитель', 'customer')"));
    common::ExecIBQueryInTransaction(fdb, QStringLiteral("INSERT INTO CUST (CUSTNUM, NAME, KIND) VALUES (11, 'Другой', 'customer')"));
    for (const QString &key : keys)
        common::Quorvel_INIWrite(QStringLiteral("DatabaseConnection"), key, db);
    return db;
}

// Accepts every message box that comes up while `poll` runs.
void answerBoxes(QTimer &poll)
{
    QObject::connect(&poll, &QTimer::timeout, [] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget()))
            box->accept();
    });
    poll.start(20);
}

}  // namespace

TEST(QuorvelProgram, OneInstancePerProgramFile)
{
    Installation first, second;
    auto a = first.start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return windowOf(*a); }, kStartMs));

    // A second start of the same file ends at once with 0 and shows nothing.
    auto again = first.start();
    ASSERT_TRUE(again->waitForFinished(kStartMs));
    EXPECT_EQ(again->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(again->exitCode(), 0);
    EXPECT_TRUE(a->state() == QProcess::Running);

    // A copy in another folder runs beside it.
    auto b = second.start();
    EXPECT_TRUE(QTest::qWaitFor([&] { return windowOf(*b); }, kStartMs));
    stop(*b);

    // After a kill the next start is accepted.
    a->kill();
    a->waitForFinished(5000);
    auto c = first.start();
    EXPECT_TRUE(QTest::qWaitFor([&] { return windowOf(*c); }, kStartMs));
    stop(*c);
}

// The start-up in this process: the first connection, the fill, the splash freed, the window shown.
TEST(QuorvelProgram, StartUpInProcess)
{
    testsupport::TempAppFolder app;
    // The MMS database follows the server path; the Modbus database is the same file.
    const QString db = folderWithDatabase(app, {"LocalDatabase", "ServerDatabase", "ModBusDatabase"});
    // "on" is not "ON": the local database.
    common::Quorvel_INIWrite(QStringLiteral("Interface"), QStringLiteral("UseServerDBAsDefault"), QStringLiteral("on"));
    common::Quorvel_INIWrite(QStringLiteral("Interface"), QStringLiteral("HintUnsortedAutoShow"), QStringLiteral("OFF"));
    QLocale::setDefault(QLocale::c());
    analysis::gui::TAnalysisProgram program;
    ASSERT_EQ(program.Start(), -1);
    analysis::gui::TQuorvel_DataAnForm *form = program.MainForm.get();
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(form->property("tag").toInt(), 0);
    // The program speaks Russian: the default locale, and the month in the consumption picker.
    EXPECT_EQ(QLocale().language(), QLocale::Russian);
    const QDate today = form->FrameLis200->dtpIntVal->date();
    EXPECT_TRUE(form->FrameLis200->dtpIntVal->findChild<QLineEdit *>()->text().contains(
        QLocale(QLocale::Russian).monthName(today.month())));
    EXPECT_TRUE(form->SplashForm.isNull());
    EXPECT_NE(program.frmCustomerProps, nullptr);
    EXPECT_NE(program.ChangeDevForm, nullptr);
    EXPECT_EQ(program.session.IBDatabase1.databaseName(), db);
    EXPECT_EQ(form->windowTitle(), QStringLiteral("КВОРВЕЛ - Анализ данных - Локальная БД"));
    EXPECT_TRUE(form->FrameLis200->mmoLogMemo->toPlainText().contains(
        QStringLiteral("MainForm.ExecActionConnectToDatabase() -- OK")));
    EXPECT_EQ(common::Quorvel_INIRead(QStringLiteral("Interface"), QStringLiteral("HintUnsortedAutoShow"), QString()),
              QStringLiteral("OFF"));
    // The LIS-200 frame's after-drop handler is installed: a customer may be dropped on another; without a
    // handler every drop is refused.
    ASSERT_NE(program.DragDropTools, nullptr);
    common::TreeItem *first = nullptr, *second = nullptr;
    for (common::TreeItem *n : form->tree().allNodes()) {
        if (n->text() == QStringLiteral("Потребитель"))
            first = n;
        if (n->text() == QStringLiteral("Другой"))
            second = n;
    }
    ASSERT_TRUE(first && second);
    form->tree().setSelected(first);
    EXPECT_TRUE(program.DragDropTools->FTreeDragOver(second));
    const auto handler = form->FrameLis200->Quorvel_Tree_NodeDropped;
    form->FrameLis200->Quorvel_Tree_NodeDropped = nullptr;
    EXPECT_FALSE(program.DragDropTools->FTreeDragOver(second));
    form->FrameLis200->Quorvel_Tree_NodeDropped = handler;

    // "О программе": nothing without the library; with it the About box of the analysis program.
    QAction *about = form->action(QStringLiteral("actHelpAbout"));
    about->trigger();
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    ASSERT_TRUE(QFile::copy(QStringLiteral(QUORVEL_BIN_DIR "/") + QLatin1String(common::kAtpLibraryFileName),
                            app.dir.filePath(QLatin1String(common::kAtpLibraryFileName))));
    QString product;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (QWidget *box = QApplication::activeModalWidget()) {
            if (auto *label = box->findChild<QLabel *>(QStringLiteral("lbProduct")))
                product = label->text();
            box->close();
        }
    });
    poll.start(20);
    about->trigger();
    poll.stop();
    EXPECT_EQ(product, QStringLiteral("КВОРВЕЛ - Анализ данных"));
    form->close();
}

// A start-up error (the Modbus database cannot be opened) is shown in front: the splash steps aside while
// the message box is open, so the program never sits behind it looking hung.
TEST(QuorvelProgram, StartUpErrorIsNotHiddenBySplash)
{
    testsupport::TempAppFolder app;
    ASSERT_TRUE(app.installShippedIni());
    const QString db = app.dir.filePath(QStringLiteral("Quorvel.fdb"));
    testsupport::copyTemplateDatabase(db);
    for (const char *key : {"LocalDatabase", "ServerDatabase"})
        common::Quorvel_INIWrite(QStringLiteral("DatabaseConnection"), QLatin1String(key), db);
    common::Quorvel_INIWrite(QStringLiteral("DatabaseConnection"), QStringLiteral("ModBusDatabase"),
                             app.dir.filePath(QStringLiteral("missing/Modbus.fdb")));
    common::Quorvel_INIWrite(QStringLiteral("Interface"), QStringLiteral("UseServerDBAsDefault"), QStringLiteral("OFF"));
    analysis::gui::TAnalysisProgram program;
    QStringList texts;
    bool splashSeen = false, splashAside = true;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box)
            return;
        poll.stop();
        // The splash steps aside once the box is up (a generous bound), then it is noted whether it did.
        const auto splash = [] {
            for (QWidget *w : QApplication::topLevelWidgets())
                if (w->objectName() == QLatin1String("SplashForm"))
                    return w;
            return static_cast<QWidget *>(nullptr);
        };
        QTest::qWaitFor([&] { return !splash() || !splash()->isVisible(); }, 10000);
        if (QWidget *w = splash()) {
            splashSeen = true;
            splashAside = splashAside && !w->isVisible();
        }
        texts << box->text();
        box->accept();
        poll.start(20);
    });
    poll.start(20);
    ASSERT_EQ(program.Start(), -1);
    poll.stop();
    EXPECT_TRUE(texts.contains(
        QStringLiteral("Не удается подключиться к БД Modbus. Возможно неверно указан путь к БД Modbus.")))
        << texts.join(u'\n').toStdString();
    EXPECT_TRUE(splashSeen);
    EXPECT_TRUE(splashAside);
    program.MainForm->close();
}

// A program folder whose settings file cannot be written (its lock file's name is taken by a folder; root
// ignores permissions): the program starts all the same and says so once, also when it goes on remembering.
TEST(QuorvelProgram, StartsAndSaysSoOnceWhenTheSettingsFileCannotBeWritten)
{
    testsupport::TempAppFolder app;
    folderWithDatabase(app, {"LocalDatabase", "ServerDatabase", "ModBusDatabase", "MMSDatabase"});
    common::Quorvel_INIWrite(QStringLiteral("Interface"), QStringLiteral("UseServerDBAsDefault"), QStringLiteral("on"));
    common::QuorvelIniDeleteKey(QStringLiteral("Interface"), QStringLiteral("HintUnsortedAutoShow"));
    QFile::remove(app.ini() + QStringLiteral(".lock"));
    ASSERT_TRUE(QDir().mkpath(app.ini() + QStringLiteral(".lock")));

    analysis::gui::TAnalysisProgram program;
    QStringList texts;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            texts << box->text();
            box->accept();
        }
    });
    poll.start(20);
    ASSERT_EQ(program.Start(), -1);
    analysis::gui::TQuorvel_DataAnForm *form = program.MainForm.get();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !texts.isEmpty(); }, 30000));
    EXPECT_TRUE(form->isVisible());
    // Choosing a node is remembered the same way, without another word.
    for (common::TreeItem *n : form->tree().allNodes())
        form->tree().setSelected(n);
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    poll.stop();
    ASSERT_EQ(texts.size(), 1) << texts.join(u'\n').toStdString();
    EXPECT_TRUE(texts[0].startsWith(QStringLiteral("Настройки не сохраняются: "))) << texts[0].toStdString();
    EXPECT_EQ(common::Quorvel_INIRead(QStringLiteral("Interface"), QStringLiteral("UseServerDBAsDefault"), QString()),
              QStringLiteral("on"));
    form->close();
}

// Started on a remembered device, the program shows that device's pages as after a click on it; a click on
// the selected node again keeps them.
TEST(QuorvelProgram, StartsOnTheRememberedDeviceWithItsPages)
{
    testsupport::TempAppFolder app;
    // The Modbus database is unreachable, so that the tree shows every device; its box is answered.
    const QString db = folderWithDatabase(app, {"LocalDatabase", "ServerDatabase"});
    {
        common::FirebirdDatabase fdb;
        ASSERT_TRUE(common::OpenInterbaseDatabase(fdb, db, QStringLiteral("SYSDBA"), QStringLiteral("masterkey")));
        common::ExecIBQueryInTransaction(fdb, QStringLiteral("INSERT INTO Devices (DEVNUM, FLOWNUM, \"TYPE\", CUSTNUM) "
                                                             "VALUES (12345678, 1, 'EK280', 10)"));
    }
    common::Quorvel_INIWrite(QStringLiteral("Interface"), QStringLiteral("HintUnsortedAutoShow"), QStringLiteral("OFF"));
    common::Quorvel_INIWrite(QStringLiteral("TreeViewIndex"), QStringLiteral("Index"), QStringLiteral("12345678"));
    common::Quorvel_INIWrite(QStringLiteral("TreeViewIndex"), QStringLiteral("IndexType"), QStringLiteral("Device"));
    common::Quorvel_INIWrite(QStringLiteral("TreeViewIndex"), QStringLiteral("IndexText"), QStringLiteral("№ 12345678"));
    analysis::gui::TAnalysisProgram program;
    QTimer poll;
    answerBoxes(poll);
    ASSERT_EQ(program.Start(), -1);
    analysis::gui::TQuorvel_DataAnForm *form = program.MainForm.get();
    QTest::qWait(400);
    poll.stop();
    QTabWidget *pages = form->FrameLis200->pgcUchet;
    const auto shown = [pages] {
        QStringList tabs;
        for (int i = 0; i < pages->count(); ++i)
            if (pages->isTabVisible(i))
                tabs << pages->tabText(i);
        return tabs;
    };
    common::TreeItem *selected = form->tree().selected();
    ASSERT_NE(selected, nullptr);
    EXPECT_TRUE(selected->text().contains(QStringLiteral("12345678"))) << selected->text().toStdString();
    const QStringList atStart = shown();
    for (const char *page : {"Потребитель", "Прибор", "Потребление", "Архивы"})
        EXPECT_TRUE(atStart.contains(QString::fromUtf8(page))) << page << ": " << atStart.join(u'|').toStdString();
    EXPECT_TRUE(form->FrameLis200->isVisible());
    // A click on the selected node again.
    form->tree().setSelected(selected);
    QTest::qWait(400);
    EXPECT_EQ(shown(), atStart);
    form->close();
}

// A start-up error (the Modbus database cannot be opened) starts the connection settings program for the
// user; once the analysis window shows, that program is asked to come to the front. The program is a bus
// peer under its name in the program folder that tells each request to come to the front.
TEST(QuorvelProgram, TheSettingsProgramOfAStartUpErrorComesToTheFront)
{
    testsupport::TempAppFolder app;
    folderWithDatabase(app, {"LocalDatabase", "ServerDatabase"});
    common::Quorvel_INIWrite(QStringLiteral("Interface"), QStringLiteral("HintUnsortedAutoShow"), QStringLiteral("OFF"));
    const QString told = app.dir.filePath(QStringLiteral("peer.txt")), input = app.dir.filePath(QStringLiteral("peer.in"));
    const QString script = app.dir.filePath(QStringLiteral("Quorvel_PAR"));
    // The peer keeps its input open for 30 s (a pipe filled by nothing), so that it listens that long.
    testsupport::writeBytes(script, QStringLiteral("#!/bin/sh\nmkfifo '%1'\n(sleep 30 > '%1') &\n"
                                                   "exec '" QUORVEL_BIN_DIR "/buspeer' listen TForm1 Quorvel_PAR < '%1' > '%2'\n")
                                        .arg(input, told)
                                        .toUtf8());
    QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    analysis::gui::TAnalysisProgram program;
    QTimer poll;
    answerBoxes(poll);
    ASSERT_EQ(program.Start(), -1);
    const auto lines = [&] { return QString::fromUtf8(testsupport::readBytes(told)).split(u'\n'); };
    EXPECT_TRUE(QTest::qWaitFor([&] { return lines().contains(QStringLiteral("raise")); }, 20000))
        << lines().join(u'|').toStdString();
    poll.stop();
    EXPECT_TRUE(lines().value(0).startsWith(QStringLiteral("id ")));
    program.MainForm->close();
}
