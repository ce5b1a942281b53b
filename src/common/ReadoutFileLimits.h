// What the writers and the readers of read-out files agree on beyond the files' layouts: how large a file of
// each kind may be, and how a file finished after its job broke off says what it lacks.
#pragma once

#include <QtGlobal>

namespace quorvel::common {

// The largest read-out file of each kind that is read: far beyond what any device writes (a LIS-100 device's
// whole memory; one archive of an AGR file; all archives of the largest two-flow corrector in an RDT file or a
// text export).
inline constexpr qint64 kMaxLis100FileBytes = 4 << 20, kMaxAgrFileBytes = 16 << 20, kMaxSmsFileBytes = 1 << 20,
                        kMaxTxtFileBytes = 32 << 20, kMaxRdtFileBytes = 64 << 20;

// A file finished after its job broke off (a kill, a full disk) keeps what was written whole and says what was
// cut: an RDT file closes with a section of this title holding "<bytes cut>;<title of the cut section>", an AGR
// file has this head line ("=<bytes cut>") after an empty line that ends its rows.
inline constexpr char kRdtCutOffTitle[] = "[Cut off]";
inline constexpr char kAgrCutOffKey[] = ";CUTOFF";

}  // namespace quorvel::common
