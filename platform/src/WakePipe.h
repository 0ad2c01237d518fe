#pragma once

namespace platform::detail {

// A non-blocking pipe that wakes a poll() loop: safe to signal from any thread
// and from a signal handler. The bytes stay until drained, so a wake that
// comes before the loop starts is not lost.
class WakePipe {
public:
    WakePipe();
    ~WakePipe();
    WakePipe(const WakePipe&) = delete;
    WakePipe& operator=(const WakePipe&) = delete;

    bool isValid() const { return readFd_ >= 0; }
    int readFd() const { return readFd_; }
    int writeFd() const { return writeFd_; }
    void signal() const;
    // Reads every pending byte; true when there was at least one.
    bool drain() const;

    static void signalFd(int writeFd);  // async-signal-safe
private:
    int readFd_ = -1;
    int writeFd_ = -1;
};

}  // namespace platform::detail
