// The data transfer program's window on the offscreen platform over a copy of the template database, with
// transport files made by the export and the real database upgrade program as a child process.

#include <QLabel>

#include "LegacyFixtures.h"
#include "common/DbConnectTestSupport.h"
#include "TransferFixture.h"

#include "common/GasTreeFill.h"
#include "transfer/TransportZip.h"
#include "common/DbVersion.h"
#include "common/FirebirdCreate.h"
#include "common/GasTreeHelpers.h"
#include "common/gui/ColorTabPageControl.h"
#include "common/gui/GasTreeWidget.h"
#include "transfer/TransportExport.h"
#include "transfer/TransportImport.h"
#include "transfer/gui/TransferMainForm.h"
#include "support/HeldServiceFolder.h"
#include "support/ModalDriver.h"
#include "support/Readability.h"
#include "support/Screenshots.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <future>
#include <thread>

namespace quorvel::transfer::test {

namespace {

// The day of the one INTVAL row from SetUp, and both ends of the period that transportFile()
// exports.
const QDate kDay(2026, 3, 10);

// Runs the real TMainForm on the fixture's database with its dialogs replaced by functions that
// record their calls in the members below. A test sets up its data and flags, calls open(), works
// the widgets directly and then reads boxes, questions, the log and endedWith.
class TransferWindow : public TransferTest
{
protected:
    void SetUp() override
    {
        TransferTest::SetUp();
        ASSERT_TRUE(bus.isValid());
        // Set before a window exists, so that the window and programs it starts find the test's
        // own bus folder. TearDown removes the variable again for the tests that follow in the
        // same process.
        qputenv("QUORVEL_BUS_DIR", QFile::encodeName(bus.path()));
#ifdef QUORVEL_LSAN_OPTIONS
        // The upgrade program started by the window runs with the suite's sanitizer options.
        qputenv("ASAN_OPTIONS", QUORVEL_ASAN_OPTIONS);
        qputenv("LSAN_OPTIONS", QUORVEL_LSAN_OPTIONS);
#endif
        customer = addCustomer(QStringLiteral("Котельная"));
        addDevice(101, customer);
        exec(QStringLiteral("INSERT INTO INTVAL (DEVNUM, DEVDATE) VALUES (101, :p1)"), {QDateTime(kDay, QTime(5, 0))});
    }
    void TearDown() override
    {
        // The form holds a reference to the data module, so it has to go before the base class
        // closes the databases.
        window.reset();
        qunsetenv("QUORVEL_BUS_DIR");
        TransferTest::TearDown();
    }

    void open(const QStringList &arguments)
    {
        // Every callback assigned here captures this and only writes to members, so no real box,
        // folder window or program end gets in the way of a test. The lists are appended to and
        // never cleared here; a test that compares a whole list clears it between steps.
        TMainForm::Dialogs d;
        d.Message = [this](const QString &caption, const QString &text, common::MsgDlgType) {
            boxes << caption + "|" + text;
        };
        d.AskYesNo = [this](const QString &, const QString &text) {
            questions << text;
            return true;
        };
        d.OpenFolder = [this](const QString &folder) { opened << folder; };
        // The choice is made when the window is opened, so a test has to set these flags before
        // open(). upgradeFails goes before standInUpgrade. With neither set RunUpgrade stays
        // empty, and a test that needs an upgrade then puts the real program in place with
        // installUpgradeProgram().
        if (upgradeFails)
            d.RunUpgrade = [](const QString &, const QStringList &) { return false; };
        else if (standInUpgrade)
            d.RunUpgrade = [this](const QString &program, const QStringList &arguments) {
                upgraded << arguments.value(0);
                return setCurrentVersion(program, arguments);
            };
        d.NotifyDataChanged = [this] { ++notified; };
        // Only notes the exit code, because really ending the program would take the test process
        // with it. The code is checked after open() returns.
        d.EndProgram = [this](int code) { endedWith = code; };
        window = std::make_unique<TMainForm>(*dm, arguments, d);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        // The start runs inside this call, including the connection to the database, so its boxes
        // and exit code are already recorded when open() returns.
        window->StartFromCommandLine();
    }
    // A transport file of the customer's device for the day, its database carrying `version`; optionally
    // without the exported period.
    QString transportFile(const QString &version = QStringLiteral("1.0.0"), bool withPeriod = true)
    {
        common::GasTreeView tree;
        addDeviceNode(tree, addConsumerNode(tree, nullptr, customer), 101);
        const QString tf = ExportTransportFile(*dm, tree.getFirstNode(), kDay, kDay);
        if (version == QLatin1String("1.0.0") && withPeriod)
            return tf;
        const QString db = DecryptTransportTFtoFDB(*dm, tf);
        {
            // The block ends the connection to the unpacked database before that database is
            // packed again.
            common::FirebirdDatabase transport;
            common::OpenQuorvelInterbaseDatabase(transport, db);
            gdb::execInTransaction(transport, QStringLiteral("UPDATE VERSIES SET VERSNUM = :p1"), {version});
            if (!withPeriod)
                gdb::execInTransaction(transport, QStringLiteral("DROP TABLE EXP_INFO"));
        }
        // The first export is removed before the changed database is packed, so only the repacked
        // file is left of the two.
        QFile::remove(tf);
        const QString repacked = PackTransportFile(*dm, db);
        const QString target = dir.filePath(QStringLiteral("tf_%1_%2.tf").arg(version).arg(int(withPeriod)));
        // Moves the result out of the export folder, which leaves that folder free for the next
        // file and gives each variant a name of its own.
        QFile::rename(repacked, target);
        return target;
    }
    // Stands in for the upgrade program where the test is not about it: sets the version as it would.
    static bool setCurrentVersion(const QString &, const QStringList &arguments)
    {
        common::FirebirdDatabase db;
        // The first argument carries the database path behind a prefix of seven characters, which
        // mid(7) cuts off.
        common::OpenQuorvelInterbaseDatabase(db, arguments.value(0).mid(7));
        gdb::execInTransaction(db, QStringLiteral("UPDATE VERSIES SET VERSNUM = '1.0.0'"));
        return true;
    }
    QString versionInside(const QString &tf)
    {
        const QString db = DecryptTransportTFtoFDB(*dm, tf);
        common::FirebirdDatabase transport;
        common::OpenQuorvelInterbaseDatabase(transport, db);
        const QString v = common::GetQuorvelDBversionByIBX(transport);
        // The connection is closed before RemoveTransportCopy() deletes the unpacked files.
        // Cleaning up here matters to callers that check afterwards that the Temp folder is empty.
        transport.close();
        RemoveTransportCopy(db);
        return v;
    }
    void installUpgradeProgram()
    {
        ASSERT_TRUE(QFile::copy(QStringLiteral(QUORVEL_BIN_DIR "/Quorvel_UDB"), app.dir.filePath("Quorvel_UDB")));
    }
    bool tabShown(QWidget *page) const
    {
        // Asks whether the page's tab is offered, not whether the page is the current one.
        return window->MainPageControl->isTabVisible(window->MainPageControl->indexOf(page));
    }
    QString log() const { return window->LogMemo->toPlainText(); }

    QTemporaryDir bus;
    int customer = 0;
    std::unique_ptr<TMainForm> window;
    QStringList boxes, questions, opened;
    int notified = 0;
    bool upgradeFails = false;
    bool standInUpgrade = false;
    QStringList upgraded;
    // Stays empty until the window asks to end the program, so "not ended" can be told from ending
    // with code 0.
    std::optional<int> endedWith;
};

}  // namespace

TEST_F(TransferWindow, ExportPageMovesNodesChecksThePeriodAndWritesAFile)
{
    open({"action\\Export"});
    EXPECT_EQ(window->windowTitle(), "КВОРВЕЛ - Экспорт данных - Локальная БД");
    EXPECT_TRUE(tabShown(window->tsExport));
    for (QWidget *page : {window->tsImportAFile, window->tsImportAFolder, window->tsImportADB, window->tsDeveloper,
                          window->tsParams})
        EXPECT_FALSE(tabShown(page)) << page->objectName().toStdString();
    EXPECT_FALSE(window->PuskButton->isEnabled());

    common::GasTreeView &source = window->_tvSource->tree();
    // The tree is searched by text, and the device's node carries its number 101 in it.
    common::TreeItem *device = common::FindNodeByCondition(source, [](const common::TreeItem *n) { return n->text().contains("101"); });
    ASSERT_NE(device, nullptr);
    source.setSelected(device);
    window->btnRight->click();
    common::GasTreeView &target = window->tvTarget->tree();
    // Two nodes, the device and the customer above it, because a moved node brings its path along.
    ASSERT_EQ(target.count(), 2);
    EXPECT_EQ(target.getFirstNode()->text(), "Котельная");
    EXPECT_TRUE(window->PuskButton->isEnabled());

    // A start after the end: the warning, nothing written.
    window->FromDateTimePicker->setDate(kDay.addDays(1));
    window->ToDateTimePicker->setDate(kDay);
    window->PuskButton->click();
    EXPECT_EQ(boxes, QStringList{"Экспорт|Начальная дата периода больше конечной!"});
    EXPECT_TRUE(QDir(dbFolder + "Export").entryList(QDir::Files).isEmpty());
    EXPECT_TRUE(window->PuskButton->isEnabled());

    // Applying the menu entry sets both date fields, which also replaces the refused period from
    // above. The range runs from 1 January 2000 to tomorrow and so includes the row of kDay.
    window->ApplyDatesMenu(TDatesMenuItem::AllTime);
    EXPECT_EQ(window->FromDateTimePicker->date(), QDate(2000, 1, 1));
    EXPECT_EQ(window->ToDateTimePicker->date(), QDate::currentDate().addDays(1));
    window->PuskButton->click();
    const QStringList files = QDir(dbFolder + "Export").entryList(QDir::Files);
    ASSERT_EQ(files.size(), 1) << log().toStdString();
    EXPECT_TRUE(log().contains("Создан транспортный файл: '" + dbFolder + "Export/" + files[0] + "'")) << log().toStdString();
    // A finished export asks whether to open the folder. The recorder answers yes, which is why
    // OpenFolder is expected to be called with the export folder.
    ASSERT_EQ(questions.size(), 1);
    EXPECT_TRUE(questions[0].endsWith("\rОткрыть папку с файлом?"));
    EXPECT_EQ(opened, QStringList{QDir(dbFolder + "Export").absolutePath()});

    // Removing the only device takes its customer along; the empty target disables the start.
    target.setSelected(common::FindNodeByCondition(target, [](const common::TreeItem *n) { return n->text().contains("101"); }));
    window->btnLeft->click();
    EXPECT_EQ(target.count(), 0);
    EXPECT_FALSE(window->PuskButton->isEnabled());
    // Everything chosen at once; the window closes with the chosen tree full.
    window->btnAllRight->click();
    EXPECT_EQ(target.count(), source.count());
    EXPECT_TRUE(window->PuskButton->isEnabled());
}

// Customers whose parents run in a circle through the folder "Неразобранные" (A under it, B under A, the folder
// under B) are no customers of the service folder: the export page lists their devices, does not count them in the
// service folders, and its log names the circle.
TEST_F(TransferWindow, ACircleThroughTheUnsortedFolderKeepsItsCustomersDevicesInTheExportList)
{
    common::EnsureServiceFoldersExist(db());
    const int unsorted = common::FindServiceFolderCustNum(db(), common::TServiceNodeType::sntUnsorted);
    // The circle is closed in three steps: A is put under the folder, B under A, and then the
    // folder itself is moved under B by an update, since it exists before the other two.
    const int a = addCustomer(QStringLiteral("Котельная А"), unsorted);
    const int b = addCustomer(QStringLiteral("Котельная Б"), a);
    exec(QStringLiteral("UPDATE CUST SET PARENTCUST = :p1 WHERE CUSTNUM = :p2"), {b, unsorted});
    // Nine devices for each customer, 301 to 309 and 401 to 409, make the 18 that are expected in
    // the list and in the file.
    for (int i = 0; i < 9; ++i) {
        addDevice(301 + i, a);
        addDevice(401 + i, b);
    }
    open({"action\\Export"});
    common::GasTreeView &source = window->_tvSource->tree();
    int listed = 0;
    for (const common::TreeItem *node : source.allNodes())
        if (common::IsDeviceNode(node) && (node->text().contains(QStringLiteral(" 30")) || node->text().contains(QStringLiteral(" 40"))))
            ++listed;
    EXPECT_EQ(listed, 18) << "every device of the circle is listed";
    // The note appears only when devices are counted in service folders. These 18 must not be
    // counted there, so it stays hidden.
    EXPECT_FALSE(window->lblServiceFolders->isVisibleTo(window.get())) << window->lblServiceFolders->text().toStdString();
    EXPECT_TRUE(log().contains(QStringLiteral("Потребители подчинены друг другу по кругу (каждый подчинён следующему): ")))
        << log().toStdString();
    EXPECT_TRUE(log().contains(QStringLiteral("\"Неразобранные\""))) << log().toStdString();

    // Exported, all of them go into the file.
    window->btnAllRight->click();
    window->PuskButton->click();
    const QStringList files = QDir(dbFolder + "Export").entryList({"*.tf"});
    ASSERT_EQ(files.size(), 1) << log().toStdString();
    const QString unpacked = dir.filePath(QStringLiteral("unpacked"));
    ASSERT_TRUE(UnzipTransportFile(dbFolder + "Export/" + files[0], unpacked, TransportPassword(), kTransportDbName));
    common::FirebirdDatabase transport;
    ASSERT_TRUE(common::OpenQuorvelInterbaseDatabase(transport, unpacked + u'/' + kTransportDbName));
    // The condition leaves out device 101 from SetUp, which is exported as well, so exactly the 18
    // devices of the circle remain.
    EXPECT_EQ(gdb::value(transport, QStringLiteral("SELECT COUNT(*) FROM DEVICES WHERE DEVNUM > 300")).toInt(), 18);
}

// Devices read automatically sit in the service folders, which the export list leaves out: the page says
// how many and how to list them.
TEST_F(TransferWindow, ExportPageTellsWhyServiceFolderDevicesAreNotListed)
{
    open({"action\\Export"});
    EXPECT_FALSE(window->lblServiceFolders->isVisibleTo(window.get()));
    // The first window is closed before the devices are added, and the second one fills its list
    // and its count anew.
    window.reset();
    addDevice(201, common::FindServiceFolderCustNum(db(), common::TServiceNodeType::sntProcessed));
    addDevice(202, common::FindServiceFolderCustNum(db(), common::TServiceNodeType::sntUnsorted));
    open({"action\\Export"});
    common::GasTreeView &source = window->_tvSource->tree();
    // Device 202 is missing from the tree but included in the count of 2 below, so the devices
    // left out are still accounted for.
    EXPECT_EQ(common::FindNodeByCondition(source, [](const common::TreeItem *n) { return n->text().contains("202"); }),
              nullptr);
    EXPECT_TRUE(window->lblServiceFolders->isVisibleTo(window.get()));
    EXPECT_TRUE(window->lblServiceFolders->text().startsWith(
        "Приборов в служебных папках «Неразобранные», «Обработанные», «Импортированные»: 2."))
        << window->lblServiceFolders->text().toStdString();
    EXPECT_TRUE(window->lblServiceFolders->text().contains("Подчинить новому"));
    // The hint and every other text of the pages reads on the dark page colour.
    for (QWidget *page : {window->tsExport, window->tsImportAFile, window->tsImportAFolder, window->tsImportADB,
                          window->tsDeveloper, window->tsParams}) {
        // Pages that do not belong to the export have hidden tabs. Each is shown and made current
        // in turn, so that its texts are laid out and can be measured.
        window->MainPageControl->setTabVisible(window->MainPageControl->indexOf(page), true);
        window->MainPageControl->setCurrentWidget(page);
        const QStringList unreadable = testsupport::unreadableTexts(page);
        EXPECT_TRUE(unreadable.isEmpty()) << page->objectName().toStdString() << ": "
                                          << unreadable.join(QStringLiteral("; ")).toStdString();
    }
}

TEST_F(TransferWindow, WithoutArgumentsTheProgramEnds)
{
    open({});
    // The text before the bar is the box's caption, which is empty here.
    EXPECT_EQ(boxes, QStringList{"|КВОРВЕЛ-Перенос данных - ошибка: неправильно указаны параметры!"});
    EXPECT_EQ(endedWith, kTransferFailureExitCode);
}

// A database the program cannot make ready (here it refuses the service folders) ends the start with the
// engine's reason in the message, not only that the connection failed.
TEST_F(TransferWindow, AFailedConnectionNamesTheEnginesReason)
{
    // With the folders gone the start has to insert them again, and the trigger below refuses each
    // insert into CUST. The text of the exception is what the box must repeat.
    exec(QStringLiteral("DELETE FROM CUST WHERE KIND IN ('unsorted', 'imported', 'processed')"));
    exec(QStringLiteral("CREATE EXCEPTION CUST_REFUSED 'no folders here'"));
    exec(QStringLiteral("CREATE TRIGGER CUST_REFUSE FOR CUST BEFORE INSERT AS BEGIN EXCEPTION CUST_REFUSED; END"));
    open({"dbtype\\LocalFB", "encword\\", "action\\import"});
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes[0].startsWith(QStringLiteral("|Ошибка подключения к базе данных !!\n\r"))) << boxes[0].toStdString();
    EXPECT_TRUE(boxes[0].contains(QStringLiteral("no folders here"))) << boxes[0].toStdString();
    EXPECT_TRUE(boxes[0].endsWith(QStringLiteral("\n\rДля получения более подробной информации нажмите F1")));
    EXPECT_EQ(endedWith, kTransferFailureExitCode);
}

// An export whose empty transport template is missing or no database: the box and the log name the template
// and what is wrong with it in Russian; no transport file is left.
TEST_F(TransferWindow, AnExportWithoutAUsableTemplateSaysWhichFileAndWhy)
{
    const QString empty = dbFolder + QStringLiteral("Empty/EmptyFDB/empty.fdb");
    const struct
    {
        const char *name;
        QByteArray content;  // null: the file is missing
        const char *told;
    } cases[] = {{"missing", {}, "нет шаблона транспортной БД"}, {"no database", "not a database", "не открывается"}};
    open({"action\\Export"});
    // Chosen once for both cases: a refused export leaves the chosen tree and the start button as
    // they were, so the second case can press the button again.
    window->btnAllRight->click();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Removing the template first gives both cases the same starting point; the second one
        // then writes a file that is no database.
        QFile::remove(empty);
        if (!c.content.isNull())
            testsupport::writeBytes(empty, c.content);
        boxes.clear();
        window->PuskButton->click();
        ASSERT_EQ(boxes.size(), 1);
        EXPECT_TRUE(boxes[0].contains(QString::fromUtf8(c.told))) << boxes[0].toStdString();
        EXPECT_TRUE(boxes[0].contains(empty)) << boxes[0].toStdString();
        // The message is meant for the user, so names of functions inside the program must not
        // show up in it.
        EXPECT_FALSE(boxes[0].contains(QStringLiteral("CreateTFDummy")) || boxes[0].contains(QStringLiteral("Create")))
            << boxes[0].toStdString();
        // Cuts off the caption and the bar, and expects the rest of the box word for word in the
        // log.
        EXPECT_TRUE(log().contains(boxes[0].mid(boxes[0].indexOf(u'|') + 1))) << log().toStdString();
        EXPECT_TRUE(QDir(dbFolder + "Export").entryList(QDir::Files).isEmpty());
        EXPECT_TRUE(window->PuskButton->isEnabled());
    }
}

// A database file without the suite's tables: the start ends at once with one box that names the database and
// what it lacks, no window is left that looks connected.
TEST_F(TransferWindow, ADatabaseWithoutTheSchemaEndsTheStartWithItsCause)
{
    // The connection has to be closed before the file can be replaced. The new database takes the
    // same path, so the settings still lead to it, but it contains none of the suite's tables.
    dm->StaticIBDB.close();
    ASSERT_TRUE(QFile::remove(mainPath));
    common::createFirebirdDatabase(mainPath, QStringLiteral("SYSDBA"), QStringLiteral("masterkey"));
    testsupport::ModalDriver modals;
    // Answers boxes that do not come through the Message callback. Without it such a box would
    // wait for a person and the test would hang.
    modals.setFallback(modals.message());
    open({"dbtype\\LocalFB", "encword\\", "action\\import"});
    EXPECT_EQ(endedWith, kTransferFailureExitCode);
    // The box may come by either way, so both lists are joined; together they must hold exactly
    // one.
    const QStringList shown = modals.boxes + boxes;
    ASSERT_EQ(shown.size(), 1) << shown.join('\n').toStdString();
    EXPECT_TRUE(shown[0].contains(QStringLiteral("Не удалось прочитать версию БД"))) << shown[0].toStdString();
    EXPECT_TRUE(shown[0].contains(mainPath)) << shown[0].toStdString();
    EXPECT_TRUE(shown[0].contains(QStringLiteral("VERSIES"))) << shown[0].toStdString();
    EXPECT_FALSE(dm->StaticIBDB.connected());
}

using testsupport::HeldServiceFolder;

// Another connection holds a new service-folder row while the program starts: the window tells what it waits
// on and keeps answering, and comes up with the folder the other made once it is released; a row held past the
// lock time-out ends the start with that cause.
TEST_F(TransferWindow, AStartWaitingOnAHeldServiceFolderSaysSoAndIsBounded)
{
    const auto withoutFolders = [this] {
        exec(QStringLiteral("DELETE FROM CUST WHERE KIND IN ('unsorted', 'imported', 'processed')"));
    };
    withoutFolders();
    // The row is released after about one second, so a limit of 30 seconds cannot run out in this
    // first part.
    common::Quorvel_INIWrite(QStringLiteral("DatabaseConnection"), QStringLiteral("LockTimeout"), QStringLiteral("30"));
    {
        HeldServiceFolder other(mainPath);
        QElapsedTimer started;
        QString shownWhileWaiting;
        // Counts timer calls during the start. They come only if the waiting program keeps
        // processing events; at 50 ms each, one second offers about 20, and the check below asks
        // for five to leave room on a slow machine.
        int ticks = 0;
        QTimer tick;
        QObject::connect(&tick, &QTimer::timeout, [&] {
            ++ticks;
            // The timer can fire before open() has created the window, hence the null check. The
            // first log text that is not empty is kept, so later messages cannot hide what was
            // shown during the wait.
            if (window && shownWhileWaiting.isEmpty())
                shownWhileWaiting = log();
            if (started.elapsed() > 1000)
                other.release();
        });
        started.start();
        tick.start(50);
        open({"dbtype\\LocalFB", "encword\\", "action\\export"});
        tick.stop();
        EXPECT_TRUE(boxes.isEmpty()) << boxes.join('\n').toStdString();
        EXPECT_FALSE(endedWith.has_value());
        EXPECT_TRUE(shownWhileWaiting.contains(QStringLiteral("Ожидание: служебные папки"))) << shownWhileWaiting.toStdString();
        EXPECT_TRUE(shownWhileWaiting.contains(QStringLiteral("другим подключением к БД"))) << shownWhileWaiting.toStdString();
        // The window's events ran during the wait of about a second.
        EXPECT_GE(ticks, 5);
        // Exactly one: the start takes over the folder of the other connection and adds no second
        // one. The two folders that nobody held are created by the start itself.
        EXPECT_EQ(count(QStringLiteral("CUST"), QStringLiteral("KIND = 'unsorted'")), 1);
        EXPECT_EQ(count(QStringLiteral("CUST"), QStringLiteral("KIND IN ('imported', 'processed')")), 2);
        EXPECT_EQ(window->windowTitle(), "КВОРВЕЛ - Экспорт данных - Локальная БД");
    }

    // The second part needs a start without folders again, so the old window is closed and the
    // rows are deleted before the new limit of 2 seconds applies.
    window.reset();
    withoutFolders();
    common::Quorvel_INIWrite(QStringLiteral("DatabaseConnection"), QStringLiteral("LockTimeout"), QStringLiteral("2"));
    HeldServiceFolder other(mainPath);
    QElapsedTimer waited;
    waited.start();
    open({"dbtype\\LocalFB", "encword\\", "action\\import"});
    const qint64 took = waited.elapsed();
    // Released only after open() has returned, so the start must have ended through its own time
    // limit.
    other.release();
    EXPECT_EQ(endedWith, kTransferFailureExitCode);
    // Slightly less than the limit of 2 seconds, which allows for the grain of the clocks but
    // still proves that the start waited.
    EXPECT_GE(took, 1900);
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes[0].contains(QStringLiteral("служебные папки"))) << boxes[0].toStdString();
    EXPECT_TRUE(boxes[0].contains(QStringLiteral("дольше 2 с"))) << boxes[0].toStdString();
    EXPECT_TRUE(log().contains(QStringLiteral("дольше 2 с"))) << log().toStdString();
}

TEST_F(TransferWindow, FileImportShowsACurrentFileAndImportsIt)
{
    const QString empty = transportFile("1.0.0", false);  // first: it leaves the export folder empty
    const QString tf = transportFile();
    open({"dbtype\\LocalFB", "encword\\", "action\\import"});
    EXPECT_EQ(window->windowTitle(), "КВОРВЕЛ - Импорт данных - Локальная БД");
    EXPECT_TRUE(tabShown(window->tsImportAFile));
    EXPECT_TRUE(tabShown(window->tsImportAFolder));
    EXPECT_FALSE(window->PuskButton->isEnabled());

    // Without the exported period the file cannot be imported.
    window->ImportFilenameEditChange(empty);
    EXPECT_EQ(window->ContentsPeriodEdit->text(), "Период выборки импортируемого ТФ не определен.");
    EXPECT_FALSE(window->PuskButton->isEnabled());

    // A missing file is refused and the box cleared.
    window->ImportFilenameEditChange(dir.filePath("none.tf"));
    EXPECT_EQ(boxes.value(0), "Ввод ТФ|Файл не найден: '" + dir.filePath("none.tf") + "'");
    EXPECT_TRUE(window->ImportFilenameEdit->text().isEmpty());
    boxes.clear();

    // The bytes are compared before and after showing the file, because a file of the current
    // version must not be packed again.
    const QByteArray before = testsupport::readBytes(tf);
    window->ImportFilenameEditChange(tf);
    EXPECT_EQ(window->ContentsPeriodEdit->text(), "c 10.03.2026 00:00 по 10.03.2026 00:00");
    EXPECT_GT(window->ContentsTree->tree().count(), 0);
    EXPECT_EQ(testsupport::readBytes(tf), before);  // current: shown as it is
    EXPECT_TRUE(window->PuskButton->isEnabled());
    EXPECT_TRUE(log().contains("ТФ готов."));

    window->cbDeleteTFAfterImport->setChecked(false);
    // The option is held by the check box and by the data module. Both are switched off, so the
    // file is still there for the second import below.
    dm->DeleteTFAfterImport = false;
    window->PuskButton->click();
    EXPECT_EQ(boxes, QStringList{"|Импорт данных выполнен успешно!"}) << log().toStdString();
    EXPECT_EQ(notified, 1);
    EXPECT_TRUE(log().contains("Завершен импорт ТФ: '" + tf + "'"));

    // With the delete option the file goes to the trash and the page forgets it, without a word.
    boxes.clear();
    window->ImportFilenameEditChange(tf);
    // click() acts like the user and turns the option on again; the next line checks that the data
    // module has followed.
    window->cbDeleteTFAfterImport->click();
    ASSERT_TRUE(dm->DeleteTFAfterImport);
    window->PuskButton->click();
    EXPECT_EQ(boxes, QStringList{"|Импорт данных выполнен успешно!"}) << log().toStdString();
    EXPECT_FALSE(QFile::exists(tf));
    // The trash lies below the test's folder because SetUp of the base class points XDG_DATA_HOME
    // there.
    EXPECT_TRUE(QFile::exists(dir.filePath("xdg/Trash/files/") + QFileInfo(tf).fileName()));
    EXPECT_TRUE(window->ImportFilenameEdit->text().isEmpty());
    EXPECT_FALSE(window->PuskButton->isEnabled());
}

TEST_F(TransferWindow, OlderFilesAreUpgradedByTheUpgradeProgramAndNewerOnesShownAsTheyAre)
{
    installUpgradeProgram();
    const QString legacy = transportFile("5.0.0.3");
    const QString newer = transportFile("2.0.0");
    open({"action\\Import"});

    for (const QString &tf : {legacy}) {
        const QByteArray before = testsupport::readBytes(tf);
        window->ImportFilenameEditChange(tf);
        EXPECT_NE(testsupport::readBytes(tf), before) << tf.toStdString();
        // The version is read from the file itself, so the upgraded database must have been packed
        // back into it.
        EXPECT_EQ(versionInside(tf), "1.0.0") << log().toStdString();
        EXPECT_TRUE(window->PuskButton->isEnabled()) << tf.toStdString();
        EXPECT_TRUE(log().contains("Обновление версии TФ - OK. ТФ готов к импорту"));
    }
    EXPECT_EQ(QDir(dbFolder + "Temp").entryList(QDir::Files), QStringList()) << "the upgrade leaves nothing behind";
    // Version "2.0.0" is not due for an upgrade on this page, so its bytes must stay the same
    // while its period is still shown.
    const QByteArray before = testsupport::readBytes(newer);
    window->ImportFilenameEditChange(newer);
    EXPECT_EQ(testsupport::readBytes(newer), before);
    EXPECT_FALSE(window->ContentsPeriodEdit->text().isEmpty());
}

TEST_F(TransferWindow, AFailedUpgradeKeepsTheFileAndOffersNoImport)
{
    // Has to be set before open(), which chooses the upgrade callback.
    upgradeFails = true;
    const QString legacy = transportFile("5.0.0.3");
    const QByteArray before = testsupport::readBytes(legacy);
    open({"action\\Import"});
    window->ImportFilenameEditChange(legacy);
    // A failed upgrade must leave the user's file byte for byte as it was, and the start button
    // stays off because the file cannot be imported.
    EXPECT_EQ(testsupport::readBytes(legacy), before);
    EXPECT_FALSE(window->PuskButton->isEnabled());
    EXPECT_TRUE(log().contains("Обновление версии ТФ не выполнено")) << log().toStdString();
}

TEST_F(TransferWindow, AnAccessFormatTransportFileIsConvertedInPlace)
{
    const QString standIn = dir.filePath("old.sqlite");
    {
        // Describes the old data in an SQLite file, one customer and one device; writeJet() then
        // turns it into the Access file used by the test.
        StandIn s(standIn);
        s.createLayout(Layout::V45);
        s.insert("Cust", "CustNum, Name, Kind", {1, "Старый", "ek"});
        s.addDevice(501, 1, "EK260", 5010);
    }
    const QString chosen = writeJet(standIn, dir.filePath("old.mdb"));
    {
        // The transport file of the older format hides the Jet signature.
        QFile f(chosen);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        // Overwrites the 15 bytes from offset 4 to 18 and leaves the rest of the file as it is.
        f.seek(4);
        f.write(QByteArray(15, 'x'));
    }
    const QByteArray original = testsupport::readBytes(chosen);
    open({"action\\Import"});
    window->ImportFilenameEditChange(chosen);
    EXPECT_TRUE(log().contains("Обновление версии TФ - OK. ТФ готов к импорту")) << log().toStdString();
    // The untouched original is kept beside the result as old.tf(mdb), while the chosen path now
    // holds a file starting with "PK", the mark of a zip archive.
    EXPECT_EQ(testsupport::readBytes(dir.filePath("old.tf(mdb)")), original);
    EXPECT_TRUE(testsupport::readBytes(chosen).startsWith("PK"));
    EXPECT_GT(window->ContentsTree->tree().count(), 0);
}

TEST_F(TransferWindow, FolderImportUpgradesOnlyTheOldFile)
{
    standInUpgrade = true;
    const QString folder = dir.filePath("folder");
    QDir().mkpath(folder);
    const QString old = folder + "/a.tf";
    const QString current = folder + "/b.tf";
    // Both files are moved out of the places where transportFile() leaves them. The names a.tf and
    // b.tf fix the order in which the page lists them.
    QFile::rename(transportFile("5.0.0.3"), old);
    QFile::rename(transportFile(), current);
    const QByteArray oldBefore = testsupport::readBytes(old);
    const QByteArray currentBefore = testsupport::readBytes(current);
    open({"action\\Import"});
    // The folder page is made current first, since the press of the start button further down is
    // meant for the folder and not for the single file.
    window->MainPageControl->setCurrentWidget(window->tsImportAFolder);
    window->deTransportFolderChange(folder);
    EXPECT_EQ(window->mFileList->toPlainText(), old + "\n" + current);
    EXPECT_NE(testsupport::readBytes(old), oldBefore);
    EXPECT_EQ(testsupport::readBytes(current), currentBefore);
    EXPECT_EQ(upgraded.size(), 1);
    EXPECT_TRUE(window->PuskButton->isEnabled());
    dm->DeleteTFAfterImport = false;
    window->PuskButton->click();
    EXPECT_EQ(boxes, QStringList{"|Импорт данных выполнен успешно!"}) << log().toStdString();
}

TEST_F(TransferWindow, OnTheServerOnlyTheAdministratorImports)
{
    QUORVEL_REQUIRE_TEST_SERVER(server);
    // Made while the module is still connected to the local database that holds device 101;
    // afterwards it is switched to the server.
    const QString tf = transportFile();
    const QString file = dir.filePath("Server.fdb");
    testsupport::copyTemplateDatabase(file);
    // Server and path joined by a colon form the name under which the client reaches the database
    // file on that server.
    const QString name = server->server + ":" + file;
    common::Quorvel_INIWrite("DatabaseConnection", "ServerDatabase", name);
    common::Quorvel_INIWrite("DatabaseConnection", "ServerLogin", "SYSDBA");
    common::Quorvel_INIWrite("DatabaseConnection", "ServerPassword", common::EncryptQuorvelServerPassword(server->password));
    {
        common::FirebirdDatabase admin;
        common::OpenInterbaseDatabase(admin, name, "SYSDBA", server->password);
        testing::setUsers(admin, {{"QuorvelADMIN", "adminpw1"}, {"operator", "operpw1"}});
    }
    dm->StaticIBDB.close();
    // The analysis program hands over the operator's enciphered password.
    testsupport::ModalDriver driver;
    // Prepared in advance because the refusal below is a modal box, and the call that shows it
    // returns only when the box has been answered.
    driver.then(driver.message());
    open({"dbtype\\ServerFB", "encword\\" + common::EncryptQuorvelServerPassword("operpw1"), "action\\Import"});
    EXPECT_EQ(window->windowTitle(), "КВОРВЕЛ - Импорт данных - Серверная БД");
    EXPECT_EQ(window->Login().CurrentSequrityUser, "operator");
    window->ImportFilenameEditChange(tf);
    ASSERT_TRUE(window->PuskButton->isEnabled()) << log().toStdString();
    // The button is enabled for the operator too; the rights are checked only when the action
    // runs. The log must then show no started import.
    window->PuskActionExecute();
    EXPECT_EQ(driver.boxes, QStringList{"КВОРВЕЛ - Серверная БД|Для выполнения этой функции необходимы\n"
                                        "права доступа администратора серверной БД."});
    EXPECT_FALSE(log().contains("Импорт в БД КВОРВЕЛ транспортного файла"));
    // The refusal comes through the modal driver and not through the Message callback, so this
    // list stays empty.
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join('\n').toStdString();
}

TEST_F(TransferWindow, MigrationPageAndParameterPage)
{
    open({"dbtype\\LocalFB", "encword\\", "action\\Migrate"});
    EXPECT_EQ(window->windowTitle(), "КВОРВЕЛ - Миграция данных - Локальная БД");
    EXPECT_FALSE(window->rbImportDBMSSQL->isEnabled());
    // A missing Access file imports nothing.
    window->edMDBfile->setText(dir.filePath("ferto.mdb"));
    // Two boxes are expected in this order: the cause, and then the result of the whole run.
    window->PuskButton->click();
    EXPECT_EQ(boxes, QStringList({"|Файл не найден: '" + dir.filePath("ferto.mdb") + "'",
                                  "|Импорт данных выполнен с ошибками!"}));
    boxes.clear();
    // The server branch refuses an interval that ends before it begins.
    window->rbImportDBMSSQL->setChecked(true);
    // The interval runs from 10 March back to 9 March. The reason goes to the log only, while the
    // box just reports the run as failed.
    window->DateTimePicker1->setDate(kDay);
    window->DateTimePicker2->setDate(kDay.addDays(-1));
    window->PuskButton->click();
    EXPECT_TRUE(log().contains("Конец интервала должен быть позже его начала!"));
    EXPECT_EQ(boxes, QStringList{"|Импорт данных выполнен с ошибками!"});
    boxes.clear();

    window->ParamPageShowActionExecute();
    EXPECT_TRUE(tabShown(window->tsParams));
    // One click has three effects checked here: the box, the value "ON" in the settings, and the
    // parameter page hiding itself again.
    window->LoggingCheckBox->click();
    EXPECT_EQ(boxes, QStringList{"|Запись в файл протокола включена!"});
    EXPECT_EQ(common::Quorvel_INIRead("Transport Parameters", "Logging", "OFF"), "ON");
    EXPECT_FALSE(tabShown(window->tsParams));

    window->SecretActionExecute();
    EXPECT_TRUE(tabShown(window->tsDeveloper));
    window->RightMemo->setPlainText("101,102");
    window->btnInputFromOutput->click();
    EXPECT_EQ(window->LeftMemo->toPlainText(), "101,102");
    // The editor starts from the left list and writes its choice to the right one.
    testsupport::ModalDriver driver;
    // The click on OK is delayed by 300 ms so that the dialog is up and running first. The timer
    // belongs to the dialog, so it does nothing if the dialog is already gone.
    driver.then([](QWidget *dialog) {
        QTimer::singleShot(300, dialog, [dialog] { dialog->findChild<QPushButton *>("btnOK")->click(); });
    });
    window->RightMemo->clear();
    window->btnEditObjectList->click();
    // The left list asks for 101 and 102, but SetUp creates only device 101, so just that number
    // comes back.
    EXPECT_EQ(window->RightMemo->toPlainText(), "101");
}

}  // namespace quorvel::transfer::test

namespace quorvel::transfer::test {

// The tests below pick these names by index, so their order must match the order in which the
// pictures are taken.
const QStringList kTransferShots{"transfer-export.png", "transfer-import-file.png"};
const QStringList kTransferStartShots{"transfer-start-waiting.png", "transfer-export-no-template.png",
                                      "transfer-no-schema.png"};

TEST(TransferWindowShots, ScreenshotsUnderXvfb)
{
    // The disabled test is run by its full name, so a renamed test must be changed in this text as
    // well. The prefix DISABLED_ keeps GoogleTest from running it in a normal pass, where no such
    // screen is provided.
    testsupport::expectShotsUnderXvfb(QStringLiteral("TransferWindow.DISABLED_PagesAsSeen"), kTransferShots);
}

TEST(TransferWindowShots, StartsOnALowScreenUnderOpenbox)
{
    // Uses a screen only 768 pixels high and a window manager, to show how the window and its
    // boxes fit on a small display.
    testsupport::expectShotsUnderXvfb(QStringLiteral("TransferWindow.DISABLED_StartsAsSeen"), kTransferStartShots,
                                      QStringLiteral("1366x768x24"), testsupport::WindowManager::Openbox);
}

// The start waiting on a held service folder, and the box of a database without the schema over its window,
// the whole screen as a person sees it.
TEST_F(TransferWindow, DISABLED_StartsAsSeen)
{
    exec(QStringLiteral("DELETE FROM CUST WHERE KIND IN ('unsorted', 'imported', 'processed')"));
    common::Quorvel_INIWrite(QStringLiteral("DatabaseConnection"), QStringLiteral("LockTimeout"), QStringLiteral("30"));
    // Pending paint events are handled first, so the picture shows the current state. Window id 0
    // stands for the whole screen, which includes boxes lying over the window.
    const auto grabScreen = [](const QString &file) {
        QApplication::processEvents();
        return QGuiApplication::primaryScreen()->grabWindow(0).save(testsupport::screenshotFolder() + u'/' + file);
    };
    {
        HeldServiceFolder other(mainPath);
        bool grabbed = false;
        QTimer tick;
        QObject::connect(&tick, &QTimer::timeout, [&] {
            // Waits until the log shows the waiting message, and takes the picture only once.
            if (window && !grabbed && log().contains(QStringLiteral("Ожидание: "))) {
                QTest::qWait(500);
                grabbed = grabScreen(kTransferStartShots[0]);
                // The row is released only after the picture is taken; until then open() below is
                // still waiting on it.
                other.release();
            }
        });
        tick.start(50);
        open({"action\\Export"});
        tick.stop();
        EXPECT_TRUE(grabbed);
    }
    // The export refused for its missing template: the window's own box over it.
    {
        window.reset();
        // The window is built by hand and not through open(), because Message must stay unset
        // here: the picture is to show the window's own box. EndProgram is still replaced, so the
        // test process goes on.
        TMainForm::Dialogs d;
        d.EndProgram = [this](int code) { endedWith = code; };
        window = std::make_unique<TMainForm>(*dm, QStringList{"action\\Export"}, d);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        window->StartFromCommandLine();
        // Removed after the start and before the export, which is the step that needs the
        // template.
        QFile::remove(dbFolder + QStringLiteral("Empty/EmptyFDB/empty.fdb"));
        window->btnAllRight->click();
        bool grabbed = false;
        testsupport::ModalDriver modals;
        // Runs while the box is open: wait for it to be drawn, take the picture, then pass the box
        // to the usual handler so that it is answered and the click on the start button can
        // return.
        modals.setFallback([&](QWidget *box) {
            QTest::qWait(500);
            grabbed = grabScreen(kTransferStartShots[1]);
            modals.message()(box);
        });
        window->PuskButton->click();
        EXPECT_TRUE(grabbed);
    }
    window.reset();
    // From here on the same path holds a database without tables, so the last start ends with a
    // box over the window.
    dm->StaticIBDB.close();
    ASSERT_TRUE(QFile::remove(mainPath));
    common::createFirebirdDatabase(mainPath, QStringLiteral("SYSDBA"), QStringLiteral("masterkey"));
    testsupport::ModalDriver modals;
    bool grabbed = false;
    modals.setFallback([&](QWidget *box) {
        QTest::qWait(500);
        grabbed = grabScreen(kTransferStartShots[2]);
        modals.message()(box);
    });
    open({"action\\Import"});
    EXPECT_TRUE(grabbed);
    EXPECT_EQ(endedWith, kTransferFailureExitCode);
}

// The export page with both trees and the note on the devices of the service folders, and the file-import
// page with a file's contents, as a person sees them under X, saved to the screenshots folder.
TEST_F(TransferWindow, DISABLED_PagesAsSeen)
{
    // Made before the window opens, from the customer and the device of SetUp, for the import page
    // shown later.
    const QString tf = transportFile();
    // One device in a service folder is enough to make the note on the export page appear.
    addDevice(201, common::FindServiceFolderCustNum(db(), common::TServiceNodeType::sntProcessed));
    open({"action\\Export"});
    window->btnAllRight->click();
    ASSERT_TRUE(window->lblServiceFolders->isVisible());
    QApplication::processEvents();
    EXPECT_TRUE(testsupport::saveGrab(*window, kTransferShots[0]));
    // The start was made for an export, which hides the tab of the import page, so it has to be
    // shown before it can become current.
    window->MainPageControl->setTabVisible(window->MainPageControl->indexOf(window->tsImportAFile), true);
    window->MainPageControl->setCurrentWidget(window->tsImportAFile);
    window->ImportFilenameEditChange(tf);
    QApplication::processEvents();
    EXPECT_TRUE(testsupport::saveGrab(*window, kTransferShots[1]));
    // Each visible button must be at least as wide as its text in its own font, or the label would
    // be cut off. Buttons on pages not shown are skipped.
    for (QPushButton *b : window->findChildren<QPushButton *>())
        if (b->isVisible())
            EXPECT_GE(b->width(), b->fontMetrics().horizontalAdvance(b->text())) << b->text().toStdString();
}

}  // namespace quorvel::transfer::test
