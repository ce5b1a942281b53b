#include "processing/LibraryReaders.h"

namespace quorvel::processing {

void RegisterLibraryReaders(ReaderRegistry &registry)
{
    // Each reader of the library adds its line here: registry.add(FileKind::..., reader, transaction).
    (void)registry;
}

}  // namespace quorvel::processing
