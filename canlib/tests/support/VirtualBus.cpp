#include "VirtualBus.h"

#include <arpa/inet.h>
#include <cstdlib>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vorncantest {

namespace {

bool portFree(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool free = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return free;
}

} // namespace

int freePortBase(int count)
{
    int base = 20000 + static_cast<int>(::getpid() % 2000) * 16;
    for (int attempt = 0; attempt < 2000; ++attempt, base += 16) {
        if (base + count > 60000)
            base = 20000;
        bool all = true;
        for (int i = 0; i < count && all; ++i)
            all = portFree(base + i);
        if (all)
            return base;
    }
    return base;
}

int useVirtualBus()
{
    const int base = freePortBase(16);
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
    return dir ? dir : ".";
}

} // namespace vorncantest
