// Error classes of the read-out; the read-out maps them to job codes.
#pragma once

#include "comm/CommErrors.h"
#include "common/Error.h"

#include <QString>

#include <stdexcept>

namespace quorvel::readout {

class EReadoutError : public common::Error {
public:
  using Error::Error;
};

#define QUORVEL_READOUT_ERROR(Name)                                       \
  class Name : public EReadoutError {                                     \
  public:                                                                 \
    explicit Name(const QString &message = QString()) : EReadoutError(message) {} \
  };

QUORVEL_READOUT_ERROR(EWrongDevice)
QUORVEL_READOUT_ERROR(ECouldNotOpenLock)
QUORVEL_READOUT_ERROR(EBadLockCode)  // the job's lock code is no number: no lock is asked with it
QUORVEL_READOUT_ERROR(EDeviceNotDefined)
QUORVEL_READOUT_ERROR(EArchiveNotDefined)
QUORVEL_READOUT_ERROR(EArchiveNoFormat)
QUORVEL_READOUT_ERROR(EArchiveNotToReadout)
QUORVEL_READOUT_ERROR(EWrongROMode)
QUORVEL_READOUT_ERROR(EReadOutErr)
QUORVEL_READOUT_ERROR(EArchiveReadErr)
QUORVEL_READOUT_ERROR(EFileWriteErr)  // a read-out file could not be written

#undef QUORVEL_READOUT_ERROR

// The user's cancel; raised inside a driver's receive callback it also stops the transfer.
class EUserAbort : public comm::ETransferAbort {
public:
  explicit EUserAbort(const QString &message = QString()) : ETransferAbort(message) {}
};

}  // namespace quorvel::readout
