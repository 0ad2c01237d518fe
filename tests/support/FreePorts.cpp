#include "FreePorts.h"

#include <arpa/inet.h>
#include <cstdint>
#include <ctime>
#include <fstream>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vorntest {

namespace {

constexpr int kBlock = 16;
constexpr int kLowest = 20000;
constexpr int kHighest = 65535;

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

struct PortRange {
    int first;
    int last;
};

PortRange ephemeralRange()
{
    PortRange range{32768, 60999};
    std::ifstream("/proc/sys/net/ipv4/ip_local_port_range") >> range.first >> range.last;
    return range;
}

// Binds the last port of a free block in [from, to) and returns its base, or -1.
int reserveBlockIn(int from, int to, int count, int& reservedFd)
{
    const int blocks = (to - from) / kBlock;
    if (blocks <= 0)
        return -1;
    int block = static_cast<int>((::getpid() * 7919L + ::time(nullptr)) % blocks);
    for (int attempt = 0; attempt < blocks; ++attempt, block = (block + 1) % blocks) {
        const int base = from + block * kBlock;
        const int fd = bindPort(base + kBlock - 1);
        if (fd < 0)
            continue;
        bool all = true;
        for (int i = 0; i < count && i < kBlock - 1 && all; ++i)
            all = portFree(base + i);
        if (all) {
            reservedFd = fd;
            return base;
        }
        ::close(fd);
    }
    return -1;
}

}  // namespace

int freePortBase(int count)
{
    // The last port of the block stays bound while this process lives, so
    // that tests running at the same time never share a block.
    static int reservedFd = -1;
    static int reservedBase = kLowest;
    if (reservedFd >= 0)
        return reservedBase;
    const PortRange ephemeral = ephemeralRange();
    for (const PortRange candidates :
         {PortRange{kLowest, ephemeral.first}, PortRange{ephemeral.last + 1, kHighest + 1},
          PortRange{kLowest, kHighest + 1}}) {
        const int base = reserveBlockIn(candidates.first, candidates.last, count, reservedFd);
        if (base >= 0)
            return reservedBase = base;
    }
    return reservedBase;
}

}  // namespace vorntest
