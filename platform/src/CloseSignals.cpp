/*
 * Turns the three signals into records on a non-blocking descriptor, which drain() reads until no
 * full record is left. Blocking comes before signalfd(), since an unblocked signal would still
 * take its default action. The mask is restored last, after draining, because a signal still
 * pending would be delivered as soon as it is unblocked.
 */
#include "CloseSignals.h"

#include <pthread.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace platform::detail {

CloseSignals::CloseSignals()
{
    sigset_t closeSignals;
    sigemptyset(&closeSignals);
    sigaddset(&closeSignals, SIGINT);
    sigaddset(&closeSignals, SIGTERM);
    sigaddset(&closeSignals, SIGHUP);
    ::pthread_sigmask(SIG_BLOCK, &closeSignals, &previousMask_);
    fd_ = ::signalfd(-1, &closeSignals, SFD_NONBLOCK | SFD_CLOEXEC);
    if (fd_ < 0)
        ::pthread_sigmask(SIG_SETMASK, &previousMask_, nullptr);  // default actions then
}

CloseSignals::~CloseSignals()
{
    if (fd_ < 0)
        return;
    drain();  // a late SIGTERM during shutdown must not kill the process now
    ::close(fd_);
    ::pthread_sigmask(SIG_SETMASK, &previousMask_, nullptr);
}

bool CloseSignals::drain() const
{
    if (fd_ < 0)
        return false;
    bool any = false;
    signalfd_siginfo info;
    while (::read(fd_, &info, sizeof info) == static_cast<ssize_t>(sizeof info))
        any = true;
    return any;
}

}  // namespace platform::detail
