#pragma once
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>

#include "platform/Clock.h"

namespace vorntest {

// A clock that only moves when told: for tests of timing code.
class ManualClock : public platform::Clock {
public:
    explicit ManualClock(platform::FileTime start = platform::fileTimeFromUnixMs(1700000000000LL));
    platform::FileTime nowFileTime() const override;
    double monotonicMs() const override;
    void sleepMs(unsigned ms) const override;  // advances the clock by ms
    // Does not wait: when ready() does not hold, the clock advances by ms.
    bool waitFor(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, unsigned ms,
                 const std::function<bool()>& ready) const override;
    void advanceMs(double ms);
    void setWallTime(platform::FileTime ft);  // steps the wall clock only

private:
    // Atomic so that a test thread may move the clock while workers read it.
    mutable std::atomic<std::uint64_t> wall_;
    mutable std::atomic<double> mono_;
};

// Monotonic time stands still while sleeps really pass (briefly): a wait for
// another thread's signal never times out however slow the machine is.
class FrozenClock : public platform::Clock {
public:
    platform::FileTime nowFileTime() const override;
    double monotonicMs() const override { return 1000.0; }
    void sleepMs(unsigned ms) const override;
};

// Installs a clock for the scope's lifetime, then the system clock again.
class ClockScope {
public:
    explicit ClockScope(const platform::Clock& clock) { platform::setClock(&clock); }
    ~ClockScope() { platform::setClock(nullptr); }
    ClockScope(const ClockScope&) = delete;
    ClockScope& operator=(const ClockScope&) = delete;
};

}  // namespace vorntest
