// Error classes of the read-out; the read-out maps them to job codes.
#pragma once

#include <QString>

#include <stdexcept>

namespace quorvel::readout {

class EReadoutError : public std::runtime_error {
public:
  explicit EReadoutError(const QString &message) : std::runtime_error(message.toStdString()), m_message(message) {}
  const QString &message() const { return m_message; }

private:
  QString m_message;
};

#define QUORVEL_READOUT_ERROR(Name)                                       \
  class Name : public EReadoutError {                                     \
  public:                                                                 \
    explicit Name(const QString &message = QString()) : EReadoutError(message) {} \
  };

QUORVEL_READOUT_ERROR(EWrongDevice)
QUORVEL_READOUT_ERROR(ECouldNotOpenLock)
QUORVEL_READOUT_ERROR(EDeviceNotDefined)
QUORVEL_READOUT_ERROR(EArchiveNotDefined)
QUORVEL_READOUT_ERROR(EArchiveNoFormat)
QUORVEL_READOUT_ERROR(EArchiveNotToReadout)
QUORVEL_READOUT_ERROR(EWrongROMode)
QUORVEL_READOUT_ERROR(EReadOutErr)
QUORVEL_READOUT_ERROR(EArchiveReadErr)
QUORVEL_READOUT_ERROR(EUserAbort)

#undef QUORVEL_READOUT_ERROR

}  // namespace quorvel::readout
