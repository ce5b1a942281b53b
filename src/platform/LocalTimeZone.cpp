/*
 * Sets TZ to the system's zone file and loads it with tzset.
 */
#include "platform/LocalTimeZone.h"

#include <cstdlib>
#include <ctime>

namespace quorvel::platform {

void pinLocalTimeZone()
{
    // A TZ set to an empty text counts as set.
    if (std::getenv("TZ") == nullptr) {
        ::setenv("TZ", ":/etc/localtime", 0);
        ::tzset();
    }
}

}  // namespace quorvel::platform
