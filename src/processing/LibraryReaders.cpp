#include "processing/LibraryReaders.h"

#include "processing/Lis100TempFile.h"
#include "processing/SmsReader.h"

namespace quorvel::processing {

void RegisterLibraryReaders(ReaderRegistry &registry)
{
    // Each reader of the library adds its line here: registry.add(FileKind::..., reader, transaction).
    (void)registry;
    registry.add(FileKind::Lis100Temp, _acDS100Proc);
    registry.add(FileKind::Sms, _sfSMSProc);
}

}  // namespace quorvel::processing
