#include "VirtualBus.h"

#include <arpa/inet.h>
#include <cstdlib>
#include <ctime>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vorncantest {

namespace {

// A socket bound to the port, or -1 when the port is taken.
int bindPort(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool portFree(int port)
{
    const int fd = bindPort(port);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

constexpr int kBlock = 16;

}  // namespace

int freePortBase(int count)
{
    // Blocks of 16 ports; the last port of a block stays bound while this
    // process lives, so that tests running at the same time never share one.
    static int reserved = -1;
    static int reservedBase = 0;
    if (reserved >= 0)
        return reservedBase;
    const int blocks = (60000 - 20000) / kBlock;
    int block = static_cast<int>((::getpid() * 7919L + ::time(nullptr)) % blocks);
    for (int attempt = 0; attempt < blocks; ++attempt, block = (block + 1) % blocks) {
        const int base = 20000 + block * kBlock;
        const int fd = bindPort(base + kBlock - 1);
        if (fd < 0)
            continue;
        bool all = true;
        for (int i = 0; i < count && i < kBlock - 1 && all; ++i)
            all = portFree(base + i);
        if (all) {
            reserved = fd;
            reservedBase = base;
            return base;
        }
        ::close(fd);
    }
    return 20000;
}

int useVirtualBus()
{
    const int base = freePortBase(kBlock - 1);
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
    return dir && *dir ? dir : VORN_TEST_BIN_DIR;
}

}  // namespace vorncantest
