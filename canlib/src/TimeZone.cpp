#include "TimeZone.h"

#include <cstdlib>
#include <ctime>
#include <mutex>

namespace vorncan {

void nameTimeZoneOnce()
{
    static std::once_flag once;
    std::call_once(once, [] {
        if (std::getenv("TZ"))
            return;
        // ':' and a path: the zone file glibc reads when TZ is unset.
        ::setenv("TZ", ":/etc/localtime", 0);
        ::tzset();
    });
}

}  // namespace vorncan
