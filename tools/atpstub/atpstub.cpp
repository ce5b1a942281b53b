// A stand-in for the archive-gap library: answers without a database, from its arguments, so that a test sees
// each argument arrive. A LIS-200 type ("EK...") gets the date flow.months.(2000 + device number % 20);
// any other type gets "#NO_HOLE". Texts are ShortStrings (length byte, then the bytes).
#include <cstdint>
#include <cstdio>
#include <cstring>

extern "C" __attribute__((visibility("default"))) unsigned char *
DLL_GetLIS200FirstDBHole(unsigned char *result, std::int64_t devNum, const unsigned char *devType,
                         std::uint8_t flowNum, std::uint16_t monthCount)
{
    if (!result)
        return nullptr;
    char text[256];
    if (devType && devType[0] >= 2 && std::memcmp(devType + 1, "EK", 2) == 0)
        std::snprintf(text, sizeof text, "%02u.%02u.%04lld", unsigned(flowNum), unsigned(monthCount),
                      static_cast<long long>(2000 + devNum % 20));
    else
        std::snprintf(text, sizeof text, "#NO_HOLE");
    const std::size_t n = std::strlen(text);
    result[0] = static_cast<unsigned char>(n);
    std::memcpy(result + 1, text, n);
    return result;
}
