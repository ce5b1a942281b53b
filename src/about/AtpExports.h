// The exports of the shared library Quorvel_ATP (C linkage, found by name). Texts are ShortStrings: a length
// byte and at most 255 Windows-1251 bytes in 256 bytes.
#pragma once

#include <cstdint>
#include <type_traits>

#include "common/AtpLibrary.h"

extern "C" {

// Shows the About box for the module name (the caller's product and program title) and waits until it is
// closed: 1 when it was shown and closed, 0 when it could not be shown (a null pointer, a process without a
// GUI application, a call off its GUI thread, any error).
std::uint8_t DLL_ShowAbout(const unsigned char *moduleName);

// Writes into the 256 bytes at `result` the first day without all hourly records of the LIS-200 device flow
// from the first day of the month `monthCount` months back up to now, as "dd.mm.yyyy", or "#NO_HOLE",
// "#DB_NOT_FOUND" (the local database of Quorvel.ini is no file), "#DB_OPEN_ERROR", or the search's error
// text cut to 255 bytes; returns `result`. A null `result` gives a null pointer; a null `devType` an empty
// answer and a null pointer.
unsigned char *DLL_GetLIS200FirstDBHole(unsigned char *result, std::int64_t devNum, const unsigned char *devType,
                                        std::uint8_t flowNum, std::uint16_t monthCount);
}

// The client's view of the exports is the same.
static_assert(std::is_same_v<decltype(&DLL_ShowAbout), quorvel::common::TDllShowAbout>);
static_assert(std::is_same_v<decltype(&DLL_GetLIS200FirstDBHole), quorvel::common::TDllGetLIS200FirstDBHole>);
