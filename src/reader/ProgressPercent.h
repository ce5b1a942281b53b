// Whole percentage of a progress bar as the read-out pages show it over their bars.
#pragma once

#include <QString>

namespace quorvel::reader {

// position × 100 / maximum truncated, plus `offset`; 0 when the maximum is 0.
int ProgressPercent(int position, int maximum, int offset = 0);
// "<percent>%".
QString ProgressPercentText(int position, int maximum, int offset = 0);

}  // namespace quorvel::reader
