/*
 * Points the environment at a virtual CAN bus on free local ports and works out each line's
 * address and the directory of the built programs.
 */
#include "VirtualBus.h"

#include "FreePorts.h"

#include <cstdlib>

namespace vorncantest {

int useVirtualBus()
{
    const int base = vorntest::freePortBase();
    ::setenv("VORN_CAN_PLUGIN", "virtualcan", 1);
    ::setenv("VORN_CAN_PORT_BASE", std::to_string(base).c_str(), 1);
    ::unsetenv("VORN_CAN_INTERFACE");
    return base;
}

std::string virtualInterface(int base, int line)
{
    return "tcp://127.0.0.1:" + std::to_string(base + line) + "/can0";
}

std::string binDir()
{
    const char* dir = std::getenv("VORN_BIN_DIR");
    // An empty variable counts as unset.
    return dir && *dir ? dir : VORN_TEST_BIN_DIR;
}

}  // namespace vorncantest
