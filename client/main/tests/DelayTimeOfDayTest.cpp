// The window's wait runs on the time of day: it ends when the clock reaches
// the deadline, and one whose deadline lies past midnight returns at once.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>

#include "LoopbackModule.h"
#include "SettingsSandbox.h"
#include "client/main/VornControl.h"

namespace {

TEST(DelayOnTheTimeOfDay, WaitsUntilTheClockReachesTheDeadline)
{
    fakes::SettingsSandbox sandbox;
    loopback::LoopbackWindow w(1, 1);
    const struct {
        QTime start;
        int milliseconds;
        bool processesEvents;
    } cases[] = {
        {QTime(12, 0), 40, true},
        {QTime(23, 59, 59, 900), 50, true},    // ends before midnight
        {QTime(23, 59, 59, 990), 100, false},  // would end past midnight
        {QTime(23, 59, 59, 999), 1, false},
        {QTime(8, 0), 0, false},
    };
    for (const auto& c : cases) {
        w.clock_.now = c.start;
        bool eventsRan = false;
        QTimer::singleShot(0, w.window_.get(), [&] { eventsRan = true; });
        w.window_->delay(c.milliseconds);
        EXPECT_EQ(eventsRan, c.processesEvents) << c.start.toString("HH:mm:ss.zzz").toStdString();
        if (c.processesEvents) {
            EXPECT_GE(c.start.msecsTo(w.clock_.now), c.milliseconds);
        } else {
            EXPECT_LE(c.start.msecsTo(w.clock_.now) + (w.clock_.now < c.start ? 86400000 : 0), 2)
                << "returns after reading the clock";
        }
        QCoreApplication::processEvents();  // the pending timer, if any
    }
}

TEST(DelayOnTheTimeOfDay, SleepsUntilAnEventOrTheDeadline)
{
    // Nothing happens during the wait: it looks at the clock when it wakes,
    // a few times, not in a loop that returns at once.
    fakes::SettingsSandbox sandbox;
    loopback::LoopbackWindow w(1, 1);
    w.clock_.wallClock = true;
    w.clock_.reads = 0;
    bool eventsRan = false;
    QTimer::singleShot(50, w.window_.get(), [&] { eventsRan = true; });
    w.window_->delay(300);
    EXPECT_TRUE(eventsRan);
    EXPECT_LT(w.clock_.reads, 40);
}

}  // namespace
