#include "processing/LibraryReaders.h"

#include "processing/RdtReader.h"

namespace quorvel::processing {

void RegisterLibraryReaders(ReaderRegistry &registry)
{
    // Each reader of the library adds its line here: registry.add(FileKind::..., reader, transaction).
    registry.add(FileKind::Rdt, [](ProcessingContext &ctx) { return _sfRDTProc(ctx); }, ReaderTransaction::BySection);
}

}  // namespace quorvel::processing
