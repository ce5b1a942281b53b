// Errors the driver layer raises besides the modem's and the communication class's own; the layer
// above maps them to its results.
#pragma once

#include "common/Error.h"

namespace quorvel::comm {

// The link failed during a transfer: the carrier dropped, or the link check went unanswered.
class ELinkError : public common::Error {
public:
  using Error::Error;
};

// The modem reported the carrier lost ("NO CARRIER") where the device's answer was awaited.
class ECarrierLost : public ELinkError {
public:
  using ELinkError::ELinkError;
};

// Raised by a receive callback to stop the transfer: the driver shows its text and ends the call
// with the status reached so far.
class ETransferAbort : public common::Error {
public:
  using Error::Error;
};

}  // namespace quorvel::comm
