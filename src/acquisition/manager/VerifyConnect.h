// Verification of this PC's channels: the scan with its open tests, then the template merge, the status
// merge (new free-channel list) and the check; the network check of the communication servers.
#pragma once

#include "acquisition/manager/ConnectManager.h"
#include "acquisition/protocol/MessQuorvel.h"
#include "comm/Clock.h"

#include <QMutex>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QWaitCondition>

#include <atomic>
#include <functional>

namespace quorvel::acquisition {

// The channel data of the channel list window, without widgets: it owns the server list, the channel
// template and the free-channel list, and runs the merges on the main thread.
class TChannelVerifier
{
public:
    using Ping = std::function<QString(const QString &name, const QString &address, int &status)>;

    TChannelVerifier(TConnectManager &manager, const TStructuredLog *log, bool debugLog);

    TConnectManager &Manager;
    QStringList mcl_StrListConfigNet;
    QStringList mcl_StrListTemplateConnect;
    QStringList FListFree;

    // The grid refresh after a verification (port and state columns, then the whole grid).
    std::function<void()> RefreshGrid;
    // The ping of the network check (PingHost).
    Ping PingFn;

    // Template merge, status merge into FListFree, check. Main thread.
    void ClearingListFreeChannels();
    // Scan on the calling (main) thread, then the merges and the grid refresh.
    void VerifyConnect_2Click();

    // The manual verification answering the scheduler: 5113 with the free-channel line `pick` takes from
    // FListFree (the first by default), or 5118 with an empty body; the frame goes to `send`. Nothing is
    // sent while the client is not active. Returns whether a message was sent.
    using Send = std::function<void(const QString &frame)>;
    using Pick = std::function<QString(const QStringList &freeList)>;
    bool VerifyConnectAndSend(bool clientActive, TMessQuorvel &mess, const QString &sender, const QString &receiver,
                              const Send &send, const Pick &pick = {});

    // Pings every server of the server list by name and writes its OnLine; one result line per server that
    // does not answer, empty when all answer.
    QString VerifyNet();
    // The same for the whole system: before each silent server's line, `closeConnectionsOf` (when given)
    // closes the central router's connections of that address.
    QString VerifyNetSistem(const std::function<void(const QString &address)> &closeConnectionsOf);

    // Serialises the scans of the port list (the verification thread's and the manual one).
    QMutex PortListMutex;

private:
    QString verifyNet(const QString &logPrefix, const std::function<void(const QString &address)> &closeConnectionsOf);
    void logDebug(const QString &line) const;

    const TStructuredLog *m_log;
    bool m_debugLog;
};

// The verification thread: polls its request flag every 100 ms and runs one pass per request; requests made
// while a pass runs are absorbed by it. The scan runs on this thread, the merges and the grid refresh on the
// main thread (the thread waits for them). An error in a pass is logged and the thread keeps serving.
class T_VerifyConnect_Thread_Class : public QThread
{
public:
    // Runs a step on the main thread and waits for it; by default through the application's event loop.
    using RunOnMain = std::function<void(const std::function<void()> &step)>;

    T_VerifyConnect_Thread_Class(TChannelVerifier &verifier, const TStructuredLog *log, RunOnMain runOnMain = {},
                                 comm::Clock &clock = comm::Clock::system());
    ~T_VerifyConnect_Thread_Class() override;

    // A pass is wanted; `startup` marks the first one after start (StartupDone runs after it).
    void RequestVerifyConnect(bool startup = false);
    // Drops a pass not yet started.
    void WithdrawVerifyConnect() { FPermissionVerifyConnect = false; }
    // One port is tested again within the next pass.
    void RequestVerifyOneConnection(const QString &port);
    // True while a pass runs.
    bool ScanConnect() const { return FScanConnect; }
    int PassCount() const { return m_passes; }
    // Ends the loop and waits for the thread.
    void Stop();

    // Main thread, after the first pass: auto-size the grid and hide the start-up panel.
    std::function<void()> StartupDone;

    static inline const QString kErrorPrefix = QStringLiteral("Ошибка VerifyConnect_Thread.Execute: ");

protected:
    void run() override;

private:
    void pass();
    QString takeRecheck();

    TChannelVerifier &m_verifier;
    const TStructuredLog *m_log;
    RunOnMain m_runOnMain;
    comm::Clock &m_clock;
    std::atomic<bool> FPermissionVerifyConnect{false};
    std::atomic<bool> FCheckChannelsStartup{false};
    std::atomic<bool> FScanConnect{false};
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_passes{0};
    QMutex m_mutex;
    QWaitCondition m_wake;
    bool F_bVerifyOneConnection = false;
    QString FCOMport_VerifyOneConnection;
};

}  // namespace quorvel::acquisition
