#include "platform/FileLocks.h"

#include <QFile>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quorvel::platform {

namespace {

int openFile(const QString &fileName, int flags)
{
    return ::open(QFile::encodeName(fileName).constData(), flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
}

bool lockedByWriter(int fd)
{
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        ::flock(fd, LOCK_UN);
        return false;
    }
    return errno == EWOULDBLOCK;
}

// A write lease is granted only while no other descriptor of the file is open anywhere. Should another
// process open the file during the instant the lease is held, the break notice is SIGURG, which is ignored
// by default, instead of SIGIO, which would end this process.
bool openElsewhere(int fd)
{
    if (::fcntl(fd, F_SETSIG, SIGURG) != 0)
        return false;
    if (::fcntl(fd, F_SETLEASE, F_WRLCK) == 0) {
        ::fcntl(fd, F_SETLEASE, F_UNLCK);
        return false;
    }
    return errno == EAGAIN;
}

struct Fd
{
    int fd;
    ~Fd()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

}  // namespace

ReadoutFileLock::ReadoutFileLock(const QString &fileName)
{
    m_fd = ::open(QFile::encodeName(fileName).constData(), O_RDONLY | O_CLOEXEC);
    if (m_fd >= 0 && ::flock(m_fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

ReadoutFileLock::~ReadoutFileLock()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool isReadoutFileLocked(const QString &fileName)
{
    const Fd f{openFile(fileName, O_RDONLY)};
    return f.fd >= 0 && lockedByWriter(f.fd);
}

bool isFileBusy(const QString &fileName)
{
    Fd f{openFile(fileName, O_RDWR)};
    if (f.fd < 0)
        f.fd = openFile(fileName, O_RDONLY);
    if (f.fd < 0)
        return false;
    return lockedByWriter(f.fd) || openElsewhere(f.fd);
}

bool isFileReadyForUse(const QString &fileName)
{
    const Fd f{openFile(fileName, O_RDWR)};
    if (f.fd < 0)
        return false;
    struct stat st{};
    if (::fstat(f.fd, &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    return !lockedByWriter(f.fd) && !openElsewhere(f.fd);
}

}  // namespace quorvel::platform
