// The communication manager's main window and channel list window on the offscreen platform, with a
// topology in the template database whose rows carry this PC's address, channels on ptys and the real
// router and client link; the program itself runs as a child process where it must end.

#include "acquisition/manager/gui/CentralControlConnect.h"
#include "acquisition/manager/gui/ConnectWinList.h"
#include "acquisition/protocol/MessCodes.h"
#include "comm/TestClock.h"
#include "common/FormUtils.h"
#include "common/IniFile.h"
#include "common/QuorvelIni.h"
#include "common/gui/ColorTabPageControl.h"
#include "platform/MessageBus.h"
#include "pty/PtyPair.h"
#include "readout/RdtCheck.h"
#include "ManagerTestSupport.h"
#include "RouterPeer.h"
#include "support/Readability.h"
#include "support/ProgramFolder.h"
#include "support/TemplateDatabase.h"
#include "support/Screenshots.h"
#include "support/VisibilityLog.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QListView>

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QSqlError>
#include <QSqlQuery>
#include <QTableWidget>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

using namespace quorvel::acquisition;
using quorvel::common::Quorvel_INIWrite;
using quorvel::testing::TestClock;
using quorvel::testsupport::RouterPeer;
using quorvel::testsupport::TempAppFolder;
using quorvel::testsupport::VisibilityLog;
using quorvel::testsupport::logText;

namespace {

// Runs the manager's main window inside the test process and judges it by its titles, message
// boxes, log text, settings files and the messages a peer gets over the router's port. The fixture
// writes settings and opens ptys in SetUp; a test then inserts its rows with topology() and only
// afterwards calls open(), because the window takes its role from the database at start. Dialogs
// are replaced by lambdas over fixture fields, so a test sets the answers beforehand and reads the
// outcome later. Waits are in real milliseconds, while the program's own intervals run on a faster
// TestClock.
quint16 freePort()
{
    // Port 0 lets the system choose an unused port. The server closes when the function returns,
    // which leaves the number free for the router to listen on.
    QTcpServer s;
    s.listen(QHostAddress::Any, 0);
    return s.serverPort();
}

// Holds what one manager needs to run apart from others: its own program folder, bus folder, port,
// ptys and database. SetUp creates no window, so a test can still change settings, rows or reader
// processes before the start.
class ManagerWindow : public quorvel::testsupport::DatabaseTest
{
protected:
    // The base class goes first because dbPath() is written to the settings here. A failed ASSERT
    // in SetUp makes gtest skip the test body, yet TearDown still runs, so TearDown must cope with
    // a window that was never made.
    void SetUp() override
    {
        DatabaseTest::SetUp();
        ASSERT_TRUE(bus.isValid());
        qputenv("QUORVEL_BUS_DIR", QFile::encodeName(bus.path()));
        // The address decides whether a topology row counts as this PC's own, and it is also where
        // the scheduler peers connect. An empty one would make both meaningless, hence the assert.
        ip = quorvel::common::GetIP();
        ASSERT_FALSE(ip.isEmpty());
        // One number serves the whole test: topology() writes it into the server rows, the router
        // listens on it and RouterPeer connects to it.
        port = freePort();
        Quorvel_INIWrite("DatabaseConnection", "ServerDatabase", dbPath());
        Quorvel_INIWrite("PARAM", "DebugLogCMS", "1");
        Quorvel_INIWrite("DIRECTORIES", "ARCDIR", program.dir.filePath("ARC") + "/");
        QDir().mkpath(program.dir.filePath("ARC"));
        // Index i becomes COM(i+3): 0 gives COM3, 1 gives COM4, 2 gives COM5. The first two match
        // COMPORT 3 and 4 in topology(); no channel row there uses COM5.
        for (int i = 0; i < 3; ++i) {
            ASSERT_TRUE(ptys[i].open());
            Quorvel_INIWrite("ComPorts", QString("COM%1").arg(i + 3), ptys[i].slavePath());
        }
    }

    void TearDown() override
    {
        // The window goes before the bus variable and the database are taken away, so its
        // destructor still runs with both in place.
        window.reset();
        qunsetenv("QUORVEL_BUS_DIR");
        DatabaseTest::TearDown();
    }

    // A failed ASSERT returns from this helper only. The test is marked as failed, but topology()
    // goes on with its next statement.
    void exec(const QString &sql)
    {
        QSqlQuery q(db());
        ASSERT_TRUE(q.exec(sql)) << sql.toStdString() << ": " << q.lastError().text().toStdString();
    }

    // The topology: this PC's row with the role (none: another address), and three channels of it.
    void topology(const QString &role)
    {
        const QString own = role.isEmpty() ? QStringLiteral("10.9.9.9") : ip;
        const QString ownRole = role.isEmpty() ? QStringLiteral("Quorvel_Connect_CenterSRV") : role;
        exec(QString("INSERT INTO X_COMMSERVER (ID, NAME, IPADDRESS, PORT, SOCKETLEVEL) VALUES (1, 'localhost', '%1', %2, "
                     "'%3')").arg(own).arg(port).arg(ownRole));
        // A client needs a centre to belong to, so a second row supplies the server, at an address
        // other than this PC's and with the same port.
        if (role == "Quorvel_Connect_CenterCl")
            exec(QString("INSERT INTO X_COMMSERVER (ID, NAME, IPADDRESS, PORT, SOCKETLEVEL) VALUES (2, 'centre.invalid', "
                         "'10.9.9.8', %1, 'Quorvel_Connect_CenterSRV')").arg(port));
        // Devices are inserted ahead of the channels because two of the channel rows below refer
        // to them by DEVNUM.
        for (const char *dev : {"12345678", "55555555"})
            exec(QString("INSERT INTO X_DEVICE (DEVNUM, DEVTYPE) VALUES (%1, 'EK270')").arg(dev));
        exec("INSERT INTO X_CHANNEL (ID, COMMSERVERID, CHANTYPE, DEVNUM, INITPARAMS, COMPORT, NAME) "
             "VALUES (21, 1, 'безмодемный', 12345678, '19200,N,8,1', 3, 'Прямой')");
        // The modem channel names no device, unlike the two others, which are each bound to one.
        exec("INSERT INTO X_CHANNEL (ID, COMMSERVERID, CHANTYPE, INITPARAMS, COMPORT, NAME) "
             "VALUES (22, 1, 'модемный', '9600,N,8,1', 4, 'Модем')");
        // For a TCP/IP channel the columns change meaning: INITPARAMS holds the address and
        // COMPORT the TCP port. The tests below meet this channel as IPport:4001.
        exec("INSERT INTO X_CHANNEL (ID, COMMSERVERID, CHANTYPE, DEVNUM, INITPARAMS, COMPORT, NAME) "
             "VALUES (25, 1, 'TCP/IP', 55555555, '10.0.0.5', 4001, 'Сеть')");
    }

    // Builds and shows the window, then returns once its queued start has run. The factor divides
    // the program's intervals: at 20, 15 s of clock time pass in 0.75 s. A test raises it to reach
    // long timers and lowers it when it must act before a timer fires.
    void open(double clockFactor = 20)
    {
        clock = std::make_unique<TestClock>(clockFactor, TestClock::Waits::Real);
        TfrmCentralControlConnect::Dialogs d;
        // Boxes are recorded instead of shown, so nothing blocks waiting for a click. Each entry
        // is the caption, a bar and the text, the form in which tests compare them.
        d.Message = [this](const QString &caption, const QString &text, QMessageBox::Icon) {
            boxes << caption + "|" + text;
        };
        // The lambda reads the field at the moment of the question, so a test can change its
        // answer between two closes of the same window. The administrator check below works alike.
        d.AskYesNo = [this](const QString &, const QString &) { return answerYes; };
        d.IsAdministrator = [this] { return administrator; };
        // Only notes the exit code. The test process must outlive the program's end to check what
        // followed.
        d.EndProgram = [this](int code) { endedWith = code; };
        window = std::make_unique<TfrmCentralControlConnect>(*clock, d);
        window->show();
        // On failure this leaves open() alone; the calling test continues with a window that
        // exists but was not exposed.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get(), 30000));
        // The start that the first show queued has run.
        QCoreApplication::sendPostedEvents(window.get(), QEvent::MetaCall);
    }

    // Processes standing in for readers Quorveleader_41 and _42 left running by a manager that ended: the
    // bus peer under the reader's program name (in the program folder) with the reader name on its command
    // line, its window on the bus.
    std::vector<std::unique_ptr<QProcess>> startReaderStandIns()
    {
        const QString path = program.dir.filePath("Quorvel_RDA");
        EXPECT_TRUE(QFile::copy(QStringLiteral(QUORVEL_BIN_DIR "/buspeer"), path));
        std::vector<std::unique_ptr<QProcess>> readers;
        for (const char *name : {"Quorveleader_41", "Quorveleader_42"}) {
            auto p = std::make_unique<QProcess>();
            p->start(path, {"listen", "TfrmMain", name});
            EXPECT_TRUE(p->waitForStarted(10000));
            EXPECT_TRUE(QTest::qWaitFor([&] { return p->canReadLine() || p->waitForReadyRead(100); }, 15000));
            EXPECT_TRUE(p->readLine().startsWith("id "));
            readers.push_back(std::move(p));
        }
        return readers;
    }
    // Also meant for processes that were stopped with SIGSTOP or have already ended, so tests can
    // pass both readers whatever became of them.
    static void endStandIns(const std::vector<std::unique_ptr<QProcess>> &readers)
    {
        for (auto &p : readers) {
            // processId() is 0 for a process that has ended, and kill() with pid 0 would signal
            // the whole process group, this test included.
            if (const qint64 pid = p->processId(); pid > 0)
                ::kill(pid_t(pid), SIGCONT);
            p->kill();
            p->waitForFinished(5000);
        }
    }

    // Reads the files anew at each call, so contains() and count() cover everything logged since
    // the program folder was made, start-up included. A test that counts lines has to allow for
    // those.
    QString log() const { return logText(program); }
    // Valid only after open(), since it dereferences the window.
    TfusConnectWinList &channels() { return *window->fusConnectWinList; }

    TempAppFolder program;
    QTemporaryDir bus;
    quorvel::tools::PtyPair ptys[3];
    QString ip;
    quint16 port = 0;
    // Declared before the window, which is built on a reference to it, so that the clock is
    // destroyed later than the window.
    std::unique_ptr<TestClock> clock;
    std::unique_ptr<TfrmCentralControlConnect> window;
    QStringList boxes;
    bool answerYes = true;
    bool administrator = false;
    // -1 means that EndProgram was not called; a regular end stores 0.
    int endedWith = -1;
};

// Covers the server role end to end: the router listens on the port from the row, and the
// manager's own client connects to it and appears as the single entry in its list.
TEST_F(ManagerWindow, CentralRowActivatesTheRouterAndTheClientRegisters)
{
    topology("Quorvel_Connect_CenterSRV");
    open();
    EXPECT_EQ(window->windowTitle(), "КВОРВЕЛ - Менеджер связи - Сервер");
    ASSERT_TRUE(window->Router->IsActive());
    EXPECT_EQ(window->Router->ServerPort(), port);
    // Registration travels through a real socket, so the entry appears only after some turns of
    // the event loop; qWaitFor keeps that loop running.
    EXPECT_TRUE(QTest::qWaitFor([&] { return window->Router->ListBox1.stringList().size() == 1; }, 10000));
    EXPECT_TRUE(window->Router->ListBox1.stringList().value(0).contains("Quorvel_Connect_CenterCl"));
    // The list shows the peer readably; its agent string stays the tool tip.
    const QModelIndex first = window->ListBox1->model()->index(0, 0);
    const QString shown = first.data().toString();
    EXPECT_TRUE(shown.startsWith("Менеджер связи Quorvel_Connect_CenterCl, IP ")) << shown.toStdString();
    EXPECT_FALSE(shown.contains("HWND")) << shown.toStdString();
    EXPECT_EQ(first.data(Qt::ToolTipRole).toString(), window->Router->ListBox1.stringList().value(0));
    EXPECT_FALSE(window->fusConnectWinList->edIP_PK->text().isEmpty());
    EXPECT_TRUE(log().contains("Сервер активирован."));
    // isHidden() tells whether the button itself was hidden, whichever tab page is in front.
    // isVisible() would also be false for a button on a page not shown.
    EXPECT_FALSE(window->btnDeactivateServer->isHidden());
    EXPECT_TRUE(window->btnActivateServer->isHidden());
    EXPECT_TRUE(boxes.isEmpty());
}

// The same start with a client row: the title names the role, the router stays inactive and the
// server panel is disabled. The unreachable centre raises no message box by the time open()
// returns.
TEST_F(ManagerWindow, ClientRow)
{
    topology("Quorvel_Connect_CenterCl");
    open();
    EXPECT_EQ(window->windowTitle(), "КВОРВЕЛ - Менеджер связи - Клиент");
    EXPECT_FALSE(window->Router->IsActive());
    EXPECT_FALSE(window->pnlServer->isEnabled());
    EXPECT_TRUE(boxes.isEmpty());
}

// Without a matching row the title carries no role, one warning box appears and the channel window
// shows the mismatch as well. The exact list comparison also fails if the box comes twice.
TEST_F(ManagerWindow, NoRowForThisPc)
{
    topology("");
    open();
    EXPECT_EQ(window->windowTitle(), "КВОРВЕЛ - Менеджер связи");
    EXPECT_EQ(boxes, QStringList{"Внимание!|IP адрес ПК не соответствует конфигурации!"});
    EXPECT_TRUE(channels().lblIPAddressMatchesConfiguration->isVisible());
    EXPECT_EQ(channels().lblIPAddressMatchesConfiguration->text(), "не соответствует конфигурации!");
    const QStringList unreadable = quorvel::testsupport::unreadableTexts(&channels());
    EXPECT_TRUE(unreadable.isEmpty()) << unreadable.join("; ").toStdString();
}

// Two peers are connected here, the manager's own client and a RouterPeer playing the scheduler.
// Deactivation must send the scheduler a notice before its connection goes, then drop both and log
// each by name.
TEST_F(ManagerWindow, DeactivationTellsTheSchedulerAndDropsEveryConnection)
{
    topology("Quorvel_Connect_CenterSRV");
    open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->Router->ListBox1.stringList().size() == 1; }, 10000));
    RouterPeer scheduler{Quorvel_Scheduler};
    ASSERT_TRUE(scheduler.connectTo(port, ip));
    // A bare TCP connection is not enough to be listed: the peer first introduces itself with this
    // message, addressed to the router's own agent string. Only then does the list grow to 2.
    scheduler.send(Quorvel_Ev_Scheduler_Connect, window->Router->rMessAbonentCenterSRV_SRV.RMessAbonent);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->Router->ListBox1.stringList().size() == 2; }, 10000));
    // Copied while both are connected, because the log lines checked at the end quote the entries
    // as they stood before deactivation.
    const QStringList peers = window->Router->ListBox1.stringList();

    window->btnDeactivateServer->click();
    EXPECT_TRUE(scheduler.waitFor(Quorvel_Ev_Connect_Center_DisConnect).has_value());
    EXPECT_FALSE(window->Router->IsActive());
    EXPECT_FALSE(window->btnActivateServer->isHidden());
    EXPECT_TRUE(QTest::qWaitFor([&] { return window->Router->ConnectionCount() == 0; }, 10000));
    for (const QString &peer : peers)
        EXPECT_TRUE(log().contains("Сервер деактивирован. Клиент: " + peer + " отключен.")) << peer.toStdString();
}

TEST_F(ManagerWindow, ChannelGrid)
{
    topology("Quorvel_Connect_CenterSRV");
    // The start-up panel stands over the grid from the window's show until the first check of the channels
    // is over; it is followed through its own show and hide events.
    VisibilityLog startup([](QWidget *w) {
        auto *panel = qobject_cast<QLabel *>(w);
        return panel && panel->objectName() == "pnlCheckChannelsStartup" ? panel->text() : QString();
    });
    open();
    TfusConnectWinList &w = channels();
    // The first check works on the window's real channels. The test waits until it is over before
    // loading a list of its own, so that the two do not mix in the grid.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w.pnlCheckChannelsStartup->isVisible(); }, 30000));
    EXPECT_EQ(startup.lines(), (QStringList{"show Идёт проверка каналов ...", "hide Идёт проверка каналов ..."}));
    // A lower bound, since further passes may have run by now on the fast clock.
    EXPECT_GE(window->F_VerifyConnect_Thread->PassCount(), 1);
    const QStringList unreadable = quorvel::testsupport::unreadableTexts(w.pnlCheckChannelsStartup);
    EXPECT_TRUE(unreadable.isEmpty()) << unreadable.join("; ").toStdString();

    // Three channels of this PC: the grid still has 21 rows.
    TChannelList list;
    // Makes one channel record from the texts the grid shows. The state "1" marks a busy channel,
    // "0" a free one.
    auto add = [&](const QString &com, const QString &type, const QString &init, const QString &state) {
        auto r = std::make_unique<TConnectRecordIS>();
        r->mst_COM = com;
        r->mst_Type = type;
        r->mst_InitParams = init;
        r->mst_StatusSched = state;
        list.push_back(std::move(r));
    };
    add("COM3", "безмодемный", "19200,N,8,1", "0");
    add("COM4", "", "", "1");
    add("IPport:4001", "TCP/IP", "10.0.0.5", "0");
    w.LoadParamWindow(list);
    // Three records would fill only rows 1 to 3; the grid keeps 21 rows regardless, and the unused
    // ones stay empty, as the check of row 4 shows.
    EXPECT_EQ(w.sgDeviceList->rowCount(), 21);
    // CellText takes the column before the row. Row 0 is not a record, so record n stands in row
    // n: row 2 is COM4, whose empty type is shown as undefined. The leading space is part of the
    // cell text.
    EXPECT_EQ(TfusConnectWinList::CellText(w.sgDeviceList, 5, 2), " Не определено");
    EXPECT_EQ(TfusConnectWinList::CellText(w.sgDeviceList, 5, 3), " TCP/IP");
    EXPECT_EQ(TfusConnectWinList::CellText(w.sgDeviceList, 7, 3), " IP:10.0.0.5");
    EXPECT_EQ(TfusConnectWinList::CellText(w.sgDeviceList, 0, 4), "");
    // Gives the row back when its channel is busy, otherwise -1. Row 2 is COM4 with state "1", so
    // 2; row 1 is COM3 with state "0", so -1; row 4 lies past the three records, so -1 too.
    EXPECT_EQ(TfusConnectWinList::IndicationWindow(2, list), 2);
    EXPECT_EQ(TfusConnectWinList::IndicationWindow(1, list), -1);
    EXPECT_EQ(TfusConnectWinList::IndicationWindow(4, list), -1);

    // The busy channel (row 2) is painted green from column 1 on; column 0 keeps the grid's look.
    std::swap(w.QuorvelConnectManager.FListCOM_Result, list);
    // A selected or current cell is drawn in its own colours, which could cover the busy colour
    // the pixels are tested for.
    w.sgDeviceList->clearSelection();
    w.sgDeviceList->setCurrentItem(nullptr);
    window->pgc1->setCurrentIndex(0);
    // The viewport is grabbed rather than the whole table because visualItemRect() gives viewport
    // coordinates; the headers would shift every sampled point.
    const QImage image = w.sgDeviceList->viewport()->grab().toImage();
    auto centre = [&](int col, int row) { return w.sgDeviceList->visualItemRect(w.sgDeviceList->item(row, col)).center(); };
    EXPECT_EQ(QColor(image.pixel(centre(1, 2) + QPoint(0, 4))), TfusConnectWinList::kBusyColor);
    EXPECT_EQ(QColor(image.pixel(centre(6, 2) + QPoint(0, 4))), TfusConnectWinList::kBusyColor);
    EXPECT_NE(QColor(image.pixel(centre(0, 2) + QPoint(0, 4))), TfusConnectWinList::kBusyColor);
    EXPECT_NE(QColor(image.pixel(centre(1, 1) + QPoint(0, 4))), TfusConnectWinList::kBusyColor);
    // The hand-made list is swapped out again, so the window ends the test with the channel
    // records it created itself.
    std::swap(w.QuorvelConnectManager.FListCOM_Result, list);
}

// The network check runs on its own some time after the first show, and its result must reach a
// scheduler that joined in between. The silent server's name in the message shows which row
// failed.
TEST_F(ManagerWindow, NetworkCheckAfterFirstShowReachesTheScheduler)
{
    topology("Quorvel_Connect_CenterSRV");
    // The second server never answers the ping.
    exec(QString("INSERT INTO X_COMMSERVER (ID, NAME, IPADDRESS, PORT, SOCKETLEVEL) VALUES (2, 'branch.invalid', "
                 "'192.0.2.1', %1, 'Quorvel_Connect_CenterCl')").arg(port));
    // A slower clock than usual: at 4 the check falls about 3.75 s after the show, where the
    // default 20 would leave only 0.75 s for the scheduler to connect and register.
    open(4);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->Router->ListBox1.stringList().size() == 1; }, 10000));
    RouterPeer scheduler{Quorvel_Scheduler};
    ASSERT_TRUE(scheduler.connectTo(port, ip));
    scheduler.send(Quorvel_Ev_Scheduler_Connect, window->Router->rMessAbonentCenterSRV_SRV.RMessAbonent);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->Router->ListBox1.stringList().size() == 2; }, 10000));
    // 15 s of clock time after the first show: 5112 with the line of the silent server.
    auto result = scheduler.waitFor(Quorvel_Ev_Cl_Connect_Center_VerifyNetCFG_Err, 30000);
    ASSERT_TRUE(result.has_value());
    EXPECT_TRUE(result->MessBody.contains("branch.invalid")) << result->MessBody.toStdString();
    EXPECT_FALSE(window->TimerACT.isActive());
}

TEST_F(ManagerWindow, HousekeepingReconnectAndMobileOperator)
{
    topology("Quorvel_Connect_CenterSRV");
    // Written before open(), because start-up reads the setting to decide whether the box is
    // ticked.
    Quorvel_INIWrite("Scheduler", "ViaMobileOperId", "Да");
    open(200);
    // Start-up ticks the box and writes the value back once.
    EXPECT_TRUE(window->chkAllowMobileOperator->isChecked());
    EXPECT_EQ(log().count("Учитывать мобильного оператора при выборе канала связи."), 1);
    window->chkAllowMobileOperator->click();
    EXPECT_EQ(quorvel::common::Quorvel_INIRead("Scheduler", "ViaMobileOperId"), "Нет");
    EXPECT_TRUE(log().contains("Не учитывать мобильного оператора при выборе канала связи."));

    // Housekeeping: logs past KeepLogTime (3 days) deleted, "~" files older than an hour finished.
    quorvel::common::WriteIni(program.dir.filePath("QuorvelRDS.ini"), "PARAM", "KeepLogTime", "3");
    const QString logDir = CreateLogDirectoryForApplication();
    // Creates a file of a given age. The time is set after the flush, since a later write would
    // renew it. Names ending in .log get a single byte, the others the content of a whole RDT
    // file, so that they qualify for finishing.
    auto touch = [](const QString &file, int ageMinutes) {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(file.endsWith(".log") ? QByteArray("x") : quorvel::testing::wholeRdtFile());
        f.flush();
        f.setFileTime(QDateTime::currentDateTime().addSecs(-60 * ageMinutes), QFileDevice::FileModificationTime);
    };
    // Four days lie past the limit of 3 and two days within it, so one file goes and the other
    // stays.
    touch(logDir + "/old.log", 4 * 24 * 60);
    touch(logDir + "/recent.log", 2 * 24 * 60);
    const QString arc = program.dir.filePath("ARC");
    // Both spellings of an unfinished file are covered, the tilde before the name and the one
    // before the extension; finishing removes the tilde. 61 minutes is just over the hour, while
    // the 30 minutes of 1236 keep it untouched.
    touch(arc + "/~1234.rdt", 61);
    touch(arc + "/1235.~rdt", 61);
    touch(arc + "/~1236.rdt", 30);
    // Called directly instead of waiting for its timer, so the checks can follow at once.
    window->TimerLogDelTimer();
    EXPECT_FALSE(QFile::exists(logDir + "/old.log"));
    EXPECT_TRUE(QFile::exists(logDir + "/recent.log"));
    EXPECT_TRUE(QFile::exists(arc + "/1234.rdt"));
    EXPECT_TRUE(QFile::exists(arc + "/1235.rdt"));
    EXPECT_TRUE(QFile::exists(arc + "/~1236.rdt"));

    // A lost link comes back at the reconnect timer's tick (600 s of clock time).
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->Client->IsConnected(); }, 10000));
    window->btDisConnect->setVisible(true);
    // abort() drops the socket at once without a closing exchange, which is why the next line can
    // expect the disconnected state without waiting.
    window->Client->SockClCentralControlConnect.abort();
    ASSERT_FALSE(window->Client->IsConnected());
    // At factor 200 the 600 s take about 3 s, well inside the limit; at the default 20 they would
    // take 30 s and the wait would run out.
    EXPECT_TRUE(QTest::qWaitFor([&] { return window->Client->IsConnected(); }, 20000));
    EXPECT_TRUE(log().contains("Сервер. Сработал таймер переподключения клиентов."));
}

// A settings file that cannot be written (its lock file's name taken by a folder, as root ignores permissions):
// the choice still takes effect in the window, the manager says once in its log that it is not saved, and
// goes on.
TEST_F(ManagerWindow, AMobileOperatorChoiceThatCannotBeSavedIsToldOnceAndTheManagerGoesOn)
{
    topology("Quorvel_Connect_CenterSRV");
    Quorvel_INIWrite("Scheduler", "ViaMobileOperId", "Да");
    open(200);
    // The lock file is removed first because mkpath() cannot create a folder where a file of that
    // name exists.
    QFile::remove(program.ini() + ".lock");
    ASSERT_TRUE(QDir().mkpath(program.ini() + ".lock"));
    // Two clicks mean two failed saves: the first clears the box, the second ticks it again. The
    // notice must still be logged once, and the line for the cleared choice once too.
    window->chkAllowMobileOperator->click();
    window->chkAllowMobileOperator->click();
    // The obstacle is taken away before the setting is read back below.
    QDir(program.ini() + ".lock").removeRecursively();
    EXPECT_TRUE(window->chkAllowMobileOperator->isChecked());
    EXPECT_EQ(log().count("Настройки не сохраняются: "), 1) << log().toStdString();
    EXPECT_EQ(log().count("Не учитывать мобильного оператора при выборе канала связи."), 1);
    EXPECT_EQ(quorvel::common::Quorvel_INIRead("Scheduler", "ViaMobileOperId"), "Да");
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join('\n').toStdString();
}

// Three closes of one window, each with other answers: a refusal changes nothing, a yes without
// administrator rights only minimizes, and a yes with them ends the program with code 0.
TEST_F(ManagerWindow, OnlyTheAdministratorEndsTheProgram)
{
    topology("Quorvel_Connect_CenterSRV");
    open();
    answerYes = false;
    window->close();
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(window->isMinimized());
    EXPECT_EQ(endedWith, -1);

    answerYes = true;
    administrator = false;
    window->close();
    // Minimizing is reported back through the event loop, so it is awaited. The exit code needs no
    // wait, as it is set within close().
    EXPECT_TRUE(QTest::qWaitFor([&] { return window->isMinimized(); }, 30000));
    EXPECT_EQ(endedWith, -1);
    // The channel window refuses to close while the program runs.
    EXPECT_FALSE(channels().close());

    administrator = true;
    window->close();
    EXPECT_EQ(endedWith, 0);
    EXPECT_TRUE(window->MayClose());
    EXPECT_TRUE(log().contains("Администратор завершил приложение \"Менеджер связи\"."));
}

// Bypasses open(), because this window is never shown: construction alone must report the missing
// file and leave Started() false. The local window is gone before the fixture's clock, on which it
// was built.
TEST_F(ManagerWindow, UnreachableDatabaseEndsWithAnError)
{
    // Replaces the path that SetUp stored with a file that does not exist in the program folder.
    Quorvel_INIWrite("DatabaseConnection", "ServerDatabase", program.dir.filePath("missing.fdb"));
    clock = std::make_unique<TestClock>(20, TestClock::Waits::Real);
    TfrmCentralControlConnect::Dialogs d;
    d.Message = [this](const QString &caption, const QString &text, QMessageBox::Icon) { boxes << caption + "|" + text; };
    TfrmCentralControlConnect w(*clock, d);
    EXPECT_FALSE(w.Started());
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes[0].startsWith("Подключение к БД|Файл БД "));
    EXPECT_TRUE(boxes[0].endsWith(" не найден. Приложение будет закрыто."));
}

TEST_F(ManagerWindow, ASecondStartHandsOverToTheFirstAndEnds)
{
    topology("Quorvel_Connect_CenterSRV");
    // The program is copied so that both instances run from the test's own program folder.
    const QString exe = program.dir.filePath("Quorvel_MCS");
    ASSERT_TRUE(QFile::copy(QStringLiteral(QUORVEL_BIN_DIR "/Quorvel_MCS"), exe));
    QStringList env = QProcess::systemEnvironment();
    env << "QT_QPA_PLATFORM=offscreen" << "QUORVEL_BUS_DIR=" + bus.path();
#ifdef QUORVEL_LSAN_OPTIONS
    env << "ASAN_OPTIONS=" QUORVEL_ASAN_OPTIONS << "LSAN_OPTIONS=" QUORVEL_LSAN_OPTIONS;
#endif
    QProcess first;
    first.setEnvironment(env);
    first.setProgram(exe);
    first.start();
    ASSERT_TRUE(first.waitForStarted(10000));
    // The first instance is up once its window is on the bus.
    ASSERT_TRUE(QTest::qWaitFor([&] { return quorvel::platform::busWindowWithCaptionExists(
                                                 "КВОРВЕЛ - Менеджер связи - Сервер"); }, 60000));
    // Started only after the first one's window is known on the bus; earlier, the second would
    // find nobody to hand over to and would start up itself.
    QProcess second;
    second.setEnvironment(env);
    second.setProgram(exe);
    second.start();
    EXPECT_TRUE(second.waitForFinished(60000));
    EXPECT_EQ(second.exitCode(), 0);
    // Exit code 0 alone would not show a handover; the first instance must also have survived it.
    EXPECT_EQ(first.state(), QProcess::Running);
    first.kill();
    first.waitForFinished(10000);
}

}  // namespace

namespace {

// The three pages as a person sees them, saved to the build folder's screenshots/ folder; every button and
// caption fits its text.
TEST_F(ManagerWindow, PagesAsSeen)
{
    topology("Quorvel_Connect_CenterSRV");
    open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !channels().pnlCheckChannelsStartup->isVisible(); }, 30000));
    for (int page = 0; page < window->pgc1->count(); ++page) {
        window->pgc1->setCurrentIndex(page);
        // Leaves the event loop time to lay out and paint the newly selected page before it is
        // grabbed.
        QTest::qWait(100);
        EXPECT_TRUE(quorvel::testsupport::saveGrab(*window, QString("manager-page%1.png").arg(page)));
    }
    // The search covers buttons on every page, not only the one in front. Those hidden on their
    // own account are left out, since they need not have been laid out.
    for (QPushButton *b : window->findChildren<QPushButton *>())
        if (!b->isHidden())
            EXPECT_GE(b->width(), b->fontMetrics().horizontalAdvance(b->text())) << b->text().toStdString();
    const QTableWidget *grid = channels().sgConfigNet;
    for (int c = 0; c < grid->columnCount(); ++c)
        EXPECT_GE(grid->columnWidth(c), grid->fontMetrics().horizontalAdvance(TfusConnectWinList::CellText(grid, c, 1)))
            << c;
}

}  // namespace

namespace {

// "Обновить" keeps the reader objects and channels of readers still starting.
TEST_F(ManagerWindow, RefreshKeepsReadersStillStarting)
{
    topology("Quorvel_Connect_CenterSRV");
    open();
    TfusConnectWinList &w = channels();
    // The first check must be over, so that it does not change the channel list while the test
    // puts a reader into it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w.pnlCheckChannelsStartup->isVisible(); }, 30000));
    auto &list = w.QuorvelConnectManager.FListCOM_Result;
    auto com3 = std::find_if(list.begin(), list.end(), [](const auto &r) { return r->mst_COM == "COM3"; });
    ASSERT_NE(com3, list.end());
    (*com3)->mcl_ConnectReader = std::make_unique<TConnectReader>(4242);
    // Kept as a value: the refresh may replace the record or its reader, and the comparison
    // afterwards needs the old name.
    const QString name = (*com3)->mcl_ConnectReader->StrUniNameReader;
    // Together with the reader object this imitates a channel granted to a reader whose process is
    // not up yet. A refresh that looked only for running readers would drop both.
    w.QuorvelConnectManager.ReservePortForReader("COM3");

    window->btnCl_RefreshConnections->click();
    // Searched afresh, because the refresh may rebuild the list and leave the earlier iterator
    // dangling.
    auto kept = std::find_if(list.begin(), list.end(), [](const auto &r) { return r->mst_COM == "COM3"; });
    ASSERT_NE(kept, list.end());
    ASSERT_TRUE((*kept)->mcl_ConnectReader);
    EXPECT_EQ((*kept)->mcl_ConnectReader->StrUniNameReader, name);
    EXPECT_TRUE(w.QuorvelConnectManager.IsPortReserved("COM3"));
    EXPECT_TRUE(log().contains("Обновление информации в течении 15 сек"));
}

}  // namespace

namespace {

// Readers left running by a manager that ended (the bus peer under the reader's program name and a reader
// name, its window on the bus): the manager started again supervises them like its own, and ends the one
// that hangs.
TEST_F(ManagerWindow, ReadersStartedBeforeAStartAreSupervised)
{
    const auto readers = startReaderStandIns();
    // startReaderStandIns() uses EXPECT, which does not stop a test, so a failed start is caught
    // here.
    ASSERT_FALSE(HasFailure());
    QProcess &hung = *readers[0], &running = *readers[1];
    // Remembered now because processId() returns 0 after the process has ended, and the expected
    // log line quotes the number. The stop that follows leaves the process alive but unable to
    // answer.
    const qint64 hungPid = hung.processId();
    ::kill(pid_t(hungPid), SIGSTOP);

    topology("Quorvel_Connect_CenterSRV");
    open();
    // Only the window's start lies between, so existing readers must be taken over during it. The
    // stopped one is then ended by the watchdog, while the one that answers has to stay both
    // running and supervised.
    EXPECT_TRUE(window->Watchdog->IsSupervised(running.processId()));
    EXPECT_TRUE(QTest::qWaitFor([&] { return hung.state() == QProcess::NotRunning; }, 30000)) << log().toStdString();
    EXPECT_TRUE(log().contains(QString("Считыватель Quorveleader_41 (процесс %1) не отвечает и завершён.").arg(hungPid)))
        << log().toStdString();
    EXPECT_EQ(running.state(), QProcess::Running);
    EXPECT_TRUE(window->Watchdog->IsSupervised(running.processId()));
    endStandIns(readers);
}

// Readers of this manager's channels left running by a manager that ended: the manager started again holds
// their channels until they end and tells the scheduler of each end with its device, whether the watchdog
// ends the reader (it hangs) or it ends by itself. A kept grant of a reader that no longer runs is dropped, and
// the scheduler that comes hears first that this reader's read ended incorrectly (its end never came).
TEST_F(ManagerWindow, ReadersOfItsChannelsFromBeforeAStartHoldThemUntilTheyEnd)
{
    const auto readers = startReaderStandIns();
    ASSERT_FALSE(HasFailure());
    QProcess &hung = *readers[0], &ending = *readers[1];
    // The file in which grants outlive the manager: one section for each reader name, holding its
    // channel and device. It is written before open(), as a former manager would have left it.
    const QString grants = program.dir.filePath("QuorvelReaders.ini");
    const struct {
        const char *name, *port, *device;
    } kept[] = {{"Quorveleader_41", "COM3", "12345678"},
                {"Quorveleader_42", "IPport:4001", "55555555"},
                {"Quorveleader_43", "COM4", "77777777"}};  // its reader has ended
    for (const auto &k : kept) {
        quorvel::common::WriteIni(grants, k.name, "COM", k.port);
        quorvel::common::WriteIni(grants, k.name, "Device", k.device);
    }

    topology("Quorvel_Connect_CenterSRV");
    open();
    TConnectManager &channelState = channels().QuorvelConnectManager;
    // Sorted because the order of the reserved ports is not part of what is tested. COM4 must be
    // absent: Quorveleader_43 has a section but no process.
    QStringList held = window->Client->ReservedPorts();
    held.sort();
    EXPECT_EQ(held, (QStringList{"COM3", "IPport:4001"}));
    EXPECT_TRUE(channelState.IsPortReserved("COM3"));
    EXPECT_FALSE(channelState.IsPortReserved("COM4"));
    // The section of the reader that is gone is removed at start; the two of living readers stay
    // until those end.
    EXPECT_EQ(quorvel::common::IniFile(grants).sectionNames(), (QStringList{"Quorveleader_41", "Quorveleader_42"}));

    ASSERT_TRUE(QTest::qWaitFor([&] { return window->Router->ListBox1.stringList().size() == 1; }, 10000));
    RouterPeer scheduler{Quorvel_Scheduler};
    ASSERT_TRUE(scheduler.connectTo(port, ip));
    scheduler.send(Quorvel_Ev_Scheduler_Connect, window->Router->rMessAbonentCenterSRV_SRV.RMessAbonent);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->Router->ListBox1.stringList().size() == 2; }, 10000));
    // The end of Quorveleader_43 was noticed before any scheduler was connected, so the message
    // has to be held back and delivered once one registers.
    auto end = scheduler.waitFor(Quorveleader_Stop_Incorrect, 10000);
    ASSERT_TRUE(end) << log().toStdString();
    // The body has three lines: the reader's name, the device number in the topology and the
    // channel.
    EXPECT_EQ(end->MessBody, "Quorveleader_43\r\nНомер прибора в топологии=77777777\r\nCOM=COM4");
    // A short wait that is expected to run out, showing that the held message is not repeated.
    EXPECT_FALSE(scheduler.waitFor(Quorveleader_Stop_Incorrect, 500)) << "once";

    // The hung one is ended by the watchdog; the other ends by itself.
    ::kill(pid_t(hung.processId()), SIGSTOP);
    // The reader was stopped only after the scheduler had registered, so this message comes from
    // the watchdog's action and not from the start.
    end = scheduler.waitFor(Quorveleader_Stop_Incorrect, 30000);
    ASSERT_TRUE(end) << log().toStdString();
    EXPECT_TRUE(end->MessBody.endsWith("\r\nНомер прибора в топологии=12345678\r\nCOM=COM3")) << end->MessBody.toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !channelState.IsPortReserved("COM3"); }, 10000));
    // Freeing one channel must not touch the other, whose reader still runs.
    EXPECT_EQ(window->Client->ReservedPorts(), QStringList{"IPport:4001"});

    // Ended from outside the manager, so the manager has to notice by itself that the process is
    // gone; the same message and release must follow as for the hung reader.
    ending.kill();
    ASSERT_TRUE(ending.waitForFinished(10000));
    end = scheduler.waitFor(Quorveleader_Stop_Incorrect, 30000);
    ASSERT_TRUE(end) << log().toStdString();
    EXPECT_TRUE(end->MessBody.endsWith("\r\nНомер прибора в топологии=55555555\r\nCOM=IPport:4001"))
        << end->MessBody.toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] { return window->Client->ReservedPorts().isEmpty(); }, 10000));
    EXPECT_FALSE(channelState.IsPortReserved("IPport:4001"));
    // Each end also removed its section, so a further start would find no grants to take over.
    EXPECT_TRUE(quorvel::common::IniFile(grants).sectionNames().isEmpty());
    endStandIns(readers);
}

}  // namespace
