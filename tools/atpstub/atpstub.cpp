// A stand-in for the archive-gap library: answers without a database, from its arguments, so that a test sees
// each argument arrive. A LIS-200 type ("EK...") gets the date flow.months.(2000 + device number % 20);
// any other type gets "#NO_HOLE".
#include <cstdint>
#include <cstdio>
#include <cstring>

extern "C" __attribute__((visibility("default"))) void DLL_GetLIS200FirstDBHole(std::int64_t devNum, const char *devType,
                                                                                std::uint8_t flowNum, std::uint16_t monthCount,
                                                                                char *result, int resultSize)
{
    if (!result || resultSize <= 0)
        return;
    if (devType && std::strncmp(devType, "EK", 2) == 0)
        std::snprintf(result, std::size_t(resultSize), "%02u.%02u.%04lld", unsigned(flowNum), unsigned(monthCount),
                      static_cast<long long>(2000 + devNum % 20));
    else
        std::snprintf(result, std::size_t(resultSize), "#NO_HOLE");
}
