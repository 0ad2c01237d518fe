// Preloaded into the simulator and the server by bench_server_line: every TCP
// socket they connect or accept sends at once (TCP_NODELAY). On the virtual
// bus each CAN frame is a small TCP write; with Nagle's algorithm a frame that
// follows an unacknowledged one waits for the peer's delayed acknowledgement
// (up to about 40 ms), which a real CAN bus does not do.
#include <dlfcn.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace {

void sendAtOnce(int fd)
{
    int type = 0;
    socklen_t typeLength = sizeof type;
    sockaddr_storage address{};
    socklen_t addressLength = sizeof address;
    if (::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &typeLength) != 0 || type != SOCK_STREAM)
        return;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &addressLength) != 0 ||
        (address.ss_family != AF_INET && address.ss_family != AF_INET6))
        return;
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

template <typename F>
F next(const char* name)
{
    return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" {

int connect(int fd, const sockaddr* address, socklen_t length)
{
    static const auto real = next<int (*)(int, const sockaddr*, socklen_t)>("connect");
    if (address && (address->sa_family == AF_INET || address->sa_family == AF_INET6))
        sendAtOnce(fd);
    return real(fd, address, length);
}

int accept(int fd, sockaddr* address, socklen_t* length)
{
    static const auto real = next<int (*)(int, sockaddr*, socklen_t*)>("accept");
    const int accepted = real(fd, address, length);
    if (accepted >= 0)
        sendAtOnce(accepted);
    return accepted;
}

int accept4(int fd, sockaddr* address, socklen_t* length, int flags)
{
    static const auto real = next<int (*)(int, sockaddr*, socklen_t*, int)>("accept4");
    const int accepted = real(fd, address, length, flags);
    if (accepted >= 0)
        sendAtOnce(accepted);
    return accepted;
}

}  // extern "C"
