/*
 * Drives a Linux serial port through termios behind one order interface. The handle method checks
 * that the driver is in the right state and passes each order on to a method that returns stOK, a
 * driver status or the errno of a failed system call. An fnInit must come first, then fnOpen with
 * a text such as "COM1:9600,E,8,1", and only then sending, receiving and format changes. The
 * descriptor, the current port settings and the last seen error counters are shared by these
 * methods. Descriptors are opened non-blocking, so waiting is done with poll and the driver's
 * clock.
 */
#include "comm/SerialDriver.h"

#include "comm/ComPortMap.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace quorvel::comm {

namespace {

constexpr int kTokenBuffer = 100;

// An empty token gives no value and no error, so the setting the port already has stays. Text that
// is no number sets `bad`, which is never cleared here: one unreadable token is enough to make
// doOpen refuse the whole text.
std::optional<int> number(const QString &token, bool &bad)
{
  if (token.trimmed().isEmpty())
    return std::nullopt;
  bool ok = false;
  const int v = token.trimmed().toInt(&ok);
  if (!ok) {
    bad = true;
    return std::nullopt;
  }
  return v;
}

// B0 stands for a rate that is not in the table. It must not reach the port, since termios takes
// B0 as a request to hang up; toTermios tests for it first.
speed_t speedOf(int baud)
{
  switch (baud) {
  case 50: return B50;
  case 75: return B75;
  case 110: return B110;
  case 134: return B134;
  case 150: return B150;
  case 200: return B200;
  case 300: return B300;
  case 600: return B600;
  case 1200: return B1200;
  case 1800: return B1800;
  case 2400: return B2400;
  case 4800: return B4800;
  case 9600: return B9600;
  case 19200: return B19200;
  case 38400: return B38400;
  case 57600: return B57600;
  case 115200: return B115200;
  case 230400: return B230400;
  case 460800: return B460800;
  case 921600: return B921600;
  default: return B0;
  }
}

// Inverse of speedOf by trying each rate of its table. A port left at a speed outside the table
// reads as 9600, and that rate is then written if the open text names none.
int baudOf(speed_t s)
{
  for (int b : {50, 75, 110, 134, 150, 200, 300, 600, 1200, 1800, 2400, 4800, 9600, 19200, 38400, 57600, 115200,
                230400, 460800, 921600})
    if (speedOf(b) == s)
      return b;
  return 9600;
}

// Fills termios from the settings; false for values no port takes.
bool toTermios(const TPortSettings &s, termios &t)
{
  // The values are tested before `t` is touched, so a refused setting leaves it as the caller read
  // it. Stop bits are a code here: 0 is one stop bit, 1 and 2 both become two.
  const speed_t sp = speedOf(s.baud);
  if (sp == B0 || s.byteSize < 5 || s.byteSize > 8 || s.parity < pcNone || s.parity > pcSpace || s.stopBits < 0 ||
      s.stopBits > 2)
    return false;
  // Raw mode turns off echo, line editing and CR/LF translation, which would change binary data on
  // its way through.
  cfmakeraw(&t);
  cfsetispeed(&t, sp);
  cfsetospeed(&t, sp);
  // CLOCAL makes the kernel ignore the carrier line; line checks are left to checkLines, and only
  // when svControlLines asks for them.
  t.c_cflag |= CLOCAL | CREAD;
  t.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
  t.c_cflag |= s.byteSize == 5 ? CS5 : s.byteSize == 6 ? CS6 : s.byteSize == 7 ? CS7 : CS8;
  switch (s.parity) {
  case pcOdd: t.c_cflag |= PARENB | PARODD; break;
  case pcEven: t.c_cflag |= PARENB; break;
  // With CMSPAR the parity bit is constant, and PARODD then selects mark instead of space.
  case pcMark: t.c_cflag |= PARENB | CMSPAR | PARODD; break;
  case pcSpace: t.c_cflag |= PARENB | CMSPAR; break;
  default: break;
  }
  if (s.stopBits != 0)  // one and a half stop bits exist only as two here
    t.c_cflag |= CSTOPB;
  t.c_iflag &= ~(INPCK | IGNPAR | PARMRK | ISTRIP | IXON | IXOFF | IXANY);
  // With INPCK set and IGNPAR and PARMRK off, the kernel delivers a byte with a parity error as a
  // zero byte; the error itself is learnt from the counters in queryCommErrors.
  if (s.checkParity && s.parity != pcNone)
    t.c_iflag |= INPCK;
  // With both at zero a read returns at once with what is there, so the time-outs come from the
  // loops in doSend and doReceive alone.
  t.c_cc[VMIN] = 0;
  t.c_cc[VTIME] = 0;
  return true;
}

// Gives doOpen its starting values: whatever the open text leaves out keeps the port's present
// setting.
TPortSettings fromTermios(const termios &t)
{
  TPortSettings s;
  s.baud = baudOf(cfgetospeed(&t));
  const tcflag_t size = t.c_cflag & CSIZE;
  s.byteSize = size == CS5 ? 5 : size == CS6 ? 6 : size == CS7 ? 7 : 8;
  if (!(t.c_cflag & PARENB))
    s.parity = pcNone;
  else if (t.c_cflag & CMSPAR)
    s.parity = (t.c_cflag & PARODD) ? pcMark : pcSpace;
  else
    s.parity = (t.c_cflag & PARODD) ? pcOdd : pcEven;
  s.stopBits = (t.c_cflag & CSTOPB) ? 2 : 0;
  s.checkParity = (t.c_iflag & INPCK) != 0;
  return s;
}

}  // namespace

// Splits "port:baud,parity,size,stop,options". For "COM1:9600,E,8,1,TO2000" the port is COM1, the
// baud rate 9600, the parity code 2, the size 8, the stop code 0 and the time-out 2000 ms. The
// first four tokens count by position and may be empty; from the fifth on, IGP and TO may stand in
// either order and unknown words are passed over.
TOpenText parseOpenText(const QString &text)
{
  TOpenText out;
  const qsizetype colon = text.indexOf(QLatin1Char(':'));
  out.port = (colon < 0 ? text : text.left(colon)).trimmed();
  if (colon < 0)
    return out;
  const QStringList tokens = text.mid(colon + 1).split(QLatin1Char(','));
  for (qsizetype i = 0; i < tokens.size(); ++i) {
    const QString tok = tokens.at(i).left(kTokenBuffer).trimmed();
    switch (i) {
    case 0: out.baud = number(tok, out.bad); break;
    case 1:
      if (!tok.isEmpty()) {
        // The letter's position in the string is used as the parity code (N is 0, E is 2), so the
        // order of the letters must match the pc constants.
        const qsizetype at = QStringLiteral("NOEMS").indexOf(tok.at(0).toUpper());
        out.parity = at < 0 ? int(pcUnknown) : int(at);
      }
      break;
    case 2: out.byteSize = number(tok, out.bad); break;
    case 3:
      // The text gives a count, the settings a code: 1 becomes 0, 2 becomes 1. A 0 becomes -1,
      // which toTermios refuses.
      if (auto n = number(tok, out.bad))
        out.stopBits = *n - 1;
      break;
    default:
      if (tok.startsWith(QLatin1String("IGP"), Qt::CaseInsensitive)) {
        out.ignoreParity = true;
      } else if (tok.startsWith(QLatin1String("TO"), Qt::CaseInsensitive)) {
        if (auto n = number(tok.mid(2), out.bad))
          out.timeOut = *n;
      }
      break;
    }
  }
  return out;
}

TSerialDriver::TSerialDriver(Clock *clock, const QString &programDir, TTraceLog *trace)
    : m_clock(clock ? clock : &Clock::system()), m_programDir(programDir), m_trace(trace)
{
  if (m_programDir.isEmpty() && QCoreApplication::instance())
    m_programDir = QCoreApplication::applicationDirPath();
  // Tracing starts only if this control file exists in the program directory and LogInit accepts
  // it; without a trace object the flag is left alone.
  const QString control = QDir(m_programDir).filePath(QStringLiteral("TRRS232.TXT"));
  if (m_trace && !m_programDir.isEmpty() && QFileInfo::exists(control))
    gbo_TraceLog = m_trace->LogInit(control);
}

TSerialDriver::~TSerialDriver()
{
  if (mca_hCom >= 0)
    doClose();
}

TSerialDriver &TSerialDriver::instance()
{
  static TSerialDriver driver;
  return driver;
}

bool TSerialDriver::isOpenState() const
{
  return (mse_State & isInitialized) && (mse_State & isOpen);
}

int TSerialDriver::handle(int fn, QString &Str, qint64 &P1, qint64 &P2, const TDriverPtr &ptr)
{
  switch (fn) {
  case fnInit:
    // A repeated fnInit closes an open port first, because the state is overwritten below and the
    // descriptor would otherwise stay open behind a state that says closed.
    if (mca_hCom >= 0)
      doClose();
    mpf_Idle = nullptr;
    mse_State = isInitialized;
    mbo_TestParity = true;
    mse_CheckModem = 0;
    mca_Error = 0;
    return stOK;
  case fnOpen:
    if (!(mse_State & isInitialized))
      return stNotInitialized;
    return doOpen(Str);
  case fnSend:
    if (!isOpenState())
      return stNotOpened;
    return doSend(Str, P1, P2);
  case fnReceive:
    if (!isOpenState())
      return stNotOpened;
    return doReceive(Str, P1, P2);
  case fnClear:
    if (!isOpenState())
      return stNotOpened;
    return doClear(P1);
  case fnClose:
    if (!isOpenState())
      return stNotOpened;
    doClose();
    return stOK;
  case fnEnd:
    if (!(mse_State & isInitialized))
      return stNotInitialized;
    if (mca_hCom >= 0)
      doClose();
    mse_State &= ~unsigned(isInitialized);
    return stOK;
  case fnGetStatus:
    // The mask is the last one stored and reading it does not clear it. A send or a clear
    // overwrites it even with zero, a receive only when new errors were counted.
    P2 = mca_Error;
    P1 = mse_State;
    return stOK;
  case fnGetPropertys:
    P2 = kVersion;
    P1 = prNone;
    return stOK;
  case fnSetSingleValue:
    if (!isOpenState())
      return stNotOpened;
    return doSetSingleValue(quint32(P1), qint32(P2), ptr);
  case fnSpecialFunc1:
    if (!isOpenState())
      return stNotOpened;
    // On an open port the return value is the number of bytes waiting, not a status.
    return bytesWaiting();
  case fnSpecialFunc2:
    // P1 = 0 asks whether a log is active, with the answer in P2; P1 = 1 switches tracing on (P2 =
    // 1) or off. Neither needs an open port. The start line is written after the flag is set and
    // the stop line before it is cleared, since trace() is silent while the flag is off.
    if (qint32(P1) == 0) {
      P2 = m_trace && m_trace->IsLogActive() ? 1 : 0;
    } else if (qint32(P1) == 1) {
      if (qint32(P2) == 1) {
        if (m_trace && m_trace->IsLogActive()) {
          gbo_TraceLog = true;
          trace(QStringLiteral("Start Log"));
        }
      } else {
        trace(QStringLiteral("Stop Log"));
        gbo_TraceLog = false;
      }
    }
    return stOK;
  default:
    return stOrderUnkown;
  }
}

QString TSerialDriver::portMapFile() const
{
  return QDir(m_programDir).filePath(QStringLiteral("Quorvel.ini"));
}

int TSerialDriver::doOpen(const QString &text)
{
  if (mca_hCom >= 0)
    doClose();
  mse_CheckModem = 0;
  const TOpenText p = parseOpenText(text);
  m_devicePath = comPortDevicePath(p.port, portMapFile());
  trace(QStringLiteral("Opening:%1").arg(m_devicePath));

  // O_NONBLOCK keeps the open from waiting for a carrier, as CLOCAL may not be set yet; O_NOCTTY
  // keeps the port from becoming the program's controlling terminal.
  const int fd = ::open(m_devicePath.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0)
    return stNotOpen;
  // The lock is advisory and stops only programs that also use flock; TIOCEXCL below additionally
  // makes later opens by unprivileged programs fail.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {  // not shared
    ::close(fd);
    return stNotOpen;
  }
  ::ioctl(fd, TIOCEXCL);
  // Stored before the remaining steps so that doClose can release the port on each failure below.
  mca_hCom = fd;

  mwo_TimeOut = 500;
  termios t{};
  if (::tcgetattr(fd, &t) != 0) {
    // Saved first, because the calls in doClose may change errno.
    const int err = errno;
    doClose();
    return err ? err : ERROR_INVALID_PARAMETER;
  }
  TPortSettings s = fromTermios(t);
  s.checkParity = true;
  mbo_TestParity = true;
  if (p.baud)
    s.baud = *p.baud;
  if (p.parity)
    s.parity = *p.parity;
  if (p.byteSize)
    s.byteSize = *p.byteSize;
  if (p.stopBits)
    s.stopBits = *p.stopBits;
  if (p.ignoreParity) {
    s.checkParity = false;
    mbo_TestParity = false;
  }
  if (p.timeOut)
    mwo_TimeOut = *p.timeOut;
  m_dcb = s;
  if (p.bad || !writeSettings()) {
    doClose();
    return ERROR_INVALID_PARAMETER;
  }
  // Drops what was received under the old settings and takes the current error counts as the
  // baseline, so that errors counted earlier do not fail the first send or receive.
  doClear(3);
  raiseLines(true);
  // Set last: until here isOpenState() is false.
  mse_State |= isOpen;
  return stOK;
}

bool TSerialDriver::writeSettings()
{
  // Starts from the port's current flags, so that bits toTermios does not manage keep their
  // values.
  termios t{};
  if (mca_hCom < 0 || ::tcgetattr(mca_hCom, &t) != 0)
    return false;
  if (!toTermios(m_dcb, t))
    return false;
  if (::tcsetattr(mca_hCom, TCSANOW, &t) == 0)
    return true;
  // A pseudo terminal keeps 8 data bits without parity whatever it is asked, and the kernel refuses with
  // EINVAL a request of which it could take nothing. The port is set as far as it can be when everything
  // but those format bits is as requested.
  termios now{};
  if (errno != EINVAL || ::tcgetattr(mca_hCom, &now) != 0)
    return false;
  constexpr tcflag_t format = CSIZE | PARENB;
  return now.c_iflag == t.c_iflag && now.c_oflag == t.c_oflag && now.c_lflag == t.c_lflag &&
         (now.c_cflag & ~format) == (t.c_cflag & ~format) && cfgetispeed(&now) == cfgetispeed(&t) &&
         cfgetospeed(&now) == cfgetospeed(&t) && std::equal(std::begin(now.c_cc), std::end(now.c_cc), std::begin(t.c_cc));
}

void TSerialDriver::raiseLines(bool up)
{
  int bits = TIOCM_DTR | TIOCM_RTS;
  ::ioctl(mca_hCom, up ? TIOCMBIS : TIOCMBIC, &bits);
}

void TSerialDriver::doClose()
{
  // The lines are lowered while the descriptor is still valid; closing it also releases the lock.
  // The initialized bit stays, so the port can be opened again without a new fnInit.
  if (mca_hCom >= 0) {
    raiseLines(false);
    ::close(mca_hCom);
  }
  mca_hCom = -1;
  mse_State &= ~unsigned(isOpen);
}

// A parity error alone counts only while mbo_TestParity is set; any other error bit always gives
// stCommError. After "IGP", a mask of CE_RXPARITY gives stOK, but together with CE_FRAME it fails.
int TSerialDriver::errorStatus(quint32 mask) const
{
  const quint32 other = mask & ~CE_RXPARITY;
  if (other != 0 || ((mask & CE_RXPARITY) && mbo_TestParity))
    return stCommError;
  return stOK;
}

int TSerialDriver::doSend(QString &Str, qint64 &P1, qint64 &P2)
{
  const qint64 wanted = qint32(P1);
  QByteArray bytes = bytesOfText(Str);
  bytes.append('\0');  // the terminating zero may be sent as the last byte
  // For a text of three bytes, P1 = 3 sends just the text, 4 or more sends the zero as well, and a
  // negative P1 sends nothing.
  const qsizetype count = qsizetype(std::clamp<qint64>(wanted, 0, bytes.size()));
  bytes.truncate(count);
  qsizetype done = 0;
  qint64 lastProgress = m_clock->nowMs();
  // The limit runs from the last progress, not from the start, and is at least one second, so a
  // long text on a slow line does not time out while bytes are still being accepted.
  const qint64 limit = std::max<qint64>(mwo_TimeOut, 1000);
  int rc = stOK;
  while (done < count) {
    const ssize_t n = ::write(mca_hCom, bytes.constData() + done, size_t(count - done));
    if (n > 0) {
      done += n;
      lastProgress = m_clock->nowMs();
      continue;
    }
    if (n < 0 && errno != EAGAIN && errno != EINTR) {
      rc = errno;
      break;
    }
    if (m_clock->nowMs() - lastProgress > limit) {
      rc = stTimeOut;
      break;
    }
    pollfd pfd{mca_hCom, POLLOUT, 0};
    ::poll(&pfd, 1, int(std::max<qint64>(1, m_clock->realMs(10))));
  }
  // Set on failure too, so the caller learns how many bytes the kernel took.
  P2 = done;
  if (gbo_TraceLog && m_trace)
    m_trace->LogSend(bytes.left(done));
  if (rc != stOK)
    return rc;
  mca_Error = queryCommErrors();
  return errorStatus(mca_Error);
}

int TSerialDriver::checkLines()
{
  unsigned lines = 0;
  // A port whose lines cannot be read passes the check.
  if (!modemLines(lines))
    return stOK;
  if ((mse_CheckModem & msCheckCTS) && !(lines & msCheckCTS))
    return stErrNoCTS;
  if ((mse_CheckModem & msCheckDSR) && !(lines & msCheckDSR))
    return stErrNoDSR;
  if ((mse_CheckModem & msCheckDCD) && !(lines & msCheckDCD))
    return stErrNoDCD;
  return stOK;
}

int TSerialDriver::doReceive(QString &Str, qint64 &P1, qint64 &P2)
{
  P2 = 0;
  const qint64 wanted = qint32(P1);
  if (wanted > kMaxReceive)
    return stMemory;
  QByteArray got;
  got.reserve(qsizetype(std::max<qint64>(wanted, 0)));
  // The time-out bounds the gap before each byte, not the whole receive: with 500 ms, ten bytes
  // arriving 400 ms apart take about four seconds and still succeed.
  qint64 deadline = m_clock->nowMs() + mwo_TimeOut;
  int rc = stOK;
  while (got.size() < wanted) {
    if (mse_CheckModem != 0) {
      rc = checkLines();
      if (rc != stOK) {
        // The lines are read a second time, so a drop seen only once does not end the receive.
        rc = checkLines();
        if (rc != stOK)
          break;
      }
    }
    if (mpf_Idle && mpf_Idle() != 0) {
      rc = stAbort;
      break;
    }
    const qint64 left = deadline - m_clock->nowMs();
    // Each wait is cut to mwo_InternalTO so that the idle callback and the line check get their
    // turn. The inner maximum keeps the upper bound from falling below 1, which std::clamp
    // requires.
    const qint64 waitMs = std::clamp<qint64>(left, 1, std::max<qint64>(mwo_InternalTO, 1));
    pollfd pfd{mca_hCom, POLLIN, 0};
    const int pr = ::poll(&pfd, 1, int(m_clock->realMs(waitMs)));
    if (pr < 0 && errno != EINTR) {
      rc = errno;
      break;
    }
    char byte = 0;
    ssize_t n = 0;
    if (pr > 0) {
      n = ::read(mca_hCom, &byte, 1);
      if (n < 0 && errno != EAGAIN && errno != EINTR) {
        rc = errno;
        break;
      }
      if (n == 0 && (pfd.revents & (POLLHUP | POLLERR))) {
        rc = EIO;
        break;
      }
    }
    if (n == 1) {
      got.append(byte);
      if (gbo_TraceLog && m_trace)
        m_trace->LogReceive(QByteArray(1, byte));
      deadline = m_clock->nowMs() + mwo_TimeOut;
    } else if (m_clock->nowMs() > deadline) {
      rc = stTimeOut;
      break;
    }
    // The byte just read is already in `got`, so it is handed back even when its error ends the
    // receive.
    const quint32 mask = queryCommErrors();
    if (mask) {
      mca_Error = mask;
      rc = errorStatus(mask);
      if (rc != stOK)
        break;
    }
  }
  // What arrived before a time-out, an abort or an error is still handed back, with its count in
  // P2.
  Str = textOfBytes(got);
  P2 = got.size();
  if (rc != stOK)
    trace(QStringLiteral("Receive: State=%1").arg(rc));
  return rc;
}

int TSerialDriver::doClear(qint64 what)
{
  mca_Error = queryCommErrors();
  // Bit 1 clears the output, bit 2 the input; 3, as doOpen passes, clears both.
  if (what & 1) {
    trace(QStringLiteral("Clear Buffer TX"));
    // Only bytes still waiting to go out are dropped (a pty would drop what its peer has not read yet).
    int pending = 0;
    if (::ioctl(mca_hCom, TIOCOUTQ, &pending) != 0)
      return stCommError;
    if (pending > 0 && ::tcflush(mca_hCom, TCOFLUSH) != 0)
      return stCommError;
  }
  if (what & 2) {
    trace(QStringLiteral("Clear Buffer RX"));
    if (::tcflush(mca_hCom, TCIFLUSH) != 0)
      return stCommError;
    char buf[32];
    while (bytesWaiting() > 0) {
      const ssize_t n = ::read(mca_hCom, buf, sizeof buf);
      if (n <= 0)
        break;
    }
  }
  return stOK;
}

int TSerialDriver::doSetSingleValue(quint32 item, qint64 value, const TDriverPtr &ptr)
{
  switch (item) {
  case svBaudRate:
  case svByteSize:
  case svParity:
  case svStopBits:
    // Unlike the open text, svStopBits takes the stop code itself (0 for one stop bit), not a
    // count.
    return changeFormat(item, value);
  case svTimeOut:
    mwo_TimeOut = value;
    trace(QStringLiteral("Timeout:%1").arg(value));
    return stOK;
  case svIdleFunction:
    mpf_Idle = ptr.idle;
    trace(QString::asprintf("Idlefunction:%p", mpf_Idle ? static_cast<const void *>(&mpf_Idle) : nullptr));
    return stOK;
  case svControlLines:
    mse_CheckModem = unsigned(value) & (msCheckCTS | msCheckDSR | msCheckDCD);
    trace(QString::asprintf("Checkcontrollines:%x", unsigned(value)));
    return stOK;
  case svInternalTO:
    mwo_InternalTO = value;
    trace(QStringLiteral("InternalTO:%1").arg(value));
    return stOK;
  case svCheckParity:
    mbo_TestParity = value != 0;
    trace(QStringLiteral("Checkparity:%1").arg(mbo_TestParity ? 1 : 0));
    return stOK;
  default:
    return stOK;
  }
}

int TSerialDriver::changeFormat(quint32 item, qint64 value)
{
  int rc = stOK;
  quint32 mask = queryCommErrors();
  int pending = 0;
  // The new format takes effect at once (TCSANOW), so bytes still queued are given up to
  // mwo_TimeOut to leave in the old one. When that time runs out, the change is made anyway.
  if (::ioctl(mca_hCom, TIOCOUTQ, &pending) == 0 && pending > 0) {
    const qint64 until = m_clock->nowMs() + mwo_TimeOut;
    while (errorStatus(mask) == stOK && m_clock->nowMs() < until) {
      if (::ioctl(mca_hCom, TIOCOUTQ, &pending) != 0 || pending <= 0)
        break;
      m_clock->wait(5);
      mask |= queryCommErrors();
    }
    // Integer division: 300 baud gives 3 + 1 = 4 ms, 9600 baud 0 + 1 = 1 ms. The maximum prevents
    // a division by zero.
    m_clock->wait(1000 / std::max(m_dcb.baud, 1) + 1);
    mask |= queryCommErrors();
    // The change still goes ahead: the caller then gets the error mask as the result although the
    // new format may be in force.
    if (mask && errorStatus(mask) != stOK)
      rc = int(mask);
  }
  const TPortSettings before = m_dcb;
  switch (item) {
  case svBaudRate: m_dcb.baud = int(value); break;
  case svByteSize: m_dcb.byteSize = int(value); break;
  case svParity: m_dcb.parity = int(value); break;
  default: m_dcb.stopBits = int(value); break;
  }
  trace(QStringLiteral("Baudrate:%1  Size:%2  Parity:%3  Stopbits:%4")
            .arg(m_dcb.baud)
            .arg(m_dcb.byteSize)
            .arg(m_dcb.parity)
            .arg(m_dcb.stopBits));
  if (!writeSettings()) {
    // Brings the stored settings back to the last accepted ones, so the next change does not build
    // on the refused value.
    m_dcb = before;
    const quint32 now = queryCommErrors();
    return now ? int(now) : ERROR_INVALID_PARAMETER;
  }
  raiseLines(true);
  return rc;
}

int TSerialDriver::bytesWaiting() const
{
  int n = 0;
  if (mca_hCom < 0 || ::ioctl(mca_hCom, FIONREAD, &n) != 0)
    return 0;
  return n;
}

// Compares the kernel's running counters with those of the last call, so each error is reported
// once: framing errors going from 5 to 7 give CE_FRAME now and nothing on the next call. A caller
// that needs the mask later must keep it, as changeFormat does by collecting masks. Ports without
// such counters report no errors.
quint32 TSerialDriver::queryCommErrors()
{
  serial_icounter_struct ic{};
  if (mca_hCom < 0 || ::ioctl(mca_hCom, TIOCGICOUNT, &ic) != 0)
    return 0;
  quint32 mask = 0;
  if (ic.parity != m_counts.parity)
    mask |= CE_RXPARITY;
  if (ic.frame != m_counts.frame)
    mask |= CE_FRAME;
  if (ic.overrun != m_counts.overrun)
    mask |= CE_OVERRUN;
  if (ic.buf_overrun != m_counts.bufOverrun)
    mask |= CE_RXOVER;
  if (ic.brk != m_counts.brk)
    mask |= CE_BREAK;
  // The values are assigned by position and must follow the member order of m_counts.
  m_counts = {ic.frame, ic.overrun, ic.parity, ic.brk, ic.buf_overrun};
  return mask;
}

bool TSerialDriver::modemLines(unsigned &lines)
{
  int bits = 0;
  if (mca_hCom < 0 || ::ioctl(mca_hCom, TIOCMGET, &bits) != 0)
    return false;
  // Translated into the msCheck bits so that checkLines can test them directly against
  // mse_CheckModem.
  lines = ((bits & TIOCM_CTS) ? msCheckCTS : 0) | ((bits & TIOCM_DSR) ? msCheckDSR : 0) |
          ((bits & TIOCM_CAR) ? msCheckDCD : 0);
  return true;
}

void TSerialDriver::trace(const QString &text)
{
  if (gbo_TraceLog && m_trace)
    m_trace->LogWrite(text);
}

}  // namespace quorvel::comm
