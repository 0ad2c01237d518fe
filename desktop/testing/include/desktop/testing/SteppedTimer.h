#pragma once
// A timer that never reaches the clock: it ticks when the test calls fire(),
// and only while it was started, as the running timer would.

#include "desktop/TickTimer.h"

class SteppedTimer : public TickTimer {
    Q_OBJECT
public:
    using TickTimer::TickTimer;
    void start() override { active_ = true; }
    void stop() override { active_ = false; }
    bool isActive() const override { return active_; }
    void fire()
    {
        if (active_)
            emit timeout();
    }

private:
    bool active_ = false;
};
