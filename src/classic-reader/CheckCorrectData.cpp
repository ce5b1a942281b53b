/*
 * Checks text through readout::CheckChars with a test per character that compares code ranges, so
 * letter case counts: a small a fails the hexadecimal check, a capital A the other.
 */
#include "classic-reader/CheckCorrectData.h"

namespace quorvel::classic_reader {

int CheckHexCipher(const QString &text, int length)
{
  return readout::CheckChars(text, length, false,
                             [](QChar c) { return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F'); });
}

int CheckAlphaCipher(const QString &text, int length)
{
  return readout::CheckChars(text, length, false,
                             [](QChar c) { return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z'); });
}

}  // namespace quorvel::classic_reader
