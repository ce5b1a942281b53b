/*
 * Carries short text lines between programs through one local socket per window, with a JSON entry
 * file beside it for lookup. A sender reads the entries, drops those whose process or socket is
 * gone, connects to each chosen window, writes one line and hangs up. On the other side BusWindow
 * accepts the connection, parses complete lines and turns them into signals from its event loop.
 * Both files are named after the window id, so the id alone leads to the socket and the entry.
 */
#include "platform/MessageBus.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QSaveFile>
#include <QFileInfo>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <unistd.h>

namespace quorvel::platform {

namespace {

constexpr int kConnectMs = 500;
constexpr int kWriteMs = 500;
const QString kEntrySuffix = QStringLiteral(".win");
const QString kSocketSuffix = QStringLiteral(".sock");

QString entryPath(qint32 id)
{
    return busFolder() + u'/' + QString::number(id) + kEntrySuffix;
}

QString socketPath(qint32 id)
{
    return busFolder() + u'/' + QString::number(id) + kSocketSuffix;
}

// Signal 0 delivers nothing and only tests for existence; EPERM means the process exists but
// belongs to someone else. Zero and negative values are refused first because kill takes them as
// process groups.
bool processAlive(qint64 pid)
{
    return pid > 0 && (::kill(pid_t(pid), 0) == 0 || errno == EPERM);
}

void removeEntry(qint32 id)
{
    QFile::remove(entryPath(id));
    QFile::remove(socketPath(id));
}

// Text that is not a JSON object yields no entry. A missing id becomes -1 and a missing pid 0,
// values the lookups below reject.
std::optional<BusWindowInfo> readEntry(const QString &file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QJsonObject o = QJsonDocument::fromJson(f.readAll()).object();
    if (o.isEmpty())
        return std::nullopt;
    BusWindowInfo info;
    info.id = o.value(QStringLiteral("id")).toInt(-1);
    info.pid = o.value(QStringLiteral("pid")).toInteger();
    info.className = o.value(QStringLiteral("class")).toString();
    info.caption = o.value(QStringLiteral("caption")).toString();
    const QJsonArray g = o.value(QStringLiteral("geometry")).toArray();
    if (g.size() == 4)
        info.geometry = QRect(g[0].toInt(), g[1].toInt(), g[2].toInt(), g[3].toInt());
    return info;
}

// Delivers one line to a window; an entry whose socket refuses is dropped.
bool deliver(qint32 id, const QByteArray &line)
{
    QLocalSocket socket;
    socket.connectToServer(socketPath(id));
    if (!socket.waitForConnected(kConnectMs)) {
        // Only these two errors show that nobody listens. After a timeout the entry stays, since
        // the window may merely be slow.
        if (socket.error() == QLocalSocket::ConnectionRefusedError || socket.error() == QLocalSocket::ServerNotFoundError)
            removeEntry(id);
        return false;
    }
    socket.write(line);
    // The wait also returns false when nothing is left to write, so an empty buffer counts as
    // written. True means the line was handed to the socket, not that the receiver has acted on
    // it.
    const bool written = socket.waitForBytesWritten(kWriteMs) || socket.bytesToWrite() == 0;
    socket.disconnectFromServer();
    return written;
}

// Code 5 with 1 and 0 becomes "P 5 1 0" and a line feed. The line feed is needed because the
// receiver acts on complete lines only.
QByteArray postLine(int code, qint64 wParam, qint64 lParam)
{
    return "P " + QByteArray::number(code) + ' ' + QByteArray::number(wParam) + ' ' + QByteArray::number(lParam) + '\n';
}

const QByteArray kRaiseLine = "R\n";
const QByteArray kAliveAnswer = "alive\n";

// Works on the list busWindows returned, so deliver may remove entry files while the loop runs.
template <typename Match>
int deliverToAll(Match match, const QByteArray &line)
{
    int reached = 0;
    for (const BusWindowInfo &w : busWindows())
        if (match(w) && deliver(w.id, line))
            ++reached;
    return reached;
}

}  // namespace

QString busFolder()
{
    QString folder = qEnvironmentVariable("QUORVEL_BUS_DIR");
    if (folder.isEmpty()) {
        QString base = qEnvironmentVariable("XDG_RUNTIME_DIR");
        // The fallback in the temporary folder carries the user's number, so users do not share a
        // bus.
        if (base.isEmpty() || !QFileInfo(base).isDir())
            base = QDir::tempPath() + QStringLiteral("/quorvel-") + QString::number(::getuid());
        folder = base + QStringLiteral("/quorvel-bus");
    }
    QDir().mkpath(folder);
    // Only the owner may list or enter the folder; this is set again at every call.
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return folder;
}

QString busWindowSocketPath(qint32 id)
{
    return socketPath(id);
}

BusWindow::BusWindow(const QString &className, const QString &caption, QObject *parent) : QObject(parent)
{
    static std::atomic<int> serial{0};
    m_info.pid = ::getpid();
    m_info.className = className;
    m_info.caption = caption;
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    // Ids are the process id times 256 plus a number of this process, so they stay unique among live programs.
    for (int attempt = 0; attempt < 255; ++attempt) {
        // The first window of process 1000 gets 1000 * 256 + 0 + 1 = 256001. The added number
        // stays between 1 and 255 and so never reaches the range of the next process id.
        const qint32 id = qint32(m_info.pid * 256 + (serial++ % 255) + 1);
        const auto existing = readEntry(entryPath(id));
        if (existing && existing->pid == m_info.pid && QFile::exists(socketPath(id)))
            continue;  // a live window of this process
        // A socket file left by a killed program would make listen fail.
        QLocalServer::removeServer(socketPath(id));
        if (m_server->listen(socketPath(id))) {
            m_info.id = id;
            break;
        }
    }
    // When every attempt failed the id stays -1, no entry is written and the object receives
    // nothing.
    if (m_info.id < 0)
        return;
    connect(m_server, &QLocalServer::newConnection, this, &BusWindow::onConnection);
    // Written only once the socket listens, because a reader that finds an entry without a socket
    // deletes it.
    writeEntry();
}

BusWindow::~BusWindow()
{
    if (m_info.id >= 0) {
        m_server->close();
        removeEntry(m_info.id);
    }
}

void BusWindow::setCaption(const QString &caption)
{
    if (caption == m_info.caption)
        return;
    m_info.caption = caption;
    writeEntry();
}

void BusWindow::setGeometry(const QRect &geometry)
{
    if (geometry == m_info.geometry)
        return;
    m_info.geometry = geometry;
    writeEntry();
}

void BusWindow::writeEntry()
{
    // An unregistered window still keeps its new caption or geometry in memory but publishes
    // nothing.
    if (m_info.id < 0)
        return;
    QJsonObject o{{QStringLiteral("id"), m_info.id},
                  {QStringLiteral("pid"), m_info.pid},
                  {QStringLiteral("class"), m_info.className},
                  {QStringLiteral("caption"), m_info.caption}};
    // A rectangle without width or height is left out, and readers then see an empty one.
    if (!m_info.geometry.isEmpty())
        o.insert(QStringLiteral("geometry"), QJsonArray{m_info.geometry.x(), m_info.geometry.y(),
                                                        m_info.geometry.width(), m_info.geometry.height()});
    // The save file replaces the entry in one step at commit, so another program reads the old
    // text or the new one, not a half-written file.
    QSaveFile f(entryPath(m_info.id));
    if (f.open(QIODevice::WriteOnly)) {
        f.write(QJsonDocument(o).toJson(QJsonDocument::Compact));
        f.commit();
    }
}

void BusWindow::onConnection()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readFrom(socket); });
        connect(socket, &QLocalSocket::disconnected, this, [this, socket] {
            // Senders hang up right after writing, so the last lines may still be buffered here. A
            // handler run by this read may already have led to the socket's deletion, hence the
            // check before deleteLater.
            const QPointer<QLocalSocket> alive(socket);
            readFrom(socket);
            if (alive)
                socket->deleteLater();
        });
        // Data may have arrived before readyRead was connected, and no further signal need come
        // for it.
        readFrom(socket);
    }
}

// A handler may run a nested event loop (a modal dialog) in which the peer hangs up and the socket is
// deleted, or in which this window goes away: both are checked after every handler.
void BusWindow::readFrom(QLocalSocket *socket)
{
    const QPointer<QLocalSocket> alive(socket);
    const QPointer<BusWindow> self(this);
    const auto gone = [&] { return !alive || !self; };
    while (!gone() && socket->canReadLine()) {
        // Lines of an unknown form, or with numbers that do not parse, are dropped without an
        // answer.
        const QList<QByteArray> parts = socket->readLine(256).trimmed().split(' ');
        if (parts.value(0) == "R" && parts.size() == 1) {
            emit raiseRequested();
        } else if (parts.value(0) == "A" && parts.size() == 1) {
            socket->write(kAliveAnswer);
        } else if (parts.value(0) == "P" && parts.size() == 4) {
            bool ok[3] = {};
            const int code = parts[1].toInt(&ok[0]);
            const qint64 w = parts[2].toLongLong(&ok[1]);
            const qint64 l = parts[3].toLongLong(&ok[2]);
            if (ok[0] && ok[1] && ok[2])
                emit messageReceived(code, w, l);
        }
    }
    // What remains has no line end yet. Up to 256 bytes are kept for the next readyRead; more ends
    // the connection.
    if (!gone() && socket->bytesAvailable() > 256)
        socket->abort();  // no line of ours is that long
}

QList<BusWindowInfo> busWindows()
{
    QList<BusWindowInfo> result;
    const QDir dir(busFolder());
    for (const QString &name : dir.entryList({u'*' + kEntrySuffix}, QDir::Files)) {
        const auto info = readEntry(dir.filePath(name));
        // The file name must match the id inside, so an entry 7.win that claims id 8 is ignored,
        // though not deleted.
        if (!info || info->id < 0 || name != QString::number(info->id) + kEntrySuffix)
            continue;
        if (!processAlive(info->pid) || !QFile::exists(socketPath(info->id))) {
            removeEntry(info->id);
            continue;
        }
        result << *info;
    }
    // The directory is listed by name, which puts 10.win before 9.win; this sorts by number.
    std::sort(result.begin(), result.end(), [](const auto &a, const auto &b) { return a.id < b.id; });
    return result;
}

std::optional<BusWindowInfo> findBusWindow(qint32 id)
{
    // Callers may pass the -1 of an unknown window, which ends here without touching the disk.
    if (id < 0)
        return std::nullopt;
    // Reads the one entry directly instead of scanning the folder, with the same tests for a live
    // process and an existing socket as busWindows.
    const auto info = readEntry(entryPath(id));
    if (!info || info->id != id)
        return std::nullopt;
    if (!processAlive(info->pid) || !QFile::exists(socketPath(id))) {
        removeEntry(id);
        return std::nullopt;
    }
    return info;
}

bool busWindowExists(qint32 id)
{
    return findBusWindow(id).has_value();
}

bool busWindowWithCaptionExists(const QString &caption)
{
    for (const BusWindowInfo &w : busWindows())
        if (w.caption == caption)
            return true;
    return false;
}

bool postToBusWindow(qint32 id, int code, qint64 wParam, qint64 lParam)
{
    // The lookup comes first, so a dead window's entry is dropped without a connection attempt.
    return busWindowExists(id) && deliver(id, postLine(code, wParam, lParam));
}

int postToBusClass(const QString &className, int code, qint64 wParam, qint64 lParam)
{
    return deliverToAll([&](const BusWindowInfo &w) { return w.className == className; },
                        postLine(code, wParam, lParam));
}

int postToBusCaption(const QString &caption, int code, qint64 wParam, qint64 lParam)
{
    return deliverToAll([&](const BusWindowInfo &w) { return w.caption == caption; }, postLine(code, wParam, lParam));
}

bool raiseBusWindow(qint32 id)
{
    return busWindowExists(id) && deliver(id, kRaiseLine);
}

// True as soon as at least one window with the caption took the line; several windows may share a
// caption.
bool raiseBusWindowByCaption(const QString &caption)
{
    return deliverToAll([&](const BusWindowInfo &w) { return w.caption == caption; }, kRaiseLine) > 0;
}

bool raiseBusWindowsOfProcess(qint64 pid)
{
    return deliverToAll([&](const BusWindowInfo &w) { return w.pid == pid; }, kRaiseLine) > 0;
}

}  // namespace quorvel::platform
