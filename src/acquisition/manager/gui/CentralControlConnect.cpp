/*
 * Runs the connection manager's main window: it builds the pages, starts the router, the central
 * client and the reader watchdog, and links them by callbacks, signals and timers. FormCreate
 * makes these objects when the server database can be reached, and the first show queues FormShow,
 * which activates the router, connects the client and starts the first network check. After that
 * the timers and buttons drive the work, and reader ends found by the watchdog are passed on to
 * router, client and archive files. Handlers test the object pointers because a failed start
 * leaves them empty. Closing takes a confirmation and an administrator check, while a stop signal
 * skips both.
 */
#include "acquisition/protocol/KeptReaderEnds.h"
#include "acquisition/manager/gui/CentralControlConnect.h"

#include "acquisition/manager/ConnectManager.h"
#include "acquisition/manager/LogDelete.h"
#include "acquisition/manager/Ping.h"
#include "acquisition/manager/Topology.h"
#include "acquisition/manager/gui/ChildForm.h"
#include "acquisition/manager/gui/ConnectWinList.h"
#include "acquisition/protocol/ConnectReader.h"
#include "acquisition/protocol/MessCodes.h"
#include "common/FirebirdDatabase.h"
#include "common/FirebirdUtils.h"
#include "common/FormUtils.h"
#include "common/IniFile.h"
#include "common/QuorvelIni.h"
#include "common/gui/ColorTabPageControl.h"
#include "common/gui/PanelLook.h"
#include "common/gui/ServerLoginForm.h"
#include "common/gui/WindowBus.h"
#include "platform/AppFolder.h"
#include "platform/ProcessLauncher.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QIdentityProxyModel>
#include <QListView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QThread>
#include <QVBoxLayout>
#include <QWindowStateChangeEvent>

#include <unistd.h>

namespace quorvel::acquisition {

namespace {

// The client list's lines as a person reads them (AgentCaption); the model keeps the agent strings.
class AgentCaptions : public QIdentityProxyModel {
public:
    using QIdentityProxyModel::QIdentityProxyModel;
    // Only two roles are changed: display gets the readable caption, and the tooltip gets the
    // source model's display text, so the raw agent string can still be seen by hovering. Other
    // roles pass through untouched.
    QVariant data(const QModelIndex &index, int role) const override
    {
        const QVariant v = QIdentityProxyModel::data(index, role);
        if (role == Qt::DisplayRole)
            return AgentCaption(v.toString());
        if (role == Qt::ToolTipRole)
            return QIdentityProxyModel::data(index, Qt::DisplayRole);
        return v;
    }
};

}  // namespace

namespace {

// The separator splits both the header row and the data rows of the network configuration list;
// the two roles are compared with the SOCKETLEVEL field there to tell a server machine from a
// client one.
const QString kSep = QStringLiteral("|");
const QString kServerRole = QLatin1String(Quorvel_Connect_CenterSRV);
const QString kClientRole = QLatin1String(Quorvel_Connect_CenterCl);

// Fills in only the callbacks the caller left empty, so one dialog can be replaced on its own and
// the rest of the code can call all four without testing them. The window pointer is merely stored
// here and first used when a callback runs, which lets the constructor pass itself in its
// initialiser list.
TfrmCentralControlConnect::Dialogs withDefaults(TfrmCentralControlConnect::Dialogs d, QWidget *window)
{
    if (!d.Message)
        d.Message = [window](const QString &caption, const QString &text, QMessageBox::Icon icon) {
            QMessageBox box(icon, caption, text, QMessageBox::Ok, window);
            box.exec();
        };
    if (!d.AskYesNo)
        d.AskYesNo = [window](const QString &caption, const QString &text) {
            return QMessageBox::question(window, caption, text, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
        };
    if (!d.IsAdministrator)
        d.IsAdministrator = [window] {
            common::GuiDbConnectPrompt prompt(window);
            return IsServerAdministrator(common::QuorvelServerDBFileName(), prompt);
        };
    // Open stdio streams are flushed by hand because _exit ends the process at once: no
    // destructors, exit handlers or stream flushing run after it. Whatever must be logged or saved
    // has to be done before this call.
    if (!d.EndProgram)
        d.EndProgram = [](int code) {
            std::fflush(nullptr);
            ::_exit(code);
        };
    return d;
}

QPushButton *button(const QString &caption, const char *name, QWidget *parent)
{
    auto *b = new QPushButton(caption, parent);
    b->setObjectName(QLatin1String(name));
    return b;
}

}  // namespace

// The order in the body matters: buildWidgets makes the log memo and the connections that
// FormCreate relies on, and the settings handler is in place before FormCreate reads the ini file,
// so problems met there already reach the log.
TfrmCentralControlConnect::TfrmCentralControlConnect(comm::Clock &clock, Dialogs dialogs, QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint),
      m_clock(clock),
      m_dialogs(withDefaults(std::move(dialogs), this)),
      m_log(&StructuredLog, true)
{
    setObjectName(QStringLiteral("frmCentralControlConnect"));
    setWindowTitle(kCaption);
    QFont f(QStringLiteral("Tahoma"));
    f.setPointSize(8);
    setFont(f);
    buildWidgets();
    resize(kDesignWidth, kDesignHeight);
    // Settings that cannot be saved or used are told in the log, once each; the manager goes on.
    common::SetSettingsProblemHandler([this](const QString &text) {
        // With AutoConnection the text is logged at once when the problem arises in the window's
        // own thread and is queued to that thread otherwise, so the memo behind the log is not
        // touched from a worker thread.
        QMetaObject::invokeMethod(this, [this, text] { m_log.A(text); }, Qt::AutoConnection);
    });
    common::RegisterWindowOnBus(this, QStringLiteral("TfrmCentralControlConnect"));
    FormCreate();
}

// The settings handler captures this window, so it is taken away first, before anything it uses
// goes.
TfrmCentralControlConnect::~TfrmCentralControlConnect()
{
    common::SetSettingsProblemHandler({});
    for (QTimer *t : {&TimerACT, &TimerParamCycleFinishBool, &TimerLogDel, &TimerProcess, &TimerCheckProcess, &TimerReconnect})
        t->stop();
    // The thread works with the verifier inside fusConnectWinList. That form is a child widget,
    // deleted by the QWidget base destructor after this body, so the thread is stopped while the
    // verifier still exists.
    if (F_VerifyConnect_Thread)
        F_VerifyConnect_Thread->Stop();
    if (SingletonGuard)
        SingletonGuard->UnregisterInstance();
    // The log holds a bare pointer to m_memo; it is cleared so that lines written later do not go
    // to a memo view that has been destroyed.
    StructuredLog.StructuredLogMemo = nullptr;
}

// Creates the three pages and connects buttons and timers, but sets no timer interval and makes no
// router or client. Handlers can therefore be called while those objects are still missing. The
// widgets have Qt parents, which delete them; only the pointers are kept here.
void TfrmCentralControlConnect::buildWidgets()
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    pgc1 = new common::TPageControl(this);
    pgc1->setObjectName(QStringLiteral("pgc1"));
    layout->addWidget(pgc1);

    tsConfiguration = new QWidget;
    tsConfiguration->setObjectName(QStringLiteral("tsConfiguration"));
    auto *conf = new QVBoxLayout(tsConfiguration);
    conf->setContentsMargins(0, 0, 0, 0);
    // An empty frame at this point: FormCreate puts the channel configuration form,
    // fusConnectWinList, into it.
    pnlConnectWindow = new QFrame(tsConfiguration);
    pnlConnectWindow->setObjectName(QStringLiteral("pnlConnectWindow"));
    conf->addWidget(pnlConnectWindow);
    pgc1->addTab(tsConfiguration, QStringLiteral("Конфигурация"));

    tsCommunicationManager = new QWidget;
    tsCommunicationManager->setObjectName(QStringLiteral("tsCommunicationManager"));
    auto *cm = new QVBoxLayout(tsCommunicationManager);
    pnCCCSRV = new QGroupBox(QStringLiteral("Центральный менеджер связи"), tsCommunicationManager);
    pnCCCSRV->setObjectName(QStringLiteral("pnCCCSRV"));
    auto *cml = new QVBoxLayout(pnCCCSRV);
    cml->addWidget(new QLabel(QStringLiteral("Подключенные клиенты:"), pnCCCSRV));
    ListBox1 = new QListView(pnCCCSRV);
    ListBox1->setObjectName(QStringLiteral("ListBox1"));
    ListBox1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    cml->addWidget(ListBox1);
    cm->addWidget(pnCCCSRV);
    pgc1->addTab(tsCommunicationManager, QStringLiteral("Менеджер связи"));

    tsService = new QWidget;
    tsService->setObjectName(QStringLiteral("tsService"));
    auto *sv = new QVBoxLayout(tsService);
    auto *panels = new QHBoxLayout;
    pnlServer = new QGroupBox(QStringLiteral("Сервер Менеджера связи"), tsService);
    pnlServer->setObjectName(QStringLiteral("pnlServer"));
    auto *sl = new QVBoxLayout(pnlServer);
    btVerifyNet = button(QStringLiteral("Проверить сеть"), "btVerifyNet", pnlServer);
    Button3 = button(QStringLiteral("Проверить  систему"), "Button3", pnlServer);
    btVerifyAllConnect_2 = button(QStringLiteral("Проверить каналы системы"), "btVerifyAllConnect_2", pnlServer);
    btnActivateServer = button(QStringLiteral("Активировать сервер"), "btnActivateServer", pnlServer);
    btnDeactivateServer = button(QStringLiteral("Деактивировать сервер"), "btnDeactivateServer", pnlServer);
    for (QPushButton *b : {btVerifyNet, Button3, btVerifyAllConnect_2, btnActivateServer, btnDeactivateServer})
        sl->addWidget(b);
    sl->addStretch();
    pnlClient = new QGroupBox(QStringLiteral("Клиент Менеджера связи"), tsService);
    pnlClient->setObjectName(QStringLiteral("pnlClient"));
    auto *cl = new QVBoxLayout(pnlClient);
    chkAllowMobileOperator = new QCheckBox(QStringLiteral("Учитывать моб. оператора"), pnlClient);
    chkAllowMobileOperator->setObjectName(QStringLiteral("chkAllowMobileOperator"));
    btnCl_RefreshConnections = button(QStringLiteral("Обновить"), "btnCl_RefreshConnections", pnlClient);
    btVerifyConnect_2 = button(QStringLiteral("Проверить каналы клиента "), "btVerifyConnect_2", pnlClient);
    btConnect = button(QStringLiteral("Подключить"), "btConnect", pnlClient);
    btDisConnect = button(QStringLiteral("Отключить"), "btDisConnect", pnlClient);
    cl->addWidget(chkAllowMobileOperator);
    for (QPushButton *b : {btnCl_RefreshConnections, btVerifyConnect_2, btConnect, btDisConnect})
        cl->addWidget(b);
    cl->addStretch();
    panels->addWidget(pnlServer);
    panels->addWidget(pnlClient);
    panels->addStretch();
    sv->addLayout(panels);
    auto *title = new QLabel(QStringLiteral("Журнал"), tsService);
    sv->addWidget(title);
    mmoStructuredLogMemo = new QPlainTextEdit(tsService);
    mmoStructuredLogMemo->setObjectName(QStringLiteral("mmoStructuredLogMemo"));
    mmoStructuredLogMemo->setReadOnly(true);
    // A log that runs for months keeps no undo history of its lines and trims.
    mmoStructuredLogMemo->setUndoRedoEnabled(false);
    mmoStructuredLogMemo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // The stretch factor of 1 gives the log the spare height of the page, while the button panels
    // above keep the height they need.
    sv->addWidget(mmoStructuredLogMemo, 1);
    pgc1->addTab(tsService, QStringLiteral("Сервис"));
    // Captions lie on the dark panel colour.
    for (QWidget *w : std::initializer_list<QWidget *>{pnCCCSRV, pnlServer, pnlClient, title, chkAllowMobileOperator}) {
        // The palette is copied, changed in one colour and set back, so the widget's other colours
        // stay as they were.
        QPalette p = w->palette();
        p.setColor(QPalette::WindowText, Qt::white);
        w->setPalette(p);
    }

    connect(btVerifyNet, &QPushButton::clicked, this, [this] { btVerifyNetClick(); });
    connect(Button3, &QPushButton::clicked, this, [this] { Button3Click(); });
    connect(btVerifyAllConnect_2, &QPushButton::clicked, this, [this] { btVerifyAllConnect_2Click(); });
    connect(btnActivateServer, &QPushButton::clicked, this, [this] { btnActivateServerClick(); });
    connect(btnDeactivateServer, &QPushButton::clicked, this, [this] { btnDeactivateServerClick(); });
    connect(chkAllowMobileOperator, &QCheckBox::toggled, this, [this] { chkAllowMobileOperatorClick(); });
    connect(btnCl_RefreshConnections, &QPushButton::clicked, this, [this] { btnCl_RefreshConnectionsClick(); });
    connect(btVerifyConnect_2, &QPushButton::clicked, this, [this] { btVerifyConnect_2Click(); });
    // The client is looked up at the moment of the click, not when connecting, because it does not
    // exist yet here and stays empty if the start fails.
    connect(btConnect, &QPushButton::clicked, this, [this] {
        if (Client)
            Client->btConnectClick();
    });
    connect(btDisConnect, &QPushButton::clicked, this, [this] {
        if (Client)
            Client->btDisConnectClick();
    });

    connect(&TimerACT, &QTimer::timeout, this, [this] { TimerACTTimerNet(); });
    connect(&TimerParamCycleFinishBool, &QTimer::timeout, this, [this] { TimerParamCycleFinishBoolTimer(); });
    connect(&TimerLogDel, &QTimer::timeout, this, [this] { TimerLogDelTimer(); });
    connect(&TimerProcess, &QTimer::timeout, this, [this] { TimerProcessTimer(); });
    connect(&TimerCheckProcess, &QTimer::timeout, this, [this] { TimerCheckProcessTimer(); });
    connect(&TimerReconnect, &QTimer::timeout, this, [this] { TimerReconnectTimer(); });
}

// Sets the interval in either case, so a call with on = false also prepares a timer for a later
// plain start(): FormCreate gives TimerACT 15000 ms this way and FormShow just starts it. The
// clock converts the interval to real time, and the result is kept at 1 ms or more because a
// QTimer of 0 fires on each pass of the event loop. Starting a running timer begins its wait anew.
void TfrmCentralControlConnect::startTimer(QTimer &timer, qint64 intervalMs, bool on)
{
    timer.setInterval(int(std::max<qint64>(1, m_clock.realMs(intervalMs))));
    if (on)
        timer.start();
    else
        timer.stop();
}

// The objects made in FormCreate each got a copy of the debug setting there, so a change has to be
// handed to each of them again.
void TfrmCentralControlConnect::setDebugLog(bool on)
{
    m_log.SetDebugLog(on);
    if (Router)
        Router->SetDebugLog(on);
    if (Client)
        Client->SetDebugLog(on);
    if (Watchdog)
        Watchdog->SetDebugLog(on);
}

// ---- start-up ---------------------------------------------------------------------------------------------

void TfrmCentralControlConnect::FormCreate()
{
    ScaleWindowToScreen(this);
    // The view is kept in a member because the log stores its address; a local would be gone after
    // FormCreate.
    m_memo = common::PlainTextLogView(mmoStructuredLogMemo);
    StructuredLog.StructuredLogMemo = &m_memo;
    // Debug lines are switched on for the database check, which comes before the ini file is read;
    // the stored setting replaces this value further down.
    m_log.SetDebugLog(true);
    m_log.A(QStringLiteral("Старт менеджера связи."));
    // Without the database no timer is started and no router or client is made. A false m_started
    // also keeps showEvent from queuing FormShow and lets closeEvent accept the close without
    // questions.
    if (!checkServerDatabase()) {
        m_started = false;
        return;
    }
    // The first two timers only get their intervals here and are started when needed; the other
    // four repeat from now on: log clean-up each minute, the watchdog after 90 seconds, the
    // channel check after 5 minutes and the reconnect after 10.
    startTimer(TimerACT, 15000, false);
    startTimer(TimerParamCycleFinishBool, 30000, false);
    startTimer(TimerLogDel, 60000, true);
    startTimer(TimerProcess, 90000, true);
    startTimer(TimerCheckProcess, 300000, true);
    startTimer(TimerReconnect, 600000, true);
    // An exception in this block is logged and the window stays open with whatever was made up to
    // that point. This is why the handlers test Router, Client and Watchdog before use.
    try {
        const TManagerStartSettings settings = LoadIniAndLockFile(common::QuorvelIniFile(), StructuredLog);
        m_log.SetDebugLog(settings.debugLog);
        m_arcDir = settings.arcDir;
        const bool debug = settings.debugLog;

        fusConnectWinList = new TfusConnectWinList(this, pnlConnectWindow, &StructuredLog, debug, LocalAddressShown());
        // The embedded form asks this window whether it may close, so it follows the same
        // m_mayClose flag as closeEvent and stopOnSignal.
        fusConnectWinList->MayClose = [this] { return m_mayClose; };
        fusConnectWinList->show();
        ScaleWindowToScreen(fusConnectWinList);

        // One verifier is shared by the client, the checking thread and the service buttons. It
        // belongs to fusConnectWinList, so that form must outlive both the client and the thread.
        TChannelVerifier &verifier = fusConnectWinList->Verifier;
        Router = std::make_unique<TCentralRouter>(&StructuredLog, debug, m_clock);
        Client = std::make_unique<TCentralClient>(verifier, &StructuredLog, debug, m_clock);
        Watchdog = std::make_unique<TReaderWatchdog>(&StructuredLog, debug, m_clock);
        Router->SetLocalClient(Client.get());
        // The router's allowed addresses are taken from the configuration list as loaded now;
        // btnCl_RefreshConnectionsClick sets them again after reloading the list.
        Router->SetAllowedAddresses(TCentralRouter::CommServerAddresses(verifier.mcl_StrListConfigNet));
        // The list holds the peers' agent strings; it shows them readably.
        auto *shown = new AgentCaptions(ListBox1);
        shown->setSourceModel(&Router->ListBox1);
        ListBox1->setModel(shown);
        // The channel grid has no socket knowledge of its own and asks the router for a channel's
        // state through this callback.
        fusConnectWinList->QuorvelConnectManager.GetStatusChanSocket =
            [this](const QString &type, const QString &port, const QString &address) {
                return Router->GetStatusChanSocket(type, port, address);
            };
        Client->Topology = &fusConnectWinList->Topology;
        Client->RefreshChannels = [this] { fusConnectWinList->RefreshChannelGrid(); };
        // Readers are started through launchReader and not directly by the client, so that each
        // one started is also put under the watchdog.
        Client->LaunchReader = [this](const QString &program, const QStringList &arguments, QString *error) {
            return launchReader(program, arguments, error);
        };
        // The 30 second wait starts over with each finished parameter cycle, so the late readers
        // are dropped 30 seconds after the last signal, not the first: with signals at 0 and 20
        // seconds the timer fires at 50.
        connect(Router.get(), &TCentralRouter::ParamCycleFinished, this,
                [this] { startTimer(TimerParamCycleFinishBool, 30000, true); });
        connect(Watchdog.get(), &TReaderWatchdog::ReaderKilled, this, [this](const QString &name, qint64) {
            // The device is read before the client is told of the end, because it is still needed
            // afterwards to find the reader's files.
            const QString device = Client->ReaderDevice(name);
            Router->ReaderKilled(name);
            Client->ReaderEnded(name);
            finishFilesOfEndedReader(name, device);
        });
        connect(Watchdog.get(), &TReaderWatchdog::RunningReaderEnded, this, [this](const QString &name, qint64) {
            // Its channel still held, its end reached no router: the schedulers hear of it as of a reader that
            // went away.
            if (Client->ReaderPort(name).isEmpty())
                return;
            Router->ReaderKilled(name);
            Client->ReaderEnded(name);
        });
        // Readers started before this start (a manager that ended, by a crash too) are watched as well; those
        // of this manager's channels hold their channels until they end.
        Client->GrantsFile = platform::appFolder() + QStringLiteral("QuorvelReaders.ini");
        // Both file names are set before the calls below that restore grants and take over kept
        // ends.
        Router->ReaderEndsFile = KeptReaderEndsFile(platform::appFolder());
        // Those that ended while it was away, their end never heard, are told the scheduler as ended incorrectly.
        const QStringList runningReaders = Watchdog->SuperviseRunning(platform::resolveProgram(ReaderProgramPath()));
        // The list of readers still running is passed in so that grants of live readers can be
        // told from those whose reader has ended. For each of the latter the router gets the lost
        // end and the files left behind are finished, as after a kill.
        for (const TCentralClient::LostReaderEnd &lost : Client->RestoreGrants(runningReaders)) {
            Router->ReaderEndLost(lost.reader, lost.device, lost.port);
            finishFilesOfEndedReader(lost.reader, lost.device);
        }
        // Ends an earlier manager heard but could not hand to a scheduler wait for the next one.
        Router->AdoptKeptEnds(runningReaders);

        // Leaves the wait stopped, whatever the restoring above set off; the next
        // ParamCycleFinished signal starts it.
        startTimer(TimerParamCycleFinishBool, 30000, false);
        F_VerifyConnect_Thread = std::make_unique<T_VerifyConnect_Thread_Class>(verifier, &StructuredLog,
                                                                               T_VerifyConnect_Thread_Class::RunOnMain{},
                                                                               m_clock);
        // The callback is set and the client is given the thread before start(), so the running
        // thread cannot get ahead of either.
        F_VerifyConnect_Thread->StartupDone = [this] { fusConnectWinList->HideStartupPanel(); };
        Client->VerifyThread = F_VerifyConnect_Thread.get();
        F_VerifyConnect_Thread->start();

        const bool via = common::Quorvel_INIRead(QStringLiteral("Scheduler"), QStringLiteral("ViaMobileOperId"),
                                                 QStringLiteral("Нет")) == QStringLiteral("Да");
        // The box starts unchecked and its toggled signal is already connected. A stored yes
        // therefore runs chkAllowMobileOperatorClick, which writes the same value back and logs
        // it; a stored no changes nothing and emits no signal.
        chkAllowMobileOperator->setChecked(via);
    } catch (const std::exception &e) {
        m_log.A(QStringLiteral("Ошибка старта менеджера связи: ") + QString::fromUtf8(e.what()));
    }
}

// Tries to finish the files and, while they are reported as held, calls itself again after 100 ms
// with the attempt raised by one. Fifty attempts make about 5 seconds; after that no further try
// is set up. The waits go through the event loop, so the window stays responsive, and the timer is
// bound to this window, so a pending try is dropped when the window is destroyed.
void TfrmCentralControlConnect::finishFilesOfEndedReader(const QString &readerName, const QString &device, int attempt)
{
    // The process holds its file until all of it has gone; it is waited for a few seconds at most.
    constexpr int kAttempts = 50;
    bool held = false;
    FinishReaderFiles(m_arcDir, device, readerName, StructuredLog, &held);
    if (held && attempt < kAttempts)
        QTimer::singleShot(100, this, [this, readerName, device, attempt] {
            finishFilesOfEndedReader(readerName, device, attempt + 1);
        });
}

// Tests the connection with a local database object that serves nothing else. An exception and a
// connection that simply did not open count alike as failure, which is logged and shown in a
// message before false is returned. What follows from that is left to FormCreate.
bool TfrmCentralControlConnect::checkServerDatabase()
{
    const QString name = common::QuorvelServerDBFileName();
    m_log.DM(QStringLiteral("Файл БД ") + name + QStringLiteral(". ") + QStringLiteral("Подключение к БД."));
    common::FirebirdDatabase db;
    bool ok = false;
    try {
        ConnectServerDatabase(db);
        ok = db.connected();
    } catch (const std::exception &) {
        ok = false;
    }
    if (ok)
        return true;
    const QString text = QStringLiteral("Файл БД ") + name + QStringLiteral(" не найден. Приложение будет закрыто.");
    m_log.DM(text);
    m_dialogs.Message(QStringLiteral("Подключение к БД"), text, QMessageBox::Critical);
    return false;
}

// Show events also come on later shows, so m_shown lets FormShow run once only. The call is queued
// so that it runs after this event has been handled, since it may open message boxes.
void TfrmCentralControlConnect::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_shown || !m_started)
        return;
    m_shown = true;
    QMetaObject::invokeMethod(this, [this] { FormShow(); }, Qt::QueuedConnection);
}

void TfrmCentralControlConnect::FormShow()
{
    m_mayClose = false;
    try {
        if (SingletonGuard)
            SingletonGuard->RegisterInstance(common::BusHandleOf(this));
        // Asks the background thread for a channel check, so the wait for the channels does not
        // hold up the window.
        if (F_VerifyConnect_Thread)
            F_VerifyConnect_Thread->RequestVerifyConnect(true);
        if (Router) {
            // The router is activated before the client connects, so that on the server machine
            // the router is already up when its own client looks for it. TimerACT then runs with
            // the 15 seconds set in FormCreate and triggers one network check.
            btnActivateServerClick();
            Client->btConnectClick();
            setRoleCaption();
            TimerACT.start();
        }
        if (!m_arcDir.isEmpty()) {
            RenameFileArc(m_arcDir, QStringLiteral("~*.*"), 100, QStringLiteral("~"), StructuredLog, DebugLog());
            RenameFileArc(m_arcDir, QStringLiteral("*.~*"), 100, QStringLiteral("~"), StructuredLog, DebugLog());
        }
    } catch (const std::exception &e) {
        m_log.A(QStringLiteral("Ошибка отображения окна менеджера связи: ") + QString::fromUtf8(e.what()));
    }
    // Colouring comes last and outside the try block, so it also reaches the controls of the
    // embedded form and is done even when the steps above failed.
    common::SetColorTPanelReadout(this, kPanelColor);
    common::DeleteQuorvelRBevelEdgesReadout(this);
}

// Finds this machine's row in the configuration and shows its role in the title. The first row
// names the columns: with PORT|IPADDRESS|SOCKETLEVEL the address is the second field and the role
// the third. Data is read from index 2 on, so the row after the header is skipped. If several rows
// fit, the last one counts; if none does, title and panels stay as they are.
void TfrmCentralControlConnect::setRoleCaption()
{
    const QStringList &net = fusConnectWinList->mcl_StrListConfigNet;
    if (net.isEmpty())
        return;
    const int ipIndex = DelimitedIndexOf(net.front(), QStringLiteral("IPADDRESS"), kSep);
    const int roleIndex = DelimitedIndexOf(net.front(), QStringLiteral("SOCKETLEVEL"), kSep);
    QString role;
    for (int i = 2; i < net.size(); ++i) {
        const QString r = DelimitedItem(net[i], roleIndex, kSep).trimmed();
        if ((r == kServerRole || r == kClientRole) &&
            DelimitedItem(net[i], ipIndex, kSep).remove(u' ') == Client->LocalAddress)
            role = r;
    }
    if (role == kServerRole) {
        setWindowTitle(kCaption + QStringLiteral(" - Сервер"));
    } else if (role == kClientRole) {
        setWindowTitle(kCaption + QStringLiteral(" - Клиент"));
        // Disabling the two group boxes disables the controls inside them too, so a client machine
        // cannot work the server buttons even where they are visible.
        pnlServer->setEnabled(false);
        pnCCCSRV->setEnabled(false);
    }
}

// ---- the router -------------------------------------------------------------------------------------------

void TfrmCentralControlConnect::setRouterButtons(bool active)
{
    // Exactly one of the activate and deactivate buttons is visible after this call, and the other
    // service buttons show only while the router is active. On a client machine activation never
    // gets this far, so the buttons keep the visibility they were built with.
    btnDeactivateServer->setVisible(active);
    btnActivateServer->setVisible(!active);
    for (QPushButton *b : {btConnect, btDisConnect, btnCl_RefreshConnections, btVerifyConnect_2, btVerifyNet, Button3,
                           btVerifyAllConnect_2})
        b->setVisible(active);
}

// Starts the router if the configuration names this machine as a server. The first row containing
// the own address decides and ends the search. A row without the server role leaves the router off
// with no message; the warning is for an address found in no row at all.
void TfrmCentralControlConnect::btnActivateServerClick()
{
    if (!Router)
        return;
    try {
        const QStringList &net = fusConnectWinList->mcl_StrListConfigNet;
        const QString own = common::GetIP();
        // With an empty list the index is -1, but it is then never used, because the loop has no
        // rows to go through.
        const int portIndex = net.isEmpty() ? -1 : DelimitedIndexOf(net.front(), QStringLiteral("PORT"), kSep);
        bool found = false;
        // An empty own address skips the loop, since contains() is true for an empty string and
        // the first row would match. The search then ends as not found and the warning is shown.
        for (int i = 0; i < net.size() && !own.isEmpty(); ++i) {
            if (!net[i].contains(own))
                continue;
            found = true;
            if (net[i].contains(kServerRole)) {
                bool ok = false;
                const uint stored = DelimitedItem(net[i], portIndex, kSep).trimmed().toUInt(&ok);
                // A port is used only if it parses as a number from 1 to 65535: "5000" gives 5000,
                // while "0", "70000" or text that is no number gives kDefaultPort. The range is
                // checked before the cast, which would otherwise cut 70000 down to 4464.
                const quint16 port = ok && stored > 0 && stored <= 65535 ? quint16(stored) : TCentralRouter::kDefaultPort;
                Router->LocalAddress = own;
                Router->Activate(port);
                setRouterButtons(Router->IsActive());
            }
            break;
        }
        if (!found) {
            fusConnectWinList->lblIPAddressMatchesConfiguration->show();
            m_dialogs.Message(QStringLiteral("Внимание!"), QStringLiteral("IP адрес ПК не соответствует конфигурации!"),
                              QMessageBox::Warning);
        }
    } catch (const std::exception &e) {
        m_log.A(QStringLiteral("Сервер не активирован.\r\n") + QString::fromUtf8(e.what()));
    }
}

void TfrmCentralControlConnect::btnDeactivateServerClick()
{
    if (!Router)
        return;
    try {
        Router->Deactivate();
        // The buttons follow the state the router reports, not the one that was asked for, so they
        // stay right if the deactivation did not take effect.
        setRouterButtons(Router->IsActive());
    } catch (const std::exception &e) {
        m_log.D(QStringLiteral("Ошибка при деактивации сервера: \r\n") + QString::fromUtf8(e.what()));
    }
}

// ---- service buttons --------------------------------------------------------------------------------------

void TfrmCentralControlConnect::selectOwnServerRow()
{
    if (fusConnectWinList)
        fusConnectWinList->SelectOwnServerRow();
}

// Checks the network and reports the result to the scheduler through the client's socket. An empty
// failure text gives the plain code; otherwise the error code is sent with the failures as the
// message body. Without a connection nothing is checked and a line is logged. Called by the button
// and by TimerACT.
void TfrmCentralControlConnect::btVerifyNetClick()
{
    if (!Client)
        return;
    try {
        if (Client->IsConnected()) {
            // A reference to the client's own message object, which the other service handlers
            // fill as well. It is cleared first so that no field of an earlier message goes out
            // with this one.
            TMessQuorvel &C = Client->fMessQuorvelClCentr;
            C.ClearMessQuorvelMinusSender();
            const QString failures = fusConnectWinList->Verifier.VerifyNet();
            C.MessSender = Client->rMessAbonentClMy.RMessAbonent;
            C.MessReceiver = Client->rMessAbonentScheduler.RMessAbonent;
            int code = Quorvel_Ev_Cl_Connect_Center_VerifyNetCFG;
            if (!failures.isEmpty()) {
                m_log.DM(QStringLiteral("Клиент Менеджера Связи - Центр проверил конфигурацию серверов связи c ошибками. "));
                code = Quorvel_Ev_Cl_Connect_Center_VerifyNetCFG_Err;
                C.MessBody = failures;
            } else {
                m_log.A(QStringLiteral("Клиент Менеджера Связи - Центр проверил конфигурацию серверов связи."));
            }
            C.MessCode = EvIntToStr(code);
            C.MessNote = EvDecoder(code);
            SendMessQuorvel(Client->SockClCentralControlConnect, C);
            m_log.D(QStringLiteral("Центральный клиент отправил сообщение: \r\n") +
                    LoggedText(C.MessQuorvelComplete()));
        } else {
            m_log.A(QStringLiteral("Проверка сети серверов не возможна. Клиент не активен"));
        }
        selectOwnServerRow();
    } catch (const std::exception &e) {
        m_log.D(QStringLiteral("Ошибка при проверке сети: ") + QString::fromUtf8(e.what()));
    }
}

void TfrmCentralControlConnect::Button3Click()
{
    // The verifier hands addresses back through the callback, and the router closes its
    // connections with them. The router is tested inside because the form can exist without it if
    // the start broke off in between.
    if (fusConnectWinList)
        fusConnectWinList->Verifier.VerifyNetSistem([this](const QString &address) {
            if (Router)
                Router->CloseConnectionsOf(address);
        });
}

void TfrmCentralControlConnect::btVerifyAllConnect_2Click()
{
    if (!Router || !Client)
        return;
    // The list of busy channels is emptied before the connection is tested, so it is cleared even
    // when the client is offline and no command can be sent.
    Router->NotFreeChList.clear();
    m_log.D(QStringLiteral("Список занятых каналов очищен."));
    try {
        if (Client->IsConnected()) {
            TMessQuorvel &C = Client->fMessQuorvelClCentr;
            C.ClearMessQuorvelMinusSender();
            C.MessCode = EvIntToStr(Quorvel_Ev_Cl_Connect_Center_VerifyConnectAll);
            C.MessNote = EvDecoder(Quorvel_Ev_Cl_Connect_Center_VerifyConnectAll);
            C.GetMessQuorvelSender();
            // The receiver is made from the socket's peer address and port, so the command is
            // addressed to the very server this client is connected to.
            const QTcpSocket &s = Client->SockClCentralControlConnect;
            MakeMessQuorvelReceiver(kServerRole, QString(), s.peerAddress().toString(), QString::number(s.peerPort()), C);
            SendMessQuorvel(Client->SockClCentralControlConnect, C);
            m_log.A(QStringLiteral("Центральный клиент отдал команду на проверку всех каналов системы."));
            m_log.D(QStringLiteral("Центральный клиент отдал команду на проверку всех каналов системы\r\n") +
                    LoggedText(C.MessQuorvelComplete()));
        } else {
            m_log.A(QStringLiteral("Проверка каналов не возможна. Клиент не активен"));
        }
    } catch (const std::exception &e) {
        m_log.D(QStringLiteral("Ошибка при посылке команды на проверку всех каналов системы.") +
                QString::fromUtf8(e.what()));
    }
}

// Lets the verifier check this client's channels and send the outcome. C is the same object that
// the send callback transmits, so what goes out is what the verifier put into it; the string given
// to the callback is ignored. The channel callback likewise ignores its list and asks the client.
void TfrmCentralControlConnect::btVerifyConnect_2Click()
{
    if (!Client)
        return;
    try {
        TMessQuorvel &C = Client->fMessQuorvelClCentr;
        fusConnectWinList->Verifier.VerifyConnectAndSend(
            Client->IsConnected(), C, Client->rMessAbonentClMy.RMessAbonent, Client->rMessAbonentScheduler.RMessAbonent,
            [this](const QString &) { SendMessQuorvel(Client->SockClCentralControlConnect, Client->fMessQuorvelClCentr); },
            [this](const QStringList &) { return Client->DecGetChannel(); });
    } catch (const std::exception &e) {
        m_log.D(QStringLiteral("Ошибка при проверке каналов.") + QString::fromUtf8(e.what()));
    }
}

// The form is refreshed first, because the allowed addresses are then taken from the reloaded
// list. The channel check is requested at once, and the network check follows when TimerACT fires
// 15 seconds later; another click in that time starts the wait over.
void TfrmCentralControlConnect::btnCl_RefreshConnectionsClick()
{
    m_log.A(QStringLiteral("Обновление информации в течении 15 сек"));
    fusConnectWinList->FormRefresh();
    if (Router)
        Router->SetAllowedAddresses(TCentralRouter::CommServerAddresses(fusConnectWinList->mcl_StrListConfigNet));
    btVerifyAllConnect_2Click();
    startTimer(TimerACT, 15000, true);
    selectOwnServerRow();
}

void TfrmCentralControlConnect::chkAllowMobileOperatorClick()
{
    const bool on = chkAllowMobileOperator->isChecked();
    // The two words written here must stay the ones FormCreate compares with: it takes only the
    // yes word as on and any other text as off.
    common::Quorvel_INIRemember(QStringLiteral("Scheduler"), QStringLiteral("ViaMobileOperId"),
                                on ? QStringLiteral("Да") : QStringLiteral("Нет"));
    m_log.A(on ? QStringLiteral("Учитывать мобильного оператора при выборе канала связи.")
               : QStringLiteral("Не учитывать мобильного оператора при выборе канала связи."));
}

// ---- timers -----------------------------------------------------------------------------------------------

void TfrmCentralControlConnect::TimerACTTimerNet()
{
    try {
        m_log.DM(QStringLiteral("Сервер. Сработал таймер проверки сети системы."));
        btVerifyNetClick();
        // A QTimer repeats unless stopped, so this makes the network check a single one per start,
        // from FormShow or from the refresh button.
        TimerACT.stop();
        btnCl_RefreshConnections->show();
    } catch (const std::exception &e) {
        m_log.D(QStringLiteral("Сервер. Ошибка таймера проверки сети системы. ") + QString::fromUtf8(e.what()));
    }
}

void TfrmCentralControlConnect::TimerParamCycleFinishBoolTimer()
{
    m_log.DM(QStringLiteral("Сервер. Сработал таймер ожидания завершения считывателя."));
    // Reached 30 seconds after the last finished parameter cycle. The timer is stopped afterwards,
    // so each such cycle leads to one clean-up at most.
    if (Client)
        Client->DropLateReaders();
    TimerParamCycleFinishBool.stop();
}

void TfrmCentralControlConnect::TimerLogDelTimer()
{
    m_log.DM(QStringLiteral("Сервер. Сработал таймер очистки логов."));
    const QString rds = platform::appFolder() + QStringLiteral("QuorvelRDS.ini");
    bool ok = false;
    int days = common::ReadIni(rds, QStringLiteral("PARAM"), QStringLiteral("KeepLogTime")).trimmed().toInt(&ok);
    // A missing, unreadable or negative value gives 7 days: both "abc" and "-3" end up as 7. Zero
    // is a valid setting and is kept.
    if (!ok || days < 0)
        days = 7;
    QString threshold;
    DeleteFilesOlderThan(CreateLogDirectoryForApplication() + u'/', QStringLiteral("*.log"), days, threshold);
    // The archive folder is known only once the ini settings have been loaded; while it is empty
    // the renaming is left out, so that it does not work on an unnamed folder.
    if (!m_arcDir.isEmpty()) {
        RenameFileArc(m_arcDir, QStringLiteral("~*.*"), 60, QStringLiteral("~"), StructuredLog, DebugLog());
        RenameFileArc(m_arcDir, QStringLiteral("*.~*"), 60, QStringLiteral("~"), StructuredLog, DebugLog());
    }
}

void TfrmCentralControlConnect::TimerProcessTimer()
{
    m_log.DM(QStringLiteral("Сервер. Сработал таймер реакции окна."));
    // What the watchdog finds comes back through the two signals connected in FormCreate, where
    // router and client are told.
    if (Watchdog)
        Watchdog->Check();
}

void TfrmCentralControlConnect::TimerCheckProcessTimer()
{
    m_log.DM(QStringLiteral("Сервер. Сработал таймер поверки процесса и соединений."));
    // The timer rests during the check and is started again after it, also when an exception was
    // caught. The next check thus comes a full interval after the end of this one, and a slow
    // check cannot be entered a second time by its own timer.
    TimerCheckProcess.stop();
    try {
        if (Client)
            Client->CheckInListFreeChannelsAndStartThread(true);
    } catch (const std::exception &e) {
        m_log.D(QString::fromUtf8(e.what()));
    }
    TimerCheckProcess.start();
}

void TfrmCentralControlConnect::TimerReconnectTimer()
{
    m_log.DM(QStringLiteral("Сервер. Сработал таймер переподключения клиентов."));
    if (Client)
        Client->btConnectClick();
}

// ---- readers ----------------------------------------------------------------------------------------------

bool TfrmCentralControlConnect::launchReader(const QString &program, const QStringList &arguments, QString *error)
{
    // Starts a reader and puts it under the watchdog. The watchdog gets the resolved path, the
    // same form that SuperviseRunning is given at start-up. On failure false is returned, the
    // error text is left to startProgram, and nothing is supervised.
    qint64 pid = 0;
    const QString path = platform::resolveProgram(program);
    if (!platform::startProgram(platform::LaunchRequest{program, arguments, {}, {}}, &pid, error))
        return false;
    if (Watchdog)
        Watchdog->Supervise(pid, path, arguments.value(2));
    return true;
}

// ---- closing and system commands --------------------------------------------------------------------------

void TfrmCentralControlConnect::closeEvent(QCloseEvent *event)
{
    // A close is let through at once if it was already granted or if the start failed, since then
    // there is nothing running to protect.
    if (m_mayClose || !m_started) {
        event->accept();
        return;
    }
    // The event is refused before the questions are asked, so each early return leaves the window
    // open. A granted close does not go through this event either: the program is ended by
    // EndProgram below.
    event->ignore();
    if (!m_dialogs.AskYesNo(QStringLiteral("Закрыть приложение?"), QStringLiteral("Закрыть КВОРВЕЛ - Менеджер связи?")))
        return;
    // A user who confirms but is not an administrator gets the window minimised, and the manager
    // goes on working.
    if (!m_dialogs.IsAdministrator()) {
        showMinimized();
        return;
    }
    m_mayClose = true;
    m_log.A(QStringLiteral("Администратор завершил приложение \"Менеджер связи\"."));
    // The thread is asked to stop and given 100 ms to notice; then pending events are handled, so
    // log lines queued to this thread are still written. This has to come before EndProgram, whose
    // default ends the process without destructors.
    if (F_VerifyConnect_Thread)
        F_VerifyConnect_Thread->requestInterruption();
    QThread::msleep(100);
    QCoreApplication::processEvents();
    m_dialogs.EndProgram(0);
}

// Ends the program without question or administrator check, as nobody may be there to answer. The
// flag makes repeated signals harmless and lets the windows close. Unlike closeEvent it leaves the
// event loop with exit(0), so the normal shutdown with its destructors can follow.
void TfrmCentralControlConnect::stopOnSignal(const QString &signalName)
{
    if (m_mayClose)
        return;
    m_mayClose = true;
    m_log.A(QStringLiteral("Приложение \"Менеджер связи\" завершено по сигналу ") + signalName + u'.');
    if (F_VerifyConnect_Thread)
        F_VerifyConnect_Thread->requestInterruption();
    QCoreApplication::exit(0);
}

// The state is put back by a queued call, after the present change has been handled, because
// setting it here would start a new change inside the old one. Just the two unwanted bits are
// cleared, so a minimised window stays minimised.
void TfrmCentralControlConnect::changeEvent(QEvent *event)
{
    // Only minimise, restore, move and close pass: the window is never maximised or sized.
    if (event->type() == QEvent::WindowStateChange && (windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)))
        QMetaObject::invokeMethod(this, [this] { setWindowState(windowState() & ~(Qt::WindowMaximized | Qt::WindowFullScreen)); },
                                  Qt::QueuedConnection);
    QWidget::changeEvent(event);
}

bool TfrmCentralControlConnect::event(QEvent *event)
{
    // Help requests are taken as handled; there is no help.
    if (event->type() == QEvent::WhatsThis || event->type() == QEvent::QueryWhatsThis)
        return true;
    // The base class has to get all other events, because it is what calls showEvent, closeEvent
    // and changeEvent above.
    return QWidget::event(event);
}

}  // namespace quorvel::acquisition
