// Character checks of the user name and the password fields. Results: 0 empty text, -1 longer than the
// limit, -3 shorter (CheckCipher only), -2 every character accepted, else the 1-based position of the
// first refused character.
#pragma once

#include "readout/ReadoutHelpers.h"

#include <QString>

namespace quorvel::classic_reader {

// Decimal digits, exactly `length` of them.
using readout::CheckCipher;
// Digits and the capitals A-F.
int CheckHexCipher(const QString &text, int length);
// Digits and the small Latin letters.
int CheckAlphaCipher(const QString &text, int length);

}  // namespace quorvel::classic_reader
