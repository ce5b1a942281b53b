// The central router of the acquisition chain: a TCP server that the scheduler, the communication-manager
// client of every PC and every automatic reader connect to. It registers peers, passes messages on by
// their code, sends notices of its own and reports connections that end.
#pragma once

#include "acquisition/protocol/KeptReaderEnds.h"
#include "acquisition/manager/ManagerLog.h"
#include "acquisition/protocol/MessQuorvel.h"
#include "acquisition/protocol/MessStream.h"
#include "comm/Clock.h"

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QStringListModel>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <deque>
#include <memory>
#include <vector>

namespace quorvel::acquisition {

class TCentralClient;

// What the router keeps of a registered peer.
struct TPropertiesSocket
{
    QString SocketName;  // the peer's agent string as it registered
    quint32 SocketState = 0;
    QString SocketTypeChannel;  // readers: "ctModem", "ctNoModem", "ctTCPIP"
    QString SocketCOM_IPport;   // readers: COM number, or the IP port of a TCP/IP channel
    QString SocketInitParam;    // readers: the channel's initial parameters
    bool EndReported = false;   // readers: the end message came
};

// Kinds of peers, told by the NAME element of their agent string.
enum class TPeerKind { None, Scheduler, Client, Reader, Router, ProcessManager };
TPeerKind PeerKindOfName(const QString &name);

class TCentralRouter : public QObject
{
    Q_OBJECT
public:
    static constexpr quint16 kDefaultPort = 46000;

    TCentralRouter(const TStructuredLog *log, bool debugLog, comm::Clock &clock = comm::Clock::system(),
                   QObject *parent = nullptr);
    ~TCentralRouter() override;

    // Starts listening and sets the router's own agent; false (logged) when the port cannot be taken.
    // Port 0 takes a free port.
    bool Activate(quint16 port = kDefaultPort, const QHostAddress &address = QHostAddress::Any);
    // Tells every scheduler 5105, drops every connection and stops listening.
    void Deactivate();
    bool IsActive() const { return m_server.isListening(); }
    quint16 ServerPort() const { return m_server.serverPort(); }

    // Peers may connect from loopback and from these addresses (the communication servers' IPADDRESS).
    void SetAllowedAddresses(const QStringList &addresses);
    // The IPADDRESS values of a server list (line 0 the field names, rows from line 2).
    static QStringList CommServerAddresses(const QStringList &configNet);

    // This PC's address (GetIP() by default): clients with this address are the server PC's own.
    QString LocalAddress;
    // This PC's own client side: its outgoing message, free channels, channel state and scheduler agent.
    void SetLocalClient(TCentralClient *client) { m_client = client; }

    void SetDebugLog(bool on) { m_log.SetDebugLog(on); }

    // The router's own agent and its parts.
    TrMessAbonent rMessAbonentCenterSRV_SRV;
    // One line per registered peer: its agent string.
    QStringListModel ListBox1;
    // Agent strings of the clients that answered they have no free channel.
    QStringList NotFreeChList;

    // "1" while the router is active and a registered reader uses the TCP/IP channel of that IP port and
    // address; "0" otherwise.
    QString GetStatusChanSocket(const QString &sReaderTypeChannel, const QString &sReaderCOM_IPport,
                                const QString &sReaderInitParam) const;

    // A reader of this PC was ended by force, or ended with no end heard: its connection (when it has one)
    // goes, its channel is checked again, and every scheduler hears its end once: the end the reader kept
    // when it could not send it (ReaderEndsFile), else 7204.
    void ReaderKilled(const QString &readerName);
    // A reader of this PC that ended while the manager was away, its end never heard: every scheduler hears
    // the end it kept, else 7204, once with the device and the port it was started for (kept for the next
    // scheduler when none is there).
    void ReaderEndLost(const QString &readerName, const QString &device, const QString &port);
    // Where the readers of this PC keep their ends until a scheduler has them; empty: none are looked for
    // or kept.
    QString ReaderEndsFile;
    // At start: the ends a manager before this one kept for want of a scheduler (their readers ended, not
    // among `runningReaders`) wait for the next scheduler that registers.
    void AdoptKeptEnds(const QStringList &runningReaders);

    // Closes every connection whose peer's agent has this address.
    void CloseConnectionsOf(const QString &address);

    // Connections, oldest first, and the agent of each ("" while unregistered).
    int ConnectionCount() const { return int(m_connections.size()); }
    QStringList ConnectionAgents() const;
    // Messages waiting for their pause before they go out.
    int PendingSends() const;

    // Events of the server socket; the Qt signals lead here.
    void SockSRVCentralControlConnectClientConnect(QTcpSocket *socket);
    void SockSRVCentralControlConnectClientDisconnect(QTcpSocket *socket);
    void SockSRVCentralControlConnectClientError(QTcpSocket *socket, QAbstractSocket::SocketError error,
                                                 const QString &errorText);
    void SockSRVCentralControlConnectClientWrite(QTcpSocket *socket);
    // The connection with this peer port (the far end's local port), for the error event; null if none.
    QTcpSocket *ConnectionByPeerPort(quint16 port) const;

signals:
    // The scheduler finished a cycle (4121): the window's cycle-end timer is to run.
    void ParamCycleFinished();
    void PeerRegistered(const QString &agent);

private:
    struct Outgoing
    {
        qint64 pauseBeforeMs = 0;
        QByteArray bytes;
        qint64 pauseAfterMs = 0;
    };
    // A second descriptor of a connection's socket: it outlives the socket's own, so that the way the peer
    // ended (an orderly close or a reset) can still be told once the socket has closed.
    class PeerEndWatch
    {
    public:
        PeerEndWatch() = default;
        PeerEndWatch(const PeerEndWatch &) = delete;
        PeerEndWatch &operator=(const PeerEndWatch &) = delete;
        ~PeerEndWatch() { release(); }
        void watch(qintptr descriptor);
        // True when the peer reset the connection.
        bool reset() const;
        void release();

    private:
        int m_fd = -1;
    };
    struct Connection
    {
        QPointer<QTcpSocket> socket;
        PeerEndWatch endWatch;
        std::unique_ptr<TMessFramer> framer;
        std::unique_ptr<TPropertiesSocket> record;
        std::deque<Outgoing> outbox;
        QTimer pause;
        bool waitingAfter = false;
        bool closed = false;
    };

    void acceptPending();
    bool allowed(const QHostAddress &address) const;
    Connection *find(const QTcpSocket *socket) const;
    void readAvailable(Connection &c);
    void handleFrame(Connection &c, const QString &frame);
    void route(Connection &c, TMessQuorvel &R, const QString &piece);

    // Queues a message to a connection after a pause; the connection's sends keep their order.
    void send(Connection &c, TMessQuorvel &mess, qint64 pauseBeforeMs = 0, qint64 pauseAfterMs = 0);
    void sendRaw(Connection &c, const QByteArray &bytes, qint64 pauseBeforeMs = 0, qint64 pauseAfterMs = 0);
    void pump(Connection &c);
    void forget(Connection &c);

    // Connections newest first, with their record; unregistered ones are skipped.
    std::vector<Connection *> newestFirst() const;
    std::vector<Connection *> ofKind(TPeerKind kind) const;
    static TPeerKind kindOf(const Connection &c);
    static QString agentElement(const Connection &c, const char *element);
    bool receiverMatch(const Connection &c, const TMessQuorvel &R) const;
    Connection *firstReceiverMatch(const TMessQuorvel &R) const;
    bool isLocalAddress(const QString &ip) const;

    void registerPeer(Connection &c, const TMessQuorvel &R);
    void removeListLine(const QString &agent);
    QString ownAgent() const { return rMessAbonentCenterSRV_SRV.RMessAbonent; }
    TMessQuorvel ownMessage() const;
    // A message of the router itself with that code, its text and that body.
    TMessQuorvel ownEndMessage(const QString &code, const QString &body) const;
    // A message from the sender to a connection's peer, both agents split into their parts.
    TMessQuorvel message(const QString &sender, const Connection &to, const QString &code, const QString &note,
                         const QString &body = {}) const;
    // R passed on to a connection: its sender becomes the receiver it named; a code given replaces its own.
    static TMessQuorvel readdressed(const TMessQuorvel &R, const Connection &to, const QString &code = {});
    void copyNotice(Connection &to, const TMessQuorvel &R, qint64 pauseBeforeMs = 0);
    // Tells a client of a scheduler (4103 from the scheduler's agent, the agent as body).
    void announceScheduler(Connection &client, const QString &agent, const QString &code, const QString &note);
    void readerChannelLines(TPropertiesSocket &record, const QString &body) const;

    void onSchedulerConnect(Connection &c, TMessQuorvel &R);
    void onStartReading(TMessQuorvel &R);
    void onForward(TMessQuorvel &R, const QString &piece);
    void onBeforeStartReading(TMessQuorvel &R);
    void onAskFreeChannel(Connection &asking, TMessQuorvel &R, int code);
    void onCycleBegin(TMessQuorvel &R);
    void onClientConnect(Connection &c, TMessQuorvel &R);
    void onCopyToSchedulers(TMessQuorvel &R, qint64 pauseBeforeMs = 0);
    void onVerifyConnectFree(TMessQuorvel &R);
    void onVerifyConnectAll(TMessQuorvel &R);
    void onNotFreeChannel(TMessQuorvel &R, int code);
    void onReaderStart(Connection &c, TMessQuorvel &R);
    void onReaderApplyParam(TMessQuorvel &R);
    void onReaderEnd(Connection &c, TMessQuorvel &R);
    // The reader's channel is free again: this PC frees it, another PC's clients are told.
    void recheckReaderChannel(const QString &readerAgent, const QString &readerName, const QString &readerIP,
                              const QString &portLine);
    static QString portLineOf(const TPropertiesSocket &record);
    // A body for the end of a reader of this PC, with the device and port it was started for (a body that names
    // its device already stays as it is).
    QString withReaderDevice(const QString &readerName, const QString &body) const;
    void notifySchedulersOfEnd(const QString &agent, const QString &code, const QString &body);
    // A reader's end that no scheduler is connected to hear (a manager started again before its scheduler
    // came back) is kept for the next scheduler that registers, in ReaderEndsFile as well, so that a manager
    // that stops first leaves it to the next one.
    void keepEndForSchedulers(const QString &readerName, const TMessQuorvel &end);
    void handOverKeptEnds(Connection &scheduler);
    // A scheduler has the reader's end: the end the reader kept goes.
    void endHandedOver(const QString &readerName);
    // The end the reader kept for want of a manager, with its device; none when it kept none.
    std::optional<KeptReaderEnd> keptEndOf(const QString &readerName);

    TManagerLog m_log;
    comm::Clock &m_clock;
    QTcpServer m_server;
    std::vector<std::unique_ptr<Connection>> m_connections;
    QSet<QString> m_allowed;
    QPointer<QObject> m_guard;
    struct KeptEnd {
        QString reader;  // empty: no reader of this PC
        TMessQuorvel end;
    };
    std::deque<KeptEnd> m_keptEnds;
    TCentralClient *m_client = nullptr;
};

// A peer of the client list as a person reads it: its kind, its name, address and port ("Менеджер связи
// Quorvel_Connect_CenterCl, IP 10.0.0.5, порт 4000"); a line that is no agent string stays as it is.
QString AgentCaption(const QString &agent);

// This PC's address as the window shows it: the host name's IPv4 address, else the first IPv4 address of
// a network interface that is up (the loopback one when there is no other).
QString LocalAddressShown();

}  // namespace quorvel::acquisition
