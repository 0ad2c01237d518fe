#pragma once

namespace vorncan {

// Names the process's time zone once, where the environment leaves it unset.
// Qt's virtual CAN plugin stamps every received frame with the local time, and
// glibc, without TZ, reads the zone file's status anew on every such look-up
// (a stat of /etc/localtime, twice a frame). Naming the same file through TZ
// keeps the zone and spares the file system that look-up. Called before the
// library starts a thread of its own.
void nameTimeZoneOnce();

}  // namespace vorncan
