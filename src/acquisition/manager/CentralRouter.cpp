/*
 * Runs the hub that the scheduler, the communication managers' clients and the readers connect to
 * over TCP. Bytes from a socket go through its connection's framer, handleFrame() parses each
 * frame, and route() picks a handler by the numeric code. A peer becomes addressable only once a
 * handler has given its connection a record through registerPeer(); from then on handlers look
 * peers up in m_connections by the NAME and IP in that record. Answers pass through an outbox per
 * connection, which pump() empties with the requested pauses. When a reader ends, its channel is
 * handed back for checking and the schedulers are told, or the end is kept until a scheduler
 * registers. Ended connections are only marked closed at first and leave m_connections later, from
 * the event loop.
 */
#include "acquisition/manager/CentralRouter.h"

#include "acquisition/manager/CentralClient.h"
#include "acquisition/protocol/ConnectReader.h"
#include "acquisition/protocol/MessCodes.h"
#include "common/FormUtils.h"
#include "common/Win1251.h"

#include <QNetworkInterface>
#include <QRegularExpression>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace quorvel::acquisition {

namespace {

const QString kSep = QStringLiteral("|");

// What may be logged of a frame or a received text.
QString logged(const QString &text)
{
    return LoggedText(text);
}

// "::ffff:10.0.0.1" and "10.0.0.1" alike.
QString ipv4Text(const QHostAddress &address)
{
    bool ok = false;
    // The conversion also succeeds for an IPv4-mapped IPv6 address. Peer addresses are compared as
    // text, in the allowed set and in CloseConnectionsOf(), so both spellings must come out the
    // same or a listed PC would be refused.
    const quint32 v4 = address.toIPv4Address(&ok);
    return ok ? QHostAddress(v4).toString() : address.toString();
}

QString element(const QString &agent, const char *name)
{
    return TMessQuorvel::GetMessObj(QString(), QLatin1String(name), agent);
}

// Line n (from 0) of a body whose lines end with CR LF; "" when missing.
QString bodyLine(const QString &body, int n)
{
    const QStringList lines = body.split(QStringLiteral("\r\n"));
    return n < lines.size() ? lines[n] : QString();
}

QString valueAfterEquals(const QString &line)
{
    // Only the first '=' separates, so a value may hold further ones: "COM=IPport:5000" gives
    // "IPport:5000". A line without '=' gives "", the same as a missing line.
    const qsizetype eq = line.indexOf(u'=');
    return eq < 0 ? QString() : line.mid(eq + 1).trimmed();
}

// Reader ends kept for a scheduler to come, at most.
constexpr size_t kMaxKeptEnds = 100;

// The end codes a reader sends itself. Quorveleader_Stop_Incorrect is left out because the router
// makes that one up for a reader that vanished; notifySchedulersOfEnd() tests for it separately.
bool isReaderEnd(int code)
{
    return code == Quorveleader_Stop || code == Quorveleader_Stop_Err || code == Quorveleader_Stop_Dev_Num_Err ||
           code == Quorveleader_Stop_Err_Dev_Num_Err || code == Quorveleader_Stop_On_ExitPeriod;
}

// The line of a reader end that names the device the scheduler reads again.
const QString kTopologyNumberMark = QStringLiteral("Номер прибора в топологии=");

}  // namespace

// The roles are told apart by exact name, except readers, which IsReaderName() recognises. The
// registration handlers use the result as their gate: a peer whose name does not give the expected
// kind gets no record and so is not found as an addressee.
TPeerKind PeerKindOfName(const QString &name)
{
    if (name == QLatin1String(Quorvel_Scheduler))
        return TPeerKind::Scheduler;
    if (name == QLatin1String(Quorvel_Connect_CenterCl))
        return TPeerKind::Client;
    if (name == QLatin1String(Quorvel_Connect_CenterSRV))
        return TPeerKind::Router;
    if (name == QLatin1String(Quorvel_Process_Manager))
        return TPeerKind::ProcessManager;
    if (IsReaderName(name))
        return TPeerKind::Reader;
    return TPeerKind::None;
}

// Keeps a duplicate of the socket's descriptor, so that the kernel can still be asked about the
// connection after Qt has closed its own descriptor. The close-on-exec flag keeps the duplicate
// out of programs started from this process. A failed duplication leaves -1, which reset() answers
// with false. The kernel socket lives as long as the duplicate is open, hence the release() in
// forget().
void TCentralRouter::PeerEndWatch::watch(qintptr descriptor)
{
    release();
    if (descriptor >= 0)
        m_fd = ::fcntl(int(descriptor), F_DUPFD_CLOEXEC, 0);
}

bool TCentralRouter::PeerEndWatch::reset() const
{
    // A reset leaves the socket closed at once; an orderly close leaves it waiting for our own close.
    tcp_info info{};
    socklen_t size = sizeof info;
    // The descriptor is checked first, and a failing getsockopt() counts as no reset, so in doubt
    // the end is handled as an orderly close.
    return m_fd >= 0 && ::getsockopt(m_fd, IPPROTO_TCP, TCP_INFO, &info, &size) == 0 && info.tcpi_state == TCP_CLOSE;
}

void TCentralRouter::PeerEndWatch::release()
{
    if (m_fd >= 0)
        ::close(m_fd);
    // Makes a repeated call harmless: without it a second release() would close a descriptor
    // number that may meanwhile belong to something else.
    m_fd = -1;
}

// Construction only wires the server's signal; nothing listens until Activate(). LocalAddress
// decides later which clients count as running on this PC, by comparison with the IP in their
// agent strings.
TCentralRouter::TCentralRouter(const TStructuredLog *log, bool debugLog, comm::Clock &clock, QObject *parent)
    : QObject(parent), LocalAddress(common::GetIP()), m_log(log, debugLog), m_clock(clock)
{
    connect(&m_server, &QTcpServer::newConnection, this, &TCentralRouter::acceptPending);
}

TCentralRouter::~TCentralRouter()
{
    for (auto &c : m_connections)
        if (c->socket) {
            // The signals are cut before abort(), which emits disconnected at once; otherwise the
            // disconnect handler would run in the middle of destruction and try to notify
            // schedulers.
            c->socket->disconnect(this);
            c->socket->abort();
        }
    m_connections.clear();
}

// Returns true without touching anything when the server already listens, so a different port or
// address given then has no effect. To move the server, call Deactivate() first.
bool TCentralRouter::Activate(quint16 port, const QHostAddress &address)
{
    if (m_server.isListening())
        return true;
    if (!m_server.listen(address, port)) {
        m_log.A(QStringLiteral("Сервер не активирован.\r\n") + m_server.errorString());
        return false;
    }
    // The router's own agent string can be built only after listen() succeeded: the descriptor
    // does not exist before, and with port 0 the real port is chosen by the system.
    rMessAbonentCenterSRV_SRV.RMessAbonentName = QLatin1String(Quorvel_Connect_CenterSRV);
    rMessAbonentCenterSRV_SRV.RMessAbonentHWND = QString::number(m_server.socketDescriptor());
    rMessAbonentCenterSRV_SRV.RMessAbonentIP = LocalAddress;
    rMessAbonentCenterSRV_SRV.RMessAbonentPORT = QString::number(m_server.serverPort());
    rMessAbonentCenterSRV_SRV.RMessAbonent =
        MakeAgentString(rMessAbonentCenterSRV_SRV.RMessAbonentName, rMessAbonentCenterSRV_SRV.RMessAbonentHWND,
                        rMessAbonentCenterSRV_SRV.RMessAbonentIP, rMessAbonentCenterSRV_SRV.RMessAbonentPORT);
    m_log.A(QStringLiteral("Сервер активирован."));
    return true;
}

// Tells the schedulers goodbye, drops every connection and closes the server. The client list is
// logged and emptied even when the server was not listening.
void TCentralRouter::Deactivate()
{
    if (m_server.isListening()) {
        for (Connection *c : ofKind(TPeerKind::Scheduler)) {
            // The goodbye is written straight to the socket and not through send(): the outboxes
            // are cleared just below, and a message waiting behind a pause would be lost there.
            TMessQuorvel O = message(ownAgent(), *c, EvIntToStr(Quorvel_Ev_Connect_Center_DisConnect),
                                     EvDecoder(Quorvel_Ev_Connect_Center_DisConnect));
            if (c->socket)
                c->socket->write(MessFrameBytes(O));
            m_log.D(QStringLiteral("Сервер отправил сообщение планировщику \r\n") + logged(O.MessQuorvelComplete()));
        }
        for (auto &c : m_connections) {
            c->record.reset();
            c->outbox.clear();
            if (c->socket && !c->closed) {
                // Cutting the signals first keeps the disconnect handler from running for peers
                // the router itself drops, which would report each reader as failed.
                // disconnectFromHost() is used and not abort() because it tries to write out what
                // is still buffered.
                c->socket->disconnect(this);
                c->socket->disconnectFromHost();
                c->socket->deleteLater();
            }
        }
        m_connections.clear();
        m_server.close();
        m_log.A(QStringLiteral("Сервер деактивирован."));
    }
    const QStringList lines = ListBox1.stringList();
    // Runs from the last line to the first. Readers that had reported their end are not named
    // here, as onReaderEnd() already took their lines out.
    for (qsizetype i = lines.size() - 1; i >= 0; --i)
        m_log.A(QStringLiteral("Сервер деактивирован. Клиент: ") + lines[i] + QStringLiteral(" отключен."));
    ListBox1.setStringList({});
}

// Replaces the whole set. Entries that do not parse as an address are skipped, and the rest are
// stored in the form allowed() looks up. Connections already accepted are not checked again.
void TCentralRouter::SetAllowedAddresses(const QStringList &addresses)
{
    m_allowed.clear();
    for (const QString &a : addresses) {
        const QHostAddress address(a.trimmed());
        if (!address.isNull())
            m_allowed.insert(ipv4Text(address));
    }
}

QStringList TCentralRouter::CommServerAddresses(const QStringList &configNet)
{
    QStringList addresses;
    if (configNet.isEmpty())
        return addresses;
    const int ip = DelimitedIndexOf(configNet.front(), QStringLiteral("IPADDRESS"), kSep);
    for (int i = 2; i < configNet.size(); ++i)
        addresses << DelimitedItem(configNet[i], ip, kSep).remove(u' ');
    return addresses;
}

bool TCentralRouter::allowed(const QHostAddress &address) const
{
    // Loopback peers are accepted whatever the list says, and the test is made on the address as
    // given and on its IPv4 form, so a mapped loopback address passes too. With an empty list only
    // this PC can connect.
    bool ok = false;
    const quint32 v4 = address.toIPv4Address(&ok);
    if (address.isLoopback() || (ok && QHostAddress(v4).isLoopback()))
        return true;
    return m_allowed.contains(ipv4Text(address));
}

void TCentralRouter::acceptPending()
{
    // Empties the server's queue in one go, so that a connection which arrived while another was
    // being set up does not wait for the next signal.
    while (QTcpSocket *socket = m_server.nextPendingConnection())
        SockSRVCentralControlConnectClientConnect(socket);
}

// Closed entries are skipped on purpose. The socket handlers take a null result to mean that this
// end was already dealt with, which is what keeps one broken connection from being reported twice.
TCentralRouter::Connection *TCentralRouter::find(const QTcpSocket *socket) const
{
    for (const auto &c : m_connections)
        if (!c->closed && c->socket == socket)
            return c.get();
    return nullptr;
}

// Compares the peer's port alone. Peers on different PCs can share a port number; the one accepted
// earliest is returned then, and null when none matches.
QTcpSocket *TCentralRouter::ConnectionByPeerPort(quint16 port) const
{
    for (const auto &c : m_connections)
        if (!c->closed && c->socket && c->socket->peerPort() == port)
            return c->socket;
    return nullptr;
}

QStringList TCentralRouter::ConnectionAgents() const
{
    QStringList agents;
    // An open connection that has not registered is listed as "", so the length of the list is the
    // number of open connections.
    for (const auto &c : m_connections)
        if (!c->closed)
            agents << (c->record ? c->record->SocketName : QString());
    return agents;
}

int TCentralRouter::PendingSends() const
{
    int n = 0;
    // A running pause counts as one. A single message waiting out its 100 ms therefore counts 2,
    // one for the message still in the outbox and one for the timer; after the write a trailing
    // pause still counts 1. Zero means nothing is queued and no pause runs.
    for (const auto &c : m_connections)
        n += int(c->outbox.size()) + (c->pause.isActive() ? 1 : 0);
    return n;
}

void TCentralRouter::SockSRVCentralControlConnectClientConnect(QTcpSocket *socket)
{
    // The address is checked before a Connection exists, so a refused peer gets no greeting and no
    // event of its socket reaches the handlers.
    if (!allowed(socket->peerAddress())) {
        m_log.A(QStringLiteral("Сервер. Отклонено подключение с адреса ") + ipv4Text(socket->peerAddress()) +
                QStringLiteral(": его нет среди серверов связи."));
        socket->abort();
        socket->deleteLater();
        return;
    }
    auto c = std::make_unique<Connection>();
    c->socket = socket;
    // Must happen while the descriptor is still valid; after the peer has gone Qt may already have
    // closed it.
    c->endWatch.watch(socket->socketDescriptor());
    c->framer = std::make_unique<TMessFramer>([this](const QString &line) {
        m_log.F(QStringLiteral("Сервер. Отброшены данные: ") + line);
    });
    c->pause.setSingleShot(true);
    // The Connection lives on the heap, so this pointer stays good when the unique_ptr moves into
    // the vector and when the vector grows. It is valid until the queued removal in forget() runs.
    Connection *raw = c.get();
    connect(&c->pause, &QTimer::timeout, this, [this, raw] { pump(*raw); });
    // The slot looks the connection up by socket instead of using the raw pointer, so a signal
    // arriving after forget() finds nothing and is ignored.
    connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
        if (Connection *conn = find(socket))
            readAvailable(*conn);
    });
    connect(socket, &QTcpSocket::disconnected, this,
            [this, socket] { SockSRVCentralControlConnectClientDisconnect(socket); });
    // The error signal comes before the disconnected signal. When it is handled here, the
    // connection is marked closed and the later signal finds nothing, so the end is reported once.
    // In the second branch the lookup stands first so that raw is not dereferenced unless it is
    // still a live entry.
    connect(socket, &QTcpSocket::errorOccurred, this, [this, socket, raw](QAbstractSocket::SocketError error) {
        // A peer's orderly close arrives as an error first; the disconnect event reports it. A reset is an error,
        // unless it ends a reader that has told its end already.
        if (error != QAbstractSocket::RemoteHostClosedError)
            SockSRVCentralControlConnectClientError(socket, error, socket->errorString());
        else if (find(socket) == raw && !(raw->record && raw->record->EndReported) && raw->endWatch.reset())
            SockSRVCentralControlConnectClientError(socket, error, QString::fromLocal8Bit(std::strerror(ECONNRESET)));
    });
    connect(socket, &QTcpSocket::bytesWritten, this, [this, socket] { SockSRVCentralControlConnectClientWrite(socket); });
    m_connections.push_back(std::move(c));

    // The greeting goes out before the peer has said who it is, so it carries no receiver.
    TMessQuorvel O = ownMessage();
    O.MessCode = EvIntToStr(Quorvel_Ev_Connect_Center_Active);
    O.MessNote = EvDecoder(Quorvel_Ev_Connect_Center_Active);
    send(*raw, O);
    m_log.D(QStringLiteral("Клиент подключился. Отправлено сообщение: \r\n") + logged(O.MessQuorvelComplete()));
    // Bytes may have arrived before readyRead was connected, and that signal is not repeated for
    // data already there; without this check a peer that speaks first could wait unheard.
    if (socket->bytesAvailable() > 0)
        readAvailable(*raw);
}

// Handles an orderly end. An unregistered connection is just forgotten; a registered one leaves
// the client list, a reader's channel is checked again if the reader did not report its end, and
// the schedulers are told.
void TCentralRouter::SockSRVCentralControlConnectClientDisconnect(QTcpSocket *socket)
{
    Connection *c = find(socket);
    if (!c)
        return;
    c->framer->finish();
    if (!c->record) {
        m_log.D(QStringLiteral("Сервер. Клиент не обнаружен. Socket.Data =nil."));
        forget(*c);
        return;
    }
    // The record is copied and then dropped before anything is sent. The lookups by kind skip
    // connections without a record, so the notices below cannot be addressed to the peer that has
    // just left.
    const TPropertiesSocket record = *c->record;
    c->record.reset();
    m_log.A(QStringLiteral("Сервер. Отключение клиента ") + record.SocketName);
    removeListLine(record.SocketName);
    const QString name = element(record.SocketName, "NAME");
    QString code = EvAgentDisconnectCode(record.SocketName);
    QString body = record.SocketName;
    if (PeerKindOfName(name) == TPeerKind::Reader && !record.EndReported) {
        // The reader went away without its end message: its read-out failed, its channel is free.
        code = EvIntToStr(Quorveleader_Stop_Incorrect);
        // The device lines have to be fetched before the recheck: they come from the client's
        // knowledge of the reader it started, and recheckReaderChannel() tells the client that
        // this reader has ended.
        body = withReaderDevice(name, body);
        recheckReaderChannel(record.SocketName, name, element(record.SocketName, "IP"), portLineOf(record));
    }
    // The departure of a scheduler is not reported to other schedulers.
    if (PeerKindOfName(name) != TPeerKind::Scheduler)
        notifySchedulersOfEnd(record.SocketName, code, body);
    forget(*c);
}

// Handles a broken connection. It differs from the orderly end in the code,
// EvAgentAbnormalEndCode(), and in the body, which carries the socket error. It also takes down
// other connections registered under the same agent string.
void TCentralRouter::SockSRVCentralControlConnectClientError(QTcpSocket *socket, QAbstractSocket::SocketError error,
                                                             const QString &errorText)
{
    Connection *c = find(socket);
    if (!c)
        return;
    const int E = int(error);
    c->framer->finish();
    m_log.D(QStringLiteral("Сервер. Ошибка сокета."));
    if (!c->record) {
        m_log.D(QStringLiteral("Сервер. Клиент: Отключен, ошибка данных: ") + QString::number(E) +
                QStringLiteral(" :WinErr:") + errorText);
        socket->abort();
        forget(*c);
        return;
    }
    // A copy is needed because the loop below resets the records, including the one this came
    // from.
    const TPropertiesSocket record = *c->record;
    m_log.DM(QStringLiteral("Клиент: ") + record.SocketName + QStringLiteral(" Отключен. Ошибка сокета."));
    m_log.D(QStringLiteral("Сервер. Клиент: ") + record.SocketName + QStringLiteral("Отключен, ошибка: ") +
            QString::number(E) + QStringLiteral(":WinErr:") + errorText);
    removeListLine(record.SocketName);
    // Every connection registered with this very agent goes.
    for (const auto &other : m_connections)
        if (!other->closed && other->record && other->record->SocketName == record.SocketName) {
            // abort() can emit disconnected at once and so re-enter the disconnect handler. With
            // the record already gone that handler takes its short path and does not notify the
            // schedulers a second time.
            other->record.reset();
            if (other->socket)
                other->socket->abort();
            // forget() only marks the entry and removes it later, so the loop over m_connections
            // stays valid.
            forget(*other);
        }
    const QString name = element(record.SocketName, "NAME");
    // The error number follows the agent string directly, with no separator. A reset detected by
    // the end watch arrives here with Qt's number for a closed remote host, 1, but with the
    // system's text for ECONNRESET. As with an orderly end, the device lines are added before the
    // recheck.
    const QString body = withReaderDevice(name, record.SocketName + QString::number(E) + QStringLiteral(":WinErr:") + errorText);
    if (PeerKindOfName(name) == TPeerKind::Reader && !record.EndReported)
        recheckReaderChannel(record.SocketName, name, element(record.SocketName, "IP"), portLineOf(record));
    if (PeerKindOfName(name) != TPeerKind::Scheduler)
        notifySchedulersOfEnd(record.SocketName, EvAgentAbnormalEndCode(record.SocketName), body);
}

void TCentralRouter::SockSRVCentralControlConnectClientWrite(QTcpSocket *)
{
    m_log.D(QStringLiteral("Сервер. Запись в сокет."));
}

// Fetches the end message a reader left in ReaderEndsFile and adds the device lines if they are
// lacking. Gives nothing when no file is set or no end is found for that name; callers then report
// Quorveleader_Stop_Incorrect.
std::optional<KeptReaderEnd> TCentralRouter::keptEndOf(const QString &readerName)
{
    if (ReaderEndsFile.isEmpty())
        return std::nullopt;
    std::optional<KeptReaderEnd> kept = TakeKeptReaderEnd(ReaderEndsFile, readerName);
    if (kept) {
        kept->body = withReaderDevice(readerName, kept->body);
        m_log.A(QStringLiteral("Сервер. Сообщение о завершении работы рейдера ") + readerName +
                QStringLiteral(", сохранённое им, передаётся планировщику: ") + EvIntToStr(kept->code));
    }
    return kept;
}

// For a reader whose process was killed. An end the reader managed to store wins over the made-up
// failure code, so the schedulers learn the real result when there is one. Works for a reader that
// has registered and for one that has not connected yet.
void TCentralRouter::ReaderKilled(const QString &readerName)
{
    const std::optional<KeptReaderEnd> kept = keptEndOf(readerName);
    const QString code = EvIntToStr(kept ? kept->code : Quorveleader_Stop_Incorrect);
    for (const auto &c : m_connections) {
        if (c->closed || !c->record || element(c->record->SocketName, "NAME") != readerName)
            continue;
        const TPropertiesSocket record = *c->record;
        // The order matters: with the record gone and forget() having cut the signals, the abort()
        // below does not run the disconnect handler, which would report the same end again. The
        // socket is held in a QPointer because it may be deleted independently of the Connection.
        c->record.reset();
        removeListLine(record.SocketName);
        const QPointer<QTcpSocket> socket = c->socket;
        forget(*c);
        if (socket)
            socket->abort();
        // A reader that had already reported its end needs only its connection removed; its
        // channel and the schedulers were served in onReaderEnd().
        if (!record.EndReported) {
            const QString body = kept ? kept->body : withReaderDevice(readerName, record.SocketName);
            recheckReaderChannel(record.SocketName, readerName, element(record.SocketName, "IP"), portLineOf(record));
            notifySchedulersOfEnd(record.SocketName, code, body);
        }
        return;
    }
    // Not connected yet: the schedulers hear of it by the reader's name.
    notifySchedulersOfEnd(readerName, code, kept ? kept->body : withReaderDevice(readerName, readerName));
}

// Reports a reader that ended while the manager was away, from the device and port remembered for
// it. Device "17" and port "COM3" append the topology line with 17 and then "COM=COM3" to the
// reader's name. Without a device the body is the name alone.
void TCentralRouter::ReaderEndLost(const QString &readerName, const QString &device, const QString &port)
{
    QString body = readerName;
    if (!device.isEmpty())
        body += QStringLiteral("\r\n") + kTopologyNumberMark + device + QStringLiteral("\r\nCOM=") + port;
    if (std::optional<KeptReaderEnd> kept = keptEndOf(readerName)) {
        // The stored body is kept as the reader wrote it; only when it names no device are the
        // remembered lines added. Cutting off the length of the name leaves exactly those lines,
        // or "" when the device is unknown.
        if (!kept->body.contains(kTopologyNumberMark))
            kept->body += body.mid(readerName.size());
        notifySchedulersOfEnd(readerName, EvIntToStr(kept->code), kept->body);
        return;
    }
    m_log.A(QStringLiteral("Сервер. Планировщику сообщается о считывателе ") + readerName +
            QStringLiteral(", завершившемся без сообщения о завершении."));
    notifySchedulersOfEnd(readerName, EvIntToStr(Quorveleader_Stop_Incorrect), body);
}

// Adds the topology number and the COM line to a reader's end. The body comes back unchanged if it
// already has the number, if the name is not a reader's, if no client is attached, or if the
// client did not start this reader. Calling it twice therefore does not double the lines.
QString TCentralRouter::withReaderDevice(const QString &readerName, const QString &body) const
{
    // The scheduler takes the device to ask again from these lines, as in a reader's own end message.
    if (body.contains(kTopologyNumberMark))
        return body;
    const QString device = m_client && PeerKindOfName(readerName) == TPeerKind::Reader ? m_client->ReaderDevice(readerName)
                                                                                       : QString();
    if (device.isEmpty())
        return body;
    return body + QStringLiteral("\r\n") + kTopologyNumberMark + device + QStringLiteral("\r\nCOM=") +
           m_client->ReaderPort(readerName);
}

// The agent is either a full agent string or a bare reader name, the latter when the reader had no
// connection. An empty code means there is nothing to tell.
void TCentralRouter::notifySchedulersOfEnd(const QString &agent, const QString &code, const QString &body)
{
    if (code.isEmpty())
        return;
    // A reader's end waits for a scheduler to come; the other codes of an agent's end only tell who is there.
    const int number = code.toInt();
    if ((number == Quorveleader_Stop_Incorrect || isReaderEnd(number)) && ofKind(TPeerKind::Scheduler).empty()) {
        const TMessQuorvel O = ownEndMessage(code, body);
        // Agent strings start with "NAME:"; anything else is taken as the name itself. Only a
        // reader's name is passed on, because it is the key under which the end is stored in the
        // file.
        const QString name = agent.startsWith(QLatin1String("NAME:")) ? element(agent, "NAME") : agent;
        keepEndForSchedulers(PeerKindOfName(name) == TPeerKind::Reader ? name : QString(), O);
        return;
    }
    for (Connection *s : ofKind(TPeerKind::Scheduler)) {
        TMessQuorvel O = message(ownAgent(), *s, code, EvDecoder(0, code), body);
        send(*s, O);
        m_log.D(QStringLiteral("Сервер отправил планировщику сообщение об отключении клиента: \r\n") +
                logged(O.MessQuorvelComplete()));
    }
}

// Keeps an end in memory and, for a named reader, also in ReaderEndsFile, so that it outlives this
// process. An empty name means memory only. A failed write is logged and the copy in memory
// remains.
void TCentralRouter::keepEndForSchedulers(const QString &readerName, const TMessQuorvel &end)
{
    if (m_keptEnds.size() >= kMaxKeptEnds) {
        m_log.A(QStringLiteral("Сервер. Сообщение о завершении работы рейдера отброшено: планировщик не подключился.\r\n") +
                logged(m_keptEnds.front().end.MessBody));
        // The dropped end leaves the file as well, or AdoptKeptEnds() would bring it back. With
        // 100 ends held, the 101st pushes out the oldest. This call must precede pop_front(),
        // since it is given a reference into the front element.
        endHandedOver(m_keptEnds.front().reader);
        m_keptEnds.pop_front();
    }
    m_keptEnds.push_back({readerName, end});
    if (!readerName.isEmpty() && !ReaderEndsFile.isEmpty() &&
        !KeepReaderEnd(ReaderEndsFile, readerName, {end.MessCode.toInt(), end.MessBody}))
        m_log.A(QStringLiteral("Сервер. Сообщение о завершении работы рейдера ") + readerName +
                QStringLiteral(" не записано в ") + ReaderEndsFile);
    m_log.A(QStringLiteral("Сервер. Сообщение о завершении работы рейдера сохранено до подключения планировщика."));
}

// The scheduler must be registered already, as its record is read here. The ends go out in the
// order they were kept, each with its original sender but addressed to this scheduler. They are
// then dropped from memory and file, so a scheduler that connects later does not get them again.
void TCentralRouter::handOverKeptEnds(Connection &scheduler)
{
    for (KeptEnd &kept : m_keptEnds) {
        TMessQuorvel &M = kept.end;
        M.MessReceiver = scheduler.record->SocketName;
        M.GiveMessReceiver(M.MessReceiver);
        send(scheduler, M);
        m_log.D(QStringLiteral("Сервер отправил сообщение о завершении работы рейдера: \r\n") +
                logged(M.MessQuorvelComplete()));
        endHandedOver(kept.reader);
    }
    m_keptEnds.clear();
}

// Takes the reader's end out of the file and ignores the result; the point is that a later start
// does not deliver it again. Does nothing without a name or a file.
void TCentralRouter::endHandedOver(const QString &readerName)
{
    if (!readerName.isEmpty() && !ReaderEndsFile.isEmpty())
        TakeKeptReaderEnd(ReaderEndsFile, readerName);
}

// Brings the ends stored by an earlier run into memory. They are sent when a scheduler next
// registers, not from here, so this belongs before the schedulers connect.
void TCentralRouter::AdoptKeptEnds(const QStringList &runningReaders)
{
    if (ReaderEndsFile.isEmpty())
        return;
    for (const auto &[reader, kept] : KeptReaderEnds(ReaderEndsFile)) {
        const bool held = std::any_of(m_keptEnds.begin(), m_keptEnds.end(),
                                      [&](const KeptEnd &k) { return k.reader == reader; });
        // An end already in memory would be sent twice, and one under the name of a reader still
        // running would report that reader as finished, so both are skipped.
        if (held || runningReaders.contains(reader))
            continue;
        const TMessQuorvel O = ownEndMessage(
            EvIntToStr(kept.code), withReaderDevice(reader, kept.body));
        m_keptEnds.push_back({reader, O});
        m_log.A(QStringLiteral("Сервер. Сообщение о завершении работы рейдера ") + reader +
                QStringLiteral(", сохранённое до подключения планировщика, будет передано ему: ") + O.MessCode);
    }
}

// Ends the router's use of a connection but does not destroy it at once. Callers are often inside
// a loop over m_connections or still hold a reference to this entry, so the removal is queued to
// the event loop. Until then the closed flag makes lookups, sends and the read loop pass it by.
void TCentralRouter::forget(Connection &c)
{
    c.closed = true;
    c.endWatch.release();
    c.outbox.clear();
    c.pause.stop();
    if (c.socket) {
        c.socket->disconnect(this);
        c.socket->deleteLater();
    }
    Connection *raw = &c;
    QMetaObject::invokeMethod(
        this,
        [this, raw] {
            // Compares addresses only and does not dereference raw, so when forget() was called
            // twice for one connection the second removal simply finds nothing.
            std::erase_if(m_connections, [raw](const std::unique_ptr<Connection> &p) { return p.get() == raw; });
        },
        Qt::QueuedConnection);
}

// A connection matches by the IP it registered with or by the real address of its peer, which may
// differ on a PC with several addresses. The close is orderly and the signals stay connected, so
// the usual disconnect handling follows, including the notices to the schedulers.
void TCentralRouter::CloseConnectionsOf(const QString &address)
{
    for (const auto &c : m_connections) {
        if (c->closed || !c->socket)
            continue;
        const bool byAgent = c->record && element(c->record->SocketName, "IP") == address;
        if (byAgent || ipv4Text(c->socket->peerAddress()) == address)
            c->socket->disconnectFromHost();
    }
}

QString TCentralRouter::GetStatusChanSocket(const QString &sReaderTypeChannel, const QString &sReaderCOM_IPport,
                                            const QString &sReaderInitParam) const
{
    // Only TCP/IP channels are judged here; any other type, or a router that is not listening,
    // yields "free". Port and init parameter must both match a registered connection. The port is
    // held without its prefix, so a reader that sent "IPport:5000" is found by "5000".
    if (m_server.isListening() && sReaderTypeChannel.compare(QLatin1String("TCP/IP"), Qt::CaseInsensitive) == 0)
        for (const auto &c : m_connections)
            if (!c->closed && c->record && c->record->SocketCOM_IPport == sReaderCOM_IPport &&
                c->record->SocketInitParam == sReaderInitParam)
                return QString::fromLatin1(ChannelForSchedBusy);
    return QString::fromLatin1(ChannelForSchedFree);
}

// ---- sending ---------------------------------------------------------------------------------------------

void TCentralRouter::send(Connection &c, TMessQuorvel &mess, qint64 pauseBeforeMs, qint64 pauseAfterMs)
{
    sendRaw(c, MessFrameBytes(mess), pauseBeforeMs, pauseAfterMs);
}

void TCentralRouter::sendRaw(Connection &c, const QByteArray &bytes, qint64 pauseBeforeMs, qint64 pauseAfterMs)
{
    // Messages for a closed connection are dropped silently, so handlers need not check before
    // they send.
    if (c.closed)
        return;
    c.outbox.push_back({pauseBeforeMs, bytes, pauseAfterMs});
    pump(c);
}

// Writes queued messages until the outbox is empty or a pause begins; the pause timer calls it
// again. With 100 ms before and 2000 ms after, the first call starts 100 ms and returns, the
// second writes and starts 2000 ms, and whatever was queued behind waits for the third. The event
// loop is not blocked and other connections keep their own pace.
void TCentralRouter::pump(Connection &c)
{
    if (c.closed || c.pause.isActive())
        return;
    while (!c.outbox.empty() && c.socket) {
        Outgoing &o = c.outbox.front();
        if (o.pauseBeforeMs > 0) {
            c.pause.start(int(m_clock.realMs(o.pauseBeforeMs)));
            // Marks the pause as served. The message is still at the front, and without this the
            // timer's next call would start the same pause again without end.
            o.pauseBeforeMs = 0;
            return;
        }
        // Both values are taken out before pop_front(), which destroys the element o refers to.
        const qint64 after = o.pauseAfterMs;
        const QByteArray bytes = std::move(o.bytes);
        c.outbox.pop_front();
        c.socket->write(bytes);
        // Writing can run the socket's handlers, and those may have forgotten this connection; no
        // pause may be started on it then.
        if (c.closed)
            return;
        if (after > 0) {
            c.pause.start(int(m_clock.realMs(after)));
            return;
        }
    }
}

// ---- peers ------------------------------------------------------------------------------------------------

std::vector<TCentralRouter::Connection *> TCentralRouter::newestFirst() const
{
    // Lists open, registered connections from the last accepted to the first. When a peer has
    // reconnected while its old connection still lingers, a search that stops at the first hit
    // finds the new one. The result is a snapshot, so handlers can send while they walk through
    // it.
    std::vector<Connection *> list;
    for (auto it = m_connections.rbegin(); it != m_connections.rend(); ++it)
        if (!(*it)->closed && (*it)->record)
            list.push_back(it->get());
    return list;
}

std::vector<TCentralRouter::Connection *> TCentralRouter::ofKind(TPeerKind kind) const
{
    std::vector<Connection *> list;
    for (Connection *c : newestFirst())
        if (kindOf(*c) == kind)
            list.push_back(c);
    return list;
}

TPeerKind TCentralRouter::kindOf(const Connection &c)
{
    return c.record ? PeerKindOfName(element(c.record->SocketName, "NAME")) : TPeerKind::None;
}

QString TCentralRouter::agentElement(const Connection &c, const char *name)
{
    return c.record ? element(c.record->SocketName, name) : QString();
}

// Matches on name and IP; the handle and port in the receiver string are not compared, so a peer
// that reconnected is still found. A message without a receiver name or IP matches nobody.
bool TCentralRouter::receiverMatch(const Connection &c, const TMessQuorvel &R) const
{
    return !R.MessReceiverName.isEmpty() && !R.MessReceiverIP.isEmpty() &&
           agentElement(c, "NAME") == R.MessReceiverName && agentElement(c, "IP") == R.MessReceiverIP;
}

TCentralRouter::Connection *TCentralRouter::firstReceiverMatch(const TMessQuorvel &R) const
{
    for (Connection *c : newestFirst())
        if (receiverMatch(*c, R))
            return c;
    return nullptr;
}

// A plain text comparison with LocalAddress. An empty address is not local, and neither is a
// loopback address unless LocalAddress itself is one.
bool TCentralRouter::isLocalAddress(const QString &ip) const
{
    return !ip.isEmpty() && ip == LocalAddress;
}

TMessQuorvel TCentralRouter::ownMessage() const
{
    TMessQuorvel O;
    // The agent string and the fields split from it are kept separately, so each time the string
    // is set the matching Give call must follow, or name and IP stay those of before. The receiver
    // is left empty here.
    O.MessSender = ownAgent();
    O.GiveMessSender(O.MessSender);
    return O;
}

TMessQuorvel TCentralRouter::ownEndMessage(const QString &code, const QString &body) const
{
    TMessQuorvel O = ownMessage();
    O.MessCode = code;
    O.MessNote = EvDecoder(0, code);
    O.MessBody = body;
    return O;
}

// Builds a message to one peer under a sender of the caller's choice: often the router itself, but
// also the scheduler or reader on whose behalf it speaks. An unregistered peer gives an empty
// receiver.
TMessQuorvel TCentralRouter::message(const QString &sender, const Connection &to, const QString &code,
                                     const QString &note, const QString &body) const
{
    TMessQuorvel M;
    M.MessSender = sender;
    M.GiveMessSender(M.MessSender);
    M.MessReceiver = to.record ? to.record->SocketName : QString();
    M.GiveMessReceiver(M.MessReceiver);
    M.MessCode = code;
    M.MessNote = note;
    M.MessBody = body;
    return M;
}

// Passes a received message on with its body intact. The former receiver becomes the sender, so
// the new addressee sees it as coming from the one it was first sent to. With an empty code the
// original code and note stay.
TMessQuorvel TCentralRouter::readdressed(const TMessQuorvel &R, const Connection &to, const QString &code)
{
    TMessQuorvel M = R;
    if (!code.isEmpty()) {
        M.MessCode = code;
        M.MessNote = EvDecoder(0, code);
    }
    M.MessSender = R.MessReceiver;
    M.MessReceiver = to.record ? to.record->SocketName : QString();
    M.GiveMessSender(M.MessSender);
    M.GiveMessReceiver(M.MessReceiver);
    return M;
}

// The peer's agent string is stored exactly as it sent it, and later lookups read NAME and IP from
// there. The callers check the name first. Channel data of a reader is filled in afterwards by
// readerChannelLines().
void TCentralRouter::registerPeer(Connection &c, const TMessQuorvel &R)
{
    c.record = std::make_unique<TPropertiesSocket>();
    c.record->SocketName = R.MessSender;
    c.record->SocketState = 0;
    const int row = ListBox1.rowCount();
    ListBox1.insertRows(row, 1);
    ListBox1.setData(ListBox1.index(row), R.MessSender);
    emit PeerRegistered(R.MessSender);
}

void TCentralRouter::removeListLine(const QString &agent)
{
    const int row = int(ListBox1.stringList().indexOf(agent));
    // The line may be gone already: a reader that reported its end is taken off the list then, and
    // its disconnect comes here once more.
    if (row >= 0)
        ListBox1.removeRows(row, 1);
}

// The router is the sender of the copy, and the original sender's agent string travels as the
// body, so the scheduler can tell whom the notice is about.
void TCentralRouter::copyNotice(Connection &to, const TMessQuorvel &R, qint64 pauseBeforeMs)
{
    TMessQuorvel O = message(ownAgent(), to, R.MessCode, R.MessNote, R.MessSender);
    send(to, O, pauseBeforeMs);
}

void TCentralRouter::readerChannelLines(TPropertiesSocket &record, const QString &body) const
{
    record.SocketTypeChannel = valueAfterEquals(bodyLine(body, 0));
    QString port = valueAfterEquals(bodyLine(body, 1));
    if (record.SocketTypeChannel == QLatin1String("ctTCPIP") && port.contains(u':'))
        port = port.mid(port.indexOf(u':') + 1);
    record.SocketCOM_IPport = port;
    record.SocketInitParam = valueAfterEquals(bodyLine(body, 2));
}

// ---- reading ----------------------------------------------------------------------------------------------

void TCentralRouter::readAvailable(Connection &c)
{
    c.framer->append(c.socket->readAll());
    // One read may bring several frames or only part of one; an incomplete rest stays in the
    // framer for the next call. The flag is tested on each round because handling a frame can end
    // this very connection.
    while (!c.closed) {
        const std::optional<QString> frame = c.framer->next();
        if (!frame)
            break;
        // What arrived is logged frame by frame: bytes that make no frame go into the framer's one line.
        m_log.D(QStringLiteral("Сервер получил сообщение: \r\n") + logged(*frame));
        handleFrame(c, *frame);
    }
}

void TCentralRouter::handleFrame(Connection &c, const QString &frame)
{
    TMessQuorvel R;
    // An exception is stopped at the frame that caused it, so the following frames of the
    // connection are still handled and nothing is thrown through Qt's signal code.
    try {
        R.SetMessQuorvelComplete(frame);
        if (R.MessCode.isEmpty()) {
            m_log.D(QStringLiteral("Сервер получил пустое сообщение: \r\n") + logged(frame));
            return;
        }
        route(c, R, frame);
    } catch (const std::exception &e) {
        m_log.D(QStringLiteral("Сервер. Обнаружена ошибка:") + QString::fromUtf8(e.what()) + QStringLiteral("."));
    }
}

// The unparsed text comes along for onForward(), which passes it on unaltered. A code that is not
// a number is logged and dropped; an unknown number is ignored without a log line of its own.
void TCentralRouter::route(Connection &c, TMessQuorvel &R, const QString &piece)
{
    bool ok = false;
    const int code = R.MessCode.trimmed().toInt(&ok);
    if (!ok) {
        m_log.D(QStringLiteral("Сервер. Обнаружена ошибка: код сообщения не число: ") + R.MessCode + QStringLiteral("."));
        return;
    }
    switch (code) {
    case Quorvel_Ev_Scheduler_Connect:
        onSchedulerConnect(c, R);
        break;
    case Quorvel_Ev_Scheduler_DisConnect:
        // The goodbye is only logged. The scheduler's record and list line are removed when its
        // socket disconnects.
        m_log.A(QStringLiteral("Сервер. \"Quorvel_Ev_Scheduler_DisConnect\". Планировщик отключился."));
        break;
    case Quorvel_Ev_Scheduler_StartReading:
        onStartReading(R);
        break;
    case Quorvel_Ev_Scheduler_ApplyParam:
    case Quorvel_Ev_Scheduler_NotFreeChctModem:
    case Quorvel_Ev_Scheduler_NotFreeChctNoModem:
    case Quorvel_Ev_Scheduler_NotFreeChctTCPIP:
    case Quorvel_Ev_Cl_Connect_Center_VerifyNetCFG:
    case Quorvel_Ev_Cl_Connect_Center_VerifyNetCFG_Err:
    case Quorvel_Ev_Cl_Connect_Center_VerifyConnect_Err:
    case Quorvel_Ev_Cl_Connect_Center_VerifyConnectBusy:
    case Quorveleader_NotStart:
        onForward(R, piece);
        break;
    case Quorvel_Ev_Scheduler_BeforeStartReading:
        onBeforeStartReading(R);
        break;
    case Quorvel_Ev_Scheduler_Ask_Free_Channel:
    case Quorvel_Ev_Scheduler_Ask_Next_Channel:
        onAskFreeChannel(c, R, code);
        break;
    case Quorvel_Ev_Scheduler_ParamCycleFinish:
        m_log.D(QStringLiteral("Сервер. \"Quorvel_Ev_Scheduler_ParamCycleFinish\". Планировщик сообщил об окончании "
                               "цикла."));
        emit ParamCycleFinished();
        break;
    case Quorvel_Ev_Scheduler_ParamCycleBegin:
        onCycleBegin(R);
        break;
    case Quorvel_Ev_Cl_Connect_Center_Connect:
        onClientConnect(c, R);
        break;
    case Quorvel_Ev_Cl_Connect_Center_DisConnect:
        m_log.D(QStringLiteral("Сервер. \"Quorvel_Ev_Cl_Connect_Center_DisConnect\". Отключился клиент менеджера "
                               "связи (любой)."));
        onCopyToSchedulers(R);
        break;
    case Quorvel_Ev_Cl_Connect_Center_Read_Incorrect:
        m_log.D(QStringLiteral("Сервер. \"Quorvel_Ev_Cl_Connect_Center_Read_Incorrect\". Произведено не "
                               "корректное чтение."));
        onCopyToSchedulers(R);
        break;
    case Quorvel_Ev_Cl_Connect_Center_VerifyConnectFree:
        onVerifyConnectFree(R);
        break;
    case Quorvel_Ev_Cl_Connect_Center_VerifyConnectAll:
        onVerifyConnectAll(R);
        break;
    case Quorvel_Ev_Cl_Connect_Center_NotFreeCh:
    case Quorvel_Ev_SRV_Connect_Center_NotFreeCh:
        onNotFreeChannel(R, code);
        break;
    case Quorveleader_Start:
        onReaderStart(c, R);
        break;
    case Quorveleader_ApplyParam:
        onReaderApplyParam(R);
        break;
    default:
        if (isReaderEnd(code))
            onReaderEnd(c, R);
        break;
    }
}

// ---- the codes --------------------------------------------------------------------------------------------

void TCentralRouter::onSchedulerConnect(Connection &c, TMessQuorvel &R)
{
    m_log.A(QStringLiteral("Сервер. \"Quorvel_Ev_Scheduler_Connect\". Планировщик подключился."));
    // A peer under another name stays connected but gets no record, so it receives nothing meant
    // for schedulers.
    if (PeerKindOfName(R.MessSenderName) != TPeerKind::Scheduler) {
        m_log.A(QStringLiteral("Сервер. Отклонена регистрация планировщика с именем ") + R.MessSenderName +
                QStringLiteral("."));
        return;
    }
    // Registration comes first because the kept ends are addressed from the record. They then
    // precede whatever the clients send in answer to the announcement that follows.
    registerPeer(c, R);
    m_log.A(QStringLiteral("Сервер. \"Quorvel_Ev_Scheduler_Connect\". Планировщик зарегистрирован."));
    handOverKeptEnds(c);
    for (Connection *client : ofKind(TPeerKind::Client))
        announceScheduler(*client, R.MessSender, R.MessCode, R.MessNote);
}

void TCentralRouter::announceScheduler(Connection &client, const QString &agent, const QString &code,
                                       const QString &note)
{
    // The scheduler's agent string serves as the sender and as the body, so the client sees the
    // announcement as if the scheduler had sent it directly.
    TMessQuorvel O = message(agent, client, code, note, agent);
    send(client, O);
    m_log.D(QStringLiteral("Сервер. \"Quorvel_Ev_Scheduler_Connect\". Планировщик подключился. Отправлено "
                           "сообщение: \r\n") +
            logged(O.MessQuorvelComplete()));
}

void TCentralRouter::onStartReading(TMessQuorvel &R)
{
    m_log.A(QStringLiteral("Сервер. Команда на старт считывателя."));
    // Only clients of this PC are considered, and the loop stops after the newest of them: one
    // command must start one reader. With no local client registered the command goes nowhere.
    for (Connection *client : ofKind(TPeerKind::Client)) {
        if (!isLocalAddress(agentElement(*client, "IP")))
            continue;
        TMessQuorvel M = readdressed(R, *client);
        send(*client, M);
        m_log.D(QStringLiteral("Сервер отправил сообщение с параметрами рейдера.\r\n") +
                logged(M.MessQuorvelComplete()));
        break;
    }
}

void TCentralRouter::onForward(TMessQuorvel &R, const QString &piece)
{
    m_log.A(QStringLiteral("Сервер переслал сообщение абоненту."));
    if (Connection *to = firstReceiverMatch(R)) {
        // The text as received is encoded again instead of being rebuilt from the parsed fields,
        // so the sender and receiver in it stay as they were.
        sendRaw(*to, common::toWin1251(piece));
        m_log.D(QStringLiteral("Сервер переслал сообщение абоненту.\r\n") + logged(piece));
        return;
    }
    // A client's answer to a launch comes back addressed to the router, which asked on the scheduler's
    // behalf: it goes to the schedulers.
    if (R.MessReceiverName != QLatin1String(Quorvel_Connect_CenterSRV))
        return;
    for (Connection *s : ofKind(TPeerKind::Scheduler)) {
        sendRaw(*s, common::toWin1251(piece));
        m_log.D(QStringLiteral("Сервер переслал сообщение абоненту.\r\n") + logged(piece));
    }
}

void TCentralRouter::onBeforeStartReading(TMessQuorvel &R)
{
    m_log.A(QStringLiteral("Сервер. Команда подготовить старт считывателя."));
    // A new search for a channel begins, so refusals from the previous one must not count;
    // otherwise onNotFreeChannel() would skip clients that could serve this request.
    NotFreeChList.clear();
    for (Connection *client : ofKind(TPeerKind::Client)) {
        if (!isLocalAddress(agentElement(*client, "IP")))
            continue;
        TMessQuorvel M = readdressed(R, *client);
        // The pause runs in this client's own outbox, so several local clients wait their 300 ms
        // side by side and not one after another.
        send(*client, M, 300);
        m_log.DM(QStringLiteral("Сервер. Команда подготовить старт считывателя. Отправлено сообщение: \r\n") +
                 logged(M.MessQuorvelComplete()));
    }
}

void TCentralRouter::onAskFreeChannel(Connection &asking, TMessQuorvel &R, int code)
{
    const bool next = code == Quorvel_Ev_Scheduler_Ask_Next_Channel;
    if (next)
        m_log.D(QStringLiteral("Сервер. \"Quorvel_Ev_Scheduler_Ask_Next_Channel\". Планировщик запросил следующий "
                               "свободный канал."));
    else
        m_log.DM(QStringLiteral("Сервер. \"Quorvel_Ev_Scheduler_Ask_Free_Channel\". Планировщик запросил свободный "
                                "канал."));
    // Points at the attached client's own outgoing message, state shared with that client.
    // Whatever it last prepared is sent from here as the answer, so the message has to be complete
    // by the time this handler runs.
    TMessQuorvel *C = m_client ? &m_client->fMessQuorvelClCentr : nullptr;
    for (Connection *client : ofKind(TPeerKind::Client)) {
        // The clients are asked with the Ask_Free_Channel code in both cases; the difference
        // between "free" and "next" shows only in the log. The question goes to every client, on
        // this PC or elsewhere.
        TMessQuorvel O =
            message(R.MessSender, *client, EvIntToStr(Quorvel_Ev_Scheduler_Ask_Free_Channel), R.MessNote, R.MessSender);
        send(*client, O, 100);
        if (C)
            send(*client, *C);
        m_log.D((next ? QStringLiteral("Сервер. \"Quorvel_Ev_Scheduler_Ask_Next_Channel\". Сервер отправил: \r\n")
                      : QStringLiteral("\"Quorvel_Ev_Scheduler_Ask_Free_Channel\". Сервер отправил клиенту "
                                       "сообщение: \r\n")) +
                logged(O.MessQuorvelComplete()));
    }
    if (!C)
        return;
    const QString prefix = next ? QStringLiteral("Сервер. \"Quorvel_Ev_Scheduler_Ask_Next_Channel\". ")
                                : QStringLiteral("Сервер. \"Quorvel_Ev_Scheduler_Ask_Free_Channel\".");
    // The client's flag decides whether the asking scheduler gets the prepared message. The log
    // records it either way.
    if (m_client->fbo_Cl_Center) {
        send(asking, *C);
        m_log.D(prefix + QStringLiteral("Клиент отправил: \r\n") + logged(C->MessQuorvelComplete()));
    } else {
        m_log.D(prefix + QStringLiteral("Клиент не отправил: \r\n") + logged(C->MessQuorvelComplete()));
    }
    // Done after the last send, since C is the client's live message and not a copy. Clearing it
    // keeps this answer from going out again on the next question, while the sender stays for the
    // next message.
    C->ClearMessQuorvelMinusSender();
}

void TCentralRouter::onCycleBegin(TMessQuorvel &R)
{
    m_log.D(QStringLiteral("Сервер. \"Quorvel_Ev_Scheduler_ParamCycleBegin\". Планировщик начал новый цикл."));
    bool first = true;
    for (Connection *client : ofKind(TPeerKind::Client)) {
        TMessQuorvel O = message(R.MessSender, *client, R.MessCode, R.MessNote, R.MessSender);
        // The newest client gets 200 ms, the others 100 ms. Each pause belongs to its own
        // connection, so they do not add up: with three clients the messages are due after 200,
        // 100 and 100 ms.
        send(*client, O, first ? 200 : 100);
        first = false;
        m_log.D(QStringLiteral("Сервер.\"Quorvel_Ev_Scheduler_ParamCycleBegin\". Планировщик начал новый цикл. "
                               "Сервер отправил сообщение: \r\n") +
                logged(O.MessQuorvelComplete()));
    }
}

void TCentralRouter::onClientConnect(Connection &c, TMessQuorvel &R)
{
    // The name has to be exactly the client's. A refused peer keeps its connection, but no
    // questions for channels reach it and it does not count among the clients in
    // onNotFreeChannel().
    if (PeerKindOfName(R.MessSenderName) != TPeerKind::Client) {
        m_log.A(QStringLiteral("Сервер. Отклонена регистрация клиента с именем ") + R.MessSenderName +
                QStringLiteral("."));
        return;
    }
    registerPeer(c, R);
    m_log.A(QStringLiteral("Сервер. Подключился клиент: ") + R.MessSender + QStringLiteral("."));
    for (Connection *s : ofKind(TPeerKind::Scheduler)) {
        copyNotice(*s, R, 100);
        m_log.D(QStringLiteral("Сервер. \"Quorvel_Ev_Cl_Connect_Center_Connect\". Сообщение планировщику о "
                               "подключении клиента: \r\n") +
                R.MessSender + QStringLiteral("."));
    }
    // A scheduler already here (one that came back before this client, as after a restart of the manager)
    // is announced to the client as at its own connect: the client answers its requests only once it
    // knows it.
    for (Connection *s : ofKind(TPeerKind::Scheduler))
        announceScheduler(c, s->record->SocketName, EvIntToStr(Quorvel_Ev_Scheduler_Connect),
                          EvDecoder(Quorvel_Ev_Scheduler_Connect));
}

void TCentralRouter::onCopyToSchedulers(TMessQuorvel &R, qint64 pauseBeforeMs)
{
    for (Connection *s : ofKind(TPeerKind::Scheduler))
        copyNotice(*s, R, pauseBeforeMs);
}

void TCentralRouter::onVerifyConnectFree(TMessQuorvel &R)
{
    m_log.A(QStringLiteral("Сервер получил сообщение о проверке свободных каналов."));
    if (Connection *to = firstReceiverMatch(R)) {
        // Sent on with sender and receiver unchanged, since the receiver named in the message is
        // the one found.
        send(*to, R);
        m_log.D(QStringLiteral("Сервер отправил сообщение о проверке свободных каналов: \r\n") +
                logged(R.MessQuorvelComplete()));
    }
    // The clients of another PC that offered a channel verify their channels.
    if (R.MessSenderIP.isEmpty() || isLocalAddress(R.MessSenderIP))
        return;
    for (Connection *client : ofKind(TPeerKind::Client)) {
        if (agentElement(*client, "IP") != R.MessSenderIP)
            continue;
        TMessQuorvel O = message(R.MessSender, *client, EvIntToStr(Quorvel_Ev_SRV_Connect_Center_VerifyConnect),
                                 EvDecoder(Quorvel_Ev_SRV_Connect_Center_VerifyConnect));
        send(*client, O);
        m_log.D(QStringLiteral("Сервер отправил сообщение о проверке каналов: \r\n") + logged(O.MessQuorvelComplete()));
    }
}

void TCentralRouter::onVerifyConnectAll(TMessQuorvel &R)
{
    m_log.A(QStringLiteral("Сервер. Пришла команда проверить каналы на всех серверах."));
    // Every registered client gets the command, the one that asked included. Only the receiver
    // string is replaced; the sender stays, so the clients see who requested the check.
    for (Connection *client : ofKind(TPeerKind::Client)) {
        TMessQuorvel M = R;
        M.MessReceiver = client->record->SocketName;
        send(*client, M);
        m_log.D(QStringLiteral("Сервер. \"Quorvel_Ev_Cl_Connect_Center_VerifyConnectAll\". Сервер отправил: \r\n") +
                logged(M.MessQuorvelComplete()));
    }
}

// Walks a request through the clients one at a time. With clients A and B, A's refusal puts it on
// the list and B is asked; B's refusal makes the list as long as the number of clients, and the
// schedulers get the answer. With no client registered the answer goes out at once. The list is
// emptied by a new request or a reader's start, not here.
void TCentralRouter::onNotFreeChannel(TMessQuorvel &R, int code)
{
    const bool fromClient = code == Quorvel_Ev_Cl_Connect_Center_NotFreeCh;
    m_log.A(fromClient ? QStringLiteral("Сервер. Свободных каналов не обнаружено.")
                       : QStringLiteral("Сервер получил сообщение об отсутствии свободных каналов."));
    const std::vector<Connection *> clients = ofKind(TPeerKind::Client);
    const qsizetype N = qsizetype(clients.size());
    // A client that refuses twice is counted once; a double entry would make the search look
    // finished while another client has not been asked.
    if (NotFreeChList.size() < N && !NotFreeChList.contains(R.MessSender))
        NotFreeChList << R.MessSender;
    if (NotFreeChList.size() < N) {
        for (Connection *client : clients) {
            if (NotFreeChList.contains(client->record->SocketName))
                continue;
            // The refusal is turned back into the original request under the BeforeStartReading
            // code, with the body it carried, so the next client gets what the previous one
            // returned.
            TMessQuorvel M = readdressed(R, *client, EvIntToStr(Quorvel_Ev_Scheduler_BeforeStartReading));
            send(*client, M, 100);
            m_log.D((fromClient ? QStringLiteral("Сервер. \"Quorvel_Ev_Cl_Connect_Center_NotFreeCh. Сервер "
                                                 "отправил: \r\n")
                                : QStringLiteral("Сервер. Сообщение клиенту: \r\n")) +
                    logged(M.MessQuorvelComplete()));
            // One client per refusal: asking several at once could have two of them start a reader
            // for the same read-out.
            break;
        }
        return;
    }
    for (Connection *s : ofKind(TPeerKind::Scheduler)) {
        int answer = Quorvel_Ev_SRV_Connect_Center_NotFreeCh;
        QString body = R.MessBody;
        if (!fromClient) {
            // For the router's own code the attached client's free list is consulted. A channel
            // line is sent as the body under Quorveleader_ApplyParam; an empty result becomes the
            // client's "not free" code. The call stands inside the loop, so each scheduler is
            // given a line of its own.
            body = m_client ? m_client->DecGetChannel() : QString();
            answer = body.isEmpty() ? Quorvel_Ev_Cl_Connect_Center_NotFreeCh : Quorveleader_ApplyParam;
        }
        TMessQuorvel M = readdressed(R, *s, EvIntToStr(answer));
        M.MessBody = body;
        send(*s, M);
        m_log.D((fromClient ? QStringLiteral("Сервер. \"Quorvel_Ev_Cl_Connect_Center_NotFreeCh. Сервер отправил: \r\n")
                            : QStringLiteral("Сервер отправил планировщику сообщение о свободных каналах: \r\n")) +
                logged(M.MessQuorvelComplete()));
    }
}

void TCentralRouter::onReaderStart(Connection &c, TMessQuorvel &R)
{
    m_log.A(QStringLiteral("Сервер. Рейдер ") + R.MessSender + QStringLiteral(" запустился."));
    if (PeerKindOfName(R.MessSenderName) != TPeerKind::Reader) {
        m_log.A(QStringLiteral("Сервер. Отклонена регистрация рейдера с именем ") + R.MessSenderName +
                QStringLiteral("."));
        return;
    }
    // A reader is running, so the search for its channel is over and the refusals collected for it
    // no longer count.
    NotFreeChList.clear();
    registerPeer(c, R);
    // Needs the record made on the line before. The stored channel is what marks a TCP/IP port
    // busy in GetStatusChanSocket() and what is checked again if the reader vanishes.
    readerChannelLines(*c.record, R.MessBody);
    m_log.D(QStringLiteral("Сервер. Рейдер ") + R.MessSender + QStringLiteral("зарегистрирован."));
    // Schedulers get a notice naming the reader, while the client the reader addressed gets the
    // reader's own message unchanged. Other clients are not told.
    for (Connection *to : newestFirst()) {
        if (kindOf(*to) == TPeerKind::Scheduler) {
            copyNotice(*to, R);
            m_log.D(QStringLiteral("Сервер. Сообщение планировщику о подключении рейдера: \r\n") + R.MessSender);
        } else if (kindOf(*to) == TPeerKind::Client && receiverMatch(*to, R)) {
            send(*to, R);
            m_log.D(QStringLiteral("Сервер. Сообщение клиенту о подключении рейдера: \r\n") +
                    logged(R.MessQuorvelComplete()));
        }
    }
}

void TCentralRouter::onReaderApplyParam(TMessQuorvel &R)
{
    m_log.D(QStringLiteral("Сервер. \"Quorveleader_ApplyParam\". Рейдер применил параметры."));
    for (Connection *c : newestFirst())
        if (kindOf(*c) == TPeerKind::Reader && agentElement(*c, "NAME") == R.MessSenderName) {
            // The reader may have moved to another channel with its new parameters, so the data
            // from its start is overwritten; a later recheck would otherwise go to the old port.
            readerChannelLines(*c->record, R.MessBody);
            break;
        }
    for (Connection *s : ofKind(TPeerKind::Scheduler)) {
        TMessQuorvel O =
            message(ownAgent(), *s, EvIntToStr(Quorveleader_ApplyParam), EvDecoder(Quorveleader_ApplyParam));
        // The 2000 ms after the write hold back whatever is sent to this scheduler next, not the
        // messages to others.
        send(*s, O, 100, 2000);
        m_log.D(QStringLiteral("Сервер. \"Quorveleader_ApplyParam\". Рейдер применил параметры. Сообщение "
                               "планировщику: \r\n") +
                logged(O.MessQuorvelComplete()));
    }
}

// Handles a reader's own end message: the channel is checked again, the schedulers get the message
// or it is kept for them, and the reader's connection is marked so that its coming disconnect is
// not taken for a failure.
void TCentralRouter::onReaderEnd(Connection &c, TMessQuorvel &R)
{
    m_log.A(QStringLiteral("Сервер получил сообщение о завершении работы рейдера.\r\n") + logged(R.MessBody));
    // A reader stopped before its parameters came does not know its device: the scheduler learns it here.
    R.MessBody = withReaderDevice(R.MessSenderName, R.MessBody);
    QString portLine;
    const qsizetype at = R.MessBody.indexOf(QLatin1String("COM="));
    if (at >= 0) {
        // Takes at most 30 characters from the first "COM=" and cuts them at the line's end:
        // "COM=COM3\r\n..." gives "COM=COM3". Without such a text the line stays empty and the
        // channel is found in another way.
        portLine = R.MessBody.mid(at, 30);
        const qsizetype cr = portLine.indexOf(u'\r');
        if (cr >= 0)
            portLine.truncate(cr);
        portLine = portLine.trimmed();
    }
    recheckReaderChannel(R.MessSender, R.MessSenderName, R.MessSenderIP, portLine);
    // The end code reaches every scheduler, wherever it runs.
    const QString readerName = IsReaderName(R.MessSenderName) ? R.MessSenderName : QString();
    const auto schedulers = ofKind(TPeerKind::Scheduler);
    // Kept in the form the reader sent it, with the reader as sender; handOverKeptEnds() fills in
    // the receiver later. A sender that is not a reader gives an empty name, so its message is
    // held in memory only.
    if (schedulers.empty())
        keepEndForSchedulers(readerName, R);
    for (Connection *s : schedulers) {
        TMessQuorvel M = R;
        M.MessReceiver = s->record->SocketName;
        M.GiveMessReceiver(M.MessReceiver);
        send(*s, M);
        m_log.D(QStringLiteral("Сервер отправил сообщение о завершении работы рейдера: \r\n") +
                logged(M.MessQuorvelComplete()));
    }
    // The end has been passed on, so a copy in the file is now superfluous and would be reported a
    // second time after a restart.
    if (!schedulers.empty())
        endHandedOver(readerName);
    if (readerName.isEmpty())
        return;
    // The connection the message came on is preferred. If it belongs to someone else, or has no
    // record, the newest one with the same name and IP is taken.
    Connection *reader = (kindOf(c) == TPeerKind::Reader && agentElement(c, "NAME") == R.MessSenderName) ? &c : nullptr;
    for (Connection *other : newestFirst())
        if (!reader && agentElement(*other, "NAME") == R.MessSenderName && agentElement(*other, "IP") == R.MessSenderIP)
            reader = other;
    if (reader) {
        // The record stays until the socket closes. The flag keeps the disconnect from sending
        // Quorveleader_Stop_Incorrect and from checking the channel a second time.
        reader->record->EndReported = true;
        m_log.F(QStringLiteral("Сервер. Клиент: ") + reader->record->SocketName + QStringLiteral(" отключен."));
        removeListLine(reader->record->SocketName);
    }
}

// Rebuilds the port line of an end message from the stored channel, for readers that sent none.
// Port "5000" of type ctTCPIP gives "COM=IPport:5000"; otherwise both "3" and "COM3" give
// "COM=COM3". An empty port or "0" gives "", meaning the port is unknown.
QString TCentralRouter::portLineOf(const TPropertiesSocket &record)
{
    const QString port = record.SocketCOM_IPport.trimmed();
    if (port.isEmpty() || port == QLatin1String("0"))
        return {};
    if (record.SocketTypeChannel == QLatin1String("ctTCPIP"))
        return QStringLiteral("COM=IPport:") + port;
    return QStringLiteral("COM=") + (port.startsWith(QLatin1String("COM")) ? port : QStringLiteral("COM") + port);
}

// Has the channel of an ended reader checked on the PC where the reader ran. Another PC is reached
// by message through its clients; on this PC the attached client is called directly. Without an IP
// nothing can be located and nothing is done.
void TCentralRouter::recheckReaderChannel(const QString &readerAgent, const QString &readerName,
                                          const QString &readerIP, const QString &portLine)
{
    if (!isLocalAddress(readerIP)) {
        if (readerIP.isEmpty())
            return;
        for (Connection *client : ofKind(TPeerKind::Client)) {
            if (agentElement(*client, "IP") != readerIP)
                continue;
            // With a known port just that connection is checked; otherwise the clients there are
            // asked to check their free channels.
            const int code = portLine.isEmpty() ? Quorvel_Ev_Cl_Connect_Center_VerifyConnectFree
                                                : _Quorvel_Ev_VerifyOneConnection;
            TMessQuorvel O = message(readerAgent, *client, EvIntToStr(code), EvDecoder(code), portLine);
            send(*client, O);
            m_log.D(QStringLiteral("Сервер отправил сообщение о проверке каналов после завершения работы рейдера: \r\n") +
                    logged(O.MessQuorvelComplete()));
        }
        return;
    }
    if (!m_client)
        return;
    if (!portLine.isEmpty()) {
        m_log.DM(QStringLiteral("Сервер проверка канала: ") + portLine);
        // Passes what follows the first '=', so "COM=COM3" frees "COM3".
        m_client->FreeChannel(portLine.mid(portLine.indexOf(u'=') + 1));
    }
    // Called even when the port is unknown: the client holds the port it granted to a reader by
    // name and can still release it.
    m_client->ReaderEnded(readerName);
}

// Makes a readable caption of an agent string: kind and name, then IP and port where present. Text
// that does not start with "NAME:" is returned as it is. Kinds are told by the beginning of the
// name here, looser than in PeerKindOfName(), since the result is only shown; an unknown kind
// leaves the bare name.
QString AgentCaption(const QString &agent)
{
    if (!agent.startsWith(QLatin1String("NAME:")))
        return agent;
    TMessQuorvel parts;
    parts.GiveMessSender(agent);
    const QString name = parts.MessSenderName;
    QString kind;
    if (name.startsWith(QLatin1String(Quorvel_Scheduler)))
        kind = QStringLiteral("Планировщик");
    else if (name.startsWith(QLatin1String(Quorvel_Connect_CenterCl)))
        kind = QStringLiteral("Менеджер связи");
    else if (name.startsWith(QLatin1String(Quorveleader)))
        kind = QStringLiteral("Считыватель");
    QString caption = kind.isEmpty() ? name : kind + u' ' + name;
    if (!parts.MessSenderIP.isEmpty())
        caption += QStringLiteral(", IP ") + parts.MessSenderIP;
    if (!parts.MessSenderPORT.isEmpty())
        caption += QStringLiteral(", порт ") + parts.MessSenderPORT;
    return caption;
}

// Picks an address in order of preference: the one from GetIP(), the first IPv4 address other than
// loopback on an interface that is up, a loopback address found on the way, and last a fixed one.
// The result is therefore not empty, but it can differ from LocalAddress, which holds only what
// GetIP() gave.
QString LocalAddressShown()
{
    const QString named = common::GetIP();
    if (!named.isEmpty())
        return named;
    QString loopback;
    for (const QNetworkInterface &nic : QNetworkInterface::allInterfaces()) {
        if (!(nic.flags() & QNetworkInterface::IsUp))
            continue;
        for (const QNetworkAddressEntry &entry : nic.addressEntries()) {
            const QHostAddress a = entry.ip();
            if (a.protocol() != QAbstractSocket::IPv4Protocol)
                continue;
            if (!a.isLoopback())
                return a.toString();
            loopback = a.toString();
        }
    }
    return loopback.isEmpty() ? QStringLiteral("127.0.0.1") : loopback;
}

}  // namespace quorvel::acquisition
