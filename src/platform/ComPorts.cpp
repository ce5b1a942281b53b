/*
 * Maps COM names to serial device paths, lists the ports present, and tests or holds a device
 * through an exclusive flock. Overrides take precedence over the ttyS numbering, so listing and
 * path lookup need the same map. The test and the hold compete for the same lock: while a
 * ComPortHold is held, the test of its device gives 5, even within one process.
 */
#include "platform/ComPorts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace quorvel::platform {

namespace {

QString stripped(const QString &name)
{
  QString n = name.trimmed();
  if (n.startsWith(QLatin1String("\\\\.\\")))
    n = n.mid(4);
  return n;
}

}  // namespace

int comPortNumber(const QString &name)
{
  // COM0, COM01 and numbers above 9999 don't match, so 0 can safely mean "not a COM name" and
  // toInt cannot overflow.
  static const QRegularExpression re(QStringLiteral("^COM([1-9][0-9]{0,3})$"),
                                     QRegularExpression::CaseInsensitiveOption);
  const auto m = re.match(stripped(name));
  return m.hasMatch() ? m.captured(1).toInt() : 0;
}

QString comPortDevicePath(const QString &name, const ComPortMap &overrides)
{
  const QString n = stripped(name);
  const int number = comPortNumber(n);
  if (number > 0) {
    // The key is rebuilt from the number, so "\\.\com3" finds the override "COM3". A blank
    // override falls through to /dev/ttyS2.
    const QString key = QStringLiteral("COM%1").arg(number);
    const auto it = overrides.constFind(key);
    if (it != overrides.constEnd() && !it.value().trimmed().isEmpty())
      return it.value().trimmed();
    return QStringLiteral("/dev/ttyS%1").arg(number - 1);
  }
  if (n.startsWith(QLatin1Char('/')))
    return n;
  return QStringLiteral("/dev/") + n;
}

QStringList availableComPorts(const ComPortMap &overrides)
{
  QStringList out;
  for (auto it = overrides.constBegin(); it != overrides.constEnd(); ++it)
    if (QFileInfo::exists(it.value()))
      out << it.key();
  QDir dev(QStringLiteral("/dev"));
  const QStringList ttys = dev.entryList({QStringLiteral("ttyS*")}, QDir::System | QDir::Files);
  for (const QString &t : ttys) {
    bool ok = false;
    const int n = t.mid(4).toInt(&ok);
    const QString name = QStringLiteral("COM%1").arg(n + 1);
    // An overridden name is already listed and isn't added twice; ttyS0 becomes COM1.
    if (ok && !out.contains(name) && QFileInfo(QStringLiteral("/dev/") + t).exists())
      out << name;
  }
  return out;
}

int comPortOpenTest(const QString &devicePath)
{
  const QByteArray path = QFile::encodeName(devicePath);
  // O_NONBLOCK keeps the open from waiting for a carrier signal, and O_NOCTTY keeps the device
  // from becoming the controlling terminal.
  const int fd = ::open(path.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0)
    return errno == EBUSY ? 5 : (errno ? errno : EIO);  // EBUSY: another holder set TIOCEXCL
  int code = 0;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
    code = errno == EWOULDBLOCK ? 5 : (errno ? errno : EIO);
  else
    ::flock(fd, LOCK_UN);
  ::close(fd);
  return code;
}

QStringList usableComPorts(const ComPortMap &overrides)
{
  QStringList out;
  for (const QString &name : availableComPorts(overrides)) {
    const int test = comPortOpenTest(comPortDevicePath(name, overrides));
    if (test == 0 || test == 5)
      out << name;
  }
  return out;
}

ComPortHold::ComPortHold(const QString &devicePath)
{
  const QByteArray path = QFile::encodeName(devicePath);
  const int fd = ::open(path.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0)
    return;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return;
  }
  // Stored only once the lock is taken, so held() implies both an open device and its lock.
  m_fd = fd;
}

ComPortHold::~ComPortHold()
{
  if (m_fd >= 0) {
    ::flock(m_fd, LOCK_UN);
    ::close(m_fd);
  }
}

}  // namespace quorvel::platform
