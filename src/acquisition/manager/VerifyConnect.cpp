/*
 * Tests this PC's ports, rebuilds the list of free channels from the result and checks which
 * communication servers answer. A verification scans under PortListMutex, releases it, then merges
 * and refreshes the grid on the main thread. The manual path does all of this on its caller's
 * thread, while the worker thread scans by itself and hands the merges over through RunOnMain.
 * Requests reach the worker through atomic flags and a port name guarded by its own mutex.
 */
#include "acquisition/manager/VerifyConnect.h"

#include "acquisition/manager/Ping.h"
#include "acquisition/protocol/MessCodes.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QMetaObject>

namespace quorvel::acquisition {

namespace {

const QString kSep = QStringLiteral("|");

}  // namespace

TChannelVerifier::TChannelVerifier(TConnectManager &manager, const TStructuredLog *log, bool debugLog)
    : Manager(manager), PingFn(PingHost), m_log(log), m_debugLog(debugLog)
{
}

void TChannelVerifier::logDebug(const QString &line) const
{
    if (m_log && m_debugLog)
        m_log->WriteLineStructuredLog(line, true);
}

// The steps build on one another: the template goes into FListCOM_Result, the port states are then
// merged into it and give the free list, and the check runs on the merged result. The port list
// must have been scanned before.
void TChannelVerifier::ClearingListFreeChannels()
{
    FListFree.clear();
    Manager.LoadGFGListCOM_Result(Manager.FListCOM_Result, mcl_StrListTemplateConnect);
    FListFree = Manager.LoadListCOM_Result(Manager.FListCOM_Result, Manager.FStringListCOM);
    Manager.CheckConnect(Manager.FListCOM_Result);
}

void TChannelVerifier::VerifyConnect_2Click()
{
    {
        // The lock covers only the scan and waits for a scan running on the worker thread.
        QMutexLocker lock(&PortListMutex);
        Manager.ScanRegCOMPort(Manager.FStringListCOM);
    }
    ClearingListFreeChannels();
    if (RefreshGrid)
        RefreshGrid();
}

// The channels are verified anew before the message is filled, so the answer reflects the current
// scan. An exception from the verification, from pick or from send is logged and gives false.
bool TChannelVerifier::VerifyConnectAndSend(bool clientActive, TMessQuorvel &mess, const QString &sender,
                                            const QString &receiver, const Send &send, const Pick &pick)
{
    if (!clientActive) {
        logDebug(QStringLiteral("Проверка каналов не возможна. Клиент не активен."));
        return false;
    }
    try {
        VerifyConnect_2Click();
        mess.ClearMessQuorvelMinusSender();
        mess.GiveMessSender(sender);
        mess.MessSender = sender;
        mess.MessReceiver = receiver;
        logDebug(QStringLiteral(">*VerifyConnectAndSend*"));
        // A given pick is called even when the list is empty. An empty line from either source
        // selects the no-free-channel code.
        const QString line = pick ? pick(FListFree) : (FListFree.isEmpty() ? QString() : FListFree.front());
        const int code = line.isEmpty() ? Quorvel_Ev_Cl_Connect_Center_NotFreeCh
                                        : Quorvel_Ev_Cl_Connect_Center_VerifyConnectFree;
        mess.MessCode = EvIntToStr(code);
        mess.MessBody = line;
        mess.MessNote = EvDecoder(code);
        const QString frame = mess.GetMessQuorvelComplete();
        send(frame);
        logDebug(QStringLiteral("Клиент ") + sender + QStringLiteral(" отправил ") + QStringLiteral("\r\n") + frame);
        if (m_log && m_debugLog)
            m_log->WriteLineStructuredLogAndMemoGlobal(
                QStringLiteral("Клиент ") + sender + QStringLiteral(" сообщает: проверены каналы."), true);
        return true;
    } catch (const std::exception &) {
        logDebug(QStringLiteral("Исключение при проверке каналов."));
        return false;
    }
}

QString TChannelVerifier::VerifyNet()
{
    return verifyNet(QStringLiteral("Проверка сети. NAME: "), {});
}

QString TChannelVerifier::VerifyNetSistem(const std::function<void(const QString &address)> &closeConnectionsOf)
{
    return verifyNet(QStringLiteral("Проверка сети системы. NAME: "), closeConnectionsOf);
}

QString TChannelVerifier::verifyNet(const QString &logPrefix,
                                    const std::function<void(const QString &address)> &closeConnectionsOf)
{
    QString result;
    if (mcl_StrListConfigNet.isEmpty())
        return result;
    const QString header = mcl_StrListConfigNet.front();
    const int nameIndex = DelimitedIndexOf(header, QStringLiteral("NAME"), kSep);
    const int ipIndex = DelimitedIndexOf(header, QStringLiteral("IPADDRESS"), kSep);
    const int onlineIndex = DelimitedIndexOf(header, QStringLiteral("OnLine"), kSep);
    for (int i = 2; i < mcl_StrListConfigNet.size(); ++i) {
        // A reference, so the new state is written into the stored server list itself. It is set
        // before the test below, so servers that answer are updated as well.
        QString &row = mcl_StrListConfigNet[i];
        const QString name = DelimitedItem(row, nameIndex, kSep);
        const QString address = DelimitedItem(row, ipIndex, kSep);
        int code = 0;
        // The ping goes by name with an empty address; the stored address serves only the log, the
        // result and the closing of connections.
        const QString state = PingFn(name, QString(), code);
        DelimitedSetItem(row, state, onlineIndex, kSep);
        if (state == QLatin1String(PCinNet))
            continue;
        if (closeConnectionsOf)
            closeConnectionsOf(address);
        const QString description = SystemErrorText(code);
        logDebug(logPrefix + name + QStringLiteral("-IP: ") + address + QStringLiteral("-St: ") + state +
                 QStringLiteral("-WinErr: ") + QString::number(code) + QStringLiteral("-WinErrDesc: ") + description);
        result += QStringLiteral("NAME:") + name + QStringLiteral("-IP:") + address + QStringLiteral("-St:") + state +
                  QStringLiteral("-WinErr:") + QString::number(code) + QStringLiteral("-WinErrDesc:") + description +
                  QStringLiteral("\r\n");
    }
    return result;
}

T_VerifyConnect_Thread_Class::T_VerifyConnect_Thread_Class(TChannelVerifier &verifier, const TStructuredLog *log,
                                                           RunOnMain runOnMain, comm::Clock &clock)
    : m_verifier(verifier), m_log(log), m_runOnMain(std::move(runOnMain)), m_clock(clock)
{
    if (!m_runOnMain)
        m_runOnMain = [](const std::function<void()> &step) {
            QCoreApplication *app = QCoreApplication::instance();
            // A blocking queued call to the thread's own event loop would wait for itself forever,
            // so on the main thread, or without an application, the step runs directly.
            if (!app || QThread::currentThread() == app->thread())
                step();
            else {
                // An exception must not pass through the Qt event loop. It is carried back and
                // thrown again on the waiting thread, where run() can log an error from a pass.
                std::exception_ptr error;
                QMetaObject::invokeMethod(
                    app,
                    [&] {
                        try {
                            step();
                        } catch (...) {
                            error = std::current_exception();
                        }
                    },
                    Qt::BlockingQueuedConnection);
                if (error)
                    std::rethrow_exception(error);
            }
        };
}

// The thread must have ended before the members it uses are destroyed; destroying a running
// QThread aborts the program.
T_VerifyConnect_Thread_Class::~T_VerifyConnect_Thread_Class()
{
    Stop();
}

// May be called again after the thread has ended. m_stop is not reset, so a thread started
// afterwards leaves its loop at once.
void T_VerifyConnect_Thread_Class::Stop()
{
    m_stop = true;
    {
        QMutexLocker lock(&m_mutex);
        m_wake.wakeAll();
    }
    // A pass may be waiting for a step on the main thread: the main thread keeps serving while it waits.
    QCoreApplication *app = QCoreApplication::instance();
    if (app && QThread::currentThread() == app->thread()) {
        // A plain wait() here would deadlock with a pass blocked on a main-thread step. Short
        // waits alternate with event processing so that the step can finish; user input stays
        // queued meanwhile.
        while (!wait(QDeadlineTimer(20)))
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        return;
    }
    wait();
}

void T_VerifyConnect_Thread_Class::RequestVerifyConnect(bool startup)
{
    // Set before the request flag, so the pass that serves the request finds it. Withdrawing the
    // request does not clear it: the next pass that runs then completes the start-up.
    if (startup)
        FCheckChannelsStartup = true;
    FPermissionVerifyConnect = true;
    QMutexLocker lock(&m_mutex);
    m_wake.wakeAll();
}

// Does not start a pass by itself. A second port named before the first is taken replaces it.
void T_VerifyConnect_Thread_Class::RequestVerifyOneConnection(const QString &port)
{
    QMutexLocker lock(&m_mutex);
    FCOMport_VerifyOneConnection = port;
    F_bVerifyOneConnection = true;
}

// Takes the port and clears the request under one lock, so a request is handed out once. An empty
// result means nothing to test again.
QString T_VerifyConnect_Thread_Class::takeRecheck()
{
    QMutexLocker lock(&m_mutex);
    if (!F_bVerifyOneConnection || FCOMport_VerifyOneConnection.isEmpty())
        return {};
    QString port;
    port.swap(FCOMport_VerifyOneConnection);
    F_bVerifyOneConnection = false;
    return port;
}

void T_VerifyConnect_Thread_Class::pass()
{
    {
        // The scan can call takeRecheck while this lock is held, so code that holds m_mutex must
        // not take PortListMutex.
        QMutexLocker lock(&m_verifier.PortListMutex);
        m_verifier.Manager.BeforeListScanCOMPorts_OneCOMPortReg(m_verifier.Manager.FStringListCOM,
                                                                [this] { return takeRecheck(); });
    }
    // The port lock is already released here. If it were kept, the main thread could block on it
    // in VerifyConnect_2Click while this thread waits for the main thread, and neither would go
    // on.
    m_runOnMain([this] {
        m_verifier.ClearingListFreeChannels();
        if (m_verifier.RefreshGrid)
            m_verifier.RefreshGrid();
    });
}

void T_VerifyConnect_Thread_Class::run()
{
    setObjectName(QStringLiteral("_VerifyConnect_Thread"));
    while (!m_stop) {
        {
            QMutexLocker lock(&m_mutex);
            // The wait is timed, so a wake that arrives just before it delays a request or the
            // stop by one period at most.
            m_wake.wait(&m_mutex, QDeadlineTimer(m_clock.realMs(100)));  // woken by a request or the stop
        }
        if (m_stop || !FPermissionVerifyConnect)
            continue;
        QThread::msleep(static_cast<unsigned long>(m_clock.realMs(100)));
        FScanConnect = true;
        try {
            pass();
        } catch (const std::exception &e) {
            if (m_log)
                m_log->WriteLineStructuredLog(kErrorPrefix + QString::fromUtf8(e.what()), true);
        }
        // Failed passes count too, and the flags below are cleared after an error as well, so one
        // failure does not cause an endless repeat.
        ++m_passes;
        FPermissionVerifyConnect = false;
        FScanConnect = false;
        // The exchange clears the mark, so StartupDone runs once per start-up request, also when
        // the pass failed. ScanConnect() is already false by then.
        if (FCheckChannelsStartup.exchange(false) && StartupDone)
            m_runOnMain(StartupDone);
    }
}

}  // namespace quorvel::acquisition
