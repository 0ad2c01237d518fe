#include "FrameWait.h"

#include <cerrno>
#include <cstdint>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace {

void clearEvent(int fd)
{
    std::uint64_t counter = 0;
    while (::read(fd, &counter, sizeof counter) < 0 && errno == EINTR) {
    }
}

}  // namespace

FrameWait::FrameWait() : stopFd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

FrameWait::~FrameWait()
{
    if (stopFd_ >= 0)
        ::close(stopFd_);
}

void FrameWait::clearFrameEvent() const
{
    if (frameFd_ >= 0)
        clearEvent(frameFd_);
}

void FrameWait::wait()
{
    pollfd fds[2] = {{frameFd_, POLLIN, 0}, {stopFd_, POLLIN, 0}};
    int ready = 0;
    while ((ready = ::poll(fds, 2, -1)) < 0 && errno == EINTR) {
    }
    if (ready < 0 || (fds[0].revents & (POLLERR | POLLNVAL)))
        frameFd_ = -1;
}

void FrameWait::stop() const
{
    const std::uint64_t one = 1;
    while (::write(stopFd_, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

void FrameWait::rearm() const
{
    clearEvent(stopFd_);
}
