#pragma once
#include <csignal>

namespace platform::detail {

// SIGINT, SIGTERM and SIGHUP as the status window's close: blocked from construction
// on (threads made later inherit that) and read from a signal descriptor in
// the window's message loop, so that no asynchronous handler runs and none is
// missed. The destructor drains what came late and restores the old mask.
// Without a descriptor the signals keep their default actions.
class CloseSignals {
public:
    CloseSignals();
    ~CloseSignals();
    CloseSignals(const CloseSignals&) = delete;
    CloseSignals& operator=(const CloseSignals&) = delete;

    // For poll(); -1 when there is none.
    int fd() const { return fd_; }
    // Reads every pending signal; true when there was at least one.
    bool drain() const;

private:
    int fd_ = -1;
    sigset_t previousMask_{};
};

}  // namespace platform::detail
