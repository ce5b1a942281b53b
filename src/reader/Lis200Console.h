// The value orders of the LIS-200 read-out page's console and keep-alive: an R1 read repeated until the
// answer carries its brackets, and a W1 write; driver errors raise EReadOutErr with the device-error text.
#pragma once

#include "readout/ReadoutTypes.h"

#include <QString>

namespace quorvel::comm {
class TCommClass;
}

namespace quorvel::reader {

// The keep-alive request of the page's console.
inline const QString kKeepAliveRequest = QStringLiteral("1:170.0(1)");
constexpr int kKeepAliveIntervalMs = 15000;

// R1 of `request` in at most 11 exchanges, ending early on an answer holding "(" and ")"; result 67 is
// repeated, any other non-zero result raises EReadOutErr with its text. The answer is stripped by `mode`
// and its "\xHH" escapes decoded; after 11 exchanges without brackets it is returned whole.
QString Lis200ReadValue(comm::TCommClass &cc, const QString &request, readout::TStripMode mode);
// W1 of "order(value)"; a non-zero result raises EReadOutErr with its text.
void Lis200WriteValue(comm::TCommClass &cc, const QString &order, const QString &value);

// The text of a driver or device error code ("#<code>" for a code without one).
QString Lis200ErrorText(int code);

}  // namespace quorvel::reader
