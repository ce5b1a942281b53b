/*
 * Runs a device link through two drivers: the connection driver carries the line, and the protocol
 * driver is connected to it and does the talking. Opening loads and initialises both on demand,
 * signs on, asks for the lock state, then marks the link open and starts the activity timer. State
 * bits record how far this has come, and mbo_TIP marks a call in progress, which other calls and
 * closing wait for or skip. Timer checks don't close the link themselves: they queue messages, and
 * WndProc closes it and emits the signals.
 */
#include "comm/CommClass.h"

#include "comm/CommErrors.h"
#include "comm/DsDriver.h"
#include "comm/IecDriver.h"
#include "comm/Modem.h"
#include "comm/ModbusDriver.h"
#include "comm/ModbusPassThrough.h"
#include "comm/SerialDriver.h"
#include "comm/TcpDriver.h"

#include <QCoreApplication>

#include <cstring>

#include <utility>

namespace quorvel::comm {

namespace {

// Bounds, in clock time, the waits for mbo_TIP in ConDriver and CloseCommunication.
constexpr qint64 kCloseWaitMs = 5000;
constexpr qint64 kRequestBuffer = 256;  // characters of the lock query's request and answer buffer

// The returned pointers own nothing: they point to shared instances or to drivers kept in the
// caller's two unique_ptrs. An own driver of the right kind is reused on a reload. Modbus mode
// over WiFi, or with a protocol other than IEC, takes the ordinary drivers below.
TDriverSet defaultDrivers(TCommClass &cc, CommContext &ctx, std::unique_ptr<TDriver> &ownProtocol,
                          std::unique_ptr<TDriver> &ownConnection)
{
  TDriverSet set;
  // Modbus mode on a COM port: the Modbus serial driver under the IEC driver with Modbus pass-through.
  if (ctx.paramMOdbusChaked && !ctx.gre_Settings.mbo_UseWiFi && cc.Protocol() == isIEC) {
    if (!dynamic_cast<TModbusSerialDriver *>(ownConnection.get()))
      ownConnection = std::make_unique<TModbusSerialDriver>(ctx);
    if (!dynamic_cast<TIecModbusDriver *>(ownProtocol.get()))
      ownProtocol = std::make_unique<TIecModbusDriver>(ctx);
    set.connection = ownConnection.get();
    set.protocol = ownProtocol.get();
    return set;
  }
  if (ctx.gre_Settings.mbo_UseWiFi) {
    TTcpDriver::instance().setContext(&ctx);
    set.connection = &TTcpDriver::instance();
  } else {
    set.connection = &TSerialDriver::instance();
  }
  if (cc.Protocol() == isIEC) {
    // A Modbus protocol driver left from an earlier load is replaced, since the mode may have
    // changed between loads.
    if (!ownProtocol || dynamic_cast<TIecModbusDriver *>(ownProtocol.get()))
      ownProtocol = std::make_unique<TIecDriver>(ctx);
    set.protocol = ownProtocol.get();
  } else {
    set.protocol = &TDsDriver::instance();
  }
  return set;
}

}  // namespace

// The owner does not become the QObject parent, so it won't delete this object.
TCommClass::TCommClass(CommContext &ctx, QObject *owner, const QString &protocol, TDriverFactory factory)
    : QObject(nullptr), m_ctx(ctx), m_factory(std::move(factory))
{
  Q_UNUSED(owner);  // not stored
  if (protocol == QLatin1String("WN")) {
    mse_Protocol = isWN;
    mst_ProtLayer = QStringLiteral("prwn__32.dll");
  } else if (protocol == QLatin1String("DS")) {
    mse_Protocol = isDS;
    mst_ProtLayer = QStringLiteral("prds__32.dll");
  } else {
    mse_Protocol = isIEC;
    mst_ProtLayer = QStringLiteral("priec132.dll");
  }
  mst_ConLayer = QStringLiteral("dvrs2332.dll");
  m_timer.setSingleShot(false);
  connect(&m_timer, &QTimer::timeout, this, &TCommClass::TimerProc);
  // Has to come after the protocol is set: the factory gets this object, and defaultDrivers reads
  // Protocol() from it.
  LoadDriver();
}

TCommClass::~TCommClass()
{
  // No exception may leave a destructor. CloseCommunication may already have deinitialised the
  // drivers because of the flags, hence the second state test.
  try {
    if (Open())
      CloseCommunication();
    if (mse_State & isDriverInitialized)
      DeinitDriver();
  } catch (...) {
  }
  UnloadDriver();
}

// --- Drivers -------------------------------------------------------------------------------------

void TCommClass::LoadDriver()
{
  const TDriverSet set = m_factory ? m_factory(*this) : defaultDrivers(*this, m_ctx, m_ownProtocol, m_ownConnection);
  mpf_ConDriver = set.connection;
  mpf_ProtDriver = set.protocol;
  mhnd_RS232 = mpf_ConDriver ? 1 : 0;
  mhnd_Prot = mpf_ProtDriver ? 1 : 0;
  mse_State |= isDriverLoaded;
}

// Drops only the borrowed pointers; own drivers stay in their unique_ptrs for the next LoadDriver.
// Until then ConDriver and ProtDriver return stNotLoaded.
void TCommClass::UnloadDriver()
{
  killTimer();
  mpf_ConDriver = nullptr;
  mpf_ProtDriver = nullptr;
  mhnd_RS232 = mhnd_Prot = 0;
  mse_State &= ~unsigned(isDriverLoaded);
}

// Needs port and parameters set beforehand. The connection driver is initialised and opened first,
// because the protocol driver is then given it as its line. The initialised bit is set only when
// all steps succeed.
void TCommClass::InitDriver()
{
  if (!(mse_State & isDriverLoaded))
    LoadDriver();
  if (mst_Port.isEmpty())
    throw TCommClassException(QStringLiteral("Не определён COM-порт!"));
  if (mst_Init.isEmpty())
    throw TCommClassException(QStringLiteral("Не определены параметры связи!"));
  if (!mpf_ConDriver || !mpf_ProtDriver)
    throw TCommClassException(portShown() + QStringLiteral(" не доступен!"));
  QString none;
  qint64 p1 = 0, p2 = 0;
  int rc = mpf_ConDriver->DriverProc(fnInit, none, p1, p2);
  if (rc == 0) {
    // Port and parameters are joined by a colon, which for a TCP link gives host:port.
    QString text = QStringLiteral("%1:%2").arg(mst_Port, mst_Init);
    p1 = p2 = 0;
    rc = mpf_ConDriver->DriverProc(fnOpen, text, p1, p2);
  }
  if (rc != 0) {
    if (m_ctx.paramMOdbusChaked)
      m_ctx.btnConnectModbusClick();
    // A positive result is shown as a system error text, a negative one as a driver status.
    throw TCommClassException(QStringLiteral("%1 не доступен! (%2)")
                                  .arg(portShown(), rc > 0 ? QString::fromLocal8Bit(std::strerror(rc)) : decode(rc)));
  }
  p1 = p2 = 0;
  rc = mpf_ProtDriver->DriverProc(fnInit, none, p1, p2);
  if (rc == 0)
    rc = mpf_ProtDriver->DriverProc(fnGetPropertys, none, p1, p2);
  if (rc == 0) {
    p1 = p2 = 0;
    rc = mpf_ProtDriver->DriverProc(fnConnect, none, p1, p2, TDriverPtr{mpf_ConDriver, {}});
  }
  if (rc != 0)
    throw TCommClassException(QStringLiteral("ERROR: Protocol driver can not be initialized!"));
  // Must be set before SetIdle, which passes the callback to the drivers only when this bit is on.
  // An idle function assigned earlier would otherwise not reach them.
  mse_State |= isDriverInitialized;
  if (mpf_Idle)
    SetIdle(mpf_Idle);
  SetFlags(mse_Flags);
}

// Does nothing unless initialised, so repeated calls are harmless. The protocol driver is shut
// down first because it holds the connection driver it was given in InitDriver.
void TCommClass::DeinitDriver()
{
  if (!(mse_State & isDriverInitialized))
    return;
  if (mpf_ProtDriver) {
    mpf_ProtDriver->call(fnClose);
    mpf_ProtDriver->call(fnDisconnect);
    mpf_ProtDriver->call(fnEnd);
  }
  if (mpf_ConDriver) {
    mpf_ConDriver->call(fnClose);
    mpf_ConDriver->call(fnEnd);
  }
  mse_State &= ~unsigned(isDriverInitialized);
}

// --- Properties ----------------------------------------------------------------------------------

void TCommClass::SetPort(const QString &port)
{
  if (Open())
    throw TCommClassException(QStringLiteral("ERROR: Connection is not opened!"));
  // An initialised connection driver was opened on the old port, so it is shut down here and the
  // next InitDriver uses the new one.
  if (mse_State & isDriverInitialized)
    DeinitDriver();
  mst_Port = port;
}

void TCommClass::SetInit(const QString &init)
{
  if (Open())
    throw TCommClassException(QStringLiteral("ERROR:Connection is not opened!"));
  if (mse_State & isDriverInitialized)
    DeinitDriver();
  mst_Init = init;
}

void TCommClass::SetFlags(TSetCommFlags flags)
{
  if (flags & cfCheckActivity) {
    if (Open() && mwo_Time > 0 && !m_timer.isActive())
      startTimer();
  } else {
    killTimer();
  }
  if (mpf_ConDriver) {
    // Packs the three line checks into a mask of their own: cfCheckCTS with cfCheckDCD (32 + 128)
    // becomes 1 + 4 = 5.
    qint64 lines = ((flags & cfCheckCTS) ? 1 : 0) | ((flags & cfCheckDSR) ? 2 : 0) | ((flags & cfCheckDCD) ? 4 : 0);
    QString none;
    qint64 item = svControlLines;
    mpf_ConDriver->DriverProc(fnSetSingleValue, none, item, lines);
  }
  mse_Flags = flags;
}

void TCommClass::SetIdle(TIdleCallback idle)
{
  mpf_Idle = std::move(idle);
  if (mse_State & isDriverInitialized) {
    QString none;
    qint64 item = svIdleFunction, value = 0;
    ConDriver(fnSetSingleValue, none, item, value, TDriverPtr{nullptr, mpf_Idle});
    // The protocol driver's own waits (the sign-on's wake-up and pauses) ask it too, so an abort ends them.
    item = svIdleFunction;
    value = 0;
    mpf_ProtDriver->DriverProc(fnSetSingleValue, none, item, value, TDriverPtr{nullptr, mpf_Idle});
  }
}

void TCommClass::SetOpen(bool open)
{
  if (open) {
    if (!Open())
      OpenCommunication();
  } else {
    CloseCommunication();
  }
}

// --- Guarded calls -------------------------------------------------------------------------------

int TCommClass::ConDriver(int funcNo, QString &Str, qint64 &P1, qint64 &P2, const TDriverPtr &ptr)
{
  if (!mpf_ConDriver || !mpf_ProtDriver)
    return stNotLoaded;
  if (!(mse_State & isDriverInitialized))
    InitDriver();
  // Another call holds the link: wait for it (a bounded wait, so a caller nested inside that call
  // cannot hang the program).
  const qint64 until = m_ctx.clock->nowMs() + kCloseWaitMs;
  while (mbo_TIP && m_ctx.clock->nowMs() < until)
    m_ctx.clock->wait(10);
  const TCallMark mark(mbo_TIP);
  return mpf_ConDriver->DriverProc(funcNo, Str, P1, P2, ptr);
}

// Unlike ConDriver, it neither initialises the drivers nor waits for a running call: it lets
// pending events run once and goes on. The mark is cleared at the end, not restored, so a caller
// that holds it must set it again, as linkCheck does.
int TCommClass::ProtDriver(int funcNo, QString &Str, qint64 &P1, qint64 &P2, const TDriverPtr &ptr)
{
  if (!mpf_ConDriver || !mpf_ProtDriver)
    return stNotLoaded;
  if (mbo_TIP && QCoreApplication::instance())
    QCoreApplication::processEvents();
  mbo_TIP = true;
  int rc;
  try {
    rc = mpf_ProtDriver->DriverProc(funcNo, Str, P1, P2, ptr);
  } catch (...) {
    // A mark left set would make linkCheck skip its checks and closing wait its full 5000 ms.
    mbo_TIP = false;
    throw;
  }
  mbo_TIP = false;
  return rc;
}

// --- Open and close ------------------------------------------------------------------------------

bool TCommClass::isTcp() const
{
  return m_ctx.gre_Settings.mbo_UseWiFi;
}

// The port as it was really opened: host and port of a TCP link, the COM name and its device path of a
// serial one.
QString TCommClass::portShown() const
{
  if (isTcp())
    return QStringLiteral("%1:%2").arg(mst_Port, mst_Init);
  // The cast also gives null for a missing driver, so InitDriver can use this text when no driver
  // was loaded.
  const auto *serial = dynamic_cast<const TSerialDriver *>(mpf_ConDriver);
  if (serial && !serial->devicePath().isEmpty() && serial->devicePath() != mst_Port)
    return QStringLiteral("%1 (%2)").arg(mst_Port, serial->devicePath());
  return mst_Port;
}

QString TCommClass::decode(int status) const
{
  // The DS driver's positive results share numbers with job codes but mean something else.
  if (mse_Protocol != isIEC && status > 0)
    return DsResultText(status);
  return JobMsgDecoder ? JobMsgDecoder(status) : QStringLiteral("Ошибка %1").arg(status);
}

// A throw on the way leaves Open() false but the drivers initialised, so the next attempt goes
// straight to the sign-on.
void TCommClass::OpenCommunication()
{
  if (!(mse_State & isDriverInitialized))
    InitDriver();
  int status = 0;
  if (mse_Protocol == isIEC) {
    QString buffer = mst_DevAdd.left(256);
    // TCP gets up to three sign-ons, a serial line one. Only the first carries the device address;
    // the repeats send an empty text.
    const int tries = isTcp() ? 3 : 1;
    for (int i = 0; i < tries; ++i) {
      if (i > 0)
        buffer.clear();
      qint64 p1 = 0, p2 = isTcp() ? 0 : 3;
      status = ProtDriver(fnOpen, buffer, p1, p2);
      if (status == 0)
        break;
    }
    // Tested before the sign-on's status, so with both marks set even a successful sign-on ends as
    // 502.
    if (m_ctx.gbo_UseKPRG && m_ctx.gbo_ErrKPRG) {
      status = 502;
      throw TCommClassException(decode(status));
    }
    if (status == 0) {
      m_ctx.clock->wait(500);
      if (!m_ctx.paramMOdbusChaked) {
        QString answer;
        qint64 p1 = 1, p2 = (mse_Flags & cfNoSetSpeedIEC) ? 1 : 0;
        status = ProtDriver(fnSpecialFunc1, answer, p1, p2);
      }
    }
    if (status == 0 && !m_ctx.paramMOdbusChaked) {
      TLockstate lock = lsUndefined;
      status = GetLockState(lock);
      if (status == 0) {
        men_Lock = lock;
        emit OnLockChanged(this, lock);
      } else if (status == 18 || status == 19) {
        // These two answers don't fail the opening. OpenLock swallows its exceptions and its
        // result is not looked at, so the link counts as open whether or not the lock gave way. A
        // stored code that is not a number is sent as 0.
        OpenLock(StoredAccess, StoredLockVal.trimmed().toInt());
        status = 0;
      }
    }
  } else {
    m_ctx.clock->wait(1000);
    QString buffer;
    qint64 p1 = 0, p2 = 0;
    status = ProtDriver(fnOpen, buffer, p1, p2);
    if (mse_Protocol == isDS)
      m_ctx.clock->wait(1000);
    if (status == 0 && !(m_ctx.gre_Settings.mbo_ViaModem && m_ctx.gre_Settings.mbo_EM100)) {
      TLockstate lock = lsUndefined;
      // A failed query here does not fail the opening. For DS the state stays lsUndefined and the
      // signal carries that, because the query brings the device time instead.
      if (GetLockState(lock) == 0) {
        men_Lock = lock;
        emit OnLockChanged(this, lock);
      }
    }
  }
  // The user's abort of the sign-on is the user's abort, not a device that did not answer.
  if (status == stAbort)
    throw EModemAbort(decode(status));
  // A modem's carrier that drops during the sign-on is a lost connection, not a silent device.
  if (status == stErrNoDCD)
    throw EModemNoCarrier(decode(status));
  // In Modbus mode other failures are tolerated and the link is still marked open; only the abort
  // and the lost carrier above, and the 502 case, end it.
  if (status != 0 && !m_ctx.paramMOdbusChaked)
    throw TCommClassException(decode(status));
  mse_State |= isOpened;
  startTimer();
}

void TCommClass::CloseCommunication()
{
  // Stopped first, because the waits below can run the event loop and a timer check could start in
  // the middle of closing.
  killTimer();
  if (mpf_ProtDriver) {
    const qint64 until = m_ctx.clock->nowMs() + kCloseWaitMs;
    while (mbo_TIP && m_ctx.clock->nowMs() < until)
      m_ctx.clock->wait(10);
    QString none;
    qint64 p1 = 0, p2 = 0;
    mpf_ProtDriver->DriverProc(fnClose, none, p1, p2);
    mse_State &= ~unsigned(isOpened);
    m_ctx.clock->wait(500);
  }
  // Unloading implies deinitialising first: once UnloadDriver has cleared the pointers,
  // DeinitDriver could no longer send the closing calls.
  if (mse_Flags & (cfDeinitOnClose | cfUnloadOnClose))
    DeinitDriver();
  if (mse_Flags & cfUnloadOnClose)
    UnloadDriver();
}

// --- Locks ---------------------------------------------------------------------------------------

void TCommClass::OpenLock(int lock, int code)
{
  try {
    // Lock 4 with code 1234 gives "4:171.0(1234)".
    QString text = QString::asprintf("%d:171.0(%d)", lock, code);
    qint64 p1 = 'W', p2 = 1;
    ProtDriver(fnSend, text, p1, p2);
  } catch (...) {
  }
}

QString TCommClass::GetLockName(int lock)
{
  switch (lock) {
  case loApproval: return QStringLiteral("Замок поверителя (калибровочный)");
  case loManufacturer: return QStringLiteral("Замок производителя");
  case loDistributor: return QStringLiteral("Замок поставщика");
  case loCustomer: return QStringLiteral("Замок потребителя");
  default: return {};
  }
}

// Renames two locks and takes the rest from GetLockName, which returns an empty text for an
// unknown number.
QString TCommClass::GetLockNameNew(int lock)
{
  switch (lock) {
  case loApproval: return QStringLiteral("Замок поверителя");
  case loCustomer: return QStringLiteral("Замок оператора");
  default: return GetLockName(lock);
  }
}

// Each protocol asks differently: IEC sends a register request, WN a short command, and DS wakes
// the device and reads its time. The lock is reset first, so a failed query leaves lsUndefined
// unless the status is forced to 0 below.
int TCommClass::GetLockState(TLockstate &lock)
{
  lock = lsUndefined;
  QString buffer;
  qint64 p1 = 0, p2 = 0;
  if (mse_Protocol == isIEC) {
    if (!(m_ctx.bReadAndWriteZnach || m_ctx.bReadArchiveMoreBlokRead || m_ctx.paramMOdbusChaked)) {
      buffer = QStringLiteral("4:170.0(1)");
      p2 = 1;
    }
  } else if (mse_Protocol == isWN) {
    buffer = QStringLiteral("L4");
  } else {
    QString none;
    qint64 c1 = 3, c2 = 0;
    ConDriver(fnClear, none, c1, c2);
    const bool em100 = m_ctx.gre_Settings.mbo_ViaModem && m_ctx.gre_Settings.mbo_EM100;
    QString stx = em100 ? QString(QChar(2)) : QString(3, QChar(2));
    qint64 s1 = stx.size(), s2 = 0;
    ConDriver(fnSend, stx, s1, s2);
    // Set again because ConDriver takes the value by reference and the first clear may have
    // changed it.
    c1 = 3;
    ConDriver(fnClear, none, c1, c2);
    p2 = m_ctx.gch_TimeRequest.unicode();
    p1 = kRequestBuffer;  // the DS driver takes P1 as the size of the answer buffer
  }
  int status = ProtDriver(fnReceive, buffer, p1, p2);
  // In this mode the answer counts as good whatever came back; for IEC, a text without "(" then
  // yields lsUndefined.
  if (m_ctx.bReadAndWriteZnach)
    status = 0;
  if (mse_Protocol == isWN) {
    if (status == 0)
      lock = buffer.contains(QLatin1String(".30")) ? lsOpen : lsClose;
  } else if (mse_Protocol == isDS) {
    mst_DeviceTime = buffer;
    // Called directly, not queued, so OnDeviceTime handlers run before this method returns. A
    // standard exception from them is kept for RaiseTimerError.
    WndProc(WM_DeviceTime, 0);
  } else if (status == 0) {
    lock = LockStateOfAnswer(buffer);
  }
  return status;
}

// "170.0(1)" is cut to "170.0(1", and the "1" after the bracket means open. "170.0(0)" gives
// closed, and an empty answer lsUndefined.
TLockstate TCommClass::LockStateOfAnswer(const QString &answer)
{
  QString text = answer;
  const qsizetype close = text.indexOf(QLatin1Char(')'));
  if (close >= 0)
    text.truncate(close);
  const qsizetype open = text.indexOf(QLatin1Char('('));
  if (open < 0)
    return lsUndefined;
  return text.mid(open + 1) == QLatin1String("1") ? lsOpen : lsClose;
}

// --- Link checks ---------------------------------------------------------------------------------

int TCommClass::linkCheck(bool posting)
{
  // Here 0 means only that no failure was seen: a busy or closed link is not asked at all.
  if (mbo_TIP || !Open())
    return 0;
  mbo_TIP = true;
  // Clears the mark on each way out, including the throw after a time-out.
  struct Release {
    bool &mark;
    ~Release() { mark = false; }
  } release{mbo_TIP};
  TLockstate lock = lsUndefined;
  const int status = GetLockState(lock);
  mbo_TIP = true;  // GetLockState's guarded call clears the mark; this check still holds the link
  if (status == stTimeOut)
    throw ELinkError(decode(status));
  if (status != 0) {
    // Queued because CloseCommunication waits for mbo_TIP, which this check still holds: a direct
    // call would wait 5000 ms for its own caller.
    if (posting)
      post(WM_LostConnection, 0);
    return status;
  }
  // A check that doesn't post just updates men_Lock. One that posts does so only with cfCheckLock;
  // otherwise the old state stays. While men_Lock is lsUndefined, such a check reports every time,
  // even if the new state is undefined too.
  if (lock != men_Lock || men_Lock == lsUndefined) {
    const bool changed = posting && (mse_Flags & cfCheckLock);
    if (changed || !posting) {
      men_Lock = lock;
      if (changed)
        post(WM_LockChanged, lock);
    }
  }
  return 0;
}

void TCommClass::CheckComm()
{
  linkCheck(true);
}

void TCommClass::CheckCommArc()
{
  linkCheck(false);
}

// --- Timer and messages --------------------------------------------------------------------------

void TCommClass::startTimer()
{
  // A time of 0 turns the checks off. SetTime doesn't touch a running timer, so a new time counts
  // from the next start. With a clock at factor 10, 2000 ms becomes 200 real ms.
  if ((mse_Flags & cfCheckActivity) && mwo_Time > 0)
    m_timer.start(int(m_ctx.clock->realMs(mwo_Time)));  // interval of clock time
}

void TCommClass::killTimer()
{
  m_timer.stop();
}

// The timer keeps running after a failure, and a later failure overwrites the text of an earlier
// one.
void TCommClass::TimerProc()
{
  // Nothing raised here may cross the event loop: the failure is kept for the job to see.
  try {
    CheckComm();
  } catch (const common::Error &e) {
    m_timerFailed = true;
    m_timerError = e.message();
  } catch (const std::exception &e) {
    m_timerFailed = true;
    m_timerError = QString::fromUtf8(e.what());
  } catch (...) {
    m_timerFailed = true;
    m_timerError = decode(stCommError);
  }
}

void TCommClass::RaiseTimerError()
{
  if (!m_timerFailed)
    return;
  // Cleared before the throw, so each kept failure is raised once.
  m_timerFailed = false;
  throw ELinkError(std::exchange(m_timerError, QString()));
}

void TCommClass::post(int message, int wParam)
{
  // With this object as context, Qt drops the queued call if the object is destroyed first.
  QMetaObject::invokeMethod(
      this, [this, message, wParam] { WndProc(message, wParam); }, Qt::QueuedConnection);
}

void TCommClass::WndProc(int message, int wParam)
{
  try {
    switch (message) {
    case WM_LockChanged:
      emit OnLockChanged(this, wParam);
      break;
    case WM_LostConnection:
      // Closed before the signal, so handlers find Open() false and the line released.
      CloseCommunication();
      emit OnLostConnection(this);
      break;
    case WM_DeviceTime:
      emit OnDeviceTime(this);
      break;
    default:
      break;
    }
  } catch (const std::exception &e) {
    m_timerFailed = true;
    m_timerError = QString::fromUtf8(e.what());
  }
}

}  // namespace quorvel::comm
