// A read-out file dropped by another user (mode 0644): the test process may read it but not open it for
// writing. A test running as root sees it so only while it holds a NoFileOverride on its thread.
#pragma once

#include <QFile>
#include <QString>

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace quorvel::testing {

// Gives the file to another user with mode 0644 (as root), or makes it read-only (as anyone else).
inline bool makeForeign(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    if (::geteuid() == 0 && ::chown(name.constData(), 65534, 65534) != 0)
        return false;
    QFile::Permissions mode = QFile::ReadOwner | QFile::ReadUser | QFile::ReadGroup | QFile::ReadOther;
    if (::geteuid() == 0)
        mode |= QFile::WriteOwner | QFile::WriteUser;
    return QFile::setPermissions(path, mode);
}

// While it lives, this thread of a root process no longer overrides file permissions (CAP_DAC_OVERRIDE), so
// it meets other users' files as an ordinary user does. Does nothing for an ordinary user.
class NoFileOverride
{
public:
    NoFileOverride()
    {
        if (::geteuid() != 0 || ::syscall(SYS_capget, &m_header, m_saved) != 0)
            return;
        __user_cap_data_struct reduced[2] = {m_saved[0], m_saved[1]};
        reduced[0].effective &= ~(1u << CAP_DAC_OVERRIDE);
        m_active = ::syscall(SYS_capset, &m_header, reduced) == 0;
    }
    ~NoFileOverride()
    {
        if (m_active)
            ::syscall(SYS_capset, &m_header, m_saved);
    }
    NoFileOverride(const NoFileOverride &) = delete;
    NoFileOverride &operator=(const NoFileOverride &) = delete;

private:
    __user_cap_header_struct m_header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct m_saved[2] = {};
    bool m_active = false;
};

}  // namespace quorvel::testing
