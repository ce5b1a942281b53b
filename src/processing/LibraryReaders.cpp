#include "processing/LibraryReaders.h"

#include "processing/AgrReader.h"
#include "processing/Lis100TempFile.h"
#include "processing/RdtReader.h"
#include "processing/SmsReader.h"

namespace quorvel::processing {

void RegisterLibraryReaders(ReaderRegistry &registry)
{
    // Each reader of the library adds its line here: registry.add(FileKind::..., reader, transaction).
    registry.add(FileKind::Lis100Temp, _acDS100Proc);
    registry.add(FileKind::Sms, _sfSMSProc);
    registry.add(FileKind::Agr, _acDS200Proc);
    registry.add(FileKind::Rdt, [](ProcessingContext &ctx) { return _sfRDTProc(ctx); }, ReaderTransaction::BySection);
}

}  // namespace quorvel::processing
