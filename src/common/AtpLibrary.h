#pragma once

#include <QString>

#include <cstdint>

namespace quorvel::common {

// Client of the suite's About and archive-gap library: the library is loaded by its full path in the program
// folder for one call and released again, so a missing library or export only means that nothing happens.

// File name of the library in the program folder.
inline constexpr const char *kAtpLibraryFileName = "Quorvel_ATP.so";

// The exports, C linkage, looked up by name. Texts cross them as ShortStrings (Win1251.h). The first-gap
// query writes its answer into the 256-byte buffer passed first and returns that buffer.
using TDllShowAbout = std::uint8_t (*)(const unsigned char *moduleName);
using TDllGetLIS200FirstDBHole = unsigned char *(*)(unsigned char *result, std::int64_t devNum,
                                                    const unsigned char *devType, std::uint8_t flowNum,
                                                    std::uint16_t monthCount);
inline constexpr const char *kDllShowAbout = "DLL_ShowAbout";
inline constexpr const char *kDllGetLIS200FirstDBHole = "DLL_GetLIS200FirstDBHole";

// Full path of the library: the program folder + kAtpLibraryFileName.
QString AtpLibraryPath();

// Shows the library's About box for the module name (the caller's product and program title) and waits
// until it is closed. Pending events are processed before and after the library is released.
void DoShowAbout(const QString &moduleName);

// The first day without hourly archive records of the LIS-200 device flow in the last `monthCount` months
// (0..65535) as "dd.mm.yyyy", or a token of the library ("#NO_HOLE", "#DB_NOT_FOUND", "#DB_OPEN_ERROR") or
// the search's error text. The empty text when the library or its export cannot be found.
QString DoGetLIS200FirstDBHole(qint64 devNum, const QString &devType, std::uint8_t flowNum, int monthCount);

}  // namespace quorvel::common
