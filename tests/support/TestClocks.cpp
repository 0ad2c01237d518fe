/*
 * Lets timing code run without depending on real time: one clock moves its wall and monotonic
 * readings by explicit steps, the other holds both fixed while sleeping briefly for real.
 */
#include "TestClocks.h"

#include <chrono>
#include <thread>

namespace vorntest {

namespace {
constexpr std::uint64_t kTicksPerMs = 10000;  // FileTime counts 100 ns
}

ManualClock::ManualClock(platform::FileTime start) : wall_(start), mono_(0.0) {}

platform::FileTime ManualClock::nowFileTime() const
{
    return wall_.load();
}
double ManualClock::monotonicMs() const
{
    return mono_.load();
}

void ManualClock::sleepMs(unsigned ms) const
{
    // Two separate atomic steps: a reader in between sees monotonic time moved but wall time not
    // yet.
    mono_.fetch_add(static_cast<double>(ms));
    wall_.fetch_add(static_cast<std::uint64_t>(ms) * kTicksPerMs);
}

bool ManualClock::waitFor(std::condition_variable&, std::unique_lock<std::mutex>&, unsigned ms,
                          const std::function<bool()>& ready) const
{
    if (ready())
        return true;
    sleepMs(ms);
    return ready();
}

void ManualClock::advanceMs(double ms)
{
    if (!(ms > 0))  // also refuses NaN: the monotonic clock never steps back
        return;
    mono_.fetch_add(ms);
    // Whole ticks only: 0.00025 ms is 2.5 ticks and adds 2, while mono_ keeps the fraction.
    wall_.fetch_add(static_cast<std::uint64_t>(ms * kTicksPerMs));
}

void ManualClock::setWallTime(platform::FileTime ft)
{
    wall_.store(ft);
}

platform::FileTime FrozenClock::nowFileTime() const
{
    return platform::fileTimeFromUnixMs(1700000000000LL);
}

void FrozenClock::sleepMs(unsigned ms) const
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms == 0 ? 0 : 1));
}

}  // namespace vorntest
