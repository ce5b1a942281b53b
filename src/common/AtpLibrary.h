#pragma once

#include <QString>

#include <cstdint>

namespace quorvel::common {

// The suite's About and archive-gap library, loaded on demand from the program folder.

// File name of the library in the program folder.
inline constexpr const char *kAtpLibraryFileName = "libQuorvel_ATP.so";

// The first-gap export, C linkage, looked up by name ("DLL_GetLIS200FirstDBHole"). Texts are UTF-8: the
// device type in, the answer out into `result` (at most `resultSize` bytes with the closing zero; answers are
// short texts of at most 255 characters). The answer is the date "dd.mm.yyyy" of the first day without all its
// hourly records, or a text beginning with "#" ("#NO_HOLE", "#DB_NOT_FOUND", "#DB_OPEN_ERROR") or an error text.
using TDllGetLIS200FirstDBHole = void (*)(std::int64_t devNum, const char *devType, std::uint8_t flowNum,
                                          std::uint16_t monthCount, char *result, int resultSize);
inline constexpr const char *kDllGetLIS200FirstDBHole = "DLL_GetLIS200FirstDBHole";

// Loads the library, asks for the first gap of the device flow in the last `monthCount` months and unloads it.
// The empty text when the library or its export cannot be found.
QString DoGetLIS200FirstDBHole(const QString &devType, std::uint8_t flowNum, int monthCount, qint64 devNum);

}  // namespace quorvel::common
