// Texts of the error codes met while talking to a LIS-200 device: the drivers' status codes (negative)
// and the error numbers the device reports (0 and positive).
#pragma once

#include <QString>

namespace quorvel::reader {

// Assigns the code's text; a code the table lacks leaves the text as the caller passed it.
void DevErrMsgDecoder(int code, QString &text);

}  // namespace quorvel::reader
