// Locks of a LIS-200 device and the access level of a job: the lock of the level is opened with the
// job's code and verified before the archives are read; the supplier's lock may be closed at the end.
#pragma once

#include "readout/DeviceInfo.h"

#include <QString>

namespace quorvel::comm {
class TCommClass;
}

namespace quorvel::readout {

struct ReadoutContext;

// The "new" names apply when the selected device's type contains "ОРН-TK" or "ОРН-ЭK" or is empty.
bool UseNewLockNames(const QString &typeDevice);
QString GetAccessName(int access);
QString GetAccessNameNew(int access);
QString GetLockName(int lock);
QString GetLockNameNew(int lock);
// Lock (comm::TLock) of an access level; loNone for the levels without a lock.
int GetLockForAccess(TAccess access);
// The lock code as a 32-bit integer (blanks around it allowed); throws EBadLockCode whose text
// does not hold the code.
int LockCode(const QString &lockValue);

class TDeviceLocks {
public:
  TDeviceLocks(ReadoutContext &ctx, comm::TCommClass &cc, const TS2DeviceInfo &device);

  // Opens and verifies the lock of the job's access level. Raises ECouldNotOpenLock when it stays
  // closed and EBadLockCode (see LockCode) when the lock code is no integer.
  void CheckLocks();
  // "%d:170.0(1)": true when the answer is the digit 1; `state` gets the answer.
  bool IsLockOpen(int lock, QString &state);
  // W1 "%d:171.0(%d)"; the result and any failure are ignored.
  void OpenLock(int lock, int code);
  // The approval and manufacturer's locks are read once, the others until they answer 0 or 1 (16
  // reads at most).
  bool CheckLockState(int lock);
  // W1 "%d:170.0(0)"; failures pass on.
  void CloseLock(int lock);
  // End of a job: for the supplier's lock, asks "Закрыть ...?" (unattended: No) and closes it on Yes.
  void CloseLockQuestion();

  // The lock of the job's access level (set by CheckLocks).
  int LockOfAccess() const { return m_lockOfAccess; }
  QString LockName(int lock) const;

private:
  ReadoutContext &m_ctx;
  comm::TCommClass &m_cc;
  const TS2DeviceInfo &m_device;
  int m_lockOfAccess = 0;
};

}  // namespace quorvel::readout
