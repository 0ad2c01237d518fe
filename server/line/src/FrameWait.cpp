/*
 * Blocks a thread in poll() on the library's receive event and on an eventfd of its own. stop()
 * raises the eventfd and wait() never clears it, so later waits that reach poll() return at once
 * too, until rearm() is called.
 */
#include "FrameWait.h"

#include <cerrno>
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

void FrameWait::setReceiveEvent(vornpcan3::GetCanRxEventFn arm, std::uint8_t line)
{
    arm_ = arm;
    line_ = line;
}

void FrameWait::wait()
{
    // What an earlier wait left set is cleared first: once armed, the event
    // tells only of frames queued now.
    if (frameFd_ >= 0)
        clearEvent(frameFd_);
    frameFd_ = arm_ ? arm_(line_) : -1;
    if (frameFd_ < 0) {
        // Turns usable() false, which tells the caller to wait in another way.
        arm_ = nullptr;
        return;
    }
    pollfd fds[2] = {{frameFd_, POLLIN, 0}, {stopFd_, POLLIN, 0}};
    int ready = 0;
    while ((ready = ::poll(fds, 2, -1)) < 0 && errno == EINTR) {
    }
    if (ready < 0 || (fds[0].revents & (POLLERR | POLLNVAL))) {
        arm_ = nullptr;
        // Forgotten but not closed: only stopFd_ is closed by this class.
        frameFd_ = -1;
    }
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
