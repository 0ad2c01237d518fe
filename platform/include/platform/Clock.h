#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

namespace platform {

// 100 ns units since 1601-01-01 UTC, as used for item time stamps and logs.
using FileTime = std::uint64_t;

// The process clock. Wall time (FileTime) is for time stamps only; schedules,
// time-outs and elapsed times use the monotonic clock, so that a step of the
// wall clock neither stops polling nor blinds the watchdog.
class Clock {
public:
    virtual ~Clock() = default;
    virtual FileTime nowFileTime() const = 0;     // UTC wall time
    virtual double monotonicMs() const = 0;       // milliseconds, arbitrary origin, never steps back
    virtual void sleepMs(unsigned ms) const = 0;  // 0 yields the time slice
    // Waits on cv (lock held by the caller) until ready() holds or ms have
    // passed on this clock; returns ready(). A notification of cv ends the wait
    // at once. By default real waits are measured on this clock's monotonic
    // time, so a clock that stands still never times out.
    virtual bool waitFor(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, unsigned ms,
                         const std::function<bool()>& ready) const;
};

// The clock every part of the system uses. Tests may install their own; pass
// nullptr to return to the system clock.
const Clock& clock();
void setClock(const Clock* replacement);

// Shorthands for clock().
FileTime nowFileTime();
double monotonicMs();
void sleepMs(unsigned ms);
bool waitFor(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, unsigned ms,
             const std::function<bool()>& ready);

// Conversions between FileTime and Unix time.
FileTime fileTimeFromUnixMs(std::int64_t unixMs);
std::int64_t unixMsFromFileTime(FileTime ft);

}  // namespace platform
