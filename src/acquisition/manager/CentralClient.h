// The communication manager's link to the central router: it registers, answers the scheduler's questions
// for a free channel from this PC's free-channel list, chooses a channel for a read-out, completes the
// reader-parameter block, starts the automatic reader and hands it its block.
#pragma once

#include "acquisition/manager/ManagerLog.h"
#include "acquisition/protocol/ConnectReader.h"
#include "acquisition/protocol/MessQuorvel.h"
#include "acquisition/protocol/MessStream.h"
#include "comm/Clock.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTcpSocket>
#include <QTimer>

#include <functional>
#include <map>
#include <memory>

namespace quorvel::acquisition {

class TChannelVerifier;
class T_VerifyConnect_Thread_Class;
class TTopologyAccess;
struct TConnectRecordIS;

class TCentralClient : public QObject
{
    Q_OBJECT
public:
    // Time a started reader has to announce itself (7101) before its channel is free again.
    static constexpr qint64 kReaderStartTimeoutMs = 60000;

    // Starts the reader program with its arguments; false with the reason when it did not start.
    using Launch = std::function<bool(const QString &program, const QStringList &arguments, QString *error)>;

    TCentralClient(TChannelVerifier &verifier, const TStructuredLog *log, bool debugLog,
                   comm::Clock &clock = comm::Clock::system(), QObject *parent = nullptr);
    ~TCentralClient() override;

    // Collaborators: the verification thread (pass and one-port requests), the topology (modem blocks),
    // the channel window's refresh.
    T_VerifyConnect_Thread_Class *VerifyThread = nullptr;
    TTopologyAccess *Topology = nullptr;
    std::function<void()> RefreshChannels;
    // Starts the reader; the platform launcher by default.
    Launch LaunchReader;
    // This PC's address (GetIP() by default).
    QString LocalAddress;
    qint64 ReaderStartTimeoutMs = kReaderStartTimeoutMs;

    void SetDebugLog(bool on) { m_log.SetDebugLog(on); }

    QTcpSocket SockClCentralControlConnect;
    TMessQuorvel fMessQuorvelClCentr;        // C: the client's outgoing message
    TMessQuorvel fMessQuorvelClCentrAnalys;  // A: the message being handled
    TrMessAbonent rMessAbonentCenterSRV;
    TrMessAbonent rMessAbonentScheduler;
    TrMessAbonent rMessAbonentClMy;
    const QString fst_NameCCCCl;
    const QString fst_NameCCCSRV;
    bool fbo_Cl_Center = true;
    int fChMessCount = 0;
    int iRememberCounterGlobal = 0;

    // Connects the link toward the central row of the server list (nothing while it is up).
    void btConnectClick();
    // Says goodbye (5109) and closes the link.
    void btDisConnectClick();
    bool IsConnected() const { return SockClCentralControlConnect.state() == QAbstractSocket::ConnectedState; }

    // Forced: a verification pass is requested. Otherwise the scheduler gets the next free channel, and a
    // pass is requested only when there was none.
    void CheckInListFreeChannelsAndStartThread(bool bForceChannelScan);
    // 5113 with the next free channel, or 5118; true when a channel was sent.
    bool CheckInListFreeChannelsAndSend();
    // The next free-channel line to hand out ("#" lines never), or "".
    QString DecGetChannel();
    // Takes the first line holding the port out of the free-channel list and returns it ("" when none).
    QString SetChannelToBusyInListFree(const QString &PsPort);

    // The channel of the port is free again: state "0", reservation dropped, one-port re-check requested.
    void FreeChannel(const QString &port);
    // A reader of this PC ended (its end message or its connection): its channel is free again.
    void ReaderEnded(const QString &readerName);
    // The topology's device number and the port of the channel a reader of this PC was started for
    // ("" when this client started no reader of that name).
    QString ReaderDevice(const QString &readerName) const;
    QString ReaderPort(const QString &readerName) const;
    // Drops the reader objects of readers that did not announce themselves within the start time-out and
    // frees their channels; readers still within it keep theirs.
    void DropLateReaders() { checkStartDeadlines(); }

    // Channels granted to readers and not yet freed: reader name -> port.
    QStringList ReservedPorts() const;

    // Where the grants are kept for a manager started again after a crash; empty: they are not kept.
    QString GrantsFile;
    // A kept grant of a reader that no longer runs: its end never reached this manager.
    struct LostReaderEnd
    {
        QString reader;
        QString device;
        QString port;
    };
    // Takes back the kept grants of the readers named (readers of this program still running from before
    // this start): their channels stay held until those readers end. The other kept grants are dropped and
    // returned: those readers ended while the manager was away.
    QList<LostReaderEnd> RestoreGrants(const QStringList &runningReaders);

signals:
    // A reader was started (or failed to start) on a port; for the window's journal.
    void ReaderLaunched(const QString &port, const QStringList &arguments, bool started);

private:
    struct Grant
    {
        QString port;
        qint64 deadlineMs = 0;  // 0 once the reader announced itself
        QString device;         // the topology's device number the reader was started for
    };

    void SockClCentralControlConnectConnect();
    void SockClCentralControlConnectDisconnect();
    void SockClCentralControlConnectError(QAbstractSocket::SocketError error);
    void handleFrame(const QString &frame);
    void handle(TMessQuorvel &A);
    void send(TMessQuorvel &mess);
    void takeAgent(TrMessAbonent &agent, const TMessQuorvel &mess) const;
    void turnBack(TMessQuorvel &A) const;
    void requestPass(bool on);
    void refresh();

    void onRegister(TMessQuorvel &A);
    void onFreeChannelAgain(TMessQuorvel &A);
    void onBeforeStartReading(TMessQuorvel &A);
    void onReaderStart(TMessQuorvel &A);
    void noChannelReply(TMessQuorvel &A, int code);
    TConnectRecordIS *chooseDirect(const TConnectReader &R);
    TConnectRecordIS *chooseTcpIp(const TConnectReader &R);
    TConnectRecordIS *chooseModem(const TConnectReader &R);
    void completeAndStart(TMessQuorvel &A, TConnectRecordIS &record, std::unique_ptr<TConnectReader> reader);
    QStringList modemSection(const TConnectRecordIS &record);
    void reserve(const QString &readerName, TConnectRecordIS &record);
    void checkStartDeadlines();
    void holdChannel(const QString &port);
    // Writes the grants to GrantsFile.
    void keepGrants();
    void reportNotStarted(TMessQuorvel &A, const QString &why);

    TChannelVerifier &m_verifier;
    TManagerLog m_log;
    comm::Clock &m_clock;
    TMessFramer m_framer;
    std::map<QString, Grant> m_grants;
    QTimer m_deadlineTimer;
};

// The reader-parameter block with its INITCOM line extended, its COM line set and more lines appended.
QString SetBlockLine(const QString &block, const QString &key, const QString &value);
// The device number of a channel's device text ("EK270 №12345678" gives "12345678").
QString DeviceNumberOfChannel(const QString &deviceText);

}  // namespace quorvel::acquisition
