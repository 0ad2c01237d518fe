/*
 * Supplies wall time, monotonic time, sleeping and timed waits through one replaceable clock. The
 * free functions look up the installed clock on every call and fall back to a shared system clock,
 * so setClock() takes effect from the next call on. Conversions to and from Unix time use
 * constants only and do not depend on the installed clock.
 */
#include "platform/Clock.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace platform {

namespace {

// 100 ns intervals between 1601-01-01 and 1970-01-01.
constexpr std::int64_t kUnixEpochAsFileTime = 116444736000000000LL;
constexpr std::int64_t kFileTimeTicksPerMs = 10000;

class SystemClock final : public Clock {
public:
    FileTime nowFileTime() const override
    {
        const auto sinceEpoch = std::chrono::system_clock::now().time_since_epoch();
        // One tick is 1/10000000 s, the 100 ns unit of FileTime, so only the epoch offset remains
        // to be added.
        const auto ticks =
            std::chrono::duration_cast<std::chrono::duration<std::int64_t, std::ratio<1, 10000000>>>(
                sinceEpoch)
                .count();
        return static_cast<FileTime>(kUnixEpochAsFileTime + ticks);
    }

    double monotonicMs() const override
    {
        const auto sinceStart = std::chrono::steady_clock::now().time_since_epoch();
        return std::chrono::duration<double, std::milli>(sinceStart).count();
    }

    void sleepMs(unsigned ms) const override
    {
        if (ms == 0)
            std::this_thread::yield();
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    }
};

const SystemClock& systemClock()
{
    // Made on first use, so clock() also works during the static initialisation of other files.
    static const SystemClock instance;
    return instance;
}

// Null selects the system clock. The pointer is not owned: a replacement must outlive its
// installation and calls already running on it.
std::atomic<const Clock*> installedClock{nullptr};

}  // namespace

bool Clock::waitFor(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, unsigned ms,
                    const std::function<bool()>& ready) const
{
    // The deadline is fixed once, so early or spurious wake-ups do not extend the wait: with ms =
    // 50, a wake-up after 20 ms that finds ready() false waits only the remaining 30. ready() is
    // tested before the time left, so it is asked at least once even for ms = 0, and once more
    // after a time-out.
    const double end = monotonicMs() + ms;
    while (!ready()) {
        const double left = end - monotonicMs();
        if (!(left > 0.0))
            return false;
        cv.wait_for(lock, std::chrono::duration<double, std::milli>(left));
    }
    return true;
}

const Clock& clock()
{
    const Clock* installed = installedClock.load(std::memory_order_acquire);
    return installed ? *installed : systemClock();
}

void setClock(const Clock* replacement)
{
    // The release store pairs with the acquire load in clock(), so a thread that sees the pointer
    // also sees the finished object.
    installedClock.store(replacement, std::memory_order_release);
}

FileTime nowFileTime()
{
    return clock().nowFileTime();
}
double monotonicMs()
{
    return clock().monotonicMs();
}
void sleepMs(unsigned ms)
{
    clock().sleepMs(ms);
}

bool waitFor(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, unsigned ms,
             const std::function<bool()>& ready)
{
    return clock().waitFor(cv, lock, ms, ready);
}

FileTime fileTimeFromUnixMs(std::int64_t unixMs)
{
    return static_cast<FileTime>(kUnixEpochAsFileTime + unixMs * kFileTimeTicksPerMs);
}

std::int64_t unixMsFromFileTime(FileTime ft)
{
    // The signed cast lets times before 1970 come out negative. Parts of a millisecond are cut
    // towards zero: 25000 ticks after the Unix epoch give 2.
    return (static_cast<std::int64_t>(ft) - kUnixEpochAsFileTime) / kFileTimeTicksPerMs;
}

}  // namespace platform
