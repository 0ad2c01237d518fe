/*
 * Turns a pipe into a wake-up for a poll() loop: signalling writes a byte that makes the read end
 * readable, and draining empties it so that the next poll() can block again.
 */
#include "WakePipe.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace platform::detail {

WakePipe::WakePipe()
{
    int fds[2];
    if (::pipe2(fds, O_NONBLOCK | O_CLOEXEC) == 0) {
        readFd_ = fds[0];
        writeFd_ = fds[1];
    }
}

WakePipe::~WakePipe()
{
    if (readFd_ >= 0)
        ::close(readFd_);
    if (writeFd_ >= 0)
        ::close(writeFd_);
}

void WakePipe::signalFd(int writeFd)
{
    if (writeFd < 0)
        return;
    // A signal handler may run between a failed call and its errno check in the interrupted code.
    const int savedErrno = errno;
    const char byte = 1;
    // A full pipe already holds a wake-up: nothing is lost when this write fails.
    while (::write(writeFd, &byte, 1) < 0 && errno == EINTR) {
    }
    errno = savedErrno;
}

void WakePipe::signal() const
{
    signalFd(writeFd_);
}

bool WakePipe::drain() const
{
    bool any = false;
    for (;;) {
        char scratch[64];
        const ssize_t n = ::read(readFd_, scratch, sizeof scratch);
        if (n < 0 && errno == EINTR)
            continue;
        // An empty pipe gives -1 with EAGAIN, which ends the loop.
        if (n <= 0)
            return any;
        any = true;
    }
}

}  // namespace platform::detail
