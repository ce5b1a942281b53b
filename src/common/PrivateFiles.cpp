/*
 * Creates files and folders whose permission bits come from a reference or are limited to the
 * owner, and clears away private work folders. CreateEmptyFileLike and CopyFileLike both build on
 * CreateNewFile, whose open descriptor the caller has to close; the two folder functions share
 * ensureFolder. PrivateFolder writes the process id into the folder's name, and
 * RemoveAbandonedFolders reads it back from there to learn whether the maker still runs. Failures
 * come back as a return value with an optional reason.
 */
#include "common/PrivateFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <csignal>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quorvel::common {

namespace {

QString systemError(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

void setError(QString *error, const QString &text)
{
    if (error)
        *error = text;
}

// write may take fewer bytes than offered, so the loop moves on by the count taken until nothing
// is left. A call that a signal interrupted is repeated. After false, errno holds the reason,
// which CopyFileLike picks up.
bool writeAll(int fd, const char *data, qint64 size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size_t(size));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        size -= n;
    }
    return true;
}

}  // namespace

unsigned FileModeOf(const QString &reference)
{
    struct stat st;
    if (::stat(QFile::encodeName(reference).constData(), &st) != 0)
        return 0600;
    return unsigned(st.st_mode & 0777);
}

int CreateNewFile(const QString &path, unsigned mode, QString *error)
{
    const QByteArray name = QFile::encodeName(path);
    // O_CLOEXEC keeps the descriptor from passing to programs that this process starts with exec.
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode_t(mode));
    if (fd < 0) {
        setError(error, path + QStringLiteral(": ") + systemError(errno));
        return -1;
    }
    // The umask may have narrowed the mode; it is never widened beyond `mode`.
    if (::fchmod(fd, mode_t(mode)) != 0) {
        // close and unlink may change errno, so the reason is saved before them.
        const int code = errno;
        ::close(fd);
        ::unlink(name.constData());
        setError(error, path + QStringLiteral(": ") + systemError(code));
        return -1;
    }
    return fd;
}

bool CreateEmptyFileLike(const QString &path, const QString &reference, QString *error)
{
    const int fd = CreateNewFile(path, FileModeOf(reference), error);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

bool CopyFileLike(const QString &source, const QString &target, const QString &reference, QString *error)
{
    QFile in(source);
    // The source is opened before the target is made, so an unreadable source leaves no empty
    // target behind.
    if (!in.open(QIODevice::ReadOnly)) {
        setError(error, source + QStringLiteral(": ") + in.errorString());
        return false;
    }
    const int fd = CreateNewFile(target, FileModeOf(reference), error);
    if (fd < 0)
        return false;
    char buffer[1 << 16];
    bool ok = true;
    qint64 n = 0;
    while (ok && (n = in.read(buffer, sizeof buffer)) > 0)
        ok = writeAll(fd, buffer, n);
    // Saved before close can change it: a failed writeAll left its reason here.
    const int code = errno;
    // read returns 0 at the end of the file and -1 on an error, so only a loop that stopped at 0
    // has copied everything.
    ok = ok && n == 0;
    if (::close(fd) != 0)
        ok = false;
    // CreateNewFile refuses an existing name, so the file removed here is the one this call made.
    if (!ok) {
        ::unlink(QFile::encodeName(target).constData());
        setError(error, target + QStringLiteral(": ") + (n < 0 ? in.errorString() : systemError(code)));
    }
    return ok;
}

namespace {

// Makes the folder and its missing parents with `mode`; an existing folder of this user whose mode differs from
// `mode` in `fixed` bits gets `mode`.
bool ensureFolder(const QString &folder, unsigned mode, unsigned fixed, QString *error)
{
    const QString path = QDir::cleanPath(QDir(folder).absolutePath());
    QStringList missing;
    // Walks up to the nearest existing ancestor and puts each missing folder in front, so parents
    // are made before children: for /a/b/c with only /a present the list is /a/b, /a/b/c.
    for (QString at = path; !at.isEmpty() && !QFileInfo::exists(at); at = QFileInfo(at).path()) {
        missing.prepend(at);
        // The root is its own parent, so the walk has to stop there.
        if (at == QFileInfo(at).path())
            break;
    }
    for (const QString &make : missing) {
        const QByteArray name = QFile::encodeName(make);
        // EEXIST is no failure, because another run may have made the folder since the check
        // above.
        if (::mkdir(name.constData(), mode_t(mode)) != 0 && errno != EEXIST) {
            setError(error, make + QStringLiteral(": ") + systemError(errno));
            return false;
        }
        // The umask only narrows: the mode whatever it is.
        ::chmod(name.constData(), mode_t(mode));
    }
    struct stat st;
    const QByteArray name = QFile::encodeName(path);
    // lstat looks at the entry itself, so a link in the folder's place is refused even when it
    // leads to a folder.
    if (::lstat(name.constData(), &st) != 0) {
        setError(error, path + QStringLiteral(": ") + systemError(errno));
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        setError(error, path + QStringLiteral(": ") + systemError(ENOTDIR));
        return false;
    }
    // The XOR leaves the bits that differ, and `fixed` picks those that matter. With mode 0700 and
    // fixed 022, a 0755 folder gives 0055 & 022 = 0 and stays as it is, while 0775 gives 0075 &
    // 022 = 020 and is changed.
    if (st.st_uid == ::geteuid() && ((st.st_mode ^ mode) & fixed) != 0)
        ::chmod(name.constData(), mode_t(mode));
    return true;
}

}  // namespace

bool EnsurePrivateFolder(const QString &folder, QString *error)
{
    return ensureFolder(folder, 0700, 022, error);
}

bool EnsureFolderLike(const QString &folder, const QString &reference, QString *error)
{
    struct stat st;
    const unsigned mode = ::stat(QFile::encodeName(reference).constData(), &st) == 0 ? unsigned(st.st_mode & 0777) : 0700;
    return ensureFolder(folder, mode, 0777, error);
}

PrivateFolder::PrivateFolder(const QString &parent, const QString &prefix)
{
    QByteArray pattern = QFile::encodeName(QDir(parent).filePath(QLatin1Char('.') + prefix + QLatin1Char('-') +
                                                                 QString::number(::getpid()) + QStringLiteral("-XXXXXX")));
    // mkdtemp replaces the six X in the buffer itself, so the pattern must be modifiable and holds
    // the real name on success.
    if (::mkdtemp(pattern.data()))
        m_path = QFile::decodeName(pattern);
    else
        m_error = QDir::toNativeSeparators(parent) + QStringLiteral(": ") + systemError(errno);
}

PrivateFolder::~PrivateFolder()
{
    // The path is empty after a failed creation or release(). QDir takes an empty path as the
    // current folder, which would then be deleted.
    if (!m_path.isEmpty())
        QDir(m_path).removeRecursively();
}

QString PrivateFolder::filePath(const QString &name) const
{
    return QDir(m_path).filePath(name);
}

int RemoveAbandonedFolders(const QString &parent, const QString &prefix)
{
    const QString start = QLatin1Char('.') + prefix + QLatin1Char('-');
    int removed = 0;
    const QStringList names = QDir(parent).entryList({start + QLatin1Char('*')}, QDir::Dirs | QDir::Hidden | QDir::NoSymLinks);
    for (const QString &name : names) {
        // The id stands between the prefix and the next dash: in ".quorvel-4711-Ab3xYz" the start
        // is 9 characters long, the dash is at 13, and the 4 characters between give 4711.
        const qsizetype dash = name.indexOf(QLatin1Char('-'), start.size());
        bool ok = false;
        const qint64 pid = name.mid(start.size(), dash - start.size()).toLongLong(&ok);
        // Names without a valid id are left alone, and so are this process's own folders, which a
        // PrivateFolder may still be using.
        if (dash < 0 || !ok || pid <= 0 || pid == ::getpid())
            continue;
        // A process that runs (or one of another user's that this user may not signal) keeps its folder.
        if (::kill(pid_t(pid), 0) == 0 || errno != ESRCH)
            continue;
        const QString path = QDir(parent).filePath(name);
        struct stat st;
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
            continue;
        // A folder that could be removed only in part is not counted.
        if (QDir(path).removeRecursively())
            ++removed;
    }
    return removed;
}

}  // namespace quorvel::common
