/*
 * Checks the time functions against the system clock and against a manual clock that a test moves
 * by hand. The clock is a process-wide setting: setClock() installs one, and a null pointer brings
 * back the system clock. Tests that install a local ManualClock therefore put the system clock
 * back before that object goes away.
 */
#include "platform/Clock.h"
#include "TestClocks.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <ctime>
#include <mutex>
#include <thread>

namespace {

using namespace platform;
using vorntest::ManualClock;

TEST(Clock, FileTimeAndUnixTimeConvertBothWays)
{
    EXPECT_EQ(fileTimeFromUnixMs(0), 116444736000000000ULL);
    EXPECT_EQ(unixMsFromFileTime(116444736000000000ULL), 0);
    // The negative value is one day before the Unix epoch, so the conversion has to hold on both
    // sides of zero.
    for (std::int64_t ms : {1LL, 1700000000123LL, -86400000LL})
        EXPECT_EQ(unixMsFromFileTime(fileTimeFromUnixMs(ms)), ms);
}

TEST(Clock, SystemClockGivesUtcWallTimeAndAMonotonicCount)
{
    setClock(nullptr);
    const std::int64_t before = static_cast<std::int64_t>(std::time(nullptr)) * 1000;
    const std::int64_t now = unixMsFromFileTime(nowFileTime());
    // time() drops the fraction of a second, so now may lie up to a second past before even
    // without delay; the wider upper bound allows for a slow machine.
    EXPECT_GE(now, before - 1000);
    EXPECT_LE(now, before + 5000);

    const double first = monotonicMs();
    sleepMs(2);
    EXPECT_GE(monotonicMs(), first + 1.0);
}

TEST(Clock, ManualClockMovesOnlyWhenTold)
{
    ManualClock manual(fileTimeFromUnixMs(1000));
    setClock(&manual);
    EXPECT_EQ(unixMsFromFileTime(nowFileTime()), 1000);
    EXPECT_EQ(monotonicMs(), 0.0);

    sleepMs(250);  // a step loop driven by a test never blocks
    EXPECT_EQ(monotonicMs(), 250.0);
    EXPECT_EQ(unixMsFromFileTime(nowFileTime()), 1250);

    manual.advanceMs(0.5);
    EXPECT_EQ(monotonicMs(), 250.5);
    manual.advanceMs(-100);  // never steps back
    EXPECT_EQ(monotonicMs(), 250.5);

    manual.setWallTime(fileTimeFromUnixMs(5));  // the wall clock steps, the monotonic one does not
    EXPECT_EQ(unixMsFromFileTime(nowFileTime()), 5);
    EXPECT_EQ(monotonicMs(), 250.5);

    setClock(nullptr);
    EXPECT_NE(&platform::clock(), &manual);
}

TEST(Clock, ManualClockCanBeMovedWhileOtherThreadsRead)
{
    ManualClock manual;
    setClock(&manual);
    std::thread reader([] {
        double last = 0;
        for (int i = 0; i < 10000; ++i) {
            const double now = monotonicMs();
            EXPECT_GE(now, last);
            last = now;
        }
    });
    for (int i = 0; i < 10000; ++i)
        manual.advanceMs(1);
    // Joined before the clock is switched back, because the reader measures through the installed
    // clock and a change midway could break its rising sequence.
    reader.join();
    setClock(nullptr);
    EXPECT_EQ(manual.monotonicMs(), 10000.0);
}

TEST(Clock, WaitEndsOnTheConditionOrAfterItsTimeOnTheInstalledClock)
{
    std::mutex mutex;
    std::condition_variable cv;
    bool ready = false;
    std::unique_lock lock(mutex);

    setClock(nullptr);
    double start = monotonicMs();
    EXPECT_FALSE(waitFor(cv, lock, 30, [&] { return ready; }));
    EXPECT_GE(monotonicMs() - start, 29.0) << "the system clock waits in real time";

    // The test holds the mutex until waitFor() releases it to wait, so ready can only turn true
    // during the wait.
    std::thread notifier([&] {
        std::lock_guard guard(mutex);
        ready = true;
        cv.notify_all();
    });
    start = monotonicMs();
    EXPECT_TRUE(waitFor(cv, lock, 60000, [&] { return ready; })) << "a notification ends the wait";
    // Half of the 60000 ms limit: staying below it shows that the notification, not the timeout,
    // ended the wait.
    EXPECT_LT(monotonicMs() - start, 30000.0);
    lock.unlock();
    notifier.join();
    lock.lock();

    ManualClock manual;
    setClock(&manual);
    ready = false;
    EXPECT_FALSE(waitFor(cv, lock, 200, [&] { return ready; }));
    EXPECT_EQ(monotonicMs(), 200.0) << "the manual clock moves on instead of waiting";
    // With the condition already true, no time may pass: the clock stays at the 200 ms reached by
    // the wait before.
    ready = true;
    EXPECT_TRUE(waitFor(cv, lock, 200, [&] { return ready; }));
    EXPECT_EQ(monotonicMs(), 200.0);
    setClock(nullptr);
}

}  // namespace
