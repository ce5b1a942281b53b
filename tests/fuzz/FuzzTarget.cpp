// The libFuzzer side of a target: QUORVEL_FUZZ_TARGET names it; a read-out file target hands its inputs to
// the processing entry under its file name, any other to QUORVEL_FUZZ_ENTRY. A fault an entry reports aborts,
// so that libFuzzer keeps the input.
#include "FuzzEntries.h"
#include "FuzzSupport.h"

#include <cstdlib>

using namespace quorvel;

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    fuzz::initProcess(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
#ifdef QUORVEL_FUZZ_ENTRY
    const bool sound = fuzz::QUORVEL_FUZZ_ENTRY(data, size);
#else
    static const QString file = fuzz::readoutFileName(QStringLiteral(QUORVEL_FUZZ_TARGET));
    const bool sound = fuzz::processFileInput(file, data, size);
#endif
    if (!sound)
        std::abort();
    return 0;
}
