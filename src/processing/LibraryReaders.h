// The readers of this library, registered by file kind.
#pragma once

#include "processing/ProcessingEntry.h"

namespace quorvel::processing {

// Registers the readers the library holds (LIS-100 temporary files, AGR, SMS and RDT files) with the
// registry. TXT files are read by the processing programs, which register their reader in the TXT slot.
void RegisterLibraryReaders(ReaderRegistry &registry);

}  // namespace quorvel::processing
