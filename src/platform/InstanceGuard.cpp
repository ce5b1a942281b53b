/*
 * Counts the running instances of a program by taking the first free lock among numbered slot
 * files. An instance that finds all slots taken reads the window id from slot 0 and asks that
 * window over the bus to come forward. The lock lives as long as the open descriptor, so whoever
 * owns the guard decides how long the instance counts.
 */
#include "platform/InstanceGuard.h"

#include <QCryptographicHash>
#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <system_error>
#include <unistd.h>

#include "platform/FirebirdEnvironment.h"
#include "platform/MessageBus.h"

namespace quorvel::platform {

namespace {

// Hashing gives every path a short file name without separators: 20 hex digits of the SHA-1.
// Asking for the bus folder also creates it, so the slot files can be opened afterwards.
QString slotBase(const QString &programPath)
{
    const QByteArray key = QString(programPath).remove(u'\\').toLower().toUtf8();
    return busFolder() + QStringLiteral("/instance-")
           + QString::fromLatin1(QCryptographicHash::hash(key, QCryptographicHash::Sha1).toHex().left(20));
}

QString slotFile(const QString &base, int slot)
{
    return base + u'-' + QString::number(slot) + QStringLiteral(".lock");
}

}  // namespace

InstanceGuard::InstanceGuard(const QString &programPath, int maxInstances, qint32 windowId)
    : m_base(slotBase(programPath))
{
    // A maximum of zero or less still leaves one slot.
    for (int slot = 0; slot < std::max(maxInstances, 1); ++slot) {
        const QByteArray path = QFile::encodeName(slotFile(m_base, slot));
        // Close-on-exec keeps started programs from inheriting the descriptor, which would hold
        // the slot after this process ends.
        const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0)
            throw std::system_error(errno, std::generic_category(), "CheckPreviousInstance: " + path.toStdString());
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            m_fd = fd;
            if (slot == 0) {
                const QByteArray id = QByteArray::number(windowId);
                // Cut to nothing first, as a shorter id would otherwise leave digits of an older
                // one behind it.
                if (::ftruncate(fd, 0) == 0)
                    (void)!::pwrite(fd, id.constData(), size_t(id.size()), 0);
            }
            return;
        }
        ::close(fd);
    }
}

InstanceGuard::~InstanceGuard()
{
    // The slot file itself stays on disk for the next instance to lock.
    if (m_fd >= 0)
        ::close(m_fd);  // releases the slot
}

qint32 InstanceGuard::firstWindowId() const
{
    QFile f(slotFile(m_base, 0));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    bool ok = false;
    // An empty or unreadable text also gives -1, which raiseBusWindow turns down.
    const qint32 id = f.read(32).trimmed().toInt(&ok);
    return ok ? id : -1;
}

bool CheckPreviousInstance(qint32 windowId, int maxInstances, const QString &programPath)
{
    // Keeps the lock after the function returns. The lock belongs to the open descriptor, so a
    // second call in the same process competes with this guard for a slot.
    static std::unique_ptr<InstanceGuard> held;
    auto guard = std::make_unique<InstanceGuard>(programPath.isEmpty() ? executablePath() : programPath,
                                                 maxInstances, windowId);
    if (guard->counted()) {
        held = std::move(guard);
        return false;
    }
    raiseBusWindow(guard->firstWindowId());
    return true;
}

}  // namespace quorvel::platform
