#pragma once

namespace quorvel::platform {

// Without TZ the C library looks at /etc/localtime again at every local-time conversion (a file status call
// each time, which Qt's date-time conversions and the embedded engine make by the thousand in long passes).
// Called first in main, before any thread starts: when TZ is unset it names the system's zone file, so the
// zone is read once; a TZ the user set stays. Times are the same either way.
void pinLocalTimeZone();

}  // namespace quorvel::platform
