/*
 * Maps an access level to a device lock, opens that lock over the communication object and judges
 * the result by reading the lock state back. CheckLocks drives this: it keeps the lock in
 * m_lockOfAccess, sends the code through OpenLock and leaves the verdict to CheckLockState.
 * CloseLockQuestion works from the kept lock, so CheckLocks has to run before it.
 */
#include "readout/DeviceLocks.h"

#include "comm/CommClass.h"
#include "comm/Modem.h"
#include "readout/ReaderLog.h"
#include "readout/ReadoutContext.h"
#include "readout/ReadoutErrors.h"
#include "common/Utils.h"
#include "readout/ValueOrders.h"

#include <limits>

namespace quorvel::readout {

using comm::UserPrompt;

bool UseNewLockNames(const QString &typeDevice)
{
  return typeDevice.isEmpty() || typeDevice.contains(QStringLiteral("ОРН-TK")) || typeDevice.contains(QStringLiteral("ОРН-ЭK"));
}

QString GetAccessName(int access)
{
  switch (access) {
  case acApproval: return QStringLiteral("Поверитель");
  case acManufacturer: return QStringLiteral("Производитель");
  case acDistributor: return QStringLiteral("Поставщик");
  case acCustomer: return QStringLiteral("Потребитель");
  default: return {};
  }
}

QString GetAccessNameNew(int access)
{
  return access == acCustomer ? QStringLiteral("Оператор") : GetAccessName(access);
}

QString GetLockName(int lock)
{
  return comm::TCommClass::GetLockName(lock);
}

QString GetLockNameNew(int lock)
{
  return comm::TCommClass::GetLockNameNew(lock);
}

int GetLockForAccess(TAccess access)
{
  switch (access) {
  case acApproval: return comm::loApproval;
  case acManufacturer: return comm::loManufacturer;
  case acDistributor: return comm::loDistributor;
  case acCustomer: return comm::loCustomer;
  default: return comm::loNone;
  }
}

int LockCode(const QString &lockValue)
{
  bool ok = false;
  // Parsed as 64 bits first, so that 2147483648 reaches the range check and is refused instead of
  // being cut by the cast to int. Empty text fails the parse and throws too.
  const qint64 code = lockValue.trimmed().toLongLong(&ok);
  // The code is a secret: the error names it in no form.
  if (!ok || code < std::numeric_limits<qint32>::min() || code > std::numeric_limits<qint32>::max())
    throw EBadLockCode(QStringLiteral("Код доступа к замку не является целым числом"));
  return int(code);
}

TDeviceLocks::TDeviceLocks(ReadoutContext &ctx, comm::TCommClass &cc, const TS2DeviceInfo &device)
    : m_ctx(ctx), m_cc(cc), m_device(device)
{
}

QString TDeviceLocks::LockName(int lock) const
{
  return UseNewLockNames(m_ctx.TypeDevice) ? GetLockNameNew(lock) : GetLockName(lock);
}

void TDeviceLocks::CheckLocks()
{
  const bool fresh = UseNewLockNames(m_ctx.TypeDevice);
  m_ctx.logLine(kLogMessage, QStringLiteral("Попытка доступа с правами: %1")
                                 .arg(fresh ? GetAccessNameNew(m_device.men_Access) : GetAccessName(m_device.men_Access)));
  // Set before the early return: a level without a lock leaves loNone here, and CloseLockQuestion
  // then asks nothing.
  m_lockOfAccess = GetLockForAccess(m_device.men_Access);
  if (m_lockOfAccess == comm::loNone)
    return;
  const bool modem = m_ctx.gre_Settings.mbo_ViaModem;
  if (modem)
    m_ctx.clock->wait(1000);
  m_ctx.logLine(kLogMessage, QStringLiteral("Попытка открыть %1").arg(LockName(m_lockOfAccess)));
  // LockCode runs before the write, so a malformed code throws with nothing sent to the lock.
  OpenLock(m_lockOfAccess, LockCode(m_device.mst_LockVal));
  if (modem)
    m_ctx.clock->wait(1000);
  if (!CheckLockState(m_lockOfAccess))
    throw ECouldNotOpenLock(QStringLiteral("Невозможно открыть %1").arg(LockName(m_lockOfAccess)));
}

bool TDeviceLocks::IsLockOpen(int lock, QString &state)
{
  try {
    state = ReadValue(m_ctx, m_cc, QStringLiteral("%1:170.0(1)").arg(lock), smAll, &state);
  } catch (const EUserAbort &) {
    // Aborts and modem failures leave before the catch-all; otherwise an older 0018 still in
    // `state` could turn them into a closed lock.
    throw;
  } catch (const comm::EModemNotReady &) {
    throw;
  } catch (const comm::EModemNoCarrier &) {
    throw;
  } catch (...) {
    // After a throw the assignment above has not happened, so `state` holds what ReadValue left
    // through the pointer. An answer with 0018 means a closed lock here; other failures go on to
    // the caller.
    if (state.contains(QLatin1String("0018")))
      return false;
    throw;
  }
  return state == QLatin1String("1");
}

void TDeviceLocks::OpenLock(int lock, int code)
{
  WriteValue(m_cc, QStringLiteral("%1:171.0").arg(lock), QString::number(code));
}

bool TDeviceLocks::CheckLockState(int lock)
{
  QString state;
  bool open = IsLockOpen(lock, state);
  if (lock != comm::loApproval && lock != comm::loManufacturer) {
    // The read before the loop counts as the first, hence at most 15 more. An 0018 answer is
    // neither 0 nor 1 and is read again.
    for (int reads = 1; reads < 16 && state != QLatin1String("0") && state != QLatin1String("1"); ++reads)
      open = IsLockOpen(lock, state);
  }
  if (open && lock != comm::loManufacturer)
    m_ctx.logLine(kLogMessage, QStringLiteral("Состояние замков: %1 открыт").arg(LockName(lock)));
  return open;
}

void TDeviceLocks::CloseLock(int lock)
{
  QString text = QStringLiteral("%1:170.0(0)").arg(lock);
  qint64 p1 = 'W', p2 = 1;
  m_cc.ProtDriver(comm::fnSend, text, p1, p2);
}

void TDeviceLocks::CloseLockQuestion()
{
  if (m_lockOfAccess != comm::loDistributor)
    return;
  const QString name = LockName(comm::loDistributor);
  if (m_ctx.ask(QStringLiteral("Закрыть \"%1\"?").arg(name), UserPrompt::mtInformation, UserPrompt::mbYes | UserPrompt::mbNo,
                UserPrompt::mrNo) == UserPrompt::mrYes)
    CloseLock(comm::loDistributor);
}

}  // namespace quorvel::readout
