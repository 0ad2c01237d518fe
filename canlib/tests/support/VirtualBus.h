#pragma once
#include <string>

namespace vorncantest {

// Selects the virtual bus for this process and the helpers it starts:
// VORN_CAN_PLUGIN=virtualcan and VORN_CAN_PORT_BASE=base. Returns the base.
int useVirtualBus();

// "tcp://127.0.0.1:<base + line>/can0"
std::string virtualInterface(int base, int line);

// Where the test's helper programs and the built libraries are.
std::string binDir();

}  // namespace vorncantest
