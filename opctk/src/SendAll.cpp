/*
 * Sends a whole buffer over a socket, going on after partial sends and waiting for room when a
 * non-blocking socket is full. It returns false on a time-out or error, when part of the data may
 * already be sent.
 */
#include "opctk/SendAll.h"

#include <cerrno>
#include <poll.h>
#include <sys/socket.h>

namespace opctk {

bool sendAll(int fd, std::string_view data, const std::function<int()>& pollTimeoutMs)
{
    std::size_t done = 0;
    while (done < data.size()) {
        // MSG_NOSIGNAL turns a peer that has gone into an error return; otherwise SIGPIPE could
        // end the process.
        const ssize_t n = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd p{fd, POLLOUT, 0};
            // The time-out is asked for anew before each wait, so it limits one wait and not the
            // whole transfer.
            if (::poll(&p, 1, pollTimeoutMs()) > 0 && !(p.revents & (POLLERR | POLLHUP)))
                continue;
        }
        return false;
    }
    return true;
}

}  // namespace opctk
