#pragma once
#include <string>

namespace vorncantest {

// A base port whose next `count` (at most 15) TCP ports on 127.0.0.1 are free
// now, the same for the whole life of this process and never given to another
// process at the same time.
int freePortBase(int count = 15);

// Selects the virtual bus for this process and the helpers it starts:
// VORN_CAN_PLUGIN=virtualcan and VORN_CAN_PORT_BASE=base. Returns the base.
int useVirtualBus();

// "tcp://127.0.0.1:<base + line>/can0"
std::string virtualInterface(int base, int line);

// Where the test's helper programs and the built libraries are.
std::string binDir();

}  // namespace vorncantest
