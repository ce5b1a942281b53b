/*
 * Scales a position to a percentage in floating point, so no integer product can overflow, and
 * adds the offset after truncation.
 */
#include "reader/ProgressPercent.h"

namespace quorvel::reader {

int ProgressPercent(int position, int maximum, int offset) {
  if (maximum == 0)
    return 0;
  return static_cast<int>(static_cast<double>(position) * (100.0 / maximum)) + offset;
}

QString ProgressPercentText(int position, int maximum, int offset) {
  return QStringLiteral("%1%").arg(ProgressPercent(position, maximum, offset));
}

}  // namespace quorvel::reader
