#pragma once

namespace vorntest {

// A base port whose next `count` (at most 15) TCP ports on 127.0.0.1 are free
// now, the same for the whole life of this process and never given to another
// process at the same time. Ports below the machine's ephemeral range come
// first, so that no outgoing connection takes one while a test waits to bind it.
int freePortBase(int count = 15);

}  // namespace vorntest
